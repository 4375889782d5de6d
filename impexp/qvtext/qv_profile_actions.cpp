// The actions of light-profile and BRDF-data blocks: the file each names is looked for on
// the search paths, and the element is stored at the end of the block.
#include "impexp/qvtext/qv_actions.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/path/path.h"
#include "base/string/string_util.h"
#include "base/system/module.h"
#include "base/system/module_ids.h"
#include "base/log/log.h"
#include "impexp/qvtext/qv_log.h"
#include "scene/element/brdfdata.h"
#include "scene/element/lightprofile.h"

#include <sys/stat.h>

#include <string>

namespace QV {
namespace IMPQV {
namespace {

// stat follows symbolic links, so a link to a regular file passes, while a directory or a path
// that can't be examined doesn't.
bool is_regular(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The name on the "image" then the "texture" search path; empty when on neither.
std::string search_image_paths(const char* name, bool texture_too)
{
    SYSTEM::Access_module<PATH::Path_module> paths;
    if (!paths.get() || !name)
        return std::string();
    std::string found = paths->path_search(STRING::IMAGE_PATH_NAME, name);
    if (found.empty() && texture_too)
        found = paths->path_search(STRING::TEXTURE_PATH_NAME, name);
    return is_regular(found) ? found : std::string();
}

// The text goes through "%s" because it contains names from the scene file, and a percent sign in
// one would otherwise be taken as a format directive.
void module_error(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_IQV, LOG::ILogger::IO, number, "%s", text.c_str());
}

} // namespace

bool Grammar::begin_lightprofile(const char* name)
{
    if (!transaction_ok())
        return false;
    // Replacing the state drops whatever an unfinished earlier block left behind. A null name is
    // kept as an empty string and turned back into null when the element is stored.
    profile.reset(new Profile_state);
    profile->name = name ? name : "";
    return transaction_ok();
}

void Grammar::lightprofile_eulumdat()
{
    if (!profile)
        return;
    // Only the flag is lowered here; the rest of the block is still read, and end_lightprofile
    // then skips the storing.
    profile->valid = false;
    module_error(60, "The lightprofile format 'EULUMDAT' is not supported. Please note: the "
                     "lightprofile \"" + profile->name + "\" will not be stored as a scene element.");
    qv_log(context, LOG_ERROR, 55, "Invalid lighprofile format used. EULUMDAT is not supported.");
}

void Grammar::lightprofile_file(const char* name)
{
    if (!profile || !name)
        return;
    // The normalized name is what the element receives later. The lookups below only decide
    // whether the profile is valid, and the path they find isn't kept.
    profile->file = HAL::Ospath::normpath(name);
    bool found = !search_image_paths(profile->file.c_str(), true).empty();
    if (!found) {
        // Then the scene's own folder.
        const char* dir = context.get_current_directory();
        // An absolute name is tested as it stands, since joining it to the scene folder would give
        // a different path. A relative one is joined, with an empty folder standing in for a null
        // directory.
        found = is_regular(DISK::is_path_absolute(profile->file.c_str())
                               ? profile->file
                               : HAL::Ospath::join(dir ? dir : "", profile->file));
    }
    if (!found) {
        profile->valid = false;
        module_error(38, "The lightprofile file \"" + profile->file +
                             "\" cannot be found, which leaves the lightprofile in an invalid "
                             "state.\nPlease note: the lightprofile \"" + profile->name +
                             "\" will not be stored as a scene element.");
        qv_log(context, LOG_ERROR, 56, "Lighprofile file \"%s\" not found.", name);
    }
}

void Grammar::lightprofile_degree(int32_t degree)
{
    if (!profile)
        return;
    // The range test comes before the cast to unsigned, so a negative degree can't slip in as a
    // large number.
    if (degree == 1 || degree == 3) {
        profile->degree = uint32_t(degree);
        return;
    }
    qv_module_log(LOG_WARNING, 62,
                  "The lightprofile parameter 'degree' for setting the hermit interpolation has "
                  "been set to %i.\nCurrently, only linear (hermit 1) or cubic (hermit 3) "
                  "interpolations are supported.\nA linear interpolation will be used instead.",
                  degree);
    qv_log(context, LOG_ERROR, 57, "Invalid lighprofile parameter (hermit %i) used.", degree);
}

// A profile marked invalid is discarded without being stored, yet the result depends on the
// transaction alone. A missing or unsupported profile file therefore doesn't make this action
// fail.
bool Grammar::end_lightprofile()
{
    if (!transaction_ok())
        return false;
    if (profile && profile->valid) {
        auto* element = new LIGHTPROFILE::Lightprofile(
            "IES", profile->file, profile->flags, profile->degree == 1 ? 1 : 3,
            profile->resolution_x, profile->resolution_y, context.get_env().get_path_context());
        context.scene_tracker.make_element_persistent(
            element, profile->name.empty() ? nullptr : profile->name.c_str(), privacy_level);
    }
    profile.reset();
    return transaction_ok();
}

bool Grammar::begin_brdf(const char* name)
{
    if (!transaction_ok())
        return false;
    // The incremental flag only causes a warning; the block still starts from an empty state.
    if (incremental)
        qv_log(context, LOG_WARNING, 81,
               "There is currently no support for incremental brdfdata.Ie, the incremental will "
               "be ignored for brdf %s",
               name ? name : "");
    brdf.reset(new Brdf_state);
    brdf->name = name ? name : "";
    return transaction_ok();
}

// Records the path without checking that it exists, which is left to end_brdf. A relative name is
// appended to the current directory with no separator added between them: "/scenes/" and "a.brdf"
// give "/scenes/a.brdf". With a null directory the name stands alone.
void Grammar::brdf_file(const char* name)
{
    if (!brdf || !name)
        return;
    const char* dir = context.get_current_directory();
    brdf->source = DISK::is_path_absolute(name) ? std::string(name)
                                                : std::string(dir ? dir : "") + name;
    brdf->type = "sphereon";
}

bool Grammar::end_brdf()
{
    if (!transaction_ok())
        return false;
    DB::Transaction* transaction = context.scene_tracker.get_transaction();
    if (brdf && transaction) {
        auto* element = new BRDFDATA::Brdf_fileref;
        // Passing false limits the lookup to the image path; light profiles also try the texture
        // path.
        std::string found = search_image_paths(brdf->source.c_str(), false);
        // A file named with its folder is taken where it is.
        if (found.empty() && is_regular(brdf->source))
            found = brdf->source;
        // A missing file is logged but doesn't stop the storing, unlike with light profiles: the
        // element is still created, with an empty file name.
        if (found.empty())
            qv_log(context, LOG_ERROR, 4, "brdf file \"%s\" not found",
                   brdf->source.empty() ? "unknown" : brdf->source.c_str());
        element->set_filename(found);
        element->set_filetype(brdf->type);
        // The tag is reserved before the element is stored because the reader job needs it at
        // creation. The same tag must then be passed to make_element_persistent, or the job would
        // refer to a different element.
        const DB::Tag tag = transaction->reserve_tag();
        element->brdfdata = BRDFDATA::create_brdf_data_reader_job(transaction, tag);
        context.scene_tracker.make_element_persistent(
            element, brdf->name.empty() ? nullptr : brdf->name.c_str(), tag, privacy_level);
    }
    // The state is dropped even when there was no transaction to store into, so file statements
    // outside a block find nothing to change.
    brdf.reset();
    return transaction_ok();
}

} // namespace IMPQV
} // namespace QV
