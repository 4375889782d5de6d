/*
 * Turns a Cg runtime error into log lines that say which operation raised it. A Cg_error_scope
 * writes its call site into an error context and wipes that context when it ends; in between,
 * details of an object or a parameter can be added. cgErrorHandler picks the error context that
 * fits the failing runtime context and lets create_infotext describe what is filled in.
 */
#include "hwrender/cgfx/cg_error.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_context_imp.h"
#include "hwrender/cgfx/cgfx_shader.h"

namespace QV {
namespace HWSHADER {

// m_object keeps its old value but cannot be reached: with m_kind at 0 both fxshader() and
// fxmaterial() return null. The error count restarts too, so it has to be read before the scope
// ends.
void Cg_error_context::reset()
{
    m_kind = 0;
    m_callsite = "";
    m_subinfo = "";
    m_error_count = 0;
    m_param_info = false;
    m_param_type = ATTR::TYPE_ILLEGAL;
    m_param_name = "";
    m_cg_param = nullptr;
}

Cg_error_scope::Cg_error_scope(Cg_error_context& context, const char* callsite, const char* subinfo)
    : m_context(&context)
{
    open(3, 312, callsite, subinfo);
}

// The shader must be non-null and have a Cg context, as both are dereferenced at once.
Cg_error_scope::Cg_error_scope(const Cgfx_shader* shader, const char* callsite, const char* subinfo)
    : m_context(shader->get_context()->get_error_context())
{
    open(5, 329, callsite, subinfo);
    m_context->set_shader(shader);
}

// A nested scope is logged but still takes over the call site, and the first of the two to end
// clears the context for both. The two numbers show in the log which constructor was used.
void Cg_error_scope::open(int number, int argument, const char* callsite, const char* subinfo)
{
    if (m_context->is_valid())
        if (LOG::ILogger* log = LOG::mod_log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::GPU, number, "Cg_error_scope should not be nested (%d)", argument);
    m_context->set_callsite(callsite, subinfo);
}

Cg_error_scope::~Cg_error_scope() { m_context->reset(); }

// Call site "load", subinfo "tex", a valid shader and a parameter "color" with neither type nor Cg
// handle give: Caller<load[tex]> Fxshader<> Param<'color' cg_param:[invalid]>.
void create_infotext(const Cg_error_context& context, std::string& out)
{
    const char* callsite = context.get_callsite() ? context.get_callsite() : "";
    const char* subinfo = context.get_subinfo() ? context.get_subinfo() : "";
    std::string caller = std::string("Caller<") + callsite;
    if (*subinfo)
        caller += std::string("[") + subinfo + "]";
    caller += ">";
    std::string object;
    if (context.get_kind() == 1) {
        object = "Fxshader<";
        const Cgfx_shader* shader = context.fxshader();
        if (!shader || !shader->is_valid(false))
            object += "[invalid]";
        object += ">";
    } else if (context.get_kind() == 2) {
        object = "Fxmaterial<>";
    }
    std::string param;
    if (context.has_parameter_info()) {
        param = "Param<";
        const char* name = context.get_parameter_name();
        if (name && *name)
            param += std::string("'") + name + "'";
        const ATTR::Type_code type = context.get_parameter_type();
        if (type != ATTR::TYPE_ILLEGAL) {
            param += std::string(" type:") + ATTR::Type::type_name(type);
            const ATTR::Type_code component = ATTR::Type::component_type(type);
            // A type that is its own component type is named just once.
            if (component != type)
                param += std::string("[") + ATTR::Type::type_name(component) + "]";
        }
        param += " cg_param:";
        if (CGparameter p = context.get_cg_param()) {
            const char* cg_name = cgGetParameterName(p);
            if (cg_name && *cg_name)
                param += std::string("'") + cg_name + "'";
            param += std::string(" cg_type:") + cgGetTypeString(cgGetParameterNamedType(p));
        } else {
            param += "[invalid]";
        }
        param += ">";
    }
    out += caller;
    if (!object.empty())
        out += " " + object;
    if (!param.empty())
        out += " " + param;
}

// The error text and listing are logged before any lookup, so they appear even when no owner is
// found.
void cgErrorHandler(CGcontext context, CGerror error, void* data)
{
    LOG::ILogger* log = LOG::mod_log;
    if (log)
        log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 14, "%s", cgGetErrorString(error));
    if (context) {
        if (const char* listing = cgGetLastListing(context))
            if (log)
                log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 15, "%s", listing);
    }
    if (!data)
        return;
    // The error context of the runtime context that raised the error when it is one of ours,
    // so that contexts on other threads never describe each other's errors; else that of the
    // context that installed the handler, while it lives.
    std::lock_guard<std::mutex> guard(context_registry_lock());
    // The lock is held to the end: a destructor must take it to remove its object, so the owner
    // cannot vanish while its error context is in use.
    Cg_context_imp* owner = find_context_imp(context);
    if (!owner && is_context_imp(static_cast<Cg_context_imp*>(data)))
        owner = static_cast<Cg_context_imp*>(data);
    if (!owner)
        return;
    Cg_error_context* errors = owner->get_error_context();
    errors->increment_error_count();
    std::string text = "... ";
    create_infotext(*errors, text);
    if (log)
        log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 16, "%s", text.c_str());
}

} // namespace HWSHADER
} // namespace QV
