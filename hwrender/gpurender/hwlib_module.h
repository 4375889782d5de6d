// The hardware library module ("HLIB", 138): the GPU renderer's settings, read once from the
// configuration when the module is made, and the scene renderers it makes through the
// graphics API's module, which must run for this one to start.
#ifndef HWRENDER_GPURENDER_HWLIB_MODULE_H
#define HWRENDER_GPURENDER_HWLIB_MODULE_H

#include "base/system/module.h"
#include "hwrender/hwlib/hw_rc.h"

#include <memory>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace RENDER {
class Named_module;
}
namespace HWLIB {

class Hw_renderer;

// The settings of a registry into the configuration; absent keys and values of another kind
// keep what the configuration holds. Floats take a float or a text that reads wholly as a
// number; integers an int, a text that reads wholly as an integer or a float cut toward zero.
void read_hw_config(const CONFIG::Config_registry& registry, Hw_config_impl* config);

class Hwlib_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static const char* get_registration_name();

    virtual void reconsider_occlusion_query_allowance(unsigned gpu_count) = 0;
    // A new renderer for the display, owned by the caller; null when none can be made.
    virtual Hw_renderer* create_renderer(const char* display) = 0;
    virtual const Hw_configuration* get_config() const = 0;
};

class Hwlib_module_impl : public Hwlib_module {
public:
    Hwlib_module_impl();
    ~Hwlib_module_impl() override;
    bool init();
    void exit() {}

    void reconsider_occlusion_query_allowance(unsigned gpu_count) override
    {
        m_config.reconsider_occlusion_query_allowance(gpu_count);
    }
    Hw_renderer* create_renderer(const char* display) override;
    const Hw_configuration* get_config() const override { return &m_config; }

private:
    std::unique_ptr<RENDER::Named_module> m_graphics;
    Hw_config_impl m_config;
};

} // namespace HWLIB
} // namespace QV

#endif
