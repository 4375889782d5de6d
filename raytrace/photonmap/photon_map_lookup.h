// The photon density estimate at a shading point: the k photons nearest to it among those
// whose stored normal faces the query normal, their summed power over the area of the disc
// through the farthest of them. A lookup pins its photon map for as long as it points at it,
// keeps its search buffers between estimates and serves one thread.
#ifndef RAYTRACE_PHOTONMAP_PHOTON_MAP_LOOKUP_H
#define RAYTRACE_PHOTONMAP_PHOTON_MAP_LOOKUP_H

#include "db/core/types.h"
#include "raytrace/photonmap/photon_particle.h"

#include <cstdint>
#include <memory>

namespace QV {
namespace DB {
class Transaction;
}
namespace PMAP {
struct kNN_stats;
}
namespace PHOTONMAP {

class Photon_map_element;

class Photon_map_lookup {
public:
    Photon_map_lookup(const DB::Typed_tag<Photon_map_element>& tag, DB::Transaction* transaction,
                      std::uint32_t k, std::uint32_t level);
    ~Photon_map_lookup();
    Photon_map_lookup(const Photon_map_lookup&) = delete;
    Photon_map_lookup& operator=(const Photon_map_lookup&) = delete;

    // Points the lookup at another (or the same) map; its statistics start again from zero.
    void set(const DB::Typed_tag<Photon_map_element>& tag, DB::Transaction* transaction,
             std::uint32_t k, std::uint32_t level);

    // Red, green, blue. Black for a map without photons, when nothing lies within the radius
    // and when every photon found lies exactly at the point, where the disc has no area.
    Vector3f eval(const Vector3f& point, const Vector3f& normal, float max_distance2);

    const PMAP::kNN_stats& stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace PHOTONMAP
} // namespace QV

#endif
