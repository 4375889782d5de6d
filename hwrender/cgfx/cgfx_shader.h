// One CgFX effect: created from text or a file with its Cg context's compiler arguments, its
// techniques validated and the first valid one kept, and one pass of it current at a time.
#ifndef HWRENDER_CGFX_CGFX_SHADER_H
#define HWRENDER_CGFX_CGFX_SHADER_H

#include "hwrender/cg/cg_runtime.h"

#include <string>

namespace QV {
namespace HWSHADER {

class Cg_context;

class Cgfx_shader {
public:
    explicit Cgfx_shader(Cg_context* context);
    ~Cgfx_shader();
    Cgfx_shader(const Cgfx_shader&) = delete;
    Cgfx_shader& operator=(const Cgfx_shader&) = delete;

    bool create_shader(const char* text);
    bool create_from_file(const char* file);
    bool validate();
    // A null name counts as the empty name; an unknown name takes the first technique.
    bool set_technique(const char* name);
    // Pass 0 is the first; another index counts from the first pass while one is current.
    bool activate(int pass, bool* more_passes);
    // Takes the technique and makes its first pass current; false for an unknown or an
    // unvalidated technique.
    bool activate(const char* technique);
    void deactivate();
    void set_matrix();
    void compile();
    CGparameter get_ambr_root();
    const char* get_source() const { return m_source.c_str(); }
    bool is_valid(bool loose) const { return m_effect && (loose || m_technique); }
    CGeffect get_effect() { return m_effect; }
    Cg_context* get_context() const { return m_context; }
    CGpass get_current_pass() const { return m_pass; }
    CGtechnique get_current_technique() const { return m_technique; }

private:
    Cg_context* const m_context;
    CGeffect m_effect = nullptr;
    CGpass m_pass = nullptr;
    CGtechnique m_technique = nullptr;
    std::string m_source;
};

namespace DETAIL {
bool valid_identifier(const char* text);
std::string fix_identifier(const char* text);
// Replaces every occurrence from left to right; the search resumes after the replacement.
void replace_string(std::string& text, const std::string& pattern, const std::string& replacement);
} // namespace DETAIL

} // namespace HWSHADER
} // namespace QV

#endif
