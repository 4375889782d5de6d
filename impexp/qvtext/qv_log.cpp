/*
 * Formats messages and sends them to the log module at the matching severity. qv_log also counts
 * each message in the context, prefixes the file and line being read, and limits repeats of
 * certain warnings, while qv_module_log needs no context. Both drop unknown levels and finish in
 * emit.
 */
#include "impexp/qvtext/qv_log.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvtext/qv_context.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// The text goes through "%s" because it is already formatted and may contain percent signs.
void emit(Log_level level, int number, const std::string& text)
{
    switch (level) {
    case LOG_ERROR:
        mod_log->error(SYSTEM::M_IQV, ILogger::IO, number, "%s", text.c_str());
        break;
    case LOG_WARNING:
        mod_log->warning(SYSTEM::M_IQV, ILogger::IO, number, "%s", text.c_str());
        break;
    case LOG_PROGRESS:
        mod_log->progress(SYSTEM::M_IQV, ILogger::IO, number, "%s", text.c_str());
        break;
    case LOG_INFO:
        mod_log->info(SYSTEM::M_IQV, ILogger::IO, "%s", text.c_str());
        break;
    case LOG_DEBUG:
        mod_log->debug(SYSTEM::M_IQV, ILogger::IO, "%s", text.c_str());
        break;
    }
}

} // namespace

void qv_module_log(Log_level level, int number, const char* format, ...)
{
    if (level < LOG_ERROR || level > LOG_DEBUG || !mod_log)
        return;
    char body[6000];
    va_list args;
    va_start(args, format);
    // Longer text is cut to fit the buffer, with its terminator.
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    emit(level, number, body);
}

bool is_in_whitelist(Log_level level, int number)
{
    if (level != LOG_WARNING)
        return false;
    return number == 2 || number == 86 || number == 148 || number == 149 || number == 790;
}

void qv_log(Context& context, Log_level level, int number, const char* format, ...)
{
    if (level < LOG_ERROR || level > LOG_DEBUG)
        return;
    // Counted before the log module is tested, so the context's tally does not depend on logging.
    const int count = context.issue_msg(level, number);
    if (!mod_log)
        return;
    if (is_in_whitelist(level, number)) {
        // Counts below 5 print normally, 5 prints the notice and then the message, and higher ones
        // print nothing.
        if (count > 5)
            return;
        if (count == 5)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 4,
                             "The next message was already issued %d times will now be issued "
                             "for the last time.",
                             5);
    }
    std::string text;
    // With no file open the message has no prefix.
    if (const File_description* file = context.top_file()) {
        text = file->file ? file->file->get_path() : std::string();
        if (text.empty())
            text = "[stdin]";
        char where[100];
        std::snprintf(where, sizeof where, ", %d: ", file->line - 1);
        text += where;
    }
    char body[6000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    text += body;
    emit(level, number, text);
}

// Both bounds are strict and absolute: 1.0 and 1.00005 match, 1.0 and 1.001 do not. A NaN matches
// nothing.
bool equal(float a, float b)
{
    const float tolerance = 1e-4f;
    return b > a - tolerance && a + tolerance > b;
}

} // namespace IMPQV
} // namespace QV
