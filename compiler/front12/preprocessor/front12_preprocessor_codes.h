// Catalogue codes of the messages the preprocessor records.
#pragma once

#include "compiler/syntax_tree/syntax_tree_error.h"

namespace QV {
namespace FRONT12 {
namespace PREPROCESSOR_CODES {

typedef SYNTAX_TREE::Compiler_error::Error_code Code;

const Code UNEXPECTED_ELSE = static_cast<Code>(37);
const Code UNEXPECTED_ENDIF = static_cast<Code>(38);
const Code MACRO_PARAMETER_COUNT = static_cast<Code>(39);
const Code UNEXPECTED_END_OF_FILE = static_cast<Code>(40);
const Code MACRO_DEFINITION_SYNTAX = static_cast<Code>(41);
const Code MACRO_EXPRESSION = static_cast<Code>(42);
const Code UNKNOWN_DIRECTIVE = static_cast<Code>(43);
// The catalogue's free text: limits and include cycles, which have no text of their own.
const Code FREE_TEXT = static_cast<Code>(58);
const Code FAILED_TO_OPEN_FILE = static_cast<Code>(81);
const Code MACRO_REDEFINITION = static_cast<Code>(94);
const Code INVALID_IDENTIFIER = static_cast<Code>(95);

} // namespace PREPROCESSOR_CODES
} // namespace FRONT12
} // namespace QV
