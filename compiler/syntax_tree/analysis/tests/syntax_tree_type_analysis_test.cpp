// Conversions, overload ranking and its texts, forbidden shader types and inserted
// constructor calls.
#include "compiler/syntax_tree/analysis/syntax_tree_type_analysis.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using VSDK::IType;
using VSDK::IType_function;
using VSDK::ISyntax_tree;

// Exercises the type analysis directly, with types, definitions and syntax nodes built by hand
// instead of parsed from source. Every test makes its own Fixture, so no definition carries over
// from one test to the next. The overload() helper turns a parameter list into a function type, a
// declaration node and a table entry, and the overload tests pass the resulting definitions back
// to the analysis as candidates. The analysis is given the addresses of the unit, table, symbols
// and graph, so these members stay declared ahead of it. The remaining tests check conversions,
// forbidden shader types and the constructor calls the analysis inserts into a tree.
struct Fixture {
    Compilation_unit unit;
    Symbol_table symbols;
    Definition_table table;
    Call_graph graph;
    Type_analysis analysis{&unit, &table, &symbols, &graph, 3};
    std::vector<std::unique_ptr<St_node>> nodes;

    // Opens a scope before any test runs, so that overload() has one to enter its definitions in.
    Fixture() { table.enter_scope(nullptr); }
    IType* t(int handle) const { return analysis.builtin(handle); }

    // One overload of `name` with the given parameter types, all "in" unless listed.
    Definition* overload(const char* name, std::vector<IType*> parameters, int line,
                         int varargs = 0,
                         std::vector<IType_function::Mode> modes = {})
    {
        VSDK::Type_function* function = VSDK::Type_function::get_instance(t(Analysis::T_VOID), name);
        // A modes list shorter than the parameter list is fine: with two parameters and one mode,
        // the second parameter falls back to "in".
        for (size_t i = 0; i < parameters.size(); ++i)
            function->add_parameter(parameters[i], "p",
                                    i < modes.size() ? modes[i] : IType_function::MODE_IN, true);
        function->set_varargs(varargs);
        // The definition receives only a raw pointer, so this vector keeps the node alive for as
        // long as the fixture. These nodes get no children, which is why plain deletion is enough
        // here.
        nodes.emplace_back(new St_node(ISyntax_tree::FUNCTION_DECLARATION, "t.kv"));
        nodes.back()->set_line(line);
        Definition* definition = table.enter_definition(symbols.get_symbol(name), nodes.back().get());
        definition->type = function; // the definition keeps the new reference
        return definition;
    }
};

TEST(TypeConversion, Table)
{
    Fixture f;
    VSDK::Type_enum* e = VSDK::Type_enum::get_instance("E");
    // The arrays have different element types on purpose: int[3] to float[] needs both the element
    // conversion and the step from a sized to an unsized array. The opposite step, float[] to
    // float[3], is expected to fail.
    IType* sized_int = f.analysis.get_array_type(f.t(Analysis::T_INT), 3);
    IType* unsized_float = f.analysis.get_array_type(f.t(Analysis::T_FLOAT));
    // Scalars convert in the widening direction only, and vectors and matrices must also keep
    // their shape. The matrix rows reach further shapes by adding to the 2x2 handles, so they
    // depend on the float and double matrix handles running in the same order. The error type does
    // not convert even to itself.
    const struct {
        IType* from;
        IType* to;
        bool converts;
    } cases[] = {
        {f.t(Analysis::T_INT), f.t(Analysis::T_FLOAT), true},
        {f.t(Analysis::T_FLOAT), f.t(Analysis::T_INT), false},
        {f.t(Analysis::T_DOUBLE), f.t(Analysis::T_HALF), false},
        {f.t(Analysis::T_HALF), f.t(Analysis::T_DOUBLE), true},
        {f.t(Analysis::T_BOOL), f.t(Analysis::T_INT), true},
        {f.t(Analysis::T_FLOAT3), f.t(Analysis::T_DOUBLE3), true},
        {f.t(Analysis::T_FLOAT3), f.t(Analysis::T_FLOAT4), false},
        {f.t(Analysis::T_INT3), f.t(Analysis::T_FLOAT3), true},
        {f.t(Analysis::T_FLOAT2X2 + 1), f.t(Analysis::T_DOUBLE2X2 + 1), true},
        {f.t(Analysis::T_FLOAT2X2 + 1), f.t(Analysis::T_DOUBLE2X2 + 3), false},
        {f.t(Analysis::T_TEXTURE2D), f.t(Analysis::T_BOOL), true},
        {f.t(Analysis::T_BOOL), f.t(Analysis::T_TEXTURE2D), false},
        {f.t(Analysis::T_SHADER), f.t(Analysis::T_BOOL), true},
        {sized_int, unsized_float, true},
        {unsized_float, unsized_float, true},
        {unsized_float, f.analysis.get_array_type(f.t(Analysis::T_FLOAT), 3), false},
        {e, f.t(Analysis::T_INT), true},
        {f.t(Analysis::T_INT), e, false},
        {f.t(Analysis::T_COLOR), f.t(Analysis::T_FLOAT4), true},
        {f.t(Analysis::T_ERROR), f.t(Analysis::T_ERROR), false},
        {f.analysis.decorate_type(f.t(Analysis::T_INT), 2), f.t(Analysis::T_DOUBLE), true},
    };
    // All rows share one expectation, so the type names are appended to show which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(Type_analysis::test_conversion(c.from, c.to), c.converts)
            << c.from->get_name() << " to " << c.to->get_name();
    e->release();
}

TEST(TypeConversion, SmallTests)
{
    Fixture f;
    EXPECT_TRUE(Type_analysis::have_operator_bool(f.t(Analysis::T_BSDF)));
    EXPECT_FALSE(Type_analysis::have_operator_bool(f.t(Analysis::T_FLOAT)));
    EXPECT_TRUE(type_can_be_swizzled(f.t(Analysis::T_FLOAT)));
    EXPECT_TRUE(type_can_be_swizzled(f.t(Analysis::T_COLOR)));
    EXPECT_FALSE(type_can_be_swizzled(f.t(Analysis::T_STRING)));
    EXPECT_FALSE(type_can_be_swizzled(f.t(Analysis::T_FLOAT2X2)));
    // A size or element type without a vector form yields the error type, not null, as the size 5
    // and string cases show.
    EXPECT_EQ(f.analysis.get_vector_type(f.t(Analysis::T_FLOAT)->as_atomic(), 2),
              f.t(Analysis::T_FLOAT2));
    EXPECT_EQ(f.analysis.get_vector_type(f.t(Analysis::T_INT)->as_atomic(), 5),
              f.t(Analysis::T_ERROR));
    EXPECT_EQ(f.analysis.get_vector_type(f.t(Analysis::T_STRING)->as_atomic(), 3),
              f.t(Analysis::T_ERROR));
}

TEST(Overloads, Resolution)
{
    Fixture f;
    IType* i = f.t(Analysis::T_INT);
    IType* fl = f.t(Analysis::T_FLOAT);
    IType* d = f.t(Analysis::T_DOUBLE);
    VSDK::Type_enum* e = VSDK::Type_enum::get_instance("E");
    Definition* f_float = f.overload("a", {fl}, 1);
    Definition* f_double = f.overload("a", {d}, 2);
    // An int converts to both float and double. The float overload wins although it is listed
    // second, so the position in the candidate list does not decide.
    EXPECT_EQ(f.analysis.resolve_overload({f_double, f_float}, {i}),
              std::vector<Definition*>{f_float});
    EXPECT_EQ(f.analysis.evaluate_match(f_float->type->as_function(), {i}), 1);

    Definition* b1 = f.overload("b", {i, fl}, 3);
    Definition* b2 = f.overload("b", {fl, i}, 4);
    // For (int, int) each candidate matches one parameter exactly and converts the other, so
    // neither is better. Both come back, and the comparison also fixes their order as that of the
    // candidate list.
    EXPECT_EQ(f.analysis.resolve_overload({b2, b1}, {i, i}),
              (std::vector<Definition*>{b2, b1}));

    Definition* c_enum = f.overload("c", {e}, 5);
    Definition* c_int = f.overload("c", {i}, 6);
    // The enum overload is the expected winner for an int argument, although the conversion table
    // expects no way from int to E. The outcome therefore cannot be read off test_conversion
    // alone.
    EXPECT_EQ(f.analysis.resolve_overload({c_int, c_enum}, {i}),
              std::vector<Definition*>{c_enum});

    Definition* variadic = f.overload("v", {i}, 7, 1);
    // The two arguments beyond the single declared parameter do not make the match fail, because
    // the function has varargs. Without them, one surplus argument already gives -1, as the next
    // check shows.
    EXPECT_EQ(f.analysis.evaluate_match(variadic->type->as_function(), {i, fl, d}), 2);
    Definition* fixed = f.overload("w", {i}, 8);
    EXPECT_EQ(f.analysis.evaluate_match(fixed->type->as_function(), {i, i}), -1);
    // When nothing matches, the result is an empty list.
    EXPECT_TRUE(f.analysis.resolve_overload({fixed}, {fl, fl}).empty());
    // An out parameter takes no int for a float.
    Definition* out = f.overload("o", {fl}, 9, 0, {IType_function::MODE_OUT});
    // The same float parameter in mode "in" scored 1 for an int above, so it is the mode alone
    // that turns the result into -1.
    EXPECT_EQ(f.analysis.evaluate_match(out->type->as_function(), {i}), -1);
    // A string names a texture.
    Definition* texture = f.overload("t", {f.t(Analysis::T_TEXTURE2D)}, 10);
    EXPECT_EQ(f.analysis.evaluate_match(texture->type->as_function(), {f.t(Analysis::T_STRING)}),
              1);
    e->release();
}

TEST(Overloads, Texts)
{
    Fixture f;
    IType* i = f.t(Analysis::T_INT);
    IType* fl = f.t(Analysis::T_FLOAT);
    Symbol* name = f.symbols.get_symbol("f");
    // The signature is made from the argument types alone and shows no modes, unlike the candidate
    // list below.
    EXPECT_EQ(Type_analysis::get_signature(name, {i, f.t(Analysis::T_FLOAT3)}), "f(int, float3)");
    EXPECT_EQ(Type_analysis::get_signature(name, {}), "f()");
    Definition* a = f.overload("f", {i, fl}, 3, 0, {IType_function::MODE_IN, IType_function::MODE_INOUT});
    Definition* b = f.overload("f", {fl, i}, 4);
    // Without a node there is no position to print, so this candidate's text ends after its
    // parameter list. The fixture still owns the node.
    b->node = nullptr;
    // The comparison is exact, including the blanks before each newline.
    EXPECT_EQ(Type_analysis::dump_ambiguous_declarations({a, b}, name),
              "\ncandidates are:  \n  f(in int, inout float) declared at t.kv line 3   \n  f(in float, in int)");
}

// Ties are never broken by declaration order; thousands of overloads of one name, tied or
// not, are ranked without comparing every pair.
TEST(Overloads, ManyOverloadsOfOneName)
{
    Fixture f;
    IType* i = f.t(Analysis::T_INT);
    IType* fl = f.t(Analysis::T_FLOAT);
    IType* d = f.t(Analysis::T_DOUBLE);
    std::vector<Definition*> tied;
    // Even n gives (float, int) and odd n gives (int, float). For (int, int) every overload then
    // has one exact and one converted parameter, so all 10000 tie, and identical signatures are
    // not merged.
    for (int n = 0; n < 10000; ++n)
        tied.push_back(f.overload("g", {n % 2 ? i : fl, n % 2 ? fl : i}, n + 1));
    EXPECT_EQ(f.analysis.resolve_overload(tied, {i, i}).size(), 10000u);

    std::vector<Definition*> ranked;
    // Only number 7000 takes (float, float); the others take (double, float). Placing the winner
    // inside the list means that looking at just the first or last candidates would miss it.
    for (int n = 0; n < 10000; ++n)
        ranked.push_back(f.overload("h", {n == 7000 ? fl : d, fl}, n + 1));
    std::vector<Definition*> best = f.analysis.resolve_overload(ranked, {i, i});
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0], ranked[7000]);

    // A prototype and its body tie with each other; a better overload after them beats both.
    Definition* prototype = f.overload("k", {d}, 1);
    Definition* body = f.overload("k", {d}, 2);
    Definition* narrow = f.overload("k", {fl}, 3);
    EXPECT_EQ(f.analysis.resolve_overload({prototype, body, narrow}, {i}),
              std::vector<Definition*>{narrow});
}

TEST(ForbiddenTypes, InputsAndOutputs)
{
    Fixture f;
    IType* iterator = f.t(Analysis::T_LIGHT_ITERATOR);
    VSDK::Type_struct* holder = VSDK::Type_struct::get_instance("Holder");
    holder->add_field(f.t(Analysis::T_FLOAT), "x");
    holder->add_field(iterator, "it");
    VSDK::Type_struct* outer = VSDK::Type_struct::get_instance("Outer");
    outer->add_field(holder, "h");
    IType* unsized = f.analysis.get_array_type(f.t(Analysis::T_FLOAT));
    IType* samplers = f.analysis.get_array_type(f.t(Analysis::T_SAMPLERS), 2);
    // The result is the offending type itself, not the struct around it: the search goes from
    // Outer through Holder to the iterator field.
    EXPECT_EQ(Type_analysis::has_forbidden_output_type(outer), iterator);
    EXPECT_EQ(Type_analysis::has_forbidden_input_type(holder), iterator);
    // The two checks differ: an unsized array is refused as an output, where the array itself is
    // returned, but allowed as an input, where the result is null.
    EXPECT_EQ(Type_analysis::has_forbidden_output_type(unsized), unsized);
    EXPECT_EQ(Type_analysis::has_forbidden_input_type(unsized), nullptr);
    EXPECT_EQ(Type_analysis::has_forbidden_output_type(samplers), nullptr);
    EXPECT_EQ(Type_analysis::has_forbidden_input_type(f.t(Analysis::T_SAMPLERS)),
              f.t(Analysis::T_SAMPLERS));
    EXPECT_EQ(Type_analysis::has_forbidden_input_type(f.t(Analysis::T_RAY)), nullptr);
    EXPECT_EQ(Type_analysis::has_forbidden_input_type(f.t(Analysis::T_TRACE_OPTIONS)),
              f.t(Analysis::T_TRACE_OPTIONS));
    outer->release();
    holder->release();
}

TEST(InsertedNodes, ConstructorAndStateFunctionArguments)
{
    Fixture f;
    St_node* parent = new St_node(ISyntax_tree::CALL_ARGUMENTS, "t.kv");
    // Deletes the whole tree, including nodes inserted later, and does so even when an ASSERT
    // leaves the test early. The child must therefore not be freed separately.
    std::unique_ptr<St_node, void (*)(St_node*)> owner(parent, [](St_node* n) { n->delete_tree(); });
    St_node* child = new St_node(ISyntax_tree::INT_LITERAL_DEC, "t.kv", "1");
    child->set_line(4);
    parent->add_child(child);
    // The parent has one child, so index 1 is out of range. This refusal and the one for the error
    // type must leave the tree as it was, which the check of child 0 confirms.
    EXPECT_FALSE(f.analysis.insert_constructor(parent, 1, f.t(Analysis::T_FLOAT)));
    EXPECT_FALSE(f.analysis.insert_constructor(parent, 0, f.t(Analysis::T_ERROR)));
    EXPECT_EQ(parent->get_child(0), child);
    EXPECT_TRUE(f.analysis.insert_constructor(parent, 0, f.t(Analysis::T_FLOAT)));
    St_node* call = parent->get_child(0);
    ASSERT_EQ(call->get_node_type(), ISyntax_tree::CONSTRUCTOR_CALL);
    EXPECT_EQ(call->get_type(), f.t(Analysis::T_FLOAT));
    EXPECT_EQ(call->get_line(), 4);
    EXPECT_STREQ(node_text(call->get_child(0)), "float");
    EXPECT_EQ(call->get_child(1)->get_node_type(), ISyntax_tree::CALL_ARGUMENTS);
    EXPECT_EQ(call->get_child(1)->get_child(0), child);

    // The first round makes the third argument an int3, which needs a conversion to float3; the
    // second uses float3 throughout, so nothing should be inserted.
    for (bool integer : {true, false}) {
        St_node* reference = new St_node(ISyntax_tree::STATE_FUNCTION_REFERENCE, "t.kv");
        std::unique_ptr<St_node, void (*)(St_node*)> held(reference,
                                                          [](St_node* n) { n->delete_tree(); });
        int index = 15;
        reference->set_data(sizeof index, &index);
        St_node* arguments = new St_node(ISyntax_tree::CALL_ARGUMENTS, "t.kv");
        reference->add_child(arguments);
        for (int n = 0; n < 3; ++n) {
            St_node* argument = new St_node(ISyntax_tree::VARIABLE_ID, "t.kv", "v");
            argument->set_type(f.t(integer && n == 2 ? Analysis::T_INT3 : Analysis::T_FLOAT3));
            arguments->add_child(argument);
        }
        // The result is true in both rounds, so it does not tell whether a constructor was
        // inserted. The node type of the third argument does.
        EXPECT_TRUE(f.analysis.enforce_state_fcn_implicits(reference));
        EXPECT_EQ(arguments->get_child(2)->get_node_type() == ISyntax_tree::CONSTRUCTOR_CALL,
                  integer);
        index = 3;
        // Storing the changed index again is necessary, because the node is given the value
        // through set_data and the result has to depend on it: the same reference is now refused.
        reference->set_data(sizeof index, &index);
        EXPECT_FALSE(f.analysis.enforce_state_fcn_implicits(reference));
    }
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
