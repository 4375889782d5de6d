// Two threads write one counter without a lock. The ThreadSanitizer build runs this as a test
// that must fail: it shows that a data race fails the test command.
//
// Both threads write while both are alive: relaxed atomics order nothing for the sanitizer,
// yet hold each thread until the other has started and until it has finished writing. Left to
// the scheduler, one thread could finish before the other started, and the race went unseen
// in about one run in twenty. The counter is volatile so that every write stays a write of its
// own: folded into one addition per thread, the race still went unseen about once in a hundred.
#include <atomic>
#include <thread>

namespace {
volatile int counter = 0;
std::atomic<int> started{0};
std::atomic<int> finished{0};

void wait_for_both(const std::atomic<int>& count)
{
    while (count.load(std::memory_order_relaxed) < 2)
        std::this_thread::yield();
}

void write_beside_the_other()
{
    started.fetch_add(1, std::memory_order_relaxed);
    wait_for_both(started);
    for (int i = 0; i < 100000; ++i)
        counter = counter + 1;
    finished.fetch_add(1, std::memory_order_relaxed);
    wait_for_both(finished);
}
} // namespace

int main()
{
    std::thread other(write_beside_the_other);
    write_beside_the_other();
    other.join();
    return 0;
}
