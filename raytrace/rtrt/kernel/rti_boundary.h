// The kd-tree the real-time ray tracer renders with: a spatial-median build snapped to vertex
// coordinates and to gaps between axis-facing triangles, with exact clipping of straddling
// triangles, and front-to-back queries with an explicit stack.
//
// Node layout (two words per node): an inner node holds the split axis in bits 0-1 and the
// byte offset of its child pair (below, above) in the rest of word 0, the split position in
// word 1; a leaf has bit 31 of word 0 set with its first reference below it and its reference
// count in word 1. Node 0 is the root, pairs start at node 2, and an empty end-marker leaf
// follows the last node.
#ifndef RAYTRACE_RTRT_KERNEL_RTI_BOUNDARY_H
#define RAYTRACE_RTRT_KERNEL_RTI_BOUNDARY_H

#include "raytrace/rtrt/kernel/rti_structure.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace RTI {

class Boundary : public BoundaryBVH {
public:
    Boundary() = default;
    explicit Boundary(Boundary const* viewed);
    ~Boundary() override;

    // Builds the tree over the stored vertex-form triangles, which end in projected form.
    // False, with no tree, when the tree would pass the node or reference words' index bits.
    bool MakeBSP();
    void FreeBSP();

    Intersection Intersect(Ray& ray, Leaf_flag_cache const& flags) override;
    Intersection IntersectSecondary(Ray& ray, Leaf_flag_cache const& flags) override;
    Intersection IntersectShadow(Ray& ray, Leaf_flag_cache const& flags) override;
    SSE_Intersection Intersect(SSE_Rays& rays, Leaf_flag_cache const& flags) override;
    SSE_Intersection IntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags) override;
    SSE_Intersection IntersectShadow(SSE_Rays& rays, Leaf_flag_cache const& flags) override;

    float inv_half_area = 0;
    std::uint32_t ref_capacity = 0;

private:
    struct Box {
        float min[3], max[3];
    };
    struct Pending;

    bool DivideWorld();
    float FindSplit(unsigned const axes[3], std::uint32_t count, std::uint32_t depth, float target);
    bool make_leaf(std::uint32_t node, std::uint32_t first, std::uint32_t n, std::uint32_t depth);
    bool grow_nodes(std::uint64_t needed);
    int clip_side(Triangle const& tri, unsigned a, unsigned o, unsigned m, float s, Box const& box) const;

    template <int Mode>
    Intersection single(Ray& ray, Leaf_flag_cache const& flags);
    template <int Mode>
    SSE_Intersection packet(SSE_Rays& rays, Leaf_flag_cache const& flags);

    // Build only.
    std::vector<unsigned char> tri_codes;
    std::uint32_t work_first = 0;           // the node in hand's list in work_refs
    std::vector<std::uint32_t> work_refs;
    std::vector<std::uint32_t> saved_refs; // both-sides blocks of pending upper children
    std::vector<float> scratch;            // sort space of FindSplit
};

} // namespace RTI
} // namespace QV

#endif
