// Growing the interface of a packaged (Ambrel) class: new interface parameters of a built-in
// type, parameters of inner nodes exported to the interface, and the instances kept in step
// (their parameters, their groups and their size). Every change is a command of Command_mgr
// inside the undo token "Graph_view::add_parameter_to_ambrel".
//
//   std::string error;
//   Ambrel_interface::add_new_parameter(&project, graph, "Color", true, "", "Color input", error);
//   Ambrel_interface::export_parameter(inner_node, true, "color", "r");   // interface color_r
#ifndef PROD_VESKGUI_VGRAPH_AMBREL_INTERFACE_H
#define PROD_VESKGUI_VGRAPH_AMBREL_INTERFACE_H

#include "prod/veskgui/project/project.h"

#include <string>

namespace QV {
namespace VGRAPH {

// Appends copies of the source's annotations to the target, written with the target; a
// "display_name" with a text also names the target.
void copy_parameter_annotations(const COMPILER::Graph_parameter& source, COMPILER::Graph_parameter& target);

// The value of a member path (".x", "[2]", "a.b") inside a value of type; false when the
// path does not resolve or the value lacks it.
bool member_value(const COMPILER::Graph_type_ptr& type, const COMPILER::Graph_value& value, const std::string& member,
                  COMPILER::Graph_value& out);
// Replaces that member inside value (a vector selection takes one number per component it
// names); false, changing nothing, when the path does not resolve or member_value does not
// fit it.
bool set_member_value(const COMPILER::Graph_type_ptr& type, COMPILER::Graph_value& value, const std::string& member,
                      const COMPILER::Graph_value& replacement);

class Ambrel_interface
{
public:
    // "position" and "normal" get "_input"; a name the class has on either side gets "_2",
    // "_3" ... after the name given.
    static std::string make_ambrel_parameter_name_unique(const COMPILER::Ambrel_node_class* graph,
                                                         const std::string& name);

    // A new interface parameter of the built-in type type_name from the names the user
    // typed: both filtered to what a parameter name may hold, the internal name (the display
    // name when empty) made a legal identifier and unique. Its name, or empty with error
    // set to what the user is shown.
    static std::string add_new_parameter(VESKGUI::Project* project, COMPILER::Ambrel_node_class* graph,
                                         const std::string& type_name, bool input, const std::string& internal_name,
                                         const std::string& display_name, std::string& error);

    // Exports the parameter of the name on one side of a node inside a packaged class: all
    // selected parameters of that side when it is selected itself, else it alone (or its
    // member, inputs only). The number of interface parameters made.
    static int export_parameter(COMPILER::Graph_node* node, bool input, const std::string& name,
                                const std::string& member);
    // One parameter (or member of an input) of node to the interface of its class; the new
    // interface name, or empty when the member does not resolve.
    static std::string add_parameter_to_ambrel(COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                                               bool input, const std::string& member);

    // After rows of total height added joined one side of the class: every instance grows
    // by it, the other side keeping its height.
    static void grow_instances(const COMPILER::Graph_node_class* node_class, bool input, float added);
    // After rows of total height removed left one side. An instance not taller than that
    // keeps its size: its rows are fitted when it is drawn next.
    static void shrink_instances(const COMPILER::Graph_node_class* node_class, bool input, float removed);

    // Every instance's parameters on one side take the class parameter's groups. The number
    // of instances.
    static int update_ambr_instance_groups(COMPILER::Ambrel_node_class* graph, bool inputs);
};

} // namespace VGRAPH
} // namespace QV

#endif
