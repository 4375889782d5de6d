// Any Korvid text that gives a unit, with or without errors, is rewritten for GLSL and printed:
// the first byte picks the shader (the first, a named one, a missing one), the version, and
// whether loops are bounded as the preview bounds them.
// The rewritten trees are walked and freed; nothing may crash, hang or leak.

#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/testing/fuzz_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every node of a rewritten tree is reachable and typed within the unit's list or none.
void walk(const QV::GEN_GL::Gl_code_generator& generator, const QV::SYNTAX_TREE::St_node* root)
{
    std::vector<const QV::SYNTAX_TREE::St_node*> pending{root};
    while (!pending.empty()) {
        const QV::SYNTAX_TREE::St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (node->get_user_value() >= 0)
            (void)generator.get_expression_type(node);
        for (const QV::SYNTAX_TREE::St_node* child = node->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* const plugin = QV::COMPILER::TESTING::start_fuzz_back_end<QV::GEN_GL::Gl_code_generator_plugin>();
    const QV::COMPILER::TESTING::Fuzz_unit input(data, size);
    QV::SYNTAX_TREE::Compilation_unit* const unit = input.unit;
    if (!unit)
        return 0;
    const uint8_t pick = input.pick;
    if (unit->get_shader_count() > 0) {
        QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
        static const char* const versions[] = {"110", "120", "130", "140", "150"};
        options->set("glsl_version", versions[pick % 5]);
        if (pick & 0x08)
            options->set("shader_name", unit->get_shader_name(unit->get_shader_count() - 1));
        if (pick & 0x10)
            options->set("shader_name", "no_such_shader");
        // The preview's bounded loops print every loop body differently.
        if (pick & 0x40)
            options->set("loop_iteration_cap", "10000");
        {
            QV::GEN_GL::Gl_code_generator generator(plugin, unit, options);
            generator.transform_source();
            for (auto* cell = generator.get_global_declarations().get_first(); cell; cell = cell->next)
                walk(generator, cell->node);
            if (const auto* shader = generator.get_rewritten_shader())
                walk(generator, shader->main_method);
            if (pick & 0x20) {
                generator.generate_vertex_code();
                generator.generate_fragment_code();
            }
        }
        options->release();
    }
    return 0;
}
