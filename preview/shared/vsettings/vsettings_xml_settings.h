// The user preference file ("user_prefs.xml"): a root element "root" holding one empty
// element "setting" per key, with the attributes name, type and the value attributes of the
// type ("value", or "x", "y", "width" and "height" for rectangles):
//
//   <root>
//     <setting name="log_window_rect" type="rect" x="50" y="600" width="650" height="250"/>
//     <setting name="show_toolbox" type="bool" value="false"/>
//   </root>
//
// Settings are written sorted by key; keys beginning with "veskinternal" only while
// "veskinternal::io::enable_internal_option_save" is "1". Values are escaped, so any text
// reads back unchanged.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_SETTINGS_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_SETTINGS_H

#include "base/xml/xml.h"

#include <cstdint>
#include <string>

namespace QV {
namespace VSETTINGS {

class Settings;

class Xml_settings_reader : public XML::Xml<Xml_settings_reader>
{
public:
    // Preference files of this size or more are refused.
    static const std::uint64_t MAX_FILE_SIZE = 16u << 20;

    explicit Xml_settings_reader(Settings* registry) : m_registry(registry) {}
    ~Xml_settings_reader() {}

    // True when the file was found and read, also when its XML is faulty (the settings
    // before the fault stay applied).
    bool read_settings(const std::string& path);
    // The same for a document in memory; the name only labels messages.
    bool read_settings_text(const std::string& text, const std::string& name);

    // Internal keys ("veskinternal..."; among them the command script run at start-up, which
    // can run shell commands) are never taken from a preference file, which anyone who can
    // write the user's folder may have left; only a reader the caller trusts takes them.
    void set_allow_internal_keys(bool allow) { m_allow_internal_keys = allow; }
    static bool is_internal_key(const std::string& key);

    // strtod in the C locale: "1.5" is one and a half whatever LC_NUMERIC says.
    static double read_double(const char* text);

    void set_setting(const char* key, const char* type_name, const char** attributes);

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char*) {}
    void on_character_data(const char*, int) {}

private:
    Settings* m_registry;
    bool m_allow_internal_keys = false;
};

class Xml_settings_writer
{
public:
    explicit Xml_settings_writer(const Settings* registry) : m_registry(registry) {}
    ~Xml_settings_writer() {}

    // The whole document.
    std::string write_document() const;
    // Writes the document; false when the file cannot be opened or written.
    bool write_file(const std::string& path) const;

    // The line of one key, or "" when the key is not written.
    std::string write_setting(const char* key) const;

private:
    const Settings* m_registry;
};

} // namespace VSETTINGS
} // namespace QV

#endif
