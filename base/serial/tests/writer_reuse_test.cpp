// A buffer writer reset between streams: each stream reads back alone, whatever size the
// streams before it had and whether their buffer was taken over.
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace QV::SERIAL;

namespace {

std::vector<float> read_back(const Buffer_serializer& s)
{
    Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    std::vector<float> values;
    read(&d, &values);
    EXPECT_TRUE(d.is_valid());
    EXPECT_EQ(d.get_remaining(), 0u);
    return values;
}

TEST(Writer_reuse, streams_of_every_size_follow_each_other)
{
    // Small, large (past the size a reset keeps), small again, large twice, empty.
    const size_t sizes[] = {3, 1 << 20, 5, 300000, 300000, 0, 1};
    Buffer_serializer s;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<float> values(size);
        for (size_t i = 0; i < size; ++i)
            values[i] = static_cast<float>(i) + 0.25f;
        s.reset();
        ASSERT_EQ(s.get_buffer_size(), 0u) << "a reset writer starts empty";
        write(&s, values);
        EXPECT_EQ(s.get_buffer_size(), 8 + size * sizeof(float));
        EXPECT_EQ(read_back(s), values);
    }
}

TEST(Writer_reuse, taken_buffer_stays_with_its_owner)
{
    Buffer_serializer s;
    write(&s, std::vector<float>{1.5f, 2.5f});
    std::unique_ptr<u8[]> taken(s.takeover_buffer());
    const std::vector<u8> before(taken.get(), taken.get() + 16);
    EXPECT_EQ(s.get_buffer_size(), 0u);
    // Writing without a reset, and after one, never touches the taken bytes.
    s.write(7.0f);
    EXPECT_EQ(s.get_buffer_size(), 4u);
    s.reset();
    write(&s, std::vector<float>{9.0f});
    EXPECT_EQ(read_back(s), std::vector<float>{9.0f});
    EXPECT_EQ(std::vector<u8>(taken.get(), taken.get() + 16), before);
}

} // namespace
