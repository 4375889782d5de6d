/*
 * Keeps the editor's state of a graph node, such as its size, selection, scrolling and preview
 * settings, in a record that the node itself owns and that from() makes on first use. Parameters
 * are arranged into trees of groups by their annotations, and the trees are flattened into preview
 * rows for display. The trees point into the node's parameter lists, so they must be rebuilt
 * whenever a list changes; the node reports this through event(). Preview records are found by
 * name and outlive such a rebuild, which lets settings like an opened group persist.
 */
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include "preview/shared/notifier/graph_notifier.h"
#include "compiler/vsdk/types.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_annotation;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;
using COMPILER::Graph_type_kind;

namespace {

// The group names an "in_group" annotation gives, outermost first: its string fields with a
// text.
std::vector<std::string> group_names(const Graph_parameter& parameter)
{
    std::vector<std::string> names;
    const int index = parameter.find_annotation("in_group");
    if (index < 0)
        return names;
    const Graph_annotation& annotation = parameter.annotations()[std::size_t(index)];
    if (!annotation.type || annotation.type->kind != Graph_type_kind::Struct)
        return names;
    const std::vector<COMPILER::Graph_field>& fields = annotation.type->fields;
    // Fields and values belong together by index, and the walk ends at the shorter of the two.
    // Fields that are no strings and empty texts are skipped without leaving a gap: "Base", "",
    // "Color" gives the two names Base and Color.
    for (std::size_t i = 0; i < fields.size() && i < annotation.value.elements.size(); ++i) {
        if (!fields[i].type || fields[i].type->kind != Graph_type_kind::String)
            continue;
        const std::string& text = annotation.value.elements[i].text;
        if (!text.empty())
            names.push_back(text);
    }
    return names;
}

// Follows at most 64 aliases so that a chain leading back to itself still ends; a longer chain
// returns a type that is still an alias. The result is a plain pointer, so callers hold a
// reference to the type they started from. Null gives null.
const VSDK::IType* skip_aliases(const VSDK::IType* type)
{
    for (int i = 0; type && type->is_alias() && i < 64; ++i)
        type = type->as_alias()->get_aliased_type();
    return type;
}

// Looks at direct children only and returns the first match. Entries that hold a parameter have no
// group and are passed over, so a parameter of the same name is not mistaken for a group.
Graph_node_ui::Group_tree* child_named(Graph_node_ui::Group_tree& tree, const std::string& name)
{
    for (Graph_node_ui::Group_tree::Entry& entry : tree.entries)
        if (entry.group && entry.group->name == name)
            return entry.group.get();
    return nullptr;
}

} // namespace

bool Graph_node_ui::is_input(Element e)
{
    return e == ELEM_INPUT || e == ELEM_INTERFACE_INPUT || e == ELEM_INPUT_ROW || e == ELEM_MATERIAL_INPUT;
}

bool Graph_node_ui::is_output(Element e)
{
    return e == ELEM_OUTPUT || e == ELEM_INTERFACE_OUTPUT || e == ELEM_OUTPUT_ROW;
}

bool Graph_node_ui::is_preview(Element e)
{
    return e == ELEM_INPUT_PREVIEW || e == ELEM_OUTPUT_PREVIEW || e == ELEM_DEBUG_PREVIEW ||
           e == ELEM_MATERIAL_PREVIEW;
}

// A name that is no material component gives an empty reference. Of the components, surface_bsdf
// and volume_bsdf have the BSDF type and the others the shader type.
COMPILER::Itype_ref Graph_node_ui::material_component_type(const std::string& component)
{
    if (!Ambrel_node_class::is_material_component(component))
        return COMPILER::Itype_ref();
    const bool bsdf = component == "surface_bsdf" || component == "volume_bsdf";
    return COMPILER::Itype_ref(
        VSDK::Type_atomic::get_instance(bsdf ? VSDK::IType_atomic::CODE_BSDF : VSDK::IType_atomic::CODE_SHADER));
}

// The value passed as top must be the first of eight consecutive elements: top, bottom, right,
// left, top right, top left, bottom right, bottom left. Bottom and left together give top + 7. Top
// wins over bottom and right over left, and with no flag set the result is the left edge, top + 3.
Graph_node_ui::Element Graph_node_ui::preview_edge(Element top, bool on_top, bool on_bottom, bool on_right,
                                                   bool on_left)
{
    // Corners first, then the edges.
    int offset;
    if (on_top)
        offset = on_right ? 4 : on_left ? 5 : 0;
    else if (on_bottom)
        offset = on_right ? 6 : on_left ? 7 : 1;
    else
        offset = on_right ? 2 : 3;
    return Element(top + offset);
}

// Subtrees are moved into a flat list before they are destroyed, so each tree has no groups left
// when its own destructor runs. Left to the members, destruction would recurse once per level, and
// a very deep tree could exhaust the stack.
Graph_node_ui::Group_tree::~Group_tree()
{
    std::vector<std::unique_ptr<Group_tree>> pending;
    for (Entry& entry : entries)
        if (entry.group)
            pending.push_back(std::move(entry.group));
    while (!pending.empty()) {
        std::unique_ptr<Group_tree> tree = std::move(pending.back());
        pending.pop_back();
        for (Entry& entry : tree->entries)
            if (entry.group)
                pending.push_back(std::move(entry.group));
    }
}

// The entry borrows the parameter and does not own it, so the tree must not be used after the
// parameter list it was built from has changed.
void Graph_node_ui::Group_tree::append_child(const Graph_parameter* parameter)
{
    Entry entry;
    entry.parameter = parameter;
    entries.push_back(std::move(entry));
}

// Takes ownership of the group. The returned pointer stays good when further entries are added,
// because growing the vector moves the owning pointers and not the groups themselves.
Graph_node_ui::Group_tree* Graph_node_ui::Group_tree::append_child(std::unique_ptr<Group_tree> group)
{
    Entry entry;
    entry.group = std::move(group);
    entries.push_back(std::move(entry));
    return entries.back().group.get();
}

// Descends one level for each name between dots: "Base.Color" looks for Base here and then for
// Color inside it. The path must not begin with a dot, since that asks for a group with an empty
// name, and build_group_tree makes none. Null, or a name missing on the way, gives null.
Graph_node_ui::Group_tree* Graph_node_ui::Group_tree::find_child(const char* path)
{
    if (!path)
        return nullptr;
    Group_tree* current = this;
    const char* rest = path;
    for (;;) {
        const char* dot = std::strchr(rest, '.');
        const std::string head = dot ? std::string(rest, dot) : std::string(rest);
        current = child_named(*current, head);
        if (!current || !dot)
            return current;
        rest = dot + 1;
    }
}

const Graph_node_ui::Group_tree* Graph_node_ui::Group_tree::find_child(const char* path) const
{
    return const_cast<Group_tree*>(this)->find_child(path);
}

// The names Base and Color give ".Base.Color", and a parameter without groups gives an empty text.
// build_preview_data_list composes the keys of its group records in the same way, so the two must
// be changed together. The leading dot tells a group's key from a parameter with the same name.
std::string Graph_node_ui::Group_tree::build_group_path(const Graph_parameter& parameter)
{
    std::string key;
    for (const std::string& name : group_names(parameter))
        key += "." + name;
    return key;
}

// The node owns the record, and callers must not delete it. Data of another type on the node is
// replaced, as the cast fails for it just as it does for a node without data. The result is null
// for a null node alone.
Graph_node_ui* Graph_node_ui::from(Graph_node* node)
{
    if (!node)
        return nullptr;
    Graph_node_ui* data = dynamic_cast<Graph_node_ui*>(node->get_data());
    if (!data) {
        data = new Graph_node_ui(node);
        node->set_data(std::unique_ptr<COMPILER::Graph_data>(data));
    }
    return data;
}

// Constness is cast away because the record may have to be created even when the caller only wants
// to read.
Graph_node_ui* Graph_node_ui::from(const Graph_node* node)
{
    return from(const_cast<Graph_node*>(node));
}

// Nodes of source code start at full scale; the others, and a record without a node, start at a
// tenth. The group trees are built at once, so the node's class and parameters should be in place
// before its record is first asked for.
Graph_node_ui::Graph_node_ui(Graph_node* node)
    : view_scale(node && node->get_class() &&
                         node->get_class()->get_kind() == Graph_node_class::Kind::Source_code
                     ? 1.0f
                     : 0.1f),
      m_node(node)
{
    update_groups();
}

Graph_node_ui::~Graph_node_ui()
{
    m_debug_state.reset();
    preview_data.reset();
    selected_parameters.clear();
    selected_attachments.clear();
}

void Graph_node_ui::event(Event_code code, Graph_node* node, const std::string& first,
                          const std::string& second)
{
    (void)second;
    // A null node stands for the node this record belongs to.
    if (!node)
        node = m_node;
    switch (code) {
    case NAME_CHANGED:
        VESKGUI::Graph_notifier(true).notify(node, nullptr, false);
        break;
    case PARAMETER_CHANGED:
        VESKGUI::Graph_notifier(true).notify(node, first.empty() ? nullptr : first.c_str(), false);
        break;
    case PARAMETER_LIST_CHANGED:
        // The trees still point into the old parameter list at this moment, so they must be
        // rebuilt before anything builds rows from them.
        update_parameters();
        break;
    case PREVIEWS_INVALID:
        invalidate_preview_caches();
        break;
    }
}

// The constructor builds the group trees from the new node's own parameters. They are not copied,
// since copies would point into the lists of the original. The selection is copied, so the clone
// of a selected node is selected as well. The debug state is not carried over.
std::unique_ptr<COMPILER::Graph_data> Graph_node_ui::clone(Graph_node* node) const
{
    std::unique_ptr<Graph_node_ui> copy(new Graph_node_ui(node));
    copy->width = width;
    copy->height = height;
    copy->open_width = open_width;
    copy->open_height = open_height;
    copy->open_in_param_width = open_in_param_width;
    copy->open_out_param_width = open_out_param_width;
    copy->position[0] = position[0];
    copy->position[1] = position[1];
    copy->open_state = open_state;
    copy->view_translation[0] = view_translation[0];
    copy->view_translation[1] = view_translation[1];
    copy->view_scale = view_scale;
    copy->selected_state = selected_state;
    copy->input_scroll = input_scroll;
    copy->output_scroll = output_scroll;
    copy->splitter_position = splitter_position;
    copy->selected_parameters = selected_parameters;
    copy->selected_attachments = selected_attachments;
    for (const auto& record : preview_data.records()) {
        // The textures are invalidated on a copy of the record, while the settings around them go
        // to the clone.
        Preview_variable_data settings = record.second;
        settings.invalidate_textures();
        copy->preview_data.set(record.first, settings);
    }
    return std::unique_ptr<COMPILER::Graph_data>(copy.release());
}

COMPILER::Itype_ref Graph_node_ui::get_parameter_type(int index, Input_output side) const
{
    // Any side other than INPUTS reads the outputs here. A negative index or one past the end
    // gives an empty result and no error.
    const Graph_parameter_list& list = side == INPUTS ? m_node->inputs() : m_node->outputs();
    if (index < 0 || std::size_t(index) >= list.size())
        return COMPILER::Itype_ref();
    return list[std::size_t(index)].get_itype();
}

std::string Graph_node_ui::get_parameter_name(int index, Input_output side) const
{
    const Graph_parameter_list& list = side == INPUTS ? m_node->inputs() : m_node->outputs();
    if (index < 0 || std::size_t(index) >= list.size())
        return std::string();
    return list[std::size_t(index)].get_name();
}

float Graph_node_ui::get_parameter_scroll(Input_output side) const
{
    return side == INPUTS ? input_scroll : output_scroll;
}

void Graph_node_ui::set_parameter_scroll(Input_output side, float scroll)
{
    (side == INPUTS ? input_scroll : output_scroll) = scroll;
}

void Graph_node_ui::set_parameter_selected(const std::string& key, bool selected)
{
    if (selected)
        selected_parameters.insert(key);
    else
        selected_parameters.erase(key);
}

// Keys take the form that attachment_key makes of a parameter name and a member. Marking a key
// twice or clearing one that is not marked changes nothing.
void Graph_node_ui::set_attachment_selected(const std::string& key, bool selected)
{
    if (selected)
        selected_attachments.insert(key);
    else
        selected_attachments.erase(key);
}

// A wire's selected state is kept at the end it runs into. An input can be answered from this
// record, while an output follows its wire to the far end and asks there. The name is looked up
// among the inputs first, so an input hides an output of the same name. A wire whose far end
// cannot be found counts as not selected.
bool Graph_node_ui::get_attachment_selected(const std::string& parameter_name, int attachment_index) const
{
    if (attachment_index < 0)
        return false;
    const std::size_t index = std::size_t(attachment_index);
    if (const Graph_parameter* input = m_node->inputs().find(parameter_name)) {
        if (index >= input->attachments().size())
            return false;
        return get_attachment_selected(attachment_key(parameter_name, input->attachments()[index].member));
    }
    const Graph_parameter* output = m_node->outputs().find(parameter_name);
    if (!output || index >= output->attachments().size())
        return false;
    // The index counts the wires leaving this output and means nothing at the other end, so the
    // wire is found again there by its member. If the wire goes to the input tint of node N, the
    // answer comes from N's record under tint.
    const COMPILER::Graph_attachment& wire = output->attachments()[index];
    std::string sink_name, member;
    Graph_parameter::split_attachment_name(wire.target, sink_name, member);
    if (wire.node) {
        const Graph_parameter* sink = wire.node->inputs().find(sink_name);
        if (!sink)
            return false;
        const int sink_index = sink->find_attachment_by_member(member);
        if (sink_index < 0)
            return false;
        return from(wire.node)->get_attachment_selected(sink_name, sink_index);
    }
    // A wire without a node at its far end leads to an output of the packaged class that holds
    // this node, and its state is kept with that class. A node at the top level has no such class.
    Ambrel_node_class* owner = m_node->get_owner();
    if (!owner)
        return false;
    const Graph_parameter* class_output = owner->outputs().find(sink_name);
    if (!class_output)
        return false;
    const int class_index = class_output->find_attachment_by_member(member);
    if (class_index < 0)
        return false;
    return Graph_class_ui::from(owner)->get_attachment_selected(sink_name, class_index);
}

// A group takes its place where its first parameter stands, and later parameters of the group join
// it there. With a in Base, b in no group and c in Base, the root holds Base with a and c,
// followed by b. Hidden parameters are left out, and a group whose parameters are all hidden is
// never made.
std::unique_ptr<Graph_node_ui::Group_tree> Graph_node_ui::build_group_tree(const Graph_parameter_list& list)
{
    std::unique_ptr<Group_tree> root(new Group_tree());
    for (const Graph_parameter& parameter : list) {
        if (parameter.find_annotation("hidden") >= 0)
            continue;
        Group_tree* current = root.get();
        for (const std::string& name : group_names(parameter)) {
            Group_tree* child = child_named(*current, name);
            current = child ? child : current->append_child(std::unique_ptr<Group_tree>(new Group_tree(name)));
        }
        current->append_child(&parameter);
    }
    return root;
}

void Graph_node_ui::update_groups()
{
    // Both trees are dropped first, so a record without a node ends up with none and not with
    // stale ones.
    input_groups.reset();
    output_groups.reset();
    if (!m_node)
        return;
    input_groups = build_group_tree(m_node->inputs());
    output_groups = build_group_tree(m_node->outputs());
}

// The map holds plain pointers, and keep holds the references behind them, so keep must live as
// long as the map is used. When two parameters have the same name, the one added later wins;
// update_parameters adds the outputs last.
void add_parameters_to_synchmap(std::unordered_map<std::string, const VSDK::IType*>& names,
                                std::vector<COMPILER::Itype_ref>& keep, const Graph_parameter_list& list)
{
    for (const Graph_parameter& parameter : list) {
        keep.push_back(parameter.get_itype());
        names[parameter.get_name()] = keep.back().get();
    }
}

void Graph_node_ui::update_parameters()
{
    if (m_node) {
        std::unordered_map<std::string, const VSDK::IType*> names;
        std::vector<COMPILER::Itype_ref> keep;
        add_parameters_to_synchmap(names, keep, m_node->inputs());
        add_parameters_to_synchmap(names, keep, m_node->outputs());
        // Called while keep still holds the types. The preview records are matched to the current
        // names and types before the trees are rebuilt.
        preview_data.synchronize(names);
    }
    update_groups();
}

// A record that exists is returned as it is, and context and type matter just when a new one is
// made. Settings the user has changed are therefore not overwritten by the defaults below.
Preview_variable_data* Graph_node_ui::get_preview_data(const std::string& context, const std::string& name,
                                                       const VSDK::IType* type)
{
    if (Preview_variable_data* found = preview_data.find(name))
        return found;
    Preview_variable_data* record = preview_data.get_data(context, name, type);
    if (m_node && m_node->outputs().size() > 0 && name == m_node->outputs()[0].get_name()) {
        const COMPILER::Itype_ref output_type = m_node->outputs()[0].get_itype();
        const VSDK::IType* resolved = skip_aliases(output_type.get());
        // The node's first output starts with its preview shown unless its type, with aliases
        // removed, is one of those listed. A type that is missing gets no preview either. As this
        // runs for new records alone, a preview switched off later stays off.
        if (resolved && !resolved->is_texture() && !resolved->is_struct() && !resolved->is_shader() &&
            !resolved->is_string() && !resolved->is_particle_map() && !resolved->is_array())
            record->show_preview = true;
    }
    return record;
}

// Appends the row of one variable and, where its record is open, the rows of its members below it.
// For an open struct m with fields a and b at depth 0, the rows are m, m.a and m.b with depths 0,
// 1 and 1. Here rows must not be null, whereas values may be.
void Graph_node_ui::build_variable_rows(const std::string& context, const std::string& name,
                                        const VSDK::IType* type, const COMPILER::Graph_value* value, int depth,
                                        std::vector<Preview_variable_data*>* rows,
                                        std::vector<const COMPILER::Graph_value*>* values)
{
    // Nested types are walked with an explicit stack, members in order.
    struct Row {
        std::string name;
        COMPILER::Itype_ref type;
        const COMPILER::Graph_value* value;
        int depth;
    };
    std::vector<Row> pending;
    pending.push_back(Row{name, COMPILER::Itype_ref::share(const_cast<VSDK::IType*>(type)), value, depth});
    while (!pending.empty()) {
        Row row = std::move(pending.back());
        pending.pop_back();
        Preview_variable_data* record = get_preview_data(context, row.name, row.type.get());
        record->depth = row.depth;
        rows->push_back(record);
        // A null value is pushed too, so that rows and values keep matching by index.
        if (values)
            values->push_back(row.value);
        // Members of a closed record are not visited, so no records are made for them until it is
        // opened.
        if (!record->show_children)
            continue;
        const VSDK::IType* resolved = skip_aliases(row.type.get());
        std::vector<Row> members;
        if (resolved && resolved->is_array()) {
            const VSDK::IType_array* array = resolved->as_array();
            // The size in the type decides when there is one, with a negative size taken as 0;
            // otherwise the number of values does, and without a value there are no elements. An
            // array of size 4 with 2 values gives 4 rows, the last two with a null value.
            const std::size_t count = array->is_sized() ? std::size_t(std::max(0, array->get_size()))
                                      : row.value       ? row.value->elements.size()
                                                        : 0;
            for (std::size_t i = 0; i < count; ++i) {
                const COMPILER::Graph_value* element =
                    row.value && i < row.value->elements.size() ? &row.value->elements[i] : nullptr;
                members.push_back(Row{row.name + "[" + std::to_string(i) + "]",
                                      COMPILER::Itype_ref::share(array->get_element_type()), element, row.depth + 1});
            }
        } else if (resolved && resolved->is_struct()) {
            const VSDK::IType_struct* fields = resolved->as_struct();
            for (int i = 0; i < fields->get_field_count(); ++i) {
                VSDK::IType* field_type = nullptr;
                const char* field_name = nullptr;
                fields->get_field(i, &field_type, &field_name, nullptr);
                const COMPILER::Graph_value* field =
                    row.value && std::size_t(i) < row.value->elements.size() ? &row.value->elements[std::size_t(i)]
                                                                             : nullptr;
                members.push_back(Row{row.name + "." + (field_name ? field_name : ""),
                                      COMPILER::Itype_ref::share(field_type), field, row.depth + 1});
            }
        }
        // Pushed from last to first, so the first member is popped next and its own members come
        // out before the second member.
        for (std::size_t i = members.size(); i-- > 0;)
            pending.push_back(std::move(members[i]));
    }
}

void Graph_node_ui::build_preview_data_list(const std::string& context, Input_output side,
                                            std::vector<Preview_variable_data*>* rows,
                                            std::vector<const COMPILER::Graph_value*>* values)
{
    if (!m_node || !rows)
        return;
    // Component rows exist just for packaged nodes. They are not parameters, so they have no value
    // and no group, and they begin at depth 0.
    if (side == MATERIAL_COMPONENTS) {
        Ambrel_node_class* graph = m_node->get_class() && m_node->get_class()->get_kind() ==
                                                              Graph_node_class::Kind::Ambrel
                                       ? static_cast<Ambrel_node_class*>(m_node->get_class())
                                       : nullptr;
        if (!graph)
            return;
        for (int i = 0; i < Ambrel_node_class::get_material_component_count(); ++i) {
            const std::string component = Ambrel_node_class::get_material_component_name(i);
            const COMPILER::Itype_ref type = material_component_type(component);
            build_variable_rows(context, component, type.get(), nullptr, 0, rows, values);
        }
        return;
    }
    // Makes the records of all outputs in advance, including hidden ones and those in closed
    // groups, which the walk below does not reach.
    if (side == OUTPUTS)
        for (const Graph_parameter& output : m_node->outputs())
            get_preview_data(context, output.get_name(), output.get_itype().get());
    const Group_tree* root = side == INPUTS ? input_groups.get() : output_groups.get();
    if (!root)
        return;
    // A group has no type of its own, but its record needs one, so it is given the string type.
    COMPILER::Itype_ref string_type(VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_STRING));
    // Walked with an explicit stack: each frame is a tree, its key prefix, its depth and the
    // next entry to visit.
    struct Frame {
        const Group_tree* tree;
        std::string prefix;
        int depth;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, std::string(), 0, 0});
    while (!stack.empty()) {
        // This reference points into the stack, and the push further down may move the stack's
        // storage. The depth is therefore copied out first, and frame is not used again after the
        // push.
        Frame& frame = stack.back();
        if (frame.next >= frame.tree->entries.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before a group is entered, so the walk resumes at the next entry
        // once the group's frame is popped.
        const Group_tree::Entry& entry = frame.tree->entries[frame.next++];
        if (entry.group) {
            const std::string key = frame.prefix + "." + entry.group->name;
            Preview_variable_data* record = get_preview_data(context, key, string_type.get());
            // A group's row has the depth of the tree that holds it, and its contents lie one
            // deeper: .Base at 0, .Base.Color at 1 and a parameter inside Color at 2.
            record->depth = frame.depth;
            rows->push_back(record);
            if (values)
                values->push_back(nullptr);
            if (record->show_children) {
                const int depth = frame.depth + 1;
                stack.push_back(Frame{entry.group.get(), key, depth, 0});
            }
        } else if (entry.parameter) {
            const int depth = frame.depth;
            // A parameter without a value passes null, and the rows of its members then have null
            // values as well.
            build_variable_rows(context, entry.parameter->get_name(), entry.parameter->get_itype().get(),
                                entry.parameter->has_value() ? &entry.parameter->get_value() : nullptr, depth,
                                rows, values);
        }
    }
}

} // namespace VGRAPH
} // namespace QV
