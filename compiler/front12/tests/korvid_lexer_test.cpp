/*
 * Checks how the Korvid lexer splits a text: token numbers and display names, token kinds and
 * texts, positions, and the wording of errors. The tests mostly hand a string to lex(), which
 * drains a fresh lexer into Token_info records, and compare what kinds() prints with a literal.
 * token_name() supplies the names for that from a parser kept for the whole run. A second helper,
 * lex_from_text(), reads one text by two routes, so that the shortcut for plain tokens is held to
 * the results of the generated rules.
 */
#include "compiler/front12/testing/korvid_test_support.h"

#include <gtest/gtest.h>

#include <antlr/TokenStreamRecognitionException.hpp>

#include "compiler/front12/front12_text_input.h"

using namespace korvid_test;
typedef Korvid_parserTokenTypes T;

namespace {

// The parser exists just to reach its name table. The four statics are built on the first call, in
// this order because each is constructed from the one before. A type must lie within 0..193: for
// 194 the table yields null, and kinds() would then build a std::string from a null pointer.
const char* token_name(int type)
{
    static std::istringstream in("");
    static Korvid_lexer lexer(in);
    static Without_blanks filtered(lexer);
    static Korvid_parser parser(filtered);
    return parser.getTokenName(type);
}

struct Token_info {
    int type;
    std::string text;
    int line;
    int column;
};

// All tokens up to EOF, or the error text the lexer ended with.
std::vector<Token_info> lex(const std::string& text, std::string* error = nullptr)
{
    std::istringstream in(text);
    Korvid_lexer lexer(in);
    // With a tab size of 1 a tab advances the column by one, like any other character, so a column
    // is a character's index in the text plus one. The library's own setting of 8 would make
    // columns depend on where a tab falls.
    lexer.setTabsize(1);
    std::vector<Token_info> tokens;
    try {
        for (;;) {
            antlr::RefToken t = lexer.nextToken();
            // The end must be recognised here, because the lexer goes on returning EOF tokens when
            // asked again and the loop has no other normal exit. The EOF token itself is left out
            // of the result.
            if (t->getType() == antlr::Token::EOF_TYPE)
                break;
            tokens.push_back({t->getType(), t->getText(), t->getLine(), t->getColumn()});
        }
    } catch (antlr::TokenStreamException& e) {
        // Tokens read before the error stay in the result either way. Without an error pointer a
        // lexer error fails the running test, so a caller that expects one has to pass the
        // pointer.
        if (error)
            *error = e.toString();
        else
            ADD_FAILURE() << "unexpected lexer error: " << e.toString();
    }
    return tokens;
}

// Joins NAME=text pairs with single spaces, so "v.x" gives "IDENTIFIER=v DOT=. IDENTIFIER=x".
// Token texts go in unescaped: a blank token prints as "WS_= " and the separator follows it, which
// is why the expected strings below have two spaces after WS_=.
std::string kinds(const std::vector<Token_info>& tokens)
{
    std::string s;
    for (const Token_info& t : tokens) {
        if (!s.empty())
            s += " ";
        s += std::string(token_name(t.type)) + "=" + t.text;
    }
    return s;
}

TEST(Korvid_vocabulary, display_names)
{
    std::istringstream in("");
    Korvid_lexer lexer(in);
    Without_blanks f(lexer);
    Korvid_parser parser(f);
    // Types run from 0 to 193, so the count is one more than the last type, CPPComment. Other
    // tests here use 194 as their loop bound and must change along with it.
    EXPECT_EQ(parser.getNumTokens(), 194);
    struct Case {
        int type;
        const char* name;
    } cases[] = {
        {0, "<0>"}, {1, "EOF"}, {2, "<2>"}, {3, "NULL_TREE_LOOKAHEAD"}, {4, "INCLUDE"},
        {7, "\"default\""}, {8, "';'"}, {11, "'::'"}, {12, "IDENTIFIER"}, {16, "\"float\""},
        {38, "\"textureCUBE\""}, {64, "\"double4x4\""}, {67, "STRING_CONSTANT"}, {93, "'&&'"},
        {100, "'%='"}, {104, "'~'"}, {107, "':'"}, {129, "DOT"}, {135, "DOUBLE_CONSTANT"},
        {165, "\"ambrel\""}, {184, "\"virtual\""}, {185, "WS_"}, {186, "'#'"},
        {187, "'\\\\'"}, {190, "Number"}, {193, "CPPComment"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(parser.getTokenName(c.type), c.name) << c.type;
    // One past the last type, and beyond it, the lookup answers null instead of reading outside
    // the table. The array itself carries a null at index 194, so code that walks it can stop
    // there.
    EXPECT_EQ(parser.getTokenName(194), nullptr);
    EXPECT_EQ(parser.getTokenName(195), nullptr);
    EXPECT_EQ(parser.getTokenNames()[194], nullptr);
}

TEST(Korvid_vocabulary, keyword_table)
{
    std::istringstream in("");
    Korvid_lexer lexer(in);
    EXPECT_TRUE(lexer.getCaseSensitiveLiterals());
    // Near misses sit beside real keywords. Case counts, so "Float" is an identifier while "float"
    // is type 16; "half4x4" is a keyword but "int2x2" is not; "include" without its '#' is a plain
    // name.
    struct Case {
        const char* text;
        int type;
    } cases[] = {
        {"float", 16}, {"Float", T::IDENTIFIER}, {"FLOAT", T::IDENTIFIER},
        {"texture2d", T::IDENTIFIER}, {"textureCUBE", 38}, {"ambrel", 165},
        {"scalar", T::IDENTIFIER}, {"color", T::IDENTIFIER}, {"include", T::IDENTIFIER},
        {"default", 7}, {"uniform", 9}, {"case", 128}, {"true", 136}, {"false", 137},
        {"auto", 138}, {"varying", 183}, {"half4x4", 51}, {"int2x2", T::IDENTIFIER},
        {"_x9", T::IDENTIFIER},
    };
    for (const Case& c : cases) {
        std::vector<Token_info> t = lex(c.text);
        ASSERT_EQ(t.size(), 1u) << c.text;
        EXPECT_EQ(t[0].type, c.type) << c.text;
    }
}

// The keyword map is a protected member of the library's scanner class, so a derived type is
// needed to read its size. The inherited constructors let it be built like the lexer itself.
struct Keyword_table_reader : Korvid_lexer {
    using Korvid_lexer::Korvid_lexer;
    size_t keyword_count() const { return literals.size(); }
};

TEST(Korvid_vocabulary, keyword_table_holds_every_keyword)
{
    std::istringstream empty("");
    Keyword_table_reader reader(empty);
    EXPECT_EQ(reader.keyword_count(), 134u);

    // The display names of keyword tokens are the keywords in double quotes.
    int keywords = 0;
    // Types 0 to 3 are the placeholders, EOF and the lookahead marker, so the search for keywords
    // starts at 4.
    for (int type = 4; type < 194; ++type) {
        std::string name = token_name(type);
        if (name.size() < 3 || name[0] != '"')
            continue;
        ++keywords;
        // Drops the quotes: the display name "if" with its quotes has 4 characters, and substr(1,
        // 2) leaves the bare word. Lexing that word must lead back to the type the name came from.
        std::vector<Token_info> t = lex(name.substr(1, name.size() - 2));
        ASSERT_EQ(t.size(), 1u) << name;
        EXPECT_EQ(t[0].type, type) << name;
    }
    // Together with the table size checked above, this shows that the table holds no extra entry:
    // 134 different keywords were found by their names, and the table has room for no others.
    EXPECT_EQ(keywords, 134);
}

TEST(Korvid_lexer, token_kinds_and_texts)
{
    // The number cases show where a token stops. A suffix f, h or d needs a point or an exponent
    // before it, so "1f" splits into 1 and f. Octal digits stop at 9, so "019" gives 01 and 9, yet
    // "08" is one decimal constant. "10e;" has no exponent digits, so e becomes a name. "#version
    // 1.10" takes one digit after the point and leaves 0 behind.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1e5", "FLOAT_CONSTANT=1e5"},
        {"12E-3", "FLOAT_CONSTANT=12E-3"},
        {"1e5h", "HALF_CONSTANT=1e5h"},
        {"2e3d", "DOUBLE_CONSTANT=2e3d"},
        {"1.0e+5", "FLOAT_CONSTANT=1.0e+5"},
        {".5", "FLOAT_CONSTANT=.5"},
        {"5.", "FLOAT_CONSTANT=5."},
        {"5.f", "FLOAT_CONSTANT=5.f"},
        {"1.25", "FLOAT_CONSTANT=1.25"},
        {"1.5h", "HALF_CONSTANT=1.5h"},
        {"2.0d", "DOUBLE_CONSTANT=2.0d"},
        {"2.0D", "DOUBLE_CONSTANT=2.0D"},
        {"1.2.3", "FLOAT_CONSTANT=1.2 FLOAT_CONSTANT=.3"},
        {"v.x", "IDENTIFIER=v DOT=. IDENTIFIER=x"},
        {"v.2", "IDENTIFIER=v FLOAT_CONSTANT=.2"},
        {"0x1F", "HEX_INT_CONSTANT=0x1F"},
        {"0xFFL", "HEX_INT_CONSTANT=0xFF IDENTIFIER=L"},
        {"017", "OCT_INT_CONSTANT=017"},
        {"017L", "OCT_INT_CONSTANT=017L"},
        {"019", "OCT_INT_CONSTANT=01 INT_CONSTANT=9"},
        {"08", "INT_CONSTANT=08"},
        {"00.5", "OCT_INT_CONSTANT=00 FLOAT_CONSTANT=.5"},
        {"0.5", "FLOAT_CONSTANT=0.5"},
        {"1L", "INT_CONSTANT=1L"},
        {"1f", "INT_CONSTANT=1 IDENTIFIER=f"},
        {"1h", "INT_CONSTANT=1 IDENTIFIER=h"},
        {"10e;", "INT_CONSTANT=10 IDENTIFIER=e ';'=;"},
        {"\"float\"", "STRING_CONSTANT=\"float\""},
        {"\"a\\\"b\"", "STRING_CONSTANT=\"a\\\"b\""},
        {"\"\xC3\xA9\"", "STRING_CONSTANT=\"\xC3\xA9\""},
        {"#if", "'#'=# \"if\"=if"},
        {"#ifdef", "'#'=# IDENTIFIER=ifdef"},
        {"# include", "'#'=# WS_=  IDENTIFIER=include"},
        {"#include  <a b.kvd>", "INCLUDE=#include  <a b.kvd>"},
        {"#import\t<lib.kvd>", "IMPORT=#import\t<lib.kvd>"},
        {"#version 1.2", "VERSION=#version 1.2"},
        {"#version 1.10", "VERSION=#version 1.1 INT_CONSTANT=0"},
        {"\\n", "ESCAPE_CHAR=\\n"},
        {"\\\n", "'\\\\'=\\ WS_=\n"},
        {"/**/x", "IDENTIFIER=x"},
        {"/* * ** \n */x", "IDENTIFIER=x"},
        {"// c\nx", "IDENTIFIER=x"},
        {"/* \xff\x80 */ // \xfe\n", "WS_= "},
        {"a::b:c", "IDENTIFIER=a '::'=:: IDENTIFIER=b ':'=: IDENTIFIER=c"},
        {"== = != ! <= < >= > /= / += ++ + -= -- - *= * %= %",
         "'=='=== WS_=  '='== WS_=  '!='=!= WS_=  '!'=! WS_=  '<='=<= WS_=  '<'=< WS_=  "
         "'>='=>= WS_=  '>'=> WS_=  '/='=/= WS_=  '/'=/ WS_=  '+='=+= WS_=  '++'=++ WS_=  "
         "'+'=+ WS_=  '-='=-= WS_=  '--'=-- WS_=  '-'=- WS_=  '*='=*= WS_=  '*'=* WS_=  "
         "'%='=%= WS_=  '%'=%"},
        {"&&||^^(),;?[]{}~", "'&&'=&& '||'=|| '^^'=^^ '('=( ')'=) ','=, ';'=; '?'=? '['=[ "
                             "']'=] '{'={ '}'=} '~'=~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(lex(c.text)), c.expected) << c.text;
}

TEST(Korvid_lexer, lines_and_columns_count_over_the_whole_text)
{
    std::vector<Token_info> t = lex("a\nbc");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].column, 1);
    EXPECT_EQ(t[1].type, T::WS_);
    EXPECT_EQ(t[1].column, 2);
    EXPECT_EQ(t[2].line, 2);
    EXPECT_EQ(t[2].column, 3);

    // A run of blanks is one token, and every line end inside it counts.
    EXPECT_EQ(lex("  ").size(), 1u);
    std::vector<Token_info> crlf = lex("\r\nx");
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[1].line, 2);
    std::vector<Token_info> lfcr = lex("\n\rx");
    ASSERT_EQ(lfcr.size(), 2u);
    EXPECT_EQ(lfcr[1].line, 3);
    std::vector<Token_info> run = lex("a \t\n \r\n\tb");
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[1].type, T::WS_);
    EXPECT_EQ(run[2].line, 3);
    EXPECT_EQ(run[2].column, 9);
    std::vector<Token_info> tab = lex("\tx");
    EXPECT_EQ(tab[1].column, 2);
    std::vector<Token_info> comment = lex("/*\n\n*/x // y\nz");
    EXPECT_EQ(comment[0].line, 3);
    EXPECT_EQ(comment.back().line, 4);
}

// A line comment may end the text without a line end after it.
TEST(Korvid_lexer, line_comment_at_the_end_of_the_text)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"// only a comment", ""},
        {"x // y", "IDENTIFIER=x WS_= "},
        {"x\n//", "IDENTIFIER=x WS_=\n"},
        {"x // y\r", "IDENTIFIER=x WS_= "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(kinds(lex(c.text, &error)), c.expected) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
}

TEST(Korvid_lexer, end_of_input_repeats)
{
    std::istringstream in("");
    Korvid_lexer lexer(in);
    lexer.setTabsize(1);
    antlr::RefToken first = lexer.nextToken();
    EXPECT_EQ(first->getType(), antlr::Token::EOF_TYPE);
    EXPECT_EQ(first->getLine(), 1);
    EXPECT_EQ(first->getColumn(), 1);
    // Asking again after the end must give EOF once more and not an error, since parser lookahead
    // may read past the last token.
    EXPECT_EQ(lexer.nextToken()->getType(), antlr::Token::EOF_TYPE);
}

TEST(Korvid_lexer, errors)
{
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"/* open", "line 1:8: expecting ''*'', found 'EOF'"},
        {"1.0e5", "line 1:5: unexpected char: '5'"},
        {"0xg", "line 1:3: unexpected char: 'g'"},
        {"#include <>", "line 1:11: unexpected char: '>'"},
        {"#include \"a\"", "line 1:10: expecting ''<'', found ''\"''"},
        {"#inline", "line 1:4: expecting ''c'', found ''l''"},
        {"\"open", "line 1:6: expecting ''\"'', found 'EOF'"},
        {"\"a\nb\"", "line 1:3: expecting ''\"'', found '0x0A'"},
        {"\"\\x\"", "line 1:3: unexpected char: 'x'"},
        {"&", "line 1:2: expecting ''&'', found 'EOF'"},
        {"a | b", "line 1:4: expecting ''|'', found '' ''"},
        {"^", "line 1:2: expecting ''^'', found 'EOF'"},
        {"'", "line 1:1: unexpected char: '''"},
        {"$", "line 1:1: unexpected char: '$'"},
        {"@", "line 1:1: unexpected char: '@'"},
        {"`", "line 1:1: unexpected char: '`'"},
        {"\f", "line 1:1: unexpected char: 0x0C"},
        {"\x80", "line 1:1: unexpected char: 0x80"},
        {"\xff", "line 1:1: unexpected char: 0xFF"},
        {std::string("a\0b", 3), "line 1:2: unexpected char: 0x00"},
        {"\x01", "line 1:1: unexpected char: 0x01"},
        {"\x02", "line 1:1: unexpected char: 0x02"},
        {"#version x", "line 1:10: expecting token in range: ''0''..''9'', found ''x''"},
        {"#version", "line 1:9: expecting token in range: ''0''..''9'', found 'EOF'"},
        {"#vers", "line 1:6: expecting ''i'', found 'EOF'"},
        {"#import <>", "line 1:10: unexpected char: '>'"},
        {"#import \"a\"", "line 1:9: expecting ''<'', found ''\"''"},
        {"0x", "line 1:3: unexpected char: EOF"},
        {"#include <a", "line 1:12: expecting ''>'', found 'EOF'"},
        {"#include <a\n>", "line 1:12: expecting ''>'', found '0x0A'"},
    };
    for (const Case& c : cases) {
        std::string error;
        lex(c.text, &error);
        EXPECT_EQ(error, c.expected) << c.text;
    }
}

// The tokens of a text other than blanks, read from the front end's text input either by the
// generated rules alone or as the preprocessor reads them: blanks passed over and plain tokens
// read whole, the rest by the rules. Ends with the lexer's error text, if any.
std::string lex_from_text(const std::string& text, bool whole, int tab_size)
{
    QV::FRONT12::Text_input in(text.data(), text.size());
    Korvid_lexer lexer(in);
    lexer.setTabsize(tab_size);
    std::string out;
    try {
        for (;;) {
            antlr::RefToken t;
            // Blanks must go first, because plain_token() is asked for the token at the current
            // place. A null result means that the text there is not a plain token, and nextToken()
            // then reads it by the rules.
            if (whole) {
                lexer.skip_blanks();
                t = lexer.plain_token();
            }
            if (!t)
                t = lexer.nextToken();
            // The position of EOF belongs to the result, so blanks or comments at the end must
            // move line and column equally on both routes.
            if (t->getType() == antlr::Token::EOF_TYPE)
                return out + "EOF@" + std::to_string(t->getLine()) + ":" + std::to_string(t->getColumn());
            // The whole reading passes over blanks without making tokens. Dropping WS_ here makes
            // the two outputs comparable, and a miscounted blank still shows in the position of
            // the next token.
            if (t->getType() == T::WS_)
                continue;
            out += std::string(token_name(t->getType())) + "=" + t->getText() + "@" +
                   std::to_string(t->getLine()) + ":" + std::to_string(t->getColumn()) + " ";
        }
    } catch (antlr::TokenStreamException& e) {
        return out + "error " + e.toString();
    }
}

TEST(Korvid_lexer, tokens_read_whole_are_the_tokens_the_rules_read)
{
    // Every pair of these, so that each kind of token meets each neighbour: the edges of names,
    // numbers, operators and blanks, and the texts the whole reading must leave to the rules.
    const char* parts[] = {
        " ", "\t", "\n", "\r", "\r\n", "\n\t  ", "a", "_b9", "Zz_0", "float", "half4x4", "if",
        "0", "7", "0.5", "1.", "12", "123.25", "08", "017", "0x1F", "1e5", "1.5e+3", "2h", "3L",
        "4f", ".", ".5", "+", "++", "+=", "-", "--", "-=", "*", "*=", "/", "/=", "%", "%=", "=",
        "==", "!", "!=", "<", "<=", ">", ">=", "&", "&&", "|", "||", "^", "^^", ":", "::", ";",
        ",", "(", ")", "[", "]", "{", "}", "?", "~", "//c\n", "/*c*/", "#", "#define", "\"s\"",
        "\\", "@", "$", "\xC3\xA9", "`",
    };
    int compared = 0;
    // Pairs run in both orders and include each part with itself, so "+" meets "+" and "=" and
    // must give "++" and "+=" on either route.
    for (const char* first : parts)
        for (const char* second : parts) {
            const std::string text = std::string(first) + second;
            EXPECT_EQ(lex_from_text(text, true, 1), lex_from_text(text, false, 1)) << text;
            ++compared;
        }
    EXPECT_EQ(compared, static_cast<int>(sizeof(parts) / sizeof(parts[0]) * sizeof(parts) / sizeof(parts[0])));

    // Longer texts, with the front end's tab size and the library's.
    const char* texts[] = {
        ("shader S {\ninput:\n    float in0 = 0.0;\noutput:\n    Color result;\n"
         "    void main() {\n\t\tacc = acc * 0.5 + helper(in3);\r\n\tresult = Color(acc);\r}\n};\n"),
        "a\t\tb\t c\n\t\td",
        "x+=1;y-=2;z*=3.;w/=.5;v%=4;u==t!=s<=r>=q&&p||o^^n::m",
        "1.2.3 v.2 00.5 019 1f 10e; 0xFFL",
        "ok @ never",
        "tail without a line end",
    };
    // Tab size 8 makes a tab's width depend on its column. In "a\t\tb" the b stands at column 4
    // with size 1 but at column 17 with size 8, so the shortcut must apply the same tab rule.
    for (const char* text : texts)
        for (int tab_size : {1, 8})
            EXPECT_EQ(lex_from_text(text, true, tab_size), lex_from_text(text, false, tab_size))
                << text << " (tab size " << tab_size << ")";
}

TEST(Korvid_lexer, huge_identifier_is_one_token)
{
    std::string name(200000, 'a');
    std::vector<Token_info> t = lex(name + " b");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text.size(), name.size());
    // The name fills columns 1 to 200000 and the blank is 200001, which puts b at 200002.
    EXPECT_EQ(t[2].column, 200002);
}

} // namespace
