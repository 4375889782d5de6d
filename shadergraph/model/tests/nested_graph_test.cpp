// Packaged graphs that hold instances of themselves, or nest very deeply, are copied without
// endless or deep recursion.
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace QV::COMPILER;

// Self holds an instance of itself and Outer holds an instance of Self. The clone has to bring
// Self into the target once and point both copied instances at that one copy.
TEST(Nested_graphs, GraphHoldingItselfIsDeepClonedOnce)
{
    // Declared before the libraries that use its services, so it is destroyed after them.
    TESTING::Fake_source_compiler compiler;
    Graph_library source(compiler.services());
    auto* self = static_cast<Ambrel_node_class*>(source.add_class(std::make_unique<Ambrel_node_class>("Self", false)));
    ASSERT_TRUE(self);
    // The instance is made from the class it is then added to, which closes the cycle.
    ASSERT_TRUE(self->add_node(self->create_instance("inner")));
    auto* outer = static_cast<Ambrel_node_class*>(source.add_class(std::make_unique<Ambrel_node_class>("Outer", false)));
    ASSERT_TRUE(outer->add_node(self->create_instance("s")));

    Graph_library target(compiler.services());
    Graph_class_map map;
    Ambrel_node_class* copy = outer->deep_clone(target, map);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, outer);
    const Graph_node_class* self_copy = target.lookup_class("Self");
    ASSERT_TRUE(self_copy);
    EXPECT_NE(self_copy, self);
    // The map leads from a source class to its copy. If the clone had not entered Self, the lookup
    // would insert an empty entry and the comparison would fail.
    EXPECT_EQ(map[self], self_copy);
    // Both copies name the copied class, the self-holding one included.
    EXPECT_EQ(copy->nodes()[0]->get_class(), self_copy);
    const auto* inner_graph = static_cast<const Ambrel_node_class*>(self_copy);
    ASSERT_EQ(inner_graph->nodes().size(), 1u);
    EXPECT_EQ(inner_graph->nodes()[0]->get_class(), self_copy);
    // The two are "inner" and "s". Copied nodes must be counted with the copied class and not
    // here.
    EXPECT_EQ(self->instances().size(), 2u) << "the source keeps its own instances";
    // This search has to end although Self contains itself.
    EXPECT_TRUE(self->find_node_recursively("inner"));
    EXPECT_TRUE(outer->equivalent(copy, nullptr));
}

TEST(Nested_graphs, DeepNestingIsCopiedWithoutRecursion)
{
    TESTING::Fake_source_compiler compiler;
    Graph_library source(compiler.services());
    // G0 is empty, G1 holds an instance of G0, and so on up to G7999. Cloning the last graph must
    // therefore bring in all 8000 classes, and a copy that used one or more stack frames per level
    // would go thousands of frames deep.
    const int depth = 8000;
    Ambrel_node_class* previous = nullptr;
    for (int i = 0; i < depth; ++i) {
        auto* graph = static_cast<Ambrel_node_class*>(
            source.add_class(std::make_unique<Ambrel_node_class>("G" + std::to_string(i), false)));
        ASSERT_TRUE(graph);
        if (previous)
            graph->add_node(previous->create_instance("n"));
        // The graph just built becomes the content of the next one, so after the loop this is the
        // outermost graph.
        previous = graph;
    }
    Graph_library target(compiler.services());
    Graph_class_map map;
    ASSERT_TRUE(previous->deep_clone(target, map));
    EXPECT_EQ(target.classes().size(), static_cast<size_t>(depth));
    EXPECT_TRUE(previous->find_node_recursively("n"));
}

// A file that names a graph's own class inside it, directly or through a second graph, gets
// no graph holding itself: the class is unknown until its element ends, and a later element of
// the name (which would find the earlier class) is refused whole.
TEST(Nested_graphs, AFileCannotMakeAGraphHoldItself)
{
    TESTING::Fake_source_compiler compiler;
    // The first Loop is empty and is the one that stays. The two later elements of that name are
    // dropped with their nodes, so the node "back" in Other refers to the empty Loop and no cycle
    // arises.
    const char* text = R"(<root><version major="2" minor="0"/>
<graph name="Loop"/>
<graph name="Loop"><node name="again" class="Loop"/><node name="via" class="Other"/></graph>
<graph name="Other"><node name="back" class="Loop"/></graph>
<graph name="Loop"><node name="again" class="Loop"/><node name="via" class="Other"/></graph>
<node name="top" class="Loop"/>
</root>)";
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text, compiler.services(), &errors, &messages);
    ASSERT_TRUE(library);
    const Graph_node* top = library->lookup_node("top");
    ASSERT_TRUE(top);
    std::vector<Technique_set> sets;
    // What these calls collect is not checked; they only have to return, which a walk through a
    // graph holding itself might not do.
    top->get_graph_technique_sets(sets);
    top->get_technique_sets(sets);
    auto* loop = static_cast<Ambrel_node_class*>(library->lookup_class("Loop"));
    ASSERT_TRUE(loop);
    // Empty means that neither of the later Loop elements added its nodes to the first.
    EXPECT_TRUE(loop->nodes().empty());
    auto* other = static_cast<Ambrel_node_class*>(library->lookup_class("Other"));
    ASSERT_TRUE(other);
    ASSERT_EQ(other->nodes().size(), 1u);
    EXPECT_EQ(other->nodes()[0]->get_class(), loop);
    EXPECT_EQ(messages.size(), 1u) << "Other's first reading: its class is not known yet";

    Graph_library target(compiler.services());
    Graph_class_map map;
    Ambrel_node_class* copy = loop->deep_clone(target, map);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(loop->equivalent(copy, nullptr));
    // Round trip: the library is written as text and read again, and Loop must come out equivalent
    // to the one in memory.
    Xml_graph_library_writer writer(*library);
    const std::string written = writer.write_string();
    std::vector<Korvid_error> again_errors;
    std::unique_ptr<Graph_library> again = graph_library_from_string(written.c_str(), compiler.services(), &again_errors);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->lookup_class("Loop")->equivalent(loop, nullptr));
}

} // namespace
