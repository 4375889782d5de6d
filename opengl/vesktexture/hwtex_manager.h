// The texture cache of the editor's OpenGL preview. It owns every GPU texture the preview uses
// and hands out plain pointers: cached textures of scene texture elements (keyed by the
// version of the element's image, pinned while a frame uses them, evicted largest-first above
// a byte limit at frame ends), texture buffers that callers fill themselves and hand back, and
// tiny default textures per kind and pattern. The graphics interface lives in a subclass
// (Hwtex_manager_ogl), which makes the concrete textures.
//
//   Hw_texture* t = cache.create_texture_buffer();
//   if (!t->create(mipmap, zero, false)) cache.free_texture_buffer(t);
//   ...
//   cache.unpin_textures(Hwtex_manager::UNPIN_FRAME);
#ifndef OPENGL_VESKTEXTURE_HWTEX_MANAGER_H
#define OPENGL_VESKTEXTURE_HWTEX_MANAGER_H

#include "base/system/module.h"
#include "db/core/types.h"
#include "hwrender/hwlib/hw_pixmap_format.h"
#include "qv/math.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace QV {
namespace DB {
class Transaction;
}
namespace DDS {
class Image_dds;
}
namespace IMAGE {
class Image_module;
class Mipmap;
} // namespace IMAGE

namespace VESKTEXTURE {

typedef qv::math::Vector<float, 3> Vector3;

enum Hwtex_type : std::uint32_t {
    HWTEX_NONE = 0,
    HWTEX_1D = 1,
    HWTEX_2D = 2,
    HWTEX_RECT = 3,
    HWTEX_3D = 4,
    HWTEX_CUBE = 5,
    HWTEX_COUNT = 6
};

// What a texture says of itself; all 0 while it holds no GL texture.
struct Hwtex_param {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    // Bytes on the GPU as recorded at upload; 64-bit, since one large float volume already
    // exceeds 32 bits.
    std::uint64_t size = 0;
    std::uint32_t format = 0;
    Hwtex_type type = HWTEX_NONE;
};

class Hw_texture {
public:
    Hw_texture() = default;
    Hw_texture(const Hw_texture&) = delete;
    Hw_texture& operator=(const Hw_texture&) = delete;

    // Builds the GL texture from a hardware image; false on failure, with no texture left.
    virtual bool create(const DDS::Image_dds& image, const Vector3& repeat, bool rectangle) = 0;
    // An uninitialised 2D (or cube) texture on the bound target.
    virtual bool reserve_texels_2d(unsigned width, unsigned height, HWLIB::Hw_pixmap_format_enum format) = 0;
    virtual void get_param(Hwtex_param* param) const = 0;
    virtual unsigned get_api_texture() const = 0;
    // The texture seen as another kind; only a 1D texture answers for HWTEX_2D.
    virtual unsigned get_api_texture(Hwtex_type type) const = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
    // The hardware format of the texels.
    virtual HWLIB::Hw_pixmap_format_enum get_format() const = 0;
    virtual ~Hw_texture() = default;
    // The hardware image of one image of the image model.
    virtual bool create_hw_texture(const IMAGE::Mipmap& mipmap, DDS::Image_dds* image) = 0;

    // create_hw_texture, then create on its result.
    bool create(const IMAGE::Mipmap& mipmap, const Vector3& repeat, bool rectangle);
    // For a texture that is only ever sampled, never read back nor drawn into: the driver may
    // keep an image of grey texels as luminance, which samples the same in less room. Before
    // create.
    void allow_luminance_storage() { m_luminance_storage = true; }

    // Copies level `level` of the mipmap into buffer in the layout of target, slice by slice
    // and row by row with `pitch` bytes a row. False, buffer untouched, for a combination it
    // does not convert, a null buffer, a zero pitch or a level that does not exist.
    static bool convert_pixels(HWLIB::Hw_pixmap_format_enum target, const IMAGE::Mipmap& source,
                               unsigned level, void* buffer, unsigned pitch);
    // Bytes of one texel that convert_pixels writes for a target (0 for targets it refuses).
    static unsigned converted_texel_size(HWLIB::Hw_pixmap_format_enum target, ATTR::Type_code source);
    // The one-line report of an upload.
    static void echo_upload_info(const char* name, HWLIB::Hw_pixmap_format_enum format, unsigned width,
                                 unsigned height, unsigned depth, bool cube);
    // The power of two nearest to n; ties go down.
    static unsigned make_nearest_pow2(unsigned n);

protected:
    bool m_luminance_storage = false;
};

class Hwtex_manager {
public:
    enum Texture_pattern { PATTERN_WHITE = 0, PATTERN_CHECKER = 1, PATTERN_BLACK = 2, PATTERN_COUNT = 3 };
    enum Unpin_event { UNPIN_MATERIAL = 0, UNPIN_FRAME = 1, UNPIN_ALL = 2 };

    struct Tex_data {
        std::shared_ptr<Hw_texture> texture;
        bool pinned = false;
    };

    Hwtex_manager();
    virtual ~Hwtex_manager();
    Hwtex_manager(const Hwtex_manager&) = delete;
    Hwtex_manager& operator=(const Hwtex_manager&) = delete;

    virtual Hw_texture* get_jitter_matrix(int size, int count_a, int count_b) = 0;
    virtual Hw_texture* get_qmc_texture(int depth, int components, int width, int height) = 0;

    // The GPU texture of a scene texture element, loaded on first use and pinned for the
    // current frame; null when there is none.
    Hw_texture* get_hwtexture_from_texture(DB::Tag texture, DB::Transaction* transaction);
    Tex_data* lookup_tex(const DB::Tag_version& key);
    void add_to_cache(const DB::Tag_version& key, std::shared_ptr<Hw_texture> texture, const char* file_name);
    Hw_texture* pin_tex(Tex_data* entry);
    static bool is_pinned(const Tex_data& entry) { return entry.pinned; }
    void unpin_textures(Unpin_event event);
    void ensure_memory_limit();
    // Negative: no limit.
    void set_memory_limit(std::int64_t bytes) { m_memory_limit = bytes; }
    std::int64_t get_memory_limit() const { return m_memory_limit; }
    std::uint64_t get_memory_used() const { return m_memory_used; }

    std::size_t get_num_tex_allocated() const { return m_textures.size(); }
    std::uint64_t get_mem_tex_allocated() const;
    std::size_t get_num_tex_buffers() const { return m_buffers.size(); }
    std::uint64_t get_mem_tex_buffers() const;
    std::size_t get_num_pins() const { return m_pinned.size(); }

    // A new, empty texture kept alive by the cache until free_texture_buffer; null when the
    // concrete cache makes none.
    Hw_texture* create_texture_buffer();
    // Null and pointers that are no texture buffer are ignored.
    void free_texture_buffer(Hw_texture* texture);
    void flush_all_buffers() { m_buffers.clear(); }
    // Releases every unpinned cached texture.
    void flush_all();
    // Null for kinds outside HWTEX_1D..HWTEX_CUBE and patterns outside the three.
    Hw_texture* get_default_texture(Hwtex_type type, Texture_pattern pattern);
    // Starts the image module on first use.
    void init();

    // Default patterns on the top level of an image with 8-bit or float components; other
    // component types are left alone.
    static void fill_image_checker(IMAGE::Mipmap& mipmap, unsigned cell);
    static void fill_image_white_or_black(IMAGE::Mipmap& mipmap, bool white);

protected:
    virtual std::shared_ptr<Hw_texture> create_api_texture() = 0;
    virtual std::shared_ptr<Hw_texture> create_default_texture(Hwtex_type type, Texture_pattern pattern) = 0;
    // Releases every texture; subclasses call it first in their destructors, while the GL
    // objects can still be deleted through them.
    void release_all();

private:
    std::map<DB::Tag_version, Tex_data>::iterator erase_entry(std::map<DB::Tag_version, Tex_data>::iterator it);

    std::map<DB::Tag_version, Tex_data> m_textures;
    std::list<Tex_data*> m_pinned;
    std::map<Hw_texture*, std::shared_ptr<Hw_texture>> m_buffers;
    std::shared_ptr<Hw_texture> m_default_textures[6 * PATTERN_COUNT];
    std::int64_t m_memory_limit = -1;
    std::uint64_t m_memory_used = 0;
    std::unique_ptr<SYSTEM::Access_module<IMAGE::Image_module>> m_image_module;
};

} // namespace VESKTEXTURE
} // namespace QV

#endif
