/*
 * Runs the dead-code optimiser on short Korvid shaders and checks both its results and its inner
 * steps. Most tests go through the fixture's optimise(), which compiles a text, keeps the source
 * unit, runs the search and records its rounds; they then count nodes or search the printed tree.
 * An empty result means that no new unit was made, so the source tree still holds. The block tests
 * call the analysis steps one by one, from choosing the shader to building the blocks, and look at
 * labels and edges. Expected line numbers rest on the layout that shader() gives the text.
 */
#include "compiler/dfa/dfa.h"

#include "base/log/testing/log_capture.h"
#include "compiler/dfa/testing/dfa_testing.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace DFA {
namespace {

using namespace TESTING;
using SYNTAX_TREE::Compilation_unit;
typedef VSDK::ISyntax_tree Ist;

class Dfa_test : public ::testing::Test {
protected:
    // The optimised unit, or the given one when nothing was removed.
    Unit optimise(const std::string& text, const Options& options = Options())
    {
        std::vector<std::string> errors;
        source = compile(text, nullptr, &errors);
        // The text after << is evaluated only when the check fails, so errors[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(errors.empty()) << errors[0];
        EXPECT_TRUE(source);
        Dfa dfa(&options, source.get());
        Unit result(dfa.detect_and_eliminate_dead_code());
        rounds = dfa.get_rounds();
        return result;
    }

    // Keeps the optimiser's info lines off the test output; tests that read them have their own.
    LOG::TESTING::Log_capture quiet{0xFFF};
    // Members are destroyed in reverse order, so source, declared below, is released while the
    // modules still run.
    Modules modules;
    Unit source;
    int rounds = 0;
};

// The main method of a shader with one output, around the given body.
std::string shader(const std::string& body, const std::string& before = "",
                   const std::string& members = "")
{
    return before + "shader S {\n output: float r;\n" + members + " void main() {\n" + body +
           " }\n};\n";
}

TEST_F(Dfa_test, NothingToRemoveGivesNoUnitAfterOneRound)
{
    Unit result = optimise(shader("  float u = 1.0;\n  r = u;\n"));
    EXPECT_FALSE(result);
    EXPECT_EQ(rounds, 1);
}

TEST_F(Dfa_test, OverwrittenAssignmentIsRemoved)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Unit result = optimise(shader("  float u;\n  u = 1.0;\n  u = 2.0;\n  r = u;\n"));
    ASSERT_TRUE(result);
    EXPECT_EQ(count_assignments(result->get_root(), "u"), 1);
    EXPECT_EQ(count_nodes(result->get_root(), Ist::SCALAR_LITERAL, "1.0"), 0);
    EXPECT_EQ(count_nodes(result->get_root(), Ist::SCALAR_LITERAL, "2.0"), 1);
    EXPECT_TRUE(log.has("dead code in file t.kvd line 5")) << log.all_text();
    // One round removes the assignment, a second finds nothing more and ends the search.
    EXPECT_EQ(rounds, 2);
}

// Each row: a main body, whether the assignment to the variable survives, and why.
TEST_F(Dfa_test, WhatKeepsAnAssignmentAlive)
{
    // kept is the number of assignment expressions to the variable that remain, not a yes or no:
    // the loop row expects 2, for i = 0.0 and i = i + 1.0, and the array row 2, one for each
    // element.
    struct Case {
        const char* what;
        std::string text;
        const char* variable;
        int kept;
    } cases[] = {
        {"read by a later block",
         shader("  float u;\n  u = 3.0;\n  if (r > 0.0) { r = u; }\n"), "u", 1},
        {"read only by the condition that follows",
         shader("  float u;\n  u = 3.0;\n  if (u > 0.0) { r = 1.0; }\n"), "u", 1},
        {"never read", shader("  float u;\n  u = 3.0;\n  r = 1.0;\n"), "u", 0},
        {"an output not named in \"outputs\"", shader("  r = 1.0;\n"), "r", 0},
        {"read by a loop condition",
         shader("  float i;\n  i = 0.0;\n  while (i < 4.0) { i = i + 1.0; }\n  r = i;\n"), "i", 2},
        {"returned by a function",
         "float twice(float a) { float b; b = a * 2.0; return b; }\n" +
             shader("  r = twice(2.0);\n"),
         "b", 1},
        {"passed out through an out parameter",
         "void give(out float o) { o = 5.0; }\n" + shader("  float v;\n  give(v);\n  r = v;\n"),
         "o", 1},
        {"changed through an inout parameter",
         "void bump(inout float o) { o = o + 1.0; }\n" +
             shader("  float v = 1.0;\n  bump(v);\n  r = v;\n"),
         "o", 1},
        {"read only by an initialiser",
         shader("  float u;\n  u = 4.0;\n  float w = u;\n  r = w;\n"), "u", 1},
        {"a write to one element keeps the earlier ones",
         shader("  float a[2];\n  a[0] = 1.0;\n  a[1] = 2.0;\n  r = a[0];\n"), "a", 2},
    };
    for (const Case& c : cases) {
        Options options;
        // The row is picked by a word in its description, so rewording it changes the test. With
        // "other" as the list, r is not among the wanted outputs and its assignment is dead; the
        // remaining rows leave the option unset and r stays live.
        if (std::string(c.what).find("outputs") != std::string::npos)
            options.set("outputs", "other");
        Unit result = optimise(c.text, options);
        // Where nothing was removed there is no new unit, and the count is taken from the source.
        const SYNTAX_TREE::St_node* root = result ? result->get_root() : source->get_root();
        EXPECT_EQ(count_assignments(root, c.variable), c.kept) << c.what << "\n"
                                                               << tree_text(root);
    }
}

TEST_F(Dfa_test, StateVariableWritesAreKept)
{
    // Nothing in the shader reads them, but the renderer does.
    Unit result = optimise(shader("  float u;\n  u = 1.0;\n  normal = normal * 2.0;\n"
                                  "  position = position + normal;\n  r = 1.0;\n"));
    ASSERT_TRUE(result);
    EXPECT_EQ(count_assignments(result->get_root(), "u"), 0);
    EXPECT_EQ(count_assignments(result->get_root(), "normal"), 1);
    EXPECT_EQ(count_assignments(result->get_root(), "position"), 1);
}

TEST_F(Dfa_test, UncalledFunctionsGoAndCalledOnesStay)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // The calls come from different places: main's body, a local's initialiser, an array
    // initialiser and the default of a shader input. Each must count as a call; unused and method
    // have no caller.
    Unit result = optimise("float used(float a) { return a; }\n"
                           "float unused(float a) { return a + 1.0; }\n"
                           "float in_initializer(float a) { return a * 3.0; }\n"
                           "float in_input(float a) { return a * 4.0; }\n"
                           "float in_array(float a) { return a * 5.0; }\n" +
                           shader("  float t = in_initializer(2.0);\n"
                                  "  float l[2] = { in_array(1.0), 2.0 };\n"
                                  "  r = used(t) + l[0];\n", "",
                                  " input: float k = in_input(1.0);\n"
                                  " float method(float a) { return a; }\n"));
    ASSERT_TRUE(result);
    const SYNTAX_TREE::St_node* root = result->get_root();
    EXPECT_TRUE(has_function(root, "used"));
    EXPECT_TRUE(has_function(root, "in_initializer"));
    EXPECT_TRUE(has_function(root, "in_input"));
    EXPECT_TRUE(has_function(root, "main"));
    EXPECT_FALSE(has_function(root, "unused"));
    EXPECT_TRUE(has_function(root, "in_array"));
    EXPECT_FALSE(has_function(root, "method"));
    EXPECT_TRUE(log.has("function is never called")) << log.all_text();
}

TEST_F(Dfa_test, EarlyReturnsDoNotKeepTheOptimiserGoing)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Unit result = optimise(shader("  float u;\n  u = 1.0;\n  if (r > 0.0) {\n   r = 2.0;\n"
                                  "   return;\n   r = 3.0;\n  }\n  r = 4.0;\n"));
    ASSERT_TRUE(result);
    EXPECT_LT(rounds, 4);
    EXPECT_EQ(count_nodes(result->get_root(), Ist::SCALAR_LITERAL, "3.0"), 0)
        << "the statement after the return";
    EXPECT_EQ(count_assignments(result->get_root(), "u"), 0);
    // The two that stay are r = 2.0 before the return and r = 4.0 after the branch, since r is an
    // output on both ways out; r = 3.0 can never run.
    EXPECT_EQ(count_assignments(result->get_root(), "r"), 2);
    EXPECT_TRUE(log.has("statement in line 9 is unreachable")) << log.all_text();

    // A loop whose body always breaks: nothing to remove, one round.
    Unit loop = optimise(shader("  while (r > 0.0) { r = r - 1.0; break; }\n"));
    EXPECT_FALSE(loop);
    EXPECT_EQ(rounds, 1);
}

TEST_F(Dfa_test, FindingsThatCannotBeRemovedEndTheSearch)
{
    // A dead initialisation is reported, but the declaration stays: one round.
    Unit result = optimise(shader("  float u = 1.0;\n  r = 2.0;\n"));
    // There is no unit although something was reported: a finding that leaves the tree as it is
    // brings no further round.
    EXPECT_FALSE(result);
    EXPECT_EQ(rounds, 1);
}

TEST_F(Dfa_test, StatementsAroundDeadCode)
{
    // expected is a piece of the tree_text() output that breaks off after an opening bracket, so
    // what follows is left open. In the first row "if (r > 0.0) { u = 2.0; } else { r = 1.0; }"
    // loses its then branch, and the live else can run only under the opposite condition. In the
    // second the condition already starts with a negation, so dropping it does the same.
    struct Case {
        const char* what;
        std::string body;
        const char* expected;
    } cases[] = {
        {"empty then, live else",
         "  float u;\n  if (r > 0.0) { u = 2.0; } else { r = 1.0; }\n",
         "CONDITIONAL_STATEMENT:if(UNARY_EXPRESSION:!(RELATIONAL_EXPRESSION:>("},
        {"negated condition loses its negation",
         "  float u;\n  if (!(r > 0.0)) { u = 2.0; } else { r = 1.0; }\n",
         "CONDITIONAL_STATEMENT:if(RELATIONAL_EXPRESSION:>("},
        {"a dead assignment of a call keeps the call",
         "  float u;\n  u = sin(r);\n  r = 1.0;\n",
         "EXPRESSION_STATEMENT(FUNCTION_CALL:sin("},
    };
    for (const Case& c : cases) {
        Unit result = optimise(shader(c.body));
        ASSERT_TRUE(result) << c.what;
        const std::string text = tree_text(result->get_root());
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
    }

    // Statements whose every part is dead go.
    Unit gone = optimise(shader("  float u;\n  if (r > 0.0) { u = 1.0; }\n"
                                "  while (r > 5.0) { }\n  r = 2.0;\n"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(count_nodes(gone->get_root(), Ist::CONDITIONAL_STATEMENT), 0)
        << tree_text(gone->get_root());
    // The loop body is empty and its test holds neither an assignment nor a call, so the loop goes
    // too.
    EXPECT_EQ(count_nodes(gone->get_root(), Ist::WHILE_LOOP), 0);
}

TEST_F(Dfa_test, NestedCallsOfADeadAssignmentAreKeptInOrder)
{
    Unit result = optimise(shader("  float u;\n  u = sin(cos(r));\n  r = 1.0;\n"));
    ASSERT_TRUE(result);
    const std::string text = tree_text(result->get_root());
    // The value of u is dead but the calls stay, lined up in an expression list in the order they
    // would run: cos(r) is the argument and so comes before sin().
    EXPECT_NE(text.find("EXPRESSION_STATEMENT(EXPRESSION_LIST(FUNCTION_CALL:cos("), std::string::npos)
        << text;
    EXPECT_EQ(count_assignments(result->get_root(), "u"), 0);
}

TEST_F(Dfa_test, TheNewUnitKeepsTheStandardImport)
{
    Unit standard = compile("struct Standard_marker { float x; };\n");
    ASSERT_TRUE(standard);
    source = compile(shader("  float u;\n  u = 1.0;\n  r = 2.0;\n"), standard.get());
    ASSERT_TRUE(source);
    ASSERT_GE(source->get_import_count(), 1);
    Unit result(optimise_unit(source.get(), nullptr));
    ASSERT_TRUE(result);
    ASSERT_GE(result->get_import_count(), 1);
    EXPECT_STREQ(result->get_import_file_name(0), "standard");
    EXPECT_EQ(result->m_imports[0].unit, standard.get());
    EXPECT_EQ(result->get_import_count(), source->get_import_count()) << "each import once";
}

TEST_F(Dfa_test, BlocksOfAShader)
{
    source = compile("float f(float a) { return a; }\n" +
                     shader("  if (r > 0.0) { r = f(r); } else { r = 0.0; }\n"));
    ASSERT_TRUE(source);
    Dfa dfa(nullptr, source.get());
    ASSERT_TRUE(dfa.choose_shader_decl());
    dfa.compute_variables();
    dfa.compute_definitions();
    dfa.compute_var_def_maps();
    dfa.compute_basic_blocks();
    std::vector<std::string> labels;
    for (const auto& block : dfa.get_blocks())
        labels.push_back(block->label);
    // f's return leaves an unlabelled block behind it, which is f's exit; main's last block
    // holds no operation, so it is main's exit.
    EXPECT_EQ(labels, (std::vector<std::string>{"entry", "function definition", "",
                                                "shader initializers", "main function", "then",
                                                "call return", "else", "if exit", "use outputs",
                                                "exit"}));
    // The call joins "then" to f's entry and f's exit to "call return".
    EXPECT_EQ(dfa.get_blocks()[5]->successors, std::vector<int>{1});
    // The numbers are positions in the label list above: 2 is the unlabelled exit of f, 5 is
    // "then" and 6 "call return".
    EXPECT_EQ(dfa.get_blocks()[6]->predecessors, std::vector<int>{2});
    // Variables: f's parameter, then the output.
    ASSERT_EQ(dfa.get_variables().size(), 2u);
    EXPECT_EQ(dfa.get_definitions().size(), 3u) << "a passed in, r in either branch";
}

// The labels of the blocks built for a main body, and the analyser for a closer look.
struct Built {
    // Position i names block i, which lets find_label() give indices that has_edge() can use on
    // the blocks.
    std::vector<std::string> labels;
    std::unique_ptr<Dfa> dfa;
};

Built build_blocks(Compilation_unit* unit)
{
    Built built;
    built.dfa.reset(new Dfa(nullptr, unit));
    built.dfa->choose_shader_decl();
    built.dfa->compute_variables();
    built.dfa->compute_definitions();
    built.dfa->compute_var_def_maps();
    built.dfa->compute_basic_blocks();
    for (const auto& block : built.dfa->get_blocks())
        built.labels.push_back(block->label);
    return built;
}

int find_label(const Built& built, const std::string& label, int from = 0)
{
    // A from of -1 becomes a huge index here, the loop body is skipped and the answer is -1 again.
    // In LoopBlocks one missing label thus makes the following searches fail too, without leaving
    // the vector.
    for (size_t i = static_cast<size_t>(from); i < built.labels.size(); ++i)
        if (built.labels[i] == label)
            return static_cast<int>(i);
    return -1;
}

// from is used directly as an index and has to be a block that was found; a to of -1 is merely not
// among the successors.
bool has_edge(const Built& built, int from, int to)
{
    const std::vector<int>& successors = built.dfa->get_blocks()[static_cast<size_t>(from)]->successors;
    return std::find(successors.begin(), successors.end(), to) != successors.end();
}

TEST_F(Dfa_test, LoopBlocks)
{
    // back_from and back_to name the edge that closes the loop. It starts at the body of a while
    // loop, at the test of a do loop and at the update of a for loop.
    struct Case {
        const char* body;
        std::vector<std::string> labels;
        const char* back_from;
        const char* back_to;
    } cases[] = {
        {"  while (r < 1.0) { r = r + 1.0; }\n",
         {"while loop test", "while loop body", "while loop exit"}, "while loop body",
         "while loop test"},
        {"  do { r = r + 1.0; } while (r < 1.0);\n",
         {"do loop body", "do loop test", "do loop exit"}, "do loop test", "do loop body"},
        {"  for (int i = 0; i < 3; i++) { r = r + 1.0; }\n",
         {"for loop test", "for loop body", "for loop update", "for loop exit"},
         "for loop update", "for loop test"},
    };
    for (const Case& c : cases) {
        source = compile(shader(c.body));
        ASSERT_TRUE(source) << c.body;
        Built built = build_blocks(source.get());
        int at = 0;
        for (const std::string& label : c.labels) {
            // The search starts at the previous hit, so the labels must come in this order, though
            // other blocks may lie between.
            at = find_label(built, label, at);
            EXPECT_GE(at, 0) << c.body << " " << label;
        }
        EXPECT_TRUE(has_edge(built, find_label(built, c.back_from), find_label(built, c.back_to)))
            << c.body;
    }
}

TEST_F(Dfa_test, SwitchBlocks)
{
    source = compile(shader("  int i = 2;\n  switch (i) {\n  case 1: r = 1.0; break;\n"
                            "  case 2: r = 2.0;\n  case 3: r = 3.0;\n  }\n"));
    ASSERT_TRUE(source);
    Built built = build_blocks(source.get());
    const int first = find_label(built, "switch case");
    // The case blocks share one label, so the next search starts one past the last hit.
    const int second = find_label(built, "switch case", first + 1);
    const int third = find_label(built, "switch case", second + 1);
    const int exit = find_label(built, "switch exit");
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    ASSERT_GT(third, second);
    ASSERT_GT(exit, third);
    // The block that ends in the switch lies directly before the first case.
    const int head = first - 1;
    EXPECT_TRUE(has_edge(built, head, first));
    EXPECT_TRUE(has_edge(built, head, second));
    EXPECT_TRUE(has_edge(built, head, exit)) << "no default: the head may skip every case";
    // The first case ends with break: into the exit, not into the next case.
    EXPECT_FALSE(has_edge(built, second - 1, second));
    EXPECT_TRUE(has_edge(built, first, exit));
    // The second falls through into the third.
    EXPECT_TRUE(has_edge(built, third - 1, third));
}

TEST_F(Dfa_test, DumpsNameVariablesDefinitionsAndBlocks)
{
    source = compile(shader("  float u;\n  u = 1.0;\n  r = u;\n"));
    ASSERT_TRUE(source);
    Built built = build_blocks(source.get());
    built.dfa->compute_reaching_definitions();
    built.dfa->compute_live_variables();
    LOG::TESTING::Log_capture log(0xFFF);
    built.dfa->dump();
    for (const char* line : {"var 0 r line 2", "var 1 u line 4", "def 0 var 1 line 5",
                             "def 1 var 0 line 6", "block 0", "\tentry", "\tpredecessors",
                             "\t\tempty", "\tmain function", "\tlines 3 to 6",
                             "\t\tassignment var 1 def 0 line 5", "\t\tuse var 1 line 6",
                             "\tout live variables", "\t    0"})
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.all_text();
}

TEST_F(Dfa_test, OutputListIsSplitAfterCommaAndSpace)
{
    // The separator is a comma and a space. Without the space, "a,b" gives a and an empty second
    // name, and a trailing comma gives an empty one too.
    struct Case {
        const char* value;
        std::vector<std::string> names;
    } cases[] = {
        {"a, b", {"a", "b"}},
        {"a,b", {"a", ""}},
        {"a,", {"a", ""}},
        {"a", {"a"}},
    };
    source = compile(shader("  r = 1.0;\n"));
    for (const Case& c : cases) {
        Options options;
        options.set("outputs", c.value);
        Dfa dfa(&options, source.get());
        ASSERT_TRUE(dfa.choose_shader_decl());
        dfa.compute_basic_blocks();
        EXPECT_EQ(dfa.get_live_outputs(), c.names) << c.value;
    }
}

TEST_F(Dfa_test, BitVectors)
{
    // 70 bits need more than one machine word: with 64-bit words bit 69 lies in the second, so
    // set(), unite() and subtract() are tried across a word border.
    Dfa::Bit_vector a(70), b(70);
    EXPECT_TRUE(a.empty());
    a.set(0);
    a.set(69);
    b.set(69);
    b.set(33);
    // A copy, so a stays {0, 69} and can be subtracted from the union {0, 33, 69}, leaving {33}.
    Dfa::Bit_vector both = a;
    both.unite(b);
    EXPECT_EQ(both.bits(), (std::vector<int>{0, 33, 69}));
    both.subtract(a);
    EXPECT_EQ(both.bits(), std::vector<int>{33});
    EXPECT_FALSE(both.equal(a));
    EXPECT_TRUE(Dfa::Bit_vector(0).equal(Dfa::Bit_vector(0)));
    EXPECT_TRUE(Dfa::Bit_vector(0).empty());
}

TEST_F(Dfa_test, DeeplyNestedCodeIsWalkedWithoutRecursion)
{
    // Blocks inside blocks, as deep as the parser takes them.
    const int depth = 5000;
    std::string body = "  float u;\n";
    for (int i = 0; i < depth; ++i)
        body += "{";
    // The dead assignment sits at the very bottom, so its removal shows that the walk got through
    // the 5000 levels.
    body += " u = 1.0; ";
    for (int i = 0; i < depth; ++i)
        body += "}";
    body += "\n  r = 2.0;\n";
    Unit result = optimise(shader(body));
    ASSERT_TRUE(result);
    EXPECT_EQ(count_assignments(result->get_root(), "u"), 0);
}

TEST_F(Dfa_test, UnitWithoutShaderIsLeftAlone)
{
    source = compile("float f(float a) { return a; }\n");
    ASSERT_TRUE(source);
    // Null means that there is no new unit, so the result needs no release. A missing unit gets
    // the same answer as a unit without a shader.
    EXPECT_EQ(optimise_unit(source.get(), nullptr), nullptr);
    EXPECT_EQ(optimise_unit(nullptr, nullptr), nullptr);
}

} // namespace
} // namespace DFA
} // namespace QV
