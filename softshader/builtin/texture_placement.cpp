/*
 * Scales a coordinate pair by the repetitions, folds each axis on its own, fits the result into
 * the crop window and finally exchanges the axes if asked. Both public functions run through one
 * routine and differ only in a flag that switches the folding. Nothing is stored between calls.
 */
#include "softshader/builtin/texture_placement.h"

#include <cmath>

namespace QV {
namespace SWBUILTIN {

namespace {

float wrap_or_clamp(float x, bool torus, bool alternate, int method)
{
    if (!torus && method == METHOD_CLAMP)
        return x < 0.0f ? 0.0f : (x > COORDINATE_BOUND ? COORDINATE_BOUND : x);
    const float whole = std::trunc(x);
    const float fraction = x - std::floor(x);
    // The parity of the repetition; a value beyond the integers counts as even.
    const bool odd = std::fabs(whole) < 16777216.0f && static_cast<long long>(whole) % 2 != 0;
    // Every odd repetition runs backwards when alternating: 1.25 has the odd whole part 1 and
    // gives 0.999999 - 0.25 = 0.749999.
    return alternate && odd ? COORDINATE_BOUND - fraction : fraction;
}

SOFTSHAD::Vector2 map(const SSHAD::Simplify_shader& s, const SOFTSHAD::Vector2& uv, bool full)
{
    float u = uv.x * s.repu;
    float v = uv.y * s.repv;
    // Returning here also skips the exchange of u and v.
    if (s.method == METHOD_REPEAT_ONLY)
        return SOFTSHAD::Vector2(u, v);
    if (full) {
        u = wrap_or_clamp(u, s.u_torus, s.altu, s.method);
        v = wrap_or_clamp(v, s.v_torus, s.altv, s.method);
    }
    u = s.minu + (s.maxu - s.minu) * u;
    v = s.minv + (s.maxv - s.minv) * v;
    return s.swap ? SOFTSHAD::Vector2(v, u) : SOFTSHAD::Vector2(u, v);
}

} // namespace

SOFTSHAD::Vector2 map_texture_coordinates(const SSHAD::Simplify_shader& shader, const SOFTSHAD::Vector2& uv)
{
    return map(shader, uv, true);
}

SOFTSHAD::Vector2 map_texture_coordinates_linear(const SSHAD::Simplify_shader& shader,
                                                 const SOFTSHAD::Vector2& uv)
{
    return map(shader, uv, false);
}

} // namespace SWBUILTIN
} // namespace QV
