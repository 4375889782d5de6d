/*
 * Runs drops on a Graph_view_drop_target whose host is a fake canvas, and checks what the drop
 * asks of that canvas. A tree drop arrives as serialized path records and a palette drop as a
 * fixed-size byte payload; both are put into the target's data object first and then processed at
 * a position. The target acts on them only while an own-drag object for the same data is alive, so
 * the tests control its scope to get acceptance or refusal. The canvas records created nodes and
 * undo steps as text, which is compared together with the returned drag result and the captured
 * log.
 */
#include "prod/veskgui/vtool/vtool_dnd.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include "base/log/testing/log_capture.h"
#include "shadergraph/model/compiler_graph_class.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using QV::COMPILER::Graph_node_class;
using QV::COMPILER::Source_node_class;
using QV::VEXPLORE::Vexplore_dnd_own_drag;
using QV::VEXPLORE::Vexplore_shader_view_pathinfo;
using QV::VTOOL::Graph_view_drop_target;

// A canvas that records what the drop asks of it.
class Fake_canvas : public QV::VTOOL::Graph_view_drop_host
{
public:
    Fake_canvas()
    {
        for (const char* name : {"phong", "noise", "mix"})
            classes[name].reset(new Source_node_class(name, std::string("/lib/") + name + ".kvd"));
    }
    // A negative x is this canvas's way to refuse a position; the drag-over check uses it.
    bool can_create_node_from_library(int x, int) override { return x >= 0; }
    void refresh_area(int x, int y, int w, int h) override
    {
        refreshed = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
    }
    bool has_library_manager() const override { return library; }
    // Gives null for a name outside the three classes. The map keeps ownership of what is
    // returned.
    const Graph_node_class* find_node_class(const std::string& name) override
    {
        const auto found = classes.find(name);
        return found == classes.end() ? nullptr : found->second.get();
    }
    bool create_node_from_library(const Graph_node_class* node_class, int x, int y, bool window, bool select,
                                  bool cascade) override
    {
        // A refused creation leaves before anything is recorded, so created lists successes only.
        // An empty fail_on matches none of the three names.
        if (node_class->get_name() == fail_on)
            return false;
        // Gives for example "phong@100,50 w in-step". The suffix needs exactly one open undo step,
        // so a node made outside a step, or inside nested ones, fails the comparison.
        created.push_back(node_class->get_name() + "@" + std::to_string(x) + "," + std::to_string(y) +
                          (window ? " w" : "") + (select ? " s" : "") + (cascade ? " c" : "") +
                          (open_steps == 1 ? " in-step" : ""));
        return true;
    }
    void begin_undo_step(const std::string& name) override
    {
        // A depth rather than a flag, so that a step left open or ended twice shows as a value
        // other than 0.
        ++open_steps;
        steps.push_back(name);
    }
    void end_undo_step() override { --open_steps; }

    std::map<std::string, std::unique_ptr<Graph_node_class>> classes;
    bool library = true;
    std::string fail_on;
    std::string refreshed;
    std::vector<std::string> created;
    // Grows over the canvas's whole life, while the tests clear created between cases.
    std::vector<std::string> steps;
    int open_steps = 0;
};

// The node type id alone tells a folder from a node class; the last part of the path becomes the
// class name looked up on the canvas.
Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder = false)
{
    Vexplore_shader_view_pathinfo pinfo;
    pinfo.set_path_by_string(path, "/");
    pinfo.set_nodetype_id(folder ? "directory" : "node_class");
    return pinfo;
}

class Canvas_drop_display : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input)); }
    wxDragResult drop(const std::vector<Vexplore_shader_view_pathinfo>& records, int x, int y)
    {
        std::string text;
        QV::VEXPLORE::serialize_pathinfo_vector(records, text);
        // Must hold the same text as the data object and live until processing returns; without it
        // the drop would be refused with wxDragNone.
        Vexplore_dnd_own_drag own(text);
        target.peek_vexplore_data()->set_text_data(text);
        return target.process_vexplore_dnd_data_object(x, y, wxDragCopy);
    }
    // Declared before the target, which keeps a pointer to it, and so destroyed after it.
    Fake_canvas canvas;
    Graph_view_drop_target target{&canvas};
};

TEST_F(Canvas_drop_display, tree_entries_become_nodes_in_one_undo_step)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The unknown entry is skipped with a warning and takes up no place: mix lands one offset of
    // 30 from phong, at 130,80, not two.
    EXPECT_EQ(drop({entry("/root/a/phong"), entry("/root/a/unknown"), entry("/root/b/mix")}, 100, 50), wxDragCopy);
    EXPECT_EQ(canvas.created, (std::vector<std::string>{"phong@100,50 w in-step", "mix@130,80 w in-step"}));
    EXPECT_EQ(canvas.steps, std::vector<std::string>{"Graph_view::create_node_from_library"});
    EXPECT_EQ(canvas.open_steps, 0);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "Warning!Can not instantiate a node [unknown]"), 1);
}

// A refusal found before creation starts makes no node at all, while a failure midway keeps the
// nodes already made and stops there: when noise fails, phong stays and mix is not tried. An empty
// selection is no error and still counts as a copy.
TEST_F(Canvas_drop_display, refusals)
{
    struct Case
    {
        const char* what;
        std::vector<Vexplore_shader_view_pathinfo> records;
        bool library;
        std::string fail_on;
        wxDragResult result;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"a folder in the selection", {entry("/root/a/phong"), entry("/root/a", true)}, true, "", wxDragError, {}},
        {"nothing", {}, true, "", wxDragCopy, {}},
        {"no library", {entry("/root/a/phong")}, false, "", wxDragError, {}},
        {"a creation fails", {entry("/root/a/phong"), entry("/root/a/noise"), entry("/root/a/mix")}, true, "noise",
         wxDragError, {"phong@0,0 w in-step"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::VWXHELPER::TESTING::Facade_capture log;
        canvas.created.clear();
        canvas.library = c.library;
        canvas.fail_on = c.fail_on;
        EXPECT_EQ(drop(c.records, 0, 0), c.result);
        EXPECT_EQ(canvas.created, c.created);
        // The undo step has to be closed on the failing paths too.
        EXPECT_EQ(canvas.open_steps, 0);
    }
}

TEST_F(Canvas_drop_display, only_this_processs_drag_is_taken)
{
    QV::VWXHELPER::TESTING::Facade_capture log;
    std::string text;
    QV::VEXPLORE::serialize_pathinfo_vector({entry("/root/a/phong")}, text);
    target.peek_vexplore_data()->set_text_data(text);
    // No own drag is alive here, so even a well-formed record is refused, with wxDragNone rather
    // than the wxDragError of a failed drop.
    EXPECT_EQ(target.process_vexplore_dnd_data_object(0, 0, wxDragCopy), wxDragNone);
    EXPECT_TRUE(canvas.created.empty());
    EXPECT_EQ(log.take(), "Info: Warning! Graph_view_drop_target::process_vexplore_dnd_data_object: refused: "
                          "the drag was not started by this editor.\n");
    {
        // Now the drag is this process's own, so the text gets as far as the deserializer, and its
        // failure gives wxDragError.
        Vexplore_dnd_own_drag own("not a record\n");
        target.peek_vexplore_data()->set_text_data("not a record\n");
        EXPECT_EQ(target.process_vexplore_dnd_data_object(0, 0, wxDragCopy), wxDragError);
        EXPECT_NE(log.take().find("fail to deserialize the data.\nnot a record\n\n"), std::string::npos);
    }
    // A move is asked for but a copy is answered, since a drop creates nodes.
    EXPECT_EQ(target.OnDragOver(40, 60, wxDragMove), wxDragCopy);
    // The refreshed square is centred on the pointer: 40 - 25 = 15 and 60 - 25 = 35, with sides of
    // 50.
    EXPECT_EQ(canvas.refreshed, "15,35 50x50");
    EXPECT_EQ(target.OnDragOver(-1, 60, wxDragMove), wxDragNone);
    EXPECT_FALSE(QV::VTOOL::is_dataformat_valid(wxDataFormat(wxDF_TEXT)));
    // Position 0 means the log starts with this message; the 1 at its end is the number of
    // wxDF_TEXT.
    EXPECT_EQ(log.take().find("Info: Warning! is_dataformat_valid: linux Unknown type: 1"), 0u);
    EXPECT_TRUE(QV::VTOOL::is_dataformat_valid(wxDataFormat("Vexplore_dnd_data_object")));
}

TEST_F(Canvas_drop_display, a_palette_entry_of_this_processs_drag_becomes_one_node)
{
    using QV::VTOOL::Palette_data_object;
    using QV::VTOOL::Palette_own_drag;
    QV::VWXHELPER::TESTING::Facade_capture log;
    int source = 0;
    {
        Palette_own_drag own(&source, "noise", false);
        Palette_data_object sent;
        own.fill(sent);
        // The payload travels as bytes, as between two windows.
        unsigned char bytes[Palette_data_object::payload_size];
        ASSERT_EQ(sent.GetDataSize(), sizeof bytes);
        ASSERT_TRUE(sent.GetDataHere(bytes));
        ASSERT_TRUE(target.peek_palette_data()->SetData(sizeof bytes, bytes));
        EXPECT_EQ(target.process_palette_data(70, 80, wxDragCopy), wxDragCopy);
        // Unlike a node from a tree drop, this one is also selected, hence the extra "s".
        EXPECT_EQ(canvas.created, std::vector<std::string>{"noise@70,80 w s in-step"});
        EXPECT_EQ(canvas.open_steps, 0);

        // A drag this process does not run, a payload of another length, bytes of no drag.
        const struct {
            const char* what;
            std::vector<unsigned char> payload;
        } refused[] = {
            {"too short", std::vector<unsigned char>(bytes, bytes + 8)},
            {"too long", std::vector<unsigned char>(24, 0)},
            {"another serial", [&] {
                 std::vector<unsigned char> other(bytes, bytes + sizeof bytes);
                 // XOR with a nonzero value is sure to change the byte, so the payload has the
                 // right length but differs from the running drag's.
                 other[8] ^= 0x55;
                 return other;
             }()},
        };
        for (const auto& c : refused) {
            SCOPED_TRACE(c.what);
            canvas.created.clear();
            // A payload of the wrong length is not taken, and the bytes accepted earlier must not
            // be used in its place.
            target.peek_palette_data()->SetData(c.payload.size(), c.payload.data());
            EXPECT_EQ(target.process_palette_data(0, 0, wxDragCopy), wxDragNone);
            EXPECT_TRUE(canvas.created.empty());
        }
        // Drops the messages of the refusals above, so that the exact comparison further down sees
        // only its own.
        log.take();
    }
    // After the drag the same bytes name nothing.
    unsigned char stale[Palette_data_object::payload_size] = {};
    target.peek_palette_data()->SetData(sizeof stale, stale);
    EXPECT_EQ(target.process_palette_data(0, 0, wxDragCopy), wxDragNone);
    // The block above ended the palette drag, so the reason given is that none is running.
    EXPECT_EQ(log.take(), "Info: Warning! Graph_view_drop_target::process_palette_data: refused: this process "
                          "drags no palette entry\n");
    // An entry whose class is gone makes nothing, and the drop still counts as a copy.
    Palette_own_drag own(&source, "gone", true);
    Palette_data_object sent;
    own.fill(sent);
    unsigned char bytes[Palette_data_object::payload_size];
    sent.GetDataHere(bytes);
    target.peek_palette_data()->SetData(sizeof bytes, bytes);
    canvas.created.clear();
    // The canvas has no class "gone", so the lookup gives null and no node is made.
    EXPECT_EQ(target.process_palette_data(0, 0, wxDragCopy), wxDragCopy);
    EXPECT_TRUE(canvas.created.empty());
}

} // namespace
