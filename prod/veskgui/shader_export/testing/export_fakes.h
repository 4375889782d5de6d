// Stand-ins of the programming interface's root, GUI interface and graph view over a real graph
// library, for tests of the shader exports and of their callers:
//
//   Fake_view view;
//   view.library = graph->load_graph_library_from_string(text, errors);
//   view.selected = "plain";
//   Fake_root root;                     // hands out a real compiler
//   export_dravix_shader(&root, &view, file, nullptr, false, error);
//
// They count no references: the test owns them.
#ifndef PROD_VESKGUI_SHADER_EXPORT_TESTING_EXPORT_FAKES_H
#define PROD_VESKGUI_SHADER_EXPORT_TESTING_EXPORT_FAKES_H

#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"
#include "qv/vesk_gui.h"

#include <string>
#include <vector>

namespace QV {
namespace SHADER_EXPORT {
namespace TESTING {

using namespace QV::VSDK;

// Supplies the reference counting and interface lookup that T leaves abstract, so a fake can be a
// plain local object of the test. Because release() does nothing, an export that releases what it
// obtained leaves the fake usable for the next call, and the count reported by reference() stays 1
// however often it is called.
template <typename T>
class Uncounted : public T {
public:
    int reference() override { return 1; }
    void release() override {}
    // Answers null for every id; a fake that must hand out interfaces overrides this, as Fake_root
    // does.
    Interface* get_interface(int) override { return nullptr; }
    Interface* get_interface_target() override { return this; }
};

// Only the user setting has behaviour here; the view factories create nothing and return null.
class Fake_gui : public Uncounted<IVesk_gui> {
public:
    IGraph_view* create_graph_view(unsigned long long, int, IGraph_library*) override { return nullptr; }
    IGraph_view* create_graph_view_wx(void*, int, IGraph_library*) override { return nullptr; }
    ITool_view* create_tool_view(unsigned long long, int, IGraph_library_manager*) override { return nullptr; }
    ITool_view* create_tool_view_wx(void*, int, IGraph_library_manager*) override { return nullptr; }
    bool get_user_setting(const char* name, bool& value) override
    {
        // For another name the function returns false and leaves value untouched, so the caller's
        // own default stays in force. The name must not be null, since a std::string is built from
        // it.
        if (std::string(name) != "cg_flip_tex2d_v")
            return false;
        value = flip;
        return true;
    }
    IParameter_view* create_parameter_view(unsigned long long, int) override { return nullptr; }
    IParameter_view* create_parameter_view_wx(void*, int) override { return nullptr; }
    void destroy_graph_view(IGraph_view*) override {}
    // Reported as a setting that exists even when false, which differs from the "not found" answer
    // other names get.
    bool flip = false;
};

class Fake_root : public Uncounted<IVesk> {
public:
    // The compiler comes from the real library, while the GUI is whatever the test has plugged in.
    // With gui left null, asking for the GUI gives the same answer as an unknown id.
    Interface* get_interface(int id) override
    {
        if (id == IVesk_compiler::INTERFACE_ID)
            return get_vesk_compiler_interface();
        if (id == IVesk_gui::INTERFACE_ID)
            return gui;
        return nullptr;
    }
    int get_version() override { return 1; }
    void set_shader_path(const char*) override {}
    void set_texture_path(const char*) override {}
    void set_icon_path(const char*) override {}
    const char** get_shader_path(int* count) override
    {
        *count = static_cast<int>(path.size());
        // Points into the vector's own storage, so the result holds only until path is changed.
        // Callers must go by count, as data() of an empty vector need not be null.
        return path.data();
    }
    const char** get_texture_path(int* count) override
    {
        *count = 0;
        return nullptr;
    }
    const char** get_icon_path(int* count) override
    {
        *count = 0;
        return nullptr;
    }
    IValue_iterator* get_value_iterator(IType*) override { return nullptr; }
    const char* get_build() override { return "test"; }
    IVesk_light_profile* create_light_profile(const char*, unsigned, unsigned, unsigned, unsigned) override
    {
        return nullptr;
    }
    void set_plugin_path(const char*) override {}
    bool load_library_from_file(const char*) override { return false; }
    bool load_library_from_function(const char*, qv::base::Plugin* (*)(unsigned, void*)) override { return false; }

    Fake_gui* gui = nullptr;
    // Bare pointers: the strings they point to must outlive their use through this root.
    std::vector<const char*> path;
};

// One render light: name is looked up as a node in the view's library, and the other values are
// returned unchanged as its state.
struct Light {
    std::string name;
    int type;
    float spread;
    float limit;
};

// A graph view over a library with a chosen selection and render settings.
class Fake_view : public Uncounted<IGraph_view> {
public:
    IGraph_library* get_graph_library() override
    {
        // The library is a real counted object and the caller releases what it gets here. Without
        // this extra reference each such call would use up the one the test holds.
        library->reference();
        return library;
    }
    void set_graph_library(IGraph_library*) override {}
    ITool_view* get_tool_view() override { return nullptr; }
    void set_tool_view(ITool_view*) override {}
    IGraph_library_manager* get_graph_library_manager() override { return nullptr; }
    void set_graph_library_manager(IGraph_library_manager*) override {}
    bool load_graph_library(const char*) override { return false; }
    void zoom_extents() override {}
    void layout_graph() override {}
    void set_size(int, int, int, int) override {}
    IGraph_node* get_environment_shader() override { return node(environment); }
    IGraph_node* get_volume_shader() override { return node(volume); }
    unsigned get_render_light_count() override { return static_cast<unsigned>(lights.size()); }
    // An index past the end gives null here and 0 from the state getters: with two lights, index 2
    // is already out of range.
    IGraph_node* get_render_light(unsigned i) override { return i < lights.size() ? node(lights[i].name) : nullptr; }
    int get_render_light_state_type(unsigned i) override { return i < lights.size() ? lights[i].type : 0; }
    float get_render_light_state_spread(unsigned i) override { return i < lights.size() ? lights[i].spread : 0; }
    float get_render_light_state_distance_limit(unsigned i) override
    {
        return i < lights.size() ? lights[i].limit : 0;
    }
    void get_render_light_state_position(unsigned, float*) override {}
    void get_render_light_state_direction(unsigned, float*) override {}
    bool get_render_light_state_worldspace(unsigned) override { return false; }
    // Looks only at whether a name is set, not whether the library has such a node. With selected
    // = "plain" the count is 1 and index 0 is looked up by that name.
    unsigned get_selected_node_count() override { return selected.empty() ? 0 : 1; }
    IGraph_node* get_selected_node(unsigned i) override { return i == 0 ? node(selected) : nullptr; }
    // Writes exactly three floats; a fourth element of the caller's array keeps its value.
    void get_scene_state_ambient(float* out) override
    {
        out[0] = ambient[0];
        out[1] = ambient[1];
        out[2] = ambient[2];
    }
    IParameter_view* get_parameter_view() override { return nullptr; }
    void set_parameter_view(IParameter_view*) override {}
    const char* get_preview_object(IGraph_node*) override { return "Sphere"; }
    void get_preview_object_transform(IGraph_node*, float*) override {}
    void get_preview_camera_transform(IGraph_node*, float*) override {}
    void get_preview_projection_transform(IGraph_node*, float*) override {}
    void add_graph_library_event_handler(QV::COMPILER::Graph_event_handler*) override {}
    void remove_graph_library_event_handler(QV::COMPILER::Graph_event_handler*) override {}
    float get_preview_animation_time(IGraph_node*) override { return 0; }
    int get_preview_animation_frame(IGraph_node*) override { return 0; }
    bool get_is_light_on(unsigned) override { return true; }
    void delete_selected_nodes() override {}

    // Shared lookup for the selection, lights, environment and volume. An empty name means "none"
    // and returns before library is touched; any other name needs library to be set.
    IGraph_node* node(const std::string& name) { return name.empty() ? nullptr : library->get_node(name.c_str()); }

    // Not owned: the view never releases it, and it must be set before get_graph_library(), which
    // uses it unchecked.
    IGraph_library* library = nullptr;
    std::string selected;
    std::string environment;
    std::string volume;
    std::vector<Light> lights;
    // The defaults differ per channel, so swapped components show up in a result.
    float ambient[3] = {0.1f, 0.2f, 0.3f};
};

} // namespace TESTING
} // namespace SHADER_EXPORT
} // namespace QV

#endif
