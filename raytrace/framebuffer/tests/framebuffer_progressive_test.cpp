// The progressive store: sample bookkeeping, the pattern order, tile restriction, error
// estimation, the transfer into the result with its debug views and previews, the
// neighbourhood filter and the frame-buffer elements' stored form.
#include "raytrace/framebuffer/framebuffer_progressive_fb.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace QV;
using namespace QV::FRAMEBUFFER;
// Drives the progressive store on frames small enough to work out by hand. The helpers write sums
// straight into the entries and counts into the sample matrix, bypassing add_sample, and the tests
// then run one stage on them: task restriction, error estimation, transfer or preview. A stage is
// judged by what it leaves in the result floats, the passes left or the task lists, often against
// a planted value that shows whether a pixel was written at all. Task sets need their full list
// filled before reset, because the restrictions work on the active list. The last tests send the
// buffers through the serializer and back.
typedef std::pair<uint32_t, uint32_t> Cell;

// Reads the cells by index rather than through the current cell, so the pattern's current index
// has no influence on the order returned.
std::vector<Cell> cells_of(const Subsampling_pattern& p)
{
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < p.get_count(); ++i)
        cells.push_back(p.get_cell(i));
    return cells;
}

TEST(Subsampling_pattern, small_blocks_visit_in_the_halton_order_from_the_centre)
{
    EXPECT_EQ(cells_of(Subsampling_pattern(1)), (std::vector<Cell>{{0, 0}}));
    // For an even size the centre is the cell at s / 2 in both directions, the upper of the two
    // middle ones: (1, 1) in a 2 x 2 block.
    EXPECT_EQ(cells_of(Subsampling_pattern(2)), (std::vector<Cell>{{1, 1}, {1, 0}, {0, 1}, {0, 0}}));
    EXPECT_EQ(cells_of(Subsampling_pattern(3)),
              (std::vector<Cell>{{1, 1}, {0, 0}, {2, 1}, {1, 2}, {0, 1}, {2, 2}, {1, 0}, {0, 2}, {2, 0}}));
}

TEST(Subsampling_pattern, every_cell_of_a_block_once)
{
    for (uint32_t s : {4u, 5u, 7u, 16u, 100u, 128u}) {
        Subsampling_pattern p(s);
        ASSERT_EQ(p.get_count(), s * s);
        const std::vector<Cell> cells = cells_of(p);
        // A set drops duplicates, so s * s distinct cells, together with the bounds check below,
        // prove that the order is a permutation of the whole block.
        EXPECT_EQ(std::set<Cell>(cells.begin(), cells.end()).size(), size_t(s) * s) << s;
        EXPECT_EQ(cells[0], Cell(s / 2, s / 2)) << s;
        for (const Cell& c : cells)
            ASSERT_TRUE(c.first < s && c.second < s);
    }
}

// The bounds are inclusive and come as x0, x1, y0, y1, while restrict_task_size and
// restrict_region take x0, y0, x1, y1. Both indices start equal; they part once a restriction
// removes an earlier task.
Progressive_task task(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1, uint32_t index = 0)
{
    Progressive_task t;
    t.x0 = x0;
    t.x1 = x1;
    t.y0 = y0;
    t.y1 = y1;
    t.index = t.full_index = index;
    return t;
}

// A matrix with `active` pixels of the first row(s) active.
Sample_matrix matrix_with_active(uint64_t w, uint64_t h, uint64_t active)
{
    // Pixels are activated in row-major order: with w = 32, number 48 is (16, 1). The count must
    // not exceed w * h, and the cases are exact only because the remaining pixels start with no
    // passes left.
    Sample_matrix m(w, h, 0);
    for (uint64_t i = 0; i < active; ++i)
        m.passes_left(i % w, i / w) = 1;
    return m;
}

TEST(Progressive_task_set, restriction_keeps_tiles_with_enough_active_pixels)
{
    struct Case {
        uint64_t active;
        bool any_active;
        bool kept;
        int32_t per_pass;
    };
    // The tile has 1024 pixels. Without any_active, 48 active ones are too few and 49 are enough;
    // with it a single one keeps the tile, and only 0 drops it. The samples per pass shrink as
    // more pixels share them: 720 for one pixel, 14 for 49, and never less than 1, as the full
    // tile shows.
    const Case cases[] = {
        {48, false, false, 0}, {49, false, true, 14}, {1, true, true, 720}, {0, true, false, 0},
        {1024, false, true, 1},
    };
    for (const Case& c : cases) {
        Progressive_task_set set;
        set.all_tasks() = {task(0, 31, 0, 31, 0)};
        // reset builds the active list from the full one, so it has to come after the assignment;
        // otherwise there would be nothing to restrict.
        set.reset();
        const Sample_matrix m = matrix_with_active(32, 32, c.active);
        EXPECT_EQ(set.restrict_tasks(m, false, c.any_active), c.kept ? 0u : 1u) << c.active;
        ASSERT_EQ(set.active_tasks().size(), c.kept ? 1u : 0u);
        // The outcome is also recorded in the full list, which keeps its entry even when the tile
        // leaves the active list.
        EXPECT_EQ(set.all_tasks()[0].active, c.kept);
        if (c.kept) {
            EXPECT_EQ(set.active_tasks()[0].samples_per_pass, c.per_pass) << c.active;
        }
    }
}

// Two numberings are at work: index is the place in the active list and is renewed when tasks go,
// full_index is the place in the full list and stays. The survivor here ends with 0 and 2.
TEST(Progressive_task_set, removed_tasks_close_ranks_and_reset_brings_them_back)
{
    Progressive_task_set set;
    set.all_tasks() = {task(0, 3, 0, 3, 0), task(4, 7, 0, 3, 1), task(8, 11, 0, 3, 2)};
    set.reset();
    Sample_matrix m(12, 4, 0);
    m.passes_left(9, 2) = 1; // only the third tile is active
    EXPECT_EQ(set.restrict_tasks(m, false, true), 2u);
    ASSERT_EQ(set.active_tasks().size(), 1u);
    EXPECT_EQ(set.active_tasks()[0].index, 0u);
    EXPECT_EQ(set.active_tasks()[0].full_index, 2u);
    EXPECT_EQ(set.active_tasks()[0].x0, 8u);
    EXPECT_FALSE(set.all_tasks()[0].active);
    EXPECT_TRUE(set.all_tasks()[2].active);
    // reset undoes a restriction completely: all three tiles are listed again and their active
    // flags are set.
    set.reset();
    EXPECT_EQ(set.active_tasks().size(), 3u);
    EXPECT_TRUE(set.all_tasks()[0].active);

    Progressive_task_set empty;
    // With no tasks the count of dropped ones is 0, even when the matrix has active pixels.
    EXPECT_EQ(empty.restrict_tasks(m, false, false), 0u);

    // A marked-only restriction drops every unmarked task whatever its pixels.
    set.active_tasks()[1].marked = 1;
    // All 48 pixels of the 12 x 4 matrix are active, so the two tasks that go can only have gone
    // for lack of a mark.
    EXPECT_EQ(set.restrict_tasks(matrix_with_active(12, 4, 48), true, true), 2u);
    ASSERT_EQ(set.active_tasks().size(), 1u);
    EXPECT_EQ(set.active_tasks()[0].full_index, 1u);
}

TEST(Progressive_task_set, task_size_is_clipped_and_thin_tiles_get_one_sample)
{
    Progressive_task_set set;
    set.all_tasks() = {task(0, 31, 0, 31)};
    set.reset();
    // The arguments are two corners, (8, 8) and (15, 15). The tile is cut to their overlap in
    // place and stays in the active list.
    set.restrict_task_size(8, 8, 15, 15);
    const Progressive_task& t = set.active_tasks()[0];
    EXPECT_EQ(t.x0, 8u);
    EXPECT_EQ(t.x1, 15u);
    EXPECT_EQ(t.y0, 8u);
    EXPECT_EQ(t.y1, 15u);

    Progressive_task_set thin;
    // With inclusive bounds a tile one pixel wide has x1 - x0 = 0. The sample count must still
    // come out as 1, since a kept tile with 0 samples per pass would never make progress.
    thin.all_tasks() = {task(0, 0, 0, 7)};
    thin.reset();
    Sample_matrix m(1, 8, 0);
    m.passes_left(0, 3) = 1;
    EXPECT_EQ(thin.restrict_tasks(m, false, false), 0u);
    EXPECT_EQ(thin.active_tasks()[0].samples_per_pass, 1);
}

// Every pixel given n samples of brightness alternating between lo and hi.
void fill_samples(Progressive_fb* fb, Sample_matrix* m, uint32_t n, float lo, float hi)
{
    for (uint64_t y = 0; y < fb->get_height(); ++y)
        for (uint64_t x = 0; x < fb->get_width(); ++x) {
            // The sums are added to what the entry holds, so the buffer has to be fresh for them
            // to stand for exactly n samples.
            Progressive_fb_entry_t& e = *fb->get_entry(x, y);
            for (uint32_t i = 0; i < n; ++i) {
                // Even numbers take lo, so an even n gives equal halves. For 16 samples of 0 and 1
                // both the brightness sum and the sum of squares are 8.
                const float b = i % 2 ? hi : lo;
                e.r += b;
                e.g += b;
                e.b += b;
                e.weight += 1.0f;
                e.brightness += b;
                e.brightness2 += b * b;
            }
            // The counts live in the matrix and the sums in the entry, and the estimate needs both
            // to agree. With the passes at 0, a non-zero value afterwards can only come from the
            // estimation.
            m->samples_taken(x, y) = n;
            m->passes_left(x, y) = 0;
        }
}

TEST(Error_estimation, noisy_pixels_come_back_and_quiet_ones_do_not)
{
    struct Case {
        float lo, hi, threshold;
        uint32_t samples, max_samples;
        bool reactivated;
    };
    // In the second row 16 samples of 0.5 give s = 8 and q = 4, so q - s * s / 16 is 0 and no
    // threshold can be exceeded. In the third row the samples taken equal the maximum, which
    // already rules out another pass, however noisy the pixel is.
    const Case cases[] = {
        {0.0f, 1.0f, 0.05f, 16, 1000, true},   // sigma 0.5, mean 0.5: e = 3*0.5/sqrt(0.25*16/16)
        {0.5f, 0.5f, 0.05f, 16, 1000, false},  // no spread
        {0.0f, 1.0f, 0.05f, 16, 16, false},    // already at the sampler's limit
        {0.0f, 0.01f, 0.0004f, 16, 1000, true}, // dark: e = 0.0005 is above the threshold
        {0.0f, 0.01f, 0.001f, 16, 1000, false}, // dark: below
    };
    for (const Case& c : cases) {
        // The 3 x 3 tile lies inside a 5 x 5 frame, so (2, 2) has all its neighbours and (0, 0)
        // belongs to the frame but not to the tile.
        Progressive_fb fb(5, 5);
        // get_error_estimate indexes the array without a check, so the buffer must exist before
        // the estimates are read below.
        fb.allocate_error_estimate_buffer();
        Sample_matrix m(5, 5, 0);
        fill_samples(&fb, &m, c.samples, c.lo, c.hi);
        Progressive_task t = task(1, 3, 1, 3);
        // Every pixel has the same count, so the largest one met in the tile is that count,
        // whether or not pixels were re-activated.
        EXPECT_EQ(fb.update_sample_matrix(&t, &m, c.threshold, c.max_samples), c.samples);
        EXPECT_EQ(m.passes_left(2, 2), c.reactivated ? 1 : 0) << c.lo << " " << c.hi;
        EXPECT_EQ(m.passes_left(0, 0), 0) << "outside the tile";
        EXPECT_GE(fb.get_error_estimate(2, 2), 0.0f);
        EXPECT_EQ(fb.get_error_estimate(0, 0), 0.0f);
    }
}

TEST(Error_estimation, estimate_is_relative_noise_over_threshold)
{
    Progressive_fb fb(3, 3);
    fb.allocate_error_estimate_buffer();
    Sample_matrix m(3, 3, 0);
    fill_samples(&fb, &m, 4, 0.0f, 1.0f);
    m.passes_left(1, 1) = 3; // an active pixel keeps its passes
    Progressive_task t = task(0, 2, 0, 2);
    fb.update_sample_matrix(&t, &m, 0.5f, 100);
    // s = 2, q = 2, n = 4: variance |(2 - 1) / 4| = 0.25, mean s^2/n = 1 per pixel.
    // sigma = sqrt(0.25 / 4) = 0.25, m = 1: e = 0.75.
    EXPECT_NEAR(fb.get_error_estimate(1, 1), 0.75f / 0.5f, 1e-5f);
    EXPECT_EQ(m.passes_left(1, 1), 3);
    // The stored estimate of 1.5 is above 1, meaning above the threshold, so a pixel with no
    // passes left gets exactly one, while the active pixel above keeps its 3.
    EXPECT_EQ(m.passes_left(0, 0), 1);
}

// The frame is one row high, so the middle pixel has just two neighbours. No error buffer is
// allocated either: re-activation has to work without one.
TEST(Error_estimation, pixels_without_samples_do_not_poison_their_neighbours)
{
    Progressive_fb fb(3, 1);
    Sample_matrix m(3, 1, 0);
    fill_samples(&fb, &m, 8, 0.0f, 1.0f);
    // The count and the sums are cleared together. If the empty pixel were divided by its count of
    // 0, the NaN would spread into the neighbour's estimate, and since comparisons with NaN are
    // false the noisy neighbour would not come back.
    m.samples_taken(0, 0) = 0;
    *fb.get_entry(0, 0) = Progressive_fb_entry_t();
    Progressive_task t = task(1, 1, 0, 0);
    fb.update_sample_matrix(&t, &m, 0.05f, 100);
    EXPECT_EQ(m.passes_left(1, 0), 1);
}

TEST(Error_estimation, job_runs_one_fragment_per_active_task)
{
    Progressive_fb fb(8, 4);
    Sample_matrix m(8, 4, 0);
    fill_samples(&fb, &m, 8, 0.0f, 1.0f);
    Progressive_task_set set;
    set.all_tasks() = {task(0, 3, 0, 3, 0), task(4, 7, 0, 3, 1)};
    set.reset();
    // Fragment numbers index the active list, not the full one. With the first task erased,
    // fragment 0 is the right tile, columns 4 to 7, which is why (5, 1) comes back and (1, 1) does
    // not.
    set.active_tasks().erase(set.active_tasks().begin());
    Error_estimation_job job(0.05f, 100, &fb, &m, &set);
    ASSERT_EQ(job.get_fragment_count(), 1u);
    job.execute_fragment(nullptr, 0, 1);
    job.execute_fragment(nullptr, 5, 1); // past the tasks: nothing
    EXPECT_EQ(m.passes_left(1, 1), 0);
    EXPECT_EQ(m.passes_left(5, 1), 1);
}

// Colours are given as sums, not means, and the fourth sum equals the weight, so the mean alpha is
// 1. The brightness sums are left alone, so such entries suit the transfer tests but not the error
// estimation.
void set_entry(Progressive_fb* fb, uint64_t x, uint64_t y, float r, float g, float b, float w)
{
    Progressive_fb_entry_t& e = *fb->get_entry(x, y);
    e.r = r;
    e.g = g;
    e.b = b;
    e.a = w;
    e.weight = w;
}

TEST(Progressive_fb, transfer_divides_sums_and_leaves_unsampled_pixels)
{
    Progressive_fb fb(2, 1);
    // The 7 is planted in a pixel of weight 0. It must survive, because dividing by that weight is
    // impossible and an earlier preview may be all there is to show.
    fb.get_result(1, 0)[0] = 7.0f;
    set_entry(&fb, 0, 0, 2.0f, 4.0f, 6.0f, 2.0f);
    Progressive_task t = task(0, 1, 0, 0);
    fb.update_result(&t, nullptr, TRANSFER_RESULT, false, 1, nullptr);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[1], 2.0f);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[2], 3.0f);
    EXPECT_FLOAT_EQ(fb.get_result(1, 0)[0], 7.0f);

    fb.set_clamp(true);
    // The means are 2.5 and 0.5. The clamp acts on the means, so the first becomes 1 and the
    // second stays; clamping the sums would have left 0.5 for both.
    set_entry(&fb, 0, 0, 5.0f, 1.0f, 0.0f, 2.0f);
    fb.update_result(&t, nullptr, TRANSFER_RESULT, false, 1, nullptr);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[1], 0.5f);

    fb.set_clamp(false);
    // The entry still holds 5, 1, 0 with weight 2. The callback gets the mean colour, and the
    // scale multiplies what it returns: (2.5 + 1) * 2 = 7 for red, and for green the mean alpha 2
    // / 2 = 1, doubled to 2.
    fb.set_scale(2.0f);
    Tonemapper tm;
    tm.callback = [](float* result, const float* color, void*) {
        result[0] = color[0] + 1.0f;
        result[1] = color[3];
        result[2] = 0.0f;
    };
    fb.update_result(&t, &tm, TRANSFER_RESULT, false, 1, nullptr);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], (2.5f + 1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[1], 2.0f);

    // A task reaching past the frame reads and writes only inside it.
    Progressive_task wide = task(0, 100, 0, 100);
    fb.update_result(&wide, nullptr, TRANSFER_RESULT, false, 1, nullptr);
    fb.clear();
    EXPECT_EQ(fb.get_entry(0, 0)->weight, 0.0f);
    // clear empties the sums only. The result keeps 2.5 * 2 = 5 from the transfer before it, so
    // the picture shown does not go black when sampling restarts.
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 5.0f);
}

TEST(Progressive_fb, debug_views_mark_active_pixels_and_show_the_error)
{
    Progressive_fb fb(2, 1);
    Sample_matrix m(2, 1, 0);
    m.passes_left(1, 0) = 1;
    Progressive_task t = task(0, 1, 0, 0);
    // This view reads the passes left in the matrix and not the sums, so the matrix is required
    // here, whereas the plain transfers pass null.
    fb.update_result(&t, nullptr, TRANSFER_SHOW_ACTIVE, false, 1, &m);
    EXPECT_EQ(fb.get_result(0, 0)[0], 0.0f);
    EXPECT_EQ(fb.get_result(1, 0)[0], 1.0f); // unsampled, still marked

    // The new buffer has to read as 0 for the next check. The 1 left at (1, 0) by the previous
    // view shows that black is really written.
    fb.allocate_error_estimate_buffer();
    fb.update_result(&t, nullptr, TRANSFER_SHOW_ERROR, false, 1, &m);
    EXPECT_EQ(fb.get_result(1, 0)[0], 0.0f); // estimate 0 ≤ 1: black

    // The error view covers inactive tiles too: the 3 planted in green is replaced although the
    // task is switched off.
    t.active = false;
    fb.get_result(0, 0)[1] = 3.0f;
    fb.update_result(&t, nullptr, TRANSFER_SHOW_ERROR, false, 1, &m);
    EXPECT_EQ(fb.get_result(0, 0)[1], 0.0f);
}

TEST(Progressive_fb, error_view_grey_follows_the_estimate)
{
    // e = 5 times the threshold: grey 0.25 * 4 = 1; e = 3: 0.5.
    Progressive_fb fb(3, 3);
    fb.allocate_error_estimate_buffer();
    Sample_matrix m(3, 3, 0);
    fill_samples(&fb, &m, 4, 0.0f, 1.0f);
    Progressive_task all = task(0, 2, 0, 2);
    fb.update_sample_matrix(&all, &m, 0.15f, 100); // e = 0.75: estimate 5
    fb.update_result(&all, nullptr, TRANSFER_SHOW_ERROR, false, 1, &m);
    EXPECT_NEAR(fb.get_result(1, 1)[0], 1.0f, 1e-5f);
    // The first estimation re-activated the pixels, yet the second must still store a new estimate
    // for them: 0.75 / 0.25 = 3, hence grey 0.25 * (3 - 1) = 0.5.
    fb.update_sample_matrix(&all, &m, 0.25f, 100); // estimate 3
    fb.update_result(&all, nullptr, TRANSFER_SHOW_ERROR, false, 1, &m);
    EXPECT_NEAR(fb.get_result(1, 1)[2], 0.5f, 1e-5f);
}

TEST(Progressive_fb, filter_uses_its_own_mean_without_a_feature_and_stays_in_its_slots)
{
    Progressive_fb fb(40, 40);
    fb.allocate_feature_buffers();
    const float up[3] = {0.0f, 0.0f, 1.0f};
    for (uint64_t y = 0; y < 40; ++y)
        for (uint64_t x = 0; x < 40; ++x) {
            // Red equals the column and the weight is 1, so the red of a filtered pixel tells
            // which columns were mixed.
            set_entry(&fb, x, y, float(x), 0.0f, 0.0f, 1.0f);
            fb.set_feature(x, y, 1.0f + 0.01f * float(x), up);
        }
    // A feature of 0 means there is nothing to compare neighbours by, so the filter falls back to
    // the pixel's own mean, here column 5.
    fb.set_feature(5, 5, 0.0f, up);
    float rgb[3];
    fb.get_filter(5, 5, rgb, 5, 12);
    EXPECT_FLOAT_EQ(rgb[0], 5.0f);

    // Window 1 visits the pixel alone.
    fb.get_filter(7, 7, rgb, 1, 4);
    EXPECT_FLOAT_EQ(rgb[0], 7.0f);

    // k < 2: black.
    fb.get_filter(7, 7, rgb, 3, 1);
    EXPECT_EQ(rgb[0], 0.0f);

    // A window far beyond the slots keeps to them (the sanitizers watch the stack).
    fb.get_filter(20, 20, rgb, 39, 39 * 39 / 2);
    EXPECT_GT(rgb[0], 0.0f);
    EXPECT_LT(rgb[0], 40.0f);

    // Normals facing away keep a pixel out of its neighbour's mean.
    Progressive_fb two(2, 1);
    two.allocate_feature_buffers();
    const float down[3] = {0.0f, 0.0f, -1.0f};
    set_entry(&two, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
    set_entry(&two, 1, 0, 9.0f, 0.0f, 0.0f, 1.0f);
    two.set_feature(0, 0, 1.0f, up);
    // The features are equal, so the opposite normal is the sole reason for leaving the neighbour
    // out. Once it is turned round below, the mean becomes (1 + 1 + 9) / 3.
    two.set_feature(1, 0, 1.0f, down);
    two.get_filter(0, 0, rgb, 3, 4);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    // The 3 x 3 walk visits (0, 0) twice and (1, 0) once inside the frame: three slots.
    two.set_feature(1, 0, 1.0f, up);
    two.get_filter(0, 0, rgb, 3, 4);
    EXPECT_FLOAT_EQ(rgb[0], 11.0f / 3.0f);
}

TEST(Progressive_fb, window_decides_whether_the_transfer_filters)
{
    // The filtered transfer of a pixel with a like neighbour mixes them; window 1 (k = 1)
    // and window 2 (k = 2, one slot: the pixel itself) do not.
    Progressive_fb fb(2, 1);
    fb.allocate_feature_buffers();
    const float up[3] = {0.0f, 0.0f, 1.0f};
    set_entry(&fb, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
    set_entry(&fb, 1, 0, 9.0f, 0.0f, 0.0f, 1.0f);
    fb.set_feature(0, 0, 1.0f, up);
    fb.set_feature(1, 0, 1.0f, up);
    // The task holds the left pixel alone; its neighbour is read by the filter but never written,
    // which the inclusive tile bounds allow.
    Progressive_task t = task(0, 0, 0, 0);
    const struct {
        unsigned long window;
        float red;
    } cases[] = {{1, 1.0f}, {2, 1.0f}, {3, 11.0f / 3.0f}};
    for (const auto& c : cases) {
        fb.update_result(&t, nullptr, TRANSFER_RESULT, true, c.window, nullptr);
        EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], c.red) << c.window;
    }
    // With the filter flag off, the window of 3 and the feature buffers have no effect and the
    // plain mean returns.
    fb.update_result(&t, nullptr, TRANSFER_RESULT, false, 3, nullptr);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 1.0f);
}

// A 4 x 4 buffer in the sub-sampling phase of a 2 x 2 pattern: entry (x, y) holds 10y + x.
Progressive_fb subsampled_buffer()
{
    Progressive_fb fb(4, 4);
    for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x < 4; ++x)
            set_entry(&fb, x, y, float(10 * y + x), 0.0f, 0.0f, 1.0f);
    // The 48 floats are 4 * 4 pixels of three. The entries hold values from 0 to 33, so a -1 found
    // later means that the pixel was not written.
    for (uint64_t i = 0; i < 48; ++i)
        fb.get_result()[i] = -1.0f;
    return fb;
}

TEST(Subsampling_preview, stretch_fills_untraced_cells_with_the_block_mean)
{
    Subsampling_pattern p(2); // (1,1), (1,0), (0,1), (0,0)
    Progressive_fb fb = subsampled_buffer();
    fb.update_result_stretch(0, 3, 0, 3, &p, nullptr);
    // t = 0: the centre cell (1, 1) of every block everywhere in its block.
    for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x < 4; ++x) {
            // x / 2 * 2 is the left edge of the block and adding 1 leads to its centre cell: pixel
            // (2, 0) maps to (3, 1) and must show 13.
            const uint64_t bx = x / 2 * 2 + 1, by = y / 2 * 2 + 1;
            EXPECT_FLOAT_EQ(fb.get_result(x, y)[0], float(10 * by + bx)) << x << "," << y;
        }

    Progressive_fb last = subsampled_buffer();
    // Position 3 is the last cell, (0, 0). Every other cell was traced earlier, so just the
    // current cell of each block is written and no fill is left to do.
    p.set_current(3);
    last.update_result_stretch(0, 3, 0, 3, &p, nullptr);
    EXPECT_FLOAT_EQ(last.get_result(0, 0)[0], 0.0f);
    EXPECT_FLOAT_EQ(last.get_result(2, 2)[0], 22.0f);
    EXPECT_FLOAT_EQ(last.get_result(1, 1)[0], -1.0f); // nothing filled at the last cell

    Progressive_fb second = subsampled_buffer();
    // At position 1 the cells (1, 1) and (1, 0) are traced, with 11 and 1. The current cell shows
    // its own 1, the two untraced cells the mean 6, and (1, 1), traced in the step before, is not
    // written again.
    p.set_current(1);
    second.update_result_stretch(0, 3, 0, 3, &p, nullptr);
    EXPECT_FLOAT_EQ(second.get_result(1, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(second.get_result(0, 1)[0], (11.0f + 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(second.get_result(0, 0)[0], 6.0f);
    EXPECT_FLOAT_EQ(second.get_result(1, 1)[0], -1.0f);
}

TEST(Subsampling_preview, preview_values_are_clamped_scaled_or_tone_mapped)
{
    // A pattern of size 1 has the single cell (0, 0), so the sparse preview writes the one pixel
    // of the frame directly.
    Subsampling_pattern p(1);
    struct Case {
        bool clamp;
        float scale;
        bool tonemap;
        float expected;
    };
    // Entry red 3: copied, clamped to 1 before the scale, or mapped by the callback.
    const Case cases[] = {{false, 1.0f, false, 3.0f}, {true, 1.0f, false, 1.0f},
                          {true, 2.0f, false, 2.0f}, {false, 0.5f, false, 1.5f},
                          {true, 2.0f, true, 1.0f}};
    Tonemapper half;
    half.callback = [](float* result, const float* color, void*) {
        result[0] = color[0] / 6.0f;
        result[1] = result[2] = 0.0f;
    };
    for (const Case& c : cases) {
        Progressive_fb fb(1, 1);
        set_entry(&fb, 0, 0, 3.0f, 0.0f, 0.0f, 1.0f);
        fb.set_clamp(c.clamp);
        fb.set_scale(c.scale);
        fb.update_result_sparse(0, 0, 0, 0, &p, c.tonemap ? &half : nullptr);
        EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], c.expected) << c.clamp << " " << c.scale;
    }
}

TEST(Subsampling_preview, sparse_writes_only_the_current_cells_of_the_region)
{
    Subsampling_pattern p(2);
    Progressive_fb fb = subsampled_buffer();
    // The region is rows 0 and 1. Row 3 holds the current cells of the lower blocks, so only (1,
    // 1) and (3, 1) change, to 11 and 13.
    fb.update_result_sparse(0, 3, 0, 1, &p, nullptr);
    for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x < 4; ++x) {
            const bool written = x % 2 == 1 && y == 1;
            EXPECT_FLOAT_EQ(fb.get_result(x, y)[0], written ? float(10 * y + x) : -1.0f) << x << "," << y;
        }
}

// The region picks which blocks are handled by the position of their current cell, but the fill
// then covers the whole block. Column 1 holds that cell for the left blocks, while the right ones
// have it in column 3.
TEST(Subsampling_preview, stretch_starts_only_blocks_whose_cell_is_in_the_region)
{
    Subsampling_pattern p(2);
    Progressive_fb fb = subsampled_buffer();
    // Columns 0..1 hold the current cell (1, 1) of the left blocks only.
    fb.update_result_stretch(1, 1, 0, 3, &p, nullptr);
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 11.0f); // filled though outside the region
    EXPECT_FLOAT_EQ(fb.get_result(2, 0)[0], -1.0f);
}

TEST(Result_transfer_job, dispatches_by_phase_and_mode)
{
    Subsampling_pattern p(2);
    Progressive_task_set tasks;
    tasks.all_tasks() = {task(0, 1, 0, 3, 0), task(2, 3, 0, 3, 1)};
    tasks.reset();
    // The active list is now shorter than the full one, so the fragment count reveals which list a
    // job walks.
    tasks.active_tasks().pop_back();

    // Past the pattern: the plain mean, over the active list only.
    Progressive_fb fb = subsampled_buffer();
    // Step 4 equals the pattern's 4 cells, so every pixel has its sample and the stretch setting
    // no longer applies. No stepper or matrix is needed for the plain mean.
    Result_transfer_job full(&fb, &p, &tasks, 4, SUBSAMPLING_STRETCH, nullptr, TRANSFER_RESULT,
                             false, 1, nullptr, nullptr);
    ASSERT_EQ(full.get_fragment_count(), 1u);
    full.execute_fragment(nullptr, 0, 1);
    full.execute_fragment(nullptr, 7, 1);
    EXPECT_FLOAT_EQ(fb.get_result(0, 2)[0], 20.0f);
    EXPECT_FLOAT_EQ(fb.get_result(2, 2)[0], -1.0f);

    Result_transfer_job error(&fb, &p, &tasks, 4, SUBSAMPLING_STRETCH, nullptr,
                              TRANSFER_SHOW_ERROR, false, 1, nullptr, nullptr);
    // The error view walks the full list, so that tiles no longer refined are still drawn.
    EXPECT_EQ(error.get_fragment_count(), 2u);

    // A region narrower than the task.
    Progressive_fb narrow = subsampled_buffer();
    Result_transfer_job region(&narrow, &p, &tasks, 4, SUBSAMPLING_STRETCH, nullptr,
                               TRANSFER_RESULT, false, 1, nullptr, nullptr);
    // Read as x0, y0, x1, y1 this is the single pixel (0, 1), whose entry is 10. The task covers
    // its neighbours as well, and they must keep -1.
    region.restrict_region(0, 1, 0, 1);
    region.execute_fragment(nullptr, 0, 1);
    EXPECT_FLOAT_EQ(narrow.get_result(0, 1)[0], 10.0f);
    EXPECT_FLOAT_EQ(narrow.get_result(1, 1)[0], -1.0f);
    EXPECT_FLOAT_EQ(narrow.get_result(0, 0)[0], -1.0f);

    // In the phase: the stretch preview.
    Progressive_fb stretched = subsampled_buffer();
    // Step 0 lies inside the pattern, so the preview runs in place of the mean: (0, 0) takes 11
    // from its block's centre cell and not its own 0.
    Result_transfer_job preview(&stretched, &p, &tasks, 0, SUBSAMPLING_STRETCH, nullptr,
                                TRANSFER_RESULT, false, 1, nullptr, nullptr);
    preview.execute_fragment(nullptr, 0, 1);
    EXPECT_FLOAT_EQ(stretched.get_result(0, 0)[0], 11.0f);
}

TEST(Result_transfer_job, adaptive_at_step_eight_averages_widened_blocks)
{
    // The pattern has 256 cells, so step 8 is still in the sub-sampling phase although the frame
    // is smaller than one block.
    Subsampling_pattern p(16);
    Progressive_fb fb(8, 8);
    for (uint64_t y = 0; y < 8; ++y)
        for (uint64_t x = 0; x < 8; ++x)
            set_entry(&fb, x, y, float(x + 8 * y), 0.0f, 0.0f, 1.0f);
    Progressive_task_set tasks;
    tasks.all_tasks() = {task(0, 7, 0, 7, 0)};
    tasks.reset();
    Result_transfer_job job(&fb, &p, &tasks, 8, SUBSAMPLING_ADAPTIVE, nullptr, TRANSFER_RESULT,
                            false, 1, nullptr, nullptr);
    job.execute_fragment(nullptr, 0, 1);
    // Block (0..3, 0..3) widened to (0..4, 0..4) at the border: mean of x + 8y over it.
    EXPECT_FLOAT_EQ(fb.get_result(0, 0)[0], 2.0f + 8.0f * 2.0f);
    // Block (4..7, 4..7) widened to (3..7, 3..7).
    EXPECT_FLOAT_EQ(fb.get_result(7, 7)[0], 5.0f + 8.0f * 5.0f);
}

TEST(Frame_buffer, elements_carry_their_pixels_across_a_stream)
{
    Color_frame_buffer colours(3, 2);
    // (2, 1) is the last of the six pixels, so a stream that stops short or mixes up width and
    // height would not bring it back.
    colours.get_pixel(2, 1)[0] = Color(1.0f, 2.0f, 3.0f, 4.0f);
    SERIAL::Buffer_serializer out;
    colours.serialize(&out);
    Color_frame_buffer back;
    SERIAL::Buffer_deserializer in(nullptr);
    // The read has to succeed before the pixels are touched, because a refused read leaves the
    // buffer without any.
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size()));
    ASSERT_EQ(back.get_width(), 3u);
    ASSERT_EQ(back.get_height(), 2u);
    EXPECT_EQ(back.get_pixel(2, 1)[0][2], 3.0f);
    EXPECT_EQ(back.get_class_id(), 0x3d434f4cu);

    Progressive_fb fb(640, 480);
    // An entry is seven floats: four colour sums, the weight and the two brightness sums, hence 28
    // bytes. The result floats are not counted in this size.
    EXPECT_EQ(fb.get_size(), 640u * 480u * 28u + 48u);
    EXPECT_EQ(fb.get_class_id(), 0x70726662u);
    fb.get_entry(3, 4)->brightness2 = 9.0f;
    // The serializer is emptied first; otherwise the second read would start at the bytes of the
    // colour buffer.
    out.reset();
    fb.serialize(&out);
    // The stream is read into the base type, which suffices because it holds the entries and not
    // the result or the error estimates.
    Progressive_entry_buffer entries;
    ASSERT_TRUE(in.deserialize(&entries, out.get_buffer(), out.get_buffer_size()));
    EXPECT_EQ(entries.get_pixel(3, 4)->brightness2, 9.0f);
    std::unique_ptr<DB::Element_base> copy(entries.copy());
    EXPECT_EQ(copy->get_size(), fb.get_size());
}

TEST(Frame_buffer, sizes_the_stream_cannot_back_are_refused)
{
    const struct {
        uint32_t width, height;
        size_t pixels_written;
    } cases[] = {{65535, 65535, 0}, {4, 4, 15}, {0xffffffffu, 0xffffffffu, 1}};
    for (const auto& c : cases) {
        SERIAL::Buffer_serializer out;
        // These two values form the whole header: the width, then the height, each as 32 bits,
        // with the pixels directly behind them.
        out.write(c.width);
        out.write(c.height);
        for (size_t i = 0; i < c.pixels_written; ++i)
            out.write(Color(1.0f, 1.0f, 1.0f, 1.0f));
        // Starting from a 2 x 2 buffer shows that a refused read empties the target and does not
        // leave its old size or pixels in place.
        Color_frame_buffer back(2, 2);
        SERIAL::Buffer_deserializer in(nullptr);
        EXPECT_FALSE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size())) << c.width;
        EXPECT_EQ(back.get_width(), 0u);
        EXPECT_EQ(back.get_pixels(), nullptr);
    }
}

} // namespace
