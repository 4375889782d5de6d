// Surface derivatives against planar maps and an analytic cylinder, degenerate texture maps,
// refined meshes and the attribute that computes them on first use.
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using namespace QV::GEOLIB_TEST;
using QV::GEOLIB::Geolib_module;
using QV::SCENE::Access_object;
using QV::SCENE::Attribute_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

// Six floats in the order in which one derivative value is stored, two 3-vectors, so a value can
// be copied into it as a whole.
struct Pair {
    Vector3 du, dv;
};

Pair pair_of(const ATTR::Attribute& derivs, uint32_t i)
{
    Pair p;
    std::memcpy(&p, derivs.get_values(i), sizeof p);
    return p;
}

// The tolerance applies to each component separately; a tolerance of 0 demands equality.
void expect_near(const Vector3& got, const Vector3& want, float tolerance, const std::string& where)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << where;
    EXPECT_NEAR(got.y, want.y, tolerance) << where;
    EXPECT_NEAR(got.z, want.z, tolerance) << where;
}

// An empty per-vector attribute of two 3-vectors per entry. The list size of 0 leaves it to the
// computation to size it for the mesh.
Attribute_object make_derivs()
{
    return Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 0, SCENE::OBJ_PER_VECTOR);
}

// The unit square in z = 0 as two triangles; (u, v) = M (x, y) at every vector.
Object_tri square(float m00, float m01, float m10, float m11)
{
    // Both triangles contain vectors 0 and 2, the ends of the diagonal, while 1 and 3 belong to
    // one triangle each. The counting test relies on this.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}, Tri{{0, 2, 3}}});
    std::vector<float> uv;
    for (const Vector3& p : mesh.get_vectors()) {
        uv.push_back(m00 * p.x + m01 * p.y);
        uv.push_back(m10 * p.x + m11 * p.y);
    }
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, uv, 2);
    return mesh;
}

// On a flat mesh the derivatives follow directly from the map: if (u, v) = M (x, y), then du and
// dv are the columns of the inverse of M, with z = 0.
TEST(Derivatives, planar_maps_give_the_inverse_of_the_texture_map_at_every_vector)
{
    struct Case {
        float m[4];
        Vector3 du, dv;
    };
    // The shear u = x + y, v = y has the inverse x = u - v, y = v, hence du = (1, 0, 0) and dv =
    // (-1, 1, 0). The swapped and the mirrored map have negative determinants, which must not flip
    // the result.
    const Case cases[] = {
        {{1, 0, 0, 1}, v3(1, 0, 0), v3(0, 1, 0)},
        {{2, 0, 0, 4}, v3(0.5f, 0, 0), v3(0, 0.25f, 0)},
        {{0, 1, 1, 0}, v3(0, 1, 0), v3(1, 0, 0)},
        {{1, 1, 0, 1}, v3(1, 0, 0), v3(-1, 1, 0)},
        {{-1, 0, 0, 1}, v3(-1, 0, 0), v3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        Object_tri mesh = square(c.m[0], c.m[1], c.m[2], c.m[3]);
        Attribute_object derivs = make_derivs();
        // The last argument is an optional refined mesh; null means that the base mesh stands
        // alone.
        GEOLIB::compute_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs, nullptr);
        ASSERT_EQ(derivs.get_listsize(), 4u);
        // Both triangles use the same linear map, so averaging at the shared vectors must give the
        // same result as at the others.
        for (uint32_t i = 0; i < 4; ++i) {
            const Pair p = pair_of(derivs, i);
            const std::string where = "map " + std::to_string(c.m[0]) + " " + std::to_string(c.m[1]) + " " +
                                      std::to_string(c.m[2]) + " " + std::to_string(c.m[3]) + " vector " +
                                      std::to_string(i);
            expect_near(p.du, c.du, 1e-6f, where);
            expect_near(p.dv, c.dv, 1e-6f, where);
        }
    }
}

TEST(Derivatives, vectors_count_the_faces_that_reach_them)
{
    Object_tri mesh = square(1, 0, 0, 1);
    Attribute_object derivs = make_derivs();
    // The caller supplies one zeroed counter per vector; the function adds to them.
    std::vector<unsigned int> counts(4, 0);
    ASSERT_TRUE(GEOLIB::init_and_add_face_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs,
                                                      &counts));
    // Vectors 0 and 2 lie on the diagonal and are reached by both triangles, the other two by one
    // each. These counts are the divisors that turn the sums into averages.
    EXPECT_EQ(counts, (std::vector<unsigned int>{2, 1, 2, 1}));
    // Not averaged yet: the shared vectors hold the sum of two faces.
    expect_near(pair_of(derivs, 0).du, v3(2, 0, 0), 1e-6f, "sum at 0");
}

// An open cylinder of radius 1 and height h: u runs once around (a seam column of its own),
// v along the axis.
Object_tri cylinder(uint32_t around, uint32_t rows, float height)
{
    // The arc cosine of -1 is pi, which avoids depending on a platform macro.
    const double pi = std::acos(-1.0);
    Object_tri mesh;
    std::vector<float> uv;
    // Both loops include their upper bound, so each row has around + 1 vectors. The first and last
    // column lie at the same place but have u = 0 and u = 1. If they were one vector, the
    // triangles closing the ring would run from nearly 1 back to 0 in u and give wrong
    // derivatives.
    for (uint32_t r = 0; r <= rows; ++r)
        for (uint32_t a = 0; a <= around; ++a) {
            const double u = double(a) / around, v = double(r) / rows;
            mesh.add_vector(v3(float(std::cos(2 * pi * u)), float(std::sin(2 * pi * u)), float(v * height)));
            uv.push_back(float(u));
            uv.push_back(float(v));
        }
    // The row stride counts the seam column: with around = 512 it is 513, so row 1, column 2 is
    // vector 515 and the one above it is 1028.
    const uint32_t w = around + 1;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            const uint32_t i00 = r * w + a, i01 = i00 + 1, i10 = i00 + w, i11 = i10 + 1;
            // Both triangles run from i00 to i11, so an inner vector has three triangles on its
            // left and three on its right.
            mesh.add_tri(Tri{{i00, i01, i11}});
            mesh.add_tri(Tri{{i00, i11, i10}});
        }
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, uv, 2);
    return mesh;
}

// The surface is (cos 2 pi u, sin 2 pi u, height * v), so du = 2 pi (-sin, cos, 0) and dv = (0, 0,
// height). The mesh only approximates this, so the tolerance has to be looser than for flat
// meshes.
TEST(Derivatives, a_cylinder_gives_the_analytic_derivatives_at_its_inner_vectors)
{
    const double pi = std::acos(-1.0);
    // The angle per step is about 0.0123. At an inner vector the chords on both sides average out
    // to an error in du of about 0.00016, well within 0.001. A border vector sees a chord on one
    // side only and would be off by about 0.04.
    const uint32_t around = 512, rows = 4;
    const float height = 3;
    Object_tri mesh = cylinder(around, rows, height);
    Attribute_object derivs = make_derivs();
    GEOLIB::compute_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs, nullptr);
    ASSERT_EQ(derivs.get_listsize(), mesh.get_vector_count());
    // Border vectors see faces on one side only; every inner one has them on both.
    for (uint32_t r = 1; r < rows; ++r)
        for (uint32_t a = 1; a < around; ++a) {
            const uint32_t i = r * (around + 1) + a;
            const double phi = 2 * pi * a / around;
            const Pair p = pair_of(derivs, i);
            const std::string where = "row " + std::to_string(r) + " column " + std::to_string(a);
            expect_near(p.du, v3(float(-2 * pi * std::sin(phi)), float(2 * pi * std::cos(phi)), 0), 1e-3f, where);
            expect_near(p.dv, v3(0, 0, height), 1e-3f, where);
        }
}

TEST(Derivatives, meshes_without_two_texture_coordinates_get_none)
{
    struct Case {
        const char* what;
        uint32_t coordinates; // 0: no texture space at all
    };
    for (const Case& c : {Case{"no texture space", 0}, Case{"one coordinate", 1}}) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
        if (c.coordinates)
            add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, std::vector<float>(3 * c.coordinates, 0.5f),
                           c.coordinates);
        Attribute_object derivs = make_derivs();
        // One entry filled with a marker byte shows that the call writes nothing and doesn't
        // resize. The 24 bytes are the two 3-vectors of a value.
        derivs.set_listsize(1);
        std::memset(derivs.set_values(0), 0x7f, 24);
        GEOLIB::compute_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs, nullptr);
        EXPECT_EQ(derivs.get_listsize(), 1u) << c.what;
        EXPECT_EQ(static_cast<unsigned char>(derivs.get_values(0)[0]), 0x7fu) << c.what;

        // Attaching must refuse as well; an on-demand attribute here would promise values that
        // can't be computed.
        Object_tri target;
        Geolib_module::attach_derivatives(Access_object<Object_tri>(&mesh, nullptr), &target);
        EXPECT_EQ(target.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS), nullptr) << c.what;
    }
}

TEST(Derivatives, faces_with_a_degenerate_texture_map_add_nothing)
{
    // Triangle 0 maps to a line in texture space; triangle 1 is proper and shares vector 0.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(2, 0, 0), v3(0, 1, 0), v3(-1, 0, 0)},
                                {Tri{{0, 1, 2}}, Tri{{0, 3, 4}}});
    // Triangle 0 gets (0, 0), (1, 1) and (2, 2), which span no area in texture space, so there is
    // no inverse map. Triangle 1 has u = x and v = y.
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, {0, 0, 1, 1, 2, 2, 0, 1, -1, 0}, 2);
    Attribute_object derivs = make_derivs();
    std::vector<unsigned int> counts(5, 0);
    GEOLIB::init_and_add_face_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs, &counts);
    // The degenerate face must not be counted either. Were vector 0 to count 2, its sum would be
    // halved although only one face contributed.
    EXPECT_EQ(counts, (std::vector<unsigned int>{1, 0, 0, 1, 1}));
    // The tolerance of 0 is deliberate: vectors without contributions must hold exact zeros, not
    // leftovers from the allocation.
    expect_near(pair_of(derivs, 1).du, v3(0, 0, 0), 0, "vector of the degenerate face only");
    expect_near(pair_of(derivs, 0).du, v3(1, 0, 0), 1e-6f, "shared vector");
    expect_near(pair_of(derivs, 0).dv, v3(0, 1, 0), 1e-6f, "shared vector");
}

// Each quad corner is evaluated with its two neighbours, in the order 3, 0, 1, 2, and the first
// degenerate corner stops the quad. Contributions already added stay.
TEST(Derivatives, a_degenerate_quad_corner_ends_the_quads_contributions)
{
    struct Case {
        const char* what;
        std::vector<float> uv; // corners 0..3
        std::vector<unsigned int> counts;
    };
    const Case cases[] = {
        {"proper quad", {0, 0, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1}},
        // Corner 3 (taken first) sees 3, 0 and 2 on one line: nothing at all.
        {"first corner degenerate", {0, 0, 1, 0, 1, 1, 0.5f, 0.5f}, {0, 0, 0, 0}},
        // Corner 1 (taken third) sees 1, 2 and 0 on one line: corners 3 and 0 only.
        {"third corner degenerate", {0, 0, 1, 1, 2, 2, 0, 1}, {1, 0, 0, 1}},
    };
    // The cases tell stopping from skipping. In the second, corner 0 is proper by itself, yet it
    // counts 0 because corner 3 failed first. In the third, corner 2 is proper as well but comes
    // after the failing corner 1, so it gets nothing.
    for (const Case& c : cases) {
        SCENE::Object_triquad mesh;
        for (const Vector3& p : {v3(0, 0, 0), v3(1, 0, 0), v3(1, 1, 0), v3(0, 1, 0)})
            mesh.add_vector(p);
        mesh.add_quad(SCENE::Quad{{0, 1, 2, 3}});
        add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, c.uv, 2);
        Attribute_object derivs = make_derivs();
        std::vector<unsigned int> counts(4, 0);
        GEOLIB::init_and_add_face_derivatives(Access_object<SCENE::Object>(&mesh, nullptr), &derivs, &counts);
        EXPECT_EQ(counts, c.counts) << c.what;
    }
}

TEST(Derivatives, refined_triangles_average_into_the_base_and_get_their_own_values_once)
{
    // Base: one triangle mapped by the identity. Refined: one triangle through base vector 0
    // and two of its own, mapped by (u, v) = (x / 2, y / 2), so its derivatives are doubled.
    Object_tri base = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
    add_per_vector(base, SCENE::ATTR_TEXTURE_0, {0, 0, 1, 0, 0, 1}, 2);
    // Refined indexes continue after the base's three vectors: 0 is base vector 0, while 3 and 4
    // are the refined mesh's own vectors 0 and 1.
    Object_tri refined = make_mesh({v3(0, -2, 0), v3(-2, 0, 0)}, {Tri{{0, 3, 4}}});
    // Only the refined mesh's own vectors have values here; the texture value of shared vector 0
    // is the base's.
    add_per_vector(refined, SCENE::ATTR_TEXTURE_0, {0, -1, -1, 0}, 2);

    // The second call finds the derivatives that the first one attached to the refined mesh. It
    // must give the same numbers again and not add to the old ones.
    for (int call = 0; call < 2; ++call) {
        Attribute_object derivs = make_derivs();
        GEOLIB::compute_derivatives(Access_object<SCENE::Object>(&base, nullptr), &derivs, &refined);
        const std::string where = "call " + std::to_string(call);
        // Vector 0 gets du = 1 from the base triangle and 2 from the refined one, an average of
        // 1.5. Vector 1 has the base triangle only and stays at 1.
        expect_near(pair_of(derivs, 0).du, v3(1.5f, 0, 0), 1e-6f, where + " shared base vector");
        expect_near(pair_of(derivs, 0).dv, v3(0, 1.5f, 0), 1e-6f, where + " shared base vector");
        expect_near(pair_of(derivs, 1).du, v3(1, 0, 0), 1e-6f, where + " base only");
        const ATTR::Attribute* own = refined.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
        ASSERT_NE(own, nullptr) << where;
        // Two entries, for the refined mesh's own vectors only; the shared vector's result is in
        // the base's derivatives.
        ASSERT_EQ(own->get_listsize(), 2u) << where;
        expect_near(pair_of(*own, 0).du, v3(2, 0, 0), 1e-6f, where + " own vector");
        expect_near(pair_of(*own, 1).dv, v3(0, 2, 0), 1e-6f, where + " own vector");
    }
}

TEST(Derivatives, the_attached_attribute_computes_on_first_read_and_again_after_a_flush)
{
    Object_tri mesh = square(2, 0, 0, 2);
    // The mesh is source and target at once, so the attribute ends up in the mesh whose
    // derivatives it describes.
    Geolib_module::attach_derivatives(Access_object<Object_tri>(&mesh, nullptr), &mesh);
    const ATTR::Attribute* attached = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    ASSERT_NE(attached, nullptr);
    ASSERT_EQ(attached->get_class_id(), GEOLIB::Triquad_deriv_attr::CLASS_ID);
    EXPECT_TRUE(attached->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID));
    const auto* on_demand = static_cast<const SCENE::Attribute_object_on_demand*>(attached);
    // Attaching alone must not compute anything; the first read does.
    EXPECT_FALSE(on_demand->has_values());

    // The second round starts from the flushed state that the first one left, so it proves that
    // the values are computed anew.
    for (int round = 0; round < 2; ++round) {
        // A new access object for each round, so that no pointer obtained before the flush is used
        // after it.
        Access_object<Object_tri> access(&mesh, nullptr);
        // This read triggers the computation. With u = 2x and v = 2y the derivatives are half the
        // unit axes.
        const char* values = access.get_derivatives(3);
        ASSERT_NE(values, nullptr) << "round " << round;
        Pair p;
        std::memcpy(&p, values, sizeof p);
        expect_near(p.du, v3(0.5f, 0, 0), 1e-6f, "du");
        expect_near(p.dv, v3(0, 0.5f, 0), 1e-6f, "dv");
        EXPECT_TRUE(on_demand->has_values());
        // The flush drops the values but not the attribute, so on_demand remains valid. A pointer
        // such as values must not be used after it, which is why p holds a copy.
        mesh.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS)->flush();
        EXPECT_FALSE(on_demand->has_values());
    }

    // A copy is an attribute of its own kind that computes for itself.
    std::unique_ptr<ATTR::Attribute> copy(attached->copy());
    EXPECT_EQ(copy->get_class_id(), GEOLIB::Triquad_deriv_attr::CLASS_ID);
}

// Plain stored values count as final, so the target gets nothing. An on-demand attribute in the
// source doesn't stop the target from getting one.
TEST(Derivatives, attach_respects_derivatives_the_mesh_already_has)
{
    struct Case {
        const char* what;
        bool on_demand;
        bool attaches;
    };
    for (const Case& c : {Case{"plain values", false, false}, Case{"values on demand", true, true}}) {
        Object_tri mesh = square(1, 0, 0, 1);
        if (c.on_demand)
            mesh.get_attributes().attach(ATTR::Attribute_ptr(new GEOLIB::Triquad_deriv_attr));
        else
            mesh.get_attributes().attach(ATTR::Attribute_ptr(
                new Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 4, SCENE::OBJ_PER_VECTOR)));
        // A separate target is used so that an attribute found in it can only come from the call.
        Object_tri target;
        Geolib_module::attach_derivatives(Access_object<Object_tri>(&mesh, nullptr), &target);
        EXPECT_EQ(target.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS) != nullptr, c.attaches) << c.what;
    }
}

TEST(Derivatives, the_module_starts_under_its_name_and_recreates_the_attribute_by_class_id)
{
    EXPECT_NE(Geolib_module::get_instance(), nullptr);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    // The manager can construct only classes whose ids have been registered, so this has to come
    // before construct().
    Geolib_module::register_classes(manager);
    ASSERT_TRUE(manager->is_registered(GEOLIB::Triquad_deriv_attr::CLASS_ID));
    // construct() returns a raw pointer that the caller owns, and the unique_ptr takes it over at
    // once.
    std::unique_ptr<SERIAL::Serializable> made(manager->construct(GEOLIB::Triquad_deriv_attr::CLASS_ID));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_class_id(), GEOLIB::Triquad_deriv_attr::CLASS_ID);
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
