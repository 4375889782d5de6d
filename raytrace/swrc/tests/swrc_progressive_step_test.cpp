// Progressive steps planned over a small image and "traced" by a function of pixel and sample
// index, the way the progressive renderer drives the context: the coarse blocks first, then
// full passes, then only the noisy pixels, until a step finds nothing left.
#include "raytrace/swrc/swrc_progressive_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using namespace QV;
using namespace QV::SWRC;
using namespace QV::FRAMEBUFFER;

// Runs the planning of progressive steps without a ray tracer: an Image function supplies the
// colour of a pixel's sample, so the expected result is known. render() repeats the cycle of a
// render call: plan a step, send its sample set through the stream, add the samples to the frame
// buffer, transfer the result and advance the step. It records which sample indices each pixel
// received, and the tests check counts, gaps and final colours from that. The context is the
// shared state, and planning the next step depends on the previous step's samples and transfer
// being finished.
typedef std::function<float(uint64_t x, uint64_t y, uint32_t sample)> Image;

// The multiset keeps repeated indices, so a sample traced twice shows up instead of vanishing.
struct Step_run {
    int steps = 0;           // steps that rendered
    int full_steps = 0;      // of them in the full phase
    bool converged = false;
    std::map<std::pair<uint64_t, uint64_t>, std::multiset<uint32_t>> samples; // per pixel
    std::vector<float> first_result;                                          // after step 0
};

class Progressive_steps : public ::testing::Test {
protected:
    // Gives 3 x 2 tiles of 4 x 4 pixels.
    static const uint64_t W = 12, H = 8, T = 4;

    std::vector<Progressive_task> tiles() const
    {
        std::vector<Progressive_task> list;
        for (uint64_t y = 0; y < H; y += T)
            for (uint64_t x = 0; x < W; x += T) {
                Progressive_task t;
                t.x0 = x;
                // Tile bounds are inclusive, hence the - 1: the last column covers x 8 to 11. The
                // minimum cuts tiles at the image edge.
                t.x1 = std::min(x + T, W) - 1;
                t.y0 = y;
                t.y1 = std::min(y + T, H) - 1;
                list.push_back(t);
            }
        return list;
    }

    Step_run render(int32_t min_samples, int32_t block, float threshold, uint32_t max_frame,
               const Image& image, int step_limit = 400)
    {
        // Calling again with the same minimum, block and size would continue the old image, so a
        // test that renders twice has to change one of them.
        context.init(min_samples, block, threshold, int(W), int(H));
        Step_run run;
        Progressive_sample_set set;
        const std::vector<Progressive_task> boxes = tiles();
        // The limit keeps a plan that never ends from hanging the test; converged then stays
        // false.
        for (int call = 0; call < step_limit; ++call) {
            if (!plan_progressive_step(context, boxes, max_frame, &set)) {
                run.converged = true;
                break;
            }
            // The set travels to a host that traces it.
            SERIAL::Buffer_serializer out;
            // Tracing uses only the received copy, so a field the stream lost would show in the
            // image.
            set.serialize(&out);
            Progressive_sample_set received;
            SERIAL::Buffer_deserializer in(nullptr);
            EXPECT_TRUE(in.deserialize(&received, out.get_buffer(), out.get_buffer_size()));
            EXPECT_TRUE(received.fits(W, H));
            Progressive_fb& fb = *context.m_progressive_fb;
            // A sub-sampling step takes one pixel per block, at the step's cell, in each tile.
            // With 2 x 2 blocks, cell (1, 1) and the tile at x = 4, that is x = 5 and 7. The
            // sample index is 0 in this phase.
            if (received.m_subsampling) {
                for (const Progressive_task& tile : boxes)
                    for (uint64_t y = tile.y0 + received.m_cell_y; y <= tile.y1; y += received.m_size_y)
                        for (uint64_t x = tile.x0 + received.m_cell_x; x <= tile.x1; x += received.m_size_x) {
                            const float v = image(x, y, 0);
                            const float c[4] = {v, v, v, 1.0f};
                            fb.set_single_sample(x, y, c);
                            run.samples[{x, y}].insert(0);
                        }
            } else {
                ++run.full_steps;
                for (size_t t = 0; t < received.m_samples.size(); ++t)
                    for (const Progressive_sample& s : received.m_samples[t]) {
                        // Sample positions are relative to their tile, so the origin of the same
                        // list index is added.
                        const uint64_t x = received.m_origins[t].first + s.x;
                        const uint64_t y = received.m_origins[t].second + s.y;
                        // One entry stands for a run of consecutive indices: first_sample 3 and
                        // count 2 mean samples 3 and 4.
                        for (uint32_t i = s.first_sample; i < s.first_sample + s.count; ++i) {
                            const float v = image(x, y, i);
                            const float c[4] = {v, v, v, 1.0f};
                            fb.add_sample(x, y, c);
                            run.samples[{x, y}].insert(i);
                        }
                    }
            }
            // Fills the result that the tests read from the accumulated samples; a preview
            // stretches each sampled colour over its block. It needs the number of the step just
            // traced, so m_step moves on only afterwards.
            Result_transfer_job transfer(&fb, context.m_pattern.get(), context.m_task_set.get(),
                                         context.m_step, SUBSAMPLING_STRETCH, nullptr,
                                         TRANSFER_RESULT, false, 0, nullptr, nullptr);
            for (uint64_t i = 0; i < transfer.get_fragment_count(); ++i)
                transfer.execute_fragment(nullptr, i, transfer.get_fragment_count());
            // Copied because later steps overwrite the result; three floats per pixel make 288
            // values.
            if (call == 0)
                run.first_result.assign(fb.get_result(), fb.get_result() + 3 * W * H);
            ++context.m_step;
            ++run.steps;
        }
        return run;
    }

    float result(uint64_t x, uint64_t y) { return context.m_progressive_fb->get_result(x, y)[0]; }

    Progressive_context context;
};

TEST_F(Progressive_steps, blocks_first_then_the_plain_frame)
{
    const Image gradient = [](uint64_t x, uint64_t y, uint32_t) { return float(x + 10 * y); };
    // The image ignores the sample index, so one full pass already gives each pixel its exact
    // value.
    const Step_run run = render(1, 2, 0.05f, 1000, gradient);
    ASSERT_TRUE(run.converged);
    // The first step shows every 2 x 2 block in the colour of its centre cell (1, 1).
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x)
            EXPECT_FLOAT_EQ(run.first_result[3 * (y * W + x)], float((x | 1) + 10 * (y | 1))) << x << "," << y;
    // Four sub-frames, one full pass, and the step that finds nothing to do.
    EXPECT_EQ(run.steps, 5);
    EXPECT_EQ(run.full_steps, 1);
    for (uint64_t y = 0; y < H; ++y)
        for (uint64_t x = 0; x < W; ++x)
            EXPECT_FLOAT_EQ(result(x, y), float(x + 10 * y));
}

TEST_F(Progressive_steps, no_minimum_still_gives_one_full_pass)
{
    const Image flat = [](uint64_t, uint64_t, uint32_t) { return 0.5f; };
    for (int32_t block : {1, 2, 4}) {
        // The block size changes on each round, which makes init() start over on the shared
        // context. Block 4 takes 16 previews and one full pass, 17 steps.
        const Step_run run = render(0, block, 0.05f, 1000, flat);
        ASSERT_TRUE(run.converged) << block;
        EXPECT_EQ(run.full_steps, 1) << block;
        EXPECT_EQ(run.steps, block * block + 1) << block;
    }
}

TEST_F(Progressive_steps, every_sample_index_is_taken_once)
{
    // Noise that never settles below the threshold: pixels sample until the sampler ends.
    const Image noisy = [](uint64_t x, uint64_t y, uint32_t i) {
        return float((x * 7 + y * 13 + i * 31) % 17) / 16.0f;
    };
    const uint32_t max_frame = 40;
    // With a threshold this small only max_frame ends the sampling, so the 40-sample limit is what
    // gets tested.
    const Step_run run = render(2, 2, 1e-6f, max_frame, noisy);
    ASSERT_TRUE(run.converged);
    for (const auto& pixel : run.samples) {
        const std::multiset<uint32_t>& s = pixel.second;
        EXPECT_EQ(s.count(0), 1u);
        EXPECT_EQ(std::set<uint32_t>(s.begin(), s.end()).size(), s.size()) << "a sample twice";
        EXPECT_LE(s.size(), max_frame);
        // No index occurs twice, so a highest index one below the count proves the run 0, 1, 2,
        // ... complete.
        EXPECT_EQ(*s.rbegin() + 1, s.size()) << "indices run without gaps";
        const Progressive_fb_entry_t& e = *context.m_progressive_fb->get_entry(pixel.first.first, pixel.first.second);
        // The weight counts the samples added, so buffer, sample matrix and record must agree for
        // each pixel.
        EXPECT_EQ(e.weight, float(s.size()));
        EXPECT_EQ(context.m_sample_matrix->samples_taken(pixel.first.first, pixel.first.second), s.size());
    }
    EXPECT_GT(run.full_steps, 2);
}

TEST_F(Progressive_steps, noisy_pixels_get_more_samples_than_quiet_ones)
{
    const Image half_noisy = [](uint64_t x, uint64_t y, uint32_t i) {
        return x < 4 ? float((x + y + i * 5) % 7) / 6.0f : 0.25f;
    };
    const Step_run run = render(1, 1, 0.05f, 256, half_noisy);
    ASSERT_TRUE(run.converged);
    // Pixel (1, 1) lies in the noisy first tile column, (10, 5) in a constant tile well away from
    // it.
    const size_t noisy = run.samples.at({1, 1}).size();
    const size_t quiet = run.samples.at({10, 5}).size();
    EXPECT_GT(noisy, 4 * quiet);
    EXPECT_EQ(quiet, 2u); // the sub-sampling sample and the one full pass
    EXPECT_NEAR(result(10, 5), 0.25f, 1e-6f);
}

TEST_F(Progressive_steps, a_context_without_objects_plans_nothing)
{
    // init() was never called, so the planner has to notice that there is nothing to plan on and
    // return false.
    Progressive_context empty;
    Progressive_sample_set set;
    EXPECT_FALSE(plan_progressive_step(empty, tiles(), 100, &set));
}

} // namespace
