/*
 * Finds where a named output lies in a shader's output block and which type it has. The built-in
 * layout answers from fixed names; otherwise the question goes to the function's layout.
 * get_output_offset is a shortcut through get_output_info, so both agree on which names exist.
 */
#include "softshader/runtime/shader_eval.h"

#include "softshader/runtime/state_symbols.h"

#include <cstring>

namespace QV {
namespace SWSHADER {

namespace {

// The shared strings are matched by address before their text.
bool is_name(const char* name, const char* shared)
{
    // strcmp needs two real strings; get_output_info turns a null name away before it gets here.
    return name == shared || std::strcmp(name, shared) == 0;
}

std::int32_t builtin_offset(const char* name, bool extended)
{
    if (is_name(name, SHADER::RESULT_STRING))
        return 0;
    if (is_name(name, SHADER::LIGHT_SHADOW_STRING))
        return 16;
    if (!extended)
        return -1;
    const char* const more[4] = {SHADER::DIFFUSE_STRING, SHADER::GLOSSY_STRING, SHADER::SPECULAR_STRING,
                                 SHADER::SUM_STRING};
    for (int k = 0; k < 4; ++k)
        if (is_name(name, more[k]))
            return 32 + 16 * k;
    return -1;
}

} // namespace

std::int32_t Shader_eval::get_output_offset(const char* name, bool declared) const
{
    std::int32_t offset = -1;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    return get_output_info(name, declared, &offset, &type) ? offset : -1;
}

bool Shader_eval::get_output_info(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const
{
    if (!name)
        return false;
    // The built-in layout wins even when a function is set, and ignores `declared`.
    if (builtin) {
        const std::int32_t at = builtin_offset(name, extended);
        if (at < 0)
            return false;
        *offset = at;
        *type = ATTR::TYPE_COLOR;
        return true;
    }
    // Locals take the answer, so the caller's variables change only on success.
    std::int32_t at = -1;
    ATTR::Type_code code = ATTR::TYPE_ILLEGAL;
    if (!function || !function->get_output(name, declared, &at, &code) || at < 0)
        return false;
    *offset = at;
    *type = code;
    return true;
}

} // namespace SWSHADER
} // namespace QV
