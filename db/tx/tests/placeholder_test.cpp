// Messages about transactions and scopes that reach a host before their creation does: they
// are kept in placeholders that the creation completes. Also versions that reach it after their
// transaction left the set here, which only the end remembered stands for.
#include "db/tx/tests/cluster_fixture.h"

#include "db/core/scope.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace QV;
using db_test::Handler_test;

class Placeholder_test : public Handler_test {
protected:
    DBTX::Transaction_manager* transactions() { return db->get_transaction_manager(); }
    void update_from(uint32_t host, uint32_t transaction, uint32_t number)
    {
        DBNET::Update_ind update;
        update.sequence_number = number;
        update.transaction_id = transaction;
        update.elements.push_back(element(900 + number, 1, 0x80, {host}));
        deliver(update, host);
    }
    // The synchronizer's announcement of a creation.
    void created(uint32_t creator, uint32_t transaction, uint32_t scope = 0,
                 uint32_t synchronizer = 1)
    {
        DBNET::Transaction_create_ind indication;
        indication.creator_id = creator;
        indication.transaction_id = transaction;
        indication.scope_id = scope;
        deliver(indication, synchronizer);
    }
    // The transaction as the handlers see it, pinned.
    DBTX::Transaction_impl* held(uint32_t id)
    {
        return transactions()->lookup_transaction(MATH::Wrap_counter(id));
    }
};

TEST_F(Placeholder_test, an_update_before_the_creation_is_kept_until_the_creation_comes)
{
    update_from(3, 50, 7);
    update_from(3, 50, 8);
    EXPECT_EQ(transactions()->get_nr_of_placeholders(), 1u);
    // Not a transaction anyone may use yet.
    EXPECT_EQ(db->get_transaction(MATH::Wrap_counter(50)), nullptr);
    DBTX::Transaction_impl* placeholder = held(50);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->get_creation_seen());
    EXPECT_EQ(placeholder->get_creator_id(), 0u);
    EXPECT_EQ(placeholder->get_scope_impl(), nullptr);
    EXPECT_FALSE(placeholder->is_up_to_date());
    placeholder->unpin();

    created(3, 50);
    EXPECT_EQ(transactions()->get_nr_of_placeholders(), 0u);
    DB::Transaction* made = db->get_transaction(MATH::Wrap_counter(50));
    ASSERT_NE(made, nullptr);
    DBTX::Transaction_impl* transaction = static_cast<DBTX::Transaction_impl*>(made);
    EXPECT_TRUE(transaction->get_creation_seen());
    EXPECT_EQ(transaction->get_creator_id(), 3u);
    EXPECT_EQ(transaction->get_scope_impl(), db->get_global_scope());
    EXPECT_TRUE(transaction->is_open());
    // The updates the placeholder took count for the transaction: host 3's up to 8.
    const std::vector<DB::Update> received = transaction->get_received_updates();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].m_host, 3u);
    EXPECT_EQ(received[0].m_number, 8u);
    EXPECT_TRUE(transaction->is_up_to_date());
    made->unpin();
}

TEST_F(Placeholder_test, no_placeholder_is_made_for_an_id_that_ended_and_went)
{
    DB::Transaction* own = start_transaction(nullptr, 100);
    ASSERT_NE(own, nullptr);
    update_from(3, 20, 1); // before the next id: created, ended and dropped here
    EXPECT_EQ(transactions()->get_nr_of_placeholders(), 0u);
    EXPECT_EQ(held(20), nullptr);
    own->abort();
    own->unpin();
}

TEST_F(Placeholder_test, placeholders_are_bounded)
{
    const uint32_t limit = static_cast<uint32_t>(DBTX::Transaction_manager::MAX_PLACEHOLDERS);
    for (uint32_t i = 0; i < limit + 10; ++i)
        update_from(3, 1000 + i, 1);
    EXPECT_EQ(transactions()->get_nr_of_placeholders(), limit);
    EXPECT_EQ(held(1000 + limit + 5), nullptr);
}

// A new synchronizer's recovery end comes after every creation it announced before it, on the
// same stream: a placeholder of an id below those is a creation that never came. One of a later
// id may be a creation sent after the end, whose version its creator sent straight here and
// that came first while the synchronizer's stream to this host was slow; ended with the
// recovery, the transaction would stay aborted here when it commits and its data unreadable.
// Such a placeholder ends once the synchronizer announces a later creation without it.
TEST_F(Placeholder_test, the_recovery_end_ends_the_placeholders_of_ids_announced_before_it)
{
    cluster.join(1, false);
    cluster.set_synchronizer(3);
    auto recovery_end = [&] { deliver(DBNET::Transaction_recovery_end_ind(), 3); };
    auto is_open = [&](uint32_t id) {
        DBTX::Transaction_impl* transaction = held(id);
        const bool open = transaction && transaction->is_open();
        if (transaction)
            transaction->unpin();
        return open;
    };
    struct Case {
        const char* name;
        uint32_t placeholder;
        // Announced by the synchronizer before its recovery end (0: none).
        uint32_t created_before;
        // Announced after the end (0: none), and whether the placeholder's transaction then
        // commits.
        uint32_t created_after;
        bool commits;
        bool open_after_end;
        bool open_at_last;
    };
    const Case cases[] = {
        {"a creation sent after the end, which came after the version", 200, 0, 200, true, true,
         false},
        {"a creation that never came, past the ids seen here", 300, 0, 301, false, true, false},
        {"a creation that never came, below an id announced before the end", 400, 401, 0, false,
         false, false},
    };
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t tag = 900 + ++number;
        update_from(4, c.placeholder, number);
        if (c.created_before)
            created(4, c.created_before, 0, 3);
        recovery_end();
        EXPECT_EQ(is_open(c.placeholder), c.open_after_end);
        if (c.created_after)
            created(4, c.created_after, 0, 3);
        if (c.commits) {
            DBNET::Transaction_end_ind end;
            end.transaction_id = c.placeholder;
            end.result_flags = DBNET::TRANSACTION_COMMIT;
            end.visibility_id = c.placeholder + 1;
            deliver(end, 3);
        }
        EXPECT_EQ(is_open(c.placeholder), c.open_at_last);
        EXPECT_EQ(transactions()->get_nr_of_placeholders(), 0u);
        // Its id no longer holds garbage collection back.
        EXPECT_NE(transactions()->get_lowest_open_transaction_id(),
                  MATH::Wrap_counter(c.placeholder));
        if (c.commits) {
            DB::Transaction* reader = start_transaction(nullptr, c.placeholder + 2);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->get_tag_version(DB::Tag(tag)).m_tag, tag);
            reader->abort();
            reader->unpin();
        }
    }
}

// A placeholder held over from a recovery end stands for a creation that may still come, at
// or past the next id here: until then nobody reads through it, and it must not keep the
// lowest open id, the collector's clock, behind the ends that come meanwhile. Once created,
// its transaction holds the lowest open id as any open one does.
TEST_F(Placeholder_test, a_placeholder_held_over_a_recovery_end_does_not_hold_collection_back)
{
    cluster.join(1, false);
    cluster.set_synchronizer(3);
    auto end = [&](uint32_t id, uint32_t visibility) {
        DBNET::Transaction_end_ind indication;
        indication.transaction_id = id;
        indication.result_flags = DBNET::TRANSACTION_COMMIT;
        indication.visibility_id = visibility;
        deliver(indication, 3);
    };
    struct Case {
        const char* name;
        // Transactions the synchronizer announces before its recovery end, ended after it
        // in this order, each committed; ids after the case's base.
        std::vector<uint32_t> created, ended;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {50}, {50}},
        {"two, the later ending first", {50, 51}, {51, 50}},
        {"two, one left open", {50, 51}, {51}},
    };
    uint32_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 1000;
        const uint32_t placeholder = base + 300;
        for (uint32_t id : c.created)
            created(4, base + id, 0, 3);
        update_from(4, placeholder, 1);
        deliver(DBNET::Transaction_recovery_end_ind(), 3);
        for (uint32_t id : c.ended)
            end(base + id, base + 60);
        ASSERT_EQ(transactions()->get_nr_of_placeholders(), 1u);
        const MATH::Wrap_counter lowest = transactions()->get_lowest_open_transaction_id();
        bool left_open = false;
        for (uint32_t id : c.created)
            if (std::find(c.ended.begin(), c.ended.end(), id) == c.ended.end()) {
                left_open = true;
                EXPECT_FALSE(MATH::Wrap_counter(base + id) < lowest) << lowest.get_uint();
            }
        // With every transaction ended, the collector may take what only ids before the next
        // one could read.
        if (!left_open) {
            EXPECT_EQ(lowest.get_uint(), transactions()->get_next_id().get_uint());
        }
        // Its creation still comes, and its transaction then holds the lowest open id.
        created(4, placeholder, 0, 3);
        EXPECT_EQ(transactions()->get_nr_of_placeholders(), 0u);
        EXPECT_FALSE(MATH::Wrap_counter(placeholder) <
                     transactions()->get_lowest_open_transaction_id());
        for (uint32_t id : c.created)
            if (std::find(c.ended.begin(), c.ended.end(), id) == c.ended.end())
                end(base + id, base + 301);
        end(placeholder, placeholder + 1);
        EXPECT_EQ(transactions()->get_lowest_open_transaction_id().get_uint(),
                  transactions()->get_next_id().get_uint());
    }
}

// However a placeholder ends, it leaves its room among the bounded placeholders once: counted
// on, or counted off twice, the bound would refuse every placeholder or none.
TEST_F(Placeholder_test, a_placeholder_leaves_its_room_once_however_it_ends)
{
    DB::Transaction* reader = start_transaction(nullptr, 10); // keeps ended ones in the set
    ASSERT_NE(reader, nullptr);
    struct Case {
        const char* name;
        uint32_t id;
        // The synchronizer's end of it before any creation.
        bool ended;
        // A creation after its id, then the recovery end, which ends it.
        bool dropped;
        // Its own creation, after the above.
        bool created;
    };
    const Case cases[] = {
        {"completed by its creation", 600, false, false, true},
        {"ended by the synchronizer before its creation", 610, true, false, false},
        {"ended by the synchronizer, then created", 620, true, false, true},
        {"ended with the recovery", 630, false, true, false},
        {"ended with the recovery, then created", 640, false, true, true},
    };
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        update_from(4, c.id, ++number);
        ASSERT_EQ(transactions()->get_nr_of_placeholders(), 1u);
        if (c.ended) {
            DBNET::Transaction_end_ind end;
            end.transaction_id = c.id;
            end.visibility_id = c.id + 1;
            deliver(end, 1);
        }
        if (c.dropped) {
            created(4, c.id + 1);
            deliver(DBNET::Transaction_recovery_end_ind(), 1);
        }
        if (c.created)
            created(4, c.id);
        EXPECT_EQ(transactions()->get_nr_of_placeholders(), 0u);
    }
    reader->abort();
    reader->unpin();
}

TEST_F(Placeholder_test, a_transaction_in_a_scope_not_heard_of_gets_a_placeholder_scope)
{
    created(3, 60, 7);
    DB::Transaction* made = db->get_transaction(MATH::Wrap_counter(60));
    ASSERT_NE(made, nullptr);
    DBTX::Scope_impl* scope = static_cast<DBTX::Transaction_impl*>(made)->get_scope_impl();
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->get_id(), 7u);
    EXPECT_FALSE(scope->is_confirmed());
    EXPECT_EQ(scope->get_parent(), nullptr);
    // The database hands out confirmed scopes only.
    EXPECT_EQ(db->lookup_scope(7), nullptr);

    // Its creation gives it the parent and level its transactions read through.
    DBNET::Scope_create_ind creation;
    creation.creator_id = 3;
    creation.scope_id = 7;
    creation.parent_scope_id = 0;
    creation.privacy_level = 2;
    deliver(creation, 1);
    EXPECT_TRUE(scope->is_confirmed());
    EXPECT_EQ(scope->get_parent(), db->get_global_scope());
    EXPECT_EQ(scope->get_privacy_level(), 2);
    EXPECT_EQ(db->lookup_scope(7), scope);
    made->unpin();
}

TEST_F(Placeholder_test, a_placeholder_scope_that_is_never_created_goes_with_its_last_user)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    const size_t before = scopes->get_nr_of_scopes();
    DBTX::Scope_pin placeholder = scopes->get_scope(9);
    EXPECT_EQ(scopes->get_nr_of_scopes(), before + 1);
    forget_sent();
    placeholder.reset();
    EXPECT_EQ(scopes->get_nr_of_scopes(), before);
    // Nobody else knows of it: no deletion is asked for.
    EXPECT_EQ(to(1)->sent_count(), 0u);
    EXPECT_EQ(global().sent.size(), 0u);
    // A scope that exists is handed out pinned, not made again.
    const DBTX::Scope_pin global_scope = scopes->get_scope(0);
    EXPECT_EQ(global_scope.get(), db->get_global_scope());
}

// The creation hands a placeholder its scope while other threads may already be asking the
// placeholder for it; from then on the transaction holds the scope, which goes with it.
TEST_F(Placeholder_test, a_completed_placeholder_holds_its_scope_until_it_goes)
{
    DBTX::Scope_manager* scopes = db->get_scope_manager();
    const size_t before = scopes->get_nr_of_scopes();
    update_from(3, 60, 1);
    DBTX::Transaction_impl* placeholder = held(60);
    ASSERT_NE(placeholder, nullptr);
    std::atomic<bool> stop{false};
    DBTX::Scope_impl* seen = nullptr;
    std::thread reader([&] {
        while (!stop.load())
            if (DBTX::Scope_impl* scope = placeholder->get_scope_impl())
                seen = scope;
    });
    created(3, 60, 11);
    stop = true;
    reader.join();
    DBTX::Scope_impl* scope = placeholder->get_scope_impl();
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->get_id(), 11u);
    EXPECT_TRUE(seen == nullptr || seen == scope);
    // Nobody but the transaction holds the scope nobody created.
    EXPECT_EQ(scopes->get_nr_of_scopes(), before + 1);
    EXPECT_EQ(scope->get_pin_count(), 1);
    end_by_synchronizer(placeholder, true, 61);
    placeholder->unpin();

    // A transaction that stored nothing takes its scope along when it goes.
    created(3, 62, 12);
    DBTX::Transaction_impl* transaction = held(62);
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(scopes->get_nr_of_scopes(), before + 2);
    end_by_synchronizer(transaction, true, 63);
    transaction->unpin();
    EXPECT_EQ(held(62), nullptr);
    EXPECT_EQ(scopes->get_nr_of_scopes(), before + 1);
}

// A version told of after its transaction left the set here, whose commit this host knows only
// from the end it remembers: the transaction was taken for aborted (the synchronizer hung, and
// the host standing in aborted what it had left open) and revived by the commit once the
// synchronizer was back, or its creation never came here. A transaction open here since before
// the commit point saw it unfinished when it began and must not see it now; one from the
// commit point on does. A version told of while the transaction was open, and still held here
// when the commit comes, counts from then on as the commit's.
TEST_F(Placeholder_test, a_commit_known_only_by_its_end_stays_unseen_by_older_open_readers)
{
    auto end = [&](uint32_t id, bool commit, uint32_t visibility, uint32_t synchronizer) {
        DBNET::Transaction_end_ind indication;
        indication.transaction_id = id;
        indication.result_flags = commit ? DBNET::TRANSACTION_COMMIT : 0;
        indication.visibility_id = visibility;
        deliver(indication, synchronizer);
    };
    auto sees = [&](uint32_t tag, uint32_t reader) {
        const DB::Info_ptr info(db->get_info_container()->lookup_info(
            DB::Tag(tag), static_cast<DBTX::Scope_impl*>(db->get_global_scope()),
            MATH::Wrap_counter(reader)));
        return info.get() != nullptr;
    };
    struct Case {
        const char* name;
        // An open transaction before it keeps it in the set after the abort.
        bool older_open;
        // Its creation, and the abort of the host standing in, came here before the commit.
        bool aborted_here;
        // Its version was told of while it was open, and a reader holds it meanwhile.
        bool held_version;
    };
    const Case cases[] = {
        {"aborted here, kept in the set by an older open transaction", true, true, false},
        {"aborted here and gone from the set", false, true, false},
        {"aborted here and gone from the set, its version still held", false, true, true},
        {"never created here", false, false, false},
    };
    uint32_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 100;
        const uint32_t oldest = base, revived = base + 1, reader = base + 2,
                       commit_point = base + 3, newer = base + 4;
        const uint32_t number = base / 100;
        const uint32_t tag = 900 + number; // as update_from names it
        if (c.older_open)
            created(4, oldest);
        if (c.aborted_here)
            created(1, revived);
        created(4, reader);
        DB::Info_ptr held_version;
        if (c.held_version) {
            update_from(1, revived, number);
            held_version = exact(tag, 0, revived, 1);
            ASSERT_TRUE(held_version);
        }
        if (c.aborted_here) {
            cluster.join(1, false);
            cluster.set_synchronizer(3);
            end(revived, false, commit_point, 3);
            ASSERT_TRUE(transactions()->is_known_aborted(MATH::Wrap_counter(revived)));
            DBTX::Transaction_impl* kept = held(revived);
            EXPECT_EQ(kept != nullptr, c.older_open);
            if (kept)
                kept->unpin();
            cluster.join(1, true);
            cluster.set_synchronizer(1);
        }
        end(revived, true, commit_point, 1);
        EXPECT_FALSE(transactions()->is_known_aborted(MATH::Wrap_counter(revived)));
        // Asked again, another host tells of the transaction's version.
        DBNET::Tag_info_ind answer;
        answer.tag = tag;
        DBNET::Version_record version;
        version.transaction_id = revived;
        version.version = 1;
        version.owners = {4, 0, 0, 0};
        answer.versions = {version};
        deliver(answer, 4);
        ASSERT_TRUE(exact(tag, 0, revived, 1));
        EXPECT_FALSE(sees(tag, reader));
        EXPECT_TRUE(sees(tag, newer));
        held_version.reset();
        end(reader, false, newer, 1);
        if (c.older_open)
            end(oldest, false, newer, 1);
    }
}

} // namespace
