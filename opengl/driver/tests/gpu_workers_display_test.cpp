// The GPU render module on the test display: one worker per GPU joins the running data
// module's scheduler, each GPU pairs with the CUDA device of its own position, and a GPU
// without a CUDA device still gets its worker.
#include <gtest/gtest.h>

#include "hwrender/gpurender/hw_renderer_mgr.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "opengl/driver/ogl_module.h"

#include "base/log/testing/log_capture.h"
#include "sched/data/data_module.h"

#include <vector>

namespace {

using namespace QV;

TEST(Gpu_workers, each_gpu_gets_a_worker_with_the_cuda_device_of_its_position_or_none)
{
    EXPECT_STREQ(OPENGL::Opengl_module::get_registration_name(), "OGL");
    struct Case {
        int answer;
        int device;
    };
    for (const Case c : {Case{-1, -1}, Case{4, 4}}) {
        LOG::TESTING::Log_capture log;
        DATA::Data_module_impl data;
        ASSERT_TRUE(data.start(nullptr));
        std::vector<int> asked;
        HWRC::set_cuda_device_query([&](int position) {
            asked.push_back(position);
            return c.answer;
        });
        {
            SYSTEM::Access_module<HWRC::Hwrc_module> hwrc;
            ASSERT_EQ(hwrc.get_status(), SYSTEM::INITIALIZED) << log.all_text();
            auto* module = dynamic_cast<HWRC::Hwrc_module_impl*>(HWRC::Hwrc_module::access_module());
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->get_worker_count(), 1u);
            // One worker: its occlusion queries cannot collide with another GPU's.
            ASSERT_NE(module->get_config(), nullptr);
            EXPECT_TRUE(module->get_config()->occlusion_queries_allowed_on_multiple_gpus());
            EXPECT_EQ(module->get_worker_cuda_device(0), c.device);
            EXPECT_EQ(asked, std::vector<int>{0});
            EXPECT_EQ(module->get_device_renderer_manager(1), nullptr);
            HWLIB::Hw_renderer_mgr* manager = module->get_device_renderer_manager(0);
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(manager->get_cuda_device(), c.device);
            EXPECT_EQ(module->get_device_renderer_manager(0), manager);
            int split[2] = {7, 7};
            module->get_tile_split(split);
            EXPECT_EQ(split[0], 1);
            EXPECT_EQ(split[1], 1);
            module->get_tile_split(nullptr);
            // llvmpipe's texture and renderbuffer limits bound the tile.
            EXPECT_GE(module->get_tile_size_max(), 64);
            EXPECT_LE(module->get_tile_size_max(), 4096);
            module->stop_threads();
            EXPECT_EQ(module->get_worker_count(), 0u);
            // The worker released its GPU's manager as it ended.
            EXPECT_EQ(module->get_device_renderer_manager(0), nullptr);
        }
        HWRC::set_cuda_device_query(HWRC::Cuda_device_query());
        EXPECT_EQ(HWRC::Hwrc_module::access_module(), nullptr);
    }
}

} // namespace
