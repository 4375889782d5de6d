// Stencil shadow volumes of triangle meshes: a cube and an open square over a plane, lit by a
// point and by a directional light, darken exactly the caster's projection on the plane.
#include "opengl/driver/ogl_renderer.h"

#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace QV {
namespace OPENGL {
namespace {

using V4 = qv::math::Vector<float, 4>;
using Matrix4d = qv::math::Matrix<double, 4, 4>;

// Width and height of the square target in pixels.
const int SIZE = 128;
// Half the side of the plane, which spans -4 to 4 in x and z at y = 0. The camera, 10 above it
// with a 50 degree view, sees 10 * tan(25°), about 4.66, to each side, so the whole plane is in
// the picture with a margin.
const float PLANE = 4.0f;

// Neighbours across each edge k -> k+1, matched by the reversed edge; -1 for an open edge.
std::vector<int> adjacency_of(const SCENE::Object_tri& mesh)
{
    // The first pass files each triangle under its three directed edges, the second looks up each
    // edge reversed. This needs consistent winding, where two neighbours run along their shared
    // edge in opposite directions. For the square, with triangles 0 1 2 and 0 2 3, the edge 2->0
    // of the first meets 0->2 of the second, which gives -1 -1 1 and 0 -1 -1.
    const std::vector<std::uint32_t>& c = mesh.get_corners();
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t < c.size() / 3; ++t)
        for (unsigned k = 0; k < 3; ++k)
            edges[{c[3 * t + k], c[3 * t + (k + 1) % 3]}] = int(t);
    std::vector<int> adjacency(c.size(), -1);
    for (std::size_t t = 0; t < c.size() / 3; ++t)
        for (unsigned k = 0; k < 3; ++k) {
            auto found = edges.find({c[3 * t + (k + 1) % 3], c[3 * t + k]});
            if (found != edges.end())
                adjacency[3 * t + k] = found->second;
        }
    return adjacency;
}

// The unit cube around the origin, faces counter-clockwise seen from outside.
SCENE::Object_tri* cube()
{
    // The caller takes ownership; the tests hold the result in a unique_ptr.
    auto* mesh = new SCENE::Object_tri;
    // The bits of the index choose the signs: 4 for x, 2 for y, 1 for z. Vertex 5 is thus (0.5,
    // -0.5, 0.5). The face table below depends on this numbering.
    for (int i = 0; i < 8; ++i)
        mesh->add_vector(SCENE::make_vector3((i & 4) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 1) ? 0.5f : -0.5f));
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        // Both halves share the diagonal between f[0] and f[2] but run along it in opposite
        // directions, as adjacency_of needs to find them as neighbours. The cube comes to 12
        // triangles with no open edge.
        mesh->add_tri(SCENE::Tri{{f[0], f[1], f[2]}});
        mesh->add_tri(SCENE::Tri{{f[0], f[2], f[3]}});
    }
    return mesh;
}

// A square at y = 0.5 of the object, facing up, with four open edges.
SCENE::Object_tri* square()
{
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(SCENE::make_vector3(-0.5f, 0.5f, -0.5f));
    mesh->add_vector(SCENE::make_vector3(-0.5f, 0.5f, 0.5f));
    mesh->add_vector(SCENE::make_vector3(0.5f, 0.5f, 0.5f));
    mesh->add_vector(SCENE::make_vector3(0.5f, 0.5f, -0.5f));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{0, 2, 3}});
    return mesh;
}

// Whether the segment from the light (w 0: a direction towards it) to p on the plane passes
// through the caster's world box.
bool blocked(const V4& light, const double p[3], const double lo[3], const double hi[3])
{
    // A directional light is replaced by a point 100 light vectors away from p. For the light
    // (0.5, 1, 0.3) that is 100 units up, far above the casters, whose tops are at 1.5.
    double from[3];
    for (int a = 0; a < 3; ++a)
        from[a] = light[3] == 0.0f ? p[a] + 100.0 * light[a] : light[a];
    // The part of the segment inside the box, as a range of t with 0 at the light and 1 at p. Each
    // axis narrows it, and an empty range means the light reaches p.
    double t0 = 0.0, t1 = 1.0;
    for (int a = 0; a < 3; ++a) {
        const double d = p[a] - from[a];
        // The segment runs parallel to this pair of box faces, and dividing by d would be
        // meaningless. It either misses the box altogether or is not limited by this axis.
        if (std::fabs(d) < 1e-12) {
            if (from[a] < lo[a] || from[a] > hi[a])
                return false;
            continue;
        }
        double ta = (lo[a] - from[a]) / d, tb = (hi[a] - from[a]) / d;
        // Where the segment runs towards smaller coordinates it meets the hi face first, so the
        // two values are put in order.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    // Equality counts as blocked, which the flat box of the square needs: with the light at height
    // 3, the square at 1.5 and p at 0, both y values are 0.5 and the range shrinks to that one
    // point.
    return t0 <= t1;
}

// Gives each test an initialised driver and a bound off-screen target with colour, depth and
// stencil, seen by a camera straight above the origin. The tests and expect_shadow rely on the
// matrices and viewport set here.
class Shadow_volume_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        { TESTING::Ogl_test_context keep; }
        ASSERT_TRUE(driver.init(TESTING::test_display().c_str()));
        Ogl_rc* rc = driver.get_context();
        target.reset(new Ogl_framebuffer(rc, "shadow volume test"));
        target->attach_render_target(GL_COLOR_ATTACHMENT0,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_R8G8B8A8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         SIZE, SIZE, 1));
        target->attach_render_target(GL_DEPTH_STENCIL_ATTACHMENT,
                                     std::make_shared<Ogl_renderbuffer>(
                                         rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24S8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                         SIZE, SIZE, 1));
        ASSERT_TRUE(target->bind());
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(50, 1, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The view runs along -y, so y cannot serve as the up vector; with -z as up, x runs to the
        // right and z down the picture.
        gluLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, and target may then still be
        // null. It is released here while the driver and its context are alive.
        if (target)
            target->unbind();
        target.reset();
    }

    // Draws the plane and the caster white, then its volume, and compares the darkened pixels of
    // the plane with the caster's projection; pixels within a pixel and a half of the outline may
    // go either way.
    void expect_shadow(const SCENE::Object_tri& mesh, const Matrix4d& object_to_world, const V4& light,
                       bool two_sided, const double lo[3], const double hi[3])
    {
        glClearColor(0, 0, 0, 0);
        // Each case starts from a stencil of zero, so that nothing counted for an earlier volume
        // carries over.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_LIGHTING);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-PLANE, 0, -PLANE), glVertex3f(-PLANE, 0, PLANE), glVertex3f(PLANE, 0, PLANE),
            glVertex3f(PLANE, 0, -PLANE);
        glEnd();
        const SCENE::Access_object<SCENE::Object_tri> access(&mesh, nullptr);
        glPushMatrix();
        // OpenGL takes the translation from elements 12 to 14, so the matrix, whose translation is
        // in row 3, can be passed without transposing it.
        glMultMatrixd(object_to_world.elements);
        glBegin(GL_TRIANGLES);
        for (std::uint32_t corner : mesh.get_corners())
            glVertex3fv(&mesh.get_vectors()[corner][0]);
        glEnd();
        glPopMatrix();
        std::vector<float> depth(SIZE * SIZE);
        // Read before the volumes are drawn, so these depths are those of the plane and the
        // caster. They later turn each pixel back into a world position.
        glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        GLdouble projection[16], modelview[16];
        GLint viewport[4];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // The object's matrix has been popped, so this is the camera alone and gluUnProject yields
        // world coordinates, the space of the light and the box.
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glGetIntegerv(GL_VIEWPORT, viewport);

        // The call takes two consecutive names and returns the first; both id and id + 1 must be
        // drawn between begin and end, and both deleted.
        const unsigned id = driver.generate_volume_mesh_id(object_to_world, access, light, adjacency_of(mesh), two_sided);
        ASSERT_NE(0u, id);
        ASSERT_TRUE(driver.begin_shadow_volumes(false));
        driver.render_mesh_id(id);
        driver.render_mesh_id(id + 1);
        ASSERT_TRUE(driver.end_shadow_volumes(0.0f));
        driver.delete_mesh_id(id);
        driver.delete_mesh_id(id + 1);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

        std::vector<unsigned char> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int wrong = 0, shadowed = 0;
        // One and a half pixels in world units on the plane. The visible half width of about 4.66
        // is 1.17 times PLANE, so a pixel is 2 * 4 * 1.17 / 128, about 0.073, and the band about
        // 0.11.
        const double band = 1.5 * 2 * PLANE * 1.17 / SIZE;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                double p[3];
                // Adding 0.5 aims at the pixel's centre. The depth array and the pixels use the
                // same row order, so one index fits both.
                gluUnProject(x + 0.5, y + 0.5, depth[std::size_t(y * SIZE + x)], modelview, projection, viewport, &p[0],
                             &p[1], &p[2]);
                if (std::fabs(p[1]) > 1e-3 || std::fabs(p[0]) > PLANE || std::fabs(p[2]) > PLANE)
                    continue; // the caster itself, or beyond the plane
                const int value = pixels[std::size_t(y * SIZE + x) * 4];
                // A plane pixel is either untouched white or darkened once to about a quarter, 255
                // / 4 being 63.75. Other values would mean a partial or repeated darkening.
                EXPECT_TRUE(value == 255 || std::abs(value - 64) <= 1) << value;
                const bool got = value < 128, expected = blocked(light, p, lo, hi);
                shadowed += got;
                if (got == expected)
                    continue;
                // For a mismatch, eight points around p at 45 degree steps, one band away, are
                // tested. If one of them has the other answer, the outline passes close by and the
                // pixel may go either way.
                bool edge = false;
                for (int k = 0; k < 8 && !edge; ++k) {
                    const double q[3] = {p[0] + band * std::cos(k * 0.785398), 0.0, p[2] + band * std::sin(k * 0.785398)};
                    edge = blocked(light, q, lo, hi) != expected;
                }
                // Counts each real mismatch but describes only the first five, so a shadow that is
                // wrong all over does not flood the output.
                if (!edge && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") on the plane at (" << p[0] << ", " << p[2]
                                  << ") is " << (got ? "shadowed" : "lit");
            }
        EXPECT_EQ(0, wrong);
        // If no pixel had been recognised as plane, wrong would be 0 as well; this makes sure a
        // shadow was really seen.
        EXPECT_GT(shadowed, 100);
    }

    // Declared before target, so the driver is destroyed after it.
    Ogl_renderer driver;
    std::unique_ptr<Ogl_framebuffer> target;
};

TEST_F(Shadow_volume_test, meshes_darken_their_projection_on_the_plane)
{
    const std::unique_ptr<SCENE::Object_tri> closed(cube()), open(square());
    Matrix4d lift = Matrix4d::identity();
    lift(3, 0) = 0.25;
    lift(3, 1) = 1.0; // translation row: the cube spans y 0.5 to 1.5
    struct Case {
        const char* name;
        const SCENE::Object_tri* mesh;
        V4 light;
        bool two_sided;
        // The caster's box in world space, after lift. It is written out by hand and must be
        // changed together with the mesh or lift: x from -0.5 to 0.5 moved by 0.25 gives -0.25 to
        // 0.75.
        double lo[3], hi[3];
    };
    // The two-sided cases expect the same shadow as their one-sided partners. For the square,
    // halfway between the light at height 3 and the plane, the shadow is twice its size: x from
    // -0.4 + 2 * 0.15 = -0.1 to -0.4 + 2 * 1.15 = 1.9, well within the plane.
    const Case cases[] = {
        {"cube, point light", closed.get(), V4(0.6f, 3.0f, -0.9f, 1.0f), false, {-0.25, 0.5, -0.5}, {0.75, 1.5, 0.5}},
        {"cube, two-sided", closed.get(), V4(0.6f, 3.0f, -0.9f, 1.0f), true, {-0.25, 0.5, -0.5}, {0.75, 1.5, 0.5}},
        {"cube, directional", closed.get(), V4(0.5f, 1.0f, 0.3f, 0.0f), false, {-0.25, 0.5, -0.5}, {0.75, 1.5, 0.5}},
        {"open square, point light", open.get(), V4(-0.4f, 3.0f, 0.5f, 1.0f), false, {-0.25, 1.5, -0.5}, {0.75, 1.5, 0.5}},
        {"open square, two-sided", open.get(), V4(-0.4f, 3.0f, 0.5f, 1.0f), true,
         {-0.25, 1.5, -0.5}, {0.75, 1.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_shadow(*c.mesh, lift, c.light, c.two_sided, c.lo, c.hi);
    }
}

TEST_F(Shadow_volume_test, meshes_without_triangles_still_take_two_names)
{
    SCENE::Object_tri empty;
    empty.add_vector(SCENE::make_vector3(0, 0, 0));
    const SCENE::Access_object<SCENE::Object_tri> access(&empty, nullptr);
    const unsigned id = driver.generate_volume_mesh_id(Matrix4d::identity(), access, V4(0, 1, 0, 1), {}, false);
    ASSERT_NE(0u, id);
    // Both names must exist as display lists even with nothing to draw, because callers draw and
    // delete the pair without asking.
    EXPECT_TRUE(glIsList(id));
    EXPECT_TRUE(glIsList(id + 1));
    driver.delete_mesh_id(id);
    driver.delete_mesh_id(id + 1);
    // Corners past the vectors and a short adjacency list are passed over, not read.
    SCENE::Object_tri broken;
    broken.add_vector(SCENE::make_vector3(0, 0, 0));
    broken.add_tri(SCENE::Tri{{0, 5, 9}});
    const SCENE::Access_object<SCENE::Object_tri> bad(&broken, nullptr);
    // Only vector 0 exists, so corners 5 and 9 point past the end. The adjacency list covers one
    // edge of three, and its 7 names no triangle of this mesh.
    const unsigned other = driver.generate_volume_mesh_id(Matrix4d::identity(), bad, V4(0, 1, 0, 1), {7}, true);
    EXPECT_NE(0u, other);
    driver.delete_mesh_id(other);
    driver.delete_mesh_id(other + 1);
    // Zero is the name the other checks treat as failure; drawing or deleting it must raise no GL
    // error.
    driver.render_mesh_id(0);
    driver.delete_mesh_id(0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}


// The triangles with adjacency, captured through a geometry shader that hands its six input
// vertices on as points: each triangle gives its corners in object space with w 1 and, between
// them, the neighbour's corner across each edge, or a vertex of w 0 across an open edge.
TEST_F(Shadow_volume_test, adjacency_meshes_carry_the_corner_across_each_edge)
{
    const Ogl_extensions* ext = driver.get_context()->get_ogl_ext();
    const char* vertex = "#version 150 compatibility\nout vec4 v;\nvoid main() { v = gl_Vertex; gl_Position = gl_Vertex; }\n";
    // With triangles_adjacency the inputs 0, 2 and 4 are the triangle's corners, and 1, 3 and 5
    // the vertices across the edges that follow them. Emitting all six as points in that order
    // lets the test read them back by index.
    const char* geometry = "#version 150 compatibility\nlayout(triangles_adjacency) in;\n"
                           "layout(points, max_vertices = 6) out;\nin vec4 v[];\nout vec4 captured;\n"
                           "void main() { for (int i = 0; i < 6; ++i) { captured = v[i]; gl_Position = vec4(0.0);"
                           " EmitVertex(); EndPrimitive(); } }\n";
    const GLuint vs = ext->glCreateShader(GL_VERTEX_SHADER), gs = ext->glCreateShader(GL_GEOMETRY_SHADER);
    ext->glShaderSource(vs, 1, &vertex, nullptr);
    ext->glShaderSource(gs, 1, &geometry, nullptr);
    ext->glCompileShader(vs);
    ext->glCompileShader(gs);
    const GLuint program = ext->glCreateProgram();
    ext->glAttachShader(program, vs);
    ext->glAttachShader(program, gs);
    const char* captured = "captured";
    // The captured output must be named before linking, as the choice takes effect only when the
    // program is linked.
    ext->glTransformFeedbackVaryings(program, 1, &captured, GL_INTERLEAVED_ATTRIBS);
    ext->glLinkProgram(program);
    GLint linked = 0;
    ext->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // The compile results are not queried: a shader that failed to compile makes the link fail
    // too.
    ASSERT_TRUE(linked);
    GLuint buffer = 0;
    ext->glGenBuffers(1, &buffer);

    struct Case {
        const char* name;
        SCENE::Object_tri* mesh;
        bool closed;
    };
    const std::unique_ptr<SCENE::Object_tri> closed(cube()), open(square());
    for (const Case& c : {Case{"cube", closed.get(), true}, Case{"square", open.get(), false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t>& corners = c.mesh->get_corners();
        const std::vector<SCENE::Vector3>& vectors = c.mesh->get_vectors();
        const std::size_t triangles = corners.size() / 3;
        const SCENE::Access_object<SCENE::Object_tri> access(c.mesh, nullptr);
        const std::vector<int> adjacency = adjacency_of(*c.mesh);
        // Unlike the volume call, this is used with a single name, so only id is drawn and
        // deleted.
        const unsigned id = driver.generate_adjacency_mesh_id(access, adjacency);
        ASSERT_NE(0u, id);
        ext->glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
        // Six points per triangle, each a vec4 of 16 bytes: 12 * 6 * 16 = 1152 bytes for the cube.
        // The buffer is given new storage for each mesh.
        ext->glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(triangles * 6 * 16), nullptr, GL_STATIC_READ);
        ext->glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
        ext->glUseProgram(program);
        // The vertices are captured before rasterization, so nothing needs to reach the target.
        glEnable(GL_RASTERIZER_DISCARD);
        // The mode must match what the geometry shader emits, which is points, not the triangles
        // that are drawn.
        ext->glBeginTransformFeedback(GL_POINTS);
        driver.render_mesh_id(id);
        ext->glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        ext->glUseProgram(0);
        // No expected coordinate or w is -7, so a read that fails shows up as mismatches.
        std::vector<float> out(triangles * 6 * 4, -7.0f);
        ext->glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
        driver.delete_mesh_id(id);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        for (std::size_t t = 0; t < triangles; ++t)
            for (unsigned k = 0; k < 3; ++k) {
                // Corner k is vertex 2k of the triangle's six and its neighbour vertex 2k + 1, at
                // four floats each. For t = 1 and k = 2, p starts at float 40 and q at 44.
                const float* p = &out[(t * 6 + 2 * k) * 4];
                const float* q = &out[(t * 6 + 2 * k + 1) * 4];
                const SCENE::Vector3& corner = vectors[corners[3 * t + k]];
                // Exact comparison is right here, since the shaders hand the values on without
                // arithmetic.
                EXPECT_EQ(corner[0], p[0]);
                EXPECT_EQ(corner[1], p[1]);
                EXPECT_EQ(corner[2], p[2]);
                EXPECT_EQ(1.0f, p[3]);
                const int n = adjacency[3 * t + k];
                if (n < 0) {
                    // On the cube each edge has a neighbour, so reaching this point with it would
                    // mean the adjacency itself is wrong.
                    EXPECT_FALSE(c.closed);
                    EXPECT_EQ(0.0f, q[3]) << "an open edge";
                    continue;
                }
                // The neighbour's corner on neither end of the shared edge.
                const std::uint32_t e0 = corners[3 * t + k], e1 = corners[3 * t + (k + 1) % 3];
                // For edge 2->0 of the square's first triangle the neighbour is 0 2 3, which
                // leaves corner 3.
                std::uint32_t across = 0;
                for (unsigned j = 0; j < 3; ++j)
                    if (corners[3 * std::size_t(n) + j] != e0 && corners[3 * std::size_t(n) + j] != e1)
                        across = corners[3 * std::size_t(n) + j];
                EXPECT_EQ(vectors[across][0], q[0]);
                EXPECT_EQ(vectors[across][1], q[1]);
                EXPECT_EQ(vectors[across][2], q[2]);
                EXPECT_EQ(1.0f, q[3]);
            }
    }
    // These belong to the driver's context, which the fixture keeps until the test body has ended.
    ext->glDeleteBuffers(1, &buffer);
    ext->glDeleteProgram(program);
    ext->glDeleteShader(vs);
    ext->glDeleteShader(gs);
}

} // namespace
} // namespace OPENGL
} // namespace QV
