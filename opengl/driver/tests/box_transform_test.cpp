/*
 * Checks the transform of an axis-aligned box by a 4x4 matrix, which must give the bounds of the
 * eight transformed corners. One test runs a table of matrices over a single box, the other passes
 * a box that holds nothing.
 */
#include "qv/box_transform.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Box = qv::math::Bbox<float, 3>;
using Mat = qv::math::Matrix<double, 4, 4>;
using V = qv::math::Vector<float, 3>;

// Fills the elements in index order, so a list reads row by row; callers give all sixteen values.
Mat matrix(std::initializer_list<double> values)
{
    Mat m;
    std::size_t i = 0;
    for (double v : values)
        m[i++] = v;
    return m;
}

TEST(Box_transform, boxes_through_affine_and_projective_matrices)
{
    // The three extents differ, so a mix-up of axes shows in the result.
    const Box unit(V(0, 0, 0), V(1, 2, 3));
    // Points are row vectors, with the translation in the last row. The quarter turn takes (1, 2,
    // 3) to (-2, 1, 3), so x now spans -2 to 0.
    const struct {
        const char* what;
        Mat m;
        Box expect;
    } cases[] = {
        {"identity", Mat::identity(), unit},
        {"translation", matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), Box(V(1, 2, 3), V(2, 4, 6))},
        {"quarter turn about z", matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         Box(V(-2, 0, 0), V(0, 1, 3))},
        {"scale by -2", matrix({-2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1}), Box(V(-2, -4, -6), V(0, 0, 0))},
        // w = 1 + z: the corner at z = 0 keeps w 1 and is not divided; z = 3 divides by 4.
        {"projective", matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1}),
         Box(V(0, 0, 0), V(1, 2, 0.75f))},
        // w = z: the corners at z = 0 have w 0 and stay as they are.
        {"w of zero", matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}), Box(V(0, 0, 0), V(1, 2, 1))},
    };
    for (const auto& c : cases) {
        const Box b = qv::math::transform_point(c.m, unit);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(c.expect.min[i], b.min[i]) << c.what << " min " << i;
            EXPECT_FLOAT_EQ(c.expect.max[i], b.max[i]) << c.what << " max " << i;
        }
    }
}

TEST(Box_transform, the_empty_box_stays_empty)
{
    const float big = std::numeric_limits<float>::max();
    // Min above max marks emptiness; transforming these corners like ordinary ones would give a
    // huge box instead.
    const Box empty(V(big, big, big), V(-big, -big, -big));
    const Mat m = matrix({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    const Box b = qv::math::transform_point(m, empty);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(big, b.min[i]);
        EXPECT_EQ(-big, b.max[i]);
    }
}

} // namespace
