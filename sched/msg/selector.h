// The selector: one event loop that multiplexes file descriptors, timers and callbacks
// signalled from other threads.
//
// The loop, socket and timer operations belong to the loop's thread (or run before the loop
// starts) and take no lock. Deferred callbacks may be signalled and unsignalled from any
// thread; finish() may be called from any thread.
//
// Timers run on the monotonic clock (see sched/time/time.h): their deadlines are monotonic
// readings, so setting the system clock neither stalls them nor fires one delivery for every
// interval it skipped. start_absolute() takes a time of day and converts it.
#ifndef SCHED_MSG_SELECTOR_H
#define SCHED_MSG_SELECTOR_H

#include "base/cont/pqueue_intr.h"
#include "base/thread/thread.h"
#include "sched/event/event.h"
#include "sched/time/time.h"

#include <poll.h>

#include <atomic>
#include <cstdint>

namespace QV {
namespace MSG {

class Selector_impl;

struct Selector_statistics {
    std::uint64_t nr_of_loops = 0;
    std::uint64_t nr_of_timers = 0;
    std::uint64_t nr_of_socket_events = 0;
    std::uint64_t nr_of_deferred_callbacks = 0;
};

class Socket;

class Selector {
public:
    virtual ~Selector() {}
    // Runs iterations until finish() was called.
    virtual void loop() = 0;
    // Ends the loop at the start of its next iteration; any thread.
    virtual void finish() = 0;
    // Polls one socket for readability (or writability) for at most timeout seconds
    // (negative: no limit). True when it became ready. Delivers nothing.
    virtual bool wait(Socket* socket, bool for_read, TIME::Time timeout) = 0;
    virtual Selector_statistics get_statistics() = 0;
};

// A one-shot or periodic timer on a selector. The owner sets the callback (owned) and the
// selector, then starts it.
class Timer {
public:
    Timer();
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Deletes a callback set before.
    void set_callback(EVENT::Event0_base* callback);
    // Ignored when null.
    void set_selector(Selector_impl* selector);

    // Due `delay` seconds after the selector's cached clock reading; periodic when interval
    // is above 0. Restarting a running timer re-queues it.
    void start(TIME::Time delay, TIME::Time interval = 0.0);
    // Due at the time of day `time`.
    void start_absolute(TIME::Time time, TIME::Time interval = 0.0);
    void stop();
    bool is_started() const { return m_started; }
    // The deadline, on the monotonic clock.
    TIME::Time get_timeout() const { return m_deadline; }
    TIME::Time get_interval() const { return m_interval; }

    static int compare(const Timer* a, const Timer* b);
    void deliver();

    CONT::Pqueue_link<Timer> m_link;

private:
    friend class Selector_impl;
    void queue_at(TIME::Time deadline, TIME::Time interval);

    TIME::Time m_deadline;
    TIME::Time m_interval;
    bool m_started;
    Selector_impl* m_selector;
    EVENT::Event0_base* m_callback;
};

// A callback that any thread may signal; the selector's thread delivers it once per signal
// that found it unsignalled, oldest signal first.
class Deferred_callback {
public:
    explicit Deferred_callback(Selector_impl* selector = nullptr);
    ~Deferred_callback();
    Deferred_callback(const Deferred_callback&) = delete;
    Deferred_callback& operator=(const Deferred_callback&) = delete;

    void set_selector(Selector_impl* selector) { m_selector = selector; }
    Selector_impl* get_selector() const { return m_selector; }
    // Deletes a callback set before.
    void set_callback(EVENT::Event0_base* callback);

    void signal();
    void unsignal();
    bool is_signalled() const;
    void deliver();

private:
    friend class Selector_impl;
    Deferred_callback* m_prev;
    Deferred_callback* m_next;
    Selector_impl* m_selector;
    EVENT::Event0_base* m_callback;
    // Changed under the selector's lock; atomic so that is_signalled() may read it anywhere.
    std::atomic<bool> m_signalled;
};

// A file descriptor on a selector with read and write callbacks (owned).
class Socket {
public:
    // A null selector means the process-wide default one.
    explicit Socket(Selector_impl* selector = nullptr);
    // Closes a held descriptor and unregisters it; deletes both callbacks.
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Unregisters a held descriptor (without closing it), then registers fd when >= 0.
    // Registration clears the observed events. False when the selector's table is full; the
    // socket then holds no descriptor.
    bool set_fd(int fd);
    int get_fd() const { return m_fd; }
    Selector_impl* get_selector() const { return m_selector; }
    std::uint32_t get_index() const { return m_index; }

    void set_read_callback(EVENT::Event0_base* callback);
    void set_write_callback(EVENT::Event0_base* callback);
    void enable_read_callback();
    void disable_read_callback();
    void enable_write_callback();
    void disable_write_callback();
    void deliver_read_event();
    void deliver_write_event();

    // Raise the socket's buffer to `size` bytes or as near as the system allows; a size of
    // 0 or less does nothing.
    void set_send_buffer_size(long size);
    void set_receive_buffer_size(long size);

private:
    friend class Selector_impl;
    Selector_impl* m_selector;
    EVENT::Event0_base* m_read_callback;
    EVENT::Event0_base* m_write_callback;
    int m_fd;
    std::uint32_t m_index;
};

class Selector_impl : public Selector {
public:
    // Entries of the socket and poll tables; the wake-up pipe takes two.
    static const std::uint32_t MAX_SOCKETS = 1024;
    static const int OBSERVE_READ = 1;
    static const int OBSERVE_WRITE = 4;

    Selector_impl();
    ~Selector_impl() override;

    void loop() override;
    void finish() override;
    bool wait(Socket* socket, bool for_read, TIME::Time timeout) override;
    Selector_statistics get_statistics() override;

    // One iteration of the loop; for tests that drive a selector step by step.
    void run_once();
    // Whether the caller is this selector's callbacks, run by its loop: what they signal is
    // delivered before the loop waits again.
    bool is_delivering() const;
    // Whether loop() runs on some thread; any thread. Once it turns false after a loop, the
    // loop's thread touches no timer or socket again, so their owners may take them back
    // from their own threads.
    bool is_looping() const { return m_looping.load(std::memory_order_acquire); }

    // False (with a logged error) when the table is full.
    bool register_socket(Socket* socket);
    void unregister_socket(Socket* socket);
    std::uint32_t get_socket_count() const { return m_nr_of_sockets; }
    Socket* get_socket(std::uint32_t index) const
    {
        return index < m_nr_of_sockets ? m_sockets[index].socket : nullptr;
    }
    int get_observed(std::uint32_t index) const
    {
        return index < m_nr_of_sockets ? m_sockets[index].flags : 0;
    }
    void observe_read(Socket* socket);
    void unobserve_read(Socket* socket);
    void observe_write(Socket* socket);
    void unobserve_write(Socket* socket);

    void add_timer(Timer* timer);
    void remove_timer(Timer* timer);
    std::uint32_t get_timer_count() const { return m_timers.size(); }

    void add_deferred_callback(Deferred_callback* callback);
    // From another thread than the loop's, also waits until a delivery of it in progress ended.
    void remove_deferred_callback(Deferred_callback* callback);

    // The poll timeout of the next iteration in ms; -1 for no limit.
    int next_poll_timeout();

    // The process-wide default selector, created on first call.
    static Selector_impl* get_singleton();

private:
    struct Socket_entry {
        Socket* socket;
        int flags;
    };

    void read_callback();
    void wake_up();
    void deliver_timers();
    void deliver_deferred_callbacks();

    CONT::Pqueue_intr<Timer, &Timer::compare, &Timer::m_link> m_timers;
    Deferred_callback* m_deferred_tail; // oldest
    Deferred_callback* m_deferred_head; // newest
    // The callback the loop delivers right now (under m_lock).
    Deferred_callback* m_delivering = nullptr;
    std::atomic<std::uint64_t> m_nr_of_deferred;
    Socket_entry m_sockets[MAX_SOCKETS];
    THREAD::Lock m_lock;
    Socket m_pipe_write;
    Socket m_pipe_read;
    std::atomic<bool> m_finish;
    std::atomic<bool> m_looping{false};
    Selector_statistics m_statistics;
    std::uint32_t m_nr_of_sockets;
    pollfd m_poll[MAX_SOCKETS];
};

} // namespace MSG
} // namespace QV

#endif
