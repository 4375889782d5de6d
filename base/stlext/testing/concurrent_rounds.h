#ifndef BASE_STLEXT_TESTING_CONCURRENT_ROUNDS_H
#define BASE_STLEXT_TESTING_CONCURRENT_ROUNDS_H

// Test helper: runs the same step on a fixed set of threads in rounds, so that races between
// the threads are tried many times without paying for new threads every round.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace QV {
namespace TESTING {

class Barrier
{
public:
    explicit Barrier(int count) : m_count(count) {}

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned generation = m_generation;
        if (++m_waiting == m_count) {
            m_waiting = 0;
            ++m_generation;
            m_all_arrived.notify_all();
            return;
        }
        m_all_arrived.wait(lock, [&] { return generation != m_generation; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_all_arrived;
    const int m_count;
    int m_waiting = 0;
    unsigned m_generation = 0;
};

// For each round: prepare(round) on the calling thread, then step(thread) on every thread at
// about the same moment, then verify(round) on the calling thread once all steps are done.
inline void run_in_rounds(int thread_count, int rounds, const std::function<void(int)>& prepare,
                          const std::function<void(int)>& step,
                          const std::function<void(int)>& verify)
{
    Barrier barrier(thread_count + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                barrier.wait();
                step(t);
                barrier.wait();
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        prepare(round);
        barrier.wait();
        barrier.wait();
        verify(round);
    }
    for (std::thread& thread : threads)
        thread.join();
}

// Runs body(thread) once on each of `thread_count` threads, started together.
inline void run_together(int thread_count, const std::function<void(int)>& body)
{
    run_in_rounds(
        thread_count, 1, [](int) {}, body, [](int) {});
}

} // namespace TESTING
} // namespace QV

#endif
