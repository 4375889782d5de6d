// Feeds arbitrary text to the version readers and checks the comparisons stay consistent.
#include "base/gpu/version.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t half = text.find('\n');
    const std::string left = text.substr(0, half);
    const std::string right = half == std::string::npos ? std::string() : text.substr(half + 1);

    const QV::GPU::Version_string a(left);
    const QV::GPU::Version_string b(right);
    // Exactly one of below, above and equal holds.
    const int cases = (a < b) + (a > b) + (a == b);
    if (cases != 1 || (a != b) == (a == b) || (a <= b) != !(a > b))
        std::abort();

    QV::GPU::Video_driver_version driver(left);
    std::ostringstream printed;
    printed << driver;
    const int status = driver.get_status();
    if (status < 0 || status > 4)
        std::abort();
    // The printed numbers read back as the same version.
    const QV::GPU::Version_string reread(printed.str());
    if (!driver.get_numbers().empty() && !(reread == driver.get_version()))
        std::abort();
    driver.is_supported_by(139);
    return 0;
}
