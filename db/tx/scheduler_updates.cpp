/*
 * Both calls are forwarded to the real transaction behind the given one; where there is none, the
 * result is an empty list or an immediate return.
 */
#include "db/tx/scheduler_updates.h"

#include "db/core/transaction.h"
#include "db/tx/transaction_impl.h"

namespace QV {
namespace DBTX {

std::vector<DB::Update> Scheduler_updates::get_received_updates(DB::Transaction* transaction)
{
    Transaction_impl* real = transaction ? transaction->get_real_transaction() : nullptr;
    return real ? real->get_received_updates() : std::vector<DB::Update>();
}

void Scheduler_updates::wait(DB::Transaction* transaction, DB::Update_list* list)
{
    if (Transaction_impl* real = transaction ? transaction->get_real_transaction() : nullptr)
        real->wait(list);
}

Scheduler_updates* get_scheduler_updates()
{
    // Constructed on the first call, which the language makes thread-safe; callers must not delete
    // the returned pointer.
    static Scheduler_updates updates;
    return &updates;
}

} // namespace DBTX
} // namespace QV
