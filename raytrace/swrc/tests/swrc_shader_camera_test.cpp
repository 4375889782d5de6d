// The camera and frame that shaders read: their values before any view, and after a render
// context's view is set from a scene's camera.
#include "raytrace/swrc/swrc_shader_camera.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "scene/element/camera.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QV;
using namespace QV::SWRC;
using SHADER::Camera_sym;
using SHADER::Frame_sym;

TEST(Swrc_shader_camera, a_camera_before_any_view)
{
    const Swrc_frame frame;
    const Swrc_camera& camera = frame.get_swrc_camera();
    // The pointer that shaders get and the concrete reference have to name the same object, or
    // values set through one would not be seen through the other.
    EXPECT_EQ(frame.get_camera(), &camera);
    const struct {
        Camera_sym::Id id;
        float value;
    } scalars[] = {{Camera_sym::FOCAL_LENGTH, 1.0f}, {Camera_sym::APERTURE, 1.0f}, {Camera_sym::DOF_FOCUS, -1.0f},
                   {Camera_sym::DOF_RADIUS, 0.0f},   {Camera_sym::NEAR_CLIP, 0.0f}, {Camera_sym::FAR_CLIP, 1e36f}};
    for (const auto& c : scalars)
        EXPECT_EQ(camera.get_scalar(c.id), c.value) << c.id;
    EXPECT_EQ(camera.get_int(Camera_sym::ORTHOGRAPHIC), 0);
    EXPECT_EQ(camera.get_vector2(Camera_sym::CAMERA_OFFSET)[0], 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(camera.get_world_to_camera()(i, j), i == j ? 1.0 : 0.0);
            EXPECT_EQ(camera.get_camera_to_world()(i, j), i == j ? 1.0 : 0.0);
        }
    // Ids without a slot and getters wider than what is left answer zeros.
    EXPECT_EQ(frame.get_int(Frame_sym::ANIMATION_FRAME), 0);
    EXPECT_EQ(frame.get_scalar(Frame_sym::SHUTTER_OPEN), 0.0f);
    // As a scalar this same id gave 1e36 above. Read four wide it gives 0, so the width of the
    // read counts as well as the id.
    EXPECT_EQ(camera.get_vector4(Camera_sym::FAR_CLIP)[0], 0.0f);
    EXPECT_EQ(frame.get_vector3(Frame_sym::WINDOW_BOTTOM)[0], 0.0f);
    // The frame is a local object and gets three releases with no add_ref of its own. The counting
    // calls must therefore not destroy anything, and the camera still has to read 1.0 afterwards.
    for (int i = 0; i < 3; ++i) {
        camera.add_ref();
        frame.release();
    }
    EXPECT_EQ(camera.get_scalar(Camera_sym::FOCAL_LENGTH), 1.0f);
}

TEST(Swrc_shader_camera, the_offset_takes_two_slots_and_its_neighbours_keep_theirs)
{
    Swrc_camera camera;
    // The offset is written first and read back after its neighbours are set. If the slots
    // overlapped, the 7 or the 1.5 would replace 0.25 or -0.5.
    camera.set_vector2(Camera_sym::CAMERA_OFFSET, qv::math::Vector<float, 2>(0.25f, -0.5f));
    camera.set_scalar(Camera_sym::DOF_FOCUS, 7.0f);
    camera.set_scalar(Camera_sym::ASPECT_RATIO, 1.5f);
    EXPECT_EQ(camera.get_vector2(Camera_sym::CAMERA_OFFSET)[0], 0.25f);
    EXPECT_EQ(camera.get_vector2(Camera_sym::CAMERA_OFFSET)[1], -0.5f);
    EXPECT_EQ(camera.get_scalar(Camera_sym::DOF_FOCUS), 7.0f);
    EXPECT_EQ(camera.get_scalar(Camera_sym::ASPECT_RATIO), 1.5f);
    // Never set in this test, so it has to keep its starting value; a write that spilled over into
    // it would show here.
    EXPECT_EQ(camera.get_scalar(Camera_sym::FAR_CLIP), 1e36f);
}

class Shader_camera_db : public ::testing::Test {
protected:
    Shader_camera_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)), transaction(db->get_global_scope()->start_transaction())
    {
        // Registration happens in the constructor so that it is done before a test body stores its
        // first element.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    ~Shader_camera_db() override
    {
        // Teardown runs opposite to construction: the transaction is committed and then unpinned
        // while the database is still open, and the manager goes last because the database was
        // built on it.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }
    // Members are initialised in this order, whatever the constructor's list says. The database
    // needs the manager and the transaction needs the database, so moving one of them up would
    // read an unset pointer.
    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
};

TEST_F(Shader_camera_db, a_view_fills_the_camera_and_frame)
{
    // Each element is filled in completely before store(). From then on the test uses only its tag
    // and neither touches nor deletes the object.
    auto* camera = new CAMERA::Camera;
    camera->set_resolution_x(640);
    camera->set_resolution_y(480);
    // The window spans the whole 640 by 480 image, so the window edges expected below equal the
    // resolution.
    camera->set_window_xl(0);
    camera->set_window_xh(640);
    camera->set_window_yl(0);
    camera->set_window_yh(480);
    camera->set_focal(2.0f);
    camera->set_aperture(1.5f);
    camera->set_aspect(640.0f / 480.0f);
    // Both distances differ from the starting values 0 and 1e36, so a view that copied them would
    // fail the clip checks below.
    camera->set_clip_min(0.5f);
    camera->set_clip_max(100.0f);
    auto* leaf = new TRAVERSE::Scene_leaf_camera;
    leaf->m_camera.m_tag = transaction->store(camera);
    leaf->m_camera.m_obj2world = SWRCLIB::Matrix4d::identity();
    // The translation sits in row 3, column 2. The two matrices are set separately and must be
    // kept inverse by hand: +10 here goes with -10 in m_world2obj.
    leaf->m_camera.m_obj2world(3, 2) = 10.0;
    leaf->m_camera.m_world2obj = SWRCLIB::Matrix4d::identity();
    leaf->m_camera.m_world2obj(3, 2) = -10.0;
    auto* scene = new TRAVERSE::Scene;
    // The leaf is stored before the scene because the scene refers to it by tag.
    const DB::Tag leaf_tag = transaction->store(leaf);
    scene->m_camera = leaf_tag;
    const DB::Tag scene_tag = transaction->store(scene);

    Swrc_context context(transaction, scene_tag, nullptr);
    // Checked before set_view(), so the shading context has to point at the frame from
    // construction on.
    EXPECT_EQ(context.get_shading().frame, &context.get_frame());
    // Takes the tag of the leaf, not of the camera element, since the leaf holds both the camera's
    // tag and its two matrices.
    context.set_view(leaf_tag);
    const Swrc_frame& frame = context.get_frame();
    const SHADER::Camera& shader_camera = *frame.get_camera();
    EXPECT_EQ(frame.get_int(Frame_sym::IMAGE_RESOLUTION_X), 640);
    EXPECT_EQ(frame.get_int(Frame_sym::IMAGE_RESOLUTION_Y), 480);
    EXPECT_EQ(frame.get_int(Frame_sym::WINDOW_LEFT), 0);
    EXPECT_EQ(frame.get_int(Frame_sym::WINDOW_RIGHT), 640);
    // The top is the window's high y and the bottom its low y, so swapping them would show as 0
    // and 480.
    EXPECT_EQ(frame.get_int(Frame_sym::WINDOW_TOP), 480);
    EXPECT_EQ(frame.get_int(Frame_sym::WINDOW_BOTTOM), 0);
    EXPECT_EQ(shader_camera.get_scalar(Camera_sym::FOCAL_LENGTH), 2.0f);
    EXPECT_EQ(shader_camera.get_scalar(Camera_sym::APERTURE), 1.5f);
    // The clip distances are not the camera's.
    EXPECT_EQ(shader_camera.get_scalar(Camera_sym::NEAR_CLIP), 0.0f);
    EXPECT_EQ(shader_camera.get_scalar(Camera_sym::FAR_CLIP), 1e36f);
    // World to camera is the leaf's m_world2obj and camera to world its m_obj2world; the opposite
    // signs tell a swap apart.
    EXPECT_EQ(frame.get_swrc_camera().get_world_to_camera()(3, 2), -10.0);
    EXPECT_EQ(frame.get_swrc_camera().get_camera_to_world()(3, 2), 10.0);
    // Raster to world undoes world to raster.
    const Shader_matrix round = frame.get_world_to_raster() * frame.get_raster_to_world();
    // The product has to be the identity in all 16 entries, with 1e-9 allowed for rounding in the
    // two matrices and their product.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(round(i, j), i == j ? 1.0 : 0.0, 1e-9) << i << j;
    // The set up again keeps the frame in the shading context.
    context.set(transaction, scene_tag, nullptr);
    EXPECT_EQ(context.get_shading().frame, &context.get_frame());
}

} // namespace
