// Any compiler log becomes listing lines, each "(N) : error" or "(N) : warning".
#include "hwrender/cg/cg_translate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string log(reinterpret_cast<const char*>(data), size);
    const std::string listing = QV::CGRT::map_compiler_log(log);
    size_t b = 0;
    while (b < listing.size()) {
        const size_t e = listing.find('\n', b);
        // A last line without its newline aborts too, so a listing that is not empty has to end in
        // '\n'; an empty one skips the loop and passes.
        if (e == std::string::npos)
            std::abort();
        const std::string line = listing.substr(b, e - b);
        // The test for an empty line comes first, so line[0] is read only where there is a
        // character.
        if (line.empty() || line[0] != '(' || (line.find(") : error C") == std::string::npos &&
                                                line.find(") : warning C") == std::string::npos))
            std::abort();
        b = e + 1;
    }
    return 0;
}
