// Subdivision surfaces and free-form objects: building, checks, dumps and refused streams.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_sds.h"

#include <gtest/gtest.h>

using namespace QV;
using namespace QV::SCENE;

namespace {

// Builds subdivision surfaces and free-form objects by hand, checks their links and dump texts,
// and sends them through a stream. Objects are written by their own serialize call and read into
// an object that already exists, so the reader needs no manager to construct a class. The refusal
// tests share one scheme: first show that an untouched object reads back to the same bytes, then
// spoil one field, write again and expect the read to fail. The spoiled field is thus the reason
// for the refusal.
std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

Object_sds surface_with(unsigned int vectors, unsigned int flags)
{
    Object_sds sds;
    for (unsigned int i = 0; i < vectors; ++i)
        sds.add_vector(make_vector3(float(i), 0, 0));
    // The number of corner flags is chosen apart from the number of vectors, so that a test can
    // make them disagree.
    sds.edit_corner_flags().assign(flags, 0);
    return sds;
}

} // namespace

TEST(Object_sds, creases_and_hierarchy_links)
{
    Object_sds sds = surface_with(8, 8);
    const float three[] = {1, 2, 3};
    const float four[] = {1, 2, 3, 4};
    EXPECT_EQ(sds.add_crease(three, 3), 0u);
    // The result is the index where the new values start: the first three occupy 0 to 2, so the
    // next four begin at 3.
    EXPECT_EQ(sds.add_crease(four, 4), 3u);
    for (int t = 0; t < 6; ++t)
        sds.add_tri(Tri{{0, 1, 2}});
    // Base records are sized separately from the triangles. Six are needed, since the next call
    // attaches to base triangle 5.
    sds.edit_base_tris().resize(6);
    const unsigned int v[6] = {0, 1, 2, 3, 4, 5};
    // With UNASSIGNED as the slot, the first argument names a base triangle, and the new face
    // becomes its root.
    EXPECT_EQ(sds.add_hiratri(5, UNASSIGNED, v), 0u);
    EXPECT_EQ(sds.get_base_tris()[5].root, 0u);
    // With a real slot, the first argument names a parent face instead: face 1 becomes child 2 of
    // face 0.
    EXPECT_EQ(sds.add_hiratri(0, 2, v), 1u);
    EXPECT_EQ(sds.get_hiratris()[0].children[2], 1u);
    EXPECT_TRUE(sds.get_prim_types().has(PRIM_TRI_HIRA));
    EXPECT_TRUE(sds.check_consistency(nullptr));
    // The type test also accepts the id of the triangle and quad base class, not just the object's
    // own.
    EXPECT_TRUE(sds.is_type_of(Object_triquad::CLASS_ID));
    EXPECT_FALSE(sds.is_type_of(make_class_id('_', 'O', 'b', 'P')));
}

TEST(Object_sds, consistency_table)
{
    struct Case {
        const char* what;
        unsigned int flags;
        bool quad_crease_at_last_but_two; // else the triangle's
        bool expected;
    };
    // Five crease values are stored. Starting at index 2 leaves three, enough for a triangle's
    // edges but one short for a quad. The first row therefore fails through its crease although
    // its flags are right, and the second fails through having 7 flags for 8 vectors.
    const Case cases[] = {
        {"one corner flag per vector", 8, true, false},
        {"a corner flag missing", 7, false, false},
        {"triangle crease at the last but two", 8, false, true},
    };
    for (const Case& c : cases) {
        Object_sds sds = surface_with(8, c.flags);
        const float five[] = {1, 2, 3, 4, 5};
        sds.add_crease(five, 5);
        sds.add_tri(Tri{{0, 1, 2}});
        sds.add_quad(Quad{{0, 1, 2, 3}});
        // One base record per face, so that missing records are not what fails the check.
        sds.edit_base_tris().resize(1);
        sds.edit_base_quads().resize(1);
        if (c.quad_crease_at_last_but_two)
            sds.edit_base_quads()[0].crease = 2;
        else
            sds.edit_base_tris()[0].crease = 2;
        EXPECT_EQ(sds.check_consistency(nullptr), c.expected) << c.what;
    }
    LOG::TESTING::Log_capture log;
    // Uneven counts of two triangles and one quad would reveal exchanged numbers in the dump line.
    Object_sds dumped = surface_with(0, 0);
    dumped.add_tri(Tri{{0, 0, 0}});
    dumped.add_tri(Tri{{0, 0, 0}});
    dumped.add_quad(Quad{{0, 0, 0, 0}});
    dumped.dump();
    EXPECT_TRUE(log.has("SDS object: 2 tris + 1 quads + 0 htris + 0 hquads + 0 vec"));
}

TEST(Object_sds, streams_with_looping_or_missing_faces_are_refused)
{
    struct Case {
        const char* what;
        std::function<void(Object_sds&)> change;
    };
    // The surface below has a single vector, so index 0 is the one valid vertex.
    const unsigned int v[6] = {0, 0, 0, 0, 0, 0};
    // In the unspoiled surface face 0 is the root and face 1 its child 0. Giving face 1 the child
    // 0 closes a loop, giving it the child 1 makes it its own child, and 9 lies beyond the two
    // faces. Following such links would never end or would leave the array.
    const Case cases[] = {
        {"a base triangle missing", [](Object_sds& s) { s.edit_base_tris().clear(); }},
        {"a child loops to its parent",
         [](Object_sds& s) { s.edit_hiratris()[1].children[0] = 0; }},
        {"a face is its own child", [](Object_sds& s) { s.edit_hiratris()[1].children[3] = 1; }},
        {"a child beyond the faces", [](Object_sds& s) { s.edit_hiratris()[0].children[1] = 9; }},
    };
    LOG::TESTING::Log_capture log;
    for (const Case& c : cases) {
        Object_sds sds = surface_with(1, 1);
        sds.add_tri(Tri{{0, 0, 0}});
        sds.edit_base_tris().resize(1);
        sds.add_hiratri(0, UNASSIGNED, v);
        sds.add_hiratri(0, 0, v);
        {
            // The unchanged surface must be accepted first, otherwise a refusal below would prove
            // nothing about the change.
            const std::vector<uint8_t> good = body_of(sds);
            SERIAL::Buffer_deserializer reader(nullptr);
            Object_sds read;
            ASSERT_TRUE(reader.deserialize(&read, good.data(), good.size()));
            EXPECT_EQ(body_of(read), good);
        }
        c.change(sds);
        const std::vector<uint8_t> bytes = body_of(sds);
        SERIAL::Buffer_deserializer reader(nullptr);
        // A fresh target, so nothing from the accepted read remains in it.
        Object_sds read;
        EXPECT_FALSE(reader.deserialize(&read, bytes.data(), bytes.size())) << c.what;
    }
}

TEST(Object_ffs, bases_dumps_and_streams)
{
    EXPECT_EQ(Basis().describe(), "   Basis: Bezier, degree 3");
    EXPECT_EQ(Basis(BASIS_BSPLINE, true, 2).describe(), "   Basis: rational B-spline, degree 2");
    Basis illegal;
    // 5 is no basis type. The description must still be produced and mark the type as illegal.
    illegal.type = Basis_type(5);
    EXPECT_EQ(illegal.describe(), "   Basis: ILLEGAL, degree 3");

    Object_ffs ffs;
    for (int i = 0; i < 9; ++i)
        ffs.add_vector(make_vector3(float(i), 0, 0));
    // The surfaces use parameters 0 to 5 and the curves share 6 and 7, so ten are enough.
    ffs.edit_parameters().assign(10, 0.5);
    ffs.edit_curve_points().resize(6);
    // One weight per curve point, needed because curve 1 is rational.
    ffs.edit_curve_weights().assign(6, 1.0);
    for (int s = 0; s < 2; ++s) {
        Surface surface;
        surface.basis_u = Basis(BASIS_BSPLINE, false, 2);
        surface.param_index = 2 * s;
        surface.param_u = 2;
        surface.param_v = 2;
        // Surface 0 uses control vectors 0 to 3 and surface 1 uses 4 to 7, within the nine added.
        surface.ctl_index = 4 * s;
        surface.ctl_count = 4;
        surface.first_curve = s;
        // Surface 0 has curve 0, and surface 1 has curves 1 and 2, which makes up the three curves
        // built below.
        surface.curve_count = 1 + s;
        ffs.edit_surfaces().push_back(surface);
    }
    for (int c = 0; c < 3; ++c) {
        Curve curve;
        curve.type = c;
        curve.basis = Basis(BASIS_BEZIER, c == 1, 1);
        curve.param_index = 6;
        curve.param_count = 2;
        // Three curves of two points take up the six curve points exactly.
        curve.ctl_index = 2 * c;
        curve.ctl_count = 2;
        ffs.edit_curves().push_back(curve);
    }
    const std::vector<uint8_t> bytes = body_of(ffs);
    {
        SERIAL::Buffer_deserializer reader(nullptr);
        Object_ffs read;
        ASSERT_TRUE(reader.deserialize(&read, bytes.data(), bytes.size()));
        EXPECT_EQ(body_of(read), bytes);
        EXPECT_TRUE(read.get_curves()[1].basis.rational);
        EXPECT_EQ(read.get_curves()[2].type, 2);
    }
    LOG::TESTING::Log_capture log;
    Object_ffs one;
    one.edit_surfaces().resize(1);
    one.dump();
    // The object lines without the curve line, then two basis lines and two surface lines.
    EXPECT_EQ(log.texts().size(), 2u + 4u);
    // The single surface has no curves, so the curve line is left out of the dump.
    EXPECT_FALSE(log.contains("curves"));
    EXPECT_TRUE(log.has("   ffs object: Surface 0: ctl_index=0, ctl_count=0"));

    struct Case {
        const char* what;
        std::function<void(Object_ffs&)> change;
    };
    // Each change steps past an array: 2 + 2 + 9 parameters exceed 10, control vectors 6 to 9
    // exceed nine, and curves from 1 with count 3 exceed three. The index 0xFFFFFFFF plus 2 wraps
    // to 1 in 32 bits, so a plain sum would look valid. The last makes a surface rational although
    // no control weights were added.
    const Case cases[] = {
        {"surface parameters beyond", [](Object_ffs& f) { f.edit_surfaces()[1].param_v = 9; }},
        {"control vectors beyond", [](Object_ffs& f) { f.edit_surfaces()[1].ctl_index = 6; }},
        {"curves beyond", [](Object_ffs& f) { f.edit_surfaces()[1].curve_count = 3; }},
        {"curve points beyond", [](Object_ffs& f) { f.edit_curves()[2].ctl_index = 0xFFFFFFFFu; }},
        {"rational surface without weights",
         [](Object_ffs& f) { f.edit_surfaces()[0].basis_v.rational = true; }},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that each case starts from the accepted object with a single change.
        Object_ffs changed(ffs);
        c.change(changed);
        const std::vector<uint8_t> bad = body_of(changed);
        SERIAL::Buffer_deserializer reader(nullptr);
        Object_ffs read;
        EXPECT_FALSE(reader.deserialize(&read, bad.data(), bad.size())) << c.what;
    }
}
