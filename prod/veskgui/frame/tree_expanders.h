// The toolkit's tree controls draw their expanders from the icon theme, which holds them as
// vector images at the size the tree asks for; the first one drawn loads the vector image loader
// and its libraries, some 6.5 MB resident for the life of the program, for three small arrows.
// The build renders those arrows beforehand from the theme the build machine has, at the sizes
// the trees draw them, into data/tree_expanders/<pixels>/. At start the program has the toolkit
// draw its trees' expanders from there, but only when that folder was made from the very files
// the toolkit would draw now, at the size it would draw them: otherwise it changes nothing.
//
// The images are the theme's own symbolic form (a coverage mask the toolkit colours for each
// state), so hover, selection and the dark variant colour them as they colour the theme's.
#ifndef PROD_VESKGUI_FRAME_TREE_EXPANDERS_H
#define PROD_VESKGUI_FRAME_TREE_EXPANDERS_H

#include <string>

namespace QV {
namespace VESKGUI {

struct Tree_expander_icon {
    // The theme's name for the arrow and the name of its prerendered image, which no theme
    // holds, so that the toolkit finds it among the program's own images.
    const char* theme_name;
    const char* prebuilt_name;
    // The expander's state, as the toolkit's style sheets select it, that draws this arrow.
    const char* state;
};

inline constexpr Tree_expander_icon tree_expander_icons[] = {
    {"pan-end-symbolic", "zelvanvesk-tree-expander-closed-symbolic", ""},
    {"pan-end-symbolic-rtl", "zelvanvesk-tree-expander-closed-rtl-symbolic", ":dir(rtl)"},
    {"pan-down-symbolic", "zelvanvesk-tree-expander-open-symbolic", ":checked"},
};

// The theme the images are rendered from, and the list in each size's folder of the theme file
// each image was made from, as "<prebuilt name>\t<theme file>\t<bytes>\t<modified>" lines.
inline constexpr const char* tree_expander_theme = "Adwaita";
inline constexpr const char* tree_expander_sources = "sources.txt";

// The folder of each image size under the installation's data folder.
inline std::string tree_expander_folder(const std::string& data_folder, int pixels)
{
    return data_folder + "/tree_expanders/" + std::to_string(pixels);
}

// Has the toolkit draw the trees' expanders from the images under data_folder when they match
// what it would draw on this screen. Returns whether it does.
bool use_prebuilt_tree_expanders(const std::string& data_folder);

} // namespace VESKGUI
} // namespace QV

#endif
