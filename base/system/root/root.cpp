// The root object of the programming interface and the base-module start-up.
#include "base/system/root/root.h"

#include "base/log/log.h"
#include "base/path/path.h"
#include "base/string/string_util.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"

namespace QV {
namespace VSDK {

// These handles are static, so they are shared by whatever roots exist. Their binding follows
// init_veskbase_modules() and exit_veskbase_modules(), not the life of one root.
SYSTEM::Access_module<MEM::Mem_module> IVesk_impl::s_mem_module(true);
SYSTEM::Access_module<MATH::Math_module> IVesk_impl::s_math_module(true);
SYSTEM::Access_module<CONFIG::Config_module> IVesk_impl::s_config_module(true);

namespace {

// Fetches a named directory list from the path module. The caller owns the result and frees each
// string and then the array with delete[]. Without a path module the result is null and the count
// 0.
const char** path_directories(const char* name, int* count)
{
    PATH::Path_module* path = PATH::Path_module::s_module_ptr;
    if (!path) {
        if (count)
            *count = 0;
        return nullptr;
    }
    // Counted in a local because the caller may pass a null count.
    int found = 0;
    char** directories = path->path_get(name, &found);
    if (count)
        *count = found;
    return const_cast<const char**>(reinterpret_cast<char const* const*>(directories));
}

// Tells whether a bound module reached INITIALIZED and otherwise logs its name and state. The
// logger pointer is tested because the logger itself may not be up.
template <class T, SYSTEM::Module_variant V>
bool started(const SYSTEM::Access_module<T, V>& handle, const char* name)
{
    if (handle.get_status() == SYSTEM::INITIALIZED)
        return true;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_MAIN, LOG::ILogger::MAIN, 1,
                            "The %s module did not start (state %s).", name,
                            SYSTEM::enum_to_string(handle.get_status()));
    return false;
}

} // namespace

IVesk_impl::IVesk_impl()
    : m_reference_count(1), m_exit_callback(nullptr), m_gui_accessor(nullptr),
      m_compiler_accessor(nullptr), m_graph_accessor(nullptr),
      m_export_accessor(nullptr)
{
}

// Runs inside the last release(), so a callback that stops the base modules does so while that
// call is still on the stack.
IVesk_impl::~IVesk_impl()
{
    if (m_exit_callback)
        m_exit_callback();
}

int IVesk_impl::reference()
{
    return ++m_reference_count;
}

void IVesk_impl::release()
{
    // The count starts at 1 for the creator. Nothing may touch a member after the delete.
    if (--m_reference_count == 0)
        delete this;
}

Interface* IVesk_impl::get_interface(int id)
{
    // The root takes its own reference before it returns itself. The accessors return an interface
    // that is already referenced, so none is added for them. An id whose accessor was not set
    // gives null, just as an unknown id does.
    switch (id) {
    case ROOT_INTERFACE_ID:
        reference();
        return this;
    case GUI_INTERFACE_ID:
        return m_gui_accessor ? m_gui_accessor() : nullptr;
    case COMPILER_INTERFACE_ID:
        return m_compiler_accessor ? m_compiler_accessor() : nullptr;
    case GRAPH_INTERFACE_ID:
        return m_graph_accessor ? m_graph_accessor() : nullptr;
    case EXPORT_INTERFACE_ID:
        return m_export_accessor ? m_export_accessor() : nullptr;
    default:
        return nullptr;
    }
}

Interface* IVesk_impl::get_interface_target()
{
    return this;
}

int IVesk_impl::get_version()
{
    return 2;
}

void IVesk_impl::set_shader_path(const char* text)
{
    // Without a compiler module the text is dropped, not kept for a later start.
    if (COMPILER::mod_compiler)
        COMPILER::mod_compiler->set_shader_path(text);
}

void IVesk_impl::set_texture_path(const char* text)
{
    if (PATH::Path_module::s_module_ptr)
        PATH::Path_module::s_module_ptr->set_path(STRING::TEXTURE_PATH_NAME, text);
}

void IVesk_impl::set_icon_path(const char* text)
{
    if (PATH::Path_module::s_module_ptr)
        PATH::Path_module::s_module_ptr->set_path(STRING::ICON_PATH_NAME, text);
}

const char** IVesk_impl::get_shader_path(int* count)
{
    if (!COMPILER::mod_compiler) {
        if (count)
            *count = 0;
        return nullptr;
    }
    return const_cast<const char**>(COMPILER::mod_compiler->get_shader_path(count));
}

const char** IVesk_impl::get_texture_path(int* count)
{
    return path_directories(STRING::TEXTURE_PATH_NAME, count);
}

const char** IVesk_impl::get_icon_path(int* count)
{
    return path_directories(STRING::ICON_PATH_NAME, count);
}

IValue_iterator* IVesk_impl::get_value_iterator(IType* type)
{
    // The null second argument means that the iterator starts with a type but no value block.
    return new Value_iterator_imp(type, nullptr);
}

const char* IVesk_impl::get_build()
{
    return SYSTEM::Module::get_platform_version();
}

IVesk_light_profile* IVesk_impl::create_light_profile(const char* file, unsigned flags,
                                                      unsigned degree, unsigned resolution_x,
                                                      unsigned resolution_y)
{
    if (!file)
        return nullptr;
    return new IVesk_light_profile_impl(file, flags, degree, resolution_x, resolution_y);
}

void IVesk_impl::set_plugin_path(const char* text)
{
    if (BACK12::mod_back12)
        BACK12::mod_back12->set_plugin_path(text);
}

bool IVesk_impl::load_library_from_file(const char* file)
{
    // Also false when the back-end module is not running.
    return BACK12::mod_back12 && BACK12::mod_back12->load_library_from_file(file);
}

bool IVesk_impl::load_library_from_function(const char* name,
                                            qv::base::Plugin* (*factory)(unsigned, void*))
{
    return BACK12::mod_back12 && BACK12::mod_back12->load_library_from_function(name, factory);
}

// A base module that does not start is reported and everything started is stopped again, so
// that the library entry hands out no root over a half-started system rather than claiming a
// success it did not have.
bool IVesk_impl::init_veskbase_modules()
{
    // The logger comes first so that the modules after it can report their failures.
    LOG::Vsdk_log::init();
    // The is_bound() tests make a repeated start harmless: a handle already bound takes no second
    // reference.
    if (!s_mem_module.is_bound())
        s_mem_module.bind();
    if (!s_math_module.is_bound())
        s_math_module.bind();
    if (!s_config_module.is_bound()) {
        s_config_module.bind();
        // Configured only by the call that binds it. A module that failed to start gives null here
        // and is reported below.
        if (s_config_module.get())
            s_config_module->configure("");
    }
    const bool compiler_started = COMPILER::Mod_compiler::init() && COMPILER::mod_compiler;

    bool ok = started(s_mem_module, "MEM");
    // The call stands left of && so that it runs even when ok is already false. If MEM and MATH
    // both fail, both are logged; with the operands swapped, the second message would be lost.
    ok = started(s_math_module, "MATH") && ok;
    ok = started(s_config_module, "CONFIG") && ok;
    if (!compiler_started) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_MAIN, LOG::ILogger::MAIN, 1,
                                "The compiler module did not start.");
        ok = false;
    }
    // The stop comes after the messages because it also takes the logger down.
    if (!ok)
        exit_veskbase_modules();
    return ok;
}

void IVesk_impl::exit_veskbase_modules()
{
    // The reverse of the start order, so a module stops while those started before it still run,
    // and the logger outlasts them.
    COMPILER::Mod_compiler::exit();
    s_config_module.reset();
    s_math_module.reset();
    s_mem_module.reset();
    LOG::Vsdk_log::exit();
}

} // namespace VSDK
} // namespace QV
