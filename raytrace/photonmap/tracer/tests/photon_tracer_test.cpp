// The photon tracer in worlds of triangles behind the scene intersector, with the software
// renderer's lights and BSDFs: a light inside a closed Lambert sphere sends photons whose
// stored power and density are those of the closed form; scripted surfaces show the storage
// and termination rules of both maps; the emission loop's limits and give-up.
#include "raytrace/photonmap/tracer/photon_tracer.h"

#include "raytrace/photonmap/tracer/tests/photon_worlds.h"

#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/ptlib/ptlib_intersector.h"
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/specular.h"
#include "softshader/bsdf/testing/bsdf_harness.h"
#include "opengl/softsamp/sobol_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace QV {
namespace PHOTONMAP {
namespace {

using namespace TESTING;

double red(const Photon_particle& p)
{
    return double(decode_power(p.power).x);
}

TEST(Photon_tracer, the_rays_of_each_map_carry_its_bit_and_other_types_emit_nothing)
{
    EXPECT_EQ(photon_ray_flags(GLOBAL_PHOTON_MAP), 0x610002u);
    EXPECT_EQ(photon_ray_flags(CAUSTIC_PHOTON_MAP), 0x602002u);
    Sphere_world w(1.0f);
    Lambert_surfaces surfaces(0.5f);
    Photon_sample_context samples;
    std::vector<Photon_particle> out;
    Photon_tracer other(w.context, *w.intersector, surfaces, samples, out, 7);
    EXPECT_EQ(other.get_policy(), nullptr);
    auto light = point_light(1.0f);
    bool ok = false;
    EXPECT_EQ(other.emit_photons(light.get(), 0, 100, ok), 0u);
    EXPECT_TRUE(out.empty());
}

// A light inside a closed sphere of albedo rho: every photon that leaves it ends on the sphere,
// and the power stored after the first bounce is the light's power times rho / (1 - rho) on
// average; the photons' density is that over the sphere's area.
TEST(Photon_tracer, a_light_in_a_closed_lambert_sphere_stores_the_power_of_the_closed_form)
{
    struct Case {
        const char* what;
        bool disc;
        float rho;
    } const cases[] = {{"point light", false, 0.5f}, {"disc light", true, 0.5f}, {"point light, dark", false, 0.25f}};
    const float R = 2.0f;
    Sphere_world w(R);
    const double area = area_of(w.soup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto light = c.disc ? disc_light(3.0f, 0.2f) : point_light(2.0f);
        const double phi = c.disc ? PI * 3.0 * PI * 0.2 * 0.2 : 4 * PI * 2.0;
        EXPECT_NEAR(light->get_power()[0] * (c.disc ? light->get_area() : 1.0f), phi, 1e-3 * phi);
        Lambert_surfaces surfaces(c.rho);
        // Batches of photons from separate index runs: their means give the spread.
        const int batches = 16;
        const unsigned per_batch = 2000;
        std::vector<double> means;
        std::vector<Photon_particle> all;
        for (int b = 0; b < batches; ++b) {
            Photon_sample_context samples(std::uint32_t(b) << 24);
            std::vector<Photon_particle> out;
            Photon_tracer tracer(w.context, *w.intersector, surfaces, samples, out, GLOBAL_PHOTON_MAP);
            bool ok = false;
            const unsigned emitted = tracer.emit_photons(light.get(), per_batch, 0xFFFFFFFFu, ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(emitted, per_batch);
            double sum = 0;
            for (const Photon_particle& p : out)
                sum += red(p);
            means.push_back(sum / per_batch);
            all.insert(all.end(), out.begin(), out.end());
        }
        double mean = 0, spread = 0;
        for (double m : means)
            mean += m / batches;
        for (double m : means)
            spread += (m - mean) * (m - mean) / (batches - 1);
        const double sigma = std::sqrt(spread / batches);
        const double expected = phi * c.rho / (1.0 - c.rho);
        // The encoding of powers rounds each down by up to 1/256 of its size and adds half a step.
        EXPECT_NEAR(mean, expected, 3 * sigma + 0.01 * expected) << "sigma " << sigma;

        // Every photon lies on the sphere, its normal facing inwards, where it came from.
        for (const Photon_particle& p : all) {
            const float r = std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y +
                                      p.position.z * p.position.z);
            ASSERT_NEAR(r, R, 0.01f * R);
            const Vector3f n = unpack_direction(p.normal);
            ASSERT_LT(n.x * p.position.x + n.y * p.position.y + n.z * p.position.z, 0.0f);
        }

        // The density estimate at points of the sphere: the stored power over the area.
        DB::TESTING::Map_transaction tx;
        auto* element = new Photon_map_element;
        element->set_particles(all);
        element->init();
        const DB::Typed_tag<Photon_map_element> tag(tx.store(element));
        Photon_map_lookup lookup(tag, &tx, 400, 0);
        const double density = expected * batches * per_batch / area;
        double estimate = 0;
        const Vector3f at[] = {Vector3f(0, 0, -1), Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0.6f, 0.0f, 0.8f),
                               Vector3f(-0.6f, 0.8f, 0.0f), Vector3f(0, 0.6f, 0.8f)};
        for (const Vector3f& d : at) {
            const float s = R * 0.999f;
            const Vector3f e = lookup.eval(Vector3f(d.x * s, d.y * s, d.z * s), Vector3f(-d.x, -d.y, -d.z), 1e6f);
            estimate += double(e.x) / (sizeof at / sizeof at[0]);
        }
        EXPECT_NEAR(estimate, density, 0.1 * density);
    }
}

// A scene of scripted surfaces: the n-th surface a photon path meets, counted from the light
// at the origin, is a mirror or a Lambert surface with the given object flags.
struct Scripted_surface {
    bool mirror;
    std::uint32_t flags;
};

class Scripted_surfaces : public Photon_surface_source {
public:
    explicit Scripted_surfaces(std::vector<Scripted_surface> script)
        : m_script(std::move(script)), m_lambert(SHADER::DIFFUSE_REFLECTION)
    {
        m_lambert_state.color = Spectrum(1.0f);
        m_mirror_state.color = Spectrum(1.0f);
    }
    bool surface(const PTLIB::Intersection& hit, const RDIFF::Ray& ray, Photon_surface* out) override
    {
        const bool from_light = ray.origin.x == 0.0f && ray.origin.y == 0.0f && ray.origin.z == 0.0f;
        m_index = from_light ? 0 : m_index + 1;
        const Scripted_surface& s = m_script[std::min(m_index, m_script.size() - 1)];
        const Vector d(ray.direction.x, ray.direction.y, ray.direction.z);
        const Vector n = hit.surface().normal;
        const Vector facing = MATH::dot(d, n) > 0.0f ? -n : n;
        out->geom = BRDF::TESTING::make_geom(facing, facing);
        out->bsdf = s.mirror ? static_cast<const SHADER::Brdf*>(&m_mirror) : &m_lambert;
        out->state = s.mirror ? static_cast<const SHADER::Brdf_state*>(&m_mirror_state) : &m_lambert_state;
        out->object_flags = s.flags;
        return true;
    }

private:
    std::vector<Scripted_surface> m_script;
    std::size_t m_index = 0;
    BRDF::Lambert_bxdf m_lambert;
    BRDF::Lambert_state m_lambert_state;
    BRDF::Specular_brdf m_mirror;
    BRDF::Specular_state m_mirror_state;
};

TEST(Photon_tracer, each_map_stores_by_its_own_rules_and_ends_paths_where_objects_do_not_cast)
{
    const std::uint32_t NO_GLOBAL_CAST = ALL_FLAGS & ~GLOBILLUM_CAST;
    const std::uint32_t NO_CAUSTIC_CAST = ALL_FLAGS & ~CAUSTIC_CAST;
    const std::uint32_t NO_CAST = ALL_FLAGS & ~(GLOBILLUM_CAST | CAUSTIC_CAST);
    const Scripted_surface L{false, ALL_FLAGS}, M{true, ALL_FLAGS};
    struct Case {
        const char* what;
        std::vector<Scripted_surface> script;
        unsigned global, caustic; // photons one path stores
    } const cases[] = {
        {"the first hit never stores, even on a receiver", {{false, NO_CAST}}, 0, 0},
        {"diffuse bounces store in the global map from the second hit", {L, L, {false, NO_CAST}}, 2, 0},
        {"after a mirror the photon is a caustic one", {L, M, {false, NO_CAST}}, 0, 1},
        {"a first specular bounce makes a caustic at the second hit", {M, {false, NO_CAST}}, 0, 1},
        {"mirrors alone store nothing", {M, M, {true, NO_CAST}}, 0, 0},
        {"receiving needs the receive flag", {L, {false, NO_CAST & ~GLOBILLUM_RECEIVE & ~CAUSTIC_RECEIVE}}, 0, 0},
        {"an object that does not cast ends the global path where it stores",
         {L, {false, NO_GLOBAL_CAST}, L, L}, 1, 0},
        {"an object that does not cast caustics ends the caustic path",
         {M, {false, NO_CAUSTIC_CAST}, {false, NO_CAST}}, 1, 1},
    };
    Sphere_world w(1.0f);
    auto light = point_light(1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Photon_map_type type : {GLOBAL_PHOTON_MAP, CAUSTIC_PHOTON_MAP}) {
            Scripted_surfaces surfaces(c.script);
            Photon_sample_context samples(12345);
            std::vector<Photon_particle> out;
            Photon_tracer tracer(w.context, *w.intersector, surfaces, samples, out, type);
            bool ok = false;
            EXPECT_EQ(tracer.emit_photons(light.get(), 1, 1000, ok), 1u);
            EXPECT_EQ(out.size(), type == GLOBAL_PHOTON_MAP ? c.global : c.caustic) << "map " << type;
        }
    }
}

// A square of side 2s at height z, two triangles.
SWRCLIB::TESTING::Soup square(float s, float z)
{
    const Vector3f a(-s, -s, z), b(s, -s, z), c(s, s, z), d(-s, s, z);
    return SWRCLIB::TESTING::Soup{a, b, c, a, c, d};
}

// A mirror at z = 0 under a Lambert receiver at z = h that casts no caustics: photons that
// leave the light upwards end where they first meet the receiver, those that leave downwards
// are reflected onto it and stored. The caustic map's density there is the irradiance from
// the light's image below the mirror.
class Mirror_and_receiver : public Photon_surface_source {
public:
    explicit Mirror_and_receiver(float h) : m_h(h), m_lambert(SHADER::DIFFUSE_REFLECTION)
    {
        m_lambert_state.color = Spectrum(0.5f);
        m_mirror_state.color = Spectrum(1.0f);
    }
    bool surface(const PTLIB::Intersection& hit, const RDIFF::Ray& ray, Photon_surface* out) override
    {
        const Vector d(ray.direction.x, ray.direction.y, ray.direction.z);
        const Vector n = hit.surface().normal;
        const Vector facing = MATH::dot(d, n) > 0.0f ? -n : n;
        out->geom = BRDF::TESTING::make_geom(facing, facing);
        const bool receiver = hit.get_position().z > 0.5f * m_h;
        out->bsdf = receiver ? static_cast<const SHADER::Brdf*>(&m_lambert) : &m_mirror;
        out->state = receiver ? static_cast<const SHADER::Brdf_state*>(&m_lambert_state) : &m_mirror_state;
        out->object_flags = receiver ? ALL_FLAGS & ~CAUSTIC_CAST : ALL_FLAGS;
        return true;
    }

private:
    float m_h;
    BRDF::Lambert_bxdf m_lambert;
    BRDF::Lambert_state m_lambert_state;
    BRDF::Specular_brdf m_mirror;
    BRDF::Specular_state m_mirror_state;
};

TEST(Photon_tracer, caustic_photons_on_a_lambert_plane_give_the_irradiance_of_the_lights_image)
{
    const float h = 2.0f, a = 1.0f, S = 6.0f;
    SWRCLIB::TESTING::Soup_world world;
    world.add_static({square(S, 0.0f), square(S, h)});
    world.build();
    PTLIB::Scene_intersector intersector(world.sources());
    SWRCLIB::Swrclib_context context;
    Mirror_and_receiver surfaces(h);
    const double D = h + a; // from the light's image at z = -a to the receiver

    struct Case {
        const char* what;
        bool disc;
    } const cases[] = {{"point light", false}, {"disc light facing the mirror", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float intensity = 2.0f, radiance = 3.0f, r = 0.5f;
        std::unique_ptr<SWRCLIGHT::Light> light;
        SWRCLIGHT::Light_desc desc;
        desc.transform[14] = a;
        if (c.disc) {
            desc.shape = SWRCLIGHT::SHAPE_DISC;
            desc.emission = SWRCLIGHT::EMIT_AREA;
            desc.radius = r;
            desc.colour = Spectrum(radiance);
            // A disc shines along its local -z: down, onto the mirror.
        } else {
            desc.shape = SWRCLIGHT::SHAPE_POINT;
            desc.emission = SWRCLIGHT::EMIT_POINT;
            desc.colour = Spectrum(intensity);
        }
        light = SWRCLIGHT::Light::make_light(desc);
        ASSERT_TRUE(light);
        Photon_sample_context samples;
        std::vector<Photon_particle> out;
        Photon_tracer tracer(context, intersector, surfaces, samples, out, CAUSTIC_PHOTON_MAP);
        bool ok = false;
        const unsigned emitted = tracer.emit_photons(light.get(), 200000, 0xFFFFFFFFu, ok);
        ASSERT_EQ(emitted, 200000u);
        ASSERT_GT(out.size(), 10000u);
        for (const Photon_particle& p : out)
            ASSERT_NEAR(p.position.z, h, 1e-3f) << "only the receiver stores caustics";

        DB::TESTING::Map_transaction tx;
        auto* element = new Photon_map_element;
        element->set_particles(out);
        element->init();
        const DB::Typed_tag<Photon_map_element> tag(tx.store(element));
        Photon_map_lookup lookup(tag, &tx, 600, 0);
        // Points of the receiver a disc apart; the estimate over the photons emitted against
        // the closed form at each.
        const float at[][2] = {{0, 0}, {0.8f, 0}, {0, 0.8f}, {-0.8f, 0}, {0, -0.8f}};
        double ratio = 0;
        for (const auto& q : at) {
            const double rho2 = double(q[0]) * q[0] + double(q[1]) * q[1];
            double expected;
            if (c.disc) {
                // Off the axis of a disc: the form factor of a small disc is close enough to
                // the axis formula with the point's distance and both cosines.
                const double d2 = D * D + rho2, cosine = D / std::sqrt(d2);
                expected = rho2 == 0 ? PI * radiance * r * r / (r * r + D * D)
                                     : PI * radiance * r * r * cosine * cosine / (r * r + d2);
            } else {
                const double d2 = D * D + rho2;
                expected = intensity * D / (d2 * std::sqrt(d2));
            }
            const Vector3f e = lookup.eval(Vector3f(q[0], q[1], h), Vector3f(0, 0, -1), 1e6f);
            ratio += double(e.x) / emitted / expected / (sizeof at / sizeof at[0]);
        }
        EXPECT_NEAR(ratio, 1.0, 0.06);
    }
}

TEST(Photon_tracer, the_emission_loop_stops_at_its_limits_and_gives_a_light_up)
{
    LOG::TESTING::Log_capture log(0xFFF);
    auto light = point_light(1.0f);
    {
        // Photons that meet nothing store nothing: a limit of 5 emits exactly 5, quietly.
        Sphere_world empty(1.0f, true);
        Lambert_surfaces surfaces(0.5f);
        Photon_sample_context samples;
        std::vector<Photon_particle> out;
        Photon_tracer tracer(empty.context, *empty.intersector, surfaces, samples, out, GLOBAL_PHOTON_MAP);
        bool ok = false;
        EXPECT_EQ(tracer.emit_photons(light.get(), 5, 100, ok), 5u);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(log.contains("unsuccessful photon emissions")) << log.all_text();
        EXPECT_EQ(samples.photon_index(), 5u);

        // Without a limit: a warning at the 10,000th failure, the light given up at the millionth.
        const unsigned emitted = tracer.emit_photons(light.get(), 0, 100, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(emitted, 999999u);
        EXPECT_EQ(log.count(LOG::SEV_WARNING, "10,000 unsuccessful photon emissions!"), 1);
        EXPECT_TRUE(log.contains("1,000,000 unsuccessful photon emissions! Skipping light source."));
    }
    {
        // The photon that reaches the store target counts as emitted.
        Sphere_world w(1.0f);
        Lambert_surfaces surfaces(1.0f);
        Photon_sample_context samples;
        std::vector<Photon_particle> out;
        Photon_tracer tracer(w.context, *w.intersector, surfaces, samples, out, GLOBAL_PHOTON_MAP);
        bool ok = false;
        EXPECT_EQ(tracer.emit_photons(light.get(), 0, 1, ok), 1u);
        EXPECT_TRUE(ok);
        EXPECT_GE(out.size(), 1u);
        // At albedo 1 the roulette never ends a path: it runs to 39 surfaces, 38 of them stored.
        EXPECT_EQ(out.size(), 38u);
    }
}

TEST(Photon_sample_context, numbers_are_the_sobol_points_of_the_photon_by_depth)
{
    Photon_sample_context samples(6, 0, 0, 4);
    Photon_sample_context::Scatter_samp& s = samples.sequence();
    // Dimension 0 is the van der Corput sequence: index 6 is 0.375; dimension 1 is the
    // sampler's.
    EXPECT_DOUBLE_EQ(s.sample(), 0.375);
    EXPECT_DOUBLE_EQ(s.sample(), SAMP::Sobol_sampler().sample(1, 6));
    samples.next_depth();
    Photon_sample_context direct(6, 0, 4, 4);
    EXPECT_EQ(s.sample(), direct.sequence().sample()) << "depth 1 starts at dimension 4";
    samples.next_photon();
    EXPECT_EQ(samples.photon_index(), 7u);
    EXPECT_EQ(samples.depth(), 0u);
    EXPECT_DOUBLE_EQ(s.sample(), 0.875);
}

} // namespace
} // namespace PHOTONMAP
} // namespace QV
