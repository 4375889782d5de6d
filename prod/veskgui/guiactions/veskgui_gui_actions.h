// The GUI action dispatcher of the editor's main window. It turns the GUI resource (the
// user's resource file, or the built-in one when that is missing or too short) into the
// frame's menu bar and accelerator table, applies the "vesk::shortcut::" + menu id settings,
// binds every menu id of its table to a command, and takes the shortcuts of plain text
// editing out of the accelerators while a text field has the focus.
//
//   Veskgui_gui_actions actions(settings);
//   actions.initialize(&frame, user_dir + "/veskmenu_prefs.vres");
#ifndef PROD_VESKGUI_GUIACTIONS_VESKGUI_GUI_ACTIONS_H
#define PROD_VESKGUI_GUIACTIONS_VESKGUI_GUI_ACTIONS_H

#include "base/attr/dict/dictionary.h"
#include "base/path/path.h"
#include "base/system/module.h"
#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"
#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_menuitem_queue.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class wxFrame;
class wxMenuBar;

namespace QV {
namespace COMPILER {
class Graph_library;
class Graph_node;
class Graph_node_class;
}

namespace VSDK {
class IGraph_view;
class IVesk;
}
namespace VSETTINGS {
class Settings;
class Vprocessor_base;
}
namespace VESKGUI {

class Api_graph_view;
class Gui_actions_processor_host;
class Project;

// What the dispatcher needs of the main window it serves.
class Gui_actions_frame {
public:
    virtual ~Gui_actions_frame() = default;
    virtual wxFrame* get_window() = 0;
    virtual wxMenuBar* get_menu_bar() = 0;
    // Cleared once the frame starts to close; accelerators are then left alone.
    virtual bool is_alive() const { return true; }
    // Runs the command of a menu id of the dispatcher's table.
    virtual void run_menu_command(const std::string& menu_id) = 0;
    // Hands the tree-view panel the functor it calls when its search field takes ("remove_shortcut")
    // or gives up ("restore_shortcut") the focus; null withdraws it.
    virtual void set_shortcut_workaround(const std::string&, VWXHELPER::Vwxhelper_functor*) {}
    virtual void view_logwindow_gui(bool) {}
    // The exit command: closes the window, after the save question for a modified project.
    virtual void file_exit_gui() {}
    // Opens a project file as a script or the recent-projects menu does: after the save
    // question (true without opening when it is cancelled), with a fresh undo history. False
    // when the file does not load, with the reason appended to `error`.
    virtual bool i_file_open_project(const std::string&, std::string& error)
    {
        error += "Error! no project can be opened here.\n";
        return false;
    }

    // What scripts and the debug menu reach through the dispatcher. The open project and its
    // graph view (null without one).
    virtual Project* peek_project() { return nullptr; }
    virtual Api_graph_view* peek_graph_view() { return nullptr; }
    // A new programming-interface wrapper of that graph view; null without one.
    virtual VSDK::IGraph_view* new_graph_view_interface() { return nullptr; }
    // The user data folder, where the debug menu keeps its toolbox files; empty without one.
    virtual std::string user_data_dir() const { return std::string(); }
    // The installation's default toolbox file; empty without one.
    virtual std::string default_toolbox_path() const { return std::string(); }
    // Adds the top-level node to the canvas's selection, keeping the rest; clears it.
    virtual void select_node(COMPILER::Graph_node*) {}
    virtual void clear_node_selection() {}
    // The tree-view toolbox panel: its state into the settings and back, reset from option
    // values, saved to and loaded from a file, loaded from the default and the user toolbox.
    virtual void update_treeview_panel_option() {}
    virtual void apply_treeview_panel_option() {}
    virtual void reset_treeview_panel(const CONT::Dictionary&) {}
    virtual void save_treeview_panel(const std::string&) {}
    virtual void load_treeview_panel(const std::string&) {}
    virtual void load_toolbox_treeview_panel(const std::string&, const std::string&) {}
    // For the node listing: the shader library's source-code classes, then its graph classes;
    // false without a shader library.
    virtual bool list_node_classes(std::vector<const COMPILER::Graph_node_class*>&) { return false; }
    // For the state dump: the editor module's handle on the path module; null without one.
    virtual SYSTEM::Access_module<PATH::Path_module>* peek_path_module() { return nullptr; }
};

class Veskgui_gui_actions;

// The File menu's list of the projects used last, most recent first, kept in the settings
// under key prefix + 1, 2, ... (an empty value is an empty slot).
class Veskgui_recently_used_menu : public VWXHELPER::Vwxhelper_menuitem_queue {
public:
    explicit Veskgui_recently_used_menu(VSETTINGS::Settings& settings) : m_settings(settings) {}
    void setup(Veskgui_gui_actions* actions, const std::string& key_prefix);
    static std::string get_key(const std::string& key_prefix, int n);
    void set_entry_to_menu(const CONT::Dictionary& dictionary);
    void get_entry_from_menu(CONT::Dictionary& dictionary);
    void after_clear_action_hook() override;
    void selected_action(int position) override;

private:
    VSETTINGS::Settings& m_settings;
    Veskgui_gui_actions* m_actions = nullptr;
    std::string m_key_prefix;
};

class Veskgui_gui_actions {
public:
    // One entry of the menu table: the main menu, the item and its default shortcut setting
    // (null where none is registered).
    struct Menu_entry {
        const char* menu;
        const char* id;
        const char* default_shortcut;
    };
    static const std::vector<Menu_entry>& menu_table();
    // Registers the shortcut defaults of the table and the dispatcher's other settings where
    // they are missing.
    static void register_settings(VSETTINGS::Settings& settings);

    static const char* const s_fallback_resource;

    explicit Veskgui_gui_actions(VSETTINGS::Settings& settings);
    ~Veskgui_gui_actions();
    Veskgui_gui_actions(const Veskgui_gui_actions&) = delete;
    Veskgui_gui_actions& operator=(const Veskgui_gui_actions&) = delete;

    // The whole start-up; true when the menus are bound.
    bool initialize(Gui_actions_frame* frame, const std::string& resource_path);
    // The main window served; null before initialize.
    Gui_actions_frame* peek_frame() const { return m_frame; }
    // The file's text, or the built-in text; always true.
    bool import_gui_resource(const std::string& path);
    bool import_gui_resource_veskres(const std::string& path, std::string& text);
    std::string get_gui_spec() const { return m_spec; }
    VWXHELPER::Vwxhelper_repository& peek_repository() { return m_repository; }

    bool setup_repository();
    bool customize_repository();
    // Every non-empty value must be a key sequence used by no other key; the keys of the
    // others are collected (the first met of a duplicate keeps its shortcut).
    bool is_shortcuts_valid(const CONT::Dictionary& shortcuts, std::vector<std::string>& bad_keys);
    bool bind_actions();
    bool bind_item(VWXHELPER::Vwxhelper_menu* menu, const std::string& id,
                   VWXHELPER::Vwxhelper_functor* functor);
    VWXHELPER::Vwxhelper_menu* peek_menu_popup(const std::string& id);
    // The recent-projects count (1 to 64, else 8) and its path keys.
    void setup_recently_used_project_menu();

    VWXHELPER::Vwxhelper_key_sequence_set get_excluded_key_sequence_set() const;
    void disable_menu_accelerators();
    void enable_menu_accelerators();

    // The last-error buffer.
    std::string get_last_error() const { return m_last_error.str(); }
    void append_last_error(const std::string& text) { m_last_error << text; }
    void clear_last_error() { m_last_error.str(std::string()); m_last_error.clear(); }

    // The command a bound menu item runs.
    void run_command(std::string menu_id);

    // Gives legal Korvid names to the packaged classes and top-level nodes whose names are
    // not, with one warning each; references to them are not rewritten.
    void fix_project_identifiers(COMPILER::Graph_library& library);
    // Modal boxes over the main window: "Info" and "Error" with OK, "Question" with Yes and
    // No (the default as asked); true when Yes was pressed.
    void show_info_dialog(const std::string& text);
    void show_error_dialog(const std::string& text);
    bool show_yes_or_no_dialog(const std::string& text, bool default_yes);
    // Runs the graphics check anew and shows its whole report.
    void view_systemdiagnostics_gui();

    void view_logwindow_gui(bool show);
    void i_file_exit();
    // The frame's script-style open; the reason of a failure goes to the last-error buffer.
    bool i_file_open_project(const std::string& path);
    // After a successful open or save: the path goes first in the recent-projects list, and
    // the list into the settings.
    void record_recent_project(const std::string& path);
    Veskgui_recently_used_menu& peek_recent_menu() { return *m_recent; }

    // The programmable surface: what command scripts, processors and the debug menu call.
    // Results are booleans; details go to the last-error buffer or the caller's error text.
    std::string i_get_last_error() const { return get_last_error(); }
    void i_append_last_error(const std::string& text) { append_last_error(text); }
    void i_clear_last_error() { clear_last_error(); }
    // The script command "veskgui_gui_actions": the arguments name the command first.
    bool i_menu_action(const std::vector<std::string>& arguments, std::string& error);
    bool i_menu_action_check_args(const std::vector<std::string>& arguments, std::size_t count,
                                  std::string& error);
    CONT::Dictionary& i_peek_option();
    void i_set_option(const CONT::Dictionary& options);
    void get_gui_data_from_tabs(CONT::Dictionary& values);
    void set_gui_data_to_tabs(const CONT::Dictionary& values);
    // A new wrapper of the main frame's graph view; null without one.
    VSDK::IGraph_view* i_get_igraph_view();
    std::vector<std::string> i_get_instantiated_node_name_vector();
    std::vector<std::string> i_get_selected_instanciated_node_vector();
    bool i_add_select_instanciated_node(const std::string& name);
    void i_deselect_instanciated_node_all();
    // Runs a command-script file through the gscript interpreter, or through the runner
    // installed with set_script_runner.
    bool i_debug_run_gscript_file(const std::string& path);
    bool i_debug_vprocessor_new_processor();
    bool i_debug_vprocessor_initialize();
    bool i_debug_vprocessor_run();
    bool i_debug_vprocessor_step();
    VSETTINGS::Vprocessor_base* peek_debug_processor() const { return m_processor.get(); }
    // The programming-interface root the shader-export processor compiles through; not owned.
    void set_vesk_interface(VSDK::IVesk* root) { m_root = root; }
    VSDK::IVesk* get_vesk_interface() const { return m_root; }

    // Takes the place of the gscript interpreter (an empty runner restores it): runs the file
    // with the dispatcher, false with the reason in error.
    using Script_runner =
        std::function<bool(Veskgui_gui_actions& actions, const std::string& path, std::string& error)>;
    void set_script_runner(Script_runner runner) { m_script_runner = std::move(runner); }

    // The debug menu ("debug-popup") and the debug options notebook ("dlg-debug"), when the
    // resource declares them.
    void bind_debug_actions();
    void debug_vprocessor_run_gui();
    void debug_vprocessor_initialize_gui();
    void debug_vprocessor_step_gui();
    void debug_run_gscript_file_gui();
    void debug_toggle_treeview_panel_gui();
    void debug_reset_treeview_panel_gui();
    void debug_save_serialized_treeview_panel_gui();
    void debug_load_serialized_treeview_panel_gui();
    void debug_load_toolbox1_treeview_panel_gui();
    void debug_preference_apply_callback();
    void debug_preference_update_callback();

private:
    typedef std::vector<std::pair<std::string, VWXHELPER::Vwxhelper_functor*>> Binding_list;
    void append_func(Binding_list& list, const std::string& menu_id);
    void rebuild_accelerators(const VWXHELPER::Vwxhelper_key_sequence_set& excluded);

    VSETTINGS::Settings& m_settings;
    Gui_actions_frame* m_frame = nullptr;
    std::string m_spec;
    std::stringstream m_last_error;
    VWXHELPER::Vwxhelper_repository m_repository;
    std::vector<std::unique_ptr<VWXHELPER::Vwxhelper_functor>> m_functors;
    std::unique_ptr<Veskgui_recently_used_menu> m_recent;

    // The processor points at the host, so the host goes last.
    std::unique_ptr<Gui_actions_processor_host> m_processor_host;
    std::unique_ptr<VSETTINGS::Vprocessor_base> m_processor;
    VSDK::IVesk* m_root = nullptr;
    Script_runner m_script_runner;

    void run_debug_processor_gui(bool (Veskgui_gui_actions::*operation)());
    bool finish_processor_call(bool ok, const std::string& prefix, const std::string& what);
};

} // namespace VESKGUI
} // namespace QV

#endif
