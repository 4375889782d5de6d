#include "prod/veskgui/vparam/vparam_number_text.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <locale>
#include <sstream>

namespace QV {
namespace VPARAM {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool starts_with_word(const std::string& text, size_t at, const char* word)
{
    for (size_t i = 0; word[i]; ++i) {
        if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    }
    return true;
}

} // namespace

bool read_number_text(const std::string& text, double& value, std::string& message, double limit)
{
    message.clear();
    size_t at = 0;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    size_t digits = at;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
        ++digits;
    if (starts_with_word(text, digits, "nan") || starts_with_word(text, digits, "inf")) {
        message = "\"" + text + "\" is not a finite number; the value is unchanged.";
        return false;
    }
    // The C locale's reader, so a decimal comma of the user's locale never counts; overflow
    // answers an infinity, which is clamped below.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* first = text.c_str() + at;
    char* end = nullptr;
    double parsed = strtod_l(first, &end, c_locale);
    if (end == first) {
        value = 0;
        return true;
    }
    // "0,5" typed where the decimal comma is the custom would read as 0: refused instead,
    // with the form that is read.
    const std::string read(first, static_cast<const char*>(end));
    if (*end == ',' && std::isdigit(static_cast<unsigned char>(end[1])) &&
        read.find_first_of(".eExXpP") == std::string::npos) {
        std::string pointed = text;
        pointed[std::size_t(end - text.c_str())] = '.';
        message = "\"" + text + "\" is read with a decimal point, as \"" + pointed + "\"; the value is unchanged.";
        return false;
    }
    if (std::fabs(parsed) > limit) {
        std::ostringstream shown;
        shown.imbue(std::locale::classic());
        shown << limit;
        message = "\"" + text + "\" is out of range; the value is clamped to " + (parsed < 0 ? "-" : "") + shown.str() + ".";
        parsed = parsed < 0 ? -limit : limit;
    }
    value = parsed;
    return true;
}

std::string number_to_text(double value, bool integer)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (integer) {
        const double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
        out.precision(0);
        out << std::fixed << rounded;
        std::string text = out.str();
        return text == "-0" ? "0" : text;
    }
    // %g: six significant digits, the shorter of fixed and exponent forms.
    out.precision(6);
    out << std::defaultfloat << value;
    return out.str();
}

} // namespace VPARAM
} // namespace QV
