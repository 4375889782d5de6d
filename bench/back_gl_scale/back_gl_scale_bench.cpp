// Compiling and generating "GL" code for shaders whose size lies in one kind of declaration:
// a chain of functions each calling the one before, a chain of structs each holding the one
// before, many overloads of one function, and one body of many statements. The peer is the front end's parse of the same
// text: compiling and generating must stay a steady multiple of it, so a quadratic step shows
// as a ratio that grows from the small size to the large one.
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/front12/front12.h"

#include "base/log/testing/log_capture.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace QV::GEN_GL;

// Short names keep the largest texts below the front end's bound on one parse.
std::string function_chain(int count)
{
    std::string text = "float a0(float x){return x+1.0;}\n";
    for (int i = 1; i < count; ++i)
        text += "float a" + std::to_string(i) + "(float x){return a" + std::to_string(i - 1) + "(x);}\n";
    text += "shader S { input: float k = 0.5; output: float r;\n  void main() { r = a" + std::to_string(count - 1) +
            "(k); } };\n";
    return text;
}

std::string struct_chain(int count)
{
    std::string text = "struct T0{float v;};\n";
    for (int i = 1; i < count; ++i)
        text += "struct T" + std::to_string(i) + "{T" + std::to_string(i - 1) + " i;float v;};\n";
    text += "shader S { input: T" + std::to_string(count - 1) + " t; output: float r;\n  void main() { r = t.v; } };\n";
    return text;
}

std::string overloads(int count)
{
    // Arrays of different sizes are different parameter types: one name, `count` overloads.
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "int g(int p[" + std::to_string(i) + "]){return p[0];}\n";
    text += "shader S { input: int p[3]; output: int r;\n  void main() { r = g(p); } };\n";
    return text;
}

// One body of many statements: every statement is appended to the same block.
std::string statements(int count)
{
    std::string text = "shader S { input: float k = 0.5; output: float r;\n  void main() { r=k;";
    for (int i = 1; i < count; ++i)
        text += "r=r*k;";
    text += " } };\n";
    return text;
}

TESTING::Compiler_session& session()
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    static TESTING::Compiler_session compiler;
    return compiler;
}

void run(benchmark::State& state, std::string (*make)(int))
{
    const int count = static_cast<int>(state.range(0));
    const std::string text = make(count);
    for (auto _ : state) {
        std::string messages;
        TESTING::Unit unit = session().compile(text, false, &messages);
        if (!unit || messages.find("error") != std::string::npos) {
            state.SkipWithError(("the shader does not compile: " + messages.substr(0, 200)).c_str());
            return;
        }
        TESTING::Gl_code code = TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}});
        if (!code.made) {
            state.SkipWithError("no GL code");
            return;
        }
        benchmark::DoNotOptimize(code.fragment.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The peer: the front end's parse of the same text, which takes time in proportion to it.
void parse_only(benchmark::State& state, std::string (*make)(int))
{
    session();
    const int count = static_cast<int>(state.range(0));
    const std::string text = make(count);
    for (auto _ : state) {
        std::vector<QV::SYNTAX_TREE::Compiler_error> errors;
        QV::SYNTAX_TREE::St_node* tree =
            QV::FRONT12::mod_front12 ? QV::FRONT12::mod_front12->parse(text.c_str(), "t.kvd", nullptr, &errors,
                                                                      nullptr, nullptr)
                                     : nullptr;
        if (!tree) {
            state.SkipWithError("the text does not parse");
            return;
        }
        tree->delete_tree();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void function_chain_gl(benchmark::State& state) { run(state, &function_chain); }
void struct_chain_gl(benchmark::State& state) { run(state, &struct_chain); }
void overloads_gl(benchmark::State& state) { run(state, &overloads); }
void statements_gl(benchmark::State& state) { run(state, &statements); }
void function_chain_parse(benchmark::State& state) { parse_only(state, &function_chain); }
void struct_chain_parse(benchmark::State& state) { parse_only(state, &struct_chain); }
void overloads_parse(benchmark::State& state) { parse_only(state, &overloads); }
void statements_parse(benchmark::State& state) { parse_only(state, &statements); }

} // namespace

#define VESK_SCALE_CASES(name) \
    BENCHMARK(name)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()
VESK_SCALE_CASES(function_chain_gl);
VESK_SCALE_CASES(function_chain_parse);
VESK_SCALE_CASES(struct_chain_gl);
VESK_SCALE_CASES(struct_chain_parse);
VESK_SCALE_CASES(overloads_gl);
VESK_SCALE_CASES(overloads_parse);
VESK_SCALE_CASES(statements_gl);
VESK_SCALE_CASES(statements_parse);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (const char* kind : {"function_chain", "struct_chain", "overloads", "statements"})
        for (const char* size : {"1000", "100000"})
            pairs.push_back({std::string(kind) + "_gl/" + size + "/iterations:1/real_time",
                             std::string(kind) + "_parse/" + size + "/iterations:1/real_time"});
    vesk_bench::Ratio_reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
