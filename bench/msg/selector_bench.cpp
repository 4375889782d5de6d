// Selector wake-ups per second, side by side with a bare epoll loop doing the same work: a
// byte into a pipe wakes the waiting loop, which drains the pipe and runs one callback.
// Measured on one thread (signal, then one loop iteration) and across two threads (the
// caller signals and waits until the loop thread has run the callback). The ratios
// (selector / epoll) are printed at the end.
#include "bench/ratio_reporter.h"
#include "sched/msg/selector.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

class Counter {
public:
    void hit() { count.fetch_add(1, std::memory_order_release); }
    std::atomic<std::uint64_t> count{0};
};

void wait_until(const std::atomic<std::uint64_t>& count, std::uint64_t target)
{
    while (count.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

void selector_wakeups_one_thread(benchmark::State& state)
{
    QV::MSG::Selector_impl selector;
    Counter counter;
    QV::MSG::Deferred_callback callback(&selector);
    callback.set_callback(new QV::EVENT::Event0<Counter>(&counter, &Counter::hit));
    for (auto _ : state) {
        callback.signal();
        selector.run_once();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(selector_wakeups_one_thread);

// The peer: what a user would write by hand with epoll.
struct Epoll_loop {
    Epoll_loop()
    {
        if (pipe(fds) != 0)
            std::abort();
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        epoll = epoll_create1(0);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fds[0];
        epoll_ctl(epoll, EPOLL_CTL_ADD, fds[0], &event);
    }
    ~Epoll_loop()
    {
        close(fds[0]);
        close(fds[1]);
        close(epoll);
    }
    void signal()
    {
        const char zero = 0;
        if (write(fds[1], &zero, 1) < 0) {
        }
    }
    // One iteration: wait, drain, deliver.
    bool run_once(void (*callback)(Counter*), Counter* counter)
    {
        epoll_event events[8];
        const int n = epoll_wait(epoll, events, 8, -1);
        for (int i = 0; i < n; ++i) {
            char buffer[1024];
            while (read(events[i].data.fd, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
            }
        }
        if (stop.load(std::memory_order_acquire))
            return false;
        callback(counter);
        return true;
    }
    int fds[2];
    int epoll;
    std::atomic<bool> stop{false};
};

void hit(Counter* counter)
{
    counter->hit();
}

void epoll_wakeups_one_thread(benchmark::State& state)
{
    Epoll_loop loop;
    Counter counter;
    for (auto _ : state) {
        loop.signal();
        loop.run_once(&hit, &counter);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(epoll_wakeups_one_thread);

void selector_wakeups_two_threads(benchmark::State& state)
{
    QV::MSG::Selector_impl selector;
    Counter counter;
    QV::MSG::Deferred_callback callback(&selector);
    callback.set_callback(new QV::EVENT::Event0<Counter>(&counter, &Counter::hit));
    std::thread loop([&] { selector.loop(); });
    std::uint64_t expected = 0;
    for (auto _ : state) {
        callback.signal();
        wait_until(counter.count, ++expected);
    }
    selector.finish();
    loop.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(selector_wakeups_two_threads)->UseRealTime();

void epoll_wakeups_two_threads(benchmark::State& state)
{
    Epoll_loop loop;
    Counter counter;
    std::thread runner([&] {
        while (loop.run_once(&hit, &counter)) {
        }
    });
    std::uint64_t expected = 0;
    for (auto _ : state) {
        loop.signal();
        wait_until(counter.count, ++expected);
    }
    loop.stop.store(true, std::memory_order_release);
    loop.signal();
    runner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(epoll_wakeups_two_threads)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    vesk_bench::Figure_reporter reporter;
    return vesk_bench::run_specified(argc, argv, reporter, {}, [&] {
        reporter.print_ratio("selector_wakeups_one_thread", "epoll_wakeups_one_thread", 42, 40);
        reporter.print_ratio("selector_wakeups_two_threads/real_time", "epoll_wakeups_two_threads/real_time",
                             42, 40);
    });
}
