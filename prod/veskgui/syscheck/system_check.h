// The graphics system check: what the editor finds of the Cg profiles, the NVIDIA driver
// (NV-CONTROL), the OpenGL extensions the preview needs and the OpenGL version, sorted into
// errors, warnings and information, with a flag that says whether the minimum is met.
//
//   System_check* check = System_check::instance();   // with a GL context current
//   if (!check->perform_hardware_check()) ...  check->get_last_all_message()
#ifndef PROD_VESKGUI_SYSCHECK_SYSTEM_CHECK_H
#define PROD_VESKGUI_SYSCHECK_SYSTEM_CHECK_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's display type, without Xlib's macros in every includer.
typedef struct _XDisplay Display;

namespace QV {
namespace GPU {
class Nv_control;
}
namespace VESKGUI {

class Cg_layer;

class System_check {
public:
    typedef std::vector<std::string> Lines;

    // What the check reads of OpenGL.
    class Gl_facts {
    public:
        virtual ~Gl_facts() = default;
        // False when there is no extension table at all.
        virtual bool has_extensions() const = 0;
        virtual bool is_supported(const char* name) const = 0;
        // Null when OpenGL gives no string.
        virtual const char* version() const = 0;
        virtual const char* vendor() const = 0;
        virtual const char* renderer() const = 0;
    };

    struct Collaborators {
        GPU::Nv_control* x;                      // display connection and NV-CONTROL
        const Cg_layer* cg;
        std::shared_ptr<Gl_facts> gl;            // null: no extension table
        std::function<std::string()> display_name;
    };

    // The process's check on the real display, Cg layer and current GL context; made on
    // first use.
    static System_check* instance();

    explicit System_check(const Collaborators& collaborators);
    ~System_check();
    System_check(const System_check&) = delete;
    System_check& operator=(const System_check&) = delete;

    // Replaces the three lists; true when there is neither an error nor a warning.
    bool perform_hardware_check();
    bool has_minimum_system_requirements() const { return m_minimum; }
    std::string get_last_error() const;
    std::string get_last_warning() const;
    std::string get_last_info() const;
    // Errors, warnings and information, each joined by line ends, separated by line ends.
    std::string get_last_all_message() const;

    const Lines& errors() const { return m_errors; }
    const Lines& warnings() const { return m_warnings; }
    const Lines& information() const { return m_information; }

    // What the editor does with a check at start-up: the texts of its two dialogs (empty
    // when the dialog is not due) after the three lists are logged.
    struct Startup_report {
        std::string warning;         // the check found problems
        std::string minimum_failure; // the editor cannot run on this system
    };
    Startup_report startup_system_check();

    // The current context's extension table and strings.
    static std::shared_ptr<Gl_facts> current_context_facts();

private:
    void init_x_display();
    void check_cg(Lines& errors, Lines& warnings, Lines& information);
    void check_driver(Lines& errors, Lines& warnings, Lines& information);
    void check_extensions(Lines& errors, Lines& warnings, Lines& information);
    void check_gl(Lines& errors, Lines& warnings, Lines& information);

    class Held_display {
    public:
        Held_display(GPU::Nv_control* x, const std::optional<std::string>& name);
        ~Held_display();
        Held_display(const Held_display&) = delete;
        Held_display& operator=(const Held_display&) = delete;
        Display* get() const { return m_display; }

    private:
        GPU::Nv_control* m_x;
        Display* m_display = nullptr;
    };

    Collaborators m_with;
    // None when no display opened at construction. The empty name is a display too: Xlib
    // then opens the one DISPLAY names.
    std::optional<std::string> m_display_name;
    Lines m_errors;
    Lines m_warnings;
    Lines m_information;
    bool m_minimum = true;
};

// The leading "major.minor" of a version text; major 0 when it does not start with a number.
void parse_gl_version(const char* text, int* major, int* minor);

} // namespace VESKGUI
} // namespace QV

#endif
