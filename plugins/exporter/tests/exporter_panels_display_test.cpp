// The option panels in a real toolkit window: what they show, what a confirmed or cancelled
// dialog keeps, and that closing a panel leaves no handler and no window behind.
#include "plugins/exporter/exporter_default.h"
#include "plugins/exporter/exporter_fxcomposer.h"
#include "plugins/exporter/exporter_generic.h"
#include "plugins/exporter/tests/export_fakes.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKEXPORT;
namespace T = QV::VWXHELPER::TESTING;

// Opens exporter option panels inside a host panel of a real shown frame, reads and changes their
// controls by id, and compares the result with the exporter's own fields and settings. A test
// calls initialize, then create_ui with the host's handle, then remove_ui, whose second argument
// true drops the edits and false keeps them. The fixture swaps in its own assert handler, which
// collects toolkit asserts in this list. TearDown fails the test if one was raised, even if all
// its other checks passed.
std::vector<std::string> g_asserts;

// Records the assert and returns, so the test runs on and reports it at the end. The toolkit takes
// a plain function pointer here, which is why the list it fills is a global and not a member of
// the fixture.
void count_assert(const wxString& file, int line, const wxString&, const wxString& condition, const wxString& message)
{
    g_asserts.push_back(file.ToStdString() + ":" + std::to_string(line) + " " + condition.ToStdString() + " " +
                        message.ToStdString());
}

// Gives each test a fresh frame and host panel. The helpers find controls through the exporter's
// top panel, so they answer "not there" as soon as the panel is closed.
class Panels_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        // The list outlives a single test, so entries of an earlier test must go before the
        // handler is put in place.
        g_asserts.clear();
        m_old_handler = wxSetAssertHandler(&count_assert);
        m_frame = T::new_shown_frame("export dialog");
        m_host = new wxPanel(m_frame, wxID_ANY);
    }
    void TearDown() override
    {
        // Destroying a frame only queues its deletion. The events pumped next carry it out while
        // the collecting handler is still installed, so an assert raised by a window's end, such
        // as one for a handler left pushed, is still caught.
        m_frame->Destroy();
        T::pump_events(30);
        wxSetAssertHandler(m_old_handler);
        // Compared with an empty list rather than by size, so a failure prints the texts of the
        // asserts.
        EXPECT_EQ(g_asserts, std::vector<std::string>());
    }
    // create_ui takes its host window as an integer. The pointer goes through uintptr_t, which is
    // wide enough for it, before it is widened.
    unsigned long long handle() const { return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_host)); }
    // Null in three cases: no panel is open, the panel has no window of this id, or the window is
    // of another class than Control.
    template <class Control>
    Control* control(Exporter_base& exporter, int id)
    {
        return exporter.get_top_panel() ? wxDynamicCast(exporter.get_top_panel()->FindWindow(id), Control) : nullptr;
    }
    // A missing field reads "(none)" and an emptied one "", so a test can tell the two apart.
    std::string text(Exporter_base& exporter, int id)
    {
        wxTextCtrl* field = control<wxTextCtrl>(exporter, id);
        return field ? field->GetValue().ToStdString() : std::string("(none)");
    }
    // 1 checked, 0 clear, -1 not on the panel.
    int box(Exporter_base& exporter, int id)
    {
        wxCheckBox* check = control<wxCheckBox>(exporter, id);
        return check ? (check->GetValue() ? 1 : 0) : -1;
    }
    // As with text: "(none)" means there is no such list, while a list with nothing selected gives
    // "".
    std::string choice(Exporter_base& exporter, int id)
    {
        wxChoice* list = control<wxChoice>(exporter, id);
        return list ? list->GetStringSelection().ToStdString() : std::string("(none)");
    }

    wxAssertHandler_t m_old_handler = nullptr;
    wxFrame* m_frame = nullptr;
    wxPanel* m_host = nullptr;
};

TEST_F(Panels_display, EffectPanelsShowTheDefaults)
{
    // The integer columns hold what box() answers, so -1 states that the box must be missing from
    // that target's panel.
    struct Row {
        Exporter_generic::Target_language target;
        const char* vertex;
        const char* fragment;
        int two_sided, sas, interfaces;
    };
    const Row table[] = {
        {Exporter_generic::CGFX, "vp40", "fp40", 0, -1, 0},
        {Exporter_generic::HLSL_FX, "vs_3_0", "ps_3_0", -1, 0, -1},
    };
    for (const Row& row : table) {
        Exporter_generic exporter(row.target);
        exporter.initialize();
        EXPECT_GT(exporter.create_ui(handle(), 400, nullptr), 0);
        // The expected path is read from the exporter's own setting, whose key starts with its
        // base key, so the same line serves both targets.
        EXPECT_EQ(text(exporter, ID_FILE_NAME), exporter.get_own_setting_value(exporter.get_base_setting_key() + "_exportfile_save"));
        EXPECT_EQ(text(exporter, ID_ANNOTATION_MAP), "default.axml");
        EXPECT_EQ(text(exporter, ID_VERTEX_PROFILE), row.vertex);
        EXPECT_EQ(text(exporter, ID_FRAGMENT_PROFILE), row.fragment);
        EXPECT_EQ(choice(exporter, ID_VERTEX_SPACE), "object");
        EXPECT_EQ(choice(exporter, ID_INTERNAL_SPACE), "camera");
        EXPECT_EQ(box(exporter, ID_TWO_SIDED), row.two_sided);
        EXPECT_EQ(box(exporter, ID_SAS), row.sas);
        EXPECT_EQ(box(exporter, ID_INTERFACES), row.interfaces);
        // Shares the interfaces column: both boxes are on the CGFX panel, clear, and both are
        // missing from the HLSL_FX one.
        EXPECT_EQ(box(exporter, ID_EVAL_VOLUME), row.interfaces);
        for (int id : {ID_GENERATE_SAMPLER_STATES, ID_DEPTH_TEST, ID_DEPTH_WRITE})
            EXPECT_EQ(box(exporter, id), 1) << id;
        for (int id : {ID_FACE_FORWARD, ID_ROTATE_CUBE_MAP, ID_FLIP_TEX2D_V, ID_ALPHA_TRANSPARENCY, ID_USE_OIT})
            EXPECT_EQ(box(exporter, id), 0) << id;
        EXPECT_TRUE(exporter.remove_ui(nullptr, true));
    }
    // Lets queued deletions run before the host's children are counted. Both panels were made in
    // this one host, so one left over from either row fails the check.
    T::pump_events(30);
    EXPECT_TRUE(m_host->GetChildren().empty()) << "a closed panel stays in the host's window";
}

// The "..." buttons beside the file fields show their label: a button narrower than the toolkit
// draws it at is drawn empty.
TEST_F(Panels_display, the_browse_buttons_labels_show)
{
    // Answers with a text instead of a bool, so that a failed comparison says which step went
    // wrong: no button, never on the screen, or drawn without dots.
    const auto dots_shown = [this](Exporter_base& exporter, int id) {
        wxButton* button = control<wxButton>(exporter, id);
        if (!button)
            return std::string("no button");
        if (!T::pump_until([&] { return button->IsShownOnScreen(); }, 2000))
            return std::string("not on the screen");
        // Being shown does not mean being painted yet; these extra events let the button draw
        // itself before its pixels are grabbed.
        T::pump_events(100);
        const wxImage image = T::grab(button).ConvertToImage();
        // The dots are grey, the button's face and border light.
        int dark = 0;
        // A pixel counts as dark only if all three channels are below 150: (140, 140, 140) counts,
        // (140, 140, 200) does not.
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                dark += image.GetRed(x, y) < 150 && image.GetGreen(x, y) < 150 && image.GetBlue(x, y) < 150;
        const int width = button->GetSize().GetWidth();
        // Both conditions must hold: at least four dark pixels and a width of 24 or more. A button
        // 20 wide fails whatever is drawn on it.
        return dark > 3 && width >= 24 ? std::string("shown")
                                       : "a " + std::to_string(width) + " pixel wide button with no dots drawn";
    };
    const auto open = [this](Exporter_base& exporter) {
        exporter.initialize();
        exporter.create_ui(handle(), 400, nullptr);
        // Stretches the host over the frame and lays it out, so that the buttons have their final
        // width before they are measured and grabbed.
        m_host->SetSize(m_frame->GetClientSize());
        m_host->Layout();
    };
    Exporter_fxcomposer composer;
    open(composer);
    EXPECT_EQ(dots_shown(composer, ID_CHOOSE_FILE), "shown");
    // Closed before the next panel opens, because both use the same host and would otherwise share
    // its room.
    composer.remove_ui(nullptr, true);
    Exporter_generic effect(Exporter_generic::CGFX);
    open(effect);
    EXPECT_EQ(dots_shown(effect, ID_CHOOSE_FILE), "shown");
    EXPECT_EQ(dots_shown(effect, ID_CHOOSE_ANNOTATION_MAP), "shown");
    effect.remove_ui(nullptr, true);
}

TEST_F(Panels_display, GlslPanelShowsItsFourControls)
{
    Exporter_generic exporter(Exporter_generic::GLSL);
    exporter.initialize();
    EXPECT_GT(exporter.create_ui(handle(), 400, nullptr), 0);
    EXPECT_EQ(text(exporter, ID_GLSL_VERSION), "130");
    for (int id : {ID_ALPHA_TRANSPARENCY, ID_USE_OIT, ID_TWO_SIDED})
        EXPECT_EQ(box(exporter, id), 0) << id;
    // The effect fields are not on this panel at all, which "(none)" shows; an empty field would
    // give "".
    for (int id : {ID_ANNOTATION_MAP, ID_VERTEX_PROFILE})
        EXPECT_EQ(text(exporter, id), "(none)") << id;
    EXPECT_TRUE(exporter.remove_ui(nullptr, false));
    // Confirming a panel that has no profile field must leave the stored profile alone, not
    // overwrite it with an empty text.
    EXPECT_EQ(exporter.vertex_shader_profile, "vs_3_0");
}

// Opens the same exporter three times: the first close cancels, the second confirms, the third
// only reads back what the second one kept.
TEST_F(Panels_display, ConfirmedChangesStayAndCancelledOnesGo)
{
    Exporter_generic exporter(Exporter_generic::CGFX);
    exporter.initialize();
    const std::string save_key = exporter.get_base_setting_key() + "_exportfile_save";
    const std::string before = exporter.get_own_setting_value(save_key);
    exporter.create_ui(handle(), 400, nullptr);
    control<wxCheckBox>(exporter, ID_USE_OIT)->SetValue(true);
    control<wxTextCtrl>(exporter, ID_ANNOTATION_MAP)->SetValue("");
    control<wxTextCtrl>(exporter, ID_FILE_NAME)->SetValue("/tmp/changed");
    exporter.remove_ui(nullptr, true);
    EXPECT_FALSE(exporter.use_oit);
    EXPECT_EQ(exporter.annotation_map, "default.axml");
    EXPECT_EQ(exporter.get_own_setting_value(save_key), before);

    exporter.create_ui(handle(), 400, nullptr);
    // The reopened panel is filled from the exporter, so a clear box proves that the cancelled
    // tick did not survive in either place.
    EXPECT_EQ(box(exporter, ID_USE_OIT), 0);
    control<wxCheckBox>(exporter, ID_USE_OIT)->SetValue(true);
    control<wxTextCtrl>(exporter, ID_ANNOTATION_MAP)->SetValue("");
    // The list index is stored as the space's number: 3 is kept in vertex_stream_space and comes
    // back as "screen" when the panel is opened again.
    control<wxChoice>(exporter, ID_VERTEX_SPACE)->SetSelection(3);
    control<wxTextCtrl>(exporter, ID_FILE_NAME)->SetValue("");
    exporter.remove_ui(nullptr, false);
    EXPECT_TRUE(exporter.use_oit);
    EXPECT_EQ(exporter.annotation_map, "");
    EXPECT_EQ(exporter.vertex_stream_space, 3);
    // An emptied file name is a valid answer: it is stored as empty and not replaced by the
    // earlier path.
    EXPECT_EQ(exporter.get_own_setting_value(save_key), "");
    EXPECT_EQ(exporter.get_export_file_name(), "");

    exporter.create_ui(handle(), 400, nullptr);
    EXPECT_EQ(box(exporter, ID_USE_OIT), 1);
    EXPECT_EQ(choice(exporter, ID_VERTEX_SPACE), "screen");
    exporter.remove_ui(nullptr, true);

    // An export with the file cleared says so.
    TESTS::Script_prompts prompts;
    exporter.set_prompts(&prompts);
    TESTS::Fake_root root;
    TESTS::Fake_view view(nullptr);
    view.selection = {"wood"};
    // No library behind the view: the selection answers no node, so nothing is tried.
    EXPECT_FALSE(exporter.export_shader(&root, &view));
}

TEST_F(Panels_display, FxComposerBoxesAndItsHandlerGoWithThePanel)
{
    Exporter_fxcomposer exporter;
    exporter.initialize();
    exporter.create_ui(handle(), 400, nullptr);
    wxWindow* panel = exporter.get_top_panel();
    ASSERT_NE(panel, nullptr);
    // A window with nothing pushed is its own event handler. A different answer means that
    // create_ui pushed one, which must be popped again before the window dies.
    EXPECT_NE(panel->GetEventHandler(), panel);
    EXPECT_EQ(box(exporter, ID_EXPORT_HLSL), 1);
    EXPECT_EQ(box(exporter, ID_EXPORT_CGFX), 1);
    control<wxCheckBox>(exporter, ID_EXPORT_HLSL)->SetValue(false);
    exporter.remove_ui(nullptr, false);
    EXPECT_FALSE(exporter.export_hlsl);
    EXPECT_TRUE(exporter.export_cgfx);
    EXPECT_EQ(exporter.get_top_panel(), nullptr);
    EXPECT_EQ(exporter.get_window(), nullptr);
    // A panel that is never closed by the host goes with the exporter, not after it.
    {
        // The block ends the exporter while its panel is still open, so its destructor has to take
        // the panel away.
        Exporter_fxcomposer other;
        other.initialize();
        other.create_ui(handle(), 400, nullptr);
    }
    T::pump_events(30);
    EXPECT_TRUE(m_host->GetChildren().empty());
}

TEST_F(Panels_display, APanelWhoseHostWindowGoesFirstLeavesNothingBehind)
{
    // Each panel pushes its handlers; the host destroys its window without closing the panel.
    Exporter_fxcomposer composer;
    Exporter_generic generic(Exporter_generic::GLSL);
    Exporter_base* exporters[] = {&composer, &generic};
    for (Exporter_base* exporter : exporters) {
        exporter->initialize();
        // Each exporter gets a host of its own, since the host is destroyed inside the loop and
        // m_host must last until TearDown.
        wxPanel* host = new wxPanel(m_frame, wxID_ANY);
        const std::string before = exporter->get_export_file_name();
        ASSERT_GT(exporter->create_ui(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(host)), 400,
                                      nullptr),
                  0);
        ASSERT_NE(exporter->get_top_panel(), nullptr);
        control<wxTextCtrl>(*exporter, ID_FILE_NAME)->SetValue("changed");
        // A child window is deleted at once, unlike a frame, so the pointers can be checked on the
        // next line without pumping events.
        host->Destroy();
        EXPECT_EQ(exporter->get_top_panel(), nullptr);
        EXPECT_EQ(exporter->get_window(), nullptr);
        // Nothing was confirmed: the file stays as it was, and a late close finds no panel.
        EXPECT_EQ(exporter->get_export_file_name(), before);
        EXPECT_FALSE(exporter->remove_ui(nullptr, false));
    }
    T::pump_events(30);
}

TEST_F(Panels_display, NoPanelWithoutAHostWindow)
{
    Exporter_generic exporter(Exporter_generic::HLSL_FX);
    exporter.initialize();
    // A handle of 0 names no window: create_ui answers 0, makes no panel, and the close that
    // follows has nothing to remove.
    EXPECT_EQ(exporter.create_ui(0, 400, nullptr), 0);
    EXPECT_EQ(exporter.get_top_panel(), nullptr);
    EXPECT_FALSE(exporter.remove_ui(nullptr, false));
}

TEST_F(Panels_display, TestExporterShowsItsFixedPanelAndExportsNothing)
{
    Exporter_default exporter;
    exporter.initialize();
    EXPECT_EQ(exporter.get_num_settings(), 0u);
    EXPECT_STREQ(exporter.get_language(), "none");
    EXPECT_GT(exporter.create_ui(handle(), 300, nullptr), 0);
    std::vector<std::string> labels;
    // Children come in the order they were made, so comparing the whole list fixes the number of
    // controls, their order and their labels together.
    for (wxWindow* child : exporter.get_top_panel()->GetChildren())
        labels.push_back(child->GetLabel().ToStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"a:", "", "...", "another exporter", "line 2", "r1", "r2",
                                                "create qv file", "button!"}));
    EXPECT_TRUE(exporter.remove_ui(nullptr, false));
    EXPECT_EQ(exporter.get_num_settings(), 0u);
    EXPECT_TRUE(exporter.export_shader(nullptr, nullptr));
}

} // namespace
