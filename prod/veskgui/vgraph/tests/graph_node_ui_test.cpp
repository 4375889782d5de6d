/*
 * Tests the interface state attached to graph nodes, classes and libraries: parameter groups,
 * preview rows, selected wires, and what survives cloning or a change of parameters. The state is
 * fetched through from(), which makes it at the first call and returns the same object later, so
 * tests may change it and read the effect through a second call. Many checks turn a tree or a list
 * of rows into a short text and compare that, which covers order, nesting and depth at once.
 */
#include "prod/veskgui/vgraph/graph_node_ui.h"

#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;
using QV::VGRAPH::TESTING::type_of;
typedef Graph_node_ui::Group_tree Tree;

// Makes a float parameter whose "in_group" annotation lists its groups from the outermost inwards.
// An empty list adds no annotation, which differs from a list holding one empty name.
Graph_parameter grouped(const char* name, std::vector<std::string> groups)
{
    Graph_parameter parameter(type_of("float").get(), name);
    if (!groups.empty())
        parameter.annotations().push_back(TESTING::text_annotation("in_group", groups));
    return parameter;
}

// The tree as text: parameters by name, groups as name{...}.
std::string describe(const Tree& tree)
{
    std::string text;
    for (const Tree::Entry& entry : tree.entries) {
        if (!text.empty())
            text += " ";
        text += entry.group ? entry.group->name + "{" + describe(*entry.group) + "}" : entry.parameter->get_name();
    }
    return text;
}

// A group takes the place of its first member, and later members join it there: third is appended
// after second but goes into the B opened by first. The hidden parameter is left out, and an empty
// group name leaves blank at the top level.
TEST(Group_tree_test, groups_stand_where_their_first_member_stands)
{
    QV::COMPILER::Graph_parameter_list list;
    list.append(grouped("X", {}));
    list.append(grouped("first", {"A", "B"}));
    list.append(grouped("second", {"A", "C"}));
    Graph_parameter hidden = grouped("secret", {"A"});
    hidden.annotations().push_back(TESTING::text_annotation("hidden", {"yes"}));
    list.append(hidden);
    list.append(grouped("third", {"A", "B"}));
    list.append(grouped("Y", {}));
    list.append(grouped("blank", {""}));
    std::unique_ptr<Tree> root = Graph_node_ui::build_group_tree(list);
    EXPECT_EQ(describe(*root), "X A{B{first third} C{second}} Y blank");
    ASSERT_TRUE(root->find_child("A.B"));
    EXPECT_EQ(root->find_child("A.B")->name, "B");
    EXPECT_FALSE(root->find_child("A.Z"));
    EXPECT_FALSE(root->find_child("Z.B"));
    // Built paths start with a dot, while find_child() takes the same path without it.
    EXPECT_EQ(Tree::build_group_path(list[1]), ".A.B");
    EXPECT_EQ(Tree::build_group_path(list[0]), "");
}

// Each group holds the next, 200000 deep. A destructor that called itself for each level could
// exhaust the stack, so the tree must be taken apart in a loop.
TEST(Group_tree_test, a_deep_tree_is_destroyed_without_recursion)
{
    std::vector<std::string> groups;
    for (int i = 0; i < 200000; ++i)
        groups.push_back("g");
    QV::COMPILER::Graph_parameter_list list;
    list.append(grouped("deep", groups));
    std::unique_ptr<Tree> root = Graph_node_ui::build_group_tree(list);
    EXPECT_EQ(root->entries.size(), 1u);
    // Destroys the tree here, inside the test body, where a crash is plainly tied to this step.
    root.reset();
}

class Node_ui_test : public ::testing::Test, public TESTING::Graph_fixture {
};

// The second call must return the same pointer, since settings kept in the state would otherwise
// be lost between calls. A null node gives a null state instead of creating one.
TEST_F(Node_ui_test, from_makes_the_state_once_with_its_defaults)
{
    Graph_node* node = add("Vec", "node");
    Graph_node_ui* ui = Graph_node_ui::from(node);
    EXPECT_EQ(Graph_node_ui::from(node), ui);
    EXPECT_EQ(ui->get_node(), node);
    EXPECT_FLOAT_EQ(ui->view_scale, 1.0f);
    EXPECT_FLOAT_EQ(ui->width, 2.0f);
    EXPECT_FLOAT_EQ(ui->open_width, 5.0f);
    EXPECT_TRUE(ui->needs_fit);
    EXPECT_EQ(Graph_node_ui::from(static_cast<Graph_node*>(nullptr)), nullptr);
}

// Only the first output row starts with its preview shown, and only if its type can be previewed;
// an array cannot.
TEST_F(Node_ui_test, the_first_output_shows_its_preview_when_it_can)
{
    const struct {
        const char* node_class;
        bool shown;
    } cases[] = {{"Vec", true}, {"Scalar", true}, {"Surface", true}};
    for (const auto& c : cases) {
        Graph_node* node = add(c.node_class, "n");
        std::vector<Preview_variable_data*> rows;
        Graph_node_ui::from(node)->build_preview_data_list("", Graph_node_ui::OUTPUTS, &rows);
        ASSERT_FALSE(rows.empty()) << c.node_class;
        EXPECT_EQ(rows[0]->show_preview, c.shown) << c.node_class;
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_FALSE(rows[i]->show_preview) << c.node_class << " " << rows[i]->name;
        // The returned owner is dropped at once, so the node is destroyed and the next class can
        // use the name "n". The row pointers must not be read after this.
        project.remove_node(node);
    }
    // A node whose first output is an array shows none at first.
    QV::COMPILER::Graph_node_class* arrays = project.add_node_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Source_node_class("Arrays", "")));
    // The output is added to the class before create_instance(), so the instance is made with it.
    arrays->outputs().append(Graph_parameter(type_of("float[3]").get(), "values"));
    Graph_node* node = project.add_node(arrays->create_instance("arrays"));
    std::vector<Preview_variable_data*> rows;
    Graph_node_ui::from(node)->build_preview_data_list("", Graph_node_ui::OUTPUTS, &rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0]->show_preview);
}

TEST_F(Node_ui_test, collapsed_groups_hide_their_rows)
{
    QV::COMPILER::Graph_node_class* node_class = project.add_node_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Source_node_class("Grouped", "")));
    node_class->inputs().append(grouped("X", {}));
    node_class->inputs().append(grouped("first", {"A", "B"}));
    node_class->inputs().append(grouped("second", {"A"}));
    Graph_node* node = project.add_node(node_class->create_instance("grouped"));
    Graph_node_ui* ui = Graph_node_ui::from(node);
    // Writes each row as name:depth, where a group's row carries its dotted path. The rows are
    // built afresh on each call, so a changed show_children takes effect at the next one.
    auto rows_of = [&]() {
        std::vector<Preview_variable_data*> rows;
        ui->build_preview_data_list("", Graph_node_ui::INPUTS, &rows);
        std::string text;
        for (const Preview_variable_data* row : rows)
            text += (text.empty() ? "" : " ") + row->name + ":" + std::to_string(row->depth);
        return text;
    };
    EXPECT_EQ(rows_of(), "X:0 .A:0");
    // find() is used without a null check, so each lookup follows a rows_of() call that already
    // listed that row. Opening .A shows .A.B still closed at depth 1; only opening that too brings
    // out first at depth 2.
    ui->preview_data.find(".A")->show_children = true;
    EXPECT_EQ(rows_of(), "X:0 .A:0 .A.B:1 second:1");
    ui->preview_data.find(".A.B")->show_children = true;
    EXPECT_EQ(rows_of(), "X:0 .A:0 .A.B:1 first:2 second:1");
}

// The selection is stored with the input that a wire enters. The output end works its answer out
// from its list of wires: index 0 of result is the wire into c.y and index 1 the one into f4[2],
// even though the latter leaves from result.x.
TEST_F(Node_ui_test, wires_are_selected_at_their_input_end)
{
    Graph_node* source = add("Vec", "source");
    Graph_node* sink = add("Surface", "sink");
    ASSERT_TRUE(sink->set_input_attachment("c.y", source, "result", false));
    ASSERT_TRUE(sink->set_input_attachment("f4[2]", source, "result.x", false));
    Graph_node_ui* sink_ui = Graph_node_ui::from(sink);
    Graph_node_ui* source_ui = Graph_node_ui::from(source);
    EXPECT_FALSE(source_ui->get_attachment_selected("result", 0));
    sink_ui->set_attachment_selected("c.y", true);
    // Asked by parameter and index, the input end finds the wire that was selected by its full
    // name, c.y.
    EXPECT_TRUE(sink_ui->get_attachment_selected("c", 0));
    EXPECT_TRUE(source_ui->get_attachment_selected("result", 0));
    EXPECT_FALSE(source_ui->get_attachment_selected("result", 1));
    sink_ui->set_attachment_selected("f4[2]", true);
    EXPECT_TRUE(source_ui->get_attachment_selected("result", 1));
    sink_ui->clear_attachment_selection();
    EXPECT_FALSE(source_ui->get_attachment_selected("result", 0));
    // An unknown parameter name gives false instead of failing.
    EXPECT_FALSE(source_ui->get_attachment_selected("nothing", 0));
}

// Size, position, selection and preview settings are copied, while the selection anchor starts
// empty and the copy must be fitted again.
TEST_F(Node_ui_test, a_clone_keeps_the_settings_but_not_the_handler)
{
    Graph_node* node = add("Vec", "node");
    Graph_node_ui* ui = Graph_node_ui::from(node);
    ui->width = 4, ui->position[0] = 2, ui->input_scroll = 0.5f, ui->selected_state = true;
    ui->set_parameter_selected("a", true);
    ui->selection_anchor = "a";
    // Asking for preview data creates the record when there is none, so its zoom can be set
    // straight away.
    ui->get_preview_data("", "result", node->outputs()[0].get_itype().get())->zoom = 7;
    std::unique_ptr<Graph_node> copy = node->clone();
    // The clone is told its new node, so get_node() on the copied state does not lead back to the
    // original.
    copy->set_data(ui->clone(copy.get()));
    const Graph_node_ui* other = Graph_node_ui::from(copy.get());
    EXPECT_EQ(other->get_node(), copy.get());
    EXPECT_FLOAT_EQ(other->width, 4);
    EXPECT_FLOAT_EQ(other->position[0], 2);
    EXPECT_TRUE(other->selected_state);
    EXPECT_TRUE(other->get_parameter_selected("a"));
    EXPECT_TRUE(other->selection_anchor.empty());
    EXPECT_TRUE(other->needs_fit);
    EXPECT_FLOAT_EQ(other->preview_data.records().at("result").zoom, 7);
}

// Adding a parameter reaches the interface state without an explicit call. It rebuilds the groups
// and drops preview records whose parameter does not exist, here "gone", but keeps the record for
// a.
TEST_F(Node_ui_test, parameter_changes_rebuild_groups_and_drop_stale_previews)
{
    Graph_node* node = add("Vec", "node");
    Graph_node_ui* ui = Graph_node_ui::from(node);
    ui->get_preview_data("", "gone", type_of("float").get());
    ui->get_preview_data("", "a", type_of("float3").get());
    node->add_parameter(true, grouped("extra", {"G"}));
    EXPECT_FALSE(ui->preview_data.has_data("", "gone"));
    EXPECT_TRUE(ui->preview_data.has_data("", "a"));
    EXPECT_EQ(describe(*ui->get_input_groups()), "a b G{extra}");
}

// Ties the three predicates to the numeric values of the elements, so inserting or reordering an
// element fails here until the numbers are brought into line.
TEST(Element_test, classification)
{
    typedef Graph_node_ui G;
    for (int e = 0; e <= 66; ++e) {
        const G::Element element = G::Element(e);
        EXPECT_EQ(G::is_input(element), e == 3 || e == 5 || e == 17 || e == 52) << e;
        EXPECT_EQ(G::is_output(element), e == 4 || e == 6 || e == 28) << e;
        EXPECT_EQ(G::is_preview(element), e == 18 || e == 29 || e == 40 || e == 54) << e;
    }
}

// The root ends at the first dot or bracket, and a bracket stays with the member: weights[2] gives
// weights and [2]. A leading dot marks a group path, which is not split. Braces protect the root,
// so {s}.x gives {s} and x, while an unclosed brace leaves the name whole. Text up to a backslash
// is dropped.
TEST(Preview_variable_data_test, roots_and_members)
{
    const struct {
        const char* name;
        const char* root;
        const char* member;
    } cases[] = {
        {"base.color", "base", "color"}, {"weights[2]", "weights", "[2]"}, {".A.B", ".A.B", ""},
        {"{s}.x", "{s}", "x"},           {"{s", "{s", ""},                  {"", "", ""},
        {"plain", "plain", ""},          {"ctx\\base.color", "base", "color"},
    };
    for (const auto& c : cases) {
        Preview_variable_data data(c.name, nullptr);
        EXPECT_EQ(data.root_name, c.root) << c.name;
        EXPECT_EQ(data.get_variable_member_name(), c.member) << c.name;
    }
}

class Class_ui_test : public ::testing::Test, public TESTING::Graph_fixture {
};

// A wire from an inner node to the class's output is selected on the class state under the
// output's name. The inner node's own output end must report the same selection.
TEST_F(Class_ui_test, selection_of_interface_wires)
{
    auto graph = std::unique_ptr<QV::COMPILER::Ambrel_node_class>(new QV::COMPILER::Ambrel_node_class("Pack", false));
    graph->outputs().append(Graph_parameter(type_of("float3").get(), "out3"));
    auto* pack = static_cast<QV::COMPILER::Ambrel_node_class*>(project.add_node_class(std::move(graph)));
    Graph_node* inner = pack->add_node(library->lookup_class("Vec")->create_instance("inner"));
    ASSERT_TRUE(pack->set_internal_input_attachment("out3.x", inner, "result.y", false));
    Graph_class_ui* ui = Graph_class_ui::from(pack);
    EXPECT_EQ(Graph_class_ui::from(pack), ui);
    EXPECT_FALSE(ui->get_attachment_selected("out3", 0));
    ui->set_attachment_selected("out3.x", true);
    EXPECT_TRUE(ui->get_attachment_selected("out3", 0));
    EXPECT_TRUE(Graph_node_ui::from(inner)->get_attachment_selected("result", 0));
    ui->clear_attachment_selection();
    EXPECT_FALSE(ui->get_attachment_selected("out3", 0));
    // A source-code class has no interface wires.
    Graph_class_ui* source = Graph_class_ui::from(library->lookup_class("Vec"));
    // The call is accepted but has no effect, as the next check shows.
    source->set_attachment_selected("result", true);
    EXPECT_FALSE(source->get_attachment_selected("result", 0));
    // A copied class starts with no selection.
    ui->set_attachment_selected("out3.x", true);
    QV::COMPILER::Graph_class_map map;
    std::unique_ptr<QV::COMPILER::Graph_node_class> copy = pack->clone(map);
    // Cloning the class does not bring the interface state along here: it is cloned for the new
    // class and attached by hand, as for nodes.
    copy->set_data(ui->clone(copy.get()));
    EXPECT_TRUE(Graph_class_ui::from(copy.get())->selected_attachments().empty());
    EXPECT_EQ(Graph_class_ui::from(copy.get())->get_node_class(), copy.get());
    EXPECT_EQ(Graph_library_ui::from(library.get()), Graph_library_ui::from(library.get()));
    EXPECT_EQ(Graph_library_ui::from(library.get())->get_library(), library.get());
}

} // namespace

namespace {

// An unnamed namespace opened again in the same source file is the same namespace, so Node_ui_test
// can be used here.
TEST_F(Node_ui_test, expanded_arrays_list_their_elements)
{
    QV::COMPILER::Graph_node_class* node_class = project.add_node_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Source_node_class("Arrays", "")));
    node_class->inputs().append(grouped("x", {}));
    Graph_parameter sized(type_of("float2[2]").get(), "s");
    node_class->inputs().append(sized);
    Graph_parameter unsized(type_of("float[]").get(), "u");
    QV::COMPILER::Graph_value three;
    // The type float[] gives no length, so the number of element rows has to come from the value:
    // three elements give u[0] to u[2]. For s the type float2[2] itself gives two.
    three.elements.resize(3);
    unsized.set_value(three);
    node_class->inputs().append(unsized);
    Graph_node* node = project.add_node(node_class->create_instance("arrays"));
    Graph_node_ui* ui = Graph_node_ui::from(node);
    auto rows_of = [&]() {
        std::vector<Preview_variable_data*> rows;
        std::vector<const QV::COMPILER::Graph_value*> values;
        ui->build_preview_data_list("", Graph_node_ui::INPUTS, &rows, &values);
        // Rows and values run in parallel, one value per row, and must stay the same length when
        // arrays are expanded.
        EXPECT_EQ(rows.size(), values.size());
        std::string text;
        for (const Preview_variable_data* row : rows)
            text += (text.empty() ? "" : " ") + row->name + ":" + std::to_string(row->depth);
        return text;
    };
    EXPECT_EQ(rows_of(), "x:0 s:0 u:0");
    // u is opened before s, yet the rows follow the order of the parameters and not the order of
    // opening.
    ui->preview_data.find("u")->show_children = true;
    ui->preview_data.find("s")->show_children = true;
    EXPECT_EQ(rows_of(), "x:0 s:0 s[0]:1 s[1]:1 u:0 u[0]:1 u[1]:1 u[2]:1");
}

} // namespace
