#ifndef IMPEXP_MODULE_TESTS_RENDER_HOST_STATS_H
#define IMPEXP_MODULE_TESTS_RENDER_HOST_STATS_H

// What the road's render hosts tell of their schedulers, asked through the cluster fixture.

#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ROAD {

// The jobs the host has run so far, from its "stats EXECUTED DELEGATED RECEIVED" answer; a
// host that tells no counts fails the test and gives -1.
inline int executed_jobs(QV::NET::MESH::TESTING::Process* host, int id, double limit)
{
    std::istringstream in(QV::NET::MESH::TESTING::Host_cluster::ask(host, "stats", "stats ", limit));
    std::string word;
    int count = -1;
    in >> word >> count;
    EXPECT_GE(count, 0) << "host " << id << " tells no counts";
    return count;
}

} // namespace ROAD

#endif
