// The attribute module ("ATTR"): the registry of reserved attributes, their deprecated
// names, the map from type names to type codes, and the registration of the serialisable
// attribute classes.
//
// Modules that define well-known attributes register them while they start:
//
//   QV::SYSTEM::Access_module<QV::ATTR::Attr_module> attr;
//   attr->set_reserved_attr(1, "visible", QV::ATTR::TYPE_BOOLEAN, journal, true, true);
//   attr->set_deprecated_attr_name(1, "vis");
//
// Every other attribute takes the id derived from its name (Attribute::id_lookup).
#ifndef BASE_ATTR_ATTR_MODULE_H
#define BASE_ATTR_ATTR_MODULE_H

#include "base/attr/type.h"
#include "base/config/any.h"
#include "base/serial/serial.h"
#include "base/system/module.h"
#include "db/core/types.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace QV {
namespace ATTR {

// One reserved attribute.
class Attribute_spec {
public:
    Attribute_spec(u32 id, const std::string& name, Type_code code, u32 count,
                   const detail::any& default_value, bool flag, DB::Journal_type journal);

    u32 get_id() const { return m_id; }
    const std::string& get_name() const { return m_name; }
    const std::string& get_deprecated_name() const { return m_deprecated_name; }
    void set_deprecated_name(const std::string& name) { m_deprecated_name = name; }
    Type_code get_code() const { return m_code; }
    u32 get_count() const { return m_count; }
    const detail::any& get_default() const { return m_default; }
    bool get_flag() const { return m_flag; }
    DB::Journal_type get_journal_flags() const { return m_journal; }

    bool operator<(const Attribute_spec& other) const { return m_id < other.m_id; }

private:
    u32 m_id;
    std::string m_name;
    std::string m_deprecated_name;
    Type_code m_code;
    u32 m_count;
    detail::any m_default;
    bool m_flag;
    DB::Journal_type m_journal;
};

class Attribute_registry {
public:
    Attribute_registry() : m_counter(0) {}

    // Adds n to the id counter; the last of the n ids reserved.
    u32 reserve_ids(u32 n);
    u32 get_new_id(const std::string& name);
    // The id of name, 0xFFFFFFFF when unknown.
    u32 get_id(const std::string& name) const;
    // False (with a warning) when the name is mapped already; the old mapping stays.
    bool add_name_mapping(const std::string& name, u32 id);
    // The id, or 0xFFFFFFFF (with a warning) when the id is registered already.
    u32 add_entry(u32 id, const std::string& name, Type_code code, u32 count,
                  const detail::any& default_value, bool flag, DB::Journal_type journal);
    u32 add_entry(const std::string& name, Type_code code, u32 count,
                  const detail::any& default_value, bool flag, DB::Journal_type journal);
    // The reserved attribute of id; a debug message when there is none.
    const Attribute_spec* get_attribute(u32 id) const;
    // The same without a message.
    const Attribute_spec* find(u32 id) const;
    const Attribute_spec* get_attribute(const std::string& name) const;
    bool add_deprecated_name(const std::string& name, u32 id);

private:
    std::map<u32, Attribute_spec> m_specs;
    std::map<std::string, u32> m_names;
    std::atomic<u32> m_counter;
};

class Attr_module : public SYSTEM::IModule {
public:
    // Starts the module (one reference, given back through the module registry) and
    // returns its registration entry.
    static SYSTEM::Module_registration_entry* get_instance();

    // Registers the attribute set, attribute and type classes; null does nothing.
    virtual void register_for_serialization(SERIAL::Deserialization_manager* manager) = 0;
    virtual void set_reserved_attr(u32 id, const char* name, Type_code code,
                                   DB::Journal_type journal, bool flag,
                                   const detail::any& default_value) = 0;
    virtual void set_deprecated_attr_name(u32 id, const char* name) = 0;
    // Null when the id is not registered or has no deprecated name.
    virtual const char* get_deprecated_attr_name(u32 id) const = 0;
    // The journal flags reported for ids that are not registered.
    virtual void set_user_attr_journal_flags(DB::Journal_type journal) = 0;
    // The registered name with its code, journal flags and flag; for an unknown id null,
    // code 0, the user-attribute journal flags and flag true. Null outputs are skipped.
    virtual const char* get_reserved_attr(u32 id, Type_code* code, DB::Journal_type* journal,
                                          bool* flag) const = 0;
    virtual const Attribute_spec* get_reserved_attr_spec(u32 id) const = 0;
    // The code for the name as given, else for its lower-case form, else 0.
    virtual Type_code get_type_code(const std::string& name) const = 0;

    // Replaces value by the registered default of name's attribute (empty when it has
    // none); an unknown attribute leaves value alone.
    void retrieve_reserved_attr_default(const std::string& name, detail::any& value) const;
};

class Attr_module_impl : public Attr_module {
public:
    Attr_module_impl();
    ~Attr_module_impl() override;

    bool init();
    void exit();

    void register_for_serialization(SERIAL::Deserialization_manager* manager) override;
    void set_reserved_attr(u32 id, const char* name, Type_code code, DB::Journal_type journal,
                           bool flag, const detail::any& default_value) override;
    void set_deprecated_attr_name(u32 id, const char* name) override;
    const char* get_deprecated_attr_name(u32 id) const override;
    void set_user_attr_journal_flags(DB::Journal_type journal) override;
    const char* get_reserved_attr(u32 id, Type_code* code, DB::Journal_type* journal,
                                  bool* flag) const override;
    const Attribute_spec* get_reserved_attr_spec(u32 id) const override;
    Type_code get_type_code(const std::string& name) const override;

    Attribute_registry& get_registry() { return m_registry; }
    const Attribute_registry& get_registry() const { return m_registry; }

    // The started module, null while it is not running.
    static Attr_module_impl* s_attr_module;

private:
    Attribute_registry m_registry;
    DB::Journal_type m_user_journal;
    std::unordered_map<std::string, Type_code> m_type_names;
};

} // namespace ATTR
} // namespace QV

#endif
