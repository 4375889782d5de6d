/*
 * Stores the options in an ordered map, prints them and converts them to the type a reader asks
 * for. Typed reads take a copy of the entry with get_value, then try the held types one by one
 * with any_cast, which matches exact types and does no conversion itself. A read that finds
 * nothing it can convert leaves the caller's variable alone, so components can preset it with
 * their default. The integer and floating reads share one template each; the bool read has its own
 * rules. No function here takes a lock.
 */
#include "base/config/config.h"

#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <limits>

namespace QV {
namespace CONFIG {

// ---------------------------------------------------------------------------------------
// Registry

bool Config_registry::get_value(const std::string& key, std::string& out) const
{
    // The one-argument overload returns a copy, so the pointer below is valid only while this
    // local lives; the text is copied out before returning.
    const detail::any value = get_value(key);
    if (const std::string* text = detail::any_cast<std::string>(&value)) {
        out = *text;
        return true;
    }
    return false;
}

bool Config_registry_impl::add_value(const std::string& key, const detail::any& value)
{
    if (m_values.count(key)) {
        if (QV::LOG::mod_log)
            QV::LOG::mod_log->debug(QV::SYSTEM::M_CONF, QV::LOG::ILogger::DISK,
                                    "insertion of value %s into config registry failed",
                                    key.c_str());
        return false;
    }
    m_values.emplace(key, value);
    return true;
}

// A key stored without a value is present but holds no list, so it gives false as well. Appending
// a value that is itself a list nests it instead of joining the two.
bool Config_registry_impl::add_value_multiple(const std::string& key, const detail::any& value)
{
    if (value.empty())
        return false;
    auto found = m_values.find(key);
    if (found == m_values.end())
        return add_value(key, detail::any(Any_list(1, value)));
    // The cast yields a pointer into the map's own entry, so the append changes the stored list in
    // place.
    if (Any_list* list = detail::any_cast<Any_list>(&found->second)) {
        list->push_back(value);
        return true;
    }
    return false;
}

detail::any Config_registry_impl::get_value(const std::string& key) const
{
    auto found = m_values.find(key);
    if (found == m_values.end())
        return detail::any();
    return found->second;
}

// Erasing first is what lets add_value succeed, as it refuses a present key. Erasing an absent key
// does nothing.
bool Config_registry_impl::overwrite_value(const std::string& key, const detail::any& value)
{
    m_values.erase(key);
    return add_value(key, value);
}

// The visitor receives references into the map and must not remove entries during the walk, as
// that would invalidate the loop's iterator.
void Config_registry_impl::for_each(
    void (*visit)(const std::string& key, const detail::any& value, void* context),
    void* context) const
{
    for (const auto& entry : m_values)
        visit(entry.first, entry.second, context);
}

// ---------------------------------------------------------------------------------------
// Free functions

std::string g_root_path;

// The pointer belongs to g_root_path and holds only until that string is next changed.
const char* get_root()
{
    return g_root_path.empty() ? nullptr : g_root_path.c_str();
}

// Numbers are tried before words: "0.0" is false, "2" is true, and NaN counts as true. Other text
// is false, so a caller cannot tell "off" from a misspelled word; update_value<bool> can.
bool as_bool(const std::string& text)
{
    const STLEXT::Likely<double> number = STRING::lexicographic_cast_s<double>(text);
    if (number.is_valid())
        return number.get_value() != 0.0 || std::isnan(number.get_value());
    const std::string lower = STRING::to_lower(text);
    return lower == "true" || lower == "on" || lower == "yes";
}

void stream_any(std::ostream& os, const detail::any& value)
{
    if (const int* i = detail::any_cast<int>(&value))
        os << *i;
    else if (const float* f = detail::any_cast<float>(&value))
        os << *f;
    else if (const bool* b = detail::any_cast<bool>(&value))
        os << std::boolalpha << *b;
    else if (const std::string* s = detail::any_cast<std::string>(&value))
        os << *s;
    else if (const Any_list* list = detail::any_cast<Any_list>(&value)) {
        os << "[";
        for (size_t k = 0; k < list->size(); ++k) {
            if (k)
                os << ", ";
            // Recurses, so nested lists print with nested brackets. An element of a kind not
            // handled here leaves its place blank between the commas.
            stream_any(os, (*list)[k]);
        }
        os << "]";
    }
}

namespace {

// An entry without a value still gets its line, with nothing after the key.
void write_entry(const std::string& key, const detail::any& value, void* context)
{
    std::ostream& os = *static_cast<std::ostream*>(context);
    os << "Value \"" << key << "\" ";
    stream_any(os, value);
    os << "\n";
    os.flush();
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Config_registry& registry)
{
    registry.for_each(&write_entry, &os);
    return os;
}

std::string get_product_string_only(const std::string& name, const std::string& version)
{
    return name + " " + version;
}

std::string get_version_string_only()
{
    return std::string("\nbuild ") + QV::SYSTEM::Module::get_platform_version() + ", " +
           QV::SYSTEM::Module::get_platform_date() + ", " +
           QV::SYSTEM::Module::get_platform_os();
}

std::string get_version_string(const std::string& name, const std::string& version)
{
    return get_product_string_only(name, version) + get_version_string_only();
}

// ---------------------------------------------------------------------------------------
// Typed reads

namespace {

// A float or double held by the value, as a double.
bool held_floating(const detail::any& value, double& out)
{
    if (const float* f = detail::any_cast<float>(&value)) {
        out = *f;
        return true;
    }
    if (const double* d = detail::any_cast<double>(&value)) {
        out = *d;
        return true;
    }
    return false;
}

// Truncating before the range check lets -0.5 become 0 for an unsigned target, while -1.5 becomes
// -1 and is refused. The check has to precede the cast, because converting an out-of-range double
// to an integer is undefined.
template <typename I>
bool truncate_into(double number, I& value)
{
    // Refuse what the integer cannot hold (NaN fails both comparisons).
    const double truncated = std::trunc(number);
    if (!(truncated >= static_cast<double>(std::numeric_limits<I>::min()) &&
          truncated <= static_cast<double>(std::numeric_limits<I>::max())))
        return false;
    value = static_cast<I>(truncated);
    return true;
}

// Serves int and unsigned int. A value that does not fit is refused, not wrapped: -1 is no
// unsigned int, and 3000000000 held as unsigned is no int.
template <typename I>
bool update_integer(const Config_registry& registry, const std::string& key, I& value)
{
    const detail::any held = registry.get_value(key);
    if (const I* exact = detail::any_cast<I>(&held)) {
        value = *exact;
        return true;
    }
    if (const int* i = detail::any_cast<int>(&held)) {
        if (*i < 0 && !std::numeric_limits<I>::is_signed)
            return false;
        value = static_cast<I>(*i);
        return true;
    }
    if (const unsigned int* u = detail::any_cast<unsigned int>(&held)) {
        if (*u > static_cast<unsigned int>(std::numeric_limits<I>::max()))
            return false;
        value = static_cast<I>(*u);
        return true;
    }
    double number;
    if (held_floating(held, number))
        return truncate_into(number, value);
    // Text must be an integer as a whole, unlike a held float: x=6.5 in the file reads as 6, but
    // x="6.5" leaves the default.
    if (const std::string* text = detail::any_cast<std::string>(&held)) {
        const STLEXT::Likely<I> read = STRING::lexicographic_cast_s<I>(*text);
        if (!read.is_valid())
            return false;
        value = read.get_value();
        return true;
    }
    return false;
}

// Accepts integers of any size, though a float target rounds large ones: 16777217 becomes
// 16777216.
template <typename F>
bool update_floating(const Config_registry& registry, const std::string& key, F& value)
{
    const detail::any held = registry.get_value(key);
    double number;
    if (held_floating(held, number)) {
        value = static_cast<F>(number);
        return true;
    }
    if (const int* i = detail::any_cast<int>(&held)) {
        value = static_cast<F>(*i);
        return true;
    }
    if (const unsigned int* u = detail::any_cast<unsigned int>(&held)) {
        value = static_cast<F>(*u);
        return true;
    }
    if (const std::string* text = detail::any_cast<std::string>(&held)) {
        const STLEXT::Likely<F> read = STRING::lexicographic_cast_s<F>(*text);
        if (!read.is_valid())
            return false;
        value = read.get_value();
        return true;
    }
    return false;
}

} // namespace

// The header declares the primary template without a body, so only the types specialised here can
// be read; another type fails at link time.
template <>
bool update_value<int>(const Config_registry& registry, const std::string& key, int& value)
{
    return update_integer(registry, key, value);
}

template <>
bool update_value<unsigned int>(const Config_registry& registry, const std::string& key,
                                unsigned int& value)
{
    return update_integer(registry, key, value);
}

template <>
bool update_value<float>(const Config_registry& registry, const std::string& key, float& value)
{
    return update_floating(registry, key, value);
}

template <>
bool update_value<double>(const Config_registry& registry, const std::string& key, double& value)
{
    return update_floating(registry, key, value);
}

// Here an unknown word is a failure, not false: "maybe" leaves the default in place, while "off"
// sets false.
template <>
bool update_value<bool>(const Config_registry& registry, const std::string& key, bool& value)
{
    const detail::any held = registry.get_value(key);
    if (const bool* b = detail::any_cast<bool>(&held)) {
        value = *b;
        return true;
    }
    double number;
    if (held_floating(held, number)) {
        value = number != 0.0;
        return true;
    }
    if (const int* i = detail::any_cast<int>(&held)) {
        value = *i != 0;
        return true;
    }
    if (const unsigned int* u = detail::any_cast<unsigned int>(&held)) {
        value = *u != 0;
        return true;
    }
    if (const std::string* text = detail::any_cast<std::string>(&held)) {
        // The numeric test comes first so that as_bool is called only on text that reads as a
        // number; its answer of false then means zero, not an unknown word.
        if (STRING::lexicographic_cast_s<double>(*text).is_valid()) {
            value = as_bool(*text);
            return true;
        }
        const std::string lower = STRING::to_lower(*text);
        if (lower == "true" || lower == "on" || lower == "yes") {
            value = true;
            return true;
        }
        if (lower == "false" || lower == "off" || lower == "no") {
            value = false;
            return true;
        }
    }
    return false;
}

// No conversion to text takes place: a key holding 64.0f gives false, and the string keeps its
// default.
template <>
bool update_value<std::string>(const Config_registry& registry, const std::string& key,
                               std::string& value)
{
    return registry.get_value(key, value);
}

} // namespace CONFIG
} // namespace QV
