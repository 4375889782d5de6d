// Lookup and insertion over one irradiance-cache map. A lookup blends the values of the k
// cached points nearest to the query (in position, among those whose normal lies within 60
// degrees of the query's) and says whether the blend can be trusted: enough neighbours weigh
// at least the threshold that the search radius sets, or one of them is all but at the query.
// An inserting map collects the points its caller computed where a lookup could not be
// trusted, into vectors the caller owns; they join the next build, not this map's lookups.
//
// The map owns its interpolator and search buffers and serves one thread. It owns neither
// the map data, the functor nor the vectors it is given, which must outlive it or its next set.
#ifndef RAYTRACE_IRRADCACHE_IC_MAP_H
#define RAYTRACE_IRRADCACHE_IC_MAP_H

#include "raytrace/irradcache/ic_particle.h"
#include "raytrace/particlemap/particlemap_interp.h"

#include <qv/math.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace ICMAP {

// One interpolation query: the map's functor, the point and normal, and the smoothing that
// the kernel weight adds to the radii-normalised distance.
struct IC_kernel : PMAP::Kernel_record<IC_particle_functor> {
    float smoothing = 1e-6f;
    IC_kernel(const IC_particle_functor* f, const float* position, const float* normal, float e)
        : Kernel_record(f, position, normal), smoothing(e)
    {
    }
};

using IC_map_access = PMAP::Particle_map_access<IC_particle_functor>;

class IC_map {
public:
    IC_map(const IC_map_access& access, std::vector<IC_particle>* points, std::vector<float>* values,
           std::uint32_t min_count, std::uint32_t level, float accuracy, std::uint32_t k);
    ~IC_map();
    IC_map(const IC_map&) = delete;
    IC_map& operator=(const IC_map&) = delete;

    // Re-targets the map; the statistics, the data dimension and the data pointers stay.
    void set(const IC_map_access& access, std::vector<IC_particle>* points, std::vector<float>* values,
             std::uint32_t min_count, std::uint32_t level, float accuracy, std::uint32_t k);
    void set_data_dimension(unsigned data_dimension);
    void set_data(const std::vector<unsigned char>& existing, std::vector<unsigned char>* added);
    bool has_insertion() const;

    void insert(const qv::math::Vector<float, 3>& position, const qv::math::Vector<float, 3>& normal,
                float radius, float normal_radius, const float* values);
    void insert(const qv::math::Vector<float, 3>& position, const qv::math::Vector<float, 3>& normal,
                float radius, float normal_radius, const float* values, const unsigned char* data);

    // Writes the map's value dimension of floats; false with the values untouched for a map
    // without values.
    bool eval(const qv::math::Vector<float, 3>& position, const qv::math::Vector<float, 3>& normal,
              float max_distance2, float* values);
    // Batches, unbounded in distance; bit j of valid (when given, at least as long as the
    // points) is point j's answer. Points of the grid forms are numbered row by row.
    //   records: 16 bytes a point, three floats of position, three signed bytes of normal
    //   (divided by 128) and one unread byte;
    void eval(std::uint64_t width, std::uint64_t height, const float* records, float* values,
              std::vector<bool>* valid);
    //   a depth image: raster (column, row, depth) to world through raster_to_world, normals
    //   through its inverse;
    void eval(std::uint64_t width, std::uint64_t height, qv::math::Matrix<double, 4, 4> raster_to_world,
              const float* depth, const qv::math::Vector<float, 3>* normals, float* values,
              std::vector<bool>* valid);
    //   arrays of positions and normals.
    void eval(std::uint64_t count, const qv::math::Vector<float, 3>* positions,
              const qv::math::Vector<float, 3>* normals, float* values, std::vector<bool>* valid);

    // Seven lines of per-lookup averages in the log; nothing before the first lookup.
    void dump_stats() const;
    const PMAP::Interpolator_stats& stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ICMAP
} // namespace QV

#endif
