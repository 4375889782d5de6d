// The root object of the programming interface and the start and stop of the base modules.
//
// The library entry and the program's start-up call init_veskbase_modules(), create one root
// (holding one reference), install its exit callback and accessors and hand it out. Each
// holder calls release() when done; the last release deletes the root and runs the exit
// callback. The root is used from the thread that created it: its count is not atomic.
#ifndef BASE_SYSTEM_ROOT_ROOT_H
#define BASE_SYSTEM_ROOT_ROOT_H

#include "base/config/config.h"
#include "base/math/ies.h"
#include "base/math/math_module.h"
#include "base/mem/mem.h"
#include "base/system/module.h"
#include "compiler/driver/value_iterator.h"
#include "qv/plugin.h"
#include "qv/vesk.h"

#include <cstdint>

namespace QV {
namespace VSDK {

// Interface ids the root answers.
enum Root_interface_id {
    ROOT_INTERFACE_ID = 0,
    GUI_INTERFACE_ID = 1,
    COMPILER_INTERFACE_ID = 2,
    GRAPH_INTERFACE_ID = 3,
    EXPORT_INTERFACE_ID = 4
};

class IVesk_impl : public IVesk {
public:
    // The accessors hand out a referenced interface (GUI, compiler, graph or export) or null.
    typedef Interface* (*Interface_accessor)();
    typedef void (*Exit_callback)();

    IVesk_impl();

    int reference() override;
    // The last release deletes the root.
    void release() override;
    Interface* get_interface(int id) override;
    Interface* get_interface_target() override;

    int get_version() override;
    void set_shader_path(const char* text) override;
    void set_texture_path(const char* text) override;
    void set_icon_path(const char* text) override;
    const char** get_shader_path(int* count) override;
    const char** get_texture_path(int* count) override;
    const char** get_icon_path(int* count) override;
    IValue_iterator* get_value_iterator(IType* type) override;
    const char* get_build() override;
    IVesk_light_profile* create_light_profile(const char* file, unsigned flags, unsigned degree,
                                              unsigned resolution_x,
                                              unsigned resolution_y) override;
    void set_plugin_path(const char* text) override;
    bool load_library_from_file(const char* file) override;
    bool load_library_from_function(const char* name,
                                    qv::base::Plugin* (*factory)(unsigned, void*)) override;

    void set_exit_callback(Exit_callback callback) { m_exit_callback = callback; }
    void set_gui_accessor(Interface_accessor accessor) { m_gui_accessor = accessor; }
    void set_compiler_accessor(Interface_accessor accessor) { m_compiler_accessor = accessor; }
    void set_graph_accessor(Interface_accessor accessor) { m_graph_accessor = accessor; }
    void set_export_accessor(Interface_accessor accessor) { m_export_accessor = accessor; }

    std::int32_t get_reference_count() const { return m_reference_count; }

    // Starts the logger, the memory, math and configuration modules and the compiler module.
    // False, after stopping again what it started, when one of them did not start.
    static bool init_veskbase_modules();
    // Stops the compiler module, the configuration, math and memory modules and the logger.
    static void exit_veskbase_modules();

    static SYSTEM::Access_module<MEM::Mem_module> s_mem_module;
    static SYSTEM::Access_module<MATH::Math_module> s_math_module;
    static SYSTEM::Access_module<CONFIG::Config_module> s_config_module;

protected:
    // Runs the exit callback.
    ~IVesk_impl() override;

private:
    IVesk_impl(const IVesk_impl&) = delete;
    IVesk_impl& operator=(const IVesk_impl&) = delete;

    std::int32_t m_reference_count;
    Exit_callback m_exit_callback;
    Interface_accessor m_gui_accessor;
    Interface_accessor m_compiler_accessor;
    Interface_accessor m_graph_accessor;
    Interface_accessor m_export_accessor;
};

} // namespace VSDK
} // namespace QV

#endif
