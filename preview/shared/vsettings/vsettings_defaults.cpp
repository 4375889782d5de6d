// The built-in default table and the facts of the operating system the registry starts with.
#include "preview/shared/vsettings/vsettings.h"

#include "preview/shared/vsettings/vsettings_file_util.h"

#include <sstream>

namespace QV {
namespace VSETTINGS {

namespace {

struct Single_default {
    const char* key;
    Settings::Type type;
    const char* value;
};

// The editor's own layout and state settings; most of the keys are the editor module's.
const Single_default SINGLE_DEFAULTS[] = {
    {"show_startup_warnings", Settings::BOOL, "1"},
    {"show_log_window", Settings::BOOL, "0"},
    {"log_window_rect", Settings::RECT, "50 600 650 250"},
    {"log_verbosity", Settings::INT, "7"},
    {"treeview_shader_height", Settings::INT, "0"},
    {"treeview_search_height", Settings::INT, "0"},
    {"shader_manager_collapsed", Settings::BOOL, "0"},
    {"filters_collapsed", Settings::BOOL, "0"},
    {"show_toolbox", Settings::BOOL, "0"},
    {"vesk::gui::vtool::show_treeview_toolbox", Settings::BOOL, "1"},
    {"vesk::size::vtool::treeview_toolbox_width", Settings::INT, "360"},
    {"vesk::gui::recent_projects_count", Settings::INT, "8"},
    {"toolbox_width", Settings::INT, "256"},
    {"show_param_editor", Settings::BOOL, "1"},
    {"param_editor_width", Settings::INT, "316"},
    {"cg_flip_tex2d_v", Settings::BOOL, "0"},
    {"hlsl_flip_tex2d_v", Settings::BOOL, "1"},
    {"catia_interfaces", Settings::BOOL, "0"},
    {"last_exporter", Settings::STRING, ""},
    {"toolbox_view_type", Settings::STRING, "list"},
};

struct File_kind_default {
    const char* kind;
    const char* folder;
    int index;
};

// Where the file chooser starts for each file kind, below the installation directory.
const File_kind_default FILE_KIND_DEFAULTS[] = {
    {"scene_files", "scenes", 0},       {"project_files", "projects", 0},
    {"shader_files", "data/shaders", 0}, {"texture_files", "data/textures", 0},
    {"icon_files", "data/icons", 0},     {"toolbox_files", "data/shaders", 0},
    {"exe_files", "", 0},                {"gscript_files", "", 0},
    {"obj_files", "", 0},                {nullptr, nullptr, 0},
};

const char* const PATH_EXTENSION_DEFAULTS[] = {
    "vesk::path::user_extension_pathset::shader",
    "vesk::path::user_extension_pathset::texture",
    "vesk::path::user_extension_pathset::icon",
};

struct Text_default {
    const char* key;
    const char* value;
};

// Default shortcuts, X11 notation, by menu id.
const Text_default SHORTCUT_DEFAULTS[] = {
    {"file-new", "Control+n"},
    {"file-open", "Control+o"},
    {"file-import", "Control+i"},
    {"file-save", "Control+s"},
    {"file-saveas", "Control+Alt+s"},
    {"file-addshader", ""},
    {"file-newexport", ""},
    {"file-exit", "Alt+F4"},
    {"edit-undo", "Control+z"},
    {"edit-redo", "Control+y"},
    {"edit-delete", "Delete"},
    {"edit-cut", "Control+x"},
    {"edit-copy", "Control+c"},
    {"edit-paste", "Control+v"},
    {"edit-selectall", "Control+a"},
    {"edit-preferences", ""},
    {"view-frameall", "A"},
    {"view-frameselection", "F"},
    {"view-layout", "Control+l"},
    {"view-animate", "Up"},
    {"view-animateforward", "Right"},
    {"view-animatebackword", "Left"},
    {"view-animatereset", "Down"},
    {"view-toggle-treeview-toolbox", "Control+Alt+t"},
    {"view-parametereditor", "Control+E"},
    {"view-logwindow", "Control+Alt+l"},
    {"view-systemdiagnostics", ""},
    {"render-scenesetting", ""},
    {"render-preview", "Control+r"},
    {"help-forum", ""},
    {"help-zvonline", ""},
    {"help-userguide", ""},
    {"help-korvidspec", ""},
    {"help-shaderlibrary", ""},
    {"help-about", ""},
    {nullptr, nullptr},
};

const Text_default SIZE_DEFAULTS[] = {
    {"vesk::size::use_last_window_size_when_launch", "1"},
    {"vesk::size::last_window_size", "-1 -1"},
    {"vesk::size::last_window_position", "-1 -1"},
    {"vesk::size::last_window_is_maximized", "1"},
    {"vesk::size::vtool::small_bitmap_size", "20"},
    {"vesk::size::vtool::normal_bitmap_size", "40"},
    {nullptr, nullptr},
};

const Text_default INTERNAL_DEFAULTS[] = {
    {"veskinternal::io::enable_internal_option_save", "0"},
    {"veskinternal::file::gui_resource_file", "veskmenu_prefs.vres"},
    {"veskinternal::gui::is_use_sizer", "0"},
    {"veskinternal::gui::log_window_always_top", "1"},
    {"veskinternal::gui::graphview_type_color_during_move", "0"},
    {"veskinternal::gui::graphview_type_color_after_bound", "0"},
    {"veskinternal::gui::graphview_type_attachment_point_color", "0"},
    {"veskinternal::gui::exclude_shortcut_list", "Control+a Control+x Control+c Control+v"},
    {"veskinternal::io::output_device", "Mod_log:"},
    {"veskinternal::io::debug_message_on", "0:"},
    {"veskinternal::io::vwxhelper_log_verbose", "0"},
    {"veskinternal::io::initial_gscript", ""},
    {"veskinternal::Vsettings_directory_expander::recursive_level", "3"},
    {"veskinternal::Vsettings_directory_expander::expand_count_limit", "50"},
    {"veskinternal::Vsettings_pathset_editor_dialog::is_merge_move", "0"},
    {"veskinternal::Vexplore_treeview_panel::is_trace_event", "0"},
    {"veskinternal::Vexplore_treeview_panel::search_engine_type",
     "Vexplore_shader_db_graphlib_search"},
    {"veskinternal::Vexplore_tvpanel_search_db_if::is_search_case_sensitive", "0"},
    {"veskinternal::Vexplore_treeview_panel::max_search_count", "128"},
    {"veskinternal::Vexplore_shader_tree_view_drop_target::is_use_hyext_autoscroll", "1"},
    {"veskinternal::Vexplore_shader_toolbox_action::is_use_hyext_list_menu", "0"},
    {"veskinternal::vprocessor::vprocessor_type", "show_node"},
    {"veskinternal::vprocessor::show_state::state_type", "settings"},
    {"veskinternal::vprocessor::show_node::output_type", "vexplore_db"},
    {"veskinternal::vprocessor::node_instance_op::operation", "show_node"},
    {"veskinternal::vprocessor::node_instance_op::node_name_list", ""},
    {"veskinternal::vprocessor::export_shader::exporer_type", "catia"},
    {"veskinternal::vprocessor::export_shader::output_filename", ""},
    {"veskinternal::debug::veskexport_fxcomposer::test", "Kikoemasuka?"},
    {"veskinternal::cmdopt::is_enable_log_window", "1"},
    {nullptr, nullptr},
};

const char SYSTEM_OPTIONS_LINUX[] =
    "system::os::name = LINUX\n"
    "system::os::wildcard_all = *\n"
    "system::os::wildcard_exe = *\n"
    "system::vesk::zelvanimages_dir = .zelvanimages\n"
    "vesk::font::Slider_control::labelfontsize = 12\n"
    "vesk::font::Slider_control::textfontsize = 9\n"
    "vesk::font::Slider_control::textcontrol_height = 16\n"
    "vesk::font::Color_parameter_record::labelfontsize = 9\n"
    "vesk::font::Color_parameter_record::checkboxfontsize = 9\n"
    "vesk::font::Color_parameter_record::combofontsize = 9\n"
    "veskinternal::gui::color_parameter_workaround_fill = 30\n"
    "veskinternal::gui::render_scene_min_size = 640 470\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::fontsize = 10\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::iconsize = 20\n"
    "veskinternal::Vexplore_treeview_panel::list_view::fontsize = 10\n";

const char SYSTEM_OPTIONS_WINNT[] =
    "system::os::name = WIN_NT\n"
    "system::os::wildcard_all = *.*\n"
    "system::os::wildcard_exe = *.exe\n"
    "system::vesk::zelvanimages_dir = zelvanimages\n"
    "vesk::font::Slider_control::labelfontsize = 8\n"
    "vesk::font::Slider_control::textfontsize = 8\n"
    "vesk::font::Slider_control::textcontrol_height = 16\n"
    "vesk::font::Color_parameter_record::labelfontsize = 8\n"
    "vesk::font::Color_parameter_record::checkboxfontsize = 8\n"
    "vesk::font::Color_parameter_record::combofontsize = 8\n"
    "veskinternal::gui::color_parameter_workaround_fill = 10\n"
    "veskinternal::gui::render_scene_min_size = 400 420\n"
    "veskinternal::gui::win_nt::export_window_width_workaround = 264\n"
    "veskinternal::gui::win_nt::export_window_height_adjust_workaround = 10\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::fontsize = 8\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::iconsize = 20\n"
    "veskinternal::Vexplore_treeview_panel::list_view::fontsize = 8\n";

const char SYSTEM_OPTIONS_MACOSX[] =
    "system::os::name = MACOSX\n"
    "system::os::wildcard_all = *\n"
    "system::os::wildcard_exe = *\n"
    "system::vesk::zelvanimages_dir = .zelvanimages\n"
    "vesk::font::Slider_control::labelfontsize = 12\n"
    "vesk::font::Slider_control::textfontsize = 9\n"
    "vesk::font::Slider_control::textcontrol_height = 16\n"
    "vesk::font::Color_parameter_record::labelfontsize = 9\n"
    "vesk::font::Color_parameter_record::checkboxfontsize = 9\n"
    "vesk::font::Color_parameter_record::combofontsize = 9\n"
    "veskinternal::gui::color_parameter_workaround_fill = 30\n"
    "veskinternal::gui::render_scene_min_size = 400 420\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::fontsize = 10\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::iconsize = 20\n"
    "veskinternal::Vexplore_treeview_panel::list_view::fontsize = 10\n";

const char SYSTEM_OPTIONS_UNKNOWN[] =
    "system::os::name = Unknown\n"
    "system::os::wildcard_all = *\n"
    "system::os::wildcard_exe = *\n"
    "system::vesk::zelvanimages_dir = zelvanimages\n"
    "vesk::font::Slider_control::labelfontsize = 12\n"
    "vesk::font::Slider_control::textfontsize = 9\n"
    "vesk::font::Slider_control::textcontrol_height = 16\n"
    "vesk::font::Color_parameter_record::labelfontsize = 9\n"
    "vesk::font::Color_parameter_record::checkboxfontsize = 9\n"
    "vesk::font::Color_parameter_record::combofontsize = 9\n"
    "veskinternal::gui::color_parameter_workaround_fill = 30\n"
    "veskinternal::gui::render_scene_min_size = 400 420\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::fontsize = 10\n"
    "veskinternal::Vexplore_treeview_panel::tree_view::iconsize = 20\n"
    "veskinternal::Vexplore_treeview_panel::list_view::fontsize = 10\n";

void register_texts(Settings& settings, const Text_default* table, const char* key_prefix)
{
    for (const Text_default* row = table; row->key; ++row)
        settings.register_setting(std::string(key_prefix) + row->key, Settings::STRING,
                                  CONT::Dictionary_value(std::string(row->value)));
}

} // namespace

void Settings::initialize_defaults()
{
    for (const Single_default& row : SINGLE_DEFAULTS)
        register_setting(std::string(row.key), row.type,
                         CONT::Dictionary_value(std::string(row.value)));

    for (const File_kind_default* row = FILE_KIND_DEFAULTS; row->kind; ++row) {
        const std::string folder = get_vesk_install_dir() + "/" + row->folder;
        const std::string kind = row->kind;
        register_setting(kind + "_open", STRING, CONT::Dictionary_value(folder));
        register_setting(kind + "_save", STRING, CONT::Dictionary_value(folder));
        register_setting(kind + "_index", INT, CONT::Dictionary_value(row->index));
    }

    for (const char* key : PATH_EXTENSION_DEFAULTS)
        register_setting(std::string(key), STRING, CONT::Dictionary_value(std::string()));

    register_texts(*this, SHORTCUT_DEFAULTS, "vesk::shortcut::");
    register_texts(*this, SIZE_DEFAULTS, "");
    register_texts(*this, INTERNAL_DEFAULTS, "");
}

void Settings::initialize_system_options()
{
    std::istringstream in(get_system_options_linux());
    CONT::Dictionary facts;
    facts.read(in);
    for (const auto& entry : facts)
        register_setting(entry.first, STRING, entry.second);
}

std::string Settings::get_system_options_linux() { return SYSTEM_OPTIONS_LINUX; }
std::string Settings::get_system_options_winnt() { return SYSTEM_OPTIONS_WINNT; }
std::string Settings::get_system_options_macosx() { return SYSTEM_OPTIONS_MACOSX; }
std::string Settings::get_system_options_unknown() { return SYSTEM_OPTIONS_UNKNOWN; }

} // namespace VSETTINGS
} // namespace QV
