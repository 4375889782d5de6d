#include "base/util/checksum.h"

#include <zlib.h>

namespace QV {
namespace ZLIB {

std::uint32_t crc32(const void* data, std::size_t length)
{
    if (!data || length == 0)
        return 0;
    // The size_t form, so buffers of 4 GiB and more are summed whole.
    return static_cast<std::uint32_t>(
        ::crc32_z(0UL, static_cast<const Bytef*>(data), static_cast<z_size_t>(length)));
}

void set_z_verbose(int) {}

int get_z_verbose()
{
    return 0;
}

} // namespace ZLIB
} // namespace QV
