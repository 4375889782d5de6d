/*
 * Reads the hardware settings from the configuration and puts renderer creation behind the "OGL"
 * module. The constructor fills m_config through read_hw_config(), whose local helpers convert a
 * value first and write the field only when that worked, so a malformed entry cannot damage a
 * default. init() then opens the graphics module, and create_renderer() answers null until that
 * has succeeded.
 */
#include "hwrender/gpurender/hwlib_module.h"

#include "base/config/config.h"
#include "base/system/module_ids.h"
#include "hwrender/gpurender/hw_renderer.h"
#include "scene/render/render_module.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

namespace QV {
namespace HWLIB {

namespace {

SYSTEM::Module_registration<Hwlib_module_impl> s_module(SYSTEM::M_HLIB, "HLIB", "HLIB");

// The whole text as a number in the C locale.
bool whole_number(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    std::istringstream in(text);
    // The classic locale keeps the decimal sign a point whatever the global C++ locale is; "0,5"
    // stops at the comma and is refused.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Reading must reach the end of the text: "1.5" passes, while "1.5 m" and "1.5 " leave
    // characters over and are refused.
    if (in.fail() || !in.eof())
        return false;
    *out = v;
    return true;
}

void read_float(const CONFIG::Config_registry& registry, const char* key, float* field)
{
    const detail::any value = registry.get_value(key);
    if (const float* f = detail::any_cast<float>(&value)) {
        *field = *f;
    } else if (const std::string* s = detail::any_cast<std::string>(&value)) {
        double v = 0;
        if (whole_number(*s, &v))
            *field = float(v);
    }
}

void read_int(const CONFIG::Config_registry& registry, const char* key, int* field)
{
    const detail::any value = registry.get_value(key);
    if (const int* i = detail::any_cast<int>(&value)) {
        *field = *i;
    } else if (const std::string* s = detail::any_cast<std::string>(&value)) {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(s->c_str(), &end, 10);
        // An empty text needs its own test, since strtol answers 0 with *end == '\0' for it. errno
        // catches values beyond long, the range test those beyond int: "3000000000" is refused
        // whichever size long has.
        if (!s->empty() && errno == 0 && *end == '\0' && v >= INT_MIN && v <= INT_MAX)
            *field = int(v);
    } else if (const float* f = detail::any_cast<float>(&value)) {
        // Both bounds are strict and a NaN fails them, so the cast stays within int: 2.9f gives 2,
        // -2.9f gives -2, and 2147483648.0f leaves the field alone.
        if (*f > -2147483648.0f && *f < 2147483648.0f)
            *field = int(*f);
    }
}

} // namespace

void read_hw_config(const CONFIG::Config_registry& registry, Hw_config_impl* config)
{
    read_float(registry, "light_icon_size", &config->m_light_icon_size);
    read_float(registry, "small_region_threshold", &config->m_small_region_threshold);
    read_int(registry, "use_bvh_occlusion_culling", &config->m_bvh_occlusion_culling);
    CONFIG::update_value<int>(registry, "allow_occlusion_queries_on_multiple_gpus", config->m_multi_gpu_queries);
    read_int(registry, "use_shadow_volume", &config->m_shadow_volume);
    read_int(registry, "oc_coverage_threshold", &config->m_oc_coverage_threshold);
    read_int(registry, "use_light_lists", &config->m_use_light_lists);
    read_int(registry, "shadow_map_face_cull", &config->m_shadow_map_face_cull);
}

SYSTEM::Module_registration_entry* Hwlib_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

const char* Hwlib_module::get_registration_name()
{
    return s_module.get_name();
}

Hwlib_module_impl::Hwlib_module_impl()
{
    // Settings come only from a configuration module that is already initialized; otherwise
    // m_config keeps its defaults.
    SYSTEM::Access_module<CONFIG::Config_module> config;
    if (config.get() && config.get_status() == SYSTEM::INITIALIZED && config->get_configuration())
        read_hw_config(*config->get_configuration(), &m_config);
}

Hwlib_module_impl::~Hwlib_module_impl() = default;

bool Hwlib_module_impl::init()
{
    // The graphics API's module makes the renderers; without it this module has nothing to do.
    m_graphics.reset(new RENDER::Named_module("OGL"));
    return m_graphics->open() && m_graphics->is_initialized();
}

Hw_renderer* Hwlib_module_impl::create_renderer(const char* display)
{
    if (!m_graphics || !m_graphics->is_initialized())
        return nullptr;
    return HWLIB::create_renderer(display);
}

} // namespace HWLIB
} // namespace QV
