/*
 * Resolves icon names to files, decodes them, and turns pictures into masked bitmaps. A name
 * becomes a path, and the decoded picture is kept under that path; a bitmap is then cached under
 * its size and masking mode plus the picture's address. That second cache needs pictures to stay
 * where they are, which holds for those the handler owns because it does not drop them. The
 * constructor registers the readers, so they are in place before the instance decodes a file.
 */
#include "prod/veskgui/vtool/vtool_image_handler.h"

#include "base/disk/disk.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace QV {
namespace VTOOL {

namespace {

// A built-in picture: a filled disc in tones from dark to light on a transparent ground.
std::unique_ptr<wxImage> built_in_picture(const wxColour& dark, const wxColour& light)
{
    const int size = 80;
    std::unique_ptr<wxImage> image(new wxImage(size, size));
    image->InitAlpha();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2;
            const int dy = y - size / 2;
            const int r2 = dx * dx + dy * dy;
            // The radius is 36 pixels around (40, 40), so the limit is 1296: pixel (5, 40) gives
            // 1225 and is inside, pixel (4, 40) gives exactly 1296 and is not.
            const bool inside = r2 < (size / 2 - 4) * (size / 2 - 4);
            // 16 tones from the top left to the bottom right.
            const int tone = ((x + y) * 16) / (2 * size);
            // tone runs from 0 to 15, as the last pixel gives 158 * 16 / 160 = 15, so dividing by
            // 15 reaches both end colours exactly. The difference is an int and may be negative:
            // 128 to 0 at tone 15 gives 0.
            const auto mix = [&](unsigned char a, unsigned char b) {
                return static_cast<unsigned char>(a + (b - a) * tone / 15);
            };
            image->SetRGB(x, y, mix(dark.Red(), light.Red()), mix(dark.Green(), light.Green()),
                          mix(dark.Blue(), light.Blue()));
            image->SetAlpha(x, y, inside ? 255 : 0);
        }
    }
    return image;
}

// 64 by 48 with a corner mask gives "m64,48". The comma keeps 1 by 23 apart from 12 by 3.
std::string size_key(const wxSize& size, bool corner_mask)
{
    return (corner_mask ? "m" : "n") + std::to_string(size.GetWidth()) + "," + std::to_string(size.GetHeight());
}

} // namespace

Image_handler* Image_handler::instance()
{
    // Initialised once even if two threads arrive together. With no destructor run at exit,
    // pointers handed out stay good.
    static Image_handler* const handler = new Image_handler();
    return handler;
}

Image_handler* initialize_image_handler() { return Image_handler::instance(); }

Image_handler::Image_handler()
{
    register_handlers();
}

Image_handler::~Image_handler() {}

void Image_handler::register_handlers()
{
    // Others may have added the same readers already; a second copy would only be noise.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM))
        wxImage::AddHandler(new wxXPMHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    // The order is the preference in find_image_no_ext. No reader is added above for .bmp because
    // wxWidgets installs that one itself.
    m_extensions = {".xpm", ".png", ".bmp", ".jpg"};
}

// Names leading to the same path share one picture. A name that is not found is not remembered and
// is searched again on the next call.
wxImage* Image_handler::find_image(const std::string& name)
{
    std::string path;
    bool searched = false;
    if (m_path_search)
        path = m_path_search(name);
    else
        path = DISK::search_path("icon", name.c_str(), &searched);
    // Before the editor installs its search paths a name is a path of its own.
    if (!m_path_search && !searched && !name.empty() && DISK::access(name.c_str(), false, true))
        path = name;
    if (path.empty())
        return nullptr;
    auto found = m_images.find(path);
    if (found != m_images.end())
        return found->second.get();
    std::unique_ptr<wxImage> image(new wxImage);
    {
        // A file that does not decode is kept as an image that is not valid; the toolkit's
        // message box about it would stop the editor.
        wxLogNull quiet;
        image->LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ANY);
    }
    wxImage* raw = image.get();
    m_images[path] = std::move(image);
    return raw;
}

wxImage* Image_handler::find_image_no_ext(const std::string& name)
{
    // Existence decides, not decoding: an undecodable mix.xpm comes back as a non-null image, so
    // mix.png is not tried.
    for (const std::string& extension : m_extensions)
        if (wxImage* image = find_image(name + extension))
            return image;
    return nullptr;
}

wxImage* Image_handler::image_not_found_image()
{
    // Kept once built, so its address can serve as a key in find_bitmap.
    if (!m_no_image)
        m_no_image = built_in_picture(wxColour(0, 0, 0), wxColour(128, 128, 128));
    return m_no_image.get();
}

wxImage* Image_handler::shader_not_found_image()
{
    if (!m_no_shader)
        m_no_shader = built_in_picture(wxColour(128, 128, 128), wxColour(255, 0, 0));
    return m_no_shader.get();
}

wxImage* Image_handler::default_shader_image()
{
    if (!m_default_shader)
        m_default_shader = built_in_picture(wxColour(40, 60, 160), wxColour(250, 220, 120));
    return m_default_shader.get();
}

wxSize Image_handler::fit_size(const wxSize& target, const wxSize& picture)
{
    if (target.GetWidth() <= 0 || target.GetHeight() <= 0 || picture.GetWidth() <= 0 ||
        picture.GetHeight() <= 0)
        return wxSize(0, 0);
    const float a = static_cast<float>(picture.GetWidth()) / static_cast<float>(picture.GetHeight());
    const float t = static_cast<float>(target.GetWidth()) / static_cast<float>(target.GetHeight());
    int w = target.GetWidth();
    int h = target.GetHeight();
    // The picture is relatively wider than the target, so the width limits. A 200 by 50 picture in
    // 100 by 50 has a = 4 and t = 2, giving h = 25, cut to 24 below.
    if (t <= a)
        h = static_cast<int>(static_cast<float>(target.GetWidth()) / a);
    else
        w = static_cast<int>(static_cast<float>(target.GetHeight()) * a);
    // The cut can bring a side to 0, for a target side under 4 or a very long thin picture, so
    // create_bitmap tests both sides.
    return wxSize(w - w % 4, h - h % 4);
}

wxBitmap* Image_handler::create_bitmap(const wxSize& size, const wxImage& image, const wxColour& background)
{
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return nullptr;
    const int W = size.GetWidth();
    const int H = size.GetHeight();
    const wxSize fitted = image.IsOk() ? fit_size(size, image.GetSize()) : wxSize(0, 0);
    wxImage scaled;
    if (fitted.GetWidth() > 0 && fitted.GetHeight() > 0) {
        scaled = image.Scale(fitted.GetWidth(), fitted.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    } else {
        // Nothing of the picture fits: the whole bitmap is background.
        scaled = wxImage(W, H);
        scaled.SetRGB(wxRect(0, 0, W, H), background.Red(), background.Green(), background.Blue());
    }
    if (scaled.GetWidth() != W || scaled.GetHeight() != H) {
        // Centres the picture: 100 by 24 in 100 by 50 lands at y = 13.
        const int x = scaled.GetWidth() < W ? (W - scaled.GetWidth()) / 2 : 0;
        const int y = scaled.GetHeight() < H ? (H - scaled.GetHeight()) / 2 : 0;
        scaled.Resize(size, wxPoint(x, y), background.Red(), background.Green(), background.Blue());
    }
    // After the resize, which leaves the picture without a mask.
    scaled.SetMaskColour(background.Red(), background.Green(), background.Blue());
    scaled.SetMask(true);
    return new wxBitmap(scaled, -1);
}

wxBitmap* Image_handler::create_bitmap(const wxSize& size, bool corner_mask, const wxImage& image)
{
    wxColour background(128, 128, 128);
    // The top left pixel counts as the picture's background, so the borders added around the
    // picture match it and become transparent with it.
    if (corner_mask && image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0)
        background = wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
    wxBitmap* bitmap = create_bitmap(size, image, background);
    if (!bitmap)
        return nullptr;
    // Either way the mask set by the other overload is replaced, and the bitmap owns the new one.
    // Without corner masking the empty mask keeps grey borders opaque.
    if (corner_mask)
        bitmap->SetMask(new wxMask(*bitmap, background));
    else
        bitmap->SetMask(create_empty_mask(size));
    return bitmap;
}

// The picture is keyed by address, so it must outlive its entry, and pixels changed in place do
// not show in a bitmap already cached.
wxBitmap* Image_handler::find_bitmap(const wxSize& size, bool corner_mask, wxImage* image)
{
    if (!image || size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return nullptr;
    std::map<const wxImage*, std::unique_ptr<wxBitmap>>& by_image = m_bitmaps[size_key(size, corner_mask)];
    auto found = by_image.find(image);
    if (found != by_image.end())
        return found->second.get();
    wxBitmap* bitmap = create_bitmap(size, corner_mask, *image);
    by_image[image].reset(bitmap);
    return bitmap;
}

wxBitmap* Image_handler::create_solid_colored_bitmap(const wxSize& size, const wxColour& colour, int depth)
{
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return nullptr;
    wxImage image(size.GetWidth(), size.GetHeight());
    image.SetRGB(wxRect(wxPoint(0, 0), size), colour.Red(), colour.Green(), colour.Blue());
    return new wxBitmap(image, depth);
}

wxMask* Image_handler::create_empty_mask(const wxSize& size)
{
    // A side without length becomes 1, so there is a mask in any case. Black is the transparent
    // colour and the image is white throughout, so nothing is hidden.
    wxImage white(size.GetWidth() > 0 ? size.GetWidth() : 1, size.GetHeight() > 0 ? size.GetHeight() : 1);
    white.SetRGB(wxRect(0, 0, white.GetWidth(), white.GetHeight()), 255, 255, 255);
    return new wxMask(wxBitmap(white, 1), *wxBLACK);
}

// Returns bare names without the folder, in the order the folder yields them; a folder that cannot
// be opened gives an empty list without a message.
std::vector<std::string> Image_handler::get_image_files(const std::string& directory)
{
    std::vector<std::string> files;
    wxLogNull quiet;
    wxDir dir(wxString::FromUTF8(directory.c_str()));
    if (!dir.IsOpened())
        return files;
    wxString name;
    for (bool more = dir.GetFirst(&name, "*.xpm", wxDIR_FILES); more; more = dir.GetNext(&name))
        files.push_back(std::string(name.utf8_str()));
    return files;
}

} // namespace VTOOL
} // namespace QV
