// The split search of the hierarchy builder and the small pieces it works with: the area
// cost, the prefix and suffix box tables of the sweep, the in-place partition, the centre
// order and the box sources (precomputed, cached, a temporary node's own box).
//
// Box centres are compared as centre sums (min + max along an axis), never halved, so that a
// split position p is compared with 2p. A centre exactly on the position is left, a centre
// sum that is not a number is right.
#ifndef RAYTRACE_BVH_BVH_SPLIT_H
#define RAYTRACE_BVH_BVH_SPLIT_H

#include <qv/math.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace QV {
namespace BVH {

template <std::size_t D>
using Box = qv::math::Bbox<float, D>;

// 1e36 as a float: the cost no candidate reaches.
constexpr float NO_COST = 1e36f;

template <std::size_t D>
inline Box<D> empty_box()
{
    Box<D> b;
    for (std::size_t i = 0; i < D; ++i) {
        b.min[i] = FLT_MAX;
        b.max[i] = -FLT_MAX;
    }
    return b;
}

template <std::size_t D>
inline Box<D> zero_box()
{
    Box<D> b;
    for (std::size_t i = 0; i < D; ++i) {
        b.min[i] = 0.0f;
        b.max[i] = 0.0f;
    }
    return b;
}

template <std::size_t D>
inline float centre_sum(const Box<D>& b, std::size_t axis)
{
    return b.min[axis] + b.max[axis];
}

// The tag table of a direct-mapped box cache; a slot tagged all ones is empty.
struct Cache {
    explicit Cache(unsigned int size_) : size(size_), mask(size_ - 1u), tags(size_, 0xFFFFFFFFu) {}

    std::uint32_t size;
    std::uint32_t mask;
    std::vector<std::uint32_t> tags;
    std::uint32_t reserved = 0;
};

// Item i's box is entry i of the precomputed boxes, read in place.
template <std::size_t D>
struct Simple_bbox_functor {
    const std::vector<Box<D>>* boxes;
    const Box<D>& operator()(std::uint32_t item) const { return (*boxes)[item]; }
};

// A direct-mapped cache in front of a box functor. The returned reference holds until the
// next call whose item falls into the same slot.
template <std::size_t D, typename F>
struct Cached_bbox_functor {
    const F* bbox_functor;
    Cache* cache;
    std::vector<Box<D>>* boxes;

    const Box<D>& operator()(std::uint32_t item) const
    {
        const std::uint32_t slot = item & cache->mask;
        if (cache->tags[slot] != item) {
            cache->tags[slot] = item;
            (*boxes)[slot] = (*bbox_functor)(item);
        }
        return (*boxes)[slot];
    }
};

template <typename F>
struct Bbox_partitioner_functor {
    const F* bbox_functor;
    template <typename E>
    decltype(auto) operator()(const E& element) const
    {
        return (*bbox_functor)(element);
    }
};

template <std::size_t D>
struct Area_heuristic {
    float weights[D];

    // Half the surface of the weighted box for D = 3; an empty box (first extent negative)
    // weighs nothing. So does a box empty on another axis: its negative extent there would
    // make it weigh less than nothing, down to -inf, and its cut would beat every real one.
    float area(const Box<D>& b) const
    {
        float e[D];
        for (std::size_t i = 0; i < D; ++i)
            e[i] = (b.max[i] - b.min[i]) * weights[i];
        if (e[0] < 0.0f)
            return 0.0f;
        float a;
        if constexpr (D == 3) {
            a = (e[1] + e[2]) * e[0] + e[1] * e[2];
        } else if constexpr (D == 2) {
            a = e[0] * e[1];
        } else {
            a = 0.0f;
            for (std::size_t i = 0; i + 1 < D; ++i)
                for (std::size_t j = i + 1; j < D; ++j)
                    a += e[i] * e[j];
        }
        return a < 0.0f ? 0.0f : a;
    }

    float operator()(const Box<D>& left_box, const Box<D>& right_box, std::uint32_t left_count,
                     std::uint32_t right_count, int /*axis*/) const
    {
        return static_cast<float>(left_count) * area(left_box) +
               static_cast<float>(right_count) * area(right_box);
    }
};

// Orders elements by centre sum along one axis. A sum that is not a number sorts as +inf,
// so that the order stays a strict weak order the sort may rely on.
template <std::size_t D, typename E, typename F>
struct Bvh_cmp {
    int axis;
    const F* bbox_functor;

    static float key(float s) { return std::isnan(s) ? std::numeric_limits<float>::infinity() : s; }

    bool operator()(const E& a, const E& b) const
    {
        // Copied one at a time: with the cached functor the second request may overwrite the
        // slot of the first.
        const Box<D> box_a = (*bbox_functor)(a);
        const float sa = key(centre_sum<D>(box_a, static_cast<std::size_t>(axis)));
        const Box<D> box_b = (*bbox_functor)(b);
        const float sb = key(centre_sum<D>(box_b, static_cast<std::size_t>(axis)));
        return sa < sb;
    }
};

template <std::size_t D, typename E, typename F>
struct Build_tables {
    static void run(std::uint32_t /*axis*/, int count, const E* items, const F& bbox_functor,
                    Box<D>* left_boxes, Box<D>* right_boxes)
    {
        if (count <= 0)
            return;
        Box<D> running = empty_box<D>();
        for (int i = 0; i < count; ++i) {
            running.insert(bbox_functor(items[i]));
            left_boxes[i] = running;
        }
        running = empty_box<D>();
        right_boxes[count - 1] = zero_box<D>();
        for (int i = count - 2; i >= 0; --i) {
            running.insert(bbox_functor(items[i + 1]));
            right_boxes[i] = running;
        }
    }
};

template <std::size_t D, typename E, typename P>
struct Bbox_partitioner {
    static void run(int count, E* items, const P& partitioner_functor, int axis, float position,
                    int* left_count)
    {
        if (count <= 0) {
            *left_count = 0;
            return;
        }
        const double twice_position = 2.0 * static_cast<double>(position);
        int lo = 0;
        int hi = count - 1;
        while (lo <= hi) {
            const double s = static_cast<double>(
                centre_sum<D>(partitioner_functor(items[lo]), static_cast<std::size_t>(axis)));
            if (s <= twice_position) {
                ++lo;
            } else {
                std::swap(items[lo], items[hi]);
                --hi;
            }
        }
        *left_count = lo;
    }
};

template <std::size_t D, typename E, typename B, typename P, typename H>
struct Split {
    static constexpr int no_axis = -1;

    static void best_axis(const qv::math::Vector<float, D>& split_point, int count, E* items,
                          const B& bbox_functor, const P& partitioner_functor, int* axis,
                          int* left_count, H heuristic)
    {
        Box<D> left[D];
        Box<D> right[D];
        std::uint32_t left_n[D];
        for (std::size_t a = 0; a < D; ++a) {
            left[a] = empty_box<D>();
            right[a] = empty_box<D>();
            left_n[a] = 0;
        }
        for (int i = 0; i < count; ++i) {
            const Box<D> b = bbox_functor(items[i]);
            for (std::size_t a = 0; a < D; ++a) {
                const Box<D> pb = partitioner_functor(items[i]);
                const double s = static_cast<double>(centre_sum<D>(pb, a));
                if (2.0 * static_cast<double>(split_point[a]) >= s) {
                    left[a].insert(b);
                    ++left_n[a];
                } else {
                    right[a].insert(b);
                }
            }
        }
        float best = NO_COST;
        for (std::size_t a = 0; a < D; ++a) {
            const float cost = heuristic(left[a], right[a], left_n[a],
                                         static_cast<std::uint32_t>(count) - left_n[a],
                                         static_cast<int>(a));
            if (cost < best) {
                *axis = static_cast<int>(a);
                *left_count = static_cast<int>(left_n[a]);
                best = cost;
            }
        }
        Bbox_partitioner<D, E, P>::run(count, items, partitioner_functor, *axis,
                                       split_point[static_cast<std::size_t>(*axis)], left_count);
    }

    // The boxes of the range are read once into local room and sorted by centre sum there:
    // the order is that of Bvh_cmp, the functor is not asked again per comparison.
    static void SAH(const Box<D>& /*bbox*/, int count, E* items, const B& bbox_functor,
                    const P& /*partitioner_functor*/, int* axis, int* left_count,
                    Box<D>* left_boxes, Box<D>* right_boxes, E* scratch, H heuristic)
    {
        *axis = no_axis;
        if (count <= 0)
            return;
        std::copy(items, items + count, scratch);
        struct Keyed {
            float key;
            std::uint32_t index;
        };
        thread_local std::vector<Box<D>> boxes;
        thread_local std::vector<Keyed> order;
        boxes.resize(static_cast<std::size_t>(count));
        order.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            boxes[i] = bbox_functor(scratch[i]);
            order[i].index = static_cast<std::uint32_t>(i);
        }
        float best = NO_COST;
        for (std::size_t a = 0; a < D; ++a) {
            for (int i = 0; i < count; ++i)
                order[i].key = Bvh_cmp<D, E, B>::key(centre_sum<D>(boxes[order[i].index], a));
            std::sort(order.begin(), order.begin() + count,
                      [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
            Box<D> running = empty_box<D>();
            for (int i = 0; i < count; ++i) {
                running.insert(boxes[order[i].index]);
                left_boxes[i] = running;
            }
            running = empty_box<D>();
            right_boxes[count - 1] = zero_box<D>();
            for (int i = count - 2; i >= 0; --i) {
                running.insert(boxes[order[i + 1].index]);
                right_boxes[i] = running;
            }
            for (int j = 1; j < count; ++j) {
                const float cost = heuristic(left_boxes[j - 1], right_boxes[j - 1],
                                             static_cast<std::uint32_t>(j),
                                             static_cast<std::uint32_t>(count - j),
                                             static_cast<int>(a));
                if (cost < best) {
                    if (*axis != static_cast<int>(a))
                        for (int i = 0; i < count; ++i)
                            items[i] = scratch[order[i].index];
                    *axis = static_cast<int>(a);
                    *left_count = j;
                    best = cost;
                }
            }
        }
    }
};

} // namespace BVH
} // namespace QV

#endif
