// The interface both acceleration structures of the kernel answer queries through, and the
// triangle store and build statistics they share. A structure collects triangles in vertex
// form, is built once, and is then read-only; a view shares a built structure's arrays for
// one tile fragment and frees nothing.
#ifndef RAYTRACE_RTRT_KERNEL_RTI_STRUCTURE_H
#define RAYTRACE_RTRT_KERNEL_RTI_STRUCTURE_H

#include "raytrace/rtrt/kernel/rti_kernel.h"

#include <cstdint>
#include <emmintrin.h>

namespace QV {
namespace RTI {

class BoundaryBVH {
public:
    virtual Intersection Intersect(Ray& ray, Leaf_flag_cache const& flags) = 0;
    virtual Intersection IntersectSecondary(Ray& ray, Leaf_flag_cache const& flags) = 0;
    virtual Intersection IntersectShadow(Ray& ray, Leaf_flag_cache const& flags) = 0;
    virtual SSE_Intersection Intersect(SSE_Rays& rays, Leaf_flag_cache const& flags) = 0;
    virtual SSE_Intersection IntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags) = 0;
    virtual SSE_Intersection IntersectShadow(SSE_Rays& rays, Leaf_flag_cache const& flags) = 0;
    virtual ~BoundaryBVH();

    BoundaryBVH(BoundaryBVH const&) = delete;
    BoundaryBVH& operator=(BoundaryBVH const&) = delete;

    // Copies n vertex-form triangles behind the stored ones. False, with the store unchanged,
    // when the ids would pass the reference word's 29 bits.
    bool AppendCopyOf(Triangle const* triangles, unsigned n);
    void FreeTriData();

    // Packet queries need one direction octant; these answer a packet whose lanes disagree in
    // sign with four single-ray queries and leave the packet's lanes as they were.
    SSE_Intersection OctantCheckIntersect(SSE_Rays& rays, Leaf_flag_cache const& flags);
    SSE_Intersection OctantCheckIntersectSecondary(SSE_Rays& rays, Leaf_flag_cache const& flags);

    // Surface operations at hits of a built structure. Packet forms take four valid ids.
    // Given normals are unit vectors; eta is front index over back index, the front being the
    // side the normal points to, and a ray running along the normal uses 1 / eta.
    V3D4 Normal(__m128i ids) const;
    V3D4 ScaledNormal(__m128i ids) const;
    // The barycentric weights of the second and third vertex at each lane's hit.
    void GetUV(SSE_Intersection const& hits, SSE_Rays const& rays, __m128 out[2]) const;
    void RefineAndOffsetBehind(unsigned id, Ray& ray) const;
    void RefineAndOffsetFront(__m128i ids, SSE_Rays& rays) const;
    void Reflect(unsigned id, Ray& ray) const;
    void Reflect(unsigned id, Ray& ray, Vector const& normal) const;
    void Reflect(unsigned id, Ray& ray, Vector const& normal, float eta, float& reflectance) const;
    void Reflect(__m128i ids, SSE_Rays& rays, V3D4 const& normals) const;
    // False, with the ray unchanged, on total internal reflection.
    bool Refract(unsigned id, Ray& ray, float eta) const;
    bool Refract(unsigned id, Ray& ray, Vector const& normal, float eta) const;
    void Refract(__m128i ids, SSE_Rays& rays, V3D4 const& normals, __m128 etas) const;
    // reflected and refracted start as copies of the incoming ray; returns how many distinct
    // rays there are (1 on total internal reflection).
    int Fresnel(unsigned id, Ray& reflected, Ray& refracted, Vector const& normal, float eta, float& reflectance,
                float& transmittance) const;

    float bbox_min[3] = {FLOAT33E38, FLOAT33E38, FLOAT33E38};
    float bbox_max[3] = {FLOAT33E38, FLOAT33E38, FLOAT33E38};
    Triangle* triangles = nullptr;
    std::uint32_t triangle_count = 0;
    std::uint32_t triangle_capacity = 0;
    std::uint32_t* nodes = nullptr; // two words per node
    std::uint32_t node_count = 0;
    std::uint32_t node_capacity = 0;
    std::uint32_t* refs = nullptr;
    std::uint32_t ref_count = 0;
    bool is_view = false;
    std::uint32_t max_depth = 0, min_depth = 424242;
    std::uint32_t max_leaf_size = 0, min_leaf_size = 424242;
    std::uint32_t leaf_count = 0;
    std::uint32_t empty_leaf_count = 0;

protected:
    BoundaryBVH() = default;
    // A view: the same arrays, owned by the viewed structure.
    explicit BoundaryBVH(BoundaryBVH const* viewed);

private:
    unsigned code_of(unsigned id) const { return refs[id] >> REF_CODE_SHIFT; }
    SSE_Intersection per_lane(SSE_Rays& rays, Leaf_flag_cache const& flags, bool secondary);
};

} // namespace RTI
} // namespace QV

#endif
