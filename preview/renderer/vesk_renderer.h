// The preview-renderer interface the editor draws node previews through, implemented by the
// built-in renderer and by the renderers of render plug-ins.
#ifndef PREVIEW_RENDERER_VESK_RENDERER_H
#define PREVIEW_RENDERER_VESK_RENDERER_H

#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/activation.h"

namespace QV {
namespace VSDK {

class ICompiler_errors;
class IGraph_library;
class IGraph_library_manager;
class IGraph_node;
class IVesk_render_options;

class IVesk_renderer {
public:
    typedef VSDK::Invalidate_callback Invalidate_callback;

    virtual const char* get_name() const = 0;
    virtual void init(Invalidate_callback* callback) = 0;
    virtual void shut_down() = 0;
    virtual bool load_scene(const char* path, IGraph_library_manager* manager, ICompiler_errors* errors) = 0;
    virtual bool load_scene_from_string(const char* text, IGraph_library_manager* manager,
                                        ICompiler_errors* errors) = 0;
    // As load_scene_from_string when `load.text` is set, else as load_scene (an empty scene
    // when `load.path` is null too), with the load's own collaborators. A renderer that reads
    // no editor blocks itself loads as those do.
    virtual bool load_scene_with(const Graph_library_load& load)
    {
        return load.text ? load_scene_from_string(load.text, load.manager, load.errors)
                         : load_scene(load.path, load.manager, load.errors);
    }
    virtual void render(IVesk_render_options* options, void* reserved) = 0;
    virtual unsigned get_graph_library_count() const = 0;
    virtual IGraph_library* get_graph_library(unsigned i) const = 0;
    virtual IGraph_node* get_volume_shader() const = 0;
    virtual IGraph_node* get_environment_shader() const = 0;
    virtual unsigned get_light_count() const = 0;
    virtual bool get_is_light_on(unsigned i) const = 0;
    virtual IGraph_node* get_light_shader(unsigned i) const = 0;
    virtual void get_light_state_value(unsigned i, const char* name, void* out) const = 0;
    virtual void get_state_value(const char* name, void* out) const = 0;
    virtual void manipulate_selected_lights(float dx, float dy, const double* view) = 0;
    virtual bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                              const COMPILER::Graph_value& value) = 0;
    virtual int get_nb_supported_backends() const = 0;
    virtual const char* get_backend(int i) const = 0;
    virtual void set_backend(const char* name) = 0;
    virtual bool validate_backend(const char* name) const = 0;
    virtual void update_custom_object() = 0;

protected:
    ~IVesk_renderer() {}
};

} // namespace VSDK
} // namespace QV

#endif
