/*
 * Checks which nodes a graph change reaches, in what order and under which names, by running the
 * notifier over small graphs built in memory. Two recording callbacks append to one shared list,
 * so the list shows the order of calls across callbacks as well as the names, and a counter
 * attached to each node tells how often its previews were dropped. The base fixture registers the
 * callbacks before a test and takes them off afterwards, because registrations belong to the class
 * and would outlive the test object. A derived fixture adds a packaged graph with two instances.
 */
#include "preview/shared/notifier/graph_notifier.h"

#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::COMPILER;
using QV::VESKGUI::Graph_notifier;

// Every call a callback receives, as "<id> clear <name>" and "<id> dep <node>".
class Recorder : public Graph_notifier::Clear_cache_callback
{
public:
    Recorder(std::vector<std::string>* calls, const char* id) : m_calls(calls), m_id(id) {}
    void clear_cache(std::string name) override { m_calls->push_back(m_id + " clear " + name); }
    void dependent_changed(const Graph_node* node) override
    {
        m_calls->push_back(m_id + " dep " + node->get_name());
    }

private:
    std::vector<std::string>* m_calls;
    std::string m_id;
};

// Counts the preview invalidations its node receives.
class Preview_counter : public Graph_data
{
public:
    explicit Preview_counter(std::map<std::string, int>* counts) : m_counts(counts) {}
    void event(Event_code code, Graph_node* node, const std::string&, const std::string&) override
    {
        // Counts are keyed by the node's bare name, so drops made for "n.i1" and "n.i2" both land
        // on "n".
        if (code == PREVIEWS_INVALID)
            ++(*m_counts)[node->get_name()];
    }

private:
    std::map<std::string, int>* m_counts;
};

// Hands back an empty result whatever graph it is given; the tests ask only whether a cached form
// is present, not what it holds.
class Fake_flattener : public Graph_flattener
{
public:
    std::unique_ptr<Flattened_graph> flatten(const Ambrel_node_class&) override
    {
        return std::unique_ptr<Flattened_graph>(new Flattened_graph());
    }
};

class Notifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const Graph_type_ptr color = Graph_type_table::builtins().find("Color");
        ASSERT_TRUE(color);
        std::unique_ptr<Graph_node_class> mix(new Source_node_class("Mix", "mix.kvd"));
        mix->append_parameter(true, Graph_parameter(color, "a"));
        mix->append_parameter(true, Graph_parameter(color, "b"));
        mix->append_parameter(false, Graph_parameter(color, "result"));
        m_mix = library.add_class(std::move(mix));
        Graph_notifier::register_notify_callback(&first);
        Graph_notifier::register_notify_callback(&second);
    }
    // The recorders die with the fixture, so no pointer to them may stay in the class-wide list. A
    // test that has already unregistered them does no harm, since removing an absent callback does
    // nothing.
    void TearDown() override
    {
        Graph_notifier::unregister_notify_callback(&first);
        Graph_notifier::unregister_notify_callback(&second);
    }

    // A null graph puts the node at the top level of the library, and a null class makes it an
    // instance of Mix. Ownership moves into the graph or library, so the returned pointer is only
    // borrowed.
    Graph_node* add(const std::string& name, Ambrel_node_class* graph = nullptr,
                    Graph_node_class* node_class = nullptr)
    {
        std::unique_ptr<Graph_node> node = (node_class ? node_class : m_mix)->create_instance(name);
        node->set_data(std::unique_ptr<Graph_data>(new Preview_counter(&previews)));
        return graph ? graph->add_node(std::move(node)) : library.add_node(std::move(node));
    }
    // The source end is fixed to "result", the output of Mix; an instance of G ends in "out" and
    // has to be wired by hand. A failed assertion returns from this helper only, and the test goes
    // on.
    static void wire(Graph_node* from, Graph_node* to, const char* input)
    {
        ASSERT_TRUE(to->set_input_attachment(input, from, "result", false));
    }
    // Only the clear_cache calls of the first callback.
    std::vector<std::string> cleared() const
    {
        std::vector<std::string> names;
        // The prefix is 8 characters long, so "1 clear n.i1" yields "n.i1", while "1 dep n" and
        // the calls of the second callback are left out.
        for (const std::string& call : calls)
            if (call.compare(0, 8, "1 clear ") == 0)
                names.push_back(call.substr(8));
        return names;
    }

    Graph_library library;
    std::vector<std::string> calls;
    std::map<std::string, int> previews;
    Recorder first{&calls, "1"};
    Recorder second{&calls, "2"};
    Fake_flattener m_flattener;

private:
    Graph_node_class* m_mix = nullptr;
};

TEST_F(Notifier, a_diamond_names_every_node_once_in_walk_order)
{
    Graph_node* a = add("A");
    Graph_node* b = add("B");
    Graph_node* c = add("C");
    Graph_node* d = add("D");
    wire(a, b, "a");
    wire(a, c, "a");
    wire(b, d, "a");
    wire(c, d, "b");
    Graph_notifier(true).notify(a, nullptr, false);
    // The walk goes deep first: D is reached through B before C is handled, and the later wire
    // from C to D adds nothing. For each name, both callbacks get clear_cache before either gets
    // dependent_changed.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "1 clear A", "2 clear A", "1 dep A", "2 dep A",
                         "1 clear B", "2 clear B", "1 dep B", "2 dep B",
                         "1 clear D", "2 clear D", "1 dep D", "2 dep D",
                         "1 clear C", "2 clear C", "1 dep C", "2 dep C"}));
    EXPECT_EQ(previews, (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}}));
}

TEST_F(Notifier, stacked_diamonds_cost_one_visit_per_node)
{
    // 40 diamonds in a row have 2^40 paths from the first node to the last.
    Graph_node* top = add("n0");
    for (int i = 0; i < 40; ++i) {
        Graph_node* left = add("l" + std::to_string(i));
        Graph_node* right = add("r" + std::to_string(i));
        Graph_node* bottom = add("n" + std::to_string(i + 1));
        wire(top, left, "a");
        wire(top, right, "a");
        wire(left, bottom, "a");
        wire(right, bottom, "b");
        top = bottom;
    }
    // By now top points at n40, so the first node is looked up by name.
    Graph_notifier(true).notify(library.lookup_node("n0"), nullptr, false);
    // The first node plus three new ones for each diamond: 1 + 40 * 3 = 121.
    EXPECT_EQ(cleared().size(), 121u);
    EXPECT_EQ(previews["n40"], 1);
}

TEST_F(Notifier, a_cycle_read_from_a_file_ends)
{
    Graph_node* a = add("A");
    Graph_node* b = add("B");
    wire(a, b, "a");
    wire(b, a, "a");
    // Starts as if the change had come in over the wire from B; A is still reported once when the
    // walk gets back to it.
    Graph_notifier(true).notify(a, "a", false);
    EXPECT_EQ(cleared(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Notifier, a_long_chain_is_walked_without_recursion)
{
    Graph_node* previous = add("c0");
    for (int i = 1; i < 20000; ++i) {
        Graph_node* next = add("c" + std::to_string(i));
        wire(previous, next, "a");
        previous = next;
    }
    // With clear false the callbacks stay silent, so the preview counters are the only trace of
    // the walk.
    Graph_notifier(false).notify(library.lookup_node("c0"), nullptr, false);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(previews.size(), 20000u);
    EXPECT_EQ(previews["c19999"], 1);
}

// A packaged graph G with input x and output out; its node n reads x and feeds out. G is used
// by the top-level nodes i1 and i2, and i1 feeds the top-level node t.
class Packaged_graph : public Notifier
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the Mix class that add falls back on for n and t.
        Notifier::SetUp();
        const Graph_type_ptr color = Graph_type_table::builtins().find("Color");
        std::unique_ptr<Ambrel_node_class> graph(new Ambrel_node_class("G", false));
        graph->append_parameter(true, Graph_parameter(color, "x"));
        graph->append_parameter(false, Graph_parameter(color, "out"));
        g = static_cast<Ambrel_node_class*>(library.add_class(std::move(graph)));
        n = add("n", g);
        // The null source node stands for the enclosing graph, so this reads the graph's own input
        // x.
        ASSERT_TRUE(n->set_input_attachment("a", nullptr, "x", false));
        // The wire to the graph's result is entered at both ends: n's output lists "out" with a
        // null node for the graph, and the graph's "out" lists n.
        n->outputs().find("result")->add_attachment("", nullptr, "out", false);
        g->outputs().find("out")->add_attachment("", n, "result", false);
        i1 = add("i1", nullptr, g);
        i2 = add("i2", nullptr, g);
        t = add("t");
        ASSERT_TRUE(t->set_input_attachment("a", i1, "out", false));
        // Fills the cached compiled form, so that a test can tell a dropped form from one that was
        // never built.
        g->get_flattened(m_flattener);
    }

    Ambrel_node_class* g = nullptr;
    Graph_node* n = nullptr;
    Graph_node* i1 = nullptr;
    Graph_node* i2 = nullptr;
    Graph_node* t = nullptr;
};

TEST_F(Packaged_graph, an_inner_change_names_the_node_by_every_instance_and_leaves_by_the_result)
{
    Graph_notifier(true).notify(n, nullptr, false);
    // The inner node is named once for each instance of G; then the change leaves through "out",
    // and i1 is followed by its reader t before i2 has its turn.
    EXPECT_EQ(cleared(), (std::vector<std::string>{"n.i1", "n.i2", "i1", "t", "i2"}));
    EXPECT_EQ(calls[0], "1 clear n.i1");
    // Entry 1 is the second callback's clear. dependent_changed receives the node itself, so its
    // record shows the bare name without an instance.
    EXPECT_EQ(calls[2], "1 dep n");
    EXPECT_EQ(g->get_cached_flattened(), nullptr);
    // One drop for each dotted name: "n.i1" and "n.i2".
    EXPECT_EQ(previews["n"], 2);
}

TEST_F(Packaged_graph, a_walk_entering_by_an_input_stays_inside_the_graph)
{
    Graph_notifier(true).notify(i1, "x", false);
    // n is also named under i2 because naming covers both instances of G, yet i2 itself is absent:
    // the walk came in through x and does not leave by the graph's result.
    EXPECT_EQ(cleared(), (std::vector<std::string>{"i1", "t", "n.i1", "n.i2"}));
    // The change came from outside and left the graph's contents alone, so the compiled form is
    // kept.
    EXPECT_NE(g->get_cached_flattened(), nullptr);
}

TEST_F(Packaged_graph, a_graph_without_instances_only_drops_its_compiled_form)
{
    std::unique_ptr<Ambrel_node_class> lone(new Ambrel_node_class("Lone", false));
    Ambrel_node_class* graph = static_cast<Ambrel_node_class*>(library.add_class(std::move(lone)));
    graph->get_flattened(m_flattener);
    ASSERT_NE(graph->get_cached_flattened(), nullptr);
    Graph_notifier(true).notify(graph);
    EXPECT_EQ(graph->get_cached_flattened(), nullptr);
    EXPECT_TRUE(calls.empty());
    Graph_notifier(true).notify(static_cast<Graph_node_class*>(g));
    // A change of the class spreads from its instances outward, so the inner node n is not named.
    EXPECT_EQ(cleared(), (std::vector<std::string>{"i1", "t", "i2"}));
}

TEST_F(Packaged_graph, a_graph_holding_itself_gives_finite_names)
{
    // An instance of G inside G: climbing from n through the enclosing instances could otherwise
    // go on as n.s.s.s without end.
    Graph_node* self = add("s", g, g);
    Graph_notifier(true).notify(n, nullptr, false);
    const std::vector<std::string> names = cleared();
    // Only a bound is checked, which leaves the exact set of names open.
    EXPECT_LT(names.size(), 20u);
    EXPECT_NE(std::find(names.begin(), names.end(), "n.i1"), names.end());
    (void)self;
}

TEST_F(Notifier, a_material_component_change_reaches_the_whole_material)
{
    const Graph_type_ptr color = Graph_type_table::builtins().find("Color");
    std::unique_ptr<Ambrel_node_class> graph(new Ambrel_node_class("M", true));
    graph->append_parameter(false, Graph_parameter(color, "surface_bsdf"));
    Ambrel_node_class* material = static_cast<Ambrel_node_class*>(library.add_class(std::move(graph)));
    // No wire joins this node to the material's result; it merely bears the name of the output
    // parameter. The node "other" is unwired as well, yet the walk is expected to reach it.
    Graph_node* component = add("surface_bsdf", material);
    add("other", material);
    // Gives the inner names a top-level instance to end at.
    add("m1", nullptr, material);
    Graph_notifier(true).notify(component, nullptr, false);
    EXPECT_EQ(cleared(), (std::vector<std::string>{"surface_bsdf.m1", "other.m1", "m1"}));
}

TEST_F(Notifier, registrations_count_and_unregistering_removes_one)
{
    Graph_node* a = add("A");
    Graph_notifier::register_notify_callback(&first);
    Graph_notifier(true).notify(a, nullptr, false);
    // The list is now first, second, first, and both kinds of call follow it.
    EXPECT_EQ(calls, (std::vector<std::string>{"1 clear A", "2 clear A", "1 clear A", "1 dep A",
                                               "2 dep A", "1 dep A"}));
    calls.clear();
    Graph_notifier::unregister_notify_callback(&first);
    Graph_notifier(true).notify(a, nullptr, false);
    // The earliest registration of first is gone and the later one stays, which puts second in
    // front.
    EXPECT_EQ(calls, (std::vector<std::string>{"2 clear A", "1 clear A", "2 dep A", "1 dep A"}));

    calls.clear();
    previews.clear();
    Graph_notifier::unregister_notify_callback(&first);
    Graph_notifier::unregister_notify_callback(&second);
    // The second removal finds nothing and must be harmless.
    Graph_notifier::unregister_notify_callback(&second);
    Graph_notifier(true).notify(a, nullptr, false);
    EXPECT_TRUE(calls.empty());
    // The node's own data is told even when no callback is registered.
    EXPECT_EQ(previews["A"], 1);
}

} // namespace
