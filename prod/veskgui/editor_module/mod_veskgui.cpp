/*
 * Runs the editor's central module: its start and stop, the user's settings, the search paths and
 * the one main window. init creates the global object and starts the sub-modules;
 * setup_veskgui_module then loads the preferences and lays this run's options over them;
 * create_app_frame opens the window from the result, and exit takes the options out again before
 * it writes the preferences. The settings registry is the state these steps share. The main frame
 * can go away while a dialog runs, so code here looks it up again through m_app_frame afterwards.
 */
#include "prod/veskgui/export/export_mgr.h"
#include "prod/veskgui/export/render_preview_mgr.h"
#include "prod/veskgui/editor_module/mod_veskgui.h"

#include "prod/veskgui/editor_module/app_frame.h"
#include "prod/veskgui/editor_module/frame_placement.h"
#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "prod/veskgui/dialogs/vesk_dialogs.h"
#include "prod/veskgui/gwindow/ogl_graphics_window.h"
#include "prod/veskgui/guiactions/veskgui_gui_actions.h"
#include "prod/veskgui/syscheck/system_check.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <cstring>
#include <wx/frame.h>

#include "base/disk/disk.h"
#include "base/disk/replacement.h"
#include "base/hal/os.h"
#include "base/hal/ospath.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "preview/module/mod_vrender.h"
#include "prod/veskgui/vgraph/mod_vgraph.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "prod/veskgui/vskin/mod_vskin.h"
#include "prod/veskgui/vtool/vtool_image_handler.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace QV {
namespace VESKGUI {

// Null before init and again after exit, which deletes the object, so code that may run outside
// that span has to test it.
Mod_veskgui* mod_veskgui = nullptr;

// Those used here are keys of the settings registry, which exit writes to the preference file.
// With a changed string, a value stored by an earlier run is no longer found.
const char* const Mod_veskgui::m_startup_warnings_setting = "show_startup_warnings";
const char* const Mod_veskgui::m_show_toolbox_setting = "show_toolbox";
const char* const Mod_veskgui::m_toolbox_width_setting = "toolbox_width";
const char* const Mod_veskgui::m_show_param_editor_setting = "show_param_editor";
const char* const Mod_veskgui::m_param_editor_width_setting = "param_editor_width";
const char* const Mod_veskgui::m_show_log_window_setting = "show_log_window";
const char* const Mod_veskgui::m_log_window_rect_setting = "log_window_rect";
const char* const Mod_veskgui::m_log_verbosity_setting = "log_verbosity";
const char* const Mod_veskgui::m_cg_flip_tex2d_v_setting = "cg_flip_tex2d_v";
const char* const Mod_veskgui::m_hlsl_flip_tex2d_v_setting = "hlsl_flip_tex2d_v";
const char* const Mod_veskgui::m_catia_interfaces_setting = "catia_interfaces";
const char* const Mod_veskgui::m_treeview_shader_height = "treeview_shader_height";
const char* const Mod_veskgui::m_treeview_search_height = "treeview_search_height";
const char* const Mod_veskgui::m_shader_manager_collapsed = "shader_manager_collapsed";
const char* const Mod_veskgui::m_filters_collapsed = "filters_collapsed";

namespace {

using VSETTINGS::Settings;
using VWXHELPER::Vwxhelper_log;

// Debug-option files are read whole; anything this large is no such file.
const std::uint64_t MAX_DEBUG_OPTION_FILE = 16u << 20;

// Keys whose value the editor runs as commands. The preference file never sets them; the
// debug-option file, which the user names on this run's command line, sets them only when
// the user owns it and nobody else may change it.
const char* const COMMAND_KEYS[] = {"veskinternal::io::initial_gscript"};

// The text of a regular file of at most `limit` bytes, and whether only its reader's own
// user can have written it. The checks are on the file that is read, not on its name.
bool read_option_file(const std::string& path, std::uint64_t limit, std::string& text, bool& own)
{
    // O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer; the test
    // below then rejects it as no regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) <= limit;
    // The owner must be the user running the editor, and neither group nor others may have write
    // permission: mode 0644 passes, 0664 does not. A file refused by the line above is not own
    // either.
    own = ok && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    text.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // The size was checked once already, but the file may grow while it is read, so the limit
        // is enforced on the bytes received as well.
        if (text.size() + std::uint64_t(got) > limit)
            ok = false;
        else
            text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return ok;
}

// The default access to the compiler's shader path. The compiler is looked up at each call, so it
// may appear after this object is made; without it the path reads as empty and changes are
// dropped.
class Running_compiler_shader_path : public Compiler_shader_path
{
public:
    std::string get_shader_path() const override
    {
        return COMPILER::mod_compiler ? COMPILER::mod_compiler->get_shader_path() : std::string();
    }
    void set_shader_path(const std::string& paths) override
    {
        if (COMPILER::mod_compiler)
            COMPILER::mod_compiler->set_shader_path(paths.c_str());
    }
    void add_shader_paths(const std::string& paths) override
    {
        if (COMPILER::mod_compiler)
            COMPILER::mod_compiler->add_shader_paths(paths.c_str());
    }
};

// Creates one folder level when the folder cannot be read; failures show in later file work.
void make_folder_if_unreadable(const std::string& folder)
{
    if (!DISK::access(folder.c_str(), false, true))
        ::mkdir(folder.c_str(), 0755);
}

std::string join_paths(const std::vector<std::string>& folders)
{
    return VSETTINGS::get_path_set_string_from_list(folders);
}

// The drawing surfaces' view of the running editor.
class Module_window_host : public Graphics_window_host
{
public:
    explicit Module_window_host(Mod_veskgui& module) : m_module(module) {}
    std::string find_texture_file(const std::string& name) override
    {
        return m_module.path_search("texture", name);
    }
    void refresh_app_frame() override { m_module.refresh_app_frame(); }
    wxEvtHandler* main_frame() override
    {
        // The module is asked each time, so once the frame has gone the drawing surfaces get null
        // here and false from paint.
        return m_module.get_app_frame() ? m_module.get_app_frame()->get_window() : nullptr;
    }
    bool paint(Graphics_window& window, int width, int height) override
    {
        App_frame* frame = m_module.get_app_frame();
        return frame && frame->paint_canvas(window, width, height);
    }

private:
    Mod_veskgui& m_module;
};

} // namespace

Mod_veskgui::Mod_veskgui()
    : SYSTEM::Module(SYSTEM::M_VESKGUI, "VESK"),
      m_compiler_paths(new Running_compiler_shader_path())
{
}

Mod_veskgui::~Mod_veskgui()
{
    if (m_log_writer) {
        // The log was given only a plain pointer to the writer, so the writer has to be taken out
        // of it before it is deleted.
        if (LOG::vsdk_log)
            LOG::vsdk_log->remove_log_target(m_log_writer.get());
        m_log_writer.reset();
    }
    m_image_module.reset();
    m_path_module.reset();
    m_plugin_module.reset();
}

bool Mod_veskgui::init()
{
    // A second call changes nothing and reports success. The global is set before the sub-modules
    // start, so it is already valid while they do.
    if (mod_veskgui)
        return true;
    mod_veskgui = new Mod_veskgui();
    mod_veskgui->m_plugin_module.bind();
    mod_veskgui->m_path_module.bind();
    mod_veskgui->m_image_module.bind();
    VSKIN::Mod_vskin::init();
    VGRAPH::Mod_vgraph::init();
    VTOOL::initialize_image_handler();
    VUNDO::Mod_vundo::init();
    VRENDER::Mod_vrender::init();
    mod_veskgui->set_treeview_file(nullptr);
    mod_veskgui->set_status(1);
    return true;
}

void Mod_veskgui::exit()
{
    if (!mod_veskgui)
        return;
    // The library never loads the preference file, so it never writes one either.
    if (!mod_veskgui->m_user_pref_path.empty()) {
        // Comes before the write, otherwise values given for this run only would become the user's
        // stored preferences.
        mod_veskgui->restore_run_overrides();
        // What the user entered in the exporters' panels persists with the rest.
        Export_mgr::instance()->update_settings();
        Render_preview_mgr::instance()->update_settings();
        // Cleared so that an earlier error is not taken for the cause of this failure. It is
        // copied right after the write, because building the log text may change errno.
        errno = 0;
        if (!Settings::instance()->write_settings(mod_veskgui->m_user_pref_path)) {
            const int error = errno;
            Vwxhelper_log::instance()->error("Error! Mod_veskgui::exit: can not write the user "
                                           "preference file [" +
                                           mod_veskgui->m_user_pref_path + "]: " + std::strerror(error) +
                                           "; the previous file is kept.\n");
            if (mod_veskgui->m_failed_save_report)
                mod_veskgui->m_failed_save_report(failed_save_text(mod_veskgui->m_user_pref_path, error));
        }
    }
    // The renderers go back to their plug-ins after their settings were stored.
    Render_preview_mgr::instance()->cleanup();
    // Reverse of the start: a module may use those started before it until it stops.
    VRENDER::Mod_vrender::exit();
    VUNDO::Mod_vundo::exit();
    VGRAPH::Mod_vgraph::exit();
    VSKIN::Mod_vskin::exit();
    delete mod_veskgui;
    mod_veskgui = nullptr;
}

void Mod_veskgui::setup_gui_data_callbacks()
{
    VSDK::set_vesk_graph_gui_data_callbacks(m_gui_data_reader, m_gui_data_writer);
    VRENDER::Mod_vrender* preview = VRENDER::Mod_vrender::instance();
    // Without a preview module the renderer is null, but the reader is still handed over.
    VSDK::set_vesk_graph_render_data(preview ? preview->get_renderer(0) : nullptr, m_render_data_reader);
}

void Mod_veskgui::setup_veskgui_module(CONT::Dictionary& options)
{
    // Has to come first: the debug-option file adds to options, which the log window test and the
    // loop below both read.
    get_vesk_debug_option(options);

    const char* const log_window_key = "veskinternal::cmdopt::is_enable_log_window";
    // The log window is wanted unless the options say otherwise. This is decided before the
    // preferences are loaded, so they have no say in it.
    if (!options.is_defined(log_window_key) || options.get(log_window_key))
        set_log_window_target();

    Vwxhelper_log::instance()->set_header("log: ");
    // Loaded before the options are laid over the registry, so that the run's values win and each
    // record's earlier value is the one the preferences left.
    load_user_pref_file();

    CONT::Dictionary& values = Settings::instance()->peek_dict();
    for (const auto& entry : options) {
        CONT::Dictionary::const_iterator held = values.find(entry.first);
        Run_override record;
        record.had_value = held != values.end();
        record.before = record.had_value ? held->second.get_text() : std::string();
        record.run_value = entry.second.get_text();
        // A key given twice for the run keeps the value it had before the first.
        m_run_overrides.insert(std::make_pair(entry.first, record));
        // run_value has to follow the latest value, since restore_run_overrides recognises an
        // untouched setting by it. With 5 stored, and 9 and then 11 given, the record ends with 5
        // as before and 11 as run_value.
        m_run_overrides[entry.first].run_value = record.run_value;
        values.insert(entry.first, entry.second);
    }

    const bool has_verbosity = values.is_defined(m_log_verbosity_setting);
    const int verbosity = has_verbosity ? values.get<int>(m_log_verbosity_setting, 0) : 0;
    // Bits 0 up to the verbosity are set: 3 gives 15, 7 gives 255 and 11 gives 4095. A missing or
    // out-of-range setting keeps 255, the same mask as 7.
    unsigned int mask = 255;
    if (has_verbosity && verbosity >= 3 && verbosity <= 11)
        mask = (2u << verbosity) - 1;
    else if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, 16,
                              "Log verbosity (%d) is out of range [3,11]. Set to 7.", verbosity);
    if (LOG::vsdk_log)
        LOG::vsdk_log->set_severity_limit(mask);

    bool undo_enabled = true;
    if (Settings::instance()->get("undo_enabled", undo_enabled))
        VUNDO::Undo_mgr::instance()->set_enabled(undo_enabled);
    int queue_size = 0;
    if (Settings::instance()->get("undo_queue_size", queue_size))
        VUNDO::Undo_mgr::instance()->set_queue_size(queue_size);
}

// Undoes the option loop of setup_veskgui_module. A value still equal to what the run set goes
// back to the earlier one, or is erased if there was none. With 5 stored and 9 given, 9 becomes 5
// again, but a 12 chosen in a dialog stays.
void Mod_veskgui::restore_run_overrides()
{
    CONT::Dictionary& values = Settings::instance()->peek_dict();
    for (const auto& entry : m_run_overrides) {
        CONT::Dictionary::const_iterator held = values.find(entry.first);
        const Run_override& record = entry.second;
        // Changed in the course of the run (a dialog, a pane size): the user's own change.
        if (held == values.end() || held->second.get_text() != record.run_value)
            continue;
        if (record.had_value)
            values.insert(entry.first, CONT::Dictionary_value(record.before));
        else
            values.erase(entry.first);
    }
    m_run_overrides.clear();
}

void Mod_veskgui::get_vesk_debug_option(CONT::Dictionary& options)
{
    const char* const file_key = "debug-option-file";
    if (!options.is_defined(file_key))
        return;
    const std::string path = options.get<std::string>(file_key, "");
    if (path.empty())
        return;
    std::string text;
    bool own = false;
    if (!read_option_file(path, MAX_DEBUG_OPTION_FILE, text, own)) {
        Vwxhelper_log::instance()->out("Error! Mod_veskgui::get_vesk_debug_option: can not read "
                                       "debug option file [" +
                                       path + "]");
        return;
    }
    CONT::Dictionary parsed;
    std::istringstream in(text);
    parsed.read(in);

    // Runs before the echo and the merge, so a refused key of the file is neither shown nor passed
    // to options, from where it would reach create_app_frame and be run.
    for (const char* key : COMMAND_KEYS)
        if (!own && parsed.is_defined(key)) {
            parsed.erase(key);
            Vwxhelper_log::instance()->out("Warning! Mod_veskgui::get_vesk_debug_option: [" +
                                           std::string(key) + "] of [" + path +
                                           "] runs commands and is taken only from a file of "
                                           "your own that nobody else may change, ignored.\n");
        }

    if (parsed.is_defined("veskinternal::io::debug_message_on") &&
        parsed.get("veskinternal::io::debug_message_on")) {
        std::ostringstream echo;
        parsed.write(echo, "[debug_message_on]:", true);
        Vwxhelper_log::instance()->out(echo.str() + "\n");
    }
    for (const auto& entry : parsed)
        options.insert(entry.first, entry.second);
}

void Mod_veskgui::set_log_window_target()
{
    if (m_log_writer) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VESKGUI, LOG::ILogger::MISC, 17,
                                  "Double log_window creation, ignored.");
        return;
    }
    if (!m_log_window_factory)
        return;
    // The module owns the writer while the log gets a plain pointer, which the destructor takes
    // out again. A null from the factory leaves the log as it was.
    m_log_writer = m_log_window_factory();
    if (m_log_writer && LOG::vsdk_log)
        LOG::vsdk_log->add_log_target(m_log_writer.get());
}

void Mod_veskgui::set_compiler_shader_path(std::unique_ptr<Compiler_shader_path> paths)
{
    // Null is ignored, so m_compiler_paths, first set in the constructor, is never empty and the
    // other methods use it without a test.
    if (paths)
        m_compiler_paths = std::move(paths);
}

std::string Mod_veskgui::userdata_dir()
{
    // An empty value names no folder (it would put the user's files at the root).
    const char* chosen = std::getenv("QV_VESK_USER_DATA");
    // The folder named by the variable is used as it stands, without the subfolders added below.
    if (chosen && *chosen) {
        const std::string folder = chosen;
        make_folder_if_unreadable(folder);
        return folder;
    }
    std::string folder = HAL::get_userdata_dir();
    if (folder.empty())
        return folder;
    folder += "/" + Settings::instance()->peek_dict().get<std::string>(
                        "system::vesk::zelvanimages_dir", "");
    // mkdir makes one level only, so each level is created before the next is appended.
    make_folder_if_unreadable(folder);
    folder += "/zelvanvesk_se";
    make_folder_if_unreadable(folder);
    return folder;
}

void Mod_veskgui::load_user_pref_file()
{
    // The file of the user data folder and no other: a "user_prefs.xml" that lies on some
    // search path is not the user's.
    const std::string folder = userdata_dir();
    // Also the mark that a preference file is in use: exit writes the settings only when this path
    // is not empty.
    m_user_pref_path = folder + "/user_prefs.xml";
    // The folder holds only the editor's own files: what a save killed in an earlier run left
    // there goes now, not only once that same file is saved again.
    if (!folder.empty())
        DISK::remove_stale_scratch_files_in(folder.c_str());
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_VESKGUI, LOG::ILogger::IO, "loading user preference file [%s]",
                           m_user_pref_path.c_str());
    // A failed read is only logged, and the start goes on, as on a first run with no file yet.
    if (!Settings::instance()->read_settings(m_user_pref_path) && LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_VESKGUI, LOG::ILogger::IO,
                           "load [%s] failed, using default values.\n", m_user_pref_path.c_str());
}

std::string Mod_veskgui::path_search(const std::string& kind, const std::string& file)
{
    std::string found;
    // The path module is bound on demand and may be absent. For shaders the compiler's own path is
    // the second choice; for another kind the result then stays empty.
    if (m_path_module.bind() && m_path_module.get())
        found = m_path_module->path_search(kind.c_str(), file.c_str());
    if (found.empty() && kind == "shader") {
        const std::vector<std::string> folders =
            VSETTINGS::get_path_list_from_string(m_compiler_paths->get_shader_path());
        std::list<std::string> list(folders.begin(), folders.end());
        found = DISK::find_file_on_paths(file, list);
    }
    return found;
}

void Mod_veskgui::save_startup_path()
{
    // Takes the snapshot that restore_startup_path goes back to, so it has to run first; otherwise
    // a restore would replace the paths with lists that were never filled from them.
    m_startup_shader_paths = VSETTINGS::get_path_list_from_string(m_compiler_paths->get_shader_path());
    m_startup_texture_paths.clear();
    if (m_path_module.bind() && m_path_module.get())
        m_startup_texture_paths = VSETTINGS::get_path_list_from_path_module("texture", m_path_module);
}

void Mod_veskgui::restore_startup_path(const std::string& kind)
{
    if (kind == "shader")
        m_compiler_paths->set_shader_path(join_paths(m_startup_shader_paths));
    else if (kind == "texture" && m_path_module.bind() && m_path_module.get())
        m_path_module->set_path("texture", join_paths(m_startup_texture_paths).c_str());
}

void Mod_veskgui::append_startup_path(const std::string& kind, const std::string& folder)
{
    // Changes only the remembered list; the live search path follows at the next
    // restore_startup_path. A kind other than these two is ignored.
    if (kind == "shader")
        m_startup_shader_paths.push_back(folder);
    else if (kind == "texture")
        m_startup_texture_paths.push_back(folder);
}

void Mod_veskgui::set_user_startup_path(const std::string& kind, const std::string& folders)
{
    // Keeps at most one user entry per kind: setting A and then B turns the list S, A into S, B,
    // and an empty string just removes the entry. The value is stored and looked up as one string,
    // even if it names several folders.
    std::vector<std::string>* list =
        kind == "shader" ? &m_startup_shader_paths : kind == "texture" ? &m_startup_texture_paths : nullptr;
    if (!list)
        return;
    const auto before = m_user_startup_paths.find(kind);
    if (before != m_user_startup_paths.end()) {
        const auto entry = std::find(list->begin(), list->end(), before->second);
        // The old entry may be missing when save_startup_path has rebuilt the list since.
        if (entry != list->end())
            list->erase(entry);
        m_user_startup_paths.erase(before);
    }
    if (folders.empty())
        return;
    list->push_back(folders);
    m_user_startup_paths[kind] = folders;
}

bool Mod_veskgui::update_path(const std::string& kind, const std::string& paths,
                              std::string& found, std::string& missing)
{
    std::vector<std::string> current;
    if (m_path_module.bind() && m_path_module.get())
        current = VSETTINGS::get_path_list_from_path_module(kind, m_path_module);
    // The first folder of the current path is kept as the system folder, so an empty path leaves
    // nothing to build on, and found and missing stay untouched. A path that is not empty also
    // proves that the module is bound, which the calls below rely on.
    if (current.empty()) {
        Vwxhelper_log::instance()->out("Error! Mod_veskgui::update_path: internal error. system "
                                       "path of [" +
                                       kind + "] is empty.\n");
        return false;
    }
    const std::string system_path = current.front();
    std::vector<std::string> existing, absent;
    VSETTINGS::check_path_exist(VSETTINGS::get_path_list_from_string(paths), existing, absent);

    // The path is built anew from the system folder and the given folders that exist. If it was S,
    // O and the caller gives A and B, of which B does not exist, it becomes S, A, with A in found
    // and B in missing.
    m_path_module->set_path(kind.c_str(), "");
    m_path_module->set_path(kind.c_str(), system_path.c_str());
    for (const std::string& folder : existing)
        m_path_module->extend_path(kind.c_str(), folder.c_str());

    if (kind == "shader") {
        std::vector<std::string> named;
        for (const std::string& folder : existing)
            if (!folder.empty())
                named.push_back(folder);
        const std::string joined = join_paths(named);
        if (!joined.empty())
            m_compiler_paths->add_shader_paths(joined);
    }
    found = join_paths(existing);
    missing = join_paths(absent);
    return true;
}

void Mod_veskgui::notify_kvd_shader_library_changed(CONT::Dictionary*)
{
    Vwxhelper_log::instance()->out(
        "Mod_veskgui::notify_kvd_shader_library_changed: update vexplore database.\n");
}

void Mod_veskgui::set_treeview_file(const char* name)
{
    // Null, as passed by init, selects the default name.
    m_treeview_file = name ? name : "vesk_treeview.tvx";
}

App_frame* Mod_veskgui::create_app_frame()
{
    // There is one main window: a later call returns the existing frame and builds nothing.
    if (m_app_frame)
        return m_app_frame;
    if (!m_app_frame_factory)
        return nullptr;
    Wait_cursor busy;
    CONT::Dictionary& values = Settings::instance()->peek_dict();
    const bool maximized = values.is_defined("vesk::size::last_window_is_maximized") &&
                           values.get<bool>("vesk::size::last_window_is_maximized", false);
    wxPoint position;
    wxSize size;
    const bool usable = get_initial_frame_pos_size(position, size);
    // Stored before the frame is initialized, because the drawing surfaces and app_frame_destroyed
    // find the frame through this member.
    m_app_frame = m_app_frame_factory(position, size, m_views);
    if (!m_app_frame)
        return nullptr;
    m_app_frame->initialize_before_show_window();
    wxFrame* window = m_app_frame->get_window();
    if (maximized || !usable)
        window->Maximize(true);
    if (!usable) {
        std::ostringstream text;
        // The classic locale keeps digit grouping out, so that the two numbers are written in the
        // plain form that read_pair can parse.
        text.imbue(std::locale::classic());
        text << 1280.0f << ' ' << 800.0f;
        values.insert("vesk::size::last_window_size", CONT::Dictionary_value(text.str()));
    }
    window->Show(true);
    m_app_frame->initialize_after_show_window();

    const std::string resource =
        userdata_dir() + "/" + values.get<std::string>("veskinternal::file::gui_resource_file", "");
    std::unique_ptr<Veskgui_gui_actions> actions(new Veskgui_gui_actions(*Settings::instance()));
    // Taken now because actions is empty after the move; from then on the frame owns the
    // dispatcher.
    Veskgui_gui_actions* dispatcher = actions.get();
    dispatcher->set_vesk_interface(m_root);
    m_app_frame->adopt_gui_actions(std::move(actions));
    dispatcher->initialize(m_app_frame, resource);
    // The order matters: initialize builds the menus, the frame then adds its own entries, and
    // only the finished bar goes onto the window.
    m_app_frame->menus_built();
    window->SetMenuBar(m_app_frame->get_menu_bar());

    startup_system_check();
    // The system check can end in i_file_exit. If the frame has gone, its dispatcher has gone with
    // it, so neither may be touched before this test.
    if (!m_app_frame)
        return nullptr;
    const bool show_log = values.is_defined(m_show_log_window_setting) &&
                          values.get<bool>(m_show_log_window_setting, false);
    if (Veskgui_gui_actions* now = peek_veskgui_gui_actions())
        now->view_logwindow_gui(show_log);
    // The comparison below guards the dispatcher pointer taken earlier: if the frame went away
    // meanwhile, the peek gives null and the script is skipped without the old pointer being used.
    const std::string script = values.get<std::string>("veskinternal::io::initial_gscript", "");
    // The key comes from this run's options or a debug-option file of the user's own (the
    // preference file may not name it), so the script is the user's own choice.
    if (!script.empty() && dispatcher == peek_veskgui_gui_actions() &&
        !dispatcher->i_debug_run_gscript_file(script))
        Vwxhelper_log::instance()->out("Error! Mod_veskgui::create_app_frame: the start-up script [" +
                                       script + "] failed.\n" + dispatcher->i_get_last_error());
    return m_app_frame;
}

void Mod_veskgui::app_frame_destroyed(App_frame* frame)
{
    // Without this reset m_app_frame would dangle. A frame that is not the current one must not
    // clear the pointer to the one in use.
    if (frame == m_app_frame)
        m_app_frame = nullptr;
}

Veskgui_gui_actions* Mod_veskgui::peek_veskgui_gui_actions() const
{
    return m_app_frame ? m_app_frame->peek_gui_actions() : nullptr;
}

void Mod_veskgui::disable_accelerators()
{
    // Does nothing while there is no frame or the frame has no dispatcher yet.
    if (Veskgui_gui_actions* actions = peek_veskgui_gui_actions())
        actions->disable_menu_accelerators();
}

void Mod_veskgui::enable_accelerators()
{
    if (Veskgui_gui_actions* actions = peek_veskgui_gui_actions())
        actions->enable_menu_accelerators();
}

void Mod_veskgui::refresh_app_frame()
{
    if (m_app_frame)
        m_app_frame->refresh();
}

void Mod_veskgui::startup_system_check()
{
    const System_check::Startup_report report = System_check::instance()->startup_system_check();
    wxWindow* parent = m_app_frame ? m_app_frame->get_window() : nullptr;
    if (!report.warning.empty())
        display_warning_dialog_with_check(parent, "", report.warning, m_startup_warnings_setting,
                                          *Settings::instance());
    if (!report.minimum_failure.empty()) {
        // Asked for only now, since the warning box ran its own event loop and the frame may have
        // closed meanwhile. The reason is shown before the editor is told to exit.
        Veskgui_gui_actions* actions = peek_veskgui_gui_actions();
        if (actions) {
            actions->show_error_dialog(report.minimum_failure);
            actions->i_file_exit();
        }
    }
}

Graphics_window_host* Mod_veskgui::peek_window_host()
{
    // With another graphics interface there is no host, and create_graphics_window returns null as
    // well. Otherwise the host is made on first need and shared by the surfaces created later.
    if (m_graphics_api != GRAPHICS_API_OPENGL)
        return nullptr;
    if (!m_window_host)
        m_window_host.reset(new Module_window_host(*this));
    return m_window_host.get();
}

Ogl_graphics_window* Mod_veskgui::create_graphics_window(int id, wxWindow* parent)
{
    Graphics_window_host* host = peek_window_host();
    return host ? new Ogl_graphics_window(host, id, parent) : nullptr;
}

void Mod_veskgui::delete_kvd_library_manager() { m_library_manager.reset(); }

void Mod_veskgui::set_kvd_library_manager(COMPILER::Graph_library_manager* manager)
{
    // The module owns the manager, and setting a new one deletes the old. Passing the one already
    // held must do nothing, since a reset to the same pointer would delete the object still in
    // use.
    if (manager != m_library_manager.get())
        m_library_manager.reset(manager);
}

std::string get_default_toolbox_filepath()
{
    // Empty before init, after exit, or when the file is on no search path.
    return mod_veskgui ? mod_veskgui->path_search("shader", "vesk_toolbox.tbx") : std::string();
}

} // namespace VESKGUI
} // namespace QV
