// The interface of the item models. A model tells at most one view of every inserted, erased
// and updated row.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_ABSTRACT_ITEM_MODEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_ABSTRACT_ITEM_MODEL_H

#include "prod/veskgui/itemview/vexplore_item_selection_model.h"
#include "prod/veskgui/itemview/vexplore_model_index.h"

#include <string>

namespace QV {
namespace VEXPLORE {

// This interface needs only pointers to these two types; code that calls their members includes
// their headers.
class Vexplore_abstract_item_view;
class Vexplore_standard_item;

class Vexplore_abstract_item_model
{
public:
    virtual ~Vexplore_abstract_item_model() {}

    // May be the invalid index, as in the list model, so an invalid answer does not mean failure.
    virtual Vexplore_model_index get_root() const = 0;
    virtual Vexplore_model_index get_index(const Vexplore_model_index& parent, int row,
                                           int column) const = 0;
    virtual Vexplore_model_index get_parent(const Vexplore_model_index& index) const = 0;
    virtual int get_row_element_count(const Vexplore_model_index& parent) const = 0;
    virtual bool has_children(const Vexplore_model_index& parent) const = 0;
    // An invalid index can be an accepted parent: in the list model it is the only one.
    virtual bool is_valid_parent_index(const Vexplore_model_index& index) const = 0;
    virtual bool is_valid_index(const Vexplore_model_index& parent, int row, int column) const = 0;
    // The list model takes a row equal to the row count, which appends. The flag is meant for the
    // view, but a model may replace it, as the list model does.
    virtual bool insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                    bool flag) = 0;
    virtual bool append_row_element(const Vexplore_model_index& parent) = 0;
    // Models differ in whether the view hears of this before or after the removal, so a view must
    // not count on finding the item at that row.
    virtual bool erase_row_element(const Vexplore_model_index& parent, int row, int column) = 0;
    // The list model sends a single erase notice for this, not one for each row.
    virtual void clear() = 0;
    virtual void set_view_ref(Vexplore_abstract_item_view* view) = 0;
    virtual Vexplore_abstract_item_view* peek_view_ref() = 0;
    virtual void notify_view_insert_row_element(const Vexplore_model_index& parent, int row,
                                                int column, bool flag) = 0;
    virtual void notify_view_erase_row_element(const Vexplore_model_index& parent, int row,
                                               int column) = 0;
    virtual void notify_view_update_row_element(const Vexplore_model_index& index) = 0;
    // The model keeps ownership of the item.
    virtual Vexplore_standard_item* peek_data(const Vexplore_model_index& index) const = 0;
    virtual Vexplore_item_selection_model get_item_selection_model() = 0;
    virtual std::string to_string() const = 0;
};

} // namespace VEXPLORE
} // namespace QV

#endif
