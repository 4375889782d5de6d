/*
 * Computes values, densities and random draws for a surface of a diffuse part, two glossy lobes
 * and a mirror coat. derive has to run on a state first, because the rest reads the lobe norms,
 * coat_max and coat_active it writes. Evaluation gathers what does not depend on in_dir in
 * terms_of and lobe_constants, then runs per in_dir. Sampling picks one part by choice_weights and
 * divides by that part's own density, while pdf mixes the continuous parts with the same weights.
 * The glossy formula stands in eval_cook_torrance, value_of and the blocked eval_simd, so a change
 * to one belongs in the others too.
 */
#include "softshader/bsdf/honda.h"

#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace QV {
namespace BRDF {

namespace {

static_assert(sizeof(Honda_state) == 224, "the Honda state is 56 words, of which generated code writes 46");

const float PI = 3.1415927f;
const float FOUR_PI = 12.566371f;
// One over ln 2, which turns an exponent of e into an exponent of two for fast_exp.
const float LOG2_E = 1.442695f;
// The least roughness a zero or missing roughness stands for, so that no lobe turns infinite.
const float least_roughness = 1e-3f;

const Honda_state& honda_state(const Brdf_state& state) { return static_cast<const Honda_state&>(state); }

// Written so that a NaN fails the comparison and also becomes the least roughness.
float roughness_of(float m) { return m > least_roughness ? m : least_roughness; }

// A NaN fails the first comparison and comes out as 0.
float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

float mean3(const Color4& c) { return (c.r + c.g + c.b) / 3.0f; }

// memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would.
std::uint32_t bits_of(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

float float_of(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The common exit of a draw that gives nothing: zero direction, zero value and no component. The
// caller's pdf is left unwritten, so the returned 0 is what tells the draw failed.
unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

// The coat's own normal scaled to unit length. One that is zero, shorter than FLT_EPSILON or NaN
// falls back to the shading normal, which also avoids dividing by zero.
Vector coat_normal_of(const Brdf_geom& geom, const Honda_state& s)
{
    const Vector nc(s.coat_normal[0], s.coat_normal[1], s.coat_normal[2]);
    const float len = std::sqrt(dot(nc, nc));
    return len > FLT_EPSILON ? nc * (1.0f / len) : geom.normal;
}

// What eval multiplies by, apart from the direction: computed once for a batch.
struct Terms
{
    // Filled just when terms_of is asked for the diffuse part; value_of reads it under the same
    // condition.
    Spectrum diffuse;
    Spectrum lobe[2];
    bool lobe_on[2];
    float scale;
};

Terms terms_of(const Brdf_geom& geom, const Honda_state& s, const Vector& out_dir, bool adjoint, bool diffuse,
               bool glossy)
{
    Terms t;
    if (diffuse)
        t.diffuse = Spectrum(s.diffuse_color.r, s.diffuse_color.g, s.diffuse_color.b) * (s.diffuse_weight / PI);
    // Masked to the low byte, since the upper three bytes of the word do not count.
    const bool enabled = glossy && (s.glossy_enabled & 0xffu) != 0;
    const Color4* colors[2] = {&s.lobe1_color, &s.lobe2_color};
    const Color4* norms[2] = {&s.lobe1_norm, &s.lobe2_norm};
    const float weights[2] = {s.lobe1_weight, s.lobe2_weight};
    for (int k = 0; k < 2; ++k) {
        t.lobe_on[k] = enabled && weights[k] > 0.0f;
        if (t.lobe_on[k])
            for (int c = 0; c < 3; ++c)
                t.lobe[k][c] = weights[k] * (*norms[k])[c] * (*colors[k])[c];
    }
    t.scale = s.scale_a * s.scale_b;
    // The adjoint direction gains the ratio of the shading to the geometric cosine of out_dir. It
    // does not depend on in_dir, so it can sit in the shared scale.
    if (adjoint)
        t.scale *= std::fabs(dot(geom.normal, out_dir) / dot(geom.normal_geom, out_dir));
    return t;
}

// What the glossy lobes share for one out_dir: the shading normal's cosine, and per lobe the
// squared roughness and the clamped indices of refraction.
struct Lobe_constants
{
    float cos_out;
    float m2[2];
    float eta[2][3];
};

Lobe_constants lobe_constants(const Brdf_geom& geom, const Honda_state& s, const Vector& out_dir)
{
    Lobe_constants k;
    k.cos_out = dot(geom.normal, out_dir);
    const float roughness[2] = {s.lobe1_roughness, s.lobe2_roughness};
    const Color4* iors[2] = {&s.lobe1_ior, &s.lobe2_ior};
    for (int l = 0; l < 2; ++l) {
        const float m = roughness_of(roughness[l]);
        k.m2[l] = m * m;
        for (int ch = 0; ch < 3; ++ch) {
            // An index below 1 or NaN becomes 1, which keeps eta * eta + c * c - 1 from going
            // negative under the square root in the Fresnel term.
            const float eta = (*iors[l])[ch];
            k.eta[l][ch] = eta >= 1.0f ? eta : 1.0f;
        }
    }
    return k;
}

// The value of the pair for the parts the mask names, with `lobes` saying which parts count:
// bit 0 the diffuse layer, bits 1 and 2 the glossy lobes. Both lobes are eval_cook_torrance's,
// step for step, with the half vector, the shadowing and the Fresnel cosine computed once for
// the two; written out here so that a batch runs without a call per direction.
inline Spectrum value_of(const Brdf_geom& geom, const Terms& t, const Lobe_constants& k, const Vector& out_dir,
                         const Vector& in_dir, unsigned mask, unsigned lobes = 7u)
{
    // A lobe counts when its terms were filled and the caller's `lobes` bit is set. sample uses
    // those bits to evaluate the one part it drew.
    const bool on[2] = {t.lobe_on[0] && (lobes & 2u) != 0, t.lobe_on[1] && (lobes & 4u) != 0};
    const float np = dot(geom.normal, in_dir);
    // in_dir has to lie on out_dir's side of the real surface and above the shading normal's
    // horizon. The negated comparison rejects a NaN cosine as well.
    if (!same_side(geom.normal_geom, out_dir, in_dir) || !(np > 0.0f))
        return Spectrum(0.0f);
    Spectrum f(0.0f);
    if ((mask & SHADER::DIFFUSE_REFLECTION) && (lobes & 1u))
        f = t.diffuse;
    if ((mask & SHADER::GLOSSY_REFLECTION) && (on[0] || on[1])) {
        Vector H = in_dir + out_dir;
        // Opposite directions add up to a zero vector, whose inverse length is infinite. H then
        // stays zero, h is 0 and the lobes add nothing, where scaling would have given NaN.
        const float inv = 1.0f / std::sqrt(dot(H, H));
        if (std::isfinite(inv))
            H = H * inv;
        const float h = dot(geom.normal, H);
        if (h > 0.0f) {
            const float h2 = h * h;
            const float nq = k.cos_out;
            // Shadowing and masking: the smaller of the two cosines limits the light, capped at 1.
            // With both directions along the normal it is min(1, 2) = 1.
            const float G = std::min(1.0f, 2.0f * h * std::min(np, nq) / dot(in_dir, H));
            const float c = dot(out_dir, H);
            for (int l = 0; l < 2; ++l) {
                if (!on[l])
                    continue;
                const float m2 = k.m2[l];
                const float D = fast_exp((h2 - 1.0f) / (m2 * h2)) / (FOUR_PI * h2 * h2 * m2);
                // With np above 0, a zero nq makes G zero. The second form then divides by zero
                // too, and the finiteness test below drops the lobe.
                const float kk = G != 0.0f ? D * G / (PI * np * nq) : D / (PI * nq);
                if (!std::isfinite(kk))
                    continue;
                for (int ch = 0; ch < 3; ++ch) {
                    const float eta = k.eta[l][ch];
                    // Dielectric Fresnel factor from the cosine c to the half vector. For eta =
                    // 1.5 and c = 1 the argument is 2.25 and fast_sqrt gives 1.5625, so F is 0.5 *
                    // 0.5625^2 / 2.5625^2 * 2, about 0.048, where the exact root would give 0.04.
                    // derive normalises with the same approximation, so the error cancels at
                    // normal incidence.
                    const float g = fast_sqrt(eta * eta + c * c - 1.0f);
                    const float gmc = g - c, gpc = g + c;
                    const float a = c * gpc - 1.0f, b = c * gmc + 1.0f;
                    float F = 0.5f * (gmc * gmc) / (gpc * gpc) * (1.0f + (a * a) / (b * b));
                    if (!std::isfinite(F))
                        F = 0.0f;
                    f[ch] += t.lobe[l][ch] * (F * kk);
                }
            }
        }
    }
    return f * t.scale;
}

// The Beckmann density of the half vector h per solid angle of h, exact, as the lobes are drawn.
float beckmann_density(float m, float cos_h)
{
    // Half vectors at or below the horizon, and NaN cosines, have no density.
    if (!(cos_h > 0.0f))
        return 0.0f;
    const float c2 = cos_h * cos_h, m2 = m * m;
    const float tan2 = (1.0f - c2) / c2;
    // The last cosine turns the facet distribution into a density over solid angle. It uses
    // std::exp because sample inverts this expression with a true logarithm; fast_exp would make
    // draws and densities disagree.
    return std::exp(-tan2 / m2) / (PI * m2 * c2 * c2) * cos_h;
}

// The selection weights {coat, diffuse, lobe 1, lobe 2} for out_dir: the coat takes its
// reflectance share, the rest is shared by the layers' strength at normal incidence.
const unsigned lobe_types[4] = {SHADER::SPECULAR_REFLECTION, SHADER::DIFFUSE_REFLECTION, SHADER::GLOSSY_REFLECTION,
                                SHADER::GLOSSY_REFLECTION};

float coat_share(const Brdf_geom& geom, const Honda_state& s, const Vector& out_dir)
{
    if (!s.coat_active)
        return 0.0f;
    const float ior = s.coat_ior >= 1.0f ? s.coat_ior : 1.0f;
    return clamp01(fresnel_equ(coat_normal_of(geom, s), -out_dir, 1.0f, ior) / s.coat_max);
}

// Depends on out_dir but not on in_dir, which lets pdf recompute the very weights sample chose
// with. The order of w is that of lobe_types, and the two must stay aligned.
void choice_weights(const Brdf_geom& geom, const Honda_state& s, const Vector& out_dir, float w[4])
{
    const float a = coat_share(geom, s, out_dir);
    float strength[3] = {0.0f, 0.0f, 0.0f};
    // With 0 as the first argument, std::max also turns a NaN strength into 0. An infinite one
    // passes and is left out below.
    strength[0] = std::max(0.0f, s.diffuse_weight * mean3(s.diffuse_color));
    if (s.glossy_enabled & 0xffu) {
        const Vector up(0.0f, 1.0f, 0.0f);
        const float weights[2] = {s.lobe1_weight, s.lobe2_weight};
        const float roughness[2] = {s.lobe1_roughness, s.lobe2_roughness};
        const Color4* colors[2] = {&s.lobe1_color, &s.lobe2_color};
        const Color4* norms[2] = {&s.lobe1_norm, &s.lobe2_norm};
        const Color4* iors[2] = {&s.lobe1_ior, &s.lobe2_ior};
        for (int k = 0; k < 2; ++k) {
            if (!(weights[k] > 0.0f))
                continue;
            // The lobe's value at normal incidence times the solid angle it spreads over.
            const float m = roughness_of(roughness[k]);
            // The same call derive normalises with, so v times the norm is the stored reflectance
            // unless derive set the norm to one or zero.
            const Color4 v = eval_cook_torrance(up, up, up, m, *iors[k]);
            float peak = 0.0f;
            for (int c = 0; c < 3; ++c)
                peak += (*colors[k])[c] * (*norms[k])[c] * v[c];
            strength[k + 1] = std::max(0.0f, weights[k] * peak / 3.0f * FOUR_PI * m * m);
        }
    }
    float total = 0.0f;
    for (float x : strength)
        total += std::isfinite(x) ? x : 0.0f;
    w[0] = selection_weight(a);
    // What the coat leaves is split by strength. With a = 0.2 and strengths 0.3, 0.1 and 0, the
    // shares are 0.8 * 0.75 = 0.6, 0.8 * 0.25 = 0.2 and 0. When the total is zero the three shares
    // are 0, which avoids 0 / 0.
    for (int k = 0; k < 3; ++k)
        w[k + 1] = selection_weight(total > 0.0f && std::isfinite(strength[k]) ? (1.0f - a) * strength[k] / total : 0.0f);
}

// The density per solid angle of each continuous part for in_dir, before the choice weights.
void part_densities(const Brdf_geom& geom, const Honda_state& s, const Vector& out_dir, const Vector& in_dir,
                    float d[3])
{
    // Both callers have checked that this cosine is positive, so the diffuse density needs no
    // clamp here.
    const float cos_in = dot(geom.normal, in_dir);
    d[0] = cos_in / PI;
    Vector h = out_dir + in_dir;
    SHADER::normalize_in_place(&h);
    const float o_h = dot(out_dir, h), cos_h = dot(geom.normal, h);
    const float roughness[2] = {s.lobe1_roughness, s.lobe2_roughness};
    // Mirroring about h spreads a solid angle of half vectors over 4 * o_h times as much solid
    // angle of in_dir, hence the division.
    for (int k = 0; k < 2; ++k)
        d[k + 1] = o_h > 0.0f ? beckmann_density(roughness_of(roughness[k]), cos_h) / (4.0f * o_h) : 0.0f;
}

// Dividing a solid-angle density by this cosine gives the density per projected solid angle that
// pdf reports. The adjoint case projects on the geometric normal instead of the shading normal.
float projection_cosine(const Brdf_geom& geom, const Vector& in_dir, bool adjoint)
{
    return std::fabs(dot(adjoint ? geom.normal_geom : geom.normal, in_dir));
}

} // namespace

// Works in base two: the integer part of e lands in the exponent bits and the fraction f in the
// mantissa. For x = 0 the pattern is 127 * 2^23, which is exactly 1.
float fast_exp(float x)
{
    // Beyond +-200 the result is 0 or infinite whatever the fraction, so the exponent is kept
    // there (a NaN goes to 0), and the floor is the integer conversion's, which needs no call.
    float e = x * LOG2_E;
    e = e > -200.0f ? (e < 200.0f ? e : 200.0f) : -200.0f;
    // The conversion rounds toward zero, so negative values are stepped down to reach the floor.
    // For e = -1.25 it gives -1, which is above e, so the floor is -2 and f is 0.75.
    const float truncated = float(int(e));
    const float f = e - (truncated > e ? truncated - 1.0f : truncated);
    // The mantissa alone would run linearly between powers of two; the parabola f - f * f bends it
    // toward the exponential and vanishes at both ends. For e = 0.5 it takes off 0.0849, giving
    // about 1.4151 against the true 1.4142.
    const float y = (e + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    // Patterns from 0 (zero) to that of infinity, chosen without branches so that batches of
    // it run on vector lanes.
    const float low = y > 0.0f ? y : 0.0f;
    // 2139095040 is the bit pattern of infinity. Larger values would read back as NaN, so they
    // stop here.
    const float pattern = low < 2139095040.0f ? low : 2139095040.0f;
    return float_of(std::uint32_t(pattern));
}

float fast_sqrt(float x)
{
    const std::int32_t i = std::int32_t(bits_of(x));
    // Halving the pattern halves the exponent, and the two constants restore its bias of 127. Even
    // powers of two are exact: 4 gives 2 and 1 gives 1. In between the result is too large by a
    // few percent, as with 2, which gives 1.5.
    const std::int32_t r = ((i - (1 << 23)) >> 1) + (1 << 29);
    return float_of(std::uint32_t(r));
}

// N is turned to p's side first, so a surface seen from behind answers like the front. With p, q
// and n equal, h and G are 1 and the fourth value is 1 / (4 * PI^2 * m^2), about 0.101 for a
// roughness of 0.5. A half vector without a positive cosine, or a value that is not finite, gives
// four zeros.
Color4 eval_cook_torrance(const Vector& p, const Vector& q, const Vector& n, float roughness, const Color4& ior)
{
    const Color4 none{0.0f, 0.0f, 0.0f, 0.0f};
    Vector N = n;
    if (dot(n, p) < 0.0f)
        N = -N;
    Vector H = p + q;
    const float inv = 1.0f / std::sqrt(dot(H, H));
    if (std::isfinite(inv))
        H = H * inv;
    const float h = dot(N, H);
    if (!(h > 0.0f))
        return none;
    const float m = roughness_of(roughness);
    const float h2 = h * h, m2 = m * m;
    const float D = fast_exp((h2 - 1.0f) / (m2 * h2)) / (FOUR_PI * h2 * h2 * m2);
    const float np = dot(N, p), nq = dot(N, q);
    const float G = std::min(1.0f, 2.0f * h * std::min(np, nq) / dot(p, H));
    const float k = G != 0.0f ? D * G / (PI * np * nq) : D / (PI * nq);
    if (!std::isfinite(k))
        return none;
    const float c = dot(q, H);
    float F[3];
    for (int ch = 0; ch < 3; ++ch) {
        float eta = ior[ch];
        if (!(eta >= 1.0f))
            eta = 1.0f;
        const float g = fast_sqrt(eta * eta + c * c - 1.0f);
        const float gmc = g - c, gpc = g + c;
        const float a = c * gpc - 1.0f, b = c * gmc + 1.0f;
        F[ch] = 0.5f * (gmc * gmc) / (gpc * gpc) * (1.0f + (a * a) / (b * b));
        if (!std::isfinite(F[ch]))
            F[ch] = 0.0f;
    }
    return Color4{F[0] * k, F[1] * k, F[2] * k, k};
}

float fresnel_equ(Vector n, Vector d, float eta_i, float eta_t)
{
    const float cos_i = std::min(1.0f, std::fabs(dot(n, -d)));
    const float sin_i = std::sqrt(std::max(0.0f, 1.0f - cos_i * cos_i));
    const float sin_t = eta_i * sin_i / eta_t;
    // Total reflection; written negated so that a NaN also gives full reflectance.
    if (!(sin_t < 1.0f))
        return 1.0f;
    const float cos_t = std::sqrt(1.0f - sin_t * sin_t);
    const float rs = (eta_t * cos_i - eta_i * cos_t) / (eta_t * cos_i + eta_i * cos_t);
    const float rp = (eta_i * cos_i - eta_t * cos_t) / (eta_i * cos_i + eta_t * cos_t);
    const float r = 0.5f * (rs * rs + rp * rp);
    return std::isfinite(r) ? r : 1.0f;
}

Honda_brdf::Honda_brdf()
    : Abstract_brdf(sizeof(Honda_state),
                    SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION | SHADER::SPECULAR_REFLECTION)
{
}

// Finds per lobe the factor that brings its value at normal incidence to normal_reflectance. It
// reads input fields and writes derived ones, so running it twice gives the same state.
void Honda_brdf::derive(Honda_state* s)
{
    const Vector up(0.0f, 1.0f, 0.0f);
    auto norm_of = [&](float roughness, const Color4& ior) {
        const Color4 v = eval_cook_torrance(up, up, up, roughness, ior);
        Color4 n{0.0f, 0.0f, 0.0f, 1.0f};
        float* out[3] = {&n.r, &n.g, &n.b};
        // A channel with next to no value at normal incidence gets norm 0, since dividing by it
        // would give a huge or infinite factor.
        for (int c = 0; c < 3; ++c)
            *out[c] = v[c] > FLT_EPSILON ? s->normal_reflectance[c] / v[c] : 0.0f;
        return n;
    };
    // A scale_a of 1 or more leaves the first lobe without normalisation; the second lobe is
    // normalised in either case.
    s->lobe1_norm = s->scale_a >= 1.0f ? Color4{1.0f, 1.0f, 1.0f, 1.0f} : norm_of(s->lobe1_roughness, s->lobe1_ior);
    s->lobe2_norm = norm_of(s->lobe2_roughness, s->lobe2_ior);
    s->coat_max = std::max(s->coat_color.r, std::max(s->coat_color.g, s->coat_color.b));
    // Reads the coat_max set just above, so the order matters. coat_share relies on this flag
    // before it divides by coat_max.
    s->coat_active = s->coat_max > FLT_EPSILON && s->coat_weight > 0.0f;
}

void Honda_brdf::init_state(const SHADER::State&, const Brdf_geom&, Brdf_state* brdf_state) const
{
    derive(static_cast<Honda_state*>(brdf_state));
}

// Looks at colours but not at weights or glossy_enabled, so a named component may still evaluate
// to zero. The comparisons are written so that a NaN channel counts as coloured.
unsigned Honda_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    const Honda_state& s = honda_state(state);
    auto any = [](const Color4& c) { return !(c.r == 0.0f) || !(c.g == 0.0f) || !(c.b == 0.0f); };
    unsigned set = SHADER::SPECULAR_REFLECTION;
    if (any(s.diffuse_color))
        set |= SHADER::DIFFUSE_REFLECTION;
    if (any(s.coat_color) || any(s.lobe1_color) || any(s.lobe2_color))
        set |= SHADER::GLOSSY_REFLECTION;
    return set;
}

// Multiplies into *value, so what the caller put there acts as a factor. The coat is a mirror and
// adds nothing here; it appears in sample alone.
void Honda_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      Spectrum* value, bool adjoint, unsigned mask) const
{
    const Honda_state& s = honda_state(state);
    const Terms t = terms_of(geom, s, out_dir, adjoint, (mask & SHADER::DIFFUSE_REFLECTION) != 0,
                             (mask & SHADER::GLOSSY_REFLECTION) != 0);
    *value *= value_of(geom, t, lobe_constants(geom, s, out_dir), out_dir, in_dir, mask);
}

void Honda_brdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector* in_dirs, Spectrum* values, const unsigned* masks, unsigned count,
                           bool adjoint) const
{
    const Honda_state& s = honda_state(state);
    // The union of the masks decides which terms are filled, so that whatever an entry asks for is
    // ready. value_of then applies the entry's own mask.
    unsigned any = 0;
    for (unsigned i = 0; i < count; ++i)
        any |= masks[i];
    const Terms t = terms_of(geom, s, out_dir, adjoint, (any & SHADER::DIFFUSE_REFLECTION) != 0,
                             (any & SHADER::GLOSSY_REFLECTION) != 0);
    const Lobe_constants k = lobe_constants(geom, s, out_dir);
    for (unsigned i = 0; i < count; ++i)
        values[i] *= value_of(geom, t, k, out_dir, in_dirs[i], masks[i]);
}

void Honda_brdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                           const Vector* in_dirs, Spectrum* values, unsigned count, bool adjoint,
                           unsigned mask) const
{
    const Honda_state& s = honda_state(state);
    const Terms t = terms_of(geom, s, out_dir, adjoint, (mask & SHADER::DIFFUSE_REFLECTION) != 0,
                             (mask & SHADER::GLOSSY_REFLECTION) != 0);
    const Lobe_constants k = lobe_constants(geom, s, out_dir);
    const bool glossy = (mask & SHADER::GLOSSY_REFLECTION) && (t.lobe_on[0] || t.lobe_on[1]);
    if (!glossy) {
        for (unsigned i = 0; i < count; ++i)
            values[i] *= value_of(geom, t, k, out_dir, in_dirs[i], mask);
        return;
    }
    // value_of's steps in blocks: the geometry of every entry, then each lobe over the block,
    // then the values, each loop without calls so that the compiler can run it on vector lanes.
    const Spectrum diffuse = (mask & SHADER::DIFFUSE_REFLECTION) ? t.diffuse : Spectrum(0.0f);
    const float out_side = dot(out_dir, geom.normal_geom);
    const float nq = k.cos_out;
    const bool grey[2] = {k.eta[0][0] == k.eta[0][1] && k.eta[0][1] == k.eta[0][2],
                          k.eta[1][0] == k.eta[1][1] && k.eta[1][1] == k.eta[1][2]};
    const unsigned block = 16;
    float np[block], h[block], G[block], c[block], acc[3][block];
    bool ok[block];
    for (unsigned first = 0; first < count; first += block) {
        // The last block may be short: a count of 40 runs as 16, 16 and 8.
        const unsigned m = std::min(block, count - first);
        const Vector* in = in_dirs + first;
        for (unsigned j = 0; j < m; ++j) {
            np[j] = dot(geom.normal, in[j]);
            // Entries that fail are still computed to keep the loop free of branches. Their
            // numbers may be meaningless, and the final loop replaces them with zero.
            ok[j] = out_side * dot(in[j], geom.normal_geom) > 0.0f && np[j] > 0.0f;
            Vector H = in[j] + out_dir;
            const float inv = 1.0f / std::sqrt(dot(H, H));
            if (std::isfinite(inv))
                H = H * inv;
            h[j] = dot(geom.normal, H);
            G[j] = std::min(1.0f, 2.0f * h[j] * std::min(np[j], nq) / dot(in[j], H));
            c[j] = dot(out_dir, H);
            for (int ch = 0; ch < 3; ++ch)
                acc[ch][j] = diffuse[ch];
        }
        for (int l = 0; l < 2; ++l) {
            if (!t.lobe_on[l])
                continue;
            const float m2 = k.m2[l];
            for (unsigned j = 0; j < m; ++j) {
                const float h2 = h[j] * h[j];
                const float D = fast_exp((h2 - 1.0f) / (m2 * h2)) / (FOUR_PI * h2 * h2 * m2);
                const float kk = G[j] != 0.0f ? D * G[j] / (PI * np[j] * nq) : D / (PI * nq);
                // Stands for value_of's tests on h and on the finite factor, kept as a flag
                // because the loop does not leave early.
                const bool counts = h[j] > 0.0f && std::isfinite(kk);
                // One index in all three channels, the usual case, gives one Fresnel factor.
                for (int ch = 0; ch < (grey[l] ? 1 : 3); ++ch) {
                    const float eta = k.eta[l][ch];
                    const float g = fast_sqrt(eta * eta + c[j] * c[j] - 1.0f);
                    const float gmc = g - c[j], gpc = g + c[j];
                    const float a = c[j] * gpc - 1.0f, b = c[j] * gmc + 1.0f;
                    float F = 0.5f * (gmc * gmc) / (gpc * gpc) * (1.0f + (a * a) / (b * b));
                    if (!std::isfinite(F))
                        F = 0.0f;
                    if (!counts)
                        continue;
                    if (grey[l])
                        for (int all = 0; all < 3; ++all)
                            acc[all][j] += t.lobe[l][all] * (F * kk);
                    else
                        acc[ch][j] += t.lobe[l][ch] * (F * kk);
                }
            }
        }
        for (unsigned j = 0; j < m; ++j)
            values[first + j] *= ok[j] ? Spectrum(acc[0][j], acc[1][j], acc[2][j]) * t.scale : Spectrum(0.0f);
    }
}

float Honda_brdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                      bool adjoint, unsigned mask) const
{
    const Honda_state& s = honda_state(state);
    // Without a geometric normal there is no side to test, so the mask is taken as it is.
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    if ((effective & (SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION)) == 0 ||
        !(dot(geom.normal, in_dir) > 0.0f))
        return 0.0f;
    float w[4];
    choice_weights(geom, s, out_dir, w);
    // Summed over the full mask, not the side-limited one, because sample chooses its part before
    // the side of in_dir is known. If the mask names the coat, its weight counts here though it
    // adds nothing to p.
    const float sum = SHADER::component_sum(w, lobe_types, 4, mask);
    if (!(sum > 0.0f))
        return 0.0f;
    float d[3];
    part_densities(geom, s, out_dir, in_dir, d);
    float p = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (lobe_types[k + 1] & effective)
            p += w[k + 1] * d[k];
    // For the diffuse part alone cos / PI over the same cosine leaves 1 / PI, the constant the
    // Lambert lobes report.
    const float c = projection_cosine(geom, in_dir, adjoint);
    const float result = p / (sum * c);
    return std::isfinite(result) ? result : 0.0f;
}

// samples[0] goes to the choice of part, samples[1] and samples[2] to the direction. The direction
// is mirrored or drawn first, then checked, and the caller's value is multiplied last.
unsigned Honda_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                            double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    const Honda_state& s = honda_state(state);
    float w[4];
    choice_weights(geom, s, out_dir, w);
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(w, lobe_types, 4, samples[0], mask, &sum);
    if (chosen == SHADER::NO_COMPONENT)
        return fail(in_dir, value);

    if (chosen == 0) {
        // The coat's reflectance is its share times its tint; the draw divides by its choice.
        const Vector nc = coat_normal_of(geom, s);
        *in_dir = nc * (2.0f * dot(nc, out_dir)) - out_dir;
        if (!same_side(geom.normal_geom, out_dir, *in_dir))
            return fail(in_dir, value);
        // Reflectance over choice probability is share * tint * coat_weight / (w[0] / sum). The
        // share cancels against w[0], which leaves the sum.
        const Spectrum tint(s.coat_color.r, s.coat_color.g, s.coat_color.b);
        *value *= tint * (s.coat_weight * sum);
        if (pdf)
            *pdf = DIRAC_DELTA * w[0] / sum;
        return SHADER::SPECULAR_REFLECTION;
    }

    if (chosen == 1) {
        *in_dir = SHADER::to_world(concentric_direction(samples[1], samples[2]), geom.normal, geom.tangent,
                                   geom.binormal);
    } else {
        const float m = roughness_of(chosen == 2 ? s.lobe1_roughness : s.lobe2_roughness);
        const double u = samples[1], phi = 6.283185307179586 * samples[2];
        // Inverts the Beckmann distribution: u = 0 gives the normal itself, and larger u tilts
        // further. With m = 0.5 and u = 0.632 the logarithm is about -1, so tan2 is 0.25 and cos_t
        // about 0.894.
        const double tan2 = -double(m) * double(m) * std::log(1.0 - u);
        const double cos_t = 1.0 / std::sqrt(1.0 + tan2), sin_t = std::sqrt(std::max(0.0, 1.0 - cos_t * cos_t));
        const Vector local(float(sin_t * std::cos(phi)), float(cos_t), float(sin_t * std::sin(phi)));
        Vector h = SHADER::to_world(local, geom.normal, geom.tangent, geom.binormal);
        SHADER::normalize_in_place(&h);
        const float o_h = dot(out_dir, h);
        // A facet turned away from out_dir cannot reflect it, so the draw is dropped.
        if (!(o_h > 0.0f))
            return fail(in_dir, value);
        *in_dir = h * (2.0f * o_h) - out_dir;
        SHADER::normalize_in_place(in_dir);
    }
    if (!same_side(geom.normal_geom, out_dir, *in_dir) || !(dot(geom.normal, *in_dir) > 0.0f))
        return fail(in_dir, value);

    const Terms t = terms_of(geom, s, out_dir, adjoint, chosen == 1, chosen >= 2);
    // The last argument is the value_of bit of the chosen part: 1 for diffuse, 2 for the first
    // lobe, 4 for the second.
    const Spectrum f =
        value_of(geom, t, lobe_constants(geom, s, out_dir), out_dir, *in_dir, mask, chosen == 1 ? 1u : 2u << (chosen - 2));
    float d[3];
    part_densities(geom, s, out_dir, *in_dir, d);
    // d has no entry for the coat, hence the index shifted by one. The value covers the chosen
    // part, so it is divided by that part's density and choice probability; the other parts come
    // in through their own draws.
    const float density = d[chosen - 1] * w[chosen] / sum;
    const float weight = projection_cosine(geom, *in_dir, adjoint) / density;
    if (!(density > 0.0f) || !std::isfinite(weight))
        return fail(in_dir, value);
    *value *= f * weight;
    // Reports the density of the whole mixture, as a separate call to pdf would. The class name is
    // needed because the parameter pdf hides the method.
    if (pdf)
        *pdf = Honda_brdf::pdf(geom, state, out_dir, *in_dir, adjoint, mask);
    return lobe_types[chosen];
}

} // namespace BRDF
} // namespace QV
