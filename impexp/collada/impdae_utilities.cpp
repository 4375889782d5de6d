#include "impexp/collada/impdae_utilities.h"

#include "base/string/string_util.h"

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace COLLADA {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A decimal of at most 24 bits of digits and a power of ten of at most 10, as exporters write
// their numbers: both are exact in a float, so one rounded multiplication or division gives
// the correctly rounded value. The end of the number read, or null for every other form,
// which then takes the general way.
const char* parse_short_float(const char* p, const char* end, float& value)
{
    static const float POWERS[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    uint32_t digits = 0;
    int exponent = 0;
    bool any = false;
    for (; p < end && unsigned(*p - '0') < 10u; ++p) {
        digits = digits * 10 + unsigned(*p - '0');
        if (digits > (1u << 24))
            return nullptr;
        any = true;
    }
    if (p < end && *p == '.')
        for (++p; p < end && unsigned(*p - '0') < 10u; ++p) {
            digits = digits * 10 + unsigned(*p - '0');
            if (digits > (1u << 24))
                return nullptr;
            --exponent;
            any = true;
        }
    if (!any)
        return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool below = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        int power = 0, count = 0;
        for (; p < end && unsigned(*p - '0') < 10u && count < 3; ++p, ++count)
            power = power * 10 + (*p - '0');
        if (count == 0)
            return nullptr;
        exponent += below ? -power : power;
    }
    if (exponent < -10 || exponent > 10)
        return nullptr;
    const float magnitude = exponent >= 0 ? float(digits) * POWERS[exponent] : float(digits) / POWERS[-exponent];
    value = negative ? -magnitude : magnitude;
    return p;
}

// Reads a float from [begin, end) in the C locale whatever the process locale is; false
// when the token does not start with a number. from_chars knows no locale; it takes no
// leading "+" and no "inf"/"nan" spelt in every way strtof does, so those go the slow way.
bool read_float(const char* begin, const char* end, float& value)
{
    if (parse_short_float(begin, end, value) == end)
        return true;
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

// Both lists are read in one pass over the text, each number where its token starts.
void tokenize_2_uint(const std::string& text, std::vector<unsigned long>& out)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    // Below a tenth of the range no digit can overflow; only the last few need the test.
    const unsigned long long safe = ~0ull / 10;
    for (;;) {
        while (p < end && is_separator(*p))
            ++p;
        if (p == end)
            return;
        // Leading integer with its sign; digits beyond the range saturate, which the index
        // checks then refuse. The rest of the token is skipped.
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = *p++ == '-';
        unsigned long long value = 0;
        bool overflow = false;
        for (; p < end && unsigned(*p - '0') < 10u; ++p) {
            const unsigned digit = unsigned(*p - '0');
            if (value < safe || (value == safe && digit <= ~0ull % 10))
                value = value * 10 + digit;
            else
                overflow = true;
        }
        while (p < end && !is_separator(*p))
            ++p;
        if (overflow)
            value = ~0ull;
        out.push_back(static_cast<unsigned long>(negative ? 0ull - value : value));
    }
}

void tokenize_2_floats(const std::string& text, std::vector<float>& out, bool stop_at_bad)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        while (p < end && is_separator(*p))
            ++p;
        if (p == end)
            return;
        const char* const begin = p;
        float value = 0.f;
        const char* const stop = parse_short_float(begin, end, value);
        if (stop && (stop == end || is_separator(*stop))) {
            p = stop;
        } else {
            while (p < end && !is_separator(*p))
                ++p;
            if (!read_float(begin, p, value)) {
                if (stop_at_bad)
                    return;
                value = 0.f;
            }
        }
        out.push_back(value);
    }
}

} // namespace COLLADA
} // namespace QV
