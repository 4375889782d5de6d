/*
 * Chooses the axis-aligned plane that divides a leaf's cell, or reports that no plane is worth it.
 * A plane's cost is each side's half surface area times the number of triangles reaching that
 * side, and it must beat the undivided cell's area times its count. find_best_split picks the
 * method by run size: an exact sweep over box edges for small runs, a 16-bin estimate for larger
 * ones. Only the boxes selected by run.indexes are read, so run.bboxes must be set and cover them.
 * The sweep reuses member buffers, so one splitter cannot serve two threads at once.
 */
#include "raytrace/bsp/tri_split.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace QV {
namespace BSP {

// Reads the float's bits as a fixed-point exponent and mantissa, which is linear between powers of
// two, then adds a parabola to bend it. For x = 3 the linear part is 1.5 and the result about
// 1.5867, against 1.5850 exactly. x must be positive, finite and normal.
float fast_log2(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float l0 = float(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float r = l0 - std::floor(l0);
    return l0 + 0.346607f * (r - r * r);
}

float fast_exp(float x)
{
    const float y = x * 1.442695f;
    const float whole = y > 0.0f ? std::floor(y) : 0.0f;
    const float f = y - whole;
    const double e = (double(y) + 127.0 - 0.33971 * double(f - f * f)) * 8388608.0;
    // Written negated so that NaN also returns 0; the cast below needs a value in range.
    if (!(e > 0.0))
        return 0.0f;
    const std::uint32_t bits = e >= 4294967295.0 ? 0x7F800000u : static_cast<std::uint32_t>(e);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

namespace {

float extent(const Bbox3f& b, int i)
{
    return b.max[i] - b.min[i];
}

// Moves the sign to the lowest bit, so keys order by magnitude and, at equal magnitude, positive
// comes before negative: 2 gives 0x80000000 and -2 gives 0x80000001. In the sweep, a box ending at
// a plane therefore leaves the right side before one starting there joins the left.
std::uint32_t rotl1(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return (b << 1) | (b >> 31);
}

} // namespace

void Triangle_leaf_splitter::sort_full_sah_events(std::vector<float>* events,
                                                  std::vector<float>* scratch)
{
    const std::size_t n = events->size();
    // Few events (the leaves this sweep is for): four counting passes over 256 buckets cost
    // more than sorting them in place. Insertion keeps equal keys in order, as the passes do.
    if (n <= 64) {
        float* e = events->data();
        for (std::size_t i = 1; i < n; ++i) {
            const float x = e[i];
            const std::uint32_t key = rotl1(x);
            std::size_t j = i;
            for (; j > 0 && rotl1(e[j - 1]) > key; --j)
                e[j] = e[j - 1];
            e[j] = x;
        }
        return;
    }
    scratch->resize(n);
    float* from = events->data();
    float* to = scratch->data();
    // The buffers swap after each pass; four passes, an even number, leave the sorted result in
    // events.
    for (int pass = 0; pass < 4; ++pass) {
        std::uint32_t counts[256] = {};
        const int shift = pass * 8;
        for (std::size_t i = 0; i < n; ++i)
            ++counts[(rotl1(from[i]) >> shift) & 0xFF];
        std::uint32_t ends[256];
        std::uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            sum += counts[b];
            ends[b] = sum;
        }
        // Running backwards while filling each bucket from its end keeps equal digits in order,
        // which the later passes rely on.
        for (std::size_t i = n; i-- > 0;) {
            const std::uint32_t b = (rotl1(from[i]) >> shift) & 0xFF;
            to[--ends[b]] = from[i];
        }
        float* t = from;
        from = to;
        to = t;
    }
}

bool Triangle_leaf_splitter::find_best_split(const Bbox3f& cell, const Static_triangle_run& run,
                                             Split* split)
{
    const std::size_t n = run.indexes.size();
    // Beyond a billion triangles no box is read: the longest side is halved and the split accepted
    // without a cost test. Equal sides favour the lower axis.
    if (n > 1000000000u) {
        const float dx = extent(cell, 0), dy = extent(cell, 1), dz = extent(cell, 2);
        const int axis = dz > (dx > dy ? dx : dy) ? 2 : (dy > dx ? 1 : 0);
        split->axis = static_cast<std::uint8_t>(axis);
        split->position = (cell.min[axis] + cell.max[axis]) * 0.5f;
        return true;
    }
    if (n > 8)
        return quick_sah_optimization(cell, run, split);
    return full_sah(cell, run, split);
}

bool Triangle_leaf_splitter::full_sah(const Bbox3f& cell, const Static_triangle_run& run,
                                      Split* split)
{
    const std::size_t n = run.indexes.size();
    m_events.reserve(2 * n);
    m_scratch.resize(2 * n);
    float best_cost = 1e36f;
    int best_axis = 0;
    float best_pos = 0.0f;
    const float d[3] = {extent(cell, 0), extent(cell, 1), extent(cell, 2)};
    for (int i = 0; i < 3; ++i) {
        const float e = d[i];
        // u keeps candidate planes off the far wall, as 1e-4 does at the near one; an axis too
        // thin for both margins is skipped.
        const float u = e >= 0.0f ? std::fabs(e) * 0.9999f - 1e-4f : std::fabs(e) * -1.0001f - 1e-4f;
        if (u - 1e-4f <= 1e-5f)
            continue;
        const float a = d[(i + 1) % 3];
        const float b = d[(i + 2) % 3];
        m_events.clear();
        float left = 0.0f;
        float right = float(n);
        for (std::uint32_t index : run.indexes) {
            const Bbox3f& box = (*run.bboxes)[index];
            const float s = box.min[i] - cell.min[i];
            const float f = box.max[i] - cell.min[i];
            if (s >= u || f <= 1e-4f)
                continue;
            // Starts are stored negated and ends positive, both above 1e-4 in magnitude, so the
            // sign alone tells them apart. A box already open at the near wall counts as left from
            // the outset.
            if (s > 1e-4f)
                m_events.push_back(-s);
            else
                left += 1.0f;
            if (f < u)
                m_events.push_back(f);
        }
        if (m_events.empty())
            continue;
        sort_full_sah_events(&m_events, &m_scratch);
        for (float x : m_events) {
            if (std::signbit(x))
                left += 1.0f;
            else
                right -= 1.0f;
            const float t = std::fabs(x);
            // Take a 4 x 1 x 1 cell with boxes spanning 0 to 1 and 3 to 4 on the long axis. At t =
            // 1, left and right are both 1 and the cost is 7 + 3 = 10; at t = 3 it is 3 + 14 = 17.
            // The plane at 1 wins, being below the undivided 9 * 2 = 18.
            const float left_area = t * (a + b) + a * b;
            const float right_area = (e - t) * (a + b) + a * b;
            const float cost = right_area * right + left_area * left;
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = i;
                best_pos = t + cell.min[i];
            }
        }
    }
    if (best_pos > cell.min[best_axis] && best_pos < cell.max[best_axis] &&
        best_cost < (d[1] * d[2] + d[2] * d[0] + d[1] * d[0]) * float(n)) {
        split->axis = static_cast<std::uint8_t>(best_axis);
        split->position = best_pos;
        return true;
    }
    return false;
}

bool Triangle_leaf_splitter::quick_sah_optimization(const Bbox3f& cell,
                                                    const Static_triangle_run& run, Split* split)
{
    const std::size_t n = run.indexes.size();
    const float d[3] = {extent(cell, 0), extent(cell, 1), extent(cell, 2)};
    std::uint64_t starts[3][16] = {};
    std::uint64_t ends[3][16] = {};
    std::size_t stride = 1;
    // Larger runs are sampled: 1000 triangles give a stride of 3, hence 334 boxes.
    if (n > 100)
        stride = 1 + static_cast<std::size_t>(0.3f * fast_log2(float(n)));
    std::uint64_t sampled = 0;
    float scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = 16.0f / d[i];
    auto bin = [&](float c, int i) {
        const float f = (c - cell.min[i]) * scale[i];
        // NaN and values below 0 go to bin 0.
        if (!(f > 0.0f))
            return 0;
        if (f >= 15.0f)
            return 15;
        // The clamps above come first because converting NaN or an out-of-range float to int is
        // undefined.
        return static_cast<int>(f);
    };
    // The boxes are those of all the tree's triangles, and a large leaf's lie far out of the
    // cache: ask for them some samples ahead.
    const std::size_t ahead = 16 * stride;
    const std::uint32_t* indexes = run.indexes.data();
    const Bbox3f* boxes = run.bboxes->data();
    for (std::size_t p = 0; p < n; p += stride) {
        if (p + ahead < n)
            __builtin_prefetch(boxes + indexes[p + ahead]);
        const Bbox3f& box = boxes[indexes[p]];
        for (int i = 0; i < 3; ++i) {
            ++starts[i][bin(box.min[i], i)];
            ++ends[i][bin(box.max[i], i)];
        }
        ++sampled;
    }
    const float total = d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
    float best_cost[3] = {1e36f, 1e36f, 1e36f};
    float best_pos[3] = {1e36f, 1e36f, 1e36f};
    const float S = float(sampled);
    for (int i = 0; i < 3; ++i) {
        if (d[i] < 1e-4f)
            continue;
        const float w = d[i] * 0.0625f;
        const float a = d[(i + 1) % 3];
        const float b = d[(i + 2) % 3];
        const float q = w * (a + b);
        std::uint64_t left = 0;
        std::uint64_t ended = 0;
        float left_area = a * b;
        float right_area = total;
        // Plane k lies between bins k - 1 and k. Boxes starting below it count left, and those not
        // yet ended below it count right, so a straddling box counts on both sides. Each step
        // moves one slab's side area q from right to left.
        for (int k = 1; k < 16; ++k) {
            left += starts[i][k - 1];
            ended += ends[i][k - 1];
            left_area += q;
            right_area -= q;
            const float L = float(left);
            const float R = S - float(ended);
            float cost = left_area * L + right_area * R;
            // A plane with an empty side gets a 20% discount, favouring cutting away empty space.
            if (left == 0 || R == 0.0f)
                cost *= 0.8f;
            if (cost < best_cost[i]) {
                best_cost[i] = cost;
                best_pos[i] = cell.min[i] + float(k) * w;
            }
        }
    }
    int axis = best_cost[1] <= best_cost[0] ? 1 : 0;
    if (best_cost[2] <= best_cost[axis])
        axis = 2;
    // The split is written even when the result is false, unlike in full_sah, so callers must go
    // by the return value. If every axis was too flat, the position is still 1e36 and fails the
    // bounds test. Costs count samples, hence the comparison with total * S rather than n.
    split->axis = static_cast<std::uint8_t>(axis);
    split->position = best_pos[axis];
    return best_pos[axis] > cell.min[axis] && best_pos[axis] < cell.max[axis] &&
           total * S > best_cost[axis];
}

} // namespace BSP
} // namespace QV
