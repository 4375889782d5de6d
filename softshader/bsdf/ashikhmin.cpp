/*
 * Evaluates and samples a diffuse term plus an anisotropic half-vector lobe, and gives their
 * mixture density. derive_norm, reached through init_state, has to run first, because eval, pdf
 * and sample read the limited exponents and the norm it leaves in the state. selection weighs the
 * lobes from the state and the view cosine alone, so pdf and sample arrive at the same mixture for
 * a given out_dir. Densities are per projected solid angle, which makes that of the diffuse part a
 * constant 1 / pi. Adjoint calls measure this projection against the geometric normal instead of
 * the shading normal.
 */
#include "softshader/bsdf/ashikhmin.h"

#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const float diffuse_scale = 1.2173913f; // 28 / 23
const float EIGHT_PI = 25.132742f;
const unsigned types[2] = {SHADER::DIFFUSE_REFLECTION, SHADER::GLOSSY_REFLECTION};

const Ashikhmin_state& as_state(const Brdf_state& state) { return static_cast<const Ashikhmin_state&>(state); }

float pow5(float x) { return x * x * x * x * x; }

Vector half_vector(const Vector& a, const Vector& b)
{
    Vector h = a + b;
    SHADER::normalize_in_place(&h);
    return h;
}

// The lobe's shape without its norm: the cosine between the normal and H, raised to a blend of the
// two exponents. With equal exponents n the blend is n itself, since hu * hu + hv * hv then equals
// rest.
float facet(const Brdf_geom& geom, const Ashikhmin_state& s, const Vector& H)
{
    const float nh = std::fabs(dot(geom.normal, H));
    const float hu = dot(geom.tangent, H), hv = dot(geom.binormal, H);
    const float rest = 1.0f - nh * nh;
    // With H along the normal the blend would be 0 / 0; the cosine is 1 there, and so is its
    // power. Rounding that brings nh above 1 ends here too.
    if (!(rest > 0.0f))
        return 1.0f;
    // Below exponent 0 the lobe grows toward the horizon; a half vector on it would give an
    // infinite value, so the cosine stays at least 10^-30 (a factor of at most 10^30).
    return std::pow(std::max(nh, LEAST_LOBE_COSINE), (s.exponent_u * hu * hu + s.exponent_v * hv * hv) / rest);
}

struct Weights
{
    float w[2];
};

Weights selection(const Ashikhmin_state& s, float ko)
{
    // Schlick's term at the view cosine, since no half vector is known yet. With glossy 0.04 and
    // ko = 0.5, q is 0.5^5 = 0.03125 and wg 0.04 * 0.96875 + 0.03125 = 0.07.
    const float q = pow5(1.0f - ko);
    float wd = 0.0f, wg = 0.0f;
    for (int c = 0; c < 3; ++c) {
        wd = std::max(wd, (1.0f - s.glossy[c]) * diffuse_scale * s.diffuse[c]);
        wg = std::max(wg, s.glossy[c] * (1.0f - q) + q);
    }
    // Keeps the weight fit to divide by: glossy 0.04 seen head-on gives 0.04 and is raised to
    // 0.05. The result is not skewed, because sample divides by the same weight.
    if (!(wg > 0.05f))
        wg = 0.05f;
    // A diffuse weight too small to divide by is no diffuse lobe to choose.
    return Weights{{selection_weight(wd), wg}};
}

// The glossy part of the mixture density for the half vector H, per solid angle times x.
float ashikhmin_glossy_pdf(const Brdf_geom& geom, const Ashikhmin_state& s, const Vector& H, float x,
                           const Weights& weights)
{
    // A half vector turned away from the directions (they are nearly opposite, and rounding
    // chose its side) reflects nothing.
    if (!(x > 0.0f))
        return 0.0f;
    // The half vector's own density carries 1 / (2 pi), and turning it into one of the reflected
    // direction divides by 4 * x; norm therefore holds 1 / (8 pi). Callers still divide by a
    // cosine of in_dir to reach projected solid angle.
    return weights.w[1] * s.norm * facet(geom, s, H) / x;
}

float diffuse_factor(float ko, float ki) { return (1.0f - pow5(1.0f - ko / 2.0f)) * (1.0f - pow5(1.0f - ki / 2.0f)); }

} // namespace

Ashikhmin_brdf::Ashikhmin_brdf()
    : Abstract_brdf(sizeof(Ashikhmin_state),
                    SHADER::ANISOTROPIC | SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION)
{
}

void Ashikhmin_brdf::derive_norm(Ashikhmin_state* s)
{
    // At or below -1 the normalisation would take the root of a negative number.
    s->exponent_u = lobe_exponent(s->exponent_u);
    s->exponent_v = lobe_exponent(s->exponent_v);
    // Both exponents must be limited before this, so that norm fits the exponents facet reads.
    // Limited exponents of 9 and 9 give sqrt(10 * 10) / 25.13 = 0.398.
    s->norm = std::sqrt((s->exponent_u + 1.0f) * (s->exponent_v + 1.0f)) / EIGHT_PI;
}

void Ashikhmin_brdf::init_state(const SHADER::State&, const Brdf_geom&, Brdf_state* brdf_state) const
{
    derive_norm(static_cast<Ashikhmin_state*>(brdf_state));
}

unsigned Ashikhmin_brdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    const Ashikhmin_state& s = as_state(state);
    unsigned set = 0;
    if (!is_black(s.diffuse))
        set |= SHADER::DIFFUSE_REFLECTION;
    if (!is_black(s.glossy))
        set |= SHADER::GLOSSY_REFLECTION;
    if (!(s.exponent_u == s.exponent_v))
        set |= SHADER::ANISOTROPIC;
    return set;
}

void Ashikhmin_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                          const Vector& in_dir, Spectrum* value, bool adjoint, unsigned mask) const
{
    const Ashikhmin_state& s = as_state(state);
    const unsigned effective = side_mask(geom.normal_geom, out_dir, in_dir, mask);
    const float ko = std::fabs(dot(geom.normal, out_dir)), ki = std::fabs(dot(geom.normal, in_dir));
    Spectrum f(0.0f);
    if (effective & SHADER::DIFFUSE_REFLECTION) {
        const float k = diffuse_scale * INV_PI * diffuse_factor(ko, ki);
        for (int c = 0; c < 3; ++c)
            f[c] += k * s.diffuse[c] * (1.0f - s.glossy[c]);
    }
    const Vector H = half_vector(out_dir, in_dir);
    const float h = dot(out_dir, H);
    if ((effective & SHADER::GLOSSY_REFLECTION) && h > 0.0f) {
        const float lobe = s.norm * facet(geom, s, H) / (h * std::max(ko, ki));
        const float q = pow5(1.0f - h);
        for (int c = 0; c < 3; ++c)
            f[c] += lobe * (s.glossy[c] + (1.0f - s.glossy[c]) * q);
    }
    // Shading cosine over geometric cosine at out_dir, for example 0.6 / 0.8 = 0.75; sample
    // applies the same factor.
    if (adjoint)
        f *= std::fabs(ko / dot(geom.normal_geom, out_dir));
    *value *= f;
}

float Ashikhmin_brdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                          bool adjoint, unsigned mask) const
{
    const Ashikhmin_state& s = as_state(state);
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    const Weights weights = selection(s, std::fabs(dot(geom.normal, out_dir)));
    float L = 0.0f, W = 0.0f;
    if (effective & SHADER::DIFFUSE_REFLECTION) {
        L = weights.w[0] * INV_PI;
        W = weights.w[0];
    }
    if (effective & SHADER::GLOSSY_REFLECTION) {
        const Vector H = half_vector(out_dir, in_dir);
        const float a = adjoint ? dot(geom.normal_geom, in_dir) : dot(geom.normal, in_dir);
        L += ashikhmin_glossy_pdf(geom, s, H, dot(out_dir, H), weights) / std::fabs(a);
        W += weights.w[1];
    }
    // With no lobe in the mask both sums are 0, and the test avoids 0 / 0.
    return L > 0.0f ? L / W : 0.0f;
}

unsigned Ashikhmin_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                unsigned mask) const
{
    const Ashikhmin_state& s = as_state(state);
    const float ko = std::fabs(dot(geom.normal, out_dir));
    const Weights weights = selection(s, ko);
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(weights.w, types, 2, samples[0], mask, &sum);
    const float c0 = dot(geom.normal_geom, out_dir);
    auto fail = [&] {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0u;
    };
    if (chosen == 0) {
        const Vector d = concentric_direction(samples[1], samples[2]);
        *in_dir = adjoint ? SHADER::to_world(d, geom.normal_geom, geom.tangent_geom, geom.binormal_geom)
                          : SHADER::to_world(d, geom.normal, geom.tangent, geom.binormal);
        // The direction still lies on the normal's own side here, so the test has to come before
        // the flip; after it, a view from below would lose its good directions.
        if (dot(geom.normal_geom, *in_dir) <= 0.0f)
            return fail();
        if (c0 < 0.0f)
            *in_dir = -*in_dir;
        const float ki = std::fabs(dot(geom.normal, *in_dir));
        // This is eval's diffuse term over its density: 1 / pi cancels, and sum / weights.w[0]
        // makes up for the chance of having picked this lobe.
        float k = diffuse_scale * diffuse_factor(ko, ki) * sum / weights.w[0];
        if (adjoint)
            k *= std::fabs(ko / c0);
        for (int c = 0; c < 3; ++c)
            (*value)[c] *= s.diffuse[c] * (1.0f - s.glossy[c]) * k;
        if (pdf) {
            float g = 0.0f;
            if (mask & SHADER::GLOSSY_REFLECTION) {
                const Vector H = half_vector(out_dir, *in_dir);
                const float n = adjoint ? dot(geom.normal_geom, *in_dir) : dot(geom.normal, *in_dir);
                g = ashikhmin_glossy_pdf(geom, s, H, dot(out_dir, H), weights) / std::fabs(n);
            }
            *pdf = (weights.w[0] * INV_PI + g) / sum;
        }
        return SHADER::DIFFUSE_REFLECTION;
    }
    if (chosen == 1) {
        const float nu = s.exponent_u, nv = s.exponent_v;
        const float u = float(samples[2]);
        // samples[2] serves twice: its quarter sets the signs of R and U, and the fraction xi sets
        // the angle within that quarter. u = 0.3 gives xi = 0.2 with R positive and U negative.
        const float xi = 4.0f * u - std::floor(4.0f * u);
        const float c = std::cos(3.1415927f * xi);
        const float a = (1.0f - c) * (nu + 1.0f) + (1.0f + c) * (nv + 1.0f);
        const float exponent = -a / ((nu + 1.0f) * (nv + 1.0f));
        // p is 1 / cos^2 of the half vector's angle to the normal, so p - 1 is its squared
        // tangent, which R and U share out. With both exponents 1, xi = 0.5 and samples[1] = 0.5:
        // c = 0, a = 4, exponent = -1, p = 2, t = 0.25 and R * R + U * U = 1, a tilt of 45
        // degrees.
        const float p = float(std::pow(1.0 - samples[1], double(exponent)));
        const float t = (p - 1.0f) / a;
        // The half vector is up + (R, U) with R and U growing as sqrt(t). Far in the tail t
        // overflows, and the vector lies all but in the tangent plane: there it is taken
        // scaled by 1 / sqrt(t), which keeps its direction and stays finite.
        const bool tail = !(t < 1e30f);
        const float scale = tail ? 1.0f : t;
        float R = std::sqrt(std::max(0.0f, (1.0f + c) * (nv + 1.0f) * scale));
        float U = std::sqrt(std::max(0.0f, (1.0f - c) * (nu + 1.0f) * scale));
        if (u >= 0.5f)
            R = -R;
        if (u >= 0.25f && u < 0.75f)
            U = -U;
        const Vector up = c0 < 0.0f ? -geom.normal : geom.normal;
        Vector H = (tail ? up * (1.0f / std::sqrt(t)) : up) + geom.tangent * R + geom.binormal * U;
        SHADER::normalize_in_place(&H);
        const float h = dot(out_dir, H);
        *in_dir = H * (2.0f * h) - out_dir;
        const float g_in = dot(geom.normal_geom, *in_dir);
        // Drops a half vector that faces away from out_dir and a reflection that lands across the
        // geometric surface; the negated tests make a NaN fail as well.
        if (!(h > 0.0f) || !(c0 * g_in > 0.0f))
            return fail();
        const float ki = std::fabs(dot(geom.normal, *in_dir));
        const float m = std::max(ko, ki);
        // facet, norm and h cancel between eval's lobe and its density, which leaves the Fresnel
        // factor and this ratio of cosines.
        float k = adjoint ? std::fabs(ko * g_in / (c0 * m)) : ki / m;
        k *= sum / weights.w[1];
        const float q = pow5(1.0f - h);
        for (int ch = 0; ch < 3; ++ch)
            (*value)[ch] *= (s.glossy[ch] * (1.0f - q) + q) * k;
        if (pdf) {
            const float e = (mask & SHADER::DIFFUSE_REFLECTION) ? weights.w[0] * INV_PI : 0.0f;
            const float g = ashikhmin_glossy_pdf(geom, s, H, h, weights) / (adjoint ? std::fabs(g_in) : ki);
            *pdf = (e + g) / sum;
        }
        return SHADER::GLOSSY_REFLECTION;
    }
    return fail();
}

} // namespace BRDF
} // namespace QV
