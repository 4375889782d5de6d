// Scratch directories and log capture for the disk tests.
#ifndef BASE_DISK_TESTING_DISK_TEST_UTIL_H
#define BASE_DISK_TESTING_DISK_TEST_UTIL_H

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace disk_test {

// A fresh directory under the temporary directory, removed with its content afterwards.
class Scratch_dir {
public:
    Scratch_dir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vesk_disk_XXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        if (mkdtemp(text.data()))
            m_path = text.data();
    }
    ~Scratch_dir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    void write(const std::string& name, const std::string& content) const
    {
        FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string read(const std::string& name) const
    {
        std::string out;
        FILE* f = std::fopen(file(name).c_str(), "rb");
        if (!f)
            return out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
        return out;
    }

private:
    std::string m_path;
};

// While it lives, a write that would take any file of the process past `bytes` fails with
// EFBIG, as a full disk fails it, and the signal the kernel sends for it is ignored.
class File_size_limit {
public:
    explicit File_size_limit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~File_size_limit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    File_size_limit(const File_size_limit&) = delete;
    File_size_limit& operator=(const File_size_limit&) = delete;
    bool active() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};

// Starts the logger (when none runs) and records every line of every severity offered to it;
// the severity mask it replaced comes back afterwards.
class Log_capture : public QV::LOG::TESTING::Log_capture {
public:
    Log_capture() : QV::LOG::TESTING::Log_capture(0xFFF) {}
};

} // namespace disk_test

#endif
