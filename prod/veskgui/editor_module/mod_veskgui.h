// The editor module ("VESK", id 105): the one object that starts and stops the editor side of
// the system, carries its start-up options and is where the editor's parts find each other.
//
// The standalone program starts it like this:
//
//   Mod_veskgui::init();
//   mod_veskgui->set_product_name("zelvanvesk");
//   mod_veskgui->setup_veskgui_module(command_line_options);
//   ... search paths ...
//   mod_veskgui->save_startup_path();
//   ...
//   mod_veskgui->set_views(...);
//   mod_veskgui->set_app_frame_factory(...);
//   mod_veskgui->create_app_frame();
//   ...
//   Mod_veskgui::exit();          // writes "user_prefs.xml" and stops the editor's modules
//
// Options given for one run (the command line and the debug-option file it names) win over
// the user preference file while the editor runs, but are not written back into it: at exit
// every such key that still holds its run value gets the value it had before.
//
// Preference files and debug-option files are data anyone who can write the user's folder
// may have left there, so neither may set a key that makes the editor run a command.
#ifndef PROD_VESKGUI_EDITOR_MODULE_MOD_VESKGUI_H
#define PROD_VESKGUI_EDITOR_MODULE_MOD_VESKGUI_H

#include "base/attr/dict/dictionary.h"
#include "base/log/log.h"
#include "base/path/path.h"
#include "base/plug/plug.h"
#include "base/system/module.h"
#include "prod/veskgui/editor_module/editor_views.h"
#include "image/module/image_module.h"

#include <wx/gdicmn.h>

class wxWindow;

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_node;
}
namespace VSDK {
class IVesk;
class IVesk_renderer;
}
namespace VGRAPH {
class Graph_view;
}
namespace COMPILER {
class Graph_library_manager;
}
namespace VESKGUI {

class App_frame;
class Ogl_graphics_window;
class Graphics_window_host;
class Veskgui_gui_actions;

// The compiler's own shader search path, which the "shader" kind keeps beside the path
// module's. The editor module reaches the running compiler module through this by default;
// whoever sets the module up may hand another one over.
class Compiler_shader_path
{
public:
    virtual ~Compiler_shader_path() {}
    // Folders joined by the path-set separator.
    virtual std::string get_shader_path() const = 0;
    virtual void set_shader_path(const std::string& paths) = 0;
    virtual void add_shader_paths(const std::string& paths) = 0;
};

class Mod_veskgui : public SYSTEM::Module
{
public:
    enum Graphics_api { GRAPHICS_API_NONE = 0, GRAPHICS_API_OPENGL = 1 };

    // The editor's own settings; the settings registry registers their types and defaults.
    static const char* const m_startup_warnings_setting;
    static const char* const m_show_toolbox_setting;
    static const char* const m_toolbox_width_setting;
    static const char* const m_show_param_editor_setting;
    static const char* const m_param_editor_width_setting;
    static const char* const m_show_log_window_setting;
    static const char* const m_log_window_rect_setting;
    static const char* const m_log_verbosity_setting;
    static const char* const m_cg_flip_tex2d_v_setting;
    static const char* const m_hlsl_flip_tex2d_v_setting;
    static const char* const m_catia_interfaces_setting;
    static const char* const m_treeview_shader_height;
    static const char* const m_treeview_search_height;
    static const char* const m_shader_manager_collapsed;
    static const char* const m_filters_collapsed;

    // Creates the instance (mod_veskgui), takes the plug-in, path and image modules and
    // starts the node-appearance, graph-editor, undo and preview-renderer modules. True; an
    // instance that exists already is kept.
    static bool init();
    // Writes the user preferences (when they were loaded) and stops what init started;
    // nothing without an instance.
    static void exit();

    // The standalone program's start-up options: the debug-option file, the log window, the
    // user preference file, then the options over them, the log mask and the undo settings.
    void setup_veskgui_module(CONT::Dictionary& options);
    // Merges the "key = value" lines of the file named by "debug-option-file" into options.
    void get_vesk_debug_option(CONT::Dictionary& options);
    // Shows the user, besides the log, that a file of theirs could not be written at exit; the
    // text names the file and why. None by default: a library's host has no one to show.
    void set_failed_save_report(std::function<void(const std::string&)> report)
    {
        m_failed_save_report = std::move(report);
    }
    // The log window as a log target: made by the factory handed over with
    // set_log_window_factory; a second call only warns.
    void set_log_window_target();
    void set_log_window_factory(std::function<std::unique_ptr<LOG::ILog_target>()> factory)
    {
        m_log_window_factory = std::move(factory);
    }
    LOG::ILog_target* get_log_writer() const { return m_log_writer.get(); }

    void set_compiler_shader_path(std::unique_ptr<Compiler_shader_path> paths);

    // The user data folder, created (with the levels below the home folder) when missing.
    std::string userdata_dir();
    // Reads "user_prefs.xml" of the user data folder over the registered defaults.
    void load_user_pref_file();
    const std::string& get_user_pref_path() const { return m_user_pref_path; }
    // The file on the kind's search paths; for "shader" also on the compiler's path; "" when
    // not found.
    std::string path_search(const std::string& kind, const std::string& file);
    void save_startup_path();
    void restore_startup_path(const std::string& kind);
    void append_startup_path(const std::string& kind, const std::string& folder);
    // The user's extension set of the kind as the start-up paths' one user entry: it takes
    // the place of the set given before, so a folder the user removed does not come back with
    // the next restore. An empty set only removes the old one.
    void set_user_startup_path(const std::string& kind, const std::string& folders);
    // Replaces the user part of the kind's search paths (its first folder, the system path,
    // stays first). False, with nothing changed, when the kind has no path.
    bool update_path(const std::string& kind, const std::string& paths, std::string& found,
                     std::string& missing);
    void notify_kvd_shader_library_changed(CONT::Dictionary* dictionary);

    // The views the GUI interface builds and the main frame is handed (editor_views.h).
    void set_views(Editor_views views) { m_views = std::move(views); }
    const Editor_views& views() const { return m_views; }

    // The main frame: made by the factory with the module's views, initialised, shown, given
    // its menus and checked against the graphics system. The frame that exists is returned
    // again; null without a factory.
    App_frame* create_app_frame();
    using App_frame_factory = std::function<App_frame*(const wxPoint&, const wxSize&, const Editor_views&)>;
    void set_app_frame_factory(App_frame_factory factory) { m_app_frame_factory = std::move(factory); }
    App_frame* get_app_frame() const { return m_app_frame; }
    // The frame tells the module when it goes, so no one reaches a destroyed window.
    void app_frame_destroyed(App_frame* frame);
    Veskgui_gui_actions* peek_veskgui_gui_actions() const;
    void disable_accelerators();
    void enable_accelerators();
    void refresh_app_frame();
    // Shows and logs what the graphics check finds; ends the program through the exit command
    // when the system cannot run the editor.
    void startup_system_check();
    // A drawing surface for the graphics interface in use (OpenGL only), owned by the caller;
    // null for any other. The surface finds its files and its frame through the module.
    Ogl_graphics_window* create_graphics_window(int id, wxWindow* parent);
    // What the editor's drawing surfaces find their files and frame through; null unless the
    // graphics interface is OpenGL.
    Graphics_window_host* peek_window_host();

    // The editor's shader library, registered by the main frame and deleted only through
    // delete_kvd_library_manager.
    void set_kvd_library_manager(COMPILER::Graph_library_manager* manager);
    COMPILER::Graph_library_manager* peek_kvd_library_manager() const { return m_library_manager.get(); }
    void delete_kvd_library_manager();

    // The readers and writer through which graph libraries carry the editor's blocks: the
    // graph editor's node data and the preview renderer's scene data. Whoever provides them
    // hands them over; setup_gui_data_callbacks gives them, with the first preview renderer,
    // to the graph model.
    typedef void (*Gui_data_reader)(COMPILER::Graph_node* node, const char* text);
    typedef void (*Gui_data_writer)(const COMPILER::Graph_node* node, void* writer);
    typedef void (*Render_data_reader)(VSDK::IVesk_renderer* renderer, const char* text);
    void set_gui_data_functions(Gui_data_reader reader, Gui_data_writer writer)
    {
        m_gui_data_reader = reader;
        m_gui_data_writer = writer;
    }
    void set_render_data_reader(Render_data_reader reader) { m_render_data_reader = reader; }
    void setup_gui_data_callbacks();

    void set_graphics_api(Graphics_api api) { m_graphics_api = api; }
    Graphics_api get_graphics_api() const { return m_graphics_api; }
    void set_graph_view(VGRAPH::Graph_view* view) { m_graph_view = view; }
    VGRAPH::Graph_view* get_graph_view() const { return m_graph_view; }
    void set_vesk_interface(VSDK::IVesk* root) { m_root = root; }
    VSDK::IVesk* get_vesk_interface() const { return m_root; }

    SYSTEM::Access_module<PLUG::Plug_module>& peek_plugin_module() { return m_plugin_module; }
    SYSTEM::Access_module<PATH::Path_module>& peek_path_module() { return m_path_module; }
    SYSTEM::Access_module<IMAGE::Image_module>& peek_image_module() { return m_image_module; }

    void set_product_name(const char* name) { m_product_name = name ? name : ""; }
    void set_product_version(const char* version) { m_product_version = version ? version : ""; }
    std::string get_product_name() const { return m_product_name; }
    std::string get_product_version() const { return m_product_version; }
    // Null gives "vesk_treeview.tvx".
    void set_treeview_file(const char* name);
    std::string treeview_file() const { return m_treeview_file; }
    void add_command_line_arg(const char* arg)
    {
        if (arg)
            m_command_line_args.push_back(arg);
    }
    std::vector<std::string> get_command_line_args() const { return m_command_line_args; }

private:
    Mod_veskgui();
    ~Mod_veskgui() override;

    // Puts back the values of keys that the run's options changed, unless the run changed
    // them again since.
    void restore_run_overrides();

    struct Run_override {
        bool had_value;
        std::string before;
        std::string run_value;
    };

    Graphics_api m_graphics_api = GRAPHICS_API_NONE;
    Gui_data_reader m_gui_data_reader = nullptr;
    Gui_data_writer m_gui_data_writer = nullptr;
    Render_data_reader m_render_data_reader = nullptr;
    VSDK::IVesk* m_root = nullptr;
    std::function<std::unique_ptr<LOG::ILog_target>()> m_log_window_factory;
    std::function<void(const std::string&)> m_failed_save_report;
    std::unique_ptr<LOG::ILog_target> m_log_writer;
    std::string m_product_name;
    std::string m_product_version;
    std::vector<std::string> m_startup_shader_paths;
    std::vector<std::string> m_startup_texture_paths;
    std::map<std::string, std::string> m_user_startup_paths;
    std::string m_user_pref_path;
    std::vector<std::string> m_command_line_args;
    SYSTEM::Access_module<PLUG::Plug_module> m_plugin_module{true};
    SYSTEM::Access_module<PATH::Path_module> m_path_module{true};
    SYSTEM::Access_module<IMAGE::Image_module> m_image_module{true};
    std::string m_treeview_file;
    VGRAPH::Graph_view* m_graph_view = nullptr;
    std::unique_ptr<Compiler_shader_path> m_compiler_paths;
    std::map<std::string, Run_override> m_run_overrides;
    Editor_views m_views;
    App_frame_factory m_app_frame_factory;
    App_frame* m_app_frame = nullptr;
    std::unique_ptr<COMPILER::Graph_library_manager> m_library_manager;
    std::unique_ptr<Graphics_window_host> m_window_host;
};

extern Mod_veskgui* mod_veskgui;

// path_search("shader", "vesk_toolbox.tbx") through the running editor module; "" without one.
std::string get_default_toolbox_filepath();

} // namespace VESKGUI
} // namespace QV

#endif
