// One tessellated triangle mesh made ready for rays: it owns the mesh, builds a 4-ary
// hierarchy over its triangles, reorders the mesh's triangles into the hierarchy's leaf order
// (so a leaf's item range names the very triangle positions it covers) and finds the nearest
// triangle along a ray. The cache module may flush it; its owner fills it again on demand.
//
//   Object_tri_rt tri;
//   if (tri.set(std::move(mesh))) {
//       Object_tri_rt_ctxt* ctxt = Object_tri_rt::begin();
//       double t = t_max;
//       int hit = tri.intersect(ctxt, ray, info, time, t_min, t_max, &t, &bary);
//       Object_tri_rt::end(ctxt);
//   }
#ifndef RAYTRACE_RTREG_RTREG_OBJECT_TRI_RT_H
#define RAYTRACE_RTREG_RTREG_OBJECT_TRI_RT_H

#include "raytrace/bvh/bvh.h"
#include "raytrace/bvh/bvh_rt.h"
#include "raytrace/rttri/rttri.h"
#include "sched/cache/cache.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace RTREG {

typedef RTBVH::Bvh_rt<RTTRI::Triangle_intersector> Tri_traversal;

// One entry of the grouped walk: an inner group (count 0) or a leaf's triangle run.
struct Tri_group_entry {
    double dist;
    std::uint32_t ref;
    std::uint32_t count;
};

// The traversal stacks of one thread; they grow when a hierarchy needs more room.
struct Object_tri_rt_ctxt {
    Tri_traversal::Stack stack;
    std::vector<Tri_group_entry> group_stack;
};

// The children of one inner node of the hierarchy side by side: their boxes per side, axis
// and child, and per child either its own group (count 0) or its leaf's first triangle and
// count. Rays read one block per node instead of one node per child.
struct Tri_group {
    float box[2][3][4];
    std::uint32_t ref[4];
    std::uint32_t count[4];
    std::uint32_t children;
};

// The box of a triangle, widened by a margin that grows with its coordinates' magnitude, so
// that no box is flat even when its triangle lies in an axis plane.
struct Triangle_bbox_functor {
    const RTTRI::Mesh_view* object;
    BVH::Box<3> operator()(std::uint32_t i) const;
};

class Object_tri_rt : public CACHE::Cacheable {
public:
    Object_tri_rt();
    ~Object_tri_rt() override;

    // Takes the mesh over and builds the hierarchy; the instance must be empty. A mesh whose
    // corners name positions it does not have is refused (false, message in *error) and the
    // instance stays empty.
    bool set(std::unique_ptr<SCENE::Object_tri> object, std::string* error = nullptr);

    // The nearest triangle hit strictly between t_min and t_max, or -1; on a hit its distance
    // and the weights of its second and third vertex are written. *t_out must be no less than
    // t_max on entry.
    int intersect(Object_tri_rt_ctxt* ctxt, const RDIFF::Ray& ray, const RDIFF::Ray_info& ray_info,
                  float time, double t_min, double t_max, double* t_out,
                  RTTRI::Vector2d* barycentric) const;

    static Object_tri_rt_ctxt* begin();
    static void end(Object_tri_rt_ctxt* ctxt);

    std::uint64_t flush() override;
    std::uint64_t get_flushable_size() const override;

    bool is_built() const { return m_object != nullptr; }
    std::uint32_t get_tri_count() const;
    const BVH::Bvh_t<3>* get_bvh() const { return m_bvh.get(); }
    const SCENE::Object_tri* get_object() const { return m_object.get(); }

    // Surface queries of triangle i (below get_tri_count()).
    void get_vertices(std::uint32_t i, RTTRI::Vector3f vertices[3]) const;
    void get_plane(std::uint32_t i, RTTRI::Vector3f* normal, float* offset) const;
    // The mesh's normals (per position or per corner) where it has them for all three
    // corners, else the geometric normal three times.
    void get_normals(std::uint32_t i, RTTRI::Vector3f normals[3]) const;
    void get_info(std::uint32_t i, RTTRI::Vector3f* normal, float* offset,
                  RTTRI::Vector3f vertices[3], RTTRI::Vector3f normals[3]) const;
    // The material index of the triangle's run; 0 without material runs.
    std::uint32_t get_material(std::uint32_t i) const;
    // Texture space `space`: each corner's floats into its slot of four (coords[4k] on); a
    // slot keeps what it held beyond the space's width. Nothing is written for a space of 256
    // or more, an absent space, one wider than four floats, or one of another number type.
    void get_tex_coords(std::uint32_t i, unsigned int space, float coords[12]) const;

private:
    void release();
    // Moves the mesh's per-corner and per-triangle data and its material runs along with a
    // new triangle order: new triangle k is old triangle order[k].
    void reorder_attributes(const std::uint32_t* order);
    // The value of corner k of triangle i in an attribute kept per position or per corner.
    const char* corner_value(const ATTR::Attribute* attribute, std::uint32_t i, int k) const;

    std::unique_ptr<SCENE::Object_tri> m_object;
    // The hierarchy's inner nodes regrouped for rays (root first); empty when the root is a
    // leaf or a node has more than four children, and the plain walk serves.
    void make_groups();

    std::unique_ptr<BVH::Bvh_t<3>> m_bvh;
    std::vector<Tri_group> m_groups;
    // Each triangle's corners in triangle order, read by the grouped walk of a still mesh
    // instead of through the corner list; empty for a moving mesh.
    std::vector<SCENE::Vector3> m_corner_copies;
    RTTRI::Mesh_view m_view{};
};

} // namespace RTREG
} // namespace QV

#endif
