// Any debugger settings on a checked unit give GL code without a crash, and a debug variable
// name reaches the GLSL text only as a variable with selections and subscripts.
//
// Input: byte 0 picks the debug line, byte 1 is the matrix row (signed), byte 2 picks the
// type; the rest is the variable name, then after a line break the debug file.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"
#include "compiler/generated_shader/generated_shader.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace QV::GEN_GL;

const char* const SHADER =
    "struct Pair { float a; float3 x; };\n"
    "shader Probe { input: float3x2 m = float3x2(1.0,2.0, 3.0,4.0, 5.0,6.0); output: Color result;\n"
    "  void main() {\n"
    "    Pair p; p.a = 1.0; p.x = float3(0.5);\n"
    "    float3 my__v = float3(1.0, 2.0, 3.0);\n"
    "    result = Color(p.a, my__v.x, p.x.z + m[1][0], 1.0);\n"
    "    if (p.a > 0.0) { float3 my__v = float3(0.5); Pair p; p.a = 2.0;\n"
    "      result = Color(my__v.x, p.a, 0.0, 1.0); }\n"
    "  } };\n";

const char* const TYPES[] = {"float", "int", "bool", "float2", "float3", "float4", "bool3", "int4", "half",
                             "float3x2", "float4x4", "float2x2", "Spectrum", "texture2D", "double"};

class Probe : public Gl_code_generator {
public:
    using Gl_code_generator::Gl_code_generator;
    using Gl_code_generator::debug_expression;
};

struct World {
    TESTING::Compiler_session session;
    TESTING::Unit unit;
    Gl_code_generator_plugin plugin;
    World()
    {
        QV::LOG::TESTING::start_quiet_logger();
        unit = session.compile(SHADER, false);
    }
};

World& world()
{
    static World instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    if (!w.unit || size < 3)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const size_t split = rest.find('\n');
    const std::string name = rest.substr(0, split);
    const std::string file = split == std::string::npos ? std::string() : rest.substr(split + 1);
    QV::VSDK::IType* type = nullptr;
    const size_t pick = data[2] % (sizeof TYPES / sizeof TYPES[0] + 1);
    if (pick < sizeof TYPES / sizeof TYPES[0])
        type = QV::SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(TYPES[pick]);

    w.unit->set_debug_line(static_cast<int>(data[0] % 10) - 1);
    w.unit->set_debug_matrix_index(static_cast<int8_t>(data[1]));
    w.unit->set_debug_variable_name(name.c_str());
    w.unit->set_debug_file(file.c_str());
    w.unit->set_debug_variable_type(type);

    std::unique_ptr<QV::COMPILER::Generated_shader> code(w.plugin.generate_code(w.unit.get(), nullptr));
    (void)code;

    Probe probe(&w.plugin, w.unit.get(), nullptr);
    std::string glsl;
    bool state = false;
    const QV::VSDK::IType* found = nullptr;
    if (probe.debug_expression(name, &glsl, &state, &found)) {
        // What goes into the program is a name with selections, subscripts and, for a matrix
        // row, a vector constructor: nothing that could end the statement it sits in.
        for (char c : glsl)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.[](),", c)))
                __builtin_trap();
    }
    probe.generate_debug(name.c_str(), 0, type, static_cast<int8_t>(data[1]));
    w.unit->set_debug_variable_type(nullptr);
    return 0;
}
