/*
 * Evaluates one light sample: runs the light's software shader where one can be had, otherwise
 * takes a plain contribution, and returns light and shadow as two separate colours. eval_shader is
 * the centre. It fills a light state from the sample, lets the shader write its outputs into the
 * data block m_block, then reads them back by name. The fallback and environment paths write the
 * same named outputs themselves, so get_light_parameter finds them in the block after a call
 * whichever path ran. The block therefore carries results between calls, and copying an evaluator
 * must duplicate its contents.
 */
#include "raytrace/swrc/swrc_light_eval.h"

#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <cstring>

namespace QV {
namespace SWRC {

namespace {

// Copies element by element with no transposition, so the translation stays in row 3.
Transform_matrix rows_of(const Matrix4d& m)
{
    Transform_matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m(std::size_t(r), std::size_t(c));
    return t;
}

Vector to_vector(const Vector3f& v)
{
    return Vector(v.x, v.y, v.z);
}

// Null when there is no context, no shader on the record or no scene access. eval_shader then
// takes its fallback path.
const TRAVERSE::Leaf_func* shader_function(SWRCLIB::Swrclib_context* context, const Swrc_light& light)
{
    if (!context || !light.has_shader())
        return nullptr;
    const TRAVERSE::Access_scene* scene = context->get_scene_access();
    return scene ? scene->function_ptr(light.shader_function) : nullptr;
}

} // namespace

// The block starts with an empty Shader_eval; eval_shader allocates its storage on first use.
Swrc_light_eval::Swrc_light_eval(SWRCLIB::Swrclib_context* context, Shadow_context* shadows,
                                 SWRCLIB::Swrclib_state* state, const Light_eval_options& options,
                                 Light_state_pool* pool)
    : m_context(context), m_shadows(shadows), m_state(state), m_options(options),
      m_block(context, SWRCLIB::Shader_eval()), m_light_state(shadows), m_pool(pool)
{
}

// The copy shares the context, shadow context, state and pool by pointer but gets a block and a
// light state of its own, so evaluating one does not overwrite the other's outputs.
Swrc_light_eval::Swrc_light_eval(const Swrc_light_eval& other)
    : m_context(other.m_context), m_shadows(other.m_shadows), m_state(other.m_state), m_options(other.m_options),
      m_block(other.m_context, other.m_block.get_eval()), m_light_state(other.m_shadows), m_pool(other.m_pool),
      m_contribution(other.m_contribution)
{
    copy_block_from(other);
}

Swrc_light_eval& Swrc_light_eval::operator=(const Swrc_light_eval& other)
{
    if (this == &other)
        return *this;
    m_shadows = other.m_shadows;
    m_state = other.m_state;
    m_options = other.m_options;
    m_pool = other.m_pool;
    m_contribution = other.m_contribution;
    if (m_context != other.m_context) {
        // A block belongs to its context's pool.
        m_block.release_shader_block();
        m_context = other.m_context;
    }
    // The block is rebuilt in place with the other's eval. This must follow the update of
    // m_context, which the new block is bound to, and precede the copying of the contents.
    m_block.~Swrclib_data_block();
    new (&m_block) SWRCLIB::Swrclib_data_block(m_context, other.m_block.get_eval());
    copy_block_from(other);
    return *this;
}

Swrc_light_eval::~Swrc_light_eval() = default;

// Makes this block mirror the other's: a source without storage drops ours too. The smaller of the
// two sizes bounds the copy, so neither block is overrun.
void Swrc_light_eval::copy_block_from(const Swrc_light_eval& other)
{
    if (!other.m_block.is_valid()) {
        m_block.release_shader_block();
        return;
    }
    if (m_block.alloc_shader_block())
        std::memcpy(m_block.data(), other.m_block.data(), std::min(m_block.size(), other.m_block.size()));
}

// Converts the colour to the type the output is declared with; an unknown name or another type
// writes nothing. A scalar gets the mean of the channels, so (0.2, 0.4, 0.9) is stored as 0.5.
void Swrc_light_eval::write_output(const char* name, const Spectrum& value)
{
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    if (!m_block.find_output(name, &offset, &type))
        return;
    float* out = reinterpret_cast<float*>(m_block.data() + offset);
    switch (type) {
    case ATTR::TYPE_COLOR:
        out[0] = value[0], out[1] = value[1], out[2] = value[2], out[3] = 1.0f;
        break;
    case ATTR::TYPE_SPECTRUM:
        out[0] = value[0], out[1] = value[1], out[2] = value[2];
        break;
    case ATTR::TYPE_SCALAR:
        out[0] = (value[0] + value[1] + value[2]) / 3.0f;
        break;
    default:
        break;
    }
}

// Counterpart of write_output. A scalar spreads to all three channels, so a colour that went
// through one comes back grey. On false, *value is untouched, which lets callers preset a default.
bool Swrc_light_eval::read_output(const char* name, Spectrum* value) const
{
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    if (!m_block.find_output(name, &offset, &type))
        return false;
    const float* in = reinterpret_cast<const float*>(m_block.data() + offset);
    switch (type) {
    case ATTR::TYPE_COLOR:
    case ATTR::TYPE_SPECTRUM:
        *value = Spectrum(in[0], in[1], in[2]);
        return true;
    case ATTR::TYPE_SCALAR:
        *value = Spectrum(in[0]);
        return true;
    default:
        return false;
    }
}

void Swrc_light_eval::eval_shader(const Swrc_light& light, const Vector& light_point, const Vector& direction,
                                  const Vector& light_normal, Spectrum* contribution, float distance, float dot_nl,
                                  float weight, float area, Spectrum* shadow)
{
    (void)weight;
    *shadow = Spectrum(1.0f);
    if (!m_block.is_valid())
        m_block.alloc_shader_block();
    if (light.environment) {
        // Without a state the normal is zero, the dot product is 0 and the light counts as
        // shadowed, just like a direction at or below the geometric horizon.
        const Vector ng = m_state ? m_state->get_vector3(State_sym::NORMAL_GEOM) : Vector(0.0f);
        if (MATH::dot(ng, direction) <= 0.0f) {
            *shadow = Spectrum(0.0f);
        } else if (m_state && m_shadows && m_shadows->get_intersector()) {
            RDIFF::Ray_diff ray;
            const Vector p = m_state->get_vector3(State_sym::POINT);
            ray.origin = RDIFF::Vector3f(p.x, p.y, p.z);
            ray.direction = RDIFF::Vector3f(direction.x, direction.y, direction.z);
            SWRCLIB::Intersection_state hit;
            hit.reset();
            // An environment has no distance, so anything hit along the direction blocks it fully.
            // Passing the current intersection tells the intersector which surface the ray leaves.
            // With no intersector the shadow stays white.
            m_shadows->get_intersector()->intersect(hit, ray, OCCLUSION_VISIBILITY, m_shadows->ray_time(), 0.0,
                                                    1e36, true, &m_state->get_intersection());
            *shadow = hit.has_hit() ? Spectrum(0.0f) : Spectrum(1.0f);
        }
        // The environment's contribution is the value the caller passed in, stored unchanged; no
        // light shader runs for it.
        write_output(SHADER::RESULT_STRING, *contribution);
        write_output(SHADER::LIGHT_SHADOW_STRING, *shadow);
        return;
    }

    // A state a light shader still holds from an earlier sample stays as it was.
    Swrc_light_state& ls = m_pool ? *m_pool->alloc() : m_light_state;
    ls.take_surface(m_state);
    ls.light_point = light_point;
    ls.light_normal = light_normal;
    // The direction argument points from the surface to the light, so it is negated here.
    // light_direction below is instead the light's own axis from its record.
    ls.light_to_surface = -direction;
    ls.light_direction = to_vector(light.direction);
    ls.light_dot_nl = dot_nl;
    ls.light_distance = distance;
    ls.light_spread_cos = light.spread;
    ls.light_distance_limit = light.distance_limit;
    ls.light_area = area;
    ls.light_type = int(light.type);
    // No derivatives are computed for a light sample. They are zeroed because m_light_state is
    // reused between samples when there is no pool.
    ls.light_point_dx = ls.light_point_dy = ls.light_normal_dx = ls.light_normal_dy = Vector(0.0f);
    ls.light_to_surface_dx = ls.light_to_surface_dy = Vector(0.0f);
    ls.light_dot_nl_dx = ls.light_dot_nl_dy = ls.light_distance_dx = ls.light_distance_dy = 0.0f;
    ls.shadow_switch = light.shadow && m_options.receive_shadows;
    ls.set_light_frames(rows_of(light.world_to_light), rows_of(light.light_to_world));

    TRAVERSE::Leaf_func* function = nullptr;
    SHADER::Shader* shader = nullptr;
    if (m_context && m_context->use_sw_light_shaders()) {
        function = const_cast<TRAVERSE::Leaf_func*>(shader_function(m_context, light));
        if (function && !function->is_brdf(m_context->get_transaction()))
            shader = function->get_sw_shader(m_context->get_transaction());
        // Set even when no shader will run: a BRDF function, or one that yields no software
        // shader, is marked builtin and the fallback below supplies the light.
        if (function) {
            SWRCLIB::Shader_eval eval;
            eval.function = function;
            eval.builtin = shader == nullptr;
            m_block.set_eval(eval);
        }
    }
    // A shader's result replaces the contribution, and one that writes no result leaves it black.
    // Without a shader, the m_contribution callback comes first, then the power of the light
    // source, then black.
    if (shader) {
        *contribution = Spectrum(0.0f);
        {
            // Both guards live only for the call to main, marking the function and the light leaf
            // as current while the shader runs. Their scope ends before the outputs are read.
            SWRCLIB::Shader_stack_guard running(m_context, function);
            const SWSHADER::Current_leaf_guard shading(m_context, &SWSHADER::Current_leaves::light,
                                                       SWSHADER::Scene_leaf(TRAVERSE::Leaf_id::TOP_LEVEL,
                                                                            light.leaf_index));
            shader->main(&ls, &m_block);
        }
        Spectrum value(0.0f);
        if (read_output(SHADER::RESULT_STRING, &value))
            *contribution = value;
        // A shader that exposes no shadow output still yields one, from the shadowing the light
        // state provides.
        if (!read_output(SHADER::LIGHT_SHADOW_STRING, shadow)) {
            const Vector4 s = ls.shadowing();
            *shadow = Spectrum(s.x, s.y, s.z);
        }
    } else {
        *contribution = m_contribution ? m_contribution(light, ls)
                        : light.source  ? light.source->get_power()
                                        : Spectrum(0.0f);
        // Only light that arrives can be shadowed; NaN counts as arriving.
        const bool arrives = (*contribution)[0] != 0.0f || (*contribution)[1] != 0.0f || (*contribution)[2] != 0.0f;
        // Skipping black contributions saves the shadow computation for light that adds nothing.
        if (light.shadow && arrives)
            *shadow = *shadow * compute_shadowing(m_state, m_shadows, direction, distance);
        write_output(SHADER::RESULT_STRING, *contribution);
        write_output(SHADER::LIGHT_SHADOW_STRING, *shadow);
    }
    // A pooled state is handed back with release to balance the alloc above; the evaluator's own
    // is cleared for the next sample.
    if (m_pool)
        ls.release();
    else
        ls.clear();
    // Divides by the sampled area, so a contribution of 8 over an area of 4 returns 2. Zero area
    // is left alone to avoid dividing by zero. The block keeps the undivided value, since the
    // outputs were written earlier.
    if (m_options.area_scaling_legacy && area != 0.0f)
        *contribution = *contribution * (1.0f / area);
}

// Looks among the block's outputs first and the shader function's inputs second. An output that
// has the name but another type fails at once, without trying the inputs.
bool Swrc_light_eval::get_light_parameter(const Swrc_light& light, const char* name, int type, void* destination)
{
    const ATTR::Type_code wanted = SWRCLIB::attribute_type_of(type);
    const unsigned bytes = SWSHADER::Shader_context::get_type_size(SOFTSHAD::Type_code::Id(type));
    if (!destination || bytes == 0)
        return false;
    std::size_t offset = 0;
    ATTR::Type_code found = ATTR::TYPE_ILLEGAL;
    if (m_block.find_output(name, &offset, &found)) {
        // The whole value must lie inside the block: 12 bytes at offset 24 of a 32-byte block
        // would end at 36 and are refused.
        if (found != wanted || offset + bytes > m_block.size())
            return false;
        std::memcpy(destination, m_block.data() + offset, bytes);
        return true;
    }
    return SWRCLIB::copy_input_parameter(shader_function(m_context, light), name, type, destination);
}

} // namespace SWRC
} // namespace QV
