/*
 * Turns compiled units into Swrc source text, has g++ build that text into shared libraries, and
 * runs each in a host program whose printed lines become named float vectors. Child processes are
 * launched by `start`, which sends their output to a log file, and collected by `finish`, which
 * reduces their end to success or failure. The host and the plug-ins must exist before `run_host`
 * is called, and both take their flags from `compile_words`, so build them with the same
 * `sanitize` value. The folder passed to the build functions must exist already.
 */
#include "compiler/back_cpp/testing/swrc_test_support.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/generated_shader/generated_shader.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace QV {
namespace GEN_SWRC {
namespace TESTING {

namespace {

const char* const compiler_program = "g++-12";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Starts a program with its output and errors going to `log_path`; the process id, or -1.
pid_t start(const std::vector<std::string>& words, const std::string& log_path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Order matters: descriptor 1 is opened on the log first, then copied to 2, so both streams
    // share one file position and don't overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The name is looked up in PATH when it holds no slash. The call returns an error number
    // instead of setting errno, and `pid` can't be relied on after a failure.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Succeeds only on a normal exit with code 0; death by a signal counts as failure. The test for a
// negative id comes first because waitpid(-1) would wait for any child and could collect another
// running build.
bool finish(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> compile_words(bool sanitize)
{
    std::vector<std::string> words{compiler_program, "-std=c++17", "-Wall", "-Werror", "-fPIC", "-O0", "-g0",
                                   "-I" + runtime_include_dir()};
    if (sanitize) {
        words.push_back("-fsanitize=address,undefined");
        // Makes undefined behaviour end the program with a failing status, which `run_host` then
        // reports; by default it would print a message and carry on.
        words.push_back("-fno-sanitize-recover=undefined");
        words.push_back("-fno-omit-frame-pointer");
    }
    return words;
}

} // namespace

Swrc_code generate_swrc(const SYNTAX_TREE::Compilation_unit* unit, const std::map<std::string, std::string>& options)
{
    Swrc_code code;
    if (!unit || !COMPILER::mod_compiler)
        return code;
    COMPILER::Compiler_options* set = new COMPILER::Compiler_options;
    for (const auto& option : options)
        set->set(option.first.c_str(), option.second.c_str());
    std::unique_ptr<COMPILER::Generated_shader> shader(COMPILER::mod_compiler->generate_shader(unit, "Swrc", set));
    // Done before the null check, so the options are released when generation fails too.
    set->release();
    if (!shader)
        return code;
    code.made = true;
    code.language = shader->get_language_id() ? shader->get_language_id() : "";
    code.parts = shader->get_part_count();
    // Part 0 is the code and part 1 the declaration; a null pointer leaves the matching string
    // empty.
    if (const std::string* text = shader->get_part_code(0))
        code.code = *text;
    if (const std::string* text = shader->get_part_code(1))
        code.declaration = *text;
    if (const char* extension = shader->get_part_extension(0))
        code.code_extension = extension;
    if (const char* extension = shader->get_part_extension(1))
        code.declaration_extension = extension;
    return code;
}

bool have_gxx()
{
    const std::string log = scratch_folder("probe") + "/version.log";
    return finish(start({compiler_program, "--version"}, log));
}

bool sanitizers_wanted()
{
#ifdef VESK_SWRC_SANITIZE
    return true;
#else
    return false;
#endif
}

std::string runtime_include_dir()
{
    return std::string(VESK_SOURCE_ROOT) + "/include";
}

std::string scratch_folder(const std::string& name)
{
    const std::string root = VESK_TEST_SCRATCH_ROOT;
    // An existing folder makes mkdir fail harmlessly. Each call makes one level only, so the
    // parent of the root must exist.
    mkdir(root.c_str(), 0755);
    const std::string folder = root + "/" + name;
    mkdir(folder.c_str(), 0755);
    return folder;
}

// Build names must be unique within the folder, since the source, log and library paths all derive
// from them.
void build_plugins(const std::string& folder, std::vector<Build>& builds, bool sanitize, int jobs)
{
    if (jobs < 1)
        jobs = 1;
    std::vector<std::pair<pid_t, size_t>> running;
    // Waits for the oldest build, even if a later one ends sooner. With `jobs` 2 and three builds,
    // the third starts once build 0 is collected, and the closing loop collects 1 and 2.
    auto reap_one = [&]() {
        auto first = running.front();
        running.erase(running.begin());
        Build& build = builds[first.second];
        build.ok = finish(first.first);
        build.log = read_file(folder + "/" + build.name + ".log");
    };
    for (size_t i = 0; i < builds.size(); ++i) {
        Build& build = builds[i];
        const std::string source = folder + "/" + build.name + ".cpp";
        build.library = folder + "/" + build.name + ".so";
        if (!write_file(source, build.source)) {
            build.log = "cannot write " + source;
            continue;
        }
        std::vector<std::string> words = compile_words(sanitize);
        words.insert(words.end(), {"-shared", "-o", build.library, source});
        if (static_cast<int>(running.size()) >= jobs)
            reap_one();
        running.push_back({start(words, folder + "/" + build.name + ".log"), i});
    }
    while (!running.empty())
        reap_one();
}

bool build_host(const std::string& folder, bool sanitize, std::string* program, std::string* log)
{
    *program = folder + "/swrc_host";
    std::vector<std::string> words = compile_words(sanitize);
    words.insert(words.end(), {"-o", *program, std::string(VESK_SOURCE_ROOT) + "/compiler/back_cpp/testing/host/swrc_host.cpp",
                               "-ldl"});
    const bool ok = finish(start(words, folder + "/swrc_host.log"));
    *log = read_file(folder + "/swrc_host.log");
    return ok;
}

bool run_host(const std::string& program, const std::string& library, const std::vector<std::string>& outputs,
              std::map<std::string, std::vector<float>>* values, std::string* log)
{
    std::vector<std::string> words{program, library};
    words.insert(words.end(), outputs.begin(), outputs.end());
    // Differs from the compiler's log: a.so logs its run to a.so.run.log, its build to a.log.
    const std::string log_path = library + ".run.log";
    const bool ok = finish(start(words, log_path));
    *log = read_file(log_path);
    std::istringstream lines(*log);
    std::string line;
    while (std::getline(lines, line)) {
        // "color: 0.5 1 0 1" stores four floats under "color", while "result: ok" yields no number
        // and is dropped. Reading stops at the first word that isn't a number, so a vector can be
        // shorter than the printed line.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream numbers(line.substr(colon + 2));
        // Keeps the point as decimal separator whatever the global locale is.
        numbers.imbue(std::locale::classic());
        std::vector<float> v;
        float f = 0.0f;
        while (numbers >> f)
            v.push_back(f);
        if (!v.empty())
            (*values)[line.substr(0, colon)] = v;
    }
    return ok;
}

} // namespace TESTING
} // namespace GEN_SWRC
} // namespace QV
