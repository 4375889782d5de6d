#include "db/tx/redundancy_manager.h"

#include "db/tx/database_impl.h"
#include "db/tx/info_container.h"
#include "db/tx/net_link.h"
#include "sched/dbnet/messages.h"
#include "sched/event/event.h"
#include "sched/msg/selector.h"

#include <algorithm>
#include <array>

namespace QV {
namespace DBTX {

namespace {

unsigned int clamp_level(unsigned int level)
{
    if (level == 0)
        return 1;
    return level > 3 ? 4 : level;
}

// Owners change under the version's lock, as the network layer reads them under it while it
// streams the version.
void add_owner(DB::Info* info, uint32_t host)
{
    std::lock_guard<THREAD::Adaptive_mutex> guard(info->m_lock);
    if (!info->is_owner(host))
        info->add_owner(host);
}

void remove_owner(DB::Info* info, uint32_t host)
{
    std::lock_guard<THREAD::Adaptive_mutex> guard(info->m_lock);
    info->remove_owner(host);
}

// What readers here can be served from (the record's lock held): the element or its copy in
// the swap file; for a job version the job, which runs again wherever it is. Data that came
// before its class was registered here counts as well: it is read at the first need, and
// handing the version elsewhere, or calling it lost, would throw away the one copy left.
bool holds_data(Database_impl* database, const DB::Info* info)
{
    if (info->is_job() ? info->get_job() != nullptr
                       : info->get_element() != nullptr || info->m_swapped)
        return true;
    return database && database->has_held_data(info);
}

// The record's lock held: new_host owns the version in old_host's place (0: none), and it has
// owners again.
void move_owner(DB::Info* info, uint32_t old_host, uint32_t new_host)
{
    if (old_host != 0)
        info->remove_owner(old_host);
    if (!info->is_owner(new_host))
        info->add_owner(new_host);
    info->m_owner_loss = DB::Info::OWNERS_PRESENT;
    info->m_loss_reported = false; // readable again: a later loss is worth a line again
}

// Which of the version's owners are connected hosts, asked outside the record's lock: the
// network layer streams an element holding its host lock and then takes the record's. An
// owner added since counts as neither.
struct Owner_hosts {
    std::array<uint32_t, DB::Info::MAX_OWNERS> ids{};
    std::array<bool, DB::Info::MAX_OWNERS> connected{};

    bool is(uint32_t host, bool up) const
    {
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
            if (host != 0 && ids[i] == host)
                return connected[i] == up;
        return false;
    }
    bool is_connected(uint32_t host) const { return is(host, true); }
    bool is_gone(uint32_t host) const { return is(host, false); }
};

Owner_hosts owner_hosts(DB::Info* info, DBNET::Dbnet_manager* dbnet)
{
    Owner_hosts owners;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
            owners.ids[i] = info->get_owners()[i];
    }
    for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
        owners.connected[i] = !dbnet || dbnet->check_host_existing(owners.ids[i]);
    return owners;
}

} // namespace

Redundancy_manager::Redundancy_manager(MSG::Selector* selector, Database_impl* database,
                                       Net_link* net, unsigned int tags_per_step,
                                       unsigned int redundancy_level)
    : m_database(database), m_net(net), m_tags_per_step(tags_per_step ? tags_per_step : 1),
      m_redundancy_level(clamp_level(redundancy_level))
{
    if (MSG::Selector_impl* loop = dynamic_cast<MSG::Selector_impl*>(selector)) {
        m_timer.reset(new MSG::Timer);
        m_timer->set_callback(
            new EVENT::Event0<Redundancy_manager>(this, &Redundancy_manager::timer_callback));
        m_timer->set_selector(loop);
    }
}

Redundancy_manager::~Redundancy_manager()
{
    m_timer.reset();
}

unsigned int Redundancy_manager::wanted_owners()
{
    const uint32_t hosts = m_net->get_dbnet() ? m_net->get_dbnet()->get_nr_of_hosts() : 1;
    return std::min<unsigned int>(m_redundancy_level, std::max<uint32_t>(hosts, 1));
}

void Redundancy_manager::select_owners(DB::Info* info)
{
    // The storing host holds the element already: it is always an owner, so a flush here
    // never drops the only copy before the stream to the other owners went out.
    const uint32_t own = m_net->get_own_host_id();
    info->add_owner(own);
    if (!m_net->is_network_active() || !m_database || !m_database->get_replication())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const unsigned int wanted = wanted_owners();
    while (info->get_nr_of_owners() < wanted) {
        const uint32_t host = pick_new_owner(info);
        if (host == 0 || !info->add_owner(host))
            break;
    }
}

uint32_t Redundancy_manager::pick_new_owner(DB::Info* info)
{
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    if (!dbnet)
        return 0;
    const uint32_t own = m_net->get_own_host_id();
    // Random draws spread the copies; a bounded number of them, as the cluster may have no
    // host left to take one.
    for (int draw = 0; draw < 64; ++draw) {
        const uint32_t host = dbnet->get_random_host();
        if (host != 0 && host != own && !info->is_owner(host) && !is_failed(host))
            return host;
    }
    return 0;
}

bool Redundancy_manager::is_failed(uint32_t host) const
{
    return std::find(m_failed_hosts.begin(), m_failed_hosts.end(), host) != m_failed_hosts.end();
}

void Redundancy_manager::send(MSG::Iovector* message, uint32_t host)
{
    MSG::Iovector_ref built(message);
    if (DBNET::Dbnet_manager* dbnet = m_net->get_dbnet())
        dbnet->send(built.get(), host, true);
}

void Redundancy_manager::assign_new_owner(DB::Info* info, uint32_t old_host, uint32_t attempt)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t own = m_net->get_own_host_id();
    if (m_net->get_dbnet() && m_net->get_dbnet()->get_nr_of_hosts() <= 1) {
        add_owner(info, own);
        return;
    }
    if (info->get_nr_of_owners() >= wanted_owners() || attempt >= MAX_ATTEMPTS)
        return;
    const uint32_t host = pick_new_owner(info);
    if (host == 0)
        return;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (!info->add_owner(host))
            return;
    }
    send_request(info, old_host, host, attempt, false);
}

void Redundancy_manager::send_request(DB::Info* info, uint32_t old_host, uint32_t host,
                                      uint32_t attempt, bool ownerless)
{
    Transfer_request request;
    request.request_id = m_request_counter++;
    request.scope_id = info->m_scope_id;
    request.transaction_id = info->m_transaction_id;
    request.version = info->m_version;
    request.tag = info->get_tag();
    request.old_host = old_host;
    request.new_host = host;
    request.attempt = attempt;
    request.ownerless = ownerless;
    m_requests[request.request_id] = request;
    DBNET::Transfer_ownership_req message;
    message.request_id = request.request_id;
    message.tag = request.tag.get_uint();
    message.scope_id = request.scope_id;
    message.transaction_id = request.transaction_id.get_uint();
    message.version = request.version;
    message.old_owner_id = old_host;
    send(DBNET::build(message), host);
}

void Redundancy_manager::tell_new_owner(DB::Info* info, uint32_t old_host, uint32_t host)
{
    DBNET::Transfer_ownership_ind told;
    told.tag = info->get_tag().get_uint();
    told.scope_id = info->m_scope_id;
    told.transaction_id = info->m_transaction_id.get_uint();
    told.version = info->m_version;
    told.old_owner_id = old_host;
    told.new_owner_id = host;
    send(DBNET::build(told), 0);
}

void Redundancy_manager::fill_owners(DB::Info* info)
{
    const unsigned int wanted = wanted_owners();
    while (info->get_nr_of_owners() < wanted) {
        const unsigned int before = info->get_nr_of_owners();
        assign_new_owner(info, 0, 0);
        if (info->get_nr_of_owners() == before)
            break; // nobody could be asked
    }
}

bool Redundancy_manager::is_lowest()
{
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    return dbnet && dbnet->get_next_host(0) == m_net->get_own_host_id();
}

void Redundancy_manager::recover_ownerless(DB::Info* info, uint32_t old_host)
{
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    const uint32_t own = m_net->get_own_host_id();
    if (!dbnet)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // One host decides for all, so that no two hosts hand the version to different owners:
    // the lowest one, which the hosts agree on once they have seen the same departures. It
    // may not know the version (it was away, or joined, when the version was announced):
    // told, it files it and decides as for its own.
    if (dbnet->get_next_host(0) != own) {
        report_to_lowest(info);
        return;
    }
    for (const auto& entry : m_requests) {
        const Transfer_request& asked = entry.second;
        if (asked.ownerless && asked.tag == info->get_tag() &&
            asked.scope_id == info->m_scope_id &&
            asked.transaction_id == info->m_transaction_id && asked.version == info->m_version)
            return; // a host is being asked already
    }
    bool held;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        held = holds_data(m_database, info);
        if (held) {
            info->add_owner(own);
            info->m_owner_loss = DB::Info::OWNERS_PRESENT;
        }
    }
    if (!held) {
        ask_next_holder(info, old_host, 0);
        return;
    }
    // Told before any host is asked to join in, so every host knows the new first owner
    // by the time a request of it arrives.
    tell_new_owner(info, old_host, own);
    fill_owners(info);
}

void Redundancy_manager::report_to_lowest(DB::Info* info)
{
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    const uint32_t lowest = dbnet ? dbnet->get_next_host(0) : 0;
    if (lowest == 0 || lowest == m_net->get_own_host_id())
        return;
    DBNET::Tag_info_ind report;
    report.tag = info->get_tag().get_uint();
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        report.versions.push_back(Database_impl::describe_version(info));
    }
    send(DBNET::build(report), lowest);
}

void Redundancy_manager::ask_next_holder(DB::Info* info, uint32_t old_host, uint32_t after)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    const uint32_t own = m_net->get_own_host_id();
    uint32_t host = after;
    do
        host = dbnet ? dbnet->get_next_host(host) : 0;
    while (host != 0 && (host == own || is_failed(host)));
    if (host != 0) {
        send_request(info, old_host, host, 0, true);
        return;
    }
    // Every host was asked: nobody holds the data. Readers get no element instead of
    // waiting for it for ever.
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (info->get_nr_of_owners() == 0)
            info->m_owner_loss = DB::Info::DATA_LOST;
    }
    if (m_database)
        m_database->get_info_container()->abandon_result(info);
    tell_new_owner(info, old_host, 0);
}

void Redundancy_manager::check_info(DB::Info* info)
{
    std::vector<uint32_t> failed;
    bool ownerless;
    bool lost = false;
    const bool lowest = is_lowest();
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        for (uint32_t host : m_failed_hosts)
            if (info->is_owner(host)) {
                info->remove_owner(host);
                failed.push_back(host);
            }
        if (!failed.empty() && info->get_nr_of_owners() == 0 &&
            info->m_owner_loss == DB::Info::OWNERS_PRESENT)
            info->m_owner_loss = DB::Info::OWNERS_LEFT;
        if (m_lost_recheck && info->get_nr_of_owners() == 0 &&
            info->m_owner_loss == DB::Info::DATA_LOST && !info->m_removal) {
            if (lowest)
                info->m_owner_loss = DB::Info::OWNERS_LEFT; // looked for once more
            else
                lost = true;
        }
        // A removal has no data to keep.
        ownerless = info->m_owner_loss == DB::Info::OWNERS_LEFT &&
                    info->get_nr_of_owners() == 0 && !info->m_removal;
    }
    if (ownerless) {
        recover_ownerless(info, failed.empty() ? 0 : failed.front());
        return;
    }
    // The lowest host is the one back, and may hold it; nobody told it of the loss.
    if (lost) {
        report_to_lowest(info);
        return;
    }
    // Only the first owner repairs a version, so that two hosts never repair the same one.
    if (info->get_first_owner() != m_net->get_own_host_id())
        return;
    for (uint32_t host : failed)
        assign_new_owner(info, host, 0);
    fill_owners(info);
}

void Redundancy_manager::timer_callback()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_sweeping || !m_database)
        return;
    Info_container* container = m_database->get_info_container();
    for (unsigned int step = 0; step < m_tags_per_step; ++step) {
        const DB::Tag tag = container->get_next_tag(m_current_tag);
        if (tag.get_uint() == 0) {
            end_sweep();
            return;
        }
        std::vector<DB::Info_ptr> versions;
        container->visit_list(tag, [&versions](const Info_list* list) {
            if (!list)
                return;
            for (DB::Info* info : list->versions()) {
                if (info->m_open_edit)
                    continue;
                info->pin_quietly();
                versions.emplace_back(info);
            }
        });
        for (DB::Info_ptr& info : versions) {
            info->announce_pin();
            check_info(info.get());
        }
        if (tag.get_uint() == 0xFFFFFFFFu) {
            end_sweep();
            return;
        }
        m_current_tag = DB::Tag(tag.get_uint() + 1);
    }
}

bool Redundancy_manager::is_sweeping()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sweeping;
}

void Redundancy_manager::start_sweep()
{
    m_current_tag = DB::Tag();
    if (m_sweeping)
        return;
    m_sweeping = true;
    if (m_timer)
        m_timer->start(0.1, 0.1);
}

void Redundancy_manager::end_sweep()
{
    m_current_tag = DB::Tag();
    m_sweeping = false;
    m_lost_recheck = false;
    if (m_timer)
        m_timer->stop();
}

void Redundancy_manager::membership_callback(unsigned int host, bool joined)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A host alone (a cluster manager without a network) has no copies to move.
    if (!m_database || !m_database->get_replication() || !m_net->is_network_active())
        return;
    const uint32_t hosts = m_net->get_dbnet() ? m_net->get_dbnet()->get_nr_of_hosts() : 1;
    if (joined) {
        // A host back under its old id owns what it is told it owns again: it is no longer
        // stripped of its copies at every sweep. It may have kept data the others found lost.
        const bool back = is_failed(host);
        m_failed_hosts.erase(std::remove(m_failed_hosts.begin(), m_failed_hosts.end(), host),
                             m_failed_hosts.end());
        // The lowest host looks for that data once more; when the host back is the lowest
        // one, the others tell it what they found lost.
        DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
        const uint32_t lowest = dbnet ? dbnet->get_next_host(0) : 0;
        const bool recheck = back && (lowest == host || lowest == m_net->get_own_host_id());
        if (recheck)
            m_lost_recheck = true;
        if (m_redundancy_level >= hosts || recheck)
            start_sweep();
        return;
    }
    if (!is_failed(host))
        m_failed_hosts.push_back(host);
    start_sweep();
    std::vector<Transfer_request> lost;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second.new_host == host) {
            lost.push_back(it->second);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_database)
        return;
    for (const Transfer_request& request : lost) {
        DB::Info_ptr info(m_database->get_info_container()->lookup_info_exact(
            request.tag, request.scope_id, request.transaction_id, request.version));
        if (!info)
            continue;
        if (request.ownerless) {
            ask_next_holder(info.get(), request.old_host, host);
            continue;
        }
        remove_owner(info.get(), host);
        assign_new_owner(info.get(), request.old_host, 0);
    }
}

void Redundancy_manager::transfer_owner_req_pdu_callback(const MSG::Iovector* message,
                                                         uint32_t sender)
{
    DBNET::Transfer_ownership_req request;
    if (!DBNET::parse(message, &request) || request.tag == 0 || !m_database)
        return;
    const uint32_t own = m_net->get_own_host_id();
    DB::Info_ptr info(m_database->get_info_container()->lookup_info_exact(
        DB::Tag(request.tag), request.scope_id, MATH::Wrap_counter(request.transaction_id),
        request.version));
    bool accepted = false;
    // This host keeps the only data left of a version whose other owners all went.
    bool sole = false;
    if (info) {
        DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
        uint32_t source = 0;
        bool held;
        const Owner_hosts live = owner_hosts(info.get(), dbnet);
        {
            std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
            held = holds_data(m_database, info.get());
            for (unsigned int i = 0; i < DB::Info::MAX_OWNERS && !source; ++i) {
                const uint32_t owner = info->get_owners()[i];
                if (owner != 0 && owner != own && owner != request.old_owner_id &&
                    live.is_connected(owner))
                    source = owner;
            }
            if (!source && sender != request.old_owner_id && info->is_owner(sender))
                source = sender;
            // An owner without the data and nobody to get it from would only be a name.
            accepted = held || source != 0;
            sole = held && source == 0;
            if (accepted) {
                if (request.old_owner_id != own)
                    info->remove_owner(request.old_owner_id);
                if (sole)
                    while (info->get_nr_of_owners() != 0 && info->get_first_owner() != own)
                        info->remove_owner(info->get_first_owner()); // all gone
                if (!info->is_owner(own))
                    info->add_owner(own);
                info->m_owner_loss = DB::Info::OWNERS_PRESENT;
            }
        }
        // A job version's owner keeps the job, which runs again wherever it is needed.
        if (accepted && !held)
            m_database->request_element(info.get(), source, info->is_job());
        // Told before this host asks others to join in, so that they know it as the first
        // owner when its requests arrive.
        if (sole)
            tell_new_owner(info.get(), request.old_owner_id, own);
    } else {
        DBNET::Tag_info_req question;
        question.tag = request.tag;
        send(DBNET::build(question), m_net->get_synchronizer_id());
    }
    DBNET::Transfer_ownership_conf answer;
    answer.request_id = request.request_id;
    answer.tag = request.tag;
    answer.scope_id = request.scope_id;
    answer.transaction_id = request.transaction_id;
    answer.version = request.version;
    answer.result_flags = accepted ? 0x80 : 0;
    send(DBNET::build(answer), sender);
    if (sole)
        fill_owners(info.get());
}

void Redundancy_manager::transfer_owner_conf_pdu_callback(const MSG::Iovector* message,
                                                          uint32_t sender)
{
    DBNET::Transfer_ownership_conf answer;
    if (!DBNET::parse(message, &answer) || !m_database)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto found = m_requests.find(answer.request_id);
    // Only the asked host answers its request.
    if (found == m_requests.end() || found->second.new_host != sender)
        return;
    const Transfer_request request = found->second;
    m_requests.erase(found);
    DB::Info_ptr info(m_database->get_info_container()->lookup_info_exact(
        request.tag, request.scope_id, request.transaction_id, request.version));
    if (info && request.ownerless) {
        if (!(answer.result_flags & 0x80)) {
            ask_next_holder(info.get(), request.old_host, sender);
            return;
        }
        // A host that took the version over as its only owner told every host itself
        // already; told again, as one that still counted another owner did not.
        tell_new_owner(info.get(), request.old_host, sender);
        {
            std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
            move_owner(info.get(), request.old_host, sender);
        }
        m_database->get_info_container()->abandon_result(info.get());
        return;
    }
    if (!info || info->get_first_owner() != m_net->get_own_host_id())
        return;
    if (answer.result_flags & 0x80) {
        DBNET::Transfer_ownership_ind told;
        told.tag = request.tag.get_uint();
        told.scope_id = request.scope_id;
        told.transaction_id = request.transaction_id.get_uint();
        told.version = request.version;
        told.old_owner_id = request.old_host;
        told.new_owner_id = sender;
        send(DBNET::build(told), 0);
        return;
    }
    remove_owner(info.get(), sender);
    assign_new_owner(info.get(), request.old_host, request.attempt + 1);
}

void Redundancy_manager::transfer_owner_ind_pdu_callback(const MSG::Iovector* message,
                                                         uint32_t sender)
{
    (void)sender;
    DBNET::Transfer_ownership_ind told;
    if (!DBNET::parse(message, &told) || !m_database)
        return;
    DB::Info_ptr info(m_database->get_info_container()->lookup_info_exact(
        DB::Tag(told.tag), told.scope_id, MATH::Wrap_counter(told.transaction_id), told.version));
    if (!info)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DBNET::Dbnet_manager* dbnet = m_net->get_dbnet();
    const Owner_hosts live = owner_hosts(info.get(), dbnet);
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (told.new_owner_id != 0 && is_failed(told.new_owner_id)) {
            // It left since: it is no owner, whatever the sender still knew.
            if (told.old_owner_id != 0)
                info->remove_owner(told.old_owner_id);
        } else if (told.new_owner_id != 0) {
            move_owner(info.get(), told.old_owner_id, told.new_owner_id);
        } else {
            if (told.old_owner_id != 0)
                info->remove_owner(told.old_owner_id);
            // No host held the data when every owner had left. The other owners this host
            // still lists have left as well; its own sweep may not have come to them yet.
            for (unsigned int i = 0; i < DB::Info::MAX_OWNERS;) {
                const uint32_t owner = info->get_owners()[i];
                if (owner != 0 && dbnet && live.is_gone(owner))
                    info->remove_owner(owner);
                else
                    ++i;
            }
            if (info->get_nr_of_owners() == 0)
                info->m_owner_loss = DB::Info::DATA_LOST;
        }
    }
    // Readers waiting here ask the new owner, or learn that nobody has the data.
    if (!info->is_job())
        m_database->get_info_container()->abandon_result(info.get());
}

void Redundancy_manager::owners_told(DB::Info* info, DB::Info::Owner_loss told)
{
    if (!m_database || !m_database->get_replication() || !m_net->is_network_active())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool lowest = is_lowest();
    bool changed = false;
    std::vector<uint32_t> owners;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (info->m_removal)
            return;
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i) {
            const uint32_t owner = info->get_owners()[i];
            if (owner != 0 && !is_failed(owner))
                owners.push_back(owner);
        }
        const DB::Info::Owner_loss loss = info->m_owner_loss;
        if (!owners.empty()) {
            // The owners found after the search reached this host only through the answer.
            if (loss != DB::Info::OWNERS_PRESENT) {
                info->m_owner_loss = DB::Info::OWNERS_PRESENT;
                info->m_loss_reported = false;
                changed = true;
            }
            // The sender missed them: it learns them with the other hosts.
            if (told == DB::Info::OWNERS_PRESENT || !lowest)
                owners.clear();
        } else if (told == DB::Info::DATA_LOST && holds_data(m_database, info)) {
            // Lost for the others, but kept here: looked for once more, and found here.
            info->m_owner_loss = DB::Info::OWNERS_LEFT;
        } else if (told == DB::Info::DATA_LOST && loss != DB::Info::DATA_LOST &&
                   !(lowest && loss == DB::Info::OWNERS_LEFT)) {
            // Nobody kept it. On the lowest host its own search decides, not the echo of an
            // earlier one.
            while (info->get_nr_of_owners() != 0)
                info->remove_owner(info->get_first_owner()); // all gone
            info->m_owner_loss = DB::Info::DATA_LOST;
            changed = true;
        } else if (told == DB::Info::OWNERS_LEFT &&
                   (loss == DB::Info::OWNERS_PRESENT || (loss == DB::Info::DATA_LOST && lowest))) {
            // On the lowest host a search that ended before the sender saw it ownerless,
            // or came back with the data, is made once more.
            info->m_owner_loss = DB::Info::OWNERS_LEFT;
        }
    }
    if (changed && !info->is_job())
        m_database->get_info_container()->abandon_result(info);
    for (uint32_t owner : owners)
        tell_new_owner(info, 0, owner);
    check_info(info);
}

bool Redundancy_manager::are_transfers_pending()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sweeping || !m_requests.empty();
}

DB::Tag Redundancy_manager::get_current_tag()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_current_tag;
}

std::vector<uint32_t> Redundancy_manager::get_failed_hosts()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_failed_hosts;
}

std::vector<Transfer_request> Redundancy_manager::get_transfer_requests()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<Transfer_request> result;
    for (const auto& entry : m_requests)
        result.push_back(entry.second);
    return result;
}

} // namespace DBTX
} // namespace QV
