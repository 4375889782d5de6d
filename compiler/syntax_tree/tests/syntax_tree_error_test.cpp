/*
 * Checks the text that Compiler_error builds from an error code, its arguments, a number, a
 * severity and a source location. make() creates an error with a fixed line and text_of() fetches
 * its string; two tables of codes run through this pair. Other tests cover locations taken from
 * syntax nodes, copying, the cutting of long texts, and output to the log, for which Capture
 * records what a log target receives.
 */
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using QV::SYNTAX_TREE::Compiler_error;
using QV::SYNTAX_TREE::St_node;

namespace {

std::string text_of(const Compiler_error& e)
{
    // get_error_string hands over an array that the caller has to free with delete[], which
    // unique_ptr of an array type does.
    std::unique_ptr<char[]> s(e.get_error_string());
    return s.get();
}

Compiler_error make(int code, const char* arg, int number, int severity = 0,
                    const char* second = nullptr)
{
    Compiler_error e(nullptr, 12, 0, 0, static_cast<Compiler_error::Error_code>(code), arg, number);
    e.severity = severity;
    if (second) {
        Compiler_error with(static_cast<const St_node*>(nullptr),
                            static_cast<Compiler_error::Error_code>(code), arg, second);
        with.line = 12;
        with.number = number;
        with.severity = severity;
        return with;
    }
    return e;
}

TEST(Compiler_error, catalogue_texts)
{
    // Texts usually start with file, line and severity, but codes 28, 84 and 92 come without that
    // prefix.
    struct Case {
        // Codes 0, 70, 127 and -1 have no text: the prefix is still written and nothing follows
        // it, although an argument is given.
        int code;
        // Inserted as it is: the row for code 58 contains percent signs, which must not be read as
        // format directives.
        const char* argument;
        // Null changes the form of some texts: code 112 then says that f is self-recursive instead
        // of naming a callee, and code 77 speaks of a structure instead of type T.
        const char* second;
        // Its meaning depends on the code: a size for 3, a line for 92, an element for 30. For 74
        // it picks the side, 1 for left and 2 for right, while 0 and 3 name no side.
        int number;
        // 0 is an error, 1 a warning and 2 a note; the row with 5 shows an unknown value treated
        // as an error.
        int severity;
        const char* expected;
    } cases[] = {
        {9, "foo", nullptr, 0, 0, "<unknown>:12: error: unknown variable: \"foo\""},
        {9, "foo", nullptr, 0, 1, "<unknown>:12: warning: unknown variable: \"foo\""},
        {9, "foo", nullptr, 0, 2, "<unknown>:12: note: unknown variable: \"foo\""},
        {9, "foo", nullptr, 0, 5, "<unknown>:12: error: unknown variable: \"foo\""},
        {1, "expecting ';', found '}'", nullptr, 0, 0,
         "<unknown>:12: error: syntax error: expecting ';', found '}'"},
        {3, nullptr, nullptr, -4, 0, "<unknown>:12: error: illegal array declaration with size = -4"},
        {28, "x.kvd", nullptr, 0, 0, "Unable to open file 'x.kvd'."},
        {70, "x", nullptr, 0, 0, "<unknown>:12: error: "},
        {0, "x", nullptr, 0, 0, "<unknown>:12: error: "},
        {127, "x", nullptr, 0, 0, "<unknown>:12: error: "},
        {-1, "x", nullptr, 0, 0, "<unknown>:12: error: "},
        {74, "op", nullptr, 1, 0, "<unknown>:12: error: op: illegal left operator argument"},
        {74, "op", nullptr, 2, 0, "<unknown>:12: error: op: illegal right operator argument"},
        {74, "op", nullptr, 0, 0, "<unknown>:12: error: op: illegal operator argument"},
        {74, "op", nullptr, 3, 0, "<unknown>:12: error: op: illegal operator argument"},
        {112, "f", "g", 0, 2, "<unknown>:12: note: \"g\" called by \"f\""},
        {112, "f", nullptr, 0, 2, "<unknown>:12: note: \"f\" is self-recursive"},
        {77, "m", "T", 0, 0, "<unknown>:12: error: type T has no member m"},
        {77, "m", nullptr, 0, 0, "<unknown>:12: error: structure has no member m"},
        {84, nullptr, nullptr, 0, 0, "Incompatible version"},
        {84, "2.0", nullptr, 0, 0, "Incompatible Korvid version (2.0). Current compiler version is 1.1."},
        {116, "a", "b", 0, 1, "<unknown>:12: warning: usage of \"a\" is deprecated, use \"b\" instead"},
        {118, nullptr, nullptr, 0, 0, "<unknown>:12: error: version directive must be first line of code"},
        {92, "bad tag", nullptr, 7, 0, "XML file error: bad tag at line 7"},
        {30, "v", nullptr, 2, 0, "<unknown>:12: error: array initialization of variable \"v\", element 2 type mismatch"},
        {126, nullptr, nullptr, 0, 0, "<unknown>:12: error: global variable declarations are not allowed"},
        {58, "100% %s %d", nullptr, 0, 0, "<unknown>:12: error: 100% %s %d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(make(c.code, c.argument, c.number, c.severity, c.second)), c.expected)
            << "code " << c.code;
}

// Each name says what its text says; a name on the wrong number shows here as the wrong text.
TEST(Compiler_error, named_codes_give_the_texts_they_are_named_after)
{
    struct Case {
        Compiler_error::Error_code code;
        const char* expected;
    } cases[] = {
        {Compiler_error::ILLEGAL_ARRAY_SIZE, "<unknown>:12: error: illegal array declaration with size = 2"},
        {Compiler_error::ARRAY_SIZE_NOT_CONST, "<unknown>:12: error: array size must be a const expression"},
        {Compiler_error::UNEXPECTED_ELSE, "<unknown>:12: error: unexpected #else or #elif"},
        {Compiler_error::UNEXPECTED_END_OF_FILE,
         "<unknown>:12: error: preprocessor encountered an unexpected end of file"},
        {Compiler_error::MACRO_REDEFINITION, "<unknown>:12: error: redefinition of preprocessor macro: x"},
        {Compiler_error::INVALID_IDENTIFIER, "<unknown>:12: error: invalid identifier: x"},
        {Compiler_error::UNKNOWN_PARENT, "<unknown>:12: error: unknown parent shader \"x\""},
        {Compiler_error::TECHNIQUE_WITH_PARAMETERS,
         "<unknown>:12: error: technique \"x\", techniques with parameters are not supported"},
        {Compiler_error::IMPORT_HAS_ERRORS, "<unknown>:12: error: imported file: \"x\" contains errors"},
        {Compiler_error::CALL_ARGUMENT, "<unknown>:12: error: x: illegal call argument in position 2"},
        {Compiler_error::NOT_READABLE, "<unknown>:12: error: variable not readable in this context: \"x\""},
        {Compiler_error::UNREACHABLE, "<unknown>:12: error: statement is unreachable"},
        {Compiler_error::SWIZZLE_RANGE, "<unknown>:12: error: swizzle \"x\" is out of range"},
        {Compiler_error::MAIN_NOT_VOID,
         "<unknown>:12: error: shader main method declared without void return type"},
        {Compiler_error::INVALID_CTOR_DTOR_NAME,
         "<unknown>:12: error: invalid constructor or destructor name: x"},
        {Compiler_error::UNUSED_VARIABLE, "<unknown>:12: error: unused variable \"x\""},
        {Compiler_error::INTERNAL_ERROR, "<unknown>:12: error: internal compiler error: x"},
        {Compiler_error::UNKNOWN_METHOD, "<unknown>:12: error: unknown method: \"x\""},
        {Compiler_error::FAILED_TO_OPEN_FILE, "failed to open file: 'x'"},
    };
    // All names get the same argument x and number 2, and each text uses what it needs:
    // ILLEGAL_ARRAY_SIZE prints the 2, UNKNOWN_PARENT the x, UNREACHABLE neither.
    for (const Case& c : cases)
        EXPECT_EQ(text_of(make(c.code, "x", 2)), c.expected) << "code " << c.code;
}

TEST(Compiler_error, location_from_nodes)
{
    // A node without a file gives the placeholder file name and line -1.
    St_node bare(QV::VSDK::ISyntax_tree::IDENTIFIER, nullptr);
    Compiler_error e(&bare, Compiler_error::UNKNOWN_VARIABLE, "x", 0);
    EXPECT_STREQ(e.file, "<unknown>");
    EXPECT_EQ(text_of(e), "<unknown>:-1: error: unknown variable: \"x\"");

    St_node placed(QV::VSDK::ISyntax_tree::IDENTIFIER, "a.kvd", 3, 4, "x", -1, -1);
    Compiler_error f(&placed, Compiler_error::UNKNOWN_VARIABLE, "x", static_cast<const char*>(nullptr));
    EXPECT_EQ(f.start_offset, 4);
    EXPECT_EQ(f.end_offset, 5);
    EXPECT_EQ(text_of(f), "a.kvd:3: error: unknown variable: \"x\"");

    Compiler_error g("b.kvd", 1, 2, 99, Compiler_error::SYNTAX_ERROR, "t", 0);
    EXPECT_EQ(g.end_offset, 99);
}

TEST(Compiler_error, copies_and_assignment)
{
    Compiler_error a("a", 1, 0, 0, Compiler_error::UNKNOWN_TYPE, "T", 0);
    // The constructor takes no severity, so it is set afterwards; the word warning in b's text
    // shows that assignment carries it over.
    a.severity = 1;
    Compiler_error b("b", 2, 0, 0, Compiler_error::UNKNOWN_VARIABLE, "v", 0);
    b = a;
    EXPECT_EQ(text_of(b), "a:1: warning: unknown type: \"T\"");
    // Self-assignment through a reference. An assignment that freed its old strings before copying
    // would read freed memory here.
    Compiler_error& same = b;
    b = same;
    EXPECT_STREQ(b.file, "a");
    Compiler_error c(b);
    // Equal text at different addresses: each error has its own argument, so destroying one leaves
    // the other intact.
    EXPECT_NE(c.argument, b.argument);
    EXPECT_STREQ(c.argument, "T");
}

TEST(Compiler_error, long_texts_are_cut)
{
    // 3000 characters do not fit; the result stops at 2047, which makes 2048 with the terminating
    // zero.
    std::string huge(3000, 'x');
    Compiler_error e("f", 1, 0, 0, static_cast<Compiler_error::Error_code>(58), huge.c_str(), 0);
    std::string text = text_of(e);
    EXPECT_EQ(text.size(), 2047u);
    char small[8];
    // Eight bytes hold seven characters and the terminating zero, so the text is cut in the middle
    // of the word error.
    e.build_error_string("f", small, sizeof small);
    EXPECT_STREQ(small, "f:1: er");
}

} // namespace

#include "base/log/log.h"

namespace {

// message() appends to both vectors, so the same index in texts and modules belongs to one
// message.
struct Capture : QV::LOG::ILog_target {
    std::vector<std::string> texts;
    std::vector<int> modules;
    bool message(QV::LOG::Module_id module, QV::LOG::ILogger::Category, int, int, const char*,
                 const char* text, bool) override
    {
        texts.push_back(text);
        modules.push_back(module);
        return true;
    }
};

TEST(Compiler_error, output_to_log_prints_the_text_verbatim)
{
    ASSERT_TRUE(QV::LOG::Vsdk_log::init());
    Capture capture;
    QV::LOG::vsdk_log->add_log_target(&capture);
    Compiler_error e("p.kvd", 3, 0, 0, Compiler_error::UNKNOWN_TYPE, "100%s%d", 0);
    e.output_to_log();
    // Removed before the checks: a failing ASSERT_EQ returns at once, and the log would keep a
    // pointer to the local capture.
    QV::LOG::vsdk_log->remove_log_target(&capture);
    ASSERT_EQ(capture.texts.size(), 1u);
    // Searched for, not compared, so the log may put other text around the message.
    EXPECT_NE(capture.texts[0].find("p.kvd:3: error: unknown type: \"100%s%d\""), std::string::npos)
        << capture.texts[0];
    EXPECT_EQ(capture.modules[0], 116);
}

} // namespace
