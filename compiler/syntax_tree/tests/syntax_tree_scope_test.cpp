/*
 * Checks how calls are matched to overloads at three levels: comparing parameter sets, choosing
 * inside one overloaded function, and searching a chain of scopes from the inside out. Parameter
 * sets hold positions in the fixture's type list, so a lookup needs the list they were made for.
 * It returns the result type's position or a marker such as NOT_FITTING, and on a fit it writes
 * the chosen parameter types and qualifiers back into the sets passed in. Tests that ask again
 * after a fit therefore start from fresh arguments. Variable lookup, snapshots and freeing of
 * scope chains are covered too.
 */
#include "compiler/syntax_tree/syntax_tree_scope.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;
typedef Overloaded_function_type Oft;
typedef Oft::Parameter_set Params;
typedef Oft::Parameter_set_qualifiers Quals;
// Markers that can stand in a set where a type position would: ANY accepts one argument of
// whatever type, VARIADIC accepts the rest of the arguments, even none, and NONE means that there
// is no type.
const int ANY = Params::ANY_TYPE;
const int VARIADIC = Params::VARIADIC;
const int NONE = Params::NO_TYPE;

std::vector<int> entries(const QV::CONT::Array<std::int32_t>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

// A unit's instance types: int, float, double, bool, an alias of float, String, and a second
// float3 object equal to the first.
class Scopes : public ::testing::Test {
protected:
    // The order matters in one place: the alias is built from types.get(FLOAT), so float must
    // already have its position in the list.
    Scopes()
    {
        add(Type_atomic::get_instance(IType_atomic::CODE_INT), &INT);
        add(Type_atomic::get_instance(IType_atomic::CODE_FLOAT), &FLOAT);
        add(Type_atomic::get_instance(IType_atomic::CODE_DOUBLE), &DOUBLE);
        add(Type_atomic::get_instance(IType_atomic::CODE_BOOL), &BOOL);
        add(Type_alias::get_instance(types.get(FLOAT), "Real", 0), &REAL);
        add(Type_atomic::get_instance(IType_atomic::CODE_STRING), &STRING);
        add(Type_vector::get_instance(IType_atomic::CODE_FLOAT, 3), &FLOAT3);
        // Made with new so that it is surely a second object; the tests need a type that is equal
        // to FLOAT3 but sits at another position.
        add(new Type_vector(IType_atomic::CODE_FLOAT, 3), &FLOAT3_TWIN);
        // Taken after the last add(), so it lies past the end of the list: with a count of 8 it is
        // 13.
        OUTSIDE = types.get_count() + 5;
    }
    // Stores the position the list gives the type and then drops the reference that came with
    // creating it. The order is needed, as releasing first could free the type before the list has
    // it.
    void add(IType* type, int* index)
    {
        *index = types.add(type);
        type->release();
    }

    Type_list types;
    int INT = -1, FLOAT = -1, DOUBLE = -1, BOOL = -1, REAL = -1, STRING = -1, FLOAT3 = -1,
        FLOAT3_TWIN = -1, OUTSIDE = -1;
};

// ---------------------------------------------------------------------------------------------
// Parameter sets

TEST_F(Scopes, parameter_sets_from_values_and_from_nodes)
{
    // The first number is the count of entries and not an entry itself: Params(3, 4, -2, 7) holds
    // 4, -2 and 7. It has to agree with the number of values that follow it.
    EXPECT_EQ(entries(Params(3, 4, -2, 7)), (std::vector<int>{4, -2, 7}));
    EXPECT_EQ(entries(Params(0)), std::vector<int>{});
    EXPECT_EQ(entries(Quals(2, 0, 1)), (std::vector<int>{0, 1}));
    EXPECT_EQ(entries(Params(static_cast<const St_node*>(nullptr))), std::vector<int>{});

    St_node* list = new St_node(ISyntax_tree::CALL_ARGUMENTS, "f.kvd");
    const int values[] = {2, -1, 5};
    for (int v : values) {
        St_node* child = new St_node(ISyntax_tree::VARIABLE_ID, "f.kvd", "x");
        child->set_user_value(v);
        list->add_child(child);
    }
    EXPECT_EQ(entries(Params(list)), (std::vector<int>{2, -1, 5}));
    list->delete_tree();
}

// The comparison has sides: the left set is the declaration, and ANY and VARIADIC work as
// wildcards there. {ANY, 2} equals {9, 2}, but {9, 2} does not equal {ANY, 2}. {1, VARIADIC}
// equals {1} as well as {1, 4, 4, 4, 4}, yet not the empty set, because the leading 1 still needs
// its partner.
TEST_F(Scopes, declared_side_equality)
{
    const struct {
        Params declared;
        Params other;
        bool equal;
    } cases[] = {
        {Params(2, 1, 2), Params(2, 1, 2), true},
        {Params(2, 1, 2), Params(2, 1, 3), false},
        {Params(2, 1, 2), Params(1, 1), false},
        {Params(2, 1, 2), Params(3, 1, 2, 2), false},
        {Params(0), Params(0), true},
        {Params(0), Params(1, 1), false},
        {Params(2, ANY, 2), Params(2, 9, 2), true},
        {Params(2, 9, 2), Params(2, ANY, 2), false},
        {Params(2, 1, VARIADIC), Params(1, 1), true},
        {Params(2, 1, VARIADIC), Params(2, 1, 4), true},
        {Params(2, 1, VARIADIC), Params(5, 1, 4, 4, 4, 4), true},
        {Params(2, 1, VARIADIC), Params(0), false},
        {Params(2, 1, VARIADIC), Params(2, 2, 1), false},
        {Params(1, VARIADIC), Params(0), true},
        {Params(1, VARIADIC), Params(3, 5, 6, 7), true},
        {Params(2, ANY, VARIADIC), Params(3, 5, 6, 7), true},
        {Params(2, NONE, 1), Params(2, NONE, 1), true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].declared == cases[i].other, cases[i].equal);
        EXPECT_EQ(cases[i].declared != cases[i].other, !cases[i].equal);
    }
}

TEST_F(Scopes, signature_text)
{
    EXPECT_EQ(Oft::get_signature(types, "f", Params(3, FLOAT, ANY, VARIADIC)),
              "f(float, <Any>, ...) [Overloaded_function_type]");
    EXPECT_EQ(Oft::get_signature(types, "g", Params(0)), "g() [Overloaded_function_type]");
    // NONE, the stray negative value and the position past the end all print as unknown, while the
    // alias prints its own name Real and not float.
    EXPECT_EQ(Oft::get_signature(types, "h", Params(4, NONE, -9, OUTSIDE, REAL)),
              "h(<unknown>, <unknown>, <unknown>, Real) [Overloaded_function_type]");
}

TEST_F(Scopes, signature_text_names_the_units_instance_types)
{
    Compilation_unit unit;
    unit.m_instance_types = types;
    EXPECT_EQ(Oft::get_signature(&unit, "f", Params(3, FLOAT, ANY, VARIADIC)),
              "f(float, <Any>, ...) [Overloaded_function_type]");
    EXPECT_EQ(Oft::get_signature(&unit, "h", Params(3, NONE, OUTSIDE, FLOAT3)),
              "h(<unknown>, <unknown>, float3) [Overloaded_function_type]");
    // Without a unit no index names a type; the markers keep their texts.
    EXPECT_EQ(Oft::get_signature(static_cast<const Compilation_unit*>(nullptr), "f",
                                 Params(4, FLOAT, ANY, NONE, VARIADIC)),
              "f(<unknown>, <Any>, <unknown>, ...) [Overloaded_function_type]");
}

// ---------------------------------------------------------------------------------------------
// Overload resolution

TEST_F(Scopes, variadic_overload_matches_calls_with_a_leading_float)
{
    // One qualifier belongs to the float and one to the variadic marker. The variadic part comes
    // after a float, so an empty call and a leading double do not fit, the latter even with
    // conversions allowed.
    Oft f("f", INT, Params(2, FLOAT, VARIADIC), Quals(2, 1, 0));
    const struct {
        Params arguments;
        int result;
    } cases[] = {
        {Params(1, FLOAT), INT},
        {Params(2, FLOAT, INT), INT},
        {Params(5, FLOAT, INT, BOOL, STRING, DOUBLE), INT},
        {Params(0), Oft::NOT_FITTING},
        {Params(1, DOUBLE), Oft::NOT_FITTING},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        Params arguments = cases[i].arguments;
        // The 77 is there to be overwritten; a fit that merely appended its qualifiers would leave
        // it in front.
        Quals qualifiers(1, 77);
        EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), cases[i].result);
        if (cases[i].result >= 0) {
            // One qualifier per argument, 0 beyond the declared ones.
            std::vector<int> expected(arguments.size(), 0);
            // For the call with five arguments this gives 1, 0, 0, 0, 0. Index 0 exists because
            // the fitting calls each have an argument.
            expected[0] = 1;
            EXPECT_EQ(entries(qualifiers), expected);
            EXPECT_EQ(entries(arguments), entries(cases[i].arguments));
        }
    }
}

TEST_F(Scopes, any_parameter_matches_only_exactly)
{
    Oft f("f", BOOL, Params(1, ANY), Quals(1, 0));
    Params arguments(1, STRING);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, false), BOOL);
    EXPECT_EQ(entries(arguments), std::vector<int>{STRING});

    // Two parameters: the exact phase fails on the second, and the later phases never take
    // the any marker for a match.
    Oft g("g", BOOL, Params(2, ANY, INT), Quals(0));
    Params mixed(2, STRING, FLOAT);
    EXPECT_EQ(g.lookup_overload(mixed, qualifiers, types, true), Oft::NOT_FITTING);
}

// All three overloads accept a float exactly. The one given to the constructor counts as the
// first, so its result INT and its qualifier 1 are returned; neither the same signature nor the
// ANY overload, both added later, changes that.
TEST_F(Scopes, first_overload_wins_among_exact_matches)
{
    Oft f("f", INT, Params(1, FLOAT), Quals(1, 1));
    f.add_overload(DOUBLE, Params(1, FLOAT), Quals(1, 2));
    f.add_overload(BOOL, Params(1, ANY), Quals(1, 3));
    EXPECT_EQ(f.get_overload_count(), 3);
    Params arguments(1, FLOAT);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, false), INT);
    EXPECT_EQ(entries(qualifiers), std::vector<int>{1});
}

TEST_F(Scopes, alias_argument_matches_exactly_after_normalisation)
{
    Oft f("f", INT, Params(1, FLOAT), Quals(0));
    Params arguments(1, REAL);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, false), INT);
    EXPECT_EQ(entries(arguments), std::vector<int>{FLOAT});
}

TEST_F(Scopes, equal_types_match_and_rewrite_the_arguments)
{
    // The two float3 objects sit at different positions, so a match needs the types compared and
    // not just the numbers.
    Oft f("f", INT, Params(1, FLOAT3), Quals(1, 4));
    Params arguments(1, FLOAT3_TWIN);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, false), INT);
    EXPECT_EQ(entries(arguments), std::vector<int>{FLOAT3});
    EXPECT_EQ(entries(qualifiers), std::vector<int>{4});

    Oft empty("e", BOOL, Params(0), Quals(0));
    Params none;
    EXPECT_EQ(empty.lookup_overload(none, qualifiers, types, false), BOOL);
}

// A value that names no type leads to a miss rather than an error, and the miss leaves the
// arguments as they came, even with conversions allowed.
TEST_F(Scopes, unknown_arguments_never_match_by_type)
{
    Oft f("f", INT, Params(1, FLOAT), Quals(0));
    const int bad[] = {NONE, OUTSIDE, -9};
    for (int argument : bad) {
        SCOPED_TRACE(argument);
        Params arguments(1, argument);
        Quals qualifiers;
        EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), Oft::NOT_FITTING);
        EXPECT_EQ(entries(arguments), std::vector<int>{argument});
    }
    // No type on either side is not equal, even to itself.
    Oft g("g", INT, Params(2, NONE, INT), Quals(0));
    // The second entry differs from the declaration, which rules out the plain comparison of sets,
    // where NONE does equal NONE; the lookup then has to compare by type.
    Params two(2, NONE, FLOAT);
    Quals qualifiers;
    EXPECT_EQ(g.lookup_overload(two, qualifiers, types, true), Oft::NOT_FITTING);
}

// An int converts to float and to double. Float converts to double but not the other way round, so
// the float overload is the more specific one and wins. The first call, without conversions,
// misses and leaves the arguments alone, which is why the second can use them again.
TEST_F(Scopes, most_specific_conversion_wins)
{
    Oft f("f", STRING, Params(1, DOUBLE), Quals(1, 2));
    f.add_overload(BOOL, Params(1, FLOAT), Quals(1, 1));
    Params arguments(1, INT);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, false), Oft::NOT_FITTING);
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), BOOL);
    EXPECT_EQ(entries(arguments), std::vector<int>{FLOAT});
    EXPECT_EQ(entries(qualifiers), std::vector<int>{1});

    // The order of the overloads does not matter.
    Oft g("g", BOOL, Params(1, FLOAT), Quals(0));
    g.add_overload(STRING, Params(1, DOUBLE), Quals(0));
    Params again(1, INT);
    EXPECT_EQ(g.lookup_overload(again, qualifiers, types, true), BOOL);
}

// Each lookup asked twice: the second answer, remembered, is the first one.
TEST_F(Scopes, a_repeated_lookup_answers_as_the_first_did)
{
    Oft f("f", STRING, Params(1, DOUBLE), Quals(1, 2));
    f.add_overload(BOOL, Params(1, FLOAT), Quals(1, 1));
    f.add_overload(INT, Params(2, FLOAT3, ANY), Quals(2, 3, 4));
    f.add_overload(DOUBLE, Params(2, FLOAT, INT), Quals(0));
    f.add_overload(STRING, Params(2, INT, FLOAT), Quals(0));
    // A row gives the question, the expected result and the sets expected afterwards. The single
    // INT stands once without and once with conversions, giving NOT_FITTING and BOOL, so a
    // remembered answer must not be reused across that flag.
    const struct {
        std::vector<int> arguments;
        bool casts;
        int result;
        std::vector<int> chosen;
        std::vector<int> qualifiers;
    } rows[] = {
        {{FLOAT}, false, BOOL, {FLOAT}, {1}},
        {{REAL}, false, BOOL, {FLOAT}, {1}},
        {{INT}, false, Oft::NOT_FITTING, {INT}, {}},
        {{INT}, true, BOOL, {FLOAT}, {1}},
        {{FLOAT3_TWIN, STRING}, false, INT, {FLOAT3, STRING}, {3, 4}},
        {{INT, INT}, true, Oft::AMBIGUOUS, {INT, INT}, {}},
        {{STRING, STRING, STRING}, true, Oft::NOT_FITTING, {STRING, STRING, STRING}, {}},
    };
    for (const auto& row : rows)
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << "row " << (&row - rows) << ", round " << round);
            // Built anew in each round, because a fit rewrites the set: with INT turned into FLOAT
            // the second round would ask another question.
            Params arguments;
            for (int argument : row.arguments)
                arguments.append(argument);
            // The 99 has to be gone afterwards in all rows; a miss or an ambiguity leaves an empty
            // set of qualifiers.
            Quals qualifiers(1, 99);
            EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, row.casts), row.result);
            if (row.result >= 0) {
                EXPECT_EQ(entries(arguments), row.chosen);
            }
            EXPECT_EQ(entries(qualifiers), row.qualifiers);
        }
}

TEST_F(Scopes, a_remembered_answer_goes_when_an_overload_is_added_or_the_types_change)
{
    const Type_list original = types;
    Oft f("f", STRING, Params(1, DOUBLE), Quals(1, 2));
    Params arguments(1, INT);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), STRING);
    f.add_overload(BOOL, Params(1, FLOAT), Quals(1, 5));
    // The fit above rewrote the argument to DOUBLE, so it is set back to INT to ask the same
    // question again.
    arguments = Params(1, INT);
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), BOOL);
    EXPECT_EQ(entries(qualifiers), std::vector<int>{5});

    // The position of int comes to hold a string, which converts to neither.
    Type_list other;
    for (int k = 0; k < original.get_count(); ++k)
        other.add(original.get(k == INT ? STRING : k));
    // The lookup gets the same list object as before with other contents, so an answer kept by the
    // object's address alone would be stale.
    types = other;
    arguments = Params(1, INT);
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), Oft::NOT_FITTING);
    types = original;
    arguments = Params(1, INT);
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), BOOL);
    types.clear();
    arguments = Params(1, INT);
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), Oft::NOT_FITTING);
}

// For (INT, INT) the first overload converts the first argument and the second overload the
// second. Each is better in one place and worse in the other, so neither is more specific.
TEST_F(Scopes, crossed_conversions_are_ambiguous)
{
    Oft f("f", BOOL, Params(2, FLOAT, INT), Quals(0));
    f.add_overload(STRING, Params(2, INT, FLOAT), Quals(0));
    Params arguments(2, INT, INT);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), Oft::AMBIGUOUS);
}

TEST_F(Scopes, a_parameter_kept_as_it_is_needs_no_conversion)
{
    // String converts to nothing, but it fits itself at its position.
    Oft f("f", BOOL, Params(2, STRING, DOUBLE), Quals(0));
    Params arguments(2, STRING, INT);
    Quals qualifiers;
    EXPECT_EQ(f.lookup_overload(arguments, qualifiers, types, true), BOOL);
    EXPECT_EQ(entries(arguments), (std::vector<int>{STRING, DOUBLE}));
    Params wrong(2, BOOL, INT);
    EXPECT_EQ(f.lookup_overload(wrong, qualifiers, types, true), Oft::NOT_FITTING);
}

// One candidate is more specific when each of its entries fits the entry of the other at the same
// place. Float fits double but not the reverse; the mixed one fails on its string alone, and two
// empty sets pass because there is no entry to fail.
TEST_F(Scopes, more_specific)
{
    Oft::Candidate to_float(0, Params(2, FLOAT, FLOAT));
    Oft::Candidate to_double(1, Params(2, DOUBLE, DOUBLE));
    Oft::Candidate mixed(2, Params(2, FLOAT, STRING));
    Oft::Candidate empty(3, Params(0));
    EXPECT_TRUE(Oft::first_is_more_specific(types, to_float, to_double));
    EXPECT_FALSE(Oft::first_is_more_specific(types, to_double, to_float));
    EXPECT_FALSE(Oft::first_is_more_specific(types, mixed, to_double));
    EXPECT_TRUE(Oft::first_is_more_specific(types, empty, empty));
}

TEST_F(Scopes, copies_are_deep_and_share_the_name)
{
    const char* name = "f";
    Oft f(name, INT, Params(1, FLOAT), Quals(1, 1));
    Oft copy = f;
    copy.add_overload(BOOL, Params(1, DOUBLE), Quals(1, 2));
    EXPECT_EQ(f.get_overload_count(), 1);
    EXPECT_EQ(copy.get_overload_count(), 2);
    // On two const char pointers this compares addresses: the copy keeps the same pointer, so the
    // name's storage has to outlive both objects.
    EXPECT_EQ(copy.get_name(), name);
    // Assignment replaces the overloads instead of adding to them: f had 1 and the copy 2, and f
    // ends with 2.
    f = copy;
    EXPECT_EQ(f.get_overload_count(), 2);
    EXPECT_EQ(entries(f.get_parameters(1)), std::vector<int>{DOUBLE});
    EXPECT_EQ(entries(f.get_qualifiers(1)), std::vector<int>{2});
}

// ---------------------------------------------------------------------------------------------
// Variables

TEST_F(Scopes, variables)
{
    Scope outer(nullptr);
    Scope inner(&outer);
    IType* f = types.get(FLOAT);
    IType* i = types.get(INT);
    outer.add_variable("x", f);
    // A null name is treated as the empty name, so this entry is found through null and through ""
    // alike.
    outer.add_variable(nullptr, i);
    inner.add_variable("y", i);
    EXPECT_EQ(inner.lookup_var_type("y", false), i);
    EXPECT_EQ(inner.lookup_var_type("x", false), nullptr);
    EXPECT_EQ(inner.lookup_var_type("x", true), f);
    EXPECT_EQ(inner.lookup_var_type("z", true), nullptr);
    EXPECT_EQ(inner.lookup_var_type(nullptr, true), i);
    EXPECT_EQ(outer.lookup_var_type("", false), i);
    inner.add_variable("x", i);
    EXPECT_EQ(inner.lookup_var_type("x", true), i);
    // An existing name is replaced.
    inner.add_variable("y", f);
    EXPECT_EQ(inner.lookup_var_type("y", false), f);
    auto variables = inner.get_variables();
    std::sort(variables.begin(), variables.end());
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables[0].first, "x");
    EXPECT_EQ(variables[1].first, "y");
    EXPECT_EQ(variables[1].second, f);
}

// ---------------------------------------------------------------------------------------------
// Function lookups

class Scope_chain : public Scopes {
protected:
    // The three scopes must be declared from the outside in, as middle and inner take the address
    // of the scope above them while being constructed.
    Scope outermost{nullptr};
    Scope middle{&outermost};
    Scope inner{&middle};

    // Takes the arguments by value, so a rewrite by the lookup stays in this helper and the
    // caller's set is unaffected. Tests that look at rewritten sets call the scope directly.
    int without(const Scope& s, const char* name, Params arguments, bool include_outermost)
    {
        Quals q;
        return s.lookup_function_type_without_casts(types, name, arguments, q, include_outermost);
    }
    int with(const Scope& s, const char* name, Params arguments, bool include_outermost)
    {
        Quals q;
        return s.lookup_function_type_with_casts(types, name, arguments, q, include_outermost);
    }
    int lookup(const Scope& s, const char* name, Params arguments, bool casts, bool outer)
    {
        Quals q;
        return s.lookup_function_type(types, name, arguments, q, casts, outer);
    }
};

TEST_F(Scope_chain, names_missing_or_unknown)
{
    inner.add_function(nullptr, INT, Params(0), Quals(0));
    EXPECT_EQ(without(inner, nullptr, Params(0), true), Oft::NOT_FOUND);
    EXPECT_EQ(with(inner, nullptr, Params(0), true), Oft::NOT_FOUND);
    EXPECT_EQ(without(inner, "f", Params(0), true), Oft::NOT_FOUND);
    EXPECT_EQ(with(inner, "f", Params(0), true), Oft::NOT_FOUND);
    EXPECT_EQ(lookup(inner, "f", Params(0), true, true), Oft::NOT_FOUND);
}

TEST_F(Scope_chain, overloads_of_one_name_collect_in_a_scope)
{
    inner.add_function("f", INT, Params(1, INT), Quals(0));
    inner.add_function("f", BOOL, Params(1, STRING), Quals(0));
    EXPECT_EQ(without(inner, "f", Params(1, INT), false), INT);
    EXPECT_EQ(without(inner, "f", Params(1, STRING), false), BOOL);
    // NOT_FITTING says that the name is known but no overload accepts the call; NOT_FOUND would
    // mean that the name is unknown.
    EXPECT_EQ(without(inner, "f", Params(1, DOUBLE), false), Oft::NOT_FITTING);
}

TEST_F(Scope_chain, without_include_outermost_the_outermost_scope_is_never_searched)
{
    outermost.add_function("f", INT, Params(1, FLOAT), Quals(0));
    middle.add_function("g", BOOL, Params(1, FLOAT), Quals(0));
    EXPECT_EQ(without(middle, "f", Params(1, FLOAT), false), Oft::NOT_FOUND);
    EXPECT_EQ(with(middle, "f", Params(1, INT), false), Oft::NOT_FOUND);
    EXPECT_EQ(without(inner, "f", Params(1, FLOAT), false), Oft::NOT_FOUND);
    EXPECT_EQ(without(inner, "g", Params(1, FLOAT), false), BOOL);
    EXPECT_EQ(without(inner, "f", Params(1, FLOAT), true), INT);
    EXPECT_EQ(without(outermost, "f", Params(1, FLOAT), false), INT);
}

// After a miss the outer scopes get their chance, while an inner fit is final: float is taken from
// the middle scope, double from the outermost, and string fits neither.
TEST_F(Scope_chain, without_casts_an_inner_fit_wins_and_outer_results_replace_misses)
{
    middle.add_function("f", INT, Params(1, FLOAT), Quals(0));
    outermost.add_function("f", BOOL, Params(1, DOUBLE), Quals(0));
    outermost.add_function("h", BOOL, Params(1, DOUBLE), Quals(0));
    EXPECT_EQ(without(inner, "f", Params(1, FLOAT), true), INT);
    EXPECT_EQ(without(inner, "f", Params(1, DOUBLE), true), BOOL);
    EXPECT_EQ(without(inner, "f", Params(1, STRING), true), Oft::NOT_FITTING);
    // Known here but not fitting, unknown further out: the name is known.
    middle.add_function("k", INT, Params(1, FLOAT), Quals(0));
    EXPECT_EQ(without(inner, "k", Params(1, STRING), true), Oft::NOT_FITTING);
    EXPECT_EQ(without(inner, "h", Params(1, STRING), true), Oft::NOT_FITTING);
}

// With conversions an inner fit does not settle the search. In the middle scope int becomes float,
// and the outermost overload accepts it as double, so two scopes fit and neither wins, unlike in
// the lookup without casts, where the inner fit counts.
TEST_F(Scope_chain, with_casts_fits_in_two_scopes_are_ambiguous)
{
    middle.add_function("f", INT, Params(1, FLOAT), Quals(1, 1));
    EXPECT_EQ(with(middle, "f", Params(1, INT), true), INT);
    outermost.add_function("f", BOOL, Params(1, DOUBLE), Quals(0));
    EXPECT_EQ(with(middle, "f", Params(1, INT), true), Oft::AMBIGUOUS);
    // Without the outermost scope the middle one decides alone.
    EXPECT_EQ(with(inner, "f", Params(1, INT), false), INT);
}

TEST_F(Scope_chain, with_casts_an_ambiguity_anywhere_is_final)
{
    middle.add_function("f", BOOL, Params(2, FLOAT, INT), Quals(0));
    middle.add_function("f", STRING, Params(2, INT, FLOAT), Quals(0));
    EXPECT_EQ(with(inner, "f", Params(2, INT, INT), true), Oft::AMBIGUOUS);
    outermost.add_function("g", BOOL, Params(2, FLOAT, INT), Quals(0));
    outermost.add_function("g", STRING, Params(2, INT, FLOAT), Quals(0));
    inner.add_function("g", INT, Params(2, STRING, STRING), Quals(0));
    // The inner scope knows g but cannot fit two ints to strings; the ambiguity further out is
    // then the answer, not NOT_FITTING.
    EXPECT_EQ(with(inner, "g", Params(2, INT, INT), true), Oft::AMBIGUOUS);
}

TEST_F(Scope_chain, with_casts_outer_scopes_see_the_arguments_as_an_inner_fit_rewrote_them)
{
    // The inner fit rewrites int to float; float fits the outer double overload as well.
    middle.add_function("f", INT, Params(1, FLOAT), Quals(0));
    outermost.add_function("f", BOOL, Params(1, DOUBLE), Quals(0));
    EXPECT_EQ(with(middle, "f", Params(1, INT), true), Oft::AMBIGUOUS);
    // Rewritten to double, the arguments no longer fit the outer float and int overloads, so
    // the inner fit stands.
    middle.add_function("g", INT, Params(2, DOUBLE, DOUBLE), Quals(0));
    outermost.add_function("g", BOOL, Params(2, FLOAT, INT), Quals(0));
    outermost.add_function("g", STRING, Params(2, INT, FLOAT), Quals(0));
    EXPECT_EQ(with(middle, "g", Params(2, INT, INT), true), INT);
}

TEST_F(Scope_chain, with_casts_an_outer_fit_serves_when_nothing_fits_here)
{
    middle.add_function("f", INT, Params(1, STRING), Quals(0));
    outermost.add_function("f", BOOL, Params(1, DOUBLE), Quals(1, 5));
    Params arguments(1, INT);
    Quals qualifiers;
    EXPECT_EQ(middle.lookup_function_type_with_casts(types, "f", arguments, qualifiers, true),
              BOOL);
    EXPECT_EQ(entries(arguments), std::vector<int>{DOUBLE});
    EXPECT_EQ(entries(qualifiers), std::vector<int>{5});
    // Nothing fits anywhere.
    EXPECT_EQ(with(middle, "f", Params(1, BOOL), true), BOOL);
    // Float3 converts to neither string nor double. The bool in the call before does convert to
    // double and takes the outer overload.
    EXPECT_EQ(with(middle, "f", Params(1, FLOAT3), true), Oft::NOT_FITTING);
}

// The outer overload wants two arguments and misses. That miss must neither replace the inner
// result nor undo the rewritten arguments and qualifiers.
TEST_F(Scope_chain, with_casts_a_fit_here_stands_when_the_outer_scope_only_knows_the_name)
{
    middle.add_function("f", INT, Params(1, DOUBLE), Quals(1, 3));
    outermost.add_function("f", BOOL, Params(2, INT, INT), Quals(0));
    Params arguments(1, FLOAT);
    Quals qualifiers;
    EXPECT_EQ(middle.lookup_function_type_with_casts(types, "f", arguments, qualifiers, true),
              INT);
    EXPECT_EQ(entries(arguments), std::vector<int>{DOUBLE});
    EXPECT_EQ(entries(qualifiers), std::vector<int>{3});
    Quals q;
    Params again(1, FLOAT);
    EXPECT_EQ(middle.lookup_function_type(types, "f", again, q, true, true), INT);
}

TEST_F(Scope_chain, with_casts_an_inner_fit_stands_when_the_outer_scope_lacks_the_name)
{
    middle.add_function("f", INT, Params(1, DOUBLE), Quals(0));
    EXPECT_EQ(with(inner, "f", Params(1, FLOAT), true), INT);
}

// A fit without conversions or an unknown name is final in lookup_function_type(). A known name
// that does not fit leads to the second search, and then just if the caller allows casts.
TEST_F(Scope_chain, conversions_are_tried_only_after_a_known_name_failed_to_fit)
{
    middle.add_function("f", INT, Params(1, DOUBLE), Quals(0));
    EXPECT_EQ(lookup(middle, "f", Params(1, FLOAT), false, true), Oft::NOT_FITTING);
    EXPECT_EQ(lookup(middle, "f", Params(1, FLOAT), true, true), INT);
    EXPECT_EQ(lookup(middle, "g", Params(1, FLOAT), true, true), Oft::NOT_FOUND);
    EXPECT_EQ(lookup(middle, "f", Params(1, DOUBLE), false, true), INT);
}

// ---------------------------------------------------------------------------------------------
// Method lookups

TEST_F(Scope_chain, methods_of_a_type_unknown_everywhere)
{
    Quals q;
    Params a(0);
    EXPECT_EQ(inner.lookup_method_type_without_casts("Ray", types, "m", a, q), Oft::NOT_FOUND);
    // An inner scope answers NOT_FITTING here, while the outermost one reports NOT_FOUND itself.
    // The combined lookup below still says NOT_FOUND, the answer of the search without casts.
    EXPECT_EQ(inner.lookup_method_type_with_casts("Ray", types, "m", a, q), Oft::NOT_FITTING);
    EXPECT_EQ(outermost.lookup_method_type_with_casts("Ray", types, "m", a, q), Oft::NOT_FOUND);
    EXPECT_EQ(inner.lookup_method_type("Ray", types, "m", a, q, true), Oft::NOT_FOUND);
    EXPECT_EQ(inner.lookup_method_type(nullptr, types, "m", a, q, true), Oft::NOT_FOUND);
    EXPECT_EQ(inner.lookup_method_type_with_casts("Ray", types, nullptr, a, q), Oft::NOT_FOUND);
}

TEST_F(Scope_chain, methods_are_found_in_enclosing_scopes)
{
    outermost.add_method("Ray", "scale", FLOAT, Params(1, FLOAT), Quals(1, 1));
    outermost.add_method("Ray", "scale", DOUBLE, Params(1, DOUBLE), Quals(0));
    outermost.add_method(nullptr, "scale", INT, Params(0), Quals(0));
    outermost.add_method("Ray", nullptr, INT, Params(0), Quals(0));
    Quals q;
    Params a(1, FLOAT);
    EXPECT_EQ(inner.lookup_method_type_without_casts("Ray", types, "scale", a, q), FLOAT);
    EXPECT_EQ(entries(q), std::vector<int>{1});
    Params b(1, INT);
    EXPECT_EQ(inner.lookup_method_type_without_casts("Ray", types, "scale", b, q),
              Oft::NOT_FITTING);
    // The miss above left b unchanged, so it can be used again. Both overloads accept an int by
    // conversion, and float wins over double.
    EXPECT_EQ(inner.lookup_method_type("Ray", types, "scale", b, q, true), FLOAT);
    EXPECT_EQ(entries(b), std::vector<int>{FLOAT});
    Params c(1, INT);
    EXPECT_EQ(inner.lookup_method_type("Ray", types, "scale", c, q, false), Oft::NOT_FITTING);
    // Another method of the same type.
    Params d(0);
    EXPECT_EQ(inner.lookup_method_type_without_casts("Ray", types, "other", d, q),
              Oft::NOT_FOUND);
}

TEST_F(Scope_chain, method_results_of_inner_and_outer_scopes)
{
    middle.add_method("T", "m", INT, Params(1, STRING), Quals(0));
    outermost.add_method("T", "m", BOOL, Params(1, DOUBLE), Quals(0));
    Quals q;
    Params exact(1, STRING);
    EXPECT_EQ(inner.lookup_method_type_without_casts("T", types, "m", exact, q), INT);
    Params outer(1, DOUBLE);
    EXPECT_EQ(inner.lookup_method_type_without_casts("T", types, "m", outer, q), BOOL);
    Params none(1, FLOAT3);
    EXPECT_EQ(middle.lookup_method_type_without_casts("T", types, "m", none, q),
              Oft::NOT_FITTING);
    EXPECT_EQ(middle.lookup_method_type_with_casts("T", types, "m", none, q), Oft::NOT_FITTING);
    Params cast(1, FLOAT);
    EXPECT_EQ(middle.lookup_method_type_with_casts("T", types, "m", cast, q), BOOL);
    // The outermost scope alone answers with its own result.
    Params alone(1, FLOAT3);
    EXPECT_EQ(outermost.lookup_method_type_without_casts("T", types, "m", alone, q),
              Oft::NOT_FITTING);
    outermost.add_method("U", "n", BOOL, Params(2, FLOAT, INT), Quals(0));
    outermost.add_method("U", "n", STRING, Params(2, INT, FLOAT), Quals(0));
    Params crossed(2, INT, INT);
    EXPECT_EQ(outermost.lookup_method_type_with_casts("U", types, "n", crossed, q),
              Oft::AMBIGUOUS);
    Params crossed_inner(2, INT, INT);
    // Seen from an inner scope the ambiguity comes back as NOT_FITTING, unlike for plain
    // functions, where AMBIGUOUS passes through the scopes unchanged. A caller cannot tell the two
    // cases apart from this result.
    EXPECT_EQ(inner.lookup_method_type_with_casts("U", types, "n", crossed_inner, q),
              Oft::NOT_FITTING);
}

// ---------------------------------------------------------------------------------------------
// Snapshots

TEST_F(Scope_chain, copy_duplicates_variables_and_functions_of_the_whole_chain)
{
    IType* f = types.get(FLOAT);
    IType* i = types.get(INT);
    outermost.add_variable("g", i);
    outermost.add_function("global", INT, Params(1, FLOAT), Quals(0));
    outermost.add_method("Ray", "scale", FLOAT, Params(1, FLOAT), Quals(0));
    middle.add_variable("x", f);
    middle.add_function("f", BOOL, Params(1, INT), Quals(0));
    inner.add_method("Ray", "shift", FLOAT, Params(1, FLOAT), Quals(0));

    // copy() builds a second chain of the same depth: the checks below find three levels, with a
    // parent that is not the original middle scope. The variables' type pointers are the same as
    // in the original; the types are not duplicated.
    Scope* snapshot = inner.copy();
    ASSERT_NE(snapshot->get_parent(), &middle);
    ASSERT_NE(snapshot->get_parent(), nullptr);
    ASSERT_NE(snapshot->get_parent()->get_parent(), nullptr);
    EXPECT_EQ(snapshot->get_parent()->get_parent()->get_parent(), nullptr);
    EXPECT_EQ(snapshot->lookup_var_type("x", true), f);
    EXPECT_EQ(snapshot->lookup_var_type("g", true), i);
    Quals q;
    Params a(1, INT);
    EXPECT_EQ(snapshot->lookup_function_type(types, "f", a, q, false, false), BOOL);
    Params b(1, FLOAT);
    EXPECT_EQ(snapshot->lookup_function_type(types, "global", b, q, false, true), INT);
    Params c(1, FLOAT);
    // Methods are not carried over: the inner shift and the outermost scale are both unknown in
    // the snapshot.
    EXPECT_EQ(snapshot->lookup_method_type("Ray", types, "shift", c, q, true), Oft::NOT_FOUND);
    EXPECT_EQ(snapshot->lookup_method_type("Ray", types, "scale", c, q, true), Oft::NOT_FOUND);

    // The copy is independent of the original chain.
    middle.add_variable("late", f);
    EXPECT_EQ(snapshot->lookup_var_type("late", true), nullptr);
    snapshot->get_parent()->add_variable("only_copy", i);
    EXPECT_EQ(inner.lookup_var_type("only_copy", true), nullptr);
    snapshot->destroy();
}

TEST_F(Scopes, destroy_frees_a_chain_made_on_the_heap)
{
    Scope* outer = new Scope(nullptr);
    Scope* mid = new Scope(outer);
    Scope* leaf = new Scope(mid);
    leaf->add_function("f", INT, Params(0), Quals(0));
    // One call on the innermost scope gives back its parents as well, so outer and mid must not be
    // used or deleted afterwards. Scopes that are members of a fixture must not go through
    // destroy().
    leaf->destroy();
}

} // namespace
