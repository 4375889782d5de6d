// Waits until no thread of the scheduler counts as active: workers woken for work that was
// already taken still count until they fall asleep again. False when that never happens,
// which means the active count lost its balance.
#pragma once

#include "base/thread/testing/eventually.h"
#include "sched/jobs/sched_impl.h"

namespace QV {
namespace SCHED {
namespace TESTING {

inline bool settles_idle(Sched_impl* scheduler)
{
    return THREAD::TESTING::eventually([scheduler] {
        return scheduler->get_active_thread_size() == 0;
    });
}

} // namespace TESTING
} // namespace SCHED
} // namespace QV
