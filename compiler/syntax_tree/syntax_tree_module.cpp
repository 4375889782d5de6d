#include "compiler/syntax_tree/syntax_tree_module.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/vsdk/types.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;

int compare_strings(const char* const& a, const char* const& b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return std::strcmp(a, b);
}

int compare_ints(const int& a, const int& b)
{
    return (a > b) - (a < b);
}

int compare_state_vars(const St_node::State_variable& a, const St_node::State_variable& b)
{
    return compare_ints(static_cast<int>(a), static_cast<int>(b));
}

int compare_state_funcs(const St_node::State_function& a, const St_node::State_function& b)
{
    return compare_ints(static_cast<int>(a), static_cast<int>(b));
}

bool can_assign_param(const IType* parameter, const IType* argument)
{
    while (parameter && argument && parameter->is_array() && argument->is_array() &&
           !parameter->as_array()->is_sized()) {
        parameter = parameter->as_array()->get_element_type();
        argument = argument->as_array()->get_element_type();
    }
    parameter = VSDK::skip_type_alias(parameter);
    argument = VSDK::skip_type_alias(argument);
    if (!parameter || !argument)
        return false;
    if (parameter->is_any())
        return true;
    if ((parameter->is_enum() && argument->is_integer()) ||
        (argument->is_enum() && parameter->is_integer()))
        return true;
    return parameter->equals(argument);
}

// ---------------------------------------------------------------------------------------------
// Declaration

namespace {

// The number in the C locale's digits, as std::to_string writes it, without a string of its
// own: declarations and scopes are named by numbers by the thousand.
void append_number(std::string& text, int number)
{
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, written.ptr);
}

// `prefix`, "_" and the number, and when `name` is given a NUL and the name after them, spelt
// in a buffer and made into the string in one go: declarations and scopes are named so by the
// thousand, and appending the pieces one by one took the string's general append for each.
std::string suffixed_id(std::string_view prefix, int number, const char* name = nullptr)
{
    char text[64];
    const size_t digits_room = 12;
    const size_t name_size = name ? std::strlen(name) : 0;
    const size_t most = prefix.size() + 1 + digits_room + (name ? 1 + name_size : 0);
    if (most > sizeof text) {
        std::string spelt;
        spelt.reserve(most);
        spelt += prefix;
        spelt += '_';
        append_number(spelt, number);
        if (name) {
            spelt += '\0';
            spelt.append(name, name_size);
        }
        return spelt;
    }
    std::memcpy(text, prefix.data(), prefix.size());
    text[prefix.size()] = '_';
    char* digits = text + prefix.size() + 1;
    char* end = std::to_chars(digits, digits + digits_room, number).ptr;
    if (name) {
        *end++ = '\0';
        std::memcpy(end, name, name_size);
        end += name_size;
    }
    return std::string(text, static_cast<size_t>(end - text));
}

void log_info(const std::string& text)
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_SYNT, LOG::ILogger::COMP, "%s", text.c_str());
}

std::string tabs(int depth)
{
    return std::string(static_cast<size_t>(depth > 0 ? depth : 0), '\t');
}

} // namespace

Declaration::Declaration(int index, const char* prefix, int scope_depth, St_node* node,
                         IType* type)
    : m_id(index), m_scope_depth(scope_depth), m_kind(0), m_size(0), m_position(0),
      m_variadic(0), m_node(node), m_type(RefPointer<IType>::share(type)), m_owner(nullptr),
      m_unit(nullptr), m_names(suffixed_id(prefix ? prefix : "", index, prefix ? prefix : ""))
{
}

Declaration::Declaration(int index, const std::string& prefix, int scope_depth, St_node* node,
                         IType* type, const char* source_name)
    : m_id(index), m_scope_depth(scope_depth), m_kind(0), m_size(0), m_position(0),
      m_variadic(0), m_node(node), m_type(RefPointer<IType>::share(type)), m_owner(nullptr),
      m_unit(nullptr), m_names(suffixed_id(prefix, index, source_name ? source_name : ""))
{
}

Declaration::Declaration(const Declaration& other)
    : VSDK::IDeclaration(), m_id(other.m_id), m_scope_depth(other.m_scope_depth),
      m_kind(other.m_kind), m_size(other.m_size), m_position(other.m_position),
      m_variadic(other.m_variadic), m_node(other.m_node), m_type(other.m_type),
      m_owner(nullptr), m_unit(other.m_unit), m_names(other.m_names)
{
}

Declaration& Declaration::operator=(const Declaration& other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    m_names = other.m_names;
    m_scope_depth = other.m_scope_depth;
    m_node = other.m_node;
    m_type = other.m_type;
    m_kind = other.m_kind;
    m_size = other.m_size;
    m_owner = nullptr;
    m_position = other.m_position;
    m_parameters.clear();
    m_variadic = other.m_variadic;
    m_unit = other.m_unit;
    return *this;
}

Declaration::~Declaration() = default;

std::string_view Declaration::source_name() const
{
    return std::string_view(m_names).substr(std::strlen(m_names.c_str()) + 1);
}

bool Declaration::is_global() const
{
    return !(m_kind & (KIND_INPUT | KIND_OUTPUT | KIND_MEMBER | KIND_LOCAL | KIND_METHOD |
                       KIND_PARAMETER));
}

VSDK::IDeclaration* Declaration::get_parameter(unsigned index) const
{
    return index < m_parameters.size() ? m_parameters[index] : nullptr;
}

VSDK::ISyntax_tree* Declaration::get_syntax_tree()
{
    if (!m_node)
        return nullptr;
    if (m_unit)
        m_node->set_compilation_unit(m_unit);
    return m_node;
}

void Declaration::dump(int depth) const
{
    {
        const Declaration* d = this;
        const int level = depth;
        const std::string indent = tabs(level);
        const unsigned k = d->m_kind;
        log_info(indent + "id " + std::to_string(d->m_id));
        log_info(indent + "type " + (d->m_type ? d->m_type->get_name() : "(null)"));
        if (d->is_global())
            log_info(indent + "global");
        if (k & KIND_INPUT)
            log_info(indent + "input");
        if (k & KIND_OUTPUT)
            log_info(indent + "output");
        if (k & KIND_MEMBER)
            log_info(indent + ((k & KIND_STATIC) ? "static member" : "member"));
        if (k & KIND_LOCAL)
            log_info(indent + "local");
        if (k & KIND_NATIVE)
            log_info(indent + "native");
        if (k & KIND_METHOD)
            log_info(indent + "method");
        if (k & KIND_FUNCTION)
            log_info(indent + "function");
        // What follows the parameters, printed after them.
        std::vector<std::string> after;
        if (k & KIND_PARAMETER) {
            std::string line = indent;
            if ((k & KIND_MODE_IN) && (k & KIND_MODE_OUT))
                line += "inout ";
            else if (k & KIND_MODE_OUT)
                line += "out ";
            else if (k & KIND_MODE_IN)
                line += "in ";
            if (k & KIND_CONST_REFERENCE)
                line += "const reference ";
            line += "parameter";
            if (d->m_owner)
                line += " of function " + std::to_string(d->m_owner->m_id) + " at position " +
                        std::to_string(d->m_position);
            after.push_back(line);
        }
        if (k & KIND_ARRAY)
            after.push_back(indent + ((k & KIND_UNSIZED_ARRAY)
                                          ? std::string("array[]")
                                          : "array[" + std::to_string(d->m_size) + "]"));
        if (k & KIND_VERSION)
            after.push_back("deprecated");
        if (k & (KIND_FUNCTION | KIND_METHOD)) {
            std::string suffix;
            if (d->m_owner)
                suffix = " of function " + std::to_string(d->m_owner->m_id) + " at position " +
                         std::to_string(d->m_position);
            for (const Declaration* parameter : d->m_parameters) {
                log_info(indent + "parameter" + suffix);
                if (!parameter)
                    continue;
                // A parameter has no parameters of its own: this goes one level deep only.
                parameter->dump(level + 1);
            }
            if (d->m_variadic < 0)
                log_info("\t...");
            else if (d->m_variadic > 0)
                log_info("\t...<" + std::to_string(d->m_variadic) + ">");
        }
        for (const std::string& line : after)
            log_info(line);
    }
}

// ---------------------------------------------------------------------------------------------
// Scopes

Environment::Scope::Scope(int index, Scope* parent, const St_node* node)
    : m_index(index), m_depth(parent ? parent->m_depth + 1 : 0), m_count(0), m_parent(parent),
      m_node(node), m_last_function(nullptr)
{
}

Environment::Scope::Scope(Scope* parent, const Scope& source)
    : m_index(source.m_index), m_depth(parent ? parent->m_depth + 1 : 0), m_count(0),
      m_parent(parent), m_node(source.m_node), m_last_function(nullptr)
{
    copy_entries(source, true);
    // Entries before children, so that the owners of the children's parameters exist.
    std::vector<std::pair<const Scope*, Scope*>> pending(1, {&source, this});
    while (!pending.empty()) {
        const Scope* from = pending.back().first;
        Scope* to = pending.back().second;
        pending.pop_back();
        for (const auto& child : from->m_children) {
            Scope* made = new Scope(child->m_index, to, child->m_node);
            to->m_children.emplace_back(made);
            made->copy_entries(*child, true);
            pending.emplace_back(child.get(), made);
        }
    }
}

Environment::Scope::Scope(const Scope& source) : Scope(source.m_parent, source) {}

Environment::Scope& Environment::Scope::operator=(const Scope& source)
{
    if (this == &source)
        return *this;
    std::vector<std::unique_ptr<Scope>> old;
    release_children(&old);
    forget_all();
    m_entries.clear();
    m_last_declared = m_entries.end();
    m_count = 0;
    copy_entries(source, false);
    for (const auto& child : source.m_children)
        m_children.emplace_back(new Scope(child->m_index, this, child->m_node));
    m_last_function = nullptr;
    return *this;
}

Environment::Scope::~Scope()
{
    std::vector<std::unique_ptr<Scope>> below;
    release_children(&below);
    // Each scope in `below` has no children left, so none of them recurses.
    delete m_caches.load(std::memory_order_relaxed);
}

void Environment::Scope::release_children(std::vector<std::unique_ptr<Scope>>* out)
{
    std::vector<Scope*> pending(1, this);
    while (!pending.empty()) {
        Scope* scope = pending.back();
        pending.pop_back();
        for (auto& child : scope->m_children) {
            pending.push_back(child.get());
            out->push_back(std::move(child));
        }
        scope->m_children.clear();
    }
}

void Environment::Scope::copy_entries(const Scope& source, bool keep_positions)
{
    for (const auto& entry : source.m_entries) {
        const Declaration* from = entry.second.get();
        Declaration* copy = new Declaration(*from);
        if ((copy->m_kind & Declaration::KIND_PARAMETER) && m_parent && from->m_owner) {
            if (Declaration* owner = m_parent->find_id(from->m_owner->m_id)) {
                copy->m_owner = owner;
                if (!keep_positions || copy->m_position < 0) {
                    copy->m_position = static_cast<int>(owner->m_parameters.size());
                    owner->m_parameters.push_back(copy);
                } else {
                    const size_t position = static_cast<size_t>(copy->m_position);
                    if (owner->m_parameters.size() < position + 1)
                        owner->m_parameters.resize(position + 1, nullptr);
                    owner->m_parameters[position] = copy;
                }
            }
        }
        const std::string_view name = copy->source_name();
        m_entries.emplace(name, std::unique_ptr<Declaration>(copy));
        m_name_bits.fetch_or(name_bit(name), std::memory_order_relaxed);
    }
    m_last_declared = m_entries.end();
    forget_all();
    m_count = source.m_count > m_count ? source.m_count : m_count;
}

Environment::Scope* Environment::Scope::push_scope(const St_node* node)
{
    m_children.emplace_back(new Scope(static_cast<int>(m_children.size()), this, node));
    return m_children.back().get();
}

int Environment::Scope::depth() const
{
    return m_depth;
}

std::string Environment::Scope::id() const
{
    if (!m_id.empty())
        return m_id;
    // A scope's parents and indexes never change, so the nearest enclosing scope that has
    // spelt its identifier already gives the start: a function's parameter scope, one of
    // thousands in the library, adds its own index to the spelling its parent keeps.
    if (m_parent && !m_parent->m_id.empty())
        return suffixed_id(m_parent->m_id, m_index);
    if (!m_parent) {
        std::string text;
        append_number(text, m_index);
        return text;
    }
    std::vector<int> indexes;
    const Scope* spelt = this;
    for (; spelt && spelt->m_id.empty(); spelt = spelt->m_parent)
        indexes.push_back(spelt->m_index);
    std::string text = spelt ? spelt->m_id : std::string();
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (!text.empty())
            text += '_';
        append_number(text, *it);
    }
    return text;
}

Declaration* Environment::Scope::find_id(int index) const
{
    for (const auto& entry : m_entries)
        if (entry.second->m_id == index)
            return entry.second.get();
    return nullptr;
}

Declaration* Environment::Scope::declare(St_node* node, const char* name, IType* type)
{
    if (m_id.empty())
        m_id = id();
    Declaration* declaration = new Declaration(m_count++, m_id, m_depth, node, type, name);
    // A multimap puts a new entry after the entries of an equal name. When the entry declared
    // last has this name, it is the last of them (the map has no greater entry of the name),
    // so the place right after it is that very place.
    std::unique_ptr<Declaration> owned(declaration);
    const std::string_view declared = declaration->source_name();
    if (m_last_declared != m_entries.end() && m_last_declared->first == declared)
        m_last_declared = m_entries.emplace_hint(std::next(m_last_declared), declared, std::move(owned));
    else
        m_last_declared = m_entries.emplace(declared, std::move(owned));
    m_name_bits.fetch_or(name_bit(declared), std::memory_order_relaxed);
    forget_name(declared);
    return declaration;
}

void Environment::Scope::forget_name(std::string_view name)
{
    // A scope being filled has answered no lookup yet: nothing to hash the name for.
    if (!m_caches.load(std::memory_order_acquire))
        return;
    std::lock_guard<THREAD::Adaptive_mutex> hold(m_cache_lock);
    Caches* caches = m_caches.load(std::memory_order_relaxed);
    if (!caches)
        return;
    const std::string key(name);
    caches->by_name.erase(key);
    caches->resolved.erase(key);
    caches->absent.erase(key);
}

void Environment::Scope::forget_all()
{
    std::lock_guard<THREAD::Adaptive_mutex> hold(m_cache_lock);
    delete m_caches.exchange(nullptr, std::memory_order_acq_rel);
}

Environment::Scope::Caches& Environment::Scope::caches() const
{
    Caches* caches = m_caches.load(std::memory_order_relaxed);
    if (!caches) {
        caches = new Caches;
        m_caches.store(caches, std::memory_order_release);
    }
    return *caches;
}

std::vector<Declaration*> Environment::Scope::find(const char* name) const
{
    std::vector<Declaration*> found;
    if (!name)
        return found;
    auto range = m_entries.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second.get());
    return found;
}

Declaration* Environment::Scope::find_declaration_at_this_scope(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : found->second.get();
}

Declaration* Environment::Scope::find_declaration(const char* name) const
{
    for (const Scope* scope = this; scope; scope = scope->m_parent)
        if (Declaration* found = scope->find_declaration_at_this_scope(name))
            return found;
    return nullptr;
}

namespace {

// One parameter as overload matching sees it.
struct Parameter_view {
    const IType* type;
    bool present;
    unsigned modes; // KIND_MODE_IN and KIND_MODE_OUT bits
};

// Where a declaration's parameters are read: its parameter declarations, or, for a
// declaration made from a function type without them, the parameters of that type.
struct Parameter_source {
    const Declaration* declaration;
    const VSDK::IType_function* function; // null while the declaration has its own
    size_t count;
    int variadic;
};

Parameter_source parameter_source(const Declaration* declaration)
{
    Parameter_source source{declaration, nullptr, declaration->m_parameters.size(),
                            declaration->m_variadic};
    if (source.count)
        return source;
    const IType* type = VSDK::skip_type_alias(declaration->m_type.get());
    source.function = type ? type->as_function() : nullptr;
    if (source.function) {
        source.count = static_cast<size_t>(source.function->get_parameter_count());
        if (!source.variadic)
            source.variadic = source.function->get_varargs();
    }
    return source;
}

Parameter_view parameter_at(const Parameter_source& source, size_t i)
{
    if (!source.function) {
        const Declaration* parameter = source.declaration->m_parameters[i];
        if (!parameter)
            return {nullptr, false, 0u};
        return {parameter->m_type.get(), true,
                parameter->m_kind & (Declaration::KIND_MODE_IN | Declaration::KIND_MODE_OUT)};
    }
    IType* parameter = nullptr;
    VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
    source.function->get_parameter(static_cast<int>(i), &parameter, nullptr, &mode);
    const unsigned modes = mode == VSDK::IType_function::MODE_OUT ? Declaration::KIND_MODE_OUT
                           : mode == VSDK::IType_function::MODE_INOUT
                               ? Declaration::KIND_MODE_IN | Declaration::KIND_MODE_OUT
                               : Declaration::KIND_MODE_IN;
    return {parameter, true, modes};
}

std::vector<Parameter_view> parameters_of(const Declaration* declaration, int* variadic)
{
    const Parameter_source source = parameter_source(declaration);
    *variadic = source.variadic;
    std::vector<Parameter_view> views;
    views.reserve(source.count);
    for (size_t i = 0; i < source.count; ++i)
        views.push_back(parameter_at(source, i));
    return views;
}

std::string signature(const char* name, const Declaration* declaration)
{
    int variadic = 0;
    std::string text = std::string(name ? name : "") + "(";
    bool first = true;
    for (const Parameter_view& parameter : parameters_of(declaration, &variadic)) {
        if (!first)
            text += ", ";
        first = false;
        text += parameter.type ? parameter.type->get_name() : "(null)";
    }
    return text + ")";
}

// Whether an argument of one kind (aliases skipped) may pass to a parameter of another at
// all. Types compare equal only to types of their own kind, so across kinds only a parameter
// of any type, an enumeration and an integer either way round, and a string to a texture, a
// light profile or a particle map (the last two are structures) pass.
bool kinds_may_pass(int formal, int actual)
{
    if (formal == actual || formal == IType::KIND_ANY)
        return true;
    if (formal == IType::KIND_ENUM)
        return actual == IType::KIND_ATOMIC;
    if (formal == IType::KIND_ATOMIC)
        return actual == IType::KIND_ENUM;
    if (formal == IType::KIND_STRUCT)
        return actual == IType::KIND_ATOMIC;
    return false;
}

// How well one argument passes to one parameter: 2 as it is, 1 through a conversion the
// language allows there, -1 not at all.
// `actual` is the argument's type with its aliases skipped.
int parameter_score(const Parameter_view& parameter, const IType* actual)
{
    if (!parameter.present || !parameter.type || !actual)
        return -1;
    const unsigned modes = parameter.modes;
    const IType* formal = VSDK::skip_type_alias(parameter.type);
    if (!formal)
        return -1;
    // Most calls pass the very type declared; nothing below can score that lower.
    if (formal == actual)
        return 2;
    // Most overloads of an operator take another kind of type than the argument: those are
    // refused on their kinds alone, without the conversions' many questions to both types.
    if (!kinds_may_pass(formal->get_kind(), actual->get_kind()))
        return -1;
    if (can_assign_param(formal, actual))
        return 2;
    if (formal->is_floating() && !(modes & Declaration::KIND_MODE_OUT) && actual->is_integer())
        return 1;
    if (formal->is_integer() && !(modes & Declaration::KIND_MODE_IN) && actual->is_floating())
        return 1;
    if (actual->is_string() &&
        (formal->is_texture() || formal->is_light_profile() || formal->is_particle_map()))
        return 1;
    return -1;
}

} // namespace

// Every call is matched against every overload in scope (the standard library declares
// operators hundreds of times over), so the parameters are read in place, not gathered first.
int Environment::Scope::evaluate_match(const Declaration* declaration,
                                       const std::vector<const IType*>& argument_types)
{
    return score_overload(declaration, actual_types(argument_types));
}

std::vector<const IType*> Environment::Scope::actual_types(
    const std::vector<const IType*>& argument_types)
{
    std::vector<const IType*> actual;
    actual.reserve(argument_types.size());
    for (const IType* type : argument_types)
        actual.push_back(type ? VSDK::skip_type_alias(type) : nullptr);
    return actual;
}

int Environment::Scope::score_overload(const Declaration* declaration,
                                       const std::vector<const IType*>& actual)
{
    if (!declaration)
        return -1;
    const Parameter_source source = parameter_source(declaration);
    const size_t arguments = actual.size();
    if (source.count != arguments && !(source.variadic != 0 && arguments >= source.count))
        return -1;
    int score = 0;
    for (size_t i = 0; i < source.count; ++i) {
        const int one = parameter_score(parameter_at(source, i), actual[i]);
        if (one < 0)
            return -1;
        score += one;
    }
    return score;
}

const std::vector<Declaration*>* Environment::Scope::declarations_named(const std::string& key) const
{
    if (const Caches* caches = m_caches.load(std::memory_order_relaxed)) {
        auto cached = caches->by_name.find(key);
        if (cached != caches->by_name.end())
            return &cached->second;
        if (caches->absent.count(key))
            return nullptr;
    }
    const auto entries = m_entries.equal_range(key);
    if (entries.first == entries.second) {
        // Most scopes are asked for most names in vain, and their bit mostly says so before
        // the lock is taken: only a scope whose bit lied is made to remember the name.
        Caches& made = caches();
        if (made.absent.size() < MAX_ABSENT_NAMES)
            made.absent.insert(key);
        return nullptr;
    }
    std::vector<Declaration*>& made = caches().by_name[key];
    for (auto it = entries.first; it != entries.second; ++it)
        made.push_back(it->second.get());
    return &made;
}

std::uint64_t Environment::Scope::name_bit(std::string_view name)
{
    const size_t size = name.size();
    if (size == 0)
        return 1;
    const std::uint64_t mixed = size * 0x9E3779B97F4A7C15ull ^
                                static_cast<unsigned char>(name[0]) * 0x100000001B3ull ^
                                static_cast<unsigned char>(name[size / 2]) * 0xC2B2AE3D27D4EB4Full ^
                                static_cast<unsigned char>(name[size - 1]) * 0x165667B19E3779F9ull;
    return 1ull << (mixed >> 58);
}

Environment::Scope::Local_match Environment::Scope::match_here(const std::string& name,
                                                               const std::vector<const IType*>& actual) const
{
    std::lock_guard<THREAD::Adaptive_mutex> hold(m_cache_lock);
    Local_match match;
    const std::vector<Declaration*>* entries = declarations_named(name);
    if (!entries)
        return match;
    // declarations_named made the caches when it found the name.
    Caches& known_here = caches();
    auto known = known_here.resolved.find(name);
    if (known != known_here.resolved.end())
        for (const Resolution& resolution : known->second) {
            bool same = resolution.types.size() == actual.size();
            for (size_t i = 0; same && i < actual.size(); ++i)
                same = resolution.types[i].get() == actual[i];
            if (same)
                return resolution.match;
        }
    match.named = true;
    match.overloaded = entries->size() > 1;
    int best = -1;
    int ties = 0;
    for (Declaration* entry : *entries) {
        const int score = score_overload(entry, actual);
        if (score > best) {
            best = score;
            match.chosen = entry;
            ties = 1;
        } else if (score == best) {
            ++ties;
        }
    }
    // Ties are rare: their declarations are found again rather than every score kept.
    if (match.chosen && ties >= 2)
        for (Declaration* entry : *entries)
            if (score_overload(entry, actual) == best)
                match.ties.push_back(entry);
    std::vector<Resolution>& stored = known_here.resolved[name];
    if (stored.size() < MAX_RESOLUTIONS_PER_NAME) {
        Resolution resolution;
        resolution.types.reserve(actual.size());
        for (const IType* type : actual)
            resolution.types.push_back(RefPointer<IType>::share(const_cast<IType*>(type)));
        resolution.match = match;
        stored.push_back(std::move(resolution));
    }
    return match;
}

Declaration* Environment::Scope::find_declaration(const char* name,
                                                  const std::vector<const IType*>& argument_types,
                                                  bool& overloaded,
                                                  std::vector<Declaration*>* ambiguous) const
{
    if (!name)
        return nullptr;
    // The arguments' aliases are skipped once here, not once per overload; most calls have
    // none to skip, and their types are used as they are.
    bool aliased = false;
    for (const IType* type : argument_types)
        aliased = aliased || (type && type->is_alias());
    std::vector<const IType*> unaliased;
    if (aliased)
        unaliased = actual_types(argument_types);
    const std::vector<const IType*>& actual = aliased ? unaliased : argument_types;
    const std::string key(name);
    const std::uint64_t bit = name_bit(key);
    for (const Scope* scope = this; scope; scope = scope->m_parent) {
        if (!(scope->m_name_bits.load(std::memory_order_relaxed) & bit))
            continue;
        const Local_match match = scope->match_here(key, actual);
        if (!match.named)
            continue;
        if (match.overloaded)
            overloaded = true;
        // Non-matching declarations of an inner scope do not hide matching ones further out.
        if (!match.chosen)
            continue;
        for (Declaration* entry : match.ties) {
            if (ambiguous)
                ambiguous->push_back(entry);
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_SYNT, LOG::ILogger::COMP, "ambiguous: %s",
                                    signature(name, entry).c_str());
        }
        return match.chosen;
    }
    return nullptr;
}

Declaration* Environment::Scope::find_declaration_at_this_scope(
    const char* name, const std::vector<const IType*>& argument_types) const
{
    for (Declaration* entry : find(name)) {
        int variadic = 0;
        const std::vector<Parameter_view> parameters = parameters_of(entry, &variadic);
        if (parameters.size() != argument_types.size())
            continue;
        bool passes = true;
        for (size_t i = 0; i < parameters.size() && passes; ++i) {
            const IType* formal = parameters[i].type;
            const IType* actual = argument_types[i];
            if (!parameters[i].present || !formal || !actual)
                return entry;
            passes = formal->equals(actual) || (formal->is_floating() && actual->is_integer());
        }
        if (passes)
            return entry;
    }
    return nullptr;
}

namespace {

// A text that parameter lists of equal types share (and others mostly do not); false when a
// parameter may equal types of other names (any type, an unknown type).
bool overload_key(const std::vector<Parameter_view>& parameters, std::string* key)
{
    *key = std::to_string(parameters.size());
    for (const Parameter_view& parameter : parameters) {
        key->push_back(',');
        // Arrays as their types compare them: an unsized one equals every unsized one, a
        // sized one those of its size and an equal element type.
        for (const IType* type = parameter.type;;) {
            type = type ? VSDK::skip_type_alias(type) : nullptr;
            if (!type || type->get_kind() == IType::KIND_ANY)
                return false;
            const VSDK::IType_array* array = type->get_kind() == IType::KIND_ARRAY ? type->as_array() : nullptr;
            if (!array) {
                if (const char* name = type->get_name())
                    key->append(name);
                break;
            }
            if (!array->is_sized()) {
                key->append("[]");
                break;
            }
            key->append("[" + std::to_string(array->get_size()) + "]");
            type = array->get_element_type();
        }
    }
    return true;
}

bool same_parameters(const std::vector<Parameter_view>& mine, const std::vector<Parameter_view>& theirs)
{
    if (theirs.size() != mine.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!(mine[i].type == theirs[i].type ||
              (mine[i].type && theirs[i].type && theirs[i].type->equals(mine[i].type))))
            return false;
    return true;
}

} // namespace

bool Environment::Scope::define_function(St_node*, const char* name, IType*)
{
    const Scope* parent = m_parent;
    const Declaration* defined = parent ? parent->m_last_function : nullptr;
    if (!parent || !defined || !name)
        return true;
    // Enter the declarations of the name made since the last definition into the index.
    Overloads* found = nullptr;
    {
        std::lock_guard<THREAD::Adaptive_mutex> hold(parent->m_cache_lock);
        found = &parent->caches().overloads[name];
    }
    Overloads& overloads = *found;
    // The bounds one by one: an equal_range by a C string walks the equal entries.
    const std::pair<Entry_iterator, Entry_iterator> range(parent->m_entries.lower_bound(name),
                                                          parent->m_entries.upper_bound(name));
    int variadic = 0;
    for (auto it = overloads.started ? std::next(overloads.last) : range.first; it != range.second; ++it) {
        overloads.started = true;
        overloads.last = it;
        std::string key;
        if (overload_key(parameters_of(it->second.get(), &variadic), &key))
            overloads.by_key[key].push_back(it->second.get());
        else
            overloads.any_key.push_back(it->second.get());
    }
    const std::vector<Parameter_view> mine = parameters_of(defined, &variadic);
    auto differs = [&](const Declaration* other) {
        return other == defined || !same_parameters(mine, parameters_of(other, &variadic));
    };
    std::string key;
    if (!overload_key(mine, &key)) {
        for (auto it = range.first; it != range.second; ++it)
            if (!differs(it->second.get()))
                return false;
        return true;
    }
    auto bucket = overloads.by_key.find(key);
    if (bucket != overloads.by_key.end())
        for (const Declaration* other : bucket->second)
            if (!differs(other))
                return false;
    for (const Declaration* other : overloads.any_key)
        if (!differs(other))
            return false;
    return true;
}

bool Environment::Scope::define_method(St_node* node, const char* name)
{
    return define_function(node, name, nullptr);
}

void Environment::Scope::dump(int depth) const
{
    // (scope, depth, opened): a scope's end line follows its children.
    std::vector<std::tuple<const Scope*, int, bool>> pending;
    pending.emplace_back(this, depth, false);
    while (!pending.empty()) {
        const Scope* scope = std::get<0>(pending.back());
        const int level = std::get<1>(pending.back());
        const bool opened = std::get<2>(pending.back());
        pending.pop_back();
        if (opened) {
            log_info(tabs(level) + "end scope");
            continue;
        }
        log_info(tabs(level) + "begin scope " + scope->id());
        for (const auto& entry : scope->m_entries) {
            log_info(tabs(level) + "declare " + std::string(entry.first));
            entry.second->dump(level + 1);
        }
        pending.emplace_back(scope, level, true);
        for (auto child = scope->m_children.rbegin(); child != scope->m_children.rend(); ++child)
            pending.emplace_back(child->get(), level + 1, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Environment

Environment::Environment() : m_current(nullptr), m_root(new Scope(0, nullptr, nullptr))
{
    m_current = m_root.get();
}

Environment::Environment(const Environment& other)
    : m_current(nullptr), m_root(new Scope(nullptr, *other.m_root))
{
    m_current = m_root.get();
}

Environment& Environment::operator=(const Environment& other)
{
    // A whole copy: assigning only the root's entries would leave the copied functions
    // without the parameters their own scopes hold.
    if (this != &other) {
        m_root.reset(new Scope(nullptr, *other.m_root));
        m_current = m_root.get();
    }
    return *this;
}

Environment::~Environment() {}

Environment::Scope* Environment::push_scope(const St_node* node)
{
    if (!m_current)
        m_current = m_root.get();
    m_current = m_current->push_scope(node);
    return m_current;
}

Environment::Scope* Environment::pop_scope()
{
    if (!m_current)
        return nullptr;
    m_current = m_current->m_parent;
    return m_current;
}

Declaration* Environment::declare(St_node* node, const char* name, IType* type)
{
    return m_current ? m_current->declare(node, name, type) : nullptr;
}

Declaration* Environment::find_declaration(const char* name) const
{
    return m_current ? m_current->find_declaration(name) : nullptr;
}

Declaration* Environment::find_declaration(const char* name,
                                           const std::vector<const IType*>& argument_types,
                                           bool& overloaded,
                                           std::vector<Declaration*>* ambiguous) const
{
    return m_current ? m_current->find_declaration(name, argument_types, overloaded, ambiguous)
                     : nullptr;
}

Declaration* Environment::find_declaration_at_current_scope(const char* name) const
{
    return m_current ? m_current->find_declaration_at_this_scope(name) : nullptr;
}

Declaration* Environment::find_declaration_at_current_scope(
    const char* name, const std::vector<const IType*>& argument_types) const
{
    return m_current ? m_current->find_declaration_at_this_scope(name, argument_types) : nullptr;
}

Declaration* Environment::declare_parameter(St_node* node, const char* name, IType* type)
{
    if (!m_current)
        return nullptr;
    Declaration* declaration = m_current->declare(node, name, type);
    declaration->m_kind |= Declaration::KIND_PARAMETER;
    Declaration* owner = m_current->m_parent ? m_current->m_parent->m_last_function : nullptr;
    if (owner) {
        declaration->m_owner = owner;
        declaration->m_position = static_cast<int>(owner->m_parameters.size());
        // Most functions take a few parameters: grown one by one, they took an allocation each.
        if (owner->m_parameters.empty())
            owner->m_parameters.reserve(4);
        owner->m_parameters.push_back(declaration);
        m_current->m_parent->forget_name(owner->source_name());
    }
    return declaration;
}

void Environment::dump() const
{
    m_root->dump(0);
}

} // namespace SYNTAX_TREE
} // namespace QV
