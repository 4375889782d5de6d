// A host for the exporters' tests: a root that hands out the real compiler, a graph view over
// a real graph library with a chosen selection and render settings, a GUI interface with one
// boolean setting, and prompts that answer from a script and keep what they were shown.
#pragma once

#include "plugins/exporter/prompts.h"
#include "qv/vesk.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_gui.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VESKEXPORT {
namespace TESTS {

// One box as a test sees it. Equality covers title and text only; the kind of box is not kept, so
// a test cannot tell an error from a warning by comparing these.
struct Shown {
    std::string title;
    std::string text;
    bool operator==(const Shown& other) const { return title == other.title && text == other.text; }
};

// Stands in for the modal dialogs so that an export runs to its end unattended. With answers =
// {true}, the first question gets Yes and the second gets No, and both are found in questions
// afterwards.
class Script_prompts : public Prompts {
public:
    // Answers to the questions, in order; a question beyond them is answered No.
    std::deque<bool> answers;
    std::vector<Shown> questions;
    std::vector<Shown> messages;

    bool ask_yes_no(wxWindow*, const std::string& text, const std::string& title, bool) override
    {
        // Recorded before the script is consulted, so a question without a scripted answer still
        // shows up in the list.
        questions.push_back({title, text});
        // front() and pop_front() on an empty deque are undefined behaviour, so an exhausted
        // script has to return here.
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void show_message(wxWindow*, const std::string& text, const std::string& title, Kind) override
    {
        messages.push_back({title, text});
    }
};

// Options kept in a map, as the compiler keeps them: an empty value removes the key.
class Map_options : public VSDK::ICompiler_options {
public:
    // Counting is switched off: the object belongs to the test, often as a local variable, so a
    // release() by the code under test must not destroy it. The other fakes below do the same.
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int) override { return nullptr; }
    VSDK::Interface* get_interface_target() override { return this; }
    void set(const char* key, const char* value) override
    {
        // An empty key is never stored by set(), which lets get() turn a null key into the empty
        // string and find nothing.
        if (!key || !*key)
            return;
        if (!value || !*value)
            values.erase(key);
        else
            values[key] = value;
    }
    const char* get(const char* key) const override
    {
        auto it = values.find(key ? key : "");
        // The pointer leads into the map entry, so it is valid only until that key is set again or
        // erased.
        return it == values.end() ? nullptr : it->second.c_str();
    }
    bool test(const char* key, const char* value) const override
    {
        const char* found = get(key);
        // An exact, case-sensitive comparison: with "true" stored, "TRUE" does not match. A
        // missing key or a null value gives false.
        return found && value && std::string(found) == value;
    }
    void set_interface_option(const char*, VSDK::Interface*) override {}
    VSDK::Interface* get_interface_option(const char*) const override { return nullptr; }
    int get_option_count() const override { return static_cast<int>(values.size()); }
    bool get_option(int, const char**, const char**) const override { return false; }

    std::map<std::string, std::string> values;
};

// A GUI without any views: the create functions return null, and only get_user_setting() has
// something to say, from the settings a test fills in.
class Fake_gui : public VSDK::IVesk_gui {
public:
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int) override { return nullptr; }
    VSDK::Interface* get_interface_target() override { return this; }
    VSDK::IGraph_view* create_graph_view(unsigned long long, int, VSDK::IGraph_library*) override { return nullptr; }
    VSDK::IGraph_view* create_graph_view_wx(void*, int, VSDK::IGraph_library*) override { return nullptr; }
    VSDK::ITool_view* create_tool_view(unsigned long long, int, VSDK::IGraph_library_manager*) override
    {
        return nullptr;
    }
    VSDK::ITool_view* create_tool_view_wx(void*, int, VSDK::IGraph_library_manager*) override { return nullptr; }
    bool get_user_setting(const char* name, bool& value) override
    {
        auto it = settings.find(name ? name : "");
        // An unknown name returns false and leaves value as it was, so the caller can tell "not
        // set" from "set to false".
        if (it == settings.end())
            return false;
        value = it->second;
        return true;
    }
    VSDK::IParameter_view* create_parameter_view(unsigned long long, int) override { return nullptr; }
    VSDK::IParameter_view* create_parameter_view_wx(void*, int) override { return nullptr; }
    void destroy_graph_view(VSDK::IGraph_view*) override {}

    std::map<std::string, bool> settings;
};

// The root: interface 2 is a new real compiler object, 1 the fake GUI when one is given.
class Fake_root : public VSDK::IVesk {
public:
    // What the root hands out as its export interface (referenced for each caller).
    VSDK::Interface* exports = nullptr;
    // Not counted, as the root is owned by the test; the interfaces it hands out below differ in
    // this, each according to what stands behind it.
    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int id) override
    {
        // The caller owns the compiler it gets and has to release it. Setting has_compiler to
        // false plays a host that has none.
        if (id == VSDK::IVesk_compiler::INTERFACE_ID)
            return has_compiler ? VSDK::get_vesk_compiler_interface() : nullptr;
        // Handed out without reference(), which Fake_gui ignores anyway. While gui is null, the
        // root answers as a host without a GUI.
        if (id == VSDK::IVesk_gui::INTERFACE_ID)
            return gui;
        // The object behind exports may really count its references, so the caller gets one to
        // release. When exports is unset, id 4 falls through to the last line and yields null.
        if (id == 4 && exports) {
            exports->reference();
            return exports;
        }
        return id == 0 ? this : nullptr;
    }
    VSDK::Interface* get_interface_target() override { return this; }
    int get_version() override { return 1; }
    void set_shader_path(const char*) override {}
    void set_texture_path(const char*) override {}
    void set_icon_path(const char*) override {}
    const char** get_shader_path(int* count) override
    {
        // Rebuilt on each call, so the returned array holds only until the next call or until
        // shader_path changes. With two entries *count is 2; with none it is 0 and the pointer
        // must not be read.
        m_path.clear();
        for (const std::string& entry : shader_path)
            m_path.push_back(entry.c_str());
        *count = static_cast<int>(m_path.size());
        return m_path.data();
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
    VSDK::IValue_iterator* get_value_iterator(VSDK::IType*) override { return nullptr; }
    const char* get_build() override { return "test"; }
    VSDK::IVesk_light_profile* create_light_profile(const char*, unsigned, unsigned, unsigned, unsigned) override
    {
        return nullptr;
    }
    void set_plugin_path(const char*) override {}
    bool load_library_from_file(const char*) override { return false; }
    bool load_library_from_function(const char*, qv::base::Plugin* (*)(unsigned, void*)) override { return false; }

    // Borrowed, as is exports: the test keeps the object alive while the root can hand it out.
    Fake_gui* gui = nullptr;
    bool has_compiler = true;
    std::vector<std::string> shader_path;

private:
    // Keeps the array returned by get_shader_path() alive after the call; a local vector would
    // leave the caller with a dangling pointer.
    std::vector<const char*> m_path;
};

// A graph view over a library: the selection and the render settings by node name.
class Fake_view : public VSDK::IGraph_view {
public:
    // Borrows the library without taking a reference, so the view has to go before its owner
    // releases the library.
    explicit Fake_view(VSDK::IGraph_library* library) : m_library(library) {}

    int reference() override { return 1; }
    void release() override {}
    VSDK::Interface* get_interface(int) override { return nullptr; }
    VSDK::Interface* get_interface_target() override { return this; }
    VSDK::IGraph_library* get_graph_library() override
    {
        // The library is a real counted object, unlike the fakes. Without this reference, the
        // caller's release would use up the one that the library's owner still holds.
        if (m_library)
            m_library->reference();
        return m_library;
    }
    void set_graph_library(VSDK::IGraph_library*) override {}
    VSDK::ITool_view* get_tool_view() override { return nullptr; }
    void set_tool_view(VSDK::ITool_view*) override {}
    VSDK::IGraph_library_manager* get_graph_library_manager() override { return nullptr; }
    void set_graph_library_manager(VSDK::IGraph_library_manager*) override {}
    bool load_graph_library(const char*) override { return false; }
    void zoom_extents() override {}
    void layout_graph() override {}
    void set_size(int, int, int, int) override {}
    VSDK::IGraph_node* get_environment_shader() override { return node(environment); }
    VSDK::IGraph_node* get_volume_shader() override { return node(volume); }
    unsigned get_render_light_count() override { return static_cast<unsigned>(lights.size()); }
    VSDK::IGraph_node* get_render_light(unsigned index) override
    {
        return index < lights.size() ? node(lights[index]) : nullptr;
    }
    // Each listed light reports the same type 2, spread 0.5 and distance limit 10.25, while an
    // index past the end reports zeros. With lights = {"key", "fill"}, index 1 has spread 0.5 and
    // index 2 has 0.0.
    int get_render_light_state_type(unsigned index) override { return index < lights.size() ? 2 : 0; }
    float get_render_light_state_spread(unsigned index) override { return index < lights.size() ? 0.5f : 0.0f; }
    float get_render_light_state_distance_limit(unsigned index) override
    {
        return index < lights.size() ? 10.25f : 0.0f;
    }
    // This and the other getters with an empty body leave the array as the caller passed it, so it
    // needs its values beforehand.
    void get_render_light_state_position(unsigned, float*) override {}
    void get_render_light_state_direction(unsigned, float*) override {}
    bool get_render_light_state_worldspace(unsigned) override { return false; }
    unsigned get_selected_node_count() override { return static_cast<unsigned>(selection.size()); }
    VSDK::IGraph_node* get_selected_node(unsigned index) override
    {
        // The name is looked up on each call, so a test can change the selection between two
        // exports of the same view.
        return index < selection.size() ? node(selection[index]) : nullptr;
    }
    void get_scene_state_ambient(float* out) override
    {
        // out must have room for three floats.
        for (int i = 0; i < 3; ++i)
            out[i] = ambient[i];
    }
    VSDK::IParameter_view* get_parameter_view() override { return nullptr; }
    void set_parameter_view(VSDK::IParameter_view*) override {}
    const char* get_preview_object(VSDK::IGraph_node*) override { return "Sphere"; }
    void get_preview_object_transform(VSDK::IGraph_node*, float*) override {}
    void get_preview_camera_transform(VSDK::IGraph_node*, float*) override {}
    void get_preview_projection_transform(VSDK::IGraph_node*, float*) override {}
    void add_graph_library_event_handler(COMPILER::Graph_event_handler*) override {}
    void remove_graph_library_event_handler(COMPILER::Graph_event_handler*) override {}
    float get_preview_animation_time(VSDK::IGraph_node*) override { return 0.0f; }
    int get_preview_animation_frame(VSDK::IGraph_node*) override { return 0; }
    bool get_is_light_on(unsigned) override { return true; }
    void delete_selected_nodes() override {}

    // Node names in index order; tests write to these fields directly, and the getters above read
    // them at the time of the call.
    std::vector<std::string> selection;
    std::vector<std::string> lights;
    std::string environment;
    std::string volume;
    float ambient[3] = {0.1f, 0.1f, 0.1f};

private:
    // Turns a name into a node of the library. An empty name, which environment and volume start
    // with, gives null without asking the library, and so does a view built on a null library.
    VSDK::IGraph_node* node(const std::string& name)
    {
        return name.empty() || !m_library ? nullptr : m_library->get_node(name.c_str());
    }

    VSDK::IGraph_library* m_library;
};

} // namespace TESTS
} // namespace VESKEXPORT
} // namespace QV
