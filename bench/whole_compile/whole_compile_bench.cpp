// A whole compile of a Korvid shader to GLSL as a host meets it, beside what a user checks GLSL
// with. Whole process against whole process, no shell: a host program that loads the library,
// compiles one file and writes the "GL" programs, against glslangValidator checking those very
// programs (with its empty-shader start-up beside it, so the reader sees what start-up costs).
// In one process: compile plus generation through the public interface against glslang's
// library compiling and linking the generated programs. Sizes 200, 800 and 3200 lines; a time
// per line that stays flat from 200 to 3200 lines shows in the "/3200 over /200" ratios.
// The front end alone beside peers doing the same work: the host stopping after the compile
// (parse and semantic pass) against `clang -fsyntax-only` on the same program written in C,
// and in process the compile alone against glslang's library parsing the generated programs
// without linking them.
#include "bench/ratio_reporter.h"
#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"

#include <benchmark/benchmark.h>
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Handed to posix_spawnp, so child processes inherit the current environment, including the HOME
// that Setting changes.
extern char** environ;

namespace {

using namespace QV::VSDK;

// Setting prepares files for these sizes only, and main builds its pair names from them. The Arg
// lists at the registrations repeat the numbers by hand, so a new size has to be added in both
// places.
const int SIZES[] = {200, 800, 3200};

// About `lines` lines of the shape shaders take: inputs, a helper, a long body.
std::string korvid_shader(int lines)
{
    std::string text = "shader Bench {\ninput:\n";
    for (int k = 0; k < 20; ++k)
        text += "    float in" + std::to_string(k) + " = " + std::to_string(k) + ".0;\n";
    text += "output:\n    Color result;\n    float helper(float x) { return x * 2.0 + 0.5; }\n";
    text += "    void main() {\n        float acc = 0.0;\n";
    // The text around the body takes exactly 30 lines, so the result has `lines` lines: 200 gives
    // 170 body statements. The inputs are used in turn through line % 20. A size below 30 would
    // get no body at all.
    for (int line = 0; line < lines - 30; ++line)
        text += "        acc = acc * 0.5 + helper(in" + std::to_string(line % 20) + ");\n";
    text += "        result = Color(acc, acc, acc, 1.0);\n    }\n};\n";
    return text;
}

// The same program in C: the inputs as globals, the helper, the long body.
std::string c_twin(int lines)
{
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "float in" + std::to_string(k) + " = " + std::to_string(k) + ".0f;\n";
    text += "typedef struct { float r, g, b, a; } Color;\nColor result;\n";
    text += "float helper(float x) { return x * 2.0f + 0.5f; }\n";
    text += "void shade(void) {\n    float acc = 0.0f;\n";
    // The same number of body statements as korvid_shader(), which is what keeps the two
    // comparable. The text around them is 27 lines here, so the file is three lines shorter: 197
    // for a size of 200.
    for (int line = 0; line < lines - 30; ++line)
        text += "    acc = acc * 0.5f + helper(in" + std::to_string(line % 20) + ");\n";
    text += "    result = (Color){acc, acc, acc, 1.0f};\n}\n";
    return text;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with its output thrown away; its wall time in seconds, or -1 when it failed.
double run_seconds(const std::vector<std::string>& words)
{
    // The array points into the strings of `words`, which must stay alive and unchanged until the
    // spawn. The cast is there because posix_spawnp takes pointers to non-const char.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions take effect in the child only, so the benchmark's own output and error streams
    // are untouched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts after the preparation above and is read once the child has been waited for,
    // so the time covers creating the process, its whole run and its exit.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // A name without a slash is searched for in PATH, which is how "clang" and "glslangValidator"
    // are found. The result is an error number, 0 for success.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is only meaningful when the spawn worked, and status only after
    // waitpid has returned that pid. A child ended by a signal counts as failed, as does a
    // non-zero exit code.
    if (failed || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shaders on disk, their generated programs, and the library loaded once for the in-process
// cases. HOME points into the scratch folder, so no run touches the user's own.
class Setting {
public:
    Setting()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vesk_whole_compile_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        // Set before the first child is started and before the library is loaded, so both see the
        // scratch folder as HOME.
        setenv("HOME", m_dir.c_str(), 1);
        std::ofstream(m_dir + "/empty.frag") << "#version 110\nvoid main() { gl_FragColor = vec4(0.0); }\n";
        for (int lines : SIZES) {
            const std::string base = m_dir + "/shader_" + std::to_string(lines);
            m_korvid[lines] = korvid_shader(lines);
            // The stream is a temporary that is destroyed at the end of the statement, so the file
            // is flushed and closed before the host program below reads it.
            std::ofstream(base + ".kvd") << m_korvid[lines];
            std::ofstream(base + ".c") << c_twin(lines);
            // The host writes base.vert and base.frag. If it fails, this size gets no entry in the
            // two maps, generated() stays false for it, and the other sizes still go ahead.
            if (run_seconds({COMPILE_TO_GLSL_PATH, base + ".kvd", base}) < 0)
                continue;
            m_vertex[lines] = read_file(base + ".vert");
            m_fragment[lines] = read_file(base + ".frag");
        }
        // RTLD_NOW resolves the library's symbols here and not at a first call inside a timed
        // loop. RTLD_LOCAL keeps them from being used to resolve symbols of libraries loaded
        // later.
        m_library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
        using Entry = IVesk* (*)();
        // Each step runs only if the one before gave something, so a failure anywhere leaves
        // m_compiler null, and the in-process cases test for that.
        Entry entry = m_library ? reinterpret_cast<Entry>(dlsym(m_library, "initialize_vesk")) : nullptr;
        m_root = entry ? entry() : nullptr;
        if (m_root)
            m_compiler = static_cast<IVesk_compiler*>(m_root->get_interface(IVesk_compiler::INTERFACE_ID));
        // Has to come before any other glslang call; the destructor makes the matching finalize
        // call.
        glslang_initialize_process();
    }
    ~Setting()
    {
        glslang_finalize_process();
        // The compiler was obtained from the root, so it is released first.
        if (m_compiler)
            m_compiler->release();
        if (m_root)
            m_root->release();
        // The files go before the folder, since rmdir removes only an empty one. A size that did
        // not compile may have no .vert or .frag; remove then fails and the result is ignored.
        for (int lines : SIZES)
            for (const char* extension : {".kvd", ".c", ".vert", ".frag"})
                std::remove((base(lines) + extension).c_str());
        std::remove((m_dir + "/empty.frag").c_str());
        rmdir(m_dir.c_str());
    }
    std::string base(int lines) const { return m_dir + "/shader_" + std::to_string(lines); }
    std::string empty_shader() const { return m_dir + "/empty.frag"; }
    // Ask this before calling vertex() or fragment(). Those use operator[], which adds an empty
    // entry for an unknown size, and after that this would answer true for it.
    bool generated(int lines) const { return m_fragment.count(lines) != 0; }
    // These three return references into the maps. They stay valid while other sizes are added,
    // because a std::map does not move its elements.
    const std::string& korvid(int lines) { return m_korvid[lines]; }
    const std::string& vertex(int lines) { return m_vertex[lines]; }
    const std::string& fragment(int lines) { return m_fragment[lines]; }
    IVesk_compiler* compiler() const { return m_compiler; }

private:
    std::string m_dir;
    std::map<int, std::string> m_korvid, m_vertex, m_fragment;
    void* m_library = nullptr;
    IVesk* m_root = nullptr;
    IVesk_compiler* m_compiler = nullptr;
};

// Created on the first call and destroyed at normal exit, when the scratch files are removed.
Setting& setting()
{
    static Setting instance;
    return instance;
}

// The time comes from run_seconds() and is handed over for each iteration, so a case using this
// must be registered with UseManualTime. A failing program ends the case with an error in place of
// a rate.
void timed_process(benchmark::State& state, const std::vector<std::string>& words, int64_t items)
{
    for (auto _ : state) {
        const double seconds = run_seconds(words);
        if (seconds < 0) {
            state.SkipWithError(("the program failed: " + words[0]).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Each iteration writes the .vert and .frag files again under the same names, so the validator
// cases read whatever the latest run produced.
void whole_process_compile(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string base = setting().base(lines);
    timed_process(state, {COMPILE_TO_GLSL_PATH, base + ".kvd", base}, lines);
}

// Both programs are checked in a single run. The items are lines of the Korvid source, not of the
// generated GLSL, so the rate can be set against whole_process_compile.
void whole_process_glslangValidator(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    if (!setting().generated(lines)) {
        state.SkipWithError("no GLSL was generated");
        return;
    }
    const std::string base = setting().base(lines);
    timed_process(state, {"glslangValidator", base + ".vert", base + ".frag"}, lines);
}

void whole_process_check(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    timed_process(state, {COMPILE_TO_GLSL_PATH, setting().base(lines) + ".kvd", "--check"}, lines);
}

// Counted with the same `lines` as the Korvid file, although the C text is three lines shorter.
void whole_process_clang_syntax_only(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    timed_process(state, {"clang", "-fsyntax-only", "-x", "c", setting().base(lines) + ".c"}, lines);
}

// There is no body to count lines of, so each run is one item.
void whole_process_glslangValidator_empty_shader(benchmark::State& state)
{
    timed_process(state, {"glslangValidator", setting().empty_shader()}, 1);
}

// Compiles and generates once. True means that there are two programs and that the second, the
// fragment program, is not empty. The options are created and released here, so each timed
// iteration includes them.
bool compile_in_process(IVesk_compiler* compiler, const std::string& text)
{
    ICompiler_options* options = compiler->create_options();
    bool made = false;
    // The null argument stands where the host program passes its error list, so a failure here
    // yields no messages, only false.
    if (ICompilation_unit* unit = compiler->compile_string(text.c_str(), nullptr, options)) {
        if (Interface* generated = unit->generate_shader("GL", options)) {
            // The interface obtained here is released separately from `generated`, and both go
            // before the unit they came from.
            auto* code = static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
            made = code && code->get_source_code_count() == 2 && code->get_source_code_size(1) > 0;
            if (code)
                code->release();
            generated->release();
        }
        unit->release();
    }
    options->release();
    return made;
}

void in_process_compile(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    IVesk_compiler* compiler = setting().compiler();
    if (!compiler) {
        state.SkipWithError("the library did not start");
        return;
    }
    // The source is looked up once, outside the loop, so only the compile is timed.
    const std::string& text = setting().korvid(lines);
    for (auto _ : state)
        if (!compile_in_process(compiler, text)) {
            state.SkipWithError("the shader did not compile");
            return;
        }
    state.SetItemsProcessed(state.iterations() * lines);
}

// The compile alone: the unit made and released, no code generated.
void in_process_front_end(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    IVesk_compiler* compiler = setting().compiler();
    if (!compiler) {
        state.SkipWithError("the library did not start");
        return;
    }
    const std::string& text = setting().korvid(lines);
    // One options object serves all the iterations, so unlike in compile_in_process() its creation
    // is not timed.
    ICompiler_options* options = compiler->create_options();
    for (auto _ : state) {
        ICompilation_unit* unit = compiler->compile_string(text.c_str(), nullptr, options);
        if (!unit) {
            // The loop is left with break and not return, so that the options are still released
            // below.
            state.SkipWithError("the shader did not compile");
            break;
        }
        unit->release();
    }
    options->release();
    state.SetItemsProcessed(state.iterations() * lines);
}

// Returns a shader that has been preprocessed and parsed and that the caller must delete, or null
// with nothing left to free. The input belongs to the caller and holds only a pointer to the text,
// so both must outlive the work on the shader.
glslang_shader_t* glslang_compile(glslang_stage_t stage, const std::string& text, glslang_input_t* input)
{
    *input = glslang_input_t{};
    input->language = GLSLANG_SOURCE_GLSL;
    input->stage = stage;
    input->client = GLSLANG_CLIENT_NONE;
    // With no target language glslang only checks the source and is not asked for rules of a
    // binary format.
    input->target_language = GLSLANG_TARGET_NONE;
    input->code = text.c_str();
    // Applies only to a text that has no #version line of its own.
    input->default_version = 110;
    input->default_profile = GLSLANG_NO_PROFILE;
    input->messages = GLSLANG_MSG_DEFAULT_BIT;
    input->resource = glslang_default_resource();
    glslang_shader_t* shader = glslang_shader_create(input);
    // Parsing works on the preprocessed text, so the order is fixed. The chain stops at the first
    // step that fails, and the shader is then deleted below.
    if (shader && glslang_shader_preprocess(shader, input) && glslang_shader_parse(shader, input))
        return shader;
    if (shader)
        glslang_shader_delete(shader);
    return nullptr;
}

// glslang's library on the generated pair, compiled and linked as glslangValidator does it.
bool check_with_libglslang(const std::string& vertex, const std::string& fragment)
{
    // The inputs are declared here so that they live as long as the shaders made from them.
    glslang_input_t vertex_input, fragment_input;
    glslang_shader_t* vs = glslang_compile(GLSLANG_STAGE_VERTEX, vertex, &vertex_input);
    glslang_shader_t* fs = glslang_compile(GLSLANG_STAGE_FRAGMENT, fragment, &fragment_input);
    bool linked = false;
    if (vs && fs) {
        glslang_program_t* program = glslang_program_create();
        glslang_program_add_shader(program, vs);
        glslang_program_add_shader(program, fs);
        linked = glslang_program_link(program, GLSLANG_MSG_DEFAULT_BIT) != 0;
        // The program refers to the two shaders without owning them, so it is deleted before they
        // are.
        glslang_program_delete(program);
    }
    // One shader can exist when the other failed, so each is tested and freed on its own.
    if (vs)
        glslang_shader_delete(vs);
    if (fs)
        glslang_shader_delete(fs);
    return linked;
}

// glslang's front end on the generated pair: preprocessed and parsed (its semantic checks
// run while it parses), not linked.
void in_process_glslang_front_end(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    if (!setting().generated(lines)) {
        state.SkipWithError("no GLSL was generated");
        return;
    }
    const std::string& vertex = setting().vertex(lines);
    const std::string& fragment = setting().fragment(lines);
    for (auto _ : state) {
        glslang_input_t vertex_input, fragment_input;
        glslang_shader_t* vs = glslang_compile(GLSLANG_STAGE_VERTEX, vertex, &vertex_input);
        glslang_shader_t* fs = glslang_compile(GLSLANG_STAGE_FRAGMENT, fragment, &fragment_input);
        // Noted before the shaders are deleted. The error is reported only afterwards, so the
        // early return leaks neither of them.
        const bool parsed = vs && fs;
        if (vs)
            glslang_shader_delete(vs);
        if (fs)
            glslang_shader_delete(fs);
        if (!parsed) {
            state.SkipWithError("glslang refused the generated programs");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

// Differs from in_process_glslang_front_end by the link step, so the gap between the two is
// roughly what linking costs.
void in_process_libglslang(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    if (!setting().generated(lines)) {
        state.SkipWithError("no GLSL was generated");
        return;
    }
    const std::string& vertex = setting().vertex(lines);
    const std::string& fragment = setting().fragment(lines);
    for (auto _ : state)
        if (!check_with_libglslang(vertex, fragment)) {
            state.SkipWithError("glslang refused the generated programs");
            return;
        }
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

// UseManualTime makes the library use the time passed to SetIterationTime, and it also adds
// "/manual_time" to the case's name, which the pairs in main have to spell out.
BENCHMARK(whole_process_compile)->Arg(200)->Arg(800)->Arg(3200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(whole_process_glslangValidator)->Arg(200)->Arg(800)->Arg(3200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(whole_process_check)->Arg(200)->Arg(800)->Arg(3200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(whole_process_clang_syntax_only)->Arg(200)->Arg(800)->Arg(3200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(whole_process_glslangValidator_empty_shader)->UseManualTime()->Unit(benchmark::kMillisecond);
// The in-process cases are timed by the library itself, so their names end with the size.
BENCHMARK(in_process_compile)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);
BENCHMARK(in_process_front_end)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);
BENCHMARK(in_process_glslang_front_end)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);
BENCHMARK(in_process_libglslang)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Called here so that writing the files, the first host runs and loading the library happen
    // before any case is timed.
    setting();
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (int lines : SIZES) {
        // The names must match the registered ones exactly, for example
        // "whole_process_compile/200/manual_time" but "in_process_compile/200".
        const std::string size = "/" + std::to_string(lines);
        pairs.push_back({"whole_process_compile" + size + "/manual_time",
                         "whole_process_glslangValidator" + size + "/manual_time"});
        pairs.push_back({"in_process_compile" + size, "in_process_libglslang" + size});
        pairs.push_back({"whole_process_check" + size + "/manual_time",
                         "whole_process_clang_syntax_only" + size + "/manual_time"});
        pairs.push_back({"in_process_front_end" + size, "in_process_glslang_front_end" + size});
    }
    // Per line: the time per line at 3200 lines over the time per line at 200.
    pairs.push_back({"whole_process_compile/3200/manual_time", "whole_process_compile/200/manual_time"});
    // Each case counts its lines as items, so a cost that grows in step with the source gives the
    // same rate at both sizes and a ratio near 1.
    pairs.push_back({"in_process_compile/3200", "in_process_compile/200"});
    pairs.push_back({"in_process_libglslang/3200", "in_process_libglslang/200"});
    vesk_bench::Ratio_reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
