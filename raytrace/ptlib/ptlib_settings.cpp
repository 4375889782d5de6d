/*
 * Converts loosely typed configuration values into unsigned settings and formats the scattering
 * mask as a text table. read_settings looks up three keys and passes each value to
 * read_unsigned_value, which hands texts on to parse_unsigned_text. Both converters report failure
 * by returning false before writing their output, so a key that cannot be converted leaves its
 * setting as it was.
 */
#include "raytrace/ptlib/ptlib_settings.h"

#include "base/config/config.h"

#include <cmath>
#include <cstdio>

namespace QV {
namespace PTLIB {

bool parse_unsigned_text(const std::string& text, std::uint32_t* out)
{
    // Decimal digits only, optionally framed by blanks; no sign, no exponent, no locale.
    std::size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Line ends are dropped here but not at the front, so "7\r\n" gives 7 while "\n7" is refused.
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    if (i == n)
        return false;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint64_t(c - '0');
        // Checked after each digit: value is at most 0xFFFFFFFF before the next step, so the
        // 64-bit product cannot wrap, however long the text is.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *out = std::uint32_t(value);
    return true;
}

bool read_unsigned_value(const QV::detail::any& value, std::uint32_t* out)
{
    if (const unsigned* u = QV::detail::any_cast<unsigned>(&value)) {
        *out = *u;
        return true;
    }
    // The configuration file gives whole numbers as int.
    if (const int* i = QV::detail::any_cast<int>(&value)) {
        if (*i < 0)
            return false;
        *out = std::uint32_t(*i);
        return true;
    }
    if (const std::string* s = QV::detail::any_cast<std::string>(&value))
        return parse_unsigned_text(*s, out);
    const float* f = QV::detail::any_cast<float>(&value);
    const double* d = QV::detail::any_cast<double>(&value);
    if (f || d) {
        const double x = f ? double(*f) : *d;
        // Converting a NaN or an out-of-range double to an integer is undefined, so both are
        // refused before the cast; 3.9 then becomes 3.
        if (!std::isfinite(x) || x < 0 || x >= 4294967296.0)
            return false;
        *out = std::uint32_t(x);
        return true;
    }
    return false;
}

void read_settings(const CONFIG::Config_registry* registry, Ptlib_settings* settings)
{
    if (!registry)
        return;
    std::uint32_t v = 0;
    if (read_unsigned_value(registry->get_value("allow_scatter"), &v))
        settings->allowed_scattering = v;
    if (read_unsigned_value(registry->get_value("light_subpath_max"), &v))
        settings->light_subpath_max = v;
    if (read_unsigned_value(registry->get_value("eye_subpath_max"), &v))
        settings->eye_subpath_max = v;
}

std::string scattering_table(std::uint32_t mask)
{
    // Returns string literals, so the pointers stay valid for snprintf.
    auto x = [mask](std::uint32_t bit) { return (mask & bit) ? "X" : "-"; };
    char text[512];
    std::snprintf(text, sizeof text,
                  "allowed scattering type: %u\n     | diff glos spec \n----------------------\n"
                  "refl |  %s    %s    %s\ntrns |  %s    %s    %s\nemit |  %s    %s    %s",
                  mask, x(1), x(2), x(4), x(16), x(32), x(64), x(256), x(512), x(1024));
    return text;
}

} // namespace PTLIB
} // namespace QV
