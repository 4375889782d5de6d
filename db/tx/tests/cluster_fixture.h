// Host 2 (or 1) of a test cluster whose channels record what is sent: a database that takes
// messages from other hosts as the network layer hands them over.
#pragma once

#include "db/tx/tests/db_fixture.h"

#include "db/tx/tag_manager.h"
#include "sched/dbnet/message_list.h"
#include "sched/dbnet/messages.h"
#include "sched/net/testing/test_cluster.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace db_test {

// The messages of a type sent on a channel. Element data streams from worker threads, so a
// test that asks for one answer picks it out by type instead of counting everything sent.
inline std::vector<QV::MSG::Iovector*> of_type(QV::NET::TESTING::Recording_channel* channel,
                                               uint8_t type)
{
    std::vector<QV::MSG::Iovector*> result;
    if (!channel)
        return result;
    // Through the locked accessors: another thread may be sending meanwhile.
    for (std::size_t i = 0, n = channel->sent_count(); i < n; ++i) {
        QV::MSG::Iovector* message = channel->sent_message(i);
        if (static_cast<uint8_t>(message->data(0)[0]) == type)
            result.push_back(message);
    }
    return result;
}

// Host 2 of a cluster whose synchronizer is host 1 (or host 1 itself); hosts 1 to 4 are
// members.
class Handler_test : public ::testing::Test {
protected:
    explicit Handler_test(unsigned int own = 2, unsigned int level = 4, bool grant_block = true)
        : log(0xFFF), cluster(own, 1), manager(QV::SERIAL::Deserialization_manager::create())
    {
        manager->register_class(BOX_ID, &Box::factory);
        db = new QV::DBTX::Database_impl(manager, level, false, nullptr, &cluster);
        db->set_replication(true);
        cluster.join(own, true);
        for (unsigned int host = 1; host <= 4; ++host)
            if (host != own) {
                cluster.join(host, true);
                cluster.connect(host, true);
            }
        // The first block of tags, as the synchronizer grants it, so that stores here do not
        // wait for one.
        if (own != 1 && grant_block) {
            QV::DBNET::Tags_allocate_conf block;
            block.first_tag = 1;
            deliver(block, 1);
        }
    }
    ~Handler_test() override
    {
        db->close();
        QV::SERIAL::Deserialization_manager::release(manager);
    }

    template <class M>
    void deliver(const M& message, uint32_t host, bool multicast = true)
    {
        QV::MSG::Iovector_ref built(QV::DBNET::build(message));
        db->receive_pdu(built.get(), host, multicast);
    }
    void deliver_raw(const std::string& bytes, uint32_t host)
    {
        QV::MSG::Iovector_ref built(QV::MSG::Iovector::create(1, bytes.size()));
        std::memcpy(built->data(0), bytes.data(), bytes.size());
        db->receive_pdu(built.get(), host, true);
    }
    // A transaction of this host in scope (the global one when null): on another host than
    // the synchronizer it is made once the synchronizer's indication for it, under id,
    // comes.
    QV::DB::Transaction* start_transaction(QV::DB::Scope* scope = nullptr, uint32_t id = 100)
    {
        if (!scope)
            scope = db->get_global_scope();
        if (cluster.own_id == cluster.synchronizer_id || !db->get_net()->is_clustered())
            return scope->start_transaction();
        QV::DB::Transaction* made = nullptr;
        std::thread starter([&] { made = scope->start_transaction(); });
        QV::DBTX::Transaction_manager* transactions = db->get_transaction_manager();
        while (transactions->get_nr_of_pending() == 0)
            std::this_thread::yield();
        QV::DBNET::Transaction_create_ind created;
        created.creator_id = cluster.own_id;
        created.transaction_id = id;
        created.scope_id = scope->get_id();
        deliver(created, cluster.synchronizer_id);
        starter.join();
        return made;
    }
    // The synchronizer's end of a transaction this host asked it to end.
    void end_by_synchronizer(QV::DB::Transaction* transaction, bool commit, uint32_t visibility)
    {
        QV::DBNET::Transaction_end_ind end;
        end.transaction_id = transaction->get_id().get_uint();
        end.result_flags = commit ? QV::DBNET::TRANSACTION_COMMIT : 0;
        end.visibility_id = visibility;
        deliver(end, cluster.synchronizer_id);
    }
    // On the synchronizer (this host): commits transaction, whose end host `taker` then
    // takes as a host of the cluster would; commit's answer.
    bool commit_taken(QV::DB::Transaction* transaction, uint32_t taker = 2)
    {
        std::atomic<bool> done{false};
        bool answer = false;
        std::thread committer([&] {
            answer = transaction->commit();
            done = true;
        });
        const uint32_t id = transaction->get_id().get_uint();
        for (size_t seen = 0; !done;) {
            const std::vector<QV::MSG::Iovector*> ends =
                of_type(&global(), QV::DBNET::TRANSACTION_END_IND);
            for (; seen < ends.size(); ++seen) {
                QV::DBNET::Transaction_end_ind end;
                if (!QV::DBNET::parse(ends[seen], &end) || end.transaction_id != id)
                    continue;
                QV::DBNET::Transaction_end_cf taken;
                taken.transaction_id = id;
                taken.visibility_id = end.visibility_id;
                deliver(taken, taker);
            }
            std::this_thread::yield();
        }
        committer.join();
        return answer;
    }
    // Whether no end sent to the cluster so far tells it that `id` committed.
    bool no_commit_end_sent(uint32_t id)
    {
        for (QV::MSG::Iovector* sent : of_type(&global(), QV::DBNET::TRANSACTION_END_IND)) {
            QV::DBNET::Transaction_end_ind end;
            if (!QV::DBNET::parse(sent, &end))
                return false;
            if (end.transaction_id == id && end.result_flags == QV::DBNET::TRANSACTION_COMMIT)
                return false;
        }
        return true;
    }
    // Forgets what every channel recorded so far.
    void forget_sent()
    {
        for (auto& channel : cluster.global)
            channel.second.clear();
        for (auto& channel : cluster.cluster)
            channel.second.clear();
        for (auto& channel : cluster.unicast)
            channel.second->clear();
    }
    QV::NET::TESTING::Recording_channel& global() { return cluster.global[2]; }
    QV::NET::TESTING::Recording_channel* to(unsigned int host) { return cluster.channel_to(host); }
    // The i-th message sent on channel, parsed as M.
    template <class M>
    M sent(QV::NET::TESTING::Recording_channel& channel, size_t i)
    {
        M result;
        EXPECT_LT(i, channel.sent.size());
        if (i < channel.sent.size()) {
            EXPECT_TRUE(QV::DBNET::parse(channel.sent[i].message, &result));
        }
        return result;
    }
    QV::DB::Info_ptr exact(uint32_t tag, uint32_t scope, uint32_t transaction, uint32_t version)
    {
        return QV::DB::Info_ptr(db->get_info_container()->lookup_info_exact(
            QV::DB::Tag(tag), scope, QV::MATH::Wrap_counter(transaction), version));
    }
    static QV::DBNET::Element_record element(uint32_t tag, uint32_t version, uint8_t flags,
                                         std::vector<uint32_t> owners = {3},
                                         const char* name = "")
    {
        QV::DBNET::Element_record record;
        record.tag = tag;
        record.version = version;
        record.assembly_tag = 77;
        record.scope_id = 0;
        record.privacy_level = 0;
        record.flags = flags;
        record.name = name;
        record.owners = owners;
        return record;
    }
    // The stream of a Box as the sending host writes it: identity, class id, value.
    static QV::DBNET::Message_list* box_data(int32_t value, uint32_t class_id = BOX_ID)
    {
        std::string bytes;
        auto put = [&bytes](uint64_t v, int n) {
            for (int i = n - 1; i >= 0; --i)
                bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        put(1, 8);
        put(class_id, 4);
        put(static_cast<uint32_t>(value), 4);
        QV::MSG::Iovector_ref part(QV::MSG::Iovector::create(1, bytes.size()));
        std::memcpy(part->data(0), bytes.data(), bytes.size());
        QV::DBNET::Message_list* list = new QV::DBNET::Message_list;
        list->enqueue(part.get());
        return list;
    }
    // A transaction host 3 created, known here through the synchronizer's join answer.
    void join_with_transaction(uint32_t id, uint32_t creator = 3, uint8_t state = 0)
    {
        QV::DBNET::Join_ind join;
        join.host_id = cluster.own_id;
        QV::DBNET::Join_transaction_record record;
        record.creator_id = creator;
        record.transaction_id = id;
        record.scope_id = 0;
        record.state = state;
        record.visibility_id = id + 1;
        join.transactions.push_back(record);
        deliver(join, 1);
    }

    QV::LOG::TESTING::Log_capture log;
    QV::NET::TESTING::Test_cluster_manager cluster;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* db = nullptr;
};

class Synchronizer_handler_test : public Handler_test {
protected:
    Synchronizer_handler_test() : Handler_test(1) {}
};

} // namespace db_test
