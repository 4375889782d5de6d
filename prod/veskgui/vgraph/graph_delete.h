// Deleting what is selected on the canvas: the selected wires and nodes of the graph on
// screen, inside open packaged nodes too, as one undo step "delete". Classes left without a
// node go afterwards as the setting "on_project_node_deletion" says, and the project's
// intrinsic source classes go once no node needs them.
//
//   Graph_delete::delete_selection(&project, Graph_delete::top_level_nodes(&project), &host);
//
// An open packaged node is spared while something inside it is selected; wires go before
// nodes, and nodes go from the last selected to the first.
#ifndef PROD_VESKGUI_VGRAPH_GRAPH_DELETE_H
#define PROD_VESKGUI_VGRAPH_GRAPH_DELETE_H

#include "prod/veskgui/project/project.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// What a delete needs of the canvas and the main window.
class Delete_host
{
public:
    virtual ~Delete_host() {}
    // Whether the main window exists; without it (the embedded editor) unused classes go
    // without asking.
    virtual bool has_main_frame() const { return false; }
    // Whether the view shows the inside of node; such a node is left before it goes.
    virtual bool is_view_root(const COMPILER::Graph_node* node) const { (void)node; return false; }
    virtual void unmaximize_node(COMPILER::Graph_node* node) { (void)node; }
    // Removes the nodes from the selection; the default clears their selected state.
    virtual void deselect(const std::vector<COMPILER::Graph_node*>& nodes);
    // The yes/no question before unused classes are removed; true for yes.
    virtual bool confirm_class_removal(const std::string& title, const std::string& heading,
                                       const std::vector<std::string>& class_names, const std::string& question)
    {
        (void)title, (void)heading, (void)class_names, (void)question;
        return false;
    }
    virtual void refresh_search_results() {}
};

class Graph_delete
{
public:
    // The project's top-level nodes in library order; empty without a project or library.
    static std::vector<COMPILER::Graph_node*> top_level_nodes(const VESKGUI::Project* project);
    // The selected nodes among nodes and, at any depth, inside those of them that are open
    // packaged nodes, each node before the nodes inside it.
    static std::vector<COMPILER::Graph_node*> selected_nodes(const std::vector<COMPILER::Graph_node*>& nodes);
    // Counts the selected wires among the nodes and inside their open packaged nodes, and
    // removes them unless count_only.
    static int delete_selected_attachments(const std::vector<COMPILER::Graph_node*>& nodes, bool count_only);
    // Deletes the selection of the graph whose nodes are given. False when there was nothing
    // to delete (no project, nothing selected): then no undo step is made.
    static bool delete_selection(VESKGUI::Project* project, const std::vector<COMPILER::Graph_node*>& nodes,
                                 Delete_host* host);

    static const char* const automatic_value;   // "Delete shader classes automatically"
    static const char* const prompt_value;      // "Prompt to confirm shader class deletion"
    static const char* const never_value;       // "Do not delete shader classes"
};

} // namespace VGRAPH
} // namespace QV

#endif
