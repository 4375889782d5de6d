#include "compiler/bkvd/bin_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace QV {
namespace BKVD {
namespace {

class Bin_file_test : public ::testing::Test {
protected:
    Bin_file_test()
    {
        char pattern[] = "/tmp/bkvd_test_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        path = pattern;
    }
    ~Bin_file_test() override { std::remove(path.c_str()); }

    std::vector<unsigned char> contents()
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    void write_contents(const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void write_sample()
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(static_cast<SERIAL::u32>(0x01020304));
        writer.write(static_cast<SERIAL::i32>(-5));
        writer.write(2.75);
        writer.write("text");
        ASSERT_TRUE(writer.write_footer());
    }

    std::string path;
};

TEST_F(Bin_file_test, ValuesRoundTrip)
{
    write_sample();
    const std::vector<unsigned char> file = contents();
    ASSERT_EQ(file.size(), 128u + 4 + 4 + 8 + 8 + 4 + 128);
    EXPECT_EQ(file[0], 0x57);
    EXPECT_EQ(file[1], 0xEA);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[3], 0);
    // The body is combined with the pad stored at offset 64.
    EXPECT_EQ(file[128] ^ file[64], 0x04) << "little-endian, padded";

    Bin_file_deserializer reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader.read_header());
    SERIAL::u32 a = 0;
    SERIAL::i32 b = 0;
    double c = 0;
    std::string d;
    reader.read(&a);
    reader.read(&b);
    reader.read(&c);
    reader.read(&d);
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(c, 2.75);
    EXPECT_EQ(d, "text");
    EXPECT_TRUE(reader.read_footer());
}

TEST_F(Bin_file_test, DamagedFilesAreRefused)
{
    write_sample();
    const std::vector<unsigned char> file = contents();
    struct Case {
        const char* what;
        size_t offset;
        bool header_ok;
    } cases[] = {
        {"magic", 0, false},
        {"major version", 2, false},
        {"body value", 128, true},
        {"footer magic", file.size() - 128, true},
        {"footer sum", file.size() - 120, true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> damaged = file;
        damaged[c.offset] ^= 0x10;
        write_contents(damaged);
        Bin_file_deserializer reader(path.c_str(), nullptr);
        ASSERT_EQ(reader.read_header(), c.header_ok) << c.what;
        if (!c.header_ok)
            continue;
        SERIAL::u32 a = 0;
        SERIAL::i32 b = 0;
        double v = 0;
        std::string d;
        reader.read(&a);
        reader.read(&b);
        reader.read(&v);
        reader.read(&d);
        EXPECT_FALSE(reader.read_footer()) << c.what;
        EXPECT_FALSE(reader.get_error().empty()) << c.what;
    }
}

TEST_F(Bin_file_test, ReadsStopAtTheFooter)
{
    write_sample();
    Bin_file_deserializer reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader.read_header());
    EXPECT_TRUE(reader.can_read(28));
    EXPECT_FALSE(reader.can_read(29));
    std::vector<char> body(28);
    reader.read(body.data(), body.size());
    SERIAL::u8 extra = 7;
    reader.read(&extra);
    EXPECT_EQ(extra, 0);
    EXPECT_FALSE(reader.is_valid());
    EXPECT_FALSE(reader.read_footer());
}

TEST_F(Bin_file_test, ShortAndMissingFiles)
{
    write_contents(std::vector<unsigned char>(100, 0));
    Bin_file_deserializer short_reader(path.c_str(), nullptr);
    EXPECT_FALSE(short_reader.read_header());
    Bin_file_deserializer missing("/nonexistent-dir/x.bkvd", nullptr);
    EXPECT_FALSE(missing.read_header());
    Bin_file_serializer unwritable("/nonexistent-dir/x.bkvd");
    EXPECT_FALSE(unwritable.write_header());
    EXPECT_FALSE(unwritable.write_footer());
}

TEST_F(Bin_file_test, SpecialFloatingValuesKeepSumsInStep)
{
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(std::numeric_limits<double>::quiet_NaN());
        writer.write(1e300);
        writer.write(-3.5f);
        ASSERT_TRUE(writer.write_footer());
    }
    Bin_file_deserializer reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader.read_header());
    double a = 0, b = 0;
    float c = 0;
    reader.read(&a);
    reader.read(&b);
    reader.read(&c);
    EXPECT_TRUE(std::isnan(a));
    EXPECT_EQ(b, 1e300);
    EXPECT_EQ(c, -3.5f);
    EXPECT_TRUE(reader.read_footer());
}

} // namespace
} // namespace BKVD
} // namespace QV
