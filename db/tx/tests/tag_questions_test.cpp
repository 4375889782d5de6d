// A host asking the cluster about tags it holds no versions of.
#include "db/tx/tests/cluster_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace QV;
using db_test::Box;
using db_test::Handler_test;

class Tag_question_test : public Handler_test {
protected:
    // The host questions go to: the oldest member other than this one.
    uint32_t asked() { return db->get_net()->get_dbnet()->get_oldest_host(); }
    size_t questions_sent(uint32_t host, uint32_t tag)
    {
        size_t count = 0;
        QV::NET::TESTING::Recording_channel* channel = to(host);
        for (size_t i = 0; i < channel->sent_count(); ++i) {
            DBNET::Tag_info_req request;
            if (DBNET::parse(channel->sent_message(i), &request) && request.tag == tag)
                ++count;
        }
        return count;
    }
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

} // namespace
