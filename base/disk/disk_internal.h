// Helpers shared by the files, directories and free functions of this folder.
#ifndef BASE_DISK_DISK_INTERNAL_H
#define BASE_DISK_DISK_INTERNAL_H

#include <string>

namespace QV {
namespace DISK {
namespace internal {

// Logs an info message of the DISK module in the disk-trace category, when a logger runs.
void log_info(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The system's text for an error number.
std::string error_text(int error);

} // namespace internal
} // namespace DISK
} // namespace QV

#endif
