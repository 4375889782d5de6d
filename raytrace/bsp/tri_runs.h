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

class Triangle_vertex_cache;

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

// Count (u64) then the words as raw bytes in host order.
void serialize_binary_vector(SERIAL::Serializer* s, const std::uint32_t* first,
                             std::uint64_t count);
// A count beyond the rest of the input fails the reader; data is left empty then.
void deserialize_binary_vector(SERIAL::Deserializer* d, std::vector<std::uint32_t>* data,
                               std::uint32_t** first, std::uint64_t* count);

} // namespace BSP
} // namespace QV

#endif
