// A tessellator's mesh on the library's road: welded, given mean normals, laid out for the
// hardware and given derivatives, each step read back through a fresh access object.
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace QV;
using namespace QV::GEOLIB_TEST;
using QV::GEOLIB::Geolib_module;
using QV::SCENE::Access_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

TEST(Road, a_cylinder_soup_is_welded_normalled_laid_out_and_derived)
{
    // An open cylinder of radius 1 and height 2 as a soup: every triangle with its own three
    // vectors and texture values (u around, v up), materials alternating by row.
    const double pi = std::acos(-1.0);
    const uint32_t around = 64, rows = 4;
    auto point = [&](uint32_t a, uint32_t r) {
        const double phi = 2 * pi * a / around;
        return v3(float(std::cos(phi)), float(std::sin(phi)), 2.0f * float(r) / rows);
    };
    Object_tri soup;
    std::vector<float> uv;
    std::vector<uint32_t> materials;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            const uint32_t corners[2][3][2] = {{{a, r}, {a + 1, r}, {a + 1, r + 1}}, {{a, r}, {a + 1, r + 1}, {a, r + 1}}};
            for (const auto& tri : corners) {
                Tri own;
                for (int c = 0; c < 3; ++c) {
                    own.v[c] = soup.add_vector(point(tri[c][0] % around, tri[c][1]));
                    uv.push_back(float(tri[c][0]) / around);
                    uv.push_back(float(tri[c][1]) / rows);
                }
                soup.add_tri(own);
                materials.push_back(r % 2);
            }
        }
    add_per_vector(soup, SCENE::ATTR_TEXTURE_0, uv, 2);
    add_materials(soup, materials);

    std::unique_ptr<Object_tri> welded(Geolib_module::weld_mesh(Access_object<Object_tri>(&soup, nullptr)));
    // The texture seam at u = 0 / 1 keeps one column of vectors apart.
    EXPECT_EQ(welded->get_vector_count(), (around + 1) * (rows + 1));
    EXPECT_TRUE(Geolib_module::has_shared_vertices(Access_object<Object_tri>(welded.get(), nullptr)));

    std::vector<Vector3> normals(welded->get_vector_count(), v3(0, 0, 0));
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(welded.get(), nullptr), normals.data(),
                                              nullptr);
    for (uint32_t v = 0; v < welded->get_vector_count(); ++v) {
        const Vector3 p = welded->get_vectors()[v];
        // Outward and horizontal; border rows and the seam see fewer faces but the same surface.
        EXPECT_NEAR(normals[v].x * p.x + normals[v].y * p.y, 1.0f, 2e-3f) << v;
        EXPECT_NEAR(normals[v].z, 0.0f, 1e-5f) << v;
    }

    // The welder's output is already laid out (per-vector values, triangles by material):
    // the layout leaves its target empty and the mesh takes the derivatives itself.
    EXPECT_TRUE(Geolib_module::is_hw_conform(*welded, 2));
    EXPECT_EQ(material_list(*welded).front(), 0u);
    EXPECT_EQ(material_list(*welded).back(), 1u);
    Object_tri laid;
    Access_object<Object_tri> access(welded.get(), nullptr);
    Geolib_module::make_hw_conform(access, &laid, 2);
    EXPECT_EQ(access.get_ptr(), welded.get());
    EXPECT_EQ(laid.get_corner_count(), 0u);
    Geolib_module::attach_derivatives(access, welded.get());

    const Object_tri& done = *welded;
    Access_object<Object_tri> reader(&done, nullptr);
    for (uint32_t v = 0; v < done.get_vector_count(); ++v) {
        const char* values = reader.get_derivatives(v);
        ASSERT_NE(values, nullptr);
        float d[6];
        std::memcpy(d, values, sizeof d);
        const Vector3 p = done.get_vectors()[v];
        // dP/dv runs up the height (2 over v's unit range) everywhere.
        EXPECT_NEAR(d[5], 2.0f, 1e-4f) << v;
        // dP/du runs around, 2 pi long, tangent to the circle where faces lie on both sides:
        // off the border rows and the texture seam, where chords lean to one side. Chords of
        // 1/64 turn come out about 2 pi (pi / 64)^2 * 2 / 3 = 0.0101 short.
        const bool at_seam = p.x > 0.9999f && std::fabs(p.y) < 1e-6f;
        if (p.z > 0.01f && p.z < 1.99f && !at_seam) {
            EXPECT_NEAR(d[0] * p.x + d[1] * p.y, 0.0f, 1e-3f) << v;
            EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1]), float(2 * pi), 0.015f) << v;
        }
    }
}

} // namespace
