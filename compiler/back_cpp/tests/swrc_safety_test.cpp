// Outside text never becomes C++ of the plug-in: option values and the copyright inside the
// banner, string literals with control bytes and trigraph-like runs, and log formats with
// conversions that write or read what they are not given. Operands are evaluated once, and
// names of the unit never meet names of the runtime or of C++. Every plug-in is built by g++
// with -Wall -Werror and run, so text that escaped would fail the build or change the result.
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/driver/mod_compiler.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_SWRC::TESTING::Build;

// One shader with the values its plug-in must produce. Each case goes through three stages: the
// compiler front end, g++ and a run in the host, so text that leaves its place shows up as a
// compile error, a g++ message or a wrong number.
struct Safety_case {
    const char* name;
    const char* text;
    // Handed to the generator unchanged. Keys are free text just like values: the first case uses
    // one that holds comment delimiters.
    std::map<std::string, std::string> options;
    // Fixed numbers rather than a GL rendering. In the swizzled target case next(i) raises i to 1
    // and returns 0, so v[0] gets z = 0.25 and y = 0.5, and red is 1 * 0.5 = 0.5. A second
    // evaluation would leave i at 2 and red at 1.0.
    float expected[4];
    // A line the host must print, or null.
    const char* printed;
};

// Built on the first call and kept for the whole process, so references into the list stay valid
// and index i names the same case in the generating loop and in the checking loop.
const std::vector<Safety_case>& cases()
{
    static const std::vector<Safety_case> list = {
        {"option values and copyright stay inside their comments",
         "shader Opt { output: Color result; void main() { result = Color(0.5, 0.5, 0.5, 1.0); } };",
         {{"primary_output", "result"},
          {"user_copyright", "(c) */ #error escaped /* ?\?/"},
          {"note */ int escaped = ; /*", "*/ } } } /* \\"}},
         {0.5f, 0.5f, 0.5f, 1.0f},
         nullptr},
        {"string literals with control bytes",
         "shader Str { output: Color result; void main() {\n"
         "  info(\"%s\", \"q\?\?=\\\"\\\\\\a\\b\\f\\t?\?/\"); result = Color(1.0, 0.0, 0.0, 1.0); } };",
         {{"primary_output", "result"}},
         {1.0f, 0.0f, 0.0f, 1.0f},
         "log info: q\?\?=\"\\\a\b\f\t\?\?/"},
        {"log formats cannot write or read past their arguments",
         "shader Fmt { output: Color result; void main() {\n"
         "  info(\"%n %s %p %*d %d %s\", 7, \"word\"); result = Color(0.0, 1.0, 0.0, 1.0); } };",
         {{"primary_output", "result"}},
         {0.0f, 1.0f, 0.0f, 1.0f},
         "log info: %n 7 %p %*d word %s"},
        {"a shader call's variable names stay string literals",
         "shader Caller { input: Shader other; output: Color result; void main() {\n"
         "  Color c = Color(0.25, 0.0, 0.0, 1.0);\n"
         "  bool ok = other.call(\"output\", \"Shader::x\\\"); evil(); //\", c, \"input\", \"State::position\",\n"
         "                       float3(1.0, 2.0, 3.0));\n"
         "  result = Color(c.x, ok ? 1.0 : 0.5, 0.0, 1.0); } };",
         {{"primary_output", "result"}},
         {0.25f, 0.5f, 0.0f, 1.0f},
         nullptr},
        {"the same space on both sides is the identity",
         "shader Same { output: Color result; void main() {\n"
         "  float4x4 m = get_transform(\"world\", \"world\");\n"
         "  result = Color(m[0][0], m[1][1], m[0][1], 1.0); } };",
         {{"primary_output", "result"}},
         {1.0f, 1.0f, 0.0f, 1.0f},
         nullptr},
        {"names of the unit never meet the runtime's",
         "struct Vec { float result; float factory; };\n"
         "struct Array { Vec inner; float inputs; };\n"
         "float add(float inputs, float factory) { return inputs + factory; }\n"
         "shader Names { output: Color result; void main() {\n"
         "  Array a; a.inner.result = 0.25; a.inner.factory = 0.5; a.inputs = add(0.125, 0.125);\n"
         "  result = Color(a.inner.result, a.inner.factory, a.inputs, 1.0); } };",
         {{"primary_output", "result"}},
         {0.25f, 0.5f, 0.25f, 1.0f},
         nullptr},
        {"enumeration values carry their prefix",
         "enum Mode { first, second = 3 };\n"
         "shader E { output: Color result; void main() { Mode m = second; int i = int(m);\n"
         "  result = Color(float(i) * 0.25, m == first ? 1.0 : 0.0, 0.0, 1.0); } };",
         {{"primary_output", "result"}},
         {0.75f, 0.0f, 0.0f, 1.0f},
         nullptr},
        {"a swizzled target is evaluated once",
         "int next(inout int i) { i += 1; return 0; }\n"
         "shader Once { output: Color result; void main() {\n"
         "  float3 v[2]; v[0] = float3(0.0, 0.0, 0.0); v[1] = float3(0.0, 0.0, 0.0); int i = 0;\n"
         "  v[next(i)].zy += float2(0.25, 0.5);\n"
         "  result = Color(float(i) * 0.5, v[0].y, v[0].z, 1.0); } };",
         {{"primary_output", "result"}},
         {0.5f, 0.5f, 0.25f, 1.0f},
         nullptr},
        {"the operands of a component-wise choice are evaluated once",
         "float3 bump(inout float n) { n += 0.25; return float3(n, n, n); }\n"
         "shader Choose { output: Color result; void main() {\n"
         "  float n = 0.0; bool3 b = bool3(true, false, true);\n"
         "  float3 r = b ? bump(n) : float3(0.0, 0.0, 0.0);\n"
         "  result = Color(n, r.x, r.y, 1.0); } };",
         {{"primary_output", "result"}},
         {0.25f, 0.25f, 0.0f, 1.0f},
         nullptr},
        {"a swizzle passed to an out parameter is written back",
         "void fill(out float2 p) { p = float2(0.25, 0.75); }\n"
         "shader Back { output: Color result; void main() {\n"
         "  float3 v = float3(0.0, 0.0, 0.0); fill(v.zx);\n"
         "  result = Color(v.x, v.y, v.z, 1.0); } };",
         {{"primary_output", "result"}},
         {0.75f, 0.0f, 0.25f, 1.0f},
         nullptr},
    };
    return list;
}

// Generates every case first, builds the plug-ins as one batch, then runs them one by one against
// a single host.
TEST(Swrc_safety_test, HostileTextStaysDataAndOperandsRunOnce)
{
    if (!QV::GEN_SWRC::TESTING::have_gxx())
        GTEST_SKIP() << "g++-12 is not installed";
    // Declared before the session, so it is destroyed after it and still stands while the session
    // shuts down.
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    // One setting for plug-ins and host: a library built with AddressSanitizer does not load
    // properly into a program built without it.
    const bool sanitize = QV::GEN_SWRC::TESTING::sanitizers_wanted();
    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("safety");
    std::vector<Build> builds;
    for (size_t i = 0; i < cases().size(); ++i) {
        const Safety_case& c = cases()[i];
        std::string messages;
        // The unit lives for one iteration only; what outlasts it is the generated text copied
        // into the Build.
        auto unit = session.compile(c.text, false, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), c.options);
        ASSERT_TRUE(code.made) << c.name;
        Build build;
        // The index gives every build of the shared folder a name of its own.
        build.name = "safety" + std::to_string(i);
        build.source = code.code;
        builds.push_back(build);
    }
    // The outcome comes back in the vector itself: ok, log and library of each element are read
    // below.
    QV::GEN_SWRC::TESTING::build_plugins(folder, builds, sanitize, 8);
    std::string host, host_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::build_host(folder, sanitize, &host, &host_log)) << host_log;
    for (size_t i = 0; i < builds.size(); ++i) {
        const Safety_case& c = cases()[i];
        ASSERT_TRUE(builds[i].ok) << c.name << "\n" << builds[i].log << "\n" << builds[i].source;
        // Stricter than ok: compiler output that does not fail the build, such as a note, is
        // refused too.
        EXPECT_EQ(builds[i].log, "") << c.name;
        // Fresh for each case, so a result left by an earlier plug-in cannot satisfy the count
        // check.
        std::map<std::string, std::vector<float>> values;
        std::string run_log;
        ASSERT_TRUE(QV::GEN_SWRC::TESTING::run_host(host, builds[i].library, {"result"}, &values, &run_log))
            << c.name << "\n" << run_log;
        // Must come before the indexing below, because operator[] on a missing key would insert an
        // empty vector.
        ASSERT_EQ(values.count("result"), 1u) << c.name << "\n" << run_log;
        // The expected values are multiples of 0.25, which a float holds exactly, so the tolerance
        // can be this tight.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(values["result"][static_cast<size_t>(k)], c.expected[k], 1e-6)
                << c.name << " component " << k << "\n" << builds[i].source;
        if (c.printed) {
            // Searched as a substring, since the host's output may hold other lines as well.
            EXPECT_NE(run_log.find(c.printed), std::string::npos) << c.name << "\n" << run_log;
        }
    }
}

} // namespace

namespace {

// Two imported units each with a function of one name and one declaration number: each keeps
// its own, under a name of its own.
TEST(Swrc_safety_test, FunctionsOfImportedUnitsKeepTheirOwnNames)
{
    if (!QV::GEN_SWRC::TESTING::have_gxx())
        GTEST_SKIP() << "g++-12 is not installed";
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    const std::string folder = QV::GEN_SWRC::TESTING::scratch_folder("imports");
    // The lambda returns nothing, which ASSERT_NE requires; a failure there leaves the lambda, not
    // the test.
    auto write = [&](const char* name, const char* text) {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    };
    // Each library calls its scale through a second function, so the shader never names scale
    // itself. If both calls reached the same body, the two results would be equal instead of 0.5
    // and 0.25.
    write("swrc_lib_a.kvd", "float scale(float x) { return x * 0.5; }\nfloat half_of(float x) { return scale(x); }\n");
    write("swrc_lib_b.kvd", "float scale(float x) { return x * 0.25; }\nfloat quarter_of(float x) { return scale(x); }\n");
    // Copied into a string before the path changes, so the old value can be put back whatever the
    // setter does with its storage.
    const std::string previous = QV::COMPILER::mod_compiler->get_shader_path();
    // The path belongs to the process-wide compiler module, and the angle-bracket imports below
    // are found through it.
    QV::COMPILER::mod_compiler->set_shader_path(folder.c_str());
    std::string messages;
    auto unit = session.compile("#import <swrc_lib_a.kvd>\n#import <swrc_lib_b.kvd>\n"
                                "shader Both { output: Color result; void main() {\n"
                                "  result = Color(half_of(1.0), quarter_of(1.0), 0.0, 1.0); } };\n",
                                false, &messages);
    // Restored before the assertions: a failing ASSERT returns at once and would leave the scratch
    // folder as the path for later tests.
    QV::COMPILER::mod_compiler->set_shader_path(previous.c_str());
    ASSERT_TRUE(unit) << messages;
    // Checked apart from the pointer, because a unit can be returned even though its source has
    // errors.
    ASSERT_FALSE(unit->has_errors()) << messages;
    auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), {{"primary_output", "result"}});
    std::vector<Build> builds(1);
    builds[0].name = "imports";
    builds[0].source = code.code;
    const bool sanitize = QV::GEN_SWRC::TESTING::sanitizers_wanted();
    QV::GEN_SWRC::TESTING::build_plugins(folder, builds, sanitize, 1);
    ASSERT_TRUE(builds[0].ok) << builds[0].log << "\n" << code.code;
    std::string host, host_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::build_host(folder, sanitize, &host, &host_log)) << host_log;
    std::map<std::string, std::vector<float>> values;
    std::string run_log;
    ASSERT_TRUE(QV::GEN_SWRC::TESTING::run_host(host, builds[0].library, {"result"}, &values, &run_log)) << run_log;
    ASSERT_EQ(values.count("result"), 1u) << run_log;
    // half_of(1.0) is 1.0 * 0.5 and quarter_of(1.0) is 1.0 * 0.25, each through the scale of its
    // own file.
    EXPECT_FLOAT_EQ(values["result"][0], 0.5f);
    EXPECT_FLOAT_EQ(values["result"][1], 0.25f);
}

} // namespace

namespace {

// Type names in the source stand for what a standard alias of that name stands for, so a
// structure of such a name could not be used as itself: both analyses refuse it rather than
// hand the back end a unit whose fields meet the alias type.
TEST(Swrc_safety_test, StructureNamedLikeAStandardAliasIsRefused)
{
    // Stops after the analysis, so it needs no g++ and has no skip.
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    // The flag is the second argument of compile; the trace tells which analysis a failure belongs
    // to.
    for (bool new_semantics : {false, true}) {
        SCOPED_TRACE(new_semantics ? "newer analysis" : "default analysis");
        std::string messages;
        // The fields near and far would not exist on a vector type, so the name could not quietly
        // change its meaning here.
        auto unit = session.compile("struct Vector3 { float near; float far; };\n"
                                    "shader Own { output: Color result; void main() {\n"
                                    "  Vector3 v; v.near = 0.125;\n"
                                    "  result = Color(v.near, 0.0, 0.0, 1.0); } };\n",
                                    new_semantics, &messages);
        // The refusal is an error recorded on the unit, not a null unit.
        ASSERT_TRUE(unit);
        EXPECT_TRUE(unit->has_errors());
        // Only the first line is compared, as further messages may follow it. Without a line
        // break, find gives npos and substr keeps the whole text.
        EXPECT_EQ(messages.substr(0, messages.find('\n')), "test.kvd:1: error: redefinition of type \"Vector3\"")
            << messages;
    }
}

} // namespace
