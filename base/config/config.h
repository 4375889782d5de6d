// The configuration module "CONFIG" and its registry.
//
// The registry maps option names (case-sensitive) to dynamically typed values. It is filled
// once at start-up from the "initrc" file; every component then reads its own keys during
// its init. A component stores its defaults with add_value, which never replaces a value
// that is already present, so the file wins.
//
//   QV::SYSTEM::Access_module<QV::CONFIG::Config_module> config;
//   int tile_size = 64;                       // the default
//   QV::CONFIG::update_value(*config->get_configuration(), "tile_size", tile_size);
#ifndef BASE_CONFIG_CONFIG_H
#define BASE_CONFIG_CONFIG_H

#include "base/config/any.h"
#include "base/system/module.h"
#include "qv/math.h"

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace QV {
namespace CONFIG {

// The kinds a registry value holds.
typedef std::vector<detail::any> Any_list;
typedef qv::math::Vector<float, 3> Float3;

class Config_registry {
public:
    virtual ~Config_registry() {}

    // Stores a copy under `key` when the key is absent (an empty value makes an entry
    // without a value). A present key is left unchanged and the result is false.
    virtual bool add_value(const std::string& key, const detail::any& value) = 0;
    // Appends a copy to the list under `key`; an absent key gets a list of one. False for
    // an empty value or a key holding something other than a list.
    virtual bool add_value_multiple(const std::string& key, const detail::any& value) = 0;
    // A copy of the stored value; empty for an absent key or an entry without a value.
    virtual detail::any get_value(const std::string& key) const = 0;
    // Removes the entry if present, then add_value.
    virtual bool overwrite_value(const std::string& key, const detail::any& value) = 0;

    // The string under `key`: true and `out` set when the key holds a string; otherwise
    // false and `out` unchanged.
    bool get_value(const std::string& key, std::string& out) const;

    // Every entry in key order, for writing and inspection.
    virtual void for_each(void (*visit)(const std::string& key, const detail::any& value,
                                        void* context),
                          void* context) const = 0;

protected:
    Config_registry() {}

private:
    Config_registry(const Config_registry&);
    Config_registry& operator=(const Config_registry&);
};

class Config_registry_impl : public Config_registry {
public:
    Config_registry_impl() {}
    ~Config_registry_impl() override {}

    bool add_value(const std::string& key, const detail::any& value) override;
    bool add_value_multiple(const std::string& key, const detail::any& value) override;
    detail::any get_value(const std::string& key) const override;
    bool overwrite_value(const std::string& key, const detail::any& value) override;
    using Config_registry::get_value;
    void for_each(void (*visit)(const std::string& key, const detail::any& value, void* context),
                  void* context) const override;

    size_t size() const { return m_values.size(); }
    bool contains(const std::string& key) const { return m_values.count(key) != 0; }
    void clear() { m_values.clear(); }

private:
    std::map<std::string, detail::any> m_values;
};

class Config_module : public QV::SYSTEM::IModule {
public:
    // Starts the module (one reference) and returns its registration entry.
    static QV::SYSTEM::Module_registration_entry* get_instance();

    // One-time start from a command line: the root from "-root" or QV_ROOT ("-no_config"
    // skips both), then the configuration file. False when already initialised.
    virtual bool read_commandline(const char** argv) = 0;
    // One-time start with a given root (copied as it is), then the configuration file.
    virtual void configure(const std::string& root) = 0;
    // Asks a running "LOG" module to apply the configuration; nothing when there is none.
    virtual void configure_log_module() = 0;
    // Parses one option line and replaces the key's entry; false for a comment, a blank
    // line or a line that does not parse.
    virtual bool override(const char* line) = 0;
    virtual bool is_initialization_complete() const = 0;
    virtual void set_initialization_complete(bool complete) = 0;
    virtual Config_registry* get_configuration() = 0;
    virtual const Config_registry* get_configuration() const = 0;
    // The strings under "product_version" and "product_name", "" when absent or no string.
    virtual std::string get_product_version() const = 0;
    virtual std::string get_product_name() const = 0;
    virtual void set_korvid_trace_mode(bool mode) = 0;
    virtual int get_gpu_option(bool* flag) const = 0;
    virtual bool get_cuda_enabled_option() const = 0;
    virtual bool get_korvid_trace_mode() const = 0;
    // Copies the string under `key` into `value`; false (value untouched) otherwise.
    virtual bool update(QV::SYSTEM::Module_id module, const char* key, const char* unused,
                        std::string& value) = 0;
};

class Config_module_impl : public Config_module {
public:
    Config_module_impl();
    ~Config_module_impl() override;

    bool init() { return true; }
    void exit() {}

    bool read_commandline(const char** argv) override;
    void configure(const std::string& root) override;
    void configure_log_module() override;
    bool override(const char* line) override;
    bool is_initialization_complete() const override { return m_initialization_complete; }
    void set_initialization_complete(bool complete) override
    {
        m_initialization_complete = complete;
    }
    Config_registry* get_configuration() override { return &m_configuration; }
    const Config_registry* get_configuration() const override { return &m_configuration; }
    std::string get_product_version() const override;
    std::string get_product_name() const override;
    void set_korvid_trace_mode(bool mode) override { m_korvid_trace_mode = mode; }
    int get_gpu_option(bool* flag) const override;
    bool get_cuda_enabled_option() const override { return m_cuda_enabled; }
    bool get_korvid_trace_mode() const override { return m_korvid_trace_mode; }
    bool update(QV::SYSTEM::Module_id module, const char* key, const char* unused,
                std::string& value) override;

    // The root from a command line, into g_root_path (see read_commandline).
    static void retrieve_root_the_old_way(const char** argv);
    // Reads the home directory's "initrc", else the root's "config/initrc".
    void read_config_file();

private:
    int m_gpu_option;
    bool m_gpu_flag;
    bool m_cuda_enabled;
    std::mutex m_initialization_mutex;
    bool m_initialization_complete;
    Config_registry_impl m_configuration;
    bool m_korvid_trace_mode;
};

// One parsed option line: the key (empty when nothing is to be stored) and its value.
struct Parsed_option {
    std::string key;
    detail::any value;
    bool syntax_error = false; // a message was logged
};

// Parses "group_var=values" (see the configuration file format). Errors are logged and
// give an empty key.
Parsed_option parse(const char* line);

// The installation root; empty until set.
extern std::string g_root_path;
// The root, or null while it is empty.
const char* get_root();

// True for a text that reads wholly as a number other than 0, and for "true", "on" and
// "yes" in any case.
bool as_bool(const std::string& text);

// Writes an int, float, bool ("true"/"false"), string or list ("[a, b]"); other kinds and
// an empty value write nothing.
void stream_any(std::ostream& os, const detail::any& value);
// One line `Value "key" value` per entry, in key order.
std::ostream& operator<<(std::ostream& os, const Config_registry& registry);

std::string get_product_string_only(const std::string& name, const std::string& version);
std::string get_version_string(const std::string& name, const std::string& version);
std::string get_version_string_only();

// Typed reads: `update_value<T>(registry, key, value)` sets `value` and returns true when
// the key holds a value it can convert; otherwise `value` keeps its default and the result
// is false. Defined for:
//  - int, unsigned int: an int, an unsigned int, a float truncated toward zero (when it is
//    in range), or a text that reads wholly as the integer;
//  - float, double: a float, a double, an int, an unsigned int, or a text that reads wholly
//    as a number;
//  - bool: a bool, a number (non-zero is true), a text that reads wholly as a number, or
//    one of the words "true", "on", "yes" (true) and "false", "off", "no" (false) in any
//    case; any other text leaves the value alone;
//  - std::string: a string only.
template <typename T>
bool update_value(const Config_registry& registry, const std::string& key, T& value);

template <>
bool update_value<int>(const Config_registry& registry, const std::string& key, int& value);
template <>
bool update_value<unsigned int>(const Config_registry& registry, const std::string& key,
                                unsigned int& value);
template <>
bool update_value<float>(const Config_registry& registry, const std::string& key, float& value);
template <>
bool update_value<double>(const Config_registry& registry, const std::string& key,
                          double& value);
template <>
bool update_value<bool>(const Config_registry& registry, const std::string& key, bool& value);
template <>
bool update_value<std::string>(const Config_registry& registry, const std::string& key,
                               std::string& value);

} // namespace CONFIG
} // namespace QV

#endif
