/*
 * Runs two GL passes that share one set of viewport-sized rectangle textures. begin_prepare sizes
 * the textures and binds a framebuffer with the two geometry targets, the caller draws its scene,
 * and end_prepare unbinds it. render then binds those textures to units 0 and 1, lets
 * Ogl_pmap_renderer_ao add its splats into the result texture, and leaves that for get_result_tex.
 * Both passes need the same viewport and modelview matrix, since pixels are matched by window
 * coordinate and distances are taken in eye space.
 */
#include "opengl/driver/ogl_pmap.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <algorithm>

namespace QV {
namespace OPENGL {

namespace {

// The vertex colour carries the facing: red 1 gives a flip of +1 in the fragment stage, red 0
// gives -1. Position and normal are written in eye space, where the splats compare them.
const char* const prep_vertex = R"(#version 120
varying vec3 position;
varying vec3 normal;
void main()
{
    position = (gl_ModelViewMatrix * gl_Vertex).xyz;
    normal = gl_NormalMatrix * gl_Normal;
    gl_FrontColor = vec4(1.0);
    gl_BackColor = vec4(0.0, 0.0, 0.0, 1.0);
    gl_Position = ftransform();
}
)";

// Back faces store normals turned towards the viewer.
const char* const prep_fragment = R"(#version 120
varying vec3 position;
varying vec3 normal;
void main()
{
    float flip = sign(gl_Color.r - 0.5);
    gl_FragData[0] = vec4(position, 1.0);
    gl_FragData[1] = vec4(normalize(normal) * flip, 1.0);
}
)";

// The radius travels in the w of the vertex, so w is put back to 1 before the transforms. Half of
// res turns normalised device units into pixels: projected points 0.1 apart in x at a width of 800
// are 40 pixels apart, which gives a point size of 80.
const char* const splat_vertex = R"(#version 120
uniform vec2 res;
varying vec3 particle_normal;
varying vec3 particle_position;
varying float radius;
varying float value;
void main()
{
    particle_normal = normalize(gl_NormalMatrix * gl_Normal);
    radius = gl_Vertex.w;
    vec4 vertex = vec4(gl_Vertex.xyz, 1.0);
    vec4 p = gl_ModelViewMatrix * vertex;
    particle_position = p.xyz;
    value = gl_Color.r;
    vec4 q0 = gl_ModelViewProjectionMatrix * vertex;
    vec4 q1 = gl_ProjectionMatrix * (p + vec4(radius, radius, 0.0, 1.0));
    vec2 a = q0.xy / q0.w * 0.5 * res;
    vec2 b = q1.xy / q1.w * 0.5 * res;
    gl_PointSize = 2.0 * distance(a, b);
    gl_Position = q0;
}
)";

// The weight falls with the squared distance in units of the radius and with the squared
// difference of the normals. A surface point at the particle with the same normal has w 0 and ends
// with weight 1. With sqr_r 0.5 and equal normals it is 1 - 0.5 / 0.55, about 0.09, times
// smoothstep's 0.5, so about 0.045. From sqr_r 1 on, smoothstep gives 0 and the pixel adds
// nothing.
const char* const splat_fragment = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect tex_pos;
uniform sampler2DRect tex_norm;
varying vec3 particle_normal;
varying vec3 particle_position;
varying float radius;
varying float value;
void main()
{
    vec3 ps = texture2DRect(tex_pos, gl_FragCoord.xy).xyz;
    vec3 ns = texture2DRect(tex_norm, gl_FragCoord.xy).xyz;
    vec3 d = ps - particle_position;
    float sqr_r = dot(d, d) / (radius * radius);
    vec3 dn = ns - particle_normal;
    float sqr_n = dot(dn, dn);
    float w = sqr_r + sqr_n;
    w = 1.0 - w / (w + 0.05);
    w *= smoothstep(0.0, 1.0, 1.0 - sqr_r);
    gl_FragColor = vec4(vec3(value * w), w);
}
)";

} // namespace

Ogl_pmap_renderer_ao::Ogl_pmap_renderer_ao(const Ogl_rc* rc) : m_rc(rc) {}

Ogl_pmap_renderer_ao::~Ogl_pmap_renderer_ao() = default;

void Ogl_pmap_renderer_ao::render(const Particle_cloud* cloud, int width, int height)
{
    // The program is built on the first call, not in the constructor, so the context must be
    // current here. Sampler units 0 and 1 must match the units to which Ogl_pmap::render binds the
    // position and normal textures.
    if (!m_initialized) {
        m_prog.reset(new HWSHADER::Hwshd_glsl_prog(m_rc->get_ogl_ext(), "AO particle splatting"));
        m_prog->create_program_from_string(splat_vertex, splat_fragment, nullptr, true);
        m_loc_res = m_prog->get_uniform_location("res");
        m_prog->activate();
        m_prog->set_uniform(m_prog->get_uniform_location("tex_pos"), 0);
        m_prog->set_uniform(m_prog->get_uniform_location("tex_norm"), 1);
        m_prog->deactivate();
        m_initialized = true;
    }
    m_prog->activate();
    m_prog->set_uniform(m_loc_res, float(width), float(height));
    if (cloud) {
        // Counts whole triples, so one or two leftover floats are ignored.
        const std::size_t count = cloud->positions.size() / 3;
        glBegin(GL_POINTS);
        for (std::size_t i = 0; i < count; ++i) {
            // A normal is used when its last float exists: 7 floats serve particles 0 and 1 (index
            // 5 is present), while particle 2 would need index 8 and gets the default (0, 0, 1).
            const float* n = 3 * i + 2 < cloud->normals.size() ? &cloud->normals[3 * i] : nullptr;
            const float value = i < cloud->values.size() ? cloud->values[i] : 0.0f;
            const float radius = i < cloud->radii.size() ? cloud->radii[i] : 0.0f;
            if (n)
                glNormal3fv(n);
            else
                glNormal3f(0, 0, 1);
            glColor3f(value, value, value);
            // Emits the point with the normal and colour set before it, so it must come last.
            glVertex4f(cloud->positions[3 * i], cloud->positions[3 * i + 1], cloud->positions[3 * i + 2], radius);
        }
        glEnd();
    }
    m_prog->deactivate();
}

Ogl_pmap::Ogl_pmap(Ogl_rc* rc) : m_rc(rc), m_ext(rc ? rc->get_ogl_ext() : nullptr) {}

// Framebuffers let go of their attachments first, then the targets that wrap the textures go, and
// the textures themselves last.
Ogl_pmap::~Ogl_pmap()
{
    for (Ogl_framebuffer* f : {m_prep_fbo.get(), m_res_fbo.get()})
        if (f)
            f->detach_all();
    m_prep_fbo.reset();
    m_res_fbo.reset();
    m_pos_target.reset();
    m_norm_target.reset();
    m_res_target.reset();
    m_prep_depth.reset();
    m_prep_prog.reset();
    free_texture(m_pos_tex);
    free_texture(m_norm_tex);
    free_texture(m_result_tex);
}

// Gives null without a texture manager or when creation fails; the unused buffer then goes back to
// the manager.
Ogl_texture* Ogl_pmap::make_texture(int hw_format)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, GL_TEXTURE_RECTANGLE_ARB, hw_format, m_width, m_height, 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    // Nearest filtering reads back exactly the stored texel, so positions and normals are not
    // blended across an edge between surfaces.
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// Clears the caller's pointer even when there is no manager to take the texture, so a second call
// does nothing.
void Ogl_pmap::free_texture(Ogl_texture*& texture)
{
    if (texture && m_rc && m_rc->get_ogl_texture_manager())
        m_rc->get_ogl_texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

void Ogl_pmap::begin_prepare()
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // At least 1 by 1, so an empty viewport still gives a valid texture size.
    const unsigned w = unsigned(std::max(viewport[2], 1)), h = unsigned(std::max(viewport[3], 1));
    if (!m_prep_prog) {
        m_prep_prog.reset(new HWSHADER::Hwshd_glsl_prog(m_ext, "Particle map preparation"));
        m_prep_prog->create_program_from_string(prep_vertex, prep_fragment, nullptr, true);
    }
    // Everything that depends on the size is rebuilt together, on the first call or when the
    // viewport has changed. Texture pointers fetched earlier are invalid after that.
    if (!m_prep_fbo || w != m_width || h != m_height) {
        m_width = w;
        m_height = h;
        if (m_prep_fbo)
            m_prep_fbo->detach_all();
        if (m_res_fbo)
            m_res_fbo->detach_all();
        m_prep_fbo.reset();
        m_res_fbo.reset();
        free_texture(m_pos_tex);
        free_texture(m_norm_tex);
        free_texture(m_result_tex);
        m_pos_tex = make_texture(HWLIB::PIXFMT_R32G32B32F);
        m_norm_tex = make_texture(HWLIB::PIXFMT_R32G32B32F);
        m_result_tex = make_texture(HWLIB::PIXFMT_R32G32B32A32F);
        m_prep_fbo.reset(new Ogl_framebuffer(m_rc, "m_prep_fbo (Ogl_pmap::begin_prepare())"));
        m_prep_depth = std::make_shared<Ogl_renderbuffer>(
            m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24, m_ext, ATTR::TYPE_ILLEGAL), int(w), int(h), 1);
        m_prep_fbo->attach_render_target(GL_DEPTH_ATTACHMENT, m_prep_depth);
        m_res_fbo.reset(new Ogl_framebuffer(m_rc, "m_res_fbo (Ogl_pmap::begin_prepare())"));
        if (m_pos_tex && m_norm_tex && m_result_tex) {
            m_pos_target = std::make_shared<Ogl_rendertexture>(m_rc, m_pos_tex, 1);
            m_norm_target = std::make_shared<Ogl_rendertexture>(m_rc, m_norm_tex, 1);
            m_res_target = std::make_shared<Ogl_rendertexture>(m_rc, m_result_tex, 1);
            m_prep_fbo->attach_render_target(GL_COLOR_ATTACHMENT0, m_pos_target);
            m_prep_fbo->attach_render_target(GL_COLOR_ATTACHMENT1, m_norm_target);
            m_res_fbo->attach_render_target(GL_COLOR_ATTACHMENT0, m_res_target);
        }
    }
    m_prep_prog->activate();
    m_prep_fbo->bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Ogl_pmap::end_prepare()
{
    if (m_prep_fbo)
        m_prep_fbo->unbind();
    if (m_prep_prog)
        m_prep_prog->deactivate();
}

void Ogl_pmap::render(Ogl_pmap_renderer_ao* renderer, const Particle_cloud* cloud)
{
    // Without a preceding begin_prepare there is no result framebuffer, and the call returns
    // before it changes any GL state.
    if (!m_res_fbo || !m_result_tex || !m_res_fbo->bind())
        return;
    // Colour and alpha start at 0 because both are running sums.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Adds source to destination unscaled; with the depth test off, overlapping particles all
    // contribute, in any order.
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    // Drops fragments whose weight is 0, which would add nothing to the sums.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glDisable(GL_TEXTURE_2D);
    m_ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_pos_tex->get_handle());
    m_ext->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_norm_tex->get_handle());
    m_ext->glActiveTexture(GL_TEXTURE0);
    if (renderer)
        renderer->render(cloud, int(m_width), int(m_height));
    m_ext->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    m_ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    // Sets fixed values and does not restore the caller's: depth testing ends up on, blending and
    // the alpha test off, and GL_TEXTURE_2D stays disabled on the unit that was active on entry.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glDisable(GL_ALPHA_TEST);
    m_res_fbo->unbind();
}

// Null before the first begin_prepare, and replaced when a later one sees another viewport size.
HWLIB::Hw_texture* Ogl_pmap::get_result_tex() const
{
    return m_result_tex;
}

std::vector<Program_text> Ogl_pmap::program_texts()
{
    return {{"Particle map preparation", prep_vertex, prep_fragment}, {"AO particle splatting", splat_vertex, splat_fragment}};
}

} // namespace OPENGL
} // namespace QV
