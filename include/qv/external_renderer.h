// The external-renderer interface: how the editor drives the renderers a render plug-in
// offers, which render the shader on the canvas with a renderer of their own.
//
// A plug-in of the type "External_renderer_plugin" is an IExternal_renderer_plugin; the host
// asks it for its renderers once, at start-up. For each renderer the host lists the own
// settings by index and restores the values its settings registry holds; when the user picks
// the renderer in the render window the host calls set_window, then create_ui, and remove_ui
// when the panel goes; OK calls render. At the end the host stores the settings, then calls
// shutdown and release. Only interface objects and zero-terminated strings cross; a string
// stays owned by the side that returns it.
#ifndef QV_EXTERNAL_RENDERER_H
#define QV_EXTERNAL_RENDERER_H

#include "qv/plugin.h"
#include "qv/vesk.h"

namespace QV {
namespace VSDK {

class IGraph_view;

class IExternal_renderer : public Interface {
public:
    virtual const char* get_name() const = 0;
    // A line about the renderer for a user; the editor shows none.
    virtual const char* get_description() const = 0;
    virtual void shutdown() = 0;
    // parent_handle is the address of a toolkit window of the same process.
    virtual int create_ui(unsigned long long parent_handle, int width, IGraph_view* view) = 0;
    virtual bool remove_ui(bool cancelled) = 0;
    virtual void set_ui_size(int width, int height) = 0;
    virtual unsigned get_num_settings() = 0;
    // Null when index is not below get_num_settings().
    virtual const char* get_setting_name(unsigned index) = 0;
    virtual const char* get_setting_default(unsigned index) = 0;
    virtual const char* get_setting_value(unsigned index) = 0;
    // A null value stores the empty text.
    virtual void set_setting_value(unsigned index, const char* value) = 0;
    // Renders the view's shader; true when a picture was made.
    virtual bool render(IVesk* root, IGraph_view* view) = 0;
    // The address of the render window (a toolkit window of the same process), given before
    // the renderer builds its panel there.
    virtual void set_window(unsigned long long window) = 0;

protected:
    ~IExternal_renderer() override {}
};

class IExternal_renderer_plugin : public qv::base::Plugin {
public:
    virtual int get_num_renderers() const = 0;
    // The renderer at index, or null outside 0 .. get_num_renderers() - 1; the host gives it
    // back with release() at its end.
    virtual IExternal_renderer* get_renderer(int index) = 0;
};

} // namespace VSDK
} // namespace QV

#endif
