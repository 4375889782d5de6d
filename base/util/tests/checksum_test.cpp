/*
 * Checks QV::ZLIB::crc32 against a table of known values, against zlib's own crc32 over a
 * generated buffer, and on empty input, where even a null pointer gives 0. The last test pins the
 * verbosity setter as having no visible effect.
 */
#include "base/util/checksum.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Crc_case
{
    const char* text;
    std::uint32_t expected;
};

class Crc_cases : public ::testing::TestWithParam<Crc_case>
{
};

TEST_P(Crc_cases, is_the_standard_crc32)
{
    const Crc_case& c = GetParam();
    EXPECT_EQ(QV::ZLIB::crc32(c.text, std::strlen(c.text)), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Known, Crc_cases,
                         ::testing::Values(Crc_case{"", 0u}, Crc_case{"a", 0xE8B7BE43u},
                                           Crc_case{"123456789", 0xCBF43926u},
                                           Crc_case{"The quick brown fox jumps over the lazy dog",
                                                    0x414FA339u}));

TEST(Crc32, matches_zlib_over_binary_data)
{
    std::vector<unsigned char> bytes(70000);
    // A fixed seed and wrapping 32-bit unsigned arithmetic give the same 70000 bytes on each run,
    // so a failure can be repeated.
    std::uint32_t state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<unsigned char>(state >> 16);
    }
    const uLong expected = ::crc32(0UL, bytes.data(), static_cast<uInt>(bytes.size()));
    EXPECT_EQ(QV::ZLIB::crc32(bytes.data(), bytes.size()), static_cast<std::uint32_t>(expected));
}

TEST(Crc32, zero_length_gives_zero_whatever_the_pointer)
{
    const char data[] = "abc";
    EXPECT_EQ(QV::ZLIB::crc32(data, 0), 0u);
    EXPECT_EQ(QV::ZLIB::crc32(nullptr, 0), 0u);
}

TEST(Crc32, verbosity_switch_has_no_effect)
{
    QV::ZLIB::set_z_verbose(3);
    EXPECT_EQ(QV::ZLIB::get_z_verbose(), 0);
}

} // namespace
