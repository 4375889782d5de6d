// The k-nearest search over a particle map: best first through the six-dimensional search
// hierarchy, nodes keyed by the negated lower bound of their squared position distance, the
// k best entries in a bounded max-heap whose top shrinks the search radius once it is full.
// At level 0 the entries are particles, and a first radius comes from the coarse interval
// hierarchy's leaf at the query; at a level L > 0 a node of level L or below stands for its
// subtree through its cluster representative, entering the result once.
//
// A distance functor supplies the query's six-vector, the direction-aware distance of a
// particle and of a representative vector, and the lower bound of a node box (NO_DISTANCE
// when no entry in it can pass the direction test). Facing_distance and Normal_distance are
// the two kinds the maps use.
#ifndef RAYTRACE_PARTICLEMAP_PARTICLEMAP_KNN_H
#define RAYTRACE_PARTICLEMAP_PARTICLEMAP_KNN_H

#include "raytrace/bvh/bvh_visitor.h"
#include "raytrace/particlemap/particlemap.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace QV {
namespace PMAP {

// The distance of an entry whose direction does not suit the query.
constexpr float NO_DISTANCE = 1e36f;

// Squared gaps of a point's three coordinates to the box's axes first ... first + 2.
template <std::size_t D>
inline float box_gap2(const Box<D>& b, const float* c, std::size_t first)
{
    float s = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float g = std::max(std::max(b.min[first + i] - c[i], c[i] - b.max[first + i]), 0.0f);
        s += g * g;
    }
    return s;
}

// A query point and normal over a six-dimensional map (position, then normal).
template <typename F>
struct Kernel_record {
    const F* functor = nullptr;
    float q[3] = {0, 0, 0};
    float n[3] = {0, 0, 0};
    Vec<6> query;

    Kernel_record() = default;
    Kernel_record(const F* f, const float* point, const float* normal) : functor(f)
    {
        for (int i = 0; i < 3; ++i) {
            q[i] = point[i];
            n[i] = normal[i];
            query[static_cast<std::size_t>(i)] = point[i];
            query[static_cast<std::size_t>(i) + 3] = normal[i];
        }
    }

    float position_distance(const Vec<6>& v) const
    {
        const float dx = v[0] - q[0], dy = v[1] - q[1], dz = v[2] - q[2];
        return dx * dx + dy * dy + dz * dz;
    }
    float dot_normal(const Vec<6>& v) const { return v[3] * n[0] + v[4] * n[1] + v[5] * n[2]; }
    float normal_distance(const Vec<6>& v) const
    {
        const float dx = v[3] - n[0], dy = v[4] - n[1], dz = v[5] - n[2];
        return dx * dx + dy * dy + dz * dz;
    }
};

// Entries whose normal faces the query normal (strictly positive dot product). Two unit
// normals with a positive dot product lie less than a squared distance of 2 apart, so a
// node is refused only when its direction box lies farther than 2 from the query normal:
// a bound of sqrt(2) would refuse nodes that hold facing entries.
template <typename F>
struct Facing_distance {
    const Kernel_record<F>* kernel;

    const Vec<6>& query() const { return kernel->query; }
    float entry(const Vec<6>& v) const
    {
        return kernel->dot_normal(v) > 0.0f ? kernel->position_distance(v) : NO_DISTANCE;
    }
    float particle(std::uint32_t i) const { return entry(kernel->functor->get_position(i)); }
    float node_bound(const Box<6>& b) const
    {
        if (box_gap2<6>(b, kernel->n, 3) > 2.0f)
            return NO_DISTANCE;
        return box_gap2<6>(b, kernel->q, 0);
    }
};

// Entries whose normal lies within a squared distance of 1 of the query normal.
template <typename F>
struct Normal_distance {
    const Kernel_record<F>* kernel;

    const Vec<6>& query() const { return kernel->query; }
    float entry(const Vec<6>& v) const
    {
        return kernel->normal_distance(v) > 1.0f ? NO_DISTANCE : kernel->position_distance(v);
    }
    float particle(std::uint32_t i) const { return entry(kernel->functor->get_position(i)); }
    float node_bound(const Box<6>& b) const
    {
        if (box_gap2<6>(b, kernel->n, 3) > 1.0f)
            return NO_DISTANCE;
        return box_gap2<6>(b, kernel->q, 0);
    }
};

struct kNN_stats {
    std::uint64_t visited_nodes = 0;
    std::uint64_t visited_leaves = 0;
    std::uint64_t visited_points = 0;
    std::uint64_t useless_points = 0;
};

// The state of one search: range, the bounded result heap over the first k slots.
template <typename F, typename Dist>
struct kNN_visitor_base {
    using Result = std::vector<std::pair<std::uint32_t, float>>;

    const Particle_map_access<F>* access;
    const Dist* dist;
    float rmin2;
    float rmax2;
    std::uint64_t k;
    std::uint64_t held = 0;
    float largest = 0.0f;
    std::uint32_t level;
    Result* result;
    kNN_stats stats;

    kNN_visitor_base(const Particle_map_access<F>& a, const Dist& d, std::uint64_t k_, float rmin,
                     float rmax, std::uint32_t level_, Result& r)
        : access(&a), dist(&d), rmin2(rmin), rmax2(rmax), k(k_), level(level_), result(&r)
    {
        if (result->size() < k)
            result->resize(static_cast<std::size_t>(k), {0u, 0.0f});
    }

    bool in_range(float d) const { return rmin2 <= d && d <= rmax2; }

    void sift_down(std::size_t at)
    {
        Result& r = *result;
        const std::size_t n = static_cast<std::size_t>(k);
        const auto moved = r[at];
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= n)
                break;
            if (child + 1 < n && r[child + 1].second > r[child].second)
                ++child;
            if (moved.second >= r[child].second)
                break;
            r[at] = r[child];
            at = child;
        }
        r[at] = moved;
    }

    void insert(std::uint32_t id, float d)
    {
        Result& r = *result;
        if (held < k) {
            r[static_cast<std::size_t>(held)] = {id, d};
            if (d > largest)
                largest = d;
            if (++held == k) {
                for (std::size_t p = static_cast<std::size_t>(k) / 2; p-- > 0;)
                    sift_down(p);
                rmax2 = largest = r[0].second;
            }
            return;
        }
        if (!(d < r[0].second))
            return;
        r[0] = {id, d};
        sift_down(0);
        rmax2 = largest = r[0].second;
    }

    void test_entry(std::uint32_t id, float d)
    {
        if (in_range(d))
            insert(id, d);
        else
            ++stats.useless_points;
        ++stats.visited_points;
    }
};

// Whether a node keyed by its negated bound may hold an entry within the radius. A node
// whose bound equals the radius may: entries at exactly the radius pass the range test, and
// after the first estimate the radius is the distance of an entry the walk must still find.
// A node that fails the direction test is opened only when the radius takes in such entries.
inline bool worth_opening(float key, float rmax2)
{
    if (key == -NO_DISTANCE)
        return rmax2 > NO_DISTANCE;
    return key >= -rmax2;
}

template <typename F>
class kNN {
public:
    static constexpr std::size_t D = F::DIM;
    using Result = std::vector<std::pair<std::uint32_t, float>>;

    explicit kNN(const Particle_map_access<F>& access) : m_access(access), m_walker(&access.data->bvh)
    {
    }

    // Re-targets the search at another map access.
    void set_access(const Particle_map_access<F>& access)
    {
        m_access = access;
        m_walker.set_bvh(&access.data->bvh);
    }

    template <typename Dist>
    std::uint64_t eval(const Dist& dist, std::uint64_t k, float rmin2, float rmax2,
                       std::uint32_t level);

    // Entry i of the last search: point, radii, values, squared distance and the number of
    // particles it stands for.
    void get_particle(std::uint64_t i, Vec<D>* point, Vec<D>* radii, float* values, float* d2,
                      std::uint64_t* count) const
    {
        const auto& e = m_result[static_cast<std::size_t>(i)];
        const Particle_map_data<F>& data = *m_access.data;
        if (m_last_level > 0) {
            const auto& cl = data.clusters[e.first];
            *point = cl.rep_vector;
            *radii = cl.radii;
            const std::size_t vd = static_cast<std::size_t>(data.value_dimension);
            std::copy(data.rep_values.begin() + static_cast<std::ptrdiff_t>(e.first * vd),
                      data.rep_values.begin() + static_cast<std::ptrdiff_t>((e.first + 1) * vd),
                      values);
            *count = cl.count;
        } else {
            *point = m_access.functor->get_position(e.first);
            *radii = m_access.functor->get_radii(e.first);
            m_access.functor->get_value(e.first, values);
            *count = 1;
        }
        *d2 = e.second;
    }

    const Result& result() const { return m_result; }
    std::uint32_t last_level() const { return m_last_level; }
    float last_max_distance() const { return m_last_max; }
    const kNN_stats& stats() const { return m_stats; }

private:
    template <typename Dist>
    float initial_radius(const Dist& dist, std::uint64_t k, float rmin2, float rmax2) const;
    template <typename Dist>
    void walk(kNN_visitor_base<F, Dist>& v);

    Particle_map_access<F> m_access;
    BVH::Bvh_visitor_t<D> m_walker;
    std::uint32_t m_last_level = 0;
    Result m_result;
    float m_last_max = 0.0f;
    kNN_stats m_stats;
};

template <typename F>
template <typename Dist>
float kNN<F>::initial_radius(const Dist& dist, std::uint64_t k, float rmin2, float rmax2) const
{
    const auto& bih = m_access.data->bih;
    if (bih.nodes.empty())
        return rmax2;
    const Vec<D>& q = dist.query();
    std::size_t i = 0;
    // Offsets only point forward, and every step moves at least one node on.
    while (bih.nodes[i].is_inner()) {
        const BVH::Interval_node& n = bih.nodes[i];
        const std::size_t next = i + n.child_offset();
        i = q[n.axis()] < (n.left_max + n.right_min) * 0.5f ? next : next + 1;
        if (i <= next - n.child_offset() || i >= bih.nodes.size())
            return rmax2;
    }
    const std::uint32_t count = bih.nodes[i].leaf_count;
    const std::uint32_t first = bih.nodes[i].leaf_first;
    const std::size_t particles = m_access.functor->get_particle_count();
    std::uint64_t found = 0;
    float estimate = 0.0f;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::size_t at = static_cast<std::size_t>(first) + j;
        const std::size_t p = bih.items.empty() ? at : (at < bih.items.size() ? bih.items[at] : particles);
        if (p >= particles)
            return rmax2;
        const float d = dist.particle(static_cast<std::uint32_t>(p));
        if (rmin2 <= d && d <= rmax2) {
            estimate = std::max(estimate, d);
            // An estimate at the distance of unsuited entries would shut the nodes that hold
            // them although they are in range; the walk then keeps the caller's radius.
            if (++found == k)
                return estimate < NO_DISTANCE ? estimate : rmax2;
        }
    }
    return rmax2;
}

template <typename F>
template <typename Dist>
void kNN<F>::walk(kNN_visitor_base<F, Dist>& v)
{
    const BVH::Bvh_t<D>& bvh = m_access.data->bvh;
    if (bvh.node_count == 0)
        return;
    const Particle_map_data<F>& data = *m_access.data;
    m_walker.clear();
    m_walker.push(-v.dist->node_bound(bvh.nodes[0].bbox), 0);
    const bool depth_first = bvh.layout != 0;
    while (!m_walker.empty()) {
        const auto top = m_walker.pop();
        if (!worth_opening(top.key, v.rmax2))
            break;
        const std::uint32_t j = top.node;
        const auto& n = bvh.nodes[j];
        if (v.level > 0 && data.levels[j] <= v.level) {
            // The node's subtree answers through its representative, once.
            if (n.is_leaf())
                ++v.stats.visited_leaves;
            v.test_entry(j, v.dist->entry(data.clusters[j].rep_vector));
            continue;
        }
        if (!n.is_leaf()) {
            ++v.stats.visited_nodes;
            std::uint32_t child = depth_first ? j + 1 : j + n.skip;
            for (std::uint32_t c = 0; c < n.count; ++c) {
                const float key = -v.dist->node_bound(bvh.nodes[child].bbox);
                if (worth_opening(key, v.rmax2))
                    m_walker.push(key, child);
                child += depth_first ? bvh.nodes[child].skip : 1;
            }
            continue;
        }
        ++v.stats.visited_leaves;
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t p = data.particle(n.first_item + i);
            const float d = v.dist->particle(p);
            if (v.in_range(d))
                v.insert(p, d);
            else
                ++v.stats.useless_points;
        }
        v.stats.visited_points += n.count;
    }
}

template <typename F>
template <typename Dist>
std::uint64_t kNN<F>::eval(const Dist& dist, std::uint64_t k, float rmin2, float rmax2,
                           std::uint32_t level)
{
    m_last_level = level;
    if (k == 0)
        return 0;
    const Particle_map_data<F>& data = *m_access.data;
    // No search can hold more entries than the map has particles and nodes; a larger k would
    // only size the result list.
    const std::uint64_t most = static_cast<std::uint64_t>(data.bvh.item_count) + data.bvh.node_count;
    k = std::min<std::uint64_t>(k, most ? most : 1);
    if (level == 0)
        rmax2 = initial_radius(dist, k, rmin2, rmax2);
    kNN_visitor_base<F, Dist> v(m_access, dist, k, rmin2, rmax2, level, m_result);
    walk(v);
    m_result.resize(static_cast<std::size_t>(v.held));
    m_last_max = v.largest;
    m_stats.visited_nodes += v.stats.visited_nodes;
    m_stats.visited_leaves += v.stats.visited_leaves;
    m_stats.visited_points += v.stats.visited_points;
    m_stats.useless_points += v.stats.useless_points;
    return m_result.size();
}

} // namespace PMAP
} // namespace QV

#endif
