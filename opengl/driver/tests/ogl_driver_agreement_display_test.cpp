// The same frame on two GL drivers: a lit cube on a plane with its stencil shadow and a blended
// quad over both, drawn through the driver on llvmpipe and, in a child run of this program, on
// softpipe. Away from edges, where rasterisation rules may differ by a pixel, the two pictures
// agree within 1/255.
#include "opengl/driver/ogl_renderer.h"

#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_pixmap_format.h"
#include "opengl/ogl_rc.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

// Renders one fixed scene offscreen and compares its bytes with those from a second process. The
// parent draws its own frame, then starts its own executable again with GALLIUM_DRIVER set to
// softpipe and a file path in the environment; the child enters the same test, writes its frame to
// that path and returns. The parent reads and deletes the file, leaves out pixels near colour
// steps in its own picture and compares the rest. Both processes take the scene from render_frame,
// so a change there reaches both pictures.
const int SIZE = 96;
// Name of the environment variable that turns a run into the child; its value is the path to
// write.
const char* const DUMP = "VESK_AGREEMENT_DUMP";

// The bits of a corner's index choose its side: 4 for x, 2 for y, 1 for z, so corner 6 is (0.5, 1,
// -0.5). The faces are listed with outward winding, on which the computed normals and the
// adjacency lookup rely. The caller owns the mesh.
SCENE::Object_tri* cube()
{
    auto* mesh = new SCENE::Object_tri;
    for (int i = 0; i < 8; ++i)
        mesh->add_vector(SCENE::make_vector3((i & 4) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 1) ? 0.5f : -0.5f));
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        // Both triangles start at f[0] and run the diagonal in opposite directions, so each finds
        // the other across it.
        mesh->add_tri(SCENE::Tri{{f[0], f[1], f[2]}});
        mesh->add_tri(SCENE::Tri{{f[0], f[2], f[3]}});
    }
    return mesh;
}

// Files each triangle under its directed edges, then looks up each edge reversed, since neighbours
// of consistent winding run their shared edge in opposite directions. In the cube, triangle 0 is
// (0, 1, 3) and triangle 1 is (0, 3, 2): the edge 3 to 0 of the first is found as 0 to 3 in the
// second, so slot 2 holds 1.
std::vector<int> adjacency_of(const SCENE::Object_tri& mesh)
{
    const std::vector<std::uint32_t>& c = mesh.get_corners();
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t < c.size() / 3; ++t)
        for (unsigned k = 0; k < 3; ++k)
            edges[{c[3 * t + k], c[3 * t + (k + 1) % 3]}] = int(t);
    // A slot stays -1 where no triangle runs the reversed edge, as on an open border; the closed
    // cube has none.
    std::vector<int> adjacency(c.size(), -1);
    for (std::size_t t = 0; t < c.size() / 3; ++t)
        for (unsigned k = 0; k < 3; ++k) {
            auto found = edges.find({c[3 * t + (k + 1) % 3], c[3 * t + k]});
            if (found != edges.end())
                adjacency[3 * t + k] = found->second;
        }
    return adjacency;
}

// Renders the frame and returns its RGBA bytes; empty when the driver cannot be set up.
std::vector<unsigned char> render_frame()
{
    { TESTING::Ogl_test_context keep; }
    Ogl_renderer driver;
    if (!driver.init(TESTING::test_display().c_str()))
        return {};
    Ogl_rc* rc = driver.get_context();
    Ogl_framebuffer target(rc, "agreement");
    target.attach_render_target(GL_COLOR_ATTACHMENT0,
                                std::make_shared<Ogl_renderbuffer>(
                                    rc, Ogl_pixmap_format(HWLIB::PIXFMT_R8G8B8A8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                    SIZE, SIZE, 1));
    // The stencil shadow needs stencil bits in the target, so depth and stencil share this
    // combined buffer.
    target.attach_render_target(GL_DEPTH_STENCIL_ATTACHMENT,
                                std::make_shared<Ogl_renderbuffer>(
                                    rc, Ogl_pixmap_format(HWLIB::PIXFMT_D24S8, rc->get_ogl_ext(), ATTR::TYPE_ILLEGAL),
                                    SIZE, SIZE, 1));
    if (!target.bind())
        return {};
    glViewport(0, 0, SIZE, SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(2.5, 4, 5, 0, 0.3, 0, 0, 1, 0);
    glClearColor(0.1f, 0.15f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat light[4] = {1.0f, 3.0f, 1.5f, 1.0f};
    // GL transforms the position by the modelview matrix current at this call, so it has to follow
    // gluLookAt for the light to be placed in world coordinates.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0.8f, 0.7f, 0.6f, 1);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-3, 0, -3), glVertex3f(-3, 0, 3), glVertex3f(3, 0, 3), glVertex3f(3, 0, -3);
    glEnd();
    // Declared before the access object made from it, so the mesh is destroyed after it.
    const std::unique_ptr<SCENE::Object_tri> mesh(cube());
    glColor4f(0.3f, 0.6f, 0.9f, 1);
    glBegin(GL_TRIANGLES);
    const std::vector<std::uint32_t>& corners = mesh->get_corners();
    for (std::size_t t = 0; t < corners.size(); t += 3) {
        const SCENE::Vector3 &a = mesh->get_vectors()[corners[t]], &b = mesh->get_vectors()[corners[t + 1]],
                             &c = mesh->get_vectors()[corners[t + 2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product is passed unnormalised. The cube's sides are 1 long, so its length is
        // 1: corners 2, 3 and 7 give the edges (0, 0, 1) and (1, 0, 1) and the normal (0, 1, 0).
        // Other dimensions would change the lighting, as GL_NORMALIZE is not yet enabled here.
        glNormal3f(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
        glVertex3fv(&a[0]), glVertex3fv(&b[0]), glVertex3fv(&c[0]);
    }
    glEnd();
    glDisable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    const SCENE::Access_object<SCENE::Object_tri> access(mesh.get(), nullptr);
    // One call yields two consecutive ids, which are drawn and deleted as a pair. It gets the same
    // light point as the shading, and an identity transform because the cube above is drawn in
    // world coordinates too.
    const unsigned id = driver.generate_volume_mesh_id(qv::math::Matrix<double, 4, 4>::identity(), access,
                                                       qv::math::Vector<float, 4>(light[0], light[1], light[2], 1),
                                                       adjacency_of(*mesh), false);
    // The plane and the cube must already be in the depth buffer, as the volumes are tested
    // against it to find what lies in shadow.
    driver.begin_shadow_volumes(false);
    driver.render_mesh_id(id);
    driver.render_mesh_id(id + 1);
    driver.end_shadow_volumes(0.4f);
    driver.delete_mesh_id(id);
    driver.delete_mesh_id(id + 1);
    glEnable(GL_BLEND);
    // The quad comes last so that it blends over the shadowed picture. Its red over the clear
    // colour would be 0.45 * 0.9 + 0.55 * 0.1 = 0.46, about 117.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.9f, 0.2f, 0.3f, 0.45f);
    glBegin(GL_QUADS);
    glVertex3f(-1.5f, 0.6f, 1), glVertex3f(1.2f, 0.6f, 1), glVertex3f(1.2f, 1.6f, 0.5f), glVertex3f(-1.5f, 1.6f, 0.5f);
    glEnd();
    glDisable(GL_BLEND);
    std::vector<unsigned char> pixels(SIZE * SIZE * 4);
    // Rows are packed without padding, so SIZE * SIZE * 4 bytes fit exactly whatever the width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    target.unbind();
    return pixels;
}

TEST(Driver_agreement, llvmpipe_and_softpipe_agree_off_edges)
{
    // This check has to come before the softpipe one: the child runs with both variables set and
    // would otherwise skip, exit with success and leave no file.
    if (const char* dump = std::getenv(DUMP)) {
        // The child run: write the frame for the parent and stop.
        const std::vector<unsigned char> pixels = render_frame();
        // An empty frame fails the child, and its non-zero exit status reaches the parent through
        // std::system.
        ASSERT_FALSE(pixels.empty());
        std::ofstream out(dump, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        return;
    }
    const char* driver = std::getenv("GALLIUM_DRIVER");
    if (driver && std::string(driver) == "softpipe")
        GTEST_SKIP() << "this run is on softpipe already";
    const std::vector<unsigned char> reference = render_frame();
    ASSERT_FALSE(reference.empty());
    char self[4096] = {0};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The process id keeps runs side by side from sharing a file.
    const std::string file = ::testing::TempDir() + "agreement_" + std::to_string(getpid()) + ".rgba";
    // The filter limits the child to this one test; the single quotes hold paths with spaces
    // together.
    const std::string command = std::string("GALLIUM_DRIVER=softpipe ") + DUMP + "='" + file + "' '" + self +
                                "' --gtest_filter=Driver_agreement.llvmpipe_and_softpipe_agree_off_edges > /dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> other((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    // Equal sizes, 96 * 96 * 4 = 36864 bytes, make the reference's offsets valid in the other
    // picture too.
    ASSERT_EQ(reference.size(), other.size());
    auto at = [&](int x, int y, int c) { return int(reference[std::size_t((y * SIZE + x) * 4 + c)]); };
    int compared = 0, wrong = 0;
    // The outermost ring is left out so that the 3 by 3 neighbourhood stays inside the picture; 94
    // * 94 = 8836 pixels remain.
    for (int y = 1; y + 1 < SIZE; ++y)
        for (int x = 1; x + 1 < SIZE; ++x) {
            // A pixel is an edge when a neighbour differs from it by more than 12 in red, green or
            // blue; alpha plays no part. The reference alone decides, so an edge found only in the
            // other picture is still compared.
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    for (int c = 0; c < 3 && !edge; ++c)
                        edge = std::abs(at(x + dx, y + dy, c) - at(x, y, c)) > 12;
            if (edge)
                continue;
            ++compared;
            for (int c = 0; c < 4; ++c) {
                const int a = at(x, y, c), b = other[std::size_t((y * SIZE + x) * 4 + c)];
                // The short circuit counts every mismatch but prints just the first five.
                if (std::abs(a - b) > 1 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << a << " and " << b;
            }
        }
    EXPECT_EQ(0, wrong);
    // More than 4608 of the 8836 pixels must have been compared; otherwise the edge filter could
    // discard nearly everything and the agreement would mean little.
    EXPECT_GT(compared, SIZE * SIZE / 2);
}

} // namespace
} // namespace OPENGL
} // namespace QV
