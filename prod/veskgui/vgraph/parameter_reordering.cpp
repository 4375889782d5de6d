/*
 * Carries a drop from the stored cursor to the class's parameter list and on to its instances. The
 * selected rows are first collected into a plan, next regrouped and lifted out of the class list,
 * and then put back as one block beside the target. The instances follow last, since each copies
 * its order and groups from the finished class list. The cursor is the only state held between
 * calls: it has to be set before a drop, and the drop uses it up.
 */
#include "prod/veskgui/vgraph/parameter_reordering.h"

#include "prod/veskgui/vgraph/parameter_groups.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <set>

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;
using Group_tree = Graph_node_ui::Group_tree;

namespace {

// Counts the levels of a dotted path: "A.B" has one dot and gives 2, while an empty path gives 0
// and not 1.
std::size_t level_count(const std::string& path)
{
    if (path.empty())
        return 0;
    std::size_t count = 1;
    for (char c : path)
        count += c == '.';
    return count;
}

// Each parameter entry of the tree, at any depth, in order.
std::vector<std::string> tree_parameter_names(const Group_tree& tree)
{
    std::vector<std::string> out;
    std::vector<std::pair<const Group_tree*, std::size_t>> pending{{&tree, 0}};
    while (!pending.empty()) {
        auto& top = pending.back();
        if (top.second >= top.first->entries.size()) {
            pending.pop_back();
            continue;
        }
        // The index advances before a subgroup is pushed, because the push can reallocate the
        // stack and leave top dangling. The walk later resumes at the entry after the subgroup,
        // which keeps tree order.
        const Group_tree::Entry& entry = top.first->entries[top.second++];
        if (entry.parameter)
            out.push_back(entry.parameter->get_name());
        else if (entry.group)
            pending.push_back({entry.group.get(), 0});
    }
    return out;
}

void take_out(Graph_parameter_list& list, const std::string& name, std::vector<Graph_parameter>& into)
{
    // The name must be in the list. The copy is made first because remove ends the entry it is
    // made from.
    into.push_back(*list.find(name));
    list.remove(name);
}

} // namespace

void Parameter_reordering::set_parameter_drop_cursor(const Graph_node* node, const char* name, bool after)
{
    m_node = name && *name ? node : nullptr;
    m_name = m_node ? name : "";
    m_after = m_node && after;
}

int Parameter_reordering::is_parameter_drop_cursor(const Graph_node* node, const std::string& name) const
{
    // The test of m_node comes first so that a null node does not match a cleared cursor.
    if (!m_node || node != m_node || name != m_name)
        return 0;
    return m_after ? 2 : 1;
}

void Parameter_reordering::move_parameter_to_group(Graph_parameter& parameter, const std::string& target_path,
                                                   const char* group_path)
{
    if (parameter.find_annotation("in_group") < 0 || !group_path) {
        Parameter_groups::set_parameter_group(parameter, target_path);
        return;
    }
    const std::vector<std::string> levels = Parameter_groups::levels(parameter);
    const std::size_t k = level_count(group_path);
    std::string path = target_path;
    // The dragged group keeps its own last level and those inside it, while the levels above it
    // give way to the target's path. Dragging "A.B" to "X" has k = 2, so a parameter in A, B, C
    // starts at index 1 and ends in "X.B.C".
    for (std::size_t i = k == 0 ? 0 : k - 1; i < levels.size(); ++i)
        path += (path.empty() ? "" : ".") + levels[i];
    Parameter_groups::set_parameter_group(parameter, path);
}

void Parameter_reordering::sync_parameter_groups_and_order(const Graph_parameter_list& source,
                                                           Graph_parameter_list& target, int normal_index,
                                                           int position_index)
{
    std::vector<Graph_parameter> ordered;
    for (const Graph_parameter& s : source) {
        Graph_parameter* t = target.find(s.get_name());
        if (!t)
            continue;
        // The target's own group goes even when the source has none, so a parameter that left its
        // group on the source leaves it here too.
        const int own = t->find_annotation("in_group");
        if (own >= 0)
            t->annotations().erase(t->annotations().begin() + own);
        const int group = s.find_annotation("in_group");
        if (group >= 0) {
            COMPILER::Graph_annotation copy = s.annotations()[std::size_t(group)];
            copy.inherited = true;
            t->annotations().push_back(copy);
        }
        take_out(target, s.get_name(), ordered);
    }
    // What is left in target has no counterpart in source. An index counts places in the list
    // built so far, so an earlier insertion can shift a later one; an index at or past the end
    // appends.
    for (const Graph_parameter& rest : target) {
        int at = -1;
        if (rest.get_name() == "normal" && normal_index >= 0)
            at = normal_index;
        else if (rest.get_name() == "position" && position_index >= 0)
            at = position_index;
        if (at >= 0 && std::size_t(at) < ordered.size())
            ordered.insert(ordered.begin() + at, rest);
        else
            ordered.push_back(rest);
    }
    target.clear();
    for (const Graph_parameter& parameter : ordered)
        target.append(parameter);
}

bool Parameter_reordering::drag_and_drop_parameters(Graph_node* node, bool input, const std::string& context)
{
    const std::string target_name = m_name;
    const bool after = m_after;
    const bool ours = node && node == m_node;
    // Cleared before the checks, so a refused drop leaves no cursor behind; the copies above carry
    // it on.
    set_parameter_drop_cursor(nullptr, nullptr, false);
    if (!ours || target_name.empty() || !node->get_class() ||
        node->get_class()->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
        return false;
    auto* graph = static_cast<Ambrel_node_class*>(node->get_class());
    Graph_parameter_list& list = input ? graph->inputs() : graph->outputs();
    const Graph_parameter* target = list.find(target_name);
    if (!target)
        return false;
    Graph_node_ui* ui = Graph_node_ui::from(node);
    std::string target_path = Group_tree::build_group_path(*target);
    if (!target_path.empty())
        target_path = target_path.substr(1);

    std::vector<Preview_variable_data*> rows;
    ui->build_preview_data_list(context, input ? Graph_node_ui::INPUTS : Graph_node_ui::OUTPUTS, &rows);
    std::unique_ptr<Group_tree> tree = Graph_node_ui::build_group_tree(list);
    // What moves, worked out before anything moves: a drop onto a dragged row has no place.
    struct Move {
        bool group;
        std::string name;   // the dotted group path, or the parameter's name
    };
    std::vector<Move> moves;
    std::set<std::string> dragged;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Preview_variable_data* row = rows[i];
        // A member row such as base.color shares its root with the row of base, and taking both
        // would list base twice. Group rows pass, as their root is their whole name.
        if (!ui->get_parameter_selected(row->root_name) || !row->get_variable_member_name().empty())
            continue;
        if (row->is_group()) {
            const std::string path = row->name.substr(1);
            moves.push_back(Move{true, path});
            if (const Group_tree* group = tree->find_child(path.c_str()))
                for (const std::string& name : tree_parameter_names(*group))
                    dragged.insert(name);
        } else {
            moves.push_back(Move{false, row->root_name});
            dragged.insert(row->root_name);
        }
    }
    if (moves.empty() || dragged.count(target_name))
        return false;

    VUNDO::Undo_token token("drag_and_drop_parameters");
    std::vector<Graph_parameter> moved;
    std::map<std::string, int> extra;
    for (const Move& move : moves) {
        if (move.group) {
            if (const Group_tree* group = tree->find_child(move.name.c_str()))
                for (const std::string& name : tree_parameter_names(*group))
                    if (Graph_parameter* parameter = list.find(name)) {
                        move_parameter_to_group(*parameter, target_path, move.name.c_str());
                        take_out(list, name, moved);
                    }
        } else if (Graph_parameter* parameter = list.find(move.name)) {
            Parameter_groups::set_parameter_group(*parameter, target_path);
            take_out(list, move.name, moved);
        } else {
            // A selected name that the class list does not hold is remembered with the count moved
            // so far: after two moved parameters its offset in the block is 2.
            extra[move.name] = int(moved.size());
        }
    }
    // The index is taken after the removals and so counts only the rows that stay: with a, b, c, d
    // and a dropped before d, it is 2 and the result is b, c, a, d. The target was not dragged, so
    // it is still found.
    const int insert_at = list.get_index(target_name) + (after ? 1 : 0);
    for (std::size_t i = moved.size(); i-- > 0;)
        list.insert(insert_at, moved[i]);

    const int m = int(moved.size());
    const int e = int(extra.size());
    for (Graph_node* instance : graph->instances()) {
        if (input) {
            // The places are worked out from the instance's present order, before the sync
            // rebuilds it. s counts the selected parameters up to this one. An unselected one
            // behind the block sheds them and gains the block's m + e places: i = 5, s = 2, m = 2,
            // e = 0 gives 5.
            int normal = -1, position = -1, s = 0, i = 0;
            for (const Graph_parameter& parameter : instance->inputs()) {
                const bool selected = ui->get_parameter_selected(parameter.get_name());
                s += selected ? 1 : 0;
                if (parameter.get_name() == "normal")
                    normal = selected ? insert_at + extra["normal"] : (i < insert_at ? i - s : m + e + i - s);
                else if (parameter.get_name() == "position")
                    position = selected ? insert_at + extra["position"] : (i <= insert_at ? i - s : m + e + i - s);
                ++i;
            }
            sync_parameter_groups_and_order(list, instance->inputs(), normal, position);
        } else {
            sync_parameter_groups_and_order(list, instance->outputs(), -1, -1);
        }
        Graph_node_ui::from(instance)->update_groups();
    }
    ui->update_groups();
    return true;
}

} // namespace VGRAPH
} // namespace QV
