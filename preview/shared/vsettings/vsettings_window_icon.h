// The icon a top-level window of the editor shows: an ICO file beside the running executable.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_WINDOW_ICON_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_WINDOW_ICON_H

#include <string>

class wxTopLevelWindow;

namespace QV {
namespace VSETTINGS {

// Gives the window the icon read from folder/file_name when that file is readable and holds an
// icon; otherwise the window keeps the icon it has. True when the icon was set.
bool set_window_icon_from(wxTopLevelWindow* window, const std::string& folder, const std::string& file_name);

// The same, from the executable's directory.
bool set_window_icon_beside_executable(wxTopLevelWindow* window, const std::string& file_name);

} // namespace VSETTINGS
} // namespace QV

#endif
