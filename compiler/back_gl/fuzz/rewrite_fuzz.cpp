// Any Korvid text that gives a unit, with or without errors, is rewritten for GLSL and printed:
// the first byte picks the shader (the first, a named one, a missing one) and the version.
// The rewritten trees are walked and freed; nothing may crash, hang or leak.

#include "base/log/testing/log_capture.h"
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QV::GEN_GL::Gl_code_generator_plugin* g_plugin = nullptr;

void stop()
{
    delete g_plugin;
    QV::COMPILER::Mod_compiler::exit();
}

bool start()
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::COMPILER::Mod_compiler::init();
    g_plugin = new QV::GEN_GL::Gl_code_generator_plugin;
    std::atexit(&stop);
    return true;
}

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
        static const char* const versions[] = {"110", "120", "130", "140", "150"};
        options->set("glsl_version", versions[pick % 5]);
        if (pick & 0x08)
            options->set("shader_name", unit->get_shader_name(unit->get_shader_count() - 1));
        if (pick & 0x10)
            options->set("shader_name", "no_such_shader");
        {
            QV::GEN_GL::Gl_code_generator generator(g_plugin, unit, options);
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
    unit->release();
    return 0;
}
