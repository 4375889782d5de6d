// Waiting for the state a threaded test is about, instead of sleeping for a time that a
// loaded machine may not keep to.
//
//   ASSERT_TRUE(QV::THREAD::TESTING::eventually([&] { return done.load() == 32; }));
#pragma once

#include <chrono>
#include <thread>

namespace QV {
namespace THREAD {
namespace TESTING {

// Looks at `reached` until it answers true, giving the processor away between looks. False
// when it still answers false after `limit`: only a fault makes a wait run that long, so a
// slow machine delays the answer and never changes it.
template <class Predicate>
bool eventually(Predicate reached, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace TESTING
} // namespace THREAD
} // namespace QV
