// A request and its answer held in memory: handlers and pages are called through it without
// a socket. The target is a path with an optional query ("/db/tags.html?tag=5"), whose
// arguments are URL-decoded; a posted form adds its arguments after them. The session's
// action token is TOKEN.
#ifndef SCHED_HTTP_TESTING_MEMORY_CONNECTION_H
#define SCHED_HTTP_TESTING_MEMORY_CONNECTION_H

#include "sched/http/handlers.h"
#include "sched/http/http.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace HTTP {
namespace TESTING {

class Memory_connection : public Connection, public Request, public Response {
public:
    static const char* const TOKEN;

    explicit Memory_connection(const std::string& target, const std::string& method = "GET");
    // Arguments of an "a=1&b=2" text, added after the query's.
    void add_form(const std::string& form);
    void add_header(const std::string& name, const std::string& value);
    void set_client_address(const std::string& address) { m_client = address; }
    // An action form posted with the session's token and the given fields.
    static Memory_connection action(const std::string& path, const std::string& form = "");

    int printf(const char* format, ...) override
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    bool send(MSG::Iovector* bytes) override;
    Request* get_request() override { return this; }
    Response* get_response() override { return this; }
    void set_attribute(const char* name, const char* value) override;
    const char* get_attribute(const char* name) override;
    const char* get_action_token() override { return TOKEN; }
    bool is_action_allowed() override;

    const char* get_method() override { return m_method.c_str(); }
    const char* get_url() override { return m_url.c_str(); }
    const char* get_header(const char* name) override;
    const char* get_argument(const char* name) override;
    bool get_argument(unsigned int index, const char** name, const char** value) override;
    const char* get_client_address() override { return m_client.c_str(); }

    void set_result_code(int code, const char* reason) override;
    void set_header(const char* name, const char* value) override;

    const std::string& text() const { return m_text; }
    int code() const { return m_code; }
    const std::string& reason() const { return m_reason; }
    // The last value set for a response header, "" when none.
    std::string header(const std::string& name) const;

private:
    std::string m_method;
    std::string m_url;
    std::vector<std::pair<std::string, std::string>> m_arguments;
    std::vector<std::pair<std::string, std::string>> m_request_headers;
    std::map<std::string, std::string> m_headers;
    String_map m_attributes;
    std::string m_text;
    int m_code = 200;
    std::string m_reason;
    std::string m_client;
};

} // namespace TESTING
} // namespace HTTP
} // namespace QV

#endif
