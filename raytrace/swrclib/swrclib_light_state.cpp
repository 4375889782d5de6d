/*
 * Answers a light shader's queries for one shading point: light variables and normals come from
 * fields stored here, other symbols go to an attached surface state or get a neutral default
 * without one. Transforms link the light's frame to the surface state's spaces through internal
 * space, and the profile lookup without angles measures its direction in that frame.
 * eval_shader_output finds a light's shader function in the scene, runs it on this state and reads
 * one output back. Attach the surface first, since the context and ray type are reached through
 * it.
 */
#include "raytrace/swrclib/swrclib_light_state.h"

#include "raytrace/swrclib/swrclib_shader_context.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace QV {
namespace SWRCLIB {

namespace {

// Splits the id into thousands and remainder: 52003 gives 52 and 3 and matches, 52300 gives 52 and
// 300 and does not.
bool is_light_texture(int id)
{
    const int family = id / 1000, space = id % 1000;
    return (family == 51 || family == 52 || family == 53) && space < 256;
}

// The interface's column-vector form of a row-vector matrix.
SOFTSHAD::Matrix4x4f columns(const Transform_matrix& m)
{
    // Swapping the indices transposes the matrix, so a translation in m[3][0..2] ends up in
    // r[0..2][3].
    SOFTSHAD::Matrix4x4f r(SOFTSHAD::Matrix4x4f::IDENTITY_TAG);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = float(m.m[j][i]);
    return r;
}

// get_transform resolves light space here and never passes this id on to the surface state.
const int LIGHT_SPACE = 4;
const int INTERNAL_SPACE = 0;

} // namespace

int Swrclib_light_state::get_int(State_sym::Id symbol) const
{
    if (symbol == State_sym::LIGHT_TYPE)
        return light_type;
    return m_surface ? m_surface->get_int(symbol) : 0;
}

// Symbols other than the light type are written into the surface state itself, so the change stays
// there after the light evaluation; without a surface they are dropped.
void Swrclib_light_state::set_int(State_sym::Id symbol, int value)
{
    if (symbol == State_sym::LIGHT_TYPE)
        light_type = value;
    else if (m_surface)
        m_surface->set_int(symbol, value);
}

float Swrclib_light_state::get_scalar(State_sym::Id symbol) const
{
    switch (symbol) {
    case State_sym::LIGHT_DOT_NL: return light_dot_nl;
    case State_sym::LIGHT_DOT_NL_DX: return light_dot_nl_dx;
    case State_sym::LIGHT_DOT_NL_DY: return light_dot_nl_dy;
    case State_sym::LIGHT_DISTANCE: return light_distance;
    case State_sym::LIGHT_DISTANCE_DX: return light_distance_dx;
    case State_sym::LIGHT_DISTANCE_DY: return light_distance_dy;
    case State_sym::LIGHT_SPREAD_COS: return light_spread_cos;
    case State_sym::LIGHT_DISTANCE_LIMIT: return light_distance_limit;
    case State_sym::LIGHT_AREA: return light_area;
    // The spread is derived from its stored cosine, in radians: a cosine of 0.5 gives about 1.047.
    // The stored cosine must lie in [-1, 1], or acos returns NaN.
    case State_sym::LIGHT_SPREAD: return std::acos(light_spread_cos);
    default: return m_surface ? m_surface->get_scalar(symbol) : 0.0f;
    }
}

void Swrclib_light_state::set_scalar(State_sym::Id symbol, float value)
{
    switch (symbol) {
    case State_sym::LIGHT_DOT_NL: light_dot_nl = value; break;
    case State_sym::LIGHT_DISTANCE: light_distance = value; break;
    case State_sym::LIGHT_SPREAD_COS: light_spread_cos = value; break;
    default:
        if (m_surface)
            m_surface->set_scalar(symbol, value);
    }
}

Vector2 Swrclib_light_state::get_vector2(State_sym::Id symbol) const
{
    switch (symbol) {
    case State_sym::LIGHT_UV: return light_uv;
    case State_sym::LIGHT_UV_DX: return light_uv_dx;
    case State_sym::LIGHT_UV_DY: return light_uv_dy;
    default: return m_surface ? m_surface->get_vector2(symbol) : Vector2();
    }
}

void Swrclib_light_state::set_vector2(State_sym::Id symbol, const Vector2& value)
{
    if (symbol == State_sym::LIGHT_UV)
        light_uv = value;
    else if (m_surface)
        m_surface->set_vector2(symbol, value);
}

Vector3 Swrclib_light_state::get_vector3(State_sym::Id symbol) const
{
    switch (symbol) {
    // Shading and geometric normals both mean the light's normal here, so the surface's own normal
    // is not reachable through this state.
    case State_sym::NORMAL:
    case State_sym::NORMAL_GEOM:
    case State_sym::LIGHT_NORMAL: return light_normal;
    case State_sym::NORMAL_DX:
    case State_sym::NORMAL_GEOM_DX:
    case State_sym::LIGHT_NORMAL_DX: return light_normal_dx;
    case State_sym::NORMAL_DY:
    case State_sym::NORMAL_GEOM_DY:
    case State_sym::LIGHT_NORMAL_DY: return light_normal_dy;
    case State_sym::LIGHT_POINT: return light_point;
    case State_sym::LIGHT_POINT_DX: return light_point_dx;
    case State_sym::LIGHT_POINT_DY: return light_point_dy;
    case State_sym::LIGHT_DIRECTION: return light_direction;
    case State_sym::LIGHT_TO_SURFACE: return light_to_surface;
    case State_sym::LIGHT_TO_SURFACE_DX: return light_to_surface_dx;
    case State_sym::LIGHT_TO_SURFACE_DY: return light_to_surface_dy;
    case State_sym::LIGHT_DIRECTION_DX:
    case State_sym::LIGHT_DIRECTION_DY: return Vector3();
    default:
        // Tested before the fallback so that these ids are not looked up in the surface state.
        if (is_light_texture(int(symbol)))
            return Vector3();
        return m_surface ? m_surface->get_vector3(symbol) : Vector3();
    }
}

void Swrclib_light_state::set_vector3(State_sym::Id symbol, const Vector3& value)
{
    switch (symbol) {
    // All three symbols share one field: setting NORMAL also changes what LIGHT_NORMAL returns,
    // and leaves the surface's normal alone.
    case State_sym::NORMAL:
    case State_sym::NORMAL_GEOM:
    case State_sym::LIGHT_NORMAL: light_normal = value; break;
    case State_sym::LIGHT_POINT: light_point = value; break;
    case State_sym::LIGHT_DIRECTION: light_direction = value; break;
    case State_sym::LIGHT_TO_SURFACE: light_to_surface = value; break;
    default:
        if (m_surface)
            m_surface->set_vector3(symbol, value);
    }
}

Vector4 Swrclib_light_state::get_vector4(State_sym::Id symbol) const
{
    if (is_light_texture(int(symbol)))
        return Vector4();
    return m_surface ? m_surface->get_vector4(symbol) : Vector4();
}

void Swrclib_light_state::set_vector4(State_sym::Id symbol, const Vector4& value)
{
    if (m_surface)
        m_surface->set_vector4(symbol, value);
}

// The tangent frame is the surface's, not one built around the light's normal; identity without a
// surface.
SOFTSHAD::Matrix3x3f Swrclib_light_state::get_tangent_space(int space) const
{
    return m_surface ? m_surface->get_tangent_space(space) : SOFTSHAD::Matrix3x3f(SOFTSHAD::Matrix3x3f::IDENTITY_TAG);
}

int Swrclib_light_state::get_ray_flags() const
{
    // The flag is added even without a surface, so a shader can tell from the flags alone that it
    // runs for a light.
    return (m_surface ? m_surface->get_ray_flags() : 0) | int(RAY_FLAG_LIGHT_SHADER);
}

int Swrclib_light_state::get_trace_depth(int ray_type) const
{
    return m_surface ? m_surface->get_trace_depth(ray_type) : 0;
}

void Swrclib_light_state::get_ray_diff(SOFTSHAD::Ray_diff_struct* out) const
{
    // Without a surface nothing is written, so the caller's struct keeps its earlier contents.
    if (m_surface)
        m_surface->get_ray_diff(out);
}

const SOFTSHAD::Frame* Swrclib_light_state::get_frame() const
{
    return m_surface ? m_surface->get_frame() : nullptr;
}

SOFTSHAD::Log* Swrclib_light_state::get_log() const
{
    return m_surface ? m_surface->get_log() : nullptr;
}

SOFTSHAD::Sampler* Swrclib_light_state::get_sampler() const
{
    return m_surface ? m_surface->get_sampler() : nullptr;
}

SOFTSHAD::Matrix4x4f Swrclib_light_state::get_transform(int from, int to) const
{
    const SOFTSHAD::Matrix4x4f unit(SOFTSHAD::Matrix4x4f::IDENTITY_TAG);
    // Either id being -1 yields identity, just as equal ids do.
    if (from == -1 || to == -1 || from == to)
        return unit;
    // A matrix that was not set counts as identity, which makes light space coincide with internal
    // space.
    const SOFTSHAD::Matrix4x4f to_light = m_internal_to_light ? columns(*m_internal_to_light) : unit;
    const SOFTSHAD::Matrix4x4f from_light = m_light_to_internal ? columns(*m_light_to_internal) : unit;
    // Stands for the part of the path outside light space. From light space to space b, from_light
    // runs first and then surface(0, b); the way back reverses that order.
    auto surface = [this, &unit](int a, int b) { return m_surface ? m_surface->get_transform(a, b) : unit; };
    // Column-vector matrices: the right factor applies first.
    if (from == LIGHT_SPACE)
        return to == INTERNAL_SPACE ? from_light : surface(INTERNAL_SPACE, to) * from_light;
    if (to == LIGHT_SPACE)
        return from == INTERNAL_SPACE ? to_light : to_light * surface(from, INTERNAL_SPACE);
    return surface(from, to);
}

Vector4 Swrclib_light_state::tex1D(Tag texture, float c)
{
    return m_surface ? m_surface->tex1D(texture, c) : Vector4();
}
Vector4 Swrclib_light_state::tex2D(Tag texture, const Vector2& c)
{
    return m_surface ? m_surface->tex2D(texture, c) : Vector4();
}
Vector4 Swrclib_light_state::tex3D(Tag texture, const Vector3& c)
{
    return m_surface ? m_surface->tex3D(texture, c) : Vector4();
}
Vector4 Swrclib_light_state::texCUBE(Tag texture, const Vector3& c)
{
    return m_surface ? m_surface->texCUBE(texture, c) : Vector4();
}
Vector4 Swrclib_light_state::tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy)
{
    return m_surface ? m_surface->tex2D(texture, c, dx, dy) : Vector4();
}
// Returns false without a surface and leaves the three outputs unwritten.
bool Swrclib_light_state::get_texture_size(Tag texture, int* width, int* height, int* depth)
{
    return m_surface && m_surface->get_texture_size(texture, width, height, depth);
}

SOFTSHAD::Spectrum Swrclib_light_state::lookup_light_profile(SOFTSHAD::Light_profile_tag profile,
                                                             const Vector2& angles, bool normalized)
{
    return m_surface ? m_surface->lookup_light_profile(profile, angles, normalized) : SOFTSHAD::Spectrum(0.0f);
}

// Turns light_to_surface, held in internal space, into two angles in the light's frame: phi around
// the y axis and theta down from it. The overload taking angles does the lookup.
SOFTSHAD::Spectrum Swrclib_light_state::lookup_light_profile(SOFTSHAD::Light_profile_tag profile, bool normalized)
{
    Vector3 d = transform_vector(INTERNAL_SPACE, LIGHT_SPACE, light_to_surface);
    // A zero vector makes the inverse infinite, so it stays unscaled; the angles then become phi 0
    // and theta pi/2 rather than NaN.
    const float inverse = 1.0f / std::sqrt(MATH::dot(d, d));
    if (std::isfinite(inverse))
        d = d * inverse;
    // Close to the y axis phi is only noise and is fixed at 0. Negative angles move up a full
    // turn: d = (0, 0, -1) gives -1.571, then 4.712.
    float phi = std::fabs(d.z) > 1e-6f || std::fabs(d.x) > 1e-6f ? std::atan2(d.z, d.x) : 0.0f;
    if (phi < 0.0f)
        phi += 6.2831853f;
    // The clamp absorbs rounding in the normalization; a y slightly above 1 would make acos return
    // NaN.
    const float theta = std::acos(std::max(-1.0f, std::min(1.0f, d.y)));
    return lookup_light_profile(profile, Vector2(phi, theta), normalized);
}

int Swrclib_light_state::get_coordsystem(const char* name) const
{
    // Handled before the surface is asked, so the name resolves even without one; the id can be
    // passed to get_transform.
    if (name && std::string(name) == "light")
        return LIGHT_SPACE;
    return m_surface ? m_surface->get_coordsystem(SOFTSHAD::String(name)) : COORD_UNDEFINED;
}

bool eval_shader_output(Swrclib_light_state* state, const Swrclib_light_def& def, int shader_id, const char* output,
                        SOFTSHAD::Spectrum& result)
{
    // The context comes from the surface, so a state without one fails here; past this check the
    // ray-type calls below reach a real surface.
    Swrclib_context* context = state ? state->get_context() : nullptr;
    const TRAVERSE::Access_scene* scene = context ? context->get_scene_access() : nullptr;
    if (!scene || def.leaf_index >= scene->nr_of_lights())
        return false;
    const TRAVERSE::Leaf_light* light =
        scene->get_light(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, def.leaf_index));
    if (!light)
        return false;
    const std::vector<std::uint32_t>& list =
        light->m_materials.m_functions[shader_id == SHADER_ID_RADIANT_EXITANCE ? 8 : 7];
    // Only the first entry is used; an empty list and entry 0 both mean that the light has no such
    // shader.
    const std::uint32_t entry = list.empty() ? 0 : list[0];
    if (entry == 0)
        return false;
    TRAVERSE::Leaf_func* function = const_cast<TRAVERSE::Leaf_func*>(
        scene->function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, entry)));
    DB::Transaction* transaction = context->get_transaction();
    if (!function || function->is_brdf(transaction))
        return false;
    SHADER::Shader* shader = function->get_sw_shader(transaction);
    if (!shader)
        return false;
    Shader_eval eval;
    eval.function = function;
    eval.builtin = false;
    Swrclib_data_block block(context, eval);
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    // The output is located before the shader runs, so an unknown name costs no evaluation and
    // leaves the result untouched.
    if (!block.is_valid() || !block.find_output(output, &offset, &type))
        return false;
    // The read below handles one float or three, so other types must be turned away here.
    if (type != ATTR::TYPE_SCALAR && type != ATTR::TYPE_COLOR && type != ATTR::TYPE_SPECTRUM)
        return false;
    // The ray type lives in the surface state, which outlasts this call. It is saved so that the
    // light flag is gone again before surface shading continues.
    const unsigned saved = state->get_ray_type();
    state->set_ray_type(saved | RAY_FLAG_LIGHT_SHADER);
    {
        // The inner scope ends both guards as soon as main returns, before the ray type is put
        // back. The second one names this light as the current light leaf during the run.
        Shader_stack_guard running(context, function);
        const SWSHADER::Current_leaf_guard light_leaf(context, &SWSHADER::Current_leaves::light,
                                                      SWSHADER::Scene_leaf(TRAVERSE::Leaf_id::TOP_LEVEL, def.leaf_index));
        shader->main(state, &block);
    }
    state->set_ray_type(saved);
    const float* value = reinterpret_cast<const float*>(block.data() + offset);
    // A scalar fills the whole spectrum with one value; the other two types supply three floats.
    if (type == ATTR::TYPE_SCALAR)
        result = SOFTSHAD::Spectrum(value[0]);
    else
        result = SOFTSHAD::Spectrum(value[0], value[1], value[2]);
    return true;
}

} // namespace SWRCLIB
} // namespace QV
