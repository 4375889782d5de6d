// The finest level as a triangle mesh: quad splits, counts, and the material of each
// triangle's own base face.
#include "geometry/sdstess/sdstess_surface.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// Checks how a refined level is turned into triangles. The first test calls the quad split
// directly on four corners. The others refine a small mesh and read triangle_mesh, checking array
// sizes, index range, materials and winding. The material test also fixes the output order, since
// it tells from a triangle's position alone which base face it came from.
TEST(Quad_split, diagonal_by_corner_normals)
{
    struct Case {
        const char* name;
        float p[4][3];
        bool along_02;
    };
    const float nan = std::nanf("");
    // At corners 1 and 3 the sharp fold has normals (-1, 1, 1) and (1, -1, 1), with dot product
    // -1, and expects the 1-3 diagonal. The gentle fold gives 0.98 and keeps 0-2. The case with a
    // NaN corner must still get a definite answer, 0-2.
    const Case cases[] = {
        {"planar convex", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        {"gently folded along 0-2", {{0, 0, 0}, {1, 0, 0.1f}, {1, 1, 0}, {0, 1, 0.1f}}, true},
        {"folded along 0-2, corners 1 and 3 apart", {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 1}}, false},
        // Corners 1 and 3 pulled through the plane to opposite sides of the 0-2 diagonal.
        {"corners facing apart", {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1.5f, -0.5f, 0}}, false},
        {"not a number", {{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_quad_along_02(c.p[0], c.p[1], c.p[2], c.p[3]), c.along_02) << c.name;
}

TEST(Triangle_mesh, counts_and_materials_per_base_face)
{
    LOG::TESTING::Log_capture quiet;
    // A quad (0, 1, 2, 3) beside a triangle (1, 4, 2).
    Control_mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0.5f, 0};
    m.quads = {0, 1, 2, 3};
    m.triangles = {1, 4, 2};
    struct Case {
        const char* name;
        std::vector<uint32_t> triangle_materials, quad_materials;
        // Expected values. A face kind without a list gets 0 as long as the other kind has one;
        // with neither list the output has no materials at all.
        uint32_t triangle_material, quad_material;
        bool any;
    };
    const Case cases[] = {
        {"both", {7}, {3}, 7, 3, true},
        {"triangles only", {7}, {}, 7, 0, true},
        {"quads only", {}, {3}, 0, 3, true},
        {"none", {}, {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        for (unsigned levels = 0; levels <= 2; ++levels) {
            Control_mesh mesh = m;
            mesh.triangle_materials = c.triangle_materials;
            mesh.quad_materials = c.quad_materials;
            Subdiv_surface surface(mesh);
            surface.refine(levels);
            const Triangle_mesh out = surface.triangle_mesh();
            // Each level splits a face into four, so a base face has 4^levels descendants. At
            // level 2 that is 16 triangles from the triangle and 16 quads from the quad, hence 16
            // + 32 = 48 output triangles.
            const size_t per_face = size_t(1) << (2 * levels);
            // The triangle's faces come first, then the quad's, each quad face as two.
            ASSERT_EQ(out.triangles.size(), 3 * (per_face + 2 * per_face)) << c.name;
            // One position and one normal per refined vertex: vertices on the edge between the two
            // materials are shared, not duplicated.
            ASSERT_EQ(out.positions.size(), 3 * size_t(surface.finest().vertex_count()));
            ASSERT_EQ(out.normals.size(), out.positions.size());
            for (uint32_t i : out.triangles)
                ASSERT_LT(i, surface.finest().vertex_count());
            if (!c.any) {
                EXPECT_TRUE(out.materials.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(out.materials.size(), out.triangles.size() / 3) << c.name;
            for (size_t t = 0; t < out.materials.size(); ++t)
                ASSERT_EQ(out.materials[t], t < per_face ? c.triangle_material : c.quad_material)
                    << c.name << ", level " << levels << ", triangle " << t;
        }
    }
}

TEST(Triangle_mesh, single_quad_kit_counts)
{
    Control_mesh m;
    m.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.quads = {0, 1, 2, 3};
    Subdiv_surface one(m);
    one.refine(1);
    // One level gives 4 quads, so 8 triangles over a 3 x 3 set of points; two levels give 16 quads
    // and 32 triangles.
    EXPECT_EQ(one.triangle_mesh().triangles.size(), 3u * 8);
    EXPECT_EQ(one.finest().vertex_count(), 9u);
    Subdiv_surface two(m);
    two.refine(2);
    EXPECT_EQ(two.triangle_mesh().triangles.size(), 3u * 32);
    // Every output triangle keeps the plane's orientation.
    const Triangle_mesh out = two.triangle_mesh();
    for (size_t t = 0; t < out.triangles.size(); t += 3) {
        const float* a = &out.positions[3 * out.triangles[t]];
        const float* b = &out.positions[3 * out.triangles[t + 1]];
        const float* c = &out.positions[3 * out.triangles[t + 2]];
        // The z component of the cross product of two triangle edges. The strict comparison
        // rejects triangles of zero area as well as flipped ones.
        EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0f);
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
