// Owners of versions: chosen at a store, and repaired after a host left by asking another
// host to take ownership over.
#include "db/tx/tests/cluster_fixture.h"

#include <algorithm>

namespace {

using namespace QV;
using db_test::Box;
using db_test::BOX_ID;
using db_test::Handler_test;

std::vector<MSG::Iovector*> of_type(NET::TESTING::Recording_channel* channel, uint8_t type)
{
    std::vector<MSG::Iovector*> result;
    if (!channel)
        return result;
    for (const auto& s : channel->sent)
        if (static_cast<uint8_t>(s.message->data(0)[0]) == type)
            result.push_back(s.message);
    return result;
}

template <class M>
M parsed(MSG::Iovector* message)
{
    M result;
    EXPECT_TRUE(DBNET::parse(message, &result));
    return result;
}

TEST(Redundancy_level, lies_between_one_and_four)
{
    const unsigned int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 4}};
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    for (const auto& c : cases) {
        DBTX::Database_impl* db = new DBTX::Database_impl(manager, c[0], false);
        EXPECT_EQ(db->get_redundancy_manager()->get_redundancy_level(), c[1]) << c[0];
        db->close();
    }
    SERIAL::Deserialization_manager::release(manager);
}

TEST(Redundancy_alone, a_host_alone_owns_every_version_and_sends_nothing)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    DBTX::Database_impl* db = new DBTX::Database_impl(manager, 2, false);
    DB::Transaction* t = db->get_global_scope()->start_transaction();
    const DB::Tag tag = t->store(new Box(1));
    DB::Info_ptr info(db->get_info_container()->lookup_info_exact(tag, 0, t->get_id(), 0));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_nr_of_owners(), 1u);
    EXPECT_TRUE(info->is_owner(1));
    info.reset();
    t->commit();
    t->unpin();
    db->close();
    SERIAL::Deserialization_manager::release(manager);
}

// Host 2 at level 2 in a cluster of four.
class Redundancy_test : public Handler_test {
protected:
    Redundancy_test() : Handler_test(2, 2) {}
    DBTX::Redundancy_manager* redundancy() { return db->get_redundancy_manager(); }
    // A version host 3 announced, owned by the given hosts.
    DB::Info_ptr announced(uint32_t tag, std::vector<uint32_t> owners)
    {
        DBNET::Update_ind update;
        update.sequence_number = 1;
        update.transaction_id = 9;
        update.elements.push_back(element(tag, 0, 0x80, owners));
        deliver(update, 3);
        return exact(tag, 0, 9, 0);
    }
    // The transfer requests sent so far, in the order they were made.
    std::vector<std::pair<uint32_t, DBNET::Transfer_ownership_req>> requests()
    {
        std::vector<std::pair<uint32_t, DBNET::Transfer_ownership_req>> result;
        for (uint32_t host : {1u, 3u, 4u})
            for (MSG::Iovector* m : of_type(to(host), DBNET::TRANSFER_OWNERSHIP_REQ))
                result.emplace_back(host, parsed<DBNET::Transfer_ownership_req>(m));
        std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
            return a.second.request_id < b.second.request_id;
        });
        return result;
    }
    void answer(uint32_t from, const DBNET::Transfer_ownership_req& request, bool accepted)
    {
        DBNET::Transfer_ownership_conf conf;
        conf.request_id = request.request_id;
        conf.tag = request.tag;
        conf.scope_id = request.scope_id;
        conf.transaction_id = request.transaction_id;
        conf.version = request.version;
        conf.result_flags = accepted ? 0x80 : 0;
        deliver(conf, from, false);
    }
};

TEST_F(Redundancy_test, a_new_version_gets_this_host_and_one_other_distinct_owner)
{
    DB::Transaction* t = start_transaction();
    for (int i = 0; i < 20; ++i) {
        const DB::Tag tag = t->store(new Box(i));
        DB::Info_ptr info(db->get_info_container()->lookup_info_exact(
            tag, 0, t->get_id(), t->get_tag_version(tag).m_version));
        ASSERT_TRUE(info);
        ASSERT_EQ(info->get_nr_of_owners(), 2u);
        EXPECT_EQ(info->get_owners()[0], 2u);
        EXPECT_NE(info->get_owners()[1], 2u);
        EXPECT_NE(info->get_owners()[1], 0u);
    }
    t->abort();
    t->unpin();
}

TEST_F(Redundancy_test, an_owner_that_left_is_replaced_and_the_cluster_told)
{
    DB::Info_ptr info = announced(500, {2, 3});
    ASSERT_TRUE(info);
    cluster.join(3, false);
    EXPECT_TRUE(redundancy()->are_transfers_pending());
    redundancy()->timer_callback();
    EXPECT_FALSE(redundancy()->is_sweeping());
    EXPECT_EQ(redundancy()->get_failed_hosts(), (std::vector<uint32_t>{3}));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    const uint32_t asked = sent[0].first;
    EXPECT_TRUE(asked == 1 || asked == 4);
    EXPECT_EQ(sent[0].second.tag, 500u);
    EXPECT_EQ(sent[0].second.transaction_id, 9u);
    EXPECT_EQ(sent[0].second.old_owner_id, 3u);
    EXPECT_FALSE(info->is_owner(3));
    EXPECT_TRUE(info->is_owner(2) && info->is_owner(asked));

    answer(asked == 1 ? 4 : 1, sent[0].second, true); // not the asked host: ignored
    EXPECT_TRUE(redundancy()->are_transfers_pending());
    answer(asked, sent[0].second, true);
    EXPECT_FALSE(redundancy()->are_transfers_pending());
    const auto told = of_type(&global(), DBNET::TRANSFER_OWNERSHIP_IND);
    ASSERT_EQ(told.size(), 1u);
    const auto ind = parsed<DBNET::Transfer_ownership_ind>(told[0]);
    EXPECT_EQ(ind.tag, 500u);
    EXPECT_EQ(ind.old_owner_id, 3u);
    EXPECT_EQ(ind.new_owner_id, asked);
}

TEST_F(Redundancy_test, a_refusal_is_retried_with_the_next_attempt_and_a_leaving_host_replaced)
{
    DB::Info_ptr info = announced(500, {2, 3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    const uint32_t first = sent[0].first;
    answer(first, sent[0].second, false);
    sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].second.old_owner_id, 3u);
    const uint32_t second = sent[1].first;
    EXPECT_TRUE(second == 1 || second == 4);
    EXPECT_EQ(info->get_nr_of_owners(), 2u);
    EXPECT_TRUE(info->is_owner(2) && info->is_owner(second));
    // The asked host leaves before it answers: the one host left is asked for the same
    // replacement.
    cluster.join(second, false);
    sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].first, second == 1 ? 4u : 1u);
    EXPECT_EQ(sent[2].second.old_owner_id, 3u);
    EXPECT_EQ(sent[2].second.request_id, 2u);
}

TEST_F(Redundancy_test, a_replacement_is_tried_twenty_times_at_most)
{
    DB::Info_ptr info = announced(500, {2, 3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    for (int i = 0; i < 40; ++i) {
        const auto sent = requests();
        if (sent.size() != size_t(i + 1))
            break;
        // The refusing host takes ownership again in a later round, as any other host.
        answer(sent.back().first, sent.back().second, false);
    }
    EXPECT_EQ(requests().size(), DBTX::Redundancy_manager::MAX_ATTEMPTS);
    EXPECT_EQ(requests().back().second.request_id, DBTX::Redundancy_manager::MAX_ATTEMPTS - 1);
    EXPECT_FALSE(redundancy()->are_transfers_pending());
    EXPECT_EQ(info->get_nr_of_owners(), 1u);
}

TEST_F(Redundancy_test, only_the_first_owner_repairs_a_version)
{
    DB::Info_ptr info = announced(500, {4, 3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(info->is_owner(3)); // the failed owner goes everywhere
}

TEST_F(Redundancy_test, the_asked_host_takes_ownership_of_a_version_it_knows)
{
    DB::Info_ptr info = announced(500, {3, 4});
    DBNET::Transfer_ownership_req request;
    request.request_id = 7;
    request.tag = 500;
    request.transaction_id = 9;
    request.old_owner_id = 4;
    deliver(request, 3, false);
    EXPECT_TRUE(info->is_owner(2) && info->is_owner(3));
    EXPECT_FALSE(info->is_owner(4));
    const auto answers = of_type(to(3), DBNET::TRANSFER_OWNERSHIP_CONF);
    ASSERT_EQ(answers.size(), 1u);
    const auto conf = parsed<DBNET::Transfer_ownership_conf>(answers[0]);
    EXPECT_EQ(conf.request_id, 7u);
    EXPECT_EQ(conf.result_flags, 0x80);
    // It has no data yet: it asks an owner for it.
    const auto asked = of_type(to(3), DBNET::SEND_ELEMENT_REQ);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(parsed<DBNET::Send_element_req>(asked[0]).tag, 500u);
}

TEST_F(Redundancy_test, the_asked_host_refuses_a_version_it_does_not_know_and_asks_about_it)
{
    DBNET::Transfer_ownership_req request;
    request.request_id = 8;
    request.tag = 501;
    request.transaction_id = 9;
    deliver(request, 3, false);
    const auto answers = of_type(to(3), DBNET::TRANSFER_OWNERSHIP_CONF);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(parsed<DBNET::Transfer_ownership_conf>(answers[0]).result_flags, 0);
    const auto questions = of_type(to(1), DBNET::TAG_INFO_REQ);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(parsed<DBNET::Tag_info_req>(questions[0]).tag, 501u);
}

TEST_F(Redundancy_test, an_indication_moves_ownership_of_a_known_version)
{
    DB::Info_ptr info = announced(500, {3, 4});
    DBNET::Transfer_ownership_ind told;
    told.tag = 500;
    told.transaction_id = 9;
    told.old_owner_id = 4;
    told.new_owner_id = 1;
    deliver(told, 3);
    EXPECT_TRUE(info->is_owner(1) && info->is_owner(3));
    EXPECT_FALSE(info->is_owner(4));
    told.tag = 502; // unknown here: nothing
    deliver(told, 3);
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 1u);
}

TEST_F(Redundancy_test, a_host_back_under_its_old_id_keeps_what_it_owns)
{
    cluster.join(3, false);
    redundancy()->timer_callback();
    cluster.join(3, true);
    EXPECT_TRUE(redundancy()->get_failed_hosts().empty());
    DB::Info_ptr info = announced(500, {2, 3});
    cluster.join(4, false);
    redundancy()->timer_callback();
    EXPECT_TRUE(info->is_owner(2) && info->is_owner(3));
    EXPECT_TRUE(requests().empty());
}

} // namespace
