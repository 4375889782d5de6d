/*
 * Writes messages, with the header in front, to the device last chosen by name. All callers share
 * one object, made on first use.
 */
#include "plugins/exporter/veskexport_log.h"

#include <cstdio>

namespace QV {
namespace VESKEXPORT {

Veskexport_log* Veskexport_log::instance()
{
    // Never deleted, so code that runs while the process is ending can still log.
    static Veskexport_log* log = new Veskexport_log();
    return log;
}

void Veskexport_log::out(const std::string& message) const
{
    if (m_device == STDOUT)
        std::fprintf(stdout, "%s%s", m_header.c_str(), message.c_str());
    else if (m_device == STDERR)
        std::fprintf(stderr, "%s%s", m_header.c_str(), message.c_str());
}

void Veskexport_log::vout(const std::string& message) const
{
    if (m_verbose)
        out(message);
}

bool Veskexport_log::set_output_device(const std::string& name)
{
    if (name == "stderr:") {
        m_device = STDERR;
        m_output_device = name;
    } else if (name == "log_gui:") {
        m_device = LOG_GUI;
        m_output_device = name;
    } else if (name == "null:") {
        m_device = NULL_DEVICE;
        m_output_device = name;
    } else {
        // The stored name is normalised too: after "foo", get_output_device answers "stdout:".
        m_device = STDOUT;
        m_output_device = "stdout:";
    }
    return true;
}

} // namespace VESKEXPORT
} // namespace QV
