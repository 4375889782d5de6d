#include "prod/veskgui/itemview/vexplore_simple_list_view.h"

#include "prod/veskgui/itemview/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

wxColour vexplore_to_wx_colour(const Vexplore_color& color)
{
    return wxColour(color[0], color[1], color[2], color[3]);
}

std::string Vexplore_simple_list_view_itemdata::display_name() const
{
    const Vexplore_standard_item* item =
        m_index.is_valid() && m_model ? m_model->peek_data(m_index) : nullptr;
    return item ? item->get_display_name() : "<invalid_model_index>";
}

wxColour Vexplore_simple_list_view_itemdata::get_text_wx_color() const
{
    const Vexplore_standard_item* item =
        m_index.is_valid() && m_model ? m_model->peek_data(m_index) : nullptr;
    return item ? vexplore_to_wx_colour(item->get_text_color()) : wxColour(0, 255, 255, 255);
}

Vexplore_simple_list_view::Vexplore_simple_list_view(wxWindow* parent, wxWindowID id,
                                                     const wxPoint& position, const wxSize& size,
                                                     long style)
    : wxListCtrl(parent, id, position, size, style), m_model(nullptr)
{
    set_model_ref(nullptr);
}

void Vexplore_simple_list_view::initialize()
{
    InsertColumn(0, "Search result", wxLIST_FORMAT_LEFT);
}

void Vexplore_simple_list_view::set_model_ref(Vexplore_abstract_item_model* model)
{
    DeleteAllItems();
    m_model = model;
    if (m_model)
        synchronize_to_model();
}

const Vexplore_standard_item* Vexplore_simple_list_view::model_item(int row) const
{
    if (!m_model)
        return nullptr;
    const Vexplore_model_index index = m_model->get_index(m_model->get_root(), row, 0);
    return index.is_valid() && index.peek_internal_pointer() ? m_model->peek_data(index) : nullptr;
}

wxListItem Vexplore_simple_list_view::convert_item_to_wxListItem(const Vexplore_standard_item* item,
                                                                 int row) const
{
    wxListItem list_item;
    list_item.Clear();
    list_item.SetAlign(wxLIST_FORMAT_LEFT);
    list_item.SetText(wxString::FromUTF8(item->get_display_name().c_str()));
    list_item.SetTextColour(vexplore_to_wx_colour(item->get_text_color()));
    list_item.SetColumn(0);
    list_item.SetId(row);
    return list_item;
}

void Vexplore_simple_list_view::synchronize_to_model()
{
    DeleteAllItems();
    if (!m_model)
        return;
    const int count = m_model->get_row_element_count(Vexplore_model_index());
    for (int row = 0; row < count; ++row) {
        const Vexplore_standard_item* item = model_item(row);
        if (!item)
            continue;
        wxListItem list_item = convert_item_to_wxListItem(item, GetItemCount());
        InsertItem(list_item);
    }
}

void Vexplore_simple_list_view::update_insert_row_element(const Vexplore_model_index& parent,
                                                          int row, int column, bool)
{
    update_insert_row_element(parent, row, column, row, column, false);
}

void Vexplore_simple_list_view::update_insert_row_element(const Vexplore_model_index& parent,
                                                          int model_row, int, int list_row, int,
                                                          bool)
{
    if (parent.is_valid()) {
        vexplore_out("Error! Vexplore_simple_list_view::update_insert_row_element: "
                     "parent should not valid for this view. no way.\n");
        return;
    }
    if (!m_model)
        return;
    if (m_model->get_row_element_count(Vexplore_model_index()) != GetItemCount() + 1) {
        synchronize_to_model();
        return;
    }
    if (!is_row_index_in_range_for_insert(list_row))
        return;
    const Vexplore_standard_item* item = model_item(model_row);
    if (!item)
        return;
    wxListItem list_item = convert_item_to_wxListItem(item, list_row);
    InsertItem(list_item);
}

void Vexplore_simple_list_view::update_erase_row_element(const Vexplore_model_index& parent,
                                                         int row, int)
{
    if (parent.is_valid()) {
        vexplore_out("Error! Vexplore_simple_list_view::update_erase_row_element: "
                     "parent should not valid for this view. no way.\n");
        return;
    }
    const int model_rows = m_model ? m_model->get_row_element_count(Vexplore_model_index()) : 0;
    if (GetItemCount() != model_rows + 1) {
        synchronize_to_model();
        return;
    }
    if (is_row_index_in_range(row))
        DeleteItem(row);
}

void Vexplore_simple_list_view::update_update_row_element(const Vexplore_model_index& index)
{
    if (!m_model)
        return;
    const int row = index.get_row_index();
    if (!is_row_index_in_range(row))
        return;
    const Vexplore_standard_item* item = model_item(row);
    if (!item)
        return;
    wxListItem list_item = convert_item_to_wxListItem(item, row);
    SetItem(list_item);
}

int Vexplore_simple_list_view::get_current_selection_vector(
    std::vector<Vexplore_model_index>& selection)
{
    selection.clear();
    if (GetSelectedItemCount() == 0 || !m_model)
        return 0;
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)
            selection.push_back(m_model->get_index(Vexplore_model_index(), row, 0));
    return static_cast<int>(selection.size());
}

bool Vexplore_simple_list_view::set_current_selection_vector(
    const std::vector<Vexplore_model_index>& selection, bool select)
{
    vexplore_out("Vexplore_simple_list_view::set_selection. not tested\n");
    bool ok = true;
    for (const Vexplore_model_index& index : selection) {
        const int row = index.get_row_index();
        if (row < 0 || row >= GetItemCount()) {
            vexplore_out("DEBUG: row_idx (" + std::to_string(row) + ") is out of range.\n");
            ok = false;
            continue;
        }
        if (!SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED)) {
            vexplore_out("DEBUG: fail to set " + std::to_string(row) + "\n");
            ok = false;
        }
    }
    return ok;
}

void Vexplore_simple_list_view::clear_selection()
{
    vexplore_out("Vexplore_simple_list_view::clear_selection. not tested\n");
    for (int row = 0; row < GetItemCount(); ++row)
        if (!SetItemState(row, 0, wxLIST_STATE_SELECTED))
            vexplore_out("DEBUG: fail to clear.\n");
}

bool Vexplore_simple_list_view::is_row_index_in_range(int row) const
{
    if (row >= 0 && row < GetItemCount())
        return true;
    vexplore_out("Error! Vexplore_simple_list_view::is_row_index_in_range: row_idx (" +
                 std::to_string(row) + ") is out of range (size of view list = " +
                 std::to_string(GetItemCount()) + ").\n");
    return false;
}

bool Vexplore_simple_list_view::is_row_index_in_range_for_insert(int row) const
{
    if (row >= 0 && row <= GetItemCount())
        return true;
    vexplore_out("Error! Vexplore_simple_list_view::is_row_index_in_range_for_insert: row_idx (" +
                 std::to_string(row) + ") is out of range (size of view list = " +
                 std::to_string(GetItemCount()) + ").\n");
    return false;
}

} // namespace VEXPLORE
} // namespace QV
