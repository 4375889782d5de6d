// The GUI resource repository: reads a resource text (header "# zever 1" or "# yam 1", then
// "new" statements and "modify" blocks), builds the menu bar, menus, items, separators,
// accelerators and option dialogs it declares, and finds them again by id:
//
//   Vwxhelper_repository repository;
//   repository.set_menubar("menu-bar", frame->GetMenuBar());
//   repository.set_main_window(frame);
//   if (!repository.import(text)) ...           // what was built before a failure stays
//   repository.peek_vwxhelpermenu("file-popup")->peek_menu("file-open")->set_functor_ref(f);
//
// Resource texts are user files: every problem is a message, never a crash. The repository
// owns the menu objects, accelerators and functors it made and deletes them with itself;
// toolkit menus it made that hang nowhere, and a menu bar no frame took, go with it too.
// Option dialogs are children of the main window and go with that window.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_REPOSITORY_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_REPOSITORY_H

#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_accelerator.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_tabnotebook.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_repository
{
public:
    // Menus ("new GVMenu") one repository makes. The toolkit walks every live menu as it makes
    // or frees one, so a file of ten thousand menus held the program for minutes; the one past
    // the bound stops the import with a message, as an item past a menu's bound does.
    static const std::size_t MAX_MENUS = 1000;

    typedef std::map<std::string, Vwxhelper_tabnotebook*> Tabnotebooks;
    typedef std::map<std::string, Vwxhelper_accelerator*> Accelerators;

    Vwxhelper_repository();
    ~Vwxhelper_repository();
    Vwxhelper_repository(const Vwxhelper_repository&) = delete;
    Vwxhelper_repository& operator=(const Vwxhelper_repository&) = delete;

    void set_main_window(wxWindow* window) { m_main_window = window; }
    wxWindow* peek_main_window() const { return m_main_window; }
    int get_repository_uid() const { return m_repository_uid; }

    bool import(const std::string& text);
    static bool check_header(const std::string& text, std::string& message);
    void reset_parser() { m_modified_id.clear(); }
    void set_current_modified_id(const std::string& id);
    std::string get_current_modified_id() const { return m_modified_id; }
    std::string get_symbol_typename(const std::string& id) const;
    bool add_symbol(const std::string& id, const std::string& type_name);
    // Enters an object under its id; a second one under the same id is a definition error.
    template <class Object>
    bool enter_once(std::map<std::string, Object*>& table, const std::string& id, Object* object,
                    const char* caller, const char* kind);

    bool parse_new_block();
    bool parse_modify_block();
    bool parse_add_block();
    bool parse_add_line();
    bool parse_with_option_block(CONT::Dictionary& options);
    bool parse_option_line(const std::string& key, CONT::Dictionary& options);

    bool add_menu_to_menubar(const std::string& id, const std::string& label,
                             CONT::Dictionary& options);
    bool add_menu_to_menu(const std::string& id, const std::string& label, CONT::Dictionary& options);
    bool add_menuitem_to_menu(const std::string& id, const std::string& label,
                              CONT::Dictionary& options);
    bool add_menuseparator_to_menu(const std::string& id, const std::string& label);
    bool add_io_widget_to_one_tab(const std::string& type, const std::string& id,
                                  const std::string& label, CONT::Dictionary& options);

    bool set_menubar(const std::string& id, wxMenuBar* bar);
    bool set_vwxhelpermenu(Vwxhelper_menu* menu);
    bool set_accelerator_map(Vwxhelper_accelerator* accelerator);
    bool set_tabnotebook_and_tabs(Vwxhelper_tabnotebook* notebook);

    wxMenuBar* peek_menubar(const std::string& id) const;
    Vwxhelper_menu* peek_vwxhelpermenu(const std::string& id) const;
    Vwxhelper_accelerator* peek_accelerator_map(const std::string& id) const;
    Vwxhelper_tabnotebook* peek_tabnotebook(const std::string& id) const;
    Vwxhelper_tabnotebook* peek_tabnotebook_by_full_tabid(const std::string& full_tab_id) const;
    Vwxhelper_tab* peek_tab_by_full_tabid(const std::string& full_tab_id) const;
    Tabnotebooks::const_iterator tabs_begin() const { return m_tabnotebooks.begin(); }
    Tabnotebooks::const_iterator tabs_end() const { return m_tabnotebooks.end(); }
    int tabnotebook_size() const { return int(m_tabnotebooks.size()); }
    Accelerators::const_iterator accelmap_begin() const { return m_accelerators.begin(); }
    Accelerators::const_iterator accelmap_end() const { return m_accelerators.end(); }
    int accelerator_map_size() const { return int(m_accelerators.size()); }

    // The messages written and not yet cleared.
    std::string get_message_text() const { return m_message.str(); }

private:
    std::string line() const { return std::to_string(m_lex.get_line_number()); }
    void log_message();
    // The menu defined under id; null, with a message under own's name, when there is none.
    Vwxhelper_menu* existing_menu(const std::string& own, const std::string& id);
    void clear_message() { m_message.str(""); m_message.clear(); }

    int m_repository_uid;
    std::ostringstream m_message;
    Vwxhelper_repository_lex m_lex;
    wxWindow* m_main_window;
    std::map<std::string, wxMenuBar*> m_menubars;
    std::map<std::string, Vwxhelper_menu*> m_menus;
    Tabnotebooks m_tabnotebooks;
    Accelerators m_accelerators;
    std::map<std::string, std::string> m_symbols;
    std::string m_modified_id;
    std::vector<std::unique_ptr<Vwxhelper_functor>> m_functors;

    // What the repository made and therefore destroys.
    std::vector<std::unique_ptr<Vwxhelper_menu>> m_owned_menus;
    // The toolkit menus among them.
    std::size_t m_made_menus = 0;
    std::vector<std::unique_ptr<Vwxhelper_accelerator>> m_owned_accelerators;
    std::vector<wxMenuBar*> m_owned_menubars;
};

} // namespace VWXHELPER
} // namespace QV

#endif
