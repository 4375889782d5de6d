/*
 * Sends the tests' HTTP requests with libcurl and picks tokens and free ports for them. get and
 * post both end in perform, which sets the options on the client's one curl handle, runs the
 * request to its end and returns status, headers, body or error text in an Http_reply. The handle
 * lives as long as the client, so cookies from one reply go out with the next request, and one
 * client acts like one browser session. Options stay on the handle as well, so perform has to set
 * or undo each one that an earlier request may have left.
 */
#include "sched/http/testing/http_client.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace QV {
namespace HTTP {
namespace TESTING {

namespace {

// The data has no terminating zero, so its length is used. Returning fewer bytes than were given
// would make curl abort the transfer.
size_t write_body(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Called once per header line. "Content-Type: text/html" with its line end is stored as
// "text/html" under "content-type". The status line and the closing blank line have no colon and
// are passed over. If a header comes twice, the last value stays.
size_t write_header(char* data, size_t size, size_t n, void* out)
{
    std::string line(data, size * n);
    // Only the first colon divides the line, so a value may contain more of them, as a URL does.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * n;
}

// Sets libcurl up during static initialization, before main starts a test or a thread.
struct Global {
    Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
} g_global;

} // namespace

// The name must be given in lower case, as write_header stores it. A missing header and an empty
// one both give an empty string.
std::string Http_reply::header(const std::string& lower_name) const
{
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
}

Http_client::Http_client(const std::string& base) : m_base(base), m_curl(curl_easy_init())
{
    // An empty cookie file switches the cookie engine on without reading a file.
    curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_COOKIEFILE, "");
}

Http_client::~Http_client() { curl_easy_cleanup(static_cast<CURL*>(m_curl)); }

// Kept for all later requests. An empty user switches authentication off again.
void Http_client::set_credentials(const std::string& user, const std::string& password)
{
    m_user = user;
    m_password = password;
}

void Http_client::set_ca_file(const std::string& path) { m_ca_file = path; }

void Http_client::forget_cookies()
{
    curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_COOKIELIST, "ALL");
}

Http_reply Http_client::get(const std::string& path, const std::vector<std::string>& headers)
{
    return perform(path, nullptr, headers);
}

Http_reply Http_client::post(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::vector<std::string>& headers)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    std::string form;
    // Names and values are escaped one by one before they are joined, so {"f", "a&b"} becomes
    // "f=a%26b" and the ampersand does not start a new field. No fields give an empty body, which
    // is still sent as a POST.
    for (const auto& f : fields) {
        char* name = curl_easy_escape(curl, f.first.c_str(), static_cast<int>(f.first.size()));
        char* value = curl_easy_escape(curl, f.second.c_str(), static_cast<int>(f.second.size()));
        if (!form.empty())
            form += '&';
        form += std::string(name) + "=" + value;
        curl_free(name);
        curl_free(value);
    }
    return perform(path, &form, headers);
}

Http_reply Http_client::perform(const std::string& path, const std::string* form,
                                const std::vector<std::string>& headers)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    Http_reply reply;
    const std::string url = m_base + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &write_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are left to the tests, which check the 301 and its Location header.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (form) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS, which uses it to know how much to copy.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form->size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form->c_str());
    } else {
        // Brings a handle back to GET after an earlier post.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE));
    }
    if (!m_ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_ca_file.c_str());
        // The test certificate names the loopback address, not a host name.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const CURLcode result = curl_easy_perform(curl);
    // curl does not copy the list, so it had to live through the request, and the handle must let
    // go of it before it is freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // On failure only the error text is filled in and the code is left untouched, so tests can
    // tell a lost connection from an HTTP error status.
    if (result != CURLE_OK) {
        reply.error = curl_easy_strerror(result);
        return reply;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.code);
    return reply;
}

// Returns the text between the quotes after the hidden field's name, or an empty string if the
// field or its closing quote is missing.
std::string Http_client::action_token(const std::string& page)
{
    const std::string key = "name=\"action_token\" value=\"";
    const std::size_t at = page.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size();
    const std::size_t end = page.find('"', start);
    return end == std::string::npos ? "" : page.substr(start, end - start);
}

// Binds to port 0 on loopback, which makes the system choose a port, and reads the choice back
// with getsockname. The socket is closed again so that the caller can bind the port itself.
// Returns 0 on failure.
unsigned short Http_client::free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

} // namespace TESTING
} // namespace HTTP
} // namespace QV
