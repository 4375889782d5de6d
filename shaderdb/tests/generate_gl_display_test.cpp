// Scene shaders turned into GLSL by the shader database, checked by glslangValidator, linked in
// the OpenGL driver and drawn.
#include "compiler/back_gl/testing/gl_program_check.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;

namespace {

// The default is black, so colour in the drawn pixel can only come from the value set on the
// instance.
const char* const TINT = R"(
shader Tint {
    input:
        Vector3 tint = Vector3(0.0, 0.0, 0.0);
    output:
        Color result;
    void main() { result = Color(tint[0], tint[1], tint[2], 1.0); }
};
)";

// The defaults are white and 1.0, which would draw plain white. A lost attachment or a lost factor
// therefore changes the pixel.
const char* const DIM = R"(
shader Dim {
    input:
        Color c = Color(1.0, 1.0, 1.0, 1.0);
        float k = 1.0;
    output:
        Color result;
    void main() { result = Color(c.r * k, c.g * k, c.b * k, 1.0); }
};
)";

class Generate_gl : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        // The module hands out a general interface, while the tests call generate_shader on the
        // manager class, so a different implementation has to stop the test here.
        manager = dynamic_cast<Graph_library_manager*>(module->get_shaderdb());
        ASSERT_NE(manager, nullptr);
    }
    Tag declaration(const char* name, const char* text)
    {
        auto* source = new FUNCSOURCE::Function_source_code;
        source->set_source_code(text);
        source->set_source_type(".kvd");
        const Tag source_tag = t.store(source);
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        // Only the output is declared by hand. The inputs exist in the source text and, as
        // attributes, on the instances built in the test.
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
        return t.store(decl, name);
    }
    static std::string part(VSDK::IGenerated_shader* shader, int index)
    {
        // One extra byte leaves room for the terminating zero, which the conversion to std::string
        // below relies on to find the end.
        std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(index)) + 1);
        shader->get_source_code(index, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }

    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    Graph_library_manager* manager = nullptr;
    DB::TESTING::Map_transaction t;
};

TEST_F(Generate_gl, scene_shaders_draw_what_they_compute)
{
    // Drawing needs a working OpenGL driver; without one the test fails at once with the checker's
    // reason.
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    const Tag tint_decl = declaration("Tint", TINT);
    const Tag dim_decl = declaration("Dim", DIM);
    auto* tint = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(tint_decl));
    auto* colour = new ATTR::Attribute(ATTR::TYPE_VECTOR3, "tint");
    const float rgb[3] = {1.0f, 0.5f, 0.25f};
    // Copies three floats, which is the size of the vector type the attribute was created with.
    std::memcpy(colour->set_values(), rgb, sizeof rgb);
    tint->get_input().attach(ATTR::Attribute_ptr(colour));
    const Tag tint_tag = t.store(tint, "tint");
    auto* dim = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(dim_decl));
    auto* c = new ATTR::Attribute(ATTR::TYPE_COLOR, "c");
    // Input c gets no value of its own; it reads the output "result" of the tint instance. This
    // makes a graph of two nodes, and compiling dim has to pull tint in.
    c->add_attachment(ATTR::Attachment(nullptr, tint_tag, "result", false));
    dim->get_input().attach(ATTR::Attribute_ptr(c));
    auto* k = new ATTR::Attribute(ATTR::TYPE_SCALAR, "k");
    *reinterpret_cast<float*>(k->set_values()) = 0.5f;
    dim->get_input().attach(ATTR::Attribute_ptr(k));
    const Tag dim_tag = t.store(dim, "dim");

    Shaderdb_options request;
    request.set_opt_shader_tag(dim_tag);
    request.set_opt_shader_name(get_shader_inst_name(&t, dim_tag));
    request.set_opt_shader_type("surface");
    Interface_ptr<VSDK::IGenerated_shader> shader(manager->generate_shader(&t, "GL", request));
    ASSERT_TRUE(shader) << log.all_text();
    // Part 0 is used as the vertex shader and part 1 as the fragment shader, so both must exist
    // before they are read.
    ASSERT_GE(shader->get_source_code_count(), 2);
    const std::string vertex = part(shader.get(), 0);
    const std::string fragment = part(shader.get(), 1);
    std::string problems;
    // The validator is optional and is skipped where it is not installed. The driver's own compile
    // and link below is required either way.
    if (QV::GEN_GL::TESTING::have_glslang()) {
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(vertex, "vert", &problems)) << problems;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(fragment, "frag", &problems)) << problems << fragment;
    }
    ASSERT_TRUE(checker.compile_and_link(vertex, fragment, &problems)) << problems << fragment;
    // The instances' values reach the program as uniforms named after their nodes.
    const std::string tint_uniform = "kvd" + get_shader_inst_name(&t, tint_tag) + "_tint";
    const std::string k_uniform = "kvd" + get_shader_inst_name(&t, dim_tag) + "_k";
    // The semicolon right after the name matters: the uniforms are declared without an initial
    // value, so the program has to be given the values before it draws.
    EXPECT_NE(fragment.find("uniform vec3 " + tint_uniform + ";"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("uniform float " + k_uniform + ";"), std::string::npos) << fragment;
    Rgba pixel{};
    ASSERT_TRUE(checker.render_centre(vertex, fragment, {{k_uniform, 0.5f, false}},
                                      {{tint_uniform, 1.0f, 0.5f, 0.25f}}, &pixel, &problems))
        << problems;
    // Tint's (1, 0.5, 0.25) times 0.5 gives 127.5, 63.75 and 31.875 on a scale of 255. The
    // tolerance of 2 covers the driver's rounding.
    EXPECT_NEAR(pixel.r, 128, 2);
    EXPECT_NEAR(pixel.g, 64, 2);
    EXPECT_NEAR(pixel.b, 32, 2);
}

} // namespace
