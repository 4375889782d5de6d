#include "base/log/log.h"

#include "base/system/module.h"
#include "sched/time/time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace QV {
namespace LOG {

ILogger* mod_log = nullptr;
Vsdk_log* vsdk_log = nullptr;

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

// Appends to the header while it is shorter than the limit; the header stays terminated.
void append_header(char* header, unsigned int& length, const char* format, ...)
    QV_LOG_PRINTF(3, 4);
void append_header(char* header, unsigned int& length, const char* format, ...)
{
    if (length >= MAX_HEADER_LENGTH)
        return;
    va_list args;
    va_start(args, format);
    const int written =
        std::vsnprintf(header + length, MAX_HEADER_LENGTH + 1 - length, format, args);
    va_end(args);
    if (written < 0) {
        header[length] = '\0';
        return;
    }
    length = std::min(length + static_cast<unsigned int>(written), MAX_HEADER_LENGTH);
}

void format_assertion(char* buffer, const char* expression, const char* file, long line)
{
    std::snprintf(buffer, ASSERT_BUFFER_SIZE, "assertion failed in %s %ld: \"%s\"",
                  file ? file : "", line, expression ? expression : "");
}

} // namespace

// ---------------------------------------------------------------------------------------------

Vsdk_log::Vsdk_log()
    : m_format_buffer(new char[FORMAT_BUFFER_SIZE]),
      m_header_buffer(new char[HEADER_BUFFER_SIZE]),
      m_text_buffer(new char[MAX_LINE_LENGTH + 1]),
      m_severity_mask(DEFAULT_SEVERITY_MASK),
      m_flags(DEFAULT_FLAGS)
{
    m_format_buffer[0] = '\0';
    m_header_buffer[0] = '\0';
    m_text_buffer[0] = '\0';
}

Vsdk_log::~Vsdk_log()
{
    delete[] m_format_buffer;
    delete[] m_header_buffer;
    delete[] m_text_buffer;
}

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
    std::lock_guard<std::mutex> guard(m_lock);
    m_targets.push_back(target);
}

void Vsdk_log::remove_log_target(ILog_target* target)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find(m_targets.begin(), m_targets.end(), target);
    if (found != m_targets.end())
        m_targets.erase(found);
}

void Vsdk_log::message(Module_id module, Category category, int number, int severity,
                       const char* format, va_list args)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_format_buffer[0] = '\0';
    int written = 0;
    if (format)
        written = std::vsnprintf(m_format_buffer, FORMAT_BUFFER_SIZE, format, args);
    if (written < 0 || static_cast<unsigned int>(written) >= FORMAT_BUFFER_SIZE) {
        // Cut (or unformattable): mark the end of what was kept.
        m_format_buffer[FORMAT_BUFFER_SIZE - 1] = '\0';
        const size_t kept = std::strlen(m_format_buffer);
        if (kept >= 3)
            std::memcpy(m_format_buffer + kept - 3, "...", 3);
        else
            std::memcpy(m_format_buffer, "...", 4);
    }
    text_message(module, category, number, severity, m_format_buffer);
}

void Vsdk_log::message(Module_id module, Category category, int number, int severity,
                       const char* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    text_message(module, category, number, severity, text ? text : "");
}

void Vsdk_log::text_message(Module_id module, Category category, int number, int severity,
                            const char* text)
{
    const char* line = text;
    for (;;) {
        const char* end = line;
        while (*end && *end != '\n' && *end != '\r')
            ++end;
        line_message(module, category, number, severity, line,
                     static_cast<unsigned long>(end - line));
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

void Vsdk_log::line_message(Module_id module, Category category, int number, int severity,
                            const char* text, unsigned long length)
{
    // Computed wide and wrapped to 32 bits, so that no message number can overflow it.
    const long long wide = static_cast<long long>(number) + module * 1000000LL +
                           category * 10000LL + severity * 1000LL;
    const int code = static_cast<int>(static_cast<unsigned int>(wide));

    unsigned int header_length = 0;
    m_header_buffer[0] = '\0';
    if (m_flags & FLAG_CODE)
        append_header(m_header_buffer, header_length, "%08d ", code);
    if (m_flags & FLAG_DASHES)
        append_header(m_header_buffer, header_length, "-:- ");
    if (m_flags & FLAG_MODULE)
        append_header(m_header_buffer, header_length, "%-4s ",
                      QV::SYSTEM::Module::id_to_name(module));
    if (m_flags & FLAG_CATEGORY)
        append_header(m_header_buffer, header_length, "%-4.4s ", category_text(category));
    if (m_flags & FLAG_SEVERITY)
        append_header(m_header_buffer, header_length, "%-5.5s", severity_text(severity));
    if (m_flags)
        append_header(m_header_buffer, header_length, ":");

    // Lines longer than the text buffer go out as consecutive pieces with the full header.
    unsigned long offset = 0;
    do {
        const unsigned long piece = std::min<unsigned long>(length - offset, MAX_LINE_LENGTH);
        std::memcpy(m_text_buffer, text + offset, piece);
        m_text_buffer[piece] = '\0';
        offset += piece;

        if (severity == SEV_FATAL) {
            std::fprintf(stderr, "%s %s\n", m_header_buffer, m_text_buffer);
            for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target)
                (*target)->message(module, category, code, severity, m_header_buffer,
                                   m_text_buffer, true);
        } else {
            bool handled = false;
            for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target) {
                if ((*target)->message(module, category, code, severity, m_header_buffer,
                                       m_text_buffer, handled))
                    handled = true;
            }
            if (!handled)
                std::fprintf(stderr, "%s %s\n", m_header_buffer, m_text_buffer);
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
