// A toolbox file read from memory (referenced files are never found, so nothing is read from
// the disk), written out again, and the written text read back: it must write the same text.
#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vtool/vtool_io.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string read_and_write(const std::string& text)
{
    QV::VTOOL::Toolbox_read_options options;
    options.find_file = [](const std::string&) { return std::string(); };
    QV::VTOOL::Toolbox toolbox;
    QV::VTOOL::Xml_toolbox_reader reader(options);
    reader.set_toolbox(&toolbox);
    reader.read_text(text, "/nonexistent/fuzz.tbx");
    return QV::VTOOL::write_toolbox_string(toolbox);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    const std::string written = read_and_write(std::string(reinterpret_cast<const char*>(data), size));
    if (read_and_write(written) != written)
        __builtin_trap();
    return 0;
}
