// What the tree-view panel's events mean for the toolbox: the panel's dispatcher hands every
// tree and result-list event to an action object. This base does nothing (a few operations
// write a line); the shader toolbox's action overrides what it handles.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TVPANEL_ACTIONBASE_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TVPANEL_ACTIONBASE_H

#include "base/attr/dict/dictionary.h"

#include <wx/event.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

// Declared, not included: the panel's header includes this one to hold an action by value, and
// only a pointer is needed here.
class Vexplore_treeview_panel;

// The panel keeps one of these as its default action, so the class has to stay constructible: a
// pure virtual method would break that. Event types differ between similar handlers, for example
// wxTreeEvent for item activation but wxMouseEvent for a double click. A derived method with
// another parameter type does not override, and the base body runs instead.
class Vexplore_tvpanel_actionbase
{
public:
    Vexplore_tvpanel_actionbase() : m_parent_window(nullptr), m_panel(nullptr) {}
    explicit Vexplore_tvpanel_actionbase(wxWindow* parent) : m_parent_window(parent), m_panel(nullptr) {}
    // Virtual because the panel owns a derived action through a pointer to this base and deletes
    // it that way.
    virtual ~Vexplore_tvpanel_actionbase() {}

    virtual void set_configuration(const CONT::Dictionary&) {}
    // The dictionary is neither read nor written here, so a derived action without settings adds
    // nothing to it.
    virtual void get_configuration(CONT::Dictionary*) {}
    // wxWidgets starts a tree drag only when a handler calls Allow() on the event, which this body
    // does not do.
    virtual void on_treectrl_begindrag_action(wxTreeEvent&) {}
    virtual void on_treectrl_beginlabeledit_action(wxTreeEvent&) {}
    virtual void on_treectrl_endlabeledit_action(wxTreeEvent&) {}
    virtual void on_treectrl_deleteitem_action(wxTreeEvent&) {}
    virtual void on_treectrl_getinfo_action(wxTreeEvent&) {}
    virtual void on_treectrl_setinfo_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemexpanded_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemcollapsed_action(wxTreeEvent&) {}
    virtual void on_treectrl_selchanged_action(wxTreeEvent&) {}
    // wxWidgets lets the selection change go ahead unless the event is vetoed, so doing nothing
    // here permits it.
    virtual void on_treectrl_selchanging_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemactivated_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemrightclick_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemmiddleclick_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemdoubleclick_action(wxMouseEvent&) {}
    virtual void on_treectrl_enddrag_action(wxTreeEvent&) {}
    virtual void on_treectrl_itemmenu_action(wxTreeEvent&) {}
    virtual void on_treectrl_onchar_action(wxKeyEvent&) {}
    virtual void on_searchctrl_singlebuttonclicked_action(wxEvent&) {}
    virtual void on_searchctrl_multiplebuttonclicked_action(wxEvent&) {}
    virtual void on_searchctrl_iconviewbuttonclicked_action(wxEvent&) {}
    virtual void on_searchctrl_searchbuttonclicked_action(wxCommandEvent&) {}
    virtual void on_searchctrl_textupdated_action(wxCommandEvent&) {}
    virtual void on_searchctrl_textenter_action(wxCommandEvent&) {}
    virtual void on_searchctrl_enterwindow_action(wxMouseEvent&);
    virtual void on_searchctrl_leavewindow_action(wxMouseEvent&);
    virtual void on_searchresult_listctrlselected_action(wxCommandEvent&) {}
    virtual void on_searchresult_listctrlbegindrag_action(wxListEvent&) {}
    virtual void on_searchresult_listctrlleftdclick_action(wxMouseEvent&);
    virtual void on_searchresult_listctrlcontextmenu_action(wxContextMenuEvent&);
    virtual void on_searchresult_listctrlrightclick_action(wxListEvent&);
    virtual void on_hide_default_shader_checkbox_clicked_action(wxCommandEvent&);
    virtual void on_left_up_search_button_action(wxMouseEvent&);
    // False means that nothing was added, which holds for this base whatever the arguments.
    virtual bool add_node(const std::string&, const std::vector<std::string>&) { return false; }
    virtual void refresh_search_results();

    // Both constructors leave the panel null, so an override that uses peek_panel() depends on
    // this call having come first.
    void set_panel_ref(Vexplore_treeview_panel* panel) { m_panel = panel; }
    wxWindow* peek_parent_window() const { return m_parent_window; }
    Vexplore_treeview_panel* peek_panel() { return m_panel; }

private:
    // Set only at construction, and null with the default constructor. Neither pointer is deleted
    // here.
    wxWindow* m_parent_window;
    Vexplore_treeview_panel* m_panel;
};

} // namespace VEXPLORE
} // namespace QV

#endif
