/*
 * Spreads the fragments of a job over the hosts, runs them and gathers their results. On the
 * originating host execute_fragmented runs a job locally or through run_distributed, which files
 * an execution, sends requests, runs its own share, waits for the remote one and then runs here
 * what was given up. On a receiving host take_delegation queues a record that batches results
 * back, refuses the request, or leaves it held until its transaction is known. m_lock guards the
 * tables of executions, delegations, held requests and registered jobs; cancellation finds its
 * jobs in the last of these.
 */
#include "db/frag/fragment_scheduler.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/thread/thread.h"
#include "db/core/transaction.h"
#include "sched/dbnet/messages.h"
#include "sched/jobs/sched_impl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace QV {
namespace DBTX {

namespace {

// Declared apart from its definition because GCC does not accept the attribute on a definition.
// With it the compiler checks the arguments against the format.
void log_debug(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void log_debug(const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 255 characters and the terminating zero.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Passed on as an argument of "%s", so that a percent sign in the finished text is not read as
    // a format again.
    LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB, "%s", text);
}

SCHED::Job_execution_context calling_thread_context()
{
    SCHED::Job_execution_context context;
    context.thread_id = static_cast<uint32_t>(THREAD::Thread_attr::get_thread_id());
    return context;
}

// Runs one fragment through the worker when there is one; otherwise on the calling thread, with a
// context that names that thread. A null job is skipped.
void run_fragment(SCHED::Worker_thread* worker, DB::Fragmented_job* job,
                  DB::Transaction* transaction, uint64_t index, uint64_t count)
{
    if (!job)
        return;
    if (worker) {
        worker->execute_fragment(transaction, job, index, count);
        return;
    }
    const SCHED::Job_execution_context context = calling_thread_context();
    job->execute_fragment(transaction, index, count, &context);
}

// The wire carries indexes and counts as 32-bit numbers: a request names each fragment once,
// in increasing order, and all of them lie inside the execution.
const char* check_indexes(const std::vector<uint32_t>& indexes, uint32_t count)
{
    // With a count of 4, the indexes 1, 3 pass; 1, 1 and 3, 1 are refused as overlapping, and 4 is
    // out of range. Because the order must rise strictly, comparing neighbours is enough to rule
    // out duplicates.
    if (count == 0)
        return "no fragments";
    if (indexes.empty())
        return "no fragment indexes";
    if (indexes.size() > count)
        return "more fragment indexes than fragments";
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (indexes[i] >= count)
            return "a fragment index out of range";
        if (i > 0 && indexes[i] <= indexes[i - 1])
            return "overlapping fragment indexes";
    }
    return nullptr;
}

// A report with this bit in its first reserved byte names fragments that never ran on its
// sender (it could not read the job, has no workers, or does not know the transaction any
// more): the originating host runs them itself. Reports of results leave the byte 0, so a
// result of no bytes still stands for a fragment that ran, and a host that ignores the byte
// takes such a report as before.
const uint8_t NOT_RUN_FLAG = 0x80;

bool is_not_run_report(const MSG::Iovector* message)
{
    MSG::Iovector_ref flat(message->flatten());
    // The size is tested first, because the first block must have a second byte before that byte
    // can be read.
    return flat->size(0) >= 2 && (static_cast<uint8_t>(flat->data(0)[1]) & NOT_RUN_FLAG) != 0;
}

} // namespace

void Local_active_job::execute_fragment(SCHED::Worker_thread* worker,
                                        DB::Transaction* transaction, uint64_t index,
                                        uint64_t count)
{
    run_fragment(worker, m_job, transaction, index, count);
}

// Translates a position in a list of fragments into the fragment's real number, and passes the job
// the full count instead of the list's length. With the list 3, 7 and a total of 10, position 1
// runs fragment 7 of 10.
void Repetion_job::execute_fragment(SCHED::Worker_thread* worker, DB::Transaction* transaction,
                                    uint64_t index, uint64_t)
{
    if (!m_list || index >= m_list->size())
        return;
    run_fragment(worker, m_job, transaction, (*m_list)[index], m_total);
}

// Members are initialised in the order in which the class declares them, so m_remaining must stay
// declared before m_indexes: it needs the size of indexes before the move empties it.
Delegated_active_job::Delegated_active_job(uint32_t execution_id, uint32_t sender,
                                           Fragment_scheduler* owner, uint64_t count,
                                           std::unique_ptr<DB::Fragmented_job> job,
                                           std::vector<uint32_t> indexes,
                                           STLEXT::Intrusive_ptr<DB::Transaction> transaction)
    : m_execution_id(execution_id), m_sender(sender), m_owner(owner), m_count(count),
      m_remaining(indexes.size()), m_job(std::move(job)), m_indexes(std::move(indexes)),
      m_transaction(std::move(transaction))
{
}

Delegated_active_job::~Delegated_active_job()
{
    // The job goes before the transaction it ran in.
    m_job.reset();
}

// Runs the k-th delegated fragment, serializes its result and queues it for the originating host.
// The thread that brings m_remaining to 0 also ends the record, so no other thread may touch a
// member once it has left the second locked block.
void Delegated_active_job::execute_fragment(SCHED::Worker_thread* worker,
                                            DB::Transaction* transaction, uint64_t k, uint64_t)
{
    {
        // Only the first fragment waits for the updates the originating host had seen; the
        // others wait behind the lock until they are here.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_updates_awaited) {
            Fragment_host* host = m_owner->get_host();
            if (host)
                host->wait_for_updates(m_transaction.get(), &m_updates);
            m_updates_awaited = true;
        }
    }
    const uint64_t index = k < m_indexes.size() ? m_indexes[k] : 0;
    SERIAL::Buffer_serializer serializer;
    if (worker) {
        worker->execute_fragment_remote(&serializer, transaction, m_job.get(), index, m_count);
    } else {
        const SCHED::Job_execution_context context = calling_thread_context();
        m_job->execute_fragment_remote(&serializer, transaction, index, m_count, &context);
    }
    bool last;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Called before the count goes down, so the callee still sees this fragment in
        // m_remaining. With three fragments it sees 3, 2 and 1, and the 1 makes it send whatever
        // is queued.
        m_owner->handle_finished_job(this, m_sender, &serializer, m_execution_id, index);
        --m_remaining;
        last = m_remaining == 0;
    }
    // Outside the lock, because delegated_finished deletes the record and the mutex with it.
    if (last)
        m_owner->delegated_finished(this);
}

Fragment_scheduler::Fragment_scheduler(SCHED::IScheduler* scheduler, Fragment_host* host)
    : m_scheduler(scheduler), m_host(host)
{
}

// Waits until every delegated record has been deleted, since a record calls back into this object
// through its owner pointer. The wait gives m_lock up meanwhile, which delegated_finished needs to
// report its end.
Fragment_scheduler::~Fragment_scheduler()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_held.clear();
    m_delegated_done.wait(hold, [this] { return m_delegated.empty(); });
    m_executions.clear();
    m_jobs.clear();
}

// Runs all fragments of job and returns when they are done. An empty job counts as run; without a
// scheduler the answer is false. While the fragments run, the job is registered under the
// transaction's id, which is how a cancellation reaches it.
bool Fragment_scheduler::execute_fragmented(DB::Transaction* transaction,
                                            DB::Fragmented_job* job, uint64_t count)
{
    if (count == 0)
        return true;
    SCHED::IScheduler* scheduler = m_scheduler.load();
    if (!scheduler)
        return false;
    const MATH::Wrap_counter id = transaction->get_id();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.emplace(job, id);
    }
    bool ran;
    // The wire counts fragments in 32 bits: a larger job stays here.
    if (job->is_local_only() || !m_host || m_host->get_nr_of_hosts() <= 1 ||
        count > 0xFFFFFFFFu) {
        Local_active_job adapter(job);
        ran = scheduler->execute_fragmented(transaction, &adapter, count, true);
    } else {
        ran = run_distributed(scheduler, transaction, job, count);
    }
    // A cancellation has unregistered it already.
    std::lock_guard<std::mutex> hold(m_lock);
    // The same job may be registered for several transactions, so the id has to match as well, and
    // one entry is removed for the one added above.
    auto range = m_jobs.equal_range(job);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == id) {
            m_jobs.erase(it);
            break;
        }
    return ran;
}

// Assigns each fragment to a host, sends the remote ones away, runs its own and then waits. A
// remote fragment leaves PENDING once, as RECEIVED or as GIVEN_UP, and integrated counts both
// kinds until it reaches remote_count. Given-up fragments then run here as a second local pass.
bool Fragment_scheduler::run_distributed(SCHED::IScheduler* scheduler,
                                         DB::Transaction* transaction, DB::Fragmented_job* job,
                                         uint64_t count)
{
    // These go along with every request, so that a receiving host can wait for the updates this
    // host had already seen before its first fragment reads the database.
    const std::vector<DB::Update> updates = m_host->get_received_updates(transaction);
    const uint32_t execution_id = m_next_execution_id.fetch_add(1);
    const uint32_t own = m_host->get_own_id();

    // Lives on this stack frame while m_executions points to it. The method therefore must not
    // return before the remote fragments are accounted for and the entry is erased.
    Remote_active_job execution;
    execution.transaction = transaction;
    execution.count = count;
    execution.job = job;
    // Every fragment starts out as this host's own, so a choice of 0 or of a host that is no
    // member needs no handling of its own below.
    execution.host_of.assign(count, own);
    execution.state.assign(count, Remote_active_job::PENDING);
    // A host the job or the scheduler names that is no member would never answer: its
    // fragments run here instead.
    if (job->implements_fragment_to_host_assignment()) {
        std::vector<unsigned int> chosen(count, own);
        job->assign_fragments_to_hosts(chosen.data(), count);
        for (uint64_t i = 0; i < count; ++i)
            if (chosen[i] != 0 && m_host->is_member(chosen[i]))
                execution.host_of[i] = chosen[i];
    } else {
        const bool gpu = job->needs_gpu();
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t best = scheduler->get_best_host(gpu);
            if (best != 0 && m_host->is_member(best))
                execution.host_of[i] = best;
        }
    }
    // With own host 1 and host_of 1, 2, 2, 1, 1, host 1 gets fragments 0, 3, 4 and host 2 gets 1,
    // 2; remote_count is then 2. Filling the lists in rising order gives the strictly increasing
    // indexes that check_indexes demands on the other side.
    for (uint64_t i = 0; i < count; ++i)
        execution.assignment[execution.host_of[i]].push_back(static_cast<uint32_t>(i));
    execution.own = execution.assignment[own];
    execution.remote_count = count - execution.own.size();

    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Filed before the requests go out, so that a quick answer finds its execution. From here
        // on membership_callback sees the execution too; a host that left earlier is caught by the
        // loop below. The PENDING test keeps a fragment found by both from being counted twice.
        m_executions[execution_id] = &execution;
        // A host that left while the fragments were given out is not heard of again.
        for (auto& entry : execution.assignment)
            if (entry.first != own && !m_host->is_member(entry.first))
                for (uint32_t f : entry.second)
                    if (execution.state[f] == Remote_active_job::PENDING) {
                        execution.state[f] = Remote_active_job::GIVEN_UP;
                        ++execution.integrated;
                        execution.repetition.push_back(f);
                    }
        check_complete_locked(&execution);
    }

    if (execution.remote_count != 0) {
        SERIAL::Buffer_serializer serializer;
        // The job is serialized once. The same request serves all hosts, and just the list of
        // fragment indexes changes between sends.
        serializer.serialize(job, false);
        DBNET::Fragment_delegate_req request;
        request.transaction_id = transaction->get_id().get_uint();
        request.execution_id = execution_id;
        request.fragment_count = static_cast<uint32_t>(count);
        for (const DB::Update& update : updates) {
            DBNET::Fragment_update_record record;
            record.host_id = update.m_host;
            record.sequence_number = update.m_number;
            request.updates.push_back(record);
        }
        request.job.assign(reinterpret_cast<const char*>(serializer.get_buffer()),
                           serializer.get_buffer_size());
        for (auto& entry : execution.assignment) {
            if (entry.first == own)
                continue;
            request.fragment_indexes = entry.second;
            MSG::Iovector_ref message(DBNET::build(request));
            m_host->send(message.get(), entry.first);
        }
    }

    bool ran = true;
    if (!execution.own.empty()) {
        Repetion_job adapter(&execution.own, job, count);
        ran = scheduler->execute_fragmented(transaction, &adapter, execution.own.size(), true);
    }
    // Waits even when the own share did not run, because the handlers still use the execution on
    // this stack.
    if (execution.remote_count != 0)
        scheduler->wait_for_condition(&execution.completion);
    std::vector<uint32_t> repetition;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        repetition = execution.repetition;
    }
    // Fragments were given up in the order in which hosts left or reported, for example 7, 2, 5;
    // sorted they run as 2, 5, 7.
    std::sort(repetition.begin(), repetition.end());
    // Work for a transaction that has ended here has nowhere to go.
    if (!repetition.empty() && ran && !transaction->is_open()) {
        log_debug("%u fragments of execution %u do not run again here: its transaction has "
                  "ended.",
                  static_cast<unsigned int>(repetition.size()), execution_id);
        repetition.clear();
    }
    if (!repetition.empty() && ran) {
        Repetion_job adapter(&repetition, job, count);
        ran = scheduler->execute_fragmented(transaction, &adapter, repetition.size(), true);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_executions.erase(execution_id);
    return ran;
}

// Wakes the waiting run_distributed when the last remote fragment is accounted for. The caller
// holds m_lock. Later calls may find the counts complete again, and signalled keeps them from
// signalling twice.
void Fragment_scheduler::check_complete_locked(Remote_active_job* execution)
{
    if (execution->signalled || execution->integrated < execution->remote_count)
        return;
    execution->signalled = true;
    execution->completion.signal();
}

// Handles a host that left: in each running execution its unanswered fragments are given up and
// marked to run here. Results already received from it stay valid, so fragments in another state
// are left alone.
void Fragment_scheduler::membership_callback(uint32_t host, bool joined)
{
    if (joined || !m_host || host == m_host->get_own_id())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_executions) {
        Remote_active_job* execution = entry.second;
        auto given = execution->assignment.find(host);
        if (given == execution->assignment.end())
            continue;
        for (uint32_t f : given->second)
            if (execution->state[f] == Remote_active_job::PENDING) {
                execution->state[f] = Remote_active_job::GIVEN_UP;
                ++execution->integrated;
                execution->repetition.push_back(f);
            }
        check_complete_locked(execution);
    }
    // Requests of a host that left are not answered any more.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->sender == host) {
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    // Mirrors the size of m_held, so that retry_held_requests can see without the lock that there
    // is nothing to do. Each change of m_held by a handler has to be followed by such a store.
    m_nr_of_held.store(m_held.size());
}

// Takes a report in four steps: check it, claim its fragments under the lock, let the job read the
// results without the lock, and count them under the lock again. Claiming first means that a
// second report of the same fragment finds it no longer PENDING and is ignored.
void Fragment_scheduler::fragments_finished_ind_pdu_handler(MSG::Iovector* message,
                                                            uint32_t sender)
{
    if (!m_host || !m_host->is_member(sender)) {
        log_debug("Dropped finished fragments from host %u, which is not a member.", sender);
        return;
    }
    DBNET::Fragments_finished_ind finished;
    if (!DBNET::parse(message, &finished)) {
        log_debug("Dropped malformed finished fragments from host %u.", sender);
        return;
    }
    const bool not_run = is_not_run_report(message);
    std::vector<const DBNET::Fragment_result_record*> claimed;
    Remote_active_job* execution;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_executions.find(finished.execution_id);
        if (found == m_executions.end()) {
            log_debug("Received finished fragments for unknown execution id %u",
                      finished.execution_id);
            return;
        }
        execution = found->second;
        if (finished.results.empty()) {
            log_debug("Refused finished fragments of execution %u from host %u: no results.",
                      finished.execution_id, sender);
            return;
        }
        // The whole message is checked first: one result that does not belong to the sender
        // makes the rest untrustworthy as well.
        std::set<uint32_t> seen;
        for (const DBNET::Fragment_result_record& result : finished.results) {
            const uint32_t f = result.fragment_index;
            const char* fault = nullptr;
            // The range comes first, because the next test uses f to index host_of.
            if (f >= execution->count)
                fault = "out of range";
            else if (execution->host_of[f] != sender)
                fault = "not given to that host";
            else if (!seen.insert(f).second)
                fault = "named twice";
            if (fault) {
                log_debug("Refused finished fragments of execution %u from host %u: fragment "
                          "%u %s.",
                          finished.execution_id, sender, f, fault);
                return;
            }
        }
        for (const DBNET::Fragment_result_record& result : finished.results) {
            const uint32_t f = result.fragment_index;
            // Happens when a report arrives twice, or when the fragment was given up because its
            // host left and the report came afterwards.
            if (execution->state[f] != Remote_active_job::PENDING) {
                log_debug("Fragment %u of execution %u is accounted for already.", f,
                          finished.execution_id);
                continue;
            }
            if (not_run) {
                // As for a host that left: counted now, run here after the wait.
                execution->state[f] = Remote_active_job::GIVEN_UP;
                ++execution->integrated;
                execution->repetition.push_back(f);
                continue;
            }
            execution->state[f] = Remote_active_job::RECEIVED;
            // Points into finished.results, which must not change until the results have been read
            // below.
            claimed.push_back(&result);
        }
        if (not_run) {
            log_debug("Host %u did not run fragments of execution %u: they run here.", sender,
                      finished.execution_id);
            // Given-up fragments were counted just now, so they may complete the execution;
            // claimed ones are counted after their data has been read.
            check_complete_locked(execution);
        }
    }
    if (claimed.empty())
        return;
    // Claimed fragments are not counted yet, so the execution cannot end meanwhile.
    SERIAL::Buffer_deserializer deserializer(m_host->get_deserialization_manager());
    for (const DBNET::Fragment_result_record* result : claimed) {
        // A fragment that ran without producing bytes has nothing to read, but it is still part of
        // the count added below.
        if (result->data.empty())
            continue;
        deserializer.reset(reinterpret_cast<const uint8_t*>(result->data.data()),
                           result->data.size());
        // Called without m_lock, so that a long integration does not hold up cancellations,
        // membership changes or other reports.
        execution->job->receive_remote_result(&deserializer, execution->transaction,
                                              result->fragment_index, execution->count);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // This may end the wait in run_distributed, and the execution then goes away, so it must not
    // be used after the lock is released.
    execution->integrated += claimed.size();
    check_complete_locked(execution);
}

// Accepts work from another member. A request that take_delegation cannot settle yet is held for
// retry_held_requests. When MAX_HELD_REQUESTS are waiting, the oldest makes room and its sender is
// told that its fragments did not run.
void Fragment_scheduler::delegate_fragments_req_pdu_handler(MSG::Iovector* message,
                                                            uint32_t sender)
{
    if (!m_host || !m_host->is_member(sender)) {
        log_debug("Dropped fragments delegated by host %u, which is not a member.", sender);
        return;
    }
    if (!take_delegation(message, sender)) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_held.size() >= MAX_HELD_REQUESTS) {
            log_debug("Dropped fragments delegated by host %u: too many requests wait.",
                      m_held.front().sender);
            refuse_held_locked(m_held.front());
            m_held.pop_front();
        }
        m_held.push_back(Held_request{STLEXT::pinned(message), sender});
        m_nr_of_held.store(m_held.size());
    }
}

// The caller holds m_lock. The request is parsed again because a held entry keeps just the message
// and its sender.
void Fragment_scheduler::refuse_held_locked(const Held_request& held)
{
    // Its sender waits for these fragments: it is told they did not run, so that it runs
    // them itself.
    DBNET::Fragment_delegate_req request;
    if (DBNET::parse(held.message.get(), &request))
        answer_not_run(held.sender, request.execution_id, request.fragment_indexes);
}

namespace {

// Whether the class of the serialized object in bytes (its identity, then its class id, both
// big-endian) has a factory here. Bytes too short to name a class are left to the reader,
// which says what is wrong with them.
bool job_class_registered(SERIAL::Deserialization_manager* manager, const std::string& bytes)
{
    // Twelve bytes are needed: eight of identity and four of class id. True here means that the
    // deserializer is to decide.
    if (!manager || bytes.size() < 12 ||
        std::all_of(bytes.begin(), bytes.begin() + 8, [](char c) { return c == 0; }))
        return true; // identity 0 is no object
    uint32_t class_id = 0;
    // Each step moves the earlier bytes up by eight bits: the bytes 0, 0, 1, 2 give 1 * 256 + 2 =
    // 258. The cast to unsigned keeps a byte above 127 from extending its sign into the upper
    // bits.
    for (size_t i = 8; i < 12; ++i)
        class_id = class_id << 8 | static_cast<unsigned char>(bytes[i]);
    return manager->is_registered(class_id);
}

} // namespace

// Answers true when the request is settled, whether its fragments were queued, refused or dropped
// as malformed. False means that the transaction is unknown but has not ended, and the caller
// should try the same message again later. Takes m_lock itself, so it must be called without it.
bool Fragment_scheduler::take_delegation(MSG::Iovector* message, uint32_t sender)
{
    DBNET::Fragment_delegate_req request;
    if (!DBNET::parse(message, &request)) {
        log_debug("Dropped malformed delegated fragments from host %u.", sender);
        return true;
    }
    if (const char* fault = check_indexes(request.fragment_indexes, request.fragment_count)) {
        log_debug("Refused fragments of execution %u delegated by host %u: %s.",
                  request.execution_id, sender, fault);
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Every host numbers its executions by itself, so the id identifies one just together with
        // the sender.
        if (m_delegated.count(std::make_pair(sender, request.execution_id))) {
            log_debug("Refused fragments of execution %u delegated by host %u: they run "
                      "here already.",
                      request.execution_id, sender);
            return true;
        }
    }
    bool ended = false;
    STLEXT::Intrusive_ptr<DB::Transaction> transaction(
        m_host->find_transaction(MATH::Wrap_counter(request.transaction_id), &ended));
    std::unique_ptr<DB::Fragmented_job> job;
    const char* refusal = nullptr;
    if (!transaction) {
        if (!ended)
            return false; // its creation has not arrived yet
        // An ended transaction will not appear later, so holding the request would gain nothing.
        refusal = "its transaction has ended";
    } else if (!job_class_registered(m_host->get_deserialization_manager(), request.job)) {
        // Expected while this host's modules start, which register their classes after it
        // joined: the originating host runs them, and nothing here is a reading error.
        refusal = "its job's class is not registered here yet";
    } else {
        SERIAL::Buffer_deserializer deserializer(m_host->get_deserialization_manager());
        SERIAL::Serializable* object = deserializer.deserialize(
            reinterpret_cast<const uint8_t*>(request.job.data()), request.job.size());
        // The deserialized object belongs to this method. One that is no fragmented job is deleted
        // below, and a null result ends in the same refusal.
        DB::Fragmented_job* fragmented = dynamic_cast<DB::Fragmented_job*>(object);
        if (fragmented)
            job.reset(fragmented);
        else {
            delete object;
            refusal = "its job cannot be read here";
        }
    }
    SCHED::IScheduler* scheduler = m_scheduler.load();
    if (!refusal && !scheduler)
        refusal = "this host runs no fragments";
    // Queued without waiting, only workers run them; the pool counts the thread that made
    // the scheduler as well.
    if (!refusal && scheduler->get_thread_pool_size() <= 1)
        refusal = "this host has no worker threads";
    if (refusal) {
        // Answered all the same: the originating host must not wait for fragments that never
        // run here, and runs them itself.
        log_debug("Fragments of execution %u delegated by host %u do not run here: %s.",
                  request.execution_id, sender, refusal);
        answer_not_run(sender, request.execution_id, request.fragment_indexes);
        return true;
    }
    // The job pointer, the number of fragments and the transaction pointer are taken before the
    // moves below leave their sources empty.
    DB::Fragmented_job* raw = job.get();
    const size_t n = request.fragment_indexes.size();
    DB::Transaction* ran_in = transaction.get(); // pinned by the record from here on
    Delegated_active_job* record = new Delegated_active_job(
        request.execution_id, sender, this, request.fragment_count, std::move(job),
        std::move(request.fragment_indexes), std::move(transaction));
    // Filled in before the record is queued, because the first fragment to run waits for these
    // updates.
    for (const DBNET::Fragment_update_record& update : request.updates)
        record->get_update_list().add_update(update.host_id, update.sequence_number);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Both entries are made before the fragments are queued: workers may finish at once, and
        // delegated_finished removes exactly these two. From this point a cancellation also
        // reaches the job.
        m_jobs.emplace(raw, ran_in->get_id());
        m_delegated.insert(std::make_pair(sender, request.execution_id));
    }
    // Once this succeeds, the workers own the record and may already have deleted it, so it must
    // not be used on that path. On failure it is still here, and its index list serves the answer
    // because the request's own list was moved away.
    if (!scheduler->execute_fragmented(ran_in, record, n, false)) {
        // Nothing ran (the job needs a GPU this host lacks): answered as above.
        log_debug("Fragments of execution %u delegated by host %u do not run here: %s.",
                  request.execution_id, sender, "it needs a gpu");
        answer_not_run(sender, request.execution_id, record->m_indexes);
        delegated_finished(record);
    }
    return true;
}

// Reports the given fragments to sender as not run. Each gets a result without bytes, and the flag
// in the message tells this apart from fragments that ran and produced nothing.
void Fragment_scheduler::answer_not_run(uint32_t sender, uint32_t execution_id,
                                        const std::vector<uint32_t>& indexes)
{
    DBNET::Fragments_finished_ind answer;
    answer.execution_id = execution_id;
    for (uint32_t f : indexes) {
        DBNET::Fragment_result_record result;
        result.fragment_index = f;
        answer.results.push_back(result);
    }
    MSG::Iovector_ref built(DBNET::build(answer));
    // Set after build, since it goes into the finished message and not into a field of the answer.
    built->data(0)[1] = static_cast<char>(NOT_RUN_FLAG);
    m_host->send(built.get(), sender);
}

// Tries the held requests again, for instance after a transaction has become known. With give_up,
// those that still cannot be settled are refused, so that their senders stop waiting; otherwise
// they go back to the queue.
void Fragment_scheduler::retry_held_requests(bool give_up)
{
    if (m_nr_of_held.load() == 0)
        return;
    std::deque<Held_request> held;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The queue is taken out as a whole because take_delegation locks m_lock itself. Requests
        // that arrive meanwhile gather in the emptied m_held.
        held.swap(m_held);
        m_nr_of_held.store(0);
    }
    std::deque<Held_request> still;
    for (Held_request& request : held) {
        // A request whose sender has left is dropped without an answer, as in membership_callback.
        if (m_host->is_member(request.sender) &&
            !take_delegation(request.message.get(), request.sender))
            still.push_back(std::move(request));
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (give_up) {
        for (Held_request& request : still) {
            log_debug("Fragments delegated by host %u do not run here: their transaction's "
                      "creation did not come.",
                      request.sender);
            refuse_held_locked(request);
        }
        still.clear();
    }
    // Held longer than those that came meanwhile, so they stay in front, in their order.
    m_held.insert(m_held.begin(), std::make_move_iterator(still.begin()),
                  std::make_move_iterator(still.end()));
    // Requests that came during the retry may push the total over the limit. If 3 go back in front
    // of MAX_HELD_REQUESTS - 1 new ones, the 2 oldest are refused.
    while (m_held.size() > MAX_HELD_REQUESTS) {
        refuse_held_locked(m_held.front());
        m_held.pop_front();
    }
    m_nr_of_held.store(m_held.size());
}

// Queues one result and sends the batch when it exceeds BATCH_BYTES or when this is the last
// fragment. The caller holds the record's lock and has not yet taken this fragment off
// m_remaining, so a value of 1 marks the last.
void Fragment_scheduler::handle_finished_job(Delegated_active_job* record, uint32_t,
                                             SERIAL::Buffer_serializer* serializer, uint32_t,
                                             uint64_t index)
{
    Delegated_active_job::Queued_result result;
    result.index = index;
    // Copied, because the serializer belongs to the fragment that is just ending while the batch
    // may wait for others.
    result.bytes.assign(reinterpret_cast<const char*>(serializer->get_buffer()),
                        serializer->get_buffer_size());
    record->m_queued_bytes += result.bytes.size();
    record->m_queue.push_back(std::move(result));
    if (record->m_queued_bytes <= BATCH_BYTES && record->m_remaining >= 2)
        return;
    send_results(record);
}

void Fragment_scheduler::send_results(Delegated_active_job* record)
{
    DBNET::Fragments_finished_ind finished;
    finished.execution_id = record->m_execution_id;
    for (Delegated_active_job::Queued_result& queued : record->m_queue) {
        DBNET::Fragment_result_record result;
        result.fragment_index = static_cast<uint32_t>(queued.index);
        // Swapped instead of copied; the emptied queue entries are cleared below, and the byte
        // count restarts for the next batch.
        result.data.swap(queued.bytes);
        finished.results.push_back(std::move(result));
    }
    record->m_queue.clear();
    record->m_queued_bytes = 0;
    if (m_host) {
        MSG::Iovector_ref built(DBNET::build(finished));
        m_host->send(built.get(), record->m_sender);
    }
}

// Ends a delegated record. The job is unregistered first, or a cancellation could call a job that
// is already deleted. The key is erased after the record is gone, so that the destructor, which
// waits for m_delegated to empty, does not return while a job or its transaction pin still exists.
void Fragment_scheduler::delegated_finished(Delegated_active_job* record)
{
    // Copied out here because the record no longer exists when the key is needed.
    const std::pair<uint32_t, uint32_t> key(record->m_sender, record->m_execution_id);
    remove_job(record->get_job());
    delete record;
    std::lock_guard<std::mutex> hold(m_lock);
    m_delegated.erase(key);
    m_delegated_done.notify_all();
}

// Cancels and unregisters every job of the transaction. The caller holds m_lock, which also keeps
// remove_job from taking a job away while it is being cancelled. Whoever registered the job later
// finds no entry and accepts that.
void Fragment_scheduler::cancel_locked(MATH::Wrap_counter transaction_id)
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->second == transaction_id) {
            it->first->cancel();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

// Cancels the transaction's jobs here and, when there are other hosts, sends them the
// transaction's id so that they cancel the fragments delegated to them.
void Fragment_scheduler::cancel_jobs_for_transaction(MATH::Wrap_counter transaction_id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    cancel_locked(transaction_id);
    if (m_host && m_host->get_nr_of_hosts() > 1) {
        DBNET::Cancel_transaction_fragments_ind cancel;
        cancel.transaction_id = transaction_id.get_uint();
        MSG::Iovector_ref built(DBNET::build(cancel));
        m_host->send(built.get(), 0);
    }
}

// Cancels locally and sends nothing on, so a cancellation does not travel back and forth between
// hosts.
void Fragment_scheduler::cancel_transaction_fragments_ind(MSG::Iovector* message,
                                                          uint32_t sender)
{
    if (!m_host || !m_host->is_member(sender)) {
        log_debug("Dropped a cancellation from host %u, which is not a member.", sender);
        return;
    }
    DBNET::Cancel_transaction_fragments_ind cancel;
    if (!DBNET::parse(message, &cancel)) {
        log_debug("Dropped a malformed cancellation from host %u.", sender);
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    cancel_locked(MATH::Wrap_counter(cancel.transaction_id));
}

// Removes one entry by the job's address alone. That is enough for a delegated job, which was
// created for its record and registered once. A job that a cancellation has already removed is
// ignored.
void Fragment_scheduler::remove_job(DB::Fragmented_job* job)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_jobs.find(job);
    if (found != m_jobs.end())
        m_jobs.erase(found);
}

size_t Fragment_scheduler::get_nr_of_registered_jobs()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jobs.size();
}

// Counts the distributed executions this host started; jobs that run entirely through the local
// path are not among them.
size_t Fragment_scheduler::get_nr_of_active_executions()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_executions.size();
}

// A delegation counts until its record has been deleted, not just until its last result was sent.
size_t Fragment_scheduler::get_nr_of_delegated()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_delegated.size();
}

// Requests that retry_held_requests has taken out for another try are not counted until they are
// put back.
size_t Fragment_scheduler::get_nr_of_held_requests()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_held.size();
}

} // namespace DBTX
} // namespace QV
