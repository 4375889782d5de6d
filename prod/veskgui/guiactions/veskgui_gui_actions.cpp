/*
 * Builds the application's menus from a GUI resource, connects their items to commands on the
 * frame, and keeps shortcuts and the recent-projects list in step with the settings.
 * register_settings supplies the defaults that initialize later reads; initialize then imports the
 * resource, applies the shortcut settings and binds the items, in that order. A menu choice
 * travels through a functor to run_command and on to the frame. The functors are owned by
 * m_functors, while menu items and the frame hold plain pointers to them. The recent-projects menu
 * reads and writes numbered path settings, and its entries reopen projects through
 * i_file_open_project.
 */
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

#include "prod/veskgui/guiactions/gui_actions_processor_host.h"

#include "base/disk/disk.h"
#include "base/log/log.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/syscheck/system_check.h"
#include "preview/shared/vsettings/vprocessor_base.h"
#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_identifier.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_accelerator.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"

#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <fstream>
#include <iterator>
#include <set>

namespace QV {
namespace VESKGUI {

namespace {

const char* const SHORTCUT_PREFIX = "vesk::shortcut::";
const char* const RECENT_COUNT = "vesk::gui::recent_projects_count";
// Completed with a number counted from 1, so the first stored path lives under
// "vesk::gui::recent_projects_path::1".
const char* const RECENT_PATH = "vesk::gui::recent_projects_path::";
const char* const EXCLUDED = "veskinternal::gui::exclude_shortcut_list";

VWXHELPER::Vwxhelper_log* facade() { return VWXHELPER::Vwxhelper_log::instance(); }

// Yields an empty string for a key that is absent, so callers cannot tell a missing setting from
// an empty one and must handle both alike.
std::string text_of(const VSETTINGS::Settings& settings, const std::string& key)
{
    const auto it = settings.peek_dict().find(key);
    return it == settings.peek_dict().end() ? std::string() : it->second.get_text();
}

} // namespace

const std::vector<Veskgui_gui_actions::Menu_entry>& Veskgui_gui_actions::menu_table()
{
    // Each row names a popup, an item inside it and the item's default shortcut in X11 notation.
    // The last column has two kinds of "none": "" registers an empty shortcut setting, as for
    // file-addshader, while nullptr registers no setting at all, as for help-tutorial. The ids
    // must match those in the GUI resource, or bind_actions counts the item as unbound.
    static const std::vector<Menu_entry> table = {
        {"file-popup", "file-new", "Control+n"},
        {"file-popup", "file-open", "Control+o"},
        {"file-popup", "file-import", "Control+i"},
        {"file-popup", "file-save", "Control+s"},
        {"file-popup", "file-saveas", "Control+Alt+s"},
        {"file-popup", "file-addshader", ""},
        {"file-popup", "file-newexport", ""},
        {"file-popup", "file-exit", "Alt+F4"},
        {"edit-popup", "edit-undo", "Control+z"},
        {"edit-popup", "edit-redo", "Control+y"},
        {"edit-popup", "edit-delete", "Delete"},
        {"edit-popup", "edit-cut", "Control+x"},
        {"edit-popup", "edit-copy", "Control+c"},
        {"edit-popup", "edit-paste", "Control+v"},
        {"edit-popup", "edit-selectall", "Control+a"},
        {"edit-popup", "edit-preferences", ""},
        {"view-popup", "view-frameall", "A"},
        {"view-popup", "view-frameselection", "F"},
        {"view-popup", "view-layout", "Control+l"},
        {"view-popup", "view-fitnodes", nullptr},
        {"view-popup", "view-animate", "Up"},
        {"view-popup", "view-animateforward", "Right"},
        {"view-popup", "view-animatebackword", "Left"},
        {"view-popup", "view-animatereset", "Down"},
        {"view-popup", "view-toggle-toolbox", nullptr},
        {"view-popup", "view-toggle-treeview-toolbox", "Control+Alt+t"},
        {"view-popup", "view-parametereditor", "Control+E"},
        {"view-popup", "view-logwindow", "Control+Alt+l"},
        {"view-popup", "view-systemdiagnostics", ""},
        {"render-popup", "render-scenesetting", ""},
        {"render-popup", "render-preview", "Control+r"},
        {"help-popup", "help-forum", ""},
        {"help-popup", "help-zvonline", ""},
        {"help-popup", "help-userguide", ""},
        {"help-popup", "help-korvidspec", ""},
        {"help-popup", "help-shaderlibrary", ""},
        {"help-popup", "help-tutorial", nullptr},
        {"help-popup", "help-about", ""},
    };
    return table;
}

// Registers only keys that are not registered yet, so values set earlier survive and a repeated
// call changes nothing. Run it before initialize: without shortcut settings, customize_repository
// leaves the accelerators as the resource defined them.
void Veskgui_gui_actions::register_settings(VSETTINGS::Settings& settings)
{
    const auto missing = [&settings](const std::string& key) { return !settings.is_setting_registered(key); };
    for (const Menu_entry& entry : menu_table())
        if (entry.default_shortcut && missing(std::string(SHORTCUT_PREFIX) + entry.id))
            settings.register_setting((std::string(SHORTCUT_PREFIX) + entry.id).c_str(),
                                      VSETTINGS::Settings::STRING, entry.default_shortcut);
    if (missing("veskinternal::io::output_device"))
        settings.register_setting("veskinternal::io::output_device", VSETTINGS::Settings::STRING, "Mod_log:");
    // A list separated by whitespace; get_excluded_key_sequence_set splits it into one key
    // sequence per word.
    if (missing(EXCLUDED))
        settings.register_setting(EXCLUDED, VSETTINGS::Settings::STRING,
                                  "Control+a Control+x Control+c Control+v");
    if (missing(RECENT_COUNT))
        settings.register_setting(RECENT_COUNT, VSETTINGS::Settings::INT, 8);
}

Veskgui_gui_actions::Veskgui_gui_actions(VSETTINGS::Settings& settings)
    : m_settings(settings), m_recent(new Veskgui_recently_used_menu(settings))
{
}

Veskgui_gui_actions::~Veskgui_gui_actions()
{
    // The frame was given raw functor pointers at the end of initialize. They are withdrawn first,
    // because clearing m_functors below destroys the functors they point to.
    if (m_frame) {
        m_frame->set_shortcut_workaround("remove_shortcut", nullptr);
        m_frame->set_shortcut_workaround("restore_shortcut", nullptr);
    }
    // The functors go before the repository whose items refer to them (members are
    // destroyed in reverse order); the recent list's items live in the repository too.
    m_recent.reset();
    m_functors.clear();
}

// Returns false as soon as one setup step fails. The error text goes to the log and is then
// cleared, so a caller that gets false finds get_last_error empty. The frame pointer is kept for
// later calls and for the destructor, and a successful run dereferences it, so it must not be
// null.
bool Veskgui_gui_actions::initialize(Gui_actions_frame* frame, const std::string& path)
{
    m_frame = frame;
    clear_last_error();
    facade()->set_output_device(text_of(m_settings, "veskinternal::io::output_device"));
    facade()->out("Veskgui_gui_actions::initialize, path [" + path + "]\n");
    // The result can be ignored because a failed read falls back to the built-in resource. The
    // error text from that read is dropped on the next line, so it does not show up in the report
    // of a later, unrelated failure.
    import_gui_resource(path);
    clear_last_error();
    const auto failed = [this] {
        facade()->vstat(get_last_error());
        clear_last_error();
        return false;
    };
    // The order matters: the import creates the menus and the accelerator map,
    // customize_repository needs that map, and bind_actions needs those menus.
    if (!setup_repository())
        return failed();
    if (!customize_repository())
        return failed();
    if (!bind_actions())
        return failed();
    // Successful steps may still have left warnings, such as ignored shortcuts; they have already
    // been logged and must not look like a failure of initialize.
    clear_last_error();
    // The raw pointer taken from back() stays valid when m_functors grows, since the vector moves
    // only the owning pointers and not the functors themselves.
    m_functors.emplace_back(VWXHELPER::new_functor(this, &Veskgui_gui_actions::enable_menu_accelerators));
    VWXHELPER::Vwxhelper_functor* restore = m_functors.back().get();
    m_functors.emplace_back(VWXHELPER::new_functor(this, &Veskgui_gui_actions::disable_menu_accelerators));
    VWXHELPER::Vwxhelper_functor* remove = m_functors.back().get();
    m_frame->set_shortcut_workaround("restore_shortcut", restore);
    m_frame->set_shortcut_workaround("remove_shortcut", remove);
    return true;
}

// Leaves text untouched unless the whole file was read and accepted; on failure the reason is
// appended to the last error.
bool Veskgui_gui_actions::import_gui_resource_veskres(const std::string& path, std::string& text)
{
    const std::string prefix = "Error! Veskgui_gui_actions::import_gui_resource_veskres: ";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        append_last_error(prefix + "can not read file [" + path + "] use fallback resource.\n");
        return false;
    }
    std::string content;
    bool read = true;
    try {
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        read = !in.bad();
    } catch (const std::exception&) {
        // A directory opens but cannot be read.
        read = false;
    }
    if (!read) {
        append_last_error(prefix + "can not read file [" + path + "] use fallback resource.\n");
        return false;
    }
    // Rejects empty or nearly empty files: 7 bytes fail, 8 pass. The content itself is not parsed
    // until setup_repository imports it.
    if (content.size() < 8) {
        append_last_error(prefix + "file size is too small, check the file [" + path +
                          "] use fallback resource\n");
        return false;
    }
    text.swap(content);
    return true;
}

// Always returns true, because m_spec ends up holding either the file's text or the fallback
// resource. A bad path therefore shows only in the debug log.
bool Veskgui_gui_actions::import_gui_resource(const std::string& path)
{
    std::string text;
    if (import_gui_resource_veskres(path, text)) {
        m_spec = text;
        facade()->debug("vesk resource file loaded [" + path + "]\n");
    } else {
        m_spec = s_fallback_resource;
        facade()->debug("Error! Veskgui_gui_actions::import_menu_prefs: Can not load vesk GUI "
                        "resource file [" + path + "], using fallback resource.\n");
    }
    return true;
}

// Needs m_spec to be filled by import_gui_resource. The menu bar and main window are handed to the
// repository before the import, and each is skipped if the frame cannot supply it.
bool Veskgui_gui_actions::setup_repository()
{
    if (m_frame && m_frame->get_menu_bar())
        m_repository.set_menubar("menu-bar", m_frame->get_menu_bar());
    if (m_frame)
        m_repository.set_main_window(m_frame->get_window());
    if (!m_repository.import(m_spec)) {
        append_last_error("Error! Veskgui_gui_actions::setup_repository: Vwxhelper_repository import = failed\n");
        return false;
    }
    return true;
}

// Collects the full settings keys of shortcuts that cannot be parsed or that repeat an earlier
// one, and logs each. Empty values mean "no shortcut" and are skipped, so many items may be empty
// without counting as duplicates.
bool Veskgui_gui_actions::is_shortcuts_valid(const CONT::Dictionary& shortcuts,
                                             std::vector<std::string>& bad_keys)
{
    const std::string prefix = "Error! Veskgui_gui_actions::is_shortcuts_valid: ";
    bool valid = true;
    std::set<std::string> seen;
    for (const auto& entry : shortcuts) {
        const std::string& value = entry.second.get_text();
        if (value.empty())
            continue;
        VWXHELPER::Vwxhelper_key_sequence sequence;
        std::string text;
        if (!sequence.set_key_sequence(value, "X11")) {
            // The comparison uses the parsed wx form rather than the setting's text, so two
            // spellings that give the same wx shortcut still collide. If edit-undo were changed to
            // "Control+y" while edit-redo kept it, whichever key the dictionary visits first keeps
            // the shortcut and the other is reported.
            text = prefix + "illegal key sequence. [" + value + "]. ignored.\n";
        } else if (!seen.insert(sequence.get_wx_shortcut_rep()).second) {
            text = prefix + "duplicated key sequence. [" + value + "] of " + entry.first + ", ignored.\n";
        } else {
            continue;
        }
        facade()->vstat(text);
        append_last_error(text);
        bad_keys.push_back(entry.first);
        valid = false;
    }
    return valid;
}

// Replaces the accelerator table and the shortcut text in the menus together. The old strings and
// table are removed before the new ones are made, and the same excluded set goes to both, so the
// menus do not advertise keys that the table leaves out. Does nothing if the resource has no
// accelerator map.
void Veskgui_gui_actions::rebuild_accelerators(const VWXHELPER::Vwxhelper_key_sequence_set& excluded)
{
    VWXHELPER::Vwxhelper_accelerator* accelerator = m_repository.peek_accelerator_map("accelerator");
    if (!accelerator)
        return;
    accelerator->wxwidgets_delete_accelerator_strings_on_menu();
    accelerator->delete_accel_table();
    accelerator->renew_accel_table(excluded);
    accelerator->wxwidgets_add_accelerator_strings_on_menu(excluded);
}

// Copies the shortcut settings into the accelerator map and rebuilds it. Having no shortcut
// settings counts as success and skips the rebuild; a missing accelerator map is an error.
bool Veskgui_gui_actions::customize_repository()
{
    CONT::Dictionary shortcuts;
    CONT::dictionary_key_prefix_filter(m_settings.peek_dict(), SHORTCUT_PREFIX, shortcuts, false);
    if (shortcuts.empty()) {
        facade()->vstat("Veskgui_gui_actions::customize_repository. No shortcut setting.\n");
        return true;
    }
    std::vector<std::string> bad;
    if (!is_shortcuts_valid(shortcuts, bad))
        for (const std::string& key : bad) {
            // A rejected shortcut is blanked both in the local copy, so it is not applied below,
            // and in the settings, so the same complaint does not return from the stored value.
            shortcuts.insert(key, CONT::Dictionary_value(std::string()));
            m_settings.set(key.c_str(), "");
        }
    VWXHELPER::Vwxhelper_accelerator* accelerator = m_repository.peek_accelerator_map("accelerator");
    if (!accelerator) {
        append_last_error("Error! Veskgui_gui_actions::customize_repository: can not find accelerator map.\n");
        return false;
    }
    // Filters a second time, now stripping the prefix: "vesk::shortcut::file-new" becomes
    // "file-new", the id the accelerator map is searched by. The first pass kept full keys because
    // the settings are updated through them.
    CONT::Dictionary by_id;
    CONT::dictionary_key_prefix_filter(shortcuts, SHORTCUT_PREFIX, by_id, true);
    for (const auto& entry : by_id) {
        VWXHELPER::Vwxhelper_accelerator::Accelerator_data* data =
            accelerator->peek_accelerator_data(entry.first);
        // A setting may name an item that the loaded resource lacks; that is only a warning, and
        // the remaining shortcuts are still applied.
        if (!data) {
            const std::string text = "Warning: no such accel entry. [" + entry.first + "], ignored.\n";
            facade()->vstat(text);
            append_last_error(text);
            continue;
        }
        // An empty setting leaves the sequence default-constructed, and assigning it below
        // replaces whatever shortcut the resource gave the item.
        VWXHELPER::Vwxhelper_key_sequence sequence;
        if (!entry.second.get_text().empty())
            sequence.set_key_sequence(entry.second.get_text(), "X11");
        data->set_key_sequence(sequence);
    }
    // Startup passes an empty set, so no shortcut is held back until disable_menu_accelerators
    // runs.
    rebuild_accelerators(VWXHELPER::Vwxhelper_key_sequence_set());
    return true;
}

VWXHELPER::Vwxhelper_menu* Veskgui_gui_actions::peek_menu_popup(const std::string& id)
{
    VWXHELPER::Vwxhelper_menu* menu = m_repository.peek_vwxhelpermenu(id);
    if (!menu)
        append_last_error("Error! Veskgui_gui_actions::peek_menu_popup: can not find menu id [" + id + "]\n");
    return menu;
}

// Stores a plain reference to the functor in the item, so the functor must outlive it; m_functors
// keeps ownership. The menu must not be null, which bind_actions ensures by returning early when a
// popup is missing.
bool Veskgui_gui_actions::bind_item(VWXHELPER::Vwxhelper_menu* menu, const std::string& id,
                                    VWXHELPER::Vwxhelper_functor* functor)
{
    VWXHELPER::Vwxhelper_menu* item = menu->peek_menu(id);
    if (!item) {
        append_last_error("Error! Veskgui_gui_actions::bind_item: " + menu->get_id() + " has no menu [" +
                          id + "]. can not set a functor.\n");
        return false;
    }
    item->set_functor_ref(functor);
    return true;
}

// Creates a functor that carries menu_id as its argument, so one method, run_command, serves every
// table entry. Ownership stays in m_functors, and the list receives only the raw pointer for
// bind_item.
void Veskgui_gui_actions::append_func(Binding_list& list, const std::string& menu_id)
{
    typedef void (Veskgui_gui_actions::*Command)(std::string);
    m_functors.emplace_back(
        new VWXHELPER::Vwxhelper_class_member_functor_arg1<Veskgui_gui_actions*, Command, std::string>(
            this, &Veskgui_gui_actions::run_command, menu_id));
    list.emplace_back(menu_id, m_functors.back().get());
}

void Veskgui_gui_actions::run_command(std::string menu_id)
{
    if (m_frame)
        m_frame->run_menu_command(menu_id);
}

// A missing popup is fatal, but a missing item within a popup is only counted and written to the
// debug log, so a reduced resource can still start.
bool Veskgui_gui_actions::bind_actions()
{
    static const char* const menus[] = {"file-popup", "edit-popup", "view-popup", "render-popup",
                                        "help-popup"};
    VWXHELPER::Vwxhelper_menu* found[5];
    bool all = true;
    // Looks up the five popups before testing the outcome, so the error text names each missing
    // one and nothing is bound to an incomplete set.
    for (int i = 0; i < 5; ++i) {
        found[i] = peek_menu_popup(menus[i]);
        all = all && found[i];
    }
    if (!all)
        return false;
    int unbound = 0;
    for (int i = 0; i < 5; ++i) {
        Binding_list list;
        for (const Menu_entry& entry : menu_table())
            if (entry.menu == std::string(menus[i]))
                append_func(list, entry.id);
        for (const auto& pair : list)
            if (!bind_item(found[i], pair.first, pair.second))
                ++unbound;
        // Index 0 is file-popup; the recent-projects menu is set up once its ordinary items have
        // been bound.
        if (i == 0)
            setup_recently_used_project_menu();
    }
    if (m_repository.peek_vwxhelpermenu("debug-popup"))
        bind_debug_actions();
    // The appended error text may also hold earlier shortcut warnings, since it is not cleared
    // between customize_repository and this point.
    if (unbound)
        facade()->debug("Warning! Veskgui_gui_actions::bind_actions: " + std::to_string(unbound) +
                        " items are not bound.\n" + get_last_error());
    return true;
}

// Settles the number of recent entries, makes sure a path setting exists for each, and fills the
// menu from the stored paths. A resource without this menu is tolerated.
void Veskgui_gui_actions::setup_recently_used_project_menu()
{
    int count = 0;
    const std::string text = text_of(m_settings, RECENT_COUNT);
    try {
        size_t used = 0;
        count = text.empty() ? 0 : std::stoi(text, &used);
        // The whole text must be a number: "12" gives 12, but "12abc" stops after 2 of 5
        // characters and becomes 0. Empty text and values that make stoi throw also end as 0,
        // which the range check turns into 8.
        if (used != text.size())
            count = 0;
    } catch (...) {
        count = 0;
    }
    if (count < 1 || count > 64) {
        facade()->out("Error! vesk::gui::recent_projects_count is out of range (" + std::to_string(count) +
                      "), should be [1, 64). Set to 8\n");
        count = 8;
        // The corrected count is stored back, so later readers of the setting see the value used
        // here.
        if (m_settings.is_setting_registered(RECENT_COUNT))
            m_settings.set(RECENT_COUNT, count);
        else
            m_settings.register_setting(RECENT_COUNT, VSETTINGS::Settings::INT, count);
    }
    for (int n = 1; n <= count; ++n) {
        const std::string key = RECENT_PATH + std::to_string(n);
        if (!m_settings.is_setting_registered(key))
            m_settings.register_setting(key.c_str(), VSETTINGS::Settings::STRING, "");
    }
    if (!m_recent->initialize(&m_repository, "file-recently-used-0-popup",
                              "file-recently-used-0-item-clear", "file-recently-used-0-item-", false)) {
        facade()->debug("Warning! Veskgui_gui_actions::setup_recently_used_project_menu: the "
                        "resource has no recent-projects menu.\n");
        return;
    }
    // setup must come before set_entry_to_menu, which builds its lookup keys from the prefix given
    // here.
    m_recent->setup(this, RECENT_PATH);
    m_recent->set_entry_to_menu(m_settings.peek_dict());
    m_recent->update_display();
}

void Veskgui_gui_actions::view_logwindow_gui(bool show)
{
    if (m_frame)
        m_frame->view_logwindow_gui(show);
}

void Veskgui_gui_actions::i_file_exit()
{
    if (m_frame)
        m_frame->file_exit_gui();
}

// Clears the last error first, so after a failure get_last_error describes this load alone.
// Without a frame it returns false and adds no error text.
bool Veskgui_gui_actions::i_file_open_project(const std::string& path)
{
    clear_last_error();
    std::string error;
    const bool opened = m_frame && m_frame->i_file_open_project(path, error);
    append_last_error(error);
    return opened;
}

// Puts the path at the front of the list, then saves the list to the settings and refreshes the
// menu. An empty path is ignored.
void Veskgui_gui_actions::record_recent_project(const std::string& path)
{
    if (path.empty())
        return;
    m_recent->push_front_entry_with_keep_capacity(path);
    m_recent->get_entry_from_menu(m_settings.peek_dict());
    m_recent->update_display();
}

void Veskgui_recently_used_menu::setup(Veskgui_gui_actions* actions, const std::string& key_prefix)
{
    m_actions = actions;
    m_key_prefix = key_prefix;
}

std::string Veskgui_recently_used_menu::get_key(const std::string& key_prefix, int n)
{
    return key_prefix + std::to_string(n);
}

void Veskgui_recently_used_menu::set_entry_to_menu(const CONT::Dictionary& dictionary)
{
    CONT::Dictionary stored;
    CONT::dictionary_key_prefix_filter(dictionary, m_key_prefix, stored, false);
    if (stored.empty())
        return;
    // Runs from the highest number down because each push goes to the front. With paths 1=a, 2=b,
    // 3=c and room for three, it pushes c, b, a, and the menu reads a, b, c. Blank slots are
    // skipped.
    for (int n = get_entry_capacity(); n >= 1; --n) {
        const auto it = stored.find(get_key(m_key_prefix, n));
        if (it != stored.end() && !it->second.get_text().empty())
            push_front_entry_with_keep_capacity(it->second.get_text());
    }
}

// Blanks the old slots before writing the current entries, so a list that shrank leaves no stale
// paths in the higher numbers. The blanking works on m_settings, so the dictionary passed in
// should be that same one, as it is for both callers here. Menu position 0 is stored under number
// 1.
void Veskgui_recently_used_menu::get_entry_from_menu(CONT::Dictionary& dictionary)
{
    after_clear_action_hook();
    for (int i = 0; i < get_current_entry_size(); ++i)
        dictionary.insert(get_key(m_key_prefix, i + 1),
                          CONT::Dictionary_value(get_display_entry_by_position(i)));
}

void Veskgui_recently_used_menu::after_clear_action_hook()
{
    CONT::Dictionary& values = m_settings.peek_dict();
    for (int n = 1; n <= get_entry_capacity(); ++n) {
        const std::string key = get_key(m_key_prefix, n);
        // Blanks a slot instead of removing it, and does not create slots that were undefined;
        // set_entry_to_menu treats a blank one as unused.
        if (values.is_defined(key))
            values.insert(key, CONT::Dictionary_value(std::string()));
    }
}

// Opens the chosen project. Success moves its entry to the front and saves the new order; a
// missing file or a failed load shows an error and drops the entry from the menu.
void Veskgui_recently_used_menu::selected_action(int position)
{
    // Copied before the list changes, because the position may refer to another entry once this
    // one is erased or moved.
    const std::string path = get_display_entry_by_position(position);
    if (!m_actions) {
        facade()->debug("Error! Veskgui_recently_used_menu::selected_action: no veskgui_gui_actions resident");
        return;
    }
    // A directory is handled like a missing file, since a project must be a file.
    if (!DISK::access(path.c_str(), false, true) || DISK::is_directory(path.c_str())) {
        m_actions->show_error_dialog("Can not find the project file [" + path + "].\nDoes the file exist?");
        erase_entry_by_position(position);
        update_display();
        return;
    }
    if (m_actions->i_file_open_project(path)) {
        facade()->info("Load project [" + path + "]... done\n");
        re_push_front_entry_by_position(position);
        get_entry_from_menu(m_settings.peek_dict());
        update_display();
        return;
    }
    m_actions->show_error_dialog("Error loading project file [" + path + "]:\n" + m_actions->get_last_error());
    erase_entry_by_position(position);
    update_display();
}

// Parses the excluded-shortcut setting word by word. A word that is not a valid key sequence is
// logged and skipped, and the others still count. The default setting gives four sequences,
// Control+a, x, c and v.
VWXHELPER::Vwxhelper_key_sequence_set Veskgui_gui_actions::get_excluded_key_sequence_set() const
{
    VWXHELPER::Vwxhelper_key_sequence_set set(true);
    std::istringstream words(text_of(m_settings, EXCLUDED));
    std::string token;
    while (words >> token) {
        VWXHELPER::Vwxhelper_key_sequence sequence;
        if (sequence.set_key_sequence(token, "X11"))
            set.insert(sequence);
        else
            facade()->error("Error! Veskgui_gui_actions::get_excluded_key_sequence_set: invalid key sequence [" +
                            token + "]\n");
    }
    return set;
}

// Holds back only the sequences in the exclusion setting; other menu shortcuts stay active. The
// setting is read again on each call, so a change takes effect the next time. The frame calls this
// through its "remove_shortcut" functor.
void Veskgui_gui_actions::disable_menu_accelerators()
{
    if (!m_frame || !m_frame->is_alive())
        return;
    rebuild_accelerators(get_excluded_key_sequence_set());
}

// Counterpart of disable_menu_accelerators: rebuilding with an empty exclusion set brings the
// held-back shortcuts back, both in the table and in the menu text.
void Veskgui_gui_actions::enable_menu_accelerators()
{
    if (!m_frame || !m_frame->is_alive())
        return;
    rebuild_accelerators(VWXHELPER::Vwxhelper_key_sequence_set());
}

// Renames Ambrel classes and nodes whose names are not legal Korvid identifiers, changing the
// library in place. Legal names are left alone, and each change is logged as a warning.
void Veskgui_gui_actions::fix_project_identifiers(COMPILER::Graph_library& library)
{
    const auto warn = [](const char* format, const std::string& from, const std::string& to) {
        // Only the message depends on the log module being present; the renaming goes ahead
        // without it.
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::COMP, 16, format, from.c_str(), to.c_str());
    };
    for (const auto& node_class : library.classes()) {
        // Classes of other kinds keep their names even if illegal, whereas the loop over nodes
        // makes no such distinction.
        if (node_class->get_kind() != COMPILER::Graph_node_class::Kind::Ambrel)
            continue;
        const std::string name = node_class->get_name();
        const std::string legal = COMPILER::make_legal_korvid_identifier(name);
        if (legal == name)
            continue;
        warn("illegal Korvid identifier \"%s\". Ambrel will be renamed to \"%s\".", name, legal);
        node_class->set_name(legal);
    }
    for (const auto& node : library.nodes()) {
        const std::string name = node->get_name();
        const std::string legal = COMPILER::make_legal_korvid_identifier(name);
        if (legal == name)
            continue;
        warn("illegal Korvid identifier \"%s\". Node will be renamed to \"%s\".", name, legal);
        node->set_name(legal);
    }
}

// Blocks until the user closes the dialog. The text must be UTF-8, as wxString::FromUTF8 gives an
// empty string for invalid input. Without a frame the dialog is given no parent window.
void Veskgui_gui_actions::show_info_dialog(const std::string& text)
{
    wxMessageDialog dialog(m_frame ? m_frame->get_window() : nullptr, wxString::FromUTF8(text.c_str()),
                           "Info", wxOK | wxICON_INFORMATION);
    dialog.ShowModal();
}

void Veskgui_gui_actions::show_error_dialog(const std::string& text)
{
    wxMessageDialog dialog(m_frame ? m_frame->get_window() : nullptr, wxString::FromUTF8(text.c_str()),
                           "Error", wxOK | wxICON_ERROR);
    dialog.ShowModal();
}

// True only if the user picks Yes. default_yes decides just which button is preselected, so pass
// false where an absent-minded Enter should mean No.
bool Veskgui_gui_actions::show_yes_or_no_dialog(const std::string& text, bool default_yes)
{
    wxMessageDialog dialog(m_frame ? m_frame->get_window() : nullptr, wxString::FromUTF8(text.c_str()),
                           "Question", wxYES_NO | wxICON_NONE | (default_yes ? wxYES_DEFAULT : wxNO_DEFAULT));
    return dialog.ShowModal() == wxID_YES;
}

void Veskgui_gui_actions::view_systemdiagnostics_gui()
{
    System_check* check = System_check::instance();
    // The check runs anew on each call and must come before the messages are fetched for display.
    check->perform_hardware_check();
    display_info_dialog(m_frame ? m_frame->get_window() : nullptr, "System Diagnostics",
                        check->get_last_all_message());
}

} // namespace VESKGUI
} // namespace QV
