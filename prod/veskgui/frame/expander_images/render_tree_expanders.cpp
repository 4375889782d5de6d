// Renders the icon theme's tree expander arrows into the build's data folder, as the symbolic
// images the editor has the toolkit draw instead (prod/veskgui/frame/tree_expanders.h).
//
//   render_tree_expanders DATA_FOLDER PIXELS...
//
// A size whose arrows the theme does not hold as vector images, or draws in more than the one
// colour of the symbolic form, gets no folder: the editor then draws the theme's own.
#include "prod/veskgui/frame/tree_expanders.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::VESKGUI::Tree_expander_icon;

struct Pixbuf {
    GdkPixbuf* pixbuf = nullptr;
    Pixbuf() = default;
    explicit Pixbuf(GdkPixbuf* p) : pixbuf(p) {}
    Pixbuf(const Pixbuf&) = delete;
    Pixbuf& operator=(const Pixbuf&) = delete;
    ~Pixbuf()
    {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
};

GdkPixbuf* render(GtkIconInfo* info, const GdkRGBA& fg, const GdkRGBA& others)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gtk_icon_info_load_symbolic(info, &fg, &others, &others, &others, nullptr, &error);
    if (error) {
        std::fprintf(stderr, "render_tree_expanders: %s\n", error->message);
        g_error_free(error);
    }
    return pixbuf;
}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b)
{
    const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
    if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) || gdk_pixbuf_get_n_channels(a) != 4 ||
        gdk_pixbuf_get_n_channels(b) != 4)
        return false;
    for (int y = 0; y < height; ++y)
        if (std::memcmp(gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                        gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b), size_t(width) * 4) != 0)
            return false;
    return true;
}

// The symbolic form keeps the coverage in alpha and, in red, green and blue, the share of the
// theme's three other colours; an arrow drawn in the foreground alone has none of them.
void keep_coverage_only(GdkPixbuf* pixbuf)
{
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    for (int y = 0; y < height; ++y) {
        guchar* row = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
        for (int x = 0; x < width; ++x)
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
    }
}

bool save(GdkPixbuf* pixbuf, const std::string& path)
{
    const std::string temporary = path + ".tmp";
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", &error, nullptr)) {
        std::fprintf(stderr, "render_tree_expanders: cannot write %s: %s\n", temporary.c_str(), error->message);
        g_error_free(error);
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool write_text(const std::string& text, const std::string& path)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Returns false on a failure to write; a theme that offers nothing to render is no failure.
bool render_size(GtkIconTheme* theme, const std::string& data_folder, int pixels)
{
    const std::string folder = QV::VESKGUI::tree_expander_folder(data_folder, pixels);
    const GdkRGBA black = {0, 0, 0, 1}, red = {1, 0, 0, 1};
    std::vector<Pixbuf> images(std::size(QV::VESKGUI::tree_expander_icons));
    std::ostringstream sources;
    sources.imbue(std::locale::classic());
    size_t i = 0;
    for (const Tree_expander_icon& icon : QV::VESKGUI::tree_expander_icons) {
        GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, icon.theme_name, pixels, 1,
                                                                 GTK_ICON_LOOKUP_USE_BUILTIN);
        const char* file = info ? gtk_icon_info_get_filename(info) : nullptr;
        struct stat status;
        if (!file || !g_str_has_suffix(file, ".svg") || ::stat(file, &status) != 0) {
            std::printf("render_tree_expanders: no %d px vector image of %s in %s\n", pixels, icon.theme_name,
                        QV::VESKGUI::tree_expander_theme);
            if (info)
                g_object_unref(info);
            return true;
        }
        images[i].pixbuf = render(info, black, black);
        Pixbuf other_colours(render(info, black, red));
        g_object_unref(info);
        if (!images[i].pixbuf || !other_colours.pixbuf || !same_pixels(images[i].pixbuf, other_colours.pixbuf) ||
            gdk_pixbuf_get_width(images[i].pixbuf) != pixels || gdk_pixbuf_get_height(images[i].pixbuf) != pixels) {
            std::printf("render_tree_expanders: %s is not a %d px one-colour symbolic image\n", file, pixels);
            return true;
        }
        keep_coverage_only(images[i].pixbuf);
        sources << icon.prebuilt_name << '\t' << file << '\t' << static_cast<long long>(status.st_size) << '\t'
                << static_cast<long long>(status.st_mtime) << '\n';
        ++i;
    }
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        std::fprintf(stderr, "render_tree_expanders: cannot make %s\n", folder.c_str());
        return false;
    }
    i = 0;
    for (const Tree_expander_icon& icon : QV::VESKGUI::tree_expander_icons)
        if (!save(images[i++].pixbuf, folder + "/" + icon.prebuilt_name + ".symbolic.png"))
            return false;
    // Written last: the editor takes a folder only with its list.
    if (!write_text(sources.str(), folder + "/" + QV::VESKGUI::tree_expander_sources)) {
        std::fprintf(stderr, "render_tree_expanders: cannot write the list in %s\n", folder.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_tree_expanders DATA_FOLDER PIXELS...\n");
        return 2;
    }
    const std::string data_folder = argv[1];
    GtkIconTheme* theme = gtk_icon_theme_new();
    gtk_icon_theme_set_custom_theme(theme, QV::VESKGUI::tree_expander_theme);
    bool written = true;
    for (int i = 2; i < argc && written; ++i) {
        char* end = nullptr;
        const long pixels = std::strtol(argv[i], &end, 10);
        if (*end || pixels < 1 || pixels > 512) {
            std::fprintf(stderr, "render_tree_expanders: not a size in pixels: %s\n", argv[i]);
            written = false;
            break;
        }
        written = render_size(theme, data_folder, int(pixels));
    }
    g_object_unref(theme);
    return written ? 0 : 1;
}
