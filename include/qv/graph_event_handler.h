// Change notifications of the graph model. A host installs one handler on a library
// (IGraph_library::set_event_handler; the model also takes one per node class and node), which
// is not owned and must outlive the installation, and hears of the changes made through the
// model's operations. Every operation has an empty default body. Parameter types select a
// list: 0 inputs, 1 outputs, 2 internal inputs, 3 internal outputs of a packaged graph (a
// packaged graph's outputs, seen from inside). The objects named are the model's own, which a
// host only compares or passes on.
#ifndef QV_GRAPH_EVENT_HANDLER_H
#define QV_GRAPH_EVENT_HANDLER_H

#include <string>

namespace QV {
namespace COMPILER {

class Graph_library;
class Graph_node;
class Graph_node_class;
class Ambrel_node_class;

class Graph_event_handler {
public:
    virtual ~Graph_event_handler() = default;

    virtual void name_changed(Graph_node* node, const std::string& old_name, const std::string& new_name)
    {
        (void)node, (void)old_name, (void)new_name;
    }
    // Sent before the value changes.
    virtual void parameter_value_changed(Graph_node* node, int type, const std::string& name)
    {
        (void)node, (void)type, (void)name;
    }
    virtual void parameter_value_changed(Graph_node_class* node_class, int type, const std::string& name)
    {
        (void)node_class, (void)type, (void)name;
    }
    virtual void attachment_created(Graph_node* node, int type, const std::string& name, const std::string& member)
    {
        (void)node, (void)type, (void)name, (void)member;
    }
    virtual void attachment_created(Graph_node_class* node_class, int type, const std::string& name,
                                    const std::string& member)
    {
        (void)node_class, (void)type, (void)name, (void)member;
    }
    virtual void attachment_deleted(Graph_node* node, int type, const std::string& name, const std::string& member)
    {
        (void)node, (void)type, (void)name, (void)member;
    }
    virtual void attachment_deleted(Graph_node_class* node_class, int type, const std::string& name,
                                    const std::string& member)
    {
        (void)node_class, (void)type, (void)name, (void)member;
    }
    virtual void parameter_added(Graph_node_class* node_class, int type, const std::string& name)
    {
        (void)node_class, (void)type, (void)name;
    }
    virtual void parameter_deleted(Graph_node_class* node_class, int type, const std::string& name)
    {
        (void)node_class, (void)type, (void)name;
    }
    virtual void instance_created(Graph_node_class* node_class, Graph_node* node) { (void)node_class, (void)node; }
    virtual void instance_destroyed(Graph_node_class* node_class, Graph_node* node) { (void)node_class, (void)node; }
    virtual void node_added(Ambrel_node_class* graph, Graph_node* node) { (void)graph, (void)node; }
    virtual void node_removed(Ambrel_node_class* graph, Graph_node* node) { (void)graph, (void)node; }
    virtual void node_added(Graph_library* library, Graph_node* node) { (void)library, (void)node; }
    virtual void node_removed(Graph_library* library, Graph_node* node) { (void)library, (void)node; }
    virtual void class_added(Graph_library* library, Graph_node_class* node_class) { (void)library, (void)node_class; }
    virtual void class_removed(Graph_library* library, Graph_node_class* node_class) { (void)library, (void)node_class; }
};

} // namespace COMPILER
} // namespace QV

#endif
