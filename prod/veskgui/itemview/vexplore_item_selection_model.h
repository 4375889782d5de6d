// A snapshot of the selection its model's view shows. It does not follow later changes:
// callers ask the model for a new one whenever they need the current selection.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_ITEM_SELECTION_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_ITEM_SELECTION_MODEL_H

#include "prod/veskgui/itemview/vexplore_model_index.h"

#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_abstract_item_model;

class Vexplore_item_selection_model
{
public:
    Vexplore_item_selection_model() : m_model(nullptr) {}
    // Takes the view's selection at once.
    explicit Vexplore_item_selection_model(Vexplore_abstract_item_model* model);
    virtual ~Vexplore_item_selection_model() {}

    void update_selection();
    std::vector<Vexplore_model_index> get_selection_vector() const { return m_selection; }
    Vexplore_abstract_item_model* peek_model() const { return m_model; }
    // Selects or deselects the view's nodes; the snapshot is left empty either way.
    bool set_selection_vector(const std::vector<Vexplore_model_index>& selection, bool select);
    void clear_selection();

private:
    Vexplore_abstract_item_model* m_model;
    std::vector<Vexplore_model_index> m_selection;
};

} // namespace VEXPLORE
} // namespace QV

#endif
