// Environment building (declarations, resolved calls, write marks, the unit's structs and
// shaders), the rule driver, the known faults of the rules, deep input, and the predicates.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/testing/checked_unit.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using QV::SYNTAX_TREE::TESTING::Checked_units;
using QV::SYNTAX_TREE::TESTING::Unit;
using QV::SYNTAX_TREE::TESTING::message_texts;
typedef QV::VSDK::ISyntax_tree Ist;
using QV::VSDK::IType;

// One Checked_units object serves all tests of the suite, created before the first and deleted
// after the last. Tests only borrow it, and the units they hold are locals that are gone by then.
class Env_build_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_units = new Checked_units; }
    static void TearDownTestSuite()
    {
        delete s_units;
        s_units = nullptr;
    }
    // With `check` false the rules are not run over the unit, so a test sees only what typing and
    // environment building report, or can call a single rule itself.
    static Unit compile(const std::string& text, bool check = true)
    {
        std::vector<std::string> parse_errors;
        Unit unit = s_units->compile(text, check, &parse_errors);
        // A fatal ASSERT works only in functions returning void, so a failed compile is recorded
        // here and the empty unit is still returned. Callers test it themselves before using it.
        EXPECT_TRUE(unit) << text << (parse_errors.empty() ? "" : "\n" + parse_errors[0]);
        return unit;
    }
    // The same text typed by the stand-in typer, then by the default semantic pass itself;
    // both build the environment and check the unit.
    static std::vector<Unit> both(const std::string& text)
    {
        std::vector<Unit> units;
        units.push_back(compile(text));
        std::vector<std::string> parse_errors;
        units.push_back(s_units->pass(text, &parse_errors));
        EXPECT_TRUE(units.back()) << text;
        return units;
    }
    static Checked_units* s_units;
};

Checked_units* Env_build_test::s_units = nullptr;

// The n-th node (0-based) of a type, with the given data when one is given, in pre-order.
St_node* find(St_node* root, Ist::Node_type type, const char* data = nullptr, int n = 0)
{
    St_node::Iterator it(root);
    for (it.to_first(); !it.at_end(); it.to_next()) {
        St_node* node = it.get_current();
        if (node->get_node_type() != type)
            continue;
        const char* text = node_text(node);
        if (data && !(text && std::strcmp(text, data) == 0))
            continue;
        // Only nodes that passed both the type and the data test are counted. With n = 1 the first
        // match lowers n to 0 and the second is returned. Too few matches give null.
        if (n-- == 0)
            return node;
    }
    return nullptr;
}

// Null can mean two things here: no such parameter node, or a node that was given no declaration.
// Only the first parameter of that name in the unit is looked at.
const Declaration* parameter(const Unit& unit, const char* name)
{
    const St_node* node = find(unit->get_root(), Ist::PARAMETER_DECLARATION, name);
    return node ? node->get_declaration() : nullptr;
}

// A missing unit becomes a text no test expects, so the comparison fails with a readable message
// instead of a null dereference.
std::vector<std::string> texts(const Unit& unit)
{
    return unit ? message_texts(*unit) : std::vector<std::string>{"<no unit>"};
}

TEST_F(Env_build_test, WritesClearTheConstReferenceMarkOfParameters)
{
    int typer = 0;
    // Each function uses its parameters in a different way: plain assignment (x), write to an
    // array element of a field (a), passing to an `out` parameter (p), reading only (y and q), and
    // increment (n).
    const char* const text = "void f(float x, float y) { x = y; }\n"
                             "struct P { float b[3]; };\n"
                             "void g(P a) { a.b[2] = 1.0; }\n"
                             "void h(out float o) { o = 1.0; }\n"
                             "void k(float p, float q, int n) { h(p); float s = sin(q); n++; }\n";
    for (const Unit& unit : both(text)) {
        SCOPED_TRACE(typer++ ? "default pass" : "stand-in typer");
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), std::vector<std::string>{});
        struct Expected {
            const char* name;
            // The mark survives only where the parameter is never written. y is read by `x = y`
            // and q is passed to sin, so both keep it. Writing `a.b[2]` counts as a write to the
            // whole of a, and h(p) as one to p, because h's parameter is `out`.
            bool const_reference;
        } expected[] = {{"x", false}, {"y", true}, {"a", false}, {"p", false}, {"q", true},
                        {"n", false}};
        for (const Expected& e : expected) {
            const Declaration* d = parameter(unit, e.name);
            ASSERT_NE(d, nullptr) << e.name;
            EXPECT_EQ(d->is_const_reference(), e.const_reference) << e.name;
            // Losing the mark does not change the direction: a parameter written inside its
            // function is still an input.
            EXPECT_TRUE(d->has_mode_in()) << e.name;
        }
        const Declaration* o = parameter(unit, "o");
        ASSERT_NE(o, nullptr);
        // `out` alone replaces the default direction, so the parameter is no input as well.
        EXPECT_TRUE(o->has_mode_out());
        EXPECT_FALSE(o->has_mode_in());
    }
}

TEST_F(Env_build_test, MethodCallsSkipTheObjectWhenMarkingWrites)
{
    int typer = 0;
    // The object l stands left of the dot and is not among the arguments in parentheses. Arguments
    // must be paired with the method's parameters without counting it, or the write would be
    // marked on the wrong one.
    for (const Unit& unit : both("void f(Light_iterator l, String s, float v) {\n"
                                 "  bool b = l.get_light_parameter(s, v);\n}\n")) {
        SCOPED_TRACE(typer++ ? "default pass" : "stand-in typer");
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), std::vector<std::string>{});
        const St_node* method = find(unit->get_root(), Ist::METHOD_CALL);
        ASSERT_NE(method, nullptr);
        ASSERT_NE(method->get_declaration(), nullptr);
        EXPECT_EQ(method->get_declaration()->source_name(), "Light_iterator::get_light_parameter");
        // The resolved declaration sits on the METHOD_CALL node alone. The selection around it has
        // none.
        EXPECT_EQ(find(unit->get_root(), Ist::SELECTION_EXPRESSION)->get_declaration(), nullptr);
        // The method only reads the name s but stores its result in v, so just v loses the mark.
        EXPECT_TRUE(parameter(unit, "s")->is_const_reference());
        EXPECT_FALSE(parameter(unit, "v")->is_const_reference());
    }
}

TEST_F(Env_build_test, RedefinitionsKeepOrDropTheSecondDeclaration)
{
    // Both faults are reported, but they leave different traces: the second parameter `a` gets no
    // declaration, while the second function `g` is still entered in the scope.
    Unit unit = compile("void f(float a, out float a) { }\nvoid g() { }\nvoid g() { }\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(texts(unit),
              (std::vector<std::string>{"t.kvd:1: error: redefinition of parameter \"a\"",
                                        "t.kvd:3: error: redefinition of function \"g\""}));
    // Index 1 asks for the second parameter named "a", the `out` one.
    const St_node* second = find(unit->get_root(), Ist::PARAMETER_DECLARATION, "a", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->get_declaration(), nullptr);
    // Both definitions of g are found under the name, so code that looks up a function must be
    // ready for a repeated one.
    EXPECT_EQ(unit->m_environment.get_root()->find("g").size(), 2u);
}

TEST_F(Env_build_test, DeclaratorsGetSizesDynamicAndConstBits)
{
    int typer = 0;
    // The four declarators cover a const input, a plain input, an array with a written size and an
    // array whose size is left open.
    const char* const text = "shader S { input: const float c; float p; member: float m[4]; "
                             "float u[] = {1.0}; void main() { } };";
    for (const Unit& unit : both(text)) {
        SCOPED_TRACE(typer++ ? "default pass" : "stand-in typer");
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), std::vector<std::string>{});
        auto declared = [&](const char* name) {
            const St_node* node = find(unit->get_root(), Ist::INIT_IDENTIFIER, name);
            return node ? node->get_declaration() : nullptr;
        };
        // A declarator without a declaration ends the test here, before the lines below
        // dereference it.
        ASSERT_TRUE(declared("c") && declared("p") && declared("m") && declared("u"));
        EXPECT_TRUE(declared("c")->m_kind & Declaration::KIND_CONST);
        EXPECT_FALSE(declared("p")->m_kind & Declaration::KIND_CONST);
        EXPECT_TRUE(declared("c")->is_input());
        EXPECT_TRUE(declared("m")->is_member());
        EXPECT_EQ(declared("m")->get_size(), 4);
        EXPECT_FALSE(declared("m")->is_dynamic());
        EXPECT_TRUE(declared("u")->is_dynamic());
        // The initialiser of u has one element, yet the size stays 0: an open size is told by the
        // dynamic bit and is not counted from the initialiser.
        EXPECT_EQ(declared("u")->get_size(), 0);
    }
}

TEST_F(Env_build_test, CallsResolveByArgumentsOrReportWhyNot)
{
    // A variable can be called with empty parentheses but not with an argument, so `v()` passes
    // and `v(1)` is an unknown function. In the last case h exists, but a String fits neither int
    // nor bool, which gives a different message from that for an unknown name.
    struct Case {
        const char* source;
        std::vector<std::string> texts;
    } cases[] = {
        {"void f() { float v; v(1); }", {"t.kvd:1: error: unknown function: \"v(int)\""}},
        {"void f() { float v; v(); }", {}},
        {"void h(int a) { }\nvoid h(bool a) { }\nvoid f() { h(\"s\"); }",
         {"t.kvd:3: error: no overloaded version of function: \"h(String)\" matches calling "
          "parameters"}},
    };
    for (const Case& c : cases) {
        Unit unit = compile(c.source, false);
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), c.texts) << c.source;
    }
    Unit found = compile("void f() { float v; v(); }", false);
    const St_node* call = find(found->get_root(), Ist::FUNCTION_CALL, "v");
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->get_declaration(), nullptr);
    // The call resolves to the local variable v itself, not to a function.
    EXPECT_TRUE(call->get_declaration()->is_local());

    // The arguments (int, int) need one conversion for either overload: the first argument for
    // f(float, int), the second for f(int, float). Neither is better, so the call node is left
    // without a declaration.
    Unit tie = compile("void f(float a, int b) { }\nvoid f(int a, float b) { }\nvoid g() { f(1, 2); }",
                       false);
    EXPECT_EQ(find(tie->get_root(), Ist::FUNCTION_CALL, "f")->get_declaration(), nullptr);
}

TEST_F(Env_build_test, PostIncrementsPassAnIntToTellThemFromPreIncrements)
{
    int typer = 0;
    for (const Unit& unit : both("void f() { float i = 0.0; i++; ++i; }")) {
        SCOPED_TRACE(typer++ ? "default pass" : "stand-in typer");
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), std::vector<std::string>{});
        const St_node* post = find(unit->get_root(), Ist::POST_INCREMENT_EXPRESSION);
        const St_node* pre = find(unit->get_root(), Ist::PRE_INCREMENT_EXPRESSION);
        ASSERT_TRUE(post && post->get_declaration() && pre && pre->get_declaration());
        // As in C++, the postfix form is called with an extra int, so its operator has two
        // parameters where the prefix form has one. Without it, both calls would have the same
        // argument list.
        EXPECT_EQ(post->get_declaration()->get_parameter_count(), 2u);
        EXPECT_EQ(pre->get_declaration()->get_parameter_count(), 1u);
    }
}

TEST_F(Env_build_test, StructsGetAConstructorAndAnAssignment)
{
    Unit unit = compile("struct P { float a; int b[3]; };");
    ASSERT_TRUE(unit);
    // The root scope holds what a struct declaration brings along: a constructor under the
    // struct's name and an assignment under "operator=".
    const Environment::Scope* root = unit->m_environment.get_root();
    const std::vector<Declaration*> constructors = root->find("P");
    ASSERT_EQ(constructors.size(), 1u);
    const Declaration* p = constructors[0];
    // There is one parameter per field, in the order of the fields, with positions counted from 0.
    // The array size of a field carries over, so b gives size 3.
    ASSERT_EQ(p->get_parameter_count(), 2u);
    EXPECT_EQ(p->m_parameters[0]->source_name(), "a");
    EXPECT_EQ(p->m_parameters[0]->get_position(), 0);
    EXPECT_EQ(p->m_parameters[1]->get_position(), 1);
    EXPECT_EQ(p->m_parameters[1]->get_size(), 3);
    // The constructor's parameters double as the struct's fields and carry no direction or
    // reference mark, unlike the parameters of a written function.
    for (const Declaration* field : p->m_parameters)
        EXPECT_FALSE(field->has_mode_in() || field->has_mode_out() || field->is_const_reference());
    const std::vector<Declaration*> assignments = root->find("operator=");
    ASSERT_EQ(assignments.size(), 1u);
    ASSERT_EQ(assignments[0]->get_parameter_count(), 2u);
    // The first parameter is the target, which the assignment writes. The second is the value,
    // which it only reads.
    EXPECT_TRUE(assignments[0]->m_parameters[0]->has_mode_out());
    EXPECT_FALSE(assignments[0]->m_parameters[1]->has_mode_out());
}

TEST_F(Env_build_test, ShaderMethodsAreDeclaredBeforeAnyBodyIsResolved)
{
    int typer = 0;
    // m1 calls m2 one line before m2 is declared. Resolving each body as soon as its method is met
    // would report m2 as unknown.
    const char* const text =
        "shader S {\n  void m1() { m2(); }\n  void m2() { }\n  void main() { m1(); }\n};";
    for (const Unit& unit : both(text)) {
        SCOPED_TRACE(typer++ ? "default pass" : "stand-in typer");
        ASSERT_TRUE(unit);
        EXPECT_EQ(texts(unit), std::vector<std::string>{});
        const St_node* call = find(unit->get_root(), Ist::FUNCTION_CALL, "m2");
        ASSERT_NE(call, nullptr);
        ASSERT_NE(call->get_declaration(), nullptr);
        EXPECT_TRUE(call->get_declaration()->is_method());
        // The walk leaves the root current.
        EXPECT_EQ(unit->m_environment.m_current, unit->m_environment.get_root());
    }
}

TEST_F(Env_build_test, VersionFlagsMarkDeclarationsDeprecated)
{
    Environment environment;
    // Each turn declares a fresh x, so a mark set by one flag value cannot leak into the next.
    // Values 1 to 3 mark it, while 0 and 4 do not.
    for (int flags : {0, 1, 2, 3, 4}) {
        Declaration* d = environment.declare(nullptr, "x", nullptr);
        Compilation_unit::handle_version_flags(d, flags);
        EXPECT_EQ(d->is_deprecated(), flags == 1 || flags == 2 || flags == 3) << flags;
    }
}

TEST_F(Env_build_test, AnOperatorWithoutAnyCandidateIsUnknown)
{
    // No standard library: nothing declares "operator+".
    St_node* left = new St_node(Ist::INT_LITERAL_DEC, "t.kvd", "1");
    St_node* right = new St_node(Ist::INT_LITERAL_DEC, "t.kvd", "2");
    // The number before the child nodes is their count and must match them, as the arguments are
    // variable.
    St_node* sum = St_node::new_with_children(Ist::ADDITIVE_EXPRESSION, "t.kvd", "+", 2, left, right);
    sum->set_line(7);
    Compilation_unit unit(St_node::new_with_children(
        Ist::DECLARATION_LIST, "t.kvd", 1,
        St_node::new_with_children(Ist::EXPRESSION_STATEMENT, "t.kvd", 1, sum)));
    // Typing has not run on this hand-made tree, so the operands get their type index by hand. The
    // environment needs it to spell the call as "operator+(int,int)".
    const int int_type = unit.add_inst_type("int");
    left->set_user_value(int_type);
    right->set_user_value(int_type);
    // The message takes its line from the operator node, set to 7 above, not from the statement or
    // the operands.
    unit.build_env(unit.get_root(), Compilation_unit::LOCAL);
    EXPECT_EQ(message_texts(unit),
              std::vector<std::string>{"t.kvd:7: error: unknown operator: \"operator+(int,int)\""});
}

TEST_F(Env_build_test, CandidatesListEachDeclarationOnItsOwnLine)
{
    // With no candidates only the heading remains. It begins with a line break because it is
    // appended to a message.
    EXPECT_EQ(Compilation_unit::dump_ambiguous_declarations({}, "f"), "\ncandidates are:");
}

// Faults of the rules that are mended: each would let a wrong shader through.
TEST_F(Env_build_test, CallArgumentsAreChecked)
{
    // Both faults sit inside call arguments: the input `a` is read within sin(...) in a `const`
    // constructor, and the index 1.0 within g(...) is no integer. A walk that skipped arguments
    // would report neither.
    Unit unit = compile("shader S {\n  input: float a;\n  const S() { float b = sin(a); }\n"
                        "  void main() { }\n};\n"
                        "float g(float x) { return x; }\n"
                        "void f() { float v[2]; float y = g(v[1.0]); }\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(texts(unit),
              (std::vector<std::string>{
                  "t.kvd:3: error: variable not readable in this context: \"a\"",
                  "t.kvd:7: error: illegal index"}));
}

TEST_F(Env_build_test, EveryElementOfAnArrayInitialiserIsExamined)
{
    // The wrong element is in the middle of a and at the end of b, so looking at the first element
    // only would accept both arrays. Each array gets one message, naming the variable.
    Unit unit = compile("void f() {\n  float a[3] = {1.0, true, 2.0};\n"
                        "  float b[] = {1.0, 2.0, \"x\"};\n}\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(texts(unit),
              (std::vector<std::string>{"t.kvd:2: error: a initializer has incompatible type",
                                        "t.kvd:3: error: b initializer has incompatible type"}));
}

TEST_F(Env_build_test, EveryStatementOfACaseIsChecked)
{
    // Each `continue` follows an assignment, so a check of just the first statement after a label
    // would miss it. The switch does not count as a loop, so both are faults.
    Unit unit = compile("void f(int x) {\n  switch (x) {\n  case 1:\n    x = 1;\n    continue;\n"
                        "  default:\n    x = 2;\n    continue;\n  }\n}\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(texts(unit),
              // The front end places a jump statement after a label at the label's line.
              (std::vector<std::string>{"t.kvd:3: error: continue statement outside of loop",
                                        "t.kvd:6: error: continue statement outside of loop"}));
}

TEST_F(Env_build_test, ReturnsInConstructorsAreThoseOfVoidFunctions)
{
    // The constructor comes right after a function that returns float. Its bare `return;` must not
    // be measured against that type, or it would be reported as lacking a value.
    Unit unit = compile("float g() { return 1.0; }\n"
                        "shader S {\n  uniform S() { return; }\n  void main() { }\n};\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(texts(unit), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// The driver

TEST_F(Env_build_test, AUnitWithoutTreeIsCheckedSilently)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // A default-made unit has no root. Checking it must leave neither a message in the unit nor a
    // line about rules in the log.
    Compilation_unit unit;
    unit.check_unit();
    EXPECT_TRUE(unit.get_messages().empty());
    EXPECT_FALSE(log.contains("rule"));
}

TEST_F(Env_build_test, NodesWithoutRulesOrWithFailingRulesAreLoggedOnly)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // A block named "events" has rules for its node type, but none accepts it. The enum member
    // below has no rules at all. The two cases give different log lines.
    St_node* block = new St_node(Ist::CLASS_BLOCK, "t.kvd", "events");
    Compilation_unit unit(St_node::new_with_children(
        Ist::DECLARATION_LIST, "t.kvd", 2,
        St_node::new_with_children(
            Ist::CLASS_DECLARATION, "t.kvd", "shader", 2, new St_node(Ist::IDENTIFIER, "t.kvd", "S"),
            St_node::new_with_children(Ist::CLASS_BLOCK_LIST, "t.kvd", 1, block)),
        St_node::new_with_children(Ist::ENUM_DECLARATION, "t.kvd", "E", 1,
                                   new St_node(Ist::ENUM_MEMBER, "t.kvd", "A"))));
    unit.check_unit();
    // Such gaps are not faults of the shader, so the user's messages stay empty and only the log
    // tells of them.
    EXPECT_TRUE(unit.get_messages().empty());
    EXPECT_TRUE(log.has("all rules failed for CLASS_BLOCK")) << log.all_text();
    EXPECT_TRUE(log.has("no rules found for ENUM_MEMBER")) << log.all_text();
    // A second run registers every rule again.
    unit.check_unit();
    // Both sizes are taken after two runs of check_unit, so a change in what is registered for
    // these node types, or in how a rerun treats the lists, shows up here.
    EXPECT_EQ(unit.m_rules[Ist::INIT_IDENTIFIER].size(), 6u);
    EXPECT_EQ(unit.m_rules[Ist::DECLARATION_LIST].size(), 2u);
}

TEST_F(Env_build_test, ConstructsWhoseTypesAreMissingAreNotReportedAgain)
{
    // What the typing could not type it has reported; the rules skip their type tests.
    auto untyped = [] { return new St_node(Ist::VARIABLE_ID, "t.kvd", "lost"); };
    Compilation_unit unit(St_node::new_with_children(
        Ist::BLOCK, "t.kvd", 4,
        St_node::new_with_children(Ist::CONDITIONAL_STATEMENT, "t.kvd", 2, untyped(),
                                   new St_node(Ist::BLOCK, "t.kvd")),
        St_node::new_with_children(Ist::WHILE_LOOP, "t.kvd", 2, untyped(),
                                   new St_node(Ist::BLOCK, "t.kvd")),
        St_node::new_with_children(Ist::FOREACH_LOOP, "t.kvd", 2, untyped(),
                                   new St_node(Ist::BLOCK, "t.kvd")),
        St_node::new_with_children(
            Ist::EXPRESSION_STATEMENT, "t.kvd", 1,
            St_node::new_with_children(Ist::INDEX_EXPRESSION, "t.kvd", 2, untyped(), untyped()))));
    // Conditions, loops and an index all have an untyped operand here. If the rules took a missing
    // type for a wrong one, each construct would add a second message to a fault already reported.
    unit.check_unit();
    EXPECT_EQ(message_texts(unit), std::vector<std::string>{});
}

TEST_F(Env_build_test, DeepInputIsReportedOnceAndDoesNotCrash)
{
    // Blocks nested far deeper than any shader: both walks stop at their bound.
    St_node* root = new St_node(Ist::BLOCK, "t.kvd");
    St_node* inner = root;
    // The chain is built from the outside in with a loop, so making the tree needs no recursion
    // however deep it gets.
    for (int k = 0; k < 20000; ++k) {
        St_node* next = new St_node(Ist::BLOCK, "t.kvd");
        inner->add_child(next);
        inner = next;
    }
    Compilation_unit unit(root);
    unit.build_env(root, Compilation_unit::LOCAL);
    unit.check_unit();
    // Each walk adds one message when it reaches its bound, not one per level: the first comes
    // from build_env, the second from check_unit.
    ASSERT_EQ(unit.get_messages().size(), 2u);
    EXPECT_EQ(unit.get_messages()[0].code, 58);
    EXPECT_EQ(unit.get_messages()[1].code, 58);
    // Stopping early must still leave every scope entered on the way down, or later declarations
    // would land in a nested scope.
    EXPECT_EQ(unit.m_environment.m_current, unit.m_environment.get_root());
}

// ---------------------------------------------------------------------------------------------
// Predicates

TEST_F(Env_build_test, TypePredicatesFollowAliasesWhereTheySayTheyDo)
{
    using namespace QV::VSDK;
    auto builtin = [](const char* name) { return mod_syntax_tree->lookup_builtin_type(name); };
    // "Scalar" covers the floating-point types only. int and bool are refused, and so is the
    // three-element vector of int below.
    EXPECT_TRUE(is_scalar(builtin("half")) && is_scalar(builtin("float")) && is_scalar(builtin("double")));
    EXPECT_FALSE(is_scalar(builtin("int")) || is_scalar(builtin("bool")) || is_scalar(builtin("Spectrum")));
    EXPECT_TRUE(is_scalar_vector3(builtin("half3")));
    EXPECT_FALSE(is_scalar_vector3(builtin("int3")));
    EXPECT_FALSE(is_scalar(nullptr));

    Type_struct* state = Type_struct::get_instance("State");
    // The name is compared with its case, so "state" is a different struct from "State". The alias
    // above it is accepted because the test looks through to the struct.
    Type_struct* lower = Type_struct::get_instance("state");
    IType* alias = Type_alias::get_instance(state, "Alias_of_state", 0);
    EXPECT_TRUE(is_state(alias));
    EXPECT_FALSE(is_state(lower));
    Type_alias* color = Type_alias::get_instance_color();
    IType* of_color = Type_alias::get_instance(color, "My_color", 0);
    EXPECT_TRUE(is_color(color));
    // The expected value is the type's own answer, not a fixed one, so the free function is held
    // to agree with the method for an alias of color.
    EXPECT_EQ(is_color(of_color), of_color->is_color());
    EXPECT_FALSE(is_color(builtin("float4")));

    Type_struct* inner = Type_struct::get_instance("Inner");
    // An array made without a size is the thing looked for. inner holds it directly, outer holds
    // it through a struct field, and holder has only a sized array of inner.
    Type_array* unsized = Type_array::get_instance(builtin("float"));
    inner->add_field(unsized, "values");
    Type_struct* outer = Type_struct::get_instance("Outer");
    outer->add_field(inner, "inner");
    Type_struct* holder = Type_struct::get_instance("Holder");
    Type_array* of_inner = Type_array::get_instance(inner, 2);
    holder->add_field(of_inner, "inners");
    EXPECT_TRUE(type_declares_unsized_array(inner));
    EXPECT_TRUE(type_declares_unsized_array(outer));
    // The search goes into fields that are structs but not into the elements of an array, so two
    // inners in an array do not count.
    EXPECT_FALSE(type_declares_unsized_array(holder));
    // Each type obtained from a get_instance call above is released once. Builtin types come from
    // a lookup and are not released here.
    for (IType* t : std::vector<IType*>{of_inner, holder, outer, unsized, inner, of_color, color,
                                        alias, lower, state})
        t->release();
}

TEST_F(Env_build_test, NameClassifiersAcceptStringLiteralsOfTheirWordsOnly)
{
    // Both spellings, with a space and with an underscore, name the same group and must be
    // accepted.
    St_node final_gather(Ist::STRING_LITERAL, "t.kvd", "final gather");
    St_node final_underscore(Ist::STRING_LITERAL, "t.kvd", "final_gather");
    St_node capital(Ist::STRING_LITERAL, "t.kvd", "Lightmap");
    St_node world_id(Ist::VARIABLE_ID, "t.kvd", "world");
    St_node world(Ist::STRING_LITERAL, "t.kvd", "world");
    EXPECT_TRUE(is_ray_history_group(&final_gather));
    EXPECT_TRUE(is_ray_history_group(&final_underscore));
    EXPECT_FALSE(is_ray_history_group(&capital));
    // The word alone is not enough: "world" is accepted as a string literal but refused as a
    // variable of that name. A null node is refused too.
    EXPECT_FALSE(is_space(&world_id));
    EXPECT_TRUE(is_space(&world));
    EXPECT_FALSE(is_ray_type(nullptr));

    // The second argument lists the allowed letters. Four letters pass and the five of "xyzwx" do
    // not. An empty name passes, and "xr" may mix the two halves of the list.
    EXPECT_TRUE(is_swizzle("xyzw", "xyzwrgba"));
    EXPECT_FALSE(is_swizzle("xyzwx", "xyzwrgba"));
    EXPECT_TRUE(is_swizzle("", "xy"));
    EXPECT_TRUE(is_swizzle("xr", "xyzwrgba"));
    EXPECT_FALSE(name_has_repeats(""));
    EXPECT_TRUE(name_has_repeats("aa"));
    // The literal is split because a hex escape takes in every hex digit that follows, and `a` is
    // one. The byte 0xff is negative where char is signed, so a table indexed by character must
    // treat it as unsigned.
    EXPECT_TRUE(name_has_repeats("\xff" "a" "\xff"));
    EXPECT_FALSE(name_has_repeats("xyz"));
}

TEST_F(Env_build_test, ConstantInitialisersAreTold)
{
    Unit unit = compile("enum E { A };\n"
                        "float g() { return 1.0; }\n"
                        "void f() {\n"
                        "  float a = 1.0 + 2.0;\n"
                        "  float b[2] = {1.0, 2.0};\n"
                        "  float3 c = float3(1.0, 2.0, 3.0);\n"
                        "  int d = A;\n"
                        "  float e = a;\n"
                        "  float h = g();\n"
                        "  float k = a = 2.0;\n"
                        "}\n",
                        false);
    ASSERT_TRUE(unit);
    std::vector<St_node*> declarations;
    St_node::Iterator it(unit->get_root());
    // The walk is finished before any check runs, and its order gives the messages the order of
    // the source.
    for (it.to_first(); !it.at_end(); it.to_next())
        if (it->get_node_type() == Ist::VARIABLE_DECLARATION)
            declarations.push_back(it.get_current());
    for (St_node* declaration : declarations)
        EXPECT_FALSE(check_initializers_are_constant(CHECK_MODE_FULL, unit.get(), declaration));
    EXPECT_EQ(texts(unit),
              (std::vector<std::string>{"t.kvd:8: error: e initializer is not constant",
                                        "t.kvd:9: error: h initializer is not constant",
                                        "t.kvd:10: error: k initializer is not constant"}));
    EXPECT_TRUE(is_constant(unit.get(), find(unit->get_root(), Ist::ARRAY_LITERAL)));
    // A missing expression counts as not constant, so callers may pass null.
    EXPECT_FALSE(is_constant(unit.get(), nullptr));
}

} // namespace
