// Whole shaders through the newer analysis: one small shader per message it raises, with the
// exact code, line and text, and valid shaders that raise none.
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

std::vector<std::string> messages_of(const Compilation_unit& unit)
{
    std::vector<std::string> texts;
    for (const Compiler_error& message : unit.get_messages()) {
        // The error string comes back as a raw character array that the caller owns. The array
        // form of unique_ptr frees it with delete[] once its text has been appended.
        std::unique_ptr<char[]> line(message.get_error_string());
        texts.push_back(std::to_string(message.code) + " " + line.get());
    }
    return texts;
}

// Parses the text as t.kv, moves the tree into a unit, runs the analyses with the given inputs and
// returns the formatted messages. The result is built before the local unit goes away.
std::vector<std::string> analyse(const std::string& text, const Semantic_inputs& inputs)
{
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "t.kv", &errors);
    // A parse failure gives a text that no table expects. Without it, a snippet with a syntax
    // error could return an empty list and pass as a valid shader.
    if (!tree)
        return {"does not parse"};
    // The raw tree is handed over to the unit, so `tree` is empty from here on and must not be
    // used again.
    Compilation_unit unit(tree.release());
    run_semantic_analyses(&unit, inputs);
    return messages_of(unit);
}

// Short form for tests that vary at most the language level, which is 3 unless stated. Among the
// overloads just this one has a default argument, so a call with a text alone can mean nothing
// else.
std::vector<std::string> analyse(const std::string& text, int language_compatibility = 3)
{
    Semantic_inputs inputs;
    inputs.language_compatibility = language_compatibility;
    return analyse(text, inputs);
}

// Runs with the declarations of a standard library in view. The library tree is borrowed: callers
// parse it once, keep ownership and pass the same pointer for case after case, so a run must leave
// it fit for the next one.
std::vector<std::string> analyse_with_library(const std::string& text, St_node* library)
{
    Semantic_inputs inputs;
    inputs.stdlib = library;
    return analyse(text, inputs);
}

// Each snippet goes through the analyses alone, at language level 3 and with no library tree
// given, and the complete list of messages is compared. A case therefore fails on a missing
// message, on an extra one and on a changed order alike.
TEST(NewerSemantics, OneShaderPerMessage)
{
    // To add a case, keep the snippet down to the single fault it is about. Statements such as `w
    // = w;` that look pointless are there to use a variable, since a declared but unmentioned one
    // would add warning 122. Being mentioned in a faulty call, as in `k(2)`, or after a return
    // does not count as use, so those cases do list 122.
    const struct {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"void f() {\n  Tex t;\n}\n",
         {"5 t.kv:2: error: unknown type: \"Tex\""}}, // no unused report for an erroneous type
        {"int f() {\n  return y;\n}\n", {"9 t.kv:2: error: unknown variable: \"y\""}},
        {"void f() {\n  g(1);\n}\n", {"13 t.kv:2: error: unknown function: \"g\""}},
        {"void g(float a) { }\nvoid f() {\n  g(true, 2);\n}\n",
         {"15 t.kv:3: error: no overloaded version of function: \"g(bool, int)\" matches calling "
          "parameters"}},
        {"void g(int a, float b) { }\nvoid g(float a, int b) { }\nvoid f() {\n  g(1, 1);\n}\n",
         {"16 t.kv:4: error: ambiguous call to overloaded function: \"g(int, int)\"\ncandidates "
          "are:  \n  g(in float, in int) declared at t.kv line 2   \n  g(in int, in float) "
          "declared at t.kv line 1 "}},
        {"void f() {\n  int a = 1;\n  float a = 2.0;\n  a = a;\n}\n",
         {"24 t.kv:3: error: redefinition of variable \"a\"",
          "101 t.kv:2: note: previous definition of \"a\" was here",
          "122 t.kv:2: warning: unused variable \"a\""}},
        {"void f(int x, float x) { }\n",
         {"27 t.kv:1: error: redefinition of parameter \"x\"",
          "101 t.kv:1: note: previous definition of \"x\" was here"}},
        {"struct P { float a; };\nstruct P { int b; };\n",
         {"35 t.kv:2: error: redefinition of type \"P\"",
          "101 t.kv:1: note: previous definition of \"P\" was here"}},
        {"enum E { a0, a1 };\nenum F { a1, b2 };\n",
         {"36 t.kv:2: error: redefinition of enum value \"a1\"",
          "101 t.kv:1: note: previous definition of \"a1\" was here"}},
        {"union U { float a; };\n", {"121 t.kv:1: error: union types not yet supported"}},
        // A structure cannot hold itself, not even through an array or an inner structure.
        {"struct Q {\n  float a;\n  Q q[2];\n  struct R { Q back; };\n};\n",
         {"5 t.kv:3: error: unknown type: \"Q\"", "5 t.kv:4: error: unknown type: \"Q\""}},
        {"void f() {\n  float a[true];\n}\n",
         {"2 t.kv:2: error: cannot declare array with Boolean size"}},
        {"void f() {\n  float a[0x80000000];\n}\n",
         {"3 t.kv:2: error: illegal array declaration with size = -2147483648"}},
        {"void f(int n) {\n  float a[n];\n  a[0] = 1.0;\n}\n",
         {"4 t.kv:2: error: array size must be a const expression"}},
        {"shader S {\n  output: Color c;\n  extra: float e;\n  void main() { }\n};\n",
         {"52 t.kv:3: error: unknown shader declaration block: \"extra\""}},
        {"shader S {\n  input: float a extern \"k\";\n  float b extern \"k\";\n  output: Color c;\n"
         "  void main() { }\n};\nshader T {\n  input: float a extern \"k\";\n  output: Color c;\n"
         "  void main() { }\n};\n",
         {"125 t.kv:3: error: external name \"k\" already used",
          "101 t.kv:2: note: previous definition of \"k\" was here"}},
        {"shader S {\n  input: float a { external_name(\"k\"); };\n  float b { external_name(\"k\"); };\n"
         "  output: Color c;\n  void main() { }\n};\n",
         {"125 t.kv:3: error: external name \"k\" already used",
          "101 t.kv:2: note: previous definition of \"k\" was here"}},
        {"shader S {\n  input: float b extern \"j\" { external_name(\"k\"); };\n"
         "  output: Color c;\n  void main() { }\n};\n",
         {"124 t.kv:2: warning: external name annotation ignored because of extern keyword"}},
        {"shader S {\n  output: Color c extern \"k\";\n  void main() { }\n};\n",
         {"123 t.kv:2: error: external name is only allowed on inputs"}},
        {"typedef float3 vec;\ntypedef float4 vec;\n",
         {"83 t.kv:2: error: redefinition of identifier: vec",
          "101 t.kv:1: note: previous definition of \"vec\" was here"}},
        {"float f(float x) {\n  if (x > 1.0) {\n    float x = 2.0;\n    return x;\n  }\n  return x;\n}\n",
         {"102 t.kv:3: warning: declaration shadows parameter \"x\""}},
        {"float3 operator+(inout float3 a, in float3 b);\n",
         {"103 t.kv:1: warning: unexpected operator declaration: float3 operator+(inout float3 a, "
          "in float3 b), should be float3 (*)(in float3, in float3)"}},
        {"int operator++(inout int a, float b);\nint operator=(out int a, int b);\n",
         {"103 t.kv:1: warning: unexpected operator declaration: int operator++(inout int a, in "
          "float b), should be int (*)(inout int, in int)"}},
        {"float operator=(in int a, int b);\n",
         {"103 t.kv:1: warning: unexpected operator declaration: float operator=(in int a, in int "
          "b), should be T1 (*)(out T1, in T2)"}},
        {"int f() { return 1; }\nint f() { return 2; }\n",
         {"25 t.kv:2: error: redefinition of function \"f\"",
          "101 t.kv:1: note: previous definition of \"f\" was here"}},
        {"int f(int a);\nint f(int a) { return a; }\nint f(int a) { return 2; }\n",
         {"25 t.kv:3: error: redefinition of function \"f\"",
          "101 t.kv:2: note: previous definition of \"f\" was here"}},
        {"void f(int a);\nvoid f(out int a) { a = 1; }\n",
         {"110 t.kv:2: error: different redeclaration of function \"f\"",
          "101 t.kv:1: note: previous definition of \"f\" was here"}},
        {"int f(int a);\nfloat f(int a);\n",
         {"110 t.kv:2: error: different redeclaration of function \"f\"",
          "101 t.kv:1: note: previous definition of \"f\" was here"}},
        {"int f(int a) {\n  if (a == 1) return 1;\n}\n",
         {"49 t.kv:1: error: function \"f\" must return a value"}},
        {"void f() {\n  break;\n}\n",
         {"68 t.kv:2: error: break statement outside of loop or switch"}},
        {"void f() {\n  continue;\n}\n", {"69 t.kv:2: error: continue statement outside of loop"}},
        {"int f(int a) {\n  return g(a);\n}\nint g(int a) {\n  return f(a);\n}\n",
         {"13 t.kv:2: error: unknown function: \"g\""}},
        {"int g(int a);\nint f(int a) {\n  return g(a);\n}\nint g(int a) {\n  return f(a);\n}\n",
         {"111 t.kv:5: error: recursive function \"g\" not allowed",
          "112 t.kv:2: note: \"f\" called by \"g\"", "112 t.kv:5: note: \"g\" called by \"f\""}},
        {"int f(int a) {\n  return f(a);\n}\n",
         {"111 t.kv:1: error: recursive function \"f\" not allowed",
          "112 t.kv:1: note: \"f\" is self-recursive"}},
        {"int f() {\n  return 1;\n  int b = 2;\n  b = 3;\n}\n",
         // mentioned only where control never comes: unused as well
         {"115 t.kv:3: warning: statement is unreachable",
          "122 t.kv:3: warning: unused variable \"b\""}},
        {"void f() {\n  int unused;\n}\n", {"122 t.kv:2: warning: unused variable \"unused\""}},
        {"void f() {\n  String s = \"a\";\n  int n = s.x;\n  n = n;\n}\n",
         {"77 t.kv:3: error: type String has no member x"}},
        {"struct P { float a; };\nvoid f() {\n  P p;\n  p.b = 1.0;\n}\n",
         {"8 t.kv:4: error: unknown member variable: \"b\""}},
        {"void f(int y) {\n  switch (y) {\n  case 2: break;\n  case 2: break;\n  }\n}\n",
         {"66 t.kv:4: error: duplicate case label, first defined at t.kv:3",
          "101 t.kv:3: note: previous definition of \"2\" was here"}},
        {"void f() {\n  float3 v = float3(1.0);\n  v.xx = float2(1.0, 2.0);\n}\n",
         {"85 t.kv:3: error: lvalue required as left operand of assignment"}},
        {"void f() {\n  INT_MAX = 3;\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of assignment"}},
        {"void f() {\n  int c = 1;\n  3 = c;\n}\n",
         {"85 t.kv:3: error: lvalue required as left operand of assignment"}},
        {"enum E { e0, e1 };\nvoid f() {\n  e0 = e1;\n}\n",
         {"85 t.kv:3: error: lvalue required as left operand of assignment"}},
        {"void f() {\n  float3 v = float3(1.0);\n  float2 w = v.xr;\n  w = w;\n}\n",
         {"104 t.kv:3: error: mixing of color and vector swizzles are not allowed"}},
        {"void f() {\n  float3 v = float3(1.0);\n  float w = v.q;\n  w = w;\n}\n",
         {"105 t.kv:3: error: \"q\" is not a swizzle operator"}},
        {"void f() {\n  float2 v = float2(1.0);\n  float w = v.z;\n  w = w;\n}\n",
         {"106 t.kv:3: error: swizzle \"z\" is out of range"}},
        // No vector holds a fifth component.
        {"void f() {\n  float v = 1.0;\n  float3 w = v.xxxxx;\n  w = w;\n}\n",
         {"106 t.kv:3: error: swizzle \"x\" is out of range"}},
        {"void f() {\n  const int c = 1;\n  ++c;\n}\n",
         {"107 t.kv:3: error: illegal assignment to an entity of type \"const int\""}},
        {"void f() {\n  const int c = 1;\n  c += 2;\n}\n",
         {"107 t.kv:3: error: illegal assignment to an entity of type \"const int\""}},
        {"enum E { e0, e1, e2 };\nvoid f(E e) {\n  switch (e) {\n  case e0: break;\n"
         "  case e1: break;\n  }\n}\n",
         {"113 t.kv:3: warning: unhandled switch case \"e2\""}},
        {"void f(bool b) {\n  switch (b) {\n  case true: break;\n  }\n}\n",
         {"113 t.kv:2: warning: unhandled switch case \"false\""}},
        // An unhandled value goes past the switch: the end of the function is reached.
        {"enum E { e0, e1, e2 };\nint f(E e) {\n  switch (e) {\n  case e0: return 1;\n"
         "  case e1: return 2;\n  }\n}\n",
         {"113 t.kv:3: warning: unhandled switch case \"e2\"",
          "49 t.kv:2: error: function \"f\" must return a value"}},
        {"void f() {\n  direct_light(1);\n}\n",
         {"15 t.kv:2: error: no overloaded version of function: \"direct_light(int)\" matches "
          "calling parameters"}},
        {"void f() {\n  direction = position;\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of assignment"}},
        // A component or an element of a read-only state variable is read-only too.
        {"void f() {\n  direction.x = 1.0;\n  texture_coordinate[0] = float4(1.0);\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of assignment",
          "85 t.kv:3: error: lvalue required as left operand of assignment"}},
        {"void f() {\n  dot_nd++;\n}\n",
         {"85 t.kv:2: error: lvalue required as operand of post-increment"}},
        {"struct P { float a; };\nvoid f() {\n  const P p;\n  p.a = 1.0;\n}\n",
         {"107 t.kv:4: error: illegal assignment to an entity of type \"float\""}},
        // Methods of the built-in types resolve among the overloads of the type's scope.
        {"void f() {\n  Trace_options t;\n  t.set_far(true, 2);\n}\n",
         {"15 t.kv:3: error: no overloaded version of function: \"set_far(bool, int)\" matches "
          "calling parameters"}},
        {"void f() {\n  Trace_options t;\n  t.set_sky(1);\n}\n",
         {"12 t.kv:3: error: unknown method: \"set_sky(int)\""}},
        {"void f() {\n  Trace_options t;\n  t.set_importance(0.5);\n}\n",
         {"116 t.kv:3: warning: usage of \"set_importance\" is deprecated"}},
        {"void f() {\n  float3 v = float3(1.0);\n  v.set_near(1.0);\n}\n",
         {"6 t.kv:3: error: expected class or struct to the left of '.'"}},
        // Typing of statements and expressions.
        {"float f() {\n  float x = 1.0;\n  return x[0];\n}\n",
         {"20 t.kv:3: error: attempting to index a non-array type"}},
        {"float f() {\n  float4 v = float4(1.0);\n  return v[-1] + v[4] + v[2];\n}\n",
         {"22 t.kv:3: warning: out of range array index -1 < 0",
          "22 t.kv:3: warning: out of range array index 4 >= 4"}},
        {"float f() {\n  float3x2 m;\n  float2 c = m[2];\n  return c.x;\n}\n",
         {"22 t.kv:3: warning: out of range array index 2 >= 2"}},
        {"float f() {\n  float4 v = float4(1.0);\n  return v[1.5];\n}\n",
         {"71 t.kv:3: error: illegal index"}},
        {"void f() {\n  return 1;\n}\n",
         {"46 t.kv:2: error: returning a value from void function \"f\""}},
        {"int f() {\n  return;\n}\n",
         {"47 t.kv:2: error: expected a return value from function \"f\""}},
        {"int f() {\n  return 1.0;\n}\n",
         {"48 t.kv:2: error: incompatible return value from function \"f\""}},
        {"void f() {\n  if (1.0) { }\n}\n",
         {"62 t.kv:2: error: test in if statement is not of type bool"}},
        {"void f(int y) {\n  while (y) { }\n}\n",
         {"62 t.kv:2: error: test in while statement is not of type bool"}},
        {"void f(int y) {\n  do { } while (y);\n}\n",
         {"62 t.kv:2: error: test in do-while statement is not of type bool"}},
        {"void f(float z) {\n  for (; z; ) { }\n}\n",
         {"62 t.kv:2: error: test in for statement is not of type bool"}},
        {"float f(float z) {\n  return z ? 1.0 : 2.0;\n}\n",
         {"62 t.kv:2: error: test in conditional expression is not of type bool"}},
        {"void f(int y) {\n  foreach (y) { }\n}\n",
         {"63 t.kv:2: error: controlling expression of foreach loop must be either of type "
          "Light_iterator or of type Sample_iterator"}},
        {"void f(float z) {\n  switch (z) { default: break; }\n}\n",
         {"64 t.kv:2: error: controlling expression of switch must be of type int or bool"}},
        {"void f(int y) {\n  switch (y) { case 1.0: break; }\n}\n",
         {"65 t.kv:2: error: case label must be integer or boolean"}},
        {"float f(bool b) {\n  return b ? 1.0 : float3(1.0);\n}\n",
         {"67 t.kv:2: error: types in conditional expression do not match"}},
        {"void f() {\n  int k = 1;\n  k(2);\n}\n",
         {"109 t.kv:3: error: called object \"k\" is not a function",
          "122 t.kv:2: warning: unused variable \"k\""}},
        {"void f() {\n  float a[3];\n  a.count = 2;\n}\n",
         {"85 t.kv:3: error: lvalue required as left operand of assignment"}},
        {"struct Q { Light_iterator it; };\nshader S {\n  input: Texture2D_sampler_float t;\n"
         "  Q q;\n  output: Color c;\n  float u[];\n  void main() { }\n};\n",
         {"86 t.kv:3: error: Type Texture2D_sampler_float is not allowed as an input",
          "86 t.kv:4: error: Member of type Light_iterator inside type Q is not allowed as an input",
          "87 t.kv:6: error: Type float[] is not allowed as an output"}},
        {"void f() {\n  Ray r = Ray(1.0);\n  r = r;\n}\n",
         {"15 t.kv:2: error: no overloaded version of function: \"Ray(float)\" matches calling "
          "parameters"}},
        // Methods written outside their shader.
        {"shader S {\n  output: Color c;\n  void main();\n};\nfloat S::h(float x) { return x; }\n",
         {"98 t.kv:5: error: shader method defined outside shader but not declared: \"h\""}},
        {"struct P { float a; };\nfloat P::k() { return 1.0; }\n",
         {"17 t.kv:2: error: struct methods are unsupported"}},
        {"float Q::k() { return 1.0; }\n", {"5 t.kv:1: error: unknown type: \"Q\""}},
        {"shader S {\n  output: Color c;\n  void main();\n};\nfloat S::z();\n",
         {"120 t.kv:5: error: declaration outside a shader is not a definition"}},
        {"shader S {\n  output: Color c;\n  void S::main() { }\n};\n",
         {"119 t.kv:3: error: extra qualification \"S::\" on member \"main\""}},
        // Members are uniform: only constructors and destructors not declared const set them.
        {"shader S {\n  output: Color c;\n  member: float m;\n  void main();\n};\n"
         "void S::main() {\n  m = 1.0;\n}\n",
         {"107 t.kv:7: error: illegal assignment to an entity of type \"uniform readonly float\""}},
        {"shader S {\n  output: Color c;\n  member: float m;\n  const S() { m = 2.0; }\n"
         "  void main() { }\n};\n",
         {"107 t.kv:4: error: illegal assignment to an entity of type \"uniform readonly float\""}},
        {"shader S {\n  output: Color c;\n  member: float m;\n  S() { set(); }\n"
         "  void set() {\n    m = 2.0;\n  }\n  void main() { set(); }\n};\n",
         {"108 t.kv:6: error: illegal assignment to an entity of type \"uniform readonly float\", "
          "\"set\" can be called from shader main"}},
    };
    // The snippet is streamed into the failure text, because the table has no case names and the
    // messages alone would not tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(analyse(c.text), c.messages) << c.text;
}

// Operators declared by the standard library are resolved among their declarations.
TEST(NewerSemantics, OperatorsResolvedByDeclarations)
{
    std::vector<Compiler_error> errors;
    TESTING::Tree library = TESTING::parse_program(
        "int operator+(int a, int b);\nfloat operator+(float a, float b);\n"
        "float operator*(int a, float b);\nfloat operator*(float a, int b);\n"
        "float operator=(out float a, float b);\nbool operator=(out bool a, bool b);\n",
        "std.kv", &errors);
    // The first parse error is printed if the library does not parse. The check for an empty list
    // keeps the failure text itself from indexing into nothing.
    ASSERT_TRUE(library) << (errors.empty() ? "" : errors[0].get_error_string());
    // What a case shows depends on which overloads the library above declares. `1.0 * 2` has an
    // exact match in (float, int) and is silent. `1 * 2` needs one conversion for either overload,
    // so neither is better and the call is ambiguous. Adding an (int, int) form of operator* would
    // make that last case silent.
    const struct {
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {"int f() {\n  return 1 + 2;\n}\n", {}},
        {"float f() {\n  return 1.0 + 2.0;\n}\n", {}},
        {"bool f() {\n  return true + false;\n}\n",
         {"15 t.kv:2: error: no overloaded version of function: \"operator+(bool, bool)\" "
          "matches calling parameters"}},
        {"float f() {\n  return 1.0 * 2;\n}\n", {}},
        {"int f() {\n  return 7 % 2;\n}\n",
         {"14 t.kv:2: error: unknown operator: \"operator%\""}},
        // Arrays of one shape assign as their elements do.
        {"void f() {\n  float a[3];\n  float b[3];\n  a = b;\n  b = a;\n}\n", {}},
        {"void f(float b[]) {\n  float a[3];\n  a = b;\n  a = a;\n}\n",
         {"15 t.kv:3: error: no overloaded version of function: \"operator=(float[3], float[])\" "
          "matches calling parameters"}},
        {"void f() {\n  float a[3];\n  bool b[3];\n  a = b;\n  b = b;\n  a = a;\n}\n",
         {"15 t.kv:4: error: no overloaded version of function: \"operator=(float[3], bool[3])\" "
          "matches calling parameters"}},
        {"float f() {\n  return 1 * 2;\n}\n",
         {"16 t.kv:2: error: ambiguous call to overloaded function: \"operator*(int, int)\"\n"
          "candidates are:  \n  operator*(in float, in int) declared at std.kv line 4   \n"
          "  operator*(in int, in float) declared at std.kv line 3 "}},
    };
    // The same library tree serves each case in turn, so this loop also shows that what one run
    // does with the library does not disturb the next.
    for (const auto& c : cases)
        EXPECT_EQ(analyse_with_library(c.text, library.get()), c.messages) << c.text;
}

// An operator declared with out or inout parameters writes its operands in those
// positions, whichever they are: each must be writable and allowed to change there.
TEST(NewerSemantics, OperandsInWrittenPositions)
{
    std::vector<Compiler_error> errors;
    // These declarations are deliberately odd: operator* writes its right operand, operator/ both,
    // and unary minus its only one. That way the check has to follow the out and inout marks of
    // the resolved declaration and cannot rely on which operators usually assign.
    TESTING::Tree library = TESTING::parse_program(
        "float operator=(out float a, float b);\nint operator=(out int a, int b);\n"
        "float operator*(float a, out float b);\nfloat operator/(inout float a, inout float b);\n"
        "float operator-(out float a);\nint operator++(inout int a);\n"
        "int operator--(inout int a, int n);\nfloat operator+(float a, float b);\n",
        "std.kv", &errors);
    // The loop below passes this tree to each run, so a failed parse ends the test here.
    ASSERT_TRUE(library);
    // In `x * 2.0` the literal stands in the out position and is refused, while `x * y` with a
    // local y passes. For `1.0 / (x + x)` both positions are written, so there are two messages,
    // left operand first.
    const struct {
        const char* text;
        // Code 85 is for an operand that is no lvalue, such as a literal, a sum, INT_MAX or a
        // component of the read-only `direction`. Code 107 is for a named variable that has a
        // place to write to but is const, such as `c`.
        std::vector<std::string> messages;
    } cases[] = {
        {"float f(float x) {\n  return x * 2.0;\n}\n",
         {"85 t.kv:2: error: lvalue required as right operand of operator*"}},
        {"float f(float x) {\n  float y = 1.0;\n  return x * y;\n}\n", {}},
        {"float f(float x) {\n  return 1.0 / (x + x);\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of operator/",
          "85 t.kv:2: error: lvalue required as right operand of operator/"}},
        {"float f() {\n  return -1.0;\n}\n",
         {"85 t.kv:2: error: lvalue required as operand of operator-"}},
        {"int f() {\n  return ++INT_MAX;\n}\n",
         {"85 t.kv:2: error: lvalue required as operand of pre-increment"}},
        {"int f() {\n  int k = 2;\n  k--;\n  return (k + k)--;\n}\n",
         {"85 t.kv:4: error: lvalue required as operand of post-decrement"}},
        {"void f() {\n  3 = 4;\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of assignment"}},
        // A written operand that may not change where it is written.
        {"float f(float x) {\n  const float c = 2.0;\n  return x * c;\n}\n",
         {"107 t.kv:3: error: illegal assignment to an entity of type \"const float\""}},
        {"float f() {\n  return 2.0 * direction.x;\n}\n",
         {"85 t.kv:2: error: lvalue required as right operand of operator*"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        // The library's own operator forms draw warnings of their own; only the unit's
        // messages are looked at here.
        for (const std::string& text : analyse_with_library(c.text, library.get()))
            if (text.find("std.kv:") == std::string::npos)
                texts.push_back(text);
        EXPECT_EQ(texts, c.messages) << c.text;
    }
}

// The library's declarations as a compile sees them: overloads of constructors and
// operators declared earlier than the unit, in a scope the walk reopens.
TEST(NewerSemantics, LibraryOverloadsAsACompileSeesThem)
{
    std::vector<Compiler_error> errors;
    // Both constructors of float3 and two forms each of operator* and operator= are declared, so a
    // lookup that kept just one declaration per name would fail a case below. `float3(1.0)` and
    // `float3(1.0, 2.0, 3.0)` need different overloads, as do `2 * 3` and `y * 2`.
    TESTING::Tree library = TESTING::parse_program(
        "int operator*(int a, int b);\nfloat operator*(float a, float b);\n"
        "float operator=(out float a, float b);\nint operator=(out int a, int b);\n"
        "float3 float3(float x);\nfloat3 float3(float x, float y, float z);\n",
        "std.kv", &errors);
    ASSERT_TRUE(library);
    // For `y * 2` with a float y, (int, int) would have to narrow y and drops out, while (float,
    // float) merely widens the 2, so one candidate is left and nothing is ambiguous. `float3(true,
    // 1.0)` has two arguments and the overloads take one or three, so neither fits.
    const struct {
        const char* text;
        // Assigning a P to a P raises nothing even though no operator= for structures is declared,
        // but a P does not take a Q although their members are alike. In that failing case p is
        // also reported unused: it appears just as the target of the refused assignment, whereas q
        // was read.
        std::vector<std::string> messages;
    } cases[] = {
        // A float times an int is the float product: the int one would narrow the float.
        {"float f(float y) {\n  return y * 2;\n}\n", {}},
        {"int f() {\n  return 2 * 3;\n}\n", {}},
        {"float3 f() {\n  return float3(1.0, 2.0, 3.0);\n}\n", {}},
        {"float3 f() {\n  return float3(1.0);\n}\n", {}},
        {"float3 f() {\n  return float3(true, 1.0);\n}\n",
         {"15 t.kv:2: error: no overloaded version of function: \"float3(bool, float)\" matches "
          "calling parameters"}},
        // Structures are assigned whole, though the library declares no such operator.
        {"struct P { float a; };\nfloat f() {\n  P p;\n  P q;\n  p = q;\n  return p.a;\n}\n", {}},
        {"struct P { float a; };\nstruct Q { float a; };\nvoid f() {\n  P p;\n  Q q;\n  p = q;\n}\n",
         {"15 t.kv:6: error: no overloaded version of function: \"operator=(P, Q)\" matches "
          "calling parameters",
          "122 t.kv:4: warning: unused variable \"p\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(analyse_with_library(c.text, library.get()), c.messages) << c.text;
}

// Deprecation of these methods depends on the language level: the warnings appear at levels 3 and
// 1 and are absent at level 0.
TEST(NewerSemantics, DeprecatedMethodsByLanguageLevel)
{
    const char* text = "void f(Light_profile p, Light_iterator l) {\n  Spectrum s = p.lookup(\"a\");\n"
                       "  float x;\n  l.get_shader_parameter(\"k\", x);\n  s = p.lookup() * s;\n}\n";
    const std::vector<std::string> deprecated = {
        "116 t.kv:2: warning: usage of \"lookup\" is deprecated",
        "116 t.kv:4: warning: usage of \"get_shader_parameter\" is deprecated"};
    EXPECT_EQ(analyse(text, 3), deprecated);
    EXPECT_EQ(analyse(text, 1), deprecated);
    // At level 0 the same calls still have to resolve, as an empty list also rules out errors
    // about unknown methods.
    EXPECT_EQ(analyse(text, 0), std::vector<std::string>{});
}

// What the code generators read back: references by id in place of names of the state.
// `state` is a reserved word of the source language; trees built in code (stored units,
// flattened graphs) may still name the state as its members. `the_state` stands for it in
// the text and is renamed in the tree.
TESTING::Tree parse_with_state_object(const char* text)
{
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "t.kv", &errors);
    // The walk keeps its own stack of nodes. Visiting order does not matter here, since each node
    // is judged by its own text alone.
    std::vector<St_node*> work = {tree.get()};
    // After a failed parse the single entry is null. The second condition ends the loop then, and
    // the null tree is returned for the caller's assertion to report.
    while (!work.empty() && work.back()) {
        St_node* node = work.back();
        work.pop_back();
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            work.push_back(child);
        // Nodes without text are skipped before the comparison, as a std::string must not be built
        // from null. The rename applies wherever the text occurs, to declarations as well as uses.
        // A snippet that declares a local `the_state` therefore ends up with a local named `state`
        // that its uses refer to.
        if (node_text(node) && std::string(node_text(node)) == "the_state")
            node->set_string_data("state");
    }
    return tree;
}

// The state is named by its bare names or as members of `state`, with the same result.
TEST(NewerSemantics, StateReferencesById)
{
    // The two texts differ just in how the state is named: bare names in the first, members of the
    // state object in the second. Names, types and enum use are otherwise the same, so one
    // expected list can serve both.
    const char* const texts[] = {
        "enum E { e0, e1 };\nfloat f() {\n  float x = scene_data(\"n\", 1.0);\n"
        "  float3 t = texture_tangent_u[0];\n  E e = e1;\n"
        "  float3 p = transform_point(\"a\", \"b\", position);\n  return x + t.y + p.z + float(e);\n}\n",
        "enum E { e0, e1 };\nfloat f() {\n  float x = the_state.scene_data(\"n\", 1.0);\n"
        "  float3 t = the_state.texture_tangent_u[0];\n  E e = e1;\n"
        "  float3 p = the_state.transform_point(\"a\", \"b\", the_state.position);\n"
        "  return x + t.y + p.z + float(e);\n}\n"};
    // Each text is parsed, analysed and walked on its own, and both must give the same sorted list
    // of references.
    for (const char* text : texts) {
        TESTING::Tree tree = parse_with_state_object(text);
        ASSERT_TRUE(tree) << text;
        Compilation_unit unit(tree.release());
        run_semantic_analyses(&unit);
        EXPECT_EQ(messages_of(unit), std::vector<std::string>{}) << text;
        // Collects one line per reference of interest: for an enum value its text and type, for a
        // state variable or function its node kind, numeric id and type.
        std::vector<std::string> seen;
        std::vector<const St_node*> work = {unit.get_root()};
        while (!work.empty()) {
            const St_node* node = work.back();
            work.pop_back();
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                work.push_back(child);
            // Enum values keep their name as text, whereas state references are read back through
            // their integer value. The two kinds need different accessors, hence the separate
            // branches. A state reference that was left without a type is written as "untyped", so
            // the comparison shows it instead of the test crashing on a null type.
            if (node->get_node_type() == VSDK::ISyntax_tree::ENUM_MEMBER_REFERENCE)
                seen.push_back(std::string("ENUM_MEMBER_REFERENCE ") + node_text(node) + " " +
                               node->get_type()->get_name());
            else if (node->get_node_type() == VSDK::ISyntax_tree::STATE_VARIABLE_REFERENCE ||
                node->get_node_type() == VSDK::ISyntax_tree::STATE_FUNCTION_REFERENCE)
                seen.push_back(std::string(St_node::get_node_type_name(node->get_node_type())) + " " +
                               std::to_string(node->get_int_value()) + " " +
                               (node->get_type() ? node->get_type()->get_name() : "untyped"));
        }
        // The walk takes siblings from last to first, and the two spellings parse to differently
        // shaped trees. Sorting makes the comparison depend on which references exist and not on
        // where they were met.
        std::sort(seen.begin(), seen.end());
        // The ids are what a reader of the tree gets in place of names. Id 0 with float3 is
        // `position` and id 8 with float3[] is `texture_tangent_u`, whose reference keeps the
        // array type because the indexing is a node above it. Function 15 returning float3 is
        // `transform_point`, and 27 returning float is `scene_data`.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "ENUM_MEMBER_REFERENCE e1 E", "STATE_FUNCTION_REFERENCE 15 float3", "STATE_FUNCTION_REFERENCE 27 float",
                            "STATE_VARIABLE_REFERENCE 0 float3",
                            "STATE_VARIABLE_REFERENCE 8 float3[]"}))
            << text;
    }
}

// The standard unit repeats the library's globals and names the state: its global
// variables are bound to what is already known instead of being declared again.
TEST(NewerSemantics, StandardUnitGlobalsAreOnlyBound)
{
    // The same text serves as the library and as the opening of the standard unit below, so both
    // globals are certain to occur twice with equal types.
    const char* library_text = "float scene_scale;\nint scene_count = 2;\n";
    std::vector<Compiler_error> errors;
    TESTING::Tree library = TESTING::parse_program(library_text, "std.kv", &errors);
    ASSERT_TRUE(library);
    // This unit lives on the heap and is given up through its release() and not through delete,
    // hence the custom deleter. Because the deleter runs at scope exit, the unit is also given up
    // when an assertion ends the test early.
    std::unique_ptr<Compilation_unit, void (*)(Compilation_unit*)> standard(
        new Compilation_unit(
            TESTING::parse_program(std::string(library_text) +
                                       "float3 position;\nfloat scaled(float x) { return x * scene_scale; }\n",
                                   "standard.kv", &errors)
                .release()),
        [](Compilation_unit* unit) { unit->release(); });
    // The shader uses all three kinds of outside name: a function of the standard unit, a global
    // without an initializer and a global with one.
    Compilation_unit unit(TESTING::parse_program(
        "float f() {\n  return scaled(scene_scale) + float(scene_count);\n}\n", "t.kv", &errors)
                              .release());
    // The inputs hold plain pointers to the library tree and the standard unit. Both are owned by
    // locals declared earlier, so they are still alive during the run.
    Semantic_inputs inputs;
    inputs.stdlib = library.get();
    inputs.standard_unit = standard.get();
    run_semantic_analyses(&unit, inputs);
    // An empty list means that the repeated `scene_scale` and `scene_count` caused no redefinition
    // error 24 and that `scaled` was found from the shader.
    EXPECT_EQ(messages_of(unit), std::vector<std::string>{});

    // Compiling the standard unit itself: a global naming a state variable stays the state
    // variable, and one naming nothing known is bound to nothing.
    Compilation_unit self(TESTING::parse_program(
        "float3 position;\nfloat unknown_global;\nfloat3 p() {\n  return position;\n}\n"
        "float q() {\n  return unknown_global;\n}\n", "standard.kv", &errors)
                              .release());
    // Here the standard unit is itself the unit under analysis and no inputs are given, so there
    // is no library from which `unknown_global` could be known.
    run_semantic_analyses(&self);
    EXPECT_EQ(messages_of(self),
              std::vector<std::string>{"9 standard.kv:7: error: unknown variable: \"unknown_global\""});
    // Gathers the node kind of each returned expression, to see what the two names were turned
    // into.
    std::vector<std::string> returned;
    std::vector<const St_node*> work = {self.get_root()};
    while (!work.empty()) {
        const St_node* node = work.back();
        work.pop_back();
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            work.push_back(child);
        if (node->get_node_type() == VSDK::ISyntax_tree::RETURN_STATEMENT && node->get_first_child())
            returned.push_back(St_node::get_node_type_name(node->get_first_child()->get_node_type()));
    }
    std::sort(returned.begin(), returned.end());
    // `position` has become a reference by id, while `unknown_global` keeps the plain kind for a
    // named variable because nothing was found to bind it to. Sorting makes the order of the two
    // functions irrelevant.
    EXPECT_EQ(returned, (std::vector<std::string>{"STATE_VARIABLE_REFERENCE", "VARIABLE_ID"}));
}

// Stored and generated trees name state variables by id; an id the analysis does not know
// is the compiler's own fault, reported as such.
TEST(NewerSemantics, UnknownStateVariableId)
{
    std::vector<Compiler_error> errors;
    // The name `placeholder` is there just to get a node in the right spot. It is replaced before
    // the analysis runs, so it never shows up as an unknown variable.
    TESTING::Tree tree = TESTING::parse_program("float3 f() {\n  return placeholder;\n}\n",
                                                "t.kv", &errors);
    ASSERT_TRUE(tree);
    std::vector<St_node*> work = {tree.get()};
    while (!work.empty()) {
        St_node* node = work.back();
        work.pop_back();
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            work.push_back(child);
        if (node->get_node_type() == VSDK::ISyntax_tree::VARIABLE_ID) {
            // State references carry their id as the raw bytes of a 32-bit integer and not as
            // text, so the address and size of the integer are what is passed. The test relies on
            // 4000 being no id that the analysis knows.
            int32_t id = 4000;
            node->set_node_type(VSDK::ISyntax_tree::STATE_VARIABLE_REFERENCE);
            node->set_data(reinterpret_cast<const char*>(&id), int(sizeof id));
        }
    }
    Compilation_unit unit(tree.release());
    run_semantic_analyses(&unit);
    // With an unknown id there is no name to print, so the message shows the fixed text "<state
    // variable>" in its place.
    EXPECT_EQ(messages_of(unit),
              std::vector<std::string>{"117 t.kv:2: error: internal compiler error: unknown state "
                                       "variable \"<state variable>\""});
}

// Checks access through the state object member by member: unknown names, wrong arguments, writing
// to read-only and writable members, and the levels at which the object exists.
TEST(NewerSemantics, StateMembersChecked)
{
    const struct {
        // The level is part of the case because the object itself depends on it. The expression
        // `state.position` is fine at level 3, but at level 2 the name `state` is an unknown
        // variable, error 9, and the member is not reported at all.
        int language_compatibility;
        // Written with `the_state`, which is renamed after parsing, so the expected messages speak
        // of `state`. Assigning to `direction` is refused with 85 while assigning to `position` is
        // accepted: whether a member may be written is decided per member.
        const char* text;
        std::vector<std::string> messages;
    } cases[] = {
        {3, "float3 f() {\n  return the_state.nothing;\n}\n",
         {"8 t.kv:2: error: unknown member variable: \"nothing\""}},
        {3, "float3 f() {\n  return the_state.nothing(1);\n}\n",
         {"12 t.kv:2: error: unknown method: \"nothing(int)\""}},
        {3, "void f() {\n  the_state.direction = float3(1.0);\n}\n",
         {"85 t.kv:2: error: lvalue required as left operand of assignment"}},
        {3, "void f() {\n  the_state.position = the_state.normal;\n}\n", {}},
        {3, "void f() {\n  the_state.trace_environment(1.0);\n}\n",
         {"15 t.kv:2: error: no overloaded version of function: \"trace_environment(float)\" "
          "matches calling parameters"}},
        // Below level 3 there is no state structure.
        {2, "float3 f() {\n  return the_state.position;\n}\n",
         {"9 t.kv:2: error: unknown variable: \"state\""}},
        // A variable of that name hides the state.
        {3, "float f() {\n  float3 the_state = float3(1.0);\n  return the_state.x;\n}\n", {}},
    };
    // These cases cannot go through the helpers above, because the tree has to be changed between
    // parsing and analysis.
    for (const auto& c : cases) {
        TESTING::Tree tree = parse_with_state_object(c.text);
        ASSERT_TRUE(tree) << c.text;
        Compilation_unit unit(tree.release());
        Semantic_inputs inputs;
        inputs.language_compatibility = c.language_compatibility;
        run_semantic_analyses(&unit, inputs);
        EXPECT_EQ(messages_of(unit), c.messages) << c.text;
    }
}

// Implicit conversions are written into the tree as constructor calls; post forms carry
// their dummy operand.
TEST(NewerSemantics, ConversionsWrittenIntoTheTree)
{
    std::vector<Compiler_error> errors;
    // One snippet holds three rewrites: a texture used as a condition needs a conversion to bool,
    // `y++` gets its dummy operand, and in `y > 1 ? 1 : 2.0` the int branch has to become a float.
    TESTING::Tree tree = TESTING::parse_program(
        "float f(int y, texture2D t) {\n  if (t) y++;\n  return y > 1 ? 1 : 2.0;\n}\n", "t.kv",
        &errors);
    ASSERT_TRUE(tree);
    Compilation_unit unit(tree.release());
    run_semantic_analyses(&unit);
    // The conversions must be silent; a message here would mean that one of them was taken for a
    // type error.
    EXPECT_TRUE(unit.get_messages().empty());
    std::string dump = TESTING::dump_tree(unit.get_root());
    // The indentation in these entries is for the reader. It is stripped before the search, so
    // this loop proves that a node of each kind occurs, not where it stands: both CONSTRUCTOR_CALL
    // entries find the same first occurrence. The checks on the tree below settle the positions.
    for (const char* expected :
         {"CONDITIONAL_STATEMENT", "  CONSTRUCTOR_CALL", "    SIMPLE_TYPE 'bool'",
          "POST_INCREMENT_EXPRESSION '++'", "  INT_LITERAL_DEC '0'", "CONDITIONAL_EXPRESSION",
          "  CONSTRUCTOR_CALL", "    SIMPLE_TYPE 'float'", "        INT_LITERAL_DEC '1'"}) {
        size_t at = dump.find(std::string(expected).substr(std::string(expected).find_first_not_of(' ')));
        EXPECT_NE(at, std::string::npos) << expected << "\n" << dump;
    }
    // The unit's first child is the function and its BLOCK child is the body, which holds the if
    // statement at index 0 and the return at index 1.
    const St_node* body = unit.get_root()->get_first_child()->get_child(VSDK::ISyntax_tree::BLOCK);
    ASSERT_TRUE(body);
    // The child of the if statement must now be the conversion itself, with the original `t` below
    // it, so a reader of the tree sees a condition of type bool.
    const St_node* condition = body->get_first_child()->get_first_child();
    EXPECT_EQ(condition->get_node_type(), VSDK::ISyntax_tree::CONSTRUCTOR_CALL);
    EXPECT_STREQ(condition->get_type()->get_name(), "bool");
    // Since the conditional already has the function's return type, it is the direct child of the
    // return, with no conversion in between.
    const St_node* choice = body->get_child(1)->get_first_child();
    ASSERT_EQ(choice->get_node_type(), VSDK::ISyntax_tree::CONDITIONAL_EXPRESSION);
    // Child 0 is the test and child 1 the value chosen when it holds. The literal 1 was an int
    // next to 2.0, so it is wrapped to give both branches the type float.
    EXPECT_EQ(choice->get_child(1)->get_node_type(), VSDK::ISyntax_tree::CONSTRUCTOR_CALL);
    EXPECT_STREQ(choice->get_type()->get_name(), "float");
}

// Statements control never reaches are reported once and leave the tree; cases after a
// break start reachable again and stay.
TEST(NewerSemantics, UnreachableCodeLeavesTheTree)
{
    std::vector<Compiler_error> errors;
    // There are three dead stretches: `y = 4` after the return in the second case, `y = 5; y = 6`
    // after the return in the if, and `y = 7` after the last return. The second case itself
    // follows a break but is entered through the switch, so it must count as reachable.
    TESTING::Tree tree = TESTING::parse_program(
        "int f(int y) {\n  switch (y) {\n  case 1: y = 2; break;\n  case 2: return 3; y = 4;\n"
        "  }\n  if (y > 1) {\n    return 1;\n    y = 5;\n    y = 6;\n  }\n  return y;\n  y = 7;\n}\n",
        "t.kv", &errors);
    ASSERT_TRUE(tree);
    Compilation_unit unit(tree.release());
    run_semantic_analyses(&unit);
    // The texts are taken without their codes, as the line numbers are what matters here.
    std::vector<std::string> texts;
    for (const Compiler_error& message : unit.get_messages()) {
        std::unique_ptr<char[]> line(message.get_error_string());
        texts.push_back(line.get());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"t.kv:4: warning: statement is unreachable",
                                               "t.kv:8: warning: statement is unreachable",
                                               "t.kv:12: warning: statement is unreachable"}));
    const St_node* body = unit.get_root()->get_first_child()->get_child(VSDK::ISyntax_tree::BLOCK);
    ASSERT_TRUE(body);
    // The counts show that dead statements were really removed and not just flagged. The body was
    // parsed with four statements, and `y = 7` is the one that is gone.
    ASSERT_EQ(body->get_child_count(), 3); // switch, if, return
    const St_node* statement = body->get_first_child();
    ASSERT_EQ(statement->get_child_count(), 3); // the value and both cases
    // The first case keeps its label, the assignment and the break. Removing the break as well
    // would let control run into the next case.
    EXPECT_EQ(statement->get_child(1)->get_child_count(), 3);
    EXPECT_EQ(statement->get_child(2)->get_child_count(), 2); // the label and the return
    // Child 1 of the if statement is its block. Of the three statements just the return is left,
    // so the whole dead stretch went and not merely the statement named in the warning.
    EXPECT_EQ(body->get_child(1)->get_child(1)->get_child_count(), 1);
}

// Declarations of imported units are known; their trees, shared with other compiles, keep
// nothing of the run.
TEST(NewerSemantics, ImportsSeenThroughCopies)
{
    std::vector<Compiler_error> errors;
    // These units are allocated on the heap and given up with release() at the end of the test,
    // unlike the local units in most tests here.
    Compilation_unit* inner = new Compilation_unit(
        TESTING::parse_program("float twice(float x) { return x * 2.0; }\n", "inner.kv", &errors)
            .release());
    Compilation_unit* outer = new Compilation_unit(
        TESTING::parse_program("float half_of(float x) { return twice(x) * 0.25; }\n", "outer.kv",
                               &errors)
            .release());
    // The imports form a chain from the shader to `outer` to `inner`. The shader imports `outer`
    // alone.
    outer->add_import_decl("inner", inner);
    // The shader calls `half_of` from its direct import and also `twice`, which it reaches just
    // through the import of its import. No message may result, so declarations have to be visible
    // along the whole chain.
    Compilation_unit* unit = new Compilation_unit(
        TESTING::parse_program("float f() {\n  return half_of(1.0) + twice(2.0);\n}\n", "t.kv", &errors)
            .release());
    unit->add_import_decl("outer", outer);
    run_semantic_analyses(unit);
    std::vector<std::string> texts;
    for (const Compiler_error& message : unit->get_messages()) {
        std::unique_ptr<char[]> line(message.get_error_string());
        texts.push_back(line.get());
    }
    EXPECT_EQ(texts, std::vector<std::string>{});
    // After the run, the nodes of both imported trees are checked one by one. A definition, scope
    // or type left on a shared node would refer to data of this one run, and another compile using
    // the same tree would read it.
    for (const Compilation_unit* shared : {inner, outer}) {
        std::vector<const St_node*> work = {shared->get_root()};
        while (!work.empty()) {
            const St_node* node = work.back();
            work.pop_back();
            EXPECT_EQ(node->get_definition(), nullptr);
            EXPECT_EQ(node->get_associated_scope(), nullptr);
            EXPECT_EQ(node->get_type(), nullptr);
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                work.push_back(child);
        }
    }
    // The importing unit goes first and the innermost import last, so a unit is not given up here
    // while one that imports it is still held.
    unit->release();
    outer->release();
    inner->release();
}

// Here the limit lies higher than for the deprecated methods: the old names of state variables
// draw warnings at levels 3 and 2, but not at level 1 or 0. The two limits are separate and
// changing one must not move the other.
TEST(NewerSemantics, DeprecatedSynonymsByLanguageLevel)
{
    const char* text = "float3 f() {\n  return texture_binormal[0] + light_texture_tangent[0];\n}\n";
    const std::vector<std::string> deprecated = {
        "116 t.kv:2: warning: usage of \"texture_binormal\" is deprecated, use "
        "\"texture_tangent_v\" instead",
        "116 t.kv:2: warning: usage of \"light_texture_tangent\" is deprecated, use "
        "\"light_texture_tangent_u\" instead"};
    EXPECT_EQ(analyse(text, 3), deprecated);
    EXPECT_EQ(analyse(text, 2), deprecated);
    EXPECT_EQ(analyse(text, 1), std::vector<std::string>{});
    EXPECT_EQ(analyse(text, 0), std::vector<std::string>{});
}

// Guards against messages raised too eagerly: constructs that come close to an error but are
// allowed must leave the list empty.
TEST(NewerSemantics, ValidShadersRaiseNothing)
{
    // Several rows sit at a limit. The size `2 * 3 - 1` folds to 5, so `a[4]` is the last element
    // and draws no range warning, and `m[1]` is the last valid index of a float3x2. The labels -1
    // and 1 are distinct, `g(1)` picks between float and double without ambiguity, and a switch
    // naming all values of its enum needs no default. Array sizes of -1 and 2.5 are accepted
    // silently as well.
    const char* shaders[] = {
        "float h(float x) {\n  int y = 2;\n  y = y + 1;\n  for (int i = 0; i < 3; i++) {\n"
        "    if (i == y) break; else continue;\n  }\n  return x * 2.0;\n}\n",
        "int g(int a);\nint f(int a) { return g(a); }\nint g(int a) { return a + 1; }\n",
        "int s(int y) {\n  switch (y) { case 1: return 1; default: break; }\n  return 0;\n}\n",
        "int t(int y) {\n  if (y == 1) return 1; else return 2;\n}\n",
        "void g(float a) { }\nvoid g(double a) { }\nvoid f() { g(1); }\n",
        ("shader S {\n  input: float q = 1.0;\n  output: Color c;\n"
         "  void main() { c = Color(q); }\n};\n"),
        "float m() { return FLOAT_MAX; }\n",
        "typedef float3 vec;\nfloat f() {\n  vec v = vec(1.0);\n  return v.x;\n}\n",
        ("float f() {\n  float a[2 * 3 - 1];\n  float b[];\n  float c[-1];\n  float d[2.5];\n"
         "  a[4] = d[1];\n  return a[4] + float(a.count + b.count + c.count);\n}\n"),
        ("int f(int y, Light_iterator l, texture2D t, float3x2 m) {\n  float z = y > 1 ? 1 : 2.0;\n"
         "  foreach (l) { z = z + l.distance; }\n  if (t) { y = t.depth + t.width; }\n"
         "  float2 c = m[1];\n  float a[4];\n  return y + a.count + int(z + c.x);\n}\n"),
        "float e() { return 1; }\n",
        ("void f(int y) {\n  for (float i = 1; i < 3.0; i++) { y = y + 1; }\n"
         "  do { y--; } while (y > 0);\n}\n"),
        ("shader S {\n  input: float q = 1.0;\n  output: Color c;\n  member: float m;\n"
         "  S() { m = 2.0; }\n  const ~S() { }\n  void main();\n  float g(float x);\n};\n"
         "void S::main() { c = Color(q * g(m)); }\nfloat S::g(float x) { return x + q; }\n"),
        ("void f(Trace_options t, Light_iterator l, Texture2D_sampler_float3 s, Ray r) {\n"
         "  t.set_near(1.0);\n  t.set_importance(Color(1.0));\n  float3 c = s.lookup(float2(0.5));\n"
         "  c = r.origin + l.point * float(l.count) + c;\n  Ray q = Ray(c, r.direction);\n"
         "  c = q.origin;\n}\n"),
        ("struct P { float a; float3 d; };\nfloat f() {\n  P p;\n  p.a = 1.0;\n"
         "  p.d.xy = float2(p.a, 2.0);\n  return p.a + p.d.z;\n}\n"),
        ("float3 g(float3 v) {\n  float s = 2.0;\n  v.xy = v.yx;\n  float3 w = s.xxx;\n"
         "  float4 c = float4(1.0);\n  c.rgb = w;\n  return w + c.rgb;\n}\n"),
        ("enum E { e0, e1 = 4, e2 };\nint f(E e, bool b) {\n  switch (b) { case true: break; "
         "case false: break; }\n  switch (e) { case e0: return 1; case e1: return 2; "
         "case e2: return 3; }\n  return 0;\n}\n"),
        "int f(int y) {\n  switch (y) { case -1: return 1; case 1: return 2; }\n  return 0;\n}\n",
        "void f() {\n  int c = 1;\n  ++c;\n  c--;\n  c += 2;\n  const int d = c;\n  c = d;\n}\n",
        ("Color f() {\n  Spectrum s;\n  direct_light(s);\n  direct_light(\"diffuse\", s, s);\n"
         "  error(\"%d %f\", 1, 2.0);\n  Ray r;\n  float3 p = transform_point(\"a\", \"b\", position);\n"
         "  clear_ray_data();\n  return trace_environment(r) * p.x;\n}\n"),
        ("float f() {\n  position = direction;\n  normal.xy = normal.yx;\n"
         "  return dot_nd + texture_coordinate[0].x + ray_length;\n}\n"),
    };
    for (const char* shader : shaders)
        EXPECT_EQ(analyse(shader), std::vector<std::string>{}) << shader;
}

// Hostile shapes: deep nesting, a long chain of calls, many overloads and a huge switch.
TEST(NewerSemantics, HostileInput)
{
    // As deep as the parser nests, then far deeper by hand.
    std::string nested = "int f() {\n  int a = 1;\n  return ";
    // Sixty levels of parentheses stay within what the parser accepts; the deeper trees further
    // down are assembled by hand for that reason.
    for (int n = 0; n < 60; ++n)
        nested += "(";
    nested += "a";
    for (int n = 0; n < 60; ++n)
        nested += ")";
    nested += ";\n}\n";
    // Many functions with nested blocks follow one another in the same text. Their depths must not
    // add up: each function has to start again from the level of the file.
    for (int n = 0; n < 60; ++n)
        nested += "void b" + std::to_string(n) + "() { { { { { { { { { { } } } } } } } } } }\n";
    EXPECT_EQ(analyse(nested), std::vector<std::string>{});
    {
        std::vector<Compiler_error> errors;
        TESTING::Tree tree = TESTING::parse_program(
            "int f() {\n  int a = 1;\n  return a;\n}\n", "t.kv", &errors);
        ASSERT_TRUE(tree);
        // Follows the last child at each level down to the return statement, which works because
        // the return is the last statement of the only function. The assertion after the loop
        // catches a tree of another shape.
        St_node* node = tree.get();
        while (node->get_first_child() && !(node->get_node_type() == VSDK::ISyntax_tree::RETURN_STATEMENT))
            node = node->get_last_child();
        ASSERT_EQ(node->get_node_type(), VSDK::ISyntax_tree::RETURN_STATEMENT);
        St_node* use = node->get_first_child();
        // The use of `a` is taken out of the return first, so that it can be put back under the
        // chain without ever having two parents.
        node->remove_child(use);
        St_node* chain_top = node;
        // Builds 100000 nested minus signs, each node added to the one before and so owned by the
        // tree. An analysis that called itself once per level would risk running out of stack at
        // such a depth.
        for (int depth = 0; depth < 100000; ++depth) {
            St_node* inner = new St_node(VSDK::ISyntax_tree::UNARY_EXPRESSION, "t.kv", "-");
            chain_top->add_child(inner);
            chain_top = inner;
        }
        chain_top->add_child(use);
        Compilation_unit unit(tree.release());
        run_semantic_analyses(&unit);
        EXPECT_TRUE(unit.get_messages().empty());
        // The pointer stays valid because the unit now owns the tree. A type on the innermost node
        // proves that the walk reached the bottom; the empty message list alone would not show
        // that.
        EXPECT_STREQ(use->get_type()->get_name(), "int");
    }

    {
        // Scopes nested far deeper than the parser would nest them: a declaration and its
        // uses in the innermost of 10^5 blocks.
        std::vector<Compiler_error> errors;
        TESTING::Tree tree = TESTING::parse_program(
            "int f() {\n  {\n    int a = 1;\n    a = a + 1;\n  }\n  return 0;\n}\n", "t.kv", &errors);
        ASSERT_TRUE(tree);
        St_node* inner = nullptr;
        // Searches for the block that directly holds the declaration. The function's own body is a
        // block too, but its children are the inner block and the return, so it does not match.
        std::vector<St_node*> work = {tree.get()};
        while (!work.empty()) {
            St_node* node = work.back();
            work.pop_back();
            for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
                work.push_back(child);
            if (node->get_node_type() == VSDK::ISyntax_tree::BLOCK &&
                node->get_child(VSDK::ISyntax_tree::VARIABLE_DECLARATION))
                inner = node;
        }
        ASSERT_TRUE(inner);
        // The statements are collected before the block is emptied, because they are put back at
        // the bottom of the new nesting. They must survive the clearing, and their order must be
        // kept so that the declaration still comes before its uses.
        std::vector<St_node*> statements;
        for (St_node* child = inner->get_first_child(); child; child = child->get_sibling())
            statements.push_back(child);
        inner->clear_children(false);
        St_node* innermost = inner;
        // Each new block is the only child of the one before it, so there are 100000 scopes to
        // enter and leave one inside the other.
        for (int depth = 0; depth < 100000; ++depth) {
            St_node* block = new St_node(VSDK::ISyntax_tree::BLOCK, "t.kv");
            innermost->add_child(block);
            innermost = block;
        }
        for (St_node* statement : statements)
            innermost->add_child(statement);
        Compilation_unit unit(tree.release());
        run_semantic_analyses(&unit);
        // No message means that the uses of `a` found the declaration in the innermost scope. A
        // lost scope would show as an unknown variable or as an unused one.
        EXPECT_EQ(messages_of(unit), std::vector<std::string>{});
    }

    std::string chain;
    const int functions = 3000;
    // Written from the highest number down, so each function stands after the one it calls: f2999
    // returns its argument, f2998 calls f2999, and f0 comes last. In the other order each call
    // would be an unknown function, error 13.
    for (int n = functions - 1; n >= 0; --n)
        chain += "int f" + std::to_string(n) + "(int a) { return " +
                 (n == functions - 1 ? std::string("a") : "f" + std::to_string(n + 1) + "(a)") +
                 "; }\n";
    // The call graph is a single path of 3000 functions without a cycle, so the search for
    // recursion has to follow it to the end and report nothing.
    EXPECT_EQ(analyse(chain), std::vector<std::string>{});

    std::string overloads;
    // Even numbers give the signature (int, float, int) and odd ones (int, float), one per line,
    // so the 10000 lines hold just two different signatures and the rest are repeats.
    for (int n = 0; n < 10000; ++n)
        overloads += "void g(int a, float b" + std::string(n % 2 ? "" : ", int c") + ") { }\n";
    overloads += "void g(float a, int b) { }\nvoid f() { g(1, 1); }\n";
    std::vector<std::string> messages = analyse(overloads);
    // back() on an empty vector is undefined, so the test stops here if nothing was reported. Of
    // the last message just the first 62 characters are compared, which is the text up to the
    // opening quote, leaving out the long list of candidates.
    ASSERT_FALSE(messages.empty());
    // Identical signatures are redefinitions; the call itself is reported ambiguous.
    EXPECT_EQ(messages.back().substr(0, 62),
              "16 t.kv:10002: error: ambiguous call to overloaded function: \"");

    std::string cases = "int s(int y) {\n  switch (y) {\n";
    // With 20000 distinct labels, comparing each label with the earlier ones would take about 200
    // million comparisons. The test expects no duplicate to be found and nothing else to be
    // reported.
    for (int n = 0; n < 20000; ++n)
        cases += "  case " + std::to_string(n) + ": y = y + 1; break;\n";
    cases += "  default: break;\n  }\n  return y;\n}\n";
    EXPECT_EQ(analyse(cases), std::vector<std::string>{});

    // Every value of a large enumeration named once, and once more: each repeat is one
    // lookup, not a pass over the earlier cases.
    std::string enumeration = "enum E { ";
    for (int n = 0; n < 5000; ++n)
        enumeration += (n ? ", v" : "v") + std::to_string(n);
    enumeration += " };\nint s(E e) {\n  int y = 0;\n  switch (e) {\n";
    for (int n = 0; n < 5000; ++n)
        enumeration += "  case v" + std::to_string(n) + ": y = " + std::to_string(n) + "; break;\n";
    // One label is repeated after all 5000 values have been named, so no value is left unhandled
    // and the duplicate is the single fault.
    enumeration += "  case v7: break;\n  }\n  return y;\n}\n";
    EXPECT_EQ(analyse(enumeration),
              (std::vector<std::string>{
                  "66 t.kv:5005: error: duplicate case label, first defined at t.kv:12",
                  "101 t.kv:12: note: previous definition of \"v7\" was here"}));
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
