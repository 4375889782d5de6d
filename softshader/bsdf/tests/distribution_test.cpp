// The cosine-power half-vector distribution and its lobes at settings with known answers.

#include "softshader/bsdf/distribution.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::make_geom;
namespace S = QV::SHADER;

const Vector up(0.0f, 1.0f, 0.0f);

Cosinelobe_distribution::State lobe(float roughness, float anisotropy, float rotation, const Brdf_geom& geom)
{
    Cosinelobe_distribution::State s;
    s.roughness = roughness;
    s.anisotropy = anisotropy;
    s.rotation = rotation;
    s.color = Spectrum(1.0f);
    Cosinelobe_distribution::init(nullptr, geom, &s);
    return s;
}

// Inputs outside the lobe's domain take its nearest edge, so no exponent is negative and
// no density infinite or not a number.
TEST(Cosinelobe_distribution, exponents_stay_within_the_domain)
{
    const Brdf_geom geom = make_geom(up, up);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float roughness, anisotropy;
        float eu, ev;
    } cases[] = {
        {1.03f, 0.001f, 0.0f, 0.0f},         // above 1: the uniform lobe
        {0.0f, 1.0f, 999999.0f, 999999.0f}, // 0 and below: the least roughness
        {nan, 1.0f, 999999.0f, 999999.0f},
        {0.5f, 0.0f, 1e5f, 1e-5f}, // a ratio of 0 or below: the least ratio
        {0.5f, nan, 1.0f, 1.0f},   // not a number counts as isotropic
    };
    for (const auto& c : cases) {
        const Cosinelobe_distribution::State s = lobe(c.roughness, c.anisotropy, 0.0f, geom);
        EXPECT_NEAR(s.exponent_u, c.eu, 1e-3f * std::max(1.0f, c.eu)) << c.roughness << " " << c.anisotropy;
        EXPECT_NEAR(s.exponent_v, c.ev, 1e-3f * std::max(1.0f, c.ev)) << c.roughness << " " << c.anisotropy;
        EXPECT_TRUE(std::isfinite(Cosinelobe_distribution::eval(geom, s, Vector(0.6f, 0.8f, 0.0f))));
        EXPECT_TRUE(std::isfinite(Cosinelobe_distribution::eval(geom, s, up)));
    }
}

TEST(Cosinelobe_distribution, exponents_axes_and_peak_density)
{
    const Brdf_geom geom = make_geom(up, up);
    const struct
    {
        float roughness, anisotropy, rotation;
        float eu, ev, d0;
        bool turned;
    } cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.15915494f, false},
        {0.1f, 0.5f, 0.0f, 18.0f, 4.5f, 1.62697f, false},
        {0.1f, 2.0f, 0.7f, 9.0f, 9.0f, 1.5915494f, false}, // no anisotropy: no turn
        {0.1f, 0.5f, 0.7f, 18.0f, 4.5f, 1.62697f, true},
    };
    for (const auto& c : cases) {
        const Cosinelobe_distribution::State s = lobe(c.roughness, c.anisotropy, c.rotation, geom);
        EXPECT_NEAR(s.exponent_u, c.eu, 1e-4f);
        EXPECT_NEAR(s.exponent_v, c.ev, 1e-4f);
        EXPECT_NEAR(Cosinelobe_distribution::eval(geom, s, up), c.d0, 1e-4f);
        EXPECT_EQ(all(s.axis_u == geom.tangent), !c.turned);
    }
    // Roughness one: every half vector above the surface has the same density.
    const Cosinelobe_distribution::State flat = lobe(1.0f, 1.0f, 0.0f, geom);
    EXPECT_NEAR(Cosinelobe_distribution::eval(geom, flat, Vector(0.6f, 0.8f, 0.0f)), 0.15915494f, 1e-6f);
}

TEST(Cosinelobe_distribution, the_second_number_picks_the_quadrant)
{
    const Brdf_geom geom = make_geom(up, up);
    const Cosinelobe_distribution::State s = lobe(0.2f, 0.5f, 0.0f, geom);
    const struct
    {
        double u2;
        float sign_u, sign_v;
    } cases[] = {{0.1, 1, 1}, {0.3, 1, -1}, {0.6, -1, -1}, {0.8, -1, 1}};
    for (const auto& c : cases) {
        const double numbers[3] = {0.0, 0.5, c.u2};
        const Vector h = Cosinelobe_distribution::sample(geom, s, numbers);
        EXPECT_GT(dot(h, s.axis_u) * c.sign_u, 0.0f) << c.u2;
        EXPECT_GT(dot(h, s.axis_v) * c.sign_v, 0.0f) << c.u2;
    }
    const double top[3] = {0.0, 1.0, 0.3};
    EXPECT_NEAR(Cosinelobe_distribution::sample(geom, s, top).y, 1.0f, 1e-6f);
    const double zero[3] = {0.0, 0.0, 0.3}; // taken as the least positive float, never a pole at infinity
    const Vector h = Cosinelobe_distribution::sample(geom, s, zero);
    EXPECT_TRUE(std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z));
}

TEST(Distribution_brdf, peak_value_and_cosine_terms)
{
    const Distribution_brdf<Cosinelobe_distribution, false> brdf(sizeof(Cosinelobe_distribution::State),
                                                                 S::ANISOTROPIC | S::GLOSSY_REFLECTION);
    const Brdf_geom geom = make_geom(up, up);
    const Cosinelobe_distribution::State s = lobe(0.5f, 1.0f, 0.0f, geom);
    Spectrum value(1.0f);
    brdf.eval(geom, s, up, up, &value, false, S::GLOSSY_REFLECTION);
    EXPECT_NEAR(value[0], 2.0f * 0.15915494f / 4.0f, 1e-6f); // D0 / 4 with e = 1
    EXPECT_EQ(brdf.get_components(geom, s), unsigned(S::GLOSSY_REFLECTION));
    EXPECT_EQ(brdf.get_components(geom, lobe(0.5f, 0.5f, 0.0f, geom)), unsigned(S::GLOSSY_REFLECTION | S::ANISOTROPIC));
    // The two cosine terms for cosines 0.5 and 0.8.
    const Vector o(std::sqrt(0.75f), 0.5f, 0.0f), i(-0.6f, 0.8f, 0.0f);
    const float d = 1.0f, o_h = 0.9f;
    const float larger = Distribution_brdf_utils::eval<false>(geom, o, up, i, false, 0.5f, 0.5f, o_h, d);
    const float combined = Distribution_brdf_utils::eval<true>(geom, o, up, i, false, 0.5f, 0.5f, o_h, d);
    EXPECT_NEAR(larger / combined, 0.9f / 0.8f, 1e-5f);
}

// Between equal indexes every half vector refracts straight through; the lobe must stay a
// distribution with finite densities, the ones its draws report, from either side.
TEST(Distribution_btdf, equal_indexes_leave_a_narrow_lobe_with_finite_densities)
{
    const Distribution_btdf<Cosinelobe_distribution, false> btdf(sizeof(Cosinelobe_distribution::State),
                                                                 S::ANISOTROPIC | S::GLOSSY_TRANSMISSION);
    Brdf_geom geom = make_geom(up, up);
    S::set_iors(&geom, 1.0f, 1.0f);
    const Cosinelobe_distribution::State s = lobe(0.3f, 1.0f, 0.0f, geom);
    for (const Vector& out : {Vector(0.3f, 0.8f, 0.1f), Vector(-0.2f, -0.9f, 0.3f)}) {
        Vector o = out;
        S::normalize_in_place(&o);
        QV::BRDF::TESTING::Uniform uniform(0xe9a1u);
        unsigned drawn = 0;
        for (int k = 0; k < 2000; ++k) {
            double u[3] = {uniform(), uniform(), uniform()};
            Vector in;
            Spectrum w(1.0f);
            float density = 0.0f;
            if (btdf.sample(geom, s, o, &in, u, &w, &density, false, S::GLOSSY_TRANSMISSION) == 0)
                continue;
            ++drawn;
            ASSERT_TRUE(std::isfinite(density) && density > 0.0f) << k;
            ASSERT_TRUE(std::isfinite(w[0])) << k;
            const float p = btdf.pdf(geom, s, o, in, false, S::GLOSSY_TRANSMISSION);
            ASSERT_NEAR(density, p, 1e-3f * p) << k;
        }
        EXPECT_GT(drawn, 1000u);
    }
}

} // namespace
