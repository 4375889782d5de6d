/*
 * Splits a target and form text into one list of decoded arguments, and gathers what a handler
 * writes as a body, a result code and headers for a test to read. Query arguments enter the list
 * before form arguments, so the query's value wins when a name is looked up. Formatted and raw
 * output are appended to the same text in call order. Header and argument values are returned as
 * pointers into the connection's own strings, so adding another header or argument may invalidate
 * them.
 */
#include "sched/http/testing/memory_connection.h"

#include "base/string/string_util.h"
#include "sched/msg/iovector.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace QV {
namespace HTTP {
namespace TESTING {

const char* const Memory_connection::TOKEN = "memory-token";

namespace {

std::string decoded(std::string text)
{
    // Decoding works in place on NUL-terminated text, hence the writable copy with its own
    // terminator. The result is read back up to the first NUL, so an escape that decodes to NUL
    // cuts the text there.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Connection::url_decode(buffer.data());
    return buffer.data();
}

} // namespace

Memory_connection::Memory_connection(const std::string& target, const std::string& method)
    : m_method(method)
{
    // "/db/tags.html?tag=5" gives the URL "/db/tags.html" and the argument tag=5. Without a '?'
    // the whole target becomes the URL, which is stored undecoded.
    const std::size_t q = target.find('?');
    m_url = target.substr(0, q);
    if (q != std::string::npos)
        add_form(target.substr(q + 1));
}

Memory_connection Memory_connection::action(const std::string& path, const std::string& form)
{
    Memory_connection c(path, "POST");
    // The token goes in before the form's fields, so a form that repeats the name cannot hide it
    // from a lookup, which takes the first match.
    c.add_form(std::string(ACTION_TOKEN) + "=" + TOKEN);
    if (!form.empty())
        c.add_form(form);
    return c;
}

void Memory_connection::add_form(const std::string& form)
{
    std::size_t start = 0;
    // For "a=1&b=2" start goes 0, 4, 8 and the loop ends. For "a=1&" it reaches 4, equal to the
    // size, and the empty piece found there is skipped.
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos)
            end = form.size();
        const std::string piece = form.substr(start, end - start);
        if (!piece.empty()) {
            // Splitting comes before decoding, so an escaped '=' or '&' stays part of its value.
            // "a=b=c" gives a the value "b=c"; a bare "a" gets an empty value.
            const std::size_t eq = piece.find('=');
            m_arguments.emplace_back(decoded(piece.substr(0, eq)),
                                     eq == std::string::npos ? "" : decoded(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
}

void Memory_connection::add_header(const std::string& name, const std::string& value)
{
    m_request_headers.emplace_back(name, value);
}

int Memory_connection::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up the first argument list, so the formatting pass needs this copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // The measured length leaves out the terminator, which vsnprintf still writes; only the n
        // characters before it are appended.
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        m_text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

bool Memory_connection::send(MSG::Iovector* bytes)
{
    if (!bytes)
        return false;
    for (std::uint32_t i = 0; i < bytes->count(); ++i)
        m_text.append(bytes->data(i), bytes->size(i));
    return true;
}

void Memory_connection::set_attribute(const char* name, const char* value)
{
    m_attributes.set(name, value);
}

const char* Memory_connection::get_attribute(const char* name)
{
    return m_attributes.lookup(name);
}

bool Memory_connection::is_action_allowed()
{
    // The method counts as well as the token: a GET with the right token in its query is refused.
    const char* token = get_argument(ACTION_TOKEN);
    return m_method == "POST" && token && std::string(token) == TOKEN;
}

const char* Memory_connection::get_header(const char* name)
{
    for (const auto& h : m_request_headers)
        if (name && STRING::compare_case_insensitive(h.first.c_str(), name) == 0)
            return h.second.c_str();
    return nullptr;
}

const char* Memory_connection::get_argument(const char* name)
{
    for (const auto& a : m_arguments)
        if (name && a.first == name)
            return a.second.c_str();
    return nullptr;
}

// Walks the arguments by position, repeated names included. Either output pointer may be null, and
// both targets stay untouched when the index is past the end.
bool Memory_connection::get_argument(unsigned int index, const char** name, const char** value)
{
    if (index >= m_arguments.size())
        return false;
    if (name)
        *name = m_arguments[index].first.c_str();
    if (value)
        *value = m_arguments[index].second.c_str();
    return true;
}

void Memory_connection::set_result_code(int code, const char* reason)
{
    m_code = code;
    m_reason = reason ? reason : "";
}

void Memory_connection::set_header(const char* name, const char* value)
{
    // A later value replaces the earlier one. Unlike request headers, these names are matched with
    // their case.
    if (name)
        m_headers[name] = value ? value : "";
}

std::string Memory_connection::header(const std::string& name) const
{
    auto it = m_headers.find(name);
    return it == m_headers.end() ? "" : it->second;
}

} // namespace TESTING
} // namespace HTTP
} // namespace QV
