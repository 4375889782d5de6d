/*
 * Drives an edit session with the events a parameter editor sends and checks three outcomes: the
 * values in the selected nodes, the undo steps that were recorded, and what the preview was told.
 * A drag runs from BEGIN_EDIT through VALUE_CHANGING to END_EDIT and ends as one step, while
 * VALUE_CHANGED records a step for each node it changes. Where steps are counted, nodes are
 * prepared before mgr->begin(), so that the list holds just the edits under test. Later tests
 * cover inheriting, resetting and wiring a parameter.
 */
#include "prod/veskgui/vparam/vparam_edit_session.h"

#include "prod/veskgui/vparam/tests/vparam_test_graph.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VPARAM;
using namespace vparam_test;
using Ev = Parameter_editor_events;

// Records what the preview was told.
class Preview : public QV::VGRAPH::Interactive_change_target {
public:
    // Flattens each call to one string, so that the order of calls and their contents are checked
    // in a single comparison. std::to_string prints six decimals, hence "0.750000" in the expected
    // list; a value without numbers is recorded as -1.
    bool interactive_parameter_change(const std::string& node, const std::string& origin,
                                      const std::string& parameter, const Graph_value& value) override
    {
        changes.push_back(node + "/" + origin + "/" + parameter + "=" + std::to_string(value.numbers.empty() ? -1 : value.numbers[0]));
        return true;
    }
    std::vector<std::string> changes;
};

// Members are destroyed in reverse order and before the bases, so the session goes first, while
// the preview it points to and the project that owns its nodes still exist. Keep the session
// declared after the preview.
class Edit_session_test : public ::testing::Test, public Project_fixture {
protected:
    // Keeps the order of the names, which matters to lookups such as reference_node.
    void select(std::vector<const char*> names)
    {
        std::vector<QV::COMPILER::Graph_node*> nodes;
        for (const char* n : names)
            nodes.push_back(node(n));
        session.set_selection(nodes);
    }
    Preview preview;
    Edit_session session;
};

TEST_F(Edit_session_test, a_drag_is_one_undo_step_with_live_changes_before)
{
    add("Look", "a");
    add("Look", "b");
    mgr->begin();
    select({"a", "b"});
    session.set_preview(&preview);
    // The opening event carries the value the drag starts from. It is not passed on: the preview
    // list below starts with 0.75.
    session.event(Ev::BEGIN_EDIT, "gain", numbers({0.5}));
    session.event(Ev::VALUE_CHANGING, "gain", numbers({0.75}));
    session.event(Ev::VALUE_CHANGING, "gain", numbers({1.25}));
    EXPECT_EQ(1.25, value("b", "gain").numbers[0]);   // the model follows, for the canvas
    // While the drag is open its changes stay inside one transaction, and nothing reaches the undo
    // list until END_EDIT.
    EXPECT_TRUE(steps().empty());
    session.event(Ev::END_EDIT, "gain", numbers({1.5}));
    EXPECT_FALSE(session.edit_open());
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    EXPECT_EQ(1.5, value("a", "gain").numbers[0]);
    EXPECT_EQ(1.5, value("b", "gain").numbers[0]);
    // The value the drag ends on reaches the preview too, so that its programs keep it as a
    // uniform when the step is reported.
    EXPECT_EQ(std::vector<std::string>({"a/a/gain=0.750000", "b/b/gain=0.750000", "a/a/gain=1.250000",
                                        "b/b/gain=1.250000", "a/a/gain=1.500000", "b/b/gain=1.500000"}),
              preview.changes);
    // One undo takes both nodes back to the 0.5 from before the drag, not to an intermediate 0.75
    // or 1.25.
    mgr->undo();
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
    EXPECT_EQ(0.5, value("b", "gain").numbers[0]);
}

TEST_F(Edit_session_test, a_committed_value_is_one_step_per_node_that_changes)
{
    add("Look", "a");
    add("Look", "b");
    add("Look", "c");
    add("Plain", "p");
    // The starting values are chosen to make the count meaningful. b already holds the value to be
    // committed; the default of Plain is also 0.25, so p is moved to 0.125 to make it a node that
    // changes. The nodes of class Look start at 0.5.
    node("b")->inputs().find("gain")->set_value(numbers({0.25}));
    node("p")->inputs().find("gain")->set_value(numbers({0.125}));
    mgr->begin();
    select({"a", "b", "c", "p"});
    session.event(Ev::VALUE_CHANGED, "gain", numbers({0.25}));
    // b already holds it: three nodes change.
    EXPECT_EQ(std::vector<std::string>(3, "set_parameter_value"), steps());
    // The same value again changes nothing and leaves no step.
    session.event(Ev::VALUE_CHANGED, "gain", numbers({0.25}));
    EXPECT_EQ(3u, steps().size());
    // A parameter that no selected node has, and a size change on a scalar, must both pass without
    // leaving a step.
    session.event(Ev::VALUE_CHANGED, "no_such", numbers({1}));
    session.event(Ev::SIZE_CHANGED, "gain", numbers({7}));
    EXPECT_EQ(3u, steps().size());
}

TEST_F(Edit_session_test, a_channel_edit_keeps_every_node_s_other_channels)
{
    add("Look", "a");
    add("Look", "b");
    // The two nodes start with different vectors, because writing one node's whole value to both
    // would otherwise go unnoticed. The edit has to put the 9 into each node's own value: 1, 2, 3
    // becomes 1, 9, 3 and 4, 5, 6 becomes 4, 9, 6.
    node("a")->inputs().find("dir")->set_value(numbers({1, 2, 3}));
    node("b")->inputs().find("dir")->set_value(numbers({4, 5, 6}));
    node("b")->inputs().find("tint")->set_value(numbers({0.1, 0.2, 0.3, 0.4}));
    select({"a", "b"});
    session.event(Ev::VALUE_CHANGED, "dir.y", numbers({9}));
    EXPECT_EQ(std::vector<double>({1, 9, 3}), value("a", "dir").numbers);
    EXPECT_EQ(std::vector<double>({4, 9, 6}), value("b", "dir").numbers);
    // A colour pick changes red, green and blue, never alpha.
    session.event(Ev::VALUE_CHANGED, "tint.rgb", numbers({0, 1, 0}));
    EXPECT_EQ(std::vector<double>({0, 1, 0, 1}), value("a", "tint").numbers);
    EXPECT_EQ(std::vector<double>({0, 1, 0, 0.4}), value("b", "tint").numbers);
}

TEST_F(Edit_session_test, a_member_edit_stays_within_each_node_s_array)
{
    add("Look", "a");
    add("Look", "b");
    // The elements of s follow its fields: 0 is f, 1 is v and 2 is the unsized array u. The same
    // local value is changed again for b, which therefore gets f = 3 and a single array element,
    // while a has two.
    Graph_value s = value("a", "s");
    s.elements[2].elements = {numbers({7}), numbers({8})};
    node("a")->inputs().find("s")->set_value(s);
    s.elements[0] = numbers({3});
    s.elements[2].elements = {numbers({1})};
    node("b")->inputs().find("s")->set_value(s);
    select({"a", "b"});
    session.event(Ev::VALUE_CHANGED, "s.u[1]", numbers({42}));
    // a has an element 1; b's array is shorter and is left alone.
    EXPECT_EQ(42, value("a", "s").elements[2].elements[1].numbers[0]);
    EXPECT_EQ(0.5, value("a", "s").elements[0].numbers[0]);
    EXPECT_EQ(1u, value("b", "s").elements[2].elements.size());
    // f would read 0.5 here if the edit had copied a's whole struct into b.
    EXPECT_EQ(3, value("b", "s").elements[0].numbers[0]);
}

TEST_F(Edit_session_test, tokens_close_in_the_order_they_opened)
{
    add("Look", "a");
    mgr->begin();
    select({"a"});
    session.event(Ev::BEGIN_EDIT, "gain", numbers({0.5}));
    session.event(Ev::VALUE_CHANGING, "gain", numbers({0.75}));
    // A second drag begins before the first ended: the first is a step of its own.
    session.event(Ev::BEGIN_EDIT, "gain", numbers({0.75}));
    // One open transaction, not two: the first token has to be closed before the second opens,
    // otherwise the drags would nest and the first would not yet be listed as a step.
    EXPECT_EQ(1, mgr->get_open_transaction_count());
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    session.event(Ev::VALUE_CHANGING, "gain", numbers({1}));
    session.event(Ev::END_EDIT, "gain", numbers({1}));
    EXPECT_EQ(std::vector<std::string>({"parameter edit", "parameter edit"}), steps());
    EXPECT_EQ(0, mgr->get_open_transaction_count());
}

TEST_F(Edit_session_test, a_drag_that_began_elsewhere_is_still_an_undo_step)
{
    add("Look", "a");
    mgr->begin();
    select({"a"});
    // No BEGIN_EDIT comes first, so this event has to open the edit itself, and before it writes
    // 1.75. Otherwise the undo below could not bring back 0.5.
    session.event(Ev::VALUE_CHANGING, "gain", numbers({1.75}));
    EXPECT_TRUE(session.edit_open());
    session.event(Ev::END_EDIT, "gain", numbers({1.75}));
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    mgr->undo();
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
}

TEST_F(Edit_session_test, inherit_and_tweak_are_one_step_each_with_the_flag_inside)
{
    add("Look", "a");
    node("a")->inputs().find("gain")->set_value(numbers({1.5}));
    mgr->begin();
    select({"a"});
    // Switching a parameter off drops its value as well as setting the flag. The 1.5 is then held
    // by the undo step alone, which is why switching it on again gives the class default 0.5 and
    // not 1.5.
    session.set_parameter_enable_state("gain", false);
    EXPECT_TRUE(node("a")->inputs().find("gain")->get_ignore_value());
    EXPECT_FALSE(node("a")->inputs().find("gain")->has_value());
    EXPECT_EQ(std::vector<std::string>({"set_parameter_enable_state"}), steps());
    session.set_parameter_enable_state("gain", true);
    EXPECT_FALSE(node("a")->inputs().find("gain")->get_ignore_value());
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);   // the class default
    EXPECT_EQ(2u, steps().size());
    // Two undos for two steps: the first takes back the switching on, the second the switching
    // off.
    mgr->undo();
    // Project text keeps an inherited parameter as one without a value of its own, which
    // reads back as the class default.
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
    mgr->undo();
    // Undo gives back the flag together with the value.
    EXPECT_FALSE(node("a")->inputs().find("gain")->get_ignore_value());
    EXPECT_EQ(1.5, value("a", "gain").numbers[0]);
}

TEST_F(Edit_session_test, resetting_a_member_resets_only_that_member)
{
    add("Look", "a");
    // Both fields are moved away from their defaults, so that resetting s.v can be seen to restore
    // v to 1, 2 and to leave f at 9.
    Graph_value s = value("a", "s");
    s.elements[0] = numbers({9});
    s.elements[1] = numbers({7, 8});
    node("a")->inputs().find("s")->set_value(s);
    node("a")->inputs().find("dir")->set_value(numbers({4, 5, 6}));
    select({"a"});
    session.reset_to_default("s.v");
    EXPECT_EQ(std::vector<double>({1, 2}), value("a", "s").elements[1].numbers);
    EXPECT_EQ(9, value("a", "s").elements[0].numbers[0]);
    // A single channel can be reset too: 4, 5, 6 becomes 4, 5, 1, with the default taken for z
    // alone.
    session.reset_to_default("dir.z");
    EXPECT_EQ(std::vector<double>({4, 5, 1}), value("a", "dir").numbers);
    session.reset_to_default("s");
    EXPECT_EQ(0.5, value("a", "s").elements[0].numbers[0]);
}

TEST_F(Edit_session_test, reference_node_and_attachment_names)
{
    add("Look", "a");
    add("Look", "b");
    add("Plain", "p");
    ASSERT_TRUE(node("b")->set_input_attachment("dir", node("a"), "result", false));
    // The answers below come from the end of this selection: p for gain, and a, not b, for dir. A
    // channel path such as dir.x is looked up by its parameter.
    select({"b", "a", "p"});
    EXPECT_EQ(node("a"), session.reference_node("dir.x"));
    EXPECT_EQ(node("p"), session.reference_node("gain"));
    EXPECT_EQ(nullptr, session.reference_node("nothing"));
    select({"b"});
    // The name is the feeding node and its output joined by a dot. Wires belong to the whole
    // input, so dir.x reports the wire of dir; an unwired or empty name gives an empty string.
    EXPECT_EQ("a.result", session.get_attachment_name("dir"));
    EXPECT_EQ("a.result", session.get_attachment_name("dir.x"));
    EXPECT_EQ("", session.get_attachment_name("gain"));
    EXPECT_EQ("", session.get_attachment_name(""));
    session.remove_attachment("dir");
    EXPECT_TRUE(node("b")->inputs().find("dir")->attachments().empty());
}

} // namespace

namespace {

// Offers b the outputs that may feed it. a is left out because b already feeds it and the new wire
// would close a loop, and b cannot feed itself, so p remains.
TEST_F(Edit_session_test, attachment_candidates_match_types_and_close_no_cycle)
{
    add("Look", "a");
    add("Look", "b");
    add("Plain", "p");
    // b feeds a: a may not feed b.
    ASSERT_TRUE(node("a")->set_input_attachment("dir", node("b"), "result", false));
    select({"b"});
    std::vector<std::string> labels;
    for (const auto& c : session.attachment_candidates("dir", project.get_graph_lib()))
        labels.push_back(c.label);
    EXPECT_EQ(std::vector<std::string>({"p::result"}), labels);
    // Members: a float3 member of no struct, a bare struct name, a scalar.
    EXPECT_TRUE(session.attachment_candidates("s", project.get_graph_lib()).empty());
    // gain holds one number while the output on offer suits the three-number dir. Types have to
    // match without widening, so the list is empty; without a graph library it is empty as well.
    EXPECT_TRUE(session.attachment_candidates("gain", project.get_graph_lib()).empty());
    EXPECT_TRUE(session.attachment_candidates("dir", nullptr).empty());
    mgr->begin();
    // The candidate carries both node and output, so attaching needs no further lookup, and the
    // wiring is recorded as a single step.
    session.attach("dir", session.attachment_candidates("dir", project.get_graph_lib())[0]);
    EXPECT_EQ(std::vector<std::string>({"replace_input_attachment (2)"}), steps());
    ASSERT_EQ(1u, node("b")->inputs().find("dir")->attachments().size());
    EXPECT_EQ(node("p"), node("b")->inputs().find("dir")->attachments()[0].node);
    EXPECT_FALSE(session.ambrel_selection());
}

} // namespace

namespace {

TEST_F(Edit_session_test, an_inherited_node_given_a_value_stops_inheriting_in_the_same_step)
{
    add("Plain", "a");
    add("Plain", "b");
    // b starts without a value of its own, so the edit must clear this flag and write 1.25
    // together. Two separate steps for b would make the list three long.
    node("b")->inputs().find("gain")->set_ignore_value(true);
    mgr->begin();
    select({"a", "b"});
    session.event(Ev::VALUE_CHANGED, "gain", numbers({1.25}));
    EXPECT_FALSE(node("b")->inputs().find("gain")->get_ignore_value());
    EXPECT_EQ(1.25, value("b", "gain").numbers[0]);
    EXPECT_EQ(std::vector<std::string>(2, "set_parameter_value"), steps());
    // Each node has its own step and the last one is b's, so one undo returns b to inheriting and
    // leaves a at 1.25.
    mgr->undo();
    EXPECT_EQ(0.25, value("b", "gain").numbers[0]);   // the class default again
    EXPECT_EQ(1.25, value("a", "gain").numbers[0]);
}

} // namespace
