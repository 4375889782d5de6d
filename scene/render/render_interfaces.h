// The interfaces through which the render module and the renderers (render plug-ins) meet:
// a renderer names itself, reports its capabilities and creates render contexts for a render
// scene data; a render context renders into a render target and picks. A module that supplies
// a renderer, found by its registered name, implements Renderer_module.
#ifndef SCENE_RENDER_RENDER_INTERFACES_H
#define SCENE_RENDER_RENDER_INTERFACES_H

#include "base/system/module.h"
#include "db/core/types.h"
#include "scene/render/data/render_scene_data.h"

#include <qv/math.h>

#include <map>
#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace RENDER {

class IRender_target;

class IProgress_callback {
public:
    virtual ~IProgress_callback() = default;
    virtual void progress(float fraction) = 0;
};

class ITonemap_callback {
public:
    virtual ~ITonemap_callback() = default;
    virtual void tonemap(IRender_target* target) = 0;
};

class IRender_context {
public:
    virtual ~IRender_context() = default;
    // The renderer's status; the progress callback may be null.
    virtual int render(DB::Transaction* transaction, IRender_target* target,
                       IProgress_callback* progress) = 0;
    // Renderers without tone mapping render as without the callback.
    virtual int render(DB::Transaction* transaction, IRender_target* target,
                       IProgress_callback* progress, ITonemap_callback*)
    {
        return render(transaction, target, progress);
    }
    // Fills results for the hits between the two raster points.
    virtual int pick(DB::Transaction* transaction, const qv::math::Vector<float, 2>& from,
                     const qv::math::Vector<float, 2>& to, Pick_result* results) = 0;
    virtual void cancel_render(int reason) = 0;
    virtual int create_global_data(const std::string&) { return 0; }
};

class IRenderer {
public:
    virtual ~IRenderer() = default;
    // The key under which the registry keeps the renderer.
    virtual const char* get_short_name() const = 0;
    // Capability name to value text, such as "raytracing" to "true".
    virtual const std::map<std::string, std::string>& get_capabilities() const = 0;
    // A new context that the caller owns, or null.
    virtual IRender_context* create_render_context(DB::Transaction* transaction,
                                                   DB::Typed_tag<Render_scene_data> data) = 0;
};

// The common base of the built-in renderers.
class Render_plugin : public IRenderer {};

// A module that supplies one renderer. The render module opens it by its registered name and
// asks it only when it runs.
class Renderer_module : public SYSTEM::IModule {
public:
    // A new renderer whose ownership passes to the caller, or null.
    virtual IRenderer* create_render_plugin() = 0;
    // Stops the renderer's worker threads before the render module releases it.
    virtual void stop_threads() {}
};

} // namespace RENDER
} // namespace QV

#endif
