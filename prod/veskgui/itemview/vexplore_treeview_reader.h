// Reads tree-view toolbox (".tvx") text back into the toolbox's entries: every
// "node_directory" and "node_shader" placed in the folder element that encloses it, and the
// result given as path-info list text. Shaders whose class the shader library no longer has
// are shown with the no-shader icon; the icon they had is kept in the broken-shaders map so
// that the next save writes it again.
//
//   std::map<std::string, std::string> broken;
//   Vexplore_treeview_reader reader;
//   reader.set_shader_library(library);
//   reader.set_broken_shaders_ref(&broken);
//   if (reader.parse_treeview_file(path)) use(reader.get_str());
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_READER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_READER_H

#include "prod/veskgui/itemview/vexplore_shader_item_attribute.h"
#include "prod/veskgui/itemview/vexplore_xml_parser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_shader_library_if;

struct Vexplore_treeview_item
{
    enum Kind
    {
        DIRECTORY = 0,
        SHADER = 1
    };
    explicit Vexplore_treeview_item(Kind k) : collapsed("0"), kind(k) {}

    std::string name;
    std::string icon;
    std::string collapsed;
    std::vector<std::string> view_path;
    Vexplore_shader_item_attribute attribute;
    Kind kind;
};

class Vexplore_treeview_reader : public Vexplore_xml_parser
{
public:
    // Larger files are refused before they are read.
    static const std::uint64_t MAX_FILE_SIZE = 64u << 20;

    Vexplore_treeview_reader() : m_library(nullptr), m_broken_shaders(nullptr) {}

    // Not owned; without a library no shader is marked as missing.
    void set_shader_library(const Vexplore_shader_library_if* library) { m_library = library; }
    void set_broken_shaders_ref(std::map<std::string, std::string>* broken) { m_broken_shaders = broken; }

    bool parse_treeview_file(const std::string& path);
    bool parse_treeview_string(const std::string& text);
    std::string get_str() const { return m_result; }
    void clear() { m_items.clear(); }
    const std::vector<std::unique_ptr<Vexplore_treeview_item>>& peek_items() const { return m_items; }

private:
    struct Dir_tracker
    {
        Vexplore_treeview_item* item;
        std::size_t level;
    };

    Vexplore_treeview_item* get_parent(std::size_t level) const;
    void process_tokens(Vexplore_treeview_item* item, const std::vector<std::string>& attributes);
    void Parse();

    std::vector<std::unique_ptr<Vexplore_treeview_item>> m_items;
    std::vector<Dir_tracker> m_trackers;
    const Vexplore_shader_library_if* m_library;
    std::map<std::string, std::string>* m_broken_shaders;
    std::string m_result;
};

} // namespace VEXPLORE
} // namespace QV

#endif
