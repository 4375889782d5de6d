// Log capture for tests and fuzz targets.
//
// A Recording_target remembers every line the logger offers it; an Installed_target starts
// the logger when none runs and registers a target for its own lifetime; a Log_capture is
// both at once:
//
//   QV::LOG::TESTING::Log_capture log(0xFFF);
//   run_something();
//   EXPECT_TRUE(log.contains("cannot open"));
//
// Fuzz targets call start_quiet_logger() once so that nothing floods standard error.

#ifndef BASE_LOG_TESTING_LOG_CAPTURE_H
#define BASE_LOG_TESTING_LOG_CAPTURE_H

#include "base/log/log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace LOG {
namespace TESTING {

// The message number the logger folded into a line's code. Huge numbers make the code wrap,
// so the arithmetic wraps as well instead of overflowing.
inline int message_number(int module, int category, int code, int severity)
{
    return static_cast<int>(static_cast<unsigned int>(code) -
                            static_cast<unsigned int>(module) * 1000000u -
                            static_cast<unsigned int>(category) * 10000u -
                            static_cast<unsigned int>(severity) * 1000u);
}

struct Log_line {
    int module;
    int category;
    int code;
    int number; // the message number, derived from code
    int severity;
    std::string header;
    std::string text;
    bool already_handled;
};

// Remembers every line offered to it. `take` is what it answers the logger: true keeps the
// line off standard error and off older targets.
//
// Lines arrive under a lock, so other threads may log while the test reads through the
// functions below. The `lines` member itself is for reading once no other thread logs.
class Recording_target : public ILog_target {
public:
    explicit Recording_target(bool take = true) : m_take(take) {}

    // Records only lines of these modules; the others are still answered as `take` says.
    void only_modules(std::vector<int> modules)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_modules = std::move(modules);
    }

    bool message(Module_id module, ILogger::Category category, int code, int severity,
                 const char* header, const char* text, bool already_handled) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_modules.empty() &&
            std::find(m_modules.begin(), m_modules.end(), int(module)) == m_modules.end())
            return m_take;
        lines.push_back(Log_line{int(module), int(category), code,
                                 message_number(module, category, code, severity), severity,
                                 header ? header : "", text ? text : "", already_handled});
        return m_take;
    }

    std::vector<Log_line> snapshot() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        lines.clear();
    }
    bool empty() const { return size() == 0; }
    size_t size() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return lines.size();
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Log_line& line : snapshot())
            out.push_back(line.text);
        return out;
    }
    std::vector<std::string> texts(int severity) const
    {
        std::vector<std::string> out;
        for (const Log_line& line : snapshot())
            if (line.severity == severity)
                out.push_back(line.text);
        return out;
    }
    std::vector<Log_line> with_severity(int severity) const
    {
        std::vector<Log_line> out;
        for (const Log_line& line : snapshot())
            if (line.severity == severity)
                out.push_back(line);
        return out;
    }
    // The texts of all lines, each ended by a line feed.
    std::string all_text() const
    {
        std::string out;
        for (const Log_line& line : snapshot())
            out += line.text + "\n";
        return out;
    }
    // A line whose text is exactly `text`.
    bool has(const std::string& text) const
    {
        for (const Log_line& line : snapshot())
            if (line.text == text)
                return true;
        return false;
    }
    // A line whose text contains `part`.
    bool contains(const std::string& part) const
    {
        for (const Log_line& line : snapshot())
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Lines of a severity whose text contains `part`.
    int count(int severity, const std::string& part) const
    {
        int n = 0;
        for (const Log_line& line : snapshot())
            if (line.severity == severity && line.text.find(part) != std::string::npos)
                ++n;
        return n;
    }
    int count_severity(int severity) const
    {
        int n = 0;
        for (const Log_line& line : snapshot())
            if (line.severity == severity)
                ++n;
        return n;
    }

    std::vector<Log_line> lines;

private:
    mutable std::mutex m_lock;
    const bool m_take;
    std::vector<int> m_modules;
};

// Leaves the severity mask as it is.
const unsigned int KEEP_MASK = ~0u;

// What an Installed_target does with the logger when it goes: keep it running (restoring
// the mask it replaced) or end it.
enum class Logger_end { KEEP, STOP };

// Starts the logger when none runs and registers a target while it exists. The target is
// not owned and must outlive the installer.
class Installed_target {
public:
    explicit Installed_target(ILog_target& target, unsigned int mask = KEEP_MASK,
                              Logger_end end = Logger_end::KEEP)
        : m_target(target), m_end(end)
    {
        m_running = Vsdk_log::init() && vsdk_log;
        if (!m_running)
            return;
        m_mask = vsdk_log->get_severity_limit();
        if (mask != KEEP_MASK)
            vsdk_log->set_severity_limit(mask);
        m_mask_changed = mask != KEEP_MASK;
        vsdk_log->add_log_target(&m_target);
    }
    ~Installed_target()
    {
        // A test may have ended the logger itself.
        if (!m_running || !vsdk_log)
            return;
        vsdk_log->remove_log_target(&m_target);
        if (m_end == Logger_end::STOP)
            Vsdk_log::exit();
        else if (m_mask_changed)
            vsdk_log->set_severity_limit(m_mask);
    }
    Installed_target(const Installed_target&) = delete;
    Installed_target& operator=(const Installed_target&) = delete;

    // Whether the logger ran and took the target.
    bool running() const { return m_running; }

private:
    ILog_target& m_target;
    const Logger_end m_end;
    bool m_running = false;
    bool m_mask_changed = false;
    unsigned int m_mask = 0;
};

// A recording target that is registered from construction to destruction.
class Log_capture : public Recording_target {
public:
    explicit Log_capture(unsigned int mask = KEEP_MASK, Logger_end end = Logger_end::KEEP,
                         bool take = true)
        : Recording_target(take), m_installed(*this, mask, end)
    {
    }
    bool running() const { return m_installed.running(); }

private:
    // Declared last so that it unregisters before the recorded lines go.
    Installed_target m_installed;
};

// Takes every line and keeps nothing.
class Sink_target : public ILog_target {
public:
    bool message(Module_id, ILogger::Category, int, int, const char*, const char*, bool) override
    {
        return true;
    }
};

enum class Quiet {
    // Every severity is formatted and then swallowed, so the formatting runs too.
    SWALLOW_ALL,
    // Only fatal errors are let through, to standard error, so that a crash explains itself.
    FATAL_ONLY
};

// Starts the logger for a fuzz target, once per process; later calls change nothing.
inline void start_quiet_logger(Quiet quiet = Quiet::SWALLOW_ALL)
{
    static std::once_flag once;
    std::call_once(once, [quiet] {
        Vsdk_log::init();
        if (quiet == Quiet::FATAL_ONLY) {
            vsdk_log->set_severity_limit(1u << SEV_FATAL);
            return;
        }
        static Sink_target sink;
        vsdk_log->set_severity_limit(0xFFF);
        vsdk_log->add_log_target(&sink);
    });
}

} // namespace TESTING
} // namespace LOG
} // namespace QV

#endif
