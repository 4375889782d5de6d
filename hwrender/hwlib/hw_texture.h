// The graphics-API-neutral texture and the base of the texture manager, which owns the
// texture buffers it hands out and the default textures of each type and pattern.
#ifndef HWRENDER_HWLIB_HW_TEXTURE_H
#define HWRENDER_HWLIB_HW_TEXTURE_H

#include "base/system/module.h"
#include "db/core/types.h"
#include "hwrender/hwlib/hw_pixmap_format.h"
#include "hwrender/hwlib/hw_texture_cache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QV {
namespace DDS {
class Image_dds;
}
namespace DB {
template <class T, bool WAIT>
class Access;
class Transaction;
struct Tag;
}
namespace TEXTURE {
class Texture;
}
namespace IMAGE {
class Image_module;
class Mipmap;
}
namespace HWLIB {

enum Hw_texture_type { TEX_UNDEFINED = 0, TEX_1D = 1, TEX_1DARRAY = 2, TEX_2DRECT = 3, TEX_2D = 4,
                       TEX_2DARRAY = 5, TEX_3D = 6, TEX_CUBEMAP = 7 };

// "UNDEFINED", "1D", ... "CUBEMAP"; null outside 0 to 7.
const char* texture_type_to_string(int type);

class Hw_texture {
public:
    virtual ~Hw_texture() = default;
    virtual bool create(const DDS::Image_dds& image, Hw_texture_type type) = 0;
    // Scaling, wrap modes and level-of-detail bias from a scene texture element.
    virtual bool set_properties_from(const DB::Access<TEXTURE::Texture, true>& texture) = 0;
    virtual unsigned get_api_texture() const = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual std::string get_name() const = 0;
    virtual unsigned get_width() const = 0;
    virtual unsigned get_height() const = 0;
    virtual unsigned get_depth() const = 0;
    virtual unsigned get_size() const = 0;
    virtual Hw_pixmap_format get_hw_format() const = 0;
    virtual Hw_texture_type get_type() const = 0;

    // Logs "Uploading %s (%d x %d, %s, %s)", with the depth when it is 2 or more.
    void echo_upload_info() const;
    // The hardware image of an image of the image model; a texture that cannot convert says
    // false.
    virtual bool create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* image)
    {
        (void)mipmap;
        (void)image;
        return false;
    }
    // create_hw_texture, then create with its result.
    bool create(const IMAGE::Mipmap& mipmap, Hw_texture_type type);
};

// What a cached texture was made from: the version of the image element, the type asked for
// and the texture element's blur, so one image gives a texture per type and per blur.
struct Tex_key {
    DB::Tag_version tag_version;
    std::int32_t type = 0;
    float blur = 0.0f;

    bool operator<(const Tex_key& o) const
    {
        if (tag_version < o.tag_version)
            return true;
        if (o.tag_version < tag_version)
            return false;
        if (type != o.type)
            return type < o.type;
        return blur < o.blur;
    }
};

struct Hw_texture_size {
    // The bytes of a texture, zero-extended to 64 bits.
    std::uint64_t operator()(const Hw_texture* texture) const { return texture ? std::uint64_t(texture->get_size()) : 0; }
};

class Hw_texture_manager {
public:
    enum Texture_pattern { PATTERN_WHITE = 0, PATTERN_CHECKER = 1, PATTERN_BLACK = 2 };

    Hw_texture_manager();
    virtual ~Hw_texture_manager();
    Hw_texture_manager(const Hw_texture_manager&) = delete;
    Hw_texture_manager& operator=(const Hw_texture_manager&) = delete;

    // A new API texture, owned by the manager until free_texture_buffer or its end.
    virtual Hw_texture* create_texture_buffer();
    // Releases a texture handed out by create_texture_buffer; others and null are ignored.
    void free_texture_buffer(Hw_texture* texture);
    // The default texture of a type (1 to 7) and pattern (0 to 2), made on first request.
    Hw_texture* get_default_texture(int type, int pattern);
    // Per-pixel sample offsets: resolution x resolution pixels, u x v samples each, two to
    // a texel, as a 3-D texture; built once per parameter set.
    virtual Hw_texture* get_jitter_matrix(int resolution, int u, int v) = 0;
    // Per-pixel quasi-Monte-Carlo sample values: samples layers of width x height texels of
    // `components` floats, as a 3-D texture; built once per parameter set.
    virtual Hw_texture* get_qmc_texture(int samples, int components, int width, int height) = 0;
    size_t texture_buffer_count() const { return m_buffers.size(); }
    // The GPU texture of a scene texture element (type 0 accepts any kind), made on first
    // request and pinned for the frame; null when there is none or it cannot be made.
    virtual Hw_texture* get_hwtexture_from_texture(DB::Tag texture, DB::Transaction* transaction, int type);
    // Releases the pins (Unpin_event): a material's end changes nothing, a frame's end first
    // evicts the largest unpinned textures above the memory limit.
    virtual void unpin_textures(int event);

    typedef Texture_cache<Tex_key, Hw_texture, Hw_texture_size> Cache;
    typedef Cache::Tex_data Tex_data;
    Tex_data* lookup_tex(const Tex_key& key) { return m_cache.lookup(key); }
    Hw_texture* add_to_cache(const Tex_key& key, std::shared_ptr<Hw_texture> texture) { return m_cache.add(key, std::move(texture)); }
    Hw_texture* pin_tex(Tex_data* entry) { return m_cache.pin(entry); }
    static bool is_pinned(const Tex_data& entry) { return entry.pinned; }
    // Warns (1) when the textures pinned for the frame alone exceed the limit.
    void ensure_memory_limit();
    // Negative: no limit.
    void set_memory_limit(long long bytes) { m_cache.set_memory_limit(bytes); }
    long long get_memory_limit() const { return m_cache.get_memory_limit(); }
    std::uint64_t get_memory_used() const { return m_cache.get_memory_used(); }
    std::size_t get_num_tex_allocated() const { return m_cache.count(); }
    std::uint64_t get_mem_tex_allocated() const { return m_cache.memory_allocated(); }
    std::size_t get_num_tex_buffers() const { return m_buffers.size(); }
    std::uint64_t get_mem_tex_buffers() const;
    std::size_t get_num_pins() const { return m_cache.pins(); }
    // Drops every unpinned cached texture.
    void flush_all() { m_cache.flush_all(); }
    void flush_all_buffers() { m_buffers.clear(); }
    // Starts the image module on first use.
    void init();

protected:
    virtual std::shared_ptr<Hw_texture> create_api_texture() = 0;
    virtual std::shared_ptr<Hw_texture> create_default_texture(Hw_texture_type type,
                                                               Texture_pattern pattern) = 0;
    // Drops every texture while the API context still exists.
    void release_all();

private:
    Cache m_cache;
    std::map<Hw_texture*, std::shared_ptr<Hw_texture>> m_buffers;
    std::map<std::pair<int, int>, std::shared_ptr<Hw_texture>> m_defaults;
    std::unique_ptr<SYSTEM::Access_module<IMAGE::Image_module>> m_image_module;
};

} // namespace HWLIB
} // namespace QV

#endif
