/*
 * Runs one Cg effect from creation through the choice of a technique to the activation of its
 * passes, and offers helpers for identifiers and text. An effect has to be created first, then
 * validate() or set_technique() picks the technique whose passes activate() walks. The current
 * technique and pass are shared by these calls, so a change of technique forgets the pass.
 */
#include "hwrender/cgfx/cgfx_shader.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "base/util/regex.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"

#include <cstdlib>
#include <cstring>

namespace QV {
namespace HWSHADER {

Cgfx_shader::Cgfx_shader(Cg_context* context) : m_context(context) {}

Cgfx_shader::~Cgfx_shader()
{
    if (m_effect)
        cgDestroyEffect(m_effect);
}

bool Cgfx_shader::create_shader(const char* text)
{
    Cg_error_scope scope(this, "Cgfx_s::create()", "");
    // Creation chooses no technique: until one is set, is_valid(true) accepts the effect and
    // is_valid(false) does not.
    m_effect = cgCreateEffect(m_context->get_cgcontext(), text, m_context->get_compiler_args());
    return m_effect != nullptr;
}

bool Cgfx_shader::create_from_file(const char* file)
{
    Cg_error_scope scope(this, "Cgfx_s::create_from_file()", "");
    m_effect = cgCreateEffectFromFile(m_context->get_cgcontext(), file, m_context->get_compiler_args());
    return m_effect != nullptr;
}

bool Cgfx_shader::validate()
{
    Cg_error_scope scope(this, "Cg_fx_s::validate", "");
    LOG::ILogger* log = LOG::mod_log;
    // Every technique is validated before one is picked, because the second loop reads the result
    // Cg keeps with each. If the first of three fails, it gets warning 17 and the second, if
    // valid, becomes current.
    for (CGtechnique t = cgGetFirstTechnique(m_effect); t; t = cgGetNextTechnique(t))
        if (!cgValidateTechnique(t) && log)
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 17, "Technique %s did not validate. Skipping.",
                         cgGetTechniqueName(t) ? cgGetTechniqueName(t) : "");
    for (CGtechnique t = cgGetFirstTechnique(m_effect); t; t = cgGetNextTechnique(t))
        if (cgIsTechniqueValidated(t)) {
            m_technique = t;
            return true;
        }
    if (log)
        log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 12, "No valid techniques in effect");
    m_technique = nullptr;
    return false;
}

bool Cgfx_shader::set_technique(const char* name)
{
    const char* wanted = name ? name : "";
    CGtechnique t = cgGetNamedTechnique(m_effect, wanted);
    const bool found = t != nullptr;
    if (!found) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->error(SYSTEM::M_HWSH, LOG::ILogger::GPU, 20, "Couldn't find technique %s", wanted);
        // The fallback still counts as a failure for the caller: a technique is set, but the
        // result is false.
        t = cgGetFirstTechnique(m_effect);
    }
    // A pass belongs to its technique, so it is dropped when the technique changes; choosing the
    // same one again keeps it.
    if (t != m_technique) {
        m_technique = t;
        m_pass = nullptr;
    }
    return found;
}

bool Cgfx_shader::activate(int index, bool* more_passes)
{
    CGpass pass = cgGetFirstPass(m_technique);
    // The walk starts at the first pass, not at the current one, so a caller counts 0, 1, 2. In a
    // technique of three passes, index 2 takes two steps to the third and reports no more; -2 does
    // the same. Without a current pass, any index gives the first.
    if (m_pass && index != 0) {
        const long steps = std::labs(static_cast<long>(index));
        for (long i = 0; i < steps && pass; ++i)
            pass = cgGetNextPass(pass);
    }
    // Stored even when null: after running past the end no pass is current, and the next call
    // begins at the first again. In that case more_passes is left unwritten.
    m_pass = pass;
    if (!pass)
        return false;
    cgSetPassState(pass);
    if (more_passes)
        *more_passes = cgGetNextPass(pass) != nullptr;
    return true;
}

// A named technique that exists but did not validate is never drawn with, and its first pass,
// not the one after the pass current before, is the one made current.
bool Cgfx_shader::activate(const char* name)
{
    const char* wanted = name ? name : "";
    CGtechnique t = cgGetNamedTechnique(m_effect, wanted);
    if (!t) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->error(SYSTEM::M_HWSH, LOG::ILogger::GPU, 20, "Couldn't find technique %s", wanted);
        return false;
    }
    if (!cgIsTechniqueValidated(t))
        return false;
    if (t != m_technique) {
        m_technique = t;
        m_pass = nullptr;
    }
    return activate(0, nullptr);
}

void Cgfx_shader::deactivate()
{
    // The pass stays recorded after its state is reset, so a later nonzero index still counts from
    // the first pass. The profiles are disabled even when no pass was current.
    if (m_pass)
        cgResetPassState(m_pass);
    cgGLDisableProfile(m_context->get_vertex_profile());
    cgGLDisableProfile(m_context->get_fragment_profile());
}

void Cgfx_shader::set_matrix()
{
    if (!m_effect)
        return;
    Cg_error_scope scope(this, "Cg_fx_s::set_matrix", "");
    // Parameters are found by semantic, so an effect may name them freely, and a semantic it lacks
    // is skipped. The values come from the OpenGL matrices at the moment of the call, so those
    // must be loaded before it.
    static const struct {
        const char* semantic;
        CGGLmatrix matrix;
        CGGLmatrix transform;
    } rows[] = {
        {"ModelViewProjection", CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_IDENTITY},
        {"ModelView", CG_GL_MODELVIEW_MATRIX, CG_GL_MATRIX_IDENTITY},
        {"ModelViewIT", CG_GL_MODELVIEW_MATRIX, CG_GL_MATRIX_INVERSE_TRANSPOSE},
        {"ModelViewInverse", CG_GL_MODELVIEW_MATRIX, CG_GL_MATRIX_INVERSE},
    };
    for (const auto& r : rows)
        if (CGparameter p = cgGetEffectParameterBySemantic(m_effect, r.semantic)) {
            scope.get_context()->set_cg_param(p);
            cgGLSetStateMatrixParameter(p, r.matrix, r.transform);
        }
}

void Cgfx_shader::compile()
{
    Cg_error_scope scope(this, "Cgfx_s::compile()", "");
    for (CGpass p = cgGetFirstPass(m_technique); p; p = cgGetNextPass(p))
        for (CGstateassignment a = cgGetFirstStateAssignment(p); a; a = cgGetNextStateAssignment(a))
            if (CGprogram program = cgGetProgramStateAssignmentValue(a)) {
                cgCompileProgram(program);
                const char* source = cgGetProgramString(program, CG_PROGRAM_SOURCE);
                // Each program overwrites the text of the one before, so get_source() returns the
                // last program compiled, not a collection.
                m_source = source ? source : "";
            }
}

CGparameter Cgfx_shader::get_ambr_root()
{
    CGpass pass = cgGetFirstPass(cgGetFirstTechnique(m_effect));
    if (!pass)
        return nullptr;
    // The root is looked up only if the very first state assignment of the first technique's first
    // pass holds a program; the current technique plays no part.
    CGstateassignment a = cgGetFirstStateAssignment(pass);
    if (!a || !cgGetProgramStateAssignmentValue(a))
        return nullptr;
    return cgGetNamedEffectParameter(m_effect, "AmbrelRoot");
}

namespace DETAIL {

bool valid_identifier(const char* text)
{
    static const REGEX::Regex pattern("^[A-Za-z_][A-Za-z_0-9]*$", 0);
    REGEX::regmatch_t match[1];
    // Null and empty text are both rejected, as is a leading digit: "_a1" passes and "1a" does
    // not.
    return text && pattern && pattern.match(text, match);
}

std::string fix_identifier(const char* text)
{
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const std::string rest = first + "0123456789";
    std::string out = text ? text : "";
    // Replacement is one for one, so the length stays and "2d-map" becomes "_d_map". Different
    // inputs can meet in one result, as "a-b" and "a.b" do, and empty text stays empty.
    for (size_t i = 0; i < out.size(); ++i)
        if ((i == 0 ? first : rest).find(out[i]) == std::string::npos)
            out[i] = '_';
    return out;
}

void replace_string(std::string& text, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern is found at every position, so the loop below would never end.
    if (pattern.empty())
        return;
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        // Stepping over the inserted text keeps a replacement that contains the pattern from being
        // matched again: "a" to "aa" turns "aba" into "aabaa" and stops.
        at += replacement.size();
    }
}

} // namespace DETAIL

} // namespace HWSHADER
} // namespace QV
