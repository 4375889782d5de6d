#include "preview/shared/vsettings/vsettings_window_icon.h"

#include "base/disk/disk.h"
#include "preview/shared/vsettings/vsettings_file_util.h"

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/toplevel.h>

namespace QV {
namespace VSETTINGS {

bool set_window_icon_from(wxTopLevelWindow* window, const std::string& folder, const std::string& file_name)
{
    if (!window)
        return false;
    const std::string path = folder.empty() ? file_name : folder + "/" + file_name;
    if (!DISK::access(path.c_str(), false, true))
        return false;
    // A broken file leaves the window as it was, without the toolkit's error dialog.
    wxLogNull quiet;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler());
    wxIcon icon(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ICO);
    if (!icon.IsOk())
        return false;
    window->SetIcon(icon);
    return true;
}

bool set_window_icon_beside_executable(wxTopLevelWindow* window, const std::string& file_name)
{
    return set_window_icon_from(window, get_executable_dir(), file_name);
}

} // namespace VSETTINGS
} // namespace QV
