// The progressive context between render calls and the stored form of a step's samples.
#include "raytrace/swrc/swrc_progressive_context.h"

#include "base/log/testing/log_capture.h"
#include "scene/traverse/traverse_options.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;
using namespace QV::SWRC;

// Pins down two things the progressive renderer relies on between steps: when a context keeps its
// image, and what a planned step looks like as bytes. The context tests call init() with direct
// values or scene options, then look at the objects it made or kept. The sample set tests write a
// set through stream_of(), read it back and ask fits() whether it suits an image. Reading and
// fitting are separate checks: a stream can be well formed and still describe pixels outside the
// image, so a receiver needs both.
TEST(Progressive_context, options_are_bounded)
{
    const struct {
        int32_t option;
        uint32_t block;
    } blocks[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {8, 8}, {127, 127}, {128, 128}, {129, 128}, {1000, 128}};
    for (const auto& b : blocks) {
        EXPECT_EQ(Progressive_context::block_size(b.option), b.block) << b.option;
        Progressive_context context;
        // The 4 x 4 image is smaller than most of these blocks, yet the pattern keeps the full
        // block: 128 gives 16384 cells.
        context.init(3, b.option, 0.1f, 4, 4);
        EXPECT_EQ(context.m_pattern->get_count(), b.block * b.block);
    }
    Progressive_context context;
    // A negative minimum counts as 0, so even the last pixel (3, 3) has no pass left.
    context.init(-3, 4, 0.1f, 4, 4);
    EXPECT_EQ(context.m_sample_matrix->get_min_samples(), 0);
    EXPECT_EQ(context.m_sample_matrix->passes_left(3, 3), 0);

    TRAVERSE::Leaf_options options;
    options.progressive.min_samples = 6;
    options.progressive.subsampling_size = 4;
    options.progressive.error_threshold = 0.25f;
    context.init(&options, 16, 8);
    EXPECT_EQ(context.m_sample_matrix->get_min_samples(), 6);
    EXPECT_EQ(context.m_sample_matrix->passes_left(15, 7), 6);
    // The first cell is the middle of the block, 4 / 2 = 2 on both axes, so the first preview
    // samples block centres.
    EXPECT_EQ(context.m_pattern->get_cell(0), std::make_pair(2u, 2u));
    EXPECT_EQ(context.m_error_threshold, 0.25f);
    EXPECT_EQ(context.m_progressive_fb->get_width(), 16u);
}

TEST(Progressive_context, same_options_keep_the_image_and_changes_start_it_over)
{
    Progressive_context context;
    context.init(2, 4, 0.1f, 16, 8);
    // Remembered as plain pointers to show that the next init() keeps the very same objects; the
    // weight and step set below show that their contents survive too.
    FRAMEBUFFER::Progressive_fb* fb = context.m_progressive_fb.get();
    auto* tasks = context.m_task_set.get();
    fb->get_entry(1, 1)->weight = 3.0f;
    context.m_step = 5;

    context.init(2, 4, 0.3f, 16, 8); // only the threshold changes
    EXPECT_EQ(context.m_progressive_fb.get(), fb);
    EXPECT_EQ(context.m_task_set.get(), tasks);
    EXPECT_EQ(context.m_error_threshold, 0.3f);
    EXPECT_EQ(context.m_step, 5u);
    EXPECT_EQ(fb->get_entry(1, 1)->weight, 3.0f);

    // Each row differs from the one before in a single value, the first from the 2, 4, 16, 8
    // above, so each restart has one cause: height, minimum, block, then width.
    const struct {
        int32_t min, block, width, height;
    } changes[] = {{2, 4, 16, 9}, {3, 4, 16, 9}, {3, 8, 16, 9}, {3, 8, 17, 9}};
    for (const auto& c : changes) {
        // Holding the old objects keeps their memory in use; otherwise a new one could land at the
        // same address and look unchanged.
        std::shared_ptr<FRAMEBUFFER::Progressive_fb> before = context.m_progressive_fb;
        std::shared_ptr<FRAMEBUFFER::Progressive_task_set> tasks_before = context.m_task_set;
        context.init(c.min, c.block, 0.3f, c.width, c.height);
        EXPECT_NE(context.m_progressive_fb, before);
        EXPECT_NE(context.m_task_set, tasks_before);
        EXPECT_EQ(context.m_step, 0u);
        EXPECT_EQ(context.m_progressive_fb->get_entry(1, 1)->weight, 0.0f);
    }
}

std::vector<uint8_t> stream_of(const Progressive_sample_set& set)
{
    SERIAL::Buffer_serializer out;
    EXPECT_TRUE(set.serialize(&out));
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Progressive_sample_set, full_phase_lists_round_trip)
{
    Progressive_sample_set set;
    // The lists hold 0, 50 and 100 samples, so an empty list between the others' data is covered
    // as well. The last sample, i = 99, has first_sample 693, x 3 and y 6.
    for (uint32_t t = 0; t < 3; ++t) {
        std::vector<Progressive_sample> list;
        for (uint32_t i = 0; i < 50 * t; ++i)
            list.push_back(Progressive_sample{i * 7, uint8_t(i % 16), uint8_t(i / 16), uint8_t(1 + i % 255), 0xAB});
        set.m_samples.push_back(list);
        set.m_origins.emplace_back(16 * t, 0);
    }
    const std::vector<uint8_t> bytes = stream_of(set);
    Progressive_sample_set back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    ASSERT_EQ(back.m_samples.size(), 3u);
    EXPECT_EQ(back.m_samples[2].size(), 100u);
    EXPECT_EQ(back.m_samples[2][99].first_sample, 99u * 7);
    EXPECT_EQ(back.m_samples[2][99].y, 99 / 16);
    EXPECT_EQ(back.m_samples[2][99].padding, 0); // written as zero
    EXPECT_EQ(back.m_origins, set.m_origins);
    // The third list starts at x = 32 and reaches x = 47 and y = 6, so it needs at least 48 x 7
    // pixels; 40 is too narrow and 64 x 6 too low.
    EXPECT_TRUE(back.fits(64, 8));
    EXPECT_FALSE(back.fits(40, 8));
    EXPECT_FALSE(back.fits(64, 6));
    // Equal bytes although the padding differs in memory, 0xAB before and 0 after, because the
    // stream never carries it.
    EXPECT_EQ(stream_of(back), bytes);

    // No active task: a zero count and an empty origins list.
    const std::vector<uint8_t> empty = stream_of(Progressive_sample_set());
    EXPECT_EQ(empty.size(), 1u + 8u + 16u + 8u); // the flag, t, the origins' two sizes and zlib bytes
    Progressive_sample_set none;
    ASSERT_TRUE(in.deserialize(&none, empty.data(), empty.size()));
    EXPECT_TRUE(none.m_samples.empty());
    EXPECT_TRUE(none.m_origins.empty());
}

TEST(Progressive_sample_set, sub_sampling_carries_only_its_five_fields)
{
    Progressive_sample_set set;
    set.m_subsampling = true;
    set.m_size_x = set.m_size_y = 4;
    set.m_cell_x = 2;
    set.m_cell_y = 3;
    set.m_samples.resize(2); // not written in this phase
    const std::vector<uint8_t> bytes = stream_of(set);
    EXPECT_EQ(bytes.size(), 1u + 8u + 8u + 4u + 4u);
    Progressive_sample_set back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_TRUE(back.m_subsampling);
    EXPECT_EQ(back.m_cell_y, 3u);
    // In this phase the image size does not matter, only that the cell lies inside its block: (2,
    // 3) in 4 x 4 passes for a 1 x 1 image, and a cell x of 4 does not.
    EXPECT_TRUE(back.fits(1, 1));
    back.m_cell_x = 4;
    EXPECT_FALSE(back.fits(1, 1));
    back.m_cell_x = 0;
    // Block sizes serve as loop strides when a step is traced, so a size of 0 would never advance.
    back.m_size_x = back.m_size_y = 0;
    EXPECT_FALSE(back.fits(1, 1));
}

TEST(Progressive_sample_set, peer_sets_that_do_not_hold_together_are_refused)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // More lists than the bytes can hold.
    SERIAL::Buffer_serializer out;
    out.write(false);
    // The count claims 2^40 lists in a stream of nine bytes; it has to be refused before anything
    // is sized by it.
    out.write_size_t(size_t(1) << 40);
    Progressive_sample_set back;
    SERIAL::Buffer_deserializer in(nullptr);
    EXPECT_FALSE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    EXPECT_TRUE(back.m_samples.empty());

    // A list whose bytes are not a zlib stream.
    out.reset();
    out.write(false);
    out.write_size_t(1);
    out.write_size_t(2);
    // The size 4 matches the four bytes that follow, so the stream is complete and only the
    // decompression can fail.
    out.write_size_t(4);
    for (uint8_t b : {1, 2, 3, 4})
        out.write(b);
    EXPECT_FALSE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    EXPECT_TRUE(log.contains("sample set decompression failed!"));

    // Origins missing for a list.
    Progressive_sample_set lopsided;
    // Samples are placed relative to the origin of the same index, so the second list would have
    // no position.
    lopsided.m_samples.resize(2);
    lopsided.m_origins.resize(1);
    EXPECT_FALSE(lopsided.fits(100, 100));
}

} // namespace
