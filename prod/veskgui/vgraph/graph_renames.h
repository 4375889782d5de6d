// Renaming a node or its class and cloning a class, as the node popup offers them: the user
// is asked for a name, which becomes a legal Korvid identifier; a node name is then made
// unique in the project, and a class name must be unique, so the question is asked again
// until it is. Each change is a command of Command_mgr and so an undo step.
//
//   Graph_renames::rename_node(&project, node, &prompt);      // prompt: a Name_prompt
//   Graph_renames::clone_node_class(&project, node, &prompt, &creation, position, container);
#ifndef PROD_VESKGUI_VGRAPH_GRAPH_RENAMES_H
#define PROD_VESKGUI_VGRAPH_GRAPH_RENAMES_H

#include "prod/veskgui/project/project.h"

#include <string>

namespace QV {
namespace VGRAPH {

class Node_creation;

// The modal text question. entry holds the text the field starts with and receives the
// answer; false when the user did not answer with OK.
class Name_prompt
{
public:
    virtual ~Name_prompt() {}
    virtual bool ask(const std::string& prompt, std::string& entry) = 0;
    // Tells the user what became of their entry.
    virtual void show_message(const std::string& text) = 0;
};

class Graph_renames
{
public:
    // False when nothing was renamed (no node, or the question was cancelled).
    static bool rename_node(VESKGUI::Project* project, COMPILER::Graph_node* node, Name_prompt* prompt);
    static bool rename_node_class(VESKGUI::Project* project, COMPILER::Graph_node* node, Name_prompt* prompt);
    // Clones the node's class under the name asked for and creates a node of the clone at
    // position inside container (null: the top level). The new node, or null.
    static COMPILER::Graph_node* clone_node_class(VESKGUI::Project* project, COMPILER::Graph_node* node,
                                                  Name_prompt* prompt, Node_creation* creation,
                                                  const float position[2], COMPILER::Graph_node* container);

private:
    // Asks until the answer is a legal class name the project does not have; empty when the
    // user cancelled.
    static std::string ask_class_name(VESKGUI::Project* project, const std::string& first_prompt,
                                      const std::string& initial, Name_prompt* prompt);
};

} // namespace VGRAPH
} // namespace QV

#endif
