// The dispatcher as the editor's programmable surface: the script command, options and the
// tab notebooks, node selection by name, processors, and the debug menu.
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

#include "prod/veskgui/guiactions/gui_actions_gscript.h"
#include "prod/veskgui/guiactions/gui_actions_processor_host.h"

#include "prod/veskgui/project/project.h"
#include "preview/shared/vsettings/vprocessor_base.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menu.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_tabnotebook.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"

#include <wx/frame.h>

namespace QV {
namespace VESKGUI {

namespace {

VWXHELPER::Vwxhelper_log* facade() { return VWXHELPER::Vwxhelper_log::instance(); }

const char* const MENU_ACTION = "Error! Veskgui_gui_actions::i_menu_action: ";
// Settings key whose text selects the kind of processor that i_debug_vprocessor_new_processor asks
// the factory for.
const char* const PROCESSOR_TYPE = "veskinternal::vprocessor::vprocessor_type";

// Joins the user data folder and a name that must bring its own leading slash: "/home/u" and
// "/user_toolbox.tbx" give "/home/u/user_toolbox.tbx". Without a frame or a folder the result is
// empty rather than the bare name, which would point at the file system root; callers take empty
// as nothing to do.
std::string user_file(const Gui_actions_frame* frame, const char* name)
{
    const std::string folder = frame ? frame->user_data_dir() : std::string();
    return folder.empty() ? std::string() : folder + name;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The script command

bool Veskgui_gui_actions::i_menu_action_check_args(const std::vector<std::string>& arguments,
                                                   std::size_t count, std::string& error)
{
    // The count includes the command name itself, so a command with one parameter asks for 2.
    // Calling i_file_open_project without a file name has size 1 and yields "It should be 2
    // instead of 1". The message replaces whatever the caller had in error.
    if (arguments.size() == count)
        return true;
    error = "Error! Veskgui_gui_actions::i_menu_action_check_args: wrong number of arguments. "
            "It should be " + std::to_string(count) + " instead of " +
            std::to_string(arguments.size()) + "\n";
    return false;
}

// Dispatches on arguments[0] by exact, case-sensitive comparison. Each branch checks its own
// argument count first, so arguments[1] is read only once it is known to exist. Usage mistakes are
// reported through error, while a failed open is reported through the log.
bool Veskgui_gui_actions::i_menu_action(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.empty()) {
        error = std::string(MENU_ACTION) +
                "wrong number of arguments. At least one argument should exist.";
        return false;
    }
    const std::string& command = arguments[0];
    if (command == "i_file_open_project") {
        if (!i_menu_action_check_args(arguments, 2, error))
            return false;
        // The reason for a failure sits in the last-error buffer, so it is logged from there and
        // error keeps what the caller passed in.
        if (!i_file_open_project(arguments[1])) {
            facade()->out(std::string(MENU_ACTION) + i_get_last_error());
            return false;
        }
        return true;
    }
    if (command == "i_file_exit") {
        if (!i_menu_action_check_args(arguments, 1, error))
            return false;
        // i_file_exit returns nothing, so true here means the command was recognised and issued,
        // not that the window has closed.
        i_file_exit();
        return true;
    }
    if (command == "help") {
        facade()->out("Help: veskgui_gui_actions \"command\" \"arg0\" \"arg1\" ...\n"
                      "[command]\n"
                      "  - help ... this message.\n"
                      "  - i_file_open_project filename\n"
                      "         ... open project file of filename\n");
        return true;
    }
    error = std::string(MENU_ACTION) + "Error! unknow menu command. See veskgui_gui_actions \"help\"";
    return false;
}

// ---------------------------------------------------------------------------------------
// Options and tabs

CONT::Dictionary& Veskgui_gui_actions::i_peek_option() { return m_settings.peek_dict(); }

// Merges the options into the settings, so keys absent from them stay, and then shows them in the
// tabs. The tabs receive just the options passed, not the whole settings.
void Veskgui_gui_actions::i_set_option(const CONT::Dictionary& options)
{
    // Compared by address: i_peek_option hands out a reference to this very dictionary, so a
    // caller may edit it in place and pass it back. Merging it into itself is skipped, but the
    // tabs are still refreshed below.
    if (&options == &m_settings.peek_dict())
        facade()->out("Warning! Veskgui_gui_actions::i_set_option: identical option substitution\n");
    else
        m_settings.peek_dict().insert_all(options);
    set_gui_data_to_tabs(options);
}

// Adds the configuration of every tab in every notebook to values. The dictionary is not cleared
// first, so entries already there under other keys survive, and without notebooks it comes back
// untouched.
void Veskgui_gui_actions::get_gui_data_from_tabs(CONT::Dictionary& values)
{
    if (m_repository.tabnotebook_size() == 0) {
        facade()->out("No tabs, no data.\n");
        return;
    }
    for (auto notebook = m_repository.tabs_begin(); notebook != m_repository.tabs_end(); ++notebook)
        for (auto tab = notebook->second->begin(); tab != notebook->second->end(); ++tab) {
            // A new dictionary for each tab keeps one tab from seeing the entries collected from
            // the tabs before it.
            CONT::Dictionary fresh;
            tab->second->get_configuration(&fresh);
            values.insert_all(fresh);
        }
}

// The reverse of get_gui_data_from_tabs: each tab is given the complete dictionary, not a part cut
// out for it, so values may hold keys that concern other tabs.
void Veskgui_gui_actions::set_gui_data_to_tabs(const CONT::Dictionary& values)
{
    if (m_repository.tabnotebook_size() == 0) {
        facade()->out("No tabs, no data.\n");
        return;
    }
    for (auto notebook = m_repository.tabs_begin(); notebook != m_repository.tabs_end(); ++notebook)
        for (auto tab = notebook->second->begin(); tab != notebook->second->end(); ++tab)
            tab->second->set_configuration(values);
}

// ---------------------------------------------------------------------------------------
// Node instances

VSDK::IGraph_view* Veskgui_gui_actions::i_get_igraph_view()
{
    return m_frame ? m_frame->new_graph_view_interface() : nullptr;
}

// Names follow the order of the library's node list. A missing frame, project or library gives an
// empty list and no error, so callers can't tell that from a project without nodes.
std::vector<std::string> Veskgui_gui_actions::i_get_instantiated_node_name_vector()
{
    std::vector<std::string> names;
    Project* project = m_frame ? m_frame->peek_project() : nullptr;
    COMPILER::Graph_library* library = project ? project->get_graph_lib() : nullptr;
    if (library)
        for (const auto& node : library->nodes())
            names.push_back(node->get_name());
    return names;
}

// Same walk as i_get_instantiated_node_name_vector, kept to the nodes the project reports as
// selected.
std::vector<std::string> Veskgui_gui_actions::i_get_selected_instanciated_node_vector()
{
    std::vector<std::string> names;
    Project* project = m_frame ? m_frame->peek_project() : nullptr;
    COMPILER::Graph_library* library = project ? project->get_graph_lib() : nullptr;
    if (library)
        for (const auto& node : library->nodes())
            if (project->is_selected(node.get()))
                names.push_back(node->get_name());
    return names;
}

bool Veskgui_gui_actions::i_add_select_instanciated_node(const std::string& name)
{
    Project* project = m_frame ? m_frame->peek_project() : nullptr;
    COMPILER::Graph_node* node = project ? project->find_node(name) : nullptr;
    // A null node covers a missing frame, a missing project and an unknown name alike. Past this
    // check m_frame can't be null, because a node is found only through it.
    if (!node) {
        // The buffer is not cleared first, so several failed selections in a row leave all their
        // messages for the caller to read.
        i_append_last_error("Error! Veskgui_gui_actions::i_add_select_instanciated_node: no such node instance [" +
                            name + "]");
        return false;
    }
    m_frame->select_node(node);
    return true;
}

void Veskgui_gui_actions::i_deselect_instanciated_node_all()
{
    if (m_frame)
        m_frame->clear_node_selection();
}

// ---------------------------------------------------------------------------------------
// Command scripts and processors

bool Veskgui_gui_actions::i_debug_run_gscript_file(const std::string& path)
{
    facade()->out("# Run gscript [" + path + "].\n");
    // Cleared before the script starts, so that what remains afterwards comes from this run,
    // including messages left by dispatcher functions the script called.
    i_clear_last_error();
    std::string error;
    bool ok;
    // An installed runner replaces the interpreter completely; it gets this dispatcher, so its
    // calls act on the same settings and last-error buffer.
    if (m_script_runner) {
        ok = m_script_runner(*this, path, error);
    } else {
        // The interpreter holds a pointer to this dispatcher object, so it is declared first:
        // locals are destroyed in reverse order, and it outlives the script.
        Gui_actions_gscript_dispatcher dispatcher(*this);
        VSETTINGS::Vsettings_gscript script(&dispatcher);
        ok = script.run_script_file(path, error);
    }
    if (!ok) {
        // Appended, not assigned, so earlier messages from the script's own commands stay in front
        // of the interpreter's reason.
        i_append_last_error(error);
        return false;
    }
    return true;
}

// Replaces the resident processor with one of the type named in the settings. The old one is
// dropped before the new one is made, so a failure leaves none resident. The last-error buffer is
// not cleared here; the initialize and run callers do that.
bool Veskgui_gui_actions::i_debug_vprocessor_new_processor()
{
    if (m_processor) {
        facade()->vout("Deleted processor [" + m_processor->get_classname() + "]\n");
        m_processor.reset();
    }
    // The factory gets this copy of the settings, so option changes must be merged into the
    // settings before this point to reach the new processor.
    CONT::Dictionary options = m_settings.peek_dict();
    const auto found = options.find(PROCESSOR_TYPE);
    const std::string type = found == options.end() ? std::string() : found->second.get_text();
    // The host is made on first use and then shared by all later processors. It must outlive them,
    // since they keep pointing at it.
    if (!m_processor_host)
        m_processor_host.reset(new Gui_actions_processor_host(*this));
    m_processor.reset(VSETTINGS::new_vprocessor(type, options, m_processor_host.get(), m_processor_host.get(),
                                                m_processor_host.get()));
    // Callers must stop on false: m_processor is null then, and both they and
    // finish_processor_call dereference it.
    if (!m_processor) {
        i_append_last_error("Error! Veskgui_gui_actions::i_debug_vprocessor_new_processor: can not initialize "
                            "vprocessor [" + type + "]\nNo such processor?\n");
        facade()->out(i_get_last_error());
        return false;
    }
    return true;
}

// Common ending of initialize, run and step. Success leaves the processor resident for later
// steps; failure records and logs the reason and discards the processor, so a following step
// reports that none is resident.
bool Veskgui_gui_actions::finish_processor_call(bool ok, const std::string& prefix, const std::string& what)
{
    if (ok)
        return true;
    // The processor's own message has to be fetched before the reset below destroys it.
    i_append_last_error(prefix + what + m_processor->get_last_error());
    facade()->out(i_get_last_error());
    m_processor.reset();
    return false;
}

// Makes a new processor each time and, on success, leaves it resident, which is what
// i_debug_vprocessor_step needs to work on.
bool Veskgui_gui_actions::i_debug_vprocessor_initialize()
{
    i_clear_last_error();
    if (!i_debug_vprocessor_new_processor())
        return false;
    return finish_processor_call(m_processor->initialize(),
                                 "Error! Veskgui_gui_actions::i_debug_vprocessor_initialize: ",
                                 "Fail to initialize the vprocessor.\n");
}

// Starts from a new processor too, so it does not continue one that was initialized or partly
// stepped before; that one is discarded.
bool Veskgui_gui_actions::i_debug_vprocessor_run()
{
    i_clear_last_error();
    if (!i_debug_vprocessor_new_processor())
        return false;
    return finish_processor_call(m_processor->run_processor(),
                                 "Error! Veskgui_gui_actions::i_debug_vprocessor_run: ",
                                 "Fail to run the vprocessor.\n");
}

// Unlike initialize and run, this works on the resident processor and never creates one.
// Initialize followed by repeated steps is the intended path through these three.
bool Veskgui_gui_actions::i_debug_vprocessor_step()
{
    i_clear_last_error();
    const std::string prefix = "Error! Veskgui_gui_actions::i_debug_vprocessor_step: ";
    if (!m_processor) {
        i_append_last_error(prefix + "no processor resident.\n");
        return false;
    }
    // Reaching the end counts as a failure for the caller, but the processor stays resident,
    // whereas a step that fails in finish_processor_call removes it.
    if (!m_processor->can_next()) {
        i_append_last_error(prefix + "can not step further.\n");
        return false;
    }
    return finish_processor_call(m_processor->step(nullptr), prefix, "Fail to step the vprocessor.\n");
}

// ---------------------------------------------------------------------------------------
// The debug menu and the debug options notebook

void Veskgui_gui_actions::bind_debug_actions()
{
    typedef void (Veskgui_gui_actions::*Command)();
    // The notebook and the menu below are independent: a resource may declare either one alone,
    // and a missing one is skipped without a message.
    if (VWXHELPER::Vwxhelper_tabnotebook* notebook = m_repository.peek_tabnotebook("dlg-debug")) {
        // m_functors owns every functor and the widgets get bare pointers. Those stay valid as the
        // vector grows, because reallocation moves the unique_ptr elements and not the functors
        // they own.
        m_functors.emplace_back(new VWXHELPER::Vwxhelper_class_member_functor<Veskgui_gui_actions*, Command>(
            this, &Veskgui_gui_actions::debug_preference_apply_callback));
        notebook->set_apply_functor_ref(m_functors.back().get());
        m_functors.emplace_back(new VWXHELPER::Vwxhelper_class_member_functor<Veskgui_gui_actions*, Command>(
            this, &Veskgui_gui_actions::debug_preference_update_callback));
        notebook->set_update_functor_ref(m_functors.back().get());
        // No functor has been added since the previous line, so back() is still the update
        // functor: opening the notebook and pressing its update control fill the tabs the same
        // way.
        notebook->set_before_show_hook_functor_ref(m_functors.back().get());
    }
    static const struct {
        const char* id;
        Command command;
    } items[] = {
        {"debug-vprocessor-run", &Veskgui_gui_actions::debug_vprocessor_run_gui},
        {"debug-vprocessor-initialize", &Veskgui_gui_actions::debug_vprocessor_initialize_gui},
        {"debug-vprocessor-step", &Veskgui_gui_actions::debug_vprocessor_step_gui},
        {"debug-run-gscript-file", &Veskgui_gui_actions::debug_run_gscript_file_gui},
        {"debug-toggle-treeview-panel", &Veskgui_gui_actions::debug_toggle_treeview_panel_gui},
        {"debug-reset-treeview-panel", &Veskgui_gui_actions::debug_reset_treeview_panel_gui},
        {"debug-save-serialized-treeview-panel", &Veskgui_gui_actions::debug_save_serialized_treeview_panel_gui},
        {"debug-load-serialized-treeview-panel", &Veskgui_gui_actions::debug_load_serialized_treeview_panel_gui},
        {"debug-load-toolbox1-treeview-panel", &Veskgui_gui_actions::debug_load_toolbox1_treeview_panel_gui},
    };
    VWXHELPER::Vwxhelper_menu* menu = m_repository.peek_vwxhelpermenu("debug-popup");
    if (!menu)
        return;
    int failed = 0;
    for (const auto& item : items) {
        m_functors.emplace_back(new VWXHELPER::Vwxhelper_class_member_functor<Veskgui_gui_actions*, Command>(
            this, item.command));
        // A failed item is counted and the loop goes on, so one entry absent from the resource
        // does not cost the others their binding. Its functor simply stays in m_functors.
        if (!bind_item(menu, item.id, m_functors.back().get()))
            ++failed;
    }
    if (failed)
        facade()->out("Error! Veskgui_gui_actions::bind_debug_actions: failed to bound " +
                      std::to_string(failed) + " items.\n");
}

// Wraps a processor call for the menu: tab values go into the settings, the operation runs, and
// the settings go back to the tabs. On failure the tabs are left alone and the last-error text is
// shown, but the merged settings are kept.
void Veskgui_gui_actions::run_debug_processor_gui(bool (Veskgui_gui_actions::*operation)())
{
    // The processor sees the options as they stand in the notebook.
    CONT::Dictionary tab_values;
    get_gui_data_from_tabs(tab_values);
    m_settings.peek_dict().insert_all(tab_values);
    if ((this->*operation)())
        set_gui_data_to_tabs(m_settings.peek_dict());
    else
        show_error_dialog(i_get_last_error());
}

void Veskgui_gui_actions::debug_vprocessor_run_gui()
{
    run_debug_processor_gui(&Veskgui_gui_actions::i_debug_vprocessor_run);
}

void Veskgui_gui_actions::debug_vprocessor_initialize_gui()
{
    run_debug_processor_gui(&Veskgui_gui_actions::i_debug_vprocessor_initialize);
}

void Veskgui_gui_actions::debug_vprocessor_step_gui()
{
    run_debug_processor_gui(&Veskgui_gui_actions::i_debug_vprocessor_step);
}

void Veskgui_gui_actions::debug_run_gscript_file_gui()
{
    VSETTINGS::File_chooser chooser(m_frame ? m_frame->get_window() : nullptr, "gscript_files", "open");
    std::string path;
    // Ends quietly when no file was chosen; an empty path counts as none.
    if (!chooser.get_open_file(path) || path.empty())
        return;
    if (!i_debug_run_gscript_file(path))
        show_info_dialog("Error! Veskgui_gui_actions::debug_run_gscript_file_gui: run gscript failed\n" +
                         i_get_last_error());
}

// Goes through the ordinary menu command, so the debug item and the View item share one
// implementation.
void Veskgui_gui_actions::debug_toggle_treeview_panel_gui() { run_command("view-toggle-treeview-toolbox"); }

// Stores the tab values in the settings first, then resets the panel from those tab values alone
// rather than from the whole settings.
void Veskgui_gui_actions::debug_reset_treeview_panel_gui()
{
    CONT::Dictionary tab_values;
    get_gui_data_from_tabs(tab_values);
    m_settings.peek_dict().insert_all(tab_values);
    if (m_frame)
        m_frame->reset_treeview_panel(tab_values);
}

// Writes to the same fixed file name that debug_load_serialized_treeview_panel_gui reads, so the
// pair makes a round trip. Each save goes to that one file, and without a user data folder nothing
// happens.
void Veskgui_gui_actions::debug_save_serialized_treeview_panel_gui()
{
    const std::string path = user_file(m_frame, "/user_toolbox3_tmp.tbx");
    if (m_frame && !path.empty())
        m_frame->save_treeview_panel(path);
}

void Veskgui_gui_actions::debug_load_serialized_treeview_panel_gui()
{
    const std::string path = user_file(m_frame, "/user_toolbox3_tmp.tbx");
    if (m_frame && !path.empty())
        m_frame->load_treeview_panel(path);
}

// Only the user folder is required: the default toolbox path may be empty and is passed on as it
// is.
void Veskgui_gui_actions::debug_load_toolbox1_treeview_panel_gui()
{
    const std::string user = user_file(m_frame, "/user_toolbox.tbx");
    if (m_frame && !user.empty())
        m_frame->load_toolbox_treeview_panel(m_frame->default_toolbox_path(), user);
}

// Runs in two stages: the frame first writes the panel's current state into the settings, then the
// settings fill the tabs. In the other order the tabs would show the panel state of the previous
// update.
void Veskgui_gui_actions::debug_preference_update_callback()
{
    if (m_frame)
        m_frame->update_treeview_panel_option();
    // Taken after the frame's update, so the copy includes the panel state just written.
    const CONT::Dictionary copy = m_settings.peek_dict();
    set_gui_data_to_tabs(copy);
}

// Takes the edited tabs over into the settings first, because each later step, from the log to the
// panel, works from the settings and would otherwise use the old values.
void Veskgui_gui_actions::debug_preference_apply_callback()
{
    CONT::Dictionary tab_values;
    get_gui_data_from_tabs(tab_values);
    m_settings.peek_dict().insert_all(tab_values);
    const CONT::Dictionary& options = m_settings.peek_dict();
    const auto device = options.find("veskinternal::io::output_device");
    // A missing device key is passed on as an empty name, so the call is made on every apply.
    facade()->set_output_device(device == options.end() ? std::string() : device->second.get_text());
    const auto verbose = options.find("veskinternal::io::vwxhelper_log_verbose");
    // Only the exact text "1" turns verbose logging on; a missing key, "0" or "true" turns it off.
    facade()->set_verbose_mode(verbose != options.end() && verbose->second.get_text() == "1");
    // Applies the shortcut settings again, so shortcuts edited in the settings take effect without
    // a restart.
    customize_repository();
    if (m_frame)
        m_frame->apply_treeview_panel_option();
}

} // namespace VESKGUI
} // namespace QV
