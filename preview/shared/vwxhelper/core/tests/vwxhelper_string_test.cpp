#include "preview/shared/vwxhelper/core/vwxhelper_string.h"

#include "base/disk/disk.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace QV::VWXHELPER;
using QV::VWXHELPER::TESTING::Facade_capture;

TEST(Vwxhelper_string, regular_expressions)
{
    bool valid = true;
    EXPECT_FALSE(vwxhelper_regex_match("abc", "[a", valid));
    EXPECT_FALSE(valid);
    EXPECT_TRUE(vwxhelper_regex_match("abba", "b+", valid));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(vwxhelper_regex_match("abba", "^b", valid));

    std::string trace = "untouched";
    EXPECT_EQ(vwxhelper_regex_substring("abc", "(b)", "x", valid, &trace), "");
    EXPECT_FALSE(valid);
    EXPECT_EQ(vwxhelper_regex_substring("abc", "z", "x", valid, &trace), "abc");
    EXPECT_TRUE(valid);
    EXPECT_EQ(trace, "untouched");
    EXPECT_EQ(vwxhelper_regex_substring("abbc", "b+", "x", valid, &trace), "axc");
    EXPECT_EQ(trace, "[bb]->[x]");

    trace.clear();
    EXPECT_EQ(vwxhelper_regex_substring_all("a-a-a", "a", "b", valid, &trace), "b-b-b");
    EXPECT_EQ(trace, "[a]->[b] [a]->[b] [a]->[b] ");
    EXPECT_EQ(vwxhelper_regex_substring_all("xxa", "^x", "y", valid, nullptr), "yya");
    // A pattern that matches the empty text still ends.
    EXPECT_EQ(vwxhelper_regex_substring_all("ab", "z*", "-", valid, nullptr), "-a-b");
}

TEST(Vwxhelper_string, literal_replacement)
{
    std::uint64_t position = 0;
    EXPECT_EQ(vwxhelper_substring_internal("hello", "l", "LL", position), "heLLlo");
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(vwxhelper_substring_internal("hi", "long", "x", position), "hi");
    EXPECT_EQ(position, std::uint64_t(-1));
    EXPECT_EQ(vwxhelper_substring("abc", "", "<"), "<abc");
    EXPECT_EQ(vwxhelper_substring("", "", "<"), "");
    EXPECT_EQ(vwxhelper_substring_all("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(vwxhelper_substring_all("a.b.c", ".", ".."), "a..b..c");
    EXPECT_EQ(vwxhelper_substring_all("abc", "", "x"), "abc");
    EXPECT_EQ(vwxhelper_convert_to_forward_slashes("c:\\a\\b"), "c:/a/b");
}

TEST(Vwxhelper_string, splitting_and_joining)
{
    std::string path = "a//";
    vwxhelper_strip_trailing_slash(path);
    EXPECT_EQ(path, "a/");
    path.clear();
    vwxhelper_strip_trailing_slash(path);
    EXPECT_EQ(path, "");
    std::vector<std::string> words = {"old"};
    vwxhelper_convert_string_to_stringvector(" a\t b  c ", words);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c"}));
    std::vector<int> numbers = {9};
    EXPECT_TRUE(vwxhelper_convert_string_to_intvector("  7\t-3 ", numbers));
    EXPECT_EQ(numbers, (std::vector<int>{7, -3}));
    EXPECT_FALSE(vwxhelper_convert_string_to_intvector("1 2x 3", numbers));
    EXPECT_EQ(numbers, (std::vector<int>{1}));
    EXPECT_FALSE(vwxhelper_convert_string_to_intvector("99999999999", numbers));
    EXPECT_TRUE(vwxhelper_convert_string_to_intvector("", numbers));
    EXPECT_EQ(vwxhelper_join_stringvector({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(vwxhelper_join_stringvector({}, ", "), "");
}

TEST(Vwxhelper_string, environment_variables)
{
    setenv("VWXHELPER_TEST_HOME", "/home/u", 1);
    unsetenv("VWXHELPER_TEST_UNSET");
    EXPECT_EQ(vwxhelper_replace_environment_variables("${VWXHELPER_TEST_HOME}/x"), "/home/u/x");
    EXPECT_EQ(vwxhelper_replace_environment_variables("a${VWXHELPER_TEST_UNSET}b"), "ab");
    EXPECT_EQ(vwxhelper_replace_environment_variables("$VWXHELPER_TEST_HOME"), "$VWXHELPER_TEST_HOME");
    EXPECT_EQ(vwxhelper_replace_environment_variables("x${VWXHELPER_TEST_HOME"),
              "x${VWXHELPER_TEST_HOME");
    EXPECT_EQ(vwxhelper_replace_environment_variables("%VWXHELPER_TEST_HOME%"),
              "%VWXHELPER_TEST_HOME%");
}

TEST(Vwxhelper_string, find_file_in_path_skips_empty_items)
{
    Facade_capture log(true);
    const std::string here = VESK_TEST_SOURCE_DIR;
    EXPECT_EQ(vwxhelper_find_file_in_path("/no/such::" + here, "CMakeLists.txt"),
              here + "/CMakeLists.txt");
    const std::string printed = log.take();
    EXPECT_NE(printed.find("vwxhelper_find_file_in_path: can not open [/no/such/CMakeLists.txt]"),
              std::string::npos);
    EXPECT_NE(printed.find("found empty path in [/no/such::" + here + "] after environment"),
              std::string::npos);
    EXPECT_EQ(vwxhelper_find_file_in_path("/no/such", "x"), "");
}

TEST(Vwxhelper_string, saving_and_the_copy_buffer)
{
    std::string error = "kept";
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/saved.txt";
    EXPECT_TRUE(vwxhelper_save_string_to_file(path, std::string("a\0b", 3), error));
    EXPECT_EQ(error, "kept");
    std::string back;
    QV::DISK::read_file_to_string(path, back);
    EXPECT_EQ(back, std::string("a\0b", 3));
    EXPECT_FALSE(vwxhelper_save_string_to_file("/no/such/dir/x", "t", error));
    EXPECT_EQ(error, "Error! vwxhelper_save_string_to_file: can not open [/no/such/dir/x]");
    EXPECT_TRUE(set_text_data_to_clipboard("copied"));
    EXPECT_EQ(get_text_data_from_clipboard(), "copied");
}

} // namespace
