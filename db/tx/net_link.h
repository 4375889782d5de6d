// What the database needs to know of the cluster, in one place: it asks the database network
// layer. A host without one, or without a cluster manager, is alone: its own id and the
// synchronizer's are both 1 and the network is not active, so every scope, transaction and
// tag block is made here and nothing is sent.
#pragma once

#include "sched/dbnet/dbnet_manager.h"

#include <cstdint>

namespace QV {
namespace DBTX {

class Net_link {
public:
    explicit Net_link(DBNET::Dbnet_manager* dbnet = nullptr) : m_dbnet(dbnet) {}

    DBNET::Dbnet_manager* get_dbnet() const { return m_dbnet; }
    bool is_network_active() const { return m_dbnet && m_dbnet->is_network_active(); }
    uint32_t get_own_host_id() const { return m_dbnet ? m_dbnet->get_own_id() : 1; }
    uint32_t get_synchronizer_id() const
    {
        return m_dbnet ? m_dbnet->get_global_synchronizer_id() : 1;
    }
    bool is_global_synchronizer() const { return get_own_host_id() == get_synchronizer_id(); }

private:
    DBNET::Dbnet_manager* m_dbnet;
};

} // namespace DBTX
} // namespace QV
