// The road of a scene to pixels: a running data module, the render module started with the
// null renderer switched on, a scene read through the assembly module's importer callback,
// traversed, rendered into an image target, written as PNG and EXR and read back by
// OpenImageIO.
#include "scene/render/render_math.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/render/testing/null_renderer.h"
#include "scene/render/testing/render_world.h"
#include "scene/assembly/assembly_access.h"
#include "scene/render/data/render_scene_data.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/instance.h"
#include "scene/traverse/traverse_leaves.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace QV;
using RENDER::TESTING::Render_world;
using TRAVERSE::Matrix4d;

class Render_road : public ::testing::Test {
protected:
    Render_road() : log(0xFFF)
    {
        // Keeps the null renderer's registration in this program.
        EXPECT_STREQ(SWNULL::Swnull_module::get_registration_name(), "SWNULL");
    }

    // Starts the render module and loads the assembly "s"; the traversed scene's tag.
    DB::Tag load(bool null_renderer, const Render_world::Scene_setup& setup = {})
    {
        if (!world.is_running() || !world.start(null_renderer))
            return DB::Tag();
        return world.load(setup);
    }

    // Every pixel of the file, as OpenImageIO reads it, is the null renderer's colour.
    void expect_constant_file(const std::string& name, float tolerance)
    {
        auto in = OIIO::ImageInput::open(name);
        ASSERT_TRUE(in) << name << ": " << OIIO::geterror();
        const OIIO::ImageSpec& format = in->spec();
        ASSERT_EQ(format.width, 640) << name;
        ASSERT_EQ(format.height, 480) << name;
        ASSERT_GE(format.nchannels, 3) << name;
        std::vector<float> pixels(std::size_t(format.width) * format.height * format.nchannels);
        ASSERT_TRUE(in->read_image(0, 0, 0, format.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()));
        in->close();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (std::fabs(pixels[i] - SWNULL::NULL_COLOUR[i % format.nchannels]) > tolerance)
                ++wrong;
        EXPECT_EQ(wrong, 0u) << name << ": first pixel " << pixels[0] << " " << pixels[1] << " "
                             << pixels[2];
    }

    LOG::TESTING::Log_capture log;
    Render_world world;
};

TEST_F(Render_road, null_renderer_fills_the_image_that_oiio_reads_back)
{
    const DB::Tag scene = load(true);
    ASSERT_TRUE(scene.is_valid()) << log.all_text();
    RENDER::Render_module* module = world.module();
    ASSERT_EQ(module->get_plugins().count("null"), 1u) << log.all_text();
    ASSERT_TRUE(world.camera_instance().is_valid());
    DB::Transaction* transaction = world.transaction();

    RENDER::Image_render_target image(640, 480, ATTR::TYPE_RGBA);
    const DB::Tag leaf = world.camera_leaf(scene);
    ASSERT_TRUE(leaf.is_valid());
    const std::uint32_t before = transaction->get_tag_version(leaf).m_version;
    ASSERT_TRUE(module->render(transaction, "s", world.camera_instance(), &image))
        << log.all_text();
    EXPECT_EQ(SWNULL::last_found_target().canvases, 1);
    // The camera did not move, and its leaf still has a new version.
    EXPECT_GT(transaction->get_tag_version(leaf).m_version, before);

    const std::string file = world.file_prefix();
    ASSERT_TRUE(image.write_to_file(file + ".png", 100)) << log.all_text();
    ASSERT_TRUE(image.write_to_file(file + ".exr", 100)) << log.all_text();
    expect_constant_file(file + ".png", 0.5f / 255.0f);
    expect_constant_file(file + ".exr", 1e-3f);
}

TEST_F(Render_road, a_camera_window_clears_the_target_first)
{
    Render_world::Scene_setup setup;
    setup.window_xl = 1;
    ASSERT_TRUE(load(true, setup).is_valid()) << log.all_text();
    RENDER::Memory_render_target target(640, 480, ATTR::TYPE_RGBA);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    target.get_tile(0, 0, 0)->set_pixel(0, 0, grey);
    ASSERT_TRUE(world.module()->render(world.transaction(), "s", world.camera_instance(), &target));
    const SWNULL::Found_target found = SWNULL::last_found_target();
    for (float channel : found.first_pixel)
        EXPECT_EQ(channel, 0.0f);
}

TEST_F(Render_road, a_full_window_leaves_the_target_alone)
{
    ASSERT_TRUE(load(true).is_valid()) << log.all_text();
    RENDER::Memory_render_target target(640, 480, ATTR::TYPE_RGBA);
    const float grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    target.get_tile(0, 0, 0)->set_pixel(0, 0, grey);
    ASSERT_TRUE(world.module()->render(world.transaction(), "s", world.camera_instance(), &target));
    EXPECT_NEAR(SWNULL::last_found_target().first_pixel[0], 0.6f, 1.0f / 255);
}

TEST_F(Render_road, a_moved_camera_instance_moves_the_camera_leaf)
{
    const DB::Tag scene = load(true);
    ASSERT_TRUE(scene.is_valid()) << log.all_text();
    DB::Transaction* transaction = world.transaction();
    const DB::Tag leaf = world.camera_leaf(scene);
    Matrix4d world_to_camera;
    {
        DB::Access<TRAVERSE::Scene_leaf_camera> camera(leaf, transaction);
        ASSERT_TRUE(camera.get_ptr());
        world_to_camera = camera->m_camera.m_world2obj;
    }
    {
        DB::Edit<INSTANCE::Instance> instance(world.camera_instance(), transaction);
        ASSERT_TRUE(instance.get_ptr());
        Matrix4d moved = Matrix4d::identity();
        moved(3, 0) = 2;
        moved(3, 2) = -10;
        instance->set_transform(moved);
    }
    RENDER::Memory_render_target target(8, 8, ATTR::TYPE_RGBA);
    ASSERT_TRUE(world.module()->render(transaction, "s", world.camera_instance(), &target));
    DB::Access<TRAVERSE::Scene_leaf_camera> camera(leaf, transaction);
    EXPECT_EQ(camera->m_camera.m_instance_transform(3, 0), 2.0);
    // The recorded placement is taken back and the new one applied: 2 further along x.
    EXPECT_DOUBLE_EQ(camera->m_camera.m_world2obj(3, 0), world_to_camera(3, 0) + 2.0);
    EXPECT_DOUBLE_EQ(camera->m_camera.m_world2obj(3, 2), world_to_camera(3, 2));
    EXPECT_DOUBLE_EQ(camera->m_camera.m_obj2world(3, 0), -camera->m_camera.m_world2obj(3, 0));
}

TEST_F(Render_road, camera_sampler_of_the_traversed_scene_looks_from_the_camera)
{
    const DB::Tag scene = load(true);
    ASSERT_TRUE(scene.is_valid()) << log.all_text();
    // The instance holds the world-to-camera placement: 10 back along z puts the camera at
    // z = 10, looking down -z at the world's origin.
    const RENDERMATH::Camera_sampler sampler(world.transaction(), scene);
    EXPECT_EQ(sampler.get_resolution_x(), 640.0f);
    EXPECT_EQ(sampler.get_resolution_y(), 480.0f);
    const RDIFF::Ray_diff centre = sampler.from_raster(320, 240);
    EXPECT_FLOAT_EQ(centre.origin.z, 10.0f);
    EXPECT_FLOAT_EQ(centre.origin.x, 0.0f);
    EXPECT_NEAR(centre.direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.direction.y, 0.0f, 1e-6f);
    EXPECT_LT(centre.direction.z, 0.0f);
}

TEST_F(Render_road, without_a_renderer_render_fails_with_its_message)
{
    ASSERT_TRUE(load(false).is_valid()) << log.all_text();
    RENDER::Memory_render_target target(8, 8, ATTR::TYPE_RGBA);
    EXPECT_FALSE(world.module()->render(world.transaction(), "s", world.camera_instance(), &target));
    EXPECT_TRUE(log.has("cannot render, no render plugin available")) << log.all_text();
    // An assembly that was never loaded renders nothing, silently. The scheduler's workers
    // may log debug lines meanwhile, so only lines a user is shown are counted, through the
    // capture's lock.
    const auto shown = [this] {
        std::size_t n = 0;
        for (const LOG::TESTING::Log_line& line : log.snapshot())
            n += line.severity < LOG::SEV_INFO ? 1 : 0;
        return n;
    };
    const std::size_t before = shown();
    EXPECT_FALSE(world.module()->render(world.transaction(), "missing", world.camera_instance(),
                                        &target));
    EXPECT_EQ(shown(), before) << log.all_text();
}

DB::Tag g_located_map;
std::string g_located_type;

DB::Tag locate_map(DB::Transaction*, DB::Tag, const std::string& type)
{
    g_located_type = type;
    return type == "ibl_part" ? g_located_map : DB::Tag();
}

TEST_F(Render_road, localize_map_needs_a_traversed_assembly_a_known_type_and_a_computed_map)
{
    ASSERT_TRUE(load(false).is_valid()) << log.all_text();
    RENDER::Render_module* module = world.module();
    DB::Transaction* transaction = world.transaction();
    EXPECT_FALSE(module->localize_map(transaction, "missing", "ao", 1));
    EXPECT_TRUE(log.has("localizing a map failed: this can only be done after preprocessing for the first time"));
    EXPECT_FALSE(module->localize_map(transaction, "s", "IBL", 1));
    EXPECT_TRUE(log.has("localizing a map failed: unknown map type IBL"));
    // No software renderer here, so no render data and no map.
    EXPECT_FALSE(module->localize_map(transaction, "s", "ibl_part", 1));
    EXPECT_TRUE(log.contains("the software renderer keeps no render data")) << log.all_text();

    // The software renderer's render data, as its render context would attach it.
    const ASSEMBLY::Access_assembly assembly("s", transaction);
    ASSERT_TRUE(assembly.get_render_scene_data().is_valid());
    g_located_map = transaction->store(new RENDER::Render_scene_data(DB::Tag()));
    {
        DB::Edit<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), transaction);
        ASSERT_TRUE(data.get_ptr());
        data->attach_data("render_data_swrc", g_located_map);
    }
    RENDER::set_software_map_locator(locate_map);
    EXPECT_TRUE(module->localize_map(transaction, "s", "ibl_part", 2));
    EXPECT_EQ(g_located_type, "ibl_part");
    EXPECT_FALSE(module->localize_map(transaction, "s", "ao", 2)); // not computed: no message
    EXPECT_EQ(g_located_type, "ao");
    RENDER::set_software_map_locator(nullptr);
}

} // namespace
