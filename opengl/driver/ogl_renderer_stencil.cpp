/*
 * Draws stencil shadows, counts visible samples with occlusion queries and caps meshes cut open by
 * a section plane, mostly with display lists and fixed-function state. A shadow pass has a fixed
 * order: begin_shadow_volumes clears the stencil and sets the counting rule, the volumes are drawn
 * from lists, and end_shadow_volumes darkens pixels whose count is not zero. The lists hold either
 * volumes built on the CPU or triangles with adjacency for a geometry shader. Section capping also
 * counts faces first and paints the plane afterwards. Both use the same stencil buffer, so their
 * passes must not overlap.
 */
#include "opengl/driver/ogl_renderer.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_primitive_renderer.h"
#include "opengl/ogl_query.h"
#include "opengl/ogl_rc.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_options.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace OPENGL {

namespace {

// Box faces for the shadow volume of a box: x-min, x-max, y-min, y-max, z-min, z-max; each
// four edges from corner to corner, a corner's bits choosing min (0) or max (1) per axis.
const unsigned char FACE_EDGES[6][4][2] = {
    {{0b000, 0b001}, {0b001, 0b011}, {0b011, 0b010}, {0b010, 0b000}},
    {{0b101, 0b100}, {0b100, 0b110}, {0b110, 0b111}, {0b111, 0b101}},
    {{0b000, 0b100}, {0b100, 0b101}, {0b101, 0b001}, {0b001, 0b000}},
    {{0b011, 0b111}, {0b111, 0b110}, {0b110, 0b010}, {0b010, 0b011}},
    {{0b000, 0b010}, {0b010, 0b110}, {0b110, 0b100}, {0b100, 0b000}},
    {{0b001, 0b101}, {0b101, 0b111}, {0b111, 0b011}, {0b011, 0b001}},
};

// Corner bits written as x y z from the most significant bit.
void corner(const qv::math::Bbox<float, 3>& box, unsigned bits, float out[3])
{
    out[0] = (bits & 4) ? box.max[0] : box.min[0];
    out[1] = (bits & 2) ? box.max[1] : box.min[1];
    out[2] = (bits & 1) ? box.max[2] : box.min[2];
}

// Emits p pushed away from the light to infinity, as the direction w * p - l with a homogeneous w
// of 0. A light at (0, 0, 10, 1) sends (1, 0, 0) towards (1, 0, -10); a directional light has w 0,
// so every point goes to -l and the walls run parallel.
void extruded(const float p[3], const qv::math::Vector<float, 4>& l)
{
    glVertex4f(l[3] * p[0] - l[0], l[3] * p[1] - l[1], l[3] * p[2] - l[2], 0.0f);
}

// The neighbour across edge k of triangle t, or -1 for an open edge, a missing entry or one that
// names no triangle.
int neighbour(const std::vector<int>& adjacency, std::size_t t, unsigned k, std::size_t triangles)
{
    // Edge k runs from corner k to corner k + 1, so edge 1 of triangle 2 reads entry 7. A short or
    // empty table is allowed: what lies past its end counts as open.
    const std::size_t at = 3 * t + k;
    if (at >= adjacency.size())
        return -1;
    const int n = adjacency[at];
    return n >= 0 && std::size_t(n) < triangles ? n : -1;
}

} // namespace

// The volume is built in world space, so the light must be given there too. A leaf without a
// record counts as untransformed.
unsigned Ogl_renderer::generate_volume_mesh_id(const TRAVERSE::Access_leaf_object& leaf,
                                               const SCENE::Access_object<SCENE::Object_tri>& object,
                                               const qv::math::Vector<float, 4>& light,
                                               const std::vector<int>& adjacency, bool two_sided)
{
    const qv::math::Matrix<double, 4, 4> object_to_world =
        leaf.get_record() ? leaf.get_obj2world() : qv::math::Matrix<double, 4, 4>::identity();
    return generate_volume_mesh_id(object_to_world, object, light, adjacency, two_sided);
}

// Builds two lists with consecutive names and returns the first: id holds the side walls, id + 1
// the near and far caps. Facing is found for all triangles first, because a wall depends on both
// triangles at its edge. The light is baked into the vertices, so a moved light or object needs
// new lists. An empty object still gives two valid, empty lists.
unsigned Ogl_renderer::generate_volume_mesh_id(const qv::math::Matrix<double, 4, 4>& m,
                                               const SCENE::Access_object<SCENE::Object_tri>& object,
                                               const qv::math::Vector<float, 4>& l,
                                               const std::vector<int>& adjacency, bool two_sided)
{
    const GLuint id = glGenLists(2);
    if (id == 0)
        return 0;
    std::vector<float> world;
    std::vector<std::uint32_t> corners;
    if (object.get_ptr()) {
        const std::vector<SCENE::Vector3>& vectors = object.get_vectors();
        world.resize(vectors.size() * 3);
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            const double p[3] = {vectors[i][0], vectors[i][1], vectors[i][2]};
            double q[4];
            for (std::size_t j = 0; j < 4; ++j)
                q[j] = p[0] * m(0, j) + p[1] * m(1, j) + p[2] * m(2, j) + m(3, j);
            const bool divide = q[3] != 0.0 && q[3] != 1.0;
            for (std::size_t j = 0; j < 3; ++j)
                world[3 * i + j] = float(divide ? q[j] / q[3] : q[j]);
        }
        // Whole triangles only: of 7 corners the last is dropped.
        const std::vector<std::uint32_t>& all = object->get_corners();
        corners.assign(all.begin(), all.begin() + long(all.size() / 3 * 3));
    }
    const std::size_t triangles = corners.size() / 3;
    auto point = [&](std::size_t t, unsigned k) { return &world[3 * corners[3 * t + k % 3]]; };
    // A triangle whose corners name vectors the mesh lacks is left out; it keeps its number,
    // which the adjacency refers to.
    std::vector<char> usable(triangles, 0), facing(triangles, 0);
    for (std::size_t t = 0; t < triangles; ++t) {
        usable[t] = corners[3 * t] < world.size() / 3 && corners[3 * t + 1] < world.size() / 3 &&
                    corners[3 * t + 2] < world.size() / 3;
        if (!usable[t])
            continue;
        const float *p0 = point(t, 0), *p1 = point(t, 1), *p2 = point(t, 2);
        const double a[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        const double b[3] = {double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
        const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double d[3] = {l[0] - double(l[3]) * p0[0], l[1] - double(l[3]) * p0[1], l[2] - double(l[3]) * p0[2]};
        // The normal is that of a counter-clockwise triangle. Equality counts as facing, so a
        // degenerate triangle, whose normal is zero, also gets a definite side.
        facing[t] = n[0] * d[0] + n[1] * d[1] + n[2] * d[2] >= 0.0;
    }
    glNewList(id, GL_COMPILE);
    glColor4f(1, 0, 0, 0.1f);
    glBegin(GL_QUADS);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (!usable[t] || (!facing[t] && !two_sided))
            continue;
        for (unsigned k = 0; k < 3; ++k) {
            // Neighbours that face alike would add walls of opposite winding along their shared
            // edge, which cancel in the stencil, so neither is drawn.
            int n = neighbour(adjacency, t, k, triangles);
            // An unusable neighbour draws no wall of its own, so the edge is closed like an open
            // one.
            if (n >= 0 && !usable[std::size_t(n)])
                n = -1;
            // Open edges and silhouettes, where the neighbour faces the other way.
            if (n >= 0 && facing[std::size_t(n)] == facing[t])
                continue;
            const float *a = point(t, k), *b = point(t, k + 1);
            // Both orders turn the wall's front outwards: against the edge's direction for a
            // facing triangle, along it for one turned away. Mixing them up would swap increments
            // and decrements.
            if (facing[t]) {
                glVertex3fv(b), glVertex3fv(a), extruded(a, l), extruded(b, l);
            } else {
                glVertex3fv(a), glVertex3fv(b), extruded(b, l), extruded(a, l);
            }
        }
    }
    glEnd();
    glEndList();
    glNewList(id + 1, GL_COMPILE);
    glColor4f(1, 0, 0, 0.1f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
    glBegin(GL_TRIANGLES);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (!usable[t])
            continue;
        const float *p0 = point(t, 0), *p1 = point(t, 1), *p2 = point(t, 2);
        // The far cap reverses the corner order of the near one so that both fronts point out of
        // the volume. With two_sided, a triangle turned away from the light gets a closed volume
        // of its own.
        if (facing[t]) {
            glVertex3fv(p0), glVertex3fv(p1), glVertex3fv(p2);
            extruded(p0, l), extruded(p2, l), extruded(p1, l);
        } else if (two_sided) {
            glVertex3fv(p0), glVertex3fv(p2), glVertex3fv(p1);
            extruded(p0, l), extruded(p1, l), extruded(p2, l);
        }
    }
    glEnd();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, 0);
    glEndList();
    return id;
}

unsigned Ogl_renderer::generate_adjacency_mesh_id(const TRAVERSE::Access_leaf_object& leaf,
                                                  const SCENE::Access_object<SCENE::Object_tri>& object,
                                                  const std::vector<int>& adjacency)
{
    // The list stays in object space; it is drawn under the leaf's transform.
    (void)leaf;
    return generate_adjacency_mesh_id(object, adjacency);
}

// Writes six vertices per triangle, as GL_TRIANGLES_ADJACENCY wants: each corner is followed by
// the vertex across the edge that starts there. Nothing depends on the light, so the list can be
// kept while the light moves.
unsigned Ogl_renderer::generate_adjacency_mesh_id(const SCENE::Access_object<SCENE::Object_tri>& object,
                                                  const std::vector<int>& adjacency)
{
    const GLuint id = glGenLists(1);
    if (id == 0)
        return 0;
    glNewList(id, GL_COMPILE);
    glColor4f(1, 0, 0, 0.1f);
    glBegin(GL_TRIANGLES_ADJACENCY);
    if (object.get_ptr()) {
        const std::vector<SCENE::Vector3>& vectors = object.get_vectors();
        const std::vector<std::uint32_t>& corners = object->get_corners();
        const std::size_t triangles = corners.size() / 3;
        auto valid = [&](std::size_t t) {
            return corners[3 * t] < vectors.size() && corners[3 * t + 1] < vectors.size() &&
                   corners[3 * t + 2] < vectors.size();
        };
        for (std::size_t t = 0; t < triangles; ++t) {
            if (!valid(t))
                continue;
            for (unsigned k = 0; k < 3; ++k) {
                const SCENE::Vector3& p = vectors[corners[3 * t + k]];
                glVertex4f(p[0], p[1], p[2], 1.0f);
                const int n = neighbour(adjacency, t, k, triangles);
                if (n < 0 || !valid(std::size_t(n))) {
                    // Real corners have w 1, so w 0 marks the open edge. The slot must be filled,
                    // or later vertices would slip out of their groups of six.
                    glVertex4f(0, 0, 0, 0);
                    continue;
                }
                // The neighbour's corner that is on neither end of the shared edge.
                const std::uint32_t e0 = corners[3 * t + k], e1 = corners[3 * t + (k + 1) % 3];
                // For triangle (0, 1, 2) and k 1 the shared edge is 1 to 2, and a neighbour (2, 1,
                // 3) gives 3. The first corner is the fallback when a degenerate neighbour has no
                // corner off the edge.
                std::uint32_t across = corners[3 * std::size_t(n)];
                for (unsigned c = 0; c < 3; ++c) {
                    const std::uint32_t v = corners[3 * std::size_t(n) + c];
                    if (v != e0 && v != e1) {
                        across = v;
                        break;
                    }
                }
                const SCENE::Vector3& q = vectors[across];
                glVertex4f(q[0], q[1], q[2], 1.0f);
            }
        }
    }
    glEnd();
    glEndList();
    return id;
}

// The first call with a context compiles the shader; later calls answer from the stored program. A
// call without a context does not use up the attempt.
bool Ogl_renderer::gpu_shadow_volumes_available()
{
    if (m_shadow_volume_program_tried || !m_context)
        return bool(m_shadow_volume_program);
    // Set before the attempt, so a failure is not retried and logged again at each draw.
    m_shadow_volume_program_tried = true;
    if (!geometry_shader_available()) {
        OGL_INFO(GPU, "Geometry shaders not available. Using CPU-generated shadow volumes.");
        return false;
    }
    OGL_INFO(GPU, "Geometry shaders available. Compiling shadow volume shader...");
    const std::string vertex = HWSHADER::Hwshader_module::get_builtin_shader("glsl_shadowvol_vertex");
    const std::string geometry = HWSHADER::Hwshader_module::get_builtin_shader("glsl_shadowvol_geometry");
    std::unique_ptr<HWSHADER::Hwshd_glsl_prog> program(new HWSHADER::Hwshd_glsl_prog(get_ogl_ext(), "<unknown>"));
    if (vertex.empty() || geometry.empty() ||
        !program->create_program_from_string(vertex.c_str(), nullptr, geometry.c_str(), true)) {
        OGL_INFO(GPU, "Compilation of shadow volume shader failed. Using CPU-generated shadow volumes.");
        return false;
    }
    m_loc_l_pos = program->get_uniform_location("l_pos");
    m_loc_robust = program->get_uniform_location("robust");
    m_loc_zpass = program->get_uniform_location("zpass");
    m_shadow_volume_program = std::move(program);
    return true;
}

// Draws a list from generate_adjacency_mesh_id. Without the shader nothing is drawn, so a caller
// must ask gpu_shadow_volumes_available and use the CPU lists instead. depth_pass has to agree
// with the rule last chosen by set_shadow_method.
void Ogl_renderer::render_gpu_shadow_volume(unsigned id, const qv::math::Vector<float, 4>& light, bool open,
                                            bool depth_pass)
{
    if (!id || !gpu_shadow_volumes_available())
        return;
    m_shadow_volume_program->activate();
    m_shadow_volume_program->set_uniform(m_loc_l_pos, light);
    m_shadow_volume_program->set_uniform(m_loc_robust, open ? 1 : 0);
    m_shadow_volume_program->set_uniform(m_loc_zpass, depth_pass ? 1 : 0);
    // The caps lie on the caster's own faces: pushed back, they never count where the caster
    // itself is seen.
    if (!depth_pass) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
    }
    glCallList(id);
    if (!depth_pass) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0, 0);
    }
    m_shadow_volume_program->deactivate();
}

// Counts the samples of the box that pass the current depth test and returns the id for
// query_occlusion, or 0 when no query could be made. Colour and depth writes are masked, so the
// picture is unchanged.
unsigned Ogl_renderer::generate_occlusion_query(const qv::math::Bbox<float, 3>& box)
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    if (!queries || !m_primitive_renderer)
        return 0;
    const bool vertex_program = glIsEnabled(GL_VERTEX_PROGRAM_ARB), fragment_program = glIsEnabled(GL_FRAGMENT_PROGRAM_ARB);
    const bool programs = vertex_program || fragment_program;
    if (programs) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    GLboolean colour[4], depth = GL_TRUE;
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // With culling, a viewer inside the box could see no face and count nothing; in line mode only
    // the edges would count.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    unsigned id = 0;
    if (queries->begin_occlusion_query()) {
        const float lo[3] = {box.min[0], box.min[1], box.min[2]}, hi[3] = {box.max[0], box.max[1], box.max[2]};
        m_primitive_renderer->render_box(lo, hi);
        id = queries->end_occlusion_query();
    }
    glDepthMask(depth);
    glColorMask(colour[0], colour[1], colour[2], colour[3]);
    if (culling)
        glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT, GLenum(modes[0]));
    glPolygonMode(GL_BACK, GLenum(modes[1]));
    if (programs) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
    return id;
}

// Opens a query around drawing the caller does itself. Only a true result may be followed by
// end_manual_occlusion_query. OpenGL runs one such query at a time, so generate_occlusion_query
// must not be called in between.
bool Ogl_renderer::begin_manual_occlusion_query()
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    return queries && queries->begin_occlusion_query() != 0;
}

unsigned Ogl_renderer::end_manual_occlusion_query()
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    return queries ? queries->end_occlusion_query() : 0;
}

unsigned Ogl_renderer::query_occlusion(unsigned id)
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    return queries ? unsigned(queries->occlusion_query_result(id)) : 0;
}

// Also false without a manager, where a loop waiting for true would not end.
bool Ogl_renderer::is_query_occlusion_available(unsigned id)
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    return queries && queries->is_query_available(id);
}

bool Ogl_renderer::discard_occlusion_query_id(unsigned id)
{
    Ogl_query_manager* queries = m_context ? m_context->get_query_manager() : nullptr;
    if (!queries)
        return false;
    queries->discard_query(id);
    return true;
}

// The scene's depth must already be drawn, since each volume face is compared with it. Counting
// starts with the depth-fail rule, which set_shadow_method can change before a volume is drawn.
bool Ogl_renderer::begin_shadow_volumes(bool visible)
{
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_STENCIL_TEST);
    // glClear obeys the stencil mask, so the mask must be open before the clear or old counts
    // would survive.
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthFunc(GL_LESS);
    // Front and back faces count in the same pass, so neither may be culled.
    glDisable(GL_CULL_FACE);
    set_shadow_method(false);
    // Extruded vertices lie at infinity; clamping keeps the far plane from cutting the volume
    // open.
    glEnable(GL_DEPTH_CLAMP);
    if (visible) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    return true;
}

// Depth pass counts faces in front of the visible surface and needs no caps, but goes wrong when
// the viewer stands inside a volume. Depth fail counts the faces behind the surface, works from
// inside as well, and needs closed volumes.
void Ogl_renderer::set_shadow_method(bool depth_pass)
{
    const Ogl_extensions* ext = get_ogl_ext();
    if (!ext || !ext->glStencilOpSeparate)
        return;
    if (depth_pass) {
        ext->glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        ext->glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    } else {
        // A surface inside the volume has only the far side behind it: +1, shadowed. One in front
        // of the volume has both sides behind it, -1 and +1, so 0. Wrapping is needed for that: in
        // 8 bits 0 goes to 255 and back to 0, where a clamped decrement would stay at 0 and end at
        // 1.
        ext->glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        ext->glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    }
}

// Multiplies the colour by the darkness where the stencil count is not zero, using one square over
// the viewport. It then sets fixed states rather than the earlier ones; lighting, texturing and
// the ARB programs turned off by begin_shadow_volumes stay off.
bool Ogl_renderer::end_shadow_volumes(float darkness)
{
    const bool clamp = get_ogl_ext() && get_ogl_ext()->is_supported("GL_NV_depth_clamp");
    // In the projection below, z -10 lies beyond the far plane and is clamped to depth 1.
    // GL_GREATER then passes only where something nearer was drawn, so empty background keeps its
    // colour. Without clamping the square moves inside the range and the depth test is off.
    glDepthFunc(GL_GREATER);
    float z = -10.0f;
    if (!clamp) {
        glDisable(GL_DEPTH_TEST);
        z = -0.99f;
    }
    glDisable(GL_CULL_FACE);
    glStencilFunc(GL_NOTEQUAL, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glEnable(GL_BLEND);
    // The result is the old colour times the source alpha: a darkness of 0.5 halves it, and 0.1 is
    // raised to 0.25.
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, std::max(darkness, 0.25f));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex3f(0, 0, z);
    glVertex3f(0, 1, z);
    glVertex3f(1, 1, z);
    glVertex3f(1, 0, z);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    if (clamp)
        glDisable(GL_DEPTH_CLAMP);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    return true;
}

unsigned Ogl_renderer::box_shadow_vol_occlusion_query(const qv::math::Bbox<float, 3>& box,
                                                      const qv::math::Vector<float, 4>& l)
{
    glColor4f(0, 0, 0, 0);
    // The volume is only measured: with the mask at 0 the stencil keeps its counts. Both ways out
    // open the mask again.
    glStencilMask(0);
    if (!begin_manual_occlusion_query()) {
        glStencilMask(~0u);
        return 0;
    }
    glBegin(GL_QUADS);
    for (unsigned face = 0; face < 6; ++face) {
        const unsigned axis = face / 2;
        const bool max_side = face % 2 == 1;
        // With box.max x at 2, a light at x 5 lights the x-max face and one at x 1 does not. For a
        // directional light the sign of the component decides.
        const bool lit = l[3] == 0.0f ? (max_side ? l[axis] > 0.0f : l[axis] < 0.0f)
                                      : (max_side ? l[axis] > box.max[axis] : box.min[axis] > l[axis]);
        if (!lit)
            continue;
        float p[3];
        for (unsigned e = 0; e < 4; ++e) {
            corner(box, FACE_EDGES[face][e][0], p);
            glVertex3fv(p);
        }
        for (unsigned e = 0; e < 4; ++e) {
            float s[3], t[3];
            corner(box, FACE_EDGES[face][e][0], s);
            corner(box, FACE_EDGES[face][e][1], t);
            glVertex3fv(s);
            glVertex3fv(t);
            extruded(t, l);
            extruded(s, l);
        }
    }
    glEnd();
    const unsigned id = end_manual_occlusion_query();
    glStencilMask(~0u);
    return id;
}

void Ogl_renderer::render_mesh_id(unsigned id)
{
    if (id != 0)
        glCallList(id);
}

void Ogl_renderer::delete_mesh_id(unsigned id)
{
    if (id != 0)
        glDeleteLists(id, 1);
}

// Gives two unit vectors that span the plane: for n (0, 0, 2) they are (0, -1, 0) and (-1, 0, 0).
// A zero, infinite or NaN normal returns false and leaves both outputs untouched.
bool Ogl_renderer::section_plane_axes(const float n[3], float t1[3], float t2[3])
{
    const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    const double u[3] = {n[0] / length, n[1] / length, n[2] / length};
    // The axis least parallel to the normal: a cross product with it never vanishes.
    unsigned axis = 0;
    for (unsigned a = 1; a < 3; ++a)
        if (std::fabs(u[a]) < std::fabs(u[axis]))
            axis = a;
    double e[3] = {0, 0, 0};
    e[axis] = 1.0;
    double a[3] = {e[1] * u[2] - e[2] * u[1], e[2] * u[0] - e[0] * u[2], e[0] * u[1] - e[1] * u[0]};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double& c : a)
        c /= la;
    const double b[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
    for (unsigned c = 0; c < 3; ++c) {
        t1[c] = float(a[c]);
        t2[c] = float(b[c]);
    }
    return true;
}

// Zero on the plane, positive on the side the normal points to: normal (0, 0, 1) through z 5 gives
// (0, 0, 1, -5), and a point at z 7 yields 2.
void Ogl_renderer::section_plane_equation(const TRAVERSE::Section_cull_options& o, double equation[4])
{
    for (unsigned c = 0; c < 3; ++c)
        equation[c] = o.plane_normal[c];
    equation[3] = -(double(o.plane_normal[0]) * o.plane_origin[0] + double(o.plane_normal[1]) * o.plane_origin[1] +
                    double(o.plane_normal[2]) * o.plane_origin[2]);
}

// OpenGL keeps the side where the equation is not negative. It transforms the plane by the
// modelview matrix of this moment, so the view must be loaded and no object transform.
void Ogl_renderer::set_section_culling(const TRAVERSE::Section_cull_options& options)
{
    // The plane must have its equation, or the clipping keeps whatever plane was set last.
    double equation[4];
    section_plane_equation(options, equation);
    glClipPlane(GL_CLIP_PLANE0, equation);
    glEnable(GL_CLIP_PLANE0);
}

// The cut mesh is drawn between this call and end_render_section_stencil, front faces adding 1 and
// back faces taking 1. An uncut closed mesh sums to 0; where the clip plane removed a front face,
// the back face left over wraps the count to 255 in 8 bits. Hidden faces must count too, hence no
// depth test.
void Ogl_renderer::begin_render_section_stencil()
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    const Ogl_extensions* ext = get_ogl_ext();
    if (ext && ext->glStencilOpSeparate) {
        ext->glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_INCR_WRAP);
        ext->glStencilOpSeparate(GL_BACK, GL_KEEP, GL_DECR_WRAP, GL_DECR_WRAP);
    }
}

void Ogl_renderer::end_render_section_stencil()
{
    // Restores the settings, not the stencil contents: the counts stay for render_section_plane.
    glPopAttrib();
}

void Ogl_renderer::render_section_plane(const TRAVERSE::Section_cull_options& options)
{
    float t1[3], t2[3];
    if (!section_plane_axes(options.plane_normal, t1, t2))
        return;
    const float* p = options.plane_origin;
    glPushAttrib(GL_ENABLE_BIT | GL_STENCIL_BUFFER_BIT);
    // The square lies in the clip plane itself, where rounding would cut holes in it.
    glDisable(GL_CLIP_PLANE0);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(~0u);
    // Passes where 128 is less than the stored count: 255, a surplus of one back face, passes,
    // while 0 and 1 do not.
    glStencilFunc(GL_LESS, 128, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glBegin(GL_QUADS);
    glVertex3f(p[0] + 10 * t1[0], p[1] + 10 * t1[1], p[2] + 10 * t1[2]);
    glVertex3f(p[0] + 10 * t2[0], p[1] + 10 * t2[1], p[2] + 10 * t2[2]);
    glVertex3f(p[0] - 10 * t1[0], p[1] - 10 * t1[1], p[2] - 10 * t1[2]);
    glVertex3f(p[0] - 10 * t2[0], p[1] - 10 * t2[1], p[2] - 10 * t2[2]);
    glEnd();
    glPopAttrib();
}

} // namespace OPENGL
} // namespace QV
