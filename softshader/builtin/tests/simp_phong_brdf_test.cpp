/*
 * Builds a Lambert and Phong BSDF from a simplified shader description and checks the state it
 * prepares at one hit. The helper gets the BSDF from surface_brdf_factory and runs init on a local
 * block, from which the tests then read colours, exponent and lobe weights. The fake hit supplies
 * normal, texture coordinates and texture, and counts the texture-related reads, so an untextured
 * shader can be shown to make none. Further tests cover the default colours, texture placement and
 * shared ownership.
 */
#include "softshader/builtin/simp_phong_brdf.h"
#include "softshader/builtin/texture_placement.h"

#include "softshader/runtime/brdf_deleter.h"

#include <gtest/gtest.h>

#include <memory>

namespace QV {
namespace SWBUILTIN {
namespace {

using SHADER::Brdf_geom;
using SHADER::Brdf_state;
using SHADER::State_sym;

// A hit outside a surface facing up, with texture coordinates and a texture that answers with
// a fixed colour; it counts what the BSDF reads.
class Hit_state : public SHADER::State {
public:
    using SHADER::State::tex2D;
    ~Hit_state() override {}
    SHADER::Vector3 get_vector3(State_sym::Id symbol) const override
    {
        return symbol == State_sym::NORMAL || symbol == State_sym::NORMAL_GEOM ? SHADER::Vector3(0.0f, 0.0f, 1.0f)
                                                                               : SHADER::Vector3();
    }
    SHADER::Vector4 get_vector4(State_sym::Id symbol) const override
    {
        // Counts the read of any four-component symbol; the method is const, hence the mutable
        // counter.
        ++texture_reads;
        return symbol == State_sym::TEXTURE ? SHADER::Vector4(0.25f, 0.5f, 0.0f, 0.0f) : SHADER::Vector4();
    }
    SHADER::Vector4 tex2D(SHADER::Tag texture, const SHADER::Vector2& c) override
    {
        ++lookups;
        looked_up = c;
        // A lookup with a tag other than 9 gets the default vector, so passing the wrong tag
        // changes the Lambert colour.
        return texture == 9 ? SHADER::Vector4(0.5f, 0.25f, 1.0f, 0.0f) : SHADER::Vector4();
    }
    const SHADER::Frame* get_frame() const override { return nullptr; }
    SHADER::Log* get_log() const override { return nullptr; }
    SHADER::Sampler* get_sampler() const override { return nullptr; }

    mutable int texture_reads = 0;
    int lookups = 0;
    SHADER::Vector2 looked_up;
};

struct Prepared {
    std::unique_ptr<SHADER::Brdf> brdf;
    alignas(16) unsigned char block[64] = {};
    Brdf_geom geom;
    // Meaningful once prepare has run init; until then the block is all zeros.
    const Lambert_phong_brdf::State& state() const
    {
        return *reinterpret_cast<const Lambert_phong_brdf::State*>(block);
    }
};

// Returns void and fills p through a pointer because the ASSERT macros of gtest need a void
// function. A failed one leaves this function alone, and the calling test goes on.
void prepare(const SSHAD::Simplify_shader& shader, Hit_state& hit, Prepared* p)
{
    p->brdf.reset(surface_brdf_factory(&shader));
    ASSERT_TRUE(p->brdf);
    ASSERT_LE(p->brdf->get_state_size(), sizeof p->block);
    p->brdf->init(&hit, &p->geom, reinterpret_cast<Brdf_state*>(p->block));
}

SSHAD::Simplify_shader shader_with(qv::math::Color diffuse, qv::math::Color specular, qv::math::Color transparency)
{
    SSHAD::Simplify_shader shader;
    shader.diffuse = diffuse;
    shader.diffuse_coeff = 1.0f;
    shader.specular = specular;
    shader.shininess = 12.0f;
    shader.transparency_color = transparency;
    return shader;
}

// The Lambert colour is diffuse * coefficient * (1 - transparency) per channel: in the second case
// red is 0.8 * 0.5 * 0.5 = 0.2 and green 0.4 * 0.5 * 1 = 0.2. Transparency leaves the Phong colour
// as it is. The largest channel sum there is 0.2 + 0.2 = 0.4, below 1, so no scaling follows.
TEST(Simp_phong_brdf, lambert_and_phong_from_the_simplified_shader)
{
    const qv::math::Color black(0, 0, 0, 0), white(1, 1, 1, 1);
    const struct {
        const char* name;
        qv::math::Color diffuse, specular, transparency;
        float coeff;
        float lambert[3], phong[3];
    } cases[] = {
        // The channel sums reach 1.3, so both colours are scaled by 1 / 1.3.
        {"bright", {0.8f, 0.8f, 0.8f, 1}, {0.5f, 0.5f, 0.5f, 1}, black, 1.0f,
         {0.8f / 1.3f, 0.8f / 1.3f, 0.8f / 1.3f}, {0.5f / 1.3f, 0.5f / 1.3f, 0.5f / 1.3f}},
        {"weighted and partly transparent", {0.8f, 0.4f, 0.2f, 1}, {0.1f, 0.2f, 0.3f, 1}, {0.5f, 0.0f, 0.5f, 1},
         0.5f, {0.2f, 0.2f, 0.05f}, {0.1f, 0.2f, 0.3f}},
        {"fully transparent", {0.8f, 0.4f, 0.2f, 1}, black, white, 1.0f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SSHAD::Simplify_shader shader = shader_with(c.diffuse, c.specular, c.transparency);
        shader.diffuse_coeff = c.coeff;
        Hit_state hit;
        Prepared p;
        prepare(shader, hit, &p);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(p.state().diffuse_state.color[k], c.lambert[k]) << c.name << " " << k;
            EXPECT_FLOAT_EQ(p.state().glossy_state.color[k], c.phong[k]) << c.name << " " << k;
        }
        EXPECT_EQ(p.state().glossy_state.exponent, 12.0f) << c.name;
        EXPECT_EQ(hit.lookups, 0) << "no texture, no lookup";
        EXPECT_EQ(hit.texture_reads, 0) << "no texture, no texture coordinates";
    }
    // Without a description there is no BSDF, so callers have to expect null.
    EXPECT_EQ(surface_brdf_factory(nullptr), nullptr);
}

// A simplified shader only default-constructed has the diffuse mark (-1, -1, -1) and a black
// specular colour: both lobe weights are at most 0 and the BSDF reflects nothing.
TEST(Simp_phong_brdf, a_default_simplified_shader_reflects_nothing)
{
    SSHAD::Simplify_shader shader;
    shader.diffuse = qv::math::Color(-1, -1, -1, -1);
    shader.specular = qv::math::Color(0, 0, 0, 0);
    shader.diffuse_coeff = 1.0f;
    Hit_state hit;
    Prepared p;
    prepare(shader, hit, &p);
    EXPECT_LE(p.state().diffuse_weight, 0.0f);
    EXPECT_EQ(p.state().glossy_weight, 0.0f);
    // Starts at 1, so the zeros below must have been written by eval.
    SHADER::Spectrum value(1.0f);
    p.brdf->eval(p.geom, *reinterpret_cast<const Brdf_state*>(p.block), SHADER::Vector3(0.0f, 0.6f, 0.8f),
                 SHADER::Vector3(0.0f, -0.6f, 0.8f), &value, false, SHADER::SCT_RD | SHADER::SCT_RG);
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(value[1], 0.0f);
}

TEST(Simp_phong_brdf, the_texture_colours_the_lambert_lobe_only)
{
    SSHAD::Simplify_shader shader =
        shader_with({0.4f, 0.4f, 0.4f, 1}, {0.2f, 0.2f, 0.2f, 1}, qv::math::Color(0, 0, 0, 0));
    shader.texture = DB::Tag(9);
    Hit_state hit;
    Prepared p;
    prepare(shader, hit, &p);
    EXPECT_EQ(hit.lookups, 1);
    // The expected position comes from the shared mapping function, so this checks that the BSDF
    // uses that mapping and not what the mapping computes.
    const SHADER::Vector2 placed = map_texture_coordinates(shader, SHADER::Vector2(0.25f, 0.5f));
    EXPECT_EQ(hit.looked_up.x, placed.x);
    EXPECT_EQ(hit.looked_up.y, placed.y);
    // Diffuse 0.4 times the texture (0.5, 0.25, 1). The largest channel sum is 0.4 + 0.2 = 0.6, so
    // neither colour is scaled down.
    const float lambert[3] = {0.2f, 0.1f, 0.4f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(p.state().diffuse_state.color[k], lambert[k]) << k;
        EXPECT_FLOAT_EQ(p.state().glossy_state.color[k], 0.2f) << k;
    }
}

TEST(Simp_phong_brdf, shared_holders_free_it_through_the_deleter)
{
    SSHAD::Simplify_shader shader;
    // A shared_ptr takes its deleter at construction; without one it would apply a plain delete to
    // the BSDF.
    std::shared_ptr<SHADER::Brdf> held(surface_brdf_factory(&shader), Brdf_deleter());
    ASSERT_TRUE(held);
    // Callers size their block by this value; 40 bytes fit the 64-byte block used in the tests
    // above.
    EXPECT_EQ(held->get_state_size(), 40u);
    EXPECT_EQ(held->get_component_flags(), unsigned(SHADER::SCT_RD | SHADER::SCT_RG));
}

} // namespace
} // namespace SWBUILTIN
} // namespace QV
