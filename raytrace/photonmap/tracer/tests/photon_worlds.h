// Worlds for the photon tracer's tests: a closed sphere of triangles behind the scene
// intersector, Lambert surfaces everywhere, and point and disc lights.
#ifndef RAYTRACE_PHOTONMAP_TRACER_TESTS_PHOTON_WORLDS_H
#define RAYTRACE_PHOTONMAP_TRACER_TESTS_PHOTON_WORLDS_H

#include "raytrace/photonmap/tracer/photon_tracer.h"
#include "raytrace/ptlib/ptlib_intersector.h"
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <cmath>
#include <memory>
#include <vector>

namespace QV {
namespace PHOTONMAP {
namespace TESTING {

using SHADER::Spectrum;
using SHADER::Vector;

const double PI = 3.141592653589793;
// An object with these flags can store photons of both maps and pass their paths on; tests clear
// single bits to stop one or the other.
const std::uint32_t ALL_FLAGS = CAUSTIC_CAST | CAUSTIC_RECEIVE | GLOBILLUM_CAST | GLOBILLUM_RECEIVE;

// A sphere of radius r about the origin, of rings x sectors quads of two triangles each.
inline SWRCLIB::TESTING::Soup sphere(int rings, int sectors, float r)
{
    auto at = [&](int i, int j) {
        const double theta = PI * i / rings, phi = 2 * PI * j / sectors;
        return Vector3f(float(r * std::sin(theta) * std::cos(phi)), float(r * std::sin(theta) * std::sin(phi)),
                        float(r * std::cos(theta)));
    };
    SWRCLIB::TESTING::Soup soup;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            // Both triangles are wound so that the cross product of their edges points away from
            // the centre.
            const Vector3f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At i = 0 the corners a and d are both the pole, and in the last ring b and c meet at
            // the other pole, so the triangle without area is left out there. With 32 rings and 64
            // sectors that leaves 2 * 64 * 31 = 3968 triangles.
            if (i > 0)
                soup.insert(soup.end(), {a, b, d});
            if (i < rings - 1)
                soup.insert(soup.end(), {b, c, d});
        }
    return soup;
}

inline double area_of(const SWRCLIB::TESTING::Soup& soup)
{
    double a = 0;
    // Testing i + 2 against the size skips an incomplete last triple and gives 0 for an empty
    // soup, where size() - 2 would wrap around.
    for (std::size_t i = 0; i + 2 < soup.size(); i += 3) {
        const Vector3f &p = soup[i], &q = soup[i + 1], &r = soup[i + 2];
        const double u[3] = {double(q.x) - p.x, double(q.y) - p.y, double(q.z) - p.z};
        const double v[3] = {double(r.x) - p.x, double(r.y) - p.y, double(r.z) - p.z};
        const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        a += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
    return a;
}

// The intersector is made from the sources of the built world, so it is created last, through a
// pointer, and destroyed before the world. With empty set no triangles are added and rays meet
// nothing, yet soup still holds the sphere.
struct Sphere_world {
    SWRCLIB::TESTING::Soup soup;
    SWRCLIB::TESTING::Soup_world world;
    std::unique_ptr<PTLIB::Scene_intersector> intersector;
    SWRCLIB::Swrclib_context context;

    explicit Sphere_world(float radius, bool empty = false) : soup(sphere(32, 64, radius))
    {
        if (!empty)
            world.add_static({soup});
        world.build();
        intersector.reset(new PTLIB::Scene_intersector(world.sources()));
    }
};

// Lambert surfaces of one albedo everywhere, facing the arriving photon.
class Lambert_surfaces : public Photon_surface_source {
public:
    explicit Lambert_surfaces(float albedo, std::uint32_t flags = ALL_FLAGS) : m_lambert(SHADER::DIFFUSE_REFLECTION), m_flags(flags)
    {
        m_state.color = Spectrum(albedo);
    }
    bool surface(const PTLIB::Intersection& hit, const RDIFF::Ray& ray, Photon_surface* out) override
    {
        const Vector d(ray.direction.x, ray.direction.y, ray.direction.z);
        const Vector n = hit.surface().normal;
        // The normal is turned against the ray: direction (0, 0, 1) on normal (0, 0, 1) has dot
        // product 1 and gives (0, 0, -1). Inside the sphere it therefore points inwards.
        const Vector facing = MATH::dot(d, n) > 0.0f ? -n : n;
        // The result points at this object's own members, so the object has to outlive every
        // surface it fills in.
        out->bsdf = &m_lambert;
        out->geom = BRDF::TESTING::make_geom(facing, facing);
        out->state = &m_state;
        out->object_flags = m_flags;
        return true;
    }

private:
    BRDF::Lambert_bxdf m_lambert;
    BRDF::Lambert_state m_state;
    std::uint32_t m_flags;
};

// The total power is 4 * pi * intensity, about 25.1 for intensity 2. The transform keeps its
// default, which leaves the light at the origin, where the scripted surfaces recognise a path's
// first ray.
inline std::unique_ptr<SWRCLIGHT::Light> point_light(float intensity)
{
    SWRCLIGHT::Light_desc desc;
    desc.shape = SWRCLIGHT::SHAPE_POINT;
    desc.emission = SWRCLIGHT::EMIT_POINT;
    desc.colour = Spectrum(intensity);
    return SWRCLIGHT::Light::make_light(desc);
}

// A disc of radius r at the origin facing +z, of radiance L.
inline std::unique_ptr<SWRCLIGHT::Light> disc_light(float radiance, float r)
{
    // The total power is pi * radiance times the area pi * r * r, about 1.18 for radiance 3 and r
    // = 0.2.
    SWRCLIGHT::Light_desc desc;
    desc.shape = SWRCLIGHT::SHAPE_DISC;
    desc.emission = SWRCLIGHT::EMIT_AREA;
    desc.radius = r;
    desc.colour = Spectrum(radiance);
    return SWRCLIGHT::Light::make_light(desc);
}

} // namespace TESTING
} // namespace PHOTONMAP
} // namespace QV

#endif
