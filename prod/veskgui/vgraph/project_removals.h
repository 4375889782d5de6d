// Removing from the project what the toolbox's result list names: the nodes of chosen
// classes, chosen source files with their classes and nodes, or every node of a built-in
// class. Each command asks first with the list of nodes it will delete, and changes the
// project as one undo step "delete".
//
//   Scripted confirmations come through the host:
//   if (Project_removals::remove_nodes(&project, {"Phong", "[built-in shaders]"}, host))
//       panel->refresh_search_results();
//
// Entries are the result list's row texts: ">> " and a path names a source file,
// "[built-in shaders]" every built-in class, anything else a class of the project.
#ifndef PROD_VESKGUI_VGRAPH_PROJECT_REMOVALS_H
#define PROD_VESKGUI_VGRAPH_PROJECT_REMOVALS_H

#include "prod/veskgui/project/project.h"
#include "prod/veskgui/vgraph/graph_delete.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

class Project_removal_host : public Delete_host
{
public:
    // A confirmation listing labels between message and question; true for yes. remember
    // offers the "Remember my decision" box.
    virtual bool ask_list(const std::string& title, const std::string& message, const std::string& question,
                          const std::vector<std::string>& labels, bool remember)
    {
        (void)title, (void)message, (void)question, (void)labels, (void)remember;
        return false;
    }
    // Whether a node inside the packaged class is selected on the canvas.
    virtual bool has_selected_children(const COMPILER::Graph_node_class* node_class) const
    {
        (void)node_class;
        return false;
    }
};

class Project_removals
{
public:
    static const char* const builtin_entry;     // "[built-in shaders]"

    // Each returns true when the project was changed or looked at so that the result list
    // is to be shown again, false when nothing happened (no project, the user said no).
    static bool remove_nodes(VESKGUI::Project* project, const std::vector<std::string>& entries,
                             Project_removal_host& host);
    static bool remove_files(VESKGUI::Project* project, const std::vector<std::string>& entries,
                             Project_removal_host& host);
    static bool remove_builtin_nodes(VESKGUI::Project* project, Project_removal_host& host);

    // The first of nodes whose class is the owner class of node; null when node lies at the
    // top level or no node of the list instantiates its owner.
    static COMPILER::Graph_node* find_owner_node(const COMPILER::Graph_node* node,
                                                 const std::vector<COMPILER::Graph_node*>& nodes);
    static bool is_file_entry(const std::string& entry) { return entry.find(">>") != std::string::npos; }
    // The label the confirmations list: the node's display name.
    static std::string label_of(const COMPILER::Graph_node* node);
    // An inner node's label: its name and the packaged class it was found in.
    static std::string inner_label_of(const COMPILER::Graph_node* node, const COMPILER::Graph_node_class* graph);
};

} // namespace VGRAPH
} // namespace QV

#endif
