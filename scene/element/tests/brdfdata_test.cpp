// Measured-BRDF data: the file's marker and blocks, defaults for files that give no data,
// and the streams of the reference and the grid.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "scene/element/brdfdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace QV;
using namespace QV::BRDFDATA;

namespace {

// Words in a data file run low byte first: 0x8000 becomes 00 80 00 00. Element streams run the
// other way, high byte first.
void put_u32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back(uint8_t(v >> (8 * k)));
}

// Twelve bytes: seven 0xFF, one zero byte, then a zero word.
std::vector<uint8_t> marker()
{
    std::vector<uint8_t> b(7, 0xFF);
    b.push_back(0x00);
    put_u32(b, 0);
    return b;
}

// The header is eight bytes: the type, low byte first, two zero bytes, then the payload's length
// counted in 32-bit words, not bytes.
void block(std::vector<uint8_t>& b, uint16_t type, const std::vector<uint32_t>& words)
{
    b.push_back(uint8_t(type));
    b.push_back(uint8_t(type >> 8));
    b.push_back(0);
    b.push_back(0);
    put_u32(b, uint32_t(words.size()));
    for (uint32_t w : words)
        put_u32(b, w);
}

// Copies the bit pattern, so that a NaN or a negative number reaches the block unchanged.
uint32_t word_of(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

Brdf_data_grid read(const std::vector<uint8_t>& bytes)
{
    Brdf_data_grid grid;
    grid.read_bytes(bytes.data(), bytes.size());
    return grid;
}

// Checking both tables tells the default, one colour in each, from a file with a single block,
// whose other table stays empty.
bool is_default(const Brdf_data_grid& grid)
{
    return grid.get_diffuse().size() == 1 && grid.get_diffuse()[0][0] == 1.0f &&
           grid.get_diffuse()[0][1] == 0.0f && grid.get_specular().size() == 1 &&
           grid.get_specular()[0][1] == 1.0f;
}

std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

} // namespace

// Each sample's first component is its index k, so a lookup reveals the storage order: azimuth
// runs fastest, then outgoing, then incoming. The block of another type in front has to be stepped
// over by its length.
TEST(Brdf_data_grid, diffuse_block_in_index_order)
{
    std::vector<uint8_t> bytes = marker();
    block(bytes, 0x1234, {7, 7});
    std::vector<uint32_t> words = {2, 3, 4};
    for (int k = 0; k < 24; ++k) {
        words.push_back(word_of(float(k)));
        // A negative component (sample 5) and a NaN (sample 6) are both expected to come back as
        // 0.
        words.push_back(word_of(k == 5 ? -1.0f : std::nanf("")));
        words.push_back(word_of(0.5f));
    }
    block(bytes, 0x8000, words);
    const Brdf_data_grid grid = read(bytes);
    ASSERT_EQ(grid.get_diffuse().size(), 24u);
    EXPECT_TRUE(grid.get_specular().empty());
    Index4 at;
    at[0] = 3; // incoming
    at[1] = 0;
    at[2] = 2; // outgoing
    at[3] = 1; // azimuth
    // For incoming 3, outgoing 2 and azimuth 1 this is (9 + 2) * 2 + 1 = 23, the last of the 24
    // samples.
    EXPECT_EQ(grid.get_diffuse_sample(at)[0], float((3 * 3 + 2) * 2 + 1));
    EXPECT_EQ(grid.get_diffuse()[5][1], 0.0f);
    EXPECT_EQ(grid.get_diffuse()[6][1], 0.0f);
    EXPECT_EQ(grid.get_diffuse()[6][3], 1.0f);
    EXPECT_EQ(grid.get_diffuse_bounds()[3], 2u);
}

TEST(Brdf_data_grid, files_that_give_no_data_give_the_default)
{
    std::vector<uint8_t> eight_ff(8, 0xFF);
    eight_ff.push_back(0x00);
    put_u32(eight_ff, 0);
    // One colour of zeros: if the shifted marker were accepted, the second specular component
    // would be 0, not the default's 1.
    block(eight_ff, 0x8800, {1, 0, 0, 0});
    std::vector<uint8_t> nonzero_word(7, 0xFF);
    nonzero_word.push_back(0);
    put_u32(nonzero_word, 1);
    std::vector<uint8_t> short_block = marker();
    block(short_block, 0x8000, {100, 100, 100, 1, 2});
    std::vector<uint8_t> huge_counts = marker();
    // The product of these counts is close to 2^65, so a size computed in 64 bits would wrap
    // around.
    block(huge_counts, 0x8000, {0xFFFFFFFFu, 0xFFFFFFFFu, 2});
    const std::vector<uint8_t> cases[] = {marker(), eight_ff, nonzero_word, short_block,
                                          huge_counts, {}};
    for (const auto& bytes : cases)
        EXPECT_TRUE(is_default(read(bytes)));
    EXPECT_TRUE(is_default(Brdf_data_grid("/nonexistent/file.brdf")));
    // A FIFO would block a reader forever; it gives the default at once.
    const std::string fifo = std::string(VESK_TEST_BINARY_DIR) + "/brdf_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(is_default(Brdf_data_grid(fifo.c_str())));
    ::unlink(fifo.c_str());
}

TEST(Brdf_data_grid, reads_files_and_streams)
{
    std::vector<uint8_t> bytes = marker();
    block(bytes, 0x8800, {2, word_of(0.5f), word_of(0.25f), word_of(2.0f), 0, 0, 0});
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/specular.brdf";
    {
        // Leaving the inner scope closes the stream, so the bytes are flushed before the grid
        // opens the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Brdf_data_grid grid(path.c_str());
    ASSERT_EQ(grid.get_specular().size(), 2u);
    EXPECT_TRUE(grid.get_diffuse().empty());
    EXPECT_EQ(grid.get_specular()[0][2], 2.0f);
    Brdf_data_grid again;
    SERIAL::Buffer_deserializer reader(nullptr);
    const std::vector<uint8_t> stream = body_of(grid);
    ASSERT_TRUE(reader.deserialize(&again, stream.data(), stream.size()));
    EXPECT_EQ(body_of(again), stream);
    std::vector<uint8_t> lying = stream;
    lying[lying.size() - 1] = 3; // specular count 3, two colours present
    LOG::TESTING::Log_capture log;
    Brdf_data_grid refused;
    SERIAL::Buffer_deserializer second(nullptr);
    // A count larger than the data has to fail the read and leave the table empty, not filled with
    // the two colours present.
    EXPECT_FALSE(second.deserialize(&refused, lying.data(), lying.size()));
    EXPECT_TRUE(refused.get_specular().empty());

    Brdf_fileref fileref;
    fileref.set_filename("ab");
    fileref.brdfdata = DB::Tag(7);
    // High byte first: the length 2 is 0, 0, 0, 2, and the tag 7 fills the last four bytes.
    const std::vector<uint8_t> expected = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(body_of(fileref), expected);
}
