// What the shader toolbox's panel actions and its edits both write and test: the folder node
// type of a path info, the title of the toolbox's questions, the prefix of an action's error
// line and the explorer's info line.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TOOLBOX_TEXT_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TOOLBOX_TEXT_H

#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <string>

namespace QV {
namespace VEXPLORE {
namespace toolbox_text {

inline const char* const DIRECTORY = "directory";
inline const char* const ASK_TITLE = "zelvan vesk";

inline std::string prefix_of(const char* name)
{
    return std::string("Error! Vexplore_shader_toolbox_action::") + name + ": ";
}

inline bool is_folder_info(const Vexplore_shader_view_pathinfo& pinfo)
{
    return pinfo.get_nodetype_id() == DIRECTORY;
}

inline void log_info(const std::string& text) { VWXHELPER::Vwxhelper_log::instance()->info(text); }

} // namespace toolbox_text
} // namespace VEXPLORE
} // namespace QV

#endif
