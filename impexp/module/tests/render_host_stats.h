#ifndef IMPEXP_MODULE_TESTS_RENDER_HOST_STATS_H
#define IMPEXP_MODULE_TESTS_RENDER_HOST_STATS_H

// What the road's render hosts tell of their schedulers.

#include <sstream>
#include <string>

namespace ROAD {

// The jobs a render host has run so far, from its answer to "stats" ("stats EXECUTED DELEGATED
// RECEIVED"); -1 when the answer holds no counts.
inline int executed_jobs(const std::string& stats_answer)
{
    std::istringstream in(stats_answer);
    std::string word;
    int count = -1;
    in >> word >> count;
    return count;
}

} // namespace ROAD

#endif
