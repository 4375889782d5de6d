// A driver's compile log against the source it talks about: the log up to the first zero
// byte, the source after it.
#include "opengl/glsl/hwshd_glsl_log.h"

#include "base/log/testing/log_capture.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Sink : public QV::STRING::I_line_receiver {
public:
    void operator()(const char* line) const override { total += std::string(line).size(); }
    mutable std::size_t total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string log = input.substr(0, zero);
    const std::string source = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    Sink sink;
    QV::HWSHADER::analyse_compile_log(log.c_str(), source.c_str(), sink);
    return 0;
}
