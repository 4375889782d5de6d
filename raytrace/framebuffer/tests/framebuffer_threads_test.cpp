// The error estimation and the result transfer run one fragment per tile on several threads
// at once: they must give what one thread gives (and, under ThreadSanitizer, write only their
// own tiles while reading their neighbours).
#include "raytrace/framebuffer/framebuffer_progressive_fb.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace QV::FRAMEBUFFER;

// Filled by fixed formulas, so two instances hold the same samples and a later difference can only
// come from how the jobs were run. Both sides are multiples of T, giving 6 by 4 tiles with none
// cut at the border.
struct Scene {
    static const uint32_t W = 48, H = 32, T = 8;
    Progressive_fb fb{W, H};
    Sample_matrix matrix{W, H, 0};
    Subsampling_pattern pattern{2};
    Progressive_task_set tasks;

    Scene()
    {
        fb.allocate_error_estimate_buffer();
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // From 4 to 8 samples: pixel (3, 2) gets 4 + 6 % 5 = 5. Steps of 7 modulo 11 do
                // not repeat within 8 samples, so the values of one pixel all differ.
                const uint32_t n = 4 + (x * y) % 5;
                for (uint32_t i = 0; i < n; ++i) {
                    const float v = float((x * 3 + y * 5 + i * 7) % 11) / 10.0f;
                    const float c[4] = {v, v * 0.5f, 1.0f - v, 1.0f};
                    fb.add_sample(x, y, c);
                }
                matrix.samples_taken(x, y) = n;
            }
        for (uint32_t y = 0; y < H; y += T)
            for (uint32_t x = 0; x < W; x += T) {
                Progressive_task t;
                t.x0 = x;
                // Tile bounds are inclusive: the second tile of a row covers x from 8 to 15.
                t.x1 = x + T - 1;
                t.y0 = y;
                t.y1 = y + T - 1;
                // Taken before the push, so tiles count from 0 row by row; the one at x = 8, y = 8
                // gets 6 + 1 = 7.
                t.index = t.full_index = uint32_t(tasks.all_tasks().size());
                tasks.all_tasks().push_back(t);
            }
        tasks.reset();
    }
};

void run_threaded(QV::DB::Fragmented_job& job, uint64_t count)
{
    std::vector<std::thread> threads;
    // One thread per fragment. The index is captured by value because the loop goes on changing it
    // while threads start; the job can be a reference because the joins below come before the
    // return.
    for (uint64_t i = 0; i < count; ++i)
        threads.emplace_back([&job, i, count] { job.execute_fragment(nullptr, i, count); });
    // Callers read the results straight away, and destroying a thread that was not joined would
    // end the program.
    for (std::thread& t : threads)
        t.join();
}

TEST(Fragments_in_parallel, match_one_thread)
{
    Scene one, many;
    Error_estimation_job e1(0.05f, 100, &one.fb, &one.matrix, &one.tasks);
    Error_estimation_job e2(0.05f, 100, &many.fb, &many.matrix, &many.tasks);
    for (uint64_t i = 0; i < e1.get_fragment_count(); ++i)
        e1.execute_fragment(nullptr, i, e1.get_fragment_count());
    run_threaded(e2, e2.get_fragment_count());

    Result_transfer_job t1(&one.fb, &one.pattern, &one.tasks, 10, SUBSAMPLING_STRETCH, nullptr,
                           TRANSFER_SHOW_ERROR, false, 0, nullptr, &one.matrix);
    Result_transfer_job t2(&many.fb, &many.pattern, &many.tasks, 10, SUBSAMPLING_STRETCH, nullptr,
                           TRANSFER_SHOW_ERROR, false, 0, nullptr, &many.matrix);
    for (uint64_t i = 0; i < t1.get_fragment_count(); ++i)
        t1.execute_fragment(nullptr, i, t1.get_fragment_count());
    run_threaded(t2, t2.get_fragment_count());

    int reactivated = 0;
    for (uint32_t y = 0; y < Scene::H; ++y)
        for (uint32_t x = 0; x < Scene::W; ++x) {
            // Floats are compared exactly on purpose: the order in which fragments run must not
            // change even a rounding.
            ASSERT_EQ(one.matrix.passes_left(x, y), many.matrix.passes_left(x, y));
            ASSERT_EQ(one.fb.get_error_estimate(x, y), many.fb.get_error_estimate(x, y));
            ASSERT_EQ(one.fb.get_result(x, y)[0], many.fb.get_result(x, y)[0]);
            reactivated += one.matrix.passes_left(x, y);
        }
    // Without this the comparison could pass on two matrices that are zero throughout.
    EXPECT_GT(reactivated, 0);

    // The sub-sampling preview of the same tiles.
    Scene a, b;
    a.pattern.set_current(1);
    b.pattern.set_current(1);
    Result_transfer_job p1(&a.fb, &a.pattern, &a.tasks, 1, SUBSAMPLING_STRETCH, nullptr,
                           TRANSFER_RESULT, false, 0, nullptr, nullptr);
    Result_transfer_job p2(&b.fb, &b.pattern, &b.tasks, 1, SUBSAMPLING_STRETCH, nullptr,
                           TRANSFER_RESULT, false, 0, nullptr, nullptr);
    for (uint64_t i = 0; i < p1.get_fragment_count(); ++i)
        p1.execute_fragment(nullptr, i, p1.get_fragment_count());
    run_threaded(p2, p2.get_fragment_count());
    // The result is read as one flat array of three floats per pixel, 4608 in all.
    for (uint64_t i = 0; i < 3u * Scene::W * Scene::H; ++i)
        ASSERT_EQ(a.fb.get_result()[i], b.fb.get_result()[i]);
}

} // namespace
