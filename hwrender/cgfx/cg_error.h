// Where a Cg runtime error came from. The runtime's one process-wide callback gets only the
// runtime context and an error code, so every operation that calls the runtime opens a scope
// on the error context of its Cg context naming its call site (and the effect wrapper or
// material it works on); the handler logs the runtime's text, the last compiler listing and a
// line built from the open scope.
#ifndef HWRENDER_CGFX_CG_ERROR_H
#define HWRENDER_CGFX_CG_ERROR_H

#include "base/attr/type.h"
#include "hwrender/cg/cg_runtime.h"

#include <string>

namespace QV {
namespace HWSHADER {

class Cgfx_shader;
class Cgfx_material;

class Cg_error_context {
public:
    Cg_error_context() { reset(); }
    Cg_error_context(const Cg_error_context&) = delete;
    Cg_error_context& operator=(const Cg_error_context&) = delete;

    void reset();
    // True while a scope is open.
    bool is_valid() const { return m_callsite && *m_callsite; }
    // The texts are not copied; callers pass literals or texts that outlive the scope.
    void set_callsite(const char* callsite, const char* subinfo)
    {
        m_callsite = callsite;
        m_subinfo = subinfo;
    }
    void set_subinfo(const char* subinfo) { m_subinfo = subinfo; }
    void set_cg_param(CGparameter parameter)
    {
        m_cg_param = parameter;
        m_param_info = true;
    }
    void set_parameter_info(const char* name, ATTR::Type_code type)
    {
        m_param_name = name;
        m_param_type = type;
        m_param_info = true;
    }
    void set_shader(const Cgfx_shader* shader)
    {
        m_kind = 1;
        m_object = shader;
    }
    void set_shader(const Cgfx_material* material)
    {
        m_kind = 2;
        m_object = material;
    }
    const Cgfx_shader* fxshader() const { return m_kind == 1 ? static_cast<const Cgfx_shader*>(m_object) : nullptr; }
    const Cgfx_material* fxmaterial() const
    {
        return m_kind == 2 ? static_cast<const Cgfx_material*>(m_object) : nullptr;
    }
    void increment_error_count() { ++m_error_count; }
    int get_error_count() const { return m_error_count; }

    const char* get_callsite() const { return m_callsite; }
    const char* get_subinfo() const { return m_subinfo; }
    bool has_parameter_info() const { return m_param_info; }
    ATTR::Type_code get_parameter_type() const { return m_param_type; }
    const char* get_parameter_name() const { return m_param_name; }
    CGparameter get_cg_param() const { return m_cg_param; }
    int get_kind() const { return m_kind; }

private:
    int m_kind = 0;
    const void* m_object = nullptr;
    const char* m_callsite = "";
    const char* m_subinfo = "";
    int m_error_count = 0;
    bool m_param_info = false;
    ATTR::Type_code m_param_type = ATTR::TYPE_ILLEGAL;
    const char* m_param_name = "";
    CGparameter m_cg_param = nullptr;
};

// Open for the life of the object; its end resets the whole error context.
class Cg_error_scope {
public:
    Cg_error_scope(Cg_error_context& context, const char* callsite, const char* subinfo);
    Cg_error_scope(const Cgfx_shader* shader, const char* callsite, const char* subinfo);
    ~Cg_error_scope();
    Cg_error_scope(const Cg_error_scope&) = delete;
    Cg_error_scope& operator=(const Cg_error_scope&) = delete;

    Cg_error_context* get_context() const { return m_context; }

private:
    void open(int number, int argument, const char* callsite, const char* subinfo);

    Cg_error_context* m_context;
};

// Appends "Caller<site[sub]>", the object part and the parameter part, blank-separated.
void create_infotext(const Cg_error_context& context, std::string& out);

// The handler a Cg context registers, with its implementation as `data`.
void cgErrorHandler(CGcontext context, CGerror error, void* data);

} // namespace HWSHADER
} // namespace QV

#endif
