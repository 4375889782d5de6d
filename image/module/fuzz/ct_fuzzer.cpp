// Hostile ct files through the adapter for public plug-ins: opening and reading every tile
// ends without a crash, a hang or an allocation the header alone asked for.
#include "base/log/testing/log_capture.h"
#include "image/ct/ct_plugin.h"
#include "image/module/plugin_ext.h"
#include "image/testing/fuzz_reader.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    static std::unique_ptr<QV::IMAGE::Image_plugin> plugin(new QV::IMAGE::Image_plugin_ext(
        static_cast<qv::IImage_plugin*>(QV::CT::qv_ct_plugin_factory_internal(0, nullptr)), QV::IMAGE::Image_plugin_ext::OWNED));
    return QV::IMAGE::TESTING::fuzz_reader(*plugin, data, size);
}
