#include "shaderdb/shaderdb_vsdk_utils.h"

#include "shaderdb/shaderdb_log.h"

#include <set>

namespace QV {
namespace SHADERDB {

using VSDK::IAttachment_iterator;
using VSDK::IGraph_node_class;

std::string get_external_name(IParameter_iterator* parameter)
{
    if (!parameter)
        return std::string();
    const char* external = parameter->get_external_name();
    if (external && *external)
        return external;
    const char* name = parameter->get_name();
    return name ? name : "";
}

void find_attached_nodes(const Interface_ptr<IParameter_iterator>& parameters,
                         std::vector<std::string>& names)
{
    if (!parameters)
        return;
    for (parameters->to_first(); !parameters->at_end(); parameters->to_next(1)) {
        if (parameters->get_attachment_count() == 0)
            continue;
        Interface_ptr<IAttachment_iterator> attachments(parameters->get_attachments());
        if (!attachments)
            continue;
        for (attachments->to_first(); !attachments->at_end(); attachments->to_next(1)) {
            Interface_ptr<IGraph_node> target(attachments->get_target_node());
            if (target) {
                const char* name = target->get_name();
                names.push_back(name ? name : "");
            }
        }
    }
}

Parameter_name_map::Parameter_name_map(IGraph_node* node)
{
    if (!node)
        return;
    add_params(node, IGraph_node_class::INPUTS);
    add_params(node, IGraph_node_class::OUTPUTS);
}

void Parameter_name_map::add_params(IGraph_node* node, int parameter_type)
{
    if (!node)
        return;
    Interface_ptr<IGraph_node_class> node_class(node->get_class());
    if (!node_class)
        return;
    Interface_ptr<IParameter_iterator> parameters(node_class->get_parameters(parameter_type));
    if (!parameters)
        return;
    for (parameters->to_first(); !parameters->at_end(); parameters->to_next(1)) {
        const char* name = parameters->get_name();
        const std::string internal = name ? name : "";
        const std::string external = get_external_name(parameters.get());
        if (external != internal)
            m_names.emplace(external, internal);
    }
}

std::string Parameter_name_map::get_internal_name(const std::string& external) const
{
    auto it = m_names.find(external);
    return it == m_names.end() ? external : it->second;
}

void Shader_parameter_mapping::add_parameter_mapping(IGraph_node* node)
{
    if (!node)
        return;
    Parameter_name_map names(node);
    if (names.is_empty())
        return;
    const char* name = node->get_name();
    m_nodes[name ? name : ""] = names;
}

void Shader_parameter_mapping::add_parameter_mapping(const std::string& root, IGraph_library* library)
{
    if (!library)
        return;
    // Breadth first with a set of seen names, so a cycle is walked once and nothing recurses.
    std::set<std::string> seen;
    std::vector<std::string> current{root};
    while (!current.empty()) {
        std::vector<std::string> next;
        for (const std::string& name : current) {
            if (!seen.insert(name).second)
                continue;
            Interface_ptr<IGraph_node> node(library->get_node(name.c_str()));
            if (!node)
                continue;
            Interface_ptr<IParameter_iterator> inputs(node->get_parameters(IGraph_node_class::INPUTS));
            find_attached_nodes(inputs, next);
        }
        current.swap(next);
    }
    for (const std::string& name : seen) {
        Interface_ptr<IGraph_node> node(library->get_node(name.c_str()));
        if (!node)
            QV_SHDB_WARNING(35, "Shader '%s' not found for parameter mapping, was it not yet compiled with Korvid?",
                            name.c_str());
        add_parameter_mapping(node.get());
    }
}

const Parameter_name_map* Shader_parameter_mapping::lookup_parameter_mapping(const std::string& node) const
{
    auto it = m_nodes.find(node);
    return it == m_nodes.end() ? nullptr : &it->second;
}

std::string Shader_parameter_mapping::get_internal_name(const std::string& node,
                                                        const std::string& external) const
{
    const Parameter_name_map* names = lookup_parameter_mapping(node);
    return names ? names->get_internal_name(external) : external;
}

} // namespace SHADERDB
} // namespace QV
