#include "compiler/back_gl/back_gl.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "prod/veskgui/generated_shader/generated_shader.h"

#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace GEN_GL {

Mod_gen_gl* mod_gen_gl = nullptr;

Mod_gen_gl::Mod_gen_gl() : SYSTEM::Module(SYSTEM::M_GEN_GL, "GL") {}

Mod_gen_gl::~Mod_gen_gl()
{
    if (mod_gen_gl == this)
        mod_gen_gl = nullptr;
}

bool Mod_gen_gl::init()
{
    if (!mod_gen_gl) {
        mod_gen_gl = new Mod_gen_gl;
        mod_gen_gl->set_status(1);
    }
    return true;
}

void Mod_gen_gl::exit()
{
    delete mod_gen_gl;
    mod_gen_gl = nullptr;
}

namespace {

// The shader the options name, else the unit's first; null when the unit has none of it.
const char* pick_shader(const VSDK::ICompilation_unit* unit, const VSDK::ICompiler_options* options)
{
    const char* wanted = options ? options->get("shader_name") : nullptr;
    const int count = unit->get_shader_count();
    for (int k = 0; k < count; ++k) {
        const char* name = unit->get_shader_name(k);
        if (name && (!wanted || std::strcmp(name, wanted) == 0))
            return name;
    }
    return nullptr;
}

} // namespace

// Until the full generator is there, every shader comes out as the plainest program the
// preview can link: transformed positions and an unlit black surface.
COMPILER::Generated_shader* Gl_code_generator_plugin::generate_code(const VSDK::ICompilation_unit* unit,
                                                    const VSDK::ICompiler_options* options)
{
    if (!unit)
        return nullptr;
    const char* shader = pick_shader(unit, options);
    if (!shader)
        return nullptr;
    std::unique_ptr<COMPILER::Hardware_shader> result(new COMPILER::Hardware_shader);
    result->set_compilation_options(const_cast<VSDK::ICompiler_options*>(options));
    const std::string banner = std::string("// ") + shader + "\n#version 110\n";
    result->add_vertex_code(".vert", banner + "void main()\n{\n    gl_Position = ftransform();\n}\n");
    result->add_fragment_code(".frag", banner +
                                           "void main()\n{\n    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n}\n");
    return result.release();
}

} // namespace GEN_GL
} // namespace QV
