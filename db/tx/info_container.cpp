#include "db/tx/info_container.h"

#include "sched/jobs/job.h"
#include "sched/jobs/scheduler.h"

#include "base/log/log.h"
#include "db/core/record_pool.h"
#include "db/tx/net_link.h"
#include "db/tx/scope.h"
#include "db/tx/transaction_impl.h"
#include "db/tx/transaction_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV {
namespace DBTX {

// The record's first line, which holds all a lookup reads, and the element are asked for
// together, so that their misses overlap instead of following one another.
static void prefetch_record(const DB::Info* info, const void* element)
{
    __builtin_prefetch(info);
    if (element)
        __builtin_prefetch(element);
}

bool is_visible_to(const DB::Info* info, MATH::Wrap_counter reader)
{
    DB::Transaction* creator = info->get_creator();
    return !creator || creator->get_real_transaction()->is_visible(reader);
}

Info_list::~Info_list()
{
    for (DB::Info* info : m_versions)
        delete info;
}

#ifndef VESK_POOLS_FROM_HEAP
namespace {

DB::Record_pool& list_pool()
{
    // Never destroyed, as the records' pool: lists of a database still open at exit go
    // after the static objects. Each thread keeps slots of its own, as for records.
    static DB::Record_pool* pool =
        new DB::Record_pool(sizeof(Info_list), DB::Record_pool::Caching::THREAD);
    return *pool;
}

} // namespace
#endif

void* Info_list::operator new(std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size == sizeof(Info_list))
        return list_pool().allocate();
#endif
    return ::operator new(size);
}

void Info_list::operator delete(void* list, std::size_t size)
{
#ifndef VESK_POOLS_FROM_HEAP
    if (size == sizeof(Info_list)) {
        list_pool().release(list);
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(list);
}

void Info_list::destroy_many(std::vector<std::unique_ptr<Info_list>>* lists)
{
#ifndef VESK_POOLS_FROM_HEAP
    std::vector<void*> slots;
    slots.reserve(lists->size());
    for (std::unique_ptr<Info_list>& list : *lists) {
        Info_list* taken = list.release();
        taken->~Info_list();
        slots.push_back(taken);
    }
    list_pool().release_many(slots.data(), slots.size());
#endif
    lists->clear();
}

DB::Info* Info_list::lookup_info_exact(uint32_t scope_id, MATH::Wrap_counter transaction_id,
                                       uint32_t version)
{
    DB::Info_base key;
    key.m_scope_id = scope_id;
    key.m_transaction_id = transaction_id;
    key.m_version = version;
    auto found = m_versions.find(static_cast<const DB::Info_base*>(&key));
    if (found == m_versions.end())
        return nullptr;
    (*found)->pin_quietly();
    return *found;
}

DB::Info* Info_list::lookup_info(Scope_impl* scope, MATH::Wrap_counter reader)
{
    DB::Info_base key;
    key.m_version = 0xFFFFFFFFu;
    key.m_transaction_id = reader;
    for (Scope_impl* s = scope; s; s = s->get_parent_impl()) {
        const uint32_t id = s->get_id();
        key.m_scope_id = id;
        for (auto it = m_versions.lower_bound(static_cast<const DB::Info_base*>(&key));
             it != m_versions.end() && (*it)->m_scope_id == id; ++it) {
            DB::Info* info = *it;
            if (!is_visible_to(info, reader))
                continue;
            if (!info->m_removal)
                return info;
            if (id != 0)
                break; // a removal in a child scope lets the parent's versions show through
        }
    }
    return nullptr;
}

DB::Info* Info_list::lookup_only_info(DB::Info* info, Scope_impl* scope,
                                      MATH::Wrap_counter reader)
{
    // What the walk of lookup_info finds in a list of one: the version shows in the first
    // scope of the chain that is its own, unless it is newer than the reader, not visible to
    // it or a removal; no other scope has a version to show instead.
    for (Scope_impl* s = scope; s; s = s->get_parent_impl()) {
        if (s->get_id() != info->m_scope_id)
            continue;
        if (info->m_transaction_id > reader || !is_visible_to(info, reader) || info->m_removal)
            return nullptr;
        return info;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

Info_container::Info_container(Transaction_manager* transactions, Net_link* net,
                               SERIAL::Deserialization_manager* deserializer,
                               Scope_manager* scopes)
    : m_transactions(transactions), m_net(net), m_deserializer(deserializer), m_scopes(scopes)
{
}

Info_container::~Info_container()
{
    // Records go with their lists, without listener calls.
    for (auto& major : m_tree)
        major.reset();
    m_names.clear();
}

const Info_container::Minor_page* Info_container::find_minor_page(uint32_t tag) const
{
    const Major_page* major = m_tree[tag >> 21].get();
    return major ? major->pages[(tag >> 10) & 2047].get() : nullptr;
}

Info_list* Info_container::find_list(DB::Tag tag) const
{
    const uint32_t t = tag.get_uint();
    const Minor_page* minor = find_minor_page(t);
    return minor ? minor->lists[t & 1023].get() : nullptr;
}

void Info_container::note_versions(Info_list* list)
{
    note_versions_inline(list);
}

// Part of every store: inlined there, it saves the call's entry and exit, which saved and
// restored most registers.
__attribute__((always_inline)) inline void Info_container::note_versions_inline(Info_list* list)
{
    const uint32_t t = list->get_tag().get_uint();
    DB::Info* only = list->count() == 1 ? *list->m_versions.begin() : nullptr;
    Only_slot& slot = m_tree[t >> 21]->pages[(t >> 10) & 2047]->only[t & 1023];
    DB::Element_base* element = only ? only->get_element() : nullptr;
    slot.info = only;
    slot.element.store(element, std::memory_order_relaxed);
    // What hold_found asks at every lookup, asked once: none of it changes while the lock
    // is held alone, or without a network, but under it again (announcements, the
    // collector letting go of the creator), which notes the version anew.
    slot.settled = element && !only->get_creator() && !only->m_removal && !only->is_job() &&
                   only->get_assembly_tag() == 0 && only->is_owner(m_net->get_own_host_id());
    slot.scope_id = only ? only->m_scope_id : 0;
    slot.transaction_id = only ? only->m_transaction_id.get_uint() : 0;
    const uint32_t class_id = element ? element->get_class_id() : 0;
    slot.class_id = element && element->is_type_of(class_id) ? class_id : 0;
}

void Info_container::unsettle(DB::Info* info)
{
    const uint32_t t = info->get_tag().get_uint();
    Minor_page* minor = m_tree[t >> 21] ? m_tree[t >> 21]->pages[(t >> 10) & 2047].get() : nullptr;
    if (minor && minor->only[t & 1023].info == info)
        minor->only[t & 1023].element.store(nullptr, std::memory_order_seq_cst);
}

// Inlined into the stores, for the same reason.
__attribute__((always_inline)) inline Info_list* Info_container::make_list(DB::Tag tag)
{
    const uint32_t t = tag.get_uint();
    std::unique_ptr<Major_page>& major = m_tree[t >> 21];
    if (!major)
        major.reset(new Major_page);
    std::unique_ptr<Minor_page>& minor = major->pages[(t >> 10) & 2047];
    if (!minor)
        minor.reset(new Minor_page);
    std::unique_ptr<Info_list>& slot = minor->lists[t & 1023];
    slot.reset(new Info_list(tag));
    ++minor->nr_of_lists;
    ++m_nr_of_lists;
    for (DB::ITag_listener* listener : m_tag_listeners)
        listener->add_tag(tag);
    return slot.get();
}

std::unique_ptr<Info_list> Info_container::take_list(Info_list* list)
{
    const DB::Tag tag = list->get_tag();
    const uint32_t t = tag.get_uint();
    Minor_page* minor = m_tree[t >> 21]->pages[(t >> 10) & 2047].get();
    std::unique_ptr<Info_list> taken = std::move(minor->lists[t & 1023]);
    Only_slot& slot = minor->only[t & 1023];
    slot.info = nullptr;
    slot.element.store(nullptr, std::memory_order_relaxed);
    slot.settled = false;
    --m_nr_of_lists;
    // Freed once the lock is let go, with the lists.
    if (--minor->nr_of_lists == 0)
        m_doomed_pages.push_back(std::move(m_tree[t >> 21]->pages[(t >> 10) & 2047]));
    for (DB::ITag_listener* listener : m_tag_listeners)
        listener->remove_tag(tag);
    return taken;
}

bool Info_container::store_info(DB::Tag tag, DB::Info* info, bool known, const char* name,
                                Scope_impl* own_scope)
{
    info->set_store(this);
    std::unique_lock<Reader_lock> guard(m_lock);
    info->m_known = known;
    if (name && !info->get_name())
        info->set_name(name);
    Info_list* list = find_list(tag);
    if (!list)
        list = make_list(tag);
    if (!list->store_info(info))
        return false;
    note_versions_inline(list);
    if (info->get_element())
        count_filed_elements(1);
    if (own_scope)
        m_scopes->link_record_into(own_scope, info);
    else
        m_scopes->link_record(info);
    if (known)
        list->m_complete = true;
    if (info->get_name())
        m_names[info->get_name()].insert(info);
    add_references(info);
    mark_locked(tag);
    call_add_element_listeners(info);
    return true;
}

void Info_container::store_infos(const DB::Tag* tags, DB::Info* const* records, size_t count,
                                 bool* filed, Scope_impl* own_scope)
{
    for (size_t i = 0; i < count; ++i)
        records[i]->set_store(this);
    std::unique_lock<Reader_lock> guard(m_lock);
    size_t elements = 0;
    for (size_t i = 0; i < count; ++i) {
        DB::Info* info = records[i];
        info->m_known = true;
        Info_list* list = find_list(tags[i]);
        if (!list)
            list = make_list(tags[i]);
        filed[i] = list->store_info(info);
        if (!filed[i])
            continue;
        note_versions_inline(list);
        if (info->get_element())
            ++elements;
        list->m_complete = true;
    }
    count_filed_elements(static_cast<uint32_t>(elements));
    if (own_scope)
        m_scopes->link_records_into(own_scope, records, filed, count);
    else
        m_scopes->link_records(records, filed, count);
    for (size_t i = 0; i < count; ++i)
        if (filed[i])
            mark_locked(tags[i]);
    for (size_t i = 0; i < count; ++i)
        if (filed[i]) {
            add_references(records[i]);
            call_add_element_listeners(records[i]);
        }
}

bool Info_container::hold_found(DB::Info* info, DB::Record_hold* hold)
{
    // Only a version whose pin's release would never give it to the cache (neither a job's
    // result nor a copy that can be flushed): a hold takes no part in the cache's order of
    // releases.
    if (!hold || info->is_job() || !info->is_owner(m_net->get_own_host_id()) ||
        (info->get_assembly_tag() != 0 && m_assembly_manager.load()))
        return false;
    if (!hold->take(info))
        return false;
    // Read after the hold is seen: a flush running meanwhile has taken the element out and
    // finds the hold, or finds none and the element is gone here.
    if (DB::Element_base* element = info->m_element.load(std::memory_order_seq_cst)) {
        hold->set_element(element, 0);
        return true;
    }
    hold->release();
    return false;
}

DB::Info* Info_container::hold_settled(const Only_slot& slot, Scope_impl* scope,
                                       MATH::Wrap_counter reader, DB::Record_hold* hold)
{
    // The walk of lookup_only_info on the slot's copy of the key: with no creator left the
    // version is visible to every reader as new as it.
    if (!slot.settled || !hold || MATH::Wrap_counter(slot.transaction_id) > reader)
        return nullptr;
    Scope_impl* s = scope;
    while (s && s->get_id() != slot.scope_id)
        s = s->get_parent_impl();
    if (!s || !hold->take(slot.info))
        return nullptr;
    // As hold_found reads the record's pointer, here the slot's, which a flush clears first.
    DB::Element_base* element = slot.element.load(std::memory_order_seq_cst);
    if (!element) {
        hold->release();
        return nullptr;
    }
    hold->set_element(element, slot.class_id);
    return slot.info;
}

DB::Info* Info_container::lookup_info(DB::Tag tag, Scope_impl* scope, MATH::Wrap_counter reader,
                                      DB::Record_hold* hold)
{
    DB::Info* info;
    {
        std::shared_lock<Reader_lock> guard(m_lock);
        const uint32_t t = tag.get_uint();
        const Minor_page* minor = find_minor_page(t);
        if (!minor)
            return nullptr;
        // Without a network nobody else can know more than this host, and the list need not
        // be read to see whether it knows all versions.
        const bool network = m_net->is_network_active();
        const Only_slot& slot = minor->only[t & 1023];
        DB::Info* only = slot.info;
        if (only && !network) {
            if (DB::Info* held = hold_settled(slot, scope, reader, hold))
                return held;
        }
        if (only)
            prefetch_record(only, slot.element.load(std::memory_order_relaxed));
        if (only && !network) {
            info = Info_list::lookup_only_info(only, scope, reader);
        } else {
            Info_list* list = minor->lists[t & 1023].get();
            if (!list || (network && !list->m_complete))
                return nullptr;
            info = only ? Info_list::lookup_only_info(only, scope, reader)
                        : list->lookup_info(scope, reader);
        }
        if (!info || hold_found(info, hold))
            return info;
        info->pin_quietly();
    }
    info->announce_pin();
    return info;
}

DB::Info* Info_container::lookup_info_exact(DB::Tag tag, uint32_t scope_id,
                                            MATH::Wrap_counter id, uint32_t version)
{
    DB::Info* info;
    {
        std::shared_lock<Reader_lock> guard(m_lock);
        Info_list* list = find_list(tag);
        info = list ? list->lookup_info_exact(scope_id, id, version) : nullptr;
    }
    if (info)
        info->announce_pin();
    return info;
}

// Only what changed is written: a reader that holds the record reads these without the lock,
// and a version told of again mostly tells the same, so the line readers share stays clean.
static void take_announced(DB::Info* info, const Announced_version& announced)
{
    if (info->m_removal != announced.removal)
        info->m_removal = announced.removal;
    if (announced.job && !info->is_job())
        info->mark_job();
    if (info->get_privacy_level() != announced.privacy_level)
        info->set_privacy_level(announced.privacy_level);
    if (info->get_assembly_tag() != announced.assembly_tag)
        info->set_assembly_tag(announced.assembly_tag);
}

DB::Info* Info_container::get_info_exact(DB::Tag tag, uint32_t scope_id, MATH::Wrap_counter id,
                                         uint32_t version, DB::Transaction* creator, bool known,
                                         const Announced_version* announced)
{
    for (;;) {
        DB::Info* info = nullptr;
        {
            std::unique_lock<Reader_lock> guard(m_lock);
            Info_list* list = find_list(tag);
            info = list ? list->lookup_info_exact(scope_id, id, version) : nullptr;
            if (info) {
                if (known && !info->m_known) {
                    info->m_known = true;
                    list->m_complete = true;
                }
                if (announced) {
                    take_announced(info, *announced);
                    note_versions(list);
                }
            }
        }
        if (info) {
            info->announce_pin();
            return info;
        }
        if (creator && creator->get_id() != id)
            creator = nullptr;
        DB::Info* made = new DB::Info(this, tag, creator, scope_id, version, nullptr);
        made->m_transaction_id = id;
        if (announced)
            take_announced(made, *announced);
        if (store_info(tag, made, known))
            continue; // found and pinned on the next round, as any other thread would
        delete made;   // another thread filed it first
    }
}

void Info_container::add_received_references(DB::Info* info, const std::vector<uint32_t>& tags)
{
    std::unique_lock<Reader_lock> guard(m_lock);
    for (uint32_t t : tags) {
        const DB::Tag tag(t);
        if (t == 0 || tag == info->get_tag() || !info->add_reference(tag))
            continue;
        if (Info_list* list = find_list(tag))
            ++list->m_reference_count;
    }
}

void Info_container::attach_name(DB::Info* info, const char* name)
{
    if (!name || info->get_name())
        return;
    std::unique_lock<Reader_lock> guard(m_lock);
    info->set_name(name);
    m_names[name].insert(info);
}

DB::Tag Info_container::lookup_named_tag(const char* name, Scope_impl* scope,
                                         MATH::Wrap_counter reader)
{
    if (!name)
        return DB::Tag();
    std::shared_lock<Reader_lock> guard(m_lock);
    auto found = m_names.find(name);
    if (found == m_names.end())
        return DB::Tag();
    const Version_set& versions = found->second;
    std::set<DB::Tag> removed;
    for (Scope_impl* s = scope; s; s = s->get_parent_impl()) {
        for (DB::Info* info : versions) {
            if (info->m_scope_id != s->get_id() || reader < info->m_transaction_id ||
                !is_visible_to(info, reader))
                continue;
            if (info->m_removal) {
                removed.insert(info->get_tag());
                continue;
            }
            if (!removed.count(info->get_tag()))
                return info->get_tag();
        }
    }
    return DB::Tag();
}

std::string Info_container::get_next_name(const char* name)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    auto found = m_names.upper_bound(name ? name : "");
    return found == m_names.end() ? std::string() : found->first;
}

void Info_container::add_references(DB::Info* info)
{
    if (!info->has_references())
        return;
    for (const DB::Tag& tag : info->get_references())
        if (Info_list* list = find_list(tag))
            ++list->m_reference_count;
}

void Info_container::remove_references(DB::Info* info)
{
    for (const DB::Tag& tag : info->get_references()) {
        Info_list* list = find_list(tag);
        if (!list || list->m_reference_count == 0)
            continue;
        if (--list->m_reference_count == 0 && list->m_complete)
            mark_locked(tag);
    }
}

uint32_t Info_container::get_tag_reference_count(DB::Tag tag)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    Info_list* list = find_list(tag);
    return list ? static_cast<uint32_t>(list->m_reference_count) : 0;
}

bool Info_container::get_tag_is_removed(DB::Tag tag)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    Info_list* list = find_list(tag);
    if (!list)
        return false;
    if (list->m_removed)
        return true;
    for (DB::Info* info : list->versions())
        if (info->m_scope_id == 0 && info->m_removal)
            return true;
    return false;
}

size_t Info_container::get_nr_of_versions(DB::Tag tag)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    Info_list* list = find_list(tag);
    return list ? list->count() : 0;
}

DB::Tag Info_container::get_next_tag(DB::Tag from)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    uint64_t t = from.get_uint();
    if (t == 0)
        t = 1;
    while (t <= 0xFFFFFFFFull) {
        const Major_page* major = m_tree[t >> 21].get();
        if (!major) {
            t = ((t >> 21) + 1) << 21; // past the whole major page
            continue;
        }
        const Minor_page* minor = major->pages[(t >> 10) & 2047].get();
        if (!minor) {
            t = ((t >> 10) + 1) << 10;
            continue;
        }
        for (uint64_t i = t & 1023; i < 1024; ++i, ++t)
            if (minor->lists[i])
                return DB::Tag(static_cast<uint32_t>(t));
    }
    return DB::Tag();
}

void Info_container::dump_info_list(DB::Tag tag)
{
    std::shared_lock<Reader_lock> guard(m_lock);
    Info_list* list = find_list(tag);
    if (!list) {
        std::fprintf(stderr, "Did not find info list for tag %u\n", tag.get_uint());
        return;
    }
    if (list->count() == 0) {
        std::fprintf(stderr, "Found empty info list for tag %u\n", tag.get_uint());
        return;
    }
    for (const DB::Info* info : list->versions()) {
        DB::Transaction* creator = info->get_creator();
        if (creator) {
            Transaction_impl* t = creator->get_real_transaction();
            std::fprintf(stderr, "Info tag=%u sid=%u tid=%u tstate=%u tvid=%u\n",
                         tag.get_uint(), info->m_scope_id, info->m_transaction_id.get_uint(),
                         static_cast<unsigned int>(t->get_state()),
                         t->get_visibility_id().get_uint());
        } else {
            std::fprintf(stderr, "Info tag=%u sid=%u\n", tag.get_uint(), info->m_scope_id);
        }
    }
}

size_t Info_container::get_nr_of_tags()
{
    std::shared_lock<Reader_lock> guard(m_lock);
    return m_nr_of_lists;
}

size_t Info_container::get_nr_of_names()
{
    std::shared_lock<Reader_lock> guard(m_lock);
    return m_names.size();
}

void Info_container::call_add_element_listeners(DB::Info* info)
{
    DB::Element_base* element = info->get_element();
    if (!element || info->is_job())
        return;
    for (DB::IElement_listener* listener : m_element_listeners)
        listener->add_element(info->get_tag_version(), info->get_name(), element);
}

void Info_container::call_remove_element_listeners(DB::Info* info)
{
    DB::Element_base* element = info->get_element();
    if (!element || info->is_job())
        return;
    for (DB::IElement_listener* listener : m_element_listeners)
        listener->remove_element(info->get_tag_version(), info->get_name(), element);
}

namespace {

// Takes out the first entry of listener; one that is not listed is no error.
template <typename Listener>
void erase_listener(std::vector<Listener*>& listeners, Listener* listener)
{
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

} // namespace

void Info_container::register_tag_listener(DB::ITag_listener* listener)
{
    std::unique_lock<Reader_lock> guard(m_lock);
    m_tag_listeners.push_back(listener);
}

void Info_container::unregister_tag_listener(DB::ITag_listener* listener)
{
    std::unique_lock<Reader_lock> guard(m_lock);
    erase_listener(m_tag_listeners, listener);
}

void Info_container::register_element_listener(DB::IElement_listener* listener)
{
    std::unique_lock<Reader_lock> guard(m_lock);
    m_element_listeners.push_back(listener);
}

void Info_container::unregister_element_listener(DB::IElement_listener* listener)
{
    std::unique_lock<Reader_lock> guard(m_lock);
    erase_listener(m_element_listeners, listener);
}

// Waiting for elements --------------------------------------------------------------------

void Info_container::store_element(DB::Info* info, DB::Element_base* element)
{
    std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
    if (!element)
        return;
    if (!info->set_element(element)) {
        delete element;
        return;
    }
    m_cached_elements.fetch_add(1);
    std::lock_guard<std::mutex> waits(m_waits_lock);
    for (auto it = m_element_waits.begin(); it != m_element_waits.end();) {
        if (it->info == info) {
            it->condition->signal();
            it = m_element_waits.erase(it);
        } else {
            ++it;
        }
    }
    call_add_element_listeners(info);
}

Info_container::Element_wait_mark Info_container::mark_element_wait(DB::Info* info)
{
    Element_wait_mark mark;
    std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
    mark.epoch = info->m_result_epoch;
    std::lock_guard<std::mutex> waits(m_waits_lock);
    mark.host_changes = m_host_changes;
    return mark;
}

bool Info_container::wait_for_element(DB::Info* info, const Element_wait_mark& mark)
{
    if (info->get_element())
        return true;
    THREAD::Condition condition;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (info->get_element())
            return true;
        if (info->m_result_epoch != mark.epoch)
            return false;
        std::lock_guard<std::mutex> waits(m_waits_lock);
        // Read where hosts_changed counts, so that a change either came before (and is seen
        // here) or finds this wait queued.
        if (m_host_changes != mark.host_changes)
            return false;
        m_element_waits.push_back(Element_wait{info, &condition});
    }
    // Outside every lock; a signal given before the wait is kept by the condition.
    condition.wait();
    return info->get_element() != nullptr;
}

size_t Info_container::get_nr_of_element_waits()
{
    std::lock_guard<std::mutex> waits(m_waits_lock);
    return m_element_waits.size();
}

void Info_container::hosts_changed()
{
    std::lock_guard<std::mutex> waits(m_waits_lock);
    ++m_host_changes;
    // Readers of a job's result wait for the scheduler, which has its own view of hosts.
    for (auto it = m_element_waits.begin(); it != m_element_waits.end();) {
        if (it->info->is_job()) {
            ++it;
            continue;
        }
        it->condition->signal();
        it = m_element_waits.erase(it);
    }
}

uint32_t Info_container::get_result_epoch(DB::Info* info)
{
    std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
    return info->m_result_epoch;
}

bool Info_container::wait_for_result(DB::Info* info, uint32_t epoch)
{
    THREAD::Condition condition;
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        if (info->get_element())
            return true;
        if (info->m_result_epoch != epoch)
            return false;
        std::lock_guard<std::mutex> waits(m_waits_lock);
        m_element_waits.push_back(Element_wait{info, &condition});
    }
    condition.wait();
    return info->get_element() != nullptr;
}

void Info_container::abandon_result(DB::Info* info)
{
    std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
    ++info->m_result_epoch;
    std::lock_guard<std::mutex> waits(m_waits_lock);
    for (auto it = m_element_waits.begin(); it != m_element_waits.end();) {
        if (it->info == info) {
            it->condition->signal();
            it = m_element_waits.erase(it);
        } else {
            ++it;
        }
    }
}

uint64_t Info_container::get_flushable_size(DB::Info* info)
{
    DB::Element_base* element = info->get_element();
    if (!element)
        return 0;
    if (info->is_job()) {
        const DB::Job_base* job = info->get_job();
        if (!job || !job->get_isflushable() || job->get_isparent())
            return 0;
        return element->get_size();
    }
    // This host's own copy can go only where it can be read back from. Asked on every last
    // release of a record: the cheap test first.
    if ((info->get_assembly_tag() == 0 || !m_assembly_manager.load()) &&
        info->is_owner(m_net->get_own_host_id()))
        return 0;
    return element->get_size();
}

uint64_t Info_container::flush(DB::Info* info)
{
    return flush(info, false);
}

uint64_t Info_container::flush_for_cache(DB::Info* info)
{
    return flush(info, true);
}

uint64_t Info_container::flush(DB::Info* info, bool from_cache)
{
    DB::Element_base* dropped = nullptr;
    uint64_t size;
    bool job_flushed = false;
    {
        // Lookups pin under the container lock and the collector destroys records under it.
        // The cache's flush shares it, which keeps the collector away; a reference a lookup
        // passes to the cache meanwhile waits until the flush is over. A flush from outside
        // the cache holds it alone, so no lookup pins the record while it is flushed.
        std::shared_lock<Reader_lock> shared(m_lock, std::defer_lock);
        std::unique_lock<Reader_lock> alone(m_lock, std::defer_lock);
        std::unique_lock<THREAD::Adaptive_mutex> record(info->m_lock, std::defer_lock);
        if (from_cache) {
            // Busy locks mean the record is in use right now: it is left for a later flush.
            if (!shared.try_lock() || !record.try_lock())
                return 0;
        } else {
            alone.lock();
            record.lock();
        }
        // A pinned element may be in a reader's hands.
        if (info->get_pin_count() != 0)
            return 0;
        size = get_flushable_size(info);
        if (size == 0)
            return 0;
        // So may a held one. Taken out before the holds are looked at, as a reader names the
        // record before it reads the element: a reader that comes meanwhile finds none and
        // pins, and waits for this flush.
        unsettle(info);
        DB::Element_base* element = info->take_element();
        if (DB::Record_hold::is_held(info)) {
            info->m_element.store(element);
            return 0;
        }
        if (info->is_job()) {
            dropped = element;
            job_flushed = true;
            // Kept until the scheduler has heard of it.
            info->pin_quietly();
        } else if (info->is_owner(m_net->get_own_host_id())) {
            if (!info->m_swapped) {
                DB::Assembly_manager_interface* manager = m_assembly_manager.load();
                const int64_t offset = manager->flush(info->get_tag(),
                                                      DB::Tag(info->get_assembly_tag()), element);
                // Not written: the element stays, and nothing was freed.
                if (offset < 0) {
                    info->m_element.store(element);
                    return 0;
                }
                info->m_locator = offset;
                info->m_swapped = true;
                // The manager took the element over.
            } else {
                dropped = element;
            }
        } else {
            dropped = element; // an owner keeps it and can be asked again
        }
    }
    // Kept accurate: the element is read back and counted again on its next use.
    m_cached_elements.fetch_sub(1);
    delete dropped;
    // The scheduler takes its own locks, and it releases records under them: it is not
    // called while the cache holds this record's lock.
    if (job_flushed)
        CACHE::Cache_module_impl::run_after_flush([this, info] { result_flushed(info); });
    return size;
}

void Info_container::result_flushed(DB::Info* info)
{
    {
        std::shared_lock<std::shared_mutex> hold(m_scheduler_lock);
        if (SCHED::IScheduler* scheduler = m_scheduler.load())
            scheduler->job_flushed(static_cast<SCHED::Job*>(info->get_job()), info->get_tag(),
                                   info->m_transaction_id);
    }
    // A reader that asked the scheduler before it heard of the flush was told the result is
    // here, and waits for it: it asks again now.
    abandon_result(info);
    info->unpin_quietly();
}

bool Info_container::load_element(DB::Info* info)
{
    if (info->get_element())
        return true;
    DB::Assembly_manager_interface* manager = m_assembly_manager.load();
    if (!info->m_swapped || !manager)
        return false;
    DB::Element_base* element =
        manager->load(info->get_tag(), DB::Tag(info->get_assembly_tag()), info->m_locator);
    if (!element)
        return false;
    store_element(info, element);
    return true;
}

void Info_container::forget_jobs(std::vector<Removed_job>* jobs)
{
    if (jobs->empty())
        return;
    std::shared_lock<std::shared_mutex> hold(m_scheduler_lock);
    // The scheduler's records point at the jobs: they go before the jobs do, all in one
    // call, which visits the scheduler's map once for many records where a call per job
    // took its lock and looked each up on its own.
    if (SCHED::IScheduler* scheduler = m_scheduler.load()) {
        std::vector<SCHED::IScheduler::Job_name> names;
        names.reserve(jobs->size());
        for (const Removed_job& removed : *jobs)
            names.push_back({removed.tag, removed.creation_id});
        scheduler->job_remove_many(names.data(), names.size());
    }
    for (Removed_job& removed : *jobs)
        delete removed.job;
    jobs->clear();
}

} // namespace DBTX
} // namespace QV
