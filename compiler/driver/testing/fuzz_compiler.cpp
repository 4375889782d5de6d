/*
 * Starts the compiler and its quiet logger on the first call only, and turns a fuzz input into a
 * compilation unit that the Fuzz_unit object holds until its destructor. Call start_fuzz_compiler
 * first: without mod_compiler a Fuzz_unit keeps its defaults.
 */
#include "compiler/driver/testing/fuzz_compiler.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"

#include <vector>

namespace QV {
namespace COMPILER {
namespace TESTING {

void start_fuzz_compiler()
{
    static const bool started = [] {
        LOG::TESTING::start_quiet_logger();
        Mod_compiler::init();
        std::atexit([] { Mod_compiler::exit(); });
        return true;
    }();
    (void)started;
}

Fuzz_unit::Fuzz_unit(const uint8_t* data, size_t size)
{
    if (size == 0 || !mod_compiler)
        return;
    // Input bytes 3, 'a', 'b' give pick 3 and text "ab"; the copy supplies the terminator that
    // pre_compile's C string needs.
    pick = data[0];
    text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    unit = mod_compiler->pre_compile("fuzz.kvd", text.c_str(), &messages);
}

Fuzz_unit::~Fuzz_unit()
{
    if (unit)
        unit->release();
}

} // namespace TESTING
} // namespace COMPILER
} // namespace QV
