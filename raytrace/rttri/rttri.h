// The ray/triangle test of the ray-traced regions: a triangle is one index triple of a
// triangle mesh read in place (triangle k at corner 3k), and the two leaf intersectors hand a
// hierarchy leaf's triangles to it, for the nearest hit or for any hit.
//
// The test is Moeller-Trumbore with the determinant's sign folded out, so both faces are hit
// alike; edges and vertices are hits, the distance interval is open, and a distance that is
// not a finite number is no hit.
#ifndef RAYTRACE_RTTRI_RTTRI_H
#define RAYTRACE_RTTRI_RTTRI_H

#include "base/system/module.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/rdiff.h"

#include <qv/math.h>

#include <cstdint>

namespace QV {
namespace RTTRI {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<double, 2> Vector2d;
typedef qv::math::Bbox<float, 3> Bbox3f;

// A mesh's positions and corners as the tests read them. Corners that name no position are
// refused when a hierarchy is made (Object_tri_rt::set), so the tests read unchecked.
struct Mesh_view {
    const SCENE::Vector3* positions;
    const std::uint32_t* corners;
    std::uint32_t position_count;
    std::uint32_t triangle_count;
    // Three floats of motion per position, or none: a moving vertex lies at position +
    // time x motion, and its box spans the ray times -1 to 1.
    const float* motion = nullptr;

    static Mesh_view of(const SCENE::Object_tri& object)
    {
        return Mesh_view{object.get_vectors().data(), object.get_corners().data(),
                         object.get_vector_count(), object.get_tri_count()};
    }
    // True when every corner names a position.
    bool corners_valid() const;
};

struct Triangle {
    std::uint32_t vertex[3];

    static const Triangle& of(const Mesh_view& mesh, std::uint32_t k)
    {
        return *reinterpret_cast<const Triangle*>(mesh.corners + 3u * k);
    }

    bool intersect(const Mesh_view& mesh, const RDIFF::Ray& ray, float time, double t_min,
                   double t_max, double* t_out, Vector2d* barycentric) const;
    bool intersect(const Mesh_view& mesh, const RDIFF::Ray& ray, float time, double t_min,
                   double t_max) const;
    Bbox3f get_bbox(const Mesh_view& mesh) const;
    // The geometric normal E1 x E2, not normalised, three times.
    void get_normals(const Mesh_view& mesh, Vector3f normals[3]) const;
};

// The full test on a copy of a triangle's three corners, with the same arithmetic and
// outcome as Triangle::intersect on a still mesh.
bool intersect_corners(const SCENE::Vector3 corners[3], const RDIFF::Ray& ray, double t_min,
                       double t_max, double* t_out, Vector2d* barycentric);

// Nearest hit. The caller keeps its best distance so far in *hit_distance and passes a t_max
// no greater than it; only a true, strictly nearer hit replaces it.
struct Triangle_intersector {
    const Mesh_view* object;
    float time;
    std::uint32_t hit;
    double* hit_distance;
    Vector2d* hit_barycentric;

    void intersect(const RDIFF::Ray& ray, const RDIFF::Ray_info& ray_info, double t_min,
                   double& t_max, const std::uint32_t* items, std::uint32_t count);
};

// Any hit: stops at the first.
struct Triangle_test_intersector {
    const Mesh_view* object;
    float time;
    std::uint32_t hit;

    bool intersect(const RDIFF::Ray& ray, const RDIFF::Ray_info& ray_info, double t_min,
                   double t_max, const std::uint32_t* items, std::uint32_t count);
};

class Mod_rttri : public SYSTEM::Module {
public:
    Mod_rttri();
    ~Mod_rttri() override;

    static bool init();
    static void exit();
    static Mod_rttri* get_instance();
};

} // namespace RTTRI
} // namespace QV

#endif
