/*
 * Examines the machine at start-up and turns the findings into text for the user and the log. The
 * facts come from collaborators: a Cg layer for shader profiles, the X server's NV-CONTROL
 * extension for driver data, and the OpenGL context for extensions and version.
 * perform_hardware_check empties three lists of lines and lets four checks append to them, while
 * m_minimum is cleared separately by checks that find a basic requirement unmet.
 * startup_system_check runs this first and builds its report from the same lists, so the message
 * getters describe the latest run.
 */
#include "prod/veskgui/syscheck/system_check.h"

#include "base/gpu/gpu_module.h"
#include "base/gpu/nv_control.h"
#include "base/log/log.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "preview/shared/cg/cg_layer.h"
#include "preview/shared/cg/cg_runtime_layer.h"
#include "prod/veskgui/syscheck/x_display.h"
#include "preview/shared/vwxhelper/core/vwxhelper_string.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cctype>
#include <cstdlib>

namespace QV {
namespace VESKGUI {

namespace {

// Answers from the live OpenGL context. Extensions are initialised once, in the constructor, while
// the version, vendor and renderer strings are asked for on each call. glGetString needs a context
// that is current on the calling thread.
class Current_context_facts : public System_check::Gl_facts {
public:
    Current_context_facts() { m_ext.init_gl_extensions(); }
    bool has_extensions() const override { return true; }
    bool is_supported(const char* name) const override { return m_ext.is_supported(name); }
    const char* version() const override { return text(GL_VERSION); }
    const char* vendor() const override { return text(GL_VENDOR); }
    const char* renderer() const override { return text(GL_RENDERER); }

private:
    static const char* text(GLenum which)
    {
        // glGetString returns unsigned characters, hence the cast. A null result is passed on, and
        // check_gl copes with it.
        return reinterpret_cast<const char*>(glGetString(which));
    }
    OPENGL::Ogl_extensions m_ext;
};

std::string join(const System_check::Lines& lines)
{
    return VWXHELPER::vwxhelper_join_stringvector(lines, "\n");
}

const char* fsaa_name(int mode)
{
    static const char* const names[] = {
        "Off",
        "2x (Bilinear Multisampling)",
        "2x_5t (Quincunx Multisampling)",
        "15x15 (1.5 x 1.5 Supersampling)",
        "2x2 (2 x 2 Supersampling)",
        "4x (4x Bilinear Multisampling)",
        "4x_9t (4x Gaussian Multisampling)",
        "8x (2x Bilinear Multisampling by 4x Supersampling)",
        "16x (4x Bilinear Multisampling by 4x Supersampling)",
        "8xS (4x Multisampling by 2x Supersampling)"};
    // The range check has to match the ten names above. Other values give null, and check_driver
    // then prints the number itself.
    return mode >= 0 && mode < 10 ? names[mode] : nullptr;
}

} // namespace

// Reads the leading "major.minor" and ignores the rest, so "2.1.2 NVIDIA" gives 2 and 1, and "3"
// gives 3 and 0. Null, or text that does not start with a digit, leaves both at 0, which check_gl
// counts as too old.
void parse_gl_version(const char* text, int* major, int* minor)
{
    *major = 0;
    *minor = 0;
    if (!text || !std::isdigit(static_cast<unsigned char>(*text)))
        return;
    const auto number = [](const char*& p) {
        long value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Digits beyond this limit are consumed but not added. The value can reach at most
            // 99999 * 10 + 9 = 999999, so it fits an int however long the run of digits is.
            if (value < 100000)
                value = value * 10 + (*p - '0');
            ++p;
        }
        return int(value);
    };
    const char* p = text;
    *major = number(p);
    if (*p == '.') {
        ++p;
        *minor = number(p);
    }
}

std::shared_ptr<System_check::Gl_facts> System_check::current_context_facts()
{
    return std::make_shared<Current_context_facts>();
}

System_check* System_check::instance()
{
    // The house's own Cg runtime answers the profile questions, so a user whose previews
    // render is not greeted with a profile the layer cannot name.
    static const std::unique_ptr<Cg_layer> cg = make_cg_layer();
    // The check keeps only a plain pointer to the Cg layer. Function statics are destroyed in
    // reverse order, so the layer, created first, outlives the check. Both are built on the first
    // call, which also sets up the OpenGL extensions.
    static System_check check(Collaborators{&GPU::Nv_control_xlib::instance(), cg.get(),
                                            current_context_facts(),
                                            [] { return get_x_display_name(); }});
    return &check;
}

System_check::System_check(const Collaborators& collaborators) : m_with(collaborators)
{
    init_x_display();
}

System_check::~System_check() = default;

// The display is held only while the check asks it. A connection kept for the life of the
// process outlives a server that goes away first, and Xlib then ends the process at exit.
System_check::Held_display::Held_display(GPU::Nv_control* x, const std::optional<std::string>& name)
    : m_x(x)
{
    // Installed before the connection is tried and removed when the constructor ends, so it covers
    // the opening only.
    GPU::Scoped_error_handler quiet;
    // Without an X collaborator or a name nothing is opened and the held pointer stays null.
    // Callers have to test get() before they use the display.
    m_display = m_x && name ? m_x->open_display(name->c_str()) : nullptr;
}

System_check::Held_display::~Held_display()
{
    if (m_display)
        m_x->close_display(m_display);
}

// Finds out once whether the display can be opened. The name is stored only on success, so after a
// failure m_display_name stays empty and check_driver does not try to connect again.
void System_check::init_x_display()
{
    const std::string name = m_with.display_name ? m_with.display_name() : std::string();
    const Held_display held(m_with.x, name);
    VWXHELPER::Vwxhelper_log* log = VWXHELPER::Vwxhelper_log::instance();
    if (held.get()) {
        m_display_name = name;
        log->info("GLX Display : " + m_with.x->display_string(held.get()) + "\n");
    } else {
        log->error("GLX Context: Cannot open display on " + name + "\n");
    }
}

// The lists are emptied first, so a second run does not repeat old lines. A warning alone is
// enough to return false; information lines have no effect on the result.
bool System_check::perform_hardware_check()
{
    m_errors.clear();
    m_warnings.clear();
    m_information.clear();
    check_cg(m_errors, m_warnings, m_information);
    check_driver(m_errors, m_warnings, m_information);
    check_extensions(m_errors, m_warnings, m_information);
    check_gl(m_errors, m_warnings, m_information);
    return m_errors.empty() && m_warnings.empty();
}

std::string System_check::get_last_error() const { return join(m_errors); }
std::string System_check::get_last_warning() const { return join(m_warnings); }
std::string System_check::get_last_info() const { return join(m_information); }

std::string System_check::get_last_all_message() const
{
    return get_last_error() + "\n" + get_last_warning() + "\n" + get_last_info();
}

void System_check::check_cg(Lines& errors, Lines& warnings, Lines& information)
{
    // With no Cg layer both profiles count as unknown. That yields two errors further down and "-"
    // as the printed name.
    const int vertex = m_with.cg ? m_with.cg->get_latest_profile(Cg_layer::VERTEX) : Cg_layer::PROFILE_UNKNOWN;
    const int fragment = m_with.cg ? m_with.cg->get_latest_profile(Cg_layer::FRAGMENT) : Cg_layer::PROFILE_UNKNOWN;
    const auto name_of = [this](int profile) {
        const char* name = m_with.cg ? m_with.cg->get_profile_string(profile) : nullptr;
        return std::string(name ? name : "-");
    };
    const std::string vname = name_of(vertex), fname = name_of(fragment);
    information.push_back("Cg vertex profile: " + vname);
    information.push_back("Cg fragment profile: " + fname);
    VWXHELPER::Vwxhelper_log* log = VWXHELPER::Vwxhelper_log::instance();

    // Sorts the profile into four outcomes: VP40 passes silently, unknown or unsupported ones are
    // errors, partly qualified ones are warnings, and a value not listed here is only logged, so a
    // newer profile does not fail the check. The fragment switch below follows the same scheme.
    switch (vertex) {
    case Cg_layer::PROFILE_VP40: break;
    case Cg_layer::PROFILE_UNKNOWN: errors.push_back("Unknown Cg vertex profile"); break;
    case Cg_layer::PROFILE_VP20:
    case Cg_layer::PROFILE_GLSLV:
    case Cg_layer::PROFILE_GLSLC:
        errors.push_back("The vertex profile '" + vname + "' is not currently supported for zelvan vesk");
        break;
    case Cg_layer::PROFILE_VP30:
    case Cg_layer::PROFILE_ARBVP1:
        warnings.push_back("The vertex profile '" + vname + "' is not fully qualified for zelvan vesk");
        break;
    default: log->info("System_check::check_cg: unknown vertex profile, maybe new one?\n"); break;
    }
    switch (fragment) {
    case Cg_layer::PROFILE_FP40: break;
    case Cg_layer::PROFILE_UNKNOWN: errors.push_back("Unknown Cg fragment profile"); break;
    case Cg_layer::PROFILE_FP20:
    case Cg_layer::PROFILE_GLSLF:
    case Cg_layer::PROFILE_GLSLC:
        errors.push_back("The fragment profile '" + fname + "' is not currently supported for zelvan vesk");
        break;
    case Cg_layer::PROFILE_FP30:
    case Cg_layer::PROFILE_ARBFP1:
        warnings.push_back("The fragment profile '" + fname + "' is not fully qualified for zelvan vesk");
        break;
    default: log->info("System_check::check_cg: unknown fragment profile, maybe new one?\n"); break;
    }
}

void System_check::check_driver(Lines&, Lines&, Lines& information)
{
    const Held_display held(m_with.x, m_display_name);
    Display* const display = held.get();
    // No display means that the minimum is not met. A display without NV-CONTROL, tested next, is
    // treated differently: the function returns without adding a block and leaves m_minimum alone.
    if (!display) {
        m_minimum = false;
        return;
    }
    GPU::Nv_control& x = *m_with.x;
    int major = 0, minor = 0;
    const int screen = x.default_screen(display);
    if (!x.query_version(display, &major, &minor) || !x.is_nv_screen(display, screen))
        return;

    std::string block = "NV-CONTROL X version: " + std::to_string(major) + "." + std::to_string(minor) + "\n";
    block += "  XDisplay: '" + x.display_string(display) + "'\n";
    // This helper and the three after it add a line only if the query succeeds. An attribute the
    // driver does not answer is left out of the block instead of being shown as 0.
    const auto text = [&](const char* label, unsigned attribute) {
        std::string value;
        if (x.query_string_attribute(display, screen, 0, attribute, &value))
            block += std::string(label) + value + "\n";
    };
    const auto number = [&](const char* label, unsigned attribute, const char* suffix = "") {
        int value = 0;
        if (x.query_attribute(display, screen, 0, attribute, &value))
            block += std::string(label) + std::to_string(value) + suffix + "\n";
    };
    // For attributes whose number stands for a name. An empty name drops the line, which is how a
    // value outside a table disappears from the block.
    const auto named = [&](const char* label, unsigned attribute,
                           const std::function<std::string(int)>& name_of) {
        int value = 0;
        if (!x.query_attribute(display, screen, 0, attribute, &value))
            return;
        const std::string name = name_of(value);
        if (!name.empty())
            block += std::string(label) + name + "\n";
    };
    const auto count = [&](const char* label, int target) {
        int value = 0;
        if (x.query_target_count(display, target, &value))
            block += std::string(label) + std::to_string(value) + "\n";
    };
    // The returned function holds its own copy of the names, so it stays valid after this call
    // returns. For the bus types, 2 gives "PCI Express" and 4 gives an empty string.
    const auto table = [](std::vector<const char*> names) {
        return [names](int v) { return v >= 0 && v < int(names.size()) ? std::string(names[size_t(v)]) : std::string(); };
    };

    text("  GPU: ", 0);
    text("  VideoBIOS: ", 1);
    text("  Driver version: ", 3);
    {
        int kilobytes = 0;
        // The value arrives in kilobytes and is divided as an integer, so 262144 is shown as 256
        // and a remainder is cut off.
        if (x.query_attribute(display, screen, 0, 6, &kilobytes))
            block += "  Video RAM: " + std::to_string(kilobytes / 1024) + " MBytes \n";
    }
    count("  Number of GPUs: ", GPU::NV_TARGET_GPU);
    number("  SLI HUD: ", 225);
    count("  Number of XScreens: ", GPU::NV_TARGET_X_SCREEN);
    named("  Bus type: ", 5, table({"AGP", "PCI", "PCI Express", "Integrated"}));
    number("  Bus rate: ", 224);
    number("  Sync to VBLANK: ", 9);
    number("  Flipping allowed: ", 40);
    // Unlike the tables, this never returns an empty name. A mode of 12 appears as "unknown mode
    // (12)", so the line is kept.
    named("  FSAA mode: ", 11, [](int v) {
        const char* name = fsaa_name(v);
        return name ? std::string(name) : "unknown mode (" + std::to_string(v) + ")";
    });
    number("  FSAA app control: ", 50);
    number("  Anisotropic filter: ", 10);
    number("  Aniso app control: ", 51);
    number("  Texture sharpen: ", 12);
    named("  Texture clamping: ", 42, table({"EDGE", "SPEC"}));
    named("  Image quality: ", 221, table({"HIGH", "QUALITY", "PERFORMANCE", "HIGH PERF"}));
    number("  Unified backbuffer: ", 13);
    number("  Connected displays: ", 19);
    number("  Enabled displays: ", 20);
    number("  Force generic CPU: ", 37);
    number("  GPU temperature: ", 60);
    number("  GPU temp threshold: ", 61);
    number("  GPU ambient temp: ", 64);
    information.push_back(block);
}

void System_check::check_extensions(Lines& errors, Lines&, Lines& information)
{
    // Without extension data the list below cannot be tested, so one general error takes the place
    // of six separate ones.
    if (!m_with.gl || !m_with.gl->has_extensions()) {
        errors.push_back("No OpenGL extensions available");
        m_minimum = false;
        return;
    }
    static const char* const required[][2] = {
        {"GL_ARB_shader_objects", "minimum support for OpenGL shading language"},
        {"GL_ARB_vertex_program", "allow programmable vertex programs"},
        {"GL_ARB_fragment_program", "allow programmable fragment programs"},
        {"GL_ARB_fragment_shader", "allow programmable fragment shaders"},
        {"GL_ARB_shading_language_100", "allow programmable shaders"},
        {"GL_EXT_framebuffer_object", "allow rendering offline"}};
    Lines supported, missing;
    for (const auto& extension : required) {
        // Each required extension ends up in exactly one of the two lists, and the reference
        // chosen by the conditional decides which. A single missing one clears m_minimum.
        const std::string line = std::string("      ") + extension[0] + " (" + extension[1] + ")";
        (m_with.gl->is_supported(extension[0]) ? supported : missing).push_back(line);
    }
    if (!missing.empty()) {
        errors.push_back("Some required extension are not supported on your system:");
        errors.insert(errors.end(), missing.begin(), missing.end());
        // The empty entry becomes a blank line when the list is joined, which sets this group
        // apart from what follows.
        errors.push_back("");
        m_minimum = false;
    }
    if (!supported.empty()) {
        information.push_back("Supported extensions:");
        information.insert(information.end(), supported.begin(), supported.end());
        information.push_back("");
    }
}

void System_check::check_gl(Lines&, Lines&, Lines& information)
{
    const char* version = m_with.gl ? m_with.gl->version() : nullptr;
    const char* vendor = m_with.gl ? m_with.gl->vendor() : nullptr;
    const char* renderer = m_with.gl ? m_with.gl->renderer() : nullptr;
    const auto line = [](const char* label, const char* value) {
        return std::string(label) + (value ? std::string(value) + "\n" : "(no infomaton available)\n");
    };
    information.push_back(line("OpenGL Version: ", version) + line("OpenGL Vendor: ", vendor) +
                          line("OpenGL Renderer: ", renderer));
    int major = 0, minor = 0;
    parse_gl_version(version, &major, &minor);
    // Version 1.5 is the lowest that passes: "1.4" fails on the minor number, and "2.0" passes
    // because the minor number counts only for major 1. An absent version string was parsed as 0.0
    // and fails as well.
    if (major <= 0 || (major == 1 && minor <= 4))
        m_minimum = false;
}

System_check::Startup_report System_check::startup_system_check()
{
    Startup_report report;
    // The check has to run before anything else here, since the log calls and the failure text
    // below read the lists it fills. The warning text is set for errors and for warnings alike.
    if (!perform_hardware_check())
        report.warning = get_last_error() + "\n" + get_last_warning() + "\n" +
                         "You may not be able to view some or all shaders";
    // The log module may be absent, and then only the report carries the result. The text is
    // passed as an argument to "%s", so a percent sign in a driver string is not taken as a
    // format.
    if (LOG::mod_log) {
        if (!m_errors.empty())
            LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 4, "%s", get_last_error().c_str());
        if (!m_warnings.empty())
            LOG::mod_log->warning(SYSTEM::M_VESK, LOG::ILogger::MISC, 10, "%s", get_last_warning().c_str());
        if (!m_information.empty())
            LOG::mod_log->info(SYSTEM::M_VESK, LOG::ILogger::MISC, "%s", get_last_info().c_str());
    }
    // Independent of the warning above, so a report can carry both texts. The function itself does
    // not end the process; it only returns the message, and acting on it is left to the caller.
    if (!has_minimum_system_requirements())
        report.minimum_failure =
            "System fails to meet minimum requirements:\n check for newer video driver or check "
            "your \n graphics card against the list of supported cards.\n\n" +
            get_last_all_message() + " \nExiting...";
    return report;
}

} // namespace VESKGUI
} // namespace QV
