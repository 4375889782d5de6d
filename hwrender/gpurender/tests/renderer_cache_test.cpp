// Each GPU's renderers per scene: one renderer per scene tag, made again after a failed make,
// and a renderer whose scene the database removed is destroyed at the next request, on the
// requesting thread, with its own context current.
#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hw_renderer_mgr.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/testing/fake_rc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QV {
namespace HWLIB {
namespace {

const Hw_rc* g_current = nullptr;

class Current_rc : public HWSHADER::TESTING::Fake_rc {
public:
    bool make_current() override
    {
        g_current = this;
        return true;
    }
};

// What the fake drivers saw when they were destroyed: whether their context was current.
std::vector<bool> g_destroyed_current;

class Fake_driver : public I_hw_driver {
public:
    ~Fake_driver() override { g_destroyed_current.push_back(g_current == &rc); }
    bool begin_render() override { return false; }
    void end_render() override {}
    bool init_camera(const TRAVERSE::Access_scene&, const Hw_render_tile&, bool, Hw_view_state*) override
    {
        return false;
    }
    void render_primitive(Primitive_type, const Prim_arrays&, const Vertex_attribute_set&, std::uint32_t,
                          std::uint32_t) override
    {
    }
    Intrusive_ptr<Render_mesh_info> cache_primitive(const Vbo_cache_key&, const Intrusive_ptr<I_mesh_meta_data>&,
                                                    Primitive_type, const Prim_arrays&,
                                                    const Vertex_attribute_set&) override
    {
        return Intrusive_ptr<Render_mesh_info>();
    }
    Intrusive_ptr<Render_mesh_info> get_cached_primitive(const Vbo_cache_key&) override
    {
        return Intrusive_ptr<Render_mesh_info>();
    }
    void render_cached_primitive(const Render_mesh_info&, Primitive_type, const Vertex_attribute_set&, std::uint32_t,
                                 std::uint32_t) override
    {
    }
    void push_transform(const qv::math::Matrix<double, 4, 4>&) override {}
    void pop_transform() override {}
    void set_face_culling(bool, bool) override {}
    void set_frontface(bool) override {}
    void enable_blend() override {}
    void disable_blend() override {}
    void enable_color_write() override {}
    void disable_color_write() override {}
    void enable_depth_write() override {}
    void disable_depth_write() override {}
    void clear_buffers() override {}
    Hw_rc* get_context() const override { return &rc; }
    void set_stats(HWRC::Hw_stats*) override {}

    mutable Current_rc rc;
};

class Renderer_cache_test : public ::testing::Test {
protected:
    Renderer_cache_test()
    {
        g_destroyed_current.clear();
        set_renderer_maker([this](const char* device) -> Hw_renderer* {
            devices.push_back(device);
            if (fail_next) {
                fail_next = false;
                return nullptr;
            }
            Hw_renderer* renderer = new Hw_renderer;
            renderer->set_driver(new Fake_driver);
            return renderer;
        });
    }
    ~Renderer_cache_test() override { set_renderer_maker(Renderer_maker()); }

    std::vector<std::string> devices;
    bool fail_next = false;
};

TEST_F(Renderer_cache_test, one_renderer_per_scene_destroyed_after_removal_at_the_next_request_with_its_context)
{
    LOG::TESTING::Log_capture log;
    Hw_renderer_mgr manager(":0.1", 3);
    EXPECT_EQ(manager.get_cuda_device(), 3);
    Hw_renderer* first = manager.get_scene_renderer(DB::Tag(5), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_current, first->get_hwrc());
    EXPECT_EQ(manager.get_scene_renderer(DB::Tag(5), nullptr), first);
    Hw_renderer* other = manager.get_scene_renderer(DB::Tag(7), nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(devices, (std::vector<std::string>{":0.1", ":0.1"}));
    EXPECT_TRUE(log.contains("GPU scene cache is present for '<non_scene_name>' 5")) << log.all_text();

    // The database's removal only queues the tag; a tag never cached is not even queued.
    manager.get_tag_listener()->remove_tag(DB::Tag(5));
    manager.get_tag_listener()->remove_tag(DB::Tag(99));
    EXPECT_TRUE(g_destroyed_current.empty());
    EXPECT_TRUE(log.contains("GPU scene tag removed 5"));
    EXPECT_FALSE(log.contains("GPU scene tag removed 99"));

    // The next request, for any scene, destroys it with its own context current, though the
    // other renderer's was current before.
    EXPECT_EQ(g_current, other->get_hwrc());
    EXPECT_EQ(manager.get_scene_renderer(DB::Tag(7), nullptr), other);
    EXPECT_EQ(g_destroyed_current, std::vector<bool>{true});
    EXPECT_TRUE(log.contains("Cleaning up GPU caches for scene '<non_scene_name>' 5.")) << log.all_text();
    EXPECT_EQ(g_current, other->get_hwrc());
    // The scene asked for again gets a new renderer.
    EXPECT_NE(manager.get_scene_renderer(DB::Tag(5), nullptr), nullptr);
    EXPECT_EQ(devices.size(), 3u);
}

TEST_F(Renderer_cache_test, a_failed_make_is_tried_again)
{
    Hw_renderer_mgr manager(":0.0", -1);
    fail_next = true;
    EXPECT_EQ(manager.get_scene_renderer(DB::Tag(), nullptr), nullptr);
    EXPECT_NE(manager.get_scene_renderer(DB::Tag(), nullptr), nullptr);
    EXPECT_EQ(devices.size(), 2u);
}

TEST_F(Renderer_cache_test, what_is_left_dies_with_the_manager_with_its_context_current)
{
    {
        Hw_renderer_mgr manager(":0.0", -1);
        ASSERT_NE(manager.get_scene_renderer(DB::Tag(), nullptr), nullptr);
        g_current = nullptr;
    }
    EXPECT_EQ(g_destroyed_current, std::vector<bool>{true});
}

} // namespace
} // namespace HWLIB
} // namespace QV
