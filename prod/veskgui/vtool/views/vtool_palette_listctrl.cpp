/*
 * Hit-tests mouse positions into row numbers before handing them to the owning frame, with -1
 * standing for a spot that holds no entry. The frame pointer is set once, in the constructor, and
 * the event handlers use it unchecked, so the frame has to outlive the list's events.
 */
#include "prod/veskgui/vtool/views/vtool_palette_listctrl.h"

#include "prod/veskgui/vtool/views/vtool_palette_frame.h"

#include <algorithm>

namespace QV {
namespace VTOOL {

Palette_listctrl::Palette_listctrl(Palette_frame* frame, wxWindow* parent, int id, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxListCtrl(parent, id, pos, size, style), m_frame(frame)
{
    SetBackgroundColour(parent ? parent->GetBackgroundColour() : wxColour(128, 128, 128));
    SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false));
    Bind(wxEVT_LIST_BEGIN_DRAG, &Palette_listctrl::on_begin_drag, this, id);
    Bind(wxEVT_LIST_COL_CLICK, &Palette_listctrl::on_col_click, this, id);
    Bind(wxEVT_CONTEXT_MENU, &Palette_listctrl::on_context_menu, this);
}

long Palette_listctrl::insert_report_item(int row, const char* text)
{
    return InsertItem(row, wxString::FromUTF8(text ? text : ""));
}

wxSize Palette_listctrl::get_max_item_size() const
{
    wxSize largest(0, 0);
    for (long row = 0; row < GetItemCount(); ++row) {
        wxRect rect;
        if (!const_cast<Palette_listctrl*>(this)->GetItemRect(row, rect))
            continue;
        largest.x = std::max(largest.x, rect.width);
        largest.y = std::max(largest.y, rect.height);
    }
    return largest;
}

long Palette_listctrl::find_hit_item(const wxPoint& point)
{
    int flags = 0;
    const long row = HitTest(point, flags);
    // HitTest() can name a row for a point beside its contents, so the flag must also say that the
    // icon or label was hit.
    return row >= 0 && (flags & wxLIST_HITTEST_ONITEM) ? row : -1;
}

void Palette_listctrl::set_column_image(int column, int image)
{
    wxListItem item;
    // The mask limits the change to the image, so the column keeps its title and width.
    item.SetMask(wxLIST_MASK_IMAGE);
    item.SetImage(image);
    SetColumn(column, item);
}

void Palette_listctrl::on_begin_drag(wxListEvent& event)
{
    const long row = find_hit_item(event.GetPoint());
    if (row >= 0)
        m_frame->begin_drag(int(row));
}

void Palette_listctrl::on_col_click(wxListEvent& event) { m_frame->col_click(event.GetColumn()); }

void Palette_listctrl::on_context_menu(wxContextMenuEvent& event)
{
    wxPoint point = event.GetPosition();
    // A menu asked for from the keyboard carries no mouse position. It opens at the middle of the
    // list with row -1.
    if (point == wxDefaultPosition) {
        const wxSize size = GetSize();
        m_frame->on_list_context_menu(-1, wxPoint(size.x / 2, size.y / 2));
        return;
    }
    // The event gives screen coordinates, while HitTest() and the frame's handler take the list's
    // own.
    point = ScreenToClient(point);
    m_frame->on_list_context_menu(int(find_hit_item(point)), point);
}

} // namespace VTOOL
} // namespace QV
