/*
 * Creates the toolbox tree panel and fills, saves or resets its content. Creation ends in a reset,
 * which gives the panel a fresh model and search engine. The loaders bring their input to records
 * between a header and a footer line where they can, and the panel's own answer to that text
 * becomes their result. The version 1 loader first merges two files: the system file lends icons
 * to user entries that lack them, and the user file's collapsed states override those of the
 * system file.
 */
#include "prod/veskgui/itemview/veskgui_vexplore_panel.h"

#include "base/disk/disk.h"
#include "prod/veskgui/itemview/vexplore_shader_db_search_engine_factory.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cerrno>
#include <set>

namespace QV {
namespace VESKGUI {

using VEXPLORE::Vexplore_shader_view_pathinfo;
using VEXPLORE::Vexplore_treeview_panel;
using VEXPLORE::vexplore_out;

namespace {

// 64 shifted left by 20 is 67108864, the limit handed to the file read.
const std::uint64_t MAX_STATE_FILE = 64u << 20;
// The first 22 characters, this line without its newline, are what
// load_serialized_treeview_panel_state compares to tell a dump from other text. Change both
// together.
const char* const HEADER = "# treeview dump header\n";
const char* const FOOTER = "# END treeview dump header\n";

VWXHELPER::Vwxhelper_log* log() { return VWXHELPER::Vwxhelper_log::instance(); }

} // namespace

// The panel is made as a child of parent, and wxWidgets parents delete their children, so the
// caller gets a pointer to use, not to delete.
Vexplore_treeview_panel* new_setup_vexplore_treeview_panel(wxWindow* parent, const wxSize& size,
                                                           const CONT::Dictionary& config)
{
    Vexplore_treeview_panel* panel =
        new Vexplore_treeview_panel(parent, wxID_ANY, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxNO_BORDER);
    panel->SetName("Vexplore_treeview_panel");
    reset_treeview_panel_state(panel, config);
    return panel;
}

void reset_treeview_panel_state(Vexplore_treeview_panel* panel, const CONT::Dictionary& config,
                                bool library_manager_resident)
{
    if (!panel) {
        vexplore_out("Error! reset_treeview_panel_state: no treeview panel, can not reset.\n");
        return;
    }
    panel->initialize_default_model();
    // Only a log entry: the reset goes on without the manager.
    if (!library_manager_resident)
        log()->out("Error! new_tree_model_by_graph_library: no veskgui_library_manager resident.\n");
    // The engine taken out of the panel belongs to this function and is deleted before another is
    // installed. Deleting a null pointer does nothing, so the result needs no test.
    delete panel->de_install_search_db();
    const auto found = config.find("veskinternal::Vexplore_treeview_panel::search_engine_type");
    // A missing key gives an empty name, which still goes to the factory; the factory decides what
    // it means.
    const std::string kind = found == config.end() ? std::string() : found->second.get_text();
    std::unique_ptr<VEXPLORE::Vexplore_tvpanel_search_db_if> engine =
        VEXPLORE::get_shader_db_search_engine(kind, config);
    // Having no engine does not stop the reset: the panel stays without one, and the debug line
    // with the requested name is written in either case.
    if (!engine)
        log()->out("Error! reset_treeview_panel_state: no shader search engine is installed.\n");
    log()->debug("Using [" + kind + "] search engine.\n");
    // Ownership passes to the panel here; the next reset takes the engine back and deletes it.
    if (engine)
        panel->install_search_db(engine.release());
}

bool load_serialized_treeview_panel_state(Vexplore_treeview_panel* panel, const std::string& file_name)
{
    if (!panel) {
        vexplore_out("Error! load_serialized_treeview_panel_state: no treeview panel, no load.\n");
        return false;
    }
    std::string text;
    if (!DISK::read_file_to_string(file_name, text, MAX_STATE_FILE)) {
        vexplore_out("Error! fail to load [" + file_name + "]. can not read the file.\n");
        return false;
    }
    vexplore_out("DEBUG: Load treeview toolbox file [" + file_name + "]\n");
    // The save writes the tree-view file form; it is read back through its own reader.
    if (text.compare(0, 22, "# treeview dump header") != 0) {
        // Text without the header is tried as a tree-view file and its records are wrapped as a
        // dump. If that parse fails, the text goes on unchanged, so the panel judges it and
        // supplies the error message.
        VEXPLORE::Vexplore_treeview_reader reader;
        if (reader.parse_treeview_string(text))
            text = HEADER + reader.get_str() + FOOTER;
    }
    std::string error;
    if (!panel->set_shader_treeview_serialized_state(text, true, error)) {
        vexplore_out("Error! fail to load [" + file_name + "]. " + error + "\n");
        return false;
    }
    vexplore_out("DEBUG: Load treeview toolbox file [" + file_name + "]\n");
    return true;
}

bool save_serialized_treeview_panel_state(Vexplore_treeview_panel* panel, const std::string& file_name)
{
    if (!panel) {
        log()->out("Error! save_serialized_treeview_panel_state: no treeview dialog, no save.\n");
        return false;
    }
    std::string error;
    if (!VWXHELPER::vwxhelper_save_string_to_file(file_name, panel->get_shader_treeview_serialized_state(),
                                                 error)) {
        // The caller tells the user why.
        const int failure = errno;
        // Logging may itself change errno, so the value taken right after the failed save is put
        // back before returning.
        log()->out("Error! fail to save [" + file_name + "]. " + error + "\n");
        errno = failure;
        return false;
    }
    log()->out("Saved dialog state to [" + file_name + "]\n");
    return true;
}

// The records must come without header and footer and should end in a newline, because the footer
// is appended directly and would otherwise continue the last record's line.
bool load_treeview_panel_state(Vexplore_treeview_panel* panel, const std::string& records)
{
    if (!panel) {
        log()->error("Error! load_toolbox1_treeview_panel_state: no treeview panel, no load.\n");
        return false;
    }
    std::string error;
    return panel->set_shader_treeview_serialized_state(HEADER + records + FOOTER, true, error);
}

// Repairs the entries in place, so it has to run before they are serialized. A null vector counts
// as having nothing missing and answers true with names empty. Names are not made unique: two
// entries of one name that both lack an icon are listed twice.
bool check_update_pathinfo_vector(std::vector<Vexplore_shader_view_pathinfo>* path_infos,
                                  std::vector<std::string>& names)
{
    names.clear();
    if (!path_infos)
        return true;
    for (Vexplore_shader_view_pathinfo& pinfo : *path_infos) {
        const std::string icon = pinfo.get_icon_id();
        // Only an empty icon id is logged as an internal error. The reader's "unspecified" marker
        // is an expected value and is just replaced and reported through names.
        if (icon.empty())
            log()->error("Error! check_update_pathinfo_vector: internal error. [" + pinfo.get_leaf_name() +
                         "] iconid should not be empty\n");
        if (icon.empty() || icon == "<toolbox1_reader_unspecified>") {
            names.push_back(pinfo.get_leaf_name());
            pinfo.set_icon_id("vtool_icon_no_image.xpm");
        }
    }
    return names.empty();
}

// The system file is required and its failure ends the load before the panel is touched. The user
// file is optional: its failure is logged and the system content is loaded alone.
bool load_toolbox1_treeview_panel_state(Vexplore_treeview_panel* panel, const std::string& system_file,
                                        const std::string& user_file)
{
    const std::string prefix = " load_toolbox1_treeview_panel_state: ";
    if (!panel) {
        log()->error("Error!" + prefix + "no treeview panel, no load.\n");
        return false;
    }
    VEXPLORE::Vexplore_toolbox1_reader system;
    if (!system.parse_from_file(system_file)) {
        log()->error("Error!" + prefix + "Can not load system toolbox version 1 file [" + system_file + "].\n" +
                     system.get_last_error() + "\n");
        return false;
    }
    VEXPLORE::Vexplore_toolbox1_reader user;
    // Guards each later use of the user reader, so nothing from a failed parse gets into the
    // state.
    const bool user_read = user.parse_from_file(user_file);
    if (!user_read)
        log()->error("Error!" + prefix + "Can not load user toolbox version 1 file [" + user_file + "].\n" +
                     user.get_last_error() + "\n");
    if (user_read && !user.peek_collapsed_map().empty()) {
        std::set<std::string> failed;
        system.override_collapsed_map_state(user.peek_collapsed_map(), failed);
        // "All" may fail to override without a warning; only other names left in the set are
        // reported.
        failed.erase("All");
        if (!failed.empty()) {
            std::string text = "Warning!" + prefix + "override failed: ";
            for (const std::string& name : failed)
                text += name + " \n";
            log()->info(text);
        }
    }
    if (user_read) {
        for (Vexplore_shader_view_pathinfo& pinfo : user.peek_pathinfo_vec()) {
            if (pinfo.get_icon_id() != "<toolbox1_reader_unspecified>")
                continue;
            // The fallback stays when no position is usable. With several matches the last one
            // wins: positions 2 and 5 give the icon of entry 5. An entry that gets the fallback
            // here no longer counts as missing in the check further down, while a marker copied
            // from a system entry is still caught there.
            std::string icon = "vtool_icon_no_image.xpm";
            for (int position : system.get_leafname_pathinfo_index(pinfo.get_leaf_name())) {
                if (position < 0)
                    log()->info("Warning!" + prefix + "can not find icon info for " + pinfo.get_leaf_name() + "\n");
                else
                    icon = system.peek_pathinfo_vec()[static_cast<std::size_t>(position)].get_icon_id();
            }
            pinfo.set_icon_id(icon);
        }
    }
    std::vector<std::string> system_names;
    std::vector<std::string> user_names;
    const bool system_ok = check_update_pathinfo_vector(&system.peek_pathinfo_vec(), system_names);
    // An unread user file counts as fine and is not examined, which leaves user_names empty.
    const bool user_ok = !user_read || check_update_pathinfo_vector(&user.peek_pathinfo_vec(), user_names);
    // Missing icons are reported but do not stop the load, since the check has already put in the
    // substitute icon.
    if (!system_ok || !user_ok) {
        std::string text = "Error! toolbox file does not specified the following shader's icon.\n";
        for (const std::string& name : system_names)
            text += name + "\n";
        for (const std::string& name : user_names)
            text += name + "\n";
        log()->error(text);
    }
    // One header and one footer enclose both sets of records, the user's ahead of the system's.
    std::string state = HEADER;
    if (user_read)
        state += user.get_serialized_pathinfo();
    state += system.get_serialized_pathinfo();
    state += FOOTER;
    std::string error;
    if (!panel->set_shader_treeview_serialized_state(state, true, error)) {
        log()->error("Error!" + prefix + "fail to load [" + system_file + ":" + user_file + "]. " + error + "\n");
        return false;
    }
    vexplore_out("DEBUG: Load treeview toolbox version 1 file [" + system_file + ":" + user_file + "]\n");
    return true;
}

} // namespace VESKGUI
} // namespace QV
