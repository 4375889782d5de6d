/*
 * Runs Vsettings_directory_expander on real folders created below the test's binary folder. A test
 * builds a tree, sets the start path and limits through a Dictionary or the setters, calls
 * expand(), and only then reads is_valid(), get_error() and the found folders. make_tree() returns
 * the absolute root and relative() cuts it off the results again, so the expected lists do not
 * depend on where the build lives. The last test checks the setters and the configuration alone,
 * without expanding anything.
 */
#include "preview/shared/vsettings/vsettings_directory_expander.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using QV::CONT::Dictionary;
using QV::CONT::Dictionary_value;
using QV::VSETTINGS::Vsettings_directory_expander;
using QV::VWXHELPER::TESTING::Facade_capture;

// A fresh tree of the given folders (relative, "/" separated) below the test's own folder.
std::string make_tree(const std::string& name, const std::vector<std::string>& folders)
{
    // The name must differ between trees, since whatever stands below it is deleted first.
    const fs::path root = fs::path(VESK_TEST_BINARY_DIR) / "expander" / name;
    // Folders left by an earlier run would appear as extra results. It is no error if the path
    // does not exist yet.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const std::string& folder : folders)
        fs::create_directories(root / folder);
    return root.string();
}

// Turns absolute results into paths below root: with root "/t/x", "/t/x/a/b" becomes "a/b". Each
// path must lie below root; root itself would make substr() throw, as the position is past its
// end.
std::vector<std::string> relative(const std::string& root, const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& path : paths)
        out.push_back(path.substr(root.size() + 1));
    return out;
}

// Each limit has a value and a switch, so a row can show that a limit is ignored while it is off.
struct Case {
    const char* name;
    std::vector<std::string> folders;
    int level;
    bool level_on;
    int limit;
    bool limit_on;
    bool valid;
    std::vector<std::string> result;   // only when valid
    std::string error;                 // with "@" for the start path
};

TEST(Directory_expander, expands_level_by_level_within_its_limits)
{
    // With level 3, a/b passes but a/b/c is too deep. With limit 2, the third folder is an error,
    // and the same tree passes once the limit is off. The row "hidden" shows that a folder
    // starting with a dot is left out together with what is below it.
    const Case cases[] = {
        {"empty", {}, 3, true, 50, true, true, {}, ""},
        {"two_levels", {"a/b"}, 3, true, 50, true, true, {"a", "a/b"}, ""},
        {"too_deep", {"a/b/c"}, 3, true, 50, true, false, {},
         "\nExceeded recursive level [max depth = 3]\n"},
        {"deep_without_level", {"a/b/c/d/e/f"}, 3, false, 50, true, true,
         {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e", "a/b/c/d/e/f"}, ""},
        {"lists_before_entering", {"a/x", "b/y"}, 3, true, 50, true, true,
         {"a", "b", "a/x", "b/y"}, ""},
        {"hidden", {".hidden/a", "shown"}, 3, true, 50, true, true, {"shown"}, ""},
        {"too_many", {"a", "b", "c"}, 3, true, 2, true, false, {},
         "\nExceeded number of expanding directories [> 2]. Too many directories to add under "
         "the [@]\n"},
        {"many_without_limit", {"a", "b", "c"}, 3, true, 2, false, true, {"a", "b", "c"}, ""},
        {"negative_level", {"a"}, -1, true, 50, true, false, {},
         "\nExceeded recursive level [max depth = -1]\n"},
    };
    for (const Case& c : cases) {
        const std::string root = make_tree(c.name, c.folders);
        Dictionary configuration;
        configuration.insert("Vsettings_directory_expander::start_path", Dictionary_value(root));
        // The configuration takes the level as it is, even -1, and the error then comes from
        // expand(). The setter used in the last test refuses such a value at once.
        configuration.insert("Vsettings_directory_expander::recursive_level",
                             Dictionary_value(c.level));
        configuration.insert("Vsettings_directory_expander::recursive_level_enable",
                             Dictionary_value(c.level_on));
        configuration.insert("Vsettings_directory_expander::expand_count_limit",
                             Dictionary_value(c.limit));
        configuration.insert("Vsettings_directory_expander::expand_count_limit_enable",
                             Dictionary_value(c.limit_on));
        Vsettings_directory_expander expander;
        expander.set_configuration(configuration);
        expander.expand();
        EXPECT_EQ(expander.is_valid(), c.valid) << c.name;
        if (c.valid) {
            std::vector<std::string> found =
                relative(root, expander.get_expand_directory_vector());
            // Each level lists in the order the file system gives; compare level by level.
            if (std::string(c.name) == "lists_before_entering") {
                // The first two entries must be a and b and the last two their subfolders. Sorting
                // the whole list would hide a walk that entered a before listing b.
                ASSERT_EQ(found.size(), 4u);
                std::sort(found.begin(), found.begin() + 2);
                std::sort(found.begin() + 2, found.end());
            } else {
                // Sorting everything is enough for the other rows, because their expected lists
                // are written in sorted order.
                std::sort(found.begin(), found.end());
            }
            EXPECT_EQ(found, c.result) << c.name;
            EXPECT_EQ(expander.get_error(), "") << c.name;
        } else {
            std::string error = c.error;
            // The message holds the absolute start path, known only at run time, so the "@" in the
            // row is replaced before comparing.
            const std::size_t at = error.find('@');
            if (at != std::string::npos)
                error.replace(at, 1, root);
            EXPECT_EQ(expander.get_error(), error) << c.name;
        }
        if (std::string(c.name) == "too_many") {
            // When the limit is exceeded, the folders found up to then are not handed out.
            EXPECT_TRUE(expander.get_expand_directory_vector().empty());
        }
    }
}

TEST(Directory_expander, a_link_loop_ends)
{
    const std::string root = make_tree("loop", {"a/b"});
    // One link leads from a/b back up to the root, the other is a second name for a. Followed
    // blindly, the first would never end.
    fs::create_directory_symlink(root, fs::path(root) / "a" / "b" / "up");
    fs::create_directory_symlink(fs::path(root) / "a", fs::path(root) / "again");
    Vsettings_directory_expander expander(root);
    // Both limits are off, so only recognizing a directory already visited can stop the walk.
    expander.set_recursive_level_enable(false);
    expander.set_max_expand_count_limit_enable(false);
    expander.expand();
    ASSERT_TRUE(expander.is_valid()) << expander.get_error();
    std::vector<std::string> found = relative(root, expander.get_expand_directory_vector());
    // "a" and "again" are one directory: whichever the listing gives first is kept.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0] == "a" || found[0] == "again");
    // Neither "up" nor the second name of a appears, and b is listed once, below whichever name
    // came first.
    EXPECT_EQ(found[1], found[0] + "/b");
}

TEST(Directory_expander, starts_uninitialized_and_refuses_a_file_as_start)
{
    Vsettings_directory_expander fresh;
    EXPECT_FALSE(fresh.is_valid());
    EXPECT_EQ(fresh.get_error(), "uninitialized");

    const std::string root = make_tree("file_start", {});
    const std::string file = root + "/plain.txt";
    std::ofstream(file) << "x";
    Vsettings_directory_expander expander;
    // The setter returns false for a plain file but keeps the path, which is why expand() can name
    // it in its error.
    EXPECT_FALSE(expander.set_start_path(file));
    expander.expand();
    EXPECT_FALSE(expander.is_valid());
    EXPECT_EQ(expander.get_error(), "Error! Vsettings_directory_expander::expand: start path [" +
                                        file + "] is not a valid directory.");
    EXPECT_TRUE(expander.get_expand_directory_vector().empty());
}

TEST(Directory_expander, setters_refuse_negative_limits_and_the_configuration_round_trips)
{
    Facade_capture log;
    Vsettings_directory_expander expander;
    expander.set_recursive_level(-1);
    expander.set_expand_count_limit(-5);
    // Both negative values were refused, so the getters still give usable limits and the log tells
    // which values apply.
    EXPECT_EQ(expander.get_recursive_level(), 3);
    EXPECT_EQ(expander.get_expand_count_limit(), 50);
    EXPECT_EQ(log.take(),
              "Info: Error! Vsettings_directory_expander::set_recursive_level: can not set "
              "recursive level < 0. set to 3.\n"
              "Info: Error! Vsettings_directory_expander::set_expand_count_limit: can not set expand "
              "count limit < 0. set to 50.\n");

    // This folder does not exist, yet the path is stored and copied like any other. All five
    // values differ from those of a new expander, so the copy can only have them from the
    // configuration.
    expander.set_start_path("/no/such/folder");
    expander.set_recursive_level(7);
    expander.set_recursive_level_enable(false);
    expander.set_expand_count_limit(9);
    expander.set_max_expand_count_limit_enable(false);
    Dictionary configuration;
    expander.get_configuration(configuration);
    Vsettings_directory_expander copy;
    copy.set_configuration(configuration);
    EXPECT_EQ(copy.get_start_path(), "/no/such/folder");
    EXPECT_EQ(copy.get_recursive_level(), 7);
    EXPECT_FALSE(copy.is_recursive_level_enable());
    EXPECT_EQ(copy.get_expand_count_limit(), 9);
    EXPECT_FALSE(copy.is_max_expand_count_limit_enable());
}

} // namespace
