// What every model of this folder does with the one view it tells of its changes: it keeps
// the view as a plain reference (the view outlives no model it shows, and either may be
// made first) and passes each change on while a view is set.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_VIEWED_ITEM_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_VIEWED_ITEM_MODEL_H

#include "prod/veskgui/itemview/vexplore_abstract_item_model.h"

namespace QV {
namespace VEXPLORE {

class Vexplore_viewed_item_model : public Vexplore_abstract_item_model
{
public:
    void set_view_ref(Vexplore_abstract_item_view* view) override { m_view = view; }
    Vexplore_abstract_item_view* peek_view_ref() override { return m_view; }
    void notify_view_insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                        bool flag) override;
    void notify_view_erase_row_element(const Vexplore_model_index& parent, int row,
                                       int column) override;
    void notify_view_update_row_element(const Vexplore_model_index& index) override;

private:
    Vexplore_abstract_item_view* m_view = nullptr;
};

} // namespace VEXPLORE
} // namespace QV

#endif
