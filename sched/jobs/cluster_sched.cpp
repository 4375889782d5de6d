/*
 * Keeps this host's job records in step with the other members of the cluster. Incoming messages
 * become changes of status, host and token on records, and local decisions to delegate, steal,
 * synchronize or announce a job become messages. A thread that needs an answer puts a condition
 * into the record's waiter list, lets the record's lock go and sleeps; the handler of the answer
 * changes the record and signals it, and the thread then reads the outcome from the record. When a
 * host leaves, the records tied to it are reset and their waiters woken.
 */
#include "sched/jobs/cluster_sched.h"

#include "base/log/log.h"
#include "db/core/database.h"
#include "db/core/info.h"
#include "db/core/transaction.h"
#include "db/jobtx/job_context.h"
#include "sched/jobs/host_table.h"
#include "sched/jobs/sched_impl.h"
#include "sched/msg/iovector.h"
#include "sched/net/cluster.h"

#include <cstdlib>
#include <string>

namespace QV {
namespace SCHED {

namespace {

// Lets the compiler check the arguments against the format. It has a declaration of its own
// because GCC takes no attribute after the parameter list of a definition.
void vdebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vdebug(const char* format, ...)
{
    // Nothing is formatted without a log module, but the callers' arguments are evaluated all the
    // same, so they must have no side effects that matter.
    if (!LOG::mod_log)
        return;
    // Longer texts are cut: vsnprintf writes at most 511 characters and the closing null.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The finished text goes through "%s", so that a percent sign in it is not read as a format
    // again.
    LOG::mod_log->vdebug(SYSTEM::M_SCH, LOG::ILogger::NET, "%s", line);
}

// For the %d in the debug texts. An id above 2147483647 prints as a negative number there.
int d(uint32_t value)
{
    return static_cast<int>(value);
}

// Tells whether the calling thread is counted in a worker pool. wait_for_done gives up such a
// place for the time it sleeps, which must not happen for a thread that has none.
bool is_worker_thread()
{
    const int32_t type = THREAD::Thread_attr::get_thread_type();
    return type == THREAD::THR_CPU_WORKER || type == THREAD::THR_GPU_WORKER;
}

} // namespace

// Stands between the cluster manager's callbacks and a scheduler that may be gone before them. The
// destructor of Cluster_sched clears target under the lock; callbacks that come later find null
// and do nothing.
struct Cluster_sched::Relay : EVENT::Event2_base<unsigned int, bool>, EVENT::Event0_base {
    explicit Relay(Cluster_sched* target) : target(target) {}
    void handle(unsigned int host, bool connected) override
    {
        // Held through the whole call and not just while target is read: the destructor needs the
        // same lock, so it waits for a callback under way. A callback must therefore not destroy
        // the Cluster_sched itself, as it would wait for its own lock.
        std::lock_guard<std::mutex> hold(lock);
        if (target)
            target->net_connection_cb(host, connected);
    }
    // The others dropped this host and took it back.
    void handle() override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (target)
            target->net_take_back_cb();
    }
    std::mutex lock;
    // Null from the destruction of the Cluster_sched on; read and written under lock.
    Cluster_sched* target;
};

namespace {

// Owned by the cluster manager, which may outlive the scheduler.
struct Relay_holder : EVENT::Event2_base<unsigned int, bool> {
    explicit Relay_holder(std::shared_ptr<EVENT::Event2_base<unsigned int, bool>> relay)
        : relay(std::move(relay))
    {
    }
    void handle(unsigned int host, bool connected) override { relay->handle(host, connected); }
    // A share in the relay, so that its lock and its cleared target stay valid after the
    // Cluster_sched has dropped its own share.
    std::shared_ptr<EVENT::Event2_base<unsigned int, bool>> relay;
};

// The same for the take-back event. One Relay serves both events through its two bases, and both
// holders share it.
struct Take_back_holder : EVENT::Event0_base {
    explicit Take_back_holder(std::shared_ptr<EVENT::Event0_base> relay) : relay(std::move(relay))
    {
    }
    void handle() override { relay->handle(); }
    std::shared_ptr<EVENT::Event0_base> relay;
};

} // namespace

Cluster_sched::Cluster_sched(Sched_impl* scheduler, CLUSTER::Cluster_manager* cluster,
                             MSG::Selector* selector)
    : m_scheduler(scheduler), m_cluster(cluster), m_relay(std::make_shared<Relay>(this))
{
    // May be null. The object then still sends to single hosts, but msg_send_to_cluster does
    // nothing.
    m_channel = cluster->get_global_channel(CLUSTER::CHANNEL_SCHEDULER);
    if (m_channel) {
        m_channel->set_read_callback(
            new EVENT::Event0<Cluster_sched>(this, &Cluster_sched::multicast_pdu_read_cb));
        m_channel->enable_read_callback();
    }
    cluster->add_connection_callback(new Relay_holder(m_relay));
    cluster->add_take_back_callback(new Take_back_holder(m_relay));
    // The timer needs this kind of selector. With another kind, or with null, the cast gives null,
    // no timer is made and this host reports no load.
    if (MSG::Selector_impl* loop = dynamic_cast<MSG::Selector_impl*>(selector)) {
        m_loadstat_timer.reset(new MSG::Timer);
        m_loadstat_timer->set_callback(
            new EVENT::Event0<Cluster_sched>(this, &Cluster_sched::loadstat_timer_cb));
        m_loadstat_timer->set_selector(loop);
        m_loadstat_timer->start(0.0, 0.5);
    }
}

Cluster_sched::~Cluster_sched()
{
    // The callbacks are cut off one source after the other, as each of them calls into this
    // object: the timer, then the cluster manager through the relay, then the channel, which is
    // not owned here and lives on.
    if (m_loadstat_timer)
        m_loadstat_timer->stop();
    {
        std::lock_guard<std::mutex> hold(m_relay->lock);
        m_relay->target = nullptr;
    }
    if (m_channel)
        m_channel->set_read_callback(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sending

void Cluster_sched::log_message(MSG::Iovector* message, uint32_t host, bool sent)
{
    if (NET::Message_logger* logger = m_scheduler->get_message_logger())
        logger->log(NET::PROTOCOL_SCHEDULER, message, host,
                    host == 0 ? NET::MESSAGE_CLUSTER : NET::MESSAGE_UNICAST, sent);
}

// Drops the message silently when there is no channel or it cannot be encoded, so callers learn
// nothing about delivery.
void Cluster_sched::msg_send_to_cluster(const Sched_message& message)
{
    if (!m_channel)
        return;
    MSG::Iovector_ref bytes(encode(message));
    if (!bytes)
        return;
    m_channel->send(bytes.get(), true);
    log_message(bytes.get(), 0, true);
}

// False when the message cannot be encoded or the host table could not send it. job_steal relies
// on this, as it would otherwise wait for an answer to a request that never left.
bool Cluster_sched::msg_send_to_host(const Sched_message& message, uint32_t host)
{
    MSG::Iovector_ref bytes(encode(message));
    return bytes && m_scheduler->get_host_table()->msg_send_to_host(bytes.get(), host);
}

void Cluster_sched::send_to_synchronizer(const Sched_message& request)
{
    // Asked of the cluster manager for each request, so that the request goes to the host that has
    // the role now; the id is left with the scheduler as well.
    const uint32_t synchronizer = m_cluster->get_cluster_synchronizer_id();
    m_scheduler->m_synchronizer_id = synchronizer;
    msg_send_to_host(request, synchronizer);
}

// ---------------------------------------------------------------------------------------------
// Membership and receiving

void Cluster_sched::net_connection_cb(unsigned int host, bool connected)
{
    Host_table* hosts = m_scheduler->get_host_table();
    const uint32_t own = m_scheduler->get_own_id();
    if (host == 0 || host == own)
        return; // the own record is made with the scheduler
    if (connected) {
        // Entered in the table before anything is sent to it, since msg_send_to_host goes through
        // the table and handlers ignore hosts the table does not know.
        hosts->add_host(host, new Host(host, m_cluster, m_scheduler->get_database(), m_scheduler));
        vdebug("host %d joined the cluster.", d(host));
        if (hosts->is_accepting(own)) {
            // The new host answers with its own counts when it takes jobs. A host that this
            // host saw leave and come back (it hung a while) saw nobody leave, and would not
            // tell again that it takes jobs; nor would one that heard this host's counts
            // before it knew this host.
            Sched_message start;
            start.type = START_SCHEDULING_NOTIFY;
            // Makes the new host answer with its own counts if it takes jobs. The answer from
            // process_start_scheduling carries false, so the exchange ends after two messages.
            start.reply_needed = true;
            start.cpu_count = static_cast<uint32_t>(m_scheduler->m_cpu_count);
            start.gpu_count = static_cast<uint32_t>(m_scheduler->m_gpu_count);
            msg_send_to_host(start, host);
        }
        return;
    }
    // The records are reset only if the table really gave up the host, and after it did, so that
    // the loss is handled once.
    if (hosts->remove_host(host))
        job_map_host_reset(host);
}

void Cluster_sched::net_take_back_cb()
{
    // The others dropped this host, and with it the jobs it had delegated to them and the
    // ones they had delegated here, which they run themselves; this host saw nobody leave.
    // Whether they take jobs may have changed unheard: each that does tells so again as it
    // sees this host join. The others learn the same of this host from its announcement.
    Host_table* hosts = m_scheduler->get_host_table();
    const uint32_t own = m_scheduler->get_own_id();
    for (uint32_t host : hosts->get_host_ids())
        if (host != own) {
            // Stopped before its jobs are reset, so that jobs advised meanwhile are not sent to a
            // host whose ties are just being undone.
            hosts->stop_host(host);
            job_map_host_reset(host);
        }
    if (hosts->is_accepting(own))
        announce_scheduling(true);
}

// Reports a malformed message with its sender and drops it. After false, out may be half filled
// and must not be used.
bool Cluster_sched::decode_from(MSG::Iovector* message, uint32_t host, Sched_message* out)
{
    std::string error;
    if (decode(message, out, &error))
        return true;
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SCH, LOG::ILogger::NET, 5,
                              "dropped a scheduler message from host %d: %s", d(host),
                              error.c_str());
    return false;
}

void Cluster_sched::multicast_pdu_read_cb()
{
    MSG::Iovector* message = nullptr;
    unsigned int sender = 0;
    // One callback may stand for several waiting messages, so the channel is read until it gives
    // no more.
    while (m_channel && m_channel->receive(&message, &sender)) {
        // Holds the message for this pass of the loop, whichever way the processing returns.
        MSG::Iovector_ref held(message);
        vdebug("got a multicast message from host %d", d(sender));
        log_message(message, sender, false);
        multicast_pdu_process(message, sender);
    }
}

void Cluster_sched::multicast_pdu_process(MSG::Iovector* message, uint32_t host)
{
    // A sender makes the change on its own side before it multicasts, as with the token in
    // job_synchronize or the load in loadstat_timer_cb, so the echo of its message has nothing to
    // add.
    if (host == m_scheduler->get_own_id())
        return; // what this host sent to all
    // Only hosts that are members of the cluster are heard.
    if (!m_scheduler->get_host_table()->has_host(host)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_SCH, LOG::ILogger::NET, 6,
                                  "ignored a scheduler message from host %d, which is no "
                                  "member of the cluster",
                                  d(host));
        return;
    }
    if (m_scheduler->is_shutting_down())
        return;
    Sched_message m;
    if (!decode_from(message, host, &m))
        return;
    // These kinds concern every host: a steal reply, for instance, tells them all the new schedule
    // host. Requests that one host has to answer, such as JOB_STEAL_REQUEST, are taken only by
    // unicast_pdu_process; here they fall to the default and are dropped.
    switch (m.type) {
    case JOB_DELEGATE_REQUEST:
        // The last argument records the way the message came: true for the channel, false for
        // unicast.
        process_job_delegate_request(m, host, true);
        break;
    case JOB_STEAL_REPLY:
        process_job_steal_reply(m, host);
        break;
    case JOB_RUNNABLE_NOTIFY:
    case JOB_RUNNING_NOTIFY:
    case JOB_PENDING_NOTIFY:
        process_job_status_notify(m, host);
        break;
    case JOB_DONE_NOTIFY:
        process_job_done_notify(m, host);
        break;
    case JOB_EXEC_SYNC_REPLY:
        process_job_sync_reply(m, host);
        break;
    case START_SCHEDULING_NOTIFY:
        process_start_scheduling(m, host);
        break;
    case STOP_SCHEDULING_NOTIFY:
        process_stop_scheduling(m, host);
        break;
    case LOAD_STATUS_NOTIFICATION:
        process_loadstat_notify(m, host);
        break;
    default:
        break;
    }
}

// The counterpart for messages sent to this host alone, with the same tests for shutdown and
// membership. A message from a host outside the table is dropped here without a log entry.
void Cluster_sched::unicast_pdu_process(MSG::Iovector* message, uint32_t host)
{
    if (m_scheduler->is_shutting_down() || !m_scheduler->get_host_table()->has_host(host))
        return;
    Sched_message m;
    if (!decode_from(message, host, &m))
        return;
    switch (m.type) {
    case JOB_DELEGATE_REQUEST:
        process_job_delegate_request(m, host, false);
        break;
    case JOB_STEAL_REQUEST:
        process_job_steal_request(m, host);
        break;
    case JOB_DONE_NOTIFY:
        process_job_done_notify(m, host);
        break;
    case JOB_EXEC_SYNC_REQUEST:
        process_job_sync_request(m, host);
        break;
    case START_SCHEDULING_NOTIFY:
        process_start_scheduling(m, host);
        break;
    case REQUEST_SCHEDULING_STATUS:
        process_request_scheduling_status(m, host);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Handlers

void Cluster_sched::process_job_delegate_request(const Sched_message& m, uint32_t host,
                                                 bool to_all_hosts)
{
    // Tag 0 stands for no job; the handlers for single jobs drop it.
    if (m.tag == 0)
        return;
    DB::Database* database = m_scheduler->get_database();
    // Looked up only to learn whether the transaction exists here. The pin is given back below,
    // the record keeps the id alone, and process_delegated looks the transaction up again when the
    // job is about to run.
    DB::Transaction* transaction =
        database ? database->get_transaction(MATH::Wrap_counter(m.execution_id)) : nullptr;
    if (!transaction) {
        // Ignored, the delegating host would wait for the job for ever: it is handed back,
        // and runs there.
        if (!to_all_hosts) {
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET,
                                    "job %d of unknown transaction %d handed back to host %d",
                                    d(m.tag), d(m.execution_id), d(host));
            Sched_message back;
            back.type = JOB_PENDING_NOTIFY;
            back.tag = m.tag;
            back.creation_id = m.creation_id;
            // The delegating host knows the job for its own because the sender of this notice
            // equals its m_delegated_to. A job sent to every host needs no such notice, as it was
            // queued by its sender too.
            msg_send_to_cluster(back);
        }
        return;
    }
    transaction->unpin();
    // A delegation to every host is queued by each with itself as the delegating host.
    const uint32_t from = to_all_hosts ? m_scheduler->get_own_id() : host;
    vdebug("job delegate request from host %d for job %d exec tid %d create tid %d, local flag "
           "is %s",
           d(from), d(m.tag), d(m.execution_id), d(m.creation_id),
           m.to_all_hosts ? "true" : "false");
    // Built before the record is locked, to keep the lock short; an early return below frees it.
    std::unique_ptr<DB::Update_list> updates(new DB::Update_list);
    for (const Update_record& update : m.updates) {
        vdebug("update message prereq for job %u: %d, %d", m.tag, d(update.host),
               d(update.sequence));
        updates->add_update(update.host, update.sequence);
    }
    // No job is passed, as only its tag is known here; process_delegated fetches it from the
    // database. The record may have existed before, hence the tests of its state that follow.
    Job_ref record =
        m_scheduler->job_map_add(nullptr, DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id),
                                 MATH::Wrap_counter(m.execution_id));
    if (!record)
        return;
    bool queued = false;
    {
        // The tests and the queueing happen under one hold of the lock, so that two requests for
        // the same job cannot both queue it.
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        if (record->m_status == JOB_DONE && record->m_exec_done_host == m_scheduler->get_own_id() &&
            !to_all_hosts) {
            // Run here before: the delegating host only needs to hear that it is done.
            Sched_message done;
            done.type = JOB_DONE_NOTIFY;
            done.tag = m.tag;
            done.creation_id = m.creation_id;
            done.single_depend = m.single_depend;
            // The tags of what the job created travel along, so that the delegating host learns
            // them as from a first run.
            for (const DB::Tag& tag : record->m_created_tags)
                done.created_tags.push_back(tag.get_uint());
            msg_send_to_host(done, host);
            return;
        }
        if (record->m_status != JOB_DORMANT || record->m_in_queue.load() ||
            record->m_in_gpu_queue.load())
            return; // already queued or run here
        record->m_delegated_from = from;
        record->m_update_list.reset(updates.release());
        record->m_exec_transaction_id = MATH::Wrap_counter(m.execution_id);
        record->set_status(JOB_RUNNABLE, !m.single_depend && !m.to_all_hosts, from);
        m_scheduler->job_enqueue(record, m.needs_gpu, false);
        m_received_delegations.fetch_add(1);
        queued = true;
    }
    if (queued) {
        // After the record's lock is let go, so that a woken worker does not run into it at once.
        if (m.needs_gpu)
            m_scheduler->thread_pool_gpu_wakeup();
        else
            m_scheduler->thread_pool_wakeup();
    }
}

void Cluster_sched::process_job_steal_request(const Sched_message& m, uint32_t host)
{
    // The reply goes to the cluster in each case, also for a refusal: the thief sleeps in
    // job_steal until a reply arrives. A reply with host 0 is read as a refusal.
    Pdu_steal_conf reply(0);
    reply.message().tag = m.tag;
    reply.message().creation_id = m.creation_id;
    reply.message().execution_id = m.execution_id;
    Job_ref record =
        m_scheduler->job_map_find(DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id));
    if (!record) {
        vdebug("stealing job %d failed. job is unknown", d(m.tag));
        msg_send_to_cluster(reply.message());
        return;
    }
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        std::vector<DB::Update> updates;
        // The thief must not run the job before it has the updates the job was to see. For a job
        // delegated here these are the ones that came with the delegation and were not yet waited
        // for; for a job of this host, those received so far in its transaction.
        if (record->m_delegated_from != 0) {
            if (record->m_update_list)
                updates = record->m_update_list->get_updates();
        } else if (m_updates && m_scheduler->get_database()) {
            // An execution id of 0 means that none was set, and the creating transaction is used:
            // with ids 0 and 17 the lookup is for 17, with 21 and 17 it is for 21.
            const MATH::Wrap_counter id = record->m_exec_transaction_id.get_uint() != 0
                                              ? record->m_exec_transaction_id
                                              : record->m_transaction_id;
            if (DB::Transaction* transaction = m_scheduler->get_database()->get_transaction(id)) {
                updates = m_updates->get_received_updates(transaction);
                transaction->unpin();
            }
        }
        // Tested and marked under one hold of the lock, so that of two thieves only the first gets
        // the job. One that is running, done or dormant is refused.
        if (record->m_stolen || record->m_status != JOB_RUNNABLE) {
            vdebug("job %d unavailable for stealing. was_stolen=%d, status=%d", d(m.tag),
                   record->m_stolen ? 1 : 0, d(record->m_status));
        } else {
            m_scheduler->job_queue_remove(record);
            record->m_stolen = true;
            // A worker that finds the record in the hand-over ring passes over it.
            record->m_schedule_host = host;
            reply.message().host = host;
            for (const DB::Update& update : updates)
                reply.add_update(update.m_host, update.m_number);
            vdebug("job %d successfully stolen by host %d", d(m.tag), d(host));
        }
    }
    // Sent to all, as the other hosts too have to know where the job is scheduled now.
    msg_send_to_cluster(reply.message());
}

// Runs on the thief and on the other hosts alike: each notes the new schedule host, but only the
// thief keeps the updates.
void Cluster_sched::process_job_steal_reply(const Sched_message& m, uint32_t host)
{
    vdebug("got JOB_STEAL_REP pdu from host %d", d(host));
    vdebug("job steal reply for job %d in trans %d", d(m.tag), d(m.creation_id));
    Job_ref record =
        m_scheduler->job_map_find(DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id));
    if (!record)
        return;
    // A thief the table does not know is a refusal.
    const uint32_t thief =
        m.host != 0 && m_scheduler->get_host_table()->has_host(m.host) ? m.host : 0;
    std::lock_guard<Brief_mutex> hold(record->m_lock);
    // A refusal leaves m_schedule_host as it was, by which the waiting job_steal sees that it
    // lost.
    if (thief != 0) {
        record->m_schedule_host = thief;
        vdebug("stealing job %d succeded, schedule host %d", d(m.tag), d(thief));
    } else {
        vdebug("stealing job %d failed, schedule host %d", d(m.tag), d(m.host));
    }
    std::unique_ptr<DB::Update_list> updates(new DB::Update_list);
    for (const Update_record& update : m.updates) {
        vdebug("job_steal_reply: update message for job %u: %d, %d", m.tag, d(update.host),
               d(update.sequence));
        updates->add_update(update.host, update.sequence);
    }
    // Stored before the waiters are signalled, since job_steal takes the list out as soon as it
    // wakes. On other hosts the list is freed on return.
    if (thief == m_scheduler->get_own_id())
        record->m_update_list.reset(updates.release());
    // The conditions live on the stacks of the waiting threads. A woken thread has to take the
    // record's lock before it can leave, so they stay valid while this loop holds it, and the list
    // is emptied before the lock goes. The done and sync waiters follow the same rule.
    for (THREAD::Condition* waiter : record->m_steal_waiters)
        waiter->signal();
    record->m_steal_waiters.clear();
}

void Cluster_sched::process_job_status_notify(const Sched_message& m, uint32_t host)
{
    // Indexed by the message type itself, with texts at 3, 4 and 6 for the three types that
    // multicast_pdu_process passes on. A change to the numbers of those types has to be followed
    // here.
    static const char* const names[] = {"", "", "", "JOB_RUNNABLE_NOTIFY", "JOB_RUNNING_NOTIFY",
                                        "", "JOB_PENDING_NOTIFY"};
    vdebug("got %s pdu from host %d", names[m.type], d(host));
    if (m.tag == 0)
        return;
    // Makes a record also for a job not seen here before, so that a local thread that wants it
    // later finds out where it is.
    Job_ref record = m_scheduler->job_map_add(
        nullptr, DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id), MATH::Wrap_counter(0));
    if (!record)
        return;
    std::lock_guard<Brief_mutex> hold(record->m_lock);
    if (m.type == JOB_RUNNABLE_NOTIFY) {
        record->set_status(JOB_RUNNABLE, false, host);
    } else if (m.type == JOB_RUNNING_NOTIFY) {
        record->set_status(JOB_RUNNING, false, host);
    } else {
        record->set_status(JOB_DORMANT, false, 0);
        // The host the job was delegated to gave it back.
        if (record->m_delegated_to == host) {
            // Cleared before the job is queued again, as job_delegate refuses a record that still
            // names a host. Where take_back declines, the record stays dormant and no worker is
            // woken.
            record->m_delegated_to = 0;
            if (take_back(record))
                m_scheduler->wake_for_queued(record->m_job->get_needs_gpu());
        }
        // Whoever waits for the job asks again: it may run here now.
        for (THREAD::Condition* waiter : record->m_done_waiters)
            waiter->signal();
        record->m_done_waiters.clear();
    }
}

void Cluster_sched::process_job_done_notify(const Sched_message& m, uint32_t host)
{
    vdebug("got JOB_DONE_NOTIFY pdu from host %d for job %d exec tid %d single=%s", d(host),
           d(m.tag), d(m.execution_id), m.single_depend ? "yes" : "no");
    if (m.tag == 0)
        return;
    Job_ref record =
        m_scheduler->job_map_find(DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id));
    // A single_depend job without a record here is of no interest to this host. For other jobs a
    // record is made, so that a later reader finds the job done and knows where.
    if (!record && m.single_depend)
        return;
    if (!record)
        record = m_scheduler->job_map_add(nullptr, DB::Tag(m.tag),
                                          MATH::Wrap_counter(m.creation_id),
                                          MATH::Wrap_counter(0));
    if (!record)
        return;
    // Remembers which host ran a sticky job, under the job's tag rather than in the record.
    if (m.sticky)
        m_scheduler->job_map_sticky_add(DB::Tag(m.tag), host);
    DB::Info* info = nullptr;
    DB::Transaction* transaction = nullptr;
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        record->set_status(JOB_DONE, false, host);
        // Replaced, not added to, so that a second notice for the same job does not double the
        // tags.
        record->m_created_tags.clear();
        for (uint32_t tag : m.created_tags)
            record->m_created_tags.push_back(DB::Tag(tag));
        // The delegation is over, and a copy still queued here must not run any more.
        record->m_delegated_to = 0;
        m_scheduler->job_queue_remove(record);
        // The job will not run here: what advising it pinned goes.
        std::swap(info, record->m_info);
        std::swap(transaction, record->m_transaction);
        for (THREAD::Condition* waiter : record->m_done_waiters)
            waiter->signal();
        record->m_done_waiters.clear();
    }
    // Swapping the pointers out under the lock makes sure that this thread alone unpins them; the
    // unpinning itself is done without the lock.
    if (info)
        info->unpin();
    if (transaction)
        transaction->unpin();
}

// Run by the synchronizer, which lets one host at most run a job that several want. The first to
// ask gets the token, and later requests do not change it.
void Cluster_sched::process_job_sync_request(const Sched_message& m, uint32_t host)
{
    if (m.tag == 0)
        return;
    Job_ref record = m_scheduler->job_map_add(
        nullptr, DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id), MATH::Wrap_counter(0));
    if (!record)
        return;
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        if (record->m_sync_token == 0)
            record->m_sync_token = host;
    }
    Sched_message reply;
    reply.type = JOB_EXEC_SYNC_REPLY;
    reply.tag = m.tag;
    reply.creation_id = m.creation_id;
    // Names the asking host even if the token went to another. Receivers keep the first token they
    // hear: if hosts 3 and 5 ask in this order, the replies name 3 and then 5, and host 5, having
    // stored 3 from the first reply, finds on waking that it lost.
    reply.host = host;
    msg_send_to_cluster(reply);
    vdebug("got synchronization request from host %d for job %u transaction %u, reflecting..",
           d(host), m.tag, m.creation_id);
}

void Cluster_sched::process_job_sync_reply(const Sched_message& m, uint32_t host)
{
    (void)host;
    // A token for a host the table does not know would let no host run the job.
    if (m.tag == 0 || !m_scheduler->get_host_table()->has_host(m.host))
        return;
    // A host with no interest in the job keeps the token as well, so that a later job_synchronize
    // there is settled without a message.
    Job_ref record = m_scheduler->job_map_add(
        nullptr, DB::Tag(m.tag), MATH::Wrap_counter(m.creation_id), MATH::Wrap_counter(0));
    if (!record)
        return;
    vdebug("received synchronizer reply for tag %u tid %u host %d", m.tag, m.creation_id,
           d(m.host));
    std::lock_guard<Brief_mutex> hold(record->m_lock);
    if (record->m_sync_token == 0)
        record->m_sync_token = m.host;
    // Signalled also when the token was set before: a waiter compares the token with its own id to
    // see whether it won.
    for (THREAD::Condition* waiter : record->m_sync_waiters)
        waiter->signal();
    record->m_sync_waiters.clear();
}

void Cluster_sched::process_start_scheduling(const Sched_message& m, uint32_t host)
{
    Host_table* hosts = m_scheduler->get_host_table();
    if (!hosts->has_host(host))
        return;
    // Counts equal to the limits are accepted. Beyond them the host is stopped rather than just
    // ignored, so that it does not keep getting jobs on the strength of an earlier announcement.
    if (m.cpu_count > MAX_HOST_CPUS || m.gpu_count > MAX_HOST_GPUS) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_SCH, LOG::ILogger::NET, 7,
                                  "host %d claims %u cpus and %u gpus; it gets no jobs", d(host),
                                  m.cpu_count, m.gpu_count);
        hosts->stop_host(host);
        return;
    }
    const uint32_t own = m_scheduler->get_own_id();
    // Answered only when this host takes jobs itself. The answer asks for none in return;
    // otherwise two hosts would answer each other without end.
    if (hosts->is_accepting(own) && m.reply_needed) {
        Sched_message answer;
        answer.type = START_SCHEDULING_NOTIFY;
        answer.reply_needed = false;
        answer.cpu_count = static_cast<uint32_t>(m_scheduler->m_cpu_count);
        answer.gpu_count = static_cast<uint32_t>(m_scheduler->m_gpu_count);
        msg_send_to_host(answer, host);
    }
    hosts->start_host(host, m.cpu_count, m.gpu_count);
}

// Unlike a host that leaves, one that stops is still a member: the records tied to it are not
// reset, so jobs delegated there stay there.
void Cluster_sched::process_stop_scheduling(const Sched_message& m, uint32_t host)
{
    (void)m;
    m_scheduler->get_host_table()->stop_host(host);
}

// The receiving end of request_accept_jobs: this host itself starts or stops taking jobs,
// whichever member asked.
void Cluster_sched::process_request_scheduling_status(const Sched_message& m, uint32_t host)
{
    (void)host;
    if (m.start)
        m_scheduler->start_scheduling();
    else
        m_scheduler->stop_scheduling();
}

void Cluster_sched::process_loadstat_notify(const Sched_message& m, uint32_t host)
{
    m_scheduler->get_host_table()->add_load(host, m.load);
}

// ---------------------------------------------------------------------------------------------
// Local decisions

void Cluster_sched::announce(const Job_ptr& record, uint32_t status,
                             const std::vector<DB::Tag>* created_tags)
{
    const Job* job = record.m_job;
    if (!job || job->get_islocal() || !m_channel)
        return;
    // Relies on the order of the status values: for a single_depend job the steps up to running
    // are left out, and its end is told.
    if (status <= JOB_RUNNING && job->get_single_depend())
        return;
    Sched_message m;
    m.tag = record.m_tag.get_uint();
    m.creation_id = record.m_transaction_id.get_uint();
    m.host = m_scheduler->get_own_id();
    switch (status) {
    case JOB_DORMANT:
        m.type = JOB_PENDING_NOTIFY;
        break;
    case JOB_RUNNABLE:
        m.type = JOB_RUNNABLE_NOTIFY;
        break;
    case JOB_RUNNING:
        m.type = JOB_RUNNING_NOTIFY;
        break;
    case JOB_DONE:
        // The flag lets hosts without a record for the job drop the notice, and the tags carry
        // what the job created.
        m.type = JOB_DONE_NOTIFY;
        m.sticky = job->get_host_stickiness();
        m.single_depend = job->get_single_depend();
        if (created_tags)
            for (const DB::Tag& tag : *created_tags)
                m.created_tags.push_back(tag.get_uint());
        break;
    default:
        return;
    }
    msg_send_to_cluster(m);
}

// Answers in the terms of job_delegate: 0 for every host, this host's id for running it here,
// another id for that host. A net_advise job goes to every host before the other settings are
// looked at. The record must have its job, which is used unchecked.
uint32_t Cluster_sched::advise_target(const Job_ptr& record)
{
    const uint32_t own = m_scheduler->get_own_id();
    const Job* job = record.m_job;
    if (job->get_net_advise())
        return 0;
    if (!m_scheduler->get_job_delegate() || job->get_islocal())
        return own;
    Host_table* hosts = m_scheduler->get_host_table();
    const uint32_t target = hosts->find_best_host(&record, job->get_needs_gpu(),
                                                  hosts->is_accepting(own),
                                                  m_scheduler->get_gpu_job_delegate(), own);
    // No host at all takes it: it waits here rather than on every host.
    return target == 0 ? own : target;
}

bool Cluster_sched::job_delegate(uint32_t host, Job_ptr& record)
{
    // A job is delegated once at a time, and one that came from another host is not passed on, so
    // that the two ends of a delegation are the only hosts involved.
    if (record.m_delegated_to != 0 || record.m_delegated_from != 0)
        return false;
    Sched_message m;
    m.type = JOB_DELEGATE_REQUEST;
    m.tag = record.m_tag.get_uint();
    m.creation_id = record.m_transaction_id.get_uint();
    DB::Transaction* transaction = record.m_transaction;
    // The id of the pinned transaction comes first; without one, the id noted in the record is
    // used.
    m.execution_id = transaction ? transaction->get_id().get_uint()
                                 : record.m_exec_transaction_id.get_uint();
    m.needs_gpu = record.m_job->get_needs_gpu();
    m.single_depend = record.m_job->get_single_depend();
    // What this host has received so far in the transaction. The receiver waits for the same
    // updates before it runs the job, so that the job does not see older data there than it would
    // here.
    if (transaction && m_updates)
        for (const DB::Update& update : m_updates->get_received_updates(transaction)) {
            vdebug("adding update message for job %u: %d %d", m.tag, d(update.m_host),
                   d(update.m_number));
            m.updates.push_back(Update_record{update.m_host, update.m_number});
        }
    if (host != 0) {
        // Set before the request leaves, as the answer may be handled on another thread: a job
        // handed back is taken back only from the host named here.
        record.m_delegated_to = host;
        m.to_all_hosts = false;
        msg_send_to_host(m, host);
    } else {
        // Queued here as well; every other host runs its own copy.
        m.to_all_hosts = true;
        msg_send_to_cluster(m);
    }
    m_delegated_jobs.fetch_add(1);
    return true;
}

// Entered and left with the record locked, but not locked while it sleeps. Gives 1 and the
// executing host if the job is done, and 0 if the caller has to look at the record again.
int Cluster_sched::wait_for_done(const Job_ref& record,
                                 std::unique_lock<Brief_mutex>& lock, uint32_t* executing_host)
{
    // A worker gives its place to another while it waits; a reader that is no worker is
    // not counted yet.
    const bool worker = is_worker_thread();
    const bool gpu = record->m_job && record->m_job->get_needs_gpu();
    if (worker) {
        m_scheduler->thread_active_dec();
        if (gpu)
            m_scheduler->thread_pool_gpu_wakeup();
        else
            m_scheduler->thread_pool_wakeup();
    }
    THREAD::Condition done;
    // In the list before the lock is let go, so that a job that ends between the unlock and the
    // wait still signals this condition.
    record->m_done_waiters.push_back(&done);
    lock.unlock();
    done.wait();
    lock.lock();
    if (worker)
        m_scheduler->thread_active_inc();
    // The signal does not mean that the job is done: a job handed back and a reset after a lost
    // host wake the waiters too, so the status decides.
    if (record->m_status == JOB_DONE && !m_scheduler->is_shutting_down()) {
        *executing_host = record->m_exec_done_host;
        return 1;
    }
    *executing_host = 0;
    return 0;
}

// Settles with the other hosts who runs a job before a local thread does. It gives 1 when the job
// is done, with the host that ran it, 0 when the caller should start over, and -1 when the caller
// goes on as *may_run says. The lock is held on entry and on return but may be let go in between,
// so the caller cannot rely on what it read before the call.
int Cluster_sched::before_run(const Job_ref& record,
                              std::unique_lock<Brief_mutex>& lock, DB::Transaction* transaction,
                              bool* may_run, uint32_t* executing_host)
{
    (void)transaction;
    const uint32_t own = m_scheduler->get_own_id();
    Job* job = record->m_job;
    if (record->m_status == JOB_RUNNABLE && record->m_schedule_host != own && job &&
        !job->get_islocal() && !record->m_stolen) {
        // Marks the record as tied while its lock is let go. job_map_host_reset looks at the
        // count, and if a host is lost meanwhile, it resets the record and wakes the thief.
        ++record->m_steal_count;
        const uint32_t victim = record->m_schedule_host;
        lock.unlock();
        const bool stolen = job_steal(record, victim);
        lock.lock();
        --record->m_steal_count;
        // The record names no schedule host any more, so there is nobody to wait for.
        if (record->m_schedule_host == 0)
            return 0;
        if (record->m_status == JOB_DONE) {
            *executing_host = record->m_exec_done_host;
            return 1;
        }
        // A won steal gives the right to run. If the steal failed but the job is dormant by now,
        // neither branch is taken, and the parent test below goes by the *may_run that the caller
        // passed in.
        if (stolen)
            *may_run = true;
        else if (record->m_status != JOB_DORMANT)
            // Queued or running elsewhere: wait for its end rather than ask again at once.
            return wait_for_done(record, lock, executing_host);
    }
    // A parent job that is not queued or running elsewhere could be started by several hosts at
    // once; the token decides which one. The status is read anew here, as the steal above let the
    // lock go.
    if (job && job->get_isparent() && !job->get_islocal() &&
        (record->m_status == JOB_DORMANT || record->m_status == JOB_RUNNABLE) &&
        record->m_delegated_to == 0 && *may_run) {
        // Lets the lock go while it waits for the reply, so the job may be done when it returns,
        // whoever won the token.
        const bool won = job_synchronize(record, lock);
        if (record->m_status == JOB_DONE) {
            *executing_host = record->m_exec_done_host;
            return 1;
        }
        if (!won)
            return wait_for_done(record, lock, executing_host);
    }
    return -1;
}

// Asks the host where the job is queued to give it up, and sleeps until the answer. It must be
// called without the record's lock: it takes the lock itself, and Brief_mutex would spin for ever
// on a second lock by the same thread.
bool Cluster_sched::job_steal(const Job_ref& record, uint32_t host)
{
    const uint32_t own = m_scheduler->get_own_id();
    Sched_message m;
    m.type = JOB_STEAL_REQUEST;
    THREAD::Condition answered;
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        m.tag = record->m_tag.get_uint();
        m.creation_id = record->m_transaction_id.get_uint();
        m.execution_id = record->m_exec_transaction_id.get_uint();
        vdebug("trying to steal runnable job %d in trans %d from host %d", d(m.tag),
               d(m.execution_id), d(host));
        // Entered before the request is sent, as the reply may come in before this thread gets to
        // its wait.
        record->m_steal_waiters.push_back(&answered);
    }
    if (!msg_send_to_host(m, host)) {
        // Nobody would answer.
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        // The condition is about to go out of scope, so its address must not stay in the list. It
        // was entered once, so the search ends at the first match.
        Waiter_list& waiters = record->m_steal_waiters;
        for (size_t i = 0; i < waiters.size(); ++i)
            if (waiters[i] == &answered) {
                waiters.erase_at(i);
                break;
            }
        return false;
    }
    answered.wait();
    std::unique_ptr<DB::Update_list> updates;
    MATH::Wrap_counter exec_id;
    {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        // The signal says only that an answer or a reset came; the schedule host in the record
        // tells who has the job.
        const bool won = record->m_schedule_host == own;
        vdebug("%s to steal runnable job %d from host %d", won ? "succeeded" : "failed",
               d(m.tag), d(host));
        if (!won)
            return false;
        record->m_delegated_to = 0;
        record->m_stolen = true;
        // Taken out of the record, so that this thread owns the list and can wait for the updates
        // without the lock.
        updates = record->m_update_list.take();
        exec_id = record->m_exec_transaction_id;
    }
    if (updates && m_updates && m_scheduler->get_database()) {
        DB::Transaction* transaction = m_scheduler->get_database()->get_transaction(exec_id);
        if (!transaction)
            return false;
        // Blocks until the updates that the victim passed along have arrived here, since the job
        // may read what they bring.
        m_updates->wait(transaction, updates.get());
        transaction->unpin();
    }
    return true;
}

// Settles by the token whether this host may run the job; true means that it holds the token. The
// lock is held on entry and on return, but not while waiting for the reply.
bool Cluster_sched::job_synchronize(const Job_ref& record,
                                    std::unique_lock<Brief_mutex>& lock)
{
    const uint32_t own = m_scheduler->get_own_id();
    // Settled before, so no message is needed.
    if (record->m_sync_token != 0)
        return record->m_sync_token == own;
    const uint32_t synchronizer = m_cluster->get_cluster_synchronizer_id();
    m_scheduler->m_synchronizer_id = synchronizer;
    Sched_message m;
    m.tag = record->m_tag.get_uint();
    m.creation_id = record->m_transaction_id.get_uint();
    if (synchronizer != own && m_scheduler->get_host_table()->has_host(synchronizer)) {
        m.type = JOB_EXEC_SYNC_REQUEST;
        vdebug("sending sync request for job %d", d(m.tag));
        THREAD::Condition replied;
        record->m_sync_waiters.push_back(&replied);
        lock.unlock();
        send_to_synchronizer(m);
        replied.wait();
        lock.lock();
        if (record->m_sync_token == own) {
            vdebug("woke up from sync sleep - won sync process");
            return true;
        }
        vdebug("woke up from sync sleep - lost sync process, %d won", d(record->m_sync_token));
        return false;
    }
    // This host synchronizes (or the synchronizer is gone, and nobody else answers).
    record->m_sync_token = own;
    m.type = JOB_EXEC_SYNC_REPLY;
    m.host = own;
    msg_send_to_cluster(m);
    vdebug("i am synchronizer, setting token locally.");
    return true;
}

// Runs a job queued here by a delegation: it finds the transaction, waits for the updates sent
// along, fetches the job if the record lacks it, executes it, and stores and reports the result.
// The lock is let go for each slow step, and after each the claim to the job is tested again,
// since the job may have been stolen or finished elsewhere meanwhile.
void Cluster_sched::process_delegated(Worker_thread* worker,
                                      const Job_ref& record)
{
    DB::Database* database = m_scheduler->get_database();
    if (!database)
        return;
    std::unique_lock<Brief_mutex> lock(record->m_lock);
    const MATH::Wrap_counter id = record->m_exec_transaction_id.get_uint() != 0
                                      ? record->m_exec_transaction_id
                                      : record->m_transaction_id;
    lock.unlock();
    // Comes pinned, so the ways out below unpin it.
    DB::Transaction* transaction = database->get_transaction(id);
    if (!transaction)
        return; // the transaction ended; a later reader runs the job
    lock.lock();
    const uint32_t own = m_scheduler->get_own_id();
    // To be called with the lock held. A job stolen by another host is no longer this one's; one
    // that this host stole itself still is, as m_schedule_host is then its own id.
    auto still_mine = [&] {
        return record->m_status == JOB_RUNNABLE &&
               !(record->m_stolen && record->m_schedule_host != own);
    };
    if (still_mine() && record->m_update_list && m_updates) {
        // Moved out of the record first: while the lock is open for the wait, a steal request
        // looks at m_update_list, and the list waited for must not be freed by others.
        std::unique_ptr<DB::Update_list> updates = record->m_update_list.take();
        lock.unlock();
        m_updates->wait(transaction, updates.get());
        lock.lock();
    }
    if (still_mine() && !record->m_job) {
        lock.unlock();
        DB::Info* info = transaction->get_job(record->m_tag);
        lock.lock();
        if (info) {
            // Tested again, as another thread may have filled in the job while the lock was open.
            if (!record->m_job)
                record->m_job = static_cast<Job*>(info->get_job());
            // The record keeps one pinned info at a time; the pin of the earlier one goes before
            // the new one takes its place.
            if (record->m_info)
                record->m_info->unpin();
            record->m_info = info;
        }
    }
    if (!still_mine() || !record->m_job) {
        lock.unlock();
        transaction->unpin();
        return;
    }
    vdebug("starting execution for job %u", record->m_tag.get_uint());
    // Set before the lock is let go for the run: from here on a steal request finds the job not
    // runnable and is refused.
    record->set_status(JOB_RUNNING, true, own);
    Job* job = record->m_job;
    lock.unlock();
    DB::Element_base* result;
    {
        // The tags of what the job creates are collected straight into the record. The context
        // ends with this block, before the tags are handed on with the JOB_DONE status.
        DB::Transaction_job_context context(transaction, &record->m_created_tags,
                                            record->m_transaction_id);
        result = worker->execute_job(&context, job);
    }
    // Without a result there is nothing to store for the readers of the job, so the process ends
    // here.
    if (!result) {
        if (LOG::mod_log)
            LOG::mod_log->fatal(SYSTEM::M_SCH, LOG::ILogger::NET, 2,
                                "job %x returned NULLresult element!", record->m_tag.get_uint());
        std::abort();
    }
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SCH, LOG::ILogger::NET, "completed execution for job %u",
                            record->m_tag.get_uint());
    DB::Info* info = nullptr;
    {
        // Status and result change under one hold of the lock, so that a local thread that finds
        // the job done under it finds the result stored too.
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        record->set_status(JOB_DONE, true, own, &record->m_created_tags);
        transaction->store_job_result(record->m_tag, result);
        // The delegating host gets the result itself and not just the notice. A job delegated to
        // every host carries this host's own id here, so it is not sent: each host has its own
        // copy.
        if (record->m_delegated_from != 0 && record->m_delegated_from != own &&
            !job->get_islocal())
            transaction->send_element_to_host(record->m_tag, record->m_delegated_from);
        for (THREAD::Condition* waiter : record->m_done_waiters)
            waiter->signal();
        record->m_done_waiters.clear();
        if (job->get_host_stickiness())
            m_scheduler->job_map_sticky_add(record->m_tag, own);
        m_scheduler->count_executed(worker);
        record->m_update_list.reset();
        std::swap(info, record->m_info);
    }
    if (info)
        info->unpin();
    transaction->unpin();
}

void Cluster_sched::announce_scheduling(bool start)
{
    Sched_message m;
    m.type = start ? START_SCHEDULING_NOTIFY : STOP_SCHEDULING_NOTIFY;
    // Accepting hosts answer a start with their own counts, so one announcement refreshes both
    // sides. Receivers of a stop look neither at this nor at the counts.
    m.reply_needed = true;
    m.cpu_count = static_cast<uint32_t>(m_scheduler->m_cpu_count);
    m.gpu_count = static_cast<uint32_t>(m_scheduler->m_gpu_count);
    msg_send_to_cluster(m);
}

// Only asks. The entry for the host in the table here is not changed by this call.
void Cluster_sched::request_accept_jobs(uint32_t host, bool accept)
{
    Sched_message m;
    m.type = REQUEST_SCHEDULING_STATUS;
    m.start = accept;
    msg_send_to_host(m, host);
}

void Cluster_sched::loadstat_timer_cb()
{
    const int active = m_scheduler->get_active_thread_size();
    // The count can drop below zero; without the clamp, -1 would be reported as a load of
    // 4294967295.
    const uint32_t load = active < 0 ? 0 : static_cast<uint32_t>(active);
    // Entered directly, since the multicast below is ignored when it comes back to its sender.
    m_scheduler->get_host_table()->add_load(m_scheduler->get_own_id(), load);
    Sched_message m;
    m.type = LOAD_STATUS_NOTIFICATION;
    m.load = load;
    msg_send_to_cluster(m);
}

// Queues a job again on this host after a delegation came to nothing. The caller holds the
// record's lock and wakes a worker if this gives true. Without a job, or when its transaction is
// gone or closed, it does nothing and leaves the record as it is.
bool Cluster_sched::take_back(const Job_ref& record)
{
    DB::Transaction* transaction = record->m_transaction;
    if (!record->m_job || !transaction || !transaction->is_open() ||
        m_scheduler->is_shutting_down())
        return false;
    const bool gpu = record->m_job->get_needs_gpu();
    record->set_status(JOB_RUNNABLE, true, m_scheduler->get_own_id());
    m_scheduler->job_enqueue(record, gpu, false);
    return true;
}

// Undoes what tied jobs to a host that left or that dropped this one, and gives the number of
// records reset, whether or not they were queued again.
int Cluster_sched::job_map_host_reset(uint32_t host)
{
    // Collected first: record locks are not taken under the job map lock.
    std::vector<Job_ref> records;
    {
        // The collected references keep the records alive after the map's lock is let go.
        std::lock_guard<Brief_mutex> hold(m_scheduler->m_map_lock);
        m_scheduler->m_job_map.for_each(
            [&records](uint64_t, const Job_ref& record) { records.push_back(record); });
    }
    const uint32_t own = m_scheduler->get_own_id();
    int count = 0;
    // Noted during the loop, so that each pool is woken once, after all the jobs are queued and
    // without a record lock held.
    bool queued_cpu = false, queued_gpu = false;
    for (const Job_ref& record : records) {
        std::lock_guard<Brief_mutex> hold(record->m_lock);
        // Cast wide on purpose: a record does not say which host a steal under way is asking, and
        // every delegation counts at first. The second test below narrows it: with host 3 lost, a
        // job delegated to host 4 is left alone unless it ran or was scheduled on 3 or a steal is
        // under way.
        const bool tied = record->m_exec_host == host || record->m_delegated_to != 0 ||
                          record->m_steal_count > 0 ||
                          (record->m_status == JOB_RUNNABLE && record->m_schedule_host == host) ||
                          record->m_delegated_from == host || record->m_sync_token == host;
        // A finished job stays done, even if the lost host ran it.
        if (!tied || record->m_status == JOB_DONE)
            continue;
        // A job delegated to another host that is still alive stays there.
        if (record->m_delegated_to != 0 && record->m_delegated_to != host &&
            record->m_exec_host != host && record->m_steal_count == 0 &&
            record->m_schedule_host != host)
            continue;
        // Read before the field is cleared below, as it decides whether the job is queued again.
        const bool came_from_host = record->m_delegated_from == host;
        record->set_status(JOB_DORMANT, true, own);
        record->m_delegated_to = 0;
        record->m_delegated_from = 0;
        record->m_sync_token = 0;
        record->m_stolen = false;
        // Taken out of the queue before take_back may put it in, so that it is not queued twice.
        m_scheduler->job_queue_remove(record);
        record->m_update_list.reset();
        // The host's delegated jobs come back and run here; one it delegated here has no
        // one left to wait for it.
        if (!came_from_host && take_back(record))
            (record->m_job->get_needs_gpu() ? queued_gpu : queued_cpu) = true;
        // All three kinds of waiters are woken, since the answer they wait for may have been due
        // from the lost host. Each looks at the record again under its lock.
        for (THREAD::Condition* waiter : record->m_done_waiters)
            waiter->signal();
        record->m_done_waiters.clear();
        for (THREAD::Condition* waiter : record->m_steal_waiters)
            waiter->signal();
        record->m_steal_waiters.clear();
        for (THREAD::Condition* waiter : record->m_sync_waiters)
            waiter->signal();
        record->m_sync_waiters.clear();
        ++count;
    }
    if (queued_cpu)
        m_scheduler->thread_pool_wakeup();
    if (queued_gpu)
        m_scheduler->thread_pool_gpu_wakeup();
    vdebug("reseted %d jobs for crashed host %d", count, d(host));
    return count;
}

} // namespace SCHED
} // namespace QV
