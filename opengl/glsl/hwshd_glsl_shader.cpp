/*
 * Makes texture and program state changes that can be undone. bind_texture() selects a unit, reads
 * what it holds, binds the new texture, applies the optional parameter handler and appends a
 * record; deactivate() walks the records backwards, restores each one and empties the list.
 * Changed parameters are remembered in the handler itself, which the record shares with the
 * caller. An OpenGL context has to be current from construction on, since the constructor already
 * queries the unit limit.
 */
#include "opengl/glsl/hwshd_glsl_shader.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/hwlib/hw_texture.h"

namespace QV {
namespace HWSHADER {

void Hwshd_glsl_shader::Texture_parameter_handler::apply(const OPENGL::Ogl_extensions*)
{
    // The target stays 0 until set_texture_target() is called, and until then the handler touches
    // no OpenGL state.
    if (!m_target)
        return;
    for (const auto& p : m_ints) {
        GLint old = 0;
        glGetTexParameteriv(m_target, p.first, &old);
        glTexParameteri(m_target, p.first, p.second);
        // A parameter that already had the wanted value is not saved, so unapply() issues no call
        // for it. insert() leaves an existing entry alone, which is what protects the first saved
        // value.
        if (old != p.second)
            m_saved_ints.insert({p.first, old});
    }
    for (const auto& p : m_floats) {
        GLfloat old = 0.0f;
        glGetTexParameterfv(m_target, p.first, &old);
        glTexParameterf(m_target, p.first, p.second);
        if (!(old == p.second))
            m_saved_floats.insert({p.first, old});
    }
}

void Hwshd_glsl_shader::Texture_parameter_handler::unapply(const OPENGL::Ogl_extensions*)
{
    if (!m_target)
        return;
    for (const auto& p : m_saved_ints)
        glTexParameteri(m_target, p.first, p.second);
    // Emptied so that the next apply() saves fresh values; insert() would otherwise hold on to
    // these.
    m_saved_ints.clear();
    for (const auto& p : m_saved_floats)
        glTexParameterf(m_target, p.first, p.second);
    m_saved_floats.clear();
}

Hwshd_glsl_shader::Hwshd_glsl_shader(const OPENGL::Ogl_extensions* ext) : m_ext(ext)
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    m_max_texture_units = units;
}

Hwshd_glsl_shader::~Hwshd_glsl_shader() = default;

unsigned Hwshd_glsl_shader::texture_target(int texture_type)
{
    switch (texture_type) {
    case HWLIB::TEX_1D: return GL_TEXTURE_1D;
    case HWLIB::TEX_1DARRAY: return GL_TEXTURE_1D_ARRAY;
    case HWLIB::TEX_2DRECT: return GL_TEXTURE_RECTANGLE;
    case HWLIB::TEX_2D: return GL_TEXTURE_2D;
    case HWLIB::TEX_2DARRAY: return GL_TEXTURE_2D_ARRAY;
    case HWLIB::TEX_3D: return GL_TEXTURE_3D;
    case HWLIB::TEX_CUBEMAP: return GL_TEXTURE_CUBE_MAP;
    default: return 0;
    }
}

// Shadow samplers share the kind of their plain forms, because depth comparison does not change
// the texture target. Array samplers are not listed and give TEX_UNDEFINED.
int Hwshd_glsl_shader::sampler_texture_kind(unsigned sampler_type)
{
    switch (sampler_type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_1D_SHADOW: return HWLIB::TEX_1D;
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW: return HWLIB::TEX_2D;
    case GL_SAMPLER_3D: return HWLIB::TEX_3D;
    case GL_SAMPLER_CUBE: return HWLIB::TEX_CUBEMAP;
    case GL_SAMPLER_2D_RECT_ARB:
    case GL_SAMPLER_2D_RECT_SHADOW_ARB: return HWLIB::TEX_2DRECT;
    default: return HWLIB::TEX_UNDEFINED;
    }
}

std::shared_ptr<Hwshd_glsl_shader::Texture_parameter_handler>
Hwshd_glsl_shader::repeat_handler(float u, float v, float w)
{
    std::shared_ptr<Texture_parameter_handler> handler(new Texture_parameter_handler);
    const float repeats[3] = {u, v, w};
    const unsigned wraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    // For repeats of 1, 4 and 1 the handler clamps S and R and leaves T alone, since clamping T
    // would stop the tiling.
    for (int i = 0; i < 3; ++i)
        if (repeats[i] == 1.0f)
            handler->add_parameter(wraps[i], int(GL_CLAMP_TO_EDGE));
    // A null handler lets bind_texture() skip the parameter step altogether.
    if (handler->empty())
        handler.reset();
    return handler;
}

// Covers each target that texture_target() can return. A target added there but not here would
// read as 0, and deactivate() would then unbind the unit instead of restoring its texture.
unsigned Hwshd_glsl_shader::retrieve_texture_binding(unsigned target)
{
    GLenum query = 0;
    switch (target) {
    case GL_TEXTURE_1D: query = GL_TEXTURE_BINDING_1D; break;
    case GL_TEXTURE_2D: query = GL_TEXTURE_BINDING_2D; break;
    case GL_TEXTURE_3D: query = GL_TEXTURE_BINDING_3D; break;
    case GL_TEXTURE_RECTANGLE: query = GL_TEXTURE_BINDING_RECTANGLE; break;
    case GL_TEXTURE_CUBE_MAP: query = GL_TEXTURE_BINDING_CUBE_MAP; break;
    case GL_TEXTURE_1D_ARRAY: query = GL_TEXTURE_BINDING_1D_ARRAY; break;
    case GL_TEXTURE_2D_ARRAY: query = GL_TEXTURE_BINDING_2D_ARRAY; break;
    default: return 0;
    }
    GLint name = 0;
    glGetIntegerv(query, &name);
    return unsigned(name);
}

void Hwshd_glsl_shader::bind_texture(const HWLIB::Hw_texture* texture, int unit, int handle,
                                     std::shared_ptr<Texture_parameter_handler> handler)
{
    // With a limit of 16, units 0 to 15 pass and 16 is ignored. A limit of 0 turns the upper check
    // off.
    if (unit < 0 || (m_max_texture_units > 0 && unit >= m_max_texture_units))
        return;
    unsigned target = GL_TEXTURE_2D;
    unsigned name = unsigned(handle);
    // Only this case reads the texture pointer; with an explicit handle it may be null.
    if (handle == -1) {
        if (!texture)
            return;
        target = texture_target(texture->get_type());
        name = texture->get_api_texture();
        if (!target)
            return;
    }
    // The unit must be active before the query and the bind below, as both act on the active unit.
    // A batch starts at -1, so its first bind selects the unit even when that is unit 0.
    if (!m_batching_binds || m_active_unit != unit)
        m_ext->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    const unsigned previous = retrieve_texture_binding(target);
    if (previous != name) {
        glBindTexture(target, name);
        // Runs after the bind because glTexParameter changes the texture currently bound to the
        // target.
        if (handler) {
            handler->set_texture_target(target);
            handler->apply(m_ext);
        }
        m_bindings.push_back({unsigned(unit), target, previous, handler});
    }
    if (m_batching_binds)
        m_active_unit = unit;
    else
        m_ext->glActiveTexture(GL_TEXTURE0);
}

void Hwshd_glsl_shader::end_texture_binds()
{
    // A batch that bound nothing, or ended on unit 0, needs no switch.
    if (m_batching_binds && m_active_unit != -1 && m_active_unit != 0)
        m_ext->glActiveTexture(GL_TEXTURE0);
    m_batching_binds = false;
    m_active_unit = -1;
}

bool Hwshd_glsl_shader::make_program_current()
{
    if (!m_program || !m_program->is_linked()) {
        if (!m_failure_logged && LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 64,
                                "The GLSL program \"%s\" could not be built; it is not used.",
                                m_program ? m_program->get_program_name() : "<none>");
        m_failure_logged = true;
        return false;
    }
    // The flag spares a repeated activation per drawn object. It describes this shader only, so
    // deactivate() has to run before another program is made current.
    if (!m_program_in_use)
        m_program->activate();
    m_program_in_use = true;
    return true;
}

void Hwshd_glsl_shader::deactivate()
{
    if (m_program)
        m_program->deactivate();
    else
        m_ext->glUseProgram(0);
    // The order matters when one unit was bound twice. If unit 3 held 5 and then received 7 and 9,
    // the records hold 5 and 7; undoing 7 first and 5 last leaves 5 bound.
    for (auto record = m_bindings.rbegin(); record != m_bindings.rend(); ++record) {
        m_ext->glActiveTexture(GLenum(GL_TEXTURE0 + record->unit));
        // Parameters go back while the changed texture is still bound; after the rebind they would
        // land on the earlier texture.
        if (record->handler)
            record->handler->unapply(m_ext);
        glBindTexture(record->target, record->previous_binding);
    }
    // Binding leaves unit 0 active; without bindings the unit was never switched.
    if (!m_bindings.empty())
        m_ext->glActiveTexture(GL_TEXTURE0);
    m_bindings.clear();
    m_program_in_use = false;
}

} // namespace HWSHADER
} // namespace QV
