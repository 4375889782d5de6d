// Spreads a change of one shader-graph node to everything that shows a result depending on
// it. Preview shader activations register a Clear_cache_callback; a change walks from the node
// downstream along the wires, into and out of packaged graphs, and for every place where an
// affected node is used at the top level of the project tells every callback the node's dotted
// name (the node first, then the enclosing instances outward: "n.i" for a node n inside a
// packaged graph used by the top-level node i) and tells the node's editor data to drop its
// previews (Graph_data event 3).
//
//   Graph_notifier(true).notify(node, input_name_or_null, false);
//
// Each node is handled once per walk however many paths lead to it, so a diamond costs no more
// than its nodes and a cycle read from a file ends. Deep graphs are walked without recursion.
#ifndef PREVIEW_SHARED_NOTIFIER_GRAPH_NOTIFIER_H
#define PREVIEW_SHARED_NOTIFIER_GRAPH_NOTIFIER_H

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_node;
class Graph_node_class;
} // namespace COMPILER
namespace VESKGUI {

class Graphics_window;

class Graph_notifier
{
public:
    class Clear_cache_callback
    {
    public:
        virtual ~Clear_cache_callback() {}
        virtual void clear_cache(std::string name) = 0;
        virtual void dependent_changed(const COMPILER::Graph_node* node) = 0;
    };

    // With clear false the walk only informs the editor data of the nodes.
    explicit Graph_notifier(bool clear) : m_clear(clear) {}

    // Class-wide, in registration order; a callback registered twice is called twice.
    static void register_notify_callback(Clear_cache_callback* callback);
    // Removes the first registration; nothing when there is none.
    static void unregister_notify_callback(Clear_cache_callback* callback);
    static void register_graphics_window(Graphics_window* window);
    static void unregister_graphics_window(Graphics_window* window);
    static const std::vector<Graphics_window*>& get_graphics_windows();

    // The walk from node; name is the node's input through which the change came (null: the
    // node itself changed); inside tells that the walk entered a packaged graph from its
    // inputs, so that it does not spread through the graph's results to its other instances.
    void notify(COMPILER::Graph_node* node, const char* name, bool inside);
    // A packaged graph: drops its compiled form, then every instance in instance order.
    void notify(COMPILER::Graph_node_class* node_class);
    // The leaf step of the walk: every dotted name of node (prefix in front), each at the top
    // level reported to the callbacks with changed, whose editor data then drops its previews.
    void build_name_and_clear_cache(const COMPILER::Graph_node* node, const std::string& prefix,
                                    COMPILER::Graph_node* changed);

private:
    struct Walk;
    void run(Walk& walk);

    bool m_clear;
};

} // namespace VESKGUI
} // namespace QV

#endif
