// Frames from a host that does not know the secret, to either side of the handshake: none
// may get it admitted, and nothing may crash.
#include "sched/net/mesh/frame.h"
#include "sched/net/mesh/handshake.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool acceptor = data[0] & 1;
    QV::NET::MESH::Handshake handshake(
        acceptor ? QV::NET::MESH::Handshake::ACCEPTOR : QV::NET::MESH::Handshake::CONNECTOR,
        "the-secret-nobody-guesses", "fuzz", 2, 7,
        [](std::uint32_t id, std::uint64_t) { return id == 5 || id == 1; });
    handshake.set_nonce(std::string(QV::NET::MESH::NONCE_SIZE, 'n'));
    handshake.start();
    QV::NET::MESH::Frame_reader reader(1024);
    reader.feed(reinterpret_cast<const char*>(data + 1), size - 1);
    std::uint8_t type = 0;
    std::string payload;
    while (reader.next(&type, &payload) == QV::NET::MESH::Frame_reader::FRAME) {
        std::string out;
        const QV::NET::MESH::Handshake::State state = handshake.receive(type, payload, &out);
        // Admission needs a MAC under the secret, which the input cannot hold.
        if (state == QV::NET::MESH::Handshake::ADMITTED)
            __builtin_trap();
        if (state == QV::NET::MESH::Handshake::FAILED)
            break;
    }
    return 0;
}
