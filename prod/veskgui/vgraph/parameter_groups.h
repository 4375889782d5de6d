// Named, nested groups of parameters. A group is no model object: each parameter carries its
// path in an "in_group" annotation, a struct of String fields "p0", "p1", ... naming the groups
// outermost first. For a packaged class the class's parameters hold the paths; its instances
// carry copies that are not written, renewed after every change.
//
//   Parameter_groups::set_parameter_group(parameter, "A.B");     // in B inside A
//   Parameter_groups::add_remove_group(node, true, "C");          // the selected rows into C
#ifndef PROD_VESKGUI_VGRAPH_PARAMETER_GROUPS_H
#define PROD_VESKGUI_VGRAPH_PARAMETER_GROUPS_H

#include "prod/veskgui/vgraph/graph_node_ui.h"

#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

class Parameter_groups
{
public:
    enum Select_command { SELECT_ALL = 6293, DESELECT_ALL = 6294, INVERT = 6295 };

    // The group names of the parameter, outermost first.
    static std::vector<std::string> levels(const COMPILER::Graph_parameter& parameter);
    // Replaces the annotation; no levels: no annotation.
    static void set_levels(COMPILER::Graph_parameter& parameter, const std::vector<std::string>& levels);

    // path: dotted (A.B); a trailing empty part is dropped, inner empty parts are levels.
    static void set_parameter_group(COMPILER::Graph_parameter& parameter, const std::string& path);
    // path: the dotted path of a selected group, or null for the parameter's own group.
    static void add_group(COMPILER::Graph_parameter& parameter, const std::string& name, const char* path);
    static void remove_group(COMPILER::Graph_parameter& parameter, const char* path);
    // On every parameter at any depth of the tree, taken from list when it has one of the name.
    static void add_group(const Graph_node_ui::Group_tree& tree, COMPILER::Graph_parameter_list& list,
                          const std::string& name, const char* path);
    static void remove_group(const Graph_node_ui::Group_tree& tree, COMPILER::Graph_parameter_list& list,
                             const char* path);

    // Groups (a name) or ungroups (null) the selected top-level rows of one side of a node of
    // a packaged class, inside an undo token; false for a node of another class.
    static bool add_remove_group(COMPILER::Graph_node* node, bool input, const char* name,
                                 const std::string& context = std::string());
    // Renames the level of the group key (.A.B) on the class's parameters of one side.
    static void rename_group(COMPILER::Ambrel_node_class* graph, const std::string& key, const std::string& new_name,
                             bool input);

    static void select_groups(Graph_node_ui* ui, const std::string& prefix, const Graph_node_ui::Group_tree& tree,
                              int command);
    static void expand_collapse_groups(Graph_node_ui* ui, const std::string& context, const std::string& prefix,
                                       const Graph_node_ui::Group_tree& tree, bool open);
};

} // namespace VGRAPH
} // namespace QV

#endif
