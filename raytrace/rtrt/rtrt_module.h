// The real-time ray tracer's module ("RTRT", id 159) and its renderer "rt_rt". The module
// keeps the three tuning values, registers the ray tracer's stored classes, offers the page
// "/rtrt/configuration.html" on the administration server and makes the render plug-in. The
// render module opens it by its registered name "RTRT" and asks it for the plug-in.
//
//   Mod_rtrt::init();
//   std::unique_ptr<RENDER::IRenderer> renderer(Mod_rtrt::plugin_factory());
//   std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
#ifndef RAYTRACE_RTRT_RTRT_MODULE_H
#define RAYTRACE_RTRT_RTRT_MODULE_H

#include "base/system/module.h"
#include "scene/render/render_interfaces.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace HTTP {
class Connection;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace RTRT {

const char* const CONFIGURATION_URL = "/rtrt/configuration.html";
// Larger visibility caches are cut to this many slots.
const std::uint32_t MAX_VISIBILITY_CACHE_SIZE = 1u << 20;

class Mod_rtrt : public SYSTEM::Module {
public:
    Mod_rtrt();
    ~Mod_rtrt() override;

    // Creates and configures the module; always true.
    static bool init();
    static void exit();
    // A new renderer that the caller owns.
    static RENDER::IRenderer* plugin_factory();

    // Applies the posted "pixels_per_fragment" and writes the page. A value is taken only from
    // a POST that carries the session's token, so another site cannot change it.
    bool configuration_page_handler(HTTP::Connection* connection);

    // Reads the three keys of the registry over the defaults; values that would make no
    // sense (a fragment below one pixel, a cache that does not round to a power of two) keep
    // the default.
    void configure(const CONFIG::Config_registry& registry);

    // Read once per frame; the page changes it at any time.
    std::atomic<std::int32_t> pixels_per_fragment{128};
    std::uint32_t visibility_cache_size = 65536;
    std::int32_t preload_environment_texture = 1;
};

// Null before init and after exit.
extern Mod_rtrt* mod_rtrt;

// The next power of two at or above value in 32 bits; 0 for 0 and past 2^31.
std::uint32_t round_up_to_power_of_two(std::uint32_t value);
// The leading decimal integer of a form value, clamped to the 32-bit range; 0 when it does
// not start with one.
std::int32_t parse_leading_integer(const char* text);

// The page as the server's handler reaches it: false (not handled) while no module runs.
bool handle_configuration_page(HTTP::Connection* connection);

void register_rtrt_classes(SERIAL::Deserialization_manager* manager);

class Render_plugin_rtrt : public RENDER::Render_plugin {
public:
    Render_plugin_rtrt();
    const char* get_short_name() const override { return "rt_rt"; }
    const std::map<std::string, std::string>& get_capabilities() const override
    {
        return m_capabilities;
    }
    RENDER::IRender_context* create_render_context(
        DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data) override;
    const char* get_name() const { return "rt ray tracer"; }

private:
    std::map<std::string, std::string> m_capabilities;
};

// The registration the render module opens by name: it runs Mod_rtrt's init and exit and
// hands out the plug-in while the module runs.
class Rtrt_module : public RENDER::Renderer_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static const char* get_registration_name();
    bool init() { return Mod_rtrt::init(); }
    void exit() { Mod_rtrt::exit(); }
    RENDER::IRenderer* create_render_plugin() override;
};

} // namespace RTRT
} // namespace QV

#endif
