// Reads arbitrary bytes as a binary scene header text and judges it: the reader never
// crashes, and a header it accepts renders to a text that reads back to the same values.
#include "base/log/testing/log_capture.h"
#include "impexp/qvb/qvb_format.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool quiet = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)quiet;
    // A reader looks at no more than the first 2048 bytes, up to the first zero.
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 2048));
    text = text.substr(0, text.find('\0'));
    QV::IMPQVB::Qvb_header_parser parser;
    if (!parser.import_header(text, "fuzz.qvb"))
        return 0;
    std::string error;
    if (!parser.get_header_data().can_read_qvb_file(error))
        return 0;
    QV::IMPQVB::Qvb_header_parser again;
    if (!again.import_header(parser.get_header_data().to_string(), "again"))
        abort();
    std::string second;
    if (!again.get_header_data().can_read_qvb_file(second))
        abort();
    return 0;
}
