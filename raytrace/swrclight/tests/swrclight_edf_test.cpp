// The lights' emission distributions against their closed forms, and the non-delta ones
// against their own densities with the BSDF library's statistical harness: draws follow pdf,
// the density a draw reports is pdf's, and the mean weight is the integral of the value.

#include "raytrace/swrclight/swrclight_env_light.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "raytrace/swrclight/swrclight_lambert_edf.h"
#include "raytrace/swrclight/swrclight_parallel_edf.h"
#include "raytrace/swrclight/swrclight_point_edf.h"
#include "raytrace/swrclight/swrclight_spot_edf.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SWRCLIGHT;
using QV::SHADER::Brdf;
namespace H = QV::BRDF::TESTING;
namespace SH = QV::SHADER;

// A zeroed block for calls whose distribution has no state of its own. It is static so that the
// returned reference stays valid after the call.
const Brdf_state& no_state()
{
    static const Spot_state block{};
    return block;
}

// Compares exactly, without a tolerance, so it suits vectors that are copied through or computed
// from small whole numbers.
void expect_same(const Vector& a, const Vector& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// With the normal along +z, a direction's cosine is simply its z component, which the closed forms
// below rely on.
Brdf_geom up_geom() { return H::make_geom(Vector(0, 0, 1), Vector(0, 0, 1)); }

// Random unit directions over the whole sphere.
Vector any_direction(H::Uniform& uniform)
{
    // A height uniform in [-1, 1] with a uniform angle covers the sphere evenly, so about half the
    // directions fall below the light's plane and reach the zero branches.
    const double z = 2 * uniform() - 1, phi = 6.283185307179586 * uniform();
    const double r = std::sqrt(std::max(0.0, 1 - z * z));
    return Vector(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
}

// Goes through set_state, so the block holds the clamped cosine, which can differ from the
// argument: -0.3 is stored as 0.
Spot_state spot_state(float cos_spread)
{
    Spot_state s;
    Spot_edf::set_state(cos_spread, &s);
    return s;
}

// Each texel records its own place, so a lookup tells which texel it read: texel (5, 2) holds 5,
// 2, 25, 1. The third channel is unique only while the width is at most 10.
std::vector<float> gradient_picture(unsigned w, unsigned h)
{
    std::vector<float> rgba;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {float(x), float(y), float(x + 10 * y), 1.0f});
    return rgba;
}

// The unit direction at the centre of texel (x, y) of a w x h latitude-longitude picture.
Vector texel_centre(unsigned x, unsigned y, unsigned w, unsigned h)
{
    const double pi = 3.141592653589793;
    // The height 2v - 1 equals -cos(theta), so row 0 lies near -y: with h = 4 its theta is pi/8
    // and its height about -0.92.
    const double u = (x + 0.5) / w, theta = pi * (y + 0.5) / h;
    const double v = (1 - std::cos(theta)) / 2;
    const double r = std::sqrt(1 - (2 * v - 1) * (2 * v - 1));
    return Vector(float(-r * std::cos(2 * pi * u)), float(2 * v - 1), float(-r * std::sin(2 * pi * u)));
}

TEST(Swrclight_edf, each_distribution_has_its_state_size_and_components)
{
    Env_light env(Envmap_sampler(1, 1, {1, 1, 1, 1}));
    Infinite_light infinite(Vector(0, 0, -1));
    const Point_edf point;
    const Lambert_edf lambert;
    const Spot_edf spot;
    const Parallel_edf parallel;
    // The spot's 8 bytes are its two floats; the others register the minimum of 1. In the flags,
    // 0x100, 0x200 and 0x400 are the diffuse, glossy and parallel emission components, and
    // 0x40000000 marks a distribution that needs no geometry.
    const struct
    {
        const char* name;
        const Brdf* edf;
        unsigned long state_size;
        unsigned components;
    } rows[] = {
        {"point", &point, 1, 0x40000100u},   {"lambert", &lambert, 1, 0x100u},
        {"spot", &spot, 8, 0x200u},          {"parallel", &parallel, 1, 0x400u},
        {"infinite", infinite.get_edf(), 1, 0x40000400u}, {"environment", env.get_edf(), 1, 0x40000100u},
    };
    for (const auto& row : rows) {
        ASSERT_NE(row.edf, nullptr) << row.name;
        EXPECT_EQ(row.edf->get_state_size(), row.state_size) << row.name;
        EXPECT_EQ(row.edf->get_component_flags(), row.components) << row.name;
        EXPECT_EQ(row.edf->get_components(up_geom(), no_state()), row.components) << row.name;
    }
}

// The value multiplies what the caller passes in, for the direction leaving the light: the
// first direction, or the second with the adjoint flag.
TEST(Swrclight_edf, values_are_the_closed_forms)
{
    const Brdf_geom geom = up_geom();
    const Point_edf point;
    const Lambert_edf lambert;
    const Spot_edf spot;
    const Parallel_edf parallel;
    // A cosine of 0.5 gives a solid angle of 2 pi (1 - 0.5) = pi, so the value inside the cone is
    // 1/pi, about 0.318.
    const Spot_state half_cone = spot_state(0.5f);
    H::Uniform uniform(0x1ed0001u);
    for (int i = 0; i < 500; ++i) {
        const Vector a = any_direction(uniform), b = any_direction(uniform);
        for (bool adjoint : {false, true}) {
            const float c = adjoint ? b.z : a.z;
            // Unequal channels that are not all 1 show that the value is scaled rather than
            // overwritten: the first should become 2 / (4 pi), about 0.159. The value is reset
            // before each call because eval works in place.
            Spectrum v(2.0f, 1.0f, 0.5f);
            point.eval(geom, no_state(), a, b, &v, adjoint, 0);
            EXPECT_FLOAT_EQ(v[0], 2.0f * 0.07957747f);
            EXPECT_FLOAT_EQ(v[2], 0.5f * 0.07957747f);
            v = Spectrum(2.0f, 1.0f, 0.5f);
            lambert.eval(geom, no_state(), a, b, &v, adjoint, 0);
            EXPECT_FLOAT_EQ(v[1], c > 0 ? 0.31830987f : 0.0f);
            v = Spectrum(2.0f, 1.0f, 0.5f);
            spot.eval(geom, half_cone, a, b, &v, adjoint, 0);
            EXPECT_FLOAT_EQ(v[1], c >= 0.5f ? 1.0f / (2.0f * 3.14159265f * 0.5f) : 0.0f);
            v = Spectrum(2.0f, 1.0f, 0.5f);
            // A parallel emission has no finite value, so two given directions yield black
            // whatever they are.
            parallel.eval(geom, no_state(), a, b, &v, adjoint, 0);
            EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
        }
        // The densities are of the second direction.
        EXPECT_FLOAT_EQ(point.pdf(geom, no_state(), a, b, false, 0), 0.07957747f);
        EXPECT_FLOAT_EQ(lambert.pdf(geom, no_state(), a, b, false, 0), b.z > 0 ? 0.31830987f : 0.0f);
        // The adjoint flag is set here to show that it does not change which direction is
        // measured. The density is per projected solid angle, hence the division by the cosine: at
        // b.z = 0.8 it is 0.318 / 0.8, about 0.398.
        EXPECT_FLOAT_EQ(spot.pdf(geom, half_cone, a, b, true, 0),
                        b.z >= 0.5f ? 1.0f / (2.0f * 3.14159265f * 0.5f) / b.z : 0.0f);
        EXPECT_EQ(parallel.pdf(geom, no_state(), a, b, false, 0), 0.0f);
    }
}

TEST(Swrclight_edf, a_spot_cone_includes_its_boundary_and_a_zero_spread_is_the_hemisphere)
{
    const Brdf_geom geom = up_geom();
    const Spot_edf spot;
    const Spot_state hemisphere = spot_state(0.0f);
    EXPECT_FLOAT_EQ(hemisphere.inv_solid_angle, 0.15915494f);
    // A direction in the light's plane lies on the boundary of the hemisphere cone.
    Spectrum v(1.0f);
    // The cosine here is exactly 0 and so is the cone's, which passes only because eval's
    // comparison includes equality.
    spot.eval(geom, hemisphere, Vector(1, 0, 0), Vector(), &v, false, 0);
    EXPECT_FLOAT_EQ(v[0], 0.15915494f);
    const Spot_state cone = spot_state(0.5f);
    const Vector edge(std::sqrt(0.75f), 0.0f, 0.5f);
    // The boundary check below means something only if the cosine is exactly 0.5; one rounded down
    // would fall outside the cone.
    ASSERT_EQ(dot(edge, geom.normal_geom), 0.5f);
    v = Spectrum(1.0f);
    spot.eval(geom, cone, edge, Vector(), &v, false, 0);
    EXPECT_GT(v[0], 0.0f);
}

// A cone of no width and a spread that is not a number would make the density infinite or
// the value NaN; both are taken into the model's domain.
TEST(Swrclight_edf, hostile_spreads_give_finite_cones)
{
    const Brdf_geom geom = up_geom();
    const Spot_edf spot;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1, 2 and infinity are narrowed to the cone of cosine 1 - 1e-6, whose reciprocal solid angle
    // is large but finite, about 1.6e5. The NaN and -5 both become the hemisphere.
    for (float c : {1.0f, 2.0f, nan, -5.0f, std::numeric_limits<float>::infinity()}) {
        const Spot_state s = spot_state(c);
        EXPECT_TRUE(std::isfinite(s.inv_solid_angle)) << c;
        EXPECT_GT(s.inv_solid_angle, 0.0f) << c;
        H::Uniform uniform(0x1ed0002u);
        for (int i = 0; i < 200; ++i) {
            double u[3] = {uniform(), uniform(), uniform()};
            Vector dir;
            Spectrum w(1.0f);
            float density = 0.0f;
            EXPECT_EQ(spot.sample(geom, s, Vector(), &dir, u, &w, &density, false, 0x200), 0x200u);
            EXPECT_TRUE(std::isfinite(density) && density > 0.0f) << c;
            EXPECT_TRUE(std::isfinite(w[0]) && w[0] >= 0.0f) << c;
            EXPECT_NEAR(dot(dir, dir), 1.0f, 1e-4f) << c;
            // Required to be finite but not to equal the reported density: in the narrowest cone,
            // rounding can put the drawn direction just outside, where the pdf is 0.
            const float p = spot.pdf(geom, s, Vector(), dir, false, 0x200);
            EXPECT_TRUE(std::isfinite(p)) << c;
        }
    }
    EXPECT_EQ(spot_state(nan).cos_spread, 0.0f);
}

// A shading state that answers a single symbol. Every other scalar reads 0, so a block built from
// the wrong symbol would come out as the hemisphere and fail the test.
class Spread_state : public SH::State
{
public:
    explicit Spread_state(float c) : m_c(c) {}
    ~Spread_state() override {}
    float get_scalar(SH::State_sym::Id symbol) const override
    {
        return symbol == SH::State_sym::LIGHT_SPREAD_COS ? m_c : 0.0f;
    }
    const SH::Frame* get_frame() const override { return nullptr; }
    SH::Log* get_log() const override { return nullptr; }
    SH::Sampler* get_sampler() const override { return nullptr; }

private:
    float m_c;
};

TEST(Swrclight_edf, the_spot_block_comes_from_the_light_state)
{
    const Spot_edf spot;
    Spread_state state(0.8f);
    Brdf_geom geom{};
    Spot_state block{};
    // Called through the inherited init, which has to reach the spot's own init_state for the
    // zeroed block to be filled.
    spot.init(&state, &geom, &block);
    EXPECT_FLOAT_EQ(block.cos_spread, 0.8f);
    // 1 - 0.8 = 0.2, so about 0.796.
    EXPECT_FLOAT_EQ(block.inv_solid_angle, 0.15915494f / 0.2f);
}

TEST(Swrclight_edf, samples_at_the_corners_of_the_square)
{
    // The tilted frame separates the two distributions: the Lambert rows expect the frame's
    // normal, the point rows the world y axis whatever the frame is.
    const Brdf_geom geom = H::make_geom(Vector(0.3f, -0.4f, 0.5f), Vector(0.3f, -0.4f, 0.5f));
    const Lambert_edf lambert;
    const Point_edf point;
    // In the point rows u1 = 0 and u1 = 1 give cosines of 1 and -1. The sine is then 0, so the
    // angle drawn from u2 has no effect.
    struct Case
    {
        const Brdf* edf;
        double u1, u2;
        Vector expected;
    } cases[] = {
        {&lambert, 0.0, 0.0, geom.normal_geom},
        // Maps to (0.5, -1), on the rim of the disc.
        {&lambert, 0.25, 0.5, geom.normal_geom},
        {&point, 0.0, 0.3, Vector(0, 1, 0)},
        {&point, 1.0, 0.7, Vector(0, -1, 0)},
    };
    for (const Case& c : cases) {
        double u[3] = {0.9, c.u1, c.u2};
        Vector dir;
        Spectrum w(1.0f);
        float density = 0.0f;
        EXPECT_EQ(c.edf->sample(geom, no_state(), Vector(), &dir, u, &w, &density, false, 0x100), 0x100u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dir[k], c.expected[k], 1e-6f);
        // Value and density are equal for both distributions, so a draw must leave the weight at
        // 1.
        EXPECT_EQ(w[0], 1.0f);
    }
}

TEST(Swrclight_edf, a_parallel_draw_is_the_normal_with_the_delta_density)
{
    const Brdf_geom geom = H::make_geom(Vector(1, 2, 3), Vector(1, 2, 3));
    const Parallel_edf parallel;
    // Three unequal numbers that must not influence the result: the direction is fixed by the
    // normal alone.
    double u[3] = {0.1, 0.2, 0.3};
    Vector dir;
    Spectrum w(0.5f);
    float density = 0.0f;
    EXPECT_EQ(parallel.sample(geom, no_state(), Vector(), &dir, u, &w, &density, false, 0x400), 0x400u);
    expect_same(dir, geom.normal_geom);
    EXPECT_EQ(density, Brdf::DIRAC_DELTA);
    EXPECT_EQ(w[0], 0.5f);
    // The density pointer is optional, so a null one must be accepted.
    EXPECT_EQ(parallel.sample(geom, no_state(), Vector(), &dir, u, &w, nullptr, false, 0x400), 0x400u);
}

// The lights that are their own distribution reach it through their BSDF base, whose address
// is not the light's.
TEST(Swrclight_light, an_infinite_light_is_a_delta_light_whose_distribution_keeps_the_value)
{
    // Deliberately not of unit length, so that a light which normalized its direction would be
    // noticed.
    const Vector travel(0.0f, -2.0f, 0.0f);
    Infinite_light light(travel);
    const Light& as_light = light;
    EXPECT_EQ(as_light.get_area(), Brdf::DIRAC_DELTA);
    expect_same(as_light.get_direction(), travel);
    const Brdf* edf = as_light.get_edf();
    ASSERT_EQ(edf, static_cast<const Brdf*>(&light));
    EXPECT_NE(static_cast<const void*>(edf), static_cast<const void*>(&as_light));

    double u[3] = {0.5, 0.5, 0.5};
    Vector point(9.0f), normal(9.0f);
    float density = 0.0f;
    EXPECT_EQ(as_light.sample_light_opt(u, Vector(1, 2, 3), Vector(0, 1, 0), &point, &normal, &density), 0x400u);
    // The sampled point is the shading point moved back by the travel vector: (1, 2, 3) - (0, -2,
    // 0) = (1, 4, 3). Both outputs start at 9 to show that they are written.
    expect_same(point, Vector(1, 4, 3));
    expect_same(normal, Vector(0.0f));
    // Seen from a shading point the density is -1, while sampling the light by itself reports 1;
    // the two pdf queries follow the same split.
    EXPECT_EQ(density, -1.0f);
    EXPECT_EQ(as_light.pdf_light_opt(Vector(), Vector(), Vector()), -1.0f);
    EXPECT_EQ(as_light.sample_light(u, &point, &normal, &density), 0x400u);
    EXPECT_EQ(density, 1.0f);
    EXPECT_EQ(as_light.pdf_light(Vector()), 1.0f);
    float t = 0.0f;
    // This ray runs straight against the light's travel, and still there is nothing to hit.
    QV::RDIFF::Ray ray{{0, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(as_light.intersect(ray, 0.0f, 1e30f, &t, &point, &normal));

    const Brdf_geom geom{};
    Vector dirs[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
    Spectrum values[3] = {Spectrum(1, 2, 3), Spectrum(4, 5, 6), Spectrum(7, 8, 9)};
    // With the matching mask the batch comes back unchanged, so the second entry keeps its third
    // channel, 6.
    edf->eval_simd(geom, no_state(), Vector(0, 1, 0), dirs, values, 3, false, 0x400);
    EXPECT_EQ(values[1][2], 6.0f);
    // Start at 1 so that the zeros checked afterwards must have been written.
    float pdfs[3] = {1, 1, 1};
    edf->pdf_simd(geom, no_state(), Vector(0, 1, 0), dirs, pdfs, 3, false, 0x400);
    EXPECT_EQ(pdfs[2], 0.0f);
    // A mask naming none of its components zeroes the batch.
    edf->eval_simd(geom, no_state(), Vector(0, 1, 0), dirs, values, 3, false, 0x100);
    EXPECT_EQ(values[0][0], 0.0f);
}

TEST(Swrclight_light, the_environment_lights_with_the_picture_seen_against_the_emission)
{
    const unsigned w = 8, h = 4;
    Env_light light(Envmap_sampler(w, h, gradient_picture(w, h)));
    const Light& as_light = light;
    EXPECT_TRUE(as_light.is_at_infinity());
    // The area of an environment is the solid angle of the full sphere, 4 pi.
    EXPECT_FLOAT_EQ(as_light.get_area(), 12.566371f);
    const Brdf* edf = as_light.get_edf();
    ASSERT_EQ(edf, static_cast<const Brdf*>(&light));
    const Brdf_geom geom{};
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const Vector seen = texel_centre(x, y, w, h);
            const QV::MATH::Vector4 texel = light.get_envmap_sampler().eval(seen);
            EXPECT_EQ(texel.x, float(x));
            EXPECT_EQ(texel.y, float(y));
            // Emission leaving along -seen is the environment seen along seen, through the
            // batched form of the BSDF base.
            Vector leaving[2] = {-seen, -seen};
            Spectrum values[2] = {Spectrum(1.0f), Spectrum(2.0f)};
            // This form of eval_simd takes one mask per entry, where the infinite light's test
            // passes a single mask for the whole batch.
            unsigned masks[2] = {0x100, 0x100};
            edf->eval_simd(geom, no_state(), leaving[0], leaving, values, masks, 2, false);
            EXPECT_EQ(values[0][2], float(x + 10 * y));
            Spectrum v(2.0f);
            // With the adjoint flag the second direction is the leaving one, so the first can be
            // left zero. Starting from 2 shows that the texel multiplies the value.
            edf->eval(geom, no_state(), Vector(), -seen, &v, true, 0x100);
            EXPECT_EQ(v[2], 2.0f * float(x + 10 * y));
        }
    // Row 0 holds the directions along -y.
    EXPECT_EQ(light.get_radiance(Vector(0, -1, 0)).to_vector3().y, 0.0f);
    // The second channel holds the row number, so +y must find the last row, 3.
    EXPECT_EQ(light.get_radiance(Vector(0, 1, 0)).to_vector3().y, float(h - 1));

    Vector point, normal;
    float t = 0.0f;
    // The direction has length 2, which tells a distance in ray parameters from one in world
    // units.
    QV::RDIFF::Ray ray{{1, 2, 3}, {0, 0, 2}};
    ASSERT_TRUE(as_light.intersect(ray, 0.0f, 2.0f, &t, &point, &normal));
    // The environment is reported at parameter 1, so the point is origin plus direction, (1, 2,
    // 5), and the normal is the direction itself, not normalized.
    EXPECT_EQ(t, 1.0f);
    expect_same(point, Vector(1, 2, 5));
    expect_same(normal, Vector(0, 0, 2));
    EXPECT_FALSE(as_light.intersect(ray, 1.5f, 2.0f, &t, &point, &normal));
    // The upper limit is exclusive: a hit at 1 is rejected when t_max is 1.
    EXPECT_FALSE(as_light.intersect(ray, 0.0f, 1.0f, &t, &point, &normal));
    EXPECT_EQ(edf->pdf(geom, no_state(), Vector(), Vector(0, 1, 0), false, 0x100), 0.0f);
}

TEST(Swrclight_light, a_picture_of_the_wrong_size_or_a_bad_direction_looks_up_black)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        // The rows are a picture one float short (31 instead of 32), one without columns, a zero
        // direction, a NaN direction, and a size whose texel count, 2^32, wraps to 0 in 32-bit
        // arithmetic.
        unsigned w, h;
        std::size_t floats;
        Vector dir;
    } cases[] = {
        {4, 2, 4 * 2 * 4 - 1, Vector(0, 1, 0)}, {0, 2, 0, Vector(0, 1, 0)},
        {4, 2, 4 * 2 * 4, Vector(0.0f)},        {4, 2, 4 * 2 * 4, Vector(nan, 0, 1)},
        {0x10000u, 0x10000u, 4, Vector(0, 1, 0)},
    };
    for (const auto& c : cases) {
        // Filled with ones, so reading any texel would make the sum 4 instead of 0.
        const Envmap_sampler sampler(c.w, c.h, std::vector<float>(c.floats, 1.0f));
        const QV::MATH::Vector4 v = sampler.eval(c.dir);
        EXPECT_EQ(v.x + v.y + v.z + v.w, 0.0f) << c.w << "x" << c.h;
    }
    // Directions that are not of unit length look up like their unit directions.
    const Envmap_sampler sampler(8, 4, gradient_picture(8, 4));
    const Vector d = texel_centre(5, 2, 8, 4);
    EXPECT_EQ(sampler.eval(d * 7.0f).x, 5.0f);
}

// A point light's density is per solid angle, there being no surface; the harness measures
// per projected solid angle about the normal it is given, so the test converts.
class Projected_point_edf : public SH::Abstract_brdf<Projected_point_edf>
{
public:
    // Declared without the no-geometry flag, unlike the wrapped distribution, because the
    // conversion reads the normal.
    Projected_point_edf() : Abstract_brdf(1, SH::DIFFUSE_EMISSION) {}
    void eval(const Brdf_geom& g, const Brdf_state& s, const Vector& a, const Vector& b, Spectrum* v, bool adj,
              unsigned m) const override
    {
        m_edf.eval(g, s, a, b, v, adj, m);
    }
    float pdf(const Brdf_geom& g, const Brdf_state& s, const Vector& a, const Vector& b, bool adj,
              unsigned m) const override
    {
        // Projected solid angle is solid angle times the cosine, so the density is divided by it:
        // at a cosine of 0.5, 0.0796 becomes 0.159. The floor keeps the quotient finite in the
        // plane.
        return m_edf.pdf(g, s, a, b, adj, m) / std::max(1e-30f, std::fabs(dot(b, g.normal)));
    }
    unsigned sample(const Brdf_geom& g, const Brdf_state& s, const Vector& a, Vector* dir, double* u,
                    Spectrum* w, float* density, bool adj, unsigned m) const override
    {
        const unsigned c = m_edf.sample(g, s, a, dir, u, w, density, adj, m);
        // Converted exactly as in pdf, since the tests compare the two densities.
        if (density)
            *density /= std::max(1e-30f, std::fabs(dot(*dir, g.normal)));
        return c;
    }

private:
    Point_edf m_edf;
};

// One distribution under test. A factory is stored instead of an object, so that each test owns a
// fresh one.
struct Edf_case
{
    const char* name;
    std::function<std::unique_ptr<Brdf>()> make;
    float cos_spread; // for the spot's block
    bool furnace;     // the weight is value over density, so the mean is the value's integral
};

// The position in this table selects the case and also offsets the chi-square seed, so reordering
// the rows changes the draws. The wide spot's -0.3 is clamped to 0, so it must behave like the
// hemisphere.
const Edf_case edf_cases[] = {
    {"lambert", [] { return std::unique_ptr<Brdf>(new Lambert_edf); }, 0.0f, true},
    {"point", [] { return std::unique_ptr<Brdf>(new Projected_point_edf); }, 0.0f, false},
    {"spot_hemisphere", [] { return std::unique_ptr<Brdf>(new Spot_edf); }, 0.0f, true},
    {"spot_narrow", [] { return std::unique_ptr<Brdf>(new Spot_edf); }, 0.9f, true},
    {"spot_wide", [] { return std::unique_ptr<Brdf>(new Spot_edf); }, -0.3f, true},
};
const unsigned edf_case_count = sizeof(edf_cases) / sizeof(edf_cases[0]);

struct Edf_configuration
{
    unsigned edf;
    bool bent; // a light frame that is not one of the axes
};

class Edf_statistics : public testing::TestWithParam<Edf_configuration>
{
protected:
    // Prepares the setting that the statistical tests hand to the harness. Every case gets a spot
    // block, though for the others its contents carry no meaning.
    void SetUp() override
    {
        const Edf_case& c = edf_cases[GetParam().edf];
        m_edf = c.make();
        m_state = spot_state(c.cos_spread);
        const Vector n = GetParam().bent ? Vector(0.4f, -0.7f, 0.2f) : Vector(0, 0, 1);
        // The setting holds plain pointers to the distribution and the block, so both are members
        // that live as long as the fixture.
        m_setting.brdf = m_edf.get();
        m_setting.state = &m_state;
        m_setting.geom = H::make_geom(n, n);
        m_setting.out_dir = H::direction_at(m_setting.geom, 30.0f);
        // Traced from the light: the drawn direction is the one leaving it.
        m_setting.adjoint = true;
        // Admits all three emission components, 0x100, 0x200 and 0x400, so one mask serves every
        // case.
        m_setting.mask = 0x700;
    }

    std::unique_ptr<Brdf> m_edf;
    Spot_state m_state;
    H::Setting m_setting;
};

// Splits a 1% chance of a false alarm over all chi-square tests, five cases in two frames: 1 -
// 0.99^(1/10) is about 0.001, the least p-value a single test may have.
double threshold() { return 1.0 - std::pow(0.99, 1.0 / (2.0 * edf_case_count)); }

TEST_P(Edf_statistics, draws_follow_the_density)
{
    // The seed is fixed per case, so a failure can be repeated; the straight and the tilted frame
    // share it.
    const H::Chi_square_result r = H::chi_square(m_setting, 200000, 0xed5eed01u + GetParam().edf);
    EXPECT_EQ(r.fault, "");
    EXPECT_GE(r.p_value, threshold()) << "chi-square " << r.statistic << " with " << r.degrees_of_freedom;
    // The chi-square compares the shape of the draws with the pdf; this checks separately that the
    // pdf is normalized.
    EXPECT_NEAR(H::pdf_integral(m_setting), 1.0, 2e-3);
}

TEST_P(Edf_statistics, reported_density_is_the_density)
{
    EXPECT_LE(H::worst_density_mismatch(m_setting, 5000, 0xed5eed02u), 1e-4);
}

TEST_P(Edf_statistics, mean_weight_is_the_integral_of_the_value)
{
    // The point's draw leaves its weight at 1, whereas its value integrated over projected solid
    // angle is 0.5, so the comparison does not apply.
    if (!edf_cases[GetParam().edf].furnace)
        GTEST_SKIP() << "weights per solid angle";
    const H::Furnace_result r = H::furnace(m_setting, 40000, 0xed5eed03u);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(r.mean_weight[c], r.quadrature[c], 4 * r.sigma[c] + 2e-3) << "channel " << c;
}

// Pairs each case with the straight and then the tilted frame, ten configurations in all.
std::vector<Edf_configuration> edf_configurations()
{
    std::vector<Edf_configuration> all;
    for (unsigned e = 0; e < edf_case_count; ++e)
        for (bool bent : {false, true})
            all.push_back({e, bent});
    return all;
}

// Test names must be unique, so the tilted variant gets a suffix, as in spot_narrow_tilted.
INSTANTIATE_TEST_SUITE_P(Edfs, Edf_statistics, testing::ValuesIn(edf_configurations()),
                         [](const testing::TestParamInfo<Edf_configuration>& info) {
                             return std::string(edf_cases[info.param.edf].name) + (info.param.bent ? "_tilted" : "");
                         });

} // namespace

namespace {

// A density per projected solid angle has no meaning at or below the light's plane: it is 0
// there, never the division by a vanishing cosine; a cone wider than the hemisphere is the
// hemisphere.
TEST(Swrclight_edf, the_spot_density_is_zero_at_and_below_the_plane)
{
    const Brdf_geom geom = up_geom();
    const Spot_edf spot;
    // The second spread would reach below the plane, but set_state turns it into 0, so both rounds
    // expect the same numbers.
    for (float c : {0.0f, -0.5f}) {
        const Spot_state s = spot_state(c);
        EXPECT_EQ(s.cos_spread, 0.0f);
        // In the plane the density is 0 although eval still counts that direction as inside the
        // hemisphere.
        EXPECT_EQ(spot.pdf(geom, s, Vector(), Vector(1, 0, 0), false, 0x200), 0.0f) << c;
        EXPECT_EQ(spot.pdf(geom, s, Vector(), Vector(0.6f, 0, -0.8f), false, 0x200), 0.0f) << c;
        // Above the plane the division applies as usual: 0.159 / 0.8 is about 0.199.
        EXPECT_FLOAT_EQ(spot.pdf(geom, s, Vector(), Vector(0.6f, 0, 0.8f), false, 0x200), 0.15915494f / 0.8f);
    }
}

} // namespace
