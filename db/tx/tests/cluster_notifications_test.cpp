// Notifications on tags between the hosts of a test cluster whose channels record what is
// sent, and what the notify manager keeps for them.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"
#include "db/tx/notify_manager.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace QV;
using db_test::Handler_test;
using QV::THREAD::TESTING::eventually;

// A thread of this host waiting on a tag, with a time limit far beyond the test's own.
class Notify_waiter {
public:
    Notify_waiter(DB::Database* db, uint32_t tag)
        : m_thread([this, db, tag] {
              m_result = db->wait_for_notify(DB::Tag(tag), 600.0);
              m_done = true;
          })
    {
    }
    ~Notify_waiter() { m_thread.join(); }
    bool done() const { return m_done.load(); }
    bool result() const { return m_result.load(); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_result{false};
    std::thread m_thread;
};

TEST_F(Handler_test, a_notification_here_is_sent_to_every_other_host)
{
    forget_sent();
    db->notify(DB::Tag(9));
    size_t sent_to_all = 0;
    for (const auto& s : global().sent) {
        DBNET::Notify_tag_req notify;
        if (DBNET::parse(s.message, &notify)) {
            EXPECT_EQ(notify.tag, 9u);
            ++sent_to_all;
        }
    }
    EXPECT_EQ(sent_to_all, 1u);
}

TEST_F(Handler_test, a_notification_from_another_host_wakes_the_waiters_of_its_tag_and_is_not_sent_on)
{
    Notify_waiter waiter(db, 9);
    DBNET::Notify_tag_req other;
    other.tag = 10;
    DBNET::Notify_tag_req notify;
    notify.tag = 9;
    forget_sent();
    // Given before the wait began, a notification is not the one waited for: given until the
    // waiter has seen one.
    const bool woken = eventually([&] {
        deliver(other, 3);
        deliver(notify, 3);
        return waiter.done();
    }, std::chrono::seconds(10));
    if (!woken)
        db->notify(DB::Tag(9));
    EXPECT_TRUE(woken);
    EXPECT_TRUE(eventually([&] { return waiter.done(); }));
    EXPECT_TRUE(waiter.result());
    for (const auto& s : global().sent)
        EXPECT_NE(DBNET::Pdu(s.message, 1).get_type(), DBNET::NOTIFY_TAG_REQ);
}

// The host that would have notified may be the one that left: the waiters look again.
TEST_F(Handler_test, a_host_that_leaves_wakes_every_notification_waiter)
{
    Notify_waiter first(db, 9), second(db, 10);
    // Joins are no reason to look again.
    cluster.join(5, true);
    // A departure before the waits began is not the one waited for: host 3 leaves, and comes
    // back to leave again, until both waiters have seen a departure.
    const bool woken = eventually([&] {
        cluster.join(3, false);
        cluster.join(3, true);
        return first.done() && second.done();
    }, std::chrono::seconds(10));
    if (!woken) {
        db->notify(DB::Tag(9));
        db->notify(DB::Tag(10));
    }
    EXPECT_TRUE(woken);
    EXPECT_TRUE(eventually([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
}

// Notifications nobody waits for are lost, and leave nothing behind: a peer naming tag after
// tag does not make this host keep anything for them.
TEST(Notify_manager, keeps_nothing_for_tags_nobody_waits_for)
{
    DBTX::Notify_manager notifications;
    for (uint32_t tag = 1; tag <= 10000; ++tag)
        notifications.notify(DB::Tag(tag));
    EXPECT_EQ(notifications.get_nr_of_tags(), 0u);
    EXPECT_FALSE(notifications.wait_for_notify(DB::Tag(5), 0.0));
    EXPECT_EQ(notifications.get_nr_of_tags(), 0u);
}

} // namespace
