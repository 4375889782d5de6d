// Processors: named, configurable jobs of the editor, made by name from an option dictionary
// and run as initialize, then step while can_next allows, gathering an error text:
//
//   std::unique_ptr<Vprocessor_base> p(new_vprocessor("export_shader", configuration));
//   if (p && !p->run_processor()) report(p->get_last_error());
#ifndef PREVIEW_SHARED_VSETTINGS_VPROCESSOR_BASE_H
#define PREVIEW_SHARED_VSETTINGS_VPROCESSOR_BASE_H

#include "base/attr/dict/dictionary.h"
#include "base/path/path.h"
#include "base/system/module.h"

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

class Export_shader_host;

// What the node-instance processor needs of the editor: the GUI action dispatcher's node
// operations.
class Node_instance_host
{
public:
    virtual ~Node_instance_host() {}
    virtual std::vector<std::string> i_get_instantiated_node_name_vector() = 0;
    virtual std::vector<std::string> i_get_selected_instanciated_node_vector() = 0;
    // Adds the named node to the selection; false when there is no such node.
    virtual bool i_add_select_instanciated_node(const std::string& name) = 0;
    virtual void i_deselect_instanciated_node_all() = 0;
};

// One class of the editor's shader library as the node listing prints it.
struct Node_class_listing {
    struct Annotation {
        std::string name;
        std::string type_name;
        bool has_value = false;
        std::string value;
    };
    std::string name;
    std::string source_file_path;
    bool intrinsic = false;
    std::size_t instance_count = 0;
    std::vector<Annotation> annotations;
};

// What the node listing and the state dump need of the editor module.
class Editor_state_host
{
public:
    virtual ~Editor_state_host() {}
    // False when the editor has no shader library. Otherwise the library's source-code classes,
    // then its graph classes, each as the library finds it again by its name (a class the
    // lookup does not give back is left out).
    virtual bool get_node_class_listing(std::vector<Node_class_listing>& classes) = 0;
    // The editor module's handle on the path module; null without one.
    virtual SYSTEM::Access_module<PATH::Path_module>* peek_path_module() = 0;
};

class Vprocessor_base
{
public:
    virtual ~Vprocessor_base() {}
    virtual std::string get_classname() const = 0;
    virtual bool initialize() = 0;
    virtual bool can_next() = 0;
    virtual bool step(CONT::Dictionary* data) = 0;
    virtual void set_configuration(const CONT::Dictionary&) {}
    virtual void get_configuration(CONT::Dictionary*) {}
    virtual void set_last_error(const std::string& text);
    virtual void append_last_error(const std::string& text);
    virtual std::string get_last_error() const { return m_last_error; }

    // initialize, then step until can_next says no; false at the first failure.
    bool run_processor();
    // False, with the missing keys as the error text, unless every key is defined.
    bool is_keys_defined(const CONT::Dictionary& configuration, const char* const* keys,
                         const std::string& prefix);
    // Writes the text to standard error as it is.
    void message_out(const std::string& text);

private:
    std::string m_last_error;
};

// "show_state", "show_node", "node_instance_op" or "export_shader" with a copy of the
// configuration; null (with a message) for another name. The caller owns the processor.
// "export_shader" exports through the caller's export host, "node_instance_op" acts through
// its node host (without them they fail), and "show_node" and "show_state" read the editor
// through its state host (without one they report what is missing).
Vprocessor_base* new_vprocessor(const std::string& name, CONT::Dictionary& configuration,
                                Export_shader_host* export_host = nullptr,
                                Node_instance_host* node_host = nullptr,
                                Editor_state_host* state_host = nullptr);

// Reports on the editor's state ("veskinternal::vprocessor::show_state::state_type"):
// "settings" writes every setting of the registry, sorted; "mod_path" the shader, texture and
// icon folders of the editor's path module.
class Vprocessor_show_state : public Vprocessor_base
{
public:
    explicit Vprocessor_show_state(const CONT::Dictionary& configuration, Editor_state_host* host = nullptr)
        : m_configuration(configuration), m_host(host)
    {
    }
    std::string get_classname() const override { return "Vprocessor_show_state"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

    void show_state_vsettings();
    void show_state_mod_path();

private:
    CONT::Dictionary m_configuration;
    Editor_state_host* m_host;
};

// Prints every class of the editor's shader library ("veskinternal::vprocessor::show_node::
// output_type"): "long" with its file, instances and annotations, "vexplore_db" one line of
// name, file and the file's time.
class Vprocessor_show_node : public Vprocessor_base
{
public:
    explicit Vprocessor_show_node(const CONT::Dictionary& configuration, Editor_state_host* host = nullptr)
        : m_configuration(configuration), m_host(host)
    {
    }
    std::string get_classname() const override { return "Vprocessor_show_node"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

    void show_node();
    void print_node_class(const Node_class_listing& node_class);
    void print_node_class_long_format(const Node_class_listing& node_class);
    void print_node_class_vexplore_db(const Node_class_listing& node_class);

private:
    CONT::Dictionary m_configuration;
    Editor_state_host* m_host;
    std::string m_output_type = "long";
};

// Lists the project's node instances or the selected ones, selects nodes by name or clears
// the selection ("veskinternal::vprocessor::node_instance_op::operation" and
// "::node_name_list"), all in initialize.
class Vprocessor_node_instance_op : public Vprocessor_base
{
public:
    Vprocessor_node_instance_op(const CONT::Dictionary& configuration, Node_instance_host* host = nullptr)
        : m_configuration(configuration), m_host(host)
    {
    }
    std::string get_classname() const override { return "Vprocessor_node_instance_op"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

    void show_current_instanciated_node_list();
    void show_current_instanciated_node_and_selected_list();
    void select_node_list();
    void deselect_all_node();

private:
    CONT::Dictionary m_configuration;
    Node_instance_host* m_host;
};

} // namespace VSETTINGS
} // namespace QV

#endif
