/*
 * Turns messages and acknowledgements into length-prefixed frames, and a byte stream back into
 * frames. Bytes come in through feed(), and next() is then called until it stops returning FRAME;
 * a payload goes on to parse_data() or parse_ack() according to its type. A bad length stops the
 * reader for good, while a failed parse concerns only the payload it was given.
 */
#include "sched/net/mesh/frame.h"

#include <cstdio>

namespace QV {
namespace NET {
namespace MESH {

void put_u32(char* out, std::uint32_t value)
{
    // The highest byte goes first: 0x01020304 is written as 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

void put_u64(char* out, std::uint64_t value)
{
    put_u32(out, static_cast<std::uint32_t>(value >> 32));
    put_u32(out + 4, static_cast<std::uint32_t>(value));
}

std::uint32_t get_u32(const char* in)
{
    std::uint32_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte 0x80 would otherwise widen to
    // 0xFFFFFF80 and overwrite the bytes already gathered.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

std::uint64_t get_u64(const char* in)
{
    return (static_cast<std::uint64_t>(get_u32(in)) << 32) | get_u32(in + 4);
}

void append_frame(std::string* out, std::uint8_t type, const char* payload, std::size_t size)
{
    char head[5];
    // The length counts the type byte but not itself: a payload of 3 bytes gives length 4 and 8
    // bytes on the stream.
    put_u32(head, static_cast<std::uint32_t>(size + 1));
    head[4] = static_cast<char>(type);
    out->append(head, 5);
    if (size)
        out->append(payload, size);
}

std::string make_data_frame(const Data_header& header, const char* body, std::size_t size)
{
    std::string frame;
    frame.reserve(5 + DATA_HEADER_SIZE + size);
    // Built in one piece so the body is copied once. A body of 100 bytes gives length 1 + 13 + 100
    // = 114 and a frame of 118 bytes.
    char head[5 + DATA_HEADER_SIZE];
    put_u32(head, static_cast<std::uint32_t>(1 + DATA_HEADER_SIZE + size));
    head[4] = static_cast<char>(FRAME_DATA);
    put_u32(head + 5, header.channel);
    head[9] = static_cast<char>(header.kind);
    put_u64(head + 10, header.sequence);
    frame.append(head, sizeof head);
    if (size)
        frame.append(body, size);
    return frame;
}

bool parse_data(const std::string& payload, Data_header* header, std::size_t* body_offset,
                std::string* error)
{
    // Guards the fixed offsets read below; exactly 13 bytes is valid and means an empty message.
    if (payload.size() < DATA_HEADER_SIZE) {
        *error = "Data frame of " + std::to_string(payload.size()) + " bytes is too short.";
        return false;
    }
    header->channel = get_u32(payload.data());
    header->kind = static_cast<std::uint8_t>(payload[4]);
    header->sequence = get_u64(payload.data() + 5);
    if (header->kind > 2) {
        *error = "Data frame of unknown kind " + std::to_string(header->kind) + ".";
        return false;
    }
    if (header->sequence == 0) {
        *error = "Data frame with sequence number 0.";
        return false;
    }
    *body_offset = DATA_HEADER_SIZE;
    return true;
}

std::string make_ack_frame(std::uint64_t sequence)
{
    char payload[8];
    put_u64(payload, sequence);
    std::string frame;
    append_frame(&frame, FRAME_ACK, payload, sizeof payload);
    return frame;
}

bool parse_ack(const std::string& payload, std::uint64_t* sequence, std::string* error)
{
    if (payload.size() != 8) {
        *error = "Acknowledgement of " + std::to_string(payload.size()) + " bytes, not 8.";
        return false;
    }
    *sequence = get_u64(payload.data());
    return true;
}

void Frame_reader::feed(const char* bytes, std::size_t size)
{
    if (!m_error.empty() || size == 0)
        return;
    // Drop what was handed out before the buffer grows again.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // Waiting until at least half the buffer is used up keeps the bytes moved to about the
        // number dropped, so many small frames don't each shift the whole rest.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes, size);
}

Frame_reader::Status Frame_reader::next(std::uint8_t* type, std::string* payload)
{
    if (!m_error.empty())
        return BAD;
    const std::size_t have = m_buffer.size() - m_start;
    if (have < 4)
        return NEED_MORE;
    const std::uint32_t length = get_u32(m_buffer.data() + m_start);
    // Checked as soon as the four length bytes are there, so an oversized frame fails without
    // waiting for its body. Zero is refused because the type byte is always counted, which also
    // keeps length - 1 below from wrapping.
    if (length == 0 || length > m_max) {
        char text[96];
        std::snprintf(text, sizeof text, "Frame length %u is outside 1 to %u.",
                      static_cast<unsigned int>(length), static_cast<unsigned int>(m_max));
        m_error = text;
        m_buffer.clear();
        m_start = 0;
        return BAD;
    }
    // have is at least 4 here, so the subtraction can't wrap. Nothing is consumed, and the next
    // call reads the same length again.
    if (have - 4 < length)
        return NEED_MORE;
    *type = static_cast<std::uint8_t>(m_buffer[m_start + 4]);
    payload->assign(m_buffer, m_start + 5, length - 1);
    m_start += 4 + static_cast<std::size_t>(length);
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return FRAME;
}

} // namespace MESH
} // namespace NET
} // namespace QV
