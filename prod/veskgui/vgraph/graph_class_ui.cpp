/*
 * Hangs the editor's own data on graph classes and libraries through their single data slot. Both
 * from() functions look in the slot first, and when it is empty or holds another type they create
 * the data and hand ownership to the class or library. Selected wires are kept as strings made by
 * attachment_key, so a lookup by wire index first turns the index into a key.
 */
#include "prod/veskgui/vgraph/graph_class_ui.h"

namespace QV {
namespace VGRAPH {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_node_class;

std::string attachment_key(const std::string& parameter_name, const std::string& member)
{
    if (member.empty())
        return parameter_name;
    // For parameter "result", member "[2]" gives "result[2]" and member "x" gives "result.x".
    if (member[0] == '[')
        return parameter_name + member;
    return parameter_name + "." + member;
}

Graph_class_ui* Graph_class_ui::from(Graph_node_class* node_class)
{
    if (!node_class)
        return nullptr;
    Graph_class_ui* data = dynamic_cast<Graph_class_ui*>(node_class->get_data());
    // The cast yields null both for an empty slot and for data of another type. The raw pointer
    // stays usable after set_data because the class then owns the object.
    if (!data) {
        data = new Graph_class_ui(node_class);
        node_class->set_data(std::unique_ptr<COMPILER::Graph_data>(data));
    }
    return data;
}

Graph_class_ui* Graph_class_ui::from(const Graph_node_class* node_class)
{
    // The data is the editor's, not part of the class's value, so a constant class still
    // gets it.
    return from(const_cast<Graph_node_class*>(node_class));
}

std::unique_ptr<COMPILER::Graph_data> Graph_class_ui::clone(Graph_node_class* node_class) const
{
    // The new data must point at the class that will carry it, so m_class is not copied from this
    // object.
    return std::unique_ptr<COMPILER::Graph_data>(new Graph_class_ui(node_class));
}

bool Graph_class_ui::get_attachment_selected(const std::string& parameter_name,
                                             int attachment_index) const
{
    if (!m_class || m_class->get_kind() != Graph_node_class::Kind::Ambrel)
        return false;
    const COMPILER::Graph_parameter* output = m_class->outputs().find(parameter_name);
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    if (!output || attachment_index < 0 || std::size_t(attachment_index) >= output->attachments().size())
        return false;
    return get_attachment_selected(
        attachment_key(parameter_name, output->attachments()[std::size_t(attachment_index)].member));
}

void Graph_class_ui::set_attachment_selected(const std::string& key, bool selected)
{
    if (selected)
        m_selected.insert(key);
    else
        m_selected.erase(key);
}

Graph_library_ui* Graph_library_ui::from(COMPILER::Graph_library* library)
{
    if (!library)
        return nullptr;
    Graph_library_ui* data = dynamic_cast<Graph_library_ui*>(library->get_data());
    if (!data) {
        data = new Graph_library_ui(library);
        library->set_data(std::unique_ptr<COMPILER::Graph_data>(data));
    }
    return data;
}

Graph_library_ui* Graph_library_ui::from(const COMPILER::Graph_library* library)
{
    return from(const_cast<COMPILER::Graph_library*>(library));
}

} // namespace VGRAPH
} // namespace QV
