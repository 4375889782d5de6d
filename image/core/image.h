// Canvases and tiles.
//
// A Canvas is a rectangular picture of one or more layers cut into equal tiles; a Tile is one
// block of pixels of one pixel type, read and written pixel by pixel as four floats or as raw
// bytes. Image and Image_tile are their in-memory forms: an Image is one layer whose tiles are
// created on first use and kept in a grid of shared pointers.
//
// Row 0 of a tile's data is the bottom row of the picture. Tiles start with undefined bytes
// and not loaded; whoever gives a tile its content marks it loaded, and readers test the flag
// without a lock (it is published with release ordering once the bytes are complete).
//
// Grid slots are read without a lock while another thread may fill an empty slot under the
// lock of the image's owner (the mipmap's tile lock): a slot shows a tile only once the tile
// is complete.
#ifndef IMAGE_CORE_IMAGE_H
#define IMAGE_CORE_IMAGE_H

#include "base/attr/type.h"
#include "base/stlext/pointers.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace IMAGE {

using ATTR::Type_code;

class Miplevel;
class Tile;

class Canvas {
public:
    virtual int get_size_x() const = 0;
    virtual int get_size_y() const = 0;
    virtual int get_offset_x() const = 0;
    virtual int get_offset_y() const = 0;
    virtual int get_tile_size_x() const = 0;
    virtual int get_tile_size_y() const = 0;
    virtual int get_tiles_x() const = 0;
    virtual int get_tiles_y() const = 0;
    virtual int get_number_of_layers() const = 0;
    // The tile that covers pixel (x, y) of the layer, null when there is none.
    virtual Tile* get_tile(int x, int y, int layer) const = 0;
    virtual void get_format(Type_code* type, int* components, int layer) const = 0;

protected:
    ~Canvas() = default;
};

class Tile {
public:
    // Users call unpin() when done with a tile a canvas handed out; pin() asks to keep the
    // storage. In-memory tiles ignore both.
    virtual void pin() = 0;
    virtual void unpin() = 0;
    // Tile-local coordinates; staying inside the tile is the caller's duty.
    virtual void get_pixel(int x, int y, float* rgba) const = 0;
    virtual void set_pixel(int x, int y, const float* rgba) = 0;
    // Writes type and component count; returns the component count.
    virtual int get_format(Type_code* type, int* components) const = 0;
    virtual int get_tilesize_x() const = 0;
    virtual int get_tilesize_y() const = 0;
    virtual const void* get_data() const = 0;
    virtual void* get_data() = 0;

protected:
    ~Tile() = default;
};

class Image;

class Image_tile final : public Tile {
public:
    Image_tile(int tile_size_x, int tile_size_y, Type_code type, Image* image);
    Image_tile(const Image_tile& other);
    Image_tile& operator=(const Image_tile& other);
    virtual ~Image_tile();

    void pin() override {}
    void unpin() override {}
    void get_pixel(int x, int y, float* rgba) const override;
    void set_pixel(int x, int y, const float* rgba) override;
    int get_format(Type_code* type, int* components) const override;
    int get_tilesize_x() const override { return m_tile_size_x; }
    int get_tilesize_y() const override { return m_tile_size_y; }
    const void* get_data() const override { return m_data.get(); }
    void* get_data() override { return m_data.get(); }

    // The byte size of the pixel data.
    std::uint64_t get_size() const { return m_size; }
    int get_bytes_per_pixel() const { return m_bytes_per_pixel; }
    Type_code get_type() const { return m_type; }

    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire); }
    // Call only once the bytes hold their content.
    void set_loaded(bool loaded = true) { m_loaded.store(loaded, std::memory_order_release); }

    int get_origin_x() const { return m_origin_x; }
    int get_origin_y() const { return m_origin_y; }
    int get_layer() const { return m_layer; }
    Image* get_image() const { return m_image; }

private:
    friend class Image;

    std::unique_ptr<unsigned char[]> m_data;
    int m_tile_size_x;
    int m_tile_size_y;
    int m_components;
    int m_bytes_per_component;
    int m_bytes_per_pixel;
    std::uint64_t m_size;
    std::atomic<bool> m_loaded;
    Image* m_image;
    int m_origin_x;
    int m_origin_y;
    int m_layer;
    Type_code m_type;
};

class Image final : public Canvas {
public:
    Image();
    // Sizes the grid; creates no tile. The tile size is clamped to the image size.
    Image(Type_code type, int size_x, int size_y, int offset_x, int offset_y, int tile_size_x,
          int tile_size_y, Miplevel* level);
    Image(const Image& other);
    Image& operator=(const Image& other);
    virtual ~Image();

    int get_size_x() const override { return m_size_x; }
    int get_size_y() const override { return m_size_y; }
    int get_offset_x() const override { return m_offset_x; }
    int get_offset_y() const override { return m_offset_y; }
    int get_tile_size_x() const override { return m_tile_size_x; }
    int get_tile_size_y() const override { return m_tile_size_y; }
    int get_tiles_x() const override { return m_tiles_x; }
    int get_tiles_y() const override { return m_tiles_y; }
    int get_number_of_layers() const override { return 1; }
    // Constant time, no lock, no allocation. The layer is ignored.
    Tile* get_tile(int x, int y, int layer) const override;
    void get_format(Type_code* type, int* components, int layer) const override;

    // The same tile as its own class, null when there is none.
    Image_tile* get_image_tile(int x, int y) const;
    // The slot of pixel (x, y), -1 outside the image or the grid: pixels of one slot share
    // their tile.
    long get_slot(int x, int y) const { return slot_of(x, y); }
    // A new tile in the slot that covers (x, y), replacing any tile there; null outside the
    // image. Run under the lock that guards the image.
    Image_tile* create_tile(int x, int y, int layer);
    // The pixel type when it is an image pixel type, else the illegal code.
    Type_code get_attr_type() const;
    std::uint64_t cache_flush() { return 0; }

    Miplevel* get_level() const { return m_level; }
    void set_level(Miplevel* level) { m_level = level; }

private:
    // The slot of pixel (x, y), -1 outside the image or the grid.
    long slot_of(int x, int y) const;
    void set_up(int tile_size_x, int tile_size_y);
    void copy_from(const Image& other);

    Type_code m_type;
    int m_size_x;
    int m_size_y;
    int m_tile_size_x;
    int m_tile_size_y;
    int m_tiles_x;
    int m_tiles_y;
    int m_offset_x;
    int m_offset_y;
    Miplevel* m_level;
    // Ownership of the tiles; m_slots mirrors it for lookups without a lock.
    std::vector<STLEXT::Shared_ptr<Image_tile>> m_tiles;
    std::unique_ptr<std::atomic<Image_tile*>[]> m_slots;
};

} // namespace IMAGE
} // namespace QV

#endif
