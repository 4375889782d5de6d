// Compiles arbitrary text as Korvid and optimises what compiles, with and without a list of
// outputs: the optimiser must take any tree the front end and translation hand it.
#include "base/log/testing/log_capture.h"
#include "compiler/dfa/dfa.h"
#include "compiler/dfa/testing/dfa_testing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        static QV::DFA::TESTING::Modules* modules = new QV::DFA::TESTING::Modules;
        // Stopped before the process's static objects go: the front end holds the path
        // module, whose registration is one of them.
        std::atexit([] { delete modules; });
        return true;
    }();
    (void)started;
    // Long inputs only make the front end slower, not the optimiser more thorough.
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QV::DFA::TESTING::Unit unit = QV::DFA::TESTING::compile(text);
    if (!unit)
        return 0;
    QV::SYNTAX_TREE::Compilation_unit* result = QV::DFA::optimise_unit(unit.get(), nullptr);
    if (result)
        result->release();
    QV::DFA::TESTING::Options options{{"outputs", "r, s"}};
    result = QV::DFA::optimise_unit(unit.get(), &options);
    if (result)
        result->release();
    return 0;
}
