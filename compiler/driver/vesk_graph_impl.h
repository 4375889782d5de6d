// The public graph interface over the graph model. Every interface object of one library
// shares the library's holder, so that what a host still holds stays in memory: nodes it
// removed wait in the holder until the last object of the library goes.
#pragma once

#include "compiler/vsdk/interface_impl.h"
#include "qv/vesk_graph.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_library;
class Graph_library_manager;
class Ambrel_node_class;
class Korvid_error;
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

    // Hands a removed node back to the caller; null when it is not one.
    std::unique_ptr<COMPILER::Graph_node> take_removed(const COMPILER::Graph_node* node);
    bool was_removed_class(const COMPILER::Graph_node_class* node_class) const;
    // Whether this holder keeps the other alive, directly or further down.
    bool keeps(const Graph_library_holder* other) const;

    // Libraries whose nodes and classes moved here by a merge, in the order merged, kept
    // for the objects of theirs that the host still holds.
    std::vector<std::shared_ptr<Graph_library_holder>> merged_into;
    std::unique_ptr<COMPILER::Graph_library> library;
    // Taken out through the interface; their classes stay in the library.
    std::vector<std::unique_ptr<COMPILER::Graph_node>> removed_nodes;
    // Taken out through the interface without instances left.
    std::vector<std::unique_ptr<COMPILER::Graph_node_class>> removed_classes;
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
// A new interface object (one reference for the caller) over a node of the library's model,
// at any depth, sharing what keeps the library alive; null for a library of any other
// implementation or one destroyed.
IGraph_node* wrap_library_node(IGraph_library* library, COMPILER::Graph_node* node);
COMPILER::Graph_node_class* unwrap_graph_node_class(IGraph_node_class* node_class);
COMPILER::Graph_library_manager* unwrap_graph_lib_mgr(IGraph_library_manager* manager);
// A new interface object over a manager it does not own (null for null); the manager must
// outlive it.
IGraph_library_manager* wrap_graph_lib_mgr(COMPILER::Graph_library_manager* manager);
COMPILER::Ambrel_node_class* unwrap_ambrel_node_class(IAmbrel_node_class* node_class);

// What the editor installs at start: the loader of its toolbox library, and the readers that
// every library load hands the editor's blocks to. All null until installed. A manager the
// loader returns is new and belongs to the interface object load_toolbox makes of it.
using Toolbox_loader = COMPILER::Graph_library_manager* (*)(const char* path,
                                                             std::vector<COMPILER::Korvid_error>& errors);
void set_toolbox_loader_callback(Toolbox_loader loader);
using Gui_data_reader = void (*)(COMPILER::Graph_node* node, const char* text);
using Gui_data_writer_cb = void (*)(const COMPILER::Graph_node* node, void* writer);
void set_vesk_graph_gui_data_callbacks(Gui_data_reader reader, Gui_data_writer_cb writer);
class IVesk_renderer;
using Render_data_reader = void (*)(IVesk_renderer* renderer, const char* text);
void set_vesk_graph_render_data(IVesk_renderer* renderer, Render_data_reader reader);

// One library load and its collaborators: the file (or, when `text` is set, the text) read,
// the class library its classes come from, where its errors go, and who takes the editor's
// block of every loaded node (when set, in place of the reader installed above).
struct Graph_library_load {
    const char* path = nullptr;
    const char* text = nullptr;
    IGraph_library_manager* manager = nullptr;
    ICompiler_errors* errors = nullptr;
    std::function<void(COMPILER::Graph_node* node, const std::string& text)> gui_data;
};
// Reads as the graph interface's load_graph_library (or load_graph_library_from_string) does.
// A new library with one reference for the caller, or null with the reasons in `errors`.
IGraph_library* load_graph_library(const Graph_library_load& load);

// Whether an instance of `from` holds, at any depth of packaged graphs, an instance of
// `target` (or is one); the walk ends on graphs that hold themselves.
bool class_reaches(const COMPILER::Graph_node_class* from, const COMPILER::Graph_node_class* target);

} // namespace VSDK
} // namespace QV
