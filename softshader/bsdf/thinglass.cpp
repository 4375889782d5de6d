/*
 * Samples a surface that either mirrors light or lets it pass unbent, choosing between the two by
 * a reflectance averaged over the channels. Both outcomes are single directions, so sample does
 * the work while eval and pdf answer zero. sample multiplies its weight into the caller's value,
 * which must be set beforehand.
 */
#include "softshader/bsdf/thinglass.h"

#include "softshader/runtime/brdf_types.h"

#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const Thinglass_state& tg_state(const Brdf_state& state) { return static_cast<const Thinglass_state&>(state); }

} // namespace

Thinglass_brdf::Thinglass_brdf()
    : Abstract_brdf(sizeof(Thinglass_state), SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION)
{
}

unsigned Thinglass_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    // A black colour would zero both branches, so no component is reported.
    return is_black(tg_state(state).color) ? 0 : unsigned(SHADER::SPECULAR_REFLECTION | SHADER::SPECULAR_TRANSMISSION);
}

void Thinglass_brdf::eval(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, Spectrum* value, bool,
                          unsigned) const
{
    *value = Spectrum(0.0f);
}

float Thinglass_brdf::pdf(const Brdf_geom&, const Brdf_state&, const Vector&, const Vector&, bool, unsigned) const
{
    // A finite density cannot describe a delta direction; sample reports DIRAC_DELTA scaled by the
    // branch probability instead.
    return 0.0f;
}

unsigned Thinglass_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                unsigned mask) const
{
    static const unsigned types[2] = {SHADER::SPECULAR_REFLECTION, SHADER::SPECULAR_TRANSMISSION};
    const Thinglass_state& s = tg_state(state);
    const Vector R = geom.normal * (2.0f * dot(out_dir, geom.normal)) - out_dir;
    Vector h = R + out_dir;
    SHADER::normalize_in_place(&h);
    // With exponent 5 and a cosine of 0.5, K is 0.03125, so F stays close to normal_reflectance.
    const float K = std::pow(1.0f - std::fabs(dot(h, out_dir)), s.reflectance_exponent);
    Spectrum F;
    for (int c = 0; c < 3; ++c)
        F[c] = s.normal_reflectance[c] + (s.grazing_reflectance[c] - s.normal_reflectance[c]) * K;
    const float w_r = (F[0] + F[1] + F[2]) / 3.0f;
    // Reflectances outside [0, 1] may come in; the choice takes part of neither below 0.
    const float weights[2] = {selection_weight(w_r), selection_weight(1.0f - w_r)};
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(weights, types, 2, samples[0], mask, &sum);
    Spectrum tint;
    if (chosen == 0) {
        *in_dir = R;
        // Divides by the branch probability weights[0] / sum: a grey F of 0.04 with weights 0.04
        // and 0.96 leaves just the colour.
        tint = s.color * F * (sum / weights[0]);
        if (adjoint)
            tint *= std::fabs(dot(geom.normal_geom, *in_dir)) / std::fabs(dot(geom.normal_geom, out_dir));
    } else if (chosen == 1) {
        *in_dir = -out_dir;
        // The direction stays on the same line, so the adjoint cosine ratio would be 1 and is left
        // out.
        tint = s.color * Spectrum(1.0f - F[0], 1.0f - F[1], 1.0f - F[2]) * (sum / weights[1]);
    } else {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    *value *= tint;
    if (pdf)
        *pdf = weights[chosen] * DIRAC_DELTA / sum;
    return types[chosen];
}

} // namespace BRDF
} // namespace QV
