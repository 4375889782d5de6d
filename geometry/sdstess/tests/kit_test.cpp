// The kits of the finest level hold exactly its faces: each kit's children, read through the
// child tables and the kit's links, are the faces refinement makes, with the same corners,
// neighbours, flags and crease ids, and kits across an edge share the points on it. The last
// level is made only as kits; a run one level deeper makes it as faces, which its own kits
// hold as their parents, and those are what the shallower run's kits must give.
#include "geometry/sdstess/sdstess_job.h"
#include "geometry/sdstess/sdstess_kit.h"
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/sdstess_surface.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// The creased grid with its last row as triangles, the diagonal crossing a smooth crease.
Control_mesh mixed_grid()
{
    Control_mesh mixed = TESTING::creased_grid();
    mixed.quad_edge_sharpness[4 * 21 + 3] = 0.6f;
    for (uint32_t q = 20; q < 25; ++q) {
        const uint32_t* c = &mixed.quads[4 * q];
        mixed.triangles.insert(mixed.triangles.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
        const float* s = &mixed.quad_edge_sharpness[4 * q];
        mixed.edge_sharpness.insert(mixed.edge_sharpness.end(), {s[0], s[1], 0.0f, 0.0f, s[2], s[3]});
    }
    mixed.quads.resize(4 * 20);
    mixed.quad_edge_sharpness.resize(4 * 20);
    return mixed;
}

void expect_same_id(Crease_id a, Crease_id b, size_t f, unsigned e)
{
    EXPECT_EQ(a.crease, b.crease) << "face " << f << " edge " << e;
    if (a.valid() && b.valid()) {
        EXPECT_EQ(a.node, b.node) << "face " << f << " edge " << e;
        EXPECT_EQ(a.reversed, b.reversed) << "face " << f << " edge " << e;
    }
}

// The finest level's faces, rebuilt from its kits, are the faces the refiner makes of that
// level, which a run one level deeper keeps as its kits' parents.
void expect_the_refiners_faces(const Level& level, const Kit_store& deeper, unsigned levels)
{
    const size_t triangles = deeper.triangles().size();
    ASSERT_EQ(triangles + deeper.quads().size(), level.faces.size());
    for (size_t f = 0; f < level.faces.size(); ++f) {
        const uint32_t ref = f < triangles ? uint32_t(f) : uint32_t(f - triangles) | KIT_QUAD;
        ASSERT_EQ(deeper.parent_number(ref), f);
        const Face want = deeper.parent_face(ref);
        const Face& got = level.faces[f];
        ASSERT_EQ(got.face_flags, want.face_flags) << "face " << f;
        EXPECT_EQ(got.crease_flags, want.crease_flags) << "face " << f;
        for (unsigned k = 0; k < got.corners(); ++k) {
            // A ring kit lacks the corners its band's children do not take.
            if (want.v[k] != Kit_store::NONE) {
                EXPECT_EQ(got.v[k], want.v[k]) << "face " << f << " corner " << k;
            }
            EXPECT_EQ(got.neighbor[k], want.neighbor[k]) << "face " << f << " edge " << k;
            expect_same_id(level.crease_id(uint32_t(f), k), deeper.crease_id(deeper.kit(ref), k), f, k);
        }
        EXPECT_EQ(base_face(level, levels, f), deeper.origin(ref)) << "face " << f;
    }
}

// Every face of the finest level read from the kits; the points the kits name are the
// level's; a kit and its neighbour name the same points on their shared edge; a whole
// surface's kits lack no point, a ring band's do. `deeper` is the same surface refined one
// level more.
void expect_kits_hold_the_level(const Subdiv_surface& surface, const Subdiv_surface& deeper, unsigned levels,
                                bool banded)
{
    const Level& level = surface.finest();
    const Kit_store& kits = surface.kits();
    ASSERT_EQ(kits.face_count(), level.faces.size());
    ASSERT_EQ(surface.finest_face_count(), level.faces.size());
    expect_the_refiners_faces(level, deeper.kits(), levels);
    size_t crease_edges = 0;
    for (size_t f = 0; f < level.faces.size(); ++f) {
        const Face& want = level.faces[f];
        EXPECT_EQ(kits.crease_flags(f), want.crease_flags) << "face " << f;
        for (unsigned k = 0; k < want.corners(); ++k) {
            EXPECT_EQ(kits.vertex(f, k), want.v[k]) << "face " << f << " corner " << k;
            crease_edges += level.crease_id(uint32_t(f), k).valid();
        }
    }
    // The output walks the kits, triangle kits first, each child in turn: that is face order.
    size_t next = 0;
    Output_faces(surface.base(), &kits).each([&](size_t f, const uint32_t* v, unsigned n) {
        ASSERT_EQ(f, next) << "face order";
        ++next;
        for (unsigned k = 0; k < n; ++k)
            EXPECT_EQ(v[k], level.faces[f].v[k]) << "face " << f << " corner " << k;
    });
    EXPECT_EQ(next, level.faces.size());
    bool sharp = false;
    for (const Face& f : level.faces)
        sharp = sharp || (f.crease_flags & (0xFu << CREASE_SHARP_EDGE));
    EXPECT_EQ(kits.any_sharp(), sharp);
    if (!level.crease_ids.empty()) {
        EXPECT_GT(crease_edges, 0u);
    }

    std::set<uint32_t> named, used;
    for (const Face& f : level.faces)
        used.insert(f.v, f.v + f.corners());
    bool lacking = false;
    auto check = [&](const auto& list, uint32_t quad_bit, unsigned n) {
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& kit = list[i];
            for (uint32_t p : kit.posblocks) {
                lacking = lacking || p == Kit_store::NONE;
                if (p != Kit_store::NONE) {
                    ASSERT_LT(p, level.vertex_count());
                    named.insert(p);
                }
            }
            for (unsigned e = 0; e < n; ++e) {
                const uint32_t nb = kit.neighbors[e];
                if (nb == Kit_store::NONE)
                    continue;
                const Kit_face& other = kits.kit(nb);
                const unsigned h = kit.neighbor_edge(e);
                const unsigned m = other.quad() ? 4 : 3;
                const uint32_t* theirs = other.quad() ? kits.quads()[nb & ~KIT_QUAD].posblocks
                                                      : kits.triangles()[nb].posblocks;
                const uint32_t mine[3] = {kit.posblocks[e], kit.posblocks[n + e], kit.posblocks[(e + 1) % n]};
                const uint32_t across[3] = {theirs[(h + 1) % m], theirs[m + h], theirs[h]};
                for (int j = 0; j < 3; ++j) {
                    if (mine[j] != Kit_store::NONE && across[j] != Kit_store::NONE) {
                        EXPECT_EQ(mine[j], across[j]) << "kit " << (i | quad_bit) << " edge " << e;
                    }
                }
            }
        }
    };
    check(kits.triangles(), 0u, 3);
    check(kits.quads(), KIT_QUAD, 4);
    EXPECT_TRUE(named == used);
    EXPECT_EQ(lacking, banded);
    if (!banded) {
        EXPECT_EQ(4 * (kits.triangles().size() + kits.quads().size()), level.faces.size());
    }
}

TEST(Kits, hold_exactly_the_finest_levels_faces_and_points)
{
    struct Case {
        const char* name;
        Control_mesh mesh;
        // A region's own faces, or none for the whole surface.
        std::vector<uint32_t> tris, quads;
    };
    const Case cases[] = {
        {"quads", TESTING::quad_grid(4), {}, {}},
        {"closed quads", TESTING::cube(), {}, {}},
        {"creases", TESTING::creased_grid(), {}, {}},
        {"triangles and quads", mixed_grid(), {}, {}},
        {"torus", TESTING::triangle_torus(TESTING::Torus_diagonals::alternating), {}, {}},
        {"ring band of quads", TESTING::creased_grid(), {}, {12, 13, 7}},
        {"ring band of triangles and quads", mixed_grid(), {2, 3, 4}, {16, 17, 18}},
        {"ring band of the torus", TESTING::triangle_torus(), {10, 11, 12, 19}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(c.mesh);
        const bool region = !c.tris.empty() || !c.quads.empty();
        const Base_region ring = region ? build_region(*object, c.tris, c.quads) : Base_region();
        const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), region ? &ring : nullptr, nullptr);
        for (unsigned levels : {1u, 2u, 3u}) {
            SCOPED_TRACE(levels);
            Subdiv_surface surface(mesh), deeper(mesh);
            surface.refine(levels);
            deeper.refine(levels + 1);
            expect_kits_hold_the_level(surface, deeper, levels, region);
        }
    }
}

// A texture space is refined over faces of its own, which the output reads from their kits
// as well: on a cube whose every face is a chart of its own, every edge is a seam.
TEST(Kits, of_a_texture_space_hold_its_own_faces)
{
    Control_mesh cube = TESTING::cube();
    Texture_space charts;
    const float corner_uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (uint32_t q = 0; q < cube.quads.size() / 4; ++q)
        for (uint32_t c = 0; c < 4; ++c) {
            charts.values.insert(charts.values.end(), corner_uv + 2 * c, corner_uv + 2 * c + 2);
            charts.quads.push_back(4 * q + c);
        }
    cube.textures.push_back(charts);
    for (unsigned levels : {1u, 2u}) {
        SCOPED_TRACE(levels);
        Subdiv_surface surface(cube), deeper(cube);
        surface.refine(levels);
        deeper.refine(levels + 1);
        ASSERT_EQ(surface.texture_count(), 1u);
        expect_kits_hold_the_level(surface, deeper, levels, false);
        expect_kits_hold_the_level(surface.texture(0), deeper.texture(0), levels, false);
        // Each chart keeps its points: a texture kit never shares one with another face's.
        EXPECT_EQ(surface.texture(0).finest().vertex_count(), 6u * (((1u << levels) + 1) * ((1u << levels) + 1)));
    }
}

// A second refinement starts from the finest level of the first; its kits are the faces the
// second run refined last, whether that run made one level or more.
TEST(Kits, follow_a_refinement_that_starts_from_an_earlier_one)
{
    for (unsigned more : {1u, 2u}) {
        SCOPED_TRACE(more);
        Subdiv_surface surface(mixed_grid()), deeper(mixed_grid());
        surface.refine(1);
        surface.refine(more);
        deeper.refine(1);
        deeper.refine(more + 1);
        expect_kits_hold_the_level(surface, deeper, 1 + more, false);
        Subdiv_surface direct(mixed_grid());
        direct.refine(1 + more);
        EXPECT_EQ(surface.triangle_mesh().positions, direct.triangle_mesh().positions);
    }
}

TEST(Kits, are_none_before_a_refinement)
{
    Subdiv_surface surface(TESTING::cube());
    EXPECT_EQ(surface.kits().face_count(), 0u);
    surface.refine(0);
    EXPECT_EQ(surface.kits().face_count(), 0u);
    EXPECT_EQ(surface.triangle_mesh().triangles.size(), size_t(6 * 6));
}

} // namespace
} // namespace SDSTESS
} // namespace QV
