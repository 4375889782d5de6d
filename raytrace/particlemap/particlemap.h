// A particle map: particles seen only through a functor, a search hierarchy over their
// D-dimensional points, a coarse interval hierarchy for a first radius estimate and, per
// node, a cluster that lets a lookup stand one representative for a whole subtree.
//
// A functor F supplies DIM, its particle count and value dimension, and per particle number
// its position, sliced position, radii and sliced radii (DIM floats each) and its value. Its
// reorder may permute the particles into the hierarchy's item order; the map then drops its
// item array and addresses a leaf's particles by item position.
#ifndef RAYTRACE_PARTICLEMAP_PARTICLEMAP_H
#define RAYTRACE_PARTICLEMAP_PARTICLEMAP_H

#include "base/mem/mem.h"
#include "raytrace/bvh/bvh.h"
#include "raytrace/particlemap/interval_bvh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SERIAL {
class Serializer;
class Deserializer;
} // namespace SERIAL

namespace PMAP {

template <std::size_t D>
using Vec = qv::math::Vector<float, D>;
template <std::size_t D>
using Box = BVH::Box<D>;

template <typename Particle>
class Particle_functor : public MEM::Allocatable {
public:
    virtual ~Particle_functor() = default;
    virtual bool reorder(const unsigned int* /*order*/) { return false; }
    // The functor's own storage, written and read by its owner; the base holds none.
    virtual void serialize(SERIAL::Serializer* /*serializer*/) const {}
    virtual void deserialize(SERIAL::Deserializer* /*deserializer*/) {}

    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> named_a;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> named_b;
};

// Lexicographic order: the first differing component decides.
template <std::size_t D>
inline bool lex_less(const Vec<D>& a, const Vec<D>& b)
{
    for (std::size_t i = 0; i < D; ++i) {
        if (a[i] < b[i])
            return true;
        if (b[i] < a[i])
            return false;
    }
    return false;
}

// The six-dimensional point of a particle at a position with a normal.
inline Vec<6> position_and_normal(const qv::math::Vector<float, 3>& p, const qv::math::Vector<float, 3>& n)
{
    Vec<6> v;
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
    v[3] = n.x;
    v[4] = n.y;
    v[5] = n.z;
    return v;
}

template <std::size_t D>
inline Box<D> point_box(const Vec<D>& p)
{
    return Box<D>(p, p);
}

template <typename F>
struct Particle_map_data {
    static constexpr std::size_t D = F::DIM;

    struct Options {
        std::uint32_t child_limit = 8;
        std::uint32_t leaf_size = 16;
        std::uint32_t vector_rep_mode = 0;
        std::uint32_t value_rep_mode = 0;
        float weights[D];
        std::int32_t use_bih = 0;
        Options()
        {
            for (std::size_t i = 0; i < D; ++i)
                weights[i] = 1.0f;
        }
    };

    struct Cluster {
        Box<D> bbox = BVH::empty_box<D>();
        Vec<D> radii;
        Vec<D> rep_vector;
        std::uint32_t count = 0;
        std::uint32_t parent = 0;
        std::uint32_t vector_rep = 0;
        std::uint32_t value_rep = 0;
    };

    Options options;
    BVH::Bvh_t<D> bvh;
    BVH::Interval_bvh_t<D, std::uint32_t> bih;
    std::vector<Cluster> clusters;
    std::vector<float> rep_values;
    std::vector<std::uint8_t> levels;
    std::uint8_t max_level = 0;
    std::uint64_t value_dimension = 0;

    Particle_map_data() = default;
    Particle_map_data(const Particle_map_data& o)
        : options(o.options), bih(o.bih), clusters(o.clusters), rep_values(o.rep_values),
          levels(o.levels), max_level(o.max_level), value_dimension(o.value_dimension)
    {
        copy_bvh(o.bvh);
    }
    Particle_map_data& operator=(const Particle_map_data& o)
    {
        if (this != &o) {
            options = o.options;
            copy_bvh(o.bvh);
            bih = o.bih;
            clusters = o.clusters;
            rep_values = o.rep_values;
            levels = o.levels;
            max_level = o.max_level;
            value_dimension = o.value_dimension;
        }
        return *this;
    }

    bool has_items() const { return bvh.items != nullptr; }

    // The particle number at an item position.
    std::uint32_t particle(std::uint32_t position) const
    {
        return bvh.items ? bvh.items[position] : position;
    }

private:
    void copy_bvh(const BVH::Bvh_t<D>& o)
    {
        bvh.nodes.reset();
        bvh.items.reset();
        bvh.node_count = o.node_count;
        bvh.item_count = o.item_count;
        bvh.layout = o.layout;
        if (o.nodes) {
            bvh.nodes.reset(new typename BVH::Bvh_t<D>::Node[o.node_count]);
            std::copy(o.nodes.get(), o.nodes.get() + o.node_count, bvh.nodes.get());
        }
        if (o.items) {
            bvh.items.reset(new std::uint32_t[o.item_count]);
            std::copy(o.items.get(), o.items.get() + o.item_count, bvh.items.get());
        }
    }
};

template <typename F>
struct Particle_map_access {
    const Particle_map_data<F>* data = nullptr;
    const F* functor = nullptr;
};

template <typename F>
struct Particle_map_edit {
    Particle_map_data<F>* data = nullptr;
    F* functor = nullptr;

    using Options = typename Particle_map_data<F>::Options;
    static constexpr std::size_t D = F::DIM;

    void init(Options options);
    void build_bih(BVH::Interval_bvh_t<D, std::uint32_t>& bih, std::uint32_t leaf_size,
                   const Vec<D>& weights);
    void build_cluster(std::uint32_t node);
    void update_value_rep(std::uint32_t node, std::uint32_t* state);
    void update_vector_rep(std::uint32_t node, std::uint32_t* state, float* buffer);
    void update_values();
};

template <typename F>
struct Cluster_iterator {
    std::uint32_t node;
    const Particle_map_data<F>* data;
    const F* functor;

    static constexpr std::size_t D = F::DIM;

    void get_child_rep_value(std::uint32_t k, float* out) const
    {
        const auto& n = data->bvh.nodes[node];
        const std::size_t vd = static_cast<std::size_t>(data->value_dimension);
        if (!n.is_leaf()) {
            const std::size_t c = node + n.skip + k;
            std::copy(data->rep_values.begin() + static_cast<std::ptrdiff_t>(c * vd),
                      data->rep_values.begin() + static_cast<std::ptrdiff_t>((c + 1) * vd), out);
        } else {
            functor->get_value(data->particle(n.first_item + k), out);
        }
    }

    Vec<D> get_child_rep_vector(std::uint32_t k) const
    {
        const auto& n = data->bvh.nodes[node];
        if (!n.is_leaf())
            return data->clusters[node + n.skip + k].rep_vector;
        return functor->get_position(data->particle(n.first_item + k));
    }
};

template <typename F>
struct Particle_map_iterator {
    static constexpr std::uint32_t NODE = 0xFFFFFFFFu;
    static constexpr std::size_t D = F::DIM;

    std::uint32_t item = NODE;
    std::uint32_t node = 0;
    const Particle_map_data<F>* data = nullptr;
    const F* functor = nullptr;

    Particle_map_iterator child(std::uint32_t k) const
    {
        const auto& n = data->bvh.nodes[node];
        if (!n.is_leaf())
            return Particle_map_iterator{NODE, node + n.skip + k, data, functor};
        return Particle_map_iterator{n.first_item + k, node, data, functor};
    }

    Box<D> get_bbox() const
    {
        if (item == NODE)
            return data->bvh.nodes[node].bbox;
        return point_box<D>(functor->get_position(data->particle(item)));
    }
};

// A place in a particle map: a particle slot (-1 for a whole cluster) and a cluster number,
// ordered by cluster, then particle.
struct Particle_map_iterator_id {
    std::int32_t particle = -1;
    std::uint32_t cluster = 0;

    bool operator<(const Particle_map_iterator_id& o) const
    {
        return cluster != o.cluster ? cluster < o.cluster : particle < o.particle;
    }
    bool operator==(const Particle_map_iterator_id& o) const
    {
        return cluster == o.cluster && particle == o.particle;
    }
};

template <std::size_t D>
struct Object_point {
    float p[D];
    std::uint32_t index;
};

template <std::size_t D>
struct Object_point_bbox_functor {
    Box<D> operator()(const Object_point<D>& o) const
    {
        Box<D> b;
        for (std::size_t i = 0; i < D; ++i)
            b.min[i] = b.max[i] = o.p[i];
        return b;
    }
};

template <typename F>
struct Particle_func_bbox_functor {
    const F* functor;
    Box<F::DIM> operator()(std::uint32_t i) const
    {
        return point_box<F::DIM>(functor->get_sliced_position(i));
    }
};

// The range of item positions under every node of the subtree, as (first, end).
template <typename F>
void compute_index_ranges(const Cluster_iterator<F>& it,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges)
{
    const auto& nodes = it.data->bvh.nodes;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack{it.node};
    while (!stack.empty()) {
        const std::uint32_t j = stack.back();
        stack.pop_back();
        order.push_back(j);
        if (!nodes[j].is_leaf())
            for (std::uint32_t c = 0; c < nodes[j].count; ++c)
                stack.push_back(j + nodes[j].skip + c);
    }
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t j = order[k];
        const auto& n = nodes[j];
        if (n.is_leaf()) {
            ranges[j] = {n.first_item, n.first_item + n.count};
            continue;
        }
        ranges[j] = {0xFFFFFFFFu, 0u};
        for (std::uint32_t c = 0; c < n.count; ++c) {
            const std::uint32_t ch = j + n.skip + c;
            ranges[j].first = std::min(ranges[j].first, ranges[ch].first);
            ranges[j].second = std::max(ranges[j].second, ranges[ch].second);
        }
    }
}

// Puts, for every slot i of count, what slot order[i] held into slot i, along each cycle of
// the permutation with swap(a, b); a functor's reorder moves its particles so. The only extra
// memory is one slot number per slot. An order that is no permutation cannot loop or reach
// past the slots: a cycle stops at a slot already placed.
template <typename Swap>
void permute_in_place(std::size_t count, const unsigned int* order, Swap swap)
{
    const std::uint32_t placed = static_cast<std::uint32_t>(count);
    std::vector<std::uint32_t> pending(order, order + count);
    for (std::size_t start = 0; start < count; ++start) {
        if (pending[start] >= count || pending[start] == start) {
            pending[start] = placed;
            continue;
        }
        std::size_t slot = start;
        for (;;) {
            const std::size_t from = pending[slot];
            pending[slot] = placed;
            if (from >= count || from == start || pending[from] >= count)
                break;
            swap(slot, from);
            slot = from;
        }
    }
}

// The length of the diagonal of the box of the particles' positions (dimensions 0 to 2), 0
// for none: the maps weigh their direction dimensions by a fraction of it.
template <typename F>
float position_diagonal(const F& functor)
{
    const std::size_t n = functor.get_particle_count();
    if (n == 0)
        return 0.0f;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<float>::max();
        hi[a] = -std::numeric_limits<float>::max();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec<F::DIM> p = functor.get_position(i);
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace PMAP
} // namespace QV

#endif
