// The GLSL back end ("GL"): turns a checked unit into a vertex and a fragment shader for the hardware preview.
#pragma once

#include "base/system/module.h"
#include "compiler/back12/code_generator12_plugin.h"

namespace QV {
namespace GEN_GL {

class Mod_gen_gl : public SYSTEM::Module {
public:
    // Creates the instance (mod_gen_gl); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_gen_gl();
    ~Mod_gen_gl() override;
};

// The running instance, or null.
extern Mod_gen_gl* mod_gen_gl;

class Gl_code_generator_plugin : public BACK12::Code_generator12_plugin {
public:
    const char* get_name() const override { return "Gl_code_generator_plugin"; }
    const char* get_language_name() const override { return "GL"; }
    int get_code_type() const override { return 0; }
    COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                              const VSDK::ICompiler_options* options) override;
};

} // namespace GEN_GL
} // namespace QV
