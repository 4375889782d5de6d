#include "db/tx/database_impl.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/string/string_util.h"
#include "sched/dbnet/info_source.h"
#include "sched/dbnet/message_list.h"
#include "sched/net/cluster.h"
#include "sched/time/time.h"

#include <chrono>

namespace QV {
namespace DB {

Database* Database::create(MSG::Selector* selector, CLUSTER::Cluster_manager* cluster,
                           SERIAL::Deserialization_manager* deserializer,
                           unsigned int redundancy_level, const char* admin_path,
                           HTTP::Server* server, NET::Message_logger* logger)
{
    DBTX::Database_impl* database = new DBTX::Database_impl(
        deserializer, redundancy_level, true, selector, cluster, admin_path, server, logger);
    database->set_check_serializer(DBTX::read_check_serializer());
    // With a cluster manager the hosts share their versions and a commit completes once its
    // owners confirmed them; a cluster manager without a network (one host alone) changes
    // nothing, as every path asks whether the network is active.
    if (cluster) {
        database->get_transaction_manager()->set_confirmations(true);
        database->set_replication(true);
    }
    return database;
}

} // namespace DB

namespace DBTX {

bool read_check_serializer()
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    if (config.get_status() != SYSTEM::INITIALIZED || !config.get())
        return false;
    const CONFIG::Config_registry* registry = config->get_configuration();
    if (!registry)
        return false;
    const detail::any value = registry->get_value("check_serializer");
    bool check = false;
    if (const bool* flag = detail::any_cast<bool>(&value)) {
        check = *flag;
    } else if (const std::string* text = detail::any_cast<std::string>(&value)) {
        const STLEXT::Likely<bool> converted = STRING::lexicographic_cast_s<bool>(*text);
        check = converted.is_valid() && converted.get_value();
    } else if (const double* number = detail::any_cast<double>(&value)) {
        check = *number != 0;
    } else if (const float* single = detail::any_cast<float>(&value)) {
        check = *single != 0;
    }
    if (check && LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_DB, LOG::ILogger::DB,
                           "Testing of serialization for database elements and jobs enabled.");
    return check;
}

Database_impl::Database_impl(SERIAL::Deserialization_manager* deserializer,
                             unsigned int redundancy_level, bool run_collector,
                             MSG::Selector* selector, CLUSTER::Cluster_manager* cluster,
                             const char* admin_path, HTTP::Server* server,
                             NET::Message_logger* logger)
    : m_dbnet(new DBNET::Dbnet_manager(cluster, this, admin_path, server, logger)),
      m_net(m_dbnet.get()), m_deserializer(deserializer), m_cluster(cluster)
{
    m_scopes.reset(new Scope_manager(this, &m_net));
    m_transactions.reset(new Transaction_manager(this, &m_net, m_scopes.get()));
    m_container.reset(
        new Info_container(m_transactions.get(), &m_net, deserializer, m_scopes.get()));
    m_scopes->set_info_container(m_container.get());
    m_locks.reset(new Lock_manager(&m_net));
    m_notify.reset(new Notify_manager);
    m_redundancy.reset(new Redundancy_manager(selector, this, &m_net, 1000, redundancy_level));
    m_fragments.reset(new Fragment_scheduler(nullptr, &m_fragment_link));
    m_web.reset(new Web_interface(this, admin_path, server));
    m_tags.reset(new Tag_manager(&m_net));
    m_questions.reset(new Tag_questions(&m_net));
    MSG::Selector_impl* loop = dynamic_cast<MSG::Selector_impl*>(selector);
    if (loop) {
        m_transactions->statistics_tick(TIME::get_monotonic_time());
        m_statistics_timer.reset(new MSG::Timer);
        m_statistics_timer->set_callback(
            new EVENT::Event0<Database_impl>(this, &Database_impl::statistics_timer_callback));
        m_statistics_timer->set_selector(loop);
        m_statistics_timer->start(1.0, 1.0);
    }
    if (run_collector && loop) {
        m_gc_timer.reset(new MSG::Timer);
        m_gc_timer->set_callback(new EVENT::Event0<Database_impl>(
            this, &Database_impl::garbage_collection_timer_callback));
        m_gc_timer->set_selector(loop);
        m_gc_timer->start(0.1);
    } else if (run_collector) {
        m_collector = std::thread(&Database_impl::collector, this);
    }
    if (m_cluster) {
        m_cluster->add_connection_callback(new EVENT::Event2<Database_impl, unsigned int, bool>(
            this, &Database_impl::connection_callback));
        m_cluster->add_membership_callback(new EVENT::Event2<Database_impl, unsigned int, bool>(
            this, &Database_impl::membership_callback));
        m_cluster->add_synchronizer_callback(
            new EVENT::Event0<Database_impl>(this, &Database_impl::synchronizer_callback));
        m_cluster->add_take_back_callback(
            new EVENT::Event0<Database_impl>(this, &Database_impl::taken_back_callback));
        // The bring-up that makes the database follows this host's own connection, which
        // came before the callback was registered: the synchronizer has joined already.
        if (m_net.is_global_synchronizer())
            m_joined.store(true);
    } else {
        m_joined.store(true);
    }
    m_dbnet->start();
}

void Database_impl::connection_callback(unsigned int host, bool connected)
{
    if (!connected)
        return;
    if (!m_net.is_global_synchronizer()) {
        // Another host joins through the synchronizer's answer, asked for once the stream to
        // the synchronizer is up.
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                                "Joining needs the global synchronizer %u.",
                                m_net.get_synchronizer_id());
        if (host == m_net.get_synchronizer_id() && get_replication() && !m_joined.load()) {
            DBNET::Join_req request;
            MSG::Iovector_ref built(DBNET::build(request));
            m_dbnet->send(built.get(), host, true);
        }
        return;
    }
    // Only this host's own connection means it joined; others connecting change nothing here.
    if (host != m_net.get_own_host_id())
        return;
    m_joined.store(true);
    report_ready();
}

void Database_impl::report_ready()
{
    EVENT::Event0_base* event = m_ready_event.load();
    // Joining and setting the event may race: the event is called once.
    if (event && m_joined.load() && !m_ready_reported.exchange(true))
        event->handle();
}

void Database_impl::membership_callback(unsigned int host, bool joined)
{
    // Nothing will come from, or be sent to, a host that left.
    if (!joined) {
        drop_requests_of(host);
        m_container->hosts_changed();
        m_transactions->host_left(host);
        m_questions->host_left(host);
        m_notify->host_left();
    } else {
        // A question a reader sent just as the host left, after its leave found nothing to
        // drop, went with the host's former streams: asked of it again, it is sent again. A
        // reader that found the host gone asked nobody, and the host's return takes back the
        // owner change it waits for: woken, each asks again.
        forget_questions_to(host);
        m_container->hosts_changed();
    }
    // This host is no host of its own reports and answers.
    const bool other = host != m_net.get_own_host_id();
    if (other) {
        m_tags->membership_callback(host, joined);
        m_scopes->membership_callback(host, joined);
        m_locks->membership_callback(host, joined);
        m_transactions->membership_callback(host, joined);
    }
    if (other && !joined)
        m_dropped.insert(host);
    // The synchronizer dropped what the host held and asked for, and the answers sent to it
    // meanwhile were lost: told it is back, it asks again and learns what it missed.
    if (other && joined && m_dropped.erase(host) && m_net.is_global_synchronizer() &&
        get_replication())
        send_join_indication_pdu(host, true);
    m_redundancy->membership_callback(host, joined);
    m_fragment_link.membership_callback(host, joined);
    m_fragments->membership_callback(host, joined);
}


void Database_impl::statistics_timer_callback()
{
    m_transactions->statistics_tick(TIME::get_monotonic_time());
}

void Database_impl::garbage_collection_timer_callback()
{
    m_gc_timer->start(collect_garbage());
}

double Database_impl::collect_garbage()
{
    const double delay = m_container->garbage_collection_step();
    prune_held_data();
    return delay;
}

Database_impl::~Database_impl()
{
    m_fragment_link.close();
    // The collector (its thread or its timer) before the network layer: a step notes versions
    // anew, which asks the network layer for this host's id.
    {
        std::lock_guard<std::mutex> guard(m_collector_lock);
        m_stopping = true;
    }
    m_collector_wake.notify_all();
    if (m_collector.joinable())
        m_collector.join();
    m_gc_timer.reset();
    // The network layer next: its thread may deliver messages to the managers.
    m_dbnet.reset();
    m_held_for_synchronizer.clear();
    drop_requests_of(0);
    m_statistics_timer.reset();
    m_tags.reset();
    m_web.reset();
    m_fragments.reset();
    m_redundancy.reset();
    m_notify.reset();
    m_locks.reset();
    // Records pin transactions and transactions pin scopes: the records go first.
    m_scopes->forget_records();
    m_container.reset();
    m_transactions.reset();
    m_scopes.reset();
}

void Database_impl::collector()
{
    // The monotonic clock: a step of the wall clock neither stalls collection nor makes it
    // run all missed steps at once.
    std::unique_lock<std::mutex> guard(m_collector_lock);
    double delay = 0.1;
    while (!m_stopping) {
        // A step that left work answers no delay, and the next follows without a wait: a
        // wait until a time already past still slept for the system's timer slack, some
        // tens of microseconds per step, and the collector fell behind a stream of stores.
        if (delay > 0) {
            const auto due = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(delay));
            if (m_collector_wake.wait_until(guard, due, [this] { return m_stopping; }))
                break;
        }
        guard.unlock();
        delay = collect_garbage();
        guard.lock();
    }
}

void Database_impl::close()
{
    delete this;
}

DB::Scope* Database_impl::get_global_scope()
{
    return m_scopes->get_global_scope();
}

DB::Scope* Database_impl::lookup_scope(uint32_t id)
{
    return m_scopes->lookup_confirmed_scope(id);
}

void Database_impl::lock(DB::Tag tag)
{
    m_locks->lock_tag(tag);
}

void Database_impl::unlock(DB::Tag tag)
{
    m_locks->unlock_tag(tag);
}

void Database_impl::check_is_locked(DB::Tag tag)
{
    m_locks->check_is_locked(tag);
}

bool Database_impl::wait_for_notify(DB::Tag tag, double time_limit)
{
    return m_notify->wait_for_notify(tag, time_limit);
}

void Database_impl::notify(DB::Tag tag)
{
    m_notify->notify(tag);
    // The waiters on the other hosts hear of it from them; a host alone sends nothing.
    if (!tag.is_valid() || !m_net.is_clustered())
        return;
    DBNET::Notify_tag_req message;
    message.tag = tag.get_uint();
    MSG::Iovector_ref built(DBNET::build(message));
    m_net.send(built.get(), 0);
}

std::string Database_impl::get_next_name(const char* name)
{
    return m_container->get_next_name(name);
}

void Database_impl::register_element_listener(DB::IElement_listener* listener)
{
    m_container->register_element_listener(listener);
}

void Database_impl::unregister_element_listener(DB::IElement_listener* listener)
{
    m_container->unregister_element_listener(listener);
}

void Database_impl::register_tag_listener(DB::ITag_listener* listener)
{
    m_container->register_tag_listener(listener);
}

void Database_impl::unregister_tag_listener(DB::ITag_listener* listener)
{
    m_container->unregister_tag_listener(listener);
}

DB::Database_statistics Database_impl::get_statistics()
{
    DB::Database_statistics statistics = m_statistics;
    statistics.nr_of_received_updates = m_received_updates.load();
    statistics.nr_of_received_objects = m_received_objects.load();
    return statistics;
}

int Database_impl::get_database_status()
{
    if (!m_joined.load())
        return 0;
    return m_redundancy->are_transfers_pending() ? 1 : 2;
}

void Database_impl::set_ready_event(EVENT::Event0_base* event)
{
    m_ready_event.store(event);
    m_ready_reported.store(false);
    // Alone, or as the synchronizer, the database is ready now.
    report_ready();
}

void Database_impl::register_assembly_manager(DB::Assembly_manager_interface* manager)
{
    m_assembly_manager = manager;
    m_container->set_assembly_manager(manager);
}

void Database_impl::set_job_scheduler(SCHED::IScheduler* scheduler)
{
    m_scheduler.store(scheduler);
    m_container->set_job_scheduler(scheduler);
    m_fragments->set_scheduler(scheduler);
}

void Database_impl::cancel_all_fragmented_jobs()
{
    m_transactions->for_each_transaction(
        [](Transaction_impl* transaction) { transaction->cancel_fragmented_jobs(); });
}

DB::Transaction* Database_impl::get_transaction(MATH::Wrap_counter id)
{
    // A placeholder is no transaction to use yet.
    Transaction_pin transaction(m_transactions->lookup_transaction(id));
    if (transaction && !transaction->get_creation_seen())
        return nullptr;
    return transaction.release(); // the caller's
}

DB::Transaction* Database_impl::create_transaction(Scope_impl* scope)
{
    return m_transactions->create_transaction(scope);
}

DB::Tag Database_impl::allocate_tag()
{
    return m_tags->allocate_tag();
}

void Database_impl::allocate_tags(DB::Tag* tags, size_t count)
{
    m_tags->allocate_tags(tags, count);
}

void Database_impl::set_tag_emulator(DB::Tag lowest, Tag_emulator function)
{
    m_tags->set_lowest_tag(lowest);
    m_lowest_tag = lowest;
    m_tag_emulator = function;
}

void Database_impl::free_tag(DB::Tag tag)
{
    m_tags->release_tag(tag);
}

void Database_impl::select_owners(DB::Info* info)
{
    m_redundancy->select_owners(info);
}

void Database_impl::transmit(DB::Info* info, bool job)
{
    DB::Info_ptr held(info); // the caller's pin, handed on to the stream
    if (!m_net.is_network_active())
        return; // nobody else to send to
    if (get_replication())
        announce(info);
    m_dbnet->transmit(new DBNET::Info_source(held.release()), job, 0);
}

bool Database_impl::pin_new(DB::Info* info)
{
    if (m_net.is_network_active()) {
        info->pin_unfiled();
        return true;
    }
    info->enter_cache_unpinned();
    return false;
}

void Database_impl::transmit_new(DB::Info* info, bool pinned)
{
    if (!pinned) {
        if (!m_net.is_network_active()) {
            info->settle_unpinned();
            return;
        }
        // Still unreachable for a flush or the collector: unlisted, its creator open.
        info->pin();
    }
    transmit(info);
}

void Database_impl::announce(DB::Info* info)
{
    DBNET::Update_ind update;
    update.sequence_number = m_update_number.fetch_add(1) + 1;
    update.transaction_id = info->m_transaction_id.get_uint();
    DBNET::Element_record record;
    record.tag = info->get_tag().get_uint();
    record.version = info->m_version;
    record.assembly_tag = info->get_assembly_tag();
    record.scope_id = info->m_scope_id;
    record.privacy_level = info->get_privacy_level();
    record.flags = static_cast<uint8_t>(
        (info->m_known ? 0x80 : 0) | (info->m_removal ? 0x40 : 0) | (info->is_job() ? 0x20 : 0) |
        (info->m_private_copy.load() ? 0x10 : 0));
    if (const char* name = info->get_name())
        record.name = name;
    const uint32_t own = m_net.get_own_host_id();
    for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
        if (info->get_owners()[i] != 0)
            record.owners.push_back(info->get_owners()[i]);
    update.elements.push_back(record);
    DB::Transaction* creator = info->get_creator();
    Transaction_impl* transaction = creator ? creator->get_real_transaction() : nullptr;
    if (transaction && transaction->get_id() == info->m_transaction_id) {
        transaction->add_received_update(own, update.sequence_number);
        if (m_transactions->get_confirmations())
            for (uint32_t owner : record.owners)
                if (owner != own)
                    transaction->add_outstanding_confirmation(owner, record.tag);
    }
    MSG::Iovector_ref built(DBNET::build(update));
    m_dbnet->send_to_cluster(built.get(), true);
}

DB::Element_base* Database_impl::construct_empty_element(unsigned int class_id)
{
    if (!m_deserializer)
        return nullptr;
    SERIAL::Serializable* object = m_deserializer->construct(class_id);
    DB::Element_base* element = dynamic_cast<DB::Element_base*>(object);
    if (!element)
        delete object;
    return element;
}

DB::Element_base* Database_impl::round_trip(DB::Element_base* element)
{
    if (!m_deserializer)
        return element;
    SERIAL::Buffer_serializer serializer;
    serializer.serialize(element, false);
    SERIAL::Buffer_deserializer deserializer(m_deserializer);
    SERIAL::Serializable* object =
        deserializer.deserialize(serializer.get_buffer(), serializer.get_buffer_size());
    DB::Element_base* copy = dynamic_cast<DB::Element_base*>(object);
    if (!copy) {
        delete object;
        return element;
    }
    delete element;
    return copy;
}

DB::Job_base* Database_impl::round_trip(DB::Job_base* job)
{
    if (!m_deserializer)
        return job;
    SERIAL::Buffer_serializer serializer;
    serializer.serialize(job, false);
    SERIAL::Buffer_deserializer deserializer(m_deserializer);
    SERIAL::Serializable* object =
        deserializer.deserialize(serializer.get_buffer(), serializer.get_buffer_size());
    DB::Job_base* copy = dynamic_cast<DB::Job_base*>(object);
    if (!copy) {
        delete object;
        return job;
    }
    delete job;
    return copy;
}

} // namespace DBTX
} // namespace QV
