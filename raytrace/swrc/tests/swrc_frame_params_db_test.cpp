// Frame parameters set from a traversed scene in a database: the camera element's window,
// offsets and clip distances, the trace block and the scene options of the options element.
#include "raytrace/swrc/swrc_frame_params.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;
using namespace QV::SWRC;

// Sets frame parameters through the constructor that takes a transaction and a scene tag, and
// checks what arrives from the stored elements. The fixture's scene() stores a camera element, a
// leaf that points to it and the scene that points to the leaf; the constructor has to follow that
// chain back. Sampling and filter values come from the options held in the scene itself. The tests
// cover a full scene, the options that switch modes, and a scene without a camera.
class Frame_params_db : public ::testing::Test {
protected:
    Frame_params_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)),
          transaction(db->get_global_scope()->start_transaction())
    {
        // The element classes are registered before a test stores its first element.
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    ~Frame_params_db() override
    {
        // Teardown runs against the order of construction: the transaction, the database that
        // issued it, then the manager the database uses.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // A scene whose camera has a window and clip range; the options as given.
    DB::Tag scene(const TRAVERSE::Leaf_options& options, bool with_camera = true)
    {
        auto* scene = new TRAVERSE::Scene;
        scene->m_options = options;
        if (with_camera) {
            auto* camera = new CAMERA::Camera;
            camera->set_resolution_x(64);
            camera->set_resolution_y(32);
            // The four window bounds differ from each other and from the resolution, so a swapped
            // or defaulted value shows up in the checks.
            camera->set_window_xl(2);
            camera->set_window_xh(40);
            camera->set_window_yl(3);
            camera->set_window_yh(30);
            camera->set_clip_min(0.5f);
            camera->set_clip_max(500.0f);
            auto* leaf = new TRAVERSE::Scene_leaf_camera;
            // The leaf holds only the tag of the camera element, and the scene only the tag of the
            // leaf, so each must be stored before the one that names it.
            leaf->m_camera.m_tag = transaction->store(camera);
            scene->m_camera = transaction->store(leaf);
        }
        return transaction->store(scene);
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
};

TEST_F(Frame_params_db, set_reads_the_camera_and_the_options)
{
    TRAVERSE::Leaf_options options;
    // Fractions are cut off, not rounded: 2.9 gives a minimum of 2 samples, and the filter size
    // 2.5 below gives a pixel radius of 2.
    options.trace.samples_min = 2.9f;
    options.trace.samples = 16.0f;
    options.trace.filter = 3;
    options.trace.radius = 2.5f;
    options.sample_sequence_offset = 5;
    const DB::Tag tag = scene(options);
    Frame_params params(transaction, tag);
    EXPECT_EQ(params.m_window_xl, 2);
    EXPECT_EQ(params.m_window_xh, 40);
    EXPECT_EQ(params.m_window_yl, 3);
    EXPECT_EQ(params.m_window_yh, 30);
    EXPECT_EQ(params.m_clip_min, 0.5f);
    EXPECT_EQ(params.m_clip_max, 500.0f);
    EXPECT_EQ(params.m_min_samples, 2);
    EXPECT_EQ(params.m_max_samples, 16);
    EXPECT_EQ(params.m_filter_kind, FILTER_MITCHELL);
    EXPECT_EQ(params.m_filter_radius, 2);
    EXPECT_EQ(params.m_sample_offset, 5u);
    // The tag of the leaf is kept, not just the values read through it.
    EXPECT_NE(params.m_camera_leaf, DB::Tag());
    // No environment function: no map and black gradients.
    EXPECT_EQ(params.m_environment_function, 0u);
    EXPECT_EQ(params.m_environment_map, DB::Tag());
    EXPECT_EQ(params.m_environment_top_color[0], 0.0f);
    // The sampler is set up from the same camera element, whose width is 64.
    EXPECT_EQ(params.m_camera_sampler.get_resolution_x(), 64.0f);
    EXPECT_FALSE(params.m_user_pixel_mask);
    EXPECT_FALSE(params.m_tonemap_per_sample);
}

TEST_F(Frame_params_db, scene_options_switch_the_mask_and_per_sample_tone_mapping)
{
    TRAVERSE::Leaf_options options;
    // These options ask for a Gauss filter of size 2 and at least 4 samples. The user pixel mask
    // set below overrides both: the kind becomes fast, the radius and the minimum become 0.
    options.trace.filter = 2;
    options.trace.radius = 2.0f;
    options.trace.samples_min = 4.0f;
    options.trace.samples = 4.0f;
    // Both switches are attributes found by the id of their name, not fields of the options, so
    // they must be set before scene() copies the options.
    options.get_attributes().set_bool_attrib(ATTR::Attribute::id_lookup("ext_user_pixel_mask"), true, true);
    options.get_attributes().set_bool_attrib(ATTR::Attribute::id_lookup("ext_tonemap_per_sample"), true, true);
    Frame_params params(transaction, scene(options));
    EXPECT_TRUE(params.m_user_pixel_mask);
    EXPECT_TRUE(params.m_tonemap_per_sample);
    EXPECT_EQ(params.m_filter_kind, FILTER_FAST);
    EXPECT_EQ(params.m_min_samples, 0);
    EXPECT_EQ(params.m_filter_radius, 0);
    // The fast kind works without a filter object, so code that uses get_filter after a set must
    // expect null.
    EXPECT_EQ(params.get_filter(), nullptr);
}

TEST_F(Frame_params_db, a_scene_without_camera_keeps_defaults)
{
    TRAVERSE::Leaf_options options;
    // The scene's camera tag is never set here. The window then keeps its zero bounds, while the
    // minimum sample count still gets its usual value of at least 1.
    Frame_params params(transaction, scene(options, false));
    EXPECT_EQ(params.m_window_xh, 0);
    EXPECT_EQ(params.m_camera_leaf, DB::Tag());
    EXPECT_EQ(params.m_min_samples, 1);
}

} // namespace
