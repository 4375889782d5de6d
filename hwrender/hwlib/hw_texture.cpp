/*
 * Finds or builds the GPU texture for a scene texture element and manages the lifetime of the
 * textures the manager holds. A request becomes a key, is looked up in the cache, and on a miss is
 * filled either straight from a DDS file or by converting the image in memory. Texture buffers and
 * default textures live in maps of their own, outside the cache and its memory limit. API objects
 * come from the virtual factories of the derived manager.
 */
#include "hwrender/hwlib/hw_texture.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "image/dds/dds_plugin.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace HWLIB {

const char* texture_type_to_string(int type)
{
    static const char* const names[] = {"UNDEFINED", "1D", "1DARRAY", "2DRECT",
                                        "2D", "2DARRAY", "3D", "CUBEMAP"};
    return type >= 0 && type <= 7 ? names[type] : nullptr;
}

void Hw_texture::echo_upload_info() const
{
    if (!LOG::mod_log)
        return;
    // The name is null for a type outside the table, so an empty string replaces it below; passing
    // null to "%s" is undefined.
    const char* type = texture_type_to_string(get_type());
    const char* format = get_hw_format().get_info().name;
    if (get_depth() >= 2)
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%d x %d x %d, %s, %s)",
                           get_name().c_str(), int(get_width()), int(get_height()),
                           int(get_depth()), format, type ? type : "");
    else
        LOG::mod_log->info(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Uploading %s (%d x %d, %s, %s)",
                           get_name().c_str(), int(get_width()), int(get_height()), format,
                           type ? type : "");
}

// The hardware image exists only during this call. Conversion must succeed before the upload is
// tried, and the base class conversion returns false, so a texture class has to override it for
// this path to work.
bool Hw_texture::create(const IMAGE::Mipmap& mipmap, Hw_texture_type type)
{
    DDS::Image_dds image;
    return create_hw_texture(mipmap, &image) && create(image, type);
}

Hw_texture_manager::Hw_texture_manager() = default;

// The derived part is already destroyed here. A derived manager whose textures need its API
// context must call release_all in its own destructor; this call then finds the containers empty.
Hw_texture_manager::~Hw_texture_manager()
{
    release_all();
}

void Hw_texture_manager::init()
{
    if (!m_image_module)
        m_image_module.reset(new SYSTEM::Access_module<IMAGE::Image_module>(false));
}

Hw_texture* Hw_texture_manager::get_hwtexture_from_texture(DB::Tag tag, DB::Transaction* transaction, int type)
{
    if (!tag.is_valid() || !transaction)
        return nullptr;
    // The texture element stays open for the whole call: its properties go to a new texture.
    DB::Access<TEXTURE::Texture, true> element(DB::Typed_tag<TEXTURE::Texture>(tag), transaction);
    if (!element.get_ptr() || !element->get_image().is_valid())
        return nullptr;
    const DB::Tag image_tag = element->get_image();
    // The version belongs to the image element, not the texture element, so a new version of the
    // image misses the old entry. Blur is read from the texture element, which gives one image
    // separate entries for different blurs.
    Tex_key key;
    key.tag_version = transaction->get_tag_version(image_tag);
    key.type = type;
    key.blur = element->get_blur();
    // Looked up before the image is opened, so a hit costs no access to the pixel data.
    if (Tex_data* entry = lookup_tex(key))
        return pin_tex(entry);

    DB::Access<DBIMAGE::Image> image(DB::Typed_tag<DBIMAGE::Image>(image_tag), transaction);
    const IMAGE::Mipmap* mipmap = image.get_ptr() ? image->get_img() : nullptr;
    if (!mipmap)
        return nullptr;
    // From here on each failure returns before the cache is touched, so nothing incomplete is
    // stored and a later request tries again.
    std::shared_ptr<Hw_texture> texture = create_api_texture();
    if (!texture)
        return nullptr;
    const char* file = mipmap->get_filename();
    IMAGE::Image_plugin* plugin = nullptr;
    // An image without a file name leaves the plugin null and takes the conversion path below. The
    // image module is started only when a name has to be matched to a plugin.
    if (file && *file) {
        init();
        IMAGE::Image_module* images = m_image_module ? m_image_module->get() : nullptr;
        plugin = images ? images->get_plugin_for_ext(file) : nullptr;
    }
    const Hw_texture_type wanted = Hw_texture_type(type);
    if (plugin && std::strcmp(plugin->get_name(), "dds") == 0) {
        // Read directly from the file, bypassing the mipmap. A failed read or upload ends the
        // request; it does not fall back to conversion.
        DDS::Image_dds dds;
        if (!DDS::Image_plugin_dds::read_hw(&dds, file) || !texture->create(dds, wanted))
            return nullptr;
    } else {
        if (!IMAGE::Access_image(mipmap, nullptr).top_level_readable())
            return nullptr;
        if (!texture->create(*mipmap, wanted))
            return nullptr;
    }
    texture->set_properties_from(element);
    return add_to_cache(key, std::move(texture));
}

void Hw_texture_manager::unpin_textures(int event)
{
    // The limit is enforced while the frame's pins still hold, so the textures in use are not
    // candidates for eviction. Unpinning first would expose them.
    if (event == UNPIN_FRAME)
        ensure_memory_limit();
    // Events other than the frame's end are clamped to 0 to 2 before the cast: a negative one acts
    // as 0, a larger one as 2.
    m_cache.unpin(event == UNPIN_FRAME ? UNPIN_ALL : Unpin_event(std::max(0, std::min(event, 2))));
}

void Hw_texture_manager::ensure_memory_limit()
{
    if (!m_cache.ensure_memory_limit() && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_HLIB, LOG::ILogger::GPU, 1,
                              "Could not ensure texture memory limit of %lld, texture memory is %lld, %d textures.",
                              static_cast<long long>(m_cache.get_memory_limit()),
                              static_cast<long long>(m_cache.get_memory_used()), int(m_cache.count()));
}

// Counts only textures from create_texture_buffer; cached and default textures are not included.
std::uint64_t Hw_texture_manager::get_mem_tex_buffers() const
{
    std::uint64_t sum = 0;
    for (const auto& entry : m_buffers)
        sum += Hw_texture_size()(entry.second.get());
    return sum;
}

Hw_texture* Hw_texture_manager::create_texture_buffer()
{
    std::shared_ptr<Hw_texture> texture = create_api_texture();
    if (!texture)
        return nullptr;
    // Keyed by the raw pointer handed to the caller, so that freeing can find the owner from that
    // pointer alone.
    m_buffers[texture.get()] = texture;
    return texture.get();
}

void Hw_texture_manager::free_texture_buffer(Hw_texture* texture)
{
    // The pointer serves only as a key and is not dereferenced, so an unknown one has no effect.
    if (texture)
        m_buffers.erase(texture);
}

Hw_texture* Hw_texture_manager::get_default_texture(int type, int pattern)
{
    if (type < 1 || type > 7 || pattern < 0 || pattern > 2)
        return nullptr;
    // Indexing inserts an empty slot on first use. If creation fails the slot stays null, and the
    // next request for the same pair tries again.
    std::shared_ptr<Hw_texture>& slot = m_defaults[std::make_pair(type, pattern)];
    if (!slot)
        slot = create_default_texture(Hw_texture_type(type), Texture_pattern(pattern));
    return slot.get();
}

void Hw_texture_manager::release_all()
{
    // Pins go first, because flush_all drops only unpinned textures.
    m_cache.unpin(UNPIN_ALL);
    m_cache.flush_all();
    m_cache.clear();
    m_buffers.clear();
    m_image_module.reset();
    // Last made first, as the defaults may share state in the API.
    while (!m_defaults.empty())
        m_defaults.erase(std::prev(m_defaults.end()));
}

} // namespace HWLIB
} // namespace QV
