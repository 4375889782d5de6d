/*
 * Exercises the string dictionary from outside: the line form, typed reads, the nested
 * length-prefixed form, prefix helpers, argument vectors and the serialiser. Tests build their
 * input from literal pairs with make and check the stored text with text_of, so what is compared
 * is the text itself and not a parsed value. The fixture's capture gathers log lines for the whole
 * of one test, so counts add up and lines.back() means the latest report. Statements that check a
 * report must therefore directly follow the conversion that caused it.
 */
#include "base/attr/dict/dictionary.h"

#include "base/serial/serial.h"
#include "base/attr/dict/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using namespace QV::CONT::DICTIONARY_CONVERSION;
using attr_test::Logged_test;
using qv::math::Vector;

const int ERR = QV::LOG::SEV_ERROR;

class DictionaryTest : public Logged_test {};

// Inserts in list order, so a repeated key would keep its last value.
Dictionary make(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    Dictionary d;
    for (const auto& e : entries)
        d.insert(e.first, Dictionary_value(e.second));
    return d;
}

// Returns a marker for a missing key, so that a key present with empty text can be told apart from
// one that is not there.
std::string text_of(const Dictionary& d, const std::string& key)
{
    auto it = d.find(key);
    return it == d.end() ? std::string("<absent>") : it->second.get_text();
}

TEST_F(DictionaryTest, ReadsLineFormSkippingCommentsBlankLinesAndLinesWithoutSeparator)
{
    // Only " = " with both spaces separates, so "b=3" is rejected. The first separator splits the
    // line: " x = y = z" gives key " x", its leading space kept, and value "y = z". The second "a"
    // line replaces the first.
    std::istringstream in("# c\n\n   \na = 1\na = 2\nb=3\n x = y = z\n");
    Dictionary d;
    d.read(in);
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(text_of(d, "a"), "2");
    EXPECT_EQ(text_of(d, " x"), "y = z");
    EXPECT_FALSE(d.is_defined("b"));
    EXPECT_EQ(capture.count(QV::LOG::SEV_VDEBUG, "Unrecognized line"), 1);
    EXPECT_EQ(capture.count(QV::LOG::SEV_VDEBUG, "ignored at line 6."), 1);
    EXPECT_EQ(capture.count(QV::LOG::SEV_VDEBUG, "[b=3]"), 1);
}

TEST_F(DictionaryTest, ReadKeepsEmptyKeysValuesCarriageReturnsAndPresentEntries)
{
    Dictionary d = make({{"kept", "yes"}});
    // Covers the edges of the format: nothing after the separator, nothing before it, a carriage
    // return that stays in the value, a line of tabs that is skipped, and a last line without a
    // line feed.
    std::istringstream in("key = \n = v\nc = r\r\n\t\t\nlast = no newline");
    d.read(in);
    EXPECT_EQ(text_of(d, "key"), "");
    EXPECT_EQ(text_of(d, ""), "v");
    EXPECT_EQ(text_of(d, "c"), "r\r");
    EXPECT_EQ(text_of(d, "kept"), "yes");
    EXPECT_EQ(text_of(d, "last"), "no newline");
}

TEST_F(DictionaryTest, SortedWriteOrdersWholeLinesAndRoundTrips)
{
    // The keys "a" and "a b" share a beginning, so their order is decided by "=" against "b" in
    // the whole lines; "=" has the lower character code and comes first.
    Dictionary d = make({{"b", "2"}, {"a", "1"}, {"a b", "x = y"}});
    std::ostringstream out;
    d.write(out, "p::", true);
    EXPECT_EQ(out.str(), "p::a = 1\np::a b = x = y\np::b = 2\n");

    // Without the sorted flag the order is that of the unordered map, so this half compares
    // entries after reading back and not the written text.
    std::ostringstream plain;
    d.write(plain);
    Dictionary back;
    std::istringstream in(plain.str());
    back.read(in);
    EXPECT_EQ(back.size(), d.size());
    for (auto it = d.begin(); it != d.end(); ++it)
        EXPECT_EQ(text_of(back, it->first), it->second.get_text()) << it->first;
}

TEST_F(DictionaryTest, BooleanGetAcceptsOnlyOneAndZero)
{
    Dictionary d = make({{"t", "true"}, {"one", "1"}, {"zero", "0"}});
    EXPECT_TRUE(d.get("one"));
    EXPECT_FALSE(d.get("zero"));
    EXPECT_FALSE(d.get("absent"));
    // Checked before the bad read below, to show that an absent key gives false without any
    // report.
    EXPECT_EQ(capture.count_severity(ERR), 0);
    // "true" is not a boolean text here: it reads as false and logs error number 2. The
    // std::string argument also takes the other get overload.
    EXPECT_FALSE(d.get(std::string("t")));
    ASSERT_EQ(capture.count_severity(ERR), 1);
    EXPECT_EQ(capture.lines.back().number, 2);
    EXPECT_NE(capture.lines.back().text.find("string_to_dictionary_value<bool>"), std::string::npos);
}

TEST_F(DictionaryTest, TypedGetUsesDefaultOnlyForAbsentKeys)
{
    Dictionary d = make({{"n", "12abc"}, {"bad", "abc"}, {"empty", ""}, {"s", " text "}});
    // The leading number is taken and the tail ignored, so "12abc" is 12 with nothing logged.
    EXPECT_EQ(d.get<long long>("n", 5), 12);
    EXPECT_EQ(d.get<long long>("absent", 5), 5);
    EXPECT_EQ(capture.count_severity(ERR), 0);
    // The key is present, so the default 5 plays no part; the failed conversion gives 0 and one
    // error.
    EXPECT_EQ(d.get<long long>("bad", 5), 0);
    ASSERT_EQ(capture.count_severity(ERR), 1);
    EXPECT_EQ(capture.lines.back().number, 2);
    EXPECT_NE(capture.lines.back().text.find("\"abc\""), std::string::npos);
    EXPECT_NE(capture.lines.back().text.find("QV::Sint64"), std::string::npos);
    // Empty text also gives 0, but is reported under its own number, 1, where unreadable text has
    // 2.
    EXPECT_EQ(d.get<long long>("empty", 5), 0);
    EXPECT_EQ(capture.lines.back().number, 1);
    EXPECT_NE(capture.lines.back().text.find("invalid empty conversion source string"),
              std::string::npos);
    EXPECT_EQ(d.get<std::string>("s", std::string("d")), " text ");
}

// When fails is set, exactly one log line is expected and expected holds the failure value, 0.
struct Int_case {
    const char* text;
    int expected;
    bool fails;
};

TEST_F(DictionaryTest, IntegerConversions)
{
    // Accepted texts run from -2147483648 to 4294967295. Those above the int maximum wrap by 2^32:
    // 4294967295 - 4294967296 is -1. One step outside either end fails. The minimum is written as
    // a subtraction because 2147483648 does not fit an int.
    const Int_case cases[] = {
        {"42", 42, false},
        {"  -7 tail", -7, false},
        {"2147483648", -2147483647 - 1, false},
        {"4294967295", -1, false},
        {"-2147483648", -2147483647 - 1, false},
        {"4294967296", 0, true},
        {"-2147483649", 0, true},
        {"x1", 0, true},
    };
    for (const Int_case& c : cases) {
        // Earlier failures stay in capture, so only the growth since this point belongs to the
        // current case.
        size_t before = capture.lines.size();
        EXPECT_EQ(string_to_dictionary_value<int>(c.text), c.expected) << c.text;
        EXPECT_EQ(capture.lines.size() - before, c.fails ? 1u : 0u) << c.text;
    }
    EXPECT_EQ(string_to_dictionary_value<unsigned int>("4000000000"), 4000000000u);
    EXPECT_EQ(string_to_dictionary_value<unsigned int>("4294967296"), 0u);
    EXPECT_EQ(string_to_dictionary_value<unsigned long long>("18446744073709551615"),
              18446744073709551615ull);
}

TEST_F(DictionaryTest, FloatAndVectorConversions)
{
    EXPECT_FLOAT_EQ(string_to_dictionary_value<float>("1.5e2x"), 150.0f);
    EXPECT_DOUBLE_EQ(string_to_dictionary_value<double>(" -0.25"), -0.25);
    EXPECT_EQ(string_to_dictionary_value<float>("nope"), 0.0f);

    Vector<float, 3> v3 = string_to_dictionary_value<Vector<float, 3>>("1 2\t3");
    EXPECT_EQ(v3, (Vector<float, 3>(1, 2, 3)));
    // One component is too few for two: the result is the default vector, and the 1 already
    // present in the text is not kept.
    EXPECT_EQ((string_to_dictionary_value<Vector<double, 2>>("1")), (Vector<double, 2>()));
    EXPECT_NE(capture.lines.back().text.find("QV::MATH::Dvector2"), std::string::npos);

    typedef Vector<unsigned char, 4> Rgba;
    // Components wrap to a byte: 300 - 256 is 44.
    EXPECT_EQ(string_to_dictionary_value<Rgba>("1 2 300 4"), Rgba(1, 2, 44, 4));
    // The failure value of this type is not all zero; its last component is 255.
    EXPECT_EQ(string_to_dictionary_value<Rgba>("1 2 3"), Rgba(0, 0, 0, 255));
    EXPECT_NE(capture.lines.back().text.find("QV::MATH::Vector< Uchar, 4 >"), std::string::npos);
}

TEST_F(DictionaryTest, TextForms)
{
    EXPECT_EQ(dictionary_value_to_string(true), "1");
    EXPECT_EQ(dictionary_value_to_string(false), "0");
    EXPECT_EQ(dictionary_value_to_string(-12), "-12");
    // Floats keep six significant digits, so 1234567 becomes 1.23457e+06 and would read back as
    // 1234570.
    EXPECT_EQ(dictionary_value_to_string(1234567.0f), "1.23457e+06");
    EXPECT_EQ(dictionary_value_to_string(0.1), "0.1");
    EXPECT_EQ(dictionary_value_to_string("chars"), "chars");
    // Every component is followed by a space, the last one included. Byte components are written
    // as numbers, not as characters.
    EXPECT_EQ(dictionary_value_to_string(Vector<float, 3>(1, 2, 3)), "1 2 3 ");
    EXPECT_EQ(dictionary_value_to_string(Vector<unsigned char, 4>(1, 2, 3, 255)), "1 2 3 255 ");
    // Each key and each value is written as its length, a colon and its characters: "2:ab" and
    // then "1:1".
    EXPECT_EQ(dictionary_value_to_string(make({{"ab", "1"}})), "2:ab1:1");
}

TEST_F(DictionaryTest, ValueTypedReads)
{
    Dictionary_value v(3.5f);
    EXPECT_STREQ(v.get(static_cast<const char* const*>(nullptr)), "3.5");
    EXPECT_FLOAT_EQ(v.get(static_cast<const float*>(nullptr)), 3.5f);
    // The stored text is "3.5"; the integer read stops at the point and gives 3.
    EXPECT_EQ(v.get(static_cast<const int*>(nullptr)), 3);
    EXPECT_EQ(Dictionary_value(true).get(static_cast<const bool*>(nullptr)), true);
}

// The entries are the complete expected content, since the size is compared as well as each text.
struct Nested_case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> entries;
};

TEST_F(DictionaryTest, NestedTextForm)
{
    // The first text splits into "2:ab", "1:1", "3:cde" and "0:", which makes two pairs. A
    // repeated key keeps the later value. A value length beyond the end takes what is left, so
    // "9:xy" gives "xy", while a key with no value after it adds nothing.
    const Nested_case cases[] = {
        {"2:ab1:13:cde0:", {{"ab", "1"}, {"cde", ""}}},
        {"", {}},
        {"1:a1:x1:a1:y", {{"a", "y"}}},
        {"5:ab", {}},
        {"2:ab9:xy", {{"ab", "xy"}}},
        {"2:ab", {}},
        {"12", {}},
        {"99999999999999999999999:k1:v", {}},
        // Every byte counts as a digit: "." is -2, and -2 x 10 + "E" (21) is 1.
        {".E:k1:v", {{"k", "v"}}},
        // "/" is -1: a length below zero takes no characters.
        {"/:1:v", {{"", "v"}}},
    };
    for (const Nested_case& c : cases) {
        Dictionary d = string_to_dictionary_value<Dictionary>(c.text);
        EXPECT_EQ(d.size(), c.entries.size()) << c.text;
        for (const auto& e : c.entries)
            EXPECT_EQ(text_of(d, e.first), e.second) << c.text;
    }
    // This value holds both " = " and a line feed, which the line form could not carry; here the
    // length says where it ends.
    Dictionary inner = make({{"x", "1"}, {"long key", "a = b\nc"}});
    Dictionary back = string_to_dictionary_value<Dictionary>(dictionary_value_to_string(inner));
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(text_of(back, "long key"), "a = b\nc");
}

TEST_F(DictionaryTest, InsertAndInsertAll)
{
    Dictionary d = make({{"b", "old"}, {"c", "3"}});
    EXPECT_FALSE(d.insert("c", Dictionary_value(4)).second);
    EXPECT_EQ(text_of(d, "c"), "4");
    // Counts new keys only: "a" is added, while "b" is replaced and not counted.
    EXPECT_EQ(d.insert_all(make({{"a", "1"}, {"b", "new"}})), 1u);
    EXPECT_EQ(text_of(d, "b"), "new");
    EXPECT_EQ(d.size(), 3u);
    d.erase("a");
    d.erase(std::string("b"));
    // A null key selects the const char* overload, which leaves the map alone.
    d.erase(static_cast<const char*>(nullptr));
    EXPECT_EQ(d.size(), 1u);
    Dictionary copy(d);
    EXPECT_EQ(text_of(copy, "c"), "4");
}

TEST_F(DictionaryTest, AllKeysDefined)
{
    Dictionary d = make({{"a", "1"}, {"c", "3"}});
    std::vector<std::string> missing;
    // An empty list of keys counts as all defined and leaves missing empty for the next call.
    EXPECT_TRUE(QV::CONT::is_all_keys_defined(d, std::vector<std::string>(), &missing));
    EXPECT_FALSE(QV::CONT::is_all_keys_defined(d, {"a", "b", "c", "d"}, &missing));
    EXPECT_EQ(missing, (std::vector<std::string>{"b", "d"}));
    // The null pointer ends the array. No list of missing keys is needed here, as both keys are
    // defined.
    const char* keys[] = {"c", "a", nullptr};
    EXPECT_TRUE(QV::CONT::is_all_keys_defined(d, keys, nullptr));
}

TEST_F(DictionaryTest, PrefixOperations)
{
    // Two near misses must stay out: "xgui::w" has the prefix but not at its start, and "gui:" is
    // one character too short.
    Dictionary source = make({{"gui::w", "1"}, {"xgui::w", "2"}, {"gui:", "3"}, {"gui::h", "4"}});
    Dictionary out;
    EXPECT_EQ(QV::CONT::dictionary_key_prefix_filter(source, "gui::", out, true), 2);
    EXPECT_EQ(text_of(out, "w"), "1");
    EXPECT_EQ(text_of(out, "h"), "4");
    EXPECT_EQ(out.size(), 2u);

    Dictionary kept;
    EXPECT_EQ(QV::CONT::dictionary_key_prefix_filter(source, "gui::", kept, false), 2);
    EXPECT_EQ(text_of(kept, "gui::w"), "1");

    // This key is the prefix itself and would have an empty name once stripped; the filter answers
    // -1 and logs number 4.
    source.insert("gui::", Dictionary_value(5));
    Dictionary refused;
    EXPECT_EQ(QV::CONT::dictionary_key_prefix_filter(source, "gui::", refused, true), -1);
    EXPECT_EQ(capture.lines.back().number, 4);
    EXPECT_EQ(QV::CONT::dictionary_key_prefix_filter(source, "", refused, true), -1);
    EXPECT_EQ(capture.lines.back().number, 3);
    EXPECT_NE(capture.lines.back().text.find("Error! dictionary_key_prefix_filter: "),
              std::string::npos);

    // The output is replaced, not added to, so "stale" must go. Three keys leave source, and
    // "xgui::w" and "gui:" remain.
    Dictionary erased = make({{"stale", "x"}});
    EXPECT_EQ(QV::CONT::dictionary_erase_entry_with_prefix(source, "gui::", &erased), 3u);
    EXPECT_EQ(erased.size(), 3u);
    EXPECT_FALSE(erased.is_defined("stale"));
    EXPECT_EQ(source.size(), 2u);
    // An empty prefix erases nothing, although every key could be said to begin with it.
    EXPECT_EQ(QV::CONT::dictionary_erase_entry_with_prefix(source, "", nullptr), 0u);

    Dictionary prefixed = make({{"old", "1"}});
    QV::CONT::dictionary_add_prefix_to_key(source, "p.", prefixed);
    EXPECT_EQ(prefixed.size(), 2u);
    EXPECT_EQ(text_of(prefixed, "p.xgui::w"), "2");
}

TEST_F(DictionaryTest, ArgumentVector)
{
    // A word starting with a dash is never taken as a value: "-v" and "-n" are followed by such
    // words and get "1", and "-3" becomes option "3" with value "second". A lone "-" has no name
    // and is stored under "<empty_key>".
    const char* words[] = {"prog", "-v", "-o", "out.txt", "in.txt", "-", "-n", "-3", "second"};
    Dictionary with_flag;
    QV::CONT::string_array_to_dictionary(9, words, with_flag, true);
    EXPECT_EQ(text_of(with_flag, "command:"), "prog");
    EXPECT_EQ(text_of(with_flag, "v"), "1");
    EXPECT_EQ(text_of(with_flag, "o"), "out.txt");
    EXPECT_EQ(text_of(with_flag, "arg_0:"), "in.txt");
    EXPECT_EQ(text_of(with_flag, "<empty_key>"), "1");
    EXPECT_EQ(text_of(with_flag, "n"), "1");
    EXPECT_EQ(text_of(with_flag, "3"), "second");
    Dictionary without;
    QV::CONT::string_array_to_dictionary(2, words, without, false);
    // A count of 2 stops after "-v", so the option has no value and the cleared flag selects the
    // "<no_value>" text.
    EXPECT_EQ(text_of(without, "v"), "<no_value>");
    Dictionary none;
    // With no words, not even "command:" is stored.
    QV::CONT::string_array_to_dictionary(0, words, none, true);
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(DictionaryTest, SerialiserWritesAndReadsDictionaries)
{
    Dictionary d = make({{"k", "v"}, {"empty", ""}});
    QV::SERIAL::Buffer_serializer writer;
    // The count and each string's length take 8 bytes apiece, so the total is 8 + 18 + 21 = 47.
    writer.write(d);
    // Count, then two strings per entry.
    EXPECT_EQ(writer.get_buffer_size(), 8u + (8 + 1 + 8 + 1) + (8 + 5 + 8 + 0));
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    reader.reset(writer.get_buffer(), writer.get_buffer_size());
    // Reading replaces the former content: the size of 2 below shows that "stale" is gone.
    Dictionary back = make({{"stale", "x"}});
    reader.read(&back);
    EXPECT_TRUE(reader.is_valid());
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(text_of(back, "k"), "v");
    EXPECT_EQ(text_of(back, "empty"), "");
}

} // namespace
