/*
 * Runs the editor's main window: it lays out the panes, starts the canvas and the renderer, and
 * turns menu commands into calls on the project, the canvas, the clipboard and the undo manager.
 * The factory makes the frame while a second thread reads the toolbox; the step before showing
 * collects that reading and builds the panes, and the step after showing starts the canvas ahead
 * of the renderer that needs its GL context. Opening and importing change the one shared project,
 * with the selection cleared first and the views invalidated afterwards. Pane sizes and visibility
 * are kept in the settings registry.
 */
#include "prod/veskgui/frame/vesk_frame.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/system/module.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "preview/module/mod_vrender.h"
#include "prod/veskgui/dialogs/preferences/vsettings_preference_dialog.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "prod/veskgui/export/export_mgr.h"
#include "qv/external_renderer.h"
#include "prod/veskgui/guiapi/api_views.h"
#include "prod/veskgui/guiapi/canvas_graph_view.h"
#include "prod/veskgui/guiapi/vesk_gui_impl.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/library_manager/veskgui_library_manager.h"
#include "prod/veskgui/logwin/log_window.h"
#include "prod/veskgui/frame/focus_chain.h"
#include "prod/veskgui/frame/canvas_drop_host.h"
#include "prod/veskgui/frame/toolbox_sources.h"
#include "prod/veskgui/itemview/veskgui_vexplore_panel.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "prod/veskgui/canvas/selection_mgr.h"
#include "prod/veskgui/vgraph/canvas_edits.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "preview/shared/vsettings/vsettings_window_icon.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/laywin.h>
#include <wx/mimetype.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/utils.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>
#include <sys/stat.h>

namespace QV {
namespace VESKGUI {

namespace {

using VSETTINGS::Settings;

wxString to_wx(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The result of get() decides, not what it left in value: after a failed read the fallback is
// returned whatever the call wrote there.
bool setting_bool(const char* key, bool fallback)
{
    bool value = fallback;
    return Settings::instance()->get(key, value) ? value : fallback;
}

// The registry's text of a key registered without a type: "1" is true.
bool text_flag(const char* key)
{
    // The comparison is exact, so a missing key and a text such as "true" both give false.
    const CONT::Dictionary& values = Settings::instance()->peek_dict();
    const auto it = values.find(key);
    return it != values.end() && it->second.get_text() == "1";
}

int setting_int(const char* key, int fallback)
{
    int value = fallback;
    return Settings::instance()->get(key, value) ? value : fallback;
}

void store_int(const char* key, int value)
{
    // The number is held as decimal text, so a width of 240 is stored as "240".
    Settings::instance()->peek_dict().insert(key, CONT::Dictionary_value(std::to_string(value)));
}

void store_bool(const char* key, bool value)
{
    Settings::instance()->peek_dict().insert(key, CONT::Dictionary_value(std::string(value ? "1" : "0")));
}

void store_pair(const char* key, int a, int b)
{
    std::ostringstream text;
    // A user's locale may group digits and write 1024 as "1,024", which read_pair could not read
    // back as one number. The classic locale gives "1024 768" everywhere.
    text.imbue(std::locale::classic());
    text << a << ' ' << b;
    Settings::instance()->peek_dict().insert(key, CONT::Dictionary_value(text.str()));
}

// Two numbers of a stored text, in the C locale whatever the user's locale.
bool read_pair(const std::string& text, double& a, double& b)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // True needs both numbers; text after the second one is ignored. After a false return a and b
    // hold nothing of use, which is why the constructor tests the result before it takes them.
    return bool(in >> a >> b);
}

void log_misc_warning(int number, const char* format, const std::string& value)
{
    // Without a log module the warning is dropped. The format has to contain exactly one %s, which
    // value fills.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, number, format, value.c_str());
}

const char* const PRODUCT_ADDRESS = "https://zelvanvesk.invalid/";
const char* const FORUM_ADDRESS = "https://zelvanvesk.invalid/forum/";

} // namespace

// ---------------------------------------------------------------------------------------
// Prompts

int Frame_prompts::ask_yes_no_cancel(wxWindow* parent, const std::string& text, const std::string& title)
{
    wxMessageDialog dialog(parent, to_wx(text), to_wx(title), wxYES_NO | wxCANCEL | wxICON_QUESTION);
    const int answer = dialog.ShowModal();
    // Whatever else ends the dialog is turned into wxID_CANCEL, so callers have three answers to
    // handle and can stop on that one.
    return answer == wxID_YES || answer == wxID_NO ? answer : wxID_CANCEL;
}

bool Frame_prompts::choose_file(wxWindow* parent, const std::string& kind, const std::string& mode,
                                std::string& path)
{
    VSETTINGS::File_chooser chooser(parent, kind, mode);
    chooser.initialize();
    return mode == "save" ? chooser.get_save_file(path) : chooser.get_open_file(path);
}

void Frame_prompts::warn(wxWindow* parent, const std::string& text)
{
    display_warning_dialog(parent, "", text);
}

void Frame_prompts::show_errors(wxWindow* parent, const std::string& caption,
                                const std::vector<COMPILER::Korvid_error>& errors)
{
    // A null window means there is nothing to run. Otherwise the call blocks until the user closes
    // the window, so the caller goes on after the errors have been seen.
    if (Error_window* window = display_korvid_error_dialog(parent, caption, errors))
        window->ShowModal();
}

void Frame_prompts::show_error_text(wxWindow* parent, const std::string& caption, const std::string& text)
{
    if (Error_window* window = display_error_dialog(parent, caption, text))
        window->ShowModal();
}

void Frame_prompts::show_message(wxWindow* parent, const std::string& text, const std::string& title)
{
    wxMessageDialog dialog(parent, to_wx(text), to_wx(title), wxOK | wxCENTRE);
    dialog.ShowModal();
}

// ---------------------------------------------------------------------------------------
// Construction and layout

Vesk_frame::Vesk_frame(const wxPoint& position, const wxSize& size, Editor_views views)
    : wxFrame(nullptr, wxID_ANY, "zelvan vesk", position, size),
      m_views(std::move(views)),
      m_prompts(new Frame_prompts()),
      m_animation_timer(this)
{
    // The stored size is just remembered here; the first size event applies it. The text "1280
    // 900" gives 1280 and 900, while a missing or unreadable text leaves both members untouched,
    // and on_size tests the width for -1.
    double width = 0, height = 0;
    std::string text;
    if (Settings::instance()->get("vesk::size::last_window_size", text) && read_pair(text, width, height)) {
        m_stored_width = int(width);
        m_stored_height = int(height);
    }
    Bind(wxEVT_SIZE, &Vesk_frame::on_size, this);
    Bind(wxEVT_ERASE_BACKGROUND, &Vesk_frame::on_erase_background, this);
    Bind(wxEVT_ACTIVATE, &Vesk_frame::on_activate, this);
    // One binding serves a range of ids. A sash pane whose id lay outside it would get no drag
    // events here, so its width would be neither applied nor stored.
    Bind(wxEVT_SASH_DRAGGED, &Vesk_frame::on_sash_drag, this, ID_TOOLBOX_PANE, ID_PARAMETER_PANE);
    Bind(wxEVT_MENU, &Vesk_frame::on_exporter, this, ID_FIRST_EXPORTER, ID_LAST_EXPORTER);
    Bind(wxEVT_MENU, &Vesk_frame::on_renderer, this, ID_FIRST_RENDERER, ID_LAST_RENDERER);
    Bind(wxEVT_CLOSE_WINDOW, &Vesk_frame::on_close, this);
    Bind(wxEVT_CHAR, &Vesk_frame::on_char_event, this);
    Bind(wxEVT_CHAR_HOOK, &Vesk_frame::on_char_hook, this);
    Bind(wxEVT_CHILD_FOCUS, &Vesk_frame::on_child_focus, this);
    Bind(wxEVT_TIMER, &Vesk_frame::on_animation_tick, this);
    Bind(wxEVT_UPDATE_UI, &Vesk_frame::on_update_ui_undo, this, ID_UNDO);
    Bind(wxEVT_UPDATE_UI, &Vesk_frame::on_update_ui_redo, this, ID_REDO);
}

Vesk_frame::~Vesk_frame()
{
    // The teardown goes from what can call into the frame to what the frame calls: first the
    // timer, the drop target and the menu actions, then the toolbox is saved while its library
    // manager still exists, then the undo strategy and the views let go, and last come the
    // project, the renderer and the manager.
    m_animation_timer.Stop();
    // The panel outlives this body in the window tree; the host it calls does not.
    leave_treeview_panel(m_treeview_panel);
    if (m_graph_view)
        remove_canvas_drop_target(m_graph_view->peek_canvas());
    // The dispatcher's menus and functors refer to this window and its menu bar.
    m_actions.reset();
    // A bar attached to the frame is destroyed with it. A bar that was not adopted, or is still
    // waiting for the window to be mapped, was not handed over and has to be deleted here.
    if (!m_menubar_attached || m_pending_menubar)
        delete m_menubar;
    // The user's toolbox and its tree are the user's work: a failed write is told, not only
    // logged, and the files on the disk stay as they were.
    if (Veskgui_library_manager* library = library_manager()) {
        std::string failed;
        // Cleared first, so that the warning built from errno below cannot report an older error
        // that has nothing to do with this write.
        errno = 0;
        // A failure that names no file stays silent, as the warning is about a file. The dialog
        // gets no parent because this window is already being destroyed.
        if (!library->save_to_disk(&failed) && !failed.empty())
            m_prompts->warn(nullptr, failed_save_text(failed, errno));
    }
    if (m_treeview_panel && mod_veskgui && !mod_veskgui->userdata_dir().empty() &&
        !mod_veskgui->treeview_file().empty()) {
        // Taking just the base name puts the tree into the user's folder even when it was read
        // from elsewhere: "/opt/set/tools.tvx" is written to "tools.tvx" there, and
        // initialize_treeview_toolbox looks for it under the same name.
        const std::string tree = mod_veskgui->userdata_dir() + "/" + HAL::Ospath::basename(mod_veskgui->treeview_file());
        errno = 0;
        if (!save_serialized_treeview_panel_state(m_treeview_panel, tree))
            m_prompts->warn(nullptr, failed_save_text(tree, errno));
    }
    // The undo history holds the project's text and restores through this window.
    if (VUNDO::Undo_mgr::instance()->get_strategy() == m_undo_strategy.get())
        VUNDO::Undo_mgr::instance()->set_strategy(nullptr);
    // The manager has let go of this strategy by now, so it can be deleted. If another strategy
    // has been set in the meantime, the comparison above leaves that one in place.
    m_undo_strategy.reset();
    VGRAPH::Selection_mgr::instance().clear_selection();
    if (m_project)
        m_project->remove_project_view(this);
    // The canvas lets go of the project before the project goes; its window goes with the
    // frame's window tree.
    // The parameter editor outlives the canvas in the window tree's destruction.
    if (m_parameter_view)
        m_parameter_view->set_graph_view(nullptr);
    if (m_graph_view) {
        m_graph_view->set_project(nullptr);
        // The popup callbacks refer to host objects owned by this frame. Those are destroyed right
        // after this body, while the canvas lives on until the window tree goes, so empty
        // callbacks take their place.
        m_graph_view->peek_canvas()->set_popup_hosts(VGRAPH::Canvas_popup_hosts());
    }
    // The clipboard and the project files were both built on the project and refer to it, so they
    // go before it.
    m_clipboard.reset();
    m_files.reset();
    m_project.reset();
    // The renderer is shut down but not deleted: the frame merely borrowed the pointer from
    // Mod_vrender.
    if (m_renderer)
        m_renderer->shut_down();
    m_renderer = nullptr;
    if (mod_veskgui) {
        mod_veskgui->delete_kvd_library_manager();
        mod_veskgui->app_frame_destroyed(this);
    }
}

namespace {

// Takes the first argument that ends in ".tvx", in lower case, and keeps its path without the
// extension: "C:\set\tools.tvx" becomes "C:/set/tools". The library reader is given this base
// name, and initialize_before_show_window puts ".tvx" back to load the tree. With no such word
// has_treeview is left as constructed.
Vesk_frame::Startup_library command_line_toolbox()
{
    Vesk_frame::Startup_library start;
    if (!mod_veskgui)
        return start;
    for (const std::string& word : mod_veskgui->get_command_line_args()) {
        const std::string::size_type dot = word.rfind('.');
        if (dot == std::string::npos || word.substr(dot) != ".tvx")
            continue;
        start.treeview_base = word;
        std::replace(start.treeview_base.begin(), start.treeview_base.end(), '\\', '/');
        start.treeview_base.resize(start.treeview_base.size() - 4);
        start.has_treeview = true;
        break;
    }
    return start;
}

// Runs on the worker thread, or directly when there is no future. It takes start by value, so the
// thread works on its own copy, and it returns the errors instead of showing them, since dialogs
// belong to the main thread.
Vesk_frame::Startup_library read_startup_library(Vesk_frame::Startup_library start, const Library_host& host)
{
    start.library.reset(Veskgui_library_manager::load_default_file(
        host, start.errors, start.has_treeview ? start.treeview_base.c_str() : nullptr));
    return start;
}

} // namespace

Mod_veskgui::App_frame_factory Vesk_frame::factory()
{
    return [](const wxPoint& position, const wxSize& size, const Editor_views& views) -> App_frame* {
        // Reading the toolbox compiles its shader libraries and waits for the built-in classes;
        // the toolkit's first window takes as long to make, and neither needs the other.
        std::future<Startup_library> library;
        // The async policy forces a thread; the default one could put the reading off until get(),
        // and nothing would overlap. The arguments are evaluated here on the calling thread, so
        // the worker does not ask the module for the command line.
        if (mod_veskgui)
            library = std::async(std::launch::async, &read_startup_library, command_line_toolbox(),
                                 editor_module_library_host());
        Vesk_frame* frame = new Vesk_frame(position, size, views);
        // The future can be handed over after construction because initialize_before_show_window
        // is the first to ask for it. Without the module it stays invalid, which is tested there.
        frame->m_startup_library = std::move(library);
        return frame;
    };
}

Veskgui_library_manager* Vesk_frame::library_manager() const
{
    // The cast is unchecked and holds as long as the manager set in the module is a
    // Veskgui_library_manager. Null is an ordinary answer before one is set or without a module,
    // so callers test for it.
    return mod_veskgui ? static_cast<Veskgui_library_manager*>(mod_veskgui->peek_kvd_library_manager())
                       : nullptr;
}

void Vesk_frame::initialize_before_show_window()
{
    m_background = wxColour(128, 128, 128, 255);
    m_style_hold.reset(new Startup_style_hold());
    m_cursor.reset(new Cursor(this));
    // In this mode update events go just to windows that carry the extra style, which spares idle
    // time the round through all controls. The frame has to set that style on itself, as the next
    // line does, or its undo and redo entries would not be updated.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    check_plugins();

    VSETTINGS::set_window_icon_beside_executable(this, "gears.ico");

    // The project is made first because the files and the clipboard are built on it. The undo
    // strategy restores through this frame, so it is set once there is a project to restore into.
    m_project.reset(new Project());
    m_files.reset(new Project_files(*m_project));
    m_clipboard.reset(new Graph_clipboard(m_project.get()));
    m_undo_strategy.reset(new VUNDO::Undo_strategy_string(this));
    VUNDO::Undo_mgr::instance()->set_strategy(m_undo_strategy.get());
    m_project->add_project_view(this);

    // The canvas made with the panes would load the GL driver after the window is shown, while
    // the X server is busy with it; loaded here, before the wait for the toolbox's reading, its
    // many requests are answered at once and the reading runs meanwhile.
    Gl_canvas::load_display_driver();
    // get() blocks until the worker has finished and passes on an exception that ended it. It can
    // be called once, as it empties the future. A frame that was not made by the factory has no
    // future and reads the toolbox here instead.
    Startup_library start = m_startup_library.valid()
                                ? m_startup_library.get()
                                : mod_veskgui ? read_startup_library(command_line_toolbox(), editor_module_library_host())
                                              : Startup_library();
    // Ownership moves to the module, and the destructor asks the module to delete the manager.
    // This has to happen before build_ui, whose canvas and toolboxes are given what
    // library_manager() returns.
    if (mod_veskgui)
        mod_veskgui->set_kvd_library_manager(start.library.release());
    if (!start.errors.empty())
        m_prompts->show_errors(this, "Error loading startup nodes", start.errors);

    // Whatever size the window has at this point becomes the smallest the user can shrink it to.
    SetMinSize(GetSize());
    build_ui();
    if (start.has_treeview) {
        const std::string path = start.treeview_base + ".tvx";
        if (mod_veskgui)
            mod_veskgui->set_treeview_file(path.c_str());
        initialize_treeview_toolbox(&path);
    } else {
        initialize_treeview_toolbox(nullptr);
    }
}

void Vesk_frame::build_ui()
{
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE);
    // The panes sit in this plain child rather than in the frame, so the layout algorithm can
    // divide its area while the frame's sizer treats it as a single item.
    m_layout_parent = new wxWindow(this, wxID_ANY, GetPosition(), GetSize(), 0);
    build_ui_sash_window();
    build_ui_view();
    // The bar is made here but not attached. Until adopt_gui_actions marks it as attached, the
    // destructor is responsible for it.
    m_menubar = new wxMenuBar();
}

void Vesk_frame::build_ui_sash_window()
{
    const long side_style = wxSW_3D | wxCLIP_CHILDREN | wxNO_BORDER;
    // One row for each side pane: the member that receives the window, and its stored width, side
    // and visibility. The graph pane is made apart because it has no stored width and no sash
    // edge.
    struct Pane {
        wxSashLayoutWindow** member;
        int id;
        long style;
        int width;
        wxLayoutAlignment alignment;
        wxSashEdgePosition edge;
        bool shown;
    };
    const Pane panes[] = {
        {&m_toolbox_pane, ID_TOOLBOX_PANE, side_style, setting_int("toolbox_width", 0), wxLAYOUT_LEFT,
         wxSASH_RIGHT, setting_bool("show_toolbox", false)},
        {&m_treeview_pane, ID_TREEVIEW_PANE, side_style,
         setting_int("vesk::size::vtool::treeview_toolbox_width", 0), wxLAYOUT_LEFT, wxSASH_RIGHT,
         setting_bool("vesk::gui::vtool::show_treeview_toolbox", false)},
        {&m_parameter_pane, ID_PARAMETER_PANE, side_style, setting_int("param_editor_width", 0),
         wxLAYOUT_RIGHT, wxSASH_LEFT, setting_bool("show_param_editor", false)},
    };
    for (const Pane& pane : panes) {
        wxSashLayoutWindow* window = new wxSashLayoutWindow(m_layout_parent, pane.id, wxDefaultPosition,
                                                            wxSize(1, 1), pane.style, "layoutWindow");
        // A vertical pane takes its width from this default size and its height from the space
        // available, so the 1 has no effect. Panes are placed in the order of their creation,
        // which puts the toolbox to the left of the treeview.
        window->SetDefaultSize(wxSize(pane.width, 1));
        window->SetOrientation(wxLAYOUT_VERTICAL);
        window->SetAlignment(pane.alignment);
        window->SetSashVisible(pane.edge, true);
        window->SetBackgroundColour(m_background);
        window->Show(pane.shown);
        *pane.member = window;
    }
    // The layout algorithm gives the last sash window all the space the others leave, so the graph
    // pane must be created after the side panes. Made earlier, it would be held to its default
    // size and a side pane would be stretched instead.
    m_graph_pane = new wxSashLayoutWindow(m_layout_parent, ID_GRAPH_PANE, wxDefaultPosition, wxSize(1, 1),
                                          wxSW_3D | wxCLIP_CHILDREN | wxSIMPLE_BORDER, "layoutWindow");
    m_graph_pane->SetDefaultSize(wxSize(100, 512));
    m_graph_pane->SetOrientation(wxLAYOUT_HORIZONTAL);
    m_graph_pane->SetAlignment(wxLAYOUT_TOP);
    m_graph_pane->SetBackgroundColour(m_background);
    Show(true);
    // The canvas fills the pane; through the module's window host it finds the font textures
    // on the search paths, and its key events reach the frame.
    m_graph_view = new Canvas_graph_view(ID_GRAPH_VIEW, m_graph_pane, mod_veskgui ? mod_veskgui->peek_window_host() : nullptr);
    m_graph_view->set_project(m_project.get());
    m_graph_view->set_library_manager(library_manager());
    m_graph_view->peek_canvas()->set_status_message_callback(this);
    m_graph_pane->SetSizer(new wxBoxSizer(wxVERTICAL));
    m_graph_pane->GetSizer()->Add(m_graph_view, 1, wxEXPAND);
}

void Vesk_frame::build_ui_view()
{
    const int height = GetSize().y;
    m_tool_view = make_tool_view(m_views, ID_TOOL_VIEW, m_toolbox_pane);
    // The views may come without a tool view. The pane then stays empty, and the popup host below
    // learns of it through its callback.
    if (m_tool_view) {
        m_tool_view->set_library_manager(library_manager());
        // A hidden pane's palettes are made when it is first shown: building them is a large
        // part of the start, and the pane starts hidden.
        if (m_toolbox_pane->IsShown())
            fill_tool_view();
        m_toolbox_pane->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_toolbox_pane->GetSizer()->Add(m_tool_view->get_window(), 1, wxEXPAND);
        m_tool_view->get_window()->Show();
    }
    const CONT::Dictionary config = Settings::instance()->peek_dict();
    m_treeview_panel = new_setup_vexplore_treeview_panel(m_treeview_pane, wxSize(300, height), config);
    if (m_treeview_panel) {
        m_treeview_pane->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_treeview_pane->GetSizer()->Add(m_treeview_panel, 1, wxEXPAND);
        m_treeview_panel->set_library_manager(library_manager());
        // The canvas popup creates nodes from the toolbox's shaders, and the toolbox's
        // commands reach the canvas, the project and the shader library.
        m_graph_view->peek_canvas()->set_treeview(m_treeview_panel);
        // The host gets a function rather than a pointer to the prompts, so that it uses whatever
        // m_prompts holds at the time of the call, even if the object has been replaced since.
        m_toolbox_host.reset(new Toolbox_host(this, [this] { return m_prompts.get(); }, m_project.get(),
                                              library_manager(), m_graph_view->peek_canvas()));
        m_toolbox_host->set_reload([this] { activate(); });
        m_toolbox_sources.reset(new Toolbox_sources(library_manager(), m_project.get()));
        join_treeview_panel(m_treeview_panel, m_toolbox_host.get(), m_toolbox_sources.get());
    }
    // Toolbox entries dropped on the canvas become nodes there.
    m_canvas_drop_host.reset(new Canvas_drop_host(m_graph_view->peek_canvas(), library_manager()));
    install_canvas_drop_target(m_graph_view->peek_canvas(), m_canvas_drop_host.get());
    // Without a parameter editor among the views the pane holds an empty panel.
    m_parameter_view = make_parameter_view(m_views, wxID_ANY, m_parameter_pane);
    if (m_parameter_view) {
        m_parameter_pane->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_parameter_pane->GetSizer()->Add(m_parameter_view->get_window(), 1, wxEXPAND);
        m_parameter_view->set_graph_view(m_graph_view);
    }
    // The two views know each other: the parameter view was given the graph view above, and the
    // graph view gets its counterpart here. Either may be null. The destructor cuts the first link
    // because the parameter editor outlives the canvas.
    m_graph_view->set_parameter_view(m_parameter_view);
    m_graph_view->set_tool_view(m_tool_view);
    m_canvas_popup_host.reset(new Canvas_popup_host(this, library_manager(), [this] { return m_tool_view != nullptr; }));
    m_debug_canvas_host.reset(new Debug_canvas_host(this));
    m_graph_view->peek_canvas()->set_popup_hosts(canvas_popup_hosts(m_canvas_popup_host.get(), m_debug_canvas_host.get()));
    update_title();
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_layout_parent, 10, wxEXPAND, 0);
    SetSizer(sizer);
    sizer->Fit(this);
    wxLayoutAlgorithm().LayoutWindow(m_layout_parent);
    m_graph_pane->Refresh();
}

void Vesk_frame::initialize_after_show_window()
{
    if (m_treeview_panel)
        m_treeview_panel->AdjustShaderAndSearchPanelHeight();
    const std::string project = command_line_project();
    // A project's previews are drawn in a window on the screen, as they always were: made
    // before the window shows, a few of their pixels come out otherwise.
    m_hold_menubar = project.empty() && start_canvas_before_window_shows();
    // The GL context can be made current only on a canvas on the screen: the view starts as
    // soon as it is.
    m_graph_view->initialize();
    // The renderer reads the GL version and extensions of the current context when it starts
    // and makes its sample objects there: the canvas's, which exists once the canvas has painted.
    wait_for_first_canvas_frame();
    bind_renderer(0);
    // Opened from the command line, the project looks as File > Open shows it: its nodes
    // sized to their parameters, so no preview runs under the parameter rows.
    const bool framed = !project.empty() && open_file(project);
    if (framed)
        frame_opened_project();
    // A project opened from the command line went through this step inside open_file. Without one,
    // this call makes the new, empty project that the window starts with.
    if (project.empty())
        update_project_lib_from_renderer();
    m_graph_view->zoom_extents(false, true);
    // The history begins once the start-up project is in place, so undo cannot step back to the
    // time before it was loaded.
    VUNDO::Undo_mgr::instance()->begin();
    if (mod_veskgui)
        mod_veskgui->refresh_app_frame();
    if (Export_mgr::instance()->get_exporters().empty())
        m_prompts->warn(this, "No exporter found. Please check your installation.\nMore details in the "
                              "Log-window (menu: View-Log window)");
    wait_for_first_canvas_frame();
    // The menus are attached before the next frame is painted, so they are settled by then too.
    if (m_style_hold)
        m_style_hold->release_after_next_paint(this);
}

std::string Vesk_frame::command_line_project() const
{
    if (!mod_veskgui)
        return std::string();
    for (const std::string& word : mod_veskgui->get_command_line_args()) {
        const std::string::size_type dot = word.rfind('.');
        if (dot == std::string::npos || word.substr(dot) != ".xkvd")
            continue;
        // Slashes are changed in a copy for the two checks, and the word itself is returned as it
        // was typed. A word that fails the access check or names a directory is passed over, and
        // the search goes on with the next one.
        std::string path = word;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!DISK::access(path.c_str(), false, true) || DISK::is_directory(path.c_str(), true))
            continue;
        return word;
    }
    return std::string();
}

void Vesk_frame::SetMenuBar(wxMenuBar* menubar)
{
    // Laid out while the window is held back, the bar would be given the few pixels the
    // toolkit's window has until the manager sizes it, which the toolkit warns about.
    if (menubar && m_hold_menubar) {
        // The latest bar asked for is the one kept. window_mapped hands it in again once the hold
        // has ended.
        m_pending_menubar = menubar;
        return;
    }
    // A null bar, which takes the present one away, is not held back and also drops a bar that was
    // still waiting.
    m_pending_menubar = nullptr;
    wxFrame::SetMenuBar(menubar);
}

bool Vesk_frame::start_canvas_before_window_shows()
{
#ifdef __WXGTK3__
    // Under a window manager that tells the size of its decorations, the toolkit puts a new
    // window on the screen only once the manager has answered. Waiting for the canvas to show
    // would let that answer in midway through the start, and each later step (the project,
    // the menu bar) would repaint the whole window on the screen. A context can be made on
    // the canvas's own window before it is shown: made now, the start runs to its end first
    // and the window is laid out and painted when it shows, as without a manager.
    Ogl_graphics_window* surface = m_graph_view ? m_graph_view->peek_canvas()->get_graphics_window() : nullptr;
    // The early start makes sense just while the toolkit has accepted Show() but has still to put
    // the window on the screen. In other cases nothing has been touched yet, and the caller goes
    // on with the ordinary start.
    if (!surface || surface->is_initialized() || !m_deferShow || !IsShown())
        return false;
    wxWindow* canvas = surface->get_window();
    GtkWidget* widget = canvas ? static_cast<GtkWidget*>(canvas->GetHandle()) : nullptr;
    if (!widget)
        return false;
    // Realizing creates the widget's native window, and those of its ancestors, without mapping
    // them. A GL context needs the native window but not a visible one.
    gtk_widget_realize(widget);
    if (!gtk_widget_get_realized(widget) || !gtk_widget_get_window(widget))
        return false;
    m_graph_view->peek_canvas()->initialize();
    // Initializing may fail to give a context. The menu bar is then not held back, and the canvas
    // gets another chance when it first paints.
    if (!surface->is_initialized())
        return false;
    // Shown by the toolkit, the window is not yet on the screen: the manager's map is.
    struct Mapped {
        static gboolean told(GtkWidget* window, GdkEvent*, gpointer frame)
        {
            // The handler disconnects itself, so mapping the window again later does not run
            // window_mapped a second time. Returning FALSE lets other handlers see the event too.
            g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&told), frame);
            static_cast<Vesk_frame*>(frame)->window_mapped();
            return FALSE;
        }
    };
    g_signal_connect(m_widget, "map-event", G_CALLBACK(&Mapped::told), this);
    return true;
#else
    return false;
#endif
}

void Vesk_frame::window_mapped()
{
    // The manager has given the window its size by now; the bar is laid out with the rest in
    // the first frame on the screen.
    m_hold_menubar = false;
    // The hold is already lifted, so SetMenuBar attaches the bar and empties m_pending_menubar.
    // With the flag still set it would simply queue the same bar again.
    if (m_pending_menubar)
        SetMenuBar(m_pending_menubar);
}

void Vesk_frame::wait_for_first_canvas_frame()
{
    // The graphics check that follows start-up reads the canvas's GL context, which the canvas
    // makes when it first paints; a shown window paints within a few event rounds.
    Ogl_graphics_window* surface = m_graph_view ? m_graph_view->peek_canvas()->get_graphics_window() : nullptr;
    if (!surface || !IsShown() || !wxTheApp)
        return;
    redraw_canvas();
    // The wait is bounded, so a canvas that gets no context cannot hang the start. Callers
    // therefore cannot take a context for granted, and bind_renderer asks the surface again before
    // using it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!surface->is_initialized() && std::chrono::steady_clock::now() < until) {
        // The yield lets the pending paint event through, and its argument makes it return quietly
        // when another yield is already running. The short sleep keeps the loop from occupying a
        // processor.
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Vesk_frame::adopt_gui_actions(std::unique_ptr<Veskgui_gui_actions> actions)
{
    m_actions = std::move(actions);
    // From here on the destructor leaves the bar to the window tree, unless it is still pending.
    m_menubar_attached = true;
}

void Vesk_frame::update_title()
{
    const std::string name = mod_veskgui ? mod_veskgui->get_product_name() : std::string("zelvan vesk");
    const std::string version = mod_veskgui ? mod_veskgui->get_product_version() : std::string();
    SetTitle(to_wx(frame_title(name, version, m_project ? m_project->get_file_path() : std::string())));
}

Log_window* Vesk_frame::log_window()
{
    if (m_log_window)
        return m_log_window;
    const int verbosity = setting_int("log_verbosity", 0);
    wxRect rect(0, 0, 800, 200);
    Settings::instance()->get("log_window_rect", rect);
    // A stored rectangle may be unusable: an x of -1200 becomes 0, and a width of 0 becomes 10.
    // The default of 800 by 200 applies when nothing was stored.
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    rect.width = std::max(rect.width, 10);
    rect.height = std::max(rect.height, 10);
    // The cast gives null when the module logs through another kind of writer, and the window is
    // then made with that null.
    Log_window_writer* writer =
        mod_veskgui ? dynamic_cast<Log_window_writer*>(mod_veskgui->get_log_writer()) : nullptr;
    m_log_window = new Log_window(this, [this] { activate(); }, writer, rect.GetPosition(), rect.GetSize(),
                                  verbosity, *Settings::instance());
    m_log_window->Move(rect.x, rect.y);
    m_log_window->SetSize(rect.width, rect.height);
    return m_log_window;
}

void Vesk_frame::check_plugins()
{
    if (!mod_veskgui || !mod_veskgui->peek_plugin_module().get())
        return;
    PLUG::Plug_module* plugins = mod_veskgui->peek_plugin_module().get();
    for (unsigned int i = 0; i < plugins->get_plugin_count(); ++i) {
        qv::base::Plugin* plugin = plugins->get_plugin(i);
        if (!plugin)
            continue;
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, "Loading plug-in: %s", plugin->get_name());
        // Exporters stay with their plug-in, which never deletes them; external renderers are
        // given back at the end; code generators are the compiler's.
        const char* type = plugin->get_type();
        // The type string alone decides which interface the plug-in is cast to, and the cast is
        // not checked. A plug-in of another type is logged and released without further use.
        if (type && std::string(type) == "Exporter_plugin") {
            auto* exporters = static_cast<VSDK::IExporter_plugin*>(plugin);
            for (int index = 0; index < exporters->get_num_exporters(); ++index)
                Export_mgr::instance()->add_exporter(exporters->get_exporter(index));
        }
        if (type && std::string(type) == "External_renderer_plugin")
            file_external_renderers(static_cast<VSDK::IExternal_renderer_plugin*>(plugin));
        // Each plug-in obtained in this loop is released once, whether its type was handled or
        // not. Exporters that were added above stay registered after the release.
        plugins->release_plugin(plugin);
    }
}

wxSashLayoutWindow* Vesk_frame::peek_pane(int id) const
{
    switch (id) {
    case ID_TOOLBOX_PANE: return m_toolbox_pane;
    case ID_TREEVIEW_PANE: return m_treeview_pane;
    case ID_GRAPH_PANE: return m_graph_pane;
    case ID_PARAMETER_PANE: return m_parameter_pane;
    default: return nullptr;
    }
}

void Vesk_frame::on_size(wxSizeEvent& event)
{
    // The first size event replaces the size given at construction. Without a stored width the
    // window becomes 1024 by 768, and a stored pair with a zero or negative part is ignored. The
    // flag is cleared before SetSize because that call can send another size event into this
    // handler.
    if (m_first_size_pending) {
        m_first_size_pending = false;
        if (m_stored_width == -1)
            SetSize(1024, 768);
        else if (m_stored_width > 0 && m_stored_height > 0)
            SetSize(m_stored_width, m_stored_height);
    }
    do_size();
    event.Skip();
}

void Vesk_frame::do_size()
{
    Layout();
    // Size events can arrive before build_ui has made the panes, so each pointer is tested. The
    // outer layout runs before the pane's own, because it decides how large the pane is.
    if (m_layout_parent) {
        wxLayoutAlgorithm().LayoutWindow(m_layout_parent);
        if (m_graph_pane) {
            m_graph_pane->Layout();
            m_graph_pane->Refresh();
        }
        if (m_treeview_panel)
            m_treeview_panel->force_layout();
    }
    store_size();
}

void Vesk_frame::store_size()
{
    // A maximized window's size would overwrite the one to go back to. In that state just the flag
    // is updated, and the last normal size and position stay stored.
    if (!IsMaximized()) {
        const wxSize size = GetSize();
        const wxPoint position = GetPosition();
        store_pair("vesk::size::last_window_size", size.x, size.y);
        store_pair("vesk::size::last_window_position", position.x, position.y);
    }
    store_bool("vesk::size::last_window_is_maximized", IsMaximized());
}

void Vesk_frame::refresh()
{
    // Laying the panes out resizes the canvas, which asks for a refresh in turn.
    if (m_in_refresh)
        return;
    m_in_refresh = true;
    do_size();
    m_in_refresh = false;
    // The guard covers the layout alone and is down again before painting, so requests made from
    // here on are served. Update() paints at once instead of waiting for the event loop.
    Refresh(true);
    Update();
}

void Vesk_frame::on_sash_drag(wxSashEvent& event)
{
    if (event.GetDragStatus() == wxSASH_STATUS_OUT_OF_RANGE)
        return;
    const int width = event.GetDragRect().width;
    // Dragging cannot make a side pane narrower than 235 pixels: a drag to 120 is applied and
    // stored as 235. The graph pane takes the dragged width as it is, and that width is not
    // stored.
    const int raised = std::max(width, 235);
    const char* key = nullptr;
    switch (event.GetId()) {
    case ID_TOOLBOX_PANE: key = "toolbox_width"; break;
    case ID_TREEVIEW_PANE: key = "vesk::size::vtool::treeview_toolbox_width"; break;
    case ID_PARAMETER_PANE: key = "param_editor_width"; break;
    case ID_GRAPH_PANE: m_graph_pane->SetDefaultSize(wxSize(width, 1)); break;
    default: break;
    }
    if (key) {
        // peek_pane can return null for an unknown id, but a key has been chosen only for three
        // ids it knows, so the result is used without a test.
        peek_pane(event.GetId())->SetDefaultSize(wxSize(raised, 1));
        store_int(key, raised);
        m_graph_pane->Refresh();
    }
    wxLayoutAlgorithm().LayoutWindow(m_layout_parent);
}

// The full refresh, for changes that reach beyond the canvas: previews are rendered anew and the
// parameter editor is told that names may differ. Where just the canvas is out of date,
// redraw_canvas() is enough and much cheaper.
void Vesk_frame::invalidate()
{
    if (m_project)
        m_project->invalidate_node_previews();
    if (m_parameter_view)
        m_parameter_view->names_changed();
    redraw_canvas();
}

void Vesk_frame::redraw_canvas()
{
    if (m_graph_view)
        m_graph_view->invalidate();
}

Ogl_graphics_window* Vesk_frame::peek_graphics_window() const
{
    return m_graph_view ? m_graph_view->peek_graphics_window() : nullptr;
}

wxFont Vesk_frame::get_os_specific_font(int size_class, int weight)
{
    // Size class 1 gives 9 points, 2 gives 10, and any other value 11.
    const int points = size_class == 1 ? 9 : size_class == 2 ? 10 : 11;
    wxFont font(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFontWeight(weight), false);
    // A face the toolkit does not know leaves a font of its own making: try it on a copy.
    wxFont face(font);
    if (face.SetFaceName("DejaVu LGC Sans") && face.IsOk()) {
        face.SetPointSize(points);
        face.SetWeight(wxFontWeight(weight));
        face.SetStyle(wxFONTSTYLE_NORMAL);
        face.SetUnderlined(false);
        return face;
    }
    return font;
}

// The toolkit asks during idle time, so the menu entry follows the undo manager without any
// command having to update it.
void Vesk_frame::on_update_ui_undo(wxUpdateUIEvent& event) { event.Enable(VUNDO::Undo_mgr::instance()->can_undo()); }

void Vesk_frame::on_update_ui_redo(wxUpdateUIEvent& event) { event.Enable(VUNDO::Undo_mgr::instance()->can_redo()); }

void Vesk_frame::message(const std::string& text)
{
    // Messages that arrive before build_ui has made the status bar are dropped.
    if (GetStatusBar())
        SetStatusText(to_wx(text), 0);
}

namespace {

// What activating the canvas reloads: the editor's shader library's changed source files.
class Frame_reload_host : public VGRAPH::Reload_host {
public:
    Frame_reload_host(Vesk_frame& frame, Frame_prompts& prompts, Veskgui_library_manager* library, bool editor_open)
        : m_frame(frame), m_prompts(prompts), m_library(library), m_editor_open(editor_open)
    {
    }
    // The answer is the state at the time the host was made. activate() makes a new host for each
    // call, so it does not go stale.
    bool code_editor_open() const override { return m_editor_open; }
    bool reload_changed_files(std::vector<COMPILER::Source_node_class*>& reloaded,
                              std::vector<COMPILER::Source_node_class*>& added, std::vector<std::string>& removed,
                              std::vector<COMPILER::Korvid_error>& errors) override
    {
        // False says there is no library to reload from. True says only that the reload was run;
        // whether anything changed shows in the lists.
        if (!m_library)
            return false;
        m_library->reload_changed_files(reloaded, added, removed, errors);
        return true;
    }
    void show_errors(const std::vector<COMPILER::Korvid_error>& errors) override
    {
        m_prompts.show_errors(&m_frame, "", errors);
    }
    void redraw() override
    {
        if (m_frame.peek_graph_view())
            m_frame.peek_graph_view()->invalidate();
    }

private:
    Vesk_frame& m_frame;
    Frame_prompts& m_prompts;
    Veskgui_library_manager* m_library;
    bool m_editor_open;
};

} // namespace

void Vesk_frame::activate()
{
    // Window activation is bound in the constructor and can therefore come before the canvas and
    // the project exist.
    if (!m_graph_view || !m_project)
        return;
    Frame_reload_host host(*this, *m_prompts, library_manager(), m_toolbox_host && m_toolbox_host->code_editor_open());
    VGRAPH::Canvas_edits::activate(m_project.get(), &host);
    m_graph_view->invalidate();
}

void Vesk_frame::on_activate(wxActivateEvent& event)
{
    if (event.GetActive())
        activate();
    event.Skip();
}

// ---------------------------------------------------------------------------------------
// Commands by menu id

void Vesk_frame::run_menu_command(const std::string& id)
{
    // Errors are kept per command: what is recorded from here on belongs to the command about to
    // run. An id that matches none of the branches does nothing.
    if (m_actions)
        m_actions->clear_last_error();
    if (id == "file-new") file_new_gui();
    else if (id == "file-open") file_open_gui();
    else if (id == "file-import") file_import_gui();
    else if (id == "file-save") file_save_gui();
    else if (id == "file-saveas") file_save_as_gui();
    else if (id == "file-addshader") file_add_shader_gui();
    else if (id == "file-newexport") export_command_gui();
    else if (id == "file-exit") file_exit_gui();
    else if (id == "edit-undo") edit_undo_gui();
    else if (id == "edit-redo") edit_redo_gui();
    else if (id == "edit-cut") edit_cut_gui();
    else if (id == "edit-copy") edit_copy_gui();
    else if (id == "edit-paste") edit_paste_gui();
    else if (id == "edit-delete") edit_delete_gui();
    else if (id == "edit-selectall") edit_select_all_gui();
    else if (id == "edit-preferences") edit_preferences_gui();
    else if (id == "view-frameall") view_frame_all_gui();
    else if (id == "view-frameselection") view_frame_selection_gui();
    else if (id == "view-layout") view_layout_gui();
    else if (id == "view-fitnodes") view_fitnodes_gui();
    else if (id == "render-preview") render_preview_gui();
    else if (id == "render-scenesetting") render_scenesetting_gui();
    else if (id == "view-animate") view_animate_gui();
    else if (id == "view-animateforward") view_animate_forward_gui();
    else if (id == "view-animatebackword") view_animate_backword_gui();
    else if (id == "view-animatereset") view_animate_reset_gui();
    else if (id == "view-toggle-toolbox") view_toggle_toolbox_gui();
    else if (id == "view-toggle-treeview-toolbox") view_toggle_treeview_toolbox_gui();
    else if (id == "view-parametereditor") view_parametereditor_gui();
    else if (id == "view-logwindow") view_toggle_logwindow_gui();
    else if (id == "view-systemdiagnostics") { if (m_actions) m_actions->view_systemdiagnostics_gui(); }
    else if (id == "help-forum") help_forum_gui();
    else if (id == "help-zvonline") help_zv_online_gui();
    else if (id == "help-userguide") help_userguide_gui();
    else if (id == "help-korvidspec") help_korvidspec_gui();
    else if (id == "help-shaderlibrary") help_shaderlibrary_gui();
    else if (id == "help-tutorial") help_tutorial_gui();
    else if (id == "help-about") help_about_gui();
}

// ---------------------------------------------------------------------------------------
// Project files

void Vesk_frame::clear_project_lib()
{
    // The selection refers to the states of the project's nodes, so it is emptied before they go.
    // The texture path is set back because opening a project adds the project's folder to it, and
    // the folders of earlier projects would otherwise pile up.
    VGRAPH::Selection_mgr::instance().clear_selection();
    m_files->clear();
    if (mod_veskgui)
        mod_veskgui->restore_startup_path("texture");
}

void Vesk_frame::update_project_lib_from_renderer()
{
    // Without a preview renderer the project's scene is the library read last, or a new one.
    if (!m_project->get_graph_lib() || m_project->get_file_path().empty())
        m_files->make_new();
    // The library may hold new node objects by now, so the canvas looks up its maximized nodes
    // before the views are told to redraw.
    if (m_graph_view)
        m_graph_view->peek_canvas()->update_maximized_nodes();
    m_project->invalidate_views();
    update_title();
}

bool Vesk_frame::file_new_gui()
{
    // The user is asked only when there are unsaved changes. Answering no goes on, while a failed
    // save comes back as cancel, so unsaved work is not dropped by mistake. select_renderer relies
    // on the false result to keep the present renderer.
    if (VUNDO::Undo_mgr::instance()->is_dirty() && check_for_save_gui() == wxID_CANCEL)
        return false;
    file_new();
    return true;
}

void Vesk_frame::file_new()
{
    auto& broken = COMPILER::broken_source_files();
    // Entries of type 0 are taken out and the others stay. erase() already returns the next
    // position, so the loop steps forward by itself only when nothing was erased.
    for (auto it = broken.begin(); it != broken.end();)
        it = it->type == 0 ? broken.erase(it) : std::next(it);
    stop_and_reset_animation();
    clear_project_lib();
    VUNDO::Undo_mgr::instance()->begin();
    m_files->make_new();
    update_project_lib_from_renderer();
    if (m_graph_view)
        m_graph_view->zoom_extents(false, true);
}

bool Vesk_frame::open_file(const std::string& path)
{
    Wait_cursor busy;
    // The project present so far is given up before the file is read, and a failure does not bring
    // it back. open_project_file is the form that keeps the old project's text and restores it.
    clear_project_lib();
    std::vector<COMPILER::Korvid_error> errors;
    const bool opened = m_files->open_file(path, library_manager(), errors);
    if (!opened) {
        update_title();
        m_prompts->show_errors(this, "Error loading file: " + path, errors);
        return false;
    }
    update_project_lib_from_renderer();
    return true;
}

bool Vesk_frame::open_string_as_file(const std::string& text)
{
    Wait_cursor busy;
    // The selection holds the states of the nodes the project is about to let go.
    VGRAPH::Selection_mgr::instance().clear_selection();
    if (!m_files->open_string(text, library_manager()))
        return false;
    // The old node objects are gone, so the selection and the maximized nodes are taken from the
    // new ones before the views redraw. Redrawing first would show the nodes without either.
    take_selection_of_nodes();
    keep_the_view();
    m_project->invalidate_views();
    update_title();
    return true;
}

void Vesk_frame::keep_the_view()
{
    // The nodes are new ones read from text: the packaged nodes stepped into are found again
    // by their paths, and they alone show maximized.
    if (m_graph_view)
        m_graph_view->peek_canvas()->update_maximized_nodes();
}

void Vesk_frame::take_selection_of_nodes()
{
    // Read nodes bring their selection with them. The selection manager takes it now, not at
    // the canvas's next event, so a command before that sees what the user sees.
    std::vector<COMPILER::Graph_node*> nodes;
    // Just the library's own top-level nodes are gathered. Without a library the list stays empty,
    // and the selection is reset to that.
    if (COMPILER::Graph_library* library = m_project->get_graph_lib())
        for (const auto& node : library->nodes())
            nodes.push_back(node.get());
    VGRAPH::Selection_mgr::instance().reset_to(nodes);
}

bool Vesk_frame::open_project_file(const std::string& path, std::string& error)
{
    // A file that does not load must not cost the user the project that was open: it comes
    // back from its text, with its file, its search path and whether it was modified.
    const std::string kept = m_files->to_string();
    const std::string kept_path = m_project->get_file_path();
    const bool kept_dirty = VUNDO::Undo_mgr::instance()->is_dirty();
    clear_project_lib();
    // Lets textures beside the project file be found. It runs after clear_project_lib, which sets
    // the texture path back to its start-up value, and so must be repeated with the old project's
    // path when the opening fails. An untitled project has no folder to add.
    const auto extend_texture_path = [](const std::string& file) {
        if (!file.empty() && mod_veskgui && mod_veskgui->peek_path_module().get())
            mod_veskgui->peek_path_module()->extend_path("texture", HAL::Ospath::dirname(file).c_str());
    };
    extend_texture_path(path);
    std::vector<COMPILER::Korvid_error> errors;
    if (!m_files->open_file(path, library_manager(), errors)) {
        // The text is appended, so what the caller has already put into error is kept.
        error += refused_project_text(path, korvid_error_list_to_string(errors));
        clear_project_lib();
        extend_texture_path(kept_path);
        // When there was no text to go back to, or it cannot be read again, an empty project is
        // made instead, so the frame is not left without one. The path was remembered apart from
        // the text and is set again separately.
        if (!kept.empty() && m_files->open_string(kept, library_manager())) {
            m_project->set_file_path(kept_path);
            take_selection_of_nodes();
            keep_the_view();
        } else {
            m_files->make_new();
        }
        // A project that was unmodified before the failed attempt is marked clean again, so the
        // user is not asked to save what did not change. One that was modified is left alone here.
        if (!kept_dirty)
            VUNDO::Undo_mgr::instance()->set_clean();
        m_project->invalidate_views();
        update_title();
        return false;
    }
    update_project_lib_from_renderer();
    take_selection_of_nodes();
    if (COMPILER::Graph_library* library = m_project->get_graph_lib()) {
        if (m_actions)
            m_actions->fix_project_identifiers(*library);
        // Records the shader files the project uses. Classes that do not come from source fail the
        // cast, and intrinsic ones are left out because they are built in.
        for (const auto& node_class : library->classes())
            if (auto* source = dynamic_cast<COMPILER::Source_node_class*>(node_class.get()))
                if (!source->is_intrinsic())
                    m_project->add_file_to_shader_files(source->get_source_file(), source->get_name());
    }
    update_title();
    return true;
}

std::string Vesk_frame::project_text(VSDK::IVesk_renderer*& renderer)
{
    // The text carries the scene settings of the renderer bound now.
    renderer = m_renderer;
    // An empty text stands for having no project files, and restore_project_text refuses it, so
    // such a checkpoint cannot wipe a project.
    return m_files ? m_files->to_string() : std::string();
}

bool Vesk_frame::restore_project_text(const std::string& text, VSDK::IVesk_renderer* renderer)
{
    // A checkpoint of another renderer's scene is not this one's to load.
    if (!m_files || renderer != m_renderer || text.empty())
        return false;
    // A step of values alone reaches the previews as uniforms, without loading the scene
    // again: its programs stay built and the canvas keeps its nodes.
    COMPILER::Graph_library* present = m_project->get_graph_lib();
    if (present && m_renderer && m_graph_view) {
        COMPILER::Graph_read_options options;
        options.manager = library_manager();
        // These errors are not shown. The text is read into a library of its own, so a failed read
        // leaves the present one untouched, and the full reload at the end gets to decide whether
        // the text is usable.
        std::vector<COMPILER::Korvid_error> errors;
        std::unique_ptr<COMPILER::Graph_library> target =
            COMPILER::graph_library_from_string(text.c_str(), options, &errors);
        if (target && VGRAPH::restore_values_in_place(*present, *target, text, [this] { return m_files->to_string(); },
                                                      m_graph_view->peek_canvas()->live_values())) {
            m_project->invalidate_views();
            update_title();
            return true;
        }
    }
    return open_string_as_file(text);
}

bool Vesk_frame::write_project_file(const std::string& path)
{
    // Nothing here marks the project clean or gives it the new path, unlike do_write_file and
    // do_save_file_as, so a checkpoint does not count as the user's save.
    return m_files && m_files->write_copy(path);
}

bool Vesk_frame::open_project_file(const std::string& path)
{
    // A checkpoint file replaces the project's content, not its name.
    const std::string name = m_project->get_file_path();
    std::string error;
    const bool opened = open_project_file(path, error);
    // Put back whether the opening worked or not, since the other overload may have changed the
    // path either way. Its error text is dropped, and the caller learns just the result.
    m_project->set_file_path(name);
    update_title();
    return opened;
}

void Vesk_frame::file_open_gui()
{
    if (VUNDO::Undo_mgr::instance()->is_dirty() && check_for_save_gui() == wxID_CANCEL)
        return;
    std::string path;
    if (!m_prompts->choose_file(this, "project_files", "open", path))
        return;
    Wait_cursor busy;
    // Entries of type 0 are removed before the file is read, so those found afterwards do not stem
    // from an earlier project.
    auto& broken = COMPILER::broken_source_files();
    for (auto it = broken.begin(); it != broken.end();)
        it = it->type == 0 ? broken.erase(it) : std::next(it);
    std::string error;
    if (!open_project_file(path, error)) {
        // The project that was open stays, with its view and its undo history.
        if (m_actions)
            m_actions->append_last_error(error);
        m_prompts->show_error_text(this, "Error loading project file: " + path, error);
        redraw_canvas();
        return;
    }
    if (m_actions)
        m_actions->record_recent_project(path);
    frame_opened_project();
    stop_and_reset_animation();
    // The history starts again after the view is framed and the clock reset, and only on success:
    // after a failed opening the user can still undo in the project that stayed.
    VUNDO::Undo_mgr::instance()->begin();
    redraw_canvas();
}

void Vesk_frame::frame_opened_project()
{
    // The view of the project that was open before says nothing about the one opened now.
    if (!m_graph_view)
        return;
    m_graph_view->unmaximize_all();
    m_graph_view->zoom_extents(false, true);
    m_graph_view->fit_nodes_to_parameters(true);
}

std::string Vesk_frame::user_data_dir() const
{
    return mod_veskgui ? mod_veskgui->userdata_dir() : std::string();
}

void Vesk_frame::set_shortcut_workaround(const std::string& type, VWXHELPER::Vwxhelper_functor* functor)
{
    // Keys typed into the toolbox's search field reach it, not the menus' accelerators.
    if (m_treeview_panel)
        m_treeview_panel->set_functor_ref_for_wxwidget_shortcut_workaround(type, functor);
    // And so do the keys typed into any other text field of the window.
    if (type == "remove_shortcut")
        m_remove_shortcuts = functor;
    else if (type == "restore_shortcut")
        m_restore_shortcuts = functor;
    // Once a functor has been withdrawn, the remembered state can no longer be relied on, so the
    // next focus change starts from shortcuts being in place.
    if (!functor)
        m_shortcuts_removed = false;
}

void Vesk_frame::on_child_focus(wxChildFocusEvent& event)
{
    event.Skip();
    const wxWindow* focus = wxWindow::FindFocus();
    const wxTextEntry* entry = dynamic_cast<const wxTextEntry*>(focus);
    // A read-only text field does not count as typing, so the menu accelerators keep working while
    // it has the focus.
    const bool typing = entry && entry->IsEditable();
    // Moving from one text field to another changes nothing here, so the shortcuts are not removed
    // twice before they are restored.
    if (typing == m_shortcuts_removed)
        return;
    VWXHELPER::Vwxhelper_functor* change = typing ? m_remove_shortcuts : m_restore_shortcuts;
    // The flag is left as it was when there is no functor, so the change is tried again at the
    // next focus event, when the menus may have supplied one.
    if (!change)
        return;
    // Set before the callback, so that a focus event raised while it runs finds the new state and
    // returns.
    m_shortcuts_removed = typing;
    change->callback();
}

std::string Vesk_frame::default_toolbox_path() const
{
    return get_default_toolbox_filepath();
}

bool Vesk_frame::i_file_open_project(const std::string& path, std::string& error)
{
    // Cancelling returns true and leaves error as it was, because the user's refusal is not a
    // failure. A caller cannot read true as proof that the project was opened.
    if (VUNDO::Undo_mgr::instance()->is_dirty() && check_for_save_gui() == wxID_CANCEL)
        return true;
    Wait_cursor busy;
    const bool opened = open_project_file(path, error);
    if (opened) {
        frame_opened_project();
        VUNDO::Undo_mgr::instance()->begin();
    }
    redraw_canvas();
    return opened;
}

void Vesk_frame::file_import_gui()
{
    std::string path;
    if (!m_prompts->choose_file(this, "project_files", "open", path))
        return;
    Wait_cursor busy;
    const std::string folder = HAL::Ospath::dirname(path);
    // The reading needs the file's folder on the shader and texture paths. The shader path is set
    // back once the library has been read, while the texture path keeps the folder, as the merged
    // nodes may still load images from it.
    if (mod_veskgui && mod_veskgui->peek_path_module().get()) {
        mod_veskgui->peek_path_module()->extend_path("shader", folder.c_str());
        mod_veskgui->peek_path_module()->extend_path("texture", folder.c_str());
    }
    if (COMPILER::mod_compiler)
        COMPILER::mod_compiler->add_shader_paths(folder.c_str());
    // The file is read into a library of its own. If that fails, the function returns before the
    // selection, the project or the undo history has been touched.
    std::vector<COMPILER::Korvid_error> errors;
    std::unique_ptr<COMPILER::Graph_library> library =
        Project_files::read_for_import(path, library_manager(), errors);
    if (library && m_actions)
        m_actions->fix_project_identifiers(*library);
    if (mod_veskgui)
        mod_veskgui->restore_startup_path("shader");
    if (!library) {
        m_prompts->warn(this, "No graph library found in file '" + path + "'");
        return;
    }
    VGRAPH::Selection_mgr::instance().clear_selection();
    // The import is one undo step: its checkpoint holds the merged nodes, selected.
    std::size_t added_count = 0;
    {
        // The step ends when this token goes out of scope. The selection, the fitting and the zoom
        // have to stay inside the braces, or the checkpoint would be taken without them.
        VUNDO::Undo_token step("import");
        const std::vector<COMPILER::Graph_node*> added = m_project->merge(library.get());
        added_count = added.size();
        // Merged nodes are a change the user has not saved.
        if (!added.empty())
            VUNDO::Undo_mgr::instance()->set_dirty();
        if (m_graph_view) {
            std::vector<VGRAPH::Graph_node_ui*> states;
            // A node without a user-interface state cannot be selected and is left out. It has
            // still been merged into the project.
            for (COMPILER::Graph_node* node : added)
                if (VGRAPH::Graph_node_ui* state = VGRAPH::Graph_node_ui::from(node))
                    states.push_back(state);
            VGRAPH::Selection_mgr::instance().select(m_graph_view->peek_canvas(), states,
                                                     VGRAPH::Selection_mgr::REPLACE);
            m_graph_view->fit_nodes_to_parameters(true);
            m_graph_view->unmaximize_all();
        }
        m_project->invalidate_views();
        if (m_graph_view)
            m_graph_view->zoom_extents(false, true);
    }
    library.reset();
    if (!errors.empty())
        m_prompts->show_errors(this, "Error in file '" + project_title_name(path) + "'", errors);
    // The open project's own file adds its saved nodes a second time, which the user may not
    // have meant: what happened is told.
    struct stat chosen, own;
    // Device and inode are compared rather than the paths, so a symbolic link or another spelling
    // of the name is still recognized as the same file. If either file cannot be examined, no
    // message is shown.
    if (!m_project->get_file_path().empty() && ::stat(path.c_str(), &chosen) == 0 &&
        ::stat(m_project->get_file_path().c_str(), &own) == 0 && chosen.st_dev == own.st_dev &&
        chosen.st_ino == own.st_ino)
        m_prompts->show_message(this,
                                "'" + path + "' is the open project's own file: its " + std::to_string(added_count) +
                                    " saved node(s) were added to the project again, as copies, and are selected. "
                                    "Edit > Undo takes them out.",
                                "zelvan vesk");
}

bool Vesk_frame::file_save_gui()
{
    const bool saved = do_save_file();
    // The path is read after the save, because saving an untitled project goes through
    // do_save_file_as, which gives it one.
    if (saved && m_actions)
        m_actions->record_recent_project(m_project->get_file_path());
    return saved;
}

bool Vesk_frame::file_save_as_gui()
{
    const bool saved = do_save_file_as();
    if (saved && m_actions)
        m_actions->record_recent_project(m_project->get_file_path());
    return saved;
}

bool Vesk_frame::do_save_file()
{
    if (m_project->get_file_path().empty())
        return do_save_file_as();
    Wait_cursor busy;
    return do_write_file(m_project->get_file_path());
}

bool Vesk_frame::do_save_file_as()
{
    std::string path;
    if (!m_prompts->choose_file(this, "project_files", "save", path))
        return false;
    Wait_cursor busy;
    if (!do_write_file(path))
        return false;
    // The project takes the new path only after the write has succeeded. A failed attempt leaves
    // it tied to its old file, and the next plain save goes there.
    m_project->set_file_path(path);
    update_title();
    redraw_canvas();
    return true;
}

bool Vesk_frame::do_write_file(const std::string& path)
{
    // After a failed write, errno then stems from that write, or is 0 when the failure had no
    // system error behind it.
    errno = 0;
    if (m_files->write(path)) {
        // Save and save as both end here, so the project counts as unmodified only when its file
        // has been written.
        VUNDO::Undo_mgr::instance()->set_clean();
        return true;
    }
    m_prompts->warn(this, failed_save_text(path, errno));
    return false;
}

int Vesk_frame::check_for_save_gui()
{
    const std::string name = m_project->get_file_path().empty() ? "untitled" : m_project->get_file_path();
    int answer = m_prompts->ask_yes_no_cancel(
        this, "File '" + name + "' has been modified. Do you want to save it?", "zelvan vesk");
    // A save that fails, or whose file chooser is cancelled, turns yes into cancel. Callers then
    // stop instead of discarding a project that is on no disk.
    if (answer == wxID_YES && !do_save_file())
        answer = wxID_CANCEL;
    return answer;
}

void Vesk_frame::on_close(wxCloseEvent& event)
{
    m_alive = false;
    store_size();
    if (VUNDO::Undo_mgr::instance()->is_dirty() && check_for_save_gui() == wxID_CANCEL) {
        // file_exit_gui forces the close, and such an event must not be vetoed, as the toolkit
        // asserts on it. Returning without Destroy() keeps the window in that case as well.
        if (event.CanVeto())
            event.Veto();
        // The window stays, and so do its accelerators.
        m_alive = true;
        return;
    }
    // Destroy() deletes a frame later, when the event loop is idle. Stopping the timer first keeps
    // ticks from redrawing a window that is on its way out.
    m_clock.set_running(false);
    m_animation_timer.Stop();
    Destroy();
}

void Vesk_frame::file_exit_gui()
{
    m_alive = false;
    store_size();
    Close(true);
}

void Vesk_frame::export_command_gui()
{
    if (Export_mgr::instance()->get_exporters().empty()) {
        m_prompts->warn(this, "No exporter found. Please check the exporter plugin.\nThe Log window "
                              "(View--Log Window) gives more information.");
        return;
    }
    // The exporters export one node: the user learns why nothing else is written.
    const int selected = get_selected_node_count();
    if (selected == 0)
        m_prompts->warn(this, "Please select one Korvid node to export");
    else if (selected > 1)
        m_prompts->warn(this, "Please select only one Korvid node to export");
    else
        file_newexport_gui();
}

void Vesk_frame::file_newexport_gui()
{
    Export_mgr* exporters = Export_mgr::instance();
    std::string last;
    Settings::instance()->get("last_exporter", last);
    // The exporters export the canvas's selected node.
    VSDK::IGraph_view* view = new_graph_view_interface();
    // The view is an interface made for this call, so it has to live until the export dialog
    // returns and is released after it. Without a canvas it is null and handed on like that; last
    // is empty if no exporter was stored.
    exporters->show_export_ui(this, mod_veskgui ? mod_veskgui->get_vesk_interface() : nullptr, view, last);
    if (view)
        view->release();
}

void Vesk_frame::file_add_shader_gui()
{
    if (m_tool_view)
        m_tool_view->add_shader();
}

void Vesk_frame::on_exporter(wxCommandEvent& event) { run_exporter_command(event.GetId()); }

void Vesk_frame::on_renderer(wxCommandEvent& event)
{
    // The menu ids run on from ID_FIRST_RENDERER, so the difference is the renderer's index: the
    // third entry gives 2.
    select_renderer(event.GetId() - ID_FIRST_RENDERER);
}

void Vesk_frame::select_renderer(int index)
{
    // Choosing the renderer already bound changes nothing, so the user is not asked to give up the
    // project for it.
    if (index == m_renderer_index)
        return;
    // Cancelled: the user keeps the project and the renderer.
    if (!file_new_gui())
        return;
    bind_renderer(index);
    update_project_lib_from_renderer();
}

void Vesk_frame::bind_renderer(int index)
{
    // The renderer going lets go of its scene library, which the project may edit: the project
    // moves to an empty one first and is built again by the next renderer.
    const bool rebuild = m_files && m_files->edits_renderer_library();
    if (rebuild) {
        VGRAPH::Selection_mgr::instance().clear_selection();
        m_files->clear();
    }
    if (m_files)
        m_files->set_renderer(nullptr);
    // The files have let go of the renderer just above, so nothing reaches through them into one
    // that is shutting down.
    if (m_renderer)
        m_renderer->shut_down();
    VRENDER::Mod_vrender* module = VRENDER::Mod_vrender::instance();
    // A missing module or a negative index leaves no renderer bound. The files and the canvas are
    // then given null below, and projects are made without a preview renderer.
    m_renderer = module && index >= 0 ? module->get_renderer(unsigned(index)) : nullptr;
    m_renderer_index = index;
    // focus_GL makes the canvas's context current for init(), which makes its GL objects there. A
    // surface that is not initialized yet, or whose window is no Gl_canvas, is passed over, and
    // init() runs in whatever context is current.
    if (m_renderer) {
        if (Ogl_graphics_window* surface = peek_graphics_window())
            if (Gl_canvas* canvas = surface->is_initialized() ? dynamic_cast<Gl_canvas*>(surface->get_window()) : nullptr)
                canvas->focus_GL();
        m_renderer->init(&m_renderer_callback);
    }
    if (m_files)
        m_files->set_renderer(m_renderer);
    if (m_graph_view)
        m_graph_view->set_interactive_renderer(m_renderer);
    // This must follow set_renderer: make_new builds the project with the renderer the files hold
    // at that moment.
    if (rebuild)
        m_files->make_new();
}

// ---------------------------------------------------------------------------------------
// Views

void Vesk_frame::fill_tool_view()
{
    // The flag makes the filling happen once, however often the pane is shown. build_ui_view calls
    // this for a pane that starts visible, the toggle command for one that starts hidden.
    if (!m_tool_view || m_tool_view_filled)
        return;
    m_tool_view_filled = true;
    m_tool_view->populate_from_graph_lib();
}

void Vesk_frame::view_toggle_toolbox_gui()
{
    if (!m_toolbox_pane)
        return;
    const bool shown = m_toolbox_pane->IsShown();
    // A pane 39 pixels wide or less counts as collapsed and is opened at its stored width, which
    // is raised to at least 40: a stored 0 gives 40, a stored 300 stays 300.
    const int width = std::max(setting_int("toolbox_width", 0), 40);
    const wxSize current = m_toolbox_pane->GetSize();
    if (current.x <= 39)
        m_toolbox_pane->SetDefaultSize(wxSize(width, current.y));
    // Filled before the pane appears, so the user does not see it empty first.
    if (!shown)
        fill_tool_view();
    m_toolbox_pane->Show(!shown);
    // Hiding stores the setting's own value, raised to 40, and not the width the pane has now.
    // Widths chosen by dragging were stored by on_sash_drag already.
    if (shown)
        store_int("toolbox_width", width);
    store_bool("show_toolbox", !shown);
    do_size();
}

void Vesk_frame::view_toggle_treeview_toolbox_gui()
{
    if (!m_treeview_pane)
        return;
    const bool shown = m_treeview_pane->IsShown();
    const wxSize current = m_treeview_pane->GetSize();
    // This pane stores the width it really has when it is hidden: 310 pixels are stored as 310.
    // Collapsed to 5, it takes the setting instead, which is raised to at least 40.
    int width = current.x;
    if (current.x <= 39) {
        width = std::max(setting_int("vesk::size::vtool::treeview_toolbox_width", 0), 40);
        m_treeview_pane->SetDefaultSize(wxSize(width, current.y));
    }
    m_treeview_pane->Show(!shown);
    if (shown)
        store_int("vesk::size::vtool::treeview_toolbox_width", width);
    store_bool("vesk::gui::vtool::show_treeview_toolbox", !shown);
    do_size();
}

void Vesk_frame::view_parametereditor_gui()
{
    if (!m_parameter_pane)
        return;
    const bool shown = m_parameter_pane->IsShown();
    const int width = std::max(setting_int("param_editor_width", 0), 40);
    const wxSize current = m_parameter_pane->GetSize();
    // A pane wide enough to see is simply toggled. A narrower one always ends up shown, since
    // toggling a sliver would look like nothing happened: at 10 pixels with a setting of 0 it
    // opens 40 wide.
    if (current.x > 39) {
        m_parameter_pane->Show(!shown);
        store_bool("show_param_editor", !shown);
    } else {
        if (shown)
            m_parameter_pane->Show(false);
        m_parameter_pane->SetDefaultSize(wxSize(width, current.y));
        m_parameter_pane->Show(true);
        store_bool("show_param_editor", true);
        store_int("param_editor_width", width);
    }
    do_size();
}

void Vesk_frame::view_logwindow_gui(bool show)
{
    // A window never made has nothing to hide; making it only to hide it would cost the start
    // a dialog that nobody sees.
    if (!show && !m_log_window) {
        store_bool("show_log_window", false);
        return;
    }
    // Creates the window if it does not exist yet, so the style is set below for a new window as
    // well as for an old one.
    Log_window* window = log_window();
    const long style = window->GetWindowStyleFlag();
    // The option is read at each call, so a change to it takes effect the next time the window is
    // shown or hidden, without making the window again.
    if (text_flag("veskinternal::gui::log_window_always_top"))
        window->SetWindowStyleFlag(style | wxFRAME_FLOAT_ON_PARENT);
    else
        window->SetWindowStyleFlag(style & ~long(wxFRAME_FLOAT_ON_PARENT));
    // Showing a minimized window would leave it minimized, so it is restored first.
    if (show)
        window->Iconize(false);
    window->Show(show);
    if (show)
        window->refresh();
    store_bool("show_log_window", show);
    refresh();
}

void Vesk_frame::view_toggle_logwindow_gui() { view_logwindow_gui(!m_log_window || !m_log_window->IsShown()); }

void Vesk_frame::apply_treeview_panel_option()
{
    if (m_treeview_panel)
        m_treeview_panel->set_configuration(Settings::instance()->peek_dict());
    else
        VWXHELPER::Vwxhelper_log::instance()->debug("Vesk_frame::apply_treeview_panel_option: no treeview panel.\n");
}

void Vesk_frame::update_treeview_panel_option()
{
    if (!m_treeview_panel) {
        VWXHELPER::Vwxhelper_log::instance()->debug("Vesk_frame::update_treeview_panel_option: no treeview panel.\n");
        return;
    }
    // The reverse of apply_treeview_panel_option: the panel's options go into the registry entry
    // by entry, so keys that the panel does not report are left as they are.
    CONT::Dictionary config;
    m_treeview_panel->get_configuration(&config);
    for (const auto& entry : config)
        Settings::instance()->peek_dict().insert(entry.first, entry.second);
}

void Vesk_frame::reset_treeview_panel(const CONT::Dictionary& config)
{
    if (m_treeview_panel)
        reset_treeview_panel_state(m_treeview_panel, config, library_manager() != nullptr);
}

void Vesk_frame::save_treeview_panel(const std::string& path)
{
    if (m_treeview_panel)
        save_serialized_treeview_panel_state(m_treeview_panel, path);
}

void Vesk_frame::load_treeview_panel(const std::string& path)
{
    if (m_treeview_panel)
        load_serialized_treeview_panel_state(m_treeview_panel, path);
}

void Vesk_frame::load_toolbox_treeview_panel(const std::string& system_file, const std::string& user_file)
{
    if (m_treeview_panel)
        load_toolbox1_treeview_panel_state(m_treeview_panel, system_file, user_file);
}

VSDK::IGraph_view* Vesk_frame::new_graph_view_interface()
{
    if (!m_graph_view)
        return nullptr;
    // The wrapper hands out the project's nodes through the library's own interface object.
    if (m_files && m_project && m_files->peek_interface() &&
        VSDK::unwrap_graph_library(m_files->peek_interface()) == m_project->get_graph_lib()) {
        // The interface may be held only while it wraps the very library the project is editing.
        // Once the project has moved to another library the comparison fails, and the other branch
        // drops the held one.
        hold_graph_view_library(m_graph_view, m_files->peek_interface());
    } else {
        // The renderer's library is asked for when needed: it goes with the renderer's scene.
        hold_graph_view_library(m_graph_view, nullptr);
    }
    // The caller releases the result when done with it, as file_newexport_gui does.
    return Graph_view_wrapper::of_host_view(m_graph_view, m_renderer);
}

void Vesk_frame::select_node(COMPILER::Graph_node* node)
{
    // The node is added to the selection, so nodes selected before stay selected; to have it
    // alone, clear_node_selection has to be called first. A null node, a node without a state or a
    // missing canvas adds nothing.
    if (VGRAPH::Graph_node_ui* state = node && m_graph_view ? VGRAPH::Graph_node_ui::from(node) : nullptr)
        VGRAPH::Selection_mgr::instance().select(m_graph_view->peek_canvas(), state, VGRAPH::Selection_mgr::ADD);
    redraw_canvas();
}

void Vesk_frame::clear_node_selection()
{
    VGRAPH::Selection_mgr::instance().clear_selection();
    redraw_canvas();
}

bool Vesk_frame::initialize_treeview_toolbox(const std::string* path)
{
    const std::string prefix = "Vesk_frame::initialize_treeview_toolbox: ";
    apply_treeview_panel_option();
    const std::string system_toolbox = get_default_toolbox_filepath();
    if (system_toolbox.empty()) {
        VWXHELPER::Vwxhelper_log::instance()->error(prefix + "Can not find default vesk toolbox file. "
                                                             "Maybe failed installation.?\n");
        return true;
    }
    const std::string folder = mod_veskgui ? mod_veskgui->userdata_dir() : std::string();
    // Without the module the folder is empty too, so the code after this return can use
    // mod_veskgui without testing it.
    if (folder.empty()) {
        VWXHELPER::Vwxhelper_log::instance()->error(
            prefix + "Can not determine user application data directory (HOME or QV_VESK_USER_DATA "
                     "invalid?) your toolbox will not be saved.\n");
        return false;
    }
    if (!m_treeview_panel)
        return true;
    const std::string user_toolbox = folder + "/user_toolbox.tbx";
    // The destructor writes the tree under this same name, so what was saved when the program
    // ended is found here at the next start.
    const std::string treeview_file = folder + "/" + HAL::Ospath::basename(mod_veskgui->treeview_file());
    // Three sources are tried and the first that loads is used: the tree file from the command
    // line, the tree saved in the user's folder, and then the system and user toolbox files
    // together. A failure of the first two just moves on to the next; a failure of the last is
    // logged and returned as false.
    VEXPLORE::Vexplore_treeview_reader reader;
    if (path && reader.parse_treeview_file(*path) && load_treeview_panel_state(m_treeview_panel, reader.get_str()))
        return true;
    // Removes what a failed first attempt may have left in the reader, so the two files do not
    // mix.
    reader.clear();
    if (!mod_veskgui->treeview_file().empty() && reader.parse_treeview_file(treeview_file) &&
        load_treeview_panel_state(m_treeview_panel, reader.get_str()))
        return true;
    if (!load_toolbox1_treeview_panel_state(m_treeview_panel, system_toolbox, user_toolbox)) {
        VWXHELPER::Vwxhelper_log::instance()->error(prefix + "Can not load toolbox file [" + user_toolbox + "].\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Animation: a timer drives the running clock, so no handler waits inside another and the
// frame is never destroyed under a running loop.

void Vesk_frame::apply_animation_clock()
{
    // The clock is the one place where time is kept, and this copies it to the window that draws.
    // It has to run after a change to the clock and before the redraw, or the canvas would paint
    // the previous time.
    if (Ogl_graphics_window* window = peek_graphics_window()) {
        window->set_animation_time(m_clock.get_time());
        window->set_animation_frame(m_clock.get_frame());
    }
}

void Vesk_frame::view_animate_gui()
{
    if (m_clock.is_running()) {
        m_clock.set_running(false);
        m_animation_timer.Stop();
        return;
    }
    m_clock.set_running(true);
    apply_animation_clock();
    redraw_canvas();
    // The first tick measures from here, so the time spent paused is not added to the animation.
    m_animation_last = std::chrono::steady_clock::now();
    // A period of 33 milliseconds asks for about 30 ticks a second. It sets how smooth the motion
    // is but not its speed, since each tick measures the time that has passed.
    m_animation_timer.Start(33);
}

void Vesk_frame::on_animation_tick(wxTimerEvent&)
{
    // A tick that was already queued when the clock stopped can still arrive. It ends here without
    // moving the time.
    if (!m_clock.is_running()) {
        m_animation_timer.Stop();
        return;
    }
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // The time advances by what really passed: a tick that comes after 100 milliseconds adds 0.1
    // seconds. A slow canvas therefore skips frames instead of slowing the animation down. The
    // steady clock is not affected when the system time is set.
    m_clock.advance(std::chrono::duration<double>(now - m_animation_last).count());
    m_animation_last = now;
    update_time();
    apply_animation_clock();
    redraw_canvas();
}

void Vesk_frame::view_animate_forward_gui()
{
    // A step that the clock refuses leaves the status text, the previews and the canvas as they
    // were.
    if (!m_clock.step_forward())
        return;
    apply_animation_clock();
    update_time();
    redraw_canvas();
}

void Vesk_frame::view_animate_backword_gui()
{
    if (!m_clock.step_backward())
        return;
    apply_animation_clock();
    update_time();
    redraw_canvas();
}

void Vesk_frame::view_animate_reset_gui()
{
    m_clock.reset();
    apply_animation_clock();
    // While the animation runs, the next tick updates the display. Just the starting point for
    // measuring is moved, so the time since the last tick is not added to the clock that was just
    // reset.
    if (m_clock.is_running()) {
        m_animation_last = std::chrono::steady_clock::now();
        return;
    }
    update_time();
    redraw_canvas();
}

void Vesk_frame::stop_and_reset_animation()
{
    m_clock.set_running(false);
    m_animation_timer.Stop();
    m_clock.reset();
    // The surface is given the reset time, but the redraw is left to the caller, which usually has
    // a project to change first.
    apply_animation_clock();
}

void Vesk_frame::update_time()
{
    message(format_animation_time(m_clock.get_time()));
    // Previews may depend on the animation time, so those rendered for the old time are marked as
    // out of date.
    if (m_project)
        m_project->invalidate_node_previews();
}

// ---------------------------------------------------------------------------------------
// Edit, help, keys

void Vesk_frame::edit_undo_gui()
{
    // Tested again here because the command can arrive before idle time has disabled the menu
    // entry.
    if (!VUNDO::Undo_mgr::instance()->can_undo())
        return;
    Wait_cursor busy;
    // The undo manager works through the strategy that was given this frame, so the stored text
    // comes back by way of restore_project_text. That either sets values in place or replaces the
    // nodes, and the views are invalidated afterwards for both cases.
    VUNDO::Undo_mgr::instance()->undo();
    m_project->invalidate_views();
    redraw_canvas();
}

void Vesk_frame::edit_redo_gui()
{
    if (!VUNDO::Undo_mgr::instance()->can_redo())
        return;
    Wait_cursor busy;
    VUNDO::Undo_mgr::instance()->redo();
    m_project->invalidate_views();
    redraw_canvas();
}

namespace {

// A paste from the menu: the copies land beside the originals, at the top level of the graph,
// and become the selection.
class Menu_paste : public Paste_host {
public:
    Menu_paste(Vesk_frame& frame, Frame_prompts& prompts, Canvas_graph_view* view, float x, float y)
        : m_frame(frame), m_prompts(prompts), m_view(view), m_x(x), m_y(y)
    {
    }
    void paste_target(COMPILER::Graph_node*& target, COMPILER::Graph_node*& view_root, float position[2]) override
    {
        // Null for both means the top level of the graph, whichever node the canvas is stepped
        // into at the moment.
        target = nullptr;
        view_root = nullptr;
        position[0] = m_x;
        position[1] = m_y;
    }
    void show_error(const std::string& caption, const std::string& text) override
    {
        m_prompts.show_message(&m_frame, text, caption);
    }
    void clear_selection() override { VGRAPH::Selection_mgr::instance().clear_selection(); }
    void select(const std::vector<COMPILER::Graph_node*>& nodes) override
    {
        // The manager selects user-interface states, not nodes, so the pasted nodes are translated
        // first. One without a state is pasted but not selected.
        std::vector<VGRAPH::Graph_node_ui*> states;
        for (COMPILER::Graph_node* node : nodes)
            if (VGRAPH::Graph_node_ui* state = VGRAPH::Graph_node_ui::from(node))
                states.push_back(state);
        VGRAPH::Selection_mgr::instance().select(m_view ? m_view->peek_canvas() : nullptr, states,
                                                 VGRAPH::Selection_mgr::REPLACE);
    }

private:
    // The host refers to the frame and its prompts without owning them, so it must not outlive the
    // paste command that makes it on the stack.
    Vesk_frame& m_frame;
    Frame_prompts& m_prompts;
    Canvas_graph_view* m_view;
    float m_x, m_y;
};

} // namespace

void Vesk_frame::edit_copy_gui()
{
    if (!m_clipboard)
        return;
    m_clipboard->copy();
}

void Vesk_frame::edit_cut_gui()
{
    // The copy has to come first, because the delete takes away the selected nodes that it reads.
    edit_copy_gui();
    edit_delete_gui();
}

void Vesk_frame::edit_paste_gui()
{
    if (!m_clipboard || m_clipboard->empty())
        return;
    // Asked for the originals' place, the clipboard puts each paste beside them and beside
    // the pastes before it, in view, where a fixed stride per paste soon left the view.
    Menu_paste host(*this, *m_prompts, m_graph_view, m_clipboard->center_x(), m_clipboard->center_y());
    // An empty result means nothing was added, so the views have nothing new to take in and a
    // redraw is enough.
    if (!m_clipboard->paste(&host).empty())
        m_project->invalidate_views();
    redraw_canvas();
}

void Vesk_frame::edit_delete_gui()
{
    if (m_graph_view)
        m_graph_view->on_delete();
}

void Vesk_frame::edit_select_all_gui()
{
    if (m_graph_view)
        m_graph_view->select_all();
}

void Vesk_frame::view_frame_selection_gui()
{
    // The first argument limits the zoom to the selection; view_frame_all_gui passes false to
    // frame all the nodes.
    if (m_graph_view)
        m_graph_view->zoom_extents(true, false);
}

void Vesk_frame::view_frame_all_gui()
{
    if (m_graph_view)
        m_graph_view->zoom_extents(false, false);
}

void Vesk_frame::view_fitnodes_gui()
{
    if (m_graph_view)
        m_graph_view->fit_nodes_to_parameters(true);
}

void Vesk_frame::view_layout_gui()
{
    if (m_graph_view)
        m_graph_view->do_layout();
}

void Vesk_frame::render_preview_gui()
{
    if (!open_external_renderer_window())
        m_prompts->show_message(this, "No external renderer found. Please check your installation.", "zelvan vesk");
}

void Vesk_frame::render_scenesetting_gui()
{
    // The built-in renderer opens its scene-settings window over the frame; a plug-in's
    // renderer keeps its settings to itself.
    if (auto* renderer = dynamic_cast<VRENDER::Vesk_default_renderer*>(m_renderer)) {
        // The parent travels as an integer, so its type is lost on the way. Casting to wxWindow*
        // first fixes which base class the address belongs to; the frame has several, and their
        // addresses can differ.
        renderer->edit_settings(reinterpret_cast<unsigned long long>(static_cast<wxWindow*>(this)),
                                m_views.scene_settings);
        return;
    }
    m_prompts->show_message(this, "The preview renderer has no scene settings to edit.", "zelvan vesk");
}

void Vesk_frame::edit_preferences_gui()
{
    // The dialog is given invalidate() to call, so that the previews, the parameter names and the
    // canvas can take up settings changed there.
    VSETTINGS::show_preference_dialog(this, VSETTINGS::Settings::instance(), [this] { invalidate(); });
}

void Vesk_frame::help_zv_online_gui() { wxLaunchDefaultBrowser(PRODUCT_ADDRESS, wxBROWSER_NEW_WINDOW); }

void Vesk_frame::help_forum_gui() { wxLaunchDefaultBrowser(FORUM_ADDRESS, wxBROWSER_NEW_WINDOW); }

void Vesk_frame::help_about_gui()
{
    const std::string name = mod_veskgui ? mod_veskgui->get_product_name() : std::string();
    const std::string version = mod_veskgui ? mod_veskgui->get_product_version() : std::string();
    // The platform text may be null, and a std::string must not be built from a null pointer, so
    // it is tested before it is passed on.
    const char* platform = SYSTEM::Module::get_platform_version();
    m_prompts->show_message(this, about_text(name, version, platform ? platform : ""), "About zelvan vesk");
}

void Vesk_frame::view_doc_file(const std::string& relative_path)
{
    const std::string path = HAL::Ospath::normpath(VSETTINGS::get_vesk_install_dir() + "/" + relative_path);
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, "opening doc file '%s'", path.c_str());
    launch_external_viewer(path);
}

void Vesk_frame::launch_external_viewer(const std::string& path)
{
    // HTML files go to the default browser, other files to the program that the system's file
    // types name for their extension. Each way to fail logs a warning and returns, so the caller
    // is not told whether a viewer came up.
    const std::string extension = HAL::Ospath::get_ext(path);
    if (extension.empty()) {
        log_misc_warning(16, "Can not determine the extension of file '%s'", path);
        return;
    }
    if (extension == ".html") {
        wxLaunchDefaultBrowser(to_wx("file://" + path), wxBROWSER_NEW_WINDOW);
        return;
    }
    // The lookup wants the extension without its dot, so ".pdf" is passed as "pdf". The file type
    // returned belongs to the caller, and the unique_ptr deletes it.
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(to_wx(extension.substr(1))));
    if (!type) {
        log_misc_warning(13, "Can not determine the file type for extension '%s'", extension);
        return;
    }
    const wxString command = type->GetOpenCommand(to_wx(path));
    if (command.empty()) {
        log_misc_warning(14, "Can not determine how to open files with extension '%s'", extension);
        return;
    }
    // For an asynchronous start, 0 means that the command could not be launched. A viewer that
    // starts and then fails is not noticed here.
    if (wxExecute(command, wxEXEC_ASYNC) == 0) {
        const std::string text = command.utf8_string();
        log_misc_warning(15, "Execution of '%s' failed.", text);
        if (text.find("acroread") != std::string::npos && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, 15,
                                  "For pdf filetypes, wxWidgets expects Adobe acroread to be installed.\n");
    }
}

COMPILER::Graph_node* Vesk_frame::get_selected_node() const
{
    if (!m_graph_view)
        return nullptr;
    // With several nodes selected this returns the first of the list. A command that needs exactly
    // one asks get_selected_node_count first, as the export does.
    const std::vector<COMPILER::Graph_node*> selected = m_graph_view->selected_top_level_nodes();
    return selected.empty() ? nullptr : selected.front();
}

int Vesk_frame::get_selected_node_count() const
{
    return m_graph_view ? int(m_graph_view->selected_top_level_nodes().size()) : 0;
}

bool Vesk_frame::is_top_level_node_selected()
{
    if (!m_project)
        return false;
    if (get_selected_node())
        return true;
    // The user is told right here, so a caller such as on_char_event can simply return on false.
    m_prompts->show_message(this, "Please select a top level node", "zelvan vesk");
    return false;
}

void Vesk_frame::on_char_hook(wxKeyEvent& event)
{
    // Just Tab and Shift+Tab are handled. The hook sees a key before the focused control does, so
    // every other key has to be skipped or it would not reach that control.
    if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown() || event.MetaDown()) {
        event.Skip();
        return;
    }
    // The panes as they lie on the screen, left to right.
    std::vector<wxWindow*> panes;
    for (wxWindow* pane : {static_cast<wxWindow*>(m_toolbox_pane), static_cast<wxWindow*>(m_treeview_pane),
                           static_cast<wxWindow*>(m_graph_pane), static_cast<wxWindow*>(m_parameter_pane)})
        if (pane && pane->IsShown())
            panes.push_back(pane);
    // The real screen positions decide, so Tab follows what the user sees even if panes change
    // places. The stable sort keeps the order of the list above for panes with the same x.
    std::stable_sort(panes.begin(), panes.end(), [](const wxWindow* a, const wxWindow* b) {
        return a->GetScreenPosition().x < b->GetScreenPosition().x;
    });
    wxWindow* next = next_in_focus_chain(focus_chain(panes), wxWindow::FindFocus(), !event.ShiftDown());
    // Without a control to move to, Tab is left to the toolkit's own handling.
    if (!next) {
        event.Skip();
        return;
    }
    // The keyboard form of setting the focus lets a control react as it does to ordinary Tab
    // travel; a text field, for one, may select its content.
    next->SetFocusFromKbd();
}

void Vesk_frame::on_char_event(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // Only the digits have a meaning here; other characters go on to whoever handles them next.
    if (key < '0' || key > '9') {
        event.Skip();
        return;
    }
    if (!is_top_level_node_selected())
        return;
    // "1" to "9" give 0 to 8 repetitions beyond the first pass, "0" nine.
    const int count = key == '0' ? 9 : key - '1';
    // Key "3" gives a count of 2 and the message says 3; key "0" gives 9 and the message says 10.
    // If the canvas does not accept the count for the selected node, the status bar is left as it
    // was.
    if (m_graph_view && m_graph_view->peek_canvas()->set_code_node_loop_count(get_selected_node(), count))
        message("Loop iterations set to " + std::to_string(count + 1));
}

} // namespace VESKGUI
} // namespace QV
