// Whole-process parse of ordinary shader code beside its peers, at 1, 2, 4, 8 and 16 times a
// base size (640 KiB, so 10 MiB at the top): the front end's parse (lexer, preprocessor and
// parser, run by this program itself as a child process with --parse FILE), glslangValidator's
// full compile of GLSL of the same size, and `clang -fsyntax-only` on C of the same size. Each
// iteration runs all three in turn; the reported time is the front end's processor time (user
// and system, which a loaded machine disturbs less than the wall clock), and the counters hold
// the ratios (front end time / peer time, above 1 is slower), the throughput and the peak
// memory of each process per source byte. A second family does the same with functions that
// return one long sum (about one node per two bytes, the most a text makes per byte), and a
// third parses a text whose numbers are all macro uses beside the same text with the numbers
// written out.
//
// VESK_BENCH_PARSER_BASE_KIB sets the base size (sanitizer builds default to 16 KiB).

#include "Korvid_lexer.hpp"
#include "Korvid_parser.hpp"
#include "compiler/front12/front12_text_input.h"
#include "compiler/front12/preprocessor/front12_preprocessor.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <antlr/ASTFactory.hpp>
#include <antlr/ANTLRException.hpp>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARSER_BENCH_SANITIZED 1
#endif
#endif

namespace {

using QV::FRONT12::Korvid_lexer;
using QV::FRONT12::Korvid_parser;
using QV::FRONT12::Korvid_preprocessor;
using QV::SYNTAX_TREE::St_node;

// ---------------------------------------------------------------------------------------------
// The texts: one shading function per unit, the same work in each language.

std::string number(const char* literal, const char* macro, bool macros)
{
    return macros ? macro : literal;
}

std::string korvid_unit(int i, bool macros)
{
    const std::string n = std::to_string(i);
    return "float3 shade_" + n + "(float3 n, float3 l, float k) {\n"
           "    float3 h = normalize(n + l);\n"
           "    float d = max(dot(n, l), " + number("0.0", "K_ZERO", macros) + ");\n"
           "    float s = (float)(d) * k + " + number("0.25f", "K_QUARTER", macros) + ";\n"
           "    for (int j = 0; j < " + number("4", "K_STEPS", macros) + "; j++) {\n"
           "        if (s > " + number("1.0", "K_ONE", macros) + ") s = s * " +
           number("0.5", "K_HALF", macros) + "; else s += " + number("0.125", "K_EIGHTH", macros) +
           ";\n"
           "    }\n"
           "    return float3(d, s, " + number("1.0", "K_ONE", macros) + ") * h + l * (k - " +
           number("2.0", "K_TWO", macros) + ");\n"
           "}\n";
}

std::string glsl_unit(int i)
{
    const std::string n = std::to_string(i);
    return "vec3 shade_" + n + "(vec3 n, vec3 l, float k) {\n"
           "    vec3 h = normalize(n + l);\n"
           "    float d = max(dot(n, l), 0.0);\n"
           "    float s = float(d) * k + 0.25;\n"
           "    for (int j = 0; j < 4; j++) {\n"
           "        if (s > 1.0) s = s * 0.5; else s += 0.125;\n"
           "    }\n"
           "    return vec3(d, s, 1.0) * h + l * (k - 2.0);\n"
           "}\n";
}

std::string c_unit(int i)
{
    const std::string n = std::to_string(i);
    return "vec3 shade_" + n + "(vec3 n, vec3 l, float k) {\n"
           "    vec3 h = normalize3(add3(n, l));\n"
           "    float d = fmaxf(dot3(n, l), 0.0f);\n"
           "    float s = (float)(d) * k + 0.25f;\n"
           "    for (int j = 0; j < 4; j++) {\n"
           "        if (s > 1.0f) s = s * 0.5f; else s += 0.125f;\n"
           "    }\n"
           "    return add3(mul3(v3(d, s, 1.0f), h), scale3(l, k - 2.0f));\n"
           "}\n";
}

// The same in every language: a long sum of products.
std::string long_sum_unit(const char* type, int i)
{
    std::string text = std::string(type) + " sum_" + std::to_string(i) + "(" + type + " a, " +
                       type + " b) {\n    return a * b";
    for (int term = 1; term < 200; ++term)
        text += term % 8 ? " + a * b" : "\n        + a * b";
    return text + ";\n}\n";
}

enum Language { KORVID, KORVID_MACROS, GLSL, C };

// At least `bytes` of text, or exactly `units` functions when `units` is given.
std::string text_of(Language language, size_t bytes, int units = -1, int* made = nullptr,
                    bool long_sums = false)
{
    std::string text;
    switch (language) {
    case KORVID:
        break;
    case KORVID_MACROS:
        text = "#define K_ZERO 0.0\n#define K_QUARTER 0.25f\n#define K_STEPS 4\n#define K_ONE 1.0\n"
               "#define K_HALF 0.5\n#define K_EIGHTH 0.125\n#define K_TWO 2.0\n";
        break;
    case GLSL:
        text = "#version 450\nvoid main() {}\n";
        break;
    case C:
        text = "typedef struct { float x, y, z; } vec3;\n"
               "float fmaxf(float, float);\n"
               "vec3 v3(float x, float y, float z);\n"
               "vec3 add3(vec3 a, vec3 b);\n"
               "vec3 mul3(vec3 a, vec3 b);\n"
               "vec3 scale3(vec3 a, float k);\n"
               "float dot3(vec3 a, vec3 b);\n"
               "vec3 normalize3(vec3 a);\n";
        break;
    }
    int i = 0;
    for (; units < 0 ? text.size() < bytes : i < units; ++i) {
        if (long_sums) {
            text += long_sum_unit("float", i);
            continue;
        }
        switch (language) {
        case KORVID:
        case KORVID_MACROS:
            text += korvid_unit(i, language == KORVID_MACROS);
            break;
        case GLSL:
            text += glsl_unit(i);
            break;
        case C:
            text += c_unit(i);
            break;
        }
    }
    if (made)
        *made = i;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The front end's parse of one file, as the child process runs it.

int parse_file(const char* path)
{
    // The text as the caller holds it, read by the lexer in place, as the front end reads it.
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QV::FRONT12::Text_input in(text.data(), text.size());
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    Korvid_preprocessor preprocessor(path, &lexer);
    Korvid_parser parser(preprocessor);
    parser.file_name = path;
    parser.preprocessor = &preprocessor;
    antlr::ASTFactory factory;
    parser.initializeASTFactory(factory);
    parser.setASTFactory(&factory);
    St_node* root = nullptr;
    try {
        root = parser.program();
    } catch (Korvid_preprocessor::PreprocessorException&) {
        std::cerr << path << ": preprocessor error\n";
        return 1;
    } catch (antlr::ANTLRException& e) {
        std::cerr << path << ": " << e.toString() << "\n";
        return 1;
    }
    if (parser.has_errors || !preprocessor.get_error_list()->empty() || !root) {
        std::cerr << path << ": " << parser.errors.size() << " syntax errors\n";
        if (root)
            root->delete_tree();
        return 1;
    }
    root->update_offsets_from_children();
    root->delete_tree();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Child processes

struct Run {
    double seconds = 0;
    double peak_bytes = 0;
    bool ok = false;
};

Run run_process(const std::vector<std::string>& argv)
{
    Run run;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(127);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (child < 0)
        return run;
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    // Processor time of the child (user and system): on a shared machine it moves far less
    // with the load than the wall clock does.
    run.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool have_program(const char* name)
{
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string self_path;
std::string work_dir;

size_t base_bytes()
{
    if (const char* kib = std::getenv("VESK_BENCH_PARSER_BASE_KIB"))
        return static_cast<size_t>(std::atol(kib)) * 1024;
#ifdef PARSER_BENCH_SANITIZED
    return 16 * 1024;
#else
    return 640 * 1024;
#endif
}

std::string write_text(const std::string& name, const std::string& text)
{
    std::string path = work_dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void run_against_peers(benchmark::State& state, bool long_sums)
{
    const size_t bytes = base_bytes() * static_cast<size_t>(state.range(0));
    const std::string suffix = std::to_string(state.range(0)) + (long_sums ? "_sums" : "");
    const std::string korvid =
        write_text("text" + suffix + ".kvd", text_of(KORVID, bytes, -1, nullptr, long_sums));
    const std::string glsl =
        write_text("text" + suffix + ".frag", text_of(GLSL, bytes, -1, nullptr, long_sums));
    const std::string c =
        write_text("text" + suffix + ".c", text_of(C, bytes, -1, nullptr, long_sums));
    const bool glslang = have_program("glslangValidator");
    const bool clang = have_program("clang");
    double own = 0, own_peak = 0, glslang_time = 0, glslang_peak = 0, clang_time = 0,
           clang_peak = 0;
    for (auto _ : state) {
        Run r = run_process({self_path, "--parse", korvid});
        if (!r.ok) {
            state.SkipWithError("the front end refused the text");
            return;
        }
        own += r.seconds;
        own_peak = std::max(own_peak, r.peak_bytes);
        state.SetIterationTime(r.seconds);
        if (glslang) {
            Run g = run_process({"glslangValidator", glsl});
            glslang_time += g.seconds;
            glslang_peak = std::max(glslang_peak, g.peak_bytes);
        }
        if (clang) {
            Run k = run_process({"clang", "-fsyntax-only", "-x", "c", c});
            clang_time += k.seconds;
            clang_peak = std::max(clang_peak, k.peak_bytes);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_per_byte"] = own_peak / static_cast<double>(bytes);
    if (glslang_time > 0) {
        state.counters["vs_glslang"] = own / glslang_time;
        state.counters["glslang_peak_per_byte"] = glslang_peak / static_cast<double>(bytes);
    }
    if (clang_time > 0) {
        state.counters["vs_clang"] = own / clang_time;
        state.counters["clang_peak_per_byte"] = clang_peak / static_cast<double>(bytes);
    }
}

void against_peers(benchmark::State& state)
{
    run_against_peers(state, false);
}

void long_sums_against_peers(benchmark::State& state)
{
    run_against_peers(state, true);
}

void macros_against_literals(benchmark::State& state)
{
    const size_t bytes = base_bytes() * static_cast<size_t>(state.range(0));
    const std::string suffix = std::to_string(state.range(0));
    // The same functions, once with macro uses and once with the numbers written out.
    int units = 0;
    const std::string macros =
        write_text("macros" + suffix + ".kvd", text_of(KORVID_MACROS, bytes, -1, &units));
    const std::string literals =
        write_text("literals" + suffix + ".kvd", text_of(KORVID, 0, units));
    double macro_time = 0, literal_time = 0;
    for (auto _ : state) {
        Run m = run_process({self_path, "--parse", macros});
        Run l = run_process({self_path, "--parse", literals});
        if (!m.ok || !l.ok) {
            state.SkipWithError("the front end refused the text");
            return;
        }
        macro_time += m.seconds;
        literal_time += l.seconds;
        state.SetIterationTime(m.seconds);
    }
    state.counters["vs_literals"] = macro_time / literal_time;
}

} // namespace

BENCHMARK(against_peers)->RangeMultiplier(2)->Range(1, 16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(long_sums_against_peers)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(macros_against_literals)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--parse") == 0)
        return parse_file(argv[2]);
    char link[4096];
    ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
    if (length <= 0)
        return 1;
    link[length] = '\0';
    self_path = link;
    char dir[] = "/tmp/vesk_parser_bench_XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    work_dir = dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string clean = "rm -rf '" + work_dir + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
