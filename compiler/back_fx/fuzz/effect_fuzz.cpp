// Any Korvid text that gives a unit, with or without errors, is written as an effect: the first
// byte picks the target, the shader (the first, the last, a missing one) and a set of options.
// Nothing may crash, hang or leak. An effect made must hold its technique; a light, environment
// or volume written for interfaces holds instead the struct that implements one, which a
// surface's effect takes in.

#include "compiler/back_fx/back_fx.h"
#include "compiler/back_fx/fx_gen.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/testing/fuzz_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* const plugin = QV::COMPILER::TESTING::start_fuzz_back_end<QV::GEN_FX::Fx_code_generator_plugin>();
    const QV::COMPILER::TESTING::Fuzz_unit input(data, size);
    QV::SYNTAX_TREE::Compilation_unit* const unit = input.unit;
    if (!unit)
        return 0;
    const uint8_t pick = input.pick;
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
        const char* const named = unit->get_shader_name((pick & 0x18) == 0x08 ? unit->get_shader_count() - 1 : 0);
        const std::string shader = named ? named : "";
        for (const char* format : {"HLSL", "CgFX"}) {
            options->set("format", format);
            QV::GEN_FX::Fx_code_generator generator(plugin, unit, options);
            if (!generator.generate_code())
                continue;
            const std::string held = generator.interface_implementation() ? "struct " + shader + " : I" : "technique T0";
            if (generator.code_string().find(held) == std::string::npos)
                std::abort();
        }
        options->release();
    }
    return 0;
}
