/*
 * Checks how parameters of a packaged class are sorted into nested groups, whose path such as
 * "A.B" is kept in an in_group annotation on the parameter. The first test works on single
 * parameters; the others go through a class with two instances, editing by way of one and looking
 * for the effect in the class and in the other. Group rows in the editor state use the same path
 * with a dot in front, which tells them apart from parameter keys.
 */
#include "prod/veskgui/vgraph/parameter_groups.h"

#include "prod/veskgui/vgraph/ambrel_interface.h"

#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;

// Writes a group path for comparison, with "-" for a parameter that has no annotation at all. An
// empty level in the middle survives: A, empty, B gives "A..B".
std::string path_of(const Graph_parameter& p)
{
    std::string out;
    for (const std::string& level : Parameter_groups::levels(p))
        out += (out.empty() ? "" : ".") + level;
    return p.find_annotation("in_group") < 0 ? "-" : out;
}

// The reverse of path_of(): makes a parameter lying in the given group, or without an annotation
// for "-".
Graph_parameter in(const std::string& path)
{
    Graph_parameter p(TESTING::type_of("float").get(), "x");
    if (path != "-")
        Parameter_groups::set_parameter_group(p, path);
    return p;
}

TEST(Parameter_groups_levels, setting_adding_and_removing_levels)
{
    // Without a path, add and remove work at the inner end of the parameter's own group. With one,
    // add puts the new level just above the named group: C at A.B turns A.B.D into A.C.B.D. Remove
    // lifts the named group out of its parent: A.C turns A.C.B into C.B, dropping A. A named group
    // at the top has no parent and is dropped itself, so A.B becomes B.
    const struct {
        const char* start;
        const char* op;       // "set", "add", "remove"
        const char* name;
        const char* path;     // null: the parameter's own group
        const char* result;
    } cases[] = {
        {"-", "set", "", "A.B.", "A.B"},
        {"-", "set", "", "A..B", "A..B"},
        {"A", "set", "", "", "-"},
        {"-", "add", "G", nullptr, "G"},
        {"-", "add", "G", "A", "G"},
        {"A.B", "add", "C", nullptr, "A.B.C"},
        {"A.B.D", "add", "C", "A.B", "A.C.B.D"},
        {"A.B", "add", "C", "A", "C.A.B"},
        {"-", "remove", "", nullptr, "-"},
        {"G", "remove", "", nullptr, "-"},
        {"A.B.C", "remove", "", nullptr, "A.B"},
        {"A.C.B", "remove", "", "A.C", "C.B"},
        {"A.B", "remove", "", "A", "B"},
        {"A", "remove", "", "A", "-"},
    };
    for (const auto& c : cases) {
        Graph_parameter p = in(c.start);
        const std::string op = c.op;
        if (op == "set")
            Parameter_groups::set_parameter_group(p, c.path);
        else if (op == "add")
            Parameter_groups::add_group(p, c.name, c.path);
        else
            Parameter_groups::remove_group(p, c.path);
        EXPECT_EQ(path_of(p), c.result) << c.start << " " << c.op << " " << (c.path ? c.path : "(own)");
        // Without an annotation the index would be negative, so the layout is looked at just for
        // grouped results.
        if (p.find_annotation("in_group") >= 0) {
            const auto& annotation = p.annotations()[std::size_t(p.find_annotation("in_group"))];
            EXPECT_EQ(annotation.type->name, "in_group");
            EXPECT_EQ(annotation.type->fields[0].name, "p0");
        }
    }
}

class Parameter_groups_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Parameter_groups_test()
    {
        auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Pack", false));
        // This order is also the order in which paths() lists the inputs.
        for (const char* name : {"x", "y", "z", "w"})
            made->inputs().append(Graph_parameter(TESTING::type_of("float").get(), name));
        graph = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
        first = project.add_node(graph->create_instance("p1"));
        second = project.add_node(graph->create_instance("p2"));
    }
    // Changes the class alone; the instances and their group trees follow when sync() is called.
    void group(const char* name, const std::string& path)
    {
        Parameter_groups::set_parameter_group(*graph->inputs().find(name), path);
    }
    std::string paths() const
    {
        std::string out;
        for (const Graph_parameter& p : graph->inputs())
            out += p.get_name() + "=" + path_of(p) + " ";
        return out;
    }
    void select(const std::vector<std::string>& keys)
    {
        // Replaces the selection instead of adding to it. A key like "x" means a parameter, one
        // like ".A.B" a group row.
        Graph_node_ui* ui = Graph_node_ui::from(first);
        ui->clear_parameter_selection();
        for (const std::string& key : keys)
            ui->set_parameter_selected(key, true);
    }
    // Call this before select(): the null name it passes on means ungrouping, so a selection
    // already made would lose a level.
    void sync() { Ambrel_interface_update(); }
    void Ambrel_interface_update()
    {
        Parameter_groups::add_remove_group(first, true, nullptr);   // nothing selected: a renewal only
    }

    Ambrel_node_class* graph = nullptr;
    Graph_node* first = nullptr;
    Graph_node* second = nullptr;
};

TEST_F(Parameter_groups_test, grouping_the_selection_of_a_node)
{
    select({"x"});
    EXPECT_TRUE(Parameter_groups::add_remove_group(first, true, "G"));
    EXPECT_EQ(paths(), "x=G y=- z=- w=- ");
    // The instances carry copies that are not written.
    for (Graph_node* n : {first, second}) {
        const Graph_parameter* x = n->inputs().find("x");
        ASSERT_GE(x->find_annotation("in_group"), 0);
        EXPECT_TRUE(x->annotations()[std::size_t(x->find_annotation("in_group"))].inherited);
    }
    EXPECT_TRUE(Graph_node_ui::from(second)->get_input_groups()->find_child("G"));
    // Its row shows while the group is open.
    Graph_node_ui::from(first)->get_preview_data("", ".G", nullptr)->show_children = true;
    select({"x"});
    // With a null name the same call takes the selected rows out of their group. For x this leaves
    // no annotation, in the class and in the other instance alike.
    Parameter_groups::add_remove_group(first, true, nullptr);
    EXPECT_EQ(paths(), "x=- y=- z=- w=- ");
    EXPECT_LT(second->inputs().find("x")->find_annotation("in_group"), 0);
}

TEST_F(Parameter_groups_test, grouping_and_ungrouping_group_rows)
{
    group("x", "A.B");
    group("y", "A.B.D");
    // BX begins with the same letter as B but is another group, so a comparison by text prefix
    // instead of by level would wrongly move z along with x and y.
    group("z", "A.BX");
    group("w", "A");
    sync();
    Graph_node_ui::from(first)->get_preview_data("", ".A", nullptr)->show_children = true;
    select({".A.B"});
    // Grouping the row .A.B slips C between A and B for all that lies below B, so y keeps its
    // deeper level D.
    Parameter_groups::add_remove_group(first, true, "C");
    EXPECT_EQ(paths(), "x=A.C.B y=A.C.B.D z=A.BX w=A ");
    Graph_node_ui::from(first)->get_preview_data("", ".A", nullptr)->show_children = true;
    select({".A.C"});
    // Lifts C out of A: x goes from A.C.B to C.B, while z and w, which are not below C, stay in A.
    Parameter_groups::add_remove_group(first, true, nullptr);
    EXPECT_EQ(paths(), "x=C.B y=C.B.D z=A.BX w=A ");
    select({".A"});
    Parameter_groups::add_remove_group(first, true, nullptr);
    // A was a top-level group, so its remaining members z and w lose that level; w has no other
    // and ends up ungrouped.
    EXPECT_EQ(paths(), "x=C.B y=C.B.D z=BX w=- ");
}

TEST_F(Parameter_groups_test, renaming_a_group_leaves_its_siblings)
{
    group("x", "A.B");
    group("y", "A.B.C");
    group("z", "A.BX");
    Parameter_groups::rename_group(graph, ".A.B", "Z", true);
    EXPECT_EQ(paths(), "x=A.Z y=A.Z.C z=A.BX w=- ");
    // No sync() was needed: the rename renews the instances itself, and the row path there has the
    // leading dot.
    EXPECT_EQ(Graph_node_ui::Group_tree::build_group_path(*second->inputs().find("y")), ".A.Z.C");
}

TEST_F(Parameter_groups_test, selecting_and_opening_every_group_row)
{
    group("x", "A.B.C");
    group("y", "D");
    sync();
    Graph_node_ui* ui = Graph_node_ui::from(first);
    ui->clear_parameter_selection();
    Parameter_groups::select_groups(ui, "", *ui->get_input_groups(), Parameter_groups::SELECT_ALL);
    // Nested groups count as rows of their own, but the parameters x and y inside them are not
    // selected.
    EXPECT_EQ(ui->selected_parameters, (std::set<std::string>{".A", ".A.B", ".A.B.C", ".D"}));
    Parameter_groups::select_groups(ui, "", *ui->get_input_groups(), Parameter_groups::INVERT);
    EXPECT_TRUE(ui->selected_parameters.empty());
    Parameter_groups::expand_collapse_groups(ui, "", "", *ui->get_input_groups(), true);
    EXPECT_TRUE(ui->get_preview_data("", ".A.B.C", nullptr)->show_children);
    EXPECT_TRUE(ui->get_preview_data("", ".D", nullptr)->show_children);
}

TEST_F(Parameter_groups_test, only_packaged_classes_have_groups)
{
    Graph_node* v = add("Vec", "v");
    Graph_node_ui::from(v)->set_parameter_selected("a", true);
    // Vec is a source class, so the request is refused although a parameter is selected, and the
    // parameter stays without an annotation.
    EXPECT_FALSE(Parameter_groups::add_remove_group(v, true, "G"));
    EXPECT_LT(v->inputs().find("a")->find_annotation("in_group"), 0);
}

} // namespace
