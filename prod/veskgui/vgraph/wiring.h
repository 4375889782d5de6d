// Which connectors may be wired, and the wiring itself. A wire is an attachment of the graph
// model: an input (or one member of it) fed by an output of another node, or, inside a
// packaged graph, by one of the graph's inputs; the graph's outputs and material components
// are fed the same way by nodes inside it. A pair is refused when the types do not match
// (no widening), when a BSDF node would feed anything but a Bsdf input or a Bsdf input
// anything but a BSDF node, when the ends lie on different sides of a packaged node's
// boundary other than through its own connectors, and when the wire would close a cycle or
// bring a shader that loops over lights into a light shader. Refusals are silent.
//
//   if (Wiring::can_create_attachment(sink, Graph_node_ui::ELEM_INPUT, float3_type,
//                                     source, Graph_node_ui::ELEM_OUTPUT, float3_type))
//       Wiring::create_attachment(...);        // one undoable command
#ifndef PROD_VESKGUI_VGRAPH_WIRING_H
#define PROD_VESKGUI_VGRAPH_WIRING_H

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

class Wiring
{
public:
    typedef Graph_node_ui::Element Element;

    // Whether a value of type source may feed an input of type sink; aliases are seen
    // through, a Shader sink takes anything.
    static bool can_attach_types(const VSDK::IType* source, const VSDK::IType* sink);
    // Whether connector a may be wired to connector b; either may be the input end.
    static bool can_create_attachment(const COMPILER::Graph_node* a, Element ea, const VSDK::IType* ta,
                                      const COMPILER::Graph_node* b, Element eb, const VSDK::IType* tb);
    // Why the wire is refused, as the user reads it; empty when it is taken.
    static std::string attachment_refusal(const COMPILER::Graph_node* a, Element ea, const VSDK::IType* ta,
                                          const COMPILER::Graph_node* b, Element eb, const VSDK::IType* tb);
    // Whether the wire source -> sink would close a cycle (a node wired to itself included)
    // or bring a shader that loops over lights into a node that feeds a light shader. Both
    // walks visit each node once, so cycles read from files end.
    static bool loop_test(const COMPILER::Graph_node* source, const COMPILER::Graph_node* sink);
    // Wires a and b when the test accepts them, replacing an earlier wire into the same
    // input. a is a connector; b may also be a row.
    static void create_attachment(COMPILER::Graph_node* a, Element ea, int index_a, const char* name_a,
                                  const VSDK::IType* ta, COMPILER::Graph_node* b, Element eb, int index_b,
                                  const char* name_b, const VSDK::IType* tb, VESKGUI::Project* project);
    // Removes the wire that ends at an input connector.
    static void remove_attachment(COMPILER::Graph_node* node, Element element, const char* name,
                                  VESKGUI::Project* project);
    // Inside one undo token "attach by name": wires the output to every input named answer
    // of the candidates that accepts it. An empty answer does nothing.
    static void attach_by_name(const std::vector<COMPILER::Graph_node*>& candidates, const std::string& answer,
                               COMPILER::Graph_node* source, Element source_element, int source_index,
                               const std::string& output_name, const VSDK::IType* output_type,
                               VESKGUI::Project* project);
};

} // namespace VGRAPH
} // namespace QV

#endif
