// The delta models: exact mirror and Snell directions, the Fresnel choice between them as a
// binomial count, the reported densities and the closed-form weights.

#include "softshader/bsdf/specular.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::make_geom;
using QV::BRDF::TESTING::Uniform;
namespace S = QV::SHADER;

const Vector up(0.0f, 1.0f, 0.0f);
// Leaves the choice between mirror and transmission to the model, whereas a mask with one bit
// forces it.
const unsigned both = S::SPECULAR_REFLECTION | S::SPECULAR_TRANSMISSION;

// Builds an interface with the front index above, where y is positive, and the back index below.
// The tests use 1.0 over 1.5, air over glass.
Brdf_geom glass_geom(float front, float back)
{
    Brdf_geom geom = make_geom(up, up);
    // set_iors takes the back index first, the reverse of this helper's own order.
    S::set_iors(&geom, back, front);
    return geom;
}

Specular_state tint(float r, float g, float b)
{
    Specular_state s;
    s.color = Spectrum(r, g, b);
    return s;
}

// Lets the tests write directions by proportion; the Fresnel and Snell checks read cosines off y
// and so need unit length.
Vector unit(float x, float y, float z)
{
    Vector v(x, y, z);
    QV::SHADER::normalize_in_place(&v);
    return v;
}

TEST(Specular, directions_are_the_mirror_and_snell_directions)
{
    const Specular_brdf mirror;
    const Specular_btdf refractor;
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    const Specular_state state = tint(1, 1, 1);
    Uniform uniform(0x5eed0020u);
    for (int i = 0; i < 300; ++i) {
        // Alternating sides covers entering and leaving the glass; the offset of 0.05 below keeps
        // the direction out of the tangent plane.
        const float side = i % 2 ? 1.0f : -1.0f;
        const Vector out = unit(float(uniform() - 0.5), side * float(0.05 + uniform()), float(uniform() - 0.5));
        double numbers[3] = {0.5, 0.5, 0.5};
        Vector in;
        Spectrum value(1.0f);
        ASSERT_EQ(mirror.sample(geom, state, out, &in, numbers, &value, nullptr, false, both),
                  unsigned(S::SPECULAR_REFLECTION));
        EXPECT_NEAR(in.y, out.y, 1e-6f);
        EXPECT_NEAR(in.x, -out.x, 1e-6f);
        EXPECT_NEAR(in.z, -out.z, 1e-6f);
        // The index on the side of the outgoing direction comes first; from below, the pair is
        // swapped.
        const float n_out = out.y > 0 ? 1.0f : 1.5f, n_in = out.y > 0 ? 1.5f : 1.0f;
        // sample scales the value it is given, so the mirror's result must not carry over into the
        // refractor.
        value = Spectrum(1.0f);
        const unsigned got = refractor.sample(geom, state, out, &in, numbers, &value, nullptr, false, both);
        const float sin_out = std::sqrt(1.0f - out.y * out.y);
        // Snell's law has no solution here. It happens only from inside the glass, once the sine
        // reaches 1 / 1.5 = 0.667, and the refractor then has to report failure.
        if (n_out * sin_out >= n_in) {
            EXPECT_EQ(got, 0u) << "total internal reflection";
            continue;
        }
        ASSERT_EQ(got, unsigned(S::SPECULAR_TRANSMISSION));
        EXPECT_NEAR(dot(in, in), 1.0f, 1e-5f);
        EXPECT_LT(in.y * out.y, 0.0f);
        // Rounding can push the squared cosine just above one, and the clamp keeps the root from
        // becoming NaN.
        const float sin_in = std::sqrt(std::max(0.0f, 1.0f - in.y * in.y));
        EXPECT_NEAR(n_in * sin_in, n_out * sin_out, 1e-4f);
        // The refracted direction stays in the plane of incidence, on the far side of the normal.
        EXPECT_LE(in.x * out.x + in.z * out.z, 1e-6f);
    }
}

TEST(Specular, glass_chooses_reflection_with_the_fresnel_weight)
{
    const Specular_bsdf glass;
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    const Specular_state state = tint(1, 1, 1);
    // Negative cosines start inside the glass. Both stay short of the critical angle, whose cosine
    // is sqrt(1 - 1 / 2.25) = 0.745, so all five directions have a real choice: at -0.8 the sine
    // 0.6 grows to 0.9 outside.
    const float cosines[] = {1.0f, 0.5f, 0.1f, -0.9f, -0.8f};
    for (float c : cosines) {
        const Vector out = unit(std::sqrt(1.0f - c * c), c, 0.0f);
        const Refraction r = refraction_of(geom, out);
        const float w_r = r.cos_t > 0 ? (dielectric_fresnel(r, c)[0]) : 1.0f;
        Uniform uniform(0x5eed0021u);
        const unsigned draws = 20000;
        unsigned reflected = 0;
        for (unsigned i = 0; i < draws; ++i) {
            // The first number alone varies, since it is the one that picks between reflection and
            // transmission.
            double numbers[3] = {uniform(), 0.5, 0.5};
            Vector in;
            Spectrum value(1.0f);
            float density = 0.0f;
            const unsigned got = glass.sample(geom, state, out, &in, numbers, &value, &density, false, both);
            ASSERT_NE(got, 0u);
            if (got == S::SPECULAR_REFLECTION) {
                ++reflected;
                // Delta directions report the probability of their choice with a minus sign, which
                // sets them apart from an ordinary density.
                EXPECT_NEAR(density, -w_r, 1e-6f);
            } else {
                EXPECT_NEAR(density, -(1.0f - w_r), 1e-6f);
            }
        }
        // Both tails of the binomial count, each at a level no sound model reaches at this seed.
        const double lower = gsl_cdf_binomial_P(reflected, w_r, draws);
        // Q is the chance of more than k, so the chance of at least the observed count needs k -
        // 1: for 800 reflections it is Q(799). The count is unsigned, so zero has to be caught
        // before the subtraction would wrap.
        const double upper = gsl_cdf_binomial_Q(reflected == 0 ? 0 : reflected - 1, w_r, draws);
        EXPECT_GT(lower, 1e-5) << "cos " << c << ": " << reflected << " reflections";
        EXPECT_GT(upper, 1e-5) << "cos " << c << ": " << reflected << " reflections";
    }
}

// At normal incidence the glass reflects (0.5 / 2.5)^2 = 0.04, so a choice of 0.01 reflects and
// 0.5 transmits. The Fresnel factor cancels against the probability of the choice, leaving the
// colour and, for transmission, the index ratio.
TEST(Specular, normal_incidence_weights)
{
    const Specular_bsdf glass;
    const Specular_btdf refractor;
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    const Specular_state state = tint(0.5f, 1.0f, 1.0f);
    const struct
    {
        double choice;
        unsigned component;
        float density, weight;
    } cases[] = {
        {0.01, S::SPECULAR_REFLECTION, -0.04f, 0.5f},
        // Radiance seen from the air is the glass side's times (1 / 1.5)^2.
        {0.5, S::SPECULAR_TRANSMISSION, -0.96f, 0.5f / 2.25f},
    };
    for (const auto& c : cases) {
        double numbers[3] = {c.choice, 0.0, 0.0};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        EXPECT_EQ(glass.sample(geom, state, up, &in, numbers, &value, &density, false, both), c.component);
        EXPECT_NEAR(density, c.density, 1e-6f);
        EXPECT_NEAR(value[0], c.weight, 1e-6f);
    }
    // Into the glass and, seen from inside, back out gives back what came in.
    double numbers[3] = {0.5, 0.0, 0.0};
    const Vector out = unit(0.3f, 0.8f, 0.1f);
    Vector inside, outside;
    Spectrum value(1.0f);
    ASSERT_NE(refractor.sample(geom, tint(1, 1, 1), out, &inside, numbers, &value, nullptr, false, both), 0u);
    // The value is deliberately not reset: the first call scales it by 1 / 2.25 and the second by
    // 2.25, so one is expected at the end. Feeding the refracted direction back in as the outgoing
    // one has to return the original direction.
    ASSERT_NE(refractor.sample(geom, tint(1, 1, 1), inside, &outside, numbers, &value, nullptr, false, both), 0u);
    EXPECT_NEAR(value[0], 1.0f, 1e-5f);
    EXPECT_NEAR(outside.x, out.x, 1e-5f);
    EXPECT_NEAR(outside.y, out.y, 1e-5f);
}

TEST(Specular, masks_and_total_internal_reflection)
{
    const Specular_bsdf glass;
    const Specular_btdf refractor;
    const Specular_state state = tint(1, 1, 1);
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    // The sine is 0.866, and 1.5 * 0.866 = 1.299 exceeds one, so nothing can be transmitted.
    const Vector beyond = unit(std::sqrt(0.75f), -0.5f, 0.0f); // inside the glass, past the critical angle
    const struct
    {
        const S::Brdf* brdf;
        Brdf_geom geom;
        Vector out;
        unsigned mask;
        unsigned component;
        // Five marks a density that must stay untouched, as it does in each row where sampling
        // fails.
        float density;
    } cases[] = {
        {&refractor, geom, beyond, both, 0, 5.0f},
        {&glass, geom, beyond, both, S::SPECULAR_REFLECTION, -1.0f},
        {&glass, geom, beyond, S::SPECULAR_TRANSMISSION, 0, 5.0f},
        {&glass, geom, up, S::SPECULAR_REFLECTION, S::SPECULAR_REFLECTION, -1.0f},
        {&glass, glass_geom(1.3f, 1.3f), up, S::SPECULAR_REFLECTION, 0, 5.0f}, // no reflectance to choose
        {&glass, geom, up, S::GLOSSY_REFLECTION, 0, 5.0f},
    };
    for (const auto& c : cases) {
        double numbers[3] = {0.7, 0.0, 0.0};
        Vector in;
        Spectrum value(1.0f);
        float density = 5.0f;
        // Calls go through the base class, so the refractor and the combined glass share one
        // table.
        EXPECT_EQ(c.brdf->sample(c.geom, state, c.out, &in, numbers, &value, &density, false, c.mask), c.component);
        EXPECT_NEAR(density, c.density, 1e-6f);
        if (c.component == 0) {
            EXPECT_EQ(value[0], 0.0f);
        }
    }
}

// In adjoint mode transmission drops the squared index ratio that the normal incidence test
// expects, so both branches weigh one for white glass.
TEST(Specular, adjoint_glass_conserves_energy)
{
    const Specular_bsdf glass;
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    const Specular_state state = tint(1, 1, 1);
    // From the air, 0.9 and 0.4 split between the branches. At -0.7 the sine 0.714 times 1.5 is
    // 1.071, so this case reflects totally.
    for (float c : {0.9f, 0.4f, -0.7f}) {
        const Vector out = unit(std::sqrt(1.0f - c * c), c, 0.0f);
        Uniform uniform(0x5eed0022u);
        double sum = 0;
        const unsigned draws = 4000;
        for (unsigned i = 0; i < draws; ++i) {
            double numbers[3] = {uniform(), 0.0, 0.0};
            Vector in;
            Spectrum value(1.0f);
            glass.sample(geom, state, out, &in, numbers, &value, nullptr, true, both);
            sum += value[0];
        }
        // With flat normals every weight is exactly one.
        EXPECT_NEAR(sum / draws, 1.0, 1e-4) << c;
    }
}

// A delta lobe has no finite value or density for a given pair of directions, so even the exact
// mirror pair, up and up, yields zero and the directions must come from sample.
TEST(Specular, eval_and_pdf_give_nothing)
{
    const Specular_bsdf glass;
    const Brdf_geom geom = glass_geom(1.0f, 1.5f);
    Spectrum value(1.0f);
    glass.eval(geom, tint(1, 1, 1), up, up, &value, false, both);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(glass.pdf(geom, tint(1, 1, 1), up, up, false, both), 0.0f);
    EXPECT_EQ(glass.get_components(geom, tint(0, 0, 0)), 0u);
    // One NaN channel counts as colour, so both components are still reported; an all-black tint
    // reports none.
    EXPECT_EQ(glass.get_components(geom, tint(0, NAN, 0)), both);
}

TEST(Specular, bent_normal_that_mirrors_below_the_surface_fails)
{
    const Specular_brdf mirror;
    // The bent normal leans 45 degrees towards +x. Mirroring (-1, 0.2, 0) about it gives (0.2, -1,
    // 0) before scaling, which lies below the geometric surface although the outgoing direction
    // lies above it.
    const Brdf_geom geom = make_geom(up, unit(1.0f, 1.0f, 0.0f));
    double numbers[3] = {0.0, 0.0, 0.0};
    Vector in;
    Spectrum value(1.0f);
    EXPECT_EQ(mirror.sample(geom, tint(1, 1, 1), unit(-1.0f, 0.2f, 0.0f), &in, numbers, &value, nullptr, false,
                            S::SPECULAR_REFLECTION),
              0u);
    EXPECT_EQ(value[0], 0.0f);
}

} // namespace

#include "softshader/bsdf/thinglass.h"

namespace {

// The three colour channels differ so that a test can tell which one it reads, while both
// reflectances are grey.
Thinglass_state thin(float normal, float grazing, float exponent)
{
    Thinglass_state s;
    s.color = Spectrum(0.9f, 0.8f, 0.7f);
    s.normal_reflectance = Spectrum(normal);
    s.grazing_reflectance = Spectrum(grazing);
    s.reflectance_exponent = exponent;
    return s;
}

TEST(Thinglass, splits_between_mirror_and_straight_transmission)
{
    const Thinglass_brdf glass;
    const Brdf_geom geom = make_geom(up, up);
    const Vector half_way = unit(std::sqrt(0.75f), 0.5f, 0.0f);
    const struct
    {
        Thinglass_state state;
        Vector out;
        double choice;
        unsigned mask, component;
        // With both components allowed the reflectance cancels and red stays 0.9. With reflection
        // alone the choice is certain, the density is -1, and the reflectance stays in the weight:
        // 0.9 * 0.07 = 0.063.
        float density, weight_red;
    } cases[] = {
        {thin(0, 0, 5), up, 0.0, both, S::SPECULAR_TRANSMISSION, -1.0f, 0.9f},
        {thin(1, 1, 5), up, 0.99, both, S::SPECULAR_REFLECTION, -1.0f, 0.9f},
        {thin(0.04f, 1, 5), half_way, 0.069, both, S::SPECULAR_REFLECTION, -0.07f, 0.9f},
        {thin(0.04f, 1, 5), half_way, 0.071, both, S::SPECULAR_TRANSMISSION, -0.93f, 0.9f},
        {thin(0.04f, 1, 5), half_way, 0.5, S::SPECULAR_REFLECTION, S::SPECULAR_REFLECTION, -1.0f, 0.9f * 0.07f},
        {thin(0.04f, 1, 5), half_way, 0.5, S::GLOSSY_REFLECTION, 0, 5.0f, 0.0f},
    };
    for (const auto& c : cases) {
        double numbers[3] = {c.choice, 0.0, 0.0};
        Vector in;
        Spectrum value(1.0f);
        float density = 5.0f;
        EXPECT_EQ(glass.sample(geom, c.state, c.out, &in, numbers, &value, &density, false, c.mask), c.component);
        EXPECT_NEAR(density, c.density, 1e-5f);
        EXPECT_NEAR(value[0], c.weight_red, 1e-5f);
        if (c.component == S::SPECULAR_TRANSMISSION) {
            // Transmission is the exact negation of the outgoing direction, with no bending, so
            // equality is tested without a tolerance.
            EXPECT_EQ(in.x, -c.out.x);
            EXPECT_EQ(in.y, -c.out.y);
        }
    }
}

TEST(Thinglass, reflected_and_transmitted_weights_add_up_to_the_colour)
{
    const Thinglass_brdf glass;
    const Brdf_geom geom = make_geom(up, up);
    const Thinglass_state state = thin(0.04f, 1.0f, 5.0f);
    // The reflectances are 0.04, 0.07 and about 0.607, so the draws cover rare and frequent
    // reflection.
    for (float c : {1.0f, 0.5f, 0.1f}) {
        const Vector out = unit(std::sqrt(1.0f - c * c), c, 0.0f);
        QV::BRDF::TESTING::Uniform uniform(0x5eed0030u);
        double sum = 0, sum2 = 0;
        const unsigned draws = 4000;
        for (unsigned i = 0; i < draws; ++i) {
            double numbers[3] = {uniform(), 0.0, 0.0};
            Vector in;
            Spectrum value(1.0f);
            glass.sample(geom, state, out, &in, numbers, &value, nullptr, false, both);
            // Green is the channel summed, which is where the 0.8 comes from.
            sum += value[1];
            sum2 += double(value[1]) * value[1];
        }
        // With identical draws the variance is zero and rounding may make it slightly negative, so
        // it is clamped before the root. The fixed 1e-5 then carries the tolerance.
        const double mean = sum / draws, sigma = std::sqrt(std::max(0.0, sum2 / draws - mean * mean) / draws);
        // Every draw weighs the colour exactly, whichever way it goes.
        EXPECT_NEAR(mean, 0.8, 4 * sigma + 1e-5) << c;
    }
}

} // namespace

namespace {

// Reflectances outside [0, 1] reach the model unlimited; the choice between the two
// directions still reports a delta density within [-1, 0) and a finite weight.
TEST(Thinglass, reflectances_outside_the_unit_range_still_choose_soundly)
{
    const Thinglass_brdf glass;
    const Brdf_geom geom = make_geom(up, up);
    const struct
    {
        // The pairs cover reflectance above one, below zero, and falling from 1.5 at the normal
        // towards -0.5 at grazing, where it crosses the whole unit range.
        float normal, grazing;
    } cases[] = {{1.5f, 2.0f}, {-0.5f, -1.0f}, {1.5f, -0.5f}};
    for (const auto& c : cases) {
        const Thinglass_state s = thin(c.normal, c.grazing, 5.0f);
        Uniform uniform(0x5eed0140u);
        for (int i = 0; i < 200; ++i) {
            double numbers[3] = {uniform(), uniform(), uniform()};
            const Vector out = unit(float(uniform() - 0.5), float(uniform() + 0.05), float(uniform() - 0.5));
            Vector in;
            Spectrum value(1.0f);
            float density = 0.0f;
            // A failed draw is allowed and skipped, since its density may still be the initial
            // zero, which the strict check below would reject.
            if (glass.sample(geom, s, out, &in, numbers, &value, &density, false, both) == 0)
                continue;
            EXPECT_LT(density, 0.0f) << c.normal << " " << c.grazing;
            EXPECT_GE(density, -1.0f) << c.normal << " " << c.grazing;
            EXPECT_TRUE(std::isfinite(value[0]) && std::isfinite(value[1]) && std::isfinite(value[2]));
        }
    }
}

} // namespace
