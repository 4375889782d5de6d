// The parametric border pass: the strips along the edges and the triangles at the corners of
// the faces around a region, sharing the region's split vectors so that the two meshes meet.
#include "geometry/triqtess/triqtess_tessellator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using namespace QV::TRIQTESS;

namespace {

SCENE::Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

// A k x k grid of unit quads; quad (x, y) is number y k + x.
std::unique_ptr<Object_triquad> grid(uint32_t k)
{
    std::unique_ptr<Object_triquad> m(new Object_triquad);
    for (uint32_t y = 0; y <= k; ++y)
        for (uint32_t x = 0; x <= k; ++x)
            m->edit_vectors().push_back(v3(float(x), float(y)));
    for (uint32_t y = 0; y < k; ++y)
        for (uint32_t x = 0; x < k; ++x) {
            const uint32_t a = y * (k + 1) + x;
            m->add_quad({{a, a + 1, a + k + 2, a + k + 1}});
        }
    return m;
}

// Border flags of every face around the region's faces.
std::vector<uint8_t> flags_around(const Object_triquad& m, const std::set<uint32_t>& region)
{
    std::set<uint32_t> region_vectors;
    std::set<std::pair<uint32_t, uint32_t>> region_edges;
    for (uint32_t q : region)
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t a = m.get_quad_corners()[4 * q + c], b = m.get_quad_corners()[4 * q + (c + 1) % 4];
            region_vectors.insert(a);
            region_edges.insert(std::make_pair(std::min(a, b), std::max(a, b)));
        }
    std::vector<uint8_t> flags(m.get_quad_count(), 0);
    for (uint32_t q = 0; q < m.get_quad_count(); ++q) {
        if (region.count(q)) {
            flags[q] = 255;
            continue;
        }
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t a = m.get_quad_corners()[4 * q + c], b = m.get_quad_corners()[4 * q + (c + 1) % 4];
            if (region_edges.count(std::make_pair(std::min(a, b), std::max(a, b))))
                flags[q] |= uint8_t(1u << c);
            if (region_vectors.count(a))
                flags[q] |= uint8_t(1u << (4 + c));
        }
    }
    return flags;
}

double signed_area(const SCENE::Vector3& a, const SCENE::Vector3& b, const SCENE::Vector3& c)
{
    return ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
}

TEST(Border_pass, faces_around_a_region_meet_it_exactly)
{
    auto base = grid(3);
    const std::set<uint32_t> region = {4};
    const std::vector<uint8_t> flags = flags_around(*base, region);
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 2, false);
    const uint32_t own = QUAD_FACE | 4;
    tess.run(&own, 1);
    std::unique_ptr<Object_tri> inside(tess.dump_tessellation(false));
    ASSERT_TRUE(inside);
    Object_tri border;
    tess.switch_to_border_tessellation(&border);
    std::vector<uint32_t> around;
    for (uint32_t q = 0; q < 9; ++q)
        if (q != 4)
            around.push_back(q | QUAD_FACE);
    tess.run_border_tessellation(around.data(), uint32_t(around.size()), nullptr, flags.data());
    ASSERT_EQ(tess.dump_tessellation(false), &border);
    // One numbering over both meshes.
    std::vector<SCENE::Vector3> joint = inside->get_vectors();
    joint.insert(joint.end(), border.get_vectors().begin(), border.get_vectors().end());
    double area = 0;
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    auto edges_of = [&](const Object_tri& m, int sign) {
        for (uint32_t t = 0; t < m.get_tri_count(); ++t)
            for (int k = 0; k < 3; ++k)
                directed[std::make_pair(m.get_corners()[3 * t + k], m.get_corners()[3 * t + (k + 1) % 3])] += sign;
    };
    for (uint32_t t = 0; t < border.get_tri_count(); ++t) {
        const uint32_t* c = &border.get_corners()[3 * t];
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(c[k], joint.size());
        const double a = signed_area(joint[c[0]], joint[c[1]], joint[c[2]]);
        EXPECT_GT(a, 0) << t;
        area += a;
    }
    // Four edge strips of one row (1 x 1/4 each); two corners of a whole cell and two of half
    // a cell (1/16 and 1/32).
    EXPECT_NEAR(area, 1.0 + 2.0 / 16 + 2.0 / 32, 1e-9);
    // Every outer edge segment of the region is matched by a border triangle running the
    // other way.
    edges_of(*inside, 1);
    edges_of(border, 1);
    uint32_t region_boundary = 0;
    for (uint32_t t = 0; t < inside->get_tri_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = inside->get_corners()[3 * t + k], b = inside->get_corners()[3 * t + (k + 1) % 3];
            const SCENE::Vector3& p = joint[a];
            const SCENE::Vector3& q = joint[b];
            const bool outer = (p.x == q.x && (p.x == 1 || p.x == 2)) || (p.y == q.y && (p.y == 1 || p.y == 2));
            if (!outer)
                continue;
            ++region_boundary;
            EXPECT_EQ(directed[std::make_pair(b, a)], 1) << a << "-" << b;
        }
    EXPECT_EQ(region_boundary, 16u);
}

struct Face_case {
    const char* name;
    bool quad;
    uint8_t flags;
    uint32_t level;
    uint32_t triangles;
    uint32_t new_vectors;
};

TEST(Border_pass, strips_and_corners_by_flags)
{
    const Face_case cases[] = {
        // X and Y are new too: two inner vectors, three edge slots, X, Y and the corners.
        {"triangle edge 0", false, 0x01, 2, 7, 3 + 2 + 3 + 2},
        {"quad edges 0 and 1", true, 0x03, 2, 14, 4 + 6 + 3 + 3 + 2},
        {"triangle, edge bit wins", false, 0x21, 2, 7, 3 + 2 + 3 + 2},
        {"triangle corner 1", false, 0x20, 2, 1, 3 + 2},
        {"quad corner 0", true, 0x10, 2, 2, 4 + 3},
        {"quad corner 3", true, 0x80, 2, 1, 4 + 2},
        // Corners 0 and 2 by edge 2, corner 1 by edge 1: all but the one inner triangle.
        {"triangle all edges", false, 0x07, 2, 15, 3 + 9 + 3 * 2},
        {"level 0 copies", true, 0x01, 0, 2, 4},
    };
    for (const Face_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Object_triquad> base(new Object_triquad);
        base->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)};
        base->add_tri({{0, 1, 2}});
        base->add_quad({{0, 1, 2, 3}});
        Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), c.level, false);
        Object_tri border;
        tess.switch_to_border_tessellation(&border);
        const uint32_t face = c.quad ? QUAD_FACE : 0;
        const uint8_t flags[1] = {c.flags};
        tess.run_border_tessellation(&face, 1, flags, flags);
        EXPECT_EQ(border.get_tri_count(), c.triangles);
        EXPECT_EQ(tess.get_refinement_vectors().size(), c.new_vectors);
        ASSERT_EQ(tess.dump_tessellation(false), &border);
        double area = 0;
        for (uint32_t t = 0; t < border.get_tri_count(); ++t) {
            const uint32_t* k = &border.get_corners()[3 * t];
            const double a = signed_area(border.get_vectors()[k[0]], border.get_vectors()[k[1]], border.get_vectors()[k[2]]);
            EXPECT_GT(a, 0) << t;
            area += a;
        }
        EXPECT_GT(area, 0);
    }
}

TEST(Border_pass, near_vectors_at_opposite_ends_of_an_edge_stay_apart)
{
    // Two border triangles share the edge 1-2 outside the region (edge 0-1 of the first,
    // edge 2-1... of the second is flagged): each asks for a vector one segment from its own
    // end of 1-2. Keyed by edge alone they would get one vector and fold.
    std::unique_ptr<Object_tri> base(new Object_tri);
    base->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(2, 1), v3(2, 0)};
    base->add_tri({{0, 1, 2}});
    base->add_tri({{2, 1, 4}});
    Parametric_tessellator tess(SCENE::Access_object<Object_tri>(base.get(), nullptr), 2, false);
    Object_tri border;
    tess.switch_to_border_tessellation(&border);
    const uint32_t faces[2] = {0, 1};
    // First: edge 0 (0-1), whose X lies on 1-2 near 2's far end... its next edge 1-2, one
    // segment from 1. Second: edge 1 (1-4), whose Y lies on edge 0 (2-1), one segment from 1
    // too; edge 2 (4-2) would ask from 2's end.
    const uint8_t flags[2] = {0x01, 0x04};
    tess.run_border_tessellation(faces, 2, flags, nullptr);
    ASSERT_EQ(tess.dump_tessellation(false), &border);
    double area = 0;
    for (uint32_t t = 0; t < border.get_tri_count(); ++t) {
        const uint32_t* k = &border.get_corners()[3 * t];
        const double a = signed_area(border.get_vectors()[k[0]], border.get_vectors()[k[1]], border.get_vectors()[k[2]]);
        EXPECT_GT(a, 0) << t;
        area += a;
    }
    // Each strip is 7 of its face's 16 triangles of area 1/32: a near vector taken from the
    // wrong end would stretch the corner triangles.
    EXPECT_NEAR(area, 14.0 / 32, 1e-9);
}

} // namespace
