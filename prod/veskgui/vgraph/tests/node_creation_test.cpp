/*
 * Exercises the making of nodes in a project: from classes the project already has and from
 * library classes that must be copied in first. The fixture joins an empty project, a separate
 * shader library, a host that records what it is told and the Undo_mgr singleton, so a test can
 * look at the nodes, the error texts and the undo steps of one creation together. The undo manager
 * outlives each test, which is why the fixture attaches its own strategy on the way in and
 * detaches it on the way out.
 */
#include "prod/veskgui/vgraph/node_creation.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::VUNDO::Undo_mgr;

// Keeps errors as "title: text", so the expected strings below begin with the title. A fitted node
// is noted by name, with " in " and the container's name added when there is one.
struct Recording_host : Node_creation_host {
    std::vector<std::string> errors;
    Graph_node* selected = nullptr;
    void show_error(const std::string& title, const std::string& text) override { errors.push_back(title + ": " + text); }
    void select_only(Graph_node* node) override { selected = node; }
    std::vector<std::string> fitted;
    void fit_closed_size(Graph_node* node, Graph_node* container) override
    {
        fitted.push_back(node->get_name() + (container ? " in " + container->get_name() : std::string()));
    }
};

// The project starts empty; the shader library is a second fixture.
class Node_creation_test : public ::testing::Test {
protected:
    Node_creation_test()
    {
        empty.reset(new QV::COMPILER::Graph_library());
        project.set_graph_lib(empty.get());
        // The singleton may still carry state from elsewhere, so it is detached while it is set
        // up. The new strategy is attached after that, and begin() comes last, once the project
        // has its library.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
        mgr->begin();
    }
    ~Node_creation_test() override
    {
        // The strategy is a member of this fixture while the manager is not, so the manager has to
        // let go of it before the members are destroyed.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
        project.make_placeholder_graph_lib();
    }
    // Adds a packaged class to the given library, which takes ownership; the returned pointer is
    // borrowed. With inner_class the new class holds one node named "inner", and that class must
    // already be in the same library, since the lookup result is used unchecked. Without it the
    // class is empty.
    Ambrel_node_class* packaged(QV::COMPILER::Graph_library& library, const char* name, bool material,
                                const char* inner_class)
    {
        auto graph = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class(name, material));
        if (inner_class)
            graph->add_node(library.lookup_class(inner_class)->create_instance("inner"));
        return static_cast<Ambrel_node_class*>(library.add_class(std::move(graph)));
    }
    std::vector<std::string> checkpoints() const
    {
        std::vector<std::string> names;
        // Entry 0 is left out, so the list holds the steps made after begin(), oldest first.
        for (int i = 1; i < mgr->get_queue_length(); ++i)
            names.push_back(mgr->get_checkpoint_name(i));
        return names;
    }

    TESTING::Graph_fixture shaders;
    std::unique_ptr<QV::COMPILER::Graph_library> empty;
    // The members below point at each other: creation and checkpoint_host at project, strategy at
    // checkpoint_host. Each is declared after what it points at and is therefore destroyed before
    // it.
    QV::VESKGUI::Project project;
    Recording_host host;
    Node_creation creation{&project, &host};
    Project_checkpoint_host checkpoint_host{&project};
    QV::VUNDO::Undo_strategy_string strategy{&checkpoint_host};
    Undo_mgr* mgr = Undo_mgr::instance();
    const float at[2] = {3.0f, -2.0f};
};

TEST_F(Node_creation_test, a_library_class_is_copied_then_instantiated_in_one_undo_step)
{
    ASSERT_TRUE(creation.create_node_from_library(shaders.library->lookup_class("Vec"), at, nullptr, true));
    Graph_node* node = project.find_node("Vec_1");
    ASSERT_TRUE(node);
    // The node must belong to the project's own copy of Vec and not to the class in the shader
    // library.
    EXPECT_NE(node->get_class(), shaders.library->lookup_class("Vec"));
    EXPECT_EQ(node->get_class(), project.find_node_class("Vec"));
    EXPECT_FLOAT_EQ(Graph_node_ui::from(node)->position[0], 3.0f);
    EXPECT_EQ(host.selected, node);
    // Copying the class, making the node and placing it are one step: one undo takes all back.
    EXPECT_EQ(checkpoints(), std::vector<std::string>({"Graph_view::create_node_from_library"}));
    // Without a token of its own each command of the creation is a step.
    ASSERT_TRUE(creation.create_node_from_library(shaders.library->lookup_class("Vec"), at, nullptr, false));
    EXPECT_TRUE(project.find_node("Vec_2"));
    // No step for copying the class shows up here: the first call already brought Vec into the
    // project, so just the instance and its insertion remain.
    EXPECT_EQ(checkpoints(), std::vector<std::string>({"Graph_view::create_node_from_library",
                                                       "create_class_instance", "project_add_node"}));
}

// A new node is fitted to its rows wherever it is made, at the top level as in a packaged node.
TEST_F(Node_creation_test, new_nodes_are_fitted_to_their_rows)
{
    QV::COMPILER::Graph_library& library = *project.get_graph_lib();
    project.add_node_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(
        new QV::COMPILER::Source_node_class(shaders.source, "Vec")));
    Ambrel_node_class* inner = packaged(library, "Inner", true, "Vec");
    // Added straight to the project and not through creation, so open_inner itself does not turn
    // up in host.fitted.
    Graph_node* open_inner = project.add_node(inner->create_instance("open_inner"));
    ASSERT_TRUE(creation.create_node(library.lookup_class("Vec"), at, nullptr));
    // Inner holds no Vec_1, yet the node is expected as Vec_2: the numbering does not start anew
    // inside a container.
    ASSERT_TRUE(creation.create_node(library.lookup_class("Vec"), at, open_inner));
    EXPECT_EQ(host.fitted, std::vector<std::string>({"Vec_1", "Vec_2 in open_inner"}));
}

TEST_F(Node_creation_test, names_take_the_smallest_free_number)
{
    QV::COMPILER::Graph_node_class* phong = project.add_node_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Source_node_class("phong", "")));
    for (int i = 0; i < 3; ++i)
        creation.create_node(phong, at, nullptr);
    for (const char* name : {"phong_1", "phong_2", "phong_3"})
        EXPECT_TRUE(project.find_node(name)) << name;
    // With phong_2 gone, 1 and 3 are still taken. The next node must fill the gap and become
    // phong_2, not phong_4.
    Command_mgr::project_delete_node(&project, project.find_node("phong_2"));
    Graph_node* again = creation.create_node(phong, at, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get_name(), "phong_2");
}

TEST_F(Node_creation_test, refusals_inside_packaged_nodes)
{
    QV::COMPILER::Graph_library& library = *project.get_graph_lib();
    project.add_node_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(
        new QV::COMPILER::Source_node_class(shaders.source, "Vec")));
    project.add_node_class(std::unique_ptr<QV::COMPILER::Graph_node_class>(
        new QV::COMPILER::Source_node_class(shaders.source, "Lamp")));
    // This annotation is what makes Lamp a light, on which the refusal in the third case rests.
    library.lookup_class("Lamp")->annotations().push_back(TESTING::text_annotation("shader_type", {"light"}));
    Ambrel_node_class* inner = packaged(library, "Inner", false, "Vec");
    // Outer holds a node of class Inner, so putting Outer into an instance of Inner would make
    // Inner contain itself by a detour. The second case checks that this is refused like the
    // direct one.
    Ambrel_node_class* outer = packaged(library, "Outer", false, "Inner");
    Graph_node* open_inner = project.add_node(inner->create_instance("open_inner"));
    const struct {
        QV::COMPILER::Graph_node_class* node_class;
        Graph_node* container;
        const char* error;
    } cases[] = {
        {inner, open_inner, "Error: Cannot create an instance of a ambrel within itself"},
        {outer, open_inner, "Error: Cannot create an instance of a ambrel within itself"},
        {library.lookup_class("Lamp"), open_inner, "Error: Cannot create a light inside a ambrel"},
        {library.lookup_class("Lamp"), nullptr, nullptr},
        {library.lookup_class("Vec"), open_inner, nullptr},
    };
    for (const auto& c : cases) {
        // Errors are compared as a whole list, so those of the case before must go first.
        host.errors.clear();
        Graph_node* node = creation.create_node(c.node_class, at, c.container);
        EXPECT_EQ(node != nullptr, c.error == nullptr) << c.node_class->get_name();
        EXPECT_EQ(host.errors, c.error ? std::vector<std::string>({c.error}) : std::vector<std::string>())
            << c.node_class->get_name();
        // The new node belongs to the class Inner and not to the instance open_inner, so it is
        // part of what all instances of Inner share.
        if (node && c.container) {
            EXPECT_EQ(node->get_owner(), inner);
        }
    }
    Ambrel_node_class* material = packaged(*shaders.library, "Material", true, nullptr);
    host.errors.clear();
    EXPECT_FALSE(creation.create_node_from_library(material, at, open_inner, false));
    EXPECT_EQ(host.errors,
              std::vector<std::string>({"zelvan vesk: A material cannot be contained in another Ambrel or material"}));
}

TEST_F(Node_creation_test, clashing_classes_refuse_the_creation)
{
    // The project holds packaged classes One and Three, empty, where the library's hold a node.
    packaged(*project.get_graph_lib(), "One", true, nullptr);
    packaged(*project.get_graph_lib(), "Three", true, nullptr);
    Ambrel_node_class* one = packaged(*shaders.library, "One", true, "Vec");
    packaged(*shaders.library, "Three", true, "Scalar");
    Ambrel_node_class* two = packaged(*shaders.library, "Two", true, "One");
    // Two has no clash of its own, but it holds nodes of One and Three, which both differ from the
    // project's classes of those names. The check must therefore look at the classes used inside,
    // and the message lists both, where the request for One gets the wording for a single class.
    two->add_node(shaders.library->lookup_class("Three")->create_instance("more"));
    const int before = mgr->get_queue_length();
    EXPECT_FALSE(creation.create_node_from_library(one, at, nullptr, false));
    EXPECT_FALSE(creation.create_node_from_library(two, at, nullptr, false));
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "Error: Could not create instance of node class 'One'\n"
                              "This class name already exists in your project and is not in sync with the one in "
                              "the library.\n"
                              "Either sync this node to the toolbox or rename the node class in the project.");
    EXPECT_EQ(host.errors[1], "Error: Could not create instance of node class 'Two'\n"
                              "Node classes One, Three already exist in the project\n"
                              "and are out of sync with your toolbox.\n"
                              "Either sync these nodes to the toolbox or rename these node classes in the project.");
    // A refusal leaves no trace: there is no undo step, and Two has not been copied although its
    // own name was free.
    EXPECT_EQ(mgr->get_queue_length(), before);
    EXPECT_FALSE(project.find_node_class("Two"));
}

TEST_F(Node_creation_test, a_packaged_class_comes_with_the_classes_it_uses)
{
    Ambrel_node_class* one = packaged(*shaders.library, "One", true, "Vec");
    ASSERT_TRUE(creation.create_node_from_library(one, at, nullptr, false));
    const auto* copy = static_cast<const Ambrel_node_class*>(project.find_node_class("One"));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->nodes().size(), 1u);
    // The node inside the copy must refer to the project's Vec; a reference to the library's class
    // would tie the project to the library.
    EXPECT_EQ(copy->nodes()[0]->get_class(), project.find_node_class("Vec"));
    EXPECT_TRUE(project.find_node("One_1"));
}

TEST_F(Node_creation_test, nodes_without_editor_state_are_placed_in_a_grid)
{
    QV::COMPILER::Graph_node_class* phong = project.add_node_class(
        std::unique_ptr<QV::COMPILER::Graph_node_class>(new QV::COMPILER::Source_node_class("phong", "")));
    for (int i = 0; i < 5; ++i)
        project.add_node(phong->create_instance("n" + std::to_string(i)));
    // Giving n1 a position counts as having been placed, even though its y stays 0.
    Graph_node_ui::from(project.find_node("n1"))->position[0] = 40;
    creation.update_node_ui();
    // n1 keeps its place; the square root of 5 gives rows of three nodes.
    const struct {
        const char* name;
        float x, y;
    } places[] = {{"n0", 0, 0}, {"n1", 40, 0}, {"n2", 3, 0}, {"n3", 6, 0}, {"n4", 0, 3}};
    // n1 uses up no cell of the grid: n0, n2 and n3 fill the first row at x 0, 3 and 6, and n4
    // opens the second row at y 3.
    for (const auto& p : places) {
        EXPECT_FLOAT_EQ(Graph_node_ui::from(project.find_node(p.name))->position[0], p.x) << p.name;
        EXPECT_FLOAT_EQ(Graph_node_ui::from(project.find_node(p.name))->position[1], p.y) << p.name;
    }
}

} // namespace
