/*
 * Holds the shading inputs of one ray hit and serves them to shaders by symbol, through tables of
 * byte offsets shared by the states. Set-up runs from begin_setup(), which marks the ray's own
 * values valid, through the caller's settings to end_setup(), which derives the base geometry of a
 * hit. The remaining values, mainly derivatives, are computed by ensure() on first read and marked
 * set; set_vector3() clears the marks of direction, ray length and dot product when the values
 * behind them change. Texture coordinates and frames are cached separately under the state's
 * serial.
 */
#include "raytrace/swrclib/swrclib_shader_state.h"

#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_context.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace QV {
namespace SWRCLIB {



// Byte offset of every symbol's value, counted from the Shader_state subobject and not from the
// derived object; see init().
unsigned Swrclib_state::s_locations[TABLE_SIZE];
bool Swrclib_state::s_writeable[TABLE_SIZE];

namespace {

const unsigned TEXTURE_SPACES = 256;

Vector3 v3(const float* f)
{
    return Vector3(f[0], f[1], f[2]);
}
Vector3 v3(const Vector3f& f)
{
    return Vector3(f.x, f.y, f.z);
}
void put(float* f, const Vector3& v)
{
    f[0] = v.x, f[1] = v.y, f[2] = v.z;
}

// A row vector through the upper 3 x 3 part.
Vector3 transform33(const Transform_matrix& m, const Vector3& v)
{
    Vector3 r;
    // Leaves out row 3, the translation, because directions must not move with the object. The sum
    // is formed in double and rounded once per component.
    for (int c = 0; c < 3; ++c)
        r[c] = float(double(v.x) * m.m[0][c] + double(v.y) * m.m[1][c] + double(v.z) * m.m[2][c]);
    return r;
}

} // namespace

// Builds two unit vectors perpendicular to a unit n. The smaller of x and y is the component
// dropped, so at least half of n's squared length remains and the division is well conditioned.
// For n = (0, 0, 1) the result is u = (1, 0, 0) and v = (0, -1, 0).
void make_basis(const Vector3& n, Vector3* u, Vector3* v)
{
    Vector3 a = std::fabs(n.y) > std::fabs(n.x) ? Vector3(0.0f, -n.z, n.y) : Vector3(n.z, 0.0f, -n.x);
    const float inverse = 1.0f / std::sqrt(MATH::dot(a, a));
    // A zero n gives an infinite inverse; both results then stay zero instead of turning into NaN.
    if (std::isfinite(inverse))
        a = a * inverse;
    *u = a;
    *v = MATH::cross(a, n);
}

// Null tables select the shared ones. Their addresses go to the base first; ensure_tables() then
// fills them before the constructor returns.
Swrclib_state::Swrclib_state(Swrclib_context* context, const unsigned* value_locations, const bool* writeable)
    : Shader_state(context, value_locations ? value_locations : s_locations, writeable ? writeable : s_writeable),
      m_swrclib_context(context)
{
    ensure_tables();
    init_members();
}

Swrclib_state::Swrclib_state() : Shader_state(nullptr, s_locations, s_writeable)
{
    ensure_tables();
    init_members();
}

// Used by init() to measure member offsets. It must not call ensure_tables(), since init() runs
// inside the call_once and a nested call on the same flag would deadlock.
Swrclib_state::Swrclib_state(Prototype_tag) : Shader_state(nullptr, s_locations, s_writeable)
{
    init_members();
}

void Swrclib_state::ensure_tables()
{
    static std::once_flag once;
    std::call_once(once, [] { init(); });
}

Swrclib_state::~Swrclib_state() = default;

void Swrclib_state::init_members()
{
    m_intersection.reset();
    m_intersection.ray = RDIFF::Ray_diff();
    m_intersection.material.object = TRAVERSE::Leaf_id();
    m_inside = 0;
    for (auto& row : m_matrices)
        for (Transform_matrix& m : row)
        m = Transform_matrix::identity();
}

const unsigned* Swrclib_state::get_default_locations()
{
    return s_locations;
}

const bool* Swrclib_state::get_default_writeable()
{
    return s_writeable;
}

void Swrclib_state::init()
{
    // The base tables come first because the offsets of POINT and NORMAL are copied from them
    // below.
    SWSHADER::Shader_state::init();
    const Swrclib_state prototype{Prototype_tag()};
    // The cast to Shader_state matters: the inherited offsets share a table with the ones measured
    // here, so both must count from the same origin.
    const unsigned char* base = reinterpret_cast<const unsigned char*>(static_cast<const Shader_state*>(&prototype));
    auto at = [base](const void* member) {
        return unsigned(static_cast<const unsigned char*>(member) - base);
    };
    const RDIFF::Ray_diff& ray = prototype.m_intersection.ray;
    const unsigned* inherited = Shader_state::get_default_offsets();
    // Every symbol starts on the placeholder slot; the assignments below move the supported ones
    // off it, so this loop has to run first.
    for (int i = 0; i < TABLE_SIZE; ++i)
        s_locations[i] = at(prototype.m_no_slot);
    // The ray symbols point straight into the intersection's ray, so writing one changes the ray
    // that later derivations use.
    s_locations[State_sym::ORG] = at(&ray.origin);
    s_locations[State_sym::ORG_DX] = at(&ray.dx.origin);
    s_locations[State_sym::ORG_DY] = at(&ray.dy.origin);
    s_locations[State_sym::DIR] = at(&ray.direction);
    s_locations[State_sym::DIR_DX] = at(&ray.dx.direction);
    s_locations[State_sym::DIR_DY] = at(&ray.dy.direction);
    s_locations[State_sym::POINT] = inherited[State_sym::POINT];
    s_locations[State_sym::POINT_DX] = at(prototype.m_point_dx);
    s_locations[State_sym::POINT_DY] = at(prototype.m_point_dy);
    s_locations[State_sym::NORMAL] = inherited[State_sym::NORMAL];
    s_locations[State_sym::NORMAL_DX] = at(prototype.m_normal_dx);
    s_locations[State_sym::NORMAL_DY] = at(prototype.m_normal_dy);
    s_locations[State_sym::NORMAL_GEOM] = at(prototype.m_normal_geom);
    for (int i = State_sym::NORMAL_GEOM_DX; i <= State_sym::MOTION_DY; ++i)
        s_locations[i] = at(prototype.m_shared_zero);
    s_locations[State_sym::UV] = at(prototype.m_uv);
    s_locations[State_sym::UV_DX] = at(prototype.m_uv_dx);
    s_locations[State_sym::UV_DY] = at(prototype.m_uv_dy);
    s_locations[State_sym::RAY_LENGTH] = at(&prototype.m_ray_length[0]);
    s_locations[State_sym::RAY_LENGTH_DX] = at(&prototype.m_ray_length[1]);
    s_locations[State_sym::RAY_LENGTH_DY] = at(&prototype.m_ray_length[2]);
    // Same address as RAY_LENGTH: read as a vector, the slot yields the length and its two
    // derivatives, which therefore have to stay adjacent in the array.
    s_locations[SYM_RAY_LENGTH_DIFF] = at(&prototype.m_ray_length[0]);
    s_locations[State_sym::DOT_ND] = at(&prototype.m_dot_nd[0]);
    s_locations[State_sym::DOT_ND_DX] = at(&prototype.m_dot_nd[1]);
    s_locations[State_sym::DOT_ND_DY] = at(&prototype.m_dot_nd[2]);
    s_locations[SYM_DOT_ND_DIFF] = at(&prototype.m_dot_nd[0]);
    s_locations[State_sym::BACKSIDE] = at(&prototype.m_backside);
    s_locations[State_sym::REFRACTED_IOR] = at(&prototype.m_refracted_ior);
    s_locations[State_sym::INCIDENT_IOR] = at(&prototype.m_incident_ior);
    s_locations[SYM_TIME] = at(&prototype.m_time);
    s_locations[State_sym::IMPORTANCE] = at(&prototype.m_importance);
    s_locations[State_sym::RASTER] = at(prototype.m_raster);
    s_locations[State_sym::RASTER_DX] = at(prototype.m_raster_dx);
    s_locations[State_sym::RASTER_DY] = at(prototype.m_raster_dy);
    s_locations[SYM_TRACE_DEPTH] = at(&prototype.m_trace_depth);
    s_locations[State_sym::INSIDE] = at(&prototype.m_inside);
    // A symbol is writeable exactly when it was moved off the placeholder, so this has to follow
    // the assignments.
    for (int i = 0; i < TABLE_SIZE; ++i)
        s_writeable[i] = s_locations[i] != at(prototype.m_no_slot);
}

// ---- setup

void Swrclib_state::begin_setup()
{
    Shader_state::begin_setup();
    // The ray is already in the intersection, so its symbols count as valid and ensure() does not
    // derive a direction from a point that is not there yet.
    const int valid[] = {State_sym::ORG,    State_sym::ORG_DX, State_sym::ORG_DY, State_sym::DIR,
                         State_sym::DIR_DX, State_sym::DIR_DY, SYM_TRACE_DEPTH};
    for (int s : valid)
        mark_set(s, true);
    for (int s = State_sym::NORMAL_GEOM_DX; s <= State_sym::MOTION_DY; ++s)
        mark_set(s, true);
    m_basis_valid = false;
    m_trace_depth = 0;
    reflection_depth = refraction_depth = shadow_depth = 0;
    m_ray_type = RAY_TYPE_EYE;
    m_ray_flags = 0;
    environment_allowed = true;
    depth_cut = false;
    m_shifted_valid = false;
}

void Swrclib_state::end_setup()
{
    if (!is_set(SYM_TIME)) {
        m_time = m_intersection.time;
        mark_set(SYM_TIME, true);
    }
    if (!is_set(State_sym::IMPORTANCE)) {
        m_importance = 1.0f;
        mark_set(State_sym::IMPORTANCE, true);
    }
    // The raster position of the eye sample, unless set-up gave one.
    if (const Swrclib_render_context* context = get_render_context()) {
        float* const values[3] = {m_raster, m_raster_dx, m_raster_dy};
        const float* const from[3] = {context->raster, context->raster_dx, context->raster_dy};
        // Counts on RASTER, RASTER_DX and RASTER_DY having consecutive ids.
        for (int k = 0; k < 3; ++k)
            if (!is_set(State_sym::RASTER + k)) {
                values[k][0] = from[k][0];
                values[k][1] = from[k][1];
                mark_set(State_sym::RASTER + k, true);
            }
    }
    m_shifted_valid = false;
    if (has_hit()) {
        compute_base_geometry();
        return;
    }
    // Nothing is derived for a ray that hit nothing.
    m_ray_length[0] = m_ray_length[1] = m_ray_length[2] = 0.0f;
    // With every mark set, ensure() returns at once until a setter clears one, so plain reads do
    // not start a derivation from triangle data that a miss does not have.
    for (int s = 0; s < TABLE_SIZE; ++s)
        mark_set(s, true);
}

// Intersects the ray with the plane of the hit surface again and derives the length, its
// derivatives, the point and the normals from that. Values given during set-up are kept, except
// that normals are turned towards the ray. It needs a hit and has to run after the caller's
// settings.
void Swrclib_state::compute_base_geometry()
{
    m_intersection.finalize();
    const RDIFF::Ray_diff& ray = m_intersection.ray;
    const Vector3 ng = v3(m_intersection.geometric_normal);
    const Vector3 o = v3(ray.origin), d = v3(ray.direction);
    const Vector3 dox = v3(ray.dx.origin), ddx = v3(ray.dx.direction);
    const Vector3 doy = v3(ray.dy.origin), ddy = v3(ray.dy.direction);
    const float r = MATH::dot(ng, d);
    // For a plane through z = 0 with normal (0, 0, 1), an origin at height 5 and direction (0, 0,
    // -1), r is -1 and t = (0 - 5) / -1 = 5.
    float t = (m_intersection.plane_offset - MATH::dot(ng, o)) / r;
    // A ray along the plane gives no distance from it: the intersector's own is the best left.
    if (!std::isfinite(t))
        t = float(m_intersection.hit.distance);
    // Differentiates the plane equation: the hit point's drift along the normal has to be made up
    // by a change in t. An origin moving 0.1 up in the example above gives -0.1 / -1 = 0.1.
    const float dtdx = -MATH::dot(ng, dox + ddx * t) / r;
    const float dtdy = -MATH::dot(ng, doy + ddy * t) / r;
    m_plane_offset = m_intersection.plane_offset;

    if (!is_set(State_sym::NORMAL_GEOM))
        put(m_normal_geom, ng);
    if (!is_set(State_sym::RAY_LENGTH))
        m_ray_length[0] = t;
    if (!is_set(State_sym::RAY_LENGTH_DX))
        m_ray_length[1] = dtdx;
    if (!is_set(State_sym::RAY_LENGTH_DY))
        m_ray_length[2] = dtdy;
    if (!is_set(State_sym::POINT)) {
        mark_set(State_sym::POINT, false);
        // The base setter is used because the override would clear the marks of direction and ray
        // length and have them derived again.
        Shader_state::set_vector3(State_sym::POINT, o + d * t);
    }
    if (!is_set(State_sym::UV)) {
        const double* uv = m_intersection.get_uv();
        m_uv[0] = float(uv[0]), m_uv[1] = float(uv[1]);
    }
    // The geometric normal faces the incoming ray, the stored one too.
    Vector3 geom = v3(m_normal_geom);
    const bool back = MATH::dot(geom, d) > 0.0f;
    if (back)
        put(m_normal_geom, -geom);
    geom = v3(m_normal_geom);
    if (!is_set(State_sym::BACKSIDE)) {
        bool mirrored = false;
        if (m_swrclib_context)
            if (const TRAVERSE::Access_scene* scene = m_swrclib_context->get_scene_access())
                mirrored = scene->get_object_mirrored(m_intersection.get_object_index());
        // A mirroring transform reverses the triangle's winding, so the two cases cancel: back and
        // mirrored together count as front, exactly one of them as backside.
        m_backside = (back != mirrored) ? 1 : 0;
    }
    Vector3 normal;
    if (is_set(State_sym::NORMAL)) {
        normal = Shader_state::get_vector3(State_sym::NORMAL);
    } else {
        const double* uv = m_intersection.get_uv();
        // Barycentric weights that sum to 1, taken from the intersection and not from a UV set by
        // the caller: (0.25, 0.5) weighs the vertices 0.25, 0.25 and 0.5.
        const float w0 = float(1.0 - uv[0] - uv[1]), w1 = float(uv[0]), w2 = float(uv[1]);
        const Vector3f* n = m_intersection.vertex_normals;
        normal = v3(n[0]) * w0 + v3(n[1]) * w1 + v3(n[2]) * w2;
        const float inverse = 1.0f / std::sqrt(MATH::dot(normal, normal));
        // Zero or opposing vertex normals can sum to zero, which has no direction; the geometric
        // normal then takes their place and a warning is logged.
        if (std::isfinite(inverse)) {
            normal = normal * inverse;
        } else {
            normal = geom;
            if (m_swrclib_context)
                m_swrclib_context->get_log().warning_once(SWSHADER::Shader_log::WARNING_DEGENERATE_NORMALS,
                                                          nullptr);
        }
    }
    if (MATH::dot(normal, geom) < 0.0f)
        normal = -normal;
    Shader_state::set_vector3(State_sym::NORMAL, normal);
    // Texture frames use this copy, so a shader that changes NORMAL later does not alter them.
    m_base_normal = normal;
    // begin_setup() marks DIR valid and set_vector3() clears it for a new point or origin:
    // direction and length then follow from those two in place of the plane distance.
    if (!is_set(State_sym::DIR))
        compute_direction_and_ray_length();
    if (!is_set(State_sym::DOT_ND))
        m_dot_nd[0] = MATH::dot(normal, v3(ray.direction));
    const int valid[] = {State_sym::POINT,         State_sym::UV,           State_sym::NORMAL,
                         State_sym::NORMAL_GEOM,   State_sym::RAY_LENGTH,   State_sym::RAY_LENGTH_DX,
                         State_sym::RAY_LENGTH_DY, SYM_RAY_LENGTH_DIFF,     State_sym::DOT_ND,
                         State_sym::BACKSIDE};
    for (int s : valid)
        mark_set(s, true);
}

// ---- lazy derivations

void Swrclib_state::compute_direction_and_ray_length()
{
    // Works from the stored point, which a shader may have moved: origin (0, 0, 0) and point (0,
    // 3, 4) give length 5 and direction (0, 0.6, 0.8), written back into the ray.
    const Vector3 v = Shader_state::get_vector3(State_sym::POINT) - v3(m_intersection.ray.origin);
    const float length = std::sqrt(MATH::dot(v, v));
    m_ray_length[0] = length;
    // A point on the origin has no direction towards it: the ray keeps its own.
    if (length > 0.0f && std::isfinite(length)) {
        const Vector3 d = v * (1.0f / length);
        m_intersection.ray.direction = RDIFF::Vector3f(d.x, d.y, d.z);
    }
    mark_set(State_sym::DIR, true);
    mark_set(State_sym::RAY_LENGTH, true);
    mark_set(SYM_RAY_LENGTH_DIFF, true);
}

void Swrclib_state::compute_dot_nd()
{
    // DIR may have been cleared by a new point or origin and must be renewed before the product
    // uses it.
    if (!is_set(State_sym::DIR))
        compute_direction_and_ray_length();
    m_dot_nd[0] = MATH::dot(Shader_state::get_vector3(State_sym::NORMAL), v3(m_intersection.ray.direction));
    mark_set(State_sym::DOT_ND, true);
}

void Swrclib_state::compute_dp_d(int axis)
{
    const RDIFF::Ray_struct& d = axis == 0 ? m_intersection.ray.dx : m_intersection.ray.dy;
    const float t = m_ray_length[0], dt = m_ray_length[1 + axis];
    // Product rule for origin + direction * t: the last term carries the change of the distance
    // itself.
    const Vector3 p = v3(d.origin) + v3(d.direction) * t + v3(m_intersection.ray.direction) * dt;
    put(axis == 0 ? m_point_dx : m_point_dy, p);
    mark_set(axis == 0 ? State_sym::POINT_DX : State_sym::POINT_DY, true);
}

void Swrclib_state::compute_xy_to_uv()
{
    // The flag is set before the work, so a miss also keeps its zeros and is not tried again until
    // the next begin_setup().
    if (m_basis_valid)
        return;
    m_basis_valid = true;
    std::memset(m_basis, 0, sizeof m_basis);
    if (!has_hit())
        return;
    m_intersection.finalize();
    const Vector3f* p = m_intersection.vertex_positions;
    const RDIFF::Vector3f e1(p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z);
    const RDIFF::Vector3f e2(p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z);
    float t = 0, dtdx = 0, dtdy = 0;
    RDIFF::Ray_footprint_basis basis;
    m_intersection.ray.intersect(p[0], e1, e2, &t, &dtdx, &dtdy, &basis);
    // Row 0 is u and row 1 is v; the columns are d/dx, d/dy and the value, which lets
    // compute_duv_d() use the axis as column index.
    const double values[2][3] = {{basis.du_dx, basis.du_dy, basis.u}, {basis.dv_dx, basis.dv_dy, basis.v}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m_basis[r][c] = std::isfinite(values[r][c]) ? values[r][c] : 0.0;
}

void Swrclib_state::compute_duv_d(int axis)
{
    compute_xy_to_uv();
    float* out = axis == 0 ? m_uv_dx : m_uv_dy;
    out[0] = float(m_basis[0][axis]);
    out[1] = float(m_basis[1][axis]);
    mark_set(axis == 0 ? State_sym::UV_DX : State_sym::UV_DY, true);
}

void Swrclib_state::compute_dn_d(int axis)
{
    const int uv_symbol = axis == 0 ? State_sym::UV_DX : State_sym::UV_DY;
    if (!is_set(uv_symbol))
        compute_duv_d(axis);
    const float* duv = axis == 0 ? m_uv_dx : m_uv_dy;
    m_intersection.finalize();
    const Vector3f* n = m_intersection.vertex_normals;
    const Vector3 dn = (v3(n[1]) - v3(n[0])) * duv[0] + (v3(n[2]) - v3(n[0])) * duv[1];
    put(axis == 0 ? m_normal_dx : m_normal_dy, dn);
    mark_set(axis == 0 ? State_sym::NORMAL_DX : State_sym::NORMAL_DY, true);
}

void Swrclib_state::compute_dot_nd_d(int axis)
{
    const int dn_symbol = axis == 0 ? State_sym::NORMAL_DX : State_sym::NORMAL_DY;
    if (!is_set(dn_symbol))
        compute_dn_d(axis);
    const Vector3 n = Shader_state::get_vector3(State_sym::NORMAL);
    const Vector3 dd = v3(axis == 0 ? m_intersection.ray.dx.direction : m_intersection.ray.dy.direction);
    const Vector3 dn = v3(axis == 0 ? m_normal_dx : m_normal_dy);
    // Product rule on the dot product: the first term moves the ray, the second the normal.
    m_dot_nd[1 + axis] = MATH::dot(n, dd) + MATH::dot(dn, v3(m_intersection.ray.direction));
    mark_set(axis == 0 ? State_sym::DOT_ND_DX : State_sym::DOT_ND_DY, true);
}

// Lets const getters fill a value on demand. The object is written to all the same, so two threads
// must not read one state at the same time. Symbols without a case are read as stored.
void Swrclib_state::ensure(int symbol) const
{
    Swrclib_state* self = const_cast<Swrclib_state*>(this);
    if (is_set(symbol))
        return;
    switch (symbol) {
    case State_sym::DIR:
    case State_sym::RAY_LENGTH:
    case SYM_RAY_LENGTH_DIFF:
        self->compute_direction_and_ray_length();
        break;
    case State_sym::DOT_ND:
    case SYM_DOT_ND_DIFF:
        self->compute_dot_nd();
        break;
    case State_sym::DOT_ND_DX:
        self->compute_dot_nd_d(0);
        break;
    case State_sym::DOT_ND_DY:
        self->compute_dot_nd_d(1);
        break;
    case State_sym::POINT_DX:
        self->compute_dp_d(0);
        break;
    case State_sym::POINT_DY:
        self->compute_dp_d(1);
        break;
    case State_sym::UV_DX:
        self->compute_duv_d(0);
        break;
    case State_sym::UV_DY:
        self->compute_duv_d(1);
        break;
    case State_sym::NORMAL_DX:
        self->compute_dn_d(0);
        break;
    case State_sym::NORMAL_DY:
        self->compute_dn_d(1);
        break;
    default:
        break;
    }
}

// ---- getters and setters

int Swrclib_state::get_int(State_sym::Id symbol) const
{
    ensure(symbol);
    return Shader_state::get_int(symbol);
}

float Swrclib_state::get_scalar(State_sym::Id symbol) const
{
    // As a scalar the dot product's slot is the dot product, read lazily like DOT_ND.
    if (int(symbol) == SYM_DOT_ND_DIFF) {
        ensure(State_sym::DOT_ND);
        return m_dot_nd[0];
    }
    ensure(symbol);
    return Shader_state::get_scalar(symbol);
}

Vector2 Swrclib_state::get_vector2(State_sym::Id symbol) const
{
    ensure(symbol);
    return Shader_state::get_vector2(symbol);
}

Vector3 Swrclib_state::get_vector3(State_sym::Id symbol) const
{
    const int id = int(symbol);
    if (id < TABLE_SIZE) {
        if (id == SYM_DOT_ND_DIFF) {
            // The dot product as last computed, with both derivatives brought up to date.
            ensure(State_sym::DOT_ND_DX);
            ensure(State_sym::DOT_ND_DY);
            return Vector3(m_dot_nd[0], m_dot_nd[1], m_dot_nd[2]);
        }
        ensure(id);
        return Shader_state::get_vector3(symbol);
    }
    // Ids beyond the table combine a family and a texture space: 4002 is family 4, space 2, the
    // tangent of that space, while 1256 is refused because its space is 256.
    const unsigned family = unsigned(id) / 1000, space = unsigned(id) % 1000;
    if (space >= TEXTURE_SPACES)
        return Vector3();
    switch (family) {
    case 1:
        return v3(get_texture(space));
    case 4:
        return v3(get_texture_frame(space, true));
    case 7:
        return v3(get_texture_frame(space, false));
    case 10:
        return v3(get_texture_du(space, 0));
    case 13:
        return v3(get_texture_du(space, 1));
    default:
        return Vector3();
    }
}

Vector4 Swrclib_state::get_vector4(State_sym::Id symbol) const
{
    const int id = int(symbol);
    if (id < TABLE_SIZE) {
        ensure(id);
        return Shader_state::get_vector4(symbol);
    }
    const unsigned family = unsigned(id) / 1000, space = unsigned(id) % 1000;
    if (space >= TEXTURE_SPACES)
        return Vector4();
    switch (family) {
    case 1: {
        const float* t = get_texture(space);
        return Vector4(t[0], t[1], t[2], t[3]);
    }
    // As four-component values, families 2 and 3 are the texture coordinate's derivatives in x and
    // y.
    case 2:
        return get_texture_d(space, 0);
    case 3:
        return get_texture_d(space, 1);
    default:
        return Vector4();
    }
}

void Swrclib_state::set_vector3(State_sym::Id symbol, const Vector3& value)
{
    switch (int(symbol)) {
    // Direction, length and dot product depend on both ends of the ray; with the marks cleared,
    // the next read derives them from the new position.
    case State_sym::ORG:
    case State_sym::POINT:
        Shader_state::set_vector3(symbol, value);
        mark_set(State_sym::DOT_ND, false);
        mark_set(State_sym::DIR, false);
        mark_set(State_sym::RAY_LENGTH, false);
        mark_set(SYM_RAY_LENGTH_DIFF, false);
        break;
    case State_sym::NORMAL: {
        const float squared = MATH::dot(value, value);
        // Compares the squared length, so a length of 1.0001 gives about 1.0002 and warns. The
        // normal is stored as given either way.
        if (std::fabs(squared - 1.0f) > 1e-6f && m_swrclib_context)
            m_swrclib_context->get_log().warning_once(SWSHADER::Shader_log::WARNING_UNNORMALIZED_NORMAL,
                                                      m_swrclib_context->get_current_shader_name());
        Shader_state::set_vector3(symbol, value);
        mark_set(State_sym::DOT_ND, false);
        break;
    }
    default:
        Shader_state::set_vector3(symbol, value);
        break;
    }
}

SOFTSHAD::Matrix3x3f Swrclib_state::get_tangent_space(int space) const
{
    SOFTSHAD::Matrix3x3f m(SOFTSHAD::Matrix3x3f::IDENTITY_TAG);
    if (space < 0 || unsigned(space) >= TEXTURE_SPACES)
        return m;
    const Vector3 t = v3(get_texture_frame(unsigned(space), true));
    const Vector3 b = v3(get_texture_frame(unsigned(space), false));
    // The columns are tangent, binormal and base normal; an out-of-range space has already
    // returned the identity.
    for (int r = 0; r < 3; ++r) {
        m[r][0] = t[r];
        m[r][1] = b[r];
        m[r][2] = m_base_normal[r];
    }
    return m;
}

void Swrclib_state::get_ray_diff(SOFTSHAD::Ray_diff_struct* out) const
{
    if (!out)
        return;
    // The copy depends on both types having the same layout; the assertion catches only a
    // differing size.
    static_assert(sizeof(SOFTSHAD::Ray_diff_struct) == sizeof(RDIFF::Ray_diff), "both are 18 floats");
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(&m_intersection.ray), sizeof(*out));
}

int Swrclib_state::get_trace_depth(int ray_type) const
{
    return ray_type == int(RAY_TYPE_REFLECT) ? reflection_depth
           : ray_type == int(RAY_TYPE_REFRACT) ? refraction_depth
                                               : 0;
}

// ---- textures

const float* Swrclib_state::get_texture(unsigned space) const
{
    static const float zero[12] = {};
    if (!has_hit())
        return zero;
    Swrclib_state* self = const_cast<Swrclib_state*>(this);
    Texture_coord& entry = self->get_texture_coord(TEXTURE_COORD, int(space));
    float* value = reinterpret_cast<float*>(entry.value);
    // An entry is reused when it was filled under the current serial and for this same space.
    if (entry.stamp == std::int32_t(get_serial()) && entry.index == std::int32_t(space))
        return value;
    Vector4f t[3];
    if (m_intersection.intersector) {
        self->m_intersection.finalize();
        self->m_intersection.intersector->get_tex_coords(m_intersection, space, t);
    }
    const float u = get_vector2(State_sym::UV).x, v = get_vector2(State_sym::UV).y;
    // Interpolates with the UV symbol's value, so a UV given during set-up takes effect here,
    // unlike in the vertex normal.
    for (int c = 0; c < 4; ++c)
        value[c] = t[0][std::size_t(c)] * (1.0f - u - v) + t[1][std::size_t(c)] * u + t[2][std::size_t(c)] * v;
    std::memset(value + 4, 0, 8 * sizeof(float));
    entry.stamp = std::int32_t(get_serial());
    entry.index = std::int32_t(space);
    return value;
}

Vector4 Swrclib_state::get_texture_d(unsigned space, int axis) const
{
    if (!has_hit() || !m_intersection.intersector)
        return Vector4();
    Swrclib_state* self = const_cast<Swrclib_state*>(this);
    self->m_intersection.finalize();
    Vector4f t[3];
    self->m_intersection.intersector->get_tex_coords(m_intersection, space, t);
    const Vector2 duv = get_vector2(axis == 0 ? State_sym::UV_DX : State_sym::UV_DY);
    Vector4 r;
    // The change of the interpolated coordinate is the edge differences times the UV derivatives.
    // It is not cached, so each call asks the intersector again.
    for (int c = 0; c < 4; ++c)
        r[c] = (t[1][std::size_t(c)] - t[0][std::size_t(c)]) * duv.x + (t[2][std::size_t(c)] - t[0][std::size_t(c)]) * duv.y;
    return r;
}

// Direction in which the surface point moves per unit of texture u (which = 0) or v. Per-vertex
// vectors from the intersector are interpolated and taken to world space; otherwise the direction
// is solved from the triangle's edges.
const float* Swrclib_state::get_texture_du(unsigned space, int which) const
{
    static const float zero[12] = {};
    if (!has_hit())
        return zero;
    Swrclib_state* self = const_cast<Swrclib_state*>(this);
    Texture_coord& entry = self->get_texture_coord(which == 0 ? TEXTURE_DU : TEXTURE_DV, int(space));
    float* value = reinterpret_cast<float*>(entry.value);
    if (entry.stamp == std::int32_t(get_serial()) && entry.index == std::int32_t(space))
        return value;
    self->m_intersection.finalize();
    const float u = get_vector2(State_sym::UV).x, v = get_vector2(State_sym::UV).y;
    Vector3 result;
    Vector3f given[3];
    Intersector* intersector = m_intersection.intersector;
    const bool has_given = intersector && (which == 0 ? intersector->get_tex_du(m_intersection, space, given)
                                                      : intersector->get_tex_dv(m_intersection, space, given));
    if (has_given) {
        const Vector3 interpolated = v3(given[0]) * (1.0f - u - v) + v3(given[1]) * u + v3(given[2]) * v;
        result = transform33(*get_cached_transform(1, 0), interpolated);
    } else {
        Vector4f t[3];
        if (intersector)
            intersector->get_tex_coords(m_intersection, space, t);
        const float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y;
        const float du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
        const Vector3f* p = m_intersection.vertex_positions;
        const Vector3 e1 = v3(p[1]) - v3(p[0]), e2 = v3(p[2]) - v3(p[0]);
        // Solves e1 = du1 * U + dv1 * V and e2 = du2 * U + dv2 * V. With coordinates (0, 0), (2,
        // 0) and (0, 4) the determinant is 8 and U = e1 * 4 / 8, half the first edge.
        const float det = du1 * dv2 - dv1 * du2;
        // A zero determinant means the coordinates span no area, as when they are all equal; fixed
        // axes stand in and the division is skipped.
        if (std::fabs(det) > 0.0f)
            result = which == 0 ? (e1 * dv2 - e2 * dv1) * (1.0f / det) : (e2 * du1 - e1 * du2) * (1.0f / det);
        else
            result = which == 0 ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    }
    put(value, result);
    value[3] = 1.0f;
    std::memset(value + 4, 0, 8 * sizeof(float));
    entry.stamp = std::int32_t(get_serial());
    entry.index = std::int32_t(space);
    return value;
}

// Fills tangent and binormal together and stamps both, so a following request for the other one is
// answered from the cache.
const float* Swrclib_state::get_texture_frame(unsigned space, bool tangent) const
{
    static const float zero[12] = {};
    if (!has_hit())
        return zero;
    Swrclib_state* self = const_cast<Swrclib_state*>(this);
    Texture_coord& t_entry = self->get_texture_coord(TEXTURE_TANGENT, int(space));
    Texture_coord& b_entry = self->get_texture_coord(TEXTURE_BINORMAL, int(space));
    float* t_value = reinterpret_cast<float*>(t_entry.value);
    float* b_value = reinterpret_cast<float*>(b_entry.value);
    Texture_coord& wanted = tangent ? t_entry : b_entry;
    if (wanted.stamp == std::int32_t(get_serial()) && wanted.index == std::int32_t(space))
        return tangent ? t_value : b_value;
    const Vector3 a = v3(get_texture_du(space, 0)), b = v3(get_texture_du(space, 1));
    const Vector3 n = m_base_normal;
    Vector3 t_vec, b_vec;
    // The derivatives must span a volume with the normal; parallel or zero ones, or ones whose
    // plane contains the normal, get an arbitrary basis around the normal instead.
    if (std::fabs(MATH::dot(n, MATH::cross(a, b))) > 0.0f) {
        b_vec = MATH::cross(a, n);
        const float inverse = 1.0f / std::sqrt(MATH::dot(b_vec, b_vec));
        if (std::isfinite(inverse))
            b_vec = b_vec * inverse;
        // Taken before the sign of the binormal is settled: n x (a x n) is the part of a
        // perpendicular to n, so the tangent follows u even when the binormal is turned.
        t_vec = MATH::cross(n, b_vec);
        // Sides with the v derivative, so mirrored mappings keep their handedness.
        if (MATH::dot(b_vec, b) < 0.0f)
            b_vec = -b_vec;
    } else {
        make_basis(n, &t_vec, &b_vec);
    }
    std::memset(t_value, 0, 12 * sizeof(float));
    std::memset(b_value, 0, 12 * sizeof(float));
    put(t_value, t_vec);
    put(b_value, b_vec);
    t_entry.stamp = b_entry.stamp = std::int32_t(get_serial());
    t_entry.index = b_entry.index = std::int32_t(space);
    return tangent ? t_value : b_value;
}

// ---- material shaders

namespace {

const TRAVERSE::Leaf_func* material_function(const Swrclib_state& state, Swrclib_context* context, unsigned kind)
{
    if (!state.get_intersection().has_hit() || !context)
        return nullptr;
    // The cast lets a const lookup complete the intersection before its material is read.
    const_cast<Intersection_state&>(state.get_intersection()).finalize();
    const TRAVERSE::Access_scene* scene = context->get_scene_access();
    TRAVERSE::Leaf_id function;
    if (!scene || !find_std_shader(*scene, state.get_intersection().material, kind, &function))
        return nullptr;
    return scene->function_ptr(function);
}

} // namespace

const TRAVERSE::Leaf_func* Swrclib_state::get_shader(int shader_id) const
{
    return material_function(*this, m_swrclib_context, std_shader_kind(shader_id));
}

const TRAVERSE::Leaf_func* Swrclib_state::get_bsdf(int bsdf_id) const
{
    return material_function(*this, m_swrclib_context, bsdf_kind(bsdf_id));
}

// ---- transforms

namespace {

// a applied first, then b.
Transform_matrix product(const Transform_matrix& a, const Transform_matrix& b)
{
    Transform_matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += a.m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

} // namespace

// Composes the way from the first space to world with the way from world to the second. The codes
// are 0 world, 1 object, 2 camera and 3 raster; 1 to 2 is object_to_world times world_to_camera.
// The result is stored in m_matrices and returned by address.
const Transform_matrix* Swrclib_state::load_transform(int from, int to) const
{
    if (from < 0 || from > 3 || to < 0 || to > 3 || from == to)
        return &Transform_matrix::identity();
    // Camera and raster space are the render context's view; without one they are world space.
    const Swrclib_render_context* render = get_render_context();
    Transform_matrix to_world = Transform_matrix::identity(), from_world = Transform_matrix::identity();
    if (from == 1 || to == 1) {
        const SWSHADER::Shader_scene* scene = m_swrclib_context && has_hit() ? m_swrclib_context->get_shader_scene() : nullptr;
        Transform_matrix object_to_world, world_to_object;
        // Without a context, a hit or a scene leaf the whole transform is the identity, even if
        // the other space is the camera.
        if (!scene || !scene->get_object_transforms(scene_leaf(m_intersection.get_object_index()), &object_to_world,
                                                    &world_to_object))
            return &Transform_matrix::identity();
        if (from == 1)
            to_world = object_to_world;
        else
            from_world = world_to_object;
    }
    // A side that is world space keeps its identity matrix, so a transform such as 2 to 0 needs no
    // case of its own.
    if (render) {
        if (from == 2)
            to_world = render->camera_to_world;
        else if (from == 3)
            to_world = render->raster_to_world;
        if (to == 2)
            from_world = render->world_to_camera;
        else if (to == 3)
            from_world = render->world_to_raster;
    }
    m_matrices[from][to] = product(to_world, from_world);
    return &m_matrices[from][to];
}

} // namespace SWRCLIB
} // namespace QV
