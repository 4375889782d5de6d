// A 200-line shader compiled with the default semantic pass (parse, translation, pass, with
// the standard unit imported), next to its peer: glslangValidator checking GLSL of the same
// shape, run as its own process as a user runs it (process start included). The ratio line
// is our time over the validator's.

#include "../ratio_reporter.h"
#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/trans12/trans12.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times two compiles of generated shaders of the same shape. One case parses and translates the
// korvid text inside this process; the other writes the GLSL text to a temporary file and spawns
// glslangValidator on it in each iteration. Both texts take their bulk from helpers(), so an edit
// there changes both sides alike. main pairs the two real-time results for the reporter and passes
// the module start and shutdown that the in-process case depends on.
extern char** environ;

namespace {

using QV::COMPILER::Mod_compiler;
using namespace QV::SYNTAX_TREE;

// Eight lines per helper: a local, a loop, a branch, swizzles and a call of the previous one.
std::string helpers(bool glsl)
{
    const char* vec3 = glsl ? "vec3" : "float3";
    std::string text = std::string("float h0(") + vec3 + " v) { return v.x; }\n";
    // Starts at 1 because each body calls h(n - 1), and h0 above ends the chain. 21 helpers of
    // eight lines plus h0 make 169 lines, and the one call of h21 in main reaches them all.
    for (int n = 1; n < 22; ++n) {
        const std::string i = std::to_string(n);
        text += std::string("float h") + i + "(" + vec3 + " v) {\n  float y = v.x * 2.0 + v.y;\n"
                "  for (int k = 0; k < 4; k++) {\n    if (k == 2) y = y + 1.0; else y = y - v.z;\n"
                "  }\n  " + vec3 + " w = v.zyx * y;\n  return h" + std::to_string(n - 1) + "(w);\n}\n";
    }
    return text;
}

std::string korvid_shader()
{
    std::string text = helpers(false);
    text += "shader Bench {\ninput:\n  float3 p = float3(1.0, 2.0, 3.0);\noutput:\n  Color result;\n"
            "  void main() {\n    float a = h21(p);\n    result = Color(a, a, a, 1.0);\n  }\n};\n";
    return text;
}

std::string glsl_shader()
{
    std::string text = "#version 450\nlayout(location = 0) out vec4 result;\n"
                       "uniform vec3 p;\n" + helpers(true);
    text += "void main() {\n  float a = h21(p);\n  result = vec4(a, a, a, 1.0);\n}\n";
    return text;
}

void BM_default_pass_200_lines(benchmark::State& state)
{
    const std::string text = korvid_shader();
    QV::FRONT12::Parser_korvid_12 parser;
    for (auto _ : state) {
        std::vector<Compiler_error> errors;
        St_node* tree = parser.parse(text.c_str(), "bench.kvd", &errors, nullptr, nullptr);
        if (!tree) {
            state.SkipWithError("the shader does not parse");
            return;
        }
        Compilation_unit* unit = QV::TRANS12::mod_trans12->translate(
            tree, nullptr, nullptr, Mod_compiler::get_std_cunit(), nullptr, false);
        // Read before release() gives the unit up. Any message at all, not just an error, marks
        // the case as skipped.
        const bool clean = unit->get_messages().empty();
        unit->release();
        if (!clean) {
            state.SkipWithError("the shader has messages");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_peer_glslang_200_lines(benchmark::State& state)
{
    const std::string path = "/tmp/vesk_bench_default_pass_" + std::to_string(getpid()) + ".frag";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first child process opens it.
    std::ofstream(path) << glsl_shader();
    for (auto _ : state) {
        // The .frag suffix tells the validator the shader stage. Without -V it applies OpenGL
        // rules, under which the plain uniform outside a block is legal.
        const char* argv[] = {"glslangValidator", path.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
        pid_t pid;
        const int spawned = posix_spawnp(&pid, "glslangValidator", &actions, nullptr,
                                         const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: pid is set only if the spawn succeeded, and the exit code has a
        // meaning only after WIFEXITED.
        if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("glslangValidator is missing or refuses the shader");
            // Leaves the loop instead of returning, so that the temporary file is still removed
            // below.
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}

// The child's work does not show in this process's CPU time, so wall time is used. It also adds
// the "/real_time" suffix that the names in main must match.
BENCHMARK(BM_default_pass_200_lines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_peer_glslang_200_lines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::Ratio_reporter reporter(
        {{"BM_default_pass_200_lines/real_time", "BM_peer_glslang_200_lines/real_time"}});
    return vesk_bench::run_specified(
        argc, argv, reporter,
        [] {
            QV::LOG::Vsdk_log::init();
            QV::LOG::vsdk_log->set_severity_limit(0x3);
            QV::FRONT12::Mod_front12::init();
            Mod_compiler::init();
        },
        [] {
            // Shuts down in the reverse order of the start above.
            Mod_compiler::exit();
            QV::FRONT12::Mod_front12::exit();
            QV::LOG::Vsdk_log::exit();
        });
}
