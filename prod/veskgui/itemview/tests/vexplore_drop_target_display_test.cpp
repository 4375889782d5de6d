#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_view_drop_target.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;
typedef std::vector<Vexplore_shader_view_pathinfo> Infos;

const std::string PREFIX =
    "Info: Error! Vexplore_shader_tree_view_drop_target::process_vexplore_dnd_data_object: ";

Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder, int flags = 0, bool collapsed = false)
{
    Vexplore_shader_view_pathinfo pinfo(path, "/", folder ? "vexplore_icon_folder.xpm" : "noicon",
                                        folder ? "directory" : "node_class", "",
                                        Vexplore_color(0, 0, 0, 255), collapsed);
    Vexplore_shader_item_attribute attribute;
    attribute.set_attribute_bitmap(flags);
    pinfo.set_attribute(attribute);
    return pinfo;
}

std::string tree_text(const Vexplore_shader_tree_model& model, const Vexplore_model_index& index)
{
    std::string text = model.peek_shader_item(index)->get_display_name();
    const int count = model.get_row_element_count(index);
    if (count == 0)
        return text;
    text += "(";
    for (int row = 0; row < count; ++row)
        text += (row ? "," : "") + tree_text(model, model.get_index(index, row, 0));
    return text + ")";
}

class Drop_target_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "drop", wxDefaultPosition, wxSize(320, 400));
        view = new Vexplore_tree_view(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 380),
                                      wxTR_HAS_BUTTONS | wxTR_MULTIPLE | wxNO_BORDER);
        std::string error;
        model.clear();
        //   root(F(s1,s2,C(c1)),G,L(l1))   C collapsed, L locked
        for (const Vexplore_shader_view_pathinfo& pinfo :
             Infos{entry("/root/F", true), entry("/root/F/s1", false), entry("/root/F/s2", false),
                   entry("/root/F/C", true, 0, true), entry("/root/F/C/c1", false), entry("/root/G", true),
                   entry("/root/L", true, 3), entry("/root/L/l1", false, 1)})
            ASSERT_TRUE(model.add_shader_view_pathinfo(pinfo, -1, error, false)) << error;
        view->set_model_ref(&model);
        model.set_view_ref(view);
        target = new Vexplore_shader_tree_view_drop_target(view);
        target->set_model_ref(&model);
        view->SetDropTarget(target);
        frame->Show();
        T::pump_events(50);
    }
    void TearDown() override
    {
        model.set_view_ref(nullptr);
        if (frame)
            frame->Destroy();
        frame = nullptr;
        T::pump_events(10);
    }
    wxPoint point_of(const std::string& path)
    {
        Vexplore_shader_view_pathinfo pinfo;
        pinfo.set_path_by_string(path, "/");
        std::string unused;
        wxTreeItemId id;
        EXPECT_TRUE(view->find_wxitemid(model.find_path_model_index(pinfo.get_path(), unused), id)) << path;
        view->EnsureVisible(id);
        wxRect rect;
        EXPECT_TRUE(view->GetBoundingRect(id, rect, true)) << path;
        return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
    }
    // A drop of this process's own drag of the entries.
    wxDragResult drop(const Infos& dragged, const std::string& on, wxDragResult kind)
    {
        std::string text;
        serialize_pathinfo_vector(dragged, text);
        Vexplore_dnd_own_drag own(text);
        target->peek_data_object()->set_text_data(text);
        const wxPoint at = point_of(on);
        return target->process_vexplore_dnd_data_object(at.x, at.y, kind);
    }
    std::string tree() const { return tree_text(model, model.get_root()); }

    wxFrame* frame = nullptr;
    Vexplore_tree_view* view = nullptr;
    Vexplore_shader_tree_model model;
    Vexplore_shader_tree_view_drop_target* target = nullptr;
};

const std::string INITIAL = "root(F(s1,s2,C(c1)),G,L(l1))";

TEST_F(Drop_target_display, only_folders_that_take_copies_are_highlighted)
{
    const wxPoint folder = point_of("/root/G");
    target->OnDragOver(folder.x, folder.y, wxDragCopy);
    ASSERT_EQ(target->peek_highlighted_items().size(), 1u);
    EXPECT_TRUE(target->peek_highlighted_items()[0] == view->HitTest(folder));
    const wxPoint shader = point_of("/root/F/s1");
    target->OnDragOver(shader.x, shader.y, wxDragCopy);
    EXPECT_TRUE(target->peek_highlighted_items().empty());
    const wxPoint locked = point_of("/root/L");
    target->OnDragOver(locked.x, locked.y, wxDragCopy);
    EXPECT_TRUE(target->peek_highlighted_items().empty());
    target->OnDragOver(folder.x, folder.y, wxDragCopy);
    target->un_highlight_all_drop_target();
    EXPECT_TRUE(target->peek_highlighted_items().empty());
}

TEST_F(Drop_target_display, drops_place_entries_by_target)
{
    struct Case
    {
        const char* what;
        Infos dragged;
        const char* on;
        wxDragResult kind;
        wxDragResult result;
        std::string tree;
    };
    const Case cases[] = {
        {"move onto an expanded folder goes to its top", Infos{entry("/root/F/s2", false)}, "/root/F", wxDragMove,
         wxDragMove, "root(F(s2,s1,C(c1)),G,L(l1))"},
        {"copy onto an expanded folder goes to its end", Infos{entry("/root/F/s1", false)}, "/root/G", wxDragCopy,
         wxDragCopy, "root(F(s1,s2,C(c1)),G(s1),L(l1))"},
        {"move onto a shader goes to its row", Infos{entry("/root/F/C/c1", false)}, "/root/F/s2", wxDragMove,
         wxDragMove, "root(F(s1,c1,s2,C),G,L(l1))"},
        {"copy onto a shader goes to the end of its folder", Infos{entry("/root/F/C/c1", false)}, "/root/F/s1",
         wxDragCopy, wxDragCopy, "root(F(s1,s2,C(c1),c1),G,L(l1))"},
        {"a collapsed folder takes the entries beside it", Infos{entry("/root/G", true)}, "/root/F/C", wxDragMove,
         wxDragMove, "root(F(s1,s2,G,C(c1)),L(l1))"},
        {"onto itself", Infos{entry("/root/F/s1", false)}, "/root/F/s1", wxDragMove, wxDragNone, INITIAL},
        {"into a locked folder", Infos{entry("/root/F/s1", false)}, "/root/L", wxDragCopy, wxDragNone, INITIAL},
        {"a link", Infos{entry("/root/F/s1", false)}, "/root/G", wxDragLink, wxDragNone, INITIAL},
        {"a locked entry", Infos{entry("/root/L/l1", false, 1)}, "/root/G", wxDragMove, wxDragError, INITIAL},
        {"nothing dragged", Infos{}, "/root/G", wxDragCopy, wxDragError, INITIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Facade_capture log;
        EXPECT_EQ(drop(c.dragged, c.on, c.kind), c.result);
        EXPECT_EQ(tree(), c.tree);
        if (c.kind == wxDragLink) {
            EXPECT_EQ(log.take(), PREFIX + "neither copy nor move.\n");
        }
    }
}

TEST_F(Drop_target_display, data_from_outside_this_process_is_refused)
{
    Facade_capture log;
    std::string text;
    serialize_pathinfo_vector(Infos{entry("/root/F/s1", false)}, text);
    target->peek_data_object()->set_text_data(text);
    const wxPoint at = point_of("/root/G");
    EXPECT_EQ(target->process_vexplore_dnd_data_object(at.x, at.y, wxDragMove), wxDragNone);
    EXPECT_EQ(log.take(), PREFIX + "refused: the drag was not started by this editor.\n");
    {
        Vexplore_dnd_own_drag own("VSVP%1%node_class%0%0 0 0 255%0%/root/F/s2%i%k\n");
        EXPECT_EQ(target->process_vexplore_dnd_data_object(at.x, at.y, wxDragMove), wxDragNone);
        EXPECT_NE(log.take().find("refused: the dropped data"), std::string::npos);
    }
    {
        Vexplore_dnd_own_drag own("not a record\n");
        target->peek_data_object()->set_text_data("not a record\n");
        EXPECT_EQ(target->process_vexplore_dnd_data_object(at.x, at.y, wxDragMove), wxDragError);
        EXPECT_NE(log.take().find(PREFIX + "fail to deserializa the data.not a record\n\n"), std::string::npos);
    }
    EXPECT_EQ(tree(), INITIAL);
}

TEST_F(Drop_target_display, configuration_and_neighbours)
{
    CONT::Dictionary in;
    in.insert("veskinternal::Vexplore_shader_tree_view_drop_target::is_use_zuext_autoscroll",
              CONT::Dictionary_value(std::string("1")));
    target->set_configuration(in);
    EXPECT_TRUE(target->is_use_autoscroll());
    CONT::Dictionary out;
    target->get_configuration(out);
    EXPECT_EQ(out.find("veskinternal::Vexplore_shader_tree_view_drop_target::is_use_zuext_autoscroll")
                  ->second.get_text(), "1");
    // The row above G is the last shown row of F's subtree: C, which is collapsed.
    view->Expand(view->HitTest(point_of("/root/F")));
    const wxTreeItemId g = view->HitTest(point_of("/root/G"));
    EXPECT_EQ(view->GetItemText(target->get_prev_visible(g)), "C");
    const wxTreeItemId s1 = view->HitTest(point_of("/root/F/s1"));
    EXPECT_EQ(view->GetItemText(target->get_prev_visible(s1)), "F");
    EXPECT_FALSE(target->get_prev_visible(wxTreeItemId()).IsOk());
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
