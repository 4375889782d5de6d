// The graph editor's model commands: every change the editor makes to the shader-graph model
// and the project goes through one of them. Each opens an undo token named after itself for
// exactly the change, so a command on its own is one undo step and a command inside a larger
// token is part of that step:
//
//   Command_mgr::project_delete_node(&project, node);        // one step "project_delete_node"
//   {
//       Undo_token edit("parameter edit");
//       Command_mgr::set_parameter_value(node, parameter, value);   // part of "parameter edit"
//   }
//
// Afterwards most commands tell the change notifier which node or class changed, so that
// previews depending on it are made again. A command whose required pointer is null does
// nothing and opens no token. What the model refuses it reports itself; the command's token
// still closes and records a checkpoint equal to the state before.
//
// Removing commands hand the removed object back: a class must outlive its instances, and a
// node may be referred to until the caller lets it go.
#ifndef PROD_VESKGUI_VGRAPH_COMMAND_MGR_H
#define PROD_VESKGUI_VGRAPH_COMMAND_MGR_H

#include "prod/veskgui/project/project.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VGRAPH {

// Where a live parameter change goes while the user drags a value: the preview renderer.
class Interactive_change_target
{
public:
    virtual ~Interactive_change_target() {}
    // node: the node whose shader shows the change; origin: the node whose parameter changes.
    virtual bool interactive_parameter_change(const std::string& node, const std::string& origin,
                                              const std::string& parameter,
                                              const COMPILER::Graph_value& value) = 0;
};

class Command_mgr
{
public:
    typedef COMPILER::Graph_node Graph_node;
    typedef COMPILER::Graph_node_class Graph_node_class;
    typedef COMPILER::Ambrel_node_class Ambrel_node_class;
    typedef COMPILER::Graph_library Graph_library;
    typedef COMPILER::Graph_parameter Graph_parameter;
    typedef COMPILER::Graph_value Graph_value;
    typedef VESKGUI::Project Project;

    static void rename_class(Graph_node_class* c, const char* name);
    static void rename_node(Graph_node* n, const char* name);
    static void set_name(Graph_node* n, const char* name);

    static void remove_parameter(Graph_node_class* c, bool input, const char* name);
    static int append_parameter(Graph_node_class* c, bool input, const Graph_parameter& p);
    static std::unique_ptr<Graph_node> create_class_instance(Graph_node_class* c, const char* name);
    // p is one of n's parameters (or c's for the class default).
    static void set_parameter_value(Graph_node* n, Graph_parameter* p, const Graph_value& v);
    static void set_parameter_value(Graph_node_class* c, Graph_parameter* p, const Graph_value& v);

    static std::unique_ptr<Graph_node_class> library_remove_class(Graph_library* l, Graph_node_class* c);
    static Graph_node_class* library_add_class(Graph_library* l, std::unique_ptr<Graph_node_class> c);
    static std::unique_ptr<Graph_node> library_remove_node(Graph_library* l, Graph_node* n);
    static Graph_node* library_add_node(Graph_library* l, std::unique_ptr<Graph_node> n);
    static Graph_node_class* project_add_class(Project* pr, std::unique_ptr<Graph_node_class> c);
    static void rename_parameter(Ambrel_node_class* c, bool input, const char* old_name,
                                 const char* new_name, const char* display_name);

    // The node's own parameter lists; wires of a removed parameter go with it.
    static void remove_parameter(Graph_node* n, bool input, const char* name);
    static void insert_parameter(Graph_node* n, bool input, int index, const Graph_parameter& p);
    static void append_parameter(Graph_node* n, bool input, const Graph_parameter& p);
    // Moves parameter from to before position to of the chosen list (parameter reordering).
    static void move_parameter(Graph_node* n, bool input, int from, int to);

    // Changes of the canvas's own state are undo steps as well, and mark the project
    // modified: the mouse code calls these once a drag ends.
    static void move_nodes(const std::vector<Graph_node*>& nodes, float dx, float dy);
    static void resize_node(Graph_node* n, bool open, float width, float height);
    // Renames the group of key group_key (.A.B) among the chosen parameters of n: every
    // parameter in it or below it takes the new name at that level.
    static void rename_parameter_group(Graph_node* n, bool input, const std::string& group_key,
                                       const char* new_name);

    static std::unique_ptr<Graph_node> project_remove_node(Project* pr, Graph_node* n);
    static Graph_node* project_add_node(Project* pr, std::unique_ptr<Graph_node> n);
    static std::unique_ptr<Graph_node> ambrel_remove_node(Ambrel_node_class* c, Graph_node* n);
    static Graph_node* ambrel_add_node(Ambrel_node_class* c, std::unique_ptr<Graph_node> n);

    static void remove_output_attachment(Graph_node* n, const char* output);
    static void remove_input_attachment(Graph_node* n, const char* input);
    static void remove_output_attachment(Ambrel_node_class* c, const char* output);
    static void remove_input_attachment(Ambrel_node_class* c, const char* input);
    static void set_input_attachment(Graph_node* n, const char* input, Graph_node* src,
                                     const char* output, bool flag);
    static void set_input_attachment(Ambrel_node_class* c, const char* input, Graph_node* src,
                                     const char* output, bool flag);
    // An earlier wire into the same input (or member) is removed first.
    static void replace_input_attachment(Graph_node* n, const char* input, Graph_node* src,
                                         const char* output, bool flag);
    static void replace_input_attachment(Ambrel_node_class* c, const char* input, Graph_node* src,
                                         const char* output, bool flag);
    // The inner node named like the component realises it: the old one is renamed away, n
    // (when given) takes the name.
    static void replace_material_component_attachment(Ambrel_node_class* c, Project* pr,
                                                      const char* component, Graph_node* n);

    // Removes the node's wires on both sides, the inner nodes of its packaged class when it is
    // the class's last instance, then the node: one undo step.
    static void project_delete_node(Project* pr, Graph_node* n);
    static void ambrel_delete_node(Ambrel_node_class* c, Graph_node* n, Project* pr);

    static void delete_node_class_nodes(Project* pr, const Graph_node_class* c);
    // Removes c from the project when no node uses it, after doing the same for the classes
    // of its inner nodes.
    static void check_node_class_for_instances(Project* pr, const Graph_node_class* c);
    static void has_node_class_instances(Project* pr, const Graph_node_class* c, bool& result);

    // Sorts the classes c needs (the classes of its inner nodes at any depth, then c) into
    // those project_classes lacks (missing, mapped to null in visited) and those it has under
    // another definition (differing); every class with a namesake is mapped to it in visited.
    static void check_classes(const Graph_node_class* c,
                              const std::map<std::string, Graph_node_class*>& project_classes,
                              std::vector<const Graph_node_class*>& missing,
                              std::vector<const Graph_node_class*>& differing,
                              COMPILER::Graph_class_map& correspondence,
                              COMPILER::Graph_class_map& visited);

    // Appends to out the bytes of text that may stand in a parameter name at their position.
    static void test_chars_for_validness(const char* text, std::string& out);

    // A live change while a value is dragged: the renderer hears of it for the origin and for
    // every node downstream of it; the model takes the value, without an undo step.
    static bool set_parameter_value_interactive(Interactive_change_target* r, Graph_node* n,
                                                Graph_node* origin, Graph_parameter* p,
                                                const Graph_value& v);
    // The undoable set_parameter_value of a value the user entered or a drag ended on: the
    // renderer r (null: none) hears of it first, as of a live change, so that the programs
    // that hold the value as a uniform are kept when the notifier reports the change.
    static void set_parameter_value(Interactive_change_target* r, Graph_node* n, Graph_parameter* p,
                                    const Graph_value& v);

private:
    // Tells r of a change of origin's parameter for n and each node downstream of it, each
    // once; false when one of them could not take it as a uniform.
    static bool reach_downstream(Interactive_change_target* r, Graph_node* n, Graph_node* origin,
                                 const std::string& parameter, const Graph_value& v);
    static void notify(Graph_node* n, const char* parameter);
    static void notify(Graph_node_class* c);
    static void parameters_changed(Graph_node* n, const std::string& name);
    static void delete_node(Ambrel_node_class* c, Graph_node* n, Project* pr);
};

// The name under which an input's attachment is removed: the input's name, joined with the
// attachment's member.
std::string connector_name(const std::string& input, const std::string& member);

} // namespace VGRAPH
} // namespace QV

#endif
