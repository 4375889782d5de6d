/*
 * Holds what the lights have in common: the data taken from the description, the ownership of the
 * EDF, and the code that turns a light's raw samples into radiance. The sampling wrappers call the
 * virtual sampler, store the point in the state, then ask for the exitance there and divide by the
 * density. estimate_power averages such samples, while eval_contribution weighs the exitance by
 * the EDF, the cosine and the distance for a point already in the state.
 */
#include "raytrace/swrclight/swrclight_light.h"

#include "raytrace/swrclight/swrclight_lambert_edf.h"
#include "raytrace/swrclight/swrclight_parallel_edf.h"
#include "raytrace/swrclight/swrclight_point_edf.h"
#include "raytrace/swrclight/swrclight_spot_edf.h"

#include <cmath>
#include <limits>

namespace QV {
namespace SWRCLIGHT {

namespace {

bool is_finite(float x) { return std::isfinite(x); }

// Mirrors the digits of i in the given base about the radix point: 6 is 110 in base 2, which gives
// 0.011, or 0.375. Zero gives 0.
double radical_inverse(unsigned i, unsigned base)
{
    double inv = 1.0 / base, f = inv, r = 0;
    while (i > 0) {
        r += f * (i % base);
        i /= base;
        f *= inv;
    }
    return r;
}

double fraction(double x) { return x - std::floor(x); }

} // namespace

bool normalize_safe(Vector* v)
{
    const float inv = 1.0f / std::sqrt(dot(*v, *v));
    if (!is_finite(inv))
        return false;
    *v = *v * inv;
    return true;
}

// The translation in row 3 is left out, so this suits directions and edges but not positions.
Vector world_vector(const Light_desc& desc, double x, double y, double z)
{
    const double* m = desc.transform;
    return Vector(float(x * m[0] + y * m[4] + z * m[8]), float(x * m[1] + y * m[5] + z * m[9]),
                  float(x * m[2] + y * m[6] + z * m[10]));
}

// The NaN spread fails a test such as m_spread_cos > 0, so it counts as no usable spread.
Light::Light() : m_position(0.0f), m_direction(0.0f), m_spread_cos(std::numeric_limits<float>::quiet_NaN()) {}

Light::Light(const Light_desc& desc)
    : m_at_infinity((desc.flags & FLAG_AT_INFINITY) != 0), m_visible((desc.flags & FLAG_VISIBLE) != 0),
      m_position(float(desc.transform[12]), float(desc.transform[13]), float(desc.transform[14])),
      m_direction(0.0f), m_spread_cos(desc.spread_cos), m_power(desc.colour), m_input_is_power(desc.input_is_power),
      m_light_def(desc.def)
{
    // Brings the colour to the quantity the rest of the class works with: a point's is multiplied
    // by 4 pi, a spot's or area's by pi. An area colour that is already a power is kept, and
    // get_radiant_exitance_fallback divides it by the area instead.
    switch (desc.emission) {
    case EMIT_POINT:
        m_power = m_power * 12.566371f;
        break;
    case EMIT_AREA:
        if (!m_input_is_power)
            m_power = m_power * 3.1415927f;
        break;
    case EMIT_SPOT:
        m_power = m_power * 3.1415927f;
        break;
    default:
        break;
    }
}

Light::~Light() = default;

unsigned Light::sample_light_opt(const double* u, const Vector&, const Vector&, Vector* point, Vector* normal,
                                 float* density) const
{
    return sample_light(u, point, normal, density);
}

float Light::pdf_light_opt(const Vector&, const Vector&, const Vector& point) const { return pdf_light(point); }

// m_edf is only a view of the owned object, so the two must change together. A null edf leaves the
// light without a distribution, and eval_contribution then gives black.
void Light::set_owned_edf(std::unique_ptr<SHADER::Brdf> edf)
{
    m_owned_edf = std::move(edf);
    m_edf = m_owned_edf.get();
}

void Light::make_edf(std::uint32_t emission)
{
    switch (emission) {
    case EMIT_POINT:
        set_owned_edf(std::unique_ptr<SHADER::Brdf>(new Point_edf()));
        break;
    case EMIT_AREA:
        set_owned_edf(std::unique_ptr<SHADER::Brdf>(new Lambert_edf()));
        break;
    case EMIT_SPOT:
        set_owned_edf(std::unique_ptr<SHADER::Brdf>(new Spot_edf()));
        break;
    case EMIT_PARALLEL:
        set_owned_edf(std::unique_ptr<SHADER::Brdf>(new Parallel_edf()));
        break;
    default:
        set_owned_edf(nullptr);
        break;
    }
}

Spectrum Light::get_radiant_exitance_fallback() const
{
    if (m_input_is_power && m_area > 0)
        return m_power * (1.0f / m_area);
    return m_power;
}

Spectrum Light::get_radiant_exitance(SHADER::State* state) const
{
    Spectrum e(0.0f);
    // The cast yields null both for a null state and for one that does not offer the interface, so
    // neither needs a check of its own.
    if (auto* source = dynamic_cast<Exitance_source*>(state))
        if (source->eval_radiant_exitance(m_light_def, &e))
            return e;
    return m_power;
}

void Light::init_state(SHADER::State* state) const
{
    if (!state)
        return;
    state->set_scalar(SHADER::State_sym::LIGHT_SPREAD_COS, m_spread_cos);
    state->set_vector3(SHADER::State_sym::LIGHT_DIRECTION, m_direction);
}

unsigned Light::sample_light(const double* u, Vector* point, Vector* normal, SHADER::State* state,
                             Spectrum* radiance, float* density) const
{
    // Locals stand in for the outputs because the caller may pass null for them, while the light's
    // own sampler may write through them unchecked. They also hold defined values when a sampler
    // returns 0 without writing.
    Vector n(0.0f);
    float d = 1.0f;
    const unsigned code = sample_light(u, point, &n, &d);
    if (density)
        *density = d;
    if (normal)
        *normal = n;
    // The point must be in the state before the exitance is asked for, since a shader evaluates it
    // at that point.
    if (state) {
        state->set_vector3(SHADER::State_sym::LIGHT_POINT, *point);
        state->set_vector3(SHADER::State_sym::LIGHT_NORMAL, n);
    }
    *radiance = get_radiant_exitance(state);
    if (d != SHADER::Brdf::DIRAC_DELTA)
        *radiance = *radiance * (1.0f / d);
    return code;
}

unsigned Light::sample_light_opt(const double* u, const Vector& p, const Vector& sn, Vector* point, Vector* normal,
                                 SHADER::State* state, Spectrum* radiance, float* density) const
{
    Vector n(0.0f);
    float d = 1.0f;
    // A code of 0 means the light has nothing to offer this shading point. The point is then
    // whatever the caller passed in, so the code has to be tested before the radiance is used.
    const unsigned code = sample_light_opt(u, p, sn, point, &n, &d);
    if (density)
        *density = d;
    if (normal)
        *normal = n;
    if (state) {
        state->set_vector3(SHADER::State_sym::LIGHT_POINT, *point);
        state->set_vector3(SHADER::State_sym::LIGHT_NORMAL, n);
    }
    *radiance = get_radiant_exitance(state);
    if (d != SHADER::Brdf::DIRAC_DELTA)
        *radiance = *radiance * (1.0f / d);
    return code;
}

Spectrum Light::estimate_power(SHADER::State* state, SAMP::Sample_sequence* sequence, unsigned n) const
{
    if (n == 0)
        n = 1;
    Spectrum sum(0.0f);
    unsigned used = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Without a sequence each first number sits in the middle of its stratum: for n = 4 and i
        // = 1 it is (1 + 0.5) / 4 = 0.375. With one, a fresh shift is drawn for every point.
        double shift[3] = {0.5, 0.0, 0.0};
        if (sequence)
            sequence->sample(shift, 3);
        const double u[3] = {(i + fraction(shift[0])) / n, fraction(radical_inverse(i, 2) + shift[1]),
                             fraction(radical_inverse(i, 3) + shift[2])};
        Vector point(0.0f);
        Spectrum radiance(0.0f);
        float density = 1.0f;
        if (!sample_light(u, &point, nullptr, state, &radiance, &density))
            continue;
        // A delta light's exitance is its power.
        if (density == SHADER::Brdf::DIRAC_DELTA)
            return radiance;
        // The wrapper has divided by the density once already: that is exitance times area
        // for a uniform draw, the power.
        sum += radiance;
        ++used;
    }
    // Divides by n and not by used, because a failed draw counts as a zero. With one failure in
    // four, three values are summed and divided by 4.
    return used ? sum * (1.0f / n) : Spectrum(0.0f);
}

Spectrum eval_contribution(const Light& light, SHADER::State* state)
{
    Spectrum e = light.get_radiant_exitance(state);
    const SHADER::Brdf* edf = light.get_edf();
    if (!edf || !state)
        return Spectrum(0.0f);
    // The EDF's state lives in this stack block, which avoids an allocation. The size test has to
    // come before init, which would otherwise write past the end; a larger state gives black.
    alignas(16) unsigned char block[64] = {};
    auto* brdf_state = reinterpret_cast<SHADER::Brdf_state*>(block);
    SHADER::Brdf_geom geom{};
    if (edf->get_state_size() > sizeof block)
        return Spectrum(0.0f);
    edf->init(state, &geom, brdf_state);
    const Vector w = state->get_vector3(SHADER::State_sym::LIGHT_TO_SURFACE);
    const unsigned components = edf->get_components(geom, *brdf_state) & 0x700u;
    // eval scales e in place. It is skipped for a purely specular distribution, because
    // Parallel_edf's eval would set e to zero.
    if (components != SHADER::SPECULAR_EMISSION)
        edf->eval(geom, *brdf_state, w, w, &e, false, 0x700u);
    if (light.get_area() != SHADER::Brdf::DIRAC_DELTA && components != SHADER::SPECULAR_EMISSION)
        e = e * dot(geom.normal, w);
    // Inverse square falloff: at distance 2 a quarter arrives. A light at infinity has no distance
    // to divide by.
    if (!light.is_at_infinity()) {
        const float d = state->get_scalar(SHADER::State_sym::LIGHT_DISTANCE);
        e = e * (1.0f / (d * d));
    }
    return e;
}

void make_safe_basis(const Vector& n, Vector* u, Vector* v)
{
    bool fallback = !normalize_safe(u) || !normalize_safe(v);
    if (!fallback && std::fabs(dot(*u, *v) - 1.0f) < 1e-6f)
        fallback = true;
    if (!fallback) {
        // u is rebuilt from v before the sign of v is settled, so u keeps its side whichever way v
        // turns. With n = (0, 0, 1), u = (1, 0, 0) and v = (0, 1, 0), the cross product gives (0,
        // -1, 0) and the test flips it back. The pair may therefore have either handedness.
        const Vector v_old = *v;
        *v = cross(*u, n);
        normalize_safe(v);
        *u = cross(n, *v);
        if (dot(*v, v_old) < 0)
            *v = -*v;
        return;
    }
    *u = std::fabs(n.y) > std::fabs(n.x) ? Vector(0, -n.z, n.y) : Vector(n.z, 0, -n.x);
    // The vector uses z and the larger of x and y, so for a unit n its squared length is at least
    // one half and it can be normalized.
    normalize_safe(u);
    *v = cross(*u, n);
}

} // namespace SWRCLIGHT
} // namespace QV
