// The database's handling of messages from other hosts, on a host of a test cluster whose
// channels record what is sent.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "sched/jobs/job.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace QV;
using db_test::Box;
using db_test::BOX_ID;
using db_test::Handler_test;
using db_test::of_type;
using db_test::Synchronizer_handler_test;

TEST_F(Handler_test, types_without_a_handler_here_are_dropped_after_the_debug_line)
{
    struct Case {
        std::string bytes;
        const char* line;
    };
    const Case cases[] = {
        {std::string("\x28\0\0\0", 4), "Database_impl::receive_pdu (type=*** unknown ***)"},
        {std::string("\xff\0\0\0\0\0\0\0", 8), "Database_impl::receive_pdu (type=*** unknown ***)"},
        {std::string("\x1a\0\0\0", 4) + std::string(20, '\0'),
         "Database_impl::receive_pdu (type=SEND_ELEMENT_CONF)"},
    };
    for (const Case& c : cases) {
        deliver_raw(c.bytes, 3);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    EXPECT_EQ(global().sent.size(), 0u);
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
}

TEST_F(Handler_test, malformed_messages_change_nothing)
{
    const std::string cases[] = {
        std::string("\x0e\0\0\0\0\0\0\x01", 8),         // UPDATE_IND without transaction id
        std::string("\x0e\0\0\0\0\0\0\x01\0\0\0\x05" "\0\0\0\x09", 16), // record cut short
        std::string("\x16\0\0", 3),                      // shorter than the header
        std::string("\x18\0\0\0abc", 7),                 // NAME_INFO_IND name without end
        std::string("\x14\0\0\0\0\0\0\x02\xff\xff\xff\xff\0\0\0\0", 16), // JOIN_IND counts too big
    };
    for (const std::string& bytes : cases)
        deliver_raw(bytes, 1);
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
    EXPECT_EQ(db->get_statistics().nr_of_received_updates, 0u);
    EXPECT_FALSE(db->is_joined());
}

TEST_F(Handler_test, an_update_files_the_announced_version_with_its_fields)
{
    DBNET::Update_ind update;
    update.sequence_number = 7;
    update.transaction_id = 40;
    update.elements.push_back(element(20000, 2, 0x80 | 0x20 | 0x10, {3, 0, 4}, "lamp"));
    update.elements[0].privacy_level = 2;
    update.elements[0].scope_id = 0;
    deliver(update, 3);

    DB::Info_ptr info = exact(20000, 0, 40, 2);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->m_known);
    EXPECT_FALSE(info->m_removal);
    EXPECT_TRUE(info->is_job());
    EXPECT_TRUE(info->m_private_copy.load());
    EXPECT_EQ(info->get_privacy_level(), 2);
    EXPECT_EQ(info->get_assembly_tag(), 77u);
    ASSERT_NE(info->get_name(), nullptr);
    EXPECT_STREQ(info->get_name(), "lamp");
    EXPECT_EQ(info->get_nr_of_owners(), 2u);
    EXPECT_TRUE(info->is_owner(3) && info->is_owner(4));
    EXPECT_EQ(info->get_element(), nullptr);
    EXPECT_EQ(db->get_statistics().nr_of_received_updates, 1u);
    // Tag 20000 lies in block 2: this host's next block starts after it.
    EXPECT_EQ(db->get_tag_manager()->get_next_block_start(), 3u * 8192 + 1);

    // The same announcement again changes nothing.
    deliver(update, 3);
    EXPECT_EQ(db->get_info_container()->get_nr_of_versions(DB::Tag(20000)), 1u);
    EXPECT_EQ(info->get_nr_of_owners(), 2u);
}

// Another host tells of a version this host holds again (an update passed on twice, a tag
// answer after a take-back) while readers here look the tag up: the marks are written under the
// lock lookups take, and only when they change, so no lookup reads one while it is written.
TEST_F(Handler_test, a_version_told_of_again_while_readers_look_it_up_shows_throughout)
{
    DBNET::Transaction_create_ind created;
    created.creator_id = 3;
    created.transaction_id = 40;
    deliver(created, 1);
    DBNET::Transaction_end_ind ended;
    ended.transaction_id = 40;
    ended.result_flags = DBNET::TRANSACTION_COMMIT;
    ended.visibility_id = 41;
    deliver(ended, 1);
    DBNET::Update_ind update;
    update.transaction_id = 40;
    update.elements.push_back(element(20000, 2, 0x80, {3}));
    deliver(update, 3);
    DBNET::Tag_info_ind answer;
    answer.tag = 20000;
    DBNET::Version_record version;
    version.transaction_id = 40;
    version.version = 2;
    version.assembly_tag = 77;
    version.owners = {3, 0, 0, 0};
    answer.versions = {version};

    DBTX::Scope_impl* global = static_cast<DBTX::Scope_impl*>(db->get_global_scope());
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const DB::Info_ptr seen(db->get_info_container()->lookup_info(
                    DB::Tag(20000), global, MATH::Wrap_counter(100)));
                if (!seen)
                    ++misses;
            }
        });
    for (int round = 0; round < 200; ++round) {
        deliver(update, 3);
        deliver(answer, 4);
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(db->get_info_container()->get_nr_of_versions(DB::Tag(20000)), 1u);
    DB::Info_ptr info = exact(20000, 0, 40, 2);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->m_removal);
    EXPECT_EQ(info->get_assembly_tag(), 77u);
}

// A tag answer tells of a version this host holds with another privacy level, assembly tag
// and owners than it was first told (the other host's word after a take-back) while readers here hold
// the record and read them: each read gives one of the announced values, whole.
TEST_F(Handler_test, a_version_told_of_again_with_other_fields_reads_whole_to_its_holders)
{
    DBNET::Transaction_create_ind created;
    created.creator_id = 3;
    created.transaction_id = 40;
    deliver(created, 1);
    DBNET::Update_ind update;
    update.transaction_id = 40;
    update.elements.push_back(element(20000, 2, 0x80, {3}));
    update.elements[0].privacy_level = 1;
    deliver(update, 3);
    DB::Info_ptr held = exact(20000, 0, 40, 2);
    ASSERT_TRUE(held);

    DBNET::Tag_info_ind answers[2];
    for (int i = 0; i < 2; ++i) {
        answers[i].tag = 20000;
        DBNET::Version_record version;
        version.transaction_id = 40;
        version.version = 2;
        version.privacy_level = static_cast<uint8_t>(1 + i);
        version.assembly_tag = 77u + static_cast<uint32_t>(i);
        version.flags = i ? DBNET::VERSION_FLAG_REMOVAL | DBNET::VERSION_FLAG_JOB : 0;
        // A second copy comes and goes behind the first, as copies change hands.
        version.owners = {3, i == 0 ? 0u : 5u, 0, 0};
        answers[i].versions = {version};
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> marks{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const unsigned level = held->get_privacy_level();
                const uint32_t assembly = held->get_assembly_tag();
                const unsigned copies = held->get_nr_of_owners();
                if ((level != 1 && level != 2) || (assembly != 77 && assembly != 78) ||
                    !held->is_owner(3) || held->get_owners()[0] != 3 || copies < 1 || copies > 2)
                    ++wrong;
                marks += held->m_removal + held->is_job();
            }
        });
    for (int round = 0; round < 200; ++round)
        deliver(answers[round % 2], 4);
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(db->get_info_container()->get_nr_of_versions(DB::Tag(20000)), 1u);
    EXPECT_EQ(held->get_privacy_level(), 2);
    EXPECT_EQ(held->get_assembly_tag(), 78u);
    EXPECT_TRUE(held->m_removal);
    EXPECT_TRUE(held->is_job());
    EXPECT_TRUE(held->is_owner(5));
}

TEST_F(Handler_test, a_version_removed_at_once_is_filed_then_removed_in_the_global_scope)
{
    DBNET::Update_ind update;
    update.transaction_id = 12;
    update.elements.push_back(element(500, 4, 0xC0 | 0x20 | 0x03));
    update.elements[0].scope_id = 6;
    update.elements[0].privacy_level = 3;
    deliver(update, 3);

    DB::Info_ptr made = exact(500, 6, 12, 4);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->m_known);
    EXPECT_FALSE(made->m_removal);
    EXPECT_EQ(made->get_privacy_level(), 3);
    DB::Info_ptr removal = exact(500, 0, 12, 5);
    ASSERT_TRUE(removal);
    EXPECT_TRUE(removal->m_removal);
    EXPECT_FALSE(removal->m_known);
    EXPECT_FALSE(removal->is_job());
    EXPECT_EQ(removal->get_privacy_level(), 0);
    EXPECT_EQ(db->get_statistics().nr_of_received_updates, 2u);
}

TEST_F(Handler_test, the_join_answer_is_taken_from_the_synchronizer_for_this_host_only)
{
    DBNET::Join_ind join;
    join.host_id = 2;
    DBNET::Scope_record scope;
    scope.scope_id = 5;
    scope.parent_scope_id = 0;
    scope.privacy_level = 1;
    join.scopes.push_back(scope);
    DBNET::Join_transaction_record committed;
    committed.creator_id = 1;
    committed.transaction_id = 30;
    committed.scope_id = 5;
    committed.state = 1;
    committed.visibility_id = 32;
    DBNET::Join_transaction_record open = committed;
    open.transaction_id = 31;
    open.state = 0;
    join.transactions = {committed, open};

    DBNET::Join_ind other = join;
    other.host_id = 3;
    deliver(other, 1); // names another host
    deliver(join, 4);  // not from the synchronizer
    EXPECT_FALSE(db->is_joined());
    EXPECT_EQ(db->lookup_scope(5), nullptr);

    deliver(join, 1);
    EXPECT_TRUE(db->is_joined());
    DB::Scope* made = db->lookup_scope(5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_privacy_level(), 1);
    DB::Transaction* first = db->get_transaction(MATH::Wrap_counter(30));
    DB::Transaction* second = db->get_transaction(MATH::Wrap_counter(31));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->is_open());
    EXPECT_TRUE(second->is_open());
    EXPECT_EQ(static_cast<DBTX::Transaction_impl*>(first)->get_visibility_id().get_uint(), 32u);
    EXPECT_EQ(static_cast<DBTX::Transaction_impl*>(second)->get_creator_id(), 1u);
    first->unpin();
    second->unpin();
}

TEST_F(Synchronizer_handler_test, a_join_request_is_answered_to_all_with_scopes_and_transactions)
{
    DB::Scope* child = db->get_global_scope()->create_child(2);
    DB::Transaction* t = child->start_transaction();
    DBNET::Join_req request;
    deliver(request, 3);
    // The scope's and the transaction's creation were announced first.
    ASSERT_EQ(global().sent.size(), 3u);
    EXPECT_EQ(sent<DBNET::Scope_create_ind>(global(), 0).scope_id, child->get_id());
    EXPECT_EQ(sent<DBNET::Transaction_create_ind>(global(), 1).transaction_id,
              t->get_id().get_uint());
    DBNET::Join_ind answer = sent<DBNET::Join_ind>(global(), 2);
    EXPECT_EQ(answer.host_id, 3u);
    ASSERT_EQ(answer.scopes.size(), 1u);
    EXPECT_EQ(answer.scopes[0].scope_id, child->get_id());
    EXPECT_EQ(answer.scopes[0].parent_scope_id, 0u);
    EXPECT_EQ(answer.scopes[0].privacy_level, 2);
    ASSERT_EQ(answer.transactions.size(), 1u);
    EXPECT_EQ(answer.transactions[0].transaction_id, t->get_id().get_uint());
    EXPECT_EQ(answer.transactions[0].creator_id, 1u);
    EXPECT_EQ(answer.transactions[0].scope_id, child->get_id());
    EXPECT_EQ(answer.transactions[0].state, 0);
    EXPECT_TRUE(log.contains("Host 3 wants to join."));
    t->abort();
    t->unpin();
    child->unpin();
}

TEST_F(Handler_test, a_join_request_to_a_host_that_is_not_the_synchronizer_is_ignored)
{
    DBNET::Join_req request;
    deliver(request, 3);
    EXPECT_EQ(global().sent.size(), 0u);
}

TEST_F(Handler_test, tag_questions_are_answered_to_all_for_known_tags_and_to_the_asker_alone_for_unknown)
{
    DBNET::Tag_info_req unknown;
    unknown.tag = 99;
    deliver(unknown, 3);
    EXPECT_EQ(global().sent.size(), 0u);
    // With no versions, so that its readers need not wait for an answer that never comes.
    ASSERT_EQ(to(3)->sent_count(), 1u);
    DBNET::Tag_info_ind none;
    ASSERT_TRUE(DBNET::parse(to(3)->sent_message(0), &none));
    EXPECT_EQ(none.tag, 99u);
    EXPECT_TRUE(none.versions.empty());

    DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {3, 4}, "pot"));
    update.elements[0].privacy_level = 1;
    deliver(update, 3);
    DBNET::Tag_info_req known;
    known.tag = 99;
    deliver(known, 4);
    ASSERT_EQ(global().sent.size(), 1u);
    DBNET::Tag_info_ind answer = sent<DBNET::Tag_info_ind>(global(), 0);
    EXPECT_EQ(answer.tag, 99u);
    ASSERT_EQ(answer.versions.size(), 1u);
    const DBNET::Version_record& v = answer.versions[0];
    EXPECT_EQ(v.transaction_id, 8u);
    EXPECT_EQ(v.version, 1u);
    EXPECT_EQ(v.assembly_tag, 77u);
    EXPECT_EQ(v.privacy_level, 1);
    EXPECT_EQ(v.flags, 0);
    EXPECT_EQ(v.name, "pot");
    EXPECT_EQ(v.owners, (std::vector<uint32_t>{3, 4, 0, 0}));
}

TEST_F(Handler_test, a_tag_answer_files_every_version_as_known)
{
    DBNET::Tag_info_ind answer;
    answer.tag = 300;
    DBNET::Version_record removed;
    removed.scope_id = 0;
    removed.transaction_id = 21;
    removed.version = 3;
    removed.assembly_tag = 9;
    removed.flags = 0x80;
    removed.owners = {1, 0, 0, 0};
    DBNET::Version_record job = removed;
    job.transaction_id = 20;
    job.flags = 0x40;
    job.name = "cup";
    answer.versions = {removed, job};
    deliver(answer, 1);
    DB::Info_ptr first = exact(300, 0, 21, 3);
    DB::Info_ptr second = exact(300, 0, 20, 3);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->m_known && second->m_known);
    EXPECT_TRUE(first->m_removal);
    EXPECT_FALSE(second->m_removal);
    EXPECT_TRUE(second->is_job());
    EXPECT_FALSE(first->is_job());
    EXPECT_EQ(first->get_assembly_tag(), 9u);
    EXPECT_TRUE(first->is_owner(1));
    EXPECT_EQ(first->get_nr_of_owners(), 1u);
    ASSERT_NE(second->get_name(), nullptr);
    EXPECT_STREQ(second->get_name(), "cup");
}

TEST_F(Handler_test, a_name_question_is_always_answered_to_the_asking_host)
{
    DBNET::Name_info_req nobody;
    nobody.name = "ghost";
    deliver(nobody, 3);
    ASSERT_NE(to(3), nullptr);
    ASSERT_EQ(to(3)->sent.size(), 1u);
    DBNET::Name_info_ind empty = sent<DBNET::Name_info_ind>(*to(3), 0);
    EXPECT_EQ(empty.name, "ghost");
    EXPECT_TRUE(empty.versions.empty());

    DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {3}, "pot"));
    deliver(update, 3);
    DBNET::Name_info_req asked;
    asked.name = "pot";
    deliver(asked, 3);
    ASSERT_EQ(to(3)->sent.size(), 2u);
    DBNET::Name_info_ind answer = sent<DBNET::Name_info_ind>(*to(3), 1);
    ASSERT_EQ(answer.versions.size(), 1u);
    EXPECT_EQ(answer.versions[0].tag, 99u);
    EXPECT_EQ(answer.versions[0].transaction_id, 8u);
    EXPECT_EQ(answer.versions[0].version, 1u);
    EXPECT_EQ(answer.versions[0].flags, 0x80);
}

TEST_F(Handler_test, a_name_answer_attaches_the_name_to_its_versions)
{
    DBNET::Name_info_ind answer;
    answer.name = "bowl";
    DBNET::Name_record record;
    record.tag = 44;
    record.transaction_id = 5;
    record.version = 0;
    record.flags = 0x80 | 0x40; // the removal bit is not applied
    answer.versions.push_back(record);
    deliver(answer, 1, false);
    DB::Info_ptr info = exact(44, 0, 5, 0);
    ASSERT_TRUE(info);
    ASSERT_NE(info->get_name(), nullptr);
    EXPECT_STREQ(info->get_name(), "bowl");
    EXPECT_TRUE(info->m_known);
    EXPECT_FALSE(info->m_removal);
}

TEST_F(Handler_test, a_transaction_report_files_its_versions_and_counts_references_once)
{
    join_with_transaction(50);
    DBNET::Transaction_update_ind report;
    report.transaction_id = 50;
    DBNET::Update_record referring;
    referring.tag = 600;
    referring.version = 1;
    referring.journal_flags = 4;
    referring.flags = 0x80;
    referring.owners = {3, 0, 0, 0};
    referring.references = {601}; // filed after it in the same report
    DBNET::Update_record referred = referring;
    referred.tag = 601;
    referred.references.clear();
    referred.flags = 0x80 | 0x20;
    report.updates = {referring, referred};
    deliver(report, 3);
    deliver(report, 3); // a duplicate

    DB::Info_ptr a = exact(600, 0, 50, 1);
    DB::Info_ptr b = exact(601, 0, 50, 1);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(b->is_job());
    EXPECT_EQ(a->get_references(), (std::set<DB::Tag>{DB::Tag(601)}));
    // The list's own count of 1 and one reference.
    EXPECT_EQ(db->get_info_container()->get_tag_reference_count(DB::Tag(601)), 2u);
    // Not the synchronizer: nothing passed on.
    EXPECT_EQ(global().sent.size(), 0u);
}

TEST_F(Handler_test, a_report_about_a_transaction_that_went_is_dropped_one_not_yet_created_kept)
{
    DB::Transaction* own = start_transaction(nullptr, 100);
    auto report_of = [](uint32_t transaction, uint32_t tag) {
        DBNET::Transaction_update_ind report;
        report.transaction_id = transaction;
        DBNET::Update_record record;
        record.tag = tag;
        record.owners = {3, 0, 0, 0};
        report.updates = {record};
        return report;
    };
    deliver(report_of(51, 700), 3); // before the next id: ended and dropped here
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
    deliver(report_of(151, 701), 3); // its creation is still on its way
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 1u);
    EXPECT_EQ(db->get_transaction_manager()->get_nr_of_placeholders(), 1u);
    own->abort();
    own->unpin();
}

TEST_F(Synchronizer_handler_test, the_synchronizer_passes_a_report_sent_to_it_on_once)
{
    DB::Transaction* t = start_transaction();
    forget_sent(); // the transaction's creation
    DBNET::Transaction_update_ind report;
    report.transaction_id = t->get_id().get_uint();
    DBNET::Update_record record;
    record.tag = 800;
    record.flags = 0x80;
    record.owners = {3, 0, 0, 0};
    report.updates = {record};
    deliver(report, 3, false);
    ASSERT_EQ(global().sent.size(), 1u);
    DBNET::Transaction_update_ind passed = sent<DBNET::Transaction_update_ind>(global(), 0);
    EXPECT_EQ(passed.transaction_id, t->get_id().get_uint());
    ASSERT_EQ(passed.updates.size(), 1u);
    EXPECT_EQ(passed.updates[0].tag, 800u);
    EXPECT_FALSE(global().sent[0].flush);
    // Its own transaction: not filed from the report.
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
    // A report that went to all hosts was passed on by whoever sent it.
    deliver(report, 4, true);
    EXPECT_EQ(global().sent.size(), 1u);
    t->abort();
    t->unpin();
}

TEST_F(Handler_test, an_element_request_on_the_cluster_channel_is_ignored_by_a_host_not_owning)
{
    DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {3}));
    deliver(update, 3);
    DBNET::Send_element_req request;
    request.tag = 99;
    request.transaction_id = 8;
    request.version = 1;
    deliver(request, 4, true);
    EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
    // Not known at all: ignored on the cluster channel too.
    request.tag = 98;
    deliver(request, 4, true);
    EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
}

TEST_F(Handler_test, a_request_for_an_unknown_version_waits_for_its_data_and_is_answered)
{
    DBNET::Send_element_req request;
    request.tag = 99;
    request.transaction_id = 8;
    request.version = 1;
    deliver(request, 4, false);
    EXPECT_EQ(db->get_nr_of_held_requests(), 1u);

    const uint32_t owners[4] = {2, 3, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(41));
    EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
    DB::Info_ptr info = exact(99, 0, 8, 1);
    ASSERT_TRUE(info);
    ASSERT_NE(info->get_element(), nullptr);
    EXPECT_EQ(static_cast<Box*>(info->get_element())->value, 41);
    EXPECT_TRUE(info->is_owner(2) && info->is_owner(3));
    EXPECT_EQ(db->get_statistics().nr_of_received_objects, 1u);
    // An owner confirms the reception to the sender.
    ASSERT_NE(to(3), nullptr);
    ASSERT_EQ(to(3)->sent.size(), 1u);
    DBNET::Receive_conf confirmation = sent<DBNET::Receive_conf>(*to(3), 0);
    EXPECT_EQ(confirmation.transaction_id, 8u);
    EXPECT_EQ(confirmation.tag, 99u);
    // The held request is answered with the element's data.
    ASSERT_NE(to(4), nullptr);
    ASSERT_TRUE(to(4)->wait_for(1));
    DBNET::Data_ind data = sent<DBNET::Data_ind>(*to(4), 0);
    EXPECT_EQ(data.tag, 99u);
    EXPECT_EQ(data.transaction_id, 8u);
    EXPECT_EQ(data.version, 1u);
}

// The stream of a Box whose value is cut to two bytes.
DBNET::Message_list* cut_box()
{
    const char bytes[] = {0, 0, 0, 0, 0, 0, 0, 1, '_', 'B', 'o', 'x', 0, 1};
    MSG::Iovector_ref part(MSG::Iovector::create(1, sizeof bytes));
    std::memcpy(part->data(0), bytes, sizeof bytes);
    DBNET::Message_list* list = new DBNET::Message_list;
    list->enqueue(part.get());
    return list;
}

TEST_F(Handler_test, data_that_cannot_be_read_is_dropped_and_not_confirmed)
{
    struct Case {
        bool job;
        DBNET::Message_list* data;
        const char* line;
    };
    const Case cases[] = {
        {false, cut_box(), "Data of tag 99 from host 3 cannot be read: "},
        {true, box_data(1), "Data of tag 99 from host 3 is not of the kind announced, dropped"},
    };
    for (const Case& c : cases) {
        const uint32_t owners[4] = {2, 3, 0, 0};
        db->receive_data(3, 99, 0, 8, 1, c.job, false, owners, c.data);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        DB::Info_ptr info = exact(99, 0, 8, 1);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->get_element(), nullptr);
        EXPECT_EQ(info->get_job(), nullptr);
    }
    // An owner, yet it holds no copy: the sender must not count it as one.
    EXPECT_TRUE(of_type(to(3), DBNET::RECEIVE_CONF).empty());
    EXPECT_EQ(db->get_nr_of_held_data(), 0u);
}

// An element class whose module registers it only after this host joined, as the modules a
// host starts after its data module do.
const unsigned int LATE_ID = 0x5F4C6174; // "_Lat"

class Late : public DB::Element<Late, LATE_ID> {
public:
    int value = 0;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        s->write(static_cast<SERIAL::i32>(value));
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        SERIAL::i32 v = 0;
        d->read(&v);
        value = v;
        return this + 1;
    }
};

TEST_F(Handler_test, data_of_a_class_not_registered_yet_is_kept_confirmed_and_read_once_it_is)
{
    const uint32_t owners[4] = {2, 3, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(41, LATE_ID));
    EXPECT_FALSE(log.contains("cannot be read"));
    EXPECT_FALSE(log.contains("unknown class id"));
    EXPECT_EQ(db->get_nr_of_held_data(), 1u);
    // It holds the data: the creator may count on its copy.
    const std::vector<MSG::Iovector*> confirmations = of_type(to(3), DBNET::RECEIVE_CONF);
    ASSERT_EQ(confirmations.size(), 1u);
    DBNET::Receive_conf confirmation;
    ASSERT_TRUE(DBNET::parse(confirmations[0], &confirmation));
    EXPECT_EQ(confirmation.tag, 99u);
    EXPECT_EQ(confirmation.transaction_id, 8u);

    // Asked before the class is there, the host holds the question.
    DBNET::Send_element_req request;
    request.tag = 99;
    request.transaction_id = 8;
    request.version = 1;
    deliver(request, 4, false);
    EXPECT_EQ(db->get_nr_of_held_requests(), 1u);
    DB::Info_ptr info = exact(99, 0, 8, 1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_element(), nullptr);

    // Its module starts; the next question is answered, and so is the one held.
    manager->register_class(LATE_ID, &Late::factory);
    deliver(request, 1, false);
    ASSERT_NE(info->get_element(), nullptr);
    EXPECT_EQ(static_cast<Late*>(info->get_element())->value, 41);
    EXPECT_EQ(db->get_nr_of_held_data(), 0u);
    EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
    for (unsigned int host : {1u, 4u}) {
        // The data streams from the network layer's thread.
        ASSERT_TRUE(THREAD::TESTING::eventually(
            [&] { return !of_type(to(host), DBNET::DATA_IND).empty(); }))
            << host;
        DBNET::Data_ind data;
        ASSERT_TRUE(DBNET::parse(of_type(to(host), DBNET::DATA_IND)[0], &data));
        EXPECT_EQ(data.tag, 99u) << host;
    }
    EXPECT_FALSE(log.contains("unknown class id"));
}

// A class no module here ever registers: its data is kept only as long as its version.
TEST_F(Handler_test, data_kept_for_a_class_goes_with_its_version)
{
    join_with_transaction(8, 3, 0);
    const uint32_t owners[4] = {2, 3, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(41, LATE_ID));
    db->receive_data(3, 98, 0, 8, 1, false, false, owners, box_data(42, LATE_ID));
    ASSERT_EQ(db->get_nr_of_held_data(), 2u);
    db->collect_garbage();
    EXPECT_EQ(db->get_nr_of_held_data(), 2u) << "the versions are still there";
    DBNET::Transaction_end_ind end;
    end.transaction_id = 8;
    end.result_flags = 0;
    end.visibility_id = 9;
    deliver(end, 1);
    for (int step = 0; step < 4 && (exact(99, 0, 8, 1) || exact(98, 0, 8, 1)); ++step)
        db->collect_garbage();
    ASSERT_FALSE(exact(99, 0, 8, 1));
    ASSERT_FALSE(exact(98, 0, 8, 1));
    EXPECT_EQ(db->get_nr_of_held_data(), 0u);
}

TEST_F(Handler_test, a_reader_reads_data_that_came_before_its_class_was_registered)
{
    // Transaction 8 of host 3, committed before this host's transaction 100 began.
    join_with_transaction(8, 3, 1);
    DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {2, 3}));
    deliver(update, 3);
    const uint32_t owners[4] = {2, 3, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(7, LATE_ID));
    ASSERT_EQ(db->get_nr_of_held_data(), 1u);
    manager->register_class(LATE_ID, &Late::factory);
    DB::Transaction* reader = start_transaction();
    ASSERT_NE(reader, nullptr);
    {
        DB::Access<Late> late(DB::Tag(99), reader);
        ASSERT_NE(late.get_ptr(), nullptr);
        EXPECT_EQ(late->value, 7);
    }
    // Read from this host's own copy: no other host was asked.
    EXPECT_TRUE(of_type(to(3), DBNET::SEND_ELEMENT_REQ).empty());
    reader->abort();
    reader->unpin();
}

// The only owner of a version a reader waits for is dropped and comes back before the others
// moved its versions to other owners (a loaded host whose lease lapsed): the reader, which
// found it gone and asked nobody, asks it again once it is back and reads the element.
TEST_F(Handler_test, a_reader_waiting_on_an_owner_that_was_dropped_asks_it_again_once_it_is_back)
{
    join_with_transaction(8, 3, 1);
    DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {3}));
    deliver(update, 3);
    DB::Transaction* reader = start_transaction();
    ASSERT_NE(reader, nullptr);
    auto asked = [&] { return of_type(to(3), DBNET::SEND_ELEMENT_REQ).size(); };
    DBTX::Info_container* container = db->get_info_container();
    std::atomic<int> value{0};
    std::thread reading([&] {
        DB::Access<Box> box(DB::Tag(99), reader);
        value = box.get_ptr() ? box->value : -1;
    });
    EXPECT_TRUE(THREAD::TESTING::eventually(
        [&] { return asked() == 1 && container->get_nr_of_element_waits() == 1; }));
    cluster.join(3, false);
    // Woken by the leave, the reader finds no owner to ask and waits again.
    EXPECT_TRUE(
        THREAD::TESTING::eventually([&] { return container->get_nr_of_element_waits() == 1; }));
    const size_t before = asked();
    cluster.join(3, true);
    EXPECT_TRUE(THREAD::TESTING::eventually([&] { return asked() > before; }));
    const uint32_t owners[4] = {3, 0, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(41));
    reading.join();
    EXPECT_EQ(value.load(), 41);
    reader->abort();
    reader->unpin();
}

TEST_F(Handler_test, the_result_of_an_unknown_job_version_is_dropped)
{
    const uint32_t owners[4] = {2, 0, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, true, owners, box_data(5));
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
    ASSERT_NE(to(3), nullptr);
    EXPECT_EQ(to(3)->sent.size(), 0u);
}

TEST_F(Handler_test, held_requests_are_bounded_and_go_with_their_host)
{
    DBNET::Send_element_req request;
    request.transaction_id = 8;
    for (uint32_t i = 0; i < DBTX::Database_impl::MAX_HELD_REQUESTS + 3; ++i) {
        request.tag = 1 + i;
        deliver(request, i % 2 ? 3 : 4, false);
    }
    EXPECT_EQ(db->get_nr_of_held_requests(), DBTX::Database_impl::MAX_HELD_REQUESTS);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING,
                        "Too many requests for element data wait"),
              3);
    cluster.join(4, false);
    EXPECT_EQ(db->get_nr_of_held_requests(), DBTX::Database_impl::MAX_HELD_REQUESTS / 2);
}

TEST_F(Handler_test, a_confirmation_and_a_notification_from_another_host_are_taken)
{
    // Neither changes the versions: a confirmation only counts for a waiting commit, a
    // notification wakes local waiters.
    DBNET::Receive_conf confirmation;
    confirmation.transaction_id = 3;
    confirmation.tag = 9;
    deliver(confirmation, 3, false);
    DBNET::Notify_tag_req notify;
    notify.tag = 9;
    deliver(notify, 3);
    EXPECT_TRUE(log.contains("Database_impl::receive_pdu (type=RECEIVE_CONF)"));
    EXPECT_TRUE(log.contains("Database_impl::receive_pdu (type=NOTIFY_TAG_REQ)"));
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
}

} // namespace

namespace {

TEST_F(Handler_test, without_replication_a_host_neither_announces_nor_takes_versions)
{
    db->set_replication(false);
    QV::DBNET::Update_ind update;
    update.transaction_id = 8;
    update.elements.push_back(element(99, 1, 0x80, {3}));
    deliver(update, 3);
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);
    const uint32_t owners[4] = {2, 0, 0, 0};
    db->receive_data(3, 99, 0, 8, 1, false, false, owners, box_data(41));
    EXPECT_EQ(db->get_info_container()->get_nr_of_tags(), 0u);

    QV::DB::Transaction* t = start_transaction();
    const QV::DB::Tag tag = t->store(new Box(1));
    QV::DB::Info_ptr info = exact(tag.get_uint(), 0, t->get_id().get_uint(), 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_nr_of_owners(), 1u);
    info.reset();
    EXPECT_TRUE(t->commit());
    t->unpin();
    for (const auto& s : cluster.cluster[2].sent)
        EXPECT_NE(static_cast<uint8_t>(s.message->data(0)[0]), QV::DBNET::UPDATE_IND);
    for (const auto& s : to(1)->sent)
        EXPECT_NE(static_cast<uint8_t>(s.message->data(0)[0]), QV::DBNET::TRANSACTION_UPDATE_IND);
}

} // namespace

namespace {

TEST_F(Handler_test, a_host_asks_the_synchronizer_to_join_and_is_ready_on_its_answer)
{
    // The fixture's connection to the synchronizer asked already; each new one asks again
    // until the answer came.
    ASSERT_FALSE(to(1)->sent.empty());
    const size_t before = to(1)->sent.size();
    cluster.connect(3, true); // not the synchronizer
    EXPECT_EQ(to(1)->sent.size(), before);
    cluster.connect(1, true);
    ASSERT_EQ(to(1)->sent.size(), before + 1);
    QV::DBNET::Join_req request;
    EXPECT_TRUE(QV::DBNET::parse(to(1)->sent.back().message, &request));
    EXPECT_FALSE(db->is_joined());
    EXPECT_EQ(db->get_database_status(), 0);
    QV::DBNET::Join_ind answer;
    answer.host_id = 2;
    deliver(answer, 1);
    EXPECT_TRUE(db->is_joined());
    // Its reports follow, for a synchronizer that awaits a host of this id again.
    std::vector<unsigned int> reports;
    for (size_t i = before + 1; i < to(1)->sent.size(); ++i)
        reports.push_back(QV::DBNET::Pdu(to(1)->sent[i].message, 1).get_type());
    EXPECT_EQ(reports, (std::vector<unsigned int>{QV::DBNET::TRANSACTION_REPORT_IND,
                                                  QV::DBNET::TAGS_REPORT_IND,
                                                  QV::DBNET::LOCK_REPORT_IND}));
    const size_t joined = to(1)->sent.size();
    // Joined, but the owners of versions are still being looked over after the hosts came.
    EXPECT_EQ(db->get_database_status(), 1);
    db->get_redundancy_manager()->timer_callback();
    EXPECT_EQ(db->get_database_status(), 2);
    // Joined: a new connection to the synchronizer asks nothing.
    cluster.connect(1, true);
    EXPECT_EQ(to(1)->sent.size(), joined);
}

} // namespace

namespace {

// Keeps written Boxes in memory, as a swap file would; loads can be made to fail.
class Boxes_swapped : public QV::DB::Assembly_manager_interface {
public:
    int64_t flush(QV::DB::Tag, QV::DB::Tag, QV::DB::Element_base* element) override
    {
        values.push_back(static_cast<Box*>(element)->value);
        delete element;
        return static_cast<int64_t>(values.size() - 1);
    }
    QV::DB::Element_base* load(QV::DB::Tag, QV::DB::Tag, long long offset) override
    {
        ++loads;
        if (fail || offset < 0 || static_cast<size_t>(offset) >= values.size())
            return nullptr;
        return new Box(values[static_cast<size_t>(offset)]);
    }
    QV::DB::Flush_statistics get_statistics() override { return QV::DB::Flush_statistics(); }
    std::vector<int> values;
    bool fail = false;
    int loads = 0;
};

// Host 4 asks this host, an owner, for an assembly member that was flushed to the swap
// manager: it is read back and sent; when it cannot be read back, the request is dropped
// with an error and nothing is held for it.
TEST_F(Handler_test, an_element_asked_for_after_its_flush_is_read_back_and_sent_or_reported)
{
    Boxes_swapped swap;
    db->register_assembly_manager(&swap);
    QV::DB::Transaction* t = start_transaction();
    const QV::DB::Tag tag = t->store(new Box(31), nullptr, QV::DB::Tag(7));
    const uint32_t id = t->get_id().get_uint();
    ASSERT_TRUE(t->commit());
    end_by_synchronizer(t, true, id + 1);
    t->unpin();
    QV::DB::Info* record = exact(tag.get_uint(), 0, id, 0).get();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->is_owner(2));
    QV::DBNET::Send_element_req request;
    request.tag = tag.get_uint();
    request.transaction_id = id;
    request.version = 0;
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "read back" : "not read back");
        // Streams to the other owners, and to host 4, hold the record until they are sent.
        ASSERT_TRUE(QV::THREAD::TESTING::eventually([record] { return record->get_pin_count() == 0; }));
        ASSERT_GT(db->get_info_container()->flush(record), 0u);
        ASSERT_EQ(record->get_element(), nullptr);
        swap.fail = !readable;
        const int loads = swap.loads;
        deliver(request, 4, false);
        EXPECT_EQ(swap.loads, loads + 1);
        EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
        if (readable) {
            ASSERT_NE(to(4), nullptr);
            ASSERT_TRUE(to(4)->wait_for(1));
            EXPECT_EQ(sent<QV::DBNET::Data_ind>(*to(4), 0).tag, tag.get_uint());
            EXPECT_NE(record->get_element(), nullptr);
        } else {
            EXPECT_TRUE(log.contains("loading flushed assembly member failed"));
            EXPECT_EQ(record->get_element(), nullptr);
        }
    }
    EXPECT_EQ(swap.values, std::vector<int>{31}); // written once
    db->register_assembly_manager(nullptr);
}

} // namespace

namespace {

class Unread_job : public QV::SCHED::Job_template<Unread_job, 0x2A556A62u> { // "*Ujb"
public:
    QV::DB::Element_base* execute(QV::DB::Transaction*) const override { return new Box(1); }
};

// Host 4 asks this host for the job of a job version stored here, and for its result: the
// job is at hand and goes at once, marked as a job; the result, not made yet, is held.
TEST_F(Handler_test, a_job_asked_for_goes_at_once_and_its_result_not_made_yet_is_held)
{
    QV::DB::Transaction* t = start_transaction();
    const QV::DB::Tag tag = t->store(new Unread_job);
    QV::DBNET::Send_element_req request;
    request.tag = tag.get_uint();
    request.transaction_id = t->get_id().get_uint();
    request.version = 0;
    request.flags = QV::DBNET::SEND_FLAG_JOB;
    deliver(request, 4, false);
    ASSERT_NE(to(4), nullptr);
    ASSERT_TRUE(to(4)->wait_for(1));
    const QV::DBNET::Data_ind data = sent<QV::DBNET::Data_ind>(*to(4), 0);
    EXPECT_EQ(data.tag, tag.get_uint());
    EXPECT_NE(data.flags & QV::DBNET::DATA_FLAG_JOB, 0);
    EXPECT_EQ(db->get_nr_of_held_requests(), 0u);
    request.flags = 0;
    deliver(request, 4, false);
    EXPECT_EQ(db->get_nr_of_held_requests(), 1u);
    t->abort();
    t->unpin();
}

// A host that asks about a tag files what it is told as committed when it does not know the
// creator (it ended and went): a version of an aborted transaction must not be in the answer.
TEST_F(Handler_test, a_tag_answer_leaves_out_versions_of_aborted_transactions)
{
    QV::DB::Transaction* kept = start_transaction(nullptr, 100);
    const QV::DB::Tag tag = kept->store(new Box(1));
    EXPECT_TRUE(kept->commit());
    end_by_synchronizer(kept, true, 101);
    QV::DB::Transaction* aborted = start_transaction(nullptr, 102);
    aborted->store(tag, new Box(2));
    aborted->abort();
    end_by_synchronizer(aborted, false, 103);
    ASSERT_FALSE(aborted->is_open());
    forget_sent();
    QV::DBNET::Tag_info_req question;
    question.tag = tag.get_uint();
    deliver(question, 3);
    // The stores' element data may still be streaming beside the answer.
    const std::vector<QV::MSG::Iovector*> answers = db_test::of_type(&global(), QV::DBNET::TAG_INFO_IND);
    ASSERT_EQ(answers.size(), 1u);
    QV::DBNET::Tag_info_ind answer;
    ASSERT_TRUE(QV::DBNET::parse(answers[0], &answer));
    ASSERT_EQ(answer.versions.size(), 1u);
    EXPECT_EQ(answer.versions[0].transaction_id, 100u);
    kept->unpin();
    aborted->unpin();
}

// A host that hung hands out its versions again once it is back, among them those of its
// transactions the others aborted and let go meanwhile. A version whose creator is gone here is
// filed as committed, so one of a transaction known here to have aborted is not filed at all;
// one of a transaction known to have committed is.
TEST_F(Handler_test, versions_of_a_transaction_that_aborted_and_went_are_not_taken_in)
{
    struct Case {
        const char* kind;
        bool commit;
        // Whether its creation reached this host before the end: the synchronizer that made
        // it may have hung before it told every host.
        bool created;
    };
    const std::vector<Case> cases = {
        {"tag answer", false, true},  {"tag answer", true, true},  {"tag answer", false, false},
        {"name answer", false, true}, {"name answer", true, true}, {"update", false, true},
        {"update", true, true},       {"update", false, false},
    };
    uint32_t id = 50;
    for (const Case& c : cases) {
        const uint32_t tag = 300 + id;
        DBNET::Transaction_create_ind created;
        created.creator_id = 3;
        created.transaction_id = id;
        created.scope_id = 0;
        if (c.created)
            deliver(created, 1);
        DBNET::Transaction_end_ind end;
        end.transaction_id = id;
        end.result_flags = c.commit ? DBNET::TRANSACTION_COMMIT : 0;
        end.visibility_id = id + 1;
        deliver(end, 1);
        // A later end lets a committed one go as well.
        created.transaction_id = id + 1;
        deliver(created, 1);
        end.transaction_id = id + 1;
        end.result_flags = 0;
        end.visibility_id = id + 2;
        deliver(end, 1);
        QV::DBTX::Transaction_impl* known =
            db->get_transaction_manager()->lookup_transaction(QV::MATH::Wrap_counter(id));
        EXPECT_EQ(known, nullptr) << c.kind << ": the transaction is still held";
        if (known)
            known->unpin();
        const std::string kind = c.kind;
        if (kind == "tag answer") {
            DBNET::Tag_info_ind answer;
            answer.tag = tag;
            DBNET::Version_record record;
            record.transaction_id = id;
            record.owners = {3, 0, 0, 0};
            answer.versions = {record};
            deliver(answer, 3);
        } else if (kind == "name answer") {
            DBNET::Name_info_ind answer;
            answer.name = "late" + std::to_string(id);
            DBNET::Name_record record;
            record.tag = tag;
            record.transaction_id = id;
            record.flags = 0x80;
            answer.versions = {record};
            deliver(answer, 3, false);
        } else {
            DBNET::Update_ind update;
            update.transaction_id = id;
            update.elements = {element(tag, 0, 0x80)};
            deliver(update, 3);
        }
        EXPECT_EQ(static_cast<bool>(exact(tag, 0, id, 0)), c.commit)
            << c.kind << " of a transaction that " << (c.commit ? "committed" : "aborted")
            << (c.created ? "" : " unseen here");
        id += 2;
    }
}

// The synchronizer tells of a transaction's creation on one channel, the host that stores in
// it tells of the version on others: the version may come first. Filed without its creator it
// would read as committed at once, and for good once the transaction aborts.
TEST_F(Handler_test, a_version_told_before_its_transactions_creation_shows_only_once_committed)
{
    const char* const kinds[] = {"update", "tag answer", "name answer", "data"};
    uint32_t id = 100;
    for (const char* kind_name : kinds)
        for (bool commit : {true, false}) {
            const std::string kind = kind_name;
            const uint32_t tag = 400 + id;
            if (kind == "update") {
                DBNET::Update_ind update;
                update.transaction_id = id;
                update.elements = {element(tag, 0, 0x80)};
                deliver(update, 3);
            } else if (kind == "tag answer") {
                DBNET::Tag_info_ind answer;
                answer.tag = tag;
                DBNET::Version_record record;
                record.transaction_id = id;
                record.owners = {3, 0, 0, 0};
                answer.versions = {record};
                deliver(answer, 3);
            } else if (kind == "name answer") {
                DBNET::Name_info_ind answer;
                answer.name = "early" + std::to_string(id);
                DBNET::Name_record record;
                record.tag = tag;
                record.transaction_id = id;
                record.flags = 0x80;
                answer.versions = {record};
                deliver(answer, 3, false);
            } else {
                const uint32_t owners[4] = {3, 0, 0, 0};
                db->receive_data(3, tag, 0, id, 0, false, false, owners, box_data(5));
            }
            SCOPED_TRACE(kind + (commit ? ", committed" : ", aborted"));
            DB::Info_ptr info = exact(tag, 0, id, 0);
            ASSERT_TRUE(info);
            // A reader that begins after the transaction.
            const MATH::Wrap_counter reader(id + 10);
            EXPECT_FALSE(QV::DBTX::is_visible_to(info.get(), reader)) << "before the creation";
            DBNET::Transaction_create_ind created;
            created.creator_id = 3;
            created.transaction_id = id;
            created.scope_id = 0;
            deliver(created, 1);
            EXPECT_FALSE(QV::DBTX::is_visible_to(info.get(), reader)) << "while it is open";
            DBNET::Transaction_end_ind end;
            end.transaction_id = id;
            end.result_flags = commit ? DBNET::TRANSACTION_COMMIT : 0;
            end.visibility_id = id + 1;
            deliver(end, 1);
            EXPECT_EQ(QV::DBTX::is_visible_to(info.get(), reader), commit) << "once it ended";
            id += 2;
        }
}

} // namespace
