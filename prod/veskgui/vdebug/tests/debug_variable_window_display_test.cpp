/*
 * Drives the value window's panels without rendering anything: records are filled by hand and the
 * panels' labels, controls and requests are checked. The fixture builds one Debug_variable_window
 * on a canvas in a shown frame, with Recording_view as its host. Its show() puts a type and values
 * into the shared record, passes that to the window and returns the panel that came up. Tests then
 * send wx events to the panel's controls and look at what changed in the record and in the host's
 * counters. Since the panel works on the fixture's record directly, a test may also change the
 * record and call update_ui() to see it displayed.
 */
#include "prod/veskgui/vdebug/debug_variable_window.h"

#include "compiler/vsdk/types.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Itype_ref;
namespace V = QV::VSDK;
namespace T = QV::VWXHELPER::TESTING;

// The graph view as the panels see it: a plain window to float on, and a record of what the
// panels asked of it. A read answers the values the test put in `answer`.
struct Recording_view : Debug_view_host {
    // Has to be set before a window is built on this host; with null the window makes no panels.
    wxWindow* window = nullptr;
    int draws = 0;
    int reads = 0;
    int accelerators_off = 0, accelerators_on = 0;
    // Copied into the record by a read. A test sets it to something other than the shown values to
    // see that a read took place.
    float answer[16] = {};
    wxWindow* get_canvas_window() override { return window; }
    void draw() override { ++draws; }
    void update_debug_values(Preview_variable_data* data, const std::string&, bool read, float x, float y) override
    {
        // Counted before the flag is looked at, so a call that asks for no read adds to the count
        // as well but leaves the record untouched.
        ++reads;
        if (!read)
            return;
        // All sixteen slots are written, whatever the variable's type, so slots a test did not set
        // in answer become zero.
        for (int i = 0; i < 16; ++i)
            data->debug_values[i] = answer[i];
        data->debug_position[0] = x;
        data->debug_position[1] = y;
    }
    void disable_accelerators() override { ++accelerators_off; }
    void enable_accelerators() override { ++accelerators_on; }
};

// Wraps a type through share. The aliases, the enumeration and the array that the tests create go
// straight into the Itype_ref constructor instead, so keep each factory with the form used for it
// here.
Itype_ref shared(V::IType* t)
{
    return Itype_ref::share(t);
}

Itype_ref atomic(V::IType_atomic::Code code)
{
    return shared(V::Type_atomic::get_instance(code));
}

Itype_ref vector(V::IType_atomic::Code code, int n)
{
    return shared(V::Type_vector::get_instance(code, n));
}

// Rows come first: matrix(3, 4) is expected to bring up the 3x4 panel and matrix(4, 3) the 4x3
// one.
Itype_ref matrix(int r, int c)
{
    return shared(V::Type_matrix::get_instance(V::IType_atomic::CODE_FLOAT, r, c));
}

// Holds one window, one host and one record for each test. The record is a member because a panel
// goes on using it after show() has returned.
class Debug_window_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("values");
        canvas = new wxPanel(frame, wxID_ANY);
        // The placement test computes its expected positions from this 800 by 600 area.
        canvas->SetSize(800, 600);
        // The host must know its canvas by now, as the window asks for it when it creates its
        // panels.
        view.window = canvas;
        values.reset(new Debug_variable_window(&view));
    }
    void TearDown() override
    {
        // The window is reset first, while its canvas and the record it may point to still exist.
        // The frame's deletion is deferred by wx, so events are pumped to complete it before the
        // next test.
        values.reset();
        frame->Destroy();
        T::pump_events(20);
    }
    // The shown panel for a variable of type t holding the values v.
    Debug_variable_window_base* show(const Itype_ref& t, std::vector<float> v, const std::string& name = "x")
    {
        // A fresh record for each call brings back the default settings, so what one case changed
        // in ranges or choices does not reach the next.
        record = Preview_variable_data(name, t.get());
        // Values past the sixteenth are dropped, and slots without a value keep what the new
        // record starts with.
        for (std::size_t i = 0; i < v.size() && i < 16; ++i)
            record.debug_values[i] = v[i];
        values->set_variable(name, &record);
        return values->get_current_panel();
    }
    static std::string text(wxStaticText* label) { return label->GetLabel().ToStdString(); }

    wxFrame* frame = nullptr;
    wxPanel* canvas = nullptr;
    Recording_view view;
    std::unique_ptr<Debug_variable_window> values;
    Preview_variable_data record;
};

// Walks one window through many types in turn. Aliases are seen through, so an alias of float gets
// the scalar panel and an alias of the colour type the colour panel, while textures, strings,
// shaders, arrays and structs get none.
TEST_F(Debug_window_test, EachTypeGetsItsPanel)
{
    Itype_ref colour_alias(V::Type_alias::get_instance(V::Type_alias::get_instance_color(), "Tint", 0));
    Itype_ref enumeration(V::Type_enum::get_instance("Mode"));
    Itype_ref alias_of_float(V::Type_alias::get_instance(V::Type_atomic::get_instance(V::IType_atomic::CODE_FLOAT),
                                                         "Weight", 0));
    Itype_ref array(V::Type_array::get_instance(V::Type_atomic::get_instance(V::IType_atomic::CODE_FLOAT), 3));
    const struct {
        Itype_ref type;
        const char* panel;   // null: none
    } cases[] = {
        {atomic(V::IType_atomic::CODE_FLOAT), "Debug_variable_window_scalar"},
        {atomic(V::IType_atomic::CODE_INT), "Debug_variable_window_scalar"},
        {atomic(V::IType_atomic::CODE_HALF), "Debug_variable_window_scalar"},
        {atomic(V::IType_atomic::CODE_DOUBLE), "Debug_variable_window_scalar"},
        {enumeration, "Debug_variable_window_scalar"},
        {alias_of_float, "Debug_variable_window_scalar"},
        {atomic(V::IType_atomic::CODE_BOOL), "Debug_variable_window_bool"},
        {shared(V::Type_alias::get_instance_color()), "Debug_variable_window_color"},
        {colour_alias, "Debug_variable_window_color"},
        {atomic(V::IType_atomic::CODE_SPECTRUM), "Debug_variable_window_color"},
        {vector(V::IType_atomic::CODE_FLOAT, 3), "Debug_variable_window_vector3"},
        {vector(V::IType_atomic::CODE_INT, 2), "Debug_variable_window_vector2"},
        {vector(V::IType_atomic::CODE_HALF, 4), "Debug_variable_window_vector4"},
        {vector(V::IType_atomic::CODE_BOOL, 4), "Debug_variable_window_bool4"},
        {vector(V::IType_atomic::CODE_BOOL, 2), "Debug_variable_window_bool2"},
        {matrix(3, 4), "Debug_variable_window_matrix3x4"},
        {matrix(4, 3), "Debug_variable_window_matrix4x3"},
        {matrix(2, 2), "Debug_variable_window_matrix2x2"},
        {atomic(V::IType_atomic::CODE_TEXTURE2D), nullptr},
        {atomic(V::IType_atomic::CODE_STRING), nullptr},
        {atomic(V::IType_atomic::CODE_SHADER), nullptr},
        {array, nullptr},
        {shared(V::Type_struct::get_instance_ray()), nullptr},
    };
    // The panels are all created with the window and afterwards just shown or hidden, so the full
    // number is there before a variable is set.
    ASSERT_EQ(values->get_panels().size(), 18u);
    for (const auto& c : cases) {
        Debug_variable_window_base* shown = show(c.type, {});
        const std::string name = c.type->to_string(0);
        if (!c.panel) {
            // The panel of the case before must be hidden too. That is why the types without a
            // panel stand at the end of the table, after others that had one up.
            EXPECT_EQ(shown, nullptr) << name;
            for (Debug_variable_window_base* p : values->get_panels())
                EXPECT_FALSE(p->IsShown()) << name << " " << p->get_classname();
            continue;
        }
        ASSERT_NE(shown, nullptr) << name;
        EXPECT_EQ(shown->get_classname(), c.panel) << name;
        // Counting the visible panels shows that the previous one was hidden when the new one
        // appeared.
        int visible = 0;
        for (Debug_variable_window_base* p : values->get_panels())
            visible += p->IsShown() ? 1 : 0;
        EXPECT_EQ(visible, 1) << name;
        EXPECT_EQ(text(shown->title_text), "x");
        // Showing a variable redraws nothing and leaves its settings as they were.
        EXPECT_EQ(view.draws, 0) << name;
    }
    // An empty name with a null record is how the window is told that no variable is selected.
    values->set_variable("", nullptr);
    EXPECT_EQ(values->get_current_panel(), nullptr);
}

// Covers the conversion from stored floats to text. Integers are cut towards zero, so 41.99 reads
// 41 and -2.9 reads -2; a bool of 0.5 reads false and one of -1 reads true.
TEST_F(Debug_window_test, ValuesAreShownAsTheirTypeReadsThem)
{
    const struct {
        Itype_ref type;
        std::vector<float> values;
        // The magnitude is taken from the stored values, not the shown ones: for 2.9, -2.9, 0.5
        // and 7 it is the root of 66.07, 8.1283. For a colour it is a weighted brightness without
        // alpha, so pure blue gives 0.11 and white with alpha 0 gives 1.
        std::vector<std::string> texts;   // components, then the magnitude where there is one
    } cases[] = {
        {atomic(V::IType_atomic::CODE_INT), {41.99f}, {"41"}},
        {atomic(V::IType_atomic::CODE_FLOAT), {41.99f}, {"41.9900"}},
        {atomic(V::IType_atomic::CODE_HALF), {0.5f}, {"0.5000"}},
        {atomic(V::IType_atomic::CODE_DOUBLE), {-2.25f}, {"-2.2500"}},
        {Itype_ref(V::Type_enum::get_instance("Mode")), {2.0f}, {"2.0000"}},
        {atomic(V::IType_atomic::CODE_BOOL), {0.5f}, {"false"}},
        {atomic(V::IType_atomic::CODE_BOOL), {-1.0f}, {"true"}},
        {vector(V::IType_atomic::CODE_INT, 4), {2.9f, -2.9f, 0.5f, 7.0f}, {"2", "-2", "0", "7", "8.1283"}},
        {vector(V::IType_atomic::CODE_BOOL, 4), {1, 1, 1, 1}, {"true", "true", "true", "true", "2.0000"}},
        {vector(V::IType_atomic::CODE_BOOL, 4), {1, 0, 1, 0}, {"true", "false", "true", "false", "1.4142"}},
        {vector(V::IType_atomic::CODE_FLOAT, 2), {3, 4}, {"3.0000", "4.0000", "5.0000"}},
        {shared(V::Type_alias::get_instance_color()), {1, 1, 1, 0}, {"1.0000", "1.0000", "1.0000", "0.0000", "1.0000"}},
        {shared(V::Type_alias::get_instance_color()), {0, 0, 1, 1}, {"0.0000", "0.0000", "1.0000", "1.0000", "0.1100"}},
    };
    for (const auto& c : cases) {
        Debug_variable_window_base* p = show(c.type, c.values);
        ASSERT_NE(p, nullptr);
        std::vector<std::string> got;
        if (auto* single = dynamic_cast<Debug_variable_window_single*>(p)) {
            got.push_back(text(single->value_label));
        } else if (auto* components = dynamic_cast<Debug_variable_window_components*>(p)) {
            // A panel with fewer components leaves the remaining label pointers null, so a
            // two-component vector adds two texts here and then its length.
            for (wxStaticText* label : components->labels)
                if (label)
                    got.push_back(text(label));
            got.push_back(text(components->length_label));
        }
        EXPECT_EQ(got, c.texts) << c.type->to_string(0);
    }
}

// Slot i holds i + 0.5, so a text tells which slot a cell came from. Rows always start four slots
// apart: the second row of a 2x2 begins at slot 4 and shows 4.5, and the last row of a 4x3 begins
// at slot 12 and shows 12.5.
TEST_F(Debug_window_test, MatrixCellsAreTheKorvidRows)
{
    std::vector<float> v(16);
    for (int i = 0; i < 16; ++i)
        v[std::size_t(i)] = float(i) + 0.5f;
    const struct {
        int rows, columns;
        std::vector<std::string> first_row, last_row;
    } cases[] = {
        {2, 2, {"0.5000", "1.5000"}, {"4.5000", "5.5000"}},
        {2, 4, {"0.5000", "1.5000", "2.5000", "3.5000"}, {"4.5000", "5.5000", "6.5000", "7.5000"}},
        {4, 3, {"0.5000", "1.5000", "2.5000"}, {"12.5000", "13.5000", "14.5000"}},
        {3, 3, {"0.5000", "1.5000", "2.5000"}, {"8.5000", "9.5000", "10.5000"}},
    };
    for (const auto& c : cases) {
        auto* p = dynamic_cast<Debug_variable_window_matrix*>(show(matrix(c.rows, c.columns), v));
        ASSERT_NE(p, nullptr);
        std::vector<std::string> first, last;
        for (int j = 0; j < c.columns; ++j) {
            first.push_back(text(p->value_labels[0][j]));
            last.push_back(text(p->value_labels[c.rows - 1][j]));
        }
        EXPECT_EQ(first, c.first_row) << c.rows << "x" << c.columns;
        EXPECT_EQ(last, c.last_row) << c.rows << "x" << c.columns;
        // Only the square 3 and 4 panels draw axes.
        const bool axes = c.rows == c.columns && c.rows >= 3;
        EXPECT_EQ(p->draw_axis_choice != nullptr, axes);
        EXPECT_EQ(p->axis_length_slider != nullptr, axes);
        // Matrix panels have no range controls, so code that handles panels in general must expect
        // null here.
        EXPECT_EQ(p->range_from_text, nullptr);
    }
    // Numbers in fixed notation, whatever the locale's decimal mark.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is kept because the string setlocale returns may be overwritten by the next call.
    const std::string before = saved ? saved : "C";
    // German notation would turn 1.5 into "1,5" if the formatting followed the locale. Where that
    // locale is not installed the call changes nothing, and the numbers are checked in the current
    // one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const struct {
        float value;
        const char* text;
    } numbers[] = {{1.5f, "1.5000"}, {-0.25f, "-0.2500"}, {1234567.0f, "1234567.0000"}, {0.00004f, "0.0000"}};
    for (const auto& n : numbers) {
        auto* p = dynamic_cast<Debug_variable_window_matrix*>(show(matrix(2, 2), {n.value}));
        EXPECT_EQ(text(p->value_labels[0][0]), n.text);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST_F(Debug_window_test, RefreshKeepsTheBoundsAndFiresNoHandler)
{
    Debug_variable_window_base* p = show(atomic(V::IType_atomic::CODE_FLOAT), {0.0f});
    ASSERT_NE(p, nullptr);
    record.color_range_min = 0.123456f;
    record.color_range_max = 0.00002f;
    // Filling the text fields must not run their change handlers. If it did, the rounded texts
    // would be written back, the bounds would become 0.1235 and 0, and draws would be counted.
    p->update_ui();
    EXPECT_EQ(p->range_from_text->GetValue(), "0.1235");
    EXPECT_EQ(p->range_to_text->GetValue(), "0.0000");
    // Bounds that four decimals would make equal stay apart.
    EXPECT_EQ(record.color_range_min, 0.123456f);
    EXPECT_EQ(record.color_range_max, 0.00002f);
    EXPECT_EQ(view.draws, 0);
}

// Parsing takes the longest decimal number at the start of the text and gives 0 when there is
// none. So "2e" is 2, since the exponent has no digits, "0x10" stops at the x with 0, "inf" is no
// decimal number, and "1e999" is held at the largest float.
TEST_F(Debug_window_test, RangeTextsAreReadAsLeadingDecimalNumbers)
{
    const struct {
        const char* text;
        float value;
    } cases[] = {{"0.25", 0.25f}, {"1e2", 100.0f}, {"abc", 0.0f}, {"", 0.0f}, {"0.5x", 0.5f},
                 {"  -3.5", -3.5f}, {"2e", 2.0f}, {".5", 0.5f}, {"0x10", 0.0f}, {"inf", 0.0f}, {"1e999", 3.4028235e38f}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_range_number(c.text), c.value) << c.text;

    Debug_variable_window_base* p = show(atomic(V::IType_atomic::CODE_FLOAT), {0.0f});
    ASSERT_NE(p, nullptr);
    // SetValue on a text control sends the change event itself, so none has to be built by hand
    // here.
    p->range_from_text->SetValue("0.25");
    EXPECT_EQ(record.color_range_min, 0.25f);
    EXPECT_TRUE(record.textures_invalid);
    p->range_to_text->SetValue("1e2");
    EXPECT_EQ(record.color_range_max, 100.0f);
    // One draw for each edited bound.
    EXPECT_EQ(view.draws, 2);
}

TEST_F(Debug_window_test, ControlsWriteThePreviewSettings)
{
    Debug_variable_window_base* p = show(vector(V::IType_atomic::CODE_FLOAT, 3), {1, 2, 3});
    ASSERT_NE(p, nullptr);
    // Selecting an entry from code sends no event in wx, so the event a user's choice would cause
    // is built and processed by hand.
    auto choose = [](wxComboBox* box, const char* entry) {
        box->SetStringSelection(entry);
        wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
        event.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(event);
    };
    // The first component was shown as 1, so a label of 7 can come from a new read alone.
    view.answer[0] = 7.0f;
    choose(p->vector_type_choice, "positional");
    EXPECT_EQ(record.vector_type, 0);
    EXPECT_EQ(view.reads, 1);
    EXPECT_EQ(text(static_cast<Debug_variable_window_components*>(p)->labels[0]), "7.0000");
    choose(p->vector_type_choice, "directional");
    EXPECT_EQ(record.vector_type, 1);
    choose(p->source_space_choice, "world");
    EXPECT_EQ(record.source_space, 1);
    // Both vector type choices and the space choice read again, as they change the value itself;
    // the image choice that follows leaves the count at 3.
    EXPECT_EQ(view.reads, 3);
    choose(p->preview_image_choice, "shader output");
    EXPECT_EQ(record.preview_image, 1);
    EXPECT_EQ(view.reads, 3);

    // The slider counts hundredths: position 37 becomes a length of 0.37. It causes a draw but no
    // read.
    p->axis_length_slider->SetValue(37);
    wxCommandEvent slid(wxEVT_SLIDER, ID_AXIS_LENGTH);
    slid.SetEventObject(p->axis_length_slider);
    p->axis_length_slider->GetEventHandler()->ProcessEvent(slid);
    EXPECT_FLOAT_EQ(record.axis_length, 0.37f);
    EXPECT_EQ(view.reads, 3);

    // Like choose above, this sends the event itself, because setting a radio button from code
    // sends none.
    auto pick = [](wxRadioButton* radio) {
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
        event.SetEventObject(radio);
        event.SetInt(1);
        radio->GetEventHandler()->ProcessEvent(event);
    };
    pick(p->range_repeat_radio);
    EXPECT_FALSE(record.color_clamp);
    pick(p->range_clamp_radio);
    EXPECT_TRUE(record.color_clamp);
    // Four choices, one slider move and two radio buttons make seven draws.
    EXPECT_EQ(view.draws, 7);

    // A stored value without an entry shows the first one.
    record.vector_type = 5;
    // The length is cut, not rounded, to slider steps: 0.999 becomes 99.
    record.axis_length = 0.999f;
    p->update_ui();
    EXPECT_EQ(p->vector_type_choice->GetStringSelection(), "directional");
    EXPECT_EQ(p->axis_length_slider->GetValue(), 99);

    // The colour panel's second choice reads "highlight" and turns clamping off as well.
    Debug_variable_window_base* colour = show(shared(V::Type_alias::get_instance_color()), {});
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->range_repeat_radio->GetLabel(), "highlight");
    EXPECT_EQ(colour->preview_image_choice, nullptr);
    pick(colour->range_repeat_radio);
    EXPECT_FALSE(record.color_clamp);
}

// Checks the defaults a new record brings to a matrix panel, where a length of 0.5 stands at 50.
// Changing the axis choice both reads and draws again, and a stored 7, which has no entry, falls
// back to "row vectors".
TEST_F(Debug_window_test, MatrixAxisChoicesReadAgain)
{
    Debug_variable_window_base* p = show(matrix(3, 3), {});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->preview_image_choice->GetStringSelection(), "shader output");
    EXPECT_EQ(p->source_space_choice->GetStringSelection(), "camera");
    EXPECT_EQ(p->axis_length_slider->GetValue(), 50);
    p->draw_axis_choice->SetStringSelection("column vectors");
    wxCommandEvent event(wxEVT_COMBOBOX, ID_DRAW_AXIS);
    event.SetEventObject(p->draw_axis_choice);
    p->draw_axis_choice->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(record.draw_axis, 1);
    EXPECT_EQ(view.reads, 1);
    EXPECT_EQ(view.draws, 1);
    record.draw_axis = 7;
    p->update_ui();
    EXPECT_EQ(p->draw_axis_choice->GetStringSelection(), "row vectors");
}

// The panel is 200 by 150, with an offset of 100 and -50 from the pointer. At x 650 it would end
// at 950, past 800, so it goes to the other side: 650 - 100 - 200 = 350. At y 20 the top would be
// -30 and is held at 0; at y 590 it is held at 600 - 150 = 450.
TEST_F(Debug_window_test, PlacementBesideThePointer)
{
    Debug_variable_window_base* p = show(atomic(V::IType_atomic::CODE_FLOAT), {});
    ASSERT_NE(p, nullptr);
    p->SetSize(200, 150);
    const struct {
        int x, y, left, top;
    } cases[] = {{250, 300, 350, 250}, {650, 100, 350, 50}, {100, 20, 200, 0}, {50, 590, 150, 450}};
    for (const auto& c : cases) {
        values->set_position(canvas, c.x, c.y, 100, -50);
        EXPECT_EQ(p->GetPosition(), wxPoint(c.left, c.top)) << c.x << "," << c.y;
        EXPECT_EQ(p->GetSize(), wxSize(200, 150));
    }
}

// A panel keeps its open state while hidden, because the window shows the same panel object again
// instead of making a new one.
TEST_F(Debug_window_test, OpenCloseKeepsItsStateAcrossVariables)
{
    Debug_variable_window_base* p = show(atomic(V::IType_atomic::CODE_FLOAT), {});
    ASSERT_NE(p, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, ID_OPENCLOSE);
    click.SetEventObject(p->openclose_button);
    p->openclose_button->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(p->expanded);
    EXPECT_TRUE(p->control_panel->IsShown());
    // Asking for the state it already has must not toggle it.
    p->show_expanded_ui(true);
    EXPECT_TRUE(p->control_panel->IsShown());
    show(atomic(V::IType_atomic::CODE_BOOL), {});
    values->set_variable("", nullptr);
    EXPECT_FALSE(p->IsShown());
    EXPECT_EQ(show(atomic(V::IType_atomic::CODE_FLOAT), {}), p);
    EXPECT_TRUE(p->expanded);
    p->openclose_button->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(p->control_panel->IsShown());
}

TEST_F(Debug_window_test, RangeFieldsTurnTheShortcutsOff)
{
    Debug_variable_window_base* p = show(atomic(V::IType_atomic::CODE_FLOAT), {});
    ASSERT_NE(p, nullptr);
    // Focus events are sent directly, so the test does not depend on the desktop giving the field
    // real focus. The shortcuts are off while a bound is typed, so that keys go to the field.
    wxFocusEvent gained(wxEVT_SET_FOCUS, ID_RANGE_FROM);
    gained.SetEventObject(p->range_from_text);
    p->range_from_text->GetEventHandler()->ProcessEvent(gained);
    EXPECT_EQ(view.accelerators_off, 1);
    wxFocusEvent lost(wxEVT_KILL_FOCUS, ID_RANGE_FROM);
    lost.SetEventObject(p->range_from_text);
    p->range_from_text->GetEventHandler()->ProcessEvent(lost);
    EXPECT_EQ(view.accelerators_on, 1);
}

// Panels are children of the canvas and are deleted with it by wx, so the window has to forget
// them when that happens. A host without a canvas gives an empty window that still accepts a
// variable and shows nothing.
TEST_F(Debug_window_test, PanelsGoWithTheirWindowAndNeedOne)
{
    // Destroying the canvas takes the panels along; the holder no longer reaches them.
    canvas->Destroy();
    T::pump_events(20);
    EXPECT_TRUE(values->get_panels().empty());
    EXPECT_EQ(show(atomic(V::IType_atomic::CODE_FLOAT), {}), nullptr);

    Recording_view windowless;
    Debug_variable_window none(&windowless);
    EXPECT_TRUE(none.get_panels().empty());
    Preview_variable_data data("x", V::Type_atomic::get_instance(V::IType_atomic::CODE_FLOAT));
    none.set_variable("x", &data);
    EXPECT_EQ(none.get_current_panel(), nullptr);
}

TEST(Debug_choice_lists, VectorTypeTexts)
{
    EXPECT_EQ(string_to_vector_type("positional"), 0);
    // The comparison is exact. Any text other than "positional", even with a capital letter,
    // counts as directional here.
    EXPECT_EQ(string_to_vector_type("directional"), 1);
    EXPECT_EQ(string_to_vector_type("Positional"), 1);
    init_enum_lists();
    // The second call checks that the lists are not filled twice; they would otherwise hold double
    // the entries.
    init_enum_lists();
    EXPECT_EQ(g_preview_image_string_choices.size(), 3u);
    EXPECT_EQ(g_preview_space_enum_choices, (std::vector<int>{0, 1, 2, 3}));
}

} // namespace
