/*
 * Builds a row of OK and Cancel in a new frame for each of three styles and compares what the
 * toolkit then holds with the style that went in. One table drives the loop, and the expected
 * values are largely read from the style itself, so a new case needs just a name, a style and the
 * label that should come first. Checks that depend on order go through first and second, which
 * cancel_first picks. The toolkit must be running before the first frame is made.
 */
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_button_row.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <memory>

namespace {

using namespace QV::VWXHELPER;
namespace T = QV::VWXHELPER::TESTING;

// Deletes a window the way the toolkit asks for: Destroy() lets a top-level window finish its
// pending events before it goes. Held in a unique_ptr, it also runs when an ASSERT leaves the test
// early.
struct Closer {
    void operator()(wxWindow* window) const { window->Destroy(); }
};

// The row's order, the tab order (the parent's children, in creation order), the sizer's
// share of spare width and the button Enter presses are what a dialog's user sees of it.
TEST(Vwxhelper_button_row_display, the_row_is_built_as_its_style_says)
{
    ASSERT_TRUE(T::ensure_wx_app());
    Ok_cancel_row stretched_cancel_first;
    stretched_cancel_first.ok_label = "Ok";
    stretched_cancel_first.cancel_first = true;
    stretched_cancel_first.proportion = 1;
    stretched_cancel_first.ok_is_default = false;
    stretched_cancel_first.border = 8;
    Ok_cancel_row own_ids;
    own_ids.ok_id = wxID_YES;
    own_ids.cancel_id = wxID_NO;
    const struct {
        const char* name;
        Ok_cancel_row style;
        const char* first_label;
    } table[] = {
        {"default", Ok_cancel_row(), "&OK"},
        {"cancel first, stretched", stretched_cancel_first, "&Cancel"},
        {"own ids", own_ids, "&OK"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<wxFrame, Closer> frame(new wxFrame(nullptr, wxID_ANY, "row"));
        wxBoxSizer* sizer = new wxBoxSizer(wxHORIZONTAL);
        const Ok_cancel_buttons buttons = add_ok_cancel_buttons(frame.get(), sizer, row.style);
        frame->SetSizerAndFit(sizer);
        frame->Show();
        ASSERT_NE(buttons.ok, nullptr);
        ASSERT_NE(buttons.cancel, nullptr);
        EXPECT_EQ(buttons.ok->GetId(), row.style.ok_id);
        EXPECT_EQ(buttons.cancel->GetId(), row.style.cancel_id);
        EXPECT_EQ(buttons.ok->GetLabel(), row.style.ok_label);
        EXPECT_EQ(buttons.cancel->GetLabel(), row.style.cancel_label);
        wxButton* const first = row.style.cancel_first ? buttons.cancel : buttons.ok;
        wxButton* const second = row.style.cancel_first ? buttons.ok : buttons.cancel;
        EXPECT_EQ(first->GetLabel(), row.first_label);
        ASSERT_EQ(sizer->GetItemCount(), 2u);
        // The cast picks the overload that takes an index; a plain 0 could as well be a null
        // window or sizer pointer and would not compile.
        EXPECT_EQ(sizer->GetItem(size_t(0))->GetWindow(), first);
        EXPECT_EQ(sizer->GetItem(size_t(1))->GetWindow(), second);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(sizer->GetItem(i)->GetProportion(), row.style.proportion);
            EXPECT_EQ(sizer->GetItem(i)->GetFlag(), row.style.flags);
            EXPECT_EQ(sizer->GetItem(i)->GetBorder(), row.style.border);
        }
        const wxWindowList& children = frame->GetChildren();
        ASSERT_EQ(children.GetCount(), 2u);
        EXPECT_EQ(children.Item(0)->GetData(), first);
        EXPECT_EQ(children.Item(1)->GetData(), second);
        // Comparing two truths covers both ways: with ok_is_default false, OK must not be the
        // default button.
        EXPECT_EQ(frame->GetDefaultItem() == buttons.ok, row.style.ok_is_default);
        EXPECT_NE(frame->GetDefaultItem(), buttons.cancel);
        EXPECT_LT(first->GetPosition().x, second->GetPosition().x);
    }
}

} // namespace
