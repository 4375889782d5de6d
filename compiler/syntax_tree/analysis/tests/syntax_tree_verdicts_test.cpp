// The newer analysis beside the default semantic pass: shaders both accept, and shaders the
// newer analysis refuses; where the default pass refuses one too, the two agree.
#include "base/log/testing/log_capture.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

struct Verdict {
    bool parsed = false;
    std::vector<int> errors;
};

Verdict judge(const std::string& text, bool newer)
{
    Verdict verdict;
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "t.kv", &errors);
    if (!tree)
        return verdict;
    verdict.parsed = true;
    Compilation_unit* unit = new Compilation_unit(tree.release());
    if (newer) {
        run_semantic_analyses(unit);
    } else {
        Tree_traverser_prepass(false, unit, false).start_traverse();
        if (unit->get_errors().empty())
            Tree_traverser_semantic_pass(unit).start_traverse();
    }
    for (const Compiler_error& error : unit->get_errors())
        verdict.errors.push_back(error.code);
    unit->release();
    return verdict;
}

class Verdicts : public ::testing::Test {
protected:
    Verdicts() { Mod_syntax_tree::init(); }
    ~Verdicts() override { Mod_syntax_tree::exit(); }
    LOG::TESTING::Log_capture log;
};

TEST_F(Verdicts, SameVerdictWhereBothCheck)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"float h(float x) {\n  float y = x;\n  return y;\n}\n", true},
        {"int g(int a);\nint f(int a) { return g(a); }\nint g(int a) { return a; }\n", true},
        {"shader S {\n  input: float q = 1.0;\n  output: Color c;\n"
         "  void main() { c = Color(q); }\n};\n", true},
        {"int s(int y) {\n  switch (y) { case 1: return 1; default: break; }\n  return 0;\n}\n",
         true},
        {"float f(float3 v) {\n  float2 w = v.xy;\n  return w.x + v.z;\n}\n", true},
        {"enum E { e0, e1 };\nint f(E e) {\n  if (e == e0) return 1;\n  return 2;\n}\n", true},
        {"void f() {\n  int y = z;\n}\n", false},
        {"void f() {\n  g(1);\n}\n", false},
        {"void f() {\n  Tex t;\n}\n", false},
        {"int f() { return 1; }\nint f() { return 2; }\n", false},
        {"void f() {\n  int a = 1;\n  int a = 2;\n}\n", false},
        {"void f() {\n  break;\n}\n", false},
        {"int f(int a) {\n  return f(a);\n}\n", false},
        {"struct P { float a; };\nvoid f() {\n  P p;\n  p.b = 1.0;\n}\n", false},
    };
    for (const auto& c : cases) {
        Verdict newer = judge(c.text, true);
        Verdict older = judge(c.text, false);
        ASSERT_TRUE(newer.parsed) << c.text;
        EXPECT_EQ(newer.errors.empty(), c.accepted) << "newer analysis\n" << c.text;
        if (c.accepted)
            EXPECT_TRUE(older.errors.empty()) << "default pass\n" << c.text;
        else if (!older.errors.empty())
            EXPECT_FALSE(newer.errors.empty()) << c.text;
    }
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
