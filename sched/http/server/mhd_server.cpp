/*
 * Runs an HTTP server inside a selector's event loop and leaves the protocol to libmicrohttpd.
 * start() puts the daemon's epoll descriptor and a timer on the selector; both lead to run(),
 * which drives the daemon and sets the timer anew. The daemon calls access_handler() several times
 * per request: the first call creates a Mhd_server_request, later ones feed it the upload, and the
 * last passes it to dispatch() and queues what the handlers wrote. request_completed() frees it. A
 * session table shared by all requests ties cookie values to action tokens.
 */
#include "sched/http/server/mhd_server.h"

#include "base/log/log.h"
#include "sched/http/handlers.h"
#include "sched/msg/address.h"
#include "sched/msg/iovector.h"
#include "sched/msg/selector.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV {
namespace HTTP {

namespace {

SYSTEM::Module_registration<Mhd_http_module> s_registration(SYSTEM::M_HTTP, "HTTP", "HTTP");

const unsigned int MAX_CONNECTIONS = 64;
const size_t CONNECTION_MEMORY = 32 * 1024;
const std::uint64_t MAX_POSTED = 64 * 1024;
// Bounds the page a handler builds in memory; a page that would pass it is replaced by a 500
// answer.
const std::size_t MAX_BODY = 16 * 1024 * 1024;
const std::size_t MAX_SESSIONS = 256;
const char* const SESSION_COOKIE = "vesk_session";

void log_error(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(int number, const char* format, ...)
{
    // Without a log module the message is dropped; with one, text beyond 511 characters is cut.
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->error(SYSTEM::M_HTTP, LOG::ILogger::NET, number, "%s", text);
}

void mhd_logger(void*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // libmicrohttpd ends its lines itself.
    const size_t n = std::strlen(text);
    if (n && text[n - 1] == '\n')
        text[n - 1] = '\0';
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_HTTP, LOG::ILogger::NET, 1, "%s", text);
}

// Returns two hex digits per byte, so random_hex(16) gives 32 characters carrying 128 random bits.
// Requests above 32 bytes are cut to the buffer's size.
std::string random_hex(size_t bytes)
{
    unsigned char buffer[32];
    if (bytes > sizeof buffer)
        bytes = sizeof buffer;
    size_t got = 0;
    // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // goes on until the buffer is filled as far as it will be read.
    while (got < bytes) {
        const ssize_t n = getrandom(buffer + got, bytes - got, 0);
        if (n <= 0)
            continue;
        got += static_cast<size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hex[buffer[i] >> 4];
        out += hex[buffer[i] & 15];
    }
    return out;
}

} // namespace

// One request while libmicrohttpd reads and answers it; also the connection the handlers see.
struct Mhd_server_request : public Connection, public Request, public Response {
    Mhd_server* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::string url;
    std::string method;
    // Query arguments first, then posted ones, each in order of arrival; duplicates are kept.
    std::vector<std::pair<std::string, std::string>> arguments;
    // Stays null unless the request is a POST whose encoding libmicrohttpd can parse; an upload
    // without it is counted and dropped.
    MHD_PostProcessor* post = nullptr;
    std::uint64_t posted = 0;
    bool too_large = false;
    bool body_too_large = false;
    std::string body;
    int code = MHD_HTTP_OK;
    std::vector<std::pair<std::string, std::string>> headers;
    String_map attributes;
    // Taken from the client as it came. It means something only once the server finds it in its
    // session table.
    std::string session;     // the session named by the request's cookie
    std::string new_session; // a session made for this answer
    std::string client;      // the peer's address, without its port

    ~Mhd_server_request() override
    {
        if (post)
            MHD_destroy_post_processor(post);
    }

    // Formats into a stack buffer first and repeats the work in a heap buffer of the exact size
    // only when the text did not fit.
    int printf(const char* format, ...) override
    {
        char small[1024];
        va_list args;
        va_start(args, format);
        // The first vsnprintf() uses up args, so the possible second pass needs its own copy.
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (n < 0) {
            va_end(again);
            return n;
        }
        if (body.size() + static_cast<size_t>(n) > MAX_BODY) {
            // The flag stays set for the rest of the request, so the page is not sent even if
            // later, shorter texts still fit.
            body_too_large = true;
            va_end(again);
            return 0;
        }
        // n leaves out the terminator: 1023 characters fit, while 1024 would lose the last one and
        // so take the second pass with 1025 bytes.
        if (static_cast<size_t>(n) < sizeof small) {
            body.append(small, static_cast<size_t>(n));
        } else {
            std::vector<char> big(static_cast<size_t>(n) + 1);
            std::vsnprintf(big.data(), big.size(), format, again);
            body.append(big.data(), static_cast<size_t>(n));
        }
        va_end(again);
        return n;
    }
    bool send(MSG::Iovector* bytes) override
    {
        if (!bytes)
            return false;
        for (std::uint32_t i = 0; i < bytes->count(); ++i) {
            // Parts before the one that does not fit remain in the body, but the flag keeps
            // access_handler() from sending them.
            if (body.size() + bytes->size(i) > MAX_BODY) {
                body_too_large = true;
                return false;
            }
            body.append(bytes->data(i), bytes->size(i));
        }
        return true;
    }
    Request* get_request() override { return this; }
    Response* get_response() override { return this; }
    void set_attribute(const char* name, const char* value) override
    {
        attributes.set(name, value);
    }
    const char* get_attribute(const char* name) override { return attributes.lookup(name); }
    const char* get_action_token() override
    {
        std::string made;
        // A page with several forms calls this repeatedly. The first call makes a session if the
        // cookie names no live one; later calls look up new_session and get the same token, so one
        // cookie suffices.
        const std::string& token =
            server->session_token(new_session.empty() ? session : new_session, &made);
        if (!made.empty())
            new_session = made;
        // Points into the server's session table and holds only until that session is dropped to
        // make room.
        return token.c_str();
    }
    bool is_action_allowed() override
    {
        // Only the session from the request's cookie counts. One made during this answer is in
        // new_session and cannot allow the request that caused it.
        if (method != "POST" || session.empty())
            return false;
        const char* token = get_argument(ACTION_TOKEN);
        return token && server->check_session(session, token);
    }

    const char* get_method() override { return method.c_str(); }
    const char* get_url() override { return url.c_str(); }
    const char* get_header(const char* name) override
    {
        return name ? MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name) : nullptr;
    }
    const char* get_argument(const char* name) override
    {
        if (!name)
            return nullptr;
        // The first match wins, so a query argument hides a posted one of the same name.
        for (const auto& a : arguments)
            if (a.first == name)
                return a.second.c_str();
        return nullptr;
    }
    const char* get_client_address() override { return client.c_str(); }
    bool get_argument(unsigned int index, const char** name, const char** value) override
    {
        if (index >= arguments.size())
            return false;
        if (name)
            *name = arguments[index].first.c_str();
        if (value)
            *value = arguments[index].second.c_str();
        return true;
    }

    // The reason is ignored, because libmicrohttpd derives the phrase from the code. A code
    // outside 100 to 999 leaves the earlier one, 200 at the start.
    void set_result_code(int result, const char*) override
    {
        if (result >= 100 && result <= 999)
            code = result;
    }
    void set_header(const char* name, const char* value) override
    {
        // Appends without replacing: a name set twice is stored twice.
        if (name && value)
            headers.emplace_back(name, value);
    }
};

namespace {

// Leaves out the port, which differs between connections of one client, so that counting by
// address puts them together. Unknown peers and other address families give an empty text.
std::string client_address(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "";
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* r = static_cast<Mhd_server_request*>(cls);
    // An argument without "=" comes with a null value and is stored as an empty one. Returning
    // MHD_YES keeps the iteration going.
    if (key)
        r->arguments.emplace_back(key, value ? value : "");
    return MHD_YES;
}

MHD_Result collect_cookie(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* r = static_cast<Mhd_server_request*>(cls);
    // If the cookie is sent more than once, the first non-empty value is kept.
    if (key && value && std::strcmp(key, SESSION_COOKIE) == 0 && r->session.empty())
        r->session = value;
    return MHD_YES;
}

MHD_Result collect_posted(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                          const char*, const char* data, uint64_t offset, size_t size)
{
    auto* r = static_cast<Mhd_server_request*>(cls);
    if (!key)
        return MHD_YES;
    // A long value arrives in pieces, each after the first with its offset.
    if (offset > 0 && !r->arguments.empty() && r->arguments.back().first == key)
        r->arguments.back().second.append(data ? data : "", size);
    else
        r->arguments.emplace_back(key, std::string(data ? data : "", size));
    return MHD_YES;
}

MHD_Result answer(MHD_Connection* connection, unsigned int code, const std::string& body,
                  const std::vector<std::pair<std::string, std::string>>& headers)
{
    // The daemon may still be sending after the caller's string is gone, as with the temporary
    // that answer_plain() passes, so it must have its own copy.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    for (const auto& h : headers)
        MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
    // Queuing takes a reference of its own; the destroy call after it gives up only the one held
    // here. A result of MHD_NO makes the daemon close the connection.
    const MHD_Result result = MHD_queue_response(connection, code, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result answer_plain(MHD_Connection* connection, unsigned int code, const char* text)
{
    return answer(connection, code, text, {{"Content-Type", "text/plain"}});
}

// Called once when the headers are in, then for each piece of the upload, and finally with an
// upload size of 0. *state carries the request object between these calls and is null on the
// first.
MHD_Result access_handler(void* cls, MHD_Connection* connection, const char* url,
                          const char* method, const char*, const char* upload,
                          size_t* upload_size, void** state)
{
    auto* server = static_cast<Mhd_server*>(cls);
    auto* r = static_cast<Mhd_server_request*>(*state);
    if (!r) {
        const bool known = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0 ||
                           std::strcmp(method, "POST") == 0;
        // Refused before a request object exists, so *state stays null and request_completed() has
        // nothing to free.
        if (!known)
            return answer_plain(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                                "Only GET, HEAD and POST are served.\n");
        r = new Mhd_server_request;
        r->server = server;
        r->connection = connection;
        r->url = url ? url : "";
        r->method = method;
        r->client = client_address(connection);
        // Must come before any posted data is processed, since this sets the order in which
        // arguments are found.
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect_argument, r);
        MHD_get_connection_values(connection, MHD_COOKIE_KIND, &collect_cookie, r);
        if (r->method == "POST")
            r->post = MHD_create_post_processor(connection, 4096, &collect_posted, r);
        *state = r;
        // No answer yet: the handlers run only on the last call, when the upload has been read.
        return MHD_YES;
    }
    if (*upload_size > 0) {
        r->posted += *upload_size;
        // Past the limit the data is still taken but thrown away, so the client can finish sending
        // and read the 413 answer. With 60000 bytes counted, a piece of 8192 makes 68192, above
        // 65536, and is not parsed. Setting the size to 0 tells the daemon that the piece was
        // consumed.
        if (r->posted > MAX_POSTED)
            r->too_large = true;
        else if (r->post)
            MHD_post_process(r->post, upload, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    if (r->too_large)
        return answer_plain(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                            "The posted form is larger than 64 KB.\n");
    server->dispatch(r);
    if (r->body_too_large)
        return answer_plain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR,
                            "The page grew larger than 16 MB and was not sent.\n");
    // Comes after dispatch(), because handlers create the session by asking for the token.
    // "Secure" is added only under TLS, as browsers do not send such a cookie back over plain
    // HTTP.
    if (!r->new_session.empty())
        r->headers.emplace_back("Set-Cookie", std::string(SESSION_COOKIE) + "=" + r->new_session +
                                                  "; Path=/; HttpOnly; SameSite=Strict" +
                                                  (server->is_tls() ? "; Secure" : ""));
    // A HEAD request runs the same handlers as GET; libmicrohttpd itself leaves out the body.
    return answer(connection, static_cast<unsigned int>(r->code), r->body, r->headers);
}

// The daemon calls this however the request ended, also when the client hung up, which makes it
// the one place that frees the request object.
void request_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    delete static_cast<Mhd_server_request*>(*state);
    *state = nullptr;
}

} // namespace

Mhd_server::Mhd_server(MSG::Selector_impl* selector) : m_selector(selector) {}

Mhd_server::~Mhd_server()
{
    // The timer and the socket go first, so that the selector cannot call run() on a daemon being
    // stopped. Stopping the daemon then ends its open requests through request_completed().
    if (m_timer)
        m_timer->stop();
    if (m_socket)
        m_socket->set_fd(-1); // the daemon closes its own descriptor
    m_socket.reset();
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

// Takes ownership, so the caller must not delete the handler. The order of installation is the
// order in which dispatch() asks.
void Mhd_server::install_request_handler(Request_handler* handler)
{
    if (handler)
        m_handlers.emplace_back(handler);
}

bool Mhd_server::set_tls(const char* certificate, const char* key)
{
    // Refused once the daemon runs, because it was started with pointers into these two strings.
    if (m_daemon || !certificate || !key || !*certificate || !*key)
        return false;
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return false;
    // A non-empty certificate is what is_tls() tests, so storing it switches start() to TLS.
    m_certificate = certificate;
    m_key = key;
    return true;
}

int Mhd_server::start(const char* address)
{
    if (m_daemon || !m_selector) {
        log_error(1, "The administration server is started already or has no selector.");
        return -1;
    }
    MSG::Address where;
    if (!address || where.set_from_string(address) != 0 ||
        (where.get_ip_version() != MSG::IP_V4 && where.get_ip_version() != MSG::IP_V6)) {
        log_error(2, "The administration server cannot listen at \"%s\": not an address.",
                  address ? address : "");
        return -1;
    }
    // No flag for an internal thread is set, which leaves it to run() to drive the daemon.
    unsigned int flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (where.get_ip_version() == MSG::IP_V6)
        flags |= MHD_USE_IPv6;
    if (is_tls())
        flags |= MHD_USE_TLS;
    // Points into `where`, which must therefore live until the daemon has been started.
    const sockaddr* sa = where.get_sockaddr();
    // An option array lets one variadic call serve both cases: the TLS entries, or an empty list.
    MHD_OptionItem tls[] = {
        {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_certificate.c_str())},
        {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_key.c_str())},
        {MHD_OPTION_END, 0, nullptr},
    };
    MHD_OptionItem none[] = {{MHD_OPTION_END, 0, nullptr}};
    // The options are variadic and not converted, so the constants must keep the types
    // libmicrohttpd reads: unsigned int for the connection limit and time-out, size_t for the
    // memory limit. The logger stands first so that complaints about later options reach it.
    m_daemon = MHD_start_daemon(
        flags, where.get_port(), nullptr, nullptr, &access_handler, this,
        MHD_OPTION_EXTERNAL_LOGGER, &mhd_logger, this, MHD_OPTION_SOCK_ADDR, sa,
        MHD_OPTION_CONNECTION_LIMIT, MAX_CONNECTIONS, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        CONNECTION_MEMORY, MHD_OPTION_CONNECTION_TIMEOUT, m_idle_seconds,
        MHD_OPTION_NOTIFY_COMPLETED, &request_completed, this, MHD_OPTION_ARRAY,
        is_tls() ? tls : none, MHD_OPTION_END);
    if (!m_daemon) {
        log_error(3, "The administration server cannot listen at \"%s\".", address);
        return -1;
    }
    // Asked back from the daemon because with port 0 the system chooses the number.
    const MHD_DaemonInfo* port = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = port ? port->port : where.get_port();
    const MHD_DaemonInfo* poll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_socket.reset(new MSG::Socket(m_selector));
    if (!poll || !m_socket->set_fd(poll->epoll_fd)) {
        // Undoes the start completely; with m_daemon null again, a later start() is not refused as
        // a second one.
        m_socket.reset();
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
        log_error(4, "The administration server found no room on its selector.");
        return -1;
    }
    m_socket->set_read_callback(new EVENT::Event0<Mhd_server>(this, &Mhd_server::run));
    m_socket->enable_read_callback();
    m_timer.reset(new MSG::Timer);
    m_timer->set_selector(m_selector);
    m_timer->set_callback(new EVENT::Event0<Mhd_server>(this, &Mhd_server::run));
    // Sets the first time-out; after this, each run() renews it.
    schedule();
    return 0;
}

unsigned int Mhd_server::connection_count() const
{
    const MHD_DaemonInfo* info =
        m_daemon ? MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS) : nullptr;
    return info ? info->num_connections : 0;
}

void Mhd_server::run()
{
    if (!m_daemon)
        return;
    // At the connection limit the daemon takes its listening socket out of its epoll set and
    // puts it back only at the start of a run. When connections close within a run (timed
    // out, hung up) nothing may call for another one: no descriptor left to signal, no time-out
    // left to ask for. Running again at once puts the socket back, and waiting clients in.
    for (int round = 0; round < 4; ++round) {
        const unsigned int before = connection_count();
        MHD_run(m_daemon);
        // Falling from 64 to 60 connections calls for another round; staying at 60 ends the loop.
        if (connection_count() >= before)
            break;
    }
    schedule();
}

void Mhd_server::schedule()
{
    // The daemon may hold work its descriptor no longer signals (data read ahead, a response
    // half written) and asks for a zero time-out then; idle connections need their time-out.
    MHD_UNSIGNED_LONG_LONG ms = 0;
    // The daemon answers in milliseconds and the timer takes seconds: 1500 becomes 1.5. When the
    // daemon wants no time-out, the timer is stopped so that an earlier setting does not fire.
    if (MHD_get_timeout(m_daemon, &ms) == MHD_YES)
        m_timer->start(static_cast<double>(ms) / 1000.0);
    else
        m_timer->stop();
}

void Mhd_server::dispatch(Connection* connection)
{
    // A handler that declines should have written nothing, since whatever it printed stays in
    // front of the 404 page.
    for (const auto& handler : m_handlers)
        if (handler->handle(connection))
            return;
    if (Response* response = connection->get_response()) {
        response->set_result_code(404, "Not Found");
        response->set_header("Content-Type", "text/html");
    }
    Request* request = connection->get_request();
    // The URL is the client's text and passes through html_escape() so that it is shown and not
    // read as markup.
    connection->printf("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<HTML><HEAD>\r\n"
                       "<TITLE>404 Not Found</TITLE>\r\n</HEAD><BODY>\r\n<H1>Not Found</H1>\r\n"
                       "The requested URL %s was not found on this server.<P>\r\n"
                       "</BODY></HTML>\r\n",
                       html_escape(request ? request->get_url() : "").c_str());
}

// An id not in the table is never adopted: the new session gets a random id of its own, so a
// client cannot choose one. `new_id` is written only in that case, which tells the caller whether
// a cookie must be sent.
const std::string& Mhd_server::session_token(const std::string& id, std::string* new_id)
{
    auto it = m_sessions.find(id);
    if (it != m_sessions.end())
        return it->second;
    // Makes room before inserting: at 256 sessions one goes and the new one makes 256 again. Age
    // counts from creation, not from last use. Ids must enter and leave the map and the queue
    // together.
    while (m_sessions.size() >= MAX_SESSIONS && !m_session_order.empty()) {
        m_sessions.erase(m_session_order.front());
        m_session_order.pop_front();
    }
    const std::string made = random_hex(16);
    m_session_order.push_back(made);
    if (new_id)
        *new_id = made;
    // The reference stays valid while other sessions come and go, because std::map does not move
    // its elements; it ends when this session is erased.
    return m_sessions[made] = random_hex(16);
}

bool Mhd_server::check_session(const std::string& id, const std::string& token) const
{
    // find() keeps a check from creating an entry for an unknown id, which simply fails.
    auto it = m_sessions.find(id);
    return it != m_sessions.end() && equal_constant_time(token, it->second);
}

SYSTEM::Module_registration_entry* Mhd_http_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Server* Mhd_http_module::create_server(MSG::Selector* selector)
{
    // The server needs the concrete selector for its socket and timer; null or another kind of
    // selector gives no server.
    auto* impl = dynamic_cast<MSG::Selector_impl*>(selector);
    return impl ? new Mhd_server(impl) : nullptr;
}

} // namespace HTTP
} // namespace QV
