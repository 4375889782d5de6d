/*
 * Turns a printf-style failure into one message on the reader, and bounds a claimed item count by
 * the bytes left.
 */
#include "base/attr/stream_check.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace QV {
namespace ATTR {

bool fail_stream(SERIAL::Deserializer* deserializer, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    deserializer->fail("%s", text);
    return false;
}

bool stream_can_hold(SERIAL::Deserializer* deserializer, size_t count, size_t item_bytes)
{
    if (count == 0 || item_bytes == 0)
        return true;
    // Dividing keeps the check itself from overflowing; a wrapped product could look small enough
    // to read.
    if (count > std::numeric_limits<size_t>::max() / item_bytes)
        return false;
    return deserializer->can_read(count * item_bytes);
}

} // namespace ATTR
} // namespace QV
