// Small valid Korvid texts, each a construct of the language (declarations, statements,
// operators, methods of the built-in types, the state), that every semantic analysis must
// accept: the default pass with its checking rules and the newer analysis run the same
// table.
#pragma once

#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

const std::vector<const char*>& valid_constructs();

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
