/*
 * Turns one "group_var=values" line into a key and a single typed value. parse splits the line at
 * "=", lets key_of drop the group, then walks the value list with one pointer, checking each item
 * but keeping only the first. Failures are logged and come back with an empty key, which callers
 * take as nothing to store.
 */
#include "base/config/config.h"

#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"
#include "base/util/tokenizer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace QV {
namespace CONFIG {

namespace {

// The option as messages show it: without its line end, so that a message stays one line.
std::string shown(const char* line)
{
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The character a message names; the end of the text names nothing.
std::string named(char c)
{
    return c ? std::string(1, c) : std::string();
}

// The text goes through "%s" because it quotes the user's line, where a percent sign must not act
// as a format.
void log_error(int number, const std::string& text)
{
    if (QV::LOG::mod_log)
        QV::LOG::mod_log->error(QV::SYSTEM::M_CONF, QV::LOG::ILogger::MAIN, number, "%s",
                                text.c_str());
}

Parsed_option failed()
{
    Parsed_option result;
    result.syntax_error = true;
    return result;
}

bool is_number_start(char c)
{
    return c != '\0' && std::strchr("0123456789.+-", c) != nullptr;
}

// strchr also matches the terminating NUL, so without the first test the scan in parse would run
// past the end of the text.
bool is_number_part(char c)
{
    return c != '\0' && std::strchr("0123456789.eE+-", c) != nullptr;
}

// The key of "group_var": an upper-case group before the first "_" is dropped.
std::string key_of(const std::string& part)
{
    // "CONF_tile_size" gives "tile_size", while "tile_size" stays whole because its prefix has
    // lower-case letters. Digits do not count as lower case: "GPU2_mem" gives "mem". A name that
    // ends at its first underscore is kept too.
    const size_t underscore = part.find('_');
    if (underscore == std::string::npos || underscore + 1 >= part.size())
        return part;
    for (size_t k = 0; k < underscore; ++k)
        if (std::islower(static_cast<unsigned char>(part[k])))
            return part;
    return part.substr(underscore + 1);
}

} // namespace

Parsed_option parse(const char* line)
{
    Parsed_option result;
    if (!line)
        return result;
    if (QV::LOG::mod_log)
        QV::LOG::mod_log->debug(QV::SYSTEM::M_CONF, QV::LOG::ILogger::MAIN, "configure %s",
                                line);

    std::vector<std::string> tokens;
    QV::UTIL::Tokenizer::parse(line, "=", tokens);
    if (tokens.size() != 2) {
        log_error(12, "illegal configuration option \"" + shown(line) +
                          "\", syntax is \"group_var=values\"");
        result.syntax_error = true;
        return result;
    }
    const std::string key = key_of(QV::STRING::strip(tokens[0]));
    const std::string values = QV::STRING::strip(tokens[1]);

    // Every value of the list is checked; the first one is the result and gives the
    // entry its kind.
    bool first = true;
    detail::any value;
    const char* p = values.c_str();
    for (;;) {
        if (*p == '"') {
            const char* close = std::strchr(p + 1, '"');
            if (!close) {
                log_error(14, "illegal configuration option \"" + shown(line) +
                                  "\", missing trailing quote");
                return failed();
            }
            // Empty quotes leave the value empty, and the next item does not take their place, so
            // the entry is stored without a value.
            if (first && close > p + 1)
                value = std::string(p + 1, close);
            p = close + 1;
        } else if (is_number_start(*p)) {
            const char* begin = p;
            ++p;
            while (is_number_part(*p))
                ++p;
            if (first) {
                const std::string number(begin, p);
                // Numbers are kept as float even when written as integers: "tile_size=64" holds
                // 64.0f, which update_value<int> truncates back to 64.
                value = static_cast<float>(std::strtod(number.c_str(), nullptr));
            }
        } else {
            log_error(5, "illegal configuration option \"" + shown(line) +
                             "\", unrecognized value at '" + named(*p) + "'");
            return failed();
        }
        first = false;
        const unsigned char next = static_cast<unsigned char>(*p);
        // The end of the text, a blank, a control character or a non-ASCII byte ends the list.
        // Thus "1 x" gives 1 with the rest unread, but "1, 2" fails, because the blank after the
        // comma starts no value.
        if (next < '!' || next >= 128)
            break;
        if (next != ',') {
            log_error(7, "illegal configuration option \"" + shown(line) +
                             "\", expected comma at '" + named(*p) + "'");
            return failed();
        }
        ++p;
    }
    result.key = key;
    result.value = value;
    return result;
}

} // namespace CONFIG
} // namespace QV
