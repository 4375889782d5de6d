// The built-in preview renderer ("default"): the preview scene (a library of light,
// environment and volume shaders, the preview lights, an ambient colour), the display lists
// of the six sample objects, and the table of activation back ends ("CgFX", "GLSL", "None")
// of which one draws every preview.
//
//   Vesk_default_renderer& r = Vesk_default_renderer::get_singleton();
//   r.init(callback);                 // with the preview's GL context current
//   r.load_scene(nullptr, nullptr, nullptr);
//   r.render(options, nullptr);
//   r.shut_down();
#ifndef PREVIEW_RENDERER_DEFAULT_RENDERER_H
#define PREVIEW_RENDERER_DEFAULT_RENDERER_H

#include "preview/renderer/sample_objects.h"
#include "preview/renderer/vesk_renderer.h"

#include "preview/shared/cg/cg_layer.h"

#include "opengl/ext/ogl_ext.h"
#include "qv/graph_event_handler.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VRENDER {

class Vesk_default_renderer;

// What the renderer tells its open scene-settings window.
class Scene_settings_view {
public:
    virtual ~Scene_settings_view() {}
    // Refill the shader lists and the file name at the next paint.
    virtual void invalidate_ui() = 0;
    virtual void renew_light_list_view() = 0;
    virtual void update_light_parameters() = 0;
    virtual void clear_light_list_view() = 0;
    // Close the window (it then calls render_settings_closed).
    virtual void close_view() = 0;
};

// Makes the scene-settings window for a parent window (a toolkit window pointer passed as an
// integer); the window's library makes one, and whoever asks the renderer to edit its
// settings hands it over, so the renderer does not depend on the toolkit.
using Scene_settings_view_factory = std::function<Scene_settings_view*(
    unsigned long long parent, Vesk_default_renderer* renderer, VSDK::Invalidate_callback* callback)>;

class Vesk_default_renderer : public VSDK::IVesk_renderer, public COMPILER::Graph_event_handler {
public:
    static constexpr unsigned NO_LISTS = 1281;

    struct Light_instance {
        VSDK::IGraph_node* shader = nullptr;   // one reference while the record holds it
        std::string shader_name;
        bool selected = true;
        bool on_off = true;
        bool camera_space = true;
        int type = 0;                          // 0 point, 1 spot, 2 infinite, 3 planar
        float position[3] = {0, 0, 0};
        float direction[3] = {0, 0, -1};
        float spread = 0.7853982f;
        float distance_limit = 100.0f;
    };

    static Vesk_default_renderer& get_singleton();

    Vesk_default_renderer();
    ~Vesk_default_renderer() override;

    const char* get_name() const override { return "default"; }
    void init(Invalidate_callback* callback) override;
    void shut_down() override;
    bool load_scene(const char* path, VSDK::IGraph_library_manager* manager, VSDK::ICompiler_errors* errors) override;
    bool load_scene_from_string(const char* text, VSDK::IGraph_library_manager* manager,
                                VSDK::ICompiler_errors* errors) override;
    bool load_scene_with(const VSDK::Graph_library_load& load) override;
    void render(VSDK::IVesk_render_options* options, void* reserved) override;
    unsigned get_graph_library_count() const override { return m_library ? 1 : 0; }
    VSDK::IGraph_library* get_graph_library(unsigned i) const override { return i == 0 ? m_library : nullptr; }
    VSDK::IGraph_node* get_volume_shader() const override;
    VSDK::IGraph_node* get_environment_shader() const override;
    unsigned get_light_count() const override { return unsigned(m_lights.size()); }
    bool get_is_light_on(unsigned i) const override { return m_lights[i].on_off; }
    VSDK::IGraph_node* get_light_shader(unsigned i) const override;
    void get_light_state_value(unsigned i, const char* name, void* out) const override;
    void get_state_value(const char* name, void* out) const override;
    void manipulate_selected_lights(float dx, float dy, const double* view) override;
    bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                      const COMPILER::Graph_value& value) override;
    int get_nb_supported_backends() const override { return int(m_backends.size()); }
    const char* get_backend(int i) const override;
    void set_backend(const char* name) override;
    bool validate_backend(const char* name) const override;
    void update_custom_object() override;
    // Lets go of the programs made to draw the previews so far, whose images the editor keeps,
    // and of the effect compiler's built-in tables, and hands the freed pages back; the next
    // render of a preview makes its program again. The GL context must be current.
    void release_programs();

    // Opens the scene-settings window through the factory when none is open; nothing with an
    // empty factory.
    void edit_settings(unsigned long long parent, const Scene_settings_view_factory& factory);
    // The window tells the renderer when it opens and when it goes.
    void set_settings_view(Scene_settings_view* view) { m_view = view; }
    void render_settings_closed() { m_view = nullptr; }
    Scene_settings_view* get_settings_view() const { return m_view; }
    // What the "CgFX" back end makes its effects with from the next start on: our own Cg
    // runtime's layer (VESKGUI::make_cg_layer) unless given another, such as a recording one
    // of a test. Null restores our runtime's.
    typedef std::unique_ptr<VESKGUI::Cg_layer> (*Cg_layer_maker)();
    static void set_cg_layer_maker(Cg_layer_maker maker);
    // The top-level nodes of the scene library whose shader type is `type`, each with one
    // reference for the caller.
    std::vector<VSDK::IGraph_node*> get_sub_shaders(const char* type) const;
    // A file the user chose.
    void set_scene_settings_file(const std::string& path)
    {
        m_settings_file = path;
        m_settings_file_found = false;
    }
    // Whether the settings file name was found beside the project rather than chosen by the
    // user: saving to it must ask first.
    bool is_scene_settings_file_found() const { return m_settings_file_found; }

    // Takes over the caller's reference; the held library is destroyed.
    void set_graph_library(VSDK::IGraph_library* library);
    void set_environment_shader(VSDK::IGraph_node* node);
    void set_volume_shader(VSDK::IGraph_node* node);
    void set_environment_shader(const std::string& name);
    void set_volume_shader(const std::string& name);
    void set_deferred_environment_shader(const std::string& name) { m_deferred_environment = name; }
    void set_deferred_volume_shader(const std::string& name) { m_deferred_volume = name; }
    void set_deferred_light_list(const std::vector<Light_instance>& list);
    void resolve_deferred_shaders();
    void initialize_scene();
    void invalidate();
    // "surface" unless the node or its class says otherwise.
    static std::string get_shader_type(VSDK::IGraph_node* node);
    // Null when neither the node nor its class has a "light_type" annotation.
    static std::string get_shader_light_type(VSDK::IGraph_node* node);

    // Lights.
    void add_light_instance(VSDK::IGraph_node* node);
    void remove_light_instance(unsigned i);
    void clear_lights();
    void set_light_list(const std::vector<Light_instance>& list);
    const Light_instance& get_light(unsigned i) const { return m_lights[i]; }
    void set_light_selected(unsigned i, bool on) { m_lights[i].selected = on; }
    void set_light_on_off(unsigned i, bool on);
    void set_light_camera_space(unsigned i, bool on);
    void set_light_type(unsigned i, int type);
    void set_light_position(unsigned i, const float* p);
    void set_light_direction(unsigned i, const float* d);
    void set_light_spread(unsigned i, float spread);
    void set_light_distance_limit(unsigned i, float limit);
    void set_light_shader(unsigned i, VSDK::IGraph_node* node);
    const float* get_default_light_position() const { return m_default_light; }

    // Scene ambient, kept as given (values above 1 included).
    const float* get_scene_ambient() const { return m_ambient; }
    void set_scene_ambient(const float* color);
    void set_scene_settings_read(bool read) { m_settings_read = read; }
    const std::string& get_scene_settings_file() const { return m_settings_file; }

    // The first of the sample objects' display lists (NO_LISTS before a start); a list holds
    // its object once sample_list has made it.
    unsigned get_display_list_base() const { return m_list_base; }
    // The display list that draws the object, made on its first call in the context the
    // renderer started in: most starts draw one object or none, and the terrain alone is
    // ten thousand noise lookups. The custom object's list is made at the start and on
    // every change of its setting. NO_LISTS before a start.
    unsigned sample_list(Sample_object object);
    int get_init_count() const { return m_init_count; }
    const std::string& get_current_backend_name() const { return m_backend_name; }
    VSDK::IVesk_activation* get_current_activation() const { return m_activation; }
    const OPENGL::Ogl_extensions* get_extensions() const { return m_ext.get(); }

    void node_removed(COMPILER::Graph_library* library, COMPILER::Graph_node* node) override;
    void node_added(COMPILER::Graph_library* library, COMPILER::Graph_node* node) override;

private:
    void call_back();
    void release_display_lists();
    // The sphere, which every preview starts with, is drawn from a vertex buffer rather than
    // a list: the driver keeps a list's vertices in a buffer of a megabyte and a copy in
    // memory, several times what the sphere's few thousand vertices take. Usable in the
    // lists' context, with buffers.
    bool sphere_buffer_usable() const;
    void draw_sphere();
    void setup_subshaders();
    // A file's load (from_file) looks for its scene-settings file beside it.
    bool load_library(const VSDK::Graph_library_load& load, bool from_file);
    bool finish_load(VSDK::IGraph_library* library, VSDK::ICompiler_errors* errors, bool from_file,
                     const char* path);

    std::string m_settings_file;
    bool m_settings_file_found = false;
    Scene_settings_view* m_view = nullptr;
    VSDK::IGraph_library* m_library = nullptr;
    std::vector<Light_instance> m_lights;
    std::vector<Light_instance> m_deferred_lights;
    VSDK::IGraph_node* m_volume = nullptr;
    std::string m_deferred_volume;
    VSDK::IGraph_node* m_environment = nullptr;
    std::string m_deferred_environment;
    float m_ambient[4] = {0, 0, 0, 0};
    float m_default_light[3] = {0, 0, 0};
    unsigned m_list_base = NO_LISTS;
    void* m_list_context = nullptr;    // the GL context the lists were made in
    unsigned m_lists_made = 0;         // bit i: the list of Sample_object i holds its object
    // The sphere's buffer in the lists' context, made on its first draw: its layout (the
    // mesh without its floats) and its last vertex.
    struct Sphere_buffer {
        unsigned name = 0;
        Sample_mesh layout;
        std::vector<float> last;
    };
    Sphere_buffer m_sphere;
    Invalidate_callback* m_callback = nullptr;
    std::unique_ptr<OPENGL::Ogl_extensions> m_ext;
    bool m_settings_read = false;
    std::map<std::string, VSDK::IVesk_activation*> m_backends;
    VSDK::IVesk_activation* m_activation = nullptr;
    std::string m_backend_name;
    int m_init_count = 0;
};

} // namespace VRENDER
} // namespace QV

#endif
