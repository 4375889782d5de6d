/*
 * Layers a mirror coat over a base of one diffuse and one glossy lobe, with flakes shown as noise
 * in the base colours. init_state hands the hit point in object space to derive, which limits the
 * inputs, fills the lobe states and scales them down; the other methods read what it wrote, so it
 * must come first. eval and both eval_simd forms multiply the base by what the coat lets through.
 * The coat's mirror reflection carries light only in sample, which picks a layer and then a base
 * lobe; pdf uses the same weights.
 */
#include "softshader/bsdf/carpaint.h"

#include "base/math/noise.h"
#include "softshader/runtime/brdf_types.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BRDF {

namespace {

static_assert(sizeof(Carpaint_state) == 156, "the car paint's state is 39 words");

// Layer 0 is the base, which stays available as long as the mask names either of its lobes;
// lobe_types then splits it.
const unsigned layer_types[2] = {SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION,
                                 SHADER::SPECULAR_REFLECTION};
const unsigned lobe_types[2] = {SHADER::DIFFUSE_REFLECTION, SHADER::GLOSSY_REFLECTION};

const Carpaint_state& paint_state(const Brdf_state& state) { return static_cast<const Carpaint_state&>(state); }

// A value outside [low, high] takes the nearer end; one that is not a number the lower end.
float clamp(float x, float low, float high) { return x > low ? (x < high ? x : high) : low; }

Spectrum clamp01(const Spectrum& s) { return Spectrum(clamp(s[0], 0, 1), clamp(s[1], 0, 1), clamp(s[2], 0, 1)); }

float largest(const Spectrum& s) { return std::max(s[0], std::max(s[1], s[2])); }
float mean(const Spectrum& s) { return (s[0] + s[1] + s[2]) / 3.0f; }

// The mean coat reflectance, which chooses between the layers.
float coat_weight(const Carpaint_state& s)
{
    // Reflectances of 0.04 head-on and 1 at grazing average to 0.52. The view angle is left out,
    // so pdf and sample arrive at the same split between the layers.
    const Spectrum m = (s.coat_normal_reflectance + s.coat_grazing_reflectance) * 0.5f;
    return selection_weight(mean(m));
}

unsigned fail(Vector* in_dir, Spectrum* value)
{
    *in_dir = Vector();
    *value = Spectrum(0.0f);
    return 0;
}

Spectrum one_minus(const Spectrum& s) { return Spectrum(1.0f - s[0], 1.0f - s[1], 1.0f - s[2]); }

} // namespace

Carpaint_brdf::Carpaint_brdf()
    : Abstract_brdf(sizeof(Carpaint_state),
                    SHADER::DIFFUSE_REFLECTION | SHADER::GLOSSY_REFLECTION | SHADER::SPECULAR_REFLECTION)
{
}

void Carpaint_brdf::derive(Carpaint_state* s, const Vector& p, float ray_length)
{
    s->base_color = clamp01(s->base_color);
    s->coat_normal_reflectance = clamp01(s->coat_normal_reflectance);
    s->coat_grazing_reflectance = clamp01(s->coat_grazing_reflectance);
    // Kept above 0 so that the power in coat_reflectance is 0 head-on, where its base is 0; an
    // exponent of 0 would give 1 there.
    s->coat_exponent = clamp(s->coat_exponent, 0.1f, 10.0f);
    s->specular_weight = clamp(s->specular_weight, 0.0f, 1.0f);
    s->specular_color = clamp01(s->specular_color);
    s->specular_exponent = clamp(s->specular_exponent, 0.1f, 16.0f);
    s->edge_color = clamp01(s->edge_color);
    if (!(s->edge_exponent > 1e-6f))
        s->edge_exponent = 1e-6f;
    // A divisor below, so it may not reach 0; the negated test also catches a NaN.
    if (!(s->flake_scale > 1e-6f))
        s->flake_scale = 1e-6f;
    s->flake_intensity = clamp(s->flake_intensity, 0.0f, 1.0f);
    if (!(s->flake_decay > 0.0f))
        s->flake_decay = 0.0f;

    // Flakes fade once flake_decay * ray_length passes flake_scale: a decay of 0.5, a length of 10
    // and a scale of 1 give 1 / 5 = 0.2. Without decay the quotient is 1 / 0, infinity, and min
    // returns 1.
    const float att = std::min(1.0f, 1.0f / (s->flake_decay * ray_length / s->flake_scale));
    // The noise advances one unit per thousandth of flake_scale, so a larger scale makes wider
    // flakes.
    const Vector q = p * (1000.0f / s->flake_scale);
    const float noise = s->flake_intensity == 0.0f ? 0.0f : MATH::snoise(qv::math::Vector<float, 3>(q.x, q.y, q.z));
    float y = s->flake_intensity * att * noise;
    // A NaN would clamp to 0 in each channel and turn the base layer black.
    if (!std::isfinite(y))
        y = 0.0f;

    Bilambert_state& bl = s->base_layer.diffuse_state;
    Phong_state& ph = s->base_layer.glossy_state;
    // The same y goes into the face, edge and glossy colours, so flakes can show in the glossy
    // lobe even where specular_color is black.
    bl.color = clamp01(s->base_color + Spectrum(y));
    bl.edge_color = clamp01(s->edge_color + Spectrum(y));
    bl.edge_exponent = s->edge_exponent;
    ph.color = clamp01(Spectrum(y) + s->specular_color * (0.7f * s->specular_weight));
    ph.exponent = s->specular_exponent;
    // Left white because sample applies coat_reflectance to the mirror's value itself.
    s->coat.color = Spectrum(1.0f);

    // No channel of the base layer may reflect more than comes in.
    const Spectrum& S = largest(bl.color) > largest(bl.edge_color) ? bl.color : bl.edge_color;
    // Greys of 0.9 for the face, 0.6 for the edge and 0.6 for the glossy lobe give 1.5 and are
    // scaled to 0.6, 0.4 and 0.4.
    const float first = largest(ph.color + S);
    if (first > 1.0f) {
        bl.color *= 1.0f / first;
        bl.edge_color *= 1.0f / first;
        ph.color *= 1.0f / first;
    }
    // Matters when S was the edge colour: edge (1, 0, 0), face (0, 0.9, 0) and glossy (0, 0.5, 0)
    // pass the first test with 1, yet face and glossy add up to 1.4 in green.
    const float second = largest(bl.color + ph.color);
    if (second > 1.0f) {
        bl.color *= 1.0f / second;
        ph.color *= 1.0f / second;
    }
    const float wd = (mean(bl.color) + mean(bl.edge_color)) / 2.0f, wg = mean(ph.color);
    // Black lobes and no flakes leave the base layer out of every operation.
    const bool any = wd + wg > 0.0f;
    // Each lobe is chosen by its share of the reflected light: wd = 0.5 and wg = 0.4 give 0.556
    // and 0.444. A weight of 0 switches the lobe off in out_terms and in sample.
    s->base_layer.diffuse_weight = any ? selection_weight(wd / (wd + wg)) : 0.0f;
    s->base_layer.glossy_weight = any ? selection_weight(wg / (wd + wg)) : 0.0f;
}

void Carpaint_brdf::init_state(const SHADER::State& state, const Brdf_geom&, Brdf_state* brdf_state) const
{
    // The point goes to object space before the noise lookup, so the flakes stay in place on an
    // object that moves.
    const SHADER::Vector3 hit = state.get_vector3(SHADER::State_sym::POINT);
    const SHADER::Vector3 p =
        state.transform_point(state.get_internal_coordsystem(), SHADER::State::COORD_OBJECT, hit);
    derive(static_cast<Carpaint_state*>(brdf_state), p, state.get_scalar(SHADER::State_sym::RAY_LENGTH));
}

// A Schlick-like blend with a free exponent, taken at the half vector. Reflectances 0.05 and 0.95,
// a cosine of 0.5 and an exponent of 5 give 0.05 + 0.9 * 0.03125 = 0.078.
Spectrum Carpaint_brdf::coat_reflectance(const Carpaint_state& s, const Vector& out_dir, const Vector& in_dir)
{
    Vector h = out_dir + in_dir;
    const float inv = 1.0f / std::sqrt(dot(h, h));
    // Opposite directions sum to zero and make inv infinite; h then stays zero and u becomes 1,
    // which selects the grazing reflectance.
    if (std::isfinite(inv))
        h = h * inv;
    // Rounding can put the cosine above 1, and a negative base under a fractional exponent gives
    // NaN; hence the max.
    const float u = std::pow(std::max(1.0f - std::fabs(dot(out_dir, h)), 0.0f), s.coat_exponent);
    Spectrum f;
    for (int c = 0; c < 3; ++c)
        f[c] = s.coat_normal_reflectance[c] + (s.coat_grazing_reflectance[c] - s.coat_normal_reflectance[c]) * u;
    return f;
}

unsigned Carpaint_brdf::get_components(const Brdf_geom& geom, const Brdf_state& state) const
{
    const Carpaint_state& s = paint_state(state);
    unsigned set = m_base_layer.diffuse_lobe().get_components(geom, s.base_layer.diffuse_state) |
                   m_base_layer.glossy_lobe().get_components(geom, s.base_layer.glossy_state);
    if (!is_black(s.coat_normal_reflectance) || !is_black(s.coat_grazing_reflectance))
        set |= SHADER::SPECULAR_REFLECTION;
    return set;
}

namespace {

// What the value of a pair needs that depends on out_dir alone.
struct Out_terms
{
    bool diffuse_on;
    bool glossy_on;
    Spectrum diffuse;      // the diffuse value toward the eye, whose colour follows out_dir
    float adjoint_diffuse; // the factor of the diffuse value from the lights
};

Out_terms out_terms(const Brdf_geom& geom, const Carpaint_state& s, const Vector& out_dir, bool adjoint)
{
    Out_terms t;
    t.diffuse_on = s.base_layer.diffuse_weight > 0.0f;
    t.glossy_on = s.base_layer.glossy_weight > 0.0f;
    // In adjoint calls the diffuse colour follows in_dir and cannot be shared by the entries, so
    // paint_value works it out per pair.
    t.diffuse = adjoint ? Spectrum(0.0f) : Bilambert_brdf::blended_color(geom, s.base_layer.diffuse_state, out_dir) * INV_PI;
    t.adjoint_diffuse = std::fabs(dot(out_dir, geom.normal) * INV_PI / dot(out_dir, geom.normal_geom));
    return t;
}

// The base layer's value (the two lobes as the combination sums them) under the coat's
// transmission, for the parts the mask names.
inline Spectrum paint_value(const Brdf_geom& geom, const Carpaint_state& s, const Out_terms& t, const Vector& out_dir,
                            const Vector& in_dir, bool adjoint, unsigned mask)
{
    const bool same = same_side(geom.normal_geom, out_dir, in_dir);
    Spectrum sum(0.0f);
    if (t.diffuse_on && same && (mask & SHADER::DIFFUSE_REFLECTION))
        sum += adjoint ? Bilambert_brdf::blended_color(geom, s.base_layer.diffuse_state, in_dir) * t.adjoint_diffuse
                       : t.diffuse;
    if (t.glossy_on && same && (mask & SHADER::GLOSSY_REFLECTION)) {
        const Phong_state& g = s.base_layer.glossy_state;
        sum += g.color * phong_value(geom, out_dir, in_dir, g.exponent, adjoint);
    }
    return one_minus(Carpaint_brdf::coat_reflectance(s, out_dir, in_dir)) * sum;
}

} // namespace

void Carpaint_brdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                         Spectrum* value, bool adjoint, unsigned mask) const
{
    const Carpaint_state& s = paint_state(state);
    // Starts at 1 because the lobes multiply into the value they are given. The coat's own
    // reflection is a delta and adds nothing to a given pair of directions.
    Spectrum sum(1.0f);
    m_base_layer.Carpaint_base::eval(geom, s.base_layer, out_dir, in_dir, &sum, adjoint, mask);
    *value *= one_minus(coat_reflectance(s, out_dir, in_dir)) * sum;
}

void Carpaint_brdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector* in_dirs, Spectrum* values, const unsigned* masks, unsigned count,
                              bool adjoint) const
{
    const Carpaint_state& s = paint_state(state);
    const Out_terms t = out_terms(geom, s, out_dir, adjoint);
    for (unsigned i = 0; i < count; ++i)
        values[i] *= paint_value(geom, s, t, out_dir, in_dirs[i], adjoint, masks[i]);
}

void Carpaint_brdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                              const Vector* in_dirs, Spectrum* values, unsigned count, bool adjoint,
                              unsigned mask) const
{
    if ((mask & get_component_flags()) == 0) {
        for (unsigned i = 0; i < count; ++i)
            values[i] = Spectrum(0.0f);
        return;
    }
    const Carpaint_state& s = paint_state(state);
    const Out_terms t = out_terms(geom, s, out_dir, adjoint);
    if (adjoint) {
        for (unsigned i = 0; i < count; ++i)
            values[i] *= paint_value(geom, s, t, out_dir, in_dirs[i], adjoint, mask);
        return;
    }
    // Toward the eye, the common case, in blocks: first the cosines of every entry, in loops
    // without calls or branches that the compiler can run on vector lanes, then the powers,
    // then the values, as paint_value computes them.
    const bool diffuse = t.diffuse_on && (mask & SHADER::DIFFUSE_REFLECTION);
    const bool glossy = t.glossy_on && (mask & SHADER::GLOSSY_REFLECTION);
    const Phong_state& g = s.base_layer.glossy_state;
    const float n = lobe_exponent(g.exponent);
    const Vector r = phong_mirror(geom.normal, out_dir);
    const float out_side = dot(out_dir, geom.normal_geom);
    const unsigned block = 16;
    float lobe_cos[block], coat_base[block], lobe[block], coat[block];
    bool same[block];
    for (unsigned first = 0; first < count; first += block) {
        // The last block may be short: a count of 40 runs as 16, 16 and 8.
        const unsigned m = std::min(block, count - first);
        const Vector* in = in_dirs + first;
        for (unsigned j = 0; j < m; ++j) {
            same[j] = out_side * dot(in[j], geom.normal_geom) > 0.0f;
            lobe_cos[j] = std::max(dot(r, in[j]), 0.0f);
            // These steps repeat coat_reflectance, split so that the power runs in the next loop;
            // a change to one has to be made in the other as well.
            Vector h = out_dir + in[j];
            const float inv = 1.0f / std::sqrt(dot(h, h));
            if (std::isfinite(inv))
                h = h * inv;
            coat_base[j] = std::max(1.0f - std::fabs(dot(out_dir, h)), 0.0f);
        }
        for (unsigned j = 0; j < m; ++j) {
            // 0.15915494 is 1 / (2 pi), so the factor is the Phong normalisation (n + 2) / (2 pi).
            lobe[j] = glossy && same[j] ? (n + 2.0f) * lobe_power(lobe_cos[j], n) * 0.15915494f : 0.0f;
            coat[j] = std::pow(coat_base[j], s.coat_exponent);
        }
        for (unsigned j = 0; j < m; ++j) {
            Spectrum sum(0.0f);
            if (diffuse && same[j])
                sum += t.diffuse;
            if (glossy && same[j])
                sum += g.color * lobe[j];
            Spectrum f;
            for (int c = 0; c < 3; ++c)
                f[c] = s.coat_normal_reflectance[c] +
                       (s.coat_grazing_reflectance[c] - s.coat_normal_reflectance[c]) * coat[j];
            values[first + j] *= one_minus(f) * sum;
        }
    }
}

float Carpaint_brdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                         bool adjoint, unsigned mask) const
{
    const Carpaint_state& s = paint_state(state);
    const float a = coat_weight(s);
    const float w[2] = {1.0f - a, a};
    const float b = SHADER::component_sum(w, layer_types, 2, mask);
    if (!(b > 0.0f))
        return 0.0f;
    // The coat is a delta and adds no density, so what remains is the base layer's density times
    // its share of the weights. With a = 0.52 and b = 1 it counts 0.48.
    return m_base_layer.Carpaint_base::pdf(geom, s.base_layer, out_dir, in_dir, adjoint, mask) * (1.0f - a) / b;
}

unsigned Carpaint_brdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                               double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    const Carpaint_state& s = paint_state(state);
    const float a = coat_weight(s);
    const float w[2] = {1.0f - a, a};
    // The caller's numbers stay as they were; the first is rescaled in a copy to drive the layer.
    double numbers[3] = {samples[0], samples[1], samples[2]};
    float sum = 0.0f;
    const unsigned layer = SHADER::choose_component_reuse(w, layer_types, 2, mask, &numbers[0], &sum);

    if (layer == 1) {
        Spectrum local(1.0f);
        const unsigned r = m_coat.Specular_brdf::sample(geom, s.coat, out_dir, in_dir, numbers, &local, pdf, adjoint,
                                                       mask);
        if (r == 0)
            return fail(in_dir, value);
        // The mirror lobe is white, so the coat's colour enters here, once in_dir is known.
        local *= coat_reflectance(s, out_dir, *in_dir);
        *value *= local * (sum / a);
        if (pdf)
            *pdf *= a / sum;
        return r;
    }
    if (layer != 0)
        return fail(in_dir, value);

    const Carpaint_base::State& base = s.base_layer;
    const float lobe_weights[2] = {base.diffuse_weight, base.glossy_weight};
    float sum2 = 0.0f;
    // The rescaled first number picks the lobe, while numbers[1] and numbers[2] remain for the
    // direction.
    const unsigned lobe = SHADER::choose_component(lobe_weights, lobe_types, 2, numbers[0], mask, &sum2);
    Spectrum local(1.0f);
    float density = 0.0f;
    // Stays null when the caller wants no density; the other lobe's pdf is then skipped as well.
    float* lobe_pdf = pdf ? &density : nullptr;
    if (lobe == 0) {
        if (!m_base_layer.diffuse_lobe().Bilambert_brdf::sample(geom, base.diffuse_state, out_dir, in_dir, numbers,
                                                                  &local, lobe_pdf, adjoint, mask))
            return fail(in_dir, value);
        // Makes up for the chance of having picked this lobe: with sum2 = 1 and a weight of 0.556
        // the value grows by 1.8.
        local *= sum2 / base.diffuse_weight;
        if (pdf) {
            // The glossy lobe could have produced this direction too, so its weighted density
            // joins the mixture; the branch below does the same with the roles swapped.
            const float other = base.glossy_weight > 0.0f
                                    ? base.glossy_weight * m_base_layer.glossy_lobe().Phong_brdf::pdf(
                                                               geom, base.glossy_state, out_dir, *in_dir, adjoint, mask)
                                    : 0.0f;
            *pdf = (base.diffuse_weight * density + other) / sum2;
        }
    } else if (lobe == 1) {
        if (!m_base_layer.glossy_lobe().Phong_brdf::sample(geom, base.glossy_state, out_dir, in_dir, numbers, &local,
                                                             lobe_pdf, adjoint, mask))
            return fail(in_dir, value);
        local *= sum2 / base.glossy_weight;
        if (pdf) {
            const float other =
                base.diffuse_weight > 0.0f
                    ? base.diffuse_weight * m_base_layer.diffuse_lobe().Bilambert_brdf::pdf(
                                                geom, base.diffuse_state, out_dir, *in_dir, adjoint, mask)
                    : 0.0f;
            *pdf = (base.glossy_weight * density + other) / sum2;
        }
    } else {
        return fail(in_dir, value);
    }
    *value *= one_minus(coat_reflectance(s, out_dir, *in_dir)) * local * (sum / (1.0f - a));
    // The base layer's share turns the lobe mixture into the same density that pdf reports.
    if (pdf)
        *pdf *= (1.0f - a) / sum;
    return lobe_types[lobe];
}

} // namespace BRDF
} // namespace QV
