/*
 * Holds the triangle store that a structure fills before it is built, and sends ray packets to the
 * query that can answer them. Appending grows one heap array of vertex-form triangles, which the
 * destructor releases unless the object is a view. A packet whose four lanes agree in direction
 * sign on each axis goes to the virtual packet query; a mixed one is split into four single-ray
 * queries and gathered again.
 */
#include "raytrace/rtrt/kernel/rti_structure.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace RTI {

BoundaryBVH::BoundaryBVH(BoundaryBVH const* viewed)
{
    std::memcpy(bbox_min, viewed->bbox_min, sizeof bbox_min);
    std::memcpy(bbox_max, viewed->bbox_max, sizeof bbox_max);
    triangles = viewed->triangles;
    triangle_count = viewed->triangle_count;
    triangle_capacity = viewed->triangle_capacity;
    nodes = viewed->nodes;
    node_count = viewed->node_count;
    node_capacity = viewed->node_capacity;
    refs = viewed->refs;
    ref_count = viewed->ref_count;
    // Makes the destructor leave the shared arrays alone. The pointers are plain copies, so the
    // viewed structure has to outlive the view and must not grow or free its store meanwhile.
    is_view = true;
    max_depth = viewed->max_depth;
    min_depth = viewed->min_depth;
    max_leaf_size = viewed->max_leaf_size;
    min_leaf_size = viewed->min_leaf_size;
    leaf_count = viewed->leaf_count;
    empty_leaf_count = viewed->empty_leaf_count;
}

BoundaryBVH::~BoundaryBVH()
{
    if (!is_view)
        FreeTriData();
}

bool BoundaryBVH::AppendCopyOf(Triangle const* added, unsigned n)
{
    // Summed in 64 bits so that a large n cannot wrap around and slip under the limit.
    const std::uint64_t needed = std::uint64_t(triangle_count) + n;
    if (needed >= MAX_TRIANGLES)
        return false;
    if (needed > triangle_capacity) {
        // Grows by 5 percent or to the exact need, whichever is larger: from capacity 1000, a need
        // of 1001 gives 1050 and a need of 2000 gives 2000.
        const std::uint64_t grown = std::uint64_t(double(triangle_capacity) * 1.05);
        const auto capacity = std::uint32_t(std::max(grown, needed));
        Triangle* store = new Triangle[capacity];
        // An empty store may still have a null pointer, which memcpy must not be given.
        if (triangle_count)
            std::memcpy(store, triangles, sizeof(Triangle) * triangle_count);
        delete[] triangles;
        triangles = store;
        triangle_capacity = capacity;
    }
    if (n)
        std::memcpy(triangles + triangle_count, added, sizeof(Triangle) * n);
    triangle_count = std::uint32_t(needed);
    return true;
}

void BoundaryBVH::FreeTriData()
{
    if (!triangles)
        return;
    delete[] triangles;
    triangles = nullptr;
    // Count and capacity go to zero with the pointer, so a later append allocates afresh.
    triangle_count = 0;
    triangle_capacity = 0;
}

namespace {

// Sign bits of the four lanes: 0 or 15 when they agree (-0 counts as negative).
unsigned sign_mask(float const lanes[4])
{
    unsigned m = 0;
    for (int i = 0; i < 4; ++i)
        m |= (bits_of(lanes[i]) >> 31) << i;
    // Lane i sets bit i: signs +, -, +, - give 2 + 8 = 10, a mixed packet.
    return m;
}

bool one_octant(SSE_Rays const& r)
{
    for (float const* lanes : {r.dir_x, r.dir_y, r.dir_z}) {
        const unsigned m = sign_mask(lanes);
        if (m != 0 && m != 15)
            return false;
    }
    return true;
}

} // namespace

SSE_Intersection BoundaryBVH::per_lane(SSE_Rays& rays, Leaf_flag_cache const& flags, bool secondary)
{
    SSE_Intersection out;
    for (int i = 0; i < 4; ++i) {
        // The query works on this local ray, so whatever it changes there does not reach the
        // packet.
        Ray ray = {{rays.dir_x[i], rays.dir_y[i], rays.dir_z[i]},
                   {0, 0, 0},
                   {rays.org_x[i], rays.org_y[i], rays.org_z[i]},
                   0,
                   rays.t_max[i]};
        const Intersection hit = secondary ? IntersectSecondary(ray, flags) : Intersect(ray, flags);
        out.t[i] = hit.t;
        out.id[i] = hit.id;
    }
    return out;
}

SSE_Intersection BoundaryBVH::OctantCheckIntersect(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    if (one_octant(rays))
        return Intersect(rays, flags);
    return per_lane(rays, flags, false);
}

SSE_Intersection BoundaryBVH::OctantCheckIntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags)
{
    if (one_octant(rays))
        return IntersectSecondary(rays, flags);
    return per_lane(rays, flags, true);
}

} // namespace RTI
} // namespace QV
