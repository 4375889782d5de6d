/*
 * Carries setting values between the typed registry and plug-in objects, which take and give only
 * text. Reading switches on the type a key is registered with and formats the value; writing sets
 * a key that exists and registers a new one as a string.
 */
#include "prod/veskgui/export/plugin_settings.h"

#include <locale>
#include <sstream>

namespace QV {
namespace VESKGUI {

using VSETTINGS::Settings;

bool setting_text(const Settings& settings, const char* key, std::string& text)
{
    switch (settings.get_setting_type(key)) {
    case Settings::STRING:
        return settings.get(key, text);
    case Settings::BOOL: {
        bool value = false;
        if (!settings.get(key, value))
            return false;
        text = value ? "true" : "false";
        return true;
    }
    case Settings::INT: {
        int value = 0;
        if (!settings.get(key, value))
            return false;
        text = std::to_string(value);
        return true;
    }
    case Settings::FLOAT: {
        float value = 0.0f;
        if (!settings.get(key, value))
            return false;
        // The classic locale keeps a point as the decimal mark whatever the global locale is. With
        // the stream's default six digits, 0.5 becomes "0.5" and 1234567 becomes "1.23457e+06".
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        text = out.str();
        return true;
    }
    // Text stays untouched here, and register_plugin_settings falls back to the object's default
    // on false.
    default:
        return false;
    }
}

void store_text_setting(Settings& settings, const char* key, const std::string& text)
{
    if (settings.is_setting_registered(key))
        settings.set(key, text.c_str());
    else
        settings.register_setting(key, Settings::STRING, text.c_str());
}

} // namespace VESKGUI
} // namespace QV
