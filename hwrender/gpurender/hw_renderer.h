// The scene renderer of one traversed scene on one GPU: it draws a colour frame of a tile into
// the current output set of its driver's rendering context. Renderers are made by the maker
// the graphics API's module installs (the OpenGL module's creates its driver for the device
// and hands it over with set_driver).
//
//   std::unique_ptr<Hw_renderer> renderer(create_renderer(":0.0"));
//   renderer->render(tx, scene_data, tile, false);
#ifndef HWRENDER_GPURENDER_HW_RENDERER_H
#define HWRENDER_GPURENDER_HW_RENDERER_H

#include "db/core/types.h"
#include "hwrender/hwlib/hw_driver.h"
#include "hwrender/hwlib/hw_rc.h"

#include <functional>
#include <memory>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace RENDER {
struct Pick_result;
}
namespace HWLIB {

class Hw_renderer_imp;

class Hw_renderer {
public:
    Hw_renderer();
    ~Hw_renderer();
    Hw_renderer(const Hw_renderer&) = delete;
    Hw_renderer& operator=(const Hw_renderer&) = delete;

    // Set by the tile job from its manager; nothing here reads it.
    int m_cuda_device = -1;

    // Takes ownership; a driver installed before is deleted.
    void set_driver(I_hw_driver* driver);
    I_hw_driver* get_driver() const;
    // Null without a driver.
    Hw_rc* get_hwrc() const;
    const Hw_view_state& get_view_state() const;
    // Where the renderer counts what it draws; null counts nothing.
    void set_stats(HWRC::Hw_stats* stats);

    // The colour frame of the tile, of the traversed scene of the render scene data `tag`.
    bool render(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile, bool supersampled);
    // The camera-space depth (z in the camera's frame, negative in front of it) of the nearest
    // surface at each pixel of the tile, rows from the bottom, 0 where no surface is; drawn
    // depth-only, one sample a pixel. False when the tile is supersampled or its depth cannot
    // be read.
    bool render_depth(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile,
                      std::vector<float>* depth);
    // The line drawing of the tile: the scene's depth layers peeled front to back, as many as
    // the options' transparency depth (at least one), their edges composed by the context's
    // sketch renderer; objects marked "ext_focus" are tinted with their materials' colours.
    // False without a sketch renderer or when a layer cannot be drawn.
    bool render_blueprint(DB::Transaction* transaction, DB::Tag tag, const Hw_render_tile& tile);
    // The objects drawn inside the window region of `size` around `position` (window
    // coordinates of the camera's whole raster), nearest first, each with its world position,
    // name and instance path. False without a result array or a picking driver; true, with
    // no results, when nothing is there.
    bool pick(DB::Transaction* transaction, DB::Tag tag, const qv::math::Vector<float, 2>& position,
              const qv::math::Vector<float, 2>& size, std::vector<RENDER::Pick_result>* results);

private:
    std::unique_ptr<Hw_renderer_imp> m_imp;
};

// The camera-space z of a window depth (0 near, 1 far) under a projection whose depth terms
// are those of a perspective or an orthographic frustum (row vectors on the left).
double window_depth_to_camera_z(const qv::math::Matrix<double, 4, 4>& projection, double window_depth);

typedef std::function<Hw_renderer*(const char* device)> Renderer_maker;
// Installed by the graphics API's module; an empty maker removes it.
void set_renderer_maker(Renderer_maker maker);
// The maker installed now, empty without one.
Renderer_maker get_renderer_maker();
// A new renderer for the device, owned by the caller; null without a maker or when the
// device cannot be opened.
Hw_renderer* create_renderer(const char* device);

} // namespace HWLIB
} // namespace QV

#endif
