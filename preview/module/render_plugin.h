// A render plug-in: a plug-in of the type "Vesk_render_plugin" that offers a preview renderer.
// The plug-in owns the renderer and keeps it alive while it is loaded.
#ifndef PREVIEW_MODULE_RENDER_PLUGIN_H
#define PREVIEW_MODULE_RENDER_PLUGIN_H

#include "qv/plugin.h"

namespace QV {
namespace VSDK {
class IVesk_renderer;
}
namespace VRENDER {

class Vesk_render_plugin : public qv::base::Plugin {
public:
    static const char* type_name() { return "Vesk_render_plugin"; }
    const char* get_type() const override { return type_name(); }
    // The plug-in's renderer, or null.
    virtual VSDK::IVesk_renderer* get_renderer() = 0;
};

} // namespace VRENDER
} // namespace QV

#endif
