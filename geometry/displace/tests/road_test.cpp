// A tessellator's mesh on the whole road: a sphere soup welded, given mean normals, laid out
// for the hardware and displaced per material, each step read through a fresh access object.
#include "geometry/displace/displace_displacer.h"
#include "geometry/displace/testing/displace_fixtures.h"

#include "geometry/geolib/geolib.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace QV;
using QV::GEOLIB::Geolib_module;
using QV::GEOLIB_TEST::v3;
using QV::SCENE::Access_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Vector3;

namespace {

TEST(Road, a_sphere_soup_is_welded_normalled_laid_out_and_displaced_per_material)
{
    // A unit sphere as a soup, material 1 on the southern half and 0 on the northern, listed
    // south first so that the layout has to move them.
    const double pi = std::acos(-1.0);
    const uint32_t around = 48, rings = 24;
    auto point = [&](uint32_t a, uint32_t r) {
        if (r == 0 || r == rings)
            return v3(0, 0, r == 0 ? 1.0f : -1.0f);
        const double theta = pi * r / rings, phi = 2 * pi * (a % around) / around;
        return v3(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                  float(std::cos(theta)));
    };
    Object_tri soup;
    std::vector<uint32_t> materials;
    for (uint32_t step = 0; step < rings; ++step) {
        const uint32_t r = rings - 1 - step;
        for (uint32_t a = 0; a < around; ++a) {
            const uint32_t corners[2][3][2] = {{{a, r}, {a, r + 1}, {a + 1, r + 1}}, {{a, r}, {a + 1, r + 1}, {a + 1, r}}};
            for (const auto& tri : corners) {
                SCENE::Tri own;
                for (int c = 0; c < 3; ++c)
                    own.v[c] = soup.add_vector(point(tri[c][0], tri[c][1]));
                soup.add_tri(own);
                materials.push_back(r >= rings / 2 ? 1 : 0);
            }
        }
    }
    GEOLIB_TEST::add_materials(soup, materials);

    std::unique_ptr<Object_tri> welded(Geolib_module::weld_mesh(Access_object<Object_tri>(&soup, nullptr)));
    ASSERT_TRUE(welded);
    EXPECT_EQ(welded->get_vector_count(), around * (rings - 1) + 2);
    std::vector<qv::math::Vector<float, 3>> mean(welded->get_vector_count());
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(welded.get(), nullptr), mean.data(), nullptr);
    std::vector<float> normals;
    for (const auto& n : mean)
        normals.insert(normals.end(), {n.x, n.y, n.z});
    GEOLIB_TEST::add_per_vector(*welded, SCENE::ATTR_OBJ_NORMAL, normals, 3);

    Object_tri laid;
    Access_object<Object_tri> access(welded.get(), nullptr);
    Geolib_module::make_hw_conform(access, &laid, 2);
    Object_tri* mesh = access.get_ptr() == &laid ? &laid : welded.get();
    ASSERT_TRUE(Geolib_module::is_hw_conform(*mesh, 2));
    EXPECT_EQ(GEOLIB_TEST::material_list(*mesh).front(), 0u);

    DISPLACE_TEST::Constant_shader out(0.2f), in(-0.1f);
    DISPLACE_TEST::Table_source source;
    source.m_outputs["result"].offset = 0;
    source.m_outputs["result"].type = ATTR::TYPE_SCALAR;
    source.m_max_displace = 0.5f;
    source.m_functions[0].compiled = &out;
    source.m_functions[1].compiled = &in;
    DISPLACE::Mesh_displacer displacer(source);
    const std::vector<Vector3> before = mesh->get_vectors();
    displacer.displace(Access_object<Object_tri>(mesh, nullptr), mesh, nullptr);
    for (uint32_t v = 0; v < mesh->get_vector_count(); ++v) {
        const Vector3& p = mesh->get_vectors()[v];
        const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // The equator takes the northern material, whose triangles come first. Mean normals
        // of a faceted sphere lean off the radius by up to a few degrees, which shortens the
        // move by a few 1e-5.
        EXPECT_NEAR(r, before[v].z > -1e-6f ? 1.2f : 0.9f, 5e-4f) << v;
    }
    EXPECT_NEAR(mesh->get_bbox().max.z, 1.2f, 1e-6f);
    EXPECT_NEAR(mesh->get_bbox().min.z, -0.9f, 1e-6f);
}

} // namespace
