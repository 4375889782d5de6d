// A back end of the compiler: one code generator, known by its language name. The built-in
// back ends derive from this class; the back-end registry presents every code-generator
// plug-in through it as well and deletes what it holds when it stops.
#pragma once

#include "qv/generated_shader.h"

namespace QV {
namespace COMPILER {
class Generated_shader;
}
namespace BACK12 {

class Code_generator12_plugin : public qv::base::Plugin {
public:
    // The type string of every code-generator plug-in, compared byte for byte.
    static constexpr const char* PLUGIN_TYPE = "Code_generator12_plugin";

    const char* get_type() const override { return PLUGIN_TYPE; }
    const char* get_compiler() const override { return ""; }
    ~Code_generator12_plugin() override {}

    // New code owned by the caller, or null when the unit cannot be turned into this
    // language.
    virtual COMPILER::Generated_shader* generate_code(const VSDK::ICompilation_unit* unit,
                                                      const VSDK::ICompiler_options* options) = 0;
    virtual const char* get_language_name() const = 0;
    // COMPILER::Generated_shader::HARDWARE (0) or SOFTWARE (1).
    virtual int get_code_type() const = 0;
    // The generator of a wrapped plug-in; the built-in back ends have none.
    virtual VSDK::ICode_generator12* get_code_generator() { return nullptr; }
};

} // namespace BACK12
} // namespace QV
