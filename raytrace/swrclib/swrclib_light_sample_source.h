// The render context's light sampler as the direct-light estimator's sample source. The
// sampler lives above this library, so the adapter is a template over its types: the sampler
// (begin, get_next, set_bsdf_request, get_iterator with its admission switches and start,
// get_current_light, get_light_pdf, get_light_normal, get_bsdf_value), its light list (records
// with `type`, `area_shape`, `source` and `environment`) and its BSDF-sampling request (bsdf,
// geom, state, outgoing, mask).
//
//   Light_sampler_source<SWRC::Swrc_light_sampler, SWRC::Swrc_light_vector, SWRC::Bsdf_sample_request>
//       source(&sampler, &lights, use_opt_light_sampling);
//   estimate_direct_dg(query, source, true, true, &diffuse, &glossy);
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_LIGHT_SAMPLE_SOURCE_H
#define RAYTRACE_SWRCLIB_SWRCLIB_LIGHT_SAMPLE_SOURCE_H

#include "raytrace/swrclib/swrclib_direct_light.h"

#include <cstdint>
#include <type_traits>

namespace QV {
namespace SWRCLIB {

template <class Sampler, class Lights, class Request>
class Light_sampler_source : public Direct_light_source {
public:
    // `optimal`: lights choose their points for the shading point (the densities then come
    // from pdf_light_opt, else from pdf_light).
    Light_sampler_source(Sampler* sampler, const Lights* lights, bool optimal = true)
        : m_sampler(sampler), m_lights(lights), m_optimal(optimal)
    {
    }

    void begin(const Bsdf_sampling_request* request) override
    {
        if (request) {
            m_request.bsdf = request->bsdf;
            m_request.geom = request->geom;
            m_request.state = request->state;
            m_request.outgoing = request->outgoing;
            m_request.mask = request->mask;
        }
        m_sampler->set_bsdf_request(request ? &m_request : nullptr);
        m_sampler->begin();
        // Image-based light comes from the environment's own query; BSDF directions find
        // area lights only.
        auto& it = m_sampler->get_iterator();
        it.admit_environment = false;
        it.admit_infinite = it.admit_delta = request == nullptr;
        it.start(m_lights);
    }

    bool next(Direct_light_sample* s) override
    {
        typename std::decay<decltype(**m_sampler)>::type record;
        m_sampler->get_next(&record);
        if (!record.valid)
            return false;
        const std::uint32_t index = m_sampler->get_current_light();
        if (!m_lights || index >= m_lights->size())
            return false;
        const auto& light = (*m_lights)[index];
        s->direction = Vector(record.direction[0], record.direction[1], record.direction[2]);
        s->distance = record.distance;
        s->dot_nl = record.dot_nl;
        for (int i = 0; i < 3; ++i)
            s->radiance[i] = record.weight * record.contribution[i] * record.shadow[i];
        // A light without an area shape, or without the source that samples it, gives one
        // fixed point or direction: nothing for a BSDF direction to find, so never weighed.
        s->at_infinity = (light.source && light.source->is_at_infinity()) || light.type == INFINITE_TYPE;
        s->delta = light.area_shape == 0 || !light.source || light.source->get_area() == SHADER::Brdf::DIRAC_DELTA;
        s->environment = light.environment;
        s->density = m_sampler->get_light_pdf();
        s->light_point = Vector(record.point[0], record.point[1], record.point[2]);
        s->light_normal = m_sampler->get_light_normal();
        s->bsdf_value = m_sampler->get_bsdf_value();
        s->light = index;
        return true;
    }

    float light_density(const Direct_light_sample& s, const Vector& point, const Vector& normal) override
    {
        if (!m_lights || s.light >= m_lights->size())
            return 0.0f;
        const auto& light = (*m_lights)[s.light];
        if (!light.source)
            return 0.0f;
        return m_optimal ? light.source->pdf_light_opt(point, normal, s.light_point)
                         : light.source->pdf_light(s.light_point);
    }

private:
    // The light records' type of lights at infinity.
    static const std::uint32_t INFINITE_TYPE = 2;

    Sampler* m_sampler;
    const Lights* m_lights;
    bool m_optimal;
    Request m_request;
};

} // namespace SWRCLIB
} // namespace QV

#endif
