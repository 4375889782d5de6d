// Frame parameters from the traversed options: sample counts, the filter kind, size and
// radius, the user pixel mask; and their stored form.
#include "raytrace/swrc/swrc_frame_params.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;
using namespace QV::SWRC;
using namespace QV::FRAMEBUFFER;

// Feeds option and camera values straight into set_from, without a database, then sends the
// results through the serializer and back. A table drives the rules for sample counts and filters,
// each row holding the inputs and the values expected from them. The later tests check that a
// stored frame returns the same bytes, and that a frame with altered filter fields is either
// accepted or refused. Whether get_filter may be null depends on the path: a fast frame has none
// after set_from but has one after reading.
struct Set_case {
    const char* what;
    float samples_min, samples;
    int32_t filter;
    float size;
    bool user_mask;
    // Sample counts after truncation and limits; a minimum of 0 is expected only with the user
    // pixel mask.
    int32_t min, max;
    // The kind as kept in the parameters, which for an unsupported number is not the filter that
    // is really used.
    uint32_t kind;
    float kind_size;
    int32_t radius;
};

TEST(Frame_params, set_follows_the_trace_block)
{
    // A size up to 0.5 gives the fast kind with size and radius 0. Above that the radius is the
    // size cut to an integer but at least 1: 0.6 gives 1, 1.5 gives 1, 2.0 gives 2. A minimum of
    // 0.7 is cut to 0 and raised to 1, and a maximum of 2 under a minimum of 4 is raised to 4. The
    // mask forces the fast kind and a minimum of 0 but leaves the maximum at 8.
    const Set_case cases[] = {
        {"size 0", 1, 4, 2, 0.0f, false, 1, 4, FILTER_FAST, 0.0f, 0},
        {"size below 0", 1, 4, 2, -3.0f, false, 1, 4, FILTER_FAST, 0.0f, 0},
        {"size 0.5 triangle", 1, 4, 1, 0.5f, false, 1, 4, FILTER_FAST, 0.0f, 0},
        {"size 0.3 raised to 0.5", 1, 4, 1, 0.3f, false, 1, 4, FILTER_FAST, 0.0f, 0},
        {"gauss 2.0", 1, 4, 2, 2.0f, false, 1, 4, FILTER_GAUSS, 2.0f, 2},
        {"gauss 0.6", 1, 4, 2, 0.6f, false, 1, 4, FILTER_GAUSS, 0.6f, 1},
        {"mitchell 1.5", 1, 4, 3, 1.5f, false, 1, 4, FILTER_MITCHELL, 1.5f, 1},
        {"min 0.7", 0.7f, 4, 0, 1.0f, false, 1, 4, FILTER_BOX, 1.0f, 1},
        {"max below min", 4, 2, 0, 1.0f, false, 4, 4, FILTER_BOX, 1.0f, 1},
        {"user pixel mask", 2, 8, 2, 3.0f, true, 0, 8, FILTER_FAST, 0.0f, 0},
        {"kind 7", 1, 1, 7, 2.0f, false, 1, 1, 7, 2.0f, 2},
    };
    for (const Set_case& c : cases) {
        // A fresh capture for each row keeps the warning of one case out of the next.
        LOG::TESTING::Log_capture log(0xFFF);
        TRAVERSE::Leaf_options options;
        options.trace.samples_min = c.samples_min;
        options.trace.samples = c.samples;
        options.trace.filter = c.filter;
        options.trace.radius = c.size;
        options.sample_sequence_offset = 77;
        options.jitter = 0.5f;
        options.set_contrast(SERIAL::Color(0.1f, 0.2f, 0.3f, 1.0f));
        Frame_camera_values camera;
        camera.window_xh = 99;
        Frame_params params;
        params.set_from(options, camera, c.user_mask, true);
        EXPECT_EQ(params.m_min_samples, c.min) << c.what;
        EXPECT_EQ(params.m_max_samples, c.max) << c.what;
        EXPECT_EQ(params.m_filter_kind, c.kind) << c.what;
        EXPECT_FLOAT_EQ(params.m_filter_size, c.kind_size) << c.what;
        EXPECT_EQ(params.m_filter_radius, c.radius) << c.what;
        EXPECT_EQ(params.get_filter() != nullptr, c.kind != FILTER_FAST) << c.what;
        EXPECT_EQ(params.m_sample_offset, 77u);
        // The jitter amount of 0.5 becomes a plain flag.
        EXPECT_TRUE(params.m_jitter);
        EXPECT_TRUE(params.m_tonemap_per_sample);
        EXPECT_EQ(params.m_user_pixel_mask, c.user_mask);
        EXPECT_NEAR(params.m_contrast, 0.2f, 1e-6f);
        // Camera values pass through unchanged.
        EXPECT_EQ(params.m_window_xh, 99);
        EXPECT_EQ(log.contains("unsupported filter, rendering with box filter."), c.kind > 5) << c.what;
        if (c.kind == 7) {
            // Kind 7 stays recorded as 7 while a box filter does the work.
            EXPECT_NE(dynamic_cast<const Box_filter<float>*>(params.get_filter()), nullptr);
        }
    }
}

std::vector<uint8_t> stream_of(const Frame_params& params)
{
    SERIAL::Buffer_serializer out;
    params.serialize(&out);
    return std::vector<uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Frame_params, stored_form_gives_a_filter_and_leaves_the_sample_offset)
{
    TRAVERSE::Leaf_options options;
    // The size alone selects the fast kind here, so the original frame has no filter object.
    options.trace.radius = 0.0f; // fast
    options.trace.samples = 3;
    options.sample_sequence_offset = 12;
    Frame_camera_values camera;
    camera.environment_map = DB::Tag(42);
    camera.environment_top_color = SERIAL::Color(1.0f, 0.5f, 0.25f, 1.0f);
    camera.clip_max = 1000.0f;
    Frame_params params;
    params.set_from(options, camera, false, false);
    ASSERT_EQ(params.m_filter_kind, FILTER_FAST);
    const std::vector<uint8_t> bytes = stream_of(params);

    Frame_params back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    EXPECT_EQ(back.m_filter_kind, FILTER_FAST);
    // Reading gives even a fast frame a box filter, unlike set_from.
    EXPECT_NE(dynamic_cast<const Box_filter<float>*>(back.get_filter()), nullptr);
    // The offset of 12 is not part of the stored form, so the reader is left with 0 and must get
    // its offset another way.
    EXPECT_EQ(back.m_sample_offset, 0u);
    EXPECT_EQ(back.m_max_samples, 3);
    EXPECT_EQ(back.m_environment_map, DB::Tag(42));
    EXPECT_EQ(back.m_environment_top_color[1], 0.5f);
    EXPECT_EQ(back.m_clip_max, 1000.0f);
    // The bytes match although the filter object and the offset differ, since neither is stored.
    EXPECT_EQ(stream_of(back), bytes);
}

// The bytes of a frame with its filter kind, size and radius replaced.
std::vector<uint8_t> with_filter(uint32_t kind, float size, int32_t radius)
{
    TRAVERSE::Leaf_options options;
    options.trace.radius = 2.0f;
    options.trace.filter = 2;
    Frame_params params;
    params.set_from(options, Frame_camera_values(), false, false);
    // The fields are overwritten after set_from, which would have corrected them; serialize writes
    // them as they stand.
    params.m_filter_kind = kind;
    params.m_filter_size = size;
    params.m_filter_radius = radius;
    return stream_of(params);
}

TEST(Frame_params, a_peer_filter_is_read_or_refused)
{
    struct Case {
        uint32_t kind;
        float size;
        int32_t radius;
        bool accepted;
        bool message;
    };
    // An unknown kind is accepted with a warning, as in set_from. Refused are a negative or huge
    // radius, a radius of 3 where the size 0 calls for 0, and a size that is not a number even
    // with a plausible radius.
    const Case cases[] = {
        {2, 2.0f, 2, true, false},     {7, 2.0f, 2, true, true},  {5, 0.0f, 0, true, false},
        {2, 2.0f, -1, false, false},   {2, 2.0f, 1 << 30, false, false},
        {5, 0.0f, 3, false, false},    {2, NAN, 1, false, false},
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log(0xFFF);
        const std::vector<uint8_t> bytes = with_filter(c.kind, c.size, c.radius);
        Frame_params back;
        SERIAL::Buffer_deserializer in(nullptr);
        EXPECT_EQ(in.deserialize(&back, bytes.data(), bytes.size()), c.accepted)
            << c.kind << " " << c.radius;
        // Checked for the refused rows too: a failed read must still leave a usable filter.
        EXPECT_NE(back.get_filter(), nullptr);
        EXPECT_EQ(log.contains("unsupported filter, rendering with box filter."), c.message);
    }
}

} // namespace
