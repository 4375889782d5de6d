// Every program of the effects of a table of shaders, for both targets and the option sets
// that change the programs, must be accepted by glslang's HLSL front end.
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;
namespace T = QV::GEN_FX::TESTING;

struct Shader_case {
    const char* name;
    const char* type; // the "shader_type" option
    const char* text;
};

const Shader_case SHADERS[] = {
    {"constant surface", "surface",
     "shader Constant { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } };\n"},
};

TEST(Fx_compile, DumpFirst)
{
    QV::LOG::TESTING::Log_capture log;
    Compiler_session session;
    ASSERT_TRUE(session.running());
    std::string messages;
    Unit unit = session.compile(SHADERS[0].text, false, &messages);
    ASSERT_TRUE(unit) << messages;
    for (const char* format : {"HLSL", "CgFX"}) {
        T::Fx_code code = T::generate_fx(unit.get(), {{"shader_type", "surface"}, {"format", format}});
        ASSERT_TRUE(code.made);
        const std::string programs = T::effect_programs(code.text);
        std::string out;
        const bool v = T::hlsl_compiles(programs, "vertex_main", "vert", &out);
        std::string out2;
        const bool f = T::hlsl_compiles(programs, "fragment_main", "frag", &out2);
        EXPECT_TRUE(v && f) << code.text << "\n----\n" << out << "\n" << out2;
    }
}

} // namespace
