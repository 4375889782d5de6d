/*
 * Implements the targets a renderer draws into and the clearing they share. clear_render_target
 * works only through the canvas interface, so it serves a single memory tile, an image and a list
 * of foreign canvases alike. The targets differ in ownership: a memory target may own its tile or
 * borrow it, an image target keeps its canvas inside its mipmap, and a multi-canvas target only
 * refers to canvases.
 */
#include "scene/render/render_target.h"

#include "image/core/pixel.h"
#include "scene/element/dbframe.h"

namespace QV {
namespace RENDER {

void clear_render_target(IRender_target& target)
{
    const int count = target.get_canvas_count();
    for (int c = 0; c < count; ++c) {
        IMAGE::Canvas* canvas = target.get_canvas(c);
        // A target may have no canvas, as an image target whose level could not be created.
        if (!canvas)
            continue;
        const int layers = canvas->get_number_of_layers();
        const int tiles_x = canvas->get_tiles_x(), tiles_y = canvas->get_tiles_y();
        const int size_x = canvas->get_tile_size_x(), size_y = canvas->get_tile_size_y();
        for (int layer = 0; layer < layers; ++layer)
            for (int row = 0; row < tiles_y; ++row)
                for (int column = 0; column < tiles_x; ++column) {
                    // Tiles are addressed by the pixel of their corner, not by their index: with
                    // tiles 64 wide, column 2 is asked for at x = 128.
                    IMAGE::Tile* tile = canvas->get_tile(column * size_x, row * size_y, layer);
                    // A canvas without a tile there (sparse, or an extracted memory tile) has
                    // nothing to clear.
                    if (!tile)
                        continue;
                    IMAGE::clear_tile(tile);
                    // Comes after the clearing, so the hold on the tile lasts until its pixels are
                    // written.
                    tile->unpin();
                }
    }
}

Memory_render_target::Memory_render_target(int width, int height, ATTR::Type_code type)
    : m_tile(new DBFRAME::Fb_tile(width, height, type)), m_owns_tile(true)
{
}

Memory_render_target::Memory_render_target(DBFRAME::Fb_tile* tile)
    : m_tile(tile), m_owns_tile(false)
{
}

Memory_render_target::~Memory_render_target()
{
    if (m_owns_tile)
        delete m_tile;
}

DBFRAME::Fb_tile* Memory_render_target::extract_tile()
{
    // The destructor then has nothing to delete. The target still counts one tile, but its size
    // becomes 0, its format illegal and get_tile null, which clear_render_target skips.
    DBFRAME::Fb_tile* tile = m_tile;
    m_tile = nullptr;
    m_owns_tile = false;
    return tile;
}

int Memory_render_target::get_size_x() const
{
    return m_tile ? m_tile->get_tilesize_x() : 0;
}

int Memory_render_target::get_size_y() const
{
    return m_tile ? m_tile->get_tilesize_y() : 0;
}

IMAGE::Tile* Memory_render_target::get_tile(int, int, int) const
{
    return m_tile;
}

void Memory_render_target::get_format(ATTR::Type_code* type, int* components, int) const
{
    if (m_tile) {
        m_tile->get_format(type, components);
        return;
    }
    *type = ATTR::TYPE_ILLEGAL;
    *components = 0;
}

Image_render_target::Image_render_target(int width, int height, ATTR::Type_code type)
    : m_mipmap(type, false), m_canvas(nullptr)
{
    m_mipmap.set_writable(true);
    // The tile size equals the image size, so a 640 by 480 image is one tile of 640 by 480. If
    // this fails, m_canvas stays null.
    if (m_mipmap.create_level(type, unsigned(width), unsigned(height), 1, 0, unsigned(width),
                              unsigned(height), false)) {
        m_mipmap.create_tile(0, 0, 0, 0, false);
        // The canvas belongs to the mipmap and must not be deleted or used after the target is
        // gone.
        if (IMAGE::Miplevel* level = m_mipmap.get_miplevel(0))
            m_canvas = level->get_image(0);
    }
}

Image_render_target::~Image_render_target() = default;

bool Image_render_target::write_to_file(const std::string& file_name, int quality)
{
    IMAGE::Image_module* images = m_image_module.get();
    return images && images->write_to_file(m_mipmap, file_name.c_str(), quality);
}

const char* Multi_canvas_render_target::get_canvas_name(int index) const
{
    // Checked while still signed: a negative index would turn into a huge one in the cast below.
    if (index < 0 || index >= get_canvas_count())
        return nullptr;
    return m_canvases[std::size_t(index)].second.c_str();
}

IMAGE::Canvas* Multi_canvas_render_target::get_canvas(int index) const
{
    if (index < 0 || index >= get_canvas_count())
        return nullptr;
    return m_canvases[std::size_t(index)].first;
}

} // namespace RENDER
} // namespace QV
