// Element text to number lists.
#ifndef IMPEXP_COLLADA_IMPDAE_UTILITIES_H
#define IMPEXP_COLLADA_IMPDAE_UTILITIES_H

#include <string>
#include <vector>

namespace QV {
namespace COLLADA {

// Splits at blanks, tabs and newlines (runs count as one; leading and trailing ones are
// skipped) and appends each token's leading integer (0 for none), a negative one as its
// 64-bit two's complement, so that index checks see it as out of range.
void tokenize_2_uint(const std::string& text, std::vector<unsigned long>& out);

// The same split, each token read as a float in the C locale (0 for none). With
// `stop_at_bad` the reading ends at the first token that is not a number.
void tokenize_2_floats(const std::string& text, std::vector<float>& out,
                       bool stop_at_bad = false);

} // namespace COLLADA
} // namespace QV

#endif
