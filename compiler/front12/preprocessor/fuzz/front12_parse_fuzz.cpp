// Whole parses through the front-end module: lexer, preprocessor with the standard library's
// macros, parser and the expression parses of conditions, over arbitrary text.
#include "compiler/front12/front12.h"

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using QV::FRONT12::Mod_front12;
using QV::SYNTAX_TREE::Compiler_error;
using QV::SYNTAX_TREE::St_node;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Mod_front12::init();
    // The module holds the path module, which must be released before static destruction.
    std::atexit(&Mod_front12::exit);
    QV::FRONT12::mod_front12->parse_stdlib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Compiler_error> errors;
    Mod_front12::Preprocessor_symbols symbols;
    std::set<std::string> dependencies;
    // Every other input brings a table of its own; the rest start from the standard library.
    Mod_front12::Preprocessor_symbols* table = size % 2 ? &symbols : nullptr;
    St_node* tree = QV::FRONT12::mod_front12->parse(text.c_str(), "fuzz.kvd", nullptr, &errors,
                                                    table, &dependencies);
    if (tree) {
        if (!errors.empty())
            __builtin_trap();
        tree->delete_tree();
    } else if (errors.empty()) {
        __builtin_trap();
    }
    St_node* expression = QV::FRONT12::mod_front12->parse_expression(text.c_str(), &errors);
    if (expression)
        expression->delete_tree();
    return 0;
}
