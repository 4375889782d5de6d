// Readers that hold a version without pinning it: the collector and a flush leave a held
// version and its element alone, as they leave a pinned one, and let it go once the reader
// does. Under AddressSanitizer records come from the heap, so a held record freed too early
// is a use after free at the next read of it.
#include "db_fixture.h"

#include "db/core/record_hold.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace QV::DB;
using namespace db_test;

namespace {

const unsigned int SLAB_ID = 0x5F536C62; // "_Slb"

// An element with memory to give back, so that a flush of it frees something.
class Slab : public Element<Slab, SLAB_ID> {
public:
    int value = 0;
    explicit Slab(int v = 0) : value(v) {}
    size_t get_size() const override { return 4096; }
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }
};

// An update of tag to value, committed.
void update(Transaction* t, Tag tag, int value)
{
    {
        Edit<Box> edit(tag, t);
        edit->value = value;
    }
    t->commit();
    t->unpin();
}

} // namespace

TEST_F(Db_test, a_version_held_by_a_reader_outlives_collection_and_goes_once_let_go)
{
    const Tag tag = committed_box(1);
    Transaction* reader = start();
    std::unique_ptr<Access<Box>> held(new Access<Box>(tag, reader));
    const Info* info = held->get_info();
    ASSERT_NE(info, nullptr);
    // Held, not pinned: the record's line is not written.
    EXPECT_EQ(info->get_pin_count(), 0u);
    EXPECT_EQ(Record_hold::count(info), 1u);
    // The reader's transaction ends, so nothing but the hold keeps version 1.
    reader->commit();
    reader->unpin();
    update(start(), tag, 2);
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 2u);
    EXPECT_GT(container()->get_nr_of_pending_tags(), 0u);
    EXPECT_EQ((*held)->value, 1);
    held.reset();
    EXPECT_EQ(Record_hold::count(info), 0u);
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
    Transaction* r = start();
    EXPECT_EQ(read(r, tag), 2);
    r->commit();
    r->unpin();
}

// A copy of a handle pins: a second hold taken as the first goes could be missed by a collector
// looking at the slots in between.
TEST_F(Db_test, a_copy_of_a_holding_handle_keeps_the_version_after_the_original_goes)
{
    const Tag tag = committed_box(1);
    Transaction* reader = start();
    std::unique_ptr<Access<Box>> original(new Access<Box>(tag, reader));
    Access<Box> copy(*original);
    const Info* info = copy.get_info();
    ASSERT_EQ(info, original->get_info());
    EXPECT_EQ(info->get_pin_count(), 1u);
    original.reset();
    EXPECT_EQ(Record_hold::count(info), 0u);
    reader->commit();
    reader->unpin();
    update(start(), tag, 2);
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 2u);
    EXPECT_EQ(copy->value, 1);
}

// More handles than a thread has slots: the rest pin, and every one reads its version.
TEST_F(Db_test, handles_beyond_a_threads_slots_pin_and_all_read_their_versions)
{
    const unsigned int n = Record_hold::SLOTS + 4;
    std::vector<Tag> tags;
    for (unsigned int i = 0; i < n; ++i)
        tags.push_back(committed_box(static_cast<int>(i)));
    Transaction* reader = start();
    std::vector<std::unique_ptr<Access<Box>>> handles;
    unsigned int pinned = 0;
    for (unsigned int i = 0; i < n; ++i) {
        handles.emplace_back(new Access<Box>(tags[i], reader));
        pinned += handles.back()->get_info()->get_pin_count();
    }
    EXPECT_EQ(pinned, 4u);
    reader->commit();
    reader->unpin();
    for (unsigned int i = 0; i < n; ++i)
        update(start(), tags[i], 100);
    collect(6);
    for (unsigned int i = 0; i < n; ++i) {
        EXPECT_EQ(container()->get_nr_of_versions(tags[i]), 2u);
        EXPECT_EQ((*handles[i])->value, static_cast<int>(i));
    }
    handles.clear();
    collect(6);
    for (const Tag& tag : tags)
        EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
}

// A version held while it could not be flushed, that becomes flushable (here: this host no
// longer owns its copy): a flush passes over it while it is held and frees it after.
// Read before and after the collector let go of the writer: after it, a lookup takes the
// element from the tag's slot, which a flush must clear, or a later reader is handed the
// element the flush freed.
TEST_F(Db_test, a_flush_leaves_a_held_element_and_frees_it_once_let_go)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    for (const bool collected : {false, true}) {
        SCOPED_TRACE(collected ? "collected" : "not collected");
        Transaction* t = start();
        const Tag tag = t->store(new Slab(7));
        t->commit();
        t->unpin();
        if (collected)
            collect();
        Transaction* reader = start();
        Info* info = nullptr;
        {
            Access<Slab> held(tag, reader);
            info = held.get_info();
            ASSERT_NE(info, nullptr);
            ASSERT_EQ(info->get_pin_count(), 0u);
            EXPECT_EQ(Record_hold::count(info), 1u);
            ASSERT_TRUE(info->remove_owner(info->get_first_owner()));
            EXPECT_EQ(container()->flush(info), 0u);
            ASSERT_NE(info->get_element(), nullptr);
            EXPECT_EQ(held->value, 7);
        }
        // Still filed: the only version of its tag.
        EXPECT_EQ(container()->flush(info), 4096u);
        EXPECT_EQ(info->get_element(), nullptr);
        {
            Access<Slab, false> after(tag, reader);
            EXPECT_EQ(after.get_ptr(), nullptr);
        }
        reader->commit();
        reader->unpin();
    }
}

const unsigned int THICK_ID = 0x5F546B73; // "_Tks"

// Derives from Slab through the template chain.
class Thick_slab : public Element<Thick_slab, THICK_ID, Slab> {
public:
    explicit Thick_slab(int v = 0) { value = v; }
};

// Says it is of class Box without being one.
class Claims_box : public Slab {
public:
    explicit Claims_box(int v) : Slab(v) {}
    unsigned int get_class_id() const override { return BOX_ID; }
};

// A lone version whose writer the collector let go of is read from its tag's slot, with the
// class the slot keeps; a handle of another class must still be refused, one of a base class
// still served.
TEST_F(Db_test, a_version_read_from_its_tags_slot_is_given_only_to_a_handle_of_its_class)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Transaction* t = start();
    const Tag slab = t->store(new Slab(1));
    const Tag thick = t->store(new Thick_slab(2));
    const Tag claims = t->store(new Claims_box(3));
    t->commit();
    t->unpin();
    collect();
    Transaction* reader = start();
    struct Case {
        Tag tag;
        int value;
        bool as_box;
        bool as_thick;
    };
    const Case cases[] = {
        {slab, 1, false, false},
        {thick, 2, false, true},
        {claims, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.get_uint());
        for (int round = 0; round < 2; ++round) {
            Access<Slab> as_slab(c.tag, reader);
            ASSERT_NE(as_slab.get_ptr(), nullptr);
            EXPECT_EQ(as_slab->value, c.value);
            EXPECT_EQ(as_slab.get_info()->get_pin_count(), 0u);
            Access<Box> as_box(c.tag, reader);
            EXPECT_EQ(as_box.get_ptr() != nullptr, c.as_box);
            Access<Thick_slab> as_thick(c.tag, reader);
            EXPECT_EQ(as_thick.get_ptr() != nullptr, c.as_thick);
            Access<Element_base> any(c.tag, reader);
            EXPECT_NE(any.get_ptr(), nullptr);
        }
    }
    EXPECT_TRUE(log.contains("Access of tag " + std::to_string(claims.get_uint()) +
                             " as class _Box refused"));
    EXPECT_TRUE(log.contains("Access of tag " + std::to_string(slab.get_uint()) +
                             " as class _Tks refused"));
    reader->commit();
    reader->unpin();
}

// Readers on several threads hold versions while a writer supersedes them and the collector
// steps: every read sees a value that was written, and every superseded version goes in the
// end. Run under ThreadSanitizer as well.
TEST_F(Db_test, readers_holding_versions_while_a_writer_and_the_collector_run_read_what_was_written)
{
    const int tags_n = 32, rounds = 150, readers = 3;
    std::vector<Tag> tags;
    for (int i = 0; i < tags_n; ++i)
        tags.push_back(committed_box(0));
    std::atomic<bool> writing{true};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            std::vector<std::unique_ptr<Access<Box>>> kept(8);
            for (unsigned int i = 0; writing.load(); ++i) {
                Transaction* t = start();
                // Some handles live on past their transaction, across collection steps.
                std::unique_ptr<Access<Box>>& slot = kept[(i + r) % kept.size()];
                slot.reset(new Access<Box>(tags[(i * 7 + r) % tags_n], t));
                for (const std::unique_ptr<Access<Box>>& handle : kept)
                    if (handle && (!handle->get_ptr() || (*handle)->value < 0 ||
                                   (*handle)->value > rounds))
                        ++bad;
                t->commit();
                t->unpin();
            }
        });
    for (int round = 1; round <= rounds; ++round) {
        for (const Tag& tag : tags)
            update(start(), tag, round);
        container()->garbage_collection_step();
    }
    writing = false;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad.load(), 0);
    collect(10);
    for (const Tag& tag : tags)
        EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
}
