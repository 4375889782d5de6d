// The order in which a pass traces its samples: leaf by leaf of a two-dimensional hierarchy
// over the samples' points, on the camera raster or a face of the scene box.
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "opengl/samp/samp_halton.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace QV {
namespace ICMAP {
namespace {

std::vector<std::uint32_t> identity(std::uint32_t n)
{
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// The point of sample index i of a pass, as the fragments draw it.
std::pair<float, float> point(std::uint32_t first, std::uint32_t i, float width, float height)
{
    SAMP::Sample_context root;
    SAMP::Sample_context child;
    child.parent = &root;
    child.index = first + i;
    const double u = child.sample();
    const double v = child.sample();
    return {float(u) * width, float(v) * height};
}

TEST(Sample_sort, orders_follow_the_hierarchy_on_a_table_of_cases)
{
    struct Case {
        const char* what;
        std::uint32_t count, first, leaf;
        float width, height;
        std::vector<std::uint32_t> order; // empty: only a permutation is required
    } const cases[] = {
        {"no samples", 0, 7, 4, 640, 480, {}},
        {"no more than a leaf holds", 5, 0, 5, 640, 480, identity(5)},
        {"coinciding samples split by count, the last child first", 4, 0, 1, 0, 0, {3, 2, 1, 0}},
        {"three leaves of coinciding samples", 5, 0, 2, 0, 0, {3, 4, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint32_t> order = sort_samples(c.count, c.first, c.leaf, c.width, c.height);
        EXPECT_EQ(order, c.order);
    }
}

TEST(Sample_sort, one_sample_more_than_a_leaf_lists_the_upper_part_first)
{
    const std::uint32_t k = 6;
    const std::vector<std::uint32_t> order = sort_samples(k + 1, 3, k, 640, 480);
    ASSERT_EQ(order.size(), k + 1);
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity(k + 1));
    // The split is at the middle of the points' box on its longer weighted axis; the samples
    // above it come first.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (std::uint32_t i = 0; i <= k; ++i) {
        const auto p = point(3, i, 640, 480);
        lo[0] = std::min(lo[0], p.first), hi[0] = std::max(hi[0], p.first);
        lo[1] = std::min(lo[1], p.second), hi[1] = std::max(hi[1], p.second);
    }
    const int axis = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
    const float middle = (lo[axis] + hi[axis]) * 0.5f;
    auto above = [&](std::uint32_t i) {
        const auto p = point(3, i, 640, 480);
        return (axis == 0 ? p.first : p.second) > middle;
    };
    const auto first_below = std::find_if_not(order.begin(), order.end(), above);
    EXPECT_NE(first_below, order.begin());
    EXPECT_TRUE(std::none_of(first_below, order.end(), above));
}

TEST(Sample_sort, consecutive_runs_of_a_fragment_size_lie_close_together)
{
    const std::uint32_t n = 4096, k = 64;
    const std::vector<std::uint32_t> order = sort_samples(n, 100, k, 1000, 1000);
    ASSERT_EQ(order.size(), n);
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity(n));
    // 64 runs of 64 samples over a square of 10^6: each run's box is a small share of it.
    double area = 0;
    for (std::uint32_t r = 0; r < n; r += k) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (std::uint32_t i = r; i < r + k; ++i) {
            const auto p = point(100, order[i], 1000, 1000);
            lo[0] = std::min(lo[0], p.first), hi[0] = std::max(hi[0], p.first);
            lo[1] = std::min(lo[1], p.second), hi[1] = std::max(hi[1], p.second);
        }
        area += double(hi[0] - lo[0]) * double(hi[1] - lo[1]);
    }
    EXPECT_LT(area / (n / k), 0.05 * 1e6);
}

TEST(Sample_sort, sample_numbers_wrap_past_32_bits)
{
    // Index i of a pass from 2^32 - 2 is sample number i - 2 once the numbers wrap.
    const auto wrapped = point(0xFFFFFFFEu, 2, 10, 10);
    const auto plain = point(0, 0, 10, 10);
    EXPECT_EQ(wrapped, plain);
    EXPECT_EQ(sort_samples(8, 0xFFFFFFFCu, 2, 10, 10).size(), 8u);
}

// The job takes its domain from the scene: the camera's raster, or the box face across an axis.
TEST(Sample_sort_job, the_domain_is_the_raster_or_a_face_of_the_scene_box)
{
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction tx;
    auto* camera = new CAMERA::Camera;
    camera->set_resolution_x(64);
    camera->set_resolution_y(48);
    auto* leaf = new TRAVERSE::Scene_leaf_camera;
    leaf->m_camera.m_tag = tx.store(camera);
    auto* scene = new TRAVERSE::Scene;
    scene->m_camera = tx.store(leaf);
    scene->m_bbox.min = SCENE::make_vector3(0, 0, 0);
    scene->m_bbox.max = SCENE::make_vector3(2, 3, 5);
    const DB::Tag scene_tag = tx.store(scene);
    struct Case {
        int axis;
        float width, height;
    } const cases[] = {{-1, 64, 48}, {0, 3, 5}, {1, 5, 2}, {2, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        const IC_samples_sort_job job(scene_tag, 300, 11, 16, c.axis);
        std::unique_ptr<DB::Element_base> result(job.execute(&tx));
        const auto* element = dynamic_cast<const IC_samples_element*>(result.get());
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->valid);
        EXPECT_EQ(element->first_sample, 11u);
        EXPECT_EQ(element->order, sort_samples(300, 11, 16, c.width, c.height));
    }
    EXPECT_TRUE(log.contains("  sample sorting      :  "));

    // An empty pass still gives a valid element, and says how long it took.
    log.clear();
    std::unique_ptr<DB::Element_base> empty(IC_samples_sort_job(scene_tag, 0, 9, 16, 0).execute(&tx));
    const auto* element = dynamic_cast<const IC_samples_element*>(empty.get());
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->valid && element->order.empty());
    EXPECT_EQ(element->first_sample, 9u);
    EXPECT_TRUE(log.contains("sample sorting"));
}

TEST(Sample_sort_job, keeps_its_fields_through_the_stream_and_runs_on_the_local_host)
{
    const IC_samples_sort_job job(DB::Tag(42), 1000, 77, 32, 2);
    EXPECT_TRUE(job.get_islocal());
    EXPECT_FALSE(job.get_isparent());
    SERIAL::Buffer_serializer out;
    job.serialize(&out);
    IC_samples_sort_job back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size())) << in.get_error();
    EXPECT_EQ(back.get_scene(), DB::Tag(42));
    EXPECT_EQ(back.get_count(), 1000u);
    EXPECT_EQ(back.get_first(), 77u);
    EXPECT_EQ(back.get_leaf_size(), 32u);
    EXPECT_EQ(back.get_axis(), 2);
}

} // namespace
} // namespace ICMAP
} // namespace QV
