/*
 * Finds the uniforms of the default surface program by name and uploads material and light values
 * to them. locate must run after the final link and before an upload; it fills tables of locations
 * indexed by the same enumerators that the upload methods use. upload_material turns the
 * simplified material into uniform values. upload_lights fills the light slots in order and gives
 * each usable shadow map the next free 2D or cube technique, with a texture unit that follows from
 * the slot number. Both uploads leave the object unchanged, so they can be repeated for each draw.
 */
#include "opengl/glsl/hwshd_glsl_default_surface_uniforms.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// Indexed by the material enumerators, so the order here must match theirs. A name out of place
// would send a value to the wrong uniform without an error.
const char* const MATERIAL_NAMES[Hwshd_glsl_default_surface_uniforms::MATERIAL_UNIFORM_COUNT] = {
    "ambient", "diffuse", "specular", "shininess", "transp", "reflectivity",
    "reflectivity_color", "mat_fresnel", "use_tex", "texture", "repuv", "env_texture",
    "camera_to_world", "ior_ratio", "torus", "swapuv", "world_to_camera", "_using_depth",
    "_depth_texture", "jitter_matrix", "jitter_matrix_size", "recipr_nb_jitter_samples",
    "one_over_resolution", "_using_dibl", "_dibl_texture", "_ibl_diff_texture",
    "_ibl_glossy_texture"};

// Member names of one light slot, in the order of the Light_member enumerators; locate puts the
// array prefix in front.
const char* const LIGHT_NAMES[Hwshd_glsl_default_surface_uniforms::LIGHT_MEMBER_COUNT] = {
    "enabled", "type", "position", "direction", "color", "attenuation_type", "attenuation",
    "spread", "spread_cos", "cone", "factor", "shadow", "shadow_map_2D_technique",
    "shadow_map_cube_technique"};

// Names of arrays with one element per 2D technique, in enumerator order; locate appends the
// index, as in "shadowmap_near[0]".
const char* const SHADOW_2D_NAMES[Hwshd_glsl_default_surface_uniforms::SHADOW_2D_MEMBER_COUNT] = {
    "shadowmap_technique", "shadowmap_texture", "shadowmap_eye_to_shadow_map",
    "shadowmap_eye_to_light", "shadowmap_near", "shadowmap_recipr_far_minus_near",
    "shadowmap_one_over_size", "shadowmap_samples_sqrt", "shadowmap_softness",
    "shadowmap_adaptive_sampling"};

const char* const SHADOW_CUBE_NAMES[Hwshd_glsl_default_surface_uniforms::SHADOW_CUBE_MEMBER_COUNT] = {
    "shadowcube_texture", "shadowcube_eye_to_shadow_map", "shadowcube_eye_to_light",
    "shadowmap_clip_dir_x", "shadowmap_clip_dir_y", "shadowmap_clip_dir_z"};

// Planes at 1 and 5 give 0.25. Equal planes would give infinity, which becomes 0 so that the
// shader receives a finite number.
float reciprocal_range(float near_plane, float far_plane)
{
    const float r = 1.0f / (far_plane - near_plane);
    return std::isfinite(r) ? r : 0.0f;
}

// Copies the 16 elements in their stored order, without transposing, so the result can be
// multiplied with the double matrices.
Matrix4d widen(const float* m)
{
    Matrix4d d;
    for (int i = 0; i < 16; ++i)
        d.elements[i] = m[i];
    return d;
}

} // namespace

Hwshd_glsl_default_surface_uniforms::Hwshd_glsl_default_surface_uniforms(
    const Default_surface_header& header, int nb_2d, int nb_cube, bool adaptive_sampling,
    int max_texture_units)
    : m_header(header),
      m_nb_2d(std::max(nb_2d, 0)),
      m_nb_cube(std::max(nb_cube, 0)),
      m_adaptive(adaptive_sampling),
      m_max_units(max_texture_units)
{
    // Until locate runs, every material location reads as -1, the value OpenGL uses for a uniform
    // that does not exist.
    for (int& l : m_material)
        l = -1;
}

void Hwshd_glsl_default_surface_uniforms::locate(const Hwshd_glsl_prog& program)
{
    for (int i = 0; i < MATERIAL_UNIFORM_COUNT; ++i)
        m_material[i] = program.get_uniform_location(MATERIAL_NAMES[i]);
    // At least one slot is kept, matching the header's smallest array, so reading slot 0 below is
    // valid.
    m_lights.assign(std::size_t(std::max(m_header.number_of_lights, 1)), {});
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        // Slot 3 and member "color" make "kvd_Light_source[3].color", the form in which OpenGL
        // names a struct member inside an array.
        const std::string prefix = "kvd_Light_source[" + std::to_string(i) + "].";
        for (int m = 0; m < LIGHT_MEMBER_COUNT; ++m)
            m_lights[i][std::size_t(m)] = program.get_uniform_location((prefix + LIGHT_NAMES[m]).c_str());
    }
    m_first_light_enabled = m_lights[0][ENABLED];
    m_shadow_2d.assign(std::size_t(m_nb_2d), {});
    for (int j = 0; j < m_nb_2d; ++j)
        for (int m = 0; m < SHADOW_2D_MEMBER_COUNT; ++m)
            m_shadow_2d[std::size_t(j)][std::size_t(m)] = program.get_uniform_location(
                (std::string(SHADOW_2D_NAMES[m]) + "[" + std::to_string(j) + "]").c_str());
    m_shadow_cube.assign(std::size_t(m_nb_cube), {});
    for (int k = 0; k < m_nb_cube; ++k)
        for (int m = 0; m < SHADOW_CUBE_MEMBER_COUNT; ++m)
            m_shadow_cube[std::size_t(k)][std::size_t(m)] = program.get_uniform_location(
                (std::string(SHADOW_CUBE_NAMES[m]) + "[" + std::to_string(k) + "]").c_str());
}

// Gives -1 for a slot outside the located range, and thus for any slot before locate has run. The
// member is not checked.
int Hwshd_glsl_default_surface_uniforms::get_light_location(int slot, Light_member m) const
{
    if (slot < 0 || std::size_t(slot) >= m_lights.size())
        return -1;
    return m_lights[std::size_t(slot)][std::size_t(m)];
}

// Expects the program to be current. The diffuse colour is reduced by what the material lets
// through: a coefficient of 0.8, a diffuse red of 0.5 and a transparency red of 0.25 give 0.8 *
// 0.5 * 0.75 = 0.3.
void Hwshd_glsl_default_surface_uniforms::upload_material(const Hwshd_glsl_prog& program,
                                                          const SSHAD::Simplify_shader& s) const
{
    float t = s.transparency;
    qv::math::Color m(1 - s.transparency_color.r, 1 - s.transparency_color.g,
                      1 - s.transparency_color.b, 1 - s.transparency_color.a);
    // A material marked transparent but with zero transparency would draw as opaque. It is treated
    // as half transparent instead, and the red of the example above becomes 0.8 * 0.5 * 0.5 = 0.2.
    if (t == 0.0f && s.is_transparent) {
        t = 0.5f;
        m = qv::math::Color(0.5f, 0.5f, 0.5f, 0.5f);
    }
    const qv::math::Color diffuse(s.diffuse_coeff * s.diffuse.r * m.r, s.diffuse_coeff * s.diffuse.g * m.g,
                                  s.diffuse_coeff * s.diffuse.b * m.b, s.diffuse_coeff * s.diffuse.a * m.a);
    program.set_uniform(m_material[DIFFUSE], diffuse);
    program.set_uniform(m_material[AMBIENT], s.ambient);
    program.set_uniform(m_material[SPECULAR], s.specular);
    program.set_uniform(m_material[SHININESS], s.shininess);
    program.set_uniform(m_material[TRANSP], t);
    program.set_uniform(m_material[REFLECTIVITY], s.reflectivity);
    program.set_uniform(m_material[REFLECTIVITY_COLOR], s.reflectivity_color);
    program.set_uniform(m_material[MAT_FRESNEL], s.fresnel);
    program.set_uniform(m_material[REPUV], s.repu, s.repv);
    program.set_uniform(m_material[IOR_RATIO], s.ior);
    program.set_uniform(m_material[TORUS], s.u_torus ? 1.0f : 0.0f, s.v_torus ? 1.0f : 0.0f);
    program.set_uniform(m_material[SWAPUV], s.swap);
    program.set_uniform(m_material[USE_TEX], s.texture.is_valid());
    program.set_uniform(m_material[TEXTURE], m_header.material_texture_unit);
}

// Expects the program to be current and the locations to be found. Slot i takes lights[i], while
// shadow techniques are numbered separately, in the order in which lights with a usable map
// appear.
void Hwshd_glsl_default_surface_uniforms::upload_lights(
    const Hwshd_glsl_prog& program, const std::vector<Default_light_slot_input>& lights,
    const std::vector<Default_shadow_map_input>& shadow_maps, bool receives,
    const Matrix4d& camera_to_world, const Bind& bind) const
{
    // The cube and 2D techniques handed out so far. Each is both the index of the next free array
    // element and the count compared with the declared size.
    int c = 0;
    int d = 0;
    // A cube sampler left at unit 0 shares it with the material's 2-D sampler, and the draw is
    // refused: cube techniques without a map take units past the lights' of their own.
    struct Park_cube_samplers {
        const Hwshd_glsl_default_surface_uniforms& u;
        const Hwshd_glsl_prog& program;
        // A reference, not a copy, so that the destructor sees the final count of cube techniques
        // used.
        const int& used;
        // Doing this in a destructor covers the early return for an empty light list as well as
        // the normal end.
        ~Park_cube_samplers()
        {
            for (int k = used; k < u.m_nb_cube; ++k) {
                // Light slots own the units from next_unit to next_unit + number_of_lights - 1.
                // With next_unit 4, 8 lights and k = 1, the sampler goes to unit 13.
                const int unit = u.m_header.next_unit + u.m_header.number_of_lights + k;
                // A limit of 0 or less is taken to mean that no limit is known, here and for the
                // shadow maps below.
                if (u.m_max_units <= 0 || unit < u.m_max_units)
                    program.set_uniform(u.m_shadow_cube[std::size_t(k)][SC_TEXTURE], unit);
            }
        }
    } park{*this, program, c};
    if (lights.empty()) {
        program.set_uniform(m_first_light_enabled, false);
        return;
    }
    for (std::size_t i = 0; i < m_lights.size(); ++i) {
        const auto& at = m_lights[i];
        if (at[ENABLED] == -1)
            continue;
        if (i >= lights.size() || !lights[i].active) {
            program.set_uniform(at[ENABLED], false);
            continue;
        }
        const Default_light_slot_input& l = lights[i];
        // Rejected before anything else is uploaded, because the type also chooses between the
        // cube and 2D arrays further down.
        if (l.type < 0 || l.type > 3) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 63,
                                      "Light slot %lu has the unknown type %i and is not drawn.",
                                      static_cast<unsigned long>(i), l.type);
            program.set_uniform(at[ENABLED], false);
            continue;
        }
        program.set_uniform(at[ENABLED], true);
        // With row vectors the translation lies in row 3, which is the light's position in camera
        // space. Row 2 is the light's z axis, negated because the light shines along its negative
        // z.
        const Matrix4d& M = l.light_to_camera;
        qv::math::Vector<float, 3> position;
        position.x = float(M(3, 0));
        position.y = float(M(3, 1));
        position.z = float(M(3, 2));
        qv::math::Vector<float, 3> direction;
        direction.x = float(-M(2, 0));
        direction.y = float(-M(2, 1));
        direction.z = float(-M(2, 2));
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                       direction.z * direction.z);
        // A scaled matrix gives an axis that is not of unit length. A zero axis makes 1 / length
        // infinite and is left as it is, so no NaN is uploaded.
        if (std::isfinite(1.0f / length)) {
            direction.x /= length;
            direction.y /= length;
            direction.z /= length;
        }
        program.set_uniform(at[TYPE], l.type);
        program.set_uniform(at[POSITION], position);
        program.set_uniform(at[DIRECTION], direction);
        program.set_uniform(at[COLOR], default_light_color(l.type, l.color, l.spread_cos));
        // Only type 2 passes on its own attenuation. The other types get fixed values, whatever
        // their attenuation fields hold.
        if (l.type == 2) {
            program.set_uniform(at[ATTENUATION_TYPE], l.attenuation_type);
            program.set_uniform(at[ATTENUATION], l.attenuation_start, l.attenuation_stop,
                                l.attenuation_exponent);
        } else {
            program.set_uniform(at[ATTENUATION_TYPE], 2);
            program.set_uniform(at[ATTENUATION], 0.0f, 0.0f, 2.0f);
        }
        // acos is defined only from -1 to 1, so 1.2 is clamped to 1 and yields an angle of 0. A
        // value that is not finite is also treated as 1, a closed cone.
        const float cosine = std::isfinite(l.spread_cos) ? std::max(-1.0f, std::min(1.0f, l.spread_cos)) : 1.0f;
        program.set_uniform(at[SPREAD], std::acos(cosine));
        program.set_uniform(at[SPREAD_COS], l.spread_cos);
        program.set_uniform(at[CONE], l.cone);
        program.set_uniform(at[FACTOR], l.factor);

        // Only records that exist are read; a unit past the limit cannot take the map.
        const Default_shadow_map_input* sm =
            l.shadow_map >= 0 && std::size_t(l.shadow_map) < shadow_maps.size() ? &shadow_maps[std::size_t(l.shadow_map)]
                                                                               : nullptr;
        // The unit depends on the slot, not on the technique: with next_unit 4, slot 2 uses unit 6
        // even if no earlier light has a map.
        const int unit = m_header.next_unit + int(i);
        const bool point = l.type == 0;
        const bool slot_free = point ? c < m_nb_cube : d < m_nb_2d;
        const bool unit_free = m_max_units <= 0 || unit < m_max_units;
        // Any one of these leaves the light lit but without a shadow. Neither counter advances, so
        // the technique remains free for a later light. The values are written explicitly because
        // uniforms keep what an earlier draw set.
        if (!sm || !sm->texture || !l.shadow || !slot_free || !unit_free) {
            program.set_uniform(at[SHADOW], false);
            program.set_uniform(at[SHADOW_2D_TECHNIQUE], -1);
            program.set_uniform(at[SHADOW_CUBE_TECHNIQUE], -1);
            continue;
        }
        // On an object that receives no shadows only this flag is false; the map is still bound
        // and its sampler still set, so samplers of different types do not meet on one unit.
        program.set_uniform(at[SHADOW], receives);
        if (bind)
            bind(unit, sm->texture);
        // The left factor applies first: camera space to world, then world to shadow map. The next
        // product ends in light space in the same way.
        const Matrix4d eye_to_map = camera_to_world * widen(sm->world_to_shadow_map);
        const Matrix4d eye_to_light = camera_to_world * l.world_to_light;
        const float* k = sm->near_far;
        if (!point) {
            const auto& s = m_shadow_2d[std::size_t(d)];
            program.set_uniform(at[SHADOW_2D_TECHNIQUE], d);
            program.set_uniform(at[SHADOW_CUBE_TECHNIQUE], -1);
            // Soft filtering needs a positive softness and more than one sample; otherwise
            // technique 0 is chosen.
            const bool soft = l.shadow_softness > 0.0f && l.shadow_samples > 1.0f && l.area_shape == 0;
            program.set_uniform(s[SM_TECHNIQUE], soft ? 1 : 0);
            program.set_uniform(s[SM_TEXTURE], unit);
            program.set_uniform(s[SM_EYE_TO_SHADOW_MAP], eye_to_map, false);
            program.set_uniform(s[SM_EYE_TO_LIGHT], eye_to_light, false);
            program.set_uniform(s[SM_NEAR], k[0]);
            program.set_uniform(s[SM_RECIPR_FAR_MINUS_NEAR], reciprocal_range(k[0], k[1]));
            // A map of 1024 texels gives about 0.00098; a missing resolution gives 0 instead of a
            // division by zero.
            const float inverse_size = sm->resolution > 0 ? 1.0f / float(sm->resolution) : 0.0f;
            program.set_uniform(s[SM_ONE_OVER_SIZE], inverse_size, inverse_size);
            // Samples are counted per side of a square grid and rounded down: 16 gives 4, and so
            // does 20. The absolute value keeps a negative count from becoming NaN.
            program.set_uniform(s[SM_SAMPLES_SQRT], std::floor(std::sqrt(std::fabs(l.shadow_samples))));
            program.set_uniform(s[SM_SOFTNESS], 0.5f * l.shadow_softness);
            program.set_uniform(s[SM_ADAPTIVE_SAMPLING], m_adaptive && l.shadow_samples > 4.0f);
            // Advanced only after the element has been filled, so the next 2D map gets the next
            // array element.
            ++d;
        } else {
            const auto& s = m_shadow_cube[std::size_t(c)];
            program.set_uniform(at[SHADOW_2D_TECHNIQUE], -1);
            program.set_uniform(at[SHADOW_CUBE_TECHNIQUE], c);
            program.set_uniform(s[SC_TEXTURE], unit);
            program.set_uniform(s[SC_EYE_TO_SHADOW_MAP], eye_to_map, false);
            program.set_uniform(s[SC_EYE_TO_LIGHT], eye_to_light, false);
            // Each vector holds two faces as near, reciprocal range, near, reciprocal range.
            // Planes 1 and 5 followed by 2 and 4 give (1, 0.25, 2, 0.5).
            const qv::math::Color x(k[0], reciprocal_range(k[0], k[1]), k[2], reciprocal_range(k[2], k[3]));
            const qv::math::Color y(k[4], reciprocal_range(k[4], k[5]), k[6], reciprocal_range(k[6], k[7]));
            const qv::math::Color z(k[8], reciprocal_range(k[8], k[9]), k[10], reciprocal_range(k[10], k[11]));
            program.set_uniform(s[SC_CLIP_X], x);
            program.set_uniform(s[SC_CLIP_Y], y);
            program.set_uniform(s[SC_CLIP_Z], z);
            // This count is also where the destructor above starts, so the cube samplers already
            // given a map are not moved.
            ++c;
        }
    }
}

} // namespace HWSHADER
} // namespace QV
