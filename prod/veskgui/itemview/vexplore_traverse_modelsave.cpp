/*
 * Each visited item opens an element on the way down and closes it on the way up, so the nesting
 * of the text follows from the order of the walk alone. The path info fetched from the model
 * decides which kind of element is written.
 */
#include "prod/veskgui/itemview/vexplore_traverse_modelsave.h"

#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"

namespace QV {
namespace VEXPLORE {

void Vexplore_traverse_modelsave::run_before_recursion(Vexplore_default_tree_item* item, int)
{
    if (!m_model)
        return;
    Vexplore_shader_view_pathinfo pinfo;
    m_model->get_shader_view_pathinfo(m_model->get_model_index_by_item(item), pinfo);
    const std::string name = item->get_display_name();
    if (pinfo.get_nodetype_id() == "directory") {
        const Vexplore_shader_item_attribute attribute = pinfo.get_attribute();
        m_writer.start_element("node_directory");
        m_writer.write_attribute("name", name.c_str());
        m_writer.write_attribute("collapsed", pinfo.get_collapsed_state() ? "1" : "0");
        m_writer.write_attribute("readonly", attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY) ? 1 : 0);
        m_writer.write_attribute("system", attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM) ? 1 : 0);
        m_writer.write_attribute("icon", pinfo.get_icon_id().c_str());
    } else {
        std::string icon = pinfo.get_icon_id();
        if (m_broken_shaders) {
            // The table is keyed by display name, and an entry wins over the item's current icon,
            // so saving does not lose the icon of a shader that is missing at the moment.
            const auto found = m_broken_shaders->find(name);
            if (found != m_broken_shaders->end())
                icon = found->second;
        }
        m_writer.start_element("node_shader");
        m_writer.write_attribute("name", name.c_str());
        m_writer.write_attribute("icon", icon.c_str());
    }
}

void Vexplore_traverse_modelsave::run_after_recursion(Vexplore_default_tree_item*, int)
{
    // The same test as before the start of the element, so that each end has its start.
    if (m_model)
        m_writer.end_element();
}

} // namespace VEXPLORE
} // namespace QV
