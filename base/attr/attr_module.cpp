/*
 * Keeps attribute specs by id, with a second map that leads from current and deprecated names to
 * those ids, and a table that turns type names into type codes. Registration goes through the
 * module into the registry, and a spec has to be entered before a deprecated name can be attached
 * to it. Queries for an id without a spec are normal and get the settings for user attributes.
 * init() fills the type table and publishes the instance through a static pointer, which exit() or
 * the destructor clears.
 */
#include "base/attr/attr_module.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/log/log.h"

#include <cctype>

namespace QV {
namespace ATTR {

namespace {

SYSTEM::Module_registration<Attr_module_impl> s_registration(SYSTEM::M_ATTR, "ATTR", "ATTR");

std::string lower_case(const std::string& text)
{
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

Attr_module_impl* Attr_module_impl::s_attr_module = nullptr;

SYSTEM::Module_registration_entry* Attr_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// ---------------------------------------------------------------------------------------------

Attribute_spec::Attribute_spec(u32 id, const std::string& name, Type_code code, u32 count,
                               const detail::any& default_value, bool flag,
                               DB::Journal_type journal)
    : m_id(id), m_name(name), m_code(code), m_count(count), m_default(default_value),
      m_flag(flag), m_journal(journal)
{
}

// Returns the last id of the reserved block, not the first: with the counter at 10 and n = 3 the
// caller owns 11 to 13 and gets 13. The atomic step keeps concurrent blocks apart.
u32 Attribute_registry::reserve_ids(u32 n)
{
    return m_counter.fetch_add(n) + n;
}

u32 Attribute_registry::get_new_id(const std::string&)
{
    return m_counter.fetch_add(1) + 1;
}

// An unknown name yields 0xFFFFFFFF, the same value add_entry returns when it refuses an id.
u32 Attribute_registry::get_id(const std::string& name) const
{
    auto found = m_names.find(name);
    return found == m_names.end() ? 0xFFFFFFFFu : found->second;
}

bool Attribute_registry::add_name_mapping(const std::string& name, u32 id)
{
    // emplace leaves an existing entry alone, so the first id registered under a name keeps it.
    if (!m_names.emplace(name, id).second) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 1,
                                  "The attribute name %s does already exist.", name.c_str());
        return false;
    }
    return true;
}

// A taken id is refused and its first spec stays as it was. A taken name is no obstacle: the spec
// is stored and its id returned, but the name still leads to the earlier id, so the new spec is
// reached by id only.
u32 Attribute_registry::add_entry(u32 id, const std::string& name, Type_code code, u32 count,
                                  const detail::any& default_value, bool flag,
                                  DB::Journal_type journal)
{
    if (m_specs.count(id)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 1,
                                  "Failed to register the Attribute %s", name.c_str());
        return 0xFFFFFFFFu;
    }
    m_specs.emplace(id, Attribute_spec(id, name, code, count, default_value, flag, journal));
    add_name_mapping(name, id);
    return id;
}

u32 Attribute_registry::add_entry(const std::string& name, Type_code code, u32 count,
                                  const detail::any& default_value, bool flag,
                                  DB::Journal_type journal)
{
    return add_entry(get_new_id(name), name, code, count, default_value, flag, journal);
}

const Attribute_spec* Attribute_registry::find(u32 id) const
{
    auto found = m_specs.find(id);
    return found == m_specs.end() ? nullptr : &found->second;
}

const Attribute_spec* Attribute_registry::get_attribute(u32 id) const
{
    auto found = m_specs.find(id);
    if (found == m_specs.end()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_ATTR, LOG::ILogger::DB,
                                "Failed to find the registered Attribute with the given id %d",
                                static_cast<int>(id));
        return nullptr;
    }
    return &found->second;
}

// Goes from name to id to spec. An unknown name returns null silently; a warning appears only when
// the name is mapped but its id has no spec, which can happen because add_name_mapping does not
// check for one.
const Attribute_spec* Attribute_registry::get_attribute(const std::string& name) const
{
    auto mapped = m_names.find(name);
    if (mapped == m_names.end())
        return nullptr;
    auto found = m_specs.find(mapped->second);
    if (found == m_specs.end()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 2,
                                  "Failed to find the registered Attribute %s", name.c_str());
        return nullptr;
    }
    return &found->second;
}

bool Attribute_registry::add_deprecated_name(const std::string& name, u32 id)
{
    auto found = m_specs.find(id);
    if (found == m_specs.end()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_ATTR, LOG::ILogger::DB, 3,
                                  "Failed to find the registered Attribute for the given id %d",
                                  static_cast<int>(id));
        return false;
    }
    found->second.set_deprecated_name(name);
    // Makes the old name a second key to the same id, so that lookups by it reach this spec.
    add_name_mapping(name, id);
    return true;
}

// ---------------------------------------------------------------------------------------------

void Attr_module::retrieve_reserved_attr_default(const std::string& name,
                                                 detail::any& value) const
{
    // For a name whose id has no spec, value stays untouched, so the caller can preset a fallback.
    const Attribute_spec* reserved = get_reserved_attr_spec(Attribute::id_lookup(name.c_str()));
    if (reserved)
        value = reserved->get_default();
}

Attr_module_impl::Attr_module_impl() : m_user_journal(DB::JOURNAL_NONE) {}

Attr_module_impl::~Attr_module_impl()
{
    // The comparison keeps an instance that goes away late from clearing the pointer of another
    // one that has since been initialised.
    if (s_attr_module == this)
        s_attr_module = nullptr;
}

bool Attr_module_impl::init()
{
    // Keys are stored in lower case because get_type_code falls back to a lower-case search; a key
    // with capitals would be missed by it.
    for (unsigned int code = 0; code < TYPE_CODE_COUNT; ++code)
        m_type_names.emplace(lower_case(Type::type_name(static_cast<Type_code>(code))),
                             static_cast<Type_code>(code));
    m_type_names.emplace("rgba_fp", TYPE_COLOR);
    m_type_names.emplace("matrix4x4", TYPE_MATRIX);
    s_attr_module = this;
    return true;
}

void Attr_module_impl::exit()
{
    if (s_attr_module == this)
        s_attr_module = nullptr;
}

void Attr_module_impl::register_for_serialization(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Attribute_set::CLASS_ID, &Attribute_set::factory);
    manager->register_class(Attribute::CLASS_ID, &Attribute::factory);
    manager->register_class(Type::CLASS_ID, &Type::factory);
}

void Attr_module_impl::set_reserved_attr(u32 id, const char* name, Type_code code,
                                         DB::Journal_type journal, bool flag,
                                         const detail::any& default_value)
{
    // The result is dropped: registering an id twice leaves the first spec in place and shows only
    // as a warning in the log.
    m_registry.add_entry(id, name ? name : "", code, 0xFFFFFFFFu, default_value, flag, journal);
}

void Attr_module_impl::set_deprecated_attr_name(u32 id, const char* name)
{
    m_registry.add_deprecated_name(name ? name : "", id);
}

// Null covers both an id without a spec and a spec that has no deprecated name.
const char* Attr_module_impl::get_deprecated_attr_name(u32 id) const
{
    const Attribute_spec* reserved = get_reserved_attr_spec(id);
    if (!reserved || reserved->get_deprecated_name().empty())
        return nullptr;
    return reserved->get_deprecated_name().c_str();
}

void Attr_module_impl::set_user_attr_journal_flags(DB::Journal_type journal)
{
    // Not copied into any spec: get_reserved_attr reads it at each query, so a change also affects
    // user attributes asked about before.
    m_user_journal = journal;
}

// Each out pointer may be null. Without a spec the outputs are still written, with TYPE_ILLEGAL,
// the user journal flags and true, so the null return is what tells the cases apart; a reserved
// attribute registered without a name returns an empty string instead.
const char* Attr_module_impl::get_reserved_attr(u32 id, Type_code* code,
                                                DB::Journal_type* journal, bool* flag) const
{
    const Attribute_spec* reserved = get_reserved_attr_spec(id);
    if (!reserved) {
        if (code)
            *code = TYPE_ILLEGAL;
        if (journal)
            *journal = m_user_journal;
        if (flag)
            *flag = true;
        return nullptr;
    }
    if (code)
        *code = reserved->get_code();
    if (journal)
        *journal = reserved->get_journal_flags();
    if (flag)
        *flag = reserved->get_flag();
    return reserved->get_name().c_str();
}

const Attribute_spec* Attr_module_impl::get_reserved_attr_spec(u32 id) const
{
    // Looked up quietly: most ids asked about are user attributes.
    return m_registry.find(id);
}

Type_code Attr_module_impl::get_type_code(const std::string& name) const
{
    auto found = m_type_names.find(name);
    if (found != m_type_names.end())
        return found->second;
    // Only a failed exact search pays for the lower-case copy: "RGBA_FP" misses first, then
    // matches "rgba_fp" and gives TYPE_COLOR.
    found = m_type_names.find(lower_case(name));
    return found != m_type_names.end() ? found->second : TYPE_ILLEGAL;
}

} // namespace ATTR
} // namespace QV
