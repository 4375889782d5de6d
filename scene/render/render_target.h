// What a render context renders into: a list of named canvases. A memory target is one
// in-memory tile (and is its own canvas), an image target a one-level image that can be
// written to a file, a multi-canvas target a list of the caller's canvases.
//
//   Image_render_target target(640, 480, ATTR::TYPE_RGBA);
//   context->render(transaction, &target, nullptr);
//   target.write_to_file("frame.png", 100);
#ifndef SCENE_RENDER_RENDER_TARGET_H
#define SCENE_RENDER_RENDER_TARGET_H

#include "base/system/module.h"
#include "image/core/image.h"
#include "image/core/mipmap.h"
#include "image/module/image_module.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace DBFRAME {
class Fb_tile;
}
namespace RENDER {

class IRender_target {
public:
    virtual int get_canvas_count() const = 0;
    // Null past the canvases.
    virtual const char* get_canvas_name(int index) const = 0;
    virtual IMAGE::Canvas* get_canvas(int index) const = 0;

protected:
    ~IRender_target() = default;
};

// Zeroes every tile of every layer of every canvas of the target.
void clear_render_target(IRender_target& target);

class Memory_render_target : public IRender_target, public IMAGE::Canvas {
public:
    // Owns a new tile of that size and pixel type.
    Memory_render_target(int width, int height, ATTR::Type_code type);
    // Renders into the caller's tile, which stays the caller's.
    explicit Memory_render_target(DBFRAME::Fb_tile* tile);
    virtual ~Memory_render_target();
    Memory_render_target(const Memory_render_target&) = delete;
    Memory_render_target& operator=(const Memory_render_target&) = delete;

    // Hands the tile and its ownership to the caller; the target holds no tile afterwards.
    DBFRAME::Fb_tile* extract_tile();
    void clear() { clear_render_target(*this); }

    int get_canvas_count() const override { return 1; }
    const char* get_canvas_name(int) const override { return "result"; }
    IMAGE::Canvas* get_canvas(int) const override
    {
        return const_cast<Memory_render_target*>(this);
    }

    int get_size_x() const override;
    int get_size_y() const override;
    int get_offset_x() const override { return 0; }
    int get_offset_y() const override { return 0; }
    int get_tile_size_x() const override { return get_size_x(); }
    int get_tile_size_y() const override { return get_size_y(); }
    int get_tiles_x() const override { return 1; }
    int get_tiles_y() const override { return 1; }
    int get_number_of_layers() const override { return 1; }
    // The one tile, wherever asked (null after extract_tile).
    IMAGE::Tile* get_tile(int x, int y, int layer) const override;
    void get_format(ATTR::Type_code* type, int* components, int layer) const override;

private:
    DBFRAME::Fb_tile* m_tile;
    bool m_owns_tile;
};

class Image_render_target : public IRender_target {
public:
    // One level, one layer, one tile of width by height pixels.
    Image_render_target(int width, int height, ATTR::Type_code type);
    virtual ~Image_render_target();
    Image_render_target(const Image_render_target&) = delete;
    Image_render_target& operator=(const Image_render_target&) = delete;

    // The image plug-in is chosen by the file's extension; false when none writes it.
    bool write_to_file(const std::string& file_name, int quality);
    void clear() { clear_render_target(*this); }

    int get_canvas_count() const override { return 1; }
    const char* get_canvas_name(int) const override { return "result"; }
    IMAGE::Canvas* get_canvas(int) const override { return m_canvas; }
    const IMAGE::Mipmap& get_mipmap() const { return m_mipmap; }

private:
    IMAGE::Mipmap m_mipmap;
    IMAGE::Canvas* m_canvas;
    SYSTEM::Access_module<IMAGE::Image_module> m_image_module;
};

class Multi_canvas_render_target : public IRender_target {
public:
    typedef std::vector<std::pair<IMAGE::Canvas* const, std::string>> Canvas_list;

    // The canvases stay the caller's and must outlive the target.
    explicit Multi_canvas_render_target(const Canvas_list& canvases) : m_canvases(canvases) {}
    virtual ~Multi_canvas_render_target() = default;

    void clear() { clear_render_target(*this); }
    int get_canvas_count() const override { return int(m_canvases.size()); }
    const char* get_canvas_name(int index) const override;
    IMAGE::Canvas* get_canvas(int index) const override;

private:
    Canvas_list m_canvases;
};

} // namespace RENDER
} // namespace QV

#endif
