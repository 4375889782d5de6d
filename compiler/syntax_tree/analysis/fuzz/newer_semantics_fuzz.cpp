// Any bytes through the parser and, when they parse, through the newer semantic analysis:
// every outcome must be messages on the unit, without a crash, a leak or unbounded recursion.

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<QV::SYNTAX_TREE::Compiler_error> errors;
    QV::SYNTAX_TREE::TESTING::Tree tree =
        QV::SYNTAX_TREE::TESTING::parse_program(text, "fuzz.kv", &errors);
    if (!tree)
        return 0;
    QV::SYNTAX_TREE::Compilation_unit* unit = new QV::SYNTAX_TREE::Compilation_unit(tree.release());
    QV::SYNTAX_TREE::run_semantic_analyses(unit);
    unit->release();
    return 0;
}
