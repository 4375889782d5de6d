// The graphics-API-neutral texture and the base of the texture manager, which owns the
// texture buffers it hands out and the default textures of each type and pattern.
#ifndef HWRENDER_HWLIB_HW_TEXTURE_H
#define HWRENDER_HWLIB_HW_TEXTURE_H

#include "hwrender/hwlib/hw_pixmap_format.h"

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
};

class Hw_texture_manager {
public:
    enum Texture_pattern { PATTERN_WHITE = 0, PATTERN_CHECKER = 1, PATTERN_BLACK = 2 };

    virtual ~Hw_texture_manager() = default;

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
    // The GPU texture of a scene texture element (type 0 accepts any kind); null when the
    // manager cannot provide one.
    virtual Hw_texture* get_hwtexture_from_texture(DB::Tag texture, DB::Transaction* transaction, int type)
    {
        (void)texture;
        (void)transaction;
        (void)type;
        return nullptr;
    }
    // Releases the textures pinned for the frame; event 0 follows a material's deactivation.
    virtual void unpin_textures(int event) { (void)event; }

protected:
    virtual std::shared_ptr<Hw_texture> create_api_texture() = 0;
    virtual std::shared_ptr<Hw_texture> create_default_texture(Hw_texture_type type,
                                                               Texture_pattern pattern) = 0;
    // Drops every texture while the API context still exists.
    void release_all();

private:
    std::map<Hw_texture*, std::shared_ptr<Hw_texture>> m_buffers;
    std::map<std::pair<int, int>, std::shared_ptr<Hw_texture>> m_defaults;
};

} // namespace HWLIB
} // namespace QV

#endif
