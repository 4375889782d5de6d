/*
 * Turns a driver's GLSL compile log into messages with source excerpts, in two passes over the
 * log's lines. The first pass picks one pattern from a table, by the first line that fits one; the
 * second hands that pattern to a message context, which writes to the caller's receiver. The
 * form's enum value doubles as the index into the table, so the two must keep the same order. If
 * no line fits a pattern, the work ends after the first pass and the receiver gets nothing.
 */
#include "opengl/glsl/hwshd_glsl_log.h"

#include "base/util/regex.h"
#include "shaderdb/shaderdb_utils.h"

namespace QV {
namespace HWSHADER {

namespace {

// Anchored at the start of the line: unanchored, the NVIDIA form would also match the
// "3(22):" inside Mesa's "0:3(22):" and take the column for the line.
const char* const PATTERNS[] = {
    "^[[:space:]]*[0-9]+:([0-9]+)[(][0-9]+[)][[:space:]]*:",
    "^[[:space:]]*[0-9]+[(]([0-9]+)[)][[:space:]]*:",
    "^[[:space:]]*[A-Za-z]+:[[:space:]]*[0-9]+:([0-9]+):",
};

class Form_finder : public STRING::I_line_receiver {
public:
    Form_finder()
    {
        for (int i = 0; i < 3; ++i)
            m_patterns[i].reset(PATTERNS[i], REGEX::RX_EXTENDED);
    }
    void operator()(const char* line) const override
    {
        if (m_form != GLSL_LOG_NONE || !line)
            return;
        // For "0(12) : error C1008", pattern 0 fails because no colon follows the first number;
        // pattern 1 matches, so the form is 1 and its group holds 12.
        for (int i = 0; i < 3; ++i)
            if (m_patterns[i] && m_patterns[i].match(line, nullptr)) {
                m_form = Glsl_log_form(i);
                return;
            }
    }
    Glsl_log_form form() const { return m_form; }

private:
    REGEX::Regex m_patterns[3];
    mutable Glsl_log_form m_form = GLSL_LOG_NONE;
};

} // namespace

const char* glsl_log_pattern(Glsl_log_form form)
{
    return form >= GLSL_LOG_MESA && form < GLSL_LOG_NONE ? PATTERNS[form] : nullptr;
}

Glsl_log_form find_glsl_log_form(const char* log)
{
    Form_finder finder;
    STRING::split_lines(log, finder);
    return finder.form();
}

void analyse_compile_log(const char* log, const char* source,
                         const STRING::I_line_receiver& receiver)
{
    if (!log || !source)
        return;
    const char* pattern = glsl_log_pattern(find_glsl_log_form(log));
    if (!pattern)
        return;
    SHADERDB::LOGGING_HELPER::Compiler_message_context context(pattern, nullptr, receiver,
                                                               source, 2);
    context.set_message_prefix("GLSL compiler error:  ");
    STRING::split_lines(log, context);
    context.finish();
}

} // namespace HWSHADER
} // namespace QV
