/*
 * Drives the edits of Command_mgr with undo switched on and checks the project together with the
 * queue of checkpoints. A strategy gets and restores the project as text through a host, and a
 * command becomes one named step when its token closes. Tests build their starting graph, call
 * begin() to make it the first entry, and only then edit. Loading a checkpoint may replace the
 * nodes, so after undo and redo they are looked up again by name. Steps that change values alone
 * can be applied to the present nodes and passed to a renderer instead, which a recorder plays
 * here.
 */
#include "prod/veskgui/vgraph/command_mgr.h"

#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_value;
using QV::VUNDO::Undo_mgr;
using QV::VUNDO::Undo_token;

class Commands_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Commands_test() : shader_library(), manager(shader_library.library.get()), host(&project, &manager)
    {
        // The undo manager is one object for the whole process, so its state is set afresh for
        // each test. This test's own strategy goes in last, after the manager is switched on and
        // its queue configured.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
    }
    ~Commands_test() override
    {
        // The strategy is a member and is destroyed right after this body, so the manager has to
        // let go of it first or it would keep a dangling pointer.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
    }
    // Asks the project for its present library on every call, because a restore may have put in
    // new nodes. Pointers taken before an undo may no longer be valid.
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    void wire(Graph_node* source, Graph_node* sink, const char* input)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(sink->set_input_attachment(input, source, "result", false));
    }

    // The order of these members matters: the manager is built from this library, the host from
    // the manager and the strategy from the host. Destruction runs the other way round.
    TESTING::Graph_fixture shader_library;
    TESTING::Fixture_manager manager;
    Project_checkpoint_host host;
    QV::VUNDO::Undo_strategy_string strategy{&host};
    Undo_mgr* mgr = Undo_mgr::instance();
};

TEST_F(Commands_test, deleting_a_node_wired_on_both_sides_is_one_undo_step)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    Graph_node* c = add("Vec", "c");
    wire(a, b, "a");
    wire(b, c, "b");
    mgr->begin();
    // begin() records the starting state as entry 0, so commands are counted from index 1.
    ASSERT_EQ(mgr->get_queue_length(), 1);
    Command_mgr::project_delete_node(&project, b);
    // Removing the node also cuts two wires, and all of it has to be a single entry. With one
    // entry for each change, a single undo would bring back only part of the graph.
    ASSERT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "project_delete_node");
    EXPECT_FALSE(node("b"));
    EXPECT_TRUE(node("a")->outputs()[0].attachments().empty());
    EXPECT_TRUE(node("c")->inputs().find("b")->attachments().empty());
    EXPECT_TRUE(mgr->is_dirty());

    mgr->undo();
    ASSERT_TRUE(node("b"));
    ASSERT_EQ(node("b")->inputs().find("a")->attachments().size(), 1u);
    // The neighbour is compared with a freshly looked-up node, since the wire must lead to the
    // node that is in the project now, not to the one from before the undo.
    EXPECT_EQ(node("b")->inputs().find("a")->attachments()[0].node, node("a"));
    ASSERT_EQ(node("c")->inputs().find("b")->attachments().size(), 1u);
    EXPECT_EQ(node("c")->inputs().find("b")->attachments()[0].node, node("b"));
    mgr->redo();
    EXPECT_FALSE(node("b"));
    EXPECT_TRUE(node("c"));
}

TEST_F(Commands_test, a_text_that_does_not_load_leaves_the_project_and_the_queue)
{
    add("Vec", "a");
    mgr->begin();
    Command_mgr::rename_node(node("a"), "renamed");
    QV::COMPILER::Graph_library* before = project.get_graph_lib();
    // The tag is cut off in the middle, so the text cannot be parsed. It has to be refused before
    // anything in the project is replaced.
    EXPECT_FALSE(host.restore_project_text("<root><node name=\"x\" class=\"Vec\"", nullptr));
    int other = 0;
    // This text is one the library has just written itself, so it is the renderer pointer that
    // leads to the refusal. It is made from the address of an int and must not be followed.
    EXPECT_FALSE(host.restore_project_text(QV::COMPILER::graph_library_to_string(*before),
                                           reinterpret_cast<QV::VSDK::IVesk_renderer*>(&other)));
    EXPECT_EQ(project.get_graph_lib(), before);
    EXPECT_TRUE(node("renamed"));
    // Position 2 means that both entries, the start and the rename, still lie behind the present
    // state.
    EXPECT_EQ(mgr->get_position(), 2);
}

TEST_F(Commands_test, set_parameter_value_alone_and_inside_a_larger_step)
{
    Graph_node* a = add("Scalar", "a");
    mgr->begin();
    Graph_value value;
    value.numbers = {0.25};
    Command_mgr::set_parameter_value(a, a->inputs().find("a"), value);
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "set_parameter_value");
    EXPECT_EQ(a->inputs().find("a")->get_value(), value);
    {
        // Commands inside an open token add no steps of their own. When this one goes out of
        // scope, both values become one entry under its name, so the queue has 3 entries and not
        // 4.
        Undo_token edit("parameter edit");
        value.numbers = {0.5};
        Command_mgr::set_parameter_value(a, a->inputs().find("a"), value);
        value.numbers = {0.75};
        Command_mgr::set_parameter_value(a, a->inputs().find("a"), value);
    }
    EXPECT_EQ(mgr->get_queue_length(), 3);
    EXPECT_EQ(mgr->get_checkpoint_name(2), "parameter edit");
}

TEST_F(Commands_test, null_arguments_open_no_token)
{
    mgr->begin();
    Command_mgr::rename_node(nullptr, "x");
    Command_mgr::project_delete_node(&project, nullptr);
    Command_mgr::project_delete_node(nullptr, nullptr);
    // The cast picks the overload for nodes, as a bare nullptr would not say which one is meant.
    Command_mgr::set_parameter_value(static_cast<Graph_node*>(nullptr), nullptr, Graph_value());
    EXPECT_EQ(Command_mgr::append_parameter(static_cast<QV::COMPILER::Graph_node_class*>(nullptr), true,
                                            QV::COMPILER::Graph_parameter()),
              -1);
    EXPECT_FALSE(Command_mgr::create_class_instance(nullptr, "x"));
    // Only the entry from begin() is there and the state is still clean, so none of the calls
    // above left a step that undoes nothing.
    EXPECT_EQ(mgr->get_queue_length(), 1);
    EXPECT_FALSE(mgr->is_dirty());
}

TEST_F(Commands_test, moving_a_parameter_is_an_undoable_change)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    wire(a, b, "b");
    mgr->begin();
    // Moves the second input to the front. The wire belongs to the parameter and not to its place,
    // so it has to travel along with "b".
    Command_mgr::move_parameter(b, true, 1, 0);
    EXPECT_TRUE(mgr->is_dirty());
    EXPECT_EQ(mgr->get_checkpoint_name(1), "move_parameter");
    ASSERT_EQ(b->inputs()[0].get_name(), "b");
    EXPECT_EQ(b->inputs()[0].attachments().size(), 1u);
    mgr->undo();
    EXPECT_EQ(node("b")->inputs()[0].get_name(), "a");
}

TEST_F(Commands_test, removing_a_parameter_takes_its_wires)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    wire(a, b, "b");
    Command_mgr::remove_parameter(b, true, "b");
    EXPECT_FALSE(b->inputs().find("b"));
    // A wire is recorded at both ends. If only the input went away, the source's output would
    // still refer to it.
    EXPECT_TRUE(a->outputs()[0].attachments().empty());
}

TEST_F(Commands_test, deleting_the_last_instance_of_a_packaged_class_deletes_its_nodes)
{
    auto graph = std::unique_ptr<QV::COMPILER::Ambrel_node_class>(new QV::COMPILER::Ambrel_node_class("Pack", false));
    graph->outputs().append(QV::COMPILER::Graph_parameter(TESTING::type_of("float3").get(), "out3"));
    // The project owns the class from here on, and pack is just a pointer for looking into it.
    auto* pack = static_cast<QV::COMPILER::Ambrel_node_class*>(project.add_node_class(std::move(graph)));
    Graph_node* inner = pack->add_node(library->lookup_class("Vec")->create_instance("inner"));
    ASSERT_TRUE(pack->set_internal_input_attachment("out3", inner, "result", false));
    Graph_node* first = project.add_node(pack->create_instance("pack_1"));
    Graph_node* second = project.add_node(pack->create_instance("pack_2"));
    mgr->begin();
    Command_mgr::project_delete_node(&project, first);
    // The nodes inside belong to the class and are shared by its instances, so they have to stay
    // as long as pack_2 exists.
    EXPECT_EQ(pack->nodes().size(), 1u);
    Command_mgr::project_delete_node(&project, second);
    EXPECT_TRUE(pack->nodes().empty());
    EXPECT_TRUE(pack->outputs()[0].attachments().empty());
    // The start and two deletions make 3 entries. Emptying the class on the second deletion is
    // part of that deletion's step.
    EXPECT_EQ(mgr->get_queue_length(), 3);
    // Starts as true so that the call has to write the false itself.
    bool has = true;
    Command_mgr::has_node_class_instances(&project, pack, has);
    EXPECT_FALSE(has);
    Command_mgr::check_node_class_for_instances(&project, pack);
    // Deleting the last instance emptied the class but left it in the project. The check for
    // instances is what removes it, so pack is not used after this.
    EXPECT_FALSE(project.find_node_class("Pack"));
}

TEST(Command_mgr_names, test_chars_for_validness)
{
    // Letters, digits, underscores and inner spaces are kept, other characters are dropped. A
    // digit or space at the very start of the text goes too, so "9lives" becomes "lives" while
    // "_9lives" stays whole. The bytes of an accented letter are dropped one by one, which leaves
    // "t" of the word between two of them.
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"name", "name"},        {"9lives", "lives"},           {"_9lives", "_9lives"},
        {"a b-c", "a bc"},       {"-1x", "1x"},            {"\xc3\xa9t\xc3\xa9", "t"},
        {"", ""},                {" lead", "lead"},        {"x.y[2]", "xy2"},
    };
    for (const auto& c : cases) {
        // The text already in the string must survive, as the function appends to it instead of
        // replacing it.
        std::string out = "+";
        Command_mgr::test_chars_for_validness(c.text, out);
        EXPECT_EQ(out, std::string("+") + c.kept) << c.text;
    }
}

// Keeps the names of each change but not its value, as the tests that use it check who was told.
struct Recording_target : Interactive_change_target {
    std::vector<std::string> calls;
    bool interactive_parameter_change(const std::string& node, const std::string& origin, const std::string& parameter,
                                      const Graph_value&) override
    {
        calls.push_back(node + "/" + origin + "/" + parameter);
        return true;
    }
};

TEST_F(Commands_test, live_changes_reach_every_node_downstream_once)
{
    Graph_node* origin = add("Vec", "origin");
    Graph_node* left = add("Vec", "left");
    Graph_node* right = add("Vec", "right");
    wire(origin, left, "a");
    wire(origin, right, "a");
    wire(left, right, "b");
    // A cycle downstream, as a file may hold it.
    wire(right, left, "b");
    // The node right can be reached from origin directly and through left, and left and right feed
    // each other. The walk has to remember the nodes it has visited, or it would tell some twice
    // and never end.
    Recording_target target;
    Graph_value value;
    value.numbers = {1, 2, 3};
    mgr->begin();
    EXPECT_TRUE(Command_mgr::set_parameter_value_interactive(&target, origin, origin, origin->inputs().find("b"), value));
    // The order of the walk is not part of what is checked, so the calls are sorted before the
    // comparison.
    std::sort(target.calls.begin(), target.calls.end());
    EXPECT_EQ(target.calls, std::vector<std::string>({"left/origin/b", "origin/origin/b", "right/origin/b"}));
    EXPECT_EQ(origin->inputs().find("b")->get_value(), value);
    // A live change writes the value into the node but adds no entry, so dragging a control does
    // not fill the queue.
    EXPECT_EQ(mgr->get_queue_length(), 1);
}

} // namespace

namespace {

class Canvas_changes_test : public Commands_test {
};

TEST_F(Canvas_changes_test, moves_resizes_and_group_renames_are_undo_steps)
{
    Graph_node* a = add("Vec", "a");
    Graph_node* b = add("Vec", "b");
    Graph_node_ui::from(a)->position[0] = 1;
    QV::COMPILER::Graph_parameter& first = b->inputs()[0];
    // The texts of the annotation are the levels of the group path, so this input lies in ".A.B"
    // and the next one directly in ".A".
    first.annotations().push_back(TESTING::text_annotation("in_group", {"A", "B"}));
    b->inputs()[1].annotations().push_back(TESTING::text_annotation("in_group", {"A"}));
    Graph_node_ui::from(b)->update_groups();
    // The open state of a group is stored as preview data under the group's path. It is set here
    // so that the rename has to carry it over to ".A.C".
    Graph_node_ui::from(b)->get_preview_data("", ".A.B", TESTING::type_of("String").get())->show_children = true;
    mgr->begin();
    // The move adds 2 and -1, so a goes from x = 1 to 3 and b from y = 0 to -1. Every done check
    // looks the nodes up anew, so the same check serves right after the change and again after the
    // redo.
    const struct {
        const char* step;
        std::function<void()> change;
        std::function<bool()> done;
    } steps[] = {
        {"move nodes", [&] { Command_mgr::move_nodes({a, b}, 2, -1); },
         [&] { return Graph_node_ui::from(node("a"))->position[0] == 3 && Graph_node_ui::from(node("b"))->position[1] == -1; }},
        {"resize node", [&] { Command_mgr::resize_node(a, false, 4, 5); },
         [&] { return Graph_node_ui::from(node("a"))->width == 4 && Graph_node_ui::from(node("a"))->height == 5; }},
        {"rename_group", [&] { Command_mgr::rename_parameter_group(node("b"), true, ".A.B", "C"); },
         [&] { return Graph_node_ui::from(node("b"))->get_input_groups()->find_child("A.C") != nullptr &&
                      !Graph_node_ui::from(node("b"))->get_input_groups()->find_child("A.B") &&
                      Graph_node_ui::from(node("b"))->preview_data.find(".A.C")->show_children; }},
    };
    for (const auto& step : steps) {
        // Resetting the flag makes each step prove by itself that it marks the project as changed.
        mgr->set_clean();
        step.change();
        EXPECT_TRUE(mgr->is_dirty()) << step.step;
        // The position is one past the present entry, so the newest checkpoint is found at
        // position - 1.
        EXPECT_EQ(mgr->get_checkpoint_name(mgr->get_position() - 1), step.step);
        EXPECT_TRUE(step.done()) << step.step;
    }
    for (std::size_t i = 0; i < 3; ++i)
        mgr->undo();
    EXPECT_FLOAT_EQ(Graph_node_ui::from(node("a"))->position[0], 1);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(node("a"))->width, 2);
    EXPECT_TRUE(Graph_node_ui::from(node("b"))->get_input_groups()->find_child("A.B"));
    // The three undos led back to the start, and each redo brings back one step, so the checks can
    // follow in the original order.
    for (const auto& step : steps) {
        mgr->redo();
        EXPECT_TRUE(step.done()) << step.step;
    }
}

} // namespace

namespace {

// An undo step of values alone keeps the nodes and tells the renderer, for the node and its
// consumers, before the notifier; any other difference, or no renderer, loads the checkpoint.
TEST_F(Commands_test, undo_and_redo_of_values_alone_reach_the_renderer_in_place)
{
    // The value zero is set explicitly and so is not the same as having no value. An undo back to
    // no value cannot be sent to a renderer as numbers.
    const Graph_value one{{1, 2, 3}, "", {}}, two{{4, 5, 6}, "", {}}, zero{{0, 0, 0}, "", {}};
    const struct {
        const char* step;
        bool renderer, b_set_before;
        std::function<void(Graph_node* a)> change;
        // In place means that the node object stays the same. The two directions are given
        // separately because a first value over a default loads the checkpoint on undo but can be
        // applied directly on redo.
        bool undo_in_place, redo_in_place;
        std::vector<std::string> heard;
    } steps[] = {
        {"a value", true, true, [&](Graph_node* a) { Command_mgr::set_parameter_value(a, a->inputs().find("b"), one); },
         true, true, {"a/a/b", "c/a/b"}},
        {"two values in one step", true, true,
         [&](Graph_node* a) {
             // The outer token joins both values into one step, so a single undo has to tell the
             // renderer about each of them.
             Undo_token both("both");
             Command_mgr::set_parameter_value(a, a->inputs().find("a"), two);
             Command_mgr::set_parameter_value(a, a->inputs().find("b"), one);
         },
         true, true, {"a/a/a", "a/a/b", "c/a/a", "c/a/b"}},
        // The class's default is no uniform value: the way back loads the checkpoint.
        {"a first value over the default", true, false,
         [&](Graph_node* a) { Command_mgr::set_parameter_value(a, a->inputs().find("b"), one); }, false, true,
         {"a/a/b", "c/a/b"}},
        {"a value and a place", true, true,
         [&](Graph_node* a) {
             // The value alone could be applied in place, but the moved node makes the two texts
             // differ in more than values, so the whole step loads the checkpoint.
             Undo_token both("both");
             Command_mgr::set_parameter_value(a, a->inputs().find("b"), one);
             Command_mgr::move_nodes({a}, 1, 0);
         },
         false, false, {}},
        {"a wire", true, true, [](Graph_node* a) { Command_mgr::remove_output_attachment(a, "result"); }, false, false,
         {}},
        {"a value without a renderer", false, true,
         [&](Graph_node* a) { Command_mgr::set_parameter_value(a, a->inputs().find("b"), one); }, false, false, {}},
    };
    for (const auto& s : steps) {
        // Checkpoints loaded in the step before may have put another library into the project. The
        // fixture's own is put back, and its old nodes are removed so that the names a and c are
        // free again.
        project.make_placeholder_graph_lib();
        project.set_graph_lib(library.get());
        for (const char* name : {"a", "c"})
            if (Graph_node* old = node(name))
                project.remove_node(old);
        Graph_node* a = add("Vec", "a");
        Graph_node* c = add("Vec", "c");
        wire(a, c, "a");
        a->inputs().find("a")->set_value(zero);
        if (s.b_set_before)
            a->inputs().find("b")->set_value(zero);
        Recording_target target;
        host.set_interactive_renderer(s.renderer ? &target : nullptr);
        mgr->begin();
        s.change(a);
        // Taken after the change, this is what the redo must bring back. For the wire step b is
        // not changed, so it is simply zero.
        const Graph_value after_b = node("a")->inputs().find("b")->get_value();
        for (const bool undoing : {true, false}) {
            const char* way = undoing ? "undo" : "redo";
            const bool in_place = undoing ? s.undo_in_place : s.redo_in_place;
            target.calls.clear();
            // Kept just to compare addresses. If the checkpoint is loaded this node may be gone,
            // so it is not followed after the undo or redo.
            Graph_node* present = node("a");
            undoing ? mgr->undo() : mgr->redo();
            ASSERT_TRUE(node("a")) << s.step << " " << way;
            EXPECT_EQ(node("a") == present, in_place) << s.step << " " << way;
            std::sort(target.calls.begin(), target.calls.end());
            // The renderer hears of changes only if they were applied in place. A loaded
            // checkpoint must not send it single values as well.
            EXPECT_EQ(target.calls, in_place ? s.heard : std::vector<std::string>()) << s.step << " " << way;
            const QV::COMPILER::Graph_parameter* b = node("a")->inputs().find("b");
            // The parameter has no value in one case alone: after an undo where b had none before
            // the step. Otherwise either the starting graph or the change has set it.
            EXPECT_EQ(b->has_value(), !undoing || s.b_set_before) << s.step << " " << way;
            EXPECT_EQ(b->get_value(), undoing ? (s.b_set_before ? zero : Graph_value()) : after_b)
                << s.step << " " << way;
            if (undoing) {
                EXPECT_EQ(node("a")->inputs().find("a")->get_value(), zero) << s.step;
            }
        }
    }
    // The recorders live only inside the loop, so the host must not hold a pointer to one when the
    // fixture is taken down.
    host.set_interactive_renderer(nullptr);
}

TEST_F(Commands_test, a_restore_selects_without_new_checkpoints_and_keeps_the_file_name)
{
    Graph_node* a = add("Vec", "a");
    add("Vec", "b");
    // The selection is set before begin(), so it belongs to the first checkpoint and has to come
    // back with it.
    Graph_node_ui::from(a)->selected_state = true;
    project.set_file_path("/projects/p.xkvd");
    mgr->begin();
    Command_mgr::rename_node(node("b"), "c");
    mgr->undo();
    // Selecting the node again during the restore must not count as an edit. The queue still has
    // the start and the rename, with the present state at the first of them.
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_position(), 1);
    EXPECT_TRUE(Graph_node_ui::from(node("a"))->selected_state);
    EXPECT_TRUE(node("b"));
    EXPECT_EQ(project.get_file_path(), "/projects/p.xkvd");
    mgr->redo();
    EXPECT_TRUE(node("c"));
}

} // namespace
