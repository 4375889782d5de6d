// Converts a palette toolbox in its version-1 XML form into the tree-view toolbox's entries:
// every palette a folder under "/root" (the 27 system palettes locked), every palette item a
// shader in its folder, icons from the items and the "images" section, collapsed states from
// the palettes and the "overrides" section. Overrides that name no entry of the file are kept,
// so that a user toolbox's overrides can be applied to the system toolbox's entries.
//
// One reader reads one text: make a fresh one for every parse.
//
//   Vexplore_toolbox1_reader reader;
//   if (reader.parse_from_file(path)) use(reader.get_serialized_pathinfo());
//   else report(reader.get_last_error());
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TOOLBOX1_READER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TOOLBOX1_READER_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"
#include "prod/veskgui/itemview/vexplore_xml_parser.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_toolbox1_reader
{
public:
    // Larger files are refused before they are read.
    static const std::uint64_t MAX_FILE_SIZE = 64u << 20;

    Vexplore_toolbox1_reader();
    virtual ~Vexplore_toolbox1_reader() {}

    bool parse_from_file(const std::string& file_name);
    bool parse_from_string(const std::string& text, const std::string& source_label);
    std::string get_last_error() const { return m_error; }
    void append_error(const std::string& text) { m_error += text; }
    void clear_error() { m_error.clear(); }
    // Keeps the collapsed map.
    void initialize();

    std::vector<Vexplore_shader_view_pathinfo>& peek_pathinfo_vec() { return m_pathinfos; }
    std::unordered_map<std::string, bool>& peek_collapsed_map() { return m_collapsed_map; }
    const std::vector<Vexplore_xml_element>& peek_xml_tree_content() const
    {
        return m_parser.peek_xml_tree_content();
    }
    std::string get_serialized_pathinfo() const;
    std::vector<int> get_leafname_pathinfo_index(const std::string& name) const;
    bool is_system_directory(const std::string& name) const { return m_system_folders.count(name) != 0; }
    // Gives this reader's entries the collapsed states of another reader's unmatched
    // overrides; names found nowhere go to failed. True when failed is empty afterwards.
    bool override_collapsed_map_state(const std::unordered_map<std::string, bool>& collapsed,
                                      std::set<std::string>& failed);

    bool convert_pathinfo();
    bool get_toolbox_data() { return scan_filename_element("toolbox", m_toolbox_files); }
    bool get_graph_library_data() { return scan_filename_element("graph_library", m_library_files); }
    bool get_palette_data();
    bool get_images_data();
    bool get_overrides_data();
    bool scan_filename_element(const std::string& element, std::vector<std::string>& names);
    bool attribute_to_dictionary(const std::vector<std::string>& attributes,
                                 const std::vector<std::string>& required, CONT::Dictionary& out);

private:
    bool process_palette(const Vexplore_xml_element& element, int position, CONT::Dictionary& dict,
                         std::string& folder_path);
    bool process_palette_item(const Vexplore_xml_element& element, int position,
                              CONT::Dictionary& dict, const std::string& folder_path,
                              const std::string& palette_name);
    bool process_image_item(const Vexplore_xml_element& element, int position, CONT::Dictionary& dict);
    bool process_override(const Vexplore_xml_element& element, int position, CONT::Dictionary& dict);
    void index_leaf(const std::string& name);

    Vexplore_xml_parser m_parser;
    std::vector<std::string> m_toolbox_files;
    std::vector<std::string> m_library_files;
    std::vector<Vexplore_shader_view_pathinfo> m_pathinfos;
    std::unordered_map<std::string, std::vector<int>> m_leaf_index;
    std::unordered_set<std::string> m_system_folders;
    std::unordered_map<std::string, bool> m_collapsed_map;
    std::string m_error;
};

} // namespace VEXPLORE
} // namespace QV

#endif
