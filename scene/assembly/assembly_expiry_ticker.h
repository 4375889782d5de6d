// The assembly module's expiry clock: a periodic timer that lives on a message selector's
// thread, although the host that starts and stops it may run on any other.
//
// A selector's timers belong to its loop's thread and take no lock, so the ticker never
// touches its timer from the caller's thread while that loop runs: it arms and disarms it
// through deferred callbacks, which may be signalled from anywhere, and its destructor waits
// for the disarming (or for the loop to end) before the pass it calls can go away.
#ifndef SCENE_ASSEMBLY_ASSEMBLY_EXPIRY_TICKER_H
#define SCENE_ASSEMBLY_ASSEMBLY_EXPIRY_TICKER_H

#include "sched/msg/selector.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace QV {
namespace ASSEMBLY {

class Expiry_ticker {
public:
    // Calls `pass` on the selector's thread `first` seconds from now and every `interval`
    // seconds after that, until the ticker is destroyed.
    Expiry_ticker(MSG::Selector_impl* selector, std::function<void()> pass, double first,
                  double interval);
    // Returns once the pass can no longer be called.
    ~Expiry_ticker();
    Expiry_ticker(const Expiry_ticker&) = delete;
    Expiry_ticker& operator=(const Expiry_ticker&) = delete;

private:
    // Both run on the selector's thread, or where that thread no longer loops.
    void arm();
    void disarm();
    void tick();

    MSG::Selector_impl* m_selector;
    std::function<void()> m_pass;
    double m_first;
    double m_interval;
    std::unique_ptr<MSG::Timer> m_timer;
    MSG::Deferred_callback m_arm;
    MSG::Deferred_callback m_disarm;
    std::mutex m_lock;
    std::condition_variable m_disarmed_cv;
    bool m_disarmed = false;
};

} // namespace ASSEMBLY
} // namespace QV

#endif
