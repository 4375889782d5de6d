// One Korvid shader drawn twice at the same shading point: its "GL" program by Mesa at the
// centre pixel of the checker's quad, and its "Swrc" code built and loaded by the loader and
// run in this process on a state holding what the GL pipeline gives that pixel (the eye-space
// point, the normal, the first texture coordinate and a one-texel texture). The two colours
// agree within 2/255. A second shader is compared on every pixel of a quad drawn through a
// modelview that turns, shears and moves it, with a bilinear image and a transform between
// spaces, and faults planted in the state each make it disagree. A third loops over two and
// three lights of different kinds and colours, each read from its own uniforms.
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/gl_uniform_names.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <map>
#include <string>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;
using GEN_GL::TESTING::Rgba;

const char* const SOURCE = R"(
shader Differ {
    input:
        texture2D image;
        float gain = 0.25;
    output:
        Color result;
    void main()
    {
        float3 n = normalize(normal);
        float4 uv = texture_coordinate[0];
        Color t = tex2D(image, float2(uv.x, uv.y));
        float s = 0.0;
        for (int i = 0; i < 4; ++i)
            s += 0.0625 * float(i);
        float facing = dot(n, float3(0.0, 0.0, 1.0));
        float lit = 0.5;
        Light_iterator li;
        foreach (li) { lit += 0.25 + li.dot_nl; }
        result = Color(position.x * 4.0 + t.r * gain, uv.y * facing, t.b * (0.25 + s) + position.y, lit * facing);
    }
};
)";

// The checker draws a quad over an 8 by 8 surface with identity matrices, normal +z and texture
// coordinates 0 to 1: its centre pixel is at eye-space (1/8, 1/8, 0) with coordinate 9/16. Its
// light loop runs once, for the one light of its state, which faces away (a dot_nl of 0).
const float PIXEL_POINT = 0.125f;
const float PIXEL_UV = 0.5625f;
const Rgba TEXEL = {200, 100, 48, 255};
const Tag IMAGE_TAG = 9;

class Pixel_state : public State {
public:
    using State::tex2D;
    ~Pixel_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::POINT: return Vector3(PIXEL_POINT, PIXEL_POINT, 0.0f);
        case State_sym::NORMAL:
        case State_sym::NORMAL_GEOM: return Vector3(0.0f, 0.0f, 1.0f);
        default: return Vector3();
        }
    }
    Vector4 get_vector4(State_sym::Id symbol) const override
    {
        return symbol == State_sym::TEXTURE ? Vector4(PIXEL_UV, PIXEL_UV, 0.0f, 1.0f) : Vector4();
    }
    // The one texel wherever it is looked up, as GL's texture of one texel gives it.
    Vector4 tex2D(Tag texture, const Vector2&) override
    {
        return texture == IMAGE_TAG ? Vector4(TEXEL.r / 255.0f, TEXEL.g / 255.0f, TEXEL.b / 255.0f, TEXEL.a / 255.0f)
                                    : Vector4();
    }
    int get_light_count() const override { return 1; }
    Light_sample get_light(int) const override
    {
        Light_sample light;
        light.direction = Vector3(1.0f, 0.0f, 0.0f);
        light.shadow = Vector4(1.0f);
        return light;
    }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }
};

class Block : public Data_block {
public:
    ~Block() override {}
    void* get_field(const char* name) override
    {
        const std::string n = name ? name : "";
        if (n == "image")
            return &image;
        if (n == "gain")
            return &gain;
        return n == "result" ? static_cast<void*>(result) : nullptr;
    }
    void set_result(const char*) override {}
    Tag image = IMAGE_TAG;
    float gain = 0.5f;
    float result[4] = {};
};

int pixel_of(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<int>(std::lround(clamped * 255.0f));
}

TEST(Gl_differential, the_software_plugin_agrees_with_mesa_at_the_pixel)
{
    LOG::TESTING::Log_capture log(0xFFF);
    GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    GEN_GL::TESTING::Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    std::string messages;
    auto unit = session.compile(SOURCE, false, &messages);
    ASSERT_TRUE(unit) << messages;

    const GEN_GL::TESTING::Gl_code gl = GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
    ASSERT_TRUE(gl.made) << log.all_text();
    GEN_GL::TESTING::Draw_inputs inputs;
    inputs.scalars.push_back({"kvd_gain", 0.5f, false});
    inputs.textures.push_back({"kvd_image", TEXEL});
    Rgba drawn{};
    std::string gl_log;
    ASSERT_TRUE(checker.render_centre_with(gl.vertex, gl.fragment, inputs, &drawn, &gl_log))
        << gl_log << "\n" << gl.fragment;

    const GEN_SWRC::TESTING::Swrc_code code =
        GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"primary_output", "result"}, {"shader_name", "Differ"}});
    ASSERT_TRUE(code.made) << log.all_text();
    Scratch scratch;
    Cpp_build_request request;
    request.settings.language = LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
    request.settings.temp_directory = scratch.path();
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = "Differ";
    request.identity = std::to_string(getpid()) + "-gl-1";
    request.source = code.code;
    request.shader_info = "'Differ'";
    Build_directory directory;
    std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
    ASSERT_TRUE(library) << log.all_text();
    std::unique_ptr<Shader_plugin_library> taken =
        Shader_plugin_library::take(std::move(library), "softshader_Differ", "the library", request.shader_info);
    ASSERT_TRUE(taken) << log.all_text();

    Block block;
    Pixel_state state;
    Shader* shader = taken->plugin()->new_instance(nullptr, &block);
    ASSERT_NE(shader, nullptr);
    shader->initialize_uniform(&state);
    shader->main(&state, &block);
    shader->finalize_uniform(&state);
    shader->release();

    const int expected[4] = {drawn.r, drawn.g, drawn.b, drawn.a};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(pixel_of(block.result[k]), expected[k], 2) << "channel " << k << ": " << block.result[k];
    // The pixel is not a trivial one: every channel is strictly between black and white.
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(expected[k], 10) << k;
        EXPECT_LT(expected[k], 245) << k;
    }
}

// ---- Every pixel of a transformed quad, a bilinear image and a transform between spaces.

const char* const WIDE_SOURCE = R"(
shader Wide {
    input:
        texture2D image;
        float gain = 0.25;
    output:
        Color result;
    void main()
    {
        float3 n = normalize(normal);
        float4 uv = texture_coordinate[0];
        Color t = tex2D(image, float2(uv.x, uv.y));
        float3 p = transform_point("internal", "object", position);
        float s = 0.0;
        for (int i = 0; i < 3; ++i)
            s += 0.125 * float(i);
        result = Color(t.r * gain + p.x * 0.25 + 0.25, t.g * 0.5 + n.x + 0.25,
                       t.b * s + p.z * 0.25 + 0.25, t.a * 0.25 + n.z * 0.5);
    }
};
)";

// A 4 by 3 image, row 0 at t = 0, with no two texels alike.
const int IMAGE_W = 4;
const int IMAGE_H = 3;
Rgba image_texel(int x, int y)
{
    return Rgba{static_cast<unsigned char>(20 + 60 * x), static_cast<unsigned char>(30 + 80 * y),
                static_cast<unsigned char>(230 - 17 * x - 41 * y), static_cast<unsigned char>(90 + 40 * ((x + y) % 3))};
}

// The faults a state could bring, each of which the comparison must catch.
enum Planted { NONE = 0, NEAREST_TEXEL, TRANSPOSED_TRANSFORM, UPRIGHT_NORMAL, SHIFTED_COORDINATE };

// GL_LINEAR with GL_REPEAT on GL_RGBA8, as the driver does it, in float; or the nearest texel.
Vector4 lookup(const Vector2& c, bool nearest)
{
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    auto colour = [](const Rgba& t) { return Vector4(t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, t.a / 255.0f); };
    const float u = c.x * IMAGE_W - 0.5f, v = c.y * IMAGE_H - 0.5f;
    if (nearest)
        return colour(image_texel(wrap(static_cast<int>(std::floor(c.x * IMAGE_W)), IMAGE_W),
                                  wrap(static_cast<int>(std::floor(c.y * IMAGE_H)), IMAGE_H)));
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const float a = u - float(x0), b = v - float(y0);
    Vector4 out;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const float w = (dx ? a : 1.0f - a) * (dy ? b : 1.0f - b);
            out = out + colour(image_texel(wrap(x0 + dx, IMAGE_W), wrap(y0 + dy, IMAGE_H))) * w;
        }
    return out;
}

// The quad is drawn through a modelview (row-major here, p' = M p) that turns it a quarter
// about z, shears its depth by x and y and moves it back: it still covers the surface, each
// pixel lies at a depth of its own, and its normal leans.
const float MODELVIEW[4][4] = {{0.0f, -1.0f, 0.0f, 0.0f},
                               {1.0f, 0.0f, 0.0f, 0.0f},
                               {0.25f, -0.125f, 1.0f, -0.5f},
                               {0.0f, 0.0f, 0.0f, 1.0f}};
// Internal (the eye space of the GL program) to object: a scale, a turn and a move.
const float TO_OBJECT[4][4] = {{0.0f, 0.5f, 0.0f, 0.125f},
                               {-0.75f, 0.0f, 0.0f, 0.25f},
                               {0.0f, 0.0f, 1.5f, 0.5f},
                               {0.0f, 0.0f, 0.0f, 1.0f}};

void column_major(const float rows[4][4], float out[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c][r] = rows[r][c];
}

// What the GL pipeline gives one pixel of the transformed quad.
struct Pixel_values {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
};

Pixel_values pixel_values(int px, int py, int size, Planted planted)
{
    // The pixel centre in -1..1; the turned quad puts its vertex (x, y) at (-y, x), so the
    // vertex under the pixel is (sy, -sx), and its coordinate follows from it.
    const float sx = -1.0f + (2.0f * px + 1.0f) / size, sy = -1.0f + (2.0f * py + 1.0f) / size;
    const float vx = sy, vy = -sx;
    const float a = MODELVIEW[2][0], b = MODELVIEW[2][1];
    Pixel_values v;
    v.position = Vector3(-vy, vx, a * vx + b * vy + MODELVIEW[2][3]);
    // The normal matrix (the inverse transpose of the upper block) takes +z to the third row
    // of the block's inverse, (b, -a, 1).
    v.normal = planted == UPRIGHT_NORMAL ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(b, -a, 1.0f);
    const float shift = planted == SHIFTED_COORDINATE ? 0.5f / size : 0.0f;
    v.uv = Vector2((vx + 1.0f) * 0.5f + shift, (vy + 1.0f) * 0.5f);
    return v;
}

class Wide_state : public State {
public:
    using State::tex2D;
    Wide_state(const Pixel_values& values, Planted planted) : m_values(values), m_planted(planted) {}
    ~Wide_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::POINT: return m_values.position;
        case State_sym::NORMAL:
        case State_sym::NORMAL_GEOM: return m_values.normal;
        default: return Vector3();
        }
    }
    Vector4 get_vector4(State_sym::Id symbol) const override
    {
        return symbol == State_sym::TEXTURE ? Vector4(m_values.uv.x, m_values.uv.y, 0.0f, 1.0f) : Vector4();
    }
    Vector4 tex2D(Tag texture, const Vector2& c) override
    {
        return texture == IMAGE_TAG ? lookup(c, m_planted == NEAREST_TEXEL) : Vector4();
    }
    Matrix4x4f get_transform(int from, int to) const override
    {
        if (from != COORD_WORLD || to != COORD_OBJECT)
            return Matrix4x4f(Matrix4x4f::IDENTITY_TAG);
        Matrix4x4f m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = m_planted == TRANSPOSED_TRANSFORM ? TO_OBJECT[c][r] : TO_OBJECT[r][c];
        return m;
    }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }

private:
    Pixel_values m_values;
    Planted m_planted;
};

// Builds the "Swrc" code of the unit into a loaded plug-in.
std::unique_ptr<Shader_plugin_library> build_plugin(const SYNTAX_TREE::Compilation_unit* unit, const char* name,
                                                    const Scratch& scratch, Build_directory& directory)
{
    const GEN_SWRC::TESTING::Swrc_code code =
        GEN_SWRC::TESTING::generate_swrc(unit, {{"primary_output", "result"}, {"shader_name", name}});
    if (!code.made)
        return nullptr;
    Cpp_build_request request;
    request.settings.language = LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
    request.settings.temp_directory = scratch.path();
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = name;
    request.identity = std::to_string(getpid()) + "-gl-" + name;
    request.source = code.code;
    request.shader_info = std::string("'") + name + "'";
    std::unique_ptr<Checked_library> library = build_cpp_library(directory, request);
    if (!library)
        return nullptr;
    return Shader_plugin_library::take(std::move(library), std::string("softshader_") + name, "the library",
                                       request.shader_info);
}

// The largest difference, in steps of 1/255, between the plug-in run on each pixel's state
// and the pixels Mesa drew, over all pixels and channels.
int worst_difference(const Software_shader_plugin* plugin, const std::vector<Rgba>& drawn, int size, Planted planted,
                     std::string* where)
{
    int worst = 0;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            Block block;
            Wide_state state(pixel_values(px, py, size, planted), planted);
            Shader* shader = plugin->new_instance(nullptr, &block);
            if (!shader)
                return 256;
            shader->initialize_uniform(&state);
            shader->main(&state, &block);
            shader->finalize_uniform(&state);
            shader->release();
            const Rgba& pixel = drawn[std::size_t(py) * size + px];
            const int expected[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
            for (int k = 0; k < 4; ++k) {
                const int difference = std::abs(pixel_of(block.result[k]) - expected[k]);
                if (difference > worst) {
                    worst = difference;
                    *where = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") channel " +
                             std::to_string(k) + ": " + std::to_string(pixel_of(block.result[k])) + " against " +
                             std::to_string(expected[k]);
                }
            }
        }
    return worst;
}

TEST(Gl_differential, every_pixel_agrees_through_transforms_and_a_bilinear_image)
{
    LOG::TESTING::Log_capture log(0xFFF);
    GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    GEN_GL::TESTING::Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    std::string messages;
    auto unit = session.compile(WIDE_SOURCE, false, &messages);
    ASSERT_TRUE(unit) << messages;
    const GEN_GL::TESTING::Gl_code gl = GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
    ASSERT_TRUE(gl.made) << log.all_text();

    GEN_GL::TESTING::Draw_inputs inputs;
    inputs.scalars.push_back({"kvd_gain", 0.5f, false});
    GEN_GL::TESTING::Uniform_image image{"kvd_image", IMAGE_W, IMAGE_H, {}, true};
    for (int y = 0; y < IMAGE_H; ++y)
        for (int x = 0; x < IMAGE_W; ++x)
            image.texels.push_back(image_texel(x, y));
    inputs.images.push_back(image);
    GEN_GL::TESTING::Uniform_matrix4 to_object{"camera_to_object", {}};
    column_major(TO_OBJECT, to_object.m);
    inputs.matrices4.push_back(to_object);
    inputs.has_modelview = true;
    column_major(MODELVIEW, inputs.modelview);
    std::vector<Rgba> drawn;
    std::string gl_log;
    ASSERT_TRUE(checker.render_all_with(gl.vertex, gl.fragment, inputs, &drawn, &gl_log)) << gl_log << "\n"
                                                                                          << gl.fragment;
    const int size = GEN_GL::TESTING::Gl_program_checker::surface_size();
    ASSERT_EQ(drawn.size(), std::size_t(size) * size);

    Scratch scratch;
    Build_directory directory;
    std::unique_ptr<Shader_plugin_library> taken = build_plugin(unit.get(), "Wide", scratch, directory);
    ASSERT_TRUE(taken) << log.all_text();

    std::string where;
    EXPECT_LE(worst_difference(taken->plugin(), drawn, size, NONE, &where), 2) << where;

    // Each fault a state could bring shows in the pixels.
    const struct {
        Planted planted;
        const char* name;
    } faults[] = {{NEAREST_TEXEL, "nearest texel"},
                  {TRANSPOSED_TRANSFORM, "transposed transform"},
                  {UPRIGHT_NORMAL, "normal not leaned"},
                  {SHIFTED_COORDINATE, "coordinate half a pixel off"}};
    for (const auto& fault : faults)
        EXPECT_GT(worst_difference(taken->plugin(), drawn, size, fault.planted, &where), 2) << fault.name;

    // The pixels are not trivial: no channel is saturated, and they differ from pixel to pixel.
    std::set<std::uint32_t> distinct;
    for (const Rgba& pixel : drawn) {
        for (int value : {int(pixel.r), int(pixel.g), int(pixel.b), int(pixel.a)}) {
            EXPECT_GT(value, 5);
            EXPECT_LT(value, 250);
        }
        distinct.insert(std::uint32_t(pixel.r) << 24 | std::uint32_t(pixel.g) << 16 | std::uint32_t(pixel.b) << 8 |
                        pixel.a);
    }
    EXPECT_GT(distinct.size(), std::size_t(size) * 4);
}

// ---- A light loop over the lights of a group compile.

const char* const LIT_SOURCE = R"(
shader Lit {
    output:
        Color result;
    void main()
    {
        float3 n = normalize(normal);
        Color sum = Color(0.0, 0.0, 0.0, 0.0);
        float turn = 0.0;
        Light_iterator li;
        foreach (li) {
            float d = li.dot_nl;
            if (d < 0.0)
                d = 0.0;
            sum += li.contribution * (0.25 + 0.5 * d) / (1.0 + 0.5 * li.distance);
            turn += 0.0625 * (li.direction.x + 1.0) + 0.03125 * li.point.y;
        }
        result = Color(sum.r, sum.g, sum.b + turn, 0.25 + 0.5 * n.z * sum.g);
    }
};
)";

struct Scene_light {
    int type; // 0 point, 1 spot, 2 infinite, 3 planar
    Vector3 position;
    Vector3 direction;
    Vector3 colour;
};

// A point light, an infinite one and a spot, each of its own colour, over the quad.
const Scene_light LIGHTS[] = {
    {0, Vector3(0.5f, -0.25f, 1.0f), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.6f, 0.2f, 0.1f)},
    {2, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.3f, 0.2f, -1.0f), Vector3(0.1f, 0.5f, 0.2f)},
    {1, Vector3(-0.5f, 0.5f, 0.75f), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.15f, 0.1f, 0.5f)},
};

enum Light_fault { LIGHTS_AS_GIVEN = 0, COLOURS_SWAPPED, LAST_LIGHT_MISSING };

float length_of(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// What a renderer's light loop gives a surface point for one light.
Light_sample sample_light(const Scene_light& light, const Vector3& colour, const Vector3& point,
                          const Vector3& normal)
{
    Light_sample sample;
    const Vector3 to_surface(point.x - light.position.x, point.y - light.position.y, point.z - light.position.z);
    sample.point = light.position;
    sample.distance = length_of(to_surface);
    if (light.type == 2 || light.type == 3) {
        const float l = length_of(light.direction);
        sample.direction = Vector3(-light.direction.x / l, -light.direction.y / l, -light.direction.z / l);
    } else {
        sample.direction = Vector3(-to_surface.x / sample.distance, -to_surface.y / sample.distance,
                                   -to_surface.z / sample.distance);
    }
    sample.dot_nl = sample.direction.x * normal.x + sample.direction.y * normal.y + sample.direction.z * normal.z;
    sample.contribution = Vector4(colour.x, colour.y, colour.z, 1.0f);
    sample.raw_contribution = sample.contribution;
    sample.shadow = Vector4(1.0f);
    return sample;
}

class Lit_state : public State {
public:
    Lit_state(const Vector3& point, int lights, Light_fault fault) : m_point(point), m_lights(lights), m_fault(fault) {}
    ~Lit_state() override {}
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::POINT: return m_point;
        case State_sym::NORMAL:
        case State_sym::NORMAL_GEOM: return Vector3(0.0f, 0.0f, 1.0f);
        default: return Vector3();
        }
    }
    int get_light_count() const override { return m_fault == LAST_LIGHT_MISSING ? m_lights - 1 : m_lights; }
    Light_sample get_light(int index) const override
    {
        int colour = index;
        if (m_fault == COLOURS_SWAPPED && index < 2)
            colour = 1 - index;
        return sample_light(LIGHTS[index], LIGHTS[colour].colour, m_point, Vector3(0.0f, 0.0f, 1.0f));
    }
    const Frame* get_frame() const override { return nullptr; }
    Log* get_log() const override { return nullptr; }
    Sampler* get_sampler() const override { return nullptr; }

private:
    Vector3 m_point;
    int m_lights;
    Light_fault m_fault;
};

// The largest difference over every pixel of the quad (identity matrices: pixel centres at
// eye-space (x, y, 0) facing +z) between the plug-in and Mesa's pixels.
int worst_lit_difference(const Software_shader_plugin* plugin, const std::vector<Rgba>& drawn, int size, int lights,
                         Light_fault fault, std::string* where)
{
    int worst = 0;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const Vector3 point(-1.0f + (2.0f * px + 1.0f) / size, -1.0f + (2.0f * py + 1.0f) / size, 0.0f);
            Block block;
            Lit_state state(point, lights, fault);
            Shader* shader = plugin->new_instance(nullptr, &block);
            if (!shader)
                return 256;
            shader->initialize_uniform(&state);
            shader->main(&state, &block);
            shader->finalize_uniform(&state);
            shader->release();
            const Rgba& pixel = drawn[std::size_t(py) * size + px];
            const int expected[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
            for (int k = 0; k < 4; ++k) {
                const int difference = std::abs(pixel_of(block.result[k]) - expected[k]);
                if (difference > worst) {
                    worst = difference;
                    *where = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") channel " +
                             std::to_string(k) + ": " + std::to_string(pixel_of(block.result[k])) + " against " +
                             std::to_string(expected[k]);
                }
            }
        }
    return worst;
}

TEST(Gl_differential, a_light_loop_over_two_and_three_lights_agrees_light_by_light)
{
    LOG::TESTING::Log_capture log(0xFFF);
    GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    GEN_GL::TESTING::Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    std::string messages;
    auto unit = session.compile(LIT_SOURCE, false, &messages);
    ASSERT_TRUE(unit) << messages;
    Scratch scratch;
    Build_directory directory;
    std::unique_ptr<Shader_plugin_library> taken = build_plugin(unit.get(), "Lit", scratch, directory);
    ASSERT_TRUE(taken) << log.all_text();
    const int size = GEN_GL::TESTING::Gl_program_checker::surface_size();

    const struct {
        int lights;
        const char* list; // the group's light names, one per light
    } groups[] = {{2, "bulb, sun"}, {3, "bulb, sun, spot"}};
    for (const auto& group : groups) {
        SCOPED_TRACE(group.list);
        const GEN_GL::TESTING::Gl_code gl =
            GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"lights", group.list}});
        ASSERT_TRUE(gl.made) << log.all_text();
        GEN_GL::TESTING::Draw_inputs inputs;
        for (int i = 0; i < group.lights; ++i) {
            const Scene_light& light = LIGHTS[i];
            const Vector3* values[3] = {&light.position, &light.direction, &light.colour};
            const int vector_value[3] = {0, 1, 3};
            for (int k = 0; k < 3; ++k)
                inputs.vectors3.push_back({GEN_GL::light_uniform_name(unsigned(i), GEN_GL::LIGHT_LOOP_VALUES[vector_value[k]]),
                                           values[k]->x, values[k]->y, values[k]->z});
            inputs.scalars.push_back(
                {GEN_GL::light_uniform_name(unsigned(i), GEN_GL::LIGHT_LOOP_VALUES[2]), float(light.type), true});
        }
        std::vector<Rgba> drawn;
        std::string gl_log;
        ASSERT_TRUE(checker.render_all_with(gl.vertex, gl.fragment, inputs, &drawn, &gl_log))
            << gl_log << "\n" << gl.fragment;
        ASSERT_EQ(drawn.size(), std::size_t(size) * size);

        std::string where;
        EXPECT_LE(worst_lit_difference(taken->plugin(), drawn, size, group.lights, LIGHTS_AS_GIVEN, &where), 2)
            << where << "\n" << gl.fragment;
        // A light taking another's colour, or a light left out, shows in the pixels.
        EXPECT_GT(worst_lit_difference(taken->plugin(), drawn, size, group.lights, COLOURS_SWAPPED, &where), 2);
        EXPECT_GT(worst_lit_difference(taken->plugin(), drawn, size, group.lights, LAST_LIGHT_MISSING, &where), 2);
        for (const Rgba& pixel : drawn)
            for (int value : {int(pixel.r), int(pixel.g), int(pixel.b), int(pixel.a)}) {
                EXPECT_GT(value, 5);
                EXPECT_LT(value, 250);
            }
    }
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
