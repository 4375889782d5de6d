#include "softshader/loader/checked_library.h"
#include "softshader/loader/compiler_run.h"
#include "softshader/loader/tests/build_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;

// Builds a tiny library exporting `int answer()` at `path`.
bool make_library(const Scratch& scratch, const std::string& path, int value)
{
    std::string source = scratch.file("lib" + std::to_string(value) + ".cpp");
    write_text(source, "extern \"C\" int answer() { return " + std::to_string(value) + "; }\n");
    Command_line line;
    line.argv = {"g++", "-shared", "-fPIC", "-o", path, source};
    return run_command(line, std::chrono::minutes(5)).succeeded();
}

TEST(Checked_library, loads_a_regular_library_of_ours)
{
    Scratch scratch;
    ASSERT_TRUE(make_library(scratch, scratch.file("good.so"), 42));
    std::string why;
    std::unique_ptr<Checked_library> library = Checked_library::open(scratch.file("good.so"), why);
    ASSERT_TRUE(library) << why;
    auto answer = reinterpret_cast<int (*)()>(library->symbol("answer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->symbol("no_such_symbol"), nullptr);
}

TEST(Checked_library, refuses_planted_files)
{
    Scratch scratch;
    ASSERT_TRUE(make_library(scratch, scratch.file("good.so"), 1));
    ASSERT_TRUE(make_library(scratch, scratch.file("shared.so"), 2));
    chmod(scratch.file("shared.so").c_str(), 0666);
    ASSERT_TRUE(make_library(scratch, scratch.file("group.so"), 3));
    chmod(scratch.file("group.so").c_str(), 0620);
    symlink(scratch.file("good.so").c_str(), scratch.file("link.so").c_str());
    mkfifo(scratch.file("fifo.so").c_str(), 0600);
    mkdir(scratch.file("dir.so").c_str(), 0700);
    write_text(scratch.file("text.so"), "not a library");
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"link.so", "symbolic link"},        {"shared.so", "others may write"},
        {"group.so", "others may write"},    {"fifo.so", "not a regular file"},
        {"dir.so", ""},                      {"text.so", ""},
        {"missing.so", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(Checked_library::open(scratch.file(c.name), why));
        EXPECT_FALSE(why.empty());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
