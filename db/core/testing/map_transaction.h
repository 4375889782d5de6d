// A transaction over a plain map of elements, for tests of code that only stores and reads:
// every store makes a new tag, every read pins the stored version, and the number of pins
// held is counted so that tests can check that handles give them back.
//
//   QV::DB::TESTING::Map_transaction transaction;
//   QV::DB::Tag tag = transaction.store(new Box);
//   { QV::DB::Access<Box> box(tag, &transaction); ... }
//   EXPECT_EQ(transaction.held_pins(), 0u);
#pragma once

#include "db/core/fragmented_job.h"
#include "db/core/transaction.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace QV {
namespace DB {
namespace TESTING {

// Both store families end in put or put_job, which build a fresh Info and place it in the map
// under the tag's number; lookups go through find. The map owns each Info, and get_element and
// get_job hand out raw pointers into it, so whoever holds a pin must give it back before the
// record is replaced or removed or the transaction is destroyed. There is no lock: use it from one
// thread.
class Map_transaction : public Transaction {
public:
    Map_transaction() {}
    ~Map_transaction() override {}

    // Makes default elements for construct_empty_element; none when unset.
    std::function<Element_base*(unsigned int)> empty_factory;
    // Cleared by commit and abort. Only get_element looks at it; stores, get_job and the name
    // lookups go on working on a closed transaction.
    bool open = true;
    // Nothing here sets it back, so after a cancel later fragmented jobs run no fragment until the
    // test clears it.
    bool cancelled = false;

    // Pins that handles hold on the stored versions.
    unsigned int held_pins() const
    {
        // Only records still in the map are summed: replacing or removing a record takes its pins
        // out of the count.
        unsigned int n = 0;
        for (auto& entry : m_records)
            n += entry.second->get_pin_count();
        return n;
    }

    // Pins on the transaction itself do nothing, so it can live on the stack or in a fixture.
    void pin() override {}
    void unpin() override {}
    bool commit() override
    {
        open = false;
        return true;
    }
    // Nothing is rolled back: what was stored before stays in the map, and only reads through
    // get_element stop.
    void abort() override { open = false; }
    bool is_open() const override { return open; }
    // Counts up from 1, as number 0 is the empty tag. A store under a tag the caller chose does
    // not move this counter, so chosen tags should lie clear of the ones handed out here.
    Tag reserve_tag() override { return Tag(m_next++); }
    Tag store(Element_base* element, const char* name = nullptr, Tag = Tag(),
              Privacy_level = 0, Privacy_level = 255) override
    {
        Tag tag = reserve_tag();
        put(tag, element, name);
        return tag;
    }
    void store(Tag tag, Element_base* element, const char* name = nullptr, Tag = Tag(),
               Privacy_level = 0, Journal_type = JOURNAL_NONE, Privacy_level = 255) override
    {
        put(tag, element, name);
    }
    // No reference counts are kept: the record stays until it is removed or replaced, like one
    // from a plain store.
    Tag store_for_reference_counting(Element_base* element, const char* name, Tag assembly,
                                     Privacy_level privacy, Privacy_level level) override
    {
        return store(element, name, assembly, privacy, level);
    }
    void store_for_reference_counting(Tag tag, Element_base* element, const char* name, Tag,
                                      Privacy_level, Journal_type, Privacy_level) override
    {
        put(tag, element, name);
    }
    // A deferred entry is a named record without an element until it is overwritten.
    Tag store_deferred(const char* name, Tag, Privacy_level, int64_t,
                       const std::set<Tag>*) override
    {
        Tag tag = reserve_tag();
        put(tag, nullptr, name);
        return tag;
    }
    void overwrite_element(Tag tag, Element_base* element) override
    {
        Info* info = find(tag);
        if (!info) {
            // The call takes ownership of the element even when there is no record to put it in.
            delete element;
            return;
        }
        // Copied because put replaces the Info that the name is read from. An unset name becomes
        // an empty string here and goes on to put as null, so the new record stays unnamed.
        const std::string name = info->get_name() ? info->get_name() : "";
        put(tag, element, name.empty() ? nullptr : name.c_str());
    }
    Tag store(Job_base* job, const char* name = nullptr, Tag = Tag(), Privacy_level = 0,
              Privacy_level = 255) override
    {
        Tag tag = reserve_tag();
        put_job(tag, job, name);
        return tag;
    }
    void store(Tag tag, Job_base* job, const char* name = nullptr, Tag = Tag(),
               Privacy_level = 0, Journal_type = JOURNAL_NONE, Privacy_level = 255) override
    {
        put_job(tag, job, name);
    }
    Tag store_for_reference_counting(Job_base* job, const char* name, Tag assembly,
                                     Privacy_level privacy, Privacy_level level) override
    {
        return store(job, name, assembly, privacy, level);
    }
    void store_for_reference_counting(Tag tag, Job_base* job, const char* name, Tag,
                                      Privacy_level, Journal_type, Privacy_level) override
    {
        put_job(tag, job, name);
    }
    void invalidate_job_results(Tag) override {}
    // Stores made by jobs land in the map like any other.
    Tag store_child_tag(Tag tag, Element_base* element, const char* name, Tag,
                        Privacy_level, MATH::Wrap_counter, Privacy_level) override
    {
        // An invalid tag asks for a new one; a valid tag is kept, and a record already under it is
        // replaced.
        if (!tag.is_valid())
            tag = reserve_tag();
        put(tag, element, name);
        return tag;
    }
    Tag store_child_tag(Tag tag, Job_base* job, const char* name, Tag, Privacy_level,
                        MATH::Wrap_counter, Privacy_level) override
    {
        if (!tag.is_valid())
            tag = reserve_tag();
        put_job(tag, job, name);
        return tag;
    }
    bool get_tag_is_job(Tag tag) override
    {
        Info* info = find(tag);
        return info && info->is_job();
    }
    // Fragments run one after the other on the calling thread.
    void execute_fragmented(Fragmented_job* job, uint64_t count) override;
    void cancel_fragmented_jobs() override { cancelled = true; }
    bool get_fragmented_jobs_cancelled() override { return cancelled; }
    Info* get_job(Tag tag) override
    {
        Info* info = find(tag);
        if (!info || !info->is_job())
            return nullptr;
        // Pinned for the caller, who must unpin it; the pin shows up in held_pins.
        info->pin();
        return info;
    }
    void store_job_result(Tag tag, Element_base* element) override
    {
        Info* info = find(tag);
        // When the record is unknown or set_element refuses the element, it still belongs to this
        // call and is deleted here.
        if (!info || !info->set_element(element))
            delete element;
    }
    void send_element_to_host(Tag, uint32_t) override {}
    // Erases at once, whatever pins are held, and returns true only when there was a record under
    // the tag.
    bool remove(Tag tag, bool) override { return m_records.erase(tag.get_uint()) != 0; }
    void advise(Tag) override {}
    void localize(Tag, Privacy_level, Journal_type) override {}
    const char* tag_to_name(Tag tag) override
    {
        Info* info = find(tag);
        return info ? info->get_name() : nullptr;
    }
    Tag name_to_tag(const char* name) override
    {
        // Walks the records in tag order, so of two with the same name the lower tag wins. The
        // comparison goes through std::string to compare characters, not pointers; name must not
        // be null.
        for (auto& entry : m_records)
            if (entry.second->get_name() && std::string(entry.second->get_name()) == name)
                return Tag(entry.first);
        return Tag();
    }
    unsigned int get_class_id(Tag tag) override
    {
        Info* info = find(tag);
        // Also 0 for a deferred entry or a job without a result, as neither has an element yet.
        return info && info->get_element() ? info->get_element()->get_class_id() : 0;
    }
    Tag_version get_tag_version(Tag tag) override
    {
        Info* info = find(tag);
        return info ? info->get_tag_version() : Tag_version();
    }
    uint32_t get_update_sequence_number() override { return 0; }
    uint32_t get_tag_reference_count(Tag tag) override { return find(tag) ? 1 : 0; }
    bool can_reference_tag(Tag tag, Tag referenced) override
    {
        return find(tag) && find(referenced);
    }
    // A tag that was never stored counts as removed too.
    bool get_tag_is_removed(Tag tag) override { return !find(tag); }
    Privacy_level get_tag_privacy_level(Tag) override { return 0; }
    MATH::Wrap_counter get_id() const override { return MATH::Wrap_counter(0); }
    Journal_list* get_journal(MATH::Wrap_counter, uint32_t, Journal_type) override
    {
        return nullptr;
    }
    Scope* get_scope() override { return nullptr; }
    Info* edit_element(Tag) override { return nullptr; }
    // The info must not be null, though edit_element above gives null for every tag.
    void finish_edit(Info* info, Journal_type) override { info->unpin(); }
    Info* get_element(Tag tag, bool) override
    {
        // A closed transaction gives null even for a stored tag. The record returned may still
        // have no element, if it is deferred or a job without a result.
        Info* info = open ? find(tag) : nullptr;
        if (info)
            info->pin();
        return info;
    }
    Element_base* construct_empty_element(unsigned int class_id) override
    {
        // Calling an unset std::function would throw, hence the test.
        return empty_factory ? empty_factory(class_id) : nullptr;
    }
    DBTX::Transaction_impl* get_real_transaction() override { return nullptr; }

private:
    // The pointer is borrowed and unpinned, good until the record is replaced or erased.
    Info* find(Tag tag)
    {
        auto found = m_records.find(tag.get_uint());
        return found == m_records.end() ? nullptr : found->second.get();
    }
    void put(Tag tag, Element_base* element, const char* name)
    {
        // The element is prepared with its final tag before a record holds it; deferred entries
        // come with null and skip this.
        if (element)
            element->prepare_store(this, tag);
        // Elements and jobs share one version counter, so storing twice under a tag as the first
        // two stores gives versions 1 and 2.
        std::unique_ptr<Info> info(new Info(nullptr, tag, nullptr, 0, ++m_version, element));
        if (name)
            info->set_name(name);
        // Destroys the record that was under this tag, along with any pins on it.
        m_records[tag.get_uint()] = std::move(info);
    }
    void put_job(Tag tag, Job_base* job, const char* name)
    {
        std::unique_ptr<Info> info(new Info(nullptr, tag, nullptr, 0, ++m_version, nullptr));
        // The element stays null until store_job_result supplies one.
        info->set_job(job);
        if (name)
            info->set_name(name);
        m_records[tag.get_uint()] = std::move(info);
    }
    // Each Info sits behind its own pointer, so its address holds while other tags come and go.
    std::map<uint32_t, std::unique_ptr<Info>> m_records;
    uint32_t m_next = 1;
    uint32_t m_version = 0;
};

inline void Map_transaction::execute_fragmented(Fragmented_job* job, uint64_t count)
{
    // The flag is read before each fragment: if fragment 2 of 5 cancels, 0, 1 and 2 have run and 3
    // and 4 do not. The job is not deleted here.
    for (uint64_t i = 0; i < count && !cancelled; ++i)
        job->execute_fragment(this, i, count);
}

} // namespace TESTING
} // namespace DB
} // namespace QV
