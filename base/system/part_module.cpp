#include "base/system/part_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace QV {
namespace SYSTEM {

namespace {

// Guards the test and set of s_library_global while parts are opened.
std::mutex s_part_mutex;

// The shared object holding this code, in the global scope once a part was opened.
void* s_library_global = nullptr;

} // namespace

std::string library_part_folder()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&library_part_folder), &info) || !info.dli_fname)
        return std::string();
    // Keeps the slash: "/opt/x/lib.so" gives "/opt/x/". Without one the folder is empty, and
    // dlopen then searches its usual places for the bare file name.
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (!slash)
        return std::string();
    return std::string(info.dli_fname, slash + 1);
}

void* open_library_part(const char* file, std::string& error)
{
    std::lock_guard<std::mutex> guard(s_part_mutex);
    error.clear();
    if (!file || !*file) {
        error = "no part named";
        return nullptr;
    }
    if (!s_library_global) {
        Dl_info info;
        // RTLD_NOLOAD loads no second copy; it only promotes the object already in memory to the
        // global scope.
        if (dladdr(reinterpret_cast<void*>(&open_library_part), &info) && info.dli_fname)
            s_library_global = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    }
    const std::string path = library_part_folder() + file;
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, instead of at some later call.
    void* part = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!part) {
        const char* reason = dlerror();
        error = reason ? reason : ("can not open " + path);
    }
    return part;
}

// The part file name is kept as a pointer, so the string must outlive this object.
Part_module_registration::Part_module_registration(Module_id id, const char* registration_name,
                                                   const char* log_name, const char* part_file)
    : Module_registration_entry(registration_name), m_part_file(part_file), m_real(nullptr)
{
    // The module's name is known from the start, as if its code were here.
    Module::register_module(id, log_name);
}

IModule* Part_module_registration::get_module()
{
    return m_real ? m_real->get_module() : nullptr;
}

bool Part_module_registration::do_init()
{
    m_error.clear();
    m_real = nullptr;
    std::string error;
    if (!open_library_part(m_part_file, error)) {
        m_error = error;
    } else {
        // The part's registration entered the list ahead of this one.
        for (detail::Linked_list* node = detail::Linked_list::g_first; node; node = node->get_next()) {
            Module_registration_entry* entry = static_cast<Module_registration_entry*>(node);
            if (entry != this && entry->get_name() && std::strcmp(entry->get_name(), get_name()) == 0) {
                m_real = entry;
                break;
            }
        }
        if (!m_real)
            m_error = std::string(m_part_file) + " holds no module " + get_name();
    }
    if (!m_real) {
        std::fprintf(stderr, "Module %s can not start: %s\n", get_name(), m_error.c_str());
        return false;
    }
    m_real->call_init();
    if (m_real->get_status() != INITIALIZED) {
        m_error = std::string("the module ") + get_name() + " of " + m_part_file + " did not start";
        // The failed start is paired with a stop, and m_real is cleared so that get_module()
        // returns null.
        m_real->call_exit();
        m_real = nullptr;
        return false;
    }
    return true;
}

void Part_module_registration::do_exit()
{
    if (m_real)
        m_real->call_exit();
    m_real = nullptr;
}

} // namespace SYSTEM
} // namespace QV
