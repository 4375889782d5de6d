// A C++ compiler's log against the generated source it talks about: the bytes up to the
// first zero byte are the log file, the rest the source.
#include "softshader/loader/cpp_build.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    static std::string log_file = [] {
        char pattern[] = "/tmp/vesk-fuzz-log-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        return std::string(pattern);
    }();
    (void)started;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t zero = input.find('\0');
    std::string log = input.substr(0, zero);
    std::string source = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    if (std::FILE* file = std::fopen(log_file.c_str(), "wb")) {
        std::fwrite(log.data(), 1, log.size(), file);
        std::fclose(file);
    }
    QV::SOFTSHAD::DETAIL::log_cpp_compile_errors(log_file, source, "g++ -o x.so x.cpp");
    return 0;
}
