/*
 * Splits text either step by step or in one call. A Tokenizer keeps its own copies of text and
 * separators and a current token from m_start up to m_end; init sets that range, token reads it
 * and next_token moves it on until m_start reaches the text's length. tokenize_string keeps no
 * state and cuts at the positions real_find_first_of reports.
 */
#include "base/util/tokenizer.h"

namespace QV {
namespace UTIL {

Tokenizer::Tokenizer(const std::string& text, const std::string& separators,
                     bool separators_as_tokens)
{
    init(text, separators, separators_as_tokens);
}

Tokenizer::Tokenizer(const std::string& text, const char* separators, bool separators_as_tokens)
{
    init(text, separators ? std::string(separators) : std::string(), separators_as_tokens);
}

void Tokenizer::init(const std::string& text, const std::string& separators,
                     bool separators_as_tokens)
{
    m_text = text;
    m_separators = separators;
    m_start = 0;
    // find_bounds reads the text, the separators and the start, so all three must be set before
    // this call.
    m_end = find_bounds();
    m_separators_as_tokens = separators_as_tokens;
}

std::size_t Tokenizer::find_bounds() const
{
    if (m_separators.empty() || m_start >= m_text.size())
        return m_text.size();
    const std::size_t pos = m_text.find_first_of(m_separators, m_start);
    return pos == std::string::npos ? m_text.size() : pos;
}

bool Tokenizer::has_tokens() const
{
    return m_start < m_text.size();
}

std::string Tokenizer::token() const
{
    return m_text.substr(m_start, m_end - m_start);
}

std::string Tokenizer::next_token()
{
    std::string result = token();
    // Separators as tokens: the next token starts at the separator itself, where find_bounds
    // returns the start, and the empty range is widened to one character. For "a,b" the ranges are
    // 0-1, 1-2 and 2-3.
    if (m_separators_as_tokens) {
        m_start = m_end;
        m_end = find_bounds();
        if (m_end == m_start)
            m_end = m_start + 1;
    }
    else {
        // Steps over the separator. After the last token this can be one past the length, which
        // find_bounds and has_tokens both accept.
        m_start = m_end + 1;
        m_end = find_bounds();
    }
    return result;
}

std::string Tokenizer::operator++(int)
{
    return next_token();
}

void Tokenizer::parse(const std::string& text, const std::string& separators,
                      std::vector<std::string>& tokens)
{
    for (Tokenizer tokenizer(text, separators, false); tokenizer.has_tokens();)
        tokens.push_back(tokenizer.next_token());
}

std::size_t real_find_first_of(const std::string& text, const std::string& separator,
                               std::size_t start)
{
    if (separator.empty() || start >= text.size())
        return std::string::npos;
    // find_first_of stops at any single character of the separator, so each hit is only a
    // candidate until compare confirms the whole string there.
    for (std::size_t pos = text.find_first_of(separator, start); pos != std::string::npos;
         pos = text.find_first_of(separator, pos + 1)) {
        if (text.compare(pos, separator.size(), separator) == 0)
            return pos;
    }
    return std::string::npos;
}

std::vector<std::string> tokenize_string(const std::string& text, const std::string& separator)
{
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t found = real_find_first_of(text, separator, pos);
        if (found == std::string::npos)
            break;
        tokens.push_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
    if (pos < text.size())
        tokens.push_back(text.substr(pos));
    return tokens;
}

} // namespace UTIL
} // namespace QV
