// The frame's raster transforms against OpenGL's own projection of points: world to raster
// must land where the driver puts a vertex in the window, and the inverses must undo it.
#include "opengl/glsl/hwshd_glsl_scene_matrices.h"

#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace HWSHADER {
namespace {

typedef Hwshd_glsl_state_values V;

// p (row vector, w = 1) times a stored row-major matrix, divided by w.
void transform(const float* m, const double p[3], double out[3])
{
    double r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = p[0] * m[0 * 4 + j] + p[1] * m[1 * 4 + j] + p[2] * m[2 * 4 + j] + m[3 * 4 + j];
    for (int j = 0; j < 3; ++j)
        out[j] = r[j] / r[3];
}

TEST(Scene_state_values, world_to_raster_is_where_opengl_draws_a_point)
{
    OPENGL::TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    // A camera at (1, 2, 8) looking down -z, a perspective projection, a tile viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.3, 0.3, 1.0, 50.0);
    Scene_camera_values camera;
    glGetFloatv(GL_PROJECTION_MATRIX, camera.projection);
    camera.world_to_camera(3, 0) = -1.0;
    camera.world_to_camera(3, 1) = -2.0;
    camera.world_to_camera(3, 2) = -8.0;
    camera.camera_to_world(3, 0) = 1.0;
    camera.camera_to_world(3, 1) = 2.0;
    camera.camera_to_world(3, 2) = 8.0;
    camera.viewport_x = 16;
    camera.viewport_y = 8;
    camera.viewport_width = 320;
    camera.viewport_height = 200;
    camera.resolution_x = 640;
    camera.resolution_y = 400;

    V values;
    set_scene_state_values(values, camera);

    const double world[][3] = {{1, 2, 0}, {1.5, 1.0, -3.0}, {-2.0, 3.5, 2.0}};
    for (const auto& p : world) {
        // What OpenGL does: model-view, projection, perspective divide, viewport.
        const double eye[3] = {p[0] - 1.0, p[1] - 2.0, p[2] - 8.0};
        double ndc[3];
        transform(camera.projection, eye, ndc);
        const double window_x = camera.viewport_x + (ndc[0] + 1.0) * 0.5 * camera.viewport_width;
        const double window_y = camera.viewport_y + (ndc[1] + 1.0) * 0.5 * camera.viewport_height;

        double raster[3];
        transform(values.get_floats(V::STATE_WORLD_TO_RASTER), p, raster);
        EXPECT_NEAR(window_x, raster[0], 1e-3) << p[0] << "," << p[1] << "," << p[2];
        EXPECT_NEAR(window_y, raster[1], 1e-3);
        double from_camera[3];
        transform(values.get_floats(V::STATE_CAMERA_TO_RASTER), eye, from_camera);
        EXPECT_NEAR(window_x, from_camera[0], 1e-3);

        double back[3];
        transform(values.get_floats(V::STATE_RASTER_TO_WORLD), raster, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], back[i], 1e-3) << i;
        transform(values.get_floats(V::STATE_RASTER_TO_CAMERA), raster, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(eye[i], back[i], 1e-3) << i;
    }
    EXPECT_EQ(640, values.get_int(V::STATE_IMAGE_X_RESOLUTION));
    EXPECT_FLOAT_EQ(1.01f, values.get_floats(V::STATE_REFRACTED_IOR)[0]);
    EXPECT_FLOAT_EQ(1.0f, values.get_floats(V::STATE_SHUTTER_DURATION)[0]);
    EXPECT_FLOAT_EQ(160.0f, values.get_floats(V::STATE_NDC_TO_RASTER)[0]);
    EXPECT_FLOAT_EQ(108.0f, values.get_floats(V::STATE_NDC_TO_RASTER)[13]);

    // The same frame again changes nothing.
    set_scene_state_values(values, camera);
    for (int i = 0; i < V::STATE_COUNT; ++i) {
        if (i == V::STATE_FLIP_NORMAL || i == V::STATE_OBJECT_TO_CAMERA || i == V::STATE_OBJECT_TO_NDC ||
            i == V::STATE_CAMERA_TO_OBJECT || i == V::STATE_NDC_TO_OBJECT)
            continue;
        EXPECT_FALSE(values.is_modified(V::Entry(i))) << V::name(i);
    }
}

} // namespace
} // namespace HWSHADER
} // namespace QV
