#include "base/disk/disk_internal.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logger->info(QV::SYSTEM::M_DISK, QV::LOG::ILogger::DSKT, "%s", text);
}

namespace {

// The two strerror_r flavours: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] inline const char* pick_error_text(const char* result, const char*) { return result; }
[[maybe_unused]] inline const char* pick_error_text(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

} // namespace

std::string error_text(int error)
{
    char buffer[256];
    buffer[0] = '\0';
    return pick_error_text(strerror_r(error, buffer, sizeof buffer), buffer);
}

} // namespace internal
} // namespace DISK
} // namespace QV
