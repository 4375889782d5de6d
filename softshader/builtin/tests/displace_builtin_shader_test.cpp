/*
 * Runs the displacement shader against a fake state and compares the amount it writes with values
 * worked out by hand, then checks the two texture coordinate mappings on their own. The helper
 * builds a shader, calls initialize_uniform, main and release in that order, and returns the field
 * the shader wrote. The fake state records its lookups, so a case can check where the texture was
 * read as well as the result. The mapping cases share one crop window and vary method, wrapping,
 * mirroring and swap.
 */
#include "softshader/builtin/displace_builtin_shader.h"
#include "softshader/builtin/texture_placement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QV {
namespace SWBUILTIN {
namespace {

using SOFTSHAD::Vector2;
using SOFTSHAD::Vector4;

// A state at one texture coordinate whose texture holds red = u + 10 v at (u, v), and which
// records every lookup.
class Texture_state : public SOFTSHAD::State {
public:
    Vector4 get_vector4(SOFTSHAD::State_sym::Id id) const override
    {
        return id == SOFTSHAD::State_sym::TEXTURE ? texture : Vector4();
    }
    Vector4 tex2D(SOFTSHAD::Tag tag, const Vector2& p) override
    {
        lookups.push_back(p);
        tags.push_back(tag);
        // Red weighs u and v differently, so a swapped or unscaled coordinate changes the result;
        // the 7s would show if another channel were read.
        return Vector4(p.x + 10.0f * p.y, 7.0f, 7.0f, 7.0f);
    }
    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    SOFTSHAD::Log* get_log() const override { return nullptr; }
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }

    Vector4 texture = Vector4(0.25f, 0.5f, 0.0f, 0.0f);
    std::vector<Vector2> lookups;
    std::vector<SOFTSHAD::Tag> tags;
};

class Result_block : public SOFTSHAD::Data_block {
public:
    void* get_field(const char* name) override { return std::strcmp(name, "result") == 0 ? &result : nullptr; }
    void set_result(const char*) override {}
    // Starts at a value no case expects, so a shader that writes nothing fails even where 0 is
    // expected.
    float result = 99.0f;
};

float displace(const SSHAD::Simplify_shader& simplified, Texture_state& state)
{
    // The factory takes a non-const pointer, hence the cast.
    SOFTSHAD::Shader* shader = displace_shader_factory(const_cast<SSHAD::Simplify_shader*>(&simplified));
    Result_block block;
    shader->initialize_uniform(&state);
    shader->main(&state, &block);
    shader->release();
    return block.result;
}

TEST(Displace_builtin_shader, amount_is_the_placed_texture_red_times_the_factor)
{
    struct Case {
        const char* what;
        unsigned int texture;
        float factor;
        float red_at_lookup;
        float expected;
    };
    SSHAD::Simplify_shader placed;
    placed.repu = 2;
    placed.repv = 4;
    // The state's coordinate (0.25, 0.5) lands at (0.5, 2), so red is 0.5 + 20 = 20.5; factor 2
    // then gives 41.
    const float red = 0.25f * 2 + 10.0f * (0.5f * 4); // method 6: (t.x repu, t.y repv)
    const Case cases[] = {
        {"no texture", 0, 3.0f, 0, 0.0f},
        {"factor 0", 5, 0.0f, red, 0.0f},
        {"factor 2", 5, 2.0f, red, 2.0f * red},
        {"negative factor is not clamped", 5, -1.0f, red, -red},
    };
    for (const Case& c : cases) {
        placed.texture = DB::Tag(c.texture);
        placed.displace_factor = c.factor;
        Texture_state state;
        EXPECT_FLOAT_EQ(displace(placed, state), c.expected) << c.what;
        // Tag 0 means no texture and must cause no lookup. Factor 0 with a texture still makes its
        // one lookup, so an early exit on the factor would fail here.
        EXPECT_EQ(state.lookups.size(), c.texture ? 1u : 0u) << c.what;
        if (c.texture) {
            EXPECT_EQ(state.tags[0], SOFTSHAD::Tag(c.texture)) << c.what;
            EXPECT_FLOAT_EQ(state.lookups[0].x, 0.5f) << c.what;
            EXPECT_FLOAT_EQ(state.lookups[0].y, 2.0f) << c.what;
        }
    }
    // No data block slot, no state: nothing is written and nothing breaks.
    SOFTSHAD::Shader* shader = displace_shader_factory(&placed);
    // placed still holds texture 5 and factor -1 from the last case, so main meets the null state
    // with a texture set.
    shader->main(nullptr, nullptr);
    shader->release();
}

TEST(Texture_placement, full_and_linear_mapping)
{
    // The linear columns leave out wrapping, mirroring and clamping. For u = 1.3 the repeat gives
    // 2.6: full keeps 0.6 and lands at 0.1 + 0.4 * 0.6 = 0.34, linear at 0.1 + 0.4 * 2.6 = 1.14.
    struct Case {
        const char* what;
        int method;
        bool u_torus, altu, swap;
        float u, v;
        float full_u, full_v;
        float linear_u, linear_v;
    };
    // repu 2, repv 1; crop window u in [0.1, 0.5], v in [0, 2].
    const Case cases[] = {
        {"method 6 ignores every other field", 6, false, true, true, 1.3f, 0.75f, 2.6f, 0.75f, 2.6f, 0.75f},
        {"wrap keeps the fraction", 0, true, false, false, 1.3f, 0.75f, 0.1f + 0.4f * 0.6f, 1.5f,
         0.1f + 0.4f * 2.6f, 1.5f},
        {"alternate mirrors odd repetitions", 0, true, true, false, 0.7f, 0.25f, 0.1f + 0.4f * (0.999999f - 0.4f),
         0.5f, 0.1f + 0.4f * 1.4f, 0.5f},
        {"clamp without torus", 3, false, false, false, 0.7f, 0.25f, 0.1f + 0.4f * 0.999999f, 0.5f,
         0.1f + 0.4f * 1.4f, 0.5f},
        {"method 3 with torus wraps", 3, true, false, false, 0.7f, 0.25f, 0.1f + 0.4f * 0.4f, 0.5f,
         0.1f + 0.4f * 1.4f, 0.5f},
        {"negative coordinates wrap into [0, 1)", 0, true, false, false, -0.2f, 0.25f, 0.1f + 0.4f * 0.6f, 0.5f,
         0.1f + 0.4f * -0.4f, 0.5f},
        {"alternate: an odd negative repetition mirrors", 0, true, true, false, -0.625f, 0.25f,
         0.1f + 0.4f * (0.999999f - 0.75f), 0.5f, 0.1f + 0.4f * -1.25f, 0.5f},
        {"alternate: an even repetition keeps the fraction", 0, true, true, false, 1.125f, 0.25f,
         0.1f + 0.4f * 0.25f, 0.5f, 0.1f + 0.4f * 2.25f, 0.5f},
        {"swap exchanges the mapped coordinates", 0, true, false, true, 1.3f, 0.75f, 1.5f, 0.1f + 0.4f * 0.6f,
         1.5f, 0.1f + 0.4f * 2.6f},
    };
    // Mirroring expects the repetition number cut toward zero: -0.625 * 2 = -1.25 lies in
    // repetition -1, which is odd, so its fraction 0.75 becomes 0.249999. Rounding down to -2
    // would count as even and keep 0.75.
    for (const Case& c : cases) {
        SSHAD::Simplify_shader s;
        s.repu = 2;
        s.method = c.method;
        s.u_torus = c.u_torus;
        s.v_torus = true;
        s.altu = c.altu;
        s.swap = c.swap;
        s.minu = 0.1f;
        s.maxu = 0.5f;
        s.minv = 0;
        s.maxv = 2;
        const Vector2 full = map_texture_coordinates(s, Vector2(c.u, c.v));
        const Vector2 linear = map_texture_coordinates_linear(s, Vector2(c.u, c.v));
        // The tolerance covers float rounding; it is also wider than the 4e-7 by which 0.999999
        // instead of 1 moves a result in this window.
        EXPECT_NEAR(full.x, c.full_u, 1e-5f) << c.what;
        EXPECT_NEAR(full.y, c.full_v, 1e-5f) << c.what;
        EXPECT_NEAR(linear.x, c.linear_u, 1e-5f) << c.what;
        EXPECT_NEAR(linear.y, c.linear_v, 1e-5f) << c.what;
    }
}

} // namespace
} // namespace SWBUILTIN
} // namespace QV
