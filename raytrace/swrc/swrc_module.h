// The software ray tracer's module ("SWRC", id 173) and its renderer "rt_bsp". The module
// starts the shading library, registers the render core's stored classes, reads its
// configuration and hands out the render plug-in; the render module opens it by its
// registered name "SWRC" and asks it for the plug-in while it runs.
//
//   SWRC::Mod_swrc::init();
//   std::unique_ptr<RENDER::IRenderer> renderer(SWRC::Mod_swrc::plugin_factory());
#ifndef RAYTRACE_SWRC_SWRC_MODULE_H
#define RAYTRACE_SWRC_SWRC_MODULE_H

#include "base/cont/lru_cache.h"
#include "base/system/module.h"
#include "scene/render/render_interfaces.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace HTTP {
class Connection;
}
namespace SAMP {
inline namespace QMC {
class Halton_mapper;
}
}
namespace SWRC {

class Render_context_cache_pool;

const std::int32_t DEFAULT_TILE_SIZE = 256;
// The largest tile size the page takes: a tile edge of 256, the most a progressive step's
// 8-bit pixel offsets reach.
const std::int32_t MAX_TILE_SIZE = 65536;
const char* const CONFIGURATION_URL = "/swrc/configuration.html";

// Makes the Halton mapper of a raster, its width in the upper half of the key.
struct Halton_mapper_maker {
    std::shared_ptr<const SAMP::QMC::Halton_mapper> operator()(std::uint64_t key) const;
};
using Halton_mapper_cache =
    CONT::LRU_cache<Halton_mapper_maker, std::uint64_t, std::shared_ptr<const SAMP::QMC::Halton_mapper>>;

class Mod_swrc : public SYSTEM::Module {
public:
    Mod_swrc();
    ~Mod_swrc() override;

    // Starts the shading library, then the module; true.
    static bool init();
    static void exit();
    // A new renderer that the caller owns.
    static RENDER::IRenderer* plugin_factory();

    // Reads the five keys over the defaults. A tile size of 0 or less would leave the frame
    // without a tile grid, so such a value keeps the one before.
    void configure(const CONFIG::Config_registry& registry);

    // Applies a posted "tilesize" of 1 to 65536, rounded up to a multiple of 64, and writes the
    // page. A value is taken only from a POST that carries the session's token; any other
    // leaves the tile size as it was. True.
    bool configuration_page_handler(HTTP::Connection* connection);

    // Pixels per render tile; read once per frame, changed by the page at any time.
    std::atomic<std::int32_t> tile_size{DEFAULT_TILE_SIZE};
    bool use_debug_shaders = false;
    bool use_korvid_fg = true;
    float tessellation_rate = 4.0f;
    bool use_opt_light_sampling = true;
    // Non-finite colour warnings given so far; they stop at 10.
    std::atomic<std::int32_t> nonfinite_warnings{0};
    // The render contexts' shared caches, announced over the data module's distributed cache
    // (alone without one); null while the module has no data module.
    std::unique_ptr<Render_context_cache_pool> context_caches;
    // The Halton mappers of the rasters the frames and progressive steps sample, the 1024 used
    // last; a mapper's tables are built once per raster size, not once per frame.
    Halton_mapper_cache halton_mappers{1024};
};

// The Halton mapper of a width x height raster: the running module's, or one of its own.
std::shared_ptr<const SAMP::QMC::Halton_mapper> get_halton_mapper(std::uint32_t width, std::uint32_t height);

// Null before init and after exit.
extern Mod_swrc* mod_swrc;

// The page as the administration server's handler reaches it: false (not handled) while no
// module runs.
bool handle_configuration_page(HTTP::Connection* connection);

// The edge of a square tile of about tile_size pixels: the square root rounded up to a
// multiple of 8 (256 gives 16, 300 gives 24). A size of 0 or less counts as the default.
std::int32_t tile_edge_for(std::int32_t tile_size);

void register_swrc_classes(SERIAL::Deserialization_manager* manager);

class Render_plugin_swrc : public RENDER::Render_plugin {
public:
    Render_plugin_swrc();
    ~Render_plugin_swrc() override;
    const char* get_short_name() const override { return "rt_bsp"; }
    const std::map<std::string, std::string>& get_capabilities() const override
    {
        return m_capabilities;
    }
    RENDER::IRender_context* create_render_context(
        DB::Transaction* transaction, DB::Typed_tag<RENDER::Render_scene_data> data) override;
    const char* get_name() const { return "swrc ray tracer"; }

private:
    std::map<std::string, std::string> m_capabilities;
};

// The registration the render module opens by name: it runs Mod_swrc's init and exit and
// hands out the plug-in while the module runs.
class Swrc_module : public RENDER::Renderer_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    static const char* get_registration_name();
    bool init() { return Mod_swrc::init(); }
    void exit() { Mod_swrc::exit(); }
    RENDER::IRenderer* create_render_plugin() override;
};

} // namespace SWRC
} // namespace QV

#endif
