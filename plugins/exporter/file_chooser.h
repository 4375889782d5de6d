// The toolkit's file dialog for one exporter and one kind of file, remembering per exporter
// and kind the last chosen path and filter in the exporter's own settings.
#ifndef PLUGINS_EXPORTER_FILE_CHOOSER_H
#define PLUGINS_EXPORTER_FILE_CHOOSER_H

#include <string>
#include <vector>

class wxWindow;

namespace QV {
namespace VESKEXPORT {

class Exporter_base;

// What a file dialog starts from, from the exporter's settings.
struct File_dialog_setup {
    std::string title;
    std::string directory;
    std::string filename;
    std::string wildcard;
    int filter_index = 0;
};

class File_chooser {
public:
    File_chooser(wxWindow* parent, Exporter_base* exporter, const std::string& kind);

    std::string get_filename() const { return m_filename; }
    bool get_open_file(std::string& path);
    bool get_open_files(std::vector<std::string>& paths);
    bool get_save_file(std::string& path);

    // mode "open" or "save". Sets the remembered file name.
    File_dialog_setup prepare(const std::string& mode);
    // What a confirmed save dialog answers: the chosen path with the filter's extension
    // added when the exporter asks for that; remembers path and filter.
    std::string accept_save(const std::string& chosen, int filter_index);
    void store_path_if_not_empty(const std::string& mode, const std::string& path, int filter_index);

private:
    std::string key(const std::string& suffix) const;
    std::string text_key(const std::string& suffix) const;

    wxWindow* m_parent;
    Exporter_base* m_exporter;
    std::string m_filename;
    std::string m_kind;
};

// The text as a decimal number; 0, with a log line, when it is none.
int to_int(const std::string& text);

} // namespace VESKEXPORT
} // namespace QV

#endif
