/*
 * Drives the selector through timers, deferred callbacks and sockets, mostly one run_once at a
 * time so that deliveries can be counted exactly. Counter objects record deliveries and may run an
 * action inside them, which is how restarting, stopping and signalling from a callback are tested.
 * Negative delays give deadlines that have already passed, so an iteration need not wait for them.
 * The cached monotonic time is often refreshed before a timer starts, because deadlines are
 * computed from it. Tests with a second thread check that signal and finish wake a blocked loop
 * and that unsignal waits for a running delivery.
 */
#include "sched/msg/msg_module.h"
#include "sched/msg/selector.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using QV::MSG::Deferred_callback;
using QV::MSG::Selector_impl;
using QV::MSG::Socket;
using QV::MSG::Timer;

// Counts deliveries; optionally runs an action on each.
class Counter {
public:
    // The count goes up before the action runs, so an action can test for hits == 1 to do
    // something on the first delivery only.
    void hit()
    {
        ++hits;
        if (action)
            action();
    }
    std::atomic<int> hits{0};
    std::function<void()> action;
};

// The event refers to the counter by pointer, so the counter must live as long as deliveries can
// happen.
QV::EVENT::Event0<Counter>* event(Counter* counter)
{
    return new QV::EVENT::Event0<Counter>(counter, &Counter::hit);
}

// A selector with one timer that counts its deliveries.
class One_timer : public ::testing::Test {
protected:
    One_timer()
    {
        timer.set_callback(event(&counter));
        timer.set_selector(&selector);
    }

    // Members are destroyed in reverse order: the timer goes first, while the selector it is
    // registered with and the counter it reports to still exist.
    Selector_impl selector;
    Counter counter;
    Timer timer;
};

TEST_F(One_timer, periodic_timer_blocked_for_2_2_seconds_fires_four_times_on_its_grid)
{
    // Refreshing the cache fixes the base that start adds its delay to, which is why the deadline
    // can be compared for exact equality.
    const double t0 = QV::TIME::get_cached_monotonic_time(true);
    timer.start(0.5, 0.5);
    EXPECT_EQ(timer.get_timeout().get_seconds(), t0 + 0.5);
    // The deadlines at 0.5, 1.0, 1.5 and 2.0 pass during the sleep, giving four deliveries in one
    // iteration. The next one stays on the grid at 2.5 instead of moving to 2.2 + 0.5.
    QV::TIME::sleep(2.2);
    selector.run_once();
    EXPECT_EQ(counter.hits, 4);
    EXPECT_EQ(selector.get_statistics().nr_of_timers, 4u);
    EXPECT_EQ(selector.get_statistics().nr_of_loops, 1u);
    EXPECT_TRUE(timer.is_started());
    EXPECT_DOUBLE_EQ(timer.get_timeout().get_seconds(), t0 + 2.5);
}

TEST(Selector_timer, passed_deadline_polls_for_one_millisecond_and_future_one_waits)
{
    Selector_impl selector;
    // With no timer queued the result is -1, which poll takes as waiting without limit.
    EXPECT_EQ(selector.next_poll_timeout(), -1);
    Timer late, soon;
    late.set_selector(&selector);
    soon.set_selector(&selector);
    QV::TIME::get_cached_monotonic_time(true);
    soon.start(10.0);
    const int wait = selector.next_poll_timeout();
    // The result is in milliseconds. The lower bound leaves room for time that passes between
    // start and the query.
    EXPECT_GT(wait, 9000);
    EXPECT_LE(wait, 10000);
    late.start(-1.0);
    // The earliest deadline decides, and one already passed gives 1 rather than 0 or a negative
    // number, which poll would take as no limit.
    EXPECT_EQ(selector.next_poll_timeout(), 1);
    EXPECT_EQ(selector.get_timer_count(), 2u);
    late.stop();
    soon.stop();
    EXPECT_EQ(selector.get_timer_count(), 0u);
    EXPECT_EQ(selector.next_poll_timeout(), -1);
}

TEST(Selector_timer, one_shot_is_idle_in_its_callback_and_may_restart_stop_ends_periodic)
{
    Selector_impl selector;
    Timer one_shot, periodic;
    Counter a, b;
    bool idle_in_callback = false;
    // The one-shot timer must be marked idle before its callback runs, so that a start from inside
    // is a fresh one and is not cleared afterwards. The check for the first hit keeps the passed
    // deadline from restarting it again and again.
    a.action = [&] {
        idle_in_callback = !one_shot.is_started();
        if (a.hits == 1)
            one_shot.start(-1.0);
    };
    // Stopping from inside the delivery must also cancel the next interval; otherwise the periodic
    // timer would still be started after the iteration.
    b.action = [&] { periodic.stop(); };
    one_shot.set_callback(event(&a));
    periodic.set_callback(event(&b));
    one_shot.set_selector(&selector);
    periodic.set_selector(&selector);
    QV::TIME::get_cached_monotonic_time(true);
    one_shot.start(-1.0);
    periodic.start(-1.0, 0.001);
    selector.run_once();
    EXPECT_TRUE(idle_in_callback);
    // Restarted inside its callback with a passed deadline: delivered again at once.
    EXPECT_EQ(a.hits, 2);
    EXPECT_EQ(b.hits, 1);
    EXPECT_FALSE(periodic.is_started());
    EXPECT_EQ(selector.get_timer_count(), 0u);
}

TEST(Selector_timer, restarting_requeues_and_timers_come_out_in_deadline_order)
{
    Selector_impl selector;
    std::vector<int> order;
    struct Tagged {
        Timer timer;
        Counter counter;
    };
    // Held by pointer so that a Tagged stays at its address when the vector grows: its event and
    // the selector refer to its members.
    std::vector<std::unique_ptr<Tagged>> timers;
    const double delays[] = {-0.3, -0.1, -0.5, -0.2, -0.4};
    QV::TIME::get_cached_monotonic_time(true);
    for (int i = 0; i < 5; ++i) {
        timers.emplace_back(new Tagged);
        Tagged* t = timers.back().get();
        t->counter.action = [&order, i] { order.push_back(i); };
        t->timer.set_callback(event(&t->counter));
        t->timer.set_selector(&selector);
        t->timer.start(delays[i]);
    }
    // Timer 2 moves from first (-0.5) to last (-0.05). The others follow their delays: 4 (-0.4), 0
    // (-0.3), 3 (-0.2), 1 (-0.1).
    timers[2]->timer.start(-0.05); // now the latest
    // Starting a timer that is already queued moves its entry and does not add a second one.
    EXPECT_EQ(selector.get_timer_count(), 5u);
    selector.run_once();
    EXPECT_EQ(order, (std::vector<int>{4, 0, 3, 1, 2}));
}

// This time of day advances at the pace of the monotonic clock with a large offset, while the
// other source stands still at a fixed value.
double stepped_forward()
{
    return QV::TIME::get_monotonic_time().get_seconds() + 1e9;
}
double stepped_back()
{
    return 1000.0;
}

// Timers used to run on the time of day: a step forward fired one delivery per skipped
// interval, a step back stalled them until the clock caught up again.
TEST(Selector_timer, stepping_the_system_clock_neither_stalls_nor_floods_timers)
{
    for (double (*clock)() : {&stepped_forward, &stepped_back}) {
        Selector_impl selector;
        Counter counter;
        Timer timer;
        timer.set_callback(event(&counter));
        timer.set_selector(&selector);
        QV::TIME::get_cached_monotonic_time(true);
        timer.start(0.02, 0.02);
        // Replaced after the start, so the time of day changes while a deadline is pending.
        QV::TIME::set_time_of_day_source(clock);
        const double end = QV::TIME::get_monotonic_time() + 0.2;
        while (QV::TIME::get_monotonic_time() < end)
            selector.run_once();
        // The source is set outside the selector and would outlast this round, so it is reset
        // before the next round or another test reads the time.
        QV::TIME::set_time_of_day_source(nullptr);
        // 0.2 seconds at 0.02 each make about 10 deliveries. The lower bound tolerates a slow
        // host, the upper one allows for a last iteration that runs past the end.
        EXPECT_GE(counter.hits, 5);
        EXPECT_LE(counter.hits, 11);
    }
}

// An interval too small to move a deadline once added kept the loop delivering forever.
TEST_F(One_timer, an_interval_too_small_to_move_the_deadline_ends_the_iteration)
{
    QV::TIME::get_cached_monotonic_time(true);
    // Adding 1e-300 to a clock value leaves the double unchanged, so stepping by the interval
    // could never get past the current time. One delivery is expected, with the timer still
    // started and its deadline no longer in the past.
    timer.start(-0.001, 1e-300);
    selector.run_once();
    EXPECT_GE(counter.hits, 1);
    EXPECT_TRUE(timer.is_started());
    EXPECT_GE(timer.get_timeout().get_seconds(), QV::TIME::get_cached_monotonic_time().get_seconds());
    EXPECT_EQ(counter.hits, 1);
}

TEST_F(One_timer, absolute_start_takes_a_time_of_day)
{
    // The start takes a time of day, but get_timeout reports the deadline on the monotonic clock.
    // The tolerance of 20 ms covers the time between reading the two clocks.
    timer.start_absolute(QV::TIME::get_time() + 0.05);
    const double due = timer.get_timeout();
    EXPECT_NEAR(due, QV::TIME::get_monotonic_time() + 0.05, 0.02);
    while (counter.hits == 0)
        selector.run_once();
    EXPECT_GT(QV::TIME::get_monotonic_time().get_seconds(), due);
}

TEST(Selector_deferred, three_signals_before_the_loop_deliver_once)
{
    Selector_impl selector;
    Counter counter;
    Deferred_callback callback(&selector);
    callback.set_callback(event(&counter));
    callback.signal();
    callback.signal();
    callback.signal();
    EXPECT_TRUE(callback.is_signalled());
    selector.run_once();
    EXPECT_EQ(counter.hits, 1);
    EXPECT_FALSE(callback.is_signalled());
    EXPECT_EQ(selector.get_statistics().nr_of_deferred_callbacks, 1u);
    // Unsignalled before the loop runs: nothing.
    callback.signal();
    callback.unsignal();
    // Gives the iteration a deadline that has passed; with the signal withdrawn there may be
    // nothing else to end its wait.
    Timer wake;
    wake.set_selector(&selector);
    wake.start(-1.0);
    selector.run_once();
    EXPECT_EQ(counter.hits, 1);
}

TEST(Selector_deferred, signals_are_delivered_oldest_first_and_may_signal_again)
{
    Selector_impl selector;
    std::vector<int> order;
    std::mutex order_lock;
    Counter first, second;
    Deferred_callback a(&selector), b(&selector);
    first.action = [&] {
        std::lock_guard<std::mutex> guard(order_lock);
        order.push_back(1);
    };
    second.action = [&] {
        std::lock_guard<std::mutex> guard(order_lock);
        order.push_back(2);
        // The second signal goes behind a, which is already waiting, hence the order 2, 1, 2.
        // Limiting it to the first hit lets the iteration end.
        if (second.hits == 1)
            b.signal();
    };
    a.set_callback(event(&first));
    b.set_callback(event(&second));
    // Joining each thread before starting the next fixes the order of the signals, b before a.
    std::thread one([&] { b.signal(); });
    one.join();
    std::thread two([&] { a.signal(); });
    two.join();
    selector.run_once();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2}));
}

TEST(Selector_loop, blocks_until_another_thread_signals_or_finishes)
{
    Selector_impl selector;
    Counter counter;
    Deferred_callback callback(&selector);
    counter.action = [&] { selector.finish(); };
    callback.set_callback(event(&counter));
    std::thread signaller([&] {
        // The pause gives the loop time to block first, so that the signal has to wake it.
        QV::TIME::sleep(0.05);
        callback.signal();
    });
    selector.loop();
    signaller.join();
    EXPECT_EQ(counter.hits, 1);

    Selector_impl other;
    // Nothing is signalled here: finish must itself wake the blocked loop.
    std::thread finisher([&] {
        QV::TIME::sleep(0.05);
        other.finish();
    });
    other.loop();
    finisher.join();
    // The flag stays: a later loop returns at once.
    other.loop();
    EXPECT_GE(other.get_statistics().nr_of_loops, 1u);
}

int socket_pair(int fds[2])
{
    return socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
}

TEST(Selector_socket, unregistering_index_3_of_6_moves_the_last_entry_there)
{
    Selector_impl selector;
    ASSERT_EQ(selector.get_socket_count(), 2u); // the wake-up pipe
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < 4; ++i) {
        sockets.emplace_back(new Socket(&selector));
        ASSERT_TRUE(sockets.back()->set_fd(open("/dev/null", O_RDONLY)));
    }
    ASSERT_EQ(selector.get_socket_count(), 6u);
    // The wake-up pipe holds indexes 0 and 1, so the four sockets get 2 to 5: sockets[1] sits at 3
    // and sockets[3] at 5.
    Socket* moved = sockets[3].get();
    ASSERT_EQ(moved->get_index(), 5u);
    // Enabled before the move, so the test can tell whether the observed events travel with the
    // entry.
    moved->enable_write_callback();
    moved->enable_read_callback();
    // Destroying the socket unregisters it, and the last entry, 5, fills the gap. Its stored index
    // must change to 3 as well, or later calls through that socket would address the wrong entry.
    sockets[1].reset(); // index 3
    EXPECT_EQ(selector.get_socket_count(), 5u);
    EXPECT_EQ(moved->get_index(), 3u);
    EXPECT_EQ(selector.get_socket(3), moved);
    EXPECT_EQ(selector.get_observed(3), Selector_impl::OBSERVE_READ | Selector_impl::OBSERVE_WRITE);
}

TEST(Selector_socket, readable_and_writable_gets_only_its_read_event)
{
    Selector_impl selector;
    int fds[2];
    ASSERT_EQ(socket_pair(fds), 0);
    Socket mine(&selector), peer(&selector);
    ASSERT_TRUE(mine.set_fd(fds[0]));
    ASSERT_TRUE(peer.set_fd(fds[1]));
    Counter reads, writes;
    mine.set_read_callback(event(&reads));
    mine.set_write_callback(event(&writes));
    mine.enable_read_callback();
    mine.enable_write_callback();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    selector.run_once();
    EXPECT_EQ(reads.hits, 1);
    // The socket is writable as well, but while input is waiting the read event takes precedence
    // in that iteration.
    EXPECT_EQ(writes.hits, 0);
    char c;
    // Draining the byte ends readability, so the next iteration gets to the write event.
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    selector.run_once();
    EXPECT_EQ(writes.hits, 1);
    mine.disable_write_callback();
    mine.disable_read_callback();
    // The flag selects readiness for reading when true and for writing when false. The peer's
    // buffer has room, so writing is possible, while reading finds nothing and times out.
    EXPECT_TRUE(selector.wait(&mine, false, 0.1));
    EXPECT_FALSE(selector.wait(&mine, true, 0.01));
    EXPECT_GE(selector.get_statistics().nr_of_socket_events, 2u);
}

TEST(Selector_socket, a_full_table_refuses_with_an_error)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Selector_impl selector;
    std::vector<std::unique_ptr<Socket>> sockets;
    const int fd = open("/dev/null", O_RDONLY);
    // Counting starts at 2 because the wake-up pipe takes two entries. Every socket gets its own
    // duplicate, so the process must be allowed that many open descriptors.
    for (std::uint32_t i = 2; i < Selector_impl::MAX_SOCKETS; ++i) {
        sockets.emplace_back(new Socket(&selector));
        ASSERT_TRUE(sockets.back()->set_fd(dup(fd)));
    }
    Socket extra(&selector);
    EXPECT_FALSE(extra.set_fd(fd));
    EXPECT_EQ(extra.get_fd(), -1);
    // A refused descriptor is not taken over, as the -1 above shows, so closing it remains up to
    // the caller.
    close(fd);
    EXPECT_TRUE(log.contains("too many sockets"));
}

TEST(Selector_socket, buffer_sizes)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    int fds[2];
    ASSERT_EQ(socket_pair(fds), 0);
    Selector_impl selector;
    Socket s(&selector), peer(&selector);
    s.set_fd(fds[0]);
    peer.set_fd(fds[1]);
    // Zero and negative sizes are ignored silently; neither may log anything.
    s.set_send_buffer_size(0);
    s.set_receive_buffer_size(-5);
    EXPECT_TRUE(log.empty());
    s.set_send_buffer_size(65536);
    EXPECT_FALSE(log.contains("send buffer"));
    // Far above any system limit: limited with a warning, and the search ends.
    s.set_receive_buffer_size(1L << 40);
    EXPECT_TRUE(log.contains("Could not set receive buffer size to requested value"));
}

TEST(Msg_module, creates_selectors)
{
    QV::SYSTEM::Access_module<QV::MSG::Msg_module> module;
    // Asserted because the module is used through the accessor right after.
    ASSERT_TRUE(module.bind());
    std::unique_ptr<Selector_impl> selector(module->create_selector());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->get_socket_count(), 2u);
}

// What a callback of the loop signals is delivered in the same iteration, and no wake-up is
// left behind for it: the next iteration waits for what is due next instead of spinning once.
TEST(Selector_deferred, a_signal_from_a_callback_is_delivered_at_once_and_leaves_no_wake_up)
{
    Selector_impl selector;
    Counter signalled, first, later;
    Deferred_callback callback(&selector);
    callback.set_callback(event(&signalled));
    bool inside = false;
    first.action = [&] {
        inside = selector.is_delivering();
        callback.signal();
    };
    Timer now, next;
    now.set_selector(&selector);
    now.set_callback(event(&first));
    now.start(-1.0);
    selector.run_once();
    EXPECT_EQ(first.hits, 1);
    EXPECT_TRUE(inside);
    EXPECT_EQ(signalled.hits, 1);
    EXPECT_FALSE(selector.is_delivering());
    next.set_selector(&selector);
    next.set_callback(event(&later));
    // Gives the second iteration something to wait for. A byte left over from the signal would end
    // the wait early and be counted as a socket event.
    next.start(0.05);
    selector.run_once();
    // Woken by no byte on the wake-up pipe (the only socket here).
    EXPECT_EQ(selector.get_statistics().nr_of_socket_events, 0u);
    EXPECT_EQ(signalled.hits, 1);
}

// Whoever unsignals a callback from another thread is about to take down what it works on
// (its owner is being destroyed): a delivery already running on the loop ends first.
TEST(Selector_deferred, an_unsignal_from_another_thread_waits_for_a_delivery_in_progress)
{
    Selector_impl selector;
    Counter counter;
    std::atomic<bool> entered{false}, unsignalling{false}, finished{false};
    counter.action = [&] {
        entered = true;
        // The limit turns a missed handshake between the threads into a failed expectation instead
        // of a test that hangs.
        const double end = QV::TIME::get_monotonic_time().get_seconds() + 10.0;
        while (!unsignalling && QV::TIME::get_monotonic_time().get_seconds() < end)
            std::this_thread::yield();
        // Long enough for the other thread to be inside its unsignal.
        QV::TIME::sleep(0.2);
        // Set as the last step of the delivery, so reading it as true after unsignal shows that
        // the call waited for the end.
        finished = true;
    };
    Deferred_callback callback(&selector);
    callback.set_callback(event(&counter));
    std::thread loop([&] { selector.run_once(); });
    // It does not matter whether the loop thread is already waiting: the signal either wakes it or
    // is found when its iteration starts.
    callback.signal();
    const double end = QV::TIME::get_monotonic_time().get_seconds() + 10.0;
    while (!entered && QV::TIME::get_monotonic_time().get_seconds() < end)
        std::this_thread::yield();
    ASSERT_TRUE(entered);
    // Must come before unsignal: the callback spins on this flag, and unsignal does not return
    // until the callback has ended.
    unsignalling = true;
    callback.unsignal();
    EXPECT_TRUE(finished);
    loop.join();
    EXPECT_EQ(counter.hits, 1);
}

} // namespace
