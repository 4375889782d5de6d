/*
 * Registers the renderer module and implements a render that paints the target in one colour
 * without looking at the scene. A render first records what it was handed, then overwrites the
 * tiles, so that a test can ask last_found_target afterwards in what state the caller left the
 * target.
 */
#include "scene/render/testing/null_renderer.h"

#include "image/core/image.h"
#include "scene/render/render_target.h"

#include <mutex>

namespace QV {
namespace SWNULL {

namespace {
SYSTEM::Module_registration<Swnull_module> s_module(SYSTEM::M_NONE, "SWNULL", "SWNL");

std::mutex g_found_lock;
Found_target g_found;
} // namespace

Found_target last_found_target()
{
    // The result is copied out before the guard lets go, so a render on another thread cannot
    // change it halfway.
    std::lock_guard<std::mutex> guard(g_found_lock);
    return g_found;
}

SYSTEM::Module_registration_entry* Swnull_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

const char* Swnull_module::get_registration_name()
{
    return s_module.get_name();
}

Null_renderer::Null_renderer(const char* short_name) : m_short_name(short_name)
{
    m_capabilities["raytracing"] = "false";
    m_capabilities["null"] = "true";
}

int Null_render_context::render(DB::Transaction*, RENDER::IRender_target* target,
                                RENDER::IProgress_callback* progress)
{
    // Returns before the record is touched, so last_found_target still tells of the render before.
    if (!target)
        return -1;
    {
        // Filled locally, so that the lock covers the assignment alone and no canvas call runs
        // under it. Without a canvas or tile, first_pixel keeps its -1 values.
        Found_target found;
        found.canvases = target->get_canvas_count();
        IMAGE::Canvas* first = found.canvases > 0 ? target->get_canvas(0) : nullptr;
        if (IMAGE::Tile* tile = first ? first->get_tile(0, 0, 0) : nullptr)
            tile->get_pixel(0, 0, found.first_pixel);
        std::lock_guard<std::mutex> guard(g_found_lock);
        g_found = found;
    }
    for (int c = 0; c < target->get_canvas_count(); ++c) {
        IMAGE::Canvas* canvas = target->get_canvas(c);
        if (!canvas)
            continue;
        const int tx = canvas->get_tile_size_x(), ty = canvas->get_tile_size_y();
        for (int layer = 0; layer < canvas->get_number_of_layers(); ++layer)
            for (int row = 0; row < canvas->get_tiles_y(); ++row)
                for (int column = 0; column < canvas->get_tiles_x(); ++column) {
                    // Tiles are asked for by pixel position, not by tile index: with tiles 64
                    // wide, column 2 is x = 128.
                    IMAGE::Tile* tile = canvas->get_tile(column * tx, row * ty, layer);
                    if (!tile)
                        continue;
                    for (int y = 0; y < tile->get_tilesize_y(); ++y)
                        for (int x = 0; x < tile->get_tilesize_x(); ++x)
                            tile->set_pixel(x, y, NULL_COLOUR);
                    tile->unpin();
                }
    }
    if (progress)
        progress->progress(1.0f);
    return 0;
}

} // namespace SWNULL
} // namespace QV
