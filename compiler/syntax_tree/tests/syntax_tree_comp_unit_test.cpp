/*
 * Tests the syntax tree's compilation unit: its reference counts, imports, scopes and
 * declarations, messages, type tables, shader records, copies and the objects it creates for
 * callers. Some tests fill a unit by calling its methods directly; others build a tree from small
 * node helpers, hand it to a unit and run Tree_traverser_prepass, which turns the tree into the
 * records that are then checked. Units refer to one another through counted import entries, so the
 * order in which units are declared, released and cleared is part of the tests. Builtin types come
 * from mod_syntax_tree, and the tests that use them hold a Module_scope for their whole run.
 */
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/kvd_node_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;
using VSDK::IType;
using VSDK::IType_atomic;

// Googletest builds a new fixture object for each test, so a test starts with its own module scope
// and inherits nothing from the one before it.
class Unit_test : public ::testing::Test {
protected:
    // The tests compare the result by pointer and do not release it, so two lookups of one name
    // have to give the same object.
    IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }
    Module_scope module;
};

TEST_F(Unit_test, GetInterfaceReferencesOnlyForItsId)
{
    // Made with new because the count starts at 1 for its maker and release() ends its life; the
    // test drops that reference itself.
    Compilation_unit* unit = new Compilation_unit;
    EXPECT_EQ(unit->get_reference_count(), 1);
    EXPECT_EQ(unit->get_interface(17), static_cast<VSDK::ICompilation_unit*>(unit));
    EXPECT_EQ(unit->get_reference_count(), 2);
    // An id that is refused gives null and takes no reference: the count stays at 2, so a caller
    // has nothing to release after a failed query.
    EXPECT_EQ(unit->get_interface(18), nullptr);
    EXPECT_EQ(unit->get_interface(0), nullptr);
    EXPECT_EQ(unit->get_reference_count(), 2);
    // One release for the reference taken by get_interface(17) and one for the creation: 2, 1, 0.
    // The unit must not be touched after the second.
    unit->release();
    unit->release();
}

TEST_F(Unit_test, DebugSettingsStartOffAndTravelWithACopy)
{
    Compilation_unit* unit = new Compilation_unit;
    // -1 is the line that stands for debugging switched off, so a default of 0 would fail here.
    EXPECT_EQ(unit->get_debug_line(), -1) << "a new unit must not be in debug mode";
    EXPECT_EQ(unit->get_debug_variable_name(), "");
    EXPECT_EQ(unit->get_debug_file(), "");
    EXPECT_EQ(unit->get_debug_variable_type(), nullptr);
    EXPECT_EQ(unit->get_debug_matrix_index(), 0);

    IType* float3 = builtin("float3");
    unit->set_debug_line(5);
    unit->set_debug_variable_name("c.x");
    unit->set_debug_file("lib.kvd");
    unit->set_debug_variable_type(float3);
    unit->set_debug_matrix_index(2);
    Compilation_unit* copy = new Compilation_unit(*unit);
    // Changed only after the copy was made. The copy must still say "c.x" below, which shows that
    // it holds its own name. Null is accepted and reads back as an empty string, not as null.
    unit->set_debug_variable_name(nullptr);
    EXPECT_EQ(unit->get_debug_variable_name(), "");
    EXPECT_EQ(copy->get_debug_line(), 5);
    EXPECT_EQ(copy->get_debug_variable_name(), "c.x");
    EXPECT_EQ(copy->get_debug_file(), "lib.kvd");
    EXPECT_EQ(copy->get_debug_variable_type(), float3);
    EXPECT_EQ(copy->get_debug_matrix_index(), 2);
    copy->release();
    unit->release();
}

TEST_F(Unit_test, DependenciesAreSortedAndUnique)
{
    Compilation_unit unit;
    // Five calls leave two entries: the second "b" is a duplicate, and the empty name here and the
    // null below are ignored. "b" is added first but ends at index 1, because the list is kept
    // sorted.
    for (const char* name : {"b", "a", "b", ""})
        unit.add_dependency(name);
    unit.add_dependency(nullptr);
    EXPECT_EQ(unit.get_dependency_count(), 2);
    EXPECT_STREQ(unit.get_dependency(0), "a");
    EXPECT_STREQ(unit.get_dependency(1), "b");
    // With two entries, 2 is the first index past the end. Both it and -1 give null, so a caller
    // can loop until null.
    EXPECT_EQ(unit.get_dependency(2), nullptr);
    EXPECT_EQ(unit.get_dependency(-1), nullptr);
}

TEST_F(Unit_test, IndexAccessorsRefuseBadIndices)
{
    Compilation_unit other; // outlives the unit that imports it
    Compilation_unit unit;
    unit.add_import_decl("standard", &other);
    EXPECT_STREQ(unit.get_import_file_name(0), "standard");
    // One import makes 0 the only valid import index, so -1 and 1 lie just outside its two ends.
    // The unit has no types, globals or shaders, so the same indices are out of range for those
    // accessors too.
    for (int index : {-1, 1}) {
        EXPECT_EQ(unit.get_import_file_name(index), nullptr);
        EXPECT_EQ(unit.get_import_compilation_unit(index), nullptr);
        EXPECT_EQ(unit.get_type_definition_name(index), nullptr);
        EXPECT_EQ(unit.get_type_definition_type(index), nullptr);
        EXPECT_EQ(unit.get_global_declaration_syntax_tree(index), nullptr);
        EXPECT_EQ(unit.get_shader_name(index), nullptr);
        EXPECT_EQ(unit.get_shader_syntax_tree(index), nullptr);
    }
    // The getter adds a reference for its caller, which is why import is released at the end of
    // the test.
    VSDK::ICompilation_unit* import = unit.get_import_compilation_unit(0);
    EXPECT_EQ(import, &other);
    // The maker's, the import entry's and the caller's.
    EXPECT_EQ(other.get_reference_count(), 3);
    import->release();
}

TEST_F(Unit_test, OwnEnvironmentWinsThenImportsInOrder)
{
    // Locals are destroyed in reverse order, so unit and its import entries go before the two
    // units they refer to. Declaring unit first would leave entries that outlive their targets.
    Compilation_unit first, second, unit;
    IType* f = builtin("float");
    // Both imports declare "shared", so the result shows the import order: the entry added first
    // wins, and "second" is reached only for a name that "first" lacks.
    Declaration* in_first = first.declare_function(f, "shared");
    second.declare_function(f, "shared");
    Declaration* only_second = second.declare_function(f, "second_only");
    unit.add_import_decl("first", &first);
    unit.add_import_decl("second", &second);
    EXPECT_EQ(unit.find_declaration("shared"), in_first);
    EXPECT_EQ(unit.find_declaration("second_only"), only_second);
    EXPECT_EQ(unit.find_declaration("missing"), nullptr);
    // Declared after the imports were added and searched, and it still takes precedence: the
    // unit's own scopes are looked at before the imports on each call.
    Declaration* own = unit.declare_function(f, "shared");
    EXPECT_EQ(unit.find_declaration("shared"), own);
}

TEST_F(Unit_test, ImportsOfAnImportComeBeforeTheNextImport)
{
    // The search goes depth first: unit, first, inner, second. "deep" is declared in both inner
    // and second, and inner's must win because it is reached through first before the search moves
    // on to second.
    Compilation_unit inner, first, second, unit;
    IType* f = builtin("float");
    Declaration* in_inner = inner.declare_function(f, "deep");
    second.declare_function(f, "deep");
    Declaration* in_second = second.declare_function(f, "second_only");
    first.add_import_decl("inner", &inner);
    unit.add_import_decl("first", &first);
    unit.add_import_decl("second", &second);
    // inner can now be reached by two paths. The second path must neither change the results nor
    // keep the search for "missing" from ending in null.
    unit.add_import_decl("inner again", &inner);
    // An empty argument list selects the lookup that also matches parameter types. The checks run
    // in pairs because both lookups have to visit the units in the same order.
    const std::vector<const IType*> none;
    EXPECT_EQ(unit.find_declaration("deep"), in_inner);
    EXPECT_EQ(unit.find_declaration("deep", none), in_inner);
    EXPECT_EQ(unit.find_declaration("second_only"), in_second);
    EXPECT_EQ(unit.find_declaration("second_only", none), in_second);
    EXPECT_EQ(unit.find_declaration("missing", none), nullptr);
}

TEST_F(Unit_test, ImportCyclesEndTheSearch)
{
    Compilation_unit a, b;
    // With a and b importing each other, a search for an unknown name would go a, b, a, b without
    // end unless units already visited are skipped. A name that exists would not show this, since
    // the search stops when it is found.
    a.add_import_decl("b", &b);
    b.add_import_decl("a", &a);
    EXPECT_EQ(a.find_declaration("nothing"), nullptr);
    std::vector<const IType*> none;
    EXPECT_EQ(a.find_declaration("nothing", none), nullptr);
    // Units on the stack: their import entries must not outlive them.
    a.m_imports.clear();
    b.m_imports.clear();
}

TEST_F(Unit_test, ImportedUnitOutlivesItsOtherHolders)
{
    // The count of lib through this test: 1 when made, 2 with the import entry, 1 after its maker
    // lets go, 2 with the entry of the copied unit, 1 when unit goes, and 0 when copy goes.
    Compilation_unit* lib = new Compilation_unit();
    Compilation_unit* unit = new Compilation_unit();
    unit->add_import_decl("lib", lib);
    // Declared after the import was added and still found through unit, because the entry refers
    // to the live unit and not to a snapshot of its declarations.
    lib->declare_function(builtin("float"), "from_lib");
    lib->release(); // what a module cache does when it drops the module
    ASSERT_EQ(unit->get_import_count(), 1);
    EXPECT_EQ(lib->get_reference_count(), 1);
    EXPECT_NE(unit->find_declaration("from_lib"), nullptr);

    // Copying a unit copies its import entries, and the copied entry takes its own reference.
    // Without it, lib would be gone once unit is released, and the lookup through copy would read
    // freed memory.
    Compilation_unit* copy = new Compilation_unit(*unit);
    EXPECT_EQ(lib->get_reference_count(), 2);
    unit->release();
    EXPECT_NE(copy->find_declaration("from_lib"), nullptr);
    copy->release(); // the last holder: lib goes with it, as the sanitizer checks
}

// The assignment operator of float, and one of the array types themselves.
class Assignment_lookup_test : public Unit_test {
protected:
    // Declares two overloads of one operator: (out float, in float) and (out float[3], in
    // float[4]). The base fixture is constructed first, so the module scope already exists when
    // builtin() is called here.
    Assignment_lookup_test()
    {
        IType* f = builtin("float");
        float_assign = VSDK::Type_function::get_instance(f, "operator=");
        float_assign->add_parameter(f, "a", VSDK::IType_function::MODE_OUT, true);
        float_assign->add_parameter(f, "b", VSDK::IType_function::MODE_IN, true);
        float3 = VSDK::Type_array::get_instance(f, 3);
        float4 = VSDK::Type_array::get_instance(f, 4);
        // A size of -1 makes an array type without a fixed size.
        unsized = VSDK::Type_array::get_instance(f, -1);
        array_assign = VSDK::Type_function::get_instance(f, "operator=");
        // The two sizes differ on purpose: arrays of equal shape can never match this overload
        // exactly, so a hit on it cannot be mistaken for the element rule.
        array_assign->add_parameter(float3, "a", VSDK::IType_function::MODE_OUT, true);
        array_assign->add_parameter(float4, "b", VSDK::IType_function::MODE_IN, true);
        float_declaration = unit.declare_function(float_assign, "operator=");
        array_declaration = unit.declare_function(array_assign, "operator=");
    }
    ~Assignment_lookup_test() override
    {
        // Gives back the references obtained from get_instance. The body runs before the members
        // and the base class are destroyed, so unit and the module scope still exist at this
        // point. The element type is spelled out because the pointers have different static types.
        for (IType* type : std::vector<IType*>{float_assign, array_assign, float3, float4, unsized})
            type->release();
    }
    // Looks up a = b by argument types alone, target first, in the order in which the overloads
    // declare their parameters.
    Declaration* lookup(IType* a, IType* b)
    {
        std::vector<const IType*> arguments = {a, b};
        return unit.find_declaration("operator=", arguments);
    }

    Compilation_unit unit;
    VSDK::Type_function* float_assign;
    VSDK::Type_function* array_assign;
    IType* float3;
    IType* float4;
    IType* unsized;
    Declaration* float_declaration;
    Declaration* array_declaration;
};

TEST_F(Assignment_lookup_test, ArraysOfEqualShapeUseTheElementOperator)
{
    // Requests float[3] a second time, which brings a reference of its own to release.
    IType* other3 = VSDK::Type_array::get_instance(builtin("float"), 3);
    // No overload takes two float[3]. Since the shapes agree, the lookup falls to the element
    // types, float and float, and finds the float operator.
    EXPECT_EQ(lookup(float3, other3), float_declaration);
    // An unsized target accepts a sized source. The rule is not symmetric: the next test shows
    // that the reverse finds nothing.
    EXPECT_EQ(lookup(unsized, float3), float_declaration);
    other3->release();
}

TEST_F(Assignment_lookup_test, OtherShapesFallBackToTheArrayTypes)
{
    // Sizes 3 and 4 differ, so the element rule does not apply and the array types themselves are
    // matched, which fits the second overload exactly.
    EXPECT_EQ(lookup(float3, float4), array_declaration);
    // A sized target with an unsized source fits neither way: the shapes are not equal, and the
    // array overload wants float[4] as its second argument.
    EXPECT_EQ(lookup(float3, unsized), nullptr);
}

// The same rule holds when the operators are declared in an imported unit only.
TEST_F(Assignment_lookup_test, ImportsApplyTheElementRuleToo)
{
    // Declares nothing itself, so a hit can only come through the import. As a local it is
    // destroyed before the fixture's unit, which it refers to.
    Compilation_unit importer;
    importer.add_import_decl("lib", &unit);
    IType* other3 = VSDK::Type_array::get_instance(builtin("float"), 3);
    // The four pairs repeat those of the two tests above, with the same expected results.
    const struct {
        IType* a;
        IType* b;
        Declaration* expected;
    } cases[] = {
        {float3, other3, float_declaration},
        {unsized, float3, float_declaration},
        {float3, float4, array_declaration},
        {float3, unsized, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<const IType*> arguments = {c.a, c.b};
        EXPECT_EQ(importer.find_declaration("operator=", arguments), c.expected)
            << c.a->get_name() << " = " << c.b->get_name();
    }
    other3->release();
}

TEST_F(Unit_test, RedeclarationInOneScopeIsError24)
{
    Compilation_unit unit;
    St_node where(Ist::IDENTIFIER, "t.kvd", "x");
    EXPECT_NE(unit.declare_local(&where, "x"), nullptr);
    // The second "x" in the same scope gives null and logs an error, so callers have to check the
    // result before using it.
    EXPECT_EQ(unit.declare_local(&where, "x"), nullptr);
    ASSERT_EQ(unit.get_errors().size(), 1u);
    EXPECT_EQ(unit.get_errors()[0].code, 24);
    // An inner scope may reuse the name: the declaration succeeds and the error count stays at 1.
    unit.push_scope(&where);
    EXPECT_NE(unit.declare_local(&where, "x"), nullptr);
    EXPECT_EQ(unit.get_errors().size(), 1u);
    unit.pop_scope();
}

TEST_F(Unit_test, DeclarationsMarkTheirKinds)
{
    Compilation_unit unit;
    St_node where(Ist::IDENTIFIER, "t.kvd", "x");
    // The initialisers of a braced list run from left to right, so the declarations take positions
    // 0 for i, 1 for j, 2 for o and so on. The ids checked at the end depend on this order.
    struct Case {
        Declaration* declaration;
        unsigned kind;
    } cases[] = {
        {unit.declare_input(&where, "i", true), Declaration::KIND_INPUT | Declaration::KIND_CONST},
        {unit.declare_input(&where, "j", false), Declaration::KIND_INPUT},
        {unit.declare_output(&where, "o"), Declaration::KIND_OUTPUT},
        {unit.declare_member(&where, "m", true), Declaration::KIND_MEMBER | Declaration::KIND_CONST},
        {unit.declare_state_var(&where, "s"), Declaration::KIND_LOCAL},
        {unit.declare_method(&where, "meth"), Declaration::KIND_METHOD},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.declaration, nullptr);
        // Compares the whole kind and not single bits, so a stray extra flag fails as well. A
        // state variable carries the plain local kind and has no flag of its own.
        EXPECT_EQ(c.declaration->m_kind, c.kind) << c.declaration->get_id();
    }
    // Identified by scope and position: the first of the root scope.
    EXPECT_STREQ(cases[0].declaration->get_id(), "0_0");
    // The third declaration of the root scope: scope 0, position 2.
    EXPECT_STREQ(cases[2].declaration->get_id(), "0_2");
}

TEST_F(Unit_test, ParametersJoinTheLastDeclaredFunction)
{
    Compilation_unit unit;
    Declaration* f = unit.declare_function(builtin("float"), "f");
    // Parameters live in a scope opened after the function is declared, but they are attached to
    // the function declared last, here f.
    unit.push_scope(nullptr);
    Declaration* a = unit.declare_parameter(builtin("int"), "a");
    Declaration* b = unit.declare_parameter(builtin("int"), "b");
    ASSERT_EQ(f->m_parameters.size(), 2u);
    EXPECT_EQ(a->m_owner, f);
    // Positions count from 0, so the second parameter has 1.
    EXPECT_EQ(b->m_position, 1);
    St_node where(Ist::PARAMETER_DECLARATION, "t.kvd", "a");
    // A repeated parameter name is refused like a repeated local, but under its own code, 27
    // instead of 24.
    EXPECT_EQ(unit.declare_parameter(&where, "a"), nullptr);
    ASSERT_EQ(unit.get_errors().size(), 1u);
    EXPECT_EQ(unit.get_errors()[0].code, 27);
}

TEST_F(Unit_test, RedefinitionsAreRefused)
{
    Compilation_unit unit;
    St_node where(Ist::FUNCTION_DEFINITION, "t.kvd");
    IType* f = builtin("float");
    // A second parameterless g is a redefinition, tested in the scope opened for it.
    unit.declare_function(f, "g");
    unit.push_scope(nullptr);
    // define_function compares the function declared last, with the parameters it has by now,
    // against earlier definitions. The order must therefore be declare, push the scope, add
    // parameters, define, pop.
    EXPECT_TRUE(unit.define_function(f, "g"));
    unit.pop_scope();
    unit.declare_function(f, "g");
    unit.push_scope(nullptr);
    EXPECT_FALSE(unit.define_function(f, "g"));
    unit.pop_scope();
    // m(float) next to m(int) is an overload; a second m(int) is not.
    const char* parameter_types[] = {"float", "int", "int"};
    const bool accepted[] = {true, true, false};
    // Round 0 defines m(float). Round 1 defines m(int), which differs in its parameter type and is
    // accepted. Round 2 repeats m(int) and is refused.
    for (int k = 0; k < 3; ++k) {
        unit.declare_method(&where, "m");
        unit.push_scope(nullptr);
        unit.declare_parameter(builtin(parameter_types[k]), "a");
        EXPECT_EQ(unit.define_method(&where, "m"), accepted[k]) << k;
        unit.pop_scope();
    }
    // The refused g comes first with code 25, the refused method second with 26. Neither accepted
    // definition of m adds an error.
    ASSERT_EQ(unit.get_errors().size(), 2u);
    EXPECT_EQ(unit.get_errors()[0].code, 25);
    EXPECT_EQ(unit.get_errors()[1].code, 26);
}

TEST_F(Unit_test, MessagesGoToTheirLists)
{
    Compilation_unit unit;
    St_node where(Ist::IDENTIFIER, "t.kvd", "x");
    Compiler_error error(&where, Compiler_error::UNKNOWN_TYPE, "T", static_cast<const char*>(nullptr));
    // The same error object is logged three times. The stored severity comes from the function
    // called, not from the object, and a warning alone does not make the unit count as failed.
    unit.log_warning(error);
    EXPECT_FALSE(unit.has_errors());
    ASSERT_EQ(unit.get_messages().size(), 1u);
    EXPECT_EQ(unit.get_messages()[0].severity, Compiler_error::WARNING);
    unit.log_note(error);
    EXPECT_EQ(unit.get_messages()[1].severity, Compiler_error::NOTE);
    unit.log_error(error);
    EXPECT_TRUE(unit.has_errors());
    // The message list receives all three entries, while the error list holds only the one passed
    // to log_error.
    EXPECT_EQ(unit.get_messages().size(), 3u);
    EXPECT_EQ(unit.get_errors()[0].severity, Compiler_error::ERROR);
}

TEST_F(Unit_test, BaseTypesAndInstanceTypes)
{
    Compilation_unit unit;
    VSDK::Type_struct* point = VSDK::Type_struct::get_instance("Point");
    unit.m_type_definitions.add(point);
    // The list of type definitions keeps its own reference, so the test can give up the one from
    // get_instance and still use point as a plain pointer for comparison.
    point->release();
    EXPECT_EQ(unit.lookup_base_type("Point", false), point);
    EXPECT_EQ(unit.lookup_base_type("float3", true), builtin("float3"));
    EXPECT_EQ(unit.lookup_base_type("Nothing", false), nullptr);
    EXPECT_EQ(unit.add_inst_type("float"), 0);
    EXPECT_EQ(unit.add_inst_type("Point"), 1);
    // Asking for a registered type again returns its old index, 0, so indices already handed out
    // stay valid. An unknown name gives -1.
    EXPECT_EQ(unit.add_inst_type("float"), 0);
    EXPECT_EQ(unit.add_inst_type("Nothing"), -1);
    EXPECT_STREQ(unit.get_type_definition_name(0), "Point");
}

// ---------------------------------------------------------------------------------------------
// Parameter records

class Parameter_records_test : public Unit_test {
protected:
    // Each record holds a reference to its type, which its receiver must release. The records also
    // point into the trees, so the trees must last as long as the records are read, and they are
    // deleted last, here.
    ~Parameter_records_test() override
    {
        for (uint64_t i = 0; i < records.size(); ++i)
            records[i].type->release();
        for (St_node* n : nodes)
            n->delete_tree();
    }
    // The list only groups the nodes for the call. It goes at the end of this function while the
    // nodes live on in the fixture.
    void convert()
    {
        St_node_list list;
        for (St_node* n : nodes)
            list.append(n);
        unit.node_decl_list_to_parameter_decl_list(list, &records, false);
    }

    Compilation_unit unit;
    // Trees are pushed here as soon as they are built, so the destructor deletes them even when an
    // assertion ends the test early.
    std::vector<St_node*> nodes;
    CONT::Array<Compilation_unit::Parameter_decl> records;
};

TEST_F(Parameter_records_test, StopsAtTheFirstUnknownType)
{
    // One declaration with two names yields two records that share the type float.
    nodes.push_back(variable("float", {node(Ist::INIT_IDENTIFIER, "a"),
                                       node(Ist::INIT_IDENTIFIER, "b")}));
    nodes.push_back(variable("Unknown", {node(Ist::INIT_IDENTIFIER, "c")}));
    nodes.push_back(variable("int", {node(Ist::INIT_IDENTIFIER, "d")}));
    convert();
    // The unknown type of "c" ends the conversion, so "d" is missing too, although int is known: 2
    // records, not 3. Records made before the stop are kept and still have to be released.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "a");
    EXPECT_EQ(records[1].name, "b");
    EXPECT_EQ(records[0].type, builtin("float"));
}

TEST_F(Parameter_records_test, ArrayDimensions)
{
    // Covers three ways to write a dimension: empty, the literal 4, and the name n. Only the
    // literal gives a size; the other two come out as -1, the value of an unsized array.
    nodes.push_back(variable(
        "float", {node(Ist::INIT_IDENTIFIER, "empty", {node(Ist::ARRAY_DIMENSION)}),
                  node(Ist::INIT_IDENTIFIER, "four",
                       {node(Ist::ARRAY_DIMENSION, nullptr, {node(Ist::INT_LITERAL_DEC, "4")})}),
                  node(Ist::INIT_IDENTIFIER, "named",
                       {node(Ist::ARRAY_DIMENSION, nullptr, {node(Ist::VARIABLE_ID, "n")})})}));
    convert();
    ASSERT_EQ(records.size(), 3u);
    const int sizes[] = {-1, 4, -1};
    for (int i = 0; i < 3; ++i) {
        const VSDK::IType_array* array = records[static_cast<uint64_t>(i)].type->as_array();
        ASSERT_NE(array, nullptr) << i;
        EXPECT_EQ(array->get_size(), sizes[i]) << i;
        EXPECT_EQ(array->get_element_type(), builtin("float"));
    }
}

TEST_F(Parameter_records_test, ModifiersDefaultsNamesAndAnnotations)
{
    // Kept in variables so that the test can check by pointer that the record refers to the nodes
    // of the tree itself and not to copies of them.
    St_node* initialiser = node(Ist::SCALAR_LITERAL, "1.0");
    St_node* annotations = node(Ist::ANNOTATION_BLOCK);
    nodes.push_back(variable("float",
                             {node(Ist::INIT_IDENTIFIER, "k",
                                   {initialiser, node(Ist::EXTERNAL_NAME, "outside"), annotations})},
                             "uniform"));
    nodes.push_back(variable("int", {node(Ist::INIT_IDENTIFIER, "c")}, "const"));
    convert();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].is_uniform);
    EXPECT_FALSE(records[0].is_const);
    EXPECT_EQ(records[0].default_value, initialiser);
    EXPECT_EQ(records[0].annotations, annotations);
    EXPECT_EQ(records[0].external_name, "outside");
    // A modifier does not change the base type: the record's type is an alias that carries the
    // uniform flag. Code that expects a bare float here has to look through the alias.
    ASSERT_TRUE(records[0].type->is_alias());
    EXPECT_EQ(records[0].type->as_alias()->get_type_modifiers(),
              static_cast<unsigned>(VSDK::IType_alias::MODIFIER_UNIFORM));
    EXPECT_TRUE(records[1].is_const);
    EXPECT_EQ(records[1].default_value, nullptr);
    EXPECT_EQ(records[1].external_name, "");
}

// ---------------------------------------------------------------------------------------------
// Copies and objects for the programming interface

St_node* sample_tree()
{
    // The superclass child names S, and this is what ties the technique to that shader when the
    // prepass runs.
    St_node* technique = shader("technique", "T", {});
    technique->add_child(node(Ist::SUPERCLASS, "S"));
    // Returns function g, shader S with one input and a main method, and technique T, in that
    // order. The tests pass the tree to a unit's constructor and do not delete it themselves.
    return node(Ist::DECLARATION_LIST, nullptr,
                {function("g", {}, {}),
                 shader("shader", "S",
                        {block("input", {variable("float", {node(Ist::INIT_IDENTIFIER, "x")})}),
                         block("member", {function("main", {}, {})})}),
                 technique});
}

TEST_F(Unit_test, PrepassCollectsShadersTechniquesAndGlobals)
{
    Compilation_unit unit(sample_tree());
    // The constructor only takes the tree; the shader records and the global list are filled by
    // this traversal.
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    // Shaders and techniques share one list in the order of the tree, so S has index 0 and T index
    // 1. T is also entered among the techniques of S.
    ASSERT_EQ(unit.get_shader_count(), 2);
    EXPECT_STREQ(unit.get_shader_name(0), "S");
    EXPECT_STREQ(unit.get_shader_name(1), "T");
    Compilation_unit::Shader_decl* s = unit.get_shader_decl("S");
    EXPECT_EQ(s->inputs.get_count(), 1);
    EXPECT_NE(s->main_method, nullptr);
    EXPECT_EQ(s->techniques.get_count(), 1u);
    // Only g counts as global: main lies inside the member block, and the shader and the technique
    // are listed elsewhere.
    EXPECT_EQ(unit.get_global_declaration_count(), 1);
    EXPECT_EQ(unit.get_shader_syntax_tree(0), s->class_node);
    EXPECT_EQ(s->class_node->cunit(), &unit);
}

// Compiles imports the way the driver does: the imported unit's prepass runs on this
// thread, inside the importer's. Each module imports the next one of the chain.
struct Import_chain {
    // Pairs of importer and imported name. It is static because the callback is a plain function
    // that ignores its context pointer and has no other way to reach the test data.
    static std::vector<std::pair<std::string, std::string>> edges;
    // Units in the order in which compile() created them. The creation reference stays with this
    // list, so the test releases each entry once and then clears it.
    static std::vector<Compilation_unit*> made;

    // Builds a tree with one import declaration per matching edge and runs the prepass on it. That
    // prepass calls this function again for each import it wants compiled, so the nesting follows
    // the edges until the compiler's own guard stops it.
    static Compilation_unit* compile(void*, const char* name, std::vector<Compiler_error>* errors,
                                     std::string*)
    {
        St_node* root = node(Ist::DECLARATION_LIST);
        for (const auto& edge : edges)
            if (edge.first == name)
                root->add_child(node(Ist::IMPORT_DECLARATION, edge.second.c_str()));
        // Each module compiles its own imports through this stand-in as well.
        Compiler_services services = {};
        services.get_compiled_module = &Import_chain::compile;
        Compilation_unit* unit = new Compilation_unit(root, &services);
        made.push_back(unit);
        Tree_traverser_prepass(false, unit, false).start_traverse();
        // Hands the errors of the imported unit to the importer; the list may be null. This is how
        // a failure deep in a chain reaches the outermost unit.
        if (errors)
            errors->insert(errors->end(), unit->get_errors().begin(), unit->get_errors().end());
        return unit;
    }
};
std::vector<std::pair<std::string, std::string>> Import_chain::edges;
std::vector<Compilation_unit*> Import_chain::made;

TEST_F(Unit_test, ImportCyclesAreReportedInsteadOfRecursing)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edges;
        bool cycle;
    };
    // In the diamond, d is reached through both b and c but never while d itself is being
    // compiled. A check that refuses any name seen before, rather than one still in progress,
    // would fail this case.
    const std::vector<Case> cases = {
        {"a module importing itself", {{"a", "a"}}, true},
        {"two modules importing each other", {{"a", "b"}, {"b", "a"}}, true},
        {"a longer loop", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, true},
        {"a diamond is no cycle", {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}}, false},
    };
    Compiler_services services = {};
    services.get_compiled_module = &Import_chain::compile;
    for (const Case& c : cases) {
        Import_chain::edges = c.edges;
        Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                                   {node(Ist::IMPORT_DECLARATION, "a")}), &services);
        Tree_traverser_prepass(false, &unit, false).start_traverse();
        // A cycle may be noticed at different depths, so code 57 in the outermost unit or 58 in
        // any of the compiled modules counts as a report.
        bool cycle_reported = false;
        for (const Compiler_error& error : unit.get_errors())
            cycle_reported |= error.code == 57;
        for (const Compilation_unit* made : Import_chain::made)
            for (const Compiler_error& error : made->get_errors())
                cycle_reported |= error.code == 58;
        EXPECT_EQ(cycle_reported, c.cycle) << c.what;
        // Stricter than the check above: a cycle must leave an error in the outermost unit, and
        // the diamond must leave none of any kind.
        EXPECT_EQ(unit.has_errors(), c.cycle) << c.what;
        for (Compilation_unit* made : Import_chain::made)
            made->release();
        Import_chain::made.clear();
    }
    // A chain of distinct names deeper than the guard allows ends as well.
    Import_chain::edges.clear();
    // Runs from m0 to m200 without repeating a name, so cycle detection by name never applies and
    // only a limit on the depth can end the recursion.
    for (int i = 0; i < 200; ++i)
        Import_chain::edges.emplace_back("m" + std::to_string(i), "m" + std::to_string(i + 1));
    Compilation_unit deep(node(Ist::DECLARATION_LIST, nullptr,
                               {node(Ist::IMPORT_DECLARATION, "m0")}), &services);
    Tree_traverser_prepass(false, &deep, false).start_traverse();
    EXPECT_TRUE(deep.has_errors());
    for (Compilation_unit* made : Import_chain::made)
        made->release();
    Import_chain::made.clear();
}

TEST_F(Unit_test, AssignmentCopiesTreeAndRebindsRecords)
{
    Compilation_unit unit(sample_tree());
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    unit.add_dependency("dep.kvd");
    // Record 0 is S. The flag is set by hand to give the copy a value to carry over.
    unit.m_shader_decls[0]->state_variable_usage[2] = true;
    Compilation_unit copy(unit);
    ASSERT_EQ(copy.get_shader_count(), 2);
    Compilation_unit::Shader_decl* s = copy.get_shader_decl("S");
    // The copy's record must refer to its own tree: a different node, in a tree that compares
    // equal. Records still pointing into the old tree would dangle once the original unit is gone.
    EXPECT_NE(s->class_node, unit.get_shader_decl("S")->class_node);
    EXPECT_TRUE(St_node::compare_tree(copy.get_root(), unit.get_root()));
    EXPECT_TRUE(s->state_variable_usage[2]);
    // The technique of the copy is the copy's own technique record.
    EXPECT_EQ(s->techniques.find("T")->m_value.second, copy.get_shader_decl("T"));
    // The first child is g, the one global declaration, now taken from the copied tree.
    EXPECT_EQ(copy.m_global_declarations.get(0), copy.get_root()->get_first_child());
    EXPECT_EQ(copy.get_dependency_count(), 1);
    EXPECT_TRUE(copy.m_global_functions.empty());
}

// A unit of many top-level declarations (a long sibling list) copies without recursing per
// declaration, and its global declaration list points into the copied tree.
TEST_F(Unit_test, UnitsWithManyDeclarationsAreCopied)
{
    St_node* root = new St_node(Ist::DECLARATION_LIST, "f.kvd");
    St_node* last = nullptr;
    // Each call passes in the previous child and keeps the new one, so the end of the list is at
    // hand for the next append.
    for (int i = 0; i < 100000; ++i)
        last = root->append_child(node(Ist::VARIABLE_DECLARATION, nullptr,
                                       {node(Ist::INIT_IDENTIFIER_LIST, nullptr,
                                             {node(Ist::INIT_IDENTIFIER, "x")})}),
                                  last);
    Compilation_unit unit(root);
    // No prepass runs here, so the global list is filled by hand with the last of the 100000
    // children. The copy has to map this entry to the child at the same position in its own tree.
    unit.m_global_declarations.append(root->get_child(99999));
    Compilation_unit copy(unit);
    EXPECT_TRUE(St_node::compare_tree(copy.get_root(), unit.get_root()));
    EXPECT_EQ(copy.m_global_declarations.get(0), copy.get_root()->get_child(99999));
    EXPECT_EQ(copy.get_root()->get_child(5)->cunit(), &copy);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;

TEST(Unit_objects_test, CreateClassSharesOnePrecompiledSource)
{
    Module_scope module;
    Compilation_unit* unit = new Compilation_unit(sample_tree());
    Tree_traverser_prepass(false, unit, false).start_traverse();
    // An unknown name gives null and leaves the source unset; it is built only when a class is
    // really created.
    EXPECT_EQ(unit->create_class("Missing"), nullptr);
    EXPECT_EQ(unit->m_precompiled_source, nullptr);

    VSDK::Interface* first = unit->create_class("S");
    VSDK::Interface* second = unit->create_class("T");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A plain pointer that takes no reference, so the counts below cover only the unit and the
    // classes.
    COMPILER::Precompiled_src_code* source = unit->m_precompiled_source;
    ASSERT_NE(source, nullptr);
    // The unit and the two classes.
    EXPECT_EQ(source->get_reference_count(), 3);
    auto* wrapper = static_cast<VSDK::Kvd_node_class_wrapper*>(first);
    EXPECT_STREQ(wrapper->get_node_class()->get_shader_name(), "S");
    EXPECT_EQ(wrapper->get_node_class()->get_source(), source);
    second->release();
    EXPECT_EQ(source->get_reference_count(), 2);
    // The source falls from 3 to 2 with the second class and to 1 with the unit. The first class
    // keeps it alive, so a class can outlive the unit that made it.
    unit->release();
    EXPECT_EQ(source->get_reference_count(), 1);
    first->release();
}

TEST(Unit_objects_test, CreateNodeAndGenerateShader)
{
    Compilation_unit unit;
    VSDK::ISyntax_tree* made = unit.create_node(Ist::BLOCK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_node_type(), Ist::BLOCK);
    EXPECT_EQ(static_cast<St_node*>(made)->cunit(), &unit);
    // The node names the unit as its own, but the caller owns it and has to delete it.
    static_cast<St_node*>(made)->delete_tree();
    // No back end answers without a compiler driver.
    EXPECT_EQ(unit.generate_shader("GL", nullptr), nullptr);
    EXPECT_EQ(unit.get_class_id(), 0x5F436F55u);
    // Not the same count as get_reference_count(), which is 1 for a new unit.
    EXPECT_EQ(unit.get_ref_count(), 0);
}

TEST(Unit_objects_test, AssignmentCopiesTheEnvironment)
{
    Module_scope module;
    Compilation_unit unit;
    IType* f = mod_syntax_tree->lookup_builtin_type("float");
    Declaration* function = unit.declare_function(f, "f");
    unit.push_scope(nullptr);
    unit.declare_parameter(f, "a");
    unit.pop_scope();
    Compilation_unit copy;
    copy = unit;
    Declaration* copied = copy.find_declaration("f");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, function);
    ASSERT_EQ(copied->m_parameters.size(), 1u);
    // The parameter's owner must be the copied function. An owner left pointing at the declaration
    // in unit would dangle when unit is destroyed.
    EXPECT_EQ(copied->m_parameters[0]->m_owner, copied);
    // Assignment to itself changes nothing.
    Compilation_unit& same = copy;
    copy = same;
    // The same declaration object must survive. An assignment that cleared the target before
    // copying would destroy its own source here.
    EXPECT_EQ(copy.find_declaration("f"), copied);
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV

namespace QV {
namespace SYNTAX_TREE {
namespace {

using namespace TEST;

TEST(Prepass_test, EnumerationsAndTypedefs)
{
    Module_scope module;
    // Values follow the C rule: fast starts at 0, slow is set to 5, stop continues with 6, and
    // back is a negated literal, -2.
    St_node* global = node(Ist::ENUM_DECLARATION, "Mode",
                           {node(Ist::ENUM_MEMBER, "fast"),
                            node(Ist::ENUM_MEMBER, "slow", {node(Ist::INT_LITERAL_DEC, "5")}),
                            node(Ist::ENUM_MEMBER, "stop"),
                            node(Ist::ENUM_MEMBER, "back",
                                 {node(Ist::UNARY_EXPRESSION, "-",
                                       {node(Ist::INT_LITERAL_DEC, "2")})})});
    St_node* scoped = node(Ist::ENUM_DECLARATION, "Kind", {node(Ist::ENUM_MEMBER, "k")});
    St_node* alias = node(Ist::TYPEDEF, nullptr,
                          {node(Ist::SIMPLE_TYPE, "float3"), node(Ist::IDENTIFIER, "vec")});
    Compilation_unit unit(node(Ist::DECLARATION_LIST, nullptr,
                               {global, alias, shader("shader", "S", {block("member", {scoped})})}));
    Tree_traverser_prepass(false, &unit, false).start_traverse();

    Enum_type* mode = unit.m_enum_types.lookup("Mode");
    ASSERT_NE(mode, nullptr);
    const std::pair<const char*, int> members[] = {{"fast", 0}, {"slow", 5}, {"stop", 6}, {"back", -2}};
    for (const auto& member : members) {
        // None of the members has the value 99, so a lookup that leaves the output untouched is
        // caught.
        int value = 99;
        EXPECT_TRUE(mode->lookup(member.first, &value)) << member.first;
        EXPECT_EQ(value, member.second) << member.first;
        // This table leads from a member's name to its enumeration, not to its number; the number
        // comes from the type's own lookup.
        EXPECT_EQ(unit.m_enum_values.lookup(member.first), mode) << member.first;
    }
    // An enumeration of a shader is known by its qualified name.
    EXPECT_EQ(unit.m_enum_types.lookup("Kind"), nullptr);
    Enum_type* kind = unit.m_enum_types.lookup("S::Kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->get_shader_scope(), "S");
    EXPECT_EQ(unit.m_enum_values.lookup("S::k"), kind);
    // Members of a shader's enumeration are entered under the qualified name only, so "k" stays
    // free for other scopes.
    EXPECT_EQ(unit.m_enum_values.lookup("k"), nullptr);

    IType* vec = unit.lookup_base_type("vec", false);
    ASSERT_NE(vec, nullptr);
    EXPECT_TRUE(vec->is_alias());
    // The typedef makes a new alias type, and the type behind it is the builtin float3 object
    // itself.
    EXPECT_EQ(vec->as_alias()->get_aliased_type(), mod_syntax_tree->lookup_builtin_type("float3"));
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
