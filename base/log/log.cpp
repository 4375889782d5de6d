#include "base/log/log.h"

#include "base/system/module.h"
#include "sched/time/time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace QV {
namespace LOG {

ILogger* mod_log = nullptr;
Vsdk_log* vsdk_log = nullptr;

// Formatting space of the calling thread, so that no lock is held while a line is formatted.
struct Vsdk_log::Call_space {
    char format[FORMAT_BUFFER_SIZE];
    // A piece of a line, terminated, when it does not end where its text ends.
    char piece[MAX_LINE_LENGTH + 1];
    // A thread logs in runs from one module at one severity: the header of its last message
    // is kept with what it was built from, and built again only when one of those changes.
    struct Header {
        // Compared by content: a module's name may be given again at another address, or
        // another name at the address of one that is gone.
        char module_name[HEADER_BUFFER_SIZE] = {};
        int category = -1;
        int severity = -1;
        int code = 0;
        unsigned int flags = 0;
        char text[HEADER_BUFFER_SIZE] = {};
    } header;
};

namespace {

const char* const sev_name[SEV_COUNT] = {"fatal", "error", "warn",  "stat", "vstat", "progr",
                                         "perct", "time",  "info",  "debug", "vdebg", "assrt"};

const char* const category_name[ILogger::CATEGORY_COUNT] = {
    "main", "net",  "mem",  "db",  "disk", "plug", "clnt", "rend", "geo",
    "img",  "io",   "trac", "misc", "gpu", "url",  "dskt", "prep", "comp"};

// Line-layout flags. Only module, category and severity are ever switched on.
const unsigned int FLAG_CODE = 0x02;
const unsigned int FLAG_DASHES = 0x08;
const unsigned int FLAG_MODULE = 0x10;
const unsigned int FLAG_CATEGORY = 0x20;
const unsigned int FLAG_SEVERITY = 0x40;
const unsigned int DEFAULT_FLAGS = 0x71;

// Failed assertions of this module are reported but do not abort.
const Module_id NON_ABORTING_ASSERT_MODULE = 34;

const unsigned int ASSERT_BUFFER_SIZE = 1024;
// The header never exceeds this many characters.
const unsigned int MAX_HEADER_LENGTH = 99;

const char* severity_text(int severity)
{
    return severity >= 0 && severity < SEV_COUNT ? sev_name[severity] : "?";
}

const char* category_text(int category)
{
    return category >= 0 && category < ILogger::CATEGORY_COUNT ? category_name[category] : "?";
}

// A line header under construction: pieces are appended while it is shorter than the limit,
// so the result is the whole header cut to MAX_HEADER_LENGTH characters.
class Header_builder {
public:
    explicit Header_builder(char* header) : m_header(header) { m_header[0] = '\0'; }

    void append(const char* text, size_t length)
    {
        const size_t room = MAX_HEADER_LENGTH - m_length;
        if (length > room)
            length = room;
        std::memcpy(m_header + m_length, text, length);
        m_length += static_cast<unsigned int>(length);
        m_header[m_length] = '\0';
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void pad(char c, size_t count)
    {
        const size_t room = MAX_HEADER_LENGTH - m_length;
        if (count > room)
            count = room;
        std::memset(m_header + m_length, c, count);
        m_length += static_cast<unsigned int>(count);
        m_header[m_length] = '\0';
    }
    // As printf's "%-<width>.<precision>s" (precision 0: none).
    void field(const char* text, size_t width, size_t precision)
    {
        size_t length = precision ? strnlen(text, precision) : std::strlen(text);
        append(text, length);
        if (length < width)
            pad(' ', width - length);
    }

private:
    char* m_header;
    unsigned int m_length = 0;
};

// The length of the run before the first '%' (when `stop_at_percent`), line break or end.
// Messages and their string arguments are short: a plain loop beats strcspn's setup for a
// set of characters.
inline size_t plain_run(const char* text, bool stop_at_percent)
{
    const char* p = text;
    for (;; ++p) {
        const char c = *p;
        if (c == '\0' || c == '\n' || c == '\r' || (stop_at_percent && c == '%'))
            return static_cast<size_t>(p - text);
    }
}

// strncmp(kept, name, MAX_HEADER_LENGTH) == 0, inline: module names are a few letters.
inline bool same_module_name(const char* kept, const char* name)
{
    for (unsigned int k = 0; k < MAX_HEADER_LENGTH; ++k) {
        if (kept[k] != name[k])
            return false;
        if (!kept[k])
            return true;
    }
    return true;
}

// Most messages use only plain "%s", "%d", "%u", "%x" and "%c" conversions; those are
// formatted here without the cost of setting up printf. The result is byte for byte what
// vsnprintf writes. Returns false, with the arguments possibly consumed, for anything else
// (flags, widths, precisions, other conversions, output that would not fit); the caller then
// formats the whole message with vsnprintf from a copy of the arguments.
class Plain_formatter {
public:
    Plain_formatter(char* out, size_t size) : m_start(out), m_end(out + size - 1), m_next(out) {}

    bool format(const char* format, va_list args)
    {
        const char* p = format;
        for (;;) {
            // Line breaks are noted on the way, so that a one-line message is never scanned
            // for them again.
            const size_t run = plain_run(p, true);
            if (!put(p, run))
                return false;
            p += run;
            if (!*p)
                return finish();
            if (*p != '%') {
                m_breaks = true;
                if (!put(p++, 1))
                    return false;
                continue;
            }
            ++p;
            int longs = 0;
            bool size = false;
            if (*p == 'l') {
                ++longs;
                if (*++p == 'l') {
                    ++longs;
                    ++p;
                }
            } else if (*p == 'z') {
                size = true;
                ++p;
            }
            const char conversion = *p++;
            const bool plain = longs == 0 && !size;
            switch (conversion) {
            case '%':
                if (!plain || !put("%", 1))
                    return false;
                break;
            case 's': {
                const char* text = plain ? va_arg(args, const char*) : nullptr;
                if (!text)
                    return false; // glibc's "(null)" is left to vsnprintf
                size_t length = plain_run(text, false);
                if (text[length]) {
                    m_breaks = true;
                    length += std::strlen(text + length);
                }
                if (!put(text, length))
                    return false;
                break;
            }
            case 'c': {
                const char c = static_cast<char>(va_arg(args, int));
                if (c == '\n' || c == '\r')
                    m_breaks = true;
                if (!plain || !put(&c, 1))
                    return false;
                break;
            }
            case 'd':
            case 'i': {
                long long value;
                if (size)
                    value = static_cast<long long>(va_arg(args, ptrdiff_t));
                else if (longs == 2)
                    value = va_arg(args, long long);
                else if (longs == 1)
                    value = va_arg(args, long);
                else
                    value = va_arg(args, int);
                unsigned long long magnitude = static_cast<unsigned long long>(value);
                if (value < 0) {
                    magnitude = 0ull - magnitude;
                    if (!put("-", 1))
                        return false;
                }
                if (!number(magnitude, 10, false))
                    return false;
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long value;
                if (size)
                    value = va_arg(args, size_t);
                else if (longs == 2)
                    value = va_arg(args, unsigned long long);
                else if (longs == 1)
                    value = va_arg(args, unsigned long);
                else
                    value = va_arg(args, unsigned int);
                if (!number(value, conversion == 'u' ? 10 : 16, conversion == 'X'))
                    return false;
                break;
            }
            default:
                return false;
            }
        }
    }

    // After a successful `format`: the text's length, and whether it holds a line break.
    size_t length() const { return static_cast<size_t>(m_next - m_start); }
    bool has_breaks() const { return m_breaks; }

private:
    bool put(const char* text, size_t length)
    {
        if (length > static_cast<size_t>(m_end - m_next))
            return false;
        std::memcpy(m_next, text, length);
        m_next += length;
        return true;
    }
    bool number(unsigned long long value, unsigned int base, bool upper)
    {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char text[24];
        char* end = text + sizeof text;
        char* first = end;
        do {
            *--first = digits[value % base];
            value /= base;
        } while (value);
        return put(first, static_cast<size_t>(end - first));
    }
    bool finish()
    {
        *m_next = '\0';
        return true;
    }

    char* m_start;
    char* m_end; // the last byte, kept for the terminator
    char* m_next;
    bool m_breaks = false;
};

using Thread_buffers = Vsdk_log::Call_space;

// Set when the calling thread's buffers are freed: plain thread-local bytes, valid to the
// thread's very end, where the owner below is destroyed with the other thread-locals. At process
// exit the main thread's thread-locals go before the static objects, whose destructors may log.
thread_local bool t_buffers_gone = false;

struct Thread_buffer_owner {
    std::unique_ptr<Thread_buffers> buffers;
    ~Thread_buffer_owner() { t_buffers_gone = true; }
};

// Plain bytes and a mutex without a destructor of substance: usable until the process ends.
Thread_buffers s_late_buffers;
std::mutex s_late_lock;

// The formatting space of one call: the thread's own, or, once that is gone, the one shared
// block, held under its lock for the call.
class Call_buffers {
public:
    Call_buffers()
    {
        if (t_buffers_gone) {
            m_late = std::unique_lock<std::mutex>(s_late_lock);
            m_buffers = &s_late_buffers;
            return;
        }
        thread_local Thread_buffer_owner owner;
        if (!owner.buffers)
            owner.buffers.reset(new Thread_buffers);
        m_buffers = owner.buffers.get();
    }
    Thread_buffers& get() { return *m_buffers; }

private:
    std::unique_lock<std::mutex> m_late;
    Thread_buffers* m_buffers = nullptr;
};

void format_assertion(char* buffer, const char* expression, const char* file, long line)
{
    std::snprintf(buffer, ASSERT_BUFFER_SIZE, "assertion failed in %s %ld: \"%s\"",
                  file ? file : "", line, expression ? expression : "");
}

} // namespace

// ---------------------------------------------------------------------------------------------

Vsdk_log::Vsdk_log() : m_severity_mask(DEFAULT_SEVERITY_MASK), m_flags(DEFAULT_FLAGS) {}

Vsdk_log::~Vsdk_log() = default;

bool Vsdk_log::init()
{
    if (!vsdk_log) {
        vsdk_log = new Vsdk_log;
        mod_log = vsdk_log;
    }
    return true;
}

void Vsdk_log::exit()
{
    if (vsdk_log) {
        Vsdk_log* logger = vsdk_log;
        mod_log = nullptr;
        vsdk_log = nullptr;
        delete logger;
    }
}

bool Vsdk_log::enabled(int severity) const
{
    return (m_severity_mask.load(std::memory_order_relaxed) >> severity) & 1u;
}

void Vsdk_log::vmessage_if_enabled(Module_id module, Category category, int number,
                                   int severity, const char* format, va_list args)
{
    if (enabled(severity))
        message(module, category, number, severity, format, args);
}

#define QV_LOG_FORWARD(number, severity)                                     \
    do {                                                                     \
        va_list args;                                                        \
        va_start(args, format);                                              \
        vmessage_if_enabled(module, category, number, severity, format, args); \
        va_end(args);                                                        \
    } while (0)

void Vsdk_log::fatal(Module_id module, Category category, int number, const char* format, ...)
{
    QV_LOG_FORWARD(number, SEV_FATAL);
    // Linux always has a standard error stream, so the message box path is never taken.
    QV::TIME::sleep(5.0);
    std::fflush(stderr);
    _exit(1);
}

void Vsdk_log::error(Module_id module, Category category, int number, const char* format, ...)
{
    QV_LOG_FORWARD(number, SEV_ERROR);
}

void Vsdk_log::warning(Module_id module, Category category, int number, const char* format, ...)
{
    QV_LOG_FORWARD(number, SEV_WARNING);
}

void Vsdk_log::stat(Module_id module, Category category, const char* format, ...)
{
    QV_LOG_FORWARD(0, SEV_STAT);
}

void Vsdk_log::vstat(Module_id module, Category category, const char* format, ...)
{
    QV_LOG_FORWARD(0, SEV_VSTAT);
}

void Vsdk_log::progress(Module_id module, Category category, int percent, const char* format, ...)
{
    QV_LOG_FORWARD(percent, SEV_PROGRESS);
}

void Vsdk_log::info(Module_id module, Category category, const char* format, ...)
{
    QV_LOG_FORWARD(0, SEV_INFO);
}

void Vsdk_log::debug(Module_id module, Category category, const char* format, ...)
{
    QV_LOG_FORWARD(0, SEV_DEBUG);
}

void Vsdk_log::vdebug(Module_id module, Category category, const char* format, ...)
{
    QV_LOG_FORWARD(0, SEV_VDEBUG);
}

#undef QV_LOG_FORWARD

void Vsdk_log::assertfailed(Module_id module, const char* expression, const char* file, int line)
{
    char text[ASSERT_BUFFER_SIZE];
    format_assertion(text, expression, file, line);
    std::fprintf(stderr, "%s\n", text);
    if (module == NON_ABORTING_ASSERT_MODULE)
        return;
    message(module, MAIN, 0, SEV_ASSERT, text);
    std::abort();
}

void Vsdk_log::set_severity_limit(unsigned int mask)
{
    m_severity_mask.store(mask, std::memory_order_relaxed);
}

unsigned int Vsdk_log::get_severity_limit() const
{
    return m_severity_mask.load(std::memory_order_relaxed);
}

// The target queue is changed under the logger's lock: a target may come or go while other
// threads log (the editor's log window appears while workers already run).
void Vsdk_log::add_log_target(ILog_target* target)
{
    std::lock_guard<THREAD::Adaptive_mutex> guard(m_lock);
    m_targets.push_back(target);
}

void Vsdk_log::remove_log_target(ILog_target* target)
{
    std::lock_guard<THREAD::Adaptive_mutex> guard(m_lock);
    auto found = std::find(m_targets.begin(), m_targets.end(), target);
    if (found != m_targets.end())
        m_targets.erase(found);
}

// Formatting happens outside the lock into the calling thread's buffers; only handing the
// lines to the targets is serialised.
void Vsdk_log::message(Module_id module, Category category, int number, int severity,
                       const char* format, va_list args)
{
    Call_buffers call;
    Thread_buffers& buffers = call.get();
    char* text = buffers.format;
    text[0] = '\0';
    int written = 0;
    unsigned long single_line = UNKNOWN_LINES;
    if (format) {
        va_list copy;
        va_copy(copy, args);
        Plain_formatter plain(text, FORMAT_BUFFER_SIZE);
        const bool formatted = plain.format(format, copy);
        va_end(copy);
        if (!formatted)
            written = std::vsnprintf(text, FORMAT_BUFFER_SIZE, format, args);
        else if (!plain.has_breaks())
            single_line = static_cast<unsigned long>(plain.length());
    } else {
        single_line = 0;
    }
    if (written < 0 || static_cast<unsigned int>(written) >= FORMAT_BUFFER_SIZE) {
        // Cut (or unformattable): mark the end of what was kept.
        text[FORMAT_BUFFER_SIZE - 1] = '\0';
        const size_t kept = std::strlen(text);
        if (kept >= 3)
            std::memcpy(text + kept - 3, "...", 3);
        else
            std::memcpy(text, "...", 4);
    }
    text_message(module, category, number, severity, text, single_line, buffers);
}

void Vsdk_log::message(Module_id module, Category category, int number, int severity,
                       const char* text)
{
    Call_buffers call;
    text_message(module, category, number, severity, text ? text : "", UNKNOWN_LINES,
                 call.get());
}

void Vsdk_log::remote_message(Module_id module, Category category, int code, int severity,
                              const char* header, const char* text)
{
    if (!text)
        text = "";
    // Taken before the log's lock, as every call takes the two.
    Call_buffers call;
    std::lock_guard<THREAD::Adaptive_mutex> guard(m_lock);
    line_message(module, category, code, severity, header ? header : "", text,
                 static_cast<unsigned long>(std::strlen(text)), call.get().piece);
}

const char* Vsdk_log::line_header(Module_id module, Category category, int code, int severity,
                                  Call_space& space) const
{
    const char* module_name = (m_flags & FLAG_MODULE) ? QV::SYSTEM::Module::id_to_name(module) : "";
    Call_space::Header& kept = space.header;
    // Only the header's first MAX_HEADER_LENGTH characters are kept, so no more of the name
    // can tell two headers apart.
    if (same_module_name(kept.module_name, module_name) &&
        kept.category == category &&
        kept.severity == severity && kept.flags == m_flags && kept.text[0] &&
        (!(m_flags & FLAG_CODE) || kept.code == code))
        return kept.text;

    Header_builder builder(kept.text);
    if (m_flags & FLAG_CODE) {
        char digits[16];
        builder.append(digits, static_cast<size_t>(
                                   std::snprintf(digits, sizeof digits, "%08d ", code)));
    }
    if (m_flags & FLAG_DASHES)
        builder.append("-:- ");
    if (m_flags & FLAG_MODULE) {
        builder.field(module_name, 4, 0);
        builder.pad(' ', 1);
    }
    if (m_flags & FLAG_CATEGORY) {
        builder.field(category_text(category), 4, 4);
        builder.pad(' ', 1);
    }
    if (m_flags & FLAG_SEVERITY)
        builder.field(severity_text(severity), 5, 5);
    if (m_flags)
        builder.append(":", 1);
    // An empty header is never taken for a kept one, so it is simply built each time.
    std::strncpy(kept.module_name, module_name, MAX_HEADER_LENGTH);
    kept.module_name[MAX_HEADER_LENGTH] = '\0';
    kept.category = category;
    kept.severity = severity;
    kept.code = code;
    kept.flags = m_flags;
    return kept.text;
}

void Vsdk_log::text_message(Module_id module, Category category, int number, int severity,
                            const char* text, unsigned long single_line, Call_space& space)
{
    // Computed wide and wrapped to 32 bits, so that no message number can overflow it.
    const long long wide = static_cast<long long>(number) + module * 1000000LL +
                           category * 10000LL + severity * 1000LL;
    const int code = static_cast<int>(static_cast<unsigned int>(wide));

    // Every line of a message has the same header.
    const char* header = line_header(module, category, code, severity, space);

    // The lines of one message reach the targets together.
    std::lock_guard<THREAD::Adaptive_mutex> guard(m_lock);
    if (single_line != UNKNOWN_LINES) {
        line_message(module, category, code, severity, header, text, single_line, space.piece);
        return;
    }
    const char* line = text;
    for (;;) {
        const char* end = line + std::strcspn(line, "\n\r");
        line_message(module, category, code, severity, header, line,
                     static_cast<unsigned long>(end - line), space.piece);
        if (!*end)
            break;
        // "\r\n" and "\n\r" are one break; "\n\n" is two.
        const char first = *end++;
        if ((*end == '\n' || *end == '\r') && *end != first)
            ++end;
        if (!*end)
            break; // a trailing break adds no empty line
        line = end;
    }
}

void Vsdk_log::line_message(Module_id module, Category category, int code, int severity,
                            const char* header, const char* text, unsigned long length,
                            char* piece_buffer)
{
    // Lines longer than the text buffer go out as consecutive pieces with the full header.
    unsigned long offset = 0;
    do {
        const unsigned long piece = std::min<unsigned long>(length - offset, MAX_LINE_LENGTH);
        const char* piece_text = text + offset;
        if (piece_text[piece] != '\0') {
            std::memcpy(piece_buffer, piece_text, piece);
            piece_buffer[piece] = '\0';
            piece_text = piece_buffer;
        }
        offset += piece;

        if (severity == SEV_FATAL) {
            std::fprintf(stderr, "%s %s\n", header, piece_text);
            for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target)
                (*target)->message(module, category, code, severity, header, piece_text, true);
        } else {
            bool handled = false;
            for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target) {
                if ((*target)->message(module, category, code, severity, header, piece_text,
                                       handled))
                    handled = true;
            }
            if (!handled)
                std::fprintf(stderr, "%s %s\n", header, piece_text);
        }
    } while (offset < length);
}

// ---------------------------------------------------------------------------------------------

void report_assertion_failure(Module_id module, const char* expression, const char* file,
                              unsigned int line)
{
    if (mod_log) {
        mod_log->assertfailed(module, expression, file, static_cast<int>(line));
        return;
    }
    char text[ASSERT_BUFFER_SIZE];
    format_assertion(text, expression, file, static_cast<long>(line));
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

} // namespace LOG
} // namespace QV
