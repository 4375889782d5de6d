// The "GL" plug-in's face to the registry, its name tables and the generator's options and
// output buffer.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gl_uniform_names.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/compiler_options.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;

// Plug-in answers, name remapping, option parsing and generated text are checked by comparing
// values and strings, with no GL program linked. The remapping and version functions run from
// tables. The generator tests share a fixture that compiles shader text into a unit, then build a
// generator from the plug-in, that unit and an option set, with a new generator for each set.
// Printed text gathers in the generator's buffer, which is read with code_string() and emptied
// with clear_code_string(). The last test goes through a full request instead and looks at the
// finished vertex and fragment code.
const char* const PLAIN = "shader Plain { input: float k = 1.0; output: Color result; "
                          "void main() { result = Color(k, 0.0, 0.0, 1.0); } };\n";

TEST(Gl_plugin, AnswersThePluginQueries)
{
    Gl_code_generator_plugin plugin;
    EXPECT_STREQ(plugin.get_name(), "Gl_code_generator_plugin");
    EXPECT_STREQ(plugin.get_type(), "Code_generator12_plugin");
    EXPECT_STREQ(plugin.get_language_name(), "GL");
    EXPECT_STREQ(plugin.get_compiler(), "");
    EXPECT_EQ(plugin.get_version(), 1);
    EXPECT_EQ(plugin.get_code_type(), 0);
    EXPECT_EQ(plugin.get_plugin_system_version(), 2);
    EXPECT_EQ(plugin.get_code_generator(), nullptr);
    // The plug-in is a local variable here, so a release that deleted it would break the test.
    plugin.release(); // the registry owns it: nothing happens
}

TEST(Gl_plugin, NameTables)
{
    Gl_code_generator_plugin plugin;
    struct Case {
        const char* kind;
        const char* name;
        const char* expected;
    };
    // Types, functions and variables have separate tables: "Color" becomes "vec4" as a type but
    // stays as it is as a variable. Lookup minds case, so "lerp" becomes "mix" and "Lerp" is kept.
    // Names without an entry still have runs of underscores collapsed, because GLSL reserves
    // identifiers with two in a row. The non-square matrices become square ones of their larger
    // dimension, as float3x2 to mat3.
    const Case cases[] = {
        {"type", "float3x2", "mat3"},   {"type", "double4x2", "mat4"},  {"type", "half2x2", "mat2"},
        {"type", "My__type", "My_type"}, {"type", "float", "float"},    {"type", "Color", "vec4"},
        {"type", "Spectrum", "vec3"},   {"type", "Light_iterator", "Light_iterator"},
        {"type", "textureCUBE", "samplerCube"}, {"type", "Shader", "int"},
        {"func", "float4", "vec4"},     {"func", "lerp", "mix"},        {"func", "tex2D", "texture"},
        {"func", "my___func", "my_func"}, {"func", "atan2", "atan"},    {"func", "rsqrt", "inversesqrt"},
        {"func", "saturate", "saturate"}, {"func", "Lerp", "Lerp"},
        {"var", "Color", "Color"},      {"var", "a__b___c", "a_b_c"},   {"var", "_x_", "_x_"},
        {"var", "__lead", "_lead"},     {"var", "", ""},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const std::string got = kind == "type"   ? plugin.remap_type(c.name)
                                : kind == "func" ? plugin.remap_func(c.name)
                                                 : plugin.remap_var_id(c.name);
        EXPECT_EQ(got, c.expected) << c.kind << " " << c.name;
    }
}

// Variables are printed by appending "kvd_" and the name collapsed in place: the text must be
// what collapsing the joined name gives, at the seam too ("kvd_" + "_x" is "kvd_x").
TEST(Gl_plugin, NamesAppendedCollapsedReadAsTheJoinedNameCollapsed)
{
    const char* const prefixes[] = {"kvd_", "", "a", "_", "__", "kvd"};
    const char* const names[] = {"", "x", "_x", "__x", "x_", "x__", "a__b___c", "_", "___", "in3", "Plain_eval"};
    for (const char* prefix : prefixes)
        for (const char* name : names) {
            // The text already in the buffer ends in two underscores, which must survive:
            // collapsing covers the appended part and stops short of what was there. Appending "_"
            // and "_x" gives "kept__" followed by "_x".
            std::string out = "kept__";
            QV::GEN_GL::append_collapsed(out, prefix, name);
            EXPECT_EQ(out, "kept__" + QV::GEN_GL::collapse_underscores((std::string(prefix) + name).c_str()))
                << "'" << prefix << "' + '" << name << "'";
        }
}

TEST(Gl_plugin, GlslVersionIsReadAsANumber)
{
    struct Case {
        const char* text;
        int version;
    };
    // The number is rounded down to a supported version and held between 110 and 150: 135 gives
    // 130, 99 gives 110, 1000 gives 150. Leading blanks are skipped, text that is no number gives
    // 110, and a number too large for an integer ends at 150 instead of wrapping round.
    const Case cases[] = {{nullptr, 110}, {"110", 110}, {"120", 120}, {"130", 130}, {"135", 130},
                          {"140", 140}, {"145", 140}, {"150", 150}, {"200", 150},
                          {"1000", 150}, {"99", 110}, {"100", 110}, {"", 110}, {"abc", 110},
                          {" 140", 140}, {"-150", 110}, {"99999999999999999999", 150}};
    for (const Case& c : cases)
        EXPECT_EQ(QV::GEN_GL::glsl_version_from_option(c.text), c.version) << (c.text ? c.text : "(none)");
}

// Each test gets a new fixture, hence a new session and log. Units and generators are locals of
// the test body, so they are gone before the session and the plug-in they were made from.
class Gl_generator_test : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs on a
    // session that did not start.
    void SetUp() override { ASSERT_TRUE(m_session.running()); }

    // ASSERT_TRUE needs a function that returns void, so a failed compile is recorded here and a
    // null unit still comes back. Callers must assert the unit before they use it.
    Unit compile(const char* text)
    {
        std::string messages;
        Unit unit = m_session.compile(text, false, &messages);
        EXPECT_TRUE(unit) << messages;
        return unit;
    }

    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_code_generator_plugin m_plugin;
};

typedef std::map<std::string, std::string> Option_map;

// Owns one option set for the length of a scope. The tests declare it before the generator that
// reads it, so the set is released after the generator is destroyed.
struct Options {
    QV::COMPILER::Compiler_options* set = new QV::COMPILER::Compiler_options;
    explicit Options(const Option_map& values)
    {
        // The map is sorted, so options are set in the order of their keys, not in the order
        // written in the test.
        for (const auto& value : values)
            set->set(value.first.c_str(), value.second.c_str());
    }
    ~Options() { set->release(); }
    // A copy would hold the same pointer, and the set would be released twice.
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

TEST_F(Gl_generator_test, OptionsBecomeSettings)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    {
        // A null option set is accepted and gives the defaults checked below.
        Gl_code_generator none(&m_plugin, unit.get(), nullptr);
        EXPECT_EQ(none.get_glsl_version(), 110);
        // The largest 32-bit signed integer, in effect no limit.
        EXPECT_EQ(none.get_max_sample_iterations(), 2147483647);
        EXPECT_TRUE(none.get_typed_shader());
        EXPECT_FALSE(none.get_use_oit());
        EXPECT_FALSE(none.get_debug());
        // Entry 70 exists when use_light_normal is "true", as the second generator shows; without
        // the option it is missing, not empty.
        EXPECT_EQ(none.get_state_uniform_names().count(70), 0u);
        EXPECT_EQ(none.get_state_uniform_names().at(20), "refracted_ior");
        EXPECT_EQ(none.get_state_uniform_names().at(23), "animation_time");
        EXPECT_EQ(none.get_state_uniform_names().at(44), "window_bottom");
        // This entry is an expression for the identity matrix, not a uniform's name, so code that
        // walks the map cannot declare each entry as a uniform.
        EXPECT_EQ(none.get_state_uniform_names().at(47), "mat4(1.0)");
        EXPECT_EQ(none.get_state_uniform_names().at(64), "raster_to_camera");
        EXPECT_EQ(none.get_state_uniform_names().size(), 44u);
        // Some constants map to a symbolic name and others to the text of a number, as "photon"
        // does.
        EXPECT_STREQ(none.get_constant_name("light_spot"), "LIGHT_SPOT");
        EXPECT_STREQ(none.get_constant_name("photon"), "17");
        EXPECT_STREQ(none.get_constant_name("lens"), "6");
        EXPECT_STREQ(none.get_constant_name("continue"), "0");
        EXPECT_EQ(none.get_coordinate_space("raster"), 4);
        // A name that is not among the coordinate spaces gives -1, so the result needs a check
        // before it is used as an index.
        EXPECT_EQ(none.get_coordinate_space("light"), -1);
        EXPECT_EQ(none.get_glsl_builtins().size(), 86u);
        ASSERT_NE(none.get_selected_shader(), nullptr);
        EXPECT_FALSE(none.get_has_light_profile());
        EXPECT_STREQ(none.get_light_list_variable_name(), "__lights");
    }
    // The values are deliberately untidy: " 8x" is read as 8, with the blank skipped and the
    // letter ignored, and 135 is rounded down to 130.
    Options options(Option_map{{"glsl_version", "135"}, {"max_number_of_sample_iterations", " 8x"},
                     {"use_oit", "true"}, {"two_sided", "yes"}, {"use_light_normal", "true"},
                     {"shader_type", "surface"}, {"debug", "true"}, {"user_copyright", "(c) 100%"}});
    Gl_code_generator set(&m_plugin, unit.get(), options.set);
    EXPECT_EQ(set.get_glsl_version(), 130);
    EXPECT_EQ(set.get_max_sample_iterations(), 8);
    EXPECT_TRUE(set.get_use_oit());
    EXPECT_FALSE(set.get_two_sided()); // only "true" turns a flag on
    EXPECT_EQ(set.get_state_uniform_names().at(70), "light_normal");
    EXPECT_FALSE(set.get_typed_shader());
    EXPECT_TRUE(set.get_debug());
    EXPECT_EQ(set.get_user_copyright(), "(c) 100%");
}

TEST_F(Gl_generator_test, TypedShaderFollowsShaderTypeAndGenerateMain)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    struct Case {
        std::map<std::string, std::string> options;
        bool typed;
    };
    // The shader counts as typed unless shader_type is "surface" or "generic", or generate_main is
    // "true". So "light" alone is typed, "light" with a main is not, and generate_main "false"
    // acts like no option.
    const Case cases[] = {{{}, true},
                          {{{"shader_type", "surface"}}, false},
                          {{{"shader_type", "generic"}}, false},
                          {{{"shader_type", "light"}}, true},
                          {{{"shader_type", "light"}, {"generate_main", "true"}}, false},
                          {{{"generate_main", "false"}}, true}};
    for (const Case& c : cases) {
        Options options(c.options);
        Gl_code_generator generator(&m_plugin, unit.get(), options.set);
        EXPECT_EQ(generator.get_typed_shader(), c.typed);
    }
}

TEST_F(Gl_generator_test, LightProfileInputIsFoundOnlyAmongInputs)
{
    // Neither shader reads the profile in main, so the answer rests on how it is declared, not on
    // its use.
    Unit with_input = compile("shader P { input: Light_profile profile; output: Color c; "
                              "void main() { c = Color(1.0, 1.0, 1.0, 1.0); } };\n");
    ASSERT_TRUE(with_input);
    Gl_code_generator a(&m_plugin, with_input.get(), nullptr);
    EXPECT_TRUE(a.get_has_light_profile());
    Unit with_member = compile("shader P { input: float k = 1.0; output: Color c; member: Light_profile profile; "
                               "void main() { c = Color(k, k, k, 1.0); } };\n");
    ASSERT_TRUE(with_member);
    Gl_code_generator b(&m_plugin, with_member.get(), nullptr);
    EXPECT_FALSE(b.get_has_light_profile());
}

TEST_F(Gl_generator_test, ShaderNameSelectsAndAnUnknownNameIsLogged)
{
    // The wanted shader is the second one, so a generator that simply took the first would fail.
    Unit unit = compile("shader A { output: Color c; void main() { c = Color(1.0,0.0,0.0,1.0); } };\n"
                        "shader B { output: Color c; void main() { c = Color(0.0,1.0,0.0,1.0); } };\n");
    ASSERT_TRUE(unit);
    Options b(Option_map{{"shader_name", "B"}});
    Gl_code_generator picked(&m_plugin, unit.get(), b.set);
    ASSERT_NE(picked.get_selected_shader(), nullptr);
    EXPECT_STREQ(picked.get_selected_shader()->get_shader_name(), "B");
    m_log.clear();
    Options missing(Option_map{{"shader_name", "Nope"}});
    Gl_code_generator none(&m_plugin, unit.get(), missing.set);
    // An unknown name does not fall back to another shader: the selection stays null, and callers
    // must be ready for that.
    EXPECT_EQ(none.get_selected_shader(), nullptr);
    EXPECT_TRUE(m_log.contains("No shader 'Nope' in the unit"));
}

TEST_F(Gl_generator_test, OutputBuffer)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    generator.print_tabs(0);
    // A negative depth prints nothing, just like zero.
    generator.print_tabs(-1);
    EXPECT_STREQ(generator.code_string(), "");
    generator.print_tabs(3);
    EXPECT_STREQ(generator.code_string(), "\t\t\t");
    generator.clear_code_string();
    // With its terminating zero this text takes 2048 bytes, the point where a formatting buffer of
    // that size is exactly full. The 5000 characters below go well past it and must arrive uncut,
    // with the text after them.
    const std::string fits(2047, 'a');
    generator.print_code("%s", fits.c_str());
    EXPECT_EQ(std::string(generator.code_string()), fits);
    generator.clear_code_string();
    const std::string long_text(5000, 'b');
    generator.print_code("<%s>%d", long_text.c_str(), 7);
    EXPECT_EQ(std::string(generator.code_string()), "<" + long_text + ">7");
    m_log.clear();
    // Called directly on the generator, this logs an error; code is requested through the plug-in,
    // which takes the unit and the options.
    generator.generate_code();
    EXPECT_TRUE(m_log.contains("Illegal call to generate_code"));
}

TEST_F(Gl_generator_test, HeaderVersionLineDirectivesAndCopyright)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    struct Case {
        std::map<std::string, std::string> options;
        const char* expected;
        const char* absent;
    };
    const Case cases[] = {
        {{{"glsl_version", "150"}}, "\n#version 150 compatibility\n", "#version 140"},
        {{{"glsl_version", "140"}}, "\n#version 140\n", "compatibility"},
        {{{"pp_directives", "#define A 1;#define B 2"}}, "#version 110\n#define A 1\n#define B 2\n", nullptr},
        {{{"user_copyright", "Made by %s %d"}}, "*\nMade by %s %d\n ****", nullptr},
    };
    for (const Case& c : cases) {
        Options options(c.options);
        Gl_code_generator generator(&m_plugin, unit.get(), options.set);
        generator.generate_header();
        const std::string text = generator.code_string();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
        // Banner lines are 79 wide with "*" last.
        const size_t first_end = text.find('\n');
        // Positions count from 0, so a line end at 79 means 79 characters before it. The second
        // line then ends at 159, since 159 - 79 - 1 is 79, and its "*" stands at 158.
        EXPECT_EQ(first_end, 79u);
        const size_t build_end = text.find('\n', first_end + 1);
        EXPECT_EQ(build_end - first_end - 1, 79u) << text.substr(first_end + 1, build_end - first_end - 1);
        EXPECT_EQ(text[build_end - 1], '*');
    }
}

TEST_F(Gl_generator_test, RequestGivesTwoGlPartsAndNullWithoutShaders)
{
    Unit unit = compile(PLAIN);
    ASSERT_TRUE(unit);
    auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {});
    ASSERT_TRUE(code.made);
    EXPECT_EQ(code.language, "GL");
    EXPECT_EQ(code.parts, 2);
    // Both parts have the same extension, so it cannot tell the vertex code from the fragment
    // code.
    EXPECT_EQ(code.vertex_extension, "gl");
    EXPECT_EQ(code.fragment_extension, "gl");
    EXPECT_NE(code.vertex.find("#version 110"), std::string::npos);
    EXPECT_NE(code.fragment.find("void main()"), std::string::npos);

    Unit no_shader = compile("float twice(float x) { return 2.0 * x; }\n");
    ASSERT_TRUE(no_shader);
    ASSERT_EQ(no_shader->get_shader_count(), 0);
    // A unit with functions but no shader compiles without trouble, yet the request returns null
    // instead of an empty code object.
    EXPECT_EQ(m_plugin.generate_code(no_shader.get(), nullptr), nullptr);
}

} // namespace
