// Any Korvid text that gives a unit, with or without errors, goes through the C++ back end:
// the first byte picks the options (the shader, an index and count of a shared file, the BRDF
// form, a primary output). Nothing may crash, hang or leak, and the request always gives the
// two parts.
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/testing/fuzz_compiler.h"
#include "compiler/generated_shader/generated_shader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* const plugin = QV::COMPILER::TESTING::start_fuzz_back_end<QV::GEN_SWRC::Swrc_code_generator_plugin>();
    const QV::COMPILER::TESTING::Fuzz_unit input(data, size);
    QV::SYNTAX_TREE::Compilation_unit* const unit = input.unit;
    if (!unit)
        return 0;
    const uint8_t pick = input.pick;
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    if ((pick & 0x03) == 1 && unit->get_shader_count() > 0)
        options->set("shader_name", unit->get_shader_name(unit->get_shader_count() - 1));
    if ((pick & 0x03) == 2)
        options->set("shader_name", "no_such_shader");
    if (pick & 0x04) {
        options->set("shader_index", (pick & 0x08) ? "1" : "0");
        options->set("shader_count", "2");
    }
    if (pick & 0x10)
        options->set("compile_as_brdf", "true");
    if (!(pick & 0x20))
        options->set("primary_output", "result");
    if (pick & 0x40)
        options->set("user_copyright", input.text.substr(0, 64).c_str());
    std::unique_ptr<QV::COMPILER::Generated_shader> shader(plugin->generate_code(unit, options));
    options->release();
    if (!shader || shader->get_part_count() != 2)
        std::abort();
    return 0;
}
