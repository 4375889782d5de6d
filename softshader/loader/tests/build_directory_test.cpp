/*
 * Checks how a user name is reduced to plain file-name characters, and the life of a private build
 * folder from creation to removal. Each folder test starts from a Scratch folder, and environment
 * changes go through Env_override, so the old values return when a case ends. File checks use
 * lstat, which looks at a link itself and not at its target. A configured directory and one taken
 * from the environment are tested apart, because only the second may be replaced by another.
 */
#include "softshader/loader/build_directory.h"
#include "softshader/loader/tests/build_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

TEST(Build_user_name, keeps_only_plain_file_name_characters)
{
    const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
    // A null user or username means that the variable is unset. USER counts first, then USERNAME,
    // and the numeric uid when both are empty or unset. Replacement is byte by byte: the six
    // characters of "../../" give six underscores, and the two bytes of one UTF-8 letter give
    // "__".
    struct Case {
        const char* user;
        const char* username;
        std::string expected;
    } cases[] = {
        {"ann", "bob", "ann"},
        {"../../etc/passwd", nullptr, "______etc_passwd"},
        {"a b;$(id)`x`", nullptr, "a_b___id__x_"},
        {"", "bo-b_2", "bo-b_2"},
        {nullptr, nullptr, uid},
        {"", "", uid},
        {"%O%D", nullptr, "_O_D"},
        {"\xc3\xa4", nullptr, "__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Env_override user("USER", c.user);
        Env_override username("USERNAME", c.username);
        EXPECT_EQ(build_user_name(), c.expected);
    }
}

TEST(Build_directory, is_private_and_goes_when_empty)
{
    Scratch scratch;
    // Kept outside the block so that the path can still be checked once the folder object is gone.
    std::string path;
    {
        Build_directory directory;
        std::string error;
        ASSERT_TRUE(directory.create(scratch.path(), error)) << error;
        path = directory.path();
        // The slash is part of the comparison, so a sibling folder whose name merely begins like
        // the scratch path does not pass.
        EXPECT_EQ(path.compare(0, scratch.path().size() + 1, scratch.path() + "/"), 0);
        struct stat info;
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, geteuid());
        // A second call keeps the folder.
        ASSERT_TRUE(directory.create("/nonexistent", error));
        EXPECT_EQ(directory.path(), path);
    }
    // Nothing was written into the folder, so the end of the block has removed it.
    EXPECT_FALSE(exists(path));
}

TEST(Build_directory, hostile_temporary_directories_fall_back_to_a_private_folder)
{
    Scratch scratch;
    write_text(scratch.file("plain-file"), "x");
    symlink("/nonexistent-target", scratch.file("dangling").c_str());
    const std::string cases[] = {"relative/dir", "/nonexistent/deeper", scratch.file("plain-file"),
                                 scratch.file("dangling"), "", "%O %D;rm -rf /"};
    for (const std::string& tmpdir : cases) {
        SCOPED_TRACE(tmpdir);
        Env_override a("TMPDIR", tmpdir.c_str());
        // With TMP and TEMP unset, TMPDIR is the only one of the three that offers a folder.
        Env_override b("TMP", nullptr);
        Env_override c("TEMP", nullptr);
        Build_directory directory;
        std::string error;
        // An empty first argument means that no directory is configured; an unusable TMPDIR then
        // leads to /tmp and is not an error.
        ASSERT_TRUE(directory.create("", error)) << error;
        EXPECT_EQ(directory.path().compare(0, 5, "/tmp/"), 0) << directory.path();
        struct stat info;
        ASSERT_EQ(lstat(directory.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(Build_directory, a_configured_directory_that_fails_is_an_error)
{
    Scratch scratch;
    write_text(scratch.file("plain-file"), "x");
    for (const std::string& configured :
         {std::string("/nonexistent/deeper"), scratch.file("plain-file"), std::string("rel")}) {
        SCOPED_TRACE(configured);
        Build_directory directory;
        std::string error;
        // Unlike an unusable TMPDIR, a configured directory has no fallback: the call fails, no
        // folder exists, and the error names the path.
        EXPECT_FALSE(directory.create(configured, error));
        EXPECT_FALSE(directory.exists());
        EXPECT_NE(error.find(configured), std::string::npos) << error;
    }
}

TEST(Build_directory, new_files_never_follow_or_reuse_a_planted_name)
{
    Scratch scratch;
    write_text(scratch.file("victim"), "keep");
    symlink(scratch.file("victim").c_str(), scratch.file("link.cpp").c_str());
    write_text(scratch.file("old.cpp"), "old");
    for (const char* name : {"link.cpp", "old.cpp"}) {
        SCOPED_TRACE(name);
        std::string stage;
        // An existing name fails at the "open" step, be it a link or a regular file, and the two
        // reads below show that neither content changed.
        EXPECT_FALSE(Build_directory::write_new_file(scratch.file(name), "new", stage));
        EXPECT_EQ(stage, "open");
    }
    EXPECT_EQ(read_text(scratch.file("victim")), "keep");
    EXPECT_EQ(read_text(scratch.file("old.cpp")), "old");

    std::string stage;
    ASSERT_TRUE(Build_directory::write_new_file(scratch.file("new.cpp"), "int x;", stage));
    EXPECT_EQ(read_text(scratch.file("new.cpp")), "int x;");
    struct stat info;
    ASSERT_EQ(lstat(scratch.file("new.cpp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Removing a link removes the link, not its target.
    Build_directory::remove_file(scratch.file("link.cpp"));
    EXPECT_FALSE(exists(scratch.file("link.cpp")));
    EXPECT_EQ(read_text(scratch.file("victim")), "keep");
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
