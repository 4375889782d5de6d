#ifndef RAYTRACE_PTLIB_PTLIB_MODULE_H
#define RAYTRACE_PTLIB_PTLIB_MODULE_H

// The path-tracer library's module "PTLIB" (log name "PTLB"): it reads the library's
// settings when it starts and registers the light list and its job for deserialisation, so
// that they can travel between hosts.
//
//   QV::SYSTEM::Access_module<QV::PTLIB::Ptlib_module> ptlib;
//   if (light_flags & ~ptlib->get_allowed_scattering()) ...

#include "base/system/module.h"
#include "raytrace/ptlib/ptlib_settings.h"

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace PTLIB {

class Ptlib_module : public SYSTEM::IModule
{
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static const char* get_name() { return "PTLIB"; }

    bool init();
    void exit() {}

    std::uint32_t get_allowed_scattering() const { return m_settings.allowed_scattering; }
    std::uint32_t get_light_subpath_max() const { return m_settings.light_subpath_max; }
    std::uint32_t get_eye_subpath_max() const { return m_settings.eye_subpath_max; }
    const Ptlib_settings& get_settings() const { return m_settings; }

    // The light list '=PLL' and its job '*PLL'.
    static void register_classes(SERIAL::Deserialization_manager* manager);

private:
    Ptlib_settings m_settings;
};

} // namespace PTLIB
} // namespace QV

#endif
