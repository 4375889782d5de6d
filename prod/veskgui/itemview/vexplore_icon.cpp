/*
 * Turns an icon id into a file path and loads that file as an image. Cheap checks on the id, the
 * file's existence and its size come first, so the image loader runs only on a file that has
 * passed them.
 */
#include "prod/veskgui/itemview/vexplore_icon.h"

#include "base/disk/disk.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <wx/filename.h>
#include <wx/log.h>

namespace QV {
namespace VEXPLORE {

std::string get_icon_path(const std::string& icon_id)
{
    bool installed = false;
    const std::string found = DISK::search_path("icon", icon_id.c_str(), &installed);
    return installed ? found : icon_id;
}

bool load_wx_icon_image(const std::string& icon_id, wxImage& image)
{
    const std::string prefix = "Error! Vexplore_tree_view::load_icon_file: ";
    VWXHELPER::Vwxhelper_log* log = VWXHELPER::Vwxhelper_log::instance();
    if (icon_id.empty()) {
        log->info(prefix + "empty icon id. can not load any icons.\n");
        return false;
    }
    if (icon_id == "noicon")
        return false;
    const std::string path = get_icon_path(icon_id);
    const wxString wx_path = wxString::FromUTF8(path.c_str());
    if (path.empty() || !wxFileName::FileExists(wx_path)) {
        log->info(prefix + "can not find icon fild [" + icon_id + "]\n");
        return false;
    }
    // Icons are small; a file far beyond any icon is refused before the loader allocates.
    const wxULongLong size = wxFileName::GetSize(wx_path);
    // An unreadable size is refused like an excessive one. The limit is 16 * 1024 * 1024 =
    // 16777216 bytes, and a file of exactly that size still passes.
    if (size == wxInvalidSize || size > wxULongLong(16u * 1024u * 1024u)) {
        log->info(prefix + "found path [" + path + "], but failed to load. Is it an image file?\n");
        return false;
    }
    // The toolkit starts with the BMP handler alone, so a count below 2 means the other formats
    // are not registered yet. Without them a PNG icon would fail to load; the test also avoids
    // registering them again at the next icon.
    if (wxImage::GetHandlers().GetCount() < 2)
        wxInitAllImageHandlers();
    // The toolkit would report a failed load in a message box of its own.
    wxLogNull quiet;
    if (!image.LoadFile(wx_path, wxBITMAP_TYPE_ANY) || !image.IsOk()) {
        log->info(prefix + "found path [" + path + "], but failed to load. Is it an image file?\n");
        return false;
    }
    return true;
}

} // namespace VEXPLORE
} // namespace QV
