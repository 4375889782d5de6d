// The packet forms shared by both structures' queries: the inverse direction with the
// refined reciprocal estimate and the four-lane hit test.
#ifndef RAYTRACE_RTRT_KERNEL_RTI_PACKET_H
#define RAYTRACE_RTRT_KERNEL_RTI_PACKET_H

#include "raytrace/rtrt/kernel/rti_kernel.h"

#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace QV {
namespace RTI {
namespace packet_detail {

inline bool sign_of(float f)
{
    return (bits_of(f) >> 31) != 0;
}

// The reciprocal estimate refined by one Newton step, four lanes at once.
inline void reciprocal4(float const in[4], float out[4])
{
    const __m128 d = _mm_loadu_ps(in);
    const __m128 x = _mm_rcp_ps(d);
    _mm_storeu_ps(out, _mm_sub_ps(_mm_add_ps(x, x), _mm_mul_ps(d, _mm_mul_ps(x, x))));
}

inline void packet_inverse(SSE_Rays& r)
{
    float d[4], rd[4], rx[4], ry[4], rz[4];
    for (int i = 0; i < 4; ++i)
        d[i] = r.dir_x[i] * r.dir_y[i] * r.dir_z[i];
    reciprocal4(d, rd);
    reciprocal4(r.dir_x, rx);
    reciprocal4(r.dir_y, ry);
    reciprocal4(r.dir_z, rz);
    float* inv[3] = {r.inv_dir_x, r.inv_dir_y, r.inv_dir_z};
    float const* dir[3] = {r.dir_x, r.dir_y, r.dir_z};
    float const* single[3] = {rx, ry, rz};
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(d[i]) > DIV_EPSILON) {
            r.inv_dir_x[i] = rd[i] * r.dir_y[i] * r.dir_z[i];
            r.inv_dir_y[i] = r.dir_x[i] * r.dir_z[i] * rd[i];
            r.inv_dir_z[i] = r.dir_x[i] * r.dir_y[i] * rd[i];
            continue;
        }
        for (int a = 0; a < 3; ++a)
            inv[a][i] = std::fabs(dir[a][i]) > DIV_EPSILON ? single[a][i] : INVDIR_LUT[sign_of(dir[a][0]) ? 1 : 0];
    }
}

// The packet form of the hit test on all four lanes: values of exactly 2.0 are rejected.
inline void hit_packet(Triangle const& tri, unsigned code, SSE_Rays const& r, std::int32_t id, SSE_Intersection& best)
{
    const unsigned k = code & 3u;
    const unsigned u = PlusOneMod3[k];
    const unsigned v = PlusOneMod3[k + 1];
    float const* org[3] = {r.org_x, r.org_y, r.org_z};
    float const* dir[3] = {r.dir_x, r.dir_y, r.dir_z};
    float const* p = tri.f;
    float den[4], num[4], rden[4];
    for (int i = 0; i < 4; ++i) {
        num[i] = p[0] - org[k][i] - p[1] * org[u][i] - p[2] * org[v][i];
        den[i] = p[1] * dir[u][i] + dir[k][i] + p[2] * dir[v][i];
    }
    reciprocal4(den, rden);
    for (int i = 0; i < 4; ++i) {
        const float t = num[i] * rden[i];
        const float hu = t * dir[u][i] + org[u][i] + p[3];
        const float hv = t * dir[v][i] + org[v][i] + p[4];
        const float b1 = hu * p[6] - hv * p[5];
        const float b2 = hv * p[7] - hu * p[8];
        if (((bits_of(b1) | bits_of(b2) | bits_of(b1 + b2)) & INT_84) == 0 && t > 0 && t <= best.t[i]) {
            best.t[i] = t;
            best.id[i] = id;
        }
    }
}

} // namespace packet_detail
} // namespace RTI
} // namespace QV

#endif
