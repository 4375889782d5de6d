// One shown entry of a palette frame: the node class an item stands for and its icon at the
// normal and the small size. Images and bitmaps belong to the icon image handler.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_UI_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_UI_H

#include "prod/veskgui/vtool/vtool_toolbox.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <string>

namespace QV {
namespace VTOOL {

// The size within the bounds of its kind ("small" 4 to 80, "normal" 16 to 160); out of
// range, the kind's default (20, 40) with a message; an unknown kind 20.
int check_bitmap_size_range(int size, const std::string& kind);

class Palette_item_ui
{
public:
    Palette_item_ui() {}
    Palette_item_ui(Palette_item* item, const char* image);
    Palette_item_ui(const COMPILER::Graph_node_class* node_class, const char* image, bool read_only);

    Palette_item* get_palette_item() const { return m_item; }
    const COMPILER::Graph_node_class* get_node_class() const { return m_class; }
    std::string get_item_name() const { return m_name; }
    const std::string& get_image_file() const { return m_image_file; }
    wxBitmap* get_normal_bitmap() const { return m_normal; }
    wxBitmap* get_small_bitmap() const { return m_small; }
    bool is_read_only() const { return m_read_only; }
    void set_node_class(const COMPILER::Graph_node_class* node_class);
    // False, with nothing changed, when the icon handler has no such image.
    bool set_image(const char* path);

    static wxSize get_normal_bitmap_size();
    static wxSize get_small_bitmap_size();

private:
    void create_bitmaps();

    Palette_item* m_item = nullptr;
    const COMPILER::Graph_node_class* m_class = nullptr;
    std::string m_name;
    std::string m_image_file;
    wxImage* m_image = nullptr;
    wxBitmap* m_normal = nullptr;
    wxBitmap* m_small = nullptr;
    bool m_read_only = false;
};

} // namespace VTOOL
} // namespace QV

#endif
