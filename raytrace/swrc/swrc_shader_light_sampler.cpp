/*
 * Walks a list of lights and turns each into weighted samples for the shading point of a bound
 * state. The caller binds a state with set_state, calls begin, then get_next until the record is
 * no longer valid. Light_sample_iterator keeps the position, a light and a sample within it;
 * sample_light draws candidates from there until one passes the distance, spot and cone tests, and
 * get_next has the evaluator fill in contribution and shadow. The iterator moves on after each
 * delivered or rejected candidate, so successive calls continue where the last one stopped.
 */
#include "raytrace/swrc/swrc_shader_light_sampler.h"

#include <cmath>
#include <limits>

namespace QV {
namespace SWRC {

namespace {

// Stands in for infinity as a ray limit and light distance while staying finite. Its square
// overflows a float.
const float FAR_AWAY = 1e36f;
// Equals a distance of 0.001; closer light points are rejected before the division by the
// distance.
const float MIN_SQUARED_DISTANCE = 1e-6f;

Vector to_vector(const Vector3f& v)
{
    return Vector(v.x, v.y, v.z);
}

void copy3(const Vector& v, float* out)
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

void copy3(const Spectrum& s, float* out)
{
    out[0] = s[0], out[1] = s[1], out[2] = s[2];
}

} // namespace

// ---- Light_sample_iterator

void Light_sample_iterator::clear()
{
    m_lights = nullptr;
    m_index = 0;
    m_sample_index = 0;
    m_sample_count = 0;
    // The admit flags are the filter and are set from outside; the is flags describe the light
    // checked last.
    admit_infinite = admit_delta = admit_environment = true;
    is_infinite = is_delta = is_environment = false;
}

// Tests the light at the current index, which must be inside the list, and leaves its kind in the
// is flags. Infinite and delta are judged from the light's source alone, so a light without a
// source counts as neither.
bool Light_sample_iterator::is_allowed_light()
{
    const Swrc_light& l = light();
    is_infinite = l.source && l.source->is_at_infinity();
    is_delta = l.source && l.source->get_area() == SHADER::Brdf::DIRAC_DELTA;
    is_environment = l.environment;
    if ((is_infinite && !admit_infinite) || (is_delta && !admit_delta))
        return false;
    return admit_environment || !is_environment;
}

void Light_sample_iterator::skip_to_admitted()
{
    // A light without a sample budget has nothing to give.
    while (inside() && (light().area_samples == 0 || !is_allowed_light()))
        ++m_index;
    if (inside()) {
        m_sample_index = 0;
        // Only area lights and the environment draw more than one sample; a point of its own
        // gives the same sample every time, whatever a record from the wire says.
        const Swrc_light& l = light();
        m_sample_count = l.area_shape != AREA_NONE || l.environment ? l.area_samples : 1;
    }
}

void Light_sample_iterator::start(const Swrc_light_vector* lights)
{
    m_lights = lights;
    m_index = 0;
    skip_to_admitted();
}

// Drops whatever samples the current light has left, where advance gives up just one.
void Light_sample_iterator::next_light()
{
    if (!inside())
        return;
    ++m_index;
    skip_to_admitted();
}

void Light_sample_iterator::advance()
{
    if (!inside())
        return;
    // With a count of 4 the sample index runs 0, 1, 2, 3; the fourth call moves on to the next
    // admitted light, where it starts at 0 again.
    ++m_sample_index;
    if (m_sample_index < m_sample_count)
        return;
    ++m_index;
    skip_to_admitted();
}

// ---- Swrc_light_sampler

Swrc_light_sampler::Swrc_light_sampler(const Swrc_light_vector* lights, Light_sample_evaluator* evaluator,
                                       Environment_sampler* environment, const Light_sampler_options& options)
    : m_context_lights(lights), m_evaluator(evaluator), m_environment(environment), m_options(options)
{
}

// Leaves out m_state, m_sampling and m_lights, the three members set_state fills. The iterator is
// copied, so the position in the lights goes along.
Swrc_light_sampler::Swrc_light_sampler(const Swrc_light_sampler& other)
    : m_context_lights(other.m_context_lights), m_evaluator(other.m_evaluator),
      m_environment(other.m_environment), m_options(other.m_options), m_current_light(other.m_current_light),
      m_iterator(other.m_iterator), m_sample_number(other.m_sample_number), m_current(other.m_current),
      m_cone_axis(other.m_cone_axis), m_cone_set(other.m_cone_set), m_cone_cos(other.m_cone_cos),
      m_bsdf_request(other.m_bsdf_request), m_bsdf_value(other.m_bsdf_value), m_light_pdf(other.m_light_pdf),
      m_light_normal(other.m_light_normal)
{
    // A copy holds no reference on the state, so it is bound to none until set_state.
}

Swrc_light_sampler& Swrc_light_sampler::operator=(const Swrc_light_sampler& other)
{
    if (this == &other)
        return *this;
    // Unlike the copy constructor, assignment binds this sampler to the other's state too, with a
    // reference of its own that take_state adds.
    take_state(other.m_state);
    m_sampling = other.m_sampling;
    m_lights = other.m_lights;
    m_context_lights = other.m_context_lights;
    m_evaluator = other.m_evaluator;
    m_environment = other.m_environment;
    m_options = other.m_options;
    m_current_light = other.m_current_light;
    m_iterator = other.m_iterator;
    m_sample_number = other.m_sample_number;
    m_current = other.m_current;
    m_cone_axis = other.m_cone_axis;
    m_cone_set = other.m_cone_set;
    m_cone_cos = other.m_cone_cos;
    m_bsdf_request = other.m_bsdf_request;
    m_bsdf_value = other.m_bsdf_value;
    m_light_pdf = other.m_light_pdf;
    m_light_normal = other.m_light_normal;
    return *this;
}

Swrc_light_sampler::~Swrc_light_sampler()
{
    take_state(nullptr);
}

void Swrc_light_sampler::take_state(SHADER::State* state)
{
    // The new reference first, so that rebinding the same state never drops its last one.
    if (state)
        state->add_ref();
    if (m_state)
        m_state->release();
    m_state = state;
}

// A null state unbinds everything: without m_lights, get_next delivers only invalid records. Call
// this before begin, which starts the iterator on m_lights.
void Swrc_light_sampler::set_state(SHADER::State* state, SWRCLIB::Swrclib_sampling_context* sampling)
{
    take_state(state);
    m_sampling = state ? sampling : nullptr;
    m_lights = state ? m_context_lights : nullptr;
}

void Swrc_light_sampler::set_cone(const Vector& axis, float angle_degrees)
{
    m_cone_axis = axis;
    SHADER::normalize_in_place(&m_cone_axis);
    m_cone_set = true;
    // Keeps the cosine, so the test per sample is one dot product: 60 degrees gives 0.5, and
    // directions whose cosine with the axis is at least 0.5 pass. The factor is pi / 180.
    m_cone_cos = std::cos(angle_degrees * 0.017453292f);
}

// Also forgets the cone and the BSDF request, which begin leaves in place. With the cone cosine
// back at 0, the test in sample_light admits the hemisphere around the normal.
void Swrc_light_sampler::clear()
{
    take_state(nullptr);
    m_sampling = nullptr;
    m_lights = nullptr;
    m_bsdf_request = nullptr;
    m_iterator.clear();
    m_current_light = 0;
    m_sample_number = 0;
    m_current.valid = false;
    m_cone_set = false;
    m_cone_cos = 0.0f;
}

void Swrc_light_sampler::begin()
{
    // The environment's admission is settled before the first light is chosen, so that with
    // image-based lighting off no environment sample is ever drawn.
    m_iterator.admit_environment = m_options.image_based_lighting;
    m_iterator.start(m_lights);
    m_sample_number = 0;
    m_current.valid = false;
}

// Describes the current light sample as a child of the running sampling context: sample index of
// count, with its own dimensions counted from 0 and offset by the parent's. It points into
// m_sampling, so it must not outlive that context's current sample. Without a sampling context the
// default one is returned.
SAMP::Sample_context Swrc_light_sampler::child_context() const
{
    SAMP::Sample_context child;
    if (!m_sampling)
        return child;
    const SAMP::Sample_context& current = m_sampling->get_current();
    child.sampler = current.sampler;
    child.parent = &current;
    child.dimension = 0;
    child.index = m_iterator.sample_index();
    child.count = m_iterator.sample_count();
    child.offset = current.dimension;
    return child;
}

// Draws one point on an area light and returns how it was found: 0 for no sample, 1 for a point
// chosen on the light, 2 for a BSDF direction that hit the light. The caller needs the difference
// because in case 2 the density still belongs to a direction, not to a point.
int Swrc_light_sampler::sample_area_light(const Swrc_light& light, const Vector& p, const Vector& n,
                                          Vector* light_point, Vector* light_normal, float* density)
{
    if (!light.source)
        return 0;
    SAMP::Sample_context child = child_context();
    double u[3];
    for (double& value : u)
        value = SWRCLIB::draw_sample(child);
    if (m_bsdf_request && m_bsdf_request->bsdf && m_bsdf_request->geom && m_bsdf_request->state) {
        Vector direction;
        // The BSDF scales the weight it is given: it starts at one.
        Spectrum weight(1.0f);
        float pdf = 0.0f;
        if (!m_bsdf_request->bsdf->sample(*m_bsdf_request->geom, *m_bsdf_request->state, m_bsdf_request->outgoing,
                                          &direction, u, &weight, &pdf, false, m_bsdf_request->mask))
            return 0;
        // Multiplying by the pdf takes the division by it back out of the sample weight, leaving
        // the BSDF value itself.
        m_bsdf_value = weight * pdf;
        m_light_pdf = pdf;
        *density = pdf;
        RDIFF::Ray ray;
        ray.origin = RDIFF::Vector3f(p.x, p.y, p.z);
        ray.direction = RDIFF::Vector3f(direction.x, direction.y, direction.z);
        float distance = 0.0f;
        // A direction that misses the light is no sample, though the BSDF value and pdf stay
        // stored.
        return light.source->intersect(ray, 0.0f, FAR_AWAY, &distance, light_point, light_normal) ? 2 : 0;
    }
    const unsigned event = m_options.use_opt_light_sampling
                               ? light.source->sample_light_opt(u, p, n, light_point, light_normal, density)
                               : light.source->sample_light(u, light_point, light_normal, density);
    m_light_pdf = *density;
    return event != 0 ? 1 : 0;
}

// Tells whether a light has what its branch of sample_light dereferences: the environment needs an
// environment sampler, an area light its source. Other infinite lights, planar lights and lights
// without an area need neither.
bool Swrc_light_sampler::can_sample(const Swrc_light& light) const
{
    if (light.type == SWRC_INFINITE)
        return !light.environment || m_environment;
    return light.type == SWRC_PLANAR || light.area_shape == AREA_NONE || light.source;
}

bool Swrc_light_sampler::sample_light(Sample* s)
{
    s->point = s->to_light = s->direction = s->normal = Vector(0.0f);
    s->distance = -1.0f;
    s->dot_nl = 1.0f;
    s->weight = 1.0f;
    s->area = 1.0f;
    s->contribution = Spectrum(0.0f);
    if (!m_state)
        return false;
    const Vector p = m_state->get_vector3(SHADER::State_sym::POINT);
    const Vector n = m_state->get_vector3(SHADER::State_sym::NORMAL);

    // Each continue below rejects one candidate and runs advance, so it uses up one sample of the
    // light's budget; the loop ends when the lights do.
    for (;; m_iterator.advance()) {
        // A light that can give no sample at all is passed over whole, so that a large budget
        // is not spent one rejection at a time.
        while (m_iterator.inside() && !can_sample(m_iterator.light()))
            m_iterator.next_light();
        if (!m_iterator.inside())
            break;
        const Swrc_light& light = m_iterator.light();
        // Set again for every candidate, since a rejected one may have left its values: an
        // environment sample its radiance and weight, a planar light its distance.
        s->weight = 1.0f;
        s->area = 1.0f;
        s->distance = -1.0f;
        s->contribution = Spectrum(0.0f);
        const Vector light_direction = to_vector(light.direction);
        if (light.type == SWRC_INFINITE) {
            if (light.environment) {
                    // One child serves both draws, so u and v come from the same sample's
                    // sequence.
                    SAMP::Sample_context child = child_context();
                const float u = float(SWRCLIB::draw_sample(child));
                const float v = float(SWRCLIB::draw_sample(child));
                Vector direction;
                float density = 0.0f;
                Spectrum radiance(0.0f);
                // A density of 0 (or none at all) is no sample: never an infinite weight.
                if (!m_environment->sample_env(u, v, &direction, &density, &radiance) || !(density > 0.0f) ||
                    !std::isfinite(density))
                    continue;
                s->to_light = direction;
                s->weight = 1.0f / density;
                s->normal = -direction;
                s->distance = FAR_AWAY;
                s->contribution = radiance;
            } else {
                // A light's direction points the way its light travels, so the way to the light is
                // the opposite.
                s->to_light = -light_direction;
                s->normal = light_direction;
            }
            s->direction = s->to_light;
            s->point = p - s->to_light * FAR_AWAY;
        } else if (light.type == SWRC_PLANAR) {
            s->to_light = -light_direction;
            // Height of the light's plane above p, measured against the light's travel. With the
            // light at z = 10 shining along -z and p at z = 4, h is 6 and the point lies at z = 10
            // straight above p. A negative h means p is behind the plane; the negated test below
            // also rejects NaN.
            const float h = MATH::dot(to_vector(light.position) - p, s->to_light);
            s->distance = h;
            if (!(h >= 0.0f) || h > light.distance_limit)
                continue;
            s->point = p - light_direction * h;
            s->direction = s->to_light;
            s->normal = light_direction;
        } else {
            bool through_bsdf = false;
            float density = 1.0f;
            if (light.area_shape != AREA_NONE) {
                const int found = sample_area_light(light, p, n, &s->point, &s->normal, &density);
                if (found == 0)
                    continue;
                through_bsdf = found == 2;
                s->area = light.source->get_area();
            } else {
                s->point = to_vector(light.position);
                s->normal = light_direction;
            }
            s->to_light = s->point - p;
            const float squared = MATH::dot(s->to_light, s->to_light);
            if (light.type == SWRC_SPOT) {
                // Not yet a cosine: to_light has its full length, so this is the cosine times the
                // distance. It must not be positive, as p has to lie on the side the light faces.
                // Comparing squares saves the root: with spread 0.5, distance 2 and cos_v -2, 4 is
                // at least 0.25 * 4 = 1 and the sample stays.
                const float cos_v = MATH::dot(s->to_light, s->normal);
                if (cos_v > 0.0f || cos_v * cos_v < light.spread * light.spread * squared)
                    continue;
            }
            // The negated comparison also rejects a NaN distance.
            if (!(squared <= light.distance_limit * light.distance_limit) || squared < MIN_SQUARED_DISTANCE)
                continue;
            const float root = std::sqrt(squared);
            s->distance = root;
            s->direction = s->to_light * (1.0f / root);
            if (light.area_shape != AREA_NONE) {
                if (through_bsdf) {
                    // Turns the density of the BSDF direction into one per area on the light: the
                    // cosines at light and surface over the squared distance. A pdf of 0.5 with
                    // cosines 1 and 0.5 at distance 2 gives 0.5 * 1 * 0.5 / 4 = 0.0625, hence a
                    // weight of 16.
                    density *= std::fabs(MATH::dot(s->direction, s->normal)) *
                               std::fabs(MATH::dot(s->direction, n)) / squared;
                    m_light_pdf = density;
                }
                // A delta density is a marker, not a number to divide by.
                if (density == SHADER::Brdf::DIRAC_DELTA) {
                    s->weight = 1.0f;
                } else {
                    // An edge-on or degenerate sample has no usable density: no infinite weight.
                    const float weight = 1.0f / density;
                    if (!(density > 0.0f) || !std::isfinite(weight))
                        continue;
                    s->weight = weight;
                }
            }
        }
        s->dot_nl = MATH::dot(s->direction, n);
        // Without a cone the normal serves as its axis. With one, only the cone decides, so dot_nl
        // can be negative in a delivered sample.
        const float cone = m_cone_set ? MATH::dot(s->direction, m_cone_axis) : s->dot_nl;
        if (!(cone >= m_cone_cos))
            continue;
        // Index and sample count are read before advance, which may already step to another light.
        // Dividing by the count makes the light's samples average: a density of 0.5 gives weight
        // 2, and with 4 samples each carries 0.5.
        m_current_light = std::uint32_t(m_iterator.index());
        s->weight /= float(m_iterator.sample_count() ? m_iterator.sample_count() : 1);
        m_iterator.advance();
        return true;
    }
    return false;
}

// Delivers the next sample in m_current and, if record is given, a copy of it. When no sample is
// left only valid and the sample number are updated; the other fields keep the previous sample's
// values.
void Swrc_light_sampler::get_next(Light_iterator_struct* record)
{
    m_current.sample_number = m_sample_number;
    if (m_lights && m_iterator.inside()) {
        Sample s;
        if (sample_light(&s)) {
            m_light_normal = s.normal;
            // Starts as the environment's radiance, or black for other lights, whose contribution
            // is therefore left to the evaluator. Without an evaluator these values and a shadow
            // of 1 go out unchanged.
            Spectrum contribution = s.contribution;
            Spectrum shadow(1.0f);
            if (m_evaluator)
                m_evaluator->eval_shader((*m_lights)[m_current_light], s.point, s.direction, s.normal, &contribution,
                                         s.distance, s.dot_nl, s.weight, s.area, &shadow);
            copy3(s.point, m_current.point);
            copy3(s.direction, m_current.direction);
            m_current.distance = s.distance;
            m_current.dot_nl = s.dot_nl;
            copy3(contribution, m_current.contribution);
            copy3(shadow, m_current.shadow);
            m_current.weight = s.weight;
            m_current.valid = true;
        } else {
            m_current.valid = false;
        }
        ++m_sample_number;
    } else {
        m_current.valid = false;
    }
    if (record)
        *record = m_current;
}

// Answers for the light of the last delivered sample, not the one the iterator stands on, which
// may already be the next. The bounds test covers an index left from a longer list.
bool Swrc_light_sampler::get_light_parameter(const char* name, int type, void* destination) const
{
    if (!m_evaluator || !m_lights || m_current_light >= m_lights->size())
        return false;
    return m_evaluator->get_light_parameter((*m_lights)[m_current_light], name, type, destination);
}

} // namespace SWRC
} // namespace QV
