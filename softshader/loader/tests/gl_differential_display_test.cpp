// One Korvid shader drawn twice at the same shading point: its "GL" program by Mesa at the
// centre pixel of the checker's quad, and its "Swrc" code built and loaded by the loader and
// run in this process on a state holding what the GL pipeline gives that pixel (the eye-space
// point, the normal, the first texture coordinate and a one-texel texture). The two colours
// agree within 2/255.
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

} // namespace
} // namespace SOFTSHAD
} // namespace QV
