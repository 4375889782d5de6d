// Blending the values of the nearest particles of a map at a query: each neighbour weighs
// by its kernel weight, smoothing / (position gap^2 / r^2 + normal gap^2 / s^2 + smoothing)
// with its own radii r and s, times a smooth fall-off that reaches 0 just beyond the farthest
// neighbour found; the weighted mean is normalised by the sum of the final weights.
//
// The kernel K is a Kernel_record with a `smoothing` member; neighbours are searched with
// Normal_distance, so normals more than 60 degrees from the query's never take part.
#ifndef RAYTRACE_PARTICLEMAP_PARTICLEMAP_INTERP_H
#define RAYTRACE_PARTICLEMAP_PARTICLEMAP_INTERP_H

#include "raytrace/particlemap/particlemap_knn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace QV {
namespace PMAP {

struct Interpolator_stats {
    std::uint64_t evaluations = 0;
    // Kept for the report's layout; no evaluation collapses nodes.
    std::uint64_t collapsed_nodes = 0;
    std::uint64_t collapsed_points = 0;
    std::uint64_t visited_nodes = 0;
    std::uint64_t visited_leaves = 0;
    std::uint64_t visited_points = 0;
    std::uint64_t useless_points = 0;
};

template <typename F>
class Interpolator {
public:
    static constexpr std::size_t D = F::DIM;
    // The scratch buffer of one neighbour's values: value vectors are at most this long.
    static constexpr std::size_t MAX_VALUES = 256;

    explicit Interpolator(const Particle_map_access<F>& access) : m_access(access), m_search(access) {}

    void set_access(const Particle_map_access<F>& access)
    {
        m_access = access;
        m_search.set_access(access);
    }

    // Writes components range.first .. range.second (inclusive; empty when second + 1 is
    // first) of the blend into values.
    template <typename K>
    void eval(const K& kernel, std::uint32_t k, std::pair<std::uint64_t, std::uint64_t> range,
              float* values, float* weight_sum, float* max_weight, float threshold,
              float max_distance, std::uint32_t* count_above, std::uint32_t mode);

    const Interpolator_stats& stats() const { return m_stats; }
    const kNN<F>& search() const { return m_search; }

private:
    template <typename K>
    static float kernel_weight(const K& kernel, const Vec<D>& point, const Vec<D>& radii)
    {
        const float dp = kernel.position_distance(point);
        const float dn = kernel.normal_distance(point);
        return kernel.smoothing / (dp / (radii[0] * radii[0]) + dn / (radii[3] * radii[3]) + kernel.smoothing);
    }

    Particle_map_access<F> m_access;
    kNN<F> m_search;
    Interpolator_stats m_stats;
};

template <typename F>
template <typename K>
void Interpolator<F>::eval(const K& kernel, std::uint32_t k,
                           std::pair<std::uint64_t, std::uint64_t> range, float* values,
                           float* weight_sum, float* max_weight, float threshold,
                           float max_distance, std::uint32_t* count_above, std::uint32_t mode)
{
    m_stats.useless_points = 0;
    const std::uint64_t first = range.first;
    const std::uint64_t n_out = range.second + 1 - range.first;
    const std::uint64_t dim = m_access.data->value_dimension;
    // Components past the value vector stay 0 rather than read past it.
    const std::uint64_t readable = first < dim ? std::min<std::uint64_t>(n_out, dim - first) : 0;
    std::fill(values, values + n_out, 0.0f);
    *weight_sum = 0.0f;
    *max_weight = 0.0f;
    *count_above = 0;
    // A neighbour's values go through a fixed buffer; a longer vector has nothing to blend.
    if (dim > MAX_VALUES)
        return;

    const Normal_distance<F> distance{&kernel};
    const std::uint64_t m = m_search.eval(distance, k, 0.0f, max_distance, mode);
    if (m == 0)
        return;

    float buffer[MAX_VALUES] = {};
    Vec<D> point, radii;
    float d2 = 0.0f;
    std::uint64_t stands_for = 0;
    if (m == 1) {
        m_search.get_particle(0, &point, &radii, buffer, &d2, &stands_for);
        const float w = kernel_weight(kernel, point, radii);
        *max_weight = w;
        *weight_sum = w;
        *count_above = w >= threshold ? 1u : 0u;
        for (std::uint64_t j = 0; j < readable; ++j)
            values[j] = buffer[first + j];
        return;
    }
    const float c = 1.0f / (1.01f * m_search.last_max_distance());
    if (!std::isfinite(c))
        return;

    float sum = 0.0f, wmax = 0.0f;
    std::uint32_t above = 0;
    for (std::uint64_t i = 0; i < m; ++i) {
        m_search.get_particle(i, &point, &radii, buffer, &d2, &stands_for);
        const float w = kernel_weight(kernel, point, radii);
        if (!(w > 0.0f)) {
            ++m_stats.useless_points;
            continue;
        }
        if (w >= threshold)
            ++above;
        wmax = std::max(wmax, w);
        const float t = 1.0f - c * d2;
        const float W = t * t * (3.0f - 2.0f * t) * w;
        sum += W;
        for (std::uint64_t j = 0; j < readable; ++j)
            values[j] += W * buffer[first + j];
    }
    if (sum > 0.0f && n_out != 0) {
        const float inv = 1.0f / sum;
        for (std::uint64_t j = 0; j < n_out; ++j)
            values[j] *= inv;
    }
    *weight_sum = sum;
    *max_weight = wmax;
    *count_above = above;
    ++m_stats.evaluations;
    const kNN_stats& s = m_search.stats();
    m_stats.visited_nodes = s.visited_nodes;
    m_stats.visited_leaves = s.visited_leaves;
    m_stats.visited_points = s.visited_points;
    m_stats.useless_points += s.useless_points;
}

} // namespace PMAP
} // namespace QV

#endif
