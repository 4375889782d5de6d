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

namespace QV {
namespace DB {
class Transaction;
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

private:
    std::unique_ptr<Hw_renderer_imp> m_imp;
};

typedef std::function<Hw_renderer*(const char* device)> Renderer_maker;
// Installed by the graphics API's module; an empty maker removes it.
void set_renderer_maker(Renderer_maker maker);
// A new renderer for the device, owned by the caller; null without a maker or when the
// device cannot be opened.
Hw_renderer* create_renderer(const char* device);

} // namespace HWLIB
} // namespace QV

#endif
