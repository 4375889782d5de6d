// Final gathering and the map lookups of indirect light against a shading point whose rays
// return what each case sets: the irradiance and harmonic distance of escaping and hitting
// rays, directions below the surface, the records a map is given, the search limits of the
// glossy map, and the survival of specular paths.

#include "raytrace/swrclib/swrclib_indirect_light.h"

#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

const float PI_F = 3.14159265f;

class Fake_point : public Gather_point {
public:
    Fake_point()
    {
        SAMP::Sample_context ray;
        ray.sampler = SAMP::default_sampler();
        ray.index = 3;
        ray.dimension = 2;
        sampling.init(ray);
    }
    Vector get_point() const override { return Vector(0.0f); }
    Vector get_normal() const override { return Vector(0, 0, 1); }
    Vector get_geometric_normal() const override { return geometric; }
    double get_hit_distance() const override { return 2.0; }
    Swrclib_sampling_context& get_sampling() override { return sampling; }
    void begin_gather() override { ++open, ++begun; }
    void end_gather() override { --open; }
    bool trace_final_gather(const RDIFF::Ray_diff& ray, float max_distance, Spectrum* radiance,
                            float* distance) override
    {
        ++traced;
        last_reach = max_distance;
        EXPECT_EQ(open, 1) << "gather rays run with the depths reset";
        EXPECT_GE(ray.direction[2], 0.0f) << "gather directions lie about the normal";
        *radiance = Spectrum(sky);
        *distance = hit_distance > 0.0f ? hit_distance : max_distance;
        return hit_distance > 0.0f;
    }
    float occlusion_distance(const RDIFF::Ray_diff&, float reach) override { return std::min(reach, occluder); }
    Spectrum trace_glossy(const RDIFF::Ray_diff&, float) override
    {
        ++glossy_rays;
        return Spectrum(1.0f);
    }

    Swrclib_sampling_context sampling;
    Vector geometric = Vector(0, 0, 1);
    float sky = 0.0f;
    float hit_distance = 0.0f; // 0: rays escape
    float occluder = 1e30f;
    float last_reach = 0.0f;
    int open = 0, begun = 0, traced = 0, glossy_rays = 0;
};

RDIFF::Ray_diff lookup_ray(float footprint)
{
    RDIFF::Ray_diff r;
    r.origin = RDIFF::Vector3f(0.0f, 0.0f, 2.0f);
    r.direction = RDIFF::Vector3f(0.0f, 0.0f, -1.0f);
    r.dx.origin = RDIFF::Vector3f(footprint, 0.0f, 0.0f);
    r.dy.origin = RDIFF::Vector3f(0.0f, footprint * 0.5f, 0.0f);
    return r;
}

TEST(Indirect_light_test, final_gathers_average_what_their_rays_bring_back)
{
    struct Case {
        const char* name;
        std::uint32_t rays;
        Vector geometric;
        float sky, hit;
        float irradiance;     // expected; negative: strictly between 0 and pi
        float harmonic;       // expected; negative: not checked
        bool record;
    } cases[] = {
        {"escaping to black", 4, Vector(0, 0, 1), 0.0f, 0.0f, 0.0f, 10.0f, true},
        {"white sky", 64, Vector(0, 0, 1), 1.0f, 0.0f, PI_F, 10.0f, true},
        {"hits at 0.5", 16, Vector(0, 0, 1), 0.0f, 0.5f, 0.0f, 0.5f, true},
        {"hits at 1e-7", 16, Vector(0, 0, 1), 0.0f, 1e-7f, 0.0f, 1e-6f, true},
        {"half below a tilted surface", 256, normalize(Vector(1, 0, 0.02f)), 1.0f, 0.0f, -1.0f, -1.0f, true},
        {"all below", 16, Vector(0, 0, -1), 1.0f, 0.0f, 0.0f, 1e36f, false},
        {"no rays", 0, Vector(0, 0, 1), 1.0f, 0.0f, 0.0f, 1e36f, false},
    };
    for (const Case& c : cases) {
        Fake_point p;
        p.geometric = c.geometric;
        p.sky = c.sky;
        p.hit_distance = c.hit;
        const Gather_result g = final_gather(p, lookup_ray(0.1f), c.rays, 10.0f);
        EXPECT_EQ(g.record, c.record) << c.name;
        EXPECT_TRUE(std::isfinite(g.irradiance[0]) && std::isfinite(g.harmonic_distance)) << c.name;
        if (c.irradiance >= 0.0f) {
            EXPECT_NEAR(g.irradiance[1], c.irradiance, 1e-5f) << c.name;
        } else {
            EXPECT_GT(g.irradiance[1], 0.3f * PI_F) << c.name;
            EXPECT_LT(g.irradiance[1], 0.7f * PI_F) << c.name;
        }
        if (c.harmonic >= 0.0f) {
            EXPECT_FLOAT_EQ(g.harmonic_distance, c.harmonic) << c.name;
        }
        EXPECT_EQ(p.open, 0) << c.name << ": the depths are given back";
        EXPECT_EQ(p.sampling.get_nesting(), 0) << c.name << ": the sample set is closed";
    }
    // A gather without a distance limit reaches as far as any ray.
    Fake_point p;
    final_gather(p, lookup_ray(0.1f), 2, 0.0f);
    EXPECT_EQ(p.last_reach, 1e36f);
}

// Records by position; eval finds the first within the limit.
class Fake_map : public Irradiance_map {
public:
    struct Record {
        Vector position;
        float radius, weight;
        Spectrum value;
    };
    bool eval(const Vector& position, const Vector&, float limit, Spectrum* value) override
    {
        ++evals;
        limits.push_back(limit);
        for (const Record& r : records) {
            const Vector d = r.position - position;
            if (dot(d, d) <= limit) {
                *value = r.value;
                return true;
            }
        }
        return false;
    }
    void insert(const Vector& position, const Vector&, float radius, float weight, const Spectrum& value) override
    {
        records.push_back({position, radius, weight, value});
    }
    bool accepts_insertions() const override { return accepting; }
    std::vector<Record> records;
    std::vector<float> limits;
    bool accepting = true;
    int evals = 0;
};

TEST(Indirect_light_test, diffuse_lookups_fill_the_map_only_with_what_was_seen)
{
    Final_gather_settings s;
    s.enabled = true;
    s.rays = 16;
    s.radius_factor = 10.0f; // reach 10 x the footprint of 0.1
    s.max_distance = 5.0f;
    const Spectrum brdf(1.0f / PI_F);

    {
        // A gather that sees the sky is kept, with the occluders' distance as its limit.
        Fake_point p;
        p.sky = 1.0f;
        p.hit_distance = 3.0f;
        p.occluder = 0.5f;
        Fake_map map;
        Spectrum out(0.0f);
        diffuse_lookup(p, lookup_ray(0.1f), brdf, s, &map, &out);
        ASSERT_EQ(map.records.size(), 1u);
        EXPECT_FLOAT_EQ(map.limits[0], 0.25f) << "min(R^2, d^2)";
        EXPECT_FLOAT_EQ(map.records[0].radius, 3.0f) << "max(harmonic distance, reach)";
        EXPECT_FLOAT_EQ(map.records[0].weight, 0.3f);
        EXPECT_NEAR(out[0], 1.0f, 1e-5f);
        // The next lookup at the point finds it without gathering.
        const int traced = p.traced;
        diffuse_lookup(p, lookup_ray(0.1f), brdf, s, &map, &out);
        EXPECT_EQ(p.traced, traced);
        EXPECT_NEAR(out[0], 2.0f, 1e-5f);
    }
    {
        // Below the surface every way: nothing to keep, and nothing of infinite reach.
        Fake_point p;
        p.sky = 1.0f;
        p.geometric = Vector(0, 0, -1);
        Fake_map map;
        Spectrum out(0.0f);
        diffuse_lookup(p, lookup_ray(0.1f), brdf, s, &map, &out);
        EXPECT_TRUE(map.records.empty());
        EXPECT_EQ(out[0], 0.0f);
    }
    {
        // No rays at all: no record either, and no division by zero.
        Final_gather_settings none = s;
        none.rays = 0;
        Fake_point p;
        Fake_map map;
        Spectrum out(0.0f);
        diffuse_lookup(p, lookup_ray(0.1f), brdf, none, &map, &out);
        EXPECT_TRUE(map.records.empty());
        EXPECT_EQ(out[0], 0.0f);
    }
    {
        // Resampling an empty map keeps its (black) nearest value instead of gathering.
        Final_gather_settings resample = s;
        resample.resample = true;
        Fake_point p;
        p.sky = 1.0f;
        Fake_map map;
        Spectrum out(0.0f);
        diffuse_lookup(p, lookup_ray(0.1f), brdf, resample, &map, &out);
        EXPECT_EQ(p.traced, 0);
        ASSERT_EQ(map.records.size(), 1u);
        EXPECT_EQ(map.records[0].value[0], 0.0f);
        EXPECT_FLOAT_EQ(map.records[0].radius, 1.0f);
    }
    {
        // A finished map is searched without a limit; without a map every lookup gathers.
        Fake_point p;
        Fake_map map;
        map.accepting = false;
        Spectrum out(0.0f);
        diffuse_lookup(p, lookup_ray(0.1f), brdf, s, &map, &out);
        EXPECT_EQ(map.limits.at(0), 1e36f);
        Fake_point q;
        q.sky = 1.0f;
        Spectrum direct(0.0f);
        diffuse_lookup(q, lookup_ray(0.1f), brdf, s, nullptr, &direct);
        EXPECT_EQ(q.traced, 16);
        EXPECT_NEAR(direct[0], 1.0f, 1e-5f);
    }
}

TEST(Indirect_light_test, glossy_map_limits_are_squared_distances)
{
    struct Case {
        float reach, occluder;
        bool accepting;
        float radius, limit;
    } cases[] = {
        {2.0f, 1.0f, true, 1.0f, 1.0f},
        {0.5f, 3.0f, true, 0.5f, 0.25f},
        {0.5f, 0.0f, false, 0.5f, 1.0f},
        {3.0f, 0.0f, false, 3.0f, 36.0f},
    };
    for (const Case& c : cases) {
        const Map_search m = glossy_map_search(c.reach, c.occluder, c.accepting);
        EXPECT_FLOAT_EQ(m.radius, c.radius) << c.reach << " " << c.accepting;
        EXPECT_FLOAT_EQ(m.limit, c.limit) << c.reach << " " << c.accepting;
    }
}

TEST(Indirect_light_test, glossy_lookups_on_a_glossy_path_leave_the_map_alone)
{
    BRDF::Phong_brdf phong;
    BRDF::Phong_state state;
    state.color = Spectrum(1.0f);
    state.exponent = 20.0f;
    const SHADER::Brdf_geom geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    Glossy_bsdf b{&phong, &geom, &state, Vector(0, 0, 1)};
    Glossy_settings s;
    s.enabled = true;
    s.rays = 8;
    s.radius_factor = 4.0f;
    s.trace_depth = 2;

    Glossy_path on_path;
    on_path.on_glossy_path = true;
    Fake_point p;
    Fake_map map;
    Spectrum out(0.0f);
    glossy_lookup(p, lookup_ray(0.1f), b, on_path, s, &map, &out);
    EXPECT_EQ(map.evals, 0);
    EXPECT_TRUE(map.records.empty());
    EXPECT_EQ(p.glossy_rays, 1) << "within the trace depth a glossy path traces one ray";

    // Off the path: the map is asked, the rays traced with the depths reset, the result kept.
    Glossy_path fresh;
    Fake_point q;
    Spectrum kept(0.0f);
    glossy_lookup(q, lookup_ray(0.1f), b, fresh, s, &map, &kept);
    EXPECT_EQ(map.evals, 1);
    EXPECT_EQ(q.glossy_rays, 8);
    EXPECT_EQ(q.begun, 1);
    EXPECT_EQ(q.open, 0);
    ASSERT_EQ(map.records.size(), 1u);
    EXPECT_FLOAT_EQ(map.records[0].weight, 0.1f);
    EXPECT_GT(kept[0], 0.0f);

    // Past the trace depth the samples make one averaged ray.
    Glossy_path deep;
    deep.depth = 5;
    Fake_point r;
    Spectrum one(0.0f);
    glossy_lookup(r, lookup_ray(0.1f), b, deep, s, nullptr, &one);
    EXPECT_EQ(r.glossy_rays, 1);
}

TEST(Indirect_light_test, specular_paths_survive_always_while_rendering)
{
    struct Case {
        float weight;
        bool building;
        float survival;
    } cases[] = {{0.1f, false, 1.0f}, {0.1f, true, 0.25f}, {0.6f, true, 0.6f}, {3.0f, true, 1.0f}, {NAN, true, 0.25f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(specular_survival(c.weight, c.building), c.survival) << c.weight << " " << c.building;
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
