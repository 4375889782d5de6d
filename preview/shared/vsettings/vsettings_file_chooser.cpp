#include "preview/shared/vsettings/vsettings_file_chooser.h"

#include "base/hal/ospath.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_setting.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <memory>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::from_wx;
using VWXHELPER::to_wx;

File_chooser::File_chooser(wxWindow* parent, const std::string& kind, const std::string& action)
    : m_parent(parent), m_kind(kind), m_action(action)
{
    initialize();
}

void File_chooser::initialize()
{
    const CONT::Dictionary& table = File_setting::instance()->peek_dict();
    set_message(table.get<std::string>(m_kind + "::message::" + m_action, ""));
    set_wildcard(table.get<std::string>(m_kind + "::wildcard", ""));
}

void File_chooser::set_message(const std::string& message)
{
    if (message.empty())
        VWXHELPER::Vwxhelper_log::instance()->out("Warning! File_chooser::set_message: empty message.\n");
    m_message = message;
}

void File_chooser::set_wildcard(const std::string& wildcard)
{
    if (wildcard.empty())
        VWXHELPER::Vwxhelper_log::instance()->out("Warning! File_chooser::set_wildcard: empty wildcard.\n");
    m_wildcard = wildcard;
}

int File_chooser::show(Dialog_kind kind, wxFileDialog*& dialog)
{
    const CONT::Dictionary& values = Settings::instance()->peek_dict();
    std::string folder = values.get<std::string>(m_kind + (kind == SAVE ? "_save" : "_open"), "");
    const int filter = values.get<int>(m_kind + "_index", 0);
    if (!is_directory(folder))
        folder.clear();
    long style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
    if (kind == OPEN_ONE)
        style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    else if (kind == OPEN_MANY)
        style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE;
    dialog = new wxFileDialog(m_parent, to_wx(m_message), to_wx(folder),
                              kind == OPEN_MANY ? wxString() : to_wx(m_filename), to_wx(m_wildcard),
                              style);
    dialog->SetFilterIndex(filter);
    if (kind == OPEN_MANY)
        m_filename.clear();
    return dialog->ShowModal();
}

void File_chooser::remember(Dialog_kind kind, const std::string& reference_path, int filter)
{
    std::string folder = HAL::Ospath::dirname(reference_path);
    if (!folder.empty() && folder.back() != '/')
        folder += HAL::Ospath::sep();
    Settings::instance()->store_path_if_not_empty(m_kind, kind == SAVE ? "_save" : "_open", folder,
                                                  filter);
}

bool File_chooser::get_open_file(std::string& path)
{
    wxFileDialog* raw = nullptr;
    const int result = show(OPEN_ONE, raw);
    std::unique_ptr<wxFileDialog> dialog(raw);
    if (result != wxID_OK) {
        m_filename.clear();
        return false;
    }
    path = from_wx(dialog->GetPath());
    m_filename = from_wx(dialog->GetFilename());
    remember(OPEN_ONE, path, dialog->GetFilterIndex());
    return true;
}

bool File_chooser::get_open_files(std::vector<std::string>& paths)
{
    wxFileDialog* raw = nullptr;
    const int result = show(OPEN_MANY, raw);
    std::unique_ptr<wxFileDialog> dialog(raw);
    if (result != wxID_OK)
        return false;
    wxArrayString chosen;
    dialog->GetPaths(chosen);
    if (chosen.empty())
        return false;
    for (const wxString& one : chosen)
        paths.push_back(from_wx(one));
    remember(OPEN_MANY, from_wx(chosen[0]), dialog->GetFilterIndex());
    return true;
}

void File_chooser::complete_save_name(std::string& path, std::string& filename,
                                      const std::string& extension)
{
    if (extension == "*" || HAL::Ospath::get_ext(filename) == extension)
        return;
    path += extension;
    filename += extension;
}

bool File_chooser::get_save_file(std::string& path)
{
    wxFileDialog* raw = nullptr;
    const int result = show(SAVE, raw);
    std::unique_ptr<wxFileDialog> dialog(raw);
    if (result != wxID_OK) {
        m_filename.clear();
        return false;
    }
    std::string chosen = from_wx(dialog->GetPath());
    std::string filename = from_wx(dialog->GetFilename());
    const int filter = dialog->GetFilterIndex();
    const std::string typed = chosen;
    complete_save_name(chosen, filename, File_setting::instance()->get_extension(m_kind, filter));
    if (chosen != typed && wxFileName::FileExists(to_wx(chosen))) {
        wxMessageDialog question(m_parent, to_wx("The file " + chosen + " exists. Overwrite it?"),
                                 "Question", wxYES_NO | wxNO_DEFAULT | wxICON_NONE);
        if (question.ShowModal() != wxID_YES) {
            m_filename.clear();
            return false;
        }
    }
    path = chosen;
    m_filename = filename;
    remember(SAVE, path, filter);
    return true;
}

} // namespace VSETTINGS
} // namespace QV
