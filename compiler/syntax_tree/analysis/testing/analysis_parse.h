// Korvid text to a tree the way the front end's parser reads it (blanks dropped, no
// preprocessor), for the analysis's tests, fuzz target and benchmark.
#pragma once

#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

struct Tree_deleter {
    void operator()(St_node* node) const
    {
        if (node)
            node->delete_tree();
    }
};
typedef std::unique_ptr<St_node, Tree_deleter> Tree;

// Null with `errors` filled when the text does not parse. `file` names the nodes' file.
Tree parse_program(const std::string& text, const char* file,
                   std::vector<Compiler_error>* errors);

// One line per node: indentation, node type name, data text.
std::string dump_tree(const St_node* root);

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
