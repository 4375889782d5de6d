#include "preview/shared/vsettings/vsettings_file_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QV::VSETTINGS;
typedef std::vector<std::string> List;

TEST(Vsettings_file_util, path_lists_split_and_join_at_the_separator)
{
    struct Case {
        const char* text;
        List pieces;
    } cases[] = {
        {"", {}},
        {":", {""}},
        {"a::b", {"a", "", "b"}},
        {"a:", {"a"}},
        {":a", {"", "a"}},
        {"/usr/x:/opt/y", {"/usr/x", "/opt/y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_path_list_from_string(c.text), c.pieces) << c.text;
    EXPECT_EQ(get_path_set_string_from_list({}), "");
    EXPECT_EQ(get_path_set_string_from_list({"a"}), "a");
    EXPECT_EQ(get_path_set_string_from_list({"a", "b"}), "a:b");
    EXPECT_EQ(get_path_set_string_from_list({"a", "", "b"}), "a::b");
}

TEST(Vsettings_file_util, check_path_exist_sorts_folders_and_empties_the_outputs)
{
    List existing = {"old"};
    List missing = {"old"};
    EXPECT_FALSE(check_path_exist({VESK_TEST_SOURCE_DIR, "/no/such/folder/here"}, existing,
                                  missing));
    EXPECT_EQ(existing, List{VESK_TEST_SOURCE_DIR});
    EXPECT_EQ(missing, List{"/no/such/folder/here"});
    EXPECT_TRUE(check_path_exist({VESK_TEST_SOURCE_DIR}, existing, missing));
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(is_directory(VESK_TEST_SOURCE_DIR));
    EXPECT_FALSE(is_directory(std::string(VESK_TEST_SOURCE_DIR) + "/CMakeLists.txt"));
}

TEST(Vsettings_file_util, executable_and_installation_directories)
{
    EXPECT_EQ(executable_dir_from_link_target("/opt/inst/bin/linux/editor"),
              "/opt/inst/bin/linux");
    EXPECT_EQ(executable_dir_from_link_target(""), "");
    // A target longer than the buffer is cut to 2047 bytes before its directory is taken.
    const std::string long_target = "/" + std::string(2100, 'a') + "/exe";
    EXPECT_EQ(executable_dir_from_link_target(long_target), "/");
    const std::string cut = "/d/" + std::string(2046, 'b') + "/exe";
    EXPECT_EQ(executable_dir_from_link_target(cut), "/d");

    // This test program lives in the build tree, two levels below its tests folder.
    const std::string dir = get_executable_dir();
    EXPECT_EQ(dir, VESK_TEST_BINARY_DIR);
    std::string expected = dir.substr(0, dir.rfind('/'));
    expected = expected.substr(0, expected.rfind('/'));
    EXPECT_EQ(get_vesk_install_dir(), expected);
}

} // namespace
