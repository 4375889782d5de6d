#include "raytrace/bvh/bvh_rt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace QV;
typedef BVH::Bvh_t<3> Tree;

// Records the leaves' items in visiting order and never lowers t_max.
struct Recorder {
    std::vector<std::uint32_t> items;
    void intersect(const RDIFF::Ray&, const RDIFF::Ray_info&, double, double&,
                   const std::uint32_t* leaf, std::uint32_t count)
    {
        items.insert(items.end(), leaf, leaf + count);
    }
};

// Lowers t_max to the item's number as a distance.
struct Lowering {
    std::vector<std::uint32_t> items;
    void intersect(const RDIFF::Ray&, const RDIFF::Ray_info&, double, double& t_max,
                   const std::uint32_t* leaf, std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            items.push_back(leaf[i]);
            if (leaf[i] < t_max)
                t_max = leaf[i];
        }
    }
};

BVH::Box<3> cube(float x, float y, float z, float r)
{
    BVH::Box<3> b;
    b.min = qv::math::Vector<float, 3>(x - r, y - r, z - r);
    b.max = qv::math::Vector<float, 3>(x + r, y + r, z + r);
    return b;
}

struct Boxes {
    const std::vector<BVH::Box<3>>* boxes;
    BVH::Box<3> operator()(std::uint32_t i) const { return (*boxes)[i]; }
};

Tree build(const std::vector<BVH::Box<3>>& boxes, int group)
{
    Tree::Options o{1, 1, 65536, 1024, 65536, 1024, 262144, group, {1, 1, 1}};
    Tree tree;
    Tree::Split_always split;
    tree.init(o, static_cast<std::uint32_t>(boxes.size()), Boxes{&boxes}, split);
    return tree;
}

RDIFF::Ray along_x(float y, float z)
{
    RDIFF::Ray r;
    r.origin = RDIFF::Vector3f(-10, y, z);
    r.direction = RDIFF::Vector3f(1, 0, 0);
    return r;
}

TEST(Bvh_rt, visits_hit_boxes_nearest_first_and_grows_its_stack)
{
    // 2,000 cubes along the x axis, all on the ray; wide groups push many children at once.
    std::vector<BVH::Box<3>> boxes;
    for (int i = 0; i < 2000; ++i)
        boxes.push_back(cube(static_cast<float>((i * 7919) % 2000), 0, 0, 0.25f));
    for (int group : {2, 6, 64}) {
        SCOPED_TRACE(group);
        const Tree tree = build(boxes, group);
        const RDIFF::Ray r = along_x(0, 0);
        RDIFF::Ray_info info;
        info.set(r);
        BVH::Bvh_t<3> const* t = &tree;
        RTBVH::Bvh_rt<Recorder>::Stack stack; // empty: the traversal makes its own room
        Recorder rec;
        RTBVH::Bvh_rt<Recorder>::intersect(t, &rec, r, info, 0.0, RTBVH::FAR_DISTANCE, stack);
        ASSERT_EQ(rec.items.size(), boxes.size());
        // Nearest first where no entry has to pass more than seven others.
        std::size_t out_of_order = 0;
        for (std::size_t k = 1; k < rec.items.size(); ++k)
            out_of_order += boxes[rec.items[k]].min.x < boxes[rec.items[k - 1]].min.x;
        if (group <= 8) {
            EXPECT_EQ(out_of_order, 0u);
        } else {
            // 64 children pushed at once cannot all pass seven entries: order is approximate.
            EXPECT_GT(out_of_order, 0u);
        }
    }
}

TEST(Bvh_rt, misses_reach_no_leaf_and_hits_drop_farther_boxes)
{
    std::vector<BVH::Box<3>> boxes;
    for (int i = 0; i < 50; ++i)
        boxes.push_back(cube(static_cast<float>(i), 0, 0, 0.25f));
    const Tree tree = build(boxes, 4);
    RTBVH::Bvh_rt<Recorder>::Stack stack(100);
    {
        const RDIFF::Ray r = along_x(5, 0); // passes beside every cube
        RDIFF::Ray_info info;
        info.set(r);
        Recorder rec;
        RTBVH::Bvh_rt<Recorder>::intersect(&tree, &rec, r, info, 0.0, RTBVH::FAR_DISTANCE, stack);
        EXPECT_TRUE(rec.items.empty());
    }
    {
        // Item numbers are positions along x, so the first leaf lowers t_max to its own number
        // and every cube beyond is dropped.
        const RDIFF::Ray r = along_x(0, 0);
        RDIFF::Ray_info info;
        info.set(r);
        Lowering low;
        RTBVH::Bvh_rt<Lowering>::Stack s;
        RTBVH::Bvh_rt<Lowering>::intersect(&tree, &low, r, info, 0.0, RTBVH::FAR_DISTANCE, s);
        ASSERT_FALSE(low.items.empty());
        EXPECT_EQ(low.items.front(), 0u);
        EXPECT_LE(low.items.size(), 4u);
    }
    {
        // A zero direction component: an origin between the planes can hit, one outside not.
        for (float y : {0.0f, 0.6f}) {
            RDIFF::Ray r;
            r.origin = RDIFF::Vector3f(3, y, -10);
            r.direction = RDIFF::Vector3f(0, 0, 1);
            RDIFF::Ray_info info;
            info.set(r);
            Recorder rec;
            RTBVH::Bvh_rt<Recorder>::intersect(&tree, &rec, r, info, 0.0, RTBVH::FAR_DISTANCE,
                                               stack);
            EXPECT_EQ(rec.items.size(), y == 0.0f ? 1u : 0u) << "y " << y;
        }
    }
    {
        Tree empty;
        Recorder rec;
        const RDIFF::Ray r = along_x(0, 0);
        RDIFF::Ray_info info;
        info.set(r);
        RTBVH::Bvh_rt<Recorder>::intersect(&empty, &rec, r, info, 0.0, 1.0, stack);
        EXPECT_TRUE(rec.items.empty());
    }
}

} // namespace
