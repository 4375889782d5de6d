// Dynamic image-based lighting of a box on a plane from the first direction (1, 1, 1): the
// plane is lit away from the box and occluded in the box's shadow; and the light cameras.
#include "opengl/driver/ogl_dynamic_ibl.h"

#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

const int SIZE = 64;
const float PLANE = 3.0f;

// Draws the ground plane at y = 0 and a unit cube standing on it, in world coordinates. The shadow
// map pass and the texgen pass both call it, so both see the same surfaces. The cube has no bottom
// face, since that would coincide with the plane.
void draw_scene()
{
    glBegin(GL_QUADS);
    glVertex3f(-PLANE, 0, -PLANE), glVertex3f(-PLANE, 0, PLANE), glVertex3f(PLANE, 0, PLANE), glVertex3f(PLANE, 0, -PLANE);
    const float x0 = -0.5f, x1 = 0.5f, y0 = 0, y1 = 1, z0 = -0.5f, z1 = 0.5f;
    glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0);
    glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0);
    glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y0, z1), glVertex3f(x0, y1, z1), glVertex3f(x0, y1, z0);
    glEnd();
}

TEST(Dynamic_ibl, the_plane_is_occluded_in_the_shadow_of_the_box)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    auto frame = gl.bind_rgba_target(SIZE, SIZE, "dynamic ibl frame");
    ASSERT_TRUE(frame);
    // Seen from above: window x is world x, window y is world -z.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-PLANE, PLANE, -PLANE, PLANE, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The turn takes (x, y, z) to (x, -z, y), so height becomes eye z: the box's top at y = 1 is
    // nearer than the plane and hides it.
    glRotatef(90, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    Ogl_dynamic_ibl ibl(gl.rc());
    Ogl_dynamic_ibl::Options options;
    options.result_width = options.result_height = SIZE;
    options.maps = 1;
    options.map_width = options.map_height = 256;
    // Lower corner first, then upper corner. The bounds enclose everything draw_scene() draws,
    // from the plane up to the box's top.
    const float box[6] = {-PLANE, 0, -PLANE, PLANE, 1, PLANE};
    std::copy(box, box + 6, options.box);
    ASSERT_TRUE(ibl.set_options(options));
    int passes = 0;
    // The limit of 8 keeps a sequence of passes that does not end from hanging the test; the count
    // below then fails instead.
    while (ibl.next_shadowmap_pass() && passes < 8) {
        draw_scene();
        ++passes;
    }
    EXPECT_EQ(1, passes);
    ibl.begin_texgen_pass();
    // The vertices are already in world space, so the object transform is the identity.
    ibl.set_obj2world(qv::math::Matrix<double, 4, 4>::identity());
    draw_scene();
    ibl.end_texgen_pass();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    auto* result = static_cast<Ogl_texture*>(ibl.get_result_tex());
    ASSERT_TRUE(result);
    std::vector<unsigned char> texels(SIZE * SIZE * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, result->get_handle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    // Finds the texel under a world position and returns its red byte, with z negated as in the
    // view. For (-1, -1), px = int(2 / 6 * 64) = 21 and py = int(4 / 6 * 64) = 42.
    auto at = [&](float x, float z) {
        const int px = int((x + PLANE) / (2 * PLANE) * SIZE), py = int((-z + PLANE) / (2 * PLANE) * SIZE);
        return int(texels[std::size_t((py * SIZE + px) * 4)]);
    };
    // The light comes from (1, 1, 1): the shadow falls towards -x and -z.
    EXPECT_GT(at(1.5f, 1.5f), 230) << "open plane";
    EXPECT_GT(at(-2.0f, 1.5f), 230) << "open plane beside the shadow";
    // From (-1, 0, -1) the ray towards the light enters the box at (-0.5, 0.5, -0.5) and leaves
    // through its top at (0, 1, 0), so the point is well inside the shadow.
    EXPECT_LT(at(-1.0f, -1.0f), 90) << "in the box's shadow";
    EXPECT_GT(at(0.0f, 0.0f), 230) << "the box's top";
    frame->unbind();
}

TEST(Dynamic_ibl, light_cameras_and_hostile_options)
{
    const qv::math::Vector<float, 3> d0 = Ogl_dynamic_ibl::direction(0);
    EXPECT_NEAR(1.0 / std::sqrt(3.0), d0[0], 1e-6);
    const qv::math::Vector<float, 3> up = Ogl_dynamic_ibl::direction(1);
    const qv::math::Vector<float, 3> side = Ogl_dynamic_ibl::side_axis(up);
    EXPECT_EQ(0.0f, side[0]);
    EXPECT_EQ(0.0f, std::fabs(side[1]));
    EXPECT_EQ(1.0f, side[2]);
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Ogl_dynamic_ibl ibl(gl.rc());
    Ogl_dynamic_ibl::Options options;
    options.result_width = 0;
    EXPECT_FALSE(ibl.set_options(options)) << "no result size";
    options.result_width = options.result_height = 16;
    options.map_width = 1ull << 40;
    EXPECT_FALSE(ibl.set_options(options)) << "a map beyond the driver";
    // Refused options leave no shadow map pass to run.
    EXPECT_FALSE(ibl.next_shadowmap_pass());
    options.map_width = options.map_height = 32;
    // The number of maps is clamped rather than refused: 9 becomes 4 and, further down, 0 becomes
    // 1.
    options.maps = 9;
    EXPECT_TRUE(ibl.set_options(options));
    EXPECT_EQ(4u, ibl.maps()) << "four directions at most";
    options.maps = 0;
    EXPECT_TRUE(ibl.set_options(options));
    EXPECT_EQ(1u, ibl.maps());
}

} // namespace
} // namespace OPENGL
} // namespace QV
