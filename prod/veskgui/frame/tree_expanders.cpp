/*
 * Switches the tree controls' expanders to prerendered images by adding a style sheet for the
 * whole screen, once the images are shown to match what the icon theme would draw. The entry point
 * measures the expander size and the screen's scale, picks the folder for that pixel size, adds it
 * to the theme's search path and compares the folder's source list with the theme's own lookups. A
 * mismatch returns false before a style provider is made. Built without GTK 3, the function just
 * returns false.
 */
#include "prod/veskgui/frame/tree_expanders.h"

#include <wx/defs.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#endif

namespace QV {
namespace VESKGUI {

#ifdef __WXGTK3__

namespace {

struct Style_context {
    GtkStyleContext* context = gtk_style_context_new();
    Style_context() = default;
    Style_context(const Style_context&) = delete;
    Style_context& operator=(const Style_context&) = delete;
    ~Style_context() { g_object_unref(context); }
};

// The size the toolkit's renderer draws a tree's expander at: the theme's expander size, one
// pixel more, as the trees draw it.
int expander_size(GdkScreen* screen)
{
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_TREE_VIEW);
    Style_context style;
    gtk_style_context_set_screen(style.context, screen);
    gtk_style_context_set_path(style.context, path);
    gtk_widget_path_unref(path);
    gint size = 0;
    gtk_style_context_get_style(style.context, "expander-size", &size, nullptr);
    return size + 1;
}

const Tree_expander_icon* icon_named(const std::string& prebuilt_name)
{
    for (const Tree_expander_icon& icon : tree_expander_icons)
        if (prebuilt_name == icon.prebuilt_name)
            return &icon;
    return nullptr;
}

// Whether the theme would draw this arrow from the very file the image was rendered from.
bool theme_draws(GtkIconTheme* theme, const Tree_expander_icon& icon, int size, int scale,
                 const std::string& file, long long bytes, long long modified)
{
    // Size and scale are passed apart, so a theme that keeps separate files for scale 2 answers
    // with the one it would draw there.
    GtkIconInfo* info =
        gtk_icon_theme_lookup_icon_for_scale(theme, icon.theme_name, size, scale, GTK_ICON_LOOKUP_USE_BUILTIN);
    if (!info)
        return false;
    // A null name, as a built-in icon has, counts as a different file. The string belongs to the
    // info, so it is compared before the unref.
    const char* drawn = gtk_icon_info_get_filename(info);
    const bool same_file = drawn && file == drawn;
    g_object_unref(info);
    struct stat status;
    // A theme updated in place keeps its paths, so the recorded byte count and modification time
    // must agree as well.
    return same_file && ::stat(file.c_str(), &status) == 0 && status.st_size == bytes && status.st_mtime == modified;
}

bool prebuilt_images_match(GtkIconTheme* theme, const std::string& folder, int size, int scale)
{
    std::ifstream in(folder + "/" + tree_expander_sources);
    if (!in)
        return false;
    // The loop refuses wrong lines; these flags catch a list that is too short, even an empty one.
    bool seen[std::size(tree_expander_icons)] = {};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string name, file;
        long long bytes = 0, modified = 0;
        if (!std::getline(fields, name, '\t') || !std::getline(fields, file, '\t') || !(fields >> bytes >> modified))
            return false;
        const Tree_expander_icon* icon = icon_named(name);
        struct stat status;
        if (!icon || ::stat((folder + "/" + name + ".symbolic.png").c_str(), &status) != 0 ||
            !theme_draws(theme, *icon, size, scale, file, bytes, modified))
            return false;
        // The pointer leads into the array, so the difference is the entry's index: 2 for the open
        // arrow.
        seen[icon - tree_expander_icons] = true;
    }
    for (bool found : seen)
        if (!found)
            return false;
    return true;
}

std::string expander_style(const std::string& selector)
{
    std::string css;
    // The rules keep the array's order. :dir(rtl) and :checked weigh the same in CSS, so an open
    // row in a right-to-left tree takes the later rule, :checked.
    for (const Tree_expander_icon& icon : tree_expander_icons)
        css += selector + icon.state + " { -gtk-icon-source: -gtk-icontheme(\"" + icon.prebuilt_name + "\"); }\n";
    return css;
}

} // namespace

bool use_prebuilt_tree_expanders(const std::string& data_folder)
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return false;
    const int size = expander_size(screen);
    const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    // An expander size of 13 at scale 2 leads to the folder tree_expanders/26.
    const std::string folder = tree_expander_folder(data_folder, size * scale);
    GtkIconTheme* theme = gtk_icon_theme_get_for_screen(screen);
    // Added before the lookups below, so that the icon theme is read once with it: holding only
    // names no theme holds, the folder changes nothing the toolkit draws unless the style below
    // names them.
    gtk_icon_theme_append_search_path(theme, folder.c_str());
    if (!prebuilt_images_match(theme, folder, size, scale))
        return false;
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = expander_style("treeview.view.expander");
    const bool loaded = gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    if (loaded)
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to an added provider, so this gives up just the local
    // one.
    g_object_unref(provider);
    return loaded;
}

#else

bool use_prebuilt_tree_expanders(const std::string&) { return false; }

#endif

} // namespace VESKGUI
} // namespace QV
