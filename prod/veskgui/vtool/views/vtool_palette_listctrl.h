// The list control inside a palette frame's collapse box: it shows the palette's entries and
// turns drag starts, column clicks and context-menu requests into calls on its frame.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_LISTCTRL_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_LISTCTRL_H

#include <wx/listctrl.h>

namespace QV {
namespace VTOOL {

class Palette_frame;

class Palette_listctrl : public wxListCtrl
{
public:
    static const int list_id = 16976;

    Palette_listctrl(Palette_frame* frame, wxWindow* parent, int id, const wxPoint& pos, const wxSize& size,
                     long style);

    long insert_report_item(int row, const char* text);
    // The largest width and, on its own, the largest height of the items; (0, 0) when empty.
    wxSize get_max_item_size() const;
    long find_hit_item(const wxPoint& point);
    void set_column_image(int column, int image);

    void on_begin_drag(wxListEvent& event);
    void on_col_click(wxListEvent& event);
    void on_context_menu(wxContextMenuEvent& event);

private:
    Palette_frame* m_frame;
};

} // namespace VTOOL
} // namespace QV

#endif
