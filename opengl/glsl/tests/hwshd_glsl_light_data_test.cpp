// The per-transaction light data: when it is recomputed, the camera-space values of a light,
// and how shadow slots are handed out, also over lights the renderer has no record for.
#include "opengl/glsl/hwshd_glsl_light_data.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// Gives distinct, stable addresses that serve purely as identities to compare, with no texture
// behind them. The storage holds 8 bytes, so n must stay within 0 to 7.
const HWLIB::Hw_texture* fake_texture(int n)
{
    static char storage[8];
    return reinterpret_cast<const HWLIB::Hw_texture*>(&storage[n]);
}

// Without shadow_softly the softness and sample count keep their defaults, and the camera-space
// test then expects technique 0 instead of 1 in the light's shadow slot.
Light_data_input light(int type, bool shadow_softly = false)
{
    Light_data_input l;
    l.active = true;
    l.type = type;
    l.spread = 0.5f;
    if (shadow_softly) {
        l.shadow_softness = 0.25f;
        l.shadow_samples = 16.0f;
    }
    return l;
}

Shadow_map_input shadow(int n)
{
    Shadow_map_input s;
    s.texture = fake_texture(n);
    s.near_far[0] = 1.0f;
    s.near_far[1] = 5.0f;
    return s;
}

// Dereferences current without a check, so call it only after an update and not between a clear
// and the next update. The index must be below the number of lights.
const Hwshd_glsl_light_state_values& state(const Hwshd_glsl_light_data& d, int i)
{
    return *d.get_light_states()[std::size_t(i)]->current;
}

TEST(Glsl_light_data, noted_once_per_scene_and_transaction_and_again_after_a_clear)
{
    Hwshd_glsl_light_data data;
    // One call of note(): its arguments, whether clear() runs before it, and the result it must
    // return.
    struct Step {
        std::uintptr_t scene;
        std::uint32_t transaction;
        bool clear_first;
        bool update;
    };
    // The rows run in order on one object, since each result depends on the pair noted before. The
    // first row also shows that a fresh object does not take transaction 0 as already noted.
    const Step steps[] = {
        {1, 0, false, true},  {1, 0, false, false}, {1, 7, false, true}, {1, 7, false, false},
        {2, 7, false, true},  // another scene in the same transaction
        {2, 7, true, true},   // a flush: rebuilt within the same transaction
        {2, 7, false, false},
    };
    // Expected running count of the notes that returned true. It is not reset at the clear, so the
    // use number has to keep growing across a flush.
    int use = 0;
    for (const Step& s : steps) {
        if (s.clear_first)
            data.clear();
        EXPECT_EQ(s.update, data.note(s.scene, s.transaction)) << s.scene << "/" << s.transaction;
        use += s.update ? 1 : 0;
        EXPECT_EQ(use, data.get_use_number());
    }
}

TEST(Glsl_light_data, camera_space_values_and_shadow_slots)
{
    // Must exist before update() runs, or the warning about type 7 would not be counted.
    LOG::TESTING::Log_capture log(0xFFF);
    Hwshd_glsl_light_data data;
    Matrix4d world_to_camera = Matrix4d::identity();
    // The first index 3 selects the translation and the second the axis. A light at the world
    // origin therefore lands at z = -10 in camera space, and camera_to_world holds the inverse,
    // +10.
    world_to_camera(3, 2) = -10.0;
    Matrix4d camera_to_world = Matrix4d::identity();
    camera_to_world(3, 2) = 10.0;

    std::vector<Light_data_input> lights = {light(1, true), light(0), light(1), light(1),
                                            light(7), light(2)};
    lights[0].light_to_world(3, 0) = 2.0;
    lights[0].light_to_world(2, 2) = 0.0; // a zero direction stays as it is
    // The texture number equals the index of the light, so the checks below can tell which light's
    // map ended up in a slot.
    std::vector<Shadow_map_input> maps = {shadow(0), shadow(1), shadow(2), shadow(3), shadow(4)};
    // Five records for six lights: the last light has none.
    data.note(1, 1);
    // The last two arguments are the available slots: two for 2D maps and one for cube maps.
    data.update(camera_to_world, world_to_camera, lights, maps, 2, 1);

    ASSERT_EQ(6u, data.get_light_states().size());
    EXPECT_EQ("kvd_light3_", state(data, 3).get_name_prefix());
    EXPECT_FLOAT_EQ(2.0f, state(data, 0).get_position().x);
    EXPECT_FLOAT_EQ(-10.0f, state(data, 0).get_position().z);
    EXPECT_FLOAT_EQ(0.0f, state(data, 0).get_direction().z);
    EXPECT_FLOAT_EQ(-1.0f, state(data, 1).get_direction().z);

    struct Slots {
        int two_d, cube;
    };
    // Spot, point, spot, spot (no slot left), unknown type, infinite without a record.
    const Slots expected[] = {{0, -1}, {-1, 0}, {1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i].two_d, state(data, i).get_shadow_2d_index()) << i;
        EXPECT_EQ(expected[i].cube, state(data, i).get_shadow_cube_index()) << i;
    }
    EXPECT_EQ(-1, state(data, 4).get_type());
    EXPECT_EQ(1, log.count(LOG::SEV_WARNING, "unknown type 7"));

    // These arrays are indexed by shadow slot, not by light, so entry 1 belongs to light 2.
    const auto& flat = *data.get_shadow_2d_values()->current;
    typedef Hwshd_glsl_shadow_2d_map_values F;
    EXPECT_EQ(1, flat.get_arrays()[F::TECHNIQUE].ints[0]);
    EXPECT_EQ(0, flat.get_arrays()[F::TECHNIQUE].ints[1]);
    // For light 0, 16 samples are stored as 4 with the reciprocal 0.25, and the softness 0.25 is
    // stored as 0.125.
    EXPECT_FLOAT_EQ(4.0f, flat.get_arrays()[F::SAMPLES].floats[0]);
    EXPECT_FLOAT_EQ(0.125f, flat.get_arrays()[F::SOFTNESS].floats[0]);
    EXPECT_FLOAT_EQ(0.25f, flat.get_arrays()[F::RECIPR].floats[0]);
    EXPECT_EQ(fake_texture(2), flat.get_shadow_map_texture(1));
    EXPECT_EQ(fake_texture(1), data.get_shadow_cube_values()->current->get_shadow_map_texture(0));

    // The same scene again: nothing moved, so no flag is left set.
    data.note(1, 2);
    // Identical inputs under a new transaction number: the values set by the first update must now
    // compare equal, which clears their modified flags.
    data.update(camera_to_world, world_to_camera, lights, maps, 2, 1);
    for (auto field : {Hwshd_glsl_light_state_values::POSITION, Hwshd_glsl_light_state_values::DIRECTION,
                       Hwshd_glsl_light_state_values::LIGHT_TO_CAMERA,
                       Hwshd_glsl_light_state_values::CAMERA_TO_LIGHT})
        EXPECT_FALSE(state(data, 2).is_modified(field)) << field;
}

TEST(Glsl_light_data, handles_taken_before_a_clear_see_the_rebuilt_data)
{
    Hwshd_glsl_light_data data;
    std::vector<Light_data_input> lights = {light(1)};
    std::vector<Shadow_map_input> maps = {shadow(0)};
    data.note(1, 1);
    data.update(Matrix4d::identity(), Matrix4d::identity(), lights, maps, 1, 0);
    // Both handles are holders shared with the data object. A clear empties current inside the
    // holder, and the next update has to fill that same holder instead of making a new one, or
    // handles kept by callers would stay empty.
    const auto light_handle = data.get_light_states()[0];
    const auto shadow_handle = data.get_shadow_2d_values();
    data.clear();
    EXPECT_FALSE(light_handle->current);
    EXPECT_FALSE(shadow_handle->current);
    // The same scene and transaction as before, so only the clear can make this return true.
    ASSERT_TRUE(data.note(1, 1));
    data.update(Matrix4d::identity(), Matrix4d::identity(), lights, maps, 1, 0);
    ASSERT_TRUE(light_handle->current);
    EXPECT_EQ(0, light_handle->current->get_shadow_2d_index());
    ASSERT_TRUE(shadow_handle->current);
    EXPECT_EQ(fake_texture(0), shadow_handle->current->get_shadow_map_texture(0));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
