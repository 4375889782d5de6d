// The render module ("RENDER", log name "REND"): starts what rendering needs, keeps the
// renderers by short name, picks one for a name or a traversed scene, and renders a loaded
// assembly into a render target. The renderer modules are found by registered name, so a
// process without some of them registers the others.
//
//   SYSTEM::Access_module<RENDER::Render_module> render;
//   ASSEMBLY::Assembly_database_lock lock;
//   DB::Tag reference = assembly_module->assembly_create("host", tx, DB::Tag(), "s", file, 0, 0);
//   TRAVERSE::traverse("host", reference, tx);
//   render->render(tx, "s", camera_instance, &target);
#ifndef SCENE_RENDER_RENDER_MODULE_H
#define SCENE_RENDER_RENDER_MODULE_H

#include "base/stlext/pointers.h"
#include "base/system/module.h"
#include "db/core/types.h"
#include "scene/render/render_interfaces.h"
#include "scene/render/tile_order.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace RENDER {

class IRender_target;

typedef STLEXT::Shared_ptr<IRenderer> Renderer_ptr;
typedef std::map<std::string, Renderer_ptr> Renderer_map;
typedef std::map<std::string, std::string> Capabilities;

// The registered names of the modules that supply renderers or that rendering starts.
namespace MODULE_NAME {
const char* const HWRC = "HWRC";
const char* const HWCAD = "HWCAD";
const char* const RTRT = "RTRT";
const char* const SWRC = "SWRC";
const char* const PARTICLEMAP = "PARTICLEMAP";
const char* const SWNULL = "SWNULL";
const char* const CUDA_RT = "CUDA_RT";
const char* const PELLAR = "PELLAR";
const char* const PTMETRO = "PTMETRO";
const char* const SIMS = "SIMS";
const char* const SWSH = "SWSH";
} // namespace MODULE_NAME

class Render_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();

    virtual void set_tile_ordering(std::uint32_t mode) = 0;
    // Writes the nx * ny tile positions in the set order into out.
    virtual void get_tile_ordering(unsigned nx, unsigned ny, Tile_position* out) const = 0;
    // Settings of the software shaders, the shader simplifier and the traversal, handed to
    // those modules; while one of them is not running its setting is dropped and its getter
    // answers the default.
    virtual void set_reduce_memory_usage(bool on) = 0;
    virtual void set_etc_korvid_directory(const char* directory) = 0;
    virtual std::string get_etc_korvid_directory() const = 0;
    virtual void set_temp_directory(const char* directory) = 0;
    virtual std::string get_temp_directory() const = 0;
    virtual void set_use_llvm(bool on) = 0;
    virtual bool get_use_llvm() const = 0;
    virtual void set_cplusplus_compiler(const char* command) = 0;
    virtual std::string get_cplusplus_compiler() const = 0;
    virtual void set_simshader_rules_files(const char* local_file, const char* system_file) = 0;
    virtual const Renderer_map& get_plugins() const = 0;
    // "rt" and "default" stand for "rt_bsp", "cad" for "sketch"; an unregistered name falls
    // back to the first registered of "rt_bsp", "rt_rt", "gpu", "pellar", "sketch". Empty
    // when none is registered.
    virtual Renderer_ptr select_plugin(const std::string& name) const = 0;
    // By the renderer name of the traversed options; logs an error when there is none.
    virtual Renderer_ptr select_plugin(DB::Transaction* transaction, DB::Tag scene) const = 0;
    virtual bool is_available_renderer(const std::string& name) const = 0;
    // The renderer's capabilities among the known ones.
    virtual Capabilities get_capabilities(const std::string& name) const = 0;
    virtual const std::set<std::string>& get_available_capabilities() const = 0;
    // Renders the named assembly as seen by the camera instance; the renderer's context
    // status decides the answer.
    virtual bool render(DB::Transaction* transaction, const std::string& assembly_name,
                        DB::Tag camera_instance, IRender_target* target) = 0;
    // Moves one precomputed lighting map of the software renderer ("photon", "caustic", "ao",
    // "dl", "fg", "ibl", "glossy", "ibl_part") of the assembly into the privacy level; false
    // when the assembly was never traversed, the type is unknown or the map was not computed.
    virtual bool localize_map(DB::Transaction* transaction, const std::string& assembly_name,
                              const std::string& map_type, std::uint8_t privacy_level) = 0;
};

// The tag of a lighting map that the software renderer's render data (under `render_data`)
// holds, 0 when it was not computed. Installed by the software render core; without it no map
// can be found.
typedef DB::Tag (*Software_map_locator)(DB::Transaction* transaction, DB::Tag render_data, const std::string& map_type);
void set_software_map_locator(Software_map_locator locator);

// The running module between its init and its exit, else null.
extern Render_module* mod_render;

// A module found by its registered name, held with one reference while open.
class Named_module {
public:
    explicit Named_module(const char* name) : m_name(name) {}
    ~Named_module() { release(); }
    Named_module(const Named_module&) = delete;
    Named_module& operator=(const Named_module&) = delete;

    // Starts the module unless it is open; false when no module carries the name.
    bool open();
    void release();
    bool is_open() const { return m_entry != nullptr; }
    // Open and running.
    bool is_initialized() const;
    // Open, but its start failed.
    bool failed() const;
    template <class I>
    I* get_as() const
    {
        return m_entry ? dynamic_cast<I*>(m_entry->get_module()) : nullptr;
    }

private:
    const char* m_name;
    SYSTEM::Module_registration_entry* m_entry = nullptr;
};

class Render_module_holder;

class Render_module_impl : public Render_module {
public:
    Render_module_impl();
    ~Render_module_impl() override;

    bool init();
    void exit();

    void set_tile_ordering(std::uint32_t mode) override { m_tile_ordering = mode; }
    void get_tile_ordering(unsigned nx, unsigned ny, Tile_position* out) const override
    {
        list_tiles(m_tile_ordering, nx, ny, out);
    }
    void set_reduce_memory_usage(bool on) override;
    void set_etc_korvid_directory(const char* directory) override;
    std::string get_etc_korvid_directory() const override;
    void set_temp_directory(const char* directory) override;
    std::string get_temp_directory() const override;
    void set_use_llvm(bool on) override;
    bool get_use_llvm() const override;
    void set_cplusplus_compiler(const char* command) override;
    std::string get_cplusplus_compiler() const override;
    void set_simshader_rules_files(const char* local_file, const char* system_file) override;
    const Renderer_map& get_plugins() const override;
    Renderer_ptr select_plugin(const std::string& name) const override;
    Renderer_ptr select_plugin(DB::Transaction* transaction, DB::Tag scene) const override;
    bool is_available_renderer(const std::string& name) const override;
    Capabilities get_capabilities(const std::string& name) const override;
    const std::set<std::string>& get_available_capabilities() const override
    {
        return m_capabilities;
    }
    bool render(DB::Transaction* transaction, const std::string& assembly_name,
                DB::Tag camera_instance, IRender_target* target) override;
    bool localize_map(DB::Transaction* transaction, const std::string& assembly_name, const std::string& map_type,
                      std::uint8_t privacy_level) override;

    // Registers the renderer under its own short name unless one is registered there already;
    // false (with a warning naming display_name) for no renderer.
    bool add_render_plugin(const Renderer_ptr& renderer, const std::string& short_name,
                           const std::string& display_name);

private:
    void init_render_plugins();

    std::unique_ptr<Render_module_holder> m_holder;
    std::uint32_t m_tile_ordering = TILE_ORDERING_ROWS;
    std::set<std::string> m_capabilities;
};

// The renderer name a traversed options name stands for.
std::string canonical_renderer_name(const std::string& name);

} // namespace RENDER
} // namespace QV

#endif
