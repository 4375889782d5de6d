// Logging of the BSP component: module "BSP", category "rend"; silent without a logger.
#ifndef RAYTRACE_BSP_BSP_LOG_H
#define RAYTRACE_BSP_BSP_LOG_H

#include "base/log/log.h"

#include <cstdarg>
#include <cstdio>

namespace QV {
namespace BSP {

// Formats a printf-style message once and passes the finished text to the global logger method
// that matches the level, returning before any formatting when there is no logger.
enum class Bsp_log_level { VSTAT, DEBUG, VDEBUG, INFO, WARNING, ERROR };

inline void bsp_log(Bsp_log_level level, const char* format, ...) QV_LOG_PRINTF(2, 3);

inline void bsp_log(Bsp_log_level level, const char* format, ...)
{
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    // A longer message is cut by vsnprintf to 1023 characters and the closing zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const auto m = SYSTEM::M_BSP;
    const auto c = LOG::ILogger::RENDER;
    // The text goes through "%s" so that a percent sign brought in by an argument is not read as a
    // format again.
    switch (level) {
    case Bsp_log_level::VSTAT: log->vstat(m, c, "%s", text); break;
    case Bsp_log_level::DEBUG: log->debug(m, c, "%s", text); break;
    case Bsp_log_level::VDEBUG: log->vdebug(m, c, "%s", text); break;
    case Bsp_log_level::INFO: log->info(m, c, "%s", text); break;
    case Bsp_log_level::WARNING: log->warning(m, c, 2, "%s", text); break;
    case Bsp_log_level::ERROR: log->error(m, c, 1, "%s", text); break;
    }
}

} // namespace BSP
} // namespace QV

#endif
