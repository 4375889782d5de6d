// Splitting text into tokens: at any of a set of separator characters (Tokenizer) or at every
// occurrence of a separator string (tokenize_string).
#ifndef BASE_UTIL_TOKENIZER_H
#define BASE_UTIL_TOKENIZER_H

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace UTIL {

// Walks the tokens of a text. Adjacent separators give an empty token between them, a
// separator at the start gives an empty first token, a separator at the very end gives no
// empty last token. With separators_as_tokens every separator is a token of its own.
//
//   for (Tokenizer t(text, ",;"); t.has_tokens(); )
//       use(t.next_token());
class Tokenizer
{
public:
    Tokenizer(const std::string& text, const std::string& separators,
              bool separators_as_tokens = false);
    // A null separator pointer means no separators: the whole text is one token.
    Tokenizer(const std::string& text, const char* separators,
              bool separators_as_tokens = false);

    void init(const std::string& text, const std::string& separators, bool separators_as_tokens);

    // The first position at or after the current start whose character is a separator, else
    // the text's length.
    std::size_t find_bounds() const;

    bool has_tokens() const;

    // The current token. Only valid while has_tokens() is true; past the last token the
    // substring operation throws std::out_of_range.
    std::string token() const;

    // Returns the current token and advances to the next one.
    std::string next_token();
    std::string operator++(int);

    // Appends every token of text (separators not returned as tokens) to tokens, which is not
    // cleared first.
    static void parse(const std::string& text, const std::string& separators,
                      std::vector<std::string>& tokens);

private:
    std::string m_text;
    std::string m_separators;
    std::size_t m_start;
    std::size_t m_end;
    bool m_separators_as_tokens;
};

// Splits text at every occurrence of the whole separator string. An empty separator yields
// the whole text as one token, an empty text yields none, and a separator at the end of the
// text adds no empty token.
std::vector<std::string> tokenize_string(const std::string& text, const std::string& separator);

// The position of the first full occurrence of separator at or after start, or
// std::string::npos when there is none or start is not inside text.
std::size_t real_find_first_of(const std::string& text, const std::string& separator,
                               std::size_t start);

} // namespace UTIL
} // namespace QV

#endif
