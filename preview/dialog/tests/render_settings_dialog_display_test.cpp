// The scene-settings window on a real display, driven through its handlers with a host that
// answers the standard dialogs: lights, parameter fields, ambient colour, scene files.
#include "preview/dialog/render_settings_dialog.h"
#include "preview/module/mod_vrender.h"
#include "preview/renderer/default_renderer.h"
#include "preview/renderer/scene_settings.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "qv/vesk_graph.h"

#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using namespace QV::VRENDER;

// Both nodes of class Spot count as lights and the node of class Sky as an environment through the
// light_type and shader_type annotations, which this same source has to declare before it uses
// them.
const char* const CLASSES =
    "annotation light_type(String type);\n"
    "annotation shader_type(String type);\n"
    "shader Spot { input: float intensity = 1.0; output: Color result; void main() { result = Color(intensity); } }"
    " { light_type(\"spot\"); shader_type(\"light\"); };\n"
    "shader Sky { output: Color result; void main() { result = Color(0.5); } } { shader_type(\"environment\"); };\n";

// The order matters: the light shader chooser gets its names from the scene, and the tests answer
// with an index, 0 for "spot" and 1 for "lamp". "sky" is the one environment shader, so the
// drop-down has a single entry after its default.
const char* const NODES = "<node name=\"spot\" class=\"Spot\"/><node name=\"lamp\" class=\"Spot\"/>"
                          "<node name=\"sky\" class=\"Sky\"/>";

// Replaces the modal dialogs, which would block a test. A test sets the answers before it calls a
// handler, then reads questions and errors to see what the window asked and reported.
struct Answering_host : Render_settings_host {
    int shader = 0;
    wxColour colour;
    bool colour_ok = false;
    std::string open_path, save_path;
    bool overwrite = false;
    int questions = 0;
    std::vector<std::string> errors;

    // An index outside the list acts as a cancelled dialog. The sign is tested before the cast
    // because -1 as size_t would be a huge number.
    bool choose_shader(wxWindow*, const std::vector<std::string>& names, const std::string&, int* index) override
    {
        *index = shader;
        return shader >= 0 && size_t(shader) < names.size();
    }
    // The colour is written even when the answer is a cancel, so the window has to go by the
    // return value and not by what it finds in chosen.
    bool choose_colour(wxWindow*, const wxColour&, wxColour* chosen) override
    {
        *chosen = colour;
        return colour_ok;
    }
    // An empty path stands for a cancelled dialog, and so it does when saving.
    bool choose_open_file(wxWindow*, std::string* path) override
    {
        *path = open_path;
        return !open_path.empty();
    }
    bool choose_save_file(wxWindow*, std::string* path) override
    {
        *path = save_path;
        return !save_path.empty();
    }
    bool confirm_overwrite(wxWindow*, const std::string&) override
    {
        // Counted before the answer is given, so a refusal counts as a question too.
        ++questions;
        return overwrite;
    }
    void show_error(wxWindow*, const std::string& text) override { errors.push_back(text); }
    wxFont font;
    // A default-constructed wxFont is not a valid font; the window then keeps the toolkit's.
    wxFont window_font() const override { return font; }
};

// A font no default of the toolkit has.
wxFont marked_font() { return wxFont(17, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD); }

// Reads the whole file in one go. A missing file and an empty one both give an empty string.
std::string file_text(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Gives each test a fresh folder with a loaded scene of two light shaders and one environment
// shader. The renderer is shared by the whole process, so whatever a test changes in it has to be
// undone in TearDown().
class Render_settings_dialog_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, so no test goes on without a display or a
        // running compiler session.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        ASSERT_TRUE(m_session.running());
        Mod_vrender::init();
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/scene_dialog_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // load_scene() reads it. The project file below relies on the same.
        std::ofstream(m_folder + "/classes.kvd") << CLASSES;
        m_project = m_folder + "/project.xkvd";
        std::ofstream(m_project) << "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                                    "<korvid_code file_name=\"" + m_folder + "/classes.kvd\"/>" + NODES + "</root>";
        ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    }
    void TearDown() override
    {
        // The window works on the renderer, so it goes first. Close(true) leaves it no chance to
        // veto.
        if (m_dialog)
            m_dialog->Close(true);
        // The toolkit deletes closed top-level windows from its event loop, so events have to run
        // before the renderer is reset.
        T::pump_events(50);
        // Scene, graph library and ambient colour live in the singleton and would otherwise carry
        // over into the next test.
        m_renderer.initialize_scene();
        m_renderer.set_graph_library(nullptr);
        const float black[4] = {0, 0, 0, 0};
        m_renderer.set_scene_ambient(black);
        Mod_vrender::exit();
        // rmdir() removes only an empty folder, so a test that writes a file under a new name has
        // to add that name here. Removing a name that was not written does no harm.
        for (const char* name : {"/classes.kvd", "/project.xkvd", "/project.xml", "/other.xml", "/bad.xml"})
            std::remove((m_folder + name).c_str());
        rmdir(m_folder.c_str());
    }
    // The window owns the host; m_host is a plain pointer for setting answers and is valid only as
    // long as the window lives. A test that opens a second window closes the first one itself,
    // because m_dialog is overwritten here.
    Render_settings_dialog* open(const wxFont& font = wxFont())
    {
        m_host = new Answering_host;
        m_host->font = font;
        m_dialog = new Render_settings_dialog(nullptr, &m_renderer, nullptr, std::unique_ptr<Render_settings_host>(m_host));
        m_dialog->Show();
        return m_dialog;
    }

    // Declared before the session, so it is built first and destroyed last and covers the
    // session's whole life.
    QV::LOG::TESTING::Log_capture m_log{0xFFF};
    QV::GEN_GL::TESTING::Compiler_session m_session;
    Vesk_default_renderer& m_renderer = Vesk_default_renderer::get_singleton();
    // Null until open(). A test that closes the window without opening another sets it back to
    // null, or TearDown() would use a deleted window.
    Render_settings_dialog* m_dialog = nullptr;
    Answering_host* m_host = nullptr;
    std::string m_folder;
    std::string m_project;
};

// Both limits belong to the range: 256 and 1024 pass. Width and height are judged separately, and
// a bad one falls back to 400 or 420 while the good one stays, so "100 470" gives 400 x 470.
TEST_F(Render_settings_dialog_display, TheMinimumSizeComesFromItsSettingAndABadOneIsLogged)
{
    const struct {
        const char* text;
        wxSize size;
        // Numbers expected in the log, one entry per bad value. The width is corrected before the
        // height is judged, so "5 5" logs "(5 5)" and then "(400 5)". 1e30 appears as the largest
        // int, 2147483647.
        std::vector<std::string> lines;
    } table[] = {
        {"640 470", wxSize(640, 470), {}},
        {"256 1024", wxSize(256, 1024), {}},
        {"100 470", wxSize(400, 470), {"(100 470)"}},
        {"640 2000", wxSize(640, 420), {"(640 2000)"}},
        {"5 5", wxSize(400, 420), {"(5 5)", "(400 5)"}},
        {"1e30 300", wxSize(400, 300), {"(2147483647 300)"}},
    };
    QV::VSETTINGS::Settings* settings = QV::VSETTINGS::Settings::instance();
    // The settings are shared by the process, so the old value is kept and put back after the
    // loop.
    std::string before;
    settings->get("veskinternal::gui::render_scene_min_size", before);
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        // Set before open(), because the size is taken while the window is being built.
        ASSERT_TRUE(settings->set("veskinternal::gui::render_scene_min_size", row.text));
        // A capture for each row, so the count below does not include errors of earlier rows.
        QV::LOG::TESTING::Log_capture log(0xFFF);
        open();
        EXPECT_EQ(m_dialog->GetMinSize(), row.size);
        // The exact count catches surplus errors, which the search for single lines below would
        // miss.
        EXPECT_EQ(log.count(QV::LOG::SEV_ERROR, "render_scene_min_size is ot of range"), int(row.lines.size()));
        for (const std::string& numbers : row.lines)
            EXPECT_TRUE(log.has("Error! Render_settings_dialog::Render_settings_dialog: "
                                "veskinternal::gui::render_scene_min_size is ot of range " +
                                numbers + ", should be in (256 1024)"))
                << numbers;
        m_dialog->Close(true);
        // The window is gone after the events below, so TearDown() must not close it again.
        m_dialog = nullptr;
        T::pump_events(20);
    }
    settings->set("veskinternal::gui::render_scene_min_size", before.c_str());
}

// The colour dialog has 8 bits per channel and the scene has floats, so a round trip loses
// precision and range. The window must therefore write back only a colour that differs from the
// one it showed.
TEST_F(Render_settings_dialog_display, AmbientColourStaysAsItIsOnOkAndDoesNotWrap)
{
    const float hdr[4] = {1.5f, 0.25f, 0.0f, 1.0f};
    m_renderer.set_scene_ambient(hdr);
    open();
    // 1.5 * 255 is 382.5, which would wrap to 126 in a byte; it is held at 255. For green, 0.25 *
    // 255 is 63.75 and rounds to 64.
    EXPECT_EQ(m_dialog->get_ambient_colour().Red(), 255);
    EXPECT_EQ(m_dialog->get_ambient_colour().Green(), 64);
    // Confirming the colour it started from changes nothing.
    m_host->colour = m_dialog->get_ambient_colour();
    m_host->colour_ok = true;
    // Repeated, because an error that builds up might not show after one pass. Writing back would
    // turn 1.5 into 1.0 and 0.25 into 64/255, about 0.251.
    for (int i = 0; i < 3; ++i)
        m_dialog->on_ambient_color();
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 1.5f);
    EXPECT_EQ(m_renderer.get_scene_ambient()[1], 0.25f);
    m_host->colour = wxColour(255, 128, 0, 255);
    m_dialog->on_ambient_color();
    // Red was 255 before and after, yet it becomes 1.0: once one channel differs, the whole colour
    // is taken from the dialog.
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 1.0f);
    EXPECT_FLOAT_EQ(m_renderer.get_scene_ambient()[1], 128.0f / 255.0f);
    EXPECT_EQ(m_renderer.get_scene_ambient()[3], 1.0f);
    const float after = m_renderer.get_scene_ambient()[1];
    m_dialog->on_ambient_color();
    EXPECT_EQ(m_renderer.get_scene_ambient()[1], after);
    // The host still hands over black, but the cancel means that it must not reach the scene.
    m_host->colour_ok = false;
    m_host->colour = wxColour(0, 0, 0, 255);
    m_dialog->on_ambient_color();
    EXPECT_EQ(m_renderer.get_scene_ambient()[0], 1.0f);
}

// Goes through one growing scene, so later steps depend on earlier ones: three lights are added,
// the last is edited, then two are selected together, and finally the first is removed.
TEST_F(Render_settings_dialog_display, LightsAreAddedEditedAndRemoved)
{
    open();
    EXPECT_TRUE(m_dialog->get_add_button()->IsEnabled());
    m_host->shader = 0;
    m_dialog->on_add_light();
    m_host->shader = 1;
    m_dialog->on_add_light();
    m_dialog->on_add_light();
    ASSERT_EQ(m_renderer.get_light_count(), 3u);
    EXPECT_EQ(m_dialog->get_light_list()->GetCount(), 3u);
    // A new light becomes the only selected one. The list and the selected flags in the renderer
    // have to agree, since edits go to the selected lights.
    EXPECT_TRUE(m_dialog->get_light_list()->IsSelected(2));
    EXPECT_FALSE(m_dialog->get_light_list()->IsSelected(0));
    EXPECT_TRUE(m_renderer.get_light(2).selected);
    EXPECT_FALSE(m_renderer.get_light(0).selected);
    EXPECT_EQ(m_dialog->get_field(Render_settings_dialog::ID_SPREAD)->GetValue(), "45");
    EXPECT_EQ(m_dialog->get_shader_label()->GetLabel(), "lamp");
    EXPECT_EQ(m_dialog->get_type_choice()->GetSelection(), 1);
    // Typing goes to the selected light; text that is no number changes nothing.
    struct Case {
        int field;
        // The cases run in order and a refused text leaves the value of the case before. After "
        // -1" the four refused texts keep -1, until 3e38 is accepted, as it lies below the largest
        // float of about 3.4e38.
        const char* text;
        float x;
    } cases[] = {{Render_settings_dialog::ID_POS_X, "2.5", 2.5f},
                 {Render_settings_dialog::ID_POS_X, "abc", 2.5f},
                 {Render_settings_dialog::ID_POS_X, "3x", 2.5f},
                 {Render_settings_dialog::ID_POS_X, "", 2.5f},
                 {Render_settings_dialog::ID_POS_X, " -1", -1.0f},
                 // Beyond a float: refused, not stored as infinity.
                 {Render_settings_dialog::ID_POS_X, "1e39", -1.0f},
                 {Render_settings_dialog::ID_POS_X, "-3.5e38", -1.0f},
                 {Render_settings_dialog::ID_POS_X, "inf", -1.0f},
                 {Render_settings_dialog::ID_POS_X, "nan", -1.0f},
                 {Render_settings_dialog::ID_POS_X, "3e38", 3e38f}};
    for (const Case& c : cases) {
        // SetValue() sends the same text event as typing does, so the field's handler runs without
        // a call from here.
        m_dialog->get_field(c.field)->SetValue(c.text);
        EXPECT_EQ(m_renderer.get_light(2).position[0], c.x) << c.text;
        // Light 0 is not selected, so its x has to stay 0 through all cases.
        EXPECT_EQ(m_renderer.get_light(0).position[0], 0.0f) << c.text;
    }
    m_dialog->get_field(Render_settings_dialog::ID_DISTANCE)->SetValue("1e39");
    EXPECT_TRUE(std::isfinite(m_renderer.get_light(2).distance_limit));
    m_dialog->get_field(Render_settings_dialog::ID_SPREAD)->SetValue("90");
    // The field takes degrees and the light stores radians: 90 becomes pi / 2. The 45 seen above
    // is likewise in degrees.
    EXPECT_FLOAT_EQ(m_renderer.get_light(2).spread, 1.5707964f);

    // Two lights that differ only in x: the x field is empty, the others show what they share.
    m_dialog->get_light_list()->SetSelection(1);
    // Selecting from code sends no event, so the handler is called by hand here and below. Light 2
    // was already selected, and the list allows several, so lights 1 and 2 are now selected
    // together.
    m_dialog->on_light_list_selected();
    EXPECT_EQ(m_dialog->get_field(Render_settings_dialog::ID_POS_X)->GetValue(), "");
    // The box has three states; checked means that both lights are on, not just one of them.
    EXPECT_EQ(m_dialog->get_on_box()->Get3StateValue(), wxCHK_CHECKED);

    // SetSelection() adds to the selection in a list that allows several, so the old one is
    // cleared first. Otherwise more than light 0 would be removed.
    m_dialog->get_light_list()->DeselectAll();
    m_dialog->get_light_list()->SetSelection(0);
    m_dialog->on_light_list_selected();
    m_dialog->on_remove_light();
    ASSERT_EQ(m_renderer.get_light_count(), 2u);
    // After the removal the selection sits on index 1, the last of the two lights left.
    EXPECT_TRUE(m_dialog->get_light_list()->IsSelected(1));
    m_dialog->get_light_list()->DeselectAll();
    m_dialog->on_light_list_selected();
    // With no light selected there is nothing to edit, so the field is disabled.
    EXPECT_FALSE(m_dialog->get_field(Render_settings_dialog::ID_POS_X)->IsEnabled());
}

// Entry 0 stands for no shader of the scene's own, which the renderer reports as null. The scene
// shaders follow it, and "spot" and "lamp" must not appear, being lights.
TEST_F(Render_settings_dialog_display, EnvironmentDropDownOffersDefaultAndTheSceneShaders)
{
    open();
    wxChoice* environment = m_dialog->get_environment_choice();
    ASSERT_EQ(environment->GetCount(), 2u);
    EXPECT_EQ(environment->GetString(0), "[default]");
    EXPECT_EQ(environment->GetString(1), "sky");
    EXPECT_EQ(environment->GetSelection(), 0);
    environment->SetSelection(1);
    m_dialog->on_environment_selected();
    QV::VSDK::IGraph_node* current = m_renderer.get_environment_shader();
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->get_name(), "sky");
    // The getter hands over a reference that the caller has to give back. The null result below
    // needs no release.
    current->release();
    environment->SetSelection(0);
    m_dialog->on_environment_selected();
    EXPECT_EQ(m_renderer.get_environment_shader(), nullptr);
}

// A settings file that was merely found next to the project is not overwritten unasked. The test
// follows one file from that state to the scene's own, then tries saving under another name and
// loading a broken file.
TEST_F(Render_settings_dialog_display, TheFileBesideTheProjectIsReplacedOnlyAfterAYes)
{
    Scene_settings beside;
    beside.environment = "sky";
    std::string error;
    const std::string path = m_folder + "/project.xml";
    ASSERT_TRUE(write_scene_settings_file(path, beside, false, &error)) << error;
    // SetUp() loaded the project before this file existed. Loading again lets the renderer find
    // project.xml, which has the project's name with another ending.
    ASSERT_TRUE(m_renderer.load_scene(m_project.c_str(), nullptr, nullptr));
    ASSERT_EQ(m_renderer.get_scene_settings_file(), path);
    const std::string before = file_text(path);
    open();
    m_host->shader = 0;
    m_dialog->on_add_light();
    m_host->overwrite = false;
    m_dialog->on_save_scene();
    EXPECT_EQ(m_host->questions, 1);
    // The light added above makes the scene differ from the file, so an unwanted write would show
    // in the text.
    EXPECT_EQ(file_text(path), before);
    m_host->overwrite = true;
    m_dialog->on_save_scene();
    EXPECT_EQ(m_host->questions, 2);
    Scene_settings written;
    ASSERT_TRUE(read_scene_settings_file(path, &written, &error)) << error;
    // Read back from disk, to prove that the yes led to a write and not just to a changed state.
    EXPECT_EQ(written.lights.size(), 1u);
    // Once the user said yes, the file is the scene's own.
    m_dialog->on_save_scene();
    EXPECT_EQ(m_host->questions, 2);

    m_host->save_path = m_folder + "/other.xml";
    m_dialog->on_save_scene_as();
    EXPECT_EQ(m_renderer.get_scene_settings_file(), m_folder + "/other.xml");
    // Refreshes the label at once instead of waiting for a repaint.
    m_dialog->update_ui();
    EXPECT_EQ(m_dialog->get_scene_label()->GetLabel(), wxString(m_folder + "/other.xml"));

    // Neither element is closed, so the file is not well-formed XML and reading has to fail.
    std::ofstream(m_folder + "/bad.xml") << "<root><light_instance>";
    m_host->open_path = m_folder + "/bad.xml";
    m_dialog->on_load_scene();
    EXPECT_EQ(m_host->errors, (std::vector<std::string>{"Error reading file"}));
    // A failed load leaves the scene as it was: the light added at the start is still there, and
    // the settings file is still the one saved last.
    EXPECT_EQ(m_renderer.get_light_count(), 1u);
    EXPECT_EQ(m_renderer.get_scene_settings_file(), m_folder + "/other.xml");
}

// The lights sit in a left pane and their parameters in a right pane of a splitter whose sash
// the user can drag anywhere; the shader and file rows stay with the window below it.
TEST_F(Render_settings_dialog_display, TheLightsAndTheirParametersAreTwoPanesOfASplitter)
{
    // The editor's font makes the toolkit's text fields taller than its own does.
    open(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    wxSplitterWindow* splitter = m_dialog->get_splitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->GetParent(), m_dialog);
    EXPECT_EQ(splitter->GetId(), int(Render_settings_dialog::ID_SPLITTER));
    EXPECT_EQ(splitter->GetName(), "splitter");
    ASSERT_TRUE(splitter->IsSplit());
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(splitter->GetSashPosition(), 200);
    // Zero lets the sash go to any position; a larger minimum would push back the move to 10
    // further down.
    EXPECT_EQ(splitter->GetMinimumPaneSize(), 0);
    wxWindow* left = splitter->GetWindow1();
    wxWindow* right = splitter->GetWindow2();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->GetId(), int(Render_settings_dialog::ID_LEFT_PANE));
    EXPECT_EQ(right->GetId(), int(Render_settings_dialog::ID_RIGHT_PANE));

    // Pairs each control with the window that has to be its direct parent. Controls without a
    // getter are looked up by their id.
    const struct {
        const char* what;
        wxWindow* control;
        wxWindow* parent;
    } parents[] = {
        {"light list", m_dialog->get_light_list(), left},
        {"On", m_dialog->get_on_box(), right},
        {"light type", m_dialog->get_type_choice(), right},
        {"position x", m_dialog->get_field(Render_settings_dialog::ID_POS_X), right},
        {"distance limit", m_dialog->get_field(Render_settings_dialog::ID_DISTANCE), right},
        {"light shader label", m_dialog->get_shader_label(), right},
        {"Add light...", m_dialog->get_add_button(), right},
        {"Remove light", m_dialog->FindWindow(Render_settings_dialog::ID_REMOVE), right},
        {"Ambient Color", m_dialog->FindWindow(Render_settings_dialog::ID_AMBIENT), right},
        {"volume shader", m_dialog->get_volume_choice(), m_dialog},
        {"environment shader", m_dialog->get_environment_choice(), m_dialog},
        {"current scene label", m_dialog->get_scene_label(), m_dialog},
        {"Close", m_dialog->FindWindow(Render_settings_dialog::ID_CLOSE), m_dialog},
    };
    for (const auto& row : parents) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.control, nullptr);
        EXPECT_EQ(row.control->GetParent(), row.parent);
    }

    // At the size it opens with, every control of the right pane lies inside the pane at its
    // full height and every row below the splitter inside the window, once the window manager
    // has given the window its size.
    T::pump_until(
        [&] {
            // Waits until no control is squeezed. The height test after the loop rejects the small
            // size the pane may have before its first layout. The result is not checked, because
            // the checks below name the control that fails.
            for (wxWindow* child : right->GetChildren())
                if (child->GetSize().GetHeight() < child->GetEffectiveMinSize().GetHeight())
                    return false;
            return right->GetSize().GetHeight() > 100;
        },
        30000);
    // GetRight() and GetBottom() give the last pixel inside the rectangle, hence the strict
    // comparison: a control 200 wide at x 0 ends at 199 and fits an area of 200.
    const auto inside = [](wxWindow* control, wxWindow* area) {
        const wxRect rect = control->GetRect();
        const wxSize room = area->GetClientSize();
        return rect.GetLeft() >= 0 && rect.GetTop() >= 0 && rect.GetRight() < room.GetWidth() &&
               rect.GetBottom() < room.GetHeight();
    };
    for (wxWindow* child : right->GetChildren()) {
        EXPECT_TRUE(inside(child, right)) << child->GetLabel() << " " << child->GetRect().GetBottom();
        // A row without room is squeezed below its height; one pushed out of its group lies
        // over another.
        EXPECT_GE(child->GetSize().GetHeight(), child->GetEffectiveMinSize().GetHeight()) << child->GetLabel();
        for (wxWindow* other : right->GetChildren()) {
            // Group boxes are siblings of the controls they surround and overlap them by design,
            // so they are left out.
            if (other != child && !dynamic_cast<wxStaticBox*>(child) && !dynamic_cast<wxStaticBox*>(other)) {
                EXPECT_FALSE(child->GetRect().Intersects(other->GetRect()))
                    << child->GetLabel() << " over " << other->GetLabel();
            }
        }
    }
    for (wxWindow* child : m_dialog->GetChildren())
        EXPECT_TRUE(inside(child, m_dialog)) << child->GetLabel() << " " << child->GetRect().GetBottom();
    // Each label sits beside its fields.
    const wxWindow* position_x = m_dialog->get_field(Render_settings_dialog::ID_POS_X);
    const wxWindow* distance = m_dialog->get_field(Render_settings_dialog::ID_DISTANCE);
    for (wxWindow* child : right->GetChildren()) {
        const wxString label = child->GetLabel();
        const wxWindow* field = label == "Position:" ? position_x : label == "Distance Limit:" ? distance : nullptr;
        // The cast keeps out other controls, such as a group box, that carry the same text.
        if (field && dynamic_cast<wxStaticText*>(child)) {
            EXPECT_TRUE(child->GetRect().GetTop() >= field->GetRect().GetTop() &&
                        child->GetRect().GetBottom() <= field->GetRect().GetBottom())
                << label;
        }
    }

    // The list fills its pane and follows the sash; with no minimum pane size the sash goes
    // close to the edge.
    m_dialog->SetSize(wxSize(800, 500));
    m_dialog->Layout();
    // The resize may arrive later through the window manager, so the widths are measured only once
    // the splitter has grown.
    T::pump_until([&] { return splitter->GetSize().GetWidth() > 700; }, 30000);
    const int list_before = m_dialog->get_light_list()->GetSize().GetWidth();
    // The pane is 200 wide; the list fills it except for some margin.
    EXPECT_GT(list_before, 150);
    EXPECT_LT(list_before, 200);
    splitter->SetSashPosition(400);
    // Applies the new sash position to the panes now instead of at the next idle time.
    splitter->UpdateSize();
    EXPECT_EQ(splitter->GetSashPosition(), 400);
    // The sash moved from 200 to 400 and the margins stay the same, so the list must grow by
    // exactly 200.
    EXPECT_TRUE(T::pump_until([&] { return m_dialog->get_light_list()->GetSize().GetWidth() == list_before + 200; },
                              30000))
        << m_dialog->get_light_list()->GetSize().GetWidth();
    EXPECT_EQ(left->GetSize().GetWidth(), 400);
    EXPECT_GE(right->GetPosition().x, 400);
    splitter->SetSashPosition(10);
    splitter->UpdateSize();
    EXPECT_EQ(splitter->GetSashPosition(), 10);
    // Even a pane only 10 wide must not be dropped from the split.
    EXPECT_TRUE(splitter->IsSplit());

    // A repaint refills the dropdowns and the scene label, as the panes cover most of the frame.
    m_renderer.set_scene_settings_file(m_folder + "/other.xml");
    // Only the renderer was told of the new file name. update_ui() is not called, so the label can
    // change only through the repaint asked for here.
    m_dialog->invalidate_ui();
    EXPECT_TRUE(T::pump_until(
        [&] { return m_dialog->get_scene_label()->GetLabel() == wxString(m_folder + "/other.xml"); }, 30000));
}

// The window and every control in it take the editor's font.
TEST_F(Render_settings_dialog_display, TheWindowAndItsControlsTakeTheFontGiven)
{
    open(marked_font());
    const struct {
        const char* what;
        wxWindow* window;
    } windows[] = {
        {"window", m_dialog},
        {"light list", m_dialog->get_light_list()},
        {"On", m_dialog->get_on_box()},
        {"position x", m_dialog->get_field(Render_settings_dialog::ID_POS_X)},
        {"light shader label", m_dialog->get_shader_label()},
        {"environment shader", m_dialog->get_environment_choice()},
        {"current scene label", m_dialog->get_scene_label()},
        {"Close", m_dialog->FindWindow(Render_settings_dialog::ID_CLOSE)},
    };
    // Size and weight together identify the marked font, and both differ from the toolkit's
    // defaults.
    for (const auto& row : windows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.window, nullptr);
        EXPECT_EQ(row.window->GetFont().GetPointSize(), 17);
        EXPECT_EQ(row.window->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    }
    // The first window is closed before open() replaces the pointers to it and to its host.
    m_dialog->Close(true);
    T::pump_events(20);
    // Without a font the toolkit's stays.
    open();
    EXPECT_NE(m_dialog->get_light_list()->GetFont().GetPointSize(), 17);
}

// The window is created by the renderer through the factory and not by open(), so m_dialog stays
// null and the test closes the window itself.
TEST_F(Render_settings_dialog_display, EditSettingsOpensOneWindowAndClosingForgetsIt)
{
    const Scene_settings_view_factory factory = render_settings_dialog_factory(&marked_font);
    m_renderer.edit_settings(0, factory);
    Scene_settings_view* view = m_renderer.get_settings_view();
    ASSERT_NE(view, nullptr);
    Render_settings_dialog* shown = dynamic_cast<Render_settings_dialog*>(view);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->get_light_list()->GetFont().GetPointSize(), 17);
    // A second call while the window is open must keep the same view, not build another.
    m_renderer.edit_settings(0, factory);
    EXPECT_EQ(m_renderer.get_settings_view(), view);
    // Neither view nor shown may be used after this, since the events below let the window be
    // deleted.
    view->close_view();
    T::pump_events(50);
    EXPECT_EQ(m_renderer.get_settings_view(), nullptr);
    // Without a factory nothing opens.
    m_renderer.edit_settings(0, Scene_settings_view_factory());
    EXPECT_EQ(m_renderer.get_settings_view(), nullptr);
}

} // namespace
