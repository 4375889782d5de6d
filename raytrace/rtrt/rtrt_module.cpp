/*
 * Creates and destroys the ray tracer's one module object, fills its settings from the
 * configuration and from a posted web form, and gives out the plug-in that makes render contexts.
 * The global mod_rtrt ties the parts together: init sets it, exit deletes the object and nulls it,
 * and the page gate is built on its address. init has to run first, because create_render_plugin
 * returns null until the object exists with status 1. The page can store a new fragment size at
 * any time, which is why that setting is atomic.
 */
#include "raytrace/rtrt/rtrt_module.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "raytrace/rtrt/rtrt_frame.h"
#include "raytrace/rtrt/rtrt_render_data.h"
#include "raytrace/rtrt/rtrt_tree.h"
#include "sched/data/data_module.h"
#include "sched/http/handlers.h"
#include "sched/http/http.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace QV {
namespace RTRT {

Mod_rtrt* mod_rtrt = nullptr;

namespace {

SYSTEM::Module_registration<Rtrt_module> s_module(SYSTEM::M_RTRT, "RTRT", "RTRT");

typedef HTTP::Page_gate<Mod_rtrt> Page_gate;

// The gate is allocated once and not deleted, so it outlives the module object and is still there
// when exit takes its lock. It is given the address of mod_rtrt, not its value, and so can see the
// module come and go.
Page_gate& page_gate()
{
    static Page_gate* gate = new Page_gate(&mod_rtrt, &Mod_rtrt::configuration_page_handler);
    return *gate;
}

} // namespace

std::uint32_t round_up_to_power_of_two(std::uint32_t value)
{
    // The shifts copy the highest set bit of value - 1 into all lower bits, and adding one carries
    // into the next power: 100 gives 99, then 127, then 128. Subtracting first keeps exact powers,
    // as 64 gives 63 and then 64 again. 0 wraps to all ones and ends at 0.
    std::uint32_t v = value - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
}

std::int32_t parse_leading_integer(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // No digits were consumed, as for "abc"; "12abc" passes and yields 12.
    if (end == text)
        return 0;
    // strtoll itself saturates on overflow, so even a number too long for 64 bits lands in one of
    // these clamps.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<std::int32_t>(value);
}

Mod_rtrt::Mod_rtrt() : SYSTEM::Module(SYSTEM::M_RTRT, "RTRT") {}

Mod_rtrt::~Mod_rtrt() = default;

void Mod_rtrt::configure(const CONFIG::Config_registry& registry)
{
    // The registry writes into a local copy, so a rejected value such as 0 does not reach the
    // member that renders read.
    int pixels = pixels_per_fragment.load();
    if (CONFIG::update_value(registry, "pixels_per_fragment", pixels) && pixels >= 1)
        pixels_per_fragment.store(pixels);
    int preload = preload_environment_texture;
    if (CONFIG::update_value(registry, "preload_environment_texture", preload))
        preload_environment_texture = preload;
    int size = int(visibility_cache_size);
    if (CONFIG::update_value(registry, "visibility_cache_size", size) && size >= 1) {
        // 0 and sizes past 2^31 round to 0 slots: the default stays.
        const std::uint32_t rounded = round_up_to_power_of_two(std::uint32_t(size));
        // Every fragment that runs at once holds a cache of this many slots.
        if (rounded != 0)
            visibility_cache_size = std::min(rounded, MAX_VISIBILITY_CACHE_SIZE);
    }
}

bool Mod_rtrt::init()
{
    // A second call keeps the running object and its settings; without this test it would be
    // replaced and leaked.
    if (mod_rtrt)
        return true;
    mod_rtrt = new Mod_rtrt;
    if (DATA::mod_data)
        register_rtrt_classes(DATA::mod_data->get_deserialization_manager());
    {
        SYSTEM::Access_module<CONFIG::Config_module, SYSTEM::OPTIONAL> config;
        // The configuration module is optional here: unless it is initialized and has a registry,
        // the defaults stay.
        if (config.get() && config.get_status() == SYSTEM::INITIALIZED && config->get_configuration())
            mod_rtrt->configure(*config->get_configuration());
    }
    if (DATA::mod_data) {
        if (HTTP::Server* server = DATA::mod_data->get_admin_http_server()) {
            // The gate survives exit, so an init that follows asks it about this server before
            // adding a handler and a menu entry again.
            if (!page_gate().installed_on(server)) {
                server->install_request_handler(new HTTP::Callback_request_handler<Page_gate>(
                    CONFIGURATION_URL, &page_gate(), &Page_gate::handle));
                DATA::mod_data->add_http_menu_entry("RTRT Configuration", CONFIGURATION_URL);
            }
        }
    }
    // create_render_plugin tests for exactly this status.
    mod_rtrt->set_status(1);
    return true;
}

void Mod_rtrt::exit()
{
    // Deleting the object and nulling the pointer happen under the gate's lock, so whoever holds
    // that lock sees either a whole module or null.
    std::lock_guard<std::mutex> guard(page_gate().lock());
    delete mod_rtrt;
    mod_rtrt = nullptr;
}

RENDER::IRenderer* Mod_rtrt::plugin_factory()
{
    return new Render_plugin_rtrt;
}

bool Mod_rtrt::configuration_page_handler(HTTP::Connection* connection)
{
    HTTP::Request* request = connection->get_request();
    const char* value = request ? request->get_argument("pixels_per_fragment") : nullptr;
    bool refused = false;
    if (value && *value) {
        if (!HTTP::check_action(connection)) {
            refused = true;
        } else {
            // Text without a leading number parses to 0 and fails the test below, leaving the old
            // value.
            const std::int32_t pixels = parse_leading_integer(value);
            // A fragment of no pixel would divide the frame by zero; such a value is refused.
            if (pixels >= 1)
                pixels_per_fragment.store(pixels);
        }
    }
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/html");
    connection->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n");
    connection->printf("<html><head><title>RTRT Configuration</title></head>\r\n");
    connection->printf("<body><h2>RTRT Configuration</h2>\r\n");
    if (refused)
        connection->printf("%s", HTTP::REFUSED_ACTION);
    connection->printf("<form method=\"post\" action=\"%s\">\r\n", CONFIGURATION_URL);
    HTTP::print_action_token(connection);
    connection->printf("\r\n");
    // Printed after the update, so the form shows the value now in force.
    connection->printf("Pixels per fragment: (%d) \r\n", int(pixels_per_fragment.load()));
    connection->printf("<input type=\"text\" name=\"pixels_per_fragment\" size=\"5\" maxlength=\"5\">\r\n");
    connection->printf("<input type=\"submit\" name=\"submit\" value=\"Update Configuration\">\r\n");
    connection->printf("</form>\r\n</body>\r\n</html>\r\n");
    return true;
}

bool handle_configuration_page(HTTP::Connection* connection)
{
    return page_gate().handle(connection);
}

void register_rtrt_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Bsp_tree_rtrt::CLASS_ID, &Bsp_tree_rtrt::factory);
    manager->register_class(Bsp_job_rtrt::CLASS_ID, &Bsp_job_rtrt::factory);
    manager->register_class(Rtrt_fragmented_tile_job::CLASS_ID, &rtrt_fragmented_tile_job_factory);
    manager->register_class(Render_data_rtrt::CLASS_ID, &Render_data_rtrt::factory);
}

Render_plugin_rtrt::Render_plugin_rtrt()
{
    m_capabilities["raytracing"] = "true";
    m_capabilities["shadow"] = "true";
}

RENDER::IRender_context* Render_plugin_rtrt::create_render_context(
    DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
{
    return new Render_context_rtrt(transaction, data);
}

SYSTEM::Module_registration_entry* Rtrt_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

const char* Rtrt_module::get_registration_name()
{
    return s_module.get_name();
}

RENDER::IRenderer* Rtrt_module::create_render_plugin()
{
    return mod_rtrt && mod_rtrt->get_status() == 1 ? Mod_rtrt::plugin_factory() : nullptr;
}

} // namespace RTRT
} // namespace QV
