// Parameters, attachments, annotations and nodes of shader graphs. A connection is recorded
// on both ends: the input's attachment names its source node and output, and the output holds
// a mirror attachment naming the input's node and parameter.
#pragma once

#include "shadergraph/model/graph_data.h"
#include "shadergraph/model/graph_events.h"
#include "shadergraph/model/graph_itype.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_node;
class Graph_node_class;
class Ambrel_node_class;
class Graph_library;
class Korvid_source_compiler;
class Graph_parameter_list;
class Technique_set_merger;
using Technique_set = std::set<std::string>;
// Classes being copied or compared, each to its counterpart.
using Graph_class_map = std::map<const Graph_node_class*, Graph_node_class*>;

struct Graph_attachment {
    std::string member;            // the attached member of the parameter; empty: the whole
    Graph_node* node = nullptr;    // null: the owning packaged graph's interface
    std::string target;            // parameter name on the other side
    bool is_reference = false;
};

struct Graph_annotation {
    Graph_type_ptr type;           // a struct type
    Graph_value value;
    bool inherited = false;        // copied from a class into an instance; not written

    const std::string& get_name() const { return type->name; }
};

// Whether the annotation is a "display_name" whose first member is a String (the shape that
// names a parameter).
bool is_display_name_annotation(const Graph_annotation& annotation);

class Graph_parameter {
public:
    Graph_parameter() = default;
    Graph_parameter(Graph_type_ptr type, const std::string& name) : m_type(std::move(type)), m_name(name) {}
    // A parameter of a compiler type; user structures and enumerations resolve in `types`.
    // Without a model form of the type the parameter has no type (get_type() is null).
    Graph_parameter(const VSDK::IType* type, const std::string& name, const Graph_type_table* types = nullptr)
        : m_type(from_itype(type, types)), m_name(name) {}

    const Graph_type_ptr& get_type() const { return m_type; }
    void set_type(Graph_type_ptr type) { m_type = std::move(type); }
    // The compiler's type object of the parameter's type; empty without a type.
    Itype_ref get_itype() const { return m_type ? to_itype(*m_type) : Itype_ref(); }
    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }

    bool has_value() const { return m_has_value; }
    const Graph_value& get_value() const { return m_value; }
    Graph_value& value_for_edit() { m_has_value = true; return m_value; }
    void set_value(const Graph_value& value) { m_value = value; m_has_value = true; }
    void set_value(Graph_value&& value) { m_value = std::move(value); m_has_value = true; }
    void clear_value() { m_value = Graph_value(); m_has_value = false; }
    bool get_ignore_value() const { return m_ignore_value; }
    void set_ignore_value(bool ignore)
    {
        m_ignore_value = ignore;
        if (ignore)
            clear_value();
    }

    // Both answer the name when their own text is empty.
    const std::string& get_display_name() const { return m_display_name.empty() ? m_name : m_display_name; }
    const std::string& get_external_name() const { return m_external_name.empty() ? m_name : m_external_name; }
    // Keeps the "display_name" annotation in step; empty removes both.
    void set_display_name(const std::string& name);
    void set_external_name(const std::string& name) { m_external_name = name; }

    std::vector<Graph_attachment>& attachments() { return m_attachments; }
    const std::vector<Graph_attachment>& attachments() const { return m_attachments; }
    int add_attachment(const std::string& member, Graph_node* node, const std::string& target, bool is_reference);
    // Removes the first attachment matching all three; nothing when none matches.
    void remove_attachment(const Graph_node* node, const std::string& target, const std::string& member);
    int find_attachment_by_member(const std::string& member) const;
    // The first attachment to that node's (null: the owning graph's) parameter of that name, or -1.
    int find_attachment_by_target(const Graph_node* node, const std::string& target) const;
    void remove_attachments() { m_attachments.clear(); }
    // Whether `source`'s output `source_name` (with its member path) may feed `member` of this
    // parameter; without a source node the output is one of `internal_outputs`, those of the
    // enclosing packaged graph. Refusals are logged; a connection of another type is reported
    // and still allowed.
    bool validate_attachment(const std::string& member, const Graph_node* source, const std::string& source_name,
                             bool is_reference, const Graph_parameter_list* internal_outputs) const;

    std::vector<Graph_annotation>& annotations() { return m_annotations; }
    const std::vector<Graph_annotation>& annotations() const { return m_annotations; }
    int find_annotation(const std::string& name) const;

    // Takes what a node sets on its copy of a class parameter: value, ignore-value flag,
    // attachments, annotations, display and external names. Type and name stay.
    void take_node_settings(const Graph_parameter& from)
    {
        m_value = from.m_value;
        m_has_value = from.m_has_value;
        m_ignore_value = from.m_ignore_value;
        m_attachments = from.m_attachments;
        m_annotations = from.m_annotations;
        m_display_name = from.m_display_name;
        m_external_name = from.m_external_name;
    }

    // On every parameter that an attachment of this one names (other, by the head of the
    // attachment's target), renames the targets that name this parameter under old_name
    // (whole or with a member part) and that come from `from` (null: the owning graph's
    // interface) to new_name. Returns how many were renamed.
    int rename_attachments(Graph_parameter_list* (*other_side)(const Graph_attachment&, void*), void* context,
                           const Graph_node* from, const std::string& old_name, const std::string& new_name) const;

    // Same type, flags, value, annotation count and attachments (member and target names,
    // and the same node or nodes of classes equivalent through the map).
    bool equivalent(const Graph_parameter& other, Graph_class_map& map) const;

    // Index of the first "." or "[" outside braces, or -1.
    static int parse_attachment_name(const std::string& name);
    // Head before the split; member after a ".", or from the "[" on.
    static void split_attachment_name(const std::string& name, std::string& head, std::string& member);
    // Parameter name joined with a member: "[" appended directly, others after a ".".
    static std::string join_member(const std::string& name, const std::string& member);

private:
    Graph_type_ptr m_type;
    std::string m_name;
    Graph_value m_value;
    bool m_has_value = false;
    bool m_ignore_value = false;
    std::string m_display_name;
    std::string m_external_name;
    std::vector<Graph_attachment> m_attachments;
    std::vector<Graph_annotation> m_annotations;
};

class Graph_parameter_list {
public:
    // First index by exact name; -1 for absent or empty names.
    int get_index(const std::string& name) const;
    Graph_parameter* find(const std::string& name);
    const Graph_parameter* find(const std::string& name) const;
    Graph_parameter& operator[](size_t index) { return m_list[index]; }
    const Graph_parameter& operator[](size_t index) const { return m_list[index]; }
    size_t size() const { return m_list.size(); }
    int append(const Graph_parameter& parameter);
    void reserve(size_t count) { m_list.reserve(count); }
    // Before position; a position outside 0..size() appends.
    void insert(int position, const Graph_parameter& parameter);
    void remove(const std::string& name);
    void clear() { m_list.clear(); }

    std::vector<Graph_parameter>::iterator begin() { return m_list.begin(); }
    std::vector<Graph_parameter>::iterator end() { return m_list.end(); }
    std::vector<Graph_parameter>::const_iterator begin() const { return m_list.begin(); }
    std::vector<Graph_parameter>::const_iterator end() const { return m_list.end(); }

private:
    std::vector<Graph_parameter> m_list;
};

// A node: an instance of a class, with its own copies of the class's parameters. It holds no
// reference on its class; the class outlives its instances, and the node is listed among the
// class's instances from construction to destruction. Destroying a node does not follow its
// attachments: whoever removes one node from a graph removes its attachments first.
class Graph_node {
public:
    Graph_node(Graph_node_class* node_class, const std::string& name);
    ~Graph_node();
    Graph_node(const Graph_node&) = delete;
    Graph_node& operator=(const Graph_node&) = delete;

    const std::string& get_name() const { return m_name; }
    // Sends name_changed, then renames; a library listing the node finds it by the new name.
    void set_name(const std::string& name);
    Graph_node_class* get_class() const { return m_class; }
    // Moves the node to another class of the same shape (after a merge or a copy); its
    // parameters are not re-derived.
    void set_class(Graph_node_class* node_class);
    // The packaged graph the node lies in; null for a top-level node.
    Ambrel_node_class* get_owner() const { return m_owner; }

    Graph_parameter_list& inputs() { return m_inputs; }
    Graph_parameter_list& outputs() { return m_outputs; }
    const Graph_parameter_list& inputs() const { return m_inputs; }
    const Graph_parameter_list& outputs() const { return m_outputs; }
    // Whether the class declares the input (state-variable inputs are the node's own).
    bool class_declares_input(const std::string& name) const;

    Graph_event_handler* get_event_handler() const { return m_handler; }
    void set_event_handler(Graph_event_handler* handler) { m_handler = handler; }
    // The editor's data, owned by the node.
    Graph_data* get_data() const { return m_data.get(); }
    void set_data(std::unique_ptr<Graph_data> data) { m_data = std::move(data); }
    // Adds a parameter (inputs or outputs) or removes the first of a name; the removed
    // parameter's attachments are not followed, so callers remove them first. The editor data
    // hears of the changed list.
    void add_parameter(bool is_input, const Graph_parameter& parameter);
    void remove_parameter(bool is_input, const std::string& name);

    // Sends parameter_value_changed, then stores the value; false when no input has the name.
    bool set_input_value(const std::string& name, const Graph_value& value);

    // Connects input (head of attached_name) to the output of source, or, without source, to
    // the owning packaged graph's internal output (graph_internal_outputs, or the owner's
    // inputs when not given). Records both ends, replacing an earlier connection of the same
    // input member, and sends attachment_created; false when a name is not found.
    bool set_input_attachment(const std::string& attached_name, Graph_node* source,
                              const std::string& source_name, bool is_reference,
                              Graph_parameter_list* graph_internal_outputs = nullptr);
    // Removes every attachment of the parameter member that the name gives (a parameter name
    // alone: the attachments of the whole parameter) together with their mirrors, and sends
    // attachment_deleted once when the parameter exists.
    void remove_attachment(const std::string& name, bool is_input);
    // Renames an input (or output) and follows its attachments: the records on the other
    // side name it by the new name. The display name is set as given. No event.
    void rename_parameter(const std::string& old_name, const std::string& new_name,
                          const std::string& display_name, bool is_input);

    // The node's own annotations; lookups fall back to the class's.
    std::vector<Graph_annotation>& annotations() { return m_annotations; }
    const std::vector<Graph_annotation>& annotations() const { return m_annotations; }
    const Graph_annotation* find_annotation(const std::string& name) const;
    // The text of the "shader_type" annotation (its first field), the node's before the
    // class's; empty when neither has one.
    std::string get_shader_type() const;

    // Removes every attachment of every parameter, each with its mirror; nothing is sent.
    void detach_all();
    // Removes an input's connection on both ends.
    void remove_input_attachment(const std::string& input, const std::string& member);

    // Re-derives the parameters from the class after the class changed: values, attachments
    // and annotations of inputs that keep name and type survive; inputs that feed state
    // variables stay after the class's; everything else goes with the mirrors of its
    // attachments. Nothing is sent.
    void graph_node_class_changed();

    // A copy under the same name and class with copies of the parameters (their attachments
    // still name the old nodes) and the owner; listed as an instance of the class, without
    // event handler.
    std::unique_ptr<Graph_node> clone() const;
    // Makes every attachment that names a key of the map name the mapped node.
    void retarget_attachments(const std::map<const Graph_node*, Graph_node*>& map);
    // Same name, pairwise equivalent parameters, and the same class or equivalent classes.
    bool equivalent(const Graph_node* other, Graph_class_map& map) const;

    // The technique sets of the node's class (a packaged graph only once it was flattened),
    // merged into the array.
    void get_technique_sets(std::vector<Technique_set>& sets) const;
    // Those of every node that feeds this one, at any depth, sources first in input and
    // attachment order, then this node's own. Each node counts once however many paths reach
    // it, which gives the same sets as counting it per path since merging is idempotent, and
    // a hostile cycle ends.
    void get_graph_technique_sets(std::vector<Technique_set>& sets) const;

    std::string gui_data;          // the editor's opaque block, kept as XML text

    // The node's place in a node list as the last walk over that list recorded it, so that a
    // walk finds a node's marks in flat arrays without a lookup by address. A walk trusts the
    // place only when its list holds this node there, so a stale place costs nothing. Relaxed
    // atomics: walks over the same list at once store the same places.
    uint32_t get_walk_place() const { return m_walk_place.load(std::memory_order_relaxed); }
    void set_walk_place(uint32_t place) const { m_walk_place.store(place, std::memory_order_relaxed); }

private:
    friend class Ambrel_node_class;
    friend class Graph_library;
    friend class Graph_node_class;
    // The list on the other side of an attachment of a parameter on this node's side.
    Graph_parameter_list* other_side(const Graph_attachment& attachment, bool is_input) const;
    void remove_mirror(const Graph_parameter& parameter, const Graph_attachment& attachment, bool is_input);
    void collect_class_techniques(Technique_set_merger& merger) const;

    Graph_node_class* m_class;
    Ambrel_node_class* m_owner = nullptr;
    Graph_library* m_listing = nullptr;   // the library whose name index holds the node
    // The compiler of the library listing the node, else the one its class was compiled by.
    Korvid_source_compiler* source_compiler() const;
    Graph_event_handler* m_handler = nullptr;
    std::unique_ptr<Graph_data> m_data;
    std::string m_name;
    Graph_parameter_list m_inputs;
    Graph_parameter_list m_outputs;
    std::vector<Graph_annotation> m_annotations;
    mutable std::atomic<uint32_t> m_walk_place{UINT32_MAX};
};

// Destroys the nodes last first, the order in which their classes let go of them at no cost.
inline void destroy_newest_first(std::vector<std::unique_ptr<Graph_node>>& nodes)
{
    while (!nodes.empty())
        nodes.pop_back();
}

} // namespace COMPILER
} // namespace QV
