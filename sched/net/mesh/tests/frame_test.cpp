/*
 * Builds byte streams, feeds them to Frame_reader in chosen pieces and checks what comes out. A
 * frame is a four-byte length, highest byte first, then a type byte and the payload; the length
 * counts the type byte, so an empty payload has length 1 and 0 is invalid. The second test puts
 * data and acknowledgement payloads through the same reader and then through their own parsers,
 * which judge the contents the reader does not look at.
 */
#include "sched/net/mesh/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::NET::MESH::Frame_reader;

std::string frame(std::uint8_t type, const std::string& payload)
{
    std::string out;
    QV::NET::MESH::append_frame(&out, type, payload.data(), payload.size());
    return out;
}

// What a reader hands out for a stream fed in pieces: the frames as "type:payload", and the
// error when the stream broke the layout.
struct Stream_case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> frames;
    const char* error;
};

TEST(Frame_reader, hands_out_whole_frames_whatever_the_pieces)
{
    const std::string two = frame(4, "abc") + frame(5, "");
    // The bytes 01 00 00 0E are 16777216 + 14 = 16777230. Only one byte follows, so the refusal
    // must come from the length alone, before the reader waits for or stores that much.
    const std::string long_length = std::string("\x01\x00\x00\x0E", 4) + "x";
    // The frame of "abc" takes 4 + 1 + 3 = 8 bytes. The byte by byte case cuts it inside the
    // length and right after it. A good frame ahead of a bad length is still handed out.
    const std::vector<Stream_case> cases = {
        {"one piece", {frame(4, "abc")}, {"4:abc"}, ""},
        {"two frames in one piece", {two}, {"4:abc", "5:"}, ""},
        {"byte by byte", {two.substr(0, 1), two.substr(1, 2), two.substr(3, 1), two.substr(4)},
         {"4:abc", "5:"}, ""},
        {"header only", {two.substr(0, 4)}, {}, ""},
        {"zero length", {std::string("\0\0\0\0", 4)}, {}, "Frame length 0 is outside 1 to 100."},
        {"length above the limit before its bytes",
         {long_length},
         {},
         "Frame length 16777230 is outside 1 to 100."},
        {"good frame then a bad one",
         {frame(1, "x") + std::string("\0\0\0\x65", 4)},
         {"1:x"},
         "Frame length 101 is outside 1 to 100."},
    };
    for (const Stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame_reader reader(100);
        std::vector<std::string> got;
        Frame_reader::Status status = Frame_reader::NEED_MORE;
        for (const std::string& piece : c.pieces) {
            reader.feed(piece.data(), piece.size());
            std::uint8_t type = 0;
            std::string payload;
            // One piece may complete several frames, so next is called until it gives something
            // other than FRAME.
            while ((status = reader.next(&type, &payload)) == Frame_reader::FRAME)
                got.push_back(std::to_string(type) + ":" + payload);
            if (status == Frame_reader::BAD)
                break;
        }
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(reader.error(), c.error);
        // An empty error text alone would not tell a waiting reader from a broken one, so the
        // status is checked too.
        EXPECT_EQ(status == Frame_reader::BAD, *c.error != '\0');
        if (status == Frame_reader::BAD) {
            // Broken for good: nothing later is taken.
            const std::string more = frame(4, "z");
            reader.feed(more.data(), more.size());
            std::uint8_t type = 0;
            std::string payload;
            EXPECT_EQ(reader.next(&type, &payload), Frame_reader::BAD);
            // Bytes fed after the break are dropped, so a broken stream cannot fill memory.
            EXPECT_EQ(reader.buffered(), 0u);
        }
    }
}

TEST(Frame_layer, data_and_acknowledgement_payloads)
{
    // Eight different bytes in the sequence number show up any that is lost or moved between
    // writing and parsing.
    QV::NET::MESH::Data_header header{3, 1, 0x0102030405060708ull};
    const std::string data = QV::NET::MESH::make_data_frame(header, "body", 4);
    Frame_reader reader;
    reader.feed(data.data(), data.size());
    std::uint8_t type = 0;
    std::string payload;
    ASSERT_EQ(reader.next(&type, &payload), Frame_reader::FRAME);
    EXPECT_EQ(type, QV::NET::MESH::FRAME_DATA);
    QV::NET::MESH::Data_header parsed{};
    std::size_t offset = 0;
    std::string error;
    ASSERT_TRUE(QV::NET::MESH::parse_data(payload, &parsed, &offset, &error)) << error;
    EXPECT_EQ(parsed.channel, 3u);
    EXPECT_EQ(parsed.kind, 1);
    EXPECT_EQ(parsed.sequence, 0x0102030405060708ull);
    EXPECT_EQ(payload.substr(offset), "body");

    struct Bad {
        std::string payload;
        const char* error;
    };
    // The header takes 13 bytes: channel 4, kind 1, sequence 8. Twelve are one short. The second
    // payload has channel 2 and sequence 1, so only its kind is wrong; the third has a valid kind
    // 0 but sequence 0.
    const std::vector<Bad> bad = {
        {std::string(12, '\0'), "Data frame of 12 bytes is too short."},
        {std::string("\0\0\0\x02\x03", 5) + std::string(7, '\0') + "\x01",
         "Data frame of unknown kind 3."},
        {std::string(13, '\0'), "Data frame with sequence number 0."},
    };
    for (const Bad& b : bad) {
        std::string why;
        EXPECT_FALSE(QV::NET::MESH::parse_data(b.payload, &parsed, &offset, &why));
        EXPECT_EQ(why, b.error);
    }

    const std::string ack = QV::NET::MESH::make_ack_frame(77);
    reader.feed(ack.data(), ack.size());
    ASSERT_EQ(reader.next(&type, &payload), Frame_reader::FRAME);
    EXPECT_EQ(type, QV::NET::MESH::FRAME_ACK);
    std::uint64_t sequence = 0;
    ASSERT_TRUE(QV::NET::MESH::parse_ack(payload, &sequence, &error));
    EXPECT_EQ(sequence, 77u);
    EXPECT_FALSE(QV::NET::MESH::parse_ack("1234567", &sequence, &error));
    EXPECT_EQ(error, "Acknowledgement of 7 bytes, not 8.");
}

} // namespace
