/*
 * Tests key sequences, which are parsed from X11 or toolkit notation into a modifier flag and a
 * key code, and printed as toolkit text or as a menu shortcut. Most tests run a table of cases
 * through the same steps, and failures are checked by their exact log message. Two notions of
 * sameness are kept apart: equality by flag and code, and the looser match of shortcuts that
 * ignores letter case. The set of sequences and the splitting at "+" are covered at the end.
 */
#include "preview/shared/vwxhelper/core/vwxhelper_key_sequence.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

namespace {

using QV::VWXHELPER::Vwxhelper_key_sequence;
using QV::VWXHELPER::Vwxhelper_key_sequence_set;
using QV::VWXHELPER::TESTING::Facade_capture;

// One lookup per table comes before the sizes are read; the results do not matter. Names can share
// a code, as WXK_PRIOR and WXK_PAGEUP do with 366, so a table from names may be larger than one
// from codes.
TEST(Vwxhelper_key_sequence, tables_have_their_sizes)
{
    int code;
    Vwxhelper_key_sequence::get_wxkeycode_from_wxsymbol("a", code);
    Vwxhelper_key_sequence::get_wxkeycode_from_x11symbol("a", code);
    std::string text;
    Vwxhelper_key_sequence::get_wxsymbol_from_wxkeycode(65, text);
    Vwxhelper_key_sequence::get_wxshortcutkeysymbol_from_wxkeycode(65, text);
    EXPECT_EQ(Vwxhelper_key_sequence::m_wxsym2wxcode.size(), 196u);
    EXPECT_EQ(Vwxhelper_key_sequence::m_wxcode2wxsym.size(), 191u);
    EXPECT_EQ(Vwxhelper_key_sequence::m_wxcode2wxshortcutsym.size(), 191u);
    EXPECT_EQ(Vwxhelper_key_sequence::m_x11sym2wxcode.size(), 189u);
}

// The flag adds Alt 1, Control 2 and Shift 4, so Control+Alt gives 3. Modifiers may follow the
// key, and a repeated one counts once. Empty text is accepted even with the format "x11", which is
// refused for "Control+s" in the next test. The printed text is the one given, not a normalised
// form.
TEST(Vwxhelper_key_sequence, parsing_both_notations)
{
    struct Case {
        const char* text;
        const char* format;
        int flag;
        int keycode;
        const char* shortcut;
    } cases[] = {
        {"Control+Alt+s", "X11", 3, 's', "Ctrl+Alt+S"},
        {"s+Control", "X11", 2, 's', "Ctrl+S"},
        {"Alt+F4", "X11", 1, 343, "Alt+F4"},
        {"Control++", "X11", 2, '+', "Ctrl++"},
        {"Control+ ", "X11", 2, ' ', "Ctrl+Space"},
        {"KP_Next", "X11", 0, 381, "PgDn"},
        {"Prior", "X11", 0, 366, "PgUp"},
        {"Page_Up", "X11", 0, 366, "PgUp"},
        {"KP_Multiply", "X11", 0, 387, "*"},
        {"Shift+Shift+Delete", "X11", 4, 127, "Shift+Delete"},
        {"wxACCEL_CTRL+wxACCEL_SHIFT+WXK_F5", "wxWidgets", 6, 344, "Ctrl+Shift+F5"},
        {"wxACCEL_NORMAL+A", "wxWidgets", 0, 65, "A"},
        {"wxACCEL_SHIFT+WXK_NUMPAD_ENTER", "wxWidgets", 4, 370, "Shift+Enter"},
        {"wxACCEL_CMD+WXK_PRIOR", "wxWidgets", 2, 366, "Ctrl+PgUp"},
        {"", "x11", 0, 300, ""},
    };
    for (const Case& c : cases) {
        Vwxhelper_key_sequence sequence;
        ASSERT_TRUE(sequence.set_key_sequence(c.text, c.format)) << c.text;
        EXPECT_EQ(sequence.get_flag(), c.flag) << c.text;
        EXPECT_EQ(sequence.get_keycode(), c.keycode) << c.text;
        EXPECT_EQ(sequence.get_wx_shortcut_rep(), c.shortcut) << c.text;
        EXPECT_EQ(sequence.to_string(), c.text);
    }
}

// Modifier names belong to their notation and are case-sensitive: "control" in X11, or "Control"
// in toolkit text, is taken for a key, which makes "s" a second one. With modifiers alone the key
// name is empty, hence the "[]".
TEST(Vwxhelper_key_sequence, failures_report_and_change_nothing)
{
    Facade_capture log;
    const std::string x11 = "Info: Error! Vwxhelper_key_sequence::set_x11_key_sequence: ";
    const std::string wx = "Info: Error! Vwxhelper_key_sequence::set_wx_key_sequence: ";
    struct Case {
        const char* text;
        const char* format;
        std::string message;
    } cases[] = {
        {"control+s", "X11", x11 + "Can not keep more than one sequence. [control+s]\n"},
        {"Shift+", "X11", x11 + "no such keycode []\n"},
        {"Control+Alt", "X11", x11 + "no such keycode []\n"},
        {"a+b", "X11", x11 + "Can not keep more than one sequence. [a+b]\n"},
        {"Control+Bogus", "X11", x11 + "no such keycode [Bogus]\n"},
        {"wxACCEL_FOO+A+B", "wxWidgets", wx + "no such modifier [wxACCEL_FOO]\n"},
        {"Control+s", "wxWidgets", wx + "Can not keep more than one sequence. [Control+s]\n"},
        {"Control+s", "x11", "Info: Error! Vwxhelper_key_sequence::set_key_sequence: unknown key "
                             "sequence format [x11]\n"},
    };
    for (const Case& c : cases) {
        // Starting from a valid F1 shows that a failed parse leaves both the old text and the old
        // code in place.
        Vwxhelper_key_sequence sequence("F1", "X11");
        EXPECT_FALSE(sequence.set_key_sequence(c.text, c.format)) << c.text;
        EXPECT_EQ(log.take(), c.message);
        EXPECT_EQ(sequence.to_string(), "F1");
        EXPECT_EQ(sequence.get_keycode(), 340);
    }
}

// Flag 5 is Alt 1 plus Shift 4, printed in that order. Code 366 prints as WXK_PAGEUP, though
// WXK_PRIOR is read as well, and parsing the printed text must give an equal sequence.
TEST(Vwxhelper_key_sequence, building_from_numbers_prints_the_toolkit_notation)
{
    Facade_capture log;
    struct Case {
        int keycode;
        int flag;
        const char* text;
    } cases[] = {{65, 2, "wxACCEL_CTRL+A"},
                 {340, 0, "WXK_F1"},
                 {366, 5, "wxACCEL_ALT+wxACCEL_SHIFT+WXK_PAGEUP"},
                 {32, 0, "WXK_SPACE"}};
    for (const Case& c : cases) {
        Vwxhelper_key_sequence built(c.keycode, c.flag);
        EXPECT_EQ(built.to_string(), c.text);
        Vwxhelper_key_sequence parsed(c.text, "wxWidgets");
        EXPECT_EQ(parsed, built) << c.text;
    }
    // A code without a name leaves the sequence empty and logs a line.
    Vwxhelper_key_sequence none(307, 0);
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(log.take(), "Info: DEBUG: fail to find wxkeycode\n");
}

TEST(Vwxhelper_key_sequence, equality_goes_by_flag_and_code_case_by_the_toolkit)
{
    Vwxhelper_key_sequence lower("Control+a", "X11");
    Vwxhelper_key_sequence upper("Control+A", "X11");
    EXPECT_EQ(lower.get_keycode(), 97);
    EXPECT_EQ(upper.get_keycode(), 65);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(lower.get_wx_shortcut_rep(), upper.get_wx_shortcut_rep());
    // Codes 97 and 65 differ, but both show as "Ctrl+A", so a menu could not tell them apart.
    EXPECT_TRUE(lower.is_same_shortcut(upper));
    EXPECT_FALSE(lower.is_same_shortcut(Vwxhelper_key_sequence("Alt+a", "X11")));
    // "[" is 91 and "{" is 123, 32 apart just like "a" and "A"; ignoring case must be limited to
    // letters.
    EXPECT_FALSE(Vwxhelper_key_sequence("Control+[", "X11")
                     .is_same_shortcut(Vwxhelper_key_sequence("Control+{", "X11")));

    Vwxhelper_key_sequence x11("Control+s", "X11");
    Vwxhelper_key_sequence wx("wxACCEL_CTRL+s", "wxWidgets");
    EXPECT_EQ(x11, wx);
    Vwxhelper_key_sequence_set set;
    EXPECT_TRUE(set.insert(x11).second);
    // The set keeps both although they compare equal, as their texts differ. Only the same text in
    // the same notation is refused, further down.
    EXPECT_TRUE(set.insert(wx).second);
    EXPECT_EQ(set.peek_key_sequenece_set().size(), 2u);
    EXPECT_FALSE(set.insert(Vwxhelper_key_sequence("Control+s", "X11")).second);
}

// With the flag on, keys without a modifier or with Shift alone count as held though nothing was
// inserted, and so does the empty sequence. Anything with Control has to be inserted.
TEST(Vwxhelper_key_sequence, the_has_one_flag_holds_plain_and_shift_keys)
{
    Vwxhelper_key_sequence_set set(true);
    for (const char* text : {"a", "Shift+a", "F5", ""})
        EXPECT_TRUE(set.has_key_sequenece(Vwxhelper_key_sequence(text, "X11"))) << text;
    for (const char* text : {"Control+a", "Shift+Control+a"})
        EXPECT_FALSE(set.has_key_sequenece(Vwxhelper_key_sequence(text, "X11"))) << text;
    set.insert(Vwxhelper_key_sequence("Control+a", "X11"));
    EXPECT_TRUE(set.has_key_sequenece(Vwxhelper_key_sequence("Control+a", "X11")));
    set.erase(Vwxhelper_key_sequence("Control+a", "X11"));
    EXPECT_FALSE(set.has_key_sequenece(Vwxhelper_key_sequence("Control+a", "X11")));
    // Clearing drops the flag too, so plain "a" is no longer held.
    set.clear();
    EXPECT_FALSE(set.is_has_one_key_sequence_set());
    EXPECT_FALSE(set.has_key_sequenece(Vwxhelper_key_sequence("a", "X11")));
}

// A "+" standing where a token would begin is itself a token: in "Control++" the first one
// separates and the second is the key. A separator at the end adds nothing after "Shift", but
// leaves an empty token after the key "+".
TEST(Vwxhelper_key_sequence, plus_tokenizer)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {{"Control+Alt+s", {"Control", "Alt", "s"}},
                 {"Control++", {"Control", "+"}},
                 {"Control++a", {"Control", "+", "a"}},
                 {"+", {"+"}},
                 {"Shift+", {"Shift"}},
                 {"++", {"+", ""}},
                 {"", {}}};
    for (const Case& c : cases) {
        std::vector<std::string> tokens;
        Vwxhelper_key_sequence::plus_alternative_tokenizer(c.text, tokens);
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

} // namespace
