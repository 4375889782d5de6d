/*
 * Turns the stores, removals, edits and jobs of one transaction into versioned records in the
 * shared info container, and answers reads with the version visible to the transaction's scope and
 * id. A store takes its version from m_update_sequence_number, picks owners, marks the tag dirty,
 * files the record and then hands it on for transmission. m_lock guards the numbering, the dirty
 * marks and the spare pins; the internal store and remove helpers differ in whether they take it
 * or expect it held. Reads end in find_element, which loads an element, runs its job or asks an
 * owner. Commit and abort both finish through the manager.
 */
#include "db/tx/transaction_impl.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/tx/database_impl.h"
#include "db/tx/info_container.h"
#include "db/tx/transaction_manager.h"
#include "db/frag/fragment_scheduler.h"
#include "sched/jobs/job.h"
#include "sched/jobs/scheduler.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace QV {
namespace DBTX {

namespace {

// Records store_many files under one hold of the container's and scopes' locks.
const size_t STORE_MANY_CHUNK = 256;
// Pins an open transaction takes ahead for the records it stores.
const uint32_t SPARE_PIN_BLOCK = 1024;

} // namespace

// Starts with one pin, which is given back through unpin. m_scope takes a pin on the scope, so the
// scope stays while this transaction refers to it.
Transaction_impl::Transaction_impl(Transaction_manager* manager, uint32_t creator,
                                   Scope_impl* scope, MATH::Wrap_counter id)
    : m_manager(manager), m_database(manager->get_database()),
      m_container(m_database->get_info_container()), m_creator(creator), m_id(id),
      m_scope(STLEXT::pinned(scope)), m_scope_view(scope), m_state(OPEN), m_visibility_id(0xFFFFFFFFu), m_pins(1)
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "create transaction %u",
                             m_id.get_uint());
}

// The message depends on m_scope being set: a transaction without a scope is destroyed silently.
Transaction_impl::~Transaction_impl()
{
    if (m_scope && LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "destroy transaction %u",
                             m_id.get_uint());
}

// Relaxed order is enough, because a further pin is taken by someone who already keeps the
// transaction alive.
void Transaction_impl::pin()
{
    m_pins.fetch_add(1, std::memory_order_relaxed);
}

void Transaction_impl::unpin()
{
    // The manager's set holds a pin until it drops the transaction, so the last pin never
    // goes while the manager can still reach it.
    if (m_pins.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Expects m_lock held, as m_spare_pins and m_record_pins are plain members. The first record adds
// one pin and switches to AHEAD; the second adds 1024 at once, uses one and leaves 1023 spare;
// records 3 to 1025 then just count the spare ones down, without touching the shared counter.
void Transaction_impl::pin_for_record()
{
    if (m_spare_pins != 0) {
        --m_spare_pins;
        return;
    }
    if (m_record_pins == Record_pins::AHEAD) {
        m_pins.fetch_add(SPARE_PIN_BLOCK, std::memory_order_relaxed);
        // The block includes the pin of the record being made, hence one less.
        m_spare_pins = SPARE_PIN_BLOCK - 1;
        return;
    }
    // The first record pins for itself alone, so that a transaction storing one record pays
    // no more than that; so does every record once the marks were taken, as nobody would
    // give a block taken then back.
    m_pins.fetch_add(1, std::memory_order_relaxed);
    if (m_record_pins == Record_pins::FIRST)
        m_record_pins = Record_pins::AHEAD;
}

// Expects m_lock held. Switching to ONE_BY_ONE comes with the release, so records stored later pin
// singly and no new block is taken that would keep the transaction alive for good.
void Transaction_impl::release_spare_pins_locked()
{
    m_record_pins = Record_pins::ONE_BY_ONE;
    if (m_spare_pins == 0)
        return;
    // The caller holds a pin of its own, so this is never the last.
    m_pins.fetch_sub(m_spare_pins, std::memory_order_acq_rel);
    m_spare_pins = 0;
}

// For callers that do not hold m_lock; take_dirty_tags, which does, uses the locked form.
void Transaction_impl::release_spare_pins()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    release_spare_pins_locked();
}

// Returns true just when the manager ended the transaction as committed. An aborted transaction is
// left as it is, while a failed wait for acknowledgements ends it the way abort() does.
bool Transaction_impl::commit()
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "commit transaction %u",
                             m_id.get_uint());
    if (get_state() == ABORTED) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_DB, LOG::ILogger::DB,
                                "Trying to commit an already aborted transaction - returning "
                                "right away.");
        return false;
    }
    if (!wait_for_acknowledgements()) {
        m_manager->end_transaction(this, false);
        return false;
    }
    return m_manager->end_transaction(this, true);
}

// Returns true once the transaction is committed or aborted, and false when the time runs out
// first. The state is tested before waiting, so a transaction that has already ended returns at
// once.
bool Transaction_impl::wait_for_end(double seconds)
{
    std::unique_lock<std::mutex> guard(m_end_lock);
    return m_ended.wait_for(guard, std::chrono::duration<double>(seconds),
                            [this] { return get_state() != OPEN; });
}

void Transaction_impl::abort()
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_DB, LOG::ILogger::DB, "abort transaction %u",
                             m_id.get_uint());
    m_manager->end_transaction(this, false);
}

DB::Tag Transaction_impl::reserve_tag()
{
    return m_database->allocate_tag();
}

// Climbs from the own scope to the nearest one whose privacy level is not above the level asked
// for. With scopes of level 3, 1 and 0 and a level of 2, the walk leaves 3 and stops at 1. It also
// stops at level 0 or without a parent; a transaction without a scope stores in the global one.
Scope_impl* Transaction_impl::storing_scope(DB::Privacy_level level) const
{
    Scope_impl* scope = get_scope_impl();
    while (scope && scope->get_privacy_level() > level && scope->get_privacy_level() != 0 &&
           scope->get_parent_impl())
        scope = scope->get_parent_impl();
    return scope ? scope : m_database->get_scope_manager()->get_global_scope();
}

// Refuses an aborted transaction only; a committed one passes. On refusal the element is gone, so
// the caller must not touch it again.
bool Transaction_impl::check_open(const char*, DB::Element_base* element)
{
    if (get_state() != ABORTED)
        return true;
    // An aborted transaction keeps nothing; the element would otherwise be lost unowned.
    delete element;
    return false;
}

// The first load spares later stores the lock once the flag is set. The callers hold m_lock here,
// so the order is m_lock before m_updates_lock; taking them the other way round elsewhere could
// deadlock.
void Transaction_impl::note_need_to_ack()
{
    if (m_need_to_ack.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> updates(m_updates_lock);
    m_need_to_ack.store(true, std::memory_order_release);
}

// Expects m_lock held, which guards m_dirty_tags. A store on another host than the creator's still
// owes an acknowledgement but leaves no mark in this list.
void Transaction_impl::mark_dirty(DB::Tag tag, uint32_t version, uint32_t assembly_tag,
                                  uint32_t scope_id, DB::Journal_type journal)
{
    note_need_to_ack();
    if (m_creator == m_manager->get_net()->get_own_host_id())
        m_dirty_tags.push_back(
            Dirty_tag{tag.get_uint(), version, assembly_tag, scope_id, journal.get_type()});
}

// Takes m_lock itself, unlike mark_dirty, and adds the entry whichever host created the
// transaction.
void Transaction_impl::add_received_dirty_tag(const Dirty_tag& entry)
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    m_dirty_tags.push_back(entry);
}

// Part of every store: inlined, it saves the call's entry and exit, which saved and restored
// nearly every register.
__attribute__((always_inline)) inline DB::Info*
Transaction_impl::make_info(DB::Tag tag, uint32_t scope_id, uint32_t version,
                            DB::Element_base* element, MATH::Wrap_counter child_id)
{
    // A record made for another transaction gets just that transaction's id and no creator, so it
    // takes no pin on this one. An id of 0 or this transaction's own id means an ordinary record.
    if (child_id.get_uint() != 0 && child_id != m_id) {
        DB::Info* info = new DB::Info(m_container, tag, nullptr, scope_id, version, element);
        info->m_transaction_id = child_id;
        return info;
    }
    // The pin is taken before the record exists, and Creator_pinned tells the record that it has
    // one already.
    pin_for_record();
    return new DB::Info(m_container, tag, this, scope_id, version, element,
                        DB::Info::Creator_pinned());
}

// Takes the element over and must be called without m_lock, which it takes itself. The record is
// complete, with level, owners and references, before store_info files it, because other threads
// can find it from then on.
void Transaction_impl::store_element_internal(DB::Tag tag, DB::Element_base* element,
                                              const char* name, DB::Tag assembly_tag,
                                              DB::Privacy_level privacy_level,
                                              DB::Privacy_level store_level,
                                              DB::Journal_type journal, bool known,
                                              bool reference_counted, bool own_owner,
                                              MATH::Wrap_counter child_id)
{
    if (!check_open("store", element) || !tag.is_valid()) {
        if (!tag.is_valid())
            delete element;
        return;
    }
    if (!element) {
        // A version without element would keep its readers waiting for one forever.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 15,
                                "Store of tag %u without an element refused.", tag.get_uint());
        return;
    }
    // Done before m_lock is taken: the element is given this transaction and may call back into
    // it, and a method that takes m_lock would then block.
    element->prepare_store(this, tag);
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    // The round trip may return a different object, so the lines below use the pointer it gives
    // back.
    if (m_database->get_check_serializer())
        element = m_database->round_trip(element);
    // No flag survives an empty journal: the element need not be asked.
    if (journal != DB::JOURNAL_NONE)
        journal = journal & element->get_journal_flags();
    // The more public of the two levels picks the scope, while the record keeps privacy_level.
    // With privacy_level 3 and store_level 1 it is filed in a scope of level 1 or lower, if the
    // climb reaches one, and still says 3.
    Scope_impl* scope = storing_scope(std::min(privacy_level, store_level));
    const uint32_t version = m_update_sequence_number;
    // A reference counted store uses two numbers, one for itself and one for its removal. From 4,
    // the store becomes version 4, the removal 5, and the next store gets 6.
    m_update_sequence_number += reference_counted ? 2 : 1;
    DB::Info* info = make_info(tag, scope->get_id(), version, element, child_id);
    info->set_privacy_level(privacy_level);
    info->set_assembly_tag(assembly_tag.get_uint());
    // Settled before the record is filed and remembered for transmit_new, which runs after filing,
    // when others can already reach the record.
    const bool pinned = m_database->pin_new(info);
    // A child result belongs to this host alone and gets no dirty mark; other records get their
    // owners from the database and are marked.
    if (own_owner) {
        info->add_owner(m_manager->get_net()->get_own_host_id());
    } else {
        m_database->select_owners(info);
        mark_dirty(tag, version, info->get_assembly_tag(), scope->get_id(), journal);
    }
    info->add_references_of(*element);
    // The scope is this transaction's or one of its parents, which it keeps.
    if (!m_container->store_info(tag, info, known, name, scope)) {
        delete info;
        return;
    }
    m_database->transmit_new(info, pinned);
    if (reference_counted)
        remove_internal(tag, false, true);
}

// The state is tested before a tag is reserved, so an aborted transaction uses up no tag; it
// deletes the element and returns an invalid tag.
DB::Tag Transaction_impl::store_under_new_tag(DB::Element_base* element, const char* name,
                                              DB::Tag assembly_tag,
                                              DB::Privacy_level privacy_level,
                                              DB::Privacy_level store_level,
                                              bool reference_counted)
{
    if (get_state() == ABORTED) {
        delete element;
        return DB::Tag();
    }
    const DB::Tag tag = reserve_tag();
    store_element_internal(tag, element, name, assembly_tag, privacy_level, store_level,
                           DB::JOURNAL_NONE, true, reference_counted);
    return tag;
}

DB::Tag Transaction_impl::store(DB::Element_base* element, const char* name,
                                DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                                DB::Privacy_level store_level)
{
    return store_under_new_tag(element, name, assembly_tag, privacy_level, store_level, false);
}

// Stores count elements unnamed and writes their tags to the caller's array, which must have room
// for count entries. The elements are taken over. Pins, marks and the lock are dealt with once for
// the whole call instead of per record.
void Transaction_impl::store_many(DB::Element_base* const* elements, size_t count,
                                  DB::Tag* tags)
{
    // An aborted transaction, a missing element or a check through the serializer takes the
    // way of single stores, with their messages.
    bool plain = get_state() != ABORTED && !m_database->get_check_serializer();
    for (size_t i = 0; plain && i < count; ++i)
        plain = elements[i] != nullptr;
    if (!plain) {
        DB::Transaction::store_many(elements, count, tags);
        return;
    }
    m_database->allocate_tags(tags, count);
    std::vector<DB::Info*> records;
    std::vector<DB::Tag> filed_tags;
    records.reserve(std::min<size_t>(count, STORE_MANY_CHUNK));
    filed_tags.reserve(std::min<size_t>(count, STORE_MANY_CHUNK));
    // Runs for the whole array before m_lock is taken, for the same reason as in a single store:
    // prepare_store may call back into this transaction.
    for (size_t i = 0; i < count; ++i) {
        if (tags[i].is_valid())
            elements[i]->prepare_store(this, tags[i]);
        else
            delete elements[i]; // the tag space is used up, as a single store finds
    }
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    // Level 0 makes the climb go as far out as the scopes allow, and the records of this call
    // share the one scope found.
    Scope_impl* const scope = storing_scope(0);
    const uint32_t scope_id = scope->get_id();
    // Counted with the same test the filing loop uses. The number has to match the records made
    // there, as the pins are added for them in one step below.
    size_t valid = 0;
    for (size_t i = 0; i < count; ++i)
        valid += tags[i].is_valid() ? 1 : 0;
    if (valid == 0)
        return;
    // One pin for every record this call makes, each record letting go of its own.
    m_pins.fetch_add(static_cast<uint32_t>(valid), std::memory_order_relaxed);
    note_need_to_ack();
    // The same test as in mark_dirty, made once because it cannot differ between the records of a
    // call.
    const bool own = m_creator == m_manager->get_net()->get_own_host_id();
    // Grown by at least half as much again: reserving the exact size made every call of a
    // loader that stores a few records at a time copy all the marks before it.
    if (own && m_dirty_tags.capacity() < m_dirty_tags.size() + valid)
        m_dirty_tags.reserve(std::max(m_dirty_tags.size() + valid,
                                      m_dirty_tags.capacity() + m_dirty_tags.capacity() / 2));
    // Filed a chunk at a time, so that the passes over a chunk's records (making them, filing
    // them, linking, marking, transmitting) find them still in the cache: over a whole call
    // of thousands each pass read every record back from memory.
    const size_t chunk = std::min<size_t>(count, STORE_MANY_CHUNK);
    // Both arrays are indexed by position in records, not by position in tags: an invalid tag
    // makes no record and would shift the two apart. Plain arrays are used because store_infos is
    // given a bool pointer.
    std::unique_ptr<bool[]> pinned(new bool[chunk]);
    std::unique_ptr<bool[]> filed(new bool[chunk]);
    // Takes steps of at most 256: a call with 600 elements files 256, 256 and 88.
    for (size_t from = 0; from < count; from += chunk) {
        const size_t to = std::min(count, from + chunk);
        // clear keeps the room reserved above, so later chunks do not allocate again.
        records.clear();
        filed_tags.clear();
        for (size_t i = from; i < to; ++i) {
            if (!tags[i].is_valid())
                continue;
            // Elements without a valid tag were skipped before this, so the versions of a call
            // have no gaps.
            const uint32_t version = m_update_sequence_number++;
            DB::Info* info = new DB::Info(m_container, tags[i], this, scope_id, version,
                                          elements[i], DB::Info::Creator_pinned());
            // The index is the place the record takes with push_back further down.
            pinned[records.size()] = m_database->pin_new(info);
            m_database->select_owners(info);
            if (own)
                m_dirty_tags.push_back(Dirty_tag{tags[i].get_uint(), version, 0, scope_id,
                                                 DB::JOURNAL_NONE.get_type()});
            info->add_references_of(*elements[i]);
            records.push_back(info);
            filed_tags.push_back(tags[i]);
        }
        m_container->store_infos(filed_tags.data(), records.data(), records.size(), filed.get(),
                                 scope);
        // A record the container refused still belongs to this call; deleting it also gives back
        // the creator pin counted for it.
        for (size_t i = 0; i < records.size(); ++i) {
            if (filed[i])
                m_database->transmit_new(records[i], pinned[i]);
            else
                delete records[i];
        }
    }
}

void Transaction_impl::store(DB::Tag tag, DB::Element_base* element, const char* name,
                             DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                             DB::Journal_type journal, DB::Privacy_level store_level)
{
    store_element_internal(tag, element, name, assembly_tag, privacy_level, store_level,
                           journal, true, false);
}

DB::Tag Transaction_impl::store_for_reference_counting(DB::Element_base* element,
                                                       const char* name, DB::Tag assembly_tag,
                                                       DB::Privacy_level privacy_level,
                                                       DB::Privacy_level store_level)
{
    return store_under_new_tag(element, name, assembly_tag, privacy_level, store_level, true);
}

void Transaction_impl::store_for_reference_counting(DB::Tag tag, DB::Element_base* element,
                                                    const char* name, DB::Tag assembly_tag,
                                                    DB::Privacy_level privacy_level,
                                                    DB::Journal_type journal,
                                                    DB::Privacy_level store_level)
{
    store_element_internal(tag, element, name, assembly_tag, privacy_level, store_level,
                           journal, true, true);
}

// Looks here first and turns to other hosts only when nothing is found, then looks once more if
// asking succeeded. Both lookups are silent, so that a tag another host can still supply is not
// reported as invalid.
DB::Info_ptr Transaction_impl::lookup_info_asking(DB::Tag tag, bool report)
{
    m_database->get_tag_questions()->refresh(tag);
    DB::Info_ptr info = lookup_info(tag, false);
    if (!info && m_database->get_tag_questions()->ask(tag))
        info = lookup_info(tag, false);
    if (!info && report && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4, "Access of invalid tag %u",
                            tag.get_uint());
    return info;
}

// Sees what this transaction's scope and id may see. The Info_ptr takes over the pin of the record
// found and drops it when it goes; an unknown tag gives an empty pointer.
DB::Info_ptr Transaction_impl::lookup_info(DB::Tag tag, bool report)
{
    DB::Info_ptr info(m_container->lookup_info(tag, get_scope_impl(), m_id));
    // A tag can come from a scene file or another host: an unknown one is reported and read
    // as missing instead of ending the process.
    if (!info && report && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4, "Access of invalid tag %u",
                            tag.get_uint());
    return info;
}

bool Transaction_impl::remove(DB::Tag tag, bool own_scope_only)
{
    if (get_state() == ABORTED)
        return false;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return remove_internal(tag, own_scope_only, false);
}

// Expects m_lock held. A removal is itself a version, a record with m_removal set and no element,
// filed beside the version it hides. Returns false for an unknown tag, for one found in another
// scope when own_scope_only is set, and when the container refuses the record.
bool Transaction_impl::remove_internal(DB::Tag tag, bool own_scope_only, bool reference_counting)
{
    DB::Info_ptr old = lookup_info(tag);
    if (!old)
        return false;
    // Copied, because the text belongs to the old record, whose pin is dropped before the removal
    // is filed. has_name keeps a missing name apart from an empty one.
    const std::string name = old->get_name() ? old->get_name() : "";
    const bool has_name = old->get_name() != nullptr;
    uint32_t scope_id = 0;
    DB::Privacy_level level = 0;
    // Without own_scope_only the removal goes to scope 0 at level 0, whichever scope the version
    // was found in.
    if (own_scope_only) {
        if (old->m_scope_id != get_scope_impl()->get_id())
            return false;
        scope_id = get_scope_impl()->get_id();
        level = get_scope_impl()->get_privacy_level();
    }
    // A reference counted store left the number after its own free for this removal, so nothing is
    // drawn from the sequence; an ordinary removal takes the next number.
    const uint32_t version =
        reference_counting ? old->m_version + 1 : m_update_sequence_number++;
    old.reset();
    // Made without Creator_pinned, as no pin was taken for it beforehand.
    DB::Info* removal = new DB::Info(m_container, tag, this, scope_id, version, nullptr);
    removal->m_removal = true;
    removal->set_privacy_level(level);
    if (!m_container->store_info(tag, removal, false, has_name ? name.c_str() : nullptr)) {
        delete removal;
        return false;
    }
    mark_dirty(tag, version, 0, scope_id, DB::JOURNAL_NONE);
    return true;
}

// Hints that the tag will be needed. Unknown tags, plain elements and databases without a
// scheduler are left alone, and so is a job whose result is already here.
void Transaction_impl::advise(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info(tag);
    if (!info)
        return;
    // Elements of this host are in memory already; a job is queued to run soon.
    SCHED::IScheduler* scheduler = m_database->get_job_scheduler();
    if (!info->is_job() || !scheduler)
        return;
    info = split_job(tag, std::move(info));
    if (!info)
        return;
    bool present;
    {
        // The record's lock is needed because another thread may be filing the job's result at
        // this moment.
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        present = info->get_element() != nullptr;
    }
    if (present || !info->get_job())
        return;
    // The scheduler takes the pin over.
    SCHED::Job* job = static_cast<SCHED::Job*>(info->get_job());
    // Read out first, since info is empty once its pin has been released to the scheduler.
    const MATH::Wrap_counter creation_id = info->m_transaction_id;
    scheduler->job_advise(job, info.release(), tag, this, creation_id);
}

// Stores a copy of the visible element as a new version under the same tag and name, with the
// given level deciding both its scope and its privacy. It may wait for the element, or run its
// job, before the copy can be made.
void Transaction_impl::localize(DB::Tag tag, DB::Privacy_level privacy_level,
                                DB::Journal_type journal)
{
    DB::Info_ptr info = find_element(tag, true);
    if (!info || !info->get_element()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4, "Localize for invalid tag %u",
                                tag.get_uint());
        return;
    }
    DB::Element_base* copy = info->get_element()->copy();
    // The name is copied before info is reset, as the pointer is valid only while the record is
    // held.
    const std::string name = info->get_name() ? info->get_name() : "";
    const bool has_name = info->get_name() != nullptr;
    info.reset();
    store_element_internal(tag, copy, has_name ? name.c_str() : nullptr, DB::Tag(),
                           privacy_level, privacy_level, journal, false, false);
}

const char* Transaction_impl::tag_to_name(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info(tag);
    if (!info)
        return nullptr;
    // Names live as long as their versions, which the caller's transaction keeps seeing.
    return info->get_name();
}

DB::Tag Transaction_impl::name_to_tag(const char* name)
{
    return m_container->lookup_named_tag(name, get_scope_impl(), m_id);
}

// Needs the element itself, so it may wait for another host or run a job. 0 stands for an unknown
// tag as well as for an element that could not be had.
unsigned int Transaction_impl::get_class_id(DB::Tag tag)
{
    DB::Info_ptr info = find_element(tag, true);
    if (!info)
        return 0;
    return info->get_element() ? info->get_element()->get_class_id() : 0;
}

// Asks other hosts if needed but logs nothing: an unknown tag is a normal answer here, given as a
// default Tag_version.
DB::Tag_version Transaction_impl::get_tag_version(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info_asking(tag, false);
    if (!info)
        return DB::Tag_version();
    return info->get_tag_version();
}

uint32_t Transaction_impl::get_update_sequence_number()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    return m_update_sequence_number;
}

uint32_t Transaction_impl::get_tag_reference_count(DB::Tag tag)
{
    return m_container->get_tag_reference_count(tag);
}

// A tag may refer only to one at least as public as itself: level 2 may refer to level 1, but not
// level 1 to level 2, where readers of the outer scope could not see the target. If either tag is
// unknown the answer is false.
bool Transaction_impl::can_reference_tag(DB::Tag tag, DB::Tag referenced_tag)
{
    DB::Info_ptr a = lookup_info(tag, false);
    DB::Info_ptr b = lookup_info(referenced_tag, false);
    return a && b && a->get_privacy_level() >= b->get_privacy_level();
}

bool Transaction_impl::get_tag_is_removed(DB::Tag tag)
{
    return m_container->get_tag_is_removed(tag);
}

// 0 is returned for an unknown tag too, so it does not prove that the tag exists.
DB::Privacy_level Transaction_impl::get_tag_privacy_level(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info(tag, false);
    if (!info)
        return 0;
    return info->get_privacy_level();
}

// Collects this transaction's own marks first and lets the scope append its journal. The caller
// owns the list returned; null means the scope could not answer, and the marks collected so far
// are dropped with the list.
DB::Journal_list* Transaction_impl::get_journal(MATH::Wrap_counter start_id,
                                                uint32_t start_number, DB::Journal_type mask)
{
    DB::Journal_list* list = new DB::Journal_list;
    {
        std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
        for (const Dirty_tag& d : m_dirty_tags) {
            if ((d.m_journal & mask.get_type()) == 0)
                continue;
            // The number limits the marks only when the start lies in this very transaction: with
            // start_number 5, versions 0 to 4 are left out.
            if (start_id == m_id && d.m_version < start_number)
                continue;
            list->push_back({DB::Tag(d.m_tag), DB::Journal_type(d.m_journal) & mask});
        }
    }
    if (!get_scope_impl()->get_journal(start_id, start_number, m_id, mask, list)) {
        delete list;
        return nullptr;
    }
    return list;
}

// Files a record without an element, holding just the locator from which it can be loaded later.
// It has no creator transaction and draws no sequence number, and this host is its owner. Returns
// an invalid tag when aborted or when the container refuses the record.
DB::Tag Transaction_impl::store_deferred(const char* name, DB::Tag assembly_tag,
                                         DB::Privacy_level privacy_level, int64_t locator,
                                         const std::set<DB::Tag>* references)
{
    if (get_state() == ABORTED)
        return DB::Tag();
    const DB::Tag tag = reserve_tag();
    Scope_impl* scope = storing_scope(privacy_level);
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    DB::Info* info = new DB::Info(m_container, tag, nullptr, scope->get_id(), 0, nullptr);
    // Older than every open transaction, so all of them see it.
    info->m_transaction_id = m_manager->get_lowest_open_transaction_id() - 1;
    info->set_privacy_level(privacy_level);
    info->set_assembly_tag(assembly_tag.get_uint());
    info->m_locator = locator;
    info->add_owner(m_manager->get_net()->get_own_host_id());
    if (references)
        info->set_references(*references);
    if (!m_container->store_info(tag, info, true, name)) {
        delete info;
        return DB::Tag();
    }
    return tag;
}

// Replaces the element inside the visible record: no new version, dirty mark or transmission
// results. The element is taken over, and deleted at once when the tag is unknown.
void Transaction_impl::overwrite_element(DB::Tag tag, DB::Element_base* element)
{
    DB::Info_ptr info = lookup_info(tag);
    if (!info) {
        delete element;
        return;
    }
    m_container->store_element(info.get(), element);
}

// Returns a version to change, to be given to finish_edit, or null when the transaction is not
// open or nothing can be edited. For a job the record returned is the shared result itself,
// without m_open_edit, and must only be read.
DB::Info* Transaction_impl::edit_element(DB::Tag tag)
{
    if (!is_open())
        return nullptr;
    DB::Info_ptr old = find_element(tag, true);
    if (!old)
        return nullptr;
    // A job's result is never copied for editing: the caller gets read access.
    if (old->is_job())
        return old.release();
    if (!old->get_element())
        return nullptr;
    // The editor works on a copy, so readers of the old version keep seeing it unchanged.
    DB::Element_base* copy = old->get_element()->copy();
    Scope_impl* scope = storing_scope(old->get_privacy_level());
    // The number is taken when the edit starts, so a store of the same tag made before finish_edit
    // gets a higher one and sorts ahead of the edit. m_lock is held just for the counter, as
    // find_element may have waited long.
    uint32_t version;
    {
        std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
        version = m_update_sequence_number++;
    }
    DB::Info* info = new DB::Info(m_container, tag, this, scope->get_id(), version, copy);
    info->set_privacy_level(old->get_privacy_level());
    info->set_assembly_tag(old->get_assembly_tag());
    info->m_known = old->m_known;
    if (old->get_name())
        info->set_name(old->get_name());
    m_database->select_owners(info);
    // Not filed until the edit is finished: nobody, not even this transaction, sees a version
    // that its editor may still change.
    info->m_open_edit = true;
    // The editor's pin, which finish_edit hands on.
    info->pin();
    return info;
}

// Files a version made by edit_element and passes the editor's pin on to transmit. The pointer is
// used up on each path, so the caller must not use it afterwards.
void Transaction_impl::finish_edit(DB::Info* info, DB::Journal_type journal)
{
    if (!info)
        return;
    if (!info->m_open_edit) {
        // Read access to a job's result: the caller's pin is let go.
        DB::Info_ptr read(info);
        return;
    }
    info->m_open_edit = false;
    if (!is_open()) {
        // Publishing now would change what the committed transaction showed to its readers.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 10,
                                "Finishing edit after the transaction was committed. Changes "
                                "might be lost.");
        delete info;
        return;
    }
    DB::Element_base* element = info->get_element();
    // Called before m_lock is taken, as in a store. References are read only now, because the
    // editor may have changed them.
    element->prepare_store(this, info->get_tag());
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    info->add_references_of(*element);
    journal = journal & element->get_journal_flags();
    if (info->m_transaction_id == m_id)
        mark_dirty(info->get_tag(), info->m_version, info->get_assembly_tag(), info->m_scope_id,
                   journal);
    if (!m_container->store_info(info->get_tag(), info, info->m_known)) {
        delete info;
        return;
    }
    m_database->transmit(info);
}

// The pin goes to the caller, who has to give it back; null when there is no such version.
DB::Info* Transaction_impl::get_element(DB::Tag tag, bool wait)
{
    return find_element(tag, wait).release();
}

// With a hold, the container tries to give out a version whose element is present without further
// steps. If that fails, the record it found is passed on, so find_element need not look it up
// again; a null one makes it do the full lookup.
DB::Info* Transaction_impl::read_element(DB::Tag tag, bool wait, DB::Record_hold* hold)
{
    if (!hold)
        return get_element(tag, wait);
    m_database->get_tag_questions()->refresh(tag);
    DB::Info* info = m_container->lookup_info(tag, get_scope_impl(), m_id, hold);
    // Held only with its element here, and never a job's version: nothing left to do.
    if (*hold)
        return info;
    return find_element(tag, wait, DB::Info_ptr(info)).release();
}

// Works from the cheapest source to the dearest: data already received, this host's own storage,
// the job, then an owner. The result may lack its element when wait is false or when the element
// cannot be had, so callers have to test for it.
DB::Info_ptr Transaction_impl::find_element(DB::Tag tag, bool wait, DB::Info_ptr found)
{
    DB::Info_ptr info = found ? std::move(found) : lookup_info_asking(tag, true);
    if (!info)
        return info;
    // Data that came before its class was registered here is read now.
    m_database->read_held_data(info.get());
    // The order within the condition matters: an owner is asked only after loading from here has
    // failed.
    if (wait && !info->is_job() && !info->get_element() && info->m_swapped &&
        !m_container->load_element(info.get()) &&
        !m_database->request_element_from_owner(info.get())) {
        // Flushed here and not read back, and no other host to ask: nothing would ever bring
        // it, so the reader is told now instead of waiting for good.
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 3,
                                "Flushed assembly member of tag %u cannot be read back",
                                tag.get_uint());
        return info;
    }
    // The record may be replaced by this transaction's private copy of the job. Without wait it is
    // returned even though the result is still missing.
    if (info->is_job()) {
        info = split_job(tag, std::move(info));
        if (!info || info->get_element() || !wait)
            return info;
        return execute_job(tag, std::move(info));
    }
    if (!info->get_element() && m_container->load_element(info.get()))
        return info;
    // Not here: an owner is asked for it (one question per version however many wait). A
    // change of owners or a host that left may leave the question unanswered for good, so it
    // is asked again then.
    while (wait && !info->get_element()) {
        // Marked before the checks below, so that an element arriving between a check and the wait
        // still counts and the reader does not sleep past it.
        const Info_container::Element_wait_mark mark = m_container->mark_element_wait(info.get());
        bool lost;
        {
            std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
            lost = info->m_owner_loss == DB::Info::DATA_LOST;
        }
        if (lost) {
            // exchange lets one reader of the record report the loss, however many are waiting for
            // it.
            if (!info->m_loss_reported.exchange(true) && LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4,
                                    "Element of tag %u cannot be read: its owners left and no "
                                    "host kept its data.",
                                    tag.get_uint());
            break;
        }
        // Its class may have been registered while this reader waited.
        if (m_database->read_held_data(info.get()))
            break;
        m_database->request_element_from_owner(info.get());
        // A wait that ends without the element leads round the loop again, with a fresh mark, a
        // new look at the loss and another question.
        if (m_container->wait_for_element(info.get(), mark))
            break;
    }
    return info;
}

DB::Element_base* Transaction_impl::construct_empty_element(unsigned int class_id)
{
    return m_database->construct_empty_element(class_id);
}

// ---------------------------------------------------------------------------------------------
// Jobs

void Transaction_impl::store_job_internal(DB::Tag tag, DB::Job_base* job, const char* name,
                                          DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                                          DB::Privacy_level store_level,
                                          DB::Journal_type journal, bool private_copy,
                                          bool known, bool published, bool numbered,
                                          bool own_owner, MATH::Wrap_counter child_id,
                                          bool reference_counted)
{
    // Expects m_lock held, in contrast to store_element_internal, and takes the job over on each
    // path, deleting it when nothing can be stored.
    if (get_state() == ABORTED || !tag.is_valid() || !job) {
        delete job;
        return;
    }
    if (known)
        job->set_iscreated(true);
    if (m_database->get_check_serializer()) {
        job->set_magic_number(0xFEEDABEEu);
        job = m_database->round_trip(job);
    }
    Scope_impl* scope = storing_scope(std::min(privacy_level, store_level));
    // An unnumbered job gets version 0 and leaves the sequence alone. split_job does this, and
    // invalidate_job_results when it replaces a version of another transaction.
    uint32_t version = 0;
    if (numbered)
        version = m_update_sequence_number++;
    DB::Info* info = make_info(tag, scope->get_id(), version, nullptr, child_id);
    info->set_job(job);
    info->set_privacy_level(privacy_level);
    info->m_private_copy.store(private_copy);
    info->set_assembly_tag(assembly_tag.get_uint());
    // The pin goes with the record to transmit; an unpublished version lets it go.
    info->pin();
    // Private copies and child jobs belong to this host alone and are not marked dirty.
    if (private_copy || own_owner) {
        info->add_owner(m_manager->get_net()->get_own_host_id());
    } else {
        m_database->select_owners(info);
        if (published)
            mark_dirty(tag, version, info->get_assembly_tag(), scope->get_id(), journal);
    }
    if (!m_container->store_info(tag, info, known, name)) {
        delete info;
        return;
    }
    // The Info_ptr exists to drop the extra pin taken above; the record itself stays filed.
    if (!published) {
        DB::Info_ptr unpublished(info);
        return;
    }
    // Keeps the next number free for the removal that follows: a job stored as 4 is removed as 5,
    // and the next store gets 6.
    if (numbered && reference_counted)
        ++m_update_sequence_number;
    // Every host gets the job, so that any of them can run it, also once its owners left.
    m_database->transmit(info, true);
}

DB::Tag Transaction_impl::store(DB::Job_base* job, const char* name, DB::Tag assembly_tag,
                                DB::Privacy_level privacy_level, DB::Privacy_level store_level)
{
    if (get_state() == ABORTED) {
        delete job;
        return DB::Tag();
    }
    const DB::Tag tag = reserve_tag();
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    store_job_internal(tag, job, name, assembly_tag, privacy_level, store_level,
                       DB::JOURNAL_NONE, false, true, true, true, false, MATH::Wrap_counter(0),
                       false);
    return tag;
}

// The scheduler knows a job by its tag and the id of the transaction that made it. Storing a
// second job under the same pair would meet the old entry, so that is removed first, provided the
// visible version really comes from creation_id. Callers do this before taking m_lock.
void Transaction_impl::forget_own_job_record(DB::Tag tag, MATH::Wrap_counter creation_id)
{
    DB::Info_ptr info = lookup_info(tag, false);
    if (!info || !info->is_job() || info->m_transaction_id != creation_id)
        return;
    info.reset();
    if (SCHED::IScheduler* scheduler = m_database->get_job_scheduler())
        scheduler->job_remove(tag, creation_id);
}

void Transaction_impl::store(DB::Tag tag, DB::Job_base* job, const char* name,
                             DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                             DB::Journal_type journal, DB::Privacy_level store_level)
{
    // Repeats the conditions under which store_job_internal refuses, so that a refused store does
    // not remove the old job's entry from the scheduler.
    if (get_state() != ABORTED && tag.is_valid() && job)
        forget_own_job_record(tag, m_id);
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    store_job_internal(tag, job, name, assembly_tag, privacy_level, store_level, journal, false,
                       true, true, true, false, MATH::Wrap_counter(0), false);
}

DB::Tag Transaction_impl::store_for_reference_counting(DB::Job_base* job, const char* name,
                                                       DB::Tag assembly_tag,
                                                       DB::Privacy_level privacy_level,
                                                       DB::Privacy_level store_level)
{
    if (get_state() == ABORTED) {
        delete job;
        return DB::Tag();
    }
    const DB::Tag tag = reserve_tag();
    store_for_reference_counting(tag, job, name, assembly_tag, privacy_level, DB::JOURNAL_NONE,
                                 store_level);
    return tag;
}

void Transaction_impl::store_for_reference_counting(DB::Tag tag, DB::Job_base* job,
                                                    const char* name, DB::Tag assembly_tag,
                                                    DB::Privacy_level privacy_level,
                                                    DB::Journal_type journal,
                                                    DB::Privacy_level store_level)
{
    if (get_state() == ABORTED || !tag.is_valid()) {
        delete job;
        return;
    }
    if (job)
        forget_own_job_record(tag, m_id);
    // One hold covers the job and its removal. remove_internal looks up the newest version and
    // adds 1, which is right only if no other store of the tag comes between.
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    store_job_internal(tag, job, name, assembly_tag, privacy_level, store_level, journal, false,
                       true, true, true, false, MATH::Wrap_counter(0), true);
    remove_internal(tag, false, true);
}

DB::Tag Transaction_impl::store_child_tag(DB::Tag tag, DB::Element_base* element,
                                          const char* name, DB::Tag assembly_tag,
                                          DB::Privacy_level privacy_level,
                                          MATH::Wrap_counter transaction_id,
                                          DB::Privacy_level store_level)
{
    if (get_state() == ABORTED) {
        delete element;
        return DB::Tag();
    }
    // An invalid tag asks for a new one; a valid one is stored under as given.
    if (!tag.is_valid())
        tag = reserve_tag();
    store_element_internal(tag, element, name, assembly_tag, privacy_level, store_level,
                           DB::JOURNAL_NONE, true, false, true, transaction_id);
    return tag;
}

DB::Tag Transaction_impl::store_child_tag(DB::Tag tag, DB::Job_base* job, const char* name,
                                          DB::Tag assembly_tag, DB::Privacy_level privacy_level,
                                          MATH::Wrap_counter transaction_id,
                                          DB::Privacy_level store_level)
{
    if (get_state() == ABORTED) {
        delete job;
        return DB::Tag();
    }
    // A tag reserved just now can have no earlier job, so only a given tag needs the old entry
    // removed. The id passed follows make_info: 0 means this transaction.
    if (!tag.is_valid())
        tag = reserve_tag();
    else if (job)
        forget_own_job_record(tag, transaction_id.get_uint() != 0 ? transaction_id : m_id);
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    store_job_internal(tag, job, name, assembly_tag, privacy_level, store_level,
                       DB::JOURNAL_NONE, false, true, true, true, true, transaction_id, false);
    return tag;
}

// Files a copy of the job without a result as a newer version, so that the next reader runs it
// again. Tags that are unknown or hold no job are left as they are.
void Transaction_impl::invalidate_job_results(DB::Tag tag)
{
    if (get_state() == ABORTED)
        return;
    DB::Info_ptr info = lookup_info(tag);
    if (!info || !info->is_job() || !info->get_job())
        return;
    DB::Job_base* copy = info->get_job()->copy();
    const DB::Tag assembly_tag(info->get_assembly_tag());
    const DB::Privacy_level level = info->get_privacy_level();
    const std::string name = info->get_name() ? info->get_name() : "";
    const bool has_name = info->get_name() != nullptr;
    // A version of another transaction is older than any of this one's, so the copy can be
    // this transaction's first; over one of this transaction's own versions it must come later
    // in the transaction's numbering, or the lookup keeps finding the version it replaces (or
    // the copy, filed under the same key, is dropped).
    const bool own = info->m_transaction_id == m_id;
    info.reset();
    // The copy will have the same tag and transaction id as an earlier job of this transaction,
    // whose finished run the scheduler might otherwise hand out again.
    forget_own_job_record(tag, m_id);
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    store_job_internal(tag, copy, has_name ? name.c_str() : nullptr, assembly_tag, level, level,
                       DB::JOURNAL_NONE, false, false, true, own, false, MATH::Wrap_counter(0),
                       false);
}

bool Transaction_impl::get_tag_is_job(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info(tag, false);
    return info && info->is_job();
}

// Gives this transaction its own copy of a job another transaction stored, so that it runs for
// this transaction. Shared jobs and its own jobs are returned unchanged. Takes m_lock, so it must
// not be called with it held.
DB::Info_ptr Transaction_impl::split_job(DB::Tag tag, DB::Info_ptr info)
{
    DB::Job_base* job = info->get_job();
    if (!job || job->get_isshared() || info->m_transaction_id == m_id)
        return info;
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    // Looked up again under the lock: another thread of this transaction may have made the copy
    // meanwhile, and that one is then used instead of a second.
    info.reset();
    info = lookup_info(tag);
    if (!info || !info->get_job() || info->m_transaction_id == m_id)
        return info;
    DB::Job_base* copy = info->get_job()->copy();
    const DB::Tag assembly_tag(info->get_assembly_tag());
    const DB::Privacy_level level = info->get_privacy_level();
    info.reset();
    // The copy is private, unpublished and unnumbered: other hosts are not sent it, and the
    // transaction's later versions are numbered as if it did not exist.
    store_job_internal(tag, copy, nullptr, assembly_tag, level, level, DB::JOURNAL_NONE, true,
                       false, false, false, false, MATH::Wrap_counter(0), false);
    return lookup_info(tag);
}

// Returns null for tags without a job; otherwise the caller gets the pin of a record that may be a
// fresh private copy.
DB::Info* Transaction_impl::get_job(DB::Tag tag)
{
    DB::Info_ptr info = lookup_info(tag);
    if (!info || !info->is_job())
        return nullptr;
    return split_job(tag, std::move(info)).release();
}

// Has the scheduler run the job and returns the record once its result is filed, by this reader or
// another one. An empty pointer means no result will come: the transaction ended, jobs were
// cancelled, or no host can run or answer it.
DB::Info_ptr Transaction_impl::execute_job(DB::Tag tag, DB::Info_ptr info)
{
    SCHED::Job* job = static_cast<SCHED::Job*>(info->get_job());
    if (!job)
        return DB::Info_ptr();
    const MATH::Wrap_counter creation_id = info->m_transaction_id;
    const uint32_t own = m_manager->get_net()->get_own_host_id();
    while (true) {
        DB::Element_base* result = nullptr;
        uint32_t host = 0;
        uint32_t transmit_host = 0;
        bool ready = false;
        // Read before the scheduler is asked, so that a result given up by another reader after
        // this point is noticed by wait_for_result.
        const uint32_t epoch = m_container->get_result_epoch(info.get());
        while (is_open() && !get_fragmented_jobs_cancelled()) {
            SCHED::IScheduler* scheduler = m_database->get_job_scheduler();
            if (!scheduler) {
                if (LOG::mod_log)
                    LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4,
                                        "Job %u cannot run: no scheduler is attached.",
                                        tag.get_uint());
                break;
            }
            result = nullptr;
            if (scheduler->job_execute(job, tag, this, creation_id, &host, &transmit_host,
                                       &result)) {
                ready = true;
                break;
            }
            // Nothing ready, typically while the scheduler shuts down: let it get on.
            std::this_thread::yield();
        }
        // The transaction ended, jobs were cancelled, or nothing could run. Versions the job
        // created on the way are of no use without its result, so they are turned into private
        // copies and queued for collection.
        if (!ready || !is_open() || get_fragmented_jobs_cancelled()) {
            if (SCHED::IScheduler* scheduler = m_database->get_job_scheduler()) {
                if (std::vector<DB::Tag>* created =
                        scheduler->job_get_created_tags(tag, creation_id))
                    for (const DB::Tag& child : *created)
                        if (DB::Info_ptr version = lookup_info(child, false)) {
                            version->m_private_copy.store(true);
                            m_container->mark_for_garbage_collection(child);
                        }
                // A shared job stays in use by other transactions, so the scheduler is told that
                // its result is gone.
                if (job->get_isshared())
                    scheduler->job_flushed(job, tag, creation_id);
            }
            // Readers of other transactions that wait for this run's result ask again.
            if (result || ready)
                m_container->abandon_result(info.get());
            delete result;
            return DB::Info_ptr();
        }
        // The reader that receives the result files it, and sends it on if the scheduler named a
        // host that needs it.
        if (result) {
            m_container->store_element(info.get(), result);
            // transmit takes a pin of its own over.
            if (transmit_host != 0)
                m_database->transmit(DB::Info_ptr(info).release());
            return info;
        }
        // Success without a result pointer means that it went elsewhere; it may already be filed
        // in the record.
        if (info->get_element())
            return info;
        // The scheduler logged why the job can run nowhere; waiting would never end.
        if (host == 0)
            return DB::Info_ptr();
        if (host != own && !m_database->request_element(info.get(), host))
            return DB::Info_ptr(); // nobody to ask for it
        // Another reader took the result and is filing it; when it gives the result up, the
        // job is asked for again.
        if (m_container->wait_for_result(info.get(), epoch))
            return info;
    }
}

// Files a result into the record already visible instead of making a new version. For an unknown
// tag the element is deleted.
void Transaction_impl::store_job_result(DB::Tag tag, DB::Element_base* element)
{
    if (get_state() == ABORTED)
        return;
    DB::Info_ptr info = lookup_info(tag, false);
    if (!info) {
        delete element;
        return;
    }
    m_container->store_element(info.get(), element);
}

void Transaction_impl::send_element_to_host(DB::Tag tag, uint32_t host)
{
    (void)host;
    if (get_state() == ABORTED)
        return;
    // transmit takes the pin over.
    if (DB::Info_ptr info = lookup_info(tag))
        m_database->transmit(info.release());
}

// Tries the fragment scheduler first. If it declines while a job scheduler is attached, that is an
// error and no fragment runs. The job object is not deleted here, so it stays with the caller.
void Transaction_impl::execute_fragmented(DB::Fragmented_job* job, uint64_t count)
{
    if (!job || count == 0)
        return;
    if (m_database->get_fragment_scheduler()->execute_fragmented(this, job, count))
        return;
    if (m_database->get_job_scheduler()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DB, LOG::ILogger::DB, 4,
                                "Fragmented job of %llu fragments cannot run on this host.",
                                static_cast<unsigned long long>(count));
        return;
    }
    // No scheduler yet (a database on its own): every fragment runs here, one by one.
    for (uint64_t i = 0; i < count && !get_fragmented_jobs_cancelled(); ++i)
        job->execute_fragment(this, i, count);
}

// The flag comes first, so that loops testing it, here and in execute_job, stop even for work the
// fragment scheduler does not know of; its own fragments are then cancelled by transaction id.
void Transaction_impl::cancel_fragmented_jobs()
{
    m_fragmented_jobs_cancelled.store(true);
    m_database->get_fragment_scheduler()->cancel_jobs_for_transaction(m_id);
}

// Tells whether versions of other can be dropped because this transaction's replace them for the
// readers still open. With null the question is whether the open transactions all came after this
// one became visible.
bool Transaction_impl::obsoletes(const Transaction_impl* other) const
{
    if (!other)
        return get_visibility_id() < m_manager->get_lowest_open_transaction_id();
    // A newer or still open transaction cannot be replaced, and this one has to be committed.
    if (!(other->get_id() < m_id) || get_state() != COMMITTED || other->is_open())
        return false;
    // Looks for the first open reader that sees other but not yet this one. If other is visible
    // from 10 and this from 15, an open id 12 still needs other, giving false; a first open id of
    // 15 or 20 gives true, as does none at all.
    MATH::Wrap_counter open;
    if (!m_manager->first_open_id_from(other->get_visibility_id(), &open))
        return true;
    return !(open < get_visibility_id());
}

// Reuses the memory of an earlier mark list, keeping its capacity but not its entries. It does not
// take m_lock, so call it while no other thread can store into this transaction; marks already
// made stay untouched.
void Transaction_impl::reuse_marks_room(std::vector<Dirty_tag> room)
{
    room.clear();
    if (m_dirty_tags.empty() && room.capacity() > m_dirty_tags.capacity())
        m_dirty_tags.swap(room);
}

// Moves the marks out in one step, so a second call returns just those added since. The spare pins
// go back under the same lock, and the caller needs a pin of its own for that.
std::vector<Dirty_tag> Transaction_impl::take_dirty_tags()
{
    std::lock_guard<SCHED::Brief_mutex> guard(m_lock);
    release_spare_pins_locked();
    std::vector<Dirty_tag> result;
    result.swap(m_dirty_tags);
    return result;
}

} // namespace DBTX
} // namespace QV
