// Korvid names as GLSL names and the order in which user structures are declared.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;

// GoogleTest builds a new fixture for each test, so no log text, session or plugin state carries
// over from one test to the next. Units and generators are locals of the test bodies and are
// therefore destroyed before the session and plugin they were made with.
class Gl_types_test : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test tries to compile
    // without a running session.
    void SetUp() override { ASSERT_TRUE(m_session.running()); }
    Unit compile(const char* text)
    {
        // ASSERT macros need a function that returns void, so this helper records non-fatal
        // failures and still returns the unit. A caller therefore has to assert the unit itself
        // before dereferencing it.
        std::string messages;
        Unit unit = m_session.compile(text, false, &messages);
        EXPECT_TRUE(unit) << messages;
        if (unit) {
            // A unit can come back non-null and still carry errors, so both are checked. The
            // compiler's messages are attached to either failure.
            EXPECT_TRUE(unit->get_errors().empty()) << messages;
        }
        return unit;
    }
    // Declared first, so it is constructed before the session and destroyed after it.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_code_generator_plugin m_plugin;
};

// Each part exercises one rule: Outer needs Inner declared before it, Mode has to vanish into int,
// weights carries an array size, and the double underscore in my__col has to shrink because GLSL
// reserves names containing two underscores in a row.
const char* const STRUCTS =
    "enum Mode { mode_a, mode_b };\n"
    "struct Inner { float3 pos; Mode mode; };\n"
    "struct Outer { Inner in_field; float weights[4]; Color my__col; };\n"
    "shader S { input: Outer o; output: Color result; void main() { result = o.my__col; } };\n";

TEST_F(Gl_types_test, StructuresFollowTheStructuresTheyUseAndEnumsAreInts)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    // Listed users first: the order must still put Inner before Outer.
    auto list = generator.get_unit_type_definitions();
    std::reverse(list.begin(), list.end());
    // With fewer than two entries the reversal would change nothing, and the order check below
    // would prove nothing.
    ASSERT_GE(list.size(), 2u);
    generator.generate_user_types(list);
    const std::string text = generator.code_string();
    // Structure names stay as written while fields gain the kvd_ prefix: float3 pos becomes vec3
    // kvd_pos, and Mode mode becomes int kvd_mode.
    const size_t inner = text.find("struct Inner {\n\tvec3 kvd_pos;\n\tint kvd_mode;\n};\n\n");
    // The array size stays behind the field name, and my__col loses one underscore as well as
    // gaining the prefix.
    const size_t outer =
        text.find("struct Outer {\n\tInner kvd_in_field;\n\tfloat kvd_weights[4];\n\tvec4 kvd_my_col;\n};\n\n");
    // Both positions must be known before they are compared: npos is the largest size_t, so a
    // missing Outer would otherwise satisfy the less-than check.
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    EXPECT_LT(inner, outer);
    // Searching from inner + 1 skips the declaration already found. The field of type Inner inside
    // Outer does not match, since no struct keyword precedes it there.
    EXPECT_EQ(text.find("struct Inner", inner + 1), std::string::npos) << "declared twice";
    // The search is case-sensitive, so the field kvd_mode does not trip it.
    EXPECT_EQ(text.find("Mode"), std::string::npos) << "an enumeration is no declaration";
    EXPECT_EQ(generator.remap_type("Mode"), "int");
}

TEST_F(Gl_types_test, NameRemapping)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    struct Case {
        const char* kind;
        const char* name;
        const char* expected;
    };
    // My__type is not declared in the unit, yet its underscores are still collapsed. The variable
    // a__b gets no kvd_ prefix here, so remap_variable_id is not what adds the prefix seen in
    // declarations. String literals may map to a symbol, as light_spot does, or straight to a
    // number, as eye does.
    const Case cases[] = {
        {"type", "float3", "vec3"},
        {"type", "Outer", "Outer"},
        {"type", "Texture2D_sampler_float4", "sampler2D"},
        {"type", "My__type", "My_type"},
        {"func", "lerp", "mix"},
        {"func", "float2", "vec2"},
        {"var", "a__b", "a_b"},
        {"lit", "light_spot", "LIGHT_SPOT"},
        {"lit", "eye", "10"},
        {"lit", "nothing", "0"},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        // The last branch takes whatever is not type, func or var, so a new kind needs its own
        // branch ahead of it.
        const std::string got = kind == "type"   ? generator.remap_type(c.name)
                                : kind == "func" ? generator.remap_function(c.name)
                                : kind == "var"  ? generator.remap_variable_id(c.name)
                                                 : generator.map_string_literal(c.name);
        EXPECT_EQ(got, c.expected) << c.kind << " " << c.name;
    }
    // Valid indices run from 0 to count - 1. The values just outside, -1 and count, must give the
    // placeholder name instead of failing.
    EXPECT_EQ(generator.get_type_name_by_index(-1), "_invalid_type_");
    EXPECT_EQ(generator.get_type_name_by_index(unit->get_instance_type_list().get_count()), "_invalid_type_");
    // With an empty list, index 0 would equal the count and be out of range itself.
    ASSERT_GT(unit->get_instance_type_list().get_count(), 0);
    EXPECT_NE(generator.get_type_name_by_index(0), "_invalid_type_");
}

TEST_F(Gl_types_test, TypeNameOfANodeEndsInOneBlank)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    // The test owns the node, which is built directly from a type name and does not come from the
    // compiled unit.
    std::unique_ptr<QV::SYNTAX_TREE::St_node> node(
        QV::SYNTAX_TREE::St_node::create_from_type_name("float3x2", "t.kvd"));
    ASSERT_TRUE(node);
    generator.generate_type_name(node.get());
    // The comparison covers the whole buffer, so the generator must be fresh. The closing blank
    // lets a declared name follow directly, and float3x2 comes out as the square mat3.
    EXPECT_STREQ(generator.code_string(), "mat3 ");
}

} // namespace

namespace {

TEST_F(Gl_types_test, VertexProgramFeedsTheVaryingsTheShaderReads)
{
    Unit unit = compile("shader Stateful { output: Color result; void main() {\n"
                        "  float4 uv = texture_coordinate[0]; float3 t = texture_tangent_u[0];\n"
                        "  result = Color(normal.x + t.x + motion.x, uv.x, uv.y, 1.0); } };\n");
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->get_shader_decl(0));
    // The usage the compiler records for this body, set here so that the test does not
    // depend on which analysis typed the unit.
    bool* usage = unit->get_shader_decl(0)->state_variable_usage;
    // These writes go into the array held by the unit's shader declaration, so they stay set for
    // all the versions generated in the loop below. The plain shader at the end is a separate unit
    // and is unaffected.
    for (int id : {QV::GEN_GL::SV_NORMAL, QV::GEN_GL::SV_TEXTURE_COORDINATE, QV::GEN_GL::SV_TEXTURE_TANGENT_U,
                   QV::GEN_GL::SV_MOTION})
        usage[id] = true;
    ASSERT_TRUE(unit);
    struct Case {
        const char* version;
        const char* present;
        const char* absent;
    };
    // Adjacent literals join into one string, so a row also fixes the order of its lines and
    // allows nothing between them. The rows follow the language versions: 110 declares varying and
    // calls ftransform(), 130 declares out, and 150 spells out the matrix product.
    const Case cases[] = {
        {"110", "varying vec3 position;\nvarying vec3 normal;\nvarying vec4 tex_coord0;\n", "invariant"},
        {"110", "\tgl_Position = ftransform();\n\tposition = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
                "\tgl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;\n"
                "\tnormal = gl_NormalMatrix * gl_Normal;\n\ttex_coord0 = gl_MultiTexCoord0;\n", nullptr},
        {"110", "\ttex_tangent=(gl_ModelViewMatrix*vec4(gl_MultiTexCoord4.xyz,0.0)).xyz;\n", nullptr},
        {"110", "varying vec3 motion;\n", nullptr},
        {"130", "out vec3 position;\nout vec3 normal;\n", "in vec4 gl_MultiTexCoord0"},
        {"140", "invariant gl_Position;\n", "uniform mat4 gl_ModelViewMatrix"},
        {"150", "\tgl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n", "gl_MultiTexCoord5;"},
    };
    for (const Case& c : cases) {
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"glsl_version", c.version}});
        ASSERT_TRUE(code.made);
        EXPECT_NE(code.vertex.find(c.present), std::string::npos) << c.version << "\n" << code.vertex;
        // A null absent entry means the row has nothing to exclude.
        if (c.absent) {
            EXPECT_EQ(code.vertex.find(c.absent), std::string::npos) << c.version << "\n" << code.vertex;
        }
    }
    // A shader that reads no state gets the position varying only.
    Unit plain = compile("shader P { output: Color result; void main() { result = Color(1.0,1.0,1.0,1.0); } };\n");
    ASSERT_TRUE(plain);
    auto code = QV::GEN_GL::TESTING::generate_gl(plain.get(), {});
    // The blank line and main directly after the position varying show that no other varying was
    // declared in between.
    EXPECT_NE(code.vertex.find("varying vec3 position;\n\nvoid main()"), std::string::npos) << code.vertex;
    EXPECT_EQ(code.vertex.find("normal"), std::string::npos) << code.vertex;
}

TEST_F(Gl_types_test, StateVariableForms)
{
    Unit unit = compile("shader P { output: Color result; void main() { result = Color(1.0,1.0,1.0,1.0); } };\n");
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    // The results take several forms: a member of state, a computed expression, a bare name such
    // as a matrix, or the whole state for 81.
    EXPECT_EQ(generator.remap_state_variable(3), "state.normal");
    EXPECT_EQ(generator.remap_state_variable(11), "(dot(state.direction,state.normal))");
    EXPECT_EQ(generator.remap_state_variable(20), "refracted_ior");
    EXPECT_EQ(generator.remap_state_variable(45), "camera_to_object");
    EXPECT_EQ(generator.remap_state_variable(70), "state.light_to_surface");
    EXPECT_EQ(generator.remap_state_variable(81), "state");
    m_log.clear();
    // An id without a mapping yields an empty string and a log message. The log was cleared just
    // before, so the message must come from this call.
    EXPECT_EQ(generator.remap_state_variable(82), "");
    EXPECT_TRUE(m_log.contains("Unmapped state variable 82"));
    // The usage queries below depend on this call. The shader body reads no state, yet
    // SV_OBJECT_TO_CAMERA must still count as used, which matches the object_to_camera uniform
    // expected by the fragment test for an empty list of used ids.
    generator.setup_state_usage(generator.get_selected_shader());
    EXPECT_FALSE(generator.is_state_var_used(QV::GEN_GL::SV_ORIGIN));
    EXPECT_TRUE(generator.is_state_var_used(QV::GEN_GL::SV_OBJECT_TO_CAMERA));
    EXPECT_FALSE(generator.is_state_var_used(QV::GEN_GL::SV_INTERNAL_TO_CAMERA));
    // The name is cut at the first separator: cutting at the bracket instead would leave a.b.
    EXPECT_EQ(QV::GEN_GL::base_name_from_variable_name("a.b[2]"), "a");
    EXPECT_EQ(QV::GEN_GL::base_name_from_variable_name("plain"), "plain");
}

} // namespace

namespace {

TEST_F(Gl_types_test, FragmentFrameFollowsShaderTypeOptionsAndStateUse)
{
    Unit unit = compile("shader P { output: Color result; void main() { result = Color(1.0,1.0,1.0,1.0); } };\n");
    ASSERT_TRUE(unit);
    bool* usage = unit->get_shader_decl(0)->state_variable_usage;
    struct Case {
        std::map<std::string, std::string> options;
        std::vector<int> used;
        const char* present;
        const char* absent;
    };
    // With ids 49 and 51 both set, world_to_camera must be declared once, which is why the absent
    // text is that line twice in a row. The row for 56 and 60 fixes the order of four matrices and
    // the blank line that ends the block.
    const Case cases[] = {
        {{}, {}, "\tfloat importance;\n", "bool inside;"},
        {{{"two_sided", "true"}}, {}, "\tbool inside;\n\tbool backside;\n", nullptr},
        {{}, {}, "uniform mat4 object_to_camera;\nuniform mat4 camera_to_object;\n", "ndc_to_raster"},
        {{}, {49, 51}, "uniform mat4 world_to_camera;\n", "uniform mat4 world_to_camera;\nuniform mat4 world_to_camera;"},
        {{}, {56, 60}, "uniform mat4 object_to_raster;\nuniform mat4 ndc_to_raster;\nuniform mat4 camera_to_object;\n"
                    "uniform mat4 camera_to_raster;\n\n",
         nullptr},
        {{{"glsl_version", "130"}}, {}, "in vec3 position;\n", "out vec4 gl_FragColor"},
        {{{"shader_type", "surface"}}, {}, "\tgl_FragColor = P_eval(state);\n}\n", "entry_point"},
        {{{"shader_type", "environment"}}, {},
         "\tstate.direction = reflect(state.direction,state.normal);\n\treturn P_eval(state);\n",
         nullptr},
        {{{"shader_type", "environment"}}, {}, "\tgl_FragColor = internal_environment_shader_entry_point(state);\n",
         nullptr},
        {{{"shader_type", "light"}, {"generate_main", "true"}}, {},
         "gl_FragColor = vec4(P_eval(state).kvd_contribution,1.0);\n", nullptr},
        {{{"use_oit", "true"}}, {}, "#version 110\n#extension GL_ARB_texture_rectangle : enable\n", nullptr},
        {{{"glsl_version", "120"}}, {}, "uniform float differential_scale = 1.0;\n", "texture(_qmc"},
        {{{"glsl_version", "130"}}, {}, "return texture(_qmc_sample_iterator_texture_4,vec3(s,t,r)).rgba;", nullptr},
        {{{"max_number_of_sample_iterations", "8"}}, {}, "const int MAX_NUMBER_OF_SAMPLE_ITERATIONS = 8;\n",
         nullptr},
    };
    for (const Case& c : cases) {
        // The flags live in the unit and outlast a case, so without this reset 49 and 51 would
        // still be set when the row for 56 and 60 runs. The loop names the member itself because a
        // range-for cannot walk the bare pointer usage.
        for (bool& used : unit->get_shader_decl(0)->state_variable_usage)
            used = false;
        for (int id : c.used)
            usage[id] = true;
        auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), c.options);
        ASSERT_TRUE(code.made);
        EXPECT_NE(code.fragment.find(c.present), std::string::npos) << c.present << "\n" << code.fragment;
        if (c.absent) {
            EXPECT_EQ(code.fragment.find(c.absent), std::string::npos) << c.absent << "\n" << code.fragment;
        }
    }
    // The body is translated: no stand-in colour, no warning about one.
    m_log.clear();
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {});
    EXPECT_FALSE(m_log.contains("not translated"));
    // The shader's own colour is all ones, so this black literal cannot stem from its body.
    EXPECT_EQ(code.fragment.find("return vec4(0.0,0.0,0.0,1.0);"), std::string::npos) << code.fragment;
}

} // namespace

namespace {

TEST_F(Gl_types_test, LightProfileBlockOnlyForShadersWithAProfileInput)
{
    // The body never reads profile, so declaring an input of this type must be enough to bring in
    // the block.
    Unit profiled = compile("shader P { input: Light_profile profile; output: Color result;\n"
                            "  void main() { result = Color(1.0,1.0,1.0,1.0); } };\n");
    ASSERT_TRUE(profiled);
    for (const char* version : {"110", "130"}) {
        auto code = QV::GEN_GL::TESTING::generate_gl(profiled.get(), {{"glsl_version", version}});
        EXPECT_NE(code.fragment.find("struct Light_profile {\n    sampler2D sampler;"), std::string::npos);
        EXPECT_NE(code.fragment.find("vec4 lookup_light_profile(\n    in Light_profile profile,\n    State state,"),
                  std::string::npos);
        // GLSL reserves the word inline, and version 1.10 offers texture2DLod to vertex shaders
        // only, so neither may appear in this fragment code.
        EXPECT_EQ(code.fragment.find("inline"), std::string::npos);
        EXPECT_EQ(code.fragment.find("texture2DLod"), std::string::npos);
    }
    Unit plain = compile("shader P { output: Color result; void main() { result = Color(1.0,1.0,1.0,1.0); } };\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(QV::GEN_GL::TESTING::generate_gl(plain.get(), {}).fragment.find("Light_profile"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Gl_types_test, InputsBecomeUniformsWithTheirArraySizes)
{
    // The arrays cover three ways to get a size: weights states 3, listed takes 2 from its
    // initializer, and none[0] is expected to come out with 2 elements, as GLSL has no zero-length
    // arrays. Default values such as 1.0 for k are not written into the uniform, and a texture
    // gets a second uniform for its properties.
    Unit unit = compile("shader P { input: float k = 1.0; Color tint; float weights[3] = { 0.25, 0.5, 0.25 };\n"
                        "  float listed[] = { 1.0, 2.0 }; float none[0]; texture2D image;\n"
                        "  output: Color result; void main() { result = tint * k; } };\n");
    ASSERT_TRUE(unit);
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {});
    for (const char* expected : {"uniform float kvd_k;\n", "uniform vec4 kvd_tint;\n",
                                 "uniform float kvd_weights[3];\n", "uniform float kvd_listed[2];\n",
                                 "uniform float kvd_none[2];\n",
                                 "uniform sampler2D kvd_image; uniform vec4 kvd_image_props;\n"})
        EXPECT_NE(code.fragment.find(expected), std::string::npos) << expected << "\n" << code.fragment;
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    // This call has to come before the lookups, which read the sizes it records. Keys are the
    // source names without the kvd_ prefix.
    generator.record_array_sizes();
    ASSERT_NE(generator.get_inputs().get_value("weights"), nullptr);
    EXPECT_EQ(*generator.get_inputs().get_value("weights"), 3);
    EXPECT_EQ(*generator.get_inputs().get_value("none"), 2);
    // A value of -1 marks a parameter that is not an array, whereas an unknown name gives a null
    // pointer. That is why the first lookup in each table is asserted before it is dereferenced.
    EXPECT_EQ(*generator.get_inputs().get_value("k"), -1);
    EXPECT_EQ(generator.get_inputs().get_value("absent"), nullptr);
    ASSERT_NE(generator.get_outputs().get_value("result"), nullptr);
    EXPECT_EQ(*generator.get_outputs().get_value("result"), -1);
    // A light gets its own uniforms after its inputs.
    auto light = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", "light"}});
    EXPECT_NE(light.fragment.find("uniform mat4  kvd_light0_light_internal_to_light;\n"), std::string::npos);
    // This looks at the earlier code, generated without a shader type, to show that light uniforms
    // stay out of it.
    EXPECT_EQ(code.fragment.find("kvd_light0_light_type"), std::string::npos);
}

} // namespace
