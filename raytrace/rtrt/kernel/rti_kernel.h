// The records every part of the real-time ray tracer's kernel shares: vectors, rays and
// packets of four rays, hit records, the nine-float triangle in its vertex and projected
// forms, the leaf flag cache that filters hits by the scene leaf a triangle came from, and
// the kernel's constants. The hit test and the inverse-direction rule live here once so that
// every structure and every query answers alike.
#ifndef RAYTRACE_RTRT_KERNEL_RTI_KERNEL_H
#define RAYTRACE_RTRT_KERNEL_RTI_KERNEL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QV {
namespace RTI {

// Grows an array of `stride` words per entry so that it holds `needed` entries: by at least
// 5% and never past `most` entries, keeping the first `used`. False, with nothing changed,
// when `needed` is past `most`.
bool grow_words(std::uint32_t*& array, std::uint32_t& capacity, std::uint32_t used, std::uint64_t needed,
                std::uint64_t most, std::size_t stride);

struct Vector {
    float x, y, z;
};

struct V2D {
    float u, v;
};

struct V3D4 {
    float x[4], y[4], z[4];
};

struct Intersection {
    float t;
    std::int32_t id;
};

struct alignas(16) SSE_Intersection {
    float t[4];
    std::int32_t id[4];
};

struct Ray {
    float dir[3];
    float inv_dir[3];
    float org[3];
    std::uint32_t pad;
    float t_max;
};

// Ten lanes of four floats; lane i of every array belongs to ray i. Callers may keep more
// fields after these, the kernel touches only the ten.
struct alignas(16) SSE_Rays {
    float dir_x[4], dir_y[4], dir_z[4];
    float inv_dir_x[4], inv_dir_y[4], inv_dir_z[4];
    float org_x[4], org_y[4], org_z[4];
    float t_max[4];
};

// 3.3e38: an unbounded distance, an empty box bound, the mark of a missing normal or uv.
const float FLOAT33E38 = 3.3e38f;
// 3.4e38: the traversal stacks' end marker; callers' distances stay below it.
const float FLOAT34E38 = 3.4e38f;
const float SMALLEST_NORMAL = 1.1754944e-38f;
const float DIV_EPSILON = 1e-10f;
const float INVDIR_LUT[2] = {1e10f, -1e10f};
const float USER_EPSF[2] = {32.0f, -32.0f};
const float USER_EPS2 = 1e-6f;
const std::uint32_t PlusOneMod3[4] = {1, 2, 0, 1};
const std::uint32_t INT_84 = 0xC0000000u;
const std::uint32_t INT_7F = 0x7FFFFFFFu;
const std::uint32_t INT_FF = 0xFFFFFFFFu;
const Vector X_Axis = {1, 0, 0};
const Vector Y_Axis = {0, 1, 0};
const Vector Z_Axis = {0, 0, 1};

// A reference word keeps the triangle id in its low 29 bits; the top three bits of word i
// carry triangle i's projection code.
const std::uint32_t REF_ID_MASK = 0x1FFFFFFFu;
const unsigned REF_CODE_SHIFT = 29;
// Ids must fit the reference word's id bits.
const std::uint32_t MAX_TRIANGLES = 1u << 29;

inline std::uint32_t bits_of(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float float_of(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Vertex form: A, B, C. Projected form (after the build): nd, nu, nv, au, av, e2u, e2v, e1u,
// e1v on the dominant axis k of the normal and the two axes after it.
struct Triangle {
    float f[9];

    // Turns the vertex form into the projected form and returns the projection code: the
    // dominant axis in bits 0-1, bit 2 when the normal is negative on it.
    unsigned Transform();

    // Projected form only. The normal points along (B - A) × (C - A).
    Vector Normal(unsigned code) const;
    // The normal with its dominant component ±1.
    Vector ScaledNormal(unsigned code) const;
    // Move the origin onto the plane (only backwards for Front, only forwards for Behind) and
    // then some float steps to the side the ray comes from (Front) or goes to (Behind), so the
    // next ray starting there does not hit this surface again.
    void RefineAndOffsetFront(unsigned code, Ray& ray) const;
    void RefineAndOffsetBehind(unsigned code, Ray& ray) const;
};

// The projection code a triangle in vertex form will get from Transform.
unsigned projection_code(Triangle const& vertices);

void NormalizeF(Vector& v);

// The scene side of the leaf flag cache: the flag word of the leaf that owns a triangle
// (run-length lookups of its leaf and the traversed scene's flag cache behind them).
class Leaf_flag_source {
public:
    virtual ~Leaf_flag_source() = default;
    virtual std::uint32_t leaf_flags(std::uint32_t triangle_id) const = 0;
};

struct Leaf_flag_slot {
    std::uint32_t key;
    std::uint32_t flags;
};

// Direct-mapped: one slot per id modulo the slot count (a power of two). A cache without a
// source answers all bits set for every triangle, so a kernel without a scene sees them all.
// When every triangle comes from one leaf the owner may say so with `uniform`: then
// `uniform_flags` answers for all of them without a slot.
struct Leaf_flag_cache {
    Leaf_flag_slot* slots = nullptr;
    std::uint32_t slot_mask = 0;
    std::uint32_t required_flags = 0xFFFFFFFFu;
    Leaf_flag_source const* source = nullptr;
    bool uniform = false;
    std::uint32_t uniform_flags = 0;

    std::uint32_t get_flags(std::uint32_t triangle_id) const
    {
        if (!source)
            return 0xFFFFFFFFu;
        if (uniform)
            return uniform_flags;
        Leaf_flag_slot& slot = slots[triangle_id & slot_mask];
        if (slot.key == triangle_id)
            return slot.flags;
        slot.key = triangle_id;
        slot.flags = source->leaf_flags(triangle_id);
        return slot.flags;
    }

    bool visible(std::uint32_t triangle_id) const { return (get_flags(triangle_id) & required_flags) != 0; }
};

// Per-axis inverse of a direction: one division when the product of the components is large
// enough, otherwise each component alone with ±1e10 for those too small to invert.
void inverse_direction(float const dir[3], float inv[3]);

// How far, in float steps of the magnitudes it is computed from, a weight may fall short of
// the triangle and still count as a hit. Two triangles that share an edge compute their weights
// from different projected records, each rounded on its own; a ray through the edge can come
// out a few steps outside both of them and pass between. The same few steps of slack on each
// side close the gap; in world units they widen a triangle by far less than a pixel.
const float EDGE_SLACK = 1.0f / 4194304.0f; // 2^-22: four float steps of 2^-24

// A hit taken by the slack counts as this much farther than it is, so that wherever a
// neighbour takes the ray inside its own edges it wins, in whatever order the two are tested
// and whichever leaves a query visits: the slack only fills gaps.
const float RIM_FACTOR = 1.0f + 1.0f / 262144.0f; // 1 + 2^-18

// The weights the slack is ever worked out for: it passes 1/16 only on a triangle less than
// some 500 float steps of its coordinates across, which rounding has already bent out of shape.
const float RIM_REACH = 0.0625f;

// The slow half of the hit test, for weights found outside by no more than RIM_REACH: true
// when every weight misses the triangle by no more than the rounding of the steps that
// computed it (the hit point on the two axes and the two weights). The error of the distance itself moves the
// hit point along the ray, which matters only for a ray grazing the plane; a ray through a
// shared edge grazes at most one of the two planes unless it runs along the edge, and then
// the error moves it along the edge, not across. The degenerate record (e1 = e2) is never hit.
__attribute__((noinline)) inline bool within_rounding(float const* p, float ou, float ov, float du, float dv,
                                                      float t, float hu, float hv, float b1, float b2)
{
    if (p[5] == p[7] && p[6] == p[8])
        return false;
    const float eu = std::fabs(t * du) + std::fabs(ou) + std::fabs(p[3]) + std::fabs(hu);
    const float ev = std::fabs(t * dv) + std::fabs(ov) + std::fabs(p[4]) + std::fabs(hv);
    const float slack1 = EDGE_SLACK * (eu * std::fabs(p[6]) + ev * std::fabs(p[5]));
    const float slack2 = EDGE_SLACK * (ev * std::fabs(p[7]) + eu * std::fabs(p[8]));
    return b1 >= -slack1 && b2 >= -slack2 && b1 + b2 <= 2.0f + (slack1 + slack2 + 2.0f * EDGE_SLACK);
}

// The larger of two floats as the four-wide maximum takes it: b when either is NaN.
inline float max_of(float a, float b)
{
    return a > b ? a : b;
}

// The shared single-ray test of one projected triangle. Replaces best and returns true on a
// hit from the smallest positive float up to one float step beyond best.t. Weights a few
// float steps outside the triangle count as inside (within_rounding), so that closed meshes
// stay closed along their shared edges and vertices; such a hit is reported RIM_FACTOR farther.
inline bool hit_single(Triangle const& tri, unsigned code, float const org[3], float const dir[3],
                       std::int32_t id, Intersection& best)
{
    const unsigned k = code & 3u;
    const unsigned u = PlusOneMod3[k];
    const unsigned v = PlusOneMod3[k + 1];
    const float* p = tri.f;
    const float t = (p[0] - org[k] - p[1] * org[u] - p[2] * org[v]) / (p[1] * dir[u] + dir[k] + p[2] * dir[v]);
    if (bits_of(t) - 1u > bits_of(best.t))
        return false;
    const float hu = t * dir[u] + org[u] + p[3];
    const float hv = t * dir[v] + org[v] + p[4];
    const float b1 = hu * p[6] - hv * p[5];
    const float b2 = hv * p[7] - hu * p[8];
    // How far the weights fall outside the triangle: zero or less inside (a weight of -0
    // included), never inside when NaN.
    const float outside = max_of(max_of(-b1, -b2), b1 + b2 - 2.0f);
    float t_hit = t;
    if (!(outside <= 0.0f)) {
        if (!(outside <= RIM_REACH) || !within_rounding(p, org[u], org[v], dir[u], dir[v], t, hu, hv, b1, b2))
            return false;
        t_hit = t * RIM_FACTOR;
        if (bits_of(t_hit) - 1u > bits_of(best.t))
            return false;
    }
    best.t = t_hit;
    best.id = id;
    return true;
}

} // namespace RTI
} // namespace QV

#endif
