// The exporter plug-in's own text log. The plug-in imports nothing of the host by name, so it
// cannot write to the system's logger: its warnings go to standard error (or another device)
// with a fixed header in front.
#ifndef PLUGINS_EXPORTER_VESKEXPORT_LOG_H
#define PLUGINS_EXPORTER_VESKEXPORT_LOG_H

#include <string>

namespace QV {
namespace VESKEXPORT {

class Veskexport_log {
public:
    enum Device { STDOUT, STDERR, LOG_GUI, NULL_DEVICE };

    static Veskexport_log* instance();

    // No line end is added: callers end their messages with one.
    void out(const std::string& message) const;
    // Only in verbose mode.
    void vout(const std::string& message) const;
    // "stdout:", "stderr:", "log_gui:" (selectable, forwards nothing) or "null:"; any other
    // name selects standard output. Always true.
    bool set_output_device(const std::string& name);
    std::string get_output_device() const { return m_output_device; }
    std::string get_header() const { return m_header; }
    void set_header(const std::string& header) { m_header = header; }
    void set_verbose_mode(bool verbose) { m_verbose = verbose; }
    bool is_verbose_mode() const { return m_verbose; }

    virtual ~Veskexport_log() {}

private:
    Veskexport_log() = default;

    std::string m_output_device = "stderr:";
    Device m_device = STDERR;
    std::string m_header = "Veskexport_log: ";
    bool m_verbose = false;
};

} // namespace VESKEXPORT
} // namespace QV

#endif
