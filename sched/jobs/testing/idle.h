// Waits until no thread of the scheduler counts as active: workers woken for work that was
// already taken still count until they fall asleep again. False when that never happens,
// which means the active count lost its balance.
#pragma once

#include "sched/jobs/sched_impl.h"

#include <chrono>
#include <thread>

namespace QV {
namespace SCHED {
namespace TESTING {

inline bool settles_idle(Sched_impl* scheduler)
{
    for (int i = 0; i < 10000; ++i) {
        if (scheduler->get_active_thread_size() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace TESTING
} // namespace SCHED
} // namespace QV
