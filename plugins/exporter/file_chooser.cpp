#include "plugins/exporter/file_chooser.h"

#include "plugins/exporter/export_routines.h"
#include "plugins/exporter/exporter_base.h"
#include "plugins/exporter/veskexport_log.h"

#include <wx/arrstr.h>
#include <wx/filedlg.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace QV {
namespace VESKEXPORT {

int to_int(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long value = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
        Veskexport_log::instance()->out("to_int: fail to convert to int from " + text + "\n");
        return 0;
    }
    return static_cast<int>(value);
}

File_chooser::File_chooser(wxWindow* parent, Exporter_base* exporter, const std::string& kind)
    : m_parent(parent), m_exporter(exporter), m_kind(kind)
{
}

std::string File_chooser::key(const std::string& suffix) const
{
    return m_exporter->get_base_setting_key() + "_" + m_kind + "_" + suffix;
}

std::string File_chooser::text_key(const std::string& suffix) const
{
    return m_exporter->get_base_setting_key() + "::" + m_kind + "::" + suffix;
}

File_dialog_setup File_chooser::prepare(const std::string& mode)
{
    File_dialog_setup setup;
    const std::string remembered = m_exporter->get_own_setting_value(key(mode));
    std::string extension;
    split_path(remembered, setup.directory, m_filename, extension);
    setup.filename = m_filename;
    setup.filter_index = to_int(m_exporter->get_own_setting_value(key("filter_index")));
    setup.title = m_exporter->get_exporter_setting(text_key("caption::" + mode));
    setup.wildcard = m_exporter->get_exporter_setting(text_key("wildcard"));
    return setup;
}

namespace {

int show(wxWindow* parent, const File_dialog_setup& setup, long style, wxFileDialog*& dialog)
{
    dialog = new wxFileDialog(parent, wxString::FromUTF8(setup.title.c_str()),
                              wxString::FromUTF8(setup.directory.c_str()), wxString::FromUTF8(setup.filename.c_str()),
                              wxString::FromUTF8(setup.wildcard.c_str()), style);
    dialog->SetFilterIndex(setup.filter_index);
    return dialog->ShowModal();
}

} // namespace

bool File_chooser::get_open_file(std::string& path)
{
    wxFileDialog* dialog = nullptr;
    const int answer = show(m_parent, prepare("open"), wxFD_OPEN | wxFD_FILE_MUST_EXIST, dialog);
    bool chosen = false;
    if (answer == wxID_OK) {
        path = dialog->GetPath().ToStdString(wxConvUTF8);
        m_filename = dialog->GetFilename().ToStdString(wxConvUTF8);
        store_path_if_not_empty("open", path, dialog->GetFilterIndex());
        chosen = true;
    } else {
        m_filename.clear();
    }
    dialog->Destroy();
    return chosen;
}

bool File_chooser::get_open_files(std::vector<std::string>& paths)
{
    wxFileDialog* dialog = nullptr;
    const int answer = show(m_parent, prepare("open"), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, dialog);
    m_filename.clear();
    bool chosen = false;
    if (answer == wxID_OK) {
        wxArrayString all;
        dialog->GetPaths(all);
        std::string first;
        for (const wxString& one : all) {
            paths.push_back(one.ToStdString(wxConvUTF8));
            if (first.empty())
                first = paths.back();
        }
        store_path_if_not_empty("open", first, dialog->GetFilterIndex());
        chosen = true;
    }
    dialog->Destroy();
    return chosen;
}

std::string File_chooser::accept_save(const std::string& chosen, int filter_index)
{
    std::string path = chosen;
    const std::string extension = m_exporter->get_exporter_setting(text_key("extension::" + std::to_string(filter_index)));
    std::string directory, name, current;
    split_path(path, directory, name, current);
    if (m_exporter->get_exporter_setting(text_key("extension_autoadd")) == "true" && extension != "<undefined>" &&
        extension != "*" && current.empty())
        path += "." + extension;
    split_path(path, directory, m_filename, current);
    store_path_if_not_empty("save", path, filter_index);
    return path;
}

bool File_chooser::get_save_file(std::string& path)
{
    wxFileDialog* dialog = nullptr;
    const int answer = show(m_parent, prepare("save"), wxFD_SAVE, dialog);
    bool chosen = false;
    if (answer == wxID_OK) {
        path = accept_save(dialog->GetPath().ToStdString(wxConvUTF8), dialog->GetFilterIndex());
        chosen = true;
    } else {
        m_filename.clear();
    }
    dialog->Destroy();
    return chosen;
}

void File_chooser::store_path_if_not_empty(const std::string& mode, const std::string& path, int filter_index)
{
    if (path.empty())
        return;
    m_exporter->set_own_setting_value(key(mode), path);
    m_exporter->set_own_setting_value(key("filter_index"), std::to_string(filter_index));
}

} // namespace VESKEXPORT
} // namespace QV
