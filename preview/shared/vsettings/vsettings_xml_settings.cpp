/*
 * Carries user preferences between XML text and a Settings registry. On the way in, a file becomes
 * one string, the expat parser calls back for each opening tag, and every accepted "setting"
 * element is turned into the registry's text form before it is registered or set. Settings take
 * effect while the parser is still running, so what precedes a fault in the XML stays applied. On
 * the way out, the keys are sorted, each yields one line or nothing, and the finished document
 * replaces the old file as a whole.
 */
#include "preview/shared/vsettings/vsettings_xml_settings.h"

#include "base/disk/disk.h"
#include "base/disk/replacement.h"
#include "base/log/log.h"
#include "base/math/xml_writer.h"
#include "base/string/string_util.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::Vwxhelper_log;

namespace {



// Expat hands over names and values in turn, ended by a null pointer, hence the step of two. The
// result points into the parser's memory and is good only during the callback; a missing
// attribute, or a null array, gives null.
const char* find_attribute(const char** attributes, const char* name)
{
    for (int i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

// Takes the leading number and ignores what follows: "12px" gives 12, "abc" gives 0. Values beyond
// int are held at its limits, so "3000000000" becomes 2147483647 instead of wrapping.
int read_int(const char* text)
{
    if (!text)
        return 0;
    long value = std::strtol(text, nullptr, 10);
    if (value < INT_MIN)
        value = INT_MIN;
    if (value > INT_MAX)
        value = INT_MAX;
    return int(value);
}

// The number tells the two callers apart in the log: 5 comes from reading, 6 from writing.
void report_not_implemented(int number, const std::string& type_name)
{
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_VSETTINGS, LOG::ILogger::IO, number,
                            "Error, settings of type '%s' not implemented", type_name.c_str());
}

// A decimal int and nothing else, a "-" allowed in front.
bool is_whole_int(const std::string& text, int& value)
{
    // Eleven characters is the length of "-2147483648", the longest int. The limit also keeps the
    // conversion below from overflowing long long.
    if (text.empty() || text.size() > 11)
        return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits.
    if (i == text.size())
        return false;
    // strtoll would accept leading blanks, a "+" and trailing text, so every character is checked
    // first.
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    // The wider type lets "99999999999" be seen as out of range; value is written only on success.
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    if (wide < INT_MIN || wide > INT_MAX)
        return false;
    value = int(wide);
    return true;
}

bool begins_with(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so no length check is needed.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool Xml_settings_reader::is_internal_key(const std::string& key)
{
    return begins_with(key, "veskinternal");
}

double Xml_settings_reader::read_double(const char* text)
{
    if (!text)
        return 0.0;
    // The toolkit sets LC_NUMERIC from the environment, so plain strtod would stop at the
    // "." of every value a decimal-comma user's file holds.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // If the C locale could not be created, the process locale decides about the decimal point.
    return c_locale ? strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

bool Xml_settings_reader::read_settings(const std::string& path)
{
    std::string text;
    if (path.empty() || !DISK::read_file_to_string(path, text, MAX_FILE_SIZE))
        return false;
    return read_settings_text(text, path);
}

bool Xml_settings_reader::read_settings_text(const std::string& text, const std::string& name)
{
    if (!create_parser())
        return false;
    // XML_Parse takes the length as an int, so a longer text cannot be passed in one call.
    if (text.size() > std::size_t(INT_MAX)) {
        Vwxhelper_log::instance()->out("Error! Xml_settings_reader::read_settings: [" + name +
                                       "] is too large.\n");
        return true;
    }
    // The final 1 says that this is the whole document, which makes an unclosed element an error.
    // The message is built before the parser is freed.
    if (XML_Parse(get_parser(), text.data(), int(text.size()), 1) != XML_STATUS_OK)
        Vwxhelper_log::instance()->out("Error! Xml_settings_reader::read_settings: [" + name +
                                       "] " + get_complete_error_string() + "\n");
    free_parser();
    return true;
}

// Neither the depth nor the root's name is checked: a "setting" element counts wherever it stands.
// One without name or type is skipped silently.
void Xml_settings_reader::on_start_element(const char* name, const char** attributes)
{
    if (!name || std::strcmp(name, "setting") != 0)
        return;
    const char* key = find_attribute(attributes, "name");
    const char* type = find_attribute(attributes, "type");
    if (!key || !type)
        return;
    set_setting(key, type, attributes);
}

// Checks the key first, then converts the value by the file's type, and only then touches the
// registry, so each early return leaves the setting as it was.
void Xml_settings_reader::set_setting(const char* key_text, const char* type_name,
                                      const char** attributes)
{
    if (!m_registry || !key_text || !type_name)
        return;
    const std::string key = key_text;
    const char* value = find_attribute(attributes, "value");

    // A system key that already holds another text keeps it. One that is not held yet, or holds
    // the same text, goes on like any other key.
    if (begins_with(key, "system::")) {
        CONT::Dictionary::const_iterator held = m_registry->peek_dict().find(key);
        if (held != m_registry->peek_dict().end()) {
            if (held->second.get_text() != (value ? value : "")) {
                Vwxhelper_log::instance()->info("Warning! overriding system setting [" + key +
                                                "] has no positive effect, ignored.\n");
                return;
            }
        }
    }
    if (!m_allow_internal_keys && is_internal_key(key)) {
        Vwxhelper_log::instance()->info("Warning! Xml_settings_reader::set_setting: [" + key +
                                        "] is an internal setting and is not taken from a "
                                        "preference file, ignored.\n");
        return;
    }

    const Settings::Type type = Settings::get_type(type_name);
    std::string text;
    wxRect rect;
    switch (type) {
    case Settings::INVALID:
        return;
    case Settings::UNKNOWN:
    case Settings::COLOR:
        report_not_implemented(5, type_name);
        return;
    case Settings::STRING:
        // A missing value changes nothing, whereas value="" sets the empty string.
        if (!value)
            return;
        text = value;
        break;
    case Settings::BOOL:
        if (!value)
            return;
        // Only the exact word "true" counts; "TRUE" and "1" both become "0".
        text = std::strcmp(value, "true") == 0 ? "1" : "0";
        break;
    case Settings::INT:
        if (!value)
            return;
        // Going through int normalises the text: "007" is stored as "7".
        text = STRING::itos(read_int(value));
        break;
    case Settings::FLOAT:
        if (!value)
            return;
        text = Settings::float_to_text(float(read_double(value)));
        break;
    case Settings::RECT: {
        const char* x = find_attribute(attributes, "x");
        const char* y = find_attribute(attributes, "y");
        const char* width = find_attribute(attributes, "width");
        const char* height = find_attribute(attributes, "height");
        // A rectangle is taken whole or not at all, so a missing height does not leave a
        // half-changed one.
        if (!x || !y || !width || !height)
            return;
        rect = wxRect(read_int(x), read_int(y), read_int(width), read_int(height));
        text = Settings::rect_to_text(rect);
        break;
    }
    }

    // A key that no running module registered keeps the type the file gives it, so that
    // it is written back as that type and the module of the next run still accepts it.
    if (!m_registry->is_setting_registered(key)) {
        Vwxhelper_log::instance()->vout("Settings::register_setting: not defined. register [" +
                                        key + "]\n");
        m_registry->register_setting(key, type, CONT::Dictionary_value(text));
        return;
    }
    // Files of earlier runs hold some numbers and flags as strings, from before their keys
    // had a type of their own; such a text is still the user's value.
    const Settings::Type registered = m_registry->get_setting_type(key);
    // For a key registered as INT, type="string" value="12" is set as INT, while "12px" falls
    // through with the type STRING. For BOOL only "1" and "0" are converted, not "true". The
    // number itself is unused; the text is passed on as it stands.
    if (type == Settings::STRING && registered != Settings::STRING) {
        int number = 0;
        if ((registered == Settings::BOOL && (text == "1" || text == "0")) ||
            (registered == Settings::INT && is_whole_int(text, number))) {
            m_registry->set(key, registered, CONT::Dictionary_value(text));
            return;
        }
    }
    m_registry->set(key, type, CONT::Dictionary_value(text));
}

// Gives "" for a null key, an invalid type, an internal key while the switch is off, or a key
// without a set value. Otherwise the result is one complete line.
std::string Xml_settings_writer::write_setting(const char* key_text) const
{
    if (!key_text || !m_registry)
        return std::string();
    const std::string key = key_text;
    const Settings::Type type = m_registry->get_setting_type(key);
    if (type == Settings::INVALID)
        return std::string();
    // The switch is looked up in the process-wide settings, not in m_registry, so it also governs
    // writers of other registries.
    const CONT::Dictionary& process = Settings::instance()->peek_dict();
    CONT::Dictionary::const_iterator save_internal =
        process.find("veskinternal::io::enable_internal_option_save");
    const bool internal_on =
        save_internal != process.end() && save_internal->second.get_text() == "1";
    if (!internal_on && begins_with(key, "veskinternal"))
        return std::string();
    if (!m_registry->is_value_set(key_text))
        return std::string();

    using EXPXML::Expxml;
    std::string line = "  <setting name=\"" + Expxml::escape_attribute(key_text) + "\" type=\"" +
                       Settings::get_type_string(type) + "\"";
    // Appends to line through the reference, so attributes appear in the order of the calls.
    // Escaping here covers every value written below.
    auto attribute = [&line](const char* name, const std::string& value) {
        line += std::string(" ") + name + "=\"" + Expxml::escape_attribute(value.c_str()) + "\"";
    };
    switch (type) {
    case Settings::STRING: {
        std::string value;
        if (m_registry->get(key_text, value))
            attribute("value", value);
        break;
    }
    case Settings::BOOL: {
        bool value = false;
        // The registry's text for flags is "1" or "0"; the file holds the words that the reader
        // compares against.
        if (m_registry->get(key_text, value))
            attribute("value", value ? "true" : "false");
        break;
    }
    case Settings::INT: {
        int value = 0;
        if (m_registry->get(key_text, value))
            attribute("value", STRING::itos(value));
        break;
    }
    case Settings::FLOAT: {
        float value = 0;
        if (m_registry->get(key_text, value))
            attribute("value", Settings::float_to_text(value));
        break;
    }
    case Settings::RECT: {
        wxRect value;
        if (m_registry->get(key_text, value)) {
            attribute("x", STRING::itos(value.x));
            attribute("y", STRING::itos(value.y));
            attribute("width", STRING::itos(value.width));
            attribute("height", STRING::itos(value.height));
        }
        break;
    }
    default:
        report_not_implemented(6, Settings::get_type_string(type));
        break;
    }
    return line + "/>\n";
}

std::string Xml_settings_writer::write_document() const
{
    if (!m_registry)
        return "<root/>\n";
    std::vector<std::string> keys = m_registry->get_registered_settings();
    // Sorting makes the file independent of the order in which keys were registered. The order is
    // by character code, so capitals come before small letters.
    std::sort(keys.begin(), keys.end());
    std::string body;
    for (const std::string& key : keys)
        body += write_setting(key.c_str());
    if (body.empty())
        return "<root/>\n";
    return "<root>\n" + body + "</root>\n";
}

// On failure errno holds the cause, as replace_file returned it, and on success it is 0. An empty
// path fails before errno is touched.
bool Xml_settings_writer::write_file(const std::string& path) const
{
    if (path.empty())
        return false;
    // Written beside the file, synced and renamed over it, so that a failed write leaves the
    // old preferences in place.
    const int error = DISK::replace_file(path.c_str(), write_document());
    errno = error;
    return error == 0;
}

} // namespace VSETTINGS
} // namespace QV
