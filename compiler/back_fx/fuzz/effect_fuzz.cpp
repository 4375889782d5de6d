// Any Korvid text that gives a unit, with or without errors, is written as an effect: the first
// byte picks the target, the shader (the first, the last, a missing one) and a set of options.
// Nothing may crash, hang or leak, and an effect made must hold its technique.

#include "base/log/testing/log_capture.h"
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_fx/fx_gen.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QV::GEN_FX::Fx_code_generator_plugin* g_plugin = nullptr;

void stop()
{
    delete g_plugin;
    QV::COMPILER::Mod_compiler::exit();
}

bool start()
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::COMPILER::Mod_compiler::init();
    g_plugin = new QV::GEN_FX::Fx_code_generator_plugin;
    std::atexit(&stop);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = start();
    (void)started;
    if (size == 0 || !QV::COMPILER::mod_compiler)
        return 0;
    const uint8_t pick = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<QV::SYNTAX_TREE::Compiler_error> messages;
    QV::SYNTAX_TREE::Compilation_unit* unit =
        QV::COMPILER::mod_compiler->pre_compile("fuzz.kvd", text.c_str(), &messages);
    if (!unit)
        return 0;
    if (unit->get_shader_count() > 0) {
        QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
        static const char* const types[] = {"surface", "light", "environment", "volume", "lens"};
        options->set("shader_type", types[pick % 5]);
        if (pick & 0x08)
            options->set("shader_name", unit->get_shader_name(unit->get_shader_count() - 1));
        if ((pick & 0x18) == 0x18)
            options->set("shader_name", "no_such_shader");
        if (pick & 0x20) {
            options->set("two_sided", "true");
            options->set("internal_space", "world");
            options->set("use_vertex_based_ambient_occlusion", "true");
            options->set("flip_tex2d_v", "true");
        }
        if (pick & 0x40) {
            options->set("mrtargets", "2");
            options->set("output_names", "result;State::normal");
            options->set("generate_samplers", "true");
        }
        if (pick & 0x80) {
            options->set("interfaces", "true");
            options->set("debug", "true");
            options->set("use_sampling_iterator", "true");
        }
        for (const char* format : {"HLSL", "CgFX"}) {
            options->set("format", format);
            QV::GEN_FX::Fx_code_generator generator(g_plugin, unit, options);
            if (generator.generate_code() && generator.code_string().find("technique T0") == std::string::npos)
                std::abort();
        }
        options->release();
    }
    unit->release();
    return 0;
}
