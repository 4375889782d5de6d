// Helpers shared by the files, directories and free functions of this folder.
#ifndef BASE_DISK_DISK_INTERNAL_H
#define BASE_DISK_DISK_INTERNAL_H

namespace QV {
namespace DISK {
namespace internal {

// Logs an info message of the DISK module in the disk-trace category, when a logger runs.
void log_info(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace internal
} // namespace DISK
} // namespace QV

#endif
