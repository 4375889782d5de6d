// The order Tab takes through the main window's panes, on real toolkit windows.
#include "prod/veskgui/frame/focus_chain.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

using QV::VESKGUI::focus_chain;
using QV::VESKGUI::next_in_focus_chain;
namespace T = QV::VWXHELPER::TESTING;

class Focus_chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = T::new_shown_frame("focus chain");
        // Laid out as the main window is: plain windows holding the panes' controls.
        layout = new wxWindow(frame, wxID_ANY);
        left = new wxWindow(layout, wxID_ANY);
        // The controls sit one level deeper than the pane, so the chain has to look into nested
        // windows to find them.
        wxPanel* filters = new wxPanel(left, wxID_ANY);
        field = new wxTextCtrl(filters, wxID_ANY, "x");
        hidden = new wxButton(filters, wxID_ANY, "hidden");
        hidden->Hide();
        disabled = new wxCheckBox(filters, wxID_ANY, "disabled");
        disabled->Disable();
        search = new wxSearchCtrl(left, wxID_ANY);
        middle = new wxWindow(layout, wxID_ANY);
        // A plain window without children, which must still be a stop of its own.
        canvas = new wxWindow(middle, wxID_ANY);
        right = new wxWindow(layout, wxID_ANY);
        button = new wxButton(right, wxID_ANY, "ok");
        closed = new wxWindow(layout, wxID_ANY);
        // The button itself is not hidden, only its pane is. That the chain of this pane is empty
        // shows that a control's parents count too. The pane owns the button, so no pointer is
        // kept.
        new wxButton(closed, wxID_ANY, "in a hidden pane");
        closed->Hide();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion ended SetUp early, and then there may be no frame.
        if (frame)
            frame->Destroy();
        // Destroy() only marks a top-level window for deletion; the events pumped here let the
        // toolkit carry it out.
        T::pump_events(50);
    }

    wxFrame* frame = nullptr;
    wxWindow *layout = nullptr, *left = nullptr, *middle = nullptr, *right = nullptr, *closed = nullptr;
    wxWindow *field = nullptr, *hidden = nullptr, *disabled = nullptr, *search = nullptr, *canvas = nullptr,
             *button = nullptr;
};

TEST_F(Focus_chain, holds_the_shown_enabled_controls_and_the_canvas_pane_by_pane)
{
    // The hidden pane and the null entry add nothing to the chain and do no harm to the panes
    // before them.
    const std::vector<wxWindow*> chain = focus_chain({left, middle, right, closed, nullptr});
    // The search field is one stop, not its parts.
    EXPECT_EQ(chain, (std::vector<wxWindow*>{field, search, canvas, button}));
    EXPECT_EQ(focus_chain({right, left}).front(), button) << "the panes' order is the caller's";
    EXPECT_TRUE(focus_chain({closed}).empty());
}

TEST_F(Focus_chain, tab_goes_round_and_starts_at_an_end_from_outside_the_chain)
{
    const std::vector<wxWindow*> chain = focus_chain({left, middle, right});
    // With the chain field, search, canvas, button: forward from button wraps to field, and
    // backward from field wraps to button. The layout window and null are not in the chain, so
    // forward starts at field and backward at button.
    const struct {
        wxWindow* focus;
        bool forward;
        wxWindow* next;
    } table[] = {
        {canvas, true, button},   {canvas, false, search}, {button, true, field}, {field, false, button},
        {layout, true, field},    {layout, false, button}, {nullptr, true, field},
    };
    for (const auto& row : table)
        EXPECT_EQ(next_in_focus_chain(chain, row.focus, row.forward), row.next);
    // A part of a composite control stands for the control.
    for (wxWindow* part : search->GetChildren())
        EXPECT_EQ(next_in_focus_chain(chain, part, true), canvas);
    // An empty chain has no next stop, whatever has the focus.
    EXPECT_EQ(next_in_focus_chain({}, canvas, true), nullptr);
}

} // namespace
