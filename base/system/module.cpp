/*
 * Keeps two separate records of modules: a linked list of registrations looked up by name, and two
 * tables indexed by id, one of live Module objects and one of log names. Starting and stopping
 * goes through the list, where the first reference runs the module's init and the last runs its
 * exit. The tables only answer questions about names and status, and a live object takes
 * precedence there over a log name. Each registration guards its count and state changes with its
 * own mutex, while the list and the tables have no lock.
 */
#include "base/system/module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace QV {
namespace SYSTEM {

namespace detail {

extern const char* g_module_names[M_MAX_MODULES];

// Constant-initialised, so registrations constructed statically in any source file can link
// themselves in, whatever the order.
Linked_list* Linked_list::g_first = nullptr;

namespace {

// The older Module objects by id. Zero-initialised before any static constructor runs.
Module* g_modules[M_MAX_MODULES] = {};

bool valid_id(Module_id id)
{
    return id >= 0 && id < M_MAX_MODULES;
}

} // namespace
} // namespace detail

const char* enum_to_string(Module_state state)
{
    // Without a default label, compilers can warn when a new enumerator is not handled here.
    switch (state) {
    case UNINITIALIZED: return "UNINITIALIZED";
    case STARTING: return "STARTING";
    case INITIALIZED: return "INITIALIZED";
    case EXITED: return "EXITED";
    case FAILED: return "FAILED";
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------------
// Registrations

Module_registration_entry::Module_registration_entry(const char* name)
    : m_name(name), m_count(0), m_state(UNINITIALIZED)
{
    // New entries go to the front: registering A and then B gives B, A, so of two equal names the
    // later one is found.
    m_next = g_first;
    g_first = this;
}

Module_registration_entry::~Module_registration_entry()
{
    // Normally the entry destroyed is the head (static destruction runs in reverse order of
    // construction), but a registration may also go away out of order, for example one of a
    // library that is unloaded; unlinking it where it stands keeps the list intact either way.
    for (Linked_list** link = &g_first; *link; link = &static_cast<Module_registration_entry*>(*link)->m_next) {
        // The link is the pointer that leads to the node, so the head needs no special case:
        // removing B from C, B, A makes C point to A.
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    m_next = nullptr;
}

unsigned int Module_registration_entry::get_reference_count() const
{
    // Waits while another thread starts or stops the module, unlike get_status(), which reads the
    // atomic state without the lock.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_count;
}

void Module_registration_entry::call_init()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Counting before do_init() lets a nested call see 1 and reach the circular check. The count
    // stays raised when init fails, so later calls add references without a retry until it has
    // dropped to 0.
    const unsigned int previous = m_count++;
    if (previous == 0) {
        m_state.store(STARTING, std::memory_order_release);
        const bool ok = do_init();
        m_state.store(ok ? INITIALIZED : FAILED, std::memory_order_release);
    } else if (m_state.load(std::memory_order_acquire) == STARTING) {
        // Only the thread that runs this module's init can get here (it holds the recursive
        // lock); the module depends on itself.
        std::fprintf(stderr, "Module %s has circular dependencies. Please fix. Will abort now.",
                     m_name);
        std::abort();
    }
}

void Module_registration_entry::call_exit()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Without this test a surplus release would wrap the unsigned count.
    if (m_count == 0)
        return;
    if (--m_count == 0) {
        // Runs under the lock, so a concurrent call_init() waits for the stop to finish and then
        // starts the module afresh.
        do_exit();
        m_state.store(EXITED, std::memory_order_release);
    }
}

Module_registration_entry* Module_registration_entry::find(const char* name)
{
    if (!name)
        return nullptr;
    for (Linked_list* node = g_first; node; node = node->get_next()) {
        Module_registration_entry* entry = static_cast<Module_registration_entry*>(node);
        if (entry->m_name && std::strcmp(entry->m_name, name) == 0)
            return entry;
    }
    return nullptr;
}

Module_registration_entry* Module_registration_entry::init_module(const char* name)
{
    Module_registration_entry* entry = find(name);
    if (entry)
        entry->call_init();
    // Non-null even when init failed; the caller has to look at the entry's status.
    return entry;
}

void Module_registration_entry::exit_module(const char* name)
{
    if (Module_registration_entry* entry = find(name))
        entry->call_exit();
}

void Module_registration_entry::dump_registered_modules()
{
    for (Linked_list* node = g_first; node; node = node->get_next()) {
        const Module_registration_entry* entry = static_cast<Module_registration_entry*>(node);
        std::fprintf(stderr, "Module %s\t(%s)\n", entry->m_name ? entry->m_name : "",
                     enum_to_string(entry->get_status()));
    }
}

// ---------------------------------------------------------------------------------------------
// Older module base and the names table

Module::Module(Module_id id, const char* name) : m_state(0), m_id(id), m_name(name)
{
    if (detail::valid_id(id))
        detail::g_modules[id] = this;
}

Module::~Module()
{
    // A later Module with the same id takes over the slot, and destroying the earlier one must not
    // clear it.
    if (detail::valid_id(m_id) && detail::g_modules[m_id] == this)
        detail::g_modules[m_id] = nullptr;
}

int Module::get_status(Module_id id)
{
    if (!detail::valid_id(id))
        return 0;
    if (const Module* module = detail::g_modules[id])
        return module->m_state;
    return detail::g_module_names[id] ? 1 : 0;
}

const char* Module::id_to_name(Module_id id)
{
    if (detail::valid_id(id)) {
        if (const Module* module = detail::g_modules[id]) {
            if (module->m_name)
                return module->m_name;
        }
        if (const char* name = detail::g_module_names[id])
            return name;
    }
    return "UNKNOWN_MODULE";
}

Module_id Module::name_to_id(const char* name)
{
    if (!name)
        return M_NONE;
    for (Module_id id = 1; id < M_MAX_MODULES; ++id) {
        // Ids without a name are skipped, so that "UNKNOWN_MODULE" never matches.
        const char* known = nullptr;
        if (const Module* module = detail::g_modules[id])
            known = module->m_name;
        if (!known)
            known = detail::g_module_names[id];
        // "CONFIG" finds "CONF", but "DBX" does not find "DB", because the terminator is compared
        // too.
        if (known && strncasecmp(known, name, 4) == 0)
            return id;
    }
    return M_NONE;
}

void Module::register_module(Module_id id, const char* name)
{
    if (detail::valid_id(id))
        detail::g_module_names[id] = name;
}

void Module::unregister_module(Module_id id)
{
    // Clears the slot whoever filled it, so an id should have one registrant at a time.
    if (detail::valid_id(id))
        detail::g_module_names[id] = nullptr;
}

const char* Module::get_platform_version()
{
    return "110260.19011";
}

const char* Module::get_platform_date()
{
    return "26 Oct 2010";
}

const char* Module::get_platform_os()
{
    return "linux-x86-64-gcc4";
}

// ---------------------------------------------------------------------------------------------

Static_module::Static_module(Module_id id, const char* name) : m_id(id)
{
    Module::register_module(id, name);
}

Static_module::~Static_module()
{
    Module::unregister_module(m_id);
}

} // namespace SYSTEM
} // namespace QV
