#include "raytrace/bsp/tri_runs.h"

#include "raytrace/bsp/tri_vertex_cache.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QV {
namespace BSP {

namespace {

std::uint32_t float_word(float f)
{
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

double word_float(std::uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return double(f);
}

void write_triangle_block(std::uint32_t object, const Vector3f v[3], std::uint32_t* out)
{
    out[0] = object;
    for (int j = 0; j < 3; ++j) {
        out[1 + j] = float_word(v[0][j]);
        out[4 + j] = float_word(v[1][j] - v[0][j]);
        out[7 + j] = float_word(v[2][j] - v[0][j]);
    }
}

} // namespace

std::uint32_t* Static_triangle_run_packer::pack(const Static_triangle_run& run,
                                                std::uint32_t* out) const
{
    const std::size_t n = run.indexes.size();
    std::uint32_t* tail = out + 10 * n;
    for (std::size_t i = 0; i < n; ++i) {
        const Static_triangle& t = (*run.triangles)[run.indexes[i]];
        write_triangle_block(t.key.object, t.v, out + 10 * i);
        tail[2 * i] = t.key.region;
        tail[2 * i + 1] = t.key.triangle;
    }
    return out + 12 * n;
}

std::uint32_t* Static_triangle_run_packer_fold::pack(const Static_triangle_run& run,
                                                     std::uint32_t* out) const
{
    for (std::uint32_t index : run.indexes)
        *out++ = (*run.triangles)[index].key_index;
    return out;
}

template <typename Packer>
void pack_triangle_run_vector(const Static_run_vector& runs, const Packer& packer,
                              std::vector<std::uint32_t>* data, std::uint64_t* size,
                              std::uint32_t** first, std::vector<Node>* nodes)
{
    *size = 0;
    *first = nullptr;
    data->clear();
    if (runs.empty())
        return;
    std::vector<std::uint64_t> offsets(runs.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        offsets[i] = total;
        total += packer.compute_packed_size(*runs[i]);
    }
    if (total == 0)
        return;
    data->assign(total, 0u);
    data->shrink_to_fit();
    *size = total;
    *first = data->data();
    std::uint32_t* at = *first;
    for (const auto& run : runs)
        at = packer.pack(*run, at);
    for (Node& node : *nodes) {
        if (node.is_inner() || node.is_moving())
            continue;
        const std::uint32_t r = node.value;
        node.value = static_cast<std::uint32_t>(offsets[r]);
        node.bits = (node.bits & 0xC0000000u) |
                    static_cast<std::uint32_t>(runs[r]->indexes.size() & 0x3FFFFFFFu);
    }
}

template void pack_triangle_run_vector<Static_triangle_run_packer>(
    const Static_run_vector&, const Static_triangle_run_packer&, std::vector<std::uint32_t>*,
    std::uint64_t*, std::uint32_t**, std::vector<Node>*);
template void pack_triangle_run_vector<Static_triangle_run_packer_fold>(
    const Static_run_vector&, const Static_triangle_run_packer_fold&,
    std::vector<std::uint32_t>*, std::uint64_t*, std::uint32_t**, std::vector<Node>*);

namespace {

float word_as_float(std::uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

std::uint64_t moving_block_words(std::uint32_t s, float t0, float t1)
{
    std::uint32_t kf = 0, kl = 0;
    moving_key_range(s, t0, t1, &kf, &kl);
    return 9 * std::uint64_t(kl - kf) + 16;
}

std::uint32_t steps_of(const std::vector<std::uint32_t>& steps, std::uint32_t object)
{
    return object < steps.size() ? steps[object] : 0u;
}

} // namespace

void moving_key_range(std::uint32_t s, float t0, float t1, std::uint32_t* kf, std::uint32_t* kl)
{
    if (s == 0) {
        *kf = *kl = 0;
        return;
    }
    // Motion data ends at the shutter's close: keys beyond s do not exist.
    auto clamp = [](float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; };
    const float e = float(s) * clamp(t1);
    std::uint32_t last = std::uint32_t(e);
    if (e > float(last))
        ++last;
    if (last > s)
        last = s;
    std::uint32_t first = std::uint32_t(float(s) * clamp(t0));
    if (first > last)
        first = last;
    *kf = first;
    *kl = last;
}

std::uint32_t encode_moving_interval(float t0, float t1, float T0, float T1)
{
    if (!(T1 > T0))
        return 0;
    const float scale = 32768.0f / (T1 - T0);
    auto quantise = [](float f) -> std::uint32_t {
        if (!(f > 0.0f))
            return 0;
        return f >= 65535.0f ? 65535u : std::uint32_t(f);
    };
    const std::uint32_t lo = t0 > T0 ? quantise((t0 - T0) * scale) : 0u;
    const std::uint32_t hi = quantise((t1 - T0) * scale);
    return lo + hi * 65536u;
}

void decode_moving_interval(std::uint32_t word, float T0, float T1, float* t0, float* t1)
{
    const float d = (T1 - T0) * (1.0f / 32768.0f);
    *t0 = float(word & 0xFFFFu) * d + T0;
    *t1 = T0 + float(word >> 16) * d;
}

std::uint64_t Moving_triangle_run_packer_fold::compute_unfolded_size(
    const Moving_triangle_run& run, const std::vector<std::uint32_t>& steps, float T0,
    float T1) const
{
    float t0 = 0.0f, t1 = 0.0f;
    decode_moving_interval(encode_moving_interval(run.t0, run.t1, T0, T1), T0, T1, &t0, &t1);
    std::uint64_t size = 1;
    std::uint32_t last_s = 0xFFFFFFFFu;
    std::uint64_t term = 0;
    for (const Moving_triangle& t : run.triangles) {
        const std::uint32_t s = steps_of(steps, t.key.object);
        if (s != last_s) {
            term = moving_block_words(s, t0, t1);
            last_s = s;
        }
        size += term;
    }
    return size;
}

std::uint32_t* Moving_triangle_run_packer_fold::pack(const Moving_triangle_run& run, float T0,
                                                     float T1,
                                                     const std::vector<std::uint32_t>& steps,
                                                     std::uint32_t* out) const
{
    const std::uint64_t size = compute_unfolded_size(run, steps, T0, T1);
    out[0] = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(size);
    out[1] = encode_moving_interval(run.t0, run.t1, T0, T1);
    std::uint32_t* at = out + 2;
    for (const Moving_triangle& t : run.triangles)
        *at++ = t.key_index;
    return at;
}

void pack_moving_triangle_run_vector(const Moving_run_vector& runs, float T0, float T1,
                                     const std::vector<std::uint32_t>& steps,
                                     std::vector<std::uint32_t>* data, std::uint64_t* size,
                                     std::uint32_t** first, std::vector<Node>* nodes)
{
    *size = 0;
    *first = nullptr;
    data->clear();
    if (runs.empty())
        return;
    const Moving_triangle_run_packer_fold packer;
    std::vector<std::uint64_t> offsets(runs.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        offsets[i] = total;
        total += packer.compute_packed_size(*runs[i]);
    }
    data->assign(total, 0u);
    data->shrink_to_fit();
    *size = total;
    *first = data->data();
    std::uint32_t* at = *first;
    for (const auto& run : runs)
        at = packer.pack(*run, T0, T1, steps, at);
    for (Node& node : *nodes) {
        if (node.is_inner() || !node.is_moving())
            continue;
        const std::uint32_t r = node.value;
        node.value = static_cast<std::uint32_t>(offsets[r]);
        node.bits = (node.bits & 0xC0000000u) |
                    static_cast<std::uint32_t>(runs[r]->triangles.size() & 0x3FFFFFFFu);
    }
}

std::unique_ptr<Static_triangle_run>
from_moving_run(Bsp_geometry& scene, std::uint64_t assembly, Bsp_triangle_vertex_cache& cache,
                const Moving_triangle_run& run, bool world, Static_triangle_vector* triangles,
                Bbox_vector* bboxes)
{
    auto out = std::make_unique<Static_triangle_run>();
    out->triangles = triangles;
    out->bboxes = bboxes;
    out->indexes.reserve(run.triangles.size());
    for (const Moving_triangle& m : run.triangles) {
        Static_triangle t;
        t.key = m.key;
        t.key_index = m.key_index;
        t.own_index = static_cast<std::uint32_t>(triangles->size());
        cache.get(scene, assembly, m.key, m.key_index, 0, world, t.v);
        Bbox3f box(t.v[0], t.v[0]);
        box.insert(t.v[1]);
        box.insert(t.v[2]);
        bboxes->push_back(box);
        triangles->push_back(t);
        out->indexes.push_back(t.own_index);
    }
    return out;
}

std::uint64_t moving_run_steps(Bsp_geometry& scene, std::uint64_t assembly, float T0, float T1,
                               const Rle_triangle_key_vector& keys, std::uint64_t n,
                               const std::uint32_t* folded, std::vector<std::uint32_t>* steps)
{
    float t0 = 0.0f, t1 = 0.0f;
    decode_moving_interval(folded[1], T0, T1, &t0, &t1);
    steps->assign(n, 0u);
    std::uint64_t needed = 1;
    std::uint32_t last_object = 0xFFFFFFFFu;
    std::uint32_t s = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t object = keys.get(folded[2 + i]).object;
        if (object != last_object) {
            s = std::min(scene.get_motion_steps(assembly, object), MAX_MOTION_STEPS);
            last_object = object;
        }
        (*steps)[i] = s;
        needed += moving_block_words(s, t0, t1);
    }
    return needed;
}

void unfold_moving_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, float T0, float T1,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, std::uint32_t* out,
                                std::uint64_t size)
{
    std::vector<std::uint32_t> steps;
    // The size the scene gives now; another one means the words cannot be laid out.
    if (moving_run_steps(scene, assembly, T0, T1, keys, n, folded, &steps) != size) {
        std::fill(out, out + size, 0u);
        if (size != 0)
            out[0] = std::uint32_t(size);
        return;
    }
    unfold_moving_triangle_run(cache, scene, assembly, T0, T1, keys, n, world, folded, steps, out,
                               size);
}

void unfold_moving_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, float T0, float T1,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, const std::vector<std::uint32_t>& steps,
                                std::uint32_t* out, std::uint64_t size)
{
    std::fill(out, out + size, 0u);
    if (size == 0)
        return;
    out[0] = std::uint32_t(size);
    if (size < 1 + 2 * n || steps.size() < n)
        return;
    float t0 = 0.0f, t1 = 0.0f;
    decode_moving_interval(folded[1], T0, T1, &t0, &t1);
    std::uint32_t* at = out + 1;
    std::uint32_t* tail = out + size - 2 * n;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t k = folded[2 + i];
        const Triangle_key key = keys.get(k);
        std::uint32_t kf = 0, kl = 0;
        moving_key_range(steps[i], t0, t1, &kf, &kl);
        const std::uint32_t c = kl - kf;
        *at++ = key.object;
        if (steps[i] > 0) {
            const float step = 1.0f / float(steps[i]);
            const float first = float(kf) * step;
            const float last = float(kl) * step;
            *at++ = float_word(first);
            *at++ = float_word(last);
            *at++ = c;
            if (c > 0)
                *at++ = float_word(float(c) / (last - first));
        } else {
            *at++ = float_word(t0);
            *at++ = float_word(t1);
            *at++ = 0u;
        }
        for (std::uint32_t j = kf; j <= kl; ++j) {
            Vector3f v[3];
            cache.get(scene, assembly, key, k, j, world, v);
            for (int a = 0; a < 3; ++a) {
                at[a] = float_word(v[0][a]);
                at[3 + a] = float_word(v[1][a] - v[0][a]);
                at[6 + a] = float_word(v[2][a] - v[0][a]);
            }
            at += 9;
        }
        tail[2 * i] = key.region;
        tail[2 * i + 1] = key.triangle;
    }
}

void unfold_static_triangle_run(Bsp_geometry& scene, std::uint64_t assembly,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, std::uint32_t* out)
{
    std::uint32_t* tail = out + 10 * n;
    std::uint32_t last_object = 0xFFFFFFFFu;
    Matrix4d to_world = Matrix4d::identity();
    bool has_matrix = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Triangle_key k = keys.get(folded[i]);
        Vector3f v[3] = {};
        scene.get_triangle(assembly, k.object, k.region, k.triangle, v);
        if (world) {
            if (k.object != last_object) {
                has_matrix = scene.get_object_to_world(assembly, k.object, &to_world);
                last_object = k.object;
            }
            if (has_matrix)
                for (auto& p : v)
                    p = transform_point(to_world, p);
        }
        write_triangle_block(k.object, v, out + 10 * i);
        tail[2 * i] = k.region;
        tail[2 * i + 1] = k.triangle;
    }
}

void unfold_static_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, const Rle_triangle_key_vector& keys,
                                std::uint64_t n, bool world, const std::uint32_t* folded,
                                std::uint32_t* out)
{
    std::uint32_t* tail = out + 10 * n;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Triangle_key k = keys.get(folded[i]);
        Vector3f v[3];
        cache.get(scene, assembly, k, folded[i], 0, world, v);
        write_triangle_block(k.object, v, out + 10 * i);
        tail[2 * i] = k.region;
        tail[2 * i + 1] = k.triangle;
    }
}

namespace {

// Which of the triangles of a pair can pass the edge tests of the ray test below: the same
// products in the same order, two at a time, so that a rejected triangle is one the exact
// test rejects too and the rest goes through it unchanged. Bit i stands for block i.
#if defined(__SSE2__)
unsigned edge_test_pair(const std::uint32_t* b0, const std::uint32_t* b1, const __m128d O[3],
                        const __m128d D[3])
{
    // Two neighbouring words of a block widened at once, then the blocks interleaved.
    const auto words = [](const std::uint32_t* w) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
    };
    __m128d l = words(b0 + 1), h = words(b1 + 1);
    const __m128d px = _mm_unpacklo_pd(l, h), py = _mm_unpackhi_pd(l, h);
    l = words(b0 + 3);
    h = words(b1 + 3);
    const __m128d pz = _mm_unpacklo_pd(l, h), e1x = _mm_unpackhi_pd(l, h);
    l = words(b0 + 5);
    h = words(b1 + 5);
    const __m128d e1y = _mm_unpacklo_pd(l, h), e1z = _mm_unpackhi_pd(l, h);
    l = words(b0 + 7);
    h = words(b1 + 7);
    const __m128d e2x = _mm_unpacklo_pd(l, h), e2y = _mm_unpackhi_pd(l, h);
    const __m128d e2z = _mm_set_pd(word_float(b1[9]), word_float(b0[9]));
    const __m128d qx = _mm_sub_pd(_mm_mul_pd(D[1], e2z), _mm_mul_pd(D[2], e2y));
    const __m128d qy = _mm_sub_pd(_mm_mul_pd(D[2], e2x), _mm_mul_pd(D[0], e2z));
    const __m128d qz = _mm_sub_pd(_mm_mul_pd(D[0], e2y), _mm_mul_pd(D[1], e2x));
    const __m128d det = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e1x, qx), _mm_mul_pd(e1y, qy)),
                                   _mm_mul_pd(e1z, qz));
    const __m128d zero = _mm_setzero_pd();
    // A negative determinant flips the signs of every product below, exactly.
    const __m128d flip = _mm_and_pd(det, _mm_set1_pd(-0.0));
    const __m128d a = _mm_xor_pd(det, flip);
    const __m128d tx = _mm_xor_pd(_mm_sub_pd(O[0], px), flip);
    const __m128d ty = _mm_xor_pd(_mm_sub_pd(O[1], py), flip);
    const __m128d tz = _mm_xor_pd(_mm_sub_pd(O[2], pz), flip);
    const __m128d u = _mm_add_pd(_mm_add_pd(_mm_mul_pd(tx, qx), _mm_mul_pd(ty, qy)),
                                 _mm_mul_pd(tz, qz));
    const __m128d rx = _mm_sub_pd(_mm_mul_pd(ty, e1z), _mm_mul_pd(tz, e1y));
    const __m128d ry = _mm_sub_pd(_mm_mul_pd(tz, e1x), _mm_mul_pd(tx, e1z));
    const __m128d rz = _mm_sub_pd(_mm_mul_pd(tx, e1y), _mm_mul_pd(ty, e1x));
    const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(D[0], rx), _mm_mul_pd(D[1], ry)),
                                 _mm_mul_pd(D[2], rz));
    __m128d reject = _mm_cmpeq_pd(det, zero);
    reject = _mm_or_pd(reject, _mm_cmplt_pd(u, zero));
    reject = _mm_or_pd(reject, _mm_cmpgt_pd(u, a));
    reject = _mm_or_pd(reject, _mm_cmplt_pd(v, zero));
    reject = _mm_or_pd(reject, _mm_cmpgt_pd(_mm_add_pd(u, v), a));
    return ~unsigned(_mm_movemask_pd(reject)) & 3u;
}
#endif

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define VESK_BSP_QUAD_EDGE_TEST 1
// The same as the pair test, four blocks at a time where the processor has AVX. Without FMA
// in the target nothing is fused, so the products round as in the exact test.
__attribute__((target("avx"))) inline __m256d quad_lane(const std::uint32_t* b, int k)
{
    return _mm256_cvtps_pd(_mm_castsi128_ps(_mm_set_epi32(int(b[30 + k]), int(b[20 + k]),
                                                          int(b[10 + k]), int(b[k]))));
}

__attribute__((target("avx"))) unsigned edge_test_quad(const std::uint32_t* b, const double* O,
                                                       const double* D)
{
    const __m256d Ox = _mm256_set1_pd(O[0]), Oy = _mm256_set1_pd(O[1]), Oz = _mm256_set1_pd(O[2]);
    const __m256d Dx = _mm256_set1_pd(D[0]), Dy = _mm256_set1_pd(D[1]), Dz = _mm256_set1_pd(D[2]);
    const __m256d px = quad_lane(b, 1), py = quad_lane(b, 2), pz = quad_lane(b, 3);
    const __m256d e1x = quad_lane(b, 4), e1y = quad_lane(b, 5), e1z = quad_lane(b, 6);
    const __m256d e2x = quad_lane(b, 7), e2y = quad_lane(b, 8), e2z = quad_lane(b, 9);
    const __m256d qx = _mm256_sub_pd(_mm256_mul_pd(Dy, e2z), _mm256_mul_pd(Dz, e2y));
    const __m256d qy = _mm256_sub_pd(_mm256_mul_pd(Dz, e2x), _mm256_mul_pd(Dx, e2z));
    const __m256d qz = _mm256_sub_pd(_mm256_mul_pd(Dx, e2y), _mm256_mul_pd(Dy, e2x));
    const __m256d det = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(e1x, qx), _mm256_mul_pd(e1y, qy)), _mm256_mul_pd(e1z, qz));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d flip = _mm256_and_pd(det, _mm256_set1_pd(-0.0));
    const __m256d a = _mm256_xor_pd(det, flip);
    const __m256d tx = _mm256_xor_pd(_mm256_sub_pd(Ox, px), flip);
    const __m256d ty = _mm256_xor_pd(_mm256_sub_pd(Oy, py), flip);
    const __m256d tz = _mm256_xor_pd(_mm256_sub_pd(Oz, pz), flip);
    const __m256d u = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(tx, qx), _mm256_mul_pd(ty, qy)), _mm256_mul_pd(tz, qz));
    const __m256d rx = _mm256_sub_pd(_mm256_mul_pd(ty, e1z), _mm256_mul_pd(tz, e1y));
    const __m256d ry = _mm256_sub_pd(_mm256_mul_pd(tz, e1x), _mm256_mul_pd(tx, e1z));
    const __m256d rz = _mm256_sub_pd(_mm256_mul_pd(tx, e1y), _mm256_mul_pd(ty, e1x));
    const __m256d v = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(Dx, rx), _mm256_mul_pd(Dy, ry)), _mm256_mul_pd(Dz, rz));
    __m256d reject = _mm256_cmp_pd(det, zero, _CMP_EQ_OQ);
    reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, zero, _CMP_LT_OQ));
    reject = _mm256_or_pd(reject, _mm256_cmp_pd(u, a, _CMP_GT_OQ));
    reject = _mm256_or_pd(reject, _mm256_cmp_pd(v, zero, _CMP_LT_OQ));
    reject = _mm256_or_pd(reject, _mm256_cmp_pd(_mm256_add_pd(u, v), a, _CMP_GT_OQ));
    return ~unsigned(_mm256_movemask_pd(reject)) & 15u;
}

const bool has_avx = __builtin_cpu_supports("avx");
#endif

// The exact edge-form test of one triangle (corner P, edges E1 and E2) for the runs off the
// packed path, which keeps its own unrolled copy of the same products: distances strictly
// between tmin and tmax. On a hit, u and v are still scaled by a (times inv they are the
// barycentrics), and the sign of det tells the side the ray meets.
struct Edge_form_hit {
    double t, u, v, a, inv, det;
};

bool edge_form_hit(const double* P, const double* E1, const double* E2, const double* O,
                   const double* D, double tmin, double tmax, Edge_form_hit* hit)
{
    const double p[3] = {D[1] * E2[2] - D[2] * E2[1], D[2] * E2[0] - D[0] * E2[2],
                         D[0] * E2[1] - D[1] * E2[0]};
    const double det = E1[0] * p[0] + E1[1] * p[1] + E1[2] * p[2];
    double T[3];
    double a;
    if (det > 0.0) {
        for (int q = 0; q < 3; ++q)
            T[q] = O[q] - P[q];
        a = det;
    } else if (det < 0.0) {
        for (int q = 0; q < 3; ++q)
            T[q] = P[q] - O[q];
        a = -det;
    } else {
        return false;
    }
    const double u = T[0] * p[0] + T[1] * p[1] + T[2] * p[2];
    if (u < 0.0 || u > a)
        return false;
    const double qv[3] = {T[1] * E1[2] - T[2] * E1[1], T[2] * E1[0] - T[0] * E1[2],
                          T[0] * E1[1] - T[1] * E1[0]};
    const double v = D[0] * qv[0] + D[1] * qv[1] + D[2] * qv[2];
    if (v < 0.0 || u + v > a)
        return false;
    const double e = E2[0] * qv[0] + E2[1] * qv[1] + E2[2] * qv[2];
    if (e <= tmin * a || e >= tmax * a)
        return false;
    const double inv = 1.0 / a;
    const double t = e * inv;
    if (t <= tmin || t >= tmax)
        return false;
    *hit = Edge_form_hit{t, u, v, a, inv, det};
    return true;
}

} // namespace

bool intersect_static_triangle_run(const std::uint32_t* run, std::uint64_t n, const Vector3d& O,
                                   const Vector3d& D, double tmin, std::uint32_t ray_mask,
                                   bool any_hit, const RAL::Object_flags_checker& checker,
                                   Bsp_hit* hit)
{
    if (n == 0)
        return false;
    const bool both_sides = (checker.ray_mask & 0x600000u) == 0x600000u;
    const std::uint32_t* best = nullptr;
    std::uint64_t best_i = 0;
    // The blocks are read in order; asking for all of them at once hides most of the wait
    // for the first lines of a leaf that is not cached.
    for (std::uint64_t w = 0; w < 10 * n; w += 16)
        __builtin_prefetch(run + w);
#if defined(__SSE2__)
    const double Oa[3] = {O[0], O[1], O[2]};
    const double Da[3] = {D[0], D[1], D[2]};
    (void)Oa;
    (void)Da;
    const __m128d Ov[3] = {_mm_set1_pd(O[0]), _mm_set1_pd(O[1]), _mm_set1_pd(O[2])};
    const __m128d Dv[3] = {_mm_set1_pd(D[0]), _mm_set1_pd(D[1]), _mm_set1_pd(D[2])};
#endif
    for (std::uint64_t i = 0; i < n; ++i) {
#if defined(__SSE2__)
        // Most triangles of a leaf miss the ray; sort them out several at a time and go on
        // with the first that may not.
#if defined(VESK_BSP_QUAD_EDGE_TEST)
        if (has_avx && i + 3 < n) {
            const unsigned pass = edge_test_quad(run + 10 * i, Oa, Da);
            if (pass == 0) {
                i += 3;
                continue;
            }
            i += unsigned(__builtin_ctz(pass));
        } else
#endif
        if (i + 1 < n) {
            const unsigned pass = edge_test_pair(run + 10 * i, run + 10 * i + 10, Ov, Dv);
            if (pass == 0) {
                ++i;
                continue;
            }
            if (pass == 2)
                ++i;
        }
#endif
        const std::uint32_t* b = run + 10 * i;
        const double px = word_float(b[1]), py = word_float(b[2]), pz = word_float(b[3]);
        const double e1x = word_float(b[4]), e1y = word_float(b[5]), e1z = word_float(b[6]);
        const double e2x = word_float(b[7]), e2y = word_float(b[8]), e2z = word_float(b[9]);
        // p = D x E2; det = E1 . p
        const double qx0 = D[1] * e2z - D[2] * e2y;
        const double qy0 = D[2] * e2x - D[0] * e2z;
        const double qz0 = D[0] * e2y - D[1] * e2x;
        const double det = e1x * qx0 + e1y * qy0 + e1z * qz0;
        double tx, ty, tz, a;
        if (det > 0.0) {
            tx = O[0] - px;
            ty = O[1] - py;
            tz = O[2] - pz;
            a = det;
        } else if (det < 0.0) {
            tx = px - O[0];
            ty = py - O[1];
            tz = pz - O[2];
            a = -det;
        } else {
            continue;
        }
        const double u = tx * qx0 + ty * qy0 + tz * qz0;
        if (u < 0.0 || u > a)
            continue;
        const double rx = ty * e1z - tz * e1y;
        const double ry = tz * e1x - tx * e1z;
        const double rz = tx * e1y - ty * e1x;
        const double v = D[0] * rx + D[1] * ry + D[2] * rz;
        if (v < 0.0 || u + v > a)
            continue;
        const double e = e2x * rx + e2y * ry + e2z * rz;
        const double dist = hit->distance;
        if (e <= tmin * a || e >= dist * a)
            continue;
        const double inv = 1.0 / a;
        const double t = e * inv;
        if (t <= tmin || t >= dist)
            continue;
        std::uint32_t flags = 0;
        bool flags_read = false;
        if (!both_sides) {
            flags = checker.flags_of(b[0]);
            flags_read = true;
            if (!(flags & (det > 0.0 ? 0x200000u : 0x400000u)))
                continue;
        }
        if (!flags_read)
            flags = checker.flags_of(b[0]);
        if ((flags & ray_mask & 0xFF9FFFFFu) == 0)
            continue;
        hit->kind = 1;
        if (any_hit)
            return true;
        hit->distance = t;
        hit->u = u * inv;
        hit->v = v * inv;
        hit->leaf_index = b[0];
        best = b;
        best_i = i;
    }
    if (!best)
        return false;
    const std::uint32_t* tail = run + 10 * n + 2 * best_i;
    hit->region_index = tail[0];
    hit->triangle_index = tail[1];
    for (int j = 0; j < 9; ++j)
        hit->triangle[j] = float(word_float(best[1 + j]));
    return true;
}

bool intersect_moving_triangle_run(const std::uint32_t* run, std::uint64_t n,
                                   const Vector3d& origin, const Vector3d& direction,
                                   double min_distance, float time, std::uint32_t ray_mask,
                                   bool any_hit, const RAL::Object_flags_checker& checker,
                                   Bsp_hit* hit)
{
    if (n == 0)
        return false;
    const std::uint64_t size = run[0];
    if (size < 1 + 2 * n)
        return false;
    const std::uint64_t tail_at = size - 2 * n;
    const bool both_sides = (checker.ray_mask & 0x600000u) == 0x600000u;
    const double tmin = min_distance;
    std::uint64_t at = 1;
    std::uint64_t best = ~0ull;
    double best_a = 1.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Blocks are walked in order; one that would reach into the tail ends the run.
        if (at + 4 > tail_at)
            break;
        const std::uint32_t object = run[at];
        const float first = word_as_float(run[at + 1]);
        const float last = word_as_float(run[at + 2]);
        const std::uint32_t c = run[at + 3];
        const std::uint64_t keys_at = at + 4 + (c > 0 ? 1 : 0);
        if (c > MAX_MOTION_STEPS || keys_at + 9 * (std::uint64_t(c) + 1) > tail_at)
            break;
        const float rate = c > 0 ? word_as_float(run[at + 4]) : 0.0f;
        at = keys_at + 9 * (std::uint64_t(c) + 1);
        if (!(time >= first && time <= last))
            continue;
        float tri[9];
        const std::uint32_t* key = run + keys_at;
        const float f = c > 0 ? (time - first) * rate : 0.0f;
        const std::uint32_t j = f > 0.0f ? (f < float(c) ? std::uint32_t(f) : c) : 0u;
        if (j < c) {
            const float w = f - float(j);
            const std::uint32_t* k0 = key + 9 * j;
            for (int q = 0; q < 9; ++q)
                tri[q] = (1.0f - w) * word_as_float(k0[q]) + w * word_as_float(k0[9 + q]);
        } else {
            for (int q = 0; q < 9; ++q)
                tri[q] = word_as_float(key[9 * c + q]);
        }
        const double P[3] = {tri[0], tri[1], tri[2]};
        const double E1[3] = {tri[3], tri[4], tri[5]};
        const double E2[3] = {tri[6], tri[7], tri[8]};
        const double D[3] = {direction[0], direction[1], direction[2]};
        const double O[3] = {origin[0], origin[1], origin[2]};
        Edge_form_hit found;
        if (!edge_form_hit(P, E1, E2, O, D, tmin, hit->distance, &found))
            continue;
        const double det = found.det;
        const std::uint32_t flags = checker.flags_of(object);
        if (!both_sides && !(flags & (det > 0.0 ? 0x200000u : 0x400000u)))
            continue;
        if ((flags & ray_mask & 0xFF9FFFFFu) == 0)
            continue;
        hit->kind = 2;
        if (any_hit)
            return true;
        hit->distance = found.t;
        hit->u = found.u;
        hit->v = found.v;
        hit->leaf_index = object;
        for (int q = 0; q < 9; ++q)
            hit->triangle_d[q] = double(tri[q]);
        best = i;
        best_a = found.a;
    }
    if (best == ~0ull)
        return false;
    const double inv = 1.0 / best_a;
    hit->u *= inv;
    hit->v *= inv;
    hit->region_index = run[tail_at + 2 * best];
    hit->triangle_index = run[tail_at + 2 * best + 1];
    return true;
}

bool intersect_single_block_run(const std::uint32_t* block, const std::uint32_t* indexes,
                                std::uint64_t n, const Vector3d& origin,
                                const Vector3d& direction, double min_distance,
                                std::uint32_t ray_mask, bool any_hit,
                                const RAL::Object_flags_checker& checker, Bsp_hit* hit)
{
    const bool both_sides = (checker.ray_mask & 0x600000u) == 0x600000u;
    const double D[3] = {direction[0], direction[1], direction[2]};
    const double O[3] = {origin[0], origin[1], origin[2]};
    const double tmin = min_distance;
    const std::uint32_t* best = nullptr;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t* r = block + 4 + 23 * std::uint64_t(indexes[i]);
        double P[3], E1[3], E2[3];
        for (int q = 0; q < 3; ++q) {
            P[q] = double(word_as_float(r[q]));
            E1[q] = double(word_as_float(r[3 + q]));
            E2[q] = double(word_as_float(r[6 + q]));
        }
        Edge_form_hit found;
        if (!edge_form_hit(P, E1, E2, O, D, tmin, hit->distance, &found))
            continue;
        const double det = found.det;
        const std::uint32_t flags = checker.flags_of(r[20]);
        if (!both_sides && !(flags & (det > 0.0 ? 0x200000u : 0x400000u)))
            continue;
        if ((flags & ray_mask & 0xFF9FFFFFu) == 0)
            continue;
        hit->kind = 1;
        if (any_hit)
            return true;
        hit->distance = found.t;
        hit->u = found.u * found.inv;
        hit->v = found.v * found.inv;
        hit->leaf_index = r[20];
        best = r;
    }
    if (!best)
        return false;
    hit->region_index = best[21];
    hit->triangle_index = best[22];
    for (int j = 0; j < 9; ++j)
        hit->triangle[j] = word_as_float(best[j]);
    return true;
}

void serialize_binary_vector(SERIAL::Serializer* s, const std::uint32_t* first,
                             std::uint64_t count)
{
    s->write(static_cast<std::uint64_t>(first ? count : 0));
    if (first && count)
        s->write(reinterpret_cast<const char*>(first), count * 4);
}

void deserialize_binary_vector(SERIAL::Deserializer* d, std::vector<std::uint32_t>* data,
                               std::uint32_t** first, std::uint64_t* count)
{
    std::uint64_t n = 0;
    d->read(&n);
    data->clear();
    *first = nullptr;
    *count = 0;
    if (n == 0 || !d->is_valid())
        return;
    if (n > (std::uint64_t(1) << 32) || !d->check_count(n, 4, "run words"))
    {
        if (d->is_valid())
            d->fail("%llu run words exceed the offsets of a tree", (unsigned long long)n);
        return;
    }
    try {
        data->resize(n);
    } catch (const std::bad_alloc&) {
        d->fail("%llu run words do not fit in memory", (unsigned long long)n);
        return;
    }
    d->read(reinterpret_cast<char*>(data->data()), n * 4);
    if (!d->is_valid()) {
        std::vector<std::uint32_t>().swap(*data);
        return;
    }
    *first = data->data();
    *count = n;
}

} // namespace BSP
} // namespace QV
