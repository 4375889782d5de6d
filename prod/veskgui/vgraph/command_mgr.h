// The graph editor's model commands. check_classes sorts the classes a packaged graph needs
// (the classes of its inner nodes at any depth, then the graph itself) by whether the target
// library has a class of the same name, and whether that namesake is the same class:
//
//   std::vector<Graph_node_class*> to_add, to_rename;
//   Graph_class_map equivalent, visited;
//   Command_mgr::check_classes(graph, local_by_name, to_add, to_rename, equivalent, visited);
#ifndef PROD_VESKGUI_VGRAPH_COMMAND_MGR_H
#define PROD_VESKGUI_VGRAPH_COMMAND_MGR_H

#include "shadergraph/model/compiler_graph_class.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

class Command_mgr
{
public:
    // Classes already in visited are skipped. A class without a namesake goes to to_add and is
    // mapped to null in visited; one with a namesake is mapped to it, and goes to to_rename
    // when it is not equivalent to it (the equivalence test records the packaged-graph pairs
    // it finds equivalent in equivalent). Walked without recursion; a graph that holds itself
    // is examined once.
    static void check_classes(COMPILER::Graph_node_class* node_class,
                              const std::map<std::string, COMPILER::Graph_node_class*>& by_name,
                              std::vector<COMPILER::Graph_node_class*>& to_add,
                              std::vector<COMPILER::Graph_node_class*>& to_rename,
                              COMPILER::Graph_class_map& equivalent,
                              COMPILER::Graph_class_map& visited);
};

} // namespace VGRAPH
} // namespace QV

#endif
