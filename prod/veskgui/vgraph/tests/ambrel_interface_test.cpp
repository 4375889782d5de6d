/*
 * Checks how the interface of a packaged class is edited and how its instances follow. The fixture
 * builds one class, "Pack", with an input, an output and an inner node, and places two instances
 * of it in the project. Tests change the class through Ambrel_interface and then compare the
 * class's parameter lists with those of the instances, along with node heights, splitter
 * positions, wires and annotations. Two instances are used so that a change reaching only one of
 * them is noticed.
 */
#include "prod/veskgui/vgraph/ambrel_interface.h"

#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;

class Ambrel_interface_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Ambrel_interface_test()
    {
        // The parameters are appended before create_instance is called, so both instances start
        // with "taken" and "out". Later tests count on "taken" being input 0.
        auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Pack", false));
        made->inputs().append(Graph_parameter(TESTING::type_of("float").get(), "taken"));
        made->outputs().append(Graph_parameter(TESTING::type_of("float").get(), "out"));
        graph = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
        // The inner node belongs to the class and so exists once, however many instances there
        // are.
        inner = graph->add_node(library->lookup_class("Vec")->create_instance("inner"));
        first = project.add_node(graph->create_instance("pack_1"));
        second = project.add_node(graph->create_instance("pack_2"));
        for (Graph_node* n : {first, second}) {
            // Round starting sizes keep the expected values easy to work out: a height of 1 split
            // in the middle.
            Graph_node_ui::from(n)->height = 1.0f;
            Graph_node_ui::from(n)->splitter_position = 0.5f;
        }
    }
    std::vector<std::string> names(const QV::COMPILER::Graph_parameter_list& list) const
    {
        std::vector<std::string> out;
        for (const Graph_parameter& p : list)
            out.push_back(p.get_name());
        return out;
    }

    Ambrel_node_class* graph = nullptr;
    Graph_node* inner = nullptr;
    Graph_node* first = nullptr;
    Graph_node* second = nullptr;
};

TEST_F(Ambrel_interface_test, unique_names)
{
    // "taken" is an input and "out" an output, so a name must be free in both lists. "position"
    // and "normal" are in neither, yet they still get the suffix "_input".
    const struct {
        const char* name;
        const char* unique;
    } cases[] = {
        {"fresh", "fresh"}, {"taken", "taken_2"}, {"out", "out_2"}, {"position", "position_input"}, {"normal", "normal_input"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ambrel_interface::make_ambrel_parameter_name_unique(graph, c.name), c.unique) << c.name;
    graph->inputs().append(Graph_parameter(TESTING::type_of("float").get(), "normal_input"));
    graph->inputs().append(Graph_parameter(TESTING::type_of("float").get(), "taken_2"));
    // With "normal_input" in use, the number goes on the plain name and gives "normal_2", not
    // "normal_input_2". For "taken" the count moves past the existing "taken_2" to 3.
    EXPECT_EQ(Ambrel_interface::make_ambrel_parameter_name_unique(graph, "normal"), "normal_2");
    EXPECT_EQ(Ambrel_interface::make_ambrel_parameter_name_unique(graph, "taken"), "taken_3");
    // Without a graph there are no lists to collide with, but the "_input" rule still applies.
    EXPECT_EQ(Ambrel_interface::make_ambrel_parameter_name_unique(nullptr, "normal"), "normal_input");
}

TEST_F(Ambrel_interface_test, new_parameters_from_what_was_typed)
{
    // The rows run in order on the same graph, so each accepted parameter stays there for the rows
    // after it. A new row that reuses a name from above would come back numbered.
    const struct {
        const char* type;
        bool input;
        const char* internal;
        const char* display;
        const char* name;        // empty: refused
        const char* shown;       // display name, or the error
    } cases[] = {
        {"Color", true, "", "a b", "a_b", "a b"},
        {"Color", true, "", "Color input", "Color_input", "Color input"},
        {"float", false, "1x", "", "x", "x"},
        // A reserved word would break the generated source.
        {"float", true, "float", "", "kvd_float_", ""},
        {"float", true, "taken", "", "taken_2", ""},
        {"float", true, "", "", "", "Error creating parameter: a parameter name must be specified."},
        {"float", true, "-+", "..", "", "Error creating parameter: a parameter name must be specified."},
        {"Nonsense", true, "n", "", "", "Error creating parameter: there is no type 'Nonsense'."},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::string made =
            Ambrel_interface::add_new_parameter(&project, graph, c.type, c.input, c.internal, c.display, error);
        EXPECT_EQ(made, c.name) << c.internal << "/" << c.display;
        // An empty result means refusal, and for those rows the shown column holds the error text.
        if (made.empty()) {
            EXPECT_EQ(error, c.shown);
            continue;
        }
        EXPECT_TRUE(error.empty());
        const Graph_parameter* p = (c.input ? graph->inputs() : graph->outputs()).find(made);
        ASSERT_TRUE(p);
        // An empty shown column means that no separate display name is expected, so the parameter
        // shows its own name.
        EXPECT_EQ(p->get_display_name(), *c.shown ? c.shown : c.name);
        EXPECT_EQ(p->get_type(), QV::COMPILER::Graph_type_table::builtins().find(c.type));
        // The whole lists are compared, so the order in the instances has to match the class too.
        for (Graph_node* n : {first, second})
            EXPECT_EQ(names(c.input ? n->inputs() : n->outputs()), names(c.input ? graph->inputs() : graph->outputs()));
    }
}

TEST_F(Ambrel_interface_test, instances_grow_on_the_side_that_changed)
{
    std::string error;
    Ambrel_interface::add_new_parameter(&project, graph, "float", true, "i", "", error);
    const float r = 0.15f;
    EXPECT_FLOAT_EQ(Graph_node_ui::from(first)->height, 1.0f + r);
    // A new input leaves the part measured by splitter_position at 0.5 and lets the rest grow from
    // 0.5 to 0.65, so the fraction becomes 0.5 / 1.15, about 0.435.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(first)->splitter_position, 0.5f / (1.0f + r));
    Ambrel_interface::add_new_parameter(&project, graph, "float", false, "o", "", error);
    const float h = 1.0f + r;
    EXPECT_FLOAT_EQ(Graph_node_ui::from(second)->height, h + r);
    // A new output does the reverse: the other part keeps its 0.65 while the total grows to 1.3.
    // The fraction is 1 - 0.65 / 1.3, which is 0.5 again.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(second)->splitter_position, 1.0f - (1.0f - 0.5f / h) * h / (h + r));
    // A node no taller than what is removed keeps its size rather than divide by nothing.
    Graph_node_ui::from(first)->height = 0.15f;
    // The same call takes the second node from 1.3 back to 1.15, so the exception holds for one
    // node and does not stop the others.
    Ambrel_interface::shrink_instances(graph, true, 0.15f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(first)->height, 0.15f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(second)->height, h);
}

TEST_F(Ambrel_interface_test, exporting_a_member_of_an_inner_input)
{
    // Three different numbers show which one is picked: member "y" is the second, so the new
    // parameter must start at 0.5.
    inner->inputs().find("a")->set_value(QV::COMPILER::Graph_value{{0.25, 0.5, 0.75}, "", {}});
    EXPECT_EQ(Ambrel_interface::export_parameter(inner, true, "a", "y"), 1);
    const Graph_parameter* p = graph->inputs().find("a_y");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->get_display_name(), "a.y");
    EXPECT_EQ(p->get_type(), QV::COMPILER::Graph_type_table::builtins().find("float"));
    EXPECT_EQ(p->get_value().numbers, std::vector<double>{0.5});
    const auto& wires = inner->inputs().find("a")->attachments();
    ASSERT_EQ(wires.size(), 1u);
    EXPECT_EQ(wires[0].member, "y");
    // A wire with a null node leads to the class's own interface, and target names the parameter
    // there.
    EXPECT_EQ(wires[0].node, nullptr);
    EXPECT_EQ(wires[0].target, "a_y");
    EXPECT_EQ(first->inputs()[1].get_name(), "a_y");
    // An unknown member gives a count of 0, and the interface must stay as it was.
    EXPECT_EQ(Ambrel_interface::export_parameter(inner, true, "a", "q"), 0);
    EXPECT_FALSE(graph->inputs().find("a_q"));
}

TEST_F(Ambrel_interface_test, exporting_selected_inputs_and_an_output)
{
    Graph_node_ui::from(inner)->set_parameter_selected("a", true);
    Graph_node_ui::from(inner)->set_parameter_selected("b", true);
    // Only "b" is named, but both selected inputs are exported, which gives the count of 2. Each
    // adds 0.15 to the instances, so 1.0 becomes 1.3 below.
    EXPECT_EQ(Ambrel_interface::export_parameter(inner, true, "b", ""), 2);
    EXPECT_EQ(names(graph->inputs()), (std::vector<std::string>{"taken", "a", "b"}));
    EXPECT_FLOAT_EQ(Graph_node_ui::from(first)->height, 1.3f);
    // For an output the member does not enter the name: "result" stays "result", where the input
    // above became "a_y".
    EXPECT_EQ(Ambrel_interface::export_parameter(inner, false, "result", "x"), 1);
    EXPECT_EQ(names(graph->outputs()), (std::vector<std::string>{"out", "result"}));
    EXPECT_EQ(names(second->outputs()), (std::vector<std::string>{"out", "result"}));
    ASSERT_EQ(graph->outputs().find("result")->attachments().size(), 1u);
    EXPECT_EQ(graph->outputs().find("result")->attachments()[0].node, inner);
}

TEST(Ambrel_annotations, copying_keeps_both_and_a_display_name_names_the_target)
{
    Graph_parameter source(TESTING::type_of("float").get(), "s");
    source.annotations().push_back(TESTING::text_annotation("description", {"d"}));
    source.annotations().push_back(TESTING::text_annotation("display_name", {"Shown"}));
    // Marked as inherited on purpose, because the copies must all come out as the target's own.
    source.annotations().back().inherited = true;
    Graph_parameter target(TESTING::type_of("float").get(), "t");
    target.annotations().push_back(TESTING::text_annotation("description", {"own"}));
    copy_parameter_annotations(source, target);
    EXPECT_EQ(target.get_display_name(), "Shown");
    // The target's own description comes first, then the two copies; a second description is added
    // and does not replace the first.
    ASSERT_EQ(target.annotations().size(), 3u);
    EXPECT_EQ(target.annotations()[0].value.elements[0].text, "own");
    EXPECT_EQ(target.annotations()[1].value.elements[0].text, "d");
    for (const auto& a : target.annotations())
        EXPECT_FALSE(a.inherited);

    // An empty display name is copied as an annotation but must not hide the parameter's name.
    Graph_parameter blank(TESTING::type_of("float").get(), "b");
    Graph_parameter source2(TESTING::type_of("float").get(), "s");
    source2.annotations().push_back(TESTING::text_annotation("display_name", {""}));
    copy_parameter_annotations(source2, blank);
    EXPECT_EQ(blank.get_display_name(), "b");
    EXPECT_EQ(blank.annotations().size(), 1u);
}

TEST_F(Ambrel_interface_test, instance_groups_follow_the_class)
{
    graph->inputs().find("taken")->annotations().push_back(TESTING::text_annotation("in_group", {"G"}));
    // One instance starts with an outdated group and the other with none, so both replacing and
    // adding are covered. The count of 2 includes both, and each must end with a single
    // annotation.
    first->inputs().find("taken")->annotations().push_back(TESTING::text_annotation("in_group", {"Old"}));
    EXPECT_EQ(Ambrel_interface::update_ambr_instance_groups(graph, true), 2);
    for (Graph_node* n : {first, second}) {
        const auto& annotations = n->inputs().find("taken")->annotations();
        ASSERT_EQ(annotations.size(), 1u);
        EXPECT_EQ(annotations[0].value.elements[0].text, "G");
        EXPECT_TRUE(annotations[0].inherited);
    }
}

} // namespace
