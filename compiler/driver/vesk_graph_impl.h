// The public graph interface over the graph model. Every interface object of one library
// shares the library's holder, so that what a host still holds stays in memory: nodes it
// removed wait in the holder until the last object of the library goes.
#pragma once

#include "compiler/vsdk/interface_impl.h"
#include "qv/vesk_graph.h"

#include <memory>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_library;
class Graph_node;
class Graph_node_class;
} // namespace COMPILER
namespace VSDK {

// A library with what it needs to outlive its host's interface objects.
struct Graph_library_holder {
    explicit Graph_library_holder(std::unique_ptr<COMPILER::Graph_library> made);
    ~Graph_library_holder();
    Graph_library_holder(const Graph_library_holder&) = delete;
    Graph_library_holder& operator=(const Graph_library_holder&) = delete;

    // Null once destroyed.
    COMPILER::Graph_library* get() const { return destroyed ? nullptr : library.get(); }
    bool was_removed(const COMPILER::Graph_node* node) const;

    std::unique_ptr<COMPILER::Graph_library> library;
    // Taken out through the interface; their classes stay in the library.
    std::vector<std::unique_ptr<COMPILER::Graph_node>> removed_nodes;
    bool destroyed = false;
};
using Graph_library_handle = std::shared_ptr<Graph_library_holder>;

// A new interface object (one reference for the caller) over a library it then owns.
IGraph_library* wrap_graph_library(std::unique_ptr<COMPILER::Graph_library> library);
IGraph_node* wrap_graph_node(const Graph_library_handle& holder, COMPILER::Graph_node* node);
IGraph_node_class* wrap_graph_node_class(const Graph_library_handle& holder, COMPILER::Graph_node_class* node_class);

// The model objects behind interface objects made here; null for null and for objects of any
// other implementation (which are refused, never cast).
COMPILER::Graph_library* unwrap_graph_library(IGraph_library* library);
COMPILER::Graph_node* unwrap_graph_node(IGraph_node* node);
COMPILER::Graph_node_class* unwrap_graph_node_class(IGraph_node_class* node_class);

} // namespace VSDK
} // namespace QV
