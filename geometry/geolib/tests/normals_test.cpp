// Shared-vertex test, face normals and area-weighted mean normals against planes, spheres and
// tori.
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace QV;
using QV::GEOLIB::Geolib_module;
using QV::SCENE::Access_object;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

using GEOLIB_TEST::v3;

Object_tri make_mesh(const std::vector<Vector3>& vectors, const std::vector<uint32_t>& corners)
{
    Object_tri mesh;
    for (const Vector3& v : vectors)
        mesh.add_vector(v);
    mesh.edit_corners() = corners;
    return mesh;
}

Vector3 normal_of(const Object_tri& mesh, uint32_t i)
{
    Vector3 n;
    std::memcpy(&n, mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL)->get_values(i), sizeof n);
    return n;
}

// A UV sphere of the given segments around and rings from pole to pole, vectors shared.
Object_tri uv_sphere(uint32_t around, uint32_t rings)
{
    const double pi = std::acos(-1.0);
    Object_tri mesh;
    for (uint32_t r = 0; r <= rings; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            const double theta = pi * r / rings, phi = 2 * pi * a / around;
            mesh.add_vector(v3(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                               float(std::cos(theta))));
        }
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t a = 0; a < around; ++a) {
            const uint32_t i00 = r * around + a, i01 = r * around + (a + 1) % around;
            const uint32_t i10 = i00 + around, i11 = i01 + around;
            mesh.add_tri(Tri{{i00, i10, i11}});
            mesh.add_tri(Tri{{i00, i11, i01}});
        }
    return mesh;
}

// The largest angle, in degrees, between a mean normal and the true normal, over the vectors
// off the poles (where the pole rows collapse into one point).
double worst_sphere_error(uint32_t around, uint32_t rings)
{
    Object_tri sphere = uv_sphere(around, rings);
    std::vector<Vector3> normals(sphere.get_vector_count(), v3(0, 0, 0));
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&sphere, nullptr), normals.data(), nullptr);
    double worst = 0;
    for (uint32_t i = around; i < sphere.get_vector_count() - around; ++i) {
        const Vector3& p = sphere.get_vectors()[i];
        const Vector3& n = normals[i];
        const double length = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        const double cosine = (n.x * p.x + n.y * p.y + n.z * p.z) / length;
        worst = std::max(worst, std::acos(std::min(1.0, cosine)) * 180 / std::acos(-1.0));
    }
    return worst;
}

// A torus of tube radius `tube` around a circle of radius `ring` about z, closed in both
// directions with its vectors shared: u runs around z, v around the tube, both in steps of
// whole segments. The outward normal at (u, v) is (cos v cos u, cos v sin u, sin v).
Object_tri torus(uint32_t around, uint32_t tube_around, double ring, double tube)
{
    const double pi = std::acos(-1.0);
    Object_tri mesh;
    for (uint32_t i = 0; i < around; ++i)
        for (uint32_t j = 0; j < tube_around; ++j) {
            const double u = 2 * pi * i / around, v = 2 * pi * j / tube_around;
            const double radius = ring + tube * std::cos(v);
            mesh.add_vector(v3(float(radius * std::cos(u)), float(radius * std::sin(u)), float(tube * std::sin(v))));
        }
    for (uint32_t i = 0; i < around; ++i)
        for (uint32_t j = 0; j < tube_around; ++j) {
            const uint32_t next_i = (i + 1) % around, next_j = (j + 1) % tube_around;
            const uint32_t i00 = i * tube_around + j, i10 = next_i * tube_around + j;
            const uint32_t i11 = next_i * tube_around + next_j, i01 = i * tube_around + next_j;
            mesh.add_tri(Tri{{i00, i10, i11}});
            mesh.add_tri(Tri{{i00, i11, i01}});
        }
    return mesh;
}

// The largest angle, in degrees, between the mean normal and the true outward normal over all
// vectors of a torus; measured through the sine and cosine together, so that float normals
// very close to the truth still give their angle.
double worst_torus_error(uint32_t around, uint32_t tube_around)
{
    const double pi = std::acos(-1.0);
    Object_tri mesh = torus(around, tube_around, 2.0, 0.5);
    std::vector<Vector3> normals(mesh.get_vector_count(), v3(0, 0, 0));
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&mesh, nullptr), normals.data(), nullptr);
    double worst = 0;
    for (uint32_t i = 0; i < around; ++i)
        for (uint32_t j = 0; j < tube_around; ++j) {
            const double u = 2 * pi * i / around, v = 2 * pi * j / tube_around;
            const double t[3] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
            const Vector3& n = normals[i * tube_around + j];
            const double c[3] = {n.y * t[2] - n.z * t[1], n.z * t[0] - n.x * t[2], n.x * t[1] - n.y * t[0]};
            const double sine = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            const double cosine = n.x * t[0] + n.y * t[1] + n.z * t[2];
            worst = std::max(worst, std::atan2(sine, cosine) * 180 / pi);
        }
    return worst;
}

} // namespace

TEST(Geolib, shared_vertices)
{
    struct Case {
        std::vector<uint32_t> corners;
        bool shared;
    };
    const Case cases[] = {{{0, 1, 2, 3, 4, 5}, false}, {{0, 1, 2, 2, 3, 4}, true}, {{0, 0, 1}, true},
                          {{}, false}, {{0, 1, 2, 40, 3, 40}, true},
                          {{0, 1, 0xFFFFFFFFu, 2, 3, 0xFFFFFFFFu}, true}, {{0, 1, 0xFFFFFFFFu}, false}};
    for (const Case& c : cases) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0), v3(2, 0, 0), v3(2, 1, 0)},
                                    c.corners);
        EXPECT_EQ(Geolib_module::has_shared_vertices(Access_object<Object_tri>(&mesh, nullptr)), c.shared)
            << c.corners.size();
    }
}

TEST(Geolib, face_normals_of_planes_are_exact)
{
    struct Case {
        std::vector<Vector3> vectors;
        std::vector<uint32_t> corners;
        Vector3 expected; // at vectors 0 to 2
    };
    const Case cases[] = {
        {{v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {0, 1, 2}, v3(0, 0, 1)},
        {{v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {0, 2, 1}, v3(0, 0, -1)},
        {{v3(0, 0, 0), v3(0, 0, 3), v3(0, 5, 0)}, {0, 1, 2}, v3(-1, 0, 0)},
        {{v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2)}, {0, 1, 2}, v3(0, 0, 0)},  // collinear
        {{v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {0, 1, 9}, v3(0, 0, 0)},  // names a missing vector
    };
    for (const Case& c : cases) {
        Object_tri mesh = make_mesh(c.vectors, c.corners);
        Object_tri target;
        Geolib_module::attach_face_normals(Access_object<Object_tri>(&mesh, nullptr), &target);
        for (uint32_t i = 0; i < 3; ++i) {
            const Vector3 n = normal_of(target, i);
            EXPECT_EQ(n.x, c.expected.x);
            EXPECT_EQ(n.y, c.expected.y);
            EXPECT_EQ(n.z, c.expected.z);
        }
    }
}

TEST(Geolib, mean_normals_lean_towards_the_larger_triangle)
{
    // Triangle 0 lies in z = 0, triangle 1 (twice its area) tilts up along the shared edge 1-2.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(2, 2, 2), v3(9, 9, 9)},
                                {0, 1, 2, 1, 3, 2});
    std::vector<Vector3> normals(5, v3(0, 0, 0));
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&mesh, nullptr), normals.data(), nullptr);
    EXPECT_EQ(normals[0].z, 1.0f);
    // The tilted triangle's normal is (-2, -2, 3), four times triangle 0's (0, 0, 1).
    const float tilted = (-2 * normals[1].x - 2 * normals[1].y + 3 * normals[1].z) / std::sqrt(17.0f);
    EXPECT_GT(tilted, 0.98f);
    EXPECT_LT(normals[1].z, 0.82f);
    EXPECT_NEAR(normals[1].x * normals[1].x + normals[1].y * normals[1].y + normals[1].z * normals[1].z, 1.0f, 1e-6f);
    EXPECT_EQ(normals[4].x, 0.0f);
    EXPECT_EQ(normals[4].z, 0.0f);

    // A refined triangle over vector 0 and two vectors of its own adds to entry 0 only.
    Object_tri refined = make_mesh({v3(0, 1, 1), v3(1, 0, 1)}, {0, 5, 6});
    std::vector<Vector3> more(5, v3(0, 0, 0));
    Geolib_module::get_geometric_mean_normals(Access_object<Object_tri>(&mesh, nullptr), more.data(), &refined);
    EXPECT_EQ(more[0].z, 0.0f); // (0, 0, 1) + (1, 1, -1)
    EXPECT_NEAR(more[0].x, std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(more[1].x, normals[1].x);
}

TEST(Geolib, sphere_mean_normals_converge_to_the_true_normal)
{
    const double coarse = worst_sphere_error(32, 16);
    const double medium = worst_sphere_error(64, 32);
    const double fine = worst_sphere_error(128, 64);
    EXPECT_LT(fine, 1.0);
    // The error falls at least by half per doubling.
    EXPECT_LT(medium, coarse * 0.55);
    EXPECT_LT(fine, medium * 0.55);
}

TEST(Geolib, torus_mean_normals_converge_to_the_true_normal)
{
    // Inside and outside of the ring the surface curves in opposite senses, which a normal
    // that ignored the triangles' orientation or their areas would get wrong.
    const double coarse = worst_torus_error(32, 16);
    const double medium = worst_torus_error(64, 32);
    const double fine = worst_torus_error(128, 64);
    EXPECT_LT(fine, 1.0);
    EXPECT_LT(medium, coarse * 0.55);
    EXPECT_LT(fine, medium * 0.55);
}
