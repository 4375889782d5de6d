// Owners of versions: chosen at a store, and repaired after a host left by asking another
// host to take ownership over.
#include "db/tx/tests/cluster_fixture.h"

#include <algorithm>

namespace {

using namespace QV;
using db_test::Box;
using db_test::BOX_ID;
using db_test::Handler_test;
using db_test::of_type;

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

// A host at level 2 in a cluster of four.
class Redundancy_host_test : public Handler_test {
protected:
    explicit Redundancy_host_test(unsigned int own) : Handler_test(own, 2) {}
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
        for (uint32_t host = 1; host <= 4; ++host)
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

class Redundancy_test : public Redundancy_host_test {
protected:
    Redundancy_test() : Redundancy_host_test(2) {}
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

// A reader asks one host per version, once; asked of another host (the one asked first left, or
// owns it no more, though its leave found no question to drop), or of one that joined again, it
// is asked again.
TEST_F(Redundancy_test, the_data_of_a_version_is_asked_of_each_host_once)
{
    DB::Info_ptr info = announced(500, {3, 4});
    const struct {
        uint32_t host;
        size_t to_3, to_4;
    } steps[] = {{3, 1, 0}, {3, 1, 0}, {4, 1, 1}, {4, 1, 1}, {3, 2, 1}};
    for (const auto& step : steps) {
        EXPECT_TRUE(db->request_element(info.get(), step.host));
        EXPECT_EQ(of_type(to(3), DBNET::SEND_ELEMENT_REQ).size(), step.to_3) << step.host;
        EXPECT_EQ(of_type(to(4), DBNET::SEND_ELEMENT_REQ).size(), step.to_4) << step.host;
    }
    // Joined again, host 3 lost what its former streams carried.
    cluster.join(3, true);
    EXPECT_TRUE(db->request_element(info.get(), 3));
    EXPECT_EQ(of_type(to(3), DBNET::SEND_ELEMENT_REQ).size(), 3u);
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

// Versions whose owners all left.
class Ownerless_test : public Redundancy_host_test {
protected:
    explicit Ownerless_test(unsigned int own) : Redundancy_host_test(own) {}
    // Version 0 of tag 500 in transaction 9, announced by host 3 with the given owners.
    DB::Info_ptr announced(std::vector<uint32_t> owners)
    {
        return Redundancy_host_test::announced(500, std::move(owners));
    }
    std::vector<DBNET::Transfer_ownership_ind> told()
    {
        std::vector<DBNET::Transfer_ownership_ind> result;
        for (MSG::Iovector* m : of_type(&global(), DBNET::TRANSFER_OWNERSHIP_IND))
            result.push_back(parsed<DBNET::Transfer_ownership_ind>(m));
        return result;
    }
    // Exactly one indication went to all hosts, naming tag 500 and these owners.
    void expect_told_once(uint32_t old_host, uint32_t new_host)
    {
        const auto ind = told();
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].tag, 500u);
        EXPECT_EQ(ind[0].old_owner_id, old_host);
        EXPECT_EQ(ind[0].new_owner_id, new_host);
    }
    std::vector<DBNET::Transfer_ownership_conf> answers_to(uint32_t host)
    {
        std::vector<DBNET::Transfer_ownership_conf> result;
        for (MSG::Iovector* m : of_type(to(host), DBNET::TRANSFER_OWNERSHIP_CONF))
            result.push_back(parsed<DBNET::Transfer_ownership_conf>(m));
        return result;
    }
    void ask_from_1(uint32_t old_owner)
    {
        DBNET::Transfer_ownership_req request;
        request.request_id = 7;
        request.tag = 500;
        request.transaction_id = 9;
        request.old_owner_id = old_owner;
        deliver(request, 1, false);
    }
    // Host 1 tells that new_host replaces old_host as an owner of version 0 of tag in
    // transaction 9 (new_host 0: the search for its data ended without any).
    void tell_transfer(uint32_t tag, uint32_t old_host, uint32_t new_host)
    {
        DBNET::Transfer_ownership_ind ind;
        ind.tag = tag;
        ind.transaction_id = 9;
        ind.old_owner_id = old_host;
        ind.new_owner_id = new_host;
        deliver(ind, 1);
    }
    static DB::Info::Owner_loss loss(DB::Info* info)
    {
        std::lock_guard<THREAD::Adaptive_mutex> record(info->m_lock);
        return info->m_owner_loss;
    }
};

class Lowest_host_test : public Ownerless_test {
protected:
    Lowest_host_test() : Ownerless_test(1) {}
};

class Other_host_test : public Ownerless_test {
protected:
    Other_host_test() : Ownerless_test(2) {}
};

TEST_F(Lowest_host_test, asks_the_other_hosts_in_id_order_and_tells_all_when_none_holds_the_data)
{
    DB::Info_ptr info = announced({3});
    ASSERT_TRUE(info);
    cluster.join(3, false);
    redundancy()->timer_callback();
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_LEFT);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 2u);
    EXPECT_EQ(sent[0].second.old_owner_id, 3u);
    // A sweep meanwhile asks nobody else.
    redundancy()->membership_callback(3, false);
    ASSERT_TRUE(redundancy()->is_sweeping());
    redundancy()->timer_callback();
    EXPECT_EQ(requests().size(), 1u);
    answer(2, sent[0].second, false);
    sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, 4u);
    EXPECT_EQ(info->get_nr_of_owners(), 0u); // only an answer makes an owner
    EXPECT_TRUE(told().empty());
    // The host asked last leaves before it answers: nobody is left to ask.
    cluster.join(4, false);
    expect_told_once(3, 0);
    EXPECT_EQ(loss(info.get()), DB::Info::DATA_LOST);
    EXPECT_TRUE(redundancy()->get_transfer_requests().empty());
}

TEST_F(Lowest_host_test, hands_the_version_to_the_first_host_that_accepts_and_tells_all)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    answer(2, sent[0].second, true);
    expect_told_once(3, 2);
    EXPECT_EQ(info->get_nr_of_owners(), 1u);
    EXPECT_TRUE(info->is_owner(2));
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_PRESENT);
    // The new owner raises it to the level itself, not this host.
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(redundancy()->get_transfer_requests().empty());
}

TEST_F(Lowest_host_test, takes_over_a_version_whose_data_it_holds)
{
    DB::Info_ptr info = announced({3});
    const uint32_t owners[4] = {3, 0, 0, 0};
    db->receive_data(3, 500, 0, 9, 0, false, false, owners, box_data(5));
    ASSERT_NE(info->get_element(), nullptr);
    cluster.join(3, false);
    redundancy()->timer_callback();
    expect_told_once(3, 1);
    // Then as its first owner it asks one more host, as for any version below its level.
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].first, 3u);
    EXPECT_EQ(sent[0].second.old_owner_id, 0u);
    EXPECT_EQ(info->get_owners()[0], 1u);
    EXPECT_EQ(info->get_nr_of_owners(), 2u);
}

// Data that came before its class was registered here is a copy all the same: read at the
// first need, it is the one left once its owners went, and must be neither handed on as
// missing nor called lost.
const uint32_t UNREGISTERED_ID = 0x5F4C6174; // "_Lat": no module here registers it

TEST_F(Lowest_host_test, takes_over_a_version_whose_data_waits_for_its_class)
{
    DB::Info_ptr info = announced({3});
    const uint32_t owners[4] = {3, 0, 0, 0};
    db->receive_data(3, 500, 0, 9, 0, false, false, owners, box_data(5, UNREGISTERED_ID));
    ASSERT_EQ(db->get_nr_of_held_data(), 1u);
    ASSERT_EQ(info->get_element(), nullptr);
    cluster.join(3, false);
    redundancy()->timer_callback();
    expect_told_once(3, 1);
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_PRESENT);
    EXPECT_EQ(info->get_owners()[0], 1u);
    // No host is asked for data this host has.
    for (const auto& sent : requests())
        EXPECT_EQ(sent.second.old_owner_id, 0u) << "asked " << sent.first;
}

TEST_F(Other_host_test, takes_a_version_whose_data_waits_for_its_class)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    const uint32_t owners[4] = {0, 0, 0, 0};
    db->receive_data(4, 500, 0, 9, 0, false, false, owners, box_data(5, UNREGISTERED_ID));
    ASSERT_EQ(db->get_nr_of_held_data(), 1u);
    ask_from_1(3);
    const auto answers = answers_to(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result_flags, 0x80);
    expect_told_once(3, 2);
    EXPECT_EQ(info->get_owners()[0], 2u);
    // Its data is here: nobody is asked for it.
    for (uint32_t host = 1; host <= 4; ++host)
        EXPECT_TRUE(of_type(to(host), DBNET::SEND_ELEMENT_REQ).empty()) << host;
}

TEST_F(Other_host_test, leaves_a_version_without_owners_to_the_lowest_host)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(told().empty());
    EXPECT_EQ(info->get_nr_of_owners(), 0u); // the owner that left goes here as well
}

TEST_F(Other_host_test, refuses_a_version_whose_data_it_cannot_have_and_takes_one_it_holds)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    ask_from_1(3);
    auto answers = answers_to(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result_flags, 0);
    EXPECT_FALSE(info->is_owner(2));
    EXPECT_TRUE(of_type(to(1), DBNET::SEND_ELEMENT_REQ).empty());
    EXPECT_TRUE(told().empty());

    const uint32_t owners[4] = {0, 0, 0, 0};
    db->receive_data(4, 500, 0, 9, 0, false, false, owners, box_data(5));
    ask_from_1(3);
    answers = answers_to(1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].result_flags, 0x80);
    // The hosts learn of it from this host, before it asks another one to join in.
    expect_told_once(3, 2);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first == 1 || sent[0].first == 4) << sent[0].first;
    EXPECT_EQ(info->get_owners()[0], 2u);
    EXPECT_FALSE(info->is_owner(3));
}

TEST_F(Other_host_test, an_indication_without_new_owner_strips_the_owners_that_left)
{
    struct Case {
        std::vector<uint32_t> owners;
        std::vector<uint32_t> leaving;
        unsigned int owners_after;
        DB::Info::Owner_loss loss;
    };
    const Case cases[] = {
        {{3, 4}, {3, 4}, 0, DB::Info::DATA_LOST},
        // A live owner still listed keeps the version readable.
        {{3, 4}, {3}, 1, DB::Info::OWNERS_PRESENT},
    };
    uint32_t tag = 600;
    for (const Case& c : cases) {
        DBNET::Update_ind update;
        update.sequence_number = tag;
        update.transaction_id = 9;
        update.elements.push_back(element(tag, 0, 0x80, c.owners));
        deliver(update, 3);
        DB::Info_ptr info = exact(tag, 0, 9, 0);
        ASSERT_TRUE(info);
        for (uint32_t host : c.leaving)
            cluster.join(host, false);
        DBNET::Transfer_ownership_ind ind;
        ind.tag = tag;
        ind.transaction_id = 9;
        ind.old_owner_id = 3;
        ind.new_owner_id = 0;
        deliver(ind, 1);
        EXPECT_EQ(info->get_nr_of_owners(), c.owners_after) << "tag " << tag;
        EXPECT_EQ(loss(info.get()), c.loss) << "tag " << tag;
        for (uint32_t host : c.leaving)
            cluster.join(host, true);
        ++tag;
    }
}

TEST_F(Redundancy_test, a_new_owner_asks_for_the_element_or_for_the_job_of_a_job_version)
{
    const struct {
        uint32_t tag;
        uint8_t flags;
        uint8_t asked;
    } cases[] = {{500, 0x80, 0}, {501, 0x80 | 0x20, DBNET::SEND_FLAG_JOB}};
    for (const auto& c : cases) {
        DBNET::Update_ind update;
        update.sequence_number = c.tag;
        update.transaction_id = 9;
        update.elements.push_back(element(c.tag, 0, c.flags, {3, 4}));
        deliver(update, 3);
        DBNET::Transfer_ownership_req request;
        request.request_id = c.tag;
        request.tag = c.tag;
        request.transaction_id = 9;
        request.old_owner_id = 4;
        deliver(request, 3, false);
        bool asked = false;
        for (MSG::Iovector* m : of_type(to(3), DBNET::SEND_ELEMENT_REQ)) {
            const auto sent = parsed<DBNET::Send_element_req>(m);
            if (sent.tag == c.tag) {
                EXPECT_EQ(sent.flags, c.asked) << "tag " << c.tag;
                asked = true;
            }
        }
        EXPECT_TRUE(asked) << "tag " << c.tag;
    }
}

// Where the data of a version without owners stands, as tag answers give it and take it in.
class Told_loss_test : public Ownerless_test {
protected:
    explicit Told_loss_test(unsigned int own) : Ownerless_test(own) {}
    static std::vector<DBNET::Tag_info_ind> tag_infos(NET::TESTING::Recording_channel* channel)
    {
        std::vector<DBNET::Tag_info_ind> result;
        for (MSG::Iovector* m : of_type(channel, DBNET::TAG_INFO_IND))
            result.push_back(parsed<DBNET::Tag_info_ind>(m));
        return result;
    }
    // The loss flags of version 0 of tag in this host's answer to a question of host 4.
    uint8_t answered_flags(uint32_t tag = 500)
    {
        DBNET::Tag_info_req question;
        question.tag = tag;
        deliver(question, 4, false);
        const auto answers = tag_infos(&global());
        EXPECT_FALSE(answers.empty());
        if (answers.empty() || answers.back().versions.empty())
            return 0xFF;
        EXPECT_EQ(answers.back().tag, tag);
        return answers.back().versions[0].flags &
               (DBNET::VERSION_FLAG_OWNERS_LEFT | DBNET::VERSION_FLAG_DATA_LOST);
    }
    // Host from tells that version 0 of tag in transaction 9 has these owners and flags.
    void tell(uint32_t from, uint32_t tag, uint8_t flags, std::vector<uint32_t> owners)
    {
        DBNET::Tag_info_ind answer;
        answer.tag = tag;
        DBNET::Version_record record;
        record.transaction_id = 9;
        record.flags = flags;
        record.owners = std::move(owners);
        answer.versions.push_back(record);
        deliver(answer, from);
    }
    void search_ends_without_data(uint32_t tag) { tell_transfer(tag, 3, 0); }
};

class Told_other_test : public Told_loss_test {
protected:
    Told_other_test() : Told_loss_test(2) {}
};

class Told_lowest_test : public Told_loss_test {
protected:
    Told_lowest_test() : Told_loss_test(1) {}
};

TEST_F(Told_other_test, reports_a_version_left_without_owners_to_the_lowest_host_and_answers_so)
{
    DB::Info_ptr info = announced({3});
    EXPECT_EQ(answered_flags(), 0);
    cluster.join(3, false);
    redundancy()->timer_callback();
    // The lowest host may never have heard of it.
    const auto reports = tag_infos(to(1));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].tag, 500u);
    ASSERT_EQ(reports[0].versions.size(), 1u);
    EXPECT_EQ(reports[0].versions[0].transaction_id, 9u);
    EXPECT_EQ(reports[0].versions[0].flags, DBNET::VERSION_FLAG_OWNERS_LEFT);
    EXPECT_EQ(answered_flags(), DBNET::VERSION_FLAG_OWNERS_LEFT);
    search_ends_without_data(500);
    EXPECT_EQ(answered_flags(), DBNET::VERSION_FLAG_DATA_LOST);
}

TEST_F(Told_other_test, takes_in_from_a_tag_answer_where_the_data_stands)
{
    cluster.join(3, false);
    const struct {
        uint32_t tag;
        bool known;     // announced, owned by host 3 that left
        bool lost_here; // the search ended here without data
        bool held;      // the data is here
        uint8_t flags;
        std::vector<uint32_t> owners;
        DB::Info::Owner_loss loss;
        std::vector<uint32_t> owners_after;
        bool reported; // to the lowest host, as left without owners
    } cases[] = {
        {700, false, false, false, DBNET::VERSION_FLAG_DATA_LOST, {}, DB::Info::DATA_LOST, {},
         false},
        // The owners found by a search this host missed.
        {701, true, true, false, 0, {4}, DB::Info::OWNERS_PRESENT, {4}, false},
        // Lost for the others, but this host kept it.
        {702, true, false, true, DBNET::VERSION_FLAG_DATA_LOST, {}, DB::Info::OWNERS_LEFT, {},
         true},
        // An answer naming only an owner that left.
        {703, false, false, false, 0, {3}, DB::Info::OWNERS_LEFT, {}, true},
    };
    for (const auto& c : cases) {
        if (c.known)
            Redundancy_host_test::announced(c.tag, {3});
        if (c.lost_here)
            search_ends_without_data(c.tag);
        if (c.held) {
            const uint32_t none[4] = {0, 0, 0, 0};
            db->receive_data(4, c.tag, 0, 9, 0, false, false, none, box_data(5));
        }
        forget_sent();
        tell(4, c.tag, c.flags, c.owners);
        DB::Info_ptr info = exact(c.tag, 0, 9, 0);
        ASSERT_TRUE(info) << "tag " << c.tag;
        EXPECT_EQ(loss(info.get()), c.loss) << "tag " << c.tag;
        std::vector<uint32_t> owners;
        for (unsigned int i = 0; i < DB::Info::MAX_OWNERS; ++i)
            if (info->get_owners()[i] != 0)
                owners.push_back(info->get_owners()[i]);
        EXPECT_EQ(owners, c.owners_after) << "tag " << c.tag;
        EXPECT_EQ(tag_infos(to(1)).size(), c.reported ? 1u : 0u) << "tag " << c.tag;
    }
}

TEST_F(Told_lowest_test, looks_for_the_data_of_a_version_reported_without_owners)
{
    // Never heard of here.
    tell(3, 500, DBNET::VERSION_FLAG_OWNERS_LEFT, {});
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 2u);
    answer(2, sent[0].second, false);
    sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    answer(3, sent[1].second, false);
    sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    answer(4, sent[2].second, false);
    expect_told_once(0, 0);
    DB::Info_ptr info = exact(500, 0, 9, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(loss(info.get()), DB::Info::DATA_LOST);
    // A host that missed the end of the search, or kept the data after all, reports it
    // again: it is looked for once more.
    tell(4, 500, DBNET::VERSION_FLAG_OWNERS_LEFT, {});
    sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].first, 2u);
}

TEST_F(Told_lowest_test, tells_all_the_owners_it_knows_of_a_version_reported_without_owners)
{
    DB::Info_ptr info = announced({4});
    tell(3, 500, DBNET::VERSION_FLAG_OWNERS_LEFT, {});
    expect_told_once(0, 4);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_PRESENT);
}

TEST_F(Told_lowest_test, looks_again_for_lost_data_when_a_host_that_left_is_back)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    for (uint32_t host : {2u, 4u}) {
        const auto sent = requests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().first, host);
        answer(host, sent.back().second, false);
    }
    ASSERT_EQ(loss(info.get()), DB::Info::DATA_LOST);
    const size_t asked = requests().size();
    // A host that joins for the first time cannot hold it.
    cluster.join(5, true);
    EXPECT_FALSE(redundancy()->is_sweeping());
    cluster.join(3, true);
    ASSERT_TRUE(redundancy()->is_sweeping());
    while (redundancy()->is_sweeping())
        redundancy()->timer_callback();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), asked + 1);
    EXPECT_EQ(sent.back().first, 2u);
    answer(2, sent.back().second, false);
    const auto next = requests();
    ASSERT_EQ(next.size(), asked + 2);
    EXPECT_EQ(next.back().first, 3u);
    answer(3, next.back().second, true);
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_PRESENT);
    EXPECT_TRUE(info->is_owner(3));
}

TEST_F(Other_host_test, an_indication_naming_a_host_that_left_since_makes_no_owner_of_it)
{
    DB::Info_ptr info = announced({3});
    cluster.join(4, false);
    redundancy()->timer_callback();
    // Host 4 took the version over just before it left; the notice comes after.
    tell_transfer(500, 3, 4);
    EXPECT_FALSE(info->is_owner(4));
    EXPECT_FALSE(info->is_owner(3));
}

TEST_F(Told_other_test, reports_lost_data_to_the_lowest_host_when_that_one_is_back)
{
    cluster.join(1, false);
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    // The lowest host now, this one finds nobody with the data.
    redundancy()->timer_callback();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 4u);
    answer(4, sent[0].second, false);
    ASSERT_EQ(loss(info.get()), DB::Info::DATA_LOST);
    EXPECT_TRUE(tag_infos(to(1)).empty());
    // Host 1, back, is the lowest host again and may have kept the data.
    cluster.join(1, true);
    ASSERT_TRUE(redundancy()->is_sweeping());
    while (redundancy()->is_sweeping())
        redundancy()->timer_callback();
    const auto reports = tag_infos(to(1));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].versions.size(), 1u);
    EXPECT_EQ(reports[0].versions[0].flags, DBNET::VERSION_FLAG_DATA_LOST);
    EXPECT_EQ(requests().size(), 1u); // the search is host 1's now
}

TEST_F(Told_lowest_test, an_echo_of_a_loss_does_not_end_its_search)
{
    DB::Info_ptr info = announced({3});
    cluster.join(3, false);
    redundancy()->timer_callback();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // A host answers about the tag as an earlier search left it.
    tell(4, 500, DBNET::VERSION_FLAG_DATA_LOST, {});
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_LEFT);
    answer(2, sent[0].second, true);
    EXPECT_EQ(loss(info.get()), DB::Info::OWNERS_PRESENT);
    EXPECT_TRUE(info->is_owner(2));
}

} // namespace
