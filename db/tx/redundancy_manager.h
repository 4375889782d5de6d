// Chooses the hosts that keep a copy of each version. A host alone keeps all its versions.
#pragma once

#include "db/core/info.h"

namespace QV {
namespace DBTX {

class Net_link;

class Redundancy_manager {
public:
    Redundancy_manager(Net_link* net, unsigned int redundancy_level)
        : m_net(net), m_redundancy_level(redundancy_level)
    {
    }
    void select_owners(DB::Info* info);
    unsigned int get_redundancy_level() const { return m_redundancy_level; }
    bool are_transfers_pending() const { return false; }

private:
    Net_link* m_net;
    unsigned int m_redundancy_level;
};

} // namespace DBTX
} // namespace QV
