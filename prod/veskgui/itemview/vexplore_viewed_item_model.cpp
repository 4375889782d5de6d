/*
 * Hands a model's row insertions, erasures and updates to the matching update method of its view.
 * The view pointer starts null and may be set late, so each call tests it first; a change made
 * without a view is dropped, not queued.
 */
#include "prod/veskgui/itemview/vexplore_viewed_item_model.h"

#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"

namespace QV {
namespace VEXPLORE {

void Vexplore_viewed_item_model::notify_view_insert_row_element(
    const Vexplore_model_index& parent, int row, int column, bool flag)
{
    if (m_view)
        m_view->update_insert_row_element(parent, row, column, flag);
}

void Vexplore_viewed_item_model::notify_view_erase_row_element(
    const Vexplore_model_index& parent, int row, int column)
{
    if (m_view)
        m_view->update_erase_row_element(parent, row, column);
}

void Vexplore_viewed_item_model::notify_view_update_row_element(
    const Vexplore_model_index& index)
{
    if (m_view)
        m_view->update_update_row_element(index);
}

} // namespace VEXPLORE
} // namespace QV
