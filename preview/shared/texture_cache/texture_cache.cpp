#include "preview/shared/texture_cache/texture_cache.h"

#include "base/disk/disk.h"
#include "base/system/module.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"
#include "image/dds/dds_plugin.h"
#include "image/module/access_image.h"
#include "image/module/image_module.h"
#include "opengl/ogl_rc.h"
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include <cstring>

namespace QV {
namespace VESKGUI {

namespace {

// The context of the cache's owner, which is current whenever the cache loads: the texture
// manager and its textures need a context object to reach the entry points through.
class Current_context_rc : public OPENGL::Ogl_rc {
public:
    Current_context_rc() : Ogl_rc(true) {}
    ~Current_context_rc() override
    {
        // The owner's context is current while it destroys its cache.
        destroy();
    }
    bool setup_windows(const char*) override
    {
        edit_ogl_ext()->init_gl_extensions();
        return true;
    }
    bool make_current() override { return true; }
    bool is_limited() const override { return false; }
};

} // namespace

struct Texture_cache::Tex_cache_state {
    Current_context_rc rc;
    bool ready = false;
    SYSTEM::Access_module<IMAGE::Image_module> images{true};
    // Declared after the context, so that its textures go while the context object exists.
    std::unique_ptr<VESKTEXTURE::Hwtex_manager_ogl> textures;

    // The editor texture cache on the current context's entry points; null when the context
    // cannot upload textures.
    VESKTEXTURE::Hwtex_manager_ogl* manager()
    {
        if (!ready)
            ready = rc.init("");
        else
            rc.edit_ogl_ext()->init_gl_extensions();
        if (ready && !textures)
            textures.reset(new VESKTEXTURE::Hwtex_manager_ogl(rc.get_ogl_ext()));
        return textures.get();
    }
};

namespace {

HWLIB::Hw_texture_type kind_of(VESKTEXTURE::Hwtex_type type)
{
    switch (type) {
    case VESKTEXTURE::HWTEX_1D: return HWLIB::TEX_1D;
    case VESKTEXTURE::HWTEX_2D: return HWLIB::TEX_2D;
    case VESKTEXTURE::HWTEX_RECT: return HWLIB::TEX_2DRECT;
    case VESKTEXTURE::HWTEX_3D: return HWLIB::TEX_3D;
    case VESKTEXTURE::HWTEX_CUBE: return HWLIB::TEX_CUBEMAP;
    default: return HWLIB::TEX_UNDEFINED;
    }
}

} // namespace

Texture_cache::Texture_cache(Finder finder, Use use)
    : m_finder(std::move(finder)), m_use(use), m_state(new Tex_cache_state)
{
}

Texture_cache::~Texture_cache()
{
    m_state.reset();
    m_entries.clear();
}

void Texture_cache::init()
{
    if (!m_state->images.get())
        m_state->images.bind();
}

void Texture_cache::clear() { m_entries.clear(); }

unsigned Texture_cache::get_texture(const char* name, HWLIB::Hw_texture_type kind)
{
    if (!name)
        return NO_TEXTURE;
    const auto found = m_entries.find(name);
    if (found != m_entries.end())
        return found->second.id;

    const std::string path = m_finder ? m_finder(name) : std::string(name);
    if (path.empty() || !DISK::access(path.c_str(), false, true))
        return NO_TEXTURE;
    init();
    IMAGE::Image_module* images = m_state->images.get();
    IMAGE::Image_plugin* plugin = images ? images->get_plugin_for_ext(path.c_str()) : nullptr;
    if (!plugin)
        return NO_TEXTURE;
    VESKTEXTURE::Hwtex_manager_ogl* manager = m_state->manager();
    if (!manager)
        return NO_TEXTURE;
    VESKTEXTURE::Hw_texture* buffer = manager->create_texture_buffer();
    if (!buffer)
        return NO_TEXTURE;
    if (m_use == Use::sampling_only)
        buffer->allow_luminance_storage();

    const VESKTEXTURE::Vector3 no_repeat;
    bool ok = false;
    if (std::strcmp(plugin->get_name(), "dds") == 0) {
        DDS::Image_dds image;
        ok = DDS::Image_plugin_dds::read_hw(&image, path.c_str()) && buffer->create(image, no_repeat, false);
    } else {
        IMAGE::Mipmap* loaded = nullptr;
        const bool read = images->setup_from_file(path, &loaded, false, nullptr);
        std::unique_ptr<IMAGE::Mipmap> mipmap(loaded);
        // A failed load hands back a stand-in texture, which is no texture of this file.
        if (read && mipmap) {
            // Tiles are read on their first lookup; the upload copies what they hold.
            IMAGE::Access_image(mipmap.get(), nullptr).load_all_tiles();
            ok = buffer->create(*mipmap, no_repeat, false);
        }
        if (mipmap)
            images->remove_mipmap(mipmap.get());
    }
    if (!ok) {
        manager->free_texture_buffer(buffer);
        return NO_TEXTURE;
    }

    VESKTEXTURE::Hwtex_param param;
    buffer->get_param(&param);
    // One texture object serves one target; a request for another kind keeps the
    // texture's own.
    const unsigned id = buffer->get_api_texture();
    (void)kind;
    m_entries[name] = Entry{id, param.width, param.height, param.depth, kind_of(param.type)};
    return id;
}

HWLIB::Hw_texture_type Texture_cache::get_texture_type(const char* name, HWLIB::Hw_texture_type kind)
{
    if (get_texture(name, kind) == NO_TEXTURE)
        return HWLIB::TEX_UNDEFINED;
    return m_entries.find(name)->second.kind;
}

bool Texture_cache::get_texture_properties(const char* name, HWLIB::Hw_texture_type kind,
                                           unsigned* width, unsigned* height, unsigned* depth)
{
    if (get_texture(name, kind) == NO_TEXTURE)
        return false;
    const Entry& entry = m_entries.find(name)->second;
    if (width)
        *width = entry.width;
    if (height)
        *height = entry.height;
    if (depth)
        *depth = entry.depth;
    return true;
}

} // namespace VESKGUI
} // namespace QV
