// Messages of the free-form tessellator: module "FFST", category geo.
#ifndef GEOMETRY_FFSTESS_FFSTESS_LOG_H
#define GEOMETRY_FFSTESS_FFSTESS_LOG_H

namespace QV {
namespace FFSTESS {

void log_warning(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vdebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Most iso lines per direction; more are thinned with warning 21.
const unsigned MAX_ISO_LINES = 2048;

} // namespace FFSTESS
} // namespace QV

#endif
