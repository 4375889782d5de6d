/*
 * Carries a change in a shader graph to everything that depends on it, so that cached previews are
 * dropped. Each notify starts a Walk with one frame, and run works through its stack depth first:
 * along outputs to consumers, out of a packaged graph to its instances, and into a packaged graph
 * through the input that was reached. The sets in the Walk stop repeated visits, which also ends
 * cycles. For a node met for the first time, build_name_and_clear_cache works out its full names
 * and calls the registered callbacks. The callback and window lists are shared by the whole
 * process and hold pointers they do not own.
 */
#include "preview/shared/notifier/graph_notifier.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace QV {
namespace VESKGUI {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_data;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;

namespace {

// Built on first use, so registration works even during static initialisation. A callback must be
// unregistered before it is destroyed, since the list keeps its bare pointer.
std::vector<Graph_notifier::Clear_cache_callback*>& callbacks()
{
    static std::vector<Graph_notifier::Clear_cache_callback*> list;
    return list;
}

std::vector<Graphics_window*>& windows()
{
    static std::vector<Graphics_window*> list;
    return list;
}

// Removes one occurrence: an item registered twice needs two removals, and an unknown item changes
// nothing.
template <class T>
void remove_first(std::vector<T*>& list, T* item)
{
    typename std::vector<T*>::iterator found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}

} // namespace

// One walk: what it has done already, and the frames still to finish.
struct Graph_notifier::Walk {
    // A node's part of the walk runs in phases, as the steps follow one another; a frame
    // remembers where it stands, so that a consumer's whole walk comes before the next one.
    struct Frame {
        enum Phase { LEAF, DOWNSTREAM, MATERIAL, INTO_GRAPH, DONE };
        Graph_node* node = nullptr;
        Graph_node_class* node_class = nullptr;   // a class frame when set
        std::string name;
        // Tells an arrival without an input from one by an input with an empty name; only a frame
        // with a name may enter a packaged graph.
        bool has_name = false;
        // Set once the walk has gone into a packaged graph through an input. Such a frame does not
        // climb back out at the graph's outputs.
        bool inside = false;
        Phase phase = LEAF;
        // In a class frame this counts the instances instead of the outputs.
        std::size_t output = 0;
        std::size_t attachment = 0;
        bool into_started = false;
        // Stays null when there is no packaged graph to enter, which ends the frame.
        const Graph_parameter* input = nullptr;
        std::size_t inner = 0;
    };

    // Nodes whose caches are already cleared in this walk; being here does not mean that their
    // consumers were visited.
    std::set<const Graph_node*> leaves;
    // Keyed by `inside` too, because a node reached from outside climbs to its owner's instances
    // and one reached from inside does not.
    std::set<std::pair<const Graph_node*, bool>> downstream;
    // Keyed by the input name as well, since each input of a graph can feed different inner nodes.
    std::set<std::tuple<const Graph_node*, std::string, bool>> entered;
    std::set<const Graph_node_class*> classes;
    std::vector<Frame> frames;

    // Copies the name, so callers may pass a pointer to a local. The push can move the whole
    // vector: a reference to an earlier frame is no longer valid afterwards.
    void push_node(Graph_node* node, const std::string* name, bool inside)
    {
        if (!node)
            return;
        Frame frame;
        frame.node = node;
        frame.has_name = name != nullptr;
        if (name)
            frame.name = *name;
        frame.inside = inside;
        frames.push_back(frame);
    }
    void push_class(Graph_node_class* node_class)
    {
        if (!node_class || !classes.insert(node_class).second)
            return;
        Frame frame;
        frame.node_class = node_class;
        frames.push_back(frame);
    }
};

void Graph_notifier::register_notify_callback(Clear_cache_callback* callback)
{
    callbacks().push_back(callback);
}

void Graph_notifier::unregister_notify_callback(Clear_cache_callback* callback)
{
    remove_first(callbacks(), callback);
}

void Graph_notifier::register_graphics_window(Graphics_window* window)
{
    windows().push_back(window);
}

void Graph_notifier::unregister_graphics_window(Graphics_window* window)
{
    remove_first(windows(), window);
}

// Hands out the live list, so registering or unregistering a window while iterating over it
// invalidates the iterators.
const std::vector<Graphics_window*>& Graph_notifier::get_graphics_windows() { return windows(); }

// Builds names from the inside out: node "a" in a graph with an instance "b" at the top level
// gives "a.b", and a second instance "c" also gives "a.c". Callbacks run once for each finished
// name. A packaged graph without instances yields no name, so nothing is called for it.
void Graph_notifier::build_name_and_clear_cache(const Graph_node* node, const std::string& prefix,
                                                Graph_node* changed)
{
    // Each pending entry is a node with the name built up to it and the packaged graphs the
    // name passed through; a graph met again on one name (a graph that holds itself) ends
    // that name.
    struct Pending {
        const Graph_node* node;
        std::string name;
        std::vector<const Ambrel_node_class*> graphs;
    };
    std::vector<Pending> pending;
    pending.push_back(Pending{node, prefix, {}});
    while (!pending.empty()) {
        Pending current = std::move(pending.back());
        pending.pop_back();
        if (!current.node)
            continue;
        current.name += current.node->get_name();
        const Ambrel_node_class* owner = current.node->get_owner();
        if (owner) {
            if (std::find(current.graphs.begin(), current.graphs.end(), owner) !=
                current.graphs.end())
                continue;
            // Recorded per name, not per call, so one graph may appear on several separate names.
            current.graphs.push_back(owner);
            const std::vector<Graph_node*>& instances = owner->instances();
            // Pushed in reverse because the stack is taken from its end; the first instance is
            // handled first.
            for (std::size_t i = instances.size(); i-- > 0;)
                pending.push_back(Pending{instances[i], current.name + ".", current.graphs});
            continue;
        }
        if (m_clear) {
            // Read the length on every step: a callback may unregister itself.
            for (std::size_t i = 0; i < callbacks().size(); ++i)
                callbacks()[i]->clear_cache(current.name);
            // A separate loop, so that every cache is cleared for this name before any callback
            // hears of the dependent change.
            for (std::size_t i = 0; i < callbacks().size(); ++i)
                callbacks()[i]->dependent_changed(changed);
        }
        // Sent even when m_clear is off, and once for each finished name.
        if (changed && changed->get_data())
            changed->get_data()->event(Graph_data::PREVIEWS_INVALID, changed, std::string(),
                                       std::string());
    }
}

void Graph_notifier::notify(Graph_node_class* node_class)
{
    Walk walk;
    walk.push_class(node_class);
    run(walk);
}

void Graph_notifier::notify(Graph_node* node, const char* name, bool inside)
{
    Walk walk;
    // The string only has to live until push_node has copied it. A null name stays distinct from
    // an empty one.
    const std::string input = name ? name : "";
    walk.push_node(node, name ? &input : nullptr, inside);
    run(walk);
}

void Graph_notifier::run(Walk& walk)
{
    while (!walk.frames.empty()) {
        // Fetched again on each turn, because a push may have moved the frames. Every branch
        // therefore updates the frame before it pushes.
        Walk::Frame& frame = walk.frames.back();

        if (frame.node_class) {
            Graph_node_class* node_class = frame.node_class;
            if (frame.phase == Walk::Frame::LEAF) {
                // Happens once per class in a walk, as push_class refuses a class it has seen.
                if (Ambrel_node_class* graph = as_packaged(node_class))
                    graph->drop_flattened();
                frame.phase = Walk::Frame::DOWNSTREAM;
            }
            const std::vector<Graph_node*>& instances = node_class->instances();
            if (frame.output >= instances.size()) {
                walk.frames.pop_back();
                continue;
            }
            Graph_node* instance = instances[frame.output++];
            // No name is passed, so an instance reached this way spreads the change to its
            // consumers but is not entered.
            walk.push_node(instance, nullptr, false);
            continue;
        }

        Graph_node* node = frame.node;
        switch (frame.phase) {
        case Walk::Frame::LEAF:
            frame.phase = Walk::Frame::DOWNSTREAM;
            if (walk.leaves.insert(node).second)
                build_name_and_clear_cache(node, std::string(), node);
            // A node already walked in this mode skips to INTO_GRAPH instead of ending, because it
            // may have been reached by a different input this time.
            if (!walk.downstream.insert(std::make_pair(node, frame.inside)).second)
                frame.phase = Walk::Frame::INTO_GRAPH;
            continue;

        case Walk::Frame::DOWNSTREAM: {
            const COMPILER::Graph_parameter_list& outputs = node->outputs();
            // Moves past outputs with nothing left. With 2, 0 and 1 attachments the order is
            // output 0 twice, then output 2.
            while (frame.output < outputs.size() &&
                   frame.attachment >= outputs[frame.output].attachments().size()) {
                ++frame.output;
                frame.attachment = 0;
            }
            if (frame.output >= outputs.size()) {
                frame.phase = Walk::Frame::MATERIAL;
                continue;
            }
            // Copied along with `inside`, since the push below may invalidate `frame`.
            const COMPILER::Graph_attachment attachment =
                outputs[frame.output].attachments()[frame.attachment++];
            const bool inside = frame.inside;
            if (attachment.node)
                walk.push_node(attachment.node, &attachment.target, inside);
            else if (!inside && node->get_owner())
                walk.push_class(node->get_owner());
            continue;
        }

        case Walk::Frame::MATERIAL: {
            frame.phase = Walk::Frame::INTO_GRAPH;
            Ambrel_node_class* owner = node->get_owner();
            // A material component affects the whole graph, so all its nodes and instances are
            // cleared. They enter only `leaves` and get no frames, so a later arrival can still
            // walk their consumers.
            if (owner && owner->is_graph() && Ambrel_node_class::is_material_component(node->get_name())) {
                for (const std::unique_ptr<Graph_node>& inner : owner->nodes())
                    if (walk.leaves.insert(inner.get()).second)
                        build_name_and_clear_cache(inner.get(), std::string(), inner.get());
                for (Graph_node* instance : owner->instances())
                    if (walk.leaves.insert(instance).second)
                        build_name_and_clear_cache(instance, std::string(), instance);
            }
            continue;
        }

        case Walk::Frame::INTO_GRAPH: {
            if (!frame.into_started) {
                // The lookup runs once; later turns of this frame only continue through the
                // attachments.
                frame.into_started = true;
                Ambrel_node_class* graph = as_packaged(node->get_class());
                if (graph && frame.has_name &&
                    walk.entered.insert(std::make_tuple(node, frame.name, frame.inside)).second) {
                    std::string head, member;
                    Graph_parameter::split_attachment_name(frame.name, head, member);
                    // Only the head selects the input, so a change to one member is treated as a
                    // change to the whole input.
                    frame.input = graph->inputs().find(head);
                }
            }
            if (!frame.input) {
                walk.frames.pop_back();
                continue;
            }
            // The graph input's attachments name the inner inputs it feeds.
            const std::vector<COMPILER::Graph_attachment>& inner = frame.input->attachments();
            while (frame.inner < inner.size() && !inner[frame.inner].node)
                ++frame.inner;
            if (frame.inner >= inner.size()) {
                walk.frames.pop_back();
                continue;
            }
            const COMPILER::Graph_attachment attachment = inner[frame.inner++];
            // The inner node is walked as inside, and its own frame finishes before the next
            // attachment is taken.
            walk.push_node(attachment.node, &attachment.target, true);
            continue;
        }

        case Walk::Frame::DONE:
            walk.frames.pop_back();
            continue;
        }
    }
}

} // namespace VESKGUI
} // namespace QV
