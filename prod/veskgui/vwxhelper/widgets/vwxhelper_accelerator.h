// Keyboard shortcuts of one window bound to menu objects. Each entry pairs a key sequence
// with a menu object under a toolkit command id; the window's accelerator table is rebuilt
// from the entries, leaving out those an exclusion set holds, and a shortcut runs the menu
// object's callback exactly as choosing the item does.
//
// Shortcuts the toolkit takes for one key are one shortcut here: letters do not differ by
// case, so "Control+a" after "Control+A" is refused as a duplicate.
//
// The toolkit also makes a shortcut text behind a tab in a menu label a live shortcut of its
// own. Switching shortcuts off therefore always takes the texts off the labels as well
// (delete_accel_table, remove_accelerator); an exclusion set is applied with the sequence
// delete_accel_table, wxwidgets_delete_accelerator_strings_on_menu, renew_accel_table(set),
// wxwidgets_add_accelerator_strings_on_menu(set).
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_ACCELERATOR_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_ACCELERATOR_H

#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <memory>
#include <unordered_map>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_accelerator : public Vwxhelper_widget_interface
{
public:
    class Accelerator_data
    {
    public:
        Accelerator_data() : m_wxev_id(-1), m_menu(nullptr) {}
        Accelerator_data(int wxev_id, const Vwxhelper_key_sequence& sequence, Vwxhelper_menu* menu)
            : m_wxev_id(wxev_id), m_key_sequence(sequence), m_menu(menu)
        {
        }
        int get_wxev_id() const { return m_wxev_id; }
        Vwxhelper_key_sequence get_key_sequence() const { return m_key_sequence; }
        void set_key_sequence(const Vwxhelper_key_sequence& sequence) { m_key_sequence = sequence; }
        Vwxhelper_menu* peek_menu_ref() const { return m_menu; }

    private:
        int m_wxev_id;
        Vwxhelper_key_sequence m_key_sequence;
        Vwxhelper_menu* m_menu;
    };

    class Event_dispatcher : public wxEvtHandler
    {
    public:
        explicit Event_dispatcher(Vwxhelper_accelerator* owner) : m_owner(owner) {}
        void on_accel_command(wxCommandEvent& event);

    private:
        Vwxhelper_accelerator* m_owner;
    };

    typedef std::unordered_map<int, Accelerator_data> Entries;

    Vwxhelper_accelerator(const std::string& id, wxWindow* parent, int repository_uid);
    // Unbinds its handlers and switches the window's table off when the window still exists.
    ~Vwxhelper_accelerator() override;
    Vwxhelper_accelerator(const Vwxhelper_accelerator&) = delete;
    Vwxhelper_accelerator& operator=(const Vwxhelper_accelerator&) = delete;

    std::string get_classname() const override { return "Vwxhelper_accelerator"; }
    std::string get_id() const override { return m_id; }
    int get_wxid() const override { return -1; }
    std::string get_display_name() const override { return "accelerator"; }
    void set_configuration(const CONT::Dictionary& options) override;
    void get_configuration(CONT::Dictionary* options) override;

    bool add_accelerator(const Vwxhelper_key_sequence& sequence, Vwxhelper_menu* menu);
    bool remove_accelerator(const std::string& menu_id);
    Accelerator_data* peek_accelerator_data(const std::string& menu_id);
    void renew_accel_table(const Vwxhelper_key_sequence_set& excluded);
    void delete_accel_table();
    void wxwidgets_add_accelerator_strings_on_menu(const Vwxhelper_key_sequence_set& excluded);
    void wxwidgets_delete_accelerator_strings_on_menu();

    std::string get_key_sequence_default_format() const { return m_default_format; }
    int size() const { return int(m_entries.size()); }
    Entries::const_iterator begin() const { return m_entries.begin(); }
    Entries::const_iterator end() const { return m_entries.end(); }
    wxWindow* peek_parent_window() const { return m_parent_window.get(); }
    int get_assoc_repository_uid() const { return m_repository_uid; }

    void run_entry(int wxev_id);

private:
    static void set_label(Vwxhelper_menu* menu, const std::string& label);
    // The entry's menu label with its shortcut text behind a tab.
    static void show_shortcut(const Accelerator_data& entry);

    int m_repository_uid;
    wxWeakRef<wxWindow> m_parent_window;
    std::string m_id;
    Entries m_entries;
    std::unique_ptr<Event_dispatcher> m_dispatcher;
    CONT::Dictionary m_configuration;
    bool m_add_shortcut_text;
    // Every entry's label shows its shortcut, as the last relabelling of all left them.
    bool m_all_shortcuts_shown = true;
    std::string m_default_format;
};

} // namespace VWXHELPER
} // namespace QV

#endif
