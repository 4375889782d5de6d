/*
 * Renders a light's view of the scene into a texture of distances, scaled linearly from 0 at the
 * near range to 1 at the far range. Lights with one view get a depth texture; point lights get a
 * float cube map, whose faces are drawn into renderbuffers and copied. With the resolution set, a
 * render call creates the texture if needed, loads the light's matrices, activates a depth program
 * and lets the drawer callback draw the casters. It makes either one biased pass or two passes
 * that store the midpoint between the first two surfaces.
 */
#include "opengl/driver/ogl_shadowmap.h"

#include "db/core/access.h"
#include "opengl/glsl/hwshd_glsl_prog.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "opengl/ext/ogl_debug.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace QV {
namespace OPENGL {

namespace {

using Matrix4f = qv::math::Matrix<float, 4, 4>;
using Matrix4d = qv::math::Matrix<double, 4, 4>;

// Share of the nearest corner's distance used as near: a corner 10 away gives a near of 9.9.
const double NEAR_MARGIN = 0.99;

// gl_ModelViewMatrix holds the light's matrix here, so position is the vertex as seen from the
// light. No normal is passed, as the midpoint programs use no slope.
const char* const glsl_vert_prog_lin_depth = R"(#version 120
varying vec4 position;
void main()
{
    position = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
}
)";

const char* const glsl_vert_prog = R"(#version 120
varying vec4 position;
varying vec3 normal;
void main()
{
    position = gl_ModelViewMatrix * gl_Vertex;
    normal = gl_NormalMatrix * gl_Normal;
    gl_Position = ftransform();
}
)";

// A fragment without a usable normal is taken as facing the light, so it gets no slope bias
// rather than an undefined depth.
#define SHADOW_SLOPE                                                              \
    "    float c = 1.0;\n"                                                        \
    "    if (dot(normal, normal) > 1e-20 && dot(position.xyz, position.xyz) > 1e-20)\n" \
    "        c = dot(normalize(position.xyz), normalize(normal));\n"              \
    "    float slope = abs(dyn_bias * (1.01 / (0.01 + c * c) - 1.0));\n"

// Depth is the distance scaled to the range: with near 2, far 10 and factor 1/8, a distance of 4
// gives 0.25. The slope term grows as light grazes the surface: c 1 gives 1.01 / 1.01 - 1 = 0, c 0
// gives 1.01 / 0.01 - 1 = 100 times dyn_bias. Parallel light has no single origin, so is_ortho
// takes the distance along the view axis.
const char* const glsl_frag_prog_lin_depth_with_bias =
    "#version 120\n"
    "varying vec4 position;\n"
    "varying vec3 normal;\n"
    "uniform float near;\n"
    "uniform float factor;\n"
    "uniform float dyn_bias;\n"
    "uniform float sm_bias;\n"
    "uniform bool is_ortho;\n"
    "void main()\n"
    "{\n"
    "    float len = is_ortho ? -position.z : length(position.xyz);\n"
    "    float d = (len - near) * factor;\n" SHADOW_SLOPE
    "    gl_FragDepth = d + 0.1 * slope + sm_bias;\n"
    "}\n";

// First midpoint pass: no bias is added, because the second pass moves the stored depth away from
// the surface instead.
const char* const glsl_frag_prog_lin_depth_first = R"(#version 120
varying vec4 position;
uniform float near;
uniform float factor;
uniform bool is_ortho;
void main()
{
    float len = is_ortho ? -position.z : length(position.xyz);
    gl_FragDepth = (len - near) * factor;
}
)";

// Second midpoint pass, over the same casters: surfaces not clearly behind the first are thrown
// out, and the nearest midpoint of the rest wins. A first depth of 0.2 and a second of 0.6 store
// 0.4. A texel with a single surface keeps the cleared value. res_recipr is 1 / resolution, so
// each fragment reads the texel at its own place.
const char* const glsl_frag_prog_lin_depth_second = R"(#version 120
varying vec4 position;
uniform float near;
uniform float factor;
uniform bool is_ortho;
uniform sampler2D depth_map;
uniform float res_recipr;
void main()
{
    float len = is_ortho ? -position.z : length(position.xyz);
    float z0 = texture2D(depth_map, gl_FragCoord.xy * res_recipr).r;
    float d = (len - near) * factor;
    // Beyond the depth range: the first surface itself never wins the second pass.
    gl_FragDepth = d - z0 < 0.001 ? 4.0 : (z0 + d) * 0.5;
}
)";

// Stores the distance as a colour and leaves the depth test to the projected depth, which orders
// surfaces along one ray the same way. sm_bias is multiplied by factor here, so it is a length in
// the light's view; the depth-writing program adds it to the scaled depth as it is.
const char* const glsl_frag_prog_lin_depth_with_bias_to_color =
    "#version 120\n"
    "varying vec4 position;\n"
    "varying vec3 normal;\n"
    "uniform float near;\n"
    "uniform float factor;\n"
    "uniform float dyn_bias;\n"
    "uniform float sm_bias;\n"
    "void main()\n"
    "{\n"
    "    float len = length(position.xyz);\n"
    "    float d = (len - near) * factor;\n" SHADOW_SLOPE
    "    gl_FragColor = vec4(d + 0.5 * sqrt(slope) * len + sm_bias * factor);\n"
    "}\n";

// All four channels get the value, so the alpha channel that is copied holds it in either
// renderbuffer format.
const char* const glsl_frag_prog_lin_depth_first_to_color = R"(#version 120
varying vec4 position;
uniform float near;
uniform float factor;
void main()
{
    gl_FragColor = vec4((length(position.xyz) - near) * factor);
}
)";

// Reads the first pass's distance from alpha. A surface at that distance gets a depth beyond the
// range and loses. For the others gl_FragDepth repeats the ordinary depth, because a shader that
// writes it on one branch must write it on all. Distances 0.3 and 0.5 store 0.4.
const char* const glsl_frag_prog_lin_depth_second_to_color = R"(#version 120
varying vec4 position;
uniform float near;
uniform float factor;
uniform sampler2D depth_map;
uniform float res_recipr;
void main()
{
    float z0 = texture2D(depth_map, gl_FragCoord.xy * res_recipr).a;
    float z1 = (length(position.xyz) - near) * factor;
    if (z1 - z0 < 0.0001 || z0 <= 0.0)
        gl_FragDepth = 1e37;
    else
        gl_FragDepth = gl_FragCoord.z;
    gl_FragColor = vec4(z0 + 0.5 * (z1 - z0));
}
)";

struct Program_source {
    const char* vertex;
    const char* fragment;
    const char* name;
};

// program() indexes this table and m_programs with the same value, so the entries must keep the
// order of the Program values.
const Program_source PROGRAMS[] = {
    {glsl_vert_prog, glsl_frag_prog_lin_depth_with_bias, "Shadow map shader"},
    {glsl_vert_prog_lin_depth, glsl_frag_prog_lin_depth_first, "Woo shadow map shader (first pass)"},
    {glsl_vert_prog_lin_depth, glsl_frag_prog_lin_depth_second, "Woo shadow map shader (second pass)"},
    {glsl_vert_prog, glsl_frag_prog_lin_depth_with_bias_to_color, "Shadow map shader (point light)"},
    {glsl_vert_prog_lin_depth, glsl_frag_prog_lin_depth_first_to_color,
     "Woo shadow map shader (first pass, point light)"},
    {glsl_vert_prog_lin_depth, glsl_frag_prog_lin_depth_second_to_color,
     "Woo shadow map shader (second pass, point light)"},
};

// Only one GPU thread at a time draws a light view when the configuration says occlusion
// queries must not run on several GPUs at once.
std::mutex& shadow_map_lock()
{
    // A function-local static is created once, even with several threads, and is shared by all
    // instances in the process.
    static std::mutex lock;
    return lock;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Matrix4f to_float(const Matrix4d& m)
{
    Matrix4f f;
    for (std::size_t k = 0; k < 16; ++k)
        f[k] = float(m[k]);
    return f;
}

Matrix4d to_double(const Matrix4f& m)
{
    Matrix4d d;
    for (std::size_t k = 0; k < 16; ++k)
        d[k] = m[k];
    return d;
}

// The point p (row vector) times m, divided by w unless w is exactly 0 or 1.
void transform(const Matrix4f& m, const float p[3], double out[3])
{
    double w = m(3, 3);
    for (std::size_t i = 0; i < 3; ++i)
        w += double(p[i]) * m(i, 3);
    for (std::size_t j = 0; j < 3; ++j) {
        double v = m(3, j);
        for (std::size_t i = 0; i < 3; ++i)
            v += double(p[i]) * m(i, j);
        out[j] = (w != 0.0 && w != 1.0) ? v / w : v;
    }
}

// Looks the location up by name at each call. The callers activate the program first, since OpenGL
// sets uniforms on the active one.
void set(HWSHADER::Hwshd_glsl_prog* program, const char* name, float value)
{
    program->set_uniform(program->get_uniform_location(name), value);
}

void set(HWSHADER::Hwshd_glsl_prog* program, const char* name, bool value)
{
    program->set_uniform(program->get_uniform_location(name), value);
}

// Samplers take their texture unit as an integer, so depth_map must go through this overload: pass
// 0, not 0.0f.
void set(HWSHADER::Hwshd_glsl_prog* program, const char* name, int value)
{
    program->set_uniform(program->get_uniform_location(name), value);
}

// The nearest surface wins whatever state the frame left: the maps' values depend on it.
void depth_state()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

} // namespace

// Copies what the renderer needs from the scene's light, so that the drawing overloads work
// without database access. The position is the translation row of obj2world. On false, for a
// missing record, transaction, tag or element, out is left untouched.
bool shadow_light_of(const TRAVERSE::Access_leaf_light& light, DB::Transaction* transaction, Shadow_light* out)
{
    const TRAVERSE::Leaf_light* leaf = light.get_record();
    if (!leaf || !transaction || !leaf->m_tag.is_valid())
        return false;
    DB::Access<LIGHT::Light> element(DB::Typed_tag<LIGHT::Light>(leaf->m_tag), transaction);
    if (!element.get_ptr())
        return false;
    out->type = int(element->get_type());
    out->spread = element->get_spread();
    out->world_to_light = leaf->m_world2light;
    const Matrix4d& m = leaf->m_obj2world;
    out->origin = qv::math::Vector<double, 3>(m(3, 0), m(3, 1), m(3, 2));
    out->shmap_type = leaf->m_shmap_type;
    return true;
}

namespace {

qv::math::Bbox<float, 3> scene_box(const HWLIB::Scene_context& context)
{
    const SCENE::Bbox& b = context.get_access_scene().get_scene().m_bbox;
    return qv::math::Bbox<float, 3>(qv::math::Vector<float, 3>(b.min.x, b.min.y, b.min.z),
                                    qv::math::Vector<float, 3>(b.max.x, b.max.y, b.max.z));
}

} // namespace

// Translates the scene's light and box and hands over to the overload that draws. A light that
// cannot be resolved leaves the record as it was.
void Ogl_shadowmap::render_shadowmap(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                                     const TRAVERSE::Access_leaf_light& light, HWLIB::Hw_light_shadowmap& record)
{
    Shadow_light description;
    if (shadow_light_of(light, context.get_transaction(), &description))
        render_shadowmap(scene_box(context), bvh, description, record);
}

void Ogl_shadowmap::render_point_light(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                                       const TRAVERSE::Access_leaf_light& light, HWLIB::Hw_light_shadowmap& record)
{
    Shadow_light description;
    if (shadow_light_of(light, context.get_transaction(), &description))
        render_point_light(scene_box(context), bvh, description, record);
}

// Needs a current OpenGL context for its queries. A failed query leaves the limit at 0, which
// makes every resolution 0, and the render calls then return at once.
Ogl_shadowmap::Ogl_shadowmap(Ogl_rc* rc) : HWLIB::Hw_shadowmap(rc ? rc->get_shd_manager() : nullptr), m_rc(rc)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    m_max_texture_size = unsigned(std::max(limit, 0));
    limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    m_max_renderbuffer_size = unsigned(std::max(limit, 0));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    m_vendor_ati = vendor && (std::string(vendor).find("ATI") != std::string::npos ||
                              std::string(vendor).find("AMD") != std::string::npos);
}

// Frees the record textures too, although the lights' records may still point to them, so no
// record may use its texture afterwards. The framebuffer lets go of its renderbuffers before they
// are released. The texture manager and the context must still be alive.
Ogl_shadowmap::~Ogl_shadowmap()
{
    free_texture(m_intermediate_depth);
    free_texture(m_intermediate_color);
    for (Ogl_texture* texture : m_record_textures)
        if (texture_manager())
            texture_manager()->free_texture_buffer(texture);
    m_record_textures.clear();
    for (auto& program : m_programs)
        program.reset();
    if (m_framebuffer_obj_point)
        m_framebuffer_obj_point->detach_all();
    m_depth_renderbuffer.reset();
    m_color_renderbuffer.reset();
    m_framebuffer_obj.reset();
    m_framebuffer_obj_point.reset();
}

const Ogl_extensions* Ogl_shadowmap::get_ogl_ext() const
{
    return m_rc ? m_rc->get_ogl_ext() : nullptr;
}

Ogl_texture_manager* Ogl_shadowmap::texture_manager() const
{
    return m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
}

// Takes the pointer by reference and clears it even without a manager, so it cannot be freed
// twice.
void Ogl_shadowmap::free_texture(Ogl_texture*& texture)
{
    if (texture && texture_manager())
        texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

// Gives a record's texture back. It must leave m_record_textures as well, or the destructor would
// free it a second time. free_texture clears only the local copy of the pointer, hence the reset
// of the record.
void Ogl_shadowmap::release(HWLIB::Hw_light_shadowmap& record)
{
    auto* texture = static_cast<Ogl_texture*>(record.m_texture);
    if (!texture)
        return;
    m_record_textures.erase(std::remove(m_record_textures.begin(), m_record_textures.end(), texture),
                            m_record_textures.end());
    free_texture(texture);
    record.m_texture = nullptr;
}

// Builds a program at its first use and keeps it. m_programs stays the owner, so callers must not
// delete the pointer.
HWSHADER::Hwshd_glsl_prog* Ogl_shadowmap::program(Program which)
{
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog>& slot = m_programs[which];
    if (!slot) {
        slot.reset(new HWSHADER::Hwshd_glsl_prog(get_ogl_ext(), PROGRAMS[which].name));
        slot->create_program_from_string(PROGRAMS[which].vertex, PROGRAMS[which].fragment, nullptr, true);
    }
    return slot.get();
}

// Caps the size at what textures and renderbuffers allow: 8192 requested with limits of 16384 and
// 4096 gives 4096. A texture of another size is released, and the next render creates one that
// fits. At resolution 0 rendering draws nothing.
void Ogl_shadowmap::set_shadowmap_texture_resolution(unsigned requested, HWLIB::Hw_light_shadowmap& record) const
{
    const unsigned resolution = std::min(requested, std::min(m_max_texture_size, m_max_renderbuffer_size));
    if (record.m_texture && resolution != record.m_resolution) {
        // The texture goes back at the next render, where the set can reach the manager.
        const_cast<Ogl_shadowmap*>(this)->release(record);
    }
    record.m_resolution = resolution;
}

// A positive bias, or a shmap_type other than 0, selects the single biased pass. Type 0 lights
// need in addition the vendor flag found in the constructor. The negated comparison makes a NaN
// bias count as no bias.
bool Ogl_shadowmap::uses_midpoint_map(const HWLIB::Hw_light_shadowmap& record, const Shadow_light& light) const
{
    const bool midpoint = !(record.m_bias > 0.0f) && light.shmap_type == 0;
    return light.type == 0 ? midpoint && m_vendor_ati : midpoint;
}

// Finds the near and far range that holds the box as seen through m, looking along negative z.
// Near is measured along the axis and far as the true distance to a corner, because perspective
// maps store true distances: a box from z -10 to -20 with x and y from -3 to 3 gives 9.9 and about
// 20.45.
std::pair<float, float> Ogl_shadowmap::get_clip_min_max(const qv::math::Bbox<float, 3>& box, const Matrix4f& m)
{
    double nearest = 9e37, farthest = 0.0;
    bool behind = false, in_front = false;
    for (unsigned c = 0; c < 8; ++c) {
        const float p[3] = {(c & 4) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                            (c & 1) ? box.max[2] : box.min[2]};
        double q[3];
        transform(m, p, q);
        if (q[2] < 0.0) {
            in_front = true;
            const double distance = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            nearest = std::min(nearest, -q[2]);
            farthest = std::max(farthest, std::max(-q[2], distance));
        } else {
            behind = true;
        }
    }
    double n, f = farthest;
    // The whole box is behind the light: there is nothing to draw, and 1 to 1.0001 is merely a
    // valid range.
    if (!in_front) {
        n = 1.0;
    } else if (behind) {
        // The light sits inside or beside the box: casters may come arbitrarily close, and
        // the maps store linear depth, so a small near costs no precision.
        n = std::max(farthest * 1e-4, 1e-6);
    } else {
        // A little short of the nearest corner: a caster face lying in the near plane
        // would otherwise be clipped away in parts.
        n = std::max(nearest * NEAR_MARGIN, std::max(farthest * 1e-4, 1e-6));
    }
    // Callers invert far - near, so the range must not be empty.
    if (!(f > n))
        f = n + 0.0001;
    float near_f = float(n), far_f = float(f);
    // A box or matrix out of any range a view can fit gives the degenerate range rather than
    // infinities, which the depth programs would turn into NaN depths.
    if (!std::isfinite(near_f) || !std::isfinite(far_f) || !(near_f > 0.0f))
        return std::make_pair(1.0f, 1.0001f);
    // Far must stay above near once both are floats, or 1/(far - near) is infinite.
    if (!(far_f > near_f))
        far_f = std::nextafter(near_f, std::numeric_limits<float>::infinity());
    return std::make_pair(near_f, far_f);
}

// Turns the light's view towards one cube face, in OpenGL's face order +x, -x, +y, -y, +z, -z and
// with its orientation of each face image. For face 0, (5, 1, 2) becomes (-2, -1, -5): negative z,
// so +x lies ahead. Numbers outside 0 to 5 are clamped.
Matrix4f Ogl_shadowmap::face_rotation(int face)
{
    // For each output axis: the light-view axis it takes and its sign.
    static const int AXIS[6][3] = {{2, 1, 0}, {2, 1, 0}, {0, 2, 1}, {0, 2, 1}, {0, 1, 2}, {0, 1, 2}};
    static const float SIGN[6][3] = {{-1, -1, -1}, {1, -1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, 1}};
    Matrix4f f;
    const int k = std::min(std::max(face, 0), 5);
    for (int out = 0; out < 3; ++out)
        f(std::size_t(AXIS[k][out]), std::size_t(out)) = SIGN[k][out];
    f(3, 3) = 1.0f;
    return f;
}

Matrix4d Ogl_shadowmap::light_projection(const Shadow_light& light, float n_, float f_, unsigned resolution,
                                         double diagonal)
{
    // Ranges and windows that no projection can take (hostile light settings) are narrowed to
    // the nearest that can: a positive near below far, a cone between a hair and a half turn.
    double n = n_, f = f_;
    if (!(n > 0.0) || !std::isfinite(n))
        n = 1.0;
    if (!(f > n) || !std::isfinite(f))
        f = n * (1.0 + 1e-6) + 1e-4;
    const double r = resolution > 0 ? double(resolution) : 1.0;
    const bool perspective = light.type == 0 || light.type == 1;
    double s;
    // s is the width of the window at the near plane; twice near gives a cube face exactly 90
    // degrees.
    if (light.type == 0) {
        s = 2.0 * n;
    } else if (light.type == 1) {
        // spread is the cosine of the half angle: 0.5 gives 60 degrees and a width of 3.46 times
        // near. The cap at 1.5621, about 89.5 degrees, keeps the tangent in bounds. NaN and
        // infinity are read as 0.5.
        const double spread = std::isfinite(light.spread) ? double(light.spread) : 0.5;
        const double half_angle = std::min(std::max(std::acos(std::min(std::max(spread, -1.0), 1.0)), 1e-4), 1.5621);
        s = 2.0 * std::tan(half_angle) * n;
    } else {
        // The box diagonal covers the box from any direction, so a parallel light needs no fitting
        // to its orientation.
        s = diagonal > 1e-6 && std::isfinite(diagonal) ? diagonal : 1.0;
    }
    // The window is shifted by half a texel, not widened, so at an even resolution the view axis
    // hits the centre of a texel and not a border. With s 2 and r 4, d is 0.5 and the window runs
    // from -1.25 to 0.75: 0 falls at 2.5 texels.
    const double d = s / r;
    const double left = -(s + d) / 2, right = (s - d) / 2, bottom = left, top = right;
    // The OpenGL matrix for column vectors, then transposed into row vectors.
    Matrix4d g;
    if (perspective) {
        g(0, 0) = 2 * n / (right - left);
        g(0, 2) = (right + left) / (right - left);
        g(1, 1) = 2 * n / (top - bottom);
        g(1, 2) = (top + bottom) / (top - bottom);
        // The projection's own depth serves clipping and the point-light depth test; the stored
        // distances come from the programs.
        g(2, 2) = -(f + n) / (f - n);
        g(2, 3) = -2 * f * n / (f - n);
        g(3, 2) = -1;
    } else {
        g(0, 0) = 2 / (right - left);
        g(0, 3) = -(right + left) / (right - left);
        g(1, 1) = 2 / (top - bottom);
        g(1, 3) = -(top + bottom) / (top - bottom);
        g(2, 2) = -2 / (f - n);
        g(2, 3) = -(f + n) / (f - n);
        g(3, 3) = 1;
    }
    Matrix4d p;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            p(i, j) = g(j, i);
    return p;
}

// Sets up one light view: it loads OpenGL's matrices and fills the record's frustum, texture
// matrix and the range for the face. record.m_resolution must be set before. The loaded matrices
// replace the caller's and are not put back here.
void Ogl_shadowmap::set_light_matrix(const qv::math::Bbox<float, 3>& box, const Shadow_light& light,
                                     HWLIB::Hw_light_shadowmap& record, int face)
{
    Matrix4f l = to_float(light.world_to_light);
    if (light.type == 0)
        l = l * face_rotation(face);
    std::pair<float, float> range = get_clip_min_max(box, l);
    if (light.type == 0) {
        // All six faces take one range: where a lookup's face is a tie between two, the
        // stored distance then means the same whichever face the hardware reads.
        for (int other = 0; other < 6; ++other) {
            const std::pair<float, float> r = get_clip_min_max(box, to_float(light.world_to_light) * face_rotation(other));
            range.first = std::min(range.first, r.first);
            range.second = std::max(range.second, r.second);
        }
    }
    if (light.type == 3) {
        const float origin[3] = {float(light.origin[0]), float(light.origin[1]), float(light.origin[2])};
        double q[3];
        // Casters behind the light's own plane must not cast, so near moves up to it: a range of 2
        // to 50 with the origin 10 ahead becomes 10 to 50. An origin beyond far leaves the range
        // alone.
        transform(l, origin, q);
        if (-q[2] < range.second)
            range.first = std::max(range.first, float(-q[2]));
        if (!(range.second > range.first))
            range.second = range.first + 0.0001f;
    }
    double diagonal = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double e = double(box.max[i]) - box.min[i];
        diagonal += e * e;
    }
    diagonal = std::sqrt(diagonal);
    const Matrix4f p = to_float(light_projection(light, range.first, range.second, record.m_resolution, diagonal));
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.elements);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(l.elements);
    const Matrix4f vp = l * p;
    record.m_frustum.init(to_double(vp));
    // Maps clip coordinates to texture coordinates, x times 0.5 plus 0.5, so -1 goes to 0 and 1
    // stays 1.
    Matrix4f b;
    b(0, 0) = b(1, 1) = b(2, 2) = 0.5f;
    b(3, 0) = b(3, 1) = b(3, 2) = 0.5f;
    b(3, 3) = 1.0f;
    const Matrix4f t = vp * b;
    std::copy(t.elements, t.elements + 16, record.m_texture_matrix);
    const int k = std::min(std::max(face, 0), 5);
    record.m_near_far[k][0] = range.first;
    record.m_near_far[k][1] = range.second;
}

// Hands the light view to the drawer callback. eye and direction come from the inverse of the
// light's matrix, whose row 3 is the light's position and whose negated row 2 is the way it looks.
// For a cube face they describe the unturned light; the turn is in world_to_clip and the frustum.
// A matrix without an inverse leaves them at their defaults.
void Ogl_shadowmap::render_scene(HWLIB::Bvh_oc* bvh, const Shadow_light& light,
                                 const HWLIB::Hw_light_shadowmap& record, int face)
{
    Matrix4d inverse = light.world_to_light;
    Light_view view;
    if (qv::math::Matrix_inverter<double>::invert(inverse)) {
        view.eye = qv::math::Vector<double, 3>(inverse(3, 0), inverse(3, 1), inverse(3, 2));
        view.direction = qv::math::Vector<double, 3>(-inverse(2, 0), -inverse(2, 1), -inverse(2, 2));
    }
    view.face = face;
    view.near_distance = record.m_near_far[std::min(std::max(face, 0), 5)][0];
    // Points into the record, so the drawer must not keep the view after it returns.
    view.frustum = &record.m_frustum;
    // The light's matrices as set_light_matrix loaded them; OpenGL's column-major arrays read
    // row by row are the row-vector matrices.
    Matrix4d modelview, projection;
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview.elements);
    glGetDoublev(GL_PROJECTION_MATRIX, projection.elements);
    view.world_to_clip = modelview * projection;
    if (!m_drawer)
        return;
    if (m_draw_unlocked) {
        m_drawer(bvh, view);
    } else {
        std::lock_guard<std::mutex> hold(shadow_map_lock());
        m_drawer(bvh, view);
    }
}

// Uses nearest filtering, because a mean of two distances may lie on neither surface. A failed
// creation returns the buffer to the manager and gives null.
Ogl_texture* Ogl_shadowmap::make_float_texture(GLenum target, int size)
{
    Ogl_texture_manager* manager = texture_manager();
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, target, HWLIB::PIXFMT_A32F, unsigned(size), unsigned(size), 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

Ogl_texture* Ogl_shadowmap::create_texture(int hw_format, int size)
{
    Ogl_texture_manager* manager = texture_manager();
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, GL_TEXTURE_2D, hw_format, unsigned(size), unsigned(size), 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    // Comparison is off and depth is read as luminance, so sampler2D returns the stored depth in
    // r, where the second pass looks for it.
    texture->set_parameter(GL_DEPTH_TEXTURE_MODE, int(GL_LUMINANCE));
    texture->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_NONE));
    GLint bits = 0, format = 0;
    if (const Ogl_extensions* ext = get_ogl_ext()) {
        ext->glGetTextureLevelParameterivEXT(texture->get_handle(), GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
        ext->glGetTextureLevelParameterivEXT(texture->get_handle(), GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT,
                                             &format);
    }
    OGL_INFO(GPU, "Created depth texture with bit depth %d, format %s.", bits, gl_enum_to_string(GLenum(format)));
    return texture;
}

int Ogl_shadowmap::depth_format() const
{
    const Ogl_extensions* ext = get_ogl_ext();
    return ext && ext->is_supported("GL_ARB_depth_buffer_float") ? HWLIB::PIXFMT_D32F : HWLIB::PIXFMT_D32;
}

// Creates a depth texture and attaches it once just to learn whether the framebuffer accepts the
// format. The trial attachment is removed before the result is judged, so a rejected texture is
// not freed while still attached. The caller has to keep track of the result.
Ogl_texture* Ogl_shadowmap::create_depth_texture_render_target(Ogl_framebuffer* framebuffer, int size)
{
    const int format = depth_format();
    Ogl_texture* texture = create_texture(format, size);
    if (!texture)
        return nullptr;
    framebuffer->attach_render_target(GL_DEPTH_ATTACHMENT, std::make_shared<Ogl_rendertexture>(m_rc, texture, 1));
    const bool complete = framebuffer->is_complete();
    framebuffer->detach_render_target(GL_DEPTH_ATTACHMENT);
    if (!complete) {
        texture_manager()->free_texture_buffer(texture);
        OGL_INFO(GPU, "No appropriate depth format can be used for rendering depth to texture.");
        return nullptr;
    }
    OGL_INFO(GPU, "Using 32-bit%s depth texture as render texture for shadow mapping.",
             format == HWLIB::PIXFMT_D32F ? " float" : "");
    return texture;
}

// Copies the drawn alpha values into the texture, one cube face per call. The six face targets
// have consecutive values, so adding the face number picks the right one. The texture must not be
// larger than the framebuffer, or the texels outside would be undefined.
void Ogl_shadowmap::copy_texture(Ogl_texture* texture, unsigned face)
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (!texture || !ext || !m_framebuffer_obj_point)
        return;
    if (!m_framebuffer_obj_point->begin_readback(GL_COLOR_BUFFER_BIT, GL_COLOR_ATTACHMENT0))
        return;
    const GLenum target =
        texture->get_target() == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face % 6) : texture->get_target();
    ext->glCopyTextureImage2DEXT(texture->get_handle(), target, 0, GL_ALPHA32F_ARB, 0, 0,
                                 GLsizei(texture->get_width()), GLsizei(texture->get_height()), 0);
    m_framebuffer_obj_point->end_readback();
}

// Draws the view of a light that needs only one into its depth texture. The texture is created at
// first use and kept. Its size is not compared with the resolution again, because the resolution
// setter releases it when the size changes.
void Ogl_shadowmap::render_shadowmap(const qv::math::Bbox<float, 3>& box, HWLIB::Bvh_oc* bvh, const Shadow_light& light,
                                     HWLIB::Hw_light_shadowmap& record)
{
    if (!bvh || record.m_resolution == 0)
        return;
    if (!m_framebuffer_obj)
        m_framebuffer_obj.reset(new Ogl_framebuffer(m_rc, "m_framebuffer_obj (Ogl_shadowmap::render_shadowmap())"));
    const double start = now();
    const int r = int(record.m_resolution);
    OGL_VSTAT(GPU, "Rendering a depth shadowmap (%dx%d)", r, r);
    const Ogl_extensions* ext = get_ogl_ext();
    // The second pass binds its input to unit 0 and sets depth_map to 0, so this unit must be the
    // active one.
    ext->glActiveTexture(GL_TEXTURE0);
    if (!record.m_texture) {
        Ogl_texture* texture = create_depth_texture_render_target(m_framebuffer_obj.get(), r);
        // Without a depth format there is nothing to draw into: the light keeps no map.
        if (!texture)
            return;
        record.m_texture = texture;
        m_record_textures.push_back(texture);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    auto* map = static_cast<Ogl_texture*>(record.m_texture);
    auto target = std::make_shared<Ogl_rendertexture>(m_rc, map, 1);
    glPushAttrib(GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
    glViewport(0, 0, r, r);
    // Must come before the clears below: glClear writes no depth while the depth mask is off.
    depth_state();
    set_light_matrix(box, light, record, 0);
    const bool is_ortho = light.type == 2 || light.type == 3;
    const bool midpoint = uses_midpoint_map(record, light);
    OGL_INFO(GPU, "Woo shadow maps %s", midpoint ? "used." : "not used.");
    // factor turns a distance into the 0 to 1 range. set_light_matrix has just filled m_near_far,
    // so it must run first.
    const float n = record.m_near_far[0][0], factor = 1.0f / (record.m_near_far[0][1] - record.m_near_far[0][0]);
    if (!midpoint) {
        m_framebuffer_obj->attach_render_target(GL_DEPTH_ATTACHMENT, target);
        m_framebuffer_obj->bind();
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // dyn_bias is twice the square of a texel's width in a view from -1 to 1: at 1000 texels 2
        // * 0.002 * 0.002 = 8e-6, and a quarter of that at 2000.
        HWSHADER::Hwshd_glsl_prog* plain = program(PLAIN_2D);
        plain->activate();
        set(plain, "dyn_bias", 2.0f * (2.0f / float(r)) * (2.0f / float(r)));
        set(plain, "sm_bias", record.m_bias);
        set(plain, "near", n);
        set(plain, "factor", factor);
        set(plain, "is_ortho", is_ortho);
        render_scene(bvh, light, record, 0);
        plain->deactivate();
        m_framebuffer_obj->unbind();
        m_framebuffer_obj->detach_render_target(GL_DEPTH_ATTACHMENT);
        OGL_VSTAT(REND, "Generating linearized shadow map: %f seconds\n", now() - start);
    } else {
        // The intermediate texture is shared by all lights and reused while the size stays the
        // same; lights of alternating sizes make it anew each time.
        if (m_intermediate_depth && (int(m_intermediate_depth->get_width()) != r ||
                                     m_intermediate_depth->get_width() != m_intermediate_depth->get_height()))
            free_texture(m_intermediate_depth);
        if (!m_intermediate_depth)
            m_intermediate_depth = create_texture(depth_format(), r);
        bool failed = !m_intermediate_depth;
        if (!failed) {
            m_framebuffer_obj->attach_render_target(GL_DEPTH_ATTACHMENT,
                                                    std::make_shared<Ogl_rendertexture>(m_rc, m_intermediate_depth, 1));
            if (m_framebuffer_obj->bind()) {
                glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                HWSHADER::Hwshd_glsl_prog* first = program(FIRST_2D);
                first->activate();
                set(first, "near", n);
                set(first, "factor", factor);
                set(first, "is_ortho", is_ortho);
                render_scene(bvh, light, record, 0);
                first->deactivate();
                m_framebuffer_obj->unbind();
            } else {
                failed = true;
            }
            // Must be detached before the next pass samples it: reading a texture that is also the
            // render target is undefined.
            m_framebuffer_obj->detach_render_target(GL_DEPTH_ATTACHMENT);
        }
        if (!failed) {
            glBindTexture(GL_TEXTURE_2D, m_intermediate_depth->get_handle());
            m_framebuffer_obj->attach_render_target(GL_DEPTH_ATTACHMENT, target);
            if (m_framebuffer_obj->bind()) {
                glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                HWSHADER::Hwshd_glsl_prog* second = program(SECOND_2D);
                second->activate();
                set(second, "depth_map", 0);
                set(second, "near", n);
                set(second, "factor", factor);
                set(second, "res_recipr", 1.0f / float(r));
                set(second, "is_ortho", is_ortho);
                render_scene(bvh, light, record, 0);
                second->deactivate();
                m_framebuffer_obj->unbind();
            } else {
                failed = true;
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            m_framebuffer_obj->detach_render_target(GL_DEPTH_ATTACHMENT);
        }
        if (failed)
            OGL_ERROR(REND, 581, "Shadowmap rendering failed.\n");
        else
            OGL_VSTAT(REND, "Generating linearized Woo shadow map: %f seconds\n", now() - start);
    }
    glPopAttrib();
}

// Draws all six faces of a point light. Each is rendered into renderbuffers shared by all point
// lights and copied to the cube map before the next face clears them.
void Ogl_shadowmap::render_point_light(const qv::math::Bbox<float, 3>& box, HWLIB::Bvh_oc* bvh, const Shadow_light& light,
                                       HWLIB::Hw_light_shadowmap& record)
{
    if (record.m_resolution == 0)
        return;
    if (!m_framebuffer_obj_point)
        m_framebuffer_obj_point.reset(
            new Ogl_framebuffer(m_rc, "m_framebuffer_obj_point (Ogl_shadowmap::render_point_light())"));
    const double start = now();
    const int r = int(record.m_resolution);
    if (!record.m_texture) {
        Ogl_texture* texture = make_float_texture(GL_TEXTURE_CUBE_MAP, r);
        if (!texture)
            return;
        record.m_texture = texture;
        m_record_textures.push_back(texture);
    }
    const Ogl_extensions* ext = get_ogl_ext();
    // Depth and colour buffers are replaced together so that they always have one common size, and
    // the old ones are detached before the new ones take their places.
    if (!m_depth_renderbuffer || m_depth_renderbuffer->width() != r || m_depth_renderbuffer->height() != r) {
        m_framebuffer_obj_point->detach_all();
        const bool float_depth = ext->is_supported("GL_ARB_depth_buffer_float");
        m_depth_renderbuffer = std::make_shared<Ogl_renderbuffer>(
            m_rc, Ogl_pixmap_format(float_depth ? HWLIB::PIXFMT_D32F : HWLIB::PIXFMT_D32, ext, ATTR::TYPE_ILLEGAL), r, r, 1);
        m_framebuffer_obj_point->attach_render_target(GL_DEPTH_ATTACHMENT, m_depth_renderbuffer);
        m_color_renderbuffer.reset();
        if (float_depth) {
            m_color_renderbuffer = std::make_shared<Ogl_renderbuffer>(
                m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_A32F, ext, ATTR::TYPE_ILLEGAL), r, r, 1);
            m_framebuffer_obj_point->attach_render_target(GL_COLOR_ATTACHMENT0, m_color_renderbuffer);
            // Drivers that cannot draw into a single alpha channel get the four-channel form.
            if (!m_framebuffer_obj_point->is_complete()) {
                m_framebuffer_obj_point->detach_render_target(GL_COLOR_ATTACHMENT0);
                m_color_renderbuffer.reset();
            }
        }
        if (!m_color_renderbuffer) {
            m_color_renderbuffer = std::make_shared<Ogl_renderbuffer>(
                m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_R32G32B32A32F, ext, ATTR::TYPE_ILLEGAL), r, r, 1);
            m_framebuffer_obj_point->attach_render_target(GL_COLOR_ATTACHMENT0, m_color_renderbuffer);
        }
    }
    glPushAttrib(GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
    glViewport(0, 0, r, r);
    depth_state();
    const bool midpoint = uses_midpoint_map(record, light);
    OGL_INFO(GPU, "Woo shadow maps %s for point lights.", midpoint ? "used" : "not used");
    HWSHADER::Hwshd_glsl_prog* last = nullptr;
    HWSHADER::Hwshd_glsl_prog* first = nullptr;
    if (midpoint) {
        if (m_intermediate_color && int(m_intermediate_color->get_width()) != r)
            free_texture(m_intermediate_color);
        if (!m_intermediate_color)
            m_intermediate_color = create_texture(HWLIB::PIXFMT_A32F, r);
        first = program(FIRST_POINT);
        last = program(SECOND_POINT);
        // These values are the same for all faces and stay in the program after deactivate, so
        // they are set once; near and factor follow per face.
        last->activate();
        set(last, "depth_map", 0);
        set(last, "res_recipr", 1.0f / float(r));
        last->deactivate();
    } else {
        last = program(PLAIN_POINT);
        last->activate();
        set(last, "dyn_bias", 2.0f * (2.0f / float(r)) * (2.0f / float(r)));
        set(last, "sm_bias", record.m_bias);
        last->deactivate();
    }
    m_framebuffer_obj_point->bind();
    // The glPushAttrib above does not include the colour buffer group, so the clear colour is
    // saved and restored by hand.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // A texel no caster covers reads as the far end of the range: nothing is in shadow there.
    glClearColor(1, 1, 1, 1);
    for (int face = 0; face < 6; ++face) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_light_matrix(box, light, record, face);
        const float n = record.m_near_far[face][0], factor = 1.0f / (record.m_near_far[face][1] - n);
        GLint previous = 0;
        if (midpoint && m_intermediate_color) {
            first->activate();
            set(first, "near", n);
            set(first, "factor", factor);
            render_scene(bvh, light, record, face);
            first->deactivate();
            // The first surface's distances go to the intermediate texture.
            if (m_framebuffer_obj_point->begin_readback(GL_COLOR_BUFFER_BIT, GL_COLOR_ATTACHMENT0)) {
                ext->glCopyTextureImage2DEXT(m_intermediate_color->get_handle(), GL_TEXTURE_2D, 0, GL_ALPHA32F_ARB, 0, 0,
                                             r, r, 0);
                m_framebuffer_obj_point->end_readback();
            }
            // The second pass draws into the same renderbuffers, so the first result must have
            // been copied before this clear.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ext->glActiveTexture(GL_TEXTURE0);
            // The texture binding is not covered by that glPushAttrib either, so it is put back
            // after the second pass.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            glBindTexture(GL_TEXTURE_2D, m_intermediate_color->get_handle());
        }
        last->activate();
        set(last, "factor", factor);
        set(last, "near", n);
        render_scene(bvh, light, record, face);
        last->deactivate();
        if (midpoint && m_intermediate_color)
            glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        copy_texture(static_cast<Ogl_texture*>(record.m_texture), unsigned(face));
    }
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    m_framebuffer_obj_point->unbind();
    glPopAttrib();
    // Replaces the matrix that set_light_matrix stored for the last face. A cube map is looked up
    // by the direction from the light, so the record needs the unturned world-to-light matrix and
    // no projection.
    const Matrix4f world_to_light = to_float(light.world_to_light);
    std::copy(world_to_light.elements, world_to_light.elements + 16, record.m_texture_matrix);
    OGL_VSTAT(REND, "Generating cube shadow map: %f seconds\n", now() - start);
}

std::vector<Program_text> Ogl_shadowmap::program_texts()
{
    std::vector<Program_text> texts;
    for (const Program_source& p : PROGRAMS)
        texts.push_back({p.name, p.vertex, p.fragment});
    return texts;
}

} // namespace OPENGL
} // namespace QV
