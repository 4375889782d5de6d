/*
 * Drives the front-end module from source text to syntax tree and checks what comes out: the tree,
 * the message list, the macro table, the set of dependencies and the log. The fixture captures the
 * log before it starts the module and takes both down in reverse, so start-up and shutdown
 * messages have a place to go. Trees belong to the caller, and tests hand them to a small owner
 * that deletes them even when an assertion leaves early. Tests that include files write them to a
 * scratch directory and start the compiler module, which holds the search path. Later tests put
 * the same parse on small thread stacks to check its nesting limits.
 */
#include "compiler/front12/front12.h"

#include "preprocessor_test_support.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <unistd.h>

using namespace pp_test;
using QV::FRONT12::Mod_front12;
using QV::FRONT12::mod_front12;

namespace {

using QV::LOG::TESTING::Log_line;
using QV::LOG::TESTING::Recording_target;

// Deletes a parse result at the end of the scope, which matters because a failed ASSERT returns
// from the test at once. A failed parse gives a null node, and that is accepted. Keep one owner
// per tree: a copied owner would delete the same tree again.
struct Tree_owner {
    St_node* node;
    explicit Tree_owner(St_node* n) : node(n) {}
    ~Tree_owner()
    {
        if (node)
            node->delete_tree();
    }
};

// Gives each test a fresh module and a recording of the log, so no macro table, search path or log
// line carries over from the test before.
class Front12 : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body but still run TearDown, so TearDown
    // has to cope with a module that was never started.
    void SetUp() override
    {
        // The recording target goes in before init, so that whatever the module logs while
        // starting is recorded too.
        installed.emplace(capture, QV::LOG::TESTING::KEEP_MASK,
                          QV::LOG::TESTING::Logger_end::STOP);
        ASSERT_TRUE(installed->running());
        ASSERT_TRUE(Mod_front12::init());
    }
    // Runs after every test, including those that already called exit themselves and those that
    // never started the compiler module, so both exit calls must accept a module that is not
    // there.
    void TearDown() override
    {
        Mod_front12::exit();
        QV::COMPILER::Mod_compiler::exit();
        // Comes last, so that messages logged by the two exits still reach the recording target.
        installed.reset();
    }

    // Starts the compiler module with the "lib" folder of `dir` as its shader path.
    static bool use_shader_path_in(const Scratch_dir& dir)
    {
        // Returns false instead of asserting, because a fatal googletest assertion can only stand
        // in a function that returns void. Callers wrap the call in ASSERT_TRUE.
        if (!QV::COMPILER::Mod_compiler::init())
            return false;
        // Files a test writes as "lib/x.kvd" can then be included as <x.kvd>, while files written
        // beside "lib" stay off the search path.
        QV::COMPILER::mod_compiler->set_shader_path((dir.path() + "/lib").c_str());
        return true;
    }

    // The name "t.kvd" is what messages and node positions show for the main text. Without a table
    // the parse starts from the standard library's macros; with one it uses only that table. The
    // caller owns the returned tree.
    St_node* parse(const char* text, std::vector<Compiler_error>* errors,
                   Symbols* symbols = nullptr, std::set<std::string>* dependencies = nullptr)
    {
        return mod_front12->parse(text, "t.kvd", nullptr, errors, symbols, dependencies);
    }

    // Declared before the object that installs it: members are destroyed in reverse order, so the
    // target outlives its installation.
    Recording_target capture;
    std::optional<QV::LOG::TESTING::Installed_target> installed;
};

// Reduces messages to their text, so that one comparison covers their number, order and wording.
std::vector<std::string> texts(const std::vector<Compiler_error>& errors)
{
    std::vector<std::string> out;
    for (const Compiler_error& e : errors)
        out.push_back(message_text(e));
    return out;
}

// A second init succeeds and keeps the existing object instead of making a new one. After exit the
// global pointer is null, yet is_compiler_enabled still answers, since it needs no module object.
// The second exit, and the one in TearDown, find nothing left to release.
TEST_F(Front12, ModuleLifecycle)
{
    EXPECT_TRUE(Mod_front12::is_compiler_enabled());
    ASSERT_NE(mod_front12, nullptr);
    EXPECT_EQ(mod_front12->get_status(), 1);
    EXPECT_EQ(mod_front12->get_id(), QV::SYSTEM::M_CF12);
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(QV::SYSTEM::M_CF12), "CF12");
    Mod_front12* first = mod_front12;
    EXPECT_TRUE(Mod_front12::init());
    EXPECT_EQ(mod_front12, first);
    Mod_front12::exit();
    EXPECT_EQ(mod_front12, nullptr);
    EXPECT_TRUE(Mod_front12::is_compiler_enabled());
    Mod_front12::exit();
}

// Uses no fixture: the plug-in object answers these questions without a running module. It lives
// on the stack here, so a release that deleted it would break this test.
TEST(Front12Plugin, Identity)
{
    QV::FRONT12::Parser_korvid_12 plugin;
    EXPECT_STREQ(plugin.get_name(), "Parser_korvid_12");
    EXPECT_STREQ(plugin.get_type(), "Parser12_plugin");
    EXPECT_EQ(plugin.get_version(), 1);
    EXPECT_EQ(plugin.get_plugin_system_version(), 2);
    EXPECT_STREQ(plugin.get_compiler(), "");
    EXPECT_STREQ(plugin.language_name(), "korvid 1/2");
    const char* value = nullptr;
    EXPECT_FALSE(plugin.get_string_property(0, &value));
    plugin.release(); // the module deletes the plug-in, release leaves it alone
    EXPECT_STREQ(plugin.get_name(), "Parser_korvid_12");
}

// A successful parse doesn't clear or extend the caller's list: one message goes in and the same
// count comes out. The text uses PI without defining it, so the standard library's macros must be
// in effect.
TEST_F(Front12, ParseGivesTheTreeAndLeavesTheMessageListAlone)
{
    std::vector<Compiler_error> errors(1, Compiler_error("x", 1, 0, 0, Compiler_error::SYNTAX_ERROR,
                                                         "kept", 0));
    Tree_owner tree(parse("float f(float a) { return a * PI; }\n", &errors));
    ASSERT_NE(tree.node, nullptr);
    EXPECT_EQ(tree.node->get_node_type(), St_node::DECLARATION_LIST);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Front12, SurplusTokenAfterTheDeclarations)
{
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a;\n}\n", &errors));
    EXPECT_EQ(tree.node, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(message_text(errors[0]), "t.kvd:2: error: syntax error: unexpected token \"}\"");
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_EQ(errors[0].start_offset, 7);
    EXPECT_EQ(errors[0].end_offset, 8);
}

// Empty text, text of comments alone and text of directives alone are valid input. The result is a
// list node with no children, not null, so a null tree still means failure.
TEST_F(Front12, TextWithoutDeclarationsGivesAnEmptyList)
{
    const char* texts_without_declarations[] = {"", "// comment\n/* block */\n", "#define X 1\n"};
    for (const char* text : texts_without_declarations) {
        std::vector<Compiler_error> errors;
        Tree_owner tree(parse(text, &errors));
        ASSERT_NE(tree.node, nullptr) << text;
        EXPECT_EQ(tree.node->get_node_type(), St_node::DECLARATION_LIST);
        EXPECT_EQ(tree.node->get_child_count(), 0);
        EXPECT_TRUE(errors.empty());
    }
}

// The reverse of the successful case: the three old messages are dropped, and only the one from
// this parse remains. Callers who collect messages over several parses have to copy them first.
TEST_F(Front12, FailedParseReplacesTheMessageList)
{
    std::vector<Compiler_error> errors(3, Compiler_error("x", 1, 0, 0, Compiler_error::SYNTAX_ERROR,
                                                         "old", 0));
    Tree_owner tree(parse("#endif\n", &errors));
    EXPECT_EQ(tree.node, nullptr);
    EXPECT_EQ(texts(errors), (std::vector<std::string>{"t.kvd:1: error: unexpected #endif"}));
}

// With no list to fill, the messages go to the log, so a failure is still reported.
TEST_F(Front12, FailedParseWithoutListLogsItsMessages)
{
    Tree_owner tree(parse("#pragma x\n", nullptr));
    EXPECT_EQ(tree.node, nullptr);
    EXPECT_TRUE(capture.contains("t.kvd:1: error: unknown preprocessor directive \"pragma\""));
}

// The string never closes, so the failure comes from the lexer before a token exists. The message
// still names the file, but line and offsets are 0, which here means no position.
TEST_F(Front12, LexerFailureIsASyntaxErrorWithoutPosition)
{
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a = \"open;\n", &errors));
    EXPECT_EQ(tree.node, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(static_cast<int>(errors[0].code), 1);
    EXPECT_EQ(errors[0].line, 0);
    EXPECT_EQ(errors[0].start_offset, 0);
    EXPECT_EQ(errors[0].end_offset, 0);
    EXPECT_STREQ(errors[0].file, "t.kvd");
}

// Every part of the condition has to hold: 2 - -1 is 3, NOPE is undefined and PI comes from the
// standard library. If one were misread, the #else branch would deliver a stray brace and the
// parse would fail.
TEST_F(Front12, ConditionsAreEvaluatedThroughTheModule)
{
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("#if 2 - -1 == 3 && !defined(NOPE) && defined(PI)\nint a;\n#else\n}\n"
                          "#endif\n",
                          &errors));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    EXPECT_EQ(tree.node->get_child_count(), 1);
}

// The conditions of one parse share a parser: each one reads as it would alone, whatever the
// conditions before it were.
TEST_F(Front12, ConditionsOfOneParseReadAsTheyWouldAlone)
{
    std::string text;
    // Counts the conditions that hold and also numbers the variables. A false condition reuses the
    // number the next true one gets, which causes no clash because its declaration is skipped.
    // Five of six hold, so 50 rounds give 250 declarations.
    int expected = 0;
    const struct {
        const char* condition;
        bool holds;
    } conditions[] = {{"1", true}, {"(2 + 3) * 4 == 20", true}, {"defined(PI) && !defined(NOPE)", true},
                      {"0 || 0", false}, {"-1 < 0", true}, {"7 / 2 == 3", true}};
    for (int round = 0; round < 50; ++round)
        for (const auto& c : conditions) {
            text += std::string("#if ") + c.condition + "\nint v" + std::to_string(expected) + ";\n#endif\n";
            expected += c.holds ? 1 : 0;
        }
    std::vector<Compiler_error> errors;
    // The bad condition comes after 300 good ones, so a shared parser that carried state over, or
    // stopped checking for surplus tokens, would show here.
    Tree_owner tree(parse((text + "#if 1 2\nint late;\n#endif\n").c_str(), &errors));
    EXPECT_EQ(tree.node, nullptr) << "the bad condition at the end still fails";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(static_cast<int>(errors[0].code), 42);
    EXPECT_EQ(errors[0].line, 3 * 50 * 6 + 2);
    errors.clear();
    // The same text without its bad end must parse, which shows that the failure above came from
    // the last condition alone and left nothing behind in the module.
    Tree_owner good(parse(text.c_str(), &errors));
    ASSERT_NE(good.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    EXPECT_EQ(good.node->get_child_count(), expected);
}

// A condition is one whole expression: two numbers without an operator are unreadable.
TEST_F(Front12, ConditionWithATokenAfterItsExpressionIsError42)
{
    // The list covers a first number that is false and one that is true, a closed parenthesis and
    // a finished sum. In each the first part is a complete expression, so only the check for a
    // surplus token can reject it.
    for (const char* condition : {"0 1", "1 2", "(1) 2", "1 + 2 3"}) {
        std::vector<Compiler_error> errors;
        const std::string text = std::string("#if ") + condition + "\nint a;\n#endif\n";
        Tree_owner tree(parse(text.c_str(), &errors));
        EXPECT_EQ(tree.node, nullptr) << condition;
        ASSERT_EQ(errors.size(), 1u) << condition;
        EXPECT_EQ(static_cast<int>(errors[0].code), 42) << condition;
    }
    // The whole-text parse the conditions use names the surplus token.
    std::vector<Compiler_error> errors;
    // The last argument asks for the whole text to be one expression. Without it the same text
    // succeeds, as the ParseExpression test shows. An expression has no file, so the message says
    // "<no file>".
    Tree_owner two(mod_front12->parse_expression("1 2", &errors, true));
    EXPECT_EQ(two.node, nullptr);
    EXPECT_EQ(texts(errors), (std::vector<std::string>{
                                 "<no file>:1: error: syntax error: unexpected token \"2\""}));
}

// By default the parse stops after the first complete expression and ignores what follows: "1 2"
// gives the literal 1 and no message. Text that ends inside an expression, such as "1 +", still
// fails.
TEST_F(Front12, ParseExpression)
{
    std::vector<Compiler_error> errors;
    Tree_owner one(mod_front12->parse_expression("1 2", &errors));
    ASSERT_NE(one.node, nullptr);
    EXPECT_EQ(one.node->get_node_type(), St_node::INT_LITERAL_DEC);
    EXPECT_STREQ(one.node->get_data_str(), "1");

    Tree_owner sum(mod_front12->parse_expression("a + 2", &errors));
    ASSERT_NE(sum.node, nullptr);
    EXPECT_EQ(sum.node->get_node_type(), St_node::ADDITIVE_EXPRESSION);
    EXPECT_TRUE(errors.empty());

    Tree_owner bad(mod_front12->parse_expression("1 +", &errors));
    EXPECT_EQ(bad.node, nullptr);
    EXPECT_FALSE(errors.empty());

    // Taken just before the failing call, so that the growth of the log can only come from the
    // parse that was given no list.
    size_t logged = capture.lines.size();
    Tree_owner logged_bad(mod_front12->parse_expression(")", nullptr));
    EXPECT_EQ(logged_bad.node, nullptr);
    EXPECT_GT(capture.lines.size(), logged);
}

// The table is both input and output. A successful parse writes its defines and undefs back, so
// the second parse sees the MINE of the first and removes it.
TEST_F(Front12, SymbolTableInAndOut)
{
    Symbols table;
    std::vector<Compiler_error> errors;
    Tree_owner a(parse("#define MINE 2\nint a;\n", &errors, &table));
    ASSERT_NE(a.node, nullptr);
    EXPECT_EQ(body_text(table, "MINE"), "2");
    // A table of its own replaces the standard library's.
    EXPECT_EQ(table.count("PI"), 0u);

    Tree_owner b(parse("#undef MINE\nint b;\n", &errors, &table));
    ASSERT_NE(b.node, nullptr);
    EXPECT_EQ(table.count("MINE"), 0u);

    // The missing semicolon after "int c" makes this parse fail after both directives were read.
    // The table must come back as it went in: NEW isn't added and KEEP isn't removed.
    table["KEEP"];
    Tree_owner c(parse("#define NEW 1\n#undef KEEP\nint c\n", &errors, &table));
    EXPECT_EQ(c.node, nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.count("KEEP"), 1u);
}

// PI is defined from the start, or the stray brace under #ifndef would fail the parse. The #undef
// affects this parse alone: the module's shared table still holds PI afterwards, so later parses
// are not affected.
TEST_F(Front12, ParseWithoutTableStartsFromTheStandardLibrary)
{
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("#ifndef PI\n}\n#endif\n#undef PI\nfloat f() { return TWO_PI; }\n",
                          &errors));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    const Symbols* stdlib = mod_front12->get_stdlib_preprocessor_symbols();
    ASSERT_NE(stdlib, nullptr);
    EXPECT_EQ(body_text(*stdlib, "PI"), "3.14159265358979323846f");
}

// Bodies are compared as tokens joined by blanks, hence "( - 1.0f )". The final size check also
// catches a macro that was added to the library but not to this table.
TEST_F(Front12, StandardLibraryMacros)
{
    const Symbols* stdlib = mod_front12->get_stdlib_preprocessor_symbols();
    ASSERT_NE(stdlib, nullptr);
    const std::pair<const char*, const char*> expected[] = {
        {"QV_STDLIB_KVD", ""},
        {"PI", "3.14159265358979323846f"},
        {"HALF_PI", "1.57079632679489661923f"},
        {"TWO_PI", "6.28318530717958647692f"},
        {"DIRAC_DELTA", "( - 1.0f )"},
        {"MODULE_INIT", "1"},
        {"MODULE_EXIT", "2"},
        {"CLASS_INIT", "3"},
        {"CLASS_EXIT", "4"},
        {"INSTANCE_INIT", "5"},
        {"INSTANCE_EXIT", "6"},
        {"FRAME_INIT", "7"},
        {"FRAME_EXIT", "8"},
        {"PRIMITIVE_INIT", "9"},
        {"PRIMITIVE_EXIT", "10"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(body_text(*stdlib, e.first), e.second) << e.first;
    EXPECT_EQ(stdlib->size(), sizeof(expected) / sizeof(expected[0]));
}

// Several threads may ask for the standard library at once, and all must get the same table, not
// one each. The declarations differ: every call returns a copy, and each thread deletes its own.
TEST_F(Front12, FirstUsersOnSeveralThreadsShareOneStandardLibrary)
{
    const int count = 4;
    const Symbols* seen[count] = {};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own element of the array, which is read after all joins, so no lock is
    // needed.
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = mod_front12->get_stdlib_preprocessor_symbols();
            St_node* copy = mod_front12->get_stdlib_decls();
            if (copy)
                copy->delete_tree();
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (int i = 1; i < count; ++i)
        EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(seen[0]->count("PI"), 1u);
}

// Two calls give separate trees with equal content, so a caller may change or delete its own. The
// nodes carry line -1 and no file, which keeps them apart from nodes of user text. The 97 aliases
// take indices 0 to 96, so the function is child 97.
TEST_F(Front12, StandardLibraryDeclarations)
{
    Tree_owner first(mod_front12->get_stdlib_decls());
    Tree_owner second(mod_front12->get_stdlib_decls());
    ASSERT_NE(first.node, nullptr);
    ASSERT_NE(second.node, nullptr);
    EXPECT_NE(first.node, second.node);
    EXPECT_EQ(first.node->get_node_type(), St_node::DECLARATION_LIST);
    // 97 type aliases and the illumination function.
    EXPECT_EQ(first.node->get_child_count(), 98);
    EXPECT_TRUE(St_node::compare_tree(first.node, second.node));
    St_node::Iterator it(first.node);
    for (it.to_first(); !it.at_end(); it.to_next()) {
        EXPECT_EQ(it->get_line(), -1);
        EXPECT_EQ(it->get_file(), nullptr);
    }
    EXPECT_EQ(first.node->get_child(0)->get_node_type(), St_node::TYPEDEF);
    EXPECT_EQ(first.node->get_child(97)->get_node_type(), St_node::FUNCTION_DECLARATION);
}

// Looks at the library's source text, where the tree test above looks at the parsed result. The
// count of 97 here has to agree with the aliases there, so a new alias means changing both tests.
TEST_F(Front12, StandardLibraryTypeNames)
{
    const std::string text(QV::FRONT12::kvd_stdlib);
    const char* lines[] = {
        "typedef float Scalar;",
        "typedef float4x4 Matrix4x4;",
        "typedef textureCUBE Texture_cube;",
        "typedef Texture1D_sampler_float Texture_sampler_1d_scalar;",
        "typedef TextureCUBE_sampler_float4 Texture_sampler_cube_vector4;",
        "typedef Texture2D_sampler_double3 Texture_sampler_2d_double3;",
        "typedef TextureCUBE_sampler_spectrum Texture_sampler_cube_spectrum;",
        "float4 illumination(float NdotL, float NdotH, float m);",
    };
    for (const char* line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    size_t count = 0;
    // Each search resumes one character after the last match, so that it finds the next alias and
    // not the same one again.
    for (size_t at = text.find("typedef "); at != std::string::npos; at = text.find("typedef ", at + 1))
        ++count;
    EXPECT_EQ(count, 97u);
    EXPECT_LT(text.find("typedef float Scalar;"), text.find("typedef float2 Vector2;"));
    EXPECT_LT(text.find("Texture_sampler_cube_vector4;"), text.find("Texture_sampler_1d_half;"));
    EXPECT_LT(text.find("Texture_sampler_cube_double4;"), text.find("Texture_sampler_1d_float;"));
}

// A successful read returns a new[] buffer that the caller deletes, with a zero byte after the
// content, and stores the full path. A failed read returns null and leaves the path string as it
// was.
TEST_F(Front12, ReadSourceFile)
{
    Scratch_dir dir("read_source_file");
    // The explicit length keeps the zero byte inside the file. The content must come back whole,
    // so it can't be measured or copied as a C string.
    std::string path = dir.write("lib/Shade.kvd", std::string("ab\0cd", 5));
    std::string found = "unchanged";
    EXPECT_EQ(mod_front12->read_source_file("missing.kvd", &found), nullptr);
    EXPECT_EQ(found, "unchanged");
    EXPECT_EQ(mod_front12->read_source_file("", &found), nullptr);

    // No search path is set yet, so this read works through the full path alone. The next ones use
    // bare names, which need the path set below.
    char* text = mod_front12->read_source_file(path.c_str(), &found);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(found, path);
    EXPECT_EQ(std::string(text, 5), std::string("ab\0cd", 5));
    EXPECT_EQ(text[5], '\0');
    delete[] text;

    ASSERT_TRUE(use_shader_path_in(dir));
    text = mod_front12->read_source_file("Shade.kvd", &found);
    ASSERT_NE(text, nullptr);
    delete[] text;
    EXPECT_EQ(found, path);
    // A name whose first letter is in upper case also finds the file spelled in lower case.
    std::string lower = dir.write("lib/lower.kvd", "l");
    text = mod_front12->read_source_file("Lower.kvd", &found);
    ASSERT_NE(text, nullptr);
    delete[] text;
    EXPECT_EQ(found, lower);
    // The change of case goes one way: "Lower.kvd" finds lower.kvd, but "shade.kvd" doesn't find
    // Shade.kvd. This relies on a file system that tells upper from lower case.
    EXPECT_EQ(mod_front12->read_source_file("shade.kvd", nullptr), nullptr);
    // The lower-case spelling is looked for along the search path only, never as it stands.
    dir.write("low.kvd", "l");
    // Called this way, getcwd allocates the string with malloc, so it is released with free,
    // unlike the buffers of the module.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // low.kvd lies beside "lib", so only the working directory can lead to it. Its exact name is
    // found there; "Low.kvd" is not, because the lower-case form is tried in "lib" alone.
    char* direct = mod_front12->read_source_file("low.kvd", nullptr);
    char* lowered = mod_front12->read_source_file("Low.kvd", nullptr);
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and before the scratch directory goes away.
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    EXPECT_NE(direct, nullptr);
    EXPECT_EQ(lowered, nullptr);
    delete[] direct;
    delete[] lowered;
}

// The include stands at the start of a line and is handled by the preprocessor. Its macro must be
// visible to the #ifdef that follows: i comes from the file and j from the guarded line, which
// makes two declarations. The dependency is the path found, not the name written.
TEST_F(Front12, IncludesThroughThePreprocessorUseTheShaderPath)
{
    Scratch_dir dir("module_include");
    std::string inc = dir.write("lib/inc.kvd", "#define FROM_INC 1\nint i;\n");
    ASSERT_TRUE(use_shader_path_in(dir));
    std::set<std::string> dependencies;
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("#include <inc.kvd>\n#ifdef FROM_INC\nint j;\n#endif\n", &errors,
                          nullptr, &dependencies));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    EXPECT_EQ(tree.node->get_child_count(), 2);
    EXPECT_EQ(dependencies, (std::set<std::string>{inc}));
}

// An include after a declaration on the same line goes through the parser. Its declarations and
// macros still reach the including text: a, k, l and b make four, and the size of b uses FROM_DECL
// from the file.
TEST_F(Front12, IncludeReachingTheParser)
{
    Scratch_dir dir("parser_include");
    std::string inc = dir.write("lib/decl.kvd", "#define FROM_DECL 3\nint k;\nint l;\n");
    ASSERT_TRUE(use_shader_path_in(dir));

    std::set<std::string> dependencies;
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a; #include <decl.kvd>\nint b[FROM_DECL];\n", &errors, nullptr,
                          &dependencies));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    EXPECT_EQ(tree.node->get_child_count(), 4);
    EXPECT_EQ(dependencies, (std::set<std::string>{inc}));

    // stdlib.kvd is never included a second time, whatever the disk holds.
    Tree_owner stdlib(parse("int a; #include <stdlib.kvd>\n", &errors));
    ASSERT_NE(stdlib.node, nullptr);
    EXPECT_EQ(stdlib.node->get_child_count(), 1);
    EXPECT_TRUE(capture.contains("Explicit inclusion of stdlib.kvd will be ignored(stdlib.kvd is "
                            "automatically included)."));

    dependencies.clear();
    // The blank before the bracket is part of the name, so this isn't the name that is skipped,
    // and no such file exists. A file that can't be opened fails the whole parse on this road, and
    // an empty path is recorded as the dependency.
    Tree_owner missing(parse("int a; #include <stdlib.kvd >\n", &errors, nullptr, &dependencies));
    EXPECT_EQ(missing.node, nullptr);
    EXPECT_EQ(texts(errors), (std::vector<std::string>{"failed to open file: 'stdlib.kvd '"}));
    EXPECT_EQ(dependencies, (std::set<std::string>{""}));
}

// A file included by the parser has a parse of its own. When that fails, its messages go to the
// log, its declarations are dropped, and the outer parse still succeeds with its one declaration
// and without telling the caller's list.
TEST_F(Front12, ErrorsInAFileIncludedByTheParserAreLogged)
{
    Scratch_dir dir("parser_include_errors");
    dir.write("lib/broken.kvd", "int ;\n");
    ASSERT_TRUE(use_shader_path_in(dir));
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a; #include <broken.kvd>\n", &errors));
    ASSERT_NE(tree.node, nullptr);
    EXPECT_EQ(tree.node->get_child_count(), 1);
    bool logged = false;
    // Only the last three digits of the message code are compared, together with the module and
    // the start of the text, which must name the included file and not "t.kvd".
    for (const Log_line& l : capture.lines)
        logged = logged || (l.module == 116 && l.code % 1000 == 4 &&
                            l.text.find("broken.kvd:1: error: ") == 0);
    EXPECT_TRUE(logged);
}

// self.kvd fails in its own parse when it reaches itself, so its "int s;" is lost and only "int
// m;" remains. The second pair mixes the roads: ping includes pong at the start of a line, pong
// includes ping after a declaration, and the cycle must be seen across both.
TEST_F(Front12, IncludeCycleThroughTheParserEndsWithAMessage)
{
    Scratch_dir dir("parser_include_cycle");
    dir.write("lib/self.kvd", "int s; #include <self.kvd>\n");
    dir.write("lib/ping.kvd", "#include <pong.kvd>\n");
    dir.write("lib/pong.kvd", "int p; #include <ping.kvd>\n");
    ASSERT_TRUE(use_shader_path_in(dir));
    std::vector<Compiler_error> errors;
    Tree_owner self(parse("int m; #include <self.kvd>\n", &errors));
    ASSERT_NE(self.node, nullptr);
    EXPECT_EQ(self.node->get_child_count(), 1);
    EXPECT_TRUE(capture.contains("self.kvd:1: error: recursive include of file 'self.kvd'"));

    Tree_owner pair(parse("int m; #include <ping.kvd>\n", &errors));
    ASSERT_NE(pair.node, nullptr);
    EXPECT_TRUE(capture.contains("ping.kvd:1: error: recursive include of file 'ping.kvd'"));
}

// One parse is bounded in what it reads, over its own text and every file it includes by
// either road: a text too large for a parse gets a message, never an out-of-memory end.
TEST_F(Front12, WhatOneParseReadsIsBounded)
{
    std::vector<Compiler_error> errors;
    const std::string huge = "float f() { return " + std::string(5u << 20, '1') + "; }\n";
    Tree_owner tree(parse(huge.c_str(), &errors));
    EXPECT_EQ(tree.node, nullptr);
    EXPECT_EQ(texts(errors),
              (std::vector<std::string>{
                  "t.kvd:0: error: source of 5242903 bytes: one parse reads at most 4194304"}));

    // Files that include the next one twice through the parser, each in a parse of its own.
    Scratch_dir dir("parser_include_fan_out");
    // Every file includes the next one twice, so the number of reads doubles per level: read in
    // full, h0 to h21 would be opened 4194303 times. The files are tiny, so the limit on their
    // number has to stop this, not the limit on bytes. It counts over all nested parses together.
    for (int i = 0; i < 21; ++i) {
        const std::string next = "int v; #include <h" + std::to_string(i + 1) + ".kvd>\n";
        dir.write("lib/h" + std::to_string(i) + ".kvd", next + next);
    }
    dir.write("lib/h21.kvd", "int w;\n");
    ASSERT_TRUE(use_shader_path_in(dir));
    // Whether a tree comes back is left open, and the owner accepts both. The message is matched
    // only up to "'h", since the test doesn't fix which file meets the limit.
    Tree_owner fan(parse("int m; #include <h0.kvd>\n", &errors));
    EXPECT_TRUE(capture.contains("more than 4096 included files in one parse at 'h"));
}

// Many editors end a file without a line end, also after a line comment.
TEST_F(Front12, LineCommentOnTheLastLineWithoutLineEnd)
{
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a; // the end", &errors));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    EXPECT_EQ(tree.node->get_child_count(), 1);
}

} // namespace

namespace {

// Long macro chains and deep conditions on small thread stacks: the parse either succeeds or
// ends with one message about the nesting, and never runs off the end of the stack.
TEST_F(Front12, DeepExpansionsOnSmallStacksEndWithAMessage)
{
    // Carries the input to the thread and the result back. It lives on the stack of the test, so
    // the thread has to be joined before the job is read or goes out of scope.
    struct Job {
        std::string text;
        std::vector<Compiler_error> errors;
        St_node* root = nullptr;
    };
    // M0 leads to M1 and so on to M199, which gives x: 200 replacements, each nested in the one
    // before. The second text adds 300 levels of parentheses around the same chain, so that both
    // kinds of depth add up.
    std::string chain;
    for (int i = 0; i < 199; ++i)
        chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    chain += "#define M199 x\n";
    const std::string texts[] = {
        chain + "int y = M0;\n",
        chain + "void main() { y = " + std::string(300, '(') + "M0" + std::string(300, ')') + "; }",
        "#if " + std::string(1400, '-') + "1\nint y;\n#endif\n",
        "#if " + std::string(600, '!') + "1\nint y;\n#endif\n",
    };
    for (const std::string& text : texts) {
        // Every text runs on every stack size. A tree is a valid outcome for each pair, so the
        // test pins down how a parse may fail, not the depth at which it does.
        for (size_t kib : {192, 256, 512, 2048}) {
            Job job;
            job.text = text;
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, kib * 1024);
            pthread_t thread;
            // The lambda captures nothing, so that it converts to the plain function pointer
            // pthread_create takes. The job travels through the void pointer instead.
            ASSERT_EQ(pthread_create(
                          &thread, &attributes,
                          [](void* data) -> void* {
                              Job* j = static_cast<Job*>(data);
                              j->root = mod_front12->parse(j->text.c_str(), "t.kvd", nullptr,
                                                           &j->errors, nullptr, nullptr);
                              return nullptr;
                          },
                          &job),
                      0);
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attributes);
            if (job.root) {
                EXPECT_TRUE(job.errors.empty()) << kib;
                job.root->delete_tree();
                continue;
            }
            // Running short of depth must give exactly one message, not one for every level that
            // is unwound.
            ASSERT_EQ(job.errors.size(), 1u) << kib << " " << text.substr(0, 40);
            const std::string message = message_text(job.errors[0]);
            EXPECT_TRUE(message.find("nest") != std::string::npos ||
                        message.find("error evaluating macro expression") != std::string::npos)
                << kib << " " << message;
        }
    }
}

} // namespace

namespace {

// Graph-generated code nests one level per chained node: a thousand levels of parentheses or
// blocks parse wherever the parse is asked for, and deeper text ends with the nesting message.
TEST_F(Front12, ThousandLevelsParseOnEveryThread)
{
    std::string blocks = "void main() ";
    for (int i = 0; i < 1000; ++i)
        blocks += "{ ";
    blocks += "x = 1;" + std::string(1000, '}');
    // Each level opens a block and an if, two nested statements for one brace. The if takes the
    // next block as its statement, so 1000 closing braces are enough.
    std::string guarded = "void main() ";
    for (int i = 0; i < 1000; ++i)
        guarded += "{ if (a) ";
    guarded += "x = 1;" + std::string(1000, '}');
    const std::string deep[] = {
        "void main() { x = " + std::string(1000, '(') + "1" + std::string(1000, ')') + "; }",
        blocks,
        guarded,
    };
    // Thirty times the depth that has to work. It must be refused on every thread, also on the
    // test's own, so the outcome doesn't hang on how much stack the caller has.
    const std::string too_deep =
        "void main() { x = " + std::string(30000, '(') + "1" + std::string(30000, ')') + "; }";
    struct Job {
        const std::string* text;
        std::vector<Compiler_error> errors;
        St_node* root = nullptr;
    };
    auto run = [](Job* job) {
        job->root = mod_front12->parse(job->text->c_str(), "t.kvd", nullptr, &job->errors,
                                       nullptr, nullptr);
    };
    // 0 stands for the test's own thread; the other values are the stack size of a new thread in
    // KiB. At 192 the thousand levels must still parse, where the macro test above would accept a
    // message.
    for (size_t kib : {0, 192, 1024}) {
        for (const std::string* text : {&deep[0], &deep[1], &deep[2], &too_deep}) {
            Job job;
            job.text = text;
            if (kib == 0) {
                run(&job);
            } else {
                pthread_attr_t attributes;
                pthread_attr_init(&attributes);
                pthread_attr_setstacksize(&attributes, kib * 1024);
                pthread_t thread;
                ASSERT_EQ(pthread_create(
                              &thread, &attributes,
                              [](void* data) -> void* {
                                  Job* j = static_cast<Job*>(data);
                                  j->root = mod_front12->parse(j->text->c_str(), "t.kvd",
                                                               nullptr, &j->errors, nullptr,
                                                               nullptr);
                                  return nullptr;
                              },
                              &job),
                          0);
                pthread_join(thread, nullptr);
                pthread_attr_destroy(&attributes);
            }
            // Takes the tree before the checks, so that a failed ASSERT below doesn't leak it. The
            // tree is deleted on the test's thread, whichever thread built it.
            Tree_owner owner(job.root);
            // Compares addresses, not contents: the loop runs over pointers to the strings
            // themselves, so this picks out the one text that must fail.
            if (text == &too_deep) {
                EXPECT_FALSE(job.root) << kib;
                ASSERT_EQ(job.errors.size(), 1u) << kib;
                EXPECT_NE(message_text(job.errors[0]).find("text nests too deeply to be parsed"),
                          std::string::npos)
                    << message_text(job.errors[0]);
            } else {
                EXPECT_TRUE(job.root) << kib << " " << text->substr(0, 30);
                EXPECT_TRUE(job.errors.empty()) << kib << " " << text->substr(0, 30);
            }
        }
    }
}

} // namespace

namespace {

// Every node, the root first, with its type, line and file.
std::vector<std::string> placed_nodes(const QV::SYNTAX_TREE::St_node* root)
{
    std::vector<std::string> out;
    // Walks with a list of its own instead of recursion, so tree depth costs no stack. The last
    // child pushed is taken first, so siblings come out from right to left: use the result for
    // checks on each node, not for source order.
    std::vector<const QV::SYNTAX_TREE::St_node*> pending{root};
    while (!pending.empty()) {
        const QV::SYNTAX_TREE::St_node* n = pending.back();
        pending.pop_back();
        out.push_back(std::to_string(n->get_node_type()) + "@" + std::to_string(n->get_line()) + ":" +
                      (n->get_file() ? n->get_file() : "-"));
        for (const QV::SYNTAX_TREE::St_node* c = n->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
    return out;
}

} // namespace

// The included function becomes the middle one of three declarations, and all its nodes must name
// helpers.kvd, not the file that asked for it.
TEST_F(Front12, NodesOfAnIncludedFileCarryThatFile)
{
    Scratch_dir dir("included_positions");
    dir.write("lib/helpers.kvd", "float twice(float v) {\n  float t = v * 2.0;\n  t = t + 1.0;\n  return t;\n}\n");
    ASSERT_TRUE(use_shader_path_in(dir));
    std::vector<Compiler_error> errors;
    Tree_owner tree(parse("int a;\n#include <helpers.kvd>\nint b;\n", &errors));
    ASSERT_NE(tree.node, nullptr) << (errors.empty() ? "" : message_text(errors[0]));
    ASSERT_EQ(tree.node->get_child_count(), 3);
    const QV::SYNTAX_TREE::St_node* function = tree.node->get_child(1);
    ASSERT_EQ(function->get_node_type(), QV::SYNTAX_TREE::St_node::FUNCTION_DEFINITION);
    // The declaration, the statement made of an expression and everything under them are
    // placed in the included file; its own line numbers count.
    for (const std::string& placed : placed_nodes(function))
        EXPECT_NE(placed.find(":helpers.kvd"), std::string::npos) << placed;
    const QV::SYNTAX_TREE::St_node* body = function->get_child(QV::SYNTAX_TREE::St_node::BLOCK);
    ASSERT_NE(body, nullptr);
    std::vector<int> lines;
    for (const QV::SYNTAX_TREE::St_node* s = body->get_first_child(); s; s = s->get_sibling())
        lines.push_back(s->get_line());
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4}));
    // The including file's own declarations keep their file.
    EXPECT_STREQ(tree.node->get_child(2)->get_file(), "t.kvd");
    EXPECT_EQ(tree.node->get_child(2)->get_line(), 3);
}
