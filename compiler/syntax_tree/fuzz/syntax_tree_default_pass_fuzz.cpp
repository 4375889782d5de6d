// Any Korvid text that parses goes through the default semantic pass with the standard unit
// imported: unknown names, wrong calls, deprecated functions and odd declarations end in
// messages, never in a crash, a hang or deep recursion.

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/trans12/trans12.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        QV::FRONT12::Mod_front12::init();
        QV::COMPILER::Mod_compiler::init();
        // The modules go before the static registrations they hold handles of.
        std::atexit([] {
            QV::COMPILER::Mod_compiler::exit();
            QV::FRONT12::Mod_front12::exit();
        });
        return true;
    }();
    (void)started;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<QV::SYNTAX_TREE::Compiler_error> errors;
    QV::FRONT12::Parser_korvid_12 parser;
    QV::SYNTAX_TREE::St_node* tree = parser.parse(text.c_str(), "fuzz.kvd", &errors, nullptr,
                                                  nullptr);
    if (!tree)
        return 0;
    QV::SYNTAX_TREE::Compilation_unit* unit = QV::TRANS12::mod_trans12->translate(
        tree, nullptr, nullptr, QV::COMPILER::Mod_compiler::get_std_cunit(), nullptr, false);
    unit->release();
    return 0;
}
