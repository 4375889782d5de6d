/*
 * Wraps access to the GPU module: open() binds it, usable() tests it, and the queries that need it
 * running answer an empty list or false when usable() fails.
 */
#include "hwrender/gpurender/hwrc_gpu_probe.h"

#include "base/gpu/gpu_module.h"
#include "base/system/module_ids.h"

namespace QV {
namespace HWRC {

struct Gpu_probe::Impl {
    SYSTEM::Access_module<GPU::Gpu_module> gpu{true};
};

Gpu_probe::Gpu_probe() : m_impl(new Impl) {}

Gpu_probe::~Gpu_probe() = default;

bool Gpu_probe::open()
{
    m_impl->gpu.bind();
    return usable();
}

bool Gpu_probe::usable() const
{
    return m_impl->gpu.get() && m_impl->gpu.get_status() == SYSTEM::INITIALIZED;
}

int Gpu_probe::scheduling() const
{
    // A static call, so it needs no bound GPU module and has no usable() test.
    return int(GPU::Gpu_module_static_config::get_scheduling());
}

std::list<std::string> Gpu_probe::display_group() const
{
    return usable() ? m_impl->gpu->get_display_group() : std::list<std::string>();
}

bool Gpu_probe::driver_supported() const
{
    return usable() && m_impl->gpu->get_driver_version().is_supported_by(SYSTEM::M_HWRC);
}

void Gpu_probe::release()
{
    m_impl->gpu.reset();
}

} // namespace HWRC
} // namespace QV
