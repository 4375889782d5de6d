/*
 * Keeps groups of parameters by rewriting the "in_group" annotation on each parameter, as a list
 * of level names from the outermost in. The single-parameter methods read that list with levels,
 * change it and write it back with set_levels; the tree overloads apply them to the parameters
 * below a group. Commands on a node change the parameters of its packaged class, then
 * update_ambr_instance_groups has to run so that the instances follow. Group rows are addressed by
 * keys with a leading dot, such as .A.B, while the path arguments of the editing methods have
 * none.
 */
#include "prod/veskgui/vgraph/parameter_groups.h"

#include "prod/veskgui/vgraph/ambrel_interface.h"
#include "prod/veskgui/vundo/mod_vundo.h"

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_annotation;
using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using COMPILER::Graph_type_kind;
using Group_tree = Graph_node_ui::Group_tree;

namespace {

// "A.B" and "A.B." both give A and B, "A..B" gives A, an empty name and B, and an empty path gives
// nothing. Callers also use the number of parts as the depth of a group.
std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    if (path.empty())
        return parts;
    std::string::size_type at = 0;
    for (;;) {
        const std::string::size_type dot = path.find('.', at);
        if (dot == std::string::npos) {
            if (at < path.size())
                parts.push_back(path.substr(at));
            break;
        }
        parts.push_back(path.substr(at, dot - at));
        at = dot + 1;
    }
    return parts;
}

// Each parameter entry of the tree, at any depth, in order.
std::vector<const Graph_parameter*> tree_parameters(const Group_tree& tree)
{
    std::vector<const Graph_parameter*> out;
    std::vector<std::pair<const Group_tree*, std::size_t>> pending{{&tree, 0}};
    while (!pending.empty()) {
        auto& top = pending.back();
        if (top.second >= top.first->entries.size()) {
            pending.pop_back();
            continue;
        }
        // The index moves on before a sub-group is pushed, so the walk resumes after that group
        // once it is finished. The push may reallocate the stack and invalidate top; entry stays
        // valid because it refers into the tree.
        const Group_tree::Entry& entry = top.first->entries[top.second++];
        if (entry.parameter)
            out.push_back(entry.parameter);
        else if (entry.group)
            pending.push_back({entry.group.get(), 0});
    }
    return out;
}

// The sub-groups of the tree, each with its key, parents before children.
std::vector<std::pair<std::string, const Group_tree*>> tree_groups(const std::string& prefix, const Group_tree& tree)
{
    std::vector<std::pair<std::string, const Group_tree*>> out;
    std::vector<std::pair<std::string, const Group_tree*>> pending{{prefix, &tree}};
    while (!pending.empty()) {
        const auto current = pending.back();
        pending.pop_back();
        std::vector<std::pair<std::string, const Group_tree*>> children;
        for (const Group_tree::Entry& entry : current.second->entries)
            if (entry.group) {
                // Keys grow from the prefix: with an empty one, group A gives .A and its child B
                // gives .A.B.
                const std::string key = current.first + "." + entry.group->name;
                out.push_back({key, entry.group.get()});
                children.push_back({key, entry.group.get()});
            }
        // Pushed in reverse so that the first child is expanded first. For A holding B and C,
        // followed by D, the result is .A, .D, .A.B, .A.C.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// Edits should land in the given list, so the parameter of the same name there is preferred. If
// there is none, the tree's own parameter is written through the cast, which requires that it was
// not created const.
Graph_parameter* counterpart(COMPILER::Graph_parameter_list& list, const Graph_parameter* parameter)
{
    Graph_parameter* own = list.find(parameter->get_name());
    return own ? own : const_cast<Graph_parameter*>(parameter);
}

} // namespace

// Field types and values are parallel arrays, read up to the shorter of the two. Fields that are
// not strings are skipped and empty names are kept, so a position in the result need not be the
// field's index.
std::vector<std::string> Parameter_groups::levels(const Graph_parameter& parameter)
{
    std::vector<std::string> out;
    const int index = parameter.find_annotation("in_group");
    if (index < 0)
        return out;
    const Graph_annotation& annotation = parameter.annotations()[std::size_t(index)];
    if (!annotation.type)
        return out;
    for (std::size_t i = 0; i < annotation.type->fields.size() && i < annotation.value.elements.size(); ++i)
        if (annotation.type->fields[i].type && annotation.type->fields[i].type->kind == Graph_type_kind::String)
            out.push_back(annotation.value.elements[i].text);
    return out;
}

// The old annotation is erased and a new one appended, so it may change its place among the
// annotations. The names A and B become fields p0 and p1 with the texts A and B, fields and
// elements staying in step.
void Parameter_groups::set_levels(Graph_parameter& parameter, const std::vector<std::string>& names)
{
    const int index = parameter.find_annotation("in_group");
    if (index >= 0)
        parameter.annotations().erase(parameter.annotations().begin() + index);
    if (names.empty())
        return;
    auto type = std::make_shared<COMPILER::Graph_type>();
    type->kind = Graph_type_kind::Struct;
    type->name = "in_group";
    Graph_annotation annotation;
    for (std::size_t i = 0; i < names.size(); ++i) {
        type->fields.push_back(
            COMPILER::Graph_field{"p" + std::to_string(i), COMPILER::Graph_type_table::builtins().find("String")});
        COMPILER::Graph_value field;
        field.text = names[i];
        annotation.value.elements.push_back(field);
    }
    annotation.type = type;
    parameter.annotations().push_back(annotation);
}

void Parameter_groups::set_parameter_group(Graph_parameter& parameter, const std::string& path)
{
    set_levels(parameter, split_path(path));
}

// With a path the new group is wrapped around the group the path names: for levels A, B and path
// "A.B", k is 2 and the name N goes in at index 1, giving A, N, B. Without a path N becomes the
// innermost level, giving A, B, N. A parameter without the annotation gets N as its sole level.
void Parameter_groups::add_group(Graph_parameter& parameter, const std::string& name, const char* path)
{
    std::vector<std::string> names = levels(parameter);
    if (parameter.find_annotation("in_group") < 0) {
        names.assign(1, name);
    } else if (!path) {
        names.push_back(name);
    } else {
        const std::size_t k = split_path(path).size();
        // Limited to the number of levels, so a path deeper than the parameter's own appends
        // instead of running past the end.
        const std::size_t at = k == 0 ? 0 : std::min(k - 1, names.size());
        names.insert(names.begin() + long(at), name);
    }
    set_levels(parameter, names);
}

// Reverses add_group. With a path the level just outside the named group goes: for levels A, N, B
// and path "A.N.B", k is 3, index 1 is dropped and A, B remain. A top-level group has nothing
// outside it, so its own level goes. Without a path the innermost level goes.
void Parameter_groups::remove_group(Graph_parameter& parameter, const char* path)
{
    if (parameter.find_annotation("in_group") < 0)
        return;
    std::vector<std::string> names = levels(parameter);
    // Removing the last level takes the annotation away, so no empty one is left behind.
    if (names.size() <= 1) {
        set_levels(parameter, {});
        return;
    }
    if (!path) {
        names.pop_back();
    } else {
        const std::size_t k = split_path(path).size();
        const std::size_t drop = k >= 2 ? k - 2 : 0;
        if (drop < names.size())
            names.erase(names.begin() + long(drop));
    }
    set_levels(parameter, names);
}

// One path serves the whole tree, because the parameters below a group share the levels that lead
// to it and only the depth of the path matters.
void Parameter_groups::add_group(const Group_tree& tree, COMPILER::Graph_parameter_list& list, const std::string& name,
                                 const char* path)
{
    for (const Graph_parameter* parameter : tree_parameters(tree))
        add_group(*counterpart(list, parameter), name, path);
}

void Parameter_groups::remove_group(const Group_tree& tree, COMPILER::Graph_parameter_list& list, const char* path)
{
    for (const Graph_parameter* parameter : tree_parameters(tree))
        remove_group(*counterpart(list, parameter), path);
}

// Works in two passes: the selected rows are sorted into group paths and single parameters, then
// the annotations are changed. It returns true for a packaged class even when nothing was
// selected.
bool Parameter_groups::add_remove_group(Graph_node* node, bool input, const char* name, const std::string& context)
{
    if (!node || !node->get_class() || node->get_class()->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
        return false;
    auto* graph = static_cast<Ambrel_node_class*>(node->get_class());
    VUNDO::Undo_token token(name ? "group parameters" : "ungroup parameters");
    Graph_node_ui* ui = Graph_node_ui::from(node);
    COMPILER::Graph_parameter_list& class_list = input ? graph->inputs() : graph->outputs();
    COMPILER::Graph_parameter_list& node_list = input ? node->inputs() : node->outputs();
    // The trees are read from the class's parameters, which the changes below rewrite: the
    // work is collected first.
    std::unique_ptr<Group_tree> tree = Graph_node_ui::build_group_tree(class_list);
    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(context, input ? Graph_node_ui::INPUTS : Graph_node_ui::OUTPUTS, &rows);
    std::vector<std::string> groups, parameters;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Preview_variable_data* row = rows[i];
        // Member rows carry the root name of their parameter, so without the second test an
        // expanded selected parameter would be taken once for each row.
        if (!ui->get_parameter_selected(row->root_name) || !row->get_variable_member_name().empty())
            continue;
        if (row->is_group()) {
            groups.push_back(row->name.substr(1));
            // Rows deeper than the selected group lie inside it and are passed over, even if
            // selected themselves; otherwise they would be changed a second time. For depths 0, 1,
            // 2, 0 the loop goes on at the last row.
            while (i + 1 < rows.size() && rows[i + 1]->depth > row->depth)
                ++i;
        } else {
            parameters.push_back(row->root_name);
        }
    }
    // The changes rewrite annotations but add no parameters to the list and remove none, so the
    // parameter pointers in the tree remain usable for the groups that follow.
    for (const std::string& path : groups)
        if (const Group_tree* group = tree->find_child(path.c_str())) {
            if (name)
                add_group(*group, class_list, name, path.c_str());
            else
                remove_group(*group, class_list, path.c_str());
        }
    for (const std::string& parameter_name : parameters) {
        Graph_parameter* parameter = class_list.find(parameter_name);
        // The node may have parameters that its class does not declare; those are changed on the
        // node itself.
        if (!parameter)
            parameter = node_list.find(parameter_name);
        if (!parameter)
            continue;
        if (name)
            add_group(*parameter, name, nullptr);
        else
            remove_group(*parameter, nullptr);
    }
    // The instances are renewed from the class before this node's group rows are updated, so the
    // rows show the new paths.
    Ambrel_interface::update_ambr_instance_groups(graph, input);
    ui->update_groups();
    return true;
}

// The key needs its leading dot and at least one further character. Its depth k picks the level to
// rename, and a parameter in a nested group is changed too, as the renamed level is part of its
// path.
void Parameter_groups::rename_group(Ambrel_node_class* graph, const std::string& key, const std::string& new_name,
                                    bool input)
{
    if (!graph || key.size() < 2)
        return;
    const std::size_t k = split_path(key.substr(1)).size();
    for (Graph_parameter& parameter : input ? graph->inputs() : graph->outputs()) {
        const std::string own = Group_tree::build_group_path(parameter);
        // The added dot makes the match end at a level boundary: .A.B accepts .A.B and .A.B.C but
        // not .A.BC.
        if (own != key && own.compare(0, key.size() + 1, key + ".") != 0)
            continue;
        const int index = parameter.find_annotation("in_group");
        Graph_annotation& annotation = parameter.annotations()[std::size_t(index)];
        // The k-th string field with a text is the level renamed; the type stays.
        std::size_t seen = 0;
        // The count rises only for a string field with text, since the tests run left to right.
        // For the texts A, empty, B and k = 2 the third field is renamed.
        for (std::size_t i = 0; i < annotation.type->fields.size() && i < annotation.value.elements.size(); ++i)
            if (annotation.type->fields[i].type && annotation.type->fields[i].type->kind == Graph_type_kind::String &&
                !annotation.value.elements[i].text.empty() && ++seen == k) {
                annotation.value.elements[i].text = new_name;
                break;
            }
    }
    Ambrel_interface::update_ambr_instance_groups(graph, input);
}

// Group keys share the selection with parameter names, so the same calls serve both. A command
// outside the three values changes nothing here.
void Parameter_groups::select_groups(Graph_node_ui* ui, const std::string& prefix, const Group_tree& tree, int command)
{
    if (!ui)
        return;
    for (const auto& group : tree_groups(prefix, tree)) {
        if (command == DESELECT_ALL)
            ui->set_parameter_selected(group.first, false);
        else if (command == INVERT)
            ui->set_parameter_selected(group.first, !ui->get_parameter_selected(group.first));
        else if (command == SELECT_ALL)
            ui->set_parameter_selected(group.first, true);
    }
}

void Parameter_groups::expand_collapse_groups(Graph_node_ui* ui, const std::string& context, const std::string& prefix,
                                              const Group_tree& tree, bool open)
{
    if (!ui)
        return;
    for (const auto& group : tree_groups(prefix, tree)) {
        // A group has no type of its own; its row is looked up as a String. The reference is held
        // in a local so that the type lives through the lookup.
        COMPILER::Itype_ref string_type = COMPILER::to_itype(*COMPILER::Graph_type_table::builtins().find("String"));
        if (Preview_variable_data* row = ui->get_preview_data(context, group.first, string_type.get()))
            row->show_children = open;
    }
}

} // namespace VGRAPH
} // namespace QV
