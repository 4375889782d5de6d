// Requests as a browser or an attacker sends them, handed to the request handlers and the
// database pages without a socket. The input is a request line "METHOD target" (the target
// with its query string), header lines "Name: value", an empty line and a posted form.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/tx/database_impl.h"
#include "sched/http/handlers.h"
#include "sched/http/testing/memory_connection.h"
#include "sched/http/testing/memory_server.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const unsigned char BYTES[] = {'B', 'M', 0, 1, 2};
// The entry with the null name ends the table; the file handler loops until it meets it.
const QV::HTTP::Virtual_file FILES[] = {{"open1.bmp", sizeof BYTES, BYTES},
                                        {nullptr, 0, nullptr}};

struct Owner {
    // Echoes every argument escaped, and its value as a number.
    bool echo(QV::HTTP::Connection* c)
    {
        const char* name;
        const char* value;
        // The number is looked up by name and not by index, so for a repeated name it need not
        // belong to the value printed beside it.
        for (unsigned int i = 0; c->get_request()->get_argument(i, &name, &value); ++i)
            c->printf("%s=%s %llu\n", QV::HTTP::html_escape(name).c_str(),
                      QV::HTTP::html_escape(value).c_str(),
                      QV::HTTP::get_number_argument(c, name, 0));
        if (QV::HTTP::check_action(c))
            c->printf("acted\n");
        // The URL is percent-encoded whole, slashes included, and the button then escapes it again
        // for HTML.
        QV::HTTP::print_action_button(c, QV::HTTP::url_escape(c->get_request()->get_url()), "x");
        return true;
    }
};

struct World {
    World()
        : manager(QV::SERIAL::Deserialization_manager::create()),
          database(new QV::DBTX::Database_impl(manager, 4, false, nullptr, nullptr, "/db/",
                                               &pages))
    {
        auto* auth = new QV::HTTP::Authentication_handler("/private/", "Realm");
        auth->add_user("admin", "secret");
        handlers.install_request_handler(auth);
        handlers.install_request_handler(new QV::HTTP::Redirect_handler("/", "/index.html"));
        // Given the same server it is installed on, so the page's listing includes this handler
        // too.
        handlers.install_request_handler(
            new QV::HTTP::Server_info_handler("/internal/server_info.html", &handlers));
        QV::HTTP::install_callback(&handlers, "", "/echo.html", &owner, &Owner::echo);
        QV::HTTP::install_callback(&handlers, "", "/private/echo.html", &owner, &Owner::echo);
        // The root "/" is cut off before the table is searched, so "/open1.bmp" finds "open1.bmp".
        handlers.install_request_handler(new QV::HTTP::Virtual_file_handler("/", FILES));
        // A few versions with names for the pages to list.
        QV::DB::Transaction* t = database->get_global_scope()->start_transaction();
        t->commit();
        // Comes last because the commit still uses the transaction.
        t->unpin();
    }
    // Members are initialised in this order: the database takes the manager and the address of
    // `pages`, so both must stand before it.
    QV::HTTP::TESTING::Memory_server handlers;
    QV::HTTP::TESTING::Memory_server pages;
    Owner owner;
    QV::SERIAL::Deserialization_manager* manager;
    QV::DBTX::Database_impl* database;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    // Built on the first call and kept, so state such as failed login counts carries over from one
    // input to the next.
    static World* world = new World;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t end = input.find('\n');
    const std::string line = input.substr(0, end);
    const std::size_t blank = line.find(' ');
    // Split at the first blank only: "GET /a b" gives the target "/a b". Without a blank the whole
    // line is the target of a GET.
    const std::string method = blank == std::string::npos ? "GET" : line.substr(0, blank);
    const std::string target = blank == std::string::npos ? line : line.substr(blank + 1);
    QV::HTTP::TESTING::Memory_connection c(target, method);
    std::size_t at = end == std::string::npos ? input.size() : end + 1;
    while (at < input.size()) {
        end = input.find('\n', at);
        const std::string header = input.substr(at, end == std::string::npos ? end : end - at);
        // Moves past the line end before the empty-line test, so after the break `at` is already
        // at the form's first byte.
        at = end == std::string::npos ? input.size() : end + 1;
        if (header.empty())
            break;
        const std::size_t colon = header.find(": ");
        // A line without ": " is dropped; "a: b: c" gives the name "a" and the value "b: c".
        if (colon != std::string::npos)
            c.add_header(header.substr(0, colon), header.substr(colon + 2));
    }
    if (at < input.size())
        c.add_form(input.substr(at));
    // The database pages see the request only when no ordinary handler took it.
    if (!world->handlers.serve(c))
        world->pages.serve(c);
    return 0;
}
