/*
 * Runs an event loop over poll(): each iteration waits for a ready descriptor or the earliest
 * timer, then delivers socket events, due timers and deferred callbacks, in that order. Timers,
 * sockets and deferred callbacks point to their selector and enter or leave its queue, tables and
 * list through it. Only the deferred list is guarded by the lock; a signal from outside the loop
 * also writes a byte to a pipe that the loop polls, which ends a wait early. A descriptor must be
 * set before its events can be enabled, and a selector must outlive what is still attached to it.
 */
#include "sched/msg/selector.h"

#include "base/log/log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace QV {
namespace MSG {

namespace {

// The selector's own clock reading; timers that start before any loop iteration has read
// the clock read it themselves.
TIME::Time cached_clock()
{
    TIME::Time now = TIME::get_cached_monotonic_time(false);
    if (now.get_seconds() == 0.0)
        now = TIME::get_cached_monotonic_time(true);
    return now;
}

// The selector whose iteration runs on this thread, if any.
thread_local const Selector_impl* t_delivering = nullptr;

void log_error(int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_MSG, LOG::ILogger::NET, number, "%s", text);
}

} // namespace

// --- timer ----------------------------------------------------------------------------

Timer::Timer()
    : m_deadline(0.0), m_interval(0.0), m_started(false), m_selector(nullptr), m_callback(nullptr)
{
}

Timer::~Timer()
{
    stop();
    delete m_callback;
}

void Timer::set_callback(EVENT::Event0_base* callback)
{
    if (callback != m_callback)
        delete m_callback;
    m_callback = callback;
}

void Timer::set_selector(Selector_impl* selector)
{
    if (!selector)
        return;
    // A running timer moves with its deadline unchanged. It has to leave the old queue while
    // m_selector still names that selector, and stop() keeps m_interval for the new one.
    if (m_started && selector != m_selector) {
        const TIME::Time deadline = m_deadline;
        stop();
        m_selector = selector;
        queue_at(deadline, m_interval);
        return;
    }
    m_selector = selector;
}

void Timer::queue_at(TIME::Time deadline, TIME::Time interval)
{
    if (!m_selector)
        m_selector = Selector_impl::get_singleton();
    // The queue is ordered by m_deadline, so the timer is taken out before the deadline changes.
    // Clearing m_started then keeps add_timer() from removing it a second time.
    if (m_started)
        m_selector->remove_timer(this);
    m_started = false;
    m_deadline = deadline;
    m_interval = interval;
    m_selector->add_timer(this);
    m_started = true;
}

void Timer::start(TIME::Time delay, TIME::Time interval)
{
    queue_at(cached_clock().get_seconds() + delay.get_seconds(), interval);
}

void Timer::start_absolute(TIME::Time time, TIME::Time interval)
{
    // A time of day becomes a point on the monotonic clock as far from now as it is from the
    // current time of day.
    const double from_now = time.get_seconds() - TIME::get_time().get_seconds();
    // At time of day 1000 with the monotonic clock at 50, a target of 1005 gives deadline 55. A
    // target already past gives a deadline behind now, due in the next iteration.
    queue_at(TIME::get_monotonic_time().get_seconds() + from_now, interval);
}

void Timer::stop()
{
    if (!m_started)
        return;
    m_selector->remove_timer(this);
    m_started = false;
}

int Timer::compare(const Timer* a, const Timer* b)
{
    if (a->m_deadline.get_seconds() < b->m_deadline.get_seconds())
        return -1;
    if (b->m_deadline.get_seconds() < a->m_deadline.get_seconds())
        return 1;
    return 0;
}

void Timer::deliver()
{
    if (m_callback)
        m_callback->handle();
}

// --- deferred callback ----------------------------------------------------------------

Deferred_callback::Deferred_callback(Selector_impl* selector)
    : m_prev(nullptr), m_next(nullptr), m_selector(selector), m_callback(nullptr),
      m_signalled(false)
{
}

Deferred_callback::~Deferred_callback()
{
    // Called from another thread, this also waits out a delivery in progress, so the callback
    // below is not deleted while it runs.
    if (m_selector)
        m_selector->remove_deferred_callback(this);
    delete m_callback;
}

void Deferred_callback::set_callback(EVENT::Event0_base* callback)
{
    if (callback != m_callback)
        delete m_callback;
    m_callback = callback;
}

void Deferred_callback::signal()
{
    if (m_selector)
        m_selector->add_deferred_callback(this);
}

void Deferred_callback::unsignal()
{
    if (m_selector)
        m_selector->remove_deferred_callback(this);
}

bool Deferred_callback::is_signalled() const
{
    return m_signalled.load(std::memory_order_acquire);
}

void Deferred_callback::deliver()
{
    if (m_callback)
        m_callback->handle();
}

// --- socket ---------------------------------------------------------------------------

Socket::Socket(Selector_impl* selector)
    : m_selector(selector ? selector : Selector_impl::get_singleton()), m_read_callback(nullptr),
      m_write_callback(nullptr), m_fd(-1), m_index(0)
{
}

Socket::~Socket()
{
    if (m_fd >= 0) {
        // set_fd(-1) forgets the descriptor, so it is saved first. The socket leaves the poll
        // table before the close, since the system may give the same number to a new file at once.
        const int fd = m_fd;
        set_fd(-1);
        close(fd);
    }
    delete m_read_callback;
    delete m_write_callback;
}

bool Socket::set_fd(int fd)
{
    // Unregistering goes by m_index and not by the descriptor; registering reads m_fd, so the new
    // value must be stored in between.
    if (m_fd >= 0)
        m_selector->unregister_socket(this);
    m_fd = fd;
    if (fd >= 0 && !m_selector->register_socket(this)) {
        m_fd = -1;
        return false;
    }
    return true;
}

void Socket::set_read_callback(EVENT::Event0_base* callback)
{
    if (callback != m_read_callback)
        delete m_read_callback;
    m_read_callback = callback;
}

void Socket::set_write_callback(EVENT::Event0_base* callback)
{
    if (callback != m_write_callback)
        delete m_write_callback;
    m_write_callback = callback;
}

// These four do nothing while the socket is not registered, so set_fd() comes first.
void Socket::enable_read_callback() { m_selector->observe_read(this); }
void Socket::disable_read_callback() { m_selector->unobserve_read(this); }
void Socket::enable_write_callback() { m_selector->observe_write(this); }
void Socket::disable_write_callback() { m_selector->unobserve_write(this); }

void Socket::deliver_read_event()
{
    if (m_read_callback)
        m_read_callback->handle();
}

void Socket::deliver_write_event()
{
    if (m_write_callback)
        m_write_callback->handle();
}

namespace {

// Asks for `size` bytes and steps down until the system's answer reaches the request. The
// system may clamp the request silently, so the next request starts at the answer rather
// than 1024 bytes lower: stepping from a huge request in 1024-byte steps would never end.
void set_buffer_size(int fd, int option, long size, int number, const char* format)
{
    if (size <= 0 || fd < 0)
        return;
    // setsockopt is given an int, so a larger request is cut to INT_MAX; the warning then reports
    // the cut value.
    const long first = size > INT_MAX ? INT_MAX : size;
    long request = first;
    long obtained = 0;
    for (;;) {
        int value = static_cast<int>(request);
        setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
        int got = 0;
        socklen_t length = sizeof got;
        if (getsockopt(fd, SOL_SOCKET, option, &got, &length) != 0)
            return;
        obtained = got;
        request -= 1024;
        if (obtained < request)
            request = obtained;
        if (obtained >= request || request <= 0)
            break;
    }
    if (obtained < first && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_MSG, LOG::ILogger::NET, number, format, first, obtained);
}

} // namespace

void Socket::set_send_buffer_size(long size)
{
    set_buffer_size(m_fd, SO_SNDBUF, size, 15,
                    "Could not set send buffer size to requested value %ld. Limited value to "
                    "%ld. Please ask an administrator to increase the system limit; see the "
                    "sysctl manual or the installation manual.");
}

void Socket::set_receive_buffer_size(long size)
{
    set_buffer_size(m_fd, SO_RCVBUF, size, 14,
                    "Could not set receive buffer size to requested value %ld. Limited value "
                    "to %ld. Please ask an administrator to increase the system limit; see the "
                    "sysctl manual or the installation manual.");
}

// --- selector -------------------------------------------------------------------------

Selector_impl::Selector_impl()
    : m_deferred_tail(nullptr), m_deferred_head(nullptr), m_nr_of_deferred(0),
      m_pipe_write(this), m_pipe_read(this), m_finish(false), m_nr_of_sockets(0)
{
    // The pipe sockets were built with this selector but no descriptor, so nothing is registered
    // yet; the tables must be clear before set_fd() below fills their first two entries.
    for (std::uint32_t i = 0; i < MAX_SOCKETS; ++i) {
        m_sockets[i].socket = nullptr;
        m_sockets[i].flags = 0;
        m_poll[i].fd = -1;
        m_poll[i].events = 0;
        m_poll[i].revents = 0;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        log_error(1, "cannot create the selector's wake-up pipe");
        return;
    }
    // Both ends are non-blocking: read_callback() reads until the pipe is empty, and a thread that
    // signals must not hang on a full pipe.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    m_pipe_read.set_fd(fds[0]);
    m_pipe_write.set_fd(fds[1]);
    m_pipe_read.set_read_callback(new EVENT::Event0<Selector_impl>(this, &Selector_impl::read_callback));
    m_pipe_read.enable_read_callback();
}

Selector_impl::~Selector_impl()
{
    // The numbers are saved because set_fd(-1) forgets them. After that the member sockets hold no
    // descriptor, so their destructors make no calls into this selector.
    const int read_fd = m_pipe_read.get_fd();
    const int write_fd = m_pipe_write.get_fd();
    m_pipe_read.set_fd(-1);
    m_pipe_write.set_fd(-1);
    if (read_fd >= 0)
        close(read_fd);
    if (write_fd >= 0)
        close(write_fd);
}

Selector_impl* Selector_impl::get_singleton()
{
    static Selector_impl* s_singleton = new Selector_impl;
    return s_singleton;
}

void Selector_impl::read_callback()
{
    char buffer[1024];
    for (;;) {
        // Many signals cost one pass: 1500 waiting bytes are read as 1024 and 476, and the short
        // read ends the loop. The bytes carry no meaning; the work is found in the deferred list
        // and m_finish.
        const ssize_t got = read(m_pipe_read.get_fd(), buffer, sizeof buffer);
        if (got < static_cast<ssize_t>(sizeof buffer))
            break;
    }
}

void Selector_impl::wake_up()
{
    const char zero = 0;
    // A full pipe means the loop is awake anyway.
    const ssize_t written = write(m_pipe_write.get_fd(), &zero, 1);
    (void)written;
}

void Selector_impl::finish()
{
    // Set before the wake-up, so the woken loop finds it. Nothing clears the flag: a later loop()
    // on this selector returns at once.
    m_finish.store(true);
    wake_up();
}

void Selector_impl::loop()
{
    m_looping.store(true, std::memory_order_release);
    while (!m_finish.load())
        run_once();
    m_looping.store(false, std::memory_order_release);
}

int Selector_impl::next_poll_timeout()
{
    Timer* first = m_timers.first();
    if (!first)
        return -1;
    const double ms = (first->m_deadline.get_seconds() -
                       TIME::get_cached_monotonic_time(true).get_seconds()) * 1000.0;
    // Overdue timers and remainders below 1 ms wait 1 ms; the negated test also catches a value
    // that is not a number. Cutting 2.7 to 2 may wake the loop early, and the next iteration then
    // waits for the rest.
    if (!(ms >= 1.0))
        return 1;
    if (ms >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(ms);
}

bool Selector_impl::is_delivering() const
{
    return t_delivering == this;
}

void Selector_impl::run_once()
{
    // Restored on the way out: a callback may drive another selector's iteration.
    struct Delivering {
        const Selector_impl* before;
        explicit Delivering(const Selector_impl* selector) : before(t_delivering)
        {
            t_delivering = selector;
        }
        ~Delivering() { t_delivering = before; }
    } delivering(this);
    ++m_statistics.nr_of_loops;
    const int timeout = next_poll_timeout();
    TIME::update_cached_system_time();
    int ready = poll(m_poll, m_nr_of_sockets, timeout);
    // A failed poll, for instance one interrupted by a signal, counts as nothing ready; timers and
    // deferred callbacks are still served.
    if (ready < 0)
        ready = 0;
    for (std::uint32_t i = 0; i < m_nr_of_sockets && ready > 0; ++i) {
        const int observed = m_sockets[i].flags;
        // The mask uses the events wanted now, so a read or write that an earlier callback of this
        // pass switched off is not delivered. Errors and hang-ups count whether asked for or not.
        const int events = m_poll[i].revents & (m_poll[i].events | POLLPRI | POLLERR | POLLHUP);
        m_poll[i].revents = 0;
        Socket* socket = m_sockets[i].socket;
        // One delivery per socket and iteration, reading first. A socket that is also writable is
        // reported again by the next poll, as long as it stays writable.
        if (events & POLLIN) {
            socket->deliver_read_event();
        } else if (events & POLLOUT) {
            socket->deliver_write_event();
        } else if (events & (POLLPRI | POLLERR | POLLHUP)) {
            if (observed & OBSERVE_READ)
                socket->deliver_read_event();
            else if (observed & OBSERVE_WRITE)
                socket->deliver_write_event();
        } else {
            continue;
        }
        ++m_statistics.nr_of_socket_events;
        --ready;
    }
    TIME::update_cached_system_time();
    deliver_timers();
    deliver_deferred_callbacks();
}

void Selector_impl::deliver_timers()
{
    // One reading: a periodic timer that fell behind is delivered once per missed interval
    // up to now and stays on its grid.
    const double now = TIME::get_cached_monotonic_time(true).get_seconds();
    while (Timer* timer = m_timers.first()) {
        // With deadline 10, interval 1 and now 12.5, the timer is delivered for 10, 11 and 12 and
        // stays queued for 13. A deadline equal to now waits.
        if (!(now > timer->m_deadline.get_seconds()))
            break;
        m_timers.remove(timer);
        timer->m_started = false;
        if (timer->m_interval.get_seconds() > 0.0) {
            double next = timer->m_deadline.get_seconds() + timer->m_interval.get_seconds();
            // An interval too small to move the deadline would keep the loop here forever.
            if (!(next > timer->m_deadline.get_seconds()))
                next = now + timer->m_interval.get_seconds();
            if (!(next > timer->m_deadline.get_seconds()))
                next = now + 1e-3;
            timer->m_deadline = next;
            add_timer(timer);
            timer->m_started = true;
        }
        ++m_statistics.nr_of_timers;
        // Comes last: the queue and m_started are already settled, so the callback may stop or
        // restart this timer. A one-shot timer reads as stopped while its callback runs.
        timer->deliver();
    }
}

void Selector_impl::deliver_deferred_callbacks()
{
    // The counter lets an idle iteration pass without the lock. What is signalled during this loop
    // is delivered in it too, so a callback that signals itself every time keeps sockets and
    // timers waiting.
    while (m_nr_of_deferred.load() != 0) {
        Deferred_callback* callback;
        {
            THREAD::Lock::Block block(&m_lock);
            callback = m_deferred_tail;
            if (!callback)
                return;
            m_deferred_tail = callback->m_next;
            if (m_deferred_tail)
                m_deferred_tail->m_prev = nullptr;
            else
                m_deferred_head = nullptr;
            callback->m_prev = callback->m_next = nullptr;
            m_nr_of_deferred.fetch_sub(1);
            // Cleared before delivery, so a signal that arrives while the callback runs queues it
            // once more and is not lost.
            callback->m_signalled.store(false, std::memory_order_release);
            ++m_statistics.nr_of_deferred_callbacks;
            // Set under the same lock that unlinks it: remove_deferred_callback() finds the
            // callback either still listed or marked as running, never in between.
            m_delivering = callback;
        }
        callback->deliver();
        THREAD::Lock::Block block(&m_lock);
        m_delivering = nullptr;
    }
}

bool Selector_impl::wait(Socket* socket, bool for_read, TIME::Time timeout)
{
    if (!socket || socket->get_fd() < 0)
        return false;
    pollfd one;
    one.fd = socket->get_fd();
    one.events = for_read ? POLLIN : POLLOUT;
    one.revents = 0;
    int ms = -1;
    const double seconds = timeout.get_seconds();
    // 0.25 s gives 250 ms; below 1 ms the result is 0, a poll that returns at once. Failure and
    // time-out both yield false.
    if (seconds >= 0.0)
        ms = seconds * 1000.0 >= static_cast<double>(INT_MAX) ? INT_MAX
                                                               : static_cast<int>(seconds * 1000.0);
    return poll(&one, 1, ms) > 0;
}

Selector_statistics Selector_impl::get_statistics()
{
    return m_statistics;
}

bool Selector_impl::register_socket(Socket* socket)
{
    if (m_nr_of_sockets >= MAX_SOCKETS) {
        log_error(2, "too many sockets on one selector: refusing another one");
        return false;
    }
    const std::uint32_t index = m_nr_of_sockets++;
    m_sockets[index].socket = socket;
    m_sockets[index].flags = 0;
    m_poll[index].fd = socket->get_fd();
    m_poll[index].events = 0;
    m_poll[index].revents = 0;
    socket->m_index = index;
    return true;
}

void Selector_impl::unregister_socket(Socket* socket)
{
    const std::uint32_t index = socket->m_index;
    // m_index starts at 0 and is not reset when a socket leaves, so it may name another socket's
    // entry; only a matching pointer proves the entry is its own.
    if (index >= m_nr_of_sockets || m_sockets[index].socket != socket)
        return;
    const std::uint32_t last = --m_nr_of_sockets;
    // The last entry fills the gap to keep the tables dense for poll(): of 5 sockets, removing
    // index 1 moves entry 4 there and tells that socket its new index. Indexes are therefore not
    // stable.
    if (index != last) {
        m_sockets[index] = m_sockets[last];
        m_poll[index] = m_poll[last];
        m_sockets[index].socket->m_index = index;
    }
    m_sockets[last].socket = nullptr;
    m_sockets[last].flags = 0;
    m_poll[last].fd = -1;
    m_poll[last].events = 0;
    m_poll[last].revents = 0;
}

namespace {
bool listed(Socket* socket, std::uint32_t count, Socket* at_index)
{
    return socket->get_index() < count && at_index == socket;
}
} // namespace

void Selector_impl::observe_read(Socket* socket)
{
    if (!listed(socket, m_nr_of_sockets, get_socket(socket->get_index())))
        return;
    // Flags and poll events change together: poll() needs the events, and run_once() uses the
    // flags to pick a callback for errors.
    m_sockets[socket->get_index()].flags |= OBSERVE_READ;
    m_poll[socket->get_index()].events |= POLLIN;
}

void Selector_impl::unobserve_read(Socket* socket)
{
    if (!listed(socket, m_nr_of_sockets, get_socket(socket->get_index())))
        return;
    m_sockets[socket->get_index()].flags &= ~OBSERVE_READ;
    m_poll[socket->get_index()].events &= ~POLLIN;
}

void Selector_impl::observe_write(Socket* socket)
{
    if (!listed(socket, m_nr_of_sockets, get_socket(socket->get_index())))
        return;
    m_sockets[socket->get_index()].flags |= OBSERVE_WRITE;
    m_poll[socket->get_index()].events |= POLLOUT;
}

void Selector_impl::unobserve_write(Socket* socket)
{
    if (!listed(socket, m_nr_of_sockets, get_socket(socket->get_index())))
        return;
    m_sockets[socket->get_index()].flags &= ~OBSERVE_WRITE;
    m_poll[socket->get_index()].events &= ~POLLOUT;
}

void Selector_impl::add_timer(Timer* timer)
{
    // A timer already queued is taken out first, as its one intrusive link can hold it in one
    // place only. Callers set m_started after this returns.
    if (timer->m_started)
        m_timers.remove(timer);
    m_timers.insert(timer);
}

void Selector_impl::remove_timer(Timer* timer)
{
    if (!timer->m_started)
        return;
    m_timers.remove(timer);
}

void Selector_impl::add_deferred_callback(Deferred_callback* callback)
{
    {
        THREAD::Lock::Block block(&m_lock);
        // Already waiting: the signal that queued it also saw to the wake-up, so repeated signals
        // merge into one delivery.
        if (callback->m_signalled.load(std::memory_order_relaxed))
            return;
        callback->m_next = nullptr;
        // New entries join at m_deferred_head, and m_prev points to the older neighbour; the loop
        // takes from m_deferred_tail, so the oldest goes first.
        callback->m_prev = m_deferred_head;
        if (m_deferred_head)
            m_deferred_head->m_next = callback;
        else
            m_deferred_tail = callback;
        m_deferred_head = callback;
        m_nr_of_deferred.fetch_add(1);
        callback->m_signalled.store(true, std::memory_order_release);
    }
    // A callback of this loop needs no wake-up: the loop delivers what was signalled before
    // it polls again, and a pipe byte would only cost two system calls and an iteration.
    // Others wake it outside the lock: the loop takes the lock right after it wakes, and
    // would otherwise find it still held by this thread's write.
    if (!is_delivering())
        wake_up();
}

void Selector_impl::remove_deferred_callback(Deferred_callback* callback)
{
    {
        THREAD::Lock::Block block(&m_lock);
        if (callback->m_signalled.load(std::memory_order_relaxed)) {
            if (callback->m_prev)
                callback->m_prev->m_next = callback->m_next;
            else
                m_deferred_tail = callback->m_next;
            if (callback->m_next)
                callback->m_next->m_prev = callback->m_prev;
            else
                m_deferred_head = callback->m_prev;
            callback->m_prev = callback->m_next = nullptr;
            m_nr_of_deferred.fetch_sub(1);
            callback->m_signalled.store(false, std::memory_order_release);
        }
    }
    // Another thread that takes a callback back is about to take down what it works on (its
    // owner goes): a delivery already running ends first. The loop's own thread is that
    // delivery, or runs none.
    if (is_delivering())
        return;
    // The lock is let go between looks, because the loop needs it to clear m_delivering.
    for (;;) {
        {
            THREAD::Lock::Block block(&m_lock);
            if (m_delivering != callback)
                return;
        }
        std::this_thread::yield();
    }
}

} // namespace MSG
} // namespace QV
