// A preview renderer as the editor drives it: the built-in renderer and render plug-ins are
// listed by the preview-renderer module and reached through this interface.
#ifndef PREVIEW_MODULE_IVESK_RENDERER_H
#define PREVIEW_MODULE_IVESK_RENDERER_H

namespace QV {
namespace VSDK {

class ICompiler_errors;
class IGraph_library;
class IGraph_library_manager;
class IGraph_node;
class IVesk;

class IVesk_renderer {
public:
    // Called when the renderer wants its views repainted.
    class Invalidate_callback {
    public:
        virtual ~Invalidate_callback() = default;
        virtual void invalidate() = 0;
    };

    virtual ~IVesk_renderer() = default;

    virtual bool init(IVesk* root, Invalidate_callback* callback) = 0;
    virtual void shut_down() = 0;
    // Loads the file as the renderer's scene; its graph libraries then come from the file.
    virtual bool load_scene(const char* file, IGraph_library_manager* manager,
                            ICompiler_errors* errors) = 0;
    virtual unsigned get_graph_library_count() = 0;
    // A new wrapper; null when the index is not below the count.
    virtual IGraph_library* get_graph_library(unsigned index) = 0;
    virtual IGraph_node* get_volume_shader() = 0;
    virtual IGraph_node* get_environment_shader() = 0;
    virtual unsigned get_light_count() = 0;
    virtual bool get_is_light_on(unsigned light) = 0;
    virtual IGraph_node* get_light_shader(unsigned light) = 0;
    // "light_position", "light_direction": three floats; "light_spread",
    // "light_distance_limit": one float; "light_type": one int; "world_space": one bool.
    // Other names leave out untouched.
    virtual void get_light_state_value(unsigned light, const char* name, void* out) = 0;
    // "scene_ambient": three floats.
    virtual void get_state_value(const char* name, void* out) = 0;
};

} // namespace VSDK
} // namespace QV

#endif
