// A command script run against a dispatcher that records the calls and runs nothing.
#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/testing/gscript_recorder.h"
#include "preview/shared/vsettings/vsettings_gscript.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::VSETTINGS::TESTING::Gscript_recorder recorder;
    recorder.options.insert("vesk::a", QV::CONT::Dictionary_value(std::string("1")));
    recorder.processor_result = size % 2 == 0;
    recorder.command_result = size % 3 == 0;
    QV::VSETTINGS::Vsettings_gscript script(&recorder);
    std::string error;
    const bool ok = script.run_script_text(text, "fuzz.gsc", error);
    // A failed run always says why; a run that passed says nothing.
    if (ok != error.empty())
        std::abort();
    // Splitting a command line is outside input too.
    std::vector<std::string> words;
    std::string reason;
    if (!QV::VSETTINGS::split_command_words(text, words, reason) && reason.empty())
        std::abort();
    return 0;
}
