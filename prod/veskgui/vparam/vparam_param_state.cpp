/*
 * Turns the inputs of the selected nodes into the flat list of rows the parameter editor shows,
 * and reads or replaces parts of a value by member path. collect_shared_parameters first merges
 * the inputs by name into states; Row_builder then walks the group tree, looks up each state and
 * expands the headers that are open. Row names are built as paths such as "a.b[1]", the syntax the
 * member functions parse once the base name is taken off. States and rows point at values held by
 * the nodes, so they must be rebuilt when those values move or go away.
 */
#include "prod/veskgui/vparam/vparam_param_state.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/korvid_source.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace QV {
namespace VPARAM {

using COMPILER::Graph_type_kind;

// None means that the parameter gets no row, since add_parameter drops it. A single Half or Double
// ends there, although a vector of either is editable.
Record_kind record_kind_for(const Graph_type* type)
{
    if (!type)
        return Record_kind::None;
    switch (type->kind) {
    case Graph_type_kind::Bool: return Record_kind::Bool;
    case Graph_type_kind::Int: return Record_kind::Integer;
    case Graph_type_kind::Float: return Record_kind::Scalar;
    case Graph_type_kind::Texture: return Record_kind::Texture;
    case Graph_type_kind::Enum: return Record_kind::Enumeration;
    case Graph_type_kind::Struct:
    case Graph_type_kind::Array: return Record_kind::Array_struct;
    case Graph_type_kind::Vector:
        // Tested before the element kind, so a vector type of this name gets the colour record
        // whatever its elements are.
        if (type->name == "Color")
            return Record_kind::Color;
        // Vectors of the element kinds a slider or a check box edits.
        switch (type->element_kind) {
        case Graph_type_kind::Bool: case Graph_type_kind::Int: case Graph_type_kind::Half:
        case Graph_type_kind::Float: case Graph_type_kind::Double:
            return Record_kind::Vector;
        default:
            return Record_kind::None;
        }
    default:
        return Record_kind::None;
    }
}

const char* record_kind_name(Record_kind kind)
{
    switch (kind) {
    case Record_kind::None: return "none";
    case Record_kind::Scalar: return "scalar";
    case Record_kind::Integer: return "integer";
    case Record_kind::Bool: return "bool";
    case Record_kind::Enumeration: return "enumeration";
    case Record_kind::Vector: return "vector";
    case Record_kind::Color: return "colour";
    case Record_kind::Texture: return "texture";
    case Record_kind::Array_struct: return "array/struct";
    case Record_kind::Group: return "group";
    }
    return "none";
}

// Two missing values count as equal, so nodes that all lack a value agree; a missing value differs
// from any present one.
bool values_equal(const Graph_value* a, const Graph_value* b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

namespace {

bool is_number_kind(Graph_type_kind kind)
{
    return kind == Graph_type_kind::Int || kind == Graph_type_kind::Half || kind == Graph_type_kind::Float ||
           kind == Graph_type_kind::Double;
}

// The result points into the parameter's own annotation list and holds only while that list is
// unchanged.
const COMPILER::Graph_annotation* find_annotation(const Graph_parameter& parameter, const char* name)
{
    const int index = parameter.find_annotation(name);
    return index >= 0 ? &parameter.annotations()[size_t(index)] : nullptr;
}

} // namespace

// Writes range only on success, but is_hard in every case, so callers must look at is_hard only
// after a true result.
bool get_range(const Graph_parameter& parameter, Range& range, bool& is_hard)
{
    const COMPILER::Graph_annotation* annotation = find_annotation(parameter, "soft_range");
    is_hard = false;
    // A hard range replaces the soft one before either is checked: if the hard one is malformed,
    // the answer is false, with no return to the soft range.
    if (const COMPILER::Graph_annotation* hard = find_annotation(parameter, "hard_range")) {
        annotation = hard;
        is_hard = true;
    }
    if (!annotation || !annotation->type || annotation->type->kind != Graph_type_kind::Struct ||
        annotation->type->fields.size() != 2 || annotation->value.elements.size() != 2)
        return false;
    // Kept as doubles so that the checks below see the stored numbers before they are narrowed to
    // float.
    double ends[2];
    for (int i = 0; i < 2; ++i) {
        const COMPILER::Graph_field& field = annotation->type->fields[size_t(i)];
        const Graph_value& v = annotation->value.elements[size_t(i)];
        if (!field.type || !is_number_kind(field.type->kind) || v.numbers.empty())
            return false;
        ends[i] = v.numbers[0];
        // Ends a float cannot hold would reach the slider maths as infinities.
        if (!std::isfinite(ends[i]) || std::fabs(ends[i]) > double(std::numeric_limits<float>::max()))
            return false;
    }
    float first = float(ends[0]), second = float(ends[1]);
    const Graph_type_ptr& type = parameter.get_type();
    // An integer's ends are cut towards zero: -1.5 to 2.7 becomes -1 to 2. This comes before the
    // order check, which therefore judges the ends actually returned.
    if (type && type->kind == Graph_type_kind::Int) {
        first = std::trunc(first);
        second = std::trunc(second);
    }
    // Equal ends pass, so an integer range of 0.2 to 0.8, cut to 0 and 0, is accepted as a single
    // value.
    if (first > second)
        return false;
    range = Range(first, second);
    return true;
}

namespace {

// Appends one range per node that has a usable one, and merged_limits combines them later. A node
// without a range adds nothing and so does not loosen the limits of the others.
void check_range(const Graph_parameter& parameter, Param_state& state)
{
    Range range;
    bool is_hard = false;
    if (get_range(parameter, range, is_hard))
        (is_hard ? state.hard_ranges : state.soft_ranges).push_back(range);
}

} // namespace

// The first node that shows a name creates its state, and later nodes are compared with that
// state. names and display_names grow together, so equal indices belong to the same parameter, in
// the order first met. A parameter that turns out not to be common stays in all three containers
// with shared false, so readers must test that flag.
void collect_shared_parameters(const std::vector<const Graph_node*>& selection, Shared_parameters& out)
{
    out.states.clear();
    out.names.clear();
    out.display_names.clear();
    for (const Graph_node* node : selection) {
        if (!node)
            continue;
        for (const Graph_parameter& parameter : node->inputs()) {
            if (parameter.get_name().empty() || parameter.find_annotation("hidden") >= 0)
                continue;
            auto found = out.states.find(parameter.get_name());
            if (found == out.states.end()) {
                Param_state state;
                state.ignore_value = parameter.get_ignore_value();
                // Only the first attachment is looked at, and it counts only when it feeds the
                // whole parameter; one that names a member leaves the flag false.
                state.attached = !parameter.attachments().empty() && parameter.attachments()[0].member.empty();
                state.type = parameter.get_type();
                // A pointer into the node, not a copy: the state is usable only while the node
                // keeps this value in place.
                state.value = parameter.has_value() ? &parameter.get_value() : nullptr;
                check_range(parameter, state);
                out.states.emplace(parameter.get_name(), state);
                out.names.push_back(parameter.get_name());
                out.display_names.push_back(parameter.get_display_name());
                continue;
            }
            Param_state& state = found->second;
            // Once a name is unshared nothing brings it back, so its further values and ranges are
            // not worth comparing.
            if (!state.shared)
                continue;
            if (state.type && parameter.get_type() && COMPILER::itype_equal(*state.type, *parameter.get_type())) {
                const Graph_value* value = parameter.has_value() ? &parameter.get_value() : nullptr;
                // Comparing with the first node's value is enough, as one difference settles it.
                // With values 1, 1 and 2 the third node sets the flag, while state.value still
                // points at the first 1.
                if (!state.indeterminate && !values_equal(state.value, value))
                    state.indeterminate = true;
                check_range(parameter, state);
            } else {
                state.shared = false;
            }
        }
    }
    // The loop above meets only inputs that exist, so it cannot notice a node that lacks one; this
    // second pass does. A null node, skipped above, unshares every parameter here.
    for (auto& entry : out.states)
        for (const Graph_node* node : selection)
            if (!node || node->inputs().get_index(entry.first) < 0) {
                entry.second.shared = false;
                break;
            }
}

// Hard ranges take precedence over soft ones, which are then ignored. Without ranges of either
// sort the result is false and both outputs keep their old contents.
bool merged_limits(const Param_state& state, Range& limits, bool& is_hard)
{
    if (!state.hard_ranges.empty()) {
        // Hard ranges are intersected, so that the result suits every node: 0 to 10 and 5 to 20
        // give 5 to 10. With 0 to 1 and 5 to 6 the ends cross at 5 and 1, and 0 to 1 is used.
        limits = state.hard_ranges[0];
        for (const Range& r : state.hard_ranges) {
            limits.first = std::max(limits.first, r.first);
            limits.second = std::min(limits.second, r.second);
        }
        // Nodes that allow no common value: the first node's range stands.
        if (limits.first > limits.second)
            limits = state.hard_ranges[0];
        is_hard = true;
        return true;
    }
    if (!state.soft_ranges.empty()) {
        // Soft ranges are only suggestions and are joined instead: 0 to 10 and 5 to 20 give 0 to
        // 20.
        limits = state.soft_ranges[0];
        for (const Range& r : state.soft_ranges) {
            limits.first = std::min(limits.first, r.first);
            limits.second = std::max(limits.second, r.second);
        }
        is_hard = false;
        return true;
    }
    return false;
}

// Cuts at the first member step: "light.items[2]" gives "light", and a name without steps comes
// back whole.
std::string base_name(const std::string& name)
{
    const size_t at = name.find_first_of(".[");
    return at == std::string::npos ? name : name.substr(0, at);
}

namespace {

// One step of a member path.
struct Step {
    bool is_index = false;
    size_t index = 0;
    std::string field;
};

// Splits the path into steps; false when it is malformed.
bool parse_path(const std::string& path, std::vector<Step>& steps)
{
    // Each step must begin with its own mark, so a path is what follows the base name:
    // ".items[2].x" gives field items, index 2 and field x. An empty path has no steps and is
    // valid; it stands for the whole value.
    size_t at = 0;
    while (at < path.size()) {
        Step step;
        if (path[at] == '[') {
            const size_t close = path.find(']', at);
            if (close == std::string::npos || close == at + 1)
                return false;
            size_t index = 0;
            for (size_t i = at + 1; i < close; ++i) {
                // The bound is tested before the next digit is added, so an accepted index is at
                // most 1000000009 and cannot overflow even a 32-bit size.
                if (path[i] < '0' || path[i] > '9' || index > 100000000)
                    return false;
                index = index * 10 + size_t(path[i] - '0');
            }
            step.is_index = true;
            step.index = index;
            at = close + 1;
        } else if (path[at] == '.') {
            const size_t end = path.find_first_of(".[", at + 1);
            // The length leaves out the leading dot: in ".ab.c" the step starts at 0, the next
            // mark is at 3, and 3 - 0 - 1 gives the two characters of "ab".
            step.field = path.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            if (step.field.empty())
                return false;
            at = end == std::string::npos ? path.size() : end;
        } else {
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

// The component indices of a vector selection (".x", ".rgb"); empty when it is none.
std::vector<int> components(const Graph_type& vector, const std::string& field)
{
    // Letters of both sets may be mixed, repeated and put in any order; the result keeps the order
    // written. On a vector of three columns ".zx" gives 2, 0, while ".w" is past its end and makes
    // the whole selection empty.
    std::vector<int> out;
    if (field.size() > 4)
        return {};
    for (char c : field) {
        const char* xyzw = "xyzw";
        const char* rgba = "rgba";
        int k = -1;
        for (int i = 0; i < 4; ++i)
            if (c == xyzw[i] || c == rgba[i])
                k = i;
        if (k < 0 || k >= vector.columns)
            return {};
        out.push_back(k);
    }
    return out;
}

// Walks to the member the steps name, all but a last vector selection; the last step is
// given back in last when it is a vector selection.
template <class Value>
Value* walk(const Graph_type_ptr& type, Value* value, const std::vector<Step>& steps, Graph_type_ptr& at_type,
            std::vector<int>& selection)
{
    // Type and value move down together, so at_type always describes the value reached. For a
    // vector selection the vector itself is returned with selection filled; an empty selection
    // tells callers that the whole member was named. Being a template, it serves read_member with
    // a const value and replace_member with a writable one.
    at_type = type;
    selection.clear();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!at_type || !value)
            return nullptr;
        if (step.is_index) {
            if (at_type->kind != Graph_type_kind::Array || !at_type->element)
                return nullptr;
            // An unsized array holds as many elements as its value; nothing past them.
            if (step.index >= value->elements.size())
                return nullptr;
            value = &value->elements[step.index];
            at_type = at_type->element;
        } else if (at_type->kind == Graph_type_kind::Struct) {
            const int field = at_type->field_index(step.field);
            if (field < 0 || size_t(field) >= value->elements.size())
                return nullptr;
            value = &value->elements[size_t(field)];
            at_type = at_type->fields[size_t(field)].type;
        } else if (at_type->kind == Graph_type_kind::Vector && at_type->rows == 1 && i + 1 == steps.size()) {
            // A selection is taken only as the last step, and only on vectors of one row; a step
            // after it, as in ".xy.x", falls through to the failure below.
            selection = components(*at_type, step.field);
            if (selection.empty())
                return nullptr;
            // Checked against the numbers actually stored, so that callers can index with the
            // selection without testing again.
            for (int k : selection)
                if (size_t(k) >= value->numbers.size())
                    return nullptr;
            return value;
        } else {
            return nullptr;
        }
    }
    return at_type ? value : nullptr;
}

} // namespace

// On a false result out is left as it was. It must not be the value being read, because it is
// emptied before the components are copied.
bool read_member(const Graph_type_ptr& type, const Graph_value& value, const std::string& path, Graph_value& out)
{
    std::vector<Step> steps;
    if (!parse_path(path, steps))
        return false;
    Graph_type_ptr at_type;
    std::vector<int> selection;
    const Graph_value* found = walk(type, &value, steps, at_type, selection);
    if (!found)
        return false;
    if (selection.empty()) {
        out = *found;
        return true;
    }
    // Only the chosen numbers are kept, in the order asked: ".zx" on the vector 1, 2, 3 gives 3,
    // 1.
    out = Graph_value();
    for (int k : selection)
        out.numbers.push_back(found->numbers[size_t(k)]);
    return true;
}

namespace {

// Whether value has the shape of a value of type: numbers, elements and their count.
bool has_shape(const Graph_type& type, const Graph_value& value)
{
    // Pairs of type and value still to be compared, kept in a list instead of recursing. They may
    // be taken in any order, since one mismatch fails the whole value.
    std::vector<std::pair<const Graph_type*, const Graph_value*>> pending{{&type, &value}};
    while (!pending.empty()) {
        const Graph_type* t = pending.back().first;
        const Graph_value* v = pending.back().second;
        pending.pop_back();
        if (!t)
            return false;
        switch (t->kind) {
        case Graph_type_kind::Struct:
            if (v->elements.size() != t->fields.size())
                return false;
            for (size_t i = 0; i < t->fields.size(); ++i)
                pending.emplace_back(t->fields[i].type.get(), &v->elements[i]);
            break;
        case Graph_type_kind::Array:
            // A fixed array needs exactly its declared count; an unsized one takes any count,
            // though each element must still fit.
            if (t->array_size >= 0 && v->elements.size() != size_t(t->array_size))
                return false;
            for (const Graph_value& e : v->elements)
                pending.emplace_back(t->element.get(), &e);
            break;
        case Graph_type_kind::Texture: case Graph_type_kind::String:
            break;
        default:
            // A type that reports no components sets no demand on the numbers.
            if (t->component_count() > 0 && v->numbers.size() != size_t(t->component_count()))
                return false;
        }
    }
    return true;
}

} // namespace

// All checks come before the first write, so a false result leaves whole unchanged.
bool replace_member(const Graph_type_ptr& type, Graph_value& whole, const std::string& path, const Graph_value& member)
{
    std::vector<Step> steps;
    if (!parse_path(path, steps))
        return false;
    Graph_type_ptr at_type;
    std::vector<int> selection;
    Graph_value* found = walk(type, &whole, steps, at_type, selection);
    if (!found)
        return false;
    if (!selection.empty()) {
        // One number is needed per letter, repeats included: ".xx" takes two numbers, and the
        // second one stays in x.
        if (member.numbers.size() != selection.size())
            return false;
        for (size_t i = 0; i < selection.size(); ++i)
            found->numbers[size_t(selection[i])] = member.numbers[i];
        return true;
    }
    // walk gives a value only together with a type, so at_type can be dereferenced. The shape test
    // keeps an edit from storing, say, two numbers in a three-component vector.
    if (!has_shape(*at_type, member))
        return false;
    *found = member;
    return true;
}

// Answers an empty list when the node has no class, is not of a source code class, has no source,
// or its source has no enum of this name.
std::vector<Enum_record> enum_entries(const Graph_node* node, const Graph_type& type)
{
    std::vector<Enum_record> out;
    const COMPILER::Graph_node_class* node_class = node ? node->get_class() : nullptr;
    if (!node_class || node_class->get_kind() != COMPILER::Graph_node_class::Kind::Source_code)
        return out;
    // The cast relies on the kind tested just above.
    const auto* source_class = static_cast<const COMPILER::Source_node_class*>(node_class);
    if (!source_class->get_source())
        return out;
    const COMPILER::Korvid_source_info& info = source_class->get_source()->get_info();
    // Takes a candidate only while out is empty, so entries of two enums with the same name are
    // never mixed. A matching enum without entries leaves out empty and the search goes on.
    auto from = [&](const COMPILER::Itype_ref& candidate) {
        if (!out.empty() || !candidate || !candidate->is_enum() || type.name != candidate->get_name())
            return;
        const VSDK::IType_enum* e = candidate->as_enum();
        for (int i = 0; i < e->get_value_count(); ++i) {
            const char* name = nullptr;
            int value = 0;
            e->get_value(i, &name, &value);
            out.push_back(Enum_record{name ? name : "", value});
        }
    };
    // Declared types are tried before the types of shader inputs, and so win when both match.
    for (const COMPILER::Itype_ref& t : info.user_types)
        from(t);
    for (const COMPILER::Korvid_shader_info& shader : info.shaders)
        for (const COMPILER::Korvid_parameter_info& input : shader.inputs)
            from(input.type);
    return out;
}

// Inserts the name as closed when it is new and otherwise leaves its flag alone, so asking also
// registers the header.
bool Row_builder::get_open_state(const std::string& name)
{
    return m_open.emplace(name, false).first->second;
}

// The id is credited to the row added last, so a row must be added before its ids are drawn. With
// no rows yet the number is still used up, but recorded nowhere.
int Row_builder::create_control_id()
{
    const int id = m_next_id++;
    if (!m_rows.empty())
        m_rows.back().ids.push_back(id);
    return id;
}

void Row_builder::add_parameter(const std::string& name, const std::string& label, const Param_state& state,
                                unsigned long depth)
{
    struct Pending {
        std::string name, label;
        Param_state state;
        unsigned long depth;
    };
    // Depth first without recursion: the members of an open header are pushed last first, so
    // they are taken in order right after it.
    std::vector<Pending> pending{{name, label, state, depth}};
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        // A member whose type has no record is dropped here with everything below it, while its
        // siblings still get their rows.
        const Record_kind kind = record_kind_for(item.state.type.get());
        if (kind == Record_kind::None)
            continue;
        Editor_row row;
        row.name = item.name;
        row.label = item.label;
        row.kind = kind;
        row.depth = item.depth;
        row.header = kind == Record_kind::Array_struct;
        row.state = item.state;
        // The flag is kept under the full path, so "a[0]" and "a[1]" open separately.
        if (row.header)
            row.state.open = get_open_state(item.name);
        m_rows.push_back(row);
        if (!row.header || !row.state.open)
            continue;
        const Graph_type& type = *item.state.type;
        std::vector<Pending> members;
        if (type.kind == Graph_type_kind::Struct) {
            for (size_t i = 0; i < type.fields.size(); ++i) {
                Pending member;
                member.name = item.name + "." + type.fields[i].name;
                member.state.type = type.fields[i].type;
                // A field the value does not hold still gets its row, with a null value.
                member.state.value = item.state.value && i < item.state.value->elements.size()
                                         ? &item.state.value->elements[i] : nullptr;
                members.push_back(member);
            }
        } else if (type.element) {
            // The elements the value holds; an unsized array without a value has none.
            const size_t count = item.state.value ? item.state.value->elements.size() : 0;
            for (size_t i = 0; i < count; ++i) {
                Pending member;
                member.name = item.name + "[" + std::to_string(i) + "]";
                member.state.type = type.element;
                member.state.value = &item.state.value->elements[i];
                members.push_back(member);
            }
        }
        // Members start from fresh states: the header's ranges and indeterminate flag are not
        // handed down to them.
        for (size_t i = 0; i < members.size(); ++i) {
            Pending& member = members[i];
            member.label = member.name;
            member.depth = item.depth + 1;
            member.state.attached = false;
            // The last member carries one more than its header, so nested ends add up: under a
            // header with spacing 0, a last member that is itself an open header has 1, and its
            // own last member has 2.
            if (i + 1 == members.size())
                member.state.spacing = item.state.spacing + 1;
        }
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

// Walks the tree with its own stack of frames, each remembering where to resume in its group. The
// top tree gets no row itself, only its entries do. A group's row appears even when none of its
// parameters is shared.
void Row_builder::add_group(const VGRAPH::Graph_node_ui::Group_tree& tree,
                            const std::map<std::string, Param_state>& states, unsigned long depth)
{
    struct Frame {
        const VGRAPH::Graph_node_ui::Group_tree* tree;
        size_t next;
        std::string prefix;
        unsigned long depth;
        int level;
    };
    std::vector<Frame> frames{{&tree, 0, std::string(), depth, 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next >= frame.tree->entries.size()) {
            frames.pop_back();
            continue;
        }
        // next moves on before a subgroup is entered, so the parent continues with the following
        // entry when the subgroup's frame is popped.
        const VGRAPH::Graph_node_ui::Group_tree::Entry& entry = frame.tree->entries[frame.next++];
        if (entry.group) {
            const std::string name = frame.prefix.empty() ? entry.group->name : frame.prefix + "." + entry.group->name;
            Editor_row row;
            row.name = name;
            row.label = entry.group->name;
            row.kind = Record_kind::Group;
            row.depth = frame.depth;
            row.header = true;
            row.state.spacing = frame.level;
            row.state.open = get_open_state(name);
            m_rows.push_back(row);
            // Counts the groups met so far at this level, and an opened group starts from the
            // raised count. The first group has spacing 0; its first subgroup and its next sibling
            // both have 1.
            ++frame.level;
            if (row.state.open)
                frames.push_back(Frame{entry.group.get(), 0, name, frame.depth + 1, frame.level});
        } else if (entry.parameter) {
            // states leaves out hidden parameters, so a tree entry without a state is normal and
            // simply skipped.
            auto found = states.find(entry.parameter->get_name());
            if (found == states.end() || !found->second.shared)
                continue;
            // The top level has an empty prefix and no open flag of its own, so its parameters are
            // never held back here.
            if (!frame.prefix.empty() && !get_open_state(frame.prefix))
                continue;
            const std::string name = entry.parameter->get_name();
            const std::string label = entry.parameter->get_display_name();
            const unsigned long at_depth = frame.depth;
            add_parameter(name, label, found->second, at_depth);
        }
    }
}

// A text of exactly max_bytes is already shortened: ten bytes with a limit of 10 keep seven, and
// the dots bring the result back to 10. Moving back to a character's start can make it shorter
// still.
std::string cut_title(const std::string& text, size_t max_bytes)
{
    if (text.size() < max_bytes)
        return text;
    size_t keep = max_bytes > 2 ? max_bytes - 3 : max_bytes;
    // Back to the start of a character: UTF-8 continuation bytes are 10xxxxxx.
    while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    return text.substr(0, keep) + "...";
}

// Starts with a line break in every case, and an empty selection gives just that. One node adds
// its name; two named a and b add "(2) a, b". The nodes must not be null, unlike those given to
// collect_shared_parameters.
std::string selection_title(const std::vector<const Graph_node*>& selection)
{
    std::string text = "\n";
    if (selection.size() == 1)
        return text + selection[0]->get_name();
    if (selection.size() >= 2) {
        text += "(" + std::to_string(selection.size()) + ") ";
        for (size_t i = 0; i < selection.size(); ++i)
            text += (i ? ", " : "") + selection[i]->get_name();
    }
    return text;
}

} // namespace VPARAM
} // namespace QV
