#include "prod/veskgui/vwxhelper/widgets/vwxhelper_accelerator.h"

#include "preview/shared/vwxhelper/core/vwxhelper_wxidmanager.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <wx/accel.h>

#include <vector>

namespace QV {
namespace VWXHELPER {

void Vwxhelper_accelerator::Event_dispatcher::on_accel_command(wxCommandEvent& event)
{
    if (m_owner)
        m_owner->run_entry(event.GetId());
}

Vwxhelper_accelerator::Vwxhelper_accelerator(const std::string& id, wxWindow* parent,
                                             int repository_uid)
    : m_repository_uid(repository_uid), m_parent_window(parent), m_id(id),
      m_dispatcher(new Event_dispatcher(this)), m_add_shortcut_text(false),
      m_default_format("wxWidgets")
{
}

Vwxhelper_accelerator::~Vwxhelper_accelerator()
{
    if (wxWindow* window = m_parent_window.get()) {
        for (const auto& entry : m_entries)
            window->Unbind(wxEVT_MENU, &Event_dispatcher::on_accel_command, m_dispatcher.get(),
                           entry.first);
        window->SetAcceleratorTable(wxNullAcceleratorTable);
    }
}

void Vwxhelper_accelerator::run_entry(int wxev_id)
{
    Entries::iterator found = m_entries.find(wxev_id);
    if (found == m_entries.end())
        return;
    Vwxhelper_menu* menu = found->second.peek_menu_ref();
    Vwxhelper_log::instance()->vout("DEBUG: on_accel_command: keyseq = " +
                                    found->second.get_key_sequence().to_string() +
                                    ", calling callback " + (menu ? menu->get_id() : "") + "\n");
    if (menu)
        menu->callback();
}

bool Vwxhelper_accelerator::add_accelerator(const Vwxhelper_key_sequence& sequence,
                                            Vwxhelper_menu* menu)
{
    if (!menu)
        return false;
    const std::string prefix = "Error! Vwxhelper_accelerator::add_accelerator: ";
    if (!sequence.to_string().empty()) {
        for (const auto& entry : m_entries) {
            const Accelerator_data& data = entry.second;
            const std::string other = data.peek_menu_ref() ? data.peek_menu_ref()->get_id() : "";
            if (!data.get_key_sequence().is_empty() &&
                data.get_key_sequence().is_same_shortcut(sequence)) {
                Vwxhelper_log::instance()->out(prefix + "duplicate accelerator key sequence with " +
                                               other + "\n");
                return false;
            }
            if (data.peek_menu_ref() == menu) {
                Vwxhelper_log::instance()->out(prefix + "duplicate assignment to menu " + other +
                                               "\n");
                return false;
            }
        }
    }
    const std::string string_id = "ACCEL:" + menu->get_id() + ":" + sequence.to_string();
    const int wxev_id = Vwxhelper_wxidmanager::instance()->get_wxid(m_repository_uid, string_id);
    if (wxWindow* window = m_parent_window.get())
        window->Bind(wxEVT_MENU, &Event_dispatcher::on_accel_command, m_dispatcher.get(), wxev_id);
    const Accelerator_data& added = m_entries[wxev_id] = Accelerator_data(wxev_id, sequence, menu);
    renew_accel_table(Vwxhelper_key_sequence_set());
    // When every other label shows its shortcut already, only the new one changes:
    // relabelling every item at every add made building the menus quadratic in the
    // toolkit's label updates.
    if (m_add_shortcut_text) {
        if (m_all_shortcuts_shown)
            show_shortcut(added);
        else
            wxwidgets_add_accelerator_strings_on_menu(Vwxhelper_key_sequence_set());
    }
    return true;
}

bool Vwxhelper_accelerator::remove_accelerator(const std::string& menu_id)
{
    Accelerator_data* data = peek_accelerator_data(menu_id);
    if (!data)
        return false;
    const int wxev_id = data->get_wxev_id();
    // The toolkit turns a shortcut text in a label into a live shortcut of its own, so the
    // removed entry's text goes with it.
    if (Vwxhelper_menu* menu = data->peek_menu_ref())
        set_label(menu, menu->get_display_name());
    if (wxWindow* window = m_parent_window.get())
        window->Unbind(wxEVT_MENU, &Event_dispatcher::on_accel_command, m_dispatcher.get(),
                       wxev_id);
    m_entries.erase(wxev_id);
    renew_accel_table(Vwxhelper_key_sequence_set());
    if (m_add_shortcut_text)
        wxwidgets_add_accelerator_strings_on_menu(Vwxhelper_key_sequence_set());
    return true;
}

Vwxhelper_accelerator::Accelerator_data*
Vwxhelper_accelerator::peek_accelerator_data(const std::string& menu_id)
{
    for (auto& entry : m_entries)
        if (entry.second.peek_menu_ref() && entry.second.peek_menu_ref()->get_id() == menu_id)
            return &entry.second;
    return nullptr;
}

void Vwxhelper_accelerator::renew_accel_table(const Vwxhelper_key_sequence_set& excluded)
{
    wxWindow* window = m_parent_window.get();
    if (!window)
        return;
    if (m_entries.empty()) {
        window->SetAcceleratorTable(wxNullAcceleratorTable);
        return;
    }
    std::vector<wxAcceleratorEntry> table;
    for (const auto& entry : m_entries) {
        const Vwxhelper_key_sequence sequence = entry.second.get_key_sequence();
        if (sequence.is_empty() || excluded.has_key_sequenece(sequence))
            continue;
        table.emplace_back(sequence.get_flag(), sequence.get_keycode(), entry.first);
    }
    window->SetAcceleratorTable(wxAcceleratorTable(int(table.size()), table.data()));
}

void Vwxhelper_accelerator::delete_accel_table()
{
    wxwidgets_delete_accelerator_strings_on_menu();
    if (wxWindow* window = m_parent_window.get())
        window->SetAcceleratorTable(wxNullAcceleratorTable);
}

void Vwxhelper_accelerator::set_label(Vwxhelper_menu* menu, const std::string& label)
{
    if (!menu)
        return;
    if (menu->is_one_menu_item()) {
        if (menu->peek_one_menu_item())
            menu->peek_one_menu_item()->SetItemLabel(to_wx(label));
    } else if (menu->peek_wxmenu()) {
        menu->peek_wxmenu()->SetTitle(to_wx(label));
    }
}

void Vwxhelper_accelerator::wxwidgets_add_accelerator_strings_on_menu(
    const Vwxhelper_key_sequence_set& excluded)
{
    bool all = true;
    for (const auto& entry : m_entries) {
        const Vwxhelper_key_sequence sequence = entry.second.get_key_sequence();
        if (excluded.has_key_sequenece(sequence)) {
            all = false;
            continue;
        }
        show_shortcut(entry.second);
    }
    m_all_shortcuts_shown = all;
}

void Vwxhelper_accelerator::show_shortcut(const Accelerator_data& entry)
{
    Vwxhelper_menu* menu = entry.peek_menu_ref();
    if (!menu)
        return;
    const std::string shortcut = entry.get_key_sequence().get_wx_shortcut_rep();
    set_label(menu, shortcut.empty() ? menu->get_display_name() : menu->get_display_name() + "\t" + shortcut);
}

void Vwxhelper_accelerator::wxwidgets_delete_accelerator_strings_on_menu()
{
    m_all_shortcuts_shown = m_entries.empty();
    for (const auto& entry : m_entries)
        if (Vwxhelper_menu* menu = entry.second.peek_menu_ref())
            set_label(menu, menu->get_display_name());
}

void Vwxhelper_accelerator::set_configuration(const CONT::Dictionary& options)
{
    if (&options != &m_configuration)
        m_configuration = options;
    if (m_configuration.is_defined("ADD_SHORTCUT_STRING_ON_MENU")) {
        m_add_shortcut_text = m_configuration.get<bool>("ADD_SHORTCUT_STRING_ON_MENU", false);
        // Labels left as they were while texts were off: the next add relabels them all.
        m_all_shortcuts_shown = m_entries.empty();
    }
    if (m_configuration.is_defined("KEY_SEQUENCE_DEFAULT_FORMAT")) {
        const std::string format =
            m_configuration.get<std::string>("KEY_SEQUENCE_DEFAULT_FORMAT", "");
        if (format == "wxWidgets" || format == "X11")
            m_default_format = format;
        else
            Vwxhelper_log::instance()->out("Error! Vwxhelper_accelerator::set_configuration: "
                                           "no such default format [" + format + "], ignored.\n");
    }
}

void Vwxhelper_accelerator::get_configuration(CONT::Dictionary* options)
{
    m_configuration.insert("ADD_SHORTCUT_STRING_ON_MENU", CONT::Dictionary_value(m_add_shortcut_text));
    m_configuration.insert("KEY_SEQUENCE_DEFAULT_FORMAT", CONT::Dictionary_value(m_default_format));
    if (options && options != &m_configuration)
        *options = m_configuration;
}

} // namespace VWXHELPER
} // namespace QV
