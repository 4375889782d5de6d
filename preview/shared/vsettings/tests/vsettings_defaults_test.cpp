/*
 * Pins the values the settings registry starts with and the text of system facts for each
 * platform. The first test reads the process-wide Settings::instance(), so it holds only while
 * nothing earlier in the same program has changed or added settings. The second parses each
 * platform's text into a Dictionary of its own and leaves the registry alone, so all four are
 * checked whatever system the test runs on.
 */
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using QV::VSETTINGS::Settings;
using QV::VWXHELPER::TESTING::Facade_capture;

TEST(Settings_defaults, the_registry_starts_with_the_table_and_the_system_facts)
{
    Facade_capture log;
    Settings* settings = Settings::instance();
    EXPECT_EQ(settings, Settings::instance());
    // The exact size of the registry: a default added or removed must be matched here.
    EXPECT_EQ(settings->get_registered_settings().size(), 136u);

    wxRect rect;
    ASSERT_TRUE(settings->get("log_window_rect", rect));
    EXPECT_EQ(rect, wxRect(50, 600, 650, 250));
    std::string text;
    // A typed read does not convert: the key that was just read as a rectangle gives false for a
    // string.
    EXPECT_FALSE(settings->get("log_window_rect", text));

    // Settings that their readers take as numbers or flags are registered with that type, so
    // the typed reads work and the preference file keeps the type.
    struct Typed {
        const char* key;
        Settings::Type type;
        const char* text;
    } typed[] = {
        {"vesk::gui::recent_projects_count", Settings::INT, "8"},
        {"vesk::size::vtool::treeview_toolbox_width", Settings::INT, "360"},
        {"vesk::gui::vtool::show_treeview_toolbox", Settings::BOOL, "1"},
        {"veskinternal::file::gui_resource_file", Settings::STRING, "veskmenu_prefs.vres"},
    };
    for (const Typed& row : typed) {
        EXPECT_EQ(settings->get_setting_type(row.key), row.type) << row.key;
        // Reading through the dictionary does convert, so the INT 8 comes back as "8" and the BOOL
        // true as "1".
        EXPECT_EQ(settings->peek_dict().get<std::string>(row.key, ""), row.text) << row.key;
    }
    int count = 0;
    ASSERT_TRUE(settings->get("vesk::gui::recent_projects_count", count));
    EXPECT_EQ(count, 8);
    bool shown = false;
    ASSERT_TRUE(settings->get("vesk::gui::vtool::show_treeview_toolbox", shown));
    EXPECT_TRUE(shown);

    ASSERT_TRUE(settings->get("vesk::shortcut::edit-preferences", text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(settings->get("vesk::shortcut::file-saveas", text));
    EXPECT_EQ(text, "Control+Alt+s");
    ASSERT_TRUE(settings->get("system::os::name", text));
    EXPECT_EQ(text, "LINUX");
    ASSERT_TRUE(settings->get("system::vesk::zelvanimages_dir", text));
    EXPECT_EQ(text, ".zelvanimages");
    ASSERT_TRUE(settings->get("veskinternal::gui::render_scene_min_size", text));
    EXPECT_EQ(text, "640 470");

    int width = 0;
    ASSERT_TRUE(settings->get("toolbox_width", width));
    EXPECT_EQ(width, 256);
    bool flag = false;
    ASSERT_TRUE(settings->get("hlsl_flip_tex2d_v", flag));
    EXPECT_TRUE(flag);

    // The expected paths are built from the install folder found at run time. One default ends in
    // a slash and the other does not.
    const std::string install = QV::VSETTINGS::get_vesk_install_dir();
    ASSERT_TRUE(settings->get("project_files_save", text));
    EXPECT_EQ(text, install + "/projects");
    ASSERT_TRUE(settings->get("exe_files_open", text));
    EXPECT_EQ(text, install + "/");
    // Starts at 5 so that the 0 must come from the registry.
    int index = 5;
    ASSERT_TRUE(settings->get("texture_files_index", index));
    EXPECT_EQ(index, 0);
}

TEST(Settings_defaults, the_other_system_texts_differ_where_their_systems_do)
{
    struct Case {
        std::string text;
        const char* name;
        const char* wildcard_exe;
        size_t lines;
    } cases[] = {
        {Settings::get_system_options_linux(), "LINUX", "*", 15},
        {Settings::get_system_options_winnt(), "WIN_NT", "*.exe", 17},
        {Settings::get_system_options_macosx(), "MACOSX", "*", 15},
        {Settings::get_system_options_unknown(), "Unknown", "*", 15},
    };
    for (const Case& c : cases) {
        QV::CONT::Dictionary facts;
        std::istringstream in(c.text);
        facts.read(in);
        // Each line must yield a key of its own: a line that failed to parse or repeated a key
        // would make the size smaller than the count.
        EXPECT_EQ(facts.size(), c.lines) << c.name;
        EXPECT_EQ(facts.get<std::string>("system::os::name", ""), c.name);
        EXPECT_EQ(facts.get<std::string>("system::os::wildcard_exe", ""), c.wildcard_exe);
    }
}

} // namespace
