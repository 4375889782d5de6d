// The packet forms shared by both structures' queries: the inverse direction and the
// four-lane hit test, each computing per lane what its single-ray form computes.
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

// Exact reciprocals, four lanes at once: the walk decides at every split plane from them,
// and a lane must visit the leaves its single ray visits, which a reciprocal estimate would
// not give where a hit lies at a plane (the edge slack of the hit test reaches a float step
// or two beyond the triangle's own leaves).
inline void reciprocal4(float const in[4], float out[4])
{
    _mm_storeu_ps(out, _mm_div_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(in)));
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

inline __m128 abs4(__m128 x)
{
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

// The packet form of the hit test on all four lanes, with the single-ray test's slack for
// weights that rounding put a few float steps outside (within_rounding). Each lane computes
// exactly what hit_single computes for its ray, division included: near a shared edge both
// neighbours may take a ray, and which of them is nearer is decided by the last bit of t, so
// a reciprocal estimate here would give a packet lane another triangle than its single ray.
// Lanes set in `idle` take no hit: a lane whose single ray would not be in this leaf could
// otherwise take a triangle's slack from a leaf its ray never visits.
inline void hit_packet(Triangle const& tri, unsigned code, SSE_Rays const& r, std::int32_t id, SSE_Intersection& best,
                       __m128 idle)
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
    const __m128 t = _mm_div_ps(num, den);
    const __m128 p3 = _mm_set1_ps(p[3]), p4 = _mm_set1_ps(p[4]);
    const __m128 p5 = _mm_set1_ps(p[5]), p6 = _mm_set1_ps(p[6]), p7 = _mm_set1_ps(p[7]), p8 = _mm_set1_ps(p[8]);
    const __m128 hu = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t, du), ou), p3);
    const __m128 hv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t, dv), ov), p4);
    const __m128 b1 = _mm_sub_ps(_mm_mul_ps(hu, p6), _mm_mul_ps(hv, p5));
    const __m128 b2 = _mm_sub_ps(_mm_mul_ps(hv, p7), _mm_mul_ps(hu, p8));
    const __m128 sum = _mm_add_ps(b1, b2);
    // How far the weights fall outside, as hit_single works it out.
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 outside =
        _mm_max_ps(_mm_max_ps(_mm_xor_ps(b1, sign), _mm_xor_ps(b2, sign)), _mm_sub_ps(sum, _mm_set1_ps(2.0f)));
    const __m128 inside = _mm_cmple_ps(outside, _mm_setzero_ps());
    const __m128 t_best = _mm_load_ps(best.t);
    const __m128 in_range =
        _mm_andnot_ps(idle, _mm_and_ps(_mm_cmpgt_ps(t, _mm_setzero_ps()), _mm_cmple_ps(t, t_best)));
    __m128 take = _mm_and_ps(inside, in_range);
    __m128 t_hit = t;
    const __m128 candidates =
        _mm_andnot_ps(inside, _mm_and_ps(in_range, _mm_cmple_ps(outside, _mm_set1_ps(RIM_REACH))));
    if (_mm_movemask_ps(candidates) != 0 && !(p[5] == p[7] && p[6] == p[8])) {
        const __m128 eu = _mm_add_ps(_mm_add_ps(_mm_add_ps(abs4(_mm_mul_ps(t, du)), abs4(ou)), abs4(p3)), abs4(hu));
        const __m128 ev = _mm_add_ps(_mm_add_ps(_mm_add_ps(abs4(_mm_mul_ps(t, dv)), abs4(ov)), abs4(p4)), abs4(hv));
        const __m128 slack = _mm_set1_ps(EDGE_SLACK);
        const __m128 s1 = _mm_mul_ps(slack, _mm_add_ps(_mm_mul_ps(eu, abs4(p6)), _mm_mul_ps(ev, abs4(p5))));
        const __m128 s2 = _mm_mul_ps(slack, _mm_add_ps(_mm_mul_ps(ev, abs4(p7)), _mm_mul_ps(eu, abs4(p8))));
        const __m128 top =
            _mm_add_ps(_mm_set1_ps(2.0f), _mm_add_ps(_mm_add_ps(s1, s2), _mm_set1_ps(2.0f * EDGE_SLACK)));
        const __m128 near = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(b1, _mm_sub_ps(_mm_setzero_ps(), s1)),
                                                  _mm_cmpge_ps(b2, _mm_sub_ps(_mm_setzero_ps(), s2))),
                                       _mm_cmple_ps(sum, top));
        const __m128 t_rim = _mm_mul_ps(t, _mm_set1_ps(RIM_FACTOR));
        const __m128 rim = _mm_and_ps(_mm_and_ps(candidates, near), _mm_cmple_ps(t_rim, t_best));
        take = _mm_or_ps(take, rim);
        t_hit = _mm_or_ps(_mm_and_ps(rim, t_rim), _mm_andnot_ps(rim, t));
    }
    if (_mm_movemask_ps(take) == 0)
        return;
    _mm_store_ps(best.t, _mm_or_ps(_mm_and_ps(take, t_hit), _mm_andnot_ps(take, t_best)));
    const __m128i id_best = _mm_load_si128(reinterpret_cast<const __m128i*>(best.id));
    const __m128i taken = _mm_castps_si128(take);
    _mm_store_si128(reinterpret_cast<__m128i*>(best.id),
                    _mm_or_si128(_mm_and_si128(taken, _mm_set1_epi32(id)), _mm_andnot_si128(taken, id_best)));
}

} // namespace packet_detail
} // namespace RTI
} // namespace QV

#endif
