// One group of hosts as the data module describes it to the cluster manager: where the host
// listens, the group address or the unicast hosts, bandwidths, heartbeat and the values the
// cluster module alone interprets. The data module fills two, the global group and the
// cluster group, and hands both to create_cluster_manager.
#ifndef SCHED_NET_GROUP_PARAMETERS_H
#define SCHED_NET_GROUP_PARAMETERS_H

#include "base/system/module.h"
#include "sched/msg/address.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace QV {
namespace MSG {
class Selector;
}
namespace NET {

class Message_logger;

struct Net_group_parameters {
    // "<platform version>-64" on a 64-bit platform, else "-32".
    Net_group_parameters()
    {
        const char* os = SYSTEM::Module::get_platform_os();
        const char* version = SYSTEM::Module::get_platform_version();
        std::snprintf(platform, sizeof platform, "%s-%s", version ? version : "",
                      os && std::strstr(os, "-64") ? "64" : "32");
    }

    char platform[128];
    MSG::Selector* selector = nullptr;
    MSG::Address local_address;
    MSG::Address group_address;
    uint32_t max_bandwidth = 1000000;
    uint32_t min_bandwidth = 10000;
    uint32_t start_bandwidth = 1000000;
    uint64_t max_packet_size = 1472;
    double heartbeat = 0.1;
    uint64_t group_value_1 = 100000;
    double group_value_2 = 1.0;
    uint32_t retention = 3;
    uint32_t group_value_3 = 0;
    uint32_t group_value_4 = 50;
    double group_value_5 = 3.0;
    double group_value_6 = 0.6;
    uint32_t group_value_7 = 8000;
    uint32_t group_value_8 = 0;
    bool group_value_9 = true;
    Message_logger* message_logger = nullptr;
    uint64_t group_bytes_1 = 4194304;
    uint64_t group_bytes_2 = 4194304;
    bool net_timeout = true;
    std::set<MSG::Address> hosts;
    bool use_tcp = false;
    bool use_discovery = false;
    uint32_t compression_level = 0;
    uint32_t net_count = 1;
};

} // namespace NET
} // namespace QV

#endif
