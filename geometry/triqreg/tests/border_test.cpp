// The faces around a region, found through the dual graph: edge and corner flags, the order
// of the border list, walks around interior vertices and vertices on the mesh border, and the
// derivatives one border face adds.
#include "geometry/triqreg/triqreg_border.h"

#include "geometry/topology/topology_dual.h"
#include "geometry/triqtess/triqtess_data_manager.h"
#include "scene/element/access_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace QV;
using namespace QV::TRIQREG;

namespace {

// An n by n grid of unit quads in the plane z = 0, quad (i, j) at column i and row j, as quads
// or as two triangles each (quad q gives triangles 2q and 2q + 1).
std::unique_ptr<SCENE::Object_tri> grid(uint32_t n, bool quads)
{
    std::unique_ptr<SCENE::Object_tri> m(quads ? new SCENE::Object_triquad : new SCENE::Object_tri);
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
            m->add_vector(SCENE::make_vector3(float(i), float(j), 0));
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            if (quads) {
                static_cast<SCENE::Object_triquad*>(m.get())->add_quad(SCENE::Quad{{a, b, c, d}});
            } else {
                m->add_tri(SCENE::Tri{{a, b, c}});
                m->add_tri(SCENE::Tri{{a, c, d}});
            }
        }
    return m;
}

std::unique_ptr<TOPOLOGY::Dual_tri> dual_of(const SCENE::Object_tri& mesh)
{
    std::unique_ptr<TOPOLOGY::Dual_tri> dual(mesh.is_type_of(SCENE::Object_triquad::CLASS_ID) ? new TOPOLOGY::Dual_triquad
                                                                                            : new TOPOLOGY::Dual_tri);
    TOPOLOGY::Dualizer build(dual.get(), SCENE::Access_object<SCENE::Object_tri>(&mesh, nullptr), false);
    return dual;
}

const uint32_t Q = TRIQTESS::QUAD_FACE;

TEST(Region_border, the_middle_quad_of_a_grid_touches_its_eight_neighbours)
{
    auto mesh = grid(3, true);
    auto dual = dual_of(*mesh);
    const uint32_t middle = 4 | Q;
    Region_border border;
    collect_base_border_faces(*mesh, *dual, &middle, 1, &border);
    // Quad corners: 0 at (i, j), 1 at (i+1, j), 2 at (i+1, j+1), 3 at (i, j+1); edge e from
    // corner e to e+1.
    struct Expect {
        uint32_t quad;
        uint8_t flags;
    };
    const Expect expect[] = {
        {4, REGION_FACE},
        // Edge neighbours: the shared edge and both its corners.
        {1, (1u << 2) | (1u << (4 + 2)) | (1u << (4 + 3))}, // below: its top edge
        {5, (1u << 3) | (1u << (4 + 3)) | (1u << (4 + 0))}, // right: its left edge
        {7, (1u << 0) | (1u << (4 + 0)) | (1u << (4 + 1))}, // above: its bottom edge
        {3, (1u << 1) | (1u << (4 + 1)) | (1u << (4 + 2))}, // left: its right edge
        {0, 1u << (4 + 2)},   // below left: its top right corner
        {2, 1u << (4 + 3)},   // below right
        {8, 1u << (4 + 0)},   // above right
        {6, 1u << (4 + 1)},   // above left
    };
    for (const Expect& e : expect)
        EXPECT_EQ(int(border.flag(e.quad | Q)), int(e.flags)) << e.quad;
    ASSERT_EQ(border.faces.size(), 8u);
    // The edge neighbours come first, in edge order.
    EXPECT_EQ(border.faces[0], 1u | Q);
    EXPECT_EQ(border.faces[1], 5u | Q);
    EXPECT_EQ(border.faces[2], 7u | Q);
    EXPECT_EQ(border.faces[3], 3u | Q);
}

TEST(Region_border, walks_at_the_mesh_border_go_both_ways)
{
    // A region at the grid's lower edge: its lower corners are on the mesh border, so the walk
    // around them meets the border going forward and goes back the other way.
    auto mesh = grid(3, false);
    auto dual = dual_of(*mesh);
    const uint32_t region[] = {2, 3};  // quad 1, the middle of the bottom row
    Region_border border;
    collect_base_border_faces(*mesh, *dual, region, 2, &border);
    // Triangle 2q of quad q is (a, b, c), 2q + 1 is (a, c, d), a at its lower left: the
    // region's corners are vectors 1, 2, 5 and 6, and these triangles hold one of them.
    const std::set<uint32_t> touching = {0, 1, 4, 5, 6, 8, 9, 10, 11};
    for (uint32_t t = 0; t < 18; ++t) {
        if (t == 2 || t == 3)
            EXPECT_EQ(border.flags[t], REGION_FACE) << t;
        else
            EXPECT_EQ(border.flags[t] != 0, touching.count(t) == 1) << t;
    }
    // Triangle 0 (0, 1, 5) shares its edge 1 (1 to 5) and both its corners there; triangle
    // 4 (2, 3, 7) only its corner 0, reached by the walk around the border vector 2.
    EXPECT_EQ(int(border.flags[0]), (1 << 1) | (1 << (4 + 1)) | (1 << (4 + 2)));
    EXPECT_EQ(int(border.flags[4]), 1 << 4);
    EXPECT_EQ(border.faces.size(), touching.size());
    std::vector<uint32_t> sorted = border.faces;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "each face once";
}

TEST(Region_border, face_derivatives_follow_the_texture_mapping)
{
    struct Case {
        const char* name;
        float texture[6];
        bool contributes;
    };
    const Case cases[] = {
        {"degenerate", {0, 0, 1, 0, 2, 0}, false},
        {"unit", {0, 0, 1, 0, 0, 1}, true},
    };
    const SCENE::Vector3 positions[] = {SCENE::make_vector3(0, 0, 0), SCENE::make_vector3(1, 0, 0),
                                        SCENE::make_vector3(0, 2, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qv::math::Vector<float, 3>> values(6, SCENE::make_vector3(0, 0, 0));
        std::vector<unsigned int> counts(3, 0);
        const uint32_t v[3] = {0, 1, 2};
        add_face_derivatives(v, positions, 3, c.texture, 6, 2, values.data(), &counts, nullptr);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(counts[k], c.contributes ? 1u : 0u);
            EXPECT_EQ(values[2 * k].x, c.contributes ? 1.0f : 0.0f);
            EXPECT_EQ(values[2 * k + 1].y, c.contributes ? 2.0f : 0.0f);
        }
        // A remap that names only corner 1 sends the values there alone, under its new number.
        std::vector<qv::math::Vector<float, 3>> remapped(6, SCENE::make_vector3(0, 0, 0));
        std::vector<unsigned int> remapped_counts(3, 0);
        const std::vector<uint32_t> remap = {0xFFFFFFFFu, 2, 0xFFFFFFFFu};
        add_face_derivatives(v, positions, 3, c.texture, 6, 2, remapped.data(), &remapped_counts, &remap);
        EXPECT_EQ(remapped_counts[2], c.contributes ? 1u : 0u);
        EXPECT_EQ(remapped_counts[0] + remapped_counts[1], 0u);
    }
}

} // namespace
