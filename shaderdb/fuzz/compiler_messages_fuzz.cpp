// An outside compiler's log against the generated source it talks about. The first byte picks
// the context width and which message form is matched; the rest up to a zero byte is the log,
// what follows it the source.
#include "shaderdb/shaderdb_utils.h"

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

const char* const PATTERNS[] = {
    "^0:([0-9]+)\\([0-9]+\\): error",           // GLSL compilers
    "\\(([0-9]+)\\) : error",                    // Cg
    "^[^:]*:([0-9]+):[0-9]+: (error|warning)",   // C++ compilers
    "error",                                     // no line captured
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    if (size == 0)
        return 0;
    const int selector = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t zero = rest.find('\0');
    std::string log = rest.substr(0, zero);
    std::string source = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    // Zero bytes inside the source would end it early; the C text is what callers hand over.
    Sink sink;
    QV::SHADERDB::LOGGING_HELPER::Compiler_message_context context(
        PATTERNS[selector & 3], (selector & 4) ? "^  " : nullptr, sink, source.c_str(),
        (selector >> 3) - 4);
    QV::STRING::split_lines(log.c_str(), context);
    context.finish();
    QV::SHADERDB::LOGGING_HELPER::Line_logger logger(QV::SYSTEM::M_SHDB, 2, 7, 1);
    QV::SHADERDB::LOGGING_HELPER::Pattern_filter filter(PATTERNS[selector & 3], logger);
    QV::STRING::split_lines(log.c_str(), filter);
    return 0;
}
