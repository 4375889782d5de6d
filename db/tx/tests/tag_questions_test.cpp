// A host asking the cluster about tags it holds no versions of.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"

#include <atomic>
#include <thread>

namespace {

using namespace QV;
using db_test::Box;
using db_test::Handler_test;

// The questions about tag a channel carried (none when nothing was ever sent on it).
size_t questions_in(QV::NET::TESTING::Recording_channel* channel, uint32_t tag)
{
    size_t count = 0;
    if (!channel)
        return 0;
    for (size_t i = 0; i < channel->sent_count(); ++i) {
        DBNET::Tag_info_req request;
        if (DBNET::parse(channel->sent_message(i), &request) && request.tag == tag)
            ++count;
    }
    return count;
}

class Tag_question_test : public Handler_test {
protected:
    // The host questions go to: the oldest member other than this one.
    uint32_t asked() { return db->get_net()->get_dbnet()->get_oldest_host(); }
    size_t questions_sent(uint32_t host, uint32_t tag) { return questions_in(to(host), tag); }
    void answer(uint32_t tag, uint32_t transaction, std::vector<uint32_t> owners)
    {
        DBNET::Tag_info_ind answer;
        answer.tag = tag;
        DBNET::Version_record record;
        record.scope_id = 0;
        record.transaction_id = transaction;
        record.version = 0;
        record.assembly_tag = 0;
        record.owners = owners;
        record.owners.resize(4, 0);
        answer.versions.push_back(record);
        deliver(answer, asked());
    }
};

TEST_F(Tag_question_test, readers_of_an_unknown_tag_share_one_question_and_its_answer)
{
    ASSERT_NE(asked(), cluster.own_id);
    join_with_transaction(30);
    std::atomic<int> found{0};
    auto reader = [&] {
        if (db->get_tag_questions()->ask(DB::Tag(500), 10.0))
            ++found;
    };
    std::thread first(reader), second(reader);
    while (db->get_tag_questions()->get_nr_of_waiters(DB::Tag(500)) < 2)
        std::this_thread::yield();
    answer(500, 30, {3});
    first.join();
    second.join();
    EXPECT_EQ(found.load(), 2);
    EXPECT_EQ(questions_sent(asked(), 500), 1u);
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_questions(), 0u);
    // Filed as known: a reader of a transaction after the creator's sees it.
    DB::Info_ptr version = exact(500, 0, 30, 0);
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->is_owner(3));
}

TEST_F(Tag_question_test, a_wait_ends_when_the_asked_host_leaves_or_nothing_answers)
{
    const uint32_t host = asked();
    bool answered = true;
    std::thread reader([&] { answered = db->get_tag_questions()->ask(DB::Tag(501), 30.0); });
    while (db->get_tag_questions()->get_nr_of_waiters(DB::Tag(501)) == 0)
        std::this_thread::yield();
    cluster.join(host, false);
    reader.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(questions_sent(host, 501), 1u);
    // Unanswered: the reader gives up after the limit and may ask again later.
    EXPECT_FALSE(db->get_tag_questions()->ask(DB::Tag(502), 0.05));
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_questions(), 0u);
}

TEST(Tag_question_alone, a_host_without_a_cluster_asks_nobody)
{
    LOG::TESTING::Log_capture log(0xFFF);
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    DBTX::Database_impl* db = new DBTX::Database_impl(manager, 1, false);
    EXPECT_FALSE(db->get_tag_questions()->ask(DB::Tag(7), 30.0));
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    EXPECT_EQ(t->get_tag_version(DB::Tag(7)).m_tag, 0u);
    t->abort();
    t->unpin();
    db->close();
    SERIAL::Deserialization_manager::release(manager);
}

// Host 1, the synchronizer, or host 2, which the others dropped and took back. Hosts 1 to 4
// are members throughout as far as this host knows.
class Taken_back_test : public Handler_test, public ::testing::WithParamInterface<unsigned int> {
protected:
    Taken_back_test() : Handler_test(GetParam())
    {
        if (cluster.own_id == 1) {
            cluster.set_synchronizer(1);
            // Ids handed out before, so that the versions below come before its readers;
            // committed, as versions of an aborted transaction are not taken in.
            for (int i = 0; i < 10; ++i) {
                DB::Transaction* t = db->get_global_scope()->start_transaction();
                EXPECT_TRUE(commit_taken(t));
                t->unpin();
            }
        } else
            join_with_transaction(20);
    }
    bool synchronizer() const { return cluster.own_id == 1; }
    // The host a host taken back asks: one that stayed.
    uint32_t stayed() const { return synchronizer() ? 2 : 1; }
    void take_back()
    {
        if (synchronizer()) {
            // Told again that it is the synchronizer, as the mesh does after a lapse.
            cluster.set_synchronizer(1);
            return;
        }
        DBNET::Join_ind again;
        again.host_id = cluster.own_id;
        deliver(again, 1, false);
    }
    static DBNET::Version_record version(uint32_t transaction, uint32_t number,
                                         std::vector<uint32_t> owners)
    {
        DBNET::Version_record record;
        record.transaction_id = transaction;
        record.version = number;
        record.owners = owners;
        record.owners.resize(4, 0);
        return record;
    }
    void versions(uint32_t from, uint32_t tag, std::vector<DBNET::Version_record> records)
    {
        DBNET::Tag_info_ind answer;
        answer.tag = tag;
        answer.versions = std::move(records);
        deliver(answer, from);
    }
    size_t questions_to(uint32_t host, uint32_t tag) { return questions_in(to(host), tag); }
    // A read of tag that has to ask a host that stayed, answered with records.
    DB::Tag_version read_asking(DB::Transaction* reader, uint32_t tag,
                                std::vector<DBNET::Version_record> records)
    {
        DB::Tag_version seen;
        const size_t before = questions_to(stayed(), tag);
        std::thread read([&] { seen = reader->get_tag_version(DB::Tag(tag)); });
        const bool asked = QV::THREAD::TESTING::eventually(
            [&] { return db->get_tag_questions()->get_nr_of_waiters(DB::Tag(tag)) == 1; },
            std::chrono::seconds(5));
        EXPECT_TRUE(asked) << "no question about tag " << tag;
        EXPECT_EQ(questions_to(stayed(), tag), before + 1);
        versions(stayed(), tag, std::move(records));
        read.join();
        return seen;
    }
    std::vector<uint32_t> owners_of(uint32_t tag, uint32_t transaction, uint32_t number)
    {
        DB::Info_ptr info = exact(tag, 0, transaction, number);
        if (!info)
            return {};
        const QV::DB::Info::Owner_ids owners = info->get_owners();
        return std::vector<uint32_t>(owners.begin(), owners.end());
    }
};

TEST_P(Taken_back_test, a_tag_it_knew_is_asked_about_once_at_its_next_read_and_the_others_owners_taken)
{
    const uint32_t own = cluster.own_id;
    versions(3, 600, {version(8, 1, {own, 3})});
    DB::Transaction* reader = start_transaction();
    ASSERT_NE(reader, nullptr);
    // Before the take-back a known tag costs no question.
    EXPECT_EQ(reader->get_tag_version(DB::Tag(600)).m_transaction_id, 8u);
    EXPECT_EQ(questions_to(stayed(), 600) + questions_to(3, 600), 0u);
    take_back();
    // Meanwhile the others dropped this host as an owner and committed a newer version.
    const DB::Tag_version seen =
        read_asking(reader, 600, {version(8, 1, {4, 0}), version(9, 2, {3, 4})});
    EXPECT_EQ(seen.m_transaction_id, 9u);
    EXPECT_EQ(seen.m_version, 2u);
    EXPECT_EQ(owners_of(600, 8, 1), (std::vector<uint32_t>{4, 0, 0, 0}));
    EXPECT_EQ(owners_of(600, 9, 2), (std::vector<uint32_t>{3, 4, 0, 0}));
    // Asked once: the next read takes what it has.
    EXPECT_EQ(reader->get_tag_version(DB::Tag(600)).m_transaction_id, 9u);
    EXPECT_EQ(questions_to(stayed(), 600), 1u);
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_stale(), 0u);
    reader->abort();
    reader->unpin();
}

TEST_P(Taken_back_test, an_unknown_tag_is_asked_of_a_host_that_stayed)
{
    take_back();
    bool answered = false;
    std::thread ask([&] { answered = db->get_tag_questions()->ask(DB::Tag(700), 10.0); });
    const bool asked = QV::THREAD::TESTING::eventually(
        [&] { return db->get_tag_questions()->get_nr_of_waiters(DB::Tag(700)) == 1; },
        std::chrono::seconds(5));
    EXPECT_TRUE(asked) << "nobody asked";
    EXPECT_EQ(questions_to(stayed(), 700), 1u);
    versions(stayed(), 700, {version(9, 1, {3})});
    ask.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(exact(700, 0, 9, 1));
}

TEST_P(Taken_back_test, a_tag_it_knew_is_asked_about_again_while_no_answer_comes_a_few_times)
{
    versions(3, 600, {version(8, 1, {3})});
    take_back();
    for (size_t asked = 1; asked <= 3; ++asked) {
        EXPECT_EQ(db->get_tag_questions()->get_nr_of_stale(), 1u);
        db->get_tag_questions()->refresh(DB::Tag(600), 0.01);
        EXPECT_EQ(questions_to(stayed(), 600), asked);
    }
    // It gives up: the next reads take what it has.
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_stale(), 0u);
    db->get_tag_questions()->refresh(DB::Tag(600), 0.01);
    EXPECT_EQ(questions_to(stayed(), 600), 3u);
}

// Host 4 stayed while hosts 1 to 3 were away together: the lowest id knows no more than this
// host of what was stored meanwhile. Before the take-back the lowest id is asked, as ever:
// then it is the one that may alone hold what the others let go.
TEST_P(Taken_back_test, once_taken_back_it_asks_the_host_that_has_been_a_member_the_longest_not_the_lowest)
{
    cluster.longest = 4;
    EXPECT_FALSE(db->get_tag_questions()->ask(DB::Tag(701), 0.01));
    EXPECT_EQ(questions_to(4, 701), 0u);
    take_back();
    bool answered = false;
    std::thread ask([&] { answered = db->get_tag_questions()->ask(DB::Tag(702), 10.0); });
    const bool asked = QV::THREAD::TESTING::eventually(
        [&] { return questions_to(4, 702) == 1; }, std::chrono::seconds(5));
    EXPECT_TRUE(asked) << "host 4 was not asked";
    versions(4, 702, {version(9, 1, {4})});
    ask.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(exact(702, 0, 9, 1));
    for (uint32_t host : {1u, 2u, 3u})
        EXPECT_EQ(questions_to(host, 702), 0u) << "host " << host;
}

// Host 3 tells all what it holds of the tag, as it does for a question of someone else's; it
// may have been away as well and know no more than this host. The refresh goes on until the
// host it asked answers, and that host's owners are taken.
TEST_P(Taken_back_test, a_refresh_ends_with_the_asked_hosts_answer_not_with_another_hosts_word)
{
    const uint32_t own = cluster.own_id;
    versions(3, 600, {version(8, 1, {own, 3})});
    DB::Transaction* reader = start_transaction();
    ASSERT_NE(reader, nullptr);
    take_back();
    // A limit no loaded machine reaches: the answers below end the wait.
    std::thread refresh([&] { db->get_tag_questions()->refresh(DB::Tag(600), 60.0); });
    const bool asked = QV::THREAD::TESTING::eventually(
        [&] { return db->get_tag_questions()->get_nr_of_waiters(DB::Tag(600)) == 1; },
        std::chrono::seconds(5));
    EXPECT_TRUE(asked) << "no question about tag 600";
    versions(3, 600, {version(8, 1, {own, 3})});
    EXPECT_TRUE(db->get_tag_questions()->is_refreshing(DB::Tag(600), stayed()));
    versions(stayed(), 600, {version(8, 1, {4, 0}), version(9, 2, {3, 4})});
    refresh.join();
    EXPECT_EQ(owners_of(600, 8, 1), (std::vector<uint32_t>{4, 0, 0, 0}));
    EXPECT_EQ(reader->get_tag_version(DB::Tag(600)).m_transaction_id, 9u);
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_stale(), 0u);
    reader->abort();
    reader->unpin();
}

INSTANTIATE_TEST_SUITE_P(Hosts, Taken_back_test, ::testing::Values(1u, 2u));

// The cluster manager tells this host it was taken back before the others hear from it again;
// the synchronizer's word of it comes only after they saw it join, and reads in between must
// not take what it knew for what is.
TEST_P(Taken_back_test, the_cluster_managers_notice_has_a_tag_it_knew_asked_about_before_the_synchronizers_word)
{
    const uint32_t own = cluster.own_id;
    versions(3, 600, {version(8, 1, {own, 3})});
    DB::Transaction* reader = start_transaction();
    ASSERT_NE(reader, nullptr);
    cluster.taken_back();
    EXPECT_EQ(read_asking(reader, 600, {version(8, 1, {4, 0}), version(9, 2, {3, 4})})
                  .m_transaction_id,
              9u);
    // The synchronizer's word of the same take-back starts no second round of questions.
    take_back();
    EXPECT_EQ(reader->get_tag_version(DB::Tag(600)).m_transaction_id, 9u);
    EXPECT_EQ(questions_to(stayed(), 600), 1u);
    EXPECT_EQ(db->get_tag_questions()->get_nr_of_stale(), 0u);
    reader->abort();
    reader->unpin();
}

using Oldest_host_test = db_test::Synchronizer_handler_test;

TEST_F(Oldest_host_test, an_oldest_host_that_never_lapsed_asks_nobody)
{
    cluster.set_synchronizer(1);
    EXPECT_FALSE(db->get_tag_questions()->ask(DB::Tag(700), 10.0));
    for (uint32_t host = 2; host <= 4; ++host)
        EXPECT_EQ(to(host)->sent_count(), 0u) << "host " << host;
}

} // namespace
