/*
 * Turns a simplified shader into the input state of a Lambert plus Phong BSDF. get_inputs
 * recomputes everything from the shader at each hit, so changes to the shader show up at the next
 * call, and surface_brdf_factory refuses a null shader beforehand.
 */
#include "softshader/builtin/simp_phong_brdf.h"

#include "softshader/builtin/texture_placement.h"

namespace QV {
namespace SWBUILTIN {

void Simp_phong_brdf::get_inputs(SHADER::State* state, SHADER::Brdf_state* brdf_state) const
{
    // The cast is unchecked: the buffer must really hold the base class's two-lobe State.
    State& s = static_cast<State&>(*brdf_state);
    const SSHAD::Simplify_shader& shader = *m_shader;
    // With a coefficient of 0.8, diffuse 0.5 and transparency 0.25, a channel of kd is 0.8 * 0.5 *
    // 0.75 = 0.3.
    const float k = shader.diffuse_coeff;
    SHADER::Spectrum kd(k * shader.diffuse.r * (1.0f - shader.transparency_color.r),
                        k * shader.diffuse.g * (1.0f - shader.transparency_color.g),
                        k * shader.diffuse.b * (1.0f - shader.transparency_color.b));
    // Without a state there are no coordinates, so the colour stays untextured.
    if (shader.texture.is_valid() && state) {
        using SHADER::State_sym;
        const SHADER::Vector4 t = state->get_vector4(State_sym::TEXTURE);
        const SHADER::Vector4 dx = state->get_vector4(State_sym::TEXTURE_DX);
        const SHADER::Vector4 dy = state->get_vector4(State_sym::TEXTURE_DY);
        const SHADER::Vector2 p = map_texture_coordinates(shader, SHADER::Vector2(t.x, t.y));
        const SHADER::Vector2 pdx = map_texture_coordinates_linear(shader, SHADER::Vector2(dx.x, dx.y));
        const SHADER::Vector2 pdy = map_texture_coordinates_linear(shader, SHADER::Vector2(dy.x, dy.y));
        const SHADER::Vector4 c = state->tex2D(SHADER::Tag(shader.texture.get_uint()), p, pdx, pdy);
        kd = kd * SHADER::Spectrum(c.x, c.y, c.z);
    }
    s.diffuse_state.color = kd;
    s.glossy_state.color = SHADER::Spectrum(shader.specular.r, shader.specular.g, shader.specular.b);
    s.glossy_state.exponent = shader.shininess;
}

SHADER::Brdf* surface_brdf_factory(const SSHAD::Simplify_shader* shader)
{
    // get_inputs dereferences the shader unchecked, hence null here.
    return shader ? new Simp_phong_brdf(shader) : nullptr;
}

} // namespace SWBUILTIN
} // namespace QV
