#include "scene/assembly/assembly_expiry_ticker.h"

#include "sched/event/event.h"

#include <chrono>

namespace QV {
namespace ASSEMBLY {

Expiry_ticker::Expiry_ticker(MSG::Selector_impl* selector, std::function<void()> pass,
                             double first, double interval)
    : m_selector(selector), m_pass(std::move(pass)), m_first(first), m_interval(interval),
      m_arm(selector), m_disarm(selector)
{
    m_arm.set_callback(new EVENT::Event0<Expiry_ticker>(this, &Expiry_ticker::arm));
    m_disarm.set_callback(new EVENT::Event0<Expiry_ticker>(this, &Expiry_ticker::disarm));
    // A loop that has not started yet delivers the arming when it does.
    if (m_selector->is_delivering())
        arm();
    else
        m_arm.signal();
}

Expiry_ticker::~Expiry_ticker()
{
    // An arming not yet delivered never will be; one being delivered ends first.
    m_arm.unsignal();
    if (m_selector->is_delivering()) {
        disarm();
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    // An armed timer means the loop ran the arming: it is the loop's to take down.
    if (m_timer && m_selector->is_looping()) {
        lock.unlock();
        m_disarm.signal();
        lock.lock();
        // A loop told to finish may end without delivering the disarming: once it no
        // longer loops, the timer is this thread's to take back.
        while (!m_disarmed && m_selector->is_looping())
            m_disarmed_cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    m_disarm.unsignal();
    disarm();
}

void Expiry_ticker::arm()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_disarmed || m_timer)
        return;
    m_timer.reset(new MSG::Timer);
    m_timer->set_callback(new EVENT::Event0<Expiry_ticker>(this, &Expiry_ticker::tick));
    m_timer->set_selector(m_selector);
    m_timer->start(m_first, m_interval);
}

void Expiry_ticker::disarm()
{
    std::unique_ptr<MSG::Timer> timer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_disarmed = true;
        timer = std::move(m_timer);
    }
    timer.reset();
    m_disarmed_cv.notify_all();
}

void Expiry_ticker::tick()
{
    if (m_pass)
        m_pass();
}

} // namespace ASSEMBLY
} // namespace QV
