// Direct light through the render core's light sampler over real light sources and BSDFs of
// the library: the mean of many estimates against the irradiance of discs, spheres and
// rectangles in closed form (Lambert) and against a fine quadrature over the light (a Phong
// lobe, with and without weighing light points against BSDF directions); lights seen edge-on
// and samples that cannot contribute.

#include "raytrace/swrclib/swrclib_direct_light.h"
#include "raytrace/swrclib/swrclib_light_sample_source.h"

#include "raytrace/swrc/swrc_shader_light_sampler.h"
#include "raytrace/swrclight/swrclight_curved_lights.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

const double PI = 3.141592653589793;

// The least shading state that the sampler is given here: a point and a normal, with a default
// vector for other symbols. Reference counting does nothing, because the object lives on the stack
// of estimate().
class Point_state : public SHADER::State {
public:
    Point_state(const Vector& p, const Vector& n) : point(p), normal(n) {}
    Vector get_vector3(SHADER::State_sym::Id id) const override
    {
        return id == SHADER::State_sym::POINT ? point : id == SHADER::State_sym::NORMAL ? normal : Vector();
    }
    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    SOFTSHAD::Log* get_log() const override { return nullptr; }
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }
    void add_ref() override {}
    void release() override {}
    Vector point, normal;
};

// A light of constant radiance L towards every receiver: the colour a light shader gives for
// a sample is L |cos at the light| / distance^2, unshadowed.
class Constant_radiance : public SWRC::Light_sample_evaluator {
public:
    explicit Constant_radiance(float radiance) : m_radiance(radiance) {}
    void eval_shader(const SWRC::Swrc_light&, const Vector&, const Vector& direction, const Vector& light_normal,
                     Spectrum* contribution, float distance, float, float, float, Spectrum* shadow) override
    {
        // The absolute value makes the light shine from both faces, so the sign convention of the
        // direction does not matter.
        const float c = std::fabs(dot(direction, light_normal));
        *contribution = Spectrum(m_radiance * c / (distance * distance));
        *shadow = Spectrum(1.0f);
    }

private:
    float m_radiance;
};

using Sampler_source =
    Light_sampler_source<SWRC::Swrc_light_sampler, SWRC::Swrc_light_vector, SWRC::Bsdf_sample_request>;

SWRCLIGHT::Light_desc placed(SWRCLIGHT::Light_shape shape, const Vector& position)
{
    SWRCLIGHT::Light_desc d;
    d.shape = shape;
    d.emission = SWRCLIGHT::EMIT_AREA;
    d.colour = Spectrum(1.0f);
    // Entries 12 to 14 are the translation row; the axes keep their defaults. Callers still have
    // to set the radius or edge lengths.
    d.transform[12] = position.x, d.transform[13] = position.y, d.transform[14] = position.z;
    return d;
}

// A light record around a source, drawing `samples` points per estimate.
SWRC::Swrc_light record_of(std::unique_ptr<SWRCLIGHT::Light> source, SWRC::Swrc_area_shape shape,
                           const Vector& position, unsigned samples)
{
    // The position is given here and again in the source's description, and the two must agree.
    // The record takes ownership of the source, which makes it movable but not copyable.
    SWRC::Swrc_light light;
    light.type = SWRC::SWRC_POINT;
    light.area_shape = shape;
    light.area_samples = samples;
    light.position = SWRC::Vector3f(position.x, position.y, position.z);
    light.direction = SWRC::Vector3f(0, 0, -1);
    light.source = std::move(source);
    return light;
}

// Queries take pointers to the lobe, its parameters and the geometry, so the setup must outlive
// the estimate that uses it.
struct Bsdf_setup {
    std::unique_ptr<SHADER::Brdf> bsdf;
    BRDF::Phong_state state; // large enough for either lobe's block
    SHADER::Brdf_geom geom;
};

Bsdf_setup make_lambert()
{
    Bsdf_setup b;
    b.bsdf.reset(new BRDF::Lambert_bxdf(SHADER::DIFFUSE_REFLECTION));
    // White, so that the reflected radiance is simply the irradiance divided by pi.
    b.state.color = Spectrum(1.0f);
    b.geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    return b;
}

Bsdf_setup make_phong(float exponent)
{
    Bsdf_setup b;
    b.bsdf.reset(new BRDF::Phong_brdf());
    b.state.color = Spectrum(1.0f);
    b.state.exponent = exponent;
    b.geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    return b;
}

struct Estimate {
    double mean = 0;
    double sigma = 0; // of the mean
};

// `trials` estimates, each over its own sample index; the green channel of diffuse or glossy.
Estimate estimate(const SWRC::Swrc_light_vector& lights, const Bsdf_setup& b, const Vector& outgoing, bool glossy,
                  bool mis, int trials, bool optimal = true)
{
    Point_state state(Vector(0.0f), Vector(0, 0, 1));
    // The expected values in the tests use L = 2 as well, and the two have to change together.
    Constant_radiance evaluator(2.0f);
    SWRC::Light_sampler_options options;
    options.use_opt_light_sampling = optimal;
    SWRC::Swrc_light_sampler sampler(&lights, &evaluator, nullptr, options);
    // The sampler and its source get the same setting, so both work under one way of choosing
    // light points.
    Sampler_source source(&sampler, &lights, optimal);
    Direct_light_query q;
    q.bsdf = b.bsdf.get();
    q.geom = &b.geom;
    q.state = &b.state;
    q.outgoing = outgoing;
    q.normal = Vector(0, 0, 1);
    // Selects the glossy or the diffuse parts of the lobe. glossy_reference() evaluates with the
    // same glossy mask, which keeps the two comparable.
    q.mask = glossy ? 0x222u : 0x111u;
    q.use_mis = mis;
    double sum = 0, squares = 0;
    for (int t = 0; t < trials; ++t) {
        SWRCLIB::Swrclib_sampling_context sampling;
        SAMP::Sample_context ray;
        ray.sampler = SAMP::default_sampler();
        // Each trial takes its own index, so the trials are different samples and their spread
        // measures the error of the mean.
        ray.index = std::uint32_t(t);
        ray.dimension = 2;
        sampling.init(ray);
        // The sampler needs the state and the freshly initialised context before the estimate
        // draws from it.
        sampler.set_state(&state, &sampling);
        Spectrum d(0.0f), g(0.0f);
        estimate_direct_dg(q, source, !glossy, glossy, &d, &g);
        const double v = glossy ? g[1] : d[1];
        // Names the trial that went wrong; one infinite or NaN value would otherwise show up only
        // as a spoilt mean.
        EXPECT_TRUE(std::isfinite(v)) << t;
        sum += v;
        squares += v * v;
    }
    Estimate e;
    e.mean = sum / trials;
    // The variance of the trials divided by their number. Values 1 and 3 give a mean of 2, a
    // variance of 5 - 4 = 1 and a sigma of sqrt(1/2), about 0.71. The max keeps rounding from
    // putting a negative number under the root when the trials are nearly equal.
    e.sigma = std::sqrt(std::max(squares / trials - e.mean * e.mean, 0.0) / trials);
    return e;
}

TEST(Direct_light_test, lambert_light_matches_the_closed_forms)
{
    const float L = 2.0f;
    struct Case {
        const char* name;
        SWRC::Swrc_light light;
        double expected; // reflected radiance of a white Lambert surface: E / pi
    };
    std::vector<Case> cases;
    {
        // The irradiance on the axis is pi * L * sin^2 of the disc's half angle, so E / pi = 2 * 1
        // / (1 + 4) = 0.4.
        const float r = 1.0f, d = 2.0f;
        SWRCLIGHT::Light_desc desc = placed(SWRCLIGHT::SHAPE_DISC, Vector(0, 0, d));
        desc.radius = r;
        cases.push_back({"disc on axis",
                         record_of(std::make_unique<SWRCLIGHT::Disc_light>(desc), SWRC::AREA_DISC, Vector(0, 0, d), 4),
                         L * r * r / (r * r + d * d)});
    }
    {
        const float radius = 0.5f, d = 3.0f;
        SWRCLIGHT::Light_desc desc = placed(SWRCLIGHT::SHAPE_SPHERE, Vector(0.4f, -0.3f, d));
        desc.radius = radius;
        // The centre is sqrt(9.25), about 3.041, away. That gives sin^2 = 0.25 / 9.25, about
        // 0.027, a cosine of about 0.986 and an expected value of about 0.0533.
        const double centre = std::sqrt(0.16 + 0.09 + double(d) * d);
        const double sin_a = radius / centre;
        // Wholly above the horizon: the cosine of its centre weighs the whole cap.
        const double cos_c = d / centre;
        cases.push_back({"sphere", record_of(std::make_unique<SWRCLIGHT::Sphere_light>(desc), SWRC::AREA_SPHERE,
                                             Vector(0.4f, -0.3f, d), 4),
                         L * sin_a * sin_a * cos_c});
    }
    {
        const float a = 1.0f, b = 0.5f, h = 1.5f; // half sizes and height
        SWRCLIGHT::Light_desc desc = placed(SWRCLIGHT::SHAPE_RECTANGLE, Vector(0, 0, h));
        desc.size_x = 2 * a; // edge lengths
        desc.size_y = 2 * b;
        // The form factor of a rectangle with one corner above the point has the factor 1 / (2
        // pi). The centred rectangle is four of these quarters, which makes it 2 / pi. Here x =
        // 2/3 and y = 1/3 give about 0.209, and with L = 2 about 0.418.
        const double x = a / h, y = b / h;
        const double form = 2.0 / PI *
                            (x / std::sqrt(1 + x * x) * std::atan(y / std::sqrt(1 + x * x)) +
                             y / std::sqrt(1 + y * y) * std::atan(x / std::sqrt(1 + y * y)));
        cases.push_back({"rectangle", record_of(std::make_unique<SWRCLIGHT::Rectangle_light>(desc),
                                                SWRC::AREA_RECTANGLE, Vector(0, 0, h), 4),
                         L * form});
    }
    const Bsdf_setup lambert = make_lambert();
    // Not const, because the light is moved out of its case into the list.
    for (Case& c : cases) {
        SWRC::Swrc_light_vector lights;
        lights.push_back(std::move(c.light));
        const Estimate e = estimate(lights, lambert, Vector(0, 0, 1), false, true, 2000);
        // Three standard errors allow for the noise. The small relative term keeps the bound above
        // rounding error when the trials hardly vary and sigma is close to zero.
        EXPECT_LT(std::fabs(e.mean - c.expected), 3 * e.sigma + 1e-4 * c.expected)
            << c.name << ": mean " << e.mean << " sigma " << e.sigma << " expected " << c.expected;
    }
}

// The glossy light of a disc of radiance L over the receiver, by the midpoint rule over the
// disc in polar coordinates: the integral of L f cos cos' / r^2 dA.
double glossy_reference(const Bsdf_setup& b, const Vector& outgoing, const Vector& centre, float radius, float L)
{
    const int rings = 600, sectors = 600;
    double sum = 0;
    for (int i = 0; i < rings; ++i) {
        // Midpoints of the rings and sectors, so the centre of the disc, where the area element
        // vanishes, is not itself a sample.
        const double rho = (i + 0.5) / rings * radius;
        const double d_rho = double(radius) / rings;
        for (int j = 0; j < sectors; ++j) {
            const double phi = (j + 0.5) / sectors * 2 * PI;
            // The shading point is the origin, so p is also the vector from it to the light.
            const Vector p = centre + Vector(float(rho * std::cos(phi)), float(rho * std::sin(phi)), 0.0f);
            const double r2 = dot(p, p);
            const Vector w = p * float(1.0 / std::sqrt(r2));
            Spectrum f(1.0f);
            b.bsdf->eval(b.geom, b.state, outgoing, w, &f, false, 0x222);
            // The receiver's normal is +z and the light's is -z, so the same component gives both
            // cosines.
            const double cos_r = w.z, cos_l = w.z; // the disc faces straight down
            // The area of the patch is rho * d_rho * d_phi; without the factor rho the inner rings
            // would weigh too much.
            sum += L * f[1] * cos_r * cos_l / r2 * rho * d_rho * (2 * PI / sectors);
        }
    }
    return sum;
}

TEST(Direct_light_test, glossy_light_is_unbiased_with_and_without_weighing)
{
    const float r = 1.0f, L = 2.0f;
    const Vector centre(0.8f, 0.0f, 2.0f);
    // Its mirror direction is along (0.5, 0, 1), which meets the height of the disc at x = 1. The
    // disc covers x from -0.2 to 1.8 there, so the peak of the lobe falls on the light even at
    // exponent 40.
    const Vector outgoing = normalize(Vector(-0.5f, 0.0f, 1.0f));
    struct Case {
        float exponent;
        bool mis;
        bool optimal; // lights choose their points for the shading point
    } cases[] = {{4.0f, true, true}, {4.0f, false, true}, {40.0f, true, true}, {40.0f, true, false}};
    for (const Case& c : cases) {
        const Bsdf_setup phong = make_phong(c.exponent);
        SWRCLIGHT::Light_desc desc = placed(SWRCLIGHT::SHAPE_DISC, centre);
        desc.radius = r;
        SWRC::Swrc_light_vector lights;
        lights.push_back(record_of(std::make_unique<SWRCLIGHT::Disc_light>(desc), SWRC::AREA_DISC, centre, 2));
        const double expected = glossy_reference(phong, outgoing, centre, r, L);
        const Estimate e = estimate(lights, phong, outgoing, true, c.mis, 3000, c.optimal);
        // The relative term leaves room for the error of the quadrature as well as for rounding.
        EXPECT_LT(std::fabs(e.mean - expected), 3 * e.sigma + 2e-3 * expected)
            << "exponent " << c.exponent << " mis " << c.mis << " optimal " << c.optimal << ": mean " << e.mean
            << " sigma " << e.sigma
            << " expected " << expected;
    }
}

TEST(Direct_light_test, point_lights_give_the_same_glossy_light_with_or_without_weighing)
{
    // A point light of the list has no source: its records alone say where it is.
    const Bsdf_setup phong = make_phong(6.0f);
    const Vector outgoing = normalize(Vector(-0.3f, 0.1f, 1.0f));
    double results[2] = {0, 0};
    // The flag also serves as the index: results[0] is without weighing and results[1] with it.
    for (const bool mis : {false, true}) {
        SWRC::Swrc_light_vector lights;
        SWRC::Swrc_light point;
        point.type = SWRC::SWRC_POINT;
        point.area_samples = 1;
        point.position = SWRC::Vector3f(0.5f, -0.2f, 2.0f);
        point.direction = SWRC::Vector3f(0, 0, -1);
        lights.push_back(std::move(point));
        // A point light offers one direction, so a few trials are enough.
        results[mis] = estimate(lights, phong, outgoing, true, mis, 4).mean;
    }
    // Two zeros would also be equal, so the light has to arrive at all.
    EXPECT_GT(results[0], 0.0);
    // A direction drawn from the BSDF cannot hit a point, so the light sample must keep its full
    // weight when weighing is on.
    EXPECT_DOUBLE_EQ(results[0], results[1]);
}

TEST(Direct_light_test, a_light_seen_edge_on_sends_nothing)
{
    // The disc's plane holds the shading point: every direction to it is edge-on at the light.
    SWRCLIGHT::Light_desc desc = placed(SWRCLIGHT::SHAPE_DISC, Vector(0, 0, 3));
    desc.radius = 1.0f;
    // The disc stands in the plane y = 0 over the receiver: local z along world y.
    const double rows[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    // Replaces the 3x3 part alone; the translation from placed() stays. The disc then spans x and
    // z around (0, 0, 3), and its plane passes through the origin.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            desc.transform[i * 4 + j] = rows[i * 3 + j];
    for (const bool glossy : {false, true}) {
        SWRC::Swrc_light_vector lights;
        lights.push_back(
            record_of(std::make_unique<SWRCLIGHT::Disc_light>(desc), SWRC::AREA_DISC, Vector(0, 0, 3), 8));
        const Bsdf_setup b = glossy ? make_phong(4.0f) : make_lambert();
        const Estimate e = estimate(lights, b, Vector(0, 0, 1), glossy, true, 64);
        // Exactly zero is expected, because the cosine that would be divided by is zero too and
        // must not leave an infinity or a NaN behind.
        EXPECT_EQ(e.mean, 0.0) << glossy;
    }

    // Checks the conversion from a light's colour to radiance on its own. In the last row the
    // distance squared is 1e40, beyond the range of a float, and the cosine is about 1e-30.
    struct Case {
        Vector light_normal;
        float distance;
        float expected;
    } cases[] = {
        {Vector(0, 0, -1), 2.0f, 4.0f * 0.5f},                   // facing: d^2 / cos x colour
        {Vector(1, 0, 0), 2.0f, 0.0f},                           // edge-on
        {Vector(0, 0, 0), 2.0f, 0.0f},                           // no normal
        {normalize(Vector(1, 0, -1e-30f)), 1e20f, 0.0f},         // too shallow to hold a number
    };
    for (const Case& c : cases) {
        const Spectrum s = light_radiance(Spectrum(0.5f), Spectrum(1.0f), c.distance, c.light_normal, Vector(0, 0, 1));
        EXPECT_FLOAT_EQ(s[0], c.expected) << c.light_normal.x << " " << c.light_normal.z;
    }
}

// A source that hands out fixed samples and counts what the estimator does with them.
class Fixed_source : public Direct_light_source {
public:
    std::vector<Direct_light_sample> samples;
    std::vector<Direct_light_sample> bsdf_samples;
    int bsdf_passes = 0;
    // A null request starts the pass over light samples, a non-null one the pass over BSDF
    // directions. Both start from the beginning of their list.
    void begin(const Bsdf_sampling_request* request) override
    {
        m_next = 0;
        m_bsdf = request != nullptr;
        bsdf_passes += m_bsdf;
    }
    bool next(Direct_light_sample* s) override
    {
        const auto& list = m_bsdf ? bsdf_samples : samples;
        if (m_next >= list.size())
            return false;
        *s = list[m_next++];
        return true;
    }
    float light_density(const Direct_light_sample&, const Vector&, const Vector&) override { return 0.0f; }

private:
    std::size_t m_next = 0;
    bool m_bsdf = false;
};

// Counts the directions the diffuse lobe is evaluated for, one at a time or in batches.
class Counting_lambert : public BRDF::Lambert_bxdf {
public:
    // The using declaration keeps the base class's other eval_simd overloads visible, which the
    // override below would otherwise hide.
    Counting_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    using Lambert_bxdf::eval_simd;
    // Forwards to the real lobe after counting, so the counts do not change the result.
    void eval_simd(const SHADER::Brdf_geom& g, const SHADER::Brdf_state& s, const Vector& out, const Vector* in,
                   Spectrum* values, unsigned count, bool adjoint, unsigned mask) const override
    {
        ++batches;
        evaluated += count;
        Lambert_bxdf::eval_simd(g, s, out, in, values, count, adjoint, mask);
    }
    mutable int batches = 0;
    mutable unsigned evaluated = 0;
};

TEST(Direct_light_test, samples_that_cannot_contribute_cost_no_bsdf_work)
{
    Counting_lambert lambert;
    BRDF::Lambert_state state;
    state.color = Spectrum(1.0f);
    const SHADER::Brdf_geom geom = BRDF::TESTING::make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    Fixed_source source;
    Direct_light_sample lit;
    lit.direction = Vector(0, 0, 1);
    // A white Lambert lobe is 1 / pi, so a sample along the normal adds exactly 1 and the sum
    // counts the samples.
    lit.radiance = Spectrum(float(PI));
    for (int i = 0; i < 33; ++i)
        source.samples.push_back(lit);
    // Zero, infinite and NaN radiance in turn. These samples have to be dropped before the lobe is
    // evaluated, and a single NaN let through would turn the whole sum into NaN.
    Direct_light_sample bad = lit;
    bad.radiance = Spectrum(0.0f);
    source.samples.push_back(bad);
    bad.radiance = Spectrum(1.0f, INFINITY, 1.0f);
    source.samples.push_back(bad);
    bad.radiance = Spectrum(NAN, 1.0f, 1.0f);
    source.samples.push_back(bad);

    Direct_light_query q;
    q.bsdf = &lambert;
    q.geom = &geom;
    q.state = &state;
    q.outgoing = Vector(0, 0, 1);
    q.normal = Vector(0, 0, 1);
    q.mask = 0x1;
    Spectrum d(0.0f), g(0.0f);
    estimate_direct_dg(q, source, true, true, &d, &g);
    // 33 usable samples in two batches, each pi x 1/pi.
    EXPECT_EQ(lambert.batches, 2);
    // Three bad samples on top would make 36; a count of 33 shows that they were not even
    // evaluated.
    EXPECT_EQ(lambert.evaluated, 33u);
    EXPECT_NEAR(d[1], 33.0f, 1e-3f);
    EXPECT_EQ(g[1], 0.0f);
    // No glossy component: no BSDF-sampling pass.
    EXPECT_EQ(source.bsdf_passes, 0);
}

TEST(Direct_light_test, delta_lights_give_the_same_glossy_light_with_or_without_weighing)
{
    const Bsdf_setup phong = make_phong(10.0f);
    Direct_light_sample point;
    point.direction = normalize(Vector(0.2f, 0.1f, 1.0f));
    point.radiance = Spectrum(3.0f);
    point.delta = true;
    point.dot_nl = point.direction.z;
    point.distance = 2.0f;
    // The light faces the receiver squarely, so the cosine at the light is 1.
    point.light_normal = -point.direction;
    // Marks the density as a delta rather than a number that could be weighed against the BSDF's
    // density.
    point.density = SHADER::Brdf::DIRAC_DELTA;
    Spectrum with(0.0f), without(0.0f), unused(0.0f);
    for (bool mis : {true, false}) {
        Fixed_source source;
        source.samples.push_back(point);
        Direct_light_query q;
        q.bsdf = phong.bsdf.get();
        q.geom = &phong.geom;
        q.state = &phong.state;
        // The mirror image of the light's direction about the normal, so the lobe is evaluated at
        // its peak and the result is well above zero.
        q.outgoing = normalize(Vector(-0.2f, -0.1f, 1.0f));
        q.normal = Vector(0, 0, 1);
        q.mask = 0x2;
        q.use_mis = mis;
        estimate_direct_dg(q, source, true, true, &unused, mis ? &with : &without);
    }
    EXPECT_GT(with[0], 0.0f);
    // The source has no BSDF samples to offer, so a light sample given less than full weight would
    // show up as missing light.
    EXPECT_FLOAT_EQ(with[0], without[0]);
}

TEST(Direct_light_test, one_sample_of_a_light_loop)
{
    const Bsdf_setup lambert = make_lambert();
    Direct_light_query q;
    q.bsdf = lambert.bsdf.get();
    q.geom = &lambert.geom;
    q.state = &lambert.state;
    q.outgoing = Vector(0, 0, 1);
    q.normal = Vector(0, 0, 1);
    q.mask = 0x1;
    Direct_light_sample s;
    s.direction = normalize(Vector(1, 0, 1));
    // The sample's own cosine must be used, not one worked out from the direction. 2 * 0.5 / pi is
    // about 0.318, whereas the direction's cosine of 0.707 would give about 0.45.
    s.dot_nl = -0.5f; // the cosine counts whatever its sign
    s.radiance = Spectrum(2.0f);
    // Starting from -1 shows that the call overwrites its outputs instead of adding to them.
    Spectrum d(-1.0f), g(-1.0f);
    sample_direct_light(q, s, true, true, &d, &g);
    EXPECT_NEAR(d[0], 2.0f * 0.5f / float(PI), 1e-6f);
    EXPECT_EQ(g[0], 0.0f);
    // With diffuse switched off, the output must be set to zero and not keep the 0.318 of the call
    // before.
    sample_direct_light(q, s, false, true, &d, &g);
    EXPECT_EQ(d[0], 0.0f);
}

TEST(Direct_light_test, power_weights_and_admission)
{
    // The weight is a^2 / (a^2 + b^2): 1 / (1 + 1) = 0.5, and 9 / (9 + 0) = 1.
    EXPECT_FLOAT_EQ(power_weight(1.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(power_weight(3.0f, 0.0f), 1.0f);
    // The plain formula would give 0 / 0 here and infinity over infinity for the infinite first
    // density below; these cases need definite answers, since a NaN weight would spoil the sum.
    EXPECT_EQ(power_weight(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(power_weight(0.0f, INFINITY), 0.0f);
    EXPECT_EQ(power_weight(INFINITY, 2.0f), 1.0f);

    // Some rows differ in one argument, to show what decides. Ray type 8 with map kind 5 is
    // refused when extra is 0 and admitted when it is 512.
    struct Case {
        unsigned ray_type;
        int map_kind;
        unsigned extra;
        bool wanted;
    } cases[] = {
        {1, 0, 0, true},      {16, 0, 0, false},    {16 | 0x800, 0, 0, false}, {8, 2, 0, false},
        {32, 2, 524288, true}, {8, 5, 0, false},     {8, 5, 512, true},         {2, 1, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(direct_light_wanted(c.ray_type, c.map_kind, c.extra), c.wanted)
            << c.ray_type << " " << c.map_kind << " " << c.extra;
}

TEST(Direct_light_test, gamma_correction_of_map_values)
{
    // Raises the value to 1 / gamma, so 0.25 with a gamma of 2 becomes 0.5. The ends 0 and 1 must
    // stay exact.
    const Spectrum s = gamma_correction(Spectrum(0.0f, 0.25f, 1.0f), 2.0f);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[1], 0.5f);
    EXPECT_EQ(s[2], 1.0f);
    // The exact root is 0.70711, which lies outside this tolerance. The test pins the approximate
    // power that the function computes, so switching to an exact one would fail here.
    EXPECT_NEAR(gamma_correction(Spectrum(0.5f), 2.0f)[0], 0.70754f, 2e-5f);
    // A gamma of 1 must return the value bit for bit, without passing through the approximation.
    EXPECT_EQ(gamma_correction(Spectrum(0.3f), 1.0f)[0], 0.3f);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
