/*
 * Checks the camera sampler's rays, the upper bounds on cosines, the fast sine and the in-place
 * matrix product against numbers worked by hand or recomputed by a second route. The camera tests
 * store a camera, a leaf and a scene in a database and hand the scene's tag to the sampler, so
 * they also cover the way it finds its camera. The bound tests are mostly one-sided: a bound may
 * lie above the exact cosine but must not fall below it. The random tests use fixed seeds, so a
 * failure comes back on the next run of the same build.
 */
#include "scene/render/render_math.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_math.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace QV;
using RENDERMATH::Bbox2f;
using RENDERMATH::Camera_sampler;
using RENDERMATH::Cone;
using RENDERMATH::Vector3f;
using TRAVERSE::Matrix4d;

struct Camera_setup {
    bool orthographic = false;
    float aperture = 2.0f;
    float focal = 1.0f;
    float aspect = 1.0f;
    int resolution_x = 100;
    int resolution_y = 100;
    Matrix4d camera_to_world = Matrix4d::identity();
};

// A database holding a traversed scene whose camera leaf places one camera.
class Camera_sampler_test : public ::testing::Test {
protected:
    // The initialisers run in the order the members are declared, and each needs the one before:
    // the database takes the manager, and the transaction comes from the database's global scope.
    // Moving the declarations would change that order.
    Camera_sampler_test()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    ~Camera_sampler_test() override
    {
        // Teardown runs backwards: the transaction ends before its database closes, and the
        // manager goes last because the database was built on it.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    DB::Tag scene_with(const Camera_setup& setup)
    {
        // Objects are stored from the inside out, since each one refers to the next by a tag that
        // exists only after store: camera, then leaf, then scene.
        auto* camera = new CAMERA::Camera;
        camera->set_orthographic(setup.orthographic);
        camera->set_aperture(setup.aperture);
        camera->set_focal(setup.focal);
        camera->set_aspect(setup.aspect);
        camera->set_resolution_x(setup.resolution_x);
        camera->set_resolution_y(setup.resolution_y);
        auto* leaf = new TRAVERSE::Scene_leaf_camera;
        leaf->m_camera.m_tag = transaction->store(camera);
        leaf->m_camera.m_obj2world = setup.camera_to_world;
        // The leaf holds both directions of the placement, so the inverse is worked out here from
        // the one matrix in the setup. A test therefore sets only camera_to_world.
        Matrix4d world_to_camera = setup.camera_to_world;
        TRAVERSE::invert(&world_to_camera);
        leaf->m_camera.set_world2obj(world_to_camera);
        auto* scene = new TRAVERSE::Scene;
        scene->m_camera = transaction->store(leaf);
        return transaction->store(scene);
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
};

// The tolerance is absolute. From 16 upwards neighbouring floats lie more than 1e-6 apart, so
// expected values such as 19 and 30 have to be met exactly, while those near 1 may be off by a few
// steps.
void expect_vector(const Vector3f& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
    EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

TEST_F(Camera_sampler_test, perspective_camera_at_the_origin)
{
    const Camera_sampler sampler(transaction, scene_with(Camera_setup()));
    // The image is 2 wide, the aperture, and 100 pixels across: 2 / 100 = 0.02. With aspect 1 the
    // height and its step are the same.
    EXPECT_FLOAT_EQ(sampler.get_step_x(), 0.02f);
    EXPECT_FLOAT_EQ(sampler.get_step_y(), 0.02f);
    expect_vector(sampler.get_direction(), 0, 0, -1, "direction");
    expect_vector(sampler.get_corner(), -1, -1, -1, "corner");
    // Raster point (50, 50) is the middle of the image: corner -1 plus 50 steps of 0.02 gives 0 in
    // x and y, which leaves the straight view direction. All rays of a perspective camera share
    // one origin, so its derivative is zero.
    const RDIFF::Ray_diff ray = sampler.from_raster(50, 50);
    expect_vector(ray.origin, 0, 0, 0, "origin");
    expect_vector(ray.direction, 0, 0, -1, "centre direction");
    expect_vector(ray.dx.direction, 0.02f, 0, 0, "d direction / dx");
    expect_vector(ray.dy.direction, 0, 0.02f, 0, "d direction / dy");
    expect_vector(ray.dx.origin, 0, 0, 0, "d origin / dx");
}

TEST_F(Camera_sampler_test, orthographic_rays_start_on_the_image_plane_around_the_camera)
{
    Camera_setup setup;
    setup.orthographic = true;
    setup.focal = 5.0f; // an orthographic camera ignores the focal length
    setup.aperture = 4.0f;
    setup.aspect = 2.0f;
    // Row 3 holds the translation, because points are row vectors multiplied from the left.
    setup.camera_to_world(3, 0) = 10;
    setup.camera_to_world(3, 1) = 20;
    setup.camera_to_world(3, 2) = 30;
    const Camera_sampler sampler(transaction, scene_with(setup));
    EXPECT_TRUE(sampler.get_orthographic());
    const RDIFF::Ray_diff corner = sampler.from_raster(0, 0);
    // The image is 4 wide and 4 / 2 = 2 high, centred on the camera at (10, 20, 30). Its corner is
    // therefore (10 - 2, 20 - 1, 30), with no shift along z for the focal length.
    expect_vector(corner.origin, 8, 19, 30, "corner origin");
    expect_vector(corner.direction, 0, 0, -1, "direction");
    // Here the origin moves from pixel to pixel and the direction stays, the reverse of the
    // perspective case: 4 / 100 = 0.04 in x and 2 / 100 = 0.02 in y.
    expect_vector(corner.dx.origin, 0.04f, 0, 0, "d origin / dx");
    expect_vector(corner.dy.origin, 0, 0.02f, 0, "d origin / dy");
    expect_vector(corner.dx.direction, 0, 0, 0, "d direction / dx");
}

TEST_F(Camera_sampler_test, a_zero_axis_stays_zero)
{
    Camera_setup setup;
    setup.camera_to_world(1, 1) = 0; // no up axis
    const Camera_sampler sampler(transaction, scene_with(setup));
    // Normalising a zero vector by dividing by its length would give NaN, which would spread into
    // the corner and from there into every ray. The axis has to come out as zero instead.
    expect_vector(sampler.get_up(), 0, 0, 0, "up");
    EXPECT_FALSE(std::isnan(sampler.get_corner().x));
}

TEST_F(Camera_sampler_test, rays_at_pixel_centres_project_back_onto_them)
{
    // A turned and moved camera with a wide image.
    Camera_setup setup;
    setup.resolution_x = 64;
    setup.resolution_y = 48;
    // The aspect equals the ratio of the resolutions, so pixels are square: 1.5 / 64 and 1.125 /
    // 48 are both about 0.0234.
    setup.aspect = 64.0f / 48.0f;
    setup.aperture = 1.5f;
    setup.focal = 2.0f;
    // A turn by 0.3 radians about the y axis, followed by the move in row 3. It leaves x and z
    // mixed, so a swapped row or a wrong sign shows up in the projection.
    const double c = std::cos(0.3), s = std::sin(0.3);
    Matrix4d turn = Matrix4d::identity();
    turn(0, 0) = c;
    turn(0, 2) = -s;
    turn(2, 0) = s;
    turn(2, 2) = c;
    turn(3, 0) = 1;
    turn(3, 1) = -2;
    turn(3, 2) = 5;
    setup.camera_to_world = turn;
    const Camera_sampler sampler(transaction, scene_with(setup));
    Matrix4d world_to_camera = turn;
    ASSERT_TRUE(TRAVERSE::invert(&world_to_camera));
    // With row vectors the left factor applies first: world to camera, then camera to raster.
    const Matrix4d to_raster = TRAVERSE::multiply(world_to_camera, sampler.get_camera_to_raster());
    // The strides of 7 and 5 sample 7 rows and 13 columns, spread over the image.
    for (int y = 0; y < setup.resolution_y; y += 7)
        for (int x = 0; x < setup.resolution_x; x += 5) {
            const RDIFF::Ray_diff ray = sampler.from_raster(x + 0.5f, y + 0.5f);
            // A point 3 direction lengths along the ray. The depth is arbitrary, since every point
            // of a perspective ray lands on the same raster position once divided by q[3].
            const double p[4] = {ray.origin.x + 3.0 * ray.direction.x,
                                 ray.origin.y + 3.0 * ray.direction.y,
                                 ray.origin.z + 3.0 * ray.direction.z, 1.0};
            double q[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    q[j] += p[k] * to_raster(k, j);
            EXPECT_NEAR(q[0] / q[3], x + 0.5, 1e-3) << x << " " << y;
            EXPECT_NEAR(q[1] / q[3], y + 0.5, 1e-3) << x << " " << y;
        }
}

TEST_F(Camera_sampler_test, serialised_form_is_213_bytes_and_reads_back)
{
    Camera_setup setup;
    setup.orthographic = true;
    setup.camera_to_world(3, 2) = 4;
    const Camera_sampler sampler(transaction, scene_with(setup));
    SERIAL::Buffer_serializer out;
    sampler.serialize(&out);
    ASSERT_EQ(out.get_buffer_size(), 213u);
    // The last byte is the projection flag.
    EXPECT_EQ(out.get_buffer()[212], 1);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    Camera_sampler back;
    back.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    // The rays are compared for exact equality, not nearness: what is read back must give the same
    // floats, as nothing is allowed to be rounded on the way.
    for (float x : {0.0f, 17.5f, 99.0f}) {
        const RDIFF::Ray_diff a = sampler.from_raster(x, 100 - x), b = back.from_raster(x, 100 - x);
        EXPECT_EQ(a.origin, b.origin);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.dx.origin, b.dx.origin);
        EXPECT_EQ(a.dy.origin, b.dy.origin);
    }
    EXPECT_EQ(back.get_orthographic(), true);
}

TEST(Render_math, fast_sine_stays_within_its_error)
{
    float worst = 0.0f;
    // Counting in integers puts the samples at exact fractions of pi, both ends and zero included.
    // Adding up a float step 200000 times would drift.
    for (int i = -100000; i <= 100000; ++i) {
        const float x = 3.1415927f * float(i) / 100000.0f;
        worst = std::max(worst, std::fabs(RENDERMATH::fast_sin(x) - float(std::sin(double(x)))));
    }
    // The constant is held from both sides: the worst error found may not exceed it and has to be
    // more than half of it. A more accurate sine therefore needs a smaller constant too.
    EXPECT_LE(worst, RENDERMATH::FAST_SINE_ERROR);
    EXPECT_GT(worst, 0.5f * RENDERMATH::FAST_SINE_ERROR) << "the error bound is needlessly wide";
}

// The box bounds with exact sines, clamped the same way.
Vector3f spherical(double theta, double phi)
{
    // The poles lie on the y axis: theta 0 gives (0, -1, 0), and theta pi/2 with phi 0 gives about
    // (-1, 0, 0). Taking the sine's absolute value keeps phi's meaning should theta stray slightly
    // outside 0 to pi.
    return Vector3f(float(-std::fabs(std::sin(theta)) * std::cos(phi)), float(-std::cos(theta)),
                    float(-std::fabs(std::sin(theta)) * std::sin(phi)));
}

// Finds the box point that the bound measures to. Theta is simply clamped, but phi runs round a
// circle, so outside the box the nearer edge may be the one reached across 0. For phi from 0.1 to
// 1 and a phi of 6, the upper edge is 5 away but the lower only 6.283 - 5.9 = 0.383, so 0.1 is
// taken.
void clamp_like_the_bound(float theta, float phi, const Bbox2f& box, float* tc, float* pc)
{
    const float two_pi = 6.2831855f;
    *tc = std::min(std::max(theta, box.min.x), box.max.x);
    float p = phi;
    if (phi < box.min.y)
        p = box.min.y - phi < two_pi - (box.max.y - phi) ? box.min.y : box.max.y;
    if (phi > box.max.y)
        p = phi - box.max.y < two_pi - (phi - box.min.y) ? box.max.y : box.min.y;
    *pc = p;
}

TEST(Render_math, box_bounds_never_fall_below_the_exact_value)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> theta(0.0f, 3.1415926f), phi(0.0f, 6.2831853f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) {
        float t0 = theta(rng), t1 = theta(rng), p0 = phi(rng), p1 = phi(rng);
        // The two draws come in any order, and the box needs its smaller values in min.
        const Bbox2f box(qv::math::Vector<float, 2>(std::min(t0, t1), std::min(p0, p1)),
                         qv::math::Vector<float, 2>(std::max(t0, t1), std::max(p0, p1)));
        const float t = theta(rng), p = phi(rng);
        float tc, pc;
        clamp_like_the_bound(t, p, box, &tc, &pc);
        const Vector3f to_box = spherical(tc, pc);
        const Vector3f from = spherical(t, p);
        const float exact_pair = from.x * to_box.x + from.y * to_box.y + from.z * to_box.z;
        const float pair = RENDERMATH::upper_cos_angle(t, p, box);
        // Rounding can lift the dot product of two unit vectors just above 1. The cap keeps the
        // test from asking for a bound above the largest cosine.
        ASSERT_GE(pair, std::min(1.0f, exact_pair)) << i;
        Vector3f dir(gauss(rng), gauss(rng), gauss(rng));
        dir.normalize();
        const float exact_dir = dir.x * to_box.x + dir.y * to_box.y + dir.z * to_box.z;
        // In this overload theta and phi only choose the nearest box point; the cosine is taken
        // between that point and dir.
        ASSERT_GE(RENDERMATH::upper_cos_angle(t, p, dir, box), std::min(1.0f, exact_dir)) << i;
    }
}

TEST(Render_math, box_bounds_inside_and_the_shorter_way_round)
{
    const Bbox2f box(qv::math::Vector<float, 2>(0.5f, 1.0f), qv::math::Vector<float, 2>(2.0f, 6.2f));
    EXPECT_EQ(RENDERMATH::upper_cos_angle(1.0f, 3.0f, box), 1.0f);
    // The exact cosine between this direction and the point is about 0.83, yet a point inside the
    // box gets the full 1.
    EXPECT_EQ(RENDERMATH::upper_cos_angle(1.0f, 3.0f, Vector3f(1, 0, 0), box), 1.0f);
    // phi 0 lies 1 below phi min and 0.083 above phi max round the circle: phi max is nearer,
    // which for theta inside the box is (nearly) the same direction.
    EXPECT_GT(RENDERMATH::upper_cos_angle(1.0f, 0.0f, box), 0.99f);
    // Far from the box, the bound stays below 1.
    const Bbox2f narrow(qv::math::Vector<float, 2>(0.1f, 0.1f), qv::math::Vector<float, 2>(0.2f, 0.2f));
    // The nearest corner is (0.2, 0.2), almost opposite the point, with a cosine near -0.99. A
    // bound that always answered 1 would pass the tests above but not this one.
    EXPECT_LT(RENDERMATH::upper_cos_angle(2.8f, 3.0f, narrow), 0.1f);
}

TEST(Render_math, sphere_bound)
{
    // Met by the line through the origin: 1 whichever way n points.
    EXPECT_EQ(RENDERMATH::upper_cos_angle(Vector3f(0, 0, 1), Vector3f(0, 0.5f, 4), 1.0f), 1.0f);
    // The z axis passes 0.5 from the centre, inside the radius of 1. Seen from this n the sphere
    // lies behind, so the real cosines are negative and 1 is a loose but valid upper bound.
    EXPECT_EQ(RENDERMATH::upper_cos_angle(Vector3f(0, 0, -1), Vector3f(0, 0.5f, 4), 1.0f), 1.0f);
    // The origin inside.
    EXPECT_EQ(RENDERMATH::upper_cos_angle(Vector3f(1, 0, 0), Vector3f(0, 0, 0.5f), 1.0f), 1.0f);
    // A sphere of radius 1 at distance 2 seen at 90 degrees: cos(90 - 30) = 0.5.
    EXPECT_NEAR(RENDERMATH::upper_cos_angle(Vector3f(1, 0, 0), Vector3f(0, 0, 2), 1.0f), 0.5f, 1e-6f);
}

TEST(Render_math, cone_bounds)
{
    const float c30 = std::cos(3.14159265f / 6);
    // The axes are 90 degrees apart and each cone takes 30 of them, which leaves a gap of 30 and a
    // bound of cos 30.
    Cone a{Vector3f(1, 0, 0), c30}, b{Vector3f(0, 1, 0), c30};
    EXPECT_NEAR(RENDERMATH::upper_cos_angle(a, b), c30, 1e-6f);
    // A cosine of -1 is a half angle of 180 degrees, so this cone holds every direction and meets
    // any other.
    Cone all{Vector3f(0, 0, 1), -1.0f};
    EXPECT_EQ(RENDERMATH::upper_cos_angle(a, all), 1.0f);
    // Overlapping cones.
    Cone near{Vector3f(std::cos(0.5f), std::sin(0.5f), 0), c30};
    // The axes are 0.5 radians, about 29 degrees, apart, less than the two half angles of 30
    // together, so some direction lies in both cones.
    EXPECT_EQ(RENDERMATH::upper_cos_angle(a, near), 1.0f);
}

TEST(Render_math, cone_bound_is_never_below_the_exact_cosine)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::uniform_real_distribution<float> half(0.0f, 1.5f);
    for (int i = 0; i < 100000; ++i) {
        Cone c[2];
        for (int k = 0; k < 2; ++k) {
            c[k].axis = Vector3f(gauss(rng), gauss(rng), gauss(rng));
            c[k].axis.normalize();
            c[k].cos_angle = float(std::cos(half(rng)));
        }
        // Worked in double precision so that the reference is finer than the result under test.
        // The product is clamped before acos, which gives NaN for anything beyond 1 in size.
        const double d = double(c[0].axis.x) * c[1].axis.x + double(c[0].axis.y) * c[1].axis.y +
                         double(c[0].axis.z) * c[1].axis.z;
        // The half angles the cones hold, after their cosines went to single precision.
        const double gap = std::acos(std::max(-1.0, std::min(1.0, d))) -
                           std::acos(double(c[0].cos_angle)) - std::acos(double(c[1].cos_angle));
        const double exact = gap <= 0 ? 1.0 : std::cos(gap);
        // Single-precision rounding of the axes' dot product and square roots aside.
        ASSERT_GE(RENDERMATH::upper_cos_angle(c[0], c[1]), exact - 1e-5) << i;
    }
}

} // namespace

namespace {

TEST(Matrix_product, in_place_product_reads_the_left_side_whole)
{
    // The elements run from -7.5 to 217.5, all different, so a swapped index shows. They are
    // halves of small integers, so the products and sums below are exact in double and can be
    // compared with EXPECT_EQ.
    Matrix4d b;
    for (std::size_t k = 0; k < 16; ++k)
        b[k] = double(k * k) - 7.5;
    Matrix4d a = b;
    a *= Matrix4d::identity();
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(a[k], b[k]);
    // Identity on the left catches a product that writes too early: once the first element has
    // turned from 1 into -7.5, the rest of its row would be computed from the wrong number.
    Matrix4d i = Matrix4d::identity();
    i *= b;
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(i[k], b[k]);
    // Squaring in place: every element from the unchanged left side.
    Matrix4d square = b;
    // Here the right side is the same object too, so neither operand may be read after the first
    // write.
    square *= square;
    const Matrix4d expect = TRAVERSE::multiply(b, b);
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(square[k], expect[k]) << k;
}

} // namespace
