// The culling traversal over a row of unit boxes straight ahead of a camera at the origin
// looking down -z, with a driver whose queries count no samples for whatever lies wholly
// beyond z = -10 (a wall there) or holds the eye, and a box far off to the side.
#include "hwrender/gpurender/hw_bvh_oc.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/hwlib/hw_rc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace QV;
using HWLIB::Bvh;
using HWLIB::Bvh_box;
using HWLIB::Bvh_oc;

// Runs the occlusion-culling traversal against a stub driver that answers queries by arithmetic on
// boxes instead of drawing. A test hands a Row's regions to a Bvh_oc, gives it the camera with
// prepare and then traverses, through opaque_frame or the transparent calls. The traversal calls
// back for a region it draws; while a manual query is open, that callback grows the driver's drawn
// box, and ending the query asks about this box. Answers stay in the samples map until discarded,
// so samples and last_id show afterwards what was asked and what is still held.
class Query_driver : public HWLIB::I_hw_driver {
public:
    bool begin_render() override { return true; }
    void end_render() override {}
    bool init_camera(const TRAVERSE::Access_scene&, const HWLIB::Hw_render_tile&, bool, HWLIB::Hw_view_state*) override
    {
        return true;
    }
    void render_primitive(HWLIB::Primitive_type, const HWLIB::Prim_arrays&, const HWLIB::Vertex_attribute_set&,
                          std::uint32_t, std::uint32_t) override {}
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> cache_primitive(const HWLIB::Vbo_cache_key&,
                                                                  const HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>&,
                                                                  HWLIB::Primitive_type, const HWLIB::Prim_arrays&,
                                                                  const HWLIB::Vertex_attribute_set&) override
    {
        return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>();
    }
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> get_cached_primitive(const HWLIB::Vbo_cache_key&) override
    {
        return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>();
    }
    void render_cached_primitive(const HWLIB::Render_mesh_info&, HWLIB::Primitive_type,
                                 const HWLIB::Vertex_attribute_set&, std::uint32_t, std::uint32_t) override {}
    void push_transform(const qv::math::Matrix<double, 4, 4>&) override {}
    void pop_transform() override {}
    void set_face_culling(bool, bool) override {}
    void set_frontface(bool) override {}
    void enable_blend() override {}
    void disable_blend() override {}
    void enable_color_write() override {}
    void disable_color_write() override {}
    void enable_depth_write() override {}
    void disable_depth_write() override {}
    void clear_buffers() override {}
    HWLIB::Hw_rc* get_context() const override { return nullptr; }
    void set_stats(HWRC::Hw_stats*) override {}

    bool supports_occlusion_queries() const override { return supported; }
    unsigned generate_occlusion_query(const Bvh_box& box) override { return ask(box); }
    bool begin_manual_occlusion_query() override
    {
        in_manual = true;
        // The box starts inside out, so the first grow replaces both corners. If nothing is drawn
        // before the query ends, max z is still -1e30, which is below -10, and the answer is 0
        // samples.
        drawn = Bvh_box(qv::math::Vector<float, 3>(1e30f, 1e30f, 1e30f), qv::math::Vector<float, 3>(-1e30f, -1e30f, -1e30f));
        return true;
    }
    unsigned end_manual_occlusion_query() override
    {
        in_manual = false;
        return ask(drawn);
    }
    // Indexing a std::map inserts a missing id with 0 samples, so reading an id after its discard
    // would put an entry back and upset a check that samples ends empty.
    unsigned query_occlusion(unsigned id) override { return samples[id]; }
    // erase returns the number of entries removed, so an id that was never issued or is already
    // released gives false.
    bool discard_occlusion_query_id(unsigned id) override { return samples.erase(id) == 1; }

    // What the wall and the eye leave of a box: nothing beyond the wall or around the eye.
    unsigned ask(const Bvh_box& box)
    {
        // The comparison is strict: region 8 spans z = -11 to -10, its max of -10 is not below
        // -10, and it gets 100 samples. Region 9, with its max at -11, gets 0.
        const bool behind_wall = box.max[2] < -10.0f;
        const bool holds_eye = box.min[0] <= 0 && box.max[0] >= 0 && box.min[1] <= 0 && box.max[1] >= 0 &&
                               box.min[2] <= 0 && box.max[2] >= 0;
        // Ids start at 1 because last_id is raised before use. With a threshold of 1, 100 samples
        // pass and 0 do not; with a threshold of 0, even 0 samples are not below it.
        samples[++last_id] = behind_wall || holds_eye ? 0 : 100;
        return last_id;
    }
    void grow(const Bvh_box& box)
    {
        for (int k = 0; k < 3; ++k) {
            drawn.min[k] = std::min(drawn.min[k], box.min[k]);
            drawn.max[k] = std::max(drawn.max[k], box.max[k]);
        }
    }

    bool supported = true;
    bool in_manual = false;
    Bvh_box drawn;
    std::map<unsigned, unsigned> samples;
    unsigned last_id = 0;
};

// Regions 0 to 18: unit boxes along the axis from z = -2 back to z = -21 (0 to 8 before the
// wall, whose face region 8 touches); region 19 beside
// the view at x = 50; region 20 around the eye.
struct Row {
    std::vector<Bvh_box> boxes;
    // Leaf index and region index are both the position in boxes. opaque_frame relies on that when
    // it compares the two and when it looks up the box of a drawn region.
    Bvh_oc::Regions regions() const
    {
        Bvh_oc::Regions out;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            out.emplace_back(new Bvh::Region);
            out.back()->m_leaf_id = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i));
            out.back()->m_region_index = std::uint32_t(i);
            out.back()->m_bbox = boxes[i];
        }
        return out;
    }
    Row(bool with_eye_box = false)
    {
        // k is the distance to the near face: k = 2 gives region 0 at z = -3 to -2, and k = 20
        // gives region 18 at z = -21 to -20. The push order fixes the indices the tests name.
        for (int k = 2; k <= 20; ++k)
            boxes.push_back(box(-0.5f, -0.5f, -float(k) - 1.0f, 1.0f));
        boxes.push_back(box(50.0f, -0.5f, -5.0f, 1.0f));
        // The eye box goes last so that regions 0 to 19 keep their indices with or without it.
        if (with_eye_box)
            boxes.push_back(box(-0.5f, -0.5f, -0.5f, 1.0f));
    }
    static Bvh_box box(float x, float y, float z, float size)
    {
        return Bvh_box(qv::math::Vector<float, 3>(x, y, z), qv::math::Vector<float, 3>(x + size, y + size, z + size));
    }
};

// Perspective down -z with a 90 degree field, near 0.1, far 100, for row vectors.
qv::math::Matrix<double, 4, 4> world_to_clip()
{
    qv::math::Matrix<double, 4, 4> m = qv::math::Matrix<double, 4, 4>::identity();
    const double n = 0.1, f = 100;
    m(2, 2) = -(f + n) / (f - n);
    m(3, 2) = -2 * f * n / (f - n);
    // This makes clip w equal to -z, the distance ahead of the eye. As x and y are unscaled, a
    // point is in view sideways when |x| <= -z: at z = -5 the view ends at x = 5, far short of
    // region 19 at x = 50.
    m(2, 3) = -1;
    m(3, 3) = 0;
    return m;
}

struct Frame {
    std::vector<std::uint32_t> drawn;
    HWRC::Hw_stats stats;
};

// Makes one traversal and returns the regions in the order they were drawn, with the counts of
// that traversal alone. Passing prepare as false keeps the camera of the preceding call, which
// makes it another pass of the same view.
Frame opaque_frame(Bvh_oc& culling, Query_driver& driver, unsigned threshold, const Row& row, bool prepare = true)
{
    // The direction has length 2, so these frames also cover a view direction that is not
    // normalised.
    const float eye[3] = {0, 0, 0}, dir[3] = {0, 0, -2};
    if (prepare)
        culling.prepare(eye, dir, 0.1f, world_to_clip());
    Frame f;
    culling.traverse_and_render_opaque(
        [&](const TRAVERSE::Leaf_id& leaf, std::uint32_t region, int pass) {
            EXPECT_EQ(pass, 0);
            EXPECT_EQ(leaf.m_index, region);
            f.drawn.push_back(region);
            // Only what is drawn between the begin and end of a manual query may count towards its
            // answer.
            if (driver.in_manual)
                driver.grow(row.boxes[region]);
        },
        0, threshold, &f.stats);
    return f;
}

TEST(Bvh_oc, without_queries_every_region_in_view_is_drawn_nearest_first)
{
    LOG::TESTING::Log_capture log;
    Query_driver driver;
    driver.supported = false;
    Bvh_oc culling(&driver);
    const Row row;
    culling.set_regions(row.regions(), {});
    const Frame f = opaque_frame(culling, driver, 1, row);
    std::vector<std::uint32_t> ahead;
    for (std::uint32_t i = 0; i < 19; ++i)
        ahead.push_back(i);
    EXPECT_EQ(f.drawn, ahead);
    // Only a lower bound is checked, since the shape of the tree decides whether region 19 is
    // rejected as its own node.
    EXPECT_GE(f.stats.frustum_culled_nodes, 1u);
    EXPECT_EQ(f.stats.occlusion_queries, 0u);
    EXPECT_EQ(culling.get_nb_opaque_leaves(), 19u);
}

TEST(Bvh_oc, queries_hide_what_lies_behind_the_wall_and_the_next_view_opens_what_was_seen)
{
    LOG::TESTING::Log_capture log;
    Query_driver driver;
    Bvh_oc culling(&driver);
    const Row row;
    culling.set_regions(row.regions(), {});
    const Frame first = opaque_frame(culling, driver, 1, row);
    // Everything before the wall is drawn; the box beside the view never is.
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_NE(std::find(first.drawn.begin(), first.drawn.end(), i), first.drawn.end()) << i;
    EXPECT_EQ(std::find(first.drawn.begin(), first.drawn.end(), 19u), first.drawn.end());
    // Not an exact count: a leaf may have to be drawn for its own query to be answered, so regions
    // behind the wall can appear in drawn without being kept as visible.
    EXPECT_LT(first.drawn.size(), 19u);
    EXPECT_GE(first.stats.occluded_nodes, 1u);
    EXPECT_GT(first.stats.occlusion_queries, 0u);
    // Only what its query saw is kept as visible.
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    culling.get_opaque_object_ids(&seen);
    for (const auto& id : seen)
        EXPECT_LT(id.second, 9u) << id.second;
    // A second pass of the same view draws those leaves again, in order, asking nothing.
    const unsigned asked = driver.last_id;
    // No prepare here, so the traversal must work from the visible leaves kept by the first pass.
    const Frame again = opaque_frame(culling, driver, 1, row, false);
    EXPECT_EQ(driver.last_id, asked);
    EXPECT_EQ(again.drawn.size(), culling.get_nb_opaque_leaves());
    // The next view opens the nodes seen in this one without asking.
    const Frame next = opaque_frame(culling, driver, 1, row);
    // Nodes found visible in the first view no longer need a query before they are opened, so the
    // same camera now costs fewer of them.
    EXPECT_LT(next.stats.occlusion_queries, first.stats.occlusion_queries);
    EXPECT_EQ(driver.samples.size(), 0u) << "every query is released";
}

TEST(Bvh_oc, a_threshold_of_zero_culls_nothing_and_the_box_around_the_eye_is_never_culled)
{
    LOG::TESTING::Log_capture log;
    // With threshold 1 the query alone would reject region 20, since the driver reports 0 samples
    // for a box that holds the eye. It has to be kept for another reason than its count.
    for (unsigned threshold : {0u, 1u}) {
        Query_driver driver;
        Bvh_oc culling(&driver);
        const Row row(true);
        culling.set_regions(row.regions(), {});
        const Frame f = opaque_frame(culling, driver, threshold, row);
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        culling.get_opaque_object_ids(&seen);
        EXPECT_EQ(seen.count(std::make_pair(TRAVERSE::Leaf_id::TOP_LEVEL, 20u)), 1u) << threshold;
        if (threshold == 0) {
            // These are the 19 boxes along the axis and the eye box. Region 19 is still missing at
            // a threshold of zero, because the view test does not depend on queries.
            EXPECT_EQ(seen.size(), 20u);
            EXPECT_EQ(f.stats.occluded_nodes, 0u);
        }
    }
}

TEST(Bvh_oc, transparent_leaves_come_nearest_or_farthest_first)
{
    LOG::TESTING::Log_capture log;
    Query_driver driver;
    driver.supported = false;
    Bvh_oc culling(&driver);
    const Row row;
    // The second list holds the transparent regions; the opaque one stays empty.
    culling.set_regions({}, row.regions());
    const float eye[3] = {0, 0, 0}, dir[3] = {0, 0, -1};
    culling.prepare(eye, dir, 0.1f, world_to_clip());
    HWRC::Hw_stats stats;
    // Collects the visible leaves once; both render_transparent calls below then walk that result,
    // each in its own direction.
    culling.traverse_transparent(1, &stats);
    EXPECT_EQ(culling.get_nb_transparent_leaves(), 19u);
    std::vector<std::uint32_t> near_first, far_first;
    culling.render_transparent([&](const TRAVERSE::Leaf_id&, std::uint32_t r, int) { near_first.push_back(r); },
                               Bvh_oc::NEAREST_FIRST, 1);
    culling.render_transparent([&](const TRAVERSE::Leaf_id&, std::uint32_t r, int) { far_first.push_back(r); },
                               Bvh_oc::FARTHEST_FIRST, 1);
    ASSERT_EQ(near_first.size(), 19u);
    // The two front checks pin down which order is which. The reversal check further down would
    // also pass if both orders were swapped.
    EXPECT_EQ(near_first.front(), 0u);
    EXPECT_EQ(far_first.front(), 18u);
    std::reverse(far_first.begin(), far_first.end());
    EXPECT_EQ(near_first, far_first);
}

TEST(Bvh_oc, the_near_plane_test_catches_boxes_at_or_behind_the_near_plane)
{
    Query_driver driver;
    Bvh_oc culling(&driver);
    const float eye[3] = {0, 0, 0}, dir[3] = {0, 0, -1};
    // The near distance given here is 1, while the matrix has its near plane at 0.1. The box from
    // z = -1.5 to -0.5 crosses z = -1 but not z = -0.1, so its result follows from the distance
    // passed to prepare.
    culling.prepare(eye, dir, 1.0f, world_to_clip());
    EXPECT_FALSE(culling.aabb_nearplane_test(Row::box(-0.5f, -0.5f, -5.0f, 1.0f)));
    EXPECT_TRUE(culling.aabb_nearplane_test(Row::box(-0.5f, -0.5f, -1.5f, 1.0f)));
    EXPECT_TRUE(culling.aabb_nearplane_test(Row::box(-0.5f, -0.5f, 2.0f, 1.0f)));
    EXPECT_TRUE(culling.outside_view(Row::box(-0.5f, -0.5f, 2.0f, 1.0f)));
    EXPECT_TRUE(culling.outside_view(Row::box(50.0f, -0.5f, -5.0f, 1.0f)));
    EXPECT_FALSE(culling.outside_view(Row::box(-0.5f, -0.5f, -5.0f, 1.0f)));
}

} // namespace
