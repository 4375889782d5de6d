/*
 * Forwards a shader's messages to the process logger and filters the numbered warnings by a
 * per-kind switch. A numbered warning passes its switch, is turned into text with its optional
 * detail, and then leaves through the plain warning call, so both sorts reach the logger in the
 * same form. When there is no logger, the message is dropped.
 */
#include "softshader/runtime/shader_log.h"

#include "base/log/log.h"

#include <string>

namespace QV {
namespace SWSHADER {

namespace {

const SYSTEM::Module_id swsh = SYSTEM::M_SWSH;
const LOG::ILogger::Category rend = LOG::ILogger::REND;

const char* kind_text(int kind)
{
    switch (kind) {
    case Shader_log::WARNING_INVALID_TEXTURE: return "tried to access invalid texture!";
    case Shader_log::WARNING_INVALID_TEXTURE_COORDINATE:
        return "invalid texture coordinate for lookup (NaN or inf)!";
    case Shader_log::WARNING_UNNORMALIZED_NORMAL: return "setting unnormalized normal!";
    case Shader_log::WARNING_DEGENERATE_NORMALS: return "encountered degenerate shading normals!";
    case Shader_log::WARNING_MISSING_SHADER:
        return "Encountered geometry without a shader! Maybe the\nappropriate shader declaration "
               "file has not been included?";
    default: return "unknown warning type for Shader_log!";
    }
}

// The bound equals the length of m_enabled; both have to grow together with the warning kinds, or
// a new kind could not be switched off.
bool has_switch(int kind)
{
    return kind >= 0 && kind < 7;
}

} // namespace

void Shader_log::error(const char* message)
{
    if (LOG::mod_log)
        LOG::mod_log->error(swsh, rend, 2, "Korvid: %s", message ? message : "");
}

void Shader_log::warning(const char* message)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(swsh, rend, 1, "Korvid: %s", message ? message : "");
}

void Shader_log::info(const char* message)
{
    if (LOG::mod_log)
        LOG::mod_log->info(swsh, rend, "Korvid: %s", message ? message : "");
}

void Shader_log::progress(const char* message)
{
    if (LOG::mod_log)
        LOG::mod_log->progress(swsh, rend, 1, "Korvid: %s", message ? message : "");
}

void Shader_log::warning(Warning_type kind, const char* detail)
{
    if (!get_warning_enabled(kind))
        return;
    std::string text = kind_text(kind);
    if (detail)
        text += std::string(" (\"") + detail + "\")";
    warning(text.c_str());
}

void Shader_log::warning_once(Warning_type kind, const char* detail)
{
    // The report comes first because switching the kind off beforehand would silence this one too;
    // a kind without a switch is reported on every call.
    warning(kind, detail);
    set_warning_enabled(kind, false);
}

void Shader_log::set_warning_enabled(Warning_type kind, bool enabled)
{
    if (has_switch(kind))
        m_enabled[kind] = enabled;
}

bool Shader_log::get_warning_enabled(Warning_type kind) const
{
    // The range test short-circuits: kind 7 yields true without reading past the end of the array.
    return !has_switch(kind) || m_enabled[kind];
}

} // namespace SWSHADER
} // namespace QV
