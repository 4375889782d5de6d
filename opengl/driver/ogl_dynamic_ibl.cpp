/*
 * Draws the scene's depth from up to four fixed light directions into the slices of one 3D
 * texture, blurs each slice, then renders the camera's view with the average light that gets
 * through. set_options() builds programs, textures and framebuffers and must succeed first.
 * next_shadowmap_pass() is then called until it returns false, and that last call does the
 * blurring and puts matrices and viewport back. Between begin_texgen_pass() and end_texgen_pass()
 * the caller draws the scene again, passing object matrices through set_obj2world(). The passes
 * share m_pass, m_viewproj and the slice attached to m_sm_fb, and they need the OpenGL context
 * current.
 */
#include "opengl/driver/ogl_dynamic_ibl.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <GL/glu.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace QV {
namespace OPENGL {

namespace {

using V3 = qv::math::Vector<float, 3>;

// Writes depth and squared depth, the two moments from which the variance is later taken as y - x
// * x. The derivative term adds the spread of depth inside one texel, so a surface sloping away
// from the light does not shadow itself.
const char* const smgen_frag_src = R"(#version 120
void main()
{
    float depth = gl_FragCoord.z;
    float dx = dFdx(depth);
    float dy = dFdy(depth);
    gl_FragColor = vec4(depth, depth * depth + 0.25 * (dx * dx + dy * dy), 0.0, 1.0);
}
)";

// Background texels (depth 0.99 or more) are left out; a window of background only stays
// background.
const char* const smblur_horz_frag_src = R"(#version 120
uniform sampler3D shadowmap;
uniform vec2 invres;
uniform float w;
uniform float map_idx;
uniform float nmaps;
void main()
{
    float y = gl_FragCoord.y * invres.y;
    vec4 sum = vec4(0.0);
    float count = 0.0;
    for (float x = gl_FragCoord.x - w; x <= gl_FragCoord.x + w; x += 1.0) {
        vec4 t = texture3D(shadowmap, vec3(x * invres.x, y, (map_idx + 0.5) / nmaps));
        if (t.x < 0.99) {
            sum += t;
            count += 1.0;
        }
    }
    gl_FragColor = count > 0.0 ? sum / count : vec4(1.0);
}
)";

// Second half of the separable blur, reading the 2D result of the horizontal pass. Texels that
// pass left as pure background hold 1.0 and fail the 0.99 test here too, so they never pull the
// mean of a nearby surface towards the far plane.
const char* const smblur_vert_frag_src = R"(#version 120
uniform sampler2D shadowmap;
uniform vec2 invres;
uniform float w;
void main()
{
    float x = gl_FragCoord.x * invres.x;
    vec4 sum = vec4(0.0);
    float count = 0.0;
    for (float y = gl_FragCoord.y - w; y <= gl_FragCoord.y + w; y += 1.0) {
        vec4 t = texture2D(shadowmap, vec2(x, y * invres.y));
        if (t.x < 0.99) {
            sum += t;
            count += 1.0;
        }
    }
    gl_FragColor = count > 0.0 ? sum / count : vec4(1.0);
}
)";

// Takes each vertex to world space, the space the light matrices start from, while ftransform()
// keeps the camera's own fixed-function projection.
const char* const texgen_vert_src = R"(#version 120
uniform mat4 obj2world;
varying vec4 sm_pos;
void main()
{
    sm_pos = obj2world * gl_Vertex;
    gl_Position = ftransform();
}
)";

// For each map, a point no deeper than the mean depth counts as fully lit, and a deeper one gets
// the bound v / (v + d * d). With moments (0.4, 0.17) the variance is 0.01, so a point at depth
// 0.5 gets about 0.01 / (0.01 + 0.01) = 0.5 and one at 0.6 about 0.2. The small constant keeps v
// above zero, so d = 0 cannot give 0 / 0. Sampling at (i + 0.5) / nmaps hits the centre of a
// slice, where linear filtering mixes in no neighbouring map.
const char* const texgen_frag_src = R"(#version 120
uniform sampler3D shadowmap;
uniform mat4 sm_viewproj[16];
uniform int nmaps;
varying vec4 sm_pos;
void main()
{
    float sum = 0.0;
    for (int i = 0; i < nmaps && i < 16; ++i) {
        vec4 p = sm_viewproj[i] * sm_pos;
        p.xyz = p.xyz / p.w * 0.5 + 0.5;
        vec2 moments = texture3D(shadowmap, vec3(p.xy, (float(i) + 0.5) / float(nmaps))).rg;
        float lit = p.z <= moments.x ? 1.0 : 0.0;
        float v = min(1.0, 0.000005 + max(0.0, moments.y - moments.x * moments.x));
        float d = moments.x - p.z;
        float pmax = v / (v + d * d);
        sum += max(lit, pmax);
    }
    gl_FragColor = vec4(sum / float(max(nmaps, 1)));
}
)";

// Scales v to length one. A zero vector makes r infinite and is returned unchanged instead of
// turning into NaNs.
V3 normalised(V3 v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float r = 1.0f / l;
    if (std::isfinite(r))
        for (std::size_t i = 0; i < 3; ++i)
            v[i] *= r;
    return v;
}

float dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Covers the viewport when the projection is glOrtho(0, 1, 0, 1, ...), as blur_sm() sets it. The
// blur programs have no vertex shader, so these corners go through the fixed-function matrices.
void unit_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
}

int uniform(HWSHADER::Hwshd_glsl_prog* p, const char* name)
{
    return p->get_uniform_location(name);
}

} // namespace

Ogl_dynamic_ibl::Ogl_dynamic_ibl(Ogl_rc* rc) : m_rc(rc)
{
    // An inverted box, minimum above maximum, stands for no extent until set_options() copies in a
    // real one.
    m_box[0] = m_box[1] = m_box[2] = FLT_MAX;
    m_box[3] = m_box[4] = m_box[5] = -FLT_MAX;
}

Ogl_dynamic_ibl::~Ogl_dynamic_ibl()
{
    // Framebuffers let go of their attachments and are destroyed before the textures are freed, as
    // the attachments were built on those same textures. m_sm_target holds m_shadowmaps as well,
    // so it also goes first.
    for (Ogl_framebuffer* f : {m_result_fb.get(), m_sm_fb.get(), m_tmp_fb.get()})
        if (f)
            f->detach_all();
    m_result_fb.reset();
    m_sm_fb.reset();
    m_tmp_fb.reset();
    m_sm_target.reset();
    m_smgen.reset();
    m_blur_h.reset();
    m_blur_v.reset();
    m_texgen.reset();
    free_texture(m_result);
    free_texture(m_shadowmaps);
    free_texture(m_temporary);
}

const Ogl_extensions* Ogl_dynamic_ibl::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

// Hands the texture back to the manager that made it. The caller's pointer is nulled in every
// case, so a second call on the same member does nothing.
void Ogl_dynamic_ibl::free_texture(Ogl_texture*& texture)
{
    if (texture && m_rc && m_rc->get_ogl_texture_manager())
        m_rc->get_ogl_texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

// The table holds unnormalised directions towards the light, and the index wraps, so pass 5 gives
// the same direction as pass 1. set_options() caps the maps at four, which keeps the directions of
// one frame distinct.
V3 Ogl_dynamic_ibl::direction(unsigned pass)
{
    static const float DIRECTIONS[4][3] = {{1, 1, 1}, {0, 1, 0}, {-1, 1, 1}, {-1, -1, 1}};
    const float* d = DIRECTIONS[pass % 4];
    return normalised(V3(d[0], d[1], d[2]));
}

// Builds a vector perpendicular to d from z and the larger of its x and y components. For (0, 1,
// 0) the first form gives (0, 0, 1); for (0, 0, 1) the second gives (1, 0, 0). Taking the larger
// component means the result cannot vanish for a non-zero d.
V3 Ogl_dynamic_ibl::side_axis(const V3& d)
{
    const V3 u = std::fabs(d[1]) > std::fabs(d[0]) ? V3(0, -d[2], d[1]) : V3(d[2], 0, -d[0]);
    return normalised(u);
}

// Builds the four programs on the first call only; m_programs makes later calls return at once.
// The shadow map and blur programs pass null for the vertex text and so depend on the matrix
// stacks.
void Ogl_dynamic_ibl::initialize()
{
    if (m_programs)
        return;
    const Ogl_extensions* ext = get_ogl_ext();
    m_smgen.reset(new HWSHADER::Hwshd_glsl_prog(ext, "dyn.ibl shadowmap generation"));
    m_smgen->create_program_from_string(nullptr, smgen_frag_src, nullptr, true);
    m_blur_h.reset(new HWSHADER::Hwshd_glsl_prog(ext, "dyn.ibl shadowmap blur (h)"));
    m_blur_h->create_program_from_string(nullptr, smblur_horz_frag_src, nullptr, true);
    m_blur_v.reset(new HWSHADER::Hwshd_glsl_prog(ext, "dyn.ibl shadowmap blur (v)"));
    m_blur_v->create_program_from_string(nullptr, smblur_vert_frag_src, nullptr, true);
    m_texgen.reset(new HWSHADER::Hwshd_glsl_prog(ext, "dyn.ibl occlusion texture generation"));
    m_texgen->create_program_from_string(texgen_vert_src, texgen_frag_src, nullptr, true);
    m_programs = true;
}

// Returns null when there is no manager or the texture cannot be created, after giving the unused
// buffer back. The caller owns the result and returns it through free_texture().
Ogl_texture* Ogl_dynamic_ibl::gen_tex_2d(int width, int height, int format, GLenum target, GLenum min_filter,
                                         GLenum mag_filter)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture || !texture->create(nullptr, target, format, unsigned(width), unsigned(height), 1)) {
        if (texture)
            manager->free_texture_buffer(texture);
        return nullptr;
    }
    // The textures have a single level, and OpenGL's default minifying filter expects mipmaps, so
    // the filter must be set for the texture to be usable.
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(min_filter));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(mag_filter));
    // Blur windows reach past the border for texels near the edge; clamping repeats the edge texel
    // there instead of wrapping round to the opposite side.
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// Same contract as gen_tex_2d(), with one slice per light direction along the depth axis.
Ogl_texture* Ogl_dynamic_ibl::gen_tex_3d(int width, int height, int depth, int format, GLenum min_filter,
                                         GLenum mag_filter)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture || !texture->create(nullptr, GL_TEXTURE_3D, format, unsigned(width), unsigned(height), unsigned(depth))) {
        if (texture)
            manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(min_filter));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(mag_filter));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_R, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// Can be called each frame: textures are rebuilt only when a size or the map count changes or a
// texture is missing. The new box is taken over only on success.
bool Ogl_dynamic_ibl::set_options(const Options& o)
{
    initialize();
    const Ogl_extensions* ext = get_ogl_ext();
    // Sizes the driver cannot take are refused before anything is asked of it.
    GLint largest = 0, largest_3d = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest_3d);
    // The map count is forced into 1 to 4, so 0 becomes 1 and 9 becomes 4. The clamped value is
    // what gets compared with m_maps, so asking for 9 twice does not rebuild.
    const std::uint64_t maps = std::min<std::uint64_t>(std::max<std::uint64_t>(o.maps, 1), 4);
    // The comparison is made in 64 bits, before the sizes are narrowed to int below. A refusal
    // here leaves the existing textures as they were.
    if (o.result_width < 1 || o.result_height < 1 || o.result_width > std::uint64_t(largest) ||
        o.result_height > std::uint64_t(largest) || o.map_width < 1 || o.map_height < 1 ||
        o.map_width > std::uint64_t(largest_3d) || o.map_height > std::uint64_t(largest_3d))
        return false;
    const int w = int(o.result_width), h = int(o.result_height), mw = int(o.map_width), mh = int(o.map_height);
    if (o.result_width != m_width || o.result_height != m_height || !m_result) {
        free_texture(m_result);
        // Sizes stay zero until the rebuild is complete. Since a valid request is at least 1, a
        // failed attempt can never match and the next call tries again.
        m_width = m_height = 0;
        m_result_fb.reset();
        m_result = gen_tex_2d(w, h, HWLIB::PIXFMT_R8G8B8, GL_TEXTURE_RECTANGLE_ARB, GL_NEAREST, GL_NEAREST);
        if (!m_result)
            return false;
        m_result_fb.reset(new Ogl_framebuffer(m_rc, "dynamic ibl result"));
        m_result_fb->attach_render_target(GL_DEPTH_ATTACHMENT,
                                          std::make_shared<Ogl_renderbuffer>(
                                              m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24, ext, ATTR::TYPE_ILLEGAL), w, h, 1));
        m_result_fb->attach_render_target(GL_COLOR_ATTACHMENT0, std::make_shared<Ogl_rendertexture>(m_rc, m_result, 1));
        m_width = o.result_width;
        m_height = o.result_height;
    }
    if (o.map_width != m_map_width || o.map_height != m_map_height || maps != m_maps || !m_shadowmaps || !m_temporary) {
        free_texture(m_shadowmaps);
        free_texture(m_temporary);
        // With m_maps at zero, next_shadowmap_pass() returns false straight away if the rebuild
        // fails halfway.
        m_map_width = m_map_height = m_maps = 0;
        m_sm_fb.reset();
        m_tmp_fb.reset();
        m_sm_target.reset();
        // Float texels are needed because squared depths are subtracted from each other later, and
        // 8 bits would drown small variances.
        m_shadowmaps = gen_tex_3d(mw, mh, int(maps), HWLIB::PIXFMT_R32G32B32F, GL_LINEAR, GL_LINEAR);
        m_temporary = gen_tex_2d(mw, mh, HWLIB::PIXFMT_R32G32B32F, GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR);
        if (!m_shadowmaps || !m_temporary)
            return false;
        m_sm_fb.reset(new Ogl_framebuffer(m_rc, "dynamic ibl shadowmap"));
        m_sm_fb->attach_render_target(GL_DEPTH_ATTACHMENT,
                                      std::make_shared<Ogl_renderbuffer>(
                                          m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24, ext, ATTR::TYPE_ILLEGAL), mw, mh, 1));
        m_sm_target = std::make_shared<Ogl_rendertexture>(m_rc, m_shadowmaps, 1);
        m_sm_fb->attach_render_target(GL_COLOR_ATTACHMENT0, m_sm_target);
        m_tmp_fb.reset(new Ogl_framebuffer(m_rc, "dynamic ibl temporary shadowmap"));
        m_tmp_fb->attach_render_target(GL_COLOR_ATTACHMENT0, std::make_shared<Ogl_rendertexture>(m_rc, m_temporary, 1));
        // One matrix per map; setup_sm_cam() replaces each identity when its pass begins.
        m_viewproj.assign(std::size_t(maps), qv::math::Matrix<float, 4, 4>::identity());
        m_map_width = o.map_width;
        m_map_height = o.map_height;
        m_maps = maps;
    }
    std::copy(o.box, o.box + 6, m_box);
    return true;
}

// Fits an orthographic light camera around the scene box, loads it into the OpenGL matrices for
// the caller's drawing, and keeps the product in m_viewproj[index] so that the final pass can find
// the same texels again.
void Ogl_dynamic_ibl::setup_sm_cam(const V3& d, std::size_t index)
{
    const V3 c((m_box[0] + m_box[3]) * 0.5f, (m_box[1] + m_box[4]) * 0.5f, (m_box[2] + m_box[5]) * 0.5f);
    const V3 lo(m_box[0] - c[0], m_box[1] - c[1], m_box[2] - c[2]), hi(m_box[3] - c[0], m_box[4] - c[1], m_box[5] - c[2]);
    const V3 u = side_axis(d);
    // The cross product of u and d completes the orthogonal basis: u and w span the map, d
    // measures depth.
    const V3 w(u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]);
    float range[3][2] = {{FLT_MAX, -FLT_MAX}, {FLT_MAX, -FLT_MAX}, {FLT_MAX, -FLT_MAX}};
    // The bits of k choose the corner: k = 5 takes the high x, low y and high z. Corners are
    // relative to the centre, so the ranges come out symmetric about zero.
    for (unsigned k = 0; k < 8; ++k) {
        const V3 p((k & 4) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 1) ? hi[2] : lo[2]);
        const float proj[3] = {dot(p, u), dot(p, w), dot(p, d)};
        for (int a = 0; a < 3; ++a) {
            range[a][0] = std::min(range[a][0], proj[a]);
            range[a][1] = std::max(range[a][1], proj[a]);
        }
    }
    float extent = 0.0f;
    for (auto& r : range)
        extent += (r[1] - r[0]) * (r[1] - r[0]);
    // Adds one percent of the diagonal on every side. Ranges of 2, 2 and 1 have a diagonal of 3
    // and grow by 0.03 at each end. This keeps surfaces on the box faces from being clipped, and
    // gives a flat scene a non-zero depth range, without which glOrtho() fails.
    const float widen = 0.01f * std::sqrt(extent);
    for (auto& r : range) {
        r[0] -= widen;
        r[1] += widen;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(range[0][0], range[0][1], range[1][0], range[1][1], range[2][0], range[2][1]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye sits at the box centre and looks against d, so surfaces nearer the light get smaller
    // depths. Half the scene lies behind the eye, which an orthographic projection allows through
    // its negative near plane.
    gluLookAt(c[0], c[1], c[2], c[0] - d[0], c[1] - d[1], c[2] - d[2], w[0], w[1], w[2]);
    GLfloat p[16], m[16];
    glGetFloatv(GL_TRANSPOSE_PROJECTION_MATRIX, p);
    glGetFloatv(GL_TRANSPOSE_MODELVIEW_MATRIX, m);
    qv::math::Matrix<float, 4, 4> pm, mm;
    std::copy(p, p + 16, pm.elements);
    std::copy(m, m + 16, mm.elements);
    // Row-major forms of the column-vector transforms: P x M applies M first.
    m_viewproj[index] = pm * mm;
}

// Prepares one map per call and returns true for the caller to draw it. With four maps, the first
// four calls return true; the fifth blurs all maps, restores state, resets m_pass and returns
// false. Leaving the loop early would keep the shadow framebuffer bound and the matrices pushed.
bool Ogl_dynamic_ibl::next_shadowmap_pass()
{
    if (!m_sm_fb || !m_shadowmaps || m_maps == 0)
        return false;
    if (m_pass == 0) {
        m_smgen->activate();
        glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        glViewport(0, 0, GLsizei(m_map_width), GLsizei(m_map_height));
    }
    if (m_pass < m_maps) {
        setup_sm_cam(direction(m_pass), m_pass);
        // The slice is chosen before the target is attached again, so that the framebuffer picks
        // up the new slice.
        m_sm_target->set_3d_texture_slice(m_pass);
        m_sm_fb->attach_render_target(GL_COLOR_ATTACHMENT0, m_sm_target);
        // Bound once for all maps: each bind is undone by one unbind, and the frame's own
        // target must be bound again after the last.
        if (m_pass == 0)
            m_sm_fb->bind();
        // White puts the background at depth 1.0, which the blur shaders recognise as background.
        // The depth buffer is shared by all slices and must be cleared for each.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ++m_pass;
        return true;
    }
    m_sm_fb->unbind();
    m_smgen->deactivate();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Blurring waits until all maps are drawn, when the framebuffer is unbound and the caller's
    // matrices are back. The viewport still has the map size, which the full-size quads need, so
    // it is restored only afterwards.
    for (std::uint64_t s = 0; s < m_maps; ++s) {
        m_sm_target->set_3d_texture_slice(unsigned(s));
        m_sm_fb->attach_render_target(GL_COLOR_ATTACHMENT0, m_sm_target);
        blur_sm(10, int(s));
    }
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    m_pass = 0;
    return false;
}

// Blurs one slice in place over a square of 2w + 1 texels a side, 21 for w = 10. The caller must
// already have attached slice index to m_sm_fb, as the second pass writes there.
void Ogl_dynamic_ibl::blur_sm(int w, int index)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // m_sm_fb has a depth buffer still holding the last map's depths, which could otherwise reject
    // the quad.
    glDisable(GL_DEPTH_TEST);
    const float ix = 1.0f / float(m_map_width), iy = 1.0f / float(m_map_height);
    get_ogl_ext()->glActiveTexture(GL_TEXTURE0);
    // The horizontal pass goes to the temporary texture, because a texture cannot be reliably
    // sampled while it is being rendered to.
    m_tmp_fb->bind();
    m_blur_h->activate();
    glBindTexture(GL_TEXTURE_3D, m_shadowmaps->get_handle());
    m_blur_h->set_uniform(uniform(m_blur_h.get(), "w"), float(w));
    m_blur_h->set_uniform(uniform(m_blur_h.get(), "invres"), ix, iy);
    m_blur_h->set_uniform(uniform(m_blur_h.get(), "nmaps"), float(m_maps));
    m_blur_h->set_uniform(uniform(m_blur_h.get(), "map_idx"), float(index));
    unit_quad();
    m_blur_h->deactivate();
    glBindTexture(GL_TEXTURE_3D, 0);
    m_tmp_fb->unbind();
    m_sm_fb->bind();
    m_blur_v->activate();
    glBindTexture(GL_TEXTURE_2D, m_temporary->get_handle());
    m_blur_v->set_uniform(uniform(m_blur_v.get(), "w"), float(w));
    m_blur_v->set_uniform(uniform(m_blur_v.get(), "invres"), ix, iy);
    unit_quad();
    m_blur_v->deactivate();
    glBindTexture(GL_TEXTURE_2D, 0);
    m_sm_fb->unbind();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}

// Starts the pass that writes the occlusion texture. Without the textures it does nothing and
// leaves m_texgen_active false, which turns set_obj2world() and end_texgen_pass() into no-ops.
void Ogl_dynamic_ibl::begin_texgen_pass()
{
    if (!m_result_fb || !m_shadowmaps)
        return;
    m_texgen->activate();
    m_result_fb->bind();
    // nmaps sets both the loop count and the slice coordinate in the shader, so it must equal the
    // depth of the 3D texture.
    m_texgen->set_uniform(uniform(m_texgen.get(), "nmaps"), int(m_maps));
    const int location = uniform(m_texgen.get(), "sm_viewproj");
    for (std::size_t i = 0; i < m_viewproj.size(); ++i)
        m_texgen->set_uniform(location + int(i), m_viewproj[i], true);
    get_ogl_ext()->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, m_shadowmaps->get_handle());
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // Pixels that no geometry covers stay zero. The caller's clear colour is put back right after.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    m_texgen_active = true;
}

// Must be called before drawing each object whose matrix differs, as the uniform keeps its last
// value. It is ignored outside the pass, when m_texgen is not the active program.
void Ogl_dynamic_ibl::set_obj2world(const qv::math::Matrix<double, 4, 4>& m)
{
    if (m_texgen_active)
        m_texgen->set_uniform(uniform(m_texgen.get(), "obj2world"), m, false);
}

void Ogl_dynamic_ibl::end_texgen_pass()
{
    if (!m_texgen_active)
        return;
    glBindTexture(GL_TEXTURE_3D, 0);
    m_result_fb->unbind();
    m_texgen->deactivate();
    m_texgen_active = false;
}

// The texture stays owned by this object and is replaced when the result size changes, so callers
// should fetch it anew after set_options(). It is null until a result has been made.
HWLIB::Hw_texture* Ogl_dynamic_ibl::get_result_tex() const
{
    return m_result;
}

// These names and sources repeat the ones in initialize() and must be changed together with them.
// A null entry marks a program without its own vertex shader.
std::vector<Program_text> Ogl_dynamic_ibl::program_texts()
{
    return {{"dyn.ibl shadowmap generation", nullptr, smgen_frag_src},
            {"dyn.ibl shadowmap blur (h)", nullptr, smblur_horz_frag_src},
            {"dyn.ibl shadowmap blur (v)", nullptr, smblur_vert_frag_src},
            {"dyn.ibl occlusion texture generation", texgen_vert_src, texgen_frag_src}};
}

} // namespace OPENGL
} // namespace QV
