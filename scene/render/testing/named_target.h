// A render target of several canvases of one size, each under the name a renderer looks for
// ("" for the colour, "Renderer::z" for depth, "State::normal", ...), held in memory so that
// tests read back what a frame wrote.
//
//   RENDER::TESTING::Named_target target(64, 48, {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR}});
//   module->render(tx, "s", camera_instance, &target);
//   float z[4];
//   target.pixel(1, x, y, z);
#ifndef SCENE_RENDER_TESTING_NAMED_TARGET_H
#define SCENE_RENDER_TESTING_NAMED_TARGET_H

#include "scene/element/dbframe.h"
#include "scene/render/render_target.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace RENDER {
namespace TESTING {

class Named_target : public IRender_target {
public:
    struct Canvas_spec {
        std::string name;
        ATTR::Type_code type;
    };
    Named_target(int width, int height, const std::vector<Canvas_spec>& specs)
    {
        for (const Canvas_spec& s : specs) {
            m_names.push_back(s.name);
            m_canvases.emplace_back(new Memory_render_target(width, height, s.type));
        }
    }
    int get_canvas_count() const override { return int(m_canvases.size()); }
    const char* get_canvas_name(int i) const override
    {
        return i >= 0 && i < int(m_names.size()) ? m_names[size_t(i)].c_str() : nullptr;
    }
    IMAGE::Canvas* get_canvas(int i) const override
    {
        return i >= 0 && i < int(m_canvases.size()) ? m_canvases[size_t(i)].get() : nullptr;
    }
    void pixel(int canvas, int x, int y, float* rgba) const
    {
        m_canvases[size_t(canvas)]->get_tile(0, 0, 0)->get_pixel(x, y, rgba);
    }
    // The stored floats of a pixel, for types the tile does not convert to colours.
    void floats(int canvas, int x, int y, float* out, int count) const
    {
        const auto* tile = static_cast<const DBFRAME::Fb_tile*>(m_canvases[size_t(canvas)]->get_tile(0, 0, 0));
        const auto* bytes = static_cast<const unsigned char*>(tile->get_data());
        const int width = m_canvases[size_t(canvas)]->get_size_x();
        std::memcpy(out, bytes + (size_t(y) * size_t(width) + size_t(x)) * size_t(tile->get_bytes_per_pixel()),
                    sizeof(float) * size_t(count));
    }

private:
    std::vector<std::string> m_names;
    std::vector<std::unique_ptr<Memory_render_target>> m_canvases;
};

} // namespace TESTING
} // namespace RENDER
} // namespace QV

#endif
