// The named settings of plug-in objects (exporters, external renderers) in the settings
// registry: a key the registry already holds (from the user preferences) is handed to the
// object as text, any other is registered with the object's default; at the end the object's
// values go back into the registry.
#ifndef PROD_VESKGUI_EXPORT_PLUGIN_SETTINGS_H
#define PROD_VESKGUI_EXPORT_PLUGIN_SETTINGS_H

#include "preview/shared/vsettings/vsettings.h"

#include <string>

namespace QV {
namespace VESKGUI {

// A registry value of any type as the text a plug-in setting holds (C locale).
bool setting_text(const VSETTINGS::Settings& settings, const char* key, std::string& text);

template <class Object>
void register_plugin_settings(Object& object, VSETTINGS::Settings& settings)
{
    for (unsigned i = 0; i < object.get_num_settings(); ++i) {
        const char* name = object.get_setting_name(i);
        if (!name)
            continue;
        std::string text;
        if (settings.is_setting_registered(name) && setting_text(settings, name, text)) {
            object.set_setting_value(i, text.c_str());
        } else {
            const char* value = object.get_setting_default(i);
            settings.register_setting(name, VSETTINGS::Settings::STRING, value ? value : "");
        }
    }
}

template <class Object>
void store_plugin_settings(Object& object, VSETTINGS::Settings& settings)
{
    for (unsigned i = 0; i < object.get_num_settings(); ++i) {
        const char* name = object.get_setting_name(i);
        const char* value = object.get_setting_value(i);
        if (name && value)
            settings.set(name, value);
    }
}

// Stores the text under the key, registering it as a text setting when it is new.
void store_text_setting(VSETTINGS::Settings& settings, const char* key, const std::string& text);

} // namespace VESKGUI
} // namespace QV

#endif
