// Nodes placed on the canvas: an instance of a class the project holds, or of a class of the
// editor's shader library, which is first copied into the project with every class it uses.
// The library class is refused when the project holds different classes of the same names.
// Every change is a command of Command_mgr, so each creation is undoable.
//
//   Node_creation creation(&project, &canvas);   // canvas: a Node_creation_host
//   Graph_node* node = creation.create_node(project_class, position, open_packaged_node);
//   creation.create_node_from_library(library_class, position, nullptr, true);
#ifndef PROD_VESKGUI_VGRAPH_NODE_CREATION_H
#define PROD_VESKGUI_VGRAPH_NODE_CREATION_H

#include "prod/veskgui/project/project.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// What node creation needs of the canvas it creates on.
class Node_creation_host
{
public:
    virtual ~Node_creation_host() {}
    // A refusal, shown in an error dialog over the canvas.
    virtual void show_error(const std::string& title, const std::string& text) = 0;
    // The new node becomes the only selected node.
    virtual void select_only(COMPILER::Graph_node* node) { (void)node; }
    // Fits the closed size of a new node to its rows; container is the open packaged node it
    // is made in, null at the top level.
    virtual void fit_closed_size(COMPILER::Graph_node* node, COMPILER::Graph_node* container)
    {
        (void)node, (void)container;
    }
    // After a packaged node was created: its inside fitted to the parameters of its nodes.
    virtual void fit_inner_nodes(COMPILER::Graph_node* node) { (void)node; }
    virtual void repaint() {}
};

class Node_creation
{
public:
    Node_creation(VESKGUI::Project* project, Node_creation_host* host) : m_project(project), m_host(host) {}

    // An instance of a project class at position, inside the open packaged node container
    // (null: the top level), named after its class with "_" and the smallest free number;
    // selected. Null, after an error dialog, for a packaged class inside itself or a light
    // inside a packaged node.
    COMPILER::Graph_node* create_node(COMPILER::Graph_node_class* node_class, const float position[2],
                                      COMPILER::Graph_node* container);
    // An instance of a library class: the classes the project lacks are copied in first.
    // False, after an error dialog, for a material inside a packaged node or classes that
    // clash with the project's; true otherwise.
    bool create_node_from_library(const COMPILER::Graph_node_class* library_class, const float position[2],
                                  COMPILER::Graph_node* container, bool open_undo_checkpoint);
    // Places every top-level node without editor state in a grid.
    void update_node_ui();

    // The refusal text for library classes that clash with the project's.
    static std::string clash_message(const std::string& class_name, const std::vector<std::string>& clashing);
    // Whether instances of node_class contain, at any depth, an instance of target (or are
    // one).
    static bool class_references(const COMPILER::Graph_node_class* node_class, const COMPILER::Graph_node_class* target);

private:
    VESKGUI::Project* m_project;
    Node_creation_host* m_host;
};

} // namespace VGRAPH
} // namespace QV

#endif
