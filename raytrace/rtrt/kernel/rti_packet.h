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
// Each lane rounds as the lane-wise form of the same steps would.
inline void hit_packet(Triangle const& tri, unsigned code, SSE_Rays const& r, std::int32_t id, SSE_Intersection& best)
{
    const unsigned k = code & 3u;
    const unsigned u = PlusOneMod3[k];
    const unsigned v = PlusOneMod3[k + 1];
    float const* org[3] = {r.org_x, r.org_y, r.org_z};
    float const* dir[3] = {r.dir_x, r.dir_y, r.dir_z};
    float const* p = tri.f;
    const __m128 ok = _mm_loadu_ps(org[k]), ou = _mm_loadu_ps(org[u]), ov = _mm_loadu_ps(org[v]);
    const __m128 dk = _mm_loadu_ps(dir[k]), du = _mm_loadu_ps(dir[u]), dv = _mm_loadu_ps(dir[v]);
    const __m128 p1 = _mm_set1_ps(p[1]), p2 = _mm_set1_ps(p[2]);
    const __m128 num =
        _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_set1_ps(p[0]), ok), _mm_mul_ps(p1, ou)), _mm_mul_ps(p2, ov));
    const __m128 den = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p1, du), dk), _mm_mul_ps(p2, dv));
    const __m128 x = _mm_rcp_ps(den);
    const __m128 rden = _mm_sub_ps(_mm_add_ps(x, x), _mm_mul_ps(den, _mm_mul_ps(x, x)));
    const __m128 t = _mm_mul_ps(num, rden);
    const __m128 hu = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t, du), ou), _mm_set1_ps(p[3]));
    const __m128 hv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t, dv), ov), _mm_set1_ps(p[4]));
    const __m128 b1 = _mm_sub_ps(_mm_mul_ps(hu, _mm_set1_ps(p[6])), _mm_mul_ps(hv, _mm_set1_ps(p[5])));
    const __m128 b2 = _mm_sub_ps(_mm_mul_ps(hv, _mm_set1_ps(p[7])), _mm_mul_ps(hu, _mm_set1_ps(p[8])));
    const __m128i bits = _mm_castps_si128(_mm_or_ps(_mm_or_ps(b1, b2), _mm_add_ps(b1, b2)));
    const __m128i inside =
        _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_set1_epi32(std::int32_t(INT_84))), _mm_setzero_si128());
    const __m128 t_best = _mm_load_ps(best.t);
    const __m128 take = _mm_and_ps(_mm_castsi128_ps(inside),
                                   _mm_and_ps(_mm_cmpgt_ps(t, _mm_setzero_ps()), _mm_cmple_ps(t, t_best)));
    if (_mm_movemask_ps(take) == 0)
        return;
    _mm_store_ps(best.t, _mm_or_ps(_mm_and_ps(take, t), _mm_andnot_ps(take, t_best)));
    const __m128i id_best = _mm_load_si128(reinterpret_cast<const __m128i*>(best.id));
    const __m128i taken = _mm_castps_si128(take);
    _mm_store_si128(reinterpret_cast<__m128i*>(best.id),
                    _mm_or_si128(_mm_and_si128(taken, _mm_set1_epi32(id)), _mm_andnot_si128(taken, id_best)));
}

} // namespace packet_detail
} // namespace RTI
} // namespace QV

#endif
