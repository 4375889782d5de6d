/*
 * Evaluates and samples a constant diffuse lobe, in reflection or transmission, and a pair of both
 * that shares one colour. Densities are per projected solid angle, so the cosine-weighted draw of
 * concentric_direction has the constant density 1 / PI, and a draw's weight is the colour itself.
 * Values are multiplied into what the caller passes and set to zero where the lobe does not
 * answer. The scalar and batched forms follow the same rules, the batched ones working out once
 * what out_dir decides. The pair runs both lobes on one state and corrects for the choice between
 * them.
 */
#include "softshader/bsdf/lambert.h"

#include "softshader/runtime/brdf_types.h"

#include <cmath>

namespace QV {
namespace BRDF {

namespace {

const Lambert_state& lambert_state(const Brdf_state& state) { return static_cast<const Lambert_state&>(state); }

// |cos to the shading normal / cos to the geometric normal| of out_dir: what the adjoint
// transport gains from a shading normal bent away from the surface.
float adjoint_factor(const Brdf_geom& geom, const Vector& out_dir)
{
    return std::fabs(dot(out_dir, geom.normal) / dot(out_dir, geom.normal_geom));
}

} // namespace

// Maps the unit square to the unit disc in concentric rings, then lifts the point to the
// hemisphere about +y. Points uniform on the disc become cosine-weighted directions. For (0.25,
// 0), a is 0.5 and b is 0, so r is 0.5 and phi is 3 * PI / 2, which gives (-0.5, 0.866, 0).
Vector concentric_direction(double u1, double u2)
{
    const float x1 = float(u1), x2 = float(u2);
    // This draw lands on the disc's centre, where both branches below would divide zero by zero.
    if (x1 == 0.0f && x2 == 0.0f)
        return Vector(0.0f, 1.0f, 0.0f);
    // The square is wrapped around its corner instead of shifted: inputs below 0.5 go to 0..1 and
    // the others to -1..0, so 0.75 becomes 1.5 and then -0.5.
    float a = 2.0f * x1, b = 2.0f * x2;
    if (a >= 1.0f)
        a -= 2.0f;
    if (b >= 1.0f)
        b -= 2.0f;
    float r, phi;
    // True where a is larger in size than b, so the division is by the larger of the two and the
    // angle stays within PI / 4 of its axis. r keeps its sign, which covers the opposite wedge
    // without a case of its own.
    if ((a > -b) != (a < b)) {
        r = a;
        phi = 4.712389f - b * 0.7853982f / a;
    } else {
        r = b;
        phi = 3.1415927f + a * 0.7853982f / b;
    }
    // On the rim the direction would lie in the tangent plane, or rounding would put a negative
    // number under the root; the pole is returned instead. An input of 0.5 reaches this, since it
    // wraps to -1.
    const float rest = 1.0f - r * r;
    if (rest <= 0.0f)
        return Vector(0.0f, 1.0f, 0.0f);
    return Vector(r * std::sin(phi), std::sqrt(rest), r * std::cos(phi));
}

Lambert_bxdf::Lambert_bxdf(unsigned components_) : Abstract_brdf(sizeof(Lambert_state), components_) {}

// A black colour reports no components, which tells the caller there is nothing to evaluate.
unsigned Lambert_bxdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return is_black(lambert_state(state).color) ? 0 : get_component_flags();
}

void Lambert_bxdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                        Spectrum* value, bool adjoint, unsigned mask) const
{
    // Overwrites instead of multiplying, so whatever the caller passed in is cleared.
    if (!responds(geom.normal_geom, out_dir, in_dir, mask)) {
        *value = Spectrum(0.0f);
        return;
    }
    const float k = adjoint
                        ? std::fabs(dot(out_dir, geom.normal) * INV_PI / dot(out_dir, geom.normal_geom))
                        : INV_PI;
    *value *= lambert_state(state).color * k;
}

void Lambert_bxdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                             const Vector* in_dirs, Spectrum* values, const unsigned* masks, unsigned count,
                             bool adjoint) const
{
    // The scale depends on out_dir and the state alone, so one value serves the whole batch.
    const Spectrum scale = lambert_state(state).color * (INV_PI * (adjoint ? adjoint_factor(geom, out_dir) : 1.0f));
    for (unsigned i = 0; i < count; ++i) {
        if (responds(geom.normal_geom, out_dir, in_dirs[i], masks[i]))
            values[i] *= scale;
        else
            values[i] = Spectrum(0.0f);
    }
}

void Lambert_bxdf::eval_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                             const Vector* in_dirs, Spectrum* values, unsigned count, bool adjoint,
                             unsigned mask) const
{
    const Spectrum scale = lambert_state(state).color * (INV_PI * (adjoint ? adjoint_factor(geom, out_dir) : 1.0f));
    // Whether the lobe answers depends only on the side of each entry: both answers are known
    // before the loop, which then needs no call.
    const bool on_same = takes_part(mask & ~SHADER::TRANSMISSION_COMPONENTS);
    // Entries on the other side can be answered by transmission alone, so the reflection bits are
    // taken out of the mask.
    const bool on_other = takes_part(mask & ~SHADER::REFLECTION_COMPONENTS);
    // Equal answers mean the side makes no difference, and the batch is scaled or cleared as a
    // whole.
    if (on_same == on_other) {
        for (unsigned i = 0; i < count; ++i)
            values[i] = on_same ? values[i] * scale : Spectrum(0.0f);
        return;
    }
    // Copies, since a store into values could otherwise alias them and force a reload per entry.
    const Vector normal = geom.normal_geom;
    const float out_side = dot(out_dir, normal);
    for (unsigned i = 0; i < count; ++i) {
        // A product of zero, a direction in the tangent plane, counts as the other side.
        const bool same = out_side * dot(in_dirs[i], normal) > 0.0f;
        // on_same and on_other differ here, so one comparison covers both cases: a reflecting lobe
        // scales entries on the same side, a transmitting one those on the other.
        values[i] = same == on_same ? values[i] * scale : Spectrum(0.0f);
    }
}

// The integral of color / PI times the cosine over the hemisphere is the colour itself, so no
// samples are drawn. The adjoint factor depends on out_dir alone and comes out of the integral.
Spectrum Lambert_bxdf::eval_hemi(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                 SAMP::Sample_sequence*, unsigned, bool adjoint, unsigned mask) const
{
    if (!takes_part(mask))
        return Spectrum(0.0f);
    const Spectrum& color = lambert_state(state).color;
    return adjoint ? color * adjoint_factor(geom, out_dir) : color;
}

void Lambert_bxdf::eval_hemi_simd(const Brdf_geom&, const Brdf_state& state, const Vector&,
                                  SAMP::Sample_sequence**, unsigned, Spectrum* values, const unsigned* masks,
                                  unsigned count, bool) const
{
    const Spectrum& color = lambert_state(state).color;
    for (unsigned i = 0; i < count; ++i)
        values[i] = takes_part(masks[i]) ? color : Spectrum(0.0f);
}

float Lambert_bxdf::pdf(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector& in_dir, bool,
                        unsigned mask) const
{
    // Callers without geometry (a zero normal) get the density of the lobe itself.
    const unsigned effective =
        is_zero(geom.normal_geom) ? mask : side_mask(geom.normal_geom, out_dir, in_dir, mask);
    // The drawn density cos / PI per solid angle, divided by the cosine, leaves this constant.
    return takes_part(effective) ? INV_PI : 0.0f;
}

void Lambert_bxdf::pdf_simd(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector* in_dirs,
                            float* pdfs, const unsigned* masks, unsigned count, bool) const
{
    for (unsigned i = 0; i < count; ++i)
        pdfs[i] = responds(geom.normal_geom, out_dir, in_dirs[i], masks[i]) ? INV_PI : 0.0f;
}

void Lambert_bxdf::pdf_simd(const Brdf_geom& geom, const Brdf_state&, const Vector& out_dir, const Vector* in_dirs,
                            float* pdfs, unsigned count, bool, unsigned mask) const
{
    for (unsigned i = 0; i < count; ++i)
        pdfs[i] = responds(geom.normal_geom, out_dir, in_dirs[i], mask) ? INV_PI : 0.0f;
}

// Draws about +y, turns the result into the surface frame and flips it to the proper side last.
// samples[0] is not used; Lambert_bsdf spends it on its choice of lobe. A failed draw returns 0
// and leaves pdf unwritten.
unsigned Lambert_bxdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                              double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    if (!takes_part(mask)) {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    const Vector d = concentric_direction(samples[1], samples[2]);
    const float c = dot(out_dir, geom.normal_geom);
    const Spectrum& color = lambert_state(state).color;
    // The adjoint draws about the geometric normal, so the direction cannot dip under the surface
    // and needs no test. The bent shading normal enters through the weight instead.
    if (adjoint) {
        *in_dir = SHADER::to_world(d, geom.normal_geom, geom.tangent_geom, geom.binormal_geom);
        *value *= color * std::fabs(dot(out_dir, geom.normal) / c);
    } else {
        *in_dir = SHADER::to_world(d, geom.normal, geom.tangent, geom.binormal);
        // A draw about the shading normal can fall below the real surface. The test has to come
        // before the flip, while both vectors still refer to the unflipped normal.
        if (dot(*in_dir, geom.normal_geom) <= 0.0f) {
            *in_dir = Vector();
            *value = Spectrum(0.0f);
            return 0;
        }
        *value *= color;
    }
    // Reflection flips when out_dir is below the surface, transmission when it is not. With c =
    // 0.5 a reflected direction stays above and a transmitted one is turned below.
    if ((c < 0.0f) == !is_transmission())
        *in_dir = -*in_dir;
    if (pdf)
        *pdf = INV_PI;
    return get_component_flags();
}

// masks may be null when the caller has already checked a common mask. Both sample_simd forms end
// up here and write the densities themselves.
void Lambert_bxdf::sample_batch(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                                Vector* in_dirs, double* samples, Spectrum* values, unsigned* sampled_components,
                                const unsigned* masks, unsigned count, bool adjoint) const
{
    const float c = dot(out_dir, geom.normal_geom);
    const bool flip = (c < 0.0f) == !is_transmission();
    const Spectrum& color = lambert_state(state).color;
    Vector up = adjoint ? geom.normal_geom : geom.normal;
    const Vector& axis_x = adjoint ? geom.tangent_geom : geom.tangent;
    const Vector& axis_z = adjoint ? geom.binormal_geom : geom.binormal;
    Vector test_normal = geom.normal_geom;
    // Turning the normals up front spares a flip per entry. The tangent axes stay as they are, so
    // the same numbers can give another direction than sample does, but the lobe is symmetric
    // about its axis and the distribution is unchanged.
    if (flip) {
        up = -up;
        test_normal = -test_normal;
    }
    const Spectrum weight = adjoint ? color * std::fabs(dot(out_dir, geom.normal) / c) : color;
    for (unsigned i = 0; i < count; ++i) {
        if (masks && !takes_part(masks[i])) {
            in_dirs[i] = Vector();
            values[i] = Spectrum(0.0f);
            sampled_components[i] = 0;
            continue;
        }
        sampled_components[i] = get_component_flags();
        // Each entry owns three numbers, the first of which is skipped, as in sample.
        const Vector d = concentric_direction(samples[3 * i + 1], samples[3 * i + 2]);
        in_dirs[i] = axis_x * d.x + up * d.y + axis_z * d.z;
        // up and test_normal were flipped together, so one comparison serves both sides. The
        // adjoint draws about the geometric normal and skips it.
        if (!adjoint && dot(in_dirs[i], test_normal) <= 0.0f) {
            in_dirs[i] = Vector();
            values[i] = Spectrum(0.0f);
            sampled_components[i] = 0;
            continue;
        }
        values[i] *= weight;
    }
}

void Lambert_bxdf::sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                               Vector* in_dirs, double* samples, Spectrum* values, float* pdfs,
                               unsigned* sampled_components, const unsigned* masks, unsigned count,
                               bool adjoint) const
{
    sample_batch(geom, state, out_dir, in_dirs, samples, values, sampled_components, masks, count, adjoint);
    if (pdfs)
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = INV_PI;
}

void Lambert_bxdf::sample_simd(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir,
                               Vector* in_dirs, double* samples, Spectrum* values, float* pdfs,
                               unsigned* sampled_components, unsigned count, bool adjoint, unsigned mask) const
{
    if (!takes_part(mask)) {
        for (unsigned i = 0; i < count; ++i) {
            in_dirs[i] = Vector();
            values[i] = Spectrum(0.0f);
            sampled_components[i] = 0;
        }
        return;
    }
    // The common mask was tested above, so null spares the test per entry.
    sample_batch(geom, state, out_dir, in_dirs, samples, values, sampled_components, nullptr, count, adjoint);
    if (pdfs)
        for (unsigned i = 0; i < count; ++i)
            pdfs[i] = INV_PI;
}

namespace {

// An even choice between the lobes. pdf and sample below repeat the 0.5 as a literal, so the three
// have to change together.
const float bsdf_pmf[2] = {0.5f, 0.5f};
const unsigned bsdf_types[2] = {SHADER::DIFFUSE_REFLECTION, SHADER::DIFFUSE_TRANSMISSION};

} // namespace

Lambert_bsdf::Lambert_bsdf()
    : Abstract_brdf(sizeof(Lambert_state), SHADER::DIFFUSE_REFLECTION | SHADER::DIFFUSE_TRANSMISSION)
{
}

// The two lobes share the colour, so halving it keeps their sum at the original amount. It changes
// the state in place, and a second run would halve it again.
void Lambert_bsdf::init_state(const SHADER::State&, const Brdf_geom&, Brdf_state* brdf_state) const
{
    static_cast<Lambert_state*>(brdf_state)->color *= 0.5f;
}

unsigned Lambert_bsdf::get_components(const Brdf_geom&, const Brdf_state& state) const
{
    return is_black(lambert_state(state).color) ? 0 : get_component_flags();
}

void Lambert_bsdf::eval(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                        Spectrum* value, bool adjoint, unsigned mask) const
{
    // Each lobe gets a value of its own because a lobe that does not answer overwrites its value
    // with zero, which would wipe out the caller's and the other lobe's.
    Spectrum reflected(1.0f), transmitted(1.0f);
    m_reflection.eval(geom, state, out_dir, in_dir, &reflected, adjoint, mask);
    m_transmission.eval(geom, state, out_dir, in_dir, &transmitted, adjoint, mask);
    *value *= reflected + transmitted;
}

float Lambert_bsdf::pdf(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, const Vector& in_dir,
                        bool adjoint, unsigned mask) const
{
    const float sum = SHADER::component_sum(bsdf_pmf, bsdf_types, 2, mask);
    if (sum <= 0.0f)
        return 0.0f;
    // Dividing by sum accounts for a limited mask: with both lobes allowed a side has half of 1 /
    // PI, with one allowed that lobe has the full 1 / PI.
    return (0.5f * m_reflection.pdf(geom, state, out_dir, in_dir, adjoint, mask) +
            0.5f * m_transmission.pdf(geom, state, out_dir, in_dir, adjoint, mask)) /
           sum;
}

unsigned Lambert_bsdf::sample(const Brdf_geom& geom, const Brdf_state& state, const Vector& out_dir, Vector* in_dir,
                              double* samples, Spectrum* value, float* pdf, bool adjoint, unsigned mask) const
{
    float sum = 0.0f;
    const unsigned chosen = SHADER::choose_component(bsdf_pmf, bsdf_types, 2, samples[0], mask, &sum);
    unsigned result = 0;
    if (chosen == 0)
        result = m_reflection.sample(geom, state, out_dir, in_dir, samples, value, pdf, adjoint, mask);
    else if (chosen == 1)
        result = m_transmission.sample(geom, state, out_dir, in_dir, samples, value, pdf, adjoint, mask);
    else {
        *in_dir = Vector();
        *value = Spectrum(0.0f);
        return 0;
    }
    if (result != 0) {
        // The lobe was chosen with probability 0.5 / sum, so the value is divided by that and the
        // density multiplied by it. With both lobes allowed f is 2, which makes up for the halved
        // colour; with one allowed f is 1.
        const float f = sum / 0.5f;
        *value *= f;
        if (pdf)
            *pdf /= f;
    }
    return result;
}

} // namespace BRDF
} // namespace QV
