/*
 * Routes a text and its level to one selected device: a standard stream, the process logger or
 * nowhere. The convenience calls end in the two-argument out, which reads the device, header and
 * capture that the setters left in the single shared object. A change of settings therefore
 * affects all later callers.
 */
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstdio>

namespace QV {
namespace VWXHELPER {

namespace {

// Indexed by outout_level_e, so the order must follow the enum values 0 to 4.
const char* const LEVEL_PREFIX[] = {"Error: ", "Warn: ", "Vstat: ", "Info: ", "Debug: "};

} // namespace

Vwxhelper_log* Vwxhelper_log::instance()
{
    // The object is deliberately not deleted, so code that logs while static objects are being
    // destroyed still finds it.
    static Vwxhelper_log* the_log = new Vwxhelper_log();
    return the_log;
}

Vwxhelper_log::Vwxhelper_log()
    : m_device_name("stdout:"), m_device(DEVICE_STDOUT), m_verbose(false)
{
}

bool Vwxhelper_log::set_output_device(const std::string& name)
{
    m_device_name = name;
    if (name == "stdout:")
        m_device = DEVICE_STDOUT;
    else if (name == "stderr:" || name == "log_gui:")
        m_device = DEVICE_STDERR;
    else if (name == "Mod_log:")
        m_device = DEVICE_MOD_LOG;
    else if (name == "null:")
        m_device = DEVICE_NULL;
    else {
        m_device = DEVICE_STDOUT;
        // The stored name is replaced too, so the getter reports the device in effect and not the
        // unknown name.
        m_device_name = "stdout:";
    }
    return true;
}

void Vwxhelper_log::out(outout_level_e level, const std::string& text)
{
    // Keeps the index into LEVEL_PREFIX in range: a value such as 7 is logged as info.
    if (level < OUT_ERROR || level > OUT_DEBUG)
        level = OUT_INFO;
    switch (m_device) {
    case DEVICE_NULL:
        return;
    case DEVICE_STDOUT:
    case DEVICE_STDERR:
        // Both streams share one capture; c_str() ends the text at its first NUL, just as %s does
        // below.
        if (m_capture) {
            *m_capture += m_header + LEVEL_PREFIX[level] + text.c_str();
            return;
        }
        std::fprintf(m_device == DEVICE_STDOUT ? stdout : stderr, "%s%s%s", m_header.c_str(),
                     LEVEL_PREFIX[level], text.c_str());
        return;
    case DEVICE_MOD_LOG: {
        // Read again on each call; while there is no logger the text is dropped.
        LOG::ILogger* logger = LOG::mod_log;
        if (!logger)
            return;
        const SYSTEM::Module_id module = SYSTEM::M_VWXHELPER;
        const LOG::ILogger::Category category = LOG::ILogger::MAIN;
        switch (level) {
        case OUT_ERROR:
            // Header and text are passed as arguments and not as the format, so per-cent signs in
            // them stay literal.
            logger->error(module, category, 0, "%s%s", m_header.c_str(), text.c_str());
            break;
        case OUT_WARNING:
            logger->warning(module, category, 0, "%s%s", m_header.c_str(), text.c_str());
            break;
        case OUT_VSTAT:
            logger->vstat(module, category, "%s%s", m_header.c_str(), text.c_str());
            break;
        case OUT_INFO:
            logger->info(module, category, "%s%s", m_header.c_str(), text.c_str());
            break;
        case OUT_DEBUG:
            break;
        }
        return;
    }
    }
}

void Vwxhelper_log::vout(const std::string& text)
{
    if (m_verbose)
        out(OUT_DEBUG, text);
}

void Vwxhelper_log::out(const std::string& text)
{
    out(OUT_INFO, std::string(text.c_str()));
}

} // namespace VWXHELPER
} // namespace QV
