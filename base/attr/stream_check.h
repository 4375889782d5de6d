// Checks that the attribute readers make before they trust what a stream says.
#ifndef BASE_ATTR_STREAM_CHECK_H
#define BASE_ATTR_STREAM_CHECK_H

#include "base/log/log.h"
#include "base/serial/serial.h"

#include <cstddef>

namespace QV {
namespace ATTR {

// Largest value block a reader allocates for one attribute or one dynamic array.
const size_t MAX_BLOCK_BYTES = size_t(1) << 30;

// Marks the reader failed with the message (the reader logs it) and returns false. What was
// read so far is dropped by the caller.
bool fail_stream(SERIAL::Deserializer* deserializer, const char* format, ...)
    QV_LOG_PRINTF(2, 3);

// Whether the reader has not run past its data.
inline bool stream_ok(SERIAL::Deserializer* deserializer)
{
    return deserializer->is_valid();
}

// Whether count items of at least item_bytes stream bytes each can still be in the stream.
bool stream_can_hold(SERIAL::Deserializer* deserializer, size_t count, size_t item_bytes);

} // namespace ATTR
} // namespace QV

#endif
