#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using QV::VWXHELPER::Vwxhelper_lex;
using QV::VWXHELPER::Vwxhelper_repository_lex;
using QV::VWXHELPER::TESTING::Facade_capture;

typedef std::vector<std::pair<int, std::string>> Tokens;

// Every token up to the end of text or the first error, the end or error included.
Tokens tokens_of(Vwxhelper_lex& lex, const std::string& text)
{
    lex.set_input_string(text);
    Tokens out;
    for (;;) {
        std::string token;
        const int code = lex.get_next_token(token);
        out.emplace_back(code, token);
        if (code <= Vwxhelper_lex::TOKEN_EOS)
            return out;
    }
}

const std::string BAD_START = "Error! identifier should start with isaplpha character  or string "
                              "literal should start with \" but [";

TEST(Vwxhelper_lex, token_table)
{
    struct Case {
        const char* text;
        Tokens tokens;
    } cases[] = {
        {"", {{1, ""}}},
        {" \t\r\n ", {{1, ""}}},
        {"new GVMenu m;", {{9, "new"}, {8, "GVMenu"}, {8, "m"}, {6, ";"}, {1, ""}}},
        {"new GVMenu m", {{9, "new"}, {8, "GVMenu"}, {8, "m"}, {1, ""}}},
        {"New add modify with", {{8, "New"}, {10, "add"}, {11, "modify"}, {12, "with"}, {1, ""}}},
        {"file-recently-used-0-item-separator GVTabNotebook.Tab a:b_c",
         {{8, "file-recently-used-0-item-separator"}, {8, "GVTabNotebook.Tab"}, {8, "a:b_c"}, {1, ""}}},
        {"{}=;", {{4, "{"}, {5, "}"}, {7, "="}, {6, ";"}, {1, ""}}},
        {"\"a\\tb\"", {{3, "\"a\tb\""}, {1, ""}}},
        {"\"q\\\"\\\\\\n\\r\"", {{3, "\"q\"\\\n\r\""}, {1, ""}}},
        {"# one\nx", {{2, "# one"}, {8, "x"}, {1, ""}}},
        {"\"a\\qb\" x", {{0, "\"a"}}},
        {"\"broken\nx", {{0, "\"broken"}}},
        {"\"open", {{0, "\"open"}}},
        {"\"slash\\", {{0, "\"slash"}}},
        {"x # tail", {{8, "x"}, {2, "# tail"}, {1, ""}}},
        {"#\n#", {{2, "#"}, {2, "#"}, {1, ""}}},
        {"\"a b\\\"c d\\\\\" e", {{3, "\"a b\"c d\\\""}, {8, "e"}, {1, ""}}},
        {"\"\" \"\\n\"", {{3, "\"\""}, {3, "\"\n\""}, {1, ""}}},
        {"ab\"c\"", {{8, "ab"}, {3, "\"c\""}, {1, ""}}},
    };
    Vwxhelper_repository_lex lex;
    for (const Case& c : cases)
        EXPECT_EQ(tokens_of(lex, c.text), c.tokens) << c.text;
}

TEST(Vwxhelper_lex, errors_set_the_status_and_strings_skip_the_rest)
{
    Vwxhelper_repository_lex lex;
    lex.set_input_string("1abc");
    std::string token;
    EXPECT_EQ(lex.get_next_token(token), 0);
    EXPECT_EQ(token, "1");
    EXPECT_EQ(lex.get_status(), BAD_START + "1].");
    EXPECT_EQ(lex.get_next_token(token), 8);
    EXPECT_EQ(token, "abc");
    EXPECT_EQ(lex.get_status(), BAD_START + "1].");

    struct Case {
        const char* text;
        const char* status;
    } cases[] = {
        {"\"a\\qb\" x", "Error! unknown escape sequence."},
        {"\"broken\nx", "Error! end of line without close \"."},
        {"\"open", "Error! unexpected end of string. unclosed \"."},
        {"\"slash\\", "Error! unexpected end of string, expect \"."},
    };
    for (const Case& c : cases) {
        lex.set_input_string(c.text);
        EXPECT_EQ(lex.get_next_token(token), 0) << c.text;
        EXPECT_EQ(lex.get_status(), c.status);
        if (std::string(c.text) != "\"open") {
            EXPECT_EQ(lex.get_next_token(token), 1);
            EXPECT_EQ(lex.get_next_token(token), 1);
        }
        EXPECT_EQ(lex.get_line_number(), 1);
    }
}

TEST(Vwxhelper_lex, line_numbers_count_newlines_and_comments)
{
    Vwxhelper_repository_lex lex;
    lex.set_input_string("# a\n# b\n;");
    std::string token;
    EXPECT_EQ(lex.get_next_token_with_skip_comment(token), 6);
    EXPECT_EQ(lex.get_line_number(), 3);
    lex.set_input_string("# one\nx");
    lex.get_next_token(token);
    lex.get_next_token(token);
    EXPECT_EQ(lex.get_line_number(), 2);
}

TEST(Vwxhelper_lex, separators_can_be_replaced_but_not_emptied)
{
    Facade_capture log;
    Vwxhelper_repository_lex lex;
    EXPECT_FALSE(lex.set_separators(""));
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_lex::set_separators: void separators.\n");
    EXPECT_TRUE(lex.set_separators(" "));
    EXPECT_EQ(tokens_of(lex, "a\nb"), (Tokens{{8, "a"}, {0, "\n"}}));
    // A byte above 127 as a separator; the blank the lexer started with is no longer one.
    EXPECT_TRUE(lex.set_separators("\xa0\n"));
    EXPECT_EQ(tokens_of(lex, "a\xa0\nb c"), (Tokens{{8, "a"}, {8, "b"}, {0, " "}}));
    EXPECT_EQ(lex.get_line_number(), 2);
}

TEST(Vwxhelper_lex, strip_doublequotes)
{
    Facade_capture log;
    struct Case {
        const char* source;
        const char* result;
        bool ok;
    } cases[] = {{"\"\"", "", true}, {"\"a\"b\"", "a\"b", true}, {"abc", "abc", false},
                 {"\"x", "\"x", false}, {"\"File\"", "File", true}};
    for (const Case& c : cases) {
        std::string result;
        EXPECT_EQ(Vwxhelper_lex::strip_doublequotes(c.source, result), c.ok) << c.source;
        EXPECT_EQ(result, c.result);
    }
    EXPECT_NE(log.take().find("Info: Warning: [abc] is not double quoted.\n"), std::string::npos);
}

TEST(Vwxhelper_lex, token_names_and_unprepared_tables)
{
    Facade_capture log;
    Vwxhelper_repository_lex lex;
    EXPECT_EQ(lex.lookup_token(-1), "No such token");
    EXPECT_EQ(lex.lookup_token(13), "No such token");
    EXPECT_EQ(lex.lookup_token(12), "Token_with_option");
    EXPECT_EQ(lex.lookup_token(3), "Token_string");
    lex.debug_dump_key_table();
    EXPECT_EQ(log.take(), "Info: key[add] = 10\nkey[modify] = 11\nkey[new] = 9\nkey[with] = 12\n");
    lex.debug_dump_token_table();
    EXPECT_NE(log.take().find("token [9]= Token_new, should has string id [new]\n"),
              std::string::npos);
    Vwxhelper_lex bare;
    bare.set_input_string("x");
    EXPECT_EQ(log.take(), "Info: Error! Vwxhelper_lex::reset: token table is empty.\nHave you call "
                          "initialize_vwxhelper_lex() or initialized the table yourself?\nWithout "
                          "initializing causes crash.\n");
}

} // namespace
