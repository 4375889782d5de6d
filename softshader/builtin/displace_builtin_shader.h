// The built-in displacement shader: the displacement amount is the red channel of the
// simplified shader's texture at the placed texture coordinates, times its displacement
// factor; without a texture the amount is 0. The scene's function leaf owns the simplified
// shader and ends this shader with release().
//
//   SHADER::Shader* displace = displace_shader_factory(leaf_simplified_shader);
//   displace->main(state, block);   // block's "result": one float
#ifndef SOFTSHADER_BUILTIN_DISPLACE_BUILTIN_SHADER_H
#define SOFTSHADER_BUILTIN_DISPLACE_BUILTIN_SHADER_H

#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

namespace QV {
namespace SWBUILTIN {

class Displace_builtin_shader : public SOFTSHAD::Shader {
public:
    explicit Displace_builtin_shader(void* shader) : m_shader(static_cast<const SSHAD::Simplify_shader*>(shader)) {}
    explicit Displace_builtin_shader(const SSHAD::Simplify_shader* shader) : m_shader(shader) {}

    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block) override;
    void release() const override { delete this; }
    void initialize_constant(SOFTSHAD::State*) override {}
    void finalize_constant(SOFTSHAD::State*) override {}
    void initialize_uniform(SOFTSHAD::State*) override {}
    void finalize_uniform(SOFTSHAD::State*) override {}

private:
    ~Displace_builtin_shader() override {}
    const SSHAD::Simplify_shader* m_shader; // not owned
};

// A new displacement shader bound to `shader`, a Simplify_shader passed untyped; the caller
// ends it with release().
SOFTSHAD::Shader* displace_shader_factory(void* shader);

} // namespace SWBUILTIN
} // namespace QV

#endif
