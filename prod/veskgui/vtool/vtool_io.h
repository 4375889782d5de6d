// The toolbox file (".tbx"): XML with the root "root" holding, in this order, one "toolbox"
// element per referenced toolbox file, at most one "graph_library" naming the ".xkvd" file of
// the toolbox's classes, the palettes with their "palette_item" entries, the icon assignments
// under "images" and the collapsed state of referenced palettes under "overrides":
//
//   <root>
//     <toolbox file_name="vesk_toolbox.tbx"/>
//     <graph_library file_name="user_toolbox.xkvd"/>
//     <palette name="commonly used" collapsed="1">
//       <palette_item type="node_class" node_class="Math_color_mix"/>
//     </palette>
//     <images>
//       <item name="Math_color_mix" image="mix.png"/>
//     </images>
//   </root>
//
// Files are written to a scratch file and renamed, so a failed save keeps the old file.
#ifndef PROD_VESKGUI_VTOOL_VTOOL_IO_H
#define PROD_VESKGUI_VTOOL_VTOOL_IO_H

#include "base/xml/xml.h"
#include "prod/veskgui/vtool/vtool_toolbox.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VTOOL {

// What reading a toolbox file needs from the editor.
struct Toolbox_read_options {
    // The compiler and file search of the libraries read.
    COMPILER::Graph_library_services services;
    // Where the node classes the files use but do not declare are looked up.
    COMPILER::Graph_library_manager* manager = nullptr;
    // The first library read gets the built-in classes when the manager has none yet.
    bool add_intrinsics = false;
    // A file name as the shader search path resolves it ("" when not found); without it,
    // names are taken as they stand.
    std::function<std::string(const std::string&)> find_file;
    std::function<void(COMPILER::Graph_node*, const std::string&)> gui_data_callback;
};

class Xml_toolbox_reader : public XML::Xml<Xml_toolbox_reader>
{
public:
    // Files this large or larger are refused before they are read.
    static const std::uint64_t MAX_FILE_SIZE = 64u << 20;
    // Toolbox files referencing one another deeper than this are not followed further.
    static const int MAX_NESTING = 32;

    explicit Xml_toolbox_reader(const Toolbox_read_options& options) : m_options(options) {}

    void set_toolbox(Toolbox* toolbox) { m_toolbox = toolbox; }
    // Resolves the name, reads the file into the toolbox and binds the toolbox to the file.
    // False when the file is not found or cannot be read, and for faulty XML, after which
    // the toolbox holds what came before the fault and the file is copied to "<path>.bak".
    bool read_file(const std::string& name);
    // The same for a text in memory (no copy kept); the path is where it counts as read from.
    bool read_text(const std::string& text, const std::string& path);
    // A new toolbox read from the file; null when it cannot be read.
    std::unique_ptr<Toolbox> read_toolbox(const std::string& name);

    const std::vector<COMPILER::Korvid_error>& get_errors() const { return m_errors; }

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char*, int) {}

private:
    std::string resolve(const std::string& name) const;
    void read_graph_library(const std::string& name);
    void read_sub_toolbox(const std::string& name);

    Toolbox_read_options m_options;
    Toolbox* m_toolbox = nullptr;
    Palette* m_palette = nullptr;
    Palette_item* m_item = nullptr;
    std::string m_path;
    std::vector<COMPILER::Korvid_error> m_errors;
    // The files being read on the way to this one, this one included: a file that references
    // itself is not read again.
    std::set<std::string> m_chain;
    int m_depth = 0;
};

// The toolbox as toolbox XML. find_file is the shader search (a graph library found there is
// written by its base name); child paths are shortened as the shader path allows.
std::string write_toolbox_string(const Toolbox& toolbox,
                                 const std::function<std::string(const std::string&)>& find_file = nullptr);

// Writes the toolbox's graph library to its own file (kind 2) and then the toolbox file;
// false when either cannot be written (the old files stay).
bool write_toolbox_file(const Toolbox& toolbox, const std::string& path,
                        const std::function<std::string(const std::string&)>& find_file = nullptr);
// write_toolbox_file to the toolbox's own path; false without one.
bool save_toolbox(const Toolbox& toolbox,
                  const std::function<std::string(const std::string&)>& find_file = nullptr);

// The Korvid source files of one folder as a list a graph library reads:
//
//   <root>
//     <korvid_code file_name="phong.kvd"/>
//   </root>
//
// Only plain files directly in the folder whose name ends exactly in ".kvd" are listed, in the
// order the folder yields them; hidden files and subfolders are left out.
class Xml_node_writer
{
public:
    // False when the folder cannot be opened; nothing is listed then.
    bool scan_directory(const std::string& directory);
    const std::vector<std::string>& get_files() const { return m_files; }
    std::string write_string() const;
    // Through a scratch file and a rename; false when it cannot be written (the old file stays).
    bool write_file(const std::string& path) const;

private:
    std::vector<std::string> m_files;
};

} // namespace VTOOL
} // namespace QV

#endif
