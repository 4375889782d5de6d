// Scopes of the default semantic pass and the resolution of overloaded calls.
#include "compiler/syntax_tree/syntax_tree_scope.h"

#include "base/log/log.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstdarg>

namespace QV {
namespace SYNTAX_TREE {

namespace {

// Resolves names to types and calls to overloads through a chain of scopes. A Scope looks in its
// own maps and then asks its parent, and each function or method name leads to an
// Overloaded_function_type that picks the overload fitting the argument type indices. Results of 0
// or more are return types, negative ones tell how the search failed. Arguments and qualifiers are
// in-out: a fit may rewrite the arguments to the chosen parameters and fills in the qualifiers.
// Calls are tried without casts first, and with casts only if the name is known but nothing fits.
typedef Overloaded_function_type::Parameter_set Parameter_set;
typedef Overloaded_function_type::Parameter_set_qualifiers Parameter_set_qualifiers;

// Negative entries are markers or missing types rather than positions in the list, so they give
// null without asking the list.
const VSDK::IType* type_at(const Type_list& types, int index)
{
    return index >= 0 ? types.get(index) : nullptr;
}

// Arguments of an aliased type name the list's entry of the type behind the aliases.
void normalize(Parameter_set& arguments, const Type_list& types)
{
    for (std::int32_t& argument : arguments) {
        // A negative answer leaves the entry as it was, which keeps markers and unlisted types
        // intact.
        const int index = types.unaliased_index(argument);
        if (index >= 0)
            argument = index;
    }
}

// Two different indices may still describe the same type, hence the comparison by equals after the
// pointer test. NO_TYPE matches nothing, not even another NO_TYPE, so an argument of unknown type
// never counts as equal.
bool equal_types(const Type_list& types, int argument, int parameter)
{
    if (argument == Parameter_set::NO_TYPE || parameter == Parameter_set::NO_TYPE)
        return false;
    const VSDK::IType* a = type_at(types, argument);
    const VSDK::IType* p = type_at(types, parameter);
    if (!a || !p)
        return false;
    return a == p || a->equals(p);
}

// Emptied without giving back the block: the same sets are assigned again and again.
void empty(CONT::Array<std::int32_t>& target)
{
    target.resize(0);
}

// The target is emptied before the source is read, so the source must not be the target itself.
template <typename T>
void assign(CONT::Array<std::int32_t>& target, const T& source)
{
    empty(target);
    target.reserve(static_cast<uint64_t>(source.size()));
    for (std::int32_t value : source)
        target.append(value);
}

// Raw form for entries lying in the flat overload table; `source` must not point into the target,
// which is emptied first.
void assign(CONT::Array<std::int32_t>& target, const std::int32_t* source, size_t count)
{
    empty(target);
    target.reserve(count);
    for (size_t i = 0; i < count; ++i)
        target.append(source[i]);
}

// `declared` is the declared side: its ANY_TYPE entries match anything, and a trailing
// VARIADIC entry accepts any further entries of `other`.
bool declared_accepts(const std::int32_t* declared, size_t n, const Parameter_set& other)
{
    size_t compared = n;
    if (n > 0 && declared[n - 1] == Parameter_set::VARIADIC) {
        compared = n - 1;
        if (other.size() < compared)
            return false;
    } else if (other.size() != n) {
        return false;
    }
    for (size_t i = 0; i < compared; ++i)
        if (declared[i] != Parameter_set::ANY_TYPE && declared[i] != other[i])
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameter sets

Parameter_set::Parameter_set(const St_node* list)
{
    // A call without an argument list gives an empty set, which fits an overload without
    // parameters.
    if (!list)
        return;
    // The children are counted first so that the array is reserved once; the user value of each
    // child is taken as its type index.
    uint64_t count = 0;
    for (const St_node* child = list->get_first_child(); child; child = child->get_sibling())
        ++count;
    reserve(count);
    for (const St_node* child = list->get_first_child(); child; child = child->get_sibling())
        append(child->get_user_value());
}

// `count` must be the number of arguments that follow, and each must be an int, since va_arg reads
// exactly that many of that type.
Parameter_set::Parameter_set(int count, ...)
{
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        append(va_arg(args, int));
    va_end(args);
}

Parameter_set_qualifiers::Parameter_set_qualifiers(int count, ...)
{
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        append(va_arg(args, int));
    va_end(args);
}

// Not symmetric: the left side is the declared one, whose wildcards count, while markers in
// `other` are compared as plain values. Keep the declared set on the left.
bool Parameter_set::operator==(const Parameter_set& other) const
{
    return declared_accepts(data(), size(), other);
}

void Parameter_set::dump() const
{
    if (!LOG::mod_log)
        return;
    for (std::int32_t value : *this)
        LOG::mod_log->info(SYSTEM::M_CL12, LOG::ILogger::COMP, " %d", value);
}

// ---------------------------------------------------------------------------------------------
// Overloaded function types

Overloaded_function_type::Overloaded_function_type(const char* name, int return_type,
                                                   const Parameter_set& parameters,
                                                   const Parameter_set_qualifiers& qualifiers)
    : m_name(name)
{
    add_overload(return_type, parameters, qualifiers);
}

void Overloaded_function_type::add_overload(int return_type, const Parameter_set& parameters,
                                            const Parameter_set_qualifiers& qualifiers)
{
    // A new overload may fit better than a remembered answer or turn it ambiguous, so all answers
    // are dropped.
    m_answers.clear();
    // All overloads lie one after another in m_entries: a header, then the parameters, then the
    // qualifiers. An overload with two parameters and one qualifier takes HEADER + 3 entries, and
    // m_starts holds where each begins.
    const size_t at = m_entries.size();
    m_starts.push_back(static_cast<std::uint32_t>(at));
    // Grown once and filled in place: the library adds thousands of overloads, and the
    // vector's general range insert, twice per overload, cost more than the copying.
    m_entries.resize(at + HEADER + parameters.size() + qualifiers.size());
    // The pointer is taken only after the resize, which may move the whole table.
    std::int32_t* entry = m_entries.data() + at;
    entry[RETURN_TYPE] = return_type;
    entry[PARAMETER_COUNT] = static_cast<std::int32_t>(parameters.size());
    entry[QUALIFIER_COUNT] = static_cast<std::int32_t>(qualifiers.size());
    entry = std::copy(parameters.begin(), parameters.end(), entry + HEADER);
    std::copy(qualifiers.begin(), qualifiers.end(), entry);
}

// Hands out a copy, so the caller may change it and keep it after further overloads are added.
Parameter_set Overloaded_function_type::get_parameters(int overload) const
{
    Parameter_set copy;
    assign(copy, parameters_of(static_cast<size_t>(overload)),
           parameter_count(static_cast<size_t>(overload)));
    return copy;
}

Parameter_set_qualifiers Overloaded_function_type::get_qualifiers(int overload) const
{
    const size_t at = start(overload);
    Parameter_set_qualifiers copy;
    // The qualifiers start right behind the parameters, so their place depends on this overload's
    // parameter count.
    assign(copy, m_entries.data() + at + HEADER + m_entries[at + PARAMETER_COUNT],
           static_cast<size_t>(m_entries[at + QUALIFIER_COUNT]));
    return copy;
}

// Adds exactly one qualifier per argument, with 0 where the overload declares none. A variadic
// call with four arguments and two declared qualifiers q0 and q1 gets q0, q1, 0, 0. It appends
// rather than replaces, so the caller must have emptied the set.
void Overloaded_function_type::append_qualifiers(size_t overload, size_t argument_count,
                                                 Parameter_set_qualifiers& qualifiers) const
{
    const size_t at = m_starts[overload];
    const std::int32_t* own = m_entries.data() + at + HEADER + m_entries[at + PARAMETER_COUNT];
    const size_t count = static_cast<size_t>(m_entries[at + QUALIFIER_COUNT]);
    qualifiers.reserve(qualifiers.size() + argument_count);
    for (size_t j = 0; j < argument_count; ++j)
        qualifiers.append(j < count ? own[j] : 0);
}

const Overloaded_function_type::Answer*
Overloaded_function_type::find_answer(const Parameter_set& arguments, const Type_list& types,
                                      bool allow_casts) const
{
    // Type indices mean something only together with the contents of their list, so the contents
    // id is part of the key, as is the cast flag. The arguments must already be normalized, as the
    // stored ones are.
    const std::uint64_t types_id = types.get_contents_id();
    for (const Answer& answer : m_answers)
        if (answer.types_id == types_id && answer.allow_casts == allow_casts &&
            answer.asked.size() == arguments.size() &&
            std::equal(answer.asked.begin(), answer.asked.end(), arguments.begin()))
            return &answer;
    return nullptr;
}

// Normalizes the arguments in place and then replays a remembered answer or resolves the call.
// Failures are remembered too. After a failure the arguments are normalized but not converted, and
// the qualifiers are empty.
int Overloaded_function_type::lookup_overload(Parameter_set& arguments,
                                              Parameter_set_qualifiers& qualifiers,
                                              const Type_list& types, bool allow_casts) const
{
    empty(qualifiers);
    normalize(arguments, types);
    if (const Answer* known = find_answer(arguments, types, allow_casts)) {
        // A replay must have the same effect on the caller's sets as the first resolution, so the
        // converted arguments and the qualifiers are restored along with the result.
        assign(arguments, known->arguments);
        assign(qualifiers, known->qualifiers);
        return known->result;
    }
    // The search over answers is linear, so their number is capped. When it is full, new questions
    // are resolved each time until add_overload clears the store.
    if (m_answers.size() >= MAX_ANSWERS)
        return resolve(arguments, qualifiers, types, allow_casts);
    // The asked arguments are copied before resolve runs, because resolve may overwrite them with
    // the chosen parameters and the key would then be lost.
    Answer answer{types.get_contents_id(), allow_casts, 0,
                  std::vector<std::int32_t>(arguments.begin(), arguments.end()), {}, {}};
    answer.result = resolve(arguments, qualifiers, types, allow_casts);
    answer.arguments.assign(arguments.begin(), arguments.end());
    answer.qualifiers.assign(qualifiers.begin(), qualifiers.end());
    m_answers.push_back(std::move(answer));
    return m_answers.back().result;
}

// Tries three ever looser passes: entries that match directly, types that are equal under
// different indices, and finally casts. In the first two the earliest added overload that fits
// wins; in the third a preference must decide. Expects normalized arguments and empty qualifiers.
int Overloaded_function_type::resolve(Parameter_set& arguments,
                                      Parameter_set_qualifiers& qualifiers,
                                      const Type_list& types, bool allow_casts) const
{
    const size_t overloads = m_starts.size();

    for (size_t i = 0; i < overloads; ++i) {
        // Only this pass lets a variadic overload take extra arguments. The arguments stay as they
        // are, and the qualifiers are padded to their number, not to that of the parameters.
        if (declared_accepts(parameters_of(i), parameter_count(i), arguments)) {
            append_qualifiers(i, arguments.size(), qualifiers);
            return m_entries[m_starts[i] + RETURN_TYPE];
        }
    }

    for (size_t i = 0; i < overloads; ++i) {
        const std::int32_t* parameters = parameters_of(i);
        const size_t count = parameter_count(i);
        if (count != arguments.size())
            continue;
        bool equal = true;
        for (size_t k = 0; k < arguments.size() && equal; ++k)
            equal = equal_types(types, arguments[k], parameters[k]);
        if (!equal)
            continue;
        // The arguments take over the indices of the declared parameters, so the caller sees the
        // types the overload was declared with.
        assign(arguments, parameters, count);
        append_qualifiers(i, arguments.size(), qualifiers);
        return m_entries[m_starts[i] + RETURN_TYPE];
    }

    // This result, as opposed to NOT_FOUND, tells the scopes that the name exists and that a
    // second search with casts is worthwhile.
    if (!allow_casts)
        return NOT_FITTING;

    std::vector<Candidate> candidates;
    for (size_t i = 0; i < overloads; ++i) {
        const std::int32_t* parameters = parameters_of(i);
        if (parameter_count(i) != arguments.size())
            continue;
        // A candidate pairs the overload's index with the arguments as they would be after
        // conversion. The caller's arguments stay untouched until one candidate has been chosen.
        Candidate candidate(static_cast<int>(i), CONT::Array<std::int32_t>());
        assign(candidate.second, arguments);
        bool convertible = true;
        for (size_t k = 0; k < arguments.size() && convertible; ++k) {
            // Where no cast exists, an argument may still stay as it is if it already has the
            // parameter's index; any other mismatch rules the overload out.
            if (types.can_cast(arguments[k], parameters[k]))
                candidate.second[k] = parameters[k];
            else if (arguments[k] != parameters[k])
                convertible = false;
        }
        if (!convertible)
            continue;
        // The first fit has nothing to be compared with; the loop below would not run on an empty
        // list and would lose it.
        if (candidates.empty()) {
            candidates.push_back(candidate);
            continue;
        }
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (first_is_more_specific(types, candidate, candidates[c])) {
                candidates[c] = candidate;
                break;
            }
            if (!first_is_more_specific(types, candidates[c], candidate)) {
                candidates.push_back(candidate);
                break;
            }
        }
    }

    if (candidates.size() > 1)
        return AMBIGUOUS;
    if (candidates.empty())
        return NOT_FITTING;
    const Candidate& chosen = candidates.front();
    assign(arguments, chosen.second);
    append_qualifiers(static_cast<size_t>(chosen.first), arguments.size(), qualifiers);
    return m_entries[m_starts[static_cast<size_t>(chosen.first)] + RETURN_TYPE];
}

// Candidate `a` is at least as specific as `b` when each of its converted types casts to the one
// at the same place in `b`. If type 4 casts to 7 but not back, {4} is preferred to {7}. For {4, 7}
// against {7, 4} neither direction holds.
bool Overloaded_function_type::first_is_more_specific(const Type_list& types, const Candidate& a,
                                                      const Candidate& b)
{
    for (size_t i = 0; i < a.second.size(); ++i) {
        if (i >= b.second.size() || !types.can_cast(a.second[i], b.second[i]))
            return false;
    }
    return true;
}

std::string Overloaded_function_type::get_signature(const Compilation_unit* unit,
                                                    const char* name,
                                                    const Parameter_set& parameters)
{
    // Without a unit there is no type list, so one empty list is kept and shared by all such
    // calls.
    static const Type_list no_types;
    return get_signature(unit ? unit->get_instance_type_list() : no_types, name, parameters);
}

// Builds text for messages, such as "f(int, ...) [Overloaded_function_type]" for an int parameter
// followed by the variadic marker. A null name leaves the part before the parenthesis empty.
std::string Overloaded_function_type::get_signature(const Type_list& types, const char* name,
                                                    const Parameter_set& parameters)
{
    std::string text = name ? name : "";
    text += "(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            text += ", ";
        int entry = parameters[i];
        const VSDK::IType* type = type_at(types, entry);
        // The markers are tested before the null type because they have no type of their own and
        // would otherwise be printed as unknown.
        if (entry == Parameter_set::VARIADIC)
            text += "...";
        else if (entry == Parameter_set::ANY_TYPE)
            text += "<Any>";
        else if (!type)
            text += "<unknown>";
        else
            text += type->get_name();
    }
    return text + ") [Overloaded_function_type]";
}

// ---------------------------------------------------------------------------------------------
// Scopes

Scope::Scope(Scope* parent) : m_parent(parent) {}

// A second variable of the same name in this scope replaces the first. Only the pointer is stored,
// so the type must outlive its use through the scope.
void Scope::add_variable(const char* name, VSDK::IType* type)
{
    m_variables[name ? name : ""] = type;
}

// The innermost scope that holds the name wins, so an inner variable hides an outer one. Without
// search_parents only this scope is consulted.
VSDK::IType* Scope::lookup_var_type(const char* name, bool search_parents) const
{
    auto found = m_variables.find(name ? name : "");
    if (found != m_variables.end())
        return found->second;
    if (search_parents && m_parent)
        return m_parent->lookup_var_type(name, true);
    return nullptr;
}

void Scope::add_function(const char* name, int return_type, const Parameter_set& parameters,
                         const Parameter_set_qualifiers& qualifiers)
{
    if (!name)
        return;
    // Overloads of one function are often added in a row, and this shortcut saves the map search
    // for them. The pointer relies on map elements staying in place while others are inserted.
    if (m_last_added && m_last_added->first == name) {
        m_last_added->second.add_overload(return_type, parameters, qualifiers);
        return;
    }
    // The first `name` is the key and the rest are the constructor's arguments. If the key exists
    // nothing is constructed, and the overload must be added to the existing entry instead.
    auto made = m_functions.try_emplace(name, name, return_type, parameters, qualifiers);
    if (!made.second)
        made.first->second.add_overload(return_type, parameters, qualifiers);
    m_last_added = &*made.first;
}

void Scope::add_method(const char* type_name, const char* method_name, int return_type,
                       const Parameter_set& parameters, const Parameter_set_qualifiers& qualifiers)
{
    if (!type_name || !method_name)
        return;
    // Methods are kept per type name and then per method name, so equal method names of different
    // types never share overloads. The inner map is created on a type's first method.
    Function_map& methods = m_methods[type_name];
    auto made =
        methods.try_emplace(method_name, method_name, return_type, parameters, qualifiers);
    if (!made.second)
        made.first->second.add_overload(return_type, parameters, qualifiers);
}

namespace {

// Without include_outermost the outermost scope, the one without a parent, is left out.
const Scope* enclosing(const Scope* scope, bool include_outermost)
{
    // The setting matters only when climbing: a search started in the outermost scope itself still
    // looks through that scope's own functions.
    const Scope* parent = scope->get_parent();
    if (!parent)
        return nullptr;
    if (!include_outermost && !parent->get_parent())
        return nullptr;
    return parent;
}

} // namespace

// A fit in the innermost scope ends the search at once. Otherwise the enclosing scopes are asked,
// and the result keeps apart a name known somewhere without a fit and a name known nowhere.
int Scope::lookup_function_type_without_casts(const Type_list& types, const char* name,
                                              Parameter_set& arguments,
                                              Parameter_set_qualifiers& qualifiers,
                                              bool include_outermost) const
{
    if (!name)
        return Overloaded_function_type::NOT_FOUND;
    int result = Overloaded_function_type::NOT_FOUND;
    auto found = m_functions.find(name);
    if (found != m_functions.end()) {
        result = found->second.lookup_overload(arguments, qualifiers, types, false);
        if (result >= 0)
            return result;
        result = Overloaded_function_type::NOT_FITTING;
    }
    const Scope* outer = enclosing(this, include_outermost);
    if (!outer)
        return result;
    int p = outer->lookup_function_type_without_casts(types, name, arguments, qualifiers,
                                                      include_outermost);
    // A fit or a NOT_FITTING from outside is passed on. If the outer scopes do not know the name,
    // this scope's own result stands, so NOT_FITTING is not lost behind NOT_FOUND.
    return p >= 0 || p == Overloaded_function_type::NOT_FITTING ? p : result;
}

// Unlike the search without casts, a fit here does not end the search: the enclosing scopes are
// asked too, and a fit in both places makes the call ambiguous. An ambiguity at any level is
// returned immediately.
int Scope::lookup_function_type_with_casts(const Type_list& types, const char* name,
                                           Parameter_set& arguments,
                                           Parameter_set_qualifiers& qualifiers,
                                           bool include_outermost) const
{
    if (!name)
        return Overloaded_function_type::NOT_FOUND;
    int here = Overloaded_function_type::NOT_FOUND;
    Parameter_set arguments_here;
    Parameter_set_qualifiers qualifiers_here;
    auto found = m_functions.find(name);
    if (found != m_functions.end()) {
        here = found->second.lookup_overload(arguments, qualifiers, types, true);
        if (here == Overloaded_function_type::AMBIGUOUS)
            return here;
        if (here < 0)
            here = Overloaded_function_type::NOT_FITTING;
        else {
            // Kept aside because the outer search works on the same two sets and empties the
            // qualifiers as soon as it looks at an overload.
            arguments_here = arguments;
            qualifiers_here = qualifiers;
        }
    }
    const Scope* outer = enclosing(this, include_outermost);
    if (!outer)
        return here;
    int p = outer->lookup_function_type_with_casts(types, name, arguments, qualifiers,
                                                   include_outermost);
    if (p == Overloaded_function_type::AMBIGUOUS)
        return p;
    if (p >= 0)
        return here >= 0 ? static_cast<int>(Overloaded_function_type::AMBIGUOUS) : p;
    // A fit found here stands when the enclosing scopes know the name but have no fit.
    if (here >= 0) {
        arguments = arguments_here;
        qualifiers = qualifiers_here;
        return here;
    }
    return p == Overloaded_function_type::NOT_FITTING ? p : here;
}

// All scopes are searched without casts before any cast is considered, so a direct match in an
// outer scope beats a conversion in an inner one. NOT_FOUND is not retried, since casts cannot
// help a name that no searched scope knows.
int Scope::lookup_function_type(const Type_list& types, const char* name,
                                Parameter_set& arguments, Parameter_set_qualifiers& qualifiers,
                                bool allow_casts, bool include_outermost) const
{
    int result = lookup_function_type_without_casts(types, name, arguments, qualifiers,
                                                    include_outermost);
    if (result == Overloaded_function_type::NOT_FITTING && allow_casts)
        return lookup_function_type_with_casts(types, name, arguments, qualifiers,
                                               include_outermost);
    return result;
}

// Looks in this scope alone and uses find, so that asking for an unknown type adds no empty map.
// Both names must be non-null, which the callers test first.
const Overloaded_function_type* Scope::own_method(const char* type_name,
                                                  const char* method_name) const
{
    auto type = m_methods.find(type_name);
    if (type == m_methods.end())
        return nullptr;
    auto method = type->second.find(method_name);
    return method != type->second.end() ? &method->second : nullptr;
}

// The nearest scope with a fitting overload wins. A scope that knows the method but has no fit
// still asks its parent, so overloads of one method may be spread over several scopes.
int Scope::lookup_method_type_without_casts(const char* type_name, const Type_list& types,
                                            const char* method_name, Parameter_set& arguments,
                                            Parameter_set_qualifiers& qualifiers) const
{
    if (!type_name || !method_name)
        return Overloaded_function_type::NOT_FOUND;
    if (const Overloaded_function_type* method = own_method(type_name, method_name)) {
        int result = method->lookup_overload(arguments, qualifiers, types, false);
        if (result >= 0)
            return result;
        if (!m_parent)
            return result;
        int p = m_parent->lookup_method_type_without_casts(type_name, types, method_name,
                                                           arguments, qualifiers);
        // The method is known here, so the answer stays NOT_FITTING even if the parent has never
        // heard of it; lookup_method_type needs that to try casts.
        return p >= 0 ? p : static_cast<int>(Overloaded_function_type::NOT_FITTING);
    }
    if (!m_parent)
        return Overloaded_function_type::NOT_FOUND;
    return m_parent->lookup_method_type_without_casts(type_name, types, method_name, arguments,
                                                      qualifiers);
}

// A fit in this scope is taken without asking the parent, so methods, unlike functions, are not
// compared across scopes for ambiguity.
int Scope::lookup_method_type_with_casts(const char* type_name, const Type_list& types,
                                         const char* method_name, Parameter_set& arguments,
                                         Parameter_set_qualifiers& qualifiers) const
{
    if (!type_name || !method_name)
        return Overloaded_function_type::NOT_FOUND;
    if (const Overloaded_function_type* method = own_method(type_name, method_name)) {
        int result = method->lookup_overload(arguments, qualifiers, types, true);
        if (result >= 0 || !m_parent)
            return result;
    }
    if (!m_parent)
        return Overloaded_function_type::NOT_FOUND;
    int p = m_parent->lookup_method_type_with_casts(type_name, types, method_name, arguments,
                                                    qualifiers);
    return p >= 0 ? p : static_cast<int>(Overloaded_function_type::NOT_FITTING);
}

// Follows the same order as lookup_function_type: direct matches in the whole chain first, then
// casts, and only if the method is known. There is no choice to leave out the outermost scope.
int Scope::lookup_method_type(const char* type_name, const Type_list& types,
                              const char* method_name, Parameter_set& arguments,
                              Parameter_set_qualifiers& qualifiers, bool allow_casts) const
{
    int result =
        lookup_method_type_without_casts(type_name, types, method_name, arguments, qualifiers);
    if (result == Overloaded_function_type::NOT_FITTING && allow_casts)
        return lookup_method_type_with_casts(type_name, types, method_name, arguments,
                                             qualifiers);
    return result;
}

// Lists the variables of this scope alone, not those of its parents. The names are copied, while
// the type pointers are the ones stored in the scope.
std::vector<std::pair<std::string, VSDK::IType*>> Scope::get_variables() const
{
    return std::vector<std::pair<std::string, VSDK::IType*>>(m_variables.begin(),
                                                             m_variables.end());
}

// Copies the whole parent chain, so the result shares no Scope with the original and either can be
// destroyed alone. The variables' types are shared, as only their pointers are copied. The caller
// owns the result and releases it with destroy.
Scope* Scope::copy() const
{
    Scope* copied = new Scope(m_parent ? m_parent->copy() : nullptr);
    copied->m_variables = m_variables;
    copied->m_functions = m_functions;
    return copied;
}

// Deletes this scope and all its parents, so every scope in the chain must have been made with
// new, and no other scope may still use one of them as its parent.
void Scope::destroy()
{
    Scope* scope = this;
    while (scope) {
        // The parent has to be read before the delete, after which the scope's members are gone.
        Scope* parent = scope->m_parent;
        delete scope;
        scope = parent;
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
