// A user preference file read into a registry that knows a few settings of every type, then
// written out again.
#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_xml_settings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    QV::VSETTINGS::Settings settings;
    using QV::VSETTINGS::Settings;
    settings.register_setting("s", Settings::STRING, "text");
    settings.register_setting("b", Settings::BOOL, true);
    settings.register_setting("i", Settings::INT, 3);
    settings.register_setting("f", Settings::FLOAT, 1.5f);
    settings.register_setting("r", Settings::RECT, wxRect(1, 2, 3, 4));
    settings.register_setting("system::os::name", Settings::STRING, "LINUX");
    QV::VSETTINGS::Xml_settings_reader reader(&settings);
    reader.read_settings_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    const std::string written = QV::VSETTINGS::Xml_settings_writer(&settings).write_document();
    // What the writer wrote must read back into the same document.
    QV::VSETTINGS::Settings again;
    QV::VSETTINGS::Xml_settings_reader(&again).read_settings_text(written, "again");
    if (QV::VSETTINGS::Xml_settings_writer(&again).write_document() != written)
        __builtin_trap();
    return 0;
}
