// Rewriting a 200-line shader for GLSL beside the plain deep copy of the same trees, which is
// what the generator would do if it printed Korvid forms unchanged. The ratio is the price of
// the rewrites (widening, matrix rows, integer library calls, temporaries) over the copying.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace QV::GEN_GL;
using QV::SYNTAX_TREE::St_node;

// Lines that each need a rewrite: scalars spread over vectors, a matrix row, an integer abs
// of a sum, a vector comparison and a scalar swizzle.
std::string korvid_shader(int lines)
{
    std::string text = "shader Big {\n input: float k = 0.5; float3x3 m; int i = 2;\n output: Color result;\n"
                       " void main() {\n  float3 v0 = float3(k, k, k); int n0 = i;\n";
    int line = 5;
    int n = 1;
    for (; line < lines - 3; ++line, ++n) {
        const std::string p = std::to_string(n - 1);
        const std::string c = std::to_string(n);
        switch (n % 5) {
        case 0:
            text += "  float3 v" + c + " = v" + p + " * 0.5 + k; int n" + c + " = n" + p + ";\n";
            break;
        case 1:
            text += "  float3 v" + c + " = m[1] + v" + p + "; int n" + c + " = n" + p + ";\n";
            break;
        case 2:
            text += "  float3 v" + c + " = v" + p + "; int n" + c + " = abs(n" + p + " - 3);\n";
            break;
        case 3:
            text += "  float3 v" + c + " = any(v" + p + " < k) ? v" + p + " : k.xxx; int n" + c + " = n" + p + ";\n";
            break;
        default:
            text += "  float3 v" + c + " = m * v" + p + "; int n" + c + " = clamp(n" + p + ", 0, 4);\n";
            break;
        }
    }
    text += "  result = Color(v" + std::to_string(n - 1) + ".x, float(n" + std::to_string(n - 1) + "), 0.0, 1.0);\n }\n};\n";
    return text;
}

struct Fixture {
    TESTING::Compiler_session session;
    TESTING::Unit unit;
    Gl_code_generator_plugin plugin;
    Fixture() { unit = session.compile(korvid_shader(200), false); }
    bool ready() const { return unit && unit->get_errors().empty() && unit->get_shader_count() > 0; }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void gl_rewrite(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready()) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    for (auto _ : state) {
        Gl_code_generator generator(&f.plugin, f.unit.get(), nullptr);
        generator.transform_source();
        benchmark::DoNotOptimize(generator.get_rewritten_shader());
    }
    state.SetItemsProcessed(state.iterations());
}

void plain_tree_copy(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready()) {
        state.SkipWithError("the shader does not compile");
        return;
    }
    const auto* shader = f.unit->get_shader_decl(0);
    for (auto _ : state) {
        St_node* copy = shader->main_method->copy(true);
        benchmark::DoNotOptimize(copy);
        copy->delete_tree();
        for (auto* cell = f.unit->m_global_declarations.get_first(); cell; cell = cell->next) {
            St_node* global = cell->node->copy(true);
            benchmark::DoNotOptimize(global);
            global->delete_tree();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(gl_rewrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(plain_tree_copy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter({{"gl_rewrite", "plain_tree_copy"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
