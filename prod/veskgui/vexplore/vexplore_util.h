// The explorer's log line and its name rules for shaders and folders.
#ifndef PROD_VESKGUI_VEXPLORE_VEXPLORE_UTIL_H
#define PROD_VESKGUI_VEXPLORE_VEXPLORE_UTIL_H

#include <string>

namespace QV {
namespace VEXPLORE {

// One info line of the GUI log facade; the text goes out unchanged, line feed included.
void vexplore_out(const std::string& text);

// An ASCII letter or "_", then letters, digits and "_".
bool vexplore_is_valid_shader_name(const std::string& name);
// The same with the blank allowed anywhere.
bool vexplore_is_valid_folder_name(const std::string& name);

// The explorer's lower-case folding: one byte at a time, ASCII letters only, so the result
// never depends on the user's locale.
std::string vexplore_to_lower(const std::string& text);

} // namespace VEXPLORE
} // namespace QV

#endif
