// Any effect text has its Cg-only words rewritten with its lines kept: the text after the
// rewrite's own prelude has as many lines as the text given, and the rectangle samplers found
// are names; its depth comparisons and integer texel reads are taken with its lines kept too.
#include "hwrender/cg/cg_translate.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> rect;
    const std::string out = QV::CGRT::rewrite_cg_only(text, &rect);
    // The prelude the rewrite puts before a text that calls debug().
    static const std::string prelude = [] {
        std::vector<std::string> none;
        const std::string made = QV::CGRT::rewrite_cg_only("debug", &none);
        return made.substr(0, made.size() - 5);
    }();
    auto lines = [](const std::string& s, size_t from) {
        size_t n = 0;
        for (size_t i = from; i < s.size(); ++i)
            n += s[i] == '\n';
        return n;
    };
    const size_t in_lines = lines(text, 0);
    const bool with_prelude = out.compare(0, prelude.size(), prelude) == 0;
    if (lines(out, 0) != in_lines && !(with_prelude && lines(out, prelude.size()) == in_lines))
        std::abort();
    for (const std::string& name : rect)
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
            std::abort();
    // So do the depth comparisons, whose samplers are plain names.
    std::set<std::string> shadow;
    const std::string compared = QV::CGRT::take_shadow_compares(text, &shadow);
    if (lines(compared, 0) != in_lines)
        std::abort();
    for (const std::string& name : shadow)
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                std::abort();
    if (lines(QV::CGRT::take_rect_fetches(text), 0) != in_lines)
        std::abort();
    return 0;
}
