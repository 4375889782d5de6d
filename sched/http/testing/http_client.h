// An HTTP client over libcurl for tests against the real server. It keeps the server's
// cookies between requests, as a browser does, so that a page's action token can be posted
// back from the same session.
#ifndef SCHED_HTTP_TESTING_HTTP_CLIENT_H
#define SCHED_HTTP_TESTING_HTTP_CLIENT_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace HTTP {
namespace TESTING {

struct Http_reply {
    long code = 0;           // 0 when no answer came
    std::string error;       // libcurl's text when no answer came
    std::string body;
    // Header names in lower case; the last value of each.
    std::map<std::string, std::string> headers;
    std::string header(const std::string& lower_name) const;
};

class Http_client {
public:
    explicit Http_client(const std::string& base); // "http://127.0.0.1:port"
    ~Http_client();
    Http_client(const Http_client&) = delete;
    Http_client& operator=(const Http_client&) = delete;

    Http_reply get(const std::string& path,
                   const std::vector<std::string>& headers = {});
    // A form post of the fields (URL-encoded here).
    Http_reply post(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::vector<std::string>& headers = {});
    // Basic credentials for the following requests.
    void set_credentials(const std::string& user, const std::string& password);
    // Peer checks for a server with a test certificate: its PEM file.
    void set_ca_file(const std::string& path);
    // Forgets the session cookie.
    void forget_cookies();

    // The value of the first hidden input named action_token in a page, "" when none.
    static std::string action_token(const std::string& page);
    // A loopback port that was free a moment ago (a server given it falls back to any port
    // when it was taken meanwhile; ask the server where it listens).
    static unsigned short free_port();

private:
    Http_reply perform(const std::string& path, const std::string* form,
                       const std::vector<std::string>& headers);
    std::string m_base;
    void* m_curl;
    std::string m_user;
    std::string m_password;
    std::string m_ca_file;
};

} // namespace TESTING
} // namespace HTTP
} // namespace QV

#endif
