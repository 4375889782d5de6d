/*
 * Finds the icon of a node class and fetches its bitmaps in the two sizes kept in the settings.
 * Both constructors and set_node_class() go through create_bitmaps(), which picks the image from
 * the class, the image file and the name; set_image() bypasses that choice with a given file. A
 * size from the settings passes the range check before use, so a missing or unreadable one ends as
 * the default of its kind.
 */
#include "prod/veskgui/vtool/views/vtool_palette_ui.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vtool/vtool_image_handler.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VTOOL {

namespace {

void warn(int number, const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_VTOOL, LOG::ILogger::MISC, number, "%s", text.c_str());
}

// Gives 0 for a missing or non-numeric setting. That is below both lower bounds, so
// check_bitmap_size_range() then reports it and uses its default.
int setting_size(const char* key)
{
    std::string text;
    if (!VSETTINGS::Settings::instance()->get(key, text))
        return 0;
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

std::string display_name(const std::string& name) { return name.empty() ? "<no name found>" : name; }

} // namespace

int check_bitmap_size_range(int size, const std::string& kind)
{
    int low = 0, high = 0, fallback = 20;
    if (kind == "small") {
        low = 4, high = 80, fallback = 20;
    } else if (kind == "normal") {
        low = 16, high = 160, fallback = 40;
    } else {
        VWXHELPER::Vwxhelper_log::instance()->error("Error! check_bitmap_size_range: unknown type [" + kind + "]\n");
        return 20;
    }
    // Both bounds are included: a "normal" size of 16 is kept, while 15 becomes 40.
    if (size >= low && size <= high)
        return size;
    VWXHELPER::Vwxhelper_log::instance()->error("Error! check_bitmap_size_range:  length (" + std::to_string(size) +
                                                ") of " + kind + " is out of range. Use default " +
                                                std::to_string(fallback) + "\n");
    return fallback;
}

Palette_item_ui::Palette_item_ui(Palette_item* item, const char* image)
    : m_item(item), m_class(item ? item->get_node_class() : nullptr),
      m_name(display_name(item ? item->get_node_class_name() : std::string())), m_image_file(image ? image : "")
{
    create_bitmaps();
}

Palette_item_ui::Palette_item_ui(const COMPILER::Graph_node_class* node_class, const char* image, bool read_only)
    : m_class(node_class), m_name(display_name(node_class ? node_class->get_name() : std::string())),
      m_image_file(image ? image : ""), m_read_only(read_only)
{
    create_bitmaps();
}

void Palette_item_ui::set_node_class(const COMPILER::Graph_node_class* node_class)
{
    // The name stays as it was set at construction, so an entry whose class becomes null still
    // shows it, with the icon for a missing shader.
    m_class = node_class;
    create_bitmaps();
}

bool Palette_item_ui::set_image(const char* path)
{
    wxImage* image = path ? Image_handler::instance()->find_image(path) : nullptr;
    if (!image)
        return false;
    m_image = image;
    // Keeping the path as well lets a later set_node_class() load this image again instead of
    // searching by name.
    m_image_file = path;
    m_normal = Image_handler::instance()->find_bitmap(get_normal_bitmap_size(), false, m_image);
    m_small = Image_handler::instance()->find_bitmap(get_small_bitmap_size(), false, m_image);
    return true;
}

wxSize Palette_item_ui::get_normal_bitmap_size()
{
    const int size = check_bitmap_size_range(setting_size("vesk::size::vtool::normal_bitmap_size"), "normal");
    return wxSize(size, size);
}

wxSize Palette_item_ui::get_small_bitmap_size()
{
    const int size = check_bitmap_size_range(setting_size("vesk::size::vtool::small_bitmap_size"), "small");
    return wxSize(size, size);
}

void Palette_item_ui::create_bitmaps()
{
    Image_handler* handler = Image_handler::instance();
    wxImage* image = nullptr;
    if (!m_class) {
        image = handler->shader_not_found_image();
    } else if (m_image_file.empty()) {
        // Without an image file the entry's name serves as the file name, then the default shader
        // icon steps in. A given file that can't be found gets a different icon and a warning with
        // its path.
        image = handler->find_image_no_ext(m_name);
        if (!image)
            image = handler->default_shader_image();
        if (!image)
            warn(2, "Could not find image for that node class...");
    } else {
        image = handler->find_image(m_image_file);
        if (!image) {
            warn(3, "Could not find image file '" + m_image_file + "'");
            image = handler->image_not_found_image();
        }
    }
    // With no image at all the bitmaps stay as they were, which is null for a new entry, so users
    // of the bitmaps must expect null.
    if (!image)
        return;
    m_image = image;
    m_normal = handler->find_bitmap(get_normal_bitmap_size(), false, image);
    m_small = handler->find_bitmap(get_small_bitmap_size(), false, image);
}

} // namespace VTOOL
} // namespace QV
