// Read-only views of the scheduler for its administration pages.
#include "sched/jobs/sched_impl.h"

#include <algorithm>

namespace QV {
namespace SCHED {

std::vector<Sched_impl::Job_row> Sched_impl::job_map_rows(Job_status status, size_t start,
                                                         size_t count)
{
    // The records are copied out under the map lock and read each under its own lock, which
    // comes before the map lock.
    std::vector<Job_ref> records;
    {
        std::lock_guard<Brief_mutex> hold(m_map_lock);
        records.reserve(m_job_map.size());
        m_job_map.for_each([&records](uint64_t, const Job_ref& record) {
            records.push_back(record);
        });
    }
    // By creation transaction, then tag. Live transaction ids lie within half the counter's
    // range, so their signed distances from any one of them keep their order, and sorting by
    // those numbers is sound even for ids that do not.
    if (!records.empty()) {
        const MATH::Wrap_counter reference = records.front()->m_transaction_id;
        std::sort(records.begin(), records.end(),
                  [reference](const Job_ref& a, const Job_ref& b) {
                      const int32_t da = a->m_transaction_id.distance_from(reference);
                      const int32_t db = b->m_transaction_id.distance_from(reference);
                      if (da != db)
                          return da < db;
                      return a->m_tag.get_uint() < b->m_tag.get_uint();
                  });
    }
    std::vector<Job_row> rows;
    size_t skipped = 0;
    for (const Job_ref& record : records) {
        if (rows.size() >= count)
            break;
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        if (record->m_status != status)
            continue;
        if (skipped < start) {
            ++skipped;
            continue;
        }
        const Job* job = record->m_job;
        rows.push_back({record->m_tag, record->m_transaction_id, record->m_status,
                        job != nullptr, job && job->get_needs_gpu(), job && job->get_islocal(),
                        record->m_schedule_host, record->m_exec_host, record->m_exec_done_host,
                        record->m_delegated_to, record->m_delegated_from});
    }
    return rows;
}

} // namespace SCHED
} // namespace QV
