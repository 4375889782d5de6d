// The newer analysis beside the default semantic pass, each run the way a compile runs it
// (the standard unit imported, the library's declarations known): shaders both accept,
// shaders both refuse, and the shaders on which the two are known to differ.
#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/testing/valid_constructs.h"
#include "compiler/trans12/trans12.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

using COMPILER::Mod_compiler;

struct Verdict {
    bool parsed = false;
    std::vector<std::string> errors;
    std::vector<std::string> messages;
};

std::string text_of(const Compiler_error& error)
{
    std::unique_ptr<char[]> text(error.get_error_string());
    return text ? text.get() : "";
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += text + "\n";
    return all;
}

class Verdicts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(LOG::Vsdk_log::init());
        ASSERT_TRUE(FRONT12::Mod_front12::init());
        ASSERT_TRUE(Mod_compiler::init());
    }
    static void TearDownTestSuite()
    {
        Mod_compiler::exit();
        FRONT12::Mod_front12::exit();
        LOG::Vsdk_log::exit();
    }

    static Verdict judge(const std::string& text, bool newer)
    {
        Verdict verdict;
        std::vector<Compiler_error> errors;
        FRONT12::Parser_korvid_12 parser;
        St_node* tree = parser.parse(text.c_str(), "t.kvd", &errors, nullptr, nullptr);
        if (!tree)
            return verdict;
        verdict.parsed = true;
        COMPILER::mod_compiler->set_new_semantic(newer);
        Compilation_unit* unit = TRANS12::mod_trans12->translate(
            tree, nullptr, nullptr, Mod_compiler::get_std_cunit(), nullptr, false);
        COMPILER::mod_compiler->set_new_semantic(false);
        for (const Compiler_error& error : unit->get_errors())
            verdict.errors.push_back(text_of(error));
        for (const Compiler_error& message : unit->get_messages())
            verdict.messages.push_back(std::to_string(message.code) + " " + text_of(message));
        unit->release();
        return verdict;
    }
};

TEST_F(Verdicts, SameVerdictWhereBothCheck)
{
    const struct {
        const char* text;
        bool newer_accepts;
        bool older_accepts;
    } cases[] = {
        // Both accept.
        {"float h(float x) {\n  float y = x;\n  return y;\n}\n", true, true},
        {"shader S {\n  input: float q = 1.0;\n  output: Color c;\n"
         "  void main() { c = Color(q); }\n};\n",
         true, true},
        {"int s(int y) {\n  switch (y) { case 1: return 1; default: break; }\n  return 0;\n}\n",
         true, true},
        {"float f(float3 v) {\n  float2 w = v.xy;\n  return w.x + v.z;\n}\n", true, true},
        {"enum E { e0, e1 };\nint f(E e) {\n  if (e == e0) return 1;\n  return 2;\n}\n", true,
         true},
        // A shader's inputs, outputs and members are known in its methods wherever declared.
        {"shader S {\n  void main() { c = Color(half_of() + m, q, 0.0, 1.0); }\n"
         "  float half_of() { return q * 0.5; }\n  input: float q = 1.0;\n  output: Color c;\n"
         "  member: float m;\n};\n",
         true, true},
        {"shader S {\n  void main() { float m = 2.0; c = Color(m); }\n  output: Color c;\n"
         "  member: float m;\n};\n",
         true, true},
        // Both refuse.
        {"void f() {\n  int y = z;\n}\n", false, false},
        {"shader S {\n  void main() { c = Color(nowhere); }\n  output: Color c;\n};\n", false, false},
        {"void f() {\n  g(1);\n}\n", false, false},
        {"void f() {\n  Tex t;\n}\n", false, false},
        {"int f() { return 1; }\nint f() { return 2; }\n", false, false},
        {"void f() {\n  int a = 1;\n  int a = 2;\n}\n", false, false},
        {"void f() {\n  break;\n}\n", false, false},
        {"struct P { float a; };\nvoid f() {\n  P p;\n  p.b = 1.0;\n}\n", false, false},
        {"shader S {\n  output: Color c;\n  void main() {\n    Ray r = Ray(position, direction);\n"
         "    Trace_options o;\n    o.set_ray_type(\"reflect\");\n"
         "    Color hit;\n    if (trace(r, r, r, o, \"result\", hit)) c = hit;\n  }\n};\n",
         true, true},
        {"shader S {\n  output: Color c;\n  void main() {\n    Ray r = Ray(position, direction);\n"
         "    Trace_options o;\n    Color hit;\n    trace(r, o, \"result\", hit);\n  }\n};\n",
         false, false},
        {"shader S {\n  output: Color c;\n  void main() {\n    Spectrum s;\n"
         "    direct_light(\"diffuse\", s);\n    c = reflect_environment();\n  }\n};\n",
         true, true},
        {"shader S {\n  output: Color c;\n  void main() {\n    float x = get_trace_depth();\n"
         "  }\n};\n",
         false, false},
        // A prototype ahead of the definition: the environment counts the definition as a
        // second function of the same parameters.
        {"int g(int a);\nint f(int a) { return g(a); }\nint g(int a) { return a; }\n", true,
         false},
        // A call of a function defined further down: both resolve the unit's functions in
        // order.
        {"int f(int a) { return g(a); }\nint g(int a) { return a; }\n", false, false},
        // Recursion is refused by the newer analysis only: the default pass and its checking
        // rules look for none.
        {"int f(int a) {\n  return f(a);\n}\n", false, true},
    };
    for (const auto& c : cases) {
        Verdict newer = judge(c.text, true);
        Verdict older = judge(c.text, false);
        ASSERT_TRUE(newer.parsed) << c.text;
        EXPECT_EQ(newer.errors.empty(), c.newer_accepts)
            << "newer analysis\n" << c.text << joined(newer.errors);
        EXPECT_EQ(older.errors.empty(), c.older_accepts)
            << "default pass\n" << c.text << joined(older.errors);
    }
}

// The constructs the default pass and its checking rules accept without a message. The
// newer analysis also warns about local variables that are never read, which the default
// pass leaves alone; apart from those warnings it raises nothing, but where its own rules
// differ, as listed.
TEST_F(Verdicts, ValidConstructsRaiseNothing)
{
    const struct {
        const char* text;
        std::vector<std::string> messages;
    } differences[] = {
        // Its conversions know no way between Spectrum and a vector.
        {"Spectrum f() { return float3(1.0, 2.0, 3.0); }",
         {"48 t.kvd:1: error: incompatible return value from function \"f\""}},
        {"float3 f(Spectrum s) { return s; }",
         {"48 t.kvd:1: error: incompatible return value from function \"f\""}},
        // It reports the enumeration values a switch leaves without a label.
        {"enum E { A, B, C };\nvoid f(E e) { switch (e) { case A: break; case C: break; } }",
         {"113 t.kvd:2: warning: unhandled switch case \"B\""}},
        // Its table of methods deprecates the colour form of set_importance.
        {"void f() { Trace_options o; o.set_near(1.0); o.set_far(2); "
         "o.set_ray_type(\"reflect\"); o.set_ray_dispersal_group(\"glossy\"); "
         "Color c; o.set_importance(c); o.set_importance(2.0); o.enable_environment(true); }",
         {"116 t.kvd:1: warning: usage of \"set_importance\" is deprecated"}},
    };
    for (const char* text : TESTING::valid_constructs()) {
        Verdict newer = judge(text, true);
        ASSERT_TRUE(newer.parsed) << text;
        std::vector<std::string> messages;
        for (const std::string& message : newer.messages)
            if (message.compare(0, 4, "122 ") != 0)
                messages.push_back(message);
        std::vector<std::string> expected;
        for (const auto& difference : differences)
            if (std::string(difference.text) == text)
                expected = difference.messages;
        EXPECT_EQ(messages, expected) << text;
    }
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
