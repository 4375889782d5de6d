/*
 * Checks the preferences page for the shader, texture and icon path sets, and the panel it holds.
 * The page's two transfer calls move the sets between the panel's fields, the settings and the
 * path module that holds the search paths. The fixture makes a temporary folder tree, starts the
 * global module on it and saves that state as the start-up paths. Log text is captured, and the
 * panel's questions go to replaced function members.
 */
#include "prod/veskgui/dialogs/preferences/vsettings_property_pathset.h"

#include "prod/veskgui/editor_module/mod_veskgui.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSETTINGS;
using QV::VESKGUI::Mod_veskgui;
using QV::VESKGUI::mod_veskgui;
using QV::VWXHELPER::TESTING::Facade_capture;
namespace T = QV::VWXHELPER::TESTING;

// Keeps the shader path as a plain string in memory, so that the module has something to set and
// read.
class Plain_shader_path : public QV::VESKGUI::Compiler_shader_path {
public:
    std::string get_shader_path() const override { return path; }
    void set_shader_path(const std::string& paths) override { path = paths; }
    void add_shader_paths(const std::string& paths) override { path += ":" + paths; }
    std::string path;
};

class Path_page_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        char pattern[] = "/tmp/path_page_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // /b and /d are used below as missing folders and must not be made here.
        for (const char* folder : {"/user", "/system", "/a", "/c"})
            ::mkdir((dir + folder).c_str(), 0700);
        ::setenv("QV_VESK_USER_DATA", (dir + "/user").c_str(), 1);
        // Comes after the user data variable is set, so start-up code that reads it sees the
        // temporary folder.
        Mod_veskgui::init();
        mod_veskgui->set_compiler_shader_path(std::unique_ptr<QV::VESKGUI::Compiler_shader_path>(new Plain_shader_path));
        for (const char* kind : {"shader", "texture", "icon"}) {
            mod_veskgui->peek_path_module()->set_path(kind, (dir + "/system").c_str());
            settings.register_setting((std::string("vesk::path::user_extension_pathset::") + kind).c_str(),
                                      Settings::STRING, "");
        }
        // Comes after the system folder is set for each kind, so that restore_startup_path brings
        // back that folder.
        mod_veskgui->save_startup_path();
        frame = T::new_shown_frame("path page parent");
        page = new Vsettings_property_pathset(frame, &settings, nullptr);
    }
    void TearDown() override
    {
        // The window goes before the module its page works with, and the folder tree goes last.
        frame->Destroy();
        T::pump_events(20);
        for (const char* kind : {"shader", "texture", "icon"})
            mod_veskgui->peek_path_module()->set_path(kind, "");
        Mod_veskgui::exit();
        ::unsetenv("QV_VESK_USER_DATA");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string stored(const char* kind)
    {
        // "?" marks a missing key, so that it cannot be mistaken for a stored empty set.
        return settings.peek_dict().get<std::string>(std::string("vesk::path::user_extension_pathset::") + kind, "?");
    }
    std::vector<std::string> search(const char* kind)
    {
        // Reads the live module, as opposed to the text that stored() finds in the settings.
        return get_path_list_from_path_module(kind, mod_veskgui->peek_path_module());
    }

    std::string dir;
    Settings settings;
    wxFrame* frame = nullptr;
    Vsettings_property_pathset* page = nullptr;
};

TEST_F(Path_page_display, sets_go_to_the_search_paths_and_the_registry)
{
    const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c", system = dir + "/system";
    settings.peek_dict().insert("vesk::path::user_extension_pathset::texture",
                                QV::CONT::Dictionary_value(c + ":"));
    ASSERT_TRUE(page->transfer_data_to_sheet());
    // A stored set is shown as it is, trailing separator and all.
    EXPECT_EQ(page->peek_panel()->get_pathset_str("texture"), c + ":");
    page->peek_panel()->set_pathset_str("shader", a + ":" + b);
    page->peek_panel()->set_pathset_str("icon", c);
    Facade_capture log;
    EXPECT_TRUE(page->transfer_data_from_sheet());
    EXPECT_EQ(log.take(), "Info: User extension path [shader] includes invalid path.\nignored path = [" + b + "].\n");
    // Only existing folders are searched; the stored set keeps the one missing for now.
    EXPECT_EQ(search("shader"), (std::vector<std::string>{system, a}));
    EXPECT_EQ(stored("shader"), a + ":" + b);
    EXPECT_EQ(search("texture"), (std::vector<std::string>{system, c}));
    // The trailing colon shown by the panel is gone once the set is stored again.
    EXPECT_EQ(stored("texture"), c);
    EXPECT_EQ(search("icon"), (std::vector<std::string>{system, c}));
    EXPECT_EQ(stored("icon"), c);

    // Taking a folder out of the texture set keeps it out after the start-up paths return.
    page->peek_panel()->set_pathset_str("texture", "");
    page->transfer_data_from_sheet();
    EXPECT_EQ(stored("texture"), "");
    // The start-up paths hold the system folder alone, so c coming back would mean that it had got
    // into them.
    mod_veskgui->restore_startup_path("texture");
    EXPECT_EQ(search("texture"), (std::vector<std::string>{system}));
}

TEST_F(Path_page_display, a_missing_key_leaves_the_panel_as_it_was)
{
    Settings bare;
    Vsettings_property_pathset lone(frame, &bare, nullptr);
    lone.peek_panel()->set_pathset_str("icon", "kept");
    Facade_capture log;
    // bare has none of the pathset keys, so the call reports failure and leaves the fields alone.
    EXPECT_FALSE(lone.transfer_data_to_sheet());
    EXPECT_EQ(log.take(), "Info: Internal Error! Vsettings_property_pathset::transfer_data_to_sheet: Some "
                          "pathset keywords missing.\n");
    EXPECT_EQ(lone.peek_panel()->get_pathset_str("icon"), "kept");
}

TEST_F(Path_page_display, update_and_enter_name_the_missing_folders)
{
    const std::string a = dir + "/a", b = dir + "/b", d = dir + "/d";
    Vsettings_pathset_panel_gui* panel = page->peek_panel();
    struct Case {
        const char* name;
        std::string field;
        bool agree;
        std::string asked;
        std::string after;
    };
    const std::string head = "Warning. Following paths are not exist.\n\n";
    // Folder a exists, b and d do not. Agreeing turns b:a:d into a; cancelling leaves it. In a::a
    // the middle piece is empty and counts as missing, while the repeated folder is kept, which
    // gives a:a.
    const std::vector<Case> cases = {
        {"all exist", a, true, "", a},
        {"empty", "", true, "", ""},
        {"two missing, agreed", b + ":" + a + ":" + d, true,
         head + "- " + b + "\n- " + d + "\n\n\nDo you want to remove these paths?\n", a},
        {"two missing, cancelled", b + ":" + a + ":" + d, false,
         head + "- " + b + "\n- " + d + "\n\n\nDo you want to remove these paths?\n", b + ":" + a + ":" + d},
        {"an empty piece", a + "::" + a, true, head + "- \n\n\nDo you want to remove these paths?\n", a + ":" + a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared anew for each case, so they stay empty when the panel has nothing to say.
        std::string asked, told;
        panel->ask = [&](const std::string& text) {
            asked = text;
            return c.agree;
        };
        panel->tell = [&](const std::string& text) { told = text; };
        panel->set_pathset_str("texture", c.field);
        panel->on_text_enter("texture");
        // Enter lists the same folders as Update, but as a notice. The expected text is the
        // question cut after its first run of three line breaks, plus a hint. The heading ends in
        // two breaks, so the cut falls behind the last missing folder.
        EXPECT_EQ(told, c.asked.empty() ? std::string()
                                        : c.asked.substr(0, c.asked.find("\n\n\n") + 3) +
                                              "Update can remove these paths.\n");
        EXPECT_EQ(panel->get_pathset_str("texture"), c.field);
        panel->on_push_update("texture");
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(panel->get_pathset_str("texture"), c.after);
    }
    Facade_capture log;
    // An unknown kind has no field: writing is logged and ignored, reading is logged and gives an
    // empty string.
    panel->set_pathset_str("sound", "x");
    EXPECT_EQ(panel->get_pathset_str("sound"), "");
    EXPECT_EQ(log.take(), "Info: Error! Vsettings_pathset_panel_gui::set_pathset_str.no such path_kind [sound]\n"
                          "Info: Error! Vsettings_pathset_panel_gui::get_pathset_str.no such path_kind [sound]\n");
}

TEST_F(Path_page_display, configurations_change_only_the_kinds_they_name)
{
    Vsettings_pathset_panel_gui* panel = page->peek_panel();
    panel->set_pathset_str("shader", "s");
    QV::CONT::Dictionary only_texture;
    // A key is the panel's prefix plus the kind. The unrelated key is accepted without changing a
    // field.
    only_texture.insert("Vsettings_pathset_panel_gui::pathset::texture", QV::CONT::Dictionary_value(std::string("t")));
    only_texture.insert("other", QV::CONT::Dictionary_value(std::string("o")));
    panel->set_configuration(only_texture);
    EXPECT_EQ(panel->get_pathset_str("shader"), "s");
    EXPECT_EQ(panel->get_pathset_str("texture"), "t");
    QV::CONT::Dictionary out;
    // The output is replaced and not added to, so this entry must vanish.
    out.insert("stale", QV::CONT::Dictionary_value(std::string("x")));
    panel->get_configuration(&out);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_FALSE(out.is_defined("stale"));
    EXPECT_EQ(out.get<std::string>("Vsettings_pathset_panel_gui::pathset::shader", ""), "s");
}

} // namespace
