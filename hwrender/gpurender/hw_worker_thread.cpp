/*
 * Gives a worker its start and end hooks and a one-shot finish signal. Both hooks set the same
 * flag, so wait_for_finish() must use up the start-up signal before has_signalled() can mean that
 * the run is over.
 */
#include "hwrender/gpurender/hw_worker_thread.h"

#include "hwrender/gpurender/hwrc_module.h"

namespace QV {
namespace HWRC {

Hardware_worker_thread::Hardware_worker_thread(int gpu, int cuda_device) : m_gpu(gpu), m_cuda_device(cuda_device)
{
    m_context.device_index = gpu;
    m_context.cuda_device = cuda_device;
}

void Hardware_worker_thread::initialize()
{
    signal_finish();
}

void Hardware_worker_thread::uninitialize()
{
    // The manager goes before the signal, so whoever sees the end of the run finds this GPU's
    // manager already released.
    if (Hwrc_module* module = Hwrc_module::access_module())
        module->release_device_renderer_manager(m_gpu);
    signal_finish();
}

void Hardware_worker_thread::signal_finish()
{
    std::lock_guard<std::mutex> hold(m_finish_lock);
    m_finished = true;
    m_finish_condition.notify_all();
}

bool Hardware_worker_thread::has_signalled()
{
    std::lock_guard<std::mutex> hold(m_finish_lock);
    return m_finished;
}

void Hardware_worker_thread::wait_for_finish()
{
    std::unique_lock<std::mutex> hold(m_finish_lock);
    m_finish_condition.wait(hold, [this] { return m_finished; });
    m_finished = false;
}

} // namespace HWRC
} // namespace QV
