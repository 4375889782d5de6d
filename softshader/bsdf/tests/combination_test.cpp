// The two-colour Lambert lobe and the two-lobe combinations at settings with known answers.

#include "softshader/bsdf/bilambert.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/testing/bsdf_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::BRDF;
using QV::BRDF::TESTING::make_geom;
namespace S = QV::SHADER;

// This vector is both the surface and the shading normal in the geometries below, so the cosine of
// a direction is its y component.
const Vector up(0.0f, 1.0f, 0.0f);

using Lambert_phong = Simple_brdf<Lambert_brdf, Lambert_state, Phong_brdf, Phong_state, No_fresnel>;
using Lambert_cook_torrance =
    Simple_brdf<Lambert_brdf, Lambert_state, Cook_torrance_brdf, Cook_torrance_state, No_fresnel>;
using Oren_nayar_phong = Simple_brdf<Oren_nayar_brdf, Oren_nayar_state, Phong_brdf, Phong_state, No_fresnel>;
using Bilambert_phong = Simple_brdf<Bilambert_brdf, Bilambert_state, Phong_brdf, Phong_state, No_fresnel>;

// The members add up to 10 words: one for leading, two for the lobe weights, three for the Lambert
// colour and four for the Phong colour and exponent. A member added to a lobe state changes the
// total and stops the build here.
static_assert(sizeof(Lambert_phong::State) == 10 * 4, "Lambert plus Phong is 10 words");
static_assert(sizeof(Lambert_cook_torrance::State) == 14 * 4, "Lambert plus Cook-Torrance is 14 words");
static_assert(sizeof(Oren_nayar_phong::State) == 13 * 4, "Oren-Nayar plus Phong is 13 words");
static_assert(sizeof(Bilambert_phong::State) == 14 * 4, "two-colour Lambert plus Phong is 14 words");

const S::State& no_shading_state()
{
    alignas(8) static const unsigned char storage[8] = {};
    return *reinterpret_cast<const S::State*>(storage);
}

// The two lobe weights are not set here. init_state derives them and may rescale the colours, so
// it has to run before the state is evaluated or sampled.
Lambert_phong::State plastic(Spectrum diffuse, Spectrum glossy)
{
    Lambert_phong::State s;
    s.leading = 0.0f;
    s.diffuse_state.color = diffuse;
    s.glossy_state.color = glossy;
    s.glossy_state.exponent = 10.0f;
    return s;
}

TEST(Bilambert_lobe, blends_toward_the_edge_colour)
{
    const Bilambert_brdf lobe;
    const Brdf_geom geom = make_geom(up, up);
    Bilambert_state s;
    s.color = Spectrum(1.0f, 0.0f, 0.0f);
    s.edge_color = Spectrum(0.0f, 0.0f, 1.0f);
    s.edge_exponent = 2.0f;
    // The direction has a cosine of 0.5, so with exponent 2 the edge colour gets a share of (1 -
    // 0.5)^2 = 0.25. Red is then 0.75 / pi = 0.238732 and blue 0.25 / pi = 0.0795775.
    const Vector sixty(std::sqrt(0.75f), 0.5f, 0.0f);
    Spectrum value(1.0f);
    lobe.eval(geom, s, sixty, up, &value, false, S::DIFFUSE_REFLECTION);
    EXPECT_NEAR(value[0], 0.238732f, 1e-6f);
    EXPECT_NEAR(value[2], 0.0795775f, 1e-6f);
    // In adjoint mode the blend follows in_dir.
    Spectrum adjoint(1.0f);
    lobe.eval(geom, s, up, sixty, &adjoint, true, S::DIFFUSE_REFLECTION);
    EXPECT_NEAR(adjoint[0], 0.238732f, 1e-6f);
    // With exponent 0 the share is 0^0 = 1, so even a view straight along the normal gives the
    // pure edge colour.
    s.edge_exponent = 0.0f;
    Spectrum edge(1.0f);
    lobe.eval(geom, s, up, up, &edge, false, S::DIFFUSE_REFLECTION);
    EXPECT_FLOAT_EQ(edge[2], INV_PI);
    EXPECT_EQ(edge[0], 0.0f);
    // A black main colour does not switch the lobe off while the edge colour is still blue; both
    // have to be black.
    s.color = Spectrum(0.0f);
    EXPECT_EQ(lobe.get_components(geom, s), unsigned(S::DIFFUSE_REFLECTION));
    s.edge_color = Spectrum(0.0f);
    EXPECT_EQ(lobe.get_components(geom, s), 0u);
}

TEST(Simple_brdf, balances_colours_and_weights_the_lobes_by_their_mean)
{
    const Lambert_phong brdf;
    const Brdf_geom geom = make_geom(up, up);
    EXPECT_EQ(brdf.get_component_flags(), unsigned(S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION));
    // In the first case the colours sum to 1.2, so 0.6 becomes 0.6 / 1.2 = 0.5. In the second no
    // channel sums above 0.7 and nothing is rescaled; the weights are the plain means 0.4 and 0.1,
    // not normalised to a sum of one.
    const struct
    {
        Spectrum diffuse, glossy;
        float diffuse_after, wd, wg;
    } cases[] = {
        {Spectrum(0.6f), Spectrum(0.6f), 0.5f, 0.5f, 0.5f},
        {Spectrum(0.2f, 0.4f, 0.6f), Spectrum(0.1f), 0.2f, 0.4f, 0.1f},
    };
    for (const auto& c : cases) {
        Lambert_phong::State s = plastic(c.diffuse, c.glossy);
        brdf.init_state(no_shading_state(), geom, &s);
        EXPECT_FLOAT_EQ(s.diffuse_state.color[0], c.diffuse_after);
        EXPECT_FLOAT_EQ(s.diffuse_weight, c.wd);
        EXPECT_FLOAT_EQ(s.glossy_weight, c.wg);
    }
}

TEST(Simple_brdf, chooses_a_lobe_by_weight_and_writes_the_mixture_density)
{
    const Lambert_phong brdf;
    const Brdf_geom geom = make_geom(up, up);
    Lambert_phong::State s = plastic(Spectrum(0.6f), Spectrum(0.6f));
    brdf.init_state(no_shading_state(), geom, &s);
    const unsigned both = S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION;
    const struct
    {
        // Both weights are 0.5, so 0.3 falls to the diffuse lobe and 0.7 to the glossy one. The
        // last case would pick diffuse by weight, but its mask leaves the glossy lobe as the sole
        // candidate.
        double choice;
        unsigned mask, component;
    } cases[] = {{0.3, both, S::DIFFUSE_REFLECTION},
                 {0.7, both, S::GLOSSY_REFLECTION},
                 {0.1, S::GLOSSY_REFLECTION, S::GLOSSY_REFLECTION}};
    for (const auto& c : cases) {
        double numbers[3] = {c.choice, 0.2, 0.6};
        Vector in;
        Spectrum value(1.0f);
        float density = 0.0f;
        EXPECT_EQ(brdf.sample(geom, s, up, &in, numbers, &value, &density, false, c.mask), c.component);
        EXPECT_NEAR(density, brdf.pdf(geom, s, up, in, false, c.mask), 1e-5f * density);
    }
}

TEST(Simple_brdf, single_lobe_batches_go_to_the_lobe_unweighted)
{
    const Lambert_phong brdf;
    const Brdf_geom geom = make_geom(up, up);
    Lambert_phong::State s = plastic(Spectrum(0.0f), Spectrum(0.6f));
    brdf.init_state(no_shading_state(), geom, &s);
    ASSERT_EQ(s.diffuse_weight, 0.0f);
    const Vector in(0.6f, 0.8f, 0.0f);
    EXPECT_EQ(brdf.pdf(geom, s, up, in, false, S::DIFFUSE_REFLECTION), 0.0f);
    float batched = 0.0f;
    brdf.pdf_simd(geom, s, up, &in, &batched, 1, false, S::DIFFUSE_REFLECTION);
    // The cosine of the direction is 0.8, yet the expected density is 1 / pi: it is taken over
    // projected solid angle and leaves the cosine out.
    EXPECT_FLOAT_EQ(batched, INV_PI);
    // A black diffuse part is never drawn.
    for (double choice : {0.0, 0.5, 0.99}) {
        // The choice 0.0 is the edge case: it equals the diffuse weight, so the comparison that
        // picks a lobe must not let equality select the black one.
        double numbers[3] = {choice, 0.2, 0.6};
        Vector dir;
        Spectrum value(1.0f);
        EXPECT_EQ(brdf.sample(geom, s, up, &dir, numbers, &value, nullptr, false,
                              S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION),
                  unsigned(S::GLOSSY_REFLECTION));
    }
}

TEST(Simple_brdf, hemisphere_is_the_lambert_colour_plus_the_glossy_estimate)
{
    const Lambert_phong brdf;
    const Brdf_geom geom = make_geom(up, up);
    Lambert_phong::State s = plastic(Spectrum(0.3f), Spectrum(0.6f));
    brdf.init_state(no_shading_state(), geom, &s);
    // The colours sum to 0.9 and stay as they are. With no sample numbers the glossy estimate adds
    // nothing, which leaves the Lambert colour 0.3.
    const Spectrum h = brdf.eval_hemi(geom, s, up, nullptr, 0, false, S::DIFFUSE_REFLECTION | S::GLOSSY_REFLECTION);
    EXPECT_FLOAT_EQ(h[0], 0.3f);
}

} // namespace
