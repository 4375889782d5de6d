// The C++ back end's plug-in: its name tables, the state-variable access texts with their
// refusals, the generated-shader object it returns, and exact texts of the layout, class and
// declaration printers.
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_cpp/gen_swrc_gen.h"
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_SWRC::Swrc_code_generator_plugin;
using QV::GEN_SWRC::TESTING::generate_swrc;

// Checks how Korvid names become C++ names. The type table and the function table share some
// names, so the flag decides which of two answers such a name gets.
TEST(Swrc_plugin_test, NameTables)
{
    Swrc_code_generator_plugin plugin;
    struct Row {
        const char* name;
        // Passed only to remap_func; the loop over remap_type does not read it.
        bool type_first;
        const char* expected;
    };
    // remap_type is remap_func with the type table only.
    const Row types[] = {{"half2", true, "Vector2"},   {"float", true, "float"},   {"Spectrum", true, "Spectrum"},
                         {"State", true, "State*"},    {"double3x2", true, "Matrix3x2d"}, {"half4x3", true, "Matrix4x3f"},
                         {"Texture2D_sampler_half3", true, "Texture2D_sampler_float3_access"},
                         {"TextureCUBE_sampler_spectrum", true, "TextureCUBE_sampler_spectrum_access"}};
    // The functions return C strings, so the contents are compared and not the pointers.
    for (const Row& row : types)
        EXPECT_STREQ(plugin.remap_type(row.name), row.expected) << row.name;
    // "Texture3D_sampler_half4" gives the access class when types come first and a factory call
    // when they do not. "tex2d" is no type, so it reaches the function table even with the flag
    // set. A name found in neither table comes back as it is, and lookup takes the whole name:
    // "const float3" stays unchanged although "float3" alone becomes "Vector3".
    const Row functions[] = {
        {"Texture3D_sampler_half4", true, "Texture3D_sampler_float4_access"},
        {"Texture3D_sampler_half4", false, "factory->create_texture3D_sampler_float4"},
        {"Texture1D_sampler_half", false, "factory->create_texture1D_sampler_float"},
        {"TextureCUBE_sampler_color", false, "factory->create_textureCUBE_sampler_color"},
        {"float3", false, "float3"},
        {"float3", true, "Vector3"},
        {"tex2d", true, "state->tex2D"},
        {"normalize", true, "normalize"},
        {"is_nan", true, "isnan"},
        {"const float3", true, "const float3"},
    };
    for (const Row& row : functions)
        EXPECT_STREQ(plugin.remap_func(row.name, row.type_first), row.expected) << row.name << " " << row.type_first;
    EXPECT_STREQ(plugin.get_compiler(), "");
    EXPECT_EQ(plugin.get_code_type(), 1);
    EXPECT_STREQ(plugin.get_type(), "Code_generator12_plugin");
}

// Checks the C++ text that reads a state variable, given its number, a mode and the name of the
// state pointer in the generated code.
TEST(Swrc_plugin_test, StateVariableReads)
{
    Swrc_code_generator_plugin plugin;
    struct Row {
        int variable;
        // 0 reads the value itself, 1 its x derivative and 2 its y derivative, seen in the _DX and
        // _DY endings below. Variables without derivatives give the same text whatever the mode,
        // as 16 does with mode 1.
        int mode;
        const char* expected;
    };
    // The rows cover the different shapes of access: a plain getter, an integer turned into a bool
    // by comparing it with 0, a value reached through the frame or its camera, a matrix copied
    // with its transposing tag, the light type turned into a String, and the state pointer itself.
    const Row rows[] = {
        {0, 0, "state->get_vector3(State_sym::POINT)"},
        {0, 2, "state->get_vector3(State_sym::POINT_DY)"},
        {2, 1, "state->get_vector3(State_sym::NORMAL_DX)"},
        {16, 1, "state->get_scalar(State_sym::IMPORTANCE)"},
        {13, 0, "(0!=state->get_int(State_sym::BACKSIDE))"},
        {23, 0, "state->get_frame()->get_scalar(Frame_sym::ANIMATION_TIME)"},
        {36, 0, "state->get_frame()->get_camera()->get_vector2(Camera_sym::CAMERA_OFFSET)"},
        {51, 0, "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG,state->get_world_to_camera())"},
        {75, 0, "String(get_light_type_string(Light_type(state->get_int(State_sym::LIGHT_TYPE))))"},
        {81, 2, "state"},
        {82, 0, "state->lights()"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(plugin.get_state_var(row.variable, row.mode, "state"), row.expected) << row.variable;

    QV::LOG::TESTING::Log_capture log;
    // An unknown number still gives text, built on the state name passed in, and reports the
    // problem through the log. The capture begins after the loop above, so the single line it
    // holds comes from this call.
    EXPECT_EQ(plugin.get_state_var(100, 0, "st"), "st->unknown()");
    // Must stop the test when it fails, because lines[0] is read next.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].module, 154);
    EXPECT_EQ(log.lines[0].number, 1);
    EXPECT_EQ(log.lines[0].text, "unknown state variable 100");
}

// Checks the text that begins an assignment to a state variable, and the refusal for variables a
// shader may not write.
TEST(Swrc_plugin_test, StateVariableWrites)
{
    Swrc_code_generator_plugin plugin;
    // The text ends after the comma with its parenthesis open; the value and the closing
    // parenthesis have to follow it.
    EXPECT_EQ(plugin.set_state_var(2, "state"), "state->set_vector3(State_sym::NORMAL,");
    EXPECT_EQ(plugin.set_state_var(13, "s"), "s->set_int(State_sym::BACKSIDE,");
    struct Row {
        int variable;
        // The message number, which does not follow the variable number: variable 50 is refused
        // with message 27.
        int number;
        const char* text;
    };
    // Message texts are compared letter by letter, so a change of wording in the generator has to
    // be made here too.
    const Row refusals[] = {
        {1, 2, "assignment to const state variable direction"},
        {9, 9, "assignment to const state variable texture_binormal"},
        {50, 27, "assignment to const state variable worl_to_object"},
        {59, 36, "assignment to const state variable camera_to_object"},
        {58, 35, "assignment to const state variable camera_to_world"},
        {80, 75, "assignment to const state variable volume_input"},
        {81, 38, "assignment to const state"},
        {82, 39, "assignment to const state variable"},
    };
    for (const Row& row : refusals) {
        // A new capture for each row keeps the count at one line; a shared one would grow from row
        // to row.
        QV::LOG::TESTING::Log_capture log;
        // A refusal leaves one parenthesis open, just as an accepted write does, so the same
        // closing text balances both.
        EXPECT_EQ(plugin.set_state_var(row.variable, "state"), "(") << row.variable;
        ASSERT_EQ(log.lines.size(), 1u) << row.variable;
        EXPECT_EQ(log.lines[0].module, 154) << row.variable;
        EXPECT_EQ(log.lines[0].number, row.number) << row.variable;
        EXPECT_EQ(log.lines[0].text, row.text) << row.variable;
    }
}

// Compiles a Korvid text and runs the C++ back end on it, so that the tests below can search the
// generated source and declaration.
class Swrc_generate_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session.running()); }
    QV::GEN_SWRC::TESTING::Swrc_code code(const char* text, const std::map<std::string, std::string>& options = {})
    {
        std::string messages;
        auto unit = m_session.compile(text, false, &messages);
        // EXPECT is used because ASSERT returns without a value, which a function with a result
        // does not allow.
        EXPECT_TRUE(unit) << messages;
        return generate_swrc(unit.get(), options);
    }
    // Collects messages for the whole test, so a test that looks for a message clears it just
    // before the call it checks.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
};

// A request that finds no shader is not an error: it succeeds with the usual two parts, both
// empty.
TEST_F(Swrc_generate_test, UnitWithoutTheShaderGivesTwoEmptyParts)
{
    // Two ways to find no shader: the unit has only a function and no name is given, or the unit
    // has shader S while "Other" is asked for. Whether the options are empty also picks the text.
    for (auto options : {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"shader_name", "Other"}}}) {
        const char* text = options.empty() ? "float f(float x) { return x; }\n" : "shader S { void main() { } };\n";
        auto c = code(text, options);
        ASSERT_TRUE(c.made);
        EXPECT_EQ(c.language, "Swrc");
        EXPECT_EQ(c.parts, 2);
        EXPECT_EQ(c.code, "");
        EXPECT_EQ(c.declaration, "");
        EXPECT_EQ(c.code_extension, "cpp");
        EXPECT_EQ(c.declaration_extension, "qv");
    }
}

// Checks the declaration part in full. The requests set no primary output, which does not alter
// these texts.
TEST_F(Swrc_generate_test, DeclarationTexts)
{
    struct Row {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The number of outputs decides the result type: one is written as a bare type, two as a
    // struct with named fields, and none leaves just the space before the name. Defaults are
    // written as plain values, so 0x10 becomes 16, the bool 1 becomes true and a Color becomes its
    // four numbers. A float2 is declared as a vector like a float3, but its default is left out.
    const Row rows[] = {
        {"one float output, no inputs", "shader S { output: float f; void main() { f = 1.0; } };",
         "declare shader\n\tscalar \"S\" (\n\t)\n\tversion 101011010\nend declare\n"},
        {"two outputs", "shader S { output: Color c; float f; void main() { } };",
         "declare shader\n\tstruct {\n\t\tcolor \"c\",\n\t\tscalar \"f\"\n\t}\n\t\"S\" (\n\t)\n\tversion 101011010\nend declare\n"},
        {"no output", "shader S { void main() { } };", "declare shader\n \"S\" (\n\t)\n\tversion 101011010\nend declare\n"},
        {"defaults",
         "shader S { input: float a = 0.25; int b = 0x10; bool c = 1; Color d = Color(1, 0.5, 0.25, 1);\n"
         "  float3 e = float3(1.0, 2.0, 3.0); float2 g = float2(1.0, 2.0); output: float f; void main() { } };",
         "declare shader\n\tscalar \"S\" (\n\t\tscalar \"a\" default 0.25,\n\t\tinteger \"b\" default 16,\n"
         "\t\tboolean \"c\" default true,\n\t\tcolor \"d\" default 1 0.5 0.25 1,\n\t\tvector \"e\" default 1 2 3,\n"
         "\t\tvector \"g\"\n\t)\n\tversion 101011010\nend declare\n"},
    };
    for (const Row& row : rows) {
        auto c = code(row.text);
        EXPECT_EQ(c.declaration, row.expected) << row.name;
    }
}

// Shaders can be requested one at a time as pieces of one source. The first piece carries the
// includes and the last the factory, and helper names take the shader index so that the pieces do
// not clash.
TEST_F(Swrc_generate_test, FactoryAndWrapperNamesFollowTheShaderIndex)
{
    // Only shader A logs, so the log helper is looked for in the requests that generate A.
    const char* text = "shader A { output: Color result; void main() { info(\"a\"); result = Color(1.0, 0.0, 0.0, 1.0); } };\n"
                       "shader B { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n";
    // Without an index or a count the request stands alone: it has both the includes and a
    // factory, the log helper is plain log_0, and the factory needs only a test for index 0.
    auto whole = code(text, {{"primary_output", "result"}});
    EXPECT_NE(whole.code.find("\tformat_log_message(buffer,2048,format);\n"), std::string::npos);
    EXPECT_NE(whole.code.find("log_0(state,(String(\"a\")).c_str())"), std::string::npos) << whole.code;
    EXPECT_NE(whole.code.find("extern \"C\"\n{\n\nQV_DLL_EXPORT qv::base::Plugin* qv_plugin_factory\n\t(unsigned int index,void* context)\n{\n"
                              "    if(!index) {\n        return new QV::SHADER::A_shader_plugin;\n    } else {\n        return 0;\n"
                              "    }\n}\n\n} // extern \"C\"\n"),
              std::string::npos);
    EXPECT_NE(whole.code.find("#include <qv/korvid_runtime.h>"), std::string::npos);

    // First of two: the includes are there, the factory is not, and the log helper becomes
    // log_0_0, with the shader index added to its name.
    auto first = code(text, {{"primary_output", "result"}, {"shader_index", "0"}, {"shader_count", "2"}});
    EXPECT_NE(first.code.find("#include <qv/korvid_runtime.h>"), std::string::npos);
    EXPECT_EQ(first.code.find("qv_plugin_factory"), std::string::npos);
    EXPECT_NE(first.code.find("inline void log_0_0("), std::string::npos);

    // Last of two: no includes, but a factory whose switch covers both shaders, with the shader
    // index as case number. It names A's class as well, although only B is asked for.
    auto second = code(text, {{"primary_output", "result"}, {"shader_index", "1"}, {"shader_count", "2"}, {"shader_name", "B"}});
    EXPECT_EQ(second.code.find("#include"), std::string::npos);
    EXPECT_NE(second.code.find("    switch(index) {\n    case 0:\n        return new QV::SHADER::A_shader_plugin;\n"
                               "    case 1:\n        return new QV::SHADER::B_shader_plugin;\n    default:\n"),
              std::string::npos)
        << second.code;

    // "00" is not the first request, and with a count of 1 it is the last.
    auto zero = code(text, {{"primary_output", "result"}, {"shader_index", "00"}, {"shader_count", "1"}});
    // The index is matched as the text "0" when the includes are decided, so "00" gets none
    // although its value is zero.
    EXPECT_EQ(zero.code.find("#include"), std::string::npos);
    EXPECT_NE(zero.code.find("qv_plugin_factory"), std::string::npos);
}

// Checks how the inputs, defaults and outputs of an ordinary shader are laid out in the generated
// class.
TEST_F(Swrc_generate_test, ShaderClassPieces)
{
    // The sized array with defaults needs storage of its own, the String shows a plain input, and
    // the Color shows an output.
    auto c = code("shader S { input: float w[4] = {1.0, 2.0, 3.0, 4.0}; String name; output: Color result;\n"
                  "  void main() { result = Color(w[0], 0.0, 0.0, 1.0); } };",
                  {{"primary_output", "result"}});
    // An array input has two members: raw_kvd_w holds the four floats and kvd_w is the view the
    // shader reads through. When the data block lacks the field, the defaults are written to the
    // raw storage and the view is then set on it. Members get the kvd_ prefix, while get_field and
    // set_result keep the shader's own names.
    const char* pieces[] = {
        "\tstruct Inputs {\n\t\tArray<float > kvd_w;\n\t\tfloat raw_kvd_w[4];\n\t\tString kvd_name;\n\t};\n",
        "\t\t\tif(input_data && input_data->get_field(\"w\")) {\n\t\t\t\tm_inputs.kvd_w.set_count(4);\n",
        "\t\t\t} else {\n\t\t\t\tm_inputs.raw_kvd_w[0] = 1.0f;\n",
        "\t\t\t\tm_inputs.kvd_w.set_count(4);\n\t\t\t\tm_inputs.kvd_w.set_data(m_inputs.raw_kvd_w);\n",
        "\t\t\t\tm_inputs.kvd_name = String((const char*)input_data->get_field(\"name\"));\n",
        "\t\tVector4& kvd_result;\n\n\t\tResult(Data_block* outputs)\n\t\t\t: kvd_result(*(Vector4*)outputs->get_field(\"result\"))\n"
        "\t\t{\n\t\t\toutputs->set_result(\"result\");\n\t\t}\n",
        "\tvoid main(State* state, const Inputs* inputs, Result* outputs)\n\t{\n\t\t[[maybe_unused]] Result* result = outputs;\n"
        "\t\tLazy_factory factory(state);\n\t\tresult->kvd_result = Vector4(inputs->kvd_w[0], 0.0f, 0.0f, 1.0f);\n\t}\n",
    };
    // Pieces are searched one by one, so this test does not check their order.
    for (const char* piece : pieces)
        EXPECT_NE(c.code.find(piece), std::string::npos) << piece << "\n----\n" << c.code;
}

// With "compile_as_brdf" the class becomes an adapter for the model that the shader's brdf_type
// names, and its outputs go to that model's state instead of to a result of its own.
TEST_F(Swrc_generate_test, BrdfClassPieces)
{
    auto c = code("shader B { input: float k = 0.5; output: float bsdf_diffuse_scalar;\n"
                  "  void main() { bsdf_diffuse_scalar = k; } } { brdf_type(\"Kvd_phong\"); };",
                  {{"compile_as_brdf", "true"}});
    // "Kvd_phong" shows up twice: as the state type that main casts to before writing
    // bsdf_diffuse_scalar, and as the model that new_brdf_instance asks the system for. The
    // ordinary new_instance returns 0, since such a plug-in hands out its object through
    // new_brdf_instance.
    const char* pieces[] = {
        "class Kvd_B : public Kvd_brdf_adapter\n",
        "\tInputs\t\tm_inputs;\n\tconst bool\tm_use_rayglue;\n",
        "\tKvd_B(Data_block* input_data)\n\t\t: m_inputs()\n\t\t, m_use_rayglue(0 == input_data)\n",
        "\t\t{\n\t\t\tmain(state,&m_inputs,result);\n\t\t}\n",
        "\tvoid main(State* state, const Inputs* inputs, Brdf_state* result)\n\t{\n\t\tLazy_factory factory(state);\n"
        "\t\tstatic_cast<Kvd_phong_state*>(result)->bsdf_diffuse_scalar = inputs->kvd_k;\n\t}\n",
        "\tShader* new_instance(Shader_system*, Data_block*) const\n\t{\n\t\treturn 0;\n\t}\n",
        // A refused model leaves the adapter with the plug-in, which releases it.
        "\tBrdf* new_brdf_instance(Shader_system* system, Data_block* arg) const\n\t{\n"
        "\t\tKvd_brdf_adapter* adapter = new Kvd_B(arg);\n\t\tBrdf* brdf = system->get_builtin_brdf(Kvd_phong,adapter);\n"
        "\t\tif (!brdf)\n\t\t\tadapter->release();\n\t\treturn brdf;\n\t}\n",
        "\tvoid delete_brdf_instance(Shader_system* system, Brdf* brdf) const\n\t{\n\t\tsystem->release_builtin_brdf(brdf);\n\t}\n",
    };
    for (const char* piece : pieces)
        EXPECT_NE(c.code.find(piece), std::string::npos) << piece << "\n----\n" << c.code;
    // The outputs live in the model's state, so neither form of result structure may be printed.
    EXPECT_EQ(c.code.find("class Result"), std::string::npos);
    EXPECT_EQ(c.code.find("struct kvd_B_result"), std::string::npos);
}

// Checks the fixed frame around a shader: the banner's shape, the prologue, and the order of the
// parts after the class.
TEST_F(Swrc_generate_test, SourceLayout)
{
    auto c = code("shader L { output: Color result; void main() { } };", {{"primary_output", "result"}});
    const std::string head =
        "*/\n\n#include <climits>\n#include <cfloat>\n#include <cstdio>\n#ifdef _WIN32\n#define snprintf _snprintf\n#endif\n"
        "#include <qv/korvid_runtime.h>\n\n\n#if (101011!=QV_KORVID_RUNTIME_VERSION)\n"
        "/* If this error message is shown, the korvid_runtime\n   headers do not match the Korvid compiler.\n"
        "   Please obtain a correct version of the headers.\n*/\n#error header version mismatch\n#endif\n\n"
        "namespace QV {\n\nusing namespace MATH;\n\ninline Vector4 illumination(Scalar NdotL,Scalar NdotH,Scalar m)\n{\n"
        "    if(NdotL < 0.0)\n        return Vector4(1.0,0.0,0.0,1.0);\n    else\n"
        "        return Vector4(1.0,NdotL,(NdotH < 0.0) ? 0.0 : pow(NdotH,m),1.0);\n}\n\n}\n"
        "\n#ifdef QV_RAY\n#include <cstring>\n#endif\n\n"
        "namespace QV {\n\n#ifdef QV_RAY\nnamespace SOFTSHAD {\n}\n#endif\n\nnamespace SHADER {\n\n"
        "using namespace ARRAY;\nusing namespace MATH;\nusing namespace COLOR;\nusing namespace KVDCOLOR;\n"
        "using namespace TEXTURE;\nusing namespace LIGHT_PROFILE;\nusing namespace SHADER;\nusing namespace RDIFF;\n"
        "using namespace STRING;\nusing namespace SOFTSHAD;\nusing qv::math::max;\nusing qv::math::min;\n\n";
    EXPECT_NE(c.code.find(head), std::string::npos) << c.code;
    // The banner is a box of 79 columns; its closing line ends one further with the "/".
    std::istringstream lines(c.code);
    std::string line;
    // The loop would end early on a text with fewer than five lines, but the search for the head
    // above would already have failed on it.
    for (int i = 0; i < 5 && std::getline(lines, line); ++i)
        EXPECT_EQ(line.size(), i < 4 ? 79u : 80u) << line;
    // The plug-in class, the closing braces, the factory, then the ray-tracer interface.
    const size_t plugin = c.code.find("class L_shader_plugin : public Software_shader_plugin");
    const size_t close = c.code.find("};\n\n\n}\n\n}\n\nextern \"C\"\n{\n", plugin);
    const size_t ray = c.code.find("\n#ifdef QV_RAY\n\nusing namespace QV::SHADER;\n", close);
    EXPECT_NE(plugin, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    EXPECT_NE(ray, std::string::npos);
}

// Checks how the ray tracer's argument structure is turned into the shader's inputs, for a sized
// array and for two unsized ones.
TEST_F(Swrc_generate_test, RayTracerInputsStayInTheirStorage)
{
    // The element types matter: the bool arrays arrive as qvBoolean and are copied one by one,
    // while float3 elements are used in place through a cast pointer that starts at i_points.
    auto c = code("shader R { input: bool flags[4]; bool list[]; float3 points[]; output: float result;\n"
                  "  void main() { result = 1.0; } };",
                  {{"primary_output", "result"}});
    // For flags[4], a count of 7 is cut to 4 and a count of -1 is raised to 0 before the copying
    // loop runs, so the loop stays inside raw_kvd_flags.
    const char* pieces[] = {
        // A count beyond the declared storage is cut to it.
        ("\t\tif (n_flags < 0) n_flags = 0;\n\t\tif (n_flags > 4) n_flags = 4;\n\t\tinputs->kvd_flags.set_count(n_flags);\n"
         "\t\tinputs->kvd_flags.set_data(inputs->raw_kvd_flags);\n\t\tfor (int i = 0; i < n_flags; i++) {\n"),
        // Storage of an unsized array is kept across calls, not made anew on each.
        "\t\tinputs->kvd_list.reserve_owned(n_list);\n",
        "\t\tinputs->kvd_points.set_data(reinterpret_cast<Vector3*>(v_points+i_points));\n",
        // The shadow result is written with the size of the result structure.
        "\t\tQV::SHADER::store_result(shader_result,QV::MATH::Vector4(0.,0.,0.,0.));\n",
        "struct kvd_R_args {\n\tint i_flags;\n\tint n_flags;\n\tqvBoolean v_flags[1];\n",
    };
    for (const char* piece : pieces)
        EXPECT_NE(c.code.find(piece), std::string::npos) << piece << "\n----\n" << c.code;
    // No bool array may be allocated by hand.
    EXPECT_EQ(c.code.find("new bool["), std::string::npos);
    // This shader's result is a single float, so writing a whole Vector4 through the result
    // pointer would run past it.
    EXPECT_EQ(c.code.find("reinterpret_cast<QV::MATH::Vector4*>(shader_result)"), std::string::npos);
}

// Checks that string arguments such as ray kinds and coordinate spaces are settled during
// translation, so the generated code holds constants or direct getters instead of comparing
// strings.
TEST_F(Swrc_generate_test, StateFunctionAndTypeCodeTexts)
{
    struct Row {
        const char* statement;
        const char* expected;
    };
    // Each statement stands in a shader's main method; the text must be in the source.
    const Row rows[] = {
        {"String g = \"glossy\"; bool b = is_ray_dispersal_group(g);",
         "is_ray_dispersal_group(state->get_ray_flags(),RAY_SPECULAR)"},
        {"bool b = is_ray_history_group(\"hull\");", "is_ray_history_group(state->get_ray_flags(),RAY_HULL)"},
        {"int d = get_trace_depth(\"sideways\");",
         "state->get_trace_depth(RAY_EYE|RAY_TRANSPARENT|RAY_REFLECT|RAY_REFRACT|RAY_SHADOW|RAY_OCCLUSION|RAY_ENVIRONMENT)"},
        {"float4x4 m = get_transform(\"light\", \"internal\");",
         "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG,state->get_light_to_internal())"},
        {"float4x4 m = get_transform(\"world\", \"camera\");",
         "Matrix4x4f(Matrix4x4f::TRANSPOSED_COPY_TAG,state->get_world_to_camera())"},
        {"float3 p = transform_point(\"world\", \"internal\", float3(1.0, 2.0, 3.0));",
         "\t\tVector3 kvd_p = Vector3(1.0f, 2.0f, 3.0f);\n"},
        {"float3 p = transform_point(\"object\", \"world\", float3(1.0, 2.0, 3.0));",
         "state->transform_point(State::COORD_OBJECT,State::COORD_WORLD,Vector3(1.0f, 2.0f, 3.0f))"},
        {"Color c = Color(1.0, 0.0, 0.0, 1.0); bool b = get_shader_parameter(\"tint\", c);",
         "state->get_shader_parameter(String(\"tint\"),Type_code::COLOR,&kvd_c)"},
        {"float3x4 m = float3x4(1.0); bool b = get_shader_parameter(\"m\", m);", "Type_code::MATRIX3x4"},
        {"float s = scene_data(\"nowhere\", 0.5, \"data\");", "float kvd_s = 0.5f;"},
        {"float s = 0.0; bool b = get_scene_data(\"qv_object\", s, \"data\");",
         "get_scene_data_0(state,State::OBJECT_DATA,State::SCENE_DATA,Type_code::SCALAR,kvd_s)"},
        {"float2 v = ddy(position.xy * 2.0);",
         "(state->get_vector3(State_sym::POINT_DY))"},
    };
    for (const Row& row : rows) {
        // The statement is followed by an assignment to result, so each row makes a complete
        // shader and its options stay the same.
        const std::string text = std::string("shader F { output: Color result; void main() { ") + row.statement +
                                 " result = Color(0.0, 0.0, 0.0, 1.0); } };";
        auto c = code(text.c_str(), {{"primary_output", "result"}});
        EXPECT_NE(c.code.find(row.expected), std::string::npos) << row.statement << "\n----\n" << c.code;
    }
}

// Checks the C++ printed for a shader's own structures and enumerations. Type names get the prefix
// kvdt_ and members the prefix kvd_.
TEST_F(Swrc_generate_test, UserTypes)
{
    // Outer holds both a structure and an array, so its copy code has to treat the two kinds of
    // member differently.
    auto c = code("struct Inner { float a; };\nstruct Outer { Inner i; float w[2]; };\nenum Mode { first, second = 3 };\n"
                  "shader U { output: Color result; void main() { Outer o; Mode m = second; } };",
                  {{"primary_output", "result"}});
    // An array member is a view onto raw storage in the same object. The copy constructor
    // therefore sets the view on its own raw_kvd_w first and then copies the elements; copying the
    // view itself would leave it on the other object's storage. The text ends after Outer's copy
    // constructor, so what follows it is not checked here.
    const std::string expected =
        "struct kvdt_Inner {\n\n\tfloat kvd_a;\n\n\tkvdt_Inner()\n\t{\n\t}\n\n"
        "\tkvdt_Inner(const kvdt_Inner& other)\n\t{\n\t\tkvd_a = other.kvd_a;\n\t}\n\n"
        "\tkvdt_Inner& operator=(const kvdt_Inner& other)\n\t{\n\t\tif (this == &other)\n\t\t\treturn *this;\n"
        "\t\tkvd_a = other.kvd_a;\n\t\treturn *this;\n\t}\n\n"
        "\tkvdt_Inner(const float& p_kvd_a)\n\t{\n\t\tkvd_a = p_kvd_a;\n\t}\n\n};\n\n"
        "struct kvdt_Outer {\n\n\tkvdt_Inner kvd_i;\n\tfloat raw_kvd_w[2];\tArray<float > kvd_w;\n\n"
        "\tkvdt_Outer()\n\t{\n\t\tkvd_w.set_count(2);\n\t\tkvd_w.set_data(raw_kvd_w);\n\t}\n\n"
        "\tkvdt_Outer(const kvdt_Outer& other)\n\t{\n\t\tkvd_w.set_count(2);\n\t\tkvd_w.set_data(raw_kvd_w);\n"
        "\t\tkvd_i = other.kvd_i;\n\t\tcopy_elements(raw_kvd_w,2,other.kvd_w);\n\t}\n\n";
    EXPECT_NE(c.code.find(expected), std::string::npos) << c.code;
    // An enumerator without a value is printed with the number it gets, here 0, and one with a
    // value keeps it, here 3.
    EXPECT_NE(c.code.find("enum kvdt_Mode {\n\tkvd_first = 0,\n\tkvd_second = 3\n};\n"), std::string::npos) << c.code;
    EXPECT_NE(c.code.find("kvdt_Mode kvd_m = kvd_second;"), std::string::npos) << c.code;
}

// A request without a primary output is reported in the log, with the shader's name.
TEST_F(Swrc_generate_test, MissingPrimaryOutputIsReported)
{
    // Drops what starting the session may have logged, so a match can only come from the call
    // below.
    m_log.clear();
    code("shader Quiet { output: Color result; void main() { } };");
    EXPECT_TRUE(m_log.contains("Primary output not set for shader Quiet"));
}

// A copyright the request gives gets a spacer line and its text in the banner. The options keep
// no empty values, so an empty copyright or primary output is as good as none.
TEST_F(Swrc_generate_test, CopyrightAndPrimaryOutputOptions)
{
    // The shader stays the same for each row; only the two options change.
    const char* text = "shader P { output: Color result; void main() { } };";
    // A box line is 79 columns wide: two for the left edge, 76 spaces and one for the right edge.
    // The closing line below is one longer, with 1 + 78 + 1 characters.
    const std::string spacer = " *" + std::string(76, ' ') + "*\n";
    const std::string generated = " * Generated by the zelvanvesk Korvid compiler.";
    const std::string banner_end = " " + std::string(78, '*') + "/\n";
    struct Row {
        // Null leaves the option out of the request and "" passes it with an empty value; the rows
        // show that both have the same effect. The same holds for primary_output.
        const char* copyright;
        const char* primary_output;
        // The banner's lines from the "Generated" line to its closing line.
        const char* banner_tail;
        bool warned;
    };
    // Pads the text to 78 columns and then adds the right edge: 47 characters, 31 spaces and the
    // "*" make 79.
    const std::string generated_line = generated + std::string(79 - generated.size() - 1, ' ') + "*\n";
    const Row rows[] = {
        {nullptr, nullptr, "", true},
        {nullptr, "", "", true},
        {nullptr, "result", "", false},
        {"", "result", "", false},
        {"(c) Someone", "result", "S(c) Someone\n", false},
        {"(c) Someone", nullptr, "S(c) Someone\n", true},
    };
    for (const Row& row : rows) {
        std::map<std::string, std::string> options;
        if (row.copyright)
            options["user_copyright"] = row.copyright;
        if (row.primary_output)
            options["primary_output"] = row.primary_output;
        // The log is shared by the rows, so without this a warning from an earlier row would be
        // found again in a later one.
        m_log.clear();
        auto c = code(text, options);
        const std::string label = std::string(row.copyright ? row.copyright : "(absent)") + " / " +
                                  (row.primary_output ? row.primary_output : "(absent)");
        std::string tail = row.banner_tail;
        // The empty check guards tail[0]; an empty tail means that the closing line comes directly
        // after the "Generated" line.
        if (!tail.empty() && tail[0] == 'S')
            tail = spacer + tail.substr(1);
        EXPECT_NE(c.code.find(generated_line + tail + banner_end), std::string::npos) << label << "\n" << c.code;
        EXPECT_EQ(m_log.contains("Primary output not set for shader P"), row.warned) << label;
    }
}

} // namespace
