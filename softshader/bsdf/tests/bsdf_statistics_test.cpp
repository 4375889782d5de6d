// Every model against its own density and value: the draws of sample follow pdf, the
// density sample reports is pdf's, the mean weight is the integral of the value (and at most
// one for white surfaces), the value is reciprocal and obeys the adjoint relation, and an
// isotropic model ignores a turn about the normal.

#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/ashikhmin.h"
#include "softshader/bsdf/bilambert.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/distribution.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/testing/bsdf_harness.h"
#include "softshader/bsdf/xrite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::BRDF;
using namespace QV::BRDF::TESTING;
using QV::SHADER::Brdf;

// A model with its per-hit block, which lives as long as the model.
struct Model
{
    std::string name;
    std::unique_ptr<Brdf> brdf;
    std::vector<unsigned char> state;
    unsigned full_mask;
    bool reciprocal;
    // Exchanging the directions with the adjoint flag set gives the value toward the eye.
    bool obeys_adjoint = true;
};

struct Model_maker
{
    const char* name;
    std::function<Model()> make;
};

template <typename B, typename S>
Model make_model(const char* name, const S& state, unsigned full_mask, bool reciprocal)
{
    Model m{name, std::unique_ptr<Brdf>(new B), std::vector<unsigned char>(sizeof(S)), full_mask, reciprocal};
    std::memcpy(m.state.data(), &state, sizeof(S));
    return m;
}

Lambert_state lambert(float r, float g, float b)
{
    Lambert_state s;
    s.color = Spectrum(r, g, b);
    return s;
}

Phong_state phong(float exponent)
{
    Phong_state s;
    s.color = Spectrum(1.0f, 0.5f, 0.25f);
    s.exponent = exponent;
    return s;
}

Cook_torrance_state cook_torrance(float roughness, float ior)
{
    Cook_torrance_state s;
    s.color = Spectrum(1.0f);
    s.ior = Spectrum(ior, ior * 1.1f, ior * 1.3f);
    s.unused = 0.0f;
    s.roughness = roughness;
    return s;
}

Oren_nayar_state oren_nayar(float roughness)
{
    Oren_nayar_state s;
    s.color = Spectrum(0.9f, 0.6f, 1.0f);
    s.roughness = roughness;
    s.coeff_a = s.coeff_b = 0.0f;
    Oren_nayar_brdf::derive_coefficients(&s);
    return s;
}

Bilambert_state bilambert()
{
    Bilambert_state s;
    s.color = Spectrum(0.9f, 0.1f, 0.3f);
    s.edge_color = Spectrum(0.2f, 1.0f, 0.5f);
    s.edge_exponent = 2.0f;
    return s;
}

using Lambert_phong = Simple_brdf<Lambert_brdf, Lambert_state, Phong_brdf, Phong_state, No_fresnel>;
using Lambert_cook_torrance =
    Simple_brdf<Lambert_brdf, Lambert_state, Cook_torrance_brdf, Cook_torrance_state, No_fresnel>;
using Oren_nayar_phong = Simple_brdf<Oren_nayar_brdf, Oren_nayar_state, Phong_brdf, Phong_state, No_fresnel>;
using Bilambert_phong = Simple_brdf<Bilambert_brdf, Bilambert_state, Phong_brdf, Phong_state, No_fresnel>;

// A combination's record after its per-hit balancing, which reads nothing of the shading state.
template <typename B, typename DS, typename GS>
Model make_combination(const char* name, const DS& diffuse, const GS& glossy, bool reciprocal)
{
    typename B::State s;
    s.leading = 0.0f;
    s.diffuse_state = diffuse;
    s.glossy_state = glossy;
    s.diffuse_weight = s.glossy_weight = 0.0f;
    Model m = make_model<B>(name, s, 3, reciprocal);
    alignas(8) const unsigned char no_state[8] = {};
    m.brdf->init_state(*reinterpret_cast<const QV::SHADER::State*>(no_state), make_geom(Vector(0, 0, 1), Vector(0, 0, 1)),
                       reinterpret_cast<Brdf_state*>(m.state.data()));
    return m;
}

using Glossy_brdf = Distribution_brdf<Cosinelobe_distribution, false>;
using Glossy_btdf = Distribution_btdf<Cosinelobe_distribution, false>;

template <typename B>
Model make_cosine_lobe(const char* name, unsigned component, float roughness, float anisotropy, float rotation,
                       bool reciprocal)
{
    Cosinelobe_distribution::State s;
    s.roughness = roughness;
    s.anisotropy = anisotropy;
    s.rotation = rotation;
    s.color = Spectrum(1.0f, 0.7f, 0.9f);
    Model m{name, std::unique_ptr<Brdf>(new B(sizeof(s), QV::SHADER::ANISOTROPIC | component)),
            std::vector<unsigned char>(sizeof(s)), component, reciprocal};
    std::memcpy(m.state.data(), &s, sizeof(s));
    alignas(8) const unsigned char no_state[8] = {};
    m.brdf->init_state(*reinterpret_cast<const QV::SHADER::State*>(no_state), make_geom(Vector(0, 0, 1), Vector(0, 0, 1)),
                       reinterpret_cast<Brdf_state*>(m.state.data()));
    return m;
}

Ashikhmin_state ashikhmin(float nu, float nv)
{
    Ashikhmin_state s;
    s.diffuse = Spectrum(0.5f, 0.3f, 0.6f);
    s.glossy = Spectrum(0.3f, 0.5f, 0.2f);
    s.exponent_u = nu;
    s.exponent_v = nv;
    Ashikhmin_brdf::derive_norm(&s);
    return s;
}

Color4 color4(float r, float g, float b) { return Color4{r, g, b, 1.0f}; }

Honda_state honda(bool coat)
{
    Honda_state s{};
    s.diffuse_color = color4(0.5f, 0.3f, 0.2f);
    s.diffuse_weight = 0.6f;
    s.coat_color = color4(1.0f, 0.8f, 0.6f);
    s.coat_weight = coat ? 0.5f : 0.0f;
    s.lobe1_color = color4(1.0f, 0.9f, 0.8f);
    s.lobe1_weight = 0.5f;
    s.lobe1_roughness = 0.3f;
    s.lobe2_color = color4(0.8f, 0.8f, 1.0f);
    s.lobe2_weight = 0.3f;
    s.lobe2_roughness = 0.1f;
    s.lobe1_ior = color4(1.5f, 1.6f, 1.7f);
    s.lobe2_ior = color4(2.0f, 2.0f, 2.0f);
    s.coat_ior = 1.5f;
    // Without the coat the first lobe keeps its own scale.
    s.scale_a = coat ? 0.8f : 1.0f;
    s.scale_b = 1.0f;
    s.normal_reflectance = color4(0.1f, 0.1f, 0.1f);
    s.glossy_enabled = 1;
    Honda_brdf::derive(&s);
    return s;
}

Xrite_state xrite(bool diffuse, float exponent)
{
    Xrite_state s;
    s.diffuse = diffuse ? Spectrum(0.5f, 0.4f, 0.3f) : Spectrum(0.0f);
    s.glossy_f0 = Spectrum(0.04f, 0.05f, 0.06f);
    s.exponents = Spectrum(exponent, 2.5f * exponent, 0.5f * exponent);
    s.coat_f0 = Spectrum(0.05f, 0.04f, 0.03f);
    Xrite_brdf::derive(&s);
    return s;
}

Carpaint_state carpaint(bool coat)
{
    Carpaint_state s{};
    s.base_color = Spectrum(0.6f, 0.2f, 0.1f);
    s.coat_normal_reflectance = Spectrum(coat ? 0.04f : 0.0f);
    s.coat_grazing_reflectance = Spectrum(coat ? 1.0f : 0.0f);
    s.coat_exponent = 5.0f;
    s.specular_weight = 0.8f;
    s.specular_color = Spectrum(1.0f, 1.0f, 1.0f);
    s.specular_exponent = 12.0f;
    s.edge_color = Spectrum(0.1f, 0.1f, 0.4f);
    s.edge_exponent = 2.0f;
    s.flake_scale = 1.0f;
    s.flake_intensity = 0.3f;
    s.flake_decay = 0.0f;
    Carpaint_brdf::derive(&s, Vector(0.1f, 0.2f, 0.3f), 5.0f);
    return s;
}

// Reflection only: rough diffuse under a glossy reflection; or all six lobes' kinds with
// a mirror, translucency and anisotropic glossy transmission, combined weighting.
Architectural_state architectural(bool transmission)
{
    Architectural_state s{};
    s.diffuse.color = Spectrum(0.5f, 0.4f, 0.3f);
    s.diffuse.roughness = transmission ? 0.5f : 0.3f;
    s.reflection_color.color = Spectrum(0.8f, 0.7f, 0.8f);
    s.reflection_roughness = transmission ? 0.0f : 0.1f;
    s.anisotropy = transmission ? 0.5f : 1.0f;
    s.anisotropy_rotation = 0.25f;
    s.ior = 1.5f;
    if (transmission) {
        s.translucency_color.color = Spectrum(0.6f, 0.5f, 0.7f);
        s.transmission_color.color = Spectrum(0.5f, 0.6f, 0.4f);
        s.transmission_roughness = 0.2f;
        s.weighting_mode = 1;
    }
    Architectural_bsdf::derive(&s, make_geom(Vector(0, 0, 1), Vector(0, 0, 1)));
    return s;
}

template <typename B, typename S>
Model make_non_adjoint(const char* name, const S& state, unsigned full_mask)
{
    Model m = make_model<B>(name, state, full_mask, false);
    m.obeys_adjoint = false;
    return m;
}

const Model_maker models[] = {
    {"lambert_brdf", [] { return make_model<Lambert_brdf>("lambert_brdf", lambert(0.8f, 0.5f, 1.0f), 1, true); }},
    {"lambert_btdf", [] { return make_model<Lambert_btdf>("lambert_btdf", lambert(0.8f, 0.5f, 1.0f), 16, true); }},
    // The state is halved once per hit; the tests hold the block as it is after that.
    {"lambert_bsdf", [] { return make_model<Lambert_bsdf>("lambert_bsdf", lambert(0.5f, 0.5f, 0.5f), 17, true); }},
    {"phong_1", [] { return make_model<Phong_brdf>("phong_1", phong(1.0f), 2, true); }},
    {"phong_20", [] { return make_model<Phong_brdf>("phong_20", phong(20.0f), 2, true); }},
    {"cook_torrance_0.2", [] { return make_model<Cook_torrance_brdf>("ct_0.2", cook_torrance(0.2f, 1.5f), 2, true); }},
    {"cook_torrance_0.6", [] { return make_model<Cook_torrance_brdf>("ct_0.6", cook_torrance(0.6f, 2.5f), 2, true); }},
    {"oren_nayar_0.5", [] { return make_model<Oren_nayar_brdf>("on_0.5", oren_nayar(0.5f), 1, true); }},
    {"oren_nayar_1", [] { return make_model<Oren_nayar_brdf>("on_1", oren_nayar(1.0f), 1, true); }},
    // The blend follows the viewer's direction only, so this lobe is not reciprocal by design.
    {"bilambert", [] { return make_model<Bilambert_brdf>("bilambert", bilambert(), 1, false); }},
    {"lambert_phong",
     [] { return make_combination<Lambert_phong>("lambert_phong", lambert(0.7f, 0.5f, 0.2f), phong(12.0f), true); }},
    {"lambert_cook_torrance",
     [] {
         return make_combination<Lambert_cook_torrance>("lambert_ct", lambert(0.3f, 0.5f, 0.2f),
                                                        cook_torrance(0.3f, 1.5f), true);
     }},
    {"oren_nayar_phong",
     [] { return make_combination<Oren_nayar_phong>("on_phong", oren_nayar(0.7f), phong(5.0f), true); }},
    {"glossy_brdf",
     [] {
         return make_cosine_lobe<Glossy_brdf>("glossy_brdf", QV::SHADER::GLOSSY_REFLECTION, 0.1f, 1.0f, 0.0f, true);
     }},
    {"glossy_brdf_anisotropic",
     [] {
         return make_cosine_lobe<Glossy_brdf>("glossy_brdf_aniso", QV::SHADER::GLOSSY_REFLECTION, 0.05f, 0.4f, 0.7f,
                                              true);
     }},
    // Radiance crossing into a denser medium is scaled by the squared index ratio, so the
    // transmission lobe obeys the adjoint relation but is not reciprocal.
    {"glossy_btdf",
     [] {
         return make_cosine_lobe<Glossy_btdf>("glossy_btdf", QV::SHADER::GLOSSY_TRANSMISSION, 0.1f, 1.0f, 0.0f, false);
     }},
    {"glossy_btdf_anisotropic",
     [] {
         return make_cosine_lobe<Glossy_btdf>("glossy_btdf_aniso", QV::SHADER::GLOSSY_TRANSMISSION, 0.3f, 0.5f, 0.2f,
                                              false);
     }},
    {"ashikhmin", [] { return make_model<Ashikhmin_brdf>("ashikhmin", ashikhmin(10.0f, 10.0f), 3, true); }},
    {"ashikhmin_anisotropic",
     [] { return make_model<Ashikhmin_brdf>("ashikhmin_aniso", ashikhmin(5.0f, 60.0f), 3, true); }},
    {"bilambert_phong",
     [] { return make_combination<Bilambert_phong>("bl_phong", bilambert(), phong(30.0f), false); }},
    {"honda", [] { return make_model<Honda_brdf>("honda", honda(true), 7, true); }},
    {"honda_without_coat", [] { return make_model<Honda_brdf>("honda_nc", honda(false), 3, true); }},
    // The coat's transmission follows the viewer's cosine alone, both ways of the transport.
    {"xrite", [] { return make_non_adjoint<Xrite_brdf>("xrite", xrite(true, 20.0f), 7); }},
    {"xrite_black_diffuse", [] { return make_non_adjoint<Xrite_brdf>("xrite_bd", xrite(false, 4.0f), 6); }},
    {"carpaint", [] { return make_model<Carpaint_brdf>("carpaint", carpaint(true), 7, false); }},
    {"carpaint_without_coat", [] { return make_model<Carpaint_brdf>("carpaint_nc", carpaint(false), 3, false); }},
    {"architectural_reflection",
     [] { return make_model<Architectural_bsdf>("arch_r", architectural(false), 7, true); }},
    // The transmitted Fresnel term takes the cosine on out_dir's side and the glossy
    // transmission the squared index ratio, so the transmission side is neither reciprocal nor
    // adjoint-symmetric.
    {"architectural",
     [] { return make_non_adjoint<Architectural_bsdf>("arch", architectural(true), 0x77); }},
};
const unsigned model_count = sizeof(models) / sizeof(models[0]);

const float out_angles[] = {0.0f, 45.0f, 80.0f};
// Models that transmit are also seen from the far side, as from inside a closed object.
const float far_side_angle = 135.0f;

struct Configuration
{
    unsigned model;
    float out_angle;
    bool adjoint;
    unsigned mask; // 0: the model's full mask
};

std::vector<Configuration> configurations()
{
    std::vector<Configuration> all;
    for (unsigned m = 0; m < model_count; ++m) {
        const unsigned full = models[m].make().full_mask;
        std::vector<float> angles(std::begin(out_angles), std::end(out_angles));
        if (full & QV::SHADER::TRANSMISSION_COMPONENTS)
            angles.push_back(far_side_angle);
        for (float angle : angles)
            for (bool adjoint : {false, true}) {
                all.push_back({m, angle, adjoint, 0});
                // Each component of a layered model alone.
                if ((full & (full - 1)) != 0)
                    for (unsigned bit = 1; bit <= full; bit <<= 1)
                        if (full & bit)
                            all.push_back({m, angle, adjoint, bit});
            }
    }
    return all;
}

std::string configuration_name(const testing::TestParamInfo<Configuration>& info)
{
    const Configuration& c = info.param;
    std::string name = std::string(models[c.model].name) + "_" + std::to_string(int(c.out_angle)) + "deg" +
                       (c.adjoint ? "_adjoint" : "") + (c.mask ? "_mask" + std::to_string(c.mask) : "");
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

class Bsdf_statistics : public testing::TestWithParam<Configuration>
{
protected:
    void SetUp() override
    {
        const Configuration& c = GetParam();
        m_model = models[c.model].make();
        const Vector up(0.0f, 0.0f, 1.0f);
        m_setting.brdf = m_model.brdf.get();
        m_setting.state = reinterpret_cast<const Brdf_state*>(m_model.state.data());
        m_setting.geom = make_geom(up, up);
        m_setting.out_dir = direction_at(m_setting.geom, c.out_angle);
        m_setting.adjoint = c.adjoint;
        m_setting.mask = c.mask ? c.mask : m_model.full_mask;
    }

    Model m_model;
    Setting m_setting;
};

// K configurations at once: each fails at p below 1 - 0.99^(1/K), so all of a sound library
// pass together with probability 0.99 for any seed, and at the fixed seed always.
double threshold()
{
    const double k = double(configurations().size());
    return 1.0 - std::pow(0.99, 1.0 / k);
}

TEST_P(Bsdf_statistics, draws_follow_the_density)
{
    const Chi_square_result r = chi_square(m_setting, 100000, 0x5eed0001u + GetParam().model);
    EXPECT_EQ(r.fault, "");
    EXPECT_GE(r.p_value, threshold()) << "chi-square " << r.statistic << " with " << r.degrees_of_freedom
                                      << " degrees of freedom";
}

TEST_P(Bsdf_statistics, reported_density_is_the_density)
{
    EXPECT_LE(worst_density_mismatch(m_setting, 2000, 0x5eed0002u), 1e-4);
}

TEST_P(Bsdf_statistics, density_integrates_to_at_most_one)
{
    const double integral = pdf_integral(m_setting);
    EXPECT_LE(integral, 1.0 + 1e-3);
    // A cosine-sampled lobe with flat normals loses no draw.
    if (m_setting.brdf->pdf(m_setting.geom, *m_setting.state, m_setting.out_dir, m_setting.geom.normal,
                            m_setting.adjoint, m_setting.mask) == float(INV_PI) &&
        !dynamic_cast<const Phong_brdf*>(m_setting.brdf)) {
        EXPECT_NEAR(integral, 1.0, 1e-3);
    }
}

TEST_P(Bsdf_statistics, mean_weight_is_the_integral_of_the_value)
{
    const Furnace_result r = furnace(m_setting, 40000, 0x5eed0003u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r.mean_weight[c], r.quadrature[c], 4 * r.sigma[c] + 2e-3) << "channel " << c;
        // No model's colour goes above one, so no channel may reflect more than comes in,
        // delta components included.
        EXPECT_LE(r.total_weight[c], 1.0f + 4 * r.sigma[c]) << "channel " << c;
    }
}

// A delta draw reports minus its choice probability, the same for every draw from one
// direction, and comes as often as that probability says.
TEST_P(Bsdf_statistics, delta_draws_come_as_often_as_their_density_says)
{
    const Delta_result r = delta_choice(m_setting, 20000, 0x5eed0007u);
    if (r.delta_draws == 0)
        return;
    EXPECT_LT(r.greatest_density, 0.0f);
    EXPECT_GE(r.least_density, -1.0f);
    EXPECT_NEAR(r.least_density, r.greatest_density, 1e-6f);
    EXPECT_GE(r.p_value, threshold()) << r.delta_draws << " of " << r.draws << " at " << -r.least_density;
}

TEST_P(Bsdf_statistics, a_turn_about_the_normal_changes_nothing)
{
    const Setting& s = m_setting;
    if (s.brdf->get_components(s.geom, *s.state) & QV::SHADER::ANISOTROPIC)
        GTEST_SKIP() << "anisotropic";
    Uniform uniform(0x5eed0004u);
    const float angle = 1.1f;
    const float c = std::cos(angle), sn = std::sin(angle);
    auto turn = [&](const Vector& v) {
        // The normal is z.
        return Vector(c * v.x - sn * v.y, sn * v.x + c * v.y, v.z);
    };
    for (int i = 0; i < 200; ++i) {
        const double z = 2 * uniform() - 1, phi = 6.283185307179586 * uniform();
        const double r = std::sqrt(1 - z * z);
        const Vector in(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
        Spectrum a(1.0f), b(1.0f);
        s.brdf->eval(s.geom, *s.state, s.out_dir, in, &a, s.adjoint, s.mask);
        s.brdf->eval(s.geom, *s.state, turn(s.out_dir), turn(in), &b, s.adjoint, s.mask);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], 1e-4f * std::max(1.0f, std::fabs(a[k])));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Bsdf_statistics, testing::ValuesIn(configurations()), configuration_name);

class Bsdf_relations : public testing::TestWithParam<unsigned>
{
};

// Random unit directions on the upper side of z.
Vector upper_direction(Uniform& uniform)
{
    const double z = 0.05 + 0.95 * uniform(), phi = 6.283185307179586 * uniform();
    const double r = std::sqrt(1 - z * z);
    return Vector(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
}

TEST_P(Bsdf_relations, value_is_reciprocal)
{
    const Model model = models[GetParam()].make();
    if (!model.reciprocal)
        GTEST_SKIP() << "not reciprocal by design";
    const Brdf_state& state = *reinterpret_cast<const Brdf_state*>(model.state.data());
    const Brdf_geom geom = make_geom(Vector(0, 0, 1), Vector(0, 0, 1));
    Uniform uniform(0x5eed0005u);
    for (int i = 0; i < 500; ++i) {
        const Vector a = upper_direction(uniform);
        const Vector b = upper_direction(uniform);
        Spectrum ab(1.0f), ba(1.0f);
        model.brdf->eval(geom, state, a, b, &ab, false, model.full_mask);
        model.brdf->eval(geom, state, b, a, &ba, false, model.full_mask);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ab[k], ba[k], 1e-5f * std::max(1.0f, std::fabs(ab[k])));
        // Transmission both ways: the far side seen from either direction.
        Spectrum at(1.0f), ta(1.0f);
        model.brdf->eval(geom, state, a, -b, &at, false, model.full_mask);
        model.brdf->eval(geom, state, -b, a, &ta, false, model.full_mask);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(at[k], ta[k], 1e-5f * std::max(1.0f, std::fabs(at[k])));
    }
}

// With a bent shading normal the value for transport from the lights is the value toward
// the eye with the two directions exchanged, times |cos to the shading normal / cos to the
// geometric normal| of the given direction.
TEST_P(Bsdf_relations, bent_normals_obey_the_adjoint_relation)
{
    const Model model = models[GetParam()].make();
    if (!model.obeys_adjoint)
        GTEST_SKIP() << "not adjoint-symmetric by design";
    const Brdf_state& state = *reinterpret_cast<const Brdf_state*>(model.state.data());
    const Brdf_geom geom = make_geom(Vector(0, 0, 1), Vector(0.3f, -0.2f, 1.0f));
    Uniform uniform(0x5eed0006u);
    for (int i = 0; i < 500; ++i) {
        const Vector a = upper_direction(uniform), b = upper_direction(uniform);
        // Both on one side, and across the surface; where the two normals disagree about a
        // direction's side the relation is not asked for.
        auto agree = [&](const Vector& v) { return dot(v, geom.normal) * dot(v, geom.normal_geom) > 0.0f; };
        if (!agree(a) || !agree(b))
            continue;
        for (const Vector& in : {b, -b}) {
            Spectrum adjoint(1.0f), plain(1.0f);
            model.brdf->eval(geom, state, a, in, &adjoint, true, model.full_mask);
            model.brdf->eval(geom, state, in, a, &plain, false, model.full_mask);
            const float k = std::fabs(dot(a, geom.normal) / dot(a, geom.normal_geom));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(adjoint[c], plain[c] * k, 1e-5f * std::max(1.0f, std::fabs(adjoint[c])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Bsdf_relations, testing::Range(0u, model_count),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             std::string name = models[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
