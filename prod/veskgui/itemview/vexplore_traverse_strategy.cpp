/*
 * Holds the per-item work of the strategies that a depth-first walk calls on its way down. Some of
 * them turn an item into a model index and notify the view through the model, others append to a
 * text or a list that is read after the walk. Those that work through a model need set_model_ref
 * before the walk; without it they leave the items untouched.
 */
#include "prod/veskgui/itemview/vexplore_traverse_strategy.h"

#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_util.h"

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

Vexplore_traverse_filtermodel::Vexplore_traverse_filtermodel(const std::vector<std::string>* names)
    : m_model(nullptr), m_has_names(names != nullptr)
{
    // A null list and an empty one differ: null shows every item again, while an empty list
    // matches no name and so hides everything that is not a folder.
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
    if (item->get_nodetype_id() == "directory")
        return;
    const bool wanted_shown = !m_has_names || m_names.count(item->get_display_name()) != 0;
    // The item is already in the wanted state, so the view is not told and running the same filter
    // twice changes nothing.
    if (wanted_shown == !item->is_hidden_in_view())
        return;
    const Vexplore_default_tree_item* parent_item = item->peek_parent_node();
    // Siblings share their parent's index, so it is looked up once per run of siblings. The row
    // search starts over with each change of parent.
    if (parent_item != m_last_parent) {
        m_last_parent = parent_item;
        m_last_parent_index = m_model->get_model_index_by_item(parent_item);
        m_last_row = 0;
    }
    const int row = row_of(item);
    if (wanted_shown) {
        item->set_hidden_in_view(false);
        m_model->notify_view_insert_row_element(m_last_parent_index, row, 0, false);
    } else {
        item->set_hidden_in_view(true);
        // Hiding does not take the item out of the model, so the row passed on is its model row,
        // hidden siblings included.
        m_model->notify_view_erase_row_element(m_last_parent_index, row, 0);
    }
}

int Vexplore_traverse_filtermodel::row_of(const Vexplore_default_tree_item* item)
{
    if (!m_last_parent)
        return m_model->get_model_index_by_item(item).get_row_index();
    // If the last row found was 3 and the next changed item is at row 5, only rows 3, 4 and 5 are
    // looked at. One pass over a folder thus costs about its number of children, not the square of
    // it.
    const int count = m_last_parent->children_count();
    for (int row = m_last_row; row < count; ++row)
        if (m_last_parent->get_child(row) == item)
            return m_last_row = row;
    // A view that changed the children while it was told: look the row up afresh.
    m_last_row = m_last_parent->get_index_of_child(item);
    // An item that is not found gives -1, but m_last_row goes back to 0 so that the next search
    // starts at a valid row.
    return m_last_row < 0 ? (m_last_row = 0, -1) : m_last_row;
}

void Vexplore_strategy_tree_structure_string::run_before_recursion(
    Vexplore_default_tree_item* item, int depth)
{
    for (int i = 0; i < depth; ++i)
        m_text += "    ";
    // Numbers start at 0 and run on in pre-order, whatever the depth.
    m_text += "#" + std::to_string(m_node_count) + ", node = " + item->to_string() + "\n";
    ++m_node_count;
}

void Vexplore_traverse_modeldump::run_before_recursion(Vexplore_default_tree_item* item, int depth)
{
    const std::string text = item->to_string();
    for (int i = 0; i < depth; ++i)
        m_text += "  ";
    for (const std::string& above : m_path_stack)
        m_text += above + "/";
    m_text += text + "\n";
    // Pushed after its own line is written, so the stack holds just the ancestors;
    // run_after_recursion pops it again. A root "r" with the child "a" gives the line "r" and then
    // "  r/a".
    m_path_stack.push_back(text);
}

void Vexplore_traverse_findpathinfo::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    if (!m_model) {
        vexplore_out("Error! Vexplore_traverse_findpathinfo::run_before_recursion: no model.\n");
        return;
    }
    Vexplore_shader_view_pathinfo pinfo;
    // An item without path info is logged and left out, and the walk goes on, so the result can be
    // shorter than the subtree.
    if (!m_model->get_shader_view_pathinfo(m_model->get_model_index_by_item(item), pinfo)) {
        vexplore_out("Error! Vexplore_traverse_findpathinfo::run_before_recursion: "
                     "can not get the pathinfo.\n");
        return;
    }
    m_pathinfos.push_back(pinfo);
}

void Vexplore_lock_recursive::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    if (!m_model)
        return;
    const Vexplore_model_index index = m_model->get_model_index_by_item(item);
    Vexplore_shader_item* data = m_model->peek_shader_item(index);
    Vexplore_shader_view_pathinfo pinfo;
    if (!data || !m_model->get_shader_view_pathinfo(index, pinfo) ||
        pinfo.get_nodetype_id() != "directory")
        return;
    data->attribute.set_attribute("system", lock);
    data->attribute.set_attribute("readonly", lock);
    // The icon follows the lock: vexplore_icon_folder.xpm and vexplore_icon_system_folder.xpm
    // change into each other, and any other icon ends as the closed variant.
    const std::string icon = data->get_icon_id();
    if (lock)
        data->set_icon_id(icon == "vexplore_icon_folder.xpm" ? "vexplore_icon_system_folder.xpm"
                                                             : "vexplore_icon_system_folder_closed.xpm");
    else
        data->set_icon_id(icon == "vexplore_icon_system_folder.xpm" ? "vexplore_icon_folder.xpm"
                                                                    : "vexplore_icon_folder_closed.xpm");
    // The flags and the icon were written straight into the item, so the view has to be told
    // separately.
    m_model->notify_view_update_row_element(index);
}

} // namespace VEXPLORE
} // namespace QV
