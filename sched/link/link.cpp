/*
 * Loads shared libraries through dlopen, trying a file named for the platform before the plain
 * path. load_library derives the variant name, refuses one already in m_opened, and wraps the
 * handle in a Dynamic_library that closes it on destruction. m_lock guards the set of names.
 */
#include "sched/link/link.h"

#include "base/log/log.h"

#include <dlfcn.h>

namespace QV {
namespace LINK {

namespace {

SYSTEM::Module_registration<Link_module_impl> s_registration(SYSTEM::M_LINK, "LINK", "LINK");

int open_flags()
{
#if defined(VESK_USE_DEEPBIND)
    return RTLD_LAZY | RTLD_DEEPBIND;
#else
    return RTLD_LAZY;
#endif
}

bool ends_with(const std::string& text, const char* suffix)
{
    const std::string s(suffix);
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

} // namespace

SYSTEM::Module_registration_entry* Link_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Dynamic_library::Dynamic_library(void* handle) : m_handle(handle) {}

Dynamic_library::~Dynamic_library()
{
    if (m_handle)
        dlclose(m_handle);
}

void* Dynamic_library::get_symbol(const char* name)
{
    if (!m_handle || !name)
        return nullptr;
    // Clears any older error. A symbol's value may itself be null, so the error state after dlsym
    // decides, not the pointer.
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (dlerror())
        return nullptr;
    return symbol;
}

bool Link_module_impl::init() { return true; }

void Link_module_impl::exit() {}

std::string Link_module_impl::get_platform_name()
{
    std::string name = SYSTEM::Module::get_platform_os();
    // Drops the compiler suffix, so "linux-x86-gcc" becomes "linux-x86".
    if (ends_with(name, "-gcc"))
        name.erase(name.size() - 4);
    if (ends_with(name, "-gcc4"))
        name.erase(name.size() - 5);
    return name;
}

std::vector<std::string> Link_module_impl::get_platforms() const
{
    return {"linux-x86", "linux-x86-64", "nt-x86", "nt-x86-64",
            "macosx-x86", "macosx-x86-64", "macosx-ppc", "macosx-ppc-64"};
}

Dynamic_library* Link_module_impl::load_library(std::string& path, bool, bool report_errors)
{
    std::string name = path;
    // On linux-x86-64, "foo.so" becomes "foo-linux-x86-64.so". Other paths stay as they are and
    // get a single attempt.
    if (ends_with(path, ".so"))
        name = path.substr(0, path.size() - 3) + "-" + get_platform_name() + ".so";

    // Held through the check, the open and the insert, so two threads cannot both load the same
    // name.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_opened.count(name)) {
        if (report_errors && LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_LINK, LOG::ILogger::PLUG, 13,
                                  "loading %s: this dynamic library was already loaded.",
                                  path.c_str());
        return nullptr;
    }

    void* handle = dlopen(name.c_str(), open_flags());
    if (handle) {
        if (name != path) {
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_LINK, LOG::ILogger::PLUG,
                                    "substituting platform variant \"%s\" for \"%s\"",
                                    name.c_str(), path.c_str());
            // path is also an output: the caller learns which file was opened.
            path = name;
        }
    } else {
        if (name != path)
            handle = dlopen(path.c_str(), open_flags());
        if (!handle) {
            // Describes the latest failed dlopen, and is read once because dlerror clears the
            // error.
            const char* reason = dlerror();
            if (report_errors && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_LINK, LOG::ILogger::PLUG, 14, "loading %s: %s",
                                      path.c_str(), reason ? reason : "unknown error");
            return nullptr;
        }
    }
    // Records the derived name even when the plain path was opened, since the check above looks up
    // that same name.
    m_opened.insert(name);
    return new Dynamic_library(handle);
}

} // namespace LINK
} // namespace QV
