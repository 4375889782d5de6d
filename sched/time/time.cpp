#include "sched/time/time.h"

#include <unistd.h>

namespace QV {
namespace TIME {

int sleep(Time seconds)
{
    const double microseconds = seconds.get_seconds() * 1000000.0;
    // Converting a negative, huge or NaN double to an unsigned integer is undefined; such
    // times are clamped to the representable range first.
    if (!(microseconds > 0.0))
        return usleep(0);
    const double most = 4294967295.0;
    const useconds_t whole = microseconds >= most ? static_cast<useconds_t>(most)
                                                  : static_cast<useconds_t>(microseconds);
    return usleep(whole);
}

} // namespace TIME
} // namespace QV
