// Any bytes through the lexer and the parser: every outcome must be a tree or messages. A
// clean tree then goes on through the newer semantic analysis, which must end in messages
// on the unit as well.

#include "base/log/testing/log_capture.h"
#include "compiler/front12/testing/korvid_test_support.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = (QV::LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    std::string text(reinterpret_cast<const char*>(data), size);
    korvid_test::Parse p = korvid_test::parse(text);
    if (p.root && p.messages.empty()) {
        // A clean tree must survive the tree operations later stages use.
        korvid_test::St_node* copy = p.root->copy(true);
        if (!korvid_test::St_node::compare_tree(p.root.get(), copy))
            __builtin_trap();
        copy->delete_tree();
        QV::SYNTAX_TREE::Compilation_unit* unit =
            new QV::SYNTAX_TREE::Compilation_unit(p.root.release());
        QV::SYNTAX_TREE::run_semantic_analyses(unit);
        unit->release();
    }
    // The expression entry reads the same text on its own.
    korvid_test::Parse e = korvid_test::parse(
        text, [](korvid_test::Korvid_parser& k) { return k.expression(); });
    (void)e;
    return 0;
}
