// Regular expressions and tokenizers over outside text.
//
// Input: one byte of compile flags, one byte of match flags, the pattern up to a line feed,
// then the text. The same bytes are split by the tokenizers.

#include "base/util/regex.h"
#include "base/util/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace R = QV::REGEX;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int compile_flags = data[0] & 0x3f;
    const int match_flags = data[1] & (R::RX_NOTBOL | R::RX_NOTEOL);
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t cut = input.find('\n');
    if (cut == std::string::npos)
        cut = input.size();
    // Short inputs keep each run within the fuzzer's time limit.
    const std::string pattern = input.substr(0, std::min<std::size_t>(cut, 200));
    const std::string text =
        cut < input.size() ? input.substr(cut + 1, 64) : std::string();

    R::Regex regex(pattern.data(), pattern.data() + pattern.size(),
                   compile_flags);
    const std::string message = regex.error_msg();
    if (message.empty())
        std::abort();
    // Matching takes time linear in the text (back-references, matched by backtracking, are
    // refused where that could run away), so everything compiled is matched.
    std::vector<R::regmatch_t> matches(regex.nr_of_matches());
    if (regex.match(text.data(), text.data() + text.size(), matches.data(), match_flags)) {
        for (const R::regmatch_t& m : matches) {
            if (m.rm_so == -1)
                continue;
            if (m.rm_so < 0 || m.rm_eo < m.rm_so || m.rm_eo > static_cast<R::regoff_t>(text.size()))
                std::abort();
        }
    }
    regex.match(text.c_str(), nullptr);

    const std::string separators = pattern.substr(0, 3);
    for (bool as_tokens : {false, true}) {
        std::size_t length = 0;
        for (QV::UTIL::Tokenizer t(text, separators, as_tokens); t.has_tokens();)
            length += t.next_token().size();
        if (length > text.size())
            std::abort();
    }
    std::vector<std::string> tokens;
    QV::UTIL::Tokenizer::parse(input, separators, tokens);
    QV::UTIL::tokenize_string(input, separators);
    return 0;
}
