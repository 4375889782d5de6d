/*
 * Turns toolbox XML text into a list of folder and shader entries, then into text with one
 * path-info record per entry. A parse drops the earlier entries, imports the XML through the base
 * class and walks its elements in the order given. Nesting is rebuilt from the depth of each
 * element's path and the folders met so far, so a folder has to come before its contents. Shaders
 * the library lacks are also noted in a map the reader does not own.
 */
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"

#include "base/disk/disk.h"
#include "base/util/tokenizer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"

namespace QV {
namespace VEXPLORE {

// A failed read returns before parse_treeview_string clears anything, so the entries of an earlier
// parse stay.
bool Vexplore_treeview_reader::parse_treeview_file(const std::string& path)
{
    std::string text;
    if (!DISK::read_file_to_string(path, text, MAX_FILE_SIZE))
        return false;
    return parse_treeview_string(text);
}

bool Vexplore_treeview_reader::parse_treeview_string(const std::string& text)
{
    clear();
    if (text.empty())
        return false;
    set_root_document_element_info("zelvanvesk", std::vector<std::string>{"version"});
    if (!import_xml_string(text, ""))
        return false;
    // Parse reports nothing back, so text that imports but yields no entries still returns true,
    // with an empty result.
    Parse();
    return true;
}

// Looks back from the newest folder for the first one at a smaller depth, null if there is none.
// With folders at 2 and then 3, a shader at 4 gets the one at 3, while a shader at 3 passes over
// it and gets the one at 2.
Vexplore_treeview_item* Vexplore_treeview_reader::get_parent(std::size_t level) const
{
    for (auto at = m_trackers.rbegin(); at != m_trackers.rend(); ++at)
        if (at->level < level)
            return at->item;
    return nullptr;
}

void Vexplore_treeview_reader::process_tokens(Vexplore_treeview_item* item,
                                              const std::vector<std::string>& attributes)
{
    // Names and values alternate, so an odd count cannot be paired and the item keeps its
    // defaults.
    if (!item || attributes.size() % 2 != 0)
        return;
    for (std::size_t i = 0; i < attributes.size(); i += 2) {
        const std::string& name = attributes[i];
        const std::string& value = attributes[i + 1];
        if (name == "name")
            item->name = value;
        else if (name == "collapsed")
            item->collapsed = value;
        else if (name == "system" && value != "0")
            item->attribute.set_attribute_by_string("system");
        else if (name == "readonly" && value != "0")
            item->attribute.set_attribute_by_string("readonly");
        else if (name == "icon")
            item->icon = value;
    }
    // Done after the loop because the name and icon attributes can come in either order. The old
    // icon goes into the map before it is replaced.
    if (item->kind == Vexplore_treeview_item::SHADER && m_library &&
        !m_library->has_node_class(item->name)) {
        if (m_broken_shaders)
            (*m_broken_shaders)[item->name] = item->icon;
        item->icon = "vtool_icon_no_shader.xpm";
    }
}

void Vexplore_treeview_reader::Parse()
{
    // The trackers hold raw pointers to items that clear() has already deleted, so they go before
    // the first lookup.
    m_trackers.clear();
    const std::string separator = get_path_separator();
    for (const Vexplore_xml_element& element : peek_xml_tree_content()) {
        std::vector<std::string> parts;
        UTIL::Tokenizer::parse(element.path, separator, parts);
        if (parts.empty())
            continue;
        const std::string& name = parts.back();
        const std::size_t level = parts.size();
        if (name == "zelvanvesk")
            continue;
        const bool directory = name == "node_directory";
        std::unique_ptr<Vexplore_treeview_item> item(new Vexplore_treeview_item(
            directory ? Vexplore_treeview_item::DIRECTORY : Vexplore_treeview_item::SHADER));
        process_tokens(item.get(), element.attributes);
        if (directory && m_trackers.empty()) {
            item->view_path.push_back(item->name);
        } else {
            const Vexplore_treeview_item* parent = get_parent(level);
            if (!parent)
                continue;
            item->view_path = parent->view_path;
            item->view_path.push_back(item->name);
        }
        // Taken before the move below, which empties the local pointer; the item itself stays at
        // the same address.
        if (directory)
            m_trackers.push_back(Dir_tracker{item.get(), level});
        m_items.push_back(std::move(item));
    }

    std::string result;
    for (const std::unique_ptr<Vexplore_treeview_item>& item : m_items) {
        const bool directory = item->kind == Vexplore_treeview_item::DIRECTORY;
        std::string icon = item->icon;
        if (directory) {
            // Any attribute bit counts as locked, and a folder's own icon text is not used.
            const bool locked = item->attribute.get_attribute_bitmap() != 0;
            const bool collapsed = item->collapsed == "1";
            icon = locked ? (collapsed ? "vexplore_icon_system_folder_closed.xpm"
                                       : "vexplore_icon_system_folder.xpm")
                          : (collapsed ? "vexplore_icon_folder_closed.xpm" : "vexplore_icon_folder.xpm");
        }
        Vexplore_shader_view_pathinfo pinfo(item->view_path, icon, directory ? "directory" : "node_class",
                                            item->attribute, Vexplore_color(0, 0, 0, 255),
                                            item->collapsed == "1");
        // Any collapsed text but "1" reads as expanded, so it is written as "0".
        const std::string record = pinfo.serialize();
        result += record + "\n";
    }
    m_result = result;
}

} // namespace VEXPLORE
} // namespace QV
