/*
 * Forwards partitioning progress text and cut counts to the log's vstat, and drops them silently
 * when no log is set.
 */
#include "geometry/weld/weld_partitioner.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

namespace QV {
namespace WELD {

void log_partition_progress(const char* line)
{
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_WELD, LOG::ILogger::GEO, "%s", line);
}

void log_partition_cuts(unsigned int cuts)
{
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_WELD, LOG::ILogger::GEO, "number of cuts: %u \n", cuts);
}

} // namespace WELD
} // namespace QV
