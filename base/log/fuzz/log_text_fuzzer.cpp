// Arbitrary text through the logger's line splitting: every line that comes out is at most
// 8192 characters, holds no line break, carries the full header, and no character of the text
// other than the breaks is lost.

#include "base/log/log.h"
#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Checking_target : public QV::LOG::ILog_target {
public:
    bool message(QV::SYSTEM::Module_id, QV::LOG::ILogger::Category, int, int, const char* header,
                 const char* text, bool) override
    {
        const size_t length = std::strlen(text);
        if (length > QV::LOG::Vsdk_log::MAX_LINE_LENGTH || std::strpbrk(text, "\r\n") ||
            std::strcmp(header, "MAIN main info :") != 0)
            std::abort();
        characters += length;
        ++lines;
        return true;
    }
    size_t characters = 0;
    size_t lines = 0;
};

Checking_target* target()
{
    static Checking_target instance;
    static QV::LOG::TESTING::Installed_target installed(instance);
    return &instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Checking_target* checker = target();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* terminated = text.c_str(); // ends at the first zero byte, like any C text

    size_t expected = 0;
    for (const char* p = terminated; *p; ++p)
        expected += (*p != '\n' && *p != '\r');

    checker->characters = 0;
    checker->lines = 0;
    QV::LOG::vsdk_log->message(QV::SYSTEM::M_MAIN, QV::LOG::ILogger::MAIN, 0, QV::LOG::SEV_INFO,
                               terminated);
    if (checker->characters != expected || checker->lines == 0)
        std::abort();

    // The formatting path, with the text as an argument (never as the format).
    QV::LOG::mod_log->info(QV::SYSTEM::M_MAIN, QV::LOG::ILogger::MAIN, "%s", terminated);
    return 0;
}
