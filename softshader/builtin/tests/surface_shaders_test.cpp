// The built-in surface shaders against a state that records what they ask of it: the light
// and occlusion they combine, the rays they trace and the weights of what comes back.
#include "softshader/builtin/surface_shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SWBUILTIN {
namespace {

using SOFTSHAD::Ray_diff_struct;
using SOFTSHAD::Spectrum;
using SOFTSHAD::State_sym;
using SOFTSHAD::Vector2;
using SOFTSHAD::Vector3;
using SOFTSHAD::Vector4;

// A hit on the plane z = 0 seen from above, with fixed light, occlusion and traced colour.
class Recording_state : public SOFTSHAD::State {
public:
    // The flags come from a plain member, so a test can turn the same hit into a shadow ray by
    // assigning it before calling `main`.
    int get_ray_flags() const override { return ray_flags; }
    // Only the refraction depth can be set. Every other ray type reports depth 0, which makes the
    // default state a first hit.
    int get_trace_depth(int type) const override { return type == SOFTSHAD::RAY_REFRACT ? refract_depth : 0; }
    int get_int(State_sym::Id id) const override { return id == State_sym::BACKSIDE ? backside : 0; }
    Vector3 get_vector3(State_sym::Id id) const override
    {
        switch (int(id)) {
        case State_sym::NORMAL: return normal;
        case State_sym::POINT_DX: return Vector3(2.0f, 0.0f, 0.0f);
        case State_sym::POINT_DY: return Vector3(0.0f, 3.0f, 0.0f);
        case 27: return Vector3(2.0f, 0.5f, 0.25f); // the ray length and its derivatives
        // The length of 4 is deliberate input for the tangent shader: normalised it becomes (0, 1,
        // 0), shown as (0.5, 1, 0.5), while an unnormalised vector would give 2.5 in green.
        case State_sym::TEXTURE_TANGENT: return Vector3(0.0f, 4.0f, 0.0f);
        case State_sym::TEXTURE_BINORMAL: return Vector3();
        default: return Vector3();
        }
    }
    Vector4 get_vector4(State_sym::Id id) const override
    {
        switch (int(id)) {
        case State_sym::TEXTURE: return Vector4(0.25f, 0.5f, 0.0f, 0.0f);
        // With the next line this fixes the texture area: |0.5 x 1 - 0.25 x (-0.25)| = 0.5625, the
        // value the texture area case expects.
        case State_sym::TEXTURE_DX: return Vector4(0.5f, 0.25f, 0.0f, 0.0f);
        case State_sym::TEXTURE_DY: return Vector4(-0.25f, 1.0f, 0.0f, 0.0f);
        default: return Vector4();
        }
    }
    void get_ray_diff(Ray_diff_struct* ray) const override { *ray = incoming; }
    void direct_light(bool d, bool g, bool s, Spectrum* dout, Spectrum* gout, Spectrum* sout, Spectrum* sum) override
    {
        // Scale 1 here and 0.5 for the indirect light make the two add up to 1.5 times the base
        // colours, so a shader that leaves one out misses the expected values.
        light("direct", d, g, s, dout, gout, sout, sum, 1.0f);
    }
    void indirect_light(bool d, bool g, bool s, Spectrum* dout, Spectrum* gout, Spectrum* sout, Spectrum* sum) override
    {
        light("indirect", d, g, s, dout, gout, sout, sum, 0.5f);
    }
    float occlusion(const SOFTSHAD::Occlusion_options_struct& options) override
    {
        calls.push_back("occlusion");
        // The importance is kept because the tests check it: it depends on the light gathered
        // before, so a shader has to ask for light first to get it right.
        occlusion_importance.push_back(options.importance);
        return occluded;
    }
    bool trace(const Ray_diff_struct& ray, const SOFTSHAD::Trace_ray_options& options, int,
               SOFTSHAD::Gather_result_struct* gather) override
    {
        calls.push_back("trace");
        // The ray is copied at the time of the call, so later changes by the shader do not alter
        // the record. `traced[i]` and `trace_options[i]` belong to the same call.
        traced.push_back(ray);
        trace_options.push_back(options);
        // The colour is handed over only for a request with exactly one output, named "result" and
        // of colour type. Any other request still returns true but gets nothing written, so the
        // mistake shows up as a wrong result colour.
        if (gather && gather->m_count == 1 && std::string(gather->m_outputs[0].m_def.m_name) == "result" &&
            gather->m_outputs[0].m_type == SOFTSHAD::Type_code::COLOR)
            std::memcpy(gather->m_outputs[0].m_result, &seen, sizeof seen);
        return true;
    }
    using SOFTSHAD::State::tex2D;
    Vector4 tex2D(SOFTSHAD::Tag, const Vector2& c, const Vector2& dx, const Vector2& dy) override
    {
        // The derivatives are recorded with the coordinate, since a test checks that they went
        // through the same placement. The constant grey returned halves whatever it multiplies.
        lookups.push_back({c, dx, dy});
        return Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    }
    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    SOFTSHAD::Log* get_log() const override { return nullptr; }
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }

    struct Lookup {
        Vector2 c, dx, dy;
    };
    int ray_flags = SOFTSHAD::RAY_EYE;
    int refract_depth = 0;
    int backside = 0;
    float occluded = 0.0f;
    Vector3 normal = Vector3(0.0f, 0.0f, 1.0f);
    Vector4 seen = Vector4(0.5f, 0.25f, 1.0f, 1.0f);
    // The direction has length 1 (0.36 + 0.64) and meets the default normal at a cosine of -0.8.
    // With the ray length of 2 the hit point is (1.2, 0, 0.4).
    Ray_diff_struct incoming = {{Vector3(0.0f, 0.0f, 2.0f), Vector3(0.6f, 0.0f, -0.8f)},
                                {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.1f, 0.0f, 0.0f)},
                                {Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.1f, 0.0f)}};
    // Names of the light, occlusion and trace requests in the order made. Texture lookups are not
    // entered here but in `lookups`, so an empty list says nothing about them.
    std::vector<std::string> calls;
    std::vector<Ray_diff_struct> traced;
    std::vector<SOFTSHAD::Trace_ray_options> trace_options;
    std::vector<float> occlusion_importance;
    std::vector<Lookup> lookups;

private:
    // Diffuse (0.2, 0.4, 0.6), glossy (0.1, 0.1, 0.1), specular (1, 1, 1), times `scale`, into
    // the outputs of the parts switched on; the sum of those parts into `sum`.
    void light(const char* name, bool d, bool g, bool s, Spectrum* dout, Spectrum* gout, Spectrum* sout, Spectrum* sum,
               float scale)
    {
        calls.push_back(name);
        const Spectrum diffuse(0.2f * scale, 0.4f * scale, 0.6f * scale), glossy(0.1f * scale), specular(scale);
        Spectrum total(0.0f);
        // A null output is accepted and skipped, so a caller may ask for the sum alone.
        if (d && dout)
            *dout = diffuse;
        if (g && gout)
            *gout = glossy;
        if (s && sout)
            *sout = specular;
        // The sum goes by the switches, not by the pointers: a part that is on counts even when
        // its own output is null. With all three on at scale 1, red is 0.2 + 0.1 + 1 = 1.3.
        for (int i = 0; i < 3; ++i)
            total[i] = (d ? diffuse[i] : 0.0f) + (g ? glossy[i] : 0.0f) + (s ? specular[i] : 0.0f);
        if (sum)
            *sum = total;
    }
};

// The five colour outputs, each preset to a marker.
class Output_block : public SOFTSHAD::Data_block {
public:
    // Without `all` the block offers "result" alone, which lets a test run a shader against a
    // block that lacks the other four fields.
    explicit Output_block(bool all = false) : m_all(all)
    {
        // The arrays have no initialiser of their own, so this loop is what gives them defined
        // contents. No shader under test produces -9, so a value still at -9 was not written.
        for (auto* c : {result, diffuse, glossy, specular, sum})
            for (int i = 0; i < 4; ++i)
                c[i] = -9.0f;
    }
    void* get_field(const char* name) override
    {
        const std::string n = name;
        if (n == "result")
            return result;
        // Null stands for a field the block does not have; an unknown name gets the same answer
        // even when all five are offered.
        if (!m_all)
            return nullptr;
        return n == "diffuse" ? diffuse : n == "glossy" ? glossy : n == "specular" ? specular : n == "sum" ? sum : nullptr;
    }
    void set_result(const char*) override {}
    float result[4], diffuse[4], glossy[4], specular[4], sum[4];

private:
    bool m_all;
};

// Shaders are given up through `release` rather than `delete`, so the smart pointer needs its own
// deleter. A temporary `Shader_ptr` lives to the end of its full expression, long enough for the
// `main` call made on it.
struct Shader_deleter {
    void operator()(SOFTSHAD::Shader* s) const { s->release(); }
};
using Shader_ptr = std::unique_ptr<SOFTSHAD::Shader, Shader_deleter>;

// The tolerance is absolute and covers rounding in sums of a few terms near 1. `what` tells apart
// the cases of a loop in the failure message.
void expect_colour(const float* c, float r, float g, float b, float a, const std::string& what)
{
    EXPECT_NEAR(c[0], r, 1e-5f) << what;
    EXPECT_NEAR(c[1], g, 1e-5f) << what;
    EXPECT_NEAR(c[2], b, 1e-5f) << what;
    EXPECT_NEAR(c[3], a, 1e-5f) << what;
}

// An opaque, matte and untextured material: with transparency and reflectivity at 0 the surface
// shader has no reason to trace. Fields not set here keep what construction gives them, so a test
// that depends on one, such as the repetitions, must set it.
SSHAD::Simplify_shader plain_material()
{
    SSHAD::Simplify_shader s;
    s.ambient = qv::math::Color(0.1f, 0.2f, 0.3f, 1.0f);
    s.transparency = 0.0f;
    s.transparency_color = qv::math::Color(0.0f, 0.0f, 0.0f, 0.0f);
    s.reflectivity = 0.0f;
    s.reflectivity_color = qv::math::Color(0.0f, 0.0f, 0.0f, 0.0f);
    s.texture = DB::Tag();
    s.ior = 1.5f;
    s.fresnel = 1.0f;
    return s;
}

TEST(Surface_shaders, a_shadow_ray_leaves_every_result_black_and_asks_nothing)
{
    const SSHAD::Simplify_shader material = plain_material();
    // The loop relies on the kinds being consecutive numbers between these two enumerators; a kind
    // added outside that range would not be covered.
    for (int type = SURFACE_SHADER; type <= TEXTURE_AREA_SHADER; ++type) {
        Recording_state state;
        // A second bit is set next to the shadow bit, so a shader that compares the flags for
        // equality instead of testing the bit fails here.
        state.ray_flags = SOFTSHAD::RAY_SHADOW | SOFTSHAD::RAY_SPECULAR;
        Output_block block;
        Shader_ptr(surface_shader_factory(Surface_shader_type(type), &material))->main(&state, &block);
        expect_colour(block.result, 0.0f, 0.0f, 0.0f, 0.0f, "kind " + std::to_string(type));
        EXPECT_TRUE(state.calls.empty()) << type;
    }
    Recording_state state;
    state.ray_flags = SOFTSHAD::RAY_SHADOW;
    // All five fields are offered so that the last check can show that only "result" is written on
    // this path; the others keep their marker.
    Output_block block(true);
    Shader_ptr(brdf_surface_shader_factory())->main(&state, &block);
    expect_colour(block.result, 0.0f, 0.0f, 0.0f, 0.0f, "BSDF surface");
    EXPECT_EQ(block.diffuse[0], -9.0f) << "the other outputs are not touched";
}

TEST(Surface_shaders, the_factory_makes_each_kind_and_a_normal_shader_otherwise)
{
    const SSHAD::Simplify_shader material = plain_material();
    // Each call makes a fresh shader owned by the returned pointer. That temporary outlives the
    // cast in the same statement, so the raw pointer from `get` is still valid there.
    auto kind_of = [&](int type) { return Shader_ptr(surface_shader_factory(Surface_shader_type(type), &material)); };
    EXPECT_TRUE(dynamic_cast<Surface_shader*>(kind_of(SURFACE_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Tangent_shader*>(kind_of(TANGENT_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Binormal_shader*>(kind_of(BINORMAL_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Occlusion_shader*>(kind_of(OCCLUSION_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Chrome_shader*>(kind_of(CHROME_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Area_shader*>(kind_of(AREA_SHADER).get()));
    EXPECT_TRUE(dynamic_cast<Texture_area_shader*>(kind_of(TEXTURE_AREA_SHADER).get()));
    // Numbers that name no kind, below and above the range, must yield a usable shader rather than
    // null, because the callers use the result at once.
    for (int type : {int(NORMAL_SHADER), 8, -1, 1000})
        EXPECT_TRUE(dynamic_cast<Normal_shader*>(kind_of(type).get())) << type;
}

TEST(Surface_shaders, diagnostic_shaders_show_their_quantity)
{
    // Directions are shown as 0.5 v + 0.5, so the normal (0, 0, 1) becomes (0.5, 0.5, 1). Areas
    // are shown unscaled and may exceed 1.
    const struct {
        Surface_shader_type type;
        float expected[4];
    } cases[] = {
        {NORMAL_SHADER, {0.5f, 0.5f, 1.0f, 1.0f}},
        {TANGENT_SHADER, {0.5f, 1.0f, 0.5f, 1.0f}},   // normalised first
        {BINORMAL_SHADER, {0.5f, 0.5f, 0.5f, 1.0f}},  // the zero vector as it is
        {AREA_SHADER, {6.0f, 6.0f, 6.0f, 1.0f}},      // |(2,0,0) x (0,3,0)|
        {TEXTURE_AREA_SHADER, {0.5625f, 0.5625f, 0.5625f, 1.0f}},
    };
    for (const auto& c : cases) {
        Recording_state state;
        Output_block block;
        // The material is null: these kinds have to work from the state alone.
        Shader_ptr(surface_shader_factory(c.type, nullptr))->main(&state, &block);
        expect_colour(block.result, c.expected[0], c.expected[1], c.expected[2], c.expected[3],
                      "kind " + std::to_string(c.type));
    }
    Recording_state state;
    // The shader shows the open part, 1 - 0.25 = 0.75, and not the occlusion itself.
    state.occluded = 0.25f;
    Output_block block;
    Shader_ptr(surface_shader_factory(OCCLUSION_SHADER, nullptr))->main(&state, &block);
    expect_colour(block.result, 0.75f, 0.75f, 0.75f, 1.0f, "occlusion");
    ASSERT_EQ(state.occlusion_importance.size(), 1u);
    EXPECT_EQ(state.occlusion_importance[0], 1.0f);
}

TEST(Surface_shaders, the_bsdf_surface_shader_splits_direct_plus_indirect_light)
{
    Recording_state state;
    Output_block block(true);
    Shader_ptr(brdf_surface_shader_factory())->main(&state, &block);
    expect_colour(block.diffuse, 0.3f, 0.6f, 0.9f, 1.0f, "diffuse");
    expect_colour(block.glossy, 0.15f, 0.15f, 0.15f, 1.0f, "glossy");
    expect_colour(block.specular, 1.5f, 1.5f, 1.5f, 1.0f, "specular");
    // Red adds up as 0.3 + 0.15 + 1.5 = 1.95. "result" must carry the same total as "sum", with
    // alpha 1 in every output.
    expect_colour(block.sum, 1.95f, 2.25f, 2.55f, 1.0f, "sum");
    expect_colour(block.result, 1.95f, 2.25f, 2.55f, 1.0f, "result");
    // A block with "result" alone is served as well.
    Output_block only_result;
    // The four other fields come back null from this block, so the shader has to check each
    // pointer before writing and still give the full total.
    Shader_ptr(brdf_surface_shader_factory())->main(&state, &only_result);
    expect_colour(only_result.result, 1.95f, 2.25f, 2.55f, 1.0f, "result alone");
}

// Ambient plus diffuse and glossy light, with the occlusion softening: f for diffuse, 0.8 f + 0.2
// for glossy.
TEST(Surface_shaders, phong_softens_light_by_occlusion_and_traces_nothing_for_an_opaque_matte_material)
{
    const SSHAD::Simplify_shader material = plain_material();
    // Full occlusion halves the diffuse light, and g follows as 0.8 x 0.5 + 0.2 = 0.6. Red is then
    // 0.1 + 0.15 + 0.09 = 0.34. The specular light of 1.5 appears in neither case.
    const struct {
        float occluded;
        float f, g;
    } cases[] = {{0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.6f}};
    for (const auto& c : cases) {
        Recording_state state;
        state.occluded = c.occluded;
        Output_block block;
        Shader_ptr(surface_shader_factory(SURFACE_SHADER, &material))->main(&state, &block);
        // Diffuse 0.3, 0.6, 0.9 and glossy 0.15 from direct plus indirect light.
        expect_colour(block.result, 0.1f + 0.3f * c.f + 0.15f * c.g, 0.2f + 0.6f * c.f + 0.15f * c.g,
                      0.3f + 0.9f * c.f + 0.15f * c.g, 1.0f, "occlusion " + std::to_string(c.occluded));
        EXPECT_TRUE(state.traced.empty());
        ASSERT_EQ(state.occlusion_importance.size(), 1u);
        // The largest diffuse channel is 0.9 and the glossy candidate 0.8 x 0.15 = 0.12. The same
        // importance is expected in both cases, so it must be formed from light not yet softened.
        EXPECT_FLOAT_EQ(state.occlusion_importance[0], 0.9f) << "the largest diffuse channel beats 0.8 glossy";
    }
}

TEST(Surface_shaders, a_textured_ambient_is_looked_up_at_the_placed_coordinate_with_its_derivatives)
{
    SSHAD::Simplify_shader material = plain_material();
    // A non-null tag is what switches the lookup on; its number has no effect on the colour, since
    // the state answers every tag alike.
    material.texture = DB::Tag(5);
    material.repu = 2.0f;
    material.repv = 4.0f;
    // This is `METHOD_REPEAT_ONLY`, which skips wrapping and cropping. It is why v can arrive as
    // 0.5 x 4 = 2, where wrapping would have made it 0.
    material.method = 6;
    Recording_state state;
    Output_block block;
    Shader_ptr(surface_shader_factory(SURFACE_SHADER, &material))->main(&state, &block);
    ASSERT_EQ(state.lookups.size(), 1u);
    EXPECT_FLOAT_EQ(state.lookups[0].c.x, 0.5f);
    EXPECT_FLOAT_EQ(state.lookups[0].c.y, 2.0f);
    // Derivatives scale by the same repetitions as the coordinate: (0.5 x 2, 0.25 x 4) = (1, 1),
    // and for the other axis (-0.25 x 2, 1 x 4) = (-0.5, 4).
    EXPECT_FLOAT_EQ(state.lookups[0].dx.x, 1.0f);
    EXPECT_FLOAT_EQ(state.lookups[0].dx.y, 1.0f);
    EXPECT_FLOAT_EQ(state.lookups[0].dy.x, -0.5f);
    EXPECT_FLOAT_EQ(state.lookups[0].dy.y, 4.0f);
    EXPECT_NEAR(block.result[0], 0.05f + 0.3f + 0.15f, 1e-5f) << "the ambient times the texture";
    // A black ambient is never looked up.
    material.ambient = qv::math::Color(0.0f, 0.0f, 0.0f, 1.0f);
    Recording_state dark;
    Shader_ptr(surface_shader_factory(SURFACE_SHADER, &material))->main(&dark, &block);
    EXPECT_TRUE(dark.lookups.empty());
}

// An index of 1 on a first hit: no Fresnel term, so the weights are the colours themselves.
TEST(Surface_shaders, refraction_and_reflection_weights_follow_the_fresnel_term)
{
    SSHAD::Simplify_shader material = plain_material();
    material.ambient = qv::math::Color(0.0f, 0.0f, 0.0f, 0.0f);
    material.transparency = 1.0f;
    // The ambient is black, so the result holds only light and traced colour, and each weight can
    // be read off it.
    material.transparency_color = qv::math::Color(0.5f, 0.5f, 0.5f, 0.5f);
    material.reflectivity = 1.0f;
    material.reflectivity_color = qv::math::Color(0.25f, 0.5f, 1.5f, 0.0f);
    material.ior = 1.0f;
    {
        Recording_state state;
        Output_block block;
        Shader_ptr(surface_shader_factory(SURFACE_SHADER, &material))->main(&state, &block);
        // The order matters to the checks that follow: the refracted ray is traced first and the
        // reflected one second.
        ASSERT_EQ(state.traced.size(), 2u);
        EXPECT_EQ(state.trace_options[0].ray_type, SOFTSHAD::RAY_REFRACT);
        EXPECT_FLOAT_EQ(state.trace_options[0].importance, 0.5f);
        EXPECT_EQ(state.trace_options[1].ray_type, SOFTSHAD::RAY_REFLECT);
        // The importance is the largest channel of the weight. Here that is 1.5, cut to 1, while
        // the refracted ray has 0.5 in every channel.
        EXPECT_FLOAT_EQ(state.trace_options[1].importance, 1.0f) << "clamped into [0, 1]";
        EXPECT_EQ(state.trace_options[1].ray_dispersal_group, SOFTSHAD::RAY_SPECULAR);
        // The constant is widened from float on purpose; the double 1e36 is a slightly different
        // number and would fail the exact comparison.
        EXPECT_EQ(state.trace_options[1].far_distance, double(1e36f));
        // Phong gives (1 - transparency colour) x ambient 0 + light.
        const float light[3] = {0.3f + 0.15f, 0.6f + 0.15f, 0.9f + 0.15f};
        const float seen[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        // The blue weight is 1.5 in the material but counts as 1 here: the clamp applies to the
        // colour too, not just to the importance. Blue is 1.05 + 0.5 + 1 = 2.55.
        const float reflect[4] = {0.25f, 0.5f, 1.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(block.result[i], light[i] + 0.5f * seen[i] + reflect[i] * seen[i], 1e-5f) << i;
        EXPECT_EQ(block.result[3], 1.0f);
    }
    // Leaving glass at a grazing angle: total internal reflection. The refracted ray turns into
    // a reflected one with weight 0, and the reflection's Fresnel term is 1 times `fresnel`.
    material.ior = 1.5f;
    material.fresnel = 0.5f;
    material.reflectivity_color = qv::math::Color(0.0f, 0.0f, 0.0f, 0.0f);
    Recording_state state;
    // Depth and back side together put the ray inside the glass on its way out, so the index ratio
    // is 1.5. The sine of 0.8 becomes 1.2, beyond 1, and no refracted direction exists.
    state.refract_depth = 1;
    state.backside = 1;
    state.incoming.ray.dir = Vector3(0.8f, 0.0f, -0.6f);
    Output_block block;
    Shader_ptr(surface_shader_factory(SURFACE_SHADER, &material))->main(&state, &block);
    ASSERT_EQ(state.traced.size(), 2u);
    EXPECT_EQ(state.trace_options[0].ray_type, SOFTSHAD::RAY_REFLECT);
    // A weight of 0 does not suppress the ray; it is still traced, which is why two rays are
    // expected above.
    EXPECT_EQ(state.trace_options[0].importance, 0.0f);
    // The reflectivity colour is black, so the whole 0.5 comes from the Fresnel term.
    EXPECT_FLOAT_EQ(state.trace_options[1].importance, 0.5f);
}

TEST(Surface_shaders, chrome_traces_the_mirrored_differential_from_the_hit)
{
    Recording_state state;
    Output_block block;
    Shader_ptr(surface_shader_factory(CHROME_SHADER, nullptr))->main(&state, &block);
    ASSERT_EQ(state.traced.size(), 1u);
    const Ray_diff_struct& ray = state.traced[0];
    // Moved by the length 2 with derivatives 0.5 and 0.25, then mirrored about z.
    EXPECT_NEAR(ray.ray.org.x, 1.2f, 1e-6f);
    EXPECT_NEAR(ray.ray.org.z, 0.4f, 1e-6f);
    EXPECT_NEAR(ray.ray.dir.z, 0.8f, 1e-6f);
    // The transferred origin is the old one plus length times direction derivative plus length
    // derivative times direction: 1 + 2 x 0.1 + 0.5 x 0.6 = 1.5.
    EXPECT_NEAR(ray.dx.org.x, 1.0f + 0.2f + 0.3f, 1e-6f);
    // This is 0.5 x (-0.8). Mirroring changes directions only, so the origin's derivative keeps
    // its negative sign.
    EXPECT_NEAR(ray.dx.org.z, -0.4f, 1e-6f);
    EXPECT_NEAR(ray.dy.org.y, 1.2f, 1e-6f);
    EXPECT_NEAR(ray.dy.org.z, -0.2f, 1e-6f);
    EXPECT_EQ(state.trace_options[0].ray_type, SOFTSHAD::RAY_REFLECT);
    expect_colour(block.result, 0.5f, 0.25f, 1.0f, 1.0f, "the traced colour");
}

// The refracted differential is the derivative of the refracted direction: compared with
// refracting the ray moved a little along its differential.
TEST(Surface_shaders, refracted_differentials_are_the_derivatives_of_the_refracted_direction)
{
    const Vector3 n(0.0f, 0.0f, 1.0f);
    // The direction is not of unit length, and neither it nor the shifted ones below are
    // normalised. The comparison is therefore with the derivative of `refract` as a function of
    // the raw vector.
    const Vector3 d(0.3f, -0.2f, -0.9f);
    const Vector3 e(0.05f, 0.02f, 0.01f);
    // The ratios cover both entering and leaving a denser medium, and all stay below the critical
    // angle for this direction, as the assertion requires.
    for (const float eta : {1.0f / 1.5f, 0.9f, 1.2f}) {
        Ray_diff_struct ray = {{Vector3(), d}, {Vector3(), e}, {Vector3(), Vector3()}};
        ASSERT_TRUE(refract(&ray, n, eta));
        const double h = 1e-3;
        Ray_diff_struct plus = {{Vector3(), d + e * float(h)}, {Vector3(), Vector3()}, {Vector3(), Vector3()}};
        Ray_diff_struct minus = {{Vector3(), d - e * float(h)}, {Vector3(), Vector3()}, {Vector3(), Vector3()}};
        refract(&plus, n, eta);
        refract(&minus, n, eta);
        // A central difference cancels the second-order error. The wide tolerance leaves room for
        // float rounding, which division by the small 2h magnifies.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ray.dx.dir[i], (plus.ray.dir[i] - minus.ray.dir[i]) / (2.0 * h), 2e-3) << eta << " " << i;
    }
    // Beyond the critical angle the ray is mirrored.
    Ray_diff_struct grazing = {{Vector3(), Vector3(0.9f, 0.0f, -0.436f)}, {Vector3(), Vector3()}, {Vector3(), Vector3()}};
    // The sine of 0.9 times 1.5 is 1.35, so there is no refraction. False reports that, and the
    // ray is left holding the mirrored direction, with z turned from -0.436 to 0.436.
    EXPECT_FALSE(refract(&grazing, n, 1.5f));
    EXPECT_NEAR(grazing.ray.dir.z, 0.436f, 1e-6f);
}

TEST(Surface_shaders, dielectric_fresnel_at_normal_incidence_and_beyond_the_critical_angle)
{
    // At normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2 = 0.04.
    EXPECT_NEAR(dielectric_fresnel(1.0f / 1.5f, 1.0f), 0.04f, 1e-6f);
    EXPECT_NEAR(dielectric_fresnel(1.0f / 1.5f, -1.0f), 0.04f, 1e-6f) << "the cosine's sign does not matter";
    // The squared sine is 1 - 0.04 = 0.96, and 2.25 x 0.96 = 2.16 exceeds 1: total reflection,
    // returned as exactly 1.
    EXPECT_EQ(dielectric_fresnel(1.5f, 0.2f), 1.0f);
    // With equal indices there is no boundary to reflect from, whatever the angle.
    EXPECT_NEAR(dielectric_fresnel(1.0f, 0.5f), 0.0f, 1e-7f);
}

} // namespace
} // namespace SWBUILTIN
} // namespace QV
