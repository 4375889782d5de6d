/*
 * Fills the block's "result" float from a texture lookup through the bound simplified shader,
 * which must outlive this object because only its pointer is kept.
 */
#include "softshader/builtin/displace_builtin_shader.h"

#include "softshader/builtin/texture_placement.h"

namespace QV {
namespace SWBUILTIN {

void Displace_builtin_shader::main(SOFTSHAD::State* state, SOFTSHAD::Data_block* block)
{
    float* result = block ? static_cast<float*>(block->get_field("result")) : nullptr;
    // Set ahead of the early returns, so a null state or an invalid texture leaves 0 there.
    if (result)
        *result = 0.0f;
    if (!state)
        return;
    const SOFTSHAD::Vector4 t = state->get_vector4(SOFTSHAD::State_sym::TEXTURE);
    if (!m_shader || !m_shader->texture.is_valid() || !result)
        return;
    const SOFTSHAD::Vector2 p = map_texture_coordinates(*m_shader, SOFTSHAD::Vector2(t.x, t.y));
    const SOFTSHAD::Vector4 c = state->tex2D(SOFTSHAD::Tag(m_shader->texture.get_uint()), p);
    *result = c.x * m_shader->displace_factor;
}

SOFTSHAD::Shader* displace_shader_factory(void* shader)
{
    return new Displace_builtin_shader(shader);
}

} // namespace SWBUILTIN
} // namespace QV
