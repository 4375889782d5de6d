/*
 * Runs the editor module without a main window and checks what it leaves in the settings, the
 * logs, the search paths and the preference file. The fixture starts the module and gives it a
 * compiler path kept in a plain string; a test then usually passes options to setup_veskgui_module
 * and reads the effects back. Preferences are written by Mod_veskgui::exit, so tests of the file
 * call it themselves before reading. Settings is a shared instance that outlives the module, which
 * is why several tests end by putting values back.
 */
#include "prod/veskgui/editor_module/mod_veskgui.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/vesk_graph.h"
#include "preview/shared/vsettings/vsettings_file_util.h"
#include "prod/veskgui/vundo/mod_vundo.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using QV::VESKGUI::Compiler_shader_path;
using QV::VESKGUI::Mod_veskgui;
using QV::VESKGUI::mod_veskgui;
using QV::VSETTINGS::Settings;
using QV::VWXHELPER::TESTING::Facade_capture;

// Empties the folder first, so that files from an earlier run can't influence a test. Two users of
// one name would wipe each other's files, so each name has to be used in one place only.
std::string fresh_folder(const std::string& name)
{
    const fs::path folder = fs::path(VESK_TEST_BINARY_DIR) / "editor_module" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// The result of the read is dropped, so a file that can't be read shows up only through what the
// caller expects of the text.
std::string read_file(const std::string& path)
{
    std::string text;
    QV::DISK::read_file_to_string(path, text);
    return text;
}

void write_file(const std::string& path, const std::string& text)
{
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the next line of a test reads it. A file that exists is cut to nothing first and keeps
    // its mode.
    std::ofstream(path, std::ios::binary) << text;
}

// A missing key comes back as "<absent>", which keeps it apart from a key with an empty value.
std::string dict_text(const char* key)
{
    return Settings::instance()->peek_dict().get<std::string>(key, "<absent>");
}

// The compiler's shader path as a plain text, with the calls that changed it.
class Recorded_shader_path : public Compiler_shader_path
{
public:
    // The string stays with the fixture, which can so set the path directly and still read it
    // after the module has deleted this object.
    explicit Recorded_shader_path(std::string* path) : m_path(path) {}
    std::string get_shader_path() const override { return *m_path; }
    void set_shader_path(const std::string& paths) override { *m_path = paths; }
    // The colon goes in only between entries: adding "/a" to an empty path gives "/a", and adding
    // "/b" then gives "/a:/b".
    void add_shader_paths(const std::string& paths) override
    {
        *m_path += (m_path->empty() ? "" : ":") + paths;
    }

private:
    std::string* m_path;
};

// Counts the messages that reach it in an int of the test, since the module owns the target once
// the factory has returned it.
class Counting_target : public QV::LOG::ILog_target
{
public:
    explicit Counting_target(int* lines) : m_lines(lines) {}
    bool message(QV::LOG::Module_id, QV::LOG::ILogger::Category, int, int, const char*,
                 const char*, bool) override
    {
        ++*m_lines;
        return false;
    }

private:
    int* m_lines;
};

// Each test runs the editor module over a user data folder of its own.
class Editor_module : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change of the variable. The flag keeps an unset variable apart from an empty
        // one, so that TearDown can restore either.
        const char* previous = std::getenv("QV_VESK_USER_DATA");
        m_had_user_data = previous != nullptr;
        m_previous_user_data = previous ? previous : "";
        // Only the parent folder is made here. The "user" folder itself is missing at the start,
        // so a test that wants files in it has to create it first.
        m_user = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "/user";
        setenv("QV_VESK_USER_DATA", m_user.c_str(), 1);
        Mod_veskgui::init();
        mod_veskgui->set_compiler_shader_path(
            std::unique_ptr<Compiler_shader_path>(new Recorded_shader_path(&m_compiler_path)));
    }
    void TearDown() override
    {
        // exit can write the preference file, so it runs while the variable still names this
        // test's folder and before the caller's own value is put back.
        Mod_veskgui::exit();
        if (m_had_user_data)
            setenv("QV_VESK_USER_DATA", m_previous_user_data.c_str(), 1);
        else
            unsetenv("QV_VESK_USER_DATA");
    }

    // The options of a run that shows no log window.
    static Dictionary quiet_options()
    {
        Dictionary options;
        options.insert("veskinternal::cmdopt::is_enable_log_window",
                       Dictionary_value(std::string("0")));
        return options;
    }

    std::string m_user;
    std::string m_compiler_path;
    // 0xFFF is 4095, the mask that verbosity 11 gives in the table further down. As a member the
    // capture is there before SetUp and until after TearDown, so it also sees what the module logs
    // while starting and ending.
    QV::LOG::TESTING::Log_capture m_log{0xFFF};

private:
    bool m_had_user_data = false;
    std::string m_previous_user_data;
};

// With no preference file the load fails and the registered defaults stand; exit then writes them
// out. The keys are collected line by line to check their order, and the rows of the table are
// looked for anywhere in the text.
TEST_F(Editor_module, a_first_run_writes_the_defaults_sorted_without_internal_keys)
{
    Facade_capture facade;
    Dictionary options = quiet_options();
    mod_veskgui->setup_veskgui_module(options);
    const std::string prefs = m_user + "/user_prefs.xml";
    EXPECT_EQ(mod_veskgui->get_user_pref_path(), prefs);
    EXPECT_TRUE(m_log.contains("loading user preference file [" + prefs + "]"));
    EXPECT_TRUE(m_log.contains("load [" + prefs + "] failed, using default values."));
    // This call writes the file. The second exit in TearDown finds no instance and does nothing.
    Mod_veskgui::exit();
    EXPECT_EQ(mod_veskgui, nullptr);

    const std::string text = read_file(prefs);
    ASSERT_EQ(text.compare(0, 7, "<root>\n"), 0) << text;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> keys;
    while (std::getline(in, line)) {
        const std::size_t start = line.find("name=\"");
        if (start == std::string::npos)
            continue;
        // The 6 skips name=" up to the first letter of the key, and the length runs to the closing
        // quote. For name="toolbox_width" that gives the 13 letters of toolbox_width.
        keys.push_back(line.substr(start + 6, line.find('"', start + 6) - start - 6));
        // "veskinternal" has 12 letters, so this compares just the start of the key and catches
        // whatever follows the prefix.
        EXPECT_NE(keys.back().compare(0, 12, "veskinternal"), 0) << line;
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const char* const expected[] = {
        "  <setting name=\"show_startup_warnings\" type=\"bool\" value=\"true\"/>\n",
        "  <setting name=\"show_toolbox\" type=\"bool\" value=\"false\"/>\n",
        "  <setting name=\"toolbox_width\" type=\"int\" value=\"256\"/>\n",
        "  <setting name=\"show_param_editor\" type=\"bool\" value=\"true\"/>\n",
        "  <setting name=\"param_editor_width\" type=\"int\" value=\"316\"/>\n",
        "  <setting name=\"show_log_window\" type=\"bool\" value=\"false\"/>\n",
        ("  <setting name=\"log_window_rect\" type=\"rect\" x=\"50\" y=\"600\" width=\"650\" "
         "height=\"250\"/>\n"),
        "  <setting name=\"log_verbosity\" type=\"int\" value=\"7\"/>\n",
        "  <setting name=\"cg_flip_tex2d_v\" type=\"bool\" value=\"false\"/>\n",
        "  <setting name=\"hlsl_flip_tex2d_v\" type=\"bool\" value=\"true\"/>\n",
        "  <setting name=\"catia_interfaces\" type=\"bool\" value=\"false\"/>\n",
        "  <setting name=\"treeview_shader_height\" type=\"int\" value=\"0\"/>\n",
        "  <setting name=\"shader_manager_collapsed\" type=\"bool\" value=\"false\"/>\n",
        "  <setting name=\"undo_enabled\" type=\"bool\" value=\"true\"/>\n",
        "  <setting name=\"undo_queue_size\" type=\"int\" value=\"50\"/>\n",
        "  <setting name=\"auto_reload_kvd\" type=\"bool\" value=\"true\"/>\n",
        "  <setting name=\"preview_gamma\" type=\"float\" value=\"1.8\"/>\n",
        "  <setting name=\"lod_threshold\" type=\"float\" value=\"0.025\"/>\n",
        "  <setting name=\"default_light_intensity\" type=\"float\" value=\"3.14159\"/>\n",
        "  <setting name=\"vesk::gui::recent_projects_count\" type=\"int\" value=\"8\"/>\n",
    };
    for (const char* row : expected)
        EXPECT_NE(text.find(row), std::string::npos) << row;
    // Options of the run itself are not the user's preferences.
    EXPECT_EQ(text.find("is_enable_log_window"), std::string::npos);
}

// Follows values from three sources: the preference file, the debug option file and the options of
// the run. The last two hold for the run only, and at exit each overridden key goes back to its
// former value, unless it was changed with Settings::set in the meantime.
TEST_F(Editor_module, run_options_win_for_the_run_and_the_preferences_keep_their_values)
{
    const std::string prefs = m_user + "/user_prefs.xml";
    fs::create_directories(m_user);
    write_file(prefs, "<root>\n"
                      "  <setting name=\"log_verbosity\" type=\"int\" value=\"5\"/>\n"
                      "  <setting name=\"show_toolbox\" type=\"bool\" value=\"true\"/>\n"
                      "  <setting name=\"param_editor_width\" type=\"int\" value=\"400\"/>\n"
                      "</root>\n");
    const std::string debug_file = fs::path(m_user).parent_path().string() + "/debug.opt";
    write_file(debug_file, "# tuning\n"
                           "veskinternal::io::debug_message_on = 1\n"
                           "toolbox_width = 300\n");
    Facade_capture facade;
    Dictionary options = quiet_options();
    options.insert("debug-option-file", Dictionary_value(debug_file));
    options.insert("log_verbosity", Dictionary_value(std::string("9")));
    options.insert("param_editor_width", Dictionary_value(std::string("500")));
    mod_veskgui->setup_veskgui_module(options);

    EXPECT_EQ(dict_text("log_verbosity"), "9");
    // Verbosity v gives the mask (2 << v) - 1, so 9 gives 1024 - 1 = 1023. The option's 9 has won
    // over the 5 in the file.
    EXPECT_EQ(QV::LOG::vsdk_log->get_severity_limit(), (2u << 9) - 1);
    EXPECT_EQ(dict_text("toolbox_width"), "300");
    EXPECT_EQ(dict_text("show_toolbox"), "1");
    const std::string printed = facade.take();
    // The file's entries are printed because it sets debug_message_on to 1. They come in key order
    // here, toolbox_width first, although the file has them the other way round.
    EXPECT_NE(printed.find("[debug_message_on]:toolbox_width = 300\n"
                           "[debug_message_on]:veskinternal::io::debug_message_on = 1\n\n"),
              std::string::npos)
        << printed;

    // The user changes one overridden setting during the run; that change is kept.
    Settings::instance()->set("param_editor_width", 320);
    Mod_veskgui::exit();
    const std::string text = read_file(prefs);
    // The run used 9, but the file keeps the 5 it had.
    EXPECT_NE(text.find("name=\"log_verbosity\" type=\"int\" value=\"5\""), std::string::npos);
    // The preference file had no toolbox_width, so the 300 of the debug file gives way to the
    // default of 256.
    EXPECT_NE(text.find("name=\"toolbox_width\" type=\"int\" value=\"256\""), std::string::npos);
    // The file said 400 and the option 500; the 320 set during the run replaces both.
    EXPECT_NE(text.find("name=\"param_editor_width\" type=\"int\" value=\"320\""),
              std::string::npos);
    EXPECT_NE(text.find("name=\"show_toolbox\" type=\"bool\" value=\"true\""), std::string::npos);
    EXPECT_EQ(text.find("debug-option-file"), std::string::npos);
    // What the next run finds.
    EXPECT_EQ(dict_text("log_verbosity"), "5");
    EXPECT_EQ(dict_text("debug-option-file"), "<absent>");
    // The true read from the file would otherwise stay in the shared settings for later tests;
    // false is the default that a first run writes.
    Settings::instance()->set("show_toolbox", false);
}

// The script entry is taken when only the owner may write the file, and dropped with a warning
// when the group (0664) or others (0646) may. Reading rights don't matter, as 0644 passes. The
// other entries of the same file are taken in each case.
TEST_F(Editor_module, a_start_up_script_is_taken_from_a_debug_option_file_only_others_cannot_change)
{
    const std::string debug_file = fs::path(m_user).parent_path().string() + "/start.opt";
    // An empty script means that the entry is expected to be dropped.
    const struct {
        mode_t mode;
        const char* script;
    } table[] = {
        {0600, "/opt/start.gsc"},
        {0644, "/opt/start.gsc"},
        {0664, ""},
        {0646, ""},
    };
    for (const auto& row : table) {
        // The trace prints the mode as a decimal number: 0664 shows up as 436 and 0646 as 422.
        SCOPED_TRACE(row.mode);
        write_file(debug_file, "veskinternal::io::initial_gscript = /opt/start.gsc\ntoolbox_width = 300\n");
        // The mode is set outright, because a new file's mode depends on the umask and a rewritten
        // file keeps the mode of the row before.
        ASSERT_EQ(::chmod(debug_file.c_str(), row.mode), 0);
        Facade_capture facade;
        Dictionary options = quiet_options();
        options.insert("debug-option-file", Dictionary_value(debug_file));
        mod_veskgui->get_vesk_debug_option(options);
        EXPECT_EQ(options.get<std::string>("veskinternal::io::initial_gscript", ""), row.script);
        EXPECT_EQ(options.get<std::string>("toolbox_width", ""), "300");
        const std::string printed = facade.take();
        const std::string warning = "Warning! Mod_veskgui::get_vesk_debug_option: [veskinternal::io::initial_gscript] of [" +
                                    debug_file + "] runs commands and is taken only from a file of your own that "
                                    "nobody else may change, ignored.\n";
        // !*row.script is true for an empty script, so the warning has to appear in exactly the
        // rows where the entry is dropped.
        EXPECT_EQ(printed.find(warning) != std::string::npos, !*row.script) << printed;
    }
    // What is not a regular file is not read at all.
    Facade_capture facade;
    Dictionary options = quiet_options();
    // A folder is given in place of the file; the call reports it as unreadable and leaves the
    // options without a script.
    options.insert("debug-option-file", Dictionary_value(fs::path(m_user).parent_path().string()));
    mod_veskgui->get_vesk_debug_option(options);
    EXPECT_FALSE(options.is_defined("veskinternal::io::initial_gscript"));
    EXPECT_NE(facade.take().find("can not read debug option file"), std::string::npos);
}

// Within 3 to 11 the mask is (2 << v) - 1: 3 gives 15, 7 gives 255 and 11 gives 4095. A value on
// either side of the range falls back to 7 with one warning, and a missing key is read as 0 and so
// takes the same way.
TEST_F(Editor_module, the_log_verbosity_sets_the_severity_mask)
{
    struct Case {
        const char* verbosity;   // null: the key is missing
        unsigned int mask;
        const char* warning;     // null: none
    } cases[] = {
        {"3", 15u, nullptr},
        {"11", 4095u, nullptr},
        {"7", 255u, nullptr},
        {"2", 255u, "Log verbosity (2) is out of range [3,11]. Set to 7."},
        {"12", 255u, "Log verbosity (12) is out of range [3,11]. Set to 7."},
        {nullptr, 255u, "Log verbosity (0) is out of range [3,11]. Set to 7."},
    };
    Facade_capture facade;
    for (const Case& c : cases) {
        // A capture for each row keeps the warnings of earlier rows out of the count below.
        QV::LOG::TESTING::Log_capture log(0xFFF);
        Dictionary options = quiet_options();
        // For the row without a value, leaving out the option isn't enough: the shared settings
        // still hold the key from before, so it is erased there.
        if (c.verbosity)
            options.insert("log_verbosity", Dictionary_value(std::string(c.verbosity)));
        else
            Settings::instance()->peek_dict().erase("log_verbosity");
        mod_veskgui->setup_veskgui_module(options);
        const unsigned int mask = QV::LOG::vsdk_log->get_severity_limit();
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning)) << (c.verbosity ? c.verbosity : "missing");
            EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "Log verbosity"), 1);
        } else {
            EXPECT_FALSE(log.contains("Log verbosity")) << c.verbosity;
        }
        EXPECT_EQ(mask, c.mask) << (c.verbosity ? c.verbosity : "missing");
        // Puts the key back with its default of 7, which matters most after the last row, where it
        // was erased.
        Settings::instance()->register_setting("log_verbosity", Settings::INT, 7);
    }
}

// The values arrive as texts and reach the undo manager as a flag and a number. A queue size of -1
// is passed on as it stands and not corrected.
TEST_F(Editor_module, the_undo_settings_reach_the_undo_manager)
{
    Facade_capture facade;
    Dictionary options = quiet_options();
    options.insert("undo_enabled", Dictionary_value(std::string("0")));
    options.insert("undo_queue_size", Dictionary_value(std::string("-1")));
    mod_veskgui->setup_veskgui_module(options);
    EXPECT_FALSE(QV::VUNDO::Undo_mgr::instance()->is_enabled());
    EXPECT_EQ(QV::VUNDO::Undo_mgr::instance()->get_queue_size(), -1);
    // The undo manager is reached through a shared instance, so it gets back true and 50, the
    // defaults of the two settings.
    QV::VUNDO::Undo_mgr::instance()->set_enabled(true);
    QV::VUNDO::Undo_mgr::instance()->set_queue_size(50);
}

TEST_F(Editor_module, the_log_window_becomes_a_target_unless_switched_off)
{
    Facade_capture facade;
    int lines = 0;
    // The module calls this factory when it wants a log window, so the test needs no real window
    // to see whether one was asked for.
    mod_veskgui->set_log_window_factory([&lines]() {
        return std::unique_ptr<QV::LOG::ILog_target>(new Counting_target(&lines));
    });
    Dictionary off = quiet_options();
    mod_veskgui->setup_veskgui_module(off);
    EXPECT_EQ(mod_veskgui->get_log_writer(), nullptr);

    Dictionary on;   // no key: the log window is wanted
    mod_veskgui->setup_veskgui_module(on);
    ASSERT_NE(mod_veskgui->get_log_writer(), nullptr);
    QV::LOG::mod_log->error(QV::SYSTEM::M_VESK, QV::LOG::ILogger::MISC, 1, "to the window");
    // The count of exactly one also requires that setup itself sends nothing to the new target.
    EXPECT_EQ(lines, 1);
    QV::LOG::ILog_target* first = mod_veskgui->get_log_writer();
    // A second request keeps the first target in place and only logs a message.
    mod_veskgui->set_log_window_target();
    EXPECT_EQ(mod_veskgui->get_log_writer(), first);
    EXPECT_TRUE(m_log.contains("Double log_window creation, ignored."));
}

// Null is accepted by these setters, with a meaning that differs: it empties the product name,
// brings back the default treeview file, and adds nothing to the command line arguments.
TEST_F(Editor_module, small_services_keep_their_texts)
{
    mod_veskgui->set_product_name(nullptr);
    EXPECT_EQ(mod_veskgui->get_product_name(), "");
    mod_veskgui->set_product_version("2.1");
    EXPECT_EQ(mod_veskgui->get_product_version(), "2.1");
    EXPECT_EQ(mod_veskgui->treeview_file(), "vesk_treeview.tvx");
    mod_veskgui->set_treeview_file("mine.tvx");
    EXPECT_EQ(mod_veskgui->treeview_file(), "mine.tvx");
    mod_veskgui->set_treeview_file(nullptr);
    EXPECT_EQ(mod_veskgui->treeview_file(), "vesk_treeview.tvx");
    mod_veskgui->add_command_line_arg("a.xkvd");
    mod_veskgui->add_command_line_arg(nullptr);
    mod_veskgui->add_command_line_arg("b.tvx");
    EXPECT_EQ(mod_veskgui->get_command_line_args(), (std::vector<std::string>{"a.xkvd", "b.tvx"}));
    EXPECT_EQ(mod_veskgui->get_graphics_api(), Mod_veskgui::GRAPHICS_API_NONE);
    EXPECT_EQ(mod_veskgui->get_status(), 1);
    EXPECT_STREQ(mod_veskgui->get_name(), "VESK");
    EXPECT_TRUE(mod_veskgui->peek_path_module().is_bound());

    Facade_capture facade;
    mod_veskgui->notify_kvd_shader_library_changed(nullptr);
    EXPECT_EQ(facade.take(), "Info: Mod_veskgui::notify_kvd_shader_library_changed: update "
                             "vexplore database.\n");
    // Without an instance exit does nothing, and without a loaded preference file it writes
    // nothing.
    Mod_veskgui::exit();
    // The second call has no instance left to end and must simply return.
    Mod_veskgui::exit();
    EXPECT_FALSE(fs::exists(m_user + "/user_prefs.xml"));
    Mod_veskgui::init();
}

// A non-empty QV_VESK_USER_DATA wins and is used as it stands; otherwise the folder is put
// together from HOME, the system setting and zelvanvesk_se. Without HOME the path starts at ".",
// and with an empty setting it keeps the double slash.
TEST_F(Editor_module, the_user_data_folder_is_made_where_the_environment_says)
{
    const std::string base = fresh_folder("user_data_folders");
    const char* home = std::getenv("HOME");
    const std::string previous_home = home ? home : "";
    // The rows use different folders, so that none finds its result already made by another. For
    // "@/missing/new" the path is still returned, but nothing is created since its parent doesn't
    // exist, whereas below HOME both levels are made.
    struct Case {
        const char* user_data;      // null: unset
        const char* home;           // null: unset
        const char* images_dir;     // the system setting
        std::string expected;       // "@" stands for the base folder
        bool created;
    } cases[] = {
        {"@/new", "@", ".zelvanimages", "@/new", true},
        {"@/missing/new", "@", ".zelvanimages", "@/missing/new", false},
        {nullptr, "@/home", ".zelvanimages", "@/home/.zelvanimages/zelvanvesk_se", true},
        {"", "@/home3", ".zelvanimages", "@/home3/.zelvanimages/zelvanvesk_se", true},
        {nullptr, "@/home2", "", "@/home2//zelvanvesk_se", true},
        {nullptr, nullptr, ".zelvanimages", "./.zelvanimages/zelvanvesk_se", true},
    };
    auto place = [&base](const char* text) {
        std::string out = text;
        if (!out.empty() && out[0] == '@')
            out.replace(0, 1, base);
        return out;
    };
    const fs::path working = fs::current_path();
    // The row without HOME gives a path relative to the working folder, so the test works inside
    // base to keep that folder out of the place it was started from.
    fs::current_path(base);
    for (const Case& c : cases) {
        if (c.user_data)
            setenv("QV_VESK_USER_DATA", place(c.user_data).c_str(), 1);
        else
            unsetenv("QV_VESK_USER_DATA");
        if (c.home) {
            // The home folder itself must exist beforehand; the levels below it are left for
            // userdata_dir to make.
            fs::create_directories(place(c.home));
            setenv("HOME", place(c.home).c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        Settings::instance()->peek_dict().insert("system::vesk::zelvanimages_dir",
                                                 Dictionary_value(std::string(c.images_dir)));
        const std::string expected = place(c.expected.c_str());
        EXPECT_EQ(mod_veskgui->userdata_dir(), expected);
        EXPECT_EQ(fs::is_directory(expected), c.created) << expected;
        // Asked again, now that the folder may exist, the answer has to be the same.
        EXPECT_EQ(mod_veskgui->userdata_dir(), expected);
    }
    fs::current_path(working);
    Settings::instance()->peek_dict().insert("system::vesk::zelvanimages_dir",
                                             Dictionary_value(std::string(".zelvanimages")));
    // The pointer serves only as the sign that HOME was set; its text may be gone after the setenv
    // calls, so the copy is used. If HOME was unset at the start, the last row has left it that
    // way.
    if (home)
        setenv("HOME", previous_home.c_str(), 1);
    setenv("QV_VESK_USER_DATA", m_user.c_str(), 1);
}

// A save killed in an earlier run left its scratch file; the next start removes it even though
// nothing is saved in this run, and leaves a live process's save alone.
TEST_F(Editor_module, the_start_removes_the_scratch_files_that_killed_saves_left_in_the_user_folder)
{
    // The fixture doesn't create this folder, and the files below need it before the module is set
    // up.
    fs::create_directories(m_user);
    // The child ends at once and is waited for, which yields the number of a process that no
    // longer runs. _exit keeps it from running the exit handlers and flushing the output buffers
    // it got from the test program.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string dead = std::to_string(long(child));
    // The parent of the test program is a different process that is running now, so a file with
    // its number counts as a save in progress.
    const std::string alive = std::to_string(long(getppid()));
    // The last name carries no process number at all and is removed as well.
    const std::vector<std::string> stale = {"user_prefs.xml.saving-" + dead + "-aB3xYz",
                                            "user_toolbox.tbx.saving-" + dead + "-Q1w2E3",
                                            "vesk_treeview.tvx.saving"};
    const std::string running = "user_toolbox.tbx.saving-" + alive + "-aB3xYz";
    for (const std::string& name : stale)
        write_file(m_user + "/" + name, "cut short");
    write_file(m_user + "/" + running, "being written");
    Facade_capture facade;
    Dictionary options = quiet_options();
    mod_veskgui->setup_veskgui_module(options);
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(m_user + "/" + name)) << name;
    EXPECT_EQ(read_file(m_user + "/" + running), "being written");
}

// A preference file with catia_interfaces set to true lies on both the shader path and the
// compiler path, while the user folder has none. The setting must stay false, so neither path may
// be searched for preferences.
TEST_F(Editor_module, preferences_come_from_the_user_folder_only)
{
    const std::string shaders = fresh_folder("prefs_on_shader_path");
    write_file(shaders + "/user_prefs.xml",
               "<root><setting name=\"catia_interfaces\" type=\"bool\" value=\"true\"/></root>");
    mod_veskgui->peek_path_module()->set_path("shader", shaders.c_str());
    m_compiler_path = shaders;
    Settings::instance()->set("catia_interfaces", false);
    mod_veskgui->load_user_pref_file();
    // Starts with the wrong answer, so the check passes only when get has really delivered false.
    bool catia = true;
    ASSERT_TRUE(Settings::instance()->get("catia_interfaces", catia));
    EXPECT_FALSE(catia);
    mod_veskgui->peek_path_module()->set_path("shader", "");
}

// Each file lies in one folder only, which shows the paths that a kind is searched on. A shader is
// found on its own path or on the compiler's; a texture isn't looked for on the compiler's path,
// so on_compiler.kvd gives an empty text there.
TEST_F(Editor_module, files_are_searched_on_the_kind_and_then_on_the_compiler_path)
{
    const std::string kind_folder = fresh_folder("search_kind");
    const std::string compiler_folder = fresh_folder("search_compiler");
    write_file(kind_folder + "/on_kind.kvd", "x");
    write_file(compiler_folder + "/on_compiler.kvd", "x");
    write_file(compiler_folder + "/vesk_toolbox.tbx", "x");
    // A plain pointer into an object that the module holds; it is used only while the module is
    // up.
    QV::PATH::Path_module* paths = mod_veskgui->peek_path_module().get();
    paths->set_path("shader", kind_folder.c_str());
    paths->set_path("texture", kind_folder.c_str());
    // The first entry doesn't exist, so the search has to go on past it to the second.
    m_compiler_path = "/no/such/folder:" + compiler_folder;
    struct Case {
        const char* kind;
        const char* file;
        std::string expected;
    } cases[] = {
        {"shader", "on_kind.kvd", kind_folder + "/on_kind.kvd"},
        {"shader", "on_compiler.kvd", compiler_folder + "/on_compiler.kvd"},
        {"texture", "on_kind.kvd", kind_folder + "/on_kind.kvd"},
        {"texture", "on_compiler.kvd", ""},
        {"shader", "nowhere.kvd", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_veskgui->path_search(c.kind, c.file), c.expected) << c.kind << " " << c.file;
    // The toolbox file lies only in the compiler folder, so it is found by way of the compiler's
    // path.
    EXPECT_EQ(QV::VESKGUI::get_default_toolbox_filepath(), compiler_folder + "/vesk_toolbox.tbx");
    paths->set_path("shader", "");
    paths->set_path("texture", "");
}

// The startup path is saved once with the system folder; after that, user folders are put behind
// it, replaced and dropped. The out texts report which of the given folders exist and which don't,
// and only the shader kind changes the compiler's path as well.
TEST_F(Editor_module, update_path_replaces_the_user_part_and_keeps_the_system_path)
{
    const std::string base = fresh_folder("update_path");
    for (const char* folder : {"system", "a", "c", "d"})
        fs::create_directories(base + "/" + folder);
    // b is the one folder that was not created above, so it is the missing one.
    const std::string system = base + "/system", a = base + "/a", b = base + "/b",
                      c = base + "/c", d = base + "/d";
    QV::PATH::Path_module* paths = mod_veskgui->peek_path_module().get();
    auto listed = [](const char* kind) {
        return QV::VSETTINGS::get_path_list_from_path_module(kind,
                                                             mod_veskgui->peek_path_module());
    };
    paths->set_path("texture", system.c_str());
    paths->set_path("shader", system.c_str());
    m_compiler_path = system;
    // The saved state is what restore_startup_path goes back to, so it has to be taken after the
    // paths were set and before the first update.
    mod_veskgui->save_startup_path();

    std::string found = "old", missing = "old";
    ASSERT_TRUE(mod_veskgui->update_path("texture", a + ":" + b, found, missing));
    // Of a and b only a exists, so the path becomes system and a, and b is reported in missing.
    // Both texts lose their "old".
    EXPECT_EQ(listed("texture"), (std::vector<std::string>{system, a}));
    EXPECT_EQ(found, a);
    EXPECT_EQ(missing, b);
    EXPECT_EQ(m_compiler_path, system);

    ASSERT_TRUE(mod_veskgui->update_path("shader", c, found, missing));
    ASSERT_TRUE(mod_veskgui->update_path("shader", d, found, missing));
    EXPECT_EQ(listed("shader"), (std::vector<std::string>{system, d}));
    EXPECT_EQ(missing, "");
    // The two paths behave differently: the shader path has dropped c for d, while the compiler's
    // path is only added to and holds system, c and d until restore_startup_path sets it back.
    EXPECT_EQ(m_compiler_path, system + ":" + c + ":" + d);
    mod_veskgui->restore_startup_path("shader");
    EXPECT_EQ(m_compiler_path, system);
    // This extends the saved state, so c turns up once the path is restored, and it stays through
    // the changes of the user's folders below.
    mod_veskgui->append_startup_path("texture", c);
    mod_veskgui->restore_startup_path("texture");
    EXPECT_EQ(listed("texture"), (std::vector<std::string>{system, c}));
    // The user's set replaces the one given before; the folder taken out stays out.
    mod_veskgui->set_user_startup_path("texture", a + ":" + d);
    mod_veskgui->set_user_startup_path("texture", d);
    mod_veskgui->restore_startup_path("texture");
    EXPECT_EQ(listed("texture"), (std::vector<std::string>{system, c, d}));
    mod_veskgui->set_user_startup_path("texture", "");
    mod_veskgui->restore_startup_path("texture");
    EXPECT_EQ(listed("texture"), (std::vector<std::string>{system, c}));

    // A kind without a path changes nothing, neither its paths nor what the caller holds.
    Facade_capture facade;
    paths->set_path("icon", "");
    found = "kept";
    missing = "kept";
    EXPECT_FALSE(mod_veskgui->update_path("icon", a, found, missing));
    EXPECT_EQ(found, "kept");
    EXPECT_EQ(missing, "kept");
    EXPECT_TRUE(listed("icon").empty());
    EXPECT_EQ(facade.take(), "Info: Error! Mod_veskgui::update_path: internal error. system path "
                             "of [icon] is empty.\n");
    paths->set_path("texture", "");
    paths->set_path("shader", "");
}

// The write runs in a child process whose files may not grow past a few bytes, as on a full
// disk; the parent checks what is left.
TEST(Preference_file_on_a_full_disk, the_previous_file_stays_whole)
{
    const std::string folder = fresh_folder("full_disk");
    const std::string path = folder + "/user_prefs.xml";
    const std::string previous = "<root>\n  <setting name=\"kept\" type=\"int\" value=\"1\"/>\n</root>\n";
    write_file(path, previous);
    // The size limit holds for a whole process, and an unprivileged one can't raise its hard limit
    // again, so a child takes it on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit raises SIGXFSZ, which ends a process by default. With the signal
        // ignored the write fails with an error instead, and that is the failure under test.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // Already the first setting's line takes the file past 32 bytes, so the write can't
        // succeed.
        limit.rlim_cur = limit.rlim_max = 32;
        setrlimit(RLIMIT_FSIZE, &limit);
        // An object of its own, so that the child writes just these twenty keys and not the shared
        // settings.
        Settings settings;
        for (int i = 0; i < 20; ++i)
            settings.register_setting("key_" + std::to_string(i), Settings::INT,
                                      Dictionary_value(i));
        // The child has no gtest report of its own and answers by its exit code: 0 when
        // write_settings reported the failure, 1 when it claimed success.
        _exit(settings.write_settings(path) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to look at, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
    EXPECT_EQ(read_file(path), previous);
    // The folder started with user_prefs.xml alone and must end that way; a second entry would be
    // a leftover of the failed write.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a scratch file was left behind";
}

// The reader is handed over as a plain function pointer, which can't carry a test's local
// variables, so the blocks are collected in a global.
std::vector<std::string> g_gui_blocks;
void record_gui_block(QV::COMPILER::Graph_node*, const char* text) { g_gui_blocks.push_back(text); }

// Loads the same graph text twice, first with a reader and then without one. The number of
// recorded blocks goes to 1 and stays there, so taking the functions away really stops the calls.
TEST_F(Editor_module, graph_libraries_hand_their_editor_blocks_to_the_readers_handed_over)
{
    const char* text = R"(<root><version major="2" minor="0"/><korvid_code intrinsic_nodes="true"/>
<node name="n" class="Math_float_add"><gui_data>at 1 2</gui_data></node></root>)";
    // The built-in classes come with the compiler module.
    ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
    QV::VSDK::IVesk_graph* graph = QV::VSDK::get_vesk_graph_interface();
    // The global keeps its contents between tests, for instance when tests are repeated in one
    // process, so it is emptied before counting.
    g_gui_blocks.clear();
    mod_veskgui->set_gui_data_functions(&record_gui_block, nullptr);
    // The functions are only stored by the call before; this one puts them to use, so it has to
    // follow each change of them.
    mod_veskgui->setup_gui_data_callbacks();
    QV::VSDK::IGraph_library* library = graph->load_graph_library_from_string(text, nullptr);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(g_gui_blocks.size(), 1u);
    // rfind from position 0 can match only at the very start, so this checks that the block comes
    // with its own opening tag and not just the text inside.
    EXPECT_EQ(g_gui_blocks[0].rfind("<gui_data>", 0), 0u) << g_gui_blocks[0];
    library->destroy();
    library->release();

    // Null functions followed by the same setup call take the reader off again.
    mod_veskgui->set_gui_data_functions(nullptr, nullptr);
    mod_veskgui->setup_gui_data_callbacks();
    QV::VSDK::IGraph_library* again = graph->load_graph_library_from_string(text, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(g_gui_blocks.size(), 1u);
    again->destroy();
    again->release();
    // The graph interface is released while the compiler module is still up; the module goes last.
    graph->release();
    QV::COMPILER::Mod_compiler::exit();
}

} // namespace
