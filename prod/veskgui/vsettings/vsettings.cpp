/*
 * Keeps the editor's settings in one shared registry, as text in m_values with a type code under
 * the same key in m_types. The typed register_setting and set overloads turn their value into text
 * and pass it to the general overload; the typed get overloads check key and type through
 * get_check and then read the text back. Changing a defined setting through set informs the
 * registered callbacks, whereas register_setting and store_path_if_not_empty write without calling
 * them. Reading and writing settings files is left to the XML reader and writer, which are given
 * this registry.
 */
#include "prod/veskgui/vsettings/vsettings.h"

#include "base/string/string_util.h"
#include "prod/veskgui/vsettings/vsettings_xml_settings.h"
#include "prod/veskgui/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace QV {
namespace VSETTINGS {

using CONT::Dictionary_value;
using VWXHELPER::Vwxhelper_log;

// Null until the first call of instance, which creates the registry and fills in defaults before
// system options.
Settings* Settings::m_p_the_instance = nullptr;

namespace {

// Indexed by the Type code, so the order must match the enumeration. get_type_string and get_type
// have the highest index, 7, written in, and it must change along with this table.
const char* const TYPE_NAMES[] = {"invalid", "unknown", "string", "bool",
                                  "int",     "float",   "rect",   "color"};

// Building a std::string from a null pointer is undefined, so messages about a null key go through
// here.
std::string key_text(const char* key) { return key ? key : "<unknown>"; }

void report_type_error(const char* key, int requested, int stored)
{
    Vwxhelper_log::instance()->error("Error with setting '" + key_text(key) +
                                     "' -- requested type '" + Settings::get_type_string(requested) +
                                     "', actual type is '" + Settings::get_type_string(stored) +
                                     "'\n");
}

// A whole decimal int, white space before it allowed and nothing after it.
bool parse_int(const std::string& text, long long& value)
{
    // errno is cleared first because strtoll sets it on overflow but does not reset it on success.
    // " 42" is accepted; "", "42 " and "4x" are refused. The output may be overwritten even on
    // failure, so callers must look at the result first.
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return false;
    return *end == '\0';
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
    char buffer[64];
    // Takes the fewest digits from 6 to 9 that read back as the same float; nine are enough for a
    // single-precision value. 0.1f stops at six digits as "0.1", while 16777216 needs eight, since
    // six give 1.67772e+07, which is 16777200. NaN never equals itself, so the second test ends
    // the loop for it.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(value));
        if (std::strtof(buffer, nullptr) == value || value != value)
            break;
    }
    return buffer;
}

std::string Settings::rect_to_text(const wxRect& value)
{
    return STRING::itos(value.x) + " " + STRING::itos(value.y) + " " + STRING::itos(value.width) +
           " " + STRING::itos(value.height);
}

bool Settings::text_to_rect(const std::string& text, wxRect& value)
{
    std::istringstream in(text);
    long long numbers[4];
    // Each word must be a whole integer that fits an int, so "1.5" or "3x" fails. parse_int works
    // in long long, hence the range test before the casts below.
    for (long long& number : numbers) {
        std::string word;
        if (!(in >> word) || !parse_int(word, number) || number < INT_MIN || number > INT_MAX)
            return false;
    }
    // A fifth word makes the text invalid. The output rectangle is assigned only after all checks,
    // so a failure leaves the caller's value as it was.
    std::string rest;
    if (in >> rest)
        return false;
    value = wxRect(int(numbers[0]), int(numbers[1]), int(numbers[2]), int(numbers[3]));
    return true;
}

bool Settings::register_setting(const std::string& key, Type type, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    // Redefining is allowed: it is logged, and the new value and type are inserted all the same.
    if (m_values.is_defined(key))
        Vwxhelper_log::instance()->vstat("Warning Settings::register_setting: redefined.[" + key +
                                         "]\n");
    // Value and type go in together under one key; a key without a type entry reads as INVALID in
    // get_setting_type, and get_check then refuses it.
    m_values.insert(key, value);
    m_types.insert(key, Dictionary_value(int(type)));
    return true;
}

bool Settings::register_setting(const std::string& key, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    return register_setting(key, STRING, value);
}

bool Settings::register_setting(const char* key, Type type, const char* value)
{
    if (!key)
        return false;
    // A null value is stored as empty text, but a null key is refused above, before a std::string
    // is made of it.
    return register_setting(std::string(key), type, Dictionary_value(std::string(value ? value : "")));
}

bool Settings::register_setting(const char* key, Type type, bool value)
{
    if (!key)
        return false;
    // "1" and "0" are the only texts that the bool overload of get accepts, so both places must
    // agree.
    return register_setting(std::string(key), type, Dictionary_value(std::string(value ? "1" : "0")));
}

bool Settings::register_setting(const char* key, Type type, int value)
{
    if (!key)
        return false;
    // STRING before the scope operator names the namespace, although alone it is the setting type;
    // lookup there passes over enumerators.
    return register_setting(std::string(key), type, Dictionary_value(STRING::itos(value)));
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

Settings::Type Settings::get_setting_type(const std::string& key) const
{
    // The type code is itself stored as text. A missing entry, text that is no integer or a code
    // outside 0 to INT_MAX gives INVALID.
    CONT::Dictionary::const_iterator found = m_types.find(key);
    if (found == m_types.end())
        return INVALID;
    long long code = 0;
    if (!parse_int(found->second.get_text(), code) || code < 0 || code > INT_MAX)
        return INVALID;
    return Type(code);
}

bool Settings::get_check(const char* key, Type type) const
{
    // Success means that the key is non-null and defined with exactly this type, with no
    // conversion between types. The get overloads rely on it when they dereference stored_text
    // without a null test.
    if (!key || !m_values.is_defined(key)) {
        Vwxhelper_log::instance()->error("Trying to access setting '" + key_text(key) +
                                         "' which has not been set.\n");
        return false;
    }
    const Type stored = get_setting_type(key);
    if (stored != type) {
        report_type_error(key, type, stored);
        return false;
    }
    return true;
}

const std::string* Settings::stored_text(const char* key) const
{
    // The result points into m_values and is not a copy, so it must not be kept across changes to
    // the registry.
    CONT::Dictionary::const_iterator found = m_values.find(key);
    return found == m_values.end() ? nullptr : &found->second.get_text();
}

bool Settings::get(const char* key, std::string& value) const
{
    if (!get_check(key, STRING))
        return false;
    value = *stored_text(key);
    return true;
}

bool Settings::get(const char* key, bool& value) const
{
    if (!get_check(key, BOOL))
        return false;
    const std::string& text = *stored_text(key);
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

bool Settings::get(const char* key, int& value) const
{
    if (!get_check(key, INT))
        return false;
    value = CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<int>(*stored_text(key));
    return true;
}

bool Settings::get(const char* key, float& value) const
{
    if (!get_check(key, FLOAT))
        return false;
    value = CONT::DICTIONARY_CONVERSION::string_to_dictionary_value<float>(*stored_text(key));
    return true;
}

bool Settings::get(const char* key, wxRect& value) const
{
    if (!get_check(key, RECT))
        return false;
    const std::string& text = *stored_text(key);
    // On failure the caller's rectangle keeps its former value, because text_to_rect assigns it
    // last.
    if (!text_to_rect(text, value)) {
        Vwxhelper_log::instance()->error("Error with setting '" + std::string(key) +
                                         "' -- value '" + text +
                                         "' is not four integers x y width height\n");
        return false;
    }
    return true;
}

bool Settings::set(const std::string& key, Type type, const Dictionary_value& value)
{
    if (key.empty())
        return false;
    if (!m_values.is_defined(key)) {
        Vwxhelper_log::instance()->vout("Settings::register_setting: not defined. register [" +
                                        key + "]\n");
        return register_setting(key, STRING, value);
    }
    const Type stored = get_setting_type(key);
    // A defined setting keeps its type: a mismatch is logged and changes nothing. A setting
    // registered as INT cannot be set through the float overload.
    if (stored != type) {
        report_type_error(key.c_str(), type, stored);
        return false;
    }
    // Stored before the callbacks run, so one that reads the setting sees the new value. There is
    // no comparison with the old value, so setting an equal one notifies as well.
    m_values.insert(key, value);
    notify_changed(key.c_str());
    return true;
}

bool Settings::set(const char* key, int value)
{
    // The null test comes first and short-circuits, so no std::string is built from a null key.
    return key && set(std::string(key), INT, Dictionary_value(STRING::itos(value)));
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

void Settings::store_path_if_not_empty(const std::string& path_key, const std::string& suffix,
                                       const std::string& value, int index)
{
    // path_key "p" with suffix "_s" writes the path to "p_s" and the index to "p_index". If "p_s"
    // is not defined, the error is logged and neither is written.
    const std::string key = path_key + suffix;
    if (!m_values.is_defined(key)) {
        Vwxhelper_log::instance()->error(
            "Internal Error! File_settings::store_path_if_not_empty: "
            "Unknown (path_key, type) = (" +
            path_key + ", " + suffix + "), (value, wc index) = (" + value + ", " +
            STRING::itos(index) + ")\n");
        return;
    }
    // An empty path leaves the stored one in place, yet the index below is updated in either case.
    // Both go straight into m_values, without touching types or callbacks.
    if (!value.empty())
        m_values.insert(key, Dictionary_value(value));
    m_values.insert(path_key + "_index", Dictionary_value(STRING::itos(index)));
}

std::vector<std::string> Settings::get_registered_settings() const
{
    // Returns copies of the keys, so a caller may change settings while walking the list.
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& entry : m_values)
        keys.push_back(entry.first);
    return keys;
}

std::string Settings::get_type_string(int type)
{
    // The code may come from stored text and lie outside the table, so it is checked before
    // indexing; such a code gives an empty string.
    if (type < 0 || type > 7)
        return std::string();
    return TYPE_NAMES[type];
}

Settings::Type Settings::get_type(const char* name)
{
    if (!name)
        return INVALID;
    // Compares exactly, case included. An unknown name gives INVALID, the same result as the name
    // "invalid".
    for (int code = 0; code <= 7; ++code)
        if (std::string(name) == TYPE_NAMES[code])
            return Type(code);
    return INVALID;
}

void Settings::register_setting_changed_callback(Setting_changed_callback* callback)
{
    // Only the pointer is kept, so the callback must live until it is unregistered. One added
    // twice is called twice for each change.
    if (callback)
        m_callbacks.push_back(callback);
}

void Settings::unregister_setting_changed_callback(Setting_changed_callback* callback)
{
    // Removes the first match only, so a callback added twice needs two calls; an unknown one is
    // ignored.
    std::vector<Setting_changed_callback*>::iterator found =
        std::find(m_callbacks.begin(), m_callbacks.end(), callback);
    if (found != m_callbacks.end())
        m_callbacks.erase(found);
}

void Settings::notify_changed(const char* key)
{
    // The length is read again after every call: callbacks may come and go meanwhile.
    for (std::size_t i = 0; i < m_callbacks.size(); ++i)
        m_callbacks[i]->setting_changed(key);
}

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
