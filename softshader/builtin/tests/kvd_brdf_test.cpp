#include "softshader/builtin/kvd_brdf.h"

#include "softshader/bsdf/ashikhmin.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/thinglass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace SOFTSHAD {
namespace {

using SHADER::Brdf;
using SHADER::Brdf_geom;
using SHADER::Brdf_state;

// Words 1, 2, 3, ... so that every word of the result names the input word it came from.
std::vector<float> numbered(int count)
{
    std::vector<float> words(64, -1.0f);
    for (int k = 0; k < count; ++k)
        words[k] = float(k + 1);
    return words;
}

TEST(Kvd_conversion, moves_and_weights_the_words_of_each_input_layout)
{
    const struct
    {
        const char* name;
        Kvd_conversion conversion;
        int input_words;
        std::vector<float> expected; // the first words of the block afterwards
    } cases[] = {
        // diffuse (1-4) x weight 10, glossy (5-8) x weight 11, exponent 9; word 0 keeps the red.
        {"phong", kvd2builtin_phong, 11, {1, 10, 20, 30, 55, 66, 77, 9, 9, 10, 11}},
        {"legacy phong", kvd2builtin_legacy_phong, 11, {1, 10, 20, 30, 55, 66, 77, 9, 9, 10, 11}},
        // diffuse x 6, roughness stays, weights stay in 5 and 6, glossy (8-10) x 7, exponent 12.
        {"oren-nayar", kvd2builtin_oren_nayar, 12, {1, 6, 12, 18, 5, 6, 7, 56, 63, 70, 12, 12}},
        {"legacy oren-nayar", kvd2builtin_legacy_oren_nayar, 12, {1, 6, 12, 18, 5, 6, 7, 56, 63, 70, 12, 12}},
        // diffuse x 14, glossy x 15, ior (9-12) and roughness 13 one word down.
        {"cook-torrance", kvd2builtin_legacy_cook_torrance, 15,
         {1, 14, 28, 42, 75, 90, 105, 9, 10, 11, 12, 13, 13, 14, 15}},
        // diffuse x 11, glossy x 12, exponents 9 and 10 to words 6 and 7.
        {"ashikhmin", kvd2builtin_ashikhmin, 12, {11, 22, 33, 60, 72, 84, 9, 10, 9, 10, 11, 12}},
        {"legacy ashikhmin", kvd2builtin_legacy_ashikhmin, 12, {11, 22, 33, 60, 72, 84, 9, 10, 9, 10, 11, 12}},
        {"mirror", kvd2builtin_mirror, 5, {5, 10, 15, 4, 5}},
        {"lambert", kvd2builtin_lambert, 5, {5, 10, 15, 4, 5}},
        {"glass", kvd2builtin_glass, 4, {1, 2, 3, 4}},
        {"honda", kvd2builtin_honda, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        // three colours repacked, exponent 13 to word 9.
        {"thin glass", kvd2builtin_thinglass, 13, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 11, 12, 13}},
        // the exponents (13-15) before the coat (9-11).
        {"x-rite", kvd2builtin_xrite, 16, {1, 2, 3, 5, 6, 7, 13, 14, 15, 9, 10, 11, 13, 14, 15, 16}},
        {"car paint", kvd2builtin_carpaint, 27,
         {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 27, 23, 24, 25, 26, 27}},
    };
    for (const auto& c : cases) {
        std::vector<float> block = numbered(c.input_words);
        c.conversion(reinterpret_cast<Brdf_state*>(block.data()));
        for (std::size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(block[k], c.expected[k]) << c.name << ", word " << k;
        EXPECT_EQ(block[c.input_words], -1.0f) << c.name << ": nothing written past the input";
    }
}

// Writes a fixed block and counts how often it is run and released.
class Counting_adapter : public SHADER::Kvd_brdf_adapter
{
public:
    Counting_adapter(std::vector<float> block, int* runs, int* releases)
        : m_block(std::move(block)), m_runs(runs), m_releases(releases)
    {
    }
    void main(SHADER::State*, Brdf_state* result) override
    {
        ++*m_runs;
        std::memcpy(result, m_block.data(), m_block.size() * sizeof(float));
    }
    void release() const override
    {
        ++*m_releases;
        delete this;
    }

private:
    std::vector<float> m_block;
    int* m_runs;
    int* m_releases;
};

// Outside the surface, normal up, air to glass.
class Hit_state : public SHADER::State
{
public:
    ~Hit_state() override {}
    SHADER::Vector3 get_vector3(SHADER::State_sym::Id symbol) const override
    {
        return symbol == SHADER::State_sym::NORMAL || symbol == SHADER::State_sym::NORMAL_GEOM
                   ? SHADER::Vector3(0.0f, 0.0f, 1.0f)
                   : SHADER::Vector3();
    }
    float get_scalar(SHADER::State_sym::Id symbol) const override
    {
        return symbol == SHADER::State_sym::REFRACTED_IOR ? 1.5f : 1.0f;
    }
    const SHADER::Frame* get_frame() const override { return nullptr; }
    SHADER::Log* get_log() const override { return nullptr; }
    SHADER::Sampler* get_sampler() const override { return nullptr; }
};

struct Released
{
    void operator()(Brdf* brdf) const { release_builtin_brdf(brdf); }
};
using Held = std::unique_ptr<Brdf, Released>;

TEST(Builtin_brdf, ids_without_a_model_give_null_and_leave_the_adapter_alone)
{
    int runs = 0, releases = 0;
    Counting_adapter* adapter = new Counting_adapter({}, &runs, &releases);
    for (unsigned id : {0u, 4u, 8u, 9u, 11u, 12u, 17u, 1000u})
        EXPECT_EQ(get_builtin_brdf(id, adapter), nullptr) << id;
    EXPECT_EQ(get_builtin_brdf(1, nullptr), nullptr);
    EXPECT_EQ(releases, 0);
    adapter->release();
    release_builtin_brdf(nullptr);
}

TEST(Builtin_brdf, each_model_takes_the_adapter_and_covers_block_and_state)
{
    const struct
    {
        unsigned id;
        std::uint64_t state_size;
        unsigned components;
    } cases[] = {
        {1, 44, SHADER::SCT_RD | SHADER::SCT_RG},  {2, 48, SHADER::SCT_RD | SHADER::SCT_RG},
        {3, 52, SHADER::SCT_RD | SHADER::SCT_RG},  {5, 20, SHADER::SCT_RS},
        {6, 20, SHADER::SCT_RS | SHADER::SCT_TS},  {7, 52, SHADER::SCT_RS | SHADER::SCT_TS},
        {10, 20, SHADER::SCT_RD},                  {13, 44, SHADER::SCT_RD | SHADER::SCT_RG},
        {14, 48, SHADER::SCT_RD | SHADER::SCT_RG}, {15, 60, SHADER::SCT_RD | SHADER::SCT_RG},
        {16, 52, SHADER::SCT_RD | SHADER::SCT_RG},
    };
    for (const auto& c : cases) {
        int runs = 0, releases = 0;
        {
            Held brdf(get_builtin_brdf(c.id, new Counting_adapter({}, &runs, &releases)));
            ASSERT_TRUE(brdf) << c.id;
            EXPECT_EQ(brdf->get_state_size(), c.state_size) << c.id;
            EXPECT_EQ(brdf->get_component_flags() & ~SHADER::SCT_TANGENT_FROM_TEXTURE, c.components) << c.id;
            EXPECT_EQ(releases, 0);
        }
        EXPECT_EQ(releases, 1) << "the BSDF releases its adapter once, id " << c.id;
        EXPECT_EQ(runs, 0);
    }
}

// The block generated code writes for Lambert plus Phong ends as the combination's own state:
// colours weighted, the exponent in its place, the weights completed by the model.
TEST(Builtin_brdf, init_converts_the_generated_block_into_the_models_state)
{
    using Lambert_phong = BRDF::Simple_brdf<BRDF::Lambert_brdf, BRDF::Lambert_state, BRDF::Phong_brdf,
                                            BRDF::Phong_state, BRDF::No_fresnel>;
    int runs = 0, releases = 0;
    const std::vector<float> inputs = {0.4f, 0.2f, 0.1f, 1.0f, 0.5f, 0.25f, 0.125f, 1.0f, 20.0f, 0.5f, 1.0f};
    Held brdf(get_builtin_brdf(1, new Counting_adapter(inputs, &runs, &releases)));
    ASSERT_TRUE(brdf);
    alignas(16) unsigned char block[64] = {};
    ASSERT_LE(brdf->get_state_size(), sizeof block);
    Hit_state state;
    Brdf_geom geom;
    brdf->init(&state, &geom, reinterpret_cast<Brdf_state*>(block));
    EXPECT_EQ(runs, 1);
    const Lambert_phong::State& s = *reinterpret_cast<const Lambert_phong::State*>(block);
    EXPECT_FLOAT_EQ(s.diffuse_state.color[0], 0.2f);
    EXPECT_FLOAT_EQ(s.diffuse_state.color[2], 0.05f);
    EXPECT_FLOAT_EQ(s.glossy_state.color[1], 0.25f);
    EXPECT_FLOAT_EQ(s.glossy_state.exponent, 20.0f);
    EXPECT_FLOAT_EQ(s.diffuse_weight, (0.2f + 0.1f + 0.05f) / 3.0f);
    EXPECT_EQ(geom.ior_inside[0], 1.5f);

    // The same model filled by hand gives the same value.
    Lambert_phong plain;
    alignas(16) unsigned char own[64] = {};
    Lambert_phong::State& p = *reinterpret_cast<Lambert_phong::State*>(own);
    p.diffuse_state.color = SHADER::Spectrum(0.2f, 0.1f, 0.05f);
    p.glossy_state.color = SHADER::Spectrum(0.5f, 0.25f, 0.125f);
    p.glossy_state.exponent = 20.0f;
    plain.init_state(state, geom, &p);
    const SHADER::Vector3 out(0.0f, 0.6f, 0.8f), in(0.0f, -0.6f, 0.8f);
    SHADER::Spectrum converted(1.0f), by_hand(1.0f);
    brdf->eval(geom, *reinterpret_cast<Brdf_state*>(block), out, in, &converted, false, SHADER::SCT_RD | SHADER::SCT_RG);
    plain.eval(geom, p, out, in, &by_hand, false, SHADER::SCT_RD | SHADER::SCT_RG);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(converted[c], by_hand[c]) << c;
    EXPECT_GT(converted[0], 0.0f);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
