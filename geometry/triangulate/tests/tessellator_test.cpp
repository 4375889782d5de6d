// The polygon tessellator on polygon objects: which primitives become which triangles, the
// quad rule, projection, carried attributes and materials, and the primitives it must skip.
#include "geometry/triangulate/triangulate.h"
#include "geometry/triangulate/triangulate_poly_tessellator.h"

#include "base/log/testing/log_capture.h"
#include "geometry/triangulate/testing/poly_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace QV;
using namespace QV::TRIANGULATE_TEST;
using QV::SCENE::Object_poly;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using QV::SCENE::Vector3;

namespace {

// One primitive in the form add_prim_shared takes: its kind, then the vertex numbers of its
// corners in order. A hole belongs to the polygon listed before it, so the order within a list of
// these matters.
struct Prim {
    SCENE::Object_prim_type kind;
    std::vector<uint32_t> corners;
};

// Builds an object whose primitives share one vertex list. Corner numbers are passed on unchecked
// here, which lets a test name a vertex the list does not have. The convex flag is set for the
// whole object, not for one primitive.
std::unique_ptr<Object_poly> make(const std::vector<Vector3>& vectors, const std::vector<Prim>& prims,
                                  bool convex)
{
    std::unique_ptr<Object_poly> object(new Object_poly);
    object->edit_vectors() = vectors;
    object->set_convex(convex);
    for (const Prim& p : prims)
        object->edit_connectivity().add_prim_shared(p.kind, int(p.corners.size()), p.corners.data());
    return object;
}

Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

// With keep_quads the result is an Object_triquad behind an Object_tri pointer, and only then may
// a caller cast it back. Triangle corners keep the object's vertex numbers, so the tests look
// positions up in the list they built the object from.
std::unique_ptr<Object_tri> tessellate(const Object_poly& object, bool keep_quads)
{
    std::unique_ptr<Object_tri> out(keep_quads ? new Object_triquad : new Object_tri);
    SCENE::Access_object<Object_poly> access(&object, nullptr);
    TRIANGULATE::Poly_tessellator tessellator(access, out.get(), keep_quads);
    tessellator.run();
    return out;
}

typedef std::array<uint32_t, 3> T3;
// Corners are listed in stored order, so a comparison with an expected list also checks the
// winding and the starting corner of each triangle.
std::vector<T3> triangles(const Object_tri& mesh)
{
    std::vector<T3> out;
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t)
        out.push_back(T3{{mesh.get_corners()[3 * t], mesh.get_corners()[3 * t + 1], mesh.get_corners()[3 * t + 2]}});
    return out;
}

// Normal (unnormalised) of triangle t.
Vector3 normal(const Object_tri& mesh, const std::vector<Vector3>& vectors, uint32_t t)
{
    const Vector3& a = vectors[mesh.get_corners()[3 * t]];
    const Vector3& b = vectors[mesh.get_corners()[3 * t + 1]];
    const Vector3& c = vectors[mesh.get_corners()[3 * t + 2]];
    // The normal is the cross product of edges a-b and a-c. Its direction follows the winding and
    // its length is twice the triangle's area, which is why area_sum halves it.
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return v3(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
}

// Sums unsigned areas, so a triangle that is turned over or overlaps another adds to the total
// rather than cancelling out.
double area_sum(const Object_tri& mesh, const std::vector<Vector3>& vectors)
{
    double sum = 0;
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        const Vector3 n = normal(mesh, vectors, t);
        sum += std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z) / 2;
    }
    return sum;
}

// A zigzag between y = 0 and y = 1. Read as a strip, its seven points give five triangles of area
// 0.5 each, 2.5 in all.
const std::vector<Vector3> s_row = {v3(0, 0), v3(0, 1), v3(1, 0), v3(1, 1), v3(2, 0), v3(2, 1), v3(3, 0)};
// Six points at 45 degree steps from 0 to 225 degrees, convex and counter-clockwise, so a fan from
// the first point cannot fold over.
const std::vector<Vector3> s_disc = {v3(1, 0), v3(0.7f, 0.7f), v3(0, 1), v3(-0.7f, 0.7f), v3(-1, 0), v3(-0.7f, -0.7f)};

// The vectors pointer also serves as a mark: the test compares it with s_row to decide whether
// there is an area to check.
struct Unroll_case {
    const char* name;
    SCENE::Object_prim_type kind;
    bool convex_object;
    const std::vector<Vector3>* vectors;
};

// Strips, fans and convex polygons give all their triangles, whatever the object's flag.
TEST(Poly_tessellator, strips_fans_and_convex_polygons_emit_every_triangle)
{
    const Unroll_case cases[] = {
        {"strip", SCENE::PRIM_TRI_STRIP, false, &s_row},     {"strip convex", SCENE::PRIM_TRI_STRIP, true, &s_row},
        {"fan", SCENE::PRIM_TRI_FAN, false, &s_disc},        {"fan convex", SCENE::PRIM_TRI_FAN, true, &s_disc},
        {"poly_convex", SCENE::PRIM_POLY_CONVEX, false, &s_disc}, {"poly_convex convex", SCENE::PRIM_POLY_CONVEX, true, &s_disc},
    };
    for (const Unroll_case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = uint32_t(c.vectors->size());
        std::vector<uint32_t> corners(n);
        for (uint32_t i = 0; i < n; ++i)
            corners[i] = i;
        // A second primitive keeps the object off the pure-triangle path.
        auto object = make(*c.vectors, {{c.kind, corners}, {SCENE::PRIM_TRI, {0, 1, 2}}}, c.convex_object);
        auto mesh = tessellate(*object, false);
        // The seven points of s_row give 5 triangles and the six of s_disc give 4; the added
        // PRIM_TRI makes that 6 and 5.
        ASSERT_EQ(mesh->get_tri_count(), n - 2 + 1);
        // Every triangle of the primitive turns the same way as its first.
        const Vector3 first = normal(*mesh, *c.vectors, 0);
        // Stops one short of the end, because the last triangle comes from the added primitive and
        // not from the one under test.
        for (uint32_t t = 0; t + 1 < mesh->get_tri_count(); ++t) {
            const Vector3 nt = normal(*mesh, *c.vectors, t);
            // In a strip, plain runs of three corners alternate in winding, so each second
            // triangle needs two corners swapped. Without the swap this product would be negative
            // for odd t.
            EXPECT_GT(nt.x * first.x + nt.y * first.y + nt.z * first.z, 0) << t;
        }
        // Zero stands for "no area to check", which is the case for the disc shapes.
        const double expected = c.vectors == &s_row ? 2.5 : 0;
        if (expected > 0) {
            // The 0.5 taken off is the added triangle 0, 1, 2, which lies over the strip's first
            // triangle and is counted a second time.
            EXPECT_NEAR(area_sum(*mesh, *c.vectors) - 0.5, expected, 1e-6);
        }
    }
}

// Corner 3 of the L is reflex, so the polygon is not convex. The flag alone picks the method: it
// is believed without a look at the shape.
TEST(Poly_tessellator, l_hexagon_is_ear_clipped_or_fanned_by_the_convex_flag)
{
    const std::vector<Vector3> l = {v3(0, 0), v3(2, 0), v3(2, 1), v3(1, 1), v3(1, 2), v3(0, 2)};
    const std::vector<uint32_t> c = {0, 1, 2, 3, 4, 5};
    auto clipped = tessellate(*make(l, {{SCENE::PRIM_POLY, c}}, false), false);
    ASSERT_EQ(clipped->get_tri_count(), 4u);
    // A 2 x 2 square less the missing 1 x 1 corner leaves 3.
    EXPECT_NEAR(area_sum(*clipped, l), 3.0, 1e-6);
    auto fanned = tessellate(*make(l, {{SCENE::PRIM_POLY, c}}, true), false);
    // The exact list matters here: a fan starts each triangle at corner 0 and takes the remaining
    // corners in order.
    EXPECT_EQ(triangles(*fanned), (std::vector<T3>{{{0, 1, 2}}, {{0, 2, 3}}, {{0, 3, 4}}, {{0, 4, 5}}}));
}

TEST(Poly_tessellator, small_polygons_are_not_dropped)
{
    // Twice its area is 6e-8: an absolute bound of 1e-6 would refuse it.
    for (float scale : {1e-4f, 1.0f, 1e4f}) {
        std::vector<Vector3> l = {v3(0, 0), v3(2, 0), v3(2, 1), v3(1, 1), v3(1, 2), v3(0, 2)};
        // Besides resizing the L, this lifts it to z = 5 * scale, so its plane does not pass
        // through the origin.
        for (Vector3& p : l)
            p = v3(p.x * scale, p.y * scale, 5 * scale);
        auto mesh = tessellate(*make(l, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4, 5}}}, false), false);
        EXPECT_EQ(mesh->get_tri_count(), 4u) << scale;
        // Area grows with the square of the scale, and the tolerance has to follow. At 1e-4 the
        // area is 3e-8 and the allowed error 1e-13; a fixed 1e-5 would accept even an empty mesh
        // there.
        EXPECT_NEAR(area_sum(*mesh, l), 3.0 * scale * scale, 1e-5 * scale * scale) << scale;
    }
}

TEST(Poly_tessellator, quads_stay_or_split_by_the_rule)
{
    const std::vector<Vector3> square = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1), v3(5, 5), v3(6, 5), v3(5, 6)};
    // A triangle beside the quad keeps the mesh off the quads-only path.
    const std::vector<Prim> prims = {{SCENE::PRIM_QUAD, {0, 1, 2, 3}}, {SCENE::PRIM_TRI, {4, 5, 6}}};
    auto kept = tessellate(*make(square, prims, false), true);
    auto* triquad = static_cast<Object_triquad*>(kept.get());
    EXPECT_EQ(triquad->get_quad_corners(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(triquad->is_triangles_only());
    // The kept quad lives in its own corner list and is not counted as triangles; the one triangle
    // is the separate PRIM_TRI.
    EXPECT_EQ(kept->get_tri_count(), 1u);
    auto split = tessellate(*make(square, prims, false), false);
    // Primitives come out in input order, so the two halves of the quad stand before triangle 4,
    // 5, 6.
    EXPECT_EQ(triangles(*split), (std::vector<T3>{{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}}));
    // A dart: corner 3 is reflex, so the cut runs along 1-3.
    const std::vector<Vector3> dart = {v3(0, 0), v3(2, 1), v3(0, 2), v3(0.5f, 1)};
    // A cut along 0-2 would run on x = 0, outside the dart, whose notch reaches in to x = 0.5.
    auto darted = tessellate(*make(dart, {{SCENE::PRIM_QUAD, {0, 1, 2, 3}}}, false), false);
    EXPECT_EQ(triangles(*darted), (std::vector<T3>{{{0, 1, 3}}, {{1, 2, 3}}}));
}

// Asks the rule directly, with no object around it. The keep request is honoured for the convex
// square, but each dart is cut although it asks to be kept. The cut starts at the reflex corner:
// 1-3 when that is corner 1 or 3, and 0-2 when it is corner 0.
TEST(Poly_tessellator, quad_split_rule_table)
{
    struct Case {
        const char* name;
        Vector3 p[4];
        bool keep;
        TRIANGULATE::Quad_split expected;
    };
    const Case cases[] = {
        {"planar convex kept", {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)}, true, TRIANGULATE::QUAD_KEEP},
        {"planar convex split", {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)}, false, TRIANGULATE::QUAD_DIAGONAL_02},
        {"dart at 3", {v3(0, 0), v3(2, 1), v3(0, 2), v3(0.5f, 1)}, true, TRIANGULATE::QUAD_DIAGONAL_13},
        {"dart at 1", {v3(0, 2), v3(0.5f, 1), v3(0, 0), v3(2, 1)}, true, TRIANGULATE::QUAD_DIAGONAL_13},
        {"dart at 0", {v3(1, 0.5f), v3(2, 0), v3(2, 2), v3(0, 0)}, true, TRIANGULATE::QUAD_DIAGONAL_02},
        {"bowtie in plane", {v3(0, 0), v3(1, 1), v3(1, 0), v3(0, 1)}, false, TRIANGULATE::QUAD_FOLDED_0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRIANGULATE::quad_split_rule(c.p, c.keep), c.expected) << c.name;
}

TEST(Poly_tessellator, hole_in_a_convex_flagged_object_is_ignored)
{
    const Polygon2 p = holes_grid(1);
    auto object = make_object(p);
    object->set_convex(true);
    auto mesh = tessellate(*object, false);
    // Under the convex flag the outer square is fanned into two triangles and no corner of the
    // hole appears in them.
    EXPECT_EQ(triangles(*mesh), (std::vector<T3>{{{0, 1, 2}}, {{0, 2, 3}}}));
    object->set_convex(false);
    auto cut = tessellate(*object, false);
    // The same object without the flag now has its hole cut out: 3 x 3 less one unit square is 8.
    EXPECT_NEAR(area_sum(*cut, object->get_vectors()), 8.0, 1e-5);
}

TEST(Poly_tessellator, projection_keeps_the_polygons_facing)
{
    // The same L in each axis plane, facing both ways: the triangles face as the polygon does.
    const float l[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (int axis = 0; axis < 3; ++axis)
        for (int flip = 0; flip < 2; ++flip) {
            std::vector<Vector3> vectors;
            for (int i = 0; i < 6; ++i) {
                // Reading the points backwards reverses the winding, so the flipped polygon faces
                // down the axis.
                const float a = l[flip ? 5 - i : i][0], b = l[flip ? 5 - i : i][1];
                float c[3] = {0, 0, 0};
                // The plane's two axes are taken in cyclic order (y, z for x; z, x for y; x, y for
                // z). That makes the unflipped, counter-clockwise L face the positive axis in all
                // three planes, so one sign serves them all.
                c[(axis + 1) % 3] = a;
                c[(axis + 2) % 3] = b;
                c[axis] = 3;
                vectors.push_back(v3(c[0], c[1], c[2]));
            }
            auto mesh = tessellate(*make(vectors, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4, 5}}}, false), false);
            ASSERT_EQ(mesh->get_tri_count(), 4u) << axis << flip;
            const float sign = flip ? -1.0f : 1.0f;
            for (uint32_t t = 0; t < 4; ++t) {
                const Vector3 n = normal(*mesh, vectors, t);
                // The polygon lies square to the axis, so this single component of the normal
                // tells which way the triangle faces.
                const float along = axis == 0 ? n.x : axis == 1 ? n.y : n.z;
                EXPECT_GT(sign * along, 0) << axis << flip << t;
            }
            EXPECT_NEAR(area_sum(*mesh, vectors), 3.0, 1e-6);
        }
}

// Each case pairs input that must be refused with a sound polygon, to show that one bad primitive
// costs a warning and not the rest of the mesh.
TEST(Poly_tessellator, unbacked_primitives_are_skipped_with_a_warning)
{
    struct Case {
        const char* name;
        std::vector<Vector3> vectors;
        std::vector<Prim> prims;
        const char* warning;
    };
    // The point (1, 1) makes a notch at corner 3, so this polygon is not convex. It has five
    // corners and gives three triangles.
    const std::vector<Vector3> five = {v3(0, 0), v3(2, 0), v3(2, 2), v3(1, 1), v3(0, 2)};
    std::vector<Vector3> with_nan = five;
    with_nan[3].x = NAN;
    const Case cases[] = {
        {"vertex past the vectors", five, {{SCENE::PRIM_POLY, {0, 1, 2, 99, 4}}}, "vertex numbers past"},
        {"not finite", with_nan, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4}}}, "not finite"},
        {"orphan hole", five, {{SCENE::PRIM_POLY_HOLE, {0, 1, 2}}}, "no polygon before them"},
        {"line", {v3(0, 0), v3(1, 1), v3(2, 2), v3(3, 3), v3(4, 4)}, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4}}},
         "no area"},
        {"point", {v3(1, 1), v3(1, 1), v3(1, 1), v3(1, 1), v3(1, 1)}, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4}}},
         "no area"},
        {"short triangle", five, {{SCENE::PRIM_TRI, {0, 1}}, {SCENE::PRIM_QUAD, {0, 1, 2, 4}}}, "vertex numbers past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LOG::TESTING::Log_capture log;
        // A good polygon after the bad one still comes out.
        std::vector<Vector3> vectors = c.vectors;
        // Vertex numbers from here on belong to the good polygon. The list grows to ten entries,
        // so number 99 of the first case is still past its end.
        const uint32_t base = uint32_t(vectors.size());
        for (const Vector3& p : five)
            vectors.push_back(v3(p.x + 10, p.y, p.z));
        std::vector<Prim> prims = c.prims;
        // The good polygon has to come last: placed before the orphan hole, it would give that
        // hole a polygon to belong to.
        prims.push_back({SCENE::PRIM_POLY, {base, base + 1, base + 2, base + 3, base + 4}});
        auto mesh = tessellate(*make(vectors, prims, false), false);
        EXPECT_TRUE(log.contains(c.warning));
        // Counts only triangles made wholly of the good polygon's vertices. In the "short
        // triangle" case the quad beside the bad triangle may give triangles too, so the mesh's
        // total would prove nothing.
        uint32_t good = 0;
        for (const T3& t : triangles(*mesh))
            good += t[0] >= base && t[1] >= base && t[2] >= base;
        EXPECT_EQ(good, 3u);
    }
}

TEST(Poly_tessellator, materials_and_corner_attributes_follow_their_primitives)
{
    const std::vector<Vector3> vectors = {v3(0, 0), v3(2, 0), v3(2, 1), v3(1, 1), v3(1, 2), v3(0, 2), v3(5, 5), v3(6, 5), v3(5, 6)};
    auto object = make(vectors, {{SCENE::PRIM_POLY, {0, 1, 2, 3, 4, 5}}, {SCENE::PRIM_TRI, {6, 7, 8}}}, false);
    auto* runs = new ATTR::Rle_uint_array;
    // One run per primitive, as value and length: 7 for the L and 3 for the triangle.
    runs->push_back(7, 1);
    runs->push_back(3, 1);
    ATTR::Attribute_ptr material(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1,
                                                             1, SCENE::OBJ_PER_OBJECT));
    // The attribute's value is a pointer to the runs, so the bytes of the pointer are copied in,
    // not the array itself.
    std::memcpy(material->set_values(0), &runs, sizeof runs);
    object->get_attributes().attach(material);
    // Texture coordinates by corner: corner c names value 8 - c.
    auto* uv = new SCENE::Attribute_object_shared(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 9, 9);
    // The reversed numbering tells a carried index from a copied corner number; the two agree only
    // at corner 4.
    for (uint32_t c = 0; c < 9; ++c)
        uv->get_indices()[c] = 8 - c;
    object->get_attributes().attach(ATTR::Attribute_ptr(uv));
    auto mesh = tessellate(*object, false);
    ASSERT_EQ(mesh->get_tri_count(), 5u);
    const ATTR::Attribute* out_material = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    ASSERT_TRUE(out_material);
    const ATTR::Rle_uint_array* out_runs = nullptr;
    std::memcpy(&out_runs, out_material->get_values(0), sizeof out_runs);
    // The L becomes four triangles, so its single material entry has to be repeated for each of
    // them.
    for (uint32_t t = 0; t < 4; ++t)
        EXPECT_EQ((*out_runs)[t], 7u);
    EXPECT_EQ((*out_runs)[4], 3u);
    const auto* out_uv = static_cast<const SCENE::Attribute_object_shared*>(mesh->get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
    ASSERT_TRUE(out_uv);
    // The static_cast above checks nothing, so the class id is confirmed before the indices are
    // read.
    ASSERT_TRUE(out_uv->get_class_id() == SCENE::Attribute_object_shared::CLASS_ID);
    ASSERT_EQ(out_uv->get_indices().size(), mesh->get_corners().size());
    // The shared vertex list is the identity here, so a corner's vector is its corner number.
    for (size_t k = 0; k < mesh->get_corners().size(); ++k)
        EXPECT_EQ(out_uv->get_indices()[k], 8 - mesh->get_corners()[k]);
}

// The object holds nothing but a quad, so its material must end up under the quad attribute when
// the quad is kept, and under the triangle attribute when it is split.
TEST(Poly_tessellator, outputs_without_triangles_or_quads_lose_their_material_runs)
{
    const std::vector<Vector3> square = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)};
    auto object = make(square, {{SCENE::PRIM_QUAD, {0, 1, 2, 3}}}, true);
    auto* runs = new ATTR::Rle_uint_array;
    runs->push_back(2, 1);
    ATTR::Attribute_ptr material(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1,
                                                             1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(material->set_values(0), &runs, sizeof runs);
    object->get_attributes().attach(material);
    auto kept = tessellate(*object, true);
    EXPECT_FALSE(kept->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
    EXPECT_TRUE(kept->get_attributes().lookup(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX));
    // Runs on the same object again, so the first run must have left the object's own material in
    // place.
    auto split = tessellate(*object, false);
    EXPECT_TRUE(split->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
}

TEST(Poly_tessellator, hostile_shapes_through_the_object)
{
    for (const Polygon2& p : {star(2000, 10, 9), comb(30), spiral(4, 48), holes_grid(6), touching_holes(),
                              collinear_and_duplicates(), spiked(), star_with_holes(300, 20)}) {
        SCOPED_TRACE(p.name);
        auto object = make_object(p);
        // check_coverage below takes corner numbers as point numbers of p, so the object must list
        // its vectors in the order of the polygon's loops.
        auto mesh = tessellate(*object, false);
        std::vector<Tri3> tris;
        for (const T3& t : triangles(*mesh))
            tris.push_back(Tri3{{t[0], t[1], t[2]}});
        const Coverage cover = check_coverage(p, tris, 3000, 17);
        // The bound is a fraction of the expected area, as the shapes differ widely in size.
        EXPECT_NEAR(cover.triangle_area, cover.expected_area, 1e-6 * cover.expected_area) << cover.describe();
        EXPECT_EQ(cover.wrong_winding + cover.uncovered + cover.covered_twice + cover.stray, 0u) << cover.describe();
    }
}

} // namespace
