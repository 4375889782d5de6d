/*
 * Turns a density of half vectors into glossy reflection and transmission lobes. init_state must
 * run first, because it derives the exponents and axes that the distribution's eval and sample
 * read from the state. To evaluate a pair, a lobe rebuilds the half vector from the two
 * directions, asks the distribution for its density and hands both to the utilities, which apply
 * the change of variables. To sample, it draws the half vector first, and the utilities reflect or
 * refract out_dir about it. Densities are per projected solid angle, about the geometric normal
 * when adjoint and the shading normal otherwise.
 */
#include "softshader/bsdf/distribution.h"

#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

using Cosine_state = Cosinelobe_distribution::State;

const Cosine_state& cosine_state(const Brdf_state& state) { return static_cast<const Cosine_state&>(state); }

// For cosines in [0, 1] both forms are at least as large as either argument, so dividing by them
// never raises a weight n_i / k above 1. With a = 0.5 and b = 0.8, false gives 0.8 and true gives
// 0.9.
template <bool B>
float cosine_term(float a, float b)
{
    return B ? a + b - a * b : std::max(a, b);
}

Vector normalised(Vector v)
{
    SHADER::normalize_in_place(&v);
    return v;
}

// One index has to serve all three channels, because a sample refracts into a single direction.
float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

// The common exit for a rejected sample. It does not touch the pdf, so a caller must look at the
// returned 0 before using it.
unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

// The indexes on out_dir's side and on the far side. Between equal indexes every half vector
// refracts straight through, so the lobe would collapse onto one direction with an infinite
// density; the far index is kept at least a thousandth apart, which leaves a narrow lobe about
// the straight direction.
void indexes(const Brdf_geom& geom, const Vector& o, float* eta_o, float* eta_t)
{
    // The shading normal decides the side, and a direction exactly in the surface counts as front.
    const bool front = dot(geom.normal, o) >= 0.0f;
    *eta_o = mean(ior_in_domain(front ? SHADER::outside_ior(geom) : SHADER::inside_ior(geom)));
    *eta_t = mean(ior_in_domain(front ? SHADER::inside_ior(geom) : SHADER::outside_ior(geom)));
    // The nudge goes up from the front and down from the back, so the inner medium is the denser
    // one from either side. With both indexes 1.5, the far index becomes 1.5015 from the front and
    // 1.4985 from the back.
    const float least = 1e-3f * std::fabs(*eta_o);
    if (std::fabs(*eta_t - *eta_o) < least)
        *eta_t = *eta_o + (front ? least : -least);
}

// A black lobe reports no component at all. The anisotropy test is the one init uses to split the
// exponents, so the flag is set just where the two axes are treated differently.
unsigned lobe_components(const Cosine_state& s, unsigned bit)
{
    if (is_black(s.color))
        return 0;
    return s.anisotropy < 1.0f ? bit | SHADER::ANISOTROPIC : bit;
}

} // namespace

void Cosinelobe_distribution::init(const SHADER::State*, const Brdf_geom& geom, State* s)
{
    // The exponents stay finite and not negative: a roughness is taken within (0, 1] and a
    // ratio above 0, the least of each standing for smaller or missing ones.
    const float roughness = s->roughness >= 1e-6f ? (s->roughness < 1.0f ? s->roughness : 1.0f) : 1e-6f;
    // Roughness 1 gives exponent 0, a constant density over the hemisphere; 0.1 gives 9, and the
    // floor of 1e-6 gives about a million.
    const float e = 1.0f / roughness - 1.0f;
    s->exponent_u = s->exponent_v = e;
    s->axis_u = geom.tangent;
    s->axis_v = geom.binormal;
    // The ratio narrows the lobe along axis_u and widens it along axis_v while the product of the
    // exponents stays e * e. With e = 9 and ratio 0.5 they become 18 and 4.5. The rotation is
    // applied only here, since equal exponents make the lobe the same about the normal for any
    // choice of axes.
    if (s->anisotropy < 1.0f) {
        const float ratio = s->anisotropy >= 1e-5f ? s->anisotropy : 1e-5f;
        s->exponent_v = ratio * e;
        s->exponent_u = e / ratio;
        if (s->rotation != 0.0f)
            SHADER::rotate_basis(geom.normal, &s->axis_u, &s->axis_v, s->rotation);
    }
}

// A cosine power whose exponent is interpolated between the two axes by the azimuth of h. The
// factor 0.15915494 is 1 / (2 pi), which with the square root normalises the lobe over the
// hemisphere. For equal exponents the power reduces to e, because hu^2 + hv^2 equals 1 - c^2 for a
// unit h: with e = 9 and c = 0.9 the density is 1.59 * 0.387 = 0.62.
float Cosinelobe_distribution::eval(const Brdf_geom& geom, const State& s, const Vector& h)
{
    const float d0 = std::sqrt((s.exponent_u + 1.0f) * (s.exponent_v + 1.0f)) * 0.15915494f;
    const float c = std::fabs(dot(geom.normal, h));
    // At the pole the exponent would be 0/0, and rounding can push c a little past 1.
    if (c >= 1.0f)
        return d0;
    const float hu = dot(h, s.axis_u), hv = dot(h, s.axis_v);
    return d0 * std::pow(c, (s.exponent_u * hu * hu + s.exponent_v * hv * hv) / (1.0f - c * c));
}

// Inverts the distribution in closed form: u2 picks the azimuth and u1 the tilt. The result stays
// on the normal's side, since only tangential offsets are added to the normal. This relies on the
// normal and the two axes being orthonormal. samples[0] is not read.
Vector Cosinelobe_distribution::sample(const Brdf_geom& geom, const State& s, const double* samples)
{
    float u1 = float(samples[1]);
    // A zero would make the negative power below infinite.
    if (!(u1 > 1.1920929e-7f))
        u1 = 1.1920929e-7f;
    const float u2 = float(samples[2]);
    // Each quarter of u2 covers one quadrant, and f is the position inside it. At f = 0 the offset
    // lies along axis_u, and toward f = 1 it swings to axis_v.
    const float f = 4.0f * u2 - std::floor(4.0f * u2);
    const float cc = std::cos(3.1415927f * f);
    const float P = (1.0f - cc) * (1.0f + s.exponent_u), Q = (1.0f + cc) * (1.0f + s.exponent_v), S = P + Q;
    // S * w is the squared tangent of the tilt, which Q and P share out between the axes. With
    // both exponents 9 and u1 = 0.5, the power is 0.5^(-0.2) = 1.149, so the squared tangent is
    // 0.149 and the cosine is 0.933, the same as 0.5^(1/10). S is at least 2, as the exponents are
    // not negative.
    const float w = (std::pow(u1, -S / ((1.0f + s.exponent_u) * (1.0f + s.exponent_v))) - 1.0f) / S;
    float m = std::sqrt(Q * w), n = std::sqrt(P * w);
    // The two signs place the offset in its quadrant: u2 = 0.3 keeps m positive and makes n
    // negative, while 0.6 makes both negative.
    if (u2 >= 0.5f)
        m = -m;
    if (u2 >= 0.25f && u2 < 0.75f)
        n = -n;
    return normalised(geom.normal + s.axis_u * m + s.axis_v * n);
}

// The caller passes the density d already evaluated for h. The adjoint form carries the extra
// factor n_o / ng_o, which accounts for the shading normal differing from the geometric one.
template <bool B>
float Distribution_brdf_utils::eval(const Brdf_geom& geom, const Vector&, const Vector&, const Vector& i,
                                    bool adjoint, float ng_o, float n_o, float o_h, float d)
{
    const float k = cosine_term<B>(n_o, std::fabs(dot(geom.normal, i))) * o_h;
    return adjoint ? std::fabs(d * n_o / (4.0f * k * ng_o)) : std::fabs(d / (4.0f * k));
}

// Reflecting about h stretches solid angle by 4 * o_h, and dividing by the cosine of i makes the
// density one per projected solid angle. The cosine has to match the one in sample.
float Distribution_brdf_utils::pdf(const Brdf_geom& geom, const Vector&, const Vector&, const Vector& i, bool adjoint,
                                   float o_h, float d)
{
    const float n = adjoint ? dot(geom.normal_geom, i) : dot(geom.normal, i);
    return std::fabs(d / (4.0f * o_h * n));
}

template <bool B>
unsigned Distribution_brdf_utils::sample(const Brdf_geom& geom, const Vector& o, const Vector& h, Vector* i,
                                         Spectrum* value, float* pdf, bool adjoint, const Spectrum& color, float n_o,
                                         float o_h)
{
    *i = h * (2.0f * o_h) - o;
    const float ng_o = dot(geom.normal_geom, o), ng_i = dot(geom.normal_geom, *i);
    // The reflected direction must leave on out_dir's side of the real surface, which a tilted
    // half vector or shading normal does not ensure. The negated test also drops grazing
    // directions and NaN.
    if (!(ng_o * ng_i > 0.0f))
        return fail(i, value);
    const float n_i = std::fabs(dot(geom.normal, *i));
    const float k = cosine_term<B>(n_o, n_i);
    // This is eval divided by pdf, in which d, 4 and o_h cancel. With n_o = 0.8, n_i = 0.5 and the
    // larger-cosine term, the weight is 0.5 / 0.8 = 0.625.
    const float factor = adjoint ? std::fabs((n_o * ng_i) / (ng_o * k)) : n_i / k;
    *value *= color * factor;
    // Only the change of variables is written here; the calling lobe multiplies in the density of
    // h.
    if (pdf)
        *pdf = std::fabs(1.0f / (4.0f * o_h * (adjoint ? ng_i : n_i)));
    return SHADER::GLOSSY_REFLECTION;
}

// len2 is the squared length of eta_o * o + eta_t * i before normalising, and with eta_t squared
// it forms the change of variables for refraction. The index scaling of radiance is left to the
// caller.
template <bool B>
float Distribution_btdf_utils::eval(const Brdf_geom& geom, const Vector&, const Vector&, const Vector& i, bool adjoint,
                                    float ng_o, float n_o, float h_o, float h_i, float d, float len2, float eta_t)
{
    const float num = eta_t * eta_t * std::max(h_o, h_i) * d;
    const float den = cosine_term<B>(n_o, std::fabs(dot(geom.normal, i))) * len2;
    return adjoint ? std::fabs(num * n_o / (den * ng_o)) : num / den;
}

float Distribution_btdf_utils::pdf(const Brdf_geom& geom, const Vector&, const Vector&, const Vector& i, bool adjoint,
                                   float h_i, float d, float len2, float eta_t)
{
    const float n = adjoint ? dot(geom.normal_geom, i) : dot(geom.normal, i);
    return std::fabs(d * eta_t * eta_t * h_i / (n * len2));
}

// Takes cos_t, the cosine on the far side, already computed, so total internal reflection must
// have been ruled out by then. The tint passed as color has to include any radiance scaling.
template <bool B>
unsigned Distribution_btdf_utils::sample(const Brdf_geom& geom, const Vector& o, const Vector& h, Vector* i,
                                         Spectrum* value, float* pdf, bool adjoint, const Spectrum& color, float c,
                                         float o_h, float cos_t, float eta_o, float eta_t)
{
    // s is the cosine between i and h, with the sign that sends i across the facet. For o = h on
    // the front side with indexes 1 and 1.5, i = -0.667 h + (0.667 - 1) h = -h.
    const float s = c < 0.0f ? cos_t : -cos_t;
    const float ratio = eta_o / eta_t;
    *i = o * -ratio + h * (ratio * o_h + s);
    if (!SHADER::normalize_in_place(i))
        return fail(i, value);
    const float ng_o = dot(geom.normal_geom, o), ng_i = dot(geom.normal_geom, *i);
    // Refraction must cross the geometric surface, so the two cosines need opposite signs.
    if (!(ng_o * ng_i < 0.0f))
        return fail(i, value);
    const float a = std::fabs(o_h);
    const float n_o = std::fabs(dot(geom.normal, o)), n_i = std::fabs(dot(geom.normal, *i));
    // Dividing a by the smaller of a and cos_t equals dividing the larger by cos_t, which is what
    // eval over pdf leaves. With a = 0.9 and cos_t = 0.6 both give 1.5.
    const float k = std::min(a, cos_t) * cosine_term<B>(n_o, n_i);
    const float factor = adjoint ? a * std::fabs(ng_i) * n_o / (k * std::fabs(ng_o)) : a * n_i / k;
    *value *= color * factor;
    if (pdf) {
        // By Snell's law eta_o * o + eta_t * i is parallel to h, so its projection on h, squared,
        // is the len2 that pdf uses. It nears zero as the indexes meet, which is why they are kept
        // apart.
        const float root = eta_o * o_h + s * eta_t;
        *pdf = eta_t * eta_t * cos_t / (root * root * (adjoint ? std::fabs(ng_i) : n_i));
    }
    return SHADER::GLOSSY_TRANSMISSION;
}

template <typename Dist, bool B>
void Distribution_brdf<Dist, B>::init_state(const SHADER::State& state, const Brdf_geom& geom,
                                            Brdf_state* brdf_state) const
{
    Dist::init(&state, geom, static_cast<Cosine_state*>(brdf_state));
}

template <typename Dist, bool B>
unsigned Distribution_brdf<Dist, B>::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return lobe_components(cosine_state(state), SHADER::GLOSSY_REFLECTION);
}

template <typename Dist, bool B>
void Distribution_brdf<Dist, B>::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                      const Vector& i, Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, o, i, mask) & SHADER::GLOSSY_REFLECTION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    const Cosine_state& s = cosine_state(state);
    const Vector h = normalised(o + i);
    const float d = Dist::eval(geom, s, h);
    const float f = Distribution_brdf_utils::eval<B>(geom, o, h, i, adjoint, dot(geom.normal_geom, o),
                                                     std::fabs(dot(geom.normal, o)), dot(o, h), d);
    *value *= s.color * f;
}

template <typename Dist, bool B>
float Distribution_brdf<Dist, B>::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                      const Vector& i, bool adjoint, unsigned mask) const
{
    // A zero geometric normal skips the side test and leaves the mask as given.
    const unsigned effective = is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, o, i, mask);
    if ((effective & SHADER::GLOSSY_REFLECTION) == 0)
        return 0.0f;
    const Vector h = normalised(o + i);
    return Distribution_brdf_utils::pdf(geom, h, o, i, adjoint, dot(o, h), Dist::eval(geom, cosine_state(state), h));
}

template <typename Dist, bool B>
unsigned Distribution_brdf<Dist, B>::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                            Vector* in_dir, double* samples, Spectrum* value, float* pdf,
                                            bool adjoint, unsigned mask) const
{
    if ((mask & SHADER::GLOSSY_REFLECTION) == 0)
        return fail(in_dir, value);
    const Cosine_state& s = cosine_state(state);
    const Vector h = Dist::sample(geom, s, samples);
    const unsigned r = Distribution_brdf_utils::sample<B>(geom, o, h, in_dir, value, pdf, adjoint, s.color,
                                                          std::fabs(dot(geom.normal, o)), dot(o, h));
    // Completes the density the utility left without its distribution term. On failure *pdf was
    // never written, so it must not be scaled.
    if (r != 0 && pdf)
        *pdf *= Dist::eval(geom, s, h);
    return r;
}

template <typename Dist, bool B>
void Distribution_btdf<Dist, B>::init_state(const SHADER::State& state, const Brdf_geom& geom,
                                            Brdf_state* brdf_state) const
{
    Dist::init(&state, geom, static_cast<Cosine_state*>(brdf_state));
}

template <typename Dist, bool B>
unsigned Distribution_btdf<Dist, B>::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return lobe_components(cosine_state(state), SHADER::GLOSSY_TRANSMISSION);
}

template <typename Dist, bool B>
void Distribution_btdf<Dist, B>::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                      const Vector& i, Spectrum* value, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, o, i, mask) & SHADER::GLOSSY_TRANSMISSION) == 0) {
        *value = Spectrum(0.0f);
        return;
    }
    float eta_o, eta_t;
    indexes(geom, o, &eta_o, &eta_t);
    // Recovers the facet normal from the pair, as the tangential parts cancel under Snell's law.
    // For o = n, i = -n and indexes 1 and 1.5 this is 0.5 n, with len2 = 0.25.
    const Vector hp = -(o * eta_o + i * eta_t);
    const float len2 = dot(hp, hp);
    // If len2 is zero, h becomes NaN and the negated tests below return black.
    const Vector h = hp * (1.0f / std::sqrt(len2));
    // The facet refracting o into i faces up and has the two directions on its two sides.
    if (!(dot(geom.normal, h) > 0.0f) || !(dot(o, h) * dot(i, h) < 0.0f)) {
        *value = Spectrum(0.0f);
        return;
    }
    const Cosine_state& s = cosine_state(state);
    const float d = Dist::eval(geom, s, h);
    float f = Distribution_btdf_utils::eval<B>(geom, o, h, i, adjoint, dot(geom.normal_geom, o),
                                               std::fabs(dot(geom.normal, o)), std::fabs(dot(h, o)),
                                               std::fabs(dot(h, i)), d, len2, eta_t);
    // Radiance seen from out_dir's side is the far side's scaled by (near index / far index)^2,
    // as for the clear refractor.
    if (!adjoint)
        f *= (eta_o / eta_t) * (eta_o / eta_t);
    *value *= s.color * f;
}

template <typename Dist, bool B>
float Distribution_btdf<Dist, B>::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                      const Vector& i, bool adjoint, unsigned mask) const
{
    if ((side_mask(geom.normal_geom, o, i, mask) & SHADER::GLOSSY_TRANSMISSION) == 0)
        return 0.0f;
    float eta_o, eta_t;
    indexes(geom, o, &eta_o, &eta_t);
    const Vector hp = -(o * eta_o + i * eta_t);
    const float len2 = dot(hp, hp);
    const Vector h = hp * (1.0f / std::sqrt(len2));
    // The same test as in eval, so that a pair rejected there has zero density here.
    if (!(dot(geom.normal, h) > 0.0f) || !(dot(o, h) * dot(i, h) < 0.0f))
        return 0.0f;
    return Distribution_btdf_utils::pdf(geom, o, h, i, adjoint, std::fabs(dot(h, i)),
                                        Dist::eval(geom, cosine_state(state), h), len2, eta_t);
}

template <typename Dist, bool B>
unsigned Distribution_btdf<Dist, B>::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& o,
                                            Vector* in_dir, double* samples, Spectrum* value, float* pdf,
                                            bool adjoint, unsigned mask) const
{
    if ((mask & SHADER::GLOSSY_TRANSMISSION) == 0)
        return fail(in_dir, value);
    const Cosine_state& s = cosine_state(state);
    const Vector h = Dist::sample(geom, s, samples);
    const float c = dot(geom.normal, o);
    float eta_o, eta_t;
    indexes(geom, o, &eta_o, &eta_t);
    const float o_h = dot(o, h);
    // A facet that out_dir meets from behind refracts nothing toward the far side.
    if (!(o_h * c > 0.0f))
        return fail(in_dir, value);
    // The squared sine on the far side; 1 or more means total internal reflection. From index 1.5
    // to 1 with o_h = 0.6 it is 2.25 * 0.64 = 1.44, so the sample fails; with o_h = 0.9 it is 0.43
    // and cos_t is 0.76.
    const float t = (eta_o / eta_t) * (eta_o / eta_t) * (1.0f - o_h * o_h);
    if (!(t < 1.0f))
        return fail(in_dir, value);
    const float cos_t = std::sqrt(1.0f - t);
    // The scaling eval applies to its result is folded into the colour here, so that weight and
    // value agree. From index 1 into 1.5 it is 0.44.
    const Spectrum tint = adjoint ? s.color : s.color * ((eta_o / eta_t) * (eta_o / eta_t));
    const unsigned r = Distribution_btdf_utils::sample<B>(geom, o, h, in_dir, value, pdf, adjoint, tint, c, o_h,
                                                          cos_t, eta_o, eta_t);
    // As in reflection, the utility's partial density is finished here, and only for a sample that
    // succeeded.
    if (r != 0 && pdf)
        *pdf *= Dist::eval(geom, s, h);
    return r;
}

// The member templates are defined in this source file and not in the header, so another
// distribution or cosine term needs its own instantiation here before other sources can link
// against it.
template class Distribution_brdf<Cosinelobe_distribution, false>;
template class Distribution_btdf<Cosinelobe_distribution, false>;
// Both cosine terms of the utilities, for lobes built elsewhere.
template float Distribution_brdf_utils::eval<false>(const Brdf_geom&, const Vector&, const Vector&, const Vector&,
                                                    bool, float, float, float, float);
template float Distribution_brdf_utils::eval<true>(const Brdf_geom&, const Vector&, const Vector&, const Vector&, bool,
                                                   float, float, float, float);
template unsigned Distribution_brdf_utils::sample<false>(const Brdf_geom&, const Vector&, const Vector&, Vector*,
                                                         Spectrum*, float*, bool, const Spectrum&, float, float);
template unsigned Distribution_brdf_utils::sample<true>(const Brdf_geom&, const Vector&, const Vector&, Vector*,
                                                        Spectrum*, float*, bool, const Spectrum&, float, float);
template float Distribution_btdf_utils::eval<false>(const Brdf_geom&, const Vector&, const Vector&, const Vector&,
                                                    bool, float, float, float, float, float, float, float);
template float Distribution_btdf_utils::eval<true>(const Brdf_geom&, const Vector&, const Vector&, const Vector&, bool,
                                                   float, float, float, float, float, float, float);
template unsigned Distribution_btdf_utils::sample<false>(const Brdf_geom&, const Vector&, const Vector&, Vector*,
                                                         Spectrum*, float*, bool, const Spectrum&, float, float,
                                                         float, float, float);
template unsigned Distribution_btdf_utils::sample<true>(const Brdf_geom&, const Vector&, const Vector&, Vector*,
                                                        Spectrum*, float*, bool, const Spectrum&, float, float,
                                                        float, float, float);

} // namespace BRDF
} // namespace QV
