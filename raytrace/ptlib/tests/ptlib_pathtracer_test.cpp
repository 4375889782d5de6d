// Walks of the path tracer through the scene intersector: a tessellated sphere of Lambert
// surface in a uniform environment of radiance 1 reads its albedo on every path that meets it
// (one bounce off a convex body, then the sky), so a walk that restarts on the wrong side of a
// surface, hits its own triangle again or loses its way reads something else. Also the walker's
// state and the BSDF of last resort.

#include "raytrace/ptlib/ptlib_intersector.h"
#include "raytrace/ptlib/ptlib_pathtracer.h"

#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/testing/bsdf_harness.h"
#include "softshader/runtime/shader_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace QV {
namespace PTLIB {
namespace {

using SHADER::Spectrum;
using SWRCLIB::Vector3f;

const double PI = 3.141592653589793;

// A unit sphere of rings x sectors quads, two triangles each, wound outwards.
SWRCLIB::TESTING::Soup sphere(int rings, int sectors)
{
    auto at = [&](int i, int j) {
        const double theta = PI * i / rings, phi = 2 * PI * j / sectors;
        return Vector3f(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                        float(std::cos(theta)));
    };
    SWRCLIB::TESTING::Soup soup;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const Vector3f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (i > 0)
                soup.insert(soup.end(), {a, b, d});
            if (i < rings - 1)
                soup.insert(soup.end(), {b, c, d});
        }
    return soup;
}

// The radiance one eye path brings back from a world of Lambert surfaces of `albedo` under a
// sky of radiance 1; -1 when the walk runs past `max_segments`.
double walk(Scene_intersector& intersector, const Vector& eye, const Vector& towards, float albedo,
            std::mt19937_64& rng, int max_segments = 20)
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    BRDF::Lambert_bxdf lambert(SHADER::DIFFUSE_REFLECTION);
    BRDF::Lambert_state state;
    state.color = Spectrum(albedo);
    Intersection hit(Hit_point(eye, eye));
    Vector start = eye, direction = normalize(towards - eye);
    double weight = 1.0;
    for (int segment = 0; segment < max_segments; ++segment) {
        RDIFF::Ray ray;
        ray.origin = RDIFF::Vector3f(start.x, start.y, start.z);
        ray.direction = RDIFF::Vector3f(direction.x, direction.y, direction.z);
        if (!intersector.intersect(&hit, ray, DEFAULT_OBJECT_FLAGS, 0.0, MISS_DISTANCE, false))
            return weight;
        hit.finalize(intersector);
        const Vector n = hit.surface().normal;
        const bool backside = dot(direction, n) > 0.0f;
        const Vector facing = backside ? -n : n;
        const SHADER::Brdf_geom geom = BRDF::TESTING::make_geom(facing, facing);
        double u[3] = {uniform(rng), uniform(rng), uniform(rng)};
        Vector next;
        Spectrum w(1.0f);
        float pdf = 0.0f;
        if (!lambert.sample(geom, state, -direction, &next, u, &w, &pdf, false, SHADER::DIFFUSE_REFLECTION))
            return 0.0;
        weight *= w[0];
        // A reflection leaves from the side it arrived on.
        start = backside ? hit.get_hit_point().back : hit.get_hit_point().front;
        direction = next;
    }
    return -1.0;
}

TEST(Pathtracer_test, a_lambert_sphere_under_a_white_sky_reads_its_albedo)
{
    SWRCLIB::TESTING::Soup_world world;
    world.add_static({sphere(24, 48)});
    world.build();
    Scene_intersector intersector(world.sources());
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (const float albedo : {1.0f, 0.5f}) {
        int met = 0;
        double sum = 0;
        const int paths = 2000;
        for (int i = 0; i < paths; ++i) {
            // Aimed within the silhouette, some paths grazing its rim.
            const double r = 0.98 * std::sqrt(uniform(rng)), a = 2 * PI * uniform(rng);
            const Vector target(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
            const double value = walk(intersector, Vector(0, 0, 6), target, albedo, rng);
            ASSERT_GE(value, 0.0) << "path " << i << " never left the sphere";
            sum += value;
            ++met;
        }
        EXPECT_NEAR(sum / met, albedo, 1e-6) << albedo;
    }
    // A path that misses everything reads the sky.
    EXPECT_EQ(walk(intersector, Vector(0, 0, 6), Vector(3, 0, 0), 0.5f, rng), 1.0);
}

TEST(Pathtracer_test, the_walker_holds_one_state_and_falls_back_on_a_bsdf_that_ends_walks)
{
    SWRCLIB::TESTING::Soup_world world;
    world.add_static({sphere(4, 8)});
    world.build();
    Scene_intersector intersector(world.sources());
    SWRCLIB::Swrclib_context context;
    Pathtracer tracer(context, intersector, DEFAULT_OBJECT_FLAGS | 13);
    EXPECT_EQ(tracer.get_state(), nullptr);
    tracer.init();
    SWSHADER::Shader_state* first = tracer.get_state();
    ASSERT_NE(first, nullptr);
    tracer.init();
    EXPECT_NE(tracer.get_state(), nullptr);
    tracer.exit();
    EXPECT_EQ(tracer.get_state(), nullptr);
    EXPECT_EQ(tracer.get_object_flags(), 0x60000Fu);

    // A hit whose scene names no material: the BSDF of last resort, whose sampling ends a walk.
    Intersection hit;
    RDIFF::Ray down;
    down.origin = RDIFF::Vector3f(0.1f, 0.2f, 5.0f);
    down.direction = RDIFF::Vector3f(0.0f, 0.0f, -1.0f);
    ASSERT_TRUE(intersector.intersect(&hit, down, DEFAULT_OBJECT_FLAGS, 0.0, MISS_DISTANCE, false));
    EXPECT_EQ(hit.get_kind(), Intersection::SURFACE);
    const SHADER::Brdf* brdf = tracer.get_brdf(intersector.get_record());
    ASSERT_EQ(brdf, &invalid_brdf());
    const SHADER::Brdf_geom geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    SHADER::Brdf_state state;
    double u[3] = {0.5, 0.5, 0.5};
    Vector next;
    Spectrum w(1.0f);
    float pdf = 0.0f;
    EXPECT_EQ(brdf->sample(geom, state, Vector(0, 0, 1), &next, u, &w, &pdf, false, 0x777), 0u);

    // Any-hit queries find the surface too, and never a light.
    Intersection any;
    EXPECT_TRUE(intersector.intersect(&any, down, DEFAULT_OBJECT_FLAGS, 0.0, MISS_DISTANCE, true));
    EXPECT_EQ(any.light().light, nullptr);
}

const BRDF::Lambert_bxdf& surface_lambert()
{
    static const BRDF::Lambert_bxdf lambert(SHADER::DIFFUSE_REFLECTION);
    return lambert;
}

int s_surface_lookups = 0;

const SHADER::Brdf* surface_of(SWRCLIB::Swrclib_context&, const SWRCLIB::Intersection_state&, bool)
{
    ++s_surface_lookups;
    return &surface_lambert();
}

TEST(Pathtracer_test, a_material_without_a_bsdf_function_takes_its_surface_shaders)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    // Object 0 names a BSDF function the scene does not have; object 1 has no materials.
    TRAVERSE::Leaf_material m;
    m.m_material_count = 1;
    m.m_functions[SWRCLIB::KIND_SURFACE_BSDF] = {99};
    fixture.add_object().m_materials = m;
    fixture.add_object();
    const DB::Tag tag = fixture.store(&transaction);
    SWRCLIB::Swrclib_context context(&transaction, tag);
    Scene_intersector intersector{SWRCLIB::Intersector_sources()};
    Pathtracer tracer(context, intersector, DEFAULT_OBJECT_FLAGS);

    for (const std::uint32_t object : {0u, 1u}) {
        SWRCLIB::Intersection_state hit;
        hit.hit_kind = SWRCLIB::Intersection_state::TOP_LEVEL_HIT;
        hit.finalized = true;
        hit.material.object = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, object);
        tracer.set_surface_bsdf_lookup(nullptr);
        EXPECT_EQ(tracer.get_brdf(hit), &invalid_brdf()) << object;
        tracer.set_surface_bsdf_lookup(&surface_of);
        s_surface_lookups = 0;
        EXPECT_EQ(tracer.get_brdf(hit), &surface_lambert()) << object;
        EXPECT_EQ(s_surface_lookups, 1) << object;
    }
    // A record of no hit has no material to ask.
    SWRCLIB::Intersection_state miss;
    miss.finalized = true;
    s_surface_lookups = 0;
    EXPECT_EQ(tracer.get_brdf(miss), &invalid_brdf());
    EXPECT_EQ(s_surface_lookups, 0);
}

} // namespace
} // namespace PTLIB
} // namespace QV
