#include "preprocessor_test_support.h"

#include <gtest/gtest.h>

using namespace pp_test;

namespace {

TEST(PreprocessorMacros, Expansions)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"#define X 1\nX\n", "1"},
        {"#define X\nX a\n", "a"},
        {"#define X a b c\nX X\n", "a b c a b c"},
        {"#define ADD(a, b) a + b\nADD(1, 2)\n", "1 + 2"},
        {"#define F(x) (x * x)\nF(y + 1)\n", "( y + 1 * y + 1 )"},
        // A blank before "(" makes an object-like macro whose body starts with "(".
        {"#define G (x) x\nG\n", "( x ) x"},
        // An empty parameter list makes no parameters: the macro behaves as object-like.
        {"#define H() h\nH\n", "h"},
        // A parameter whose argument is empty stays in the expansion as its own name.
        {"#define F(x) [x]\nF()\n", "[ x ]"},
        // Arguments may span lines.
        {"#define F(a, b) a b\nF(1\n,\n2)\n", "1 2"},
        // Macros in bodies and in arguments are expanded in turn.
        {"#define A B\n#define B 7\nA\n", "7"},
        {"#define ID(x) x\n#define V 5\nID(V)\n", "5"},
        // A macro whose body is its own name expands once.
        {"#define S S\nS\n", "S"},
        {"#define P Q\n#define Q P\nP Q\n", "P Q"},
        {"#define F(x) F(x)\nF(1)\n", "F ( 1 )"},
        // A function-like macro named in a body takes its arguments from the rest of the body.
        // Parameters are replaced before the body is read again, also in argument lists.
        {"#define F(x) <x>\n#define G(y) F(y)\nG(4)\n", "< 4 >"},
        {"#define MUL(a, b) a * b\n#define SQ(x) MUL(x, x)\nSQ(3)\n", "3 * 3"},
        // Arguments do not nest: the first "," or ")" ends one.
        {"#define F(a) [a]\nF((1)\n", "[ ( 1 ]"},
        // A backslash continues the body on the next line.
        {"#define X a \\\n b \\\n c\nd\nX\n", "d a b c"},
        // A define on the last line without a line end ends at the end of input.
        {"a\n#define X 9", "a"},
        // Undefining an unknown name is no error.
        {"#undef NOPE\nz\n", "z"},
        {"#define X 1\n#undef X\n#define X 2\nX\n", "2"},
        // Strings in a body are joined before they are stored.
        {"#define S \"a\" \"b\"\nS\n", "\"ab\""},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        ASSERT_FALSE(run.failed) << c.text << ": " << run.message();
        EXPECT_EQ(run.text(), c.expected) << c.text;
    }
}

TEST(PreprocessorMacros, ExpandedTokensCarryTheMacroNamesPosition)
{
    Result run = preprocess("#define ADD(a, b) a + b\n  ADD(1,\n2)\n");
    ASSERT_FALSE(run.failed) << run.message();
    ASSERT_EQ(run.tokens.size(), 4u);
    const int types[] = {T::INT_CONSTANT, T::PLUS, T::INT_CONSTANT};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.tokens[i].type, types[i]);
        EXPECT_EQ(run.tokens[i].line, 2);
        EXPECT_EQ(run.tokens[i].column, 27);
    }
}

TEST(PreprocessorMacros, DefinitionsAreStoredAsWritten)
{
    Result run = preprocess("#define F(a, b, c) a b c\n#define O (a)\n#define E\n");
    ASSERT_FALSE(run.failed);
    ASSERT_EQ(run.symbols.count("F"), 1u);
    EXPECT_EQ(run.symbols["F"].parameters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(body_text(run.symbols, "F"), "a b c");
    EXPECT_TRUE(run.symbols["O"].parameters.empty());
    EXPECT_EQ(body_text(run.symbols, "O"), "( a )");
    EXPECT_EQ(body_text(run.symbols, "E"), "");
    for (const auto& entry : run.symbols)
        EXPECT_FALSE(entry.second.in_use);
}

TEST(PreprocessorMacros, Errors)
{
    struct Case {
        const char* text;
        const char* message;
        int line;
        int start; // from 0, as the nodes' offsets
    } cases[] = {
        {"#define F(x) x\nF(1, 2)\n", "t.kvd:2: error: incorrect number of macro parameters", 2, 18},
        {"#define F(x, y) x\nF(1)\n", "t.kvd:2: error: incorrect number of macro parameters", 2, 21},
        {"#define F(x) x\nF ;\n", "t.kvd:2: error: incorrect number of macro parameters", 2, 17},
        {"#define F(x) x\nF\n", "t.kvd:3: error: incorrect number of macro parameters", 3, 17},
        {"#define F(x) x\nF(1\n", "t.kvd:3: error: preprocessor encountered an unexpected end of file", 3, 19},
        {"#define F(a b) a\n", "t.kvd:1: error: syntax error in macro definition", 1, 12},
        {"#define F(a,", "t.kvd:1: error: preprocessor encountered an unexpected end of file", 1, 12},
        {"#define F(", "t.kvd:1: error: preprocessor encountered an unexpected end of file", 1, 10},
        {"#define X 1\n#define X 1\n", "t.kvd:2: error: redefinition of preprocessor macro: X", 2, 20},
        {"#define 12 x\n", "t.kvd:1: error: invalid identifier: 12", 1, 8},
        {"#define \"s\" x\n", "t.kvd:1: error: invalid identifier: \"s\"", 1, 8},
        // A function-like macro at the end of another macro's body finds no argument list.
        {"#define F(x) x\n#define G F\nG (1)\n", "t.kvd:3: error: incorrect number of macro parameters", 3, 27},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        EXPECT_TRUE(run.failed) << c.text;
        ASSERT_EQ(run.messages.size(), 1u) << c.text;
        EXPECT_EQ(run.messages[0], c.message) << c.text;
        EXPECT_EQ(run.errors[0].line, c.line) << c.text;
        EXPECT_EQ(run.errors[0].start_offset, c.start) << c.text;
    }
}

TEST(PreprocessorMacros, FailedDefineLeavesItsPartialEntry)
{
    Result run = preprocess("#define F(a b) a\n");
    ASSERT_TRUE(run.failed);
    ASSERT_EQ(run.symbols.count("F"), 1u);
    EXPECT_EQ(run.symbols["F"].parameters, (std::vector<std::string>{"a"}));
}

TEST(PreprocessorMacros, ExpansionIsNotLeftMarkedInUseAfterAnError)
{
    Result run = preprocess("#define F(x) x\n#define G F\nG (1)\n");
    ASSERT_TRUE(run.failed);
    EXPECT_FALSE(run.symbols["G"].in_use);
}

TEST(PreprocessorMacros, ExponentialExpansionIsStoppedWithAMessage)
{
    std::string text = "#define M0 x x\n";
    for (int i = 1; i <= 40; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" +
                std::to_string(i - 1) + "\n";
    text += "M40\n";
    Result run = preprocess(text);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:42: error: expansion of macro M40 exceeds 100000 tokens");
}

TEST(PreprocessorMacros, ManyLargeExpansionsOnOneLineAreBoundedTogether)
{
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += " x";
    std::string line;
    for (int i = 0; i < 101; ++i)
        line += "K ";
    Result run = preprocess("#define K" + body + "\n" + line + "\nK\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:2: error: expansion of macro K exceeds 100000 tokens");
    // One line of a hundred such expansions is fine, and every line has its own budget.
    std::string lines;
    for (int i = 0; i < 3; ++i)
        lines += line.substr(2) + "\n";
    Result ok = preprocess("#define K" + body + "\n" + lines);
    ASSERT_FALSE(ok.failed) << ok.message();
    EXPECT_EQ(ok.tokens.size(), 300001u);
}

TEST(PreprocessorMacros, LongChainsOfMacrosAreStoppedWithAMessage)
{
    std::string text;
    const int count = 5000;
    for (int i = 0; i < count; ++i)
        text += "#define C" + std::to_string(i) + " C" + std::to_string(i + 1) + "\n";
    text += "C0\n";
    Result run = preprocess(text);
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(),
              "t.kvd:5001: error: expansion of macro C0 nested deeper than 200 macros");
    // A chain within the limit expands to its end.
    Result short_chain = preprocess("#define A1 A2\n#define A2 A3\n#define A3 end\nA1\n");
    EXPECT_EQ(short_chain.text(), "end");
}

TEST(PreprocessorMacros, ArgumentBlowUpIsBounded)
{
    std::string arg;
    for (int i = 0; i < 2000; ++i)
        arg += "y ";
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += " a";
    Result run = preprocess("#define F(a)" + body + "\nF(" + arg + ")\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.message(), "t.kvd:2: error: expansion of macro F exceeds 100000 tokens");
}

TEST(PreprocessorMacros, TableHandedInIsCopiedWithNewTokens)
{
    Symbols table;
    Result seed = preprocess("#define PI 3.14\n#define SQ(x) x * x\n#define GUARD\n");
    ASSERT_FALSE(seed.failed);
    table = seed.symbols;

    Options options;
    options.symbols = &table;
    Result run = preprocess("PI SQ(2)\n#ifdef GUARD\ng\n#endif\n", options);
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "3.14 2 * 2 g");

    // No token object of the table handed in is shared with the preprocessor's table.
    ASSERT_EQ(run.symbols.count("SQ"), 1u);
    ASSERT_EQ(table["SQ"].body.size(), run.symbols["SQ"].body.size());
    for (size_t i = 0; i < table["SQ"].body.size(); ++i) {
        const antlr::RefToken& a = table["SQ"].body[i];
        const antlr::RefToken& b = run.symbols["SQ"].body[i];
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->getType(), b->getType());
        EXPECT_EQ(a->getText(), b->getText());
        EXPECT_EQ(a->getLine(), b->getLine());
        EXPECT_EQ(a->getColumn(), b->getColumn());
    }
    EXPECT_EQ(run.symbols["SQ"].parameters, (std::vector<std::string>{"x"}));
}

TEST(PreprocessorMacros, TableHandedInDoesNotReplaceExistingEntries)
{
    std::istringstream in("");
    Korvid_lexer lexer(in);
    Korvid_preprocessor pp("t.kvd", &lexer);
    Symbols first;
    first["A"].body.push_back(antlr::RefToken(new antlr::CommonToken(T::IDENTIFIER, "one")));
    Symbols second;
    second["A"].body.push_back(antlr::RefToken(new antlr::CommonToken(T::IDENTIFIER, "two")));
    second["B"];
    pp.set_symbols(&first);
    pp.set_symbols(&second);
    pp.set_symbols(nullptr);
    Symbols result = pp.get_symbols();
    EXPECT_EQ(body_text(result, "A"), "one");
    EXPECT_EQ(body_text(result, "B"), "");
    EXPECT_EQ(result.size(), 2u);
}

TEST(PreprocessorMacros, TableHandedOutSharesTokensAndReflectsUndef)
{
    Symbols table;
    Result seed = preprocess("#define A 1\n#define B 2\n");
    table = seed.symbols;
    Options options;
    options.symbols = &table;
    Result run = preprocess("#undef A\n#define C 3\n", options);
    ASSERT_FALSE(run.failed);
    EXPECT_EQ(run.symbols.count("A"), 0u);
    EXPECT_EQ(body_text(run.symbols, "B"), "2");
    EXPECT_EQ(body_text(run.symbols, "C"), "3");
    // The table handed in is only read.
    EXPECT_EQ(body_text(table, "A"), "1");
    EXPECT_EQ(table.count("C"), 0u);

    std::istringstream in("");
    Korvid_lexer lexer(in);
    Korvid_preprocessor pp("t.kvd", &lexer);
    pp.set_symbols(&table);
    Symbols a = pp.get_symbols();
    Symbols b = pp.get_symbols();
    EXPECT_EQ(a["B"].body[0].get(), b["B"].body[0].get());
}

TEST(PreprocessorMacros, ExpansionDoesNotChangeTheDefinition)
{
    Result run = preprocess("#define D defined(X)\n#define X\n#if D\nyes\n#endif\n#undef X\n"
                         "#if D\nno\n#endif\n");
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "yes");
    EXPECT_EQ(body_text(run.symbols, "D"), "defined ( X )");
    EXPECT_EQ(run.symbols["D"].body[2]->getType(), T::IDENTIFIER);
}

} // namespace
