/*
 * Lets a compilation unit call back into its compiler driver without outliving it by mistake. A
 * Compiler_call registers with the unit's link when built, holds the compiler's pointer while it
 * lives and signs off when destroyed; each operation forwards through the function pointers or
 * gives a neutral answer. Cutting the link blocks new entries and then waits for the counted ones
 * to end, with one mutex guarding both the pointer and the count.
 */
#include "compiler/syntax_tree/syntax_tree_compiler_services.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <sys/stat.h>

namespace QV {
namespace SYNTAX_TREE {

// ---------------------------------------------------------------------------------------------
// Compiler_link

void Compiler_link::cut()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    // Cleared before the wait, so a thread that enters meanwhile gets null and is not counted; the
    // count can then only fall to zero.
    m_compiler = nullptr;
    m_idle.wait(hold, [this] { return m_calls == 0; });
}

bool Compiler_link::is_cut() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return !m_compiler;
}

void* Compiler_link::enter() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_compiler)
        ++m_calls;
    return m_compiler;
}

void Compiler_link::leave() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // The last call out wakes the thread waiting in `cut`.
    if (--m_calls == 0)
        m_idle.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Compiler_call

namespace {

std::string existing_file(const std::string& name)
{
    struct stat status;
    if (!name.empty() && stat(name.c_str(), &status) == 0)
        return name;
    return std::string();
}

} // namespace

Compiler_call::Compiler_call(const Compiler_services& services) : m_services(services)
{
    // Three cases result: no link keeps m_reached true with a null compiler, so the operations
    // still run; a live link gives both; a cut link gives neither.
    if (m_services.link) {
        m_compiler = m_services.link->enter();
        m_reached = m_compiler != nullptr;
    }
}

Compiler_call::~Compiler_call()
{
    // Non-null only if `enter` counted this call, so each count is taken back exactly once.
    if (m_compiler)
        m_services.link->leave();
}

std::string Compiler_call::find_shaderfile(const std::string& name) const
{
    if (m_reached && m_services.find_shaderfile)
        return m_services.find_shaderfile(m_compiler, name);
    return existing_file(name);
}

Compilation_unit* Compiler_call::get_std_cunit() const
{
    // A missing operation and a cut link give the same null.
    return m_reached && m_services.get_std_cunit ? m_services.get_std_cunit(m_compiler) : nullptr;
}

Compilation_unit* Compiler_call::get_compiled_module(const char* name,
                                                     std::vector<Compiler_error>* errors,
                                                     std::string* path) const
{
    if (m_reached && m_services.get_compiled_module)
        return m_services.get_compiled_module(m_compiler, name, errors, path);
    return nullptr;
}

bool Compiler_call::use_new_semantic() const
{
    return m_reached && m_services.use_new_semantic && m_services.use_new_semantic(m_compiler);
}

void Compiler_call::run_semantic_analyses(Compilation_unit* unit) const
{
    if (m_reached && m_services.run_semantic_analyses)
        m_services.run_semantic_analyses(m_compiler, unit);
}

COMPILER::Generated_shader*
Compiler_call::generate_shader(const Compilation_unit* unit, const char* language,
                               const VSDK::ICompiler_options* options) const
{
    if (!m_reached) {
        // Null alone would read as a back end that made nothing.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_COMP, LOG::ILogger::COMP, 13,
                                "no %s code for a unit whose compiler has stopped",
                                language ? language : "");
        return nullptr;
    }
    return m_services.generate_shader ? m_services.generate_shader(m_compiler, unit, language, options)
                                      : nullptr;
}

St_node* Compiler_call::stdlib_decls() const
{
    return m_reached && m_services.stdlib_decls ? m_services.stdlib_decls(m_compiler) : nullptr;
}

} // namespace SYNTAX_TREE
} // namespace QV
