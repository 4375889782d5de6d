#include "db/tx/scope.h"

#include "db/tx/database_impl.h"
#include "db/tx/info_container.h"
#include "db/tx/net_link.h"
#include "base/log/log.h"
#include "db/tx/tx_log.h"
#include "sched/dbnet/messages.h"

#include <algorithm>

namespace QV {
namespace DBTX {

namespace {

void log_warning(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DB, LOG::ILogger::DB, number, "%s", text);
}

} // namespace

Scope_impl::Scope_impl(Scope_manager* manager, uint32_t id, Scope_impl* parent,
                       DB::Privacy_level level)
    : m_manager(manager), m_id(id), m_parent(parent), m_level(level)
{
    if (m_parent)
        ++m_parent->m_pins; // a child keeps its parent (the caller holds the manager lock)
}

Scope_impl::~Scope_impl() {}

void Scope_impl::pin()
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    ++m_pins;
}

void Scope_impl::unpin()
{
    Scope_manager* manager = m_manager; // this may go
    std::lock_guard<std::mutex> guard(manager->m_lock);
    manager->unpin_locked(this);
}

DB::Scope* Scope_impl::create_child(DB::Privacy_level privacy_level)
{
    return m_manager->create_scope(m_id, privacy_level);
}

DB::Transaction* Scope_impl::start_transaction()
{
    return m_manager->get_database()->create_transaction(this);
}

bool Scope_impl::is_confirmed() const
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_confirmed;
}

int Scope_impl::get_pin_count() const
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_pins;
}

void Scope_impl::link_info(DB::Info* info)
{
    DB::Scope_link& link = info->m_scope_link;
    if (link.list)
        return;
    link.list = this;
    link.prev = nullptr;
    link.next = m_first_info;
    if (m_first_info)
        m_first_info->m_scope_link.prev = info;
    m_first_info = info;
    // Changed by one thread at a time (the scope's comment says which lock): no locked
    // instruction.
    m_info_count.store(m_info_count.load(std::memory_order_relaxed) + 1,
                       std::memory_order_relaxed);
}

void Scope_impl::unlink_info(DB::Info* info)
{
    DB::Scope_link& link = info->m_scope_link;
    if (link.list != this)
        return;
    if (link.prev)
        link.prev->m_scope_link.next = link.next;
    else
        m_first_info = link.next;
    if (link.next)
        link.next->m_scope_link.prev = link.prev;
    link = DB::Scope_link();
    m_info_count.store(m_info_count.load(std::memory_order_relaxed) - 1,
                       std::memory_order_relaxed);
}

template <typename Visit>
void Scope_impl::clear_infos(Visit visit)
{
    DB::Info* info = m_first_info;
    while (info) {
        DB::Info* next = info->m_scope_link.next;
        info->m_scope_link = DB::Scope_link();
        visit(info);
        info = next;
    }
    m_first_info = nullptr;
    m_info_count.store(0, std::memory_order_relaxed);
}

size_t Scope_impl::get_info_count() const
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_info_count.load(std::memory_order_relaxed);
}

size_t Scope_impl::update_journal(MATH::Wrap_counter transaction_id,
                                  MATH::Wrap_counter visibility_id, const Dirty_tag* entries,
                                  size_t n)
{
    std::lock_guard<std::mutex> guard(m_journal_lock);
    size_t k = 0;
    size_t m = 0;
    while (k < n && entries[k].m_scope_id == m_id) {
        if (entries[k].m_journal != 0)
            ++m;
        ++k;
    }
    if (m_journal.size() + m > JOURNAL_CAP) {
        if (m > JOURNAL_CAP) {
            // Nothing of this transaction is kept, so a reader that has not seen it yet (any
            // id before its visibility id) must be told the journal no longer reaches back.
            m_journal.clear();
            m_journal_start = visibility_id;
            return k;
        }
        size_t drop = m_journal.size() + m - JOURNAL_CAP;
        MATH::Wrap_counter newest_dropped;
        while (drop--) {
            newest_dropped = m_journal.begin()->first;
            m_journal.erase(m_journal.begin());
        }
        // The dropped entries became visible at their key: readers from before it would miss
        // them.
        m_journal_start = newest_dropped;
    }
    for (size_t i = 0; i < k; ++i) {
        const Dirty_tag& d = entries[i];
        if (d.m_journal == 0)
            continue;
        m_journal.insert(m_journal.upper_bound(visibility_id),
                         {visibility_id,
                          Journal_entry{d.m_tag, transaction_id, d.m_version, d.m_assembly_tag,
                                        DB::Journal_type(d.m_journal)}});
    }
    return k;
}

bool Scope_impl::get_journal(MATH::Wrap_counter since, uint32_t number, MATH::Wrap_counter until,
                             DB::Journal_type mask, DB::Journal_list* out)
{
    // Up the chain, one scope's lock at a time.
    for (Scope_impl* scope = this; scope; scope = scope->m_parent) {
        std::lock_guard<std::mutex> guard(scope->m_journal_lock);
        if (since < scope->m_journal_start)
            return false;
        for (auto it = scope->m_journal.upper_bound(since);
             it != scope->m_journal.end() && it->first <= until; ++it) {
            const Journal_entry& e = it->second;
            if (e.m_transaction_id == since && e.m_version < number)
                continue;
            if ((e.m_journal & mask).get_type() != 0)
                out->push_back({DB::Tag(e.m_tag), e.m_journal & mask});
        }
    }
    return true;
}

MATH::Wrap_counter Scope_impl::get_journal_start()
{
    std::lock_guard<std::mutex> guard(m_journal_lock);
    return m_journal_start;
}

size_t Scope_impl::get_journal_size()
{
    std::lock_guard<std::mutex> guard(m_journal_lock);
    return m_journal.size();
}

// ---------------------------------------------------------------------------------------------

Scope_manager::Scope_manager(Database_impl* database, Net_link* net)
    : m_database(database), m_net(net)
{
    m_global = new Scope_impl(this, 0, nullptr, 0);
    m_scopes[0] = m_global;
}

Scope_manager::~Scope_manager()
{
    for (auto& entry : m_scopes)
        delete entry.second;
    for (Scope_impl* scope : m_detached)
        delete scope;
}

uint32_t Scope_manager::take_id()
{
    if (m_next_id > 0xFFFFFFFFull) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 13, "No scope ids left.");
        return 0;
    }
    return static_cast<uint32_t>(m_next_id++);
}

void Scope_manager::send_create_ind(uint32_t creator, uint32_t id, uint32_t parent_id,
                                    DB::Privacy_level level)
{
    DBNET::Scope_create_ind indication;
    indication.creator_id = creator;
    indication.scope_id = id;
    indication.parent_scope_id = parent_id;
    indication.privacy_level = level;
    MSG::Iovector_ref built(DBNET::build(indication));
    m_net->send(built.get(), 0);
}

void Scope_manager::send_create_req(uint32_t parent_id, DB::Privacy_level level)
{
    DBNET::Scope_create_req request;
    request.parent_scope_id = parent_id;
    request.privacy_level = level;
    MSG::Iovector_ref built(DBNET::build(request));
    m_net->send(built.get(), m_net->get_synchronizer_id());
}

Scope_impl* Scope_manager::create_scope(uint32_t parent_id, DB::Privacy_level level)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const bool cluster = is_clustered(m_net);
    const bool arbiter = decides_as_synchronizer(m_net);
    if (arbiter && m_awaited.empty()) {
        // Alone, or the synchronizer: the id is taken here.
        const uint32_t id = take_id();
        if (id == 0)
            return nullptr;
        Scope_impl* scope = internal_create_scope(id, parent_id, level);
        scope->m_held = false; // the caller's
        if (cluster)
            send_create_ind(m_net->get_own_host_id(), id, parent_id, level);
        return scope;
    }
    if (!arbiter)
        send_create_req(parent_id, level);
    // A synchronizer waiting for reports serves its own requests when the last has come.
    if (Scope_impl* served = m_pending.wait_own_for(guard, m_net->get_own_host_id(),
                                                    Creation{parent_id, level}, m_creation_wait))
        return served;
    // Withdrawn: a creation that comes for it later finds nobody waiting and is deleted.
    const std::string awaited = describe_synchronizer_wait(m_net, m_awaited);
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 22,
                            "No scope could be created within %g s: %s.", m_creation_wait,
                            awaited.c_str());
    return nullptr;
}

void Scope_manager::set_creation_wait(double seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_creation_wait = seconds;
}

void Scope_manager::unpin_locked(Scope_impl* scope)
{
    // A scope going may let its parent go as well; walked, not recursed.
    while (scope && --scope->m_pins == 0) {
        Scope_impl* parent = scope->m_parent;
        delete_scope(scope);
        scope = parent;
    }
}

void Scope_manager::detach(Scope_impl* scope)
{
    m_scopes.erase(scope->m_id);
    scope->m_removed = true;
    m_detached.insert(scope);
}

void Scope_manager::internal_remove_scope(Scope_impl* scope)
{
    if (scope->m_removed) {
        log_warning(1, "Got scope remove but scope is already removed. Duplicate removal of "
                       "scope?");
        return;
    }
    detach(scope);
    // Nobody else made a placeholder: there is nothing to tell. Asked first, as the last user
    // of one may go while the database closes, after its network layer.
    if (!scope->m_confirmed || !is_clustered(m_net))
        return;
    if (m_net->is_global_synchronizer()) {
        DBNET::Scope_delete_ind indication;
        indication.scope_id = scope->m_id;
        MSG::Iovector_ref built(DBNET::build(indication));
        m_net->send(built.get(), 0);
        return;
    }
    // Out of the set at once, so that nothing here reaches it once it is destroyed; the
    // synchronizer's indication is then expected for an id this host no longer has.
    m_deleted_here.insert(scope->m_id);
    DBNET::Scope_delete_req request;
    request.scope_id = scope->m_id;
    MSG::Iovector_ref built(DBNET::build(request));
    m_net->send(built.get(), m_net->get_synchronizer_id());
}

void Scope_manager::scope_create_req_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Scope_create_req request;
    if (!DBNET::parse(message, &request) || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!serves_as_synchronizer(m_net))
        return;
    if (!m_awaited.empty()) {
        m_pending.queue_other(host, Creation{request.parent_scope_id, request.privacy_level},
                              MAX_QUEUED_REQUESTS);
        return;
    }
    const uint32_t id = take_id();
    if (id == 0)
        return;
    internal_create_scope(id, request.parent_scope_id, request.privacy_level);
    send_create_ind(host, id, request.parent_scope_id, request.privacy_level);
}

void Scope_manager::scope_create_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Scope_create_ind indication;
    if (!DBNET::parse(message, &indication))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Ids come from the synchronizer alone; scope 0 is every host's own global scope and a
    // scope is never its own parent.
    if (!is_clustered(m_net) || m_net->is_global_synchronizer() ||
        host != m_net->get_synchronizer_id() || indication.scope_id == 0 ||
        indication.scope_id == indication.parent_scope_id)
        return;
    m_next_id = std::max<uint64_t>(m_next_id, uint64_t(indication.scope_id) + 1);
    const bool known = m_scopes.count(indication.scope_id) != 0;
    Scope_impl* scope = internal_create_scope(indication.scope_id, indication.parent_scope_id,
                                              indication.privacy_level);
    if (indication.creator_id != m_net->get_own_host_id())
        return; // the pin of a new scope stays with the manager until its deletion comes
    if (m_pending.serve_own(Creation{indication.parent_scope_id, indication.privacy_level},
                            [scope] {
                                // The scope is this host's: the manager's pin goes to the
                                // requester.
                                if (scope->m_held)
                                    scope->m_held = false;
                                else
                                    ++scope->m_pins;
                                return scope;
                            }))
        return;
    log_warning(2, "Got scope create indication addressed to us but have no request for that.");
    // Made for a request this host sent twice (before and after it was taken for gone):
    // nobody here holds it, so it is deleted rather than kept on every host for ever.
    if (!known && scope->m_held) {
        scope->m_held = false;
        unpin_locked(scope);
    }
}

void Scope_manager::scope_delete_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Scope_delete_req request;
    if (!DBNET::parse(message, &request) || host == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net))
        return;
    if (!m_net->is_global_synchronizer()) {
        log_warning(3, "Got scope delete request but we are not global synchronizer.");
        return;
    }
    auto found = m_scopes.find(request.scope_id);
    if (request.scope_id == 0 || found == m_scopes.end()) {
        log_warning(4, "Got scope delete request addressed to us but have no such scope. "
                       "Duplicate removal of scope?");
        return;
    }
    Scope_impl* scope = found->second;
    DBNET::Scope_delete_ind indication;
    indication.scope_id = request.scope_id;
    MSG::Iovector_ref built(DBNET::build(indication));
    m_net->send(built.get(), 0);
    release_deleted(scope);
}

void Scope_manager::release_deleted(Scope_impl* scope)
{
    detach(scope);
    if (!scope->m_held)
        return;
    scope->m_held = false;
    unpin_locked(scope);
}

void Scope_manager::scope_deleted_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Scope_delete_ind indication;
    if (!DBNET::parse(message, &indication))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net))
        return;
    if (m_net->is_global_synchronizer()) {
        log_warning(5, "Got scope delete indication but we are global synchronizer.");
        return;
    }
    if (host != m_net->get_synchronizer_id())
        return;
    if (m_deleted_here.erase(indication.scope_id))
        return; // this host's own request, its scope gone already
    auto found = m_scopes.find(indication.scope_id);
    if (indication.scope_id == 0 || found == m_scopes.end()) {
        log_warning(6, "Got scope delete request but have no such scope. Duplicate removal of "
                       "scope?");
        return;
    }
    release_deleted(found->second);
}

void Scope_manager::scope_report_ind_pdu_callback(const MSG::Iovector* message, uint32_t host)
{
    DBNET::Scope_report_ind report;
    if (!DBNET::parse(message, &report))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net))
        return;
    for (const DBNET::Scope_record& record : report.scopes) {
        if (record.scope_id == 0 || record.scope_id == record.parent_scope_id)
            continue;
        m_next_id = std::max<uint64_t>(
            m_next_id, std::max<uint64_t>(record.scope_id, record.parent_scope_id) + 1);
        if (!m_deleted_here.count(record.scope_id))
            internal_create_scope(record.scope_id, record.parent_scope_id,
                                  record.privacy_level);
    }
    if (!m_net->is_global_synchronizer() || m_awaited.empty()) {
        m_reported.insert(host);
        return;
    }
    if (!m_awaited.erase(host))
        return;
    log_debug("Received scope report from host %u. Still %u pending reports.", host,
              static_cast<unsigned int>(m_awaited.size()));
    if (m_awaited.empty())
        recovery_finished();
}

void Scope_manager::membership_callback(unsigned int host, bool joined)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (joined) {
        m_hosts.insert(host);
        log_debug("Scope manager found new host %u. Host count is now %u.", host,
                  static_cast<unsigned int>(m_hosts.size()));
        return;
    }
    m_hosts.erase(host);
    log_debug("Scope manager found leaving host %u. Host count is now %u.", host,
              static_cast<unsigned int>(m_hosts.size()));
    // A scope made for a host that went would never be deleted.
    m_pending.drop_host(host);
    if (m_awaited.erase(host) && m_awaited.empty())
        recovery_finished();
}

void Scope_manager::synchronizer_callback()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_armed) {
        m_armed = true;
        m_reported.clear();
        return;
    }
    if (!is_clustered(m_net))
        return;
    log_debug("Synchronizer changed. Scope manager sending scope report to all hosts.");
    DBNET::Scope_report_ind report;
    for (const auto& entry : m_scopes) {
        // A placeholder's creation is the creator's to report.
        if (entry.first == 0 || !entry.second->m_confirmed)
            continue;
        DBNET::Scope_record record;
        record.scope_id = entry.first;
        record.parent_scope_id = entry.second->m_parent ? entry.second->m_parent->m_id : 0;
        record.privacy_level = entry.second->m_level;
        report.scopes.push_back(record);
    }
    MSG::Iovector_ref built(DBNET::build(report));
    m_net->send(built.get(), 0);
    if (m_net->is_global_synchronizer()) {
        m_awaited.clear();
        for (uint32_t host : m_hosts)
            if (!m_reported.count(host))
                m_awaited.insert(host);
        m_reported.clear();
        if (m_awaited.empty()) {
            // Nobody to wait for: the requests this host sent the former synchronizer are
            // served here.
            recovery_finished();
            return;
        }
        log_debug("Scope manager starting synchronizer recovery. Expecting %u scope reports.",
                  static_cast<unsigned int>(m_awaited.size()));
        return;
    }
    m_awaited.clear();
    m_reported.clear();
    // Other hosts ask the new synchronizer again; this host's requests go to it in order.
    m_pending.drop_others();
    m_pending.visit_own(
        [this](const Creation& creation) { send_create_req(creation.m_parent, creation.m_level); });
    // The former synchronizer may have died before it told anyone of these deletions.
    send_delete_reqs();
}

void Scope_manager::ask_again()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!is_clustered(m_net) || m_net->is_global_synchronizer())
        return;
    m_pending.visit_own(
        [this](const Creation& creation) { send_create_req(creation.m_parent, creation.m_level); });
    send_delete_reqs();
}

void Scope_manager::send_delete_reqs()
{
    // A deletion the synchronizer did already is only warned of there.
    for (uint32_t id : m_deleted_here) {
        DBNET::Scope_delete_req request;
        request.scope_id = id;
        MSG::Iovector_ref built(DBNET::build(request));
        m_net->send(built.get(), m_net->get_synchronizer_id());
    }
}

void Scope_manager::recovery_finished()
{
    log_debug("Scope manager recovery finished.");
    // The former synchronizer may have made scopes for its own threads whose creation reached
    // nobody, and come back later with them: ids past a gap cannot be given a second time.
    m_next_id = std::min<uint64_t>(m_next_id + RECOVERY_ID_GAP, uint64_t(0xFFFFFFFF) + 1);
    // Deletions this host asked of the former synchronizer: the others reported those scopes
    // as theirs, and only the synchronizer can tell them they are gone.
    for (uint32_t id : m_deleted_here) {
        DBNET::Scope_delete_ind indication;
        indication.scope_id = id;
        MSG::Iovector_ref built(DBNET::build(indication));
        m_net->send(built.get(), 0);
    }
    m_deleted_here.clear();
    // With no id left an own request waits on: nothing can be made for it.
    m_pending.serve_all([this](uint32_t host, const Creation& creation, bool own) {
        const uint32_t id = take_id();
        if (id == 0)
            return static_cast<Scope_impl*>(nullptr);
        Scope_impl* scope = internal_create_scope(id, creation.m_parent, creation.m_level);
        send_create_ind(host, id, creation.m_parent, creation.m_level);
        if (own)
            scope->m_held = false; // the requester's
        return scope;
    });
}

size_t Scope_manager::get_nr_of_pending()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

bool Scope_manager::is_recovering()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_awaited.empty();
}

Scope_impl* Scope_manager::create_received_scope(uint32_t id, uint32_t parent_id,
                                                 DB::Privacy_level level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Scope 0 is every host's own global scope; a scope is never its own parent.
    if (id == 0 || id == parent_id)
        return nullptr;
    m_next_id = std::max<uint64_t>(m_next_id, uint64_t(id) + 1);
    return internal_create_scope(id, parent_id, level);
}

Scope_impl* Scope_manager::internal_create_scope(uint32_t id, uint32_t parent_id,
                                                 DB::Privacy_level level)
{
    auto found = m_scopes.find(id);
    if (found != m_scopes.end()) {
        Scope_impl* scope = found->second;
        if (!scope->m_confirmed) {
            // A placeholder made for a message that came first: its creation gives it the
            // parent and level its transactions read through, and the creation pin.
            auto parent = m_scopes.find(parent_id);
            if (parent != m_scopes.end() && parent_id != id && !scope->m_parent) {
                scope->m_parent = parent->second;
                ++scope->m_parent->m_pins;
            }
            scope->m_level = level;
            scope->m_confirmed = true;
            scope->m_held = true;
            ++scope->m_pins;
        }
        return scope;
    }
    auto parent = m_scopes.find(parent_id);
    Scope_impl* scope =
        new Scope_impl(this, id, parent == m_scopes.end() ? nullptr : parent->second, level);
    m_scopes[id] = scope;
    return scope;
}

Scope_impl* Scope_manager::lookup_scope(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(id);
    return found == m_scopes.end() ? nullptr : found->second;
}

Scope_impl* Scope_manager::lookup_confirmed_scope(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(id);
    return found == m_scopes.end() || !found->second->m_confirmed ? nullptr : found->second;
}

Scope_pin Scope_manager::get_scope(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(id);
    if (found != m_scopes.end()) {
        ++found->second->m_pins;
        return Scope_pin(found->second);
    }
    Scope_impl* scope = new Scope_impl(this, id, nullptr, 0);
    scope->m_confirmed = false;
    scope->m_held = false; // held by its users alone
    m_scopes[id] = scope;
    // The id is taken: a synchronizer must not hand it out again for another scope.
    m_next_id = std::max<uint64_t>(m_next_id, uint64_t(id) + 1);
    return Scope_pin(scope);
}

Scope_pin Scope_manager::lookup_scope_pinned(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(id);
    if (found == m_scopes.end())
        return Scope_pin();
    ++found->second->m_pins;
    return Scope_pin(found->second);
}

void Scope_manager::link_record(DB::Info* info)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(info->m_scope_id);
    if (found != m_scopes.end() && found->second)
        found->second->link_info(info);
}

void Scope_manager::link_records(DB::Info* const* infos, const bool* filed, size_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A batch is nearly always of one scope: it is looked up again only when the id changes.
    uint32_t looked_up = 0;
    Scope_impl* scope = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (!filed[i])
            continue;
        const uint32_t id = infos[i]->m_scope_id;
        if (!scope || id != looked_up) {
            auto found = m_scopes.find(id);
            scope = found != m_scopes.end() ? found->second : nullptr;
            looked_up = id;
        }
        if (scope)
            scope->link_info(infos[i]);
    }
}

void Scope_manager::link_record_into(Scope_impl* scope, DB::Info* info)
{
    if (!scope->m_removed.load(std::memory_order_acquire))
        scope->link_info(info);
}

void Scope_manager::link_records_into(Scope_impl* scope, DB::Info* const* infos,
                                      const bool* filed, size_t count)
{
    if (scope->m_removed.load(std::memory_order_acquire))
        return;
    for (size_t i = 0; i < count; ++i)
        if (filed[i])
            scope->link_info(infos[i]);
}

void Scope_manager::unlink_records(DB::Info* const* infos, size_t count)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // A scope clears its list before it goes, so the one named here is still alive.
    for (size_t i = 0; i < count; ++i)
        if (const void* list = infos[i]->m_scope_link.list)
            static_cast<Scope_impl*>(const_cast<void*>(list))->unlink_info(infos[i]);
}

void Scope_manager::forget_records()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_container = nullptr;
    for (auto& entry : m_scopes)
        entry.second->clear_infos([](DB::Info*) {});
    for (Scope_impl* scope : m_detached)
        scope->clear_infos([](DB::Info*) {});
}

size_t Scope_manager::get_nr_of_scopes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scopes.size();
}

void Scope_manager::delete_scope(Scope_impl* scope)
{
    scope->clear_infos([this](DB::Info* info) {
        info->m_private_copy.store(true);
        if (m_container)
            m_container->mark_for_garbage_collection(info->get_tag());
    });
    // Out of the set before it is destroyed, so no lookup can reach it afterwards.
    if (!scope->m_removed)
        internal_remove_scope(scope);
    m_detached.erase(scope);
    delete scope;
}

} // namespace DBTX
} // namespace QV
