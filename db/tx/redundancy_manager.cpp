#include "db/tx/redundancy_manager.h"

#include "db/tx/net_link.h"

namespace QV {
namespace DBTX {

void Redundancy_manager::select_owners(DB::Info* info)
{
    info->add_owner(m_net->get_own_host_id());
}

} // namespace DBTX
} // namespace QV
