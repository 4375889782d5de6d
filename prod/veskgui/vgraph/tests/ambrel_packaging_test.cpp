/*
 * Checks how create_ambrel makes a new packaged class and places an instance of it, either empty
 * or from the selected nodes. The host stands in for the dialogs: it supplies names, can refuse,
 * and records messages for comparison. Tests lay wires between nodes, select some, package them,
 * and then look at both sides: the wires inside the class and those of the instance outside. Some
 * also follow the undo queue, which lives in a manager shared by the tests, so the fixture sets it
 * up and detaches it again.
 */
#include "prod/veskgui/vgraph/ambrel_packaging.h"

#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/node_creation.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;
using QV::VUNDO::Undo_mgr;

struct Host : Packaging_host, Node_creation_host {
    bool answer = true;
    std::string name = "my shader";
    std::string bsdf;
    std::vector<std::string> messages;
    const QV::COMPILER::Graph_node_class* library_class = nullptr;
    bool ask_ambrel_name(std::string& n, std::string* b) override
    {
        n = name;
        // The second pointer may be null, in which case only a name is wanted.
        if (b)
            *b = bsdf;
        // The name is filled in even when the answer is no, so the caller has to go by the return
        // value.
        return answer;
    }
    void show_message(const std::string& caption, const std::string& text) override
    {
        messages.push_back(caption + ": " + text);
    }
    // Errors and plain messages go into the same list, so a test sees their combined order but not
    // which kind each was.
    void show_error(const std::string& caption, const std::string& text) override { show_message(caption, text); }
    const QV::COMPILER::Graph_node_class* find_library_class(const std::string& n) override
    {
        return library_class && library_class->get_name() == n ? library_class : nullptr;
    }
};

class Ambrel_packaging_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Ambrel_packaging_test() : manager(shader_library.library.get()), checkpoints(&project, &manager)
    {
        // Any strategy is detached before the settings change, and this fixture's own is attached
        // last, when the manager is ready for it.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
    }
    ~Ambrel_packaging_test() override
    {
        // The manager outlives the fixture, while the strategy is a member of it. Without this
        // reset the manager would keep a pointer to a destroyed object.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
    }
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    Graph_node* selected(Graph_node* n, float x = 0, float y = 0)
    {
        // Returns the node it was given, so that adding and selecting fit in one expression.
        Graph_node_ui::from(n)->selected_state = true;
        Graph_node_ui::from(n)->position[0] = x;
        Graph_node_ui::from(n)->position[1] = y;
        return n;
    }
    Graph_node* package(bool from_selection, bool material)
    {
        const float at[2] = {5.0f, 6.0f};
        return packaging.create_ambrel(nullptr, from_selection, material, at);
    }
    static std::vector<std::string> names(const QV::COMPILER::Graph_parameter_list& list)
    {
        std::vector<std::string> out;
        for (const Graph_parameter& p : list)
            out.push_back(p.get_name());
        return out;
    }

    // The order of these members matters, since each is built from earlier ones: manager needs the
    // library, checkpoints needs manager, strategy needs checkpoints, and packaging needs host and
    // creation. The project itself comes from the base class and exists before them all.
    TESTING::Graph_fixture shader_library;
    TESTING::Fixture_manager manager;
    Project_checkpoint_host checkpoints;
    QV::VUNDO::Undo_strategy_string strategy{&checkpoints};
    Undo_mgr* mgr = Undo_mgr::instance();
    Host host;
    Node_creation creation{&project, &host};
    Ambrel_packaging packaging{&project, &host, &creation};
};

TEST_F(Ambrel_packaging_test, an_empty_ambrel_has_a_color_result_and_is_shown_open)
{
    mgr->begin();
    Graph_node* instance = package(false, false);
    ASSERT_TRUE(instance);
    auto* graph = static_cast<Ambrel_node_class*>(instance->get_class());
    EXPECT_EQ(graph->get_name(), "my_shader");
    // The flag follows the material argument: it is false here and true in the material test
    // below.
    EXPECT_FALSE(graph->is_graph());
    EXPECT_TRUE(graph->nodes().empty());
    ASSERT_EQ(names(graph->outputs()), std::vector<std::string>{"result"});
    EXPECT_EQ(graph->outputs()[0].get_type(), QV::COMPILER::Graph_type_table::builtins().find("Color"));
    EXPECT_EQ(Graph_node_ui::from(instance)->open_state, Graph_node_ui::OPEN);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(instance)->position[0], 5.0f);
    // One packaging brings the queue to two entries, with its own at index 1. The second packaging
    // makes it three, and the refused one at the end must leave it at three.
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "Graph_view::create_ambrel");
    // The same name again: numbered.
    EXPECT_EQ(package(false, false)->get_class()->get_name(), "my_shader_2");
    host.answer = false;
    EXPECT_FALSE(package(false, false));
    EXPECT_EQ(mgr->get_queue_length(), 3);
}

TEST_F(Ambrel_packaging_test, a_material_gets_its_bsdf_node)
{
    host.bsdf = "Lambert";
    // Only the shader library has it: it is copied into the project first.
    project.remove_node_class(project.find_node_class("Lambert"));
    host.library_class = shader_library.library->lookup_class("Lambert");
    Graph_node* instance = package(false, true);
    ASSERT_TRUE(instance);
    auto* graph = static_cast<Ambrel_node_class*>(instance->get_class());
    EXPECT_TRUE(graph->is_graph());
    ASSERT_TRUE(project.find_node_class("Lambert"));
    // The names are equal but the objects must differ, because the project needs a copy of its own
    // and not the library's class.
    EXPECT_NE(project.find_node_class("Lambert"), host.library_class);
    ASSERT_TRUE(graph->find_node("surface_bsdf"));
    EXPECT_EQ(graph->find_node("surface_bsdf")->get_class(), project.find_node_class("Lambert"));
    EXPECT_EQ(Graph_node_ui::from(instance)->open_state, Graph_node_ui::OPEN);
    // The project's own is used as it is.
    host.library_class = nullptr;
    instance = package(false, true);
    ASSERT_TRUE(instance);
    EXPECT_EQ(static_cast<Ambrel_node_class*>(instance->get_class())->find_node("surface_bsdf")->get_class(),
              project.find_node_class("Lambert"));
    // An unknown class does not stop the packaging; the instance is made and its graph stays
    // empty.
    host.bsdf = "Unknown";
    instance = package(false, true);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(static_cast<Ambrel_node_class*>(instance->get_class())->nodes().empty());
}

TEST_F(Ambrel_packaging_test, crossing_wires_become_the_interface)
{
    // The wiring is v0 to m.a, s to m.b.y, and m to both out.a and out2.b. Only m is selected, so
    // all four wires cross the border of the new class.
    Graph_node* v0 = add("Vec", "v0");
    Graph_node* s = add("Scalar", "s");
    Graph_node* m = selected(add("Vec", "m"), 2, 4);
    Graph_node* out = add("Vec", "out");
    Graph_node* out2 = add("Vec", "out2");
    ASSERT_TRUE(m->set_input_attachment("a", v0, "result", false));
    ASSERT_TRUE(m->set_input_attachment("b.y", s, "result", false));
    ASSERT_TRUE(out->set_input_attachment("a", m, "result", false));
    ASSERT_TRUE(out2->set_input_attachment("b", m, "result", false));
    // The undo history starts after the wires are laid, so that undo returns to the wired graph
    // and not to an empty project.
    mgr->begin();
    Graph_node* instance = package(true, false);
    ASSERT_TRUE(instance);
    auto* graph = static_cast<Ambrel_node_class*>(instance->get_class());
    // The same node object moves into the class; it is not a copy, so m stays valid for the checks
    // below.
    EXPECT_EQ(graph->find_node("m"), m);
    EXPECT_EQ(m->get_owner(), graph);
    EXPECT_FALSE(node("m"));
    // Positions are made relative to the packaged nodes: m stood at x 2 and, being the only one,
    // now stands at 0.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(m)->position[0], 0.0f);
    EXPECT_EQ(names(graph->inputs()), (std::vector<std::string>{"a", "b_y"}));
    EXPECT_EQ(graph->inputs().find("b_y")->get_display_name(), "b.y");
    EXPECT_EQ(graph->inputs().find("b_y")->get_type(), QV::COMPILER::Graph_type_table::builtins().find("float"));
    // Two wires leave m from the same output, and they share one interface output.
    EXPECT_EQ(names(graph->outputs()), std::vector<std::string>{"result"});
    // Inside: the node is fed by the interface, and feeds it.
    ASSERT_EQ(m->inputs().find("a")->attachments().size(), 1u);
    EXPECT_EQ(m->inputs().find("a")->attachments()[0].node, nullptr);
    EXPECT_EQ(m->inputs().find("a")->attachments()[0].target, "a");
    EXPECT_EQ(m->inputs().find("b")->attachments()[0].target, "b_y");
    EXPECT_EQ(graph->outputs()[0].attachments()[0].node, m);
    // Outside: the instance stands where the node stood.
    EXPECT_EQ(instance->inputs().find("a")->attachments()[0].node, v0);
    EXPECT_EQ(instance->inputs().find("b_y")->attachments()[0].node, s);
    EXPECT_EQ(out->inputs().find("a")->attachments()[0].node, instance);
    EXPECT_EQ(out2->inputs().find("b")->attachments()[0].node, instance);
    EXPECT_EQ(out2->inputs().find("b")->attachments()[0].target, "result");
    // The forward link to m is replaced by one to the instance; a count of 2 would mean that the
    // old one was left behind.
    EXPECT_EQ(v0->outputs()[0].attachments().size(), 1u);
    EXPECT_EQ(v0->outputs()[0].attachments()[0].node, instance);
    EXPECT_EQ(Graph_node_ui::from(instance)->open_state, Graph_node_ui::CLOSED);

    mgr->undo();
    // After undo the nodes are looked up by name again, because restoring the project may put new
    // objects in place of those the earlier pointers refer to.
    ASSERT_TRUE(node("m"));
    EXPECT_EQ(node("out")->inputs().find("a")->attachments()[0].node, node("m"));
    EXPECT_FALSE(project.find_node_class("my_shader"));
}

TEST_F(Ambrel_packaging_test, one_unused_root_with_result_feeds_the_output)
{
    // p feeds q and nothing leaves the selection, so q is the only node whose result is unused. It
    // alone feeds the class's output, and with no wire coming in there are no inputs.
    Graph_node* p = selected(add("Vec", "p"));
    Graph_node* q = selected(add("Vec", "q"));
    ASSERT_TRUE(q->set_input_attachment("a", p, "result", false));
    Graph_node* instance = package(true, false);
    ASSERT_TRUE(instance);
    auto* graph = static_cast<Ambrel_node_class*>(instance->get_class());
    EXPECT_EQ(graph->nodes().size(), 2u);
    ASSERT_EQ(names(graph->outputs()), std::vector<std::string>{"result"});
    EXPECT_EQ(graph->outputs()[0].get_type(), q->outputs()[0].get_type());
    EXPECT_EQ(graph->outputs()[0].attachments()[0].node, q);
    EXPECT_EQ(q->inputs().find("a")->attachments()[0].node, p);
    EXPECT_TRUE(graph->inputs().size() == 0u);
}

TEST_F(Ambrel_packaging_test, a_cycle_through_the_outside_is_refused)
{
    // The chain runs from b through c to d, with c left unselected. Packaging b and d would make
    // the new node feed c and be fed by c.
    Graph_node* b = selected(add("Vec", "b"));
    Graph_node* c = add("Vec", "c");
    Graph_node* d = selected(add("Vec", "d"));
    ASSERT_TRUE(c->set_input_attachment("a", b, "result", false));
    ASSERT_TRUE(d->set_input_attachment("a", c, "result", false));
    EXPECT_FALSE(package(true, false));
    // The arguments are the node that would get the input, the input's name, and the node that
    // would get the output. The caption ends in an exclamation mark, and the host adds the colon
    // after it.
    EXPECT_EQ(host.messages, std::vector<std::string>{"Circular graph not allowed!: " +
                                                      Ambrel_packaging::circular_graph_message("d", "a", "b")});
    EXPECT_EQ(Ambrel_packaging::circular_graph_message("d", "a", "b"),
              "The requested Ambrel would cause a circular graph to be formed.\nThe selected node `d' would create a "
              "Ambrel\ninput called `a', and the selected node `b'\nwould create a Ambrel output.A string of nodes "
              "between\nthese would form a circle with the Ambrel.");
    // The refusal must come before anything is changed: both nodes are still at the top level, and
    // d is still fed by c.
    EXPECT_TRUE(node("b") && node("d"));
    EXPECT_FALSE(project.find_node_class("my_shader"));
    EXPECT_EQ(d->inputs().find("a")->attachments()[0].node, c);
}

TEST_F(Ambrel_packaging_test, materials_stop_it_and_lights_are_left_out)
{
    auto material = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Mat", true));
    auto* mat = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(material)));
    Graph_node* m = selected(project.add_node(mat->create_instance("mat_1")));
    EXPECT_FALSE(package(true, false));
    EXPECT_EQ(host.messages, std::vector<std::string>{"zelvan vesk: A material cannot be contained in another Ambrel"});
    // The material is deselected and the messages are cleared, so the second half sees only what
    // the light causes.
    Graph_node_ui::from(m)->selected_state = false;
    host.messages.clear();
    Graph_node* lamp = selected(add("Lamp", "lamp"));
    selected(add("Vec", "v"));
    Graph_node* instance = package(true, false);
    ASSERT_TRUE(instance);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"zelvan vesk: Light shaders cannot be included in selection to create ambrel.  "
                                       "Lights will be deselected."});
    // The light is deselected and keeps its null owner, which means it stayed at the top level,
    // while the other selected node is packaged as usual.
    EXPECT_FALSE(Graph_node_ui::from(lamp)->selected_state);
    EXPECT_EQ(lamp->get_owner(), nullptr);
    EXPECT_TRUE(static_cast<Ambrel_node_class*>(instance->get_class())->find_node("v"));
}

} // namespace
