// CRC-32 checksums (zlib's polynomial and initial value).
#ifndef BASE_UTIL_CHECKSUM_H
#define BASE_UTIL_CHECKSUM_H

#include <cstddef>
#include <cstdint>

namespace QV {
namespace ZLIB {

// The CRC-32 of length bytes at data, starting from 0; 0 for no bytes.
std::uint32_t crc32(const void* data, std::size_t length);

// Kept for callers that switch zlib's tracing; they have no effect.
void set_z_verbose(int level);
int get_z_verbose();

} // namespace ZLIB
} // namespace QV

#endif
