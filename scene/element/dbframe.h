// Render results in the database: a framebuffer element records a tiled image's layout and
// one tile element per tile; tile elements hold the pixels and are image tiles themselves.
#ifndef SCENE_ELEMENT_DBFRAME_H
#define SCENE_ELEMENT_DBFRAME_H

#include "db/core/access.h"
#include "db/core/element.h"
#include "image/core/image.h"
#include "scene/element/scene.h"

#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace DBFRAME {

using ATTR::Type_code;

class Framebuffer : public DB::Element<Framebuffer, SCENE::make_class_id('_', 'F', 'r', 'a')> {
public:
    Framebuffer() {}
    Framebuffer(Type_code type, int size_x, int size_y, int offset_x, int offset_y, int tile_x,
                int tile_y);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Refuses tile counts that differ from those the sizes give.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // The stored tiles (a tile not yet stored is no reference).
    void get_references(std::set<DB::Tag>* result) const override;
    std::string get_class_name() const override { return "Framebuffer"; }
    size_t get_size() const override { return sizeof(*this) + m_tiles.size() * 4; }

    void setup(int size_x, int size_y, int offset_x, int offset_y, int tile_x, int tile_y);
    // Stores tile for reference counting and enters its tag; the tag, or 0 outside the grid.
    DB::Tag set_tile_by_number(DB::Transaction* transaction, int column, int row,
                               DB::Element_base* tile, bool flag);

    Type_code get_type() const { return m_type; }
    int get_size_x() const { return m_size_x; }
    int get_size_y() const { return m_size_y; }
    int get_tile_size_x() const { return m_tile_size_x; }
    int get_tile_size_y() const { return m_tile_size_y; }
    int get_tiles_x() const { return m_tiles_x; }
    int get_tiles_y() const { return m_tiles_y; }
    int get_offset_x() const { return m_offset_x; }
    int get_offset_y() const { return m_offset_y; }
    const std::vector<DB::Tag>& get_tiles() const { return m_tiles; }

private:
    Type_code m_type = ATTR::TYPE_ILLEGAL;
    int m_size_x = 0, m_size_y = 0;
    int m_tile_size_x = 0, m_tile_size_y = 0;
    int m_tiles_x = 0, m_tiles_y = 0;
    int m_offset_x = 0, m_offset_y = 0;
    std::vector<DB::Tag> m_tiles;
};

class Fb_tile : public IMAGE::Tile, public DB::Element<Fb_tile, SCENE::make_class_id('_', 'F', 'r', 't')> {
public:
    Fb_tile() {}
    Fb_tile(int size_x, int size_y, Type_code type);
    Fb_tile(const Fb_tile& other);
    Fb_tile& operator=(const Fb_tile&) = delete;

    void pin() override {}
    void unpin() override {}
    void get_pixel(int x, int y, float* rgba) const override;
    void set_pixel(int x, int y, const float* rgba) override;
    int get_format(Type_code* type, int* components) const override;
    int get_tilesize_x() const override { return m_size_x; }
    int get_tilesize_y() const override { return m_size_y; }
    const void* get_data() const override { return m_pixels.get(); }
    void* get_data() override { return m_pixels.get(); }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // Sizes the buffer from the pixel type, never from the stream's byte count.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Fb_tile"; }
    size_t get_size() const override { return sizeof(*this) + buffer_bytes(); }
    int get_bytes_per_pixel() const { return m_bytes_per_pixel; }

private:
    size_t buffer_bytes() const
    {
        return size_t(m_size_x) * size_t(m_size_y) * size_t(m_bytes_per_pixel);
    }
    unsigned char* pixel(int x, int y) const;

    std::unique_ptr<unsigned char[]> m_pixels;
    int m_size_x = 0, m_size_y = 0;
    int m_bytes_per_pixel = 0;
    Type_code m_type = ATTR::TYPE_ILLEGAL;
};

// A read-only tile on a stored tile element; the last unpin deletes it.
class Access_fb_tile final : public IMAGE::Tile {
public:
    Access_fb_tile(DB::Tag tag, DB::Transaction* transaction);

    void pin() override;
    void unpin() override;
    void get_pixel(int x, int y, float* rgba) const override;
    void set_pixel(int, int, const float*) override {}
    int get_format(Type_code* type, int* components) const override;
    int get_tilesize_x() const override;
    int get_tilesize_y() const override;
    const void* get_data() const override;
    void* get_data() override { return nullptr; }

private:
    ~Access_fb_tile() {}

    int m_pins = 0;
    std::mutex m_mutex;
    DB::Access<Fb_tile> m_access;
};

// The RGBE bytes of a colour.
void encode_rgbe(const float* rgb, unsigned char* out);

} // namespace DBFRAME
} // namespace QV

#endif
