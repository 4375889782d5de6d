// What the database needs to know of the cluster, in one place. A host without a cluster is
// alone: its own id and the synchronizer's are both 1 and the network is not active, so every
// scope, transaction and tag block is made here and nothing is sent.
#pragma once

#include <cstdint>

namespace QV {
namespace DBTX {

class Net_link {
public:
    virtual ~Net_link() {}
    virtual bool is_network_active() const { return false; }
    virtual uint32_t get_own_host_id() const { return 1; }
    virtual uint32_t get_synchronizer_id() const { return 1; }
    bool is_global_synchronizer() const { return get_own_host_id() == get_synchronizer_id(); }
};

} // namespace DBTX
} // namespace QV
