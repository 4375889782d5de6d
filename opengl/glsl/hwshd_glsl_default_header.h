// The defines and constants written in front of the built-in default surface and environment
// sources for the scene at hand, the texture units they hand out, and the environment lookup
// code for the kind of the camera's environment texture. Pure text: the shaders that use
// them read the scene and the context and pass what they found.
//
//   Default_surface_features f;
//   f.glsl_version = ext->get_glsl_version(); f.max_lights = 2; f.shadowed_2d = 1;
//   Default_surface_header h = default_surface_header(f);
//   fragment = h.fragment + glsl_default + environment_code;
#ifndef OPENGL_GLSL_HWSHD_GLSL_DEFAULT_HEADER_H
#define OPENGL_GLSL_HWSHD_GLSL_DEFAULT_HEADER_H

#include "base/gpu/version.h"

#include <qv/color.h>

#include <string>

namespace QV {
namespace HWSHADER {

// A GLSL version text as a number of hundredths: "1.10" 110, "1.2" 120, "4.60 Mesa" 460; 0
// when it holds no number.
int glsl_version_number(const GPU::Version_string& version);

// "#version 110\n" for a context that reports no version, "#version 120\n\n" from 1.2 on,
// "#version 110\n\n" from 1.1 on, else nothing.
std::string glsl_version_line(const GPU::Version_string& version);

// The extension directives the built-in fragment stages rely on: rectangle textures for the
// depth layer, fragment-stage texture levels for the lat-long environment.
std::string glsl_extension_lines();

struct Default_surface_features {
    GPU::Version_string glsl_version;
    bool order_independent_transparency = true;
    bool uses_environment_texture = false;
    // Ambient occlusion or map-based image-based lighting: per-vertex occlusion.
    bool vertex_occlusion = false;
    // Occlusion computed on the screen by a GPU technique: read at the fragment's pixel in
    // place of the per-vertex values.
    bool screen_occlusion = false;
    // Vertex-based final gathering: the baked irradiance of both sides comes per vertex.
    bool vertex_finalgather = false;
    bool dibl_option = false;          // "ext_hwdibl_enable" above 0
    bool has_texture_array = false;    // GL_EXT_texture_array
    bool map_based_ibl = false;
    bool vendor_is_ati = false;        // neither form of image-based lighting then
    int max_lights = 0;                // longest light list of any object
    int shadowed_2d = 0;               // shadow-mapped spot, infinite and planar lights
    int shadowed_cube = 0;             // shadow-mapped point lights
};

struct Default_surface_header {
    std::string fragment;
    std::string vertex;
    int number_of_lights = 1;          // at least one slot, so the arrays are never empty
    int material_texture_unit = 0;
    int depth_unit = -1;
    int environment_unit = -1;
    int dibl_unit = -1;
    int occlusion_unit = -1;
    int ibl_diffuse_unit = -1;
    int ibl_glossy_unit = -1;
    int jitter_unit = -1;
    int next_unit = 1;                 // the shadow map of light slot i goes to next_unit + i
};

Default_surface_header default_surface_header(const Default_surface_features& features);

// Kinds of GPU texture, as the texture manager names them.
enum { ENV_TEXTURE_NONE = -1, ENV_TEXTURE_2DRECT = 3, ENV_TEXTURE_2D = 4, ENV_TEXTURE_CUBE = 7 };

// The definition of environment(): the cube or the lat-long source for those kinds, black
// (alpha 0) without a texture or for any other kind.
std::string environment_code(int texture_kind, const std::string& cube_source,
                             const std::string& sphere_source);

// The colour a default-surface light slot receives: twice the light's, and for a spot light
// also 0.5 / (1 - spread cosine), kept finite for a cone that has closed (spread cosine 1 or
// more) or is not a number.
qv::math::Color default_light_color(int light_type, const qv::math::Color& color,
                                    float spread_cos);

} // namespace HWSHADER
} // namespace QV

#endif
