// Names that users and files give to nodes, classes and parameters, made fit to appear in
// generated Korvid source.
#pragma once

#include <string>

namespace QV {
namespace COMPILER {

// A legal Korvid identifier for any text: every byte that is not an ASCII letter or digit
// becomes "_", a leading digit gets a "_" before it, a word the language reserves (keywords
// and built-in type names) is wrapped as "_word_", and a result that begins with "_" gets
// "kvd" in front. Distinct texts may give the same identifier; callers that need unique names
// add their own suffixes.
std::string make_legal_korvid_identifier(const std::string& text);

// Whether the lexer or the language's built-in types claim the word.
bool is_reserved_korvid_word(const std::string& word);

} // namespace COMPILER
} // namespace QV
