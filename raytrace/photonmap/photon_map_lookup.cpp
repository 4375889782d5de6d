/*
 * Runs nearest-photon searches over one map element and turns what they find into power per area.
 * The constructor and set() first attach the element, then take() aims the map access at its data
 * and functor and creates a new search. Each eval() reuses that search and reads its result, level
 * and farthest distance straight after the call, before another search can replace them.
 */
#include "raytrace/photonmap/photon_map_lookup.h"

#include "db/core/access.h"
#include "raytrace/particlemap/particlemap_knn.h"
#include "raytrace/photonmap/photon_map_element.h"

namespace QV {
namespace PHOTONMAP {

struct Photon_map_lookup::Impl {
    // Declared first and so released last, after the map access whose raw pointers lead into its
    // element. Whenever it changes, take() must run again.
    DB::Access<Photon_map_element> access;
    PMAP::Particle_map_access<Photon_particle_functor> map;
    std::unique_ptr<PMAP::kNN<Photon_particle_functor>> search;
    std::uint32_t k = 0;
    std::uint32_t level = 0;
    // What a lookup reads while the access holds no element: no photons, an empty map.
    Photon_map_data empty_map;
    // It has no photon vector, so it counts 0 photons and eval() returns black before searching.
    Photon_particle_functor empty_functor;

    void take(std::uint32_t k_, std::uint32_t level_)
    {
        const Photon_map_element* element = access.get_ptr();
        map.data = element ? &element->get_map() : &empty_map;
        map.functor = element ? &element->get_part_func() : &empty_functor;
        // Created only after both map pointers are set, since it is constructed from them.
        search.reset(new PMAP::kNN<Photon_particle_functor>(map));
        k = k_;
        level = level_;
    }
};

Photon_map_lookup::Photon_map_lookup(const DB::Typed_tag<Photon_map_element>& tag,
                                     DB::Transaction* transaction, std::uint32_t k,
                                     std::uint32_t level)
    : m_impl(new Impl)
{
    m_impl->access.set(tag, transaction);
    m_impl->take(k, level);
}

Photon_map_lookup::~Photon_map_lookup() = default;

void Photon_map_lookup::set(const DB::Typed_tag<Photon_map_element>& tag,
                            DB::Transaction* transaction, std::uint32_t k, std::uint32_t level)
{
    // The new element is pinned before the old one is let go, so re-targeting the same map
    // never drops it in between.
    {
        const DB::Access<Photon_map_element> next(tag, transaction);
        m_impl->access = next;
    }
    m_impl->take(k, level);
}

Vector3f Photon_map_lookup::eval(const Vector3f& point, const Vector3f& normal, float max_distance2)
{
    Impl& s = *m_impl;
    if (s.map.functor->get_particle_count() == 0)
        return Vector3f();
    // The kernel takes plain arrays, and distances are squared throughout, including max_distance2
    // and the farthest distance used below.
    const float q[3] = {point.x, point.y, point.z};
    const float n[3] = {normal.x, normal.y, normal.z};
    const PMAP::Kernel_record<Photon_particle_functor> kernel(s.map.functor, q, n);
    const PMAP::Facing_distance<Photon_particle_functor> distance{&kernel};
    const std::uint64_t count = s.search->eval(distance, s.k, 0.0f, max_distance2, s.level);
    if (count == 0)
        return Vector3f();
    float sum[3] = {0, 0, 0};
    const auto& result = s.search->result();
    // At level 0 the entries are photon numbers, and the powers come from the photons themselves.
    // At other levels they number representatives, whose summed values lie in rep_values.
    if (s.search->last_level() == 0) {
        for (const auto& entry : result) {
            float c[3];
            s.map.functor->get_value(entry.first, c);
            sum[0] += c[0];
            sum[1] += c[1];
            sum[2] += c[2];
        }
    } else {
        const std::vector<float>& rep = s.map.data->rep_values;
        const std::size_t dim = static_cast<std::size_t>(s.map.data->value_dimension);
        for (const auto& entry : result) {
            // Each representative owns dim consecutive floats: with dim 3, entry 7 starts at 21
            // and needs at least 24 floats in the array. Entries that do not fit are skipped.
            const std::size_t at = static_cast<std::size_t>(entry.first) * dim;
            if (dim < 3 || at + 3 > rep.size())
                continue;
            sum[0] += rep[at];
            sum[1] += rep[at + 1];
            sum[2] += rep[at + 2];
        }
    }
    const double r2 = static_cast<double>(s.search->last_max_distance());
    // Every photon found at the point itself: a disc of no area has no density to give.
    if (!(r2 > 0.0))
        return Vector3f();
    // The distance is already the squared radius, so the disc's area is pi times it: 0.04 gives an
    // area of about 0.126 and a factor of about 7.96.
    const float f = 1.0f / static_cast<float>(r2 * 3.141592653589793);
    return Vector3f(f * sum[0], f * sum[1], f * sum[2]);
}

const PMAP::kNN_stats& Photon_map_lookup::stats() const
{
    return m_impl->search->stats();
}

} // namespace PHOTONMAP
} // namespace QV
