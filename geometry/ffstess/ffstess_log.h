// Messages of the free-form tessellator: module "FFST", category geo.
#ifndef GEOMETRY_FFSTESS_FFSTESS_LOG_H
#define GEOMETRY_FFSTESS_FFSTESS_LOG_H

namespace QV {
namespace FFSTESS {

void log_warning(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vdebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace FFSTESS
} // namespace QV

#endif
