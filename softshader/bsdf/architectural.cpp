/*
 * Evaluates and samples a layered surface material made of six lobes: diffuse, glossy and
 * mirror-like, each for reflection and for transmission. init_state must run first: it balances
 * the colours in the state and prepares the glossy lobes, and the other methods rely on the
 * result. eval adds up the lobes on the side where the two directions lie, with a Fresnel term
 * dividing the light between reflection and what lies below. sample picks one lobe by weight and
 * corrects for that choice, and pdf reports the density of the whole mixture with the same
 * weights.
 */
#include "softshader/bsdf/architectural.h"

#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

static_assert(sizeof(Architectural_state) == 208, "the architectural state is 52 words");

// The position in this table is the lobe's index everywhere below: in the weights w, in the known
// densities and in the switches of sample. Changing the order means changing all of them.
const unsigned lobe_types[6] = {SHADER::DIFFUSE_REFLECTION,   SHADER::GLOSSY_REFLECTION,
                                SHADER::SPECULAR_REFLECTION,  SHADER::DIFFUSE_TRANSMISSION,
                                SHADER::GLOSSY_TRANSMISSION, SHADER::SPECULAR_TRANSMISSION};

// Unchecked cast: the state must really be an Architectural_state, already processed by derive.
const Architectural_state& arch_state(const Brdf_state& state)
{
    return static_cast<const Architectural_state&>(state);
}

float largest(const Spectrum& s) { return std::max(s[0], std::max(s[1], s[2])); }
float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

float pow5(float x)
{
    const float x2 = x * x;
    return x2 * x2 * x;
}

// The material's index meets index 1 on the side the normals face; near is out_dir's side.
struct Interface
{
    float near, far, eta, r0;
    // Schlick's approximation: r0 when looking straight on (x = 1), rising to 1 at grazing angles
    // (x = 0).
    float schlick(float x) const { return r0 + (1.0f - r0) * pow5(1.0f - x); }
};

// For an index of 1.5 seen from outside, eta is 1.5, r is 0.5 / 2.5 = 0.2 and r0 is 0.04. From
// inside eta is 1 / 1.5 and r is -0.2, so r0 is the same. A cosine of exactly 0 counts as outside.
Interface interface_of(const Architectural_state& s, float cos_out)
{
    Interface f;
    // An index that is not positive stands for no interface at all; one beyond 10^4 either
    // way reflects all but nothing already, and is kept there so that eta stays finite.
    const float ior = s.ior > 0.0f ? std::min(std::max(s.ior, 1e-4f), 1e4f) : 1.0f;
    f.near = cos_out >= 0.0f ? 1.0f : ior;
    f.far = cos_out >= 0.0f ? ior : 1.0f;
    f.eta = f.far / f.near;
    const float r = (f.eta - 1.0f) / (f.eta + 1.0f);
    f.r0 = r * r;
    return f;
}

float fresnel_refldirs(const Interface& f, const Vector& o, const Vector& i)
{
    const float a = dot(o, i);
    // Opposite directions have no half vector, and rounding can push a just below -1, where the
    // root would be NaN. Full reflection is also the limit the formula tends to.
    if (a <= -1.0f)
        return 1.0f;
    return f.schlick(std::sqrt((1.0f + a) / 2.0f));
}

// Fresnel term for a pair on opposite sides, using the refraction half vector, in which each
// direction is weighted by the index of its side. Its sign does not matter, as the absolute cosine
// is taken.
float fresnel_transdirs(const Interface& f, const Vector& o, const Vector& i)
{
    Vector h = -(o * f.near + i * f.far);
    const float inv = 1.0f / std::sqrt(dot(h, h));
    // If the weighted directions cancel, the length is 0 and its inverse infinite; multiplying
    // would turn h into NaN.
    if (std::isfinite(inv))
        h = h * inv;
    return f.schlick(std::fabs(dot(o, h)));
}

// Narrows the mask to the lobes that fit the side the two directions lie on. Without a geometric
// normal the side cannot be told and the mask is passed on as it is.
unsigned side_of(const Brdf_geom& geom, const Vector& o, const Vector& i, unsigned mask)
{
    return is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, o, i, mask);
}

// Fills one selection weight per lobe; they are not normalised, so users divide by their sum.
// Roughness decides between glossy and mirror, so of w[1] and w[2], and of w[4] and w[5], at least
// one is zero. Reflection is weighted by Fresnel: straight on with index 1.5, a white mirror gets
// 0.04, and beside a diffuse mean of 0.5 it is chosen in 0.04 / 0.54, about 7 percent, of cases.
void selection_weights(const Architectural_state& s, float cos_out, float w[6])
{
    const float f_inc = interface_of(s, cos_out).schlick(std::fabs(cos_out));
    const float r = f_inc * mean(s.reflection_color.color);
    const float t = mean(s.transmission_color.color);
    const bool glossy_r = s.reflection_roughness > 0.0f, glossy_t = s.transmission_roughness > 0.0f;
    w[0] = mean(s.diffuse.color);
    w[1] = glossy_r ? r : 0.0f;
    w[2] = glossy_r ? 0.0f : r;
    w[3] = mean(s.translucency_color.color);
    w[4] = glossy_t ? t : 0.0f;
    w[5] = glossy_t ? 0.0f : t;
    // A negative or missing colour would unbalance the choice and the mixture density.
    for (int k = 0; k < 6; ++k)
        w[k] = selection_weight(w[k]);
}

// The common exit for a sample that could not be made: 0 stands for no component.
unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

void set_up_lobe(Cosinelobe_distribution::State* lobe, const Brdf_geom& geom, float roughness, float anisotropy,
                 float rotation, const Spectrum& color)
{
    lobe->roughness = roughness;
    lobe->anisotropy = anisotropy;
    // The rotation is given in half turns, so 0.5 is a quarter turn.
    lobe->rotation = 3.1415927f * rotation;
    lobe->color = color;
    // Comes last, as init works on the lobe filled in above.
    Cosinelobe_distribution::init(nullptr, geom, lobe);
}

} // namespace

// The base gets the union of all lobe types, which the single-mask batch calls test against. The
// two glossy lobes each get just their own type.
Architectural_bsdf::Architectural_bsdf()
    : Abstract_brdf(sizeof(Architectural_state), SHADER::ANISOTROPIC | SHADER::REFLECTION_COMPONENTS |
                                                     SHADER::TRANSMISSION_COMPONENTS),
      m_glossy_reflection_lobe(sizeof(Cosinelobe_distribution::State),
                               SHADER::ANISOTROPIC | SHADER::GLOSSY_REFLECTION),
      m_glossy_transmission_lobe(sizeof(Cosinelobe_distribution::State),
                                 SHADER::ANISOTROPIC | SHADER::GLOSSY_TRANSMISSION)
{
}

// Rewrites the colours in place so that the lobes together do not return more light than arrives.
// It is not repeatable: a second run would scale the already scaled colours again.
void Architectural_bsdf::derive(Architectural_state* s, const Brdf_geom& geom)
{
    Spectrum& reflection = s->reflection_color.color;
    Spectrum& translucency = s->translucency_color.color;
    Spectrum& transmission = s->transmission_color.color;
    Spectrum& diffuse = s->diffuse.color;
    const float rmax = largest(reflection);
    // Dividing by the largest channel keeps the hue: (2, 1, 0.5) becomes (1, 0.5, 0.25).
    if (rmax > 1.0f)
        reflection *= 1.0f / rmax;
    // Only the low byte counts as the flag. In this mode the layers take their share in turn, so
    // the order matters: grey translucency 0.5, transmission 0.8 and diffuse 1 become 0.4, then
    // 0.8 * 0.6 = 0.48, then 1 - 0.88 = 0.12.
    if (s->weighting_mode & 0xffu) {
        translucency *= transmission;
        const float tmax = largest(translucency);
        if (tmax > 1.0f)
            translucency *= 1.0f / tmax;
        transmission *= std::max(1.0f - largest(translucency), 0.0f);
        const float v = largest(translucency + transmission);
        diffuse *= std::max(1.0f - v, 0.0f);
        s->has_transmission = v > 0.0f;
    } else {
        // Here the colours stay as given until their sum passes 1 in some channel, and then all
        // three shrink by the same factor: 0.5, 0.5 and 1 add up to 2 and become 0.25, 0.25 and
        // 0.5.
        const Spectrum t = transmission + translucency;
        s->has_transmission = !is_black(t);
        const float r = largest(t + diffuse);
        if (r > 1.0f) {
            transmission *= 1.0f / r;
            translucency *= 1.0f / r;
            diffuse *= 1.0f / r;
        }
    }
    Oren_nayar_brdf::derive_coefficients(&s->diffuse);
    // The lobes take copies of the colours, so this has to follow the scaling above. With a
    // roughness of 0 the glossy lobe's state is not set up here, which is why the other methods
    // test the roughness before they use it.
    if (s->reflection_roughness > 0.0f)
        set_up_lobe(&s->glossy_reflection, geom, s->reflection_roughness, s->anisotropy, s->anisotropy_rotation,
                    reflection);
    if (s->transmission_roughness > 0.0f)
        set_up_lobe(&s->glossy_transmission, geom, s->transmission_roughness, s->anisotropy, s->anisotropy_rotation,
                    transmission);
    // Taken after the clamp, so it is at most 1 and the factors 1 - k * mean_reflection used later
    // do not go negative.
    s->mean_reflection = mean(reflection);
}

void Architectural_bsdf::init_state(const SHADER::State&, const Brdf_geom& geom, Brdf_state* brdf_state) const
{
    derive(static_cast<Architectural_state*>(brdf_state), geom);
}

// Reports the lobes this state really uses: a glossy lobe with a black colour is left out, and
// ANISOTROPIC is added to a glossy lobe only for an anisotropy below 1.
unsigned Architectural_bsdf::get_components(const Brdf_geom& geom, const Brdf_state& state) const
{
    const Architectural_state& s = arch_state(state);
    unsigned set = m_diffuse_lobe.Oren_nayar_brdf::get_components(geom, s.diffuse) |
                   m_translucency_lobe.Lambert_btdf::get_components(geom, s.translucency_color);
    const unsigned anisotropic = s.anisotropy < 1.0f ? unsigned(SHADER::ANISOTROPIC) : 0u;
    if (s.reflection_roughness > 0.0f)
        set |= is_black(s.glossy_reflection.color) ? 0u : SHADER::GLOSSY_REFLECTION | anisotropic;
    else
        set |= m_mirror_lobe.Specular_brdf::get_components(geom, s.reflection_color);
    if (s.transmission_roughness > 0.0f)
        set |= is_black(s.glossy_transmission.color) ? 0u : SHADER::GLOSSY_TRANSMISSION | anisotropic;
    else
        set |= m_clear_transmission_lobe.Specular_btdf::get_components(geom, s.transmission_color);
    return set;
}

// Scales *value by the material, so the caller's weight is kept as a factor. The two specular
// lobes add nothing here: they reflect or refract into a single direction, which only sample can
// hit.
void Architectural_bsdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector& in_dir, Spectrum* value, bool adjoint, unsigned mask) const
{
    const Architectural_state& s = arch_state(state);
    const unsigned m = side_of(geom, out_dir, in_dir, mask);
    const Interface f = interface_of(s, dot(geom.normal, out_dir));
    if (m & SHADER::REFLECTION_COMPONENTS) {
        Spectrum t(1.0f);
        m_diffuse_lobe.Oren_nayar_brdf::eval(geom, s.diffuse, out_dir, in_dir, &t, adjoint, m);
        // Without reflection nothing is taken from the diffuse light, so the Fresnel term is not
        // needed.
        if (is_black(s.reflection_color.color)) {
            *value *= t;
            return;
        }
        const float k = fresnel_refldirs(f, out_dir, in_dir);
        // What the coating reflects does not reach the diffuse layer: with k = 0.04 and a mean
        // reflection of 0.5, 0.98 of it is left.
        t *= 1.0f - k * s.mean_reflection;
        if (s.reflection_roughness > 0.0f) {
            // The lobe multiplies into the value it is given, so starting from k applies the
            // Fresnel term to it.
            Spectrum g(k);
            m_glossy_reflection_lobe.Distribution_brdf::eval(geom, s.glossy_reflection, out_dir, in_dir, &g, adjoint,
                                                             m);
            t += g;
        }
        *value *= t;
        return;
    }
    if ((m & SHADER::TRANSMISSION_COMPONENTS) && (s.has_transmission & 0xffu)) {
        // One Fresnel loss covers both translucency and glossy transmission, as both have to pass
        // the interface.
        const float u = fresnel_transdirs(f, out_dir, in_dir);
        Spectrum t(1.0f);
        m_translucency_lobe.Lambert_btdf::eval(geom, s.translucency_color, out_dir, in_dir, &t, adjoint, m);
        if (s.transmission_roughness > 0.0f) {
            Spectrum g(1.0f);
            m_glossy_transmission_lobe.Distribution_btdf::eval(geom, s.glossy_transmission, out_dir, in_dir, &g,
                                                               adjoint, m);
            t += g;
        }
        *value *= t * (1.0f - u * s.mean_reflection);
        return;
    }
    *value = Spectrum(0.0f);
}

// Density for a pair of directions that did not come from sample: no lobe density is known yet,
// and the sum covers only the lobes the mask allows.
float Architectural_bsdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector& in_dir, bool adjoint, unsigned mask) const
{
    const Architectural_state& s = arch_state(state);
    float w[6];
    selection_weights(s, dot(geom.normal, out_dir), w);
    const float known[6] = {0, 0, 0, 0, 0, 0};
    return pdf(geom, state, out_dir, in_dir, adjoint, mask, known, w, SHADER::component_sum(w, lobe_types, 6, mask));
}

// Mixture density: each lobe's density times its chance of being chosen. With w[0] = 0.3, w[1] =
// 0.1, a sum of 0.4 and densities 0.2 and 2, it is 0.15 + 0.5 = 0.65. A nonzero entry in known is
// used as it stands; zero means the density has to be computed.
float Architectural_bsdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector& in_dir, bool adjoint, unsigned mask, const float known[6],
                              const float w[6], float sum) const
{
    // Written as a negation so that a NaN sum ends here too, before the divisions.
    if (!(sum > 0.0f))
        return 0.0f;
    const Architectural_state& s = arch_state(state);
    const unsigned m = side_of(geom, out_dir, in_dir, mask);
    if (m & SHADER::REFLECTION_COMPONENTS) {
        const float d0 =
            known[0] != 0.0f ? known[0]
                             : m_diffuse_lobe.Oren_nayar_brdf::pdf(geom, s.diffuse, out_dir, in_dir, adjoint, mask);
        float result = w[0] * d0 / sum;
        if (s.reflection_roughness > 0.0f && w[1] > 0.0f) {
            const float d1 = known[1] != 0.0f
                                 ? known[1]
                                 : m_glossy_reflection_lobe.Distribution_brdf::pdf(geom, s.glossy_reflection, out_dir,
                                                                                    in_dir, adjoint, mask);
            result += w[1] * d1 / sum;
        }
        return result;
    }
    if ((m & SHADER::TRANSMISSION_COMPONENTS) && (s.has_transmission & 0xffu)) {
        const float d3 = known[3] != 0.0f ? known[3]
                                          : m_translucency_lobe.Lambert_btdf::pdf(geom, s.translucency_color, out_dir,
                                                                                  in_dir, adjoint, mask);
        float result = w[3] * d3 / sum;
        if (s.transmission_roughness > 0.0f && w[4] > 0.0f) {
            const float d4 = known[4] != 0.0f ? known[4]
                                              : m_glossy_transmission_lobe.Distribution_btdf::pdf(
                                                    geom, s.glossy_transmission, out_dir, in_dir, adjoint, mask);
            result += w[4] * d4 / sum;
        }
        return result;
    }
    // Reached when the pair fits no lobe that the mask and the state allow.
    return 0.0f;
}

unsigned Architectural_bsdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                    Vector* in_dir, double* samples, Spectrum* value, float* pdf, bool adjoint,
                                    unsigned mask) const
{
    const Architectural_state& s = arch_state(state);
    const float cos_out = dot(geom.normal, out_dir);
    float w[6];
    selection_weights(s, cos_out, w);
    // The caller's numbers stay as they were; the first is rescaled in a copy to drive the lobe.
    double numbers[3] = {samples[0], samples[1], samples[2]};
    float sum = 0.0f;
    // Lobe k is chosen in proportion to w[k] among those the mask allows, and sum receives their
    // total, needed below for both the value and the density.
    const unsigned k = SHADER::choose_component_reuse(w, lobe_types, 6, mask, &numbers[0], &sum);
    if (k == SHADER::NO_COMPONENT)
        return fail(in_dir, value);

    float density = 0.0f;
    // The lobes are asked for a density only if the caller wants one.
    float* lobe_pdf = pdf ? &density : nullptr;
    unsigned r = 0;
    switch (k) {
    case 0:
        r = m_diffuse_lobe.Oren_nayar_brdf::sample(geom, s.diffuse, out_dir, in_dir, numbers, value, lobe_pdf,
                                                   adjoint, mask);
        break;
    case 1:
        r = m_glossy_reflection_lobe.Distribution_brdf::sample(geom, s.glossy_reflection, out_dir, in_dir, numbers,
                                                               value, lobe_pdf, adjoint, mask);
        break;
    case 2:
        r = m_mirror_lobe.Specular_brdf::sample(geom, s.reflection_color, out_dir, in_dir, numbers, value, lobe_pdf,
                                                adjoint, mask);
        break;
    case 3:
        r = m_translucency_lobe.Lambert_btdf::sample(geom, s.translucency_color, out_dir, in_dir, numbers, value,
                                                     lobe_pdf, adjoint, mask);
        break;
    case 4:
        r = m_glossy_transmission_lobe.Distribution_btdf::sample(geom, s.glossy_transmission, out_dir, in_dir,
                                                                 numbers, value, lobe_pdf, adjoint, mask);
        break;
    default:
        r = m_clear_transmission_lobe.Specular_btdf::sample(geom, s.transmission_color, out_dir, in_dir, numbers,
                                                            value, lobe_pdf, adjoint, mask);
        break;
    }
    // A failed lobe may still have reported a density, which is handed on while direction and
    // value are cleared.
    if (r == 0) {
        if (pdf && lobe_pdf && density != 0.0f)
            *pdf = density;
        return fail(in_dir, value);
    }

    const Interface f = interface_of(s, cos_out);
    float known[6] = {0, 0, 0, 0, 0, 0};
    // The lobe sampled as if it were alone. The value is therefore multiplied by sum / w[k] to
    // make up for the choice (0.4 / 0.1 = 4) and by this factor, the same Fresnel share eval gives
    // the lobe.
    float factor = 1.0f;
    bool mixture = true;
    switch (k) {
    case 0:
        factor = is_black(s.reflection_color.color) ? 1.0f : 1.0f - fresnel_refldirs(f, out_dir, *in_dir) *
                                                                         s.mean_reflection;
        break;
    case 1:
        factor = fresnel_refldirs(f, out_dir, *in_dir);
        break;
    case 2:
        // For a mirror direction the half vector is the normal, so cos_out serves directly.
        factor = f.schlick(std::fabs(cos_out));
        mixture = false;
        break;
    case 3:
    case 4:
        factor = 1.0f - fresnel_transdirs(f, out_dir, *in_dir) * s.mean_reflection;
        break;
    default:
        factor = 1.0f - f.schlick(std::fabs(cos_out)) * s.mean_reflection;
        mixture = false;
        break;
    }
    if (pdf) {
        // The other lobes could also have produced this direction, so their densities are added;
        // the one already known is passed in to save computing it again. A specular direction
        // belongs to its lobe alone, and its density is just scaled by the chance of choosing it.
        if (mixture) {
            known[k] = density;
            *pdf = Architectural_bsdf::pdf(geom, state, out_dir, *in_dir, adjoint, mask, known, w, sum);
        } else {
            *pdf = density * w[k] / sum;
        }
    }
    *value *= sum / w[k] * factor;
    return lobe_types[k];
}

// Roughness halves 14 times as gloss goes from 0 to 1: 0 gives 1/16 = 0.0625 and 0.5 gives 2^-11.
// From 1 on it is exactly 0, which selects the mirror lobe.
float Architectural_bsdf::gloss_to_rough_refl(float g)
{
    if (g >= 1.0f)
        return 0.0f;
    return std::pow(0.5f, 14.0f * g + 4.0f);
}

float Architectural_bsdf::gloss_to_rough_trans(float g)
{
    if (g >= 1.0f)
        return 0.0f;
    // A straight line from 0.25 at gloss 0 that meets the exponential at 0.2, where both give
    // about 0.1768, so there is no jump.
    if (g < 0.2f)
        return 0.25f - 0.36611652f * g;
    return std::pow(2.0f, 0.5f - 15.0f * g);
}

// Brings the ratio to at most 1. A larger one is inverted and the axes are swapped by a quarter
// turn, 0.5 in the units of rotation: 4 becomes 0.25 and the result is 0.5.
float Architectural_bsdf::aniso_to_iso(float a, float& rotation)
{
    if (a > 1.0f) {
        rotation += 0.5f;
        a = 1.0f / a;
    }
    // Keeps the result above zero, for zero and negative ratios as well.
    if (a < 1e-6f)
        return 1e-5f;
    return std::sqrt(a);
}

} // namespace BRDF
} // namespace QV
