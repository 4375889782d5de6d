// A stand-in X server for display tests: listens on the abstract UNIX socket of a spare
// display number, accepts connections and never answers them, so that XOpenDisplay waits
// until the server drops them. A server may also be made bound but not listening: the number
// then stays reserved for this process (test processes run side by side and pick numbers
// from the same range) while every connection to it is refused.
#ifndef BASE_GPU_TESTS_SILENT_SERVER_H
#define BASE_GPU_TESTS_SILENT_SERVER_H

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QV {
namespace GPU {
namespace TEST {

// A display number from 300 to 999 that no lock file or socket file claims. Every call hands
// out another one, and test processes running side by side start at different numbers.
inline int spare_display_number()
{
    static std::atomic<int> next(static_cast<int>(getpid() % 97) * 7);
    for (int i = 0; i < 700; ++i) {
        const int n = 300 + next++ % 700;
        char path[64];
        struct stat st;
        std::snprintf(path, sizeof(path), "/tmp/.X%d-lock", n);
        if (stat(path, &st) == 0)
            continue;
        std::snprintf(path, sizeof(path), "/tmp/.X11-unix/X%d", n);
        if (stat(path, &st) == 0)
            continue;
        return n;
    }
    return -1;
}

class Silent_server {
public:
    // A server on a spare display number; null when none could be bound. With `listen_now`
    // false the number is only reserved until listen() is called.
    static std::unique_ptr<Silent_server> start(bool listen_now = true)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::unique_ptr<Silent_server> server(
                new Silent_server(spare_display_number(), listen_now));
            if (server->bound())
                return server;
        }
        return nullptr;
    }

    // Binds the abstract socket of display `number` and, with `listen_now`, listens on it;
    // `bound()` and `listening()` tell whether that worked.
    explicit Silent_server(int number, bool listen_now = true) : m_number(number)
    {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_socket < 0)
            return;
        sockaddr_un address;
        const socklen_t size = display_address(number, &address);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            close(m_socket);
            m_socket = -1;
            return;
        }
        if (listen_now)
            listen();
    }

    // Starts listening on the bound socket; false when that fails or it listens already.
    bool listen()
    {
        if (m_socket < 0 || m_thread.joinable() || ::listen(m_socket, 16) != 0)
            return false;
        m_listening = true;
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    ~Silent_server() { stop(); }

    Silent_server(const Silent_server&) = delete;
    Silent_server& operator=(const Silent_server&) = delete;

    bool bound() const { return m_socket >= 0; }
    bool listening() const { return m_listening; }
    int number() const { return m_number; }
    std::string display_name() const { return ":" + std::to_string(m_number); }

    int accepted() const { return m_accepted; }

    // Waits (at most about five seconds) until `count` connections have come in.
    bool wait_for_connections(int count) const
    {
        for (int i = 0; i < 500 && m_accepted < count; ++i)
            usleep(10000);
        return m_accepted >= count;
    }

    // Hangs up on every client; their XOpenDisplay then fails.
    void drop_clients()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int fd : m_clients) {
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
        m_clients.clear();
    }

    // Connects every waiting client to the real X server of display `number` and passes the
    // bytes both ways from then on, so that their XOpenDisplay completes late. False when the
    // real server cannot be reached.
    bool relay_clients_to(int number)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (!m_clients.empty()) {
            const int server = connect_abstract(number);
            if (server < 0)
                return false;
            const int client = m_clients.back();
            m_clients.pop_back();
            m_relays.emplace_back([this, client, server] { relay(client, server); });
        }
        return true;
    }

    // Waits (at most about ten seconds) until `count` relayed clients have hung up.
    bool wait_for_relayed_hang_ups(int count) const
    {
        for (int i = 0; i < 1000 && m_relayed_hang_ups < count; ++i)
            usleep(10000);
        return m_relayed_hang_ups >= count;
    }

    // Stops listening, hangs up and gives the number back; connections still waiting are
    // accepted and counted first.
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        if (m_socket >= 0) {
            if (m_listening)
                accept_pending();
            close(m_socket);
            m_socket = -1;
            m_listening = false;
        }
        drop_clients();
        m_stop_relays = true;
        for (std::thread& relay : m_relays)
            relay.join();
        m_relays.clear();
    }

private:
    void accept_pending()
    {
        for (;;) {
            const int fd = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard<std::mutex> guard(m_lock);
            m_clients.push_back(fd);
            ++m_accepted;
        }
    }

    // The abstract socket address of display `number`, and its length.
    static socklen_t display_address(int number, sockaddr_un* address)
    {
        std::memset(address, 0, sizeof(*address));
        address->sun_family = AF_UNIX;
        const int length = std::snprintf(address->sun_path + 1, sizeof(address->sun_path) - 1,
                                         "/tmp/.X11-unix/X%d", number);
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    }

    static int connect_abstract(int number)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_un address;
        const socklen_t size = display_address(number, &address);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Passes bytes between a client and the real server until either side hangs up; counts
    // the hang-ups of clients.
    void relay(int client, int server)
    {
        char buffer[4096];
        while (!m_stop_relays) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0)
                continue;
            if (p[0].revents) {
                const ssize_t n = read(client, buffer, sizeof(buffer));
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0) {
                    ++m_relayed_hang_ups;
                    break;
                }
                if (!write_all(server, buffer, n))
                    break;
            }
            if (p[1].revents) {
                const ssize_t n = read(server, buffer, sizeof(buffer));
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0 || !write_all(client, buffer, n))
                    break;
            }
        }
        close(client);
        close(server);
    }

    static bool write_all(int fd, const char* data, ssize_t size)
    {
        while (size > 0) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            const ssize_t n = write(fd, data, static_cast<size_t>(size));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0) {
                data += n;
                size -= n;
            }
        }
        return true;
    }

    void serve()
    {
        while (!m_stop) {
            pollfd p = {m_socket, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                accept_pending();
        }
    }

    int m_number;
    int m_socket = -1;
    bool m_listening = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::mutex m_lock;
    std::vector<int> m_clients;
    std::vector<std::thread> m_relays;
    std::atomic<bool> m_stop_relays{false};
    std::atomic<int> m_relayed_hang_ups{0};
};

} // namespace TEST
} // namespace GPU
} // namespace QV

#endif
