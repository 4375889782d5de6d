// The implementation behind a Cg context, and the registry of live ones that the error handler
// finds them in.
#ifndef HWRENDER_CGFX_CG_CONTEXT_IMP_H
#define HWRENDER_CGFX_CG_CONTEXT_IMP_H

#include "hwrender/cg/cg_runtime.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cg_explore.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_rc;
}
namespace HWSHADER {

// Not copyable, since the registry and the error handler hold its address.
class Cg_context_imp {
public:
    explicit Cg_context_imp(HWLIB::Hw_rc* rc);
    ~Cg_context_imp();
    Cg_context_imp(const Cg_context_imp&) = delete;
    Cg_context_imp& operator=(const Cg_context_imp&) = delete;

    CGcontext get_cgcontext() const { return m_context; }
    CGprofile get_vertex_profile() const { return m_vertex_profile; }
    CGprofile get_fragment_profile() const { return m_fragment_profile; }
    const char** get_compiler_args() const;
    Cg_error_context* get_error_context() const { return m_error_context.get(); }
    Cg_explore* get_explorer() const { return m_explorer.get(); }
    HWLIB::Hw_rc* get_rc() const { return m_rc; }
    void set_texture(CGparameter parameter, unsigned texture) const;
    void connect_to_global(CGeffect effect) const;
    void connect_to_global(CGparameter parameter) const;
    const char* get_compiler_version();
    void dump_error(const char* name, const char* source) const;
    CGparameter get_global(const char* name) const;

private:
    void create_global();
    void create_arguments();

    // Owned, and null when creation failed. Destroying it also ends the parameters in m_globals.
    CGcontext m_context = nullptr;
    std::unique_ptr<Cg_error_context> m_error_context;
    std::unique_ptr<Cg_explore> m_explorer;
    // A failed context never chooses: the runtime's number for no profile.
    CGprofile m_vertex_profile = CG_PROFILE_UNKNOWN;
    CGprofile m_fragment_profile = CG_PROFILE_UNKNOWN;
    std::map<std::string, CGparameter> m_globals;
    // Backing text of m_argument_pointers; changing it invalidates them.
    std::vector<std::string> m_argument_words;
    // Mutable so that the const getter can hand out a plain const char**, as the Cg runtime takes
    // it.
    mutable std::vector<const char*> m_argument_pointers;
    // Borrowed: stored and handed back, never deleted here.
    HWLIB::Hw_rc* m_rc;
    // Empty until get_compiler_version() fills it; the pointer returned there aims into this
    // string.
    std::string m_compiler_version;
};

// Guards both tables. It is not recursive, so a thread holding it must not ask for it again.
std::mutex& context_registry_lock();
// Both with the registry lock held.
Cg_context_imp* find_context_imp(CGcontext context);
// Compares the address without dereferencing it, so a pointer to a destroyed object may be passed.
bool is_context_imp(const Cg_context_imp* imp);

} // namespace HWSHADER
} // namespace QV

#endif
