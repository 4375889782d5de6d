#include <gtest/gtest.h>

#include "base/gpu/gpu_module.h"

#include "base/config/config.h"
#include "base/gpu/nv_control.h"
#include "base/gpu/xdisplay.h"
#include "base/log/testing/log_capture.h"


#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::GPU::Gpu_module;
using QV::GPU::Gpu_module_impl;
using QV::GPU::Gpu_module_static_config;
using QV::GPU::Nv_control;
using QV::GPU::Single_gpu_info;
using QV::LOG::TESTING::Log_capture;
using QV::SYSTEM::Access_module;

// One screen of display 0 as the stand-in reports it.
struct Fake_screen {
    // The defaults describe an NVIDIA screen that answers. The three flags are separate so that a
    // screen can pass one query and fail another, as in
    // GroupMemberThatStopsAnsweringGivesNoRecord.
    bool nv_extension = true;
    bool nv_screen = true;
    bool version_answers = true;
    // Keyed by Nv_attribute; a missing key makes the query fail, which is how a test describes a
    // property that is not reported.
    std::map<unsigned int, int> attributes;
    std::map<unsigned int, std::string> strings;
    // A negative count makes the target count query fail; zero would be a valid answer.
    int x_screens = -1;
    int gpus = -1;
    bool direct_glx = false;
};

// The default driver is the very minimum that LogsReports expects the driver report to name; tests
// that need an older one pass it.
Fake_screen nvidia(const std::string& product, const std::string& driver = "190.42")
{
    Fake_screen s;
    s.strings[QV::GPU::NV_STRING_PRODUCT_NAME] = product;
    s.strings[QV::GPU::NV_STRING_DRIVER_VERSION] = driver;
    return s;
}

// Both flags go, because the extension query and the NVIDIA screen query answer from separate
// fields.
Fake_screen plain_screen()
{
    Fake_screen s;
    s.nv_extension = false;
    s.nv_screen = false;
    return s;
}

// A screen without NV-CONTROL whose GLX gives direct contexts, as Mesa's llvmpipe does.
Fake_screen direct_glx_screen()
{
    Fake_screen s = plain_screen();
    s.direct_glx = true;
    return s;
}

// Answers the probe's queries from a table of screens ":0.0", ":0.1", ... (of another display
// when given); any other name does not open. Keeps count of the connections it hands out.
class Fake_nv_control : public Nv_control {
public:
    explicit Fake_nv_control(std::vector<Fake_screen> screens, std::string display = ":0.")
        : m_screens(std::move(screens)), m_display(std::move(display))
    {
        // Each screen gets one byte whose address serves as its connection. The vector must keep
        // this size, since growing it could move the bytes and invalidate handles already given
        // out.
        m_handles.resize(m_screens.size());
    }

    Display* open_display(const char* name) override
    {
        // Recorded before the lookup, so names that fail to open are in the list too; the tests
        // use this to see where a scan stopped.
        m_opened_names.push_back(name);
        const std::string text = name;
        for (size_t j = 0; j < m_screens.size(); ++j) {
            // The whole name has to match: with the default prefix, screen 1 opens as ":0.1" and
            // not as ":0" or "host:0.1".
            if (text == m_display + std::to_string(j)) {
                ++m_open_connections;
                // The pointer is only an identity and points at no Display structure. Handing it
                // to Xlib, even to a macro such as DefaultScreen, would read unrelated memory.
                return reinterpret_cast<Display*>(&m_handles[j]);
            }
        }
        return nullptr;
    }
    // The handle is not looked at, but a connection closed twice drives the count below zero, so a
    // comparison with 0 notices a missing close as well as a surplus one.
    void close_display(Display*) override { --m_open_connections; }

    // Rebuilt from the handle, so the text equals the name that was opened: the handle of screen 1
    // gives ":0.1".
    std::string display_string(Display* d) override { return m_display + std::to_string(index(d)); }
    std::string server_vendor(Display*) override { return "Fake Server"; }
    int vendor_release(Display*) override { return 12101006; }
    // Xlib likewise takes a connection's default screen from the screen number in the name it was
    // opened with.
    int default_screen(Display* d) override { return static_cast<int>(index(d)); }

    bool query_extension(Display* d) override { return screen(d).nv_extension; }
    // On failure the outputs stay as the caller set them. The second condition lets a screen be
    // grouped as NVIDIA and still yield no record.
    bool query_version(Display* d, int* major, int* minor) override
    {
        if (!screen(d).nv_extension || !screen(d).version_answers)
            return false;
        *major = 1;
        *minor = 29;
        return true;
    }
    // The number must be the connection's own screen, so a caller that asked for screen 0 on every
    // connection would get false for ":0.1".
    bool is_nv_screen(Display* d, int number) override
    {
        return number == static_cast<int>(index(d)) && screen(d).nv_screen;
    }
    // Besides the screen number, the display mask must be 0; a query with another mask fails, and
    // a failed query leaves the value untouched.
    bool query_attribute(Display* d, int number, unsigned int mask, unsigned int attribute,
                         int* value) override
    {
        const Fake_screen& s = screen(d);
        if (number != static_cast<int>(index(d)) || mask != 0 || !s.nv_screen)
            return false;
        const auto found = s.attributes.find(attribute);
        if (found == s.attributes.end())
            return false;
        *value = found->second;
        return true;
    }
    // An empty text that is in the table is a successful answer, unlike a missing key. full_screen
    // relies on this for the SLI mode.
    bool query_string_attribute(Display* d, int number, unsigned int mask, unsigned int attribute,
                                std::string* value) override
    {
        const Fake_screen& s = screen(d);
        if (number != static_cast<int>(index(d)) || mask != 0 || !s.nv_screen)
            return false;
        const auto found = s.strings.find(attribute);
        if (found == s.strings.end())
            return false;
        *value = found->second;
        return true;
    }
    // Answers independently of the NVIDIA flags, so a test can give an NVIDIA screen direct GLX
    // and check that it is still not counted as a direct one.
    bool has_direct_glx(Display* d, int number) override
    {
        return number == static_cast<int>(index(d)) && screen(d).direct_glx;
    }
    // Any type but the X screen target is answered with the GPU count.
    bool query_target_count(Display* d, int type, int* value) override
    {
        const Fake_screen& s = screen(d);
        const int count = type == QV::GPU::NV_TARGET_X_SCREEN ? s.x_screens : s.gpus;
        if (count < 0)
            return false;
        *value = count;
        return true;
    }

    int open_connections() const { return m_open_connections; }
    const std::vector<std::string>& opened_names() const { return m_opened_names; }

private:
    // The handles are bytes, so the address difference is the screen index: the address of the
    // third byte gives 2. This holds only for pointers that open_display returned; null or a
    // foreign pointer gives a meaningless index.
    size_t index(Display* d) const
    {
        return static_cast<size_t>(reinterpret_cast<const char*>(d) -
                                   reinterpret_cast<const char*>(m_handles.data()));
    }
    // The index is used without a range check, so the same precondition applies.
    const Fake_screen& screen(Display* d) const { return m_screens[index(d)]; }

    std::vector<Fake_screen> m_screens;
    std::string m_display;
    std::vector<char> m_handles;
    // Opens minus closes; 0 after a probe means that each connection was given back.
    int m_open_connections = 0;
    std::vector<std::string> m_opened_names;
};

std::list<std::string> names(std::initializer_list<const char*> list)
{
    std::list<std::string> out;
    for (const char* n : list)
        out.push_back(n);
    return out;
}

// A name without a screen number has nothing to replace with 0, 1 and so on. The result is empty
// before any connection is tried, which the empty list of opened names shows.
TEST(ScreenChunk, NameWithoutScreenNumberGivesNothing)
{
    Fake_nv_control control({nvidia("Quadro FX 5800")});
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk(":0", false, control).empty());
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk("host", false, control).empty());
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk("", false, control).empty());
    EXPECT_TRUE(control.opened_names().empty());
}

// The screens of the named display, from its first: another display's screens are another
// server's, which the process does not draw on.
TEST(ScreenChunk, ProbesTheScreensOfTheNamedDisplayOnly)
{
    Fake_nv_control control({nvidia("Quadro FX 5800")}, ":3.");
    // The 7 is dropped and the scan starts at screen 0. ":3.0" opens, ":3.1" does not and ends the
    // scan, so these two names are the complete list.
    EXPECT_EQ(QV::GPU::get_longest_host_screen_chunk(":3.7", false, control), names({":3.0"}));
    EXPECT_EQ(control.opened_names(), (std::vector<std::string>{":3.0", ":3.1"}));
    EXPECT_EQ(control.open_connections(), 0);
    Fake_nv_control other({nvidia("Quadro FX 5800")}, ":3.");
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk(":0.0", false, other).empty());
    // The first failure ends the scan, so one name is tried and display 3 is never approached.
    EXPECT_EQ(other.opened_names(), (std::vector<std::string>{":0.0"}));
}

// Restores the DISPLAY variable when it goes.
class Display_variable {
public:
    Display_variable()
    {
        // The value is copied below because the pointer refers to the environment itself, which a
        // later setenv may overwrite.
        const char* value = std::getenv("DISPLAY");
        // Kept apart from the text, since a variable that is set but empty must be restored as
        // empty and not removed.
        m_set = value != nullptr;
        if (value)
            m_value = value;
    }
    ~Display_variable()
    {
        if (m_set)
            ::setenv("DISPLAY", m_value.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    // A copy would write the saved value back a second time when it goes, possibly over a change
    // made in between.
    Display_variable(const Display_variable&) = delete;
    Display_variable& operator=(const Display_variable&) = delete;

private:
    bool m_set = false;
    std::string m_value;
};

TEST(ScreenChunk, TheDisplayInUseIsTheVariablesWithAScreen)
{
    // Lives for the whole test, so DISPLAY returns to its former value after the loop has changed
    // it; later tests may open the real display.
    const Display_variable keep;
    // A dot after the display number marks a screen: ":63" has none and gains ".0", while ":5.1"
    // is kept. A host stays in front, and an empty variable gives the same result as an unset one.
    const struct {
        const char* variable;
        const char* expected;
    } cases[] = {
        {":63", ":63.0"},       {":5.1", ":5.1"}, {"render1:2", "render1:2.0"},
        {"render1:2.3", "render1:2.3"}, {"", ":0.0"}, {nullptr, ":0.0"},
    };
    for (const auto& c : cases) {
        if (c.variable)
            ::setenv("DISPLAY", c.variable, 1);
        else
            ::unsetenv("DISPLAY");
        // The null case is replaced by a word here, because a null character pointer must not be
        // streamed as text.
        EXPECT_EQ(QV::GPU::display_in_use(), c.expected) << (c.variable ? c.variable : "unset");
    }
}

TEST(ScreenChunk, HostIsKept)
{
    Fake_nv_control control({nvidia("Quadro FX 5800")});
    QV::GPU::get_longest_host_screen_chunk("render1:0.0", false, control);
    ASSERT_FALSE(control.opened_names().empty());
    EXPECT_EQ(control.opened_names()[0], "render1:0.0");
}

struct Chunk_case {
    const char* name;
    std::vector<Fake_screen> screens;
    bool geforce_allowed;
    std::list<std::string> expected;
};

// Membership goes by product name, not by neighbouring screens. In the first case screens 0 and 2
// are the same Quadro with a GeForce between them, and the group is ":0.0" and ":0.2". In the tie
// both groups have one member, and "Quadro FX 4800" sorts before "Tesla C1060", so screen 1 wins
// although screen 0 was found first.
TEST(ScreenChunk, Grouping)
{
    const Chunk_case cases[] = {
        {"two quadros beat one geforce",
         {nvidia("Quadro FX 5800"), nvidia("GeForce GTX 285"), nvidia("Quadro FX 5800")},
         false,
         names({":0.0", ":0.2"})},
        {"larger group still wins with geforce allowed",
         {nvidia("Quadro FX 5800"), nvidia("GeForce GTX 285"), nvidia("Quadro FX 5800")},
         true,
         names({":0.0", ":0.2"})},
        {"geforce excluded in any case",
         {nvidia("Quadro FX 5800"), nvidia("geforce 8800"), nvidia("GEFORCE 8800")},
         false,
         names({":0.0"})},
        {"geforce group wins when allowed",
         {nvidia("Quadro FX 5800"), nvidia("GeForce 8800"), nvidia("GeForce 8800")},
         true,
         names({":0.1", ":0.2"})},
        {"only geforce, not allowed", {nvidia("GeForce 8800")}, false, {}},
        {"tie goes to the name sorting first",
         {nvidia("Tesla C1060"), nvidia("Quadro FX 4800")},
         false,
         names({":0.1"})},
        {"plain screens are skipped", {plain_screen(), nvidia("Quadro FX 5800")}, false,
         names({":0.1"})},
        {"no nvidia screens", {plain_screen(), plain_screen()}, true, {}},
        {"no screens at all", {}, true, {}},
    };
    for (const Chunk_case& c : cases) {
        Fake_nv_control control(c.screens);
        EXPECT_EQ(QV::GPU::get_longest_host_screen_chunk(":0.0", c.geforce_allowed, control),
                  c.expected)
            << c.name;
        EXPECT_EQ(control.open_connections(), 0) << c.name;
        // One open for each screen plus the failed one that ends the scan: three screens give four
        // names. A skipped screen, plain or GeForce, must therefore not end the scan, and no
        // screen is opened twice.
        EXPECT_EQ(control.opened_names().size(), c.screens.size() + 1) << c.name;
    }
}

// Direct GLX screens are a fallback. With an NVIDIA screen in the middle of three, the group is
// that one screen, although the two direct ones would outnumber it.
TEST(ScreenChunk, DirectGlxScreensCountOnlyWithoutNvidiaScreens)
{
    struct Case {
        const char* name;
        std::vector<Fake_screen> screens;
        bool direct_glx;
        std::list<std::string> expected;
    };
    const Case cases[] = {
        {"direct screens form the group", {direct_glx_screen(), plain_screen(), direct_glx_screen()}, true,
         names({":0.0", ":0.2"})},
        {"switched off", {direct_glx_screen(), direct_glx_screen()}, false, {}},
        {"nvidia screens as before", {direct_glx_screen(), nvidia("Quadro FX 5800"), direct_glx_screen()}, true,
         names({":0.1"})},
        {"an nvidia screen never counts as a direct one", {nvidia("GeForce 8800")}, true, {}},
        {"indirect only", {plain_screen()}, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<Fake_screen> screens = c.screens;
        // NVIDIA screens are made to give direct contexts as well. Without this the lone GeForce
        // would be absent merely for lack of GLX; with it, the case shows that a board refused by
        // name does not come back through the fallback.
        for (Fake_screen& s : screens)
            if (s.nv_screen)
                s.direct_glx = true;
        Fake_nv_control control(screens);
        EXPECT_EQ(QV::GPU::get_longest_host_screen_chunk(":0.0", false, control, c.direct_glx), c.expected)
            << c.name;
        EXPECT_EQ(control.open_connections(), 0) << c.name;
    }
}

TEST(ScreenChunk, ScreenWithoutProductNameIsSkipped)
{
    Fake_screen unnamed = nvidia("x");
    // With the key gone the string query fails while the screen still counts as NVIDIA. GeForce
    // boards are allowed below, so the name filter cannot be what leaves the group empty.
    unnamed.strings.erase(QV::GPU::NV_STRING_PRODUCT_NAME);
    Fake_nv_control control({unnamed});
    EXPECT_TRUE(QV::GPU::get_longest_host_screen_chunk(":0.0", true, control).empty());
}

// A screen on which each value the record reads is present, so that a field left at its default
// shows up in FillReadsEveryField.
Fake_screen full_screen()
{
    Fake_screen s = nvidia("Quadro FX 5800", "185.18.14");
    s.strings[QV::GPU::NV_STRING_VBIOS_VERSION] = "62.00.3c.00.01";
    // Reported but empty, which the record turns into "NOT ENABLED".
    s.strings[QV::GPU::NV_STRING_SLI_MODE] = "";
    s.attributes[QV::GPU::NV_ATTR_CONNECTED_DISPLAYS] = 0x10000;
    s.attributes[QV::GPU::NV_ATTR_ENABLED_DISPLAYS] = 0x10000;
    // In kB; the report divides by 1024 and shows 4096 MB.
    s.attributes[QV::GPU::NV_ATTR_VIDEO_RAM] = 4194304;
    s.attributes[QV::GPU::NV_ATTR_SYNC_TO_VBLANK] = 1;
    s.attributes[QV::GPU::NV_ATTR_UBB] = 0;
    // Both clocks travel in one integer, the core clock in the upper 16 bits and the memory clock
    // in the lower: (610 << 16) | 800 is 39977760 and is read back as 610 and 800.
    s.attributes[QV::GPU::NV_ATTR_CURRENT_CLOCK_FREQS] = (610 << 16) | 800;
    s.attributes[QV::GPU::NV_ATTR_BUS_TYPE] = 2;
    s.attributes[QV::GPU::NV_ATTR_PCIE_LINK_WIDTH] = 16;
    s.attributes[QV::GPU::NV_ATTR_CORE_TEMPERATURE] = 63;
    s.x_screens = 2;
    s.gpus = 2;
    return s;
}

// The value -1 stands for "not reported" because 0 can be a real answer, for instance for V-Sync
// or the AGP bus type.
TEST(SingleGpuInfo, DefaultsAreUnset)
{
    const Single_gpu_info info;
    EXPECT_EQ(info.m_server_release, -1);
    EXPECT_EQ(info.m_video_memory_kb, -1);
    EXPECT_EQ(info.m_bus_type, -1);
    EXPECT_EQ(info.m_product_name, "");
    EXPECT_EQ(info.m_driver_version.get_status(), 0);
}

TEST(SingleGpuInfo, FillReadsEveryField)
{
    Fake_nv_control control({full_screen()});
    Display* d = control.open_display(":0.0");
    Single_gpu_info info;
    // The record is filled from a connection that the caller opens and closes. Its texts are its
    // own strings, so it can be read after the close.
    info.fill(control, d);
    control.close_display(d);

    EXPECT_EQ(info.m_nv_control_version, "1.29");
    EXPECT_EQ(info.m_display_name, ":0.0");
    EXPECT_EQ(info.m_server_vendor, "Fake Server");
    EXPECT_EQ(info.m_server_release, 12101006);
    EXPECT_EQ(info.m_driver_version.get_numbers(), (std::vector<int>{185, 18, 14}));
    // 0x10000 is a bit mask kept unchanged; the report prints the same value in decimal, as 65536.
    EXPECT_EQ(info.m_connected_displays, 0x10000);
    EXPECT_EQ(info.m_enabled_displays, 0x10000);
    EXPECT_EQ(info.m_number_of_x_screens, 2);
    EXPECT_EQ(info.m_video_memory_kb, 4194304);
    EXPECT_EQ(info.m_sli_mode, "NOT ENABLED");
    EXPECT_EQ(info.m_number_of_gpus, 2);
    EXPECT_EQ(info.m_sync_to_vblank, 1);
    EXPECT_EQ(info.m_unified_back_buffer, 0);
    EXPECT_EQ(info.m_product_name, "Quadro FX 5800");
    EXPECT_EQ(info.m_vbios_version, "62.00.3c.00.01");
    EXPECT_EQ(info.m_core_clock_mhz, 610);
    EXPECT_EQ(info.m_memory_clock_mhz, 800);
    EXPECT_EQ(info.m_bus_type, 2);
    EXPECT_EQ(info.m_pcie_link_width, 16);
    EXPECT_EQ(info.m_temperature, 63);
}

TEST(SingleGpuInfo, Report)
{
    Fake_nv_control control({full_screen()});
    Display* d = control.open_display(":0.0");
    Single_gpu_info info;
    info.fill(control, d);
    control.close_display(d);
    // Both columns are padded to their widest cell: 22 characters with the gap on the left, from
    // "NV CONTROL-X version:", and 14 on the right, from "Quadro FX 5800". Each line is thus 36
    // characters long, heading and underline included, and the last has no line break. A longer
    // value in one row widens all of them.
    const std::string expected = "XDisplay \":0.0\"                     \n"
                                 "---------------                     \n"
                                 "Driver version:       185.18.14     \n"
                                 "Display adapter:      Quadro FX 5800\n"
                                 "Bios version:         62.00.3c.00.01\n"
                                 "Core frequency:       610 MHz       \n"
                                 "Memory frequency:     800 MHz       \n"
                                 "Temperature:          63            \n"
                                 "Bus type:             PCIe x16      \n"
                                 "NV CONTROL-X version: 1.29          \n"
                                 "Number of GPUs:       2             \n"
                                 "Connected displays:   65536         \n"
                                 "Enabled displays:     65536         \n"
                                 "Number of XScreens:   2             \n"
                                 "XServer vendor:       Fake Server   \n"
                                 "XServer release:      12101006      \n"
                                 "GPU Memory:           4096 MB       \n"
                                 "SLI Mode:             NOT ENABLED   \n"
                                 "V-Sync:               1             \n"
                                 "Unified backbuffer:   0             ";
    EXPECT_EQ(info.get_report(), expected);
}

TEST(SingleGpuInfo, BusTypes)
{
    const std::pair<int, const char*> cases[] = {
        {0, "AGP"}, {1, "PCI"}, {2, "PCIe x8"}, {3, "Integrated"}, {4, "UNKNOWN"}, {-1, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        Single_gpu_info info;
        info.m_bus_type = c.first;
        // Set for each bus type, but only the PCIe row of the table expects the width in its text.
        info.m_pcie_link_width = 8;
        const std::string line = "Bus type:             " + std::string(c.second);
        EXPECT_NE(info.get_report().find(line), std::string::npos) << c.first;
    }
}

// Starts each test with default process-wide options, a fresh configuration module and the
// stand-in in place of libXNVCtrl.
class Gpu_module_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The options are static and outlive a module, so whatever an earlier test left has to go
        // before anything starts.
        Gpu_module_static_config::reset();
        // The stand-in's screens are those of display 0, whatever display the tests run on.
        Gpu_module_impl::set_probed_display(":0.0");
        // The fixture holds the configuration module from here to TearDown, so values stored by
        // set are there when the GPU module reads them at its start.
        m_config.bind();
        ASSERT_EQ(m_config.get_status(), QV::SYSTEM::INITIALIZED);
    }
    void TearDown() override
    {
        m_gpu.reset();
        m_config.reset();
        Gpu_module_impl::set_nv_control(nullptr);
        Gpu_module_impl::set_probed_display("");
        Gpu_module_static_config::reset();
    }

    // Has to run before start, or before a Scoped_error_handler that starts the module, since the
    // configuration is read at the start.
    void set(const char* key, const QV::detail::any& value)
    {
        m_config->get_configuration()->overwrite_value(key, value);
    }

    void use(std::vector<Fake_screen> screens)
    {
        m_control.reset(new Fake_nv_control(std::move(screens)));
        Gpu_module_impl::set_nv_control(m_control.get());
    }

    Gpu_module* start()
    {
        m_gpu.bind();
        return m_gpu.get();
    }

    Access_module<QV::CONFIG::Config_module> m_config{true};
    Access_module<Gpu_module> m_gpu{true};
    std::unique_ptr<Fake_nv_control> m_control;
};

TEST_F(Gpu_module_test, ProbesGroupAndRecords)
{
    Fake_screen second = full_screen();
    // A different memory size in the second GPU shows which record answers: the expected 4194304
    // kB can come only from the first. The size plays no part in grouping, which goes by product
    // name.
    second.attributes[QV::GPU::NV_ATTR_VIDEO_RAM] = 1024;
    use({full_screen(), second, nvidia("GeForce 8800")});
    Gpu_module* gpu = start();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(m_gpu.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_EQ(gpu->get_display_group(), names({":0.0", ":0.1"}));
    EXPECT_EQ(gpu->get_driver_version().get_numbers(), (std::vector<int>{185, 18, 14}));
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 4194304u);
    EXPECT_FALSE(gpu->get_geforce_supported());
    EXPECT_EQ(m_control->open_connections(), 0);
    EXPECT_EQ(Gpu_module_impl::m_module_ptr, dynamic_cast<Gpu_module_impl*>(gpu));
    // Releasing the only handle shuts the module down and clears the static pointer; the tests
    // that start several times rely on such a release for a fresh start.
    m_gpu.reset();
    EXPECT_EQ(Gpu_module_impl::m_module_ptr, nullptr);
}

// A start reads the configuration only; the first question probes, once, and logs the
// report then. Installing the GLX error handlers asks nothing.
TEST_F(Gpu_module_test, TheScreensAreProbedOnceAtTheFirstQuestion)
{
    // Each question takes a turn as the first one after a start, since each has to trigger the
    // probe by itself. The lambdas capture nothing and so convert to plain function pointers.
    const struct {
        const char* question;
        bool (*ask)(Gpu_module&);
    } questions[] = {
        {"display group", [](Gpu_module& gpu) { return gpu.get_display_group().size() == 2; }},
        {"driver version",
         [](Gpu_module& gpu) { return gpu.get_driver_version().get_numbers() == std::vector<int>{185, 18, 14}; }},
        {"memory", [](Gpu_module& gpu) { return gpu.get_single_gpu_physical_memory() == 4194304u; }},
    };
    for (const auto& q : questions) {
        SCOPED_TRACE(q.question);
        use({full_screen(), full_screen()});
        Log_capture log;
        Gpu_module* gpu = start();
        ASSERT_NE(gpu, nullptr);
        {
            // Creating the handler consults the module about GLX errors, which is answered from
            // the configuration, so no screen may have been opened after it.
            QV::GPU::Scoped_error_handler handler;
        }
        EXPECT_TRUE(m_control->opened_names().empty());
        EXPECT_FALSE(log.contains("GPU Configuration"));
        EXPECT_TRUE(q.ask(*gpu));
        // Taken after the first question; the count must stay the same when all three are asked
        // again, including the one that triggered the probe.
        const size_t opened = m_control->opened_names().size();
        EXPECT_GT(opened, 0u);
        EXPECT_TRUE(log.contains("Number of XDisplays used:  2"));
        for (const auto& again : questions)
            EXPECT_TRUE(again.ask(*gpu)) << again.question;
        EXPECT_EQ(m_control->opened_names().size(), opened);
        EXPECT_EQ(m_control->open_connections(), 0);
        m_gpu.reset();
    }
}

TEST_F(Gpu_module_test, OptionsOfTheStartHoldForALaterProbe)
{
    use({nvidia("GeForce 8800"), direct_glx_screen()});
    Gpu_module_static_config::set_geforce_supported(true);
    Gpu_module* gpu = start();
    // Falls between the start and the first question. A probe that read the options as they are
    // now would refuse the GeForce, so ":0.0" shows that the start's copy was used.
    Gpu_module_static_config::reset();
    EXPECT_EQ(gpu->get_display_group(), names({":0.0"}));
    m_gpu.reset();

    use({direct_glx_screen()});
    Gpu_module_static_config::set_direct_glx_screens(false);
    gpu = start();
    // The same order for the other option: direct screens are allowed again before the question,
    // yet the group stays empty.
    Gpu_module_static_config::set_direct_glx_screens(true);
    EXPECT_TRUE(gpu->get_display_group().empty());
}

TEST_F(Gpu_module_test, LogsReports)
{
    use({full_screen(), full_screen()});
    Log_capture log;
    // The report is written by the probe, so a question is needed to produce it; the returned
    // group is not used.
    start()->get_display_group();
    const std::string text = log.all_text();
    EXPECT_NE(text.find("GPU Configuration           \n"
                        "=================           \n"
                        "Number of XDisplays used:  2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("XDisplay \":0.0\""), std::string::npos);
    EXPECT_NE(text.find("XDisplay \":0.1\""), std::string::npos);
    // The driver 185.18.14 is older than the minimum of the CUDA-based techniques.
    EXPECT_NE(text.find("Video driver 185.18.14 is outdated and unsupported for UNKNOWN_MODULE"),
              std::string::npos);
    EXPECT_NE(text.find("Please update to a driver not older than 190.42."), std::string::npos);
    // Lines of other severities are left out of this check; the information lines must all carry
    // the module's own id and category.
    for (const QV::LOG::TESTING::Log_line& line : log.snapshot())
        if (line.severity == QV::LOG::SEV_INFO) {
            EXPECT_EQ(line.module, QV::SYSTEM::M_GPU);
            EXPECT_EQ(line.category, QV::LOG::ILogger::GPU);
        }
}

TEST_F(Gpu_module_test, DisplayLimitCutsGroupButNotReport)
{
    use({full_screen(), full_screen(), full_screen()});
    Log_capture log;
    // The limit shortens the answer, not the probe: all three screens are recorded and reported,
    // and the limit is applied at each call. Raising it to 2 on the running module therefore
    // yields two names without a new start.
    Gpu_module_static_config::set_display_limit(1);
    Gpu_module* gpu = start();
    EXPECT_EQ(gpu->get_display_group(), names({":0.0"}));
    EXPECT_TRUE(log.contains("Number of XDisplays used:  3"));
    Gpu_module_static_config::set_display_limit(2);
    EXPECT_EQ(gpu->get_display_group().size(), 2u);
}

// Zero is more than a limit that cuts everything away: the module starts normally, but no screen
// is opened.
TEST_F(Gpu_module_test, DisplayLimitZeroSwitchesDetectionOff)
{
    use({full_screen()});
    Gpu_module_static_config::set_display_limit(0);
    Gpu_module* gpu = start();
    EXPECT_EQ(m_gpu.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_TRUE(m_control->opened_names().empty());
    EXPECT_TRUE(gpu->get_display_group().empty());
}

TEST_F(Gpu_module_test, NoNvidiaScreenGivesEmptyResultsAndNoLog)
{
    use({plain_screen()});
    Log_capture log;
    Gpu_module* gpu = start();
    EXPECT_EQ(m_gpu.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_TRUE(gpu->get_display_group().empty());
    EXPECT_EQ(gpu->get_driver_version().get_status(), 0);
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 0u);
    // A machine without NVIDIA screens is an ordinary case, so neither an empty report nor a
    // driver complaint may appear.
    EXPECT_TRUE(log.snapshot().empty()) << log.all_text();
}

TEST_F(Gpu_module_test, DirectGlxScreensAreGpusOfUnknownMemoryUnlessSwitchedOff)
{
    use({direct_glx_screen(), direct_glx_screen()});
    Gpu_module* gpu = start();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->get_display_group(), names({":0.0", ":0.1"}));
    // Unknown memory must read as 0 kB, the same answer as without any record.
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 0u);
    // No version to judge: the driver table lets it pass.
    EXPECT_TRUE(gpu->get_driver_version().is_supported_by(QV::SYSTEM::M_HWRC));
    m_gpu.reset();

    Gpu_module_static_config::set_direct_glx_screens(false);
    gpu = start();
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(gpu->get_display_group().empty());
}

TEST_F(Gpu_module_test, GroupMemberThatStopsAnsweringGivesNoRecord)
{
    // Grouped as NVIDIA, but the second look finds no NV-CONTROL version.
    Fake_screen flaky = full_screen();
    flaky.version_answers = false;
    use({flaky, full_screen()});
    Log_capture log;
    Gpu_module* gpu = start();
    // The group keeps both names although only one record exists, so the two lists can differ in
    // length and must not be matched by position.
    ASSERT_EQ(gpu->get_display_group().size(), 2u);
    // The second screen's record is the only one, so it counts as the first GPU.
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 4194304u);
    EXPECT_EQ(gpu->get_driver_version().get_numbers(), (std::vector<int>{185, 18, 14}));
    EXPECT_TRUE(log.contains("XDisplay \":0.1\""));
    EXPECT_FALSE(log.contains("XDisplay \":0.0\""));
    EXPECT_EQ(m_control->open_connections(), 0);
}

TEST_F(Gpu_module_test, UnreportedMemoryCountsAsNone)
{
    Fake_screen screen = full_screen();
    // The record then holds -1; converted directly to unsigned it would read as 4294967295 kB, so
    // the expected 0 depends on the negative value being caught.
    screen.attributes.erase(QV::GPU::NV_ATTR_VIDEO_RAM);
    use({screen});
    Gpu_module* gpu = start();
    ASSERT_EQ(gpu->get_display_group().size(), 1u);
    EXPECT_EQ(gpu->get_single_gpu_physical_memory(), 0u);
}

TEST_F(Gpu_module_test, GeforceFlagIsProcessWide)
{
    use({nvidia("GeForce 8800"), nvidia("GeForce 8800")});
    Gpu_module_static_config::set_geforce_supported(true);
    Gpu_module* gpu = start();
    EXPECT_TRUE(gpu->get_geforce_supported());
    EXPECT_EQ(gpu->get_display_group().size(), 2u);
}

// A null cuda leaves that value out of the configuration; starts tells whether the module is
// expected to initialise.
struct Scheduling_case {
    const char* gpu;
    const char* cuda;
    QV::SCHED::Gpu_scheduling_opt expected;
    bool starts;
};

TEST_F(Gpu_module_test, SchedulingFromConfiguration)
{
    // The module refuses to start only when "gpu" and "cuda" are both off, in either spelling:
    // "off" with "on", or "0" with no "cuda" value, still starts. Text that is no known mode, such
    // as "sometimes", leaves the default, local.
    const Scheduling_case cases[] = {
        {"Local", nullptr, QV::SCHED::GPU_SCHEDULING_LOCAL, true},
        {"ON", nullptr, QV::SCHED::GPU_SCHEDULING_ON, true},
        {"1", nullptr, QV::SCHED::GPU_SCHEDULING_ON, true},
        {"2", nullptr, QV::SCHED::GPU_SCHEDULING_LOCAL, true},
        {"off", "on", QV::SCHED::GPU_SCHEDULING_OFF, true},
        {"0", nullptr, QV::SCHED::GPU_SCHEDULING_OFF, true},
        {"sometimes", nullptr, QV::SCHED::GPU_SCHEDULING_LOCAL, true},
        {"off", "off", QV::SCHED::GPU_SCHEDULING_OFF, false},
        {"0", "OFF", QV::SCHED::GPU_SCHEDULING_OFF, false},
    };
    for (const Scheduling_case& c : cases) {
        SCOPED_TRACE(std::string(c.gpu) + " / " + (c.cuda ? c.cuda : "-"));
        // The mode is static and the configuration module holds the previous case's values.
        // Without both resets, an "off" for "cuda" or an earlier mode would carry over into the
        // next case.
        Gpu_module_static_config::reset();
        m_config.reset();
        m_config.bind();
        set("gpu", std::string(c.gpu));
        if (c.cuda)
            set("cuda", std::string(c.cuda));
        use({full_screen()});
        start();
        EXPECT_EQ(Gpu_module_static_config::get_scheduling(), c.expected);
        EXPECT_EQ(m_gpu.get_status() == QV::SYSTEM::INITIALIZED, c.starts);
        // Detection runs, when asked for, unless both switches are off.
        if (c.starts)
            m_gpu->get_display_group();
        // For the cases that do not start, the list must be empty; for the others the question
        // just above has made the probe open screens.
        EXPECT_EQ(!m_control->opened_names().empty(), c.starts);
        m_gpu.reset();
    }
}

TEST_F(Gpu_module_test, SetSchedulingWinsOverConfiguration)
{
    // Called before the start, which is when the configuration value would otherwise be taken; the
    // "off" stored below must then have no effect.
    Gpu_module_static_config::set_scheduling(QV::SCHED::GPU_SCHEDULING_ON);
    set("gpu", std::string("off"));
    use({});
    start();
    EXPECT_EQ(Gpu_module_static_config::get_scheduling(), QV::SCHED::GPU_SCHEDULING_ON);
}

// A number is not read as the text "0": the value is passed over and the mode stays at its
// default, local, instead of becoming off.
TEST_F(Gpu_module_test, SchedulingIgnoresNonStringValue)
{
    set("gpu", 0.0f);
    use({});
    start();
    EXPECT_EQ(Gpu_module_static_config::get_scheduling(), QV::SCHED::GPU_SCHEDULING_LOCAL);
}

struct Ignore_case {
    const char* name;
    // An empty value means that the key is not stored at all, which is the "missing" case.
    QV::detail::any value;
    bool expected;
};

TEST_F(Gpu_module_test, IgnoreGlxErrorsFromConfiguration)
{
    // Booleans, floats and texts are understood, texts in any case. An integer is not, so the int
    // 1 gives false where the float 1 gives true, and unreadable text counts as false.
    const Ignore_case cases[] = {
        {"missing", QV::detail::any(), false},
        {"bool true", QV::detail::any(true), true},
        {"string true", QV::detail::any(std::string("true")), true},
        {"string 1", QV::detail::any(std::string("1")), true},
        {"string 0", QV::detail::any(std::string("0")), false},
        {"string Yes", QV::detail::any(std::string("Yes")), true},
        {"unreadable string", QV::detail::any(std::string("maybe")), false},
        {"float 1", QV::detail::any(1.0f), true},
        {"float 0", QV::detail::any(0.0f), false},
        {"int", QV::detail::any(1), false},
    };
    for (const Ignore_case& c : cases) {
        // A fresh configuration for each case keeps an earlier "true" from answering for a later
        // one.
        m_config.reset();
        m_config.bind();
        if (!c.value.empty())
            set("ignore_glx_errors", c.value);
        use({});
        Gpu_module* gpu = start();
        ASSERT_NE(gpu, nullptr) << c.name;
        EXPECT_EQ(gpu->get_ignore_glx_errors(), c.expected) << c.name;
        m_gpu.reset();
    }
}

// A known handler that is neither Xlib's default nor one of the module's, so finding it again
// proves that the previous handler was restored. Xlib ignores the returned value.
int marker_handler(Display*, XErrorEvent*)
{
    return 0;
}

// The handler installed right now, read by swapping it out and back.
XErrorHandler current_handler()
{
    // Xlib has no call that only reads the handler, but setting one returns the one before. The
    // marker is in place just until the next line, and the result is right even if it was already
    // installed.
    XErrorHandler current = XSetErrorHandler(marker_handler);
    XSetErrorHandler(current);
    return current;
}

TEST_F(Gpu_module_test, ScopedErrorHandlerIgnoringGlxErrors)
{
    set("ignore_glx_errors", std::string("true"));
    use({});
    Log_capture log;
    // The test's own marker goes in first, so the check after the block can tell a restored
    // handler from some other one.
    const XErrorHandler before = XSetErrorHandler(marker_handler);
    {
        // No test code has started the module here: the constructor does so itself, which is why
        // the configuration value had to be stored before.
        QV::GPU::Scoped_error_handler handler;
        EXPECT_EQ(current_handler(), &QV::GPU::glx_ignore_error_handler);
        // Stops the test if nothing was logged, since taking the last element of an empty list is
        // undefined.
        ASSERT_FALSE(log.snapshot().empty());
        const QV::LOG::TESTING::Log_line line = log.snapshot().back();
        EXPECT_EQ(line.text, "Ignoring GLX errors.");
        EXPECT_EQ(line.module, QV::SYSTEM::M_OGL);
        EXPECT_EQ(line.category, QV::LOG::ILogger::GPU);
        EXPECT_EQ(line.severity, QV::LOG::SEV_INFO);
    }
    EXPECT_EQ(current_handler(), &marker_handler);
    // The handler belongs to the whole process, so the one found at the beginning is put back for
    // the tests that follow.
    XSetErrorHandler(before);
}

// With "ignore_glx_errors" absent the reporting handler is chosen, and the notice about ignoring
// errors must not be logged.
TEST_F(Gpu_module_test, ScopedErrorHandlerDefault)
{
    use({});
    Log_capture log;
    const XErrorHandler before = XSetErrorHandler(marker_handler);
    {
        QV::GPU::Scoped_error_handler handler;
        EXPECT_EQ(current_handler(), &QV::GPU::glx_error_handler);
        EXPECT_FALSE(log.contains("Ignoring GLX errors."));
    }
    EXPECT_EQ(current_handler(), &marker_handler);
    XSetErrorHandler(before);
}

// Both switches off keep the module from starting, so there is nobody to ask about GLX errors. The
// reporting handler is then installed although the configuration says to ignore them, and the
// previous one is still restored afterwards.
TEST_F(Gpu_module_test, ScopedErrorHandlerWhenModuleDoesNotStart)
{
    set("gpu", std::string("off"));
    set("cuda", std::string("off"));
    set("ignore_glx_errors", std::string("true"));
    use({});
    const XErrorHandler before = XSetErrorHandler(marker_handler);
    {
        QV::GPU::Scoped_error_handler handler;
        EXPECT_EQ(current_handler(), &QV::GPU::glx_error_handler);
    }
    EXPECT_EQ(current_handler(), &marker_handler);
    XSetErrorHandler(before);
}

} // namespace
