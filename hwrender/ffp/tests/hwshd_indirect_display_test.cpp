// An indirect (limited) GLX context: its shader manager holds no path and every call does
// nothing. Runs where the display gives indirect contexts (an X server started with +iglx and
// LIBGL_ALWAYS_INDIRECT=1, as the test "hwrender_ffp_indirect_context" does); on a direct
// context there is nothing to see and it is skipped.
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/testing/hw_scene.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace QV {
namespace HWSHADER {
namespace {

TEST(Indirect_context, the_manager_has_no_path_and_does_not_crash)
{
    OPENGL::TESTING::Ogl_test_context gl;
    // The run on a server that gives indirect contexts must not pass by skipping.
    if (std::getenv("VESK_EXPECT_INDIRECT")) {
        ASSERT_NE(gl.rc(), nullptr);
        ASSERT_TRUE(gl.rc()->is_limited()) << "the display gave a direct context";
    }
    if (!gl.rc() || !gl.rc()->is_limited())
        GTEST_SKIP() << "the display gives direct contexts";
    Hwshader_manager* manager = gl.rc()->get_shd_manager();
    ASSERT_NE(manager, nullptr);
    for (int language : {0, 1, 2, 5})
        EXPECT_EQ(manager->get_shader_system(Shader_language(language)), nullptr);
    TESTING::Hw_scene s;
    s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {});
    s.add_object(0, TESTING::box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    TRAVERSE::Leaf_options options;
    manager->set_shader_language(&options);
    manager->update_object_light_list(context);
    manager->update_shader_workingset(context);
    manager->set_scene_states(context, HWLIB::View_state());
    manager->set_light_shaders(context);
    TRAVERSE::Access_leaf_object object(scene);
    object.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
    manager->set_object_states(context, object);
    EXPECT_FALSE(manager->activate_material(context, Material_key(), 0, HWLIB::Output_names()));
    manager->deactivate_material();
    HWLIB::Vertex_attribute_set attributes;
    EXPECT_TRUE(manager->get_material_vertex_attributes(context, Material_key(), &attributes));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
