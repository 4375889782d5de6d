// Icon images by icon id: where an icon file is found, and loading it.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_ICON_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_ICON_H

#include <wx/image.h>

#include <string>

namespace QV {
namespace VEXPLORE {

// The path of the icon file: the first one found on the "icon" search path ("" when none
// holds it); before any search path is installed the id itself is the path.
std::string get_icon_path(const std::string& icon_id);
// False, with a log line, for an empty id, an id that names no file, or a file that is no
// image; false without one for "noicon", which marks an item without an icon of its own.
bool load_wx_icon_image(const std::string& icon_id, wxImage& image);

} // namespace VEXPLORE
} // namespace QV

#endif
