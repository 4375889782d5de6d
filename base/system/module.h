// Module registry and module handles.
//
// Every component is a module: a class with a default constructor, a `bool init()` and a
// `void exit()`, registered once by a static `Module_registration<T>` under a registration
// name and a module id. Components never construct each other; they hold an
// `Access_module<Interface>` that starts the module on first use, keeps one reference while
// bound and gives it back when reset or destroyed. The last release runs `exit()` and deletes
// the module object.
//
// Typical use in a component:
//
//   // config_module.h
//   class Config_module : public QV::SYSTEM::IModule {
//   public:
//       static QV::SYSTEM::Module_registration_entry* get_instance();
//       ...
//   };
//   // config_module_impl.cpp
//   static QV::SYSTEM::Module_registration<Config_module_impl>
//       s_registration(QV::SYSTEM::M_CONF, "CONFIG", "CONF");
//   Module_registration_entry* Config_module::get_instance()
//   { return Module_registration_entry::init_module(s_registration.get_name()); }
//
// Keep the registration object in the same source file as `get_instance()`: the linker only
// pulls an object file out of a static library when something in it is referenced.

#ifndef BASE_SYSTEM_MODULE_H
#define BASE_SYSTEM_MODULE_H

#include "base/system/module_ids.h"

#include <atomic>
#include <mutex>
#include <type_traits>

namespace QV {
namespace SYSTEM {

enum Module_state : int {
    UNINITIALIZED = 0,
    STARTING = 1,
    INITIALIZED = 2,
    EXITED = 3,
    FAILED = 4
};

// Text of a state: "UNINITIALIZED", "STARTING", ... and "unknown" for any other value.
const char* enum_to_string(Module_state state);

// Whether a handle insists on the module (required) or copes with its absence (optional).
enum Module_variant : int {
    REQUIRED = 0,
    OPTIONAL = 1,
    MODULE_REQUIRED = REQUIRED,
    MODULE_OPTIONAL = OPTIONAL
};

// Base of every module interface class; handles reach a module through a dynamic down-cast
// from this type.
class IModule {
public:
    virtual ~IModule() = default;
};

namespace detail {

// Node of the process-wide list of registrations.
class Linked_list {
public:
    Linked_list* get_next() const { return m_next; }
    static Linked_list* g_first;

protected:
    Linked_list() = default;
    ~Linked_list() = default;
    Linked_list* m_next = nullptr;
};

} // namespace detail

// One registered module: its name, reference count, state and lock. Abstract; the typed
// part is `Module_registration<T>`.
class Module_registration_entry : public detail::Linked_list {
public:
    explicit Module_registration_entry(const char* name);
    virtual ~Module_registration_entry();

    Module_registration_entry(const Module_registration_entry&) = delete;
    Module_registration_entry& operator=(const Module_registration_entry&) = delete;

    // The module object, null while the module is not running.
    virtual IModule* get_module() = 0;
    // Creates the module object and runs its init; the result is the init's result.
    virtual bool do_init() = 0;
    // Runs the module's exit and deletes the object, when there is one.
    virtual void do_exit() = 0;

    const char* get_name() const { return m_name; }
    Module_state get_status() const { return m_state.load(std::memory_order_acquire); }
    // The number of references currently held.
    unsigned int get_reference_count() const;

    // Starts the module (first reference) or counts one more reference. Aborts the process
    // when the module is met again while this thread is starting it.
    void call_init();
    // Gives one reference back; the last one stops the module.
    void call_exit();

    // The first registration (from the list head) whose name equals `name` exactly.
    static Module_registration_entry* find(const char* name);
    // find() and call_init(); null when no registration carries the name.
    static Module_registration_entry* init_module(const char* name);
    // find() and call_exit(); nothing when no registration carries the name.
    static void exit_module(const char* name);
    // One line "Module %s\t(%s)\n" per registration to standard error, list head first.
    static void dump_registered_modules();

private:
    const char* m_name;
    unsigned int m_count;
    std::atomic<Module_state> m_state;
    mutable std::recursive_mutex m_lock;
};

// The older module base, used by the compiler-side and editor-side modules that start and
// stop themselves through their own static init() and exit(). An instance enters itself in
// the module table under its id while it exists.
class Module {
public:
    Module(Module_id id, const char* name);
    virtual ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    int get_status() const { return m_state; }
    const char* get_name() const { return m_name; }
    Module_id get_id() const { return m_id; }

    // The state of the Module entered for `id`; without one, 1 when a log name is registered
    // for the id and 0 when not.
    static int get_status(Module_id id);
    // The entered Module's name, else the registered log name, else "UNKNOWN_MODULE".
    static const char* id_to_name(Module_id id);
    // The first id from 1 to 191 whose name matches `name` in at most four characters,
    // ignoring case; M_NONE when there is none. Id 0 is never returned.
    static Module_id name_to_id(const char* name);

    // The names table; the string is not copied. The last call for an id wins.
    static void register_module(Module_id id, const char* name);
    static void unregister_module(Module_id id);

    static const char* get_platform_version();
    static const char* get_platform_date();
    static const char* get_platform_os();

protected:
    void set_status(int state) { m_state = state; }

    int m_state;
    Module_id m_id;
    const char* m_name;
};

// Stands for a module that has a log name but neither a registration nor a Module object.
class Static_module {
public:
    Static_module(Module_id id, const char* name);
    ~Static_module();

    Static_module(const Static_module&) = delete;
    Static_module& operator=(const Static_module&) = delete;

    Module_id get_id() const { return m_id; }

private:
    Module_id m_id;
};

// The log names of the modules that have neither a registration nor a Module object.
extern Static_module g_static_module_M_MAIN;
extern Static_module g_static_module_M_DB;
extern Static_module g_static_module_M_DISKFLUSH;
extern Static_module g_static_module_M_PAGER;
extern Static_module g_static_module_M_SCH;
extern Static_module g_static_module_M_HAL;
extern Static_module g_static_module_M_THREAD;
extern Static_module g_static_module_M_TIME;
extern Static_module g_static_module_M_COLOR;
extern Static_module g_static_module_M_CONT;
extern Static_module g_static_module_M_DIFFEQ;
extern Static_module g_static_module_M_ENTY;
extern Static_module g_static_module_M_KDTREE;
extern Static_module g_static_module_M_LALG;
extern Static_module g_static_module_M_REGEX;
extern Static_module g_static_module_M_STRING;
extern Static_module g_static_module_M_ZLIB;
extern Static_module g_static_module_M_CT;
extern Static_module g_static_module_M_DDS;
extern Static_module g_static_module_M_EXR;
extern Static_module g_static_module_M_JPEG;
extern Static_module g_static_module_M_PIC;
extern Static_module g_static_module_M_PNG;
extern Static_module g_static_module_M_TIFF;
extern Static_module g_static_module_M_ANTLR;
extern Static_module g_static_module_M_XML;
extern Static_module g_static_module_M_BRDFDATA;
extern Static_module g_static_module_M_CAMERA;
extern Static_module g_static_module_M_DBASSEMBLY;
extern Static_module g_static_module_M_DBIMAGE;
extern Static_module g_static_module_M_FUNCDECL;
extern Static_module g_static_module_M_FUNCSOURCE;
extern Static_module g_static_module_M_FUNCTION;
extern Static_module g_static_module_M_GROUP;
extern Static_module g_static_module_M_INSTANCE;
extern Static_module g_static_module_M_LIGHT;
extern Static_module g_static_module_M_LIGHTPROFILE;
extern Static_module g_static_module_M_MATERIAL;
extern Static_module g_static_module_M_OPTIONS;
extern Static_module g_static_module_M_SELECT;
extern Static_module g_static_module_M_TEXTURE;
extern Static_module g_static_module_M_ZIDER;
extern Static_module g_static_module_M_MESH_PREP;
extern Static_module g_static_module_M_QV2QVB;
extern Static_module g_static_module_M_SCENEPREP;
extern Static_module g_static_module_M_SCENEPROC;
extern Static_module g_static_module_M_GVIEWGUI;
extern Static_module g_static_module_M_GVIEWSCENE;
extern Static_module g_static_module_M_GVIEWWIDGET;
extern Static_module g_static_module_M_MESH;
extern Static_module g_static_module_M_VCODE;
extern Static_module g_static_module_M_VEXPLORE;
extern Static_module g_static_module_M_VESKTEXTURE;
extern Static_module g_static_module_M_VPARAM;
extern Static_module g_static_module_M_VSETTINGS;
extern Static_module g_static_module_M_VWXHELPER;
extern Static_module g_static_module_M_VTOOL;
extern Static_module g_static_module_M_CL12;
extern Static_module g_static_module_M_DISPLACE;
extern Static_module g_static_module_M_FFS;
extern Static_module g_static_module_M_BRDF;
extern Static_module g_static_module_M_FRAMEBUFFER;
extern Static_module g_static_module_M_SHADER;
extern Static_module g_static_module_M_SWBUILTIN;
extern Static_module g_static_module_M_CUDAKNN;
extern Static_module g_static_module_M_BVH;
extern Static_module g_static_module_M_SWRCCAM;
extern Static_module g_static_module_M_SWRCLIGHT;
extern Static_module g_static_module_M_RAL;
extern Static_module g_static_module_M_GPRIM;
extern Static_module g_static_module_M_CACHEOPT;
extern Static_module g_static_module_M_GCMP;
extern Static_module g_static_module_M_SIMP;
extern Static_module g_static_module_M_WELD;

// The static registration of module class T (the implementation class). T needs a default
// constructor, `bool init()` and `void exit()`, and must derive from IModule.
template <class T>
class Module_registration : public Module_registration_entry {
public:
    Module_registration(Module_id id, const char* registration_name, const char* log_name)
        : Module_registration_entry(registration_name), m_module(nullptr), m_id(id)
    {
        Module::register_module(id, log_name);
    }

    ~Module_registration() override
    {
        Module::unregister_module(m_id);
        // Still running at static destruction: the object goes without its exit().
        delete m_module;
        m_module = nullptr;
    }

    IModule* get_module() override { return m_module; }

    bool do_init() override
    {
        m_module = new T;
        return m_module->init();
    }

    void do_exit() override
    {
        if (m_module) {
            m_module->exit();
            delete m_module;
        }
        m_module = nullptr;
    }

    Module_id get_id() const { return m_id; }
    T* get_module_object() const { return m_module; }

private:
    T* m_module;
    Module_id m_id;
};

namespace detail {

template <class T, class = void>
struct Has_registration_name : std::false_type {};
template <class T>
struct Has_registration_name<T, std::void_t<decltype(T::get_registration_name())>>
    : std::true_type {};

// How a handle finds its module. A required module's interface class offers a static
// get_instance() that starts the module and returns its entry. An optional module's
// interface class offers a static get_registration_name() (a fixed text such as "CUDA");
// when it has none, its get_instance() is used, which must then yield null when the module
// is absent from the process.
template <class T, Module_variant V>
Module_registration_entry* bind_module()
{
    if constexpr (V == OPTIONAL && Has_registration_name<T>::value)
        return Module_registration_entry::init_module(T::get_registration_name());
    else
        return T::get_instance();
}

} // namespace detail

// Handle on a module through its interface class T. While bound it holds one reference.
template <class T, Module_variant V = REQUIRED>
class Access_module {
public:
    explicit Access_module(bool deferred = false) : m_entry(nullptr)
    {
        if (!deferred)
            bind();
    }

    // A copy holds a reference of its own.
    Access_module(const Access_module& other) : m_entry(other.m_entry)
    {
        if (m_entry)
            m_entry->call_init();
    }

    Access_module(Access_module&& other) noexcept : m_entry(other.m_entry)
    {
        other.m_entry = nullptr;
    }

    Access_module& operator=(const Access_module& other)
    {
        if (this != &other) {
            if (other.m_entry)
                other.m_entry->call_init();
            reset();
            m_entry = other.m_entry;
        }
        return *this;
    }

    Access_module& operator=(Access_module&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_entry = other.m_entry;
            other.m_entry = nullptr;
        }
        return *this;
    }

    ~Access_module() { reset(); }

    // Binds an unbound handle (starting the module when needed); a bound handle is left
    // as it is. Returns whether the handle is bound afterwards.
    bool bind()
    {
        if (!m_entry)
            m_entry = detail::bind_module<T, V>();
        return m_entry != nullptr;
    }
    // Same as bind(), under the name the deferred holders use.
    bool set() { return bind(); }

    bool is_bound() const { return m_entry != nullptr; }
    Module_registration_entry* get_entry() const { return m_entry; }

    // The module as T, null when unbound, not running or not a T. The state is not tested.
    T* get() const
    {
        if (!m_entry)
            return nullptr;
        return dynamic_cast<T*>(m_entry->get_module());
    }
    T* operator->() const { return get(); }

    Module_state get_status() const
    {
        if (!m_entry)
            return UNINITIALIZED;
        const Module_state state = m_entry->get_status();
        if (state == EXITED)
            return EXITED;
        if (get())
            return state;
        return FAILED;
    }

    // Gives the reference back and unbinds; nothing when unbound.
    void reset()
    {
        if (m_entry) {
            Module_registration_entry* entry = m_entry;
            m_entry = nullptr;
            entry->call_exit();
        }
    }

private:
    Module_registration_entry* m_entry;
};

} // namespace SYSTEM
} // namespace QV

#endif
