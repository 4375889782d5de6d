/*
 * Draws a scene as a line sketch by peeling it into depth layers, finding the edges of each layer
 * and multiplying the layers into one picture. After initialize, a host may fill the depth mask
 * with the objects in focus; then, as long as requires_pass agrees, it calls prepare_pass, draws
 * the scene and calls finish_pass, and render_illustration composes the result. Two G-buffer
 * textures take turns as target and as previous layer, and the edge maps pile up, one a pass. The
 * pass counter, the depth range and the pixel count of the last edge map tie these steps together.
 */
#include "opengl/driver/ogl_blueprint.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace QV {
namespace OPENGL {

namespace {

// Hands on the eye-space position, because the G-buffer programs measure depth as distance from
// the eye and not as window depth.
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

const char* const glsl_vert_prog_minimum = R"(#version 120
void main()
{
    gl_Position = ftransform();
}
)";

// Writes the normal, turned over on back faces, to the colour and the scaled distance from the eye
// to alpha. With near 2 and factor 0.25 (far 6), a point at distance 3 gets 0.25. Alpha 1 doubles
// as the mark of an empty pixel, which is also what the clear colour of the passes leaves.
const char* const glsl_frag_prog_gbuffer = R"(#version 120
varying vec4 position;
varying vec3 normal;
uniform float near;
uniform float factor;
void main()
{
    float depth = clamp((length(position.xyz) - near) * factor, 0.0, 1.0);
    vec3 n = normalize(normal);
    gl_FragColor = vec4(gl_FrontFacing ? n : -n, depth);
}
)";

// Keeps only what lies behind the layer in depth_map. With a last depth of 0.5, the same surface
// at 0.5 gives 0.499995 and goes, while one at 0.51 gives 0.509995 and stays. Where the last layer
// was empty its alpha is 1, so nothing can pass and the pixel stays empty in later layers.
const char* const glsl_frag_prog_depth_peeled_gbuffer = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
varying vec4 position;
varying vec3 normal;
uniform float near;
uniform float factor;
uniform sampler2DRect depth_map;
void main()
{
    float z0 = texture2DRect(depth_map, gl_FragCoord.xy).a;
    float z1 = clamp((length(position.xyz) - near) * factor, 0.0, 1.0);
    // Not above the last layer: a surface at the nearest depth, 0, would come back in every
    // layer if only a strictly smaller product were discarded.
    if (z1 * 0.99999 <= z0)
        discard;
    vec3 n = normalize(normal);
    gl_FragColor = vec4(gl_FrontFacing ? n : -n, z1);
}
)";

// Multiplies, over the eight neighbours, the agreement of the normals and the closeness of the
// depths. A flat surface gives 1 and 1, hence white; a neighbour at a right angle makes n 0, and a
// depth step of 0.5 makes z at most 0.5, and either gives black. An empty pixel beside a surface
// takes the nearest neighbour's depth, so outlines reach one pixel outwards; with empty pixels all
// round it is discarded.
const char* const glsl_frag_prog_edge_detect = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect g_buffer;
void main()
{
    vec2 p = gl_FragCoord.xy;
    vec4 centre = texture2DRect(g_buffer, p);
    float n = 1.0;
    float z = 1.0;
    float nearest = 1.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            vec4 s = texture2DRect(g_buffer, p + vec2(float(dx), float(dy)));
            n *= dot(s.xyz, centre.xyz);
            z *= 1.0 - abs(s.w - centre.w);
            nearest = min(nearest, s.w);
        }
    float edge = smoothstep(0.5, 0.8, z) * smoothstep(0.5, 0.8, n);
    float d = centre.w;
    if (d == 1.0)
        d = nearest;
    if (d == 1.0)
        discard;
    gl_FragColor = vec4(edge, edge, edge, d);
}
)";

// Paints over the layer wherever an object in focus is in front. The colour equals the clear
// colour of the G-buffer, so edge detection and the next peel both see these pixels as empty. A
// mask depth of 1 means that no object in focus was drawn there.
const char* const glsl_frag_prog_depth_mask_rendering = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect depth_mask;
void main()
{
    float mask = texture2DRect(depth_mask, gl_FragCoord.xy).r;
    if (mask == 1.0)
        discard;
    gl_FragColor = vec4(0.5, 0.5, 0.5, 1.0);
    // Pushed back a little: the objects in focus, drawn with their materials, may come out a
    // few steps off their own layer, which they must not mask.
    gl_FragDepth = min(mask + 1.0 / 65536.0, 1.0);
}
)";

// Formats a number for GLSL source. The classic locale keeps the point as decimal sign; under a
// global locale with a decimal comma, 0.97 would otherwise become two arguments of the vec4.
std::string decimal(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Maps the square from 0 to 1 onto the whole viewport for unit_quad; the vertex program's
// ftransform reads these matrices. Each call needs a matching pop_unit_square, or the matrix
// stacks grow.
void push_unit_square()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Leaves the matrix mode at GL_MODELVIEW, whatever it was before the push.
void pop_unit_square()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace

// Writes the composition program for a fixed number of layers, since each edge map needs a sampler
// of its own. The uniform names edge_map_0 and so on, and objects_in_focus, must match those the
// constructor looks up. A count below 1 is taken as 1.
std::string Blueprint_illustrator::fragment_source(int passes, const qv::math::Color& cue, bool focus)
{
    const int n = std::max(passes, 1);
    // A NaN is no white either.
    const bool tint = !(cue.r == 1.0f) || !(cue.g == 1.0f) || !(cue.b == 1.0f);
    std::string s = "\n#extension GL_ARB_texture_rectangle : enable\n\n";
    if (focus)
        s += "uniform sampler2DRect objects_in_focus;";
    for (int i = 0; i < n; ++i)
        s += "uniform sampler2DRect edge_map_" + std::to_string(i) + ";\n";
    s += "\nvoid main()\n{\n";
    for (int i = 0; i < n; ++i) {
        const std::string e = "edge_" + std::to_string(i);
        s += "    vec4 " + e + " = texture2DRect(edge_map_" + std::to_string(i) + ", gl_FragCoord.xy);\n";
        // The cue darkens each layer that covers the pixel, so depth complexity shows as tone:
        // with a cue of 0.97, three layers without edges give 0.97 cubed, about 0.913. An alpha of
        // 1 means the layer is empty there and must not darken anything. A white cue would change
        // nothing, so its code is left out.
        if (tint)
            s += "    if(" + e + ".w != 1.0) " + e + " *= vec4(" + decimal(cue.r) + ", " + decimal(cue.g) + ", " +
                 decimal(cue.b) + ", 1.0);\n";
    }
    s += "\n    vec4 edge_composition =";
    for (int i = 0; i < n; ++i) {
        s += " edge_" + std::to_string(i);
        if (i + 1 < n)
            s += " * ";
    }
    s += ";\n";
    // The alphas lie between 0 and 1, so their product is 1 only if each layer is empty here. The
    // discard then leaves the white background that render_illustration cleared.
    s += "\n    if(edge_composition.w==1.0) discard;\n";
    // The mask colour buffer is cleared to alpha 0, so any other alpha marks a pixel where an
    // object in focus was drawn.
    if (focus)
        s += "vec4 objects = texture2DRect(objects_in_focus, gl_FragCoord.xy);"
             "\n    if(objects.a!=0.0) edge_composition = edge_composition*objects;\n";
    s += "\n    gl_FragColor = vec4(edge_composition.xyz, 1.0);\n";
    s += "}\n";
    return s;
}

// Compiles the program for the given number of layers and ties sampler i to texture unit i, with
// the objects in focus on unit n, just after the last edge map. A program keeps its uniforms, so
// render_illustration only has to bind textures to the same units.
Blueprint_illustrator::Blueprint_illustrator(int passes, const qv::math::Color& cue, const Ogl_extensions* ext,
                                             bool focus)
{
    const int n = std::max(passes, 1);
    m_locations.assign(std::size_t(n), 0);
    const std::string label = std::string(focus ? "Sketch rendering (Final composition with objects in focus, "
                                                : "Sketch rendering (Final composition, ") +
                              std::to_string(n) + " passes)";
    m_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, label.c_str()));
    const std::string fragment = fragment_source(n, cue, focus);
    m_program->create_program_from_string(glsl_vert_prog_minimum, fragment.c_str(), nullptr, true);
    for (int i = 0; i < n; ++i)
        m_locations[std::size_t(i)] = m_program->get_uniform_location(("edge_map_" + std::to_string(i)).c_str());
    m_program->activate();
    for (int i = 0; i < n; ++i)
        m_program->set_uniform(m_locations[std::size_t(i)], i);
    if (focus)
        m_program->set_uniform(m_program->get_uniform_location("objects_in_focus"), n);
    m_program->deactivate();
}

Blueprint_illustrator::~Blueprint_illustrator() = default;

// Needs a current GL context, because the number of texture units limits how many edge maps one
// composition can read. Framebuffers, programs and textures wait for initialize.
Ogl_blueprint_renderer::Ogl_blueprint_renderer(Ogl_rc* rc, int passes, const qv::math::Color& cue)
    : m_rc(rc), m_cue(cue)
{
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    m_units = std::max(units, 1);
    m_max_passes = bounded(passes, 50);
}

// The framebuffers let go of their attachments first and the render targets that wrap the textures
// go next, so that no wrapper is left when the textures return to the manager.
Ogl_blueprint_renderer::~Ogl_blueprint_renderer()
{
    for (Ogl_framebuffer* f : {m_mask_framebuffer.get(), m_gbuffer_framebuffer.get(), m_edge_framebuffer.get()})
        if (f)
            f->detach_all();
    m_mask_framebuffer.reset();
    m_gbuffer_framebuffer.reset();
    m_edge_framebuffer.reset();
    m_gbuffer_targets[0].reset();
    m_gbuffer_targets[1].reset();
    free_texture(m_mask_depth);
    free_texture(m_mask_colour);
    free_texture(m_gbuffer[0]);
    free_texture(m_gbuffer[1]);
    for (Ogl_texture*& t : m_edge_maps)
        free_texture(t);
    m_illustrators.clear();
}

// Clamps a requested pass count to at least 1 and at most the usable texture units. With 32 units
// and depth masking on, 31 remain, so a request for 40 becomes 31 and one for 0 becomes 1. The
// message number also selects the wording of the warning.
int Ogl_blueprint_renderer::bounded(int requested, int message) const
{
    // The objects in focus take the unit after the last edge map: without a spare unit the
    // composition would name a unit that does not exist.
    const int units = m_depth_masking ? std::max(m_units - 1, 1) : m_units;
    const int wanted = std::max(requested, 1);
    if (units < wanted)
        OGL_WARNING(REND, message,
                    message == 50 ? "The maximum allowed rendering passes is bound by the maximum number of available "
                                    "texture units (on this GPU: %i). Resetting requested maximum number of rendering "
                                    "passes from %i to %i."
                                  : "The maximum allowed rendering passes is bound by the maximum number of available "
                                    "texture units (on this GPU: %i). Re-setting requested maximum number of rendering "
                                    "passes from %i to %i.",
                    units, wanted, units);
    return std::min(units, wanted);
}

// Illustrators exist for each layer count up to the limit, so lowering the limit keeps the present
// set and only a higher one needs a rebuild. Before the first initialize there is nothing to
// rebuild; initialize builds the set with the values stored by then.
void Ogl_blueprint_renderer::set_max_number_of_passes(int passes)
{
    const int n = bounded(passes, 51);
    if (n == m_max_passes)
        return;
    m_max_passes = n;
    if (m_set_up && int(m_illustrators.size()) < n)
        rebuild_illustrators();
}

// The cue is written into the shader source as a constant, so a new colour means compiling the
// illustrators again; an equal colour is spared that.
void Ogl_blueprint_renderer::set_depth_complexity_cue(const qv::math::Color& cue)
{
    const bool same = cue.r == m_cue.r && cue.g == m_cue.g && cue.b == m_cue.b;
    m_cue = cue;
    if (!same && m_set_up)
        rebuild_illustrators();
}

// The composition now needs one more texture unit, so the limit is checked again with the flag
// already set. The mask textures themselves are made by the next initialize, which looks for a
// missing mask colour.
void Ogl_blueprint_renderer::enable_depth_masking()
{
    if (m_depth_masking)
        return;
    m_depth_masking = true;
    m_max_passes = bounded(m_max_passes, 51);
    if (m_set_up)
        rebuild_illustrators();
}

// Swaps back to illustrators without the objects_in_focus sampler. A pass limit that
// enable_depth_masking lowered stays as it is until set_max_number_of_passes is called.
void Ogl_blueprint_renderer::disable_depth_masking()
{
    if (!m_depth_masking)
        return;
    m_depth_masking = false;
    if (m_set_up)
        rebuild_illustrators();
}

// Slot k - 1 gets the program that composes k layers. How many layers a frame has is known only
// once peeling stops, so a program for each possible count is kept ready, at the price of
// m_max_passes compilations per rebuild.
void Ogl_blueprint_renderer::rebuild_illustrators()
{
    ++m_rebuilds;
    m_illustrators.resize(std::size_t(m_max_passes));
    for (int k = 1; k <= m_max_passes; ++k) {
        if (m_depth_masking)
            m_illustrators[std::size_t(k - 1)] = std::make_shared<Illustrate_objects_in_focus>(k, m_cue, m_rc->get_ogl_ext());
        else
            m_illustrators[std::size_t(k - 1)] = std::make_shared<Simple_blueprint_illustrator>(k, m_cue, m_rc->get_ogl_ext());
    }
}

// Makes a texture of the current view size, so m_width and m_height must be set before. Returns
// null without a texture manager or when creation fails, and callers must check. Nearest filtering
// matters: blended neighbours would mix normals and depths of different surfaces.
Ogl_texture* Ogl_blueprint_renderer::make_texture(int hw_format)
{
    Ogl_texture_manager* manager = m_rc ? m_rc->get_ogl_texture_manager() : nullptr;
    if (!manager)
        return nullptr;
    Ogl_texture* texture = manager->create_ogl_texture_buffer();
    if (!texture->create(nullptr, GL_TEXTURE_RECTANGLE_ARB, hw_format, unsigned(m_width), unsigned(m_height), 1)) {
        manager->free_texture_buffer(texture);
        return nullptr;
    }
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_CLAMP_TO_EDGE));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_CLAMP_TO_EDGE));
    return texture;
}

// Takes the pointer by reference and nulls it, so that a second call on the same member does
// nothing.
void Ogl_blueprint_renderer::free_texture(Ogl_texture*& texture)
{
    if (texture && m_rc && m_rc->get_ogl_texture_manager())
        m_rc->get_ogl_texture_manager()->free_texture_buffer(texture);
    texture = nullptr;
}

void Ogl_blueprint_renderer::initialize(const TRAVERSE::Access_scene& scene,
                                        const qv::math::Matrix<double, 4, 4>& world_to_camera,
                                        const HWLIB::Hw_render_tile& tile)
{
    const SCENE::Bbox& b = scene.get_scene().m_bbox;
    const qv::math::Bbox<float, 3> box(qv::math::Vector<float, 3>(b.min.x, b.min.y, b.min.z),
                                       qv::math::Vector<float, 3>(b.max.x, b.max.y, b.max.z));
    // The render buffer the driver's camera draws into, border included.
    const HWLIB::Hw_supersampling& ss = tile.ss;
    initialize(box, world_to_camera, ss.viewport_width(), ss.viewport_height(), std::max(ss.hardware_samples, 1));
}

// Starts a frame: resets the pass counters, builds whatever is still missing, fits the depth range
// to the box and recreates the textures if the view changed. It must run before the pass methods,
// which rely on its framebuffers and on far being above near.
void Ogl_blueprint_renderer::initialize(const qv::math::Bbox<float, 3>& box,
                                        const qv::math::Matrix<double, 4, 4>& m, int width, int height, int samples)
{
    m_pass = 0;
    m_last_pass = 0;
    m_first_pass_pixels = 0;
    m_populated = 0;
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    if (!m_set_up) {
        m_mask_framebuffer.reset(new Ogl_framebuffer(m_rc, "Depth mask generation"));
        m_gbuffer_framebuffer.reset(new Ogl_framebuffer(m_rc, "G-Buffer generation"));
        m_edge_framebuffer.reset(new Ogl_framebuffer(m_rc, "Edge detection"));
        rebuild_illustrators();
        m_set_up = true;
    }
    // These four programs depend neither on size, cue nor pass count, so they are compiled once
    // and kept.
    if (!m_gbuffer_program) {
        m_gbuffer_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Sketch rendering (G-Buffer)"));
        m_gbuffer_program->create_program_from_string(glsl_vert_prog, glsl_frag_prog_gbuffer, nullptr, true);
        m_peel_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Sketch rendering (Depth-peeled G-Buffer)"));
        m_peel_program->create_program_from_string(glsl_vert_prog, glsl_frag_prog_depth_peeled_gbuffer, nullptr, true);
        m_edge_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Sketch rendering (Edge detection)"));
        m_edge_program->create_program_from_string(glsl_vert_prog_minimum, glsl_frag_prog_edge_detect, nullptr, true);
        m_mask_program.reset(new HWSHADER::Hwshd_glsl_prog(ext, "Sketch rendering (Depth mask rendering)"));
        m_mask_program->create_program_from_string(glsl_vert_prog_minimum, glsl_frag_prog_depth_mask_rendering, nullptr,
                                                   true);
    }
    // Finds the range of distances the box can cover. A corner at or behind the eye plane counts
    // as 0 for both ends, which pulls the near end down to its minimum of 0.1.
    double nearest = 9e99, farthest = 0.0;
    for (unsigned c = 0; c < 8; ++c) {
        const double p[3] = {(c & 4) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                             (c & 1) ? box.max[2] : box.min[2]};
        double q[4];
        // The matrix is applied to a row vector, so the translation sits in row 3.
        for (std::size_t j = 0; j < 4; ++j)
            q[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
        if (q[3] != 0.0 && q[3] != 1.0)
            for (std::size_t j = 0; j < 3; ++j)
                q[j] /= q[3];
        double near_candidate = 0.0, far_candidate = 0.0;
        // The camera looks along negative z. For a corner at (3, 0, -4) the near candidate is the
        // plane depth 4 and the far one the true distance 5: the shaders measure distance, which
        // is never below plane depth, so the range does not start too late.
        if (q[2] < 0.0) {
            near_candidate = -q[2];
            far_candidate = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        }
        nearest = std::min(nearest, near_candidate);
        farthest = std::max(farthest, far_candidate);
    }
    // Keeps the range from being empty or infinite, since prepare_pass divides by its width.
    double n = std::max(nearest, 0.1), f = farthest;
    if (!(f > n) || !std::isfinite(f))
        f = n + 0.0001;
    if (!std::isfinite(n))
        n = 0.1, f = 0.1001;
    m_near = float(n);
    m_far = float(f);
    // The small step added above can vanish in float: at 5000 neighbouring floats are about 0.0005
    // apart, so 5000.0001 rounds back to 5000. The next float up keeps far above near.
    if (!(m_far > m_near))
        m_far = std::nextafter(m_near, 1e30f);
    const int w = std::max(width, 1), h = std::max(height, 1);
    // The last condition catches depth masking that was switched on since the textures were made,
    // when size and samples are unchanged.
    if (w != m_width || h != m_height || samples != m_samples || (m_depth_masking && !m_mask_colour)) {
        OGL_DEBUG(REND, "Resizing textures from (%i,%i) to (%i,%i).\nForces flushing and re-creation of intermediate textures. ",
                  m_width, m_height, w, h);
        m_width = w;
        m_height = h;
        m_samples = samples;
        GLint saved = 0;
        ext->glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &saved);
        m_gbuffer_framebuffer->detach_all();
        m_gbuffer_framebuffer->attach_render_target(
            GL_DEPTH_ATTACHMENT,
            std::make_shared<Ogl_renderbuffer>(m_rc, Ogl_pixmap_format(HWLIB::PIXFMT_D32, ext, ATTR::TYPE_ILLEGAL), w, h, 1));
        if (m_depth_masking) {
            m_mask_framebuffer->detach_all();
            free_texture(m_mask_colour);
            free_texture(m_mask_depth);
            m_mask_colour = make_texture(HWLIB::PIXFMT_R8G8B8A8);
            m_mask_depth = make_texture(HWLIB::PIXFMT_D32);
            if (m_mask_colour)
                m_mask_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT0,
                                                         std::make_shared<Ogl_rendertexture>(m_rc, m_mask_colour, 1));
            if (m_mask_depth)
                m_mask_framebuffer->attach_render_target(GL_DEPTH_ATTACHMENT,
                                                         std::make_shared<Ogl_rendertexture>(m_rc, m_mask_depth, 1));
        }
        // Edge maps have the size of the view too. render_edge_map makes new ones as the passes
        // ask for them.
        for (Ogl_texture*& t : m_edge_maps)
            free_texture(t);
        m_edge_maps.clear();
        for (int i = 0; i < 2; ++i) {
            // The render target wraps the texture, so it is dropped before the texture is freed.
            m_gbuffer_targets[i].reset();
            free_texture(m_gbuffer[i]);
            m_gbuffer[i] = make_texture(HWLIB::PIXFMT_R32G32B32A32F);
            if (m_gbuffer[i])
                m_gbuffer_targets[i] = std::make_shared<Ogl_rendertexture>(m_rc, m_gbuffer[i], 1);
        }
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(saved));
    }
    // The last peel of the previous frame may have left the second target attached, and pass 0
    // draws into the first without attaching it itself.
    if (m_gbuffer_targets[0])
        m_gbuffer_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT0, m_gbuffer_targets[0]);
    // The host's clear colour is kept here for render_illustration to put back, because the passes
    // in between change it.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clear);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
}

// Decides whether another layer is worth peeling, and notes the index of the last finished layer
// for render_illustration, so it has to be asked after the final pass as well. With a limit of 3
// it says yes at passes 0, 1 and 2, then stops with last layer 2.
bool Ogl_blueprint_renderer::requires_pass() const
{
    m_last_pass = m_pass - 1;
    if (m_max_passes > 0 && m_pass >= m_max_passes) {
        OGL_DEBUG(REND, "==> Termination condition: MAXIMUM NUMBER OF RENDERING PASSES\n    Number of passes processed: %i",
                  m_pass - 1);
        return false;
    }
    if (m_pass == 0)
        return true;
    OGL_VSTAT(REND, "Number of populated pixels %i in pass %i\n", m_populated, m_pass - 1);
    // An empty layer means nothing lies further back. Its edge map is plain white with alpha 1, so
    // composing it along with the others changes nothing.
    if (m_populated == 0) {
        OGL_DEBUG(REND, "==> Termination condition: NO PIXELS POPULATED\n    Number of passes processed: %i", m_pass - 1);
        return false;
    }
    // Stops early once a layer covers too little of what the first one did. With a fraction of 0.1
    // and 1000 pixels in the first layer, 100 pixels end the peeling and 101 go on.
    if (m_fraction > 0.0) {
        const int required = int(m_first_pass_pixels * m_fraction);
        if (m_populated <= required) {
            OGL_DEBUG(REND,
                      "==> Termination condition: FALL BELOW FRACTION OF PIXELS\n    Total number of pixels covered by "
                      "front mosts depth layer: %i .\n    Required number of pixels to be covered by a pass: %i "
                      "(fraction: %f)    Number of passes processed: %i",
                      m_first_pass_pixels, required, m_fraction, m_pass - 1);
            return false;
        }
    }
    return true;
}

// Binds the G-buffer and activates the program the host's scene is to be drawn with. On false
// nothing was set up for drawing, so the pass must not be drawn.
bool Ogl_blueprint_renderer::prepare_pass()
{
    if (!m_gbuffer_framebuffer || !m_gbuffer[0] || !m_gbuffer[1] || !m_gbuffer_framebuffer->bind())
        return false;
    const float factor = 1.0f / (m_far - m_near);
    if (m_pass == 0) {
        m_gbuffer_program->activate();
        m_gbuffer_program->set_uniform(m_gbuffer_program->get_uniform_location("near"), m_near);
        m_gbuffer_program->set_uniform(m_gbuffer_program->get_uniform_location("factor"), factor);
    } else {
        const Ogl_extensions* ext = m_rc->get_ogl_ext();
        ext->glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &m_saved_binding);
        // The two textures swap roles each pass: pass 1 draws into 1 and reads 0, pass 2 draws
        // into 0 and reads 1. A texture must not be read while it is the target. finish_pass uses
        // the same parity to find the layer just drawn.
        const int draw = m_pass % 2 == 1 ? 1 : 0, read = 1 - draw;
        m_gbuffer_framebuffer->detach_render_target(GL_COLOR_ATTACHMENT0);
        m_gbuffer_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT0, m_gbuffer_targets[draw]);
        m_gbuffer_framebuffer->bind();
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_gbuffer[read]->get_handle());
        m_peel_program->activate();
        // Setting these once is enough for the later peels, as the program keeps them and the
        // range stays fixed until the next initialize.
        if (m_pass == 1) {
            m_peel_program->set_uniform(m_peel_program->get_uniform_location("near"), m_near);
            m_peel_program->set_uniform(m_peel_program->get_uniform_location("factor"), factor);
            m_peel_program->set_uniform(m_peel_program->get_uniform_location("depth_map"), 0);
        }
    }
    // Alpha 1 is the depth of an empty pixel; edge detection and the next peel both rely on it.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

void Ogl_blueprint_renderer::unit_quad()
{
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
}

// Draws the mask over the layer just rendered, so the G-buffer framebuffer must still be bound
// with its depth buffer intact. The query only feeds m_depth_mask_pixels and the log line; it does
// not affect when peeling ends.
void Ogl_blueprint_renderer::depth_test_depth_mask()
{
    if (!m_mask_depth)
        return;
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    ext->glActiveTexture(GL_TEXTURE0);
    GLint saved = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &saved);
    // Raw depths for the program, not comparisons.
    m_mask_depth->set_parameter(GL_TEXTURE_COMPARE_MODE, int(GL_NONE));
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_mask_depth->get_handle());
    m_mask_program->activate();
    if (!m_mask_sampler_set) {
        m_mask_program->set_uniform(m_mask_program->get_uniform_location("depth_mask"), 0);
        m_mask_sampler_set = true;
    }
    push_unit_square();
    GLuint query = 0;
    ext->glGenQueries(1, &query);
    ext->glBeginQuery(GL_SAMPLES_PASSED, query);
    // Where an object in focus lies in front of the layer, its grey and depth take the pixel;
    // where it is the layer, the layer stays.
    GLint depth_func = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    glDepthFunc(GL_LESS);
    unit_quad();
    glDepthFunc(GLenum(depth_func));
    ext->glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for the result waits until the GPU has finished the query.
    ext->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    ext->glDeleteQueries(1, &query);
    pop_unit_square();
    m_mask_program->deactivate();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(saved));
    m_depth_mask_pixels = int(samples);
    OGL_INFO(REND, "DEPTH MASK: Number of populated pixels %i in pass %i\n", m_depth_mask_pixels, m_pass);
    // glClear obeys the write masks, so they must be on for the next pass to start from an empty
    // buffer.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}

// Closes a pass in a fixed order: the mask goes into the layer while its framebuffer is bound, and
// only then is the layer read for edges. Returns the number of passes finished so far.
int Ogl_blueprint_renderer::finish_pass()
{
    (m_pass == 0 ? m_gbuffer_program : m_peel_program)->deactivate();
    if (m_depth_masking)
        depth_test_depth_mask();
    m_gbuffer_framebuffer->unbind();
    render_edge_map(m_gbuffer[m_pass % 2 == 1 ? 1 : 0]);
    // The front layer's pixel count is the yardstick for the fraction test in requires_pass.
    if (m_pass == 0)
        m_first_pass_pixels = m_populated;
    return ++m_pass;
}

// Turns the layer of the current pass into its edge map and counts the pixels the edge program did
// not discard. That count becomes m_populated, on which requires_pass decides, so the map and the
// stop test come from one draw.
void Ogl_blueprint_renderer::render_edge_map(Ogl_texture* gbuffer)
{
    const std::size_t k = std::size_t(m_pass);
    if (k >= m_edge_maps.size()) {
        Ogl_texture* texture = make_texture(HWLIB::PIXFMT_R8G8B8A8);
        // The slot is added even if the texture could not be made; the null entry is checked below
        // and again when composing.
        m_edge_maps.resize(k + 1, nullptr);
        m_edge_maps[k] = texture;
    }
    if (!m_edge_maps[k] || !gbuffer)
        return;
    m_edge_framebuffer->attach_render_target(GL_COLOR_ATTACHMENT0, std::make_shared<Ogl_rendertexture>(m_rc, m_edge_maps[k], 1));
    if (!m_edge_framebuffer->bind()) {
        OGL_ERROR(REND, 583, "Rendering edge map failed.\n");
        return;
    }
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    GLuint query = 0;
    ext->glGenQueries(1, &query);
    ext->glBeginQuery(GL_SAMPLES_PASSED, query);
    // White with alpha 1 is the neutral value of the composition: it neither darkens the product
    // nor takes the cue.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLint saved = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &saved);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, gbuffer->get_handle());
    // The quad has to reach each pixel whatever depth is there; only the shader's discard may keep
    // a pixel out of the count.
    glDisable(GL_DEPTH_TEST);
    push_unit_square();
    m_edge_program->activate();
    if (!m_edge_sampler_set) {
        m_edge_program->set_uniform(m_edge_program->get_uniform_location("g_buffer"), 0);
        m_edge_sampler_set = true;
    }
    unit_quad();
    ext->glEndQuery(GL_SAMPLES_PASSED);
    m_edge_program->deactivate();
    pop_unit_square();
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(saved));
    m_edge_framebuffer->unbind();
    m_edge_framebuffer->detach_render_target(GL_COLOR_ATTACHMENT0);
    GLuint samples = 0;
    ext->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    ext->glDeleteQueries(1, &query);
    m_populated = int(samples);
}

// Redirects the host's drawing of the objects in focus into the mask textures. Alpha 0 in the
// clear colour tells the composition where no such object was drawn. It does nothing until
// initialize has created the framebuffer.
void Ogl_blueprint_renderer::prepare_depth_mask_generation()
{
    if (!m_mask_framebuffer || !m_mask_framebuffer->bind())
        return;
    glClearColor(1, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void Ogl_blueprint_renderer::finish_depth_mask_generation()
{
    if (m_mask_framebuffer)
        m_mask_framebuffer->unbind();
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
}

// Composes the edge maps into the framebuffer that is bound at the time, choosing the illustrator
// by the layer index that requires_pass left in m_last_pass.
void Ogl_blueprint_renderer::render_illustration()
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    push_unit_square();
    const int last = std::min(m_last_pass, int(m_illustrators.size()) - 1);
    const std::shared_ptr<Blueprint_illustrator> illustrator =
        last >= 0 && std::size_t(last) < m_illustrators.size() ? m_illustrators[std::size_t(last)] : nullptr;
    const Ogl_extensions* ext = m_rc->get_ogl_ext();
    if (illustrator) {
        illustrator->program()->activate();
        // One entry for each edge map and one more for the objects in focus, which take unit last
        // + 1.
        std::vector<GLint> saved(std::size_t(last + 2), 0);
        for (int i = 0; i <= last; ++i) {
            ext->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &saved[std::size_t(i)]);
            // A layer without an edge map gets texture 0, so that its unit does not keep showing
            // the host's texture.
            const bool have = std::size_t(i) < m_edge_maps.size() && m_edge_maps[std::size_t(i)];
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, have ? m_edge_maps[std::size_t(i)]->get_handle() : 0);
        }
        if (m_depth_masking) {
            ext->glActiveTexture(GLenum(GL_TEXTURE0 + last + 1));
            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &saved[std::size_t(last + 1)]);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_mask_colour ? m_mask_colour->get_handle() : 0);
        }
        unit_quad();
        // Counts down so that unit 0 is the last one made active.
        for (int i = last + (m_depth_masking ? 1 : 0); i >= 0; --i) {
            ext->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(saved[std::size_t(i)]));
        }
        illustrator->program()->deactivate();
    }
    pop_unit_square();
    glEnable(GL_DEPTH_TEST);
    glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    ext->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(m_saved_binding));
}

// Lists the fixed programs with the same labels and sources that initialize compiles. The
// composition programs are not among them, because their text depends on layer count, cue and
// masking.
std::vector<Program_text> Ogl_blueprint_renderer::program_texts()
{
    return {{"Sketch rendering (G-Buffer)", glsl_vert_prog, glsl_frag_prog_gbuffer},
            {"Sketch rendering (Depth-peeled G-Buffer)", glsl_vert_prog, glsl_frag_prog_depth_peeled_gbuffer},
            {"Sketch rendering (Edge detection)", glsl_vert_prog_minimum, glsl_frag_prog_edge_detect},
            {"Sketch rendering (Depth mask rendering)", glsl_vert_prog_minimum, glsl_frag_prog_depth_mask_rendering}};
}

// The caller owns the new renderer. It starts with a single pass, so only the front layer is
// sketched until set_max_number_of_passes raises the limit.
HWLIB::Hw_blueprint_renderer* make_blueprint_renderer(Ogl_rc* rc)
{
    return new Ogl_blueprint_renderer(rc, 1, qv::math::Color(0.97f, 0.97f, 0.97f, 1.0f));
}

} // namespace OPENGL
} // namespace QV
