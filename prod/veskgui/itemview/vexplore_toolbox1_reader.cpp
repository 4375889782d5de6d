#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"

#include "base/disk/disk.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VEXPLORE {

namespace {

const char* const SYSTEM_FOLDERS[] = {
    "material presets", "texture utilities", "animated", "BRDF", "illumination", "lights",
    "environment", "normals", "texture", "illumination components", "volume", "generators",
    "color balance", "compositing", "layer", "conversion", "transform", "boolean", "math Color",
    "math float", "math float2", "math float3", "math float4", "math int", "math bool", "state",
    "All"};

std::string text_of(const CONT::Dictionary& dict, const std::string& key)
{
    const auto found = dict.find(key);
    return found == dict.end() ? std::string() : found->second.get_text();
}

void info(const std::string& text)
{
    VWXHELPER::Vwxhelper_log::instance()->info(text);
}

} // namespace

Vexplore_toolbox1_reader::Vexplore_toolbox1_reader()
{
    m_system_folders.insert(std::begin(SYSTEM_FOLDERS), std::end(SYSTEM_FOLDERS));
}

void Vexplore_toolbox1_reader::initialize()
{
    m_error.clear();
    m_toolbox_files.clear();
    m_library_files.clear();
    m_pathinfos.clear();
    m_leaf_index.clear();
}

bool Vexplore_toolbox1_reader::parse_from_file(const std::string& file_name)
{
    std::string text;
    if (!DISK::read_file_to_string(file_name, text, MAX_FILE_SIZE)) {
        append_error("Error! Vexplore_toolbox1_reader::parse_from_file: can not open file [" +
                     file_name + "]");
        return false;
    }
    return parse_from_string(text, "file:" + file_name);
}

bool Vexplore_toolbox1_reader::parse_from_string(const std::string& text,
                                                 const std::string& source_label)
{
    const std::string prefix = "Error! Vexplore_toolbox1_reader::parse_from_string: ";
    initialize();
    clear_error();
    if (text.empty()) {
        append_error(prefix + "empty input.");
        return false;
    }
    m_parser.set_root_document_element_info("root", std::vector<std::string>());
    if (!m_parser.import_xml_string(text, source_label)) {
        append_error(prefix + source_label + " toolbox parse error.\n" + m_parser.get_last_error());
        return false;
    }
    if (!convert_pathinfo()) {
        append_error(prefix + source_label + " toolbox conversion error.\n");
        return false;
    }
    return true;
}

std::string Vexplore_toolbox1_reader::get_serialized_pathinfo() const
{
    std::string text;
    if (!serialize_pathinfo_vector(m_pathinfos, text))
        return "Error! Fail to serialize";
    return text;
}

std::vector<int> Vexplore_toolbox1_reader::get_leafname_pathinfo_index(const std::string& name) const
{
    const auto found = m_leaf_index.find(name);
    return found == m_leaf_index.end() ? std::vector<int>() : found->second;
}

bool Vexplore_toolbox1_reader::override_collapsed_map_state(
    const std::unordered_map<std::string, bool>& collapsed, std::set<std::string>& failed)
{
    for (const auto& named : collapsed) {
        const auto found = m_leaf_index.find(named.first);
        if (found == m_leaf_index.end()) {
            failed.insert(named.first);
            continue;
        }
        for (int position : found->second)
            m_pathinfos[static_cast<std::size_t>(position)].set_collapsed_state(named.second);
    }
    return failed.empty();
}

bool Vexplore_toolbox1_reader::convert_pathinfo()
{
    return get_toolbox_data() && get_graph_library_data() && get_palette_data() &&
           get_images_data() && get_overrides_data();
}

bool Vexplore_toolbox1_reader::scan_filename_element(const std::string& element,
                                                     std::vector<std::string>& names)
{
    const std::string scoped = "root::" + element;
    int position = 0;
    for (const Vexplore_xml_element& entry : m_parser.peek_xml_tree_content()) {
        ++position;
        if (entry.path != scoped)
            continue;
        if (entry.attributes.size() != 2 || entry.attributes[0] != "file_name") {
            append_error("Error! Vexplore_toolbox1_reader::scan_filename_element: element [" +
                         std::to_string(position) + "]: <" + scoped +
                         "> does not have required attribute \"file_name\"");
            return false;
        }
        names.push_back(entry.attributes[1]);
    }
    return true;
}

bool Vexplore_toolbox1_reader::attribute_to_dictionary(const std::vector<std::string>& attributes,
                                                       const std::vector<std::string>& required,
                                                       CONT::Dictionary& out)
{
    const std::string prefix = "Error! Vexplore_toolbox1_reader::attribute_to_dictionary: ";
    if (attributes.size() % 2 != 0) {
        append_error(prefix + "illegal attribute vector size. should be # % 2 == 0. (" +
                     std::to_string(attributes.size()) + ")\n");
        return false;
    }
    for (std::size_t i = 0; i < attributes.size(); i += 2)
        out.insert(attributes[i], CONT::Dictionary_value(attributes[i + 1]));
    for (const std::string& name : required) {
        if (!out.is_defined(name)) {
            append_error(prefix + "missing required attribute [" + name + "]\n");
            return false;
        }
    }
    return true;
}

void Vexplore_toolbox1_reader::index_leaf(const std::string& name)
{
    m_leaf_index[name].push_back(static_cast<int>(m_pathinfos.size()));
}

bool Vexplore_toolbox1_reader::process_palette(const Vexplore_xml_element& element, int position,
                                               CONT::Dictionary& dict, std::string& folder_path)
{
    if (!attribute_to_dictionary(element.attributes, std::vector<std::string>{"name"}, dict)) {
        append_error("Error! Vexplore_toolbox1_reader::process_palette_name [" +
                     std::to_string(position) + "]: fail to get <palette> info.\n");
        return false;
    }
    if (!dict.is_defined("collapsed"))
        dict.insert("collapsed", CONT::Dictionary_value(std::string("0")));
    const std::string name = text_of(dict, "name");
    const bool system = is_system_directory(name);
    // The name is one component whatever it holds, so a "/" in it makes no deeper folder.
    Vexplore_shader_view_pathinfo folder(
        std::vector<std::string>{"root", name},
        system ? "vexplore_icon_system_folder_closed.xpm" : "vexplore_icon_folder_closed.xpm",
        "directory", Vexplore_shader_item_attribute(), Vexplore_color(0, 0, 0, 255),
        dict.get("collapsed"));
    if (name.empty())
        folder.set_path(std::vector<std::string>{"root"});
    if (system)
        folder.set_attribute_by_string("system,readonly");
    index_leaf(name);
    m_pathinfos.push_back(folder);
    folder_path = name;
    return true;
}

bool Vexplore_toolbox1_reader::process_palette_item(const Vexplore_xml_element& element,
                                                    int position, CONT::Dictionary& dict,
                                                    const std::string& folder_path,
                                                    const std::string& palette_name)
{
    if (!attribute_to_dictionary(element.attributes, std::vector<std::string>{"type", "node_class"},
                                 dict)) {
        append_error("Error! Vexplore_toolbox1_reader::process_palette_item [" +
                     std::to_string(position) + "]: fail to get <palette> info.\n");
        return false;
    }
    if (!dict.is_defined("image"))
        dict.insert("image", CONT::Dictionary_value(std::string("<toolbox1_reader_unspecified>")));
    const std::string type = text_of(dict, "type");
    if (type != "node_class") {
        append_error("Error! Vexplore_toolbox1_reader::get_palette_data: unknown palette_item type [" +
                     type + "]\n");
        return false;
    }
    const std::string name = text_of(dict, "node_class");
    std::vector<std::string> path{"root"};
    if (!folder_path.empty())
        path.push_back(folder_path);
    path.push_back(name);
    Vexplore_shader_view_pathinfo shader(path, text_of(dict, "image"), "node_class",
                                         Vexplore_shader_item_attribute(),
                                         Vexplore_color(0, 0, 0, 255), false);
    if (is_system_directory(palette_name))
        shader.set_attribute_by_string("system");
    index_leaf(name);
    m_pathinfos.push_back(shader);
    return true;
}

bool Vexplore_toolbox1_reader::get_palette_data()
{
    std::string folder_path;
    std::string palette_name;
    int position = 0;
    for (const Vexplore_xml_element& element : m_parser.peek_xml_tree_content()) {
        ++position;
        CONT::Dictionary dict;
        if (element.path == "root::palette") {
            if (!process_palette(element, position, dict, folder_path))
                return false;
            palette_name = folder_path;
        } else if (element.path == "root::palette::palette_item") {
            if (!process_palette_item(element, position, dict, folder_path, palette_name))
                return false;
        }
    }
    return true;
}

bool Vexplore_toolbox1_reader::process_image_item(const Vexplore_xml_element& element,
                                                  int position, CONT::Dictionary& dict)
{
    if (!attribute_to_dictionary(element.attributes, std::vector<std::string>{"name", "image"}, dict)) {
        append_error("Error! Vexplore_toolbox1_reader::process_image_item: [" +
                     std::to_string(position) + "]: fail to get <images><item> info.\n");
        return false;
    }
    const std::string name = text_of(dict, "name");
    const auto found = m_leaf_index.find(name);
    if (found == m_leaf_index.end()) {
        info("Error! Vexplore_toolbox1_reader::process_image_item: [" + std::to_string(position) +
             "]: unknown node name [" + name + "].\n");
        return true;
    }
    for (int at : found->second)
        m_pathinfos[static_cast<std::size_t>(at)].set_icon_id(text_of(dict, "image"));
    return true;
}

bool Vexplore_toolbox1_reader::get_images_data()
{
    int position = 0;
    for (const Vexplore_xml_element& element : m_parser.peek_xml_tree_content()) {
        ++position;
        CONT::Dictionary dict;
        if (element.path == "root::images::item" && !process_image_item(element, position, dict))
            return false;
    }
    return true;
}

bool Vexplore_toolbox1_reader::process_override(const Vexplore_xml_element& element, int position,
                                                CONT::Dictionary& dict)
{
    if (!attribute_to_dictionary(element.attributes, std::vector<std::string>{"name", "collapsed"},
                                 dict)) {
        append_error("Error! Vexplore_toolbox1_reader::process_override: [" +
                     std::to_string(position) + "]: fail to get <overrides><palette_override> info.\n");
        return false;
    }
    const std::string name = text_of(dict, "name");
    const bool collapsed = dict.get("collapsed");
    const auto found = m_leaf_index.find(name);
    if (found == m_leaf_index.end()) {
        m_collapsed_map[name] = collapsed;
        return true;
    }
    for (int at : found->second) {
        Vexplore_shader_view_pathinfo& pinfo = m_pathinfos[static_cast<std::size_t>(at)];
        if (pinfo.get_nodetype_id() != "directory") {
            info("Warning! Vexplore_toolbox1_reader::process_override: [" + std::to_string(position) +
                 "]: collapsed status is set to non directory [" + name + "].\n");
            break;
        }
        pinfo.set_collapsed_state(collapsed);
    }
    return true;
}

bool Vexplore_toolbox1_reader::get_overrides_data()
{
    int position = 0;
    for (const Vexplore_xml_element& element : m_parser.peek_xml_tree_content()) {
        ++position;
        CONT::Dictionary dict;
        if (element.path == "root::overrides::palette_override" &&
            !process_override(element, position, dict))
            return false;
    }
    return true;
}

} // namespace VEXPLORE
} // namespace QV
