/*
 * Checks deletion of the selected nodes and wires of a project, and the removal of classes that
 * are left without nodes. Tests mark nodes or wires as selected, then call run(), which passes the
 * top-level nodes and a scripted host to delete_selection(). The host answers the questions about
 * the main window, the shown node and class removal, and records what it was asked and told.
 * Results are read from the project, the undo queue, the host's records and the captured log,
 * whose messages and their order are part of what is tested.
 */
#include "prod/veskgui/vgraph/graph_delete.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/graph_class_ui.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"
#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::VSETTINGS::Settings;
using QV::VUNDO::Undo_mgr;

// Plays the user interface for a deletion. The fields frame, answer and root are set by a test,
// and the others record calls. The answer defaults to false, so a class kept after an unexpected
// question also shows up as a failure.
struct Scripted_host : Delete_host {
    bool frame = true;
    bool answer = false;
    int questions = 0;
    std::vector<std::string> asked_names;
    std::string asked_title, asked_heading, asked_question;
    Graph_node* root = nullptr;
    std::vector<std::string> events;

    bool has_main_frame() const override { return frame; }
    bool is_view_root(const Graph_node* node) const override { return node == root; }
    // Reads the node's name, so it must be called while the node still exists. Clearing root makes
    // is_view_root() answer false for that node afterwards.
    void unmaximize_node(Graph_node* node) override
    {
        events.push_back("unmaximize " + node->get_name());
        root = nullptr;
    }
    bool confirm_class_removal(const std::string& title, const std::string& heading,
                               const std::vector<std::string>& names, const std::string& question) override
    {
        ++questions;
        asked_title = title, asked_heading = heading, asked_question = question, asked_names = names;
        return answer;
    }
    void refresh_search_results() override { events.push_back("refresh"); }
};

// The strategy belongs to the test object but is installed in a singleton undo manager, so it goes
// in once the members are built and is taken out before they are destroyed.
class Graph_delete_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Graph_delete_test() : manager(shader_library.library.get()), host(&project, &manager)
    {
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
        // Tests that never call set() rely on this automatic value: classes left without nodes go
        // without a question.
        Settings::instance()->register_setting("on_project_node_deletion", Settings::STRING,
                                               Graph_delete::automatic_value);
    }
    ~Graph_delete_test() override
    {
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
    }
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    static void select(Graph_node* n) { Graph_node_ui::from(n)->selected_state = true; }
    // The nodes are gathered anew for each call, so nodes added or deleted since the last run are
    // taken into account.
    bool run() { return Graph_delete::delete_selection(&project, Graph_delete::top_level_nodes(&project), &scripted); }
    // A packaged class holding one Scalar node "inner" that feeds its output, with one instance.
    Ambrel_node_class* packaged(const char* class_name, const char* instance)
    {
        auto graph = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class(class_name, true));
        graph->outputs().append(QV::COMPILER::Graph_parameter(TESTING::type_of("float").get(), "out"));
        auto* pack = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(graph)));
        Graph_node* inner = pack->add_node(library->lookup_class("Scalar")->create_instance("inner"));
        EXPECT_TRUE(pack->set_internal_input_attachment("out", inner, "result", false));
        project.add_node(pack->create_instance(instance));
        return pack;
    }

    // Each of these points to the one before it, from the strategy back to the shader library, so
    // the order of declaration has to stay.
    TESTING::Graph_fixture shader_library;
    TESTING::Fixture_manager manager;
    Project_checkpoint_host host;
    QV::VUNDO::Undo_strategy_string strategy{&host};
    Undo_mgr* mgr = Undo_mgr::instance();
    Scripted_host scripted;
};

// The node exists but is not selected. The queue length of 1 comes from begin() alone, so an empty
// deletion must not leave a step that undoes nothing.
TEST_F(Graph_delete_test, nothing_selected_makes_no_undo_step)
{
    add("Vec", "a");
    mgr->begin();
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_FALSE(run());
    EXPECT_TRUE(log.contains("Nothing selected to delete"));
    EXPECT_EQ(mgr->get_queue_length(), 1);
    EXPECT_TRUE(node("a"));
}

TEST_F(Graph_delete_test, without_a_project_nothing_happens)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_FALSE(Graph_delete::delete_selection(nullptr, {}, &scripted));
    EXPECT_TRUE(log.contains("No project loaded!"));
}

// Node a feeds two inputs of b, and only the wire into b.x is selected. The wire into input a must
// survive, although it leaves the same output.
TEST_F(Graph_delete_test, selected_wires_alone_go_in_one_step_and_no_class_is_offered)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    ASSERT_TRUE(b->set_input_attachment("a", a, "result", false));
    ASSERT_TRUE(b->set_input_attachment("b.x", a, "result", false));
    Graph_node_ui::from(b)->set_attachment_selected("b.x", true);
    // With true as the last argument the call only counts: the wire is still there for run() to
    // delete below.
    EXPECT_EQ(Graph_delete::delete_selected_attachments(Graph_delete::top_level_nodes(&project), true), 1);
    mgr->begin();
    EXPECT_TRUE(run());
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "delete");
    EXPECT_EQ(node("b")->inputs().find("a")->attachments().size(), 1u);
    EXPECT_TRUE(node("b")->inputs().find("b")->attachments().empty());
    EXPECT_TRUE(node("a") && node("b"));
    EXPECT_EQ(scripted.questions, 0);
    mgr->undo();
    // The node is looked up by name again, so the check does not depend on the pointer b still
    // being good after the undo.
    EXPECT_EQ(node("b")->inputs().find("b")->attachments().size(), 1u);
}

// Outer and inner node are both selected while the outer one is open. The inner selection wins:
// only the inner node goes, and with it the wire that fed the class's output.
TEST_F(Graph_delete_test, an_open_packaged_node_with_a_selected_inner_node_is_spared)
{
    Ambrel_node_class* pack = packaged("Pack", "pack_1");
    Graph_node* outer = node("pack_1");
    Graph_node_ui::from(outer)->open_state = Graph_node_ui::OPEN;
    select(outer);
    select(pack->find_node("inner"));
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_TRUE(run());
    EXPECT_TRUE(log.contains("not deleting node pack_1 as it has selected children"));
    EXPECT_TRUE(node("pack_1"));
    EXPECT_FALSE(pack->find_node("inner"));
    EXPECT_TRUE(pack->outputs()[0].attachments().empty());
}

// The same selection with the outer node closed. The inner selection no longer protects it, so the
// node, its contents and its class all go.
TEST_F(Graph_delete_test, a_closed_packaged_node_goes_with_its_selected_inside)
{
    Ambrel_node_class* pack = packaged("Pack", "pack_1");
    select(node("pack_1"));
    select(pack->find_node("inner"));
    EXPECT_TRUE(run());
    EXPECT_FALSE(node("pack_1"));
    EXPECT_FALSE(project.find_node_class("Pack"));
    // Its inner node was the last user of Scalar.
    EXPECT_FALSE(project.find_node_class("Scalar"));
    // No Vec node was added here either, yet Vec stays: having no nodes is not enough, a class
    // must have lost one in this deletion.
    EXPECT_TRUE(project.find_node_class("Vec"));
}

TEST_F(Graph_delete_test, the_setting_decides_whether_a_class_without_nodes_goes)
{
    // With a main window the setting decides, and a value it does not know acts like the never
    // value. Without one, even the never value lets the class go and no question is asked.
    const struct {
        const char* value;
        bool frame;
        bool answer;
        int questions;
        bool removed;
    } cases[] = {
        {Graph_delete::automatic_value, true, false, 0, true},
        {Graph_delete::prompt_value, true, true, 1, true},
        {Graph_delete::prompt_value, true, false, 1, false},
        {Graph_delete::never_value, true, true, 0, false},
        {"something else", true, true, 0, false},
        // The embedded editor has no main window to ask from.
        {Graph_delete::never_value, false, false, 0, true},
    };
    for (const auto& c : cases) {
        Settings::instance()->set("on_project_node_deletion", c.value);
        scripted = Scripted_host();
        scripted.frame = c.frame;
        scripted.answer = c.answer;
        QV::COMPILER::Graph_class_map map;
        // Rows that remove Lit leave the next one without it. After the second row, for instance,
        // the third must clone it again, while the fourth finds it still there.
        if (!project.find_node_class("Lit"))
            project.add_node_class(shader_library.library->lookup_class("Lit")->clone(map));
        select(add("Lit", "lit"));
        EXPECT_TRUE(run()) << c.value;
        // The node goes in every row, even when the answer is no. The question concerns the class
        // alone and does not cancel the deletion.
        EXPECT_FALSE(node("lit")) << c.value;
        EXPECT_EQ(scripted.questions, c.questions) << c.value;
        EXPECT_EQ(!project.find_node_class("Lit"), c.removed) << c.value;
        if (c.questions) {
            EXPECT_EQ(scripted.asked_title, "zelvan vesk");
            EXPECT_EQ(scripted.asked_heading, "If you proceed the following shader class(es) will be removed from the project:");
            EXPECT_EQ(scripted.asked_names, std::vector<std::string>{"Lit"});
            EXPECT_EQ(scripted.asked_question,
                      "If you deleted a Ambrel all containing shader classes that are no longer used\nwill also be "
                      "removed from the project.\n\nDo you want to continue?");
        }
        // The search results are refreshed only when there is a main window to show them.
        EXPECT_EQ(scripted.events.empty(), !c.frame) << c.value;
    }
}

// Vec still has node b after the deletion, so it is no candidate for removal and even the prompt
// setting raises no question.
TEST_F(Graph_delete_test, one_of_two_instances_asks_nothing)
{
    Settings::instance()->set("on_project_node_deletion", Graph_delete::prompt_value);
    select(add("Vec", "a"));
    add("Vec", "b");
    EXPECT_TRUE(run());
    EXPECT_EQ(scripted.questions, 0);
    EXPECT_TRUE(project.find_node_class("Vec"));
}

TEST_F(Graph_delete_test, nodes_go_from_the_last_selected_and_the_shown_node_is_left_first)
{
    packaged("Pack", "pack_1");
    Graph_node* a = add("Vec", "a");
    select(node("pack_1"));
    select(a);
    // Makes pack_1 the node the view is showing, so the view has to leave it before it is
    // destroyed.
    scripted.root = node("pack_1");
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_TRUE(run());
    EXPECT_EQ(scripted.events, (std::vector<std::string>{"unmaximize pack_1", "refresh"}));
    const std::vector<std::string> texts = log.texts();
    std::vector<std::string> deleted;
    // This prefix also matches the lines that begin "Deleted node class", so nodes and classes end
    // up in one list. That list shows that classes go after all nodes, and Scalar before Pack,
    // whose inner node used it.
    for (const std::string& text : texts)
        if (text.rfind("Deleted node ", 0) == 0)
            deleted.push_back(text);
    EXPECT_EQ(deleted, (std::vector<std::string>{"Deleted node pack_1", "Deleted node a", "Deleted node class Scalar",
                                                 "Deleted node class Pack", "Deleted node class Vec"}));
}

} // namespace
