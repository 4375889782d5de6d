// Any Korvid text compiled for the graph model ends in errors and no shaders, or in shaders
// whose parameters all carry a type; a library made from it takes every class it can.

#include "base/log/testing/log_capture.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_library.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::string g_file;

// Runs at process exit, registered once start() has set everything up. The module stops before the
// files go; after a failed mkdtemp both names are empty and the two removals simply fail.
void stop()
{
    QV::COMPILER::Mod_compiler::exit();
    std::remove(g_file.c_str());
    rmdir(g_dir.c_str());
}

bool start()
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::COMPILER::Mod_compiler::init();
    char pattern[] = "/tmp/vesk_graph_source_fuzz_XXXXXX";
    // g_file is set only when the directory could be made; an empty name makes each later run
    // return at once.
    if (mkdtemp(pattern)) {
        g_dir = pattern;
        g_file = g_dir + "/fuzz.kvd";
        QV::COMPILER::mod_compiler->set_shader_path(pattern);
    }
    std::atexit(&stop);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = start();
    (void)started;
    if (g_file.empty())
        return 0;
    {
        // The inner scope closes the stream, so the bytes are written out before compile_file
        // opens the path. Truncation matters because one file serves every input: a 5-byte text
        // after a 50-byte one must not keep 45 old bytes.
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    QV::COMPILER::Korvid_source_info info;
    QV::COMPILER::Graph_source_compiler compiler;
    compiler.compile_file(g_file, info);
    if (!info.errors.empty() && !info.shaders.empty())
        __builtin_trap();
    // A default is either evaluated or marked as dependent, so finding both flags on one parameter
    // is a failure.
    for (const QV::COMPILER::Korvid_shader_info& shader : info.shaders)
        for (const auto* list : {&shader.inputs, &shader.outputs})
            for (const QV::COMPILER::Korvid_parameter_info& parameter : *list)
                if (!parameter.type || (parameter.has_default && parameter.dependent_default))
                    __builtin_trap();
    QV::COMPILER::Graph_library_services services;
    services.compiler = &compiler;
    services.search = &compiler;
    QV::COMPILER::Graph_library library(services);
    std::vector<QV::COMPILER::Korvid_error> errors;
    library.read_korvid(g_file, errors);
    return 0;
}
