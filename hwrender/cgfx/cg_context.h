// The CgFX path's connection to the Cg runtime: one per GPU rendering context. It owns the
// runtime context, chooses the vertex and fragment profiles once, keeps the compiler
// arguments, installs the error handler with its error context, owns the effect explorer,
// creates the shared global parameters and binds textures to sampler parameters.
#ifndef HWRENDER_CGFX_CG_CONTEXT_H
#define HWRENDER_CGFX_CG_CONTEXT_H

#include "hwrender/cg/cg_runtime.h"

#include <memory>

namespace QV {
namespace HWLIB {
class Hw_rc;
}
namespace HWSHADER {

class Cg_context_imp;
class Cg_error_context;
class Cg_explore;

class Cg_context {
public:
    explicit Cg_context(HWLIB::Hw_rc* rc);
    ~Cg_context();
    Cg_context(const Cg_context&) = delete;
    Cg_context& operator=(const Cg_context&) = delete;

    CGcontext get_cgcontext() const;
    CGprofile get_vertex_profile() const;
    CGprofile get_fragment_profile() const;
    // "-unroll", "count=4000", "-O2" and a null pointer; null for a failed context.
    const char** get_compiler_args() const;
    Cg_error_context* get_error_context();
    const Cg_error_context* get_error_context() const;
    Cg_explore* get_explorer() const;
    HWLIB::Hw_rc* get_rc() const;
    // Sets the sampler up and enables the texture in every program that reads it.
    void set_texture(CGparameter parameter, unsigned texture) const;
    void connect_to_global(CGeffect effect) const;
    void connect_to_global(CGparameter parameter) const;
    // Computed once and kept.
    const char* get_compiler_version();
    // Writes name + "_error.txt" (the last listing) and name + "_code.txt" (the source).
    void dump_error(const char* name, const char* source) const;
    CGparameter get_global(const char* name) const;

private:
    std::unique_ptr<Cg_context_imp> m_imp;
};

// The version text a compiled program names after "version": the rest of that line after
// one further character; `fallback` when there is none.
std::string version_from_program(const char* compiled, const std::string& fallback);

} // namespace HWSHADER
} // namespace QV

#endif
