// The GPU render module ("HWRC", 139): when GPU rendering is possible it starts one worker
// thread per GPU and hands them to the scheduler, fixes the tiling limits, keeps each GPU's
// renderer manager (made on that GPU's thread) and creates the render plug-in "gpu".
//
//   HWRC::Hwrc_module* module = HWRC::Hwrc_module::access_module();
//   HWLIB::Hw_renderer_mgr* manager = module->get_device_renderer_manager(context->device_index);
#ifndef HWRENDER_GPURENDER_HWRC_MODULE_H
#define HWRENDER_GPURENDER_HWRC_MODULE_H

#include "hwrender/gpurender/hwlib_module.h"
#include "hwrender/hwlib/hw_rc.h"
#include "scene/render/render_interfaces.h"
#include "scene/render/render_module.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_renderer_mgr;
class Hwlib_module;
}
namespace HWRC {

class Gpu_probe;
class Hardware_worker_thread;

class Hwrc_module : public RENDER::Renderer_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // The running module, or null; starts nothing.
    static Hwrc_module* access_module();
    // "HWRC"; naming it keeps the registration in a program that never starts the module.
    static const char* get_registration_name();

    // The sum of every GPU's record.
    virtual Hw_stats get_global_stats() const = 0;
    virtual int get_tile_size_max() const = 0;
    virtual void get_tile_split(int* split) const = 0;
    virtual HWLIB::Hw_renderer_mgr* get_device_renderer_manager(int gpu) = 0;
    virtual void release_device_renderer_manager(int gpu) = 0;
    // The hardware library module's settings; null while it does not run.
    virtual const HWLIB::Hw_configuration* get_config() const = 0;
};

// Where the GPUs' limits and CUDA devices come from: the graphics API's module installs the
// first (the smallest of the largest texture and renderbuffer a display's GPU takes, 0 when
// unknown); the second answers the CUDA device of a GPU position or -1, and without one no GPU
// has a CUDA device.
typedef std::function<int(const std::string& display)> Gpu_limit_query;
typedef std::function<int(int position)> Cuda_device_query;
void set_gpu_limit_query(Gpu_limit_query query);
void set_cuda_device_query(Cuda_device_query query);

struct Hwrc_gpu_device_assignments {
    std::string display;
    int cuda_device = -1;
    std::unique_ptr<HWLIB::Hw_renderer_mgr> manager;
    ~Hwrc_gpu_device_assignments();
};

class Hwrc_module_impl : public Hwrc_module {
public:
    Hwrc_module_impl();
    ~Hwrc_module_impl() override;
    bool init();
    void exit();

    RENDER::IRenderer* create_render_plugin() override;
    void stop_threads() override;

    Hw_stats get_global_stats() const override;
    int get_tile_size_max() const override { return m_tile_size_max; }
    void get_tile_split(int* split) const override;
    HWLIB::Hw_renderer_mgr* get_device_renderer_manager(int gpu) override;
    void release_device_renderer_manager(int gpu) override;
    const HWLIB::Hw_configuration* get_config() const override;
    std::size_t get_worker_count() const { return m_threads.size(); }
    // The CUDA device of GPU i's worker, -1 without; -2 when the GPU has no worker.
    int get_worker_cuda_device(int gpu) const;

private:
    int m_tile_size_max = 4096;
    int m_tile_split[2] = {1, 1};
    std::string m_tile_split_text;
    int m_max_gpu = -1;
    std::vector<std::unique_ptr<Hardware_worker_thread>> m_threads;
    mutable std::mutex m_lock;
    std::map<int, std::unique_ptr<Hwrc_gpu_device_assignments>> m_assignments;
    // Records of managers already released, so that the sum keeps what they counted.
    Hw_stats m_released_stats;
    std::unique_ptr<Gpu_probe> m_gpu;
    std::unique_ptr<SYSTEM::Access_module<HWLIB::Hwlib_module>> m_hwlib;
};

} // namespace HWRC
} // namespace QV

#endif
