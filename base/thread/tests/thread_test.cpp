/*
 * Checks the threading layer mostly by what a second thread can and cannot get past. Small helper
 * threads block on a lock or a condition, set a flag once through, and are joined before the test
 * reads what they wrote. Thread numbers come from one counter per process, so the tests compare
 * them relative to each other, except the one that runs in a child process and expects exact
 * values. A lost signal or a lock that is never given back tends to show as a test that hangs in a
 * join, not as a failed expectation.
 */
#include "base/thread/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "qv/base_lock.h"

namespace {

using QV::THREAD::Condition;
using QV::THREAD::Lock;
using QV::THREAD::Processors_elsewhere;
using QV::THREAD::Thread;
using QV::THREAD::Thread_attr;

// A Thread whose run() is a function object.
class Function_thread : public Thread
{
public:
    explicit Function_thread(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void run() override { m_body(); }

private:
    // The new thread calls this through the object's own pointer, so the object and whatever the
    // body captures by reference must outlive the thread, which here means until join() returns.
    std::function<void()> m_body;
};

// Gives a thread that should be blocked a chance to run past its block if it wrongly could.
// The tests never depend on this pause to pass; it only makes a fault more likely to show.
void give_others_a_chance()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(Lock, serialises_read_modify_write_of_many_threads)
{
    Lock lock;
    long total = 0;
    const int thread_count = 8;
    const int rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                Lock::Block block(&lock);
                const long seen = total;
                // Every 64th round gives up the processor between the read and the write, while
                // the lock is held. If the lock let a second thread in here, both would read the
                // same value and one addition would be lost.
                if (i % 64 == 0)
                    std::this_thread::yield();
                total = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads of 20000 rounds make 160000; a smaller total means lost updates. The plain read is
    // sound because the joins above order it after every write.
    EXPECT_EQ(total, static_cast<long>(thread_count) * rounds);
}

// A helper thread that does one thing that may block, then says it got through.
class Probe
{
public:
    explicit Probe(std::function<void()> action)
        : m_thread([this, action] {
              action();
              m_through = true;
          })
    {
    }
    ~Probe()
    {
        // finish() leaves the thread no longer joinable, so this covers tests that never called
        // it; destroying a joinable std::thread would end the process. Whatever the action blocks
        // on must be released before this point, or the join waits forever.
        if (m_thread.joinable())
            m_thread.join();
    }
    void finish() { m_thread.join(); }
    // The thread stays held until release() runs, and then gets through.
    void expect_held_until(const std::function<void()>& release)
    {
        // Joins the thread itself through finish(), so a caller must not call finish() as well: a
        // second join on the same std::thread throws.
        give_others_a_chance();
        // Must not be an assertion that returns: release() would then be skipped and the
        // destructor would join a thread that is still blocked.
        EXPECT_FALSE(m_through);
        // Runs on the calling thread, not the helper. That matters for a Lock, whose mutex has to
        // be unlocked by the thread that locked it.
        release();
        finish();
        EXPECT_TRUE(m_through);
    }

protected:
    bool through() const { return m_through; }

private:
    // Declared before m_thread because members are initialised in declaration order: the flag has
    // to exist before the thread that sets it starts.
    std::atomic<bool> m_through{false};
    std::thread m_thread;
};

// True once a helper thread has taken and given back `lock`.
class Lock_prober : public Probe
{
public:
    explicit Lock_prober(Lock* lock)
        : Probe([lock] {
              // Gives the lock back straight away, so a prober that got through leaves the lock
              // free for the next step of the test.
              lock->lock();
              lock->unlock();
          })
    {
    }
    bool acquired() const { return through(); }
};

TEST(Lock_block, holds_its_lock_until_destroyed)
{
    const struct {
        const char* how;
        // Hands the block over by pointer because a Block cannot be copied; the caller then
        // decides when it is destroyed.
        std::function<std::unique_ptr<Lock::Block>(Lock*)> take;
    } cases[] = {
        {"made on the lock", [](Lock* lock) { return std::make_unique<Lock::Block>(lock); }},
        {"set on an empty block",
         [](Lock* lock) {
             auto block = std::make_unique<Lock::Block>(nullptr);
             block->set(lock);
             return block;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Lock lock;
        // Lives outside the inner scope so that the block goes first. Were it declared beside the
        // block, it would be destroyed before it and join a thread still waiting for the lock the
        // block holds. It comes after the lock, so it is joined before the lock is destroyed.
        std::unique_ptr<Lock_prober> prober;
        {
            std::unique_ptr<Lock::Block> block = c.take(&lock);
            prober.reset(new Lock_prober(&lock));
            give_others_a_chance();
            EXPECT_FALSE(prober->acquired());
        }
        prober->finish();
        EXPECT_TRUE(prober->acquired());
    }
}

TEST(Lock_block, on_null_holds_nothing_and_its_destructor_does_nothing)
{
    Lock lock;
    {
        Lock::Block block(nullptr);
    }
    {
        Lock::Block block;
    }
    // The lock was never touched: another thread takes it at once.
    Lock_prober prober(&lock);
    prober.finish();
    EXPECT_TRUE(prober.acquired());
}

TEST(Lock_block, set_null_releases_early_and_the_destructor_then_leaves_the_lock_alone)
{
    Lock lock;
    {
        Lock::Block block(&lock);
        // Unlocks and leaves the block holding null, which is what makes its destructor skip the
        // unlock at the end of the scope.
        block.set(nullptr);
        {
            Lock_prober prober(&lock);
            prober.finish();
            EXPECT_TRUE(prober.acquired());
        }
        // Taken directly now; the block's destructor must not unlock it.
        lock.lock();
    }
    Lock_prober prober(&lock);
    prober.expect_held_until([&] { lock.unlock(); });
}

TEST(Lock_block, set_releases_the_old_lock_before_taking_the_new_one)
{
    Lock first;
    Lock second;
    Lock::Block block(&first);
    // From here the first lock is free and the second is held by this thread; the two probers
    // below check one half each.
    block.set(&second);

    Lock_prober first_prober(&first);
    first_prober.finish();
    EXPECT_TRUE(first_prober.acquired());

    Lock_prober second_prober(&second);
    // Releasing through the block also empties it, so its destructor does not unlock the second
    // lock again.
    second_prober.expect_held_until([&] { block.set(nullptr); });
}

TEST(Public_lock, excludes_other_threads)
{
    qv::base::Lock lock;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                lock.lock();
                ++total;
                lock.unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(total, 40000);
}

// A thread that waits on a condition once and then reports it.
class Waiter : public Probe
{
public:
    // The condition must outlive the waiter, whose destructor joins a thread that may still be
    // inside wait().
    explicit Waiter(Condition* condition) : Probe([condition] { condition->wait(); }) {}
    bool passed() const { return through(); }
};

// Signals given before a wait let that one wait return at once and are used up by it: the
// next wait is held until a later signal, however many came before.
TEST(Condition, a_wait_after_the_signals_are_used_up_is_held_until_a_later_signal)
{
    // With 0 signals the flag was never set. With 1, the wait below clears it. With 2, the second
    // signal sets a flag that is already set, so the same single wait clears both.
    for (int signals_before : {0, 1, 2}) {
        SCOPED_TRACE(signals_before);
        Condition condition;
        for (int i = 0; i < signals_before; ++i)
            condition.signal();
        // Without this guard the case of 0 signals would block the test thread itself, with nobody
        // left to signal.
        if (signals_before > 0)
            condition.wait(); // returns at once
        Waiter waiter(&condition);
        waiter.expect_held_until([&] { condition.signal(); });
    }
}

TEST(Condition, one_signal_releases_exactly_one_of_two_waiters)
{
    Condition condition;
    Condition done;
    std::atomic<int> passed{0};
    auto body = [&] {
        condition.wait();
        ++passed;
        done.signal();
    };
    std::thread a(body);
    std::thread b(body);

    condition.signal();
    // Returns once one waiter has counted itself, so the count is at least 1 by now; the pause
    // that follows gives the other waiter time to pass wrongly and make it 2.
    done.wait();
    give_others_a_chance();
    EXPECT_EQ(passed.load(), 1);

    // Sent only after the first signal was used up. Two signals in a row could merge into one set
    // flag, leaving one waiter blocked and its join hanging.
    condition.signal();
    a.join();
    b.join();
    EXPECT_EQ(passed.load(), 2);
}

TEST(Condition, ping_pong_loses_no_signal)
{
    Condition ping;
    Condition pong;
    const int rounds = 2000;
    int volleys = 0;
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            ping.wait();
            // Needs no atomic: the partner alone writes it, and the test reads it after the join.
            ++volleys;
            pong.signal();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        // Each ping follows the pong that answered the one before, so the flag is already clear
        // again and no two signals merge. A lost signal would stop both sides and hang the test.
        ping.signal();
        pong.wait();
    }
    partner.join();
    EXPECT_EQ(volleys, rounds);
}

TEST(Condition, waiter_may_destroy_its_condition_as_soon_as_wait_returns)
{
    // The waiter keeps its condition on its own stack and leaves the scope right after the
    // wait; the signalling thread must not touch the condition after the waiter could wake.
    for (int round = 0; round < 200; ++round) {
        Lock slot_lock;
        Condition* slot = nullptr;
        Condition published;
        std::thread waiter([&] {
            Condition condition;
            {
                Lock::Block block(&slot_lock);
                slot = &condition;
            }
            published.signal();
            // Also right when the signal comes first: the flag stays set and the wait returns at
            // once. The condition cannot leave scope before the signal, so the pointer taken from
            // the slot is still valid when it is used.
            condition.wait();
        });
        published.wait();
        Condition* target;
        {
            Lock::Block block(&slot_lock);
            target = slot;
        }
        // signal() wakes the waiter while holding the condition's mutex, and wait() cannot return
        // without that mutex, so the unlock is the last use the signaller makes of the condition.
        target->signal();
        waiter.join();
    }
}

TEST(Thread_attr, initialising_thread_has_number_and_type_zero)
{
    // Checked first because a thread without a record also reads number 0 and THR_NONE; the two
    // expectations below would pass without any record.
    ASSERT_NE(Thread_attr::get(), nullptr);
    EXPECT_EQ(Thread_attr::get_thread_id(), 0);
    EXPECT_EQ(Thread_attr::get_thread_type(), QV::THREAD::THR_NONE);
}

TEST(Thread_attr, a_thread_without_record_reads_number_zero)
{
    // The starting values are ones the calls should not give, so null and 0 afterwards must have
    // come from them. The odd pointer is compared, never followed.
    Thread_attr* record = reinterpret_cast<Thread_attr*>(1);
    std::int32_t id = -7;
    std::int32_t type = -7;
    std::thread foreign([&] {
        record = Thread_attr::get();
        id = Thread_attr::get_thread_id();
        type = Thread_attr::get_thread_type();
    });
    foreign.join();
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(type, QV::THREAD::THR_NONE);
}

TEST(Thread_attr, create_gives_the_calling_thread_the_static_record)
{
    bool created = false;
    std::int32_t id = -1;
    Thread_attr* record = nullptr;
    Thread_attr* after_unregister = reinterpret_cast<Thread_attr*>(1);
    std::thread foreign([&] {
        created = Thread_attr::create();
        id = Thread_attr::get_thread_id();
        record = Thread_attr::get();
        // Unregistering must not free the static record.
        Thread::unregister_thread();
        after_unregister = Thread_attr::get();
    });
    foreign.join();
    EXPECT_TRUE(created);
    EXPECT_EQ(id, 0);
    // The static record is shared: create() on another thread stores the same address that this
    // thread has held since static initialisation.
    EXPECT_EQ(record, Thread_attr::get());
    EXPECT_EQ(after_unregister, nullptr);
    // The initialising thread still has its record.
    EXPECT_EQ(Thread_attr::get_thread_id(), 0);
}

TEST(Thread, runs_run_on_its_own_thread_and_joins)
{
    std::thread::id ran_on;
    Function_thread thread([&] { ran_on = std::this_thread::get_id(); });
    ASSERT_EQ(thread.start(), 0);
    ASSERT_EQ(thread.join(), 0);
    // A default id stands for no thread, so this shows that the body ran at all; the next line
    // shows that it ran elsewhere.
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Thread, consecutive_threads_get_consecutive_numbers)
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    Function_thread a([&] { first = Thread_attr::get_thread_id(); });
    Function_thread b([&] { second = Thread_attr::get_thread_id(); });
    ASSERT_EQ(a.start(), 0);
    ASSERT_EQ(a.join(), 0);
    ASSERT_EQ(b.start(), 0);
    ASSERT_EQ(b.join(), 0);
    EXPECT_GT(first, 0);
    // Joining the first thread before starting the second fixes the order in which they take
    // numbers. The start value depends on which tests ran earlier, so just the difference is
    // checked.
    EXPECT_EQ(second, first + 1);
}

// Runs in a fresh process, so the counter is where static initialisation left it.
void check_first_numbers_in_fresh_process()
{
    std::int32_t first = -1;
    std::int32_t second = -1;
    std::int32_t registered = -1;
    std::int32_t registered_type = -1;
    Function_thread a([&] { first = Thread_attr::get_thread_id(); });
    Function_thread b([&] { second = Thread_attr::get_thread_id(); });
    // Each check leaves with its own exit code, 10 to 14, so a failure of the parent test tells
    // which step went wrong.
    if (a.start() != 0 || a.join() != 0 || b.start() != 0 || b.join() != 0)
        _exit(10);
    std::thread host([&] {
        Thread_attr* record = Thread::register_thread();
        registered = record->m_thread_id;
        registered_type = record->m_thread_type;
        Thread::unregister_thread();
    });
    host.join();
    if (first != 1)
        _exit(11);
    if (second != 2)
        _exit(12);
    if (registered != 3)
        _exit(13);
    // Compares with the number itself, so giving THR_REGISTERED another value fails here although
    // code using the name would still agree with itself.
    if (registered_type != 5)
        _exit(14);
    _exit(0);
}

TEST(Thread_death, first_started_threads_are_numbered_one_and_two_then_a_registered_three)
{
    // This style runs the test program anew for the child, with the counter at its start. A plain
    // fork would inherit the numbers already used up by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_first_numbers_in_fresh_process(), ::testing::ExitedWithCode(0), "");
}

TEST(Thread, numbers_are_unique_when_many_threads_start_at_once)
{
    const int count = 16;
    std::vector<std::int32_t> numbers(count, 0);
    std::vector<std::unique_ptr<Function_thread>> threads;
    for (int i = 0; i < count; ++i) {
        // Each thread writes its own element of a vector that already has its full size, so the
        // writes need no lock.
        threads.emplace_back(
            new Function_thread([&numbers, i] { numbers[i] = Thread_attr::get_thread_id(); }));
    }
    for (auto& thread : threads)
        ASSERT_EQ(thread->start(), 0);
    for (auto& thread : threads)
        ASSERT_EQ(thread->join(), 0);
    std::set<std::int32_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), numbers.size());
    EXPECT_GT(*distinct.begin(), 0);
    // 16 different numbers that span 15 leave no gap, for example 5 to 20. The start order does
    // not matter, and the check holds as long as nothing else takes a number meanwhile.
    EXPECT_EQ(*distinct.rbegin() - *distinct.begin(), count - 1);
}

TEST(Thread, owner_sets_the_thread_type_in_the_record)
{
    Thread_attr* during = nullptr;
    std::int32_t type = -1;
    Function_thread thread([&] {
        during = Thread_attr::get();
        during->m_thread_type = QV::THREAD::THR_CPU_WORKER;
        // Copied while the thread still runs, because its record is freed as soon as run()
        // returns. After the join the pointer is merely compared with null.
        type = Thread_attr::get_thread_type();
    });
    ASSERT_EQ(thread.start(), 0);
    ASSERT_EQ(thread.join(), 0);
    EXPECT_NE(during, nullptr);
    EXPECT_EQ(type, QV::THREAD::THR_CPU_WORKER);
}

TEST(Thread, register_thread_gives_next_number_and_type_five)
{
    std::int32_t before = 0;
    // A started thread reveals the last number handed out, so the registration below must get the
    // one after it.
    Function_thread probe([&] { before = Thread_attr::get_thread_id(); });
    ASSERT_EQ(probe.start(), 0);
    ASSERT_EQ(probe.join(), 0);

    std::int32_t registered = 0;
    std::int32_t type = 0;
    std::int32_t read_back = 0;
    Thread_attr* after = reinterpret_cast<Thread_attr*>(1);
    std::int32_t after_id = -1;
    std::thread host([&] {
        Thread_attr* record = Thread::register_thread();
        registered = record->m_thread_id;
        type = record->m_thread_type;
        read_back = Thread_attr::get_thread_id();
        Thread::unregister_thread();
        after = Thread_attr::get();
        after_id = Thread_attr::get_thread_id();
    });
    host.join();
    EXPECT_EQ(registered, before + 1);
    EXPECT_EQ(type, QV::THREAD::THR_REGISTERED);
    EXPECT_EQ(read_back, registered);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(after_id, 0);
}

TEST(Thread, registering_twice_gives_a_fresh_number)
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::thread host([&] {
        // The number is copied at once because the second registration frees the first record; a
        // kept pointer would dangle. One unregister is then enough, as a single record is left.
        first = Thread::register_thread()->m_thread_id;
        second = Thread::register_thread()->m_thread_id;
        Thread::unregister_thread();
    });
    host.join();
    EXPECT_EQ(second, first + 1);
}

TEST(Thread, exit_ends_the_thread_and_frees_its_record)
{
    std::atomic<bool> before_exit{false};
    std::atomic<bool> after_exit{false};
    Function_thread thread([&] {
        before_exit = true;
        // Does not return, so the cleanup that normally follows run() is skipped; exit() frees the
        // record itself before ending the thread.
        Thread::exit();
        after_exit = true;
    });
    ASSERT_EQ(thread.start(), 0);
    ASSERT_EQ(thread.join(), 0);
    EXPECT_TRUE(before_exit.load());
    EXPECT_FALSE(after_exit.load());
}

TEST(Thread, priority_is_stored_and_starts_at_zero)
{
    Function_thread thread([] {});
    EXPECT_EQ(thread.get_priority(), 0);
    thread.set_priority(-3);
    EXPECT_EQ(thread.get_priority(), -3);
    thread.set_priority(12);
    EXPECT_EQ(thread.get_priority(), 12);
}

TEST(Thread, join_without_start_or_twice_and_second_start_are_refused)
{
    Function_thread thread([] {});
    // The object moves one way, from not started to started to joined. join() is accepted in the
    // middle state alone and start() in the first alone, so a joined object cannot be started
    // again.
    EXPECT_EQ(thread.join(), ESRCH);
    ASSERT_EQ(thread.start(), 0);
    EXPECT_EQ(thread.start(), EBUSY);
    EXPECT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.join(), ESRCH);
    EXPECT_EQ(thread.start(), EBUSY);
}

// Pins the calling thread to the first `count` of its processors for the scope, and gives it
// back what it had.
class Pinned_to_first
{
public:
    explicit Pinned_to_first(int count)
    {
        CPU_ZERO(&m_had);
        CPU_ZERO(&m_pinned);
        if (pthread_getaffinity_np(pthread_self(), sizeof m_had, &m_had) != 0)
            return;
        // Takes the lowest-numbered processors the thread may use: from 2, 5 and 7 with a count of
        // 2 it picks 2 and 5.
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&m_pinned) < count; ++cpu)
            if (CPU_ISSET(cpu, &m_had))
                CPU_SET(cpu, &m_pinned);
        // With fewer processors than asked for, the affinity is left unchanged and done() stays
        // false, which callers must check before relying on the pin.
        m_done = CPU_COUNT(&m_pinned) == count &&
                 pthread_setaffinity_np(pthread_self(), sizeof m_pinned, &m_pinned) == 0;
    }
    ~Pinned_to_first() { pthread_setaffinity_np(pthread_self(), sizeof m_had, &m_had); }
    bool done() const { return m_done; }
    const cpu_set_t& pinned() const { return m_pinned; }

private:
    cpu_set_t m_had;
    cpu_set_t m_pinned;
    bool m_done = false;
};

cpu_set_t processors_of(pthread_t thread)
{
    cpu_set_t set;
    // Cleared first, so a failed query returns an empty set instead of stray bits.
    CPU_ZERO(&set);
    pthread_getaffinity_np(thread, sizeof set, &set);
    return set;
}

// What a made thread saw of its processors: before it settled, where it ran then, and after.
struct Seen_processors {
    cpu_set_t before;
    int ran_on;
    cpu_set_t after;
};

// Makes a thread, moves it, lets it look at its processors and settle, and joins it.
Seen_processors make_moved_thread(const Processors_elsewhere& processors, bool* moved)
{
    // Holds the new thread until the maker has moved it. Otherwise it could settle first, and the
    // later move would then keep it off the maker's processor for good.
    std::promise<void> moved_yet;
    std::shared_future<void> go = moved_yet.get_future().share();
    Seen_processors seen{};
    std::thread made([&seen, go, &processors] {
        go.wait();
        seen.before = processors_of(pthread_self());
        seen.ran_on = sched_getcpu();
        processors.settle();
        seen.after = processors_of(pthread_self());
    });
    *moved = processors.move(made.native_handle());
    moved_yet.set_value();
    // The thread writes its findings into a local variable by reference, so it must end before
    // that is returned.
    made.join();
    return seen;
}

TEST(Processors_elsewhere, a_moved_thread_runs_beside_its_maker_then_takes_back_the_makers_processors)
{
    // Must come before the processors are noted, since noting reads the calling thread's affinity.
    // If processors 0 and 1 are pinned and the maker is on 0, the moved thread is confined to 1
    // and settling gives it both back.
    const Pinned_to_first pin(2);
    if (!pin.done())
        GTEST_SKIP() << "the test needs two processors";
    const Processors_elsewhere processors;
    // The processor noted is the one the maker ran on when it noted them; it may move since.
    bool moved = false;
    const Seen_processors seen = make_moved_thread(processors, &moved);
    ASSERT_TRUE(moved);
    EXPECT_EQ(CPU_COUNT(&seen.before), 1);
    // sched_getcpu() returns -1 on failure, which must not be used as an index into the sets
    // below.
    ASSERT_GE(seen.ran_on, 0);
    EXPECT_TRUE(CPU_ISSET(seen.ran_on, &seen.before));
    EXPECT_TRUE(CPU_ISSET(seen.ran_on, &pin.pinned()));
    cpu_set_t both = pin.pinned();
    EXPECT_TRUE(CPU_EQUAL(&seen.after, &both));
}

TEST(Processors_elsewhere, with_one_processor_the_thread_is_left_where_it_is)
{
    const Pinned_to_first pin(1);
    ASSERT_TRUE(pin.done());
    const Processors_elsewhere processors;
    // Starts as true so that the false checked below has to come from move(). The thread still has
    // the single processor, because a new thread inherits its maker's affinity, and settling sets
    // that same one again.
    bool moved = true;
    const Seen_processors seen = make_moved_thread(processors, &moved);
    EXPECT_FALSE(moved);
    cpu_set_t one = pin.pinned();
    EXPECT_TRUE(CPU_EQUAL(&seen.before, &one));
    EXPECT_TRUE(CPU_EQUAL(&seen.after, &one));
}

} // namespace
