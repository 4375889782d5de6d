// What the GPU render module asks the GPU module, in a unit of its own: the GPU module's
// scheduling enumeration and the scheduler's integer option share a name.
#ifndef HWRENDER_GPURENDER_HWRC_GPU_PROBE_H
#define HWRENDER_GPURENDER_HWRC_GPU_PROBE_H

#include <list>
#include <memory>
#include <string>

namespace QV {
namespace HWRC {

class Gpu_probe {
public:
    Gpu_probe();
    ~Gpu_probe();
    // Starts the GPU module; false when it is missing or did not start.
    bool open();
    bool usable() const;
    // 0 off, 1 on, 2 local.
    int scheduling() const;
    std::list<std::string> display_group() const;
    bool driver_supported() const;
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace HWRC
} // namespace QV

#endif
