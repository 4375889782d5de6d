// One node of a menu tree built from the GUI resource: a popup menu (owns a toolkit menu and
// has children), a command item (optionally checkable) or a separator (toolkit id -2).
//
// Inserting an item connects the toolkit's menu-selection event for its id on the window to
// the item's dispatcher, which runs the item's functor; accelerator entries call the same
// callback(), so a shortcut and a menu choice run the same action.
//
// A menu hangs in at most one place: inserting it a second time, into itself or into one of
// its own sub-menus is refused with a message (the toolkit would crash or loop), since the
// resource text that asks for it is a user's file. So is an insertion that would nest
// sub-menus deeper than MAX_MENU_DEPTH levels: the toolkit frees menus recursively. And so is
// an item beyond MAX_MENU_ITEMS in one menu: each toolkit append walks the menu's list, so a
// file of tens of thousands of items would hold the program for minutes.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_MENU_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_MENU_H

#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"
#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_widget_interface.h"

#include <wx/event.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace VWXHELPER {

// Implemented by the editor's main frame: enables "edit-undo" and "edit-redo" while the undo
// manager can undo or redo. Items of other windows get no such handler.
class Vwxhelper_undo_redo_source
{
public:
    virtual ~Vwxhelper_undo_redo_source() {}
    virtual void on_update_ui_undo(wxUpdateUIEvent& event) = 0;
    virtual void on_update_ui_redo(wxUpdateUIEvent& event) = 0;
};

class Vwxhelper_menu : public Vwxhelper_widget_interface
{
public:
    // Levels of menus, the outermost counted, that one menu tree may have.
    static const int MAX_MENU_DEPTH = 100;
    // Items, separators and sub-menus that one menu may hold.
    static const std::size_t MAX_MENU_ITEMS = 1000;

    class Event_dispatcher : public wxEvtHandler
    {
    public:
        explicit Event_dispatcher(Vwxhelper_menu* owner) : m_owner(owner) {}
        void on_menu_command(wxCommandEvent& event);

    private:
        Vwxhelper_menu* m_owner;
    };

    typedef std::map<std::string, Vwxhelper_menu*> Children;

    // A popup menu; the toolkit menu is not owned.
    Vwxhelper_menu(const std::string& id, const std::string& display_name, int wxid, wxMenu* menu,
                   wxWindow* parent);
    // An item or a separator.
    Vwxhelper_menu(const std::string& id, const std::string& display_name, int wxid, bool checkable,
                   bool check_value);
    ~Vwxhelper_menu() override;
    Vwxhelper_menu(const Vwxhelper_menu&) = delete;
    Vwxhelper_menu& operator=(const Vwxhelper_menu&) = delete;

    std::string get_classname() const override;
    std::string get_id() const override { return m_id; }
    int get_wxid() const override { return m_wxid; }
    std::string get_display_name() const override { return m_display_name; }
    void set_configuration(const CONT::Dictionary& options) override;
    void get_configuration(CONT::Dictionary* options) override;

    bool insert_menu(wxWindow* window, Vwxhelper_menu* child);
    bool insert_separator(Vwxhelper_menu* child);
    bool detach_item(Vwxhelper_menu* child);
    bool attach_item(Vwxhelper_menu* child);
    Vwxhelper_menu* peek_menu(const std::string& id) const;
    Children::const_iterator menu_begin() const { return m_children.begin(); }
    Children::const_iterator menu_end() const { return m_children.end(); }
    std::size_t size() const { return m_children.size(); }

    void set_functor_ref(Vwxhelper_functor* functor) { m_functor = functor; }
    Vwxhelper_functor* peek_functor_ref() const { return m_functor; }
    void callback();
    void set_display_name(const std::string& name);
    void set_key_sequence(const Vwxhelper_key_sequence& sequence) { m_key_sequence = sequence; }
    Vwxhelper_key_sequence get_key_sequence() const { return m_key_sequence; }
    bool is_checkable_item() const { return m_checkable; }
    bool check_value() const { return m_checkable && m_check_value; }
    void set_check_value(bool value) { m_check_value = value; }
    bool is_attached() const { return m_attached; }
    void set_attached(bool attached) { m_attached = attached; }
    void popup_menu(const wxPoint& position);

    wxMenu* peek_wxmenu() const { return m_menu; }
    bool is_one_menu_item() const { return m_menu == nullptr; }
    bool is_separator() const;
    wxMenuItem* peek_one_menu_item() const { return m_own_item; }
    void set_one_menu_item(wxMenuItem* item) { m_own_item = item; }
    wxMenuItem* peek_menu_menu_item_ref() const { return m_submenu_item; }
    void set_menu_menu_item_ref(wxMenuItem* item) { m_submenu_item = item; }
    Event_dispatcher* peek_event_dispatcher() const { return m_dispatcher.get(); }

    // Where the menu hangs: the parent menu object, or a menu bar (marked by the repository
    // when it appends the menu there).
    Vwxhelper_menu* peek_parent_menu() const { return m_parent; }
    void set_in_menu_bar(bool in_bar) { m_in_menu_bar = in_bar; }
    bool is_inserted() const { return m_parent || m_in_menu_bar; }
    // Why child cannot go into this menu, or "" when it can.
    std::string refuse_insertion(const Vwxhelper_menu* child) const;

    std::string to_string() const;

private:
    // Why child is not added to this full menu.
    std::string full_message(const Vwxhelper_menu* child) const;
    std::string m_id;
    std::string m_display_name;
    int m_wxid;
    Vwxhelper_functor* m_functor;
    wxMenu* m_menu;
    Vwxhelper_key_sequence m_key_sequence;
    wxWindow* m_parent_window;
    Children m_children;
    wxMenuItem* m_own_item;
    wxMenuItem* m_submenu_item;
    bool m_checkable;
    bool m_check_value;
    std::unique_ptr<Event_dispatcher> m_dispatcher;
    // The window whose menu choices reach this item, while it is connected there.
    wxWindow* m_command_window;
    bool m_attached;
    Vwxhelper_menu* m_parent;
    bool m_in_menu_bar;
};

} // namespace VWXHELPER
} // namespace QV

#endif
