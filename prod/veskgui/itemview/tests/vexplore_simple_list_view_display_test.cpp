/*
 * Drives a report-mode wxListCtrl-style view and a default list model together and compares what
 * the control shows with what the model holds. Model and view refer to one another through two
 * separate links, so a test can cut one link to change the model unnoticed and then restore it.
 * Changes reach the control either by a full rebuild from the model or by single-row
 * notifications. Expected log texts are compared exactly, so rewording a message in the view
 * breaks these tests.
 */
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_simple_list_view.h"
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

class Simple_list_view_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp early, with frame and view still null. GoogleTest runs
        // TearDown even then, which is why the frame is tested there.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "list");
        view = new Vexplore_simple_list_view(frame, wxID_ANY, wxDefaultPosition, wxSize(200, 200),
                                             wxLC_REPORT | wxLC_NO_HEADER | wxSUNKEN_BORDER);
        view->initialize();
    }
    void TearDown() override
    {
        // The model outlives the window, since it is a fixture member and the view is a child of
        // the frame. Cutting the link first keeps the model from holding a pointer to a destroyed
        // view.
        model.set_view_ref(nullptr);
        if (frame)
            frame->Destroy();
        // wxFrame::Destroy puts off the deletion of a top-level window until idle time, so events
        // are pumped after it.
        T::pump_events(10);
    }
    // Appends rows to the model without telling the view.
    void add_silently(const Names& names)
    {
        // Remembering the previous reference lets this run both before attach(), when it is null,
        // and after it.
        Vexplore_abstract_item_view* was = model.peek_view_ref();
        model.set_view_ref(nullptr);
        for (const std::string& name : names) {
            Vexplore_model_index index;
            Vexplore_standard_item* item = model.append_row_element_n_peek_data(Vexplore_model_index(), index);
            item->set_display_name(name);
            // Red is ten times the name length, so "bb" gets 20. The cast would wrap from 26
            // characters on: 260 becomes 4.
            item->set_text_color(Vexplore_color(static_cast<unsigned char>(name.size() * 10), 20, 30, 255));
        }
        model.set_view_ref(was);
    }
    void attach()
    {
        view->set_model_ref(&model);
        model.set_view_ref(view);
    }
    // Reads the texts back from the control, not from the model, so a row the view missed shows up
    // as a difference.
    Names labels() const
    {
        Names names;
        for (int row = 0; row < view->GetItemCount(); ++row)
            names.push_back(view->GetItemText(row).ToStdString());
        return names;
    }

    wxFrame* frame = nullptr;
    Vexplore_simple_list_view* view = nullptr;
    Vexplore_default_list_model model;
};

TEST_F(Simple_list_view_display, shows_the_model_rows_with_their_colours)
{
    EXPECT_EQ(view->GetColumnCount(), 1);
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(view->GetColumn(0, column));
    EXPECT_EQ(column.GetText().ToStdString(), "Search result");

    add_silently({"a", "bb", "ccc"});
    attach();
    EXPECT_EQ(labels(), (Names{"a", "bb", "ccc"}));
    EXPECT_EQ(view->GetItemTextColour(1), wxColour(20, 20, 30, 255));

    // The same through notifications, one row at a time.
    view->set_model_ref(nullptr);
    // Dropping the model reference empties the control although the model still holds three rows.
    EXPECT_EQ(view->GetItemCount(), 0);
    model.clear();
    view->set_model_ref(&model);
    for (const char* name : {"x", "yy", "zzz"}) {
        Vexplore_model_index index;
        model.append_row_element_n_peek_data(Vexplore_model_index(), index)->set_display_name(name);
        // The name is set after the append, so this notification has to follow it for the row to
        // show the final text.
        model.notify_view_update_row_element(index);
    }
    EXPECT_EQ(labels(), (Names{"x", "yy", "zzz"}));
    // The new item has no name, hence the placeholder text between "x" and "yy".
    model.insert_row_element(Vexplore_model_index(), 1, 0, false);
    EXPECT_EQ(labels(), (Names{"x", "<nodisplay>", "yy", "zzz"}));
    model.erase_row_element(Vexplore_model_index(), 0, 0);
    EXPECT_EQ(labels(), (Names{"<nodisplay>", "yy", "zzz"}));
    model.clear();
    EXPECT_EQ(view->GetItemCount(), 0);
}

TEST_F(Simple_list_view_display, notifications_out_of_step_or_out_of_range)
{
    attach();
    add_silently({"a", "b"});
    view->synchronize_to_model();
    // From here the model has three rows and the list two. The insert calls below rely on that
    // gap: 2 is the row in the model, the fourth argument the row in the list.
    add_silently({"c"});
    Facade_capture log;
    const Vexplore_model_index none;
    // List row count + 1: refused.
    view->update_insert_row_element(none, 2, 0, 3, 0, false);
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_simple_list_view::is_row_index_in_range_for_insert: "
                          "row_idx (3) is out of range (size of view list = 2).\n");
    EXPECT_EQ(labels(), (Names{"a", "b"}));
    // List row equal to the count appends.
    view->update_insert_row_element(none, 2, 0, 2, 0, false);
    EXPECT_EQ(labels(), (Names{"a", "b", "c"}));
    // An erase when the list is as long as the model rebuilds instead of deleting.
    view->update_erase_row_element(none, 0, 0);
    // A plain delete of row 0 would have left "b" and "c". The rebuild restores three names
    // because the model never lost one.
    EXPECT_EQ(labels(), (Names{"a", "b", "c"}));
    EXPECT_EQ(log.take(), "");

    // The list is flat, so the accepted parent is the invalid index. A valid parent is refused
    // with a message, and the rows stay as they were.
    const Vexplore_model_index valid = model.get_index(none, 0, 0);
    view->update_insert_row_element(valid, 0, 0, false);
    view->update_erase_row_element(valid, 0, 0);
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_simple_list_view::update_insert_row_element: "
                          "parent should not valid for this view. no way.\n"
                          "Info: Error! Vexplore_simple_list_view::update_erase_row_element: "
                          "parent should not valid for this view. no way.\n");
    EXPECT_EQ(labels(), (Names{"a", "b", "c"}));
}

TEST_F(Simple_list_view_display, selection_through_model_indexes)
{
    Facade_capture log;
    view->clear_selection();
    EXPECT_EQ(log.take(), "Info: Vexplore_simple_list_view::clear_selection. not tested\n");
    add_silently({"a", "b", "c"});
    attach();
    // The vector starts with one entry, so the check for emptiness proves that the call discards
    // old contents even when nothing is selected.
    std::vector<Vexplore_model_index> selected{model.get_index(Vexplore_model_index(), 5, 0)};
    EXPECT_EQ(view->get_current_selection_vector(selected), 0);
    EXPECT_TRUE(selected.empty());
    log.take();

    // Building the index by hand gives it row 5 in a model of three rows. The view has to check
    // the range itself, report failure and select nothing.
    EXPECT_FALSE(view->set_current_selection_vector({Vexplore_model_index(&model, 5, 0, nullptr)}, true));
    EXPECT_EQ(log.take(), "Info: Vexplore_simple_list_view::set_selection. not tested\n"
                          "Info: DEBUG: row_idx (5) is out of range.\n");
    EXPECT_EQ(view->GetSelectedItemCount(), 0);

    const Vexplore_model_index none;
    // Rows are passed as 2, 0 but come back as 0, 2: the result follows list order, not the order
    // of selection.
    EXPECT_TRUE(view->set_current_selection_vector(
        {model.get_index(none, 2, 0), model.get_index(none, 0, 0)}, true));
    EXPECT_EQ(view->get_current_selection_vector(selected), 2);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].get_row_index(), 0);
    EXPECT_EQ(selected[1].get_row_index(), 2);

    // Through the selection snapshot of the model.
    Vexplore_item_selection_model snapshot = model.get_item_selection_model();
    EXPECT_EQ(snapshot.get_selection_vector().size(), 2u);
    // The snapshot is a local object, yet clearing it also clears the selection in the control.
    snapshot.clear_selection();
    EXPECT_EQ(view->GetSelectedItemCount(), 0);
}

TEST(Vexplore_simple_list_view_itemdata, names_and_colours_of_rows)
{
    Vexplore_default_list_model model;
    Vexplore_model_index index;
    Vexplore_standard_item* item = model.append_row_element_n_peek_data(Vexplore_model_index(), index);
    item->set_display_name("Noise3d");
    item->set_text_color(Vexplore_color(1, 2, 3, 4));
    const Vexplore_simple_list_view_itemdata row(&model, index);
    EXPECT_EQ(row.display_name(), "Noise3d");
    EXPECT_EQ(row.get_text_wx_color(), wxColour(1, 2, 3, 4));
    // An invalid index yields a fallback name and colour instead of a failure, so a row can still
    // be drawn.
    const Vexplore_simple_list_view_itemdata none(&model, Vexplore_model_index());
    EXPECT_EQ(none.display_name(), "<invalid_model_index>");
    EXPECT_EQ(none.get_text_wx_color(), wxColour(0, 255, 255, 255));
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
