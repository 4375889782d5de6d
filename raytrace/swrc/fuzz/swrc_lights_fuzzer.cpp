// The stream forms of the light list '=SLG' and its job '*SLG': the first byte picks which,
// the rest is the stream. A list that arrives reads back whole from what it writes, and no
// record arrives with a light-source object.
#include "raytrace/swrc/swrc_light.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static const bool quiet = (LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    if (size < 1)
        return 0;
    SERIAL::Buffer_deserializer in(nullptr);
    if (data[0] % 2 == 0) {
        SWRC::Swrc_lights_element element;
        const bool ok = in.deserialize(&element, data + 1, size - 1);
        for (const SWRC::Swrc_light& l : element.get_lights())
            if (l.source)
                std::abort();
        if (ok) {
            SERIAL::Buffer_serializer out;
            element.serialize(&out);
            SWRC::Swrc_lights_element again;
            SERIAL::Buffer_deserializer in2(nullptr);
            if (!in2.deserialize(&again, out.get_buffer(), out.get_buffer_size()) ||
                again.get_lights().size() != element.get_lights().size())
                std::abort();
        }
    } else {
        SWRC::Swrc_lights_job job;
        in.deserialize(&job, data + 1, size - 1);
    }
    return 0;
}
