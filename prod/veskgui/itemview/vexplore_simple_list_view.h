// The search-result list: a one-column report list control that shows a flat list model row
// for row. List row r shows the model item at row r below the model's invalid index; the
// view keeps only labels and colours, never the items.
//
// The list model tells of a change after its row is in or out, so a notification whose row
// counts do not differ by one means the list is out of step and is rebuilt from the model.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SIMPLE_LIST_VIEW_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SIMPLE_LIST_VIEW_H

#include "prod/veskgui/itemview/vexplore_abstract_item_model.h"
#include "prod/veskgui/itemview/vexplore_abstract_item_view.h"
#include "prod/veskgui/itemview/vexplore_standard_item.h"

#include <wx/listctrl.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

// One row's model index, with its label and colour.
class Vexplore_simple_list_view_itemdata
{
public:
    Vexplore_simple_list_view_itemdata(const Vexplore_abstract_item_model* model,
                                       const Vexplore_model_index& index)
        : m_model(model), m_index(index)
    {
    }
    // "<invalid_model_index>" for an invalid index.
    std::string display_name() const;
    // Cyan for an invalid index.
    wxColour get_text_wx_color() const;

private:
    const Vexplore_abstract_item_model* m_model;
    Vexplore_model_index m_index;
};

// The toolkit colour of an item's four colour bytes, red first.
wxColour vexplore_to_wx_colour(const Vexplore_color& color);

class Vexplore_simple_list_view : public wxListCtrl, public Vexplore_abstract_item_view
{
public:
    Vexplore_simple_list_view(wxWindow* parent, wxWindowID id, const wxPoint& position,
                              const wxSize& size, long style);

    // Adds the one column "Search result".
    void initialize();
    // Empties the list, then shows the model's rows (none without a model).
    void set_model_ref(Vexplore_abstract_item_model* model);
    Vexplore_abstract_item_model* peek_model() const { return m_model; }
    void synchronize_to_model();
    void clear_view() { DeleteAllItems(); }

    void update_insert_row_element(const Vexplore_model_index& parent, int row, int column,
                                   bool flag) override;
    virtual void update_insert_row_element(const Vexplore_model_index& parent, int model_row,
                                           int model_column, int list_row, int list_column,
                                           bool flag);
    void update_erase_row_element(const Vexplore_model_index& parent, int row, int column) override;
    void update_update_row_element(const Vexplore_model_index& index) override;
    int get_current_selection_vector(std::vector<Vexplore_model_index>& selection) override;
    bool set_current_selection_vector(const std::vector<Vexplore_model_index>& selection,
                                      bool select) override;
    void clear_selection() override;

    bool is_row_index_in_range(int row) const;
    bool is_row_index_in_range_for_insert(int row) const;
    wxListItem convert_item_to_wxListItem(const Vexplore_standard_item* item, int row) const;

private:
    const Vexplore_standard_item* model_item(int row) const;

    Vexplore_abstract_item_model* m_model;
};

} // namespace VEXPLORE
} // namespace QV

#endif
