/*
 * Evaluates and samples a diffuse and a glossy layer beneath a mirror coat, channel by channel.
 * init_state runs derive, which picks the channels that steer sampling and the component set; pdf,
 * sample and get_components read these, so it has to come first. sample draws one of three
 * branches, and pdf repeats its weights so that both describe the same mixture. eval leaves out
 * the incoming cosine, and pdf is accordingly taken per projected solid angle.
 */
#include "softshader/bsdf/xrite.h"

#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

// Four spectra of three floats take 48 bytes and the three derived words 12; padding or a new
// field would break the layout.
static_assert(sizeof(Xrite_state) == 60, "the X-Rite state is 15 words");

const float DIFFUSE_NORM = 0.38750768f; // 28 / (23 pi)
const float EIGHT_PI = 25.132742f;
const float TWO_PI = 6.2831855f;
const float PI = 3.1415927f;

// The order must match the weights in sample and its tests of chosen: 0 mirror, 1 glossy, 2
// diffuse.
const unsigned branch_types[3] = {SHADER::SPECULAR_REFLECTION, SHADER::GLOSSY_REFLECTION,
                                  SHADER::DIFFUSE_REFLECTION};

const Xrite_state& xrite_state(const Brdf_state& state) { return static_cast<const Xrite_state&>(state); }

// A NaN fails the first comparison and becomes 0.
float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

float pow5(float x)
{
    const float x2 = x * x;
    return x2 * x2 * x;
}

// The share of channel c that the coat lets through at the cosine mu.
float coat_transmission(const Xrite_state& s, int c, float mu)
{
    // For a coat_f0 of 0.04, head-on light keeps 0.96; at mu 0.5 the reflectance is 0.96 * 0.03125
    // + 0.04 = 0.07, leaving 0.93.
    return 1.0f - clamp01((1.0f - s.coat_f0[c]) * pow5(1.0f - mu) + s.coat_f0[c]);
}

// The exponent of channel c within the lobe's domain: above -1, and 0 for one that is not a
// number or lies below.
float exponent_of(const Xrite_state& s, unsigned c)
{
    const float n = s.exponents[c];
    // The cap also turns an infinite exponent finite, so n + 1 and its reciprocal in sample stay
    // usable.
    return n > -1.0f ? std::min(n, 1e6f) : 0.0f;
}

// Takes q = pow5(1 - cosine) ready-made, so that sample computes it once for the three channels
// and the branch weight.
float coat_reflectance(const Xrite_state& s, int c, float q) { return clamp01((1.0f - s.coat_f0[c]) * q + s.coat_f0[c]); }

Vector half_vector(const Vector& a, const Vector& b)
{
    // Exactly opposite directions sum to zero and come back unnormalised; their zero cosines then
    // fail the callers' > 0 tests.
    Vector h = a + b;
    const float inv = 1.0f / std::sqrt(dot(h, h));
    return std::isfinite(inv) ? h * inv : h;
}

unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

// The diffuse term of channel c without the coat, for the cosines of the two directions.
float diffuse_term(const Xrite_state& s, int c, float co, float ci)
{
    // Each factor falls to 0 at grazing incidence and reaches 1 - 0.5^5 = 0.96875 head-on.
    const float a = 1.0f - pow5(1.0f - co / 2.0f), b = 1.0f - pow5(1.0f - ci / 2.0f);
    return DIFFUSE_NORM * s.diffuse[c] * (1.0f - s.glossy_f0[c]) * a * b;
}

// The glossy term of channel c without the coat.
float glossy_term(const Xrite_state& s, int c, float co, float ci, float nh, float ho)
{
    // Reusing the sampling density lets the Phong part cancel in sample for the channel that
    // steers the lobe.
    return phong_pdf(exponent_of(s, unsigned(c)), nh, ho) / std::max(co, ci) *
           clamp01(pow5(1.0f - ho) * (1.0f - s.glossy_f0[c]) + s.glossy_f0[c]);
}

// What the adjoint transport scales a drawn weight by: the value's factor, and the geometric
// cosine the density is measured against in place of the shading one.
float adjoint_weight(const Brdf_geom& geom, const Vector& out_dir, const Vector& in_dir, float co, float ci)
{
    return std::fabs(co / dot(geom.normal_geom, out_dir)) * std::fabs(dot(geom.normal_geom, in_dir)) / ci;
}

} // namespace

float phong_pdf(float exponent, float cosine, float x)
{
    // The lobe's (exponent + 1) / (2 pi) meets the 1 / (4 x) of turning half vectors into mirrored
    // directions, hence 8 pi.
    return (exponent + 1.0f) * std::pow(cosine, exponent) / (EIGHT_PI * x);
}

Xrite_brdf::Xrite_brdf()
    : Abstract_brdf(sizeof(Xrite_state),
                    SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION | SHADER::SPECULAR_REFLECTION)
{
}

void Xrite_brdf::derive(Xrite_state* s)
{
    s->coat_channel = 0;
    if (s->coat_f0[1] > s->coat_f0[0])
        s->coat_channel = 1;
    if (s->coat_f0[2] > s->coat_f0[s->coat_channel])
        s->coat_channel = 2;
    s->lobe_channel = 0;
    float e = s->exponents[0];
    // The sharpest lobe steers sampling, but a channel without glossy_f0 cannot take over:
    // exponents 10, 50, 200 with glossy_f0 0.04, 0.04, 0 select channel 1.
    if (s->exponents[1] > e && s->glossy_f0[1] > 0.0f) {
        s->lobe_channel = 1;
        e = s->exponents[1];
    }
    if (s->exponents[2] > e && s->glossy_f0[2] > 0.0f)
        s->lobe_channel = 2;
    s->component_set = SHADER::GLOSSY_REFLECTION | SHADER::SPECULAR_REFLECTION;
    if (s->diffuse[0] + s->diffuse[1] + s->diffuse[2] > 0.0f)
        s->component_set |= SHADER::DIFFUSE_REFLECTION;
}

void Xrite_brdf::init_state(const SHADER::State&, const Brdf_geom&, Brdf_state* brdf_state) const
{
    derive(static_cast<Xrite_state*>(brdf_state));
}

unsigned Xrite_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return xrite_state(state).component_set;
}

void Xrite_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      Spectrum* value, bool adjoint, unsigned mask) const
{
    const Xrite_state& s = xrite_state(state);
    const unsigned m = side_mask(geom.normal_geom, out_dir, in_dir, mask);
    const Vector h = half_vector(out_dir, in_dir);
    const float co = dot(geom.normal, out_dir), ci = dot(geom.normal, in_dir);
    const float ho = dot(h, out_dir), nh = dot(geom.normal, h);
    // Written as negated comparisons so that NaN cosines also end here; past this point the
    // divisions by ho and max(co, ci) have positive divisors.
    if (!(co > 0.0f) || !(ci > 0.0f) || !(ho > 0.0f) || !(nh > 0.0f)) {
        *value = Spectrum(0.0f);
        return;
    }
    const bool glossy = (m & SHADER::GLOSSY_REFLECTION) != 0, diffuse = (m & SHADER::DIFFUSE_REFLECTION) != 0;
    // Adjoint transport swaps the shading cosine of out_dir for the geometric one.
    const float k = adjoint ? std::fabs(co / dot(geom.normal_geom, out_dir)) : 1.0f;
    for (int c = 0; c < 3; ++c) {
        const float g = glossy ? glossy_term(s, c, co, ci, nh, ho) : 0.0f;
        const float d = diffuse ? diffuse_term(s, c, co, ci) : 0.0f;
        (*value)[c] *= (g + d) * coat_transmission(s, c, co) * k;
    }
}

float Xrite_brdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      bool adjoint, unsigned mask) const
{
    const Xrite_state& s = xrite_state(state);
    const float co = dot(geom.normal, out_dir), ci = dot(geom.normal, in_dir);
    if (!(co > 0.0f) || !(ci > 0.0f))
        return 0.0f;
    // A pair across the geometric surface is never drawn as a reflection.
    if (!is_zero(geom.normal_geom) &&
        (side_mask(geom.normal_geom, out_dir, in_dir, mask) & SHADER::REFLECTION_COMPONENTS) == 0)
        return 0.0f;
    // Collects the weighted solid-angle densities in a and the weights of the allowed branches in
    // w. The mirror branch adds only to w, since a given pair never hits its delta direction but
    // it still takes its share of draws.
    float a = 0.0f, w = 0.0f;
    if (mask & SHADER::SPECULAR_REFLECTION)
        w += selection_weight(coat_reflectance(s, int(s.coat_channel), pow5(1.0f - co)));
    if (mask & SHADER::GLOSSY_REFLECTION) {
        const Vector h = half_vector(in_dir, out_dir);
        const float nh = dot(geom.normal, h), ho = dot(h, out_dir);
        // Rounding can turn the half vector of nearly opposite directions away from out_dir.
        if (nh * co > 0.0f && ho > 0.0f)
            a += 0.5f * phong_pdf(exponent_of(s, s.lobe_channel), nh, ho);
        w += 0.5f;
    }
    if (mask & SHADER::DIFFUSE_REFLECTION) {
        a += 0.5f * ci / PI;
        w += 0.5f;
    }
    if (!(w > 0.0f))
        return 0.0f;
    const float projection = adjoint ? std::fabs(dot(geom.normal_geom, in_dir)) : ci;
    // With only the diffuse branch allowed, 0.5 * ci / pi over 0.5 * ci gives 1 / pi, about 0.318,
    // whatever ci is.
    const float p = a / (w * projection);
    return std::isfinite(p) ? p : 0.0f;
}

unsigned Xrite_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                            double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    const Xrite_state& s = xrite_state(state);
    const float co = dot(geom.normal, out_dir);
    if (!(co > 0.0f))
        return fail(in_dir, value);
    const float q = pow5(1.0f - co);
    // pdf must use these same weights, or its density no longer matches the draws.
    const float w[3] = {selection_weight(coat_reflectance(s, int(s.coat_channel), q)), 0.5f, 0.5f};
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(w, branch_types, 3, samples[0], mask, &sum);

    if (chosen == 0) {
        *in_dir = geom.normal * (2.0f * co) - out_dir;
        for (int c = 0; c < 3; ++c)
            (*value)[c] *= coat_reflectance(s, c, q) * sum / w[0];
        if (pdf)
            *pdf = DIRAC_DELTA / (sum / w[0]);
        const float g_out = dot(geom.normal_geom, out_dir), g_in = dot(geom.normal_geom, *in_dir);
        // Mirroring about the shading normal can lead below the geometric surface; passing this
        // test also makes the adjoint ratio positive.
        if (!(g_out * g_in > 0.0f))
            return fail(in_dir, value);
        if (adjoint)
            *value *= g_in / g_out;
        return SHADER::SPECULAR_REFLECTION;
    }

    if (chosen == 1) {
        const float n = exponent_of(s, s.lobe_channel);
        const float phi = TWO_PI * float(samples[1]), u = float(samples[2]);
        // Inverts the cumulative distribution of a cosine-power lobe: n = 3 and u = 0.9375 give
        // 0.0625^(1/4) = 0.5.
        const float cos_t = std::pow(1.0f - u, 1.0f / (n + 1.0f));
        const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
        const Vector h = geom.normal * cos_t + geom.tangent * (sin_t * std::cos(phi)) +
                         geom.binormal * (sin_t * std::sin(phi));
        const float ho = dot(h, out_dir);
        *in_dir = h * (2.0f * ho) - out_dir;
        const float ci = dot(geom.normal, *in_dir), nh = dot(geom.normal, h);
        // A half vector inside the lobe can still mirror out_dir below the horizon; such draws end
        // as absorbed and are not repeated.
        if (!(ho > 0.0f) || !(ci > 0.0f) || !(nh > 0.0f) || !same_side(geom.normal_geom, out_dir, *in_dir))
            return fail(in_dir, value);
        const float ps = phong_pdf(n, nh, ho);
        // Cosine over branch probability times this lobe's own density, not the mixture that pdf
        // reports. In the steering channel ps cancels, leaving ci / max(co, ci) times the Fresnel,
        // coat and selection factors.
        const float scale = ci * sum / (w[1] * ps) * (adjoint ? adjoint_weight(geom, out_dir, *in_dir, co, ci) : 1.0f);
        // A high exponent can underflow ps to 0, so the draw is dropped before value takes in an
        // infinity or NaN.
        if (!std::isfinite(scale))
            return fail(in_dir, value);
        for (int c = 0; c < 3; ++c)
            (*value)[c] *= glossy_term(s, c, co, ci, nh, ho) * coat_transmission(s, c, co) * scale;
        if (pdf)
            *pdf = Xrite_brdf::pdf(geom, state, out_dir, *in_dir, adjoint, mask);
        return SHADER::GLOSSY_REFLECTION;
    }

    if (chosen == 2) {
        *in_dir = SHADER::to_world(concentric_direction(samples[1], samples[2]), geom.normal, geom.tangent,
                                   geom.binormal);
        const float ci = dot(geom.normal, *in_dir);
        if (!same_side(geom.normal_geom, out_dir, *in_dir) || !(ci > 0.0f))
            return fail(in_dir, value);
        // The coat factor is the one eval applies, of out_dir's cosine.
        const float scale = PI * sum / w[2] * (adjoint ? adjoint_weight(geom, out_dir, *in_dir, co, ci) : 1.0f);
        // The cosine ci and the density ci / pi have cancelled to pi in scale: with sum 1 and w[2]
        // 0.5 it is 2 pi without adjoint.
        for (int c = 0; c < 3; ++c)
            (*value)[c] *= diffuse_term(s, c, co, ci) * coat_transmission(s, c, co) * scale;
        if (pdf)
            *pdf = Xrite_brdf::pdf(geom, state, out_dir, *in_dir, adjoint, mask);
        return SHADER::DIFFUSE_REFLECTION;
    }
    // Reached when no branch was chosen, as with a mask that allows none of the three.
    return fail(in_dir, value);
}

} // namespace BRDF
} // namespace QV
