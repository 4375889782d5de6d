#include "db_fixture.h"

#include "base/thread/testing/eventually.h"

#include "sched/cache/cache.h"

#include "db/tx/scope.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace QV::DB;
using QV::MATH::Wrap_counter;
using namespace db_test;

namespace {

struct Recorder : public ITag_listener, public IElement_listener {
    void add_tag(Tag tag) override { added_tags.push_back(tag); }
    void remove_tag(Tag tag) override { removed_tags.push_back(tag); }
    void add_element(Tag_version version, const char*, Element_base*) override
    {
        added.push_back(version);
    }
    void remove_element(Tag_version version, const char*, Element_base*) override
    {
        removed.push_back(version);
    }
    std::vector<Tag> added_tags, removed_tags;
    std::vector<Tag_version> added, removed;
};

// Reads another version when it goes, as an element that keeps what it refers to in step
// might.
class Reading_jar : public Element<Reading_jar, 0x5F526A72> {
public:
    Reading_jar(Transaction* reader, Tag other, int* seen)
        : m_reader(reader), m_other(other), m_seen(seen)
    {
    }
    ~Reading_jar() override
    {
        Access<Box> other(m_other, m_reader);
        *m_seen = other->value;
    }
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer*) const override
    {
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer*) override { return this + 1; }

private:
    Transaction* m_reader;
    Tag m_other;
    int* m_seen;
};

} // namespace

// The collector destroys what a step took out once it has let the container's lock go: an
// element that reads the database as it goes did wait, in the step, for the lock the step
// held itself.
TEST_F(Db_test, an_element_that_reads_the_database_as_it_goes_is_collected)
{
    const Tag other = committed_box(7);
    Transaction* reader = start();
    int seen = 0;
    Transaction* t = start();
    const Tag jar = t->store(new Reading_jar(reader, other, &seen));
    t->abort();
    t->unpin();
    collect();
    EXPECT_EQ(container()->get_nr_of_versions(jar), 0u);
    EXPECT_EQ(seen, 7);
    reader->commit();
    reader->unpin();
}

TEST_F(Db_test, superseded_versions_go_once_no_reader_needs_them)
{
    const Tag tag = committed_box(1);
    Transaction* old_reader = start(); // sees version 1 only
    Transaction* writer = start();
    {
        Edit<Box> edit(tag, writer);
        edit->value = 2;
    }
    writer->commit();
    writer->unpin();
    collect();
    EXPECT_EQ(container()->get_nr_of_versions(tag), 2u); // old_reader may still read version 1
    EXPECT_EQ(read(old_reader, tag), 1);
    {
        Access<Box> pinned(tag, old_reader);
        old_reader->commit();
        collect();
        EXPECT_EQ(container()->get_nr_of_versions(tag), 2u); // pinned
        EXPECT_GT(container()->get_nr_of_pending_tags(), 0u);
    }
    old_reader->unpin();
    collect();
    EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
    Transaction* r = start();
    EXPECT_EQ(read(r, tag), 2);
    r->commit();
    r->unpin();
}

TEST_F(Db_test, versions_of_aborted_transactions_go)
{
    const Tag tag = committed_box(1);
    Transaction* keep_open = start();
    Transaction* t = start();
    {
        Edit<Box> edit(tag, t);
        edit->value = 9;
    }
    t->abort();
    t->unpin();
    collect();
    EXPECT_EQ(container()->get_nr_of_versions(tag), 1u); // at once, open readers or not
    EXPECT_EQ(read(keep_open, tag), 1);
    keep_open->commit();
    keep_open->unpin();
}

TEST_F(Db_test, removed_tags_go_with_listener_calls)
{
    Recorder recorder;
    db->register_tag_listener(&recorder);
    db->register_element_listener(&recorder);
    const Tag tag = committed_box(1);
    ASSERT_EQ(recorder.added_tags.size(), 1u);
    EXPECT_EQ(recorder.added.size(), 1u);
    Transaction* t = start();
    EXPECT_TRUE(t->remove(tag));
    t->commit();
    t->unpin();
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 0u);
    EXPECT_EQ(recorder.removed_tags, std::vector<Tag>{tag});
    EXPECT_EQ(recorder.removed.size(), 1u);
    EXPECT_EQ(container()->get_tag_reference_count(tag), 0u);
    EXPECT_FALSE(container()->get_tag_is_removed(tag));
    db->unregister_tag_listener(&recorder);
    db->unregister_element_listener(&recorder);
    db->unregister_element_listener(&recorder); // not registered any more: nothing
}

TEST_F(Db_test, a_step_looks_at_a_hundred_tags)
{
    Transaction* t = start();
    for (int i = 0; i < 250; ++i)
        t->store(new Box(i));
    t->abort();
    t->unpin();
    EXPECT_EQ(container()->get_nr_of_tags(), 250u);
    container()->garbage_collection_step();
    EXPECT_EQ(container()->get_nr_of_tags(), 150u);
    container()->garbage_collection_step();
    EXPECT_EQ(container()->get_nr_of_tags(), 50u);
    container()->garbage_collection_step();
    EXPECT_EQ(container()->get_nr_of_tags(), 0u);
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 0u);
}

// Transactions that store and abort on other threads while the collector steps: a creator may
// end between the step reading the lowest open id (its own) and looking at its record, and
// the stores make the collector cut its steps short. Every aborted version must go all the
// same.
TEST_F(Db_test, versions_aborted_while_the_collector_steps_all_go)
{
    const int writers = 3, per_writer = 400;
    std::atomic<int> running{writers};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < per_writer; ++i) {
                Transaction* t = start();
                t->store(new Box(i));
                t->abort();
                t->unpin();
            }
            --running;
        });
    while (running != 0)
        container()->garbage_collection_step();
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 3 * writers * per_writer / 100 + 10; ++i)
        container()->garbage_collection_step();
    EXPECT_EQ(container()->get_nr_of_tags(), 0u);
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 0u);
}

// The database's web page lists the pending tags while the collector takes them out; under
// ThreadSanitizer a list read beside the collector's steps without the container's lock fails.
TEST_F(Db_test, pending_tags_listed_while_the_collector_steps_come_in_order_and_end_empty)
{
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 600; ++i) {
            Transaction* t = start();
            t->store(new Box(i));
            if (i % 2)
                t->abort();
            else
                t->commit();
            t->unpin();
        }
        writing = false;
    });
    std::atomic<bool> ordered{true};
    std::thread lister([&] {
        while (writing) {
            const std::vector<Tag> pending = container()->get_pending_tags();
            for (size_t i = 1; i < pending.size(); ++i)
                if (!(pending[i - 1] < pending[i]))
                    ordered = false;
        }
    });
    while (writing)
        container()->garbage_collection_step();
    writer.join();
    lister.join();
    EXPECT_TRUE(ordered);
    // The committed boxes stay, each tag looked at until nothing is left to do for it.
    for (int i = 0; i < 40 && container()->get_nr_of_pending_tags() != 0; ++i)
        container()->garbage_collection_step();
    EXPECT_EQ(container()->get_nr_of_tags(), 300u);
    EXPECT_EQ(container()->get_nr_of_pending_tags(), 0u);
    EXPECT_TRUE(container()->get_pending_tags().empty());
}

TEST_F(Db_test, a_scope_that_goes_leaves_its_set_and_its_versions_go)
{
    Scope* child = global->create_child(2);
    const uint32_t id = child->get_id();
    Transaction* t = start(child);
    const Tag tag = t->store(new Box(1), nullptr, Tag(), 2);
    t->commit();
    t->unpin();
    EXPECT_EQ(db->lookup_scope(id), child);
    child->unpin();
    // The transaction's versions still pin it through their creator; the scope goes with
    // the last of them.
    collect(6);
    EXPECT_EQ(db->lookup_scope(id), nullptr);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 0u);
    EXPECT_EQ(db->get_scope_manager()->get_nr_of_scopes(), 1u);
}

TEST_F(Db_test, the_collector_runs_by_itself)
{
    Database* made = Database::create(nullptr, nullptr, manager, 1, "/db/", nullptr, nullptr);
    QV::DBTX::Database_impl* impl = static_cast<QV::DBTX::Database_impl*>(made);
    Transaction* t = made->get_global_scope()->start_transaction();
    t->store(new Box(1));
    t->abort();
    t->unpin();
    // The collector steps every 0.1 s.
    EXPECT_TRUE(QV::THREAD::TESTING::eventually(
        [&] { return impl->get_info_container()->get_nr_of_tags() == 0; }));
    EXPECT_EQ(impl->get_info_container()->get_nr_of_tags(), 0u);
    made->close();
}

// A program (or a benchmark) may collect on its own thread while the collector's thread
// steps too: the two share the container's lock and neither loses nor repeats a record, and
// stepping until nothing waits ends with every removed version gone.
TEST_F(Db_test, collection_on_a_callers_thread_beside_the_collectors_thread_leaves_nothing)
{
    Database* made = Database::create(nullptr, nullptr, manager, 1, "/db/", nullptr, nullptr);
    QV::DBTX::Database_impl* impl = static_cast<QV::DBTX::Database_impl*>(made);
    QV::DBTX::Info_container* made_container = impl->get_info_container();
    const int rounds = 20, per_round = 150;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int round = 0; round < rounds; ++round) {
            std::vector<Tag> tags;
            Transaction* t = made->get_global_scope()->start_transaction();
            for (int i = 0; i < per_round; ++i)
                tags.push_back(t->store(new Box(i)));
            t->commit();
            t->unpin();
            Transaction* r = made->get_global_scope()->start_transaction();
            for (const Tag& tag : tags)
                r->remove(tag);
            r->commit();
            r->unpin();
        }
        writing = false;
    });
    while (writing)
        impl->collect_garbage();
    writer.join();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (made_container->get_nr_of_pending_tags() != 0 &&
           std::chrono::steady_clock::now() < give_up)
        impl->collect_garbage();
    EXPECT_EQ(made_container->get_nr_of_pending_tags(), 0u);
    EXPECT_EQ(made_container->get_nr_of_tags(), 0u);
    made->close();
}

TEST_F(Db_test, the_collector_runs_on_the_selector)
{
    QV::MSG::Selector_impl selector;
    Database* made = Database::create(&selector, nullptr, manager, 1, "/db/", nullptr, nullptr);
    QV::DBTX::Database_impl* impl = static_cast<QV::DBTX::Database_impl*>(made);
    Transaction* t = made->get_global_scope()->start_transaction();
    t->store(new Box(1));
    t->abort();
    t->unpin();
    std::thread loop([&] { selector.loop(); });
    EXPECT_TRUE(QV::THREAD::TESTING::eventually(
        [&] { return impl->get_info_container()->get_nr_of_tags() == 0; }));
    selector.finish();
    loop.join();
    EXPECT_EQ(impl->get_info_container()->get_nr_of_tags(), 0u);
    made->close();
}

TEST_F(Db_test, dump_of_a_version_list)
{
    Transaction* t = start();
    const Tag tag = t->store(new Box(1));
    testing::internal::CaptureStderr();
    container()->dump_info_list(tag);
    container()->dump_info_list(Tag(777));
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "Info tag=1 sid=0 tid=0 tstate=0 tvid=4294967295\n"
                    "Did not find info list for tag 777\n");
    t->commit();
    t->unpin();
}

TEST_F(Db_test, tags_are_listed_in_order)
{
    Transaction* t = start();
    for (uint32_t tag : {3000000u, 5000u, 3u, 0xFFFFFFFFu})
        t->store(Tag(tag), new Box(1));
    std::vector<uint32_t> listed;
    for (Tag tag = container()->get_next_tag(Tag()); tag.is_valid();
         tag = tag.get_uint() == 0xFFFFFFFFu ? Tag() : container()->get_next_tag(Tag(tag.get_uint() + 1)))
        listed.push_back(tag.get_uint());
    EXPECT_EQ(listed, (std::vector<uint32_t>{3u, 5000u, 3000000u, 0xFFFFFFFFu}));
    EXPECT_EQ(container()->get_next_tag(Tag(5001)), Tag(3000000));
    t->abort();
    t->unpin();
}

// A page of tags whose last one went is made again for the next tag in it; a page that keeps
// one tag keeps answering for it.
TEST_F(Db_test, tags_collected_to_the_last_of_their_page_can_be_stored_again)
{
    Transaction* t = start();
    for (uint32_t tag : {5000u, 5001u, 6200u, 3000000u})
        t->store(Tag(tag), new Box(int(tag)));
    t->abort();
    t->unpin();
    const Tag kept = committed_box(7);
    collect(6);
    EXPECT_EQ(container()->get_nr_of_tags(), 1u);
    EXPECT_EQ(container()->get_next_tag(Tag()), kept);
    EXPECT_EQ(container()->get_next_tag(Tag(kept.get_uint() + 1)), Tag());
    Transaction* again = start();
    again->store(Tag(5001), new Box(51));
    again->commit();
    again->unpin();
    Transaction* r = start();
    EXPECT_EQ(read(r, Tag(5001)), 51);
    EXPECT_EQ(read(r, kept), 7);
    EXPECT_EQ(container()->get_next_tag(Tag(1)), kept.get_uint() < 5001 ? kept : Tag(5001));
    EXPECT_EQ(container()->get_nr_of_versions(Tag(5000)), 0u);
    r->commit();
    r->unpin();
}

namespace {

// Keeps written Boxes by offset, as a swap file would; can be told to fail.
class Memory_swap : public Assembly_manager_interface {
public:
    int64_t flush(Tag, Tag assembly, Element_base* element) override
    {
        if (fail || !element)
            return -1;
        ++writes;
        last_assembly = assembly;
        values.push_back(static_cast<Box*>(element)->value);
        delete element; // written: the manager owns it now
        return static_cast<int64_t>(values.size() - 1);
    }
    Element_base* load(Tag, Tag, long long offset) override
    {
        ++loads;
        if (fail_load || offset < 0 || static_cast<size_t>(offset) >= values.size())
            return nullptr;
        return new Box(values[static_cast<size_t>(offset)]);
    }
    Flush_statistics get_statistics() override { return Flush_statistics(); }
    std::vector<int> values;
    bool fail = false;
    bool fail_load = false;
    int writes = 0, loads = 0;
    Tag last_assembly;
};

} // namespace

TEST_F(Db_test, flushed_members_of_assemblies_are_written_once_and_read_back)
{
    Memory_swap swap;
    Transaction* t = start();
    const Tag loose = t->store(new Box(1));
    const Tag member = t->store(new Box(2), nullptr, Tag(7));
    t->commit();
    t->unpin();
    Transaction* r = start();
    Info* a = r->get_element(loose, true);
    Info* b = r->get_element(member, true);
    a->unpin();
    b->unpin();
    // Without a swap manager this host's only copy stays.
    EXPECT_EQ(container()->get_flushable_size(b), 0u);
    db->register_assembly_manager(&swap);
    EXPECT_EQ(container()->get_flushable_size(a), 0u); // no assembly: nowhere to write it
    EXPECT_EQ(container()->flush(a), 0u);
    EXPECT_NE(a->get_element(), nullptr);

    swap.fail = true;
    EXPECT_EQ(container()->flush(b), 0u); // the write failed: kept, nothing freed
    EXPECT_NE(b->get_element(), nullptr);
    swap.fail = false;
    EXPECT_EQ(container()->flush(b), sizeof(Box));
    EXPECT_EQ(b->get_element(), nullptr);
    EXPECT_EQ(swap.last_assembly, Tag(7));
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.loads, 1);
    // Written once: the next flush only drops it.
    EXPECT_EQ(container()->flush(b), sizeof(Box));
    EXPECT_EQ(swap.writes, 1);
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.loads, 2);
    r->commit();
    r->unpin();
    db->register_assembly_manager(nullptr);
}

TEST_F(Db_test, the_cache_module_sends_released_assembly_members_to_the_swap_manager)
{
    QV::SYSTEM::Access_module<QV::CACHE::Cache_module> cache(true);
    cache.bind();
    QV::CACHE::Cache_module_impl* module = QV::CACHE::Cache_module_impl::s_module_ptr;
    ASSERT_NE(module, nullptr);
    Memory_swap swap;
    db->register_assembly_manager(&swap);
    Transaction* t = start();
    const Tag loose = t->store(new Box(1));
    const Tag member = t->store(new Box(2), nullptr, Tag(7));
    t->commit();
    t->unpin();
    Transaction* r = start();
    EXPECT_EQ(read(r, loose), 1);
    EXPECT_EQ(read(r, member), 2);
    // Only the member can be read back once it is gone.
    EXPECT_EQ(module->get_statistics().get_flushable_elements(), 1u);
    // A failed write frees nothing, keeps the element and leaves the record listed for a
    // later flush, with no read in between.
    swap.fail = true;
    EXPECT_EQ(module->flush(1ull << 20), 0u);
    EXPECT_EQ(module->get_statistics().get_flushable_elements(), 1u);
    swap.fail = false;
    EXPECT_EQ(module->flush(1ull << 20), sizeof(Box));
    EXPECT_EQ(module->get_statistics().get_flushable_elements(), 0u);
    EXPECT_EQ(swap.writes, 1);
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.loads, 1);
    EXPECT_EQ(read(r, loose), 1);
    // Read back, released and listed again; written once, so the next flush only drops it.
    EXPECT_EQ(module->get_statistics().get_flushable_elements(), 1u);
    EXPECT_EQ(module->flush(1ull << 20), sizeof(Box));
    EXPECT_EQ(swap.writes, 1);
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.loads, 2);
    r->commit();
    r->unpin();
    db->register_assembly_manager(nullptr);
}

// Stored with no network to send them on, records are known to the cache without having
// been pinned: a member of an assembly is listed at once, before anybody reads it, and the
// loose record beside it is registered but never listed.
TEST_F(Db_test, a_stored_assembly_member_is_listed_for_the_cache_before_any_read)
{
    QV::SYSTEM::Access_module<QV::CACHE::Cache_module> cache(true);
    cache.bind();
    QV::CACHE::Cache_module_impl* module = QV::CACHE::Cache_module_impl::s_module_ptr;
    ASSERT_NE(module, nullptr);
    Memory_swap swap;
    db->register_assembly_manager(&swap);
    const uint64_t registered = module->get_statistics().get_elements();
    Transaction* t = start();
    const Tag loose = t->store(new Box(1));
    const Tag member = t->store(new Box(2), nullptr, Tag(7));
    EXPECT_EQ(module->get_statistics().get_elements(), registered + 2);
    EXPECT_EQ(module->get_statistics().get_flushable_elements(), 1u);
    t->commit();
    t->unpin();
    EXPECT_EQ(module->flush(1ull << 20), sizeof(Box));
    EXPECT_EQ(swap.writes, 1);
    Transaction* r = start();
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.loads, 1);
    EXPECT_EQ(read(r, loose), 1);
    r->commit();
    r->unpin();
    db->register_assembly_manager(nullptr);
}

// A removal in a child scope of the scope's own version lets the parent's version show
// through. Once the scope's older version is gone and nothing holds the mark, the mark goes
// too, and readers in the scope still see the parent's version.
TEST_F(Db_test, the_removal_mark_left_newest_in_a_child_scope_goes)
{
    const Tag tag = committed_box(1);
    Scope* child = global->create_child(2);
    Transaction* t = start(child);
    t->store(tag, new Box(2), nullptr, Tag(), 2);
    t->commit();
    t->unpin();
    Transaction* r = start(child);
    EXPECT_TRUE(r->remove(tag, true));
    r->commit();
    r->unpin();
    Transaction* before = start(child);
    EXPECT_EQ(read(before, tag), 1);
    before->commit();
    before->unpin();
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
    Transaction* after = start(child);
    EXPECT_EQ(read(after, tag), 1);
    after->commit();
    after->unpin();
    Transaction* outside = start();
    EXPECT_EQ(read(outside, tag), 1);
    outside->commit();
    outside->unpin();
    child->unpin();
}

// A flushed member whose record cannot be read back, and that no other host keeps: its
// reader is told and goes on, instead of waiting for a copy nobody has.
TEST_F(Db_test, a_flushed_member_that_cannot_be_read_back_is_reported_to_its_reader)
{
    Memory_swap swap;
    db->register_assembly_manager(&swap);
    Transaction* t = start();
    const Tag member = t->store(new Box(2), nullptr, Tag(7));
    t->commit();
    t->unpin();
    Transaction* r = start();
    Info* record = r->get_element(member, true);
    record->unpin();
    ASSERT_EQ(container()->flush(record), sizeof(Box));
    swap.fail_load = true;
    std::atomic<bool> done(false);
    int value = 0;
    std::thread reader([&] {
        value = read(r, member);
        done = true;
    });
    const bool returned =
        QV::THREAD::TESTING::eventually([&] { return done.load(); }, std::chrono::seconds(10));
    if (!returned)
        container()->store_element(record, new Box(-2)); // lets the reader go all the same
    reader.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(log.contains("cannot be read back"));
    // The record keeps its place in the swap file: once that can be read, so can the member.
    swap.fail_load = false;
    EXPECT_EQ(read(r, member), 2);
    EXPECT_EQ(swap.writes, 1);
    r->commit();
    r->unpin();
    db->register_assembly_manager(nullptr);
}
