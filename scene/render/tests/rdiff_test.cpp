#include "scene/render/rdiff.h"

#include <gtest/gtest.h>

#include <algorithm>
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

Ray_info info_of(const Ray& r)
{
    Ray_info info;
    info.set(r);
    return info;
}

const Bbox3f UNIT_BOX(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));

float length_of(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(Rdiff, ray_info_signs_follow_the_sign_bit)
{
    const Ray_info info = info_of(make_ray(0, 0, 0, 2.0f, -0.0f, 0.0f));
    EXPECT_EQ(info.inv_direction.x, 0.5f);
    EXPECT_TRUE(std::isinf(info.inv_direction.y) && info.inv_direction.y < 0);
    EXPECT_TRUE(std::isinf(info.inv_direction.z) && info.inv_direction.z > 0);
    EXPECT_EQ(info.dir_sign[0], 1u);
    EXPECT_EQ(info.dir_sign[1], 0u);
    EXPECT_EQ(info.dir_sign[2], 1u);
}

TEST(Rdiff, box_test_hits_from_inside_and_misses_behind)
{
    struct Case {
        Ray ray;
        bool hit;
    };
    const Case cases[] = {
        {make_ray(0, 0, 0, 0.3f, 0.2f, 1), true},     // inside: the leave distance is positive
        {make_ray(0, 0, -5, 0, 0, 1), true},          // in front
        {make_ray(0, 0, 5, 0, 0, 1), false},          // the box lies behind the origin
        {make_ray(3, 0, -5, 0, 0, 1), false},         // beside it
        {make_ray(-5, -5, -5, 1, 1, 1), true},        // along the diagonal
        {make_ray(-5, 2.5f, 0, 1, -0.1f, 0), false},  // passes above
        {make_ray(0.5f, 0.5f, 3, -0.0f, 0.0f, -1), true}, // zero components
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intersects(c.ray, UNIT_BOX, info_of(c.ray)), c.hit)
            << c.ray.origin.x << " " << c.ray.origin.y << " " << c.ray.origin.z;
        double t_near = -1e30, t_far = 1e30;
        EXPECT_EQ(intersects(c.ray, UNIT_BOX, &t_near, &t_far, info_of(c.ray)), c.hit);
    }
}

TEST(Rdiff, bounded_box_test_narrows_the_bounds)
{
    // The box [0, 1]^2 x [2, 5] along +z from the origin: met between 2 and 5.
    const Bbox3f box(Vector3f(-1, -1, 2), Vector3f(1, 1, 5));
    const Ray ray = make_ray(0, 0, 0, 0, 0, 1);
    double t_near = 0, t_far = 10;
    EXPECT_TRUE(intersects(ray, box, &t_near, &t_far, info_of(ray)));
    EXPECT_EQ(t_near, 2.0);
    EXPECT_EQ(t_far, 5.0);
    // From 6 on the box is passed: t_far still drops to 5, t_near stays.
    t_near = 6;
    t_far = 10;
    EXPECT_FALSE(intersects(ray, box, &t_near, &t_far, info_of(ray)));
    EXPECT_EQ(t_near, 6.0);
    EXPECT_EQ(t_far, 5.0);
    // A slab miss leaves both bounds alone.
    const Ray beside = make_ray(4, 0, 0, 0, 0, 1);
    t_near = 1;
    t_far = 3;
    EXPECT_FALSE(intersects(beside, box, &t_near, &t_far, info_of(beside)));
    EXPECT_EQ(t_near, 1.0);
    EXPECT_EQ(t_far, 3.0);
}

TEST(Rdiff, footprint_at_unit_offsets_measures_the_neighbour_rays)
{
    Ray_diff ray;
    static_cast<Ray&>(ray) = make_ray(0, 0, 0, 0, 0, 1);
    // The x neighbour starts 1 away and spreads by 0.1 per unit; the y neighbour starts at the
    // origin and spreads by 0.5 (both directions normalised).
    ray.dx.origin = Vector3f(1, 0, 0);
    ray.dx.direction = Vector3f(-0.1f, 0, 0);
    ray.dy.direction = Vector3f(0, 0.5f, 0);
    const double nx = 1.0 / std::sqrt(1.01), ny = 1.0 / std::sqrt(1.25);
    auto x_gap = [&](double t) { return std::pow(1 - 0.1 * t * nx, 2) + std::pow(t - t * nx, 2); };
    auto y_gap = [&](double t) { return std::pow(0.5 * t * ny, 2) + std::pow(t - t * ny, 2); };
    struct Case {
        float t0, t1;
        double expect;
    };
    // The x neighbour closes in: at 4 it is nearer than at 2, and nearer than the y one.
    for (const Case& c : {Case{0, 2, 0.0}, Case{2, 4, x_gap(4)}, Case{1, 1, y_gap(1)}}) {
        EXPECT_NEAR(ray.sq_size(c.t0, c.t1), c.expect, 1e-5) << c.t0 << " " << c.t1;
    }
    EXPECT_LT(x_gap(4), std::min({x_gap(2), y_gap(2), y_gap(4)}));
    EXPECT_LT(y_gap(1), x_gap(1));
    // Neighbours that coincide with the ray: no footprint.
    Ray_diff plain;
    static_cast<Ray&>(plain) = make_ray(1, 2, 3, 0, 0, 1);
    EXPECT_EQ(plain.sq_size(0.5f, 8.0f), 0.0f);
}

TEST(Rdiff, footprint_with_scales_moves_along_the_derivatives)
{
    Ray_diff ray;
    static_cast<Ray&>(ray) = make_ray(0, 0, 0, 0, 0, 1);
    ray.dx.origin = Vector3f(1, 0, 0);
    ray.dy.direction = Vector3f(0, 1, 0);
    // x neighbour: 2 away at every t; y neighbour: 0.5 t away.
    EXPECT_FLOAT_EQ(ray.sq_size(2.0f, 0.5f, 1.0f, 8.0f), 0.25f);
    EXPECT_FLOAT_EQ(ray.sq_size(2.0f, 0.5f, 8.0f, 10.0f), 4.0f);
}

TEST(Rdiff, plane_hit_gives_distance_coordinates_and_their_derivatives)
{
    // The plane z = 2 spanned by (2, 0, 0) and (0, 4, 0) from p = (-1, -1, 2); a perspective
    // ray from the origin whose direction moves by 0.1 per raster step.
    Ray_diff ray;
    static_cast<Ray&>(ray) = make_ray(0, 0, 0, 0.5f, 0.25f, 1);
    ray.dx.direction = Vector3f(0.1f, 0, 0);
    ray.dy.direction = Vector3f(0, 0.1f, 0);
    float t, dt_dx, dt_dy;
    Ray_footprint_basis basis;
    ray.intersect(Vector3f(-1, -1, 2), Vector3f(2, 0, 0), Vector3f(0, 4, 0), &t, &dt_dx, &dt_dy,
                  &basis);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FLOAT_EQ(dt_dx, 0.0f);
    EXPECT_FLOAT_EQ(dt_dy, 0.0f);
    // The hit (1, 0.5, 2) is p + 1 e1 + 0.375 e2; one raster step moves it 0.2 along x.
    EXPECT_NEAR(basis.u, 1.0, 1e-6);
    EXPECT_NEAR(basis.v, 0.375, 1e-6);
    EXPECT_NEAR(basis.du_dx, 0.1, 1e-6);
    EXPECT_NEAR(basis.dv_dx, 0.0, 1e-6);
    EXPECT_NEAR(basis.du_dy, 0.0, 1e-6);
    EXPECT_NEAR(basis.dv_dy, 0.05, 1e-6);

    // The slope z = x + 3, whose normal is as large along x as along z.
    Ray_diff flat;
    static_cast<Ray&>(flat) = make_ray(0, 0, 0, 0, 0, 1);
    flat.dx.origin = Vector3f(1, 0, 0);
    flat.intersect(Vector3f(0, 0, 3), Vector3f(1, 0, 1), Vector3f(0, 1, 0), &t, &dt_dx, &dt_dy,
                   &basis);
    EXPECT_FLOAT_EQ(t, 3.0f);
    // The hit is p itself; moving the origin by x moves the hit up the slope: t grows by 1,
    // u by 1.
    EXPECT_FLOAT_EQ(dt_dx, 1.0f);
    EXPECT_NEAR(basis.u, 0.0, 1e-6);
    EXPECT_NEAR(basis.v, 0.0, 1e-6);
    EXPECT_NEAR(basis.du_dx, 1.0, 1e-6);
}

TEST(Rdiff, degenerate_planes_still_return)
{
    Ray_diff ray;
    static_cast<Ray&>(ray) = make_ray(0, 0, 0, 1, 0, 0);
    float t, dt_dx, dt_dy;
    Ray_footprint_basis basis;
    // Parallel spanning vectors: no plane, all-zero basis.
    ray.intersect(Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(2, 0, 0), &t, &dt_dx, &dt_dy,
                  &basis);
    EXPECT_EQ(basis.u, 0.0);
    EXPECT_EQ(basis.v, 0.0);
    EXPECT_EQ(basis.du_dx, 0.0);
    // A plane parallel to the ray: no finite distance, but the call returns.
    ray.intersect(Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), &t, &dt_dx, &dt_dy,
                  &basis);
    EXPECT_FALSE(std::isfinite(t));
}

TEST(Rdiff, hemisphere_samples_fold_the_x_offset_back_and_stay_about_the_normal)
{
    const Vector3f up(0, 0, 1), none;
    // u = 0.9, du = 0.3: the offset sample folds back to 0.8; the frame comes from the normal
    // alone since the origin has no derivatives.
    Ray_diff ray;
    ray.hemi_uniform_dir(up, none, none, 0.9f, 0.0f, 0.3f, 0.0f);
    EXPECT_NEAR(ray.direction.z, 0.9f, 1e-6f);
    EXPECT_NEAR(ray.direction.z + ray.dx.direction.z, 0.8f, 1e-6f);
    EXPECT_NEAR(length_of(ray.direction), 1.0f, 1e-6f);
    // du = 1.5: past the fold, the x difference points to the horizon.
    ray = Ray_diff();
    ray.hemi_uniform_dir(up, none, none, 0.9f, 0.25f, 1.5f, 0.0f);
    EXPECT_NEAR(ray.direction.z + ray.dx.direction.z, 0.0f, 1e-6f);
    // The y difference turns about the normal and keeps the height.
    ray = Ray_diff();
    ray.hemi_cosine_dir(up, none, none, 0.25f, 0.1f, 0.0f, 0.25f);
    EXPECT_NEAR(ray.direction.z, 0.5f, 1e-6f);
    EXPECT_NEAR(ray.dy.direction.z, 0.0f, 1e-6f);
    EXPECT_NEAR(length_of(ray.direction), 1.0f, 1e-6f);
    const Vector3f turned(ray.direction.x + ray.dy.direction.x,
                          ray.direction.y + ray.dy.direction.y, 0.5f);
    EXPECT_NEAR(length_of(turned), 1.0f, 1e-6f);
    // Zero origin derivatives flip nothing: the differences are the frame images as they are.
    EXPECT_EQ(ray.origin, Vector3f());
}

TEST(Rdiff, hemisphere_frame_follows_the_origin_derivatives)
{
    // A tilted normal; the ray's origin derivatives span the tangent plane.
    const float s = std::sqrt(0.5f);
    const Vector3f n(0, s, s), none;
    Ray_diff ray;
    ray.dx.origin = Vector3f(1, 0, 0);
    ray.dy.origin = Vector3f(0, -1, 1);
    for (float u : {0.1f, 0.5f, 0.95f})
        for (float v : {0.0f, 0.3f, 0.7f}) {
            ray.hemi_cosine_dir(n, none, none, u, v, 0.01f, 0.01f);
            const float up = ray.direction.x * n.x + ray.direction.y * n.y + ray.direction.z * n.z;
            EXPECT_NEAR(up, std::sqrt(u), 1e-5f) << u << " " << v;
            EXPECT_NEAR(length_of(ray.direction), 1.0f, 1e-5f);
            // Each difference points along its origin derivative.
            const Vector3f& dx = ray.dx.direction;
            const Vector3f& dy = ray.dy.direction;
            EXPECT_GE(dx.x * 1 + dx.y * 0 + dx.z * 0, 0.0f);
            EXPECT_GE(dy.x * 0 - dy.y + dy.z, 0.0f);
        }
}

} // namespace
