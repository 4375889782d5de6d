// The administration server over libmicrohttpd, and the module "HTTP" that creates it.
//
// The daemon runs in libmicrohttpd's external mode: its one epoll descriptor sits on the
// selector it was created for, and a timer on the same selector wakes it for the time-outs
// it asks for, so every request handler runs on the selector's thread and no thread of the
// server's own exists. Requests are bounded before anything is built from them: at most 64
// connections, 32 KB of request line and headers each, 64 KB of posted form, 10 s of idle
// time; other methods than GET, HEAD and POST are refused.
//
// Sessions: a page that asks for the action token gets one for the browser's session (a
// cookie "vesk_session", HttpOnly and SameSite=Strict); a POST is allowed to act only when it
// carries that session's cookie and its token. At most 256 sessions are kept, the oldest
// going first.
#ifndef SCHED_HTTP_SERVER_MHD_SERVER_H
#define SCHED_HTTP_SERVER_MHD_SERVER_H

#include "sched/http/http.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace QV {
namespace MSG {
class Selector_impl;
class Socket;
class Timer;
} // namespace MSG
namespace HTTP {

class Mhd_server : public Server {
public:
    // Runs on `selector`; the selector's loop must not run while the server is destroyed.
    explicit Mhd_server(MSG::Selector_impl* selector);
    ~Mhd_server() override;
    Mhd_server(const Mhd_server&) = delete;
    Mhd_server& operator=(const Mhd_server&) = delete;

    // "host:port" with an IPv4 address or an IPv6 literal in brackets; port 0 takes any free
    // port. 0 when listening, -1 (logged) otherwise; a second start fails.
    int start(const char* address) override;
    void set_id_string(const char* id) override { m_id = id ? id : ""; m_has_id = id != nullptr; }
    void install_request_handler(Request_handler* handler) override;
    const char* get_id_string() override { return m_has_id ? m_id.c_str() : nullptr; }
    unsigned int get_request_handler_count() override
    {
        return static_cast<unsigned int>(m_handlers.size());
    }
    Request_handler* get_request_handler(unsigned int i) override
    {
        return i < m_handlers.size() ? m_handlers[i].get() : nullptr;
    }
    bool set_tls(const char* certificate, const char* key) override;

    // The port listened at, 0 before start.
    std::uint16_t get_port() const { return m_port; }
    bool is_tls() const { return !m_certificate.empty(); }

    // Asks the handlers in order; a request no handler answers gets 404. For the server's
    // own connections and for callers that hand in a connection of their own.
    void dispatch(Connection* connection);

    // The token of a session; a new session (and its cookie value in `cookie`) when `id` is
    // not a live session.
    const std::string& session_token(const std::string& id, std::string* new_id);
    // Whether `token` is the token of the live session `id`.
    bool check_session(const std::string& id, const std::string& token) const;

    // Runs the daemon once: what its descriptor or time-out calls for.
    void run();
    // How long a connection may stay silent; before start. 10 s unless set.
    void set_idle_seconds(unsigned int seconds) { m_idle_seconds = seconds ? seconds : 1; }
    // The connections the daemon holds now.
    unsigned int connection_count() const;

private:
    void schedule();

    MSG::Selector_impl* m_selector;
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<MSG::Socket> m_socket;
    std::unique_ptr<MSG::Timer> m_timer;
    std::vector<std::unique_ptr<Request_handler>> m_handlers;
    std::string m_id;
    bool m_has_id = false;
    std::string m_certificate;
    std::string m_key;
    std::uint16_t m_port = 0;
    unsigned int m_idle_seconds = 10;
    std::map<std::string, std::string> m_sessions;
    std::deque<std::string> m_session_order;
};

// The module "HTTP": servers over libmicrohttpd.
class Mhd_http_module : public Http_module {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}
    Server* create_server(MSG::Selector* selector) override;
};

} // namespace HTTP
} // namespace QV

#endif
