/*
 * Drives the light records of a transaction through enter_scene and leave_scene and checks when
 * they are made, updated or dropped. The use stamp and the eviction of the owner's caches happen
 * once per transaction, while the records follow the scene, the camera and the CUDA shadow
 * textures within it. The owner is the state's way to the manager, so the tests choose an owner
 * with or without one. Records stay readable after leave_scene, and flush_caches empties them
 * together with the cached shaders and the light code key.
 */
#include "hwrender/cgfx/hwshd_cgfx_transaction_state.h"

#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::Matrix4d;
using TESTING::translation;

// Offers no manager, so the state has no source of CUDA shadow textures, and counts how often it
// is told to evict.
struct Counting_owner : Hwshd_cgfx_transaction_state::Owner {
    const Hwshader_manager* get_manager() const override { return nullptr; }
    void evict_caches() override { ++evictions; }
    int evictions = 0;
};

// The test transaction cannot edit: the moved camera is stored again under its tag, as a new
// version, which is how an edit reaches the readers.
void place_camera(const TRAVERSE::Access_scene& scene, DB::Transaction* tx, const Matrix4d& world_to_camera)
{
    const DB::Tag tag = scene.get_scene().m_camera;
    std::unique_ptr<TRAVERSE::Scene_leaf_camera> moved;
    {
        // The inner scope ends the read access before a new version is stored under the same tag;
        // the copy outlives it.
        DB::Access<TRAVERSE::Scene_leaf_camera> stored(tag, tx);
        ASSERT_TRUE(stored.get_ptr());
        moved.reset(new TRAVERSE::Scene_leaf_camera(*stored.get_ptr()));
    }
    // The camera keeps both directions, so they must change together or world and camera space
    // would disagree.
    moved->m_camera.m_world2obj = world_to_camera;
    moved->m_camera.m_obj2world = TESTING::inverse(world_to_camera);
    // release() gives the pointer up to the transaction, so moved must not delete it as well.
    tx->store(tag, moved.release());
}

TEST(Cgfx_transaction_state, Light_records_are_made_per_light_and_follow_the_camera)
{
    Hw_scene s;
    s.add_light(LIGHT::POINT, translation(1, 2, 3), {});
    s.add_light(LIGHT::SPOT, translation(0, 0, 4), {}, 0.5f);
    // The record still takes its place in the list, with type -1, so the indices of the records
    // match those of the scene's lights.
    s.add_bare_light(0); // no light element: described as inactive
    const TRAVERSE::Access_scene scene = s.access();
    Counting_owner owner;
    Hwshd_cgfx_transaction_state state(&owner);
    state.enter_scene(scene);
    state.leave_scene();
    ASSERT_EQ(state.get_light_states().size(), 3u);
    ASSERT_EQ(state.get_simple_lights().size(), 3u);
    EXPECT_EQ(state.get_transaction_count(), 1u);
    EXPECT_EQ(owner.evictions, 1);
    const Cgfx_light_state& point = state.get_light_states()[0];
    const Cgfx_light_state& spot = state.get_light_states()[1];
    EXPECT_EQ(point.type, LIGHT::POINT);
    EXPECT_EQ(spot.type, LIGHT::SPOT);
    EXPECT_EQ(state.get_light_states()[2].type, -1);
    // The spread is a cosine: 0.5 stands for an angle of acos(0.5), about 1.047 radians or 60
    // degrees.
    EXPECT_FLOAT_EQ(spot.spread_cos, 0.5f);
    EXPECT_NEAR(spot.spread_angle, std::acos(0.5f), 1e-6);
    EXPECT_EQ(point.area, 1.0f) << "a light without an area counts as 1";
    EXPECT_EQ(point.uses_shadow_map, 1) << "there are no CUDA shadow textures";
    // The camera has not moved yet, so camera space equals world space and the translations of the
    // lights come back unchanged. The inverse matrices hold them negated.
    const float expected_position[3] = {1, 2, 3};
    const float expected_direction[3] = {0, 0, -1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(point.position[k], expected_position[k]) << k;
        EXPECT_FLOAT_EQ(point.direction[k], expected_direction[k]) << k;
        EXPECT_FLOAT_EQ(point.light_to_internal[12 + k], expected_position[k]) << k;
        EXPECT_FLOAT_EQ(point.internal_to_light[12 + k], -expected_position[k]) << k;
        EXPECT_FLOAT_EQ(point.light_to_eye[12 + k], expected_position[k]) << k;
    }

    // The camera moves back by 5 within the transaction: only the camera-space cells change.
    place_camera(scene, &s.transaction(), translation(0, 0, -5));
    // Entering the same scene again is what picks up the new camera; the count and the evictions
    // below stay at 1 because the transaction is the same.
    state.enter_scene(scene);
    state.leave_scene();
    EXPECT_EQ(state.get_transaction_count(), 1u);
    EXPECT_EQ(owner.evictions, 1);
    // The point light's z of 3 becomes 3 - 5 = -2, and the spot light's 4 becomes -1.
    EXPECT_FLOAT_EQ(state.get_light_states()[0].position[2], -2.0f);
    EXPECT_FLOAT_EQ(state.get_light_states()[1].position[2], -1.0f);
    EXPECT_FLOAT_EQ(state.get_light_view_matrix().elements[14], -5.0f);
    EXPECT_FLOAT_EQ(state.get_light_states()[1].spread_cos, 0.5f);
    EXPECT_EQ(state.get_light_states()[2].type, -1);
    // eye to light: camera (0, 0, 0) is world (0, 0, 5), one unit in front of the spot light.
    EXPECT_FLOAT_EQ(state.get_light_states()[1].eye_to_light[14], 1.0f);
}

TEST(Cgfx_transaction_state, Each_scene_of_a_transaction_and_a_flush_get_their_own_lights)
{
    Hw_scene s;
    s.add_light(LIGHT::POINT, translation(1, 0, 0), {});
    // Taken before the second light is added, and expected to go on showing one light afterwards,
    // so the two scenes differ within one transaction.
    const TRAVERSE::Access_scene one = s.access();
    s.add_light(LIGHT::INFINITE, translation(0, 1, 0), {});
    const TRAVERSE::Access_scene two = s.access();
    Counting_owner owner;
    Hwshd_cgfx_transaction_state state(&owner);
    // The first three steps switch between the scenes with nothing flushed, so records left from
    // the other scene would show as a wrong count. The last two make the records anew from an
    // empty state.
    struct Step {
        const TRAVERSE::Access_scene* scene;
        bool flush_first;
        size_t lights;
    } steps[] = {{&one, false, 1}, {&two, false, 2}, {&one, false, 1}, {&one, true, 1}, {&two, true, 2}};
    for (const Step& step : steps) {
        if (step.flush_first)
            state.flush_caches();
        state.enter_scene(*step.scene);
        EXPECT_EQ(state.get_light_states().size(), step.lights);
        // The stored key has to equal one built afresh from the scene and the light code key, or a
        // lookup by key would miss.
        EXPECT_EQ(state.get_scene_key().compare(Scene_key(*step.scene, state.get_global_light_code_key())), 0);
        state.leave_scene();
    }
    // One transaction: one use stamp and one eviction, however many scenes it drew.
    EXPECT_EQ(state.get_transaction_count(), 1u);
    EXPECT_EQ(owner.evictions, 1);
    // The last step entered the scene with two lights, so index 1 is the infinite one.
    EXPECT_EQ(state.get_light_states()[1].type, LIGHT::INFINITE);

    // The first text stored under a tag stays; a second store changes nothing until a flush.
    state.cache_shader(DB::Tag(7), "first");
    state.cache_shader(DB::Tag(7), "second");
    ASSERT_NE(state.get_cached_shader(DB::Tag(7)), nullptr);
    EXPECT_EQ(*state.get_cached_shader(DB::Tag(7)), "first");
    state.flush_caches();
    EXPECT_EQ(state.get_cached_shader(DB::Tag(7)), nullptr);
    EXPECT_TRUE(state.get_light_states().empty());
    EXPECT_FALSE(state.get_global_light_code_key()) << "no scene entered and no key kept";
}

// The manager takes the address of rc when it is made, so rc has to be declared first.
struct Manager_owner : Hwshd_cgfx_transaction_state::Owner {
    const Hwshader_manager* get_manager() const override { return &manager; }
    void evict_caches() override {}
    TESTING::Fake_rc rc;
    Hwshader_manager manager{&rc};
};

// The renderer hands the manager its CUDA shadow textures each frame, within one transaction
// and under one camera: lights that cast shadows without a map of their own read them, by ids
// counted over those lights, as soon as there are any, and go back to the maps when they go.
TEST(Cgfx_transaction_state, Lights_follow_the_cuda_shadow_textures_within_a_transaction)
{
    Hw_scene s;
    const std::uint32_t mapped = s.add_light(LIGHT::SPOT, translation(0, 0, 4), {}, 0.5f);
    const std::uint32_t first = s.add_light(LIGHT::INFINITE, translation(0, 1, 0), {});
    const std::uint32_t second = s.add_light(LIGHT::POINT, translation(1, 0, 0), {});
    // All three lights cast shadows, through the flag here and the same bit in the scene options
    // below. Only the first has a map mode of its own.
    for (std::uint32_t light : {mapped, first, second}) {
        s.light(light).set_flag(8, true);
        s.light(light).m_shmap_mode = light == mapped ? 1 : 0;
        s.light(light).m_shmap_resolution_x = s.light(light).m_shmap_resolution_y = 256;
    }
    s.header().m_options.flag_values |= 1u << 8;
    const TRAVERSE::Access_scene scene = s.access();
    Manager_owner owner;
    Hwshd_cgfx_transaction_state state(&owner);
    // A null entry is enough, since the expectations depend only on how many textures the manager
    // has been given.
    HWLIB::Hw_texture* const textures[1] = {nullptr};
    // With one texture the first light keeps its map, and the other two take ids 0 and 1, though
    // their indices in the scene are 1 and 2. The third step repeats the second to show that the
    // ids do not count on from frame to frame.
    struct Step {
        std::size_t textures;
        std::uint8_t uses_map[3];
        std::int32_t cuda_id[3];
    } steps[] = {{0, {1, 1, 1}, {0, 0, 0}}, {1, {1, 0, 0}, {0, 0, 1}}, {1, {1, 0, 0}, {0, 0, 1}}, {0, {1, 1, 1}, {0, 0, 0}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.textures << " textures");
        // Set while no scene is entered, so the next enter_scene has to notice the change although
        // scene, camera and transaction are the same.
        owner.manager.set_cuda_shadow_textures(textures, textures + step.textures);
        state.enter_scene(scene);
        state.leave_scene();
        ASSERT_EQ(state.get_light_states().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(state.get_light_states()[i].uses_shadow_map, step.uses_map[i]) << "light " << i;
            EXPECT_EQ(state.get_light_states()[i].cuda_shadow_index, step.cuda_id[i]) << "light " << i;
            EXPECT_EQ(state.get_light_states()[i].shadow, 1) << "light " << i;
        }
    }
    EXPECT_EQ(state.get_transaction_count(), 1u);
}

TEST(Cgfx_transaction_state, A_scene_without_lights_has_no_records)
{
    Hw_scene s;
    const TRAVERSE::Access_scene scene = s.access();
    // A scene without lights needs no owner.
    Hwshd_cgfx_transaction_state state(nullptr);
    state.enter_scene(scene);
    EXPECT_TRUE(state.get_light_states().empty());
    EXPECT_TRUE(state.get_simple_lights().empty());
    // The light code key exists even with no lights, so an empty key means that no scene was
    // entered since the start or a flush.
    EXPECT_TRUE(state.get_global_light_code_key());
    state.leave_scene();
    EXPECT_EQ(state.get_scene(), nullptr);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
