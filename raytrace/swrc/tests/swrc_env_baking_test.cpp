// The environment baked into a latitude-longitude image: the directions of its pixels, the
// resolution it is held to, its fragments, and a sky gradient seen through it.
#include "raytrace/swrc/swrc_env_baking.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/scope.h"
#include "db/pager/pager.h"
#include "db/tx/database_impl.h"
#include "image/core/image.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/element/dbimage.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace QV;
using namespace QV::SWRC;

// Checks the bake of a scene's environment from its parts up to the whole image. The first two
// tests call the resolution and direction functions directly and need no database. The fixture
// then stores a small traversed scene whose camera names a gradient function, and the last two
// tests run the baking job on a render data tag. The pixel test evaluates the gradient itself
// along env_baking_direction's vectors, so it relies on the direction test: an error in the
// directions would appear on both sides of its comparison.
TEST(Env_baking, resolutions_are_held_to_two_through_8192)
{
    // The image is half as high as wide and a fragment covers 4096 pixels, the last one perhaps
    // fewer: 100 x 50 = 5000 pixels need 2 fragments, 256 x 128 = 32768 need 8. The row with 1 <<
    // 40 needs the limit applied before narrowing, since its low 32 bits are 0 and would give 2.
    const struct {
        std::int64_t asked;
        std::uint32_t used;
        std::uint64_t fragments;
    } cases[] = {{-5, 2, 1}, {0, 2, 1}, {1, 2, 1}, {100, 100, 2}, {256, 256, 8}, {8192, 8192, 8192},
                 {9000, 8192, 8192}, {std::int64_t(1) << 40, 8192, 8192}};
    for (const auto& c : cases) {
        EXPECT_EQ(env_baking_resolution(c.asked), c.used) << c.asked;
        Env_baking_frag_job job(nullptr, DB::Tag(), nullptr, c.used, ENV_BAKING_PIXELS_PER_FRAGMENT);
        EXPECT_EQ(job.fragment_count(), c.fragments) << c.asked;
    }
}

TEST(Env_baking, pixels_look_from_minus_y_to_plus_y)
{
    float d[3];
    env_baking_direction(0, 0, 256, d);
    // sin theta is taken as the root of 1 - cos^2 in single precision: near the pole it
    // keeps three digits.
    const double a = 3.14159265358979 / 256.0;
    // Angles are taken at pixel centres. For x = 0 the azimuth is 0.5 / 256 of 2 pi, for y = 0 the
    // polar angle is 0.5 / 128 of pi, so both equal pi / 256.
    const double expected[3] = {-std::sin(a) * std::cos(a), -std::cos(a), -std::sin(a) * std::sin(a)};
    // The tolerance is relative because the components differ widely in size: y is near -1, x near
    // -0.012 and z near -0.00015, where one absolute bound would hide a wrong z.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(d[k], expected[k], 1e-3 * std::fabs(expected[k])) << k;

    env_baking_direction(255, 127, 256, d);
    EXPECT_GT(d[1], 0.999f);
    // Every direction is a unit vector; the middle rows look along the horizon.
    for (std::uint32_t y : {0u, 31u, 63u, 64u, 127u})
        for (std::uint32_t x : {0u, 77u, 255u}) {
            env_baking_direction(x, y, 256, d);
            EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        }
    // Row 63 of 128 lies half a row below the horizon, so y is about -0.012. Row 62 would give
    // about -0.037 and miss the bound.
    env_baking_direction(10, 63, 256, d);
    EXPECT_LT(std::fabs(d[1]), 0.02f);
}

// A database with one open transaction for each test. The initializers use the members before
// them, so the declaration order of manager, db and transaction must stay.
class Env_baking_db : public ::testing::Test {
protected:
    Env_baking_db()
        : log(0xFFF), manager(SERIAL::Deserialization_manager::create()),
          db(new DBTX::Database_impl(manager, 4, false)), transaction(db->get_global_scope()->start_transaction())
    {
        SCENE::TESTING::register_all(manager);
        TRAVERSE::register_traversal_classes(manager);
    }
    ~Env_baking_db() override
    {
        // The transaction ends before its database closes, and the manager is released last
        // because the database was built on it.
        transaction->commit();
        transaction->unpin();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // Render data over a scene whose camera sees a sky from `bottom` (looking down) to `top`.
    DB::Tag render_data(std::uint32_t resolution, const float (&top)[4], const float (&bottom)[4])
    {
        auto* scene = new TRAVERSE::Scene;
        scene->m_options.ibl_texture_resolution = resolution;
        TRAVERSE::Leaf_func sky;
        sky.m_function = transaction->reserve_tag();
        // Two colours of four floats fill the 32 bytes: top at offset 0, bottom at 16. The inputs
        // below carry the same offsets, so a change of layout has to be made in both places.
        sky.m_data = std::make_shared<TRAVERSE::Parameter_block>(32);
        std::memcpy(sky.m_data->data(), top, sizeof top);
        std::memcpy(sky.m_data->data() + 16, bottom, sizeof bottom);
        sky.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_COLOR);
        sky.m_inputs[2] = TRAVERSE::Leaf_func::Param_info(16, ATTR::TYPE_COLOR);
        // The sky sits at index 1 behind an empty entry, because a camera's function index of 0
        // means that it has no environment.
        PAGER::assign(&scene->m_functions, std::vector<TRAVERSE::Leaf_func>{TRAVERSE::Leaf_func(), sky},
                      transaction);
        auto* leaf = new TRAVERSE::Scene_leaf_camera;
        leaf->m_camera.m_environment_function = 1;
        // Elements refer to each other by tag, so the inner ones are stored first: camera leaf,
        // then scene, then the render data whose tag the job receives.
        scene->m_camera = transaction->store(leaf);
        auto* data = new Render_data_swrc;
        data->m_scene = transaction->store(scene);
        return transaction->store(data);
    }

    LOG::TESTING::Log_capture log;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    DB::Transaction* transaction;
};

TEST_F(Env_baking_db, a_sky_gradient_bakes_into_its_rows)
{
    const float top[4] = {1.0f, 0.5f, 0.0f, 1.0f}, bottom[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // 100 gives two fragments, the second a short one.
    const Env_baking_job job(render_data(100, top, bottom));
    // The caller owns the element that execute returns.
    std::unique_ptr<DB::Element_base> made(job.execute(transaction));
    auto* image = dynamic_cast<DBIMAGE::Image*>(made.get());
    ASSERT_NE(image, nullptr);
    IMAGE::Tile* tile = image->get_img()->create_tile(0, 0, 0, 0, false);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->get_tilesize_x(), 100);
    EXPECT_EQ(tile->get_tilesize_y(), 50);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            float d[3], pixel[4];
            env_baking_direction(std::uint32_t(x), std::uint32_t(y), 100, d);
            tile->get_pixel(x, y, pixel);
            // Maps the height of the direction from -1..1 to a blend weight of 0..1. In row 0 of
            // 50, y is about -0.9995 and t about 0.00025, nearly pure bottom colour.
            const float t = (d[1] + 1.0f) * 0.5f;
            // Written as a negated <= so that a NaN pixel counts as wrong too. The count stands in
            // for 15000 separate expectations.
            for (int k = 0; k < 3; ++k)
                wrong += !(std::fabs(pixel[k] - ((1.0f - t) * bottom[k] + t * top[k])) <= 1e-4f);
        }
    EXPECT_EQ(wrong, 0);
    // Row 0 looks down at the bottom colour, the last row up at the top colour.
    float first[4], last[4];
    tile->get_pixel(0, 0, first);
    tile->get_pixel(99, 49, last);
    EXPECT_GT(first[2], 0.99f);
    EXPECT_GT(last[0], 0.99f);
}

TEST_F(Env_baking_db, without_render_data_the_bake_is_an_empty_image)
{
    // The tag is reserved but nothing is stored under it, so the job finds no scene to sample.
    const Env_baking_job job(transaction->reserve_tag());
    std::unique_ptr<DB::Element_base> made(job.execute(transaction));
    // The cast of a null pointer is null, so this also requires that a failed bake still returns
    // an element.
    EXPECT_NE(dynamic_cast<DBIMAGE::Image*>(made.get()), nullptr);
    EXPECT_NE(log.all_text().find("cannot sample the environment"), std::string::npos);
}

} // namespace
