// Lights made from the ray-access view of a scene: the shape, size, emission kind and frame of
// the scene light reach the light source.

#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/ral_light.h"
#include "raytrace/ral/ral_scene.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclight/swrclight_curved_lights.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"
#include "raytrace/swrclight/swrclight_ral_light.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace QV;

// Both lights go the same way: a stored scene element, its leaf in the fixture, the view behind
// the iterator, the description, and the light made from it.
TEST(Ptlib_scene_lights, shape_size_and_emission_come_from_the_scene_light)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    // The lights take their visibility from these scene-wide flags through flag inheritance; the
    // is_visible check below rests on this.
    fixture.flag_values = RAL::FLAG_VISIBLE;
    auto* sphere = new LIGHT::Light(LIGHT::POINT);
    sphere->set_area_shape(LIGHT::AREA_SPHERE);
    sphere->set_area_radius(0.5f);
    TRAVERSE::Leaf_light& s = fixture.add_light(transaction.store(sphere, "sphere"));
    s.m_obj2world = RAL::TESTING::translation(1, 2, 3);
    // Only the diagonal changes, so the translation to (1, 2, 3) survives the scaling by 2.
    for (int i = 0; i < 3; ++i)
        s.m_obj2world(i, i) = 2.0;
    auto* rect = new LIGHT::Light(LIGHT::SPOT);
    rect->set_area_shape(LIGHT::AREA_RECTANGLE);
    rect->set_area_size_x(2.0f);
    rect->set_area_size_y(3.0f);
    TRAVERSE::Leaf_light& r = fixture.add_light(transaction.store(rect, "rect"));
    r.m_obj2world = RAL::TESTING::translation(0, 0, 5);
    RAL::Scene_params params;
    params.scene = fixture.store(&transaction);
    RAL::Scene scene(&transaction, params);

    RAL::Light_const_iterator it = scene.light_begin();
    SWRCLIGHT::Light_desc desc;
    ASSERT_TRUE(SWRCLIGHT::describe_light(scene, *it, &desc));
    std::unique_ptr<SWRCLIGHT::Light> light = SWRCLIGHT::Light::make_light(desc);
    auto* ball = dynamic_cast<SWRCLIGHT::Sphere_light*>(light.get());
    ASSERT_NE(ball, nullptr);
    // The matrix has determinant 8, whose cube root is 2, so the radius 0.5 becomes 1.
    EXPECT_NEAR(ball->get_radius(), 1.0f, 1e-6);
    EXPECT_NEAR(ball->get_position().z, 3.0f, 1e-6);
    EXPECT_TRUE(ball->is_visible());
    // A sphere shape on a point light gives EMIT_AREA_POINT, expected here as the 0x100 bit; the
    // spot below gives 0x200.
    EXPECT_EQ(ball->get_edf()->get_component_flags() & 0x700u, 0x100u);
    EXPECT_EQ(desc.name, "sphere");

    // The step resets the iterator's one view, so the description is filled again before the
    // second light is made.
    ++it;
    ASSERT_TRUE(SWRCLIGHT::describe_light(scene, *it, &desc));
    light = SWRCLIGHT::Light::make_light(desc);
    auto* panel = dynamic_cast<SWRCLIGHT::Rectangle_light*>(light.get());
    ASSERT_NE(panel, nullptr);
    // This frame has no scale, so the area is simply 2 * 3 = 6.
    EXPECT_NEAR(panel->get_area(), 6.0f, 1e-5);
    EXPECT_NEAR(length(panel->get_direction()), 1.0f, 1e-6);
    EXPECT_EQ(panel->get_edf()->get_component_flags() & 0x700u, 0x200u);
    // The spot's fallback exitance is its colour times pi.
    EXPECT_NEAR(panel->get_power()[0], float(desc.colour[0]) * 3.1415927f, 1e-5);
}

} // namespace
