// Hostile hdr files: whatever the bytes, opening and reading every tile ends without a crash,
// a hang or an allocation the header alone asked for.
#include "base/log/testing/log_capture.h"
#include "image/hdr/hdr_plugin.h"
#include "image/testing/fuzz_reader.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    static std::unique_ptr<QV::IMAGE::Image_plugin> plugin(QV::HDR::plugin_factory());
    return QV::IMAGE::TESTING::fuzz_reader(*plugin, data, size);
}
