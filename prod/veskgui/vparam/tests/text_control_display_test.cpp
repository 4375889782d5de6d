// The typed-value field and the per-component edit dialog in real windows.
#include "prod/veskgui/vparam/vparam_text_control.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/frame.h>

#include <cmath>

namespace {

using namespace QV::VPARAM;
namespace T = QV::VWXHELPER::TESTING;
using QV::COMPILER::Graph_type_table;
using QV::COMPILER::Graph_value;

// Gives each test a shown frame to act as parent. The controls are created with plain new because
// wxWidgets parents delete their children.
class Text_control_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("text");
    }
    void TearDown() override
    {
        frame->Destroy();
        // Destroying a top-level window only queues it for deletion, so events must run once more
        // before it is really gone.
        T::pump_events(30);
    }
    wxFrame* frame = nullptr;
};

Graph_value numbers(std::vector<double> n)
{
    Graph_value v;
    v.numbers = std::move(n);
    return v;
}

TEST_F(Text_control_test, escape_brings_back_the_text_of_the_focus_and_shortcuts_follow_the_focus)
{
    std::vector<bool> switched;
    // The callback reports whether shortcuts should be on: false when the field gains the focus,
    // true when it loses it. A typed letter would otherwise trigger a shortcut.
    auto* field = new Parameter_text_control(frame, [&](bool on) { switched.push_back(on); }, 100, "0.5",
                                             wxDefaultPosition, wxDefaultSize, 0);
    auto* other = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 40));
    EXPECT_EQ("text_control", field->GetName());
    T::focus(field);
    // Focus events arrive through the event loop, so the test pumps until the callback has run or
    // the time limit passes.
    T::pump_until([&] { return !switched.empty(); }, 2000);
    ASSERT_FALSE(switched.empty());
    EXPECT_FALSE(switched.back());
    EXPECT_EQ("0.5", field->get_saved_text());
    // ChangeValue sends no text event, so the edit reaches the field silently and Escape has to
    // restore the text saved when the focus came in.
    field->ChangeValue("7");
    T::press_key(field, WXK_ESCAPE);
    T::pump_until([&] { return field->GetValue() == "0.5"; }, 2000);
    EXPECT_EQ("0.5", field->GetValue());
    T::focus(other);
    T::pump_until([&] { return switched.back(); }, 2000);
    EXPECT_TRUE(switched.back());
    // Cleared so that the last check sees only what destroying the field reports: exactly one call
    // that turns shortcuts on, even though the focus had already moved away.
    switched.clear();
    field->Destroy();
    EXPECT_EQ(std::vector<bool>({true}), switched);   // never left off
}

TEST_F(Text_control_test, dialog_fields_by_component_type)
{
    struct Case {
        const char* type;
        std::vector<double> value;
        Param_edit_dlg::Value_kind kind;
        std::vector<std::string> shown;
        std::vector<std::string> typed;
        std::vector<double> result;
    };
    // The component type decides how typed text is read. Integers drop the fraction, so "4.9"
    // gives 4, ignore trailing letters, and stop at the largest int, so "1e12" gives 2147483647.
    const Case cases[] = {
        {"Color", {1, 0.5, 0, 1}, Param_edit_dlg::FLOAT, {"1", "0.5", "0", "1"}, {"1", "0.25", "0", "1"},
         {1, 0.25, 0, 1}},
        // Doubles keep their precision; ints and bools are read as what they are.
        {"double2", {0.1, 1e300}, Param_edit_dlg::DOUBLE, {"0.10000000000000001", "1.0000000000000001e+300"},
         {"0.30000000000000004", "2e300"}, {0.30000000000000004, 2e300}},
        {"int3", {1, -2, 3}, Param_edit_dlg::INT, {"1", "-2", "3"}, {"12abc", "abc", "4.9"}, {12, 0, 4}},
        {"bool2", {1, 0}, Param_edit_dlg::BOOL, {"true", "false"}, {"false", "true"}, {0, 1}},
        {"int", {7}, Param_edit_dlg::INT, {"7"}, {"1e12"}, {2147483647}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reports;
        Param_edit_dlg dialog(frame, "Enter a new value for p", "p", *Graph_type_table::builtins().find(c.type),
                              numbers(c.value), [&](const std::string& m) { reports.push_back(m); });
        // This must stop the test on failure, since the count bounds the loop that indexes the
        // shown and typed lists.
        ASSERT_EQ(int(c.shown.size()), dialog.get_count()) << c.type;
        EXPECT_EQ(c.kind, dialog.get_value_kind()) << c.type;
        for (int i = 0; i < dialog.get_count(); ++i) {
            wxWindow* field = dialog.get_field(i);
            // Bool components are edited in a combo box and the others in a text field, so the
            // cast has to follow the kind.
            const wxString text = c.kind == Param_edit_dlg::BOOL ? static_cast<wxComboBox*>(field)->GetValue()
                                                                 : static_cast<wxTextCtrl*>(field)->GetValue();
            EXPECT_EQ(c.shown[size_t(i)], text.ToStdString()) << c.type << " " << i;
            dialog.set_field_text(i, c.typed[size_t(i)]);
        }
        // wxDialog calls this when OK is pressed. Calling it directly reads the fields without
        // running the dialog modally.
        ASSERT_TRUE(dialog.TransferDataFromWindow()) << c.type;
        // The comparison is exact on purpose: 0.30000000000000004 would not survive a detour
        // through float or a shorter text.
        EXPECT_EQ(c.result, dialog.get_value().numbers) << c.type;
    }
}

TEST_F(Text_control_test, dialog_refuses_numbers_no_component_can_take)
{
    std::vector<std::string> reports;
    // A null name is allowed and leaves the title empty.
    Param_edit_dlg dialog(frame, "Enter a new value for v", nullptr, *Graph_type_table::builtins().find("float3"),
                          numbers({1, 2, 3}), [&](const std::string& m) { reports.push_back(m); });
    EXPECT_EQ("", dialog.GetTitle());
    dialog.set_field_text(1, "nan");
    EXPECT_FALSE(dialog.TransferDataFromWindow());
    // A refused field makes the whole transfer fail, and the value keeps its earlier numbers.
    EXPECT_EQ(std::vector<double>({1, 2, 3}), dialog.get_value().numbers);
    // A decimal comma is refused, never read as the number before it.
    dialog.set_field_text(1, "0,75");
    EXPECT_FALSE(dialog.TransferDataFromWindow());
    EXPECT_EQ(std::vector<double>({1, 2, 3}), dialog.get_value().numbers);
    dialog.set_field_text(1, "1e39");
    EXPECT_TRUE(dialog.TransferDataFromWindow());
    // The limit is the float 1e38f widened to double, which differs from the double 1e38, so the
    // expected value has to be written this way.
    EXPECT_EQ(double(1e38f), dialog.get_value().numbers[1]);
    EXPECT_EQ(std::vector<std::string>({"\"nan\" is not a finite number; the value is unchanged.",
                                        "\"0,75\" is read with a decimal point, as \"0.75\"; the value is unchanged.",
                                        "\"1e39\" is out of range; the value is clamped to 1e+38."}),
              reports);
    // Any other type shows only the buttons.
    Param_edit_dlg none(frame, "", "t", *Graph_type_table::builtins().find("float4x4"), Graph_value());
    EXPECT_EQ(0, none.get_count());
}

} // namespace
