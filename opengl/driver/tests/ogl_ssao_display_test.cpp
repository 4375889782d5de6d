// Screen-space ambient occlusion of an open floor and of a floor meeting a wall: the open floor
// stays at 1.0, the crease of the corner is darker than the floor away from it; and the
// settings the technique takes from the render options.
#include "opengl/driver/ogl_ssao.h"

#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using Matrix4d = qv::math::Matrix<double, 4, 4>;
// Side of the square picture in pixels. The render target, the camera resolution, the tile and the
// read-back buffers all take it, and at() scales by it, so these sizes change together.
const int SIZE = 128;

// World to camera for an eye looking at a target with y up (row vectors).
Matrix4d look_at(const double eye[3], const double target[3])
{
    // z points from the target back to the eye, so the camera looks along its own -z.
    double z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    double l = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (double& c : z)
        c /= l;
    // The length of x drops to zero for a vertical view, so eye and target must differ in x or z.
    double x[3] = {z[2], 0.0, -z[0]}; // (0, 1, 0) x z
    l = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= l, x[2] /= l;
    // Needs no normalizing: z and x are perpendicular unit vectors.
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const double* axes[3] = {x, y, z};
    Matrix4d m = Matrix4d::identity();
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i)
            m(i, j) = axes[j][i];
        // Row 3 is the translation, minus the eye's coordinate along each axis, which moves the
        // eye to the origin.
        m(3, j) = -(eye[0] * axes[j][0] + eye[1] * axes[j][1] + eye[2] * axes[j][2]);
    }
    return m;
}

// The eye at (0, 2, 3) looks at (0, 0, -1), on the line where floor and wall meet, so the crease
// crosses the middle of the picture. With the wall, surfaces fill the view; without it the upper
// half stays empty.
class Ssao_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        frame = gl.bind_rgba_target(SIZE, SIZE, "ssao frame");
        ASSERT_TRUE(frame);
        ssao.reset(new Ogl_screen_space_ambient_occlusion(gl.rc()));
        camera.aperture = 1.0;
        camera.focal = 1.0;
        camera.clip_min = 0.1;
        camera.clip_max = 100.0;
        camera.resolution_x = camera.resolution_y = SIZE;
        const double eye[3] = {0.0, 2.0, 3.0}, target[3] = {0.0, 0.0, -1.0};
        camera.world_to_camera = look_at(eye, target);
        // One tile covers the whole frame, so a pixel of the tile is a pixel of the picture, as
        // at() assumes.
        tile.frame_w = tile.frame_h = tile.render_w = tile.render_h = SIZE;
        tile.viewport_w = tile.viewport_h = SIZE;
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when frame can still be null.
        ssao.reset();
        if (frame)
            frame->unbind();
    }

    // Runs the technique over the floor (and the wall at z = -1) and returns the occlusion of
    // every pixel of the tile.
    std::vector<float> occlusion(bool wall)
    {
        // The ASSERT macros need a void function, so failures here do not stop the run and the
        // result is tested for null before it is read.
        EXPECT_TRUE(ssao->can_be_used());
        EXPECT_TRUE(ssao->start());
        const qv::math::Bbox<float, 3> box(qv::math::Vector<float, 3>(-20, 0, -1), qv::math::Vector<float, 3>(20, 20, 20));
        Ssao_options options;
        options.ao_radius = 1.0f;
        options.ao_samples = 16;
        EXPECT_TRUE(ssao->prepare_pass(box, camera, tile, options));
        glMatrixMode(GL_MODELVIEW);
        // Only the model-view matrix is set here. The projection is the one in force after
        // prepare_pass, so the drawing stays between that call and finish_pass.
        glLoadMatrixd(camera.world_to_camera.elements);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBegin(GL_QUADS);
        glVertex3f(-20, 0, -1), glVertex3f(-20, 0, 20), glVertex3f(20, 0, 20), glVertex3f(20, 0, -1);
        if (wall)
            glVertex3f(-20, 0, -1), glVertex3f(20, 0, -1), glVertex3f(20, 20, -1), glVertex3f(-20, 20, -1);
        glEnd();
        ssao->finish_pass();
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        Ogl_texture* result = ssao->ao_texture();
        EXPECT_TRUE(result);
        // -1 is no valid occlusion, so a missing result fails the tests' lower bounds.
        std::vector<float> values(SIZE * SIZE * 4, -1.0f);
        if (result) {
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, result->get_handle());
            glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_FLOAT, values.data());
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        }
        std::vector<float> red(SIZE * SIZE);
        // Read back as GL_RGBA, an alpha-only texture gives 0 in the colour channels and its value
        // in the fourth.
        for (std::size_t i = 0; i < red.size(); ++i)
            red[i] = values[4 * i + (result && result->get_format().gl_format == GL_ALPHA ? 3 : 0)];
        return red;
    }

    // The pixel a world point falls on.
    float at(const std::vector<float>& ao, double x, double y, double z) const
    {
        const Matrix4d& m = camera.world_to_camera;
        double e[3];
        for (std::size_t j = 0; j < 3; ++j)
            e[j] = x * m(0, j) + y * m(1, j) + z * m(2, j) + m(3, j);
        // Holds for a focal length of 1. The floor point (0, 0, 1) has eye y over depth -1/3, so
        // py = (0.5 - 1/3) * 128 = 21.3, row 21 from the bottom.
        const int px = int((e[0] / -e[2] / camera.aperture + 0.5) * SIZE);
        const int py = int((e[1] / -e[2] / camera.aperture + 0.5) * SIZE);
        EXPECT_TRUE(px >= 0 && px < SIZE && py >= 0 && py < SIZE) << x << " " << y << " " << z;
        return px >= 0 && px < SIZE && py >= 0 && py < SIZE ? ao[std::size_t(py * SIZE + px)] : -1.0f;
    }

    // Declared before frame and ssao, so it is destroyed after them.
    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_framebuffer> frame;
    std::unique_ptr<Ogl_screen_space_ambient_occlusion> ssao;
    Ssao_camera camera;
    Ssao_tile tile;
};

TEST_F(Ssao_test, an_open_floor_is_not_occluded)
{
    const std::vector<float> ao = occlusion(false);
    float lowest = 1.0f;
    // Pixels beyond the floor's edge count too: with nothing drawn there they must also stay
    // unoccluded.
    for (float v : ao)
        lowest = std::min(lowest, v);
    EXPECT_GT(lowest, 0.98f);
    EXPECT_NEAR(1.0f, at(ao, 0.0, 0.0, 1.0), 0.01f);
}

TEST_F(Ssao_test, a_corner_darkens_its_crease)
{
    const std::vector<float> ao = occlusion(true);
    // The crease point lies on the line from the eye to the wall's foot, so it picks the picture's
    // centre. The floor point is 2.5 from the wall and the wall point 1.8 above the floor, both
    // beyond the radius of 1. The floor point falls on the bottom edge, row 0.
    const float crease = at(ao, 0.0, 0.05, -0.9), floor = at(ao, 0.0, 0.0, 1.5), wall = at(ao, 0.0, 1.8, -1.0);
    EXPECT_LT(crease, 0.9f);
    EXPECT_GT(floor, 0.98f);
    EXPECT_GT(wall, 0.95f);
    // NaN fails this as well, since both comparisons are false for it.
    for (float v : ao)
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(Ssao_settings, options_give_radius_and_directions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        bool ao, ibl;
        float falloff, radius, samples;
        float want_radius;
        int want_directions;
    };
    // A radius that is unusable becomes 1. The square of 1e-30 is below the smallest float, so it
    // counts as unusable although positive.
    const Case cases[] = {
        {true, false, 0.0f, 2.0f, 24.0f, 2.0f, 24},     // radius when the falloff is not positive
        {true, false, 3.0f, 2.0f, 24.9f, 3.0f, 24},     // falloff first; samples truncated
        {true, false, 0.0f, 1.0f, 500.0f, 1.0f, 128},   // at most 128 directions
        {false, true, 0.0f, 0.5f, 8.0f, 0.5f, 8},       // image-based lighting's settings
        {true, false, 0.0f, -2.0f, 0.5f, 1.0f, 0},      // hostile: no radius, under one direction
        {true, false, nan, nan, nan, 1.0f, 0},          //
        {true, false, inf, 1.0f, inf, 1.0f, 128},       //
        {true, false, 1e-30f, 1.0f, 4.0f, 1.0f, 4},     // a radius whose square vanishes
    };
    for (const Case& c : cases) {
        Ssao_options o;
        o.ao_mode = c.ao;
        // Just one mode is on in each case, and the values go to that mode's fields alone.
        o.ibl_mode = c.ibl;
        (c.ao ? o.ao_falloff_stop : o.ibl_falloff_stop) = c.falloff;
        (c.ao ? o.ao_radius : o.ibl_radius) = c.radius;
        (c.ao ? o.ao_samples : o.ibl_samples) = c.samples;
        // The 7 differs from every expected count in the table, so a count carried over instead of
        // computed would show.
        const Ssao_settings s = Ogl_screen_space_ambient_occlusion::settings_from(o, 7);
        EXPECT_EQ(c.want_radius, s.radius) << c.radius << " " << c.falloff;
        EXPECT_EQ(c.want_directions, s.directions) << c.samples;
    }
    Ssao_options neither;
    neither.ao_mode = false;
    // With neither mode on, the direction count passed in is kept.
    const Ssao_settings kept = Ogl_screen_space_ambient_occlusion::settings_from(neither, 7);
    EXPECT_TRUE(kept.neither_mode);
    EXPECT_EQ(1.0f, kept.radius);
    EXPECT_EQ(7, kept.directions);
    Ssao_tile tile;
    tile.render_w = tile.render_h = 512;
    tile.border = 2;
    int w = 0, h = 0;
    // The border alone would give 512 + 2 * 2 = 516; the expected 772 has a wider margin, 130
    // pixels a side if split evenly.
    Ogl_screen_space_ambient_occlusion::gbuffer_size(tile, &w, &h);
    EXPECT_EQ(772, w);
    EXPECT_EQ(772, h);
}

} // namespace
} // namespace OPENGL
} // namespace QV
