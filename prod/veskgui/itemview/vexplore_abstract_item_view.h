// What a view implements to hear of its model's changes and to report its live selection.
// Views never change their model.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_ABSTRACT_ITEM_VIEW_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_ABSTRACT_ITEM_VIEW_H

#include "prod/veskgui/itemview/vexplore_model_index.h"

#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_abstract_item_view
{
public:
    virtual ~Vexplore_abstract_item_view() {}

    // A row was inserted below parent.
    virtual void update_insert_row_element(const Vexplore_model_index& parent, int row,
                                           int column, bool flag) = 0;
    // The row below parent is going, gone or to be hidden. A hidden row stays in the model,
    // so a view maps a row to its node through the model's item, not by position.
    virtual void update_erase_row_element(const Vexplore_model_index& parent, int row,
                                          int column) = 0;
    virtual void update_update_row_element(const Vexplore_model_index& index) = 0;
    // Replaces the vector's content; the number of selected nodes.
    virtual int get_current_selection_vector(std::vector<Vexplore_model_index>& selection) = 0;
    // False when an index has no node in the view.
    virtual bool set_current_selection_vector(const std::vector<Vexplore_model_index>& selection,
                                              bool select) = 0;
    virtual void clear_selection() = 0;
};

} // namespace VEXPLORE
} // namespace QV

#endif
