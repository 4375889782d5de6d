// The CgFX path's state records: the camera and raster transforms as mutual inverses, the
// object's transforms through the scene's, and the serial order of use stamps.
#include "hwrender/cgfx/cgfx_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace QV {
namespace HWSHADER {
namespace {

void expect_identity_product(const float a[16], const float b[16], const char* what)
{
    float product[16];
    for (int i = 0; i < 16; ++i)
        product[i] = a[i];
    HWSHD_CGFX::multiply(product, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << what << " element " << i;
}

// A camera two units back along z and a raster transform that scales and moves.
const float WORLD_TO_CAMERA[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
const float CAMERA_TO_RASTER[16] = {320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1};

TEST(Cgfx_state, The_world_raster_pair_holds_the_camera_and_its_two_matrices_are_inverses)
{
    Cgfx_state state;
    ASSERT_TRUE(state.set_camera(WORLD_TO_CAMERA, CAMERA_TO_RASTER));
    // The world origin is at z = -2 in the camera, then at the raster centre.
    EXPECT_FLOAT_EQ(state.world_to_raster[12], 320.0f);
    EXPECT_FLOAT_EQ(state.world_to_raster[13], 240.0f);
    EXPECT_FLOAT_EQ(state.world_to_raster[14], -2.0f) << "world to raster includes world to camera";
    expect_identity_product(state.world_to_raster, state.raster_to_world, "world-raster pair");
    expect_identity_product(state.world_to_camera, state.camera_to_world, "world-camera pair");
    expect_identity_product(state.camera_to_raster, state.raster_to_camera, "camera-raster pair");

    const float singular[16] = {};
    Cgfx_state kept = state;
    EXPECT_FALSE(state.set_camera(singular, CAMERA_TO_RASTER));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(state.world_to_raster[i], kept.world_to_raster[i]) << "a refused camera changes nothing";
}

TEST(Cgfx_state, An_objects_raster_transforms_go_through_the_scenes)
{
    Cgfx_state scene;
    ASSERT_TRUE(scene.set_camera(WORLD_TO_CAMERA, CAMERA_TO_RASTER));
    Cgfx_object_state object;
    const float moved[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    ASSERT_TRUE(object.set_transform(moved, scene));
    // The object's origin is the world point (1, 0, 0): raster x 320 + 320.
    EXPECT_FLOAT_EQ(object.object_to_raster[12], 640.0f);
    expect_identity_product(object.object_to_world, object.world_to_object, "object-world pair");
    expect_identity_product(object.object_to_raster, object.raster_to_object, "object-raster pair");
    object.object_label = 7;
    object.reset();
    EXPECT_EQ(object.object_label, 0);
    expect_identity_product(object.object_to_raster, object.object_to_world, "reset");
}

// The record follows every change of the transform or of the camera, one at a time, and a
// reset one is made anew.
TEST(Cgfx_state, An_objects_raster_transforms_follow_each_change_of_its_transform_or_the_camera)
{
    const float far_camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -6, 1};
    const float here[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float there[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    Cgfx_state near_scene, far_scene;
    ASSERT_TRUE(near_scene.set_camera(WORLD_TO_CAMERA, CAMERA_TO_RASTER));
    ASSERT_TRUE(far_scene.set_camera(far_camera, CAMERA_TO_RASTER));
    const struct {
        const char* name;
        const float* transform;
        const Cgfx_state* scene;
        float raster_x, raster_z; // of the object's origin
    } steps[] = {
        {"first", here, &near_scene, 320, -2},
        {"moved", there, &near_scene, 640, -2},
        {"the same again", there, &near_scene, 640, -2},
        {"the camera moved back", there, &far_scene, 640, -6},
        {"moved back", here, &far_scene, 320, -6},
        {"the first again", here, &near_scene, 320, -2},
    };
    Cgfx_object_state object;
    for (const auto& step : steps) {
        ASSERT_TRUE(object.set_transform(step.transform, *step.scene)) << step.name;
        EXPECT_FLOAT_EQ(object.object_to_raster[12], step.raster_x) << step.name;
        EXPECT_FLOAT_EQ(object.object_to_raster[14], step.raster_z) << step.name;
        EXPECT_FLOAT_EQ(object.object_to_world[12], step.transform[12]) << step.name;
        EXPECT_FLOAT_EQ(object.world_to_object[12], -step.transform[12]) << step.name;
        expect_identity_product(object.object_to_raster, object.raster_to_object, step.name);
    }
    object.reset();
    ASSERT_TRUE(object.set_transform(here, near_scene));
    EXPECT_FLOAT_EQ(object.object_to_raster[12], 320.0f) << "after a reset";
}

TEST(Cgfx_state, New_records_hold_identities_and_zeros)
{
    Cgfx_state state;
    expect_identity_product(state.world_to_raster, state.ndc_to_raster, "identities");
    EXPECT_EQ(state.far_clip, 0.0f);
    EXPECT_EQ(state.clip_plane[3], 0.0f);
}

TEST(Cgfx_state, Use_stamps_order_as_serial_numbers)
{
    struct Case {
        std::uint32_t a, b;
        bool older;
    };
    const Case cases[] = {
        {5, 5, false},
        {4, 5, true},
        {5, 4, false},
        {0xFFFFFFF0u, 3, true},      // written just before the counter wrapped
        {3, 0xFFFFFFF0u, false},
        {0, 0x7FFFFFFFu, true},      // just under half the circle apart
        {0, 0x80000000u, false},     // exactly half: the greater is the older
        {0x80000000u, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HWSHD_CGFX::is_older_stamp(c.a, c.b), c.older) << c.a << " before " << c.b;
}

} // namespace
} // namespace HWSHADER
} // namespace QV
