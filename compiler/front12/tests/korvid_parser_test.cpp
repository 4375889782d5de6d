/*
 * Fixes the trees, source positions and messages that the Korvid parser produces. Most tests go
 * through parse(), which returns the tree, the messages and an error flag together, and compare
 * the tree as printed by shape() with a literal; three helpers below first peel off the wrapping a
 * small snippet needs. Broken, very deep and empty texts check what is left of the tree and which
 * messages appear. Tests near the end wire lexer, blank filter and parser by hand, in that order,
 * to reach error records, the include handler or tokens that no text would give.
 */
#include "compiler/front12/testing/korvid_test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

using namespace korvid_test;

namespace {

// The tree of a program's only declaration (or of the list when there are several).
std::string tree_of(const std::string& text, bool positions = false)
{
    // A message fails the test at once, even when the tree matches, so the tables that use this
    // helper also assert that their texts are free of errors.
    Parse p = parse(text);
    EXPECT_TRUE(p.messages.empty()) << text << "\n" << (p.messages.empty() ? "" : p.messages[0]);
    // An empty text or one nested too deeply leaves no root. Returning a word turns that into a
    // readable mismatch where the next line would dereference null.
    if (!p.root)
        return "null";
    // A single declaration is printed without its DECLARATION_LIST, which keeps the expected
    // strings short. With two or more, as in "half4x3 m; double2x4 n; int2x2 o;", the list is
    // printed too, and the same holds for a root with no children.
    if (p.root->get_child_count() == 1)
        return shape(p.root->get_first_child(), positions);
    return shape(p.root.get(), positions);
}

// The tree of the only statement of `void main() { <statements> }`.
std::string statement_tree(const std::string& statements, bool positions = false)
{
    // The wrapper puts 14 characters before the first statement, so with positions switched on a
    // statement starts at offset 14 and not at 0.
    Parse p = parse("void main() { " + statements + " }");
    EXPECT_TRUE(p.messages.empty()) << statements << "\n"
                                    << (p.messages.empty() ? "" : p.messages[0]);
    if (!p.root)
        return "null";
    // The first child of the root is the FUNCTION_DEFINITION, whose child 0 is the declaration and
    // child 1 the BLOCK. A change to that order would break this lookup and with it the statement
    // and expression tables.
    const St_node* body = p.root->get_first_child()->get_child(1);
    // Unless the block holds exactly one statement, the block itself is shown, so a snippet that
    // was split in two or lost altogether stays visible in the failure output.
    if (!body || body->get_child_count() != 1)
        return body ? shape(body, positions) : "no body";
    return shape(body->get_first_child(), positions);
}

// Parses the expression as a statement and cuts off the wrapper. For "x" the tree
// EXPRESSION_STATEMENT (VARIABLE_ID "x") has 38 characters; the prefix takes 22 and the closing
// parenthesis 1, which leaves the 15 of VARIABLE_ID "x".
std::string expression_tree(const std::string& expression)
{
    std::string s = statement_tree(expression + ";");
    const std::string prefix = "EXPRESSION_STATEMENT (";
    if (s.compare(0, prefix.size(), prefix) == 0)
        return s.substr(prefix.size(), s.size() - prefix.size() - 1);
    // Reached when the text was read as something other than an expression, for example a
    // declaration. The uncut tree then shows up in the comparison and tells which reading was
    // chosen.
    return s;
}

TEST(Korvid_parser, declarations)
{
    // Children follow the parser's order and not that of the text. For "a[3] extern ... = 1 {
    // f(1); }" the value comes first, then the dimension, the annotations and the external name.
    // Constructor arguments, by contrast, stand after the annotations. Code that looks for
    // children by index has to allow for both shapes.
    struct Case {
        // Some source details leave no trace: parentheses in "-(1)", a plus sign in "D = +3", the
        // trailing comma of an enum, and an empty annotation block as in "c { }". An empty "b[]"
        // still gets an ARRAY_DIMENSION, without a child, and so stays distinct from a plain
        // variable.
        const char* text;
        // An annotation has no written return type, yet its tree carries SIMPLE_TYPE "void", so it
        // has the same shape as other function declarations. Nested names are split into one
        // IDENTIFIER per part, and a leading :: is kept as the word "global" on the NESTED_TYPE.
        const char* tree;
    } cases[] = {
        {"float3 v;",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float3\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"v\"))"},
        {"uniform Outer::Inner a, b;",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (TYPE_MODIFIER \"uniform\", NESTED_TYPE "
         "(IDENTIFIER \"Outer\", IDENTIFIER \"Inner\")), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER "
         "\"a\", INIT_IDENTIFIER \"b\"))"},
        {"const ::G::T k = -(1);",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (TYPE_MODIFIER \"const\", NESTED_TYPE "
         "\"global\" (IDENTIFIER \"G\", IDENTIFIER \"T\")), INIT_IDENTIFIER_LIST "
         "(INIT_IDENTIFIER \"k\" (UNARY_EXPRESSION \"-\" (INT_LITERAL_DEC \"1\"))))"},
        {"uniform float4 a[3] extern \"e\\tx\" = 1 { f(1); };",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (TYPE_MODIFIER \"uniform\", SIMPLE_TYPE "
         "\"float4\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"a\" (INT_LITERAL_DEC \"1\", "
         "ARRAY_DIMENSION (INT_LITERAL_DEC \"3\"), ANNOTATION_BLOCK (FUNCTION_CALL \"f\" "
         "(CALL_ARGUMENTS (INT_LITERAL_DEC \"1\"))), EXTERNAL_NAME \"e\tx\")))"},
        {"float a[3] (1, 2) extern \"n\" { f(); }, b[] = {1}, c { };",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"a\" (ARRAY_DIMENSION (INT_LITERAL_DEC \"3\"), "
         "ANNOTATION_BLOCK (FUNCTION_CALL \"f\"), CALL_ARGUMENTS (INT_LITERAL_DEC \"1\", "
         "INT_LITERAL_DEC \"2\"), EXTERNAL_NAME \"n\"), INIT_IDENTIFIER \"b\" (ARRAY_LITERAL "
         "(INT_LITERAL_DEC \"1\"), ARRAY_DIMENSION), INIT_IDENTIFIER \"c\"))"},
        {"float f();",
         "FUNCTION_DECLARATION (SIMPLE_TYPE \"float\", FUNCTION_DECLARATOR (IDENTIFIER \"f\"))"},
        {"native float3 g(in float a, out float b[4]);",
         "FUNCTION_DECLARATION \"native\" (SIMPLE_TYPE \"float3\", FUNCTION_DECLARATOR "
         "(IDENTIFIER \"g\"), PARAMETER_LIST (PARAMETER_DECLARATION \"a\" (SIMPLE_TYPE "
         "\"float\", PARAMETER_MODE \"in\"), PARAMETER_DECLARATION \"b\" (SIMPLE_TYPE \"float\", "
         "ARRAY_DIMENSION (INT_LITERAL_DEC \"4\"), PARAMETER_MODE \"out\")))"},
        {"annotation hint(int x, inout T t);",
         "FUNCTION_DECLARATION \"annotation\" (SIMPLE_TYPE \"void\", FUNCTION_DECLARATOR "
         "(IDENTIFIER \"hint\"), PARAMETER_LIST (PARAMETER_DECLARATION \"x\" (SIMPLE_TYPE "
         "\"int\"), PARAMETER_DECLARATION \"t\" (SIMPLE_TYPE \"T\", PARAMETER_MODE \"inout\")))"},
        {"float S::T::f() { }",
         "FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"float\", FUNCTION_DECLARATOR "
         "(IDENTIFIER \"S\", IDENTIFIER \"T\", IDENTIFIER \"f\")), BLOCK)"},
        {"float3 float3(float x) { return x; }",
         "FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"float3\", FUNCTION_DECLARATOR "
         "(IDENTIFIER \"float3\"), PARAMETER_LIST (PARAMETER_DECLARATION \"x\" (SIMPLE_TYPE "
         "\"float\"))), BLOCK (RETURN_STATEMENT \"return\" (VARIABLE_ID \"x\")))"},
        {"T operator += (T a, T b);",
         "FUNCTION_DECLARATION (SIMPLE_TYPE \"T\", FUNCTION_DECLARATOR (IDENTIFIER "
         "\"operator+=\"), PARAMETER_LIST (PARAMETER_DECLARATION \"a\" (SIMPLE_TYPE \"T\"), "
         "PARAMETER_DECLARATION \"b\" (SIMPLE_TYPE \"T\")))"},
        {"bool operator?(T a);",
         "FUNCTION_DECLARATION (SIMPLE_TYPE \"bool\", FUNCTION_DECLARATOR (IDENTIFIER "
         "\"operator?\"), PARAMETER_LIST (PARAMETER_DECLARATION \"a\" (SIMPLE_TYPE \"T\")))"},
        {"typedef float3 half3;", "TYPEDEF (SIMPLE_TYPE \"float3\", IDENTIFIER \"half3\")"},
        {"typedef float Color;", "TYPEDEF (SIMPLE_TYPE \"float\", IDENTIFIER \"Color\")"},
        {"typedef Outer::T double4x4;",
         "TYPEDEF (NESTED_TYPE (IDENTIFIER \"Outer\", IDENTIFIER \"T\"), IDENTIFIER "
         "\"double4x4\")"},
        {"enum E { A, B = 2, C = -1, D = +3, };",
         "ENUM_DECLARATION \"E\" (ENUM_MEMBER \"A\", ENUM_MEMBER \"B\" (INT_LITERAL_DEC \"2\"), "
         "ENUM_MEMBER \"C\" (UNARY_EXPRESSION \"-\" (INT_LITERAL_DEC \"1\")), ENUM_MEMBER \"D\" "
         "(INT_LITERAL_DEC \"3\"))"},
        {"enum F { X = 1.5 };", "ENUM_DECLARATION \"F\" (ENUM_MEMBER \"X\" (SCALAR_LITERAL \"1.5\"))"},
        {"#import <lib.kvd>", "IMPORT_DECLARATION \"lib.kvd\""},
        {"half4x3 m; double2x4 n; int2x2 o;",
         "DECLARATION_LIST (VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"half4x3\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"m\")), VARIABLE_DECLARATION "
         "(VARIABLE_SPECIFIERS (SIMPLE_TYPE \"double2x4\"), INIT_IDENTIFIER_LIST "
         "(INIT_IDENTIFIER \"n\")), VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE "
         "\"int2x2\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"o\")))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
}

TEST(Korvid_parser, shader_and_class_declarations)
{
    // Members ahead of the first label land in a block named "member". A name followed by a colon
    // opens a new block, even an unknown one such as "anything:", and a label without members
    // still gives a childless block. A body with neither has an empty CLASS_BLOCK_LIST.
    struct Case {
        // Inside a class a constructor or destructor without a body takes no semicolon: "S() ~S()"
        // is two declarations, and "S();" is among the syntax errors further down. The modifier
        // const is kept on a constructor, while uniform before a destructor is accepted and
        // dropped.
        const char* text;
        // The base is written before the body but stored after the CLASS_BLOCK_LIST, with the
        // names following :: as its children. The word "default" before a shader does not appear
        // in the tree.
        const char* tree;
    } cases[] = {
        {"shader S { };", "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST)"},
        {"default shader S { };", "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST)"},
        {"shader S : P :: T1 :: T2 { input: float a = 1; output: color c; anything: };",
         "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST (CLASS_BLOCK \"input\" "
         "(VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"a\" (INT_LITERAL_DEC \"1\")))), CLASS_BLOCK "
         "\"output\" (VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"color\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"c\"))), CLASS_BLOCK \"anything\"), SUPERCLASS "
         "\"P\" (IDENTIFIER \"T1\", IDENTIFIER \"T2\"))"},
        {"struct X { int a; public: float b; } { doc(\"x\"); };",
         "CLASS_DECLARATION \"struct\" (IDENTIFIER \"X\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"member\" (VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"int\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"a\"))), CLASS_BLOCK \"public\" "
         "(VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float\"), "
         "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"b\")))), ANNOTATION_BLOCK (FUNCTION_CALL "
         "\"doc\" (CALL_ARGUMENTS (STRING_LITERAL \"x\"))))"},
        {"class C { } { };", "CLASS_DECLARATION \"class\" (IDENTIFIER \"C\", CLASS_BLOCK_LIST)"},
        {"union U : B { };",
         "CLASS_DECLARATION \"union\" (IDENTIFIER \"U\", CLASS_BLOCK_LIST, SUPERCLASS \"B\")"},
        {"technique T { private: protected: };",
         "CLASS_DECLARATION \"technique\" (IDENTIFIER \"T\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"private\", CLASS_BLOCK \"protected\"))"},
        {"brdf B { struct Inner { enum E { A }; typedef int I; }; };",
         "CLASS_DECLARATION \"brdf\" (IDENTIFIER \"B\", CLASS_BLOCK_LIST (CLASS_BLOCK \"member\" "
         "(CLASS_DECLARATION \"struct\" (IDENTIFIER \"Inner\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"member\" (ENUM_DECLARATION \"E\" (ENUM_MEMBER \"A\"), TYPEDEF (SIMPLE_TYPE \"int\", "
         "IDENTIFIER \"I\")))))))"},
        {"shader S { S() { } ~S() { } const S() { } uniform ~S() { } float f(); };",
         "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"member\" (CONSTRUCTOR_DEFINITION (CONSTRUCTOR_DECLARATION (FUNCTION_DECLARATOR "
         "(IDENTIFIER \"S\")), BLOCK), DESTRUCTOR_DEFINITION (DESTRUCTOR_DECLARATION "
         "(FUNCTION_DECLARATOR (IDENTIFIER \"S\")), BLOCK), CONSTRUCTOR_DEFINITION "
         "(CONSTRUCTOR_DECLARATION \"const\" (FUNCTION_DECLARATOR (IDENTIFIER \"S\")), BLOCK), "
         "DESTRUCTOR_DEFINITION (DESTRUCTOR_DECLARATION (FUNCTION_DECLARATOR (IDENTIFIER "
         "\"S\")), BLOCK), FUNCTION_DECLARATION (SIMPLE_TYPE \"float\", FUNCTION_DECLARATOR "
         "(IDENTIFIER \"f\")))))"},
        {"shader S { S() ~S() };",
         "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"member\" (CONSTRUCTOR_DECLARATION (FUNCTION_DECLARATOR (IDENTIFIER \"S\")), "
         "DESTRUCTOR_DECLARATION (FUNCTION_DECLARATOR (IDENTIFIER \"S\")))))"},
        {"shader S { void S::main() { } };",
         "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST (CLASS_BLOCK "
         "\"member\" (FUNCTION_DEFINITION (FUNCTION_DECLARATION (SIMPLE_TYPE \"void\", "
         "FUNCTION_DECLARATOR (IDENTIFIER \"S\", IDENTIFIER \"main\")), BLOCK))))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
}

TEST(Korvid_parser, statements)
{
    // The first tokens decide between a declaration and an expression: "T x;" declares x, "x;" is
    // an expression, and "float3(1, 2, 3);" is a constructor call although it starts with a type.
    // Likewise "uniform x;" applies an operator, whereas "const int i = 2;" is a declaration.
    struct Case {
        // An else belongs to the nearest if: in "if (a) if (b) x; else y;" the inner statement has
        // three children and the outer one two. Stacked case labels are not merged either, so
        // "case Color::red: case z:" gives two SWITCH_CASE nodes without statements.
        const char* text;
        // A for loop has its three header nodes even when they are empty, so the body is the
        // fourth child in "for (;;) ;" as well. A do loop stores its condition before its body,
        // the reverse of the text, which gives it the same layout as a while loop.
        const char* tree;
    } cases[] = {
        {"{ }", "BLOCK"},
        {";", "EXPRESSION_STATEMENT"},
        {"x;", "EXPRESSION_STATEMENT (VARIABLE_ID \"x\")"},
        {"T x;",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"T\"), INIT_IDENTIFIER_LIST "
         "(INIT_IDENTIFIER \"x\"))"},
        {"float3(1, 2, 3);",
         "EXPRESSION_STATEMENT (CONSTRUCTOR_CALL (SIMPLE_TYPE \"float3\", CALL_ARGUMENTS "
         "(INT_LITERAL_DEC \"1\", INT_LITERAL_DEC \"2\", INT_LITERAL_DEC \"3\")))"},
        {"uniform x;", "EXPRESSION_STATEMENT (UNIFORM_OPERATOR_EXPRESSION (VARIABLE_ID \"x\"))"},
        {"const int i = 2;",
         "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (TYPE_MODIFIER \"const\", SIMPLE_TYPE "
         "\"int\"), INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"i\" (INT_LITERAL_DEC \"2\")))"},
        {"if (a) if (b) x; else y;",
         "CONDITIONAL_STATEMENT \"if\" (VARIABLE_ID \"a\", CONDITIONAL_STATEMENT \"if\" "
         "(VARIABLE_ID \"b\", EXPRESSION_STATEMENT (VARIABLE_ID \"x\"), EXPRESSION_STATEMENT "
         "(VARIABLE_ID \"y\")))"},
        {"if (a) { } else { }", "CONDITIONAL_STATEMENT \"if\" (VARIABLE_ID \"a\", BLOCK, BLOCK)"},
        {"while (x) break;", "WHILE_LOOP (VARIABLE_ID \"x\", BREAK_STATEMENT \"break\")"},
        {"do x; while (c);",
         "DO_WHILE_LOOP (VARIABLE_ID \"c\", EXPRESSION_STATEMENT (VARIABLE_ID \"x\"))"},
        {"for (;;) ;", "FOR_LOOP (FOR_INIT, FOR_CONDITION, FOR_ITERATOR, EXPRESSION_STATEMENT)"},
        {"for (int i = 0; i < n; i++) { }",
         "FOR_LOOP (FOR_INIT (CONDITION \"declaration\" (SIMPLE_TYPE \"int\", IDENTIFIER \"i\", "
         "INT_LITERAL_DEC \"0\")), FOR_CONDITION (RELATIONAL_EXPRESSION \"<\" (VARIABLE_ID "
         "\"i\", VARIABLE_ID \"n\")), FOR_ITERATOR (POST_INCREMENT_EXPRESSION \"++\" "
         "(VARIABLE_ID \"i\")), BLOCK)"},
        {"for (i = 0, j = 1; ; ) ;",
         "FOR_LOOP (FOR_INIT (CONDITION \"expression\" (EXPRESSION_LIST (ASSIGNMENT_EXPRESSION "
         "\"=\" (VARIABLE_ID \"i\", INT_LITERAL_DEC \"0\"), ASSIGNMENT_EXPRESSION \"=\" "
         "(VARIABLE_ID \"j\", INT_LITERAL_DEC \"1\")))), FOR_CONDITION, FOR_ITERATOR, "
         "EXPRESSION_STATEMENT)"},
        {"foreach (l) continue;", "FOREACH_LOOP (VARIABLE_ID \"l\", CONTINUE_STATEMENT \"continue\")"},
        {"return;", "RETURN_STATEMENT \"return\""},
        {"return a, b;",
         "RETURN_STATEMENT \"return\" (EXPRESSION_LIST (VARIABLE_ID \"a\", VARIABLE_ID \"b\"))"},
        {"switch (x) { case -1: break; case +1: y = 1; case Color::red: case z: default: }",
         "SWITCH_STATEMENT (VARIABLE_ID \"x\", SWITCH_CASE (UNARY_EXPRESSION \"-\" "
         "(INT_LITERAL_DEC \"1\"), BREAK_STATEMENT \"break\"), SWITCH_CASE (INT_LITERAL_DEC "
         "\"1\", EXPRESSION_STATEMENT (ASSIGNMENT_EXPRESSION \"=\" (VARIABLE_ID \"y\", "
         "INT_LITERAL_DEC \"1\"))), SWITCH_CASE (VARIABLE_ID \"Color::red\"), SWITCH_CASE "
         "(VARIABLE_ID \"z\"), SWITCH_DEFAULT)"},
        {"switch (k) { case \"s\": case true: ; }",
         "SWITCH_STATEMENT (VARIABLE_ID \"k\", SWITCH_CASE (STRING_LITERAL \"s\"), SWITCH_CASE "
         "(BOOL_LITERAL \"true\", EXPRESSION_STATEMENT))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statement_tree(c.text), c.tree) << c.text;
}

TEST(Korvid_parser, expressions_and_precedence)
{
    // Two cases use the whole ladder of binary operators, once from loosest to tightest and once
    // the other way round. The first must nest to the right and the second to the left, so two
    // levels swapped in the grammar would change at least one tree. Chains of one level group to
    // the left, "a - b - c" as (a - b) - c, while assignments group to the right.
    struct Case {
        // A name in parentheses is ambiguous. When an operand can follow, it is read as a cast, so
        // "(a) - b" converts -b to a type a and is no subtraction. "(a)", "(a).x" and "(a)[0]"
        // keep a as a variable, since what follows cannot begin an operand.
        const char* text;
        // "f(a, b)" passes two arguments, but "f((a, b))" passes one EXPRESSION_LIST. "Color(1, 0,
        // 0)" stays a FUNCTION_CALL because Color is just a name to the parser, while "E::T(1)"
        // and "float(x)" become CONSTRUCTOR_CALL. Telling a user type from a function is thus not
        // settled in this tree.
        const char* tree;
    } cases[] = {
        {"a = b = c",
         "ASSIGNMENT_EXPRESSION \"=\" (VARIABLE_ID \"a\", ASSIGNMENT_EXPRESSION \"=\" "
         "(VARIABLE_ID \"b\", VARIABLE_ID \"c\"))"},
        {"a = b += c -= d",
         "ASSIGNMENT_EXPRESSION \"=\" (VARIABLE_ID \"a\", ASSIGNMENT_EXPRESSION \"+=\" "
         "(VARIABLE_ID \"b\", ASSIGNMENT_EXPRESSION \"-=\" (VARIABLE_ID \"c\", VARIABLE_ID "
         "\"d\")))"},
        {"a *= b /= c %= d",
         "ASSIGNMENT_EXPRESSION \"*=\" (VARIABLE_ID \"a\", ASSIGNMENT_EXPRESSION \"/=\" "
         "(VARIABLE_ID \"b\", ASSIGNMENT_EXPRESSION \"%=\" (VARIABLE_ID \"c\", VARIABLE_ID "
         "\"d\")))"},
        {"x = y, z",
         "EXPRESSION_LIST (ASSIGNMENT_EXPRESSION \"=\" (VARIABLE_ID \"x\", VARIABLE_ID \"y\"), "
         "VARIABLE_ID \"z\")"},
        {"a ? b : c ? d : e",
         "CONDITIONAL_EXPRESSION (VARIABLE_ID \"a\", VARIABLE_ID \"b\", CONDITIONAL_EXPRESSION "
         "(VARIABLE_ID \"c\", VARIABLE_ID \"d\", VARIABLE_ID \"e\"))"},
        {"a ? b, c : d",
         "CONDITIONAL_EXPRESSION (VARIABLE_ID \"a\", EXPRESSION_LIST (VARIABLE_ID \"b\", "
         "VARIABLE_ID \"c\"), VARIABLE_ID \"d\")"},
        // Each level binds tighter than the one before it.
        {"a || b ^^ c && d == e < f + g * h",
         "OR_EXPRESSION \"||\" (VARIABLE_ID \"a\", XOR_EXPRESSION \"^^\" (VARIABLE_ID \"b\", "
         "AND_EXPRESSION \"&&\" (VARIABLE_ID \"c\", EQUALITY_EXPRESSION \"==\" (VARIABLE_ID "
         "\"d\", RELATIONAL_EXPRESSION \"<\" (VARIABLE_ID \"e\", ADDITIVE_EXPRESSION \"+\" "
         "(VARIABLE_ID \"f\", MULTIPLICATIVE_EXPRESSION \"*\" (VARIABLE_ID \"g\", VARIABLE_ID "
         "\"h\")))))))"},
        {"a * b + c < d == e && f ^^ g || h",
         "OR_EXPRESSION \"||\" (XOR_EXPRESSION \"^^\" (AND_EXPRESSION \"&&\" "
         "(EQUALITY_EXPRESSION \"==\" (RELATIONAL_EXPRESSION \"<\" (ADDITIVE_EXPRESSION \"+\" "
         "(MULTIPLICATIVE_EXPRESSION \"*\" (VARIABLE_ID \"a\", VARIABLE_ID \"b\"), VARIABLE_ID "
         "\"c\"), VARIABLE_ID \"d\"), VARIABLE_ID \"e\"), VARIABLE_ID \"f\"), VARIABLE_ID \"g\"), "
         "VARIABLE_ID \"h\")"},
        {"a - b - c",
         "ADDITIVE_EXPRESSION \"-\" (ADDITIVE_EXPRESSION \"-\" (VARIABLE_ID \"a\", VARIABLE_ID "
         "\"b\"), VARIABLE_ID \"c\")"},
        {"a < b <= c > d >= e",
         "RELATIONAL_EXPRESSION \">=\" (RELATIONAL_EXPRESSION \">\" (RELATIONAL_EXPRESSION \"<=\" "
         "(RELATIONAL_EXPRESSION \"<\" (VARIABLE_ID \"a\", VARIABLE_ID \"b\"), VARIABLE_ID "
         "\"c\"), VARIABLE_ID \"d\"), VARIABLE_ID \"e\")"},
        {"a != b / c % d",
         "EQUALITY_EXPRESSION \"!=\" (VARIABLE_ID \"a\", MULTIPLICATIVE_EXPRESSION \"%\" "
         "(MULTIPLICATIVE_EXPRESSION \"/\" (VARIABLE_ID \"b\", VARIABLE_ID \"c\"), VARIABLE_ID "
         "\"d\"))"},
        {"-!+x", "UNARY_EXPRESSION \"-\" (UNARY_EXPRESSION \"!\" (UNARY_EXPRESSION \"+\" (VARIABLE_ID \"x\")))"},
        {"++--x", "PRE_INCREMENT_EXPRESSION \"++\" (PRE_DECREMENT_EXPRESSION \"--\" (VARIABLE_ID \"x\"))"},
        {"x++--", "POST_DECREMENT_EXPRESSION \"--\" (POST_INCREMENT_EXPRESSION \"++\" (VARIABLE_ID \"x\"))"},
        {"uniform x", "UNIFORM_OPERATOR_EXPRESSION (VARIABLE_ID \"x\")"},
        {"a[i][j]",
         "INDEX_EXPRESSION (INDEX_EXPRESSION (VARIABLE_ID \"a\", VARIABLE_ID \"i\"), VARIABLE_ID "
         "\"j\")"},
        {"v.xyz", "SELECTION_EXPRESSION (VARIABLE_ID \"v\", MEMBER_VARIABLE_ID \"xyz\")"},
        {"obj.f(1)",
         "SELECTION_EXPRESSION (VARIABLE_ID \"obj\", METHOD_CALL \"f\" (CALL_ARGUMENTS "
         "(INT_LITERAL_DEC \"1\")))"},
        {"obj.operator+(x)",
         "SELECTION_EXPRESSION (VARIABLE_ID \"obj\", METHOD_CALL \"operator+\" (CALL_ARGUMENTS "
         "(VARIABLE_ID \"x\")))"},
        {"f()", "FUNCTION_CALL \"f\""},
        {"f(void)", "FUNCTION_CALL \"f\" (CALL_ARGUMENTS \"void\")"},
        {"f(a, b)", "FUNCTION_CALL \"f\" (CALL_ARGUMENTS (VARIABLE_ID \"a\", VARIABLE_ID \"b\"))"},
        {"f((a, b))",
         "FUNCTION_CALL \"f\" (CALL_ARGUMENTS (EXPRESSION_LIST (VARIABLE_ID \"a\", VARIABLE_ID "
         "\"b\")))"},
        {"f({1, 2})",
         "FUNCTION_CALL \"f\" (CALL_ARGUMENTS (ARRAY_LITERAL (INT_LITERAL_DEC \"1\", "
         "INT_LITERAL_DEC \"2\")))"},
        {"(float3) v",
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"float3\", CALL_ARGUMENTS (VARIABLE_ID \"v\"))"},
        {"Color(1, 0, 0)",
         "FUNCTION_CALL \"Color\" (CALL_ARGUMENTS (INT_LITERAL_DEC \"1\", INT_LITERAL_DEC \"0\", "
         "INT_LITERAL_DEC \"0\"))"},
        {"E::red", "VARIABLE_ID \"E::red\""},
        {"E::T(1)",
         "CONSTRUCTOR_CALL (NESTED_TYPE (IDENTIFIER \"E\", IDENTIFIER \"T\"), CALL_ARGUMENTS "
         "(INT_LITERAL_DEC \"1\"))"},
        {"::G::T()", "CONSTRUCTOR_CALL (NESTED_TYPE \"global\" (IDENTIFIER \"G\", IDENTIFIER \"T\"))"},
        {"(a) - b",
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"a\", CALL_ARGUMENTS (UNARY_EXPRESSION \"-\" "
         "(VARIABLE_ID \"b\")))"},
        {"(a)", "VARIABLE_ID \"a\""},
        {"(a).x", "SELECTION_EXPRESSION (VARIABLE_ID \"a\", MEMBER_VARIABLE_ID \"x\")"},
        {"(a)[0]", "INDEX_EXPRESSION (VARIABLE_ID \"a\", INT_LITERAL_DEC \"0\")"},
        {"-float(x)",
         "UNARY_EXPRESSION \"-\" (CONSTRUCTOR_CALL (SIMPLE_TYPE \"float\", CALL_ARGUMENTS "
         "(VARIABLE_ID \"x\")))"},
        {"(T)((T)(x))",
         "CONSTRUCTOR_CALL (SIMPLE_TYPE \"T\", CALL_ARGUMENTS (CONSTRUCTOR_CALL (SIMPLE_TYPE "
         "\"T\", CALL_ARGUMENTS (VARIABLE_ID \"x\"))))"},
        {"operator+(a, b)",
         "FUNCTION_CALL \"operator+\" (CALL_ARGUMENTS (VARIABLE_ID \"a\", VARIABLE_ID \"b\"))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expression_tree(c.text), c.tree) << c.text;
}

TEST(Korvid_parser, literals)
{
    // The suffix of a floating literal moves into the node type and leaves the text: "1.5h"
    // becomes HALF_LITERAL "1.5" and "1.5f" SCALAR_LITERAL "1.5". Integers keep theirs, so "12L"
    // stays "12L", and octal and hex forms are told apart by node type with their prefix intact.
    struct Case {
        // Strings lose their quotes and have their escapes resolved. The source characters a,
        // backslash, n, b give a content of three characters with a real line end in the middle.
        const char* text;
        const char* tree;
    } cases[] = {
        {"1", "INT_LITERAL_DEC \"1\""},
        {"12L", "INT_LITERAL_DEC \"12L\""},
        {"017l", "INT_LITERAL_OCT \"017l\""},
        {"0x1F", "INT_LITERAL_HEX \"0x1F\""},
        {"1.5f", "SCALAR_LITERAL \"1.5\""},
        {"2.0", "SCALAR_LITERAL \"2.0\""},
        {"1e5F", "SCALAR_LITERAL \"1e5\""},
        {"1.5h", "HALF_LITERAL \"1.5\""},
        {"2e3H", "HALF_LITERAL \"2e3\""},
        {"2.0d", "DOUBLE_LITERAL \"2.0\""},
        {".5D", "DOUBLE_LITERAL \".5\""},
        {"true", "BOOL_LITERAL \"true\""},
        {"false", "BOOL_LITERAL \"false\""},
        {"\"a\\nb\"", "STRING_LITERAL \"a\nb\""},
        {"\"\\\"\\'\\\\\\a\\b\\f\\t\"", "STRING_LITERAL \"\"'\\\a\b\f\t\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expression_tree(c.text), c.tree) << c.text;
}

// Children without a position leave their parent's alone, so every node a user can select
// (declarations, statements, expressions) carries the line it starts on.
TEST(Korvid_parser, nodes_keep_their_lines_beside_children_without_one)
{
    Parse p = parse("shader S { };\n"
                    "void f()\n"
                    "{\n"
                    "    for (;;)\n"
                    "    {\n"
                    "        x = 1;\n"
                    "    }\n"
                    "}\n");
    // Stops the test here on an error, because the lines below follow child pointers without
    // checking them for null.
    ASSERT_FALSE(p.has_errors) << (p.messages.empty() ? "" : p.messages[0]);
    const St_node* shader = p.root->get_child(0);
    ASSERT_EQ(shader->get_node_type(), St_node::CLASS_DECLARATION);
    EXPECT_EQ(shader->get_line(), 1) << shape(shader, true);
    // Child 1 of the root is the function. Its block is asked for by node type here, unlike in
    // statement_tree(), which takes it by index.
    const St_node* loop = p.root->get_child(1)->get_child(St_node::BLOCK)->get_first_child();
    ASSERT_EQ(loop->get_node_type(), St_node::FOR_LOOP);
    EXPECT_EQ(loop->get_line(), 4) << shape(loop, true);
    EXPECT_EQ(loop->get_start_offset(), 29) << shape(loop, true);
}

// Whatever a user can select in an editor (declarations, statements, blocks, expressions)
// carries a source line once the tree is whole, also where some of its parts are empty.
TEST(Korvid_parser, every_selectable_node_has_a_line)
{
    // The text mixes filled constructs with hollow ones: a for loop with an empty header, a do
    // loop whose body is a lone semicolon, an empty else block, a bare return and a default label
    // with an empty statement. Hollow nodes have few or no children from which a position could
    // come.
    Parse p = parse("typedef float Scalar;\n"
                    "enum Mode { fast, slow };\n"
                    "struct P { float x; };\n"
                    "shader S {\n"
                    "  input: Scalar a = 1;\n"
                    "  output: color result;\n"
                    "  member: int m;\n"
                    "  void main() {\n"
                    "    int i = 0;\n"
                    "    for (;;) { break; }\n"
                    "    while (i < 3) { i++; continue; }\n"
                    "    do ; while (false);\n"
                    "    if (a > 0.5) result = color(1); else { }\n"
                    "    switch (i) { case 1: break; default: ; }\n"
                    "    float v[2] = {1, 2};\n"
                    "    result = f(v[0]) * -a;\n"
                    "    return;\n"
                    "  }\n"
                    "};\n"
                    "float f(float x) { return x; }\n");
    ASSERT_FALSE(p.has_errors) << (p.messages.empty() ? "" : p.messages[0]);
    // The listed types are kinds a user can pick in an editor. Wrapper nodes such as lists may go
    // without a line, and leaving them out keeps the test from demanding more than the tree
    // promises.
    auto selectable = [](const St_node* n) {
        switch (n->get_node_type()) {
        case St_node::VARIABLE_DECLARATION:
        case St_node::FUNCTION_DEFINITION:
        case St_node::CLASS_DECLARATION:
        case St_node::ENUM_DECLARATION:
        case St_node::TYPEDEF:
        case St_node::BLOCK:
        case St_node::CONDITIONAL_STATEMENT:
        case St_node::EXPRESSION_STATEMENT:
        case St_node::DO_WHILE_LOOP:
        case St_node::WHILE_LOOP:
        case St_node::FOR_LOOP:
        case St_node::RETURN_STATEMENT:
        case St_node::BREAK_STATEMENT:
        case St_node::CONTINUE_STATEMENT:
        case St_node::SWITCH_STATEMENT:
        case St_node::SWITCH_CASE:
        case St_node::SWITCH_DEFAULT:
            return true;
        default:
            // Types not listed are judged by the node's own classification, so a new kind of
            // expression or declaration joins the check without an edit here.
            return n->is_decl_node() || n->is_expression_node();
        }
    };
    int checked = 0;
    St_node::Iterator it(p.root.get());
    // Walks the nodes with the tree's own iterator, so nested statements and operands are visited
    // as well as the top level.
    for (it.to_first(); !it.at_end(); it.to_next()) {
        const St_node* n = it.get_current();
        if (!selectable(n))
            continue;
        ++checked;
        // Lines count from 1, so 0 stands for a node without a position. Offsets count from 0, and
        // the first declaration legitimately starts there, hence the different bounds.
        EXPECT_GE(n->get_line(), 1) << shape(n, true);
        EXPECT_GE(n->get_start_offset(), 0) << shape(n, true);
    }
    // Without this the test would also pass if the walk ended early or the filter matched nothing.
    EXPECT_GT(checked, 40);
}

TEST(Korvid_parser, positions)
{
    struct Case {
        // A tab counts as one character: in "float a[] = {1,\t2};" the 1 is at 13, the comma at
        // 14, the tab at 15 and the 2 at 16. This matches the lexer's tab size of 1; another
        // setting would shift the offsets behind a tab.
        const char* text;
        // A string's range covers its content and not its quotes: in 'string s = "ab";' the
        // opening quote is at 11 and the literal is 12-14. An import node starts at its directive
        // but is as long as the name it keeps, so "lib.kvd" gives 0-7. An empty dimension has an
        // empty range, 7-7.
        const char* tree;
    } cases[] = {
        {"float3 v;",
         "VARIABLE_DECLARATION [1:0-8] (VARIABLE_SPECIFIERS [1:0-6] (SIMPLE_TYPE \"float3\" "
         "[1:0-6]), INIT_IDENTIFIER_LIST [1:7-8] (INIT_IDENTIFIER \"v\" [1:7-8]))"},
        {"#import <lib.kvd>", "IMPORT_DECLARATION \"lib.kvd\" [1:0-7]"},
        {"void f()\n{\n}",
         "FUNCTION_DEFINITION [1:0-11] (FUNCTION_DECLARATION [1:0-6] (SIMPLE_TYPE \"void\" "
         "[1:0-4], FUNCTION_DECLARATOR [1:5-6] (IDENTIFIER \"f\" [1:5-6])), BLOCK [2:9-11])"},
        {"string s = \"ab\";",
         "VARIABLE_DECLARATION [1:0-14] (VARIABLE_SPECIFIERS [1:0-6] (SIMPLE_TYPE \"string\" "
         "[1:0-6]), INIT_IDENTIFIER_LIST [1:7-14] (INIT_IDENTIFIER \"s\" [1:7-14] (STRING_LITERAL "
         "\"ab\" [1:12-14])))"},
        {"float x extern \"ab\";",
         "VARIABLE_DECLARATION [1:0-17] (VARIABLE_SPECIFIERS [1:0-5] (SIMPLE_TYPE \"float\" "
         "[1:0-5]), INIT_IDENTIFIER_LIST [1:6-17] (INIT_IDENTIFIER \"x\" [1:6-17] (EXTERNAL_NAME "
         "\"ab\" [1:15-17])))"},
        {"float a[] = {1,\t2};",
         "VARIABLE_DECLARATION [1:0-17] (VARIABLE_SPECIFIERS [1:0-5] (SIMPLE_TYPE \"float\" "
         "[1:0-5]), INIT_IDENTIFIER_LIST [1:6-17] (INIT_IDENTIFIER \"a\" [1:6-17] (ARRAY_LITERAL "
         "[1:12-17] (INT_LITERAL_DEC \"1\" [1:13-14], INT_LITERAL_DEC \"2\" [1:16-17]), "
         "ARRAY_DIMENSION [1:7-7])))"},
        {"float3 f() { return operator%=   (a); }",
         "FUNCTION_DEFINITION [1:0-38] (FUNCTION_DECLARATION [1:0-8] (SIMPLE_TYPE \"float3\" "
         "[1:0-6], FUNCTION_DECLARATOR [1:7-8] (IDENTIFIER \"f\" [1:7-8])), BLOCK [1:11-38] "
         "(RETURN_STATEMENT \"return\" [1:13-35] (FUNCTION_CALL \"operator%=\" [1:20-35] "
         "(CALL_ARGUMENTS [1:34-35] (VARIABLE_ID \"a\" [1:34-35])))))"},
        {"void f() { switch (x) { case 1: break; y = 2; } }",
         "FUNCTION_DEFINITION [1:0-48] (FUNCTION_DECLARATION [1:0-6] (SIMPLE_TYPE \"void\" "
         "[1:0-4], FUNCTION_DECLARATOR [1:5-6] (IDENTIFIER \"f\" [1:5-6])), BLOCK [1:9-48] "
         "(SWITCH_STATEMENT [1:11-44] (VARIABLE_ID \"x\" [1:19-20], SWITCH_CASE [1:24-44] "
         "(INT_LITERAL_DEC \"1\" [1:29-30], BREAK_STATEMENT \"break\" [1:24-24], "
         "EXPRESSION_STATEMENT [1:39-44] (ASSIGNMENT_EXPRESSION \"=\" [1:39-44] (VARIABLE_ID "
         "\"y\" [1:39-40], INT_LITERAL_DEC \"2\" [1:43-44]))))))"},
        {"void f() { E::red; ; }",
         "FUNCTION_DEFINITION [1:0-21] (FUNCTION_DECLARATION [1:0-6] (SIMPLE_TYPE \"void\" "
         "[1:0-4], FUNCTION_DECLARATOR [1:5-6] (IDENTIFIER \"f\" [1:5-6])), BLOCK [1:9-21] "
         "(EXPRESSION_STATEMENT [1:11-17] (VARIABLE_ID \"E::red\" [1:11-17]), "
         "EXPRESSION_STATEMENT [1:19-20]))"},
        {"shader S { input: };",
         "CLASS_DECLARATION \"shader\" [1:0-16] (IDENTIFIER \"S\" [1:7-8], CLASS_BLOCK_LIST "
         "[1:11-16] (CLASS_BLOCK \"input\" [1:11-16]))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree_of(c.text, true), c.tree) << c.text;
}

TEST(Korvid_parser, syntax_errors)
{
    // Messages are compared as whole lists, so their number and order count too. Follow-up
    // messages come from recovery: after "return 1" without a semicolon the parser reports the '}'
    // it met and then the missing end of the block. An empty pair of quotes after "found" stands
    // for the end of the text.
    struct Case {
        // The version directive has to come before a declaration, an import or another version
        // directive; otherwise it is reported on its own line, 2 in these cases. An unsupported
        // version gives a message without a file and line in front.
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"float x", {"t.kvd:1: error: syntax error: expecting '(', found ''",
                     "t.kvd:1: error: syntax error: expecting '{', found ''"}},
        {"shader S { }", {"t.kvd:1: error: syntax error: unexpected token: }"}},
        {"shader S { S(); };", {"t.kvd:1: error: syntax error: expecting '}', found ';'",
                                "t.kvd:1: error: syntax error: unexpected token \"}\""}},
        {"shader S { const S() };", {"t.kvd:1: error: syntax error: unexpected token: const"}},
        {"shader S { S(int a) { } };",
         {"t.kvd:1: error: syntax error: expecting ')', found 'int'",
          "t.kvd:1: error: syntax error: expecting ':', found ')'",
          "t.kvd:1: error: syntax error: unexpected token: }"}},
        {"shader S : { };", {"t.kvd:1: error: syntax error: expecting IDENTIFIER, found '{'",
                             "t.kvd:1: error: syntax error: unexpected end of file"}},
        {"enum E { };", {"t.kvd:1: error: syntax error: expecting IDENTIFIER, found '}'",
                         "t.kvd:1: error: syntax error: unexpected end of file"}},
        {"enum E { A }", {"t.kvd:1: error: syntax error: expecting ';', found ''"}},
        {"enum E { A = B };", {"t.kvd:1: error: syntax error: unexpected token: B"}},
        {"typedef float3 int3;", {"t.kvd:1: error: syntax error: unexpected token: int3"}},
        {"void f() { } ;", {"t.kvd:1: error: syntax error: unexpected token \";\""}},
        {";", {"t.kvd:1: error: syntax error: unexpected token \";\""}},
        {"}\nfloat x;", {"t.kvd:1: error: syntax error: unexpected token \"}\""}},
        {"void main() { a ? b; }",
         {"t.kvd:1: error: syntax error: expecting ':', found ';'",
          "t.kvd:1: error: syntax error: expecting ';', found '}'",
          "t.kvd:1: error: syntax error: expecting '}', found ''"}},
        {"void main() { switch (x) { } }", {"t.kvd:1: error: syntax error: unexpected token: }"}},
        {"void main() { switch (x) { case x + 1: } }",
         {"t.kvd:1: error: syntax error: unexpected token: x"}},
        {"void main() { return 1 }", {"t.kvd:1: error: syntax error: expecting ';', found '}'",
                                      "t.kvd:1: error: syntax error: expecting '}', found ''"}},
        {"void main() { -(float)x; }",
         {"t.kvd:1: error: syntax error: unexpected token: float",
          "t.kvd:1: error: syntax error: expecting ';', found 'x'"}},
        {"void main() { (float)(int)x; }",
         {"t.kvd:1: error: syntax error: unexpected token: float",
          "t.kvd:1: error: syntax error: expecting ';', found '('",
          "t.kvd:1: error: syntax error: unexpected token: int"}},
        {"void main() { ::a; }", {"t.kvd:1: error: syntax error: unexpected token: ::"}},
        {"void main() { int x + 1; }", {"t.kvd:1: error: syntax error: unexpected token: int"}},
        {"void main() { for (const int i = 0;;) ; }",
         {"t.kvd:1: error: syntax error: unexpected token: const",
          "t.kvd:1: error: syntax error: unexpected token: ;"}},
        {"void main() { f({ }); }", {"t.kvd:1: error: syntax error: unexpected token: {"}},
        {"float Outer:: x;", {"t.kvd:1: error: syntax error: expecting '(', found ';'",
                              "t.kvd:1: error: syntax error: expecting '{', found ''"}},
        // A broken top-level variable declaration fails its trial and is read as a function.
        {"float x extern y;", {"t.kvd:1: error: syntax error: expecting '(', found 'extern'",
                               "t.kvd:1: error: syntax error: expecting '{', found ';'"}},
        {"T operator[](int i);", {"t.kvd:1: error: syntax error: unexpected token: [",
                                  "t.kvd:1: error: syntax error: expecting '{', found ';'"}},
        {"#version 1.1\n#version 1.1", {"t.kvd:2: error: version directive must be first line of code"}},
        {"float x;\n#version 1.1", {"t.kvd:2: error: version directive must be first line of code"}},
        {"#import <a>\n#version 1.1", {"t.kvd:2: error: version directive must be first line of code"}},
        {"#version 2.0\nfloat x;",
         {"Incompatible Korvid version (2.0). Current compiler version is 1.1."}},
        {"int x; \"open", {"t.kvd:0: error: syntax error: line 1:13: expecting ''\"'', found 'EOF'"}},
    };
    for (const Case& c : cases) {
        Parse p = parse(c.text);
        EXPECT_EQ(p.messages, c.messages) << c.text;
        // Checked apart from the messages, because callers may look at the flag alone; a refused
        // version has to set it just as a syntax error does.
        EXPECT_TRUE(p.has_errors) << c.text;
    }
}

TEST(Korvid_parser, one_error_per_broken_declaration_and_parsing_goes_on)
{
    // Two broken statements, one in a function and one inside a shader's method, each followed by
    // a good declaration. Recovery has to stay within the broken body: skipping too far would
    // swallow "float b;" or "int d;".
    Parse p = parse("void f() { x = 1 2; }\nfloat b;\nshader S { void g() { y 3; } };\nint d;");
    EXPECT_EQ(p.messages,
              (std::vector<std::string>{"t.kvd:1: error: syntax error: expecting ';', found '2'",
                                        "t.kvd:3: error: syntax error: unexpected token: y"}));
    ASSERT_TRUE(p.root);
    std::vector<std::string> names;
    // Collects just the node types of the top level. The broken function and the shader remain in
    // the list beside the good variables, so one bad statement does not cost its whole
    // declaration.
    for (const St_node* d = p.root->get_first_child(); d; d = d->get_sibling())
        names.push_back(St_node::get_node_type_name(d->get_node_type()));
    EXPECT_EQ(names, (std::vector<std::string>{"FUNCTION_DEFINITION", "VARIABLE_DECLARATION",
                                               "CLASS_DECLARATION", "VARIABLE_DECLARATION"}));
}

TEST(Korvid_parser, empty_texts_yield_nothing)
{
    // Nothing at all, blanks with a line comment, and a block comment alone: for the parser these
    // are the same, since neither comments nor blanks reach it.
    for (const char* text : {"", "  // c\n", "/* only */"}) {
        Parse p = parse(text);
        // The missing tree comes without a message, so a null root alone does not tell a caller
        // that parsing failed. A text with nothing but a version directive differs: the next test
        // shows that it gives a root with no children.
        EXPECT_FALSE(p.root) << text;
        EXPECT_TRUE(p.messages.empty()) << text;
    }
}

TEST(Korvid_parser, version_directives)
{
    // Static, so that the lambda below can use it without a capture. A lambda without captures can
    // still be converted to a plain function pointer.
    static std::vector<std::string> seen;
    seen.clear();
    // Notes the version and then asks the parser's own check, so the test sees what was passed and
    // still gets the real verdict.
    auto recording = [](const std::string& v) {
        seen.push_back(v);
        return Korvid_parser::accept_known_version(v);
    };
    struct Case {
        const char* text;
        const char* version;
        // The verdicts in the table: 1, 1.0, 1.1, 1.2 and 0.9 are accepted, while 2.0 and the
        // three-part 1.1.1 are refused.
        bool accepted;
    } cases[] = {
        {"#version 1.1", "1.1", true},   {"#version \t 1.0", "1.0", true},
        {"#version 1", "1", true},       {"#version 0.9", "0.9", true},
        {"#version 1.2", "1.2", true},   {"#version 2.0", "2.0", false},
        {"#version 1.1.1", "1.1.1", false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the comparison below also proves that the check ran exactly
        // once for this text.
        seen.clear();
        Parse p = parse(c.text, nullptr, recording);
        // The check receives the bare number: for "#version \t 1.0" the directive word and the
        // blanks after it are gone and "1.0" is left.
        EXPECT_EQ(seen, std::vector<std::string>{c.version}) << c.text;
        EXPECT_EQ(p.has_errors, !c.accepted) << c.text;
        // A refused version still yields a root, so has_errors and not a missing tree tells the
        // two outcomes apart.
        ASSERT_TRUE(p.root) << c.text;
        EXPECT_EQ(p.root->get_child_count(), 0);
    }
}

TEST(Korvid_parser, rules_called_directly)
{
    // Starts parsing at the given rule in place of the whole program and joins tree and messages
    // into one string with " | ". A rule that returns no node prints as "null", so one literal can
    // show both what a rule salvages and what it reports.
    auto run = [](const char* text, std::function<St_node*(Korvid_parser&)> rule) {
        Parse p = parse(text, rule);
        std::string s = shape(p.root.get());
        for (const std::string& m : p.messages)
            s += " | " + m;
        return s;
    };
    // The modifier const before a constructor is kept as the node's text, whereas the next call
    // shows that uniform before a destructor is read and then forgotten.
    EXPECT_EQ(run("const S()", [](Korvid_parser& k) { return k.constructor_declaration(); }),
              "CONSTRUCTOR_DECLARATION \"const\" (FUNCTION_DECLARATOR (IDENTIFIER \"S\"))");
    EXPECT_EQ(run("uniform ~S()", [](Korvid_parser& k) { return k.destructor_declaration(); }),
              "DESTRUCTOR_DECLARATION (FUNCTION_DECLARATOR (IDENTIFIER \"S\"))");
    // Constructors take no parameters in this grammar. Failing inside the parentheses, the rule
    // gives no node at all, unlike several rules below that return what they had.
    EXPECT_EQ(run("S(int a)", [](Korvid_parser& k) { return k.constructor_declaration(); }),
              "null | t.kvd:1: error: syntax error: expecting ')', found 'int'");
    // "const" is no type: two messages and a declaration without a declared name.
    EXPECT_EQ(run("uniform const float x;",
                  [](Korvid_parser& k) { return k.variable_declaration(); }),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (TYPE_MODIFIER \"uniform\"), "
              "INIT_IDENTIFIER_LIST) | t.kvd:1: error: syntax error: unexpected token: const | "
              "t.kvd:1: error: syntax error: expecting IDENTIFIER, found 'float'");
    // The bad entry costs just itself. The list reports the 3, goes on after the next comma and
    // still adds c, so a, b and c all end up declared.
    EXPECT_EQ(run("float a, b, 3, c;",
                  [](Korvid_parser& k) { return k.variable_declaration(); }),
              "VARIABLE_DECLARATION (VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float\"), "
              "INIT_IDENTIFIER_LIST (INIT_IDENTIFIER \"a\", INIT_IDENTIFIER \"b\", INIT_IDENTIFIER "
              "\"c\")) | t.kvd:1: error: syntax error: expecting IDENTIFIER, found '3'");
    // The part of the name read before the error is kept, so a caller can receive a NESTED_TYPE
    // with a single identifier.
    EXPECT_EQ(run("Outer::[", [](Korvid_parser& k) { return k.simple_type_specifier(); }),
              "NESTED_TYPE (IDENTIFIER \"Outer\") | t.kvd:1: error: syntax error: expecting "
              "IDENTIFIER, found '['");
    // A lone name followed by '[' is not taken for a type, so nothing is built and the message
    // names T rather than the bracket.
    EXPECT_EQ(run("T [", [](Korvid_parser& k) { return k.simple_type_specifier(); }),
              "null | t.kvd:1: error: syntax error: unexpected token: T");
    // An initialiser needs an element and takes no trailing comma.
    EXPECT_EQ(run("{}", [](Korvid_parser& k) { return k.array_initializer(); }),
              "ARRAY_LITERAL | t.kvd:1: error: syntax error: unexpected token: } | t.kvd:1: "
              "error: syntax error: expecting '}', found ''");
    EXPECT_EQ(run("{1,}", [](Korvid_parser& k) { return k.array_initializer(); }),
              "ARRAY_LITERAL (INT_LITERAL_DEC \"1\") | t.kvd:1: error: syntax error: unexpected "
              "token: } | t.kvd:1: error: syntax error: expecting '}', found ''");
    // An error in the base list drops the SUPERCLASS node, but the class keeps its name and body.
    EXPECT_EQ(run("shader S : 1 :: T { };", [](Korvid_parser& k) { return k.class_declaration(); }),
              "CLASS_DECLARATION \"shader\" (IDENTIFIER \"S\", CLASS_BLOCK_LIST) | t.kvd:1: "
              "error: syntax error: expecting IDENTIFIER, found '1'");
    // The rule stops after the first complete expression and leaves the 2 unread without a
    // message. Making sure that nothing follows is up to the rule that calls it.
    EXPECT_EQ(run("1 2", [](Korvid_parser& k) { return k.expression(); }),
              "INT_LITERAL_DEC \"1\"");
    // The return statement survives its missing semicolon, and so does the block around it. In the
    // last call the stray else meets an expected '}' and the block itself is lost.
    EXPECT_EQ(run("{ return x }", [](Korvid_parser& k) { return k.compound_statement(); }),
              "BLOCK (RETURN_STATEMENT \"return\" (VARIABLE_ID \"x\")) | t.kvd:1: error: syntax "
              "error: expecting ';', found '}' | t.kvd:1: error: syntax error: expecting '}', "
              "found ''");
    EXPECT_EQ(run("{ else x; }", [](Korvid_parser& k) { return k.compound_statement(); }),
              "null | t.kvd:1: error: syntax error: expecting '}', found 'else'");
}

TEST(Korvid_parser, hostile_nesting_ends_with_a_message)
{
    // Each text drives a different recursion: parentheses, blocks, unary operators and index
    // brackets. A depth check missing from one of these paths would let that text run the stack
    // out and end the process, not just fail the test.
    struct Case {
        std::string text;
    } cases[] = {
        {"void main() { x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + "; }"},
        {"void main() { " + std::string(20000, '{') + std::string(20000, '}') + " }"},
        {"void main() { x = " + std::string(50000, '-') + "1; }"},
        {"void main() { x = " + [] {
             // Builds a[a[a[ ... 0 ... ]]] with 20000 levels, so the nesting lies inside the
             // brackets and not in a chain such as a[0][0].
             std::string s;
             for (int i = 0; i < 20000; ++i)
                 s += "a[";
             return s + "0" + std::string(20000, ']');
         }() + "; }"},
    };
    for (const Case& c : cases) {
        Parse p = parse(c.text);
        // Exactly one message: giving up must unwind the whole parse at once. If the levels on the
        // way out tried to recover, each could add a complaint of its own.
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_NE(p.messages[0].find("text nests too deeply to be parsed"), std::string::npos)
            << p.messages[0];
        // The tree is dropped as a whole when nesting is the cause, while an ordinary syntax error
        // keeps the declarations read so far.
        EXPECT_FALSE(p.root);
    }
    // These struct bodies are never closed, and here the number of messages is left open: the
    // nesting message has to be the last one, whatever was reported before it.
    std::string nested_structs;
    for (int i = 0; i < 5000; ++i)
        nested_structs += "struct T { ";
    Parse p = parse(nested_structs);
    ASSERT_FALSE(p.messages.empty());
    EXPECT_NE(p.messages.back().find("nests too deeply"), std::string::npos);
}

TEST(Korvid_parser, small_thread_stacks_end_deep_text_with_a_message)
{
    // Carries the text into the thread and the result back out, because a thread function receives
    // a single pointer.
    struct Job {
        std::string text;
        Parse result;
    };
    // 1400 parentheses are far fewer than in the test above, but far more than the 40 levels that
    // must parse. The outcome has to be the same message on each stack size in the table, from 192
    // KiB to 2048 KiB.
    const std::string parens = "void main() { x = " + std::string(1400, '(') + "1" +
                               std::string(1400, ')') + "; }";
    // Each round opens a block and an if, so 700 rounds nest 1400 statements. One closing brace
    // per round is enough, because an if has no bracket of its own to close.
    std::string blocks = "void main() ";
    for (int i = 0; i < 700; ++i)
        blocks += "{ if (a) ";
    blocks += "x = 1;" + std::string(700, '}');
    const struct {
        size_t stack_kib;
        // Points at the strings built above, which outlive the loop, so the long texts are not
        // copied into the table.
        const std::string* text;
    } cases[] = {
        {192, &parens}, {256, &parens}, {512, &parens}, {2048, &parens},
        {192, &blocks}, {512, &blocks},
    };
    for (const auto& c : cases) {
        Job job;
        job.text = *c.text;
        // A stack of exactly this size, of the test's own: with only a size asked for, the C
        // library may hand over a larger stack cached from a thread an earlier test ended.
        const size_t stack_bytes = c.stack_kib * 1024;
        void* stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                           -1, 0);
        // mmap reports failure with MAP_FAILED and not with null, so a null check would let a
        // failed mapping through.
        ASSERT_NE(stack, MAP_FAILED);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // Takes the lowest address of the region and its size, and must be called before the
        // thread is created, since attributes are read at creation.
        pthread_attr_setstack(&attributes, stack, stack_bytes);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attributes,
                      [](void* data) -> void* {
                          Job* j = static_cast<Job*>(data);
                          // Runs the whole parse on the small stack. The result is stored through
                          // the pointer and read by the test after the join, so no lock is needed.
                          j->result = parse(j->text);
                          return nullptr;
                      },
                      &job),
                  0);
        // The join has to come before the unmapping and before job goes out of scope: until it
        // returns, the thread may still be running on that stack and writing to job.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        munmap(stack, stack_bytes);
        // Reaching this line at all means that the parser gave up before the stack ran out; an
        // overflow would have ended the process inside the thread.
        ASSERT_EQ(job.result.messages.size(), 1u) << c.stack_kib;
        EXPECT_NE(job.result.messages[0].find("nests too deeply"), std::string::npos)
            << c.stack_kib;
        EXPECT_FALSE(job.result.root) << c.stack_kib;
    }
}

TEST(Korvid_parser, moderate_nesting_parses)
{
    // The counterpart of the tests above: a limit strict enough to stop hostile texts must still
    // let through 40 nested constructor calls and 40 nested casts.
    std::string calls = "float3(";
    // One cast level leaves a single parenthesis open, because "(T)" closes its own. That is why
    // 40 closing ones are enough after the z, just as for the calls.
    std::string casts = "(T)(";
    std::string text = "void main() { x = ";
    for (int i = 0; i < 40; ++i)
        text += calls;
    text += "1";
    text += std::string(40, ')');
    text += "; y = ";
    for (int i = 0; i < 40; ++i)
        text += casts;
    text += "z" + std::string(40, ')') + "; }";
    Parse p = parse(text);
    EXPECT_TRUE(p.messages.empty()) << p.messages[0];
    ASSERT_TRUE(p.root);
}

} // namespace

namespace {

TEST(Korvid_parser, directive_messages_carry_the_directive_position)
{
    // The directive starts at offset 11: "float x;" with its line end is 9 characters, and two
    // blanks follow. Its text "#version 1.1" is 12 characters long, which gives the end offset 23
    // checked below.
    std::istringstream in("float x;\n  #version 1.1\n");
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    // Lexer, filter and parser are locals in this order because each reads from the one before;
    // being destroyed in reverse, none outlives its source.
    Without_blanks filtered(lexer);
    Korvid_parser parser(filtered);
    parser.file_name = "v.kvd";
    // The errors are filled in while program() runs, so the checks have to come after it. Tree
    // takes over the returned root and keeps it until the test ends.
    Tree root(parser.program());
    ASSERT_EQ(parser.errors.size(), 1u);
    const QV::SYNTAX_TREE::Compiler_error& e = parser.errors[0];
    // Here the record itself is examined and not a formatted message: a code, a file, a line and
    // offsets. The missing argument shows that this error's text needs no inserted word.
    EXPECT_EQ(e.code, QV::SYNTAX_TREE::Compiler_error::VERSION_NOT_FIRST);
    EXPECT_STREQ(e.file, "v.kvd");
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.start_offset, 11);
    EXPECT_EQ(e.end_offset, 23);
    EXPECT_EQ(e.argument, nullptr);
    EXPECT_TRUE(parser.has_errors);
    // The number 1.1 is an accepted version, so it is the place of the directive that leaves the
    // flag false.
    EXPECT_FALSE(parser.version_allowed);
}

// Trials rewind, memoised rules seek, errors recover and lookahead runs past the end: read
// straight from the stream, every text must give the tree and messages the runtime's token
// buffer gives.
TEST(Korvid_parser, reading_its_own_tokens_parses_as_the_runtime_buffer_does)
{
    // A body of 300 statements with casts, calls and member access makes the token sequence long,
    // so rewinding and seeking also happen far from the start of the text.
    std::string long_body = "void f() { float a = 0.0;\n";
    for (int k = 0; k < 300; ++k)
        long_body += "a = a * 0.5 + g((float)a, float3(a, a, a).x);\n";
    long_body += "}\n";
    // Good texts stand next to broken ones and an empty one, because recovery and reading at the
    // end move through the tokens differently from a parse that succeeds.
    const std::string texts[] = {
        "float x;",
        "float f(float a) { return (float)a * 2.0 + f(a); }",
        "void f() { float3 v = float3(1.0, 2.0, 3.0); (v).x = 1; a::b c; x = (y)(z); }",
        "void f() { int i; for (i = 0; i < 3; i++) { if (i) continue; else break; } }",
        "shader S { input: float k = 1.0; output: Color r; void main() { r = Color(k, k, k, 1.0); } };",
        long_body,
        "void f() { x = ; y = (1 + ; }",
        "float f( { return 1",
        "struct { int a; } s; float g(float x) { return x; } )",
        "",
    };
    for (const std::string& text : texts) {
        Parse own = parse(text, nullptr, nullptr, Reading::OWN);
        Parse buffered = parse(text, nullptr, nullptr, Reading::RUNTIME_BUFFER);
        EXPECT_EQ(own.has_errors, buffered.has_errors) << text;
        EXPECT_EQ(own.messages, buffered.messages) << text;
        // Has to be an ASSERT: the check below looks at the first tree alone before it
        // dereferences both.
        ASSERT_EQ(own.root == nullptr, buffered.root == nullptr) << text;
        if (own.root) {
            // Positions are printed too, so a token that was delivered correctly but with a
            // shifted line or column would still show as a difference.
            EXPECT_EQ(shape(own.root.get(), true), shape(buffered.root.get(), true)) << text;
        }
    }
}

TEST(Korvid_parser, includes_reach_the_include_handler)
{
    // Static because the handler below has no captures. It is cleared first so that a repeated run
    // of the test in one process starts empty.
    static std::vector<std::string> names;
    names.clear();
    std::istringstream in("#include <a.kvd>\nfloat x;");
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    Without_blanks filtered(lexer);
    Korvid_parser parser(filtered);
    parser.file_name = "i.kvd";
    // The handler gets the current file name, the directive's token, the bare file name and the
    // node under which the included declarations belong. It adds to that target itself and returns
    // nothing.
    parser.include_handler = [](Korvid_parser*, const char* file, antlr::RefToken token,
                                const char* name, St_node* target) {
        names.push_back(std::string(file) + " " + token->getText() + " " + name);
        // Stands in for the content of an included file. The new node is handed over to the target
        // and must then not be deleted here.
        target->add_child(new St_node(St_node::IMPORT_DECLARATION, "a.kvd", "spliced"));
    };
    Tree root(parser.program());
    // One entry means one call. The token's text is the whole directive, while the name next to it
    // has already lost its angle brackets.
    EXPECT_EQ(names, std::vector<std::string>{"i.kvd #include <a.kvd> a.kvd"});
    ASSERT_TRUE(root);
    // The added node comes before the variable, as the directive does in the text, so included
    // declarations keep their place in the order of the program.
    EXPECT_EQ(shape(root.get()),
              "DECLARATION_LIST (IMPORT_DECLARATION \"spliced\", VARIABLE_DECLARATION "
              "(VARIABLE_SPECIFIERS (SIMPLE_TYPE \"float\"), INIT_IDENTIFIER_LIST "
              "(INIT_IDENTIFIER \"x\")))");
    EXPECT_FALSE(parser.has_errors);
}

} // namespace

namespace {

// Tokens handed to the parser as they are, for texts the lexer would never deliver.
class Token_list : public antlr::TokenStream {
public:
    // Keeps its own copy of the list, so a caller may pass a temporary, as the test below does
    // with a braced list.
    explicit Token_list(std::vector<std::pair<int, std::string>> tokens) : m_tokens(tokens) {}
    antlr::RefToken nextToken() override
    {
        // Past the last entry, each call makes a new EOF token. The parser may look ahead more
        // than once beyond the end, so the list must not run dry or read outside the vector.
        if (m_next >= m_tokens.size())
            return antlr::RefToken(new antlr::CommonToken(antlr::Token::EOF_TYPE, ""));
        // Takes the entry and moves on in one step, so m_next is the index of the first token not
        // yet delivered.
        const auto& t = m_tokens[m_next++];
        antlr::RefToken token(new antlr::CommonToken(t.first, t.second));
        token->setLine(1);
        token->setColumn(1);
        return token;
    }

private:
    std::vector<std::pair<int, std::string>> m_tokens;
    // Grows up to the size of the list and stays there, which keeps the end check in nextToken()
    // true from then on.
    size_t m_next = 0;
};

TEST(Korvid_parser, string_escapes_outside_the_known_letters_vanish)
{
    // An unknown escape disappears together with its backslash: a, \r, b gives "ab", and \v\0x
    // leaves "x". In the fourth case a backslash stands right before the closing quote; it is
    // dropped and "a" remains. The lexer would read that pair as an escaped quote and carry on, so
    // such a token has to be made by hand.
    const struct {
        const char* token_text;
        const char* content;
    } cases[] = {
        {"\"a\\nb\"", "a\nb"}, {"\"a\\rb\"", "ab"},  {"\"\\v\\0x\"", "x"},
        {"\"a\\\"", "a"},      {"\"\"", ""},         {"\"\\a\\b\\f\\t\"", "\a\b\f\t"},
    };
    for (const auto& c : cases) {
        // The semicolon gives the expression rule an ordinary token to stop at, as it would have
        // in a real statement.
        Token_list tokens({{Korvid_parserTokenTypes::STRING_CONSTANT, c.token_text},
                           {Korvid_parserTokenTypes::SEMI, ";"}});
        Korvid_parser parser(tokens);
        parser.file_name = "t.kvd";
        Tree tree(parser.expression());
        // Dropping an escape is silent: it is neither a syntax error nor a message.
        EXPECT_FALSE(parser.has_errors) << c.token_text;
        ASSERT_TRUE(tree) << c.token_text;
        EXPECT_EQ(tree->get_node_type(), St_node::STRING_LITERAL);
        EXPECT_EQ(std::string(tree->get_data_str()), c.content) << c.token_text;
        // The range is as long as the resolved content, not the source: the token "a\nb" has 6
        // characters with its quotes and backslash, but its node spans 3. An offset behind an
        // escape therefore cannot be mapped back to the text by adding the length.
        EXPECT_EQ(tree->get_end_offset() - tree->get_start_offset(),
                  static_cast<int>(strlen(c.content)))
            << c.token_text;
    }
}

} // namespace
