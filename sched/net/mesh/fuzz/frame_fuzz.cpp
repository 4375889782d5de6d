// A stream from another host, cut into pieces where the first byte says, through the frame
// reader and the data and acknowledgement parsers.
#include "sched/net/mesh/frame.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    QV::NET::MESH::Frame_reader reader(4096);
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        reader.feed(reinterpret_cast<const char*>(data + at), n);
        std::uint8_t type = 0;
        std::string payload;
        QV::NET::MESH::Frame_reader::Status status;
        while ((status = reader.next(&type, &payload)) == QV::NET::MESH::Frame_reader::FRAME) {
            std::string error;
            if (type == QV::NET::MESH::FRAME_DATA) {
                QV::NET::MESH::Data_header header;
                std::size_t offset = 0;
                if (QV::NET::MESH::parse_data(payload, &header, &offset, &error) &&
                    (offset > payload.size() || header.kind > 2 || header.sequence == 0))
                    __builtin_trap();
            } else if (type == QV::NET::MESH::FRAME_ACK) {
                std::uint64_t sequence = 0;
                QV::NET::MESH::parse_ack(payload, &sequence, &error);
            }
        }
        if (status == QV::NET::MESH::Frame_reader::BAD)
            break;
        if (reader.buffered() > 4096 + 4 + 64)
            __builtin_trap(); // the reader holds more than one frame's worth
    }
    return 0;
}
