// The Cg context, its error reports, the effect wrapper and the explorer on the test display,
// where effects are really compiled and their techniques validated.
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cg_explore.h"
#include "hwrender/cgfx/cgfx_shader.h"

#include "base/log/testing/log_capture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using LOG::TESTING::Log_capture;
using LOG::TESTING::Log_line;

// Effect source goes into a shader through create_shader(), validate() picks a technique, and
// activate() and deactivate() step through its passes. What went wrong on the way reaches the log
// as numbered messages, which the tests compare by number and text, while parameters, techniques
// and connections are read back from the Cg runtime itself. The fixture gives each of its tests a
// fresh GL context and Cg context, and the shaders are locals of the test bodies, so they are gone
// before the contexts they were built on.
std::vector<int> numbers(const Log_capture& log, int severity)
{
    std::vector<int> out;
    for (const Log_line& line : log.with_severity(severity))
        out.push_back(line.number);
    return out;
}

// A file that cannot be opened gives an empty string, so a missing dump shows up as a failed
// comparison.
std::string read_file(const std::string& name)
{
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Cg context is declared after the GL context it is built on, so it is destroyed first, while
// GL is still there.
class Cgfx_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests use the context
        // without checking it again.
        ASSERT_TRUE(gl.ready()) << gl.problem();
        context = std::make_unique<Cg_context>(gl.rc());
        ASSERT_NE(context->get_cgcontext(), nullptr);
    }

    OPENGL::TESTING::Ogl_test_context gl;
    std::unique_ptr<Cg_context> context;
};

// Just the middle technique can be used on the profiles the tests expect: the first asks for fp30
// and the third compiles a function that does not exist. The effect as a whole is still created,
// and the bad techniques show up at validation. The second has two passes so that stepping can be
// tested, and the third comes after it to show that validation does not stop at the first success.
const char* const k_three = R"(
float4 fs() : COLOR { return float4(1, 0, 0, 1); }
float4 vs(float4 p : POSITION) : POSITION { return p; }
technique first { pass { FragmentProgram = compile fp30 fs(); } }
technique second {
    pass a { VertexProgram = compile vp40 vs(); FragmentProgram = compile fp40 fs(); }
    pass b { FragmentProgram = compile fp40 fs(); }
}
technique third { pass { FragmentProgram = compile fp40 missing(); } }
)";

TEST_F(Cgfx_test, The_context_holds_its_arguments_globals_and_version)
{
    const char** args = context->get_compiler_args();
    ASSERT_NE(args, nullptr);
    EXPECT_STREQ(args[0], "-unroll");
    EXPECT_STREQ(args[1], "count=4000");
    EXPECT_STREQ(args[2], "-O2");
    // The Cg runtime takes compiler arguments as an array without a count, so the null entry is
    // what ends it.
    EXPECT_EQ(args[3], nullptr);
    ASSERT_NE(context->get_global("qvNearClip"), nullptr);
    EXPECT_EQ(cgGetParameterType(context->get_global("qvNearClip")), CG_FLOAT);
    EXPECT_EQ(cgGetParameterType(context->get_global("qvWorldToRaster")), CG_FLOAT4x4);
    // Names are matched exactly: a change of case finds nothing, and neither does a name without
    // its prefix, though qvOrigin exists.
    EXPECT_EQ(context->get_global("qvnearclip"), nullptr);
    EXPECT_EQ(context->get_global("Origin"), nullptr);
    EXPECT_EQ(context->get_vertex_profile(), CG_PROFILE_VP40);
    EXPECT_EQ(context->get_fragment_profile(), CG_PROFILE_FP40);
    EXPECT_EQ(context->get_rc(), gl.rc());
    const std::string version = context->get_compiler_version();
    EXPECT_FALSE(version.empty());
    // Asking twice must give the same text, whatever the first call had to do to find it.
    EXPECT_EQ(context->get_compiler_version(), context->get_compiler_version());
    // atof() reads the leading number of the version string and ignores what follows.
    EXPECT_GE(std::atof(cgGetString(CG_VERSION)), 1.5);
}

// The text after the word up to the end of its line is the answer, so "#version 130" followed by a
// line break gives "130". Where no such line is found, the second argument is returned unchanged.
TEST(Cg_version_text, The_rest_of_the_version_line_names_the_compiler)
{
    struct Case {
        const char* compiled;
        const char* version;
    } cases[] = {
        {"// compiled\n#version 2.0\nmain", "2.0"},
        {"#version 130\n", "130"},
        {"no such word\n", "runtime"},
        {"version", "runtime"},
        {"version 4", "runtime"},
        {"", "runtime"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_from_program(c.compiled, "runtime"), c.version) << c.compiled;
    // A null program text counts as one without a version line.
    EXPECT_EQ(version_from_program(nullptr, "runtime"), "runtime");
}

TEST_F(Cgfx_test, Globals_drive_only_the_parameters_an_effect_declares)
{
    // The effect declares one name that is also a global and one that is not, so the connection
    // has to be made by name and the other parameter left alone.
    Cgfx_shader shader(context.get());
    ASSERT_TRUE(shader.create_shader("float qvAperture;\nfloat other;\n"
                                     "float4 fs() : COLOR { return qvAperture + other; }\n"
                                     "technique t { pass { FragmentProgram = compile fp40 fs(); } }\n"));
    context->connect_to_global(shader.get_effect());
    EXPECT_EQ(cgGetNumConnectedToParameters(context->get_global("qvAperture")), 1);
    // The global is the source of the connection and the effect's parameter its destination, so a
    // value set once on the global reaches each effect connected to it.
    EXPECT_EQ(cgGetConnectedToParameter(context->get_global("qvAperture"), 0),
              cgGetNamedEffectParameter(shader.get_effect(), "qvAperture"));
    // The counts are summed, so a single wrong connection on any of these four makes the total
    // differ from zero.
    int others = 0;
    for (const char* name : {"qvOrigin", "qvNearClip", "qvWindowTop", "qvFocalLength"})
        others += cgGetNumConnectedToParameters(context->get_global(name));
    EXPECT_EQ(others, 0);
}

TEST_F(Cgfx_test, A_failed_compilation_is_dumped_beside_its_source)
{
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/cgfx_dump_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The dump files are written to the working directory under bare names, so the test moves into
    // an empty folder and goes back at the end.
    ASSERT_EQ(chdir(dir), 0);
    // With neither a name nor a source the dump falls back to fixed texts, and as nothing has been
    // compiled in this context yet, there is no listing either.
    context->dump_error(nullptr, nullptr);
    EXPECT_EQ(read_file("unknown_shader_error.txt"), "[no listing]");
    EXPECT_EQ(read_file("unknown_shader_code.txt"), "[no source]");
    {
        // The inner log takes the expected error messages. The listing belongs to the Cg context
        // and not to the shader, so it can still be dumped after this block has destroyed the
        // shader.
        Log_capture log;
        Cgfx_shader bad(context.get());
        EXPECT_FALSE(bad.create_shader("float4 c\n"));
    }
    context->dump_error("fx1", "source %d");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // rest of the compiler's wording is left open.
    EXPECT_EQ(read_file("fx1_error.txt").rfind("(1) : error", 0), 0u) << read_file("fx1_error.txt");
    // The percent sign comes back untouched, so the source is written as data and not used as a
    // format.
    EXPECT_EQ(read_file("fx1_code.txt"), "source %d");
    for (const char* f : {"unknown_shader_error.txt", "unknown_shader_code.txt", "fx1_error.txt", "fx1_code.txt"})
        std::remove(f);
    // The folder is left before it is removed, and its files go first because rmdir() removes only
    // empty directories.
    ASSERT_EQ(chdir(previous), 0);
    rmdir(dir);
}

TEST_F(Cgfx_test, Textures_are_enabled_through_connections_and_a_chain_too_deep_warns_once)
{
    Log_capture log;
    std::vector<CGparameter> chain;
    // Thirteen samplers joined by twelve links make a chain longer than the walk is willing to
    // follow.
    for (int i = 0; i < 13; ++i)
        chain.push_back(cgCreateParameter(context->get_cgcontext(), CG_SAMPLER2D));
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        cgConnectParameter(chain[i], chain[i + 1]);
    context->set_texture(chain[0], 0);
    // One warning for the whole call: the walk gives up at its limit and does not report again for
    // the links beyond it.
    EXPECT_EQ(numbers(log, LOG::SEV_WARNING), std::vector<int>{49});
    // Connections that meet again are walked once.
    log.clear();
    CGparameter a = cgCreateParameter(context->get_cgcontext(), CG_SAMPLER2D);
    CGparameter b = cgCreateParameter(context->get_cgcontext(), CG_SAMPLER2D);
    cgConnectParameter(a, b);
    // Setting the first sampler has to reach the connected one, which is why the texture name 7 is
    // read back from b.
    context->set_texture(a, 7);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(cgGLGetTextureParameter(b), 7u);
}

TEST_F(Cgfx_test, A_syntax_error_reports_the_runtime_text_the_listing_and_the_call_site)
{
    Log_capture log;
    Cgfx_shader shader(context.get());
    EXPECT_FALSE(shader.create_shader("float4 c;\n\n\ntechnique t { pass { DepthTestEnable true; } }\n"));
    EXPECT_FALSE(shader.is_valid(true));
    const std::vector<Log_line> errors = log.with_severity(LOG::SEV_ERROR);
    // One failure gives three messages in a fixed order: the runtime's own text, the compiler's
    // listing, and the place of the call.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].number, 14);
    EXPECT_EQ(errors[0].text, cgGetErrorString(CG_COMPILER_ERROR));
    EXPECT_EQ(errors[1].number, 15);
    EXPECT_EQ(errors[1].text.rfind("(4) : error C0000: syntax error", 0), 0u) << errors[1].text;
    EXPECT_EQ(errors[2].number, 16);
    // The shader part reads as invalid because the failed compilation left no effect to name.
    EXPECT_EQ(errors[2].text, "... Caller<Cgfx_s::create()> Fxshader<[invalid]>");
    // The scope has closed by now, which sets the count back to zero and leaves the error context
    // without a call site.
    EXPECT_EQ(context->get_error_context()->get_error_count(), 0);
    EXPECT_FALSE(context->get_error_context()->is_valid());
}

TEST_F(Cgfx_test, An_error_outside_any_scope_has_an_empty_caller)
{
    Log_capture log;
    // A null parameter is an easy way to raise a runtime error without compiling anything.
    cgSetArraySize(nullptr, 2);
    ASSERT_FALSE(log.with_severity(LOG::SEV_ERROR).empty());
    // The call site is the last message of a report, and with no scope open it names nobody but is
    // still written.
    EXPECT_EQ(log.with_severity(LOG::SEV_ERROR).back().text, "... Caller<>");
}

TEST_F(Cgfx_test, Scopes_count_their_errors_describe_parameters_and_warn_when_nested)
{
    Log_capture log;
    // The scopes work on the error context owned by the Cg context, so errors raised by plain Cg
    // calls are counted there too.
    Cg_error_context& errors = *context->get_error_context();
    {
        Cg_error_scope scope(errors, "set_material_parameters", "compile");
        cgSetArraySize(nullptr, 1);
        cgSetArraySize(nullptr, 1);
        EXPECT_EQ(errors.get_error_count(), 2);
        std::string text;
        create_infotext(errors, text);
        EXPECT_EQ(text, "Caller<set_material_parameters[compile]>");
        // The pointer leads to no real material; it makes the report gain a material part, which
        // has nothing between its brackets.
        errors.set_shader(reinterpret_cast<const Cgfx_material*>(&errors));
        text.clear();
        create_infotext(errors, text);
        EXPECT_EQ(text, "Caller<set_material_parameters[compile]> Fxmaterial<>");
    }
    EXPECT_EQ(errors.get_error_count(), 0);
    // The cases cover a parameter known only by name and type, one set to a null Cg parameter
    // alone, and one with both sides. In the last the two types differ on purpose, scalar against
    // float3, so the text shows that each comes from its own source.
    struct Case {
        const char* name;
        ATTR::Type_code type;
        bool with_parameter;
        const char* part;
    } cases[] = {
        {"diffuse", ATTR::TYPE_COLOR, false, " Param<'diffuse' type:color[scalar] cg_param:[invalid]>"},
        {"", ATTR::TYPE_ILLEGAL, false, " Param< cg_param:[invalid]>"},
        {"k", ATTR::TYPE_SCALAR, true, " Param<'k' type:scalar cg_param: cg_type:float3>"},
    };
    for (const Case& c : cases) {
        // A new scope in each round drops the parameter of the round before; without that, the
        // second case would still print 'diffuse'.
        Cg_error_scope scope(errors, "site", "");
        if (c.with_parameter)
            errors.set_cg_param(cgCreateParameter(context->get_cgcontext(), CG_FLOAT3));
        else if (*c.name || c.type)
            errors.set_parameter_info(c.name, c.type);
        else
            errors.set_cg_param(nullptr);
        // The case with a Cg parameter sets the name and type as well, so both setters must work
        // together.
        if (c.with_parameter)
            errors.set_parameter_info(c.name, c.type);
        std::string text;
        create_infotext(errors, text);
        EXPECT_EQ(text, std::string("Caller<site>") + c.part);
    }
    log.clear();
    {
        Cg_error_scope outer(errors, "outer", "");
        {
            Cg_error_scope inner(errors, "inner", "");
        }
        // Scopes do not stack: closing the inner one also ends the outer, although the outer
        // object is still alive.
        EXPECT_FALSE(errors.is_valid());
    }
    const std::vector<Log_line> warnings = log.with_severity(LOG::SEV_WARNING);
    // The warning comes from opening the inner scope, and closing the two in turn adds no second
    // one.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].number, 3);
    EXPECT_EQ(warnings[0].text, "Cg_error_scope should not be nested (312)");
}

TEST_F(Cgfx_test, The_second_of_three_techniques_is_taken_and_its_passes_walked)
{
    Log_capture log;
    Cgfx_shader shader(context.get());
    ASSERT_TRUE(shader.create_shader(k_three));
    // With true the question is about the effect alone, with false a technique is needed too.
    // After creation the first holds and the second does not; validate() makes both hold.
    EXPECT_TRUE(shader.is_valid(true));
    EXPECT_FALSE(shader.is_valid(false));
    ASSERT_TRUE(shader.validate());
    // Both bad techniques are reported, the one after the accepted technique included, so
    // validation goes through the whole effect.
    EXPECT_EQ(numbers(log, LOG::SEV_WARNING), (std::vector<int>{17, 17}));
    EXPECT_TRUE(log.has("Technique first did not validate. Skipping."));
    EXPECT_TRUE(log.has("Technique third did not validate. Skipping."));
    EXPECT_STREQ(cgGetTechniqueName(shader.get_current_technique()), "second");
    EXPECT_TRUE(shader.is_valid(false));

    CGpass a = cgGetFirstPass(shader.get_current_technique());
    CGpass b = cgGetNextPass(a);
    // activate(3) before any pass is current takes the first one.
    struct Step {
        int index;
        bool result;
        CGpass pass;
        bool more;
    } steps[] = {{3, true, a, true}, {0, true, a, true}, {1, true, b, false}, {-1, true, b, false},
                 {2, false, nullptr, false}, {1, true, a, true}};
    for (const Step& s : steps) {
        // The flag starts as the opposite of the expected value, so a call that leaves it
        // untouched fails the check.
        bool more = !s.more;
        EXPECT_EQ(shader.activate(s.index, &more), s.result) << s.index;
        EXPECT_EQ(shader.get_current_pass(), s.pass) << s.index;
        // After a failed activation the flag is not compared.
        if (s.result) {
            EXPECT_EQ(more, s.more) << s.index;
        }
        // Deactivation ends the use of the pass but not its place as current, or index 1 could not
        // move from a to b.
        shader.deactivate();
    }
}

TEST_F(Cgfx_test, Activating_by_name_takes_the_first_pass_of_a_validated_technique_only)
{
    Log_capture log;
    Cgfx_shader shader(context.get());
    ASSERT_TRUE(shader.create_shader(k_three));
    ASSERT_TRUE(shader.validate());
    ASSERT_TRUE(shader.activate(0, nullptr));
    // This moves on to the second pass, so the activation by name below has a position to reset.
    ASSERT_TRUE(shader.activate(1, nullptr));
    shader.deactivate();
    CGpass second = shader.get_current_pass();
    EXPECT_NE(second, cgGetFirstPass(shader.get_current_technique()));
    // The same technique by name: its first pass, not the one after the current.
    EXPECT_TRUE(shader.activate("second"));
    EXPECT_EQ(shader.get_current_pass(), cgGetFirstPass(shader.get_current_technique()));
    shader.deactivate();
    // A technique that did not validate is never taken.
    EXPECT_FALSE(shader.activate("first"));
    // A refused name leaves the technique in use as it was, both for one that exists but did not
    // validate and for one that is not in the effect.
    EXPECT_STREQ(cgGetTechniqueName(shader.get_current_technique()), "second");
    EXPECT_FALSE(shader.activate("nowhere"));
    EXPECT_STREQ(cgGetTechniqueName(shader.get_current_technique()), "second");
    EXPECT_TRUE(log.has("Couldn't find technique nowhere"));
    // set_technique itself falls back to the first technique.
    log.clear();
    // The fallback still returns false, so a caller can tell that the name was not found although
    // a technique is now set. The null name is reported as an empty one.
    EXPECT_FALSE(shader.set_technique(nullptr));
    EXPECT_TRUE(log.has("Couldn't find technique "));
    EXPECT_STREQ(cgGetTechniqueName(shader.get_current_technique()), "first");
    // Changing the technique drops the current pass, which belonged to the old one.
    EXPECT_EQ(shader.get_current_pass(), nullptr);
}

TEST_F(Cgfx_test, An_effect_without_techniques_has_no_technique_to_draw_with)
{
    Log_capture log;
    Cgfx_shader shader(context.get());
    // A lone parameter compiles without error, so the missing technique is noticed only when
    // validate() looks for one.
    ASSERT_TRUE(shader.create_shader("float4 c;\n"));
    EXPECT_FALSE(shader.validate());
    EXPECT_TRUE(numbers(log, LOG::SEV_WARNING).empty());
    // Nothing was skipped, so there are no warnings; the failure is reported once, as an error.
    EXPECT_EQ(numbers(log, LOG::SEV_ERROR), std::vector<int>{12});
    EXPECT_FALSE(shader.is_valid(false));
    EXPECT_TRUE(shader.is_valid(true));
}

TEST_F(Cgfx_test, Compiling_keeps_the_source_and_state_matrices_follow_gl)
{
    Cgfx_shader shader(context.get());
    // Both parameters are tied to GL state by their semantics and not by their names.
    ASSERT_TRUE(shader.create_shader("float4x4 mvp : ModelViewProjection;\nfloat4x4 mvi : ModelViewInverse;\n"
                                     "float4 vs(float4 p : POSITION) : POSITION { return mul(mvp, mul(mvi, p)); }\n"
                                     "technique t { pass { VertexProgram = compile vp40 vs(); } }\n"));
    ASSERT_TRUE(shader.validate());
    shader.compile();
    EXPECT_NE(std::string(shader.get_source()).find("float4 vs(float4 p : POSITION)"), std::string::npos);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The projection is the identity, so the combined matrix is just this translation.
    glTranslatef(1, 2, 3);
    shader.set_matrix();
    float m[16];
    // The values are read row by row, so the translation is the fourth entry of the first three
    // rows: indices 3, 7 and 11. The inverse has the same entries negated.
    ASSERT_EQ(cgGetParameterValuefr(cgGetNamedEffectParameter(shader.get_effect(), "mvp"), 16, m), 16);
    EXPECT_FLOAT_EQ(m[3], 1);
    EXPECT_FLOAT_EQ(m[7], 2);
    EXPECT_FLOAT_EQ(m[11], 3);
    ASSERT_EQ(cgGetParameterValuefr(cgGetNamedEffectParameter(shader.get_effect(), "mvi"), 16, m), 16);
    EXPECT_FLOAT_EQ(m[3], -1);
    EXPECT_FLOAT_EQ(m[7], -2);
    EXPECT_FLOAT_EQ(m[11], -3);
    EXPECT_EQ(shader.get_ambr_root(), nullptr);
    glLoadIdentity();
}

TEST(Cg_identifiers, Fixing_and_testing_identifiers)
{
    // Fixing replaces characters one for one and never lengthens the text: the leading digit of
    // "9lives" becomes an underscore instead of getting one in front. The empty text stays empty,
    // which is still no valid identifier.
    struct Case {
        const char* text;
        const char* fixed;
        bool valid;
    } cases[] = {
        {"9lives", "_lives", false}, {"a b-c", "a_b_c", false},    {"x9_y", "x9_y", true},
        {"_a1", "_a1", true},        {"", "", false},              {"-", "_", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DETAIL::fix_identifier(c.text), c.fixed) << c.text;
        EXPECT_EQ(DETAIL::valid_identifier(c.text), c.valid) << c.text;
    }
    std::string text = "aaa";
    // The replacement contains the pattern, so the search has to go on behind the inserted text.
    // Each of the three letters becomes two, which gives six; searching the inserted text again
    // would never end.
    DETAIL::replace_string(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
}

TEST_F(Cgfx_test, The_explorer_writes_the_effect_as_nested_elements)
{
    Cgfx_shader shader(context.get());
    // The annotation makes the parameter show up in two forms below, as a leaf and as a parameter
    // with its annotation. The first pass is empty and unnamed, which tests the "not set" name and
    // an element without a program.
    ASSERT_TRUE(shader.create_shader("float4 tint <string UIName = \"Tint & <more>\";>;\n"
                                     "float4 fs() : COLOR { return tint; }\n"
                                     "technique t { pass { } pass named { FragmentProgram = compile fp40 fs(); } }\n"));
    ASSERT_TRUE(shader.validate());
    shader.compile();
    std::string out;
    // The null prefix keeps the program listings inside the output, in CDATA sections where source
    // characters need no escaping.
    context->get_explorer()->effect(out, 0, shader.get_effect(), nullptr);
    const std::string parameter_part = " <LeafParameter name=\"tint\">\n  <Type>float4</Type>\n  <BaseType>float</BaseType>\n"
                                       "  <Class>vector</Class>\n  <Semantic></Semantic>\n </LeafParameter>\n"
                                       " <Parameter name=\"tint\">\n  <Type>float4</Type>\n  <BaseType>float</BaseType>\n"
                                       "  <Class>vector</Class>\n  <Semantic></Semantic>\n"
                                       "  <Annotation name=\"UIName\" type=\"string\">\n  </Annotation>\n </Parameter>\n";
    // The text must match exactly from the start down to where the source listing begins.
    EXPECT_EQ(out.rfind("<Effect name=\"not set\">\n" + parameter_part + " <Technique name=\"t\" >\n"
                        "  <Pass name=\"not set\">\n  </Pass>\n  <Pass name=\"named\">\n    <Program profile=\"fp40\">\n"
                        "     <Source>\n<![CDATA[\n",
                        0),
              0u)
        << out;
    // What lies between these fixed pieces is compiled text, so just the seams around the listings
    // are searched for, along with the version line that opens the assembly.
    EXPECT_NE(out.find("\n]]>     </Source>\n     <Assembly>\n<![CDATA[\n#version 130"), std::string::npos) << out;
    EXPECT_NE(out.find("\n]]>      </Assembly>\n     <Parameter name=\"tint\">"), std::string::npos) << out;
    EXPECT_NE(out.find("    </Program>\n   <State>FragmentProgram</State>\n  </Pass>\n </Technique>\n</Effect>\n"),
              std::string::npos)
        << out;

    char dir[] = "/tmp/cgfx_explore_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string prefix = std::string(dir) + "/fx1";
    out.clear();
    // The first pass has no states, so the program is reached through the second pass and its
    // first state assignment.
    context->get_explorer()->program(out, 0, cgGetProgramStateAssignmentValue(cgGetFirstStateAssignment(
                                                 cgGetNextPass(cgGetFirstPass(shader.get_current_technique())))),
                                     prefix.c_str());
    // With a prefix the output holds the names of the files, and the listings go into those files;
    // the assembly's name also carries the profile.
    EXPECT_NE(out.find("  " + prefix + "_source.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  " + prefix + "_assembly_fp40.txt\n"), std::string::npos) << out;
    EXPECT_NE(read_file(prefix + "_source.txt").find("return tint;"), std::string::npos);
    EXPECT_EQ(read_file(prefix + "_assembly_fp40.txt").rfind("#version 130", 0), 0u);
    // The files are removed by name because rmdir() fails on a folder that still has entries.
    std::remove((prefix + "_source.txt").c_str());
    std::remove((prefix + "_assembly_fp40.txt").c_str());
    rmdir(dir);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
