// Collects the log lines written while it exists, for tests that check what was reported.
#ifndef BASE_GPU_TESTS_LOG_CAPTURE_H
#define BASE_GPU_TESTS_LOG_CAPTURE_H

#include "base/log/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace GPU {
namespace TEST {

struct Log_line {
    int module;
    int category;
    int severity;
    int number;
    std::string text;
};

class Log_capture : public LOG::ILog_target {
public:
    Log_capture()
    {
        LOG::Vsdk_log::init();
        // init() runs first because this line dereferences vsdk_log. The log is handed a plain
        // pointer to this object, so the destructor must take it out again before the object goes
        // away.
        LOG::vsdk_log->add_log_target(this);
    }
    ~Log_capture() override { LOG::vsdk_log->remove_log_target(this); }

    bool message(SYSTEM::Module_id module, LOG::ILogger::Category category, int code,
                 int severity, const char*, const char* text, bool) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Strips the module, category and severity digits from the combined code. With module 139,
        // category 2 and severity 3, the code 139023001 leaves number 1.
        const int number = code - module * 1000000 - category * 10000 - severity * 1000;
        // A null text is stored as an empty string, since std::string must not be built from a
        // null pointer.
        m_lines.push_back(Log_line{module, category, severity, number, text ? text : ""});
        return true;
    }

    std::vector<Log_line> lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

    // The texts of all lines, one per line.
    std::string all_text() const
    {
        std::string out;
        // Walks over a copy, with m_lock already released. Holding the lock here as well would
        // deadlock, because lines() takes it and std::mutex is not recursive.
        for (const Log_line& line : lines())
            out += line.text + "\n";
        return out;
    }

    bool contains(const std::string& text) const
    {
        return all_text().find(text) != std::string::npos;
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Log_line> m_lines;
};

} // namespace TEST
} // namespace GPU
} // namespace QV

#endif
