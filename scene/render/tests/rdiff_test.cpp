#include "scene/render/rdiff.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV::RDIFF;

Ray make_ray(float ox, float oy, float oz, float dx, float dy, float dz)
{
    Ray r;
    r.origin = Vector3f(ox, oy, oz);
    r.direction = Vector3f(dx, dy, dz);
    return r;
}

TEST(Rdiff, footprint_is_the_nearest_differential_at_either_end)
{
    Ray_diff ray;
    static_cast<Ray&>(ray) = make_ray(0, 0, 0, 0, 0, 1);
    // dx spreads by 0.1 per unit from a start 1 away; dy by 0.5 from the same origin.
    ray.dx = make_ray(1, 0, 0, 0.1f, 0, 1);
    ray.dy = make_ray(0, 0, 0, 0, 0.5f, 1);
    struct Case {
        float near, far, expect;
    };
    for (const Case& c : {Case{0, 2, 0.0f}, Case{2, 4, 1.0f}, Case{1, 1, 0.25f}}) {
        EXPECT_FLOAT_EQ(ray.sq_size(c.near, c.far), c.expect) << c.near << " " << c.far;
    }
}

TEST(Rdiff, ray_info_signs_follow_the_sign_bit)
{
    Ray_info info;
    info.set(make_ray(0, 0, 0, 2.0f, -0.0f, 0.0f));
    EXPECT_EQ(info.inv_direction.x, 0.5f);
    EXPECT_TRUE(std::isinf(info.inv_direction.y) && info.inv_direction.y < 0);
    EXPECT_TRUE(std::isinf(info.inv_direction.z) && info.inv_direction.z > 0);
    EXPECT_EQ(info.dir_sign[0], 1u);
    EXPECT_EQ(info.dir_sign[1], 0u);
    EXPECT_EQ(info.dir_sign[2], 1u);
}

} // namespace
