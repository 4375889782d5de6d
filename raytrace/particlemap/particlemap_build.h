// Building a particle map: the search hierarchy (directly, or through the interval hierarchy
// and its conversion), the functor's reordering into item order, the coarse interval
// hierarchy and one cluster, level and representative per node.
//
// Every pass over the tree walks an explicit list of nodes, so a tall tree costs no call
// stack. A particle whose point is not finite would make every partition of its run fail and
// the tree as tall as the run is long; a map with one is refused and left empty.
#ifndef RAYTRACE_PARTICLEMAP_PARTICLEMAP_BUILD_H
#define RAYTRACE_PARTICLEMAP_PARTICLEMAP_BUILD_H

#include "base/log/log.h"
#include "raytrace/particlemap/interval_convert.h"
#include "raytrace/particlemap/particlemap.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace QV {
namespace PMAP {

// Above this many particles the interval hierarchy reads points through the functor instead
// of copying them, and the direct builder reads boxes through its cache.
constexpr std::uint32_t POINT_COPY_LIMIT = 8388608;
// Subtrees of the coarse interval hierarchy up to this size are one leaf.
constexpr std::uint32_t COARSE_LEAF_ITEMS = 64;

// The generator of the representative passes: one step per visited node.
inline float rep_draw(std::uint32_t* state)
{
    *state = *state * 1103515245u + 12345u;
    // Bits 16 to 30 of the state give a multiple of 1/32768 from 0 up to, but not including, 1.
    // From state 0 the first step yields 12345, whose bits 16 to 30 are zero, so the root's draw
    // in a pass started at 0 is 0.
    return static_cast<float>((*state >> 16) & 0x7FFFu) / 32768.0f;
}

namespace detail {

// The nodes of a subtree, parents before children and children in order; walked backwards
// it sees every node after all of its descendants.
template <std::size_t D>
std::vector<std::uint32_t> pre_order(const BVH::Bvh_t<D>& bvh, std::uint32_t root)
{
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
        const std::uint32_t j = stack.back();
        stack.pop_back();
        order.push_back(j);
        const auto& n = bvh.nodes[j];
        // Children are pushed last to first so they are popped in order. This order also decides
        // which draw each node gets in the representative passes, so changing it changes the
        // chosen representatives.
        if (!n.is_leaf())
            for (std::uint32_t c = n.count; c-- > 0;)
                stack.push_back(j + n.skip + c);
    }
    return order;
}

template <std::size_t D>
bool finite(const Vec<D>& v)
{
    for (std::size_t i = 0; i < D; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The first child at which the running weight reaches target, else the last one.
inline std::uint32_t weighted_choice(const float* weights, std::uint32_t count, float target)
{
    float sum = 0.0f;
    // With weights 1, 3, 2 and target 2.5 the running sums are 1 and 4, so child 1 is returned.
    // The last child is the fallback when the sum stays below target, for instance through
    // rounding; a count of 0 gives 0.
    for (std::uint32_t i = 0; i < count; ++i) {
        sum += weights[i];
        if (sum >= target)
            return i;
    }
    return count ? count - 1 : 0;
}

inline std::uint32_t uniform_choice(std::uint32_t count, float u)
{
    // Four children and u = 0.7 give 2.8, cut to child 2. The clamp maps u = 1 to the last child,
    // and a count of 0 gives 0.
    const std::uint32_t h = static_cast<std::uint32_t>(static_cast<float>(count) * u);
    return h < count ? h : (count ? count - 1 : 0);
}

} // namespace detail

// Recomputes the boxes of a subtree from its items, children before parents.
template <std::size_t D, typename B>
void recompute_bboxes(BVH::Bvh_t<D>& bvh, std::uint32_t node, const B& bbox_functor)
{
    // Reads bvh.items directly, so it has to run while the item array still exists, that is,
    // before init drops it after a successful reorder. A node without items or children ends with
    // the empty box.
    const std::vector<std::uint32_t> order = detail::pre_order(bvh, node);
    for (std::size_t k = order.size(); k-- > 0;) {
        auto& n = bvh.nodes[order[k]];
        Box<D> box = BVH::empty_box<D>();
        if (n.is_leaf()) {
            for (std::uint32_t i = 0; i < n.count; ++i)
                box.insert(bbox_functor(bvh.items[n.first_item + i]));
        } else {
            for (std::uint32_t c = 0; c < n.count; ++c)
                box.insert(bvh.nodes[order[k] + n.skip + c].bbox);
        }
        n.bbox = box;
    }
}

// Builds over the sliced positions and leaves particle numbers in bih.items, whichever way the
// points are read. The count is narrowed to 32 bits here; init has already refused larger counts.
template <typename F>
void Particle_map_edit<F>::build_bih(BVH::Interval_bvh_t<D, std::uint32_t>& bih,
                                     std::uint32_t leaf_size, const Vec<D>& weights)
{
    using Tree = BVH::Interval_bvh_t<D, std::uint32_t>;
    typename Tree::Options options;
    options.leaf_size = leaf_size ? leaf_size : 1;
    for (std::size_t i = 0; i < D; ++i)
        options.weights[i] = weights[i];
    const std::uint32_t n = static_cast<std::uint32_t>(functor->get_particle_count());
    bih.nodes.clear();
    bih.items.clear();
    bih.bbox = BVH::empty_box<D>();
    // Above the limit the builder works on particle numbers and asks the functor for each box,
    // which saves the memory of the point copies.
    if (n > POINT_COPY_LIMIT) {
        const Particle_func_bbox_functor<F> box{functor};
        bih.init(options, n, box, box, typename Tree::Split_always());
        return;
    }
    std::vector<Object_point<D>> points(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const Vec<D> p = functor->get_sliced_position(k);
        for (std::size_t i = 0; i < D; ++i)
            points[k].p[i] = p[i];
        // The particle number travels with its point, so it can be recovered after the build has
        // rearranged the points.
        points[k].index = k;
    }
    BVH::Interval_bvh_t<D, Object_point<D>> tmp;
    const Object_point_bbox_functor<D> box;
    typename BVH::Interval_bvh_t<D, Object_point<D>>::Options point_options;
    point_options.leaf_size = options.leaf_size;
    for (std::size_t i = 0; i < D; ++i)
        point_options.weights[i] = options.weights[i];
    tmp.init(point_options, n, points.data(), box, box,
             typename BVH::Interval_bvh_t<D, Object_point<D>>::Split_always());
    bih.bbox = tmp.bbox;
    // The nodes can be moved over as they are, because their leaves refer to positions in the item
    // array and not to the points. The loop below fills those same positions with particle
    // numbers.
    bih.nodes = std::move(tmp.nodes);
    bih.items.resize(n);
    for (std::uint32_t k = 0; k < n; ++k)
        bih.items[k] = tmp.items[k].index;
}

// The order of steps matters: clear the old map, check the particles, build the tree, let the
// functor reorder, and then run the cluster passes, which read particles through their final
// places. The options are stored after clamping, since the passes read their modes from the stored
// copy.
template <typename F>
void Particle_map_edit<F>::init(Options options)
{
    Particle_map_data<F>& d = *data;
    if (options.child_limit < 2)
        options.child_limit = 2;
    if (options.leaf_size < 1)
        options.leaf_size = 1;
    d.options = options;
    d.value_dimension = functor->get_value_dimension();
    // Everything is cleared before the checks, so an early return leaves an empty map and not a
    // mix of old and new data.
    d.bvh.nodes.reset();
    d.bvh.items.reset();
    d.bvh.node_count = 0;
    d.bvh.item_count = 0;
    d.bih = BVH::Interval_bvh_t<D, std::uint32_t>();
    d.clusters.clear();
    d.rep_values.clear();
    d.levels.clear();
    d.max_level = 0;

    const std::uint64_t count = functor->get_particle_count();
    // Item positions are 32-bit and 0xFFFFFFFF marks inner nodes and cluster iterators, so the
    // largest accepted count is 0xFFFFFFFE.
    if (count >= 0xFFFFFFFFull) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 1,
                                "particle map of %llu particles exceeds the item limit",
                                static_cast<unsigned long long>(count));
        return;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    // Both points are checked because both are used: the sliced position builds the tree, and the
    // plain position feeds the representative vectors.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!detail::finite(functor->get_sliced_position(i)) ||
            !detail::finite(functor->get_position(i))) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 2,
                                    "particle %u has a position that is not finite; the "
                                    "particle map stays empty",
                                    i);
            return;
        }
    }

    Vec<D> weights;
    for (std::size_t i = 0; i < D; ++i)
        weights[i] = options.weights[i];
    const Particle_func_bbox_functor<F> box{functor};

    if (options.use_bih == 0) {
        typename BVH::Bvh_t<D>::Options bo;
        bo.layout = 0;
        bo.leaf_size = static_cast<int>(options.leaf_size);
        bo.leaf_best_axis_limit = 0;
        bo.leaf_sah_limit = 0;
        bo.node_best_axis_limit = 0;
        bo.node_sah_limit = 0;
        bo.box_cache_size = static_cast<int>(POINT_COPY_LIMIT);
        // The limit is unsigned in the options but an int in the builder, so it is capped at the
        // int maximum before the cast.
        bo.node_group_limit = static_cast<int>(
            std::min<std::uint32_t>(options.child_limit, std::numeric_limits<int>::max()));
        for (std::size_t i = 0; i < D; ++i)
            bo.axis_weights[i] = options.weights[i];
        typename BVH::Bvh_t<D>::Split_always split;
        d.bvh.init(bo, n, box, split);
        // When reorder returns true, particle p now sits at item position p, and without the item
        // array particle() returns the position itself.
        if (d.bvh.items && functor->reorder(d.bvh.items.get()))
            d.bvh.items.reset();
        // Built after the reordering, so the coarse hierarchy already holds the new particle
        // numbers and needs no renumbering, unlike in the other branch.
        build_bih(d.bih, COARSE_LEAF_ITEMS, weights);
    } else {
        BVH::Interval_bvh_t<D, std::uint32_t> tmp;
        build_bih(tmp, options.leaf_size, weights);
        BVH::convert(tmp, &d.bvh, options.child_limit, 0);
        // The converted boxes come from clip planes, which cut one axis per level and can be wider
        // than the contents. This shrinks them to the particles' points.
        if (d.bvh.node_count > 0)
            recompute_bboxes(d.bvh, 0, box);
        if (d.bvh.items && functor->reorder(d.bvh.items.get())) {
            // The coarse hierarchy names particles by their new places, so its leaves stay
            // where its first radius estimate looks.
            std::vector<std::uint32_t> place(n);
            // place is the inverse of the item order. With items 2, 0, 1, particle 2 moved to slot
            // 0, particle 0 to slot 1 and particle 1 to slot 2, so place becomes 1, 2, 0 and an
            // old item 2 turns into 0.
            for (std::uint32_t p = 0; p < n; ++p)
                place[d.bvh.items[p]] = p;
            for (std::uint32_t& item : tmp.items)
                item = place[item];
            d.bvh.items.reset();
        }
        BVH::prune(tmp, &d.bih, COARSE_LEAF_ITEMS);
    }

    const std::uint32_t nodes = d.bvh.node_count;
    d.clusters.assign(nodes, typename Particle_map_data<F>::Cluster());
    d.rep_values.assign(static_cast<std::size_t>(nodes) * d.value_dimension, 0.0f);
    d.levels.assign(nodes, 0);
    d.max_level = 0;
    build_cluster(0);
    std::uint32_t state = 0;
    update_value_rep(0, &state);
    // Restarting at 0 gives each node the same draw in both passes. When neither mode is 2, both
    // choose the same child everywhere, so value_rep and vector_rep name the same item position.
    state = 0;
    if (options.vector_rep_mode == 2) {
        // Holds one weight per item position, followed by one total per node; update_vector_rep
        // relies on this layout.
        std::vector<float> buffer(static_cast<std::size_t>(n) + nodes, 0.0f);
        update_vector_rep(0, &state, buffer.data());
    } else {
        update_vector_rep(0, &state, nullptr);
    }
    // The root's parent is the node count, a number no node has. The default of 0 would make the
    // root its own parent.
    if (nodes > 0)
        d.clusters[0].parent = nodes;
}

// Works from the leaves up, so each inner node merges finished child clusters. Leaf boxes grow by
// the sliced radii and thus cover the particles' extents, not just their points. max_level can
// only rise here; init zeroes it beforehand.
template <typename F>
void Particle_map_edit<F>::build_cluster(std::uint32_t root)
{
    Particle_map_data<F>& d = *data;
    // An empty map has no node 0 to start the walk from, and init calls this for empty maps too.
    if (d.bvh.node_count == 0)
        return;
    const std::vector<std::uint32_t> order = detail::pre_order(d.bvh, root);
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t j = order[k];
        const auto& n = d.bvh.nodes[j];
        auto& cl = d.clusters[j];
        cl.bbox = BVH::empty_box<D>();
        cl.radii = Vec<D>();
        cl.count = 0;
        d.levels[j] = 0;
        if (!n.is_leaf()) {
            for (std::uint32_t c = 0; c < n.count; ++c) {
                const std::uint32_t ch = j + n.skip + c;
                auto& cc = d.clusters[ch];
                cc.parent = j;
                cl.bbox.insert(cc.bbox);
                // The lexicographic maximum keeps the radii of one particle together: (2, 0, 0)
                // replaces (1, 9, 9), and the two are not mixed per component.
                if (lex_less<D>(cl.radii, cc.radii))
                    cl.radii = cc.radii;
                cl.count += cc.count;
                d.levels[j] = std::max(d.levels[j], d.levels[ch]);
            }
            // A leaf is level 0 and an inner node is one above its highest child. An inner node
            // without children is set to 1 directly.
            if (n.count == 0) {
                d.levels[j] = 1;
            } else if (d.levels[j] == 255) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 1,
                                          "particle map levels truncated to 255!");
            } else {
                ++d.levels[j];
            }
        } else {
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::uint32_t q = d.particle(n.first_item + i);
                const Vec<D> p = functor->get_sliced_position(q);
                const Vec<D> r = functor->get_sliced_radii(q);
                Box<D> b;
                for (std::size_t a = 0; a < D; ++a) {
                    b.min[a] = p[a] - r[a];
                    b.max[a] = p[a] + r[a];
                }
                cl.bbox.insert(b);
                const Vec<D> radii = functor->get_radii(q);
                if (lex_less<D>(cl.radii, radii))
                    cl.radii = radii;
            }
            cl.count = n.count;
        }
        d.max_level = std::max(d.max_level, d.levels[j]);
    }
}

// Chooses one item position per node as value_rep and computes the node's representative value,
// children first. Mode 0 stores the mean over the children, modes 1 and 2 copy the chosen child's
// value, and other modes store the sum.
template <typename F>
void Particle_map_edit<F>::update_value_rep(std::uint32_t root, std::uint32_t* state)
{
    Particle_map_data<F>& d = *data;
    if (d.bvh.node_count == 0)
        return;
    const std::vector<std::uint32_t> order = detail::pre_order(d.bvh, root);
    std::vector<float> draws(order.size());
    // Draws are made in pre-order up front, one per node whatever the mode, because the loop below
    // runs backwards. A node's draw thus depends on its place in the tree alone.
    for (std::size_t k = 0; k < order.size(); ++k)
        draws[k] = rep_draw(state);
    const std::size_t vd = static_cast<std::size_t>(d.value_dimension);
    const std::uint32_t mode = d.options.value_rep_mode;
    std::vector<float> value(vd);
    std::vector<float> weights;
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t j = order[k];
        const auto& n = d.bvh.nodes[j];
        const Cluster_iterator<F> it{j, &d, functor};
        const std::uint32_t c = n.count;
        std::uint32_t h;
        // A child's weight is the sum of the components of its representative value. With weights
        // 1 and 3 and a draw of 0.5 the target is 2, so child 1 is chosen.
        if (mode == 2) {
            weights.assign(c, 0.0f);
            float total = 0.0f;
            for (std::uint32_t i = 0; i < c; ++i) {
                it.get_child_rep_value(i, value.data());
                for (float v : value)
                    weights[i] += v;
                total += weights[i];
            }
            h = detail::weighted_choice(weights.data(), c, draws[k] * total);
        } else {
            h = detail::uniform_choice(c, draws[k]);
        }
        auto& cl = d.clusters[j];
        // A leaf names an item position and an inner node takes over its chosen child's pick, so
        // the result at any height is an item position, to be passed through particle().
        cl.value_rep = n.is_leaf() ? n.first_item + h : (c ? d.clusters[j + n.skip + h].value_rep : 0);
        float* rep = d.rep_values.data() + static_cast<std::size_t>(j) * vd;
        // Zeroed first because the sums below add to it, and a node without children keeps the
        // zeros.
        std::fill(rep, rep + vd, 0.0f);
        if (c == 0)
            continue;
        if (mode == 1 || mode == 2) {
            it.get_child_rep_value(h, rep);
        } else {
            for (std::uint32_t i = 0; i < c; ++i) {
                it.get_child_rep_value(i, value.data());
                for (std::size_t v = 0; v < vd; ++v)
                    rep[v] += value[v];
            }
            if (mode == 0) {
                // Children count equally whatever their size: a child of three particles with mean
                // 2 and a child of one particle with value 6 give 4, not the particle mean of 3.
                const float inv = 1.0f / static_cast<float>(c);
                for (std::size_t v = 0; v < vd; ++v)
                    rep[v] *= inv;
            }
        }
    }
}

// The counterpart of update_value_rep for positions. In mode 2 the buffer must hold item_count +
// node_count floats; with a null buffer the choice falls back to a uniform one.
template <typename F>
void Particle_map_edit<F>::update_vector_rep(std::uint32_t root, std::uint32_t* state,
                                             float* buffer)
{
    Particle_map_data<F>& d = *data;
    if (d.bvh.node_count == 0)
        return;
    const std::vector<std::uint32_t> order = detail::pre_order(d.bvh, root);
    std::vector<float> draws(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        draws[k] = rep_draw(state);
    const std::uint32_t mode = d.options.vector_rep_mode;
    const std::size_t vd = static_cast<std::size_t>(d.value_dimension);
    // Node totals start behind the particle weights. item_count keeps its value when the item
    // array is dropped, so the offset is the same with and without reordering.
    const std::size_t particles = d.bvh.item_count;
    std::vector<float> value(vd);
    std::vector<float> weights;
    const bool weighted = mode == 2 && buffer != nullptr;
    for (std::size_t k = order.size(); k-- > 0;) {
        const std::uint32_t j = order[k];
        const auto& n = d.bvh.nodes[j];
        const Cluster_iterator<F> it{j, &d, functor};
        const std::uint32_t c = n.count;
        std::uint32_t h;
        if (weighted) {
            weights.assign(c, 0.0f);
            float total = 0.0f;
            for (std::uint32_t i = 0; i < c; ++i) {
                if (n.is_leaf()) {
                    const std::uint32_t p = n.first_item + i;
                    functor->get_value(d.particle(p), value.data());
                    float w = 0.0f;
                    for (float v : value)
                        w += v;
                    buffer[p] = w;
                    weights[i] = w;
                } else {
                    // The child's total was stored when the backward walk passed it. It sums the
                    // weights of all particles below the child, whereas the value pass weighs a
                    // child by its representative value.
                    weights[i] = buffer[particles + j + n.skip + i];
                }
                total += weights[i];
            }
            h = c < 2 ? 0 : detail::weighted_choice(weights.data(), c, draws[k] * total);
            buffer[particles + j] = total;
        } else {
            h = detail::uniform_choice(c, draws[k]);
        }
        auto& cl = d.clusters[j];
        cl.vector_rep =
            n.is_leaf() ? n.first_item + h : (c ? d.clusters[j + n.skip + h].vector_rep : 0);
        cl.rep_vector = Vec<D>();
        if (c == 0)
            continue;
        // Mode 2 copies the chosen child even when the choice was uniform for lack of a buffer.
        // Modes above 2 keep the plain sum, and the exit for c == 0 above keeps mode 0 from
        // dividing by zero.
        if (mode == 1 || mode == 2) {
            cl.rep_vector = it.get_child_rep_vector(h);
        } else {
            for (std::uint32_t i = 0; i < c; ++i) {
                const Vec<D> v = it.get_child_rep_vector(i);
                for (std::size_t a = 0; a < D; ++a)
                    cl.rep_vector[a] += v[a];
            }
            if (mode == 0)
                for (std::size_t a = 0; a < D; ++a)
                    cl.rep_vector[a] /= static_cast<float>(c);
        }
    }
}

// For changed particle values on a map that init has already built: the tree, boxes, radii and
// levels stay as they are. The value dimension must be unchanged, since rep_values was sized with
// it.
template <typename F>
void Particle_map_edit<F>::update_values()
{
    Particle_map_data<F>& d = *data;
    std::uint32_t state = 0;
    update_value_rep(0, &state);
    // Only mode 2 lets values influence the vector representatives. Starting again from state 0,
    // as init does, gives the same picks as a fresh build for the same tree and values.
    if (d.options.vector_rep_mode == 2) {
        state = 0;
        std::vector<float> buffer(static_cast<std::size_t>(d.bvh.item_count) + d.bvh.node_count,
                                  0.0f);
        update_vector_rep(0, &state, buffer.data());
    }
}

} // namespace PMAP
} // namespace QV

#endif
