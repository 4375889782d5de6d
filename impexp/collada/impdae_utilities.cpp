#include "impexp/collada/impdae_utilities.h"

#include "base/string/string_util.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace COLLADA {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Walks the tokens without copying the text; `visit(begin, end)` per token.
template <class F>
void for_each_token(const std::string& text, F visit)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && is_separator(*p))
            ++p;
        const char* begin = p;
        while (p < end && !is_separator(*p))
            ++p;
        if (begin < p && !visit(begin, p))
            return;
    }
}

// Reads a float from [begin, end) in the C locale whatever the process locale is; false
// when the token does not start with a number. from_chars knows no locale; it takes no
// leading "+" and no "inf"/"nan" spelt in every way strtof does, so those go the slow way.
bool read_float(const char* begin, const char* end, float& value)
{
    const std::from_chars_result fast = std::from_chars(begin, end, value);
    if (fast.ec == std::errc() && fast.ptr != begin)
        return true;
    char buffer[64];
    const size_t length = size_t(end - begin);
    std::string long_token;
    const char* text;
    if (length < sizeof(buffer)) {
        std::memcpy(buffer, begin, length);
        buffer[length] = 0;
        text = buffer;
    } else {
        long_token.assign(begin, end);
        text = long_token.c_str();
    }
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* stop = nullptr;
    value = strtof_l(text, &stop, c_locale);
    return stop != text;
}

} // namespace

void tokenize_2_uint(const std::string& text, std::vector<unsigned long>& out)
{
    for_each_token(text, [&out](const char* begin, const char* end) {
        // Leading integer with its sign; digits beyond the range saturate, which the index
        // checks then refuse.
        const char* p = begin;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        unsigned long long value = 0;
        bool overflow = false;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            const unsigned digit = unsigned(*p - '0');
            if (value > (~0ull - digit) / 10)
                overflow = true;
            else
                value = value * 10 + digit;
        }
        if (overflow)
            value = ~0ull;
        out.push_back(static_cast<unsigned long>(negative ? 0ull - value : value));
        return true;
    });
}

void tokenize_2_floats(const std::string& text, std::vector<float>& out, bool stop_at_bad)
{
    for_each_token(text, [&out, stop_at_bad](const char* begin, const char* end) {
        float value = 0.f;
        if (!read_float(begin, end, value)) {
            if (stop_at_bad)
                return false;
            value = 0.f;
        }
        out.push_back(value);
        return true;
    });
}

} // namespace COLLADA
} // namespace QV
