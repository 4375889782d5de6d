/*
 * Starts, tracks and stops the GPU workers and lends out the renderer manager of each GPU. init()
 * runs a chain of checks (setting, GPU module, displays, driver, hardware library, scheduler) that
 * can each refuse the start, then makes a worker and an assignment for each display whose thread
 * starts. Code on the workers comes back through g_module to fetch its manager, which is made on
 * first request, and a worker gives it up when its run ends. m_lock guards the assignments and the
 * released statistics, and must not be held while workers are being stopped.
 */
#include "hwrender/gpurender/hwrc_module.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_vertex_bake.h"
#include "hwrender/gpurender/hw_renderer_mgr.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hw_tiling.h"
#include "hwrender/gpurender/hw_worker_thread.h"
#include "hwrender/gpurender/hwlib_module.h"
#include "hwrender/gpurender/hwrc_gpu_probe.h"
#include "hwrender/gpurender/render_plugin_hwrc.h"
#include "sched/data/data_module.h"
#include "sched/jobs/scheduler.h"

#include <chrono>
#include <thread>

namespace QV {
namespace HWRC {

namespace {

SYSTEM::Module_registration<Hwrc_module_impl> s_module(SYSTEM::M_HWRC, "HWRC", "HWRC");

// Guards the two queries below; init() copies them under this lock and calls the copies without
// it.
std::mutex g_query_lock;
Gpu_limit_query g_limit_query;
Cuda_device_query g_cuda_query;
// Set by init() before the first worker starts and cleared only by the destructor, so workers that
// end during exit() still reach the module to release their managers.
Hwrc_module_impl* g_module = nullptr;

void log_info(LOG::ILogger::Category category, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HWRC, category, "%s", text);
}

SCHED::IScheduler* scheduler()
{
    return DATA::mod_data ? DATA::mod_data->get_scheduler() : nullptr;
}

// Ends a worker: out of the scheduler's pool, woken, and waited for to the end of its run. A
// worker busy with a job is not in the pool; it comes back to it when the job is done, or ends
// on its own when it sees its shutdown flag first (or the scheduler shuts down).
void stop_worker(Hardware_worker_thread* thread)
{
    // The flag goes up before the worker is woken, so that it finds the request when it looks.
    thread->set_shutdown_flag(true);
    SCHED::IScheduler* sched = scheduler();
    while (sched && !thread->has_signalled()) {
        if (sched->unregister_thread(thread, THREAD::THR_GPU_WORKER))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread->join();
}

} // namespace

void set_gpu_limit_query(Gpu_limit_query query)
{
    std::lock_guard<std::mutex> hold(g_query_lock);
    g_limit_query = std::move(query);
}

void set_cuda_device_query(Cuda_device_query query)
{
    std::lock_guard<std::mutex> hold(g_query_lock);
    g_cuda_query = std::move(query);
}

Hwrc_gpu_device_assignments::~Hwrc_gpu_device_assignments() = default;

SYSTEM::Module_registration_entry* Hwrc_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

Hwrc_module* Hwrc_module::access_module()
{
    return g_module;
}

const char* Hwrc_module::get_registration_name()
{
    return s_module.get_name();
}

Hwrc_module_impl::Hwrc_module_impl() : m_gpu(new Gpu_probe) {}

Hwrc_module_impl::~Hwrc_module_impl()
{
    // A start that failed after its workers began leaves them to be stopped here.
    stop_threads();
    // Another instance may have taken the pointer over in its own init(); then it stays.
    if (g_module == this)
        g_module = nullptr;
}

bool Hwrc_module_impl::init()
{
    std::string gpu_setting;
    {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        const CONFIG::Config_registry* registry =
            config.get_status() == SYSTEM::INITIALIZED && config.get() ? config->get_configuration() : nullptr;
        if (registry) {
            CONFIG::update_value<std::string>(*registry, "gpu", gpu_setting);
            STRING::to_lower(gpu_setting);
            // Lower-cased first, so "OFF" works like "off". Refusing here comes before the GPU
            // module is opened, so a disabled setup does not start it from here.
            if (gpu_setting == "off" || gpu_setting == "0")
                return false;
        }
        if (!m_gpu->open())
            return false;
        if (registry) {
            CONFIG::update_value<int>(*registry, "tile_size", m_tile_size_max);
            if (CONFIG::update_value<std::string>(*registry, "tile_split", m_tile_split_text))
                parse_tile_split(m_tile_split_text, m_tile_split);
            CONFIG::update_value<int>(*registry, "max_gpu", m_max_gpu);
        }
    }
    g_module = this;
    const int scheduling = m_gpu->scheduling();
    if (scheduling == 0) {
        log_info(LOG::ILogger::REND, "GPU disabled.");
        return false;
    }
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HWRC, LOG::ILogger::GPU, "GPU scheduling is %s.", scheduling == 2 ? "local" : "on");
    if (!m_gpu->usable()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_HWRC, LOG::ILogger::REND,
                                "HWRC module initialization failed because the GPU module was not initialized.");
        return false;
    }
    const std::list<std::string> displays = m_gpu->display_group();
    if (displays.empty()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HWRC, LOG::ILogger::REND, 2,
                                  "No GPU available. Hardware Rendering will be disabled.");
        return false;
    }
    if (!m_gpu->driver_supported())
        return false;

    // The hardware library module runs only with the graphics API's module, which installs
    // how renderers are made and how large a tile may be.
    m_hwlib.reset(new SYSTEM::Access_module<HWLIB::Hwlib_module>(true));
    m_hwlib->bind();
    if (!m_hwlib->get() || m_hwlib->get_status() != SYSTEM::INITIALIZED) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HWRC, LOG::ILogger::REND, 7,
                                  "The OpenGL module did not start: GPU rendering is disabled.");
        return false;
    }

    // Copied so that neither query runs under g_query_lock: one that installed another query would
    // otherwise lock the same mutex twice.
    Gpu_limit_query limits;
    Cuda_device_query cuda;
    {
        std::lock_guard<std::mutex> hold(g_query_lock);
        limits = g_limit_query;
        cuda = g_cuda_query;
    }
    if (!cuda && LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_HWRC, LOG::ILogger::REND, "The CUDA module is not available.");
    std::vector<int> gpu_limits;
    // One entry per display, in display order, with 0 for an unknown limit. The tile size passed
    // in below is the configured one, or the default when none was set.
    for (const std::string& display : displays)
        gpu_limits.push_back(limits ? limits(display) : 0);
    m_tile_size_max = tile_size_limit(m_tile_size_max, gpu_limits);

    SCHED::IScheduler* sched = scheduler();
    if (!sched) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_HWRC, LOG::ILogger::REND,
                                "HWRC module initialization failed: the data module has no scheduler.");
        return false;
    }
    {
        // Held through the whole loop, so a worker that asks for its manager early waits until the
        // table is complete. Hardware_worker_thread::initialize() must therefore not need this
        // lock, since the loop waits for its signal while holding it.
        std::lock_guard<std::mutex> hold(m_lock);
        int i = 0;
        for (const std::string& display : displays) {
            // GPU i pairs with CUDA position i; a GPU without a CUDA device still renders.
            const int device = cuda ? cuda(i) : -1;
            std::unique_ptr<Hardware_worker_thread> thread(new Hardware_worker_thread(i, device));
            sched->register_thread(thread.get(), THREAD::THR_GPU_WORKER);
            if (thread->start() != 0) {
                // Not started: the scheduler must not hand it work.
                sched->unregister_thread(thread.get(), THREAD::THR_GPU_WORKER);
                if (LOG::mod_log)
                    LOG::mod_log->error(SYSTEM::M_HWRC, LOG::ILogger::REND, 4,
                                        "The worker thread of GPU %d did not start.", i);
                // The index advances although the thread failed, so later GPUs keep their own
                // number and CUDA position: with three displays and a failure at 1, the
                // assignments are 0 and 2 and the worker count is 2.
                ++i;
                continue;
            }
            // Uses up the start-up signal. Left standing, it would make has_signalled() true and
            // let stop_worker() skip the unregister step for a worker that still runs.
            thread->wait_for_finish();
            std::unique_ptr<Hwrc_gpu_device_assignments> assignment(new Hwrc_gpu_device_assignments);
            assignment->display = display;
            assignment->cuda_device = device;
            m_assignments[i] = std::move(assignment);
            m_threads.push_back(std::move(thread));
            ++i;
        }
    }
    // This call and the next take the number of workers that started, which can be lower than the
    // number of displays.
    sched->set_gpu_scheduling(int(m_threads.size()), scheduling);
    (*m_hwlib)->reconsider_occlusion_query_allowance(unsigned(m_threads.size()));
    if (SERIAL::Deserialization_manager* manager =
            DATA::mod_data ? DATA::mod_data->get_deserialization_manager() : nullptr) {
        HWLIB::register_render_data_hwrc(manager);
        HWLIB::register_vertex_bake_elements(manager);
        register_render_tile_job(manager);
    }
    return true;
}

void Hwrc_module_impl::exit()
{
    // Called without m_lock: an ending worker takes that lock in release_device_renderer_manager()
    // while stop_threads() waits to join it, so holding it here would deadlock. The hardware
    // library and the GPU module are let go afterwards, when no worker is left to use them.
    stop_threads();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_assignments.clear();
    }
    m_hwlib.reset();
    m_gpu->release();
}

RENDER::IRenderer* Hwrc_module_impl::create_render_plugin()
{
    return new Render_plugin_hwrc;
}

void Hwrc_module_impl::stop_threads()
{
    for (std::unique_ptr<Hardware_worker_thread>& thread : m_threads)
        stop_worker(thread.get());
    // The emptied list makes a second call do nothing, as when the destructor runs after exit().
    m_threads.clear();
}

Hw_stats Hwrc_module_impl::get_global_stats() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Starts from the released records. A release moves a manager's record there under the same
    // lock, so a manager counts either here or in the loop, not in both.
    Hw_stats sum = m_released_stats;
    for (const auto& entry : m_assignments)
        if (entry.second->manager)
            sum.add(*entry.second->manager->get_stats());
    return sum;
}

void Hwrc_module_impl::get_tile_split(int* split) const
{
    if (!split)
        return;
    split[0] = m_tile_split[0];
    split[1] = m_tile_split[1];
}

HWLIB::Hw_renderer_mgr* Hwrc_module_impl::get_device_renderer_manager(int gpu)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = m_assignments.find(gpu);
    if (found == m_assignments.end())
        return nullptr;
    Hwrc_gpu_device_assignments& a = *found->second;
    // Made on first request and on the caller's thread, which therefore has to be the GPU's own
    // worker. The assignment keeps ownership; the returned pointer is good until
    // release_device_renderer_manager() for this GPU.
    if (!a.manager)
        a.manager.reset(new HWLIB::Hw_renderer_mgr(a.display, a.cuda_device));
    return a.manager.get();
}

void Hwrc_module_impl::release_device_renderer_manager(int gpu)
{
    std::unique_ptr<Hwrc_gpu_device_assignments> doomed;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_assignments.find(gpu);
        if (found == m_assignments.end())
            return;
        doomed = std::move(found->second);
        // Erasing the whole entry, not only the manager, makes later requests for this GPU answer
        // null instead of building a new manager.
        m_assignments.erase(found);
        if (doomed->manager)
            m_released_stats.add(*doomed->manager->get_stats());
    }
    // The manager's renderers make GL calls while they die: outside the module's lock.
    doomed.reset();
}

const HWLIB::Hw_configuration* Hwrc_module_impl::get_config() const
{
    return m_hwlib && m_hwlib->get() ? (*m_hwlib)->get_config() : nullptr;
}

int Hwrc_module_impl::get_worker_cuda_device(int gpu) const
{
    for (const auto& thread : m_threads)
        if (thread->get_gpu() == gpu)
            return thread->get_cuda_device();
    return -2;
}

} // namespace HWRC
} // namespace QV
