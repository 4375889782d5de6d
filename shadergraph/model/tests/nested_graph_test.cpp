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

TEST(Nested_graphs, GraphHoldingItselfIsDeepClonedOnce)
{
    TESTING::Fake_source_compiler compiler;
    Graph_library source;
    auto* self = static_cast<Ambrel_node_class*>(source.add_class(std::make_unique<Ambrel_node_class>("Self", false)));
    ASSERT_TRUE(self);
    ASSERT_TRUE(self->add_node(self->create_instance("inner")));
    auto* outer = static_cast<Ambrel_node_class*>(source.add_class(std::make_unique<Ambrel_node_class>("Outer", false)));
    ASSERT_TRUE(outer->add_node(self->create_instance("s")));

    Graph_library target;
    Graph_class_map map;
    Ambrel_node_class* copy = outer->deep_clone(target, map);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, outer);
    const Graph_node_class* self_copy = target.lookup_class("Self");
    ASSERT_TRUE(self_copy);
    EXPECT_NE(self_copy, self);
    EXPECT_EQ(map[self], self_copy);
    // Both copies name the copied class, the self-holding one included.
    EXPECT_EQ(copy->nodes()[0]->get_class(), self_copy);
    const auto* inner_graph = static_cast<const Ambrel_node_class*>(self_copy);
    ASSERT_EQ(inner_graph->nodes().size(), 1u);
    EXPECT_EQ(inner_graph->nodes()[0]->get_class(), self_copy);
    EXPECT_EQ(self->instances().size(), 2u) << "the source keeps its own instances";
    EXPECT_TRUE(self->find_node_recursively("inner"));
    EXPECT_TRUE(outer->equivalent(copy, nullptr));
}

TEST(Nested_graphs, DeepNestingIsCopiedWithoutRecursion)
{
    TESTING::Fake_source_compiler compiler;
    Graph_library source;
    const int depth = 8000;
    Ambrel_node_class* previous = nullptr;
    for (int i = 0; i < depth; ++i) {
        auto* graph = static_cast<Ambrel_node_class*>(
            source.add_class(std::make_unique<Ambrel_node_class>("G" + std::to_string(i), false)));
        ASSERT_TRUE(graph);
        if (previous)
            graph->add_node(previous->create_instance("n"));
        previous = graph;
    }
    Graph_library target;
    Graph_class_map map;
    ASSERT_TRUE(previous->deep_clone(target, map));
    EXPECT_EQ(target.classes().size(), static_cast<size_t>(depth));
    EXPECT_TRUE(previous->find_node_recursively("n"));
}

} // namespace
