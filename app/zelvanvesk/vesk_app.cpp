// The program zelvanvesk: starts the modules in their order, reads the command line, sets the
// search paths of the installation, checks it, loads the plug-ins and opens the main window.
#include "app/cmdline/command_line.h"
#include "app/startup/startup.h"
#include "app/zelvanvesk/start_settle.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/math/math_module.h"
#include "base/path/path.h"
#include "base/plug/plug.h"
#include "base/system/module.h"
#include "base/system/root/root.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "hwrender/cg/cg_translate.h"
#include "preview/dialog/render_settings_dialog.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/editor_module/app_frame.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "prod/veskgui/frame/tree_expanders.h"
#include "prod/veskgui/frame/vesk_frame.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/logwin/log_window.h"
#include "prod/veskgui/shader_export/export_interface.h"
#include "prod/veskgui/vparam/vparam_pane.h"
#include "prod/veskgui/vtool/views/vtool_view.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"
#include "shadergraph/model/graph_node_class_generator.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>
#include <wx/timer.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifdef __WXGTK3__
#include <pango/pangocairo.h>
#endif

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VESKAPP {

namespace {

const char* const PRODUCT_NAME = "zelvan vesk";
const char* const PRODUCT_VERSION = "1.1";
// How long start-up's translations must have paused before what the start left free goes back.
const int SETTLE_MILLISECONDS = 500;

VSDK::Interface* compiler_accessor() { return VSDK::get_vesk_compiler_interface(); }
VSDK::Interface* graph_accessor() { return VSDK::get_vesk_graph_interface(); }

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

class Vesk_app : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    // False when start-up cannot go on; the reason has been shown.
    bool start();
    void fatal_startup_error(const std::string& text);
    void load_plugin_directory();
    void setup_user_extension_paths(const std::string& key, const std::string& kind);
    void show_splash();
    // Once the effects of the previews start-up drew have been translated and no translation
    // came for a while, what start-up alone needed goes back to the system: the effect
    // compiler's built-in tables (a later translation builds them again) and the free pages
    // of the heap.
    void on_idle_after_start(wxIdleEvent& event);
    void on_start_settled(wxTimerEvent& event);
    // Every module this program started, in the reverse of their start; the log goes last,
    // so the modules before it can still report while they stop.
    void stop_modules();

    SYSTEM::Access_module<PATH::Path_module> m_path_module{true};
    SYSTEM::Access_module<PLUG::Plug_module> m_plugin_module{true};
    SYSTEM::Access_module<MATH::Math_module> m_math_module{true};
    std::vector<std::string> m_plugin_libraries;
    VSDK::IVesk_impl* m_root = nullptr;
    bool m_log_started = false;
    bool m_compiler_started = false;
    bool m_editor_started = false;
    wxTimer m_settle_timer;
    Start_settle m_settle;
};

bool Vesk_app::OnInit()
{
    if (start())
        return true;
    stop_modules();
    return false;
}

bool Vesk_app::start()
{
#ifdef __WXGTK3__
    // The toolkit's font map reads the system's fonts on a thread of its own, and the first
    // control that measures text waits for it: begun now, it reads them while the modules
    // start and the shader library loads.
    pango_cairo_font_map_get_default();
#endif
    m_path_module.bind();
    m_log_started = LOG::Vsdk_log::init();
    if (LOG::vsdk_log)
        LOG::vsdk_log->set_severity_limit(0x9EF);
    m_math_module.bind();

    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(argv[i].utf8_string());
    std::vector<const char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(word.c_str());
    CONT::Dictionary options, others;
    APP::default_command_line_options(options);
    APP::parse_command_line(int(pointers.size()), pointers.data(), options, others);
    APP::handle_info_options(options, others);
    const std::vector<std::string> files = APP::collect_command_line_files(others);
    options.insert_all(others);

    m_plugin_module.bind();
    m_compiler_started = COMPILER::Mod_compiler::init();
    m_editor_started = VESKGUI::Mod_veskgui::init();
    VESKGUI::Mod_veskgui* editor = VESKGUI::mod_veskgui;
    VSETTINGS::Settings::instance()->register_setting("enable_graph_compiler", VSETTINGS::Settings::BOOL, true);
    editor->set_product_name(PRODUCT_NAME);
    editor->set_product_version(PRODUCT_VERSION);
    // The preferences are written after the main window has gone: the box has no parent.
    editor->set_failed_save_report([](const std::string& text) { VESKGUI::display_warning_dialog(nullptr, "", text); });
    editor->set_log_window_factory(
        [] { return std::unique_ptr<LOG::ILog_target>(new VESKGUI::Log_window_writer()); });
    editor->setup_veskgui_module(options);

    const std::string install_dir = VSETTINGS::get_vesk_install_dir();
    if (setup_search_paths(*m_path_module.get(), install_dir, [](const std::string& folder) {
            if (COMPILER::mod_compiler)
                COMPILER::mod_compiler->set_shader_path(folder.c_str());
        })) {
        setup_user_extension_paths("vesk::path::user_extension_pathset::shader", "shader");
        setup_user_extension_paths("vesk::path::user_extension_pathset::texture", "texture");
        setup_user_extension_paths("vesk::path::user_extension_pathset::icon", "icon");
    }
    editor->save_startup_path();

    const std::string splash_off = options.get<std::string>("no-splash", "0");
    if (splash_off != "1")
        show_splash();

    // No plug-in code runs in a process whose installation is incomplete.
    const std::string failure = check_installation(install_dir, [this](const std::string& name) {
        return m_path_module->path_search("texture", name.c_str());
    });
    if (!failure.empty()) {
        fatal_startup_error(failure);
        return false;
    }
    load_plugin_directory();
    // The built-in node classes come from a compile of their own, which the start-up toolbox
    // needs: it runs while the main window is made.
    if (COMPILER::mod_compiler)
        COMPILER::Graph_node_class_generator::prepare_builtin_classes(
            COMPILER::mod_compiler->get_graph_library_services().compiler);

    for (const std::string& file : files)
        editor->add_command_line_arg(file.c_str());
    m_root = new VSDK::IVesk_impl();
    m_root->set_compiler_accessor(&compiler_accessor);
    m_root->set_graph_accessor(&graph_accessor);
    // The exporter plug-in's Dravix and CATIA exporters run the editor's exports.
    m_root->set_export_accessor(&SHADER_EXPORT::get_export_interface);
    editor->set_vesk_interface(m_root);
    editor->set_graphics_api(VESKGUI::Mod_veskgui::GRAPHICS_API_OPENGL);
    VESKGUI::Editor_views views;
    // The built-in renderer's "Scene settings" command opens its window.
    views.scene_settings = VRENDER::render_settings_dialog_factory(
        [] { return VESKGUI::Vesk_frame::get_os_specific_font(1, wxFONTWEIGHT_NORMAL); });
    // The main window's "Parameter Editor" pane holds the parameter editor.
    views.parameter = VPARAM::parameter_pane_factory();
    VPARAM::install_parameter_value_dialog();
    // The palette toolbox pane holds the palette views.
    views.tool = VTOOL::palette_view_factory();
    editor->set_views(std::move(views));
    editor->set_app_frame_factory(VESKGUI::Vesk_frame::factory());
    VESKGUI::App_frame* frame = editor->create_app_frame();
    if (!frame)
        return false;
    SetTopWindow(frame->get_window());
    // Once the main window's controls are made, which read the toolkit's theme on the way (asked
    // earlier, the expander's size alone made the program read it some 15 ms ahead of its
    // window), and before anything is painted, so that the trees' first paint takes the
    // installation's arrows.
    if (!install_dir.empty())
        VESKGUI::use_prebuilt_tree_expanders(install_dir + "/data");
    m_settle_timer.Bind(wxEVT_TIMER, &Vesk_app::on_start_settled, this);
    Bind(wxEVT_IDLE, &Vesk_app::on_idle_after_start, this);

    std::string warning;
    if (check_obsolete_environment(&environment, warning) && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::Module_id(93), LOG::ILogger::MAIN, 99, "Obsolete setting detected: %s",
                              warning.c_str());
    return true;
}

void Vesk_app::on_idle_after_start(wxIdleEvent& event)
{
    event.Skip();
    wxWindow* top = GetTopWindow();
    // While translations are awaited, at the cost of a lock an idle.
    if (m_settle.on_idle(top && top->IsShownOnScreen(), CGRT::compiler_runs()) != Start_settle::Action::START_TIMER)
        return;
    Unbind(wxEVT_IDLE, &Vesk_app::on_idle_after_start, this);
    m_settle_timer.StartOnce(SETTLE_MILLISECONDS);
}

void Vesk_app::on_start_settled(wxTimerEvent&)
{
    switch (m_settle.on_timer(CGRT::compiler_runs())) {
    case Start_settle::Action::START_TIMER: m_settle_timer.StartOnce(SETTLE_MILLISECONDS); return;
    case Start_settle::Action::NONE: return;
    case Start_settle::Action::GIVE_BACK: break;
    }
    CGRT::release_compiler_tables();
    if (auto* frame = dynamic_cast<VESKGUI::Vesk_frame*>(GetTopWindow()))
        if (VESKGUI::Ogl_graphics_window* canvas = frame->peek_graphics_window())
            canvas->release_kept_batches();
    // The start's compiles (the standard unit's among them) leave free cells and the untaken
    // end of a huge page; an editor without previews has no other moment that hands them back.
    SYNTAX_TREE::trim_tree_cells();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    if (m_settle.wants_idle())
        Bind(wxEVT_IDLE, &Vesk_app::on_idle_after_start, this);
}

void Vesk_app::fatal_startup_error(const std::string& text)
{
    wxMessageDialog box(nullptr, wxString::FromUTF8(text.c_str()), "Fatal Error", wxOK | wxCENTRE);
    box.ShowModal();
}

void Vesk_app::show_splash()
{
    std::string file;
    if (m_path_module.get())
        file = m_path_module->path_search("texture", "vesk_splash.png");
    if (!file.empty()) {
        wxLogNull quiet;
        wxImage::AddHandler(new wxPNGHandler());
        wxBitmap bitmap;
        if (bitmap.LoadFile(wxString::FromUTF8(file.c_str()), wxBITMAP_TYPE_PNG)) {
            wxSplashScreen* splash =
                new wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 6000, nullptr, wxID_ANY,
                                   wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER);
            splash->SetTitle("zelvan vesk 1.1 (alpha)");
        }
    }
    wxYield();
}

void Vesk_app::load_plugin_directory()
{
    std::string head, tail;
    HAL::Ospath::split_only(VSETTINGS::get_executable_dir(), head, tail);
    const std::string folder = head + "/plugins";
    std::vector<std::string> names;
    if (!read_folder_names(folder, names)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_COMPILER, LOG::ILogger::PLUG, 1, "failed to open %s", folder.c_str());
        return;
    }
    for (const std::string& path : plugin_library_paths(folder, names)) {
        m_plugin_module->load_library(path.c_str(), false, nullptr, true);
        m_plugin_libraries.push_back(path);
    }
}

void Vesk_app::setup_user_extension_paths(const std::string& key, const std::string& kind)
{
    VESKAPP::setup_user_extension_paths(
        VSETTINGS::Settings::instance()->peek_dict(), key, kind,
        [](const std::string& k, const std::string& paths, std::string& valid, std::string& invalid) {
            return VESKGUI::mod_veskgui->update_path(k, paths, valid, invalid);
        },
        [](const std::string& caption, const std::string& text) {
            wxMessageDialog box(nullptr, wxString::FromUTF8(text.c_str()), wxString::FromUTF8(caption.c_str()),
                                wxOK | wxCENTRE);
            box.ShowModal();
        });
}

int Vesk_app::OnExit()
{
    m_settle_timer.Stop();
    stop_modules();
    return 1;
}

void Vesk_app::stop_modules()
{
    for (const std::string& path : m_plugin_libraries)
        if (m_plugin_module.get())
            m_plugin_module->unload_library(path.c_str());
    m_plugin_libraries.clear();
    if (m_editor_started)
        VESKGUI::Mod_veskgui::exit();
    m_editor_started = false;
    if (m_root) {
        m_root->release();
        m_root = nullptr;
    }
    if (m_compiler_started)
        COMPILER::Mod_compiler::exit();
    m_compiler_started = false;
    if (m_log_started)
        LOG::Vsdk_log::exit();
    m_log_started = false;
    m_math_module.reset();
    m_plugin_module.reset();
    m_path_module.reset();
}

} // namespace VESKAPP
} // namespace QV

wxIMPLEMENT_APP(QV::VESKAPP::Vesk_app);
