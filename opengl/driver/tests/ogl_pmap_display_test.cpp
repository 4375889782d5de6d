// Splatting particles onto a plane: a particle on the surface with its normal adds its value
// with weight 1 at its centre and nothing beyond its radius; one facing away adds almost
// nothing; one whose radius reaches no surface and an empty cloud add nothing at all.
#include "opengl/driver/ogl_pmap.h"

#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace OPENGL {
namespace {

const int SIZE = 64;

struct Splat_case {
    const char* name;
    Particle_cloud cloud;
    float centre_value, centre_weight; // at the window centre
    float tolerance;
};

TEST(Particle_splatting, weights_follow_distance_and_orientation)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    auto frame = gl.bind_rgba_target(SIZE, SIZE, "splat frame");
    ASSERT_TRUE(frame);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60, 1, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    Ogl_pmap pmap(gl.rc());
    Ogl_pmap_renderer_ao splats(gl.rc());
    // The centre pixel lies half a pixel off the particle in x and y: 0.064 units on the plane,
    // so its squared distance over the radius squared is 0.0041 and its weight
    // 1 - 0.0041 / 0.0541 = 0.9245.
    const Splat_case cases[] = {
        {"on the surface", {{0, 0, -5}, {0, 0, 1}, {1.0f}, {0.5f}}, 0.5f * 0.9245f, 0.9245f, 0.005f},
        {"facing away", {{0, 0, -5}, {0, 0, -1}, {1.0f}, {0.5f}}, 0.5f * 0.0123f, 0.0123f, 0.002f},
        {"out of reach", {{0, 0, -2}, {0, 0, 1}, {0.5f}, {0.5f}}, 0.0f, 0.0f, 0.0f},
        {"no particles", {{}, {}, {}, {}}, 0.0f, 0.0f, 0.0f},
    };
    for (const Splat_case& c : cases) {
        SCOPED_TRACE(c.name);
        pmap.begin_prepare();
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex3f(-10, -10, -5), glVertex3f(10, -10, -5), glVertex3f(10, 10, -5), glVertex3f(-10, 10, -5);
        glEnd();
        pmap.end_prepare();
        pmap.render(&splats, &c.cloud);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        ASSERT_TRUE(pmap.get_result());
        std::vector<float> texels(SIZE * SIZE * 4, -1.0f);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, pmap.get_result()->get_handle());
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        const std::size_t centre = std::size_t((SIZE / 2) * SIZE + SIZE / 2) * 4;
        EXPECT_NEAR(c.centre_value, texels[centre], c.tolerance + 1e-6f);
        EXPECT_NEAR(c.centre_weight, texels[centre + 3], c.tolerance + 1e-6f);
        // The plane at distance 5 under a 60-degree view: a radius of 1 covers 11 pixels.
        EXPECT_EQ(0.0f, texels[std::size_t((SIZE / 2) * SIZE + SIZE / 2 + 14) * 4 + 3]) << "beyond the radius";
    }
    frame->unbind();
}

} // namespace
} // namespace OPENGL
} // namespace QV
