// The scene intersector of the software renderer: rays against the two top-level structures
// (the master BSP over static geometry in world space and the master BVH over instances), the
// guard that keeps a ray leaving a surface from hitting it again, the hit record, and the
// lazy finalisation that turns a raw hit into world-space geometry and a material.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTOR_H
#define RAYTRACE_SWRCLIB_SWRCLIB_INTERSECTOR_H

#include "raytrace/bsp/master_bvh.h"
#include "raytrace/bsp/ray_data.h"
#include "scene/traverse/traverse_leaf.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QV {
namespace RDIFF {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// The ray carried by a row-major matrix acting on row vectors: the origin as a point (divided
// by w unless w is 0 or 1), the direction by the upper 3 x 3, not normalised.
Ray_diff transform(const Ray_diff& ray, const Matrix4d& m);
Ray transform(const Ray& ray, const Matrix4d& m);

} // namespace RDIFF

namespace SWRCLIB {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Vector<float, 4> Vector4f;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// The inverse of a placement, or the identity for a singular one.
Matrix4d inverse_or_identity(const Matrix4d& m);

const std::uint32_t NO_MATERIAL = 0xFFFFFFFFu;

// The hit object's leaf and the material index of the hit triangle.
struct Swrclib_material_def {
    TRAVERSE::Leaf_id object;
    std::uint32_t material_index = 0;
};

class Intersector;

struct Intersection_state {
    // 0 no hit, 1 in the master BSP (world space), 2 inside an instance of the master BVH.
    enum { NO_HIT = 0, TOP_LEVEL_HIT = 1, INSTANCE_HIT = 2 };

    Intersector* intersector = nullptr;
    RDIFF::Ray_diff ray;
    float time = 0.0f;
    std::uint32_t hit_kind = NO_HIT;
    BSP::Bsp_hit hit;
    bool finalized = false;
    // Filled by finalisation.
    Matrix4d world_to_local = Matrix4d::identity();
    Vector3f vertex_positions[3];
    Vector3f vertex_normals[3];
    Vector3f geometric_normal;
    float plane_offset = 0.0f;
    Swrclib_material_def material;

    bool has_hit() const { return hit_kind == TOP_LEVEL_HIT || hit_kind == INSTANCE_HIT; }
    // What every intersect starts from.
    void reset();
    TRAVERSE::Leaf_id get_object_index() const;
    // The hit's two barycentric coordinates; zeros without a hit.
    const double* get_uv() const;
    // Finalises through the hit's intersector unless done already.
    void finalize();
};

// One mesh as finalisation reads it. Pointers stay valid until the next call on the source.
struct Hit_mesh {
    const Vector3f* positions = nullptr;
    std::size_t position_count = 0;
    // Three vertex indices per triangle.
    const std::uint32_t* corners = nullptr;
    std::size_t corner_count = 0;
    // One normal per vertex (or, normals_per_corner, three per triangle); none when the count
    // is 0.
    const Vector3f* normals = nullptr;
    std::size_t normal_count = 0;
    bool normals_per_corner = false;
    // The per-triangle material table: sorted exclusive run ends with one index per run.
    const std::uint32_t* material_run_ends = nullptr;
    const std::uint32_t* material_run_indices = nullptr;
    std::size_t material_runs = 0;
    // The region's material; NO_MATERIAL sends the lookup to the run table.
    std::uint32_t region_material = NO_MATERIAL;
    // Object to world with the sub-assembly's placement, and its inverse for the normals.
    Matrix4d object_to_world = Matrix4d::identity();
    Matrix4d world_to_object = Matrix4d::identity();
    // World into the space the hit was intersected in.
    Matrix4d world_to_local = Matrix4d::identity();
};

// What the intersector reads of the scene beyond the acceleration structures.
class Hit_scene {
public:
    virtual ~Hit_scene() = default;
    // The mesh of (sub-assembly, leaf, region); false when there is none.
    virtual bool get_hit_mesh(std::uint64_t subassembly, std::uint64_t leaf, std::uint64_t region,
                              Hit_mesh* out) = 0;
    // The texture coordinates in space s of the triangle's three corners, at most four
    // components each, the rest 0; false without that space.
    virtual bool get_corner_texture(std::uint64_t subassembly, std::uint64_t leaf,
                                    std::uint64_t region, std::uint64_t triangle, unsigned s,
                                    Vector4f out[3])
    {
        (void)subassembly, (void)leaf, (void)region, (void)triangle, (void)s, (void)out;
        return false;
    }
    // The first (which 0, du) or second (which 1, dv) surface derivative of the corners, in
    // object space; false when the mesh has none.
    virtual bool get_corner_derivatives(std::uint64_t subassembly, std::uint64_t leaf,
                                        std::uint64_t region, std::uint64_t triangle,
                                        unsigned which, Vector3f out[3])
    {
        (void)subassembly, (void)leaf, (void)region, (void)triangle, (void)which, (void)out;
        return false;
    }
};

// The structures and sources an intersector works over; any may be null.
struct Intersector_sources {
    BSP::Bsp_geometry* geometry = nullptr;
    BSP::Triangle_bsp_source* trees = nullptr;
    BSP::Master_bsp_source* masters = nullptr;
    Hit_scene* hits = nullptr;
    const BSP::Master_bsp* top_level = nullptr;
    const BSP::Master_bvh* instances = nullptr;
};

// The material of triangle in a run table: a triangle at a stored end belongs to the next
// run, one beyond every end to the last. A table of no runs gives 0.
std::uint32_t find_material_run(const std::uint32_t* ends, const std::uint32_t* indices,
                                std::size_t runs, std::uint64_t triangle);
// Whether the run ends ascend strictly, so that the halving search means what it says.
bool material_runs_valid(const std::uint32_t* ends, std::size_t runs);

class Intersector {
public:
    explicit Intersector(const Intersector_sources& sources);
    virtual ~Intersector();
    Intersector(const Intersector&) = delete;
    Intersector& operator=(const Intersector&) = delete;

    // Re-targets the intersector; the sub-intersectors are made anew.
    void set(const Intersector_sources& sources);
    const Intersector_sources& get_sources() const { return m_sources; }

    // The nearest hit in [t_min, t_max] (any hit with any_hit). With a previous hit the ray
    // starts beyond that hit's triangle plane and at least min_safe_offset along the ray.
    virtual void intersect(Intersection_state& state, const RDIFF::Ray_diff& ray,
                           std::uint32_t visibility, float time, double t_min, double t_max,
                           bool any_hit, const Intersection_state* previous);
    // intersect without a previous hit, the distance then refined against the triangle plane
    // from the single-precision hit point.
    void intersect_refined(Intersection_state& state, const RDIFF::Ray_diff& ray,
                           std::uint32_t visibility, float time, double t_min, double t_max);

    // Fills the world-space geometry and the material of the hit; does not set finalized.
    void finalize_intersection(Intersection_state& state);
    // The texture coordinates of the hit triangle's corners in space s (zeros without them).
    void get_tex_coords(const Intersection_state& state, unsigned s, Vector4f out[3]);
    bool get_tex_du(const Intersection_state& state, unsigned s, Vector3f out[3]);
    bool get_tex_dv(const Intersection_state& state, unsigned s, Vector3f out[3]);

    // The distance t_min becomes for a ray leaving previous.
    static double guarded_start(const RDIFF::Ray& ray, const Intersection_state& previous,
                                double t_min, float min_safe_offset);

private:
    bool get_derivative(const Intersection_state& state, unsigned s, unsigned which,
                        Vector3f out[3]);

    Intersector_sources m_sources;
    std::unique_ptr<BSP::Bsp_intersector> m_bsp;
    std::unique_ptr<BSP::Master_bvh_intersector> m_bvh;
};

// Rays meant for the environment: never a hit.
class Environment_intersector : public Intersector {
public:
    Environment_intersector() : Intersector(Intersector_sources()) {}
    void intersect(Intersection_state& state, const RDIFF::Ray_diff& ray, std::uint32_t visibility,
                   float time, double t_min, double t_max, bool any_hit,
                   const Intersection_state* previous) override;
};

// Cuts [t_min, t_max] of the ray to the half-space behind the section plane n . x = offset
// (in single precision, as the section culling of a ray type does); false when nothing is
// left, so that the ray counts as a miss without being traced.
bool clip_to_section_plane(const Vector3f& normal, float offset, const RDIFF::Ray& ray,
                           double* t_min, double* t_max);

// The most surfaces one walk crosses; a walk that meets more is cut there with a warning.
const unsigned MAX_WALK_INTERSECTIONS = 1000;
void warn_walk_cut();

// Walks every surface along the ray in order and hands each to the policy: policy.prepare()
// before each intersect, policy.time() the ray time, policy.process_intersection(state)
// false to stop. Each step starts at the previous hit with that hit as the self-intersection
// reference, so a surface is met once per crossing. Returns the number of surfaces processed.
template <class Intersector_type, class Policy>
unsigned intersect_all(Intersector_type& intersector, Policy& policy, Intersection_state& state,
                       const RDIFF::Ray_diff& ray, std::uint32_t visibility, double t_min,
                       double t_max, const Intersection_state* previous)
{
    unsigned count = 0;
    Intersection_state last;
    for (;;) {
        policy.prepare();
        intersector.intersect(state, ray, visibility, policy.time(), t_min, t_max, false, previous);
        if (!state.has_hit())
            return count;
        state.finalize();
        if (count == MAX_WALK_INTERSECTIONS) {
            warn_walk_cut();
            return count;
        }
        last = state;
        previous = &last;
        t_min = state.hit.distance;
        const bool go_on = policy.process_intersection(state);
        ++count;
        if (!go_on)
            return count;
    }
}

// The point moved off its surface by about 64 units in the last place per unit of normal (by
// 1e-4 per unit where a coordinate is within 1e-4 of 0).
Vector3f offset_hit_point(const Vector3f& p, const Vector3f& n);
// Both sides at once.
void offset_hit_point(const Vector3f& p, const Vector3f& n, Vector3f* above, Vector3f* below);

} // namespace SWRCLIB
} // namespace QV

#endif
