/*
 * Finds the X screens of one display that share a GPU product and reads their driver, memory and
 * clock data through an Nv_control. Settings arrive through Gpu_module_static_config or the
 * configuration module and meet in one static Gpu_global_config, which has its own lock.
 * Gpu_module_impl::init() only reads these options and marks a probe as due; the first getter that
 * needs the results runs it under the module lock. The probe fills the display group and the
 * records, and later getters answer from those until init() runs again. Scoped_error_handler is
 * separate and swaps the Xlib error handler for the length of a scope.
 */
#include "base/gpu/gpu_module.h"

#include "base/config/config.h"
#include "base/gpu/nv_control.h"
#include "base/gpu/xdisplay.h"
#include "base/log/log.h"
#include "base/stlext/text_table.h"
#include "base/string/string_util.h"
#include "base/util/regex.h"

#include <map>
#include <sstream>
#include <vector>

namespace QV {
namespace GPU {

namespace {

SYSTEM::Module_registration<Gpu_module_impl> s_registration(SYSTEM::M_GPU, "GPU", "GPU");

// Guards the two overrides below, which init() reads and the static setters change.
std::mutex s_control_lock;
Nv_control* s_control = nullptr;
std::string s_probed_display;

// The lock covers only the reading of the pointer. The reference is used after its release, so an
// object given to set_nv_control must outlive its use by the module.
Nv_control& current_control()
{
    std::lock_guard<std::mutex> guard(s_control_lock);
    if (s_control)
        return *s_control;
    return Nv_control_xlib::instance();
}

// Process-wide, because init() may run again and on more than one module object.
std::once_flag s_xinitthreads_once;

// The configuration module when it is running and initialised.
const CONFIG::Config_registry* registry_of(SYSTEM::Access_module<CONFIG::Config_module>& config)
{
    if (config.get_status() != SYSTEM::INITIALIZED || !config.get())
        return nullptr;
    return config->get_configuration();
}

std::string lowered(std::string text)
{
    STRING::to_lower(text);
    return text;
}

// The string under `key`, lower-cased; "" when missing or not a string.
std::string lower_string_value(const CONFIG::Config_registry* registry, const char* key)
{
    std::string value;
    if (registry && registry->get_value(key, value))
        return lowered(value);
    return std::string();
}

std::string upper(std::string text)
{
    STRING::to_upper(text);
    return text;
}

// A missing key reads as "" and so does not count as off; only an explicit value does.
bool is_off(const std::string& value)
{
    return value == "off" || value == "0";
}

// "1" and "0" as the strict cast reads them, and the usual words for a switch.
bool parse_bool(const std::string& text, bool* value)
{
    const STLEXT::Likely<bool> cast = STRING::lexicographic_cast_s<bool, std::string, false>(text);
    if (cast.is_valid()) {
        *value = cast.get_value();
        return true;
    }
    const std::string word = lowered(text);
    if (word == "true" || word == "yes" || word == "on") {
        *value = true;
        return true;
    }
    if (word == "false" || word == "no" || word == "off") {
        *value = false;
        return true;
    }
    // The output is left untouched for an unknown word, so the caller keeps the setting it had.
    return false;
}

// Tells a name with a screen part from one without: "0.0" passes and "0" does not.
bool has_screen_number(const std::string& rest)
{
    static const REGEX::Regex screen_number("[0-9]+.[0-9]+", REGEX::RX_EXTENDED | REGEX::RX_NOSUB);
    return screen_number && screen_number.match(rest.c_str(), nullptr);
}

std::string number_text(int value)
{
    return std::to_string(value);
}

// The width matters for type 2 only, so 2 with 16 gives "PCIe x16". A bus type of -1, left by an
// unanswered query, ends up as "UNKNOWN".
std::string bus_type_text(int bus_type, int link_width)
{
    switch (bus_type) {
    case 0: return "AGP";
    case 1: return "PCI";
    case 2: return "PCIe x" + number_text(link_width);
    case 3: return "Integrated";
    default: return "UNKNOWN";
    }
}

} // namespace

// Static, so options can be set before any module object exists.
Gpu_global_config Gpu_module_impl::m_gpu_global_config;
Gpu_module_impl* Gpu_module_impl::m_module_ptr = nullptr;

SYSTEM::Module_registration_entry* Gpu_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// The limit of 2147483647 is 2^31 - 1, in practice no limit on the number of screens.
Gpu_global_config::Gpu_global_config()
    : m_display_limit(2147483647ull), m_scheduling(SCHED::GPU_SCHEDULING_LOCAL),
      m_scheduling_set(false), m_geforce_supported(false), m_direct_glx_screens(true)
{
}

void Gpu_global_config::init_scheduling(SYSTEM::Access_module<CONFIG::Config_module>& config)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A mode set from code wins over the configuration. A value read below does not set this flag,
    // so a later init() reads the configuration again.
    if (m_scheduling_set)
        return;
    const CONFIG::Config_registry* registry = registry_of(config);
    if (!registry)
        return;
    std::string value;
    if (!registry->get_value("gpu", value))
        return;
    // Any other word matches no branch and leaves the mode as it was.
    value = lowered(value);
    if (value == "off" || value == "0")
        m_scheduling = SCHED::GPU_SCHEDULING_OFF;
    else if (value == "on" || value == "1")
        m_scheduling = SCHED::GPU_SCHEDULING_ON;
    else if (value == "local" || value == "2")
        m_scheduling = SCHED::GPU_SCHEDULING_LOCAL;
}

// A limit of 0 makes init() succeed without preparing a probe. Any other limit is applied when the
// display group is handed out, so a change also affects a group already probed.
void Gpu_module_static_config::set_display_limit(std::uint64_t limit)
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    config.m_display_limit = limit;
}

std::uint64_t Gpu_module_static_config::get_display_limit()
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    return config.m_display_limit;
}

void Gpu_module_static_config::set_scheduling(SCHED::Gpu_scheduling_opt mode)
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    config.m_scheduling = mode;
    config.m_scheduling_set = true;
}

SCHED::Gpu_scheduling_opt Gpu_module_static_config::get_scheduling()
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    return config.m_scheduling;
}

// init() copies this option for its probe, so a change made afterwards reaches the probe only
// through another init().
void Gpu_module_static_config::set_geforce_supported(bool supported)
{
    Gpu_module_impl::m_gpu_global_config.m_geforce_supported = supported;
}

void Gpu_module_static_config::set_direct_glx_screens(bool counted)
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    config.m_direct_glx_screens = counted;
}

bool Gpu_module_static_config::get_direct_glx_screens()
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    std::lock_guard<std::mutex> guard(config.m_lock);
    return config.m_direct_glx_screens;
}

// Clearing m_scheduling_set lets the configuration choose the mode again. A module already
// initialised keeps the probe options it copied and the results it has.
void Gpu_module_static_config::reset()
{
    Gpu_global_config& config = Gpu_module_impl::m_gpu_global_config;
    {
        std::lock_guard<std::mutex> guard(config.m_lock);
        config.m_display_limit = 2147483647ull;
        config.m_scheduling = SCHED::GPU_SCHEDULING_LOCAL;
        config.m_scheduling_set = false;
        config.m_direct_glx_screens = true;
    }
    config.m_geforce_supported = false;
}

// -1 marks a number that was never answered, which keeps it apart from a true 0.
Single_gpu_info::Single_gpu_info()
    : m_server_release(-1), m_connected_displays(-1), m_enabled_displays(-1),
      m_number_of_x_screens(-1), m_video_memory_kb(-1), m_number_of_gpus(-1),
      m_sync_to_vblank(-1), m_unified_back_buffer(-1), m_core_clock_mhz(-1),
      m_memory_clock_mhz(-1), m_bus_type(-1), m_pcie_link_width(-1), m_temperature(-1)
{
}

// Needs an open display, which stays the caller's to close. Queries go to the display's default
// screen, so the screen number in the opened name decides which one is described.
void Single_gpu_info::fill(Nv_control& control, Display* display)
{
    const int screen = control.default_screen(display);
    // The result is dropped on purpose: one unanswered attribute keeps its initial value and does
    // not stop the others.
    auto attribute = [&](unsigned int id, int* value) {
        control.query_attribute(display, screen, 0, id, value);
    };
    auto string_attribute = [&](unsigned int id, std::string* value) {
        control.query_string_attribute(display, screen, 0, id, value);
    };

    int major = 0;
    int minor = 0;
    if (control.query_version(display, &major, &minor))
        m_nv_control_version = number_text(major) + "." + number_text(minor);
    m_display_name = control.display_string(display);
    m_server_vendor = control.server_vendor(display);
    m_server_release = control.vendor_release(display);

    std::string driver;
    if (control.query_string_attribute(display, screen, 0, NV_STRING_DRIVER_VERSION, &driver))
        m_driver_version = driver;
    attribute(NV_ATTR_CONNECTED_DISPLAYS, &m_connected_displays);
    attribute(NV_ATTR_ENABLED_DISPLAYS, &m_enabled_displays);
    control.query_target_count(display, NV_TARGET_X_SCREEN, &m_number_of_x_screens);
    attribute(NV_ATTR_VIDEO_RAM, &m_video_memory_kb);
    string_attribute(NV_STRING_SLI_MODE, &m_sli_mode);
    if (m_sli_mode.empty())
        m_sli_mode = "NOT ENABLED";
    control.query_target_count(display, NV_TARGET_GPU, &m_number_of_gpus);
    attribute(NV_ATTR_SYNC_TO_VBLANK, &m_sync_to_vblank);
    attribute(NV_ATTR_UBB, &m_unified_back_buffer);
    string_attribute(NV_STRING_PRODUCT_NAME, &m_product_name);
    string_attribute(NV_STRING_VBIOS_VERSION, &m_vbios_version);
    int clocks = 0;
    if (control.query_attribute(display, screen, 0, NV_ATTR_CURRENT_CLOCK_FREQS, &clocks)) {
        // One integer carries both clocks, core in the upper 16 bits and memory in the lower. For
        // 1500 and 3000 it is 1500 * 65536 + 3000 = 98307000; the shift gives back 1500 and the
        // mask 3000. Going through unsigned keeps a set top bit from turning the core clock
        // negative.
        const unsigned int bits = static_cast<unsigned int>(clocks);
        m_core_clock_mhz = static_cast<int>(bits >> 16);
        m_memory_clock_mhz = static_cast<int>(bits & 0xFFFFu);
    }
    attribute(NV_ATTR_BUS_TYPE, &m_bus_type);
    attribute(NV_ATTR_PCIE_LINK_WIDTH, &m_pcie_link_width);
    attribute(NV_ATTR_CORE_TEMPERATURE, &m_temperature);
}

std::string Single_gpu_info::get_report() const
{
    using ASCIIART::Format;
    using ASCIIART::Table;
    Table labels;
    Table values;
    // Labels and values are two separate tables set side by side, so each label needs exactly one
    // value or the rows below it shift. Adding both here keeps them in step.
    auto row = [&](const char* label, const std::string& value) {
        labels.insert(label);
        values.insert(value);
    };
    std::ostringstream driver;
    driver << m_driver_version;
    row("Driver version:", driver.str());
    row("Display adapter:", m_product_name);
    row("Bios version:", m_vbios_version);
    row("Core frequency:", number_text(m_core_clock_mhz) + " MHz");
    row("Memory frequency:", number_text(m_memory_clock_mhz) + " MHz");
    row("Temperature:", number_text(m_temperature));
    row("Bus type:", bus_type_text(m_bus_type, m_pcie_link_width));
    row("NV CONTROL-X version:", m_nv_control_version);
    row("Number of GPUs:", number_text(m_number_of_gpus));
    row("Connected displays:", number_text(m_connected_displays));
    row("Enabled displays:", number_text(m_enabled_displays));
    row("Number of XScreens:", number_text(m_number_of_x_screens));
    row("XServer vendor:", m_server_vendor);
    row("XServer release:", number_text(m_server_release));
    // Kilobytes become megabytes by whole division, so 8388608 prints as 8192 MB. An unanswered -1
    // divides to 0 and prints as 0 MB, unlike the other numbers, which show -1.
    row("GPU Memory:", number_text(m_video_memory_kb / 1024) + " MB");
    row("SLI Mode:", m_sli_mode);
    row("V-Sync:", number_text(m_sync_to_vblank));
    row("Unified backbuffer:", number_text(m_unified_back_buffer));

    Table table("XDisplay \"" + m_display_name + "\"", "-");
    table.insert(Format(0, 1)).insert(labels).insert(values);
    return table.get_string();
}

void Single_gpu_info::print_info() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_GPU, LOG::ILogger::GPU, "\n%s\n\n", get_report().c_str());
}

// Uses the control in force at the time of the call and leaves direct_glx at its declared default.
std::list<std::string> get_longest_host_screen_chunk(const std::string& name, bool geforce_allowed)
{
    return get_longest_host_screen_chunk(name, geforce_allowed, current_control());
}

// Tries the screens of one display from 0 upwards, groups the NVIDIA ones by product name and
// returns the largest group. The screen number in the given name is required but otherwise
// ignored: ":0.1" also starts at ":0.0". A name without one gives an empty list.
std::list<std::string> get_longest_host_screen_chunk(const std::string& name, bool geforce_allowed,
                                                     Nv_control& control, bool direct_glx)
{
    const size_t colon = name.find(':');
    const std::string host = name.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : name.substr(colon + 1);
    if (!has_screen_number(rest))
        return std::list<std::string>();
    const std::string display = host + ":" + rest.substr(0, rest.find('.')) + ".";

    std::map<std::string, std::list<std::string>> by_product;
    std::list<std::string> direct_screens;
    // The first screen that does not open ends the search, so screen numbers are taken to run
    // without gaps.
    for (int screen = 0;; ++screen) {
        const std::string screen_name = display + number_text(screen);
        // From here to the end of the loop body this name hides the string above, which the next
        // round needs again to build its screen name.
        Display* display = control.open_display(screen_name.c_str());
        if (!display)
            break;
        std::string product;
        const bool nv = control.query_extension(display) && control.is_nv_screen(display, screen);
        if (nv && control.query_string_attribute(display, screen, 0, NV_STRING_PRODUCT_NAME, &product)) {
            // A GeForce screen that is not allowed is dropped here and does not fall through to
            // the direct GLX branch, which takes only screens that are not NVIDIA ones.
            if (geforce_allowed || upper(product).find("GEFORCE") == std::string::npos)
                by_product[product].push_back(screen_name);
        } else if (!nv && direct_glx && control.has_direct_glx(display, control.default_screen(display))) {
            direct_screens.push_back(screen_name);
        }
        control.close_display(display);
    }
    // Direct GLX screens count only when no product group was found; the two kinds are never
    // mixed.
    if (by_product.empty())
        return direct_screens;

    const std::list<std::string>* best = nullptr;
    for (const auto& group : by_product)
        if (!best || group.second.size() > best->size())
            best = &group.second;
    return best ? *best : std::list<std::string>();
}

// Completes the name Xlib would use so that it has a screen part: ":1" becomes ":1.0" and
// "host:0.1" stays. A name without a colon is replaced by ":0.0".
std::string display_in_use()
{
    const char* chosen = XDisplayName(nullptr);
    std::string name = chosen && *chosen ? chosen : ":0.0";
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return ":0.0";
    // The search starts at the last colon, so dots in a host name are not taken for the screen
    // separator: "my.host:0" becomes "my.host:0.0".
    if (name.find('.', colon) == std::string::npos)
        name += ".0";
    return name;
}

Gpu_module_impl::Gpu_module_impl()
    : m_control(nullptr), m_probe_due(false), m_probe_geforce(false), m_probe_direct_glx(false),
      m_ignore_glx_errors(false), m_config(nullptr)
{
    m_module_ptr = this;
}

Gpu_module_impl::~Gpu_module_impl()
{
    // Only the configuration access is owned; m_control is borrowed and must not be deleted here.
    delete m_config;
    m_module_ptr = nullptr;
}

// Returns false only when both "gpu" and "cuda" are switched off. Success does not mean that a GPU
// was found, since no display has been opened yet.
bool Gpu_module_impl::init()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_gpu_records.clear();
    m_display_group.clear();
    m_probe_due = false;

    {
        // This inner scope has to end before init_scheduling() and get_direct_glx_screens(), which
        // take the same non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> config_guard(m_gpu_global_config.m_lock);
        if (m_gpu_global_config.m_display_limit == 0)
            return true;
    }

    if (!m_config)
        m_config = new SYSTEM::Access_module<CONFIG::Config_module>(true);
    m_config->bind();
    m_gpu_global_config.init_scheduling(*m_config);
    const CONFIG::Config_registry* registry = registry_of(*m_config);

    if (registry) {
        // The option may be stored as a bool, a string or a float. A missing key, another type or
        // an unknown word leaves the current setting alone, including one from an earlier init().
        const detail::any value = registry->get_value("ignore_glx_errors");
        if (const bool* b = detail::any_cast<bool>(&value)) {
            m_ignore_glx_errors = *b;
        } else if (const std::string* s = detail::any_cast<std::string>(&value)) {
            bool parsed = false;
            if (parse_bool(*s, &parsed))
                m_ignore_glx_errors = parsed;
        } else if (const float* f = detail::any_cast<float>(&value)) {
            m_ignore_glx_errors = *f != 0.0f;
        }
    }

    if (is_off(lower_string_value(registry, "gpu")) && is_off(lower_string_value(registry, "cuda")))
        return false;

    // Comes before display_in_use(), since XInitThreads has to precede other Xlib calls.
    std::call_once(s_xinitthreads_once, [] { XInitThreads(); });

    // current_control() takes s_control_lock itself, so it must be called before the block below
    // locks it.
    m_control = &current_control();
    {
        std::lock_guard<std::mutex> display_guard(s_control_lock);
        m_probed_display = s_probed_display.empty() ? display_in_use() : s_probed_display;
    }
    // The options in force now hold for the probe, whenever it runs.
    m_probe_geforce = m_gpu_global_config.m_geforce_supported;
    m_probe_direct_glx = Gpu_module_static_config::get_direct_glx_screens();
    m_probe_due = true;
    return true;
}

// The caller must hold m_lock. m_control is valid here because init() sets it before marking the
// probe as due.
void Gpu_module_impl::probe_locked()
{
    if (!m_probe_due)
        return;
    // Cleared first, so there is one probe for each init() even when it finds nothing.
    m_probe_due = false;
    Nv_control& control = *m_control;
    m_display_group = get_longest_host_screen_chunk(m_probed_display, m_probe_geforce, control, m_probe_direct_glx);

    // Only screens that answer as NVIDIA ones get a record. Direct GLX screens stay in the group
    // without one, so positions in the two lists need not match.
    for (const std::string& name : m_display_group) {
        Single_gpu_info record;
        Display* display = control.open_display(name.c_str());
        if (!display)
            continue;
        int major = 0;
        int minor = 0;
        if (control.query_version(display, &major, &minor) &&
            control.is_nv_screen(display, control.default_screen(display))) {
            record.fill(control, display);
            m_gpu_records.push_back(record);
        }
        control.close_display(display);
    }

    if (!m_display_group.empty())
        print_info();
}

std::string Gpu_module_impl::get_report() const
{
    using ASCIIART::Format;
    using ASCIIART::Table;
    Table labels;
    labels.insert("Number of XDisplays used: ");
    Table values;
    // Counts all the screens found, before the display limit is applied.
    values.insert(static_cast<unsigned long>(m_display_group.size()));
    Table table("GPU Configuration", "=");
    table.insert(Format(0, 1)).insert(labels).insert(values);
    return table.get_string();
}

// Runs with the module lock held by the caller (the probe) or taken by nobody else.
void Gpu_module_impl::print_info()
{
    if (LOG::mod_log) {
        LOG::mod_log->info(SYSTEM::M_GPU, LOG::ILogger::GPU, "\n%s", get_report().c_str());
        for (const Single_gpu_info& record : m_gpu_records)
            record.print_info();
    }
    // Screens counted through their direct GLX contexts report no NVIDIA driver to judge.
    if (!m_gpu_records.empty())
        drivers.print_info(driver_version_locked());
}

// The first record speaks for the whole group. Without records the result is a default version.
// The caller must hold m_lock, as the name says.
Video_driver_version Gpu_module_impl::driver_version_locked() const
{
    if (m_gpu_records.empty())
        return Video_driver_version();
    return m_gpu_records.front().m_driver_version;
}

Video_driver_version Gpu_module_impl::get_driver_version()
{
    std::lock_guard<std::mutex> guard(m_lock);
    probe_locked();
    return driver_version_locked();
}

// The locks are taken in the same order as in init(), module first and settings second; reversing
// it in one place could deadlock. With a limit of 2 and three names, counts 0 and 1 pass and 2
// stops the loop.
std::list<std::string> Gpu_module_impl::get_display_group()
{
    std::lock_guard<std::mutex> guard(m_lock);
    probe_locked();
    std::lock_guard<std::mutex> config_guard(m_gpu_global_config.m_lock);
    std::list<std::string> group;
    std::uint64_t count = 0;
    for (const std::string& name : m_display_group) {
        if (count++ >= m_gpu_global_config.m_display_limit)
            break;
        group.push_back(name);
    }
    return group;
}

// The value is in kilobytes and comes from the first record, or is 0 when there is none.
unsigned int Gpu_module_impl::get_single_gpu_physical_memory()
{
    std::lock_guard<std::mutex> guard(m_lock);
    probe_locked();
    if (m_gpu_records.empty())
        return 0;
    // An unanswered query leaves -1, which must not read as four terabytes.
    const int kb = m_gpu_records.front().m_video_memory_kb;
    return kb > 0 ? static_cast<unsigned int>(kb) : 0u;
}

// Gives the setting as it stands now, which may differ from the copy init() took for the probe.
bool Gpu_module_impl::get_geforce_supported()
{
    return m_gpu_global_config.m_geforce_supported;
}

// The object is not owned. A null pointer brings back the Xlib control, and a module already
// initialised keeps its old control until its next init().
void Gpu_module_impl::set_nv_control(Nv_control* control)
{
    std::lock_guard<std::mutex> guard(s_control_lock);
    s_control = control;
}

// Read at the next init(); an empty name means the display in use.
void Gpu_module_impl::set_probed_display(const std::string& name)
{
    std::lock_guard<std::mutex> guard(s_control_lock);
    s_probed_display = name;
}

// Xlib keeps one error handler for the whole process, so this affects other threads too, and
// nested scopes must end in reverse order to restore the right one. Without an initialised GPU
// module, errors are not ignored.
Scoped_error_handler::Scoped_error_handler()
{
    bool ignore = false;
    {
        // The inner block releases the module access before the handler is changed.
        SYSTEM::Access_module<Gpu_module> gpu;
        if (gpu.get_status() == SYSTEM::INITIALIZED && gpu.get())
            ignore = gpu->get_ignore_glx_errors();
    }
    if (ignore) {
        if (LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_OGL, LOG::ILogger::GPU, "Ignoring GLX errors.");
        m_previous = XSetErrorHandler(glx_ignore_error_handler);
    } else {
        m_previous = XSetErrorHandler(glx_error_handler);
    }
}

Scoped_error_handler::~Scoped_error_handler()
{
    XSetErrorHandler(m_previous);
}

} // namespace GPU
} // namespace QV
