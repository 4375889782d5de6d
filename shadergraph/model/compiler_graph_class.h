// Node classes: classes declared in Korvid source, and packaged graphs ("ambrel" classes)
// whose inner nodes are wired to the class's own inputs and outputs. A class lists the nodes
// made from it (its instances) and re-derives them when its parameters change.
#pragma once

#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/korvid_source.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_library;
class Graph_node_class;


class Graph_node_class {
public:
    enum class Kind { Source_code, Ambrel };

    Graph_node_class(Kind kind, const std::string& name) : m_kind(kind), m_name(name) {}
    // The class must outlive its instances; any still listed are left without a class.
    virtual ~Graph_node_class();
    Graph_node_class(const Graph_node_class&) = delete;
    Graph_node_class& operator=(const Graph_node_class&) = delete;

    Kind get_kind() const { return m_kind; }
    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    Graph_parameter_list& inputs() { return m_inputs; }
    Graph_parameter_list& outputs() { return m_outputs; }
    const Graph_parameter_list& inputs() const { return m_inputs; }
    const Graph_parameter_list& outputs() const { return m_outputs; }
    std::vector<Graph_annotation>& annotations() { return m_annotations; }
    const std::vector<Graph_annotation>& annotations() const { return m_annotations; }
    int find_annotation(const std::string& name) const;

    Graph_event_handler* get_event_handler() const { return m_handler; }
    void set_event_handler(Graph_event_handler* handler) { m_handler = handler; }
    Graph_data* get_data() const { return m_data.get(); }
    void set_data(std::unique_ptr<Graph_data> data) { m_data = std::move(data); }

    // Sends parameter_value_changed, then stores the class default; instances keep theirs.
    bool set_input_value(const std::string& name, const Graph_value& value);
    // Appends without an event; returns the index.
    virtual int append_parameter(bool is_input, const Graph_parameter& parameter);
    // Inserts before position (clamped to the list) and sends parameter_added.
    virtual void insert_parameter(bool is_input, int position, const Graph_parameter& parameter);
    // Removes the first parameter of the name and sends parameter_deleted, also when none had it.
    virtual void remove_parameter_internal(bool is_input, const std::string& name);

    // A new node of this class: copies of the parameters with their annotations marked as
    // inherited, inputs with dependent defaults set to ignore their value. The caller adds it
    // to a library or a packaged graph.
    std::unique_ptr<Graph_node> create_instance(const std::string& name);
    const std::vector<Graph_node*>& instances() const { return m_instances; }
    // Re-derives every instance from the class's current parameters.
    void sync_instances();

    // A new class over the same definition; null when there is nothing to copy from.
    virtual std::unique_ptr<Graph_node_class> clone(Graph_class_map& map) const = 0;
    virtual bool equivalent(const Graph_node_class* other, Graph_class_map* map) const = 0;
    virtual bool is_abstract() const { return false; }
    virtual bool has_dependent_initializer(const std::string& input) const { (void)input; return false; }
    // Whether any input has one; new instances are only searched for them when so.
    virtual bool has_dependent_initializers() const { return false; }

private:
    friend class Graph_node;
    void add_instance(Graph_node* node);
    void remove_instance(const Graph_node* node);

    Kind m_kind;
    std::string m_name;
    Graph_parameter_list m_inputs;
    Graph_parameter_list m_outputs;
    std::vector<Graph_annotation> m_annotations;
    std::vector<Graph_node*> m_instances;
    Graph_event_handler* m_handler = nullptr;
    std::unique_ptr<Graph_data> m_data;
};

// A class made from one shader of a compiled Korvid source file. Classes of an empty source
// path are the intrinsic ones.
class Source_node_class : public Graph_node_class {
public:
    // A class without compiled source: parameters are added by the caller.
    Source_node_class(const std::string& name, const std::string& source_file, bool is_bsdf = false)
        : Graph_node_class(Kind::Source_code, name), m_source_file(source_file), m_is_bsdf(is_bsdf) {}
    // A class over the shader of that name in a compiled source; its parameters and
    // annotations are derived from the shader. User types resolve in `types`.
    Source_node_class(std::shared_ptr<Compiled_korvid_source> source, const std::string& name,
                      const Graph_type_table* types = nullptr);
    ~Source_node_class() override;

    const std::string& get_source_file() const { return m_source_file; }
    const std::shared_ptr<Compiled_korvid_source>& get_source() const { return m_source; }
    bool is_intrinsic() const { return m_source_file.empty(); }
    bool is_bsdf() const { return m_is_bsdf || find_annotation("bsdf_name") >= 0; }

    std::unique_ptr<Graph_node_class> clone(Graph_class_map& map) const override;
    // Another source class of the same name and file whose parameters have the same names,
    // type names and values on both sides, in the same order.
    bool equivalent(const Graph_node_class* other, Graph_class_map* map) const override;
    // Makes this class equal to source: the same compiled source, file, parameters and
    // annotations, as if its file had been compiled again; every instance follows.
    void copy(const Source_node_class& source);
    // Without a shader (or for a technique) abstract; a "main" method makes it concrete;
    // otherwise concrete exactly when it has a technique.
    bool is_abstract() const override;
    bool has_dependent_initializer(const std::string& input) const override;
    bool has_dependent_initializers() const override;
    bool is_state_variable_referenced(const std::string& name) const;
    bool is_state_function_referenced(const std::string& name) const;

    // The source compiled again: unless the new compile failed, parameters and annotations
    // are derived afresh and every instance follows.
    void source_reloaded();

private:
    const Korvid_shader_info* shader() const { return m_source ? m_source->find_shader(get_name()) : nullptr; }
    void setup_parameters();

    std::shared_ptr<Compiled_korvid_source> m_source;
    Graph_type_table m_types;   // the user types known when the class was made, for reloads
    std::string m_source_file;
    bool m_is_bsdf = false;
};

// Whatever the graph compiler makes of a packaged graph, cached by the class until the graph
// changes.
class Flattened_graph {
public:
    virtual ~Flattened_graph() = default;
    // The shaders of the flattened form, as a compiled source describes them; null when the
    // form has no such description.
    virtual const Korvid_source_info* get_info() const { return nullptr; }
};

// The graph compiler, handed in by whoever asks for a flattened form; the model only caches
// its results.
class Graph_flattener {
public:
    virtual ~Graph_flattener() = default;
    // Null when the graph cannot be flattened.
    virtual std::unique_ptr<Flattened_graph> flatten(const Ambrel_node_class& graph) = 0;
};

// A packaged graph. Its inner nodes see the class's inputs as internal outputs and its
// outputs as internal inputs, so both lists are the class's own parameters.
// Puts owned nodes in the given order when it lists each of them exactly once; false, with
// nothing moved, otherwise.
bool reorder_owned_nodes(std::vector<std::unique_ptr<Graph_node>>& nodes, const std::vector<Graph_node*>& order);

class Ambrel_node_class : public Graph_node_class {
public:
    Ambrel_node_class(const std::string& name, bool is_graph) : Graph_node_class(Kind::Ambrel, name), m_is_graph(is_graph) {}
    ~Ambrel_node_class() override;

    // Set for a class made as a material: it has material components instead of outputs,
    // and files write it as a "graph" element.
    bool is_graph() const { return m_is_graph; }
    const std::vector<std::unique_ptr<Graph_node>>& nodes() const { return m_nodes; }
    // Refuses a node whose name an inner node has. Sends node_added.
    Graph_node* add_node(std::unique_ptr<Graph_node> node);
    // Hands the node back to the caller (null when it is not an inner node); node_removed is
    // sent either way. Its attachments are left for the caller.
    std::unique_ptr<Graph_node> remove_node(Graph_node* node);
    // Destroys every inner node, sending node_removed for each.
    void remove_all_nodes();
    // Puts the inner nodes in the given order, which must list each of them once (else
    // false and nothing moves). No event: the order is the order of drawing.
    bool reorder_nodes(const std::vector<Graph_node*>& order);
    Graph_node* find_node(const std::string& name) const;
    // At any depth; a direct match replaces a nested one.
    Graph_node* find_node_recursively(const std::string& name) const;

    int append_parameter(bool is_input, const Graph_parameter& parameter) override;
    void insert_parameter(bool is_input, int position, const Graph_parameter& parameter) override;
    void remove_parameter_internal(bool is_input, const std::string& name) override;

    // Renames a class input (is_input) or output with its wiring inside the graph; every
    // instance renames its parameter too, keeping value and attachments.
    void rename_parameter(bool is_input, const std::string& old_name, const std::string& new_name,
                          const std::string& display_name);

    // A copy of the graph: inner nodes cloned with their classes mapped through the map,
    // wiring retargeted to the copies, the interface without attachments to the outside.
    std::unique_ptr<Graph_node_class> clone(Graph_class_map& map) const override;
    // Copies the source graph into this class (see clone); its instances follow.
    void copy(const Ambrel_node_class& source, Graph_class_map& map);
    // Clones the graph and the classes of its inner nodes (nested graphs first) into the
    // library; answers the clone as the library holds it, or null when the library refused it.
    Ambrel_node_class* deep_clone(Graph_library& library, Graph_class_map& map) const;
    // Same name, same counts and, by name, equivalent inner nodes; inner order does not count.
    bool equivalent(const Graph_node_class* other, Graph_class_map* map) const override;

    // Feeds a class output, or one member of it, from an output of an inner node or, without
    // inner, straight from a class input; earlier feeds of the output go. False, with nothing
    // changed, when a name or member does not resolve or inner is not an inner node.
    bool set_internal_input_attachment(const std::string& output, Graph_node* inner,
                                       const std::string& source, bool is_reference);
    // Removes the feeds of a class output member, or of the whole output for a name alone;
    // false when the class has no such output.
    bool remove_internal_input_attachment(const std::string& output);
    // Removes every wire from a class input (or one member of it) into the inner nodes.
    void remove_internal_output_attachment(const std::string& input);

    // The wiring to the class's outputs (internal inputs) or from its inputs (internal
    // outputs) changed: inner nodes' editor data hear of it and the flattened form goes.
    void internal_input_changed();
    void internal_output_changed() { internal_input_changed(); }

    // The graph compiler's result, made by the given flattener on first use and dropped on
    // every change.
    Flattened_graph* get_flattened(Graph_flattener& flattener);
    // The cached form only, without flattening; null when there is none.
    const Flattened_graph* get_cached_flattened() const { return m_flattened.get(); }
    void drop_flattened() { m_flattened.reset(); }

    // The structures and enumerations the graph's parameters use, each once by name: a type
    // of a name already listed, and a null type, are ignored.
    void add_user_type(Graph_type_ptr type);
    const std::vector<Graph_type_ptr>& get_user_type_list() const { return m_user_types; }

    static int get_material_component_count() { return 9; }
    static int get_light_component_count() { return 3; }
    static const char* get_material_component_name(int index);
    static const char* get_light_component_name(int index);
    static bool is_material_component(const std::string& name);
    static bool is_light_component(const std::string& name);

private:
    bool m_is_graph;
    std::vector<std::unique_ptr<Graph_node>> m_nodes;
    std::vector<Graph_type_ptr> m_user_types;
    std::unique_ptr<Flattened_graph> m_flattened;
};

inline bool is_bsdf_class(const Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Source_code &&
           static_cast<const Source_node_class*>(node_class)->is_bsdf();
}
// The packaged graph a class is; null for a source-code class and for no class.
inline Ambrel_node_class* as_packaged(Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel
               ? static_cast<Ambrel_node_class*>(node_class)
               : nullptr;
}
inline const Ambrel_node_class* as_packaged(const Graph_node_class* node_class)
{
    return as_packaged(const_cast<Graph_node_class*>(node_class));
}
inline bool is_graph_class(const Graph_node_class* node_class)
{
    return node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel &&
           static_cast<const Ambrel_node_class*>(node_class)->is_graph();
}

} // namespace COMPILER
} // namespace QV
