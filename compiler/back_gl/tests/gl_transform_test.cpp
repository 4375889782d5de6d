// The rewritten copy of a unit: statements, blocks and temporaries, and the expression
// rewrites that turn Korvid forms into forms GLSL accepts, compared node by node.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/back_gl/testing/gl_tree_text.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/compiler_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;
using QV::SYNTAX_TREE::St_node;

// Compiler options released with the scope.
class Options {
public:
    // The constructor creates the options object and the destructor gives it up through release(),
    // not delete. Copying is disabled because two copies would hold the same pointer and release
    // it twice.
    Options() : m_options(new QV::COMPILER::Compiler_options) {}
    ~Options() { m_options->release(); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    void set(const char* key, const char* value) { m_options->set(key, value); }
    // Hands out a borrowed pointer: the reference stays with this object, so the receiver must not
    // release it.
    const QV::VSDK::ICompiler_options* get() const { return m_options; }

private:
    QV::COMPILER::Compiler_options* m_options;
};

// Each test gets its own fixture object, so log, session, unit and generator start fresh. A test
// either calls rewrite(), which compiles and rewrites in one step, or fills m_unit and m_generator
// itself when it needs options, a rewrite budget or several generators for one unit. The helpers
// text() and main_body() read m_generator without a check, so one of the two must come first.
class Gl_transform_test : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs its compilations
    // against a session that did not start.
    void SetUp() override { ASSERT_TRUE(m_session.running()); }

    // Compiles the text and rewrites it.
    bool rewrite(const std::string& text)
    {
        std::string messages;
        m_unit = m_session.compile(text, false, &messages);
        // Both outcomes count as failure: no unit at all, or a unit that carries errors.
        // ADD_FAILURE does not end the test, so the false result lets the caller decide: tests
        // wrap the call in ASSERT_TRUE, while last_statement() returns a placeholder text instead.
        if (!m_unit || !m_unit->get_errors().empty()) {
            ADD_FAILURE() << messages;
            return false;
        }
        // The null last argument means that no options are given. Tests that need a shader name or
        // a budget construct the generator themselves.
        m_generator.reset(new Gl_code_generator(&m_plugin, m_unit.get(), nullptr));
        m_generator->transform_source();
        // True means that a rewritten shader exists, which is what main_body() relies on when it
        // dereferences the pointer without a check.
        return m_generator->get_rewritten_shader() != nullptr;
    }
    std::string text(const St_node* node) const
    {
        // Nodes carry their type as an index, so the printer calls back to turn the index into a
        // name. The lookup goes through the generator, not the unit, because the generator can add
        // types of its own. An index without a type prints as "?", which shows up in a comparison
        // instead of crashing it.
        return QV::GEN_GL::TESTING::tree_text(node, [this](int index) {
            const QV::VSDK::IType* type = m_generator->get_type_by_index(index);
            return type ? std::string(type->get_name()) : std::string("?");
        });
    }
    const St_node* main_body() const
    {
        // The method node holds its body as a child of kind BLOCK. A null result means that there
        // is no main method or no block; the STATEMENT macro and last_statement() both allow for
        // it.
        const St_node* main = m_generator->get_rewritten_shader()->main_method;
        return main ? main->get_child(QV::VSDK::ISyntax_tree::BLOCK) : nullptr;
    }

    // Declaration order matters, since members are destroyed in reverse. The generator goes first,
    // while the unit and the plugin whose addresses it was given still exist; then the unit, while
    // its session is still there; the log capture, built first, goes last and covers the lifetime
    // of all the others.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_code_generator_plugin m_plugin;
    Unit m_unit;
    std::unique_ptr<Gl_code_generator> m_generator;
};

// The rewritten statement at `index` of the main method's body.
#define STATEMENT(index) text(main_body() ? main_body()->get_child(index) : nullptr)

// Pins two things about the rewritten shader record: which parts are shared with the source and
// which are copied, and that deleting the rewritten side leaves the source tree intact.
TEST_F(Gl_transform_test, RecordCopiesTheShaderAndLeavesTheSourceAlone)
{
    // The shader uses forms that need no rewriting: scalar arithmetic, one scalar call, a
    // four-argument Color constructor and a member read of normal. That is why the copy of main
    // can be expected to print exactly like the original.
    const char* source = "float twice(float x) { return x * 2.0; }\n"
                         "shader S { input: float s = 1.0; output: Color result; float kept;\n"
                         "  float half_of(float x) { return x * 0.5; }\n"
                         "  void main() { kept = half_of(s) + normal.x; result = Color(kept, 0.0, 0.0, 1.0); } };\n";
    ASSERT_TRUE(rewrite(source));
    const auto* original = m_unit->get_shader_decl(0);
    // This text serves twice: as the expected text of the copied main method, and as the reference
    // for reading the source again after the copies are deleted.
    const std::string before = text(original->main_method);
    const auto* rewritten = m_generator->get_rewritten_shader();
    EXPECT_EQ(rewritten->class_node, original->class_node) << "the declaration node itself, not a copy";
    EXPECT_EQ(rewritten->inputs.get_count(), original->inputs.get_count());
    EXPECT_EQ(rewritten->outputs.get_count(), original->outputs.get_count());
    EXPECT_EQ(rewritten->members.get_count(), original->members.get_count());
    EXPECT_EQ(rewritten->methods.get_count(), original->methods.get_count());
    ASSERT_NE(rewritten->main_method, nullptr);
    // Different pointer, same text: the method is a deep copy, unlike class_node above, which must
    // be the very same pointer.
    EXPECT_NE(rewritten->main_method, original->main_method);
    EXPECT_EQ(text(rewritten->main_method), before);
    // The usage flags are compared entry by entry over the whole array, so a flag lost or added by
    // the rewrite is reported with its index.
    for (int k = 0; k < QV::SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS; ++k)
        EXPECT_EQ(rewritten->state_variable_usage[k], original->state_variable_usage[k]) << k;
    for (int k = 0; k < QV::SYNTAX_TREE::Compilation_unit::STATE_FUNCTION_FLAGS; ++k)
        EXPECT_EQ(rewritten->state_function_usage[k], original->state_function_usage[k]) << k;
    // Comparing the arrays alone would also pass if all flags were false. The shader reads
    // normal.x, so this entry has to be set.
    EXPECT_TRUE(rewritten->state_variable_usage[2]) << "normal is read";
    EXPECT_EQ(m_generator->get_global_declarations().get_count(), m_unit->m_global_declarations.get_count());
    // The copies are new nodes: deleting them must leave the source readable.
    m_generator->delete_rewritten_shader();
    // Deleting also clears the pointer, so later callers see that there is no rewritten shader
    // rather than a dangling one.
    EXPECT_EQ(m_generator->get_rewritten_shader(), nullptr);
    EXPECT_EQ(text(original->main_method), before);
}

// Checks how the shader_name option picks one shader out of several in a unit, and what happens
// when the name matches none.
TEST_F(Gl_transform_test, NamedShaderIsTheOneRewritten)
{
    std::string messages;
    m_unit = m_session.compile("shader A { output: float r; void main() { r = 1.0; } };\n"
                               "shader B { output: float r; void main() { r = 2.0; } };\n",
                               false, &messages);
    ASSERT_TRUE(m_unit) << messages;
    struct Case {
        const char* shader_name;
        const char* expected; // null: no shader is rewritten
    };
    // A null name leaves the option unset and an empty one sets it to an empty text; both fall
    // back to the first shader, A. A name that matches nothing does not fall back: "Missing"
    // yields no rewritten shader.
    const Case cases[] = {{nullptr, "A"}, {"", "A"}, {"B", "B"}, {"Missing", nullptr}};
    for (const Case& c : cases) {
        Options options;
        if (c.shader_name)
            options.set("shader_name", c.shader_name);
        // One unit serves all four cases, each with a new generator. This works only because
        // rewriting leaves the unit as it was, so shader B is still found after A has been
        // rewritten twice.
        m_generator.reset(new Gl_code_generator(&m_plugin, m_unit.get(), options.get()));
        m_generator->transform_source();
        const auto* rewritten = m_generator->get_rewritten_shader();
        if (!c.expected) {
            // Streaming the name is fine here: the one case that expects no shader has a name that
            // is not null.
            EXPECT_EQ(rewritten, nullptr) << c.shader_name;
            continue;
        }
        ASSERT_NE(rewritten, nullptr) << c.expected;
        EXPECT_STREQ(rewritten->get_shader_name(), c.expected);
    }
}

// Loop bodies and the branches of an if become blocks even when the source writes a single
// statement, which gives temporaries a place to be declared. Empty statements disappear from the
// copy.
TEST_F(Gl_transform_test, StatementsGetBlocksAndEmptyStatementsGo)
{
    ASSERT_TRUE(rewrite("shader S { input: float s = 1.0; output: float r;\n"
                        "  void main() { ; if (s > 0.0) r = 1.0; else r = 2.0; float t = s; while (t < 0.0) t += 1.0;\n"
                        "    for (int i = 0; i < 2; ++i) r += 1.0; do r -= 1.0; while (r > 5.0); } };\n"));
    const St_node* body = main_body();
    ASSERT_NE(body, nullptr);
    // The source has six statements: the lone semicolon, the if, the declaration of t, and the
    // while, for and do loops. Dropping the semicolon leaves five, so the if is child 0, t is
    // child 1 and the loops are children 2 to 4.
    EXPECT_EQ(body->get_child_count(), 5) << text(body);
    EXPECT_EQ(STATEMENT(0),
              "CONDITIONAL_STATEMENT\"if\"(RELATIONAL_EXPRESSION\">\":bool(VARIABLE_ID\"s\":float "
              "SCALAR_LITERAL\"0.0\":const float) "
              "BLOCK(EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\":float(VARIABLE_ID\"r\":float "
              "SCALAR_LITERAL\"1.0\":const float))) "
              "BLOCK(EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\":float(VARIABLE_ID\"r\":float "
              "SCALAR_LITERAL\"2.0\":const float))))");
    using Ist = QV::VSDK::ISyntax_tree;
    const St_node* loop = body->get_child(2);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->get_node_type(), Ist::WHILE_LOOP);
    // A while loop keeps its condition in child 0 and its body in child 1.
    ASSERT_NE(loop->get_child(1), nullptr);
    EXPECT_EQ(loop->get_child(1)->get_node_type(), Ist::BLOCK);
    const St_node* for_loop = body->get_child(3);
    ASSERT_NE(for_loop, nullptr);
    EXPECT_EQ(for_loop->get_node_type(), Ist::FOR_LOOP);
    // The for loop has its body last, in child 3, after its start, condition and step.
    ASSERT_NE(for_loop->get_child(3), nullptr) << text(for_loop);
    EXPECT_EQ(for_loop->get_child(3)->get_node_type(), Ist::BLOCK);
    const St_node* do_loop = body->get_child(4);
    ASSERT_NE(do_loop, nullptr);
    EXPECT_EQ(do_loop->get_node_type(), Ist::DO_WHILE_LOOP);
    // The body of the do loop is found in child 1, as for the while loop, although the source text
    // writes it before the condition.
    ASSERT_NE(do_loop->get_child(1), nullptr) << text(do_loop);
    EXPECT_EQ(do_loop->get_child(1)->get_node_type(), Ist::BLOCK);
}

// Calls the node builders directly and compares the trees they return. These are the pieces that
// the expression rewrites are made of, so a change in their printed form shows up in most expected
// texts further down.
TEST_F(Gl_transform_test, BuildersMakeTypedNodes)
{
    ASSERT_TRUE(rewrite("shader S { output: float r; void main() { r = 1.0; } };\n"));
    Gl_code_generator& g = *m_generator;
    // Only a source of position: the builders take the file and line of the new node from it. The
    // trees are not attached to it, which is why the test has to delete them itself.
    const St_node* where = main_body();
    using Code = QV::VSDK::IType_atomic::Code;
    struct Case {
        const char* label;
        St_node* node;
        const char* expected;
    };
    St_node* s = g.new_scalar_constant(where, 0.5);
    // new_scalar_constant formats its number with six decimals, so 0.5 prints as 0.500000, while
    // new_constant keeps the text it is given, so "0.0" stays "0.0". Built literals are typed
    // float or int, without the const that literals from the source carry. new_uniform_vector
    // passes a single argument to the constructor whatever the length, and element codes other
    // than bool, int and double yield float vectors, as the spectrum code does here.
    const Case cases[] = {
        {"half constant", g.new_scalar_constant(where, 0.5), "SCALAR_LITERAL\"0.500000\":float"},
        {"one", g.new_scalar_constant(where, 1.0), "SCALAR_LITERAL\"1.000000\":float"},
        {"int", g.new_int_constant(where, -3), "INT_LITERAL_DEC\"-3\":int"},
        {"bool constant", g.new_constant(where, "bool", "true"), "BOOL_LITERAL\"true\":bool"},
        {"int constant", g.new_constant(where, "int", "7"), "INT_LITERAL_DEC\"7\":int"},
        {"float constant", g.new_constant(where, "float", "0.0"), "SCALAR_LITERAL\"0.0\":float"},
        {"scalar", g.new_scalar(g.new_int_constant(where, 2)),
         "CONSTRUCTOR_CALL:float(SIMPLE_TYPE\"float\" CALL_ARGUMENTS(INT_LITERAL_DEC\"2\":int))"},
        {"bool vector", g.new_vector(where, Code::CODE_BOOL, 2, {g.new_constant(where, "bool", "true"),
                                                                g.new_constant(where, "bool", "false")}),
         "CONSTRUCTOR_CALL:bool2(SIMPLE_TYPE\"bool2\" CALL_ARGUMENTS(BOOL_LITERAL\"true\":bool "
         "BOOL_LITERAL\"false\":bool))"},
        {"double vector", g.new_uniform_vector(where, Code::CODE_DOUBLE, 3, g.new_scalar_constant(where, 1.0)),
         "CONSTRUCTOR_CALL:double3(SIMPLE_TYPE\"double3\" CALL_ARGUMENTS(SCALAR_LITERAL\"1.000000\":float))"},
        {"other codes are float", g.new_uniform_vector(where, Code::CODE_SPECTRUM, 4, g.new_int_constant(where, 1)),
         "CONSTRUCTOR_CALL:float4(SIMPLE_TYPE\"float4\" CALL_ARGUMENTS(INT_LITERAL_DEC\"1\":int))"},
        {"index of int vector",
         g.new_index(g.new_uniform_vector(where, Code::CODE_INT, 2, g.new_int_constant(where, 1)), 1),
         "INDEX_EXPRESSION:int(CONSTRUCTOR_CALL:int2(SIMPLE_TYPE\"int2\" CALL_ARGUMENTS(INT_LITERAL_DEC\"1\":int)) "
         "INT_LITERAL_DEC\"1\":int)"},
        {"index of bool vector",
         g.new_index(g.new_uniform_vector(where, Code::CODE_BOOL, 2, g.new_constant(where, "bool", "true")), 0),
         "INDEX_EXPRESSION:bool(CONSTRUCTOR_CALL:bool2(SIMPLE_TYPE\"bool2\" CALL_ARGUMENTS(BOOL_LITERAL\"true\":bool)) "
         "INT_LITERAL_DEC\"0\":int)"},
        {"index of anything else", g.new_index(g.new_scalar_constant(where, 1.0), 0),
         "INDEX_EXPRESSION:float(SCALAR_LITERAL\"1.000000\":float INT_LITERAL_DEC\"0\":int)"},
        {"member", g.new_member(g.new_scalar_constant(where, 1.0), "xyz", g.type_index("float3")),
         "SELECTION_EXPRESSION:float3(SCALAR_LITERAL\"1.000000\":float MEMBER_VARIABLE_ID\"xyz\")"},
        {"relation", g.new_relation(where, "bool", g.new_int_constant(where, 0), "<", g.new_int_constant(where, 1)),
         "RELATIONAL_EXPRESSION\"<\":bool(INT_LITERAL_DEC\"0\":int INT_LITERAL_DEC\"1\":int)"},
        {"equality", g.new_equality(where, "bool", g.new_int_constant(where, 0), "!=", g.new_int_constant(where, 1)),
         "EQUALITY_EXPRESSION\"!=\":bool(INT_LITERAL_DEC\"0\":int INT_LITERAL_DEC\"1\":int)"},
    };
    s->delete_tree();
    // Besides the text, every tree must report the position of the node it was built for, so that
    // a message about generated code can still point into the source.
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.node), c.expected) << c.label;
        EXPECT_EQ(c.node->get_line(), where->get_line()) << c.label;
        EXPECT_STREQ(c.node->get_file(), where->get_file()) << c.label;
        c.node->delete_tree();
    }
}

// Checks the questions the rewrites ask about a type: its length and element code, whether it is
// made of ints, its matrix shape, and the mapping between names and indexes.
TEST_F(Gl_transform_test, TypeQueries)
{
    ASSERT_TRUE(rewrite("shader S { output: float r; void main() { r = 1.0; } };\n"));
    Gl_code_generator& g = *m_generator;
    using Code = QV::VSDK::IType_atomic::Code;
    // The two int flags differ for a plain int only: is_int_or_vectori accepts it and is_vectori
    // does not. int3 satisfies both.
    struct Case {
        const char* type;
        int length;
        Code code;
        bool int_or_vectori;
        bool vectori;
    };
    // Presets 0 and float stay for what is neither vector nor atomic.
    const Case cases[] = {
        {"float", 1, Code::CODE_FLOAT, false, false},
        {"int", 1, Code::CODE_INT, true, false},
        {"int3", 3, Code::CODE_INT, true, true},
        {"bool4", 4, Code::CODE_BOOL, false, false},
        {"double2", 2, Code::CODE_DOUBLE, false, false},
        {"Spectrum", 0, Code::CODE_FLOAT, false, false},
        {"float4x4", 0, Code::CODE_FLOAT, false, false},
    };
    for (const Case& c : cases) {
        const QV::VSDK::IType* type = g.get_type_by_index(g.type_index(c.type));
        ASSERT_NE(type, nullptr) << c.type;
        // Both values are set before the call because get_length_and_base leaves them alone for
        // Spectrum and float4x4. A caller that passes uninitialised variables would read garbage
        // for such types.
        int length = 0;
        Code code = Code::CODE_FLOAT;
        g.get_length_and_base(type, &length, &code);
        EXPECT_EQ(length, c.length) << c.type;
        EXPECT_EQ(code, c.code) << c.type;
        EXPECT_EQ(g.is_int_or_vectori(type), c.int_or_vectori) << c.type;
        EXPECT_EQ(g.is_vectori(type), c.vectori) << c.type;
    }
    // The start value -1 matches no expected result, so a call that wrote nothing would be
    // noticed.
    int rows = -1, cols = -1;
    // The first number in the type name is the row count and the second the column count: float2x3
    // has 2 rows and 3 columns.
    EXPECT_TRUE(g.get_num_rows_and_cols(g.get_type_by_index(g.type_index("float2x3")), &rows, &cols));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    // For a type that is no matrix the function returns false and still writes its outputs. The
    // variables hold 2 and 3 from the call above, so reading 0 and 0 proves that they were reset.
    EXPECT_FALSE(g.get_num_rows_and_cols(g.get_type_by_index(g.type_index("float3")), &rows, &cols));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 0);
    // An unknown name gives -1, and the reverse lookup answers null both for -1 and for an index
    // far past the end. The two functions can therefore be chained without a check in between, as
    // long as the final pointer is tested.
    EXPECT_EQ(g.type_index("no_such_type"), -1);
    EXPECT_EQ(g.get_type_by_index(-1), nullptr);
    EXPECT_EQ(g.get_type_by_index(1 << 30), nullptr);
    // A type the unit lacks gets one stable index of the generator's own.
    EXPECT_EQ(g.type_index("float3"), m_unit->get_instance_type_list().lookup_index("float3"));
}

TEST_F(Gl_transform_test, CopiesThatWouldMultiplyWithoutEndStopAtTheBudget)
{
    // Each integer abs reads its operand three times; in a loop condition no temporary holds
    // it, so thirty nested calls would ask for 3^30 copies.
    std::string nested = "n";
    // Wraps the text from the inside out: "n", "abs(n)", "abs(abs(n))" and so on, up to thirty
    // levels.
    for (int k = 0; k < 30; ++k)
        nested = "abs(" + nested + ")";
    std::string messages;
    m_unit = m_session.compile("shader S { input: int i = 1; output: int r;\n"
                               "  void main() { int n = i; while (" + nested + " > 100) n = n - 1; r = n; } };\n",
                               false, &messages);
    ASSERT_TRUE(m_unit && m_unit->get_errors().empty()) << messages;
    // A budget of its own, and the one made from the unit's size: this small unit gets the
    // least budget, found only once the rewrites pass it.
    const long budgets[] = {20000, 0};
    // A positive budget is used as given, while 0 makes the generator work one out from the size
    // of the unit. Both have to end the same way: with a logged message and a finished copy of
    // bounded size.
    for (long budget : budgets) {
        // Without this, the message from the first budget would satisfy the check for the second.
        m_log.clear();
        m_generator.reset(new Gl_code_generator(&m_plugin, m_unit.get(), nullptr));
        // The budget has to be set before transform_source(), which does all the rewriting. The
        // rewrite() helper leaves no room for that, so this test builds its generator by hand.
        m_generator->set_rewrite_budget(budget);
        m_generator->transform_source();
        EXPECT_TRUE(m_log.contains("grows too large")) << budget << ": " << m_log.all_text();
        // Passing the budget does not abandon the shader: a rewritten record has to exist even
        // then.
        ASSERT_NE(m_generator->get_rewritten_shader(), nullptr);
        long nodes = 0;
        St_node::Iterator it(m_generator->get_rewritten_shader()->main_method);
        for (it.to_first(); !it.at_end(); it.to_next())
            ++nodes;
        // The budget counts rewrites, not nodes, and one rewrite can add several nodes, hence the
        // margin of ten. With a budget of 20000 the tree must stay below 200000 nodes, while full
        // expansion would ask for about 2 * 10^14 copies of n.
        const long most = (budget > 0 ? budget : Gl_code_generator::MIN_REWRITE_BUDGET) * 10;
        EXPECT_LT(nodes, most) << budget;
    }
}

// The counterpart of the test above: size alone must not trigger the limit. Here the tree is large
// because the source is large, not because operands are copied over and over.
TEST_F(Gl_transform_test, ALargeUnitRewritesPastTheLeastBudgetWithoutStopping)
{
    // About ten rewrites a line: past the least budget, well within sixteen per source node.
    std::string body;
    // At about ten rewrites a line, 27000 lines make some 270000 rewrites.
    const int lines = 27000;
    for (int k = 0; k < lines; ++k)
        body += "acc = acc * 0.5 + h(x);\n";
    std::string messages;
    m_unit = m_session.compile("shader S { input: float x = 1.0; output: float r;\n"
                               "  float h(float v) { return v * 2.0; }\n"
                               "  void main() { float acc = 0.0;\n" + body + " r = acc; } };\n",
                               false, &messages);
    ASSERT_TRUE(m_unit && m_unit->get_errors().empty()) << messages;
    m_generator.reset(new Gl_code_generator(&m_plugin, m_unit.get(), nullptr));
    m_generator->transform_source();
    EXPECT_FALSE(m_log.contains("grows too large")) << m_log.all_text();
    ASSERT_NE(m_generator->get_rewritten_shader(), nullptr);
    long nodes = 0;
    St_node::Iterator it(m_generator->get_rewritten_shader()->main_method);
    for (it.to_first(); !it.at_end(); it.to_next())
        ++nodes;
    // Guards the test itself. If the least budget were raised above the size of this tree, the
    // missing message would prove nothing, and this check would fail to say that more lines are
    // needed.
    EXPECT_GT(nodes, Gl_code_generator::MIN_REWRITE_BUDGET);
}

TEST_F(Gl_transform_test, TooDeepATreeIsCopiedUnchangedAndLogged)
{
    ASSERT_TRUE(rewrite("shader S { output: float r; void main() { r = 1.0; } };\n"));
    using Ist = QV::VSDK::ISyntax_tree;
    // Far deeper than any checked tree: the rewrite must neither overflow the stack nor drop it.
    St_node* root = new St_node(Ist::EXPRESSION_LIST, "deep.kvd");
    // The chain is built by moving this pointer down one level per step, so building it takes no
    // recursion.
    St_node* at = root;
    for (int k = 0; k < 200000; ++k) {
        St_node* child = new St_node(Ist::EXPRESSION_LIST, "deep.kvd");
        at->add_child(child);
        at = child;
    }
    at->add_child(new St_node(Ist::VARIABLE_ID, "deep.kvd", "leaf"));
    // The tree is handed to transform_node directly, because the depth is the point here and no
    // source text has to be parsed or checked for it.
    St_node* copy = m_generator->transform_node(root);
    ASSERT_NE(copy, nullptr);
    int depth = 0;
    const St_node* walk = copy;
    // Follows first children in a loop, so measuring the copy needs no stack space per level
    // either.
    for (; walk->get_first_child(); walk = walk->get_first_child())
        ++depth;
    // The root is followed by 200000 nested lists and then the leaf, which makes 200001 steps from
    // the root. A copy cut off at the depth limit would give a smaller number.
    EXPECT_EQ(depth, 200001);
    EXPECT_STREQ(walk->get_data_str(), "leaf");
    EXPECT_TRUE(m_log.contains("nested too deeply")) << m_log.all_text();
    // Copy and source are separate trees, and each is deleted once.
    copy->delete_tree();
    root->delete_tree();
}

} // namespace

namespace {

// Adds a fixed shader frame around a statement body, so that a case needs only the body and the
// expected text of its last statement. last_statement() is public because run_cases(), a free
// function, calls it.
class Gl_rewrite_test : public Gl_transform_test {
public:
    // Temporaries are named by their number alone.
    static bool is_temporary(const St_node* declaration)
    {
        // Child 0 of a declaration holds the specifiers and child 1 the identifier list, whose
        // first entry carries the name. If either is missing, the name becomes an empty text,
        // whose first character is the terminating zero, and the answer is false. No variable
        // declared in the test bodies starts with a digit, so the first character decides.
        const St_node* list = declaration->get_child(1);
        const St_node* identifier = list ? list->get_first_child() : nullptr;
        const char* name = identifier ? identifier->get_data_str() : "";
        return *name >= '0' && *name <= '9';
    }
    // The last statement of a main method with this body, rewritten; the inputs are a..f
    // (float), v, w (float3), k (int3), c (bool3), b (bool), i (int), m (float3x3).
    std::string last_statement(const std::string& body)
    {
        // The names b and c belong to the bool and the bool3, so the second and third float are
        // called b0 and c0. The further inputs cover spectra, colors, doubles and non-square
        // matrices. They all live in one shader, so a body must not reuse their names for
        // something else.
        const std::string source =
            "shader S { input: float a = 1.0; float b0 = 2.0; float c0 = 3.0; float d = 4.0; float e = 5.0;\n"
            "  float f = 6.0; float3 v; float3 w; int3 k; bool3 c; bool b = true; int i = 1; float3x3 m;\n"
            "  float4x4 mm; float4 q; Spectrum sp; Color col; double dd = 1.0; int2 k2; bool2 c2; float2 v2; float4x3 m43; float3x4 m34; int3 k3;\n"
            "  output: float r;\n"
            "  void main() { " + body + " } };\n";
        // The placeholder texts match no expected value, so the comparison in the caller fails too
        // and names the body that caused it.
        if (!rewrite(source))
            return "(no rewrite)";
        const St_node* block = main_body();
        if (!block || !block->get_last_child())
            return "(no statement)";
        // The temporaries the last statement declares, then the statement.
        std::vector<const St_node*> statements;
        // Siblings are linked forward here, while the search below runs backward from the end, so
        // the pointers are collected first.
        for (const St_node* at = block->get_first_child(); at; at = at->get_sibling())
            statements.push_back(at);
        // Steps back over the temporaries directly before the last statement. For "int x = abs(i +
        // 1);" the block holds the declarations of 0 and x, so start moves from 1 to 0 and both
        // are printed. For "float3 x; x = v;" the first declaration is no temporary, start stays
        // at 1 and only the assignment is printed. The block has at least one statement at this
        // point, so size() - 1 cannot wrap around.
        size_t start = statements.size() - 1;
        while (start > 0 && statements[start - 1]->get_node_type() == QV::VSDK::ISyntax_tree::VARIABLE_DECLARATION &&
               is_temporary(statements[start - 1]))
            --start;
        std::string out;
        // A newline goes between statements and none after the last; TMP in the expected texts
        // follows the same layout.
        for (size_t k = start; k < statements.size(); ++k)
            out += (out.empty() ? "" : "\n") + text(statements[k]);
        return out;
    }
};

// One line of a table: the statements put into main, and the text that last_statement() must
// return for them, including temporaries declared right before the last statement.
struct Rewrite_case {
    const char* body;
    const char* expected; // the rewritten last statement
};

// Declared here because the tests below use it before its definition near the end.
void run_cases(Gl_rewrite_test* test, const Rewrite_case* begin, const Rewrite_case* end);

// Shorthands for the expected texts.
#define VAR(name, type) "VARIABLE_ID\"" name "\":" type
// The type appears twice in a declaration: as the specifier and as the type of the identifier,
// with the initial value as the child of the identifier. Like the other shorthands, this one works
// by joining neighbouring string literals, so its arguments must be literals or other shorthands,
// and arguments of a list are separated by a literal " ".
#define DECL(type, name, init)                                                                         \
    "VARIABLE_DECLARATION(VARIABLE_SPECIFIERS(SIMPLE_TYPE\"" type "\") INIT_IDENTIFIER_LIST(INIT_IDENTIFIER\"" name \
    "\":" type "(" init ")))"
#define ASSIGN(type, target, value) "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\":" type "(" target " " value "))"
// A constructor call names its type twice as well: as the type of the result and in the
// SIMPLE_TYPE child before the arguments.
#define CTOR(type, args) "CONSTRUCTOR_CALL:" type "(SIMPLE_TYPE\"" type "\" CALL_ARGUMENTS(" args "))"
#define MEMBER(object, type, member) "SELECTION_EXPRESSION:" type "(" object " MEMBER_VARIABLE_ID\"" member "\")"
// The index is a plain int, which marks an access made by the generator. An index written in the
// source is const int and is matched by CINDEX.
#define INDEX(object, type, i) "INDEX_EXPRESSION:" type "(" object " INT_LITERAL_DEC\"" i "\":int)"
// A declaration followed by a newline, for a temporary that stands before the statement using it.
#define TMP(type, name, init) DECL(type, name, init) "\n"
// FLIT matches a literal made by the generator and CFLIT one copied from the source. The const in
// the type tells them apart, so swapping the two makes a comparison fail even when the numbers
// agree.
#define FLIT(text) "SCALAR_LITERAL\"" text "\":float"
#define CFLIT(text) "SCALAR_LITERAL\"" text "\":const float"

// A scalar assigned to a vector is spread into a constructor with one argument per component, and
// a vector condition is split into one conditional per component. Cases where GLSL already accepts
// the form, such as a spectrum assigned to a float3 or a bool choosing between vectors, must come
// through unchanged.
TEST_F(Gl_rewrite_test, AssignmentsConditionalsSwizzlesAndMatrixConstructors)
{
    // Korvid matrix arguments run by row and the output by column, padded to a square. float2x3(a,
    // b0, c0, d, e, f) has the rows (a, b0, c0) and (d, e, f), so the columns are (a, d, 0), (b0,
    // e, 0) and (c0, f, 1). For float2x2(i, 0, 0, i) the temporaries 0 to 3 are declared in
    // argument order, which keeps the order of evaluation, and are then used as 0, 2, 1, 3. A
    // matrix built from one matrix is not reordered.
    const Rewrite_case cases[] = {
        {"float3 x; x = 2.0;",
         ASSIGN("float3", VAR("x", "float3"), CTOR("float3", CFLIT("2.0") " " CFLIT("2.0") " " CFLIT("2.0")))},
        {"Color x; x = a;",
         ASSIGN("float4", VAR("x", "Color"),
                CTOR("float4", VAR("a", "float") " " VAR("a", "float") " " VAR("a", "float") " " VAR("a", "float")))},
        // GLSL converts a spectrum to a vector itself; spreading it would be too many arguments.
        {"float3 x; x = sp;", ASSIGN("float3", VAR("x", "float3"), VAR("sp", "Spectrum"))},
        {"float3 x; x = v;", ASSIGN("float3", VAR("x", "float3"), VAR("v", "float3"))},
        // A matrix is no scalar to spread: the product assignment stays as written.
        {"float3 x = v; x *= m;",
         "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"*=\":float3(" VAR("x", "float3") " " VAR("m", "float3x3") "))"},
        {"float3 x = c ? v : w;",
         DECL("float3", "x",
              CTOR("float3",
                   "CONDITIONAL_EXPRESSION:float(" MEMBER(VAR("c", "bool3"), "bool", "x") " " MEMBER(
                       VAR("v", "float3"), "float", "x") " " MEMBER(VAR("w", "float3"), "float", "x") ") "
                   "CONDITIONAL_EXPRESSION:float(" MEMBER(VAR("c", "bool3"), "bool", "y") " " MEMBER(
                       VAR("v", "float3"), "float", "y") " " MEMBER(VAR("w", "float3"), "float", "y") ") "
                   "CONDITIONAL_EXPRESSION:float(" MEMBER(VAR("c", "bool3"), "bool", "z") " " MEMBER(
                       VAR("v", "float3"), "float", "z") " " MEMBER(VAR("w", "float3"), "float", "z") ")"))},
        {"float3 x = b ? v : w;",
         DECL("float3", "x", "CONDITIONAL_EXPRESSION:float3(" VAR("b", "bool") " " VAR("v", "float3") " " VAR(
                                 "w", "float3") ")")},
        {"float2 x = a.xx;", DECL("float2", "x", CTOR("float2", VAR("a", "float") " " VAR("a", "float")))},
        // GLSL has no one-component vector: one letter of a scalar is the scalar.
        {"float x = a.x;", DECL("float", "x", VAR("a", "float"))},
        {"float2 x = v.xy;", DECL("float2", "x", MEMBER(VAR("v", "float3"), "float2", "xy"))},
        {"float2x3 x = float2x3(a, b0, c0, d, e, f);",
         DECL("float2x3", "x",
              CTOR("float2x3", VAR("a", "float") " " VAR("d", "float") " " FLIT("0.000000") " " VAR(
                                   "b0", "float") " " VAR("e", "float") " " FLIT("0.000000") " " VAR("c0", "float") " " VAR("f", "float") " " FLIT("1.000000")))},
        {"float3x2 x = float3x2(a, b0, c0, d, e, f);",
         DECL("float3x2", "x",
              CTOR("float3x2", VAR("a", "float") " " VAR("c0", "float") " " VAR("e", "float") " " VAR(
                                   "b0", "float") " " VAR("d", "float") " " VAR("f", "float") " " FLIT("0.000000") " " FLIT("0.000000") " " FLIT("1.000000")))},
        {"float3x3 x = float3x3(v, w, v);",
         DECL("float3x3", "x",
              CTOR("float3x3", INDEX(VAR("v", "float3"), "float", "0") " " INDEX(VAR("w", "float3"), "float", "0") " " INDEX(
                                   VAR("v", "float3"), "float", "0") " " INDEX(VAR("v", "float3"), "float", "1") " " INDEX(VAR("w", "float3"), "float", "1") " " INDEX(VAR("v", "float3"), "float", "1") " " INDEX(VAR("v", "float3"), "float", "2") " " INDEX(VAR("w", "float3"), "float", "2") " " INDEX(VAR("v", "float3"), "float", "2")))},
        {"float4x4 x = float4x4(mm);", DECL("float4x4", "x", CTOR("float4x4", VAR("mm", "float4x4")))},
        // Every argument of a matrix constructor is computed once.
        {"float2x2 x = float2x2(i, 0, 0, i);",
         TMP("float", "0", CTOR("float", VAR("i", "int"))) TMP("float", "1", CTOR("float", "INT_LITERAL_DEC\"0\":const int"))
         TMP("float", "2", CTOR("float", "INT_LITERAL_DEC\"0\":const int")) TMP("float", "3", CTOR("float", VAR("i", "int")))
         DECL("float2x2", "x", CTOR("float2x2", VAR("0", "float") " " VAR("2", "float") " " VAR("1", "float") " " VAR("3", "float")))},
    };
    run_cases(this, std::begin(cases), std::end(cases));
}

// Covers each two-operand node. The type is that of the node, which for vector comparisons is the
// type of the operands and not bool.
#define BIN(kind, op, type, a, b) kind "\"" op "\":" type "(" a " " b ")"
#define ADD(type, a, b) BIN("ADDITIVE_EXPRESSION", "+", type, a, b)
#define MUL(type, a, b) BIN("MULTIPLICATIVE_EXPRESSION", "*", type, a, b)
// The three components of a float3 read one by one, as a list of constructor arguments.
#define V3(name, type) INDEX(VAR(name, type), "float", "0") " " INDEX(VAR(name, type), "float", "1") " " INDEX(VAR(name, type), "float", "2")
// The left side is the input c, read by component. The right operands are passed separately
// because they are either the components of another vector or the same scalar three times.
#define BOOLS3(kind, op, right0, right1, right2)                                                                  \
    CTOR("bool3", BIN(kind, op, "bool", INDEX(VAR("c", "bool3"), "bool", "0"), right0) " " BIN(                   \
                      kind, op, "bool", INDEX(VAR("c", "bool3"), "bool", "1"), right1) " " BIN(kind, op, "bool", \
                                                                                             INDEX(VAR("c", "bool3"), "bool", "2"), right2))

// Spreading a scalar operand uses a constructor with a single argument, unlike assignment, which
// writes one argument per component. With a single argument the scalar is read once, so an operand
// needs no temporary for this.
TEST_F(Gl_rewrite_test, Operators)
{
    // The matrix cases follow from the square padding. m43 has 4 rows and 3 columns but is stored
    // as 4x4, so in m43 * v the float3 is extended to (v, 0.0); the zero cancels the added column.
    // In m34 * q the square product has four components while Korvid expects three, so .xyz cuts
    // it down. Component-wise logic yields a bool3 constructor, whereas vector comparisons remain
    // one node typed by the operands: v < a is a float3 relation.
    const Rewrite_case cases[] = {
        // The checker has already made the int a float; the rewrite spreads it over a float3.
        {"float3 x = i + v;",
         TMP("float", "0", CTOR("float", VAR("i", "int")))
         DECL("float3", "x", ADD("float3", CTOR("float3", VAR("0", "float")), VAR("v", "float3")))},
        {"float3 x = a * v;", DECL("float3", "x", MUL("float3", CTOR("float3", VAR("a", "float")), VAR("v", "float3")))},
        {"int3 x = k + k3;", DECL("int3", "x", ADD("int3", VAR("k", "int3"), VAR("k3", "int3")))},
        {"int x = i * i;", DECL("int", "x", MUL("int", VAR("i", "int"), VAR("i", "int")))},
        // Matrices: a vector meets the order of the square GLSL matrix.
        {"float3 x = m * v;", DECL("float3", "x", MUL("float3", VAR("m", "float3x3"), VAR("v", "float3")))},
        {"float4 x = m43 * v;",
         DECL("float4", "x", MUL("float4", VAR("m43", "float4x3"), CTOR("float4", V3("v", "float3") " " FLIT("0.0"))))},
        {"float4 x = v * m34;",
         DECL("float4", "x", MUL("float4", CTOR("float4", V3("v", "float3") " " FLIT("0.0")), VAR("m34", "float3x4")))},
        // A square product longer than the Korvid result gives its leading components.
        {"float3 x = m34 * q;",
         DECL("float3", "x", MEMBER(MUL("float4", VAR("m34", "float3x4"), VAR("q", "float4")), "float3", "xyz"))},
        {"float3 x = q * m43;",
         DECL("float3", "x", MEMBER(MUL("float4", VAR("q", "float4"), VAR("m43", "float4x3")), "float3", "xyz"))},
        // Spectra are three components: a float4 gives its xyz, a scalar is spread.
        {"Spectrum x = q + sp;",
         DECL("Spectrum", "x", ADD("Spectrum", MEMBER(VAR("q", "float4"), "Spectrum", "xyz"), VAR("sp", "Spectrum")))},
        {"Spectrum x = sp * a;",
         DECL("Spectrum", "x", MUL("Spectrum", VAR("sp", "Spectrum"), CTOR("float3", VAR("a", "float"))))},
        {"Color x = col * a;", DECL("Color", "x", MUL("float4", VAR("col", "Color"), CTOR("float4", VAR("a", "float"))))},
        // Component-wise logic.
        {"bool3 x = c && c;",
         DECL("bool3", "x", BOOLS3("AND_EXPRESSION", "&&", INDEX(VAR("c", "bool3"), "bool", "0"),
                                   INDEX(VAR("c", "bool3"), "bool", "1"), INDEX(VAR("c", "bool3"), "bool", "2")))},
        {"bool3 x = c || b;",
         DECL("bool3", "x", BOOLS3("OR_EXPRESSION", "||", VAR("b", "bool"), VAR("b", "bool"), VAR("b", "bool")))},
        {"bool3 x = c ^^ b;",
         DECL("bool3", "x", BOOLS3("XOR_EXPRESSION", "^^", VAR("b", "bool"), VAR("b", "bool"), VAR("b", "bool")))},
        {"bool x = b ^^ b;", DECL("bool", "x", BIN("XOR_EXPRESSION", "^^", "bool", VAR("b", "bool"), VAR("b", "bool")))},
        // Vector comparisons are relations typed by the compared vectors.
        {"bool3 x = v == w;",
         DECL("bool3", "x", BIN("RELATIONAL_EXPRESSION", "==", "float3", VAR("v", "float3"), VAR("w", "float3")))},
        {"bool3 x = v < a;",
         DECL("bool3", "x",
              BIN("RELATIONAL_EXPRESSION", "<", "float3", VAR("v", "float3"), CTOR("float3", VAR("a", "float"))))},
        {"bool3 x = c != c;",
         DECL("bool3", "x", BIN("RELATIONAL_EXPRESSION", "!=", "bool3", VAR("c", "bool3"), VAR("c", "bool3")))},
        {"bool x = a < d;",
         DECL("bool", "x", BIN("RELATIONAL_EXPRESSION", "<", "bool", VAR("a", "float"), VAR("d", "float")))},
    };
    run_cases(this, std::begin(cases), std::end(cases));
}

// Trees the checker never leaves (it converts mixed operands itself), built by hand.
TEST_F(Gl_rewrite_test, MixedElementTypesAreWidenedByComponent)
{
    // The unit only supplies a generator with its type list; the trees under test are built below
    // and passed to transform_node() directly.
    ASSERT_TRUE(rewrite("shader S { output: float r; void main() { r = 1.0; } };\n"));
    Gl_code_generator& g = *m_generator;
    using Ist = QV::VSDK::ISyntax_tree;
    // Makes a named operand whose type index sits in the user value, where the rewrites look for
    // it. The node gets its owner through add_child(), so it is deleted together with the tree.
    auto variable = [&](const char* name, const char* type) {
        St_node* node = new St_node(Ist::VARIABLE_ID, "t.kvd", name);
        node->set_user_value(g.type_index(type));
        return node;
    };
    struct Case {
        Ist::Node_type kind;
        const char* op;
        const char* left_type;
        const char* right_type;
        const char* result_type;
        const char* expected;
    };
    // The operand with the narrower element type is rebuilt component by component in the wider
    // one. For float2 + int2 only the right side changes. For double * float3 both change: the
    // scalar is spread and the vector converted, each to double3. For int3 < float3 the relation
    // is typed float3, although the result type given is bool3.
    const Case cases[] = {
        {Ist::ADDITIVE_EXPRESSION, "+", "float2", "int2", "float2",
         ADD("float2", VAR("l", "float2"),
             CTOR("float2", INDEX(VAR("r", "int2"), "int", "0") " " INDEX(VAR("r", "int2"), "int", "1")))},
        {Ist::MULTIPLICATIVE_EXPRESSION, "*", "double", "float3", "double3",
         MUL("double3", CTOR("double3", VAR("l", "double")),
             CTOR("double3", V3("r", "float3")))},
        {Ist::RELATIONAL_EXPRESSION, "<", "int3", "float3", "bool3",
         BIN("RELATIONAL_EXPRESSION", "<", "float3",
             CTOR("float3", INDEX(VAR("l", "int3"), "int", "0") " " INDEX(VAR("l", "int3"), "int", "1") " " INDEX(
                                VAR("l", "int3"), "int", "2")),
             VAR("r", "float3"))},
        // Equality of vectors is a relation too, so one printer rule covers both.
        {Ist::EQUALITY_EXPRESSION, "==", "float2", "float2", "bool2",
         BIN("RELATIONAL_EXPRESSION", "==", "float2", VAR("l", "float2"), VAR("r", "float2"))},
    };
    for (const Case& c : cases) {
        St_node* source = new St_node(c.kind, "t.kvd", c.op);
        source->add_child(variable("l", c.left_type));
        source->add_child(variable("r", c.right_type));
        source->set_user_value(g.type_index(c.result_type));
        St_node* rewritten = g.transform_node(source);
        EXPECT_EQ(text(rewritten), c.expected) << c.op << " " << c.left_type << " " << c.right_type;
        // Constructors may appear in the copy only. Finding one in the source text would mean that
        // the rewrite had edited the tree it was given.
        EXPECT_EQ(text(source).find("CONSTRUCTOR"), std::string::npos) << "the source is never changed";
        rewritten->delete_tree();
        source->delete_tree();
    }
    // A vector condition selects per component, also between scalars when the result is a
    // vector; with no vector anywhere there is nothing to select by component, and it is said.
    struct Select_case {
        const char* result_type;
        const char* expected;
        bool logged;
    };
    // With a float2 result the condition c is split: the first component picks between a and b by
    // c.x and the second by c.y. With a float result the conditional is copied as it stands and a
    // message is logged.
    const Select_case selects[] = {
        {"float2",
         CTOR("float2", "CONDITIONAL_EXPRESSION:float(" MEMBER(VAR("c", "bool2"), "bool", "x") " " VAR("a", "float") " " VAR(
                            "b", "float") ") CONDITIONAL_EXPRESSION:float(" MEMBER(VAR("c", "bool2"), "bool", "y") " " VAR("a", "float") " " VAR("b", "float") ")"),
         false},
        {"float", "CONDITIONAL_EXPRESSION:float(" VAR("c", "bool2") " " VAR("a", "float") " " VAR("b", "float") ")", true},
    };
    for (const Select_case& c : selects) {
        St_node* source = new St_node(Ist::CONDITIONAL_EXPRESSION, "t.kvd");
        source->add_child(variable("c", "bool2"));
        source->add_child(variable("a", "float"));
        source->add_child(variable("b", "float"));
        source->set_user_value(g.type_index(c.result_type));
        // Messages of earlier cases stay in the log, so the number of lines before the call tells
        // whether this case added one.
        const size_t lines = m_log.size();
        St_node* rewritten = g.transform_node(source);
        EXPECT_EQ(text(rewritten), c.expected) << c.result_type;
        EXPECT_EQ(m_log.size() > lines, c.logged) << m_log.all_text();
        rewritten->delete_tree();
        source->delete_tree();
    }

    using Code = QV::VSDK::IType_atomic::Code;
    const Code B = Code::CODE_BOOL, I = Code::CODE_INT, H = Code::CODE_HALF, F = Code::CODE_FLOAT,
               D = Code::CODE_DOUBLE, S = Code::CODE_STRING;
    // Each row gives left code, right code and expected result. For numbers the wider one wins in
    // the order bool, int, half, float, double, whichever side it is on: int with half gives half.
    // With a string the sides matter: bool with string gives bool, while string with bool gives
    // double.
    const Code lub[][3] = {{B, B, B}, {B, I, I}, {I, B, I}, {I, H, H}, {H, F, F}, {F, H, F},
                           {H, D, D}, {F, D, D}, {D, B, D}, {B, S, B}, {I, S, I}, {S, B, D}};
    for (const auto& row : lub)
        EXPECT_EQ(Gl_code_generator::compute_lub(row[0], row[1]), row[2]) << row[0] << " " << row[1];
}

#define CALL(name, type, args) "FUNCTION_CALL\"" name "\":" type "(CALL_ARGUMENTS(" args "))"
#define COND(type, c, a, b) "CONDITIONAL_EXPRESSION:" type "(" c " " a " " b ")"
// Scalar comparisons have a bool node type, so it is fixed here; vector relations use BIN with the
// operand type instead.
#define REL(op, a, b) BIN("RELATIONAL_EXPRESSION", op, "bool", a, b)
#define ILIT(text) "INT_LITERAL_DEC\"" text "\":int"
#define CILIT(text) "INT_LITERAL_DEC\"" text "\":const int"
// An access whose index comes from the source text, recognisable by the const int literal.
#define CINDEX(object, type, i) "INDEX_EXPRESSION:" type "(" object " " CILIT(i) ")"
#define NEG(type, a) "UNARY_EXPRESSION\"-\":" type "(" a ")"
#define KI(name, type, i) INDEX(VAR(name, type), "int", i)
// The integer form of abs: 0 <= x ? x : -x. For x = -4 the comparison is false and the result is
// 4. The operand appears three times, which is why operands other than plain names go into a
// temporary.
#define ABS_I(x) COND("int", REL("<=", ILIT("0"), x), x, NEG("int", x))
// The zero is passed in because its literal has to fit the element type: an int literal for int2
// and 0.000000 for a spectrum.
#define NONZERO(zero, x) BIN("EQUALITY_EXPRESSION", "!=", "bool", zero, x)
// One component of an integer power. The base and the source literal 2 are both converted to float
// for the call, and the surrounding int3 constructor converts the results back.
#define POW_I(i) CALL("pow", "float", CTOR("float", KI("k", "int3", i)) " " CTOR("float", CILIT("2")))
#define PROD(i) MUL("int", KI("k", "int3", i), KI("k3", "int3", i))

// Calls are expanded when the GLSL form would not fit the argument types, and kept as calls
// otherwise: abs of a float, any of a bool3 and saturate of a float3 stay, while abs of an int3 is
// written out by component.
TEST_F(Gl_rewrite_test, LibraryCalls)
{
    // The nested conditionals test the lower bound first. For clamp(i, 0, 3), i = -2 stops at the
    // first test and gives 0; i = 5 fails it, passes 5 > 3 and gives 3; i = 2 fails both and gives
    // i itself. sign(i) works the same way with 1, -1 and 0. dot(k, k3) nests to the right, p0 +
    // (p1 + p2), so the grouping is part of the expected text.
    const Rewrite_case cases[] = {
        {"int3 x = abs(k);",
         DECL("int3", "x", CTOR("int3", ABS_I(KI("k", "int3", "0")) " " ABS_I(KI("k", "int3", "1")) " " ABS_I(
                                            KI("k", "int3", "2"))))},
        {"float x = abs(a);", DECL("float", "x", CALL("abs", "float", VAR("a", "float")))},
        {"bool x = any(k2);",
         DECL("bool", "x",
              CALL("any", "bool",
                   CTOR("bool2", NONZERO(ILIT("0"), KI("k2", "int2", "0")) " " NONZERO(ILIT("0"), KI("k2", "int2", "1")))))},
        {"bool x = any(c);", DECL("bool", "x", CALL("any", "bool", VAR("c", "bool3")))},
        {"bool x = all(sp);",
         DECL("bool", "x",
              CALL("all", "bool",
                   CTOR("bool3", NONZERO(FLIT("0.000000"), INDEX(VAR("sp", "Spectrum"), "float", "0")) " " NONZERO(
                                     FLIT("0.000000"), INDEX(VAR("sp", "Spectrum"), "float", "1")) " " NONZERO(FLIT("0.000000"), INDEX(VAR("sp", "Spectrum"), "float", "2")))))},
        {"int x = clamp(i, 0, 3);",
         DECL("int", "x",
              COND("int", REL("<", VAR("i", "int"), CILIT("0")), CILIT("0"),
                   COND("int", REL(">", VAR("i", "int"), CILIT("3")), CILIT("3"), VAR("i", "int"))))},
        {"int x = dot(k, k3);", DECL("int", "x", ADD("int", PROD("0"), ADD("int", PROD("1"), PROD("2"))))},
        {"int x = dot(i, i);", DECL("int", "x", MUL("int", VAR("i", "int"), VAR("i", "int")))},
        {"int x = max(i, 2);",
         DECL("int", "x", COND("int", REL(">", VAR("i", "int"), CILIT("2")), VAR("i", "int"), CILIT("2")))},
        {"float3 x = lerp(v, w, a);",
         DECL("float3", "x",
              CALL("lerp", "float3",
                   VAR("v", "float3") " " VAR("w", "float3") " " CTOR("float3", VAR("a", "float") " " VAR("a", "float") " " VAR("a", "float"))))},
        {"float3 x = pow(v, 2.0);",
         DECL("float3", "x",
              CALL("pow", "float3", VAR("v", "float3") " " CTOR("float3", CFLIT("2.0") " " CFLIT("2.0") " " CFLIT("2.0"))))},
        // GLSL's pow takes floats: each component is computed as a float, then made an int again.
        {"int3 x = pow(k, 2);", DECL("int3", "x", CTOR("int3", POW_I("0") " " POW_I("1") " " POW_I("2")))},
        {"float x = saturate(a);",
         DECL("float", "x",
              COND("float", REL("<", VAR("a", "float"), FLIT("0.000000")), FLIT("0.000000"),
                   COND("float", REL("<", FLIT("1.000000"), VAR("a", "float")), FLIT("1.000000"), VAR("a", "float"))))},
        {"float3 x = saturate(v);", DECL("float3", "x", CALL("saturate", "float3", VAR("v", "float3")))},
        {"int x = sign(i);",
         DECL("int", "x",
              COND("int", REL("<", ILIT("0"), VAR("i", "int")), ILIT("1"),
                   COND("int", REL(">", ILIT("0"), VAR("i", "int")), ILIT("-1"), ILIT("0"))))},
    };
    run_cases(this, std::begin(cases), std::end(cases));
}

// A rewrite that repeats an operand must not repeat its computation. Plain names are repeated as
// they are, as in abs(i), while i + 1 is first stored in temporary 0 and then read three times.
TEST_F(Gl_rewrite_test, TemporariesHoldRepeatedOperands)
{
    // Matrix rows come out as columns in GLSL. Row m[2] is therefore gathered as (m[0][2],
    // m[1][2], m[2][2]), one read from each column. For the element m[1][2] swapping the two
    // indexes is enough, which gives m[2][1] and needs no temporary.
    const Rewrite_case cases[] = {
        // A repeated operand that is not a plain name is computed once.
        {"int x = abs(i + 1);",
         TMP("int", "0", ADD("int", VAR("i", "int"), CILIT("1")))
         DECL("int", "x", COND("int", REL("<=", ILIT("0"), VAR("0", "int")), VAR("0", "int"), NEG("int", VAR("0", "int"))))},
        {"int x = abs(i);", DECL("int", "x", ABS_I(VAR("i", "int")))},
        {"float3 x; x = a * 2.0;",
         TMP("float", "0", MUL("float", VAR("a", "float"), CFLIT("2.0")))
         ASSIGN("float3", VAR("x", "float3"), CTOR("float3", VAR("0", "float") " " VAR("0", "float") " " VAR("0", "float")))},
        // A Korvid row is gathered from the GLSL columns into a temporary.
        {"float3 x = m[2];",
         TMP("float3", "0",
             CTOR("float3", CINDEX(INDEX(VAR("m", "float3x3"), "float", "0"), "float", "2") " "
                  CINDEX(INDEX(VAR("m", "float3x3"), "float", "1"), "float", "2") " "
                  CINDEX(INDEX(VAR("m", "float3x3"), "float", "2"), "float", "2")))
         DECL("float3", "x", VAR("0", "float3"))},
        // An element is read directly, column first.
        {"float x = m[1][2];",
         DECL("float", "x", "INDEX_EXPRESSION:float(INDEX_EXPRESSION:float3(" VAR("m", "float3x3") " " CILIT("2") ") " CILIT("1") ")")},
        // The temporary of a condition is declared before the if statement.
        {"if (any(v + w)) r = 1.0;",
         TMP("float3", "0", ADD("float3", VAR("v", "float3"), VAR("w", "float3")))
         "CONDITIONAL_STATEMENT\"if\"(" CALL("any", "bool", CTOR("bool3", NONZERO(FLIT("0.000000"), INDEX(VAR("0", "float3"), "float", "0")) " "
                                         NONZERO(FLIT("0.000000"), INDEX(VAR("0", "float3"), "float", "1")) " "
                                         NONZERO(FLIT("0.000000"), INDEX(VAR("0", "float3"), "float", "2"))))
         " BLOCK(" ASSIGN("float", VAR("r", "float"), CFLIT("1.0")) "))"},
        // A then-part without braces gets a block, and its temporary is declared inside it.
        {"float3 x; if (b) x = a * 2.0;",
         "CONDITIONAL_STATEMENT\"if\"(" VAR("b", "bool") " BLOCK(" TMP("float", "0", MUL("float", VAR("a", "float"), CFLIT("2.0")))
         ASSIGN("float3", VAR("x", "float3"), CTOR("float3", VAR("0", "float") " " VAR("0", "float") " " VAR("0", "float"))) "))"},
    };
    // The texts put a newline between statements and none inside a block.
    for (const Rewrite_case& c : cases) {
        // The expected text is copied because the loop below edits it.
        std::string expected = c.expected;
        // Inside a block the printer separates statements with a space, but TMP always ends in a
        // newline. An expected text that starts with the if statement has its temporary inside the
        // block, so its newline becomes a space. Other texts, including the if whose temporary
        // stands in front of it, keep theirs, and ++at moves past the newline so that the search
        // ends.
        for (size_t at = expected.find("\n"); at != std::string::npos; at = expected.find("\n", at))
            if (expected.compare(0, 21, "CONDITIONAL_STATEMENT") == 0)
                expected.replace(at, 1, " ");
            else
                ++at;
        EXPECT_EQ(last_statement(c.body), expected) << c.body;
    }
}

TEST_F(Gl_rewrite_test, LoopConditionsAreNotComputedOnceAndCasesGetTheirOwnTemporaries)
{
    using Ist = QV::VSDK::ISyntax_tree;
    // A loop's condition runs on every pass: a temporary before the loop would go stale.
    const std::string loop = last_statement("int n = i; while (abs(n + 1) > 2) n = n - 1;");
    // last_statement() prints preceding temporaries first, so a text that starts with WHILE_LOOP
    // proves that none was declared before the loop. The next check also rules out one inside the
    // loop.
    EXPECT_EQ(loop.compare(0, 10, "WHILE_LOOP"), 0) << loop;
    EXPECT_EQ(loop.find("INIT_IDENTIFIER\"0\""), std::string::npos) << loop;
    // A row read in a loop condition is gathered in place.
    const std::string row = last_statement("float t = 0.0; while (m[1].x > t) t += 1.0;");
    // m[1] is row 1, so component 1 of each of the three columns is expected, right inside the
    // condition and with no temporary in between.
    EXPECT_NE(row.find(CTOR("float3", CINDEX(INDEX(VAR("m", "float3x3"), "float", "0"), "float", "1") " "
                                          CINDEX(INDEX(VAR("m", "float3x3"), "float", "1"), "float", "1") " "
                                          CINDEX(INDEX(VAR("m", "float3x3"), "float", "2"), "float", "1"))),
              std::string::npos)
        << row;
    // A case's statement reads values assigned by the statements before it in the case.
    const std::string cases = last_statement("int n = i; switch (n) { case 1: n = 4; n = abs(n + 1); break; default: break; }");
    // main_body() refers to the latest rewrite, here the one with the switch; the trees of the two
    // loops are gone by now.
    ASSERT_TRUE(main_body());
    const St_node* switch_node = main_body()->get_last_child();
    ASSERT_EQ(switch_node->get_node_type(), Ist::SWITCH_STATEMENT) << cases;
    const St_node* before = nullptr;
    // Ends on the statement directly before the switch, the place where a temporary would wrongly
    // be declared. In the expected tree it is the declaration of n.
    for (const St_node* at = main_body()->get_first_child(); at && at != switch_node; at = at->get_sibling())
        before = at;
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(text(before).find("INIT_IDENTIFIER\"0\""), std::string::npos) << "declared before the switch: " << cases;
    const size_t assigned = cases.find("INT_LITERAL_DEC\"4\"");
    const size_t temporary = cases.find("INIT_IDENTIFIER\"0\"");
    // This check has to come before the comparison: a missing temporary would give npos, which is
    // larger than any position and would let the comparison pass.
    ASSERT_NE(temporary, std::string::npos) << cases;
    // The temporary holds n + 1, and n = 4 comes earlier in the same case. Declared ahead of that
    // assignment, it would be computed from the old n and not from 4.
    EXPECT_LT(assigned, temporary) << cases;
}

// Temporaries are named by their number alone, so the count must restart for every function.
// Function f needs two of them, 0 and 1, and g needs one, which has to be 0 again.
TEST_F(Gl_transform_test, EachFunctionNumbersItsTemporariesFromZero)
{
    ASSERT_TRUE(rewrite("int f(int n) { return abs(n + 1) + abs(n + 2); }\n"
                        "int g(int n) { return abs(n * 3); }\n"
                        "shader S { input: int i = 1; output: int r; void main() { r = f(i) + g(i); } };\n"));
    const auto& globals = m_generator->get_global_declarations();
    // All global declarations are printed into one text, which is then cut at the two function
    // names. This relies on f being declared before g.
    std::string all;
    for (auto* cell = globals.get_first(); cell; cell = cell->next)
        all += text(cell->node) + "\n";
    const size_t f_at = all.find("IDENTIFIER\"f\"");
    const size_t g_at = all.find("IDENTIFIER\"g\"");
    ASSERT_NE(f_at, std::string::npos) << all;
    ASSERT_NE(g_at, std::string::npos) << all;
    const std::string f = all.substr(f_at, g_at - f_at);
    const std::string g = all.substr(g_at);
    EXPECT_NE(f.find("INIT_IDENTIFIER\"0\""), std::string::npos) << f;
    EXPECT_NE(f.find("INIT_IDENTIFIER\"1\""), std::string::npos) << f;
    EXPECT_NE(g.find("INIT_IDENTIFIER\"0\""), std::string::npos) << g;
    // If the count ran on from f, the temporary of g would be numbered 2. This check and the one
    // above together allow just the number 0.
    EXPECT_EQ(g.find("INIT_IDENTIFIER\"1\""), std::string::npos) << g;
}

// Uses EXPECT_EQ, so one failing case does not hide the rest. Every case compiles and rewrites its
// own unit, which makes the cases independent of their order.
void run_cases(Gl_rewrite_test* test, const Rewrite_case* begin, const Rewrite_case* end)
{
    for (const Rewrite_case* c = begin; c != end; ++c)
        EXPECT_EQ(test->last_statement(c->body), c->expected) << c->body;
}

} // namespace

namespace {

// Prints each recorded pair of function and argument sizes as name[size,size] followed by a space,
// so a test can search for one instance without knowing the order of the container.
std::string instances(const Gl_code_generator& generator)
{
    std::string out;
    for (const auto& entry : generator.get_array_sizes()) {
        const char* name = entry.first ? entry.first->get_name() : nullptr;
        out += std::string(name ? name : "?") + "[";
        for (size_t k = 0; k < entry.second.size(); ++k)
            out += (k ? "," : "") + std::to_string(entry.second[k]);
        out += "] ";
    }
    return out;
}

// An unsized array parameter gets its length from the call, so the generator records one instance
// per function and list of sizes. The list has one entry per parameter, with 0 for a parameter
// that is no unsized array.
TEST_F(Gl_transform_test, CallsRecordTheSizesOfUnsizedArrayArguments)
{
    ASSERT_TRUE(rewrite("float f(float a[]) { return a[0]; }\n"
                        "float g(float c[], float s) { return f(c) * s; }\n"
                        "shader S { input: float w7[7]; output: float r;\n"
                        "  void main() { float b[4]; r = f(b) + f(b) + g(w7, 1.0); } };\n"));
    // f for b, g for the input, and f again through g's parameter; the repeated call once.
    const std::string recorded = instances(*m_generator);
    // The call f(b) with float b[4] gives f[4]. The call g(w7, 1.0) gives g[7,0], where the 0
    // stands for the scalar s. Inside g the parameter c then has length 7, so f(c) gives f[7],
    // although no array of 7 is passed to f directly in main.
    EXPECT_NE(recorded.find("f[4]"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("g[7,0]"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("f[7]"), std::string::npos) << recorded;
    // The exact count shows that the second f(b) added nothing: four calls, three instances.
    EXPECT_EQ(m_generator->get_array_sizes().size(), 3u) << recorded;

    // An argument whose size nothing tells is reported, records nothing, and is still copied.
    const St_node* call = nullptr;
    // Searches the source tree and not the rewritten one, because the call is to be passed through
    // transform_node() again.
    St_node::Iterator it(m_unit->get_shader_decl(0)->main_method);
    for (it.to_first(); !it.at_end() && !call; it.to_next())
        if (it->get_node_type() == QV::VSDK::ISyntax_tree::FUNCTION_CALL)
            call = it.get_current();
    ASSERT_NE(call, nullptr);
    using Ist = QV::VSDK::ISyntax_tree;
    // The kind of argument node decides which message number is expected, so both kinds need their
    // own case.
    struct Case {
        Ist::Node_type argument;
        int number;
    };
    for (const Case& c : {Case{Ist::VARIABLE_ID, 11}, Case{Ist::EXPRESSION_LIST, 12}}) {
        // Works on a deep copy, so the unit's own call keeps its arguments for the next round.
        St_node* odd = call->copy(true);
        St_node* arguments = odd->get_child(Ist::CALL_ARGUMENTS);
        ASSERT_NE(arguments, nullptr);
        arguments->clear_children(true);
        // A name that no declaration in the unit matches, typed as a plain float: neither the name
        // nor the type gives a length.
        St_node* unknown = new St_node(c.argument, "t.kvd", "nowhere");
        unknown->set_user_value(m_generator->type_index("float"));
        arguments->add_child(unknown);
        const size_t before = m_generator->get_array_sizes().size();
        const size_t lines = m_log.size();
        St_node* rewritten = m_generator->transform_node(odd);
        EXPECT_EQ(m_generator->get_array_sizes().size(), before);
        EXPECT_TRUE(m_log.contains("Failed to determine size of argument array")) << m_log.all_text();
        // The log is not cleared between the two cases, so the count is compared with the one
        // before the call. More than one new line is required: the warning itself and at least one
        // line of the tree.
        EXPECT_GT(m_log.size(), lines + 1) << "the argument's tree follows the warning";
        bool numbered = false;
        // The number has to be on the same line as the text about the argument array, so an
        // unrelated message with that number does not count.
        for (const auto& line : m_log.snapshot())
            numbered = numbered || (line.number == c.number && line.text.find("argument array") != std::string::npos);
        EXPECT_TRUE(numbered) << c.number;
        // Position 0 means that the result is still the call to f, not an empty or replaced node.
        EXPECT_EQ(text(rewritten).find("FUNCTION_CALL\"f\""), 0u) << text(rewritten);
        rewritten->delete_tree();
        odd->delete_tree();
    }
}

} // namespace
