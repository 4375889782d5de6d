// Scopes of the default semantic pass: variables with their types, global functions and the
// methods of types, each name with all its overloads, and the resolution of calls by the
// types of their arguments. Types are named by their index in the unit's instance types.
#pragma once

#include "base/cont/array.h"
#include "compiler/vsdk/itype.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class St_node;
class Type_list;
class Compilation_unit;

class Overloaded_function_type {
public:
    // One type index per parameter or argument, with three markers besides the indexes.
    class Parameter_set : public CONT::Array<std::int32_t> {
    public:
        enum Marker {
            NO_TYPE = -1,  // never equal to a real type when types are compared
            ANY_TYPE = -2, // as a declared parameter: matches every argument
            VARIADIC = -3  // as the last declared parameter: any number of further arguments
        };

        Parameter_set() {}
        // The result types (user values) of the children of `list`; empty for null.
        explicit Parameter_set(const St_node* list);
        // The `count` integers that follow.
        Parameter_set(int count, ...);

        // `this` is the declared side: its ANY_TYPE entries match anything, and a trailing
        // VARIADIC entry accepts any further entries of `other`.
        bool operator==(const Parameter_set& other) const;
        bool operator!=(const Parameter_set& other) const { return !(*this == other); }
        // Writes the entries to the log.
        void dump() const;
    };

    // One opaque value per declared parameter, handed to the caller with the chosen overload.
    class Parameter_set_qualifiers : public CONT::Array<std::int32_t> {
    public:
        Parameter_set_qualifiers() {}
        Parameter_set_qualifiers(int count, ...);
    };

    // Results of the lookups; return types are never negative.
    enum Result { NOT_FITTING = -1, NOT_FOUND = -2, AMBIGUOUS = -3 };

    // The name is not copied: it must outlive the object.
    Overloaded_function_type(const char* name, int return_type, const Parameter_set& parameters,
                             const Parameter_set_qualifiers& qualifiers);

    // Appends an overload; an equal one is appended all the same.
    void add_overload(int return_type, const Parameter_set& parameters,
                      const Parameter_set_qualifiers& qualifiers);
    // The return type of the best overload, or a Result. On success the arguments hold the
    // chosen overload's parameter types (unless it matched exactly) and `qualifiers` its
    // qualifiers; after a failure both may have changed.
    int lookup_overload(Parameter_set& arguments, Parameter_set_qualifiers& qualifiers,
                        const Type_list& types, bool allow_casts) const;

    typedef std::pair<int, CONT::Array<std::int32_t>> Candidate;
    // Whether every parameter type of `a` converts to the one of `b` at the same position.
    static bool first_is_more_specific(const Type_list& types, const Candidate& a,
                                       const Candidate& b);
    // "name(float, <Any>, ...) [Overloaded_function_type]", the types named by the unit's
    // instance types; without a unit every type index reads "<unknown>".
    static std::string get_signature(const Compilation_unit* unit, const char* name,
                                     const Parameter_set& parameters);
    static std::string get_signature(const Type_list& types, const char* name,
                                     const Parameter_set& parameters);

    const char* get_name() const { return m_name; }
    int get_overload_count() const { return static_cast<int>(m_starts.size()); }
    int get_return_type(int overload) const { return m_entries[start(overload)]; }
    // Copies of what the overload holds.
    Parameter_set get_parameters(int overload) const;
    Parameter_set_qualifiers get_qualifiers(int overload) const;

private:
    // An overload's entries from its start: the return type, the parameter count P, the
    // qualifier count Q, then P parameter types and Q qualifiers.
    enum { RETURN_TYPE, PARAMETER_COUNT, QUALIFIER_COUNT, HEADER };
    size_t start(int overload) const { return m_starts[static_cast<size_t>(overload)]; }
    const std::int32_t* parameters_of(size_t overload) const
    {
        return m_entries.data() + m_starts[overload] + HEADER;
    }
    size_t parameter_count(size_t overload) const
    {
        return static_cast<size_t>(m_entries[m_starts[overload] + PARAMETER_COUNT]);
    }
    void append_qualifiers(size_t overload, size_t argument_count,
                           Parameter_set_qualifiers& qualifiers) const;
    // The lookup itself, on arguments normalized already.
    int resolve(Parameter_set& arguments, Parameter_set_qualifiers& qualifiers,
                const Type_list& types, bool allow_casts) const;

    // A lookup's answer for one list of normalized arguments: a body calls the same operator
    // on the same types line after line, and each fresh answer walks hundreds of overloads.
    // The answer holds while the overloads stay as they are and the type list's positions
    // keep their meaning.
    struct Answer {
        std::uint64_t types_id;
        bool allow_casts;
        int result;
        std::vector<std::int32_t> asked;
        std::vector<std::int32_t> arguments;
        std::vector<std::int32_t> qualifiers;
    };
    // Enough for the argument lists a name meets in one unit; a name asked about with more
    // lists than this resolves the further ones afresh each time.
    enum { MAX_ANSWERS = 64 };
    const Answer* find_answer(const Parameter_set& arguments, const Type_list& types,
                              bool allow_casts) const;

    const char* m_name;
    // All overloads in one block: adding one appends to it and copies no set held before,
    // where an array of sets copied every set, one allocation each, whenever it grew, and an
    // operator gathers hundreds of overloads.
    std::vector<std::int32_t> m_entries;
    std::vector<std::uint32_t> m_starts;
    // Lookups are questions: remembering their answers changes nothing a caller sees.
    mutable std::vector<Answer> m_answers;
};

class Scope {
public:
    typedef Overloaded_function_type::Parameter_set Parameter_set;
    typedef Overloaded_function_type::Parameter_set_qualifiers Parameter_set_qualifiers;

    // An empty scope inside `parent`; null makes the outermost scope.
    explicit Scope(Scope* parent);
    // Copies are made by copy(), with the chain of enclosing scopes.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // Enters or replaces a variable; the type is not counted (the unit owns it). A null name
    // stands for the empty name.
    void add_variable(const char* name, VSDK::IType* type);
    VSDK::IType* lookup_var_type(const char* name, bool search_parents) const;

    // Nothing for a null name.
    void add_function(const char* name, int return_type, const Parameter_set& parameters,
                      const Parameter_set_qualifiers& qualifiers);
    // Nothing when either name is null.
    void add_method(const char* type_name, const char* method_name, int return_type,
                    const Parameter_set& parameters, const Parameter_set_qualifiers& qualifiers);

    // Without include_outermost the outermost scope is never searched.
    int lookup_function_type_without_casts(const Type_list& types, const char* name,
                                           Parameter_set& arguments,
                                           Parameter_set_qualifiers& qualifiers,
                                           bool include_outermost) const;
    int lookup_function_type_with_casts(const Type_list& types, const char* name,
                                        Parameter_set& arguments,
                                        Parameter_set_qualifiers& qualifiers,
                                        bool include_outermost) const;
    // Conversions are tried only after the lookup without them found the name but no fit.
    int lookup_function_type(const Type_list& types, const char* name, Parameter_set& arguments,
                             Parameter_set_qualifiers& qualifiers, bool allow_casts,
                             bool include_outermost) const;
    int lookup_method_type_without_casts(const char* type_name, const Type_list& types,
                                         const char* method_name, Parameter_set& arguments,
                                         Parameter_set_qualifiers& qualifiers) const;
    int lookup_method_type_with_casts(const char* type_name, const Type_list& types,
                                      const char* method_name, Parameter_set& arguments,
                                      Parameter_set_qualifiers& qualifiers) const;
    int lookup_method_type(const char* type_name, const Type_list& types,
                           const char* method_name, Parameter_set& arguments,
                           Parameter_set_qualifiers& qualifiers, bool allow_casts) const;

    // This scope's own variables, in no particular order.
    std::vector<std::pair<std::string, VSDK::IType*>> get_variables() const;

    // A copy of this scope's variables and functions (not its methods) inside a copy of the
    // whole chain of enclosing scopes; released with destroy().
    Scope* copy() const;
    // Deletes this scope and every enclosing scope.
    void destroy();

    Scope* get_parent() const { return m_parent; }

private:
    typedef std::unordered_map<std::string, Overloaded_function_type> Function_map;
    // The overloads of the method declared for the type in this scope itself, or null.
    const Overloaded_function_type* own_method(const char* type_name,
                                               const char* method_name) const;

    std::unordered_map<std::string, VSDK::IType*> m_variables;
    Function_map m_functions;
    // The set the last function entered joined: the library declares each name's overloads
    // one after another, so the next one mostly joins the same set without a hash or a key
    // string. The map's elements stay where they are while it grows.
    Function_map::value_type* m_last_added = nullptr;
    std::unordered_map<std::string, Function_map> m_methods;
    Scope* m_parent;
};

} // namespace SYNTAX_TREE
} // namespace QV
