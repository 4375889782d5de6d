// Scratch directories and log capture for the disk tests.
#ifndef BASE_DISK_TESTING_DISK_TEST_UTIL_H
#define BASE_DISK_TESTING_DISK_TEST_UTIL_H

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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

// Starts the logger (when none runs) and records every line of every severity offered to it;
// the severity mask it replaced comes back afterwards.
class Log_capture : public QV::LOG::TESTING::Log_capture {
public:
    Log_capture() : QV::LOG::TESTING::Log_capture(0xFFF) {}
};

} // namespace disk_test

#endif
