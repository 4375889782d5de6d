/*
 * Holds the program's settings as texts under string keys, with a parallel map for the type of
 * each registered key. Typed values become text on the way in through register_setting and set,
 * and are read back by the get overloads, which go through checked_text for the key and type test.
 * set checks the type of an existing key too and, after storing, tells the registered callbacks.
 * instance makes the shared object on first use and fills it, while separate XML reader and writer
 * objects handle the files.
 */
#include "preview/shared/vsettings/vsettings.h"

#include "base/string/string_util.h"
#include "preview/shared/vsettings/vsettings_xml_settings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

namespace QV {
namespace VSETTINGS {

using CONT::Dictionary_value;
using VWXHELPER::Vwxhelper_log;

Settings* Settings::m_p_the_instance = nullptr;

namespace {

// The index is the type's numeric value and is used both ways: get_type_string looks a name up by
// it and get_type casts it back. The order therefore has to match the Type enumerators, and the
// bound 7 in both functions has to match the table.
const char* const TYPE_NAMES[] = {"invalid", "unknown", "string", "bool",
                                  "int",     "float",   "rect",   "color"};

// checked_text reports null keys through here, and a std::string must not be built from a null
// pointer.
std::string key_text(const char* key) { return key ? key : "<unknown>"; }

void report_type_error(const char* key, int requested, int stored)
{
    Vwxhelper_log::instance()->error("Error with setting '" + key_text(key) +
                                     "' -- requested type '" + Settings::get_type_string(requested) +
                                     "', actual type is '" + Settings::get_type_string(stored) +
                                     "'\n");
}

// The white space a stream skips before a number in the classic locale.
bool is_stream_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The start of the number a stream would read from text: past leading white space and a
// "+" (which from_chars does not take), or null when a stream would refuse the text at once.
const char* number_start(const std::string& text)
{
    const char* p = text.c_str();
    const char* const end = p + text.size();
    while (p < end && is_stream_space(*p))
        ++p;
    // from_chars takes "-" but not "+", so "+5" is read from the 5 on. For "+-5" it would accept
    // the "-5" that is left, so a second sign is refused here.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return nullptr;
    }
    return p;
}

// The int the dictionary conversion reads from text, without building a stream for it. Any
// text the quick scan is not sure of goes to the conversion itself, which also reports it.
int text_to_int(const std::string& text)
{
    const char* const end = text.c_str() + text.size();
    const char* p = number_start(text);
    if (p) {
        // Read in 64 bits so that the range test can see values beyond int: "4294967295" is in
        // range and becomes -1, while "4294967296" goes to the conversion. Reading stops at the
        // first character that is no digit, so "12abc" gives 12.
        long long wide = 0;
        const std::from_chars_result read = std::from_chars(p, end, wide, 10);
        // The conversion keeps the low 32 bits of anything from -2^31 to 2^32 - 1.
        if (read.ec == std::errc() && wide >= -2147483648LL && wide <= 4294967295LL)
            return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    }
    return CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<int>(text);
}

// The same for a float. A stream reads the longest run of number characters and refuses the
// whole run when its end is no number ("1e"), so only a number ended by white space or the
// text's end is taken here; inf, nan and hexadecimal forms, which a stream never reads, are
// left to the conversion as well.
float text_to_float(const std::string& text)
{
    const char* const end = text.c_str() + text.size();
    const char* p = number_start(text);
    if (p) {
        // Looks past a minus at the first character of the number. "-.5" passes; "inf" and "nan"
        // do not, which matters because from_chars would accept them.
        const char* digits = p < end && *p == '-' ? p + 1 : p;
        if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
            float value = 0.0f;
            const std::from_chars_result read =
                std::from_chars(p, end, value, std::chars_format::general);
            // "1e" leaves ptr at the e and "0x1" leaves it at the x, so neither is taken. "1e99"
            // fails on ec, being too large for a float.
            if (read.ec == std::errc() && std::isfinite(value) &&
                (read.ptr == end || is_stream_space(*read.ptr)))
                return value;
        }
    }
    return CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<float>(text);
}

std::string int_to_text(int value)
{
    // The longest 32-bit int, -2147483648, has 11 characters, so the buffer is large enough and
    // the error code needs no test.
    char buffer[16];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// One blank-free word that is a whole decimal int, a sign allowed in front.
bool parse_int_word(const char* begin, const char* end, int& value)
{
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-')
            return false;
    }
    if (begin == end)
        return false;
    // Requiring ptr at the end refuses "5.0" and "5px"; ec refuses numbers beyond int, such as
    // 2147483648.
    const std::from_chars_result read = std::from_chars(begin, end, value, 10);
    return read.ec == std::errc() && read.ptr == end;
}

// The key as the dictionaries' key type. The registry is read very often with literal keys;
// one buffer per thread spares an allocation on every read of a long key.
const std::string& lookup_key(const char* key)
{
    // The next call on the same thread overwrites the buffer, so the reference must not be kept
    // past it; checked_text does both its lookups before that can happen. key must not be null.
    static thread_local std::string buffer;
    buffer.assign(key);
    return buffer;
}

} // namespace

Settings* Settings::instance()
{
    if (!m_p_the_instance) {
        // Stored before the fills run, so that they may reach the registry themselves.
        m_p_the_instance = new Settings();
        m_p_the_instance->initialize_defaults();
        m_p_the_instance->initialize_system_options();
    }
    return m_p_the_instance;
}

Settings::Settings() {}

std::string Settings::float_to_text(float value)
{
    // The form of printf's "%.*g" with the fewest digits, from six up, that reads back as
    // the same float.
    char buffer[64];
    char* end = buffer;
    // Nine digits identify any float, so the loop needs no further round. 0.1 is done at six
    // digits as "0.1"; 16777216 first gives 1.67772e+07 and 1.677722e+07, which read back
    // differently, and is settled at eight as "16777216". NaN never equals itself, so the second
    // test stops it in the first round.
    for (int digits = 6; digits <= 9; ++digits) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                            digits)
                  .ptr;
        float back = 0.0f;
        std::from_chars(buffer, end, back, std::chars_format::general);
        if (back == value || value != value)
            break;
    }
    return std::string(buffer, end);
}

// Writes x, y, width and height in the order in which text_to_rect reads them.
std::string Settings::rect_to_text(const wxRect& value)
{
    return int_to_text(value.x) + " " + int_to_text(value.y) + " " + int_to_text(value.width) +
           " " + int_to_text(value.height);
}

// Takes exactly four whole ints with white space between or around them: "10 20 640 480" works,
// while three words, five words or a "10.5" fail. The numbers go to a local array first, so value
// is untouched on failure.
bool Settings::text_to_rect(const std::string& text, wxRect& value)
{
    const char* p = text.c_str();
    const char* const end = p + text.size();
    int numbers[4];
    for (int& number : numbers) {
        while (p < end && is_stream_space(*p))
            ++p;
        const char* word = p;
        while (p < end && !is_stream_space(*p))
            ++p;
        // When the text runs out early, word equals p and the empty word is refused, which catches
        // too few numbers.
        if (!parse_int_word(word, p, number))
            return false;
    }
    while (p < end && is_stream_space(*p))
        ++p;
    if (p != end)
        return false;
    value = wxRect(int(numbers[0]), int(numbers[1]), int(numbers[2]), int(numbers[3]));
    return true;
}

// The overloads below end here. An existing key is overwritten in both value and type after a
// warning, and no callback is told.
bool Settings::register_setting(const std::string& key, Type type, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    if (m_values.is_defined(key))
        Vwxhelper_log::instance()->vstat("Warning Settings::register_setting: redefined.[" + key +
                                         "]\n");
    // Value and type are written together, because checked_text needs both to accept the key.
    m_values.insert(key, value);
    m_types[key] = type;
    return true;
}

bool Settings::register_setting(const std::string& key, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    return register_setting(key, STRING, value);
}

// A null value is stored as an empty text; a null key is refused before a std::string is built
// from it.
bool Settings::register_setting(const char* key, Type type, const char* value)
{
    if (!key)
        return false;
    return register_setting(std::string(key), type, Dictionary_value(std::string(value ? value : "")));
}

bool Settings::register_setting(const char* key, Type type, bool value)
{
    if (!key)
        return false;
    // These are the two texts that the bool form of get accepts.
    return register_setting(std::string(key), type, Dictionary_value(std::string(value ? "1" : "0")));
}

bool Settings::register_setting(const char* key, Type type, int value)
{
    if (!key)
        return false;
    return register_setting(std::string(key), type, Dictionary_value(int_to_text(value)));
}

bool Settings::register_setting(const char* key, Type type, float value)
{
    if (!key)
        return false;
    return register_setting(std::string(key), type, Dictionary_value(float_to_text(value)));
}

bool Settings::register_setting(const char* key, Type type, const wxRect& value)
{
    if (!key)
        return false;
    return register_setting(std::string(key), type, Dictionary_value(rect_to_text(value)));
}

// Uses find rather than operator[], so asking for an unknown key adds no entry to m_types.
Settings::Type Settings::type_of(const std::string& key) const
{
    std::unordered_map<std::string, Type>::const_iterator found = m_types.find(key);
    return found == m_types.end() ? INVALID : found->second;
}

Settings::Type Settings::get_setting_type(const std::string& key) const { return type_of(key); }

// Returns null, with a logged error, when the key is null, unknown or of another type. Types are
// not converted into each other, so an INT setting asked for as a float fails. The pointer refers
// to the text held by the dictionary entry; the callers read it at once, before the entry can
// change.
const std::string* Settings::checked_text(const char* key, Type type) const
{
    if (!key) {
        Vwxhelper_log::instance()->error("Trying to access setting '" + key_text(key) +
                                         "' which has not been set.\n");
        return nullptr;
    }
    const std::string& name = lookup_key(key);
    CONT::Dictionary::const_iterator found = m_values.find(name);
    if (found == m_values.end()) {
        Vwxhelper_log::instance()->error("Trying to access setting '" + key_text(key) +
                                         "' which has not been set.\n");
        return nullptr;
    }
    const Type stored = type_of(name);
    if (stored != type) {
        report_type_error(key, type, stored);
        return nullptr;
    }
    return &found->second.get_text();
}

bool Settings::get(const char* key, std::string& value) const
{
    const std::string* text = checked_text(key, STRING);
    if (!text)
        return false;
    value = *text;
    return true;
}

bool Settings::get(const char* key, bool& value) const
{
    const std::string* stored = checked_text(key, BOOL);
    if (!stored)
        return false;
    const std::string& text = *stored;
    // Only the exact texts count: "true" or "1 " is reported and gives false, with value left as
    // it was.
    if (text != "1" && text != "0") {
        // The conversion reports the text; a value that is no bool is not read as false.
        CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<bool>(text);
        Vwxhelper_log::instance()->error("Error with setting '" + std::string(key) +
                                         "' -- value '" + text + "' is not a bool\n");
        return false;
    }
    value = text == "1";
    return true;
}

// False means an unusable key or another type. Once those two match the result is true, with
// whatever number text_to_int returns; the float form works the same way.
bool Settings::get(const char* key, int& value) const
{
    const std::string* text = checked_text(key, INT);
    if (!text)
        return false;
    value = text_to_int(*text);
    return true;
}

bool Settings::get(const char* key, float& value) const
{
    const std::string* text = checked_text(key, FLOAT);
    if (!text)
        return false;
    value = text_to_float(*text);
    return true;
}

bool Settings::get(const char* key, wxRect& value) const
{
    const std::string* stored = checked_text(key, RECT);
    if (!stored)
        return false;
    const std::string& text = *stored;
    // text_to_rect writes value only after the whole text has passed, so the caller's rectangle
    // survives a failure.
    if (!text_to_rect(text, value)) {
        Vwxhelper_log::instance()->error("Error with setting '" + std::string(key) +
                                         "' -- value '" + text +
                                         "' is not four integers x y width height\n");
        return false;
    }
    return true;
}

// An existing key is stored before the callbacks run, so one that calls get sees the new value.
// They are told even when the new text equals the old, as the two are not compared. On a type
// mismatch the old value stays and no callback runs, nor does one when the key is being registered
// here.
bool Settings::set(const std::string& key, Type type, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    if (!m_values.is_defined(key)) {
        Vwxhelper_log::instance()->vout("Settings::register_setting: not defined. register [" +
                                        key + "]\n");
        return register_setting(key, STRING, value);
    }
    const Type stored = type_of(key);
    if (stored != type) {
        report_type_error(key.c_str(), type, stored);
        return false;
    }
    m_values.insert(key, value);
    notify_changed(key.c_str());
    return true;
}

// key is tested first because building a std::string from a null pointer is undefined; the set
// overloads below use the same short circuit.
bool Settings::set(const char* key, int value)
{
    return key && set(std::string(key), INT, Dictionary_value(int_to_text(value)));
}

bool Settings::set(const char* key, float value)
{
    return key && set(std::string(key), FLOAT, Dictionary_value(float_to_text(value)));
}

bool Settings::set(const char* key, bool value)
{
    return key && set(std::string(key), BOOL, Dictionary_value(std::string(value ? "1" : "0")));
}

bool Settings::set(const char* key, const wxRect& value)
{
    return key && set(std::string(key), RECT, Dictionary_value(rect_to_text(value)));
}

bool Settings::set(const char* key, const char* value)
{
    return key && set(std::string(key), STRING, Dictionary_value(std::string(value ? value : "")));
}

// Needs path_key + suffix to be defined beforehand; otherwise the error is logged and nothing is
// stored. It writes straight to m_values, so no callback hears of the change.
void Settings::store_path_if_not_empty(const std::string& path_key, const std::string& suffix,
                                       const std::string& value, int index)
{
    const std::string key = path_key + suffix;
    if (!m_values.is_defined(key)) {
        Vwxhelper_log::instance()->error(
            "Internal Error! File_settings::store_path_if_not_empty: "
            "Unknown (path_key, type) = (" +
            path_key + ", " + suffix + "), (value, wc index) = (" + value + ", " +
            STRING::itos(index) + ")\n");
        return;
    }
    // An empty value keeps the stored path, yet the index is still updated: with an empty value
    // and index 2 the old path stays and the "_index" entry becomes "2".
    if (!value.empty())
        m_values.insert(key, Dictionary_value(value));
    m_values.insert(path_key + "_index", Dictionary_value(STRING::itos(index)));
}

// The keys are copies, so a caller may change settings while walking the list.
std::vector<std::string> Settings::get_registered_settings() const
{
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& entry : m_values)
        keys.push_back(entry.first);
    return keys;
}

std::string Settings::get_type_string(int type)
{
    // A number outside the table gives an empty text instead of a read past its end.
    if (type < 0 || type > 7)
        return std::string();
    return TYPE_NAMES[type];
}

// Matches the exact name: "float" is found at 5 and becomes Type(5). Null and unknown names give
// INVALID.
Settings::Type Settings::get_type(const char* name)
{
    if (!name)
        return INVALID;
    for (int code = 0; code <= 7; ++code)
        if (std::string(name) == TYPE_NAMES[code])
            return Type(code);
    return INVALID;
}

// Duplicates are not filtered, so a callback added twice is called twice per change.
void Settings::register_setting_changed_callback(Setting_changed_callback* callback)
{
    if (callback)
        m_callbacks.push_back(callback);
}

// Removes the first match only, so a callback added twice needs two calls; an unknown pointer is
// ignored. A callback must be taken out before it is destroyed, since notify_changed calls through
// the stored pointer.
void Settings::unregister_setting_changed_callback(Setting_changed_callback* callback)
{
    std::vector<Setting_changed_callback*>::iterator found =
        std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    if (found != m_callbacks.end())
        m_callbacks.erase(found);
}

// Calls go out in order of registration. An index stays usable when a callback registers another
// one and the vector moves its storage, where an iterator would not; the added one is then called
// for the same change too.
void Settings::notify_changed(const char* key)
{
    // The length is read again after every call: callbacks may come and go meanwhile.
    for (std::size_t i = 0; i < m_callbacks.size(); ++i)
        m_callbacks[i]->setting_changed(key);
}

// The reader lives for this one call and works with this registry; its result is passed on
// unchanged, as is the writer's below.
bool Settings::read_settings(const std::string& path)
{
    Xml_settings_reader reader(this);
    return reader.read_settings(path);
}

bool Settings::write_settings(const std::string& path) const
{
    Xml_settings_writer writer(this);
    return writer.write_file(path);
}

} // namespace VSETTINGS
} // namespace QV
