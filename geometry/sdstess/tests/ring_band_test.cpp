// A region's ring faces refine only the band along the region, as their refinement bytes say,
// and the region's own output stays the whole surface's bit for bit.
#include "geometry/sdstess/sdstess_job.h"
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/sdstess_surface.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// A texture space (x + z, y) on every vector.
void attach_uv(SCENE::Object_sds& object)
{
    const uint32_t n = object.get_vector_count();
    auto* uv = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, n, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr owner(uv);
    float* values = reinterpret_cast<float*>(uv->set_values(0));
    for (uint32_t v = 0; v < n; ++v) {
        values[2 * v] = object.get_vectors()[v].x + object.get_vectors()[v].z;
        values[2 * v + 1] = object.get_vectors()[v].y;
    }
    object.get_attributes().attach(owner);
}

using Key = std::array<uint32_t, 3>;
Key bits_of(const float* p)
{
    Key k;
    std::memcpy(k.data(), p, sizeof k);
    return k;
}

// Every output vertex of `part` is a vertex of `whole` bit for bit, with the same texture
// coordinates; normals (summed in another face order) alike to rounding. A vertex on a sharp
// crease is there once per side, each with its side's normal.
void expect_part_of(const Triangle_mesh& part, const Triangle_mesh& whole, const char* what)
{
    std::multimap<Key, size_t> at;
    for (size_t v = 0; 3 * v + 2 < whole.positions.size(); ++v)
        at.emplace(bits_of(&whole.positions[3 * v]), v);
    ASSERT_EQ(part.textures.size(), whole.textures.size()) << what;
    for (size_t v = 0; 3 * v + 2 < part.positions.size(); ++v) {
        const auto range = at.equal_range(bits_of(&part.positions[3 * v]));
        ASSERT_NE(range.first, range.second) << what << ": vertex " << v << " is not a point of the whole surface";
        size_t w = range.first->second;
        float off = 1e30f;
        for (auto i = range.first; i != range.second; ++i) {
            float d = 0.0f;
            for (int k = 0; k < 3; ++k)
                d = std::max(d, std::fabs(part.normals[3 * v + k] - whole.normals[3 * i->second + k]));
            if (d < off) {
                off = d;
                w = i->second;
            }
        }
        EXPECT_LT(off, 1e-5f) << what << " vertex " << v;
        for (size_t s = 0; s < part.textures.size(); ++s)
            for (uint32_t k = 0; k < part.texture_dims[s]; ++k)
                EXPECT_EQ(part.textures[s][part.texture_dims[s] * v + k], whole.textures[s][whole.texture_dims[s] * w + k])
                    << what << " vertex " << v;
    }
}

TEST(Ring_band, ring_faces_refine_only_the_band_and_the_region_keeps_the_whole_surfaces_points)
{
    struct Case {
        const char* name;
        Control_mesh mesh;
        std::vector<uint32_t> tris, quads;
        unsigned levels;
        // Faces of the finest level, own and band, or 0 to skip the count.
        size_t faces;
    };
    Control_mesh mixed = TESTING::creased_grid();
    // Quads 20..24 (the last row) as two triangles each.
    for (uint32_t q = 20; q < 25; ++q) {
        const uint32_t* c = &mixed.quads[4 * q];
        mixed.triangles.insert(mixed.triangles.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
    }
    mixed.quads.resize(4 * 20);
    mixed.quad_edge_sharpness.resize(4 * 20);
    const Case cases[] = {
        // An inner quad: four ring quads along its edges, 2^L faces each at level L, four at
        // its corners, one face each.
        {"inner quad, level 1", TESTING::quad_grid(5), {}, {12}, 1, 4 + 4 * 2 + 4},
        {"inner quad, level 3", TESTING::quad_grid(5), {}, {12}, 3, 64 + 4 * 8 + 4},
        // Two quads in a corner of the grid: three ring quads along their edges, one at a corner.
        {"two quads on the boundary, level 2", TESTING::quad_grid(5), {}, {0, 1}, 2, 32 + 3 * 4 + 1},
        {"creased quads, level 3", TESTING::creased_grid(), {}, {12, 13, 7}, 3, 0},
        {"quads beside triangles, level 2", mixed, {2, 3, 4}, {16, 17, 18}, 2, 0},
        {"torus triangles, level 1", TESTING::triangle_torus(), {10, 11, 12}, {}, 1, 0},
        {"torus triangles, level 3", TESTING::triangle_torus(), {10, 11, 12, 19}, {}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(c.mesh);
        attach_uv(*object);
        Subdiv_surface whole(control_mesh_of(*object, object->get_vectors(), nullptr, nullptr));
        whole.refine(c.levels);
        const Triangle_mesh expected = whole.triangle_mesh();

        const Base_region region = build_region(*object, c.tris, c.quads);
        const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), &region, nullptr);
        Subdiv_surface part(mesh);
        part.refine(c.levels);
        EXPECT_TRUE(part.warnings().empty());
        const size_t own = (c.tris.size() + c.quads.size()) << (2 * c.levels);
        const size_t full = (region.tri_faces.size() + region.quad_faces.size()) << (2 * c.levels);
        if (c.faces) {
            EXPECT_EQ(part.finest().faces.size(), c.faces);
        }
        EXPECT_GT(part.finest().faces.size(), own);
        EXPECT_LT(part.finest().faces.size(), full);
        // The texture refines the same band, face for face.
        EXPECT_EQ(part.texture(0).finest().faces.size(), part.finest().faces.size());
        const Triangle_mesh got = part.triangle_mesh();
        EXPECT_EQ(got.triangles.size(), c.tris.size() * 3 * (size_t(1) << (2 * c.levels)) +
                                            c.quads.size() * 6 * (size_t(1) << (2 * c.levels)));
        expect_part_of(got, expected, c.name);

        // Ring faces refined whole give the same region.
        Control_mesh whole_rings = mesh;
        whole_rings.whole_rings = true;
        Subdiv_surface wide(whole_rings);
        wide.refine(c.levels);
        EXPECT_EQ(wide.finest().faces.size(), full);
        const Triangle_mesh wide_got = wide.triangle_mesh();
        EXPECT_EQ(wide_got.positions, got.positions);
        EXPECT_EQ(wide_got.triangles, got.triangles);
    }
}

// Bytes from a stream may be wrong: missing bits are added with a warning, so the region's
// rules still find their neighbours; needless bits only widen the band.
TEST(Ring_band, bytes_that_miss_the_region_are_mended_and_needless_bits_do_no_harm)
{
    LOG::TESTING::Log_capture quiet;
    std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(TESTING::creased_grid());
    Subdiv_surface whole(control_mesh_of(*object, object->get_vectors(), nullptr, nullptr));
    whole.refine(2);
    const Triangle_mesh expected = whole.triangle_mesh();
    const Base_region region = build_region(*object, {}, {12, 13});
    struct Case {
        const char* name;
        uint8_t byte; // every ring face's; 0xff: set all bits
        bool warned;
    };
    const Case cases[] = {{"no bits", 0x00, true}, {"an edge bit only", 0x01, true}, {"every bit", 0xff, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base_region wrong = region;
        wrong.quad_ring_flags.assign(wrong.quad_ring_flags.size(), c.byte);
        Subdiv_surface part(control_mesh_of(*object, object->get_vectors(), &wrong, nullptr));
        part.refine(2);
        EXPECT_EQ(!part.warnings().empty(), c.warned);
        const Triangle_mesh got = part.triangle_mesh();
        EXPECT_EQ(got.triangles.size(), size_t(2 * 16 * 6));
        expect_part_of(got, expected, c.name);
    }
}

// Two triangles meeting only at a vertex make it a vertex of two fans; it is output once
// whether or not a sharp edge lies elsewhere on the surface (in a region's ring, for one),
// as a region refining its ring in a band, without that edge, outputs it.
TEST(Crease_normals, a_vertex_of_two_fans_is_output_alike_whether_a_sharp_edge_lies_elsewhere)
{
    Control_mesh bowtie;
    bowtie.vertices = {0, 0, 0, 2, -1, 0, 2, 1, 0, -2, 1, 0, -2, -1, 0,
                       // a far pair of triangles with a sharp edge between them
                       10, 0, 0, 11, 0, 0, 11, 1, 0, 10, 1, 0};
    bowtie.triangles = {0, 1, 2, 0, 3, 4, 5, 6, 7, 5, 7, 8};
    Control_mesh creased = bowtie;
    creased.edge_sharpness.assign(12, 0.0f);
    creased.edge_sharpness[3 * 2 + 2] = 1.0f; // 7 to 5
    creased.edge_sharpness[3 * 3 + 0] = 1.0f; // 5 to 7
    for (unsigned levels : {0u, 1u, 2u}) {
        SCOPED_TRACE(levels);
        Subdiv_surface plain(bowtie), sharp(creased);
        plain.refine(levels);
        sharp.refine(levels);
        const Triangle_mesh a = plain.triangle_mesh(), b = sharp.triangle_mesh();
        // The bowtie's vertices: one refined triangle's twice, less the vertex they share.
        auto bowtie_vertices = [](const Triangle_mesh& m) {
            size_t n = 0;
            for (size_t v = 0; 3 * v + 2 < m.positions.size(); ++v)
                n += m.positions[3 * v] < 5.0f;
            return n;
        };
        const size_t per_triangle = levels == 0 ? 3 : levels == 1 ? 6 : 15;
        EXPECT_EQ(bowtie_vertices(a), 2 * per_triangle - 1);
        EXPECT_EQ(bowtie_vertices(b), 2 * per_triangle - 1);
    }
}

// A point is computed by whichever face reaches it first, which differs between a region and
// the whole surface: with the faces in another order every refined point comes out alike to
// the bit, on uneven meshes where summing in another order would change the last bits.
TEST(Refined_points, are_alike_to_the_bit_whatever_the_face_order)
{
    // Valences 3 and 8 (the torus's diagonals alternate), whose weights are not short binary
    // fractions.
    Control_mesh cube = TESTING::cube();
    Control_mesh torus = TESTING::triangle_torus(TESTING::Torus_diagonals::alternating);
    // Heights that alternate between far apart values, so that a stencil's terms nearly cancel
    // and summing them in another order changes the result's last bits.
    for (Control_mesh* m : {&cube, &torus})
        for (size_t v = 0; 3 * v + 2 < m->vertices.size(); ++v)
            m->vertices[3 * v + 2] += float((v + v / TESTING::torus_columns) % 2 ? 1000.0 : -1000.0) + 0.1f * float(std::sin(double(v) * 2.3));
    for (const Control_mesh* m : {&cube, &torus}) {
        Control_mesh reversed = *m;
        auto reverse_faces = [](std::vector<uint32_t>& list, unsigned n) {
            std::vector<uint32_t> out;
            for (size_t f = list.size() / n; f-- > 0;)
                out.insert(out.end(), list.begin() + n * f, list.begin() + n * (f + 1));
            list = out;
        };
        reverse_faces(reversed.triangles, 3);
        reverse_faces(reversed.quads, 4);
        for (unsigned levels : {1u, 3u}) {
            SCOPED_TRACE(levels);
            Subdiv_surface a(*m), b(reversed);
            a.refine(levels);
            b.refine(levels);
            auto points = [](const Subdiv_surface& s) {
                std::vector<Key> out;
                const Level& l = s.finest();
                for (uint32_t v = 0; v < l.vertex_count(); ++v)
                    out.push_back(bits_of(l.point(v)));
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_TRUE(points(a) == points(b));
        }
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
