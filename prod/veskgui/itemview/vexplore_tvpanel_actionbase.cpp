/*
 * Default bodies for the events and operations that leave a line of output when no derived action
 * overrides them. They do not touch the event they are given, so its skip or veto state stays as
 * the caller set it.
 */
#include "prod/veskgui/itemview/vexplore_tvpanel_actionbase.h"

#include "prod/veskgui/itemview/vexplore_util.h"

namespace QV {
namespace VEXPLORE {

void Vexplore_tvpanel_actionbase::on_searchctrl_enterwindow_action(wxMouseEvent&)
{
    vexplore_out("on_searchctrl_enterwindow_action\n");
}

void Vexplore_tvpanel_actionbase::on_searchctrl_leavewindow_action(wxMouseEvent&)
{
    vexplore_out("on_searchctrl_leavewindow_action\n");
}

void Vexplore_tvpanel_actionbase::on_searchresult_listctrlleftdclick_action(wxMouseEvent&)
{
    vexplore_out("on_searchresult_listctrlleftdclick_action\n");
}

void Vexplore_tvpanel_actionbase::on_searchresult_listctrlcontextmenu_action(wxContextMenuEvent&)
{
    vexplore_out("on_searchresult_listctrlcontextmenu_action\n");
}

void Vexplore_tvpanel_actionbase::on_searchresult_listctrlrightclick_action(wxListEvent&)
{
    vexplore_out("on_searchresult_listctrlrightclick_action\n");
}

void Vexplore_tvpanel_actionbase::on_hide_default_shader_checkbox_clicked_action(wxCommandEvent&)
{
    vexplore_out("on_hide_default_shader_checkbox_clicked_action\n");
}

void Vexplore_tvpanel_actionbase::on_left_up_search_button_action(wxMouseEvent&)
{
    vexplore_out("on_left_up_search_button_action");
}

// Unlike the handlers above it takes no event, so it can be called directly; this base version
// leaves the result list as it is.
void Vexplore_tvpanel_actionbase::refresh_search_results()
{
    vexplore_out("refresh_search_results");
}

} // namespace VEXPLORE
} // namespace QV
