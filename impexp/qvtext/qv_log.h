// Messages of the text scene grammar, prefixed with the file and line being read, and the
// repeat limit that keeps a scene full of one unsupported statement from flooding the log.
#ifndef IMPEXP_QVTEXT_QV_LOG_H
#define IMPEXP_QVTEXT_QV_LOG_H

namespace QV {
namespace IMPQV {

class Context;

enum Log_level { LOG_ERROR = 0, LOG_WARNING = 1, LOG_PROGRESS = 2, LOG_INFO = 3, LOG_DEBUG = 4 };

// "<file>, <line>: <text>" at the level's severity; numbers are passed on for the first three
// levels. A whitelisted message is logged at most six times per context.
void qv_log(Context& context, Log_level level, int message_number, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool is_in_whitelist(Log_level level, int message_number);
// The same without a file being read: the builders' own messages.
void qv_module_log(Log_level level, int message_number, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Equal within 1e-4, in float arithmetic.
bool equal(float a, float b);

} // namespace IMPQV
} // namespace QV

#endif
