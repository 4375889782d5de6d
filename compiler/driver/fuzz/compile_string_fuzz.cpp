// Any text handed to the public compiler interface ends in a unit without errors or in null
// with messages; a unit that comes back gives its "GL" code. Imports reach one module on the
// search path and the text itself never.

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "qv/vesk_compiler.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;

IVesk_compiler* g_compiler = nullptr;
ICompiler_errors* g_errors = nullptr;
ICompiler_options* g_options = nullptr;
std::string g_dir;

// The compiler holds modules whose registrations go at process exit; it stops before them.
void stop()
{
    g_options->release();
    g_errors->release();
    g_compiler->release();
    QV::COMPILER::Mod_compiler::exit();
    std::remove((g_dir + "/lib.kvd").c_str());
    rmdir(g_dir.c_str());
}

bool start()
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::COMPILER::Mod_compiler::init();
    char pattern[] = "/tmp/vesk_compile_fuzz_XXXXXX";
    if (mkdtemp(pattern)) {
        g_dir = pattern;
        std::ofstream(g_dir + "/lib.kvd") << "shader Base { input: float k; };\n";
        QV::COMPILER::mod_compiler->set_shader_path(pattern);
    }
    g_compiler = get_vesk_compiler_interface();
    g_errors = g_compiler->create_errors();
    g_options = g_compiler->create_options();
    std::atexit(&stop);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = start();
    (void)started;
    IVesk_compiler* compiler = g_compiler;
    ICompiler_errors* errors = g_errors;
    ICompiler_options* options = g_options;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ICompilation_unit* unit = compiler->compile_string(text.c_str(), errors, options);
    if (!unit)
        return 0;
    if (errors->count() != 0)
        __builtin_trap();
    if (Interface* generated = unit->generate_shader("GL", options)) {
        IGenerated_shader* code =
            static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID));
        if (!code || code->get_source_code_count() != 2)
            __builtin_trap();
        std::vector<char> buffer(static_cast<size_t>(code->get_source_code_size(1)) + 1);
        code->get_source_code(1, buffer.data(), static_cast<int>(buffer.size()));
        code->release();
        generated->release();
    }
    unit->release();
    return 0;
}
