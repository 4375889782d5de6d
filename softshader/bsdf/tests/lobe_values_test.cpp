// Closed-form values of the lobes at settings where they are known exactly.

#include "softshader/bsdf/ashikhmin.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::make_geom;
namespace S = QV::SHADER;

// The flat-surface tests pass this to make_geom as both normals, so a direction's cosine with the
// surface is simply its y component.
const Vector up(0.0f, 1.0f, 0.0f);

// Each expected direction is a point of the unit disc lifted onto the sphere above it, so y equals
// the square root of one minus the squared radius in x and z.
TEST(Concentric_direction, maps_the_square_onto_the_cosine_hemisphere)
{
    const struct
    {
        double u1, u2;
        // In the first row x and z contribute 0.125 each, a squared radius of 0.25, so y is
        // sqrt(0.75) = 0.866025. In the second the radius is 0.6 and y is 0.8.
        Vector expected;
    } cases[] = {
        {0.25, 0.75, Vector(-0.353553f, 0.866025f, 0.353553f)},
        {0.3, 0.0, Vector(-0.6f, 0.8f, 0.0f)},
        {0.5, 0.3, Vector(0.0f, 1.0f, 0.0f)}, // a wraps to -1: the rim maps to the normal
        {0.0, 0.0, Vector(0.0f, 1.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        const Vector d = concentric_direction(c.u1, c.u2);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.u1 << " " << c.u2;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.u1 << " " << c.u2;
        EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.u1 << " " << c.u2;
    }
}

Lambert_state lambert_color(float v)
{
    Lambert_state s;
    s.color = Spectrum(v);
    return s;
}

// The expected values hold no cosine: the direction with y = 0.8 still gives 0.6 / pi. Whoever
// integrates over directions has to supply that factor.
TEST(Lambert_lobe, answers_on_its_own_side_only)
{
    const Lambert_brdf reflection;
    const Lambert_btdf transmission;
    const Brdf_geom geom = make_geom(up, up);
    const Lambert_state state = lambert_color(0.6f);
    const Vector out(0.0f, 1.0f, 0.0f);
    const struct
    {
        Vector in;
        float reflected, transmitted;
    } cases[] = {
        {Vector(0.6f, 0.8f, 0.0f), 0.6f * INV_PI, 0.0f},
        {Vector(0.6f, -0.8f, 0.0f), 0.0f, 0.6f * INV_PI},
        {Vector(1.0f, 0.0f, 0.0f), 0.0f, 0.6f * INV_PI}, // the tangent plane counts as the far side
    };
    for (const auto& c : cases) {
        // Both start at one, so the zeros expected on the wrong side must come from eval itself.
        Spectrum r(1.0f), t(1.0f);
        // Both lobes get the same mask with both bits set, so it is the side of the incoming
        // direction, not the mask, that decides which one answers.
        reflection.eval(geom, state, out, c.in, &r, false, S::DIFFUSE_REFLECTION | S::DIFFUSE_TRANSMISSION);
        transmission.eval(geom, state, out, c.in, &t, false, S::DIFFUSE_REFLECTION | S::DIFFUSE_TRANSMISSION);
        EXPECT_FLOAT_EQ(r[0], c.reflected);
        EXPECT_FLOAT_EQ(t[0], c.transmitted);
    }
}

// The single pdf returns the bare density even when no side can be determined, while pdf_simd
// returns zero for the same directions. Replacing one call by the other therefore changes results
// on such geometry.
TEST(Lambert_lobe, density_without_geometry_is_the_lobes_but_the_batch_tests_the_side)
{
    const Lambert_brdf lobe;
    Brdf_geom geom = make_geom(up, up);
    // A zero geometric normal makes its dot product with any finite direction zero, so no
    // direction lies strictly on either side.
    geom.normal_geom = Vector();
    const Lambert_state state = lambert_color(0.5f);
    const Vector out(0.0f, 1.0f, 0.0f), in(0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(lobe.pdf(geom, state, out, in, false, S::DIFFUSE_REFLECTION), INV_PI);
    // A negative start shows that the batch writes its zero rather than leaving the entry alone.
    float density = -1.0f;
    lobe.pdf_simd(geom, state, out, &in, &density, 1, false, S::DIFFUSE_REFLECTION);
    EXPECT_EQ(density, 0.0f);
}

// A black colour is reported by get_components, not by sample: sampling still succeeds and returns
// the diffuse bit with a zero weight. A caller testing only the returned component would go on
// with a path that carries nothing.
TEST(Lambert_lobe, black_has_no_components_but_still_samples)
{
    const Lambert_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    const Lambert_state state = lambert_color(0.0f);
    EXPECT_EQ(lobe.get_components(geom, state), 0u);
    double numbers[3] = {0.5, 0.25, 0.75};
    Vector in;
    Spectrum value(1.0f);
    EXPECT_EQ(lobe.sample(geom, state, up, &in, numbers, &value, nullptr, false, S::DIFFUSE_REFLECTION),
              unsigned(S::DIFFUSE_REFLECTION));
    EXPECT_EQ(value[0], 0.0f);
}

TEST(Lambert_lobe, sample_below_the_surface_stays_below)
{
    const Lambert_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    const Lambert_state state = lambert_color(0.7f);
    // This outgoing direction has y = -0.8, so the sampled one has to be turned to the same lower
    // side to count as reflection.
    const Vector out(0.6f, -0.8f, 0.0f);
    double numbers[3] = {0.0, 0.25, 0.75};
    Vector in;
    Spectrum value(1.0f);
    float density = 0.0f;
    ASSERT_NE(lobe.sample(geom, state, out, &in, numbers, &value, &density, false, S::DIFFUSE_REFLECTION), 0u);
    EXPECT_LT(in.y, 0.0f);
    // The weight is value over density: (0.7 / pi) / (1 / pi) = 0.7, with the cosine in neither
    // term.
    EXPECT_FLOAT_EQ(value[0], 0.7f);
    EXPECT_FLOAT_EQ(density, INV_PI);
}

TEST(Lambert_lobe, adjoint_scales_sample_and_hemisphere_but_not_the_batched_hemisphere)
{
    const Lambert_brdf lobe;
    // The first argument is the geometric normal and the second the shading normal. With out
    // straight up their cosines are 1 and 0.8, which gives k = 0.8; swapped, it would be 1.25.
    const Brdf_geom geom = make_geom(up, Vector(0.6f, 0.8f, 0.0f));
    const Lambert_state state = lambert_color(0.5f);
    const Vector out(0.0f, 1.0f, 0.0f);
    const float k = 0.8f; // |out . normal / out . geometry_normal|
    double numbers[3] = {0.0, 0.25, 0.75};
    Vector in;
    Spectrum value(1.0f);
    lobe.sample(geom, state, out, &in, numbers, &value, nullptr, true, S::DIFFUSE_REFLECTION);
    EXPECT_NEAR(value[0], 0.5f * k, 1e-6f);
    // The hemisphere value follows sample here: 0.5 * 0.8 = 0.4.
    EXPECT_NEAR(lobe.eval_hemi(geom, state, out, nullptr, 4, true, S::DIFFUSE_REFLECTION)[0], 0.5f * k, 1e-6f);
    const unsigned mask = S::DIFFUSE_REFLECTION;
    Spectrum batched;
    // The batched form takes the adjoint flag too, yet reports the plain colour 0.5, so its
    // results can't be mixed with those of eval_hemi when the normals differ.
    lobe.eval_hemi_simd(geom, state, out, nullptr, 4, &batched, &mask, 1, true);
    EXPECT_FLOAT_EQ(batched[0], 0.5f);
}

// The two sample_simd overloads treat excluded entries differently: one mask for the whole batch
// leaves the densities as they were, one mask per entry fills them. In both, the chosen component
// tells whether an entry is usable, so it has to be looked at before the density.
TEST(Lambert_lobe, one_mask_batch_that_excludes_the_lobe_leaves_densities_alone)
{
    const Lambert_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    const Lambert_state state = lambert_color(0.5f);
    double numbers[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    Vector dirs[2];
    Spectrum values[2] = {Spectrum(1.0f), Spectrum(1.0f)};
    // Seven is no density this lobe produces, so finding it afterwards proves the entry was not
    // written.
    float densities[2] = {7.0f, 7.0f};
    unsigned chosen[2] = {9, 9};
    lobe.sample_simd(geom, state, up, dirs, numbers, values, densities, chosen, 2, false, S::GLOSSY_REFLECTION);
    EXPECT_EQ(densities[0], 7.0f);
    EXPECT_EQ(chosen[0], 0u);
    EXPECT_EQ(values[1][0], 0.0f);
    // Entry 0 is excluded and entry 1 accepted, which puts both outcomes into one call.
    const unsigned masks[2] = {S::GLOSSY_REFLECTION, S::DIFFUSE_REFLECTION};
    lobe.sample_simd(geom, state, up, dirs, numbers, values, densities, chosen, masks, 2, false);
    EXPECT_FLOAT_EQ(densities[0], INV_PI); // filled for an excluded entry too
    EXPECT_EQ(chosen[0], 0u);
    EXPECT_EQ(chosen[1], unsigned(S::DIFFUSE_REFLECTION));
}

// Halving the colour in init_state pays for the even choice between the two lobes. Sampling both
// gives (0.4 / pi) / (0.5 / pi) = 0.8, the full colour; a mask with one lobe gives (0.4 / pi) / (1
// / pi) = 0.4.
TEST(Lambert_bsdf, splits_the_colour_between_its_lobes)
{
    const QV::BRDF::Lambert_bsdf bsdf;
    const Brdf_geom geom = make_geom(up, up);
    Lambert_state state = lambert_color(0.8f);
    // The halving reads nothing of the shading state.
    alignas(8) const unsigned char no_state[8] = {};
    bsdf.init_state(*reinterpret_cast<const S::State*>(no_state), geom, &state);
    EXPECT_FLOAT_EQ(state.color[0], 0.4f);
    const struct
    {
        unsigned mask;
        float weight, density;
    } cases[] = {
        {S::DIFFUSE_REFLECTION, 0.4f, INV_PI},
        {S::DIFFUSE_REFLECTION | S::DIFFUSE_TRANSMISSION, 0.8f, 0.15915494f},
    };
    for (const auto& c : cases) {
        double numbers[3] = {0.25, 0.3, 0.6};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        ASSERT_NE(bsdf.sample(geom, state, up, &in, numbers, &value, &density, false, c.mask), 0u);
        EXPECT_FLOAT_EQ(value[0], c.weight) << c.mask;
        EXPECT_FLOAT_EQ(density, c.density) << c.mask;
    }
    const unsigned both = S::DIFFUSE_REFLECTION | S::DIFFUSE_TRANSMISSION;
    // Each lobe has density 1 / pi on its own side and zero on the other, so the even mix is 1 /
    // (2 pi) = 0.15915494 on both sides. The cosine of 0.8 does not enter.
    EXPECT_FLOAT_EQ(bsdf.pdf(geom, state, up, Vector(0.6f, 0.8f, 0.0f), false, both), 0.15915494f);
    EXPECT_FLOAT_EQ(bsdf.pdf(geom, state, up, Vector(0.6f, -0.8f, 0.0f), false, both), 0.15915494f);
}

TEST(Phong_lobe, peak_value_and_density)
{
    const Phong_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    Phong_state state;
    state.color = Spectrum(1.0f);
    state.exponent = 10.0f;
    Spectrum value(1.0f);
    lobe.eval(geom, state, up, up, &value, false, S::GLOSSY_REFLECTION);
    // At the peak the value is (exponent + 2) / (2 pi), here 12 / 6.2831853 = 1.9098592, and the
    // density checked next is (exponent + 1) / (2 pi) = 1.7507043.
    EXPECT_NEAR(value[0], 1.9098592f, 1e-5f);
    EXPECT_NEAR(lobe.pdf(geom, state, up, up, false, S::GLOSSY_REFLECTION), 1.7507043f, 1e-5f);
    double numbers[3] = {0.0, 0.0, 0.0};
    Vector in;
    Spectrum weight(1.0f);
    lobe.sample(geom, state, up, &in, numbers, &weight, nullptr, false, S::GLOSSY_REFLECTION);
    EXPECT_NEAR(in.y, 1.0f, 1e-6f);
    // Value over density leaves 12 / 11, so a weight slightly above one is expected for a white
    // lobe.
    EXPECT_NEAR(weight[0], 12.0f / 11.0f, 1e-5f);
}

// Value and sample depend on the geometric normal, the density does not: with a zero normal eval
// gives zero and sample fails, while pdf still returns the peak density of the test above.
TEST(Phong_lobe, zero_geometric_normal_rejects_every_sample)
{
    const Phong_brdf lobe;
    Brdf_geom geom = make_geom(up, up);
    geom.normal_geom = Vector();
    Phong_state state;
    state.color = Spectrum(1.0f);
    state.exponent = 10.0f;
    Spectrum value(1.0f);
    lobe.eval(geom, state, up, up, &value, false, S::GLOSSY_REFLECTION);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_NEAR(lobe.pdf(geom, state, up, up, false, S::GLOSSY_REFLECTION), 1.7507043f, 1e-5f);
    double numbers[3] = {0.0, 0.3, 0.4};
    Vector in;
    EXPECT_EQ(lobe.sample(geom, state, up, &in, numbers, &value, nullptr, false, S::GLOSSY_REFLECTION), 0u);
}

// White colour and one index for all channels leave the bare lobe value, so checking a single
// channel is enough.
Cook_torrance_state ct(float roughness, float ior)
{
    Cook_torrance_state s;
    s.color = Spectrum(1.0f);
    s.ior = Spectrum(ior);
    s.unused = 0.0f;
    s.roughness = roughness;
    return s;
}

TEST(Cook_torrance_lobe, value_at_normal_incidence)
{
    const Cook_torrance_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    Spectrum value(1.0f);
    lobe.eval(geom, ct(0.5f, 1.5f), up, up, &value, false, S::GLOSSY_REFLECTION);
    // The expected number is the reflectance (0.5 / 2.5)^2 = 0.04 times the peak 1 / (pi * 0.25) =
    // 1.27324, divided by 4 pi.
    EXPECT_NEAR(value[0], 0.0040528f, 1e-6f);
    Spectrum black(1.0f);
    // An index of 0.8 gives exactly zero, although the reflectance formula used above would yield
    // (0.2 / 1.8)^2 = 0.0123.
    lobe.eval(geom, ct(0.5f, 0.8f), up, up, &black, false, S::GLOSSY_REFLECTION);
    EXPECT_EQ(black[0], 0.0f);
}

TEST(Cook_torrance_lobe, degenerate_settings_give_finite_values)
{
    const Cook_torrance_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    const Vector grazing(1.0f, 0.0f, 0.0f), slant(0.6f, 0.8f, 0.0f);
    const struct
    {
        float roughness;
        Vector out, in;
    } cases[] = {
        {0.0f, up, up},           // no roughness
        {0.0f, slant, slant},     // no roughness off the peak
        {0.5f, up, -up},          // opposite directions: no half vector
        {0.5f, grazing, slant},   // in the tangent plane
        {0.5f, slant, grazing},
    };
    for (const auto& c : cases) {
        // Calling the free function reaches the formula directly, with in before out, unlike eval.
        // Just finiteness is asked for, so the value chosen for a degenerate case may change
        // without breaking this test.
        const Spectrum v = eval_cook_torrance(geom, ct(c.roughness, 1.5f), c.in, c.out);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isfinite(v[k])) << c.roughness;
    }
}

Oren_nayar_state oren_nayar(float roughness)
{
    Oren_nayar_state s;
    s.color = Spectrum(1.0f);
    s.roughness = roughness;
    // Neither coefficient can come out as -7 for a real roughness, so seeing it later means
    // derive_coefficients left the field alone.
    s.coeff_a = s.coeff_b = -7.0f;
    Oren_nayar_brdf::derive_coefficients(&s);
    return s;
}

// For roughness 1 the coefficients are 1 - 0.5 / 1.33 = 0.62406 and 0.45 / 1.09 = 0.412844; for
// 0.5 the squared roughness 0.25 takes the place of the ones. Zero, negative and NaN roughness
// leave both fields untouched.
TEST(Oren_nayar_lobe, coefficients_of_a_roughness)
{
    const struct
    {
        float roughness, a, b;
    } cases[] = {{1.0f, 0.62406015f, 0.41284400f}, {0.5f, 0.78448278f, 0.33088234f}, {0.0f, -7.0f, -7.0f},
                 {-1.0f, -7.0f, -7.0f}, {NAN, -7.0f, -7.0f}};
    for (const auto& c : cases) {
        const Oren_nayar_state s = oren_nayar(c.roughness);
        EXPECT_FLOAT_EQ(s.coeff_a, c.a) << c.roughness;
        EXPECT_FLOAT_EQ(s.coeff_b, c.b) << c.roughness;
    }
}

TEST(Oren_nayar_lobe, values_at_known_settings)
{
    const Oren_nayar_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    Spectrum value(1.0f);
    lobe.eval(geom, oren_nayar(1.0f), up, up, &value, false, S::DIFFUSE_REFLECTION);
    // With both directions along the normal only the first coefficient remains: 0.62406 / pi =
    // 0.198644.
    EXPECT_NEAR(value[0], 0.19864450f, 1e-6f);
    Spectrum lambertian(1.0f);
    lobe.eval(geom, oren_nayar(0.0f), up, Vector(0.6f, 0.8f, 0.0f), &lambertian, false, S::DIFFUSE_REFLECTION);
    // At zero roughness the coefficients still hold -7, so getting 1 / pi proves that eval does
    // not read them; it would otherwise return about -2.23.
    EXPECT_FLOAT_EQ(lambertian[0], INV_PI);
}

TEST(Oren_nayar_lobe, azimuth_is_measured_about_the_normal_whatever_the_tangents)
{
    const Oren_nayar_state s = oren_nayar(1.0f);
    Brdf_geom geom = make_geom(up, up);
    const Vector p(0.6f, 0.8f, 0.0f), q(0.0f, 0.8f, 0.6f), r(-0.6f, 0.8f, 0.0f);
    // Perpendicular azimuths add nothing to A, equal ones add B tan, opposite ones add nothing.
    const struct
    {
        Vector a, b;
        float expected;
    } cases[] = {
        {p, q, s.coeff_a},
        {p, p, s.coeff_a + s.coeff_b * 0.6f * 0.6f / 0.8f},
        {p, r, s.coeff_a},
        {up, p, s.coeff_a}, // along the normal there is no azimuth
    };
    // The second pass replaces the tangents and expects the same numbers, so the azimuth may not
    // be taken from the tangent frame.
    for (int frame = 0; frame < 2; ++frame) {
        if (frame == 1) {
            geom.tangent = Vector(0.0f, 0.0f, 1.0f); // a tangent along one of the directions
            geom.binormal = Vector(-1.0f, 0.0f, 0.0f);
        }
        for (const auto& c : cases)
            EXPECT_NEAR(eval_oren_nayar(geom, s, c.a, c.b), c.expected, 1e-5f) << frame;
    }
}

TEST(Ashikhmin_model, values_at_normal_incidence_and_components)
{
    const Ashikhmin_brdf model;
    const Brdf_geom geom = make_geom(up, up);
    Ashikhmin_state s;
    s.diffuse = Spectrum(0.5f);
    s.glossy = Spectrum(0.2f);
    s.exponent_u = s.exponent_v = 10.0f;
    Ashikhmin_brdf::derive_norm(&s);
    // For equal exponents the norm is (10 + 1) / (8 pi) = 0.437676.
    EXPECT_NEAR(s.norm, 0.43767607f, 1e-6f);
    Spectrum value(1.0f);
    model.eval(geom, s, up, up, &value, false, S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION);
    // The diffuse part is 28 * 0.5 / (23 pi) * (1 - 0.2) * (1 - 0.5^5)^2 = 0.145467 and the glossy
    // part 0.437676 * 0.2 = 0.087535, which add up to 0.233002.
    EXPECT_NEAR(value[0], 0.23300195f, 1e-5f);
    EXPECT_EQ(model.get_components(geom, s), unsigned(S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION));
    // Unequal exponents are what adds the anisotropic bit. The norm still belongs to the old pair,
    // so derive_norm has to run again before any glossy value is checked from here on.
    s.exponent_v = 100.0f;
    EXPECT_EQ(model.get_components(geom, s), unsigned(S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION | S::ANISOTROPIC));
    // Only the diffuse bit: always the diffuse branch with its own density.
    double numbers[3] = {0.99, 0.3, 0.6};
    Vector in;
    float density = 0.0f;
    Spectrum weight(1.0f);
    EXPECT_EQ(model.sample(geom, s, up, &in, numbers, &weight, &density, false, S::DIFFUSE_REFLECTION),
              unsigned(S::DIFFUSE_REFLECTION));
    EXPECT_FLOAT_EQ(density, INV_PI);
    // A mask without any bit of this model makes sample return zero and clear the weight.
    EXPECT_EQ(model.sample(geom, s, up, &in, numbers, &weight, &density, false, S::DIFFUSE_TRANSMISSION), 0u);
    EXPECT_EQ(weight[0], 0.0f);
}

} // namespace
