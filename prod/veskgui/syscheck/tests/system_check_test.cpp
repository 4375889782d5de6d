// Xlib defines names that GoogleTest uses, so GoogleTest comes first.
#include <gtest/gtest.h>

#include "prod/veskgui/syscheck/system_check.h"

#include "base/log/testing/log_capture.h"
#include "preview/shared/cg/cg_layer.h"
#include "prod/veskgui/syscheck/x_display.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace QV::VESKGUI;
typedef System_check::Lines Lines;

// A Cg runtime with chosen latest profiles.
class Profiles : public Cg_layer {
public:
    Profiles(int vertex, int fragment) : m_vertex(vertex), m_fragment(fragment) {}
    // Any kind other than VERTEX gets the fragment number, so the two numbers given to the
    // constructor decide the whole Cg part of a check.
    int get_latest_profile(Program_kind kind) const override
    {
        return kind == VERTEX ? m_vertex : m_fragment;
    }

private:
    int m_vertex, m_fragment;
};

// An X server with chosen displays and NV-CONTROL answers.
class Fake_x : public QV::GPU::Nv_control {
public:
    // Names are matched as exact strings. The empty name opens only when a test puts "" in the
    // set.
    std::set<std::string> reachable{":0.0"};
    // Every attempt in order, including those that fail, so a test can tell a refused open from
    // one that was never tried.
    std::vector<std::string> opened;
    // Successful opens minus closes. Zero after a call means that each connection it opened was
    // closed again.
    int open_count = 0;
    // One switch for the extension, version, screen and target count queries, so a fake screen is
    // NVIDIA in all of them or in none.
    bool nvidia = false;
    // Keyed by attribute number. A number without an entry makes the query return false and leaves
    // the caller's value untouched, which stands for a driver that does not answer.
    std::map<unsigned, int> attributes;
    std::map<unsigned, std::string> strings;

    Display* open_display(const char* name) override
    {
        opened.push_back(name);
        if (!reachable.count(name))
            return nullptr;
        ++open_count;
        // The address serves only as a non-null handle. Display is an incomplete type here and no
        // method of the fake looks behind the pointer.
        return reinterpret_cast<Display*>(&m_token);
    }
    void close_display(Display*) override { --open_count; }
    std::string display_string(Display*) override { return ":0.0"; }
    std::string server_vendor(Display*) override { return "test"; }
    int vendor_release(Display*) override { return 1; }
    int default_screen(Display*) override { return 0; }
    bool query_extension(Display*) override { return nvidia; }
    // The numbers are written even when the answer is false, so a caller has to go by the return
    // value.
    bool query_version(Display*, int* major, int* minor) override
    {
        *major = 1;
        *minor = 29;
        return nvidia;
    }
    bool is_nv_screen(Display*, int) override { return nvidia; }
    bool query_attribute(Display*, int, unsigned, unsigned attribute, int* value) override
    {
        const auto it = attributes.find(attribute);
        if (it == attributes.end())
            return false;
        *value = it->second;
        return true;
    }
    bool query_string_attribute(Display*, int, unsigned, unsigned attribute, std::string* value) override
    {
        const auto it = strings.find(attribute);
        if (it == strings.end())
            return false;
        *value = it->second;
        return true;
    }
    // Two for the GPU target and one for any other, so the GPU and XScreen lines of the report
    // cannot be swapped unnoticed.
    bool query_target_count(Display*, int target, int* value) override
    {
        *value = target == QV::GPU::NV_TARGET_GPU ? 2 : 1;
        return nvidia;
    }

private:
    int m_token = 0;
};

class Fake_gl : public System_check::Gl_facts {
public:
    // The full set that a passing check needs. A test erases one name to make that extension
    // missing.
    std::set<std::string> extensions{"GL_ARB_shader_objects", "GL_ARB_vertex_program",
                                     "GL_ARB_fragment_program", "GL_ARB_fragment_shader",
                                     "GL_ARB_shading_language_100", "GL_EXT_framebuffer_object"};
    const char* version_text = "2.1 Mesa";
    bool has_extensions() const override { return true; }
    bool is_supported(const char* name) const override { return extensions.count(name) != 0; }
    const char* version() const override { return version_text; }
    const char* vendor() const override { return "Vendor"; }
    // The null makes every report built on this fake show the fallback text for the renderer.
    const char* renderer() const override { return nullptr; }
};

// A check wired to fakes. The check holds plain pointers to x and cg, so it is declared last and
// destroyed first. The log capture is a member too, so it is already running when the constructor
// body builds the check and catches what that logs.
struct Rig {
    Fake_x x;
    // Shared with the check, so a test can change the version or the extensions after construction
    // and the next run sees it.
    std::shared_ptr<Fake_gl> gl = std::make_shared<Fake_gl>();
    QV::VWXHELPER::TESTING::Facade_capture facade;
    std::unique_ptr<Profiles> cg;
    std::unique_ptr<System_check> check;

    explicit Rig(int vertex = 7001, int fragment = 6151, const char* display = ":0.0",
                 std::set<std::string> reachable = {":0.0"})
        : cg(new Profiles(vertex, fragment))
    {
        // This has to come before the check is made, since its constructor already tries to open
        // the display.
        x.reachable = std::move(reachable);
        // The lambda keeps its own copy of the text, so it does not depend on the caller's pointer
        // when the check calls it later.
        const std::string name = display;
        check.reset(new System_check(
            System_check::Collaborators{&x, cg.get(), gl, [name] { return name; }}));
    }
};

// The heading and six extensions in the order the report gives them. Each line carries its line
// end, so the text can be placed in the middle of a joined list.
const std::string SUPPORTED =
    "Supported extensions:\n"
    "      GL_ARB_shader_objects (minimum support for OpenGL shading language)\n"
    "      GL_ARB_vertex_program (allow programmable vertex programs)\n"
    "      GL_ARB_fragment_program (allow programmable fragment programs)\n"
    "      GL_ARB_fragment_shader (allow programmable fragment shaders)\n"
    "      GL_ARB_shading_language_100 (allow programmable shaders)\n"
    "      GL_EXT_framebuffer_object (allow rendering offline)\n";

TEST(System_check, a_sound_system_passes_with_its_report)
{
    Rig rig;
    EXPECT_EQ(rig.facade.take(), "Info: GLX Display : :0.0\n");
    EXPECT_TRUE(rig.check->perform_hardware_check());
    EXPECT_TRUE(rig.check->has_minimum_system_requirements());
    EXPECT_EQ(rig.check->get_last_error(), "");
    EXPECT_EQ(rig.check->get_last_warning(), "");
    // The blank line before the OpenGL block is an empty entry that closes the extension list. The
    // OpenGL block itself is a single entry of three lines, and its last line end is part of that
    // entry.
    EXPECT_EQ(rig.check->get_last_info(),
              "Cg vertex profile: vp40\nCg fragment profile: fp40\n" + SUPPORTED +
                  "\nOpenGL Version: 2.1 Mesa\nOpenGL Vendor: Vendor\n"
                  "OpenGL Renderer: (no infomaton available)\n");
    // Errors and warnings are empty here, so only the two separators between the three parts stand
    // before the information: "" + "\n" + "" + "\n" + information.
    EXPECT_EQ(rig.check->get_last_all_message(), "\n\n" + rig.check->get_last_info());
    // A second run gives the same lists, not doubled ones.
    const Lines info = rig.check->information();
    EXPECT_TRUE(rig.check->perform_hardware_check());
    EXPECT_EQ(rig.check->information(), info);
}

TEST(System_check, cg_profiles_sort_into_errors_warnings_and_log_lines)
{
    // Each row gives two profile numbers and everything they should cause. For example, 6146 with
    // 6149 gives one error for 'vp20' and one warning for 'fp30'. A number the check does not
    // know, such as 7010, leaves both lists empty and shows up only as a log line.
    const struct {
        int vertex, fragment;
        Lines errors, warnings;
        std::string facade;
    } rows[] = {
        {6150, 6151, {}, {"The vertex profile 'arbvp1' is not fully qualified for zelvan vesk"}, ""},
        {7001, 7008, {"The fragment profile 'glslf' is not currently supported for zelvan vesk"}, {}, ""},
        {6145, 6145, {"Unknown Cg vertex profile", "Unknown Cg fragment profile"}, {}, ""},
        {6146, 6149,
         {"The vertex profile 'vp20' is not currently supported for zelvan vesk"},
         {"The fragment profile 'fp30' is not fully qualified for zelvan vesk"}, ""},
        {7009, 7009,
         {"The vertex profile 'glslc' is not currently supported for zelvan vesk",
          "The fragment profile 'glslc' is not currently supported for zelvan vesk"}, {}, ""},
        {6148, 7000,
         {},
         {"The vertex profile 'vp30' is not fully qualified for zelvan vesk",
          "The fragment profile 'arbfp1' is not fully qualified for zelvan vesk"}, ""},
        {7001, 7010, {}, {}, "Info: System_check::check_cg: unknown fragment profile, maybe new one?\n"},
        {7010, 6151, {}, {}, "Info: System_check::check_cg: unknown vertex profile, maybe new one?\n"},
    };
    for (const auto& row : rows) {
        Rig rig(row.vertex, row.fragment);
        // Throws away the display line logged by the constructor, so the comparison below sees
        // only what the check itself logs.
        rig.facade.take();
        // The result depends on the two lists alone, so the rows with 7010 still pass although
        // they log a line.
        EXPECT_EQ(rig.check->perform_hardware_check(), row.errors.empty() && row.warnings.empty());
        EXPECT_EQ(rig.check->errors(), row.errors) << row.vertex << " " << row.fragment;
        EXPECT_EQ(rig.check->warnings(), row.warnings) << row.vertex << " " << row.fragment;
        EXPECT_EQ(rig.facade.take(), row.facade);
        // Cg never decides whether the editor can run.
        EXPECT_TRUE(rig.check->has_minimum_system_requirements());
    }
    // The system's own Cg layer: no profiles.
    Rig none(6145, 6145);
    none.check->perform_hardware_check();
    // The information list names the missing profile "-", while the error list calls the same case
    // unknown.
    EXPECT_EQ(none.check->information()[0], "Cg vertex profile: -");
}

TEST(System_check, the_opengl_version_decides_the_minimum)
{
    // The limit lies between 1.4.2, which fails, and 1.5, which passes. Text that does not start
    // with a number, empty text and null all parse as 0.0 and fail, so "OpenGL ES 3.2" fails in
    // spite of its 3.2. A lone "3" parses as 3.0.
    const struct {
        const char* version;
        int major, minor;
        bool minimum;
    } rows[] = {
        {"1.4.2", 1, 4, false}, {"1.5", 1, 5, true},       {"2.1 Mesa 22", 2, 1, true},
        {"4.5 (Compatibility Profile)", 4, 5, true},       {"0.9", 0, 9, false},
        {"OpenGL ES 3.2", 0, 0, false},                    {nullptr, 0, 0, false},
        {"3", 3, 0, true},                                 {"", 0, 0, false},
    };
    for (const auto& row : rows) {
        // Starting from -1 shows that the parser writes both results in every case, even for null,
        // and does not leave the caller's values standing.
        int major = -1, minor = -1;
        parse_gl_version(row.version, &major, &minor);
        EXPECT_EQ(major, row.major) << (row.version ? row.version : "null");
        EXPECT_EQ(minor, row.minor) << (row.version ? row.version : "null");
        // A new rig for each row, because a version that fails would keep the flag down for the
        // rows after it.
        Rig rig;
        rig.gl->version_text = row.version;
        rig.check->perform_hardware_check();
        EXPECT_EQ(rig.check->has_minimum_system_requirements(), row.minimum)
            << (row.version ? row.version : "null");
    }
    // The flag never comes back.
    Rig rig;
    // The first run at 1.1 lowers the flag. The second run at 2.0 replaces the lists but must
    // leave the flag down, so a caller needs a new check to get it back.
    rig.gl->version_text = "1.1";
    rig.check->perform_hardware_check();
    rig.gl->version_text = "2.0";
    rig.check->perform_hardware_check();
    EXPECT_FALSE(rig.check->has_minimum_system_requirements());
}

TEST(System_check, missing_extensions_fail_the_minimum)
{
    Rig rig;
    rig.gl->extensions.erase("GL_EXT_framebuffer_object");
    EXPECT_FALSE(rig.check->perform_hardware_check());
    // A heading, one line for each missing extension and an empty entry that closes the block,
    // which is why a single missing extension makes three entries.
    EXPECT_EQ(rig.check->errors(),
              (Lines{"Some required extension are not supported on your system:",
                     "      GL_EXT_framebuffer_object (allow rendering offline)", ""}));
    EXPECT_FALSE(rig.check->has_minimum_system_requirements());
    // Index 2 because the two Cg lines come first. The heading stays even though one extension has
    // moved to the errors.
    EXPECT_EQ(rig.check->information()[2], "Supported extensions:");
    // Two Cg lines, the heading, the five remaining extensions, the empty entry and the OpenGL
    // block: 10 entries, one less than on a full system.
    EXPECT_EQ(rig.check->information().size(), 2u + 1 + 5 + 1 + 1);

    Rig bare;
    // Replaces the rig's check with one that has no OpenGL facts. The fakes it points to still
    // belong to the rig.
    bare.check.reset(new System_check(System_check::Collaborators{&bare.x, bare.cg.get(), nullptr,
                                                                  [] { return std::string(":0.0"); }}));
    bare.check->perform_hardware_check();
    // With no table there is one error in all, not a list of every extension as missing.
    EXPECT_EQ(bare.check->errors(), Lines{"No OpenGL extensions available"});
    EXPECT_FALSE(bare.check->has_minimum_system_requirements());
}

TEST(System_check, without_a_display_the_editor_cannot_run)
{
    // The fake reaches only ":0.0" by default, so ":9.0" already fails in the constructor, which
    // logs the error read on the next line.
    Rig rig(7001, 6151, ":9.0");
    EXPECT_EQ(rig.facade.take(), "Error: GLX Context: Cannot open display on :9.0\n");
    // A missing display enters neither the errors nor the warnings, so the result is still true
    // and only the flag falls. A caller that looks at the result alone would miss it.
    EXPECT_TRUE(rig.check->perform_hardware_check());
    EXPECT_FALSE(rig.check->has_minimum_system_requirements());
    QV::LOG::TESTING::Log_capture log(0xFFF);
    const System_check::Startup_report report = rig.check->startup_system_check();
    // The two dialogs are independent: with empty lists the warning is not due, while the lowered
    // flag alone brings up the failure text.
    EXPECT_EQ(report.warning, "");
    EXPECT_EQ(report.minimum_failure,
              "System fails to meet minimum requirements:\n check for newer video driver or check "
              "your \n graphics card against the list of supported cards.\n\n" +
                  rig.check->get_last_all_message() + " \nExiting...");
}

TEST(System_check, the_empty_name_is_the_display_that_DISPLAY_names)
{
    // The name chosen when neither QV_HWDISPLAY nor ":0.0" opens. Xlib opens DISPLAY's server
    // for it (the fake's reachable "" stands for that), and the editor runs there as anywhere.
    const struct {
        std::set<std::string> reachable;
        bool minimum;
        std::string facade;
        // In the first row the name is opened twice, at construction and again by the driver
        // check. In the second row the failed first attempt leaves no name to use, so the driver
        // check does not try again.
        std::vector<std::string> opened; // at start, then by the driver check
    } rows[] = {
        {{""}, true, "Info: GLX Display : :0.0\n", {"", ""}},
        {{}, false, "Error: GLX Context: Cannot open display on \n", {""}},
    };
    for (const auto& row : rows) {
        Rig rig(7001, 6151, "", row.reachable);
        // The logged name is what the server reports for the open connection, so an empty request
        // shows as ":0.0". The error line has only the requested name and therefore ends in
        // nothing.
        EXPECT_EQ(rig.facade.take(), row.facade);
        EXPECT_TRUE(rig.check->perform_hardware_check());
        EXPECT_EQ(rig.check->has_minimum_system_requirements(), row.minimum);
        EXPECT_EQ(rig.x.opened, row.opened);
        EXPECT_EQ(rig.x.open_count, 0);
    }
}

TEST(System_check, the_start_up_report_logs_all_three_lists)
{
    // One warning from the vertex profile and one error from the fragment profile, so that all
    // three lists have something to log.
    Rig rig(6150, 6145);
    QV::LOG::TESTING::Log_capture log(0xFFF);
    const System_check::Startup_report report = rig.check->startup_system_check();
    // Errors come before warnings whatever profile they belong to, so the fragment line stands
    // first here. The sentence about shaders is added after both lists.
    EXPECT_EQ(report.warning, "Unknown Cg fragment profile\nThe vertex profile 'arbvp1' is not "
                              "fully qualified for zelvan vesk\nYou may not be able to view some "
                              "or all shaders");
    EXPECT_EQ(report.minimum_failure, "");
    std::vector<std::pair<int, int>> seen; // severity, number
    for (const auto& line : log.lines)
        if (line.module == 105 && (seen.empty() || seen.back() != std::make_pair(line.severity, line.number)))
            seen.push_back({line.severity, line.number}); // one entry per message, not per line
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 4}, {2, 10}, {8, 0}}));
    EXPECT_TRUE(log.contains("Unknown Cg fragment profile"));
}

TEST(System_check, an_nvidia_screen_adds_its_driver_block)
{
    Rig rig;
    rig.x.nvidia = true;
    rig.x.strings = {{0, "Quadro"}, {3, "550.1"}};
    // Attribute 6 is the memory in kilobytes: 4 * 1024 * 1024 + 100 = 4194404, and divided by 1024
    // that gives 4096. The extra 100 shows that the remainder is dropped. Attribute 60 comes out
    // unchanged as the temperature.
    rig.x.attributes = {{6, 4 * 1024 * 1024 + 100}, {5, 2}, {11, 5}, {42, 7}, {221, 3}, {60, 48}};
    rig.check->perform_hardware_check();
    const Lines& info = rig.check->information();
    // The driver block counts as one entry despite its many lines: two Cg lines, the block, eight
    // for the extensions with heading and empty entry, and the OpenGL block make 12.
    ASSERT_EQ(info.size(), 2u + 1 + 8 + 1);
    EXPECT_EQ(info[2], "NV-CONTROL X version: 1.29\n"
                       "  XDisplay: ':0.0'\n"
                       "  GPU: Quadro\n"
                       "  Driver version: 550.1\n"
                       "  Video RAM: 4096 MBytes \n"
                       "  Number of GPUs: 2\n"
                       "  Number of XScreens: 1\n"
                       "  Bus type: PCI Express\n"
                       "  FSAA mode: 4x (4x Bilinear Multisampling)\n"
                       "  Image quality: HIGH PERF\n"
                       "  GPU temperature: 48\n");
    // The same check is run again, so this also shows that driver values are read afresh each
    // time. A mode without a known name is printed with its number.
    rig.x.attributes[11] = 12;
    rig.check->perform_hardware_check();
    EXPECT_NE(rig.check->information()[2].find("  FSAA mode: unknown mode (12)\n"), std::string::npos);
    // A screen of another vendor adds nothing and fails nothing.
    Rig other;
    other.check->perform_hardware_check();
    // One entry fewer than with the driver block: 2 + 8 + 1 = 11.
    EXPECT_EQ(other.check->information().size(), 2u + 8 + 1);
    EXPECT_TRUE(other.check->has_minimum_system_requirements());
}

TEST(System_check, holds_no_display_connection_between_checks)
{
    // A connection held until exit outlives a server that goes first, and Xlib then ends
    // the process with status 1.
    Rig rig;
    rig.x.nvidia = true;
    EXPECT_EQ(rig.x.open_count, 0);
    rig.check->perform_hardware_check();
    EXPECT_EQ(rig.x.open_count, 0);
    // No attribute or string is set here, yet the driver block is still there as one entry. This
    // proves that the display was really opened and used between the two zero counts.
    EXPECT_EQ(rig.check->information().size(), 2u + 1 + 8 + 1);
    // A display gone since start-up fails the minimum, as a missing one does.
    rig.x.reachable.clear();
    // The check kept the name from construction, not a connection, so it has to open the display
    // again and notices here that it is gone.
    rig.check->perform_hardware_check();
    EXPECT_FALSE(rig.check->has_minimum_system_requirements());
    EXPECT_EQ(rig.x.open_count, 0);
}

TEST(X_display, probes_the_named_display_then_the_first_local_one)
{
    // An unset variable and an empty one both go straight to ":0.0". With ":7" unreachable both
    // names are tried in turn, and the result is ":0.0" if that opens and empty if not. The log
    // text gives the exact order of the attempts.
    const struct {
        const char* env;
        std::set<std::string> reachable;
        std::string result;
        std::string facade;
    } rows[] = {
        {nullptr, {":0.0"}, ":0.0", "Info: Trying to open display on :0.0\n"},
        {"", {}, "", "Info: Trying to open display on :0.0\n"},
        {":3", {":3", ":0.0"}, ":3", "Info: Trying to open display on :3\n"},
        {":7", {}, "", "Info: Trying to open display on :7\nInfo: Trying to open display on :0.0\n"},
        {":7", {":0.0"}, ":0.0", "Info: Trying to open display on :7\nInfo: Trying to open display on :0.0\n"},
    };
    const char* saved = std::getenv("QV_HWDISPLAY");
    // Copied because the pointer from getenv may no longer be valid once setenv or unsetenv has
    // run in the loop.
    const std::string kept = saved ? saved : "";
    for (const auto& row : rows) {
        if (row.env)
            setenv("QV_HWDISPLAY", row.env, 1);
        else
            unsetenv("QV_HWDISPLAY");
        Fake_x x;
        x.reachable = row.reachable;
        QV::VWXHELPER::TESTING::Facade_capture facade(true);
        EXPECT_EQ(get_x_display_name(x), row.result);
        EXPECT_EQ(facade.take(), row.facade);
        EXPECT_EQ(x.open_count, 0) << "every probe closes its connection";
    }
    // The environment belongs to the whole process, so the old value, or its absence, is put back
    // for the tests that run later.
    if (saved)
        setenv("QV_HWDISPLAY", kept.c_str(), 1);
    else
        unsetenv("QV_HWDISPLAY");
    Fake_x x;
    QV::VWXHELPER::TESTING::Facade_capture facade(true);
    EXPECT_FALSE(test_open_x_display("", x));
    EXPECT_EQ(facade.take(), "Debug: test_open_X_display: empty display name.\n");
    // The empty name is turned down before the server is asked, although Xlib itself would accept
    // it and open the display in DISPLAY.
    EXPECT_TRUE(x.opened.empty());
}

} // namespace
