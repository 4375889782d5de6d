/*
 * Sets up materials and lights for OpenGL's fixed function pipeline. activate_material reduces a
 * surface shader to a few colours, a shininess and one texture, which set_material sends to
 * OpenGL. Lights come from set_light_shaders for the whole scene or from set_object_states for the
 * list of one object; both start m_enabled_lights again at 0, place their lights through
 * place_and_enable and switch off the rest. That counter is therefore also the next free OpenGL
 * light. The OpenGL context must be current from construction on.
 */
#include "hwrender/ffp/hwshd_ffp.h"

#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/ext/ogl_gl.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_options.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWSHADER {

namespace {

// While this bit is set, both light functions return before they touch OpenGL, so the lights stay
// as they were.
const std::uint32_t DIAGNOSTICS_NO_LIGHTS = 0x400;

float finite_or(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

std::unique_ptr<Hwshd_base> make_ffp_path(Hwshader_manager* manager)
{
    return std::unique_ptr<Hwshd_base>(new Hwshd_ffp_ogl(manager));
}

} // namespace

// Only the function is handed over here. The object, whose constructor queries OpenGL, is made
// when the maker is called.
void install_ffp_path()
{
    set_path_maker(FFP, make_ffp_path);
}

// Without a manager or a simplified shader the result is a default Material_ffp, which
// activate_material sends like any other.
Hwshd_ffp::Material_ffp Hwshd_ffp::make_material(const HWLIB::Scene_context& context, const Material_key& key)
{
    Material_ffp m;
    Hwshader_manager* manager = get_shader_manager();
    const std::shared_ptr<SSHAD::Simplify_shader> s = manager ? manager->get_surface_shading_info(context, key) : nullptr;
    if (!s)
        return m;
    // a is the opacity, and the diffuse colour is multiplied by it: a transparency of 0.25 turns a
    // red of 0.8 into 0.6 with alpha 0.75. OpenGL takes the alpha of a lit vertex from the diffuse
    // material.
    const float a = 1.0f - s->transparency;
    const float ambient[4] = {s->ambient.r, s->ambient.g, s->ambient.b, 1.0f};
    const float diffuse[4] = {a * s->diffuse.r, a * s->diffuse.g, a * s->diffuse.b, a};
    const float specular[4] = {s->specular.r, s->specular.g, s->specular.b, 1.0f};
    std::copy(ambient, ambient + 4, m.ambient);
    std::copy(diffuse, diffuse + 4, m.diffuse);
    std::copy(specular, specular + 4, m.specular);
    // OpenGL refuses a shininess above 128. Negative values and NaN are dealt with in
    // set_material.
    m.shininess = std::min(s->shininess, 128.0f);
    m.texture = s->texture;
    m.texture_scale_u = s->repu;
    m.texture_scale_v = s->repv;
    return m;
}

bool Hwshd_ffp::activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                                  const HWLIB::Output_names&, bool* more_passes)
{
    if (more_passes)
        *more_passes = false;
    // There is a single pass, so a later one is refused before anything is sent.
    if (pass != 0)
        return false;
    return set_material(make_material(context, key), context.get_transaction());
}

// Turns a simplified light into values that OpenGL accepts, without calling OpenGL itself. Type 1
// has a cone, types 2 and 3 are directional and type 0 shines all round; another type keeps the
// default position and spot values.
Ffp_light_values ffp_light_values(int type, float spread, float cone, float attenuation_exponent,
                                  const float colour[4])
{
    Ffp_light_values v;
    switch (type) {
    case 1:
        // The spread is the cosine of the half-angle: 0.5 gives 1.0472 radians, times 57.29578 is
        // 60 degrees. Values above 1 count as 1, which is 0 degrees. The negated test below also
        // catches a NaN.
        v.spot_values = true;
        // OpenGL takes 0 to 90 degrees, or 180 for no cone; a spread outside (0, 1] or a NaN
        // would give an angle it refuses.
        if (!(spread > 0.0f))
            v.spot_cutoff = 180.0f;
        else
            v.spot_cutoff = std::min(90.0f, std::max(0.0f, std::acos(std::min(spread, 1.0f)) * 57.29578f));
        v.spot_exponent = std::isnan(cone) ? 0.0f : std::min(128.0f, std::max(0.0f, cone));
        break;
    case 2:
    case 3:
        // With w at 0 OpenGL reads the position as the direction towards the light. Here that is
        // the light's own +z, so it shines along -z.
        v.position[2] = 1.0f;
        v.position[3] = 0.0f;
        // fall through
    case 0:
        v.spot_values = true;
        v.spot_cutoff = 180.0f;
        v.spot_exponent = 0.0f;
        break;
    default:
        break;
    }
    const float e = attenuation_exponent;
    // The exponent itself becomes the linear factor: 2 gives constant 0 and linear 2, so at
    // distance 3 the light is divided by 6. An exponent of 0 means no falloff.
    v.constant_attenuation = e == 0.0f ? 1.0f : 0.0f;
    v.linear_attenuation = e >= 1.0f && std::isfinite(e) ? e : 0.0f;
    // An exponent between 0 and 1 (or a NaN) sets neither term; all-zero attenuation divides by
    // zero, so the light keeps full strength instead.
    if (v.constant_attenuation == 0.0f && v.linear_attenuation == 0.0f)
        v.constant_attenuation = 1.0f;
    for (int k = 0; k < 4; ++k)
        v.diffuse[k] = finite_or(colour[k], 0.0f);
    return v;
}

Hwshd_ffp_ogl::Hwshd_ffp_ogl(Hwshader_manager* manager) : Hwshd_ffp(manager)
{
    // Starts at 0 so that a query that writes nothing leaves a limit of 0, with which no light is
    // used.
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    m_max_lights = std::max(0, static_cast<int>(lights));
}

void Hwshd_ffp_ogl::deactivate_material()
{
    if (m_current_texture)
        m_current_texture->disable();
}

// Returns true even when the texture cannot be had; the material is then drawn without one.
bool Hwshd_ffp_ogl::set_material(const Material_ffp& material, DB::Transaction* transaction)
{
    glEnable(GL_LIGHTING);
    // Every component goes out on every call: the OpenGL scene renderer sets a material of its
    // own when it begins a render, so a filter on what was last sent would go stale.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(128.0f, std::max(0.0f, finite_or(material.shininess, 0.0f))));
    // The texture of the previous material never stays on for this one.
    if (m_current_texture)
        m_current_texture->disable();
    m_current_texture = nullptr;
    if (!material.texture.is_valid())
        return true;
    // Each step may yield null, and a null at one of them ends with no texture.
    Hwshader_manager* manager = get_shader_manager();
    HWLIB::Hw_rc* rc = manager ? manager->get_rc() : nullptr;
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    HWLIB::Hw_texture* texture = textures ? textures->get_hwtexture_from_texture(material.texture, transaction, 0) : nullptr;
    if (texture) {
        // Scales the texture coordinates: with a u scale of 2 the range 0 to 1 becomes 0 to 2, so
        // a repeating texture shows twice.
        const GLfloat scale[16] = {material.texture_scale_u, 0, 0, 0, 0, material.texture_scale_v, 0, 0, 0, 0, 1, 0,
                                   0, 0, 0, 1};
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(scale);
        // place_and_enable pushes and multiplies whichever matrix is selected, so the modelview
        // has to be selected again.
        glMatrixMode(GL_MODELVIEW);
        texture->enable();
    }
    m_current_texture = texture;
    return true;
}

// The modelview must already hold the light's placement, because OpenGL transforms a position and
// a spot direction by the matrix current at the call. With a limit of 8, lights 0 to 6 can be
// used.
void Hwshd_ffp_ogl::enable_light(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene)
{
    const SSHAD::Simplify_shader_light simple = simplify_light(light, scene);
    // One OpenGL light is kept back: at most max_lights - 1 are used.
    if (m_enabled_lights >= m_max_lights - 1)
        return;
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(m_enabled_lights);
    const float colour[4] = {simple.color.r, simple.color.g, simple.color.b, simple.color.a};
    const Ffp_light_values v =
        ffp_light_values(simple.light_type, simple.spread, simple.cone, simple.attenuation_decay, colour);
    if (v.spot_values) {
        glLightf(id, GL_SPOT_CUTOFF, v.spot_cutoff);
        glLightf(id, GL_SPOT_EXPONENT, v.spot_exponent);
        // The direction matters only with a cone, as a cutoff of 180 degrees ignores it.
        if (simple.light_type == 1) {
            const GLfloat down[3] = {0.0f, 0.0f, -1.0f};
            glLightfv(id, GL_SPOT_DIRECTION, down);
        }
    }
    glLightfv(id, GL_POSITION, v.position);
    glLightf(id, GL_CONSTANT_ATTENUATION, v.constant_attenuation);
    glLightf(id, GL_LINEAR_ATTENUATION, v.linear_attenuation);
    glLightfv(id, GL_DIFFUSE, v.diffuse);
    glEnable(id);
    ++m_enabled_lights;
}

// Expects the world to camera matrix on the modelview stack. The light's own matrix goes on top,
// so values given in light space end up in camera space, and the pop leaves the stack as it was
// for the next light.
void Hwshd_ffp_ogl::place_and_enable(const TRAVERSE::Access_leaf_light& light, const TRAVERSE::Access_scene& scene)
{
    glPushMatrix();
    glMultMatrixd(&light.get_record()->m_obj2world[0]);
    enable_light(light, scene);
    glPopMatrix();
}

// Lights left on by an earlier scene or object would otherwise still shine. With 3 in use and a
// limit of 8, lights 3 to 7 go off.
void Hwshd_ffp_ogl::disable_unused_lights()
{
    for (int j = m_enabled_lights; j < m_max_lights; ++j)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(j));
}

void Hwshd_ffp_ogl::set_light_shaders(const HWLIB::Scene_context& context)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    if (scene.get_scene().m_options.get_diagnostics_flags() & DIAGNOSTICS_NO_LIGHTS)
        return;
    m_enabled_lights = 0;
    const std::uint64_t count = scene.nr_of_lights();
    const std::uint64_t n = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(m_max_lights));
    TRAVERSE::Access_leaf_light light(scene);
    for (std::uint64_t i = 0; i < n; ++i) {
        light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(i)));
        // A light that has no record or is disabled is passed over without using up an OpenGL
        // light.
        if (!light.get_record() || (effective_light_flags(light) & TRAVERSE::FLAG_DISABLE))
            continue;
        place_and_enable(light, scene);
    }
    disable_unused_lights();
}

// Replaces the lights now on with those the manager lists for this object. On each early return
// the lights set before stay on, while an empty list switches all of them off.
void Hwshd_ffp_ogl::set_object_states(const HWLIB::Scene_context& context, const TRAVERSE::Access_leaf_object& object)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    if ((options.get_diagnostics_flags() & DIAGNOSTICS_NO_LIGHTS) || options.light_max_count == 0)
        return;
    Hwshader_manager* manager = get_shader_manager();
    if (!manager)
        return;
    m_enabled_lights = 0;
    const Light_range list = manager->get_light_list(object.get_id());
    const std::size_t k = std::min<std::size_t>(list.size(), static_cast<std::size_t>(m_max_lights));
    const std::uint64_t count = scene.nr_of_lights();
    TRAVERSE::Access_leaf_light light(scene);
    for (std::size_t j = 0; j < k; ++j) {
        const std::int32_t index = list.begin()[j];
        // An index outside the scene's lights is skipped, and the next valid one takes the OpenGL
        // light it would have had.
        if (index < 0 || static_cast<std::uint64_t>(index) >= count)
            continue;
        if (!light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(index))))
            continue;
        place_and_enable(light, scene);
    }
    disable_unused_lights();
}

} // namespace HWSHADER
} // namespace QV
