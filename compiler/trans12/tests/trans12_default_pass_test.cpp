// The default semantic pass over units compiled from text with the standard unit imported:
// every message it raises with its code, line and text, valid shaders that raise none, the
// tree rewrites of implicit conversions and deprecated state functions, and the scope chain
// at a line.
#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/trans12/trans12.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using QV::COMPILER::Mod_compiler;
using QV::FRONT12::mod_front12;
using QV::TRANS12::mod_trans12;
// Shortens the node type constants, such as Ist::CONSTRUCTOR_CALL, that the tree checks below
// compare against.
typedef QV::VSDK::ISyntax_tree Ist;

// A unit is given back through its own release() and not by delete, so the smart pointer needs
// this deleter. unique_ptr skips the deleter when it holds null, so release() needs no null check
// here.
struct Unit_releaser {
    void operator()(Compilation_unit* unit) const { unit->release(); }
};
// Owns one unit for the length of a scope. The nodes and shader declarations that the tests take
// out of a unit are plain pointers, so they must not be used after their Unit is gone.
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

// Runs on through the whole suite and is not reset between tests, so a test has to compare two
// readings and not rely on the absolute value.
std::atomic<int> g_stdlib_copies{0};

// Stands in for the service that hands out the standard library's declarations, so that a test can
// tell how often a compile asks for them. The unnamed parameter is there because the service
// pointer has this signature.
St_node* counted_stdlib_copy(void*)
{
    // Counts the request itself, before the module is looked at, so a request answered with null
    // is counted too.
    ++g_stdlib_copies;
    // Without the front end module there is nothing to hand out, and the caller gets null.
    return mod_front12 ? mod_front12->get_stdlib_decls() : nullptr;
}

// Gives the full text of a message as one string, file and line included, for example "t.kvd:2:
// error: unknown variable: \"nothing\"".
std::string text_of(const Compiler_error& e)
{
    // The error string arrives as a char array that the receiver has to free. The unique_ptr does
    // so on return, after the return value has been built from it.
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

// Joins the messages, one per line with a closing newline, and gives "" for a unit without
// messages. Tests compare the result with "" instead of checking a count, so a failure prints the
// messages that were not expected. An expected text must therefore end in a newline as well.
std::string all_messages(const Compilation_unit& unit)
{
    std::string text;
    // Reads get_messages() and not get_errors(), so what counts here is the unit's whole message
    // list. The two lists are separate calls, and ScopeAtALine checks both.
    for (const Compiler_error& e : unit.get_messages())
        text += text_of(e) + "\n";
    return text;
}

// Shares one set of started modules among the tests. Set-up and tear-down are static because the
// modules are process-wide, while each test compiles units of its own through compile().
class Default_pass_test : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The order matters: the compiler's services can
    // be read only after Mod_compiler is up, and the translator is started last because it is
    // given those services. A failed ASSERT returns at once, so the later steps do not run on a
    // module that did not start.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::FRONT12::Mod_front12::init());
        ASSERT_TRUE(Mod_compiler::init());
        // Takes a copy of the compiler's services to change one entry. The other entries stay as
        // the compiler supplies them, so the tests run with its real services apart from the
        // counting.
        Compiler_services services = QV::COMPILER::mod_compiler->get_compiler_services();
        services.stdlib_decls = &counted_stdlib_copy;
        // The translator has to be started with the altered services. Started with the original
        // ones it would bypass counted_stdlib_copy, and the test that counts library copies would
        // see a difference of 0.
        ASSERT_TRUE(QV::TRANS12::Mod_trans12::init(&services));
    }
    // Takes the modules down in the reverse of the order in which they were started, with the log
    // last.
    static void TearDownTestSuite()
    {
        Mod_compiler::exit();
        QV::FRONT12::Mod_front12::exit();
        QV::LOG::Vsdk_log::exit();
    }

    // Parses the text and translates the tree with the standard unit imported, which is where
    // functions such as length and dot come from. The file name "t.kvd" is part of the expected
    // message texts. An empty Unit means that the text did not parse, so callers assert the result
    // before they use it.
    static Unit compile(const std::string& text)
    {
        // Holds what the parser reports. Messages of the semantic pass do not arrive here but in
        // the unit that translate() returns.
        std::vector<Compiler_error> errors;
        QV::FRONT12::Parser_korvid_12 parser;
        St_node* tree = parser.parse(text.c_str(), "t.kvd", &errors, nullptr, nullptr);
        // EXPECT and not ASSERT, because ASSERT may be used only in functions that return void.
        // That is why the null check follows separately. On failure the source text and the first
        // parse error are printed.
        EXPECT_TRUE(tree) << text << (errors.empty() ? "" : text_of(errors[0]));
        if (!tree)
            return Unit();
        // The new unit goes straight into its owner, so it is released even when a later assertion
        // leaves the test early.
        return Unit(mod_trans12->translate(tree, nullptr, nullptr, Mod_compiler::get_std_cunit(),
                                           nullptr, false));
    }
};

// Checks the imported unit on its own. If the standard library itself raised messages, failures in
// the other tests would be hard to place.
TEST_F(Default_pass_test, TheStandardUnitCompilesWithoutMessages)
{
    Compilation_unit* standard = Mod_compiler::get_std_cunit();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(all_messages(*standard), "");
}

// The node of `type` whose data is `data`, searched depth first; null when there is none.
St_node* find(St_node* root, Ist::Node_type type, const char* data = nullptr)
{
    // An explicit stack takes the place of recursion, so a deeply nested tree does not use up the
    // call stack.
    std::vector<St_node*> stack{root};
    while (!stack.empty()) {
        St_node* node = stack.back();
        stack.pop_back();
        // Lets callers pass a null root: the loop then pops one null, finds the stack empty and
        // returns null.
        if (!node)
            continue;
        // A node may carry no text. With `data` given such a node does not match, and the check
        // also keeps a null pointer out of the std::string constructor.
        const char* text = node_text(node);
        if (node->get_node_type() == type && (!data || (text && std::string(text) == data)))
            return node;
        // The children are gathered first and pushed in reverse, so the first child is popped
        // next. With children A, B, C the stack receives C, B, A, and A with its whole subtree is
        // visited before B. The match returned is thus the first one in source order, which tests
        // rely on when several nodes would fit.
        std::vector<St_node*> children;
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            children.push_back(child);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // Callers that go on to use the node assert it first. type_name_of() accepts the null and
    // turns it into a readable mismatch.
    return nullptr;
}

std::string type_name_of(const Compilation_unit& unit, const St_node* node)
{
    const QV::VSDK::IType* type = node ? unit.get_node_type(node) : nullptr;
    return type ? type->get_name() : "<none>";
}

// One faulty text and the single message it must raise. `what` labels the case in failure output.
// The line appears twice, as a field of the message and inside its text, so both the stored number
// and the printed form are checked.
struct Message_case {
    const char* what;
    const char* text;
    int code;
    int line;
    const char* message;
};

// Each text must raise exactly one message. A case therefore also proves that its fault causes no
// follow-on messages, for instance that a variable of unknown type is reported once. A new case
// has to contain one fault and be valid otherwise.
TEST_F(Default_pass_test, EveryMessageWithCodeLineAndText)
{
    const Message_case cases[] = {
        {"unknown type", "void f() {\n  undefined_type x;\n}\n", 5, 2,
         "t.kvd:2: error: unknown type: \"undefined_type\""},
        {"unknown member", "struct P { float a; };\nvoid f() {\n  P p;\n  float y = p.b;\n}\n", 8, 4,
         "t.kvd:4: error: unknown member variable: \"b\""},
        {"unknown variable", "void f() {\n  float y = nothing;\n}\n", 9, 2,
         "t.kvd:2: error: unknown variable: \"nothing\""},
        {"unknown function", "void f() {\n  g(1);\n}\n", 13, 2,
         "t.kvd:2: error: unknown function: \"g(const int) [Overloaded_function_type]\""},
        {"unknown method", "void f() {\n  Trace_options o;\n  o.set_nothing(1.0);\n}\n", 13, 3,
         "t.kvd:3: error: unknown function: \"set_nothing(const float) [Overloaded_function_type]\""},
        {"no fitting overload", "float g(float a) { return a; }\nvoid f() {\n  g(\"x\");\n}\n", 15, 3,
         "t.kvd:3: error: no overloaded version of function: \"g(const String) "
         "[Overloaded_function_type]\" matches calling parameters"},
        {"no fitting constructor", "struct P { float a; };\nvoid f() {\n  P p = P(\"x\", 2);\n}\n",
         15, 3,
         "t.kvd:3: error: no overloaded version of function: \"P(const String, const int) "
         "[Overloaded_function_type]\" matches calling parameters"},
        {"ambiguous call",
         "float g(float a, int b) { return a; }\nfloat g(int a, float b) { return b; }\n"
         "void f() {\n  g(1, 1);\n}\n",
         16, 4,
         "t.kvd:4: error: ambiguous call to overloaded function: g(const int, const int) "
         "[Overloaded_function_type]"},
        {"method of another shader",
         "shader B { void main() { } };\nshader A {\n  float B::f() { return 1.0; }\n  void main() { }\n};\n",
         17, 3, "t.kvd:3: error: struct methods are unsupported"},
        {"index of a scalar", "void f() {\n  float x = 1.0;\n  float y = x[0];\n}\n", 20, 3,
         "t.kvd:3: error: attempting to index a non-array type"},
        {"negative index", "void f() {\n  float3 v;\n  float y = v[-1];\n}\n", 21, 3,
         "t.kvd:3: error: array indices cannot be negative"},
        {"matrix row out of range", "void f() {\n  float3x4 m;\n  float4 r = m[2];\n  float4 s = m[3];\n}\n",
         22, 4, "t.kvd:4: error: out of range array index 3"},
        {"array element out of range", "void f() {\n  float a[2];\n  float x = a[2];\n}\n", 22, 3,
         "t.kvd:3: error: out of range array index 2"},
        {"redefined variable", "void f() {\n  float x;\n  float x;\n}\n", 24, 3,
         "t.kvd:3: error: redefinition of variable \"x\""},
        {"redefined parameter", "void f(float p,\n       int p) {\n}\n", 24, 2,
         "t.kvd:2: error: redefinition of variable \"p\""},
        {"array element of another type",
         "struct P { float a; };\nvoid f() {\n  P p;\n  float a[3] = {1.0, 2.0, p};\n}\n", 30, 4,
         "t.kvd:4: error: array initialization of variable \"a\", element 2 type mismatch"},
        {"array literal outside a declaration", "void g(float a[]) { }\nvoid f() {\n  g({1.0, 2.0});\n}\n",
         33, 3, "t.kvd:3: error: array initialization used outside of variable declaration"},
        {"missing return", "float f() {\n}\n", 49, 1, "t.kvd:1: error: function \"f\" must return a value"},
        {"return only in the then branch", "float f(int c) {\n  if (c > 0) return 1.0;\n}\n", 49, 1,
         "t.kvd:1: error: function \"f\" must return a value"},
        {"wrong deprecated argument",
         "shader S { output: Color c; void main() {\n  c = trace_immediate(1.0, 2.0, 3.0, 4.0);\n} };\n",
         73, 2, "t.kvd:2: error: trace_immediate: illegal call argument in position 1"},
        {"options of trace_immediate",
         "shader S { output: Color c; void main() {\n  Ray r = Ray(position, direction);\n"
         "  bool b = trace_immediate(r, r, r, r);\n} };\n",
         73, 3, "t.kvd:3: error: trace_immediate: illegal call argument in position 4"},
        {"name of a trace_environment pair",
         "shader S { output: Color c; void main() {\n  Ray r = Ray(position, direction);\n"
         "  c = trace_environment(r, r, r, 1.0, 2.0);\n} };\n",
         73, 3, "t.kvd:3: error: trace_environment: illegal call argument in position 4"},
        {"deprecated argument count",
         "shader S { output: Color c; void main() {\n  c = trace_environment();\n} };\n", 76, 2,
         "t.kvd:2: error: trace_environment: wrong number of call arguments"},
        {"argument of reflect_environment",
         "shader S { output: Color c; void main() {\n  c = reflect_environment(1.0);\n} };\n", 76, 2,
         "t.kvd:2: error: reflect_environment: wrong number of call arguments"},
        {"no such swizzle", "void f() {\n  float3 v;\n  float y = v.xyzw;\n}\n", 77, 3,
         "t.kvd:3: error: structure has no member xyzw"},
        {"mixed swizzle sets", "void f() {\n  float3 v;\n  float2 y = v.xg;\n}\n", 77, 3,
         "t.kvd:3: error: structure has no member xg"},
        {"State to a global function", "struct State { float a; };\nvoid f(State s) { }\n", 80, 2,
         "t.kvd:2: error: passing the State as an argument to global functions is not yet supported"},
        {"placeholder overloads take no conversions",
         "void f() {\n  Trace_options o;\n  o.set_data(1, 2.0);\n}\n", 15, 3,
         "t.kvd:3: error: no overloaded version of function: \"set_data(const int, const float) "
         "[Overloaded_function_type]\" matches calling parameters"},
        {"importance of occlusion is a float only",
         "void f() {\n  Occlusion_options o;\n  o.set_importance(Color(1, 1, 1, 1));\n}\n", 15, 3,
         "t.kvd:3: error: no overloaded version of function: \"set_importance(const uniform "
         "readonly float4) [Overloaded_function_type]\" matches calling parameters"},
        {"array size of a parameter, once",
         "void f(float a[true]) {\n}\n", 2, 1, "t.kvd:1: error: cannot declare array with Boolean size"},
        {"call arguments are checked", "float g(float a) { return a; }\nvoid f() {\n  g(missing);\n}\n",
         9, 3, "t.kvd:3: error: unknown variable: \"missing\""},
        // Raised by the checking rules once the pass has typed the unit.
        {"state function given an argument it takes none of",
         "shader S { output: Color c; void main() {\n  Spectrum s = shadowing(c);\n} };\n", 76, 2,
         "t.kvd:2: error: shadowing: wrong number of call arguments"},
        {"trace options in the place of a ray",
         "shader S { output: Color c; void main() {\n  Ray r = Ray(position, direction);\n"
         "  Trace_options o;\n  bool b = trace(r, o, r, o);\n} };\n",
         73, 4, "t.kvd:4: error: trace: illegal call argument in position 2"},
        {"value of a rewritten trace pair",
         "shader S { output: Color c; void main() {\n  Ray r = Ray(position, direction);\n"
         "  bool b = trace_environment(r, r, r, \"k\", 1.0);\n} };\n",
         73, 3, "t.kvd:3: error: trace: illegal call argument in position 6"},
        {"ray dispersal group that is no group",
         "void f() {\n  Trace_options o;\n  o.set_ray_dispersal_group(\"g\");\n}\n", 73, 3,
         "t.kvd:3: error: set_ray_dispersal_group: illegal call argument in position 1"},
        {"deprecated method of a light iterator",
         "void f() {\n  Light_iterator li;\n  int3 v;\n"
         "  bool got = li.get_shader_parameter(\"x\", v);\n}\n",
         77, 4, "t.kvd:4: error: structure has no member get_shader_parameter"},
        {"particle map value that cannot be written",
         "void f() {\n  Particle_map pm;\n  Particle_map_options po;\n  float3 p;\n"
         "  bool found = pm.lookup(po, p, \"n\", 1.0);\n}\n",
         73, 5, "t.kvd:5: error: lookup: illegal call argument in position 4"},
        {"every statement of a case is checked",
         "void f(int c) {\n  switch (c) {\n  case 0:\n    c = 1;\n    c = missing;\n    break;\n  }\n}\n",
         9, 5, "t.kvd:5: error: unknown variable: \"missing\""},
    };
    // The ASSERTs in the loop end the whole test, so after a case with the wrong number of
    // messages the cases behind it are not run. The EXPECTs let the loop go on.
    for (const Message_case& c : cases) {
        SCOPED_TRACE(c.what);
        Unit unit = compile(c.text);
        ASSERT_TRUE(unit);
        // Has to be fatal, since the next statement reads element 0. The full message list is
        // printed to show what came instead.
        ASSERT_EQ(unit->get_messages().size(), 1u) << all_messages(*unit);
        const Compiler_error& message = unit->get_messages()[0];
        EXPECT_EQ(message.code, c.code);
        EXPECT_EQ(message.line, c.line);
        EXPECT_EQ(text_of(message), c.message);
    }
}

// The counterpart of the message table: constructs that the pass must accept in silence. It guards
// against checks that are too strict, so a new check that rejects one of these texts breaks
// existing shaders of that form.
TEST_F(Default_pass_test, ValidShadersRaiseNothing)
{
    // Several texts sit right at the edge of a rule. The switch over enumeration Mode has no
    // default, but its cases ONE and TWO cover both values, so the function counts as returning.
    // The same holds for a bool with cases true and false. The initialiser {1.0, 2, 3} mixes int
    // and float, and the two ints are converted without a message.
    const char* const cases[] = {
        // Statements and operators.
        "float f(int c) {\n  int i = 0;\n  float s = 0.0;\n"
        "  while (i < 10) { i++; if (i == 3) continue; if (i > 8) break; }\n"
        "  do { --i; } while (i > 0);\n"
        "  for (int k = 0; k < 4; k += 1) { s = s + k; }\n"
        "  for (;;) { break; }\n"
        "  switch (c) { case 0: s = 1.0; break; case 1: s -= 2.0; default: s *= 3.0; }\n"
        "  s /= 2.0;\n  i %= 3;\n  i = i % 2;\n  i -= 1;\n"
        "  bool b = (i < 1 || i > 2) && !(i <= 0) ^^ (i >= 5);\n  b = i != 4;\n"
        "  s = b ? s : -s;\n  s = b ? 1 : 2.0;\n  ++i; i--; i++; --i;\n"
        "  { float inner = s * 2.0 / 3.0; s = inner - 1.0; }\n"
        "  if (s > 1.0) { s = 1.0; } else if (s < 0.0) { s = 0.0; } else { s = s; }\n"
        "  return s;\n}\n",
        // Declarations, constructors, swizzles, indexing and calls with conversions.
        "float3 g(float3 v, out float len) { len = length(v); return normalize(v) * 2.0; }\n"
        "void f() {\n  const float k = 2.0;\n  float3 v = float3(1, 2, 3);\n  float l;\n"
        "  float3 n = g(v, l);\n  float2 xy = v.xy;\n  float3 rgb = v.rgb;\n  float x = v.x;\n"
        "  float4 w = float4(v, 1.0);\n  Color c = Color(w.x, w.y, w.z, 1.0);\n  c = w;\n"
        "  float r = c[0];\n  float3x3 m;\n  float3 row = m[1];\n  float a[3] = {1.0, 2, 3};\n"
        "  int count = a.count;\n  float3 built(1.0, 2.0, 3.0);\n  float e = k * x + r;\n"
        "  float lim = FLOAT_MAX;\n  int big = INT_MAX;\n}\n",
        // Structures, enumerations and a switch over an enumeration that returns everywhere.
        "struct P { float a; int b; };\nenum Mode { ONE, TWO };\n"
        "float f(Mode m) {\n  P p = P(1.0, 2);\n  p.a = 3.0;\n  int asint = TWO;\n"
        "  switch (m) { case ONE: return p.a; case TWO: return 2.0; }\n}\n",
        "float f(bool b) {\n  switch (b) { case true: return 1.0; case false: return 0.0; }\n}\n",
        "float f(int c) {\n  switch (c) { case 0: c = 1; return 1.0; default: c = 2; return 2.0; }\n}\n",
        "float f(int c) {\n  do { if (c > 1) break; return 1.0; } while (c > 0);\n}\n",
        // A shader with its blocks, state variables, state functions and built-in methods.
        "shader S {\n input: float a = 1.0; texture2D t; Light_profile lp;\n output: Color c;\n"
        " member: float m;\n void main() {\n"
        "  float3 p = transform_point(\"internal\", \"world\", position);\n"
        "  float3 d = transform_vector(\"internal\", \"world\", int3(1, 0, 0));\n"
        "  float3 q = transform_normal(\"internal\", \"world\", normal);\n"
        "  Trace_options o;\n  o.set_ray_type(\"reflect\");\n  o.set_far(10.0);\n"
        "  o.set_near(0.5);\n  o.set_importance(0.5);\n  Color imp = Color(1, 1, 1, 1);\n"
        "  o.set_importance(imp);\n"
        "  o.enable_environment(true);\n  o.set_data(\"x\", 1.0);\n"
        "  Ray ray = Ray(position, direction);\n  Color r;\n"
        "  if (trace(ray, ray, ray, o, \"result\", r)) c = r; else c = Color(0, 0, 0, 1);\n"
        "  Light_iterator li;\n"
        "  foreach (li) { Color lc; li.get_light_parameter(\"color\", lc); c += lc * dot_nd; }\n"
        "  Sample_iterator si;\n"
        "  foreach (si) { float v1 = si.sample(); float2 v2 = si.sample2(); float3 v3 = si.sample3(); float4 v4 = si.sample4(); }\n"
        "  Occlusion_options oo;\n  oo.set_cone(normal, 0.5, 1.0);\n  oo.set_far(2.0);\n"
        "  Spectrum sp = lp.lookup();\n"
        "  if (t) c = Color(1, 1, 1, 1);\n  int width = t.width;\n }\n};\n",
        // Deprecated state functions, rewritten.
        "shader S { output: Color c; void main() {\n  c = reflect_environment();\n"
        "  c = refract_environment();\n  Ray ray = Ray(position, direction);\n"
        "  c = trace_environment(ray);\n  c = trace_environment(ray, ray, ray);\n"
        "  float k;\n  bool traced = trace_environment(ray, ray, ray, \"k\", k);\n"
        "  Trace_options o;\n  bool hit = trace_immediate(ray, ray, ray, o);\n} };\n",
        "Color f() {\n  return reflect_environment();\n}\n",
        // The other built-in methods, one call of each overload shape.
        "shader S { input: Light_profile lp; Shader sh;\n"
        " output: Color c; void main() {\n  Texture2D_sampler_float4 smp;\n"
        "  Light_iterator_options lo;\n  lo.set_categories(\"a\", \"b\");\n  lo.set_shadows(true);\n"
        "  lo.set_cone(normal, 0.5);\n  Trace_options o;\n  o.set_ray_dispersal_group(\"glossy\");\n"
        "  o.set_ray_data(\"k\", 2);\n  float4 s1 = smp.lookup(float2(0.5, 0.5));\n"
        "  float4 s3 = smp.lookup(float2(0, 0), float2(1, 0), float2(0, 1));\n"
        "  Irradiance_options io;\n  io.set_cone(normal, 0.5, 1.0);\n  io.set_cone(normal, 0.5);\n"
        "  io.set_near(0.1);\n  io.set_far(9.0);\n  io.set_importance(1.0);\n"
        "  Occlusion_options oo;\n  oo.set_cone(normal, 0.5);\n  oo.set_near(0.1);\n"
        "  oo.set_importance(1.0);\n"
        "  String profile = \"x\";\n  Spectrum a = lp.lookup(profile);\n"
        "  Spectrum b = lp.lookup(0.5, 0.5);\n  Spectrum d = lp.lookup(0.5, 0.5, \"x\");\n"
        "  bool called = sh.call(\"output\", \"c\", c);\n"
        "  Particle_map pm;\n  Particle_map_options po;\n  po.set_maximum_distance(1.0);\n"
        "  po.set_maximum_angle(0.5);\n  po.set_search_volume(position, position);\n"
        "  float nv;\n  float3 found;\n  float2 found_uv;\n  float4 p4 = float4(position, 1.0);\n"
        "  float4 found4;\n  pm.search(po, position, normal, found, found_uv, \"n\", nv);\n"
        "  pm.search(po, p4, found4, \"n\", nv);\n"
        "  bool l3 = pm.lookup(po, position, \"n\", nv);\n"
        "  bool l33 = pm.lookup(po, position, normal, \"n\", nv);\n} };\n",
        // Every state function, each as a statement of its own.
        "shader S { input: texture2D t; output: Color c; void main() {\n"
        "  Ray ray = Ray(position, direction);\n  Trace_options o;\n  Color r;\n  float v;\n"
        "  Occlusion_options oo;\n  Irradiance_options io;\n  Spectrum s1;\n  Spectrum s2;\n"
        "  get_texture_component(0, 1);\n  get_texture_dimension(0);\n"
        "  is_ray_dispersal_group(\"glossy\");\n  is_ray_history_group(\"final gather\");\n"
        "  trace(ray, ray, ray, o, \"result\", r);\n  shadowing();\n"
        "  get_trace_depth(\"eye\");\n  occlusion(oo);\n  get_shader_parameter(\"p\", v);\n"
        "  error(\"e\");\n  warning(\"w\");\n  info(\"i\");\n  progress(\"p\");\n"
        "  get_transform(\"internal\", \"world\");\n"
        "  transform_point(\"internal\", \"world\", position);\n"
        "  transform_vector(\"internal\", \"world\", direction);\n"
        "  transform_normal(\"internal\", \"world\", normal);\n"
        "  direct_light(s1);\n  direct_light(\"diffuse\", s1);\n"
        "  direct_light(\"glossy\", s1, s2);\n  indirect_light(s1, s2, s1);\n"
        "  irradiance(io);\n"
        "  get_ray_data(\"k\", v);\n  clear_ray_data();\n  exists_scene_data(\"k\");\n"
        "  scene_data(\"k\", v);\n  get_scene_data(\"k\", v);\n} };\n",
        // Built-in methods with placeholders and concrete out values.
        "shader S { output: Color c; void main() {\n  Light_iterator li;\n"
        "  foreach (li) { int3 v; bool got = li.get_light_parameter(\"x\", v); }\n"
        "  Particle_map pm;\n  Particle_map_options po;\n  po.set_maximum_points(8);\n"
        "  float nv;\n  int nw;\n"
        "  bool found = pm.lookup(po, float4(1, 1, 1, 1), \"name\", nv, \"other\", nw);\n"
        "  Trace_options o;\n  o.set_data(\"k\", c);\n} };\n",
        // A method declared in the shader and defined outside it.
        ("shader A {\n  float twice(float x);\n  void main() { float y = twice(1.0); }\n};\n"
         "float A::twice(float x) { return x * 2.0; }\n"),
    };
    // The text itself serves as the trace label, as these cases have no names.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Unit unit = compile(text);
        ASSERT_TRUE(unit);
        // Comparing with "" covers the whole message list, so anything beyond errors that lands in
        // it fails the case too.
        EXPECT_EQ(all_messages(*unit), "");
    }
}

// Looks at the tree after the pass. Where an int meets a float, the pass must have put a
// constructor call around the value: in an initialiser, in array elements, in a call argument and
// in a return.
TEST_F(Default_pass_test, ImplicitConversionsBecomeConstructorCalls)
{
    Unit unit = compile("float g(float a) { return a; }\n"
                        "float f() {\n  float x = 1;\n  float a[3] = {1, 2.0, 3};\n  g(2);\n"
                        "  int i = 4;\n  return i;\n}\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    St_node* root = unit->get_root();
    // The initialiser.
    St_node* x = find(root, Ist::INIT_IDENTIFIER, "x");
    ASSERT_NE(x, nullptr);
    // The value 1 is an int and x is a float, so the initialiser is no longer the bare literal but
    // a call of the float constructor.
    ASSERT_EQ(x->get_first_child()->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, x->get_first_child()), "float");
    // Every element of the array initialiser, also after one that needed nothing.
    St_node* a = find(root, Ist::INIT_IDENTIFIER, "a");
    ASSERT_NE(a, nullptr);
    St_node* list = a->get_first_child();
    // The list node stays in place and takes the array's type. Its elements are converted one by
    // one.
    ASSERT_EQ(list->get_node_type(), Ist::ARRAY_LITERAL);
    EXPECT_EQ(type_name_of(*unit, list), "float[3]");
    // Of {1, 2.0, 3} the elements 0 and 2 are ints and get wrapped, while 2.0 already fits and
    // stays a plain literal. Checking element 2 shows that the walk goes on correctly after
    // replacing a node and after skipping one.
    EXPECT_EQ(list->get_child(0)->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(list->get_child(1)->get_node_type(), Ist::SCALAR_LITERAL);
    EXPECT_EQ(list->get_child(2)->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, list->get_child(2)), "float");
    // The call argument.
    St_node* call = find(root, Ist::FUNCTION_CALL, "g");
    ASSERT_NE(call, nullptr);
    // The arguments hang below a CALL_ARGUMENTS child, not directly below the call, hence the two
    // steps.
    const St_node* argument = call->get_child(Ist::CALL_ARGUMENTS)->get_first_child();
    EXPECT_EQ(argument->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, argument), "float");
    // The conversion keeps the original expression: below the constructor call's second child the
    // literal 2 is still there with its own type, "const int".
    EXPECT_EQ(type_name_of(*unit, argument->get_child(1)->get_first_child()), "const int");
    // The returned value.
    St_node* returned = find(root->get_child(1), Ist::RETURN_STATEMENT);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->get_first_child()->get_node_type(), Ist::CONSTRUCTOR_CALL);
}

// Compares exact type names, qualifiers included, for operators, indexing, swizzles and
// constructors. A change in how qualifiers are derived shows up here first.
TEST_F(Default_pass_test, ExpressionTypes)
{
    Unit unit = compile("void f() {\n  float3 v;\n  float3x4 m;\n  int s = 1 + 2;\n"
                        "  float4 row = m[1];\n  float x = v.x;\n  float3 vvv = x.xxx;\n"
                        "  float3 made = float3(1, 2, 3);\n}\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    St_node* root = unit->get_root();
    // The sum of two literals carries more qualifiers than a literal alone, which is "const int"
    // in the next check.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::ADDITIVE_EXPRESSION)), "const uniform readonly int");
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INT_LITERAL_DEC)), "const int");
    // One row of a matrix: as many components as it has columns.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INDEX_EXPRESSION)), "float4");
    // The swizzle is applied to a scalar: x is a float, and x.xxx repeats it into a float3.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "vvv")->get_first_child()),
              "float3");
    St_node* made = find(root, Ist::INIT_IDENTIFIER, "made");
    // The initialiser is written as a constructor call of the right type, so it must not be
    // wrapped in another one. Built from literals, it keeps the qualifiers of a constant, whereas
    // the conversions in ImplicitConversionsBecomeConstructorCalls have the bare type "float".
    ASSERT_EQ(made->get_first_child()->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, made->get_first_child()), "const uniform readonly float3");
}

// The then branch returns, yet the else branch must not be treated as code behind a return and
// dropped from the tree.
TEST_F(Default_pass_test, ElseAfterReturnStays)
{
    Unit unit = compile("float f(int c) {\n  if (c > 0) return 1.0; else return 2.0;\n}\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(all_messages(*unit), "");
    const St_node* branch = find(unit->get_root(), Ist::CONDITIONAL_STATEMENT);
    ASSERT_NE(branch, nullptr);
    // The children are the condition, the then branch and the else branch. Without the else there
    // would be two, and reading child 2 below would be pointless.
    ASSERT_EQ(branch->get_child_count(), 3);
    EXPECT_EQ(branch->get_child(2)->get_node_type(), Ist::RETURN_STATEMENT);
}

// Checks that the return analysis looks beyond the first statement of a case, in both directions:
// a later break must count as leaving the switch, and a later return must count as returning.
TEST_F(Default_pass_test, EveryStatementOfACaseCountsForReturnPaths)
{
    // A case that breaks after its first statement leaves the switch.
    Unit breaks = compile("float f(int c) {\n  switch (c) {\n  case 0: return 1.0;\n"
                          "  case 1: c = 2; break;\n  default: return 0.0;\n  }\n}\n");
    ASSERT_TRUE(breaks);
    EXPECT_EQ(all_messages(*breaks), "t.kvd:1: error: function \"f\" must return a value\n");
    // The last case returns after its first statement.
    Unit returns = compile("float f(int c) {\n  switch (c) {\n  case 0: return 1.0;\n"
                           "  default: c = 2; return 0.0;\n  }\n}\n");
    ASSERT_TRUE(returns);
    EXPECT_EQ(all_messages(*returns), "");
}

// Five deprecated calls must lead to three generated functions. The two calls with one argument
// share a function, the call with three has its own, and the two calls with five arguments become
// plain traces that share one function supplying the options.
TEST_F(Default_pass_test, DeprecatedEnvironmentFunctionsAreGeneratedOncePerShader)
{
    Unit unit = compile("shader S { output: Color c; void main() {\n"
                        "  Ray ray = Ray(position, direction);\n  c = trace_environment(ray);\n"
                        "  c = trace_environment(ray);\n  c = trace_environment(ray, ray, ray);\n"
                        "  float k;\n  float j;\n"
                        "  bool hit_k = trace_environment(ray, ray, ray, \"k\", k);\n"
                        "  bool hit_j = trace_environment(ray, ray, ray, \"j\", j);\n} };\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    const Compilation_unit::Shader_decl* shader = unit->get_shader_decl("S");
    ASSERT_NE(shader, nullptr);
    // Collects each method of the shader as name/parameter count, because two of the generated
    // functions have the same name and differ only in their parameters.
    std::vector<std::string> generated;
    for (St_node_list::Cell* cell = shader->methods.get_first(); cell; cell = cell->next) {
        const St_node* declarator =
            cell->node->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::FUNCTION_DECLARATOR);
        // A function without parameters may have no parameter list, so null counts as 0. That
        // gives the entry "__kvd_get_trace_options/0".
        const St_node* parameters =
            cell->node->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
        generated.push_back(std::string(node_text(declarator->get_first_child())) + "/" +
                            std::to_string(parameters ? parameters->get_child_count() : 0));
    }
    // Compares the whole list, so a duplicate, an extra function or another order fails. The order
    // is that of first use: one argument, three arguments, then the options.
    EXPECT_EQ(generated, (std::vector<std::string>{"__kvd_trace_environment/1",
                                                   "__kvd_trace_environment/3",
                                                   "__kvd_get_trace_options/0"}));
    // The five-argument form traces with the generated options after the three rays.
    const St_node* trace = nullptr;
    // find() cannot express this search, as it compares a node's text, while here the function id
    // is raw data and the argument count matters as well.
    std::vector<St_node*> stack{unit->get_root()};
    while (!stack.empty() && !trace) {
        St_node* node = stack.back();
        stack.pop_back();
        // A rewritten call has six arguments: the five from the source plus the inserted options.
        // The argument list is tested for null before it is counted. The file name leaves out
        // calls inside generated functions, which do not carry the name of the source file. Both
        // five-argument calls fit, so it does not matter which one is found.
        if (node->get_node_type() == Ist::STATE_FUNCTION_REFERENCE && node->get_data_size() == 4 &&
            node->get_child(Ist::CALL_ARGUMENTS) &&
            node->get_child(Ist::CALL_ARGUMENTS)->get_child_count() == 6 &&
            std::string(node->get_file()) == "t.kvd")
            trace = node;
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            stack.push_back(child);
    }
    ASSERT_NE(trace, nullptr);
    int id = -1;
    // The id is stored as untyped bytes. Copying them avoids reading an int through a pointer that
    // may not be aligned for it, and the size test above made sure there are four.
    std::memcpy(&id, trace->get_data(), 4);
    EXPECT_EQ(id, 4);
    // It is a trace and answers whether the ray hit, as when the stored unit is checked again.
    EXPECT_EQ(type_name_of(*unit, trace), "bool");
    // Child 3 is the fourth argument, counted from 0, directly behind the three rays.
    const St_node* options = trace->get_child(Ist::CALL_ARGUMENTS)->get_child(3);
    EXPECT_EQ(options->get_node_type(), Ist::FUNCTION_CALL);
    EXPECT_STREQ(node_text(options), "__kvd_get_trace_options");
}

// Reruns the pass on finished units to ask which names are visible at a line, for a line inside a
// function, a line beyond the text and a unit that has errors.
TEST_F(Default_pass_test, ScopeAtALine)
{
    Unit unit = compile("float g;\nvoid f(float p) {\n  float local = p;\n  local = 2.0;\n}\n");
    ASSERT_TRUE(unit);
    Tree_traverser_semantic_pass pass(unit.get());
    Scope* chain = pass.compute_scope_at_line("t.kvd", 3);
    ASSERT_NE(chain, nullptr);
    EXPECT_NE(chain->lookup_var_type("local", true), nullptr);
    EXPECT_NE(chain->lookup_var_type("p", true), nullptr);
    // The returned chain belongs to the caller, who has to destroy it. The pass does not take it
    // back.
    chain->destroy();
    Tree_traverser_semantic_pass other(unit.get());
    EXPECT_EQ(other.compute_scope_at_line("t.kvd", 99), nullptr);

    // Asking about a unit with errors does not repeat its messages.
    Unit broken = compile("void f() {\n  undefined_type x;\n}\n");
    ASSERT_TRUE(broken);
    ASSERT_EQ(broken->get_messages().size(), 1u);
    // The pass is a temporary that is gone at the end of this statement, so the scope it returns
    // has to outlive it.
    Scope* again = Tree_traverser_semantic_pass(broken.get()).compute_scope_at_line("t.kvd", 2);
    ASSERT_NE(again, nullptr);
    again->destroy();
    // The rerun meets undefined_type again. The counts staying at 1 show that it does not report
    // the type a second time, neither in the messages nor in the errors.
    EXPECT_EQ(broken->get_messages().size(), 1u);
    EXPECT_EQ(broken->get_errors().size(), 1u);
}

TEST_F(Default_pass_test, OneCopyOfTheStandardLibraryPerPassOfACompile)
{
    // The standard unit, built once on first use, takes copies of its own; those are not this
    // compile's. The prepass reads the library's typedefs from one copy, the semantic pass its
    // functions from another.
    ASSERT_NE(Mod_compiler::get_std_cunit(), nullptr);
    // Taken after the standard unit exists, so its own copies are already in the count. Earlier
    // tests have raised the counter too, hence the difference below.
    const int before = g_stdlib_copies.load();
    Unit unit = compile("float f() { return 1.0; }\n");
    ASSERT_TRUE(unit);
    EXPECT_EQ(g_stdlib_copies.load() - before, 2);
}

// Nests 600 if statements. Either the parser or the pass may refuse the depth, but one of them
// must do so with a message.
TEST_F(Default_pass_test, DeepNestingEndsInAMessageNotACrash)
{
    std::string text = "void f() {\n  float x = 0.0;\n";
    for (int k = 0; k < 600; ++k)
        text += "if (x > 0.0) {\n";
    text += "x = 1.0;\n";
    // Closes as many braces as were opened, so the text is well formed and its depth is the only
    // reason to refuse it.
    for (int k = 0; k < 600; ++k)
        text += "}\n";
    text += "}\n";
    std::vector<Compiler_error> errors;
    QV::FRONT12::Parser_korvid_12 parser;
    // Does the work of compile() by hand, because compile() records a failure when there is no
    // tree, and here that is an accepted outcome.
    St_node* tree = parser.parse(text.c_str(), "t.kvd", &errors, nullptr, nullptr);
    if (!tree)
        return; // the front end refused it first
    Unit unit(mod_trans12->translate(tree, nullptr, nullptr, Mod_compiler::get_std_cunit(),
                                     nullptr, false));
    // Once the parser lets the text through, the pass must have raised an error. Which error, and
    // at what depth, is left open.
    EXPECT_FALSE(unit->get_errors().empty());
}

// Runs many short bodies through the same function f, which takes an int and must return a float,
// and compares the verdict of the return analysis.
TEST_F(Default_pass_test, ReturnPaths)
{
    // `returns` is true when the pass must accept the body without a message, and false when it
    // must demand a return value.
    struct Case {
        const char* body;
        bool returns;
    };
    // The body of a do loop counts because it runs at least once, while the body of a while or for
    // may run zero times and does not. A switch over an int needs a default. Fall-through is
    // followed: in "case 0: c = 2; case 1: return 1.0;" the first case returns through the second.
    // A break in a case leaves the switch without a value, whereas a continue goes to the loop
    // around it.
    const Case cases[] = {
        {"return 1.0;", true},
        {"", false},
        {"if (c > 0) return 1.0; else return 2.0;", true},
        {"if (c > 0) return 1.0;", false},
        {"if (c > 0) return 1.0; return 2.0;", true},
        {"do { return 1.0; } while (c > 0);", true},
        {"do { c = 1; } while (c > 0);", false},
        {"do { if (c > 1) break; return 1.0; } while (c > 0);", true},
        {"while (c > 0) { return 1.0; }", false},
        {"for (int k = 0; k < 2; k++) { return 1.0; }", false},
        {"switch (c) { case 0: return 1.0; default: return 2.0; }", true},
        {"switch (c) { case 0: case 1: return 1.0; default: return 2.0; }", true},
        {"switch (c) { case 0: return 1.0; case 1: return 2.0; }", false},
        {"switch (c) { case 0: break; case 1: return 1.0; default: return 2.0; }", false},
        {"switch (c) { case 0: c = 2; case 1: return 1.0; default: return 2.0; }", true},
        {"switch (c) { case 0: return 1.0; default: c = 1; }", false},
        {"{ c = 1; { c = 2; } return 1.0; }", true},
        {"{ c = 1; { return 1.0; } c = 2; }", true},
        {"while (c > 0) { switch (c) { case 0: continue; default: return 1.0; } } return 2.0;", true},
        {"{ { return 1.0; } }", true},
    };
    for (const Case& test : cases) {
        const std::string text = std::string("float f(int c) {\n  ") + test.body + "\n}\n";
        SCOPED_TRACE(text);
        Unit unit = compile(text);
        ASSERT_TRUE(unit);
        EXPECT_EQ(all_messages(*unit),
                  test.returns ? "" : "t.kvd:1: error: function \"f\" must return a value\n");
    }
}

// Puts declarations with various qualifiers, texture tests and a light loop into one shader, then
// checks the types and rewrites that the pass left behind.
TEST_F(Default_pass_test, DeclarationsAndTests)
{
    Unit unit = compile("shader S {\n input: texture2D t;\n output: Color c;\n member: float m;\n"
                        " void main() {\n  const float k = 1.0;\n  uniform float u = 2.0;\n"
                        "  float arr[] = {1.0, 2.0, 3.0};\n  float open[];\n"
                        "  if (t) c = Color(1, 1, 1, 1);\n  while (t) { break; }\n"
                        "  float3 p = transform_point(\"internal\", \"world\", int3(1, 2, 3));\n"
                        "  Light_iterator li;\n  foreach (li) { }\n  int i = 1;\n  float f = i;\n }\n};\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    St_node* root = unit->get_root();
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "k")), "const float");
    // uniform brings readonly with it in the resulting type, although the text does not say so.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "u")), "uniform readonly float");
    // Every member of a shader is uniform.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "m")), "uniform readonly float");
    // An array declared without a size takes it from its initialiser: three values make float[3].
    // Without an initialiser the size stays open, as the next check shows.
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "arr")), "float[3]");
    EXPECT_EQ(type_name_of(*unit, find(root, Ist::INIT_IDENTIFIER, "open")), "float[]");
    // A texture as a test becomes a conversion to bool.
    for (Ist::Node_type statement : {Ist::CONDITIONAL_STATEMENT, Ist::WHILE_LOOP}) {
        // The first child of both statements is the test, so one loop can check the if and the
        // while.
        const St_node* test = find(root, statement)->get_first_child();
        EXPECT_EQ(test->get_node_type(), Ist::CONSTRUCTOR_CALL);
        EXPECT_EQ(type_name_of(*unit, test), "bool");
    }
    // The third argument of transform_point becomes a float3.
    St_node* transform = find(root, Ist::STATE_FUNCTION_REFERENCE);
    ASSERT_NE(transform, nullptr);
    // Arguments count from 0, so child 2 is the third one, written as int3(1, 2, 3). Its
    // constructor call must have the type float3, which sets it apart from the int3 constructor in
    // the source.
    const St_node* third = transform->get_child(Ist::CALL_ARGUMENTS)->get_child(2);
    EXPECT_EQ(third->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, third), "float3");
    // The pass notes the kind of iterator as text on the loop node, here "light" for a
    // Light_iterator.
    EXPECT_STREQ(node_text(find(root, Ist::FOREACH_LOOP)), "light");
    // The foreach over the light iterator is the only use of lights in this text, so it must be
    // what marks the shader as using them.
    EXPECT_TRUE(unit->get_shader_decl("S")->state_variable_usage[Compilation_unit::STATE_LIGHTS]);
    // An initialiser of another type is converted.
    const St_node* f = find(root, Ist::INIT_IDENTIFIER, "f");
    EXPECT_EQ(f->get_first_child()->get_node_type(), Ist::CONSTRUCTOR_CALL);
}

// With no shader to hold it, the generated function goes among the unit's global declarations. The
// checks cover how many there are, where it stands and that it is called.
TEST_F(Default_pass_test, GeneratedEnvironmentFunctionsOutsideShaders)
{
    Unit unit = compile("Color f() {\n  return refract_environment();\n}\n"
                        "Color g() {\n  return refract_environment();\n}\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    // Generated once into the unit's global declarations.
    int generated = 0;
    St_node* definition = nullptr;
    // Looks for the name on an IDENTIFIER node. The callers f and g hold the same name on a
    // FUNCTION_CALL node, so they do not match and only the definition is counted.
    for (St_node_list::Cell* cell = unit->m_global_declarations.get_first(); cell; cell = cell->next)
        if (find(cell->node, Ist::IDENTIFIER, "__kvd_refract_environment")) {
            ++generated;
            definition = cell->node;
        }
    EXPECT_EQ(generated, 1);
    ASSERT_NE(definition, nullptr);
    // Generated code carries a file name of its own, which tells it apart from nodes of "t.kvd".
    EXPECT_STREQ(definition->get_file(), "__generated__");
    // The refracted ray uses the ratio of the two indices of refraction.
    const St_node* ratio = find(definition, Ist::MULTIPLICATIVE_EXPRESSION, "/");
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->get_child_count(), 2);
    EXPECT_EQ(ratio->get_child(0)->get_node_type(), Ist::STATE_VARIABLE_REFERENCE);
    // It stands ahead of its first caller, in the declaration list and in the tree, and the
    // call itself calls it.
    EXPECT_EQ(unit->m_global_declarations.get_first()->node, definition);
    EXPECT_EQ(unit->get_root()->get_first_child(), definition);
    // f was the first declaration of the text, so with the definition put ahead of it, f is its
    // next sibling.
    St_node* f = definition->get_sibling();
    ASSERT_NE(f, nullptr);
    EXPECT_NE(find(f, Ist::FUNCTION_CALL, "__kvd_refract_environment"),
              nullptr);
}

// Calls the helper that builds constructor nodes directly, outside a traversal. The empty function
// f only provides a unit for the pass to work on.
TEST_F(Default_pass_test, BuilderOfFloatConstructors)
{
    Unit unit = compile("void f() { }\n");
    ASSERT_TRUE(unit);
    Tree_traverser_semantic_pass pass(unit.get());
    // With no value passed in, the constructor is filled with a float zero. It must come out
    // typed, although it was not part of the traversed tree.
    St_node* zero = pass.create_ast_constructor(nullptr, 1, "float3");
    ASSERT_EQ(zero->get_node_type(), Ist::CONSTRUCTOR_CALL);
    EXPECT_EQ(type_name_of(*unit, zero), "float3");
    const St_node* literal = zero->get_child(Ist::CALL_ARGUMENTS)->get_first_child();
    // The literal is stored as text with six decimals, so the comparison is with that exact
    // spelling and not with a number.
    EXPECT_STREQ(node_text(literal), "0.000000");
    EXPECT_STREQ(literal->get_file(), "__generated__");
    // The test does not attach this tree to the unit, so releasing the unit would not free it and
    // the test has to.
    zero->delete_tree();
}

TEST_F(Default_pass_test, RewrittenUnitsPassAgainUnchanged)
{
    // A stored unit read back runs the pass again over the rewritten tree, and the debugger
    // reruns it for the scope at a line: neither finds anything new.
    Unit unit = compile("float g(float a) { return a; }\n"
                        "shader S { input: texture2D t; output: Color c; void main() {\n"
                        "  Ray ray = Ray(position, direction);\n  c = trace_environment(ray);\n"
                        "  float k; bool hit = trace_environment(ray, ray, ray, \"k\", k);\n"
                        "  float x = 1;\n  float3 v(1, 2, 3);\n  float a[2] = {1, 2};\n"
                        "  x = g(2);\n  if (t) x = 2;\n} };\n");
    ASSERT_TRUE(unit);
    ASSERT_EQ(all_messages(*unit), "");
    // A second run sees float constructor calls where the ints were and generated functions where
    // the deprecated calls were. It must accept them without a message.
    Tree_traverser_semantic_pass(unit.get()).start_traverse();
    EXPECT_EQ(all_messages(*unit), "");
    Scope* chain = Tree_traverser_semantic_pass(unit.get()).compute_scope_at_line("t.kvd", 6);
    ASSERT_NE(chain, nullptr);
    EXPECT_NE(chain->lookup_var_type("x", true), nullptr);
    chain->destroy();
    EXPECT_EQ(all_messages(*unit), "");
}

// The standard library calls nothing, so its unit declares no state function; the units that
// import it declare their own, which their calls find first.
TEST_F(Default_pass_test, TheStandardUnitLeavesTheStateFunctionsToItsImporters)
{
    // The root scope of the standard unit, searched below without going on to other scopes.
    const Environment::Scope* standard = Mod_compiler::get_std_cunit()->m_environment.get_root();
    Unit unit = compile("shader S { output: Color c; void main() {\n"
                        "  Ray ray = Ray(position, direction);\n  Trace_options o;\n"
                        "  trace(ray, ray, ray, o, \"result\", c);\n} };\n");
    ASSERT_TRUE(standard && unit);
    EXPECT_EQ(all_messages(*unit), "");
    // State functions are declared under their name with a leading $, methods of built-in classes
    // as Class::method. The text calls trace alone, yet direct_light and the light iterator's
    // method must be declared too, so the declarations do not depend on what a unit uses.
    for (const char* name : {"$trace", "$direct_light", "Light_iterator::get_light_parameter"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(standard->find_declaration_at_this_scope(name));
        EXPECT_TRUE(unit->m_environment.get_root()->find_declaration_at_this_scope(name));
    }
    // Shows that the lookup works in the standard scope at all. Without it, the negative checks
    // above would also pass if names could not be found there for some other reason.
    EXPECT_TRUE(standard->find_declaration_at_this_scope("dot"));
}

// A unit translated without the state functions declares none of them, the methods of the
// built-in classes and the sampler lookups neither, and its text types as it does with them.
TEST_F(Default_pass_test, AUnitLeftWithoutStateFunctionsDeclaresNoneAndTypesTheSame)
{
    // Calls no state function, so it can be compiled with or without them. dot comes from the
    // standard unit in both cases.
    const char* text = "shader S { input: float a = 0; output: float r;\n"
                       "  void main() { r = dot(float3(a), float3(a)) + a; } };\n";
    // Differs from compile() in the last argument of translate(), which decides whether the unit
    // declares the state functions. Each call parses the text anew, so the two units share no
    // tree.
    auto translate = [&](bool state_functions) {
        std::vector<Compiler_error> errors;
        QV::FRONT12::Parser_korvid_12 parser;
        St_node* tree = parser.parse(text, "t.kvd", &errors, nullptr, nullptr);
        EXPECT_TRUE(tree);
        // A failed parse gives an empty Unit, which the assertion after both calls catches.
        return Unit(tree ? mod_trans12->translate(tree, nullptr, nullptr, Mod_compiler::get_std_cunit(), nullptr,
                                                  false, nullptr, state_functions)
                         : nullptr);
    };
    Unit with = translate(true);
    Unit without = translate(false);
    ASSERT_TRUE(with && without);
    EXPECT_EQ(all_messages(*with), "");
    EXPECT_EQ(all_messages(*without), "");
    const Environment::Scope* with_root = with->m_environment.get_root();
    const Environment::Scope* without_root = without->m_environment.get_root();
    ASSERT_TRUE(with_root && without_root);
    // The unit with state functions acts as the control: the same names must be present there and
    // absent here, which rules out a misspelt name as the reason for finding nothing.
    for (const char* name : {"$trace", "Light_iterator::get_light_parameter"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(with_root->find_declaration_at_this_scope(name));
        EXPECT_FALSE(without_root->find_declaration_at_this_scope(name));
    }
    // Both searches reach the same expression, dot(...) + a, because the texts are identical.
    const St_node* sum_with = find(with->get_root(), Ist::ADDITIVE_EXPRESSION);
    const St_node* sum_without = find(without->get_root(), Ist::ADDITIVE_EXPRESSION);
    ASSERT_TRUE(sum_with && sum_without);
    EXPECT_EQ(type_name_of(*without, sum_without), type_name_of(*with, sum_with));
    EXPECT_NE(type_name_of(*with, sum_with), "<none>");
}

} // namespace
