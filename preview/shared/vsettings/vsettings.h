// The process-wide registry of typed settings.
//
// Every setting is a key ("vesk::gui::...", "veskinternal::...", "system::os::...", or a
// plain word such as "show_toolbox"), a type code and a value held as text. Modules register
// their settings with a default at start-up, read them with the typed get operations (which
// fail on a missing key or another type), change them with set (which notifies the change
// callbacks) and the editor module reads and writes the user preference file through the
// registry:
//
//   Settings* settings = Settings::instance();     // defaults and system facts included
//   settings->register_setting("undo_queue_size", Settings::INT, 50);
//   int size = 0;
//   if (settings->get("undo_queue_size", size)) ...
//
// Messages go through the GUI log facade. Nothing here takes a lock: the registry lives on
// the toolkit's main thread.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_H

#include "base/attr/dict/dictionary.h"

#include <wx/gdicmn.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VSETTINGS {

class Settings
{
public:
    enum Type {
        INVALID = 0,
        UNKNOWN = 1,
        STRING = 2,
        BOOL = 3,
        INT = 4,
        FLOAT = 5,
        RECT = 6,
        COLOR = 7
    };

    // Told the key of every setting that set() changed.
    class Setting_changed_callback
    {
    public:
        virtual ~Setting_changed_callback() {}
        virtual void setting_changed(const char* key) = 0;
    };

    // The registry, created on the first call and filled with the default table and the
    // operating-system facts. Never destroyed.
    static Settings* instance();

    // An empty registry of its own (no defaults); the process uses instance().
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The value dictionary itself: reads and writes through it bypass type tests and
    // notification.
    CONT::Dictionary& peek_dict() { return m_values; }
    const CONT::Dictionary& peek_dict() const { return m_values; }

    // Registration replaces an earlier value and type of the key (with a message); false for
    // an empty or null key. No callback is told.
    bool register_setting(const std::string& key, Type type, const CONT::Dictionary_value& value);
    bool register_setting(const std::string& key, const CONT::Dictionary_value& value);
    bool register_setting(const char* key, Type type, const char* value);
    bool register_setting(const char* key, Type type, bool value);
    bool register_setting(const char* key, Type type, int value);
    bool register_setting(const char* key, Type type, float value);
    bool register_setting(const char* key, Type type, const wxRect& value);

    // Typed reads: false, with a message and the output unchanged, when the key has no value,
    // holds another type, or its text is not a value of the type.
    bool get(const char* key, std::string& value) const;
    bool get(const char* key, bool& value) const;
    bool get(const char* key, int& value) const;
    bool get(const char* key, float& value) const;
    bool get(const char* key, wxRect& value) const;

    // Changes: a key of another type is refused; an unknown key is registered as a string
    // setting; every accepted change of a registered key notifies the callbacks.
    bool set(const std::string& key, Type type, const CONT::Dictionary_value& value);
    bool set(const char* key, int value);
    bool set(const char* key, float value);
    bool set(const char* key, bool value);
    bool set(const char* key, const wxRect& value);
    bool set(const char* key, const char* value);

    // The file chooser's store of a remembered folder (only when not empty) and filter
    // position under path_key + suffix and path_key + "_index"; no type test, no callback.
    void store_path_if_not_empty(const std::string& path_key, const std::string& suffix,
                                 const std::string& value, int index);

    bool is_setting_registered(const std::string& key) const { return m_values.is_defined(key); }
    bool is_value_set(const char* key) const { return key && m_values.is_defined(key); }
    Type get_setting_type(const std::string& key) const;
    std::vector<std::string> get_registered_settings() const;

    static std::string get_type_string(int type);
    static Type get_type(const char* name);

    void register_setting_changed_callback(Setting_changed_callback* callback);
    void unregister_setting_changed_callback(Setting_changed_callback* callback);
    void notify_changed(const char* key);

    // The user preference file (see vsettings_xml_settings.h).
    bool read_settings(const std::string& path);
    bool write_settings(const std::string& path) const;

    // The built-in defaults and the facts of the operating system.
    void initialize_defaults();
    void initialize_system_options();
    static std::string get_system_options_linux();
    static std::string get_system_options_winnt();
    static std::string get_system_options_macosx();
    static std::string get_system_options_unknown();

    // Text forms of the typed values. Floats keep as many digits as they need to read back
    // as the same float (1234567 stays 1234567, 0.1 stays 0.1).
    static std::string float_to_text(float value);
    static std::string rect_to_text(const wxRect& value);
    // Four integers separated by white space, nothing after them; false otherwise.
    static bool text_to_rect(const std::string& text, wxRect& value);

private:
    // The stored text of key when it is set and of the type, else null after the message.
    const std::string* checked_text(const char* key, Type type) const;
    Type type_of(const std::string& key) const;

    static Settings* m_p_the_instance;

    CONT::Dictionary m_values;
    // Kept apart from the values: code holding peek_dict() may add or drop values, never
    // types. Held as codes, not texts, so that a typed read does not parse one.
    std::unordered_map<std::string, Type> m_types;
    std::vector<Setting_changed_callback*> m_callbacks;
};

} // namespace VSETTINGS
} // namespace QV

#endif
