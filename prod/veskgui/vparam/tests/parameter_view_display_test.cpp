// The parameter view in a real window: records of every parameter type over a small project,
// edits sent as the toolkit delivers them, and what the model and the undo history hold after.
#include "prod/veskgui/vparam/vparam_view.h"

#include "prod/veskgui/vparam/tests/vparam_test_graph.h"
#include "prod/veskgui/vparam/vparam_color_record.h"
#include "prod/veskgui/vparam/vparam_editor_control.h"
#include "prod/veskgui/vparam/vparam_header_records.h"
#include "prod/veskgui/vparam/vparam_value_records.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/frame.h>

#include <clocale>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

using namespace QV::VPARAM;
using namespace vparam_test;
namespace T = QV::VWXHELPER::TESTING;

// The live values the preview is handed, as "node gain" numbers.
class Preview_recorder : public QV::VGRAPH::Interactive_change_target {
public:
    // Keeps the first number of the value under a key such as "a gain" and drops the owner's name.
    // A later call for the same key overwrites the entry, so after a drag the map holds what the
    // preview was told last and not the path that led there.
    bool interactive_parameter_change(const std::string& node, const std::string&, const std::string& parameter,
                                      const QV::COMPILER::Graph_value& value) override
    {
        // A texture value carries text and no numbers, so the first number may be read only after
        // this check.
        if (!value.numbers.empty())
            last[node + " " + parameter] = value.numbers[0];
        return true;
    }
    // Reading a missing key with [] inserts 0, so an expectation near 0 would also pass if the
    // preview had never been told. The tests that read this map expect values well away from 0 for
    // that reason to hold.
    std::map<std::string, double> last;
};

// Stands in for the program around the view. It answers the view's questions from plain fields
// that a test sets beforehand, and writes down what it is asked to do, so no dialog opens and no
// test waits for a person.
class Test_host : public Parameter_view_host {
public:
    QV::VGRAPH::Interactive_change_target* interactive_renderer() override { return &preview; }
    Preview_recorder preview;
    // An empty chosen name plays the user who cancels the file dialog: the result is false and
    // path keeps what the caller put in it. A test that wants a file picked sets the name before
    // it presses the browse button.
    bool choose_texture_file(wxWindow*, std::string& path) override
    {
        if (chosen.empty())
            return false;
        path = chosen;
        return true;
    }
    void report(const std::string& message) override { reports.push_back(message); }
    // Warnings go into the same list as plain reports, as "caption: text", so one comparison
    // checks the wording, the number and the order of both kinds of message.
    void show_warning(wxWindow*, const std::string& caption, const std::string& text) override
    {
        reports.push_back(caption + ": " + text);
    }
    // The file's first character is taken as its texture kind, so "4.dds" has kind 4 without any
    // file on disk. This means something only for names that begin with a digit; tests of the type
    // check have to name their files accordingly.
    int texture_kind(const std::string& file, int) override { return file[0] - '0'; }
    // Notes the request as "node.parameter", for example "a.s", in place of asking for a size, so
    // the array keeps the size it had.
    void edit_array_size(QV::COMPILER::Graph_node* node, QV::COMPILER::Graph_parameter* parameter) override
    {
        sized.push_back(node->get_name() + "." + parameter->get_name());
    }
    std::vector<std::string> sized;
    void redraw_canvas() override { ++redraws; }

    std::string chosen;
    std::vector<std::string> reports;
    int redraws = 0;
};

// Puts one view of 400 by 900 pixels in a shown frame, over two nodes of the same material, "a"
// and "b", and one of another, "p". Tests choose nodes with select, look up records by name, send
// events straight to the controls, then read the model with value and the undo history with steps.
class Parameter_view_test : public ::testing::Test, public Project_fixture {
protected:
    void SetUp() override
    {
        // No window can be made before the toolkit runs. If this fails, the test body is skipped
        // but TearDown still runs, with frame still null.
        ASSERT_TRUE(T::ensure_wx_app());
        frame = T::new_shown_frame("parameters");
        view = new Parameter_view(frame, &host);
        view->set_size(0, 0, 400, 900);
        frame->SetClientSize(400, 900);
        // Sizes and painting can be relied on only once the frame is really on the screen, and
        // showing it is finished by events. The wait gives up after three seconds and does not
        // itself fail the test.
        T::pump_until([this] { return frame->IsShownOnScreen(); }, 3000);
        add("Look", "a");
        add("Look", "b");
        add("Plain", "p");
        // Comes after the nodes are added. Several tests expect steps to be empty until their
        // first edit, so making the project must not count as one.
        mgr->begin();
    }
    void TearDown() override
    {
        // Destroying a frame only queues its deletion, so events are pumped to carry it out here.
        // The view goes with the frame as its child, and it must go while host, a member of this
        // fixture, is still alive.
        if (frame) {
            frame->Destroy();
            T::pump_events(30);
        }
    }
    // Selects the nodes in the order given, which is also the order of their names in the view's
    // title. An empty list clears the selection. Records are built anew for a changed selection,
    // so pointers to records and controls taken earlier must be looked up again.
    void select(std::vector<const char*> names)
    {
        std::vector<QV::COMPILER::Graph_node*> nodes;
        for (const char* n : names)
            nodes.push_back(node(n));
        view->set_selection(nodes);
    }
    // Finds a record by its full name; a member of an open struct is named with its path, as in
    // "s.f". A missing record fails the test but does not stop it, and the null comes back to the
    // caller.
    Parameter_record* record(const std::string& name) const
    {
        Parameter_record* r = view->editor()->find_parameter(name);
        EXPECT_TRUE(r) << name;
        return r;
    }
    // The record of that name as the class its kind makes; a record of another class fails
    // the test.
    template <class Record> Record* typed(const std::string& name) const
    {
        // A cast of null gives null, so a record that does not exist ends in the same exception as
        // one of the wrong class. The test framework turns the exception into a failure, which
        // spares the callers a null check.
        Record* r = dynamic_cast<Record*>(record(name));
        if (!r)
            throw std::runtime_error(name + " is a record of another class");
        return r;
    }
    // Sends the release alone, without a press before it: the title bars of structs and groups
    // open and close when the button goes up. The handler has finished when this returns, but a
    // rebuild it queued has not run yet.
    static void release_left(wxWindow* w)
    {
        wxMouseEvent event(wxEVT_LEFT_UP);
        event.SetEventObject(w);
        event.SetId(w->GetId());
        w->GetEventHandler()->ProcessEvent(event);
    }
    // Delivers the event directly to the window's handlers, with x and y counted from the window's
    // own corner. left_down says whether the button is held during the event, so a drag is true,
    // true and then false for the release.
    static void send_mouse(wxWindow* w, wxEventType type, int x, int y, bool left_down, bool shift = false)
    {
        wxMouseEvent event(type);
        event.SetEventObject(w);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = left_down;
        event.m_shiftDown = shift;
        w->GetEventHandler()->ProcessEvent(event);
    }
    // Tells the handlers that a control was used but does not change the control. Callers set the
    // new state first, since setting it from code sends no such event, and then call this.
    static void send_command(wxWindow* w, wxEventType type, int int_value = 0)
    {
        wxCommandEvent event(type, w->GetId());
        event.SetEventObject(w);
        event.SetInt(int_value);
        w->GetEventHandler()->ProcessEvent(event);
    }
    // ChangeValue sets the text without a text event, so the view first hears of the new content
    // when Enter commits it.
    static void enter_text(wxTextCtrl* text, const char* value)
    {
        text->ChangeValue(value);
        send_command(text, wxEVT_TEXT_ENTER);
    }

    wxFrame* frame = nullptr;
    Parameter_view* view = nullptr;
    Test_host host;
};

// As a template it gives one function for each record class with the same signature, which lets
// the table of expected records hold plain function pointers.
template <class Record> bool made_as(const Parameter_record* r) { return dynamic_cast<const Record*>(r) != nullptr; }
// A cast also succeeds for a derived class, so a check for the scalar record alone could let an
// integer record pass. The second cast rules that out.
bool made_as_scalar_only(const Parameter_record* r)
{
    return made_as<Scalar_parameter_record>(r) && !made_as<Int_parameter_record>(r);
}

TEST_F(Parameter_view_test, one_record_per_parameter_by_type)
{
    select({"a"});
    EXPECT_EQ("\na", view->get_title());
    struct Expected {
        const char* name;
        Record_kind kind;
        bool (*made)(const Parameter_record*);
    };
    // Each kind is edited by a record class of its own.
    const Expected expected[] = {
        {"tint", Record_kind::Color, &made_as<Color_parameter_record>},
        {"gain", Record_kind::Scalar, &made_as_scalar_only},
        {"on", Record_kind::Bool, &made_as<Bool_parameter_record>},
        {"mode", Record_kind::Enumeration, &made_as<Enum_parameter_record>},
        {"dir", Record_kind::Vector, &made_as<Vector_parameter_record>},
        {"map", Record_kind::Texture, &made_as<Texture_parameter_record>},
        {"s", Record_kind::Array_struct, &made_as<Array_struct_parameter_record>},
        {"count", Record_kind::Integer, &made_as<Int_parameter_record>},
    };
    const auto& records = view->editor()->records();
    ASSERT_EQ(sizeof expected / sizeof expected[0], records.size());   // no double, no matrix
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(expected[i].name, records[i]->name());
        // Kinds are compared by name so that a failure prints words. One side is made a
        // std::string because two plain char pointers would be compared by address and not by
        // content.
        EXPECT_EQ(record_kind_name(expected[i].kind), std::string(record_kind_name(records[i]->row().kind)));
        EXPECT_TRUE(expected[i].made(records[i].get())) << expected[i].name;
    }
    EXPECT_EQ(17194, typed<Color_parameter_record>("tint")->swatch()->GetId());
    ASSERT_EQ(3u, typed<Enum_parameter_record>("mode")->choice()->GetCount());
    EXPECT_EQ(1, typed<Enum_parameter_record>("mode")->choice()->GetSelection());   // "high", the value 5
    EXPECT_EQ("0.5", record("gain")->sliders()[0]->get_string_value());
    // The hard range (0.7, 9.9) of an integer truncates to 0..9 and clamps.
    EXPECT_TRUE(record("count")->sliders()[0]->model().has_hard_range());
    EXPECT_FLOAT_EQ(9, record("count")->sliders()[0]->model().m_max);

    view->set_selection(std::vector<QV::COMPILER::Graph_node*>());
    EXPECT_EQ("\n", view->get_title());
    EXPECT_TRUE(view->editor()->records().empty());
    // With nothing selected the editor window stays shown and is merely empty of records.
    EXPECT_TRUE(view->editor()->IsShown());
}

TEST_F(Parameter_view_test, the_title_is_cut_to_the_characters_its_font_fits_in_the_width)
{
    // The title begins with a line break. For one node its name follows; for several, the count in
    // brackets and then the names joined by commas, here "(3) a, b, p".
    const std::string full = "\n(3) a, b, p";
    select({"a", "b", "p"});
    ASSERT_EQ(full, view->get_title());
    // The title control is found by the full text it shows, so the search has to run before the
    // text is cut.
    wxStaticText* title = nullptr;
    for (wxWindow* child : view->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            if (text->GetLabel() == wxString(full))
                title = text;
    ASSERT_TRUE(title);
    const wxFont normal = title->GetFont();
    // A font twelve times as large fits a few characters in the view's 400 pixels.
    title->SetFont(normal.Scaled(12));
    select({"a", "b", "p"});
    // Changing the font alone does not cut the text again, which is why the same nodes were
    // selected once more before this is read. The cut title must be shorter than the full one even
    // with its three dots counted.
    const std::string cut = view->get_title();
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ("...", cut.substr(cut.size() - 3));
    title->SetFont(normal);
    select({"a", "b", "p"});
    EXPECT_EQ(full, view->get_title());
}

// The canvas tells the view the selection on its first frame, which is most often none again:
// an empty view told so lays nothing out and paints nothing, as it shows what it showed.
TEST_F(Parameter_view_test, an_empty_view_told_again_that_nothing_is_selected_stays_as_it_is)
{
    const std::vector<QV::COMPILER::Graph_node*> none;
    // This first call puts the view into its empty state. Its events are pumped before the
    // counters are bound, so whatever it lays out or paints is not charged to the second call, the
    // one under test.
    view->set_selection(none);
    T::pump_events(50);
    wxWindow* editor = view->editor();
    // The handlers outlive this test's frame (the view paints again while the fixture goes):
    // the counts are theirs.
    const auto resized = std::make_shared<int>(0);
    const auto painted = std::make_shared<int>(0);
    editor->Bind(wxEVT_SIZE, [resized](wxSizeEvent& event) {
        ++*resized;
        // Skipping passes the event on to the window's own handlers. Without it the counter would
        // swallow the event and the window would stop laying itself out or painting.
        event.Skip();
    });
    view->Bind(wxEVT_PAINT, [painted](wxPaintEvent& event) {
        ++*painted;
        event.Skip();
    });
    const wxRect placed = editor->GetRect();
    const std::string title = view->get_title();

    view->set_selection(none);
    T::pump_events(100);
    EXPECT_EQ(0, *resized);
    EXPECT_EQ(0, *painted);
    EXPECT_EQ(placed, editor->GetRect());
    EXPECT_EQ(title, view->get_title());

    // Emptied after a selection, the view drops the records and is laid out again.
    select({"a"});
    // Delivers the size events of the selection before the count is set back to zero, so a resize
    // counted afterwards comes from emptying the view.
    T::pump_events(50);
    *resized = 0;
    view->set_selection(none);
    EXPECT_EQ(title, view->get_title());
    EXPECT_TRUE(view->editor()->records().empty());
    EXPECT_GT(*resized, 0);
}

TEST_F(Parameter_view_test, a_slider_drag_is_one_undo_step)
{
    select({"a", "b"});
    Slider_bar* bar = record("gain")->sliders()[0]->bar();
    const int w = bar->GetClientSize().x;
    ASSERT_GT(w, 20);
    // Positions map linearly onto the soft range 0..2, so a quarter of the width stands for 0.5
    // and half of it for 1.0. The press opens the edit, the motion changes both nodes and the
    // release closes the edit.
    send_mouse(bar, wxEVT_LEFT_DOWN, w / 4, 5, true);
    send_mouse(bar, wxEVT_MOTION, w / 2, 5, true);
    EXPECT_NEAR(1.0, value("b", "gain").numbers[0], 0.05);   // the soft range is 0..2
    // The nodes already hold the new value while the button is down, yet the history is still
    // empty: the step is recorded when the drag ends.
    EXPECT_TRUE(steps().empty());
    send_mouse(bar, wxEVT_LEFT_UP, w / 2, 5, false);
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    EXPECT_NEAR(1.0, value("a", "gain").numbers[0], 0.05);
    EXPECT_NEAR(1.0, value("b", "gain").numbers[0], 0.05);
    // A single undo has to bring back both nodes, which shows that the drag over two nodes was
    // recorded as one step.
    mgr->undo();
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
    EXPECT_EQ(0.5, value("b", "gain").numbers[0]);
}

TEST_F(Parameter_view_test, a_drag_ends_where_the_button_goes_up_also_when_no_motion_came_there)
{
    // A busy program is not handed every motion of a quick drag: the release may be the first
    // event at its point.
    struct Case {
        const char* what;
        bool motion_there;
    };
    const Case cases[] = {
        {"the release is the first event at its point", false},
        {"a motion came there before the release", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets what the preview heard in the case before, since that case ended at the same
        // 0.25 and would otherwise satisfy the checks of this one.
        host.preview.last.clear();
        // Both cases run over one history, so each expects the steps that were there before plus
        // exactly one more.
        std::vector<std::string> expected_steps = steps();
        expected_steps.push_back("parameter edit");
        select({"a", "b"});
        Slider_bar* bar = record("gain")->sliders()[0]->bar();
        const int w = bar->GetClientSize().x;
        ASSERT_GT(w, 20);
        // The press at the middle means 1.0, the motion to three eighths means 0.75 and the
        // release at one eighth means 0.25. A drag that ended at its last motion would leave 0.75,
        // far outside the tolerance of 0.05.
        send_mouse(bar, wxEVT_LEFT_DOWN, w / 2, 5, true);
        send_mouse(bar, wxEVT_MOTION, w * 3 / 8, 5, true);
        if (c.motion_there)
            send_mouse(bar, wxEVT_MOTION, w / 8, 5, true);
        send_mouse(bar, wxEVT_LEFT_UP, w / 8, 5, false);
        // An eighth along the soft range 0..2, in the model, on the slider and in the preview.
        EXPECT_NEAR(0.25, value("a", "gain").numbers[0], 0.05);
        EXPECT_NEAR(0.25, value("b", "gain").numbers[0], 0.05);
        EXPECT_NEAR(0.25, record("gain")->sliders()[0]->get_value(), 0.05);
        EXPECT_NEAR(0.25, host.preview.last["a gain"], 0.05);
        EXPECT_NEAR(0.25, host.preview.last["b gain"], 0.05);
        EXPECT_EQ(expected_steps, steps());
    }
}

// The motion reports a held button near the right end, which would mean almost 2, but no press
// came first on this bar. The bar must go by the press it saw and not by the button state alone.
TEST_F(Parameter_view_test, a_drag_that_began_elsewhere_moves_nothing)
{
    select({"a"});
    Slider_bar* bar = record("gain")->sliders()[0]->bar();
    send_mouse(bar, wxEVT_MOTION, bar->GetClientSize().x - 2, 5, true);
    send_mouse(bar, wxEVT_LEFT_UP, bar->GetClientSize().x - 2, 5, false);
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
    EXPECT_TRUE(steps().empty());
}

TEST_F(Parameter_view_test, typing_a_vector_component_changes_only_it_on_every_node)
{
    // Node "a" holds (0, 0, 1) and "b" now (4, 5, 6), so all three components differ. The middle
    // slider then has no common value to show: it is indeterminate and its text box is empty.
    node("b")->inputs().find("dir")->set_value(numbers({4, 5, 6}));
    select({"a", "b"});
    Parameter_record* dir = record("dir");
    ASSERT_EQ(3u, dir->sliders().size());
    EXPECT_TRUE(dir->sliders()[1]->is_indeterminate());
    EXPECT_EQ("", dir->sliders()[1]->get_string_value());
    enter_text(dir->sliders()[1]->text(), "0.25");
    EXPECT_EQ(std::vector<double>({0, 0.25, 1}), value("a", "dir").numbers);
    EXPECT_EQ(std::vector<double>({4, 0.25, 6}), value("b", "dir").numbers);
    // A typed value is recorded once for each node, so two nodes give two steps, unlike a slider
    // drag, which groups its nodes in one.
    EXPECT_EQ(std::vector<std::string>(2, "set_parameter_value"), steps());
    EXPECT_EQ("0.25", dir->sliders()[1]->get_string_value());
}

TEST_F(Parameter_view_test, refused_numbers_are_reported_and_change_nothing)
{
    select({"a"});
    Slider_control* gain = record("gain")->sliders()[0];
    // The usual number parsers accept "nan" and "inf", so a text that parses is not yet a usable
    // value. Both are refused with a report, and the text box goes back to the value the node
    // still has.
    enter_text(gain->text(), "nan");
    enter_text(gain->text(), "inf");
    EXPECT_EQ(0.5, value("a", "gain").numbers[0]);
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ("0.5", gain->get_string_value());
    enter_text(gain->text(), "1e39");
    // The stored value is narrowed to float before the comparison, because 1e38 as a float and as
    // a double are not the same number. The typed 1e39 lies beyond the largest float, about
    // 3.4e38.
    EXPECT_EQ(1e38f, float(value("a", "gain").numbers[0]));
    EXPECT_EQ(std::vector<std::string>({"\"nan\" is not a finite number; the value is unchanged.",
                                        "\"inf\" is not a finite number; the value is unchanged.",
                                        "\"1e39\" is out of range; the value is clamped to 1e+38."}),
              host.reports);
    // A typed value can lie far outside the slider's range. The range must stay finite all the
    // same, as a position along an infinite one could not be computed.
    EXPECT_TRUE(std::isfinite(gain->model().m_max));
}

TEST_F(Parameter_view_test, bool_enumeration_and_texture_edits)
{
    select({"a"});
    wxCheckBox* on = typed<Bool_parameter_record>("on")->check_boxes()[0];
    on->SetValue(true);
    send_command(on, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(1, value("a", "on").numbers[0]);
    wxChoice* mode = typed<Enum_parameter_record>("mode")->choice();
    mode->SetSelection(2);
    send_command(mode, wxEVT_CHOICE, 2);
    // The third entry has index 2 but stands for the value 9, and it is the enumerator's value
    // that is stored, not its place in the list.
    EXPECT_EQ(9, value("a", "mode").numbers[0]);
    enter_text(typed<Texture_parameter_record>("map")->text_field(), "wood.png");
    EXPECT_EQ("wood.png", value("a", "map").text);
    host.chosen = "stone.png";
    // The browse button is found as the window beside the text field whose id is one higher, so
    // the two ids have to stay neighbours. The host then answers with the chosen name, which is
    // stored like a typed one.
    send_command(typed<Texture_parameter_record>("map")->text_field()->GetParent()->FindWindow(typed<Texture_parameter_record>("map")->text_field()->GetId() + 1),
                 wxEVT_BUTTON);
    EXPECT_EQ("stone.png", value("a", "map").text);
    // The checkbox, the enumeration, the typed name and the picked name make one step each.
    // Undoing the last therefore returns to the typed "wood.png" and not to an empty texture.
    EXPECT_EQ(4u, steps().size());
    mgr->undo();
    EXPECT_EQ("wood.png", value("a", "map").text);
}

// Under the C locale a narrow conversion of the field turns a non-ASCII path into an empty
// text, which erased the texture or was never stored.
TEST_F(Parameter_view_test, non_ascii_texture_paths_are_kept_under_the_c_locale)
{
    // The name is copied at once, since the pointer setlocale returns may no longer be valid after
    // the next call. The locale belongs to the whole process, so the end of the test has to put it
    // back for the tests that follow.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    struct Case {
        const char* before;
        const char* typed;
    };
    const Case cases[] = {
        {"", "/tmp/gr\xc3\xbcn.png"},
        {"wood.png", "/tmp/\xe6\x9c\xa8/\xe6\x9d\x90.png"},
        {"gr\xc3\xbcn.png", "gr\xc3\xbcn 2.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        node("a")->inputs().find("map")->set_value(text_value(c.before));
        // The value was set behind the view's back. Selecting "b" and then "a" makes the record of
        // "a" anew, so its field is filled from that value.
        select({"b"});
        select({"a"});
        wxTextCtrl* map = typed<Texture_parameter_record>("map")->text_field();
        EXPECT_EQ(map->GetValue(), wxString::FromUTF8(c.before));
        map->ChangeValue(wxString::FromUTF8(c.typed));
        send_command(map, wxEVT_TEXT_ENTER);
        EXPECT_EQ(value("a", "map").text, c.typed);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Parameter_view_test, leaving_an_empty_texture_field_of_an_indeterminate_selection_keeps_every_texture)
{
    node("a")->inputs().find("map")->set_value(text_value("a.png"));
    node("b")->inputs().find("map")->set_value(text_value("b.png"));
    select({"a", "b"});
    wxTextCtrl* map = typed<Texture_parameter_record>("map")->text_field();
    // The two nodes name different files, so the field shows neither. An empty field therefore
    // means "various" here and must not be taken as a wish to clear the texture.
    EXPECT_EQ("", map->GetValue());
    // Losing the focus commits the field. It is repeated so that the first loss cannot leave the
    // record in a state in which a later one writes the empty text to both nodes.
    for (int i = 0; i < 3; ++i) {
        wxFocusEvent lost(wxEVT_KILL_FOCUS, map->GetId());
        lost.SetEventObject(map);
        map->GetEventHandler()->ProcessEvent(lost);
    }
    EXPECT_EQ("a.png", value("a", "map").text);
    EXPECT_EQ("b.png", value("b", "map").text);
    EXPECT_TRUE(steps().empty());
}

TEST_F(Parameter_view_test, a_field_edited_when_the_selection_changes_writes_to_no_other_node)
{
    select({"a"});
    wxTextCtrl* map = typed<Texture_parameter_record>("map")->text_field();
    T::focus(map);
    T::pump_until([&] { return wxWindow::FindFocus() == map; }, 2000);
    // The text is in the field but no event told the view about it, as when a person is still
    // typing. The change of selection takes this field away, and a commit made on the way must not
    // land on the newly selected node.
    map->ChangeValue("half typed.png");
    select({"b"});
    T::pump_events(50);
    EXPECT_EQ("", value("b", "map").text);
    EXPECT_TRUE(steps().size() <= 1u);   // at most the old node's own commit
    EXPECT_NE("half typed.png", value("b", "map").text);
}

TEST_F(Parameter_view_test, picking_a_colour_keeps_alpha_and_is_one_step)
{
    // Red is the largest channel and the other two are equal, so the hue is pure red. Alpha is 0.5
    // and not the usual 1, so a pick that reset it would be noticed.
    node("a")->inputs().find("tint")->set_value(numbers({0.5, 0.25, 0.25, 0.5}));
    select({"a"});
    Color_parameter_record* tint = typed<Color_parameter_record>("tint");
    EXPECT_FALSE(tint->expanded());
    tint->swatch()->trigger_event(Color_swatch::ACTIVATED);
    EXPECT_TRUE(tint->expanded());
    Color_space_swatch* field = tint->field();
    const wxSize size = field->GetClientSize();
    // The field's right edge is full saturation and its top edge full lightness, so this corner
    // means both at 1. With a red hue that gives (1, 0, 0).
    send_mouse(field, wxEVT_LEFT_DOWN, size.x - 1, 0, true);
    send_mouse(field, wxEVT_LEFT_UP, size.x - 1, 0, false);
    // Saturation 1 and lightness 1 of the field at the colour's hue: full red.
    const std::vector<double>& c = value("a", "tint").numbers;
    ASSERT_EQ(4u, c.size());
    EXPECT_NEAR(1, c[0], 1e-6);
    EXPECT_NEAR(0, c[1], 1e-6);
    EXPECT_NEAR(0, c[2], 1e-6);
    // Alpha is compared exactly while the other channels get a tolerance: they come out of a
    // conversion between colour models, and alpha takes no part in it.
    EXPECT_EQ(0.5, c[3]);
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    EXPECT_NEAR(1, tint->sliders()[0]->get_value(), 1e-6);
    // A change of the preview gamma redraws the pickers from scratch.
    T::pump_until([&] { return tint->field()->has_bitmap(); }, 2000);
    ASSERT_TRUE(tint->field()->has_bitmap());
    // The notice drops the drawn picture at once, and a later paint makes a new one. The test had
    // to wait for a first picture beforehand, or its absence here would prove nothing.
    QV::VSETTINGS::Settings::instance()->notify_changed("preview_gamma");
    EXPECT_FALSE(tint->field()->has_bitmap());
    // Expanded stays expanded across a rebuild.
    view->force_update();
    EXPECT_TRUE(typed<Color_parameter_record>("tint")->expanded());
}

TEST_F(Parameter_view_test, a_colour_pick_ends_where_the_button_goes_up_also_when_no_motion_came_there)
{
    node("a")->inputs().find("tint")->set_value(numbers({0.5, 0.25, 0.25, 0.5}));
    select({"a"});
    Color_parameter_record* tint = typed<Color_parameter_record>("tint");
    tint->swatch()->trigger_event(Color_swatch::ACTIVATED);
    Color_space_swatch* field = tint->field();
    const wxSize size = field->GetClientSize();
    // The press in the centre means half saturation and half lightness. The release comes in the
    // corner with no motion between them, so the pick has to take the release's own position for
    // its final colour.
    send_mouse(field, wxEVT_LEFT_DOWN, size.x / 2, size.y / 2, true);
    send_mouse(field, wxEVT_LEFT_UP, size.x - 1, 0, false);
    // Saturation 1 and lightness 1 at the colour's hue: full red, in the model and on the
    // channel sliders.
    const std::vector<double>& c = value("a", "tint").numbers;
    ASSERT_EQ(4u, c.size());
    EXPECT_NEAR(1, c[0], 1e-6);
    EXPECT_NEAR(0, c[1], 1e-6);
    EXPECT_NEAR(0, c[2], 1e-6);
    EXPECT_EQ(0.5, c[3]);
    EXPECT_NEAR(1, tint->sliders()[0]->get_value(), 1e-6);
    EXPECT_NEAR(0, tint->sliders()[1]->get_value(), 1e-6);
    EXPECT_NEAR(1, host.preview.last["a tint"], 1e-6);
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
}

TEST_F(Parameter_view_test, the_primary_colour_display_picks_the_pickers_and_the_sliders_model)
{
    node("a")->inputs().find("tint")->set_value(numbers({0.5, 0.25, 0.25, 0.5}));
    // Starts the history after the colour was set directly. The undo at the end of the test then
    // goes back to exactly this colour.
    mgr->begin();
    select({"a"});
    Color_parameter_record* tint = typed<Color_parameter_record>("tint");
    ASSERT_NE(tint->mode_choice(), nullptr);
    EXPECT_FALSE(tint->mode_choice()->IsShown());
    tint->swatch()->trigger_event(Color_swatch::ACTIVATED);
    ASSERT_TRUE(tint->expanded());
    EXPECT_EQ(tint->mode_label()->GetLabel(), "Primary color display:");
    EXPECT_TRUE(tint->mode_label()->IsShown());
    ASSERT_EQ(tint->mode_choice()->GetCount(), 6u);
    // A new record shows saturation and lightness over a hue bar, with the fixed gradients.
    EXPECT_EQ(tint->mode_choice()->GetStringSelection(), "Saturation/Lightness");
    EXPECT_EQ(tint->dynamic_checkbox()->GetLabel(), "Dynamic Hue");
    EXPECT_FALSE(tint->dynamic_checkbox()->GetValue());
    EXPECT_TRUE(tint->field()->model().get_fix_dof());
    using M = QV::VPARAM::Color_space_model;
    // Each row pairs a field of two components with a bar for the third one of the same colour
    // model. The sliders below show the other model: red, green and blue under a hue, saturation
    // or lightness field, and hue, saturation and lightness under a field of red, green or blue.
    const struct {
        const char* text;
        M::Mode field, bar;
        const char* dynamic;   // null: no checkbox
        const char* first_slider;
    } table[] = {
        {"Hue/Saturation", M::HUE_SATURATION, M::LIGHTNESS, "Dynamic Hue/Saturation", "Red"},
        {"Saturation/Lightness", M::SATURATION_LIGHTNESS, M::HUE, "Dynamic Hue", "Red"},
        {"Hue/Lightness", M::HUE_LIGHTNESS, M::SATURATION, "Dynamic Hue/Saturation", "Red"},
        {"Red/Green", M::RED_GREEN, M::BLUE, nullptr, "Hue"},
        {"Red/Blue", M::RED_BLUE, M::GREEN, nullptr, "Hue"},
        {"Green/Blue", M::GREEN_BLUE, M::RED, nullptr, "Hue"},
    };
    for (unsigned i = 0; i < 6; ++i) {
        const auto& row = table[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(tint->mode_choice()->GetString(i), row.text);
        tint->mode_choice()->SetSelection(int(i));
        send_command(tint->mode_choice(), wxEVT_COMBOBOX, int(i));
        EXPECT_EQ(tint->field()->model().get_mode(), row.field);
        EXPECT_EQ(tint->bar()->model().get_mode(), row.bar);
        // The choice between fixed and dynamic gradients exists just for the three hue, saturation
        // and lightness modes. In the others the checkbox is hidden and the gradients are not
        // fixed.
        EXPECT_EQ(tint->dynamic_checkbox()->IsShown(), row.dynamic != nullptr);
        if (row.dynamic) {
            EXPECT_EQ(tint->dynamic_checkbox()->GetLabel(), row.dynamic);
        } else {
            EXPECT_FALSE(tint->field()->model().get_fix_dof());
        }
        EXPECT_EQ(tint->are_sliders_hsl(), row.dynamic == nullptr);
        EXPECT_EQ(tint->sliders()[0]->GetLabel(), row.first_slider);
        EXPECT_EQ(tint->sliders()[3]->GetLabel(), "Alpha");
        // The sliders show the colour in their own model.
        EXPECT_NEAR(tint->sliders()[0]->get_value(), row.dynamic ? 0.5 : 0.0, 1e-6);
        // For (0.5, 0.25, 0.25) the hue is 0, lightness is the largest channel, 0.5, and
        // saturation is (0.5 - 0.25) / 0.5 = 0.5. The sliders thus read 0.5, 0.25, 0.25 in one
        // model and 0, 0.5, 0.5 in the other.
        EXPECT_NEAR(tint->sliders()[1]->get_value(), row.dynamic ? 0.25 : 0.5, 1e-6);
        EXPECT_NEAR(tint->sliders()[2]->get_value(), row.dynamic ? 0.25 : 0.5, 1e-6);
    }
    // The checkbox switches the gradients between fixed and dynamic.
    tint->mode_choice()->SetSelection(0);
    send_command(tint->mode_choice(), wxEVT_COMBOBOX, 0);
    tint->dynamic_checkbox()->SetValue(true);
    send_command(tint->dynamic_checkbox(), wxEVT_CHECKBOX, 1);
    // One checkbox governs both pickers, so the field and the bar have to switch together.
    EXPECT_FALSE(tint->field()->model().get_fix_dof());
    EXPECT_FALSE(tint->bar()->model().get_fix_dof());
    tint->dynamic_checkbox()->SetValue(false);
    send_command(tint->dynamic_checkbox(), wxEVT_CHECKBOX, 0);
    EXPECT_TRUE(tint->field()->model().get_fix_dof());

    // With a red/green/blue pair displayed, the lightness slider moves all three channels in
    // one undo step, and alpha stays.
    tint->mode_choice()->SetSelection(3);
    send_command(tint->mode_choice(), wxEVT_COMBOBOX, 3);
    // The sliders changed with the mode. They are laid out now so that the width read next, from
    // which the mouse positions are computed, is the one the bar really has.
    view->editor()->layout_controls();
    Slider_bar* lightness = tint->sliders()[2]->bar();
    const int w = lightness->GetClientSize().x;
    ASSERT_GT(w, 20);
    send_mouse(lightness, wxEVT_LEFT_DOWN, w / 2, 5, true);
    send_mouse(lightness, wxEVT_MOTION, w - 1, 5, true);
    send_mouse(lightness, wxEVT_LEFT_UP, w - 1, 5, false);
    const std::vector<double>& c = value("a", "tint").numbers;
    ASSERT_EQ(4u, c.size());
    const double v = tint->sliders()[2]->get_value();
    EXPECT_GT(v, 0.6);
    // Hue 0 and saturation 0.5 stay as they are while lightness moves. Red then equals the
    // lightness v, and green and blue are v * (1 - 0.5); at v = 1 the colour would be (1, 0.5,
    // 0.5).
    EXPECT_NEAR(c[0], v, 1e-5);
    EXPECT_NEAR(c[1], v * 0.5, 1e-5);
    EXPECT_NEAR(c[2], v * 0.5, 1e-5);
    EXPECT_EQ(0.5, c[3]);
    EXPECT_EQ(std::vector<std::string>({"parameter edit"}), steps());
    mgr->undo();
    EXPECT_EQ(value("a", "tint").numbers, (std::vector<double>{0.5, 0.25, 0.25, 0.5}));
}

TEST_F(Parameter_view_test, opening_a_struct_rebuilds_after_the_click)
{
    select({"a"});
    Array_collapsible_control* title = typed<Array_struct_parameter_record>("s")->title();
    EXPECT_EQ("+ s", title->title_text()->GetLabel());
    EXPECT_TRUE(title->is_collapsed());
    release_left(title->title_text());
    // The click's own handler does not delete the bar it runs in.
    EXPECT_EQ(title, typed<Array_struct_parameter_record>("s")->title());
    EXPECT_EQ("- s", title->title_text()->GetLabel());
    // The label changed during the click, but the member records do not exist yet. They are made
    // by a rebuild that runs later from the event loop, which the next line waits for.
    EXPECT_FALSE(view->editor()->find_parameter("s.f"));
    T::pump_until([this] { return view->editor()->find_parameter("s.f") != nullptr; }, 2000);
    ASSERT_TRUE(view->editor()->find_parameter("s.f"));
    // The rebuild made a new title bar, so it is looked up again; the pointer taken before the
    // click must not be used any more. The new bar learns from the remembered open state that it
    // starts open.
    EXPECT_EQ("- s", typed<Array_struct_parameter_record>("s")->title()->title_text()->GetLabel());
    EXPECT_FALSE(typed<Array_struct_parameter_record>("s")->title()->is_collapsed());
    EXPECT_EQ(1u, record("s.v")->row().depth);
    EXPECT_EQ(2u, record("s.v")->sliders().size());
    EXPECT_TRUE(view->editor()->find_parameter("s.u"));
    // A member edit stores the whole struct with the member replaced.
    enter_text(record("s.v")->sliders()[0]->text(), "3");
    // The member "s.v" is the struct's second element and "s.f" its first. Typing into the first
    // component of v changes that number alone and leaves its second component and f as they were.
    EXPECT_EQ(std::vector<double>({3, 2}), value("a", "s").elements[1].numbers);
    EXPECT_EQ(0.5, value("a", "s").elements[0].numbers[0]);
}

TEST(Collapsible_control, the_bar_is_twenty_away_from_the_button_face_in_each_channel)
{
    struct Case {
        wxColour face, bar;
    };
    // A channel of at least 20 goes down by 20 and a smaller one goes up by 20, so no channel
    // leaves 0..255. The second case sits on the border: 20 becomes 0 and 19 becomes 39.
    const Case cases[] = {
        {wxColour(10, 200, 30), wxColour(30, 180, 10)},
        {wxColour(20, 19, 255), wxColour(0, 39, 235)},
        {wxColour(0, 0, 0), wxColour(20, 20, 20)},
    };
    for (const Case& c : cases) {
        const wxColour got = Collapsible_control::tint(c.face);
        EXPECT_EQ(c.bar.GetRGB(), got.GetRGB()) << c.face.GetAsString().ToStdString();
        // The comparison before this covers red, green and blue only, so opacity is checked by
        // itself.
        EXPECT_EQ(255, got.Alpha());
    }
}

TEST_F(Parameter_view_test, a_click_on_the_bar_beside_its_text_opens_the_struct_too)
{
    select({"a"});
    // The bar's panel and the text on it are separate windows, and a click reaches just the one
    // under the pointer. Both need the handler for the whole bar to react.
    release_left(typed<Array_struct_parameter_record>("s")->title()->title_panel());
    T::pump_until([this] { return view->editor()->find_parameter("s.f") != nullptr; }, 2000);
    ASSERT_TRUE(view->editor()->find_parameter("s.f"));
    // Closed again, the title is back at "+ ".
    release_left(typed<Array_struct_parameter_record>("s")->title()->title_text());
    T::pump_until([this] { return view->editor()->find_parameter("s.f") == nullptr; }, 2000);
    EXPECT_FALSE(view->editor()->find_parameter("s.f"));
    EXPECT_EQ("+ s", typed<Array_struct_parameter_record>("s")->title()->title_text()->GetLabel());
    // A header has no Tab stop of its own beyond its bar.
    EXPECT_EQ(std::vector<wxWindow*>{typed<Array_struct_parameter_record>("s")->title()->title_panel()},
              record("s")->focus_targets());
}

TEST_F(Parameter_view_test, a_group_row_is_a_title_bar_without_a_menu_that_remembers_its_state)
{
    Editor_row row;
    row.name = row.label = "Look";
    row.kind = Record_kind::Group;
    row.header = true;
    // Removes the records already there, so the added row is the sole one and stands at index 0.
    view->editor()->clear_parameters();
    view->editor()->add_rows({row}, nullptr);
    const auto& records = view->editor()->records();
    ASSERT_EQ(1u, records.size());
    Group_param_record* group = dynamic_cast<Group_param_record*>(records[0].get());
    ASSERT_TRUE(group);
    EXPECT_EQ("+ Look", group->title()->title_text()->GetLabel());
    EXPECT_EQ(group->title()->GetMinSize().y, group->get_height());
    wxMenu menu;
    group->fill_context_menu(menu, -1);
    EXPECT_EQ(0u, menu.GetMenuItemCount());
    release_left(group->title()->title_text());
    EXPECT_EQ("- Look", group->title()->title_text()->GetLabel());
    // The open state is kept by the editor under the row's name and not in the title bar, which is
    // how it outlives a rebuild of the records.
    EXPECT_TRUE(view->editor()->open_states()["Look"]);
    T::pump_events(20);
}

TEST_F(Parameter_view_test, sizer_mode_lays_out_through_sizers_and_warns_without_them)
{
    QV::CONT::Dictionary& dict = QV::VSETTINGS::Settings::instance()->peek_dict();
    const auto saved = dict.find("veskinternal::gui::is_use_sizer");
    // The settings are shared by the whole process, so the former value is remembered. A setting
    // that was absent counts as "0" and is written back as such at the end.
    const std::string before = saved == dict.end() ? std::string("0") : saved->second.get_text();
    std::string captured;
    QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(&captured);
    dict.insert("veskinternal::gui::is_use_sizer", QV::CONT::Dictionary_value(std::string("1")));
    // Switched on after the view was made: nothing to lay out with.
    select({"a"});
    EXPECT_NE(std::string::npos,
              captured.find("Warning! Parameter_view::do_layout. is_use_sizer == 1, but no sizer resident"));
    // The sizer is made with the view, while the setting is read again at each layout. A view
    // built before the switch can therefore only warn, and one built after it has the sizer it
    // needs.
    Parameter_view* sized = new Parameter_view(frame, &host);
    EXPECT_TRUE(sized->GetSizer());
    captured.clear();
    sized->set_selection({node("a")});
    EXPECT_EQ("", captured);
    // A sizer gives the editor room by its minimum size, so the height of all records together has
    // to be stored there, or the pane would have no room for them.
    EXPECT_GT(sized->editor()->GetMinSize().y, 100);
    // The log holds a pointer to a string local to this test, so the capture has to end before the
    // string goes out of scope.
    QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(nullptr);
    dict.insert("veskinternal::gui::is_use_sizer", QV::CONT::Dictionary_value(before));
    sized->Destroy();
}

TEST_F(Parameter_view_test, a_rebuild_asked_for_just_before_the_view_goes_never_runs)
{
    select({"a"});
    release_left(typed<Array_struct_parameter_record>("s")->title()->title_panel());
    // The click before this has queued a rebuild, and this edit is begun and never ended. The view
    // thus goes away with both kinds of unfinished work at once.
    view->session().event(Parameter_editor_events::BEGIN_EDIT, "gain", numbers({0.5}));
    view->Destroy();
    view = nullptr;
    // The pending token closed with the view, and the queued rebuild went with it.
    EXPECT_EQ(0, mgr->get_open_transaction_count());
    // Runs the event loop after the view is deleted. Had the queued rebuild survived, it would run
    // here and touch a view that no longer exists.
    T::pump_events(100);
    EXPECT_TRUE(steps().size() <= 1u);
}

TEST_F(Parameter_view_test, inherited_and_wired_parameters_show_where_their_value_comes_from)
{
    // A parameter whose own value is ignored is inherited, here "gain". "dir" is wired to an
    // output of node "p" instead. In both states the record offers a state control with a button,
    // where an editable one has its sliders.
    node("a")->inputs().find("gain")->set_ignore_value(true);
    ASSERT_TRUE(node("a")->set_input_attachment("dir", node("p"), "result", false));
    select({"a"});
    State_control* inherited = record("gain")->state_control();
    ASSERT_TRUE(inherited);
    EXPECT_TRUE(record("gain")->sliders().empty());
    EXPECT_TRUE(inherited->value_mode());
    EXPECT_EQ("0.500000", inherited->value_text()->GetLabel());   // the class default
    EXPECT_EQ(State_control::ID_INHERITED_BUTTON, inherited->button()->GetId());
    State_control* wired = record("dir")->state_control();
    ASSERT_TRUE(wired);
    EXPECT_FALSE(wired->value_mode());
    EXPECT_EQ("p.result", wired->state_text()->GetLabel());
    EXPECT_EQ(State_control::ID_ATTACHED_BUTTON, wired->button()->GetId());

    // Tweaking gives the parameter a value of its own again. The model changes within the call,
    // but the record gets its slider back through a later rebuild, so the test waits for the state
    // control to disappear.
    record("gain")->command_event(ID_MENU_TWEAK);
    EXPECT_FALSE(node("a")->inputs().find("gain")->get_ignore_value());
    T::pump_until([this] { return !record("gain")->state_control(); }, 2000);
    ASSERT_FALSE(record("gain")->state_control());
    EXPECT_EQ("0.5", record("gain")->sliders()[0]->get_string_value());
    EXPECT_EQ(std::vector<std::string>({"set_parameter_enable_state"}), steps());
}

// Writes each entry as its id, " (off)" if it is disabled, its label, and " >" if it opens a
// submenu. A separator has the id -2 and no label, so it appears as "-2 ".
std::vector<std::string> menu_texts(const wxMenu& menu)
{
    std::vector<std::string> out;
    for (const wxMenuItem* item : menu.GetMenuItems())
        out.push_back(std::to_string(item->GetId()) + (item->IsEnabled() ? " " : " (off) ") +
                      item->GetItemLabelText().ToStdString() + (item->GetSubMenu() ? " >" : ""));
    return out;
}

TEST_F(Parameter_view_test, context_menus_by_state)
{
    node("b")->inputs().find("gain")->set_ignore_value(true);
    ASSERT_TRUE(node("a")->set_input_attachment("dir", node("p"), "result", false));
    select({"a"});
    wxMenu gain;
    record("gain")->fill_context_menu(gain, 0);
    // The second argument names the slider under the pointer, and just then do range entries
    // follow the separator. With -1, as for "dir" below, the menu ends before them. The wired
    // "dir" offers Detach where "gain" has Attach.
    EXPECT_EQ(std::vector<std::string>({"16852 Inherit parameter 'gain'", "16853 (off) Attach parameter 'gain'",
                                        "16855 Reset parameter 'gain' to default value",
                                        "16856 (off) Update parameter 'gain' default value", "-2 ",
                                        "16858 Set 0.5 as the minimum limit for gain",
                                        "16863 Set 0.5 as the maximum limit for gain", "16868 Shrink slider range",
                                        "16873 Grow slider range"}),
              menu_texts(gain));
    wxMenu dir;
    record("dir")->fill_context_menu(dir, -1);
    EXPECT_EQ(std::vector<std::string>({"16852 Inherit parameter 'dir'",
                                        "16854 Detach parameter 'dir'",
                                        "16855 Reset parameter 'dir' to default value",
                                        "16856 (off) Update parameter 'dir' default value"}),
              menu_texts(dir));
    record("dir")->command_event(ID_MENU_DETACH);
    EXPECT_TRUE(node("a")->inputs().find("dir")->attachments().empty());

    select({"b"});
    wxMenu inherited;
    record("gain")->fill_context_menu(inherited, -1);
    EXPECT_EQ("16851 Tweak parameter 'gain'", menu_texts(inherited)[0]);
    EXPECT_EQ(3u, menu_texts(inherited).size());   // no reset for an inherited parameter
    // A slider's range entries act on it alone.
    select({"a"});
    record("gain")->command_event(ID_MENU_GROW);
    // Growing takes the old width to each side of the current value. From 0..2 with the value 0.5
    // that is 0.5 - 2 = -1.5 and 0.5 + 2 = 2.5, so the range doubles and centres on the value.
    EXPECT_FLOAT_EQ(-1.5f, record("gain")->sliders()[0]->model().m_min);
    EXPECT_FLOAT_EQ(2.5f, record("gain")->sliders()[0]->model().m_max);
}

TEST_F(Parameter_view_test, range_entries_of_vector_and_colour_components_count_from_one)
{
    select({"a"});
    struct Case {
        const char* name;
        int slider;
        std::vector<int> ids;
    };
    // The four range commands have blocks of five ids that start at 16858, 16863, 16868 and 16873.
    // A single number uses the start of each block; component n of a vector or colour, counted
    // from zero, uses start + n + 1. The third component of "dir" thus has 16861 and alpha 16862.
    const Case cases[] = {
        {"gain", 0, {16858, 16863, 16868, 16873}},
        {"dir", 0, {16859, 16864, 16869, 16874}},
        {"dir", 2, {16861, 16866, 16871, 16876}},
        {"tint", 3, {16862, 16867, 16872, 16877}},
    };
    for (const Case& c : cases) {
        wxMenu menu;
        record(c.name)->fill_context_menu(menu, c.slider);
        std::vector<int> ids;
        bool after_separator = false;
        for (const wxMenuItem* item : menu.GetMenuItems()) {
            if (after_separator)
                ids.push_back(item->GetId());
            // The flag is updated after the entry was looked at, so the separator itself is left
            // out and the ids begin with the first range entry.
            after_separator = after_separator || item->IsSeparator();
        }
        EXPECT_EQ(c.ids, ids) << c.name << " " << c.slider;
    }
    // The ids of k = 0 name no component of a vector; those of its third component grow it.
    const float third = record("dir")->sliders()[2]->model().m_max;
    record("dir")->command_event(16873);
    EXPECT_FLOAT_EQ(third, record("dir")->sliders()[2]->model().m_max);
    record("dir")->command_event(16876);
    EXPECT_LT(third, record("dir")->sliders()[2]->model().m_max);
}

TEST_F(Parameter_view_test, a_wired_parameter_that_is_also_inherited_shows_the_class_value)
{
    ASSERT_TRUE(node("a")->set_input_attachment("dir", node("p"), "result", false));
    node("a")->inputs().find("dir")->set_ignore_value(true);
    select({"a"});
    State_control* state = record("dir")->state_control();
    ASSERT_TRUE(state);
    // Being inherited wins over being wired. The same parameter wired but not inherited shows the
    // name of its source, while this one shows the value that applies in its place.
    EXPECT_TRUE(state->value_mode());
    EXPECT_EQ(State_control::ID_INHERITED_BUTTON, state->button()->GetId());
    // Its menu offers tweaking, detaching and resetting together.
    wxMenu menu;
    record("dir")->fill_context_menu(menu, -1);
    EXPECT_EQ(std::vector<std::string>({"16851 Tweak parameter 'dir'", "16854 Detach parameter 'dir'",
                                        "16855 Reset parameter 'dir' to default value",
                                        "16856 (off) Update parameter 'dir' default value"}),
              menu_texts(menu));
}

TEST_F(Parameter_view_test, unsized_arrays_have_a_size_button_and_textures_are_checked)
{
    select({"a"});
    // The flag alone changes nothing on the screen. It is read when the records are built, so the
    // forced update after it is what brings out the struct's members.
    view->editor()->set_open_flag("s", true);
    view->force_update();
    ASSERT_TRUE(typed<Array_struct_parameter_record>("s.u")->size_button());
    EXPECT_FALSE(typed<Array_struct_parameter_record>("s")->size_button());
    // A header row is as tall as its title bar asks, so the size button is not cut off,
    // and the next row starts below it.
    for (const char* name : {"s", "s.u"}) {
        Array_struct_parameter_record* header = typed<Array_struct_parameter_record>(name);
        EXPECT_EQ(header->title()->GetMinSize().y, header->get_height()) << name;
        EXPECT_EQ(header->get_height(), header->title()->GetSize().y) << name;
    }
    Array_struct_parameter_record* u = typed<Array_struct_parameter_record>("s.u");
    EXPECT_GE(u->get_height(), u->size_button()->GetSize().y);
    // Rows lie directly below each other with a gap of 10 pixels, so the first member starts at
    // the header's lower edge plus 10.
    EXPECT_EQ(record("s.f")->get_y(), record("s")->get_y() + record("s")->get_height() + 10);
    send_command(typed<Array_struct_parameter_record>("s.u")->size_button(), wxEVT_BUTTON);
    // The button belongs to the member "s.u", but the host is asked about "s": the member is part
    // of the value of that parameter and is no parameter of the node itself.
    EXPECT_EQ(std::vector<std::string>({"a.s"}), host.sized);

    // The leading digits are the kinds the host reports. A 2D sampler takes kind 2 and warns for 4
    // and 5, and the unknown kind 0 passes. A 1D sampler warns for 2 and takes 1, and the cube
    // sampler accepts 2. That makes three warnings.
    const char* files[] = {"2.dds", "4.dds", "5.dds", "0.dds"};
    for (const char* f : files)
        view->check_texture_type(f, *builtin("texture2D"));
    view->check_texture_type("2.dds", *builtin("texture1D"));
    view->check_texture_type("1.dds", *builtin("texture1D"));
    view->check_texture_type("2.dds", *builtin("textureCUBE"));
    EXPECT_EQ(std::vector<std::string>({"Texture warning: Can't load 3D or greater texture file into 2D texture sampler",
                                        "Texture warning: Can't load 3D or greater texture file into 2D texture sampler",
                                        "Texture warning: Can't load 2D or greater texture file into 1D texture sampler"}),
              host.reports);
}

TEST_F(Parameter_view_test, tab_moves_from_record_to_record_and_wraps)
{
    select({"p"});   // gain, gain_i: one text box each
    wxWindow* gain = record("gain")->sliders()[0]->text();
    wxWindow* gain_i = record("gain_i")->sliders()[0]->text();
    T::focus(gain);
    T::pump_until([&] { return wxWindow::FindFocus() == gain; }, 2000);
    ASSERT_EQ(gain, wxWindow::FindFocus());
    // The record heard of it under its slider's id.
    EXPECT_EQ(record("gain")->sliders()[0]->GetId(), view->editor()->get_last_focused_id());
    EXPECT_EQ(record("gain")->sliders()[0]->GetId(), record("gain")->get_focused_id());
    // Sends the navigation event that the toolkit makes from the Tab key straight to the editor,
    // then pumps events so that the focus has moved before it is read.
    auto navigate = [this](bool forward) {
        wxNavigationKeyEvent event;
        event.SetDirection(forward);
        event.SetFromTab(true);
        event.SetEventObject(view->editor());
        view->editor()->GetEventHandler()->ProcessEvent(event);
        T::pump_events(50);
    };
    navigate(true);
    EXPECT_EQ(gain_i, wxWindow::FindFocus());
    navigate(true);
    EXPECT_EQ(gain, wxWindow::FindFocus());   // from the last record to the first
    navigate(false);
    EXPECT_EQ(gain_i, wxWindow::FindFocus());
    // Within a record first: the components of a vector.
    select({"a"});
    Parameter_record* dir = record("dir");
    T::focus(dir->sliders()[0]->text());
    T::pump_until([&] { return wxWindow::FindFocus() == dir->sliders()[0]->text(); }, 2000);
    navigate(true);
    EXPECT_EQ(dir->sliders()[1]->text(), wxWindow::FindFocus());
}

// Each focusable window of the records by a readable name: the record's name, a component
// or channel after a dot, and the texture's browse button and the array's size button.
std::map<wxWindow*, std::string> focus_names(const std::vector<std::unique_ptr<Parameter_record>>& records)
{
    // Windows are the keys, so the map is valid just for the records it was made from. After a
    // rebuild it has to be made again.
    std::map<wxWindow*, std::string> names;
    for (const auto& r : records) {
        const std::string& name = r->name();
        // A record with one slider goes by its own name. With several, each text box adds its
        // label, which gives "dir.x" or "tint.Red" and makes a wrong order readable in the failure
        // message.
        for (Slider_control* s : r->sliders())
            names[s->text()] = r->sliders().size() == 1 ? name : name + "." + s->GetLabel().ToStdString();
        if (auto* c = dynamic_cast<Color_parameter_record*>(r.get()))
            names[c->swatch()] = name;
        if (auto* b = dynamic_cast<Bool_parameter_record*>(r.get()))
            names[b->check_boxes()[0]] = name;
        if (auto* e = dynamic_cast<Enum_parameter_record*>(r.get()))
            names[e->choice()] = name;
        if (auto* t = dynamic_cast<Texture_parameter_record*>(r.get())) {
            names[t->text_field()] = name;
            names[t->pick_button()] = name + " ...";
        }
        if (auto* a = dynamic_cast<Array_struct_parameter_record*>(r.get())) {
            names[a->title()->title_panel()] = name;
            // The size button exists only for an unsized array, so the others give null here and
            // must not enter the map.
            if (a->size_button())
                names[a->size_button()] = name + " size";
        }
        if (auto* g = dynamic_cast<Group_param_record*>(r.get()))
            names[g->title()->title_panel()] = name;
    }
    return names;
}

TEST_F(Parameter_view_test, tab_order_runs_through_every_record_and_back)
{
    // Both flags are set before the selection, because the records read them when they are built.
    // A colour keeps its open state under its name with "#expanded" added, apart from the struct
    // flags.
    view->editor()->set_open_flag("s", true);
    view->editor()->set_open_flag("tint#expanded", true);
    select({"a"});
    Editor_row group;
    group.name = group.label = "Look";
    group.kind = Record_kind::Group;
    group.header = true;
    view->editor()->add_rows({group}, nullptr);
    // The group was added after the selection had been laid out. The layout returns the size all
    // records need, and the editor takes it so that the new row has its place before it is to
    // receive the focus.
    view->editor()->SetSize(view->editor()->layout_controls());
    T::pump_events(50);
    const std::map<wxWindow*, std::string> names = focus_names(view->editor()->records());
    auto focused = [&names] {
        const auto found = names.find(wxWindow::FindFocus());
        return found == names.end() ? std::string("(elsewhere)") : found->second;
    };
    auto navigate = [this](bool forward) {
        wxNavigationKeyEvent event;
        event.SetDirection(forward);
        event.SetFromTab(true);
        event.SetEventObject(view->editor());
        view->editor()->GetEventHandler()->ProcessEvent(event);
        T::pump_events(50);
    };
    // The open colour's channels follow its swatch, a vector's components follow each other,
    // the open struct's members follow its bar (the unsized array's size button is no Tab
    // stop), and the group closes the round.
    const std::vector<std::string> order = {"tint", "tint.Red", "tint.Green", "tint.Blue", "tint.Alpha", "gain", "on",
                                            "mode", "dir.x", "dir.y", "dir.z", "map", "map ...", "s",
                                            "s.f", "s.v.x", "s.v.y", "s.u", "count", "Look"};
    wxWindow* first = typed<Color_parameter_record>("tint")->swatch();
    T::focus(first);
    T::pump_until([&] { return wxWindow::FindFocus() == first; }, 2000);
    std::vector<std::string> forward = {focused()};
    // There are 20 stops, and the start is already in the list, so 20 moves give 21 names and the
    // last one proves the wrap back to "tint".
    for (size_t i = 0; i < order.size(); ++i) {
        navigate(true);
        forward.push_back(focused());
    }
    std::vector<std::string> expected = order;
    expected.push_back("tint");   // wrapped
    EXPECT_EQ(expected, forward);
    // Backward the same stops in reverse, except that headers are entered at their bar.
    std::vector<std::string> backward = {focused()};
    for (size_t i = 0; i < order.size(); ++i) {
        navigate(false);
        backward.push_back(focused());
    }
    expected.assign(order.rbegin(), order.rend());
    // Going backward also starts at "tint" and wraps at once to the last stop, "Look". The
    // expected list is therefore the reversed order with one more "tint" in front.
    expected.insert(expected.begin(), "tint");
    EXPECT_EQ(expected, backward);
}

TEST_F(Parameter_view_test, a_closed_colour_is_one_tab_stop_and_an_inherited_record_is_entered_at_its_button)
{
    view->editor()->set_open_flag("tint#expanded", false);
    select({"a"});
    Color_parameter_record* tint = typed<Color_parameter_record>("tint");
    T::focus(tint->swatch());
    T::pump_until([&] { return wxWindow::FindFocus() == tint->swatch(); }, 2000);
    // Inside the closed colour there is nowhere to go: the focus leaves it.
    EXPECT_TRUE(tint->advance_focus(true));
    // True means that the record has no further stop in that direction and the caller has to go on
    // to another record. The focus itself is not moved in that case.
    EXPECT_TRUE(tint->advance_focus(false));
    EXPECT_EQ(tint->swatch(), wxWindow::FindFocus());
    // A record that has not had the focus does not move it.
    EXPECT_TRUE(record("dir")->advance_focus(true));
    EXPECT_EQ(tint->swatch(), wxWindow::FindFocus());

    // Makes the parameter inherited through the view, which rebuilds the records later. The record
    // is looked up by name inside the wait, since the old one is deleted on the way.
    view->set_parameter_enable_state("gain", false);
    T::pump_until([this] { return record("gain") && record("gain")->state_control(); }, 2000);
    ASSERT_TRUE(record("gain")->state_control());
    record("gain")->set_focus(false);
    T::pump_until([this] { return wxWindow::FindFocus() == record("gain")->state_control()->button(); }, 2000);
    EXPECT_EQ(record("gain")->state_control()->button(), wxWindow::FindFocus());
    EXPECT_TRUE(record("gain")->advance_focus(true));
    // The setters leave the inherited form alone.
    record("gain")->set_parameter_limits(3, 4);
    record("gain")->set_parameter_indeterminate(true);
    EXPECT_TRUE(record("gain")->sliders().empty());
}

// What a record shows of the settings its setters change, in the C locale.
std::string settings_shown(Parameter_record* r)
{
    std::ostringstream out;
    // The expected texts are written with a decimal point, so the stream must not follow the
    // locale the program runs in.
    out.imbue(std::locale::classic());
    for (Slider_control* s : r->sliders()) {
        const Slider_model& m = s->model();
        out << "[" << m.m_min << ".." << m.m_max << (m.has_hard_range() ? " hard" : "")
            << (m.is_integer() ? " int" : "") << (m.is_indeterminate() ? " ?" : "") << "]";
    }
    if (auto* c = dynamic_cast<Color_parameter_record*>(r)) {
        const QV::VPARAM::Color& swatch = c->swatch()->get_color();
        const QV::VPARAM::Color& field = c->field()->get_color();
        out << " swatch " << swatch.r << "," << swatch.g << "," << swatch.b << " field " << field.r << ","
            << field.g << "," << field.b;
    }
    // The box state is 0 for unchecked, 1 for checked and 2 for undetermined. An indeterminate
    // selection is expected to show 0, a plain unchecked box.
    if (auto* b = dynamic_cast<Bool_parameter_record*>(r))
        out << " box " << int(b->check_boxes()[0]->Get3StateValue());
    if (auto* e = dynamic_cast<Enum_parameter_record*>(r)) {
        out << " choice " << e->choice()->GetSelection() << " of";
        for (unsigned i = 0; i < e->choice()->GetCount(); ++i)
            out << " " << e->choice()->GetString(i).ToStdString();
    }
    if (auto* t = dynamic_cast<Texture_parameter_record*>(r))
        out << " text '" << t->text_field()->GetValue().ToStdString() << "'";
    return out.str();
}

Graph_value numbers_of(std::vector<double> v)
{
    Graph_value out;
    out.numbers = std::move(v);
    return out;
}

TEST_F(Parameter_view_test, each_setter_changes_what_its_records_show)
{
    struct Case {
        const char* record;
        const char* setter;
        std::function<void(Parameter_record*)> apply;
        const char* shown;
    };
    // The node's "mode" holds 5. With these names it is found at index 1, "five"; the other list
    // has no 5, so nothing is selected and the index is -1.
    const std::vector<Enum_record> names = {{"one", 1}, {"five", 5}};
    const std::vector<Enum_record> other = {{"two", 2}};
    const Case cases[] = {
        {"gain", "limits", [](Parameter_record* r) { r->set_parameter_limits(-1, 3); }, "[-1..3]"},
        {"gain", "limits per component",
         [](Parameter_record* r) { r->set_parameter_limits(numbers_of({0.25}), numbers_of({0.75})); },
         "[0.25..0.75]"},
        {"gain", "hard range", [](Parameter_record* r) { r->set_parameter_hard_range(true); }, "[0..2 hard]"},
        {"gain", "integer", [](Parameter_record* r) { r->set_parameter_integer(true); }, "[0..2 int]"},
        {"gain", "indeterminate", [](Parameter_record* r) { r->set_parameter_indeterminate(true); }, "[0..2 ?]"},
        {"count", "soft again", [](Parameter_record* r) { r->set_parameter_hard_range(false); }, "[0..9 int]"},
        {"count", "not integer", [](Parameter_record* r) { r->set_parameter_integer(false); }, "[0..9 hard]"},
        {"dir", "limits", [](Parameter_record* r) { r->set_parameter_limits(2, 4); }, "[2..4][2..4][2..4]"},
        {"dir", "limits per component",
         [](Parameter_record* r) { r->set_parameter_limits(numbers_of({0, 1, 2}), numbers_of({10, 11, 12})); },
         "[0..10][1..11][2..12]"},
        {"dir", "hard and integer",
         [](Parameter_record* r) {
             r->set_parameter_hard_range(true);
             r->set_parameter_integer(true);
         },
         "[0..1 hard int][0..1 hard int][0..1 hard int]"},
        {"dir", "indeterminate", [](Parameter_record* r) { r->set_parameter_indeterminate(true); },
         "[0..1 ?][0..1 ?][0..1 ?]"},
        {"tint", "limits per channel",
         [](Parameter_record* r) { r->set_parameter_limits(numbers_of({0, 0, 0, 0}), numbers_of({1, 2, 3, 4})); },
         "[0..1][0..2][0..3][0..4] swatch 1,0.5,0.25 field 1,0.5,0.25"},
        {"tint", "indeterminate and back",
         [](Parameter_record* r) {
             r->set_parameter_indeterminate(true);
             // While indeterminate, the colour windows show a neutral grey. Only the display
             // changes: the record keeps its colour and shows it again when the setter is taken
             // back.
             EXPECT_EQ("[0..1 ?][0..1 ?][0..1 ?][0..1 ?] swatch 0.5,0.5,0.5 field 0.5,0.5,0.5", settings_shown(r));
             r->set_parameter_indeterminate(false);
         },
         "[0..1][0..1][0..1][0..1] swatch 1,0.5,0.25 field 1,0.5,0.25"},
        {"on", "indeterminate", [](Parameter_record* r) { r->set_parameter_indeterminate(true); }, " box 0"},
        {"on", "limits and integer ignored",
         [](Parameter_record* r) {
             r->set_parameter_limits(5, 6);
             r->set_parameter_integer(true);
         },
         " box 0"},
        {"mode", "indeterminate", [](Parameter_record* r) { r->set_parameter_indeterminate(true); },
         " choice -1 of low high max"},
        {"mode", "indeterminate and back",
         [](Parameter_record* r) {
             r->set_parameter_indeterminate(true);
             r->set_parameter_indeterminate(false);
         },
         " choice 1 of low high max"},
        {"mode", "enumerators", [names](Parameter_record* r) { r->set_parameter_enum_names(names); },
         " choice 1 of one five"},
        {"mode", "enumerators without the value", [other](Parameter_record* r) { r->set_parameter_enum_names(other); },
         " choice -1 of two"},
        {"map", "indeterminate",
         [](Parameter_record* r) {
             // Puts an uncommitted text in the field first, to show that becoming indeterminate
             // clears it as well.
             static_cast<Texture_parameter_record*>(r)->text_field()->ChangeValue("typed.png");
             r->set_parameter_indeterminate(true);
         },
         " text ''"},
        {"map", "limits ignored", [](Parameter_record* r) { r->set_parameter_limits(1, 2); }, " text ''"},
    };
    for (const Case& c : cases) {
        select({"a"});
        Parameter_record* r = record(c.record);
        ASSERT_TRUE(r) << c.record;
        c.apply(r);
        EXPECT_EQ(c.shown, settings_shown(r)) << c.record << ": " << c.setter;
        // Clearing the selection drops the records, so the next case gets new ones and no setter's
        // effect carries over from one case to the next.
        select({});
    }
    // Indeterminate, committing the emptied texture field writes nothing; back, it shows the
    // name again.
    node("a")->inputs().find("map")->set_value(text_value("a.png"));
    select({"a"});
    Texture_parameter_record* map = typed<Texture_parameter_record>("map");
    map->set_parameter_indeterminate(true);
    EXPECT_EQ("", map->text_field()->GetValue());
    send_command(map->text_field(), wxEVT_TEXT_ENTER);
    EXPECT_EQ("a.png", value("a", "map").text);
    map->set_parameter_indeterminate(false);
    EXPECT_EQ("a.png", map->text_field()->GetValue());
}

// As a person would: real clicks and keys through the X server.
TEST_F(Parameter_view_test, a_person_toggles_the_bool_and_types_a_component)
{
    select({"a"});
    T::pump_events(100);
    T::click(typed<Bool_parameter_record>("on")->check_boxes()[0]);
    T::pump_until([this] { return value("a", "on").numbers[0] == 1; }, 2000);
    EXPECT_EQ(1, value("a", "on").numbers[0]);
    wxTextCtrl* y = record("dir")->sliders()[1]->text();
    T::focus(y);
    T::pump_events(100);
    // Selects the old text so that the typed characters replace it and are not added to it.
    y->SelectAll();
    T::type_text(y, "0.75");
    T::press_key(y, WXK_RETURN);
    T::pump_until([this] { return value("a", "dir").numbers[1] == 0.75; }, 2000);
    EXPECT_EQ(std::vector<double>({0, 0.75, 1}), value("a", "dir").numbers);
    EXPECT_EQ(std::vector<std::string>(2, "set_parameter_value"), steps());
    // The toggle and the typed number are two steps, so this takes back the number alone.
    mgr->undo();
    EXPECT_EQ(std::vector<double>({0, 0, 1}), value("a", "dir").numbers);

    // A press and release in the middle of the float's bar: half way through 0..2.
    view->set_selection({node("a")});
    T::pump_events(100);
    // Undone steps stay in the queue for redo: count by the present position.
    const int before = mgr->get_position();
    T::click(record("gain")->sliders()[0]->bar());
    T::pump_until([&] { return mgr->get_position() == before + 1; }, 2000);
    EXPECT_NEAR(1.0, value("a", "gain").numbers[0], 0.05);
    EXPECT_EQ(before + 1, mgr->get_position());
    // The position counts the steps in force, so the latest one has the index just below it.
    EXPECT_EQ("parameter edit", mgr->get_checkpoint_name(mgr->get_position() - 1));

    // A pick in the middle of the colour field: saturation and lightness one half, the
    // colour's hue and alpha kept.
    Color_parameter_record* tint = typed<Color_parameter_record>("tint");
    tint->swatch()->trigger_event(Color_swatch::ACTIVATED);
    T::pump_events(100);
    T::click(tint->field());
    // The pick is known to have arrived when red is no longer the 1 it started with; half
    // lightness brings it to about 0.5.
    T::pump_until([this] { return value("a", "tint").numbers[0] != 1; }, 2000);
    const std::vector<double>& c = value("a", "tint").numbers;
    ASSERT_EQ(4u, c.size());
    EXPECT_NEAR(0.5, c[0], 0.06);    // the orange of (1, 0.5, 0.25) at half strength and saturation
    // The hue of (1, 0.5, 0.25) puts green a third of the way from the smallest channel to the
    // largest: (0.5 - 0.25) / (1 - 0.25). At lightness and saturation 0.5 the channels run from
    // 0.25 to 0.5, so green is 0.25 + 0.25 / 3, which is 1/3.
    EXPECT_NEAR(1.0 / 3, c[1], 0.06);
    EXPECT_NEAR(0.25, c[2], 0.06);
    EXPECT_EQ(1, c[3]);
    EXPECT_EQ(before + 2, mgr->get_position());
    mgr->undo();
    EXPECT_EQ(std::vector<double>({1, 0.5, 0.25, 1}), value("a", "tint").numbers);
}

} // namespace

namespace {

TEST_F(Parameter_view_test, a_slider_splits_bar_and_text_box_and_its_record_puts_the_split_back)
{
    select({"a"});
    Slider_control* gain = record("gain")->sliders()[0];
    T::pump_events(50);
    const int width = gain->GetClientSize().x;
    ASSERT_GT(width, 200);
    wxSplitterWindow* split = gain->splitter();
    EXPECT_EQ(split->GetWindow1(), gain->panel());
    EXPECT_EQ(split->GetWindow2(), static_cast<wxWindow*>(gain->text()));
    // The bar's side gets 80 percent of the width, cut to whole pixels, and the text box gets the
    // rest. A width of 301 puts the split at 240.
    EXPECT_EQ(split->GetSashPosition(), int(0.8 * width));
    // The step buttons lie at the ends of the panel, the bar between them, all as high as it.
    const wxSize panel = gain->panel()->GetClientSize();
    // The button ids are constants of the slider class and so the same in each slider. The search
    // has to start in this slider's own panel to find its own buttons.
    wxWindow* decrement = gain->panel()->FindWindow(Slider_control::ID_DECREMENT);
    wxWindow* increment = gain->panel()->FindWindow(Slider_control::ID_INCREMENT);
    ASSERT_TRUE(decrement && increment);
    EXPECT_EQ(decrement->GetPosition().x, 0);
    EXPECT_EQ(increment->GetPosition().x + increment->GetSize().x, panel.x);
    EXPECT_EQ(gain->bar()->GetPosition().x, decrement->GetSize().x);
    EXPECT_EQ(gain->bar()->GetPosition().x + gain->bar()->GetSize().x, increment->GetPosition().x);
    EXPECT_EQ(gain->bar()->GetSize().y, panel.y);

    // The user drags the split; the next layout of the records puts it back.
    split->SetSashPosition(width / 2);
    // Checks that the move took effect, as otherwise the split would be at its old place anyway
    // and the check after the layout would prove nothing.
    EXPECT_EQ(split->GetSashPosition(), width / 2);
    view->do_layout();
    EXPECT_EQ(split->GetSashPosition(), int(0.8 * width));
}

} // namespace
