/*
 * Traces rays through the static structure and the instanced one, keeps the nearer hit, and
 * completes it on demand with world-space corners, normals and a material. Tracing fills in the
 * raw hit and resets the state; finalisation later asks the hit source for the mesh and falls back
 * to the hit record when that does not serve. Transforms treat points as row vectors and leave
 * directions unnormalised, so a distance along a ray means the same in world and instance space.
 * Helpers clip rays at a section plane and move hit points off their surface.
 */
#include "raytrace/swrclib/swrclib_intersector.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "raytrace/swrclib/swrclib.h"

#include <qv/math.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace RDIFF {

namespace {
// Multiplies the row vector (x, y, z, 1) by the matrix, so the translation sits in row 3: with
// m(3, 0) = 5 an x of 1 becomes 6. The fourth component divides the result unless it is 1 or 0,
// where dividing would be idle or impossible.
Vector3f point_times(const Vector3f& p, const Matrix4d& m)
{
    double r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    if (r[3] != 0.0 && r[3] != 1.0)
        for (int c = 0; c < 3; ++c)
            r[c] /= r[3];
    return Vector3f(float(r[0]), float(r[1]), float(r[2]));
}

// Uses the upper 3 by 3 part alone, so a translation does not touch directions or offsets.
Vector3f vector_times(const Vector3f& v, const Matrix4d& m)
{
    double r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = v.x * m(0, c) + v.y * m(1, c) + v.z * m(2, c);
    return Vector3f(float(r[0]), float(r[1]), float(r[2]));
}
} // namespace

// The direction keeps its scaled length on purpose of the parameter: under a scale of 2, origin 1
// and direction 1 become 2 and 2, and t = 3 gives 8, twice the untransformed 4. Normalising here
// would make distances from the two spaces incomparable.
Ray transform(const Ray& ray, const Matrix4d& m)
{
    Ray out;
    out.origin = point_times(ray.origin, m);
    out.direction = vector_times(ray.direction, m);
    return out;
}

Ray_diff transform(const Ray_diff& ray, const Matrix4d& m)
{
    Ray_diff out = ray;
    // The copy above keeps whatever else the ray carries; this assignment replaces just the base
    // part, and the differentials follow.
    static_cast<Ray&>(out) = transform(static_cast<const Ray&>(ray), m);
    // Differentials are offsets, so they carry as vectors.
    out.dx.origin = vector_times(ray.dx.origin, m);
    out.dx.direction = vector_times(ray.dx.direction, m);
    out.dy.origin = vector_times(ray.dy.origin, m);
    out.dy.direction = vector_times(ray.dy.direction, m);
    return out;
}

} // namespace RDIFF

namespace SWRCLIB {

namespace {

Vector3f sub(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3f cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3f transform_point(const Vector3f& p, const Matrix4d& m)
{
    return RDIFF::transform(RDIFF::Ray{p, Vector3f()}, m).origin;
}

const double ZERO_UV[2] = {0.0, 0.0};


// The corners of the hit triangle as the hit record carries them, in the space it was
// intersected in.
void raw_corners(const BSP::Bsp_hit& hit, Vector3f out[3])
{
    // The record holds one corner and two edges, nine numbers in a row, in double precision for
    // kind 2. The sums are formed in double before they are narrowed: a corner of 1 and an edge of
    // 2 give 3.
    for (int j = 0; j < 3; ++j) {
        const double p = hit.kind == 2 ? hit.triangle_d[j] : hit.triangle[j];
        const double e1 = hit.kind == 2 ? hit.triangle_d[3 + j] : hit.triangle[3 + j];
        const double e2 = hit.kind == 2 ? hit.triangle_d[6 + j] : hit.triangle[6 + j];
        out[0][j] = float(p);
        out[1][j] = float(p + e1);
        out[2][j] = float(p + e2);
    }
}

} // namespace

// Inverts a copy in place. A singular matrix yields the identity, so callers get a finite
// transform without checking.
Matrix4d inverse_or_identity(const Matrix4d& m)
{
    Matrix4d inverse = m;
    return qv::math::Matrix_inverter<double>::invert(inverse) ? inverse : Matrix4d::identity();
}

// Clears what tells whether the rest is meaningful. Corners, normals and the instance matrix keep
// their former values until a new hit is finalised.
void Intersection_state::reset()
{
    hit_kind = NO_HIT;
    finalized = false;
    hit = BSP::Bsp_hit();
}

TRAVERSE::Leaf_id Intersection_state::get_object_index() const
{
    if (!has_hit())
        return TRAVERSE::Leaf_id();
    return TRAVERSE::Leaf_id(std::uint32_t(hit.subassembly_index), std::uint32_t(hit.leaf_index));
}

const double* Intersection_state::get_uv() const
{
    // Points at u inside the hit, so the result changes with the state's next trace; without a hit
    // it points at a constant pair of zeros.
    return has_hit() ? &hit.u : ZERO_UV;
}

// May be called repeatedly: the flag makes later calls return at once, and without a hit nothing
// is done or marked.
void Intersection_state::finalize()
{
    if (finalized || !has_hit())
        return;
    if (intersector)
        intersector->finalize_intersection(*this);
    finalized = true;
}

std::uint32_t find_material_run(const std::uint32_t* ends, const std::uint32_t* indices,
                                std::size_t runs, std::uint64_t triangle)
{
    if (!ends || !indices || runs == 0)
        return 0;
    // The first run whose end lies beyond the triangle; past every end, the last run.
    std::size_t low = 0, high = runs;
    // With ends 4, 9, 15 and triangle 9, mid = 1 gives 9 <= 9 and low = 2, then mid = 2 gives 15 >
    // 9 and high = 2, so the third run is taken. Triangle 20 drives low to 3, which the clamp
    // below brings back to 2.
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (ends[mid] <= triangle)
            low = mid + 1;
        else
            high = mid;
    }
    return indices[std::min(low, runs - 1)];
}

bool material_runs_valid(const std::uint32_t* ends, std::size_t runs)
{
    // Equal neighbours count as a failure too, as they would describe an empty run. Tables of no
    // run or one run pass.
    for (std::size_t i = 1; i < runs; ++i)
        if (ends[i] <= ends[i - 1])
            return false;
    return true;
}

Intersector::Intersector(const Intersector_sources& sources)
{
    set(sources);
}

Intersector::~Intersector() = default;

// The sub-intersectors hold pointers from the old sources, so they go first. Without geometry
// neither is made, and a trace then reports no hit.
void Intersector::set(const Intersector_sources& sources)
{
    m_bsp.reset();
    m_bvh.reset();
    m_sources = sources;
    if (sources.geometry && (sources.top_level || sources.instances)) {
        m_bsp.reset(new BSP::Bsp_intersector(sources.geometry));
        m_bsp->set_triangle_bsp_source(sources.trees);
    }
    if (sources.geometry && sources.instances)
        m_bvh.reset(new BSP::Master_bvh_intersector(sources.geometry, sources.masters, sources.trees));
}

// Keeps a ray that leaves a surface from meeting the same triangle again. If the triangle's plane
// lies ahead of t_min, the origin is on the wrong side of it, and the start moves as far past the
// plane as it was before it: t_min 0 and a plane at 0.001 give 0.002. The result is at least t_min
// and at least the given offset.
double Intersector::guarded_start(const RDIFF::Ray& ray, const Intersection_state& previous,
                                  double t_min, float min_safe_offset)
{
    double mirrored = 0.0;
    if (previous.hit_kind == Intersection_state::TOP_LEVEL_HIT ||
        previous.hit_kind == Intersection_state::INSTANCE_HIT) {
        // The previous triangle is stored in the instance's space, so the ray goes there first;
        // the distance found is valid for the world ray as well.
        const RDIFF::Ray local = previous.hit_kind == Intersection_state::INSTANCE_HIT
                                     ? RDIFF::transform(ray, previous.world_to_local)
                                     : ray;
        double t_plane = BSP::Bsp_intersector::intersect_triangle_plane(local, previous.hit);
        // A ray parallel to the plane has no usable distance; -1 stands for a plane behind the
        // ray, which leaves a non-negative t_min as it is.
        if (!std::isfinite(t_plane))
            t_plane = -1.0;
        mirrored = t_min >= t_plane ? t_min : t_min + 2.0 * (t_plane - t_min);
    }
    return std::max(t_min, std::max(double(min_safe_offset), mirrored));
}

void Intersector::intersect(Intersection_state& state, const RDIFF::Ray_diff& ray,
                            std::uint32_t visibility, float time, double t_min, double t_max,
                            bool any_hit, const Intersection_state* previous)
{
    if (previous && previous->hit_kind == Intersection_state::INSTANCE_HIT && !previous->finalized &&
        m_sources.hits) {
        // The instance's space is known only after finalisation; an unfinalised hit asks for it.
        Intersection_state placed;
        // The previous state is const, so the matrix is put into a temporary that carries just
        // what guarded_start reads.
        placed.hit_kind = previous->hit_kind;
        placed.hit = previous->hit;
        Hit_mesh mesh;
        if (m_sources.hits->get_hit_mesh(previous->hit.subassembly_index, previous->hit.leaf_index,
                                         previous->hit.region_index, &mesh))
            placed.world_to_local = mesh.world_to_local;
        t_min = guarded_start(ray, placed, t_min, get_min_safe_offset());
    } else if (previous && previous->hit_kind != Intersection_state::NO_HIT) {
        t_min = guarded_start(ray, *previous, t_min, get_min_safe_offset());
    }
    Ray_data data;
    data.ray = ray;
    // Derived from the copied ray, so it has to follow that copy.
    data.info.set(data.ray);
    data.ray_mask = visibility;
    data.time = time;
    data.min_distance = t_min;
    data.max_distance = t_max;

    // Done after the start distance was computed from the previous hit, so the same record may
    // serve as both state and previous.
    state.reset();
    state.intersector = this;
    state.ray = ray;
    state.time = time;
    // Written as a negation so that a NaN bound ends here as well as an empty range; the state
    // already says that there is no hit.
    if (!(t_min < t_max))
        return;

    if (m_sources.top_level && m_bsp) {
        m_bsp->get_flags_checker().ray_mask = visibility;
        m_bsp->intersect(m_sources.top_level, data, any_hit, &state.hit);
        if (state.hit.kind != 0)
            state.hit_kind = Intersection_state::TOP_LEVEL_HIT;
    }
    // When any hit will do, one from the static structure settles the question and the instances
    // are not visited.
    if (m_sources.instances && m_bvh && !(any_hit && state.has_hit())) {
        m_bvh->get_bsp_intersector().get_flags_checker().ray_mask = visibility;
        BSP::Bsp_hit local;
        // Shortening the ray to the static hit spares the walk through instances that lie behind
        // it.
        if (state.has_hit())
            data.max_distance = std::min(data.max_distance, state.hit.distance);
        m_bvh->intersect(m_sources.instances, data, any_hit, &local);
        // The comparison is strict, so at equal distances the static hit stays.
        if (local.kind != 0 && (!state.has_hit() || state.hit.distance > local.distance)) {
            state.hit = local;
            state.hit_kind = Intersection_state::INSTANCE_HIT;
        }
    }
}

// Traces the closest hit, then starts a second ray at the hit point and adds the small distance
// from there to the triangle's plane. With t = 1000 and a remainder of 0.0003 the result is
// 1000.0003; the remainder has better relative precision because it is measured near zero.
void Intersector::intersect_refined(Intersection_state& state, const RDIFF::Ray_diff& ray,
                                    std::uint32_t visibility, float time, double t_min,
                                    double t_max)
{
    intersect(state, ray, visibility, time, t_min, t_max, false, nullptr);
    if (!state.has_hit())
        return;
    const double t = state.hit.distance;
    RDIFF::Ray from;
    for (int j = 0; j < 3; ++j)
        from.origin[j] = float(ray.origin[j] + float(t) * ray.direction[j]);
    from.direction = ray.direction;
    // The stored triangle is in instance space, so the shifted ray must be taken there before the
    // plane test.
    if (state.hit_kind == Intersection_state::INSTANCE_HIT) {
        Hit_mesh mesh;
        if (m_sources.hits && m_sources.hits->get_hit_mesh(state.hit.subassembly_index,
                                                            state.hit.leaf_index,
                                                            state.hit.region_index, &mesh))
            from = RDIFF::transform(from, mesh.world_to_local);
    }
    const double d = BSP::Bsp_intersector::intersect_triangle_plane(from, state.hit);
    // A non-finite value or exactly -1 is taken as no plane distance, and the first result stands.
    if (std::isfinite(d) && d != -1.0)
        state.hit.distance = t + d;
}

// Prefers the mesh, whose corners are transformed to world space in one step, and falls back to
// the triangle kept in the hit. Position, normal and material have separate fallbacks, so each is
// set even when no mesh is found.
void Intersector::finalize_intersection(Intersection_state& state)
{
    if (!state.has_hit())
        return;
    const BSP::Bsp_hit& hit = state.hit;
    Hit_mesh mesh;
    const bool have_mesh = m_sources.hits && m_sources.hits->get_hit_mesh(hit.subassembly_index,
                                                                          hit.leaf_index,
                                                                          hit.region_index, &mesh);
    // A triangle outside the mesh, or a corner naming no vertex, is taken from the hit record:
    // the mesh changed under the tree or names vertices it does not have.
    bool from_mesh = have_mesh && mesh.positions && mesh.corners &&
                     hit.triangle_index < mesh.corner_count / 3;
    std::uint32_t corner[3] = {0, 0, 0};
    if (from_mesh)
        for (int k = 0; k < 3; ++k) {
            corner[k] = mesh.corners[3 * hit.triangle_index + k];
            // One corner out of range switches all three to the hit record, so that a triangle is
            // not mixed from two sources.
            if (corner[k] >= mesh.position_count)
                from_mesh = false;
        }
    Vector3f* p = state.vertex_positions;
    if (from_mesh) {
        for (int k = 0; k < 3; ++k)
            p[k] = transform_point(mesh.positions[corner[k]], mesh.object_to_world);
    } else {
        raw_corners(hit, p);
        // Corners of a static hit are in world space already; those of an instance hit still need
        // the way back from the space they were met in.
        if (state.hit_kind == Intersection_state::INSTANCE_HIT) {
            const Matrix4d to_world = inverse_or_identity(have_mesh ? mesh.world_to_local : state.world_to_local);
            for (int k = 0; k < 3; ++k)
                p[k] = transform_point(p[k], to_world);
        }
    }
    if (have_mesh)
        state.world_to_local = mesh.world_to_local;
    else if (state.hit_kind == Intersection_state::TOP_LEVEL_HIT)
        state.world_to_local = Matrix4d::identity();

    // The direction follows the winding: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1). Points x
    // on the triangle's plane satisfy dot(n, x) = plane_offset.
    Vector3f n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    n.normalize();
    state.geometric_normal = n;
    state.plane_offset = dot(n, p[0]);

    std::uint64_t normal_index[3];
    // Per-corner normals of triangle 2 are entries 6, 7 and 8; otherwise the normal shares the
    // index of its position.
    for (int k = 0; k < 3; ++k)
        normal_index[k] = mesh.normals_per_corner ? 3 * hit.triangle_index + std::uint64_t(k) : corner[k];
    // All three indices must be in range, or the geometric normal is used at all three corners.
    // Transformed normals are stored without being normalised.
    if (from_mesh && mesh.normals && mesh.normal_count > 0 && normal_index[0] < mesh.normal_count &&
        normal_index[1] < mesh.normal_count && normal_index[2] < mesh.normal_count) {
        const Matrix4d& w = mesh.world_to_object;
        for (int k = 0; k < 3; ++k) {
            const Vector3f& m = mesh.normals[normal_index[k]];
            // Normals carry by the transpose of the inverse: W times the column vector.
            for (int r = 0; r < 3; ++r)
                state.vertex_normals[k][r] =
                    float(w(r, 0) * double(m.x) + w(r, 1) * double(m.y) + w(r, 2) * double(m.z));
        }
    } else {
        for (int k = 0; k < 3; ++k)
            state.vertex_normals[k] = n;
    }

    std::uint32_t material = 0;
    if (have_mesh) {
        material = mesh.region_material;
        // A material set on the region wins; the per-triangle runs are consulted only when it has
        // none. Without a mesh the index stays 0.
        if (material == NO_MATERIAL)
            material = find_material_run(mesh.material_run_ends, mesh.material_run_indices,
                                         mesh.material_runs, hit.triangle_index);
    }
    state.material.object = state.get_object_index();
    state.material.material_index = material;
}

// The output is written on every path. It is cleared again after a failed lookup because the
// source may have filled some corners before giving up.
void Intersector::get_tex_coords(const Intersection_state& state, unsigned s, Vector4f out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = Vector4f();
    if (!state.has_hit() || !m_sources.hits)
        return;
    const BSP::Bsp_hit& hit = state.hit;
    if (!m_sources.hits->get_corner_texture(hit.subassembly_index, hit.leaf_index, hit.region_index,
                                            hit.triangle_index, s, out))
        for (int k = 0; k < 3; ++k)
            out[k] = Vector4f();
}

bool Intersector::get_derivative(const Intersection_state& state, unsigned s, unsigned which,
                                 Vector3f out[3])
{
    // Derivatives exist for texture space 0 alone; other spaces return false and leave the output
    // untouched.
    if (s != 0 || !state.has_hit() || !m_sources.hits)
        return false;
    const BSP::Bsp_hit& hit = state.hit;
    return m_sources.hits->get_corner_derivatives(hit.subassembly_index, hit.leaf_index,
                                                  hit.region_index, hit.triangle_index, which, out);
}

bool Intersector::get_tex_du(const Intersection_state& state, unsigned s, Vector3f out[3])
{
    return get_derivative(state, s, 0, out);
}

bool Intersector::get_tex_dv(const Intersection_state& state, unsigned s, Vector3f out[3])
{
    return get_derivative(state, s, 1, out);
}

// Records the ray and time but traces nothing, so the state reports no hit and finalising it has
// no effect.
void Environment_intersector::intersect(Intersection_state& state, const RDIFF::Ray_diff& ray,
                                        std::uint32_t, float time, double, double, bool,
                                        const Intersection_state*)
{
    state.reset();
    state.intersector = nullptr;
    state.ray = ray;
    state.time = time;
}

// Keeps the part of the ray where dot(n, x) is at most offset. For n = (0,0,1) and offset 2, a ray
// from z = 5 going down at unit speed has w = -3 and t = 3, so t_min rises to 3; one from z = 0
// going up has t = 2, so t_max drops to 2.
bool clip_to_section_plane(const Vector3f& n, float offset, const RDIFF::Ray& ray, double* t_min,
                           double* t_max)
{
    const float w = offset - (n.x * ray.origin.x + n.y * ray.origin.y + n.z * ray.origin.z);
    // A ray parallel to the plane divides by zero. Behind the plane the infinite result changes
    // nothing; in front of it the range comes out empty.
    const float t = w / (n.x * ray.direction.x + n.y * ray.direction.y + n.z * ray.direction.z);
    if (w >= 0.0f) {
        // On or behind the plane: cut where the ray comes out in front.
        if (t > 0.0f)
            *t_max = std::min(*t_max, double(t));
        return *t_min < *t_max;
    }
    // In front: only what lies beyond the plane is kept; a ray going away keeps nothing.
    if (!(t > 0.0f))
        return false;
    *t_min = std::max(*t_min, double(t));
    return *t_min < *t_max;
}

void warn_walk_cut()
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::RENDER, 17,
                              "More than %u intersections along the ray!", MAX_WALK_INTERSECTIONS);
}

namespace {
void offset_component(float p, float n, float* above, float* below)
{
    // Close to zero neighbouring floats lie so near each other that stepping through them would
    // hardly move the point, so a fixed distance is used.
    if (std::fabs(p) < 1e-4f) {
        *above = p + 1e-4f * n;
        if (below)
            *below = p - 1e-4f * n;
        return;
    }
    std::int32_t bits;
    std::memcpy(&bits, &p, sizeof(bits));
    // Moves p by a number of representable floats, so the offset grows with the coordinate: p = 1
    // and n = 1 give 64 steps, about 7.6e-6. For negative p a larger bit pattern means a smaller
    // value, hence the changed sign.
    float scaled = n * (std::signbit(p) ? -64.0f : 64.0f);
    // A normal far off unit length must not walk the bits past the float's range.
    if (!(scaled > -1e6f && scaled < 1e6f))
        scaled = scaled > 0.0f ? 1e6f : (scaled < 0.0f ? -1e6f : 0.0f);
    // The fraction is cut off, so a component of n below 1/64 in size does not move p: 0.01 gives
    // 0.64 and thus 0 steps. A NaN was turned into 0 above, which keeps this conversion defined.
    const std::int32_t step = std::int32_t(scaled);
    // Added as unsigned numbers, where wrapping is defined, unlike overflow of signed ones.
    const std::int32_t up = std::int32_t(std::uint32_t(bits) + std::uint32_t(step));
    std::memcpy(above, &up, sizeof(up));
    if (below) {
        const std::int32_t down = std::int32_t(std::uint32_t(bits) - std::uint32_t(step));
        std::memcpy(below, &down, sizeof(down));
    }
}
} // namespace

Vector3f offset_hit_point(const Vector3f& p, const Vector3f& n)
{
    Vector3f out;
    for (int i = 2; i >= 0; --i)
        offset_component(p[i], n[i], &out[i], nullptr);
    return out;
}

// Yields the points on both sides of the surface, above along n and below against it, from equal
// and opposite steps.
void offset_hit_point(const Vector3f& p, const Vector3f& n, Vector3f* above, Vector3f* below)
{
    for (int i = 2; i >= 0; --i)
        offset_component(p[i], n[i], &(*above)[i], &(*below)[i]);
}

} // namespace SWRCLIB
} // namespace QV
