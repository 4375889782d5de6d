// The explorer's log line and its name rules for shaders and folders.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_UTIL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_UTIL_H

#include <string>

namespace QV {
namespace VEXPLORE {

class Vexplore_shader_item;
class Vexplore_shader_view_pathinfo;

// One info line of the GUI log facade; the text goes out unchanged, line feed included.
void vexplore_out(const std::string& text);

// An ASCII letter or "_", then letters, digits and "_".
bool vexplore_is_valid_shader_name(const std::string& name);
// The same with the blank allowed anywhere.
bool vexplore_is_valid_folder_name(const std::string& name);

// The explorer's lower-case folding: one byte at a time, ASCII letters only, so the result
// never depends on the user's locale.
std::string vexplore_to_lower(const std::string& text);

// Fills a toolbox item from a path info: key id from the Korvid path, display name from the
// leaf name, then icon, kind, flags (unchecked), colour and collapsed state. The tooltip and
// the item's place in the tree stay.
void vexplore_set_shader_view_pathinfo_to_item(Vexplore_shader_item* item,
                                               const Vexplore_shader_view_pathinfo& pinfo);
// The reverse; only the leaf of the path info's view path changes, to the display name.
void vexplore_set_item_to_shader_view_pathinfo(Vexplore_shader_view_pathinfo* pinfo,
                                               const Vexplore_shader_item& item);

} // namespace VEXPLORE
} // namespace QV

#endif
