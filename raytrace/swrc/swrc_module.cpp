/*
 * Starts and stops the software ray tracer as a module, reads its settings, serves the page that
 * changes its tile size and hands out its renderer. Init creates the one instance behind mod_swrc,
 * configures it, installs process-wide hooks in the render and photon map code and sets the status
 * last; exit withdraws the hooks before it deletes the instance. Page requests reach the instance
 * through a gate whose lock exit also takes. The data module is optional: without it there are no
 * shared context caches, no class registration from init and no page.
 */
#include "raytrace/swrc/swrc_module.h"

#include "base/config/config.h"
#include "base/serial/serial.h"
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/photonmap/tracer/photon_map_job.h"
#include "opengl/samp/samp_halton.h"
#include "raytrace/swrc/swrc_context_cache.h"
#include "raytrace/swrc/swrc_env_baking.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"
#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrc/swrc_map_manager.h"
#include "raytrace/swrc/swrc_photon_scene.h"
#include "raytrace/swrc/swrc_progressive.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrc/swrc_scene_options.h"
#include "raytrace/swrc/swrc_shader_camera.h"
#include "raytrace/swrclib/swrclib.h"
#include "scene/render/render_module.h"
#include "sched/data/data_module.h"
#include "sched/net/cluster.h"
#include "sched/http/handlers.h"
#include "sched/http/http.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <cstdint>
#include <typeinfo>

namespace QV {
namespace SWRC {

Mod_swrc* mod_swrc = nullptr;

namespace {

SYSTEM::Module_registration<Swrc_module> s_module(SYSTEM::M_SWRC, "SWRC", "SWRC");

typedef HTTP::Page_gate<Mod_swrc> Page_gate;

// Allocated once and never freed, because the handler installed on the server keeps the gate's
// address beyond the module's exit. The gate is given the address of mod_swrc, not the instance,
// so it follows the module through an exit and a new init.
Page_gate& page_gate()
{
    static Page_gate* gate = new Page_gate(&mod_swrc, &Mod_swrc::configuration_page_handler);
    return *gate;
}

// The leading decimal digits of the text, with their sign; false without any, or past the
// range of a tile size.
bool parse_tile_size(const char* text, std::int32_t* value)
{
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // Text after the digits is ignored, so "512px" gives 512, while "px", "0" and "70000" are
    // refused and leave *value untouched. The range is checked in 64 bits, before the value is
    // narrowed.
    if (end == text || errno == ERANGE || parsed < 1 || parsed > MAX_TILE_SIZE)
        return false;
    *value = std::int32_t(parsed);
    return true;
}

} // namespace

Mod_swrc::Mod_swrc() : SYSTEM::Module(SYSTEM::M_SWRC, "SWRC") {}

Mod_swrc::~Mod_swrc() = default;

void Mod_swrc::configure(const CONFIG::Config_registry& registry)
{
    // The setting is read into a plain int since tile_size is atomic; the store happens only for a
    // key that was read and is positive.
    int size = tile_size.load();
    if (CONFIG::update_value(registry, "tilesize", size) && size > 0)
        tile_size.store(size);
    // The rate is a float or a text; an integer value is not taken as one.
    const detail::any rate = registry.get_value("tessellation_rate");
    if (rate.type() != typeid(int) && rate.type() != typeid(unsigned int))
        CONFIG::update_value(registry, "tessellation_rate", tessellation_rate);
    CONFIG::update_value(registry, "use_korvid_fg", use_korvid_fg);
    CONFIG::update_value(registry, "use_debug_shaders", use_debug_shaders);
    CONFIG::update_value(registry, "use_opt_light_sampling", use_opt_light_sampling);
}

std::shared_ptr<const SAMP::QMC::Halton_mapper> Halton_mapper_maker::operator()(std::uint64_t key) const
{
    // Undoes the packing of get_halton_mapper: a key made from 1920 x 1080 gives back 1920 from
    // the upper half and 1080 from the lower.
    return std::make_shared<const SAMP::QMC::Halton_mapper>(unsigned(key >> 32), unsigned(key & 0xffffffffu));
}

std::shared_ptr<const SAMP::QMC::Halton_mapper> get_halton_mapper(std::uint32_t width, std::uint32_t height)
{
    // The width is widened before the shift, as shifting a 32-bit value by 32 is undefined. Each
    // raster size gets its own key, so 800 x 600 and 600 x 800 do not share a mapper.
    const std::uint64_t key = (std::uint64_t(width) << 32) | height;
    return mod_swrc ? mod_swrc->halton_mappers.get(key) : Halton_mapper_maker()(key);
}

bool Mod_swrc::init()
{
    // A repeated call succeeds without reading the configuration again or installing anything
    // twice.
    if (mod_swrc)
        return true;
    SWRCLIB::Mod_swrclib::init();
    // The pointer has to be set here, since the cache pool, the configuration and the page below
    // work on this instance.
    mod_swrc = new Mod_swrc;
    if (DATA::mod_data) {
        CLUSTER::Cluster_manager* cluster = DATA::mod_data->get_cluster_manager();
        mod_swrc->context_caches.reset(new Render_context_cache_pool(DATA::mod_data->get_distributed_cache(),
                                                                     cluster ? cluster->get_own_id() : 1u));
    }
    add_scene_options();
    Swrc_camera::init();
    Swrc_frame::init();
    if (DATA::mod_data)
        register_swrc_classes(DATA::mod_data->get_deserialization_manager());
    {
        // Configuration is optional too: unless its module is initialized and holds a registry,
        // the member defaults stand.
        SYSTEM::Access_module<CONFIG::Config_module, SYSTEM::OPTIONAL> config;
        if (config.get() && config.get_status() == SYSTEM::INITIALIZED && config->get_configuration())
            mod_swrc->configure(*config->get_configuration());
    }
    if (DATA::mod_data) {
        if (HTTP::Server* server = DATA::mod_data->get_admin_http_server()) {
            // The gate outlives the instance, so after an exit and a new init the same server may
            // already have the handler; the check avoids a second handler and a second menu entry.
            if (!page_gate().installed_on(server)) {
                server->install_request_handler(new HTTP::Callback_request_handler<Page_gate>(
                    CONFIGURATION_URL, &page_gate(), &Page_gate::handle));
                DATA::mod_data->add_http_menu_entry("SWRC Configuration", CONFIGURATION_URL);
            }
        }
    }
    RENDER::set_software_map_locator(&locate_map);
    // Photon map jobs emit through render contexts of the render data they name.
    PHOTONMAP::set_photon_scene_maker(&make_render_photon_scene);
    // create_render_plugin tests for this status, so it hands out no renderer until the steps
    // above are done.
    mod_swrc->set_status(1);
    return true;
}

void Mod_swrc::exit()
{
    if (!mod_swrc)
        return;
    // Both hooks are withdrawn while the instance still exists, so no new lookup or photon scene
    // starts through them during the deletion.
    RENDER::set_software_map_locator(nullptr);
    PHOTONMAP::set_photon_scene_maker(nullptr);
    // The pool was built over the data module's distributed cache; when that module is already
    // gone, the pool is detached before its destructor runs.
    if (mod_swrc->context_caches && !DATA::mod_data)
        mod_swrc->context_caches->detach();
    {
        // Deleting and nulling under one lock means that a holder of the gate's lock finds either
        // a whole instance or null, not a half-destroyed one.
        std::lock_guard<std::mutex> guard(page_gate().lock());
        delete mod_swrc;
        mod_swrc = nullptr;
    }
    SWRCLIB::Mod_swrclib::exit();
}

bool Mod_swrc::configuration_page_handler(HTTP::Connection* connection)
{
    HTTP::Request* request = connection->get_request();
    const char* value = request ? request->get_argument("tilesize") : nullptr;
    bool refused = false;
    // An absent or empty argument is a plain view of the page. The action check comes before
    // parsing, so a refused request changes nothing; a value that does not parse is dropped
    // without a message.
    if (value && *value) {
        std::int32_t size = 0;
        if (!HTTP::check_action(connection))
            refused = true;
        else if (parse_tile_size(value, &size))
            tile_size.store((size + 63) / 64 * 64);
    }
    if (HTTP::Response* response = connection->get_response())
        response->set_header("Content-Type", "text/html");
    connection->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<TITLE>SWRC Configuration</TITLE>\r\n</HEAD><BODY>\r\n<H2>SWRC Configuration</H2>\r\n");
    if (refused)
        connection->printf("%s", HTTP::REFUSED_ACTION);
    connection->printf("<form method=\"post\" action=\"%s\">\r\n", CONFIGURATION_URL);
    HTTP::print_action_token(connection);
    // Printed after the update, so the answer to a post already shows the rounded size.
    connection->printf("Tilesize: (%d) <input name=\"tilesize\" type=\"text\" size=\"5\" maxlength=\"5\">",
                       int(tile_size.load()));
    connection->printf("<input name=\"submit\" type=\"submit\" value=\"Update Configuration\">\r\n");
    connection->printf("</form>\r\n</BODY></HTML>\r\n");
    return true;
}

bool handle_configuration_page(HTTP::Connection* connection)
{
    return page_gate().handle(connection);
}

RENDER::IRenderer* Mod_swrc::plugin_factory()
{
    return new Render_plugin_swrc;
}

std::int32_t tile_edge_for(std::int32_t tile_size)
{
    const std::uint32_t size = std::uint32_t(tile_size > 0 ? tile_size : DEFAULT_TILE_SIZE);
    // For 1000 pixels the root 31.6 becomes 32 and the loop adds nothing; for 1 pixel the root 1
    // is stepped up to 8, the smallest edge possible.
    std::int32_t edge = std::int32_t(std::ceil(std::sqrt(float(size))));
    while (edge % 8 != 0)
        ++edge;
    return edge;
}

void register_swrc_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Render_data_swrc::CLASS_ID, &Render_data_swrc::factory);
    // The cache map jobs carry their trace-context factory; a host that reads one must know it.
    register_factory_class(manager);
    register_light_classes(manager);
    register_env_baking_classes(manager);
    manager->register_class(Swrc_fragment_job::CLASS_ID, &Swrc_fragment_job::factory);
    manager->register_class(Swrc_progressive_job::CLASS_ID, &Swrc_progressive_job::factory);
    // The map jobs the render data stores, and the maps they give, may be read on any host.
    PHOTONMAP::register_photon_classes(manager);
    ICMAP::register_classes(manager);
    ICMAP::register_job_classes(manager);
}

Render_plugin_swrc::Render_plugin_swrc()
{
    m_capabilities["raytracing"] = "true";
    m_capabilities["korvid"] = "2";
    m_capabilities["arealight"] = "true";
    m_capabilities["shadow"] = "true";
    m_capabilities["occlusion_use"] = "true";
    m_capabilities["occlusion_create"] = "true";
    m_capabilities["irradiance_use"] = "true";
    m_capabilities["irradiance_create"] = "true";
    m_capabilities["movable_transform"] = "fast";
    m_capabilities["nonmovable_transform"] = "slow";
}

Render_plugin_swrc::~Render_plugin_swrc()
{
    m_capabilities.clear();
}

RENDER::IRender_context* Render_plugin_swrc::create_render_context(
    DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data)
{
    return new Render_context_swrc(transaction, data);
}

SYSTEM::Module_registration_entry* Swrc_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_module.get_name());
}

const char* Swrc_module::get_registration_name()
{
    return s_module.get_name();
}

RENDER::IRenderer* Swrc_module::create_render_plugin()
{
    // The null test must come first, since there is no instance to ask for a status before init or
    // after exit.
    return mod_swrc && mod_swrc->get_status() == 1 ? Mod_swrc::plugin_factory() : nullptr;
}

} // namespace SWRC
} // namespace QV
