// The depth canvas's conversion of a window depth back to the camera's z, under the
// projections the driver builds (the frustum's matrices written out here as OpenGL defines
// them, turned into row vectors).
#include "hwrender/gpurender/hw_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace HWLIB {
namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// glFrustum or glOrtho of a window l..r by b..t between near n and far f, row vectors.
Matrix4d projection(bool ortho, double l, double r, double b, double t, double n, double f)
{
    Matrix4d m;
    for (int i = 0; i < 16; ++i)
        m[std::size_t(i)] = 0.0;
    if (ortho) {
        m(0, 0) = 2 / (r - l);
        m(1, 1) = 2 / (t - b);
        m(2, 2) = -2 / (f - n);
        m(3, 0) = -(r + l) / (r - l);
        m(3, 1) = -(t + b) / (t - b);
        m(3, 2) = -(f + n) / (f - n);
        m(3, 3) = 1;
    } else {
        m(0, 0) = 2 * n / (r - l);
        m(1, 1) = 2 * n / (t - b);
        m(2, 0) = (r + l) / (r - l);
        m(2, 1) = (t + b) / (t - b);
        m(2, 2) = -(f + n) / (f - n);
        m(2, 3) = -1;
        m(3, 2) = -2 * f * n / (f - n);
    }
    return m;
}

// The window depth of camera z under the projection, as the rasteriser computes it.
double window_depth(const Matrix4d& p, double z)
{
    const double clip_z = z * p(2, 2) + p(3, 2), clip_w = z * p(2, 3) + p(3, 3);
    return 0.5 * (clip_z / clip_w + 1.0);
}

TEST(Hw_depth, window_depths_go_back_to_the_camera_z_they_came_from)
{
    struct Row {
        bool ortho;
        double near_plane, far_plane;
        // An off-centre window, as a tile of a larger raster has.
        double l, r, b, t;
    } rows[] = {
        {false, 2.0, 10.0, -0.5, 0.5, -0.375, 0.375},
        {false, 0.01, 1000.0, -0.1, 0.3, 0.0, 0.2},
        {true, 1.0, 9.0, -2.0, 2.0, -1.5, 1.5},
        {true, -3.0, 3.0, 0.0, 4.0, -1.0, 0.0},
    };
    for (const Row& row : rows) {
        const Matrix4d p = projection(row.ortho, row.l, row.r, row.b, row.t, row.near_plane, row.far_plane);
        SCOPED_TRACE(std::string(row.ortho ? "ortho" : "frustum") + " near " + std::to_string(row.near_plane));
        EXPECT_NEAR(window_depth_to_camera_z(p, 0.0), -row.near_plane, 1e-9 * row.far_plane);
        EXPECT_NEAR(window_depth_to_camera_z(p, 1.0), -row.far_plane, 1e-9 * row.far_plane);
        for (double s : {0.1, 0.5, 0.77}) {
            const double z = -(row.near_plane + s * (row.far_plane - row.near_plane));
            EXPECT_NEAR(window_depth_to_camera_z(p, window_depth(p, z)), z, 1e-9 * row.far_plane) << "s " << s;
        }
    }
}

TEST(Hw_depth, a_projection_without_depth_terms_gives_zero)
{
    Matrix4d p;
    for (int i = 0; i < 16; ++i)
        p[std::size_t(i)] = 0.0;
    EXPECT_EQ(window_depth_to_camera_z(p, 0.5), 0.0);
}

} // namespace
} // namespace HWLIB
} // namespace QV
