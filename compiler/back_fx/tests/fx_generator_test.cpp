// The effect generator's name tables, option set-up and exact texts, and the faults it mends:
// a shader name that names no shader, the double rows of one HLSL request reaching another
// request, array sizes and numbers that follow the locale.
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_fx/fx_gen.h"
#include "base/system/testing/decimal_comma_locale.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/compiler_options.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using QV::GEN_FX::Fx_code_generator;
using QV::GEN_FX::Fx_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;
namespace FX = QV::GEN_FX;
namespace T = QV::GEN_FX::TESTING;
typedef std::map<std::string, std::string> Options;

// Holds a set of options for the tests that construct a generator directly. The object is given
// back with release() and not deleted. A test declares the holder before the generator, so the
// options outlive it, and a holder must not be copied, or the object would be released twice.
struct Options_holder {
    // Both name and value are passed as text, just as the generator is to read them; numbers and
    // switches are not converted here.
    explicit Options_holder(const Options& values) : options(new QV::COMPILER::Compiler_options)
    {
        for (const auto& value : values)
            options->set(value.first.c_str(), value.second.c_str());
    }
    ~Options_holder() { options->release(); }
    QV::COMPILER::Compiler_options* options;
};

// Shared by the generator tests: a running compiler session, and short ways from a shader's text
// to its effect and to one section of that effect.
class Fx_generator_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session.running()); }
    // Can return null. An assertion can not leave a function that returns a value, so the failure
    // is only recorded here and the caller has to check the unit before using it.
    Unit compile(const char* text)
    {
        std::string messages;
        Unit unit = m_session.compile(text, false, &messages);
        EXPECT_TRUE(unit) << messages;
        return unit;
    }
    // Returns an empty string when the shader does not compile. The failure is recorded by then,
    // so a later check that some text is absent can pass without hiding it.
    std::string effect(const char* text, const Options& options)
    {
        Unit unit = compile(text);
        if (!unit)
            return std::string();
        T::Fx_code code = T::generate_fx(unit.get(), options);
        EXPECT_TRUE(code.made);
        return code.text;
    }
    // The lines of `text` from the first that begins with `first` up to the first empty line.
    static std::string section(const std::string& text, const std::string& first)
    {
        // The line break put in front ties the match to the start of a line. Text on the very
        // first line of the effect is therefore not found.
        const size_t start = text.find("\n" + first);
        if (start == std::string::npos)
            return std::string();
        const size_t end = text.find("\n\n", start + 1);
        // The length takes in the line break that ends the section but not the empty line after
        // it: from "x\nab\n\ny" with `first` "ab" comes "ab\n". When no empty line follows, the
        // rest of the text is returned.
        return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
    }
    // Constructed before the session and destroyed after it, so the session never exists without
    // it.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
};

// A shader without inputs and without reads of the state, so in the tests that use it the effect
// varies with the options alone.
const char* const PLAIN = "shader Plain { output: Color result; void main() { result = Color(1.0, 0.5, 0.25, 1.0); } };\n";

// The small text functions, tried at their edges: empty text, no match, overflow and null.
TEST(Fx_text_helpers, Table)
{
    EXPECT_EQ(FX::map_string_literal_number(""), "0");
    // 3014 equals 97*25 + 98*5 + 99, the codes of a, b and c weighted by powers of five, and a
    // single letter gives its own code, 120 for x.
    EXPECT_EQ(FX::map_string_literal_number("abc"), "3014");
    EXPECT_EQ(FX::map_string_literal_number("x"), "120");
    EXPECT_EQ(FX::bytes_to_nibbles("AZ"), "415a");
    // No leading zero is added, so the tab gives one digit where A and Z give two each.
    EXPECT_EQ(FX::bytes_to_nibbles("\t"), "9");
    EXPECT_EQ(FX::bytes_to_nibbles("\xe9"), "ffffffe9");
    // The name is cut at the first bracket or dot, so of arr[3].x only arr is left.
    EXPECT_EQ(FX::base_name_from_variable_name("arr[3].x"), "arr");
    EXPECT_EQ(FX::base_name_from_variable_name("a.b"), "a");
    EXPECT_EQ(FX::base_name_from_variable_name("plain"), "plain");
    std::string text = "a\tb\tc";
    FX::find_and_replace("\t", "\\t", text);
    EXPECT_EQ(text, "a\\tb\\tc");
    std::string same = "aa";
    // The replacement contains the text looked for. The search has to go on behind what it just
    // inserted: the two letters become four, and the call ends.
    FX::find_and_replace("a", "aa", same);
    EXPECT_EQ(same, "aaaa");
    // An empty search text would match at every position; it changes nothing.
    FX::find_and_replace("", "x", same);
    EXPECT_EQ(same, "aaaa");
    // The last argument says whether the two are exchanged. This is how the order of a matrix and
    // a vector in a product can follow the target.
    EXPECT_EQ(FX::reorder_args("a", "b", true), "b, a");
    EXPECT_EQ(FX::reorder_args("a", "b", false), "a, b");
    // Digits are read up to the first character that is none, and text without leading digits
    // gives 0, so a bad option value can not be told from a real zero.
    EXPECT_EQ(FX::read_int_option("12abc"), 12);
    EXPECT_EQ(FX::read_int_option("abc"), 0);
    EXPECT_EQ(FX::read_int_option("-3"), -3);
    // A number too large for an int stops at INT_MAX and does not wrap round to some other value.
    EXPECT_EQ(FX::read_int_option("99999999999999"), INT_MAX);
    EXPECT_EQ(FX::read_int_option(nullptr), 0);
}

// The names the plugin maps by itself, without a unit or options. What depends on the target is
// left to the generator, tested next.
TEST(Fx_plugin, NameTables)
{
    Fx_code_generator_plugin plugin;
    EXPECT_STREQ(plugin.get_language_name(), "FX");
    EXPECT_STREQ(plugin.get_name(), "Fx_code_generator_plugin");
    EXPECT_EQ(plugin.get_version(), 1);
    struct Row {
        const char* name;
        const char* function;
        const char* type;
    };
    // Function and type names go through different tables: illumination becomes lit only where it
    // is called and stays as it is as a type. A name in neither table, such as my_function, comes
    // back unchanged.
    const Row rows[] = {
        {"Color", "float4", "float4"},       {"Spectrum", "float3", "float3"}, {"texture2D", "sampler2D", "sampler2D"},
        {"illumination", "lit", "illumination"}, {"operator*", "mul", "operator*"}, {"tex2d", "tex2D", "tex2d"},
        {"String", "int", "int"},            {"my_function", "my_function", "my_function"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(plugin.remap_func(row.name), row.function) << row.name;
        EXPECT_EQ(plugin.remap_type(row.name), row.type) << row.name;
    }
    EXPECT_EQ(Fx_code_generator_plugin::remap_var_id("x"), "kvd_x");
    EXPECT_EQ(Fx_code_generator_plugin::remap_var_id("state"), "state");
    // Like "state" itself, this name gets no prefix, though it only begins with the same letters.
    EXPECT_EQ(Fx_code_generator_plugin::remap_var_id("statement"), "statement");
}

// Two generators over one unit and one plugin, for HLSL and for CgFX, so that each difference in
// the names comes from the options.
TEST_F(Fx_generator_test, GeneratorRemapsNamesByTarget)
{
    Unit unit = compile("enum Mode { mode_a, mode_b };\nstruct Foo { float a; };\n"
                        "shader S { input: Mode m = mode_a; output: Color result; void main() { Foo f = Foo(1.0);"
                        " result = Color(f.a, 0.0, 0.0, 1.0); } };\n");
    ASSERT_TRUE(unit);
    Fx_code_generator_plugin plugin;
    Options_holder hlsl(Options{{"format", "HLSL"}});
    Fx_code_generator h(&plugin, unit.get(), hlsl.options);
    // The unit's structure Foo is built through a function with a name of its own for HLSL, while
    // CgFX, further down, keeps the name Foo. The generator knows both Foo and the enumeration
    // Mode from the unit.
    EXPECT_EQ(h.remap_function("Foo"), "__Foo_ctor");
    EXPECT_EQ(h.remap_function("Color"), "float4");
    EXPECT_EQ(h.remap_type("Mode"), "int");
    // HLSL gets the float type in place of the double one; CgFX keeps double3.
    EXPECT_EQ(h.remap_type("double3"), "float3");
    // Each part of a selector gets the prefix by itself, not just the first one.
    EXPECT_EQ(h.remap_variable_selector("a.b.c"), "kvd_a.kvd_b.kvd_c");
    EXPECT_EQ(h.remap_variable_selector("a"), "kvd_a");
    // The leading state keeps its name because it is the parameter of the generated functions; the
    // part after it is still prefixed.
    EXPECT_EQ(h.remap_variable_selector("state.x"), "state.kvd_x");
    // No format is given, and without one the generator takes the CgFX path.
    Options_holder cgfx(Options{});
    Fx_code_generator c(&plugin, unit.get(), cgfx.options);
    EXPECT_EQ(c.remap_function("Foo"), "Foo");
    EXPECT_EQ(c.remap_type("Mode"), "int");
    EXPECT_EQ(c.remap_type("double3"), "double3");
    // There are three outcomes: "eye" has a number of its own, "light_spot" has a name that is
    // written instead, and a text in neither group gets the number computed from its characters,
    // 120 for x.
    EXPECT_EQ(c.map_string_literal("eye"), "10");
    EXPECT_EQ(c.map_string_literal("light_spot"), "LIGHT_SPOT");
    EXPECT_EQ(c.map_string_literal("x"), "120");
}

// State variables are written as expressions, and the options for the internal space, the sides
// and the light normal pick which one.
TEST_F(Fx_generator_test, StateVariablesFollowInternalSpaceAndSides)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    Fx_code_generator_plugin plugin;
    // Each row has its own options, which reach a generator only through its constructor, so the
    // loop makes a new generator for each row.
    struct Case {
        Options options;
        int id;
        const char* text;
    };
    // Expected wherever the source and the target space are the same: world to internal when the
    // internal space is the world, and internal to camera by default, as the internal space is the
    // camera then.
    const char* const identity = "float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)";
    // The first two rows show how an option decides whether a value is read at all: without
    // two_sided the back side is the constant false, with it a member of the state.
    const Case cases[] = {
        {{}, FX::SV_BACKSIDE, "false"},
        {{{"two_sided", "true"}}, FX::SV_BACKSIDE, "state.backside"},
        {{{"internal_space", "world"}}, FX::SV_WORLD_TO_INTERNAL, identity},
        {{{"internal_space", "world"}}, FX::SV_OBJECT_TO_INTERNAL, "__object_to_world"},
        {{}, FX::SV_INTERNAL_TO_WORLD, "__camera_to_world"},
        {{}, FX::SV_INTERNAL_TO_CAMERA, identity},
        {{}, FX::SV_ANIMATION_TIME, "__animation_time"},
        {{}, FX::SV_RAY_TYPE, "10"},
        {{{"shader_type", "light"}}, FX::SV_RAY_SHADER, "2"},
        {{}, FX::SV_DOT_ND, "(dot(state.direction, state.normal))"},
        {{}, FX::SV_LIGHT_NORMAL, "state.light_to_surface"},
        {{{"use_light_normal", "true"}}, FX::SV_LIGHT_NORMAL, "state.light_normal"},
    };
    for (const Case& c : cases) {
        Options_holder options(c.options);
        Fx_code_generator generator(&plugin, unit.get(), options.options);
        EXPECT_EQ(generator.remap_state_variable(c.id), c.text) << c.id;
    }
}

// Reads the generator's settings back after construction: first the defaults, then how format and
// matrix order depend on each other, then values that are out of range or can not be used.
TEST_F(Fx_generator_test, OptionSetUp)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    Fx_code_generator_plugin plugin;
    {
        // The block ends the life of this generator and its options before the next ones are made.
        Options_holder none(Options{});
        Fx_code_generator g(&plugin, unit.get(), none.options);
        EXPECT_FALSE(g.is_hlsl());
        EXPECT_FALSE(g.swap_matrix_multiply());
        EXPECT_FALSE(g.internal_space_is_world());
        EXPECT_EQ(g.vertex_profile(), "vs_3_0");
        EXPECT_EQ(g.fragment_profile(), "ps_3_0");
        EXPECT_EQ(g.stream_to_ndc(), "__object_to_ndc");
        EXPECT_EQ(g.stream_to_internal(), "__object_to_camera");
        // The opposite direction of stream_to_internal. The vertex program needs both: positions
        // go through the one, normals through the inverse with the order of the product turned.
        EXPECT_EQ(g.internal_to_stream(), "__camera_to_object");
        EXPECT_EQ(g.max_varying_texcoords(), 8);
        EXPECT_TRUE(g.depth_test());
        EXPECT_TRUE(g.depth_write());
        EXPECT_TRUE(g.generate_unmapped_annotations());
        EXPECT_TRUE(g.temp_global_state());
    }
    struct Case {
        Options options;
        bool hlsl, swap;
    };
    // HLSL turns the matrix swap on unless the option says otherwise, and CgFX can ask for it too.
    // The format is compared with its case, so "hlsl" is not taken for HLSL.
    const Case targets[] = {
        {{{"format", "HLSL"}}, true, true},
        {{{"format", "HLSL"}, {"swap_matrix_multiply", "false"}}, true, false},
        {{{"format", "hlsl"}}, false, false},
        {{{"swap_matrix_multiply", "true"}}, false, true},
    };
    for (const Case& c : targets) {
        Options_holder options(c.options);
        Fx_code_generator g(&plugin, unit.get(), options.options);
        EXPECT_EQ(g.is_hlsl(), c.hlsl);
        EXPECT_EQ(g.swap_matrix_multiply(), c.swap);
    }
    // Each value here is wrong or untidy in its own way: an unknown space, a negative count, names
    // with blanks around them, and "yes" for a switch.
    Options_holder odd(Options{{"vertex_stream_space", "model"},
                        {"mrtargets", "-2"},
                        {"output_names", " a ; b;c "},
                        {"depth_test", "yes"},
                        {"depth_write", "true"}});
    // Cleared just before the constructor runs, since the options are checked and reported there.
    m_log.clear();
    Fx_code_generator g(&plugin, unit.get(), odd.options);
    EXPECT_TRUE(m_log.contains("Unsupported vertex stream space: model"));
    // The unknown space falls back to object, so the generator still has matrices it can name.
    EXPECT_EQ(g.vertex_stream_space(), "object");
    EXPECT_EQ(g.render_targets(), 0);
    // The list is split at the semicolons and the blanks around each name go: " a ; b;c " gives a,
    // b and c.
    EXPECT_EQ(g.output_names(), (std::vector<std::string>{"a", "b", "c"}));
    // depth_test is on by default, but a value that is given has to be "true" to keep it on, so
    // "yes" turns it off.
    EXPECT_FALSE(g.depth_test());
    EXPECT_TRUE(g.depth_write());
    // Profiles and bindings go into the effect as they stand: a text that is no identifier
    // could write code of its own there.
    struct Refused {
        const char* option;
        const char* value;
    };
    // Each value closes the construct it would be written into and goes on with code of its own,
    // the first one even with a whole technique.
    const Refused refused[] = {
        {"vertex_shader_profile", "vp40 } technique Evil { pass { } } //"},
        {"fragment_shader_profile", "fp40();"},
        {"vs_binding_tangent", "TANGENT; float4 evil : COLOR0"},
    };
    for (const Refused& r : refused) {
        // The option's name goes with every failure in this pass, as the checks are the same lines
        // for all rows.
        SCOPED_TRACE(r.option);
        Options_holder hostile(Options{{r.option, r.value}});
        m_log.clear();
        Fx_code_generator h(&plugin, unit.get(), hostile.options);
        // The message must name the option and repeat the refused value in full.
        EXPECT_TRUE(m_log.contains(std::string("The option ") + r.option + " is no identifier and is not used: " +
                                   r.value))
            << m_log.all_text();
        // A refused profile leaves the default in place. In the row for the tangent binding these
        // two lines show that the profiles are not touched.
        EXPECT_EQ(h.vertex_profile(), "vs_3_0");
        EXPECT_EQ(h.fragment_profile(), "ps_3_0");
    }
    // The other side of the check: profiles that are plain identifiers are taken over, and no
    // message is logged.
    Options_holder profiles(Options{{"vertex_shader_profile", "vp40"}, {"fragment_shader_profile", "fp40"}});
    m_log.clear();
    Fx_code_generator p(&plugin, unit.get(), profiles.options);
    EXPECT_EQ(p.vertex_profile(), "vp40");
    EXPECT_EQ(p.fragment_profile(), "fp40");
    EXPECT_FALSE(m_log.contains("no identifier"));
    Options_holder world(Options{{"vertex_stream_space", "world"}, {"internal_space", "world"}});
    Fx_code_generator w(&plugin, unit.get(), world.options);
    // The stream and internal spaces are the same, so there is no matrix to name. An empty string
    // says so, and code that writes a product with this name has to handle it.
    EXPECT_EQ(w.stream_to_internal(), "");
    EXPECT_EQ(w.stream_to_ndc(), "__world_to_ndc");
}

// A request for an unknown shader fails with a message, instead of giving an effect for some other
// shader.
TEST_F(Fx_generator_test, ShaderNameThatNamesNoShaderIsAnError)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    m_log.clear();
    T::Fx_code code = T::generate_fx(unit.get(), {{"shader_name", "Missing"}});
    EXPECT_FALSE(code.made);
    EXPECT_TRUE(m_log.contains("No shader 'Missing' in the unit")) << m_log.all_text();
    // The same unit with the right name succeeds, so the failure came from the name and did no
    // harm to the unit.
    EXPECT_TRUE(T::generate_fx(unit.get(), {{"shader_name", "Plain"}}).made);
}

// Both targets report the same language, extension and number of parts, so a caller need not know
// which of them it asked for.
TEST_F(Fx_generator_test, TheEffectIsOnePartForEitherTarget)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    for (const char* format : {"HLSL", "CgFX"}) {
        T::Fx_code code = T::generate_fx(unit.get(), {{"format", format}});
        ASSERT_TRUE(code.made) << format;
        EXPECT_EQ(code.language, "FX") << format;
        EXPECT_EQ(code.parts, 1) << format;
        EXPECT_EQ(code.extension, "fx") << format;
        EXPECT_NE(code.text.find("technique T0"), std::string::npos) << format;
        EXPECT_NE(code.text.find("vertex_main"), std::string::npos) << format;
    }
}

// The order of the two requests is the test: HLSL goes first, because what it maps double types to
// must not be seen by the CgFX request after it.
TEST_F(Fx_generator_test, HlslRequestLeavesTheSharedTypeTableAlone)
{
    const char* text = "shader D { output: Color result; void main() { double d = 0.5; double3 v = double3(d, d, d);"
                       " result = Color(v.x, v.y, v.z, 1.0); } };\n";
    const std::string hlsl = effect(text, {{"format", "HLSL"}});
    const std::string cgfx = effect(text, {});
    EXPECT_NE(hlsl.find("float kvd_d = "), std::string::npos);
    // The whole effect is searched, so this covers double3 and the constructor calls as well as
    // the variable d.
    EXPECT_EQ(hlsl.find("double"), std::string::npos);
    EXPECT_NE(cgfx.find("double kvd_d = "), std::string::npos) << "an earlier HLSL request changed CgFX output";
    Fx_code_generator_plugin plugin;
    // A new plugin's table must have no row for double either; the replacement belongs to a
    // request for HLSL only.
    EXPECT_EQ(plugin.type_table().count("double"), 0u);
}

// Compares the comment block at the top, the listing of the options and the shader type line,
// character by character where the layout counts.
TEST_F(Fx_generator_test, HeaderAndOptionListing)
{
    const std::string text = effect(PLAIN, {{"shader_type", "surface"}, {"user_copyright", "(c) 100% mine"}});
    // A slash, one star and a line break open the listing. The banner above it begins with a slash
    // and many stars, so this search passes over it.
    const size_t listing = text.find("/*\n");
    ASSERT_NE(listing, std::string::npos);
    const std::string header = text.substr(0, listing);
    EXPECT_EQ(header.substr(0, 80), "/******************************************************************************\n");
    const size_t second = header.find('\n') + 1;
    // The second line of the banner, without its line break.
    const std::string build = header.substr(second, header.find('\n', second) - second);
    EXPECT_EQ(build.size(), 81u);
    EXPECT_EQ(build[78], '*');
    EXPECT_NE(header.find("\n *                                                                            *\n(c) 100% mine\n"
                          " ******************************************************************************/\n\n"),
              std::string::npos)
        << header;
    // Only some shader types get the Script parameter. A surface has none; the lens request
    // further down must have it in full.
    EXPECT_EQ(header.find("Script"), std::string::npos);
    // Everything from the listing up to the shader type line is compared, so an additional option
    // or a different order would show.
    EXPECT_EQ(text.substr(listing, text.find("// shader type") - listing),
              "/*\n\tshader_type : surface\n\tuser_copyright : (c) 100% mine\n*/\n\n");
    EXPECT_NE(text.find("// shader type surface\n\n"), std::string::npos);

    const std::string lens = effect(PLAIN, {{"shader_type", "lens"}});
    EXPECT_NE(lens.find("float Script : STANDARDSGLOBAL <\n\tstring UIWidget = \"none\";\n\tstring ScriptClass = "
                        "\"scene\";\n\tstring ScriptOrder = \"postprocess\";\n\tstring ScriptOutput = \"color\";\n\t"
                        "string Script = \"Technique=T0;\";\n> = 0.8; // version #\n\n"),
              std::string::npos);
    // An option value cannot end the listing's comment early.
    const std::string odd = effect(PLAIN, {{"fx_note", "a */ b"}});
    // A blank is put between the star and the slash of the value, so the comment goes on to its
    // real end.
    EXPECT_NE(odd.find("\tfx_note : a * / b\n"), std::string::npos);
}

// The technique block for the default, for both targets with render states, and for an environment
// with annotations.
TEST_F(Fx_generator_test, TechniqueTable)
{
    struct Case {
        Options options;
        const char* text;
    };
    // The same switches carry different state names: depth writing is ZWriteEnable for HLSL and
    // DepthMask for CgFX. The environment row shows that the user's annotation comes before the
    // Script line that this shader type brings along.
    const Case cases[] = {
        {{},
         "technique T0\n{\n\tpass P0\n\t{\n\t\tVertexShader = compile vs_3_0 vertex_main();\n"
         "\t\tPixelShader  = compile ps_3_0 fragment_main();\n\t}\n}\n"},
        {{{"format", "HLSL"}, {"add_default_states", "true"}, {"depth_write", "false"},
          {"vertex_shader_profile", "vs_2_0"}},
         "technique T0\n{\n\tpass P0\n\t{\n\t\tZEnable      = true;\n\t\tZWriteEnable = false;\n"
         "\t\tCullMode     = none;\n\t\tVertexShader = compile vs_2_0 vertex_main();\n"
         "\t\tPixelShader  = compile ps_3_0 fragment_main();\n\t}\n}\n"},
        {{{"add_default_states", "true"}, {"enable_pass_blending", "true"}},
         "technique T0\n{\n\tpass P0\n\t{\n\t\tDepthTestEnable = true;\n\t\tDepthMask       = true;\n"
         "\t\tCullFaceEnable  = false;\n\t\tBlendEnable  = true;\n\t\tVertexShader = compile vs_3_0 vertex_main();\n"
         "\t\tPixelShader  = compile ps_3_0 fragment_main();\n\t}\n}\n"},
        {{{"shader_type", "environment"}, {"technique_annotations", "string Group = \"sky\";"}},
         "technique T0\n<\n\tstring Group = \"sky\";\n\tstring Script = \"Pass=P0;\";\n>\n{\n\tpass P0\n\t<\n"
         "\t\tstring Script = \"Draw=Buffer;\";\n\t>\n\t{\n\t\tVertexShader = compile vs_3_0 vertex_main();\n"
         "\t\tPixelShader  = compile ps_3_0 fragment_main();\n\t}\n}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(section(effect(PLAIN, c.options), "technique "), c.text);
    // The root function the fragment program calls is the shader's name and "_eval".
    const std::string text = effect(PLAIN, {});
    // The fragment program returns the primary colour and hands the outputs back through eval_out,
    // so definition and call have to agree on both.
    EXPECT_NE(text.find("float4 Plain_eval(State state, out FS_OUT eval_out)\n"), std::string::npos);
    EXPECT_NE(text.find("\tprimary_out = Plain_eval(state, eval_out);\n"), std::string::npos);
    const std::string footer = effect(PLAIN, {{"fx_footer", "// end"}});
    // The last twelve characters are one brace, four line breaks, the six characters of the footer
    // and its line break. Nothing may follow the footer.
    EXPECT_EQ(footer.substr(footer.size() - 12), "}\n\n\n\n// end\n");
}

// Covers the structures between the host, the vertex program and the fragment program, and the
// vertex program that fills them.
TEST_F(Fx_generator_test, VertexStructuresTable)
{
    // Reads the raster position, so the fragment input needs a member that the plain shader goes
    // without.
    const char* raster = "shader R { output: Color result; void main() { float2 r = raster;"
                         " result = Color(r.x, r.y, 0.0, 1.0); } };\n";
    // `first` is where section() begins to cut; it has to stand at the start of a line, and the
    // comparison runs to the next empty line.
    struct Case {
        const char* shader;
        Options options;
        const char* first;
        const char* text;
    };
    // HLSL gets two structures, since the raster position and the facing are inputs of the
    // fragment program that no vertex program writes. CgFX has one for both stages, and there
    // two_sided brings the front and back colours. The rows for vertex_main also show the order of
    // products: matrix first for CgFX, vector first for HLSL.
    const Case cases[] = {
        {PLAIN, {}, "struct App2vert",
         "struct App2vert\n{\n\tfloat3 position : POSITION;\n\tfloat3 normal : NORMAL;\n};\n"},
        {PLAIN, {}, "struct Vert2frag",
         "struct Vert2frag\n{\n\tfloat4 hpos : POSITION;\n\tfloat3 position : TEXCOORD0;\n"
         "\tfloat3 normal : TEXCOORD1;\n};\n"},
        {raster, {{"format", "HLSL"}}, "struct Vert2frag_out",
         "struct Vert2frag_out\n{\n\tfloat4 hpos : SV_Position;\n\tfloat3 position : TEXCOORD0;\n"
         "\tfloat3 normal : TEXCOORD1;\n};\n"},
        {raster, {{"format", "HLSL"}, {"two_sided", "true"}}, "struct Vert2frag_in",
         "struct Vert2frag_in\n{\n\tfloat4 hpos : SV_Position;\n\tfloat3 position : TEXCOORD0;\n"
         "\tfloat3 normal : TEXCOORD1;\n\tfloat2 raster : VPOS;\n\tfloat v_face : VFACE;\n};\n"},
        {raster, {{"two_sided", "true"}, {"use_clip_dist", "true"}}, "struct Vert2frag",
         "struct Vert2frag\n{\n\tfloat4 hpos : POSITION;\n\tfloat3 position : TEXCOORD0;\n"
         "\tfloat3 normal : TEXCOORD1;\n\tfloat3 raster : WPOS;\n\tfloat4 fcolor : COLOR0;\n"
         "\tfloat4 bcolor : BCOL0;\n\tfloat4 clip : CLPV;\n};\n"},
        // Section planes clip by the eye position, whatever space the vertices come in.
        {PLAIN, {{"use_clip_dist", "true"}}, "Vert2frag vertex_main(",
         "Vert2frag vertex_main(\n\tApp2vert vs_in)\n{\n\tVert2frag vs_out;\n"
         "\tfloat4 position = float4(vs_in.position, 1);\n\tvs_out.hpos = mul(__object_to_ndc, position);\n"
         "\tvs_out.position = mul(__object_to_camera, position).xyz;\n"
         "\tvs_out.normal = mul(vs_in.normal, (float3x3)__camera_to_object);\n"
         "\tvs_out.clip = mul(__object_to_camera, position);\n\treturn vs_out;\n}\n"},
        {PLAIN, {{"use_clip_dist", "true"}, {"vertex_stream_space", "world"}}, "Vert2frag vertex_main(",
         "Vert2frag vertex_main(\n\tApp2vert vs_in)\n{\n\tVert2frag vs_out;\n"
         "\tfloat4 position = float4(vs_in.position, 1);\n\tvs_out.hpos = mul(__world_to_ndc, position);\n"
         "\tvs_out.position = mul(__world_to_camera, position).xyz;\n"
         "\tvs_out.normal = mul(vs_in.normal, (float3x3)__camera_to_world);\n"
         "\tvs_out.clip = mul(__world_to_camera, position);\n\treturn vs_out;\n}\n"},
        {PLAIN, {{"use_clip_dist", "true"}, {"vertex_stream_space", "camera"}}, "\tvs_out.clip",
         "\tvs_out.clip = position;\n\treturn vs_out;\n}\n"},
        {PLAIN, {{"format", "HLSL"}}, "Vert2frag_out vertex_main(",
         "Vert2frag_out vertex_main(\n\tApp2vert vs_in)\n{\n\tVert2frag_out vs_out;\n"
         "\tfloat4 position = float4(vs_in.position, 1);\n\tvs_out.hpos = mul(position, __object_to_ndc);\n"
         "\tvs_out.position = mul(position, __object_to_camera).xyz;\n"
         "\tvs_out.normal = mul((float3x3)__camera_to_object, vs_in.normal);\n\treturn vs_out;\n}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(section(effect(c.shader, c.options), c.first), c.text) << c.first;
}

// The rectangle textures of Cg are checked by their text, since the compile test passes CgFX over
// for these two options.
TEST_F(Fx_generator_test, CgOnlyDeclarationsByText)
{
    const std::string oit = effect(PLAIN, {{"use_oit", "true"}, {"use_screen_aligned_occlusion_texture", "true"}});
    EXPECT_NE(oit.find("\n//\n// The following are for Depth Peeling\n//\nbool __using_depth = false;\n"
                       "samplerRECT __depth_texture;\n\n"),
              std::string::npos);
    EXPECT_NE(oit.find("samplerRECT __ambient_occlusion_texture;\n"), std::string::npos);
    // Drops a fragment that is not in front of the stored depth, and everything where that depth
    // is 0. The factor gives some slack: with 0.5 stored, a depth of 0.5 gives 0.495 and stays,
    // while 0.51 gives 0.5049 and is dropped.
    EXPECT_NE(oit.find("\tif (__using_depth) {\n\t\tfloat d = texRECT(__depth_texture, fs_in.raster.xyz).x;\n"
                       "\t\tif ((d == 0) || (fs_in.raster.z*0.99 >= d)) discard;\n\t}\n"),
              std::string::npos);
    EXPECT_NE(oit.find("struct Texture2D_sampler {\n   sampler2D tex;\n   float4 props;\n   float blur;\n};\n"),
              std::string::npos);
    // Cleared so that the message below can only come from the HLSL request.
    m_log.clear();
    const std::string hlsl = effect(PLAIN, {{"use_oit", "true"}, {"format", "HLSL"}});
    // The option is refused for HLSL with a message, while the effect is still made, just without
    // the rectangle texture.
    EXPECT_EQ(hlsl.find("samplerRECT"), std::string::npos);
    EXPECT_TRUE(m_log.contains("use_oit is not supported for HLSL."));
}

// A switch becomes a chain of comparisons in which one branch runs at most, so a break that ends a
// case has nothing left to do and only an empty line stays in its place. The default becomes the
// last else.
TEST_F(Fx_generator_test, SwitchBecomesIfElseChain)
{
    const std::string text =
        effect("shader Sw { input: int x = 1; output: Color result; void main() { float s = 0.0;\n"
               "  switch (x) { case 1: s = 0.25; break; case 2: s = 0.5; break; default: s = 1.0; }\n"
               "  result = Color(s, s, s, 1.0); } };\n",
               {});
    EXPECT_NE(text.find("\t{\n\t\tbool kvd_exit = false;\n\t\tif((kvd_x == 1))\n\t\t{\n\t\t\tkvd_s = 0.25f;\n"
                        "\t\t\t\n\t\t}\n\t\telse\n\t\tif((kvd_x == 2))\n\t\t{\n\t\t\tkvd_s = 0.5f;\n\t\t\t\n"
                        "\t\t}\n\t\telse\n\t\t{\n\t\t\tkvd_s = 1.0f;\n\t\t}\n\n\t}\n"),
              std::string::npos)
        << text;
}

// The size is written as 0x3 so that a generator that copies the source text can be told from one
// that writes the value.
const char* const SIZED = "shader A { input: float w[0x3] = { 0.5, 0.25, 0.125 }; output: Color result;\n"
                          "  void main() { result = Color(w[0], w[1], w[2], 1.0); } };\n";

TEST_F(Fx_generator_test, ArraySizesComeFromTheValue)
{
    const std::string plain = effect(SIZED, {});
    // The size appears as 3, and the three initial values follow in the shader's order.
    EXPECT_NE(plain.find("float kvd_w[3] = {0.5f, 0.25f, 0.125f};"), std::string::npos) << plain;
}

// Makes the same effect before and under a locale with a decimal comma; both texts have to be
// equal.
TEST_F(Fx_generator_test, NumbersIgnoreTheLocale)
{
    const char* text = SIZED;
    const std::string plain = effect(text, {});
    // Makes sure there is a decimal point to lose; without one the comparison at the end would
    // prove nothing.
    ASSERT_NE(plain.find("0.5f"), std::string::npos) << plain;
    std::string comma;
    {
        // The locale object lives only in this block, so the comparison is done after it is gone.
        QV::SYSTEM::TESTING::Decimal_comma_locale locale;
        ASSERT_TRUE(locale.active()) << locale.problem();
        // The locale is really in force: the C library now writes a comma.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        ASSERT_STREQ(probe, "0,5");
        comma = effect(text, {});
    }
    // A single number written through the locale, 0,5f in place of 0.5f, would make the texts
    // differ.
    EXPECT_EQ(comma, plain);
}

} // namespace

namespace {

// Debug requests are set on the unit and not through options, so they stay in force for all later
// requests until they are reset. The test moves through a watch for each target, another file and
// no request at all.
TEST_F(Fx_generator_test, DebugRequestWatchesTheFirstStatementOfItsLine)
{
    Unit unit = compile("shader Dbg { output: Color result; void main() {\n"
                        "  float3 v = float3(0.5, 0.25, 0.0); v.x = 0.75; v.y = 0.5;\n"
                        "  result = Color(v.x, v.y, v.z, 1.0); } };\n");
    ASSERT_TRUE(unit);
    // The second line of the shader holds three statements, so the line alone does not say which
    // one is meant. The watch goes behind the first, the declaration of v.
    unit->set_debug_line(2);
    unit->set_debug_variable_name("v");
    unit->set_debug_variable_type(QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float3"));
    const std::string cgfx = T::generate_fx(unit.get(), {}).text;
    // The expected text reaches from the declaration to the next statement, which fixes the place
    // of the watch: v is shown before v.x is changed. The shown value is (v - min) / (max - min),
    // so with a range from 0 to 2 a component of 0.5 shows as 0.25.
    EXPECT_NE(cgfx.find("\tfloat3 kvd_v = float3(0.5f, 0.25f, 0.0f);\n"
                        "if (__debug_loop_count++==__debug_loop_break) {\n"
                        "\tif (__debug_map_to_color) {\n"
                        "float4 __debug_color = float4((kvd_v-__debug_range_min)/(__debug_range_max-__debug_range_min), 1.);\n"
                        "if (__debug_wrap) {\n"
                        "float4 __debug_color_mod = abs(fmod(__debug_color, 1.));\n"
                        "debug(__apply_debug_gamma(((__debug_color!=0)&&(__debug_color_mod==0))? 1 :__debug_color_mod));\n"
                        "} else debug(__apply_debug_gamma(__debug_color));\n"
                        "} else debug(float4((kvd_v), 1.));\n"
                        "__debug_generated_flag = true;\n}\n\tkvd_v.x = 0.75f;\n"),
              std::string::npos)
        << cgfx;
    // Looks for a second counter behind the first. The line's other two statements must not be
    // watched as well.
    EXPECT_EQ(cgfx.find("__debug_loop_count++", cgfx.find("__debug_loop_count++") + 1), std::string::npos);
    EXPECT_NE(cgfx.find("#ifndef __DEBUG_LOOP_COUNT\n#define __DEBUG_LOOP_COUNT\nstatic int __debug_loop_count = 0;\n#endif\n"),
              std::string::npos);
    EXPECT_NE(cgfx.find("if (!__debug_generated_flag && __debug_use_discard) discard;\n"), std::string::npos);

    // HLSL has no debug() to end the program with, so the value is kept and the fragment program
    // returns it in place of its result.
    const std::string hlsl = T::generate_fx(unit.get(), {{"format", "HLSL"}}).text;
    EXPECT_EQ(hlsl.find("__debug_loop_count++"), std::string::npos);
    EXPECT_NE(hlsl.find("\tif (__debug_shown) {\n\t\teval_out = __debug_value;\n\t\treturn __debug_value;\n\t}\n"),
              std::string::npos);
    if (T::have_hlsl_tools()) {
        std::string log;
        EXPECT_TRUE(T::hlsl_compiles(T::effect_programs(hlsl), "fragment_main", "frag", &log)) << log;
    }
    // Another file than the statement's: no watch.
    unit->set_debug_file("other.kvd");
    // Only the watch must be gone here; the line and the variable are still set and the file alone
    // rules the statement out.
    EXPECT_EQ(T::generate_fx(unit.get(), {}).text.find("__debug_loop_count++"), std::string::npos);
    // With the line at -1 and the file name empty, no trace of the debug code may be left in the
    // effect.
    unit->set_debug_line(-1);
    unit->set_debug_file("");
    EXPECT_EQ(T::generate_fx(unit.get(), {}).text.find("__debug"), std::string::npos);
}

} // namespace

namespace {

// With interfaces, a light or environment becomes a structure that a surface effect calls, and not
// an effect of its own. The test goes through a light, the cases that do not take this form, an
// environment, and a structure shared by several texts.
TEST_F(Fx_generator_test, InterfaceImplementationOfALight)
{
    const char* light = "shader Lamp { input: Color intensity = Color(1.0, 1.0, 1.0, 1.0); output: Color result;\n"
                        "  void main() { result = intensity * light_dot_nl; } };\n";
    const std::string text = effect(light, {{"interfaces", "true"}, {"shader_type", "light"}});
    // State, the vertex structures and the technique belong to the surface this text is compiled
    // with, so they must not be defined here too.
    EXPECT_EQ(text.find("struct State"), std::string::npos);
    EXPECT_EQ(text.find("App2vert"), std::string::npos);
    EXPECT_EQ(text.find("technique"), std::string::npos);
    // Guarded because several implementations can end up in one program and each brings this
    // global along.
    EXPECT_NE(text.find("#ifndef __ORTHOGRAPHIC\n#define __ORTHOGRAPHIC\nbool __orthographic = false;\n#endif\n"),
              std::string::npos);
    EXPECT_NE(text.find("struct Lamp : ILight\n{\n"), std::string::npos);
    // The shader's default, white, is not written: as a member of the structure the parameter
    // carries no initial value.
    EXPECT_NE(text.find("\tfloat4 kvd_intensity;\n"), std::string::npos) << "members have no initial value";
    EXPECT_NE(text.find("\tfloat3 __light_position;\n\tfloat3 __light_direction;\n\tint __light_type;\n"
                        "\tfloat __light_area;\n\tIColor __shadow_shader;\n"),
              std::string::npos);
    // The body of main becomes eval, which first brings the light's part of the state up to date
    // and ends by filling the iterator the surface loops with. The contribution is the raw one
    // times the shadow, which is white when shadows are off, so the light then arrives unchanged.
    EXPECT_NE(text.find("\tLight_iterator eval(State state)\n\t{\n\t\t__update_light_state_dependants(state);\n"
                        "\t\t// primary_out: \n\t\tfloat4 kvd_result;\n\t\tkvd_result = (kvd_intensity * (state.light_dotnl));\n"
                        "\t\tLight_iterator __light_out;\n"
                        "\t\t__light_out.kvd_raw_contribution = kvd_result.xyz;\n"
                        "\t\t__light_out.kvd_shadow = (__shadow_receive ? __shadow_shader.eval(state).xyz : "
                        "float3(1.0,1.0,1.0));\n"
                        "\t\t__light_out.kvd_contribution = __light_out.kvd_raw_contribution * __light_out.kvd_shadow;\n"
                        "\t\t__light_out.kvd_point     = __light_position;\n"
                        "\t\t__light_out.kvd_distance  = state.light_distance;\n"
                        "\t\t__light_out.kvd_dot_nl    = state.light_dotnl;\n"
                        "\t\t__light_out.kvd_direction = -state.light_to_surface;\n\t\treturn __light_out;\n\t}\n"),
              std::string::npos)
        << text;
    // The text ends with the closing of the structure; no program or technique comes after it.
    EXPECT_EQ(text.substr(text.size() - 3), "};\n");
    // A main effect and the HLSL target never take the interface form.
    EXPECT_NE(effect(light, {{"interfaces", "true"}, {"shader_type", "light"}, {"generate_main", "true"}}).find("technique T0"),
              std::string::npos);
    // For HLSL the interfaces option has no effect, and the light gets a complete effect with its
    // own technique.
    const std::string hlsl = effect(light, {{"interfaces", "true"}, {"shader_type", "light"}, {"format", "HLSL"}});
    EXPECT_EQ(hlsl.find("interface "), std::string::npos);
    EXPECT_NE(hlsl.find("technique T0"), std::string::npos);
    const std::string sky = effect("shader Sky { output: Color result; void main() { result = Color(0.2, 0.3, 0.9, 1.0); } };\n",
                                   {{"interfaces", "true"}, {"shader_type", "environment"}});
    // An environment implements IColor: its eval returns a colour and not an iterator, and it has
    // none of the light's members.
    EXPECT_NE(sky.find("struct Sky : IColor\n{\n"), std::string::npos);
    EXPECT_NE(sky.find("\tfloat4 eval(State state)\n\t{\n"), std::string::npos);
    EXPECT_EQ(sky.find("__light_position"), std::string::npos);
    // A structure of the library is in every implementation generated apart, and in the surface
    // they are compiled with: each defines it once.
    const char* with_struct = "struct Layer { float weight; };\n"
                              "shader Lamp { input: Layer layer = Layer(0.5); output: Color result;\n"
                              "  void main() { result = Color(layer.weight, 0.0, 0.0, 1.0); } };\n";
    // The guard's name is made from the structure's name in capitals, so each text that brings
    // Layer along uses the same one.
    EXPECT_NE(effect(with_struct, {{"interfaces", "true"}, {"shader_type", "light"}})
                  .find("#ifndef __STRUCT_LAYER\n#define __STRUCT_LAYER\nstruct Layer {\n\tfloat kvd_weight;\n};\n#endif\n"),
              std::string::npos);
    // A main effect is complete by itself, so there the structure stands without a guard.
    const std::string whole = effect(with_struct, {{"shader_type", "light"}, {"generate_main", "true"}});
    EXPECT_NE(whole.find("struct Layer {\n\tfloat kvd_weight;\n};\n\n"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("__STRUCT_LAYER"), std::string::npos);
}

// The counterpart of the light above: the surface that declares the interfaces and calls whatever
// the host attaches.
TEST_F(Fx_generator_test, SurfaceWithInterfacesLoopsOverAttachedLights)
{
    const char* lit = "shader Lit { output: Color result;\n"
                      "  void main() { Color c = Color(0.1, 0.1, 0.1, 1.0); Light_iterator li;\n"
                      "    foreach (li) { c += li.contribution * dot_nd; }\n"
                      "    result = c + Color(shadowing(), 0.0); } };\n";
    const std::string text = effect(lit, {{"interfaces", "true"}, {"shader_type", "surface"}});
    EXPECT_NE(text.find("interface ILight {\n    Light_iterator eval(State state);\n};\n\n"), std::string::npos);
    EXPECT_NE(text.find("interface IColor {\n    float4 eval(State state);\n};\n"), std::string::npos);
    EXPECT_NE(text.find("uniform bool __shadow_receive = true;\n"), std::string::npos);
    EXPECT_NE(text.find("struct State\n{\n\tfloat4 tex_coord[4];\n\tfloat3 tangent[1];\n"), std::string::npos);
    // The foreach becomes a loop over the attached lights. Each pass fills the iterator through
    // the light's eval and then writes the light's index into its count, which eval does not set.
    EXPECT_NE(text.find("\tfor (int light_index=0;\n\t     light_index < __light_shaders.length;\n"
                        "\t     light_index++)\n\t{\n"
                        "\t\tkvd_li = __light_shaders[light_index].eval(state); kvd_li.kvd_count = light_index;\n"),
              std::string::npos)
        << text;
    // The array has no size in the text; the loop above asks for its length when it runs.
    EXPECT_NE(text.find("ILight __light_shaders[];\nIColor __volume_shader;\n"), std::string::npos);
    // The volume works on the finished colour: it is put into the state first, because eval takes
    // no other argument, and the result replaces the colour.
    EXPECT_NE(text.find("\tstate.volume_input = primary_out;\n\tprimary_out = __volume_shader.eval(state);\n"),
              std::string::npos);
    EXPECT_NE(text.find("    // Mappings: 3:environment   13:reflect   12:refract   11:transparent   18:continue \n"),
              std::string::npos);
    // Without interfaces the loop runs no light and the shadow is none.
    const std::string plain = effect(lit, {{"shader_type", "surface"}});
    EXPECT_EQ(plain.find("__light_shaders"), std::string::npos);
    // shadowing() still has to give a value, so it becomes white.
    EXPECT_NE(plain.find("float3(1.0,1.0,1.0)"), std::string::npos);
}

} // namespace

namespace {

// The same shader for both targets: CgFX gets a real loop over the samples, HLSL a message and a
// body that still compiles.
TEST_F(Fx_generator_test, SampleIteratorLoopsOnCgFxOnly)
{
    const char* text = "shader Samples { output: Color result;\n"
                       "  void main() { float s = 0.0; Sample_iterator outer;\n"
                       "    foreach (outer) { s += outer.sample() * 0.5; }\n"
                       "    result = Color(s, s, s, 1.0); } };\n";
    const std::string cgfx = effect(text, {{"use_sampling_iterator", "true"}});
    // The option for the limit is not set, so the limit is the largest int and the loop in
    // practice ends by the iterator's own count. init() has to come before the loop, which reads
    // that count.
    EXPECT_NE(cgfx.find("#define MAX_NUMBER_OF_SAMPLE_ITERATIONS 2147483647\n"), std::string::npos);
    EXPECT_NE(cgfx.find("\tkvd_outer.init();\n\tfor(int sampler_iterator_i_1=0; sampler_iterator_i_1<"
                        "MAX_NUMBER_OF_SAMPLE_ITERATIONS && sampler_iterator_i_1<(kvd_outer).kvd_nb_iterations; "
                        "sampler_iterator_i_1++)\n\t{\n\t\tkvd_s += (kvd_outer.sample() * 0.5f);\n\t}\n"),
              std::string::npos)
        << cgfx;
    // Drops anything logged so far, so the message has to come from the HLSL request.
    m_log.clear();
    const std::string hlsl = effect(text, {{"use_sampling_iterator", "true"}, {"format", "HLSL"}});
    EXPECT_TRUE(m_log.contains("Sample_iterator not supported for HLSL."));
    EXPECT_EQ(hlsl.find("MAX_NUMBER_OF_SAMPLE_ITERATIONS"), std::string::npos);
    // The foreach leaves a plain block that runs once, with 0.0 in place of the sample, so here it
    // adds nothing to s.
    EXPECT_NE(hlsl.find("\t{\n\t\tkvd_s += (0.0 * 0.5f);\n\t}\n"), std::string::npos) << hlsl;
}

} // namespace

namespace {

// A lens effect runs on an image that is already drawn, so trace() becomes two texture reads and
// follows no ray.
TEST_F(Fx_generator_test, LensTraceReadsTheSceneAndDepthTextures)
{
    const std::string text =
        effect("shader Lens { output: Color result;\n"
               "  void main() { Color c = Color(0.0, 0.0, 0.0, 1.0); float d = 0.0; Ray r = Ray(position, direction);\n"
               "    Trace_options o;\n"
               "    if (trace(r, r, r, o, \"result\", c, \"State::ray_length\", d)) result = c * d;\n"
               "    else result = Color(1.0, 0.0, 0.0, 1.0); } };\n",
               {{"shader_type", "lens"}, {"format", "HLSL"}});
    // A comma expression keeps the call usable as a condition: it assigns the colour, then the
    // depth, and its value is the final true. The first branch is therefore always taken, and the
    // rays and trace options do not appear.
    EXPECT_NE(text.find("if ((kvd_c = tex2D(SceneSampler, state.scene_uv), kvd_d = tex2D(DepthSampler, "
                        "state.scene_uv), true))\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("sampler SceneSampler = sampler_state {\n"), std::string::npos);
    // Both reads use this coordinate, so the fragment program has to copy it into the state.
    EXPECT_NE(text.find("\tstate.scene_uv = fs_in.scene_uv;\n"), std::string::npos);
}

} // namespace

namespace {

// A file name can not be the value of a sampler, so it goes into an annotation for the host to
// read, or into the texture object when samplers are generated.
TEST_F(Fx_generator_test, TextureFileNamesBecomeAnnotationsNotValues)
{
    // Four backslashes in C++ are two in the shader, which stand for one in the path. The effect
    // has to write two again, so the path goes through unescaping and escaping without a change.
    const char* text = "struct Tx { texture2D t; float s; };\n"
                       "shader T { input: texture2D image = \"C:\\\\maps\\\\wood.png\"; Tx tx = Tx(\"stone.png\", 1.0);\n"
                       "  output: Color result; void main() { result = tex2D(image, float2(0.5, 0.5)) * tx.s; } };\n";
    const std::string plain = effect(text, {{"format", "HLSL"}});
    EXPECT_NE(plain.find("sampler2D kvd_image\n<\n\tstring File = \"C:\\\\maps\\\\wood.png\";\n> = sampler_state {\n};\n\n"
                         "float4 kvd_image_props;\n"),
              std::string::npos)
        << plain;
    // The structure holds a texture, so it is declared without any initial value, and the 1.0
    // given for s is not written either.
    EXPECT_NE(plain.find("\nTx kvd_tx;\n"), std::string::npos) << plain;
    // With generated samplers the texture gets an object of its own, named with two more
    // underscores, and the sampler refers to it. The file name then stands with the texture.
    const std::string states = effect(text, {{"format", "HLSL"}, {"generate_samplers", "true"},
                                              {"generate_sampler_default_address_mode", "true"}});
    EXPECT_NE(states.find("texture __kvd_image <\n\tstring UIName = \"kvd_image\";\n"
                          "\tstring ResourceName = \"C:\\\\maps\\\\wood.png\";\n\tstring ResourceType = \"2D\";\n>;\n\n"
                          "sampler2D kvd_image = sampler_state {\n\tTexture = <__kvd_image>;\n\tMinFilter = Linear;\n"
                          "\tMagFilter = Linear;\n\tMipFilter = Linear;\n\tAddressU = Wrap;\n\tAddressV = Wrap;\n};\n"),
              std::string::npos)
        << states;
    const std::string cg = effect(text, {{"generate_samplers", "true"}, {"generate_sampler_default_address_mode", "true"}});
    // CgFX has one filter state less: the filter between mip levels is part of MinFilter, and the
    // address modes are called WrapS and WrapT.
    EXPECT_NE(cg.find("\tMinFilter = LinearMipMapLinear;\n\tMagFilter = Linear;\n\tWrapS = Wrap;\n\tWrapT = Wrap;\n};\n"),
              std::string::npos)
        << cg;
}

} // namespace

namespace {

// Row-vector host matrices (HLSL's default) are the transposes of the shader's: products of
// the shader's own values keep their order, and state matrices are turned where they are read.
TEST_F(Fx_generator_test, MatrixProductsKeepTheShadersMeaning)
{
    // Holds one product of a matrix made in the shader, and two matrices of the host, one read as
    // a state variable and one through get_transform.
    const char* text = "shader M { output: Color result; void main() {\n"
                       "  float3x3 m = float3x3(1.0,0.0,0.0, 0.0,1.0,0.0, 0.0,0.0,1.0); float3 v = m * normal;\n"
                       "  float4x4 w = object_to_world; float4 p = w * float4(position, 1.0);\n"
                       "  float4x4 t = get_transform(\"object\", \"world\");\n"
                       "  result = Color(v.x + p.x + t[0][0], 0.0, 0.0, 1.0); } };\n";
    const std::string hlsl = effect(text, {{"format", "HLSL"}});
    // The matrix stays on the left for HLSL too, unlike in the vertex program, where the host's
    // matrices are used directly and the product is turned.
    EXPECT_NE(hlsl.find("kvd_v = mul(kvd_m, state.normal);"), std::string::npos) << hlsl;
    // Transposed where it is read, so from here on w behaves like any matrix of the shader, and
    // its products and its elements mean the same as for CgFX.
    EXPECT_NE(hlsl.find("float4x4 kvd_w = transpose(__object_to_world);"), std::string::npos) << hlsl;
    EXPECT_NE(hlsl.find("float4x4 kvd_t = transpose(__object_to_world);"), std::string::npos) << hlsl;
    const std::string cgfx = effect(text, {});
    // For CgFX the host's matrix already has the shader's layout and is copied as it is.
    EXPECT_NE(cgfx.find("float4x4 kvd_w = __object_to_world;"), std::string::npos) << cgfx;
    EXPECT_NE(cgfx.find("kvd_v = mul(kvd_m, state.normal);"), std::string::npos) << cgfx;
}

} // namespace

namespace {

// A state output shows its value only when the code stands for a surface, or the request does
// not say what it stands for; a light or environment drawn through its own surface effect, or a
// kind spelled in no known way, shows black.
TEST_F(Fx_generator_test, StateOutputsShowOnlyForTheRealSurface)
{
    // The normal is turned into world space first, so what is shown does not depend on the camera.
    const std::string normal = "fs_out = float4(float3(mul((float3x3)__camera_to_world, state.normal)), 1.0);";
    const std::string black = "fs_out = float4(0,0,0,0);";
    // A null `real` stands for a request without the option, which is not the same as an empty
    // value. "Surface" with a capital is among the unknown kinds and shows black.
    const struct {
        const char* real;
        bool shown;
    } table[] = {{nullptr, true}, {"surface", true}, {"light", false}, {"environment", false}, {"Surface", false}};
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    for (const auto& row : table) {
        SCOPED_TRACE(row.real ? row.real : "(absent)");
        // Built anew for each row, so real_shader_type from one row can not stay for the next.
        // shader_type is surface throughout; only the real type varies.
        Options options = {{"format", "CgFX"}, {"shader_type", "surface"}, {"output_names", "State::normal"}};
        if (row.real)
            options["real_shader_type"] = row.real;
        T::Fx_code code = T::generate_fx(unit.get(), options);
        ASSERT_TRUE(code.made);
        // Both texts are looked for, the right one present and the other one absent, so an effect
        // that writes the output twice would fail as well.
        EXPECT_NE(code.text.find(row.shown ? normal : black), std::string::npos);
        EXPECT_EQ(code.text.find(row.shown ? black : normal), std::string::npos);
    }
}

} // namespace
