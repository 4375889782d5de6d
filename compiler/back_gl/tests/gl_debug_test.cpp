// Debug mode as text: when it is on, which statement gets the capture block, how a debug
// variable name becomes GLSL, and which display a value's type gets.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;
using QV::SYNTAX_TREE::St_node;
using QV::VSDK::ISyntax_tree;
using QV::VSDK::IType;

// Options objects are given back with release(), so a plain unique_ptr with its default delete
// would end them the wrong way.
struct Options_releaser {
    void operator()(QV::COMPILER::Compiler_options* options) const { options->release(); }
};
typedef std::unique_ptr<QV::COMPILER::Compiler_options, Options_releaser> Options;

// Only the listed options are set; the rest keep their defaults. The caller holds the returned
// pointer in a local declared before the generator, which works on the raw pointer.
Options make_options(const std::map<std::string, std::string>& values)
{
    Options options(new QV::COMPILER::Compiler_options);
    for (const auto& value : values)
        options->set(value.first.c_str(), value.second.c_str());
    return options;
}

const char* const SHADER =
    "struct Pair { float a; float3 x; };\n"
    "shader Probe { input: float3x2 m = float3x2(1.0,2.0, 3.0,4.0, 5.0,6.0); output: Color result;\n"
    "  void main() {\n"
    "    Pair p; p.a = 1.0; p.x = float3(0.5);\n"
    "    float3 my__v = float3(1.0, 2.0, 3.0);\n"
    "    result = Color(p.a, my__v.x, p.x.z + m[1][0], 1.0);\n"
    "  } };\n";

// Needs no GPU: the tests read the text or the state of a generator built on m_unit. Each test
// gets a fresh unit, but the loops inside a test share it.
class Gl_debug_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        std::string messages;
        m_unit = m_session.compile(SHADER, false, &messages);
        ASSERT_TRUE(m_unit) << messages;
        // A unit can be returned and still carry errors, so both are checked before any test
        // generates code from it.
        ASSERT_TRUE(m_unit->get_errors().empty()) << messages;
    }
    // Returns null for an unknown name. Color takes its own path because it is an alias instance
    // and not an entry of the built-in lookup.
    IType* builtin(const char* name)
    {
        if (std::string(name) == "Color")
            return QV::VSDK::Type_alias::get_instance_color();
        return QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name);
    }

    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_code_generator_plugin m_plugin;
    Unit m_unit;
};

TEST_F(Gl_debug_test, ModeComesFromTheSelectedLineOrTheOption)
{
    struct Case {
        int line;
        const char* option; // the "debug" option, or null
        bool debug;
    };
    const Case cases[] = {
        {-1, nullptr, false}, {-1, "true", true}, {-1, "false", false},
        {0, nullptr, true},   {7, "false", true},
    };
    for (const Case& c : cases) {
        m_unit->set_debug_line(c.line);
        std::map<std::string, std::string> values = {{"shader_type", "surface"}};
        // Without a value the option is not set at all, so the default is tested apart from an
        // explicit "false".
        if (c.option)
            values["debug"] = c.option;
        Options options = make_options(values);
        Gl_code_generator generator(&m_plugin, m_unit.get(), options.get());
        const std::string label = "line " + std::to_string(c.line) + " option " + (c.option ? c.option : "none");
        EXPECT_EQ(generator.get_debug(), c.debug) << label;
        generator.generate_vertex_code();
        generator.generate_fragment_code();
        const std::string text = generator.code_string();
        const size_t uniforms = text.find("uniform bool debug_map_to_color;\n");
        EXPECT_EQ(uniforms != std::string::npos, c.debug) << label;
        // The order matters in GLSL, where a name must be declared before its use. If the platform
        // block were absent, find would give npos, the largest size_t, and the first comparison
        // would fail as well.
        if (c.debug) {
            // After the platform block, before the helpers that the displays call.
            EXPECT_LT(text.find("MAX_NUMBER_OF_SAMPLE_ITERATIONS"), uniforms) << label;
            EXPECT_GT(text.find("bool is_nan(float f)"), uniforms) << label;
            EXPECT_NE(text.find("void log_debug(vec4 c)"), std::string::npos) << label;
        }
    }
}

// Whatever the kind of shader, the last write to gl_FragColor must be the debug colour. A surface
// shader calls its function directly, the environment and volume kinds go through an entry point,
// and in both forms the returned value is left unused.
TEST_F(Gl_debug_test, ProgramWritesTheDebugColourNotTheShaderResult)
{
    struct Case {
        std::map<std::string, std::string> options;
        const char* main_tail;
    };
    const Case cases[] = {
        {{{"shader_type", "surface"}}, "\tProbe_eval(state);\n\tgl_FragColor = global_debug_fragcolor;\n}"},
        {{{"generate_main", "true"}}, "\tProbe_eval(state);\n\tgl_FragColor = global_debug_fragcolor;\n}"},
        {{{"shader_type", "environment"}},
         "\tinternal_environment_shader_entry_point(state);\n\tgl_FragColor = global_debug_fragcolor;\n}"},
        {{{"shader_type", "volume"}},
         "\tinternal_volume_shader_entry_point(state);\n\tgl_FragColor = global_debug_fragcolor;\n}"},
    };
    // With no line selected, debug mode here comes from the option alone.
    m_unit->set_debug_line(-1);
    for (const Case& c : cases) {
        std::map<std::string, std::string> values = c.options;
        values["debug"] = "true";
        Options options = make_options(values);
        Gl_code_generator generator(&m_plugin, m_unit.get(), options.get());
        generator.generate_vertex_code();
        generator.generate_fragment_code();
        const std::string text = generator.code_string();
        EXPECT_NE(text.find(c.main_tail), std::string::npos) << c.main_tail << "\n" << text;
    }
}

// GLSL has a built-in determinant from version 1.50 on; for the older ones the debug prelude must
// bring its own, under another name.
TEST_F(Gl_debug_test, DeterminantHelperOnlyWhereGlslLacksOne)
{
    for (const char* version : {"110", "120", "130", "140", "150"}) {
        Options options = make_options({{"debug", "true"}, {"glsl_version", version}});
        Gl_code_generator generator(&m_plugin, m_unit.get(), options.get());
        // Prints only the debug prelude, so a match cannot come from the rest of a program. The
        // mat4 overload stands for the whole helper.
        generator.generate_debug_variables();
        const bool own = std::string(generator.code_string()).find("float _determinant(mat4 m)") != std::string::npos;
        EXPECT_EQ(own, std::string(version) != "150") << version;
    }
}

// Two statements are offered on the same line, and the second must add nothing. The table also
// fixes that an empty file matches any, that names are compared whole ("a.kvd" is not "a.kvd.x"),
// and that 0 and -1 match no statement even when its line is the same number.
TEST_F(Gl_debug_test, OnlyTheFirstStatementOfTheSelectedLineAndFileIsCaptured)
{
    struct Case {
        int debug_line;
        const char* debug_file;
        int line;
        const char* file;
        bool captured;
    };
    const Case cases[] = {
        {5, "", 5, "a.kvd", true},       {5, "", 6, "a.kvd", false},
        {5, "a.kvd", 5, "a.kvd", true},  {5, "a.kvd", 5, "lib.kvd", false},
        {5, "a.kvd", 5, "a.kvd.x", false}, {0, "", 0, "a.kvd", false},
        {-1, "", -1, "a.kvd", false},
    };
    for (const Case& c : cases) {
        m_unit->set_debug_line(c.debug_line);
        m_unit->set_debug_file(c.debug_file);
        m_unit->set_debug_variable_name("my__v");
        m_unit->set_debug_variable_type(builtin("float3"));
        // Null options are accepted; the generator then takes its debug settings from the unit
        // alone.
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        // Nodes made by hand, equal in file and line and different only in column, so nothing but
        // the order of the calls decides which one is captured.
        St_node first(ISyntax_tree::EXPRESSION_STATEMENT, c.file, c.line, 0, "", -1, -1);
        St_node second(ISyntax_tree::EXPRESSION_STATEMENT, c.file, c.line, 10, "", -1, -1);
        generator.check_debug_statement(&first, 1);
        // Copied before the second call, so that the whole text can be compared with what that
        // call leaves.
        const std::string once = generator.code_string();
        generator.check_debug_statement(&second, 1);
        const std::string label = std::to_string(c.debug_line) + " '" + c.debug_file + "' vs " +
                                  std::to_string(c.line) + " '" + c.file + "'";
        EXPECT_EQ(generator.get_debug_emitted(), c.captured) << label;
        EXPECT_EQ(once.find("if(debug_loop_count++ == debug_loop_break) {") != std::string::npos, c.captured)
            << label << "\n" << once;
        EXPECT_EQ(std::string(generator.code_string()), once) << label << ": a second statement was captured too";
        if (c.captured) {
            // The block sets this flag in the running shader; the end of the root function tests
            // it to tell a fragment that was captured from one to be dropped.
            EXPECT_NE(once.find("    debug_generated_flag = true;\n"), std::string::npos) << once;
        }
    }
}

// The generator's own temporaries carry the line of the statement they were split from. If one
// counted as the first statement, the block would be printed before the selected statement had run
// and would show the old value.
TEST_F(Gl_debug_test, TemporaryOfTheRewritingIsNotTheSelectedStatement)
{
    m_unit->set_debug_line(5);
    m_unit->set_debug_file("");
    m_unit->set_debug_variable_name("my__v");
    m_unit->set_debug_variable_type(builtin("float3"));
    Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
    // "vec3 kvd_0 = ...;" put before the statement of line 5, then the statement itself.
    St_node* temporary = new St_node(ISyntax_tree::VARIABLE_DECLARATION, "test.kvd", 5, 0, "", -1, -1);
    St_node* names = new St_node(ISyntax_tree::INIT_IDENTIFIER_LIST, "test.kvd", 5, 0, "", -1, -1);
    // The name is a bare number, which no identifier in a shader can be; it is printed as kvd_0
    // and is what marks the declaration as a temporary.
    names->add_child(new St_node(ISyntax_tree::INIT_IDENTIFIER, "test.kvd", 5, 0, "0", -1, -1));
    temporary->add_child(names);
    generator.check_debug_statement(temporary, 1);
    EXPECT_FALSE(generator.get_debug_emitted());
    St_node statement(ISyntax_tree::EXPRESSION_STATEMENT, "test.kvd", 5, 10, "", -1, -1);
    generator.check_debug_statement(&statement, 1);
    EXPECT_TRUE(generator.get_debug_emitted());
    // These nodes came from new and are freed from the root down; statement lives on the stack and
    // must not be passed to delete_tree.
    temporary->delete_tree();
}

// A matrix in GLSL is indexed by column first, so the two indices change places: m[2][1], row 2
// and column 1, is read as kvd_m[1][2]. A double underscore is reserved in GLSL, hence my__v
// becoming kvd_my_v.
TEST_F(Gl_debug_test, VariableNamesBecomeGlslExpressions)
{
    m_unit->set_debug_line(4);
    struct Case {
        const char* name;
        const char* glsl; // the value as the display reads it
    };
    const Case cases[] = {
        {"my__v", "kvd_my_v"},
        {"my__v.y", "kvd_my_v.y"},
        {"p.a", "kvd_p.kvd_a"},
        {"p.x", "kvd_p.kvd_x"}, // a field named like a swizzle is still a field
        {"p.x.z", "kvd_p.kvd_x.z"},
        {"m[1]", "vec2(kvd_m[0][1],kvd_m[1][1])"}, // a Korvid row, across the GLSL columns
        {"m[2][1]", "kvd_m[1][2]"},
        {"normal.x", "state.normal.x"},
        {"tangent_space", "state.tangent_space[0]"},
        {"texture_tangent_u[0]", "state.tex_tangent[0]"},
    };
    for (const Case& c : cases) {
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        // float is passed for every name, whatever its real type, so that the display has one form
        // and only the expression inside it varies.
        generator.generate_debug(c.name, 0, builtin("float"), 0);
        const std::string text = generator.code_string();
        EXPECT_NE(text.find(std::string("log_debug(vec4(float(") + c.glsl + ")));"), std::string::npos)
            << c.name << "\n" << text;
    }
}

// The field p.x is a float3. Finding a read of its z component with 1.0 in the fourth place proves
// that the type was worked out from the name, since a float display has neither.
TEST_F(Gl_debug_test, TypeOfTheVariableIsFoundWhenTheUnitGivesNone)
{
    m_unit->set_debug_line(4);
    Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
    generator.generate_debug("p.x", 0, nullptr, 0);
    EXPECT_NE(std::string(generator.code_string()).find("float(kvd_p.kvd_x.z), 1.0)-vec4(debug_range_min)"),
              std::string::npos)
        << generator.code_string();
}

// A mark counts only straight after the first identifier, with digits behind it and then the end,
// a dot or a bracket: "c#12.x" gives "c.x" and depth 12. Anything else leaves the name untouched
// with depth 0, as with seven digits or a mark after a member. "c#0" is a valid mark, so it is
// removed although the depth stays 0.
TEST_F(Gl_debug_test, ShadowMarkComesOffTheNameAndGivesTheDepth)
{
    struct Case {
        const char* name;
        const char* plain;
        int depth;
    };
    const Case cases[] = {
        {"c", "c", 0},           {"c#1", "c", 1},           {"c#12.x", "c.x", 12},     {"c#2[1]", "c[1]", 2},
        {"c#", "c#", 0},         {"c#1a", "c#1a", 0},       {"c##1", "c##1", 0},       {"#1", "#1", 0},
        {"c#0", "c", 0},         {"c#1234567", "c#1234567", 0}, {"c.x#1", "c.x#1", 0},
    };
    for (const Case& c : cases) {
        // Set before the generator is built: the name and the depth are read from it straight
        // after construction, with nothing generated in between.
        m_unit->set_debug_variable_name(c.name);
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        EXPECT_EQ(generator.get_debug_variable_name(), c.plain) << c.name;
        EXPECT_EQ(generator.get_debug_shadow_depth(), c.depth) << c.name;
    }
    m_unit->set_debug_variable_name("");
}

// The name ends up inside GLSL text, so one that is not a plain chain of members and number
// indices must print nothing. "my__v#1" is refused here because the mark comes off only when a
// name arrives through the unit, not when it is passed to generate_debug.
TEST_F(Gl_debug_test, NamesThatAreNoVariableAreRefused)
{
    for (const char* name : {"", "a; discard", "p..a", "m[", "m[1", "1abc", "p[i+1]", "p.a)", "my__v.", "x y", "my__v#1"}) {
        // A new capture for each name, so that the message of an earlier name cannot satisfy the
        // check of a later one.
        QV::LOG::TESTING::Log_capture log;
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        generator.generate_debug(name, 0, builtin("float"), 0);
        EXPECT_EQ(std::string(generator.code_string()), "") << "'" << name << "' printed code";
        EXPECT_TRUE(log.contains("is no variable name of the shader")) << "'" << name << "'";
    }
}

// The index 1 passed below selects the row in the plain matrix displays: a float3x2 shows
// kvd_v[0][1] and kvd_v[1][1], one from each column, and fills up with 0.0 and 1.0. A float4x4 is
// recognised by its determinant, whose function name depends on the GLSL version.
TEST_F(Gl_debug_test, EachKindOfValueGetsItsDisplay)
{
    struct Case {
        const char* type;
        const char* version;
        const char* shows; // null: nothing is shown
    };
    const Case cases[] = {
        {"Color", "110", "log_debug(vec4(1.0)-local_debug_clip);"},
        {"float", "110", "log_debug(vec4(float(kvd_v)));"},
        {"int", "110", "log_debug(vec4(float(kvd_v)));"},
        {"float2", "110", "log_debug(vec4(float(kvd_v.x), float(kvd_v.y), 0.0, 1.0));"},
        {"int3", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),float(kvd_v.z),1.0));"},
        {"Spectrum", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),float(kvd_v.z),1.0));"},
        {"float4", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),float(kvd_v.z),float(kvd_v.w)));"},
        {"bool", "110", "log_debug(kvd_v ? vec4(1.0) : vec4(0.0));"},
        {"bool2", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),0.0,1.0));"},
        {"bool4", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),float(kvd_v.z),float(kvd_v.w)));"},
        {"float3x2", "110", "log_debug(vec4(kvd_v[0][1],kvd_v[1][1],0.0,1.0));"},
        {"float2x4", "110", "log_debug(vec4(kvd_v[0][1],kvd_v[1][1],kvd_v[2][1],kvd_v[3][1]));"},
        {"float4x4", "110", "log_debug(vec4(abs(_determinant(kvd_v)),0.0,0.0,1.0));"},
        {"float4x4", "150", "log_debug(vec4(abs(determinant(kvd_v)),0.0,0.0,1.0));"},
        {"half", "110", "log_debug(vec4(float(kvd_v)));"},
        {"double", "110", "log_debug(vec4(float(kvd_v)));"},
        {"half2", "110", "log_debug(vec4(float(kvd_v.x), float(kvd_v.y), 0.0, 1.0));"},
        {"double3", "110", "log_debug(vec4(float(kvd_v.x),float(kvd_v.y),float(kvd_v.z),1.0));"},
        {"texture2D", "110", nullptr},
    };
    for (const Case& c : cases) {
        IType* type = builtin(c.type);
        ASSERT_NE(type, nullptr) << c.type;
        Options options = make_options({{"glsl_version", c.version}});
        Gl_code_generator generator(&m_plugin, m_unit.get(), options.get());
        // The name goes in as the shader writes it; the prefix seen in the expected text is added
        // by the generator.
        generator.map_to_color_and_debug(type, "v", 1, false);
        const std::string text = generator.code_string();
        // A type without a display must print no call at all, not even a default colour.
        if (c.shows)
            EXPECT_NE(text.find(c.shows), std::string::npos) << c.type << " @" << c.version << "\n" << text;
        else
            EXPECT_EQ(text.find("log_debug"), std::string::npos) << c.type << "\n" << text;
    }
}

// The three indices are one below the rows, the first one past them and one far outside. Each must
// fall back to row 0, which reads element 0 of both columns, so the printed GLSL never indexes
// outside the matrix.
TEST_F(Gl_debug_test, MatrixIndexOutsideTheRowsShowsRowZero)
{
    for (int index : {-1, 3, 1000}) {
        QV::LOG::TESTING::Log_capture log;
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        generator.map_to_color_and_debug(builtin("float3x2"), "m", index, false);
        EXPECT_NE(std::string(generator.code_string()).find("log_debug(vec4(kvd_m[0][0],kvd_m[1][0],0.0,1.0));"),
                  std::string::npos)
            << index << "\n" << generator.code_string();
        EXPECT_TRUE(log.contains("is not a row of the 3x2 matrix")) << index;
    }
}

// The shader text uses no normal or texture coordinate of its own, so only the debug name can make
// the generator fill them in. A variable that is no state variable gives -1.
TEST_F(Gl_debug_test, StateVariableShownIsFilledIn)
{
    struct Case {
        const char* name;
        int id;
        // Other state values may be needed to work out the one shown: dot_nd also marks 1 and 2,
        // the latter being the normal.
        std::vector<int> used;
    };
    const Case cases[] = {
        {"normal", 2, {2}},
        {"normal.x", 2, {2}},
        {"texture_coordinate[1].y", 7, {7}},
        {"dot_nd", 11, {11, 1, 2}},
        {"my__v", -1, {}},
    };
    for (const Case& c : cases) {
        m_unit->set_debug_line(4);
        m_unit->set_debug_variable_name(c.name);
        Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
        // Generating the vertex program is enough to mark the state as used, which has to happen
        // this early because the vertex side must pass the values on to the fragment.
        generator.generate_vertex_code();
        EXPECT_EQ(generator.get_debug_state_variable(), c.id) << c.name;
        for (int id : c.used)
            EXPECT_TRUE(generator.is_state_used(id)) << c.name << " state " << id;
    }
    // A separate look at the text: marking the normal as used is not enough if the vertex program
    // does not write it.
    m_unit->set_debug_variable_name("normal");
    Gl_code_generator generator(&m_plugin, m_unit.get(), nullptr);
    generator.generate_vertex_code();
    EXPECT_NE(std::string(generator.code_string()).find("normal = gl_NormalMatrix * gl_Normal;"), std::string::npos)
        << "the vertex program must feed the normal the debugger shows";
}

// Once a statement has been captured, the end of the root function must print neither the discard
// test nor the display, or the shader's result would replace the captured value. With -1 there is
// no statement to miss, so the result is shown without a discard test.
TEST_F(Gl_debug_test, ResultDisplayOnlyWhenNoStatementWasCaptured)
{
    struct Case {
        int line;
        bool emitted;
        bool discard_test;
        bool display;
    };
    const Case cases[] = {
        {4, false, true, true}, {0, false, true, true}, {-1, false, false, true}, {4, true, false, false}};
    for (const Case& c : cases) {
        m_unit->set_debug_line(c.line);
        m_unit->set_debug_variable_name("my__v");
        Options options = make_options({{"debug", "true"}});
        Gl_code_generator generator(&m_plugin, m_unit.get(), options.get());
        if (c.emitted) {
            St_node statement(ISyntax_tree::EXPRESSION_STATEMENT, "test.kvd", c.line, 0, "", -1, -1);
            generator.check_debug_statement(&statement, 0);
            ASSERT_TRUE(generator.get_debug_emitted());
        }
        // Drops what the capture block printed, so the searches below see only the output of
        // generate_debug_result.
        generator.clear_code_string();
        generator.generate_debug_result(builtin("Color"), "kvd_result");
        const std::string text = generator.code_string();
        EXPECT_EQ(text.find("if(!debug_generated_flag && debug_use_discard) discard;") != std::string::npos,
                  c.discard_test)
            << c.line << "\n" << text;
        EXPECT_EQ(text.find("local_debug_color") != std::string::npos, c.display) << c.line << "\n" << text;
    }
}

} // namespace
