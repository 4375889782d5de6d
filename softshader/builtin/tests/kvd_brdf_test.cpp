/*
 * Checks how flat blocks of float words, as generated code writes them, become the states of the
 * built-in BSDF models. The conversion tests call the kvd2builtin functions directly on word
 * arrays. The factory tests get a model from get_builtin_brdf, which takes over an adapter that
 * supplies the block; init then runs the adapter, has the words rearranged in place and lets the
 * model complete its state. The evaluation tests compare that result with a state filled field by
 * field. The adapter counts through pointers to the test's own integers, so ownership can be
 * checked after it is gone.
 */
#include "softshader/builtin/kvd_brdf.h"

#include "softshader/bsdf/architectural.h"
#include "softshader/bsdf/ashikhmin.h"
#include "softshader/bsdf/carpaint.h"
#include "softshader/bsdf/cook_torrance.h"
#include "softshader/bsdf/honda.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/oren_nayar.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/simple_brdf.h"
#include "softshader/bsdf/thinglass.h"
#include "softshader/bsdf/xrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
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
    // The block has 64 words however few are used; the -1 in the rest reveals a write past the
    // input, as the numbered words are positive.
    std::vector<float> words(64, -1.0f);
    for (int k = 0; k < count; ++k)
        words[k] = float(k + 1);
    return words;
}

// The conversions work in place, so source and target words overlap and the order of reads and
// writes matters. For x-rite the third exponent, 15, goes to word 8, where the coat's red, 9,
// arrived; the coat has to be read or moved up to word 9 first. Expected words after the converted
// ones are leftovers of the input and must stay as they were.
TEST(Kvd_conversion, moves_and_weights_the_words_of_each_input_layout)
{
    const struct
    {
        const char* name;
        Kvd_conversion conversion;
        int input_words;
        // Words count from 0 and values from 1, so input word k holds k + 1. For Phong, word 1
        // becomes 1 * 10 = 10 and word 4 becomes 5 * 11 = 55.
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
    // The counters are borrowed and must outlive the adapter.
    Counting_adapter(std::vector<float> block, int* runs, int* releases)
        : m_block(std::move(block)), m_runs(runs), m_releases(releases)
    {
    }
    void main(SHADER::State*, Brdf_state* result) override
    {
        ++*m_runs;
        // Copies the whole block without knowing the size of the target, so the caller must
        // provide at least that many bytes.
        std::memcpy(result, m_block.data(), m_block.size() * sizeof(float));
    }
    void release() const override
    {
        ++*m_releases;
        // The adapter frees itself, so it has to be created with new and released once. The count
        // goes up first because m_releases is a member and is gone after the delete.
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
        // REFRACTED_IOR differs from every other scalar, so a test can recognise it in the
        // geometry that init fills.
        return symbol == SHADER::State_sym::REFRACTED_IOR ? 1.5f : 1.0f;
    }
    const SHADER::Frame* get_frame() const override { return nullptr; }
    SHADER::Log* get_log() const override { return nullptr; }
    SHADER::Sampler* get_sampler() const override { return nullptr; }
};

// Lets a unique_ptr give the BSDF back through release_builtin_brdf, which also leads to the
// release of its adapter.
struct Released
{
    void operator()(Brdf* brdf) const { release_builtin_brdf(brdf); }
};
using Held = std::unique_ptr<Brdf, Released>;

TEST(Builtin_brdf, ids_outside_one_to_sixteen_give_null_and_leave_the_adapter_alone)
{
    int runs = 0, releases = 0;
    // For a rejected id ownership stays with the caller, so one adapter can be offered three times
    // and the test has to release it itself.
    Counting_adapter* adapter = new Counting_adapter({}, &runs, &releases);
    for (unsigned id : {0u, 17u, 1000u})
        EXPECT_EQ(get_builtin_brdf(id, adapter), nullptr) << id;
    EXPECT_EQ(get_builtin_brdf(1, nullptr), nullptr);
    EXPECT_EQ(releases, 0);
    adapter->release();
    // Null must be accepted, since get_builtin_brdf can return it.
    release_builtin_brdf(nullptr);
}

TEST(Builtin_brdf, each_model_takes_the_adapter_and_covers_block_and_state)
{
    const struct
    {
        unsigned id;
        // The generated block and the model's state share one piece of memory, so the size has to
        // reach the larger of the two: id 1 needs 44 bytes for its 11 words, while id 4 asks for
        // 156 although its 27 words take 108.
        std::uint64_t state_size;
        unsigned components;
    } cases[] = {
        {1, 44, SHADER::SCT_RD | SHADER::SCT_RG},
        {2, 48, SHADER::SCT_RD | SHADER::SCT_RG},
        {3, 52, SHADER::SCT_RD | SHADER::SCT_RG},
        {4, 156, SHADER::SCT_RD | SHADER::SCT_RG | SHADER::SCT_RS},
        {5, 20, SHADER::SCT_RS},
        {6, 20, SHADER::SCT_RS | SHADER::SCT_TS},
        {7, 52, SHADER::SCT_RS | SHADER::SCT_TS},
        {8, 208, SHADER::SCT_RD | SHADER::SCT_RG | SHADER::SCT_RS | SHADER::SCT_TD | SHADER::SCT_TG | SHADER::SCT_TS},
        {9, 208, SHADER::SCT_RD | SHADER::SCT_RG | SHADER::SCT_RS | SHADER::SCT_TD | SHADER::SCT_TG | SHADER::SCT_TS},
        {10, 20, SHADER::SCT_RD},
        {11, 224, SHADER::SCT_RD | SHADER::SCT_RG | SHADER::SCT_RS},
        {12, 64, SHADER::SCT_RD | SHADER::SCT_RG | SHADER::SCT_RS},
        {13, 44, SHADER::SCT_RD | SHADER::SCT_RG},
        {14, 48, SHADER::SCT_RD | SHADER::SCT_RG},
        {15, 60, SHADER::SCT_RD | SHADER::SCT_RG},
        {16, 52, SHADER::SCT_RD | SHADER::SCT_RG},
    };
    for (const auto& c : cases) {
        int runs = 0, releases = 0;
        {
            // The inner scope ends the BSDF's life, so the release count can be read before and
            // after. The adapter may be empty because creating and freeing a BSDF must not run it.
            Held brdf(get_builtin_brdf(c.id, new Counting_adapter({}, &runs, &releases)));
            ASSERT_TRUE(brdf) << c.id;
            EXPECT_EQ(brdf->get_state_size(), c.state_size) << c.id;
            // The tangent flag is masked out because the table lists scattering components alone.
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
    // Two colours of four words, the exponent, then the weights 0.5 and 1. The diffuse colour
    // becomes 0.4 * 0.5 = 0.2, then 0.1 and 0.05; the glossy colour keeps its values.
    const std::vector<float> inputs = {0.4f, 0.2f, 0.1f, 1.0f, 0.5f, 0.25f, 0.125f, 1.0f, 20.0f, 0.5f, 1.0f};
    Held brdf(get_builtin_brdf(1, new Counting_adapter(inputs, &runs, &releases)));
    ASSERT_TRUE(brdf);
    // This memory holds the 44-byte generated block first and the state afterwards, so it must be
    // large enough and aligned for both.
    alignas(16) unsigned char block[64] = {};
    ASSERT_LE(brdf->get_state_size(), sizeof block);
    Hit_state state;
    Brdf_geom geom;
    // Besides preparing the block, this fills geom, which the hand-filled state below depends on.
    brdf->init(&state, &geom, reinterpret_cast<Brdf_state*>(block));
    EXPECT_EQ(runs, 1);
    const Lambert_phong::State& s = *reinterpret_cast<const Lambert_phong::State*>(block);
    EXPECT_FLOAT_EQ(s.diffuse_state.color[0], 0.2f);
    EXPECT_FLOAT_EQ(s.diffuse_state.color[2], 0.05f);
    EXPECT_FLOAT_EQ(s.glossy_state.color[1], 0.25f);
    EXPECT_FLOAT_EQ(s.glossy_state.exponent, 20.0f);
    // The lobe weight is the mean of the weighted colour, 0.35 / 3, and not the input weight 0.5,
    // so it has to be computed after the conversion.
    EXPECT_FLOAT_EQ(s.diffuse_weight, (0.2f + 0.1f + 0.05f) / 3.0f);
    // Hit_state gives 1.5 for REFRACTED_IOR and 1 for other scalars, so this value shows which one
    // went inside.
    EXPECT_EQ(geom.ior_inside[0], 1.5f);

    // The same model filled by hand gives the same value.
    Lambert_phong plain;
    alignas(16) unsigned char own[64] = {};
    Lambert_phong::State& p = *reinterpret_cast<Lambert_phong::State*>(own);
    p.diffuse_state.color = SHADER::Spectrum(0.2f, 0.1f, 0.05f);
    p.glossy_state.color = SHADER::Spectrum(0.5f, 0.25f, 0.125f);
    p.glossy_state.exponent = 20.0f;
    // Uses the geom filled by init above, so the two evaluations differ in nothing but the origin
    // of their states.
    plain.init_state(state, geom, &p);
    // Unit vectors that mirror each other about the normal, so the Phong lobe is met at its centre
    // and contributes beside the diffuse one.
    const SHADER::Vector3 out(0.0f, 0.6f, 0.8f), in(0.0f, -0.6f, 0.8f);
    SHADER::Spectrum converted(1.0f), by_hand(1.0f);
    brdf->eval(geom, *reinterpret_cast<Brdf_state*>(block), out, in, &converted, false, SHADER::SCT_RD | SHADER::SCT_RG);
    plain.eval(geom, p, out, in, &by_hand, false, SHADER::SCT_RD | SHADER::SCT_RG);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(converted[c], by_hand[c]) << c;
    // Two black results would also agree, so one channel has to be positive.
    EXPECT_GT(converted[0], 0.0f);
}

// A flag word whose first byte is `on`; the other three bytes are set, so that a reader of
// the whole word would take a clear flag for a set one.
float flag_word(bool on)
{
    // The last byte is 0x01 and not 0xff, so that on a little-endian machine the word is a finite
    // float. With 0xff it would be a NaN, which compares unequal to itself and would fail the
    // EXPECT_EQ on a flag word below.
    const unsigned char bytes[4] = {static_cast<unsigned char>(on ? 1 : 0), 0xff, 0xff, 0x01};
    float word;
    std::memcpy(&word, bytes, 4);
    return word;
}
unsigned char first_byte(float word)
{
    unsigned char first;
    std::memcpy(&first, &word, 1);
    return first;
}

// The architectural block with the three words of the combined weighting, padded with -1.
std::vector<float> architectural_inputs(bool metal, bool ior_given, float reflectance, bool translucent)
{
    // Thirty words, 0 to 29. The 9s are the fourth words of the colours; they differ from the
    // other inputs, so a conversion that read one as a channel or a weight would miss its expected
    // value.
    std::vector<float> w = {
        0.5f, 0.4f, 0.2f, 9.0f,  // diffuse colour
        0.5f, 0.3f,              // diffuse weight, roughness
        0.8f, 0.6f, 0.4f, 9.0f,  // reflection colour
        0.5f, 0.25f,             // reflection weight, glossiness
        flag_word(metal),        //
        0.2f, 0.4f, 0.6f, 9.0f,  // transmission colour
        0.5f, 0.1f,              // transmission weight, glossiness
        0.6f, 0.3f, 0.9f, 9.0f,  // translucency colour
        0.5f,                    // translucency weight
        0.75f, 0.125f, 1.3f,     // anisotropy, rotation, index of refraction
        flag_word(ior_given), reflectance, flag_word(translucent),
    };
    w.resize(64, -1.0f);
    return w;
}

// The reference points into the vector, so it holds until the vector is resized or destroyed.
const BRDF::Architectural_state& as_architectural(const std::vector<float>& block)
{
    return *reinterpret_cast<const BRDF::Architectural_state*>(block.data());
}

void expect_spectrum(const SHADER::Spectrum& got, float r, float g, float b, const char* what)
{
    EXPECT_FLOAT_EQ(got[0], r) << what;
    EXPECT_FLOAT_EQ(got[1], g) << what;
    EXPECT_FLOAT_EQ(got[2], b) << what;
}

// For a metal, the reflection's red is 0.8 * 0.5 * 0.5 = 0.2, where the last factor is the input
// diffuse red and not the weighted 0.25. The conversion therefore has to use the diffuse colour as
// it was before weighting.
TEST(Kvd_conversion, architectural_weights_its_colours_and_maps_its_glossiness)
{
    for (bool metal : {false, true}) {
        SCOPED_TRACE(metal ? "metal" : "not metal");
        std::vector<float> block = architectural_inputs(metal, false, 0.04f, false);
        kvd2builtin_architectural(reinterpret_cast<Brdf_state*>(block.data()));
        const BRDF::Architectural_state& s = as_architectural(block);
        expect_spectrum(s.diffuse.color, 0.25f, 0.2f, 0.1f, "diffuse");
        EXPECT_FLOAT_EQ(s.diffuse.roughness, 0.3f);
        // Words the conversion leaves alone keep what generated code wrote there.
        EXPECT_EQ(block[0], 0.5f);
        EXPECT_EQ(block[5], 0.3f);
        EXPECT_EQ(block[6], 0.8f);
        expect_spectrum(s.translucency_color.color, 0.3f, 0.15f, 0.45f, "translucency");
        // A metal's reflection takes the diffuse colour unweighted.
        if (metal)
            expect_spectrum(s.reflection_color.color, 0.4f * 0.5f, 0.3f * 0.4f, 0.2f * 0.2f, "reflection");
        else
            expect_spectrum(s.reflection_color.color, 0.4f, 0.3f, 0.2f, "reflection");
        expect_spectrum(s.transmission_color.color, 0.1f, 0.2f, 0.3f, "transmission");
        // The expected roughness comes from the model's own maps, so this checks which map each
        // word goes through and not the formula inside.
        EXPECT_FLOAT_EQ(s.reflection_roughness, BRDF::Architectural_bsdf::gloss_to_rough_refl(0.25f));
        EXPECT_FLOAT_EQ(s.transmission_roughness, BRDF::Architectural_bsdf::gloss_to_rough_trans(0.1f));
        // Word 24 holds 0.75 and the state gets 1 - 0.75 = 0.25; the rotation 0.125 is doubled to
        // 0.25.
        EXPECT_FLOAT_EQ(s.anisotropy, 0.25f);
        EXPECT_FLOAT_EQ(s.anisotropy_rotation, 0.25f);
        // The plain conversion takes the index straight from word 26; the reflectance 0.04 in the
        // block has no effect, unlike in the combined conversion.
        EXPECT_FLOAT_EQ(s.ior, 1.3f);
        EXPECT_EQ(s.weighting_mode & 0xffu, 0u);
        EXPECT_EQ(block[22], 9.0f);
        EXPECT_EQ(block[27], flag_word(false)) << "nothing written past the input";
    }
    // The two glossiness maps are told apart: each input word goes through its own.
    EXPECT_NE(BRDF::Architectural_bsdf::gloss_to_rough_refl(0.25f), BRDF::Architectural_bsdf::gloss_to_rough_trans(0.25f));
}

TEST(Kvd_conversion, combined_architectural_takes_its_index_from_the_reflectance_unless_given)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        bool ior_given;
        float reflectance;
        float ior;
    } cases[] = {
        {false, 0.04f, 1.5f},    {false, 0.0f, 1.0f},    {false, 1.0f, 10000.0f}, {false, 4.0f, 10000.0f},
        {false, -0.5f, 10000.0f}, {false, nan, 10000.0f}, {true, 0.04f, 1.3f},     {true, -0.5f, 1.3f},
    };
    for (const auto& c : cases) {
        // A clear ior_given still has non-zero bytes after the first, so a conversion that tested
        // the whole word would yield 1.3 in the first six rows.
        std::vector<float> block = architectural_inputs(false, c.ior_given, c.reflectance, true);
        kvd2builtin_archcomp(reinterpret_cast<Brdf_state*>(block.data()));
        const BRDF::Architectural_state& s = as_architectural(block);
        // The tolerance grows with the index, from about 1e-5 at 1 to 0.1 at 10000.
        EXPECT_NEAR(s.ior, c.ior, 1e-5f * c.ior) << c.ior_given << " " << c.reflectance;
        // Word 21 held the translucency blue, 0.9, on input. The mode now sits there, so the
        // colour has to be read before the mode is written.
        EXPECT_EQ(first_byte(block[21]), 1u) << "combined weighting";
        expect_spectrum(s.translucency_color.color, 0.3f, 0.15f, 0.45f, "translucency kept");
        expect_spectrum(s.diffuse.color, 0.25f, 0.2f, 0.1f, "the plain conversion ran first");
        EXPECT_EQ(block[30], -1.0f) << "nothing written past the input";
    }

    // The block still carries a translucency weight of 0.5, so the black colour can come from the
    // cleared flag alone.
    std::vector<float> opaque = architectural_inputs(false, true, 0.04f, false);
    kvd2builtin_archcomp(reinterpret_cast<Brdf_state*>(opaque.data()));
    expect_spectrum(as_architectural(opaque).translucency_color.color, 0.0f, 0.0f, 0.0f, "translucency off");
}

// An input of 0.75 gives its root, about 0.866. For 4 the root is 2, so the ratio becomes 1 / 2
// and the rotation 0.25 gains 0.5, which is a quarter turn because the state holds the rotation
// doubled. An input of 0 would give a ratio of 0 and is held at 1e-5.
TEST(Kvd_conversion, combined_architectural_turns_its_anisotropy_into_a_ratio)
{
    const struct
    {
        float anisotropy, rotation; // as input
        float ratio, turned;        // in the state
    } cases[] = {
        {0.75f, 0.125f, std::sqrt(0.75f), 0.25f},
        {1.0f, 0.125f, 1.0f, 0.25f},
        // Above one the axes turn a quarter turn and the ratio inverts.
        {4.0f, 0.125f, 0.5f, 0.75f},
        {0.0f, 0.0f, 1e-5f, 0.0f},
    };
    for (const auto& c : cases) {
        std::vector<float> block = architectural_inputs(false, true, 0.04f, true);
        // The indices 24 and 25 follow the layout in architectural_inputs and have to change with
        // it.
        block[24] = c.anisotropy;
        block[25] = c.rotation;
        kvd2builtin_archcomp(reinterpret_cast<Brdf_state*>(block.data()));
        const BRDF::Architectural_state& s = as_architectural(block);
        EXPECT_FLOAT_EQ(s.anisotropy, c.ratio) << c.anisotropy;
        EXPECT_FLOAT_EQ(s.anisotropy_rotation, c.turned) << c.anisotropy;
    }
}

// Evaluates a BSDF at the fixed hit over a few direction pairs and masks.
struct Lit
{
    std::vector<SHADER::Spectrum> values;
    std::vector<float> densities;
};
// Four directions each way and three masks give 48 entries, the mask changing fastest. Entry k has
// outgoing direction k / 12, incoming direction (k / 3) % 4 and mask k % 3, so entry 17 is
// direction 1 both ways with the glossy mask. The fixed order lets two results be compared by
// index.
Lit light(const Brdf& brdf, const Brdf_geom& geom, const Brdf_state& state)
{
    // The fourth direction points below the surface, so pairing it with one of the others asks for
    // transmission.
    const SHADER::Vector3 dirs[] = {SHADER::Vector3(0.0f, 0.6f, 0.8f), SHADER::Vector3(0.0f, -0.6f, 0.8f),
                                    SHADER::Vector3(0.48f, 0.36f, 0.8f), SHADER::Vector3(0.6f, 0.0f, -0.8f)};
    Lit lit;
    for (const SHADER::Vector3& out : dirs)
        for (const SHADER::Vector3& in : dirs)
            for (unsigned mask : {0xffu, unsigned(SHADER::SCT_RD), unsigned(SHADER::SCT_RG | SHADER::SCT_TG)}) {
                SHADER::Spectrum value(1.0f);
                brdf.eval(geom, state, out, in, &value, false, mask);
                lit.values.push_back(value);
                lit.densities.push_back(brdf.pdf(geom, state, out, in, false, mask));
            }
    return lit;
}

// The block generated code writes for each newer model, and the same inputs filled into the
// model's own state by field: both, once through init, light the hit alike.
TEST(Builtin_brdf, newer_models_evaluate_their_converted_block_as_their_own_state)
{
    using SHADER::Spectrum;
    BRDF::Carpaint_state paint{};
    paint.base_color = Spectrum(0.5f, 0.1f, 0.1f);
    paint.coat_normal_reflectance = Spectrum(0.04f);
    paint.coat_grazing_reflectance = Spectrum(0.9f, 0.8f, 0.7f);
    paint.coat_exponent = 5.0f;
    paint.specular_weight = 0.6f;
    paint.specular_color = Spectrum(0.7f, 0.7f, 0.6f);
    paint.specular_exponent = 8.0f;
    paint.edge_color = Spectrum(0.2f, 0.05f, 0.3f);
    paint.edge_exponent = 2.0f;
    paint.flake_scale = 0.5f;
    paint.flake_intensity = 0.0f;
    paint.flake_decay = 1.0f;
    // A colour takes four words, the last of which is dropped, and a scalar takes one: the coat
    // exponent is word 12 and the specular colour starts at word 14.
    const std::vector<float> paint_inputs = {0.5f,  0.1f, 0.1f, 1.0f, 0.04f, 0.04f, 0.04f, 1.0f, 0.9f,
                                             0.8f,  0.7f, 1.0f, 5.0f, 0.6f,  0.7f,  0.7f,  0.6f, 1.0f,
                                             8.0f,  0.2f, 0.05f, 0.3f, 1.0f, 2.0f,  0.5f,  0.0f, 1.0f};

    BRDF::Xrite_state xrite{};
    xrite.diffuse = Spectrum(0.3f, 0.2f, 0.1f);
    xrite.glossy_f0 = Spectrum(0.2f, 0.3f, 0.4f);
    xrite.coat_f0 = Spectrum(0.05f);
    xrite.exponents = Spectrum(10.0f, 40.0f, 0.5f);
    // The coat (words 8 to 11) comes before the exponents here; the conversion reverses the two.
    const std::vector<float> xrite_inputs = {0.3f, 0.2f, 0.1f, 1.0f, 0.2f, 0.3f,  0.4f, 1.0f,
                                             0.05f, 0.05f, 0.05f, 1.0f, 10.0f, 40.0f, 0.5f, 1.0f};

    // The two variants differ in three fields. The combined one has the ratio sqrt(0.75), the
    // index 1.5 derived from reflectance 0.04 and mode 1; the plain one has 1 - 0.75, the index
    // 1.3 from the block and mode 0.
    auto architectural = [](bool combined) {
        BRDF::Architectural_state a{};
        a.diffuse.color = Spectrum(0.25f, 0.2f, 0.1f);
        a.diffuse.roughness = 0.3f;
        a.translucency_color.color = Spectrum(0.3f, 0.15f, 0.45f);
        a.reflection_color.color = Spectrum(0.4f, 0.3f, 0.2f);
        a.transmission_color.color = Spectrum(0.1f, 0.2f, 0.3f);
        a.reflection_roughness = BRDF::Architectural_bsdf::gloss_to_rough_refl(0.25f);
        a.transmission_roughness = BRDF::Architectural_bsdf::gloss_to_rough_trans(0.1f);
        a.anisotropy = combined ? std::sqrt(0.75f) : 0.25f;
        a.anisotropy_rotation = 0.25f;
        a.ior = combined ? 1.5f : 1.3f;
        a.weighting_mode = combined ? 1u : 0u;
        return a;
    };
    const BRDF::Architectural_state plain = architectural(false), combined = architectural(true);
    // The translucent flag is set so that the combined conversion keeps the translucency colour
    // and both ids can share this block.
    std::vector<float> architectural_block = architectural_inputs(false, false, 0.04f, true);
    // Drops the padding, because the adapter copies its whole vector: 64 words are 256 bytes and
    // would overrun the 208 bytes of ids 8 and 9.
    architectural_block.resize(30);

    const BRDF::Carpaint_brdf paint_model;
    const BRDF::Architectural_bsdf architectural_model;
    const BRDF::Xrite_brdf xrite_model;
    const struct
    {
        unsigned id;
        std::vector<float> inputs;
        const Brdf* model;
        const Brdf_state* own;
        std::size_t own_size;
    } cases[] = {
        {4, paint_inputs, &paint_model, &paint, sizeof paint},
        {8, architectural_block, &architectural_model, &plain, sizeof plain},
        {9, architectural_block, &architectural_model, &combined, sizeof combined},
        {12, xrite_inputs, &xrite_model, &xrite, sizeof xrite},
    };
    Hit_state state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int runs = 0, releases = 0;
        Held brdf(get_builtin_brdf(c.id, new Counting_adapter(c.inputs, &runs, &releases)));
        ASSERT_TRUE(brdf);
        std::vector<float> converted(brdf->get_state_size() / sizeof(float), 0.0f);
        ASSERT_GE(converted.size() * sizeof(float), c.inputs.size() * sizeof(float));
        Brdf_geom geom;
        brdf->init(&state, &geom, reinterpret_cast<Brdf_state*>(converted.data()));
        EXPECT_EQ(runs, 1);

        std::vector<float> own(converted.size(), 0.0f);
        // The hand-filled state is copied into a buffer of the same size as the converted one, so
        // init completes the copy and leaves the const original alone.
        std::memcpy(own.data(), c.own, c.own_size);
        Brdf_geom own_geom;
        c.model->init(&state, &own_geom, reinterpret_cast<Brdf_state*>(own.data()));

        const Lit a = light(*brdf, geom, *reinterpret_cast<const Brdf_state*>(converted.data()));
        const Lit b = light(*c.model, own_geom, *reinterpret_cast<const Brdf_state*>(own.data()));
        bool lit = false;
        for (std::size_t k = 0; k < a.values.size(); ++k) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_FLOAT_EQ(a.values[k][ch], b.values[k][ch]) << "pair " << k << ", channel " << ch;
                lit = lit || a.values[k][ch] > 0.0f;
            }
            EXPECT_FLOAT_EQ(a.densities[k], b.densities[k]) << "pair " << k;
        }
        // Guards against a match between two results that are black everywhere.
        EXPECT_TRUE(lit) << "the hit is lit somewhere";
    }
}

TEST(Builtin_brdf, honda_reads_the_block_generated_code_writes_as_its_state)
{
    int runs = 0, releases = 0;
    // numbered returns 64 words; cutting them to 46 keeps the adapter's copy within the 224-byte
    // state and leaves word 46 for the check below.
    std::vector<float> inputs = numbered(46);
    inputs.resize(46);
    {
        Held brdf(get_builtin_brdf(11, new Counting_adapter(inputs, &runs, &releases)));
        ASSERT_TRUE(brdf);
        EXPECT_NE(dynamic_cast<BRDF::Honda_brdf*>(brdf.get()), nullptr);
        std::vector<float> block(brdf->get_state_size() / sizeof(float), -1.0f);
        // Fetches the block without the rest of init. The null state works because the counting
        // adapter ignores it.
        brdf->get_inputs(nullptr, reinterpret_cast<Brdf_state*>(block.data()));
        for (std::size_t k = 0; k < inputs.size(); ++k)
            EXPECT_EQ(block[k], inputs[k]) << "word " << k;
        EXPECT_EQ(block[46], -1.0f);
    }
    EXPECT_EQ(releases, 1);
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
