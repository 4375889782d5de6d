/*
 * Checks the removal of nodes, shader classes, files and built-in shaders from a project. A
 * scripted host stands in for the dialogs: it records the questions and answers them from a list,
 * so a test can compare wording and node labels and see the effect of a no. The fixture ties the
 * undo manager to the project, which lets tests count checkpoints and undo a removal, and keeps a
 * second library from which restored classes come. The undo manager and the settings outlive a
 * test, so the fixture resets them.
 */
#include "prod/veskgui/vgraph/project_removals.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"
#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_node_class;
using QV::COMPILER::Source_node_class;
using QV::VSETTINGS::Settings;
using QV::VUNDO::Undo_mgr;

struct Question {
    std::string message, question;
    std::vector<std::string> labels;
    bool remember;
};

struct Scripted_host : Project_removal_host {
    std::vector<bool> answers;          // one per question, in order; yes when run out
    std::vector<Question> asked;
    const Graph_node_class* selected_inside = nullptr;

    bool ask_list(const std::string& title, const std::string& message, const std::string& question,
                  const std::vector<std::string>& labels, bool remember) override
    {
        EXPECT_EQ(title, "zelvan vesk");
        asked.push_back(Question{message, question, labels, remember});
        // The question is recorded first, so asked.size() is its number counted from 1. With
        // answers {false} the first question compares 1 > 1 and returns answers[0], no; the second
        // compares 2 > 1 and gets yes without reading past the end.
        return asked.size() > answers.size() || answers[asked.size() - 1];
    }
    bool has_selected_children(const Graph_node_class* node_class) const override
    {
        // selected_inside starts as null, so no class counts as having a selection until a test
        // names one.
        return node_class == selected_inside;
    }
};

const char* const NODES_MESSAGE = "The following node(s) will be removed from project workspace:";
const char* const ONE_UNUSED =
    "The selected shader is no longer used and will be removed.\n\nIf it is a Ambrel all of its inner shader "
    "classes that are no longer\nused will also be removed from the project.";
const char* const MANY_UNUSED =
    "The selected shaders are no longer used and will be removed.\n\nIf one of them is a Ambrel all of its inner "
    "shader classes that are no\nlonger used will also be removed from the project.";

class Project_removals_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Project_removals_test() : manager(shader_library.library.get()), host(&project, &manager)
    {
        // The manager is a singleton: it is detached from any earlier strategy before it is set
        // up, and gets this fixture's strategy last.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
        Settings::instance()->register_setting("on_project_node_deletion", Settings::STRING,
                                               Graph_delete::automatic_value);
        // The table test below leaves the prompt value behind, so the starting value is set here
        // explicitly.
        Settings::instance()->set("on_project_node_deletion", Graph_delete::automatic_value);
        // Two built-in classes, as a library with the intrinsics added holds them.
        for (const char* name : {"Noise", "Checker"}) {
            library->add_class(std::unique_ptr<Graph_node_class>(new Source_node_class(name, "")));
            shader_library.library->add_class(std::unique_ptr<Graph_node_class>(new Source_node_class(name, "")));
        }
        library->set_intrinsics(true);
    }
    ~Project_removals_test() override
    {
        // strategy and host are members and die with the fixture while the manager lives on, so it
        // has to let go of them first.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
    }
    // Looks among the top-level nodes and gives null when none has the name; nodes inside a
    // packaged class are reached through that class's find_node.
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    // A packaged class holding one node "inner" of inner_class, with one top-level instance
    // unless instance is null.
    Ambrel_node_class* packaged(const char* class_name, const char* instance, const char* inner_class = "Scalar")
    {
        auto graph = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class(class_name, true));
        auto* pack = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(graph)));
        pack->add_node(library->lookup_class(inner_class)->create_instance("inner"));
        if (instance)
            project.add_node(pack->create_instance(instance));
        return pack;
    }

    // Where a restored checkpoint finds the classes the project lost.
    TESTING::Graph_fixture shader_library;
    // Members are built in the order of their declaration, and here each needs the one before: the
    // manager takes shader_library's library, the host takes the manager, and the strategy takes
    // the host.
    TESTING::Fixture_manager manager;
    Project_checkpoint_host host;
    QV::VUNDO::Undo_strategy_string strategy{&host};
    Undo_mgr* mgr = Undo_mgr::instance();
    Scripted_host scripted;
};

TEST_F(Project_removals_test, nodes_of_a_class_go_at_the_top_level_and_inside_packaged_classes_in_one_step)
{
    add("Scalar", "a");
    add("Vec", "v");
    add("Scalar", "b");
    Ambrel_node_class* pack = packaged("Pack", "pack_1");
    mgr->begin();
    // The labels put top-level nodes first, then inner nodes with their class named. v is of
    // another class and is left alone. Scalar itself goes too, because its last node went and the
    // setting is automatic.
    EXPECT_TRUE(Project_removals::remove_nodes(&project, {"Scalar"}, scripted));
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].message, NODES_MESSAGE);
    EXPECT_EQ(scripted.asked[0].question, "Do you want to continue?");
    EXPECT_FALSE(scripted.asked[0].remember);
    EXPECT_EQ(scripted.asked[0].labels, (std::vector<std::string>{"a", "b", "inner (Ambrel 'Pack')"}));
    EXPECT_FALSE(node("a") || node("b"));
    EXPECT_FALSE(pack->find_node("inner"));
    EXPECT_TRUE(node("pack_1") && node("v"));
    EXPECT_FALSE(project.find_node_class("Scalar"));
    // begin() made the first checkpoint. Removing three nodes and a class adds a single second
    // one, so one undo brings them back together.
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "delete");
    mgr->undo();
    EXPECT_TRUE(node("a") && node("b"));
    EXPECT_TRUE(project.find_node_class("Scalar"));
}

TEST_F(Project_removals_test, no_to_the_node_list_changes_nothing)
{
    add("Scalar", "a");
    scripted.answers = {false};
    mgr->begin();
    EXPECT_FALSE(Project_removals::remove_nodes(&project, {"Scalar"}, scripted));
    EXPECT_TRUE(node("a"));
    EXPECT_TRUE(project.find_node_class("Scalar"));
    // This is still the checkpoint from begin(): a refused removal records none.
    EXPECT_EQ(mgr->get_queue_length(), 1);
}

TEST_F(Project_removals_test, a_class_without_nodes_goes_without_a_question)
{
    // With no node to list there is nothing to confirm. Scalar has no nodes either, but it was not
    // named and stays.
    EXPECT_TRUE(Project_removals::remove_nodes(&project, {"Lit"}, scripted));
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_FALSE(project.find_node_class("Lit"));
    EXPECT_TRUE(project.find_node_class("Scalar"));
}

TEST_F(Project_removals_test, an_inner_node_collected_with_its_outer_node_stays_in_its_class)
{
    packaged("Pack", "pack_1");
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // Both nodes are listed, but inner gets no deletion of its own: it goes with Pack once pack_1
    // is gone.
    EXPECT_TRUE(Project_removals::remove_nodes(&project, {"Pack", "Scalar"}, scripted));
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].labels, (std::vector<std::string>{"pack_1", "inner (Ambrel 'Pack')"}));
    EXPECT_TRUE(log.contains("Deleted node pack_1"));
    EXPECT_FALSE(log.contains("Deleted node inner"));
    EXPECT_FALSE(node("pack_1"));
    // Both classes had their last user in pack_1.
    EXPECT_FALSE(project.find_node_class("Pack"));
    EXPECT_FALSE(project.find_node_class("Scalar"));
}

TEST_F(Project_removals_test, an_open_packaged_node_with_a_selected_inner_node_is_spared)
{
    Ambrel_node_class* pack = packaged("Pack", "pack_1");
    Graph_node_ui::from(node("pack_1"))->open_state = Graph_node_ui::OPEN;
    scripted.selected_inside = pack;
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // True means that the removal was carried through, not that the listed nodes went: pack_1 is
    // spared, and as it still uses Pack, the class stays too.
    EXPECT_TRUE(Project_removals::remove_nodes(&project, {"Pack"}, scripted));
    EXPECT_TRUE(log.contains("not deleting node pack_1 as it has selected children"));
    EXPECT_TRUE(node("pack_1"));
    EXPECT_TRUE(project.find_node_class("Pack"));
}

TEST_F(Project_removals_test, the_setting_decides_whether_classes_without_nodes_go)
{
    // The first answer is for the node list, the second for the class question, which comes with
    // the prompt value alone. An unknown value acts like never. The last row names two classes and
    // so expects the plural text.
    const struct {
        const char* value;
        std::vector<std::string> entries;
        std::vector<bool> answers;
        const char* asked;      // the class question's message; null when none
        bool removed;
    } cases[] = {
        {Graph_delete::automatic_value, {"Lit"}, {true}, nullptr, true},
        {Graph_delete::never_value, {"Lit"}, {true}, nullptr, false},
        {"something else", {"Lit"}, {true}, nullptr, false},
        {Graph_delete::prompt_value, {"Lit"}, {true, true}, ONE_UNUSED, true},
        {Graph_delete::prompt_value, {"Lit"}, {true, false}, ONE_UNUSED, false},
        {Graph_delete::prompt_value, {"Lit", "Vec"}, {true, true}, MANY_UNUSED, true},
    };
    for (const auto& c : cases) {
        Settings::instance()->set("on_project_node_deletion", c.value);
        // A fresh host drops the questions of the row before, so indices 0 and 1 below count from
        // this row.
        scripted = Scripted_host();
        scripted.answers = c.answers;
        QV::COMPILER::Graph_class_map map;
        // A row that removed Lit leaves the project without it, so the next one takes a copy from
        // the second library.
        if (!project.find_node_class("Lit"))
            project.add_node_class(shader_library.library->lookup_class("Lit")->clone(map));
        add("Lit", "lit");
        EXPECT_TRUE(Project_removals::remove_nodes(&project, c.entries, scripted)) << c.value;
        EXPECT_FALSE(node("lit")) << c.value;
        EXPECT_EQ(!project.find_node_class("Lit"), c.removed) << c.value;
        ASSERT_EQ(scripted.asked.size(), c.asked ? 2u : 1u) << c.value;
        if (c.asked) {
            EXPECT_EQ(scripted.asked[1].message, c.asked);
            EXPECT_EQ(scripted.asked[1].question, "\nDo you want to continue?");
            EXPECT_TRUE(scripted.asked[1].labels.empty());
            EXPECT_TRUE(scripted.asked[1].remember);
        }
    }
}

TEST_F(Project_removals_test, the_built_in_entry_lists_every_built_in_node_and_drops_the_intrinsics)
{
    add("Noise", "n1");
    add("Scalar", "s");
    add("Checker", "c1");
    packaged("Pack", "pack_1", "Noise");
    // The bracketed entry stands for the built-in classes as a whole. s lies between the two
    // built-in nodes and is skipped, and inner is listed here without its class's name.
    EXPECT_TRUE(Project_removals::remove_nodes(&project, {"[built-in shaders]"}, scripted));
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].labels, (std::vector<std::string>{"n1", "c1", "inner"}));
    EXPECT_FALSE(node("n1") || node("c1"));
    EXPECT_TRUE(node("s") && node("pack_1"));
    EXPECT_FALSE(project.get_graph_lib()->has_intrinsics());
    EXPECT_FALSE(project.find_node_class("Checker"));
}

TEST_F(Project_removals_test, a_file_goes_with_all_its_classes_and_the_nodes_that_use_them)
{
    add("Scalar", "a");
    add("Noise", "n");
    Ambrel_node_class* pack = packaged("Pack", "pack_1", "Vec");
    mgr->begin();
    // An entry starting with >> names a file, whose classes go even without a node, such as Lit
    // and Lamp. Scalar is named by itself as well, yet a is listed once.
    EXPECT_TRUE(Project_removals::remove_files(&project, {">> test.kvd", "Scalar"}, scripted));
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].message,
              "Removing selected file(s) from project will not only delete all shaders defined\nin each file from the "
              "project but also the nodes which instantiate them.\n\nThe following node(s) will be deleted:");
    EXPECT_EQ(scripted.asked[0].labels, (std::vector<std::string>{"a", "inner (Ambrel 'Pack')"}));
    EXPECT_FALSE(node("a"));
    EXPECT_FALSE(pack->find_node("inner"));
    EXPECT_TRUE(node("n") && node("pack_1"));
    for (const char* name : {"Scalar", "Vec", "Lit", "Lamp", "Lambert", "Surface"})
        EXPECT_FALSE(project.find_node_class(name)) << name;
    EXPECT_TRUE(project.find_node_class("Noise"));
    EXPECT_EQ(mgr->get_queue_length(), 2);
    mgr->undo();
    EXPECT_TRUE(node("a"));
    EXPECT_TRUE(project.find_node_class("Scalar"));
}

TEST_F(Project_removals_test, a_file_class_still_used_by_an_unreached_graph_stays)
{
    packaged("Orphan", nullptr, "Vec");
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // Orphan has no instance, so its inner node is not collected and no question is asked. That
    // node still uses Vec and keeps the class in the project, while Scalar from the same file
    // goes.
    EXPECT_TRUE(Project_removals::remove_files(&project, {">> test.kvd"}, scripted));
    EXPECT_TRUE(scripted.asked.empty());
    EXPECT_TRUE(project.find_node_class("Vec"));
    EXPECT_TRUE(log.contains("not deleting node class Vec as nodes still use it"));
    EXPECT_FALSE(project.find_node_class("Scalar"));
}

TEST_F(Project_removals_test, built_in_nodes_go_after_a_question_even_when_there_are_none)
{
    add("Scalar", "s");
    // Unlike remove_nodes, this asks even when the list is empty, since the built-in classes
    // themselves are about to go.
    EXPECT_TRUE(Project_removals::remove_builtin_nodes(&project, scripted));
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].message,
              "Removing built-in shader(s) will also delete the nodes that instantiate them.\nThe following nodes will "
              "be deleted:");
    EXPECT_TRUE(scripted.asked[0].labels.empty());
    EXPECT_FALSE(project.get_graph_lib()->has_intrinsics());
    EXPECT_FALSE(project.find_node_class("Noise"));
    EXPECT_TRUE(node("s"));

    scripted = Scripted_host();
    scripted.answers = {false};
    EXPECT_FALSE(Project_removals::remove_builtin_nodes(&project, scripted));
}

TEST_F(Project_removals_test, without_a_project_nothing_happens)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_FALSE(Project_removals::remove_nodes(nullptr, {"Scalar"}, scripted));
    EXPECT_FALSE(Project_removals::remove_files(nullptr, {">> test.kvd"}, scripted));
    EXPECT_FALSE(Project_removals::remove_builtin_nodes(nullptr, scripted));
    EXPECT_TRUE(log.contains("No project loaded!"));
    EXPECT_TRUE(scripted.asked.empty());
}

} // namespace
