// The transaction layer's debug and warning lines, all under module DB's category DB; a
// process without a logger prints nothing.
#pragma once

#include "base/log/log.h"

namespace QV {
namespace DBTX {

inline void log_debug(const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB, "%s", text);
}

inline void log_debug(const char* format, unsigned int value)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB, format, value);
}

inline void log_debug(const char* format, unsigned int first, unsigned int second)
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB, format, first, second);
}

} // namespace DBTX
} // namespace QV
