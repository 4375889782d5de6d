/*
 * Builds small shared libraries with g++ and checks which files Checked_library opens, and that
 * each opened file answers with its own code. Every library exports the same symbol, `answer`, but
 * returns a different number, so a mix-up between libraries shows in the result. Refused files
 * have to give a reason in `why`.
 */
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
    // The value is part of the source name, so libraries with different values do not overwrite
    // each other's source in one Scratch.
    std::string source = scratch.file("lib" + std::to_string(value) + ".cpp");
    write_text(source, "extern \"C\" int answer() { return " + std::to_string(value) + "; }\n");
    Command_line line;
    line.argv = {"g++", "-shared", "-fPIC", "-o", path, source};
    // False when the compiler fails, cannot start or runs longer than five minutes; the tests
    // assert on it before they open the file.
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
    // An unknown symbol gives null and leaves the library usable.
    EXPECT_EQ(library->symbol("no_such_symbol"), nullptr);
}

TEST(Checked_library, each_file_is_its_own_library_while_others_stay_loaded)
{
    // Libraries are loaded through their descriptor's name, and descriptor numbers are
    // reused: a library kept loaded, or one marked never to unload, must not stand in for a
    // later file that is opened under the same number.
    Scratch scratch;
    ASSERT_TRUE(make_library(scratch, scratch.file("one.so"), 1));
    ASSERT_TRUE(make_library(scratch, scratch.file("two.so"), 2));
    std::string source = scratch.file("kept.cpp");
    write_text(source, "extern \"C\" int answer() { return 3; }\n");
    Command_line line;
    // "-z nodelete" tells the dynamic loader to keep the library mapped even after its handle is
    // closed.
    line.argv = {"g++", "-shared", "-fPIC", "-Wl,-z,nodelete", "-o", scratch.file("kept.so"), source};
    ASSERT_TRUE(run_command(line, std::chrono::minutes(5)).succeeded());
    ASSERT_TRUE(make_library(scratch, scratch.file("four.so"), 4));

    auto answer_of = [](const Checked_library& library) {
        auto answer = reinterpret_cast<int (*)()>(library.symbol("answer"));
        // -1 stands for a missing symbol; the libraries here return 1 to 4, so it cannot be taken
        // for one of their answers.
        return answer ? answer() : -1;
    };
    std::string why;
    std::unique_ptr<Checked_library> one = Checked_library::open(scratch.file("one.so"), why);
    ASSERT_TRUE(one) << why;
    std::unique_ptr<Checked_library> two = Checked_library::open(scratch.file("two.so"), why);
    ASSERT_TRUE(two) << why;
    EXPECT_EQ(answer_of(*one), 1);
    EXPECT_EQ(answer_of(*two), 2);
    // `one` and `two` are both still open here, so the third open has to find the right file among
    // loaded libraries.
    std::unique_ptr<Checked_library> again = Checked_library::open(scratch.file("one.so"), why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(answer_of(*again), 1) << "the same file is the same library";

    std::unique_ptr<Checked_library> kept = Checked_library::open(scratch.file("kept.so"), why);
    ASSERT_TRUE(kept) << why;
    EXPECT_EQ(answer_of(*kept), 3);
    // Closed before the next open, so its descriptor number can be used again while its code stays
    // mapped. If the loader took the two for the same library, `four` would answer 3 and not 4.
    kept.reset();
    std::unique_ptr<Checked_library> four = Checked_library::open(scratch.file("four.so"), why);
    ASSERT_TRUE(four) << why;
    EXPECT_EQ(answer_of(*four), 4);
}

TEST(Checked_library, refuses_planted_files)
{
    Scratch scratch;
    ASSERT_TRUE(make_library(scratch, scratch.file("good.so"), 1));
    ASSERT_TRUE(make_library(scratch, scratch.file("shared.so"), 2));
    // This file and the next are valid libraries that open well with normal permissions, so only
    // the write bits can be the reason: 0666 lets everyone write, 0620 only the group.
    chmod(scratch.file("shared.so").c_str(), 0666);
    ASSERT_TRUE(make_library(scratch, scratch.file("group.so"), 3));
    chmod(scratch.file("group.so").c_str(), 0620);
    // The target is a good library, so the refusal is due to the link alone.
    symlink(scratch.file("good.so").c_str(), scratch.file("link.so").c_str());
    // A plain open for reading waits until a FIFO has a writer, so a blocking open would hang the
    // test here.
    mkfifo(scratch.file("fifo.so").c_str(), 0600);
    mkdir(scratch.file("dir.so").c_str(), 0700);
    write_text(scratch.file("text.so"), "not a library");
    // An empty reason is found in every text, so for "dir.so" and "text.so" it is enough that the
    // open fails and says something.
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
