/*
 * Reads and changes the selection of the view that the model refers to, keeping its own copy of
 * the selected indexes. Each operation asks the model for the view anew, and without one it logs
 * its name and stops.
 */
#include "prod/veskgui/itemview/vexplore_item_selection_model.h"

#include "prod/veskgui/itemview/vexplore_abstract_item_model.h"
#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

namespace {

Vexplore_abstract_item_view* view_of(Vexplore_abstract_item_model* model, const char* operation)
{
    // A null model is treated like a model without a view.
    Vexplore_abstract_item_view* view = model ? model->peek_view_ref() : nullptr;
    if (!view)
        vexplore_out(std::string("Error! Vexplore_item_selection_model::") + operation +
                     ": no view.\n");
    return view;
}

} // namespace

Vexplore_item_selection_model::Vexplore_item_selection_model(Vexplore_abstract_item_model* model)
    : m_model(model)
{
    update_selection();
}

void Vexplore_item_selection_model::update_selection()
{
    Vexplore_abstract_item_view* view = view_of(m_model, "update_selection");
    if (!view)
        return;
    // Emptied only once a view is at hand, so a failed update keeps the previous snapshot.
    m_selection.clear();
    view->get_current_selection_vector(m_selection);
}

bool Vexplore_item_selection_model::set_selection_vector(
    const std::vector<Vexplore_model_index>& selection, bool select)
{
    // Emptied before the view is even looked up; update_selection has to be called to read the new
    // selection back.
    m_selection.clear();
    Vexplore_abstract_item_view* view = view_of(m_model, "set_selection_vector");
    if (!view)
        return false;
    return view->set_current_selection_vector(selection, select);
}

void Vexplore_item_selection_model::clear_selection()
{
    Vexplore_abstract_item_view* view = view_of(m_model, "clear_selection");
    if (!view)
        return;
    view->clear_selection();
    m_selection.clear();
}

} // namespace VEXPLORE
} // namespace QV
