// The process-wide logger.
//
// Components log through the global `mod_log`, naming their module id, a category and, for
// fatal errors, errors and warnings, a message number:
//
//   QV::LOG::mod_log->warning(QV::SYSTEM::M_CONF, QV::LOG::ILogger::MISC, 3,
//                             "bad value %s", text);
//
// Each line goes out as "<module> <cat> <sev>: <text>" to the registered log targets, newest
// first, or to standard error when no target takes it. `fatal` ends the process with status
// 1 after a pause of five seconds; a failed assertion aborts it.

#ifndef BASE_LOG_LOG_H
#define BASE_LOG_LOG_H

#include "base/system/module_ids.h"
#include "base/thread/adaptive_mutex.h"

#include <atomic>
#include <cstdarg>
#include <deque>
#include <mutex>


#if defined(__GNUC__) || defined(__clang__)
// Member functions count the implicit object as argument 1.
#define QV_LOG_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define QV_LOG_PRINTF(format_index, first_arg)
#endif

namespace QV {
namespace LOG {

using QV::SYSTEM::Module_id;

// Severities of a message; bit s of a severity mask enables severity s.
enum Severity : int {
    SEV_FATAL = 0,
    SEV_ERROR = 1,
    SEV_WARNING = 2,
    SEV_STAT = 3,
    SEV_VSTAT = 4,
    SEV_PROGRESS = 5,
    SEV_PERCENT = 6,
    SEV_TIME = 7,
    SEV_INFO = 8,
    SEV_DEBUG = 9,
    SEV_VDEBUG = 10,
    SEV_ASSERT = 11,
    SEV_COUNT = 12
};

// Every severity but vstat, debug and vdebg.
const unsigned int DEFAULT_SEVERITY_MASK = 0x9EF;

class ILogger {
public:
    // Printed cut to four characters: "main", "net", "mem", "db", ...
    enum Category : int {
        MAIN = 0,
        NET = 1,
        MEM = 2,
        DB = 3,
        DISK = 4,
        PLUG = 5,
        CLNT = 6,
        REND = 7,
        GEO = 8,
        IMG = 9,
        IO = 10,
        TRAC = 11,
        MISC = 12,
        GPU = 13,
        URL = 14,
        DSKT = 15,
        PREP = 16,
        COMP = 17,
        CATEGORY_COUNT = 18,

        // Longer spellings of the same categories.
        NETWORK = NET,
        MEMORY = MEM,
        DATABASE = DB,
        PLUGIN = PLUG,
        CLIENT = CLNT,
        RENDER = REND,
        GEOMETRY = GEO,
        IMAGE = IMG,
        TRACE = TRAC,
        COMPILER = COMP
    };

    virtual void fatal(Module_id module, Category category, int number, const char* format, ...)
        QV_LOG_PRINTF(5, 6) = 0;
    virtual void error(Module_id module, Category category, int number, const char* format, ...)
        QV_LOG_PRINTF(5, 6) = 0;
    virtual void warning(Module_id module, Category category, int number, const char* format,
                         ...) QV_LOG_PRINTF(5, 6) = 0;
    virtual void stat(Module_id module, Category category, const char* format, ...)
        QV_LOG_PRINTF(4, 5) = 0;
    virtual void vstat(Module_id module, Category category, const char* format, ...)
        QV_LOG_PRINTF(4, 5) = 0;
    virtual void progress(Module_id module, Category category, int percent, const char* format,
                          ...) QV_LOG_PRINTF(5, 6) = 0;
    virtual void info(Module_id module, Category category, const char* format, ...)
        QV_LOG_PRINTF(4, 5) = 0;
    virtual void debug(Module_id module, Category category, const char* format, ...)
        QV_LOG_PRINTF(4, 5) = 0;
    virtual void vdebug(Module_id module, Category category, const char* format, ...)
        QV_LOG_PRINTF(4, 5) = 0;
    virtual void assertfailed(Module_id module, const char* expression, const char* file,
                              int line) = 0;

protected:
    // Loggers are not deleted through this interface.
    ~ILogger() = default;
};

// A receiver of log lines (the editor's log window, a remote log host). `message` returns
// true when the target took the line; `already_handled` tells whether standard error or a
// newer target has taken it already. Targets are called under the logger's lock and must not
// log from within `message`.
class ILog_target {
public:
    virtual ~ILog_target() = default;
    virtual bool message(Module_id module, ILogger::Category category, int code, int severity,
                         const char* header, const char* text, bool already_handled) = 0;
};

// The logger's back end. A message is formatted, with its line header built once, in
// buffers of the calling thread; only handing its lines to the targets holds the lock.
class Vsdk_log final : public ILogger {
public:
    // Creates the process's logger and sets `mod_log` and `vsdk_log`. When a logger exists
    // already it is kept (with its targets and mask) and true is returned as well.
    static bool init();
    // Destroys the logger and clears both globals; the targets are not destroyed.
    static void exit();

    void fatal(Module_id module, Category category, int number, const char* format, ...) override
        QV_LOG_PRINTF(5, 6);
    void error(Module_id module, Category category, int number, const char* format, ...) override
        QV_LOG_PRINTF(5, 6);
    void warning(Module_id module, Category category, int number, const char* format, ...) override
        QV_LOG_PRINTF(5, 6);
    void stat(Module_id module, Category category, const char* format, ...) override
        QV_LOG_PRINTF(4, 5);
    void vstat(Module_id module, Category category, const char* format, ...) override
        QV_LOG_PRINTF(4, 5);
    void progress(Module_id module, Category category, int percent, const char* format, ...) override
        QV_LOG_PRINTF(5, 6);
    void info(Module_id module, Category category, const char* format, ...) override
        QV_LOG_PRINTF(4, 5);
    void debug(Module_id module, Category category, const char* format, ...) override
        QV_LOG_PRINTF(4, 5);
    void vdebug(Module_id module, Category category, const char* format, ...) override
        QV_LOG_PRINTF(4, 5);
    void assertfailed(Module_id module, const char* expression, const char* file,
                      int line) override;

    // Replaces the severity mask (bit s enables severity s).
    virtual void set_severity_limit(unsigned int mask);
    unsigned int get_severity_limit() const;
    // Appends a target; newer targets are asked first. The logger does not own targets.
    // Targets may come and go while other threads log, but not from within a target's
    // message.
    virtual void add_log_target(ILog_target* target);
    // Removes the first occurrence of the target; nothing when it is not registered.
    virtual void remove_log_target(ILog_target* target);
    // Formats and writes a message of any severity, whatever the mask says.
    virtual void message(Module_id module, Category category, int number, int severity,
                         const char* format, va_list args);
    // Writes an already formatted text the same way.
    void message(Module_id module, Category category, int number, int severity,
                 const char* text);
    // Writes a line logged on another host: its code and header are the sender's, as they
    // were; the text is one line, whatever breaks it holds.
    void remote_message(Module_id module, Category category, int code, int severity,
                        const char* header, const char* text);

    static const unsigned int FORMAT_BUFFER_SIZE = 65536;
    static const unsigned int HEADER_BUFFER_SIZE = 101;
    static const unsigned int MAX_LINE_LENGTH = 8192;

    // The formatting space of a calling thread (its message, a piece of a long line, the
    // header of its last message), defined where the logger is.
    struct Call_space;

private:
    Vsdk_log();
    ~Vsdk_log();
    Vsdk_log(const Vsdk_log&) = delete;
    Vsdk_log& operator=(const Vsdk_log&) = delete;

    bool enabled(int severity) const;
    void vmessage_if_enabled(Module_id module, Category category, int number, int severity,
                             const char* format, va_list args);
    // `single_line` is the text's length when it is known to hold no line break, else
    // `UNKNOWN_LINES`.
    static const unsigned long UNKNOWN_LINES = ~0ul;
    void text_message(Module_id module, Category category, int number, int severity,
                      const char* text, unsigned long single_line, Call_space& space);
    const char* line_header(Module_id module, Category category, int code, int severity,
                            Call_space& space) const;
    void line_message(Module_id module, Category category, int code, int severity,
                      const char* header, const char* text, unsigned long length,
                      char* piece_buffer);

    // Read by every call, and written only when the settings change: apart from the lock,
    // whose line the threads that log take from each other at every line, so that a call
    // reading the object's table pointer and mask does not wait for that line.
    std::atomic<unsigned int> m_severity_mask;
    unsigned int m_flags;
    // Lines reach the targets in a few tens of nanoseconds, far less than putting a waiter to
    // sleep and waking it costs: the lock spins for a while before it sleeps.
    alignas(64) THREAD::Adaptive_mutex m_lock;
    // Read under the lock, written only as targets come and go.
    alignas(64) std::deque<ILog_target*> m_targets;
};

// The process-wide logger; null while no logger exists.
extern ILogger* mod_log;
extern Vsdk_log* vsdk_log;

// Reports a failed assertion through the logger, or straight to standard error and abort()
// when there is no logger.
void report_assertion_failure(Module_id module, const char* expression, const char* file,
                              unsigned int line);

} // namespace LOG
} // namespace QV

#endif
