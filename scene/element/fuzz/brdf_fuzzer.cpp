// Reads arbitrary bytes as a measured-BRDF data file, reads every sample through the
// bounds, and sends the grid through its stream and back.
#include "base/serial/serial.h"
#include "scene/element/brdfdata.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QV::BRDFDATA::Brdf_data_grid grid;
    grid.read_bytes(data, size);
    const QV::BRDFDATA::Index4 d = grid.get_diffuse_bounds(), s = grid.get_specular_bounds();
    volatile float sum = 0.0f;
    QV::BRDFDATA::Index4 at;
    at[1] = 0;
    for (at[0] = 0; at[0] < d[0]; ++at[0])
        for (at[2] = 0; at[2] < d[2]; ++at[2])
            for (at[3] = 0; at[3] < d[3]; ++at[3])
                sum = sum + grid.get_diffuse_sample(at)[0];
    for (at[0] = 0; at[0] < s[0]; ++at[0])
        sum = sum + grid.get_specular_sample(at)[2];
    QV::SERIAL::Buffer_serializer writer;
    grid.serialize(&writer);
    QV::BRDFDATA::Brdf_data_grid again;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    if (!reader.deserialize(&again, writer.get_buffer(), writer.get_buffer_size()))
        abort();
    return 0;
}
