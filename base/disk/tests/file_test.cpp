/*
 * Exercises the File object, the reader built on it and the path substitution hook, using scratch
 * files, the standard streams and devices that fail on demand. Written files are read back through
 * a separate stream, so the File under test is flushed or closed first, by an inner block or an
 * explicit close. The error code belongs to the object and a later success sets it back to 0, so
 * it is checked straight after the call it concerns. Files built with true stay out of the log;
 * tests that look for log lines build theirs without it.
 */
#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/disk/file_reader.h"
#include "base/disk/testing/disk_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

using QV::DISK::File;
using disk_test::Log_capture;
using disk_test::Scratch_dir;

namespace {

// A scratch file holding a text, and the file object that reads it.
class Text_file : public ::testing::Test {
protected:
    // Writes text to the scratch file and opens it for reading.
    bool open_reading(const char* text)
    {
        // write closes its own stream before the open below, so the reader finds the whole text.
        dir.write("t", text);
        return f.open(dir.file("t").c_str(), File::MODE_READ);
    }

    // Declared before the file so that it is destroyed after it: the stream is closed before the
    // directory is removed.
    Scratch_dir dir;
    File f{true};
};

TEST(File, NewFileIsClosed)
{
    File f;
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.get_mode(), File::MODE_NONE);
    EXPECT_EQ(f.get_error(), 0);
    // Closing a file that was never opened counts as a success.
    EXPECT_TRUE(f.close());
}

TEST(File, OpenModeTexts)
{
    EXPECT_STREQ(QV::DISK::fopen_mode[File::MODE_READ], "rb");
    EXPECT_STREQ(QV::DISK::fopen_mode[File::MODE_WRITE], "wb");
    EXPECT_STREQ(QV::DISK::fopen_mode[File::MODE_WRITE_READ], "w+b");
    EXPECT_STREQ(QV::DISK::fopen_mode[File::MODE_APPEND], "ab");
    EXPECT_STREQ(QV::DISK::fopen_mode[File::MODE_UPDATE], "r+b");
    // The table is indexed by the mode, so its order has to follow the enumeration. MODE_NONE has
    // no text for fopen, which is why open must refuse that mode.
    EXPECT_EQ(QV::DISK::fopen_mode[File::MODE_NONE], nullptr);
}

TEST(File, NullPathWritesToStandardOutputAndLeavesItUsable)
{
    File f(true);
    ASSERT_TRUE(f.open(nullptr, File::MODE_WRITE));
    EXPECT_TRUE(f.is_open());
    // Being open and being a file are separate answers: a standard stream is open, yet is_file is
    // false and the path is empty.
    EXPECT_FALSE(f.is_file());
    EXPECT_EQ(f.get_path(), "");
    EXPECT_EQ(f.get_file_descriptor(), fileno(stdout));
    EXPECT_TRUE(f.close());
    // The process's stdout survives the close.
    EXPECT_GE(std::fprintf(stdout, "%s", ""), 0);
    EXPECT_EQ(std::fflush(stdout), 0);
}

TEST(File, NullPathReadsStandardInput)
{
    File f(true);
    ASSERT_TRUE(f.open(nullptr, File::MODE_READ));
    // The descriptor is enough to tell which stream was taken; a read could wait on a terminal.
    EXPECT_EQ(f.get_file_descriptor(), fileno(stdin));
    EXPECT_FALSE(f.is_file());
    EXPECT_TRUE(f.close());
}

TEST(File, OpeningAMissingFileFailsWithEnoentAndLogs)
{
    Scratch_dir dir;
    const std::string path = dir.file("missing");
    Log_capture log;
    File f;
    EXPECT_FALSE(f.open(path.c_str(), File::MODE_READ));
    EXPECT_FALSE(f.is_open());
    // A failed open leaves no trace of the requested mode.
    EXPECT_EQ(f.get_mode(), File::MODE_NONE);
    EXPECT_EQ(f.get_error(), ENOENT);
    EXPECT_TRUE(log.has("open file \"" + path + "\", mode rb: " + std::strerror(ENOENT)));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().module, QV::SYSTEM::M_DISK);
    EXPECT_EQ(log.lines.back().category, QV::LOG::ILogger::DSKT);
    EXPECT_EQ(log.lines.back().severity, 8);
}

TEST(File, QuietFileLogsNothing)
{
    Scratch_dir dir;
    dir.write("there", "x");
    Log_capture log;
    File f(true);
    EXPECT_FALSE(f.open(dir.file("missing").c_str(), File::MODE_READ));
    // Successes are logged as well as failures, as the next test shows, so a quiet file has to be
    // tried with both.
    EXPECT_TRUE(f.open(dir.file("there").c_str(), File::MODE_READ));
    EXPECT_TRUE(log.lines.empty());
}

TEST(File, SuccessfulOpenLogsOk)
{
    Scratch_dir dir;
    const std::string path = dir.file("out");
    Log_capture log;
    File f;
    ASSERT_TRUE(f.open(path.c_str(), File::MODE_WRITE));
    EXPECT_TRUE(log.has("open file \"" + path + "\", mode wb, ok"));
    EXPECT_TRUE(f.is_file());
    EXPECT_EQ(f.get_path(), path);
    EXPECT_EQ(f.get_mode(), File::MODE_WRITE);
}

TEST(File, StaticOpenFailureHasItsOwnMessageAndKeepsThePath)
{
    Scratch_dir dir;
    const std::string missing = dir.file("missing");
    Log_capture log;
    File f;
    dir.write("a", "1");
    ASSERT_TRUE(f.open(dir.file("a").c_str(), File::MODE_READ));
    // Called on an object that already has a file, so that the path it reports afterwards shows
    // whether the failed call replaced it.
    EXPECT_FALSE(f.open_static(missing.c_str(), File::MODE_READ));
    EXPECT_TRUE(log.has("static open file \"" + missing + "\", mode rb: " + std::strerror(ENOENT)));
    EXPECT_EQ(f.get_path(), dir.file("a"));
}

TEST(File, WritelineAddsNoLineEnd)
{
    Scratch_dir dir;
    {
        // The inner block ends the file's life: its destructor closes the stream and so writes out
        // the buffered text before it is read back.
        File f(true);
        ASSERT_TRUE(f.open(dir.file("t").c_str(), File::MODE_WRITE));
        EXPECT_TRUE(f.writeline("abc"));
    }
    EXPECT_EQ(dir.read("t"), "abc");
}

TEST_F(Text_file, ReadlineAtEndGivesEmptyBuffer)
{
    ASSERT_TRUE(open_reading("one\ntwo"));
    char buffer[16];
    EXPECT_TRUE(f.readline(buffer, sizeof buffer));
    // The line end stays in the buffer, so a last line without one, such as "two", can be told
    // apart.
    EXPECT_STREQ(buffer, "one\n");
    EXPECT_TRUE(f.readline(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "two");
    EXPECT_TRUE(f.eof());
    // The C library's fgets leaves the buffer alone at the end of a file, so old text is put there
    // to show that readline empties it itself.
    std::strcpy(buffer, "junk");
    // The result is true even with nothing left to read; a caller has to look at eof or at the
    // empty buffer to stop.
    EXPECT_TRUE(f.readline(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(f.get_error(), 0);
}

TEST_F(Text_file, ReadlineSplitsLongLines)
{
    ASSERT_TRUE(open_reading("abcdefgh\n"));
    // Four bytes hold three characters and the terminator, so the line arrives as "abc", "def" and
    // "gh" with its line end. Only the piece with the line end finishes the line.
    char buffer[4];
    f.readline(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    f.readline(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "def");
    f.readline(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "gh\n");
}

TEST_F(Text_file, ReadlineRejectsUnusableBuffers)
{
    ASSERT_TRUE(open_reading("x\n"));
    char buffer[4] = "abc";
    // A size of 0 leaves no room even for the terminator. The refusal shows in get_error alone,
    // since readline still returns true.
    EXPECT_TRUE(f.readline(buffer, 0));
    EXPECT_EQ(f.get_error(), EINVAL);
    EXPECT_TRUE(f.readline(nullptr, 4));
    EXPECT_EQ(f.get_error(), EINVAL);
}

TEST(File, ReadlineOnADirectoryReportsTheError)
{
    Scratch_dir dir;
    File f(true);
    // The C library opens a directory for reading; reading it then fails.
    if (!f.open(dir.path().c_str(), File::MODE_READ))
        GTEST_SKIP() << "directory cannot be opened as a stream here";
    // Filled with text so that the empty string below must have been written by the failing
    // readline.
    char buffer[16] = "junk";
    EXPECT_TRUE(f.readline(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(f.get_error(), EISDIR);
    unsigned char bytes[4];
    // read reports the same failure through its result, where readline returned true.
    EXPECT_EQ(f.read(bytes, sizeof bytes), -1);
    EXPECT_EQ(f.get_error(), EISDIR);
}

TEST(File, ReadAndWriteRefuseBadArguments)
{
    struct Case {
        const char* what;
        bool open;
        bool null_buffer;
        std::uint64_t count;
    };
    // Each row breaks a single condition. The last count is 2^64 - 1, which the signed result
    // could not express, and it has to be refused before the eight-byte buffer is touched.
    const Case cases[] = {
        {"closed file", false, false, 4},
        {"null buffer", true, true, 4},
        {"count beyond a signed 64-bit number", true, false, ~std::uint64_t(0)},
    };
    Scratch_dir dir;
    dir.write("t", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f(true);
        if (c.open) {
            // MODE_UPDATE allows both reading and writing, so the EINVAL below comes from the
            // arguments and not from the direction of the transfer.
            ASSERT_TRUE(f.open(dir.file("t").c_str(), File::MODE_UPDATE));
        }
        char buffer[8];
        void* target = c.null_buffer ? nullptr : buffer;
        EXPECT_EQ(f.read(target, c.count), -1);
        EXPECT_EQ(f.get_error(), EINVAL);
        EXPECT_EQ(f.write(target, c.count), -1);
        EXPECT_EQ(f.get_error(), EINVAL);
    }
}

TEST(File, OpenRefusesAModeThatIsNone)
{
    Scratch_dir dir;
    dir.write("t", "x");
    File f(true);
    // The file exists, so the refusal can only be due to the mode.
    EXPECT_FALSE(f.open(dir.file("t").c_str(), File::MODE_NONE));
    EXPECT_EQ(f.get_error(), EINVAL);
    EXPECT_FALSE(f.is_open());
}

TEST_F(Text_file, ReadIsShortAtTheEnd)
{
    ASSERT_TRUE(open_reading("hello"));
    char buffer[16];
    // Sixteen bytes are asked for and five are there: a short count with error 0, not a failure.
    EXPECT_EQ(f.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(f.get_error(), 0);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // The end of the file gives 0, while -1 is kept for errors.
    EXPECT_EQ(f.read(buffer, sizeof buffer), 0);
}

TEST(File, ModesBehaveAsTheirOpenTexts)
{
    Scratch_dir dir;
    const std::string path = dir.file("m");
    File f(true);

    EXPECT_FALSE(f.open(path.c_str(), File::MODE_UPDATE)); // must exist
    EXPECT_EQ(f.get_error(), ENOENT);

    ASSERT_TRUE(f.open(path.c_str(), File::MODE_WRITE));
    f.writeline("first");
    ASSERT_TRUE(f.open(path.c_str(), File::MODE_APPEND)); // closes the previous stream
    f.writeline("+more");
    // Closed before the comparison, because the text may still sit in the stream's buffer.
    ASSERT_TRUE(f.close());
    EXPECT_EQ(dir.read("m"), "first+more");

    ASSERT_TRUE(f.open(path.c_str(), File::MODE_UPDATE));
    // Writing starts at offset 0 without cutting the file, so just the first letter of
    // "first+more" changes.
    f.writeline("F");
    ASSERT_TRUE(f.close());
    EXPECT_EQ(dir.read("m"), "First+more");

    ASSERT_TRUE(f.open(path.c_str(), File::MODE_WRITE_READ)); // truncates
    f.writeline("xy");
    // Besides going back to the start, the seek is required by C between writing and reading on
    // the same stream.
    ASSERT_TRUE(f.seek(0));
    // Zero-filled so that the two bytes read are followed by a terminator for the string
    // comparison.
    char buffer[8] = {};
    EXPECT_EQ(f.read(buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "xy");
}

TEST_F(Text_file, FilesizeKeepsThePosition)
{
    ASSERT_TRUE(open_reading("0123456789"));
    ASSERT_TRUE(f.seek(3));
    // Finding the size must not move the position. The byte read afterwards is '3', the one at
    // offset 3, which shows that the stream itself agrees with tell.
    EXPECT_EQ(f.filesize(), 10);
    EXPECT_EQ(f.tell(), 3);
    char c;
    EXPECT_EQ(f.read(&c, 1), 1);
    EXPECT_EQ(c, '3');
}

TEST(File, SeekAndTellReportErrors)
{
    Scratch_dir dir;
    dir.write("t", "abc");
    File f(true);
    // Without a stream, seek gives false and tell gives -1.
    EXPECT_FALSE(f.seek(0));
    EXPECT_EQ(f.tell(), -1);
    ASSERT_TRUE(f.open(dir.file("t").c_str(), File::MODE_READ));
    // Ten bytes before the start is no valid position: the seek fails and the position stays at 0.
    EXPECT_FALSE(f.seek(-10, SEEK_SET));
    EXPECT_EQ(f.get_error(), EINVAL);
    EXPECT_EQ(f.tell(), 0);
    // The successful tell has replaced the EINVAL of the seek.
    EXPECT_EQ(f.get_error(), 0);
    // One byte before the end of a three-byte file is offset 2.
    EXPECT_TRUE(f.seek(-1, SEEK_END));
    EXPECT_EQ(f.tell(), 2);
}

TEST(File, PrintfFormats)
{
    Scratch_dir dir;
    {
        File f(true);
        ASSERT_TRUE(f.open(dir.file("t").c_str(), File::MODE_WRITE));
        // The result is the number of characters written, four for "42-x".
        EXPECT_EQ(f.printf("%d-%s", 42, "x"), 4);
        EXPECT_TRUE(f.flush());
    }
    EXPECT_EQ(dir.read("t"), "42-x");
    File closed(true);
    // A closed file gives a negative result, as the C function does on failure.
    EXPECT_LT(closed.printf("%d", 1), 0);
    EXPECT_FALSE(closed.flush());
}

TEST(File, FailedCloseIsReportedOnceAndNotRepeated)
{
    File f(true);
    // Opening this device works, but whatever is written to it fails with ENOSPC, like a full
    // disk.
    if (!f.open("/dev/full", File::MODE_WRITE))
        GTEST_SKIP() << "no /dev/full";
    // Buffered: the write succeeds, the flush inside the close fails.
    EXPECT_EQ(f.write("0123456789", 10), 10);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.get_error(), ENOSPC);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.get_mode(), File::MODE_NONE);
    // The stream is gone: a second close (and the destructor) do not touch it again.
    EXPECT_TRUE(f.close());
    // The second close had nothing to do and counts as a success, so the ENOSPC of the first is
    // gone.
    EXPECT_EQ(f.get_error(), 0);
}

TEST(File, ReopenAfterFailedCloseWorks)
{
    Scratch_dir dir;
    dir.write("t", "ok");
    File f(true);
    if (!f.open("/dev/full", File::MODE_WRITE))
        GTEST_SKIP() << "no /dev/full";
    f.write("x", 1);
    EXPECT_FALSE(f.close());
    // open closes a stream the object still holds, so the failed close must have let go of its
    // own, or it would be closed twice.
    ASSERT_TRUE(f.open(dir.file("t").c_str(), File::MODE_READ));
    char buffer[4] = {};
    EXPECT_EQ(f.read(buffer, 2), 2);
    EXPECT_STREQ(buffer, "ok");
}

TEST(File, EofOfAClosedFileIsFalse)
{
    File f(true);
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.get_file_descriptor(), -1);
}

// Substitution through the hook the path module installs.
std::string map_dollar_dir(const char* path, bool)
{
    // The path has to be non-null, since a string is built from it directly.
    std::string text = path;
    const std::string key = "$DIR";
    const char* target = std::getenv("VESK_DISK_TEST_DIR");
    // Only a leading "$DIR" is replaced, so "$DIR/s" becomes the directory followed by "/s". Other
    // paths, and all paths while the variable is unset, come back as they were.
    if (target && text.compare(0, key.size(), key) == 0)
        text = std::string(target) + text.substr(key.size());
    return text;
}

// Installs the hook and the variable it reads for one test at a time. Both are process-wide, so
// TearDown takes them away again, or later tests would have their paths rewritten as well.
class Substitution : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("VESK_DISK_TEST_DIR", dir.path().c_str(), 1);
        QV::DISK::set_path_substitution(&map_dollar_dir);
    }
    void TearDown() override
    {
        QV::DISK::set_path_substitution(nullptr);
        ::unsetenv("VESK_DISK_TEST_DIR");
    }
    Scratch_dir dir;
};

TEST_F(Substitution, OpenSubstitutesAndLogsTheCallersPath)
{
    dir.write("s", "subst");
    Log_capture log;
    File f;
    ASSERT_TRUE(f.open("$DIR/s", File::MODE_READ));
    // The object keeps the substituted path, while the log line below shows the text the caller
    // passed.
    EXPECT_EQ(f.get_path(), dir.file("s"));
    EXPECT_TRUE(log.has("open file \"$DIR/s\", mode rb, ok"));
    char buffer[8] = {};
    EXPECT_EQ(f.read(buffer, 5), 5);
    EXPECT_STREQ(buffer, "subst");
}

TEST_F(Substitution, OpenStaticDoesNotSubstitute)
{
    dir.write("s", "subst");
    File f(true);
    // The text is looked up literally, as a folder named "$DIR" in the working directory, hence
    // ENOENT.
    EXPECT_FALSE(f.open_static("$DIR/s", File::MODE_READ));
    EXPECT_EQ(f.get_error(), ENOENT);
}

TEST_F(Substitution, FreeFunctionsSubstitute)
{
    dir.write("s", "subst");
    EXPECT_TRUE(QV::DISK::is_file("$DIR/s", true));
    EXPECT_TRUE(QV::DISK::is_directory("$DIR", true));
    EXPECT_TRUE(QV::DISK::access("$DIR/s", false, true));
    EXPECT_TRUE(QV::DISK::mkdir("$DIR/new/sub"));
    // Checked under the real path, so a folder literally named "$DIR" in the working directory
    // could not pass for the right one.
    EXPECT_TRUE(QV::DISK::is_directory(dir.file("new/sub").c_str(), true));
    QV::DISK::Directory d(true);
    EXPECT_TRUE(d.open("$DIR/new"));
    // Unlike File, Directory keeps the path as the caller gave it.
    EXPECT_EQ(d.get_path(), "$DIR/new");
    // The whole-file read takes its path unchanged.
    std::string out;
    EXPECT_FALSE(QV::DISK::read_file_to_string("$DIR/s", out));
}

TEST(File_reader, ReadsThroughTheInterface)
{
    Scratch_dir dir;
    dir.write("r", "line\nrest");
    // The returned reader is owned by the caller, here through the unique_ptr.
    std::unique_ptr<QV::RW::Reader> reader(QV::RW::create_file_reader(dir.file("r").c_str()));
    ASSERT_NE(reader, nullptr);
    char line[16];
    EXPECT_TRUE(reader->readline(line, sizeof line));
    EXPECT_STREQ(line, "line\n");
    unsigned char bytes[16];
    // Four bytes, "rest", remain after the first line. Asking for sixteen runs into the end of the
    // file, which is what makes eof true below.
    EXPECT_EQ(reader->read(bytes, sizeof bytes), 4u);
    EXPECT_TRUE(reader->eof());
}

TEST(File_reader, MissingFileGivesNullQuietly)
{
    Scratch_dir dir;
    Log_capture log;
    EXPECT_EQ(QV::RW::create_file_reader(dir.file("none").c_str()), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(File_reader, ReadErrorEndsAReadLoop)
{
    Scratch_dir dir;
    QV::RW::File_reader reader;
    if (!reader.open(dir.path().c_str()))
        GTEST_SKIP() << "directory cannot be opened as a stream here";
    char line[16];
    int rounds = 0;
    // A read error does not set the C library's end-of-file mark, so a loop on that mark alone
    // would never finish. The reader's eof has to turn true after the failed readline; the limit
    // of three rounds ends the test if it does not.
    while (!reader.eof() && rounds < 3) {
        reader.readline(line, sizeof line);
        ++rounds;
    }
    EXPECT_EQ(rounds, 1);
}

} // namespace
