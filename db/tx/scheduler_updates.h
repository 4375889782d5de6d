// What the scheduler needs of this database's transactions when a job moves between hosts:
// the updates a transaction received here, sent along with the job, and a wait until the
// updates another host had seen have arrived here.
#pragma once

#include "sched/jobs/cluster_sched.h"

namespace QV {
namespace DBTX {

class Scheduler_updates : public SCHED::Transaction_updates {
public:
    std::vector<DB::Update> get_received_updates(DB::Transaction* transaction) override;
    void wait(DB::Transaction* transaction, DB::Update_list* list) override;
};

// One for the process: it holds nothing of its own.
Scheduler_updates* get_scheduler_updates();

} // namespace DBTX
} // namespace QV
