// The render preview manager and the external-renderer window, driving the renderers of a
// test render plug-in loaded from its file: settings restored and stored, one option panel at
// a time, renders only on OK, and the end of the renderers.
#include "prod/veskgui/export/render_preview_mgr.h"
#include "prod/veskgui/export/rplugin_window.h"

#include "base/log/testing/log_capture.h"
#include "base/plug/plug.h"
#include "prod/veskgui/shader_export/testing/export_fakes.h"
#include "preview/shared/vsettings/testing/settings_restorer.h"
#include "preview/shared/vsettings/vsettings.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/panel.h>

#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
using QV::VSETTINGS::Settings;
namespace T = QV::VWXHELPER::TESTING;

// What a renderer of the plug-in noted since the last look, as it reports it in its setting.
std::string calls(QV::VSDK::IExternal_renderer* renderer)
{
    const std::string noted = renderer->get_setting_value(1);
    renderer->set_setting_value(1, "");
    return noted;
}

class Rplugin_window_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        m_module.bind();
        ASSERT_TRUE(m_module->load_library(TEST_RENDERER_PATH, false, nullptr, true));
        qv::base::Plugin* plugin = m_module->get_plugin("Test_renderer_plugin");
        ASSERT_NE(plugin, nullptr);
        ASSERT_STREQ(plugin->get_type(), "External_renderer_plugin");
        m_plugin = static_cast<QV::VSDK::IExternal_renderer_plugin*>(plugin);
        m_a = m_plugin->get_renderer(0);
        m_b = m_plugin->get_renderer(1);
        ASSERT_TRUE(m_a && m_b);
        EXPECT_EQ(m_plugin->get_renderer(2), nullptr);
        // The plug-in is never unloaded, so its renderers keep what an earlier test gave them:
        // each test starts them from their default option, with no calls noted.
        for (QV::VSDK::IExternal_renderer* renderer : {m_a, m_b}) {
            renderer->set_setting_value(0, renderer->get_setting_default(0));
            calls(renderer);
        }
        m_frame = T::new_shown_frame("editor");
    }
    void TearDown() override
    {
        Render_preview_mgr::instance()->cleanup();
        if (m_frame)
            m_frame->Destroy();
        T::pump_events(20);
        if (m_plugin)
            m_module->release_plugin(m_plugin);
        if (m_module.get())
            m_module->unload_library(TEST_RENDERER_PATH);
    }

    // The open render window, if there is one.
    static Rplugin_window* open_window()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<Rplugin_window*>(window))
                if (!found->IsBeingDeleted())
                    return found;
        return nullptr;
    }
    static void press(Rplugin_window* window, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(window->FindWindow(id));
        window->FindWindow(id)->GetEventHandler()->ProcessEvent(click);
        T::pump_events(10);
    }

    // First, so that it goes last and also undoes what the other members leave in the settings.
    QV::VSETTINGS::TESTING::Settings_restorer m_settings;
    QV::LOG::TESTING::Log_capture m_log;
    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> m_module{true};
    QV::VSDK::IExternal_renderer_plugin* m_plugin = nullptr;
    QV::VSDK::IExternal_renderer* m_a = nullptr;
    QV::VSDK::IExternal_renderer* m_b = nullptr;
    wxFrame* m_frame = nullptr;
    QV::SHADER_EXPORT::TESTING::Fake_root m_root;
    QV::SHADER_EXPORT::TESTING::Fake_view m_view;
};

TEST_F(Rplugin_window_display, settings_are_restored_stored_and_the_renderers_shut_down_at_the_end)
{
    Settings* settings = Settings::instance();
    // A value from the user preferences reaches the renderer; a new key gets the default.
    settings->register_setting("Test renderer A::option", Settings::STRING, "glossy");
    Render_preview_mgr* manager = Render_preview_mgr::instance();
    EXPECT_FALSE(manager->add_renderer(nullptr));
    EXPECT_TRUE(manager->add_renderer(m_a));
    EXPECT_TRUE(manager->add_renderer(m_b));
    EXPECT_EQ(calls(m_a), "option glossy");
    EXPECT_EQ(calls(m_b), "");
    EXPECT_TRUE(settings->is_setting_registered("Test renderer B::option"));
    m_b->set_setting_value(0, "matte");
    calls(m_b);
    manager->update_settings();
    std::string stored;
    EXPECT_TRUE(settings->get("Test renderer B::option", stored));
    EXPECT_EQ(stored, "matte");
    // Rendering directly: an index outside the list does nothing.
    manager->do_render(&m_root, &m_view, 2);
    manager->do_render(&m_root, &m_view, 1);
    EXPECT_EQ(calls(m_b), "render root view matte");
    manager->cleanup();
    EXPECT_EQ(calls(m_a), "shutdown, release");
    EXPECT_EQ(calls(m_b), "shutdown, release");
    EXPECT_TRUE(manager->get_renderers().empty());
}

TEST_F(Rplugin_window_display, the_window_renders_only_on_ok_and_builds_the_panel_each_time)
{
    Render_preview_mgr* manager = Render_preview_mgr::instance();
    manager->add_renderer(m_a);
    manager->add_renderer(m_b);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Rplugin_window* window = manager->show_renderer_ui(m_frame, &m_root, &m_view, nullptr);
        T::pump_events(10);
        ASSERT_EQ(open_window(), window);
        EXPECT_EQ(window->GetTitle(), "External renderer options");
        // With no name given the first renderer is chosen, and the rest of the program waits.
        EXPECT_EQ(window->get_renderer(), m_a);
        EXPECT_EQ(window->get_choice_box()->GetValue(), "Test renderer A");
        EXPECT_TRUE(window->is_made_modal());
        EXPECT_FALSE(m_frame->IsEnabled());
        EXPECT_EQ(calls(m_a), "set_window, create_ui");
        EXPECT_TRUE(manager->has_pending_view());
        press(window, Rplugin_window::ID_OK);
        EXPECT_EQ(calls(m_a), "remove_ui, render root view ");
        EXPECT_EQ(open_window(), nullptr);
        EXPECT_TRUE(m_frame->IsEnabled());
        EXPECT_FALSE(manager->has_pending_view());
        std::string last;
        EXPECT_TRUE(Settings::instance()->get("last_renderer", last));
        EXPECT_EQ(last, "Test renderer A");
    }
}

TEST_F(Rplugin_window_display, switching_renderers_and_closing_renders_nothing)
{
    Render_preview_mgr* manager = Render_preview_mgr::instance();
    manager->add_renderer(m_a);
    manager->add_renderer(m_b);
    Rplugin_window* window = manager->show_renderer_ui(m_frame, &m_root, &m_view, "Test renderer B");
    T::pump_events(10);
    EXPECT_EQ(window->get_renderer(), m_b);
    EXPECT_EQ(calls(m_b), "set_window, create_ui");
    // The list: the previous panel goes, the new renderer gets the window and builds its own.
    window->get_choice_box()->SetValue("Test renderer A");
    wxCommandEvent chosen(wxEVT_COMBOBOX, Rplugin_window::ID_RENDERER_CHOICE);
    chosen.SetEventObject(window->get_choice_box());
    window->get_choice_box()->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ(calls(m_b), "remove_ui");
    EXPECT_EQ(calls(m_a), "set_window, create_ui");
    EXPECT_EQ(window->get_renderer(), m_a);
    // Cancel: no panel removal, no render; the view waits for the next opening.
    press(window, Rplugin_window::ID_CANCEL);
    EXPECT_EQ(open_window(), nullptr);
    EXPECT_TRUE(m_frame->IsEnabled());
    EXPECT_EQ(calls(m_a), "");
    EXPECT_EQ(calls(m_b), "");
    EXPECT_TRUE(manager->has_pending_view());
    // The close box does the same.
    window = manager->show_renderer_ui(m_frame, &m_root, &m_view, "no such renderer");
    T::pump_events(10);
    EXPECT_EQ(window->get_renderer(), m_a);
    calls(m_a);
    window->Close();
    T::pump_events(10);
    EXPECT_EQ(open_window(), nullptr);
    EXPECT_TRUE(m_frame->IsEnabled());
    EXPECT_EQ(calls(m_a), "");
    // A render with no view waiting does nothing.
    manager->cleanup();
    calls(m_a);
    calls(m_b);
    manager->render_frame_callback(m_a);
    EXPECT_EQ(calls(m_a), "");
}

TEST_F(Rplugin_window_display, without_renderers_ok_does_nothing)
{
    Render_preview_mgr* manager = Render_preview_mgr::instance();
    Rplugin_window* window = manager->show_renderer_ui(m_frame, &m_root, &m_view, nullptr);
    T::pump_events(10);
    EXPECT_EQ(window->get_choice_box()->GetCount(), 0u);
    EXPECT_EQ(window->get_renderer(), nullptr);
    press(window, Rplugin_window::ID_OK);
    EXPECT_EQ(open_window(), window);
    press(window, Rplugin_window::ID_CANCEL);
    EXPECT_EQ(open_window(), nullptr);
}

} // namespace
