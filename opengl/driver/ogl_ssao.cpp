/*
 * Computes ambient occlusion in two passes: the scene is drawn into an enlarged texture of normals
 * and linear depth, then a quad evaluates the horizon around every pixel into a rectangle texture.
 * The caller runs start(), prepare_pass(), its own scene drawing and finish_pass() in that order,
 * then reads result(). prepare_pass() stores the camera, tile, depth range and settings in
 * members, and finish_pass() turns the same values into uniforms so that the second pass can
 * rebuild the positions the first one wrote. Between the two calls one extra projection matrix
 * lies on the GL stack. A failure to build the render targets is remembered, and result() then
 * falls back to a white texture.
 */
#include "opengl/driver/ogl_ssao.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "qv/box_transform.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace QV {
namespace OPENGL {

namespace {

// Tried in this order by update_render_targets(): full floats first, half floats if the
// framebuffer is not complete with them.
const int GBUFFER_FORMATS[] = {HWLIB::PIXFMT_R32G32B32A32F, HWLIB::PIXFMT_R16G16B16A16F};
// The one-channel format comes first because the result is a single number. The occlusion shader
// writes that number to all four components, so a reader of alpha gets it from the wider formats
// too.
const int TARGET_FORMATS[] = {HWLIB::PIXFMT_A16F, HWLIB::PIXFMT_R16G16B16A16F, HWLIB::PIXFMT_R32G32B32A32F};
// The direction loop in the occlusion shader carries the same bound as a literal 128, so the two
// must change together.
const int MAX_DIRECTIONS = 128;
// Edge length of the jitter texture. The shader takes the frame pixel modulo this size, so the
// pattern repeats after 64 pixels in x and y.
const int QMC_SIZE = 64;

// Relies on the fixed-function matrices: the modelview must lead to eye space, and the projection
// is the one adjust_camera_settings() leaves loaded.
const char* const glsl_vert_g_buffer_generation = R"(#version 120
varying vec4 eye_space_position;
void main()
{
    eye_space_position = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
}
)";

// Flat normals from the screen-space derivatives: interpolated ones would make curved but
// smooth surfaces occlude themselves.
const char* const glsl_frag_g_buffer_generation = R"(#version 120
varying vec4 eye_space_position;
uniform float near;
uniform float factor;
void main()
{
    float depth = (-eye_space_position.z - near) * factor;
    vec3 n = normalize(cross(dFdx(eye_space_position.xyz), dFdy(eye_space_position.xyz)));
    gl_FragColor = vec4(0.5 * (n + 1.0), depth);
}
)";

// The texture coordinates come from render_quad() and span just the inner part of the G-buffer,
// without the guard band.
const char* const glsl_vert_ao_computation = R"(#version 120
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// view_position() removes the guard band from the coordinate, places it in the whole frame and
// scales by the aperture; for a lone tile, t = 0.5 gives c = 0.5 and xy = 0. Depth above 0.9999 is
// background and stays open, as does a pixel whose radius covers less than one step. Along a
// direction a sample adds occlusion only if it rises above the horizon so far, and then just the
// increase, so hidden samples count nothing. With the attenuation of 0.3, a hit at the full radius
// weighs 1 - 0.3 = 0.7.
const char* const glsl_frag_ao_computation = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2D m_g_buffer;
uniform sampler3D m_qmc_texture;
uniform vec2 m_aperture_tan;
uniform bool m_orthographic;
uniform vec2 m_fb_resolution;
uniform vec2 m_resolution;
uniform vec2 m_resolution_recipr;
uniform float m_near;
uniform float m_far;
uniform vec4 m_radius;
uniform float m_nb_steps;
uniform int m_nb_directions;
uniform float m_recipr_nb_directions;
uniform float m_delta_dirs;
uniform float m_contrast;
uniform float m_angle_bias;
uniform float m_attenuation;
uniform vec2 m_qmc_texture_size;
uniform float m_recipr_nb_qmc_samples;
uniform vec2 m_nb_tiles;
uniform vec2 m_tile_number;
// Where the target's first pixel lies in the frame's render-buffer pixels: the jitter follows
// the frame, so that the tiles of a frame show one pattern.
uniform vec2 m_frame_origin;
uniform vec2 m_tex_coord_offset;

vec3 view_position(vec2 t)
{
    float depth = texture2D(m_g_buffer, t).a;
    float z = -(depth * (m_far - m_near) + m_near);
    vec2 c = ((t - m_tex_coord_offset) / (1.0 - 2.0 * m_tex_coord_offset) + m_tile_number) / m_nb_tiles;
    vec2 xy = (2.0 * c - 1.0) * m_aperture_tan;
    if (!m_orthographic)
        xy *= -z;
    return vec3(xy, z);
}

vec3 shorter(vec3 a, vec3 b)
{
    return dot(a, a) < dot(b, b) ? a : b;
}

float biased_tangent(vec3 t)
{
    return t.z / max(length(t.xy), 1e-12) + tan(m_angle_bias);
}

vec3 tangent_vector(vec2 delta, vec3 dpdu, vec3 dpdv)
{
    return delta.x * dpdu + delta.y * dpdv;
}

float horizon_occlusion(vec2 du, vec2 u0, vec3 p, float steps, vec3 dpdu, vec3 dpdv)
{
    vec2 u = u0 + du + 0.5 * du;
    vec2 snapped = floor((u - u0) * m_resolution + 0.5) * m_resolution_recipr;
    float tan_h = biased_tangent(tangent_vector(snapped, dpdu, dpdv));
    float ao = 0.0;
    float h0 = 0.0;
    for (float j = 0.0; j < steps && j < 64.0; j += 1.0) {
        vec2 s = (floor(u * m_resolution) + 0.5) * m_resolution_recipr;
        vec3 q = view_position(s);
        u += du;
        vec3 d = q - p;
        float d2 = dot(d, d);
        if (d2 < m_radius.y) {
            float tan_s = (q.z - p.z) / max(length(q.xy - p.xy), 1e-12);
            if (tan_s > tan_h) {
                float tan_t = biased_tangent(tangent_vector(s - u0, dpdu, dpdv));
                float sin_s = tan_s / sqrt(1.0 + tan_s * tan_s);
                float sin_t = tan_t / sqrt(1.0 + tan_t * tan_t);
                float h = sin_s - sin_t;
                float falloff = sqrt(d2) * m_radius.z;
                ao += (1.0 - m_attenuation * falloff * falloff) * (h - h0);
                h0 = h;
                tan_h = tan_s;
            }
        }
    }
    return ao;
}

void main()
{
    vec2 u0 = gl_TexCoord[0].st;
    vec4 texel = texture2D(m_g_buffer, u0);
    gl_FragDepth = 0.0;
    if (texel.a > 0.9999) {
        gl_FragColor = vec4(1.0);
        return;
    }
    vec3 p = view_position(u0);
    vec2 k = m_resolution / m_fb_resolution;
    vec2 step_size = 0.5 * m_radius.x / (m_aperture_tan * k) * m_nb_tiles;
    if (!m_orthographic)
        step_size /= -p.z;
    float steps = min(m_nb_steps, min(step_size.x * m_resolution.x, step_size.y * m_resolution.y));
    if (steps < 1.0) {
        gl_FragColor = vec4(1.0);
        return;
    }
    step_size /= steps + 1.0;
    vec3 n = normalize(2.0 * (texel.xyz - 0.5));
    float distance = dot(p, n);
    vec3 pr = view_position(u0 + vec2(m_resolution_recipr.x, 0.0));
    vec3 pl = view_position(u0 - vec2(m_resolution_recipr.x, 0.0));
    vec3 pt = view_position(u0 + vec2(0.0, m_resolution_recipr.y));
    vec3 pb = view_position(u0 - vec2(0.0, m_resolution_recipr.y));
    if (dot(n, pr) < 0.0) pr *= distance / dot(n, pr);
    if (dot(n, pl) < 0.0) pl *= distance / dot(n, pl);
    if (dot(n, pt) < 0.0) pt *= distance / dot(n, pt);
    if (dot(n, pb) < 0.0) pb *= distance / dot(n, pb);
    vec3 dpdu = shorter(pr - p, p - pl);
    vec3 dpdv = shorter(pt - p, p - pb) * (m_resolution.y * m_resolution_recipr.x);
    vec2 frame_pixel = floor(gl_FragCoord.xy) + m_frame_origin;
    vec3 q = vec3((mod(frame_pixel.x, m_qmc_texture_size.x) + 0.5) / m_qmc_texture_size.x,
                  (mod(frame_pixel.y, m_qmc_texture_size.y) + 0.5) / m_qmc_texture_size.y, 0.0);
    float ao = 0.0;
    for (int i = 0; i < m_nb_directions && i < 128; ++i) {
        vec4 sample = texture3D(m_qmc_texture, q);
        vec2 rho = vec2(sample.r, sample.a);
        q.z += m_recipr_nb_qmc_samples;
        float angle = float(i) * m_delta_dirs;
        float c = cos(angle);
        float s = sin(angle);
        vec2 du = vec2((c * rho.x - s * rho.y) * step_size.x, (c * rho.y + s * rho.x) * step_size.y);
        ao += horizon_occlusion(du, u0, p, steps, dpdu, dpdv);
    }
    gl_FragColor = vec4(clamp(1.0 - ao * m_recipr_nb_directions * m_contrast, 0.0, 1.0));
}
)";

// The name is looked up anew at each call and has to match the spelling in the shader text above.
int uniform(HWSHADER::Hwshd_glsl_prog* program, const char* name)
{
    return program->get_uniform_location(name);
}

} // namespace

// Makes no GL objects; that waits for start().
Ogl_screen_space_ambient_occlusion::Ogl_screen_space_ambient_occlusion(Ogl_rc* rc) : m_rc(rc) {}

Ogl_screen_space_ambient_occlusion::~Ogl_screen_space_ambient_occlusion()
{
    // The framebuffers hold render textures built on m_gbuffer_texture and m_ao_texture, so they
    // let go of their attachments before those textures return to the manager.
    if (m_gbuffer)
        m_gbuffer->detach_all();
    if (m_target)
        m_target->detach_all();
    m_gbuffer.reset();
    m_target.reset();
    m_gbuffer_depth.reset();
    m_gbuffer_program.reset();
    m_ao_program.reset();
    free_texture(m_gbuffer_texture);
    free_texture(m_ao_texture);
}

const Ogl_extensions* Ogl_screen_space_ambient_occlusion::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

// Ambient occlusion takes precedence over image-based lighting when both are on, and a positive
// falloff stop takes precedence over the radius. With neither mode on, the radius is 1 and the
// earlier direction count is carried over. Sample counts are truncated: 16.7 gives 16 directions,
// 0.5 gives 0 and 500 gives 128.
Ssao_settings Ogl_screen_space_ambient_occlusion::settings_from(const Ssao_options& o, int previous_directions)
{
    Ssao_settings s;
    s.radius = 1.0f;
    s.directions = previous_directions;
    float samples = float(previous_directions);
    if (o.ao_mode) {
        s.radius = o.ao_falloff_stop > 0.0f ? o.ao_falloff_stop : o.ao_radius;
        samples = o.ao_samples;
    } else if (o.ibl_mode) {
        s.radius = o.ibl_falloff_stop > 0.0f ? o.ibl_falloff_stop : o.ibl_radius;
        samples = o.ibl_samples;
    } else {
        s.neither_mode = true;
    }
    // The radius is squared and inverted in the shader; anything but a positive finite value
    // would give it nothing sensible to march over.
    if (!(s.radius > 0.0f) || !std::isfinite(s.radius) || !std::isfinite(1.0f / (s.radius * s.radius)))
        s.radius = 1.0f;
    // Written as a negated comparison so that a NaN sample count also ends up as 0 directions.
    if (!(samples >= 1.0f))
        s.directions = 0;
    else
        s.directions = samples >= float(MAX_DIRECTIONS) ? MAX_DIRECTIONS : int(samples);
    return s;
}

void Ogl_screen_space_ambient_occlusion::gbuffer_size(const Ssao_tile& tile, int* width, int* height)
{
    // Computed in 64 bits so that a large border cannot overflow before the cap of 1 << 20
    // applies. A render width of 512 with a border of 8 gives a band of 272 and a G-buffer width
    // of 784.
    const long long band = 256LL + 2LL * std::max(tile.border, 0);
    *width = int(std::min<long long>(std::max(tile.render_w, 1) + band, 1 << 20));
    *height = int(std::min<long long>(std::max(tile.render_h, 1) + band, 1 << 20));
}

// One supported format from each list is enough here. Whether a framebuffer with it is really
// complete shows later, in update_render_targets().
bool Ogl_screen_space_ambient_occlusion::can_be_used() const
{
    const Ogl_extensions* ext = get_ogl_ext();
    bool gbuffer = false, target = false;
    for (int f : GBUFFER_FORMATS)
        gbuffer = gbuffer || Ogl_pixmap_format::is_format_supported(ext, f);
    for (int f : TARGET_FORMATS)
        target = target || Ogl_pixmap_format::is_format_supported(ext, f);
    if (!gbuffer || !target) {
        OGL_WARNING(REND, 79,
                    "The screen-space ambient occlusion technique cannot be used, because not all requested output "
                    "formats are supported. In particular, floating point textures must be supported.");
        return false;
    }
    return true;
}

// Can be called again at no great cost, since each object is built only while its pointer is null.
bool Ogl_screen_space_ambient_occlusion::start()
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (!m_gbuffer)
        m_gbuffer.reset(
            new Ogl_framebuffer(m_rc, "G-Buffer generation for screen-space horizon-based ambient occlusion rendering."));
    if (!m_target)
        m_target.reset(new Ogl_framebuffer(m_rc, "Target for screen-space horizon-based ambient occlusion rendering."));
    if (!m_gbuffer_program) {
        m_gbuffer_program.reset(
            new HWSHADER::Hwshd_glsl_prog(ext, "G-Buffer generation for screen-space ambient occlusion"));
        m_gbuffer_program->create_program_from_string(glsl_vert_g_buffer_generation, glsl_frag_g_buffer_generation,
                                                      nullptr, true);
    }
    if (!m_ao_program) {
        m_ao_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Ambient occlusion computation"));
        m_ao_program->create_program_from_string(glsl_vert_ao_computation, glsl_frag_ao_computation, nullptr, true);
        HWSHADER::Hwshd_glsl_prog* p = m_ao_program.get();
        // Uniforms go to the active program, so it is activated around this block. Units 0 and 1
        // are the ones finish_pass() binds the G-buffer and the jitter texture to.
        p->activate();
        p->set_uniform(uniform(p, "m_g_buffer"), 0);
        p->set_uniform(uniform(p, "m_qmc_texture"), 1);
        p->set_uniform(uniform(p, "m_qmc_texture_size"), float(QMC_SIZE), float(QMC_SIZE));
        p->set_uniform(uniform(p, "m_recipr_nb_qmc_samples"), 1.0f / 64.0f);
        // The step count, contrast, attenuation and angle bias are set just here and keep these
        // values for the life of the program.
        p->set_uniform(uniform(p, "m_nb_steps"), 10.0f);
        // Starting values for 32 directions, with an angle of 2 pi / 32 = 0.19634955 between
        // neighbours. finish_pass() replaces all three with those of the frame.
        p->set_uniform(uniform(p, "m_nb_directions"), 32);
        p->set_uniform(uniform(p, "m_recipr_nb_directions"), 1.0f / 32.0f);
        p->set_uniform(uniform(p, "m_delta_dirs"), 0.19634955f);
        p->set_uniform(uniform(p, "m_contrast"), 1.3f);
        p->set_uniform(uniform(p, "m_attenuation"), 0.3f);
        p->set_uniform(uniform(p, "m_angle_bias"), 0.0f);
        p->deactivate();
    }
    // The 64 slices agree with the reciprocal of 1/64 set above. m_qmc_samples remembers the count
    // so that finish_pass() can tell when another texture is needed.
    if (!m_qmc_texture && m_rc->get_ogl_texture_manager()) {
        m_qmc_texture = m_rc->get_ogl_texture_manager()->get_qmc_texture(64, 2, QMC_SIZE, QMC_SIZE);
        m_qmc_samples = 64;
    }
    // Clears the skip of an earlier frame but not m_failed, so prepare_pass() still refuses after
    // a failure.
    m_skip = false;
    return true;
}

// Returns null without a texture manager or when the storage cannot be created; in the latter case
// the buffer has already gone back to the manager.
Ogl_texture* Ogl_screen_space_ambient_occlusion::make_texture(int hw_format, GLenum target, int width, int height)
{
    Ogl_texture_manager* manager = m_rc->get_ogl_texture_manager();
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, target, hw_format, unsigned(width), unsigned(height), 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    // Nearest filtering keeps depths and normals of neighbouring surfaces from being blended into
    // points that lie on neither. Clamping makes a march that leaves the texture read its edge
    // texels.
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// Takes the pointer by reference and nulls it, so a second call for the same member does nothing.
void Ogl_screen_space_ambient_occlusion::free_texture(Ogl_texture*& texture)
{
    if (texture && m_rc && m_rc->get_ogl_texture_manager())
        m_rc->get_ogl_texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

// Rebuilds the G-buffer and the result texture independently, each when its own size has changed.
// Returns false once no format of a list gives a complete framebuffer.
bool Ogl_screen_space_ambient_occlusion::update_render_targets(int w, int h, int gw, int gh)
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (gw != m_gw || gh != m_gh) {
        m_gw = gw;
        m_gh = gh;
        for (int format : GBUFFER_FORMATS) {
            // The attachments of the previous attempt are dropped before the texture behind them
            // is freed.
            m_gbuffer->detach_all();
            free_texture(m_gbuffer_texture);
            m_gbuffer_texture = make_texture(format, GL_TEXTURE_2D, gw, gh);
            if (!m_gbuffer_texture)
                continue;
            m_gbuffer->attach_render_target(GL_COLOR_ATTACHMENT0,
                                            std::make_shared<Ogl_rendertexture>(m_rc, m_gbuffer_texture, 1));
            m_gbuffer_depth = std::make_shared<Ogl_renderbuffer>(
                m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D32, ext, ATTR::TYPE_ILLEGAL), gw, gh, 1);
            // This test sees the colour attachment alone; the depth buffer is attached after the
            // loop and completeness is checked again with both.
            if (m_gbuffer->is_complete())
                break;
        }
        if (m_gbuffer_depth)
            m_gbuffer->attach_render_target(GL_DEPTH_ATTACHMENT, m_gbuffer_depth);
        if (!m_gbuffer_texture || !m_gbuffer->is_complete()) {
            m_gbuffer->print_status();
            return false;
        }
    }
    if (w == m_w && h == m_h && m_ao_texture)
        return true;
    m_w = w;
    m_h = h;
    // Same scheme as for the G-buffer: the first format that yields a complete framebuffer is
    // kept.
    for (int format : TARGET_FORMATS) {
        m_target->detach_all();
        free_texture(m_ao_texture);
        m_ao_texture = make_texture(format, GL_TEXTURE_RECTANGLE_ARB, w, h);
        if (!m_ao_texture)
            continue;
        m_target->attach_render_target(GL_COLOR_ATTACHMENT0, std::make_shared<Ogl_rendertexture>(m_rc, m_ao_texture, 1));
        if (m_target->is_complete())
            return true;
    }
    m_target->print_status();
    return false;
}

// Loads a projection that covers the tile plus its guard band and sets the viewport to match. The
// matrix pushed here is popped by finish_pass(), or by prepare_pass() when it fails.
void Ogl_screen_space_ambient_occlusion::adjust_camera_settings(const qv::math::Bbox<float, 3>& scene_box,
                                                                const Ssao_camera& camera, const Ssao_tile& tile)
{
    int gw = 0, gh = 0;
    gbuffer_size(tile, &gw, &gh);
    // The same guard band gbuffer_size() adds, in render-buffer pixels; if they differed, the tile
    // would not land where the second pass looks for it.
    const double band = 256.0 + 2.0 * std::max(tile.border, 0);
    glViewport(0, 0, gw, gh);
    qv::math::Bbox<float, 3> box = scene_box;
    // An empty box still has its starting extremes of FLT_MAX and -FLT_MAX. A unit cube at the
    // origin stands in so that the depth range stays finite.
    if (box.min[0] == FLT_MAX && box.min[1] == FLT_MAX && box.min[2] == FLT_MAX && box.max[0] == -FLT_MAX &&
        box.max[1] == -FLT_MAX && box.max[2] == -FLT_MAX) {
        box = qv::math::Bbox<float, 3>(qv::math::Vector<float, 3>(-0.5f, -0.5f, -0.5f),
                                       qv::math::Vector<float, 3>(0.5f, 0.5f, 0.5f));
    }
    const qv::math::Bbox<float, 3> eye = qv::math::transform_point(camera.world_to_camera, box);
    // The eye looks down the negative z axis, so the largest z is the nearest. With z from -20 to
    // -5 and clip planes 0.1 and 1000, near is 4 and far is 21; a point at z = -12.5 is then
    // stored as depth 8.5 / 17 = 0.5.
    m_near = std::max(-double(eye.max[2]) - 1.0, camera.clip_min);
    m_far = std::min(-double(eye.min[2]) + 1.0, camera.clip_max);
    // A perspective frustum needs a positive near plane; a scene around or behind the camera would
    // otherwise give zero or less.
    if (!(m_near > 0.0))
        m_near = camera.clip_min > 0.0 ? camera.clip_min : 1e-3;
    // Keeps the range above zero, as the depth factor is 1 / (far - near).
    if (!(m_far > m_near))
        m_far = m_near + 1.0;
    const double rx = std::max(camera.resolution_x, 1), ry = std::max(camera.resolution_y, 1);
    const double aspect = camera.aspect > 0.0 ? camera.aspect : 1.0;
    // Width of the view window: the aperture itself for an orthographic camera, otherwise the
    // aperture at the focal distance scaled to the near plane.
    const double a = camera.orthographic ? camera.aperture : camera.aperture / camera.focal * m_near;
    const double k = a / aspect, px = a / rx, py = k / ry;
    const double ox = px * (1.0 + camera.offset_x), oy = py * (1.0 + camera.offset_y);
    const double wf = std::max(tile.frame_w, 1), hf = std::max(tile.frame_h, 1);
    const double wr = std::max(tile.render_w, 1), hr = std::max(tile.render_h, 1);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The frame size and the tile origin in units of tiles. A 512-pixel tile at x0 = 512 in a
    // 1024-pixel frame gives 2 tiles and tile number 1, so its centre is at (0.5 + 1) / 2 = 0.75
    // of the frame.
    m_tiles[0] = float(rx / wf);
    m_tiles[1] = float(ry / hf);
    m_tile_number[0] = tile.x0 == 0 ? 0.0f : float(tile.x0 / wf);
    m_tile_number[1] = tile.y0 == 0 ? 0.0f : float(tile.y0 / hf);
    // GL applies the translation first: it moves the tile's centre to the origin, and the scale
    // then enlarges the tile to fill all but the guard band. For the tile above the shift is -1 -
    // 0.5 + 1 = -0.5. With 512 render pixels and a band of 272 the scale is 1024 / 784, so the
    // tile takes up 512 of 784 pixels.
    glScaled(rx / (wf + band * wf / wr), ry / (hf + band * hf / hr), 1.0);
    glTranslated(-2.0 * tile.x0 / rx - wf / rx + 1.0, -2.0 * tile.y0 / ry - hf / ry + 1.0, 0.0);
    // The window keeps its full width a and is shifted by half a pixel plus the raster offset:
    // with offset 0 it runs from -a/2 + px/2 to a/2 + px/2.
    const double left = -(px + a) / 2 + ox, right = (a - px) / 2 + ox, bottom = -(k + py) / 2 + oy,
                 top = (k - py) / 2 + oy;
    if (camera.orthographic)
        glOrtho(left, right, bottom, top, m_near, m_far);
    else
        glFrustum(left, right, bottom, top, m_near, m_far);
    glMatrixMode(GL_MODELVIEW);
}

bool Ogl_screen_space_ambient_occlusion::prepare_pass(const qv::math::Bbox<float, 3>& scene_box,
                                                      const Ssao_camera& camera, const Ssao_tile& tile,
                                                      const Ssao_options& options)
{
    // The old direction count goes in because settings_from() keeps it when neither mode is on.
    m_settings = settings_from(options, m_settings.directions);
    if (m_settings.neither_mode)
        OGL_WARNING(REND, 81, "Neither ambient occlusion nor image based lighting is enabled.");
    m_camera = camera;
    m_tile = tile;
    // The frame's scissor rectangle would cut into the clear and the drawing of the enlarged view.
    // finish_pass() or the failure branch turns it on again.
    m_scissor_was_on = glIsEnabled(GL_SCISSOR_TEST);
    if (m_scissor_was_on)
        glDisable(GL_SCISSOR_TEST);
    adjust_camera_settings(scene_box, camera, tile);
    int gw = 0, gh = 0;
    gbuffer_size(tile, &gw, &gh);
    const int w = std::max(tile.viewport_w, 1), h = std::max(tile.viewport_h, 1);
    // m_failed is tested first, so after one failure the targets are not tried again. A call
    // without start() also ends here, since m_gbuffer is still null.
    if (m_failed || !m_gbuffer || !update_render_targets(w, h, gw, gh)) {
        OGL_WARNING(REND, 81, "Error updating render targets for SSAO technique.");
        m_failed = true;
        m_skip = true;
        // Undoes what adjust_camera_settings() and the scissor change did, because finish_pass()
        // is not meant to follow a false return.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glViewport(0, 0, w, h);
        if (m_scissor_was_on)
            glEnable(GL_SCISSOR_TEST);
        return false;
    }
    m_gbuffer->bind();
    // Kept for finish_pass(), which puts the frame's clear colour back.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
    // Alpha 1 is the far end of the depth range, so uncovered pixels pass the shader's background
    // test. The colour 0.5 decodes to a zero normal.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_gbuffer_program->activate();
    // The depth is stored linearly from 0 at near to 1 at far; finish_pass() has to hand the same
    // two values to the second shader, which reverses the mapping.
    m_gbuffer_program->set_uniform(uniform(m_gbuffer_program.get(), "near"), float(m_near));
    m_gbuffer_program->set_uniform(uniform(m_gbuffer_program.get(), "factor"), float(1.0 / (m_far - m_near)));
    return true;
}

void Ogl_screen_space_ambient_occlusion::render_quad(float s0, float s1, float t0, float t1) const
{
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Maps the unit square to the whole viewport, so the texture coordinates alone decide which
    // part of the G-buffer is read.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(0, 0);
    glTexCoord2f(s1, t0);
    glVertex2f(1, 0);
    glTexCoord2f(s1, t1);
    glVertex2f(1, 1);
    glTexCoord2f(s0, t1);
    glVertex2f(0, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
}

// Expects a prepare_pass() that returned true, as it pops the projection and unbinds the G-buffer
// set up there.
void Ogl_screen_space_ambient_occlusion::finish_pass()
{
    const int w = m_w, h = m_h, gw = m_gw, gh = m_gh;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, std::max(m_tile.viewport_w, 1), std::max(m_tile.viewport_h, 1));
    m_gbuffer_program->deactivate();
    glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    m_gbuffer->unbind();
    m_target->bind();
    glViewport(0, 0, w, h);
    HWSHADER::Hwshd_glsl_prog* p = m_ao_program.get();
    p->activate();
    const Ssao_camera& c = m_camera;
    const double aspect = c.aspect > 0.0 ? c.aspect : 1.0;
    // Half the aperture over the focal length is the tangent of the half view angle, and the
    // shader multiplies it by the depth. An orthographic camera uses the half width unscaled.
    // Aperture 2, focal 4 and aspect 2 give 0.25 and 0.125.
    const float t = float(c.orthographic ? c.aperture * 0.5 : c.aperture * 0.5 / c.focal);
    const float r = m_settings.radius;
    const int n = std::min(m_settings.directions, MAX_DIRECTIONS);
    p->set_uniform(uniform(p, "m_near"), float(m_near));
    p->set_uniform(uniform(p, "m_far"), float(m_far));
    p->set_uniform(uniform(p, "m_fb_resolution"), float(w), float(h));
    p->set_uniform(uniform(p, "m_resolution"), float(gw), float(gh));
    p->set_uniform(uniform(p, "m_resolution_recipr"), 1.0f / float(gw), 1.0f / float(gh));
    p->set_uniform(uniform(p, "m_aperture_tan"), t, float(t / aspect));
    p->set_uniform(uniform(p, "m_orthographic"), c.orthographic);
    // The shader takes x for the step size, y for the distance cut-off and z for the falloff. A
    // radius of 2 gives (2, 4, 0.5, 0.25).
    p->set_uniform(uniform(p, "m_radius"), qv::math::Vector<float, 4>(r, r * r, 1.0f / r, 1.0f / (r * r)));
    // With 0 directions the shader's loop does not run and the pixel stays at 1; the two derived
    // values are set to 0 to avoid a division by zero.
    p->set_uniform(uniform(p, "m_nb_directions"), n);
    p->set_uniform(uniform(p, "m_recipr_nb_directions"), n > 0 ? 1.0f / float(n) : 0.0f);
    p->set_uniform(uniform(p, "m_delta_dirs"), n > 0 ? float(2.0 * 3.14159265358979 / n) : 0.0f);
    // Rounds the direction count up to a power of two, so there is at least one slice per
    // direction: 20 directions take 32 slices, 0 or 1 take one.
    int q = 1;
    while (q < n)
        q *= 2;
    // Texture and slice step change together; while the count stays the same the program keeps its
    // earlier uniforms.
    if (q != m_qmc_samples && m_rc->get_ogl_texture_manager()) {
        m_qmc_texture = m_rc->get_ogl_texture_manager()->get_qmc_texture(q, 2, QMC_SIZE, QMC_SIZE);
        m_qmc_samples = q;
        p->set_uniform(uniform(p, "m_qmc_texture_size"), float(QMC_SIZE), float(QMC_SIZE));
        p->set_uniform(uniform(p, "m_recipr_nb_qmc_samples"), 1.0f / float(q));
    }
    const Ogl_extensions* ext = get_ogl_ext();
    // Texture bindings belong to the active unit, so each unit is selected before its old binding
    // is queried and replaced.
    ext->glActiveTexture(GL_TEXTURE0);
    GLint previous_2d = 0, previous_3d = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_2d);
    glBindTexture(GL_TEXTURE_2D, m_gbuffer_texture->get_handle());
    ext->glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previous_3d);
    glBindTexture(GL_TEXTURE_3D, m_qmc_texture ? m_qmc_texture->get_api_texture() : 0);
    // The guard band on one side as a fraction of the G-buffer. A width of 784 around a viewport
    // of 528 leaves 128 pixels per side, or about 0.163, so the quad reads from 0.163 to 0.837.
    const float sx = float((gw - w) * 0.5 / gw), sy = float((gh - h) * 0.5 / gh);
    p->set_uniform(uniform(p, "m_tex_coord_offset"), sx, sy);
    p->set_uniform(uniform(p, "m_nb_tiles"), m_tiles[0], m_tiles[1]);
    p->set_uniform(uniform(p, "m_tile_number"), m_tile_number[0], m_tile_number[1]);
    const double wf = std::max(m_tile.frame_w, 1), hf = std::max(m_tile.frame_h, 1);
    // Converts the tile's origin from frame to render-buffer pixels, rounds it and steps back over
    // the border. With x0 = 512, a frame width of 512, a render width of 256 and a border of 8
    // this is 256 - 8 = 248.
    p->set_uniform(uniform(p, "m_frame_origin"),
                   float(std::floor(m_tile.x0 * double(std::max(m_tile.render_w, 1)) / wf + 0.5) - m_tile.border),
                   float(std::floor(m_tile.y0 * double(std::max(m_tile.render_h, 1)) / hf + 0.5) - m_tile.border));
    render_quad(sx, 1 - sx, sy, 1 - sy);
    // Unit 1 is still active here, so the 3-D binding is restored first; unit 0 is left active.
    glBindTexture(GL_TEXTURE_3D, GLuint(previous_3d));
    ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous_2d));
    p->deactivate();
    m_target->unbind();
    glViewport(0, 0, std::max(m_tile.viewport_w, 1), std::max(m_tile.viewport_h, 1));
    if (m_scissor_was_on)
        glEnable(GL_SCISSOR_TEST);
}

// White means fully open, so a shader that multiplies by the default texture darkens nothing. Null
// is returned if there is no texture manager.
HWLIB::Hw_texture* Ogl_screen_space_ambient_occlusion::result() const
{
    if (m_skip || !m_ao_texture) {
        Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
        return manager ? manager->get_default_texture(HWLIB::TEX_2DRECT, HWLIB::Hw_texture_manager::PATTERN_WHITE)
                       : nullptr;
    }
    return m_ao_texture;
}

// Repeats the titles and sources start() builds from; a program added there needs an entry here to
// be listed.
std::vector<Program_text> Ogl_screen_space_ambient_occlusion::program_texts()
{
    return {{"G-Buffer generation for screen-space ambient occlusion", glsl_vert_g_buffer_generation,
             glsl_frag_g_buffer_generation},
            {"Ambient occlusion computation", glsl_vert_ao_computation, glsl_frag_ao_computation}};
}

} // namespace OPENGL
} // namespace QV
