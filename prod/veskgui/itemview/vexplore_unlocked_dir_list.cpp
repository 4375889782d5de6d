/*
 * Turns the toolbox tree into XML and that XML back into a flat list of records. The traversal
 * opens an element before an item's children and closes it after them, so the nesting of the text
 * mirrors the folders that were written. The reader lets its base class record the elements, then
 * rebuilds the paths from each element's depth and the folders met before it, which is why it
 * depends on document order.
 */
#include "prod/veskgui/itemview/vexplore_unlocked_dir_list.h"

#include "base/util/tokenizer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"

namespace QV {
namespace VEXPLORE {

// Shaders never count as locked. Without a model, or for an item the model has no path info for,
// nothing is written.
bool Vexplore_traverse_unlocked_dirs::is_written(Vexplore_default_tree_item* item, bool& folder,
                                                 bool& locked) const
{
    Vexplore_shader_view_pathinfo pinfo;
    if (!m_model || !m_model->get_shader_view_pathinfo(m_model->get_model_index_by_item(item), pinfo))
        return false;
    folder = pinfo.get_nodetype_id() == "directory";
    const Vexplore_shader_item_attribute attribute = pinfo.get_attribute();
    locked = folder && (attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY) ||
                        attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM));
    if (folder)
        return include_locked_dirs || !locked;
    return include_shaders;
}

void Vexplore_traverse_unlocked_dirs::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    bool folder = false;
    bool locked = false;
    // Leaving a folder out does not end the traversal, so what is written from below it lands in
    // the nearest written element above.
    if (!is_written(item, folder, locked))
        return;
    m_writer.start_element(folder ? "node_directory" : "node_shader");
    m_writer.write_attribute("name", item->get_display_name().c_str());
    m_writer.write_attribute("locked", locked ? "1" : "0");
}

void Vexplore_traverse_unlocked_dirs::run_after_recursion(Vexplore_default_tree_item* item, int)
{
    bool folder = false;
    bool locked = false;
    // The test of run_before_recursion has to be repeated with the same outcome: an end without
    // its start would close the parent's element too early.
    if (is_written(item, folder, locked))
        m_writer.end_element();
}

bool Vexplore_unlocked_dir_list::parse_dir_string(const std::string& text, std::vector<Node_info>& records)
{
    if (text.empty())
        return false;
    set_root_document_element_info("zelvanvesk", std::vector<std::string>{"version"});
    if (!import_xml_string(text, ""))
        return false;
    Parse(records);
    return true;
}

std::string Vexplore_unlocked_dir_list::get_parent(std::size_t depth) const
{
    // The newest tracker with a smaller depth is the parent. After folders at depths 3, 4 and 5,
    // another one at depth 4 passes the 5 and the 4 and takes the folder at 3.
    for (auto at = m_trackers.rbegin(); at != m_trackers.rend(); ++at)
        if (at->depth < depth)
            return at->path;
    return std::string();
}

void Vexplore_unlocked_dir_list::Parse(std::vector<Node_info>& records)
{
    m_trackers.clear();
    std::string current;
    std::size_t previous_depth = 0;
    for (const Vexplore_xml_element& element : peek_xml_tree_content()) {
        std::vector<std::string> parts;
        UTIL::Tokenizer::parse(element.path, get_path_separator(), parts);
        if (parts.empty())
            continue;
        const std::size_t depth = parts.size();
        const std::string& element_name = parts.back();
        Node_info record;
        // Two attributes make four flat strings, name, value, locked, value, so the values sit at
        // 1 and 3.
        if (element.attributes.size() >= 4) {
            record.name = element.attributes[1];
            record.locked = element.attributes[3] == "1";
        }
        // The root leaves no tracker behind, so the folders below it start their paths with their
        // own name.
        if (element_name == "zelvanvesk" || record.name == "root")
            continue;
        if (element_name == "node_directory") {
            if (m_trackers.empty()) {
                record.path = record.name;
            } else if (previous_depth < depth) {
                record.parent_path = current;
                record.path = current + "/" + record.name;
            } else {
                record.parent_path = get_parent(depth);
                record.path = record.parent_path.empty() ? record.name
                                                         : record.parent_path + "/" + record.name;
            }
            current = record.path;
            previous_depth = depth;
            m_trackers.push_back(Unlocked_dir_tracker{record.path, depth});
            records.push_back(record);
        } else {
            record.parent_path = get_parent(depth);
            // A shader directly below the root finds no shallower tracker and is left out.
            if (record.parent_path.empty())
                continue;
            record.path = record.parent_path + "/" + record.name;
            record.locked = false;
            record.is_shader = true;
            records.push_back(record);
        }
    }
}

} // namespace VEXPLORE
} // namespace QV
