// The layered and coated models at settings where their values are known: the Honda paint,
// the X-Rite model, the car paint and the architectural material, and the BSDF that gives
// nothing.

#include "base/math/noise.h"
#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/null_bsdf.h"
#include "softshader/bsdf/testing/bsdf_harness.h"
#include "softshader/bsdf/xrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::make_geom;
using QV::BRDF::TESTING::Uniform;
namespace S = QV::SHADER;

// Where this is the shading normal, the y component of a unit direction is its cosine; several
// expected values below rely on that.
const Vector up(0.0f, 1.0f, 0.0f);

// Normalises its input, so callers can write directions as rough proportions. The three components
// must not all be zero.
Vector unit(float x, float y, float z)
{
    Vector v(x, y, z);
    S::normalize_in_place(&v);
    return v;
}

// The tolerance is absolute and applies to each component; a tolerance of 0 demands equality.
void expect_near(const Vector& a, const Vector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

bool finite(const Spectrum& s) { return std::isfinite(s[0]) && std::isfinite(s[1]) && std::isfinite(s[2]); }

// ---- Honda

Color4 grey(float v) { return Color4{v, v, v, 1.0f}; }

// A baseline paint with the coat and both glossy lobes switched on. derive runs last because the
// coat flag, the coat maximum and the lobe norms come from the fields above it; a test that
// changes one of those fields has to call derive again.
Honda_state honda_paint()
{
    Honda_state s{};
    s.diffuse_color = grey(0.4f);
    s.diffuse_weight = 1.0f;
    s.coat_color = Color4{1.0f, 0.5f, 0.25f, 1.0f};
    s.coat_weight = 0.8f;
    s.lobe1_color = grey(1.0f);
    s.lobe1_weight = 0.5f;
    s.lobe1_roughness = 0.5f;
    s.lobe2_color = grey(1.0f);
    s.lobe2_weight = 0.25f;
    s.lobe2_roughness = 0.2f;
    s.lobe1_ior = grey(1.5f);
    s.lobe2_ior = grey(1.5f);
    s.coat_ior = 1.5f;
    s.scale_a = 0.5f;
    s.scale_b = 1.0f;
    s.normal_reflectance = grey(0.04f);
    s.glossy_enabled = 1;
    Honda_brdf::derive(&s);
    return s;
}

TEST(Honda, fast_lobe_matches_its_closed_form_at_normal_incidence)
{
    const Color4 v = eval_cook_torrance(up, up, up, 0.5f, grey(1.5f));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(v[c], 0.0048822220f, 1e-8f);
    EXPECT_NEAR(v.a, 0.10132118f, 1e-7f);
    // The exact root is 1.5. Writing 2.25 as 2^1 * 1.125 and halving exponent and fraction
    // together gives 1 + 0.5625, which is the approximation expected here.
    EXPECT_FLOAT_EQ(fast_sqrt(2.25f), 1.5625f);
    // This is the Beckmann exponent for a cosine of 0.9 and a roughness of 0.3. The exact
    // exponential is about 0.0738, so the approximation is off by about a quarter of a percent,
    // inside the 3e-3 accepted further down.
    EXPECT_NEAR(fast_exp((0.81f - 1.0f) / (0.09f * 0.81f)), 0.07362175f, 1e-7f);
    EXPECT_FLOAT_EQ(fast_exp(0.0f), 1.0f);
    // Arguments far below the representable range have to end at zero, and a NaN must end there
    // too, so that neither can spread into a lobe value.
    EXPECT_EQ(fast_exp(-1000.0f), 0.0f);
    EXPECT_EQ(fast_exp(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Above the largest float the pattern would run into the sign bit: the result is infinite,
    // never negative; just below it, finite and close.
    for (float x : {89.0f, 100.0f, 200.0f, 1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(fast_exp(x), std::numeric_limits<float>::infinity()) << x;
    EXPECT_NEAR(fast_exp(88.0f) / std::exp(88.0f), 1.0f, 3e-3f);
    // The sweep covers the underflow end as well as the normal range, where a wrapped bit pattern
    // would show up as a negative result.
    for (float x = -100.0f; x <= 88.0f; x += 0.37f)
        EXPECT_GE(fast_exp(x), 0.0f) << x;
}

TEST(Honda, lobes_are_normalised_to_the_reflectance_at_normal_incidence)
{
    Honda_state s = honda_paint();
    s.lobe1_roughness = 0.5f;
    s.scale_a = 0.5f;
    Honda_brdf::derive(&s);
    // The norm is the wanted reflectance over the lobe's raw value at normal incidence: 0.04 /
    // 0.0048822220 = 8.19299. It therefore also cancels the error of the fast square root. Alpha
    // is no colour and keeps the factor 1.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(s.lobe1_norm[c], 8.1929903f, 1e-4f);
    EXPECT_EQ(s.lobe1_norm.a, 1.0f);
    // At scale_a 1 or more the first lobe keeps its own scale; the second is still normalised.
    s.scale_a = 1.0f;
    Honda_brdf::derive(&s);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.lobe1_norm[c], 1.0f);
        const Color4 v = eval_cook_torrance(up, up, up, s.lobe2_roughness, s.lobe2_ior);
        // The product returns to the normal reflectance of 0.04 whatever the roughness of the
        // second lobe, which shows that scale_a does not affect it.
        EXPECT_NEAR(s.lobe2_norm[c] * v[c], 0.04f, 1e-6f);
    }
    // The maximum is the largest channel of the coat colour (1, 0.5, 0.25), taken before the coat
    // weight of 0.8 is applied.
    EXPECT_EQ(s.coat_max, 1.0f);
    EXPECT_TRUE(s.coat_active);
}

TEST(Honda, an_inactive_coat_is_never_drawn)
{
    const Honda_brdf honda;
    const Brdf_geom geom = make_geom(up, up);
    // Three ways to have no coat: zero weight, black colour and negative weight. A black colour
    // would also make the coat maximum zero, which the coat's share is divided by.
    const struct
    {
        float weight;
        Color4 color;
    } cases[] = {{0.0f, grey(1.0f)}, {0.8f, grey(0.0f)}, {-1.0f, grey(1.0f)}};
    for (const auto& c : cases) {
        Honda_state s = honda_paint();
        s.coat_weight = c.weight;
        s.coat_color = c.color;
        Honda_brdf::derive(&s);
        EXPECT_FALSE(s.coat_active);
        Uniform uniform(0x5eed0100u);
        for (int i = 0; i < 500; ++i) {
            double numbers[3] = {uniform(), uniform(), uniform()};
            Vector in;
            Spectrum value(1.0f);
            // Mask 7 asks for the diffuse, glossy and specular reflections together, so the coat
            // is requested here and still must not be chosen.
            const unsigned got = honda.sample(geom, s, unit(0.3f, 1.0f, 0.1f), &in, numbers, &value, nullptr, false, 7);
            EXPECT_NE(got, unsigned(S::SPECULAR_REFLECTION));
        }
        // The coat alone then gives nothing at all.
        double numbers[3] = {0.1, 0.5, 0.5};
        Vector in;
        Spectrum value(1.0f);
        // A failed draw has to clear the value as well as return 0; the value starts at one so
        // that leaving it untouched would be noticed.
        EXPECT_EQ(honda.sample(geom, s, up, &in, numbers, &value, nullptr, false, S::SPECULAR_REFLECTION), 0u);
        EXPECT_EQ(value[0], 0.0f);
    }
}

TEST(Honda, eval_is_zero_below_the_shading_normal)
{
    const Honda_brdf honda;
    const Honda_state s = honda_paint();
    // Bent so that the light direction is above the surface but below the shading normal.
    const Brdf_geom geom = make_geom(up, unit(0.6f, 1.0f, 0.0f));
    // Before normalising, the dot product of this light direction with the shading normal is -0.6
    // + 0.3 = -0.3, while its y component is positive. The two assertions hold the setup to that,
    // as the zero results prove nothing otherwise.
    const Vector out = unit(0.2f, 1.0f, 0.0f), in = unit(-1.0f, 0.3f, 0.0f);
    ASSERT_LT(dot(geom.normal, in), 0.0f);
    ASSERT_GT(dot(geom.normal_geom, in), 0.0f);
    Spectrum value(1.0f);
    honda.eval(geom, s, out, in, &value, false, 7);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(honda.pdf(geom, s, out, in, false, 7), 0.0f);
}

TEST(Honda, coat_mirrors_about_its_own_normal_or_the_shading_normal)
{
    const Honda_brdf honda;
    const Brdf_geom geom = make_geom(up, unit(0.1f, 1.0f, 0.0f));
    const Vector out = unit(0.4f, 1.0f, 0.2f);
    // A zero vector stands for no separate coat normal. The second entry has length 2 and must be
    // normalised before the mirroring, and the third is too short for its direction to be trusted.
    const struct
    {
        Vector coat_normal;
        Vector mirror_normal;
    } cases[] = {
        {Vector(0.0f, 0.0f, 0.0f), geom.normal},
        {Vector(0.0f, 2.0f, 0.0f), up},
        {Vector(0.0f, 1e-8f, 0.0f), geom.normal}, // no longer than FLT_EPSILON
    };
    for (const auto& c : cases) {
        Honda_state s = honda_paint();
        // The coat normal is set after derive has run and derive is not repeated, so sample has to
        // read it directly from the state.
        s.coat_normal[0] = c.coat_normal.x;
        s.coat_normal[1] = c.coat_normal.y;
        s.coat_normal[2] = c.coat_normal.z;
        double numbers[3] = {0.3, 0.5, 0.5};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        ASSERT_EQ(honda.sample(geom, s, out, &in, numbers, &value, &density, false, S::SPECULAR_REFLECTION),
                  unsigned(S::SPECULAR_REFLECTION));
        // Reflection of the outgoing direction about the chosen normal, 2 (n . o) n - o.
        expect_near(in, c.mirror_normal * (2.0f * dot(c.mirror_normal, out)) - out, 1e-6f);
        // A mirror draw reports the negated probability of its choice. With the coat as the one
        // requested lobe that probability is 1, hence -1.
        EXPECT_EQ(density, -1.0f);
        // The coat's reflectance: the Fresnel share of its largest channel, tinted.
        const float a = std::min(1.0f, fresnel_equ(c.mirror_normal, -out, 1.0f, 1.5f) / s.coat_max);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(value[ch], a * s.coat_color[ch] * s.coat_weight, 1e-6f);
    }
}

TEST(Honda, coat_share_stays_within_one_and_bad_inputs_give_no_nan)
{
    const Honda_brdf honda;
    const Brdf_geom geom = make_geom(up, up);
    Honda_state s = honda_paint();
    s.coat_color = Color4{1e-4f, 0.0f, 0.0f, 1.0f}; // F / coat_max far above one
    s.coat_ior = std::numeric_limits<float>::quiet_NaN();
    // Zero roughness stands in a denominator of the lobe, and NaN fails ordinary comparisons, so
    // the two lobes cover both ways in which a plain lower limit can go wrong.
    s.lobe1_roughness = 0.0f;
    s.lobe2_roughness = std::numeric_limits<float>::quiet_NaN();
    Honda_brdf::derive(&s);
    Uniform uniform(0x5eed0101u);
    for (int i = 0; i < 2000; ++i) {
        const Vector out = unit(float(uniform() - 0.5), float(uniform() + 0.01), float(uniform() - 0.5));
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        const unsigned got = honda.sample(geom, s, out, &in, numbers, &value, &density, false, 7);
        EXPECT_TRUE(finite(value));
        EXPECT_TRUE(std::isfinite(density));
        if (got == S::SPECULAR_REFLECTION) {
            // A coat draw is worth share times colour times weight over its probability, which is
            // -density. With the share at most one, red cannot exceed this bound.
            EXPECT_LE(value[0], s.coat_color.r * s.coat_weight / (-density) + 1e-6f);
        }
        Spectrum e(1.0f);
        // The direction is evaluated whatever sample returned, so a draw that gave nothing must
        // also leave a direction that eval and pdf can cope with.
        honda.eval(geom, s, out, in, &e, false, 7);
        EXPECT_TRUE(finite(e));
        EXPECT_TRUE(std::isfinite(honda.pdf(geom, s, out, in, false, 7)));
    }
}

TEST(Honda, its_own_batches_equal_the_scalar_value)
{
    const Honda_brdf honda;
    // One lobe with the same index in every channel and one with three: the batch computes
    // the Fresnel factor once for the first.
    Honda_state s = honda_paint();
    s.lobe2_ior = Color4{1.3f, 1.5f, 1.9f, 1.0f};
    Honda_brdf::derive(&s);
    const Brdf_geom geom = make_geom(up, unit(0.2f, 1.0f, -0.1f));
    const Vector out = unit(0.3f, 1.0f, 0.2f);
    Uniform uniform(0x5eed0102u);
    const unsigned count = 64;
    std::vector<Vector> in(count);
    std::vector<unsigned> masks(count);
    // The list mixes single lobes, combinations and 16, which lies outside the reflection bits of
    // 7, so neighbouring entries of the batch take different paths.
    const unsigned mask_choices[] = {1, 2, 3, 4, 7, 16};
    for (unsigned i = 0; i < count; ++i) {
        // The y component runs from -0.3 to 0.7 before normalising, which puts part of the batch
        // below the surface.
        in[i] = unit(float(uniform() - 0.5), float(uniform() - 0.3), float(uniform() - 0.5));
        masks[i] = mask_choices[i % 6];
    }
    for (bool adjoint : {false, true}) {
        // Both paths start from 0.5 rather than 1, so a batch that treats the value already in the
        // slot differently from the scalar call shows up.
        std::vector<Spectrum> per_entry(count, Spectrum(0.5f)), one_mask(count, Spectrum(0.5f));
        honda.eval_simd(geom, s, out, in.data(), per_entry.data(), masks.data(), count, adjoint);
        honda.eval_simd(geom, s, out, in.data(), one_mask.data(), count, adjoint, 3u);
        for (unsigned i = 0; i < count; ++i) {
            Spectrum a(0.5f), b(0.5f);
            honda.eval(geom, s, out, in[i], &a, adjoint, masks[i]);
            honda.eval(geom, s, out, in[i], &b, adjoint, 3u);
            for (int c = 0; c < 3; ++c) {
                // The comparison is exact: the batch has to do the same arithmetic in the same
                // order as eval, and even a regrouped sum could fail here.
                EXPECT_EQ(per_entry[i][c], a[c]) << i;
                EXPECT_EQ(one_mask[i][c], b[c]) << i;
            }
        }
    }
}

// ---- X-Rite

Xrite_state xrite_flat(float rd, float f0, float n, float s0)
{
    Xrite_state s;
    s.diffuse = Spectrum(rd);
    s.glossy_f0 = Spectrum(f0);
    s.exponents = Spectrum(n);
    s.coat_f0 = Spectrum(s0);
    // derive fills in the coat channel, the lobe channel and the component set from the four
    // inputs, so it must run again after a change to one of them.
    Xrite_brdf::derive(&s);
    return s;
}

TEST(Xrite, init_state_picks_the_channels_and_the_components)
{
    Xrite_state s;
    s.diffuse = Spectrum(0.0f);
    // Channels 1 and 2 tie at 0.3 and the first of them is kept. For the lobe, channel 2 has both
    // the largest exponent and a glossy reflectance. Diffuse is black, so its bit 1 is missing
    // from the set and 7 becomes 6.
    s.coat_f0 = Spectrum(0.1f, 0.3f, 0.3f);
    s.exponents = Spectrum(10.0f, 50.0f, 100.0f);
    s.glossy_f0 = Spectrum(0.1f, 0.0f, 0.2f);
    Xrite_brdf::derive(&s);
    EXPECT_EQ(s.coat_channel, 1u);
    EXPECT_EQ(s.lobe_channel, 2u);
    EXPECT_EQ(s.component_set, 6u);
    // Channel 1 has the largest exponent but no glossy reflectance, so it cannot drive the lobe.
    s.exponents = Spectrum(10.0f, 50.0f, 20.0f);
    // One non-black channel is enough to bring the diffuse component back. With channel 1 excluded
    // from the lobe, exponent 20 beats 10 and channel 2 wins again.
    s.diffuse = Spectrum(0.0f, 0.1f, 0.0f);
    Xrite_brdf::derive(&s);
    EXPECT_EQ(s.lobe_channel, 2u);
    EXPECT_EQ(s.component_set, 7u);
}

TEST(Xrite, value_at_normal_incidence)
{
    const Xrite_brdf xrite;
    const Xrite_state s = xrite_flat(0.5f, 0.04f, 20.0f, 0.05f);
    const Brdf_geom geom = make_geom(up, up);
    Spectrum value(1.0f);
    xrite.eval(geom, s, up, up, &value, false, 7);
    // The diffuse part is 28 / (23 pi) * 0.5 * (1 - 0.04) * (1 - 0.5^5)^2 = 0.17456, the glossy
    // part 0.04 * 0.83556 = 0.03342. Their sum 0.20798 is multiplied once by the coat's
    // transmission 1 - 0.05, giving 0.19758.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(value[c], 0.19758350f, 1e-6f);
    // At normal incidence the density is (20 + 1) / (2 pi), divided by 4 for the step from half
    // vector to direction: 21 / (8 pi) = 0.83556.
    EXPECT_NEAR(phong_pdf(20.0f, 1.0f, 1.0f), 0.83556342f, 1e-7f);
}

TEST(Xrite, nothing_from_below_the_shading_normal)
{
    const Xrite_brdf xrite;
    const Xrite_state s = xrite_flat(0.5f, 0.04f, 20.0f, 0.05f);
    const Brdf_geom geom = make_geom(up, up);
    const Vector out = unit(0.3f, -1.0f, 0.0f);
    // Each lobe is asked for alone and then all three together, because a single-lobe mask can
    // take a different path through the code than the mixture.
    for (unsigned mask : {1u, 2u, 4u, 7u}) {
        Spectrum value(1.0f);
        xrite.eval(geom, s, out, unit(0.1f, 1.0f, 0.0f), &value, false, mask);
        EXPECT_EQ(value[0], 0.0f);
        EXPECT_EQ(xrite.pdf(geom, s, out, unit(0.1f, 1.0f, 0.0f), false, mask), 0.0f);
        double numbers[3] = {0.2, 0.3, 0.4};
        Vector in;
        value = Spectrum(1.0f);
        EXPECT_EQ(xrite.sample(geom, s, out, &in, numbers, &value, nullptr, false, mask), 0u);
        EXPECT_EQ(value[0], 0.0f);
    }
}

TEST(Xrite, coat_alone_is_a_mirror_with_its_schlick_weight)
{
    const Xrite_brdf xrite;
    Xrite_state s = xrite_flat(0.5f, 0.04f, 20.0f, 0.0f);
    s.coat_f0 = Spectrum(0.05f, 0.1f, 0.2f);
    Xrite_brdf::derive(&s);
    const Brdf_geom geom = make_geom(up, up);
    const Vector out = unit(0.8f, 1.0f, 0.1f);
    // The Schlick term (1 - cosine)^5, with the cosine read from y because the normal is up. It
    // raises each channel from its own normal reflectance toward one.
    const float q = std::pow(1.0f - out.y, 5.0f);
    // The mirror direction and its weight do not depend on the random numbers, so the ends of the
    // range must give the same answer as the middle.
    for (double x : {0.0, 0.5, 0.999}) {
        double numbers[3] = {x, 0.3, 0.6};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        ASSERT_EQ(xrite.sample(geom, s, out, &in, numbers, &value, &density, false, S::SPECULAR_REFLECTION),
                  unsigned(S::SPECULAR_REFLECTION));
        expect_near(in, Vector(-out.x, out.y, -out.z), 1e-6f);
        EXPECT_EQ(density, -1.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(value[c], (1.0f - s.coat_f0[c]) * q + s.coat_f0[c], 1e-6f);
    }
}

// A draw from one lobe alone weighs the lobe's value over its density, with the coat
// factor eval applies.
TEST(Xrite, a_single_lobe_draw_weighs_value_over_density)
{
    const Xrite_brdf xrite;
    Xrite_state s = xrite_flat(0.6f, 0.05f, 15.0f, 0.3f);
    // The glossy reflectances are equal, so exponent 30 makes channel 1 drive the sampling. The
    // other channels still evaluate with their own exponents, which is why the weights have to be
    // checked per channel.
    s.exponents = Spectrum(15.0f, 30.0f, 8.0f);
    Xrite_brdf::derive(&s);
    const Brdf_geom geom = make_geom(up, up);
    const Vector out = unit(0.9f, 0.5f, 0.2f);
    Uniform uniform(0x5eed0110u);
    for (unsigned mask : {unsigned(S::DIFFUSE_REFLECTION), unsigned(S::GLOSSY_REFLECTION)})
        for (int i = 0; i < 300; ++i) {
            double numbers[3] = {uniform(), uniform(), uniform()};
            Vector in;
            Spectrum weight(1.0f);
            float density = 0.0f;
            // A glossy draw can end without a usable direction; such draws have no density to
            // compare.
            if (xrite.sample(geom, s, out, &in, numbers, &weight, &density, false, mask) == 0)
                continue;
            Spectrum value(1.0f);
            xrite.eval(geom, s, out, in, &value, false, mask);
            const float p = xrite.pdf(geom, s, out, in, false, mask);
            EXPECT_NEAR(density, p, 1e-4f * p);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(weight[c], value[c] / p, 1e-4f * weight[c]) << "mask " << mask << " channel " << c;
        }
}

// Inputs generated code may write without a conversion that limits them: exponents at or
// below -1, a vanishing coat, nearly opposite directions. Every answer stays a number, and a
// density is negative only for a mirror draw.
TEST(Xrite, hostile_inputs_give_finite_answers)
{
    const Xrite_brdf xrite;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first case attacks the factor exponent + 1, which is zero at -1 and negative at -5. The
    // second makes the coat denormal, zero or negative, and the third combines a huge exponent
    // with a coat that is not a number.
    const struct
    {
        Spectrum exponents, coat_f0;
    } cases[] = {
        {Spectrum(-5.0f, -1.0f, nan), Spectrum(0.05f)},
        {Spectrum(20.0f), Spectrum(1e-40f, 0.0f, -1e-30f)},
        {Spectrum(1e30f, 3.0f, 2.0f), Spectrum(nan)},
    };
    const Brdf_geom geom = make_geom(up, up);
    Uniform uniform(0x5eed0111u);
    for (const auto& c : cases) {
        Xrite_state s = xrite_flat(0.5f, 0.04f, 1.0f, 0.0f);
        s.exponents = c.exponents;
        s.coat_f0 = c.coat_f0;
        Xrite_brdf::derive(&s);
        for (int i = 0; i < 500; ++i) {
            // Straight along the normal a coat of no reflectance has no weight at all.
            const Vector out = i % 3 ? unit(float(uniform() - 0.5), float(uniform() + 0.05), float(uniform() - 0.5))
                                     : geom.normal;
            // On odd passes the light comes almost exactly from opposite the viewer. The half
            // vector is then nearly zero in length, and normalising it without care would divide
            // by almost nothing.
            const Vector in = i % 2 ? -out * 0.99999994f + Vector(0.0f, 1e-7f, 0.0f)
                                    : unit(float(uniform() - 0.5), 1.0f, 0.2f);
            Spectrum value(1.0f);
            xrite.eval(geom, s, out, in, &value, false, 7);
            EXPECT_TRUE(finite(value));
            const float p = xrite.pdf(geom, s, out, in, false, 7);
            EXPECT_TRUE(std::isfinite(p) && p >= 0.0f) << p;
            // The passes that look straight along the normal also use 0.0 as the first number,
            // which is where a coat of zero share could still win the choice by equality.
            double numbers[3] = {i % 3 ? uniform() : 0.0, uniform(), uniform()};
            Vector dir;
            Spectrum weight(1.0f);
            float density = 0.0f;
            const unsigned got = xrite.sample(geom, s, out, &dir, numbers, &weight, &density, false, 7);
            EXPECT_TRUE(finite(weight));
            if (got == S::SPECULAR_REFLECTION) {
                // The sign tells a caller how to read the density: negative marks a mirror draw,
                // positive a lobe that pdf can evaluate.
                EXPECT_LT(density, 0.0f);
            } else if (got != 0) {
                EXPECT_GT(density, 0.0f);
            }
        }
    }
}

// ---- car paint

Carpaint_state paint(float coat_normal, float coat_grazing)
{
    Carpaint_state s{};
    s.base_color = Spectrum(0.6f, 0.3f, 0.2f);
    s.coat_normal_reflectance = Spectrum(coat_normal);
    s.coat_grazing_reflectance = Spectrum(coat_grazing);
    s.coat_exponent = 5.0f;
    s.specular_weight = 0.5f;
    s.specular_color = Spectrum(0.8f);
    s.specular_exponent = 10.0f;
    s.edge_color = Spectrum(0.1f, 0.2f, 0.5f);
    s.edge_exponent = 2.0f;
    s.flake_scale = 1.0f;
    s.flake_intensity = 0.0f;
    // The last two arguments are the shading position and the viewing distance, which matter for
    // the flakes. With a flake intensity of 0 they have no influence on the colours.
    Carpaint_brdf::derive(&s, Vector(0.4f, 0.5f, 0.6f), 3.0f);
    return s;
}

// The batched forms expand the lobes in their own loop; each entry is still the scalar value,
// for both transport directions, every mask, and directions across the surface.
TEST(Carpaint, its_own_batches_equal_the_scalar_value)
{
    const Carpaint_brdf carpaint;
    Carpaint_state s = paint(0.04f, 1.0f);
    // derive runs a second time on a state it has already processed. This works because the
    // balanced colours go into base_layer while base_color and the other inputs stay available.
    Carpaint_brdf::derive(&s, Vector(0.1f, 0.2f, 0.3f), 5.0f);
    const Brdf_geom geom = make_geom(up, unit(0.2f, 1.0f, -0.1f));
    const Vector out = unit(0.3f, 1.0f, 0.2f);
    Uniform uniform(0x5eed0103u);
    const unsigned count = 64;
    std::vector<Vector> in(count);
    std::vector<unsigned> masks(count);
    const unsigned mask_choices[] = {1, 2, 3, 4, 7, 16};
    for (unsigned i = 0; i < count; ++i) {
        in[i] = unit(float(uniform() - 0.5), float(uniform() - 0.3), float(uniform() - 0.5));
        masks[i] = mask_choices[i % 6];
    }
    for (bool adjoint : {false, true})
        for (unsigned mask : {1u, 2u, 3u, 7u, 16u}) {
            std::vector<Spectrum> per_entry(count, Spectrum(0.5f)), one_mask(count, Spectrum(0.5f));
            carpaint.eval_simd(geom, s, out, in.data(), per_entry.data(), masks.data(), count, adjoint);
            carpaint.eval_simd(geom, s, out, in.data(), one_mask.data(), count, adjoint, mask);
            for (unsigned i = 0; i < count; ++i) {
                Spectrum a(0.5f), b(0.5f);
                carpaint.eval(geom, s, out, in[i], &a, adjoint, masks[i]);
                carpaint.eval(geom, s, out, in[i], &b, adjoint, mask);
                for (int c = 0; c < 3; ++c) {
                    // The tolerance is relative, as the batch may group its arithmetic
                    // differently. Where the scalar value is zero the tolerance is zero too, so a
                    // masked-out or blocked entry has to match exactly.
                    EXPECT_NEAR(per_entry[i][c], a[c], 1e-6f * std::fabs(a[c])) << i;
                    EXPECT_NEAR(one_mask[i][c], b[c], 1e-6f * std::fabs(b[c])) << i << " mask " << mask;
                }
            }
        }
}

TEST(Carpaint, inputs_are_limited_to_their_ranges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits are 0.1 to 10 for the coat exponent, 0.1 to 16 for the specular exponent, 0
    // upward for the decay and 0 to 1 for the intensity. A NaN takes the lower end of its range.
    const struct
    {
        float coat_exponent, specular_exponent, flake_decay, flake_intensity;
        float want_coat, want_specular, want_decay, want_intensity;
    } cases[] = {
        {0.01f, 20.0f, -1.0f, 2.0f, 0.1f, 16.0f, 0.0f, 1.0f},
        {25.0f, 0.0f, 3.0f, -1.0f, 10.0f, 0.1f, 3.0f, 0.0f},
        {nan, nan, nan, nan, 0.1f, 0.1f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Carpaint_state s = paint(0.04f, 1.0f);
        s.coat_exponent = c.coat_exponent;
        s.specular_exponent = c.specular_exponent;
        s.flake_decay = c.flake_decay;
        s.flake_intensity = c.flake_intensity;
        s.base_color = Spectrum(1.5f, -0.5f, nan);
        s.edge_exponent = 0.0f;
        s.flake_scale = -2.0f;
        Carpaint_brdf::derive(&s, Vector(0.4f, 0.5f, 0.6f), 3.0f);
        // The limited values are written back into the input fields, so later reads of the state
        // see what was actually used.
        EXPECT_EQ(s.coat_exponent, c.want_coat);
        EXPECT_EQ(s.specular_exponent, c.want_specular);
        EXPECT_EQ(s.flake_decay, c.want_decay);
        EXPECT_EQ(s.flake_intensity, c.want_intensity);
        EXPECT_EQ(s.base_color[0], 1.0f);
        EXPECT_EQ(s.base_color[1], 0.0f);
        EXPECT_EQ(s.base_color[2], 0.0f);
        // The floor is small but positive, so neither the edge exponent nor the flake scale can
        // reach zero; the scale serves as a divisor.
        EXPECT_EQ(s.edge_exponent, 1e-6f);
        EXPECT_EQ(s.flake_scale, 1e-6f);
        EXPECT_TRUE(finite(s.base_layer.diffuse_state.color));
        EXPECT_TRUE(std::isfinite(s.base_layer.diffuse_weight));
    }
}

TEST(Carpaint, base_layer_is_balanced_and_weighted)
{
    Carpaint_state s = paint(0.04f, 1.0f);
    s.base_color = Spectrum(0.8f);
    s.edge_color = Spectrum(0.2f);
    s.specular_weight = 1.0f;
    // The glossy colour ends up as 0.7 * weight * colour, so dividing by 0.7 makes it 0.4 and the
    // sum with the base colour 0.8 + 0.4 = 1.2.
    s.specular_color = Spectrum(0.4f / 0.7f);
    Carpaint_brdf::derive(&s, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    const Carpaint_base::State& b = s.base_layer;
    EXPECT_NEAR(b.diffuse_state.color[0], 0.8f / 1.2f, 1e-6f);
    EXPECT_NEAR(b.diffuse_state.edge_color[0], 0.2f / 1.2f, 1e-6f);
    EXPECT_NEAR(b.glossy_state.color[0], 0.4f / 1.2f, 1e-6f);
    // The diffuse lobe counts with the mean of its two colours, (0.6667 + 0.1667) / 2 = 0.4167,
    // against 0.3333 for the glossy lobe. Divided by their sum 0.75, these are 0.5556 and 0.4444.
    // Unlike the plain two-lobe combination, these weights are normalised.
    EXPECT_NEAR(b.diffuse_weight, 0.5556f, 1e-4f);
    EXPECT_NEAR(b.glossy_weight, 0.4444f, 1e-4f);
    EXPECT_EQ(s.coat.color[0], 1.0f);
    // Black lobes and no flakes leave the base layer out, without a division by zero.
    Carpaint_state black = paint(0.04f, 1.0f);
    black.base_color = black.edge_color = black.specular_color = Spectrum(0.0f);
    Carpaint_brdf::derive(&black, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    // The sum of the two means is zero here, and dividing by it would produce NaN weights.
    EXPECT_EQ(black.base_layer.diffuse_weight, 0.0f);
    EXPECT_EQ(black.base_layer.glossy_weight, 0.0f);
}

TEST(Carpaint, flakes_follow_the_noise_and_fade_with_distance)
{
    Carpaint_state near_paint = paint(0.04f, 1.0f), far_paint = paint(0.04f, 1.0f), off = paint(0.04f, 1.0f);
    for (Carpaint_state* s : {&near_paint, &far_paint, &off}) {
        s->base_color = Spectrum(0.5f);
        s->edge_color = Spectrum(0.3f);
        s->specular_weight = 0.0f;
        s->flake_intensity = 0.2f;
        s->flake_decay = 1.0f;
    }
    // This paint differs from the near one solely in having no flakes, which gives the colour the
    // noise is added to.
    off.flake_intensity = 0.0f;
    const Vector p(0.0123f, 0.0456f, 0.0789f);
    Carpaint_brdf::derive(&near_paint, p, 0.5f); // within the flake scale: no fading
    Carpaint_brdf::derive(&far_paint, p, 4.0f);
    Carpaint_brdf::derive(&off, p, 0.5f);
    // The lookup position is the shading position times 1000 over the flake scale, which is 1
    // here.
    const Vector q = p * 1000.0f;
    const float noise = QV::MATH::snoise(qv::math::Vector<float, 3>(q.x, q.y, q.z));
    // With zero noise the paints with and without flakes would look alike and the checks below
    // would pass without proving anything.
    ASSERT_NE(noise, 0.0f);
    // The base layer is not rebalanced at these colours, so the flake value shows directly.
    EXPECT_NEAR(off.base_layer.diffuse_state.color[0], 0.5f, 1e-6f);
    EXPECT_NEAR(near_paint.base_layer.diffuse_state.color[0], 0.5f + 0.2f * noise, 1e-5f);
    // At distance 4, with flake scale 1 and decay 1, the amplitude falls by (1 / 4)^1. A larger
    // decay would fade the flakes faster.
    EXPECT_NEAR(far_paint.base_layer.diffuse_state.color[0], 0.5f + 0.2f * noise / 4.0f, 1e-5f);
}

TEST(Carpaint, a_clear_coat_leaves_the_base_layer)
{
    const Carpaint_brdf carpaint;
    const Carpaint_base base;
    const Carpaint_state s = paint(0.0f, 0.0f);
    const Brdf_geom geom = make_geom(up, up);
    EXPECT_EQ(carpaint.get_components(geom, s) & S::SPECULAR_REFLECTION, 0u);
    Uniform uniform(0x5eed0120u);
    for (int i = 0; i < 300; ++i) {
        const Vector out = unit(float(uniform() - 0.5), float(uniform()), float(uniform() - 0.5));
        const Vector in = unit(float(uniform() - 0.5), float(uniform()), float(uniform() - 0.5));
        Spectrum a(1.0f), b(1.0f);
        carpaint.eval(geom, s, out, in, &a, false, 7);
        // The base layer that derive prepared can be evaluated by its own BRDF. The coat
        // multiplies it by what it lets through, so a coat of zero reflectance must return the
        // same value.
        base.eval(geom, s.base_layer, out, in, &b, false, 7);
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(a[c], b[c]);
        double numbers[3] = {uniform(), uniform(), uniform()};
        Vector dir;
        Spectrum value(1.0f);
        EXPECT_NE(carpaint.sample(geom, s, out, &dir, numbers, &value, nullptr, false, 7),
                  unsigned(S::SPECULAR_REFLECTION));
    }
}

TEST(Carpaint, a_full_coat_is_a_mirror)
{
    const Carpaint_brdf carpaint;
    const Carpaint_state s = paint(1.0f, 1.0f);
    const Brdf_geom geom = make_geom(up, up);
    const Vector out = unit(0.5f, 1.0f, 0.3f);
    Spectrum value(1.0f);
    // This is the exact mirror direction of the viewer, and the value is still zero: the mirror
    // part exists in sample and cannot be met by evaluating a direction. The base contributes
    // nothing because the coat lets nothing through.
    carpaint.eval(geom, s, out, unit(-0.5f, 1.0f, -0.3f), &value, false, 7);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(carpaint.pdf(geom, s, out, unit(-0.5f, 1.0f, 0.3f), false, 7), 0.0f);
    for (double x : {0.0, 0.4, 0.99}) {
        double numbers[3] = {x, 0.3, 0.7};
        Vector in;
        value = Spectrum(1.0f);
        float density = 0.0f;
        ASSERT_EQ(carpaint.sample(geom, s, out, &in, numbers, &value, &density, false, 7),
                  unsigned(S::SPECULAR_REFLECTION));
        expect_near(in, Vector(-out.x, out.y, -out.z), 1e-6f);
        EXPECT_EQ(density, -1.0f);
        // The reflectance is one at normal and at grazing incidence, so the weight is one at this
        // angle as well.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(value[c], 1.0f, 1e-6f);
    }
}

TEST(Carpaint, sample_leaves_the_callers_numbers_alone)
{
    const Carpaint_brdf carpaint;
    const Carpaint_state s = paint(0.04f, 1.0f);
    const Brdf_geom geom = make_geom(up, up);
    // With a = 0.52 the first number 0.3 takes the base layer; the layer choice rescales it.
    double numbers[3] = {0.3, 0.25, 0.75};
    Vector in;
    Spectrum value(1.0f);
    EXPECT_NE(carpaint.sample(geom, s, unit(0.2f, 1.0f, 0.0f), &in, numbers, &value, nullptr, false, 7), 0u);
    // The rescaling has to happen on a copy. Callers may reuse the array, as the coat draw at the
    // end of this test does.
    EXPECT_EQ(numbers[0], 0.3);
    EXPECT_EQ(numbers[1], 0.25);
    EXPECT_EQ(numbers[2], 0.75);
    // The coat alone: no density, and every draw a mirror draw.
    EXPECT_EQ(carpaint.pdf(geom, s, unit(0.2f, 1.0f, 0.0f), unit(-0.2f, 1.0f, 0.0f), false, S::SPECULAR_REFLECTION),
              0.0f);
    value = Spectrum(1.0f);
    EXPECT_EQ(carpaint.sample(geom, s, unit(0.2f, 1.0f, 0.0f), &in, numbers, &value, nullptr, false,
                              S::SPECULAR_REFLECTION),
              unsigned(S::SPECULAR_REFLECTION));
}

// ---- architectural

Architectural_state arch(float diffuse, float translucency, float transmission, bool combined)
{
    // Zeroing the state leaves the roughnesses at 0, so reflection is a mirror and transmission is
    // clear until a test sets a roughness and calls derive again. The reflection colour is 0.6 in
    // each state built here.
    Architectural_state s{};
    s.diffuse.color = Spectrum(diffuse);
    s.translucency_color.color = Spectrum(translucency);
    s.transmission_color.color = Spectrum(transmission);
    s.reflection_color.color = Spectrum(0.6f);
    s.anisotropy = 1.0f;
    s.ior = 1.5f;
    s.weighting_mode = combined ? 1 : 0;
    Architectural_bsdf::derive(&s, make_geom(up, up));
    return s;
}

TEST(Architectural, glossiness_and_anisotropy_conversions)
{
    // The reflection roughness follows 2^-(4 + 14 g): 0 gives 1/16, 0.5 gives 2^-11 and 0.2 gives
    // 2^-6.8. From a glossiness of 1 upward both conversions return 0, the value that selects the
    // mirror and the clear transmission.
    const struct
    {
        float g, refl, trans;
    } gloss[] = {{0.0f, 0.0625f, 0.25f}, {0.5f, 1.0f / 2048.0f, 1.0f / 128.0f}, {1.0f, 0.0f, 0.0f},
                 {0.2f, std::pow(0.5f, 6.8f), 0.1767767f}, {1.5f, 0.0f, 0.0f}};
    for (const auto& c : gloss) {
        EXPECT_NEAR(Architectural_bsdf::gloss_to_rough_refl(c.g), c.refl, 1e-6f) << c.g;
        EXPECT_NEAR(Architectural_bsdf::gloss_to_rough_trans(c.g), c.trans, 1e-6f) << c.g;
    }
    // A ratio below one returns its square root, 0.25 to 0.5. Above one the reciprocal is used and
    // the exchange of axes goes into the rotation, so 4 also gives 0.5 and 0.3 becomes 0.8. The
    // tiny ratio 1e-7 returns the floor 1e-5, not its root.
    const struct
    {
        float a, ratio, rotation_gain;
    } aniso[] = {{0.25f, 0.5f, 0.0f}, {4.0f, 0.5f, 0.5f}, {1e-7f, 1e-5f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    for (const auto& c : aniso) {
        // The rotation is set anew for each case because the call changes it in place.
        float rotation = 0.3f;
        EXPECT_NEAR(Architectural_bsdf::aniso_to_iso(c.a, rotation), c.ratio, 1e-7f) << c.a;
        EXPECT_NEAR(rotation, 0.3f + c.rotation_gain, 1e-7f) << c.a;
    }
}

TEST(Architectural, colours_are_rescaled_by_the_weighting)
{
    // In this mode the three colours share one divisor, their sum 0.5 + 0.3 + 0.4 = 1.2.
    const Architectural_state plain = arch(0.5f, 0.3f, 0.4f, false);
    EXPECT_NEAR(plain.diffuse.color[0], 0.5f / 1.2f, 1e-6f);
    EXPECT_NEAR(plain.translucency_color.color[1], 0.3f / 1.2f, 1e-6f);
    EXPECT_NEAR(plain.transmission_color.color[2], 0.4f / 1.2f, 1e-6f);
    // The flag is read from the low byte alone; the test makes no claim about the other bits.
    EXPECT_TRUE(plain.has_transmission & 0xffu);

    // Here the colours are layered. Translucency takes 0.5 * 0.8 = 0.4, transmission 0.8 * (1 -
    // 0.4) = 0.48, and diffuse is scaled by the remaining 1 - 0.4 - 0.48 = 0.12.
    const Architectural_state combined = arch(0.5f, 0.5f, 0.8f, true);
    EXPECT_NEAR(combined.translucency_color.color[0], 0.4f, 1e-6f);
    EXPECT_NEAR(combined.transmission_color.color[0], 0.48f, 1e-6f);
    EXPECT_NEAR(combined.diffuse.color[0], 0.5f * 0.12f, 1e-6f);
    EXPECT_TRUE(combined.has_transmission & 0xffu);
    EXPECT_NEAR(combined.mean_reflection, 0.6f, 1e-6f);

    const Architectural_state opaque = arch(0.5f, 0.0f, 0.0f, false);
    EXPECT_FALSE(opaque.has_transmission & 0xffu);
}

TEST(Architectural, reflection_takes_the_schlick_share_from_the_diffuse_lobe)
{
    const Architectural_bsdf material;
    const Oren_nayar_brdf diffuse;
    const Architectural_state s = arch(0.5f, 0.0f, 0.0f, false);
    const Brdf_geom geom = make_geom(up, up);
    Spectrum value(1.0f), lobe(1.0f);
    material.eval(geom, s, up, up, &value, false, 0x77);
    diffuse.eval(geom, s.diffuse, up, up, &lobe, false, 0x77);
    // Index 1.5 reflects 0.04 at normal incidence, and the reflection colour 0.6 makes that 0.024.
    // The diffuse lobe keeps the other 0.976; the mirror itself adds nothing to an evaluated
    // value.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(value[c], lobe[c] * (1.0f - 0.04f * 0.6f), 1e-6f);
}

TEST(Architectural, mirror_draws_take_the_incidence_reflectance_from_either_side)
{
    const Architectural_bsdf material;
    const Architectural_state s = arch(0.5f, 0.2f, 0.2f, false);
    const Brdf_geom geom = make_geom(up, up);
    // The second case looks from inside along the normal, where the reflectance is the same 0.04.
    // The third is almost grazing, where it approaches one; the tolerance of 2e-3 covers the small
    // rest.
    const struct
    {
        Vector out;
        float reflectance;
    } cases[] = {{up, 0.04f}, {-up, 0.04f}, {unit(1.0f, 1e-4f, 0.0f), 1.0f}};
    for (const auto& c : cases) {
        double numbers[3] = {0.5, 0.5, 0.5};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        ASSERT_EQ(material.sample(geom, s, c.out, &in, numbers, &value, &density, false, S::SPECULAR_REFLECTION),
                  unsigned(S::SPECULAR_REFLECTION));
        EXPECT_EQ(density, -1.0f);
        EXPECT_NEAR(value[0], 0.6f * c.reflectance, 2e-3f);
        EXPECT_EQ(numbers[0], 0.5);
        EXPECT_EQ(material.pdf(geom, s, c.out, in, false, S::SPECULAR_REFLECTION), 0.0f);
    }
    // A glossy reflection leaves the mirror out.
    Architectural_state glossy = s;
    glossy.reflection_roughness = 0.2f;
    Architectural_bsdf::derive(&glossy, geom);
    double numbers[3] = {0.5, 0.5, 0.5};
    Vector in;
    Spectrum value(1.0f);
    EXPECT_EQ(material.sample(geom, glossy, up, &in, numbers, &value, nullptr, false, S::SPECULAR_REFLECTION), 0u);
}

TEST(Architectural, an_index_out_of_range_or_missing_gives_finite_answers)
{
    const Architectural_bsdf material;
    const Brdf_geom geom = make_geom(up, up);
    // For the smallest index here the reciprocal overflows to infinity, and the negative one has
    // no physical meaning. Either could poison the refracted half vector.
    for (float ior : {0.0f, -1.5f, 3.8e-43f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        Architectural_state s = arch(0.5f, 0.2f, 0.2f, false);
        s.ior = ior;
        // A rough transmission takes part in eval and pdf, which brings the index into their
        // arithmetic. A clear one would leave that path unused.
        s.transmission_roughness = 0.3f;
        Architectural_bsdf::derive(&s, geom);
        // The pairs include both directions on one side, both on the other and crossings of the
        // surface, so reflection and transmission are each reached from outside and inside.
        for (const Vector& out : {up, -up, unit(0.5f, -1.0f, 0.0f)})
            for (const Vector& in : {up, -up, unit(-0.5f, 1.0f, 0.2f)}) {
                Spectrum value(1.0f);
                material.eval(geom, s, out, in, &value, false, 0x77);
                EXPECT_TRUE(finite(value)) << ior;
                EXPECT_TRUE(std::isfinite(material.pdf(geom, s, out, in, false, 0x77))) << ior;
            }
    }
}

// As the transmission roughness goes to 0 the glossy transmission becomes the clear one: the
// light carried across the surface, from outside in and from inside out, stays what the clear
// lobe carries.
TEST(Architectural, transmission_is_continuous_as_its_roughness_reaches_zero)
{
    const Architectural_bsdf material;
    Brdf_geom geom = make_geom(up, up);
    // The transmission is reported as specular at roughness 0 and as glossy above it, so the mask
    // has to admit both for the two runs to be comparable.
    const unsigned transmission = S::GLOSSY_TRANSMISSION | S::SPECULAR_TRANSMISSION;
    for (const Vector& out : {unit(0.3f, 1.0f, 0.1f), unit(0.2f, -1.0f, 0.0f)}) {
        Spectrum mean[2];
        for (int rough = 0; rough < 2; ++rough) {
            Architectural_state s = arch(0.0f, 0.0f, 0.8f, false);
            s.transmission_roughness = rough ? 1e-4f : 0.0f;
            Architectural_bsdf::derive(&s, geom);
            // Both roughnesses use the same seed and so the same random numbers, which keeps
            // sampling noise out of their difference.
            Uniform uniform(0x5eed0130u);
            const int draws = 4000;
            for (int i = 0; i < draws; ++i) {
                double numbers[3] = {uniform(), uniform(), uniform()};
                Vector in;
                Spectrum value(1.0f);
                material.sample(geom, s, out, &in, numbers, &value, nullptr, false, transmission);
                // The result of sample is ignored on purpose: the divisor stays at the full number
                // of draws, so a draw that carries no light lowers the mean.
                mean[rough] += value * (1.0f / draws);
            }
        }
        for (int c = 0; c < 3; ++c) {
            // Without light in the clear run the relative tolerance below would be zero and two
            // black results would pass.
            EXPECT_GT(mean[0][c], 0.0f);
            EXPECT_NEAR(mean[1][c], mean[0][c], 0.02f * mean[0][c]) << "out.y " << out.y << " channel " << c;
        }
    }
}

// ---- the BSDF that gives nothing

TEST(Null_bsdf, gives_nothing_and_leaves_the_density_alone)
{
    const Null_bsdf none;
    const Brdf_geom geom = make_geom(up, up);
    // The state size is 0, but the calls still need a reference to bind to; this block supplies a
    // suitably aligned one.
    alignas(8) const unsigned char block[8] = {};
    const Brdf_state& state = *reinterpret_cast<const Brdf_state*>(block);
    EXPECT_EQ(none.get_state_size(), 0u);
    EXPECT_EQ(none.get_components(geom, state), 0u);
    Spectrum value(1.0f);
    none.eval(geom, state, up, up, &value, false, 0x77);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(none.pdf(geom, state, up, up, false, 0x77), 0.0f);
    double numbers[3] = {0.5, 0.5, 0.5};
    // The direction, value and density start from nonzero numbers, which shows which of them
    // sample clears and which it leaves alone: the direction and value become zero and the density
    // keeps its 7.
    Vector in(1.0f, 1.0f, 1.0f);
    value = Spectrum(1.0f);
    float density = 7.0f;
    EXPECT_EQ(none.sample(geom, state, up, &in, numbers, &value, &density, false, 0x77), 0u);
    expect_near(in, Vector(), 0.0f);
    EXPECT_EQ(value[1], 0.0f);
    EXPECT_EQ(density, 7.0f);
    Vector dirs[2] = {up, up};
    Spectrum values[2] = {Spectrum(1.0f), Spectrum(1.0f)};
    float pdfs[2] = {5.0f, 5.0f};
    unsigned chosen[2] = {9, 9};
    // Each entry of a batch uses three random numbers, hence six for two entries.
    double more[6] = {};
    none.sample_simd(geom, state, up, dirs, more, values, pdfs, chosen, 2, false, 0x77u);
    // The checks look at the last entry, so a batch that handled just the first would fail. The
    // densities stay untouched here as in the single draw.
    EXPECT_EQ(chosen[1], 0u);
    EXPECT_EQ(values[1][2], 0.0f);
    EXPECT_EQ(pdfs[1], 5.0f);
}

} // namespace
