/*
 * Fallbacks behind the HTTP interfaces: a handler that reports nothing of its own prints one fixed
 * line, and url_decode() rewrites text in place, using hex() for each escape.
 */
#include "sched/http/http.h"

namespace QV {
namespace HTTP {

const char* const Connection::ACTION_TOKEN = "action_token";

void Request_handler::get_information(Connection* connection)
{
    connection->printf("No information available");
}

void Response_handler::get_information(Connection* connection)
{
    connection->printf("No information available");
}

void Upload_handler::get_information(Connection* connection)
{
    connection->printf("No information available");
}

int Connection::hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

void Connection::url_decode(char* text)
{
    if (!text)
        return;
    // Writing never overtakes reading, as each step reads one or three characters and writes one:
    // "a%20b+c" becomes "a b c".
    char* out = text;
    for (const char* in = text; *in;) {
        if (*in == '+') {
            *out++ = ' ';
            ++in;
        } else if (*in == '%' && in[1] && in[2]) {
            *out++ = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

} // namespace HTTP
} // namespace QV
