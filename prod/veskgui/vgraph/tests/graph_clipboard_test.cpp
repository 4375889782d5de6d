/*
 * Exercises copying and pasting selected graph nodes with a live project, undo manager and
 * clipboard, while a recording stub plays the canvas. A test adds nodes, places and selects them,
 * calls copy(), may then change the project, and calls paste() to check the new nodes, their
 * wires, their classes and what the canvas was told. The clipboard keeps its own copies between
 * the two calls, so the originals and even their classes may be gone when the paste happens. Tests
 * that count undo steps call begin() first, so that a paste shows up as the step after it.
 */
#include "prod/veskgui/vgraph/graph_clipboard.h"

#include "prod/veskgui/vgraph/command_mgr.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/project_checkpoints.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::VESKGUI::Graph_clipboard;
using QV::VUNDO::Undo_mgr;

// Plays the canvas for a paste. A test sets target and position beforehand; errors, selected and
// cleared record what the clipboard called back. The position is read anew on each paste_target()
// call, so changing it between two pastes moves the pointer.
struct Canvas : QV::VESKGUI::Paste_host {
    Graph_node* target = nullptr;
    float position[2] = {10.0f, 20.0f};
    std::vector<std::string> errors;
    std::vector<Graph_node*> selected;
    int cleared = 0;
    // A null target stands for the top level, and a test that pastes into a packaged node sets
    // that node here. The root is handed back as null in both cases.
    void paste_target(Graph_node*& t, Graph_node*& root, float p[2]) override
    {
        t = target;
        root = nullptr;
        p[0] = position[0], p[1] = position[1];
    }
    // Caption and text are joined with a colon, which is why the expected errors begin with
    // "zelvan vesk: ".
    void show_error(const std::string& caption, const std::string& text) override { errors.push_back(caption + ": " + text); }
    void clear_selection() override { ++cleared; }
    void select(const std::vector<Graph_node*>& nodes) override { selected = nodes; }
};

// The undo manager is a singleton that outlives each test, while the strategy it uses is a member
// of the test object. The constructor therefore installs the strategy once the members exist, and
// the destructor has to take it out again.
class Graph_clipboard_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Graph_clipboard_test() : manager(shader_library.library.get()), host(&project, &manager)
    {
        mgr->set_strategy(nullptr);
        mgr->set_enabled(true);
        mgr->set_queue_size(-1);
        mgr->set_strategy(&strategy);
    }
    ~Graph_clipboard_test() override
    {
        // Runs before the members are destroyed. Without it the singleton would carry a pointer to
        // a dead strategy into the next test.
        mgr->set_strategy(nullptr);
        mgr->set_enabled(false);
    }
    Graph_node* node(const char* name) const { return project.get_graph_lib()->lookup_node(name); }
    // Returns the node so that the call can wrap add() or add_node(). Nodes are selected unless
    // the caller passes false, because copy() works from the selection.
    static Graph_node* at(Graph_node* n, float x, float y, bool selected = true)
    {
        Graph_node_ui::from(n)->position[0] = x;
        Graph_node_ui::from(n)->position[1] = y;
        Graph_node_ui::from(n)->selected_state = selected;
        return n;
    }
    // Adds a packaged class whose float output "out" is fed by an inner Scalar node. The output is
    // appended first, since the wiring call finds it by name. The project owns the class, so the
    // returned pointer is good only until the class is removed.
    Ambrel_node_class* packaged(const char* name, bool material)
    {
        auto graph = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class(name, material));
        graph->outputs().append(QV::COMPILER::Graph_parameter(TESTING::type_of("float").get(), "out"));
        auto* pack = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(graph)));
        Graph_node* inner = pack->add_node(library->lookup_class("Scalar")->create_instance("inner"));
        EXPECT_TRUE(pack->set_internal_input_attachment("out", inner, "result", false));
        return pack;
    }

    // Declaration order matters from here on: manager is built from shader_library, host points to
    // manager, and strategy points to host. Members are destroyed in reverse, so none outlives
    // what it points to.
    TESTING::Graph_fixture shader_library;
    TESTING::Fixture_manager manager;
    Project_checkpoint_host host;
    QV::VUNDO::Undo_strategy_string strategy{&host};
    Undo_mgr* mgr = Undo_mgr::instance();
    Graph_clipboard clipboard{&project};
    Canvas canvas;
};

// After begin() the queue holds one step, so a length of 1 after the paste shows that no step was
// added. The canvas is not asked to clear its selection either, so an empty paste leaves the
// user's selection alone.
TEST_F(Graph_clipboard_test, nothing_selected_pastes_nothing_and_makes_no_step)
{
    at(add("Vec", "a"), 0, 0, false);
    mgr->begin();
    clipboard.copy();
    EXPECT_TRUE(clipboard.empty());
    EXPECT_TRUE(clipboard.paste(&canvas).empty());
    EXPECT_EQ(mgr->get_queue_length(), 1);
    EXPECT_EQ(canvas.cleared, 0);
}

// Node a feeds b twice and is itself fed by c, which is not selected. The two wires between a and
// b must reappear between their copies, and the wire from c must be dropped rather than tied to
// the original c.
TEST_F(Graph_clipboard_test, wires_among_the_copies_stay_and_wires_from_outside_go)
{
    Graph_node* a = at(add("Vec", "a"), 0, 0);
    Graph_node* b = at(add("Vec", "b"), 2, 4);
    Graph_node* c = at(add("Vec", "c"), 50, 50, false);
    ASSERT_TRUE(b->set_input_attachment("a", a, "result", false));
    ASSERT_TRUE(b->set_input_attachment("b.y", a, "result", false));
    ASSERT_TRUE(a->set_input_attachment("a", c, "result", false));
    // A value set on an unwired input, to show that plain values travel with the copy as well as
    // wires.
    a->inputs().find("b")->value_for_edit().numbers = {1, 2, 3};
    clipboard.copy();
    ASSERT_EQ(clipboard.size(), 2u);
    EXPECT_FLOAT_EQ(clipboard.center_x(), 1.0f);
    EXPECT_FLOAT_EQ(clipboard.center_y(), 2.0f);
    // Copies are no instances.
    EXPECT_EQ(project.find_node_class("Vec")->instances().size(), 3u);

    mgr->begin();
    const std::vector<Graph_node*> pasted = clipboard.paste(&canvas);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(mgr->get_queue_length(), 2);
    EXPECT_EQ(mgr->get_checkpoint_name(1), "paste");
    EXPECT_EQ(pasted[0]->get_name(), "Vec_1");
    EXPECT_EQ(pasted[1]->get_name(), "Vec_2");
    EXPECT_EQ(canvas.selected, pasted);
    // The group's centre (1, 2) goes to the pointer (10, 20), an offset of 9 and 18: a's copy
    // moves from (0, 0) to (9, 18) and b's from (2, 4) to (11, 22).
    EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[0])->position[0], 9.0f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[0])->position[1], 18.0f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[1])->position[0], 11.0f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[1])->position[1], 22.0f);
    EXPECT_TRUE(pasted[0]->inputs().find("a")->attachments().empty());
    EXPECT_EQ(pasted[0]->inputs().find("b")->get_value().numbers, (std::vector<double>{1, 2, 3}));
    const auto& wires_a = pasted[1]->inputs().find("a")->attachments();
    ASSERT_EQ(wires_a.size(), 1u);
    EXPECT_EQ(wires_a[0].node, pasted[0]);
    const auto& wires_b = pasted[1]->inputs().find("b")->attachments();
    ASSERT_EQ(wires_b.size(), 1u);
    EXPECT_EQ(wires_b[0].member, "y");
    // Both wires leave the same output of a's copy, one to input a and one to member y of input b.
    EXPECT_EQ(pasted[0]->outputs()[0].attachments().size(), 2u);
    // The originals keep theirs.
    EXPECT_EQ(a->outputs()[0].attachments().size(), 2u);
    EXPECT_EQ(c->outputs()[0].attachments().size(), 1u);

    // Again: an independent group at the new pointer position.
    canvas.position[0] = -5.0f;
    const std::vector<Graph_node*> again = clipboard.paste(&canvas);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->get_name(), "Vec_3");
    // With the pointer at x = -5 and the centre at 1, the offset is -6, so the copy of a, which
    // stood at 0, lands at -6. The nodes of the first paste play no part in the offset.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(again[0])->position[0], -6.0f);
    EXPECT_EQ(again[1]->inputs().find("a")->attachments()[0].node, again[0]);
    // Each paste is its own undo step, so one undo takes back the second group and leaves the
    // first.
    mgr->undo();
    EXPECT_TRUE(node("Vec_2"));
    EXPECT_FALSE(node("Vec_3"));
}

// Copies do not count as instances, so a class can lose its last node and be removed while the
// clipboard still holds a copy of that node. The paste then has to rebuild the class and the class
// of its inner node.
TEST_F(Graph_clipboard_test, a_copied_last_instance_goes_with_its_class_and_comes_back_on_paste)
{
    Ambrel_node_class* pack = packaged("Pack", false);
    Graph_node* only = at(project.add_node(pack->create_instance("pack_1")), 0, 0);
    clipboard.copy();
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(pack->instances().size(), 1u);
    EXPECT_EQ(project.find_node_class("Scalar")->instances().size(), 1u);
    // A cut: the last instance goes, its inner nodes and its class with it.
    Command_mgr::project_delete_node(&project, only);
    // Deleting the last instance empties the class but leaves it in the project, so pack may still
    // be read here. The next call removes it, and from then on the class is looked up by name.
    EXPECT_TRUE(pack->nodes().empty());
    Command_mgr::check_node_class_for_instances(&project, pack);
    EXPECT_FALSE(project.find_node_class("Pack"));
    // Scalar has lost its only instance with the inner node. Removing it as well makes the paste
    // restore two classes, not one.
    project.remove_node_class(project.find_node_class("Scalar"));
    // The paste brings the class back with the class it uses.
    const std::vector<Graph_node*> pasted = clipboard.paste(&canvas);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_TRUE(canvas.errors.empty());
    auto* back = static_cast<Ambrel_node_class*>(project.find_node_class("Pack"));
    ASSERT_TRUE(back);
    EXPECT_EQ(pasted[0]->get_class(), back);
    ASSERT_TRUE(back->find_node("inner"));
    // The restored inner node must belong to the project's Scalar, not to a class private to the
    // clipboard; otherwise releasing the clipboard could pull it away.
    EXPECT_EQ(back->find_node("inner")->get_class(), project.find_node_class("Scalar"));
    EXPECT_EQ(back->outputs()[0].attachments().size(), 1u);
    // Releasing the clipboard leaves the project's classes alone.
    clipboard.release();
    EXPECT_EQ(project.find_node_class("Pack"), back);
    EXPECT_EQ(back->instances().size(), 1u);
}

TEST_F(Graph_clipboard_test, a_removed_source_class_comes_back)
{
    Graph_node* v = at(add("Vec", "v"), 0, 0);
    clipboard.copy();
    // remove_node() hands the node over, and it is destroyed before its class is removed so that
    // no node is left pointing to a dead class.
    std::unique_ptr<Graph_node> gone = project.remove_node(v);
    gone.reset();
    project.remove_node_class(project.find_node_class("Vec"));
    EXPECT_EQ(clipboard.paste(&canvas).size(), 1u);
    EXPECT_TRUE(project.find_node_class("Vec"));
}

// Three nodes are pasted into an open instance of Pack. The Pack node would contain itself and the
// Mat node is a material, so each is refused with its own message, while the Vec node goes in.
TEST_F(Graph_clipboard_test, refused_pastes_make_no_node_and_the_rest_goes_in)
{
    Ambrel_node_class* pack = packaged("Pack", false);
    Ambrel_node_class* material = packaged("Mat", true);
    Graph_node* outer = at(project.add_node(pack->create_instance("pack_1")), 0, 0);
    at(project.add_node(material->create_instance("mat_1")), 0, 0);
    at(add("Vec", "v"), 0, 0);
    clipboard.copy();
    ASSERT_EQ(clipboard.size(), 3u);
    Graph_node_ui::from(outer)->open_state = Graph_node_ui::OPEN;
    canvas.target = outer;
    const std::vector<Graph_node*> pasted = clipboard.paste(&canvas);
    EXPECT_EQ(canvas.errors, (std::vector<std::string>{
                                 "zelvan vesk: Cannot create an instance of a Ambrel within itself",
                                 "zelvan vesk: A material cannot be contained in another Ambrel or material"}));
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0]->get_owner(), pack);
    EXPECT_EQ(canvas.selected, pasted);
    // Still one instance each: a refused node leaves no half-made instance behind in its class.
    EXPECT_EQ(pack->instances().size(), 1u);
    EXPECT_EQ(material->instances().size(), 1u);
}

// An inner node counts as selected only while the packaged node around it is shown open. With the
// outer node closed, the same selection copies nothing.
TEST_F(Graph_clipboard_test, selected_nodes_inside_open_packaged_nodes_are_copied)
{
    Ambrel_node_class* pack = packaged("Pack", false);
    Graph_node* outer = at(project.add_node(pack->create_instance("pack_1")), 0, 0, false);
    at(pack->find_node("inner"), 3, 3);
    clipboard.copy();
    EXPECT_TRUE(clipboard.size() == 0u);
    Graph_node_ui::from(outer)->open_state = Graph_node_ui::MAXIMIZED;
    clipboard.copy();
    ASSERT_EQ(clipboard.size(), 1u);
    const std::vector<Graph_node*> pasted = clipboard.paste(&canvas);
    ASSERT_EQ(pasted.size(), 1u);
    // The canvas gives no target, so the copy of an inner node lands at the top level and has no
    // owner.
    EXPECT_FALSE(pasted[0]->get_owner());
    EXPECT_EQ(pasted[0]->get_class(), project.find_node_class("Scalar"));
    clipboard.release();
    EXPECT_TRUE(clipboard.empty());
}

TEST_F(Graph_clipboard_test, pastes_land_beside_the_originals_and_each_other_never_on_them)
{
    // Two closed nodes 2 wide and 2 high: the group spans x -1 to 3 and y -1 to 1, centred on
    // (1, 0), so each move to the right is 4.25.
    at(add("Vec", "a"), 0, 0);
    at(add("Vec", "b"), 2, 0);
    clipboard.copy();
    ASSERT_FLOAT_EQ(clipboard.extent_x(), 4.0f);
    ASSERT_FLOAT_EQ(clipboard.extent_y(), 2.0f);
    Ambrel_node_class* pack = packaged("Pack", false);
    Graph_node* open = at(project.add_node(pack->create_instance("pack_1")), 40, 40, false);
    Graph_node_ui::from(open)->open_state = Graph_node_ui::OPEN;
    // The rows build on each other: every paste stays in its graph and blocks the later ones, so
    // reordering rows changes the expected centres. In the fourth row the pointer at 3 ends at 18,
    // which is 13.75 + 4.25. The move is thus measured from the group in the way, since steps of
    // 4.25 from the pointer would give 7.25, 11.5, 15.75 and 20. The y of 0.5 is kept.
    const struct {
        const char* what;
        float pointer[2];
        bool inside;        // into the open packaged node rather than the top level
        float centre[2];    // where the pasted group's centre lands
    } pastes[] = {
        {"the pointer on the originals: beside them", {1, 0}, false, {5.25f, 0}},
        {"the pointer left there: beside the first paste", {1, 0}, false, {9.5f, 0}},
        {"and again further", {1, 0}, false, {13.75f, 0}},
        {"half over the originals: past the first paste too", {3, 0.5f}, false, {18, 0.5f}},
        {"clear of every group: at the pointer", {1, 10}, false, {1, 10}},
        {"just clear below the originals: at the pointer", {1, -2.25f}, false, {1, -2.25f}},
        {"the same place in another graph: at the pointer", {1, 0}, true, {1, 0}},
        {"and again there: beside that paste", {1, 0}, true, {5.25f, 0}},
    };
    for (const auto& p : pastes) {
        SCOPED_TRACE(p.what);
        canvas.position[0] = p.pointer[0];
        canvas.position[1] = p.pointer[1];
        canvas.target = p.inside ? open : nullptr;
        const std::vector<Graph_node*> pasted = clipboard.paste(&canvas);
        ASSERT_EQ(pasted.size(), 2u);
        EXPECT_EQ(pasted[0]->get_owner(), p.inside ? pack : nullptr);
        // The copies keep their distance of 2, one on either side of the group's centre.
        EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[0])->position[0], p.centre[0] - 1);
        EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[1])->position[0], p.centre[0] + 1);
        EXPECT_FLOAT_EQ(Graph_node_ui::from(pasted[0])->position[1], p.centre[1]);
    }
}

} // namespace
