// Whole shaders through the newer analysis: one small shader per message it raises, with the
// exact code, line and text, and valid shaders that raise none.
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/testing/analysis_parse.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
namespace {

std::vector<std::string> analyse(const std::string& text)
{
    std::vector<Compiler_error> errors;
    TESTING::Tree tree = TESTING::parse_program(text, "t.kv", &errors);
    if (!tree)
        return {"does not parse"};
    Compilation_unit unit(tree.release());
    run_semantic_analyses(&unit);
    std::vector<std::string> texts;
    for (const Compiler_error& message : unit.get_messages()) {
        std::unique_ptr<char[]> line(message.get_error_string());
        texts.push_back(std::to_string(message.code) + " " + line.get());
    }
    return texts;
}

TEST(NewerSemantics, OneShaderPerMessage)
{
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
          "122 t.kv:2: warning: unused variable \"a\""}},
        {"int f() { return 1; }\nint f() { return 2; }\n",
         {"25 t.kv:2: error: redefinition of function \"f\""}},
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(analyse(c.text), c.messages) << c.text;
}

TEST(NewerSemantics, ValidShadersRaiseNothing)
{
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
    };
    for (const char* shader : shaders)
        EXPECT_EQ(analyse(shader), std::vector<std::string>{}) << shader;
}

// Hostile shapes: deep nesting, a long chain of calls, many overloads and a huge switch.
TEST(NewerSemantics, HostileInput)
{
    // As deep as the parser nests, then far deeper by hand.
    std::string nested = "int f() {\n  int a = 1;\n  return ";
    for (int n = 0; n < 60; ++n)
        nested += "(";
    nested += "a";
    for (int n = 0; n < 60; ++n)
        nested += ")";
    nested += ";\n}\n";
    for (int n = 0; n < 60; ++n)
        nested += "void b" + std::to_string(n) + "() { { { { { { { { { { } } } } } } } } } }\n";
    EXPECT_EQ(analyse(nested), std::vector<std::string>{});
    {
        std::vector<Compiler_error> errors;
        TESTING::Tree tree = TESTING::parse_program(
            "int f() {\n  int a = 1;\n  return a;\n}\n", "t.kv", &errors);
        ASSERT_TRUE(tree);
        St_node* node = tree.get();
        while (node->get_first_child() && !(node->get_node_type() == VSDK::ISyntax_tree::RETURN_STATEMENT))
            node = node->get_last_child();
        ASSERT_EQ(node->get_node_type(), VSDK::ISyntax_tree::RETURN_STATEMENT);
        St_node* use = node->get_first_child();
        node->remove_child(use);
        St_node* chain_top = node;
        for (int depth = 0; depth < 100000; ++depth) {
            St_node* inner = new St_node(VSDK::ISyntax_tree::UNARY_EXPRESSION, "t.kv", "-");
            chain_top->add_child(inner);
            chain_top = inner;
        }
        chain_top->add_child(use);
        Compilation_unit unit(tree.release());
        run_semantic_analyses(&unit);
        EXPECT_TRUE(unit.get_messages().empty());
        EXPECT_STREQ(use->get_type()->get_name(), "int");
    }

    std::string chain;
    const int functions = 3000;
    for (int n = functions - 1; n >= 0; --n)
        chain += "int f" + std::to_string(n) + "(int a) { return " +
                 (n == functions - 1 ? std::string("a") : "f" + std::to_string(n + 1) + "(a)") +
                 "; }\n";
    EXPECT_EQ(analyse(chain), std::vector<std::string>{});

    std::string overloads;
    for (int n = 0; n < 10000; ++n)
        overloads += "void g(int a, float b" + std::string(n % 2 ? "" : ", int c") + ") { }\n";
    overloads += "void g(float a, int b) { }\nvoid f() { g(1, 1); }\n";
    std::vector<std::string> messages = analyse(overloads);
    ASSERT_FALSE(messages.empty());
    // Identical signatures are redefinitions; the call itself is reported ambiguous.
    EXPECT_EQ(messages.back().substr(0, 62),
              "16 t.kv:10002: error: ambiguous call to overloaded function: \"");

    std::string cases = "int s(int y) {\n  switch (y) {\n";
    for (int n = 0; n < 20000; ++n)
        cases += "  case " + std::to_string(n) + ": y = y + 1; break;\n";
    cases += "  default: break;\n  }\n  return y;\n}\n";
    EXPECT_EQ(analyse(cases), std::vector<std::string>{});
}

} // namespace
} // namespace SYNTAX_TREE
} // namespace QV
