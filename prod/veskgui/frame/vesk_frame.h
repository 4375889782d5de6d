// The editor's main window: the four sash panes (palette toolbox, tree-view toolbox, graph
// canvas, parameter editor), the status line, the log window, the open project and the
// commands of the menus. The editor module creates it through the factory the program hands
// over, with the editor's views (Editor_views: the toolbox and parameter panes' views, the
// scene-settings window), and fills its menu bar with the GUI actions, which it then keeps
// and destroys first.
//
//   mod_veskgui->set_views(views);
//   mod_veskgui->set_app_frame_factory(Vesk_frame::factory());
//   mod_veskgui->create_app_frame();
//
// The questions and messages the commands show go through Frame_prompts, so a caller can
// answer them without a person (tests do).
#ifndef PROD_VESKGUI_FRAME_VESK_FRAME_H
#define PROD_VESKGUI_FRAME_VESK_FRAME_H

#include "prod/veskgui/editor_module/app_frame.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/frame/canvas_popup_host.h"
#include "prod/veskgui/frame/debug_canvas_host.h"
#include "prod/veskgui/frame/frame_text.h"
#include "prod/veskgui/frame/project_files.h"
#include "prod/veskgui/frame/startup_style_hold.h"
#include "prod/veskgui/frame/toolbox_host.h"
#include "prod/veskgui/guiapi/canvas_graph_view.h"
#include "prod/veskgui/project/project.h"
#include "prod/veskgui/canvas/graph_view.h"
#include "prod/veskgui/vgraph/graph_clipboard.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "preview/renderer/vesk_renderer.h"
#include "shadergraph/model/korvid_source.h"

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class wxSashLayoutWindow;
class wxSashEvent;
class wxMenuBar;

namespace QV {
namespace VSDK {
class IExternal_renderer_plugin;
}
namespace VEXPLORE {
class Vexplore_treeview_panel;
}
namespace VESKGUI {

class Api_parameter_view;
class Api_tool_view;
class Cursor;
class Graphics_window;
class Ogl_graphics_window;
class Log_window;
class Canvas_drop_host;
class Toolbox_sources;
class Veskgui_library_manager;

// The modal questions and messages of the frame's commands.
class Frame_prompts {
public:
    virtual ~Frame_prompts() = default;
    // wxID_YES, wxID_NO or wxID_CANCEL.
    virtual int ask_yes_no_cancel(wxWindow* parent, const std::string& text, const std::string& title);
    // A file of the file kind ("project_files") for "open" or "save"; false when none chosen.
    virtual bool choose_file(wxWindow* parent, const std::string& kind, const std::string& mode,
                             std::string& path);
    // The warning box with the default caption.
    virtual void warn(wxWindow* parent, const std::string& text);
    virtual void show_errors(wxWindow* parent, const std::string& caption,
                             const std::vector<COMPILER::Korvid_error>& errors);
    virtual void show_error_text(wxWindow* parent, const std::string& caption, const std::string& text);
    virtual void show_message(wxWindow* parent, const std::string& text, const std::string& title);
};

class Vesk_frame : public wxFrame, public App_frame, public Project_view, public VGRAPH::Status_message_callback,
                   public VUNDO::Checkpoint_host {
public:
    enum {
        ID_TOOLBOX_PANE = 16816,
        ID_TREEVIEW_PANE = 16817,
        ID_GRAPH_PANE = 16818,
        ID_PARAMETER_PANE = 16823,
        ID_GRAPH_VIEW = 16824,
        ID_TOOL_VIEW = 16825,
        ID_UNDO = 6012,
        ID_REDO = 6013,
        ID_FIRST_EXPORTER = 6050,
        ID_LAST_EXPORTER = 6150,
        ID_FIRST_RENDERER = 6151,
        ID_LAST_RENDERER = 6251,
    };

    Vesk_frame(const wxPoint& position, const wxSize& size, Editor_views views = Editor_views());
    ~Vesk_frame() override;

    // The toolbox a start reads: the user's own, or the one named by a .tvx file on the
    // command line (its path without the extension), with the messages of its reading.
    struct Startup_library {
        std::string treeview_base;
        bool has_treeview = false;
        std::unique_ptr<Veskgui_library_manager> library;
        std::vector<COMPILER::Korvid_error> errors;
    };
    static Mod_veskgui::App_frame_factory factory();
    void set_prompts(std::unique_ptr<Frame_prompts> prompts) { m_prompts = std::move(prompts); }

    // App_frame
    void initialize_before_show_window() override;
    void SetMenuBar(wxMenuBar* menubar) override;
    void initialize_after_show_window() override;
    void refresh() override;
    void adopt_gui_actions(std::unique_ptr<Veskgui_gui_actions> actions) override;
    Veskgui_gui_actions* peek_gui_actions() override { return m_actions.get(); }
    void menus_built() override;
    // The exporter menu command of that id: the exporter at id - ID_FIRST_EXPORTER exports the
    // canvas's selected node.
    void run_exporter_command(int id);
    // The render plug-in's renderers into the render preview manager.
    void file_external_renderers(VSDK::IExternal_renderer_plugin* plugin);
    // The external-renderer window over the canvas's view; false when no renderer is filed.
    bool open_external_renderer_window();
    // Gui_actions_frame
    wxFrame* get_window() override { return this; }
    wxMenuBar* get_menu_bar() override { return m_menubar; }
    bool is_alive() const override { return m_alive; }
    void run_menu_command(const std::string& menu_id) override;
    void view_logwindow_gui(bool show) override;
    void file_exit_gui() override;
    bool i_file_open_project(const std::string& path, std::string& error) override;
    std::string user_data_dir() const override;
    std::string default_toolbox_path() const override;
    void set_shortcut_workaround(const std::string& type, VWXHELPER::Vwxhelper_functor* functor) override;
    bool list_node_classes(std::vector<const COMPILER::Graph_node_class*>& classes) override;
    SYSTEM::Access_module<PATH::Path_module>* peek_path_module() override;
    // Project_view
    void invalidate() override;

    void message(const std::string& text) override;
    // Checkpoint_host: undo steps hold the project as text and restore it through
    // open_string_as_file, which leaves the project as it was when the text does not load.
    std::string project_text(VSDK::IVesk_renderer*& renderer) override;
    bool restore_project_text(const std::string& text, VSDK::IVesk_renderer* renderer) override;
    bool write_project_file(const std::string& path) override;
    bool open_project_file(const std::string& path) override;
    // The editor's user-interface font: sans-serif, 9 points for size class 1, 10 for 2 and 11
    // otherwise, "DejaVu LGC Sans" where the toolkit has it.
    static wxFont get_os_specific_font(int size_class, int weight);
    void update_title();
    void store_size();
    void do_size();
    // The log window, made when first needed: until then its writer keeps the lines, in order.
    Log_window* log_window();
    void check_plugins();
    void activate();

    // Project files.
    bool file_new_gui();
    void file_new();
    bool open_file(const std::string& path);
    bool open_string_as_file(const std::string& text);
    // After the project's nodes were read anew: the canvas keeps the packaged nodes it had
    // stepped into that still exist.
    void keep_the_view();
    void take_selection_of_nodes();
    void wait_for_first_canvas_frame();
    // The first project named on the command line that can be read, as it was written there;
    // empty when none.
    std::string command_line_project() const;
    // True when the canvas could start while the toolkit still holds the window back.
    bool start_canvas_before_window_shows();
    // Once the window manager has put the window on the screen.
    void window_mapped();
    void file_open_gui();
    // A file that does not load leaves the project that was open as it was; false then.
    bool open_project_file(const std::string& path, std::string& error);
    // After a project was opened from a menu: its top level framed and its nodes sized.
    void frame_opened_project();
    void file_import_gui();
    bool file_save_gui();
    bool file_save_as_gui();
    bool do_save_file();
    bool do_save_file_as();
    bool do_write_file(const std::string& path);
    int check_for_save_gui();
    void update_project_lib_from_renderer();
    void clear_project_lib();
    void file_newexport_gui();
    // File > Export: warns unless exporters are loaded and exactly one top-level node is
    // selected, then opens the export dialog.
    void export_command_gui();
    void file_add_shader_gui();
    // A switch of the preview renderer starts a new project; it stops when the user cancels
    // the save question.
    void select_renderer(int index);
    // Binds the preview module's renderer of that index (none when out of range), letting go
    // of the one bound before.
    void bind_renderer(int index);
    int get_renderer_index() const { return m_renderer_index; }
    VSDK::IVesk_renderer* peek_renderer() const { return m_renderer; }

    // Views, animation, help and edit.
    void view_toggle_toolbox_gui();
    void view_toggle_treeview_toolbox_gui();
    void view_parametereditor_gui();
    void view_toggle_logwindow_gui();
    bool initialize_treeview_toolbox(const std::string* path);
    void apply_treeview_panel_option() override;
    void update_treeview_panel_option() override;
    void reset_treeview_panel(const CONT::Dictionary& config) override;
    void save_treeview_panel(const std::string& path) override;
    void load_treeview_panel(const std::string& path) override;
    void load_toolbox_treeview_panel(const std::string& system_file, const std::string& user_file) override;
    Project* peek_project() override { return m_project.get(); }
    Canvas_graph_view* peek_graph_view() override { return m_graph_view; }
    VSDK::IGraph_view* new_graph_view_interface() override;
    void select_node(COMPILER::Graph_node* node) override;
    void clear_node_selection() override;
    void view_animate_gui();
    void view_animate_forward_gui();
    void view_animate_backword_gui();
    void view_animate_reset_gui();
    void stop_and_reset_animation();
    void update_time();
    const Animation_clock& get_animation_clock() const { return m_clock; }
    void edit_undo_gui();
    void edit_redo_gui();
    void edit_cut_gui();
    void edit_copy_gui();
    void edit_paste_gui();
    void edit_delete_gui();
    void edit_select_all_gui();
    void view_frame_selection_gui();
    void view_frame_all_gui();
    void view_fitnodes_gui();
    void view_layout_gui();
    void render_preview_gui();
    void render_scenesetting_gui();
    void edit_preferences_gui();
    void help_korvidspec_gui() { view_doc_file("doc/Korvid_spec.pdf"); }
    void help_tutorial_gui() { view_doc_file("doc/tutorials/tutorial_1.html"); }
    void help_shaderlibrary_gui() { view_doc_file("doc/zelvanvesk_shader_lib/index.html"); }
    void help_userguide_gui() { view_doc_file("doc/zelvanvesk_user.pdf"); }
    void help_zv_online_gui();
    void help_forum_gui();
    void help_about_gui();
    void view_doc_file(const std::string& relative_path);
    void launch_external_viewer(const std::string& path);
    bool is_top_level_node_selected();
    COMPILER::Graph_node* get_selected_node() const;
    int get_selected_node_count() const;

    Project* peek_project() const { return m_project.get(); }
    Log_window* peek_log_window() const { return m_log_window; }
    Ogl_graphics_window* peek_graphics_window() const;
    Api_tool_view* peek_tool_view() const { return m_tool_view; }
    Api_parameter_view* peek_parameter_view() const { return m_parameter_view; }
    VEXPLORE::Vexplore_treeview_panel* peek_treeview_panel() const { return m_treeview_panel; }
    wxSashLayoutWindow* peek_pane(int id) const;

private:
    void build_ui();
    void build_ui_sash_window();
    void build_ui_view();
    // Fills the tool view from the library the first time only.
    void fill_tool_view();
    void apply_animation_clock();
    void redraw_canvas();
    Veskgui_library_manager* library_manager() const;

    void on_size(wxSizeEvent& event);
    void on_erase_background(wxEraseEvent&) {}
    void on_activate(wxActivateEvent& event);
public:
    // A sash of a pane was dragged (public so that a caller can drive it).
    void on_sash_drag(wxSashEvent& event);

private:
    void on_exporter(wxCommandEvent& event);
    void on_renderer(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_char_event(wxKeyEvent& event);
    // Tab and Shift+Tab move the focus through the panes' controls (focus_chain.h).
    void on_char_hook(wxKeyEvent& event);
    // A text field of the window took the focus, or another control did: the menus' plain
    // keys (the arrows of the animation, the editing keys) go to the field while it has it.
    void on_child_focus(wxChildFocusEvent& event);
    void on_animation_tick(wxTimerEvent& event);
    void on_update_ui_undo(wxUpdateUIEvent& event);
    void on_update_ui_redo(wxUpdateUIEvent& event);

    std::unique_ptr<Veskgui_gui_actions> m_actions;
    Editor_views m_views;
    std::unique_ptr<Frame_prompts> m_prompts;
    std::unique_ptr<Cursor> m_cursor;
    // From the making of the panes until the window has painted once after its start.
    std::unique_ptr<Startup_style_hold> m_style_hold;
    wxMenuBar* m_menubar = nullptr;
    bool m_menubar_attached = false;
    // The menu bar given while the toolkit still holds the window back (see
    // start_canvas_before_window_shows), attached when the window is on the screen.
    bool m_hold_menubar = false;
    wxMenuBar* m_pending_menubar = nullptr;
    wxWindow* m_layout_parent = nullptr;
    wxSashLayoutWindow* m_toolbox_pane = nullptr;
    wxSashLayoutWindow* m_treeview_pane = nullptr;
    wxSashLayoutWindow* m_graph_pane = nullptr;
    wxSashLayoutWindow* m_parameter_pane = nullptr;
    wxColour m_background;
    // The views belong to their panes' window trees.
    Canvas_graph_view* m_graph_view = nullptr;
    Api_tool_view* m_tool_view = nullptr;
    // Whether the tool view was filled from the library; it is when its pane first shows.
    bool m_tool_view_filled = false;
    Api_parameter_view* m_parameter_view = nullptr;
    VEXPLORE::Vexplore_treeview_panel* m_treeview_panel = nullptr;
    // The dispatcher's calls that take the excluded keys from the menus and give them back.
    VWXHELPER::Vwxhelper_functor* m_remove_shortcuts = nullptr;
    VWXHELPER::Vwxhelper_functor* m_restore_shortcuts = nullptr;
    bool m_shortcuts_removed = false;
    // What the toolbox's commands reach; the panel holds it until the frame goes.
    std::unique_ptr<Toolbox_host> m_toolbox_host;
    std::unique_ptr<Toolbox_sources> m_toolbox_sources;
    std::unique_ptr<Canvas_drop_host> m_canvas_drop_host;
    // What the canvas popups reach beyond the canvas.
    std::unique_ptr<Canvas_popup_host> m_canvas_popup_host;
    std::unique_ptr<Debug_canvas_host> m_debug_canvas_host;
    std::unique_ptr<VUNDO::Undo_strategy_string> m_undo_strategy;
    // The interactive preview renderer, the preview module's; it asks for repaints through
    // the callback.
    struct Renderer_callback : VSDK::Invalidate_callback {
        explicit Renderer_callback(Vesk_frame& f) : frame(f) {}
        void invalidate() override { frame.invalidate(); }
        Vesk_frame& frame;
    };
    Renderer_callback m_renderer_callback{*this};
    VSDK::IVesk_renderer* m_renderer = nullptr;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<Project_files> m_files;
    // Edit > Copy and Paste; the copies it keeps belong to no project.
    std::unique_ptr<Graph_clipboard> m_clipboard;
    Log_window* m_log_window = nullptr;
    Animation_clock m_clock;
    wxTimer m_animation_timer;
    std::chrono::steady_clock::time_point m_animation_last;
    int m_renderer_index = 0;
    bool m_alive = true;
    bool m_first_size_pending = true;
    bool m_in_refresh = false;
    int m_stored_width = 0;
    int m_stored_height = 0;
    // Read on a thread of its own while the toolkit makes this window (see factory); invalid
    // when this frame was made otherwise.
    std::future<Startup_library> m_startup_library;
};

} // namespace VESKGUI
} // namespace QV

#endif
