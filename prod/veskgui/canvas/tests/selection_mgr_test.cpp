// The canvas's selection: the set, the node states' flags, the hook that hears of each change
// and the parameter editor's view of it; no change is an undo step.
#include "prod/veskgui/canvas/selection_mgr.h"

#include "prod/veskgui/vskin/testing/canvas_fixture.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QV::COMPILER::Graph_node;
using QV::VGRAPH::Selection_mgr;
using QV::VGRAPH::Graph_node_ui;

// Stands in for both outside parties of the selection: log keeps the transaction calls in order,
// and shown keeps the size of each set handed to the parameter editor. The two lists are separate,
// so a test cannot tell from them whether the editor was told before or after the close.
class Recorder : public Selection_mgr::Transactions, public Selection_mgr::Listener {
public:
    void open(const char* name) override { log.push_back(std::string("open ") + name); }
    void close() override { log.push_back("close"); }
    void set_selection(const Selection_mgr::Selection& s) override { shown.push_back(s.size()); }
    std::vector<std::string> log;
    std::vector<size_t> shown;
};

// Runs on the process-wide Selection_mgr, so whatever a test leaves selected or installed would
// reach the next one. SetUp builds three nodes of one class, and nodes[i] and ui[i] belong
// together, so tests name a node by its index.
class Selection : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* c = f.make_class("Mix", {"a"}, {"result"});
        for (const char* name : {"n0", "n1", "n2"}) {
            nodes.push_back(c->create_instance(name));
            ui.push_back(Graph_node_ui::from(nodes.back().get()));
        }
        m.set_transactions(&recorder);
        m.set_param_editor(&recorder);
    }
    void TearDown() override
    {
        // The hooks go first, so that the clearing below is not recorded, and because the recorder
        // dies with the fixture while the manager lives on. The clearing itself must happen here,
        // while the nodes still exist.
        m.set_transactions(nullptr);
        m.set_param_editor(nullptr);
        m.clear_selection();
    }
    // Reads the state from the nodes and not from the manager's set, so the two can be checked
    // against each other.
    std::vector<bool> flags() const
    {
        std::vector<bool> v;
        for (const Graph_node_ui* s : ui)
            v.push_back(s->selected_state);
        return v;
    }

    // Declared before nodes, and so destroyed after them: the class the nodes were made from
    // outlives its instances.
    QV::VSKIN::TESTING::Canvas_fixture f;
    std::vector<std::unique_ptr<Graph_node>> nodes;
    std::vector<Graph_node_ui*> ui;
    Selection_mgr& m = Selection_mgr::instance();
    Recorder recorder;
};

TEST_F(Selection, each_mode_changes_the_set_and_the_flags_in_one_transaction)
{
    const std::vector<std::string> one_change{"open selection change", "close"};
    // The rows depend on their order, as each starts from the set the row before it left. With all
    // three selected, toggling {0, 0} gives {1, 2}; toggling n0 twice would have ended where it
    // began. Toggling {0, 1} then brings n0 in and takes n1 out, leaving {0, 2} for the REMOVE row
    // to empty.
    const struct {
        std::vector<int> given;
        Selection_mgr::Selection_mode mode;
        std::vector<bool> after;
        bool recorded;
    } rows[] = {
        {{0, 1}, Selection_mgr::REPLACE, {true, true, false}, true},
        {{0, 1}, Selection_mgr::REPLACE, {true, true, false}, false},   // the same set: nothing
        {{1}, Selection_mgr::ADD, {true, true, false}, false},          // already in it
        {{2}, Selection_mgr::ADD, {true, true, true}, true},
        {{0, 0}, Selection_mgr::TOGGLE, {false, true, true}, true},     // named twice, toggled once
        {{0, 1}, Selection_mgr::TOGGLE, {true, false, true}, true},
        {{2, 0}, Selection_mgr::REMOVE, {false, false, false}, true},
        {{}, Selection_mgr::REMOVE, {false, false, false}, false},
    };
    int row = 0;
    for (const auto& r : rows) {
        recorder.log.clear();
        recorder.shown.clear();
        std::vector<Graph_node_ui*> given;
        for (int i : r.given)
            given.push_back(ui[size_t(i)]);
        m.select(nullptr, given, r.mode);
        EXPECT_EQ(flags(), r.after) << "row " << row;
        EXPECT_EQ(recorder.log, r.recorded ? one_change : std::vector<std::string>()) << "row " << row;
        // The parameter editor sees every new selection, and only new ones.
        EXPECT_EQ(recorder.shown.size(), r.recorded ? 1u : 0u) << "row " << row;
        // The flags were compared with r.after above, so counting its true entries ties the size
        // of the manager's set to the same expectation.
        size_t selected = 0;
        for (bool b : r.after)
            selected += b;
        EXPECT_EQ(m.get_selection_set().size(), selected) << "row " << row;
        ++row;
    }
}

TEST_F(Selection, clearing_records_a_step_only_when_something_was_selected)
{
    m.clear_selection();
    EXPECT_TRUE(recorder.log.empty());
    m.select(nullptr, ui[1], Selection_mgr::REPLACE);
    // Drops what the select call recorded, so that the checks below see the clearing alone.
    recorder.log.clear();
    recorder.shown.clear();
    m.clear_selection();
    // Clearing opens its transaction under its own name, not the "selection change" that select
    // uses.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"open Selection_mgr::clear_selection", "close"}));
    EXPECT_EQ(recorder.shown, (std::vector<size_t>{0}));
    EXPECT_FALSE(ui[1]->selected_state);
    EXPECT_TRUE(m.get_selection_set().empty());
}

TEST_F(Selection, select_nodes_sets_the_flags_alone)
{
    Selection_mgr::select_nodes({ui[0], ui[2]}, true);
    EXPECT_EQ(flags(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(m.get_selection_set().empty());
    EXPECT_TRUE(recorder.log.empty());
    // These nodes never entered the set, so their flags are lowered by the same call that raised
    // them.
    Selection_mgr::select_nodes({ui[0], ui[2]}, false);
}

} // namespace

namespace {

// Mementos that carry only a name, and a set_state that reports success without restoring
// anything: enough to move through the undo queue and tell its entries apart.
class Named_checkpoints : public QV::VUNDO::Undo_strategy {
public:
    std::unique_ptr<QV::VUNDO::Memento> create_memento(const char* name) override
    {
        return std::unique_ptr<QV::VUNDO::Memento>(new QV::VUNDO::Memento_string(name));
    }
    void set_checkpoint(QV::VUNDO::Memento*) override {}
    bool set_state(const QV::VUNDO::Memento*) override { return true; }
};

TEST_F(Selection, without_a_hook_no_change_is_an_undo_step_and_redo_survives_it)
{
    m.set_transactions(nullptr);
    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    Named_checkpoints strategy;
    undo->set_enabled(true);
    // The undo manager is shared and the strategy is a local, so the previous one is kept and put
    // back before the test ends.
    QV::VUNDO::Undo_strategy* previous = undo->set_strategy(&strategy);
    undo->begin();
    { QV::VUNDO::Undo_token edit("rename_node"); }
    undo->set_clean();
    undo->undo();
    ASSERT_TRUE(undo->can_redo());
    // A click on a node, another added, one toggled, and a click beside the nodes.
    m.select(nullptr, {ui[0], ui[1]}, Selection_mgr::REPLACE);
    m.select(nullptr, ui[2], Selection_mgr::ADD);
    // Takes n2 off again, leaving n0 and n1, so the clearing that follows still has something to
    // change.
    m.select(nullptr, ui[2], Selection_mgr::TOGGLE);
    m.clear_selection();
    EXPECT_EQ(flags(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(undo->get_queue_length(), 2);
    EXPECT_TRUE(undo->can_redo()) << "a selection change cut off the redo history";
    undo->redo();
    // Shows that the step brought back is the edit itself, not an entry left by one of the
    // selection changes.
    EXPECT_EQ(undo->get_checkpoint_name(undo->get_position() - 1), "rename_node");
    undo->set_strategy(previous);
    undo->set_enabled(false);
    undo->set_clean();
}

} // namespace
