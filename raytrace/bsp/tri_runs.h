// The triangles of a triangle-BSP leaf: the run records of the build, their packers and the
// packing of a whole tree, unfolding of folded runs, the ray test of an unfolded run (the
// innermost loop of the ray tracer) and the stored form of the packed words.
//
// Unfolded static run, 12 n words: n blocks of (object, first vertex, first edge, second
// edge), then n pairs (region, triangle). Folded static run: n key indexes.
#ifndef RAYTRACE_BSP_TRI_RUNS_H
#define RAYTRACE_BSP_TRI_RUNS_H

#include "raytrace/bsp/tri_keys.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace BSP {

typedef std::vector<Static_triangle> Static_triangle_vector;
typedef std::vector<Bbox3f> Bbox_vector;

struct Static_triangle_run {
    const Static_triangle_vector* triangles = nullptr;
    const Bbox_vector* bboxes = nullptr;
    std::vector<std::uint32_t> indexes;
};

typedef std::vector<std::unique_ptr<Static_triangle_run>> Static_run_vector;

struct Static_triangle_run_packer {
    std::uint64_t compute_packed_size(const Static_triangle_run& run) const
    {
        return 12 * run.indexes.size();
    }
    std::uint32_t* pack(const Static_triangle_run& run, std::uint32_t* out) const;
};

struct Static_triangle_run_packer_fold {
    std::uint64_t compute_packed_size(const Static_triangle_run& run) const
    {
        return run.indexes.size();
    }
    std::uint32_t* pack(const Static_triangle_run& run, std::uint32_t* out) const;
};

// The triangles of a moving leaf over its own part [t0, t1] of the tree's shutter interval.
struct Moving_triangle_run {
    float t0 = 0.0f;
    float t1 = 0.0f;
    std::vector<Moving_triangle> triangles;
};

typedef std::vector<std::unique_ptr<Moving_triangle_run>> Moving_run_vector;

// The most motion samples a moving run is unfolded for; a stored run asking for more is
// refused, as its unfolded form could not be bounded.
constexpr std::uint32_t MAX_MOTION_STEPS = 1024;

// The keys a moving triangle of an object with s samples needs over [t0, t1]: kf to kl, at
// most s (times past the shutter's end take the last key).
void moving_key_range(std::uint32_t s, float t0, float t1, std::uint32_t* kf, std::uint32_t* kl);
// A run's interval as stored: the 16-bit multiples lo and hi of (T1 - T0) / 32768.
std::uint32_t encode_moving_interval(float t0, float t1, float T0, float T1);
void decode_moving_interval(std::uint32_t word, float T0, float T1, float* t0, float* t1);

// Folded moving run, n + 2 words: the size S of its unfolded form, the interval word, the n
// key indexes. Unfolded: S, then per triangle (object, t_first, t_last, segment count c,
// the rate c / (t_last - t_first) when c > 0, c + 1 keys of first vertex and two edges),
// and the last 2 n of the S words the (region, triangle) pairs.
struct Moving_triangle_run_packer_fold {
    std::uint64_t compute_packed_size(const Moving_triangle_run& run) const
    {
        return run.triangles.size() + 2;
    }
    // steps: motion samples by object number; objects beyond it have none.
    std::uint64_t compute_unfolded_size(const Moving_triangle_run& run,
                                        const std::vector<std::uint32_t>& steps, float T0,
                                        float T1) const;
    std::uint32_t* pack(const Moving_triangle_run& run, float T0, float T1,
                        const std::vector<std::uint32_t>& steps, std::uint32_t* out) const;
};

// Lays out the runs in index order into data and points every static leaf of nodes at its
// run's words, with its triangle count. No words: data empty and *first null.
template <typename Packer>
void pack_triangle_run_vector(const Static_run_vector& runs, const Packer& packer,
                              std::vector<std::uint32_t>* data, std::uint64_t* size,
                              std::uint32_t** first, std::vector<Node>* nodes);

// Writes the 12 n words of the unfolded form of n folded key indexes; vertices come from
// the scene, in world space when world is set. Key indexes must lie below keys.size().
void unfold_static_triangle_run(Bsp_geometry& scene, std::uint64_t assembly,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, std::uint32_t* out);

// The same for the moving runs and the moving leaves, over the tree's interval [T0, T1].
void pack_moving_triangle_run_vector(const Moving_run_vector& runs, float T0, float T1,
                                     const std::vector<std::uint32_t>& steps,
                                     std::vector<std::uint32_t>* data, std::uint64_t* size,
                                     std::uint32_t** first, std::vector<Node>* nodes);

class Triangle_vertex_cache;
class Bsp_triangle_vertex_cache;

// A static run over the moving run's triangles at their first key, appended to the tree's
// static triangles and boxes.
std::unique_ptr<Static_triangle_run>
from_moving_run(Bsp_geometry& scene, std::uint64_t assembly, Bsp_triangle_vertex_cache& cache,
                const Moving_triangle_run& run, bool world, Static_triangle_vector* triangles,
                Bbox_vector* bboxes);

// The size of the unfolded form of a folded moving run as the scene's motion gives it now,
// with each triangle's motion samples.
std::uint64_t moving_run_steps(Bsp_geometry& scene, std::uint64_t assembly, float T0, float T1,
                               const Rle_triangle_key_vector& keys, std::uint64_t n,
                               const std::uint32_t* folded, std::vector<std::uint32_t>* steps);

// Writes the size words of the unfolded form of a folded moving run of n triangles. When the
// scene's motion no longer gives that size (the tree was built over other geometry), the
// words are zeros but for the size, and no ray meets them.
void unfold_moving_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, float T0, float T1,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, std::uint32_t* out,
                                std::uint64_t size);
// The same with each triangle's motion samples as moving_run_steps gave them, for a run whose
// size they were found to give.
void unfold_moving_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, float T0, float T1,
                                const Rle_triangle_key_vector& keys, std::uint64_t n, bool world,
                                const std::uint32_t* folded, const std::vector<std::uint32_t>& steps,
                                std::uint32_t* out, std::uint64_t size);

// Tests the triangles of an unfolded moving run at the ray's time; as the static test, with
// kind 2 and the triangle at that time in double precision.
bool intersect_moving_triangle_run(const std::uint32_t* run, std::uint64_t n,
                                   const Vector3d& origin, const Vector3d& direction,
                                   double min_distance, float time, std::uint32_t ray_mask,
                                   bool any_hit, const RAL::Object_flags_checker& checker,
                                   Bsp_hit* hit);

// The same with the vertices read through a thread's vertex cache: the same words.
void unfold_static_triangle_run(Triangle_vertex_cache& cache, Bsp_geometry& scene,
                                std::uint64_t assembly, const Rle_triangle_key_vector& keys,
                                std::uint64_t n, bool world, const std::uint32_t* folded,
                                std::uint32_t* out);

// Tests the n triangles of an unfolded run against the ray; true when one was accepted. The
// hit keeps the nearest (or, for any_hit, only its kind changes).
bool intersect_static_triangle_run(const std::uint32_t* run, std::uint64_t n, const Vector3d& origin,
                                   const Vector3d& direction, double min_distance,
                                   std::uint32_t ray_mask, bool any_hit,
                                   const RAL::Object_flags_checker& checker, Bsp_hit* hit);

// Tests the n triangles named by indexes among the records of a single block (23 words each
// from word 4: first vertex, edges, normal, plane, projection, then object, region and
// triangle); as the static test otherwise.
bool intersect_single_block_run(const std::uint32_t* block, const std::uint32_t* indexes,
                                std::uint64_t n, const Vector3d& origin,
                                const Vector3d& direction, double min_distance,
                                std::uint32_t ray_mask, bool any_hit,
                                const RAL::Object_flags_checker& checker, Bsp_hit* hit);

// Count (u64) then the words as raw bytes in host order.
void serialize_binary_vector(SERIAL::Serializer* s, const std::uint32_t* first,
                             std::uint64_t count);
// A count beyond the rest of the input fails the reader; data is left empty then.
void deserialize_binary_vector(SERIAL::Deserializer* d, std::vector<std::uint32_t>* data,
                               std::uint32_t** first, std::uint64_t* count);

} // namespace BSP
} // namespace QV

#endif
