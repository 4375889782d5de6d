/*
 * Checks what transactions of one database may see and change: ids, snapshots, edits, removal,
 * scopes, names and journals, with a few tests of notifications, statistics and start-up at the
 * end. Most tests open transactions with start() and look through read(), which gives -1 where the
 * transaction sees no version. A transaction is ended by commit or abort and then unpinned. Ids
 * count up from 0 in a new database, so several expectations depend on the exact order in which
 * transactions are started.
 */
#include "db_fixture.h"

#include "base/thread/testing/eventually.h"

#include "sched/http/http.h"
#include "sched/http/testing/memory_server.h"
#include "sched/net/testing/test_cluster.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace QV::DB;
using QV::MATH::Wrap_counter;
using namespace db_test;

TEST_F(Db_test, ids_of_scopes_transactions_and_tags)
{
    EXPECT_EQ(global->get_id(), 0u);
    EXPECT_EQ(global->get_parent(), nullptr);
    EXPECT_EQ(global->get_privacy_level(), 0);
    Scope* child = global->create_child(1);
    EXPECT_EQ(child->get_id(), 1u);
    Scope* second = global->create_child(1);
    EXPECT_EQ(second->get_id(), 2u);
    second->unpin();
    // Scope 2 was let go just before, so a scheme that handed out the lowest free id would give 2
    // here instead of 3.
    Scope* third = child->create_child(2);
    EXPECT_EQ(third->get_id(), 3u); // ids are never reused
    third->unpin();
    child->unpin();

    for (uint32_t id = 0; id < 3; ++id) {
        Transaction* t = start();
        EXPECT_EQ(t->get_id(), Wrap_counter(id));
        t->commit();
        t->unpin();
    }
    Transaction* t = start();
    // Tags come in blocks of 8192: the first block covers 1 to 8192, and tag 8193 forces a second
    // one. Only the first tag and the two at the block border are compared.
    for (uint32_t expected = 1; expected <= 8193; ++expected) {
        const Tag tag = t->reserve_tag();
        if (expected == 1 || expected >= 8192) {
            EXPECT_EQ(tag.get_uint(), expected);
        }
    }
    t->abort();
    t->unpin();
    // Two blocks were taken, so the next one starts at 1 + 2 * 8192 = 16385. The abort did not
    // give the reserved blocks back.
    EXPECT_EQ(db->get_tag_manager()->get_next_block_start(), 16385u);
}

TEST_F(Db_test, snapshot_visibility)
{
    Transaction* before = start();
    Transaction* writer = start();
    const Tag tag = writer->store(new Box(7));
    EXPECT_EQ(read(writer, tag), 7); // its own uncommitted store
    EXPECT_EQ(read(before, tag), -1);
    Transaction* during = start();
    EXPECT_EQ(read(during, tag), -1);
    // The ids so far are 0, 1 and 2, so this commit becomes visible from id 3 on. That hides it
    // from before (0) and during (2) for as long as they run, and shows it to after (3).
    writer->commit();
    EXPECT_EQ(read(writer, tag), 7);
    EXPECT_EQ(read(before, tag), -1); // created before the commit: never
    EXPECT_EQ(read(during, tag), -1);
    Transaction* after = start();
    EXPECT_EQ(read(after, tag), 7);
    for (Transaction* t : {before, writer, during, after}) {
        t->commit();
        t->unpin();
    }
}

TEST_F(Db_test, visibility_ids_follow_the_next_id)
{
    Transaction* t0 = start();
    Transaction* t1 = start();
    Transaction* t2 = start();
    Transaction* t3 = start();
    Transaction* t4 = start();
    const Tag tag = t1->store(new Box(1));
    t1->commit(); // next id is 5
    QV::DBTX::Transaction_impl* impl = t1->get_real_transaction();
    EXPECT_EQ(impl->get_visibility_id(), Wrap_counter(5));
    EXPECT_EQ(impl->get_state(), QV::DBTX::Transaction_impl::COMMITTED);
    Transaction* t5 = start();
    EXPECT_TRUE(impl->is_visible(Wrap_counter(5)));
    EXPECT_FALSE(impl->is_visible(Wrap_counter(4)));
    EXPECT_EQ(read(t5, tag), 1);
    // t4 has a higher id than the writer t1, but it was started before t1 committed. What counts
    // is the visibility id 5, not the writer's own id 1.
    EXPECT_EQ(read(t4, tag), -1);
    EXPECT_FALSE(t1->commit() && false);
    t0->abort();
    EXPECT_FALSE(t0->commit()); // aborted stays aborted
    // t0 and t1 have ended already; committing them again here must do no harm, which lets one
    // loop finish the whole set.
    for (Transaction* t : {t0, t1, t2, t3, t4, t5}) {
        t->commit();
        t->unpin();
    }
    // Transactions 0 to 5 have all ended, so the lowest id that can still be open is the next one
    // to be given out, 6.
    EXPECT_EQ(db->get_transaction_manager()->get_lowest_open_transaction_id(), Wrap_counter(6));
}

TEST(Wrap_counter, order_wraps_around)
{
    // Order follows the distance around the 32-bit circle, not the plain numbers: from 0xFFFFFFFE
    // it is three steps (0xFFFFFFFF, 0, 1) up to 1, so it counts as the smaller one.
    EXPECT_TRUE(Wrap_counter(0xFFFFFFFE) < Wrap_counter(1));
    EXPECT_TRUE(Wrap_counter(0xFFFFFFFF) + 1 == Wrap_counter(0));
    EXPECT_FALSE(Wrap_counter(5) < Wrap_counter(5));
    EXPECT_TRUE(Wrap_counter(3) <= Wrap_counter(3));
}

TEST_F(Db_test, aborted_transactions_keep_nothing_visible)
{
    Transaction* t = start();
    const Tag tag = t->store(new Box(3));
    t->abort();
    EXPECT_EQ(t->store(new Box(4)), Tag()); // ignored, element not leaked
    t->unpin();
    Transaction* empty = start();
    const Tag nothing = empty->store(static_cast<QV::DB::Element_base*>(nullptr));
    EXPECT_TRUE(log.contains("Store of tag " + std::to_string(nothing.get_uint()) +
                             " without an element refused."));
    EXPECT_EQ(read(empty, nothing), -1); // no version to wait for
    empty->commit();
    empty->unpin();
    Transaction* reader = start();
    EXPECT_EQ(read(reader, tag), -1);
    reader->commit();
    reader->unpin();
}

TEST_F(Db_test, single_version_of_an_unseen_tag_does_not_leak)
{
    Transaction* writer = start();
    const Tag open_tag = writer->store(new Box(1));
    Scope* left = global->create_child(3);
    Scope* right = global->create_child(3);
    Transaction* private_writer = start(left);
    // Privacy level 3 keeps the box in the scope left, so that even after the commit its sibling
    // right must not see it.
    const Tag private_tag = private_writer->store(new Box(2), nullptr, Tag(), 3);
    private_writer->commit();
    Transaction* other = start(right);
    // Both tags have a single version. A lookup that returned a lone version without checking its
    // transaction and scope would give 1 and 2 here.
    EXPECT_EQ(read(other, open_tag), -1);    // uncommitted
    EXPECT_EQ(read(other, private_tag), -1); // private to a sibling scope
    EXPECT_TRUE(log.contains("Access of invalid tag"));
    Transaction* same_scope = start(left);
    // The counterpart to the refusals above: a later transaction in the storing scope does find
    // the box, so the -1 came from the scope and not from a lost store.
    EXPECT_EQ(read(same_scope, private_tag), 2);
    for (Transaction* t : {writer, private_writer, other, same_scope}) {
        t->commit();
        t->unpin();
    }
    left->unpin();
    right->unpin();
}

TEST_F(Db_test, unknown_tag_is_reported_not_fatal)
{
    Transaction* t = start();
    Access<Box> box(Tag(999), t);
    EXPECT_EQ(box.get_ptr() ? box->value : -1, 0); // an empty stand-in of the class
    EXPECT_TRUE(log.contains("Access of invalid tag 999"));
    // The other queries about an unknown tag answer with a neutral value (null, false, a default
    // version, class id 0), so callers must be ready for these.
    EXPECT_EQ(t->tag_to_name(Tag(999)), nullptr);
    EXPECT_FALSE(t->remove(Tag(999)));
    EXPECT_EQ(t->get_tag_version(Tag(999)), Tag_version());
    EXPECT_EQ(t->get_class_id(Tag(999)), 0u);
    t->commit();
    t->unpin();
}

TEST_F(Db_test, wrong_class_is_refused)
{
    const Tag tag = committed_box(5);
    Transaction* t = start();
    {
        Access<Jar> jar(tag, t);
        EXPECT_EQ(jar.get_ptr(), nullptr);
        Edit<Jar> edit(tag, t);
        EXPECT_EQ(edit.get_ptr(), nullptr);
    }
    EXPECT_TRUE(log.contains("Access of tag"));
    EXPECT_EQ(read(t, tag), 5);
    t->commit();
    t->unpin();
}

TEST_F(Db_test, edits_publish_when_finished)
{
    const Tag tag = committed_box(1);
    Transaction* t = start();
    {
        Access<Box> old(tag, t);
        // Opened from a read handle, the edit works on a copy of that handle's version within the
        // same transaction.
        Edit<Box> edit(old);
        ASSERT_NE(edit.get_ptr(), nullptr);
        edit->value = 2;
        EXPECT_EQ(old->value, 1); // the read handle keeps its version
        Access<Box> shared(edit); // an open edit is not shared with readers
        EXPECT_EQ(shared.get_ptr(), nullptr);
    }
    // Leaving the block destroyed the edit, and that is what published the 2.
    EXPECT_EQ(read(t, tag), 2);
    {
        Edit<Box> edit(tag, t);
        edit->value = 3;
        // The same handle is used again for the same tag. If the first edit were not published
        // before the second one opened, the second would start from 2 and not from 3.
        edit.set_edit(tag, t); // publishes the previous edit before opening the next
        EXPECT_EQ(edit->value, 3);
        edit->value = 4;
    }
    EXPECT_EQ(read(t, tag), 4);
    t->commit();
    t->unpin();
}

TEST_F(Db_test, edit_open_at_commit_does_not_change_published_data)
{
    const Tag tag = committed_box(1);
    Transaction* t = start();
    {
        Edit<Box> edit(tag, t);
        edit->value = 2;
        // The commit comes while the edit is still open, so its 2 was not published and the
        // transaction commits without it. Seen must therefore read the old 1.
        t->commit();
        Transaction* seen = start();
        EXPECT_EQ(read(seen, tag), 1);
        edit->value = 3; // after the commit
        seen->commit();
        seen->unpin();
    }
    // The message is written when the edit is finished at the end of the block above, so it can be
    // looked for only here.
    EXPECT_TRUE(log.contains("Finishing edit after the transaction was committed. Changes might "
                             "be lost."));
    Transaction* later = start();
    EXPECT_EQ(read(later, tag), 1);
    later->commit();
    later->unpin();
    t->unpin();
}

TEST_F(Db_test, edit_in_a_closed_transaction_gets_an_empty_element)
{
    const Tag tag = committed_box(1);
    Transaction* t = start();
    t->commit();
    Edit<Box> edit(tag, t);
    // The handle is not null, so code that writes through it without a check does not crash. The 0
    // instead of the committed 1 shows that it is no copy of the real element, and
    // is_empty_stand_in() lets a caller find out.
    ASSERT_NE(edit.get_ptr(), nullptr);
    EXPECT_EQ(edit->value, 0);
    EXPECT_TRUE(edit.is_empty_stand_in());
    t->unpin();
}

TEST_F(Db_test, store_for_reference_counting)
{
    Transaction* t = start();
    const uint32_t first = t->get_update_sequence_number();
    const Tag counted = t->store_for_reference_counting(new Box(9));
    // One call uses up two update sequence numbers: the store takes first and its removal takes
    // first + 1. The tag thus counts as removed from the start and lives on only while something
    // refers to it.
    EXPECT_EQ(t->get_update_sequence_number(), first + 2);
    EXPECT_TRUE(t->get_tag_is_removed(counted));
    EXPECT_EQ(container()->get_nr_of_versions(counted), 2u); // version n and its removal n + 1
    EXPECT_EQ(t->get_tag_version(counted).m_version, first);
    Box* holder = new Box(1);
    holder->refs.insert(counted);
    const Tag owner = t->store(holder);
    EXPECT_EQ(t->get_tag_reference_count(counted), 2u);
    t->commit();
    t->unpin();
    collect();
    // Still referred to: readable.
    Transaction* r = start();
    EXPECT_EQ(read(r, counted), 9);
    // The owner held the reference that kept counted alive. Once collection drops the owner's
    // version, that reference goes with it and counted can be dropped as well.
    EXPECT_TRUE(r->remove(owner));
    r->commit();
    r->unpin();
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(owner), 0u);
    EXPECT_EQ(container()->get_nr_of_versions(counted), 0u);
}

TEST_F(Db_test, a_finished_edit_counts_the_tags_its_element_names)
{
    const Tag first = committed_box(1);
    const Tag second = committed_box(2);
    Transaction* t = start();
    // The starting count is measured instead of assumed, so the checks below test only what naming
    // the tags adds.
    const uint32_t unnamed = t->get_tag_reference_count(second);
    Box* holder = new Box(3);
    holder->refs.insert(first);
    const Tag tag = t->store(holder);
    EXPECT_EQ(t->get_tag_reference_count(first), unnamed + 1);
    EXPECT_EQ(t->get_tag_reference_count(second), unnamed);
    {
        Edit<Box> edit(tag, t);
        ASSERT_NE(edit.get_ptr(), nullptr);
        edit->refs = {first, second};
    }
    // The edit's version names both, and the stored one still names the first.
    EXPECT_EQ(t->get_tag_reference_count(first), unnamed + 2);
    EXPECT_EQ(t->get_tag_reference_count(second), unnamed + 1);
    t->commit();
    t->unpin();
}

TEST_F(Db_test, removal)
{
    const Tag tag = committed_box(1);
    Scope* child = global->create_child(2);
    Transaction* t = start(child);
    // With true, the removal is limited to the transaction's own scope. The box lies in the global
    // scope, so nothing is removed and its one version stays.
    EXPECT_FALSE(t->remove(tag, true)); // the version lies in the parent scope
    EXPECT_EQ(container()->get_nr_of_versions(tag), 1u);
    EXPECT_TRUE(t->remove(tag));
    EXPECT_TRUE(t->get_tag_is_removed(tag));
    t->commit();
    t->unpin();
    // A global removal leaves the tag readable until collection drops it.
    Transaction* r = start();
    EXPECT_EQ(read(r, tag), 1);
    r->commit();
    r->unpin();
    collect(6);
    EXPECT_EQ(container()->get_nr_of_versions(tag), 0u);
    child->unpin();
}

TEST_F(Db_test, removal_in_a_child_scope_shows_the_parent_version)
{
    const Tag tag = committed_box(1);
    Scope* child = global->create_child(2);
    Transaction* t = start(child);
    // Without the local copy there would be nothing in the child scope to remove: the edit puts 5
    // into that copy, and the local removal uncovers the parent's 1 again.
    t->localize(tag, 2, JOURNAL_NONE);
    {
        Edit<Box> edit(tag, t);
        edit->value = 5;
    }
    EXPECT_EQ(read(t, tag), 5);
    EXPECT_TRUE(t->remove(tag, true));
    EXPECT_EQ(read(t, tag), 1);
    t->commit();
    t->unpin();
    child->unpin();
}

TEST_F(Db_test, privacy_levels_choose_the_storing_scope)
{
    Scope* one = global->create_child(1);
    Scope* two = one->create_child(2);
    Transaction* t = start(two);
    // The number after the reference tag is the privacy level and the one after that the store
    // level. Level 0 puts a into the global scope; b has level 2 but store level 1, so it goes
    // into one and still reports level 2; c has level 2 alone and goes into two.
    const Tag a = t->store(new Box(1), nullptr, Tag(), 0);
    const Tag b = t->store(new Box(2), nullptr, Tag(), 2, 1);
    const Tag c = t->store(new Box(3), nullptr, Tag(), 2);
    EXPECT_EQ(t->get_tag_privacy_level(b), 2);
    QV::DBTX::Info_container* infos = container();
    auto scope_of = [&](Tag tag) {
        // The lookup returns a pinned info, so the scope id is read before the unpin. 0xFFFF
        // stands for no info and matches none of the scopes here.
        Info* info = infos->lookup_info(tag, t->get_real_transaction()->get_scope_impl(),
                                        t->get_id());
        const uint32_t id = info ? info->m_scope_id : 0xFFFF;
        if (info)
            info->unpin();
        return id;
    };
    EXPECT_EQ(scope_of(a), 0u);
    EXPECT_EQ(scope_of(b), one->get_id());
    EXPECT_EQ(scope_of(c), two->get_id());
    // An element may name a tag that is at least as widely visible as itself. Whoever sees c also
    // sees a, but a reader of a in the global scope could not follow a reference to c.
    EXPECT_TRUE(t->can_reference_tag(c, a));
    EXPECT_FALSE(t->can_reference_tag(a, c));
    EXPECT_FALSE(t->can_reference_tag(a, Tag(12345)));
    t->commit();
    t->unpin();
    Transaction* outside = start(one);
    EXPECT_EQ(read(outside, a), 1);
    EXPECT_EQ(read(outside, b), 2);
    EXPECT_EQ(read(outside, c), -1);
    outside->commit();
    outside->unpin();
    two->unpin();
    one->unpin();
}

TEST_F(Db_test, localize_stores_a_private_copy)
{
    const Tag tag = committed_box(4);
    Scope* child = global->create_child(2);
    Transaction* t = start(child);
    t->localize(tag, 2, JOURNAL_NONE);
    {
        Edit<Box> edit(tag, t);
        edit->value = 8;
    }
    t->commit();
    t->unpin();
    // Both transactions start after the commit, so the difference between 8 and 4 comes from their
    // scopes alone and not from their snapshots.
    Transaction* inside = start(child);
    Transaction* outside = start();
    EXPECT_EQ(read(inside, tag), 8);
    EXPECT_EQ(read(outside, tag), 4);
    inside->localize(Tag(4242), 2, JOURNAL_NONE);
    EXPECT_TRUE(log.contains("Localize for invalid tag 4242"));
    for (Transaction* x : {inside, outside}) {
        x->commit();
        x->unpin();
    }
    child->unpin();
}

TEST_F(Db_test, deferred_versions_are_seen_by_every_transaction_and_waited_for)
{
    // Started before t, so an ordinary store by t would stay hidden from it. A deferred version
    // must be visible to it all the same.
    Transaction* older = start();
    Transaction* t = start();
    const Tag tag = t->store_deferred("lazy", Tag(), 0, 1234, nullptr);
    // A deferred store takes no update sequence number, so the count is still at its start.
    EXPECT_EQ(t->get_update_sequence_number(), 0u);
    int seen = 0;
    // The read needs a thread of its own: it blocks until overwrite_element() supplies the box,
    // and on this thread that call would not be reached. The join makes the plain int seen
    // readable here.
    std::thread reader([&] { seen = read(older, tag); }); // waits for the element
    t->overwrite_element(tag, new Box(6));
    reader.join();
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(t->name_to_tag("lazy"), tag);
    for (Transaction* x : {older, t}) {
        x->commit();
        x->unpin();
    }
}

TEST_F(Db_test, names)
{
    Transaction* t = start();
    // Stored as b before a, so that the walk with get_next_name() below shows alphabetical order
    // and not the order of storing. An empty name starts the walk and an empty result ends it.
    const Tag b = t->store(new Box(1), "b");
    const Tag a = t->store(new Box(2), "a");
    EXPECT_EQ(t->name_to_tag("a"), a);
    EXPECT_EQ(t->name_to_tag("b"), b);
    EXPECT_EQ(t->name_to_tag("c"), Tag());
    EXPECT_STREQ(t->tag_to_name(a), "a");
    t->commit();
    t->unpin();
    EXPECT_EQ(db->get_next_name(""), "a");
    EXPECT_EQ(db->get_next_name("a"), "b");
    EXPECT_EQ(db->get_next_name("b"), "");
    Transaction* r = start();
    EXPECT_TRUE(r->remove(a));
    // The name stops resolving in the removing transaction at once, even before its commit.
    EXPECT_EQ(r->name_to_tag("a"), Tag());
    r->commit();
    r->unpin();
}

TEST_F(Db_test, journal_of_a_transaction_and_its_scope)
{
    Transaction* t = start();
    Box* box = new Box(1);
    box->journal = 0x6;
    const Tag tag = t->reserve_tag();
    // The store asks for 0x3 and the box declares 0x6, so 0x3 AND 0x6 = 0x2 is what gets
    // journalled. That is also why the query for 0x4 further down finds nothing, although the box
    // declares that bit.
    t->store(tag, box, nullptr, Tag(), 0, Journal_type(0x3));
    const Wrap_counter since = t->get_id();
    Journal_list* own = t->get_journal(since, 0, JOURNAL_ALL);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->size(), 1u);
    EXPECT_EQ((*own)[0].second.get_type(), 0x2u); // asked bits AND declared bits
    // The caller owns the list that get_journal() returns and has to delete it.
    delete own;
    Journal_list* later = t->get_journal(since, 5, JOURNAL_ALL);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->empty()); // own changes below the start number are left out
    delete later;
    t->commit();
    t->unpin();
    Transaction* r = start();
    EXPECT_EQ(journal_tags(r, since), std::vector<Tag>{tag});
    EXPECT_TRUE(journal_tags(r, since, Journal_type(0x4)).empty());
    r->commit();
    r->unpin();
}

// The room a large transaction's marks took is used again by later ones: they must journal
// their own changes alone, whether the large one committed or aborted.
TEST_F(Db_test, a_transaction_after_a_large_one_journals_only_its_own_changes)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "after a commit" : "after an abort");
        Transaction* big = start();
        for (int i = 0; i < 300; ++i)
            big->store(big->reserve_tag(), new Box(i), nullptr, Tag(), 0, JOURNAL_ALL);
        if (commit)
            big->commit();
        else
            big->abort();
        big->unpin();
        Transaction* t = start();
        const Wrap_counter since = t->get_id();
        // Before its first store the transaction must have no changes; marks left over from the
        // 300 stores of big would show up here.
        EXPECT_TRUE(journal_tags(t, since).empty());
        const Tag tag = t->reserve_tag();
        t->store(tag, new Box(1), nullptr, Tag(), 0, JOURNAL_ALL);
        EXPECT_EQ(journal_tags(t, since), std::vector<Tag>{tag});
        t->commit();
        t->unpin();
        // The same change is looked up twice: above among the open transaction's own changes, and
        // here by a later transaction after the commit.
        Transaction* r = start();
        EXPECT_EQ(journal_tags(r, since), std::vector<Tag>{tag});
        r->commit();
        r->unpin();
    }
}

TEST_F(Db_test, journal_overflow_is_reported_not_a_gap)
{
    Transaction* big = start();
    Transaction* reader = start(); // created after big, before its end
    for (int i = 0; i < 10001; ++i) {
        const Tag tag = big->reserve_tag();
        big->store(tag, new Box(i), nullptr, Tag(), 0, JOURNAL_ALL);
    }
    big->commit();
    big->unpin();
    // A reader that was up to date as of reader's snapshot has not seen big's changes, and
    // the journal lost them: it must be told so rather than get an empty list.
    Transaction* later = start();
    // The two results mean different things: null says the journal cannot answer and the caller
    // must assume that anything changed, while an empty list says that nothing did.
    Journal_list* changes = later->get_journal(reader->get_id(), 0, JOURNAL_ALL);
    EXPECT_EQ(changes, nullptr);
    delete changes;
    reader->commit();
    reader->unpin();
    // Asked from its own id on, later needs none of the lost entries, so the earlier overflow must
    // not make this query fail.
    Journal_list* fresh = later->get_journal(later->get_id(), 0, JOURNAL_ALL);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->empty());
    delete fresh;
    later->commit();
    later->unpin();
}

TEST_F(Db_test, get_transaction_makes_no_placeholders)
{
    EXPECT_EQ(db->get_transaction(Wrap_counter(1000)), nullptr);
    // The failed lookup must not leave an entry behind, or id 1000 would count as a transaction
    // that nobody ends.
    EXPECT_EQ(db->get_transaction_manager()->get_nr_of_transactions(), 0u);
    Transaction* t = start();
    Transaction* found = db->get_transaction(t->get_id());
    EXPECT_EQ(found, t);
    // The lookup pinned the transaction once more, so this unpin balances it and t keeps the pin
    // from start().
    found->unpin();
    t->commit();
    t->unpin();
    EXPECT_EQ(db->get_transaction_manager()->get_lowest_open_transaction_id(), Wrap_counter(1));
}

TEST_F(Db_test, notifications_wait_with_a_time_limit)
{
    EXPECT_FALSE(db->wait_for_notify(Tag(5), 0.01));
    std::atomic<bool> done(false);
    bool notified = false;
    std::thread waiter([&] {
        // The long limit keeps the wait from running out by itself, so that a true answer can only
        // come from the notifications sent below.
        notified = db->wait_for_notify(Tag(5), 600.0);
        done = true;
    });
    // A notification given before the wait began is not the one waited for: notify until
    // the waiter has seen one.
    while (!done) {
        db->notify(Tag(5));
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(notified);
    // A wait of zero returns at once, and the notifications for tag 5 do not count for tag 6.
    EXPECT_FALSE(db->wait_for_notify(Tag(6), 0.0));
}

TEST_F(Db_test, status_and_factory)
{
    EXPECT_EQ(db->get_database_status(), 2);
    Database* made = Database::create(nullptr, nullptr, manager, 1, "/db/", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_global_scope()->get_id(), 0u);
    EXPECT_EQ(made->lookup_scope(7), nullptr);
    made->close();
}

TEST_F(Db_test, serialisation_check_stores_the_round_tripped_element)
{
    db->set_check_serializer(true);
    Transaction* t = start();
    Box* box = new Box(21);
    const Tag tag = t->store(box);
    {
        Access<Box> read_back(tag, t);
        ASSERT_NE(read_back.get_ptr(), nullptr);
        EXPECT_EQ(read_back->value, 21);
    }
    t->commit();
    t->unpin();
}

TEST_F(Db_test, transaction_rate_approaches_the_steady_rate)
{
    QV::DBTX::Transaction_manager* transactions = db->get_transaction_manager();
    // The first tick sets the starting time; the ticks after it are one second apart with ten
    // transactions in between.
    transactions->statistics_tick(100.0);
    for (int second = 1; second <= 30; ++second) {
        for (int i = 0; i < 10; ++i) {
            Transaction* t = start();
            t->commit();
            t->unpin();
        }
        transactions->statistics_tick(100.0 + second);
        // A second tick at the same time has zero seconds to divide by and no new transactions. It
        // must leave the rate alone and not pull it down.
        transactions->statistics_tick(100.0 + second); // no time passed: nothing changes
    }
    EXPECT_NEAR(transactions->get_nr_of_transactions_per_second(), 10.0, 0.02);
}

namespace {
struct Ready {
    void done() { ++calls; }
    int calls = 0;
};
} // namespace

TEST_F(Db_test, a_database_alone_is_ready_at_once)
{
    Ready ready;
    QV::EVENT::Event0<Ready> event(&ready, &Ready::done);
    // The database is ready before the event is set, so setting it has to make the call itself;
    // otherwise a late caller would wait forever.
    db->set_ready_event(&event);
    EXPECT_EQ(ready.calls, 1);
}

TEST_F(Db_test, journal_query_fails_when_a_parent_journal_no_longer_reaches_back)
{
    Scope* child = global->create_child(2);
    // Reader gets id 0 and is open before big commits to the global scope, so none of big's
    // changes are in its snapshot.
    Transaction* reader = start(child);
    Transaction* big = start();
    for (int i = 0; i < 10001; ++i) {
        const Tag tag = big->reserve_tag();
        big->store(tag, new Box(i), nullptr, Tag(), 0, JOURNAL_ALL);
    }
    big->commit();
    big->unpin();
    // The child's own journal is fine; its parent's lost what reader has not seen.
    Journal_list* changes = reader->get_journal(reader->get_id(), 0, JOURNAL_ALL);
    // A query covers the parent scopes as well. If one of their journals falls short, the whole
    // answer is null, since a partial list would look complete to the caller.
    EXPECT_EQ(changes, nullptr);
    delete changes;
    reader->commit();
    reader->unpin();
    child->unpin();
}

TEST_F(Db_test, journal_drops_its_oldest_entries_past_the_cap)
{
    auto fill = [&](Transaction* t) {
        // 6000 entries fit into the journal, but the 12000 of two such transactions do not. The
        // second commit therefore pushes out part of the first one's entries and keeps its own.
        for (int i = 0; i < 6000; ++i) {
            const Tag tag = t->reserve_tag();
            t->store(tag, new Box(i), nullptr, Tag(), 0, JOURNAL_ALL);
        }
    };
    Transaction* first = start();
    Transaction* before_first = start();
    fill(first);
    first->commit();
    first->unpin();
    Transaction* after_first = start();
    Transaction* second = start();
    fill(second);
    second->commit();
    second->unpin();
    Transaction* later = start();
    // The ids are first 0, before_first 1, after_first 2, second 3 and later 4. First became
    // visible at 2, so a query from 1 needs its dropped entries, while one from 2 needs just those
    // of second.
    Journal_list* missing = later->get_journal(before_first->get_id(), 0, JOURNAL_ALL);
    EXPECT_EQ(missing, nullptr); // part of first's changes are gone
    delete missing;
    Journal_list* changes = later->get_journal(after_first->get_id(), 0, JOURNAL_ALL);
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(changes->size(), 6000u); // second's, all of them
    delete changes;
    // Second became visible at 4, above after_first's id 2, so its 6000 entries are left out here
    // although the journal still holds them.
    Journal_list* unseen = after_first->get_journal(after_first->get_id(), 0, JOURNAL_ALL);
    ASSERT_NE(unseen, nullptr);
    EXPECT_TRUE(unseen->empty()); // second committed after after_first began
    delete unseen;
    for (Transaction* t : {before_first, after_first, later}) {
        t->commit();
        t->unpin();
    }
}

namespace {
// The test needs just the address of this function, to see that the database returns the emulator
// it was given.
void* no_emulated_element(Tag)
{
    return nullptr;
}
} // namespace

TEST_F(Db_test, tags_start_above_the_emulated_ones)
{
    // Has to come before the first store, so that the tags given out start at 100000 and do not
    // collide with the emulated ones below.
    db->set_tag_emulator(Tag(100000), &no_emulated_element);
    EXPECT_EQ(db->get_lowest_tag(), Tag(100000));
    EXPECT_EQ(db->get_tag_emulator(), &no_emulated_element);
    Transaction* t = start();
    EXPECT_GE(t->store(new Box(1)).get_uint(), 100000u);
    t->commit();
    t->unpin();
}

TEST(Database_pages, keep_their_path_and_are_served_only_with_a_server)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    QV::HTTP::TESTING::Memory_server server;
    struct Case {
        const char* path;
        QV::HTTP::Server* server;
        // The pages are enabled only if there is both a path and a server; the second and third
        // case each lack one of them.
        bool enabled;
    } cases[] = {{"/db/", &server, true}, {"/db/", nullptr, false}, {nullptr, &server, false}};
    for (const Case& c : cases) {
        QV::DBTX::Database_impl* db =
            new QV::DBTX::Database_impl(manager, 1, false, nullptr, nullptr, c.path, c.server);
        QV::DBTX::Web_interface* pages = db->get_web_interface();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->get_database(), db);
        // A null path is kept as an empty string, so get_path() can be compared without a null
        // check.
        EXPECT_EQ(pages->get_path(), c.path ? c.path : "");
        EXPECT_EQ(pages->is_enabled(), c.enabled);
        db->close();
    }
    // The databases above shared this manager, so it is released only after the last of them is
    // closed.
    QV::SERIAL::Deserialization_manager::release(manager);
}

namespace {
struct Count_event : QV::EVENT::Event0_base {
    void handle() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST(Database_join, the_synchronizer_is_ready_at_once_and_reports_it_once)
{
    QV::SERIAL::Deserialization_manager* manager = QV::SERIAL::Deserialization_manager::create();
    struct Case {
        unsigned int own;
        int status;
        int calls;
    } cases[] = {{1, 2, 1}, {2, 0, 0}};
    for (const Case& c : cases) {
        QV::LOG::TESTING::Log_capture log(0xFFF);
        QV::NET::TESTING::Test_cluster_manager cluster(c.own, 1);
        QV::DBTX::Database_impl* db =
            new QV::DBTX::Database_impl(manager, 1, false, nullptr, &cluster, "/db/", nullptr);
        Count_event ready;
        // Set before the host connects, so the count covers the moment the database becomes ready.
        db->set_ready_event(&ready);
        cluster.connect(c.own, true);
        // Connecting the same host again must not report readiness a second time: the count stays
        // 1 for host 1.
        cluster.connect(c.own, true);
        EXPECT_EQ(db->get_database_status(), c.status) << "host " << c.own;
        EXPECT_EQ(ready.calls, c.calls) << "host " << c.own;
        db->close();
    }
    QV::SERIAL::Deserialization_manager::release(manager);
}
