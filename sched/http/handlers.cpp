/*
 * Answers requests for built-in files, redirects and the server-information page, guards a path
 * with Basic authentication, and supplies the text helpers that pages are built from. Each
 * handle() first compares the URL and returns false, with nothing written, when the request is not
 * its own; true means that a reply was written. The authentication handler also returns false
 * after a good login, so that another handler can serve the page. Credentials pass from the
 * request header through b64_decode() to a constant-time comparison, and failures are counted per
 * client address. Action pages print a token into their form and call check_action() when it is
 * posted.
 */
#include "sched/http/handlers.h"

#include "base/string/string_util.h"
#include "sched/msg/iovector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace HTTP {

namespace {

// Constructing a std::string from a null pointer is undefined, so texts from callers pass through
// here first.
const char* text_or_empty(const char* text) { return text ? text : ""; }

bool starts_with(const char* text, const std::string& prefix)
{
    // The comparison stops at the end of a shorter URL, which then does not match. An empty prefix
    // matches every URL.
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

const char* url_of(Connection* connection)
{
    Request* request = connection->get_request();
    return request ? request->get_url() : nullptr;
}

void set_header(Connection* connection, const char* name, const char* value)
{
    // Without a response object the header is silently dropped, and the caller goes on to print
    // its page.
    if (Response* response = connection->get_response())
        response->set_header(name, value);
}

void set_result(Connection* connection, int code, const char* reason)
{
    if (Response* response = connection->get_response())
        response->set_result_code(code, reason);
}

const char* const HTML_HEAD = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n";

} // namespace

const char* const REFUSED_ACTION =
    "<p><b>Nothing was changed: actions are taken only when posted from their form.</b><p>\r\n";

// --- String_map -------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>>::iterator String_map::find(const char* name,
                                                                             bool nocase)
{
    const char* n = text_or_empty(name);
    for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it) {
        if (nocase ? STRING::compare_case_insensitive(it->first.c_str(), n) == 0
                   : it->first == n)
            return it;
    }
    return m_pairs.end();
}

const char* String_map::lookup(const char* name) const
{
    // The cast only reaches the shared search, which changes nothing. The returned pointer goes
    // into the stored pair, so it holds only until the list is next changed.
    auto it = const_cast<String_map*>(this)->find(name, false);
    return it == m_pairs.end() ? nullptr : it->second.c_str();
}

const char* String_map::lookup_nocase(const char* name) const
{
    auto it = const_cast<String_map*>(this)->find(name, true);
    return it == m_pairs.end() ? nullptr : it->second.c_str();
}

void String_map::add(const char* name, const char* value)
{
    // Does not look for an existing name; a second pair of the same name stays hidden from
    // lookup() behind the first.
    m_pairs.emplace_back(text_or_empty(name), text_or_empty(value));
}

void String_map::set(const char* name, const char* value)
{
    // Only the first match changes: with a=1, a=2, setting a to 3 leaves a=3, a=2.
    auto it = find(name, false);
    if (it == m_pairs.end())
        add(name, value);
    else
        it->second = text_or_empty(value);
}

void String_map::set_nocase(const char* name, const char* value)
{
    auto it = find(name, true);
    if (it == m_pairs.end())
        add(name, value);
    else
        it->second = text_or_empty(value);
}

void String_map::remove(const char* name)
{
    auto it = find(name, false);
    // Removes one pair at most, so a later pair of the same name becomes the one that lookup()
    // finds.
    if (it != m_pairs.end())
        m_pairs.erase(it);
}

void String_map::remove_nocase(const char* name)
{
    auto it = find(name, true);
    if (it != m_pairs.end())
        m_pairs.erase(it);
}

void String_map::clear()
{
    while (!m_pairs.empty())
        m_pairs.pop_back();
}

// --- Base64 and escaping -------------------------------------------------------------------

namespace {

// The position of a character is its six-bit value; b64_value() is the inverse and must stay in
// step.
const char B64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned int>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned int>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned int>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Padding lands here as well, so '=' adds zero bits to its group.
    return 0;
}

} // namespace

std::unique_ptr<char[]> b64_decode(const char* text, std::size_t* size)
{
    const std::size_t length = text ? std::strlen(text) : 0;
    // Each group of four writes at most three bytes, and the extra one is for the terminator. A
    // null text has length 0 and still yields a valid empty string.
    std::unique_ptr<char[]> out(new char[3 * length / 4 + 1]);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        // Four six-bit values make 24 bits, taken out as three bytes. "QUI=" gives 16, 20, 8 and
        // 0, so v is 0x414200: the bytes 0x41 and 0x42 are written and the third is left out for
        // the '='.
        const unsigned int v = b64_value(text[i]) << 18 | b64_value(text[i + 1]) << 12 |
                               b64_value(text[i + 2]) << 6 | b64_value(text[i + 3]);
        out[n++] = static_cast<char>(v >> 16 & 0xFF);
        if (text[i + 2] != '=')
            out[n++] = static_cast<char>(v >> 8 & 0xFF);
        if (text[i + 3] != '=')
            out[n++] = static_cast<char>(v & 0xFF);
    }
    out[n] = '\0';
    // The count tells a caller about zero bytes inside the data, which the terminator alone
    // cannot.
    if (size)
        *size = n;
    return out;
}

std::string b64_encode(const void* bytes, std::size_t length)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    std::string out;
    // Four characters for every started group of three bytes: length 4 gives 6 / 3 * 4 = 8.
    out.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        // Missing bytes of the last group count as zero, and '=' marks them below. "AB" gives
        // 0x414200, which is written as "QUI=".
        const unsigned int v = static_cast<unsigned int>(b[i]) << 16 |
                               (left > 1 ? static_cast<unsigned int>(b[i + 1]) << 8 : 0u) |
                               (left > 2 ? static_cast<unsigned int>(b[i + 2]) : 0u);
        out += B64_ALPHABET[v >> 18 & 63];
        out += B64_ALPHABET[v >> 12 & 63];
        out += left > 1 ? B64_ALPHABET[v >> 6 & 63] : '=';
        out += left > 2 ? B64_ALPHABET[v & 63] : '=';
    }
    return out;
}

// Both kinds of quotation mark are replaced, so the result fits inside a quoted attribute as well
// as in text. Apply it once only: a second pass turns "&lt;" into "&amp;lt;".
std::string html_escape(const char* text)
{
    std::string out;
    for (const char* c = text_or_empty(text); *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *c;
        }
    }
    return out;
}

std::string url_escape(const char* text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* c = text_or_empty(text); *c; ++c) {
        // Plain char may be signed, and a negative value would index outside `hex`. As unsigned,
        // the byte 0xE9 gives hex[14] and hex[9], that is "%E9".
        const unsigned char u = static_cast<unsigned char>(*c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '.' || u == '_' || u == '~') {
            out += *c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

bool equal_constant_time(const std::string& given, const std::string& expected)
{
    // Every byte of `expected` is visited whatever `given` holds, so the time tells nothing
    // about how much of a guess was right.
    unsigned int difference = given.size() != expected.size() ? 1u : 0u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter `given` is padded with zeros to keep the loop's length. The padding cannot
        // produce a match, because the differing sizes have already set `difference`.
        const unsigned char g =
            i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        // Differences are gathered with OR and never cleared, so one wrong byte anywhere decides
        // the result without an early exit.
        difference |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

// --- handlers ----------------------------------------------------------------------------

Virtual_file_handler::Virtual_file_handler(const char* root, const Virtual_file* files)
    : m_root(text_or_empty(root)), m_files(files)
{
}

bool Virtual_file_handler::handle(Connection* connection)
{
    const char* url = url_of(connection);
    if (!url || !starts_with(url, m_root))
        return false;
    // The root is cut off as it stands, so it has to contain the slash before the file name.
    const char* rest = url + m_root.size();
    // Refused before the search, so even a table entry with ".." in its name is not served.
    if (std::strstr(rest, ".."))
        return false;
    for (const Virtual_file* f = m_files; f && f->name; ++f) {
        if (std::strcmp(f->name, rest) != 0)
            continue;
        MSG::Iovector_ref bytes(MSG::Iovector::create(1, 0));
        // The length comes from the table because file bytes may contain zeros.
        bytes->set(0, reinterpret_cast<const char*>(f->bytes), f->size);
        connection->send(bytes.get());
        return true;
    }
    return false;
}

void Virtual_file_handler::get_information(Connection* connection)
{
    connection->printf("Virtual_file_handler<br>\n");
    connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;Root URL: %s<br>\n", html_escape(m_root).c_str());
    for (const Virtual_file* f = m_files; f && f->name; ++f)
        connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;File: %s<br>\n", html_escape(f->name).c_str());
}

Authentication_handler::Authentication_handler(const char* base_path, const char* realm)
    : m_base(text_or_empty(base_path)), m_realm(text_or_empty(realm)), m_clock([] {
          // A steady clock does not jump when the system time is set, so lockouts keep their
          // length.
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
}

void Authentication_handler::note_failure(const std::string& client, double now)
{
    auto found = m_failures.find(client);
    if (found == m_failures.end()) {
        // Room is made before the insertion, so the map never exceeds MAX_CLIENTS. The linear
        // search for the oldest `last` runs only when the map is full and a new address fails.
        if (m_failures.size() >= MAX_CLIENTS) {
            auto quiet = std::min_element(m_failures.begin(), m_failures.end(),
                                          [](const std::pair<const std::string, Failures>& a,
                                             const std::pair<const std::string, Failures>& b) {
                                              return a.second.last < b.second.last;
                                          });
            m_failures.erase(quiet);
        }
        found = m_failures.emplace(client, Failures()).first;
    }
    Failures& f = found->second;
    ++f.count;
    f.last = now;
    // This test also keeps the unsigned subtraction from wrapping. The fifth failure gives 0
    // doublings and a wait of 1 second, the sixth 2, the tenth 32; from the eleventh on, 64 is cut
    // to 60.
    if (f.count >= FREE_FAILURES) {
        const unsigned int doublings = std::min(f.count - FREE_FAILURES, 6u);
        const double wait = std::min<double>(double(1u << doublings), MAX_LOCKOUT_SECONDS);
        f.locked_until = now + wait;
    }
}

bool Authentication_handler::answer_locked(Connection* connection, const std::string& client,
                                           double now)
{
    auto found = m_failures.find(client);
    // A client without a record, or whose time has just run out, goes on to the credential check.
    if (found == m_failures.end() || now >= found->second.locked_until)
        return false;
    // Rounded up so that a client that waits as told is not early: 2.4 seconds left become 3, and
    // the header never says 0.
    const long wait = std::max(1L, static_cast<long>(std::ceil(found->second.locked_until - now)));
    set_result(connection, 429, "Too Many Requests");
    set_header(connection, "Content-Type", "text/html");
    set_header(connection, "Connection", "close");
    set_header(connection, "Retry-After", std::to_string(wait).c_str());
    connection->printf("%s<HTML><HEAD>\r\n<TITLE>429 Too many failed logins</TITLE>\r\n"
                       "</HEAD><BODY>\r\n<H1>Too many failed logins</H1>\r\n"
                       "Try again in %ld seconds.<P>\r\n</BODY></HTML>\r\n",
                       HTML_HEAD, wait);
    return true;
}

void Authentication_handler::add_user(const char* user, const char* password)
{
    // Adding a known name again replaces its password; names are case-sensitive.
    m_users.set(user, password);
}

bool Authentication_handler::check_authentication(const char* user, const char* password)
{
    // Every user is compared, and names and passwords alike in constant time, so that the
    // time of an answer says neither which names exist nor how close a password came.
    const std::string u = text_or_empty(user);
    const std::string p = text_or_empty(password);
    bool found = false;
    for (std::size_t i = 0; i < m_users.size(); ++i) {
        const bool name = equal_constant_time(u, m_users.at(i).first);
        const bool word = equal_constant_time(p, m_users.at(i).second);
        // The bitwise operators evaluate both sides, where && and || would stop early and let the
        // timing depend on the result.
        found |= name & word;
    }
    return found;
}

// False means either that the URL lies outside the base path or that the login succeeded; true
// means that 429 or 401 was written. The lockout is tested before the header is read for
// credentials, so even correct ones wait it out. A request without Basic credentials gets 401 but
// does not count as a failure.
bool Authentication_handler::handle(Connection* connection)
{
    const char* url = url_of(connection);
    if (!url || !starts_with(url, m_base))
        return false;
    // Not null here, since url_of() has just obtained a URL from it.
    Request* request = connection->get_request();
    const char* header = request->get_header("Authorization");
    // Requests without a client address share the empty key, and with it one failure count.
    const std::string client = text_or_empty(request->get_client_address());
    const double now = m_clock();
    if (answer_locked(connection, client, now))
        return true;
    if (header && std::strncmp(header, "Basic ", 6) == 0) {
        std::size_t size = 0;
        std::unique_ptr<char[]> decoded = b64_decode(header + 6, &size);
        // A zero byte inside the credentials ends them; what follows cannot be checked.
        const std::string text(decoded.get());
        // Only the first colon separates, so "user:a:b" has the password "a:b". Without a colon
        // the whole text is the name and the password is empty.
        const std::size_t colon = text.find(':');
        const std::string user = text.substr(0, colon);
        const std::string password = colon == std::string::npos ? "" : text.substr(colon + 1);
        // An overlong name skips the comparison but still counts as a failure below.
        if (user.size() <= MAX_USER_NAME &&
            check_authentication(user.c_str(), password.c_str())) {
            m_failures.erase(client);
            // Leaves the name for whichever handler serves the request next.
            connection->set_attribute("user_name", user.c_str());
            return false;
        }
        note_failure(client, now);
    }
    set_result(connection, 401, "Authentication Required");
    set_header(connection, "Content-Type", "text/html");
    set_header(connection, "Connection", "close");
    // A realm cannot carry a quotation mark or a line end into the header.
    std::string realm;
    for (char c : m_realm)
        if (c != '"' && c != '\\' && c != '\r' && c != '\n')
            realm += c;
    std::string value = "Basic realm=\"" + realm + "\"";
    // Cuts the value to 1023 characters in all: 1022 of the text and a new closing quotation mark,
    // which the cut would otherwise lose.
    if (value.size() > 1023)
        value = value.substr(0, 1022) + "\"";
    set_header(connection, "WWW-Authenticate", value.c_str());
    connection->printf("%s<HTML><HEAD>\r\n<TITLE>401 Authentication required</TITLE>\r\n"
                       "</HEAD><BODY>\r\n<H1>Authentication required</H1>\r\n"
                       "The requested page requires authentication.<P>\r\n</BODY></HTML>\r\n",
                       HTML_HEAD);
    return true;
}

void Authentication_handler::get_information(Connection* connection)
{
    connection->printf("Authentication_handler<br>\n");
    connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;Base Path: %s<br>\n", html_escape(m_base).c_str());
    connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;Realm: %s<br>\n", html_escape(m_realm).c_str());
}

Redirect_handler::Redirect_handler(const char* source, const char* target)
    : m_source(text_or_empty(source)), m_target(text_or_empty(target))
{
}

bool Redirect_handler::handle(Connection* connection)
{
    const char* url = url_of(connection);
    // The whole URL must match; longer paths below the source are not redirected.
    if (!url || m_source != url)
        return false;
    set_result(connection, 301, "Moved permanently");
    set_header(connection, "Content-Type", "text/html");
    // The header takes the target as it is, while the page below needs it escaped for HTML.
    set_header(connection, "Location", m_target.c_str());
    set_header(connection, "Connection", "close");
    connection->printf("%s<HTML><HEAD>\r\n<TITLE>301 Moved permanently</TITLE>\r\n"
                       "</HEAD><BODY>\r\n<H1>Moved permanently</H1>\r\n"
                       "The requested URL %s was moved <A HREF=\"%s\">Here</A>.<P>\r\n"
                       "</BODY></HTML>\r\n",
                       HTML_HEAD, html_escape(m_source).c_str(), html_escape(m_target).c_str());
    return true;
}

void Redirect_handler::get_information(Connection* connection)
{
    connection->printf("Redirect_handler<br>\n");
    connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;Source: %s<br>\n", html_escape(m_source).c_str());
    connection->printf("&nbsp;&nbsp;&nbsp;&nbsp;Target: %s<br>\n", html_escape(m_target).c_str());
}

// The server is kept as a plain pointer and read on each request, so it must stay valid as long as
// this handler is used.
Server_info_handler::Server_info_handler(const char* path, Server* server)
    : m_server(server), m_path(text_or_empty(path))
{
}

bool Server_info_handler::handle(Connection* connection)
{
    const char* url = url_of(connection);
    if (!url || m_path != url)
        return false;
    set_header(connection, "Content-Type", "text/html");
    set_header(connection, "Connection", "close");
    // The escaped string is a temporary that lives until the end of this statement, so its c_str()
    // is valid during the call. Without a server the page still appears, with "*undefined*" and
    // empty tables.
    connection->printf("%s<HTML><HEAD>\r\n<TITLE>Server Info</TITLE>\r\n</HEAD><BODY>\r\n"
                       "<H1>Server Info</H1>\r\n<H2>Miscellaneous</H2>\r\n"
                       "<TABLE BORDER=1>\r\n<TR><TD>ID String</TD><TD>%s</TD></TR>\r\n"
                       "</TABLE>\r\n<H2>Installed Modules</H2>\r\n",
                       HTML_HEAD,
                       m_server && m_server->get_id_string()
                           ? html_escape(m_server->get_id_string()).c_str()
                           : "*undefined*");
    const unsigned int requests = m_server ? m_server->get_request_handler_count() : 0;
    connection->printf("<H3>Request Handlers</H3>\r\n<TABLE BORDER=1>\r\n");
    for (unsigned int i = 0; i < requests; ++i) {
        connection->printf("<TR><TD>");
        // Each handler prints its own description into the open table cell; a null entry leaves
        // the cell empty.
        if (Request_handler* h = m_server->get_request_handler(i))
            h->get_information(connection);
        connection->printf("</TD></TR>\r\n");
    }
    const unsigned int responses = m_server ? m_server->get_response_handler_count() : 0;
    connection->printf("</TABLE>\r\n<H3>Response Handlers</H3>\r\n<TABLE BORDER=1>\r\n");
    for (unsigned int i = 0; i < responses; ++i) {
        connection->printf("<TR><TD>");
        if (Response_handler* h = m_server->get_response_handler(i))
            h->get_information(connection);
        connection->printf("</TD></TR>\r\n");
    }
    const unsigned int uploads = m_server ? m_server->get_upload_handler_count() : 0;
    connection->printf("</TABLE>\r\n<H3>Upload Handlers</H3>\r\n<TABLE BORDER=1>\r\n");
    for (unsigned int i = 0; i < uploads; ++i) {
        connection->printf("<TR><TD>");
        if (Upload_handler* h = m_server->get_upload_handler(i))
            h->get_information(connection);
        connection->printf("</TD></TR>\r\n");
    }
    connection->printf("</TABLE>\r\n</BODY></HTML>\r\n");
    return true;
}

// --- page helpers ------------------------------------------------------------------------

unsigned long long get_number_argument(Connection* connection, const char* name,
                                       unsigned long long fallback)
{
    Request* request = connection->get_request();
    const char* value = request ? request->get_argument(name) : nullptr;
    // strtoull() would also accept leading blanks and a sign, and would turn "-1" into the largest
    // value, so the first character must be a digit.
    if (!value || *value < '0' || *value > '9')
        return fallback;
    // strtoull() sets errno on overflow but does not clear it on success, so an older ERANGE would
    // be mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    // Reading stops at the first character that is not a digit: "12abc" gives 12.
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (errno == ERANGE)
        return fallback;
    return n;
}

void print_action_token(Connection* connection)
{
    connection->printf("<input type=\"hidden\" name=\"%s\" value=\"%s\">",
                       Connection::ACTION_TOKEN,
                       html_escape(connection->get_action_token()).c_str());
}

// Callers pass raw texts, since everything is escaped here; text escaped beforehand would show its
// character references.
void print_action_button(Connection* connection, const std::string& action, const char* label,
                         const std::vector<std::pair<std::string, std::string>>& fields)
{
    connection->printf("<form method=\"post\" action=\"%s\" style=\"display:inline\">",
                       html_escape(action).c_str());
    print_action_token(connection);
    for (const auto& f : fields)
        connection->printf("<input type=\"hidden\" name=\"%s\" value=\"%s\">",
                           html_escape(f.first).c_str(), html_escape(f.second).c_str());
    connection->printf("<input type=\"submit\" value=\"%s\"></form>", html_escape(label).c_str());
}

bool check_action(Connection* connection)
{
    if (connection->is_action_allowed())
        return true;
    // Sets the status only. The caller still has to write the page, and must skip the action on
    // false.
    set_result(connection, 403, "Forbidden");
    return false;
}

} // namespace HTTP
} // namespace QV
