// The compiler started once for a fuzz target, with one back-end plug-in beside it, and the
// fuzz input turned into a unit: byte 0 picks the target's options, the rest is Korvid text.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace QV {
namespace COMPILER {
namespace TESTING {

// Starts a quiet logger and the compiler module, once per process; the module stops at exit.
void start_fuzz_compiler();

// The compiler and a plug-in of type `Plugin`, made once. At exit the plug-in goes first: the
// compiler holds modules whose registrations go at process exit, so it must stop after its users.
template <class Plugin>
Plugin* start_fuzz_back_end()
{
    static Plugin* const plugin = [] {
        start_fuzz_compiler();
        static Plugin* made = new Plugin;
        std::atexit([] { delete made; });
        return made;
    }();
    return plugin;
}

// One fuzz input pre-compiled; the unit (null when the text gives none) is released with it.
class Fuzz_unit {
public:
    Fuzz_unit(const uint8_t* data, size_t size);
    ~Fuzz_unit();
    Fuzz_unit(const Fuzz_unit&) = delete;
    Fuzz_unit& operator=(const Fuzz_unit&) = delete;

    uint8_t pick = 0;
    std::string text;
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
};

} // namespace TESTING
} // namespace COMPILER
} // namespace QV
