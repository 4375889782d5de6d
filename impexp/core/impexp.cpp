/*
 * Implements the shared parts of the framework: the module's constructor publishes the object in a
 * static pointer through which readers and writers register, the registry owns callbacks by name,
 * and file names are classified by extension.
 */
#include "impexp/core/impexp.h"

#include "base/log/log.h"

#include <cstring>

namespace QV {
namespace IMPEXP {

using LOG::ILogger;
using LOG::mod_log;

Impexp_module* Impexp_module::s_module_ptr = nullptr;

Impexp_module::Impexp_module() { s_module_ptr = this; }

Impexp_module::~Impexp_module()
{
    m_config.reset();
    // A module constructed later may have taken over the pointer, which must then stay.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

bool Exporter::write(DB::Transaction*, const std::vector<DB::Tag>&, bool, const char*,
                     const char*)
{
    mod_log->warning(SYSTEM::M_PARS, ILogger::IO, 4, "%s",
                     "Current exporter has no write() implementation for dumping out single tags.");
    return false;
}

std::unique_ptr<Registry> Registry::create() { return std::make_unique<Registry_impl>(); }

void Registry_impl::register_cb(Reader_callback* cb, const char* name)
{
    // Ownership is taken before the checks, so a callback passed with a null name is still deleted
    // on return.
    std::unique_ptr<Reader_callback> owned(cb);
    if (!cb || !name)
        return;
    m_callbacks.emplace(name, std::move(owned));
}

Reader_callback* Registry_impl::get_cb(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_callbacks.find(name);
    return found == m_callbacks.end() ? nullptr : found->second.get();
}

Extension file_extension(const char* file)
{
    Extension result;
    if (!file)
        return result;
    const char* dot = std::strrchr(file, '.');
    const char* slash = std::strrchr(file, '/');
    // In "a.b/c" the slash follows the dot, so the result is NONE; "room.qvb" passes and gives
    // "qvb".
    if (!dot || dot[1] == '\0' || (slash && slash > dot))
        return result;
    if (std::strcmp(dot, ".*") == 0) {
        result.kind = Extension::STAR;
        return result;
    }
    result.kind = Extension::TEXT;
    result.text = dot + 1;
    return result;
}

} // namespace IMPEXP
} // namespace QV
