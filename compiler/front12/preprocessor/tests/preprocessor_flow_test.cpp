/*
 * Checks what the preprocessor does with a token stream apart from evaluating conditions: dropping
 * blanks, joining strings, replacing escapes, obeying directives, skipping branches and reporting
 * errors with their positions. Most tests feed a text to preprocess() and compare the tokens,
 * joined by single blanks in text(), or the errors. The last tests call nextToken() on a
 * Token_list_source instead, which hands out prepared tokens and so reaches stream endings chosen
 * by the test. Errors end a run, but the tokens delivered before them stay in the Result.
 */
#include "preprocessor_test_support.h"

#include <gtest/gtest.h>

using namespace pp_test;

namespace {

TEST(PreprocessorFlow, BlanksAndLineEndsNeverReachTheParser)
{
    Result run = preprocess("int  a ;\n\tfloat\tb;\r\n");
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "int a ; float b ;");
    for (const Tok& t : run.tokens)
        EXPECT_NE(t.type, T::WS_);
    // The end token is kept in tokens as well, so token counts in these tests are one higher than
    // the text suggests.
    EXPECT_EQ(run.tokens.back().type, T::EOF_);
}

TEST(PreprocessorFlow, TokensKeepTheLexersPositions)
{
    Result run = preprocess("a\nbc d");
    ASSERT_EQ(run.tokens.size(), 4u);
    EXPECT_EQ(run.tokens[0].line, 1);
    EXPECT_EQ(run.tokens[0].column, 1);
    EXPECT_EQ(run.tokens[1].line, 2);
    // Columns count from 1 through the whole text and do not restart on a new line. In "a\nbc d"
    // the a is 1, the line end 2, "bc" starts at 3 and d is 6.
    EXPECT_EQ(run.tokens[1].column, 3);
    EXPECT_EQ(run.tokens[2].column, 6);
}

TEST(PreprocessorFlow, EmptyTextGivesTheEndOfInputAndKeepsGivingIt)
{
    std::istringstream in("");
    Korvid_lexer lexer(in);
    Korvid_preprocessor pp("t.kvd", &lexer);
    // Asking again after the end must be harmless: each further call gives the end token and adds
    // no error.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pp.nextToken()->getType(), T::EOF_);
    EXPECT_TRUE(pp.get_error_list()->empty());
}

TEST(PreprocessorFlow, AdjacentStringsAreJoined)
{
    // Blanks, line ends and comments between two strings do not stop the joining, but a token such
    // as x does. The inner quotes are dropped, so two empty strings give one empty string.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"ab\" \"cd\"", "\"abcd\""},
        {"\"ab\"\n\n  \"cd\"\t\"ef\"", "\"abcdef\""},
        {"\"ab\" /* comment */ \"cd\"", "\"abcd\""},
        {"\"ab\" // comment\n\"cd\"", "\"abcd\""},
        {"\"\" \"\"", "\"\""},
        {"\"a\" x \"b\"", "\"a\" x \"b\""},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        ASSERT_FALSE(run.failed) << c.text;
        EXPECT_EQ(run.text(), c.expected) << c.text;
    }
}

TEST(PreprocessorFlow, JoinedStringIsOneStringConstantAtTheFirstPosition)
{
    // The join is known to be complete when y has been read, so y must be kept and delivered next.
    // The four tokens are x, the joined string, y and the end.
    Result run = preprocess("x \"ab\"\n\"cd\" y");
    ASSERT_EQ(run.tokens.size(), 4u);
    EXPECT_EQ(run.tokens[1].type, T::STRING_CONSTANT);
    EXPECT_EQ(run.tokens[1].line, 1);
    EXPECT_EQ(run.tokens[1].column, 3);
    EXPECT_EQ(run.tokens[2].text, "y");
}

TEST(PreprocessorFlow, TabAndLineFeedEscapesBecomeCharacters)
{
    // Mind the two layers of escaping: \\t in this source is a backslash and a t in the tested
    // text, \t is a real tab. In the row with three backslashes before the t, the first two form
    // one escape and stay, and the third makes a tab with the t.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\"a\\tb\"", "\"a\tb\""},
        {"\"a\\nb\"", "\"a\nb\""},
        {"\"\\t\\n\\t\"", "\"\t\n\t\""},
        {"\"a\\t\" \"\\nb\"", "\"a\t\nb\""},
        // Every other escape is the parser's and stays as written.
        {"\"q\\\"q\"", "\"q\\\"q\""},
        {"\"a\\bc\"", "\"a\\bc\""},
        // An escaped backslash is one escape: the letter after it is an ordinary letter.
        {"\"C:\\\\tex\\\\new.png\"", "\"C:\\\\tex\\\\new.png\""},
        {"\"\\\\\\t\"", "\"\\\\\t\""},
        {"\"\\\\n\"", "\"\\\\n\""},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        ASSERT_FALSE(run.failed) << c.text;
        ASSERT_EQ(run.tokens.size(), 2u) << c.text;
        EXPECT_EQ(run.tokens[0].text, c.expected) << c.text;
    }
}

TEST(PreprocessorFlow, DirectiveErrorsNameTheirToken)
{
    struct Case {
        const char* text;
        const char* message;
        int line;
        int start; // offsets count from 0, as the nodes' do
        int end;
    } cases[] = {
        {"#else\n", "t.kvd:1: error: unexpected #else or #elif", 1, 0, 1},
        {"a\n #elif 1\n", "t.kvd:2: error: unexpected #else or #elif", 2, 3, 4},
        {"#endif\n", "t.kvd:1: error: unexpected #endif", 1, 1, 6},
        {"# include <x.kvd>\n", "t.kvd:1: error: unknown preprocessor directive \"include\"", 1, 2, 9},
        {"#pragma once\n", "t.kvd:1: error: unknown preprocessor directive \"pragma\"", 1, 1, 7},
        {"#Define X\n", "t.kvd:1: error: unknown preprocessor directive \"Define\"", 1, 1, 7},
        {"#if 0\n", "t.kvd:2: error: preprocessor encountered an unexpected end of file", 2, 6, 6},
        {"#if 1\n#else\nx\n", "t.kvd:4: error: preprocessor encountered an unexpected end of file", 4, 14, 14},
        {"#ifdef X\n#if 1\n#endif\n", "t.kvd:4: error: preprocessor encountered an unexpected end of file", 4, 22, 22},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        EXPECT_TRUE(run.failed) << c.text;
        // Exactly one message is required before the first one is indexed below.
        ASSERT_EQ(run.messages.size(), 1u) << c.text;
        EXPECT_EQ(run.messages[0], c.message) << c.text;
        EXPECT_EQ(run.errors[0].line, c.line) << c.text;
        EXPECT_EQ(run.errors[0].start_offset, c.start) << c.text;
        EXPECT_EQ(run.errors[0].end_offset, c.end) << c.text;
        EXPECT_STREQ(run.errors[0].file, "t.kvd") << c.text;
    }
}

TEST(PreprocessorFlow, DirectiveWordsAreMatchedExactly)
{
    // A known word is not enough for a directive to be carried out: "include" has its own value
    // here, yet "# include" with a blank is reported as unknown in the test above.
    EXPECT_EQ(Korvid_preprocessor::get_directive("define"), Korvid_preprocessor::DIRECTIVE_DEFINE);
    EXPECT_EQ(Korvid_preprocessor::get_directive("undef"), Korvid_preprocessor::DIRECTIVE_UNDEF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("if"), Korvid_preprocessor::DIRECTIVE_IF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("ifdef"), Korvid_preprocessor::DIRECTIVE_IFDEF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("ifndef"), Korvid_preprocessor::DIRECTIVE_IFNDEF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("else"), Korvid_preprocessor::DIRECTIVE_ELSE);
    EXPECT_EQ(Korvid_preprocessor::get_directive("elif"), Korvid_preprocessor::DIRECTIVE_ELIF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("endif"), Korvid_preprocessor::DIRECTIVE_ENDIF);
    EXPECT_EQ(Korvid_preprocessor::get_directive("include"), Korvid_preprocessor::DIRECTIVE_INCLUDE);
    EXPECT_EQ(Korvid_preprocessor::get_directive("import"), Korvid_preprocessor::DIRECTIVE_IMPORT);
    EXPECT_EQ(Korvid_preprocessor::get_directive("version"), Korvid_preprocessor::DIRECTIVE_VERSION);
    // Case counts, and blanks are not trimmed, so callers must pass the bare word.
    EXPECT_EQ(Korvid_preprocessor::get_directive("ENDIF"), Korvid_preprocessor::DIRECTIVE_NONE);
    EXPECT_EQ(Korvid_preprocessor::get_directive("endif "), Korvid_preprocessor::DIRECTIVE_NONE);
    EXPECT_EQ(Korvid_preprocessor::get_directive(""), Korvid_preprocessor::DIRECTIVE_NONE);
}

TEST(PreprocessorFlow, PoundAfterOtherTokensOfItsLineIsAnOrdinaryToken)
{
    // The same sign is an ordinary token in the first line and starts a directive in the second;
    // what decides is whether it is the first token of its line.
    Result run = preprocess("a # b\n#define X 1\nX\n");
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "a # b 1");
    EXPECT_EQ(run.tokens[1].type, T::POUND);
}

TEST(PreprocessorFlow, BlanksBetweenPoundAndTheWordAreAllowed)
{
    Result run = preprocess("#  define X 2\n#\tifdef X\nX\n# endif\n");
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "2");
}

TEST(PreprocessorFlow, TokensLeftOnADirectivesLineFormALineOfTheirOwn)
{
    // After #ifdef B, the second B is expanded to 2, and the pound behind it is no longer first on
    // its line, so "# endif" comes out as plain tokens. The conditional therefore stays open to
    // the end, which is no error for a taken branch.
    Result run = preprocess("#define A 1\n#define B 2\n#undef A B\n#ifdef B B #endif\n");
    ASSERT_FALSE(run.failed) << run.message();
    // undef takes one name; the second is passed on (and expanded) as a line of its own.
    EXPECT_EQ(run.text(), "2 2 # endif");
    EXPECT_EQ(body_text(run.symbols, "A"), "<undefined>");
}

TEST(PreprocessorFlow, VersionAndImportTokensArePassedOn)
{
    // Each of these directives arrives as one token with its whole text. The imported file does
    // not exist, and the run still succeeds, so it is not opened here.
    Result run = preprocess("#version 1.1\n#import <missing_module.kvd>\nint a;\n");
    ASSERT_FALSE(run.failed) << run.message();
    ASSERT_GE(run.tokens.size(), 3u);
    EXPECT_EQ(run.tokens[0].type, T::VERSION);
    EXPECT_EQ(run.tokens[0].text, "#version 1.1");
    EXPECT_EQ(run.tokens[1].type, T::IMPORT);
    EXPECT_EQ(run.tokens[1].text, "#import <missing_module.kvd>");
    EXPECT_EQ(run.text(), "#version 1.1 #import <missing_module.kvd> int a ;");
}

TEST(PreprocessorFlow, ConditionalBranches)
{
    // At most one branch of a conditional is delivered, the first whose condition holds. The
    // undefined_name row would fail if that condition were evaluated, so a clean run is part of
    // what it checks.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"#ifdef X\na\n#endif\nb\n", "b"},
        {"#ifndef X\na\n#endif\nb\n", "a b"},
        {"#define X\n#ifdef X\na\n#else\nb\n#endif\n", "a"},
        {"#ifdef X\na\n#else\nb\n#endif\n", "b"},
        {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", "b"},
        {"#if 0\na\n#elif 0\nb\n#else\nd\n#endif\n", "d"},
        {"#if 0\na\n#elif 0\nb\n#endif\ne\n", "e"},
        // Nested conditionals inside a false block are skipped with it.
        {"#if 0\n#if 1\na\n#endif\nb\n#else\nc\n#endif\n", "c"},
        {"#if 0\n#ifdef X\n#else\n#endif\n#elif 1\nc\n#endif\n", "c"},
        // After a taken branch, elif ends it without evaluating its condition.
        {"#if 1\na\n#elif undefined_name\nb\n#endif\nc\n", "a c"},
        // ... and so do the branches after it, an else of a nested conditional among them.
        {"#if 1\na\n#elif 1\nb\n#else\n#if 0\n#else\nc\n#endif\nd\n#endif\ne\n", "a e"},
        // The skipped part of a taken branch may hold any directive and the keyword if.
        {"#if 1\na\n#else\n#define Y 1\nif (x) y;\n#if 1\n#endif\n#endif\nz\n", "a z"},
        // Skipped text is neither expanded nor included, and unknown words are ignored there.
        {"#if 0\n#include <no_such_file.kvd>\n#pragma x\n#bogus\n#endif\nk\n", "k"},
        // A taken branch still open at the end of the text is not reported.
        {"#if 1\na\n", "a"},
    };
    for (const Case& c : cases) {
        Result run = preprocess(c.text);
        ASSERT_FALSE(run.failed) << c.text << ": " << run.message();
        EXPECT_EQ(run.text(), c.expected) << c.text;
    }
}

TEST(PreprocessorFlow, DefineInsideASkippedBranchDefinesNothing)
{
    Result run = preprocess("#if 0\n#define X 1\n#endif\n#ifdef X\nyes\n#endif\n");
    ASSERT_FALSE(run.failed);
    EXPECT_EQ(run.text(), "");
    // Looks into the symbol table as well, so that the result does not rest on #ifdef alone.
    EXPECT_EQ(run.symbols.count("X"), 0u);
}

// Large enough that handling each level with a nested call would need megabytes of stack.
const int deep_nesting = 100000;

TEST(PreprocessorFlow, DeeplyNestedTakenConditionalsNeitherRecurseNorFail)
{
    std::string text;
    for (int i = 0; i < deep_nesting; ++i)
        text += "#ifndef X\n";
    text += "deep\n";
    for (int i = 0; i < deep_nesting; ++i)
        text += "#endif\n";
    Result run = preprocess(text + "after\n#endif\n");
    ASSERT_TRUE(run.failed);
    EXPECT_EQ(run.text(), "deep after");
    EXPECT_EQ(run.message(), "t.kvd:200003: error: unexpected #endif");
}

TEST(PreprocessorFlow, DeeplyNestedSkippedConditionalsNeitherRecurseNorFail)
{
    // Only the outer condition is false by evaluation; the levels inside are merely counted. The
    // count must return to zero before the last #endif ends the skipping, or "after" would be lost
    // or an #endif reported as unexpected.
    std::string text = "#if 0\n";
    for (int i = 0; i < deep_nesting; ++i)
        text += "#ifdef X\n";
    text += "deep\n";
    for (int i = 0; i < deep_nesting; ++i)
        text += "#endif\n";
    Result run = preprocess(text + "#endif\nafter\n");
    ASSERT_FALSE(run.failed) << run.message();
    EXPECT_EQ(run.text(), "after");
}

TEST(PreprocessorFlow, LexerErrorsPassThroughAsTokenStreamExceptions)
{
    // A failure in the lexer is kept apart from the preprocessor's own errors: the run fails, but
    // no message is listed.
    Result run = preprocess("a\n\"unterminated\n");
    EXPECT_TRUE(run.failed);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_FALSE(run.lexer_error.empty());
}

// A token source that ends with an empty handle instead of an end-of-input token.
class Token_list_source : public antlr::TokenStream {
public:
    explicit Token_list_source(std::vector<antlr::RefToken> tokens) : m_tokens(std::move(tokens)) {}
    antlr::RefToken nextToken() override
    {
        ++requests;
        if (m_next < m_tokens.size())
            return m_tokens[m_next++];
        // A default RefToken is a null handle. It is returned on every call past the end, so the
        // preprocessor has to make its own end token.
        return antlr::RefToken();
    }
    // Counts the calls past the end too, which lets a test see whether the source was asked again.
    int requests = 0;

private:
    std::vector<antlr::RefToken> m_tokens;
    size_t m_next = 0;
};

antlr::RefToken token(int type, const char* text, int line, int column)
{
    // The token is reference counted: the RefToken returned below takes it over, so nobody deletes
    // it.
    antlr::CommonToken* t = new antlr::CommonToken(type, text);
    t->setLine(line);
    t->setColumn(column);
    return antlr::RefToken(t);
}

TEST(PreprocessorFlow, SourceWithoutEndTokenEndsAndIsNotAskedAgain)
{
    Token_list_source source({token(T::IDENTIFIER, "a", 1, 1), token(T::WS_, " ", 1, 2),
                              token(T::IDENTIFIER, "b", 1, 3)});
    Korvid_preprocessor pp(nullptr, &source);
    EXPECT_EQ(pp.nextToken()->getText(), "a");
    EXPECT_EQ(pp.nextToken()->getText(), "b");
    EXPECT_EQ(pp.nextToken()->getType(), T::EOF_);
    // Compared with the count after one more call instead of a fixed number, so the test does not
    // depend on how far the preprocessor reads ahead.
    int asked = source.requests;
    EXPECT_EQ(pp.nextToken()->getType(), T::EOF_);
    EXPECT_EQ(source.requests, asked);
}

TEST(PreprocessorFlow, InvalidTypeTokenEndsTheSource)
{
    // Type 0 is ANTLR's invalid type. It ends the stream like an end token and is given again on
    // later calls, so the identifier after it must not appear.
    Token_list_source source({token(T::IDENTIFIER, "a", 1, 1), token(0, "", 1, 2),
                              token(T::IDENTIFIER, "never", 1, 3)});
    Korvid_preprocessor pp("t.kvd", &source);
    EXPECT_EQ(pp.nextToken()->getText(), "a");
    EXPECT_EQ(pp.nextToken()->getType(), 0);
    EXPECT_EQ(pp.nextToken()->getType(), 0);
}

TEST(PreprocessorFlow, NullFileNameIsStoredAsEmptyName)
{
    // The line in the error comes from the tokens, here 3, as there is no text to count lines in.
    Token_list_source source({token(T::POUND, "#", 3, 1), token(T::IDENTIFIER, "endif", 3, 2)});
    Korvid_preprocessor pp(nullptr, &source);
    EXPECT_THROW(pp.nextToken(), Korvid_preprocessor::PreprocessorException);
    ASSERT_EQ(pp.get_error_list()->size(), 1u);
    // EXPECT_STREQ tells a null pointer from an empty string, so this requires a real, empty name.
    // The message then starts directly with the colon.
    EXPECT_STREQ((*pp.get_error_list())[0].file, "");
    EXPECT_EQ(message_text((*pp.get_error_list())[0]), ":3: error: unexpected #endif");
}

} // namespace
