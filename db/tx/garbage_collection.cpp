// Garbage collection of versions that no reader can need any more.
//
// Every change marks its tag; each step moves the marked tags to the pending set and tidies at
// most a hundred of them, the next step following at once while the pass has tags left. The
// lowest open transaction id is the one clock it reads: when it moves, every pending tag is
// looked at again.
#include "db/tx/info_container.h"

#include "db/tx/scope.h"
#include "db/tx/transaction_impl.h"
#include "db/tx/transaction_manager.h"

#include <algorithm>
#include <vector>

namespace QV {
namespace DBTX {

namespace {

Transaction_impl* creator_of(const DB::Info* info)
{
    DB::Transaction* creator = info->get_creator();
    return creator ? creator->get_real_transaction() : nullptr;
}

bool is_global_removal(const DB::Info* info)
{
    return info->m_scope_id == 0 && info->m_removal;
}

} // namespace

void Info_container::mark_for_garbage_collection(DB::Tag tag)
{
    std::lock_guard<std::mutex> guard(m_gc_lock);
    m_marked.push_back(tag);
}

void Info_container::merge_marks()
{
    for (const DB::Tag& tag : m_marked)
        m_pending.insert(tag.get_uint());
    m_marked.clear();
    for (const DB::Tag& tag : m_marked_locked)
        m_pending.insert(tag.get_uint());
    m_marked_locked.clear();
}

size_t Info_container::get_nr_of_pending_tags()
{
    std::unique_lock<Reader_lock> guard(m_lock);
    std::lock_guard<std::mutex> gc(m_gc_lock);
    merge_marks();
    return m_pending.size();
}

double Info_container::garbage_collection_step()
{
    std::unique_lock<Reader_lock> guard(m_lock);
    // Before any pin count is read: a reader that pins a record it holds, then lets the hold
    // go, is seen by one or the other.
    DB::Record_hold::snapshot(&m_held);
    const MATH::Wrap_counter t = m_transactions->get_lowest_open_transaction_id();
    if (!m_sweeping && t != m_last_lowest_open) {
        m_sweeping = true;
        m_cursor = DB::Tag();
    }
    {
        std::lock_guard<std::mutex> gc(m_gc_lock);
        merge_marks();
    }
    const size_t limit = std::min<size_t>(m_pending.size(), size_t(GC_TAGS_PER_STEP));
    m_last_lowest_open = t;
    uint32_t at = 0;
    bool more = m_pending.first_from(
        m_cursor == DB::Tag() ? 0 : uint64_t(m_cursor.get_uint()) + 1, &at);
    // The step's tags are listed first, so that the lines of the lists and records a few
    // tags ahead are asked for while the one at hand is tidied: a record the storing thread
    // wrote last, or one long out of the caches under a backlog, otherwise stalled the step,
    // with the lock held, once per line.
    std::vector<uint32_t>& tags = m_step_tags;
    tags.clear();
    while (tags.size() < limit && more) {
        tags.push_back(at);
        more = m_pending.first_from(uint64_t(at) + 1, &at);
    }
    // How far ahead of the tag at hand each line is asked for.
    const size_t AHEAD[] = {12, 8, 4};
    for (size_t i = 0; i < tags.size() && i < AHEAD[0]; ++i)
        prefetch_list(tags[i], i < AHEAD[2] ? Prefetch::RECORDS
                               : i < AHEAD[1] ? Prefetch::VERSIONS : Prefetch::LIST);
    size_t done = 0;
    // A store or a lookup waiting for the lock stops the step once it has done a few tags:
    // one step of a hundred tags kept a storing thread waiting for as long as it took to
    // store a hundred records, and one tag per step had a steady stream of stores outgrow the
    // collector, which then paid a step's fixed cost for every tag.
    bool given_way = false;
    for (; done < tags.size(); ++done) {
        if (done >= GC_TAGS_BEFORE_GIVING_WAY && m_lock.is_awaited()) {
            given_way = true;
            break;
        }
        for (Prefetch what : {Prefetch::LIST, Prefetch::VERSIONS, Prefetch::RECORDS}) {
            const size_t ahead = done + AHEAD[static_cast<int>(what)];
            if (ahead < tags.size())
                prefetch_list(tags[ahead], what);
        }
        const DB::Tag tag(tags[done]);
        Info_list* list = find_list(tag);
        bool again = false;
        if (list) {
            again = cleanup(list, t);
            if (list->count() == 0) {
                m_doomed_lists.push_back(take_list(list));
                again = false;
            }
        }
        if (!again)
            m_pending.erase(tag.get_uint());
    }
    // The first tag not looked at, when there is one.
    if (done < tags.size()) {
        at = tags[done];
        more = true;
    }
    double delay;
    if (!more) {
        m_sweeping = false;
        m_cursor = DB::Tag();
        delay = 0.1;
    } else {
        uint32_t before = 0;
        m_cursor = m_pending.last_before(at, &before) ? DB::Tag(before) : DB::Tag();
        // Tags not looked at yet in this pass are taken up at once: waiting between steps
        // let a stream of changes outgrow the collector. Tags that need another look wait
        // for the next pass, so a pinned record never keeps the collector spinning.
        delay = 0.0;
    }
    // The records leave their scopes under one hold of the scopes' lock, and are destroyed
    // once the container's lock is let go: nothing can reach them any more, and stores and
    // lookups need not wait while their elements go and their slots return to the pool.
    m_scopes->unlink_records(m_doomed.data(), m_doomed.size());
    std::vector<DB::Info*> doomed;
    doomed.swap(m_doomed);
    std::vector<std::unique_ptr<Info_list>> lists;
    lists.swap(m_doomed_lists);
    std::vector<std::unique_ptr<Minor_page>> pages;
    pages.swap(m_doomed_pages);
    guard.unlock();
    std::vector<Removed_job> jobs;
    destroy_infos(doomed, &jobs);
    Info_list::destroy_many(&lists);
    if (given_way)
        m_lock.give_way();
    forget_jobs(&jobs);
    return delay;
}

void Info_container::prefetch_list(uint32_t tag, Prefetch what) const
{
    const Info_list* list = find_list(DB::Tag(tag));
    if (!list)
        return;
    switch (what) {
    case Prefetch::LIST:
        __builtin_prefetch(list);
        break;
    case Prefetch::VERSIONS:
        __builtin_prefetch(list->m_versions.begin());
        break;
    case Prefetch::RECORDS:
        for (const DB::Info* info : list->m_versions)
            info->prefetch();
        break;
    }
}

bool Info_container::cleanup(Info_list* list, MATH::Wrap_counter t)
{
    bool result = false;
    // First pass, from the oldest record of the lowest scope towards the first record.
    // The walks go over copies, as records leave the list on the way; the copies reuse one
    // buffer, so a step does not allocate per tag.
    std::vector<DB::Info*>& order = m_cleanup_order;
    order.assign(list->m_versions.begin(), list->m_versions.end());
    for (size_t i = order.size(); i-- > 0;) {
        DB::Info* r = order[i];
        DB::Info* p = i > 0 ? order[i - 1] : nullptr;
        Transaction_impl* rc = creator_of(r);
        if (in_use(r) || (rc && rc->is_open())) {
            result = true;
            continue;
        }
        if (is_global_removal(r)) {
            if (rc && !(rc->get_id() != t && rc->get_id() < t && rc->is_visible(t)))
                continue;
            if (!list->m_removed) {
                if (list->m_reference_count)
                    --list->m_reference_count;
                list->m_removed = true;
            }
            remove_info(list, r);
            continue;
        }
        if (r->m_private_copy.load() || (rc && rc->get_state() == Transaction_impl::ABORTED)) {
            remove_info(list, r);
            continue;
        }
        if (p) {
            Transaction_impl* pc = creator_of(p);
            bool obsolete = false;
            if (pc && pc->get_state() == Transaction_impl::COMMITTED &&
                p->m_scope_id == r->m_scope_id && !p->m_private_copy.load() &&
                !is_global_removal(p)) {
                obsolete = rc ? pc->obsoletes(rc) : pc->get_visibility_id() < t;
            }
            if (obsolete)
                remove_info(list, r);
        }
    }

    // Second pass.
    if (list->m_complete && list->m_reference_count == 0) {
        bool pinned = false;
        order.assign(list->m_versions.begin(), list->m_versions.end());
        for (DB::Info* r : order) {
            if (in_use(r))
                pinned = true;
            else
                remove_info(list, r);
        }
        return pinned;
    }
    order.assign(list->m_versions.begin(), list->m_versions.end());
    size_t i = order.size();
    while (i-- > 0) {
        DB::Info* r = order[i];
        DB::Info* p = i > 0 ? order[i - 1] : nullptr;
        if (p && p->m_scope_id == r->m_scope_id) {
            Transaction_impl* pc = creator_of(p);
            if (p->m_private_copy.load() || in_use(r) || is_global_removal(p) ||
                (pc && (pc->get_id() == t || !pc->is_visible(t)))) {
                result = true;
                // On with the oldest record of the next higher scope.
                while (i > 0 && order[i - 1]->m_scope_id == r->m_scope_id)
                    --i;
                continue;
            }
            remove_info(list, r);
            p->drop_creator();
            note_versions(list);
            continue;
        }
        // r is the newest record of its scope, and every older one of the scope is gone: an
        // unpinned removal mark hides nothing any more (a removal in a child scope lets the
        // parent's versions show through, as no record in the scope does) and goes.
        if (!in_use(r) && r->m_removal) {
            remove_info(list, r);
            continue;
        }
        // Only a committed creator is let go of. The lowest open id read at the step's start
        // may be that of this very creator, which ended since: is_visible says yes to its own
        // id, and an aborted record without its creator would have stayed for good, read as
        // committed.
        Transaction_impl* rc = creator_of(r);
        if (rc && (rc->get_state() != Transaction_impl::COMMITTED || !rc->is_visible(t)))
            result = true;
        else if (rc) {
            r->drop_creator();
            // A lone version without its creator may now be read from its tag's slot alone.
            note_versions(list);
        }
    }
    return result;
}

void Info_container::remove_info(Info_list* list, DB::Info* info)
{
    list->m_versions.erase(info);
    note_versions(list);
    call_remove_element_listeners(info);
    if (const char* name = info->get_name()) {
        auto found = m_names.find(name);
        if (found != m_names.end()) {
            found->second.erase(info);
            if (found->second.empty())
                m_names.erase(found);
        }
    }
    remove_references(info);
    m_doomed.push_back(info);
}

void Info_container::destroy_infos(const std::vector<DB::Info*>& infos,
                                   std::vector<Removed_job>* jobs)
{
    uint32_t elements = 0;
    for (DB::Info* info : infos) {
        // Out of the cache first: a flush that found the record there finishes, and the
        // element it leaves is the one counted.
        info->leave_cache();
        if (info->get_element())
            ++elements;
        if (info->is_job())
            if (DB::Job_base* job = info->take_job())
                jobs->push_back(Removed_job{info->get_tag(), info->m_transaction_id, job});
    }
    m_cached_elements.fetch_sub(elements);
    DB::Info::destroy_many(infos.data(), infos.size());
}

} // namespace DBTX
} // namespace QV
