/*
 * Turns triangles into the projected records the hit tests read, inverts ray directions, and grows
 * the kernel's word arrays. Code prediction and projection share the same normal, degeneracy and
 * axis helpers, so both give a triangle the same code. Projection overwrites the vertices, so
 * anything that needs them must run first.
 */
#include "raytrace/rtrt/kernel/rti_kernel.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace RTI {

namespace {

void normal_of(Triangle const& t, float n[3])
{
    const float e1[3] = {t.f[3] - t.f[0], t.f[4] - t.f[1], t.f[5] - t.f[2]};
    const float e2[3] = {t.f[6] - t.f[0], t.f[7] - t.f[1], t.f[8] - t.f[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
}

// Ties go to the later axis.
unsigned dominant_axis(float const n[3])
{
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    if (ax > ay)
        return ax > az ? 0u : 2u;
    return ay > az ? 1u : 2u;
}

bool degenerate(float const n[3])
{
    // Negated so that a NaN normal counts as degenerate too.
    return !(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) > SMALLEST_NORMAL);
}

} // namespace

unsigned projection_code(Triangle const& vertices)
{
    float n[3];
    normal_of(vertices, n);
    if (degenerate(n))
        return 0;
    const unsigned k = dominant_axis(n);
    return k | (std::signbit(n[k]) ? 4u : 0u);
}

unsigned Triangle::Transform()
{
    float n[3];
    normal_of(*this, n);
    const float A[3] = {f[0], f[1], f[2]};
    const float B[3] = {f[3], f[4], f[5]};
    const float C[3] = {f[6], f[7], f[8]};
    if (degenerate(n)) {
        // Equal edge pairs mark the record: within_rounding tests for them and refuses it any
        // slack.
        const float out[9] = {A[0], 0, 0, -A[1], -A[2], 1, 1, 1, 1};
        std::memcpy(f, out, sizeof f);
        return 0;
    }
    const unsigned k = dominant_axis(n);
    const unsigned u = PlusOneMod3[k];
    // The table's fourth entry serves k = 2, giving u = 0 and v = 1.
    const unsigned v = PlusOneMod3[k + 1];
    // The factor 2 scales the weights so that they sum to at most 2 inside, the limit hit_single
    // tests; nu and nv halve it away again.
    const float s = 2.0f / n[k];
    const float nu = n[u] * s * 0.5f;
    const float nv = n[v] * s * 0.5f;
    f[0] = A[k] + A[u] * nu + A[v] * nv;
    f[1] = nu;
    f[2] = nv;
    f[3] = -A[u];
    f[4] = -A[v];
    f[5] = (C[u] - A[u]) * s;
    f[6] = (C[v] - A[v]) * s;
    f[7] = (B[u] - A[u]) * s;
    f[8] = (B[v] - A[v]) * s;
    return k | (std::signbit(n[k]) ? 4u : 0u);
}

void NormalizeF(Vector& v)
{
    const float r = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    v.x *= r;
    v.y *= r;
    v.z *= r;
}

void inverse_direction(float const dir[3], float inv[3])
{
    const float d = dir[0] * dir[1] * dir[2];
    if (std::fabs(d) > DIV_EPSILON) {
        // One division serves three axes: for (1, 2, 4), r = 1/8 and r * 2 * 4 = 1 inverts x.
        const float r = 1.0f / d;
        inv[0] = r * dir[1] * dir[2];
        inv[1] = dir[0] * dir[2] * r;
        inv[2] = dir[0] * dir[1] * r;
        return;
    }
    for (int a = 0; a < 3; ++a)
        inv[a] = std::fabs(dir[a]) > DIV_EPSILON ? 1.0f / dir[a] : INVDIR_LUT[std::signbit(dir[a]) ? 1 : 0];
}

bool grow_words(std::uint32_t*& array, std::uint32_t& capacity, std::uint32_t used, std::uint64_t needed,
                std::uint64_t most, std::size_t stride)
{
    if (needed <= capacity)
        return true;
    if (needed > most)
        return false;
    // At capacity 10 this truncates to 10, so needed wins; at 1000 it gives 1050.
    const std::uint64_t grown = std::uint64_t(double(capacity) * 1.05);
    const auto room = std::uint32_t(std::min<std::uint64_t>(std::max(grown, needed), most));
    // Allocated before the old array is freed, so a throwing new leaves the caller's array intact.
    auto* grown_array = new std::uint32_t[std::size_t(room) * stride];
    if (used)
        std::memcpy(grown_array, array, sizeof(std::uint32_t) * stride * used);
    delete[] array;
    array = grown_array;
    capacity = room;
    return true;
}

} // namespace RTI
} // namespace QV
