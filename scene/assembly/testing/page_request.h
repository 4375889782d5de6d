// A request to one page of the administration server, answered into a string: for the tests and
// the fuzz target of the assembly module's removal page.
#pragma once

#include "sched/http/http.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace QV {
namespace ASSEMBLY {
namespace TESTING {

// Plays connection, request and response in one object: get_request() and get_response() return
// the object itself, so what a handler prints gathers in m_body and the headers it sets in
// m_headers, to be read after the call.
class Page_request : public HTTP::Connection, public HTTP::Request, public HTTP::Response {
public:
    // The method's pointer is kept without a copy, so the string has to outlive the request, as a
    // literal does.
    Page_request(const char* method, std::map<std::string, std::string> arguments, bool allowed)
        : m_method(method), m_arguments(std::move(arguments)), m_allowed(allowed)
    {
    }
    // Formats into a fixed buffer: one call adds at most 16383 characters, while the result is the
    // length vsnprintf reports for the whole text.
    int printf(const char* format, ...) override
    {
        char buffer[16384];
        va_list list;
        va_start(list, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, list);
        va_end(list);
        m_body += buffer;
        return n;
    }
    bool send(MSG::Iovector*) override { return false; }
    HTTP::Request* get_request() override { return this; }
    HTTP::Response* get_response() override { return this; }
    void set_attribute(const char*, const char*) override {}
    const char* get_attribute(const char*) override { return nullptr; }
    const char* get_action_token() override { return "token"; }
    bool is_action_allowed() override { return m_allowed; }
    const char* get_method() override { return m_method; }
    const char* get_url() override { return "/assembly/remove_assembly.html"; }
    const char* get_header(const char*) override { return nullptr; }
    // Null means the argument is absent, which a handler can tell from an empty value.
    const char* get_argument(const char* name) override
    {
        auto found = m_arguments.find(name);
        return found == m_arguments.end() ? nullptr : found->second.c_str();
    }
    bool get_argument(unsigned int, const char**, const char**) override { return false; }
    void set_result_code(int code, const char*) override { m_code = code; }
    void set_header(const char* name, const char* value) override
    {
        m_headers[name] = value;
    }

    const char* m_method;
    std::map<std::string, std::string> m_arguments;
    bool m_allowed;
    std::string m_body;
    // Stays at 200 unless the handler sets another code.
    int m_code = 200;
    std::map<std::string, std::string> m_headers;
};

} // namespace TESTING
} // namespace ASSEMBLY
} // namespace QV
