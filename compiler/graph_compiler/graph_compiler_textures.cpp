// Textures handed through packaged-graph borders: a texture is no value a shader can copy into
// a variable, so an input fed from the interface of its instance reads the shader input of the
// outermost parameter that supplies it, however many borders lie between.
#include "compiler/graph_compiler/graph_compiler.h"

#include "shadergraph/model/compiler_graph_node.h"

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_parameter;

bool Graph_compiler::is_texture_parameter(const Graph_parameter& parameter)
{
    const COMPILER::Itype_ref type = parameter.get_itype();
    return type && type->is_texture();
}

// One border per step, outwards, without recursion: the nesting comes from the graph.
bool Graph_compiler::resolve_texture_interface_parameter(const Graph_node* node, const Graph_parameter& parameter,
                                                         const Graph_node*& out_node,
                                                         const Graph_parameter*& out_parameter)
{
    const int saved = m_depth;
    const Graph_node* at_node = node;
    const Graph_parameter* at = &parameter;
    bool resolved = false;
    for (int level = 0; level <= 256; ++level) {
        const int whole = at->find_attachment_by_member(std::string());
        if (whole < 0) {
            out_node = at_node;
            out_parameter = at;
            resolved = true;
            break;
        }
        const Graph_attachment& attachment = at->attachments()[static_cast<size_t>(whole)];
        // A texture a node inside computes has no shader input.
        if (attachment.node)
            break;
        const Graph_node* owner = get_owning_ambrel_node();
        const Graph_parameter* outer = owner ? owner->inputs().find(attachment.target) : nullptr;
        if (!outer)
            break;
        ++m_depth;
        at_node = owner;
        at = outer;
    }
    m_depth = saved;
    return resolved;
}

std::string Graph_compiler::texture_input_name(const Graph_node* node, const Graph_parameter& parameter,
                                               const Graph_parameter** supplier)
{
    const Graph_node* source_node = node;
    const Graph_parameter* source = &parameter;
    if (!resolve_texture_interface_parameter(node, parameter, source_node, source)) {
        source_node = node;
        source = &parameter;
    }
    if (supplier)
        *supplier = source;
    return get_input_parameter_name(source_node, source->get_name());
}

} // namespace GRAPH_COMPILER
} // namespace QV
