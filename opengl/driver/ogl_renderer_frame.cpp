/*
 * Drives one frame of a fixed-function OpenGL renderer: it sets baseline state, places the camera
 * for a tile, draws meshes from vertex buffers and reads depth back. begin_render comes first,
 * since it makes the context current and sets defaults that later calls build on; shadow maps are
 * updated before init_camera, which loads the matrices the draws use. Geometry is either refilled
 * into one streaming buffer per call or built once in a cache, and both paths end in the same
 * indexed draw. Most methods leave GL state behind for the next, so their order matters.
 */
#include "opengl/driver/ogl_renderer.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/driver/ogl_shadowmap.h"
#include "opengl/ogl_primitive_renderer.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_vbo.h"
#include "opengl/ogl_vbo_cache.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace QV {
namespace OPENGL {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

const GLfloat DIAG_BACKGROUND[4] = {0.4f, 0.4f, 0.4f, 1.0f};
const GLfloat DIAG_CONSTANT[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The seven on/off mixes of red, green and blue, without black, which would vanish against a black
// background.
const GLfloat DIAG_CYCLE[7][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
// Shared by every driver: GPU workers of one process colour one frame's objects in turn.
std::atomic<unsigned> g_diag_cycle{0};

// The frame state of a diagnostic shading mode, set for each tile: lighting off and white; a
// mode that cycles colours starts the cycle again.
void set_diag_shading_state(int shade)
{
    // Shade 0 is normal lighting, and values outside 0 to 3 leave the state untouched.
    if (shade == 0) {
        glEnable(GL_LIGHTING);
        return;
    }
    if (shade < 1 || shade > 3)
        return;
    // This sets the offset amounts but does not enable them; set_diag_material switches the offset
    // on for its filled pass, so that the lines drawn next win the depth test.
    if (shade == 2)
        glPolygonOffset(1.0f, 1.0f);
    if (shade != 1)
        g_diag_cycle.store(0);
    glDisable(GL_LIGHTING);
    glColor4fv(DIAG_CONSTANT);
}

// A row-vector matrix in the order glLoadMatrixd takes the column-vector one.
void to_gl(const Matrix4d& m, double out[16])
{
    // The translation of a row-vector matrix sits in row 3, so m(3, 0) lands in out[12], where GL
    // expects the x translation. No transpose is needed, and adding one would break every matrix
    // loaded here.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m(r, c);
}

// Inverse of to_gl: it brings matrices read back from GL into the row-vector form used on the C++
// side.
Matrix4d from_gl(const double in[16])
{
    Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = in[r * 4 + c];
    return m;
}

unsigned draw_mode(HWLIB::Primitive_type type)
{
    // PRIM_LINES becomes a connected strip, so a run of 5 indices gives 4 segments rather than
    // separate pairs. Unlisted types are drawn as separate triangles.
    switch (type) {
    case HWLIB::PRIM_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case HWLIB::PRIM_LINES: return GL_LINE_STRIP;
    case HWLIB::PRIM_POINTS: return GL_POINTS;
    default: return GL_TRIANGLES;
    }
}

// The fewest vertices that form one primitive of the mode. Smaller meshes are turned away before a
// buffer is filled or bound for them.
std::uint32_t minimum_vertices(unsigned mode)
{
    switch (mode) {
    case GL_POINTS: return 1;
    case GL_LINES:
    case GL_LINE_STRIP: return 2;
    default: return 3;
    }
}

unsigned vbo_attributes(const HWLIB::Vertex_attribute_set& attributes)
{
    return unsigned(attributes.to_ulong());
}

bool is_empty(const qv::math::Bbox<float, 3>& b)
{
    // One inverted axis is enough to make the box empty; a flat box or a single point, with min
    // equal to max, still counts as filled.
    return b.min[0] > b.max[0] || b.min[1] > b.max[1] || b.min[2] > b.max[2];
}

} // namespace

bool Ogl_renderer::begin_render()
{
    // GL calls act on the current context, so nothing below may run before this succeeds. On
    // failure no GL state has been changed.
    if (!m_context || !m_context->make_current())
        return false;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The matrix mode stays on modelview and the matrix is identity, which the light position set
    // below depends on.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    // Less-or-equal lets a second pass over the same geometry pass at equal depth.
    glDepthFunc(GL_LEQUAL);
    // Scales in the modelview matrix would otherwise change the length of normals and with it the
    // brightness.
    glEnable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    // Rows are packed without padding, which matters for images whose row size is not a multiple
    // of four bytes. Code that changes the alignment has to put it back, as read_depth does.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_FOG_HINT, GL_NICEST);
    GLint lights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    // Lights left on by earlier work in this context are switched off first, so that only light 0
    // contributes.
    glDisable(GL_LIGHTING);
    for (GLint i = 0; i < lights; ++i)
        glDisable(GLenum(GL_LIGHT0 + i));
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With w = 0 the position is a direction, here towards the viewer. GL transforms it by the
    // modelview matrix current at the glLightfv call, so under identity it stays fixed to the eye
    // and works as a headlight.
    const GLfloat position[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 0.0f);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.0f);
    // Back faces are lit with reversed normals instead of coming out dark.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1}, grey[4] = {0.8f, 0.8f, 0.8f, 1}, black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Starting at 0 means that a query which fails and writes nothing is also treated as a missing
    // capability.
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    m_max_vertex_attribs = attributes;
    // Too few attributes only cause a warning and the frame goes on. The glGetError call takes a
    // pending error off, so that it is not blamed on a later call.
    if (attributes <= 15) {
        OGL_WARNING(REND, 11,
                    "Cannot send derivatives to the shaders. Missing vertex attribute capabilities. Current: %d, "
                    "Expecting: 16",
                    int(attributes));
        glGetError();
    }
    return true;
}

// The glyph is drawn unlit in the current colour, and lighting is turned back on only if it was on
// before. A spread of -1 stands for a light without a cone, so the spread argument counts for
// spots alone.
void Ogl_renderer::draw_light(int type, float spread)
{
    if (!m_primitive_renderer || type < 0 || type > 3)
        return;
    const HWLIB::Hw_configuration* config = m_context ? m_context->get_config() : nullptr;
    const float size = config ? config->get_light_icon_size() : 1.0f;
    const bool lit = glIsEnabled(GL_LIGHTING);
    if (lit)
        glDisable(GL_LIGHTING);
    // 0 point, 1 spot, 2 infinite, 3 planar.
    m_primitive_renderer->render_light_glyph(size, type >= 2, type == 1 ? spread : -1.0f);
    if (lit)
        glEnable(GL_LIGHTING);
}

// Returns true when the object needs another pass. Shade 2 is drawn twice: pass 0 fills it in
// grey, pushed back in depth, and any other pass draws white lines or points on top. The other
// shades take a single pass.
bool Ogl_renderer::set_diag_material(int shade, int render, int pass)
{
    switch (shade) {
    case 1: glColor4fv(DIAG_CONSTANT); return false;
    case 2:
        if (pass == 0) {
            glColor4fv(DIAG_BACKGROUND);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glEnable(GL_POLYGON_OFFSET_FILL);
            return true;
        }
        glColor4fv(DIAG_CONSTANT);
        glPolygonMode(GL_FRONT_AND_BACK, render == 2 ? GL_POINT : GL_LINE);
        glDisable(GL_POLYGON_OFFSET_FILL);
        return false;
    case 3: {
        // The loop hands each caller its own step even when several threads draw at once. If two
        // threads read 3, one stores 4 and takes colour 3; the other fails, has index reloaded as
        // 4, stores 5 and takes colour 4. After 6 the counter wraps to 0.
        unsigned index = g_diag_cycle.load(), next;
        do
            next = (index + 1) % 7;
        while (!g_diag_cycle.compare_exchange_weak(index, next));
        glColor3fv(DIAG_CYCLE[index % 7]);
        return false;
    }
    default: return false;
    }
}

void Ogl_renderer::render_normals(const HWLIB::Prim_arrays& arrays, float length)
{
    if (!m_primitive_renderer)
        return;
    // The normals are drawn by the fixed pipeline in plain colour, so lighting and bound programs
    // must be out of the way during the call.
    const bool lit = glIsEnabled(GL_LIGHTING);
    const bool programs = glIsEnabled(GL_VERTEX_PROGRAM_ARB) || glIsEnabled(GL_FRAGMENT_PROGRAM_ARB);
    if (lit)
        glDisable(GL_LIGHTING);
    if (programs) {
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    m_primitive_renderer->render_normals(arrays, length);
    if (lit)
        glEnable(GL_LIGHTING);
    if (programs) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
    }
}

void Ogl_renderer::render_bbox(const float min[3], const float max[3])
{
    if (m_primitive_renderer)
        m_primitive_renderer->render_box(min, max);
}

void Ogl_renderer::end_render()
{
    // Undoes state that other methods may leave on, such as the culling of set_face_culling and
    // the scissor of init_camera.
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CLIP_PLANE0);
    // The cache's memory figure is signed; it is held at zero or above, because a negative value
    // would turn into a huge unsigned one.
    if (m_stats && m_vbo_cache && m_use_vbo_cache) {
        m_stats->vbo_cache_objects = std::uint32_t(m_vbo_cache->size());
        m_stats->vbo_cache_memory = std::uint64_t(std::max(0LL, m_vbo_cache->get_memory_used()));
    }
}

// The camera looks down negative z, so the box's largest z is its nearest point. Each plane gets
// one unit of slack and stays within the camera's own limits: a box from z = -20 to -5 with limits
// 0.1 and 1000 gives near 4 and far 21. A box behind the camera can give a far plane below the
// near one, which the caller has to check.
void Ogl_renderer::fit_clip_planes(const qv::math::Bbox<float, 3>& camera_box, float clip_min, float clip_max,
                                   double* near_plane, double* far_plane)
{
    float lo = -0.5f, hi = 0.5f;
    if (!is_empty(camera_box)) {
        lo = camera_box.min[2];
        hi = camera_box.max[2];
    }
    *near_plane = std::max(double(clip_min), -double(hi) - 1.0);
    *far_plane = std::min(double(clip_max), 1.0 - double(lo));
}

bool Ogl_renderer::init_camera(const TRAVERSE::Access_scene& scene, const HWLIB::Hw_render_tile& tile,
                               bool supersampled, HWLIB::Hw_view_state* view)
{
    (void)supersampled;
    DB::Transaction* transaction = scene.get_transaction();
    const TRAVERSE::Scene& traversed = scene.get_scene();
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(traversed.m_camera),
                                                 transaction);
    // A missing leaf or camera ends the set-up before any GL state is changed.
    if (!leaf.get_ptr())
        return false;
    DB::Access<CAMERA::Camera> camera(DB::Typed_tag<CAMERA::Camera>(leaf->m_camera.m_tag), transaction);
    if (!camera.get_ptr())
        return false;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    view->tile = tile;
    const HWLIB::Hw_supersampling& ss = tile.ss;
    // Frame pixels, render-buffer pixels without border, the viewport, and the border.
    const int wf = ss.width, hf = ss.height;
    const int wr = std::max(ss.ss_width, 1), hr = std::max(ss.ss_height, 1);
    const int wv = ss.viewport_width();
    const int hv = ss.viewport_height();
    const int b = ss.border;
    if (wf <= 0 || hf <= 0)
        return false;
    // Render pixels per frame pixel: a buffer 2048 wide for a frame 1024 wide gives 2.
    view->view.differential_scale = float(wr) / float(wf);
    glViewport(0, 0, wv, hv);

    // The camera window relative to the tile.
    const double wx0 = double(camera->get_window_xl()) - tile.x, wy0 = double(camera->get_window_yl()) - tile.y;
    // The window's high edges are inclusive, hence the + 1. A window from 0 to 1023 seen from a
    // tile at 512 runs from -512 to 512 and so fully covers a tile 512 wide.
    const double wx1 = double(camera->get_window_xh()) - tile.x + 1, wy1 = double(camera->get_window_yh()) - tile.y + 1;
    glDisable(GL_SCISSOR_TEST);
    // The scissor is needed only when the window leaves part of the tile uncovered. If the two do
    // not overlap at all, there is nothing to draw and the set-up fails.
    if (!(wx0 <= 0 && wy0 <= 0 && wx1 >= wf && wy1 >= hf)) {
        const double ix0 = std::max(wx0, 0.0), iy0 = std::max(wy0, 0.0);
        const double ix1 = std::min(wx1, double(wf)), iy1 = std::min(wy1, double(hf));
        if (ix1 <= ix0 || iy1 <= iy0)
            return false;
        // The overlap is in frame pixels while the scissor works in buffer pixels. With 512 frame
        // pixels on 1024 buffer pixels, an overlap from 100 to 300 starts at 200 and is 400 wide.
        const double sx = double(wr) / wf, sy = double(hr) / hf;
        const int x = int(int(ix0) * sx), y = int(int(iy0) * sy);
        const int w = int(int(ix1 - ix0) * sx), h = int(int(iy1 - iy0) * sy);
        glScissor(std::max(0, x - b), std::max(0, y - b), w + 2 * b, h + 2 * b);
        glEnable(GL_SCISSOR_TEST);
    }

    // The scene's box in camera space fits the clipping planes around it.
    const Matrix4d& world_to_camera = leaf->m_camera.m_world2obj;
    qv::math::Bbox<float, 3> box;
    // The box starts inside out, so the first corner sets both its limits.
    for (int k = 0; k < 3; ++k) {
        box.min[k] = FLT_MAX;
        box.max[k] = -FLT_MAX;
    }
    const SCENE::Bbox& scene_box = traversed.m_bbox;
    // An empty scene is replaced by a unit cube around the origin, because its inverted limits
    // would give meaningless planes.
    const bool empty_scene = scene_box.min.x > scene_box.max.x || scene_box.min.y > scene_box.max.y ||
                             scene_box.min.z > scene_box.max.z;
    const float lo[3] = {empty_scene ? -0.5f : scene_box.min.x, empty_scene ? -0.5f : scene_box.min.y,
                         empty_scene ? -0.5f : scene_box.min.z};
    const float hi[3] = {empty_scene ? 0.5f : scene_box.max.x, empty_scene ? 0.5f : scene_box.max.y,
                         empty_scene ? 0.5f : scene_box.max.z};
    // The bits of corner choose low or high per axis: corner 5 is high x, low y, high z. All eight
    // are needed, since after a rotation any of them can be the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
        double q[4];
        for (int c = 0; c < 4; ++c)
            q[c] = p[0] * world_to_camera(0, c) + p[1] * world_to_camera(1, c) + p[2] * world_to_camera(2, c) +
                   world_to_camera(3, c);
        for (int k = 0; k < 3; ++k) {
            // Dividing by w is skipped when it is 1, where it changes nothing, and when it is 0,
            // where it would give infinities.
            const float v = float(q[3] != 0.0 && q[3] != 1.0 ? q[k] / q[3] : q[k]);
            box.min[k] = std::min(box.min[k], v);
            box.max[k] = std::max(box.max[k], v);
        }
    }
    double near_plane = 0, far_plane = 0;
    fit_clip_planes(box, camera->get_clip_min(), camera->get_clip_max(), &near_plane, &far_plane);
    // Written as negations so that NaN fails too. The fallback uses the camera's own limits, with
    // near at least 0.0001 and far at least twice near, which keeps the projection valid.
    if (!(near_plane > 0.0) || !(far_plane > near_plane)) {
        near_plane = std::max(double(camera->get_clip_min()), 1e-4);
        far_plane = std::max(double(camera->get_clip_max()), near_plane * 2.0);
    }
    GLint depth_bits = 24;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    {
        const float n = float(near_plane), f = float(far_plane);
        const float steps = std::ldexp(1.0f, int(depth_bits));
        // This is the eye distance one depth step short of the far plane, as a fraction of the far
        // distance. With 24 bits, planes at 0.1 and 10000 give about 0.99, while 0.001 and 100000
        // fall far below 0.9 and cause the warning. Rendering goes on either way.
        const float ratio = -(f * n) / (((steps - 1.0f) / steps) * (f - n) - f) / f;
        if (ratio < 0.9f)
            OGL_WARNING(GPU, 12,
                        "The clipping planes are too far apart, this might result in precision errors (min:%f, max:%f)",
                        double(near_plane), double(far_plane));
    }

    const double rx = std::max(camera->get_resolution_x(), 1), ry = std::max(camera->get_resolution_y(), 1);
    // These are frame pixels per buffer pixel, the inverse of the sx and sy used for the scissor.
    // W and H are therefore the viewport size, border included, in frame pixels.
    const double sx = double(wf) / wr, sy = double(hf) / hr;
    const double W = wv * sx, H = hv * sy;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Applied after the camera's projection, these two cut the tile out of the full image: the
    // shift moves the tile's centre to 0 and the scale stretches it over the viewport. For
    // resolution 1024, a tile at 512 that is 512 wide and no border, the centre 0.5 is shifted by
    // -0.5 and scaled by 2.
    glScaled(rx / W, ry / H, 1.0);
    glTranslated(-2.0 * tile.x / rx - wf / rx + 1.0, -2.0 * tile.y / ry - hf / ry + 1.0, 0.0);
    view->view.x = float(tile.x - sx * b);
    view->view.y = float(tile.y - sy * b);
    view->view.w = float(W);
    view->view.h = float(H);
    const bool ortho = camera->get_orthographic();
    // For perspective the aperture is projected onto the near plane: aperture 1, focal length 2
    // and near 4 give a width of 2. An orthographic view uses the aperture as it is.
    const double A = ortho ? camera->get_aperture() : camera->get_aperture() / camera->get_focal() * near_plane;
    const double Ha = A / std::max(double(camera->get_aspect()), 1e-12);
    const double px = A / rx, py = Ha / ry;
    // Together with the limits below, this moves the window by half a pixel plus the camera's
    // offset in pixels and keeps its size. With A = 2 over 100 pixels and no offset, the limits
    // are -0.99 and 1.01.
    const double cx = px * (1.0 + camera->get_offset_x()), cy = py * (1.0 + camera->get_offset_y());
    const double left = -(A + px) / 2 + cx, right = (A - px) / 2 + cx;
    const double bottom = -(Ha + py) / 2 + cy, top = (Ha - py) / 2 + cy;
    if (ortho)
        glOrtho(left, right, bottom, top, near_plane, far_plane);
    else
        glFrustum(left, right, bottom, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    double m[16];
    // A zero in the last element marks a matrix that was not filled in, and identity is used
    // instead.
    if (world_to_camera(3, 3) == 0.0) {
        glLoadIdentity();
    } else {
        to_gl(world_to_camera, m);
        glLoadMatrixd(m);
    }
    // Reading the matrices back gives the view exactly what GL draws with, including the tile
    // shift and scale folded into the projection.
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    view->projection = from_gl(m);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    view->world_to_camera = from_gl(m);
    // The options' diagnostic drawing: wire frames (1 and 3) or points (2); anything else
    // fills. The camera's set-up is the first place the frame's scene is known.
    const int diagnostic = scene.get_scene().m_options.get_diagnostic_render_mode();
    const GLenum mode = diagnostic == 1 || diagnostic == 3 ? GL_LINE : (diagnostic == 2 ? GL_POINT : GL_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    set_diag_shading_state(scene.get_scene().m_options.get_diagnostics_shading_mode());
    return true;
}

void Ogl_renderer::draw_bound(const Vertex_buffer_object& vbo, unsigned mode, std::uint32_t first, std::uint32_t end)
{
    // A run reaching past the buffer is cut to it: the draw must not read other memory.
    const std::uint32_t count = vbo.get_index_count();
    // Clamping first against the already clamped end keeps end - first from wrapping below zero.
    // With 300 indices, a run from 350 to 400 becomes 300 to 300 and draws nothing.
    end = std::min(end, count);
    first = std::min(first, end);
    const Ogl_extensions* ext = get_ogl_ext();
    const unsigned width = vbo.uses_16bit_indices() ? 2 : 4;
    // The buffer must be bound with its pointers set up, because the last argument is a byte
    // offset into the index buffer: index 30 with 16-bit indices is offset 60. The vertex count is
    // tested first, since count - 1 would wrap for an empty buffer.
    if (end > first && vbo.get_vertex_count() > 0)
        ext->glDrawRangeElements(mode, 0, vbo.get_vertex_count() - 1, GLsizei(end - first), vbo.index_type(),
                                 reinterpret_cast<const void*>(std::uintptr_t(first) * width));
    // Vertices and bytes are counted for the whole buffer at each draw, even for a short run,
    // while triangles count the run itself and leave strips out.
    if (m_stats) {
        m_stats->vertices += vbo.get_vertex_count();
        m_stats->vertex_bytes += vbo.vertex_buffer_size();
        m_stats->index_bytes += vbo.index_buffer_size();
        ++(vbo.uses_16bit_indices() ? m_stats->small_index_arrays : m_stats->large_index_arrays);
        ++m_stats->regions;
        if (mode == GL_TRIANGLES)
            m_stats->triangles += (end - first) / 3;
    }
}

void Ogl_renderer::render_primitive(HWLIB::Primitive_type type, const HWLIB::Prim_arrays& arrays,
                                    const HWLIB::Vertex_attribute_set& attributes, std::uint32_t first,
                                    std::uint32_t end)
{
    const unsigned mode = draw_mode(type);
    if (!m_stream_vbo || !m_vbo_builder || arrays.vertex_count < minimum_vertices(mode))
        return;
    // One buffer is refilled on every call, so its contents last just for this draw. The streams
    // must be configured before allocate, and each failure after bind unbinds again so that later
    // drawing does not meet a stale binding.
    Vertex_buffer_object& vbo = *m_stream_vbo;
    vbo.reset();
    m_vbo_builder->configure_streams(vbo, arrays, vbo_attributes(attributes));
    if (!vbo.bind())
        return;
    if (!vbo.allocate(GL_STREAM_DRAW)) {
        OGL_ERROR(REND, 812, "Could not allocate streaming VBO.");
        vbo.unbind();
        return;
    }
    if (!m_vbo_builder->map_and_fill_buffers(vbo, arrays)) {
        vbo.unbind();
        OGL_ERROR(REND, 813, "Streaming VBO failure.");
        return;
    }
    vbo.setup_GL_pointers();
    draw_bound(vbo, mode, first, end);
    vbo.disable_GL_client_states();
    vbo.unbind();
}

HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> Ogl_renderer::cache_primitive(
    const HWLIB::Vbo_cache_key& key, const HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>& meta,
    HWLIB::Primitive_type type, const HWLIB::Prim_arrays& arrays, const HWLIB::Vertex_attribute_set& attributes)
{
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> none;
    if (!m_use_vbo_cache || !m_vbo_cache || !m_vbo_builder || arrays.vertex_count < minimum_vertices(draw_mode(type)))
        return none;
    // An entry already stored under this key is dropped first, so a rebuilt mesh replaces it.
    m_vbo_cache->free_vbo(key);
    const unsigned streams = vbo_attributes(attributes);
    // The size is worked out up front because the cache takes it when it creates the entry.
    const long long bytes = (long long)(m_vbo_builder->calculate_vertex_memory(arrays, streams) +
                                        m_vbo_builder->calculate_index_memory(arrays.vertex_count, arrays.index_count));
    HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> entry = m_vbo_cache->create_vbo(key, bytes, meta);
    // The cast also yields null for a null entry, so a refused creation and a foreign entry type
    // end the same way.
    Ogl_render_mesh_info* info = dynamic_cast<Ogl_render_mesh_info*>(entry.get());
    if (!info || !info->vbo)
        return none;
    Vertex_buffer_object& vbo = *info->vbo;
    // Interleaving is on for this configuration alone. The streaming path shares the builder and
    // would otherwise change its layout too.
    m_vbo_builder->enable_stream_interleaving(true);
    m_vbo_builder->configure_streams(vbo, arrays, streams);
    m_vbo_builder->enable_stream_interleaving(false);
    bool ok = vbo.bind();
    if (ok) {
        ok = vbo.allocate(GL_STATIC_DRAW) && m_vbo_builder->map_and_fill_buffers(vbo, arrays);
        vbo.unbind();
    }
    // A buffer that was not completely filled must not stay under its key, or a later lookup could
    // hand it out for drawing.
    if (!ok) {
        m_vbo_cache->free_vbo(key);
        return none;
    }
    info->index_count = vbo.get_index_count();
    return entry;
}

HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> Ogl_renderer::get_cached_primitive(const HWLIB::Vbo_cache_key& key)
{
    if (!m_use_vbo_cache || !m_vbo_cache)
        return HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>();
    return m_vbo_cache->lookup_vbo(key);
}

// The attribute set is ignored because the vertex layout was fixed when cache_primitive built the
// buffer. A mesh of another type, or one without a buffer, is skipped silently.
void Ogl_renderer::render_cached_primitive(const HWLIB::Render_mesh_info& mesh, HWLIB::Primitive_type type,
                                           const HWLIB::Vertex_attribute_set&, std::uint32_t first, std::uint32_t end)
{
    const Ogl_render_mesh_info* info = dynamic_cast<const Ogl_render_mesh_info*>(&mesh);
    if (!info || !info->vbo)
        return;
    Vertex_buffer_object& vbo = *info->vbo;
    const unsigned mode = draw_mode(type);
    if (vbo.get_vertex_count() < minimum_vertices(mode) || !vbo.bind())
        return;
    vbo.setup_GL_pointers();
    draw_bound(vbo, mode, first, end);
    vbo.disable_GL_client_states();
    vbo.unbind();
}

void Ogl_renderer::push_transform(const qv::math::Matrix<double, 4, 4>& object_to_world)
{
    glMatrixMode(GL_MODELVIEW);
    // The push happens even when the matrix is unset, so that each call can be matched by one
    // pop_transform. GL multiplies on the right, which applies the object's transform before the
    // camera's.
    glPushMatrix();
    if (object_to_world(3, 3) != 0.0) {
        double m[16];
        to_gl(object_to_world, m);
        glMultMatrixd(m);
    }
}

void Ogl_renderer::pop_transform()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void Ogl_renderer::set_face_culling(bool front, bool back)
{
    // Front wins when both flags are set, so asking for both does not hide everything. Which side
    // counts as front depends on set_frontface.
    if (front) {
        glCullFace(GL_FRONT);
        glEnable(GL_CULL_FACE);
    } else if (back) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void Ogl_renderer::set_frontface(bool keeps_handedness)
{
    // A mirroring transform reverses the winding on screen, so the front-face order is swapped to
    // match.
    glFrontFace(keeps_handedness ? GL_CCW : GL_CW);
}

void Ogl_renderer::enable_blend()
{
    glEnable(GL_BLEND);
    // Colour blends as usual, while alpha accumulates coverage: 0.5 drawn over 0.5 gives 0.5 * 0.5
    // + 0.5 = 0.75. Using the colour factors for alpha would give 0.5. Without the extensions, the
    // blend function already in force stays.
    if (const Ogl_extensions* ext = get_ogl_ext())
        ext->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
}

void Ogl_renderer::disable_blend()
{
    glDisable(GL_BLEND);
}

void Ogl_renderer::enable_color_write()
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void Ogl_renderer::disable_color_write()
{
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void Ogl_renderer::enable_depth_write()
{
    glDepthMask(GL_TRUE);
}

void Ogl_renderer::disable_depth_write()
{
    glDepthMask(GL_FALSE);
}

void Ogl_renderer::clear_buffers()
{
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    // glClear obeys the colour and depth write masks and the scissor, so writes must be enabled
    // beforehand for a full clear.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Fills depth with width * height floats, bottom row first, starting at the lower left corner of
// the buffer. The caller provides the space.
bool Ogl_renderer::read_depth(int width, int height, float* depth)
{
    if (!depth || width <= 0 || height <= 0)
        return false;
    // Errors of earlier calls must not count against this read.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return glGetError() == GL_NO_ERROR;
}

void Ogl_renderer::update_shadowmaps(const HWLIB::Scene_context& context, HWLIB::Bvh_oc* bvh,
                                     const HWLIB::Shadow_caster_drawer& draw)
{
    if (!m_shadowmap || !m_context)
        return;
    const HWLIB::Hw_configuration* config = m_context->get_config();
    // Without a configuration, unlocked drawing is allowed.
    m_shadowmap->set_draw_unlocked(!config || config->occlusion_queries_allowed_on_multiple_gpus());
    // The lambda holds draw by reference, so it must not outlive this call; the empty drawer set
    // at the end removes it.
    m_shadowmap->set_caster_drawer([&draw](HWLIB::Bvh_oc* hierarchy, const Light_view& view) {
        if (!draw)
            return;
        HWLIB::Hw_shadow_view v;
        for (int k = 0; k < 3; ++k) {
            v.eye[k] = float(view.eye[std::size_t(k)]);
            v.direction[k] = float(view.direction[std::size_t(k)]);
        }
        v.near_distance = view.near_distance;
        v.world_to_clip = view.world_to_clip;
        v.face = view.face;
        draw(hierarchy, v);
    });
    // The maps load the lights' matrices and set state of their own; the camera is set up
    // afterwards on what the frame began with.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_shadowmap->update(context, bvh);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    m_shadowmap->set_caster_drawer(Ogl_shadowmap::Caster_drawer());
}

} // namespace OPENGL
} // namespace QV
