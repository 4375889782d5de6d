// The scheduler worker that drives one GPU: every job and fragment that needs a GPU runs on
// such a thread, with the GPU's index (and CUDA device) in its execution context. When it ends
// it releases its GPU's renderer manager, so that every GL object of the GPU dies on the thread
// that made it.
#ifndef HWRENDER_GPURENDER_HW_WORKER_THREAD_H
#define HWRENDER_GPURENDER_HW_WORKER_THREAD_H

#include "sched/jobs/sched_impl.h"

#include <condition_variable>
#include <mutex>

namespace QV {
namespace HWRC {

class Hardware_worker_thread : public SCHED::Worker_thread {
public:
    Hardware_worker_thread(int gpu, int cuda_device);

    void initialize() override;
    void uninitialize() override;
    // Waits until the thread signals the end of its start-up or of its run, and clears the
    // signal.
    void wait_for_finish();
    // Whether the thread has signalled and nobody has waited for the signal yet.
    bool has_signalled();

    int get_gpu() const { return m_gpu; }
    int get_cuda_device() const { return m_cuda_device; }

private:
    void signal_finish();

    int m_gpu;
    int m_cuda_device;
    std::mutex m_finish_lock;
    std::condition_variable m_finish_condition;
    bool m_finished = false;
};

} // namespace HWRC
} // namespace QV

#endif
