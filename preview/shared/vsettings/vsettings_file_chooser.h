// Open and save dialogs for one kind of file: titles and filters come from the file-kind
// table, and the folder and filter last used are remembered per kind in the settings
// registry ("<kind>_open", "<kind>_save", "<kind>_index").
//
//   File_chooser chooser(frame, "project_files", "save");
//   std::string path;
//   if (chooser.get_save_file(path)) save(path);
//
// A save dialog adds the filter's extension to a name typed without it. The toolkit's
// overwrite question only saw the typed name, so when the completed name is an existing file
// the chooser asks again and a No gives no path.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_CHOOSER_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_FILE_CHOOSER_H

#include <wx/filedlg.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

class File_chooser
{
public:
    File_chooser(wxWindow* parent, const std::string& kind, const std::string& action);
    ~File_chooser() {}

    void initialize();
    void set_message(const std::string& message);
    void set_wildcard(const std::string& wildcard);

    bool get_open_file(std::string& path);
    bool get_open_files(std::vector<std::string>& paths);
    bool get_save_file(std::string& path);
    std::string get_filename() const { return m_filename; }

    // The path completed with the filter's extension when the name lacks it ("*" adds
    // nothing); the file name likewise.
    static void complete_save_name(std::string& path, std::string& filename,
                                   const std::string& extension);

private:
    enum Dialog_kind { OPEN_ONE, OPEN_MANY, SAVE };
    int show(Dialog_kind kind, wxFileDialog*& dialog);
    void remember(Dialog_kind kind, const std::string& reference_path, int filter);

    wxWindow* m_parent;
    std::string m_kind;
    std::string m_action;
    std::string m_wildcard;
    std::string m_message;
    std::string m_filename;
};

} // namespace VSETTINGS
} // namespace QV

#endif
