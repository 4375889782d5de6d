// Mipmaps: the system's in-memory textures.
//
// A Mipmap has a pixel type and up to 20 levels; each Miplevel holds one Image per layer
// (six faces for a cube map). A mipmap loaded from a file keeps the file's name, the id of
// the plug-in that reads it and, once the first tile was read, the open image file, so that
// tiles are read when first looked up (Access_image).
//
// A missing tile is created once, in every layer of its level together, under the mipmap's
// tile lock: look without the lock, take it, look again, create what is still missing. The
// same lock serialises every read of a tile from the image file.
//
// Level rows: when a level is flipped its tile row is found from y' = height - 1 - y, while the
// pixel inside the tile stays at (x mod tile width, y mod tile height).
#ifndef IMAGE_CORE_MIPMAP_H
#define IMAGE_CORE_MIPMAP_H

#include "base/attr/type.h"
#include "base/system/module.h"
#include "base/thread/thread.h"
#include "image/core/image.h"
#include "sched/cache/cache.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QV {
namespace CACHE {
class Pin_cache;
}
namespace IMAGE {

class Image_file;
class Mipmap;

// Told when a mipmap goes. The creator that keeps a table of its mipmaps hands itself to each
// one it enters there, and takes itself back before it goes.
class Mipmap_release_policy {
public:
    virtual void mipmap_released(Mipmap* mipmap) = 0;

protected:
    ~Mipmap_release_policy() = default;
};

const unsigned int MAX_MIPLEVELS = 20;

class Miplevel : public CACHE::Cacheable {
public:
    Miplevel(const Mipmap* mipmap, unsigned int image_slots);
    // Copies sizes and flags and makes a deep copy of each image.
    Miplevel(const Mipmap* mipmap, const Miplevel& other);
    ~Miplevel() override;

    // Takes resolution, layers, slots, flipped and the images; other is left empty.
    void takeover_content(Miplevel& other);
    std::uint64_t add_mem_size(unsigned long bytes);
    std::uint64_t get_flushable_size() const override { return m_flushable_size.load(); }
    // Frees nothing: tiles stay; reports 0.
    std::uint64_t flush() override;
    THREAD::Lock& get_lock() const { return m_lock; }
    bool get_is_flushed() const { return m_is_flushed; }
    void set_is_flushed(bool flushed) { m_is_flushed = flushed; }

    unsigned int get_resolution_x() const { return m_resolution_x; }
    unsigned int get_resolution_y() const { return m_resolution_y; }
    unsigned int get_layers() const { return m_layers; }
    unsigned int get_image_slots() const { return m_image_slots; }
    bool get_flipped() const { return m_flipped; }
    Image* get_image(unsigned int layer) const
    {
        return layer < m_image_slots ? m_images[layer].get() : nullptr;
    }
    const Mipmap* get_mipmap() const { return m_mipmap; }

    // Written by the mipmap and by builders that rebuild a level.
    void set_resolution(unsigned int x, unsigned int y)
    {
        m_resolution_x = x;
        m_resolution_y = y;
    }
    void set_layers(unsigned int layers) { m_layers = layers; }
    void set_flipped(bool flipped) { m_flipped = flipped; }
    void set_image(unsigned int slot, Image* image);

private:
    SYSTEM::Access_module<CACHE::Cache_module> m_cache_module;
    unsigned int m_resolution_x;
    unsigned int m_resolution_y;
    unsigned int m_layers;
    unsigned int m_image_slots;
    bool m_flipped;
    bool m_is_flushed;
    const Mipmap* m_mipmap;
    std::atomic<std::uint64_t> m_flushable_size;
    mutable THREAD::Lock m_lock;
    std::unique_ptr<std::unique_ptr<Image>[]> m_images;
};

class Mipmap {
public:
    Mipmap(Type_code type, bool mipmapping);
    Mipmap(const ATTR::Type* type, bool mipmapping);
    ~Mipmap();

    Mipmap(const Mipmap&) = delete;
    Mipmap& operator=(const Mipmap&) = delete;

    void set_type(const ATTR::Type& type) { m_type = type; }
    void set_filename(const char* name);
    void set_colorprofile(std::uint32_t tag) { m_colorprofile = tag; }
    void set_local(bool local) { m_local = local; }
    void set_writable(bool writable) { m_writable = writable; }
    void set_image_plugin_id(unsigned short id) { m_image_plugin_id = id; }
    void set_cubemap(bool cubemap) { m_cubemap = cubemap; }
    void set_mipmapping(bool mipmapping) { m_mipmapping = mipmapping; }
    void set_miplevels_in_file(unsigned int levels) { m_levels_in_file = levels; }
    void set_pyramid_created(bool created) { m_pyramid_created = created; }
    void set_bytes_per_pixel(unsigned char bytes) { m_bytes_per_pixel = bytes; }
    void set_pixels_loaded(unsigned int pixels) { m_pixels_loaded = pixels; }

    const ATTR::Type& get_type() const { return m_type; }
    Type_code get_type_code() const { return m_type.get_code(); }
    const char* get_filename() const { return m_filename.get(); }
    std::uint32_t get_colorprofile() const { return m_colorprofile; }
    unsigned int get_level_count() const { return m_level_count.load(std::memory_order_acquire); }
    unsigned char get_bytes_per_pixel() const { return m_bytes_per_pixel; }
    bool get_local() const { return m_local; }
    bool get_writable() const { return m_writable; }
    unsigned short get_image_plugin_id() const { return m_image_plugin_id; }
    bool get_cubemap() const { return m_cubemap; }
    bool get_mipmapping() const { return m_mipmapping; }
    unsigned int get_miplevels_in_file() const { return m_levels_in_file; }
    unsigned int get_pixels_loaded() const { return m_pixels_loaded; }
    bool get_pyramid_created() const { return m_pyramid_created; }

    // Creates the missing levels 0 to `level`, all with this resolution; the level count
    // becomes level + 1. A tile size of 0 means 64 (height: the width chosen). False for a
    // level of 20 or more.
    bool create_level(Type_code type, unsigned int res_x, unsigned int res_y, unsigned int layers,
                      unsigned int level, unsigned int tile_size_x, unsigned int tile_size_y,
                      bool flipped) const;
    Miplevel* get_miplevel(unsigned int level) const
    {
        return level < MAX_MIPLEVELS ? m_levels[level].get() : nullptr;
    }
    // The tile that covers the pixel, created in every layer of the level when missing; null
    // for a request outside the mipmap. With clear the tile's bytes are zeroed.
    Tile* create_tile(unsigned int x, unsigned int y, unsigned int layer, unsigned int level,
                      bool clear) const;
    // The pixel's bytes (the tile is created when missing, nothing is read from the file).
    unsigned char* get_pixel_3d(unsigned int x, unsigned int y, unsigned int layer,
                                unsigned int level, CACHE::Pin_cache* cache) const;

    // Whether (x, y, layer, level) lies inside the mipmap; y_row receives the row that
    // chooses the tile (flipped levels count from the top).
    bool map_request(unsigned int x, unsigned int y, unsigned int layer, unsigned int level,
                     int* y_row) const;
    // The tile of image `layer` of the level at (x, y_row), creating the missing tiles of
    // the level under the tile lock when all_layers is set, else only that layer's.
    Image_tile* find_or_make_tile(unsigned int x, int y_row, unsigned int layer,
                                  unsigned int level, bool all_layers) const;

    void takeover_content(Mipmap& other);
    void copy_content(const Mipmap& other);

    THREAD::Lock& get_tile_lock() const { return m_tile_lock; }
    THREAD::Lock& get_pyramid_lock() const { return m_pyramid_lock; }

    // The open image file; read and replaced only under the tile lock.
    Image_file* get_image_file() const { return m_image_file.get(); }
    void set_image_file(Image_file* file);
    // Destroys the levels and empties the table (for a reload into this mipmap).
    void clear_levels();

    // Null, or who is told when this mipmap goes.
    void set_release_policy(Mipmap_release_policy* policy) { m_release_policy.store(policy); }

private:
    void delete_levels();
    // The pixel type, profile, flags and level facts of other; neither levels, file name nor
    // open file.
    void copy_description(const Mipmap& other);

    bool m_pyramid_created;
    ATTR::Type m_type;
    std::unique_ptr<char[]> m_filename;
    std::uint32_t m_colorprofile;
    mutable std::atomic<unsigned int> m_level_count;
    unsigned char m_bytes_per_pixel;
    bool m_local;
    bool m_writable;
    unsigned short m_image_plugin_id;
    bool m_cubemap;
    bool m_mipmapping;
    unsigned int m_levels_in_file;
    unsigned int m_pixels_loaded;
    mutable std::unique_ptr<Miplevel> m_levels[MAX_MIPLEVELS];
    mutable THREAD::Lock m_tile_lock;
    mutable THREAD::Lock m_pyramid_lock;
    std::unique_ptr<Image_file> m_image_file;
    std::atomic<Mipmap_release_policy*> m_release_policy{nullptr};
};

} // namespace IMAGE
} // namespace QV

#endif
