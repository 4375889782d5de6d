// The byte layer of the mesh between hosts: every TCP stream carries frames of a 32-bit
// big-endian length (of the type byte and the payload), a type byte and the payload.
//
// Frame_reader takes whatever a read returned and hands out whole frames. It never sizes a
// buffer from a length it was sent: it holds only what arrived, and a length above the limit
// ends the stream before anything of that frame is kept.
#ifndef SCHED_NET_MESH_FRAME_H
#define SCHED_NET_MESH_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {
namespace NET {
namespace MESH {

enum Frame_type : std::uint8_t {
    FRAME_HELLO = 1,
    FRAME_REPLY = 2,
    FRAME_PROOF = 3,
    FRAME_DATA = 4,
    FRAME_ACK = 5,
};

// The largest message one DATA frame carries, and the largest frame a reader accepts.
const std::uint32_t MAX_MESSAGE_SIZE = 16u * 1024u * 1024u;
const std::uint32_t DATA_HEADER_SIZE = 4 + 1 + 8;
const std::uint32_t MAX_FRAME_LENGTH = 1 + DATA_HEADER_SIZE + MAX_MESSAGE_SIZE;

void put_u32(char* out, std::uint32_t value);
void put_u64(char* out, std::uint64_t value);
std::uint32_t get_u32(const char* in);
std::uint64_t get_u64(const char* in);

// Appends one frame to out.
void append_frame(std::string* out, std::uint8_t type, const char* payload, std::size_t size);

// A DATA frame's payload: channel number, message kind (Message_type), sequence number.
struct Data_header {
    std::uint32_t channel;
    std::uint8_t kind;
    std::uint64_t sequence;
};
// The whole frame of one message.
std::string make_data_frame(const Data_header& header, const char* body, std::size_t size);
// False (with the reason) when the payload is no DATA payload; else the header and where
// the message lies inside the payload.
bool parse_data(const std::string& payload, Data_header* header, std::size_t* body_offset,
                std::string* error);

std::string make_ack_frame(std::uint64_t sequence);
bool parse_ack(const std::string& payload, std::uint64_t* sequence, std::string* error);

class Frame_reader {
public:
    enum Status { FRAME, NEED_MORE, BAD };

    explicit Frame_reader(std::uint32_t max_length = MAX_FRAME_LENGTH) : m_max(max_length) {}

    // A stream starts with a low limit until its peer is admitted.
    void set_max_length(std::uint32_t max_length) { m_max = max_length; }
    void feed(const char* bytes, std::size_t size);
    // The next whole frame; BAD for good once the stream broke the layout (error() says how).
    Status next(std::uint8_t* type, std::string* payload);
    const std::string& error() const { return m_error; }
    std::size_t buffered() const { return m_buffer.size() - m_start; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
    std::uint32_t m_max;
    std::string m_error;
};

} // namespace MESH
} // namespace NET
} // namespace QV

#endif
