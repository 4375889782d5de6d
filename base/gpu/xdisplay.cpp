/*
 * Opens X connections through a helper thread, so that a caller can stop waiting for a silent
 * server, and turns X errors into text for the log. The first open of a display name runs on its
 * own thread and its outcome goes into a map shared by the process; later opens of that name are
 * decided by the map and need no thread. One lock guards the map, another serialises the opens
 * themselves, and each request has a lock of its own for handing over the connection. The error
 * handlers are separate from this: the logging one has its report composed from Xlib's error
 * database and the connection's list of extensions.
 */
#include "base/gpu/xdisplay.h"

#include "base/log/log.h"
#include "sched/time/time.h"

#include <X11/Xlibint.h>
#include <X11/Xproto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace QV {
namespace GPU {

namespace {

// Which display names answered; never emptied.
std::mutex& map_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// True means the name gave a connection, false that it is refused from now on, and no entry that
// no attempt has been recorded. Names are compared as text. Hold map_lock around each access.
std::map<std::string, bool>& displays()
{
    static std::map<std::string, bool>* map = new std::map<std::string, bool>;
    return *map;
}

// Serialises every XOpenDisplay of the process. Created once and never destroyed, since an
// opening thread may still hold it while the process shuts down.
std::mutex& xopendisplay_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Set only while XOpenDisplay runs. It is read without the lock, so it is a hint that may be out
// of date a moment later.
std::atomic<bool> s_xopendisplay_locked(false);

// What the caller and its opening thread share. Whoever is done last frees it.
struct Open_request {
    explicit Open_request(const char* n) : name(n) {}

    // A copy, because the opening thread may still read it after the caller has returned and its
    // string is gone.
    const std::string name;
    std::mutex lock;
    // Signals in both directions: the thread reports the end of the open, the caller reports that
    // it has stopped waiting.
    std::condition_variable changed;
    // Guarded by lock, like the two flags. A non-null pointer here is a connection nobody has
    // taken yet.
    Display* display = nullptr;
    bool running = true;
    // Set once the caller has stopped waiting, whether or not it got a connection.
    bool collected = false;
};

// Body of the opening thread. The request is passed by value, so this reference keeps it alive
// after a caller that gave up has dropped its own. The connection ends up either with the caller
// or closed here.
void run_open_request(std::shared_ptr<Open_request> request)
{
    // Opens before taking the request's lock. With the lock held, a caller whose wait timed out
    // could not get it back and would hang for as long as the open takes.
    Display* display = safe_xopendisplay(request->name.c_str());
    std::unique_lock<std::mutex> guard(request->lock);
    request->running = false;
    request->changed.notify_all();
    if (request->collected) {
        // The caller gave up before the server answered and holds no reference to this
        // connection; leaving it open would only cost the server a client slot.
        if (display)
            XCloseDisplay(display);
        return;
    }
    request->display = display;
    // Waiting releases the lock, which lets the caller wake up and take the pointer.
    request->changed.wait_for(guard, std::chrono::seconds(3),
                              [&request] { return request->collected; });
    // Nobody took the connection: the caller gave up before it was made.
    if (!request->collected && request->display) {
        XCloseDisplay(request->display);
        request->display = nullptr;
    }
}

} // namespace

Display* safe_xopendisplay(const char* name)
{
    std::lock_guard<std::mutex> guard(xopendisplay_lock());
    // Set after the lock is obtained and cleared before it is released, so the flag stands for a
    // running open, not for a thread that queues for one.
    s_xopendisplay_locked = true;
    Display* display = XOpenDisplay(name);
    s_xopendisplay_locked = false;
    return display;
}

// Chooses between three ways: wait in line when another open is running, follow the map for a
// known name, or try an unknown name on a thread with a time-out.
Display* fast_XOpenDisplay(const char* name)
{
    if (!name)
        return nullptr;
    // A helper thread would only queue behind the running open. This way has no time-out, and it
    // neither consults nor updates the map.
    if (s_xopendisplay_locked) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_GPU, LOG::ILogger::GPU, 800,
                                  "XOpenDisplay is blocked, have to wait now.");
        return safe_xopendisplay(name);
    }
    {
        std::unique_lock<std::mutex> guard(map_lock());
        const auto known = displays().find(name);
        if (known != displays().end()) {
            if (!known->second)
                return nullptr;
            return safe_xopendisplay(name);
        }
    }

    auto request = std::make_shared<Open_request>(name);
    std::thread opener;
    try {
        opener = std::thread(run_open_request, request);
    } catch (const std::system_error&) {
        // Without a thread there is no time-out to offer; the name counts as unreachable.
        std::lock_guard<std::mutex> guard(map_lock());
        displays()[name] = false;
        return nullptr;
    }

    Display* display = nullptr;
    bool answered = false;
    {
        std::unique_lock<std::mutex> guard(request->lock);
        // The predicate tests the flag, so an answer given before the wait began is not missed. A
        // failed open also counts as answered; false means only that the second ran out.
        answered = request->changed.wait_for(guard, std::chrono::seconds(1),
                                             [&request] { return !request->running; });
        // After a time-out this tells the thread to close whatever it still receives. The display
        // is null in that case, since the thread stores it under the same hold of the lock in
        // which it clears running.
        request->collected = true;
        display = request->display;
        request->display = nullptr;
        request->changed.notify_all();
    }
    // A thread that answered in time ends at once and is joined, so no thread of this call
    // outlives it; one still waiting on the server is left to finish by itself.
    if (answered)
        opener.join();
    else
        opener.detach();
    std::lock_guard<std::mutex> guard(map_lock());
    // A refusal and a time-out are both stored as false. A connection that arrives after the
    // time-out does not change the entry.
    displays()[name] = display != nullptr;
    return display;
}

namespace {

// Formats a text of the X error database with one number. The database is outside data, so
// only a single integer conversion is honoured; any other "%" is copied as it stands.
std::string format_number(const char* format, unsigned long value)
{
    std::string out;
    bool used = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // A doubled percent sign stands for one literal percent sign and does not use up the
        // number.
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Length modifiers are skipped because the number is printed as a long in any case: "%d"
        // and "%ld" give the same text.
        const char* q = p + 1;
        while (*q == 'l' || *q == 'h')
            ++q;
        const char conversion = *q;
        if (!used && (conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                      conversion == 'x' || conversion == 'X')) {
            char number[32];
            if (conversion == 'd' || conversion == 'i')
                std::snprintf(number, sizeof(number), "%ld", static_cast<long>(value));
            else if (conversion == 'u')
                std::snprintf(number, sizeof(number), "%lu", value);
            else
                std::snprintf(number, sizeof(number), conversion == 'x' ? "%lx" : "%lX", value);
            out += number;
            used = true;
            // The loop's own increment then steps past the conversion letter. With 255, "Value
            // 0x%x" becomes "Value 0xff".
            p = q;
        } else {
            // Copies just the percent sign; the characters after it follow in later rounds, so
            // "%s" and "%5d" come out unchanged.
            out += *p;
        }
    }
    return out;
}

std::string database_text(Display* display, const char* type, const char* key,
                          const char* default_text)
{
    char buffer[BUFSIZ];
    buffer[0] = '\0';
    XGetErrorDatabaseText(display, type, key, default_text, buffer, sizeof(buffer));
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

const char* const message_type = "XlibMessage";

// Xlib's own list of the extensions set up on this connection by the client side. An extension the
// server offers but this process has not initialised is not in it.
_XExtension* extensions_of(Display* display)
{
    return display->ext_procs;
}

} // namespace

std::string compose_x_error_report(Display* display, const XErrorEvent& event)
{
    const int error = event.error_code;
    const int request = event.request_code;
    // A window can disappear before a query about it reaches the server. The empty report tells
    // the handler to log nothing.
    if ((error == BadWindow && (request == X_GetWindowAttributes || request == X_QueryTree)) ||
        (error == BadDrawable && request == X_GetGeometry))
        return std::string();

    std::string report = "\n";
    char error_text[BUFSIZ];
    error_text[0] = '\0';
    XGetErrorText(display, error, error_text, sizeof(error_text));
    error_text[sizeof(error_text) - 1] = '\0';
    report += database_text(display, message_type, "XError", "X Error");
    report += ":  ";
    report += error_text;
    report += "\n";

    report += format_number(
        database_text(display, message_type, "MajorCode", "Request Major code %d").c_str(),
        request);
    _XExtension* request_extension = nullptr;
    std::string request_name;
    // Core requests have fixed codes below 128 and are looked up by number, for example "3" for
    // X_GetWindowAttributes. Codes from 128 on are assigned to extensions by the server, so the
    // name has to come from the extension that holds the code.
    if (request < 128) {
        const std::string number = std::to_string(request);
        request_name = database_text(display, "XRequest", number.c_str(), "");
    } else {
        for (_XExtension* e = extensions_of(display); e; e = e->next) {
            if (e->codes.major_opcode == request) {
                request_extension = e;
                break;
            }
        }
        if (request_extension && request_extension->name)
            request_name = request_extension->name;
    }
    report += " (" + request_name + ")\n";

    if (request >= 128) {
        report += format_number(
            database_text(display, message_type, "MinorCode", "Request Minor code %d").c_str(),
            event.minor_code);
        if (request_extension) {
            // Extension requests are keyed by name and minor code, such as "GLX.5".
            const std::string key = std::string(request_extension->name ? request_extension->name
                                                                        : "") +
                                    "." + std::to_string(event.minor_code);
            report += " (" + database_text(display, "XRequest", key.c_str(), "") + ")";
        }
        report += "\n";
    }

    if (error >= 128) {
        std::string text;
        _XExtension* base = nullptr;
        for (_XExtension* e = extensions_of(display); e; e = e->next) {
            // The first extension that supplies a text wins. The buffer starts out empty, so a
            // hook that writes nothing leaves the search open for the next one.
            if (text.empty() && e->error_string) {
                char buffer[BUFSIZ];
                buffer[0] = '\0';
                (*e->error_string)(display, error, &e->codes, buffer, sizeof(buffer));
                buffer[sizeof(buffer) - 1] = '\0';
                text = buffer;
            }
            // Finds the extension with the highest first error number below this error; zero means
            // it has no errors. With first errors 130 and 150, error 152 belongs to the second,
            // and the key below ends in ".2".
            if (e->codes.first_error && e->codes.first_error < error &&
                (!base || e->codes.first_error > base->codes.first_error))
                base = e;
        }
        if (text.empty() && base) {
            const std::string key = std::string(base->name ? base->name : "") + "." +
                                    std::to_string(error - base->codes.first_error);
            // The error names of extensions are kept under "XProtoError" in the X error
            // database, next to the core ones.
            text = database_text(display, "XProtoError", key.c_str(), "");
        }
        if (!text.empty())
            report += "  " + format_number(text.c_str(), event.resourceid) + "\n";

        // The extensions' printers write to a stream; collect what they write.
        char* printed = nullptr;
        size_t printed_size = 0;
        if (FILE* stream = open_memstream(&printed, &printed_size)) {
            // The hooks take a non-const event, so they get a copy.
            XErrorEvent copy = event;
            for (_XExtension* e = extensions_of(display); e; e = e->next)
                if (e->error_values)
                    (*e->error_values)(display, &copy, stream);
            // The buffer and its size are reliable only after the stream is flushed or closed, so
            // this comes before they are read. The buffer belongs to the caller and is freed
            // below; it is null if the stream could not be opened.
            std::fclose(stream);
            if (printed)
                report.append(printed, printed_size);
        }
        std::free(printed);
    } else {
        // Only these core errors carry a value or an id in resourceid. For others, such as
        // BadMatch, the line is left out.
        const char* key = nullptr;
        const char* default_text = nullptr;
        switch (error) {
        case BadValue:
            key = "Value";
            default_text = "Value 0x%x";
            break;
        case BadAtom:
            key = "AtomID";
            default_text = "AtomID 0x%x";
            break;
        case BadWindow:
        case BadPixmap:
        case BadCursor:
        case BadFont:
        case BadDrawable:
        case BadColor:
        case BadGC:
        case BadIDChoice:
            key = "ResourceID";
            default_text = "ResourceID 0x%x";
            break;
        default:
            break;
        }
        if (key) {
            report += format_number(database_text(display, message_type, key, default_text).c_str(),
                                    event.resourceid);
            report += "\n";
        }
    }

    report += format_number(
        database_text(display, message_type, "ErrorSerial", "Error Serial #%d").c_str(),
        event.serial);
    report += "\n";
    // Errors arrive asynchronously, so the failed request may lie well behind the last one sent.
    // With error serial 40 and next request 46, this prints 45: five more requests had gone out.
    report += format_number(
        database_text(display, message_type, "CurrentSerial", "Current Serial #%d").c_str(),
        NextRequest(display) - 1);
    report += "\n";
    return report;
}

// A null event and an error with an empty report both return 0 without logging. The report is
// passed as an argument to "%s", so percent signs in it are not taken as conversions.
int glx_error_handler(Display* display, XErrorEvent* event)
{
    if (!event)
        return 0;
    const std::string report = compose_x_error_report(display, *event);
    if (report.empty())
        return 0;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_OGL, LOG::ILogger::GPU, 1, "%s", report.c_str());
    return event->error_code == BadImplementation ? 0 : 1;
}

// Unlike the logging handler, this one returns 1 for a null event.
int glx_ignore_error_handler(Display*, XErrorEvent* event)
{
    return (event && event->error_code == BadImplementation) ? 0 : 1;
}

} // namespace GPU
} // namespace QV
