// The bounding-interval hierarchy: the kernel's second structure behind the same interface as
// the kd-tree. Each inner node splits its triangles by their extent centres at the middle of
// a shrinking split box and keeps two clip planes, so every triangle is referenced once and
// children may overlap; single-child nodes cut empty space off one side.
//
// Node layout (three words per node): word 0 holds the axis in bits 0-1 and the byte offset
// of the child (pair) in bits 2-29, bit 30 for a single child, bit 31 for a leaf (whose low
// bits are then its first reference); words 1 and 2 are the clip planes, or a leaf's count.
#ifndef RAYTRACE_RTRT_KERNEL_RTI_BVH_H
#define RAYTRACE_RTRT_KERNEL_RTI_BVH_H

#include "raytrace/rtrt/kernel/rti_structure.h"

#include <cstdint>

namespace QV {
namespace RTI {

class BVH : public BoundaryBVH {
public:
    BVH() = default;
    explicit BVH(BVH const* viewed) : BoundaryBVH(viewed) {}
    ~BVH() override;

    // False, with no tree, when the nodes would pass the byte offsets' 28 bits.
    bool MakeBSP();
    void FreeBSP();

    Intersection Intersect(Ray& ray, Leaf_flag_cache const& flags) override;
    Intersection IntersectSecondary(Ray& ray, Leaf_flag_cache const& flags) override;
    Intersection IntersectShadow(Ray& ray, Leaf_flag_cache const& flags) override;
    SSE_Intersection Intersect(SSE_Rays& rays, Leaf_flag_cache const& flags) override;
    SSE_Intersection IntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags) override;
    SSE_Intersection IntersectShadow(SSE_Rays& rays, Leaf_flag_cache const& flags) override;

private:
    bool DivideWorld(unsigned node_offset);
    bool grow(std::uint64_t needed);
};

} // namespace RTI
} // namespace QV

#endif
