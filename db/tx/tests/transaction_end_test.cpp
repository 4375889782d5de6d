// Waiting for the end of a transaction of this host, which the synchronizer (host 1) ends.
#include "db/tx/tests/cluster_fixture.h"

#include "base/thread/testing/eventually.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace QV;
using QV::DBTX::Transaction_impl;
using QV::THREAD::TESTING::eventually;

class Transaction_end_test : public db_test::Handler_test {
};

// A host program that reports a commit done only once it has ended waits for the
// synchronizer's end without polling: the wait wakes when the end comes, committed or
// aborted, and gives up after its limit when none comes.
TEST_F(Transaction_end_test, a_wait_for_the_end_of_a_transaction_here_wakes_when_the_synchronizer_ends_it)
{
    struct Case {
        bool commit;
        Transaction_impl::State state;
    };
    const Case cases[] = {{true, Transaction_impl::COMMITTED}, {false, Transaction_impl::ABORTED}};
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commit ? "commit" : "abort");
        DB::Transaction* t = start_transaction(nullptr, id);
        ASSERT_NE(t, nullptr);
        Transaction_impl* impl = static_cast<Transaction_impl*>(t);
        if (c.commit)
            EXPECT_TRUE(t->commit());
        else
            t->abort();
        EXPECT_FALSE(impl->wait_for_end(0.02));
        std::atomic<int> ended{-1};
        // Its limit is far above the check's: only a missed wake-up lets the check run out.
        std::thread waiter([&] { ended = impl->wait_for_end(90.0) ? 1 : 0; });
        end_by_synchronizer(t, c.commit, id + 4);
        EXPECT_TRUE(eventually([&] { return ended.load() != -1; }, std::chrono::seconds(30)));
        waiter.join();
        EXPECT_EQ(ended.load(), 1);
        EXPECT_EQ(impl->get_state(), c.state);
        EXPECT_TRUE(impl->wait_for_end(0.0));
        t->unpin();
        id += 10;
    }
}

} // namespace
