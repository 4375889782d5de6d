/*
 * Per-item steps for a walk over the explorer tree, each called with one item and its depth. Two
 * of them need a model set beforehand and otherwise log an error and leave the item alone: one
 * asks the view to refresh the item's row, the other shows or hides items by display name. The
 * third needs no model and gathers a numbered, indented text dump.
 */
#include "prod/veskgui/vexplore/vexplore_traverse_strategy.h"

#include "prod/veskgui/vexplore/vexplore_default_tree_model.h"
#include "prod/veskgui/vexplore/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

void Vexplore_traverse_syncmodel::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    if (!m_model) {
        vexplore_out("Error! Vexplore_traverse_syncmodel::run_before_recursion: "
                     "no model resident.\n");
        return;
    }
    m_model->notify_view_update_row_element(m_model->get_model_index_by_item(item));
}

// A null list and an empty one differ: null means no filter, so items are shown, while an empty
// list matches no name and hides every item that is not a directory.
Vexplore_traverse_filtermodel::Vexplore_traverse_filtermodel(const std::vector<std::string>* names)
    : m_model(nullptr), m_has_names(names != nullptr)
{
    if (names)
        m_names.insert(names->begin(), names->end());
}

void Vexplore_traverse_filtermodel::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    if (!m_model) {
        vexplore_out("Error! Vexplore_traverse_filtermodel::run_before_recursion: "
                     "no model resident.\n");
        return;
    }
    // Directories keep their current state whatever the list says.
    if (item->get_nodetype_id() == "directory")
        return;
    const bool wanted_shown = !m_has_names || m_names.count(item->get_display_name()) != 0;
    // Nothing to do when the state already fits: an unlisted item that is hidden gives false ==
    // false and returns, so the view hears only of real changes.
    if (wanted_shown == !item->is_hidden_in_view())
        return;
    // The index is looked up only for an item whose state changes: a row costs a walk of the
    // parent's children.
    const Vexplore_model_index index = m_model->get_model_index_by_item(item);
    const Vexplore_model_index parent = m_model->get_model_index_by_item(item->peek_parent_node());
    if (wanted_shown) {
        // The flag is set before the view is told, so a handler that reads it sees the new state.
        item->set_hidden_in_view(false);
        m_model->notify_view_insert_row_element(parent, index.get_row_index(), 0, false);
    } else {
        item->set_hidden_in_view(true);
        m_model->notify_view_erase_row_element(parent, index.get_row_index(), 0);
    }
}

void Vexplore_strategy_tree_structure_string::run_before_recursion(
    Vexplore_default_tree_item* item, int depth)
{
    // Four blanks per level, so depth 2 indents by eight. Only the first line is indented; line
    // feeds inside to_string() start at the margin.
    for (int i = 0; i < depth; ++i)
        m_text += "    ";
    m_text += "#" + std::to_string(m_node_count) + ", node = " + item->to_string() + "\n";
    ++m_node_count;
}

} // namespace VEXPLORE
} // namespace QV
