// The system's ready-made request handlers: built-in files, HTTP Basic authentication, a
// fixed redirect, the server-information page and the handler through which a page owner
// binds one exact URL to one of its member functions. Also the Base64 codec, the small
// name-to-value list the authentication handler keeps its users in, and the escaping that
// every page applies to text that came from outside.
//
// A path matches only when the request's get_url() equals it character for character. Every
// handler keeps its own copies of the texts it is given; none changes while requests are
// served (users are added before the handler is installed).
#ifndef SCHED_HTTP_HANDLERS_H
#define SCHED_HTTP_HANDLERS_H

#include "sched/http/http.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace HTTP {

// Pairs of texts in insertion order; one name may occur more than once.
class String_map {
public:
    // The value of the first pair whose name equals `name` (exactly, or ignoring ASCII case).
    const char* lookup(const char* name) const;
    const char* lookup_nocase(const char* name) const;
    void add(const char* name, const char* value);
    // Replaces the value of the first matching pair, or appends a pair.
    void set(const char* name, const char* value);
    void set_nocase(const char* name, const char* value);
    void remove(const char* name);
    void remove_nocase(const char* name);
    void clear();
    std::size_t size() const { return m_pairs.size(); }
    const std::pair<std::string, std::string>& at(std::size_t i) const { return m_pairs[i]; }

private:
    std::vector<std::pair<std::string, std::string>>::iterator find(const char* name, bool nocase);
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

// Decodes groups of four characters (characters outside the alphabet count 0; what follows
// the last complete group is ignored). The array holds 3 * length / 4 + 1 bytes and ends with
// a zero byte; `size`, when given, receives the number of decoded bytes.
std::unique_ptr<char[]> b64_decode(const char* text, std::size_t* size);
std::string b64_encode(const void* bytes, std::size_t length);

// The text with &, <, >, " and ' written as character references.
std::string html_escape(const char* text);
inline std::string html_escape(const std::string& text) { return html_escape(text.c_str()); }
// The text as an URL query value: everything but letters, digits and -._~ as %XX.
std::string url_escape(const char* text);

// Equal texts, in a time that depends only on the length of `expected`.
bool equal_constant_time(const std::string& given, const std::string& expected);

// One built-in file; a table of them ends with an entry whose name is null.
struct Virtual_file {
    const char* name;
    std::uint64_t size;
    const unsigned char* bytes;
};

// Serves the files of a table below a root path; the table is not owned.
class Virtual_file_handler : public Request_handler {
public:
    Virtual_file_handler(const char* root, const Virtual_file* files);
    bool handle(Connection* connection) override;
    void get_information(Connection* connection) override;

private:
    std::string m_root;
    const Virtual_file* m_files;
};

// Lets a request below the base path through (storing "user_name") only with the
// credentials of a known user; answers every other one with 401.
//
// Guessing is slowed down per client address: after FREE_FAILURES wrong credentials in a row
// a client gets 429 with a "Retry-After" for a while that doubles with each further failure
// (up to MAX_LOCKOUT_SECONDS), its credentials not even checked meanwhile; the right ones
// clear its count. At most MAX_CLIENTS addresses are remembered, the longest quiet going
// first.
class Authentication_handler : public Request_handler {
public:
    Authentication_handler(const char* base_path, const char* realm);
    bool handle(Connection* connection) override;
    void get_information(Connection* connection) override;
    virtual bool check_authentication(const char* user, const char* password);

    void add_user(const char* user, const char* password);
    // Seconds on a steady clock; the handler's own by default.
    void set_clock(std::function<double()> clock) { m_clock = std::move(clock); }

    // The longest user name the handler accepts.
    static const std::size_t MAX_USER_NAME = 1023;
    static const unsigned int FREE_FAILURES = 5;
    static const unsigned int MAX_LOCKOUT_SECONDS = 60;
    static const std::size_t MAX_CLIENTS = 4096;

private:
    struct Failures {
        unsigned int count = 0;
        double locked_until = 0;
        double last = 0;
    };
    void note_failure(const std::string& client, double now);
    bool answer_locked(Connection* connection, const std::string& client, double now);

    std::string m_base;
    std::string m_realm;
    String_map m_users;
    std::function<double()> m_clock;
    std::map<std::string, Failures> m_failures;
};

class Redirect_handler : public Request_handler {
public:
    Redirect_handler(const char* source, const char* target);
    bool handle(Connection* connection) override;
    void get_information(Connection* connection) override;

private:
    std::string m_source;
    std::string m_target;
};

// The page that lists the server's identification and its handlers.
class Server_info_handler : public Request_handler {
public:
    Server_info_handler(const char* path, Server* server);
    bool handle(Connection* connection) override;

private:
    Server* m_server;
    std::string m_path;
};

// A module's page on a server that keeps its handlers for its whole life and cannot drop one:
// the handler the server holds forwards through this gate, which knows whether the module
// still exists. The module's exit holds the gate's lock while the module goes, so a request
// in progress finishes first. The gate outlives every module and serves one server.
template <class Module>
class Page_gate {
public:
    typedef bool (Module::*Page)(Connection*);
    // The module is read through the pointer it is kept in, null once it has gone.
    Page_gate(Module* const* module, Page page) : m_module(module), m_page(page) {}

    bool handle(Connection* connection)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Module* module = *m_module;
        return module ? (module->*m_page)(connection) : false;
    }
    std::mutex& lock() { return m_lock; }
    // True when the gate is on that server already; otherwise it takes the server, and the
    // caller installs its handler.
    bool installed_on(Server* server)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_server == server)
            return true;
        m_server = server;
        return false;
    }

private:
    Module* const* m_module;
    Page m_page;
    std::mutex m_lock;
    Server* m_server = nullptr;
};

// Calls a member function of its owner for one exact URL. The owner must outlive every
// request the server hands to the handler.
template <class T>
class Callback_request_handler : public Request_handler {
public:
    typedef bool (T::*Method)(Connection*);
    Callback_request_handler(const char* url, T* owner, Method method)
        : m_url(url ? url : ""), m_owner(owner), m_method(method)
    {
    }
    bool handle(Connection* connection) override
    {
        Request* request = connection->get_request();
        const char* url = request ? request->get_url() : nullptr;
        if (!url || m_url != url)
            return false;
        return (m_owner->*m_method)(connection);
    }
    void get_information(Connection* connection) override
    {
        const std::string url = html_escape(m_url);
        connection->printf("Callback_handler (url=<a href=\"%s\">%s</a>)\n", url.c_str(),
                           url.c_str());
    }

private:
    std::string m_url;
    T* m_owner;
    Method m_method;
};

// Installs a callback handler for prefix + name; nothing without a server.
template <class T>
void install_callback(Server* server, const std::string& prefix, const char* name, T* owner,
                      bool (T::*method)(Connection*))
{
    if (server)
        server->install_request_handler(
            new Callback_request_handler<T>((prefix + name).c_str(), owner, method));
}

// Helpers of the pages.

// The argument as a decimal number; `fallback` when absent or not a number.
unsigned long long get_number_argument(Connection* connection, const char* name,
                                       unsigned long long fallback);
// A form that posts to `action` with the session's token and one button; `fields` are
// further name/value pairs sent as hidden inputs. All texts are escaped.
void print_action_button(Connection* connection, const std::string& action, const char* label,
                         const std::vector<std::pair<std::string, std::string>>& fields = {});
// The hidden input that carries the session's token, for forms written by hand.
void print_action_token(Connection* connection);
// For an action page: whether the request may act (a POST with the session's token); when
// not, the result code becomes 403 and the page should show REFUSED_ACTION.
bool check_action(Connection* connection);
extern const char* const REFUSED_ACTION;

} // namespace HTTP
} // namespace QV

#endif
