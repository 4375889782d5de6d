// The prepass: one small tree per message it raises, with its exact code, line and text,
// and the rewrites and collections of valid trees.
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/syntax_tree/tests/syntax_tree_comp_unit_test_trees.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::SYNTAX_TREE::TEST;

// A member function declaration or definition "void name(types...)", optionally S::name.
St_node* method_head(const char* qualifier, const char* name,
                     std::initializer_list<const char*> types)
{
    // Children are in the order qualifier, then name, so an unqualified head has one child here
    // and a qualified one has two. CollectsAndRewrites relies on this count when it checks that
    // the prepass has taken the qualifier away.
    St_node* names = node(Ist::FUNCTION_DECLARATOR);
    if (qualifier)
        names->add_child(node(Ist::IDENTIFIER, qualifier));
    names->add_child(node(Ist::IDENTIFIER, name));
    St_node* head = node(Ist::FUNCTION_DECLARATION, nullptr, {node(Ist::SIMPLE_TYPE, "void"), names});
    St_node* list = node(Ist::PARAMETER_LIST);
    // Each parameter is called "p", because the expected messages tell overloads apart by types
    // alone, as in "S::m(int)". An empty type list still leaves an empty PARAMETER_LIST under the
    // head.
    for (const char* type : types)
        list->add_child(parameter(type, "p"));
    head->add_child(list);
    return head;
}

// Wraps the head in a definition with an empty body. The head is the first child, which is where
// CollectsAndRewrites looks for the declarator again.
St_node* method_definition(const char* qualifier, const char* name,
                           std::initializer_list<const char*> types)
{
    return node(Ist::FUNCTION_DEFINITION, nullptr,
                {method_head(qualifier, name, types), node(Ist::BLOCK)});
}

// Unlike method_head, this puts no return type and no parameter list into the declaration. That is
// what lets the case with the name "main" raise the message about a main method without void.
St_node* constructor(const char* name)
{
    return node(Ist::CONSTRUCTOR_DEFINITION, nullptr,
                {node(Ist::CONSTRUCTOR_DECLARATION, nullptr,
                      {node(Ist::FUNCTION_DECLARATOR, nullptr, {node(Ist::IDENTIFIER, name)})}),
                 node(Ist::BLOCK)});
}

// The kind, "struct" or "union", is the data of the node itself. A null name adds no identifier
// child and an empty field list adds no block list, so structure("struct", nullptr, {}) is a bare
// node. Fields are put in a "member" block, the same kind that shaders use here.
St_node* structure(const char* kind, const char* name, std::initializer_list<St_node*> fields)
{
    St_node* made = node(Ist::CLASS_DECLARATION, kind);
    if (name)
        made->add_child(node(Ist::IDENTIFIER, name));
    if (fields.size())
        made->add_child(node(Ist::CLASS_BLOCK_LIST, nullptr, {block("member", fields)}));
    return made;
}

// Child 0 is the type and child 1 the alias. Tests set a line on one or the other to show which of
// them a message points at, so this order has to stay.
St_node* typedef_of(const char* type, const char* alias)
{
    return node(Ist::TYPEDEF, nullptr, {node(Ist::SIMPLE_TYPE, type), node(Ist::IDENTIFIER, alias)});
}

// Makes the root that each Compilation_unit in these tests is built from.
St_node* list(std::initializer_list<St_node*> children)
{
    return node(Ist::DECLARATION_LIST, nullptr, children);
}

// The modules the stand-in cache holds, released when a test ends.
std::vector<Compilation_unit*> cached_modules;

// Imports compile through this stand-in of the driver: "missing" is no file, "broken" has
// one syntax error.
Compilation_unit* compile_module(void*, const char* name, std::vector<Compiler_error>* errors,
                                 std::string* path)
{
    if (std::string(name) == "missing") {
        errors->push_back(Compiler_error("missing.kvd", 0, 0, 0,
                                         Compiler_error::UNABLE_TO_OPEN_FILE, name, 0));
        return nullptr;
    }
    if (std::string(name) == "broken") {
        errors->push_back(Compiler_error("broken.kvd", 4, 0, 0, Compiler_error::SYNTAX_ERROR,
                                         "unexpected '}'", 0));
        return nullptr;
    }
    *path = std::string(name) + ".kvd";
    // One module object per name, as a cache gives.
    for (Compilation_unit* cached : cached_modules)
        if (cached->get_dependency_count() && std::string(name) == "good")
            return cached;
    // Reached on the first request for "good", and on every request for another name that gets
    // this far, since the loop above matches "good" alone. The typedef gives importers the alias
    // vec for float3.
    Compilation_unit* unit = new Compilation_unit(list({typedef_of("float3", "vec")}));
    // This does two jobs: it makes the dependency count nonzero, which the cache loop needs to
    // find the module again, and it gives the import test a dependency to see carried over to the
    // importing unit.
    unit->add_dependency("inner.kvd");
    // The list keeps the pointer that is also returned, and TearDown calls release() on it once. A
    // module made here but not listed would miss that release.
    cached_modules.push_back(unit);
    return unit;
}

// Sets up the syntax tree module anew for each test and holds the services through which the units
// reach compile_module.
class Prepass_messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no tree is built on a
        // module that did not start. TearDown still runs.
        ASSERT_TRUE(Mod_syntax_tree::init());
        // The empty braces clear the other services, leaving compile_module as the one callback
        // set.
        Compiler_services services = {};
        services.get_compiled_module = &compile_module;
        m_services = services;
    }
    void TearDown() override
    {
        // By now the test body has returned and its local units are destroyed. The modules are
        // released while the syntax tree module is still up, before exit().
        for (Compilation_unit* unit : cached_modules)
            unit->release();
        // Without this the next test's import would walk pointers to modules already released, as
        // cached_modules outlives the fixture.
        cached_modules.clear();
        Mod_syntax_tree::exit();
    }
    // Units are given the address of this member, so it is kept in the fixture, where it outlives
    // every unit local to a test body.
    Compiler_services m_services;
};

TEST_F(Prepass_messages, EachMessageAtItsLineWithItsText)
{
    // One row per tree: a label for failure output, the root handed to a unit in the loop below,
    // and the full list of messages in the order they must come.
    struct Case {
        const char* what;
        St_node* root;
        std::vector<std::pair<int, std::string>> messages; // code, text
    };
    std::vector<Case> cases;
    // The third prepass argument is false in this test. ImportRecordsTheModuleAndItsDependencies
    // passes true and has a global variable too, yet expects no message.
    cases.push_back({"global variable",
                     list({at(3, variable("float", {node(Ist::INIT_IDENTIFIER, "g")}))}),
                     {{126, "t.kvd:3: error: global variable declarations are not allowed"}}});
    cases.push_back({"unknown block",
                     list({shader("shader", "S",
                                  {at(4, block("params", {variable("float",
                                                                   {node(Ist::INIT_IDENTIFIER, "x")})}))})}),
                     {{52, "t.kvd:4: error: unknown shader declaration block: \"params\""}}});
    cases.push_back({"shader inside a shader",
                     list({shader("shader", "S", {block("member", {at(5, shader("shader", "T", {}))})})}),
                     {{10, "t.kvd:5: error: nested types are unsupported"}}});
    cases.push_back({"unnamed struct", list({at(2, structure("struct", nullptr, {}))}),
                     {{18, "t.kvd:2: error: struct declarations must be named"}}});
    cases.push_back({"union", list({at(2, structure("union", "U", {}))}),
                     {{121, "t.kvd:2: error: union types not yet supported"}}});
    // The two enumerations have different members, a and b, so the clash of type names is the only
    // one and no message about a value joins it.
    cases.push_back({"enumeration twice",
                     list({node(Ist::ENUM_DECLARATION, "E", {node(Ist::ENUM_MEMBER, "a")}),
                           at(6, node(Ist::ENUM_DECLARATION, "E", {node(Ist::ENUM_MEMBER, "b")}))}),
                     {{35, "t.kvd:6: error: redefinition of type \"E\""}}});
    // Value names clash across enumerations: a in F collides with a in E although the types
    // differ. The message takes the line of the second member.
    cases.push_back({"enumeration value twice",
                     list({node(Ist::ENUM_DECLARATION, "E", {node(Ist::ENUM_MEMBER, "a")}),
                           node(Ist::ENUM_DECLARATION, "F", {at(7, node(Ist::ENUM_MEMBER, "a"))})}),
                     {{36, "t.kvd:7: error: redefinition of enum value \"a\""}}});
    // The line is set on the member and not on the literal 1.5, so the expected 8 shows that the
    // message is placed at the member.
    cases.push_back({"non-integer enumeration value",
                     list({node(Ist::ENUM_DECLARATION, "E",
                                {at(8, node(Ist::ENUM_MEMBER, "a", {node(Ist::SCALAR_LITERAL, "1.5")}))})}),
                     {{34, "t.kvd:8: error: enum value \"a\" assigned a non-integer value"}}});
    {
        St_node* t = typedef_of("nothing", "x");
        // The line goes on the type node alone, so the expected 9 shows that the message points at
        // the unknown type and not at the typedef.
        t->get_first_child()->set_line(9);
        cases.push_back({"typedef of an unknown type", list({t}),
                         {{82, "t.kvd:9: error: unknown qualified type: nothing"}}});
    }
    {
        St_node* t = typedef_of("int", "x");
        // Here the alias node carries the line. The aliased types differ, float and int; it is the
        // repeated alias x that clashes.
        t->get_child(1)->set_line(10);
        cases.push_back({"typedef of an alias name", list({typedef_of("float", "x"), t}),
                         {{83, "t.kvd:10: error: redefinition of identifier: x"}}});
    }
    // A structure that reuses an alias gets code 35, the same as a repeated enumeration, while a
    // typedef that reuses one gets code 83.
    cases.push_back({"structure named like an alias",
                     list({typedef_of("float3", "V"),
                           at(13, structure("struct", "V", {variable("float", {node(Ist::INIT_IDENTIFIER, "f")})}))}),
                     {{35, "t.kvd:13: error: redefinition of type \"V\""}}});
    cases.push_back({"field of an unknown type",
                     list({structure("struct", "P", {at(11, variable("Nothing", {node(Ist::INIT_IDENTIFIER, "f")}))})}),
                     {{5, "t.kvd:11: error: unknown type: \"Nothing\""}}});
    cases.push_back({"field with an initializer",
                     list({structure("struct", "P",
                                     {variable("float", {node(Ist::INIT_IDENTIFIER, "f",
                                                              {at(12, node(Ist::INT_LITERAL_DEC, "1"))})})})}),
                     {{19, "t.kvd:12: error: struct member \"f\" has an initializer, which are not "
                           "supported for struct members"}}});
    cases.push_back({"method of a struct",
                     list({structure("struct", "P", {at(13, method_definition(nullptr, "m", {}))})}),
                     {{17, "t.kvd:13: error: struct methods are unsupported"}}});
    // No shader Q exists in this tree, so a definition of Q::m gets the same code and text as a
    // method written inside a struct.
    cases.push_back({"method of no shader", list({at(14, method_definition("Q", "m", {}))}),
                     {{17, "t.kvd:14: error: struct methods are unsupported"}}});
    cases.push_back({"input that cannot be one",
                     list({shader("shader", "S",
                                  {block("input", {at(15, variable("Trace_options", {node(Ist::INIT_IDENTIFIER, "o")}))})})}),
                     {{86, "t.kvd:15: error: Type Trace_options is not allowed as an input"}}});
    cases.push_back({"output that cannot be one",
                     list({shader("shader", "S",
                                  {block("output", {at(16, variable("Light_iterator", {node(Ist::INIT_IDENTIFIER, "o")}))})})}),
                     {{87, "t.kvd:16: error: Type Light_iterator is not allowed as an output"}}});
    cases.push_back({"constructor named after another shader",
                     list({shader("shader", "S", {block("member", {at(17, constructor("T"))})})}),
                     {{96, "t.kvd:17: error: invalid constructor or destructor name: T"}}});
    // The name main also differs from the shader's name S, as T does in the case before, but it
    // has its own message: code 97 instead of 96.
    cases.push_back({"constructor named main",
                     list({shader("shader", "S", {block("member", {at(18, constructor("main"))})})}),
                     {{97, "t.kvd:18: error: shader main method declared without void return type"}}});
    {
        St_node* declared = at(19, method_head(nullptr, "m", {"float"}));
        cases.push_back({"method defined with other parameters",
                         list({shader("shader", "S", {block("member", {declared})}),
                               at(20, method_definition("S", "m", {"int"}))}),
                         {{98, "t.kvd:20: error: shader method defined outside shader but not "
                               "declared: \"S::m(int)\""},
                          {99, "t.kvd:19: error: shader method declared but not defined outside "
                               "shader: \"S::m(float)\""}}});
    }
    cases.push_back({"import of no file", list({at(21, node(Ist::IMPORT_DECLARATION, "missing"))}),
                     {{29, "Unable to open import file 'missing'."}}});
    cases.push_back({"import with errors", list({at(22, node(Ist::IMPORT_DECLARATION, "broken"))}),
                     {{57, "t.kvd:22: error: imported file: \"broken\" contains errors"},
                      {1, "broken.kvd:4: error: syntax error: unexpected '}'"}}});

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compilation_unit unit(c.root, &m_services);
        Tree_traverser_prepass(false, &unit, false).start_traverse();
        // The counts must agree before the loop indexes both lists. As a fatal assertion it ends
        // the whole test, so the cases after a wrong count do not run.
        ASSERT_EQ(unit.get_messages().size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(unit.get_messages()[i].code, c.messages[i].first);
            EXPECT_EQ(text_of(unit.get_messages()[i]), c.messages[i].second);
        }
    }
}

TEST_F(Prepass_messages, ValidUnitsRaiseNothing)
{
    // Some rows matter for what they must not raise. Importing "good" twice yields the same module
    // object, and its typedef vec must not count as redefined. The method declared with Color and
    // defined with float4 must match, so the two type names have to compare as equal.
    const std::vector<std::pair<const char*, St_node*>> cases = {
        {"empty unit", list({})},
        {"import", list({node(Ist::IMPORT_DECLARATION, "good")})},
        {"one module imported twice", list({node(Ist::IMPORT_DECLARATION, "good"),
                                            node(Ist::IMPORT_DECLARATION, "good")})},
        {"typedef of a typedef", list({typedef_of("float3", "a"), typedef_of("a", "b")})},
        {"method declared in and defined outside its shader",
         list({shader("shader", "S", {block("member", {method_head(nullptr, "m", {"Color", "int"})})}),
               method_definition("S", "m", {"float4", "int"})})},
        {"struct in a shader named bare",
         list({shader("shader", "S",
                      {block("member", {structure("struct", "P", {variable("float", {node(Ist::INIT_IDENTIFIER, "f")})}),
                                        variable("P", {node(Ist::INIT_IDENTIFIER, "p")})})})})},
        {"constructor", list({shader("shader", "S", {block("member", {constructor("S")})})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The services are passed for the sake of the import rows, which need compile_module.
        Compilation_unit unit(c.second, &m_services);
        Tree_traverser_prepass(false, &unit, false).start_traverse();
        // Reports the text of each unexpected message and goes on with the next case, where a bare
        // count would not say what was raised.
        for (const Compiler_error& e : unit.get_messages())
            ADD_FAILURE() << text_of(e);
    }
}

TEST_F(Prepass_messages, CollectsAndRewrites)
{
    // Shader S with a bare struct name, a typedef'd input, a method defined outside, a
    // technique of S; a global function calling through a typedef and reading a
    // transformation state variable; an enumeration with negative and following values.
    St_node* call = node(Ist::FUNCTION_CALL, "vec",
                         {node(Ist::CALL_ARGUMENTS, nullptr,
                               {node(Ist::INT_LITERAL_DEC, "1"), node(Ist::INT_LITERAL_DEC, "2"),
                                node(Ist::INT_LITERAL_DEC, "3")})});
    // The call and the state variable are siblings under one statement. The checks later reach
    // both from this node, the first as its first child and the second through get_sibling(), so
    // their order matters.
    St_node* statement = node(Ist::EXPRESSION_STATEMENT, nullptr,
                              {call, state_ref(Ist::STATE_VARIABLE_REFERENCE, 51)});
    St_node* global = function("g", {}, {statement});
    St_node* technique = shader("technique", "T", {});
    technique->add_child(node(Ist::SUPERCLASS, "S"));
    // Kept in a variable because the checks compare this very node with the one the shader
    // records.
    St_node* defined = method_definition("S", "m", {});
    Compilation_unit unit(list(
        {typedef_of("float3", "vec"),
         shader("shader", "S",
                {block("input", {variable("vec", {node(Ist::INIT_IDENTIFIER, "v")})}),
                 block("member", {method_head(nullptr, "m", {}), function("main", {}, {})})}),
         defined, technique, global,
         node(Ist::ENUM_DECLARATION, "E",
              {node(Ist::ENUM_MEMBER, "a",
                    {node(Ist::UNARY_EXPRESSION, "-", {node(Ist::INT_LITERAL_DEC, "2")})}),
               node(Ist::ENUM_MEMBER, "b")})}));
    // The unit was built without services, which suffices as the tree has no import.
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    for (const Compiler_error& e : unit.get_messages())
        ADD_FAILURE() << text_of(e);

    Compilation_unit::Shader_decl* s = unit.get_shader_decl("S");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->inputs.get_count(), 1);
    // The input was written with the alias vec; the prepass must have put the aliased type into
    // the tree itself.
    EXPECT_STREQ(s->inputs.get(0)->get_child(Ist::VARIABLE_SPECIFIERS)
                     ->get_child(Ist::SIMPLE_TYPE)->get_data_str(),
                 "float3");
    EXPECT_NE(s->main_method, nullptr);
    // S declares m, has main in its member block, and m is defined outside. A count of one means
    // that main is held in main_method only and that the declaration of m is not listed beside its
    // definition.
    ASSERT_EQ(s->methods.get_count(), 1);
    EXPECT_EQ(s->methods.get(0), defined);
    // Without the newer analysis the qualifier goes, so the definition reads as a member.
    EXPECT_EQ(defined->get_first_child()->get_child(Ist::FUNCTION_DECLARATOR)->get_child_count(), 1);
    EXPECT_EQ(s->techniques.get_count(), 1u);
    EXPECT_EQ(unit.get_global_declaration_count(), 1);

    // vec(1, 2, 3) became a constructor call of float3 with the arguments.
    const St_node* made = statement->get_first_child();
    // Read again through the statement and not through call, so the check holds whether the node
    // was changed in place or replaced. The type must be right before the children below are
    // dereferenced.
    ASSERT_EQ(made->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_STREQ(made->get_child(Ist::SIMPLE_TYPE)->get_data_str(), "float3");
    EXPECT_EQ(made->get_child(Ist::CALL_ARGUMENTS)->get_child_count(), 3);
    // world_to_camera became get_transform("world", "camera").
    const St_node* transform = made->get_sibling();
    ASSERT_EQ(transform->get_node_type(), Ist::STATE_FUNCTION_REFERENCE);
    // The reference now holds the id of a state function where it held that of a state variable,
    // so the expected number is looked up by name.
    EXPECT_EQ(transform->get_int_value(),
              mod_syntax_tree->function_name_to_state_func_id("get_transform"));
    const St_node* spaces = transform->get_child(Ist::CALL_ARGUMENTS);
    ASSERT_NE(spaces, nullptr);
    EXPECT_STREQ(spaces->get_child(0)->get_data_str(), "world");
    EXPECT_STREQ(spaces->get_child(1)->get_data_str(), "camera");

    Enum_type* e = unit.m_enum_types.lookup("E");
    ASSERT_NE(e, nullptr);
    int value = 0;
    EXPECT_TRUE(e->lookup("a", &value));
    // The minus sign is a node above the literal 2, so the value has to be worked out from the
    // expression: -2. Member b has no value of its own and takes the next one, -2 + 1 = -1.
    EXPECT_EQ(value, -2);
    EXPECT_TRUE(e->lookup("b", &value));
    EXPECT_EQ(value, -1);
}

TEST_F(Prepass_messages, ImportRecordsTheModuleAndItsDependencies)
{
    // The name vec is declared nowhere in this tree. It can only come from the typedef in the
    // module "good".
    Compilation_unit unit(list({node(Ist::IMPORT_DECLARATION, "good"),
                                variable("vec", {node(Ist::INIT_IDENTIFIER, "v")})}),
                          &m_services);
    // The last argument is true here, unlike in the other tests, and the global variable v passes
    // without a message.
    Tree_traverser_prepass(false, &unit, true).start_traverse();
    EXPECT_TRUE(unit.get_messages().empty());
    ASSERT_EQ(unit.get_import_count(), 1);
    EXPECT_EQ(unit.get_dependency_count(), 2);
    // The module's typedef is the unit's too; the standard unit may declare globals.
    EXPECT_EQ(unit.get_global_declaration_count(), 1);
    // Child 1 is the variable, as the import stays in place as child 0. Its type must read float3
    // even though the alias came from another unit.
    EXPECT_STREQ(unit.get_root()->get_child(1)->get_child(Ist::VARIABLE_SPECIFIERS)
                     ->get_child(Ist::SIMPLE_TYPE)->get_data_str(),
                 "float3");
}

TEST_F(Prepass_messages, EveryTransformationVariableBecomesGetTransform)
{
    // Covers the twenty ids from 45 to 64. Each gets its own tree and unit, so one rewrite cannot
    // affect the next.
    for (int id = 45; id < 65; ++id) {
        const std::string name = St_node::get_state_variable_name(id);
        SCOPED_TRACE(name);
        St_node* reference = state_ref(Ist::STATE_VARIABLE_REFERENCE, id);
        Compilation_unit unit(list({function("g", {}, {node(Ist::EXPRESSION_STATEMENT, nullptr, {reference})})}));
        Tree_traverser_prepass(false, &unit, false).start_traverse();
        // The same pointer is checked after the pass, so the node has to be rewritten in place.
        // The assertion stops the test before the arguments of a node left as it was are read.
        ASSERT_EQ(reference->get_node_type(), Ist::STATE_FUNCTION_REFERENCE);
        const St_node* spaces = reference->get_child(Ist::CALL_ARGUMENTS);
        ASSERT_NE(spaces, nullptr);
        // Joining the two arguments must give back the variable's name: for id 51, "world" +
        // "_to_" + "camera" is world_to_camera. This checks both the spaces and their order
        // without a table of expected values.
        EXPECT_EQ(std::string(spaces->get_child(0)->get_data_str()) + "_to_" +
                      spaces->get_child(1)->get_data_str(),
                  name);
    }
    // Other state variables stay as they are.
    St_node* other = state_ref(Ist::STATE_VARIABLE_REFERENCE, 2);
    Compilation_unit unit(list({function("g", {}, {node(Ist::EXPRESSION_STATEMENT, nullptr, {other})})}));
    Tree_traverser_prepass(false, &unit, false).start_traverse();
    EXPECT_EQ(other->get_node_type(), Ist::STATE_VARIABLE_REFERENCE);
    // No children means that no argument list was attached either, so the node is untouched in
    // more than its type.
    EXPECT_FALSE(other->has_children());
}

} // namespace
