// How the editor makes, fills, saves and resets its tree-view toolbox panel: from the
// tree-view file's records, from a saved panel state (dump-header records or tree-view file
// text) or from the version-1 system and user toolbox files.
//
// Every load answers whether the panel took the content: a file that reads but is refused
// answers false, and the tree keeps what it had.
#ifndef PROD_VESKGUI_ITEMVIEW_VESKGUI_VEXPLORE_PANEL_H
#define PROD_VESKGUI_ITEMVIEW_VESKGUI_VEXPLORE_PANEL_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
class Vexplore_treeview_panel;
}
namespace VESKGUI {

VEXPLORE::Vexplore_treeview_panel* new_setup_vexplore_treeview_panel(wxWindow* parent, const wxSize& size,
                                                                     const CONT::Dictionary& config);
// A new empty shader tree model and the search engine named by
// "veskinternal::Vexplore_treeview_panel::search_engine_type". Without the editor's
// shader-library manager (library_manager_resident false) the log says so.
void reset_treeview_panel_state(VEXPLORE::Vexplore_treeview_panel* panel, const CONT::Dictionary& config,
                                bool library_manager_resident = true);
// Takes what save_serialized_treeview_panel_state writes (tree-view file text) as well as
// dump-header records.
bool load_serialized_treeview_panel_state(VEXPLORE::Vexplore_treeview_panel* panel,
                                          const std::string& file_name);
// Written through a scratch file renamed over the target.
bool save_serialized_treeview_panel_state(VEXPLORE::Vexplore_treeview_panel* panel,
                                          const std::string& file_name);
bool load_treeview_panel_state(VEXPLORE::Vexplore_treeview_panel* panel, const std::string& records);
// Entries without an icon get "vtool_icon_no_image.xpm"; their names go to names. True when
// there were none.
bool check_update_pathinfo_vector(std::vector<VEXPLORE::Vexplore_shader_view_pathinfo>* path_infos,
                                  std::vector<std::string>& names);
bool load_toolbox1_treeview_panel_state(VEXPLORE::Vexplore_treeview_panel* panel,
                                        const std::string& system_file, const std::string& user_file);

} // namespace VESKGUI
} // namespace QV

#endif
