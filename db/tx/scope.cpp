#include "db/tx/scope.h"

#include "db/tx/database_impl.h"
#include "db/tx/info_container.h"
#include "db/tx/net_link.h"

#include <algorithm>

namespace QV {
namespace DBTX {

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
    Scope_manager* manager = m_manager; // this may go in the loop
    std::unique_lock<std::mutex> guard(manager->m_lock);
    // A scope going may let its parent go as well; walked, not recursed.
    Scope_impl* scope = this;
    while (scope && --scope->m_pins == 0) {
        Scope_impl* parent = scope->m_parent;
        manager->delete_scope(scope);
        scope = parent;
    }
}

DB::Scope* Scope_impl::create_child(DB::Privacy_level privacy_level)
{
    return m_manager->create_scope(m_id, privacy_level);
}

DB::Transaction* Scope_impl::start_transaction()
{
    return m_manager->get_database()->create_transaction(this);
}

int Scope_impl::get_pin_count() const
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_pins;
}

void Scope_impl::store_info(DB::Info* info)
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    m_infos.insert(info);
}

void Scope_impl::remove_info(DB::Info* info)
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    m_infos.erase(info);
}

size_t Scope_impl::get_info_count() const
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_infos.size();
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
}

Scope_impl* Scope_manager::create_scope(uint32_t parent_id, DB::Privacy_level level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Alone, or the synchronizer: the id is taken here.
    const uint32_t id = m_next_id++;
    return internal_create_scope(id, parent_id, level);
}

Scope_impl* Scope_manager::create_received_scope(uint32_t id, uint32_t parent_id,
                                                 DB::Privacy_level level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Scope 0 is every host's own global scope; a scope is never its own parent.
    if (id == 0 || id == parent_id)
        return nullptr;
    if (id >= m_next_id)
        m_next_id = id + 1;
    return internal_create_scope(id, parent_id, level);
}

Scope_impl* Scope_manager::internal_create_scope(uint32_t id, uint32_t parent_id,
                                                 DB::Privacy_level level)
{
    auto found = m_scopes.find(id);
    if (found != m_scopes.end()) {
        found->second->m_confirmed = true;
        return found->second;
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

Scope_impl* Scope_manager::lookup_scope_pinned(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_scopes.find(id);
    if (found == m_scopes.end())
        return nullptr;
    ++found->second->m_pins;
    return found->second;
}

void Scope_manager::forget_records()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_container = nullptr;
    for (auto& entry : m_scopes)
        entry.second->m_infos.clear();
}

size_t Scope_manager::get_nr_of_scopes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scopes.size();
}

void Scope_manager::delete_scope(Scope_impl* scope)
{
    for (DB::Info* info : scope->m_infos) {
        info->m_private_copy.store(true);
        if (m_container)
            m_container->mark_for_garbage_collection(info->get_tag());
    }
    scope->m_infos.clear();
    // Out of the set before it is destroyed, so no lookup can reach it afterwards.
    m_scopes.erase(scope->m_id);
    scope->m_removed = true;
    delete scope;
}

} // namespace DBTX
} // namespace QV
