// The trees' expanders drawn from the build's prerendered arrows, against the icon theme's own:
// the same pixels in every state the trees draw, and the theme's own kept whenever the
// installation's arrows were not made from the files the theme would draw.
#include "prod/veskgui/frame/tree_expanders.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using QV::VESKGUI::tree_expander_folder;
using QV::VESKGUI::use_prebuilt_tree_expanders;
namespace T = QV::VWXHELPER::TESTING;

// Set when the program is compiled; both tests read the prerendered arrows from here, through
// tree_expander_folder, which adds the folder of one pixel size.
const std::string build_data = VESK_BUILD_DATA_DIR;

struct Expander_case {
    const char* name;
    // Used both to draw with the theme and to draw with the prebuilt arrows, so both sides of a
    // comparison come from the same flags.
    GtkStateFlags state;
};

// The name goes into the failure trace, as several states differ by one flag alone. Combined flags
// need the explicit cast, because joining two values of a C enumeration with | gives an integer in
// C++.
const Expander_case expander_cases[] = {
    {"closed", GTK_STATE_FLAG_NORMAL},
    {"open", GTK_STATE_FLAG_CHECKED},
    {"closed, right to left", GTK_STATE_FLAG_DIR_RTL},
    {"closed, pointed at", GTK_STATE_FLAG_PRELIGHT},
    {"open, selected and pointed at",
     GtkStateFlags(GTK_STATE_FLAG_CHECKED | GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_PRELIGHT)},
    {"open, in an inactive window", GtkStateFlags(GTK_STATE_FLAG_CHECKED | GTK_STATE_FLAG_BACKDROP)},
    {"closed, disabled", GTK_STATE_FLAG_INSENSITIVE},
};

// Reads the style property from a context whose path holds nothing but the tree view type, so no
// window has to be made. The result is one more than the property: a theme that answers 14 gives
// 15. That number picks the build's folder, the size of the drawing and the size of the icon
// lookup, so the three have to come from this one function.
int expander_size()
{
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_TREE_VIEW);
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    gtk_widget_path_unref(path);
    gint size = 0;
    gtk_style_context_get_style(style, "expander-size", &size, nullptr);
    g_object_unref(style);
    return size + 1;
}

// Draws an expander as the toolkit's tree renderer does, on a tree view's style, and returns
// its pixels.
std::vector<unsigned char> draw_expander(GtkStateFlags state, int size)
{
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_TREE_VIEW);
    // The index -1 means the last element of the path, the tree view just appended. Name and class
    // are set before the path goes to the context, because theme rules match on them.
    gtk_widget_path_iter_set_object_name(path, -1, "treeview");
    gtk_widget_path_iter_add_class(path, -1, "view");
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    gtk_widget_path_unref(path);
    gtk_style_context_add_class(style, "expander");
    gtk_style_context_set_state(style, state);
    // The surface is 4 pixels wider and higher than the arrow, which is drawn at 2, 2, so a margin
    // of 2 remains on each side and paint outside the box is compared too. A new image surface
    // starts with all bytes zero, on which any_drawn relies.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size + 4, size + 4);
    cairo_t* cr = cairo_create(surface);
    gtk_render_expander(style, cr, 2, 2, size, size);
    cairo_destroy(cr);
    // Cairo asks for a flush before the bytes of a surface are read directly; pending drawing
    // might be missing from them otherwise.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The bytes belong to the surface, so they are copied before it is destroyed. For a size of 15
    // the surface is 19 by 19, a row takes 76 bytes and the copy holds 1444.
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * (size + 4));
    cairo_surface_destroy(surface);
    g_object_unref(style);
    return pixels;
}

// Two empty pictures are equal as well, so the comparison of pixels proves something only when
// this is true for the theme's picture.
bool any_drawn(const std::vector<unsigned char>& pixels)
{
    for (unsigned char byte : pixels)
        if (byte)
            return true;
    return false;
}

// A copy of the build's folder of one size under a data folder of its own, its list rewritten.
class Copied_folder {
public:
    // The pictures are copied unchanged and the list alone goes through rewrite, so a refusal of
    // the folder can come from nothing but the changed list.
    Copied_folder(int pixels, const std::string& (*rewrite)(std::string&))
    {
        // The pattern has to be a writable array: g_mkdtemp puts the generated name over the X
        // characters in place.
        char pattern[] = "/tmp/tree_expanders.XXXXXX";
        m_data = g_mkdtemp(pattern) ? pattern : "";
        const std::string from = tree_expander_folder(build_data, pixels), to = tree_expander_folder(m_data, pixels);
        g_mkdir_with_parents(to.c_str(), 0700);
        for (const QV::VESKGUI::Tree_expander_icon& icon : QV::VESKGUI::tree_expander_icons)
            copy(from + "/" + icon.prebuilt_name + ".symbolic.png", to + "/" + icon.prebuilt_name + ".symbolic.png");
        std::ifstream in(from + "/" + QV::VESKGUI::tree_expander_sources, std::ios::binary);
        std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The rewrite edits the string in place and returns it for the output. The stream is a
        // temporary, so it is closed and written out at the end of this statement, before a test
        // reads the folder.
        std::ofstream(to + "/" + QV::VESKGUI::tree_expander_sources, std::ios::binary) << rewrite(list);
        m_folder = to;
    }
    // Works from the inside out, as std::remove deletes a folder only when it is empty: first the
    // files, then the folder of the size, then the two folders above it.
    ~Copied_folder()
    {
        if (GDir* dir = g_dir_open(m_folder.c_str(), 0, nullptr)) {
            while (const char* name = g_dir_read_name(dir))
                std::remove((m_folder + "/" + name).c_str());
            g_dir_close(dir);
        }
        std::remove(m_folder.c_str());
        std::remove((m_data + "/tree_expanders").c_str());
        std::remove(m_data.c_str());
    }
    const std::string& data() const { return m_data; }

private:
    static void copy(const std::string& from, const std::string& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
    }
    std::string m_data, m_folder;
};

// The first line's modified time one second later: the theme file changed since the build.
const std::string& theme_file_changed(std::string& list)
{
    // Searching backwards from the first line's end finds its last tab. A digit put behind that
    // tab changes the last field of the line, so 250 becomes 1250 and no longer equals what was
    // recorded.
    const std::string::size_type tab = list.find_last_of('\t', list.find('\n'));
    list.insert(tab + 1, "1");
    return list;
}

const std::string& one_arrow_missing(std::string& list)
{
    // Drops the first line with its newline. In a text without a newline, npos + 1 wraps to 0 and
    // nothing is erased.
    list.erase(0, list.find('\n') + 1);
    return list;
}

const std::string& theme_file_moved(std::string& list)
{
    // Puts a folder in front of the field behind the first tab: /usr/a.svg becomes
    // /nowhere/usr/a.svg.
    const std::string::size_type tab = list.find('\t');
    list.insert(tab + 1, "/nowhere");
    return list;
}

TEST(Tree_expanders, the_theme_keeps_drawing_them_when_the_installation_has_no_arrows_of_its_own_for_this_screen)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    const int size = expander_size();
    EXPECT_FALSE(use_prebuilt_tree_expanders("/nonexistent"));
    for (auto rewrite : {&theme_file_changed, &one_arrow_missing, &theme_file_moved}) {
        // Made anew in each round and deleted at the end of it, so one rewrite never meets the
        // files of another.
        Copied_folder folder(size, rewrite);
        EXPECT_FALSE(use_prebuilt_tree_expanders(folder.data()));
    }
}

TEST(Tree_expanders, the_prerendered_arrows_draw_the_pixels_of_the_theme_in_every_state)
{
    ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
    const int size = expander_size();
    // Checked apart from the drawing, so that a build without arrows of this size is told from
    // arrows that draw wrongly.
    ASSERT_TRUE(g_file_test((tree_expander_folder(build_data, size) + "/" + QV::VESKGUI::tree_expander_sources).c_str(),
                            G_FILE_TEST_EXISTS))
        << "the build rendered no arrows at " << size << " px";
    // The theme's pictures have to be taken before use_prebuilt_tree_expanders succeeds. Taken
    // afterwards they might already show the prerendered arrows, and the comparison would hold
    // them against themselves.
    std::vector<std::vector<unsigned char>> theme_drawn;
    for (const Expander_case& c : expander_cases)
        theme_drawn.push_back(draw_expander(c.state, size));

    ASSERT_TRUE(use_prebuilt_tree_expanders(build_data));
    for (const QV::VESKGUI::Tree_expander_icon& icon : QV::VESKGUI::tree_expander_icons) {
        GtkIconInfo* info = gtk_icon_theme_lookup_icon(gtk_icon_theme_get_default(), icon.prebuilt_name, size,
                                                       GTK_ICON_LOOKUP_USE_BUILTIN);
        ASSERT_NE(info, nullptr) << icon.prebuilt_name;
        // rfind with start 0 gives 0 exactly when the file name begins with the folder. It shows
        // that the icon comes from the build's files; equal pixels alone could also mean that the
        // theme's own arrows are still drawn.
        EXPECT_EQ(std::string(gtk_icon_info_get_filename(info)).rfind(tree_expander_folder(build_data, size), 0), 0u);
        g_object_unref(info);
    }
    for (size_t i = 0; i < std::size(expander_cases); ++i) {
        SCOPED_TRACE(expander_cases[i].name);
        EXPECT_TRUE(any_drawn(theme_drawn[i]));
        EXPECT_EQ(draw_expander(expander_cases[i].state, size), theme_drawn[i]);
    }
}

} // namespace
