// The administration server as the system sees it. The server itself comes from the optional
// HTTP module outside the system; only what callers pass and rely on is fixed here.
//
// For every request the server asks its request handlers in installation order and stops at
// the first whose handle() returns true. Handlers write the page through the connection.
#ifndef SCHED_HTTP_HTTP_H
#define SCHED_HTTP_HTTP_H

#include "base/system/module.h"

#include <cstdarg>

namespace QV {
namespace MSG {
class Iovector;
class Selector;
} // namespace MSG
namespace HTTP {

class Connection;

class Request_handler {
public:
    virtual ~Request_handler() {}
    // True when this handler answered the request.
    virtual bool handle(Connection* connection) = 0;
    // A line for the server-information page.
    virtual void get_information(Connection* connection);
};

class Response_handler {
public:
    virtual ~Response_handler() {}
    virtual bool handle(Connection* connection) = 0;
    virtual void get_information(Connection* connection);
};

class Upload_handler {
public:
    virtual ~Upload_handler() {}
    virtual bool start(Connection* connection) = 0;
    virtual bool data(Connection* connection, const char* bytes, unsigned long long size) = 0;
    virtual bool finish(Connection* connection) = 0;
    virtual void abort(Connection* connection) = 0;
    virtual void get_information(Connection* connection);
};

class Request {
public:
    virtual ~Request() {}
    // "GET", "POST", ...
    virtual const char* get_method() = 0;
    // The path, without arguments.
    virtual const char* get_url() = 0;
    // The value, or null when absent.
    virtual const char* get_header(const char* name) = 0;
    virtual const char* get_argument(const char* name) = 0;
    // Fills name and value of argument `index`; false past the last one.
    virtual bool get_argument(unsigned int index, const char** name, const char** value) = 0;
    // The address the request came from ("" when unknown), which limits are counted by.
    virtual const char* get_client_address() { return ""; }
};

class Response {
public:
    virtual ~Response() {}
    virtual void set_result_code(int code, const char* reason) = 0;
    virtual void set_header(const char* name, const char* value) = 0;
};

class Connection {
public:
    virtual ~Connection() {}
    // Appends formatted text to the response body.
    virtual int printf(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((format(printf, 2, 3)))
#endif
        = 0;
    // Appends the bytes of every part of the iovector.
    virtual bool send(MSG::Iovector* bytes) = 0;
    virtual Request* get_request() = 0;
    virtual Response* get_response() = 0;
    // Stores a named text with the request.
    virtual void set_attribute(const char* name, const char* value) = 0;
    // The stored text, null when none was stored under `name`.
    virtual const char* get_attribute(const char* name) = 0;

    // Pages that change state do so only for a POST that carries the session's token in its
    // argument ACTION_TOKEN, so that another site cannot make a browser act (a link, an image
    // or a form of its own cannot know the token). Forms that act embed get_action_token().
    static const char* const ACTION_TOKEN;
    // The token of this request's session, to be embedded in forms.
    virtual const char* get_action_token() = 0;
    // True for a POST whose ACTION_TOKEN argument equals the session's token.
    virtual bool is_action_allowed() = 0;

    // Decodes in place: "+" becomes a blank, "%" and two characters the byte of their hex
    // value; a "%" with fewer than two characters after it stays.
    static void url_decode(char* text);
    // The value of a hex digit; any other character counts 0.
    static int hex(char c);
};

class Server {
public:
    virtual ~Server() {}
    // Below 0 when the server cannot listen at `address`.
    virtual int start(const char* address) = 0;
    virtual void set_id_string(const char* id) = 0;
    // Appends a handler; the server keeps it for its lifetime.
    virtual void install_request_handler(Request_handler* handler) = 0;

    // What the server-information page lists: the identification text (null when none was
    // set) and the handlers in installation order.
    virtual const char* get_id_string() { return nullptr; }
    virtual unsigned int get_request_handler_count() { return 0; }
    virtual Request_handler* get_request_handler(unsigned int) { return nullptr; }
    virtual unsigned int get_response_handler_count() { return 0; }
    virtual Response_handler* get_response_handler(unsigned int) { return nullptr; }
    virtual unsigned int get_upload_handler_count() { return 0; }
    virtual Upload_handler* get_upload_handler(unsigned int) { return nullptr; }

    // Serves over TLS with the PEM certificate (chain) and key given as text; call before
    // start(). False when the server has no TLS or the texts are refused.
    virtual bool set_tls(const char* /*certificate*/, const char* /*key*/) { return false; }
};

// The optional module "HTTP" that supplies servers.
class Http_module : public SYSTEM::IModule {
public:
    static const char* get_registration_name() { return "HTTP"; }
    // A server that runs on `selector`; owned by the caller.
    virtual Server* create_server(MSG::Selector* selector) = 0;
};

} // namespace HTTP
} // namespace QV

#endif
