/*
 * Checks what dragging input rows does to the order and groups of a graph class's inputs, and how
 * its instances follow. A test selects rows on the first of two instances, sets the drop cursor
 * and drops there. The outcome is read as one string, names in order with any group path behind
 * them, so "b c.X.Y" means b without a group and c in X.Y.
 */
#include "prod/veskgui/vgraph/parameter_reordering.h"

#include "prod/veskgui/vgraph/parameter_groups.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;

class Parameter_reordering_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    void make(const std::vector<std::string>& inputs)
    {
        auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Pack", false));
        for (const std::string& name : inputs)
            made->inputs().append(Graph_parameter(TESTING::type_of("float").get(), name));
        graph = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
        first = project.add_node(graph->create_instance("p1"));
        second = project.add_node(graph->create_instance("p2"));
    }
    static std::string order(const QV::COMPILER::Graph_parameter_list& list)
    {
        std::string out;
        for (const Graph_parameter& p : list) {
            out += (out.empty() ? "" : " ") + p.get_name();
            const std::string key = Graph_node_ui::Group_tree::build_group_path(p);
            if (!key.empty())
                out += key;
        }
        return out;
    }
    // Adds to the selection and clears nothing. A key is an input's name, or a group's path with
    // its leading dot, such as ".A.B".
    void select(const std::vector<std::string>& keys)
    {
        for (const std::string& key : keys)
            Graph_node_ui::from(first)->set_parameter_selected(key, true);
    }
    void group(const char* name, const char* path)
    {
        Parameter_groups::set_parameter_group(*graph->inputs().find(name), path);
        Parameter_groups::add_remove_group(first, true, nullptr);
    }
    bool drop(const char* target, bool after)
    {
        // The drop takes its target from the cursor, so the cursor has to be set first.
        reordering.set_parameter_drop_cursor(first, target, after);
        return reordering.drag_and_drop_parameters(first, true, "");
    }

    Ambrel_node_class* graph = nullptr;
    Graph_node* first = nullptr;
    Graph_node* second = nullptr;
    Parameter_reordering reordering;
};

TEST_F(Parameter_reordering_test, selected_rows_move_together_before_the_target)
{
    make({"a", "b", "c", "d", "e"});
    select({"b", "d"});
    // b and d land before e in their old relative order. The class and both instances must agree,
    // although the drag ran on the first instance.
    EXPECT_TRUE(drop("e", false));
    EXPECT_EQ(order(graph->inputs()), "a c b d e");
    EXPECT_EQ(order(first->inputs()), "a c b d e");
    EXPECT_EQ(order(second->inputs()), "a c b d e");
    Graph_node_ui::from(first)->clear_parameter_selection();
    select({"a"});
    EXPECT_TRUE(drop("e", true));
    EXPECT_EQ(order(graph->inputs()), "c b d e a");
}

TEST_F(Parameter_reordering_test, the_drop_cursor)
{
    make({"a", "b"});
    reordering.set_parameter_drop_cursor(first, "b", true);
    // 2 means after the row, 1 before it and 0 no cursor there. The cursor belongs to one node, so
    // row b of the second instance gives 0.
    EXPECT_EQ(reordering.is_parameter_drop_cursor(first, "b"), 2);
    EXPECT_EQ(reordering.is_parameter_drop_cursor(first, "a"), 0);
    EXPECT_EQ(reordering.is_parameter_drop_cursor(second, "b"), 0);
    reordering.set_parameter_drop_cursor(first, "a", false);
    EXPECT_EQ(reordering.is_parameter_drop_cursor(first, "a"), 1);
    // A drop onto a dragged row has no place and changes nothing; the cursor is cleared.
    select({"a"});
    EXPECT_FALSE(reordering.drag_and_drop_parameters(first, true, ""));
    EXPECT_EQ(reordering.is_parameter_drop_cursor(first, "a"), 0);
    EXPECT_EQ(order(graph->inputs()), "a b");
    EXPECT_FALSE(drop("nonexistent", false));
}

TEST_F(Parameter_reordering_test, dropped_rows_take_the_target_group)
{
    make({"a", "b", "c", "d", "e"});
    group("a", "A");
    group("c", "X.Y");
    Graph_node_ui::from(first)->get_preview_data("", ".A", nullptr)->show_children = true;
    select({"a"});
    EXPECT_TRUE(drop("e", false));
    // e has no group, so a loses A when it lands before e.
    EXPECT_EQ(order(graph->inputs()), "b c.X.Y d a e");
    select({"a"});
    Graph_node_ui::from(first)->get_preview_data("", ".X", nullptr)->show_children = true;
    Graph_node_ui::from(first)->get_preview_data("", ".X.Y", nullptr)->show_children = true;
    EXPECT_TRUE(drop("c", true));
    EXPECT_EQ(order(graph->inputs()), "b c.X.Y a.X.Y d e");
    // The instances' copies are not written.
    const Graph_parameter* copy = second->inputs().find("a");
    // A missing annotation gives a negative index, so this stops the test before the index is
    // used.
    ASSERT_GE(copy->find_annotation("in_group"), 0);
    EXPECT_TRUE(copy->annotations()[std::size_t(copy->find_annotation("in_group"))].inherited);
}

TEST_F(Parameter_reordering_test, a_dragged_group_keeps_its_inside)
{
    make({"t", "a", "b", "c"});
    group("t", "X");
    group("a", "A.B");
    group("b", "A.B.C");
    group("c", "A");
    Graph_node_ui::from(first)->get_preview_data("", ".A", nullptr)->show_children = true;
    Graph_node_ui::from(first)->get_preview_data("", ".X", nullptr)->show_children = true;
    select({".A.B"});
    // Only the part of the path before B changes, to the target's group X: A.B becomes X.B and
    // A.B.C becomes X.B.C. c sits directly in A, outside the dragged group, and stays.
    EXPECT_TRUE(drop("t", false));
    EXPECT_EQ(order(graph->inputs()), "a.X.B b.X.B.C t.X c.A");
}

TEST_F(Parameter_reordering_test, state_inputs_of_instances_keep_their_place)
{
    make({"a", "b", "c"});
    Graph_parameter normal(TESTING::type_of("float3").get(), "normal");
    // normal exists in this instance alone, giving a normal b c. After c moves to the front it
    // still stands right behind a.
    first->inputs().insert(1, normal);
    select({"c"});
    EXPECT_TRUE(drop("a", false));
    EXPECT_EQ(order(graph->inputs()), "c a b");
    EXPECT_EQ(order(first->inputs()), "c a normal b");
    EXPECT_EQ(order(second->inputs()), "c a b");
    // Run directly with 0 and -1, the sync takes the class's order and puts the input unknown to
    // the class in front.
    Parameter_reordering::sync_parameter_groups_and_order(graph->inputs(), first->inputs(), 0, -1);
    EXPECT_EQ(order(first->inputs()), "normal c a b");
}

} // namespace
