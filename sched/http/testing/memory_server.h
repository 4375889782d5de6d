// A server without a socket: it keeps the handlers installed on it and answers a memory
// connection by asking them in installation order, as the real server does.
#ifndef SCHED_HTTP_TESTING_MEMORY_SERVER_H
#define SCHED_HTTP_TESTING_MEMORY_SERVER_H

#include "sched/http/http.h"
#include "sched/http/testing/memory_connection.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HTTP {
namespace TESTING {

class Memory_server : public Server {
public:
    int start(const char*) override { return 0; }
    void set_id_string(const char* id) override { m_id = id ? id : ""; }
    void install_request_handler(Request_handler* handler) override
    {
        m_handlers.emplace_back(handler);
    }
    const char* get_id_string() override { return m_id.c_str(); }
    unsigned int get_request_handler_count() override
    {
        return static_cast<unsigned int>(m_handlers.size());
    }
    Request_handler* get_request_handler(unsigned int i) override
    {
        return i < m_handlers.size() ? m_handlers[i].get() : nullptr;
    }

    // True when a handler answered; the answer is in the connection.
    bool serve(Memory_connection& connection)
    {
        for (auto& h : m_handlers)
            if (h->handle(&connection))
                return true;
        return false;
    }
    // The page at target ("/db/tags.html?tag=3"); "(none)" when no handler answered.
    std::string get(const std::string& target)
    {
        Memory_connection c(target);
        return serve(c) ? c.text() : "(none)";
    }

private:
    std::string m_id;
    std::vector<std::unique_ptr<Request_handler>> m_handlers;
};

} // namespace TESTING
} // namespace HTTP
} // namespace QV

#endif
