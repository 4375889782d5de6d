// The control mesh of a subdivision-surface object, whole and as a region with its ring; the
// region record's stream form; the ring a region gathers; the level and size estimates of the
// static regions; and the region meshes, which together are the whole object's mesh.
#include "geometry/sdstess/sdstess_job.h"
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace QV {
namespace SDSTESS {
namespace {

using TESTING::make_object;

// Follows an object from a fixture's control mesh through make_object and control_mesh_of to a
// refined, triangulated scene mesh, checking the result at each of these stages. Region tests put
// build_region or a handwritten record in between, so that only the listed faces and their ring
// are taken. Streams are checked by writing with bytes_of, reading back and writing again. The
// mesh tests refine through the local tessellate helper and compare triangles by exact position,
// or look at the normals, materials and vertex counts.
std::vector<SERIAL::u8> bytes_of(const std::function<void(SERIAL::Serializer*)>& write)
{
    SERIAL::Buffer_serializer out;
    write(&out);
    return std::vector<SERIAL::u8>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Object_control_mesh, whole_object_carries_creases_corners_and_materials)
{
    Control_mesh in = TESTING::cube();
    in.quad_edge_sharpness.assign(24, 0.0f);
    // Sharpness has one value per quad edge, at 4 * quad + edge: entry 1 is edge 1 of quad 0,
    // entry 6 is edge 2 of quad 1. The quads across those edges keep 0, and the comparison below
    // requires that the values come back as given, not mirrored to the neighbour.
    in.quad_edge_sharpness[1] = 1.0f;
    in.quad_edge_sharpness[6] = 0.5f;
    in.corners = {7};
    in.quad_materials = {0, 0, 3, 3, 3, 1};
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    std::vector<std::string> warnings;
    const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), nullptr, &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(mesh.vertices, in.vertices);
    EXPECT_EQ(mesh.quads, in.quads);
    EXPECT_EQ(mesh.quad_edge_sharpness, in.quad_edge_sharpness);
    EXPECT_EQ(mesh.corners, in.corners);
    EXPECT_EQ(mesh.quad_materials, in.quad_materials);
    // Quads with materials but triangles without: none of the triangles (there are none).
    EXPECT_TRUE(mesh.triangle_materials.empty());
    // Without a region all six quads count as own.
    EXPECT_EQ(mesh.own_quads, 6u);
}

TEST(Object_control_mesh, each_face_takes_its_own_kinds_material_and_a_kind_without_runs_takes_0)
{
    // Triangles with a run array, quads without: the quads take 0, not a triangle's material.
    Control_mesh in = TESTING::quad_grid(2);
    // The triangles reuse the vertices of quad 0. The overlap does no harm, since nothing is
    // refined here and only the materials are read.
    in.triangles = {0, 1, 3, 1, 4, 3};
    in.triangle_materials = {5, 7};
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), nullptr, nullptr);
    EXPECT_EQ(mesh.triangle_materials, (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(mesh.quad_materials, (std::vector<uint32_t>{0, 0, 0, 0}));
    Base_region region;
    // Two triangles and one flag make triangle 1 own and triangle 0 the ring. Materials must
    // follow the region's order, not the object's, so {5, 7} turns into {7, 5}.
    region.quad_faces = {3};
    region.tri_faces = {1, 0};
    region.tri_ring_flags = {1};
    const Control_mesh part = control_mesh_of(*object, object->get_vectors(), &region, nullptr);
    EXPECT_EQ(part.triangle_materials, (std::vector<uint32_t>{7, 5}));
    EXPECT_EQ(part.quad_materials, (std::vector<uint32_t>{0}));
}

TEST(Object_control_mesh, region_puts_own_faces_first_and_drops_faces_the_object_lacks)
{
    std::unique_ptr<SCENE::Object_sds> object = make_object(TESTING::quad_grid(3));
    Base_region region;
    // Seven faces with five flags make 4 and 99 own and the other five the ring. The grid has
    // quads 0 to 8, so one number of each kind is out of range.
    region.quad_faces = {4, 99, 1, 3, 5, 7, 1000};
    region.quad_ring_flags = {1, 2, 4, 8, 1};
    std::vector<std::string> warnings;
    const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), &region, &warnings);
    // Both bad numbers are reported in a single warning that carries their count.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("2 region quad numbers"), std::string::npos) << warnings[0];
    // Face 99 was own, 1000 a ring face: one own face is left, then four ring faces.
    EXPECT_EQ(mesh.own_quads, 1u);
    ASSERT_EQ(mesh.quads.size(), 5u * 4);
    const std::vector<uint32_t>& all = object->get_quad_corners();
    // The object's quad numbers in the order they must come out. If a dropped own face did not
    // lower the own count, ring quad 1 would slip into its place and be output as part of the
    // region.
    const uint32_t kept[5] = {4, 1, 3, 5, 7};
    for (unsigned k = 0; k < 5; ++k)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(mesh.quads[4 * k + c], all[4 * kept[k] + c]);
}

TEST(Object_control_mesh, crease_record_past_the_values_is_ignored)
{
    Control_mesh in = TESTING::cube();
    in.quad_edge_sharpness.assign(24, 0.0f);
    in.quad_edge_sharpness[0] = 1.0f;
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    // A quad needs four crease values, one per edge, and an index two short of the end leaves room
    // for two. The record as a whole must be dropped rather than read past the array.
    object->edit_base_quads()[5].crease = uint32_t(object->get_creases().size()) - 2;
    std::vector<std::string> warnings;
    const Control_mesh mesh = control_mesh_of(*object, object->get_vectors(), nullptr, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    ASSERT_EQ(mesh.quad_edge_sharpness.size(), 24u);
    // Quad 0 keeps its crease: one bad record does not cost the other faces theirs.
    EXPECT_EQ(mesh.quad_edge_sharpness[0], 1.0f);
    // Entries 20 to 23 are the four edges of quad 5.
    for (unsigned e = 20; e < 24; ++e)
        EXPECT_EQ(mesh.quad_edge_sharpness[e], 0.0f);
}

TEST(Base_region_stream, round_trip_keeps_every_array_in_order)
{
    Base_region region;
    // The numbers are deliberately unsorted. Order carries meaning, because own faces come first
    // and each flag belongs to a ring face by position, so a reader or writer that sorted would
    // change the region.
    region.tri_faces = {7, 3, 9, 1};
    region.quad_faces = {2, 0};
    region.tri_ring_flags = {0x11, 0x30};
    region.quad_ring_flags = {0xf0};
    const std::vector<SERIAL::u8> bytes = bytes_of([&](SERIAL::Serializer* s) { region.serialize(s); });
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(bytes.data(), bytes.size());
    Base_region back;
    back.deserialize(&in);
    EXPECT_TRUE(in.is_valid());
    // Nothing may be left over, since a record that follows in the same stream starts where this
    // one ends.
    EXPECT_EQ(in.get_remaining(), 0u);
    EXPECT_EQ(back, region);
    EXPECT_EQ(bytes_of([&](SERIAL::Serializer* s) { back.serialize(s); }), bytes);
}

TEST(Base_region_stream, counts_the_stream_cannot_hold_fail_and_leave_the_region_empty)
{
    // Writes a region record by hand: triangle count and faces, quad count and faces, then the
    // flag count and flags of each kind. The flag counts are passed separately from the flags so
    // that they can lie, and no quad flags are written at all.
    auto stream = [](std::vector<SERIAL::u32> tri, std::vector<SERIAL::u32> quad, std::vector<SERIAL::u8> tflags,
                     SERIAL::u32 tflag_count, SERIAL::u32 qflag_count) {
        return bytes_of([&](SERIAL::Serializer* s) {
            s->write(SERIAL::u32(tri.size()));
            s->write_array(tri.data(), tri.size());
            s->write(SERIAL::u32(quad.size()));
            s->write_array(quad.data(), quad.size());
            s->write(tflag_count);
            s->write_array(tflags.data(), tflags.size());
            s->write(qflag_count);
        });
    };
    const std::vector<std::pair<const char*, std::vector<SERIAL::u8>>> cases = {
        {"triangle count past the end", bytes_of([](SERIAL::Serializer* s) {
             // The count promises about two billion faces with four bytes left to read. It has to
             // be checked against the rest of the stream before memory is reserved, or the reader
             // would ask for some 8 GiB.
             s->write(SERIAL::u32(0x7fffffff));
             s->write(SERIAL::u32(1));
         })},
        {"more triangle ring flags than triangles", stream({1}, {}, {1, 2}, 2, 0)},
        {"more quad ring flags than quads", stream({}, {}, {}, 0, 3)},
        {"stream cut inside the quad list", [&] {
             std::vector<SERIAL::u8> b = stream({1}, {4, 5, 6}, {}, 0, 0);
             // The full record is 32 bytes: five counts, of which four are stored, and the faces.
             // Cutting 12 leaves 20, which end after quad 5, so the count of three quads is no
             // longer covered.
             b.resize(b.size() - 12);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(c.second.data(), c.second.size());
        Base_region region;
        // The region starts with a face in it, so being empty afterwards shows that the failed
        // read cleared it and did not just leave it alone.
        region.tri_faces = {1};
        region.deserialize(&in);
        EXPECT_FALSE(in.is_valid()) << c.first;
        EXPECT_TRUE(region.empty()) << c.first;
    }
}

TEST(Sds_tess_job_stream, default_job_and_region_job_round_trip_byte_for_byte)
{
    const Sds_tess_job plain;
    EXPECT_EQ(plain.m_leaf_index, 0xFFFFFFFFu);
    Sds_tess_job job(DB::Tag(17), 4, 3);
    job.m_region.tri_faces = {5, 6};
    job.m_region.tri_ring_flags = {0x21};
    job.m_region.quad_faces = {8};
    // The default job covers the empty region and the second one own and ring faces, under the
    // same checks.
    const Sds_tess_job* jobs[] = {&plain, &job};
    for (const Sds_tess_job* original : jobs) {
        const std::vector<SERIAL::u8> bytes = bytes_of([&](SERIAL::Serializer* s) { original->serialize(s); });
        SERIAL::Buffer_deserializer in(nullptr);
        Sds_tess_job back;
        ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size()));
        EXPECT_EQ(back.m_scene_tag, original->m_scene_tag);
        EXPECT_EQ(back.m_leaf_index, original->m_leaf_index);
        EXPECT_EQ(back.m_level, original->m_level);
        EXPECT_EQ(back.m_region, original->m_region);
        EXPECT_EQ(bytes_of([&](SERIAL::Serializer* s) { back.serialize(s); }), bytes);
    }
}

// Pins down the ring flag layout: bit e is set when edge e of the ring face is shared with an own
// face, and bit 4 + c when corner c only touches one. Quad 7 lies below quad 12 and meets it with
// its top edge 2, giving 0x4. Quad 6 lies diagonally below and meets it with its corner 2, giving
// 0x40.
TEST(Region_ring, interior_quad_of_a_grid_takes_its_eight_neighbours)
{
    std::unique_ptr<SCENE::Object_sds> object = make_object(TESTING::quad_grid(5));
    const Base_region region = build_region(*object, {}, {12});
    ASSERT_EQ(region.quad_faces.size(), 9u);
    EXPECT_EQ(region.quad_faces[0], 12u);
    EXPECT_EQ(region.own_quads(), 1u);
    // Corners run (i,j), (i+1,j), (i+1,j+1), (i,j+1); edge e from corner e to e+1.
    const std::map<uint32_t, uint8_t> expected = {
        {6, 0x40}, {7, 0x4}, {8, 0x80}, {11, 0x2}, {13, 0x8}, {16, 0x20}, {17, 0x1}, {18, 0x10},
    };
    // A map is used because the order in which ring faces are gathered is not part of what is
    // checked.
    std::map<uint32_t, uint8_t> got;
    // Flags exist for ring faces alone. With one own face in front, the flag of face k is at k -
    // 1.
    for (size_t k = 1; k < region.quad_faces.size(); ++k)
        got[region.quad_faces[k]] = region.quad_ring_flags[k - 1];
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(region.tri_faces.empty());
}

TEST(Region_ring, ring_face_with_a_shared_edge_and_a_touching_opposite_corner_has_both_bits)
{
    // Own triangles (0, 1, 2) and (4, 5, 6); the ring triangle (2, 1, 4) shares edge 0 with
    // the first and touches the second at corner 2, whose edges it does not share.
    Control_mesh m;
    // Zero positions are enough, as the ring follows from shared vertex numbers and not from
    // geometry.
    m.vertices.assign(7 * 3, 0.0f);
    m.triangles = {0, 1, 2, 4, 5, 6, 2, 1, 4};
    std::unique_ptr<SCENE::Object_sds> object = make_object(m);
    const Base_region region = build_region(*object, {0, 1}, {});
    EXPECT_EQ(region.tri_faces, (std::vector<uint32_t>{0, 1, 2}));
    // Corners 0 and 1 also belong to an own face, but they are the ends of the shared edge 0, so
    // their bits 0x10 and 0x20 stay clear. Corner 2 is vertex 4 of the second own triangle and
    // sets 0x40.
    EXPECT_EQ(region.tri_ring_flags, (std::vector<uint8_t>{0x1 | 0x40}));
}

TEST(Region_ring, whole_mesh_has_no_ring_and_a_non_manifold_fan_ends)
{
    std::unique_ptr<SCENE::Object_sds> grid = make_object(TESTING::quad_grid(2));
    // With all faces own there is nothing left to form a ring, so no flags are made.
    const Base_region whole = build_region(*grid, {}, {0, 1, 2, 3});
    EXPECT_TRUE(whole.quad_ring_flags.empty());
    EXPECT_EQ(whole.quad_faces.size(), 4u);

    // Four triangles on one edge 0-1 and a fifth that meets them at vertex 0 only.
    Control_mesh fan;
    fan.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, -1, 1, 1, -1, 2, 1};
    // Triangles 0 to 3 have the edge between vertices 0 and 1 as their edge 0. A walk from face to
    // face around such an edge has no single next neighbour, so gathering the ring must neither
    // loop nor lose one of them.
    fan.triangles = {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5, 0, 6, 7};
    std::unique_ptr<SCENE::Object_sds> object = make_object(fan);
    const Base_region region = build_region(*object, {0}, {});
    EXPECT_EQ(region.tri_faces, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // The three triangles on the edge get bit 0 for their edge 0. The fifth meets vertex 0 with
    // its own corner 0, hence 0x10.
    EXPECT_EQ(region.tri_ring_flags, (std::vector<uint8_t>{0x1, 0x1, 0x1, 0x10}));
}

// Fractions are cut off silently, so 15.99 gives 15, while values outside the range are clamped
// with a warning. Range and NaN have to be tested on the float, because converting one that does
// not fit an integer is undefined in C++. The value -0.5 warns although truncation alone would
// give 0 as well. A method other than parametric gives level 0 and ignores the constant.
TEST(Static_region_level, parametric_constant_is_truncated_and_clamped)
{
    struct Case {
        uint8_t method;
        float u;
        uint32_t level;
        bool warns;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {SCENE::Approx::PARAMETRIC, 0.0f, 0, false},   {SCENE::Approx::PARAMETRIC, 3.7f, 3, false},
        {SCENE::Approx::PARAMETRIC, 15.99f, 15, false}, {SCENE::Approx::PARAMETRIC, 16.0f, 15, true},
        {SCENE::Approx::PARAMETRIC, 4e9f, 15, true},    {SCENE::Approx::PARAMETRIC, -0.5f, 0, true},
        {SCENE::Approx::PARAMETRIC, nan, 0, true},      {SCENE::Approx::LENGTH_3D, 5.0f, 0, false},
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        SCENE::Approx approx;
        approx.method = c.method;
        approx.const_u = c.u;
        EXPECT_EQ(level_of(approx, "blob"), c.level) << c.u;
        // The warning is recognised by the quoted object name, so its wording may change but the
        // name must stay in it.
        EXPECT_EQ(log.all_text().find("\"blob\"") != std::string::npos, c.warns) << c.u << log.all_text();
    }
}

TEST(Static_region_level, estimate_does_not_wrap)
{
    // A quad counts as two triangles: 10 + 2 * 3 = 16. Each level multiplies by four, so level 3
    // gives 16 * 64 = 1024.
    EXPECT_EQ(triangle_estimate(10, 3, 0), 16u);
    EXPECT_EQ(triangle_estimate(10, 3, 3), 16u * 64);
    const uint64_t most = 0xFFFFFFFFu;
    // The largest counts come to just under 3 * 2^62, which still fits 64 bits. This holds only
    // because the sum is made in 64 bits and the level stops at 15.
    EXPECT_EQ(triangle_estimate(most, most, 15), (3 * most) << 30);
    // Level 40 is treated as 15, that is 4^15 = 2^30. Shifting by 80 bits would be undefined.
    EXPECT_EQ(triangle_estimate(1, 0, 40), uint64_t(1) << 30);
}

typedef std::array<float, 9> Tri_key;

// Returns the smallest of the three rotations of a triangle's nine coordinates. Triangles that
// start at another corner thus compare equal, while reversed ones do not, so a flipped face is
// noticed.
Tri_key key_of(const float* a, const float* b, const float* c)
{
    Tri_key k[3] = {{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]},
                    {b[0], b[1], b[2], c[0], c[1], c[2], a[0], a[1], a[2]},
                    {c[0], c[1], c[2], a[0], a[1], a[2], b[0], b[1], b[2]}};
    return std::min({k[0], k[1], k[2]});
}

// Counts triangles by key, so that duplicates stay visible. The address of x is passed as a
// pointer to three floats, which relies on y and z following it directly, and at() throws if a
// corner number is out of range.
std::map<Tri_key, int> triangles_of(const SCENE::Object_tri& mesh)
{
    std::map<Tri_key, int> out;
    const auto& v = mesh.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3)
        ++out[key_of(&v.at(c[t]).x, &v.at(c[t + 1]).x, &v.at(c[t + 2]).x)];
    return out;
}

// Refines the whole object when region is null, otherwise the region with its ring. The caller
// owns the returned mesh. Refinement has to come before triangle_mesh, which reads the surface as
// it stands at that moment.
SCENE::Object_tri* tessellate(const SCENE::Object_sds& object, const Base_region* region, unsigned level)
{
    Subdiv_surface surface(control_mesh_of(object, object.get_vectors(), region, nullptr));
    surface.refine(level);
    return make_object_tri(surface.triangle_mesh());
}

// A periodic triangle torus (valence 6 everywhere) and a bumpy quad grid with a boundary, a
// sharp and a smooth crease: cut into regions of two faces, the region meshes are the whole
// mesh triangle for triangle, bit for bit.
TEST(Static_region_mesh, union_of_region_meshes_is_the_whole_mesh)
{
    const Control_mesh torus = TESTING::triangle_torus();
    Control_mesh grid = TESTING::quad_grid(5);
    grid.quad_edge_sharpness.assign(grid.quads.size(), 0.0f);
    // Quad 12 is column 2, row 2. Its edge 1 is shared with quad 13, and both fall into the same
    // region of two faces.
    grid.quad_edge_sharpness[4 * 12 + 1] = 1.0f;
    // Edge 2 of quad 7 is shared with quad 12, which belongs to another region. This crease
    // therefore runs along a region border, and the two sides must still compute identical points
    // on it.
    grid.quad_edge_sharpness[4 * 7 + 2] = 0.4f;
    grid.quad_materials.assign(25, 2);
    const std::pair<const char*, Control_mesh> meshes[] = {{"torus", torus}, {"grid", grid}};
    for (const auto& m : meshes) {
        std::unique_ptr<SCENE::Object_sds> object = make_object(m.second);
        for (unsigned level : {1u, 3u}) {
            std::unique_ptr<SCENE::Object_tri> whole(tessellate(*object, nullptr, level));
            const std::map<Tri_key, int> expected = triangles_of(*whole);
            std::map<Tri_key, int> seen;
            const uint32_t ntri = object->get_tri_count(), nquad = object->get_quad_count();
            // Faces are numbered through, triangles first and then quads, and taken in pairs. The
            // grid's 25 quads leave quad 24 as a region of its own, which is why the inner loop
            // also checks the end.
            for (uint32_t f = 0; f < ntri + nquad; f += 2) {
                std::vector<uint32_t> tris, quads;
                // A number below ntri is a triangle; the others are quads after subtracting ntri.
                for (uint32_t p = f; p < f + 2 && p < ntri + nquad; ++p)
                    (p < ntri ? tris : quads).push_back(p < ntri ? p : p - ntri);
                const Base_region region = build_region(*object, tris, quads);
                std::unique_ptr<SCENE::Object_tri> part(tessellate(*object, &region, level));
                // Only the region's own vertices are output, each once.
                std::vector<uint8_t> used(part->get_vector_count(), 0);
                for (uint32_t c : part->get_corners())
                    used.at(c) = 1;
                // An unused vertex would mean that points of the ring were written out along with
                // the region.
                EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << m.first;
                // The counts are added up over the regions, so a ring face wrongly output by a
                // neighbouring region shows up as 2.
                for (const auto& t : triangles_of(*part))
                    seen[t.first] += t.second;
            }
            // The size check tells a missing or extra triangle apart from one whose coordinates
            // differ, which the plain comparison below would not reveal.
            EXPECT_EQ(seen.size(), expected.size()) << m.first << " level " << level;
            EXPECT_TRUE(seen == expected) << m.first << " level " << level;
        }
    }
}

TEST(Object_tri_output, carries_normals_and_materials_per_triangle)
{
    Control_mesh in = TESTING::cube();
    in.quad_materials = {0, 1, 2, 3, 4, 5};
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    std::unique_ptr<SCENE::Object_tri> mesh(tessellate(*object, nullptr, 2));
    // 6 quads, 16 each at level 2, two triangles each.
    ASSERT_EQ(mesh->get_tri_count(), 6u * 16 * 2);
    const ATTR::Attribute* normals = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->get_listsize(), mesh->get_vector_count());
    // The values are read as packed floats, three per vertex, in the same order as the mesh's
    // vertices.
    const float* n = reinterpret_cast<const float*>(normals->get_values(0));
    for (uint32_t v = 0; v < mesh->get_vector_count(); ++v) {
        const SCENE::Vector3& p = mesh->get_vectors()[v];
        // Outward unit normals on a convex surface around the origin.
        EXPECT_NEAR(n[3 * v] * n[3 * v] + n[3 * v + 1] * n[3 * v + 1] + n[3 * v + 2] * n[3 * v + 2], 1.0f, 1e-5f);
        // The cube surrounds the origin, so an outward normal has a positive dot product with its
        // own vertex. A flipped winding would make it negative.
        EXPECT_GT(n[3 * v] * p.x + n[3 * v + 1] * p.y + n[3 * v + 2] * p.z, 0.0f);
    }
    const ATTR::Attribute* materials = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    ASSERT_NE(materials, nullptr);
    const ATTR::Rle_uint_array* runs = nullptr;
    // The attribute's value is a pointer to the run array, not the array itself. Copying its bytes
    // yields the pointer without reading the storage through a mismatched type.
    std::memcpy(&runs, materials->get_values(0), sizeof runs);
    // The size counts entries, one per triangle, not the runs they are packed into.
    ASSERT_EQ(runs->size(), uint64_t(mesh->get_tri_count()));
    // A quad gives 16 * 2 = 32 triangles and the output keeps face order, so triangle 31 still has
    // material 0 and triangle 32 has material 1.
    for (uint32_t t = 0; t < mesh->get_tri_count(); ++t)
        EXPECT_EQ((*runs)[t], t / 32);
}

} // namespace
} // namespace SDSTESS
} // namespace QV

namespace QV {
namespace SDSTESS {
namespace {

// The normals of every vertex of a triangle of `mesh`, as a count of vertices whose normal is
// not `expected` within 1e-5.
size_t normals_off(const SCENE::Object_tri& mesh, uint32_t tri, const float* expected)
{
    const float* n = reinterpret_cast<const float*>(mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL)->get_values(0));
    size_t off = 0;
    for (unsigned k = 0; k < 3; ++k) {
        // Normals are stored per vertex, so the triangle's corner number leads to its three
        // floats.
        const float* m = n + 3 * mesh.get_corners()[3 * tri + k];
        for (int i = 0; i < 3; ++i)
            off += std::fabs(m[i] - expected[i]) > 1e-5f ? 1 : 0;
    }
    return off;
}

TEST(Crease_normals, a_cube_with_sharp_edges_has_flat_faces_with_their_own_vertices)
{
    Control_mesh in = TESTING::cube();
    // Sharpness 1 on all 24 entries marks each cube edge from both of its faces.
    in.quad_edge_sharpness.assign(24, 1.0f);
    // Corners keep their places, so the sharp edges stay straight and the faces flat.
    in.corners = {0, 1, 2, 3, 4, 5, 6, 7};
    // The material is the number of the cube face here, which lets the refined triangles find
    // their way back to the face they came from.
    in.quad_materials = {0, 1, 2, 3, 4, 5};
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    std::unique_ptr<SCENE::Object_tri> mesh(tessellate(*object, nullptr, 2));
    // A face at level 2 has 5 * 5 = 25 points. Six faces that share none make 150, whereas a
    // smooth cube joined along its edges would have 6 * 16 + 2 = 98.
    EXPECT_EQ(mesh->get_vector_count(), 6u * 25);
    // Outward directions in the order of the fixture's cube faces, looked up by material number
    // below.
    const float axis[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    const ATTR::Attribute* materials = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, materials->get_values(0), sizeof runs);
    // If vertices were shared across a sharp edge, their normals would be a mix of two faces and
    // miss the axis.
    for (uint32_t t = 0; t < mesh->get_tri_count(); ++t)
        EXPECT_EQ(normals_off(*mesh, t, axis[(*runs)[t]]), 0u) << "triangle " << t;
}

TEST(Crease_normals, a_crease_splits_the_vertices_it_passes_and_not_those_it_ends_at)
{
    // A 4 x 4 grid: quads 5 and 6 share the edge x = 2 between y = 1 and 2 with quads 9 and 10
    // ... the sharp edges run along y = 2 from x = 1 to x = 3 (edge 2 of quads 5 and 6).
    struct Case {
        const char* what;
        std::vector<uint32_t> quads; // quads whose edge 2 is sharp
        uint32_t extra;              // vertices added by the split at level 1
    };
    const Case cases[] = {
        {"no crease", {}, 0},
        // One sharp edge: both of its ends are crease ends; only its refined mid point, where the
        // crease passes, is split.
        {"one sharp edge", {5}, 1},
        // Two: the middle vertex (2, 2) and the two mid points are split.
        {"two sharp edges", {5, 6}, 3},
    };
    for (const Case& c : cases) {
        Control_mesh in = TESTING::quad_grid(4);
        // 16 quads with four edges each.
        in.quad_edge_sharpness.assign(64, 0.0f);
        // The quads are in row 1, so edge 2 lies on y = 2. The sharpness is set from one side
        // only; the quads of row 2 keep 0 on the same edge.
        for (uint32_t q : c.quads)
            in.quad_edge_sharpness[4 * q + 2] = 1.0f;
        std::unique_ptr<SCENE::Object_sds> object = make_object(in);
        std::unique_ptr<SCENE::Object_tri> mesh(tessellate(*object, nullptr, 1));
        // Level 1 turns the 4 x 4 grid into 8 x 8 quads with 9 * 9 = 81 points, and splitting adds
        // to that. Two sharp edges give 81 + 3 = 84: the vertex between them and their two mid
        // points get a second copy, the outer ends do not.
        EXPECT_EQ(mesh->get_vector_count(), 81u + c.extra) << c.what;
        // Splitting duplicates vertices but makes no faces: 64 quads remain 128 triangles in all
        // three cases.
        EXPECT_EQ(mesh->get_tri_count(), 128u) << c.what;
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
