// Environment building and the checking rules over units built from Korvid text: one small
// shader per message, with its exact code, line and text, and valid constructs that pass
// without any message.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/testing/checked_unit.h"
#include "compiler/syntax_tree/testing/valid_constructs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using QV::SYNTAX_TREE::TESTING::Checked_units;
using QV::SYNTAX_TREE::TESTING::Unit;
using QV::SYNTAX_TREE::TESTING::message_texts;
using QV::SYNTAX_TREE::TESTING::valid_constructs;
typedef QV::VSDK::ISyntax_tree Ist;

// Both tests work on one shared Checked_units object, which is made before the first of them and
// deleted after the last. A test gets its units through compile() or straight from
// s_units->pass(), and message_texts() turns a unit's messages into the strings that are compared.
class Rules_test : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the object is built a
    // single time and whatever it holds is shared by the sources of both tests.
    static void SetUpTestSuite() { s_units = new Checked_units; }
    static void TearDownTestSuite()
    {
        delete s_units;
        // Cleared so that the pointer does not outlive its object; a later SetUpTestSuite() in a
        // repeated run starts from null again.
        s_units = nullptr;
    }

    // Builds a unit from shader text and records a test failure when none comes back. The failure
    // does not end the test, and the empty unit is still returned, so a caller has to check it
    // before dereferencing.
    static Unit compile(const std::string& text)
    {
        std::vector<std::string> parse_errors;
        Unit unit = s_units->compile(text, true, &parse_errors);
        // The message shows the source and, if there are parse errors, the first of them; the
        // empty() check keeps parse_errors[0] from reading an empty vector. The condition tests
        // the unit alone, so parse errors beside a valid unit would not fail here.
        EXPECT_TRUE(unit) << text << (parse_errors.empty() ? "" : "\n" + parse_errors[0]);
        return unit;
    }
    static std::vector<std::string> messages(const std::string& text)
    {
        Unit unit = compile(text);
        return unit ? message_texts(*unit) : std::vector<std::string>{"<no unit>"};
    }
    static std::vector<int> codes(const std::string& text)
    {
        Unit unit = compile(text);
        std::vector<int> found;
        if (unit)
            for (const Compiler_error& error : unit->get_messages())
                found.push_back(error.code);
        return found;
    }

    static Checked_units* s_units;
};

// The out-of-class definition gives the static member its storage; it is null until
// SetUpTestSuite() runs.
Checked_units* Rules_test::s_units = nullptr;

// One row of the table: a complete source text, the code that its messages share, and their texts
// in the order of reporting. A source that leads to messages with different codes does not fit
// this shape, since there is one code for them all.
struct Message_case {
    const char* source;
    int code;
    // The full list, not a sample: a row with one text also states that nothing else is reported.
    std::vector<std::string> texts;
};

const Message_case message_cases[] = {
    // Declarations and class blocks
    {"shader S { member: float S; void main() { } };", 7,
     {"t.kvd:1: error: member \"S\" may not have the same name as defining class"}},
    {"shader S { input: float a, S; void main() { } };", 7,
     {"t.kvd:1: error: member \"S\" may not have the same name as defining class"}},
    {"shader S { output: float o[]; void main() { } };", 58,
     {"t.kvd:1: error: outputs may not be unsized arrays"}},
    {"shader S { member: float m[]; float n; void main() { } };", 58,
     {"t.kvd:1: error: members may not be unsized arrays"}},
    // Environment
    {"void f() {\n  g(1, 2.0);\n}", 13, {"t.kvd:2: error: unknown function: \"g(int,float)\""}},
    {"void f() { float3 a; bool b; a + b; }", 15,
     {"t.kvd:1: error: no overloaded version of function: \"operator+(float3,bool)\" matches "
      "calling parameters",
      "t.kvd:1: error: no overloaded version of function: \"operator+\" matches calling "
      "parameters"}},
    {"void f(float a, int b) { }\nvoid f(int a, float b) { }\nvoid g() { f(1, 2); }", 16,
     {"t.kvd:3: error: ambiguous call to overloaded function: \"f(int,int)\"\ncandidates are:  "
      "\n  f(float, int) declared at t.kvd line 1   \n  f(int, float) declared at t.kvd line 2 "}},
    {"void f() {\n  float a;\n  float a;\n}", 24,
     {"t.kvd:3: error: redefinition of variable \"a\""}},
    {"void g() { }\nvoid g() { }", 25, {"t.kvd:2: error: redefinition of function \"g\""}},
    // Among other overloads of the name.
    {"void g(int a) { }\nvoid g(float2 a) { }\nvoid g(float a) { }\nvoid g(float b) { }", 25,
     {"t.kvd:4: error: redefinition of function \"g\""}},
    {"void h(float a[3]) { }\nvoid h(int a[3]) { }\nvoid h(float a[3]) { }", 25,
     {"t.kvd:3: error: redefinition of function \"h\""}},
    {"shader S {\n  void m() { }\n  void m() { }\n  void main() { }\n};", 26,
     {"t.kvd:3: error: redefinition of method \"m\""}},
    {"void f(float a, float a) { }", 27, {"t.kvd:1: error: redefinition of parameter \"a\""}},
    // Statements
    {"void f() {\n  return 1;\n}", 46,
     {"t.kvd:2: error: returning a value from void function \"f\""}},
    {"float f() { return true; }", 48,
     {"t.kvd:1: error: incompatible return value from function \"f\""}},
    {"float2 f() { return float3(1.0, 2.0, 3.0); }", 48,
     {"t.kvd:1: error: incompatible return value from function \"f\""}},
    {"float f() { return; }", 49, {"t.kvd:1: error: function \"f\" must return a value"}},
    {"void f() { for (int i = true; i < 3; i++) { } }", 59,
     {"t.kvd:1: error: declaration initializer has incompatible type"}},
    {"void f() { if (1) { } }", 62, {"t.kvd:1: error: test in if statement is not of type bool"}},
    {"void f() { bool3 b; if (b) { } }", 62,
     {"t.kvd:1: error: test in if statement is not of type bool"}},
    {"void f() { while (1.0) { } }", 62,
     {"t.kvd:1: error: test in while loop is not of type bool"}},
    {"void f() { do { } while (2); }", 62,
     {"t.kvd:1: error: test in do-while loop is not of type bool"}},
    {"void f() { for (; 1; ) { } }", 62, {"t.kvd:1: error: test in for loop is not of type bool"}},
    {"void f() { foreach (1) { } }", 63,
     {"t.kvd:1: error: controlling expression of foreach loop must be either of type "
      "Light_iterator or of type Sample_iterator"}},
    {"void f() { switch (1.0) { case 1: break; } }", 64,
     {"t.kvd:1: error: controlling expression of switch must be of type int or bool"}},
    {"void f(int x) { switch (x) { case 1.5: continue; } }", 65,
     {"t.kvd:1: error: case label must be integer or boolean"}},
    {"void f(int x) {\n  switch (x) {\n  case 3: break;\n  case 3: break;\n  }\n}", 66,
     {"t.kvd:4: error: duplicate case label, first defined at t.kvd:3"}},
    {"void f(int x) {\n  switch (x) {\n  default: break;\n  default: break;\n  }\n}", 66,
     {"t.kvd:4: error: duplicate case label, first defined at t.kvd:3"}},
    {"void f() { break; }", 68, {"t.kvd:1: error: break statement outside of loop or switch"}},
    {"void f(int x) { switch (x) { case 1: continue; } }", 69,
     {"t.kvd:1: error: continue statement outside of loop"}},
    // Initialisers
    {"void f() { int a = true; }", 59, {"t.kvd:1: error: a initializer has incompatible type"}},
    {"void f() { float2 v = Spectrum(1.0); }", 59,
     {"t.kvd:1: error: v initializer has incompatible type"}},
    {"shader S { member: texture2D t = \"a.png\"; void main() { } };", 59,
     {"t.kvd:1: error: t initializer has incompatible type"}},
    {"void f() { float a[3] = {1.0, 2.0}; }", 60,
     {"t.kvd:1: error: a array initializer has wrong size"}},
    {"void f() { int b[2]; float a[2] = b; }", 59,
     {"t.kvd:1: error: a initializer has incompatible type"}},
    {"void f() { int b[2]; float a[] = b; }", 59,
     {"t.kvd:1: error: a initializer has incompatible type"}},
    // Expressions
    {"void f(bool b) { float x; float3 y; b ? x : y; }", 67,
     {"t.kvd:1: error: types in conditional expression do not match"}},
    {"void f(bool3 b) { float x; float y; b ? x : y; }", 67,
     {"t.kvd:1: error: types in conditional expression do not match"}},
    {"void f() { float x = 1 ? 2.0 : 3.0; }", 62,
     {"t.kvd:1: error: test in conditional expression is not of type bool"}},
    {"void f() { float a; a[0]; }", 71, {"t.kvd:1: error: illegal index"}},
    {"void f() { float3 v; v[1.0]; }", 71, {"t.kvd:1: error: illegal index"}},
    {"void g(out float x) { x = 1.0; }\nvoid f() { g(1.0); }", 73,
     {"t.kvd:2: error: g: illegal call argument in position 1"}},
    {"shader S {\n  input: float a;\n  void main() { a = 1.0; }\n};", 74,
     {"t.kvd:3: error: =: illegal left operator argument"}},
    {"void f() { float3 v; v.xx = float2(1.0, 2.0); }", 74,
     {"t.kvd:1: error: =: illegal left operator argument"}},
    {"shader S { member: uniform float u; void main() { u = 1.0; } };", 74,
     {"t.kvd:1: error: =: illegal left operator argument"}},
    {"shader S {\n  input: float a;\n  const S() { float b = a; }\n  void main() { }\n};", 100,
     {"t.kvd:3: error: variable not readable in this context: \"a\""}},
    {"shader S {\n  input: float a;\n  const S() { float b = 2.0 * (1 + a); }\n  void main() { }\n};",
     100, {"t.kvd:3: error: variable not readable in this context: \"a\""}},
    // Members and methods of the built-in types
    {"void f() { float3 v; v.w; }", 77, {"t.kvd:1: error: structure has no member w"}},
    {"void f() { float2 v; v.r; }", 77, {"t.kvd:1: error: structure has no member r"}},
    {"void f() { int i; i.x; }", 77, {"t.kvd:1: error: structure has no member x"}},
    {"void f() { float a[2]; a.size; }", 77, {"t.kvd:1: error: structure has no member size"}},
    {"void f() { texture2D t; t.depth; }", 77, {"t.kvd:1: error: structure has no member depth"}},
    {"struct P { float a; };\nvoid f() { P p; p.b; }", 77,
     {"t.kvd:2: error: structure has no member b"}},
    {"void f() { Trace_options o; o.set_near(\"x\"); }", 73,
     {"t.kvd:1: error: set_near: illegal call argument in position 1"}},
    {"void f() { Trace_options o; o.set_importance(Spectrum(1.0)); }", 73,
     {"t.kvd:1: error: set_importance: illegal call argument in position 1"}},
    {"void f() { Trace_options o; o.set_ray_type(\"sideways\"); }", 73,
     {"t.kvd:1: error: set_ray_type: illegal call argument in position 1"}},
    {"void f() { Trace_options o; o.set_far(1.0, 2.0); }", 76,
     {"t.kvd:1: error: set_far: wrong number of call arguments"}},
    {"void f() { Light_profile p; p.lookup(1.0, \"x\"); }", 73,
     {"t.kvd:1: error: lookup: illegal call argument in position 2"}},
    {"void f() { Sample_iterator s; s.sample(1); }", 76,
     {"t.kvd:1: error: sample: wrong number of call arguments"}},
    {"void f() { Shader s; s.call(\"a\", \"b\", 1.0, 2.0); }", 76,
     {"t.kvd:1: error: call: wrong number of call arguments"}},
    {"void f() { Particle_map p; Particle_map_options o; float3 x; p.lookup(o, x); }", 76,
     {"t.kvd:1: error: lookup: wrong number of call arguments"}},
    {"void f() { Particle_map p; Particle_map_options o; float3 x; p.find(o, x, x, x); }", 77,
     {"t.kvd:1: error: structure has no member find"}},
    {"void f() { Particle_map p; Particle_map_options o; float3 x; p.lookup(o, x, x); }", 76,
     {"t.kvd:1: error: lookup: wrong number of call arguments"}},
    {"void f() { Particle_map p; Particle_map_options o; float3 x; float v;\n"
     "  p.lookup(o, x, \"a\", v, \"b\"); }", 76,
     {"t.kvd:2: error: lookup: wrong number of call arguments"}},
    {"void f() { Particle_map p; float3 x; float v; p.lookup(1.0, x, \"a\", v); }", 73,
     {"t.kvd:1: error: lookup: illegal call argument in position 1"}},
    {"void f() { Light_iterator l; l.get_shader_parameter(\"a\", 1.0); }", 77,
     {"t.kvd:1: error: structure has no member get_shader_parameter"}},
    {"void f() { Light_iterator_options o; o.set_cone(1.0, 2.0); }", 73,
     {"t.kvd:1: error: set_cone: illegal call argument in position 1"}},
    {"void f() { Light_iterator_options o; o.set_shadows(1, 2); }", 76,
     {"t.kvd:1: error: set_shadows: wrong number of call arguments"}},
    {"void f() { Shader s; float v; s.call(\"a\", \"b\", v, \"c\", 1.0, v); }", 73,
     {"t.kvd:1: error: call: illegal call argument in position 1"}},
    {"void f() { Texture2D_sampler_float t; float4 v; t.lookup(v); }", 73,
     {"t.kvd:1: error: lookup: illegal call argument in position 1"}},
    {"void f() { Texture2D_sampler_float t; float2 v; t.lookup(v, v); }", 76,
     {"t.kvd:1: error: lookup: wrong number of call arguments"}},
    // State functions
    {"void f() { get_shader_parameter(\"a\"); }", 76,
     {"t.kvd:1: error: get_shader_parameter: wrong number of call arguments"}},
    {"void f() { get_scene_data(\"a\"); }", 76,
     {"t.kvd:1: error: scene_data: wrong number of call arguments"}},
    {"void f() { error(1); }", 73, {"t.kvd:1: error: error: illegal call argument in position 1"}},
    {"void f() { float3 v; transform_vector(\"world\", \"tangent\", v); }", 73,
     {"t.kvd:1: error: transform_vector: illegal call argument in position 2"}},
    {"void f() { Ray r; Trace_options o; trace(r, r, r, o, 1.0); }", 76,
     {"t.kvd:1: error: trace: wrong number of call arguments"}},
    {"void f() { Ray r; Trace_options o; trace(r, r, r, o, 1.0, 2.0); }", 73,
     {"t.kvd:1: error: trace: illegal call argument in position 5",
      "t.kvd:1: error: trace: illegal call argument in position 6"}},
    {"void f() { Spectrum s; direct_light(s, s, s, s); }", 76,
     {"t.kvd:1: error: direct_light: wrong number of call arguments"}},
    {"void f() { float x; direct_light(\"a\", x); }", 73,
     {"t.kvd:1: error: direct_light: illegal call argument in position 2"}},
    {"void f() { is_ray_history_group(\"Lightmap\"); }", 73,
     {"t.kvd:1: error: is_ray_history_group: illegal call argument in position 1"}},
    {"void f() { get_texture_component(1.0, 2); }", 73,
     {"t.kvd:1: error: get_texture_component: illegal call argument in position 1"}},
    {"void f() { Trace_options o; occlusion(o); }", 73,
     {"t.kvd:1: error: occlusion: illegal call argument in position 1"}},
    {"void f() { clear_ray_data(\"a\", \"b\"); }", 76,
     {"t.kvd:1: error: clear_ray_data: wrong number of call arguments"}},
    {"void f() { float x; get_ray_data(\"a\", 1.0); }", 73,
     {"t.kvd:1: error: get_ray_data: illegal call argument in position 2"}},
};

// Runs the table row by row and compares the complete message list before the codes. The row for
// trace(r, r, r, o, 1.0, 2.0) expects two texts, for positions 5 and 6, both with code 73, while
// the row with case 1.5 expects the label message alone although its body holds a continue outside
// a loop.
TEST_F(Rules_test, EachMessageWithItsCodeLineAndText)
{
    for (const Message_case& c : message_cases) {
        Unit unit = compile(c.source);
        // compile() has already recorded the failure; skipping the row keeps the empty unit from
        // being dereferenced and lets the remaining rows run.
        if (!unit)
            continue;
        // Comparing whole vectors makes a missing, an extra or a reordered message fail the row.
        // The source text is appended because the loop gives no other hint of which row failed.
        EXPECT_EQ(message_texts(*unit), c.texts) << c.source;
        // The codes are not part of the compared strings and need this second check. With no
        // messages the loop has no turns, but the comparison above has then failed already, as
        // each row lists at least one text.
        for (const Compiler_error& error : unit->get_messages())
            EXPECT_EQ(error.code, c.code) << c.source;
    }
}

// Takes each source through both ways of building a unit: compile(), which the message table uses
// as well, and pass(). Both have to end with an empty message list, so a rule that becomes too
// strict shows up here rather than in the table.
TEST_F(Rules_test, ValidConstructsPassWithoutMessages)
{
    for (const char* source : valid_constructs()) {
        Unit unit = compile(source);
        // Without a unit there are no messages to read, and compile() has already counted the
        // failure. The second half of the loop still runs, as pass() is given the source again.
        if (unit) {
            // An empty vector as the expected side makes a failure print the unexpected texts,
            // where a test for emptiness would show just true or false.
            EXPECT_EQ(message_texts(*unit), std::vector<std::string>{}) << source;
        }
        // The default pass itself types them alike and leaves the rules nothing to report.
        Unit passed = s_units->pass(source);
        // An assertion here, not an expectation, because the next lines dereference the unit. It
        // ends the whole test, so the sources after the first one without a unit stay unchecked in
        // that run.
        ASSERT_TRUE(passed) << source;
        // The words "default pass" tell this failure from the one above, which is reported for the
        // same source with the same comparison.
        EXPECT_EQ(message_texts(*passed), std::vector<std::string>{}) << "default pass\n"
                                                                      << source;
        // An empty message list alone would not show that the environment was built, so its
        // presence is asked for separately.
        EXPECT_TRUE(passed->has_environment()) << source;
    }
}

} // namespace
