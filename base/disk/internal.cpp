/*
 * Formats a message into a fixed buffer and passes it to the logger, if one runs.
 */
#include "base/disk/disk_internal.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstdarg>
#include <cstdio>

namespace QV {
namespace DISK {
namespace internal {

void log_info(const char* format, ...)
{
    QV::LOG::ILogger* logger = QV::LOG::mod_log;
    if (!logger)
        return;
    char text[8192];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 8191 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The "%s" keeps percent signs in a logged path from being read as a format.
    logger->info(QV::SYSTEM::M_DISK, QV::LOG::ILogger::DSKT, "%s", text);
}

} // namespace internal
} // namespace DISK
} // namespace QV
