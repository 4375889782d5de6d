// The export manager and the export dialog with exporters that record what the host asks of
// them: settings restored and stored, one option panel at a time, OK and Cancel.
#include "prod/veskgui/export/export_mgr.h"
#include "prod/veskgui/export/export_window.h"

#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/testing/settings_restorer.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
using QV::VSETTINGS::Settings;
namespace T = QV::VWXHELPER::TESTING;

// Stands in for a plug-in exporter and writes each call of interest, prefixed with its name, into
// a list shared by the exporters of a test, so one comparison checks the calls and their order
// across exporters. Reference counting is only acted out: release() records the call and deletes
// nothing, because the objects are locals of the test body.
class Recording_exporter : public QV::VSDK::IExporter {
public:
    Recording_exporter(const char* name, std::vector<std::string>& calls) : m_name(name), m_calls(calls)
    {
        // One setting per exporter, with a key made from its name: "known" gets "key_known", so
        // two exporters in a test do not share a registry entry.
        settings = {{std::string("key_") + name, "default"}};
    }
    int reference() override { return 1; }
    void release() override { m_calls.push_back(m_name + " release"); }
    QV::VSDK::Interface* get_interface(int) override { return nullptr; }
    QV::VSDK::Interface* get_interface_target() override { return this; }
    bool export_shader(QV::VSDK::IVesk*, QV::VSDK::IGraph_view*) override
    {
        m_calls.push_back(m_name + " export");
        return exports;
    }
    int create_ui(unsigned long long parent, int width, QV::VSDK::IGraph_view*) override
    {
        m_calls.push_back(m_name + " create_ui");
        // The handle is the host panel's pointer as an integer, cast back here. The new panel is a
        // child of that host, with the width asked for and the height this exporter answers.
        m_panel = new wxPanel(reinterpret_cast<wxWindow*>(static_cast<std::uintptr_t>(parent)), wxID_ANY,
                              wxDefaultPosition, wxSize(width, height));
        return height;
    }
    bool remove_ui(QV::VSDK::IGraph_view*, bool cancelled) override
    {
        m_calls.push_back(m_name + (cancelled ? " remove_ui cancelled" : " remove_ui"));
        // The pointer is cleared after Destroy(), so a second removal is recorded but does not
        // touch a panel already gone.
        if (m_panel)
            m_panel->Destroy();
        m_panel = nullptr;
        return true;
    }
    void set_ui_size(int, int) override {}
    unsigned get_num_settings() override { return static_cast<unsigned>(settings.size()); }
    // The pointer refers to the stored string itself and holds only until that setting or the
    // vector changes.
    const char* get_setting_name(unsigned i) override { return i < settings.size() ? settings[i].first.c_str() : nullptr; }
    const char* get_setting_default(unsigned i) override { return i < settings.size() ? "default" : nullptr; }
    const char* get_setting_value(unsigned i) override { return i < settings.size() ? settings[i].second.c_str() : nullptr; }
    void set_setting_value(unsigned i, const char* value) override
    {
        if (i < settings.size())
            settings[i].second = value ? value : "";
    }
    const char* get_name() const override { return m_name.c_str(); }

    std::vector<std::pair<std::string, std::string>> settings;
    int height = 40;
    bool exports = true;

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
    wxPanel* m_panel = nullptr;
};

// Runs `act` on the export dialog once it is shown modally, while `show` runs.
void with_modal(const std::function<void()>& show, const std::function<void(Export_window*)>& act)
{
    // show() blocks in the dialog's modal loop, so the action has to come from a timer that fires
    // inside that loop. It looks every 50 ms until the dialog is modal. The flag is set before act
    // runs, so a later tick cannot act a second time. act must end the dialog, or show() does not
    // return; if no dialog appeared, the final check fails.
    bool seen = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            Export_window* dialog = dynamic_cast<Export_window*>(w);
            if (!seen && dialog && dialog->IsModal()) {
                seen = true;
                act(dialog);
                return;
            }
        }
    });
    timer.Start(50);
    show();
    timer.Stop();
    EXPECT_TRUE(seen);
}

// The click goes straight to the button's event handler, so no real mouse or keyboard input is
// needed. It is handled before press returns, and as a command event it can travel up from the
// button to the dialog.
void press(Export_window* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
}

// The manager holds the exporters a test registers, which live in the test's body: they are
// released before they go, also when a failed assertion leaves the body early (the fixture's
// own release then came too late and called into exporters already gone).
struct Exporters_released_at_end {
    ~Exporters_released_at_end() { Export_mgr::instance()->release_exporters(); }
};

// Gives each test a shown parent frame, an empty call list and settings that are put back
// afterwards. The export manager is shared by the tests, so its exporters are released between
// them.
class Export_window_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        m_frame = T::new_shown_frame("editor");
    }
    void TearDown() override
    {
        Export_mgr::instance()->release_exporters();
        m_frame->Destroy();
        // Destroying a top-level window is put off until events are handled, so the loop runs here
        // to let the frame go before the next test.
        T::pump_events(30);
    }
    // First, so that it goes last and also undoes what the other members leave in the settings.
    QV::VSETTINGS::TESTING::Settings_restorer m_settings;
    QV::LOG::TESTING::Log_capture m_log;
    wxFrame* m_frame = nullptr;
    std::vector<std::string> m_calls;
};

TEST_F(Export_window_display, SettingsAreRestoredRegisteredAndStored)
{
    Settings* settings = Settings::instance();
    // Registered before the exporter is added, as a loaded preference would be: add_exporter then
    // hands this value over and does not register the default.
    settings->register_setting("key_known", Settings::STRING, "from the preferences");
    Recording_exporter known("known", m_calls);
    Recording_exporter fresh("fresh", m_calls);
    // Declared after the exporters, because locals are destroyed in reverse order: the manager
    // lets go of them while they still exist.
    const Exporters_released_at_end released;
    Export_mgr* manager = Export_mgr::instance();
    EXPECT_FALSE(manager->add_exporter(nullptr));
    EXPECT_TRUE(manager->add_exporter(&known));
    EXPECT_TRUE(manager->add_exporter(&fresh));
    EXPECT_EQ(known.settings[0].second, "from the preferences");
    EXPECT_EQ(fresh.settings[0].second, "default");
    std::string value;
    ASSERT_TRUE(settings->get("key_fresh", value));
    EXPECT_EQ(value, "default");
    fresh.settings[0].second = "/tmp/chosen";
    manager->update_settings();
    ASSERT_TRUE(settings->get("key_fresh", value));
    EXPECT_EQ(value, "/tmp/chosen");
    // Index 1 is "fresh"; index 2 is one past the end of the two exporters and must call nothing,
    // which is why the list below holds a single export.
    manager->do_export(nullptr, nullptr, 1);
    manager->do_export(nullptr, nullptr, 2);
    manager->release_exporters();
    EXPECT_EQ(m_calls, (std::vector<std::string>{"fresh export", "known release", "fresh release"}));
    EXPECT_TRUE(manager->get_exporters().empty());
}

TEST_F(Export_window_display, AnExportThatWritesNothingIsLoggedByName)
{
    Recording_exporter writes("writes", m_calls);
    Recording_exporter refuses("Custom GLSL", m_calls);
    refuses.exports = false;
    const Exporters_released_at_end released;
    Export_mgr* manager = Export_mgr::instance();
    manager->add_exporter(&writes);
    manager->add_exporter(&refuses);
    std::string logged;
    QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(&logged);
    // The three outcomes of do_export: index 0 writes and logs no error, index 1 is refused and
    // logged by name, and index 2 lies outside the list, which gives false without an error.
    const struct {
        unsigned index;
        bool done;
        const char* log;
    } table[] = {
        {0, true, ""},
        {1, false, "Error! Export_mgr: the export with \"Custom GLSL\" failed.\n"},
        {2, false, ""},
    };
    for (const auto& row : table) {
        logged.clear();
        EXPECT_EQ(manager->do_export(nullptr, nullptr, row.index), row.done) << row.index;
        EXPECT_NE(logged.find(row.log), std::string::npos) << row.index << ": " << logged;
        // Searching for an empty text succeeds in any log, so the rows that expect silence need
        // this second check.
        if (!*row.log) {
            EXPECT_EQ(logged.find("Error!"), std::string::npos) << row.index << ": " << logged;
        }
    }
    // Through the dialog as well.
    with_modal([&] { manager->show_export_ui(m_frame, nullptr, nullptr, "Custom GLSL"); },
               [](Export_window* dialog) { press(dialog, wxID_OK); });
    // The capture points at a local string and is taken away before that string ends. The last row
    // of the table left no error in it, so the one found below comes from the dialog.
    QV::VWXHELPER::Vwxhelper_log::instance()->set_capture(nullptr);
    EXPECT_NE(logged.find("Error! Export_mgr: the export with \"Custom GLSL\" failed.\n"), std::string::npos)
        << logged;
}

TEST_F(Export_window_display, OnePanelAtATimeAndOnlyTheWidthChanges)
{
    Recording_exporter first("first", m_calls);
    Recording_exporter second("second exporter", m_calls);
    second.height = 90;
    // The heights differ, 40 for the first and 90 for the second, so the size checks below can
    // tell whose panel the dialog was fitted to.
    Export_window* dialog = new Export_window(m_frame, {&first, &second}, "nobody");
    EXPECT_EQ(dialog->GetTitle(), "Export options");
    EXPECT_EQ(dialog->get_exporter(), &first) << "an unknown name chooses the first exporter";
    EXPECT_EQ(dialog->get_choice_box()->GetValue(), "first");
    EXPECT_EQ(dialog->get_choice_box()->GetCount(), 2u);
    std::string last;
    ASSERT_TRUE(Settings::instance()->get("last_exporter", last));
    EXPECT_EQ(last, "first");
    EXPECT_TRUE(dialog->set_choice("second exporter"));
    // A name that is not found returns false and leaves the second exporter chosen.
    EXPECT_FALSE(dialog->set_choice("third"));
    EXPECT_EQ(dialog->get_exporter(), &second);
    const wxSize base = dialog->get_base_size();
    // Equal least and greatest heights, the base plus the panel's 90, fix the height, while -1 as
    // the greatest width means no limit.
    EXPECT_EQ(dialog->GetMinSize().GetHeight(), base.GetHeight() + 90);
    EXPECT_EQ(dialog->GetMaxSize().GetHeight(), base.GetHeight() + 90);
    EXPECT_EQ(dialog->GetMaxSize().GetWidth(), -1);
    // Setting the exporter that is already chosen must add no call: the list still ends with its
    // one create_ui.
    dialog->set_exporter(&second);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"first create_ui", "first remove_ui", "second exporter create_ui"}));
    dialog->Destroy();
}

// An exporter whose panel lays its rows out larger than the height it answers.
struct Understating_exporter : Recording_exporter {
    using Recording_exporter::Recording_exporter;
    int create_ui(unsigned long long parent, int width, QV::VSDK::IGraph_view* view) override
    {
        // The base call records create_ui and makes the small panel that remove_ui later destroys;
        // the large row is added to the host beside it.
        Recording_exporter::create_ui(parent, width, view);
        wxWindow* host = reinterpret_cast<wxWindow*>(static_cast<std::uintptr_t>(parent));
        wxBoxSizer* rows = new wxBoxSizer(wxVERTICAL);
        rows->Add(new wxPanel(host, wxID_ANY, wxDefaultPosition, wxSize(700, 160)), 0, wxALL, 4);
        host->SetSizer(rows);
        // The answer is far below what the sizer needs: 160 plus a border of 4 above and below is
        // 168.
        return 20;
    }
};

TEST_F(Export_window_display, a_panel_is_never_smaller_than_its_natural_size)
{
    Understating_exporter wide("wide", m_calls);
    Export_window* dialog = new Export_window(m_frame, {&wide}, "wide");
    const wxSize base = dialog->get_base_size();
    // The dialog must follow the sizer and not the answered 20: at least 168 above the base
    // height, and at least 700 + 8 = 708 wide.
    EXPECT_GE(dialog->GetMinSize().GetHeight(), base.GetHeight() + 160 + 8);
    EXPECT_GE(dialog->GetMinSize().GetWidth(), 700 + 8);
    EXPECT_GE(dialog->GetSize().GetWidth(), 700 + 8);
    dialog->Destroy();
}

TEST_F(Export_window_display, OkExportsAndCancelDoesNot)
{
    Recording_exporter only("only", m_calls);
    const Exporters_released_at_end released;
    Export_mgr* manager = Export_mgr::instance();
    manager->add_exporter(&only);
    // Cancel comes first and OK second on the same manager, so the list also shows that a
    // cancelled dialog does not keep the next one from building its panel and exporting.
    with_modal([&] { manager->show_export_ui(m_frame, nullptr, nullptr, "only"); },
               [&](Export_window* dialog) { press(dialog, wxID_CANCEL); });
    with_modal([&] { manager->show_export_ui(m_frame, nullptr, nullptr, "only"); },
               [&](Export_window* dialog) { press(dialog, wxID_OK); });
    // The cancelled round ends with its panel removal and has no export. In the OK round the panel
    // is removed before the export runs.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"only create_ui", "only remove_ui cancelled", "only create_ui",
                                                 "only remove_ui", "only export"}));
}

TEST_F(Export_window_display, WithoutExportersNothingIsBuilt)
{
    // With an empty list even the default choice finds nothing, so the exporter stays null and the
    // host panel has no children.
    Export_window* dialog = new Export_window(m_frame, {}, "");
    EXPECT_EQ(dialog->get_exporter(), nullptr);
    EXPECT_EQ(dialog->get_choice_box()->GetCount(), 0u);
    EXPECT_TRUE(dialog->get_host_panel()->GetChildren().empty());
    dialog->Destroy();
}

} // namespace
