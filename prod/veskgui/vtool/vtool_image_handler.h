// The toolbox's icon image handler: one per process, made on first use and never destroyed.
// It registers the image formats the icons come in, finds icon files by name, decodes each
// file once, scales a picture into a bitmap of a requested size keeping its aspect ratio,
// masks its background, and caches every bitmap by size, masking mode and picture. The
// editor module makes it at start-up so that it is there before any toolbox shows an icon.
//
// Pictures that cannot be drawn (not decoded, or without width or height) give a bitmap of
// the background colour; sizes without width or height give no bitmap.
#ifndef PROD_VESKGUI_VTOOL_VTOOL_IMAGE_HANDLER_H
#define PROD_VESKGUI_VTOOL_VTOOL_IMAGE_HANDLER_H

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VTOOL {

class Image_handler
{
public:
    static Image_handler* instance();
    virtual ~Image_handler();

    void register_handlers();
    // How icon names become file paths; without one the installed "icon" search path, and
    // before the editor installs any, a name is taken as a path when that file exists.
    // Empty: not found.
    void set_path_search(std::function<std::string(const std::string&)> search) { m_path_search = search; }

    // Null when the name is not found; a found file is decoded once.
    wxImage* find_image(const std::string& name);
    // name + ".xpm", ".png", ".bmp", ".jpg", the first found.
    wxImage* find_image_no_ext(const std::string& name);
    wxImage* image_not_found_image();
    wxImage* shader_not_found_image();
    wxImage* default_shader_image();

    // The handler owns the result; null for a size without width or height.
    wxBitmap* find_bitmap(const wxSize& size, bool corner_mask, wxImage* image);
    // The caller owns these.
    wxBitmap* create_bitmap(const wxSize& size, bool corner_mask, const wxImage& image);
    wxBitmap* create_bitmap(const wxSize& size, const wxImage& image, const wxColour& background);
    wxBitmap* create_solid_colored_bitmap(const wxSize& size, const wxColour& colour, int depth);
    wxMask* create_empty_mask(const wxSize& size);
    std::vector<std::string> get_image_files(const std::string& directory);

    // The scaled size of a picture in a target: the whole width or height, the other side by
    // the aspect ratio, cut to a multiple of 4. (0, 0) when either has no area.
    static wxSize fit_size(const wxSize& target, const wxSize& picture);

private:
    Image_handler();

    std::function<std::string(const std::string&)> m_path_search;
    std::unordered_map<std::string, std::unique_ptr<wxImage>> m_images;
    std::unordered_map<std::string, std::map<const wxImage*, std::unique_ptr<wxBitmap>>> m_bitmaps;
    std::vector<std::string> m_extensions;
    std::unique_ptr<wxImage> m_no_image;
    std::unique_ptr<wxImage> m_no_shader;
    std::unique_ptr<wxImage> m_default_shader;
};

// Image_handler::instance().
Image_handler* initialize_image_handler();

} // namespace VTOOL
} // namespace QV

#endif
