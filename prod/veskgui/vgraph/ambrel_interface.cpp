/*
 * Adds parameters to the interface of a packaged class and keeps the instances of that class in
 * step with it. A new or exported parameter is first given a name unique on both sides of the
 * class, then appended to the class and copied to each instance, and an exported one is finally
 * wired to the inner node it came from. Resizing the instances is a separate step, done once by
 * the outer calls for all rows added. The two member functions walk a path such as "a[1].x"
 * through a type and its value together, to read or replace the part it names.
 */
#include "prod/veskgui/vgraph/ambrel_interface.h"

#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "shadergraph/model/compiler_graph_identifier.h"

#include <cstdlib>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_annotation;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_type_kind;
using COMPILER::Graph_type_ptr;
using COMPILER::Graph_value;

namespace {

const char* const token_name = "Graph_view::add_parameter_to_ambrel";

// Maps a component letter to its index. Position and colour letters mean the same slots, so "xg"
// selects 0 and 1. The caller must still compare the index with the vector's size: 'z' gives 2
// even where only two components exist.
int component(char c)
{
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Copies placed on instances are flagged as inherited from the class, the opposite of what
// copy_parameter_annotations sets for the class's own parameter.
void mark_written_with_class(Graph_parameter& parameter)
{
    for (Graph_annotation& annotation : parameter.annotations())
        annotation.inherited = true;
}

// Appends the parameter to the class and to every instance (inputs at the class's index).
void append_everywhere(Ambrel_node_class* graph, bool input, const Graph_parameter& parameter)
{
    // The index at which the class took the parameter is reused for the inputs of each instance,
    // so both lists keep the same order. Outputs are matched by name instead, and an instance that
    // already has one of that name is left alone.
    const int index = Command_mgr::append_parameter(graph, input, parameter);
    Graph_parameter instance_copy = parameter;
    mark_written_with_class(instance_copy);
    const std::vector<Graph_node*> instances = graph->instances();
    for (Graph_node* instance : instances) {
        if (input)
            Command_mgr::insert_parameter(instance, true, index, instance_copy);
        else if (!instance->outputs().find(parameter.get_name()))
            Command_mgr::append_parameter(instance, false, instance_copy);
    }
}

} // namespace

void copy_parameter_annotations(const Graph_parameter& source, Graph_parameter& target)
{
    for (const Graph_annotation& annotation : source.annotations()) {
        Graph_annotation copy = annotation;
        copy.inherited = false;
        target.annotations().push_back(copy);
        // The annotation's text replaces a display name set earlier, so callers that want their
        // own display name to win must set it after this call.
        if (COMPILER::is_display_name_annotation(annotation) && !annotation.value.elements.empty() &&
            !annotation.value.elements[0].text.empty())
            target.set_display_name(annotation.value.elements[0].text);
    }
}

bool member_value(const Graph_type_ptr& type, const Graph_value& value, const std::string& member, Graph_value& out)
{
    // Type and value advance together, one path step per round. For "a[1].x" the rounds take the
    // field a, then element 1, then component 0 of that vector. An empty path yields the whole
    // value, and out is written only on success.
    Graph_type_ptr current = type;
    Graph_value here = value;
    std::size_t pos = 0;
    while (current && pos < member.size()) {
        if (member[pos] == '[') {
            const std::size_t close = member.find(']', pos);
            // The index must be one to eight digits closed by a bracket. The length limit keeps
            // strtoul from overflowing, and the digit test stops signs and blanks that strtoul
            // would accept.
            if (current->kind != Graph_type_kind::Array || close == std::string::npos || close == pos + 1 ||
                member.find_first_not_of("0123456789", pos + 1) < close || close - pos > 9)
                return false;
            const std::size_t index = std::size_t(std::strtoul(member.c_str() + pos + 1, nullptr, 10));
            if (index >= here.elements.size())
                return false;
            // The element lives inside here, so it is copied out first; assigning it directly
            // would replace the storage being read.
            Graph_value next = here.elements[index];
            here = next;
            current = current->element;
            pos = close + 1;
            continue;
        }
        // The dot is optional, so "x" and ".x" resolve alike, while a path ending in a dot leaves
        // an empty name and fails.
        if (member[pos] == '.')
            ++pos;
        std::size_t end = member.find_first_of(".[", pos);
        if (end == std::string::npos)
            end = member.size();
        const std::string name = member.substr(pos, end - pos);
        if (name.empty())
            return false;
        pos = end;
        if (current->kind == Graph_type_kind::Struct) {
            const int field = current->field_index(name);
            if (field < 0 || std::size_t(field) >= here.elements.size())
                return false;
            Graph_value next = here.elements[std::size_t(field)];
            here = next;
            current = current->fields[std::size_t(field)].type;
            continue;
        }
        if (current->kind != Graph_type_kind::Vector || name.size() > 4)
            return false;
        // Numbers are gathered in the order of the letters: "zx" on (1, 2, 3) gives (3, 1). The
        // walk then goes on with the type of the selection.
        Graph_value selected;
        for (char c : name) {
            const int index = component(c);
            if (index < 0 || index >= current->columns || std::size_t(index) >= here.numbers.size())
                return false;
            selected.numbers.push_back(here.numbers[std::size_t(index)]);
        }
        here = selected;
        current = COMPILER::member_type(current, name);
    }
    if (!current)
        return false;
    out = here;
    return true;
}

bool set_member_value(const Graph_type_ptr& type, Graph_value& value, const std::string& member,
                      const Graph_value& replacement)
{
    // The walk holds a pointer into value instead of a copy, so the final assignment edits in
    // place. Nothing is written before the complete path has been resolved.
    Graph_type_ptr current = type;
    Graph_value* here = &value;
    std::size_t pos = 0;
    while (current && pos < member.size()) {
        if (member[pos] == '[') {
            const std::size_t close = member.find(']', pos);
            if (current->kind != Graph_type_kind::Array || close == std::string::npos || close == pos + 1 ||
                member.find_first_not_of("0123456789", pos + 1) < close || close - pos > 9)
                return false;
            const std::size_t index = std::size_t(std::strtoul(member.c_str() + pos + 1, nullptr, 10));
            if (index >= here->elements.size())
                return false;
            here = &here->elements[index];
            current = current->element;
            pos = close + 1;
            continue;
        }
        if (member[pos] == '.')
            ++pos;
        std::size_t end = member.find_first_of(".[", pos);
        if (end == std::string::npos)
            end = member.size();
        const std::string name = member.substr(pos, end - pos);
        if (name.empty())
            return false;
        pos = end;
        if (current->kind == Graph_type_kind::Struct) {
            const int field = current->field_index(name);
            if (field < 0 || std::size_t(field) >= here->elements.size())
                return false;
            here = &here->elements[std::size_t(field)];
            current = current->fields[std::size_t(field)].type;
            continue;
        }
        // A component selection ends the path.
        if (current->kind != Graph_type_kind::Vector || name.size() > 4 || pos != member.size() ||
            replacement.numbers.size() != name.size())
            return false;
        // Every letter is checked before the first number is stored, so a bad letter at the end
        // cannot leave the vector half changed. With "zx" and (5, 6), z becomes 5 and x becomes 6.
        for (char c : name) {
            const int index = component(c);
            if (index < 0 || index >= current->columns || std::size_t(index) >= here->numbers.size())
                return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i)
            here->numbers[std::size_t(component(name[i]))] = replacement.numbers[i];
        return true;
    }
    if (!current)
        return false;
    *here = replacement;
    return true;
}

std::string Ambrel_interface::make_ambrel_parameter_name_unique(const Ambrel_node_class* graph, const std::string& name)
{
    // Numbered names are built from name, not from the candidate with its suffix. If
    // "normal_input" is taken, "normal" therefore goes on to "normal_2". Inputs and outputs are
    // both searched, since the two sides share one set of names. Without a class only the suffix
    // rule applies.
    std::string candidate = name;
    if (candidate == "position" || candidate == "normal")
        candidate += "_input";
    if (!graph)
        return candidate;
    for (int counter = 2; graph->inputs().find(candidate) || graph->outputs().find(candidate); ++counter)
        candidate = name + "_" + std::to_string(counter);
    return candidate;
}

std::string Ambrel_interface::add_new_parameter(VESKGUI::Project* project, Ambrel_node_class* graph,
                                                const std::string& type_name, bool input,
                                                const std::string& internal_name, const std::string& display_name,
                                                std::string& error)
{
    error.clear();
    if (!graph)
        return std::string();
    std::string name, display;
    Command_mgr::test_chars_for_validness(internal_name.c_str(), name);
    Command_mgr::test_chars_for_validness(display_name.c_str(), display);
    if (name.empty())
        name = display;
    if (name.empty()) {
        error = "Error creating parameter: a parameter name must be specified.";
        return std::string();
    }
    // Spaces become underscores only in the name, not in the display text: "Color input" gives the
    // parameter Color_input, and the original wording is kept as its display name below.
    for (char& c : name)
        if (c == ' ')
            c = '_';
    // The name stands in generated Korvid: a reserved word would break it.
    name = COMPILER::make_legal_korvid_identifier(name);
    Graph_type_ptr type = COMPILER::Graph_type_table::builtins().find(type_name);
    if (!type) {
        error = "Error creating parameter: there is no type '" + type_name + "'.";
        return std::string();
    }
    // Opened only after the name and type are accepted, so a refused request leaves no undo step.
    VUNDO::Undo_token token(token_name);
    const std::string unique = make_ambrel_parameter_name_unique(graph, name);
    Graph_parameter parameter(type, unique);
    if (display != unique)
        parameter.set_display_name(display);
    append_everywhere(graph, input, parameter);
    // Exactly one row was added. append_everywhere does not touch sizes, so the caller must do
    // this.
    grow_instances(graph, input, Canvas_edits::row_height);
    if (project)
        project->invalidate_views();
    return unique;
}

// This opens no undo token and does not resize the instances; export_parameter does both around
// its calls. Use it directly only where the caller takes care of them.
std::string Ambrel_interface::add_parameter_to_ambrel(Graph_node* node, const Graph_parameter& parameter, bool input,
                                                      const std::string& member)
{
    Ambrel_node_class* graph = node ? node->get_owner() : nullptr;
    if (!graph)
        return std::string();
    if (!input) {
        const std::string name = make_ambrel_parameter_name_unique(graph, parameter.get_name());
        Graph_parameter exported(parameter.get_type(), name);
        if (parameter.has_value())
            exported.set_value(parameter.get_value());
        exported.set_display_name(parameter.get_display_name());
        copy_parameter_annotations(parameter, exported);
        append_everywhere(graph, false, exported);
        // The class's output is fed by the inner node's output. The attachment is made after the
        // append, when the class has a parameter of that name.
        Command_mgr::set_input_attachment(graph, name.c_str(), node, parameter.get_name().c_str(), false);
        return name;
    }
    Graph_type_ptr type = parameter.get_type();
    Graph_value value = parameter.get_value();
    bool has_value = parameter.has_value();
    std::string name = parameter.get_name();
    std::string display = parameter.get_display_name();
    std::string path = parameter.get_name();
    // For the input "color" and the member "r" or ".r", the path and display name are "color.r"
    // and the interface name is "color_r". A member whose type does not resolve ends the export
    // before anything is changed.
    if (!member.empty()) {
        Graph_type_ptr inner = COMPILER::member_type(type, member);
        if (!inner)
            return std::string();
        Graph_value inner_value;
        // A missing member value is no failure: the parameter is still exported, just without a
        // value.
        if (has_value && !member_value(type, value, member, inner_value))
            has_value = false;
        type = inner;
        value = inner_value;
        path = Graph_parameter::join_member(parameter.get_name(), member[0] == '.' ? member.substr(1) : member);
        display = path;
        name = path;
        for (char& c : name)
            if (c == '[' || c == ']' || c == '.')
                c = '_';
    }
    const std::string unique = make_ambrel_parameter_name_unique(graph, name);
    Graph_parameter exported(type, unique);
    if (has_value)
        exported.set_value(value);
    // The annotations are copied before the display name is set, so the member path wins over a
    // "display_name" annotation that describes the parameter as a whole.
    copy_parameter_annotations(parameter, exported);
    if (display != unique)
        exported.set_display_name(display);
    append_everywhere(graph, true, exported);
    // A null source node stands for the interface of the enclosing class, so the inner input now
    // reads the class input named unique.
    Command_mgr::set_input_attachment(node, path.c_str(), nullptr, unique.c_str(), false);
    return unique;
}

int Ambrel_interface::export_parameter(Graph_node* node, bool input, const std::string& name, const std::string& member)
{
    if (!node || !node->get_owner())
        return 0;
    const Graph_parameter* hit = (input ? node->inputs() : node->outputs()).find(name);
    if (!hit)
        return 0;
    VUNDO::Undo_token token(token_name);
    Graph_node_ui* ui = Graph_node_ui::from(node);
    int made = 0;
    // The parameter named in the call decides: if it is selected, the selected ones of that side
    // are exported and member is ignored; if not, the selection plays no part.
    if (ui->get_parameter_selected(name)) {
        // Copies: exporting changes the list (an input gains its wire).
        std::vector<Graph_parameter> chosen;
        for (const Graph_parameter& parameter : input ? node->inputs() : node->outputs())
            if (ui->get_parameter_selected(parameter.get_name()))
                chosen.push_back(parameter);
        for (const Graph_parameter& parameter : chosen)
            if (!add_parameter_to_ambrel(node, parameter, input, std::string()).empty())
                ++made;
    } else {
        // Copied because hit points into the node's own list, which the export changes.
        const Graph_parameter copy = *hit;
        if (!add_parameter_to_ambrel(node, copy, input, input ? member : std::string()).empty())
            ++made;
    }
    // All new rows are added in one step. When none was made the amount is zero and grow_instances
    // returns at once.
    grow_instances(node->get_owner(), input, float(made) * Canvas_edits::row_height);
    return made;
}

void Ambrel_interface::grow_instances(const Graph_node_class* node_class, bool input, float added)
{
    if (!node_class || added <= 0.0f)
        return;
    for (Graph_node* instance : node_class->instances()) {
        Graph_node_ui* ui = Graph_node_ui::from(instance);
        const float h = ui->height;
        if (h + added <= 0.0f)
            continue;
        // The splitter is a fraction of the height, so it must move for the other side to keep its
        // size. With height 100, splitter 0.5 and 25 added to the inputs, share is 0.8 and the
        // splitter becomes 0.4: the part before it stays 50 and the inputs grow to 75. For outputs
        // the part after it stays 50 and the splitter becomes 0.6.
        const float share = h / (h + added);
        ui->splitter_position = input ? ui->splitter_position * share : 1.0f - (1.0f - ui->splitter_position) * share;
        ui->height = h + added;
    }
}

void Ambrel_interface::shrink_instances(const Graph_node_class* node_class, bool input, float removed)
{
    if (!node_class || removed <= 0.0f)
        return;
    for (Graph_node* instance : node_class->instances()) {
        Graph_node_ui* ui = Graph_node_ui::from(instance);
        const float h = ui->height;
        // A node no taller than the rows removed has no height left to share out.
        if (h - removed <= 0.0f)
            continue;
        // The reverse of growing: height 125, splitter 0.4 and 25 removed from the inputs give a
        // stretch of 1.25, so splitter 0.5 and height 100.
        const float stretch = h / (h - removed);
        float splitter = input ? ui->splitter_position * stretch : 1.0f - (1.0f - ui->splitter_position) * stretch;
        // The fraction leaves its range when more is removed than the side holds. Height 100,
        // splitter 0.9 and 20 removed from the inputs would give 1.125, which is held at 1.
        ui->splitter_position = splitter < 0.0f ? 0.0f : (splitter > 1.0f ? 1.0f : splitter);
        ui->height = h - removed;
    }
}

int Ambrel_interface::update_ambr_instance_groups(Ambrel_node_class* graph, bool inputs)
{
    if (!graph)
        return 0;
    for (Graph_node* instance : graph->instances()) {
        for (Graph_parameter& parameter : inputs ? instance->inputs() : instance->outputs()) {
            // Instance parameters are matched to the class by name, and those without a
            // counterpart keep their annotations.
            const Graph_parameter* own = (inputs ? graph->inputs() : graph->outputs()).find(parameter.get_name());
            if (!own)
                continue;
            // The old group goes first, even if the class parameter has none, so that leaving a
            // group on the class also clears it on the instances.
            const int index = parameter.find_annotation("in_group");
            if (index >= 0)
                parameter.annotations().erase(parameter.annotations().begin() + index);
            const int group = own->find_annotation("in_group");
            if (group >= 0) {
                Graph_annotation copy = own->annotations()[std::size_t(group)];
                copy.inherited = true;
                parameter.annotations().push_back(copy);
            }
        }
        // The groups are rebuilt once per instance, after its annotations are final.
        Graph_node_ui::from(instance)->update_groups();
    }
    return int(graph->instances().size());
}

} // namespace VGRAPH
} // namespace QV
