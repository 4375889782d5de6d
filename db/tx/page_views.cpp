// Read-only walks through the database's managers for the administration pages. Each holds
// the lock its manager guards the walked state with, and changes nothing.
#include "db/tx/info_container.h"
#include "db/tx/lock_manager.h"
#include "db/tx/scope.h"

namespace QV {
namespace DBTX {

// Splits a tag into 11 bits of major page, 11 of minor page and 10 of list index, and visits
// existing lists in tag order until visit returns false. Tag 0 starts at 1.
void Info_container::visit_lists(DB::Tag from, const std::function<bool(const Info_list&)>& visit)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    uint64_t t = from.get_uint();
    if (t == 0)
        t = 1;
    // t has 64 bits so that it can pass 0xFFFFFFFF and end the loop; 32 bits would wrap to 0.
    while (t <= 0xFFFFFFFFull) {
        const Major_page* major = m_tree[t >> 21].get();
        if (!major) {
            t = ((t >> 21) + 1) << 21;
            continue;
        }
        const Minor_page* minor = major->pages[(t >> 10) & 2047].get();
        if (!minor) {
            // Jumps to the next minor page: 1500 becomes 2048.
            t = ((t >> 10) + 1) << 10;
            continue;
        }
        // t advances along with i, so starting at 1030 (index 6) it leaves the loop at 2048, the
        // next page's first tag.
        for (uint64_t i = t & 1023; i < 1024; ++i, ++t)
            if (const Info_list* list = minor->lists[i].get())
                if (!visit(*list))
                    return;
    }
}

void Info_container::visit_list(DB::Tag tag, const std::function<void(const Info_list*)>& visit)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    visit(tag.get_uint() == 0 ? nullptr : find_list(tag));
}

void Info_container::visit_names(
    const std::string& after,
    const std::function<bool(const std::string&, const Version_set&)>& visit)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    // upper_bound excludes after itself, so a caller passing the last name it saw continues behind
    // it, even if that name is gone by now.
    for (auto it = after.empty() ? m_names.begin() : m_names.upper_bound(after);
         it != m_names.end(); ++it)
        if (!visit(it->first, it->second))
            return;
}

void Info_container::visit_name(const std::string& name,
                                const std::function<void(const Version_set*)>& visit)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    auto it = m_names.find(name);
    visit(it == m_names.end() ? nullptr : &it->second);
}

std::vector<DB::Tag> Info_container::get_pending_tags()
{
    // The collector takes tags out holding only the container's lock.
    std::shared_lock<Reader_lock> guard(m_lock);
    std::vector<DB::Tag> tags;
    tags.reserve(m_pending.size());
    uint32_t tag = 0;
    // Added in 64 bits: after tag 0xFFFFFFFF the sum is 0x100000000, not 0, which would restart
    // the walk.
    for (bool more = m_pending.first_from(0, &tag); more;
         more = m_pending.first_from(uint64_t(tag) + 1, &tag))
        tags.push_back(DB::Tag(tag));
    return tags;
}

void Info_container::visit_element_waits(const std::function<void(const DB::Info&)>& visit)
{
    std::lock_guard<std::mutex> guard(m_waits_lock);
    for (const Element_wait& wait : m_element_waits)
        if (wait.info)
            visit(*wait.info);
}

void Scope_manager::visit_scopes(uint32_t from, const std::function<bool(const Scope_row&)>& visit)
{
    // Held across the callbacks, so visit must not call anything that takes this mutex again.
    std::lock_guard<std::mutex> guard(m_lock);
    // Includes from itself, unlike visit_names: to continue, pass the last id plus one.
    for (auto it = m_scopes.lower_bound(from); it != m_scopes.end(); ++it) {
        const Scope_impl* s = it->second;
        if (!s)
            continue;
        const Scope_row row{s->m_id, s->m_parent ? s->m_parent->m_id : 0, s->m_level, s->m_pins,
                            s->m_info_count.load(std::memory_order_relaxed),
                            s->m_confirmed};
        if (!visit(row))
            return;
    }
}

void Scope_impl::visit_journal(
    const std::function<void(MATH::Wrap_counter start, size_t size)>& head,
    const std::function<void(const Journal_entry&)>& visit)
{
    std::lock_guard<std::mutex> guard(m_journal_lock);
    // Called once, before the entries and under the same lock, so size equals the number of visit
    // calls that follow.
    head(m_journal_start, m_journal.size());
    for (const auto& entry : m_journal)
        visit(entry.second);
}

void Lock_manager::visit_locks(const std::function<void(DB::Tag tag, size_t requests)>& visit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The holder counts as one request: an owner host with two waiters gives 3.
    for (const auto& locked : m_locked)
        visit(locked.first,
              locked.second.m_waiters.size() + (locked.second.m_owner_host != 0 ? 1 : 0));
}

} // namespace DBTX
} // namespace QV
