/*
 * Hands the render core's scene options to TRAVERSE::add_scene_option, one call per option with
 * its name and default; no option value is read here.
 */
#include "raytrace/swrc/swrc_scene_options.h"

#include "scene/traverse/traverse_options.h"

namespace QV {
namespace SWRC {

// The C++ type of each default goes into the call: bool for switches, int for the two
// view-independent ray options, float where the literal ends in f. Writing 1 for 1.0f would pass
// an int, so a changed default has to keep its type.
void add_scene_options()
{
    // Glossy-map weighting, map-only render calls and the frame's mask and tone mapping.
    TRAVERSE::add_scene_option("use_glossy_dl_mis", true);
    TRAVERSE::add_scene_option("ext_map_update_mode", false);
    TRAVERSE::add_scene_option("ext_user_pixel_mask", false);
    TRAVERSE::add_scene_option("ext_tonemap_per_sample", false);
    // The precomputed maps.
    TRAVERSE::add_scene_option("ext_fg_resample", false);
    TRAVERSE::add_scene_option("ext_fg_filegamma", 1.0f);
    TRAVERSE::add_scene_option("ext_ao_view_independent_rays", 0);
    TRAVERSE::add_scene_option("ext_ibl_view_independent_rays", 0);
    TRAVERSE::add_scene_option("ext_ibl_max_error", 0.02f);
    TRAVERSE::add_scene_option("ext_ibl_diffuse", 1.0f);
    TRAVERSE::add_scene_option("ext_ibl_glossy", 1.0f);
    TRAVERSE::add_scene_option("ext_ibl_specular", 0.125f);
    TRAVERSE::add_scene_option("ext_ibl_desaturation", 0.0f);
    TRAVERSE::add_scene_option("ext_ibl_gamma", 1.0f);
    TRAVERSE::add_scene_option("ext_ibl_map_update", true);
}

} // namespace SWRC
} // namespace QV
