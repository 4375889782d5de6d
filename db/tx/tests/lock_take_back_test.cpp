// Locks of a host that the cluster dropped and took back. The synchronizer freed them when it
// dropped the host, and another host may have been granted one since: until the synchronizer
// grants it again no other thread of the host taken back gets it, the thread that held it is
// told when another host took it, and that thread's unlocks leave the synchronizer's table as
// the cluster has it.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "db/tx/lock_manager.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace QV;
using QV::THREAD::TESTING::eventually;

const char LOST_LINE[] = "Lock 7 was lost while this host was cut off from the cluster";

// A thread that runs what it is given in order, so that one thread holds a lock across the
// steps of a test.
class Actor {
public:
    Actor() : m_thread([this] { loop(); }) {}
    ~Actor()
    {
        // A thread still waiting for a lock would keep the test for ever.
        if (!eventually([this] { return idle(); }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "a test thread still waits for a lock\n");
            std::abort();
        }
        post(nullptr);
        m_thread.join();
    }
    // Runs `step` on the thread; returns at once.
    void post(std::function<void()> step)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_steps.push_back(std::move(step));
        ++m_posted;
        m_wake.notify_one();
    }
    // Runs `step` on the thread and waits until it returned.
    bool run(std::function<void()> step)
    {
        post(std::move(step));
        return eventually([this] { return idle(); }, std::chrono::seconds(20));
    }
    bool idle() { return m_done.load() == m_posted.load(); }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> step;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_wake.wait(guard, [this] { return !m_steps.empty(); });
                step = std::move(m_steps.front());
                m_steps.pop_front();
            }
            if (!step)
                return;
            step();
            ++m_done;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_steps;
    std::atomic<size_t> m_posted{0};
    std::atomic<size_t> m_done{0};
    std::thread m_thread;
};

// A lock message as sent: its type and the flags of byte 1.
typedef std::pair<unsigned int, unsigned int> Sent_lock;

std::vector<Sent_lock> lock_messages(NET::TESTING::Recording_channel* channel)
{
    std::vector<Sent_lock> found;
    for (size_t i = 0; channel && i < channel->sent_count(); ++i) {
        const DBNET::Pdu head(channel->sent_message(i), 2);
        if (head.get_type() >= DBNET::LOCK_TAG_REQ && head.get_type() <= DBNET::UNLOCK_TAG_REQ)
            found.emplace_back(head.get_type(), head.get_u8(1));
    }
    return found;
}

class Lock_take_back_test : public db_test::Handler_test {
protected:
    explicit Lock_take_back_test(unsigned int own) : Handler_test(own, 4, false)
    {
        cluster.set_synchronizer(1);
        if (own != 1) {
            DBNET::Join_ind join;
            join.host_id = own;
            deliver(join, 1);
        }
    }
    template <class M>
    void deliver_tag(uint32_t tag, uint32_t host, uint8_t flags = 0)
    {
        M message;
        message.tag = tag;
        MSG::Iovector_ref built(DBNET::build(message));
        built->data(0)[1] = static_cast<char>(flags);
        db->receive_pdu(built.get(), host, false);
    }
    DBTX::Lock_manager* locks() { return db->get_lock_manager(); }
    int lost_lines() { return log.count(LOG::SEV_ERROR, LOST_LINE); }
    bool wrong_unlocks() { return log.contains("not held by"); }

    static constexpr uint8_t AGAIN = DBNET::LOCK_FLAG_AGAIN;
    static constexpr unsigned int REQ = DBNET::LOCK_TAG_REQ;
    static constexpr unsigned int IND = DBNET::LOCK_TAG_IND;
    static constexpr unsigned int UNLOCK = DBNET::UNLOCK_TAG_REQ;
};

// Host 2, synchronizer host 1.
class Taken_back_host_test : public Lock_take_back_test {
protected:
    Taken_back_host_test() : Lock_take_back_test(2) {}
    // The synchronizer dropped this host and took it back: its join answer comes again.
    void take_back()
    {
        DBNET::Join_ind again;
        again.host_id = 2;
        deliver(again, 1, false);
    }
    std::vector<Sent_lock> to_synchronizer() { return lock_messages(to(1)); }
    // The holder asks for lock 7 and the synchronizer grants it.
    bool hold(Actor& holder)
    {
        holder.post([&] { db->lock(DB::Tag(7)); });
        if (!sent_to_synchronizer(1))
            return false;
        deliver_tag<DBNET::Lock_tag_ind>(7, 1);
        return holder.run([] {});
    }
    bool sent_to_synchronizer(size_t n)
    {
        return eventually([&] { return to_synchronizer().size() >= n; },
                          std::chrono::seconds(20));
    }
};

// A thread here held lock 7 (nested) and another waited for it; the synchronizer dropped this
// host, and host 4 took the lock meanwhile.
TEST_F(Taken_back_host_test, a_lock_another_host_took_meanwhile_is_not_held_here_until_granted_again)
{
    Actor holder, waiter, late;
    std::atomic<bool> waiter_holds(false), late_holds(false);
    holder.post([&] {
        db->lock(DB::Tag(7));
        db->lock(DB::Tag(7));
    });
    ASSERT_TRUE(sent_to_synchronizer(1));
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    ASSERT_TRUE(holder.run([] {}));
    waiter.post([&] {
        db->lock(DB::Tag(7));
        waiter_holds = true;
    });
    ASSERT_TRUE(sent_to_synchronizer(2));
    forget_sent();

    take_back();
    // The held lock first, marked as asked again, then the waiting thread's request.
    EXPECT_EQ(to_synchronizer(), (std::vector<Sent_lock>{{REQ, AGAIN}, {REQ, 0}}));
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 0u);
    // The synchronizer answers that the request waits: another host holds the lock.
    deliver_tag<DBNET::Lock_tag_ind>(7, 1, AGAIN);
    EXPECT_EQ(lost_lines(), 1);
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 0u);
    late.post([&] {
        db->lock(DB::Tag(7));
        late_holds = true;
    });
    EXPECT_TRUE(sent_to_synchronizer(3));

    // The holder cannot be stopped: it nests on and lets go, and gives back nothing that
    // host 4 holds.
    EXPECT_TRUE(holder.run([&] {
        db->lock(DB::Tag(7));
        for (int i = 0; i < 3; ++i)
            db->unlock(DB::Tag(7));
    }));
    EXPECT_EQ(to_synchronizer(), (std::vector<Sent_lock>{{REQ, AGAIN}, {REQ, 0}, {REQ, 0}}));
    EXPECT_FALSE(wrong_unlocks());
    EXPECT_FALSE(waiter_holds.load());
    EXPECT_FALSE(late_holds.load());

    // Host 4 gave it back: the grant of the request asked again goes to the first waiter.
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    EXPECT_TRUE(eventually([&] { return waiter_holds.load(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(late_holds.load());
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 2u);
    EXPECT_TRUE(waiter.run([&] { db->unlock(DB::Tag(7)); }));
    // The waiter's own request is granted next and goes to the late one; the late one's
    // request is granted last, to nobody, and given back.
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    EXPECT_TRUE(eventually([&] { return late_holds.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(late.run([&] { db->unlock(DB::Tag(7)); }));
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    const std::vector<Sent_lock> sent = to_synchronizer();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Sent_lock(UNLOCK, 0)), 3);
    EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
    EXPECT_EQ(lost_lines(), 1);
}

// Granted again at once, the lock is the holder's as before: nobody else had it.
TEST_F(Taken_back_host_test, a_lock_nobody_took_meanwhile_stays_its_holders)
{
    Actor holder;
    ASSERT_TRUE(hold(holder));
    forget_sent();
    take_back();
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 2u);
    EXPECT_TRUE(holder.run([&] {
        db->check_is_locked(DB::Tag(7));
        db->unlock(DB::Tag(7));
    }));
    EXPECT_EQ(to_synchronizer(), (std::vector<Sent_lock>{{REQ, AGAIN}, {UNLOCK, 0}}));
    EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
    EXPECT_EQ(lost_lines(), 0);
    EXPECT_FALSE(log.contains("Check, if db lock"));
}

// This host holds lock 7; the synchronizer dies, and the new one has a report of another
// host holding it: it tells this host that it waits.
TEST_F(Taken_back_host_test, a_holder_the_new_synchronizer_counts_as_waiting_gives_nothing_back)
{
    Actor holder;
    ASSERT_TRUE(hold(holder));
    cluster.join(1, false);
    cluster.set_synchronizer(3);
    deliver_tag<DBNET::Lock_tag_ind>(7, 3, AGAIN);
    EXPECT_EQ(lost_lines(), 1);
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 0u);
    // Granted in its turn, the lock is the holder's again.
    deliver_tag<DBNET::Lock_tag_ind>(7, 3);
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 2u);
    EXPECT_TRUE(holder.run([&] { db->unlock(DB::Tag(7)); }));
    EXPECT_EQ(lock_messages(to(3)), (std::vector<Sent_lock>{{UNLOCK, 0}}));
    EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
    EXPECT_FALSE(wrong_unlocks());
}

// Taken back, the host reports what it holds before it asks again: a synchronizer that took
// it for gone while it awaited the reports learns from that report that the lock is this
// host's, and grants the request asked again.
TEST_F(Taken_back_host_test, reports_its_locks_before_it_asks_for_them_again)
{
    Actor holder;
    ASSERT_TRUE(hold(holder));
    forget_sent();
    take_back();
    std::vector<unsigned int> types;
    DBNET::Lock_report_ind report;
    NET::TESTING::Recording_channel* channel = to(1);
    for (size_t i = 0; channel && i < channel->sent_count(); ++i) {
        const unsigned int type = DBNET::Pdu(channel->sent_message(i), 1).get_type();
        if (type == DBNET::LOCK_REPORT_IND && DBNET::parse(channel->sent_message(i), &report))
            types.push_back(type);
        else if (type == REQ)
            types.push_back(type);
    }
    EXPECT_EQ(types, (std::vector<unsigned int>{DBNET::LOCK_REPORT_IND, REQ}));
    ASSERT_EQ(report.locks.size(), 1u);
    EXPECT_EQ(report.locks[0].tag, 7u);
    EXPECT_EQ(report.locks[0].flags, 0x80);
    deliver_tag<DBNET::Lock_tag_ind>(7, 1);
    EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 2u);
    EXPECT_TRUE(holder.run([&] { db->unlock(DB::Tag(7)); }));
    EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
}

// Host 1, the synchronizer.
class Taken_back_synchronizer_test : public Lock_take_back_test {
protected:
    Taken_back_synchronizer_test() : Lock_take_back_test(1) {}
};

// A host taken back asks again for a lock its thread held: it is told at once whether it holds
// the lock again or waits for it.
TEST_F(Taken_back_synchronizer_test, a_lock_asked_again_is_granted_or_the_asker_is_told_it_waits)
{
    enum Step { ASK, ASK_AGAIN, GIVE_BACK, RECOVER, REPORT_HELD, REPORT_NONE };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, uint32_t>> steps; // with the sending host
        std::vector<Sent_lock> to_3;
        uint32_t owner;
    };
    const Case cases[] = {
        {"free", {{ASK_AGAIN, 3}}, {{IND, 0}}, 3},
        {"held by another host", {{ASK, 4}, {ASK_AGAIN, 3}}, {{IND, AGAIN}}, 4},
        {"given back after", {{ASK, 4}, {ASK_AGAIN, 3}, {GIVE_BACK, 4}}, {{IND, AGAIN}, {IND, 0}}, 3},
        // A grant it did not hear of, or a second take-back: not queued behind itself.
        {"held by the asker", {{ASK, 3}, {ASK_AGAIN, 3}, {GIVE_BACK, 3}}, {{IND, 0}, {IND, 0}}, 0},
        // Whether another host holds it is known once the reports are in.
        {"asked during a recovery",
         {{RECOVER, 1}, {ASK_AGAIN, 3}, {REPORT_NONE, 2}, {REPORT_NONE, 3}, {REPORT_HELD, 4}},
         {{IND, AGAIN}},
         4},
        // A host that counts itself the holder although another does waits for it.
        {"reported held by two hosts",
         {{RECOVER, 1}, {REPORT_HELD, 4}, {REPORT_HELD, 3}, {REPORT_NONE, 2}},
         {{IND, AGAIN}},
         4},
        {"asked during a recovery, free",
         {{RECOVER, 1}, {ASK_AGAIN, 3}, {REPORT_NONE, 2}, {REPORT_NONE, 3}, {REPORT_NONE, 4}},
         {{IND, 0}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& step : c.steps) {
            switch (step.first) {
            case ASK:
                deliver_tag<DBNET::Lock_tag_req>(7, step.second);
                break;
            case ASK_AGAIN:
                deliver_tag<DBNET::Lock_tag_req>(7, step.second, AGAIN);
                break;
            case GIVE_BACK:
                deliver_tag<DBNET::Unlock_tag_req>(7, step.second);
                break;
            case RECOVER:
                cluster.set_synchronizer(1);
                break;
            case REPORT_HELD:
            case REPORT_NONE: {
                DBNET::Lock_report_ind report;
                DBNET::Lock_record held;
                held.tag = 7;
                held.flags = 0x80;
                if (step.first == REPORT_HELD)
                    report.locks.push_back(held);
                deliver(report, step.second);
                break;
            }
            }
        }
        EXPECT_EQ(lock_messages(to(3)), c.to_3);
        EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), c.owner);
        // Everything given back, nothing is left held or queued.
        for (int i = 0; i < 8 && locks()->get_owner_host(DB::Tag(7)) != 0; ++i)
            deliver_tag<DBNET::Unlock_tag_req>(7, locks()->get_owner_host(DB::Tag(7)));
        EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
        forget_sent();
    }
}

// The others dropped this synchronizer while a thread here held lock 7 (nested), served locks
// through another host meanwhile and took this one back; it learns from their reports who
// holds what.
TEST_F(Taken_back_synchronizer_test, a_lock_another_host_took_meanwhile_waits_for_it_here)
{
    struct Case {
        const char* name;
        bool taken;            // host 2 reports that it holds the lock
        bool holder_lets_go;   // the thread here lets go before host 2 gives the lock back
    };
    const Case cases[] = {
        {"nobody took it", false, false},
        {"taken, and let go here first", true, true},
        {"taken, and still held here when given back", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Actor holder, waiter;
        std::atomic<bool> waiter_holds(false);
        ASSERT_TRUE(holder.run([&] {
            db->lock(DB::Tag(7));
            db->lock(DB::Tag(7));
        }));
        const int lost_before = lost_lines();
        cluster.set_synchronizer(1);
        DBNET::Lock_report_ind held;
        DBNET::Lock_record record;
        record.tag = 7;
        record.flags = 0x80;
        held.locks.push_back(record);
        deliver(c.taken ? held : DBNET::Lock_report_ind(), 2);
        deliver(DBNET::Lock_report_ind(), 3);
        deliver(DBNET::Lock_report_ind(), 4);
        EXPECT_FALSE(locks()->is_recovering());
        EXPECT_EQ(lost_lines() - lost_before, c.taken ? 1 : 0);
        EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), c.taken ? 2u : 1u);
        waiter.post([&] {
            db->lock(DB::Tag(7));
            waiter_holds = true;
        });
        if (c.holder_lets_go) {
            EXPECT_TRUE(holder.run([&] {
                db->unlock(DB::Tag(7));
                db->unlock(DB::Tag(7));
            }));
        }
        if (c.taken) {
            EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 2u);
            EXPECT_FALSE(waiter_holds.load());
            deliver_tag<DBNET::Unlock_tag_req>(7, 2);
        }
        if (!c.holder_lets_go) {
            // Held here again, and so the waiter still waits.
            EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 1u);
            EXPECT_FALSE(waiter_holds.load());
            EXPECT_TRUE(holder.run([&] {
                db->check_is_locked(DB::Tag(7));
                db->unlock(DB::Tag(7));
                db->unlock(DB::Tag(7));
            }));
        }
        EXPECT_TRUE(eventually([&] { return waiter_holds.load(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(waiter.run([&] { db->unlock(DB::Tag(7)); }));
        EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
        EXPECT_FALSE(wrong_unlocks());
        EXPECT_FALSE(log.contains("Check, if db lock"));
    }
}

// Taken back, this synchronizer awaits the others' reports, and a host with a new incarnation
// seems to leave and join again meanwhile. Its report, late or sent again after the join
// answer, holds what the host standing in granted it: a lock held here from before the hang
// is the reporter's, while one taken here after the host seemed to leave stays here.
TEST_F(Taken_back_synchronizer_test, a_lock_reported_by_a_host_that_seemed_to_leave_is_the_reporters)
{
    enum Step { NONE, HELD, LEAVE, JOIN, BOUNCE, LOCK_HERE };
    struct Case {
        const char* name;
        bool held_before; // the thread here held lock 7 when the others dropped this host
        std::vector<std::pair<Step, uint32_t>> steps;
        uint32_t owner;
        std::vector<Sent_lock> to_3;
    };
    const Case cases[] = {
        {"left before its report, which comes after the join",
         true,
         {{NONE, 2}, {NONE, 4}, {LEAVE, 3}, {JOIN, 3}, {HELD, 3}},
         3,
         {}},
        {"its report came while it was away and comes again",
         true,
         {{NONE, 2}, {LEAVE, 3}, {HELD, 3}, {NONE, 4}, {JOIN, 3}, {HELD, 3}},
         3,
         {}},
        {"reported, then left and joined before the others reported",
         true,
         {{NONE, 2}, {HELD, 3}, {LEAVE, 3}, {JOIN, 3}, {NONE, 4}, {HELD, 3}},
         3,
         {}},
        // Told as a new incarnation, its leave frees nothing for others until it reported.
        {"reported, and back as a new incarnation after the recovery",
         true,
         {{NONE, 2}, {NONE, 4}, {HELD, 3}, {BOUNCE, 3}, {HELD, 3}},
         3,
         {}},
        // Its leave freed what it held: a thread here took the lock in between.
        {"left, and the lock taken here before the join",
         false,
         {{NONE, 2}, {NONE, 4}, {LEAVE, 3}, {LOCK_HERE, 1}, {JOIN, 3}, {HELD, 3}},
         1,
         {{IND, AGAIN}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Actor holder;
        if (c.held_before) {
            ASSERT_TRUE(holder.run([&] {
                db->lock(DB::Tag(7));
                db->lock(DB::Tag(7));
            }));
        }
        const int lost_before = lost_lines();
        cluster.set_synchronizer(1);
        for (const auto& step : c.steps) {
            switch (step.first) {
            case NONE:
            case HELD: {
                DBNET::Lock_report_ind report;
                DBNET::Lock_record held;
                held.tag = 7;
                held.flags = 0x80;
                if (step.first == HELD)
                    report.locks.push_back(held);
                deliver(report, step.second);
                break;
            }
            case LEAVE:
            case JOIN:
                cluster.join(step.second, step.first == JOIN);
                break;
            case BOUNCE:
                cluster.bounce(step.second);
                // Nothing it held went elsewhere meanwhile.
                EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 0u);
                EXPECT_TRUE(locks()->is_recovering());
                break;
            case LOCK_HERE:
                ASSERT_TRUE(holder.run([&] {
                    db->lock(DB::Tag(7));
                    db->lock(DB::Tag(7));
                }));
                break;
            }
        }
        EXPECT_FALSE(locks()->is_recovering());
        EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), c.owner);
        EXPECT_EQ(lock_messages(to(3)), c.to_3);
        EXPECT_EQ(lost_lines() - lost_before, c.owner == 3 ? 1 : 0);
        // Asked again after its join answer, the reporter holds it still.
        if (c.owner == 3) {
            forget_sent();
            deliver_tag<DBNET::Lock_tag_req>(7, 3, AGAIN);
            EXPECT_EQ(lock_messages(to(3)), (std::vector<Sent_lock>{{IND, 0}}));
        }
        // The thread here lets go: that frees nothing another host holds.
        EXPECT_TRUE(holder.run([&] {
            db->unlock(DB::Tag(7));
            db->unlock(DB::Tag(7));
        }));
        // Given back here, or never held here: host 3 has it, in its turn in the last case.
        EXPECT_EQ(locks()->get_owner_host(DB::Tag(7)), 3u);
        for (int i = 0; i < 8 && locks()->get_owner_host(DB::Tag(7)) != 0; ++i)
            deliver_tag<DBNET::Unlock_tag_req>(7, locks()->get_owner_host(DB::Tag(7)));
        EXPECT_EQ(locks()->get_nr_of_locked_tags(), 0u);
        EXPECT_FALSE(wrong_unlocks());
        forget_sent();
    }
}

} // namespace
