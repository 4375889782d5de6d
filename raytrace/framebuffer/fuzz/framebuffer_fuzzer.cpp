// A frame-buffer element from untrusted bytes. The first byte picks the colour buffer or the
// progressive entries; the rest is the element's stored form. A buffer read whole must write
// back to the same bytes; whatever the input, the reader stays inside it and allocates only
// what the input backs.
#include "base/log/log.h"
#include "raytrace/framebuffer/framebuffer_frame_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace QV;
using namespace QV::FRAMEBUFFER;

template <typename Buffer>
void check(const uint8_t* data, size_t size)
{
    Buffer buffer;
    SERIAL::Buffer_deserializer in(nullptr);
    if (!in.deserialize(&buffer, data, size))
        return;
    SERIAL::Buffer_serializer out;
    buffer.serialize(&out);
    if (out.get_buffer_size() != size || std::memcmp(out.get_buffer(), data, size) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    if (data[0] & 1)
        check<Progressive_entry_buffer>(data + 1, size - 1);
    else
        check<Color_frame_buffer>(data + 1, size - 1);
    return 0;
}
