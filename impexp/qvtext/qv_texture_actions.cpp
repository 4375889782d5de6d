// The actions of texture statements: flags collected on a settings element, an image made
// from inline pixels or read from a file, and the texture stored with its image.
#include "impexp/qvtext/qv_actions.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/path/path.h"
#include "base/string/string_util.h"
#include "base/system/module.h"
#include "image/module/image_module.h"
#include "impexp/qvtext/qv_log.h"
#include "scene/element/dbimage.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace QV {
namespace IMPQV {
namespace {

// Only a regular file that DISK::access also accepts counts as readable. stat follows symbolic
// links, so a link to a regular file passes while a directory fails. An empty path is turned down
// before any system call.
bool is_readable_file(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           DISK::access(path.c_str(), false);
}

} // namespace

// The statement's actions collect their values on a fresh settings object, so nothing carries over
// from the texture before it. end_texture copies them to the real element.
bool Grammar::begin_texture()
{
    if (!transaction_ok())
        return false;
    texture_settings.reset(new TEXTURE::Texture);
    texture_image.reset();
    verbatim_tracker.reset();
    return transaction_ok();
}

// The three axis flags are consecutive bits starting at first, so first * 7 masks them all. The
// old bits are cleared before the new ones are set: u and w without v leave first * 5. The other
// family of flags is untouched.
void Grammar::texture_torus(bool alternate, bool u, bool v, bool w)
{
    if (!texture_settings)
        return;
    const uint32_t first = alternate ? uint32_t(TEXTURE::ALT_X) : uint32_t(TEXTURE::TORUS_X);
    uint32_t flags = texture_settings->get_flags() & ~(first * 7);
    flags |= (u ? first : 0) | (v ? first * 2 : 0) | (w ? first * 4 : 0);
    texture_settings->set_flags(flags);
}

void Grammar::texture_repeat(double x, double y, double z)
{
    if (!texture_settings)
        return;
    const SCENE::Vector3 repeat = {float(x), float(y), float(z)};
    texture_settings->set_repeat(repeat);
    uint32_t flags = texture_settings->get_flags() & ~uint32_t(TEXTURE::REPEAT);
    // The comparison uses the values after narrowing to float. A repeat of 1, 1, 1 therefore
    // clears the flag, even if an earlier call had set it, while 1, 1, 2 sets it.
    if (repeat[0] != 1.0f || repeat[1] != 1.0f || repeat[2] != 1.0f)
        flags |= TEXTURE::REPEAT;
    texture_settings->set_flags(flags);
}

void Grammar::texture_crop(const double low[3], const double high[3])
{
    if (!texture_settings)
        return;
    texture_settings->set_crop_min({float(low[0]), float(low[1]), float(low[2])});
    texture_settings->set_crop_max({float(high[0]), float(high[1]), float(high[2])});
}

void Grammar::begin_verbatim(int32_t x, int32_t y, int32_t depth)
{
    verbatim_tracker.reset(new Verbatim_texture_tracker(x, y, depth, texture_kind_code));
    const char* reason = nullptr;
    if (!verbatim_tracker->is_valid(&reason)) {
        qv_log(context, LOG_ERROR, 3, "The inline texture \"%s\" of %d x %d pixels is refused: %s.",
               texture.name.c_str(), x, y, reason);
        // Without a tracker, verbatim_bytes and end_verbatim do nothing, so the pixel data of a
        // refused image is skipped and texture_image stays as it was.
        verbatim_tracker.reset();
    }
}

void Grammar::verbatim_bytes(const unsigned char* bytes, int32_t count)
{
    // The sign is tested before the cast, because a negative count would become a huge size_t.
    if (verbatim_tracker && count > 0)
        verbatim_tracker->add_data(bytes, size_t(count));
}

void Grammar::end_verbatim()
{
    if (verbatim_tracker)
        texture_image.reset(verbatim_tracker->create_image());
    verbatim_tracker.reset();
}

// A relative name is tried in the current directory first, then on the image search path, then on
// the texture search path. An absolute name that is not readable goes through the same two
// searches. If nothing loads, an error is logged and texture_image keeps its value.
void Grammar::texture_file(const char* name)
{
    if (!name)
        return;
    std::string path;
    if (DISK::is_path_absolute(name)) {
        path = HAL::Ospath::normpath(name);
    } else {
        const char* dir = context.get_current_directory();
        path = HAL::Ospath::normpath(HAL::Ospath::join(dir ? dir : "", name));
    }
    if (!is_readable_file(path)) {
        path.clear();
        SYSTEM::Access_module<PATH::Path_module> paths;
        if (paths.get()) {
            path = paths->path_search(STRING::IMAGE_PATH_NAME, name);
            if (path.empty())
                path = paths->path_search(STRING::TEXTURE_PATH_NAME, name);
        }
    }
    // The path may now come from a search or be empty, so it is checked again before the image
    // module opens it.
    if (is_readable_file(path)) {
        SYSTEM::Access_module<IMAGE::Image_module> images;
        IMAGE::Mipmap* mipmap = nullptr;
        if (images.get() && images->setup_from_file(path, &mipmap, false, nullptr) && mipmap) {
            texture_image.reset(new DBIMAGE::Image(mipmap));
            texture_image->get_img()->set_relative_filename(name);
            // Returning here skips the delete below, which would otherwise destroy the mipmap the
            // image was just built from.
            return;
        }
        delete mipmap;
    }
    qv_log(context, LOG_ERROR, 3, "image file \"%s\" not found", name);
}

bool Grammar::end_texture()
{
    if (!transaction_ok())
        return false;
    verbatim_tracker.reset();
    const std::string name = texture.name;
    if (begin_element(texture, name.c_str(), true) && texture_settings && !texture.dropped) {
        TEXTURE::Texture* t = texture.element;
        const TEXTURE::Texture& s = *texture_settings;
        t->set_blur(s.get_blur());
        const uint32_t kept = 0x1 | 0x2;
        const uint32_t copied = 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400;
        // The kept bits are only added, so one already set on the element survives. The copied
        // bits come from the settings alone. With 0x21 on the element and 0x42 in the settings,
        // 0x20 is cleared, 0x01 stays and the result is 0x43.
        t->set_flags((t->get_flags() & ~copied) | (s.get_flags() & (kept | copied)));
        t->set_repeat(s.get_repeat());
        t->set_crop_min(s.get_crop_min());
        t->set_crop_max(s.get_crop_max());
        if (texture_image) {
            // A freshly built texture is released to store_element, which takes it over; otherwise
            // t is passed. Since store_element may delete the object, texture.element is cleared
            // right after.
            context.scene_tracker.store_element(texture.fresh ? texture.fresh.release() : t,
                                                texture_image.release(), name.c_str(),
                                                texture.edit, privacy_level);
            texture.element = nullptr;
        }
    }
    // The per-statement state is cleared only now, because store_element still reads the edit.
    // With texture_settings null, the flag, repeat and crop actions do nothing until begin_texture
    // runs again.
    current_attributes = nullptr;
    texture.fresh.reset();
    texture.edit.set_edit(DB::Tag(), nullptr);
    texture.element = nullptr;
    texture.name.clear();
    texture.dropped = false;
    texture_settings.reset();
    texture_image.reset();
    texture_kind_code = 3;
    return transaction_ok();
}

} // namespace IMPQV
} // namespace QV
