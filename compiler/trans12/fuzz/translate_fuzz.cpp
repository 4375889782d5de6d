// Any Korvid text that parses becomes a unit: inheritance chains, cycles, techniques and
// redeclarations end in messages, never in a crash, a hang or deep recursion.

#include "base/log/testing/log_capture.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/trans12/trans12.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        QV::LOG::TESTING::start_quiet_logger();
        QV::SYNTAX_TREE::Mod_syntax_tree::init();
        QV::TRANS12::Mod_trans12::init();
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
    QV::SYNTAX_TREE::Compilation_unit* unit =
        QV::TRANS12::mod_trans12->translate(tree, nullptr, nullptr, nullptr, nullptr, false);
    // A unit flattened without messages names no parent any more.
    if (unit->get_errors().empty())
        for (int k = 0; k < unit->get_shader_count(); ++k)
            if (unit->get_shader_decl(k)->get_parent_name())
                __builtin_trap();
    unit->release();
    return 0;
}
