/*
 * Exercises the path, copy, search and whole-file functions of QV::DISK, and its directory
 * listing, against real files in scratch directories. Tests that read the module-wide last error
 * run in a fixture that starts the DISK module before the test body and leaves it afterwards,
 * because without an instance no error is kept. The plain tests check return values, errno or the
 * error an object holds itself. Log lines count only once a capture exists, so it is built before
 * the call under test. The search hook, the environment variable and the working directory belong
 * to the whole process and are put back by the tests that change them.
 */
#include "base/disk/disk.h"
#include "base/disk/testing/disk_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using disk_test::Log_capture;
using disk_test::Scratch_dir;
namespace DISK = QV::DISK;

namespace {

// Holds the DISK module for the tests that read its last error.
class With_module : public ::testing::Test {
protected:
    // The entry taken here is given back by call_exit in TearDown; StartsAndStops expects to find
    // no instance, so the module must not stay started past a test.
    void SetUp() override { m_entry = DISK::Disk_module::get_instance(); }
    void TearDown() override
    {
        if (m_entry)
            m_entry->call_exit();
    }
    // Has to be read right after the call under test, since a later DISK call replaces the code. A
    // success sets it back to 0, as the end of RemoveRenameRmdirRecord shows after ENOTEMPTY.
    int last_error() const { return DISK::get_error(); }
    QV::SYSTEM::Module_registration_entry* m_entry = nullptr;
    // Lives as long as the fixture object, so the files are removed only after TearDown has left
    // the module.
    Scratch_dir dir;
};

TEST(Disk_module, StartsAndStops)
{
    EXPECT_FALSE(DISK::is_module_initialized());
    DISK::set_error(5); // no instance: nothing is kept
    QV::SYSTEM::Access_module<DISK::Disk_module> handle;
    ASSERT_EQ(handle.get_status(), QV::SYSTEM::INITIALIZED);
    EXPECT_TRUE(DISK::is_module_initialized());
    // A 5 here would mean that the code set before the module started had been kept somewhere and
    // taken over.
    EXPECT_EQ(handle->error(), 0);
    DISK::set_error(ENOSPC);
    EXPECT_EQ(handle->error(), ENOSPC);
    EXPECT_STREQ(handle.get_entry()->get_name(), "DISK");
    EXPECT_STREQ(QV::SYSTEM::Module::id_to_name(16), "DISK");
    // This handle is the only hold on the module in the test, so dropping it ends the module;
    // get_error then gives 0 although ENOSPC was the last code set.
    handle.reset();
    EXPECT_FALSE(DISK::is_module_initialized());
    EXPECT_EQ(DISK::get_error(), 0);
}

TEST_F(With_module, StatOfNullRecordsEnoent)
{
    DISK::Stat st;
    // A null path is reported with the same code as a path that does not exist.
    EXPECT_FALSE(DISK::stat(nullptr, st));
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(With_module, StatFillsTheFields)
{
    dir.write("f", "12345");
    DISK::Stat st;
    ASSERT_TRUE(DISK::stat(dir.file("f").c_str(), st));
    EXPECT_EQ(last_error(), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_TRUE(st.is_file);
    EXPECT_FALSE(st.is_dir);
    EXPECT_TRUE(st.is_readable);
    EXPECT_TRUE(st.is_writable);
    // A file written just now lies more than a billion seconds after the epoch, so a field left at
    // zero fails.
    EXPECT_GT(st.mtime, 1e9);
    // The same Stat is filled a second time: is_file, true from the regular file, has to be
    // cleared and not just is_dir set.
    ASSERT_TRUE(DISK::stat(dir.path().c_str(), st));
    EXPECT_TRUE(st.is_dir);
    EXPECT_FALSE(st.is_file);
    // For a directory the execute permission means that it may be searched; mkdtemp creates it
    // with mode 0700, so the owner has it.
    EXPECT_TRUE(st.is_executable);
    EXPECT_FALSE(DISK::stat(dir.file("none").c_str(), st));
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(With_module, IsFileAndIsDirectory)
{
    dir.write("f", "x");
    EXPECT_TRUE(DISK::is_file(dir.file("f").c_str()));
    EXPECT_FALSE(DISK::is_directory(dir.file("f").c_str()));
    EXPECT_TRUE(DISK::is_directory(dir.path().c_str()));
    EXPECT_FALSE(DISK::is_file(dir.path().c_str()));
    EXPECT_TRUE(DISK::is_file("/dev/null")); // a character device counts as a file
    EXPECT_FALSE(DISK::is_file(dir.file("none").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(With_module, AccessLogsAndRecords)
{
    dir.write("f", "x");
    const std::string f = dir.file("f");
    const std::string none = dir.file("none");
    Log_capture log;
    EXPECT_TRUE(DISK::access(f.c_str(), false));
    // The line names the mode r or w after the second argument and ends in "ok", or in a colon and
    // the strerror text on failure.
    EXPECT_TRUE(log.has("access \"" + f + "\", mode r, ok"));
    EXPECT_TRUE(DISK::access(f.c_str(), true));
    EXPECT_TRUE(log.has("access \"" + f + "\", mode w, ok"));
    EXPECT_FALSE(DISK::access(none.c_str(), false));
    EXPECT_EQ(last_error(), ENOENT);
    EXPECT_TRUE(log.has("access \"" + none + "\", mode r: " + std::strerror(ENOENT)));
    // With the third argument true a failure is still returned but must add no line, so the count
    // before the call is compared with the count after it.
    const size_t before = log.lines.size();
    EXPECT_FALSE(DISK::access(none.c_str(), true, true));
    EXPECT_EQ(log.lines.size(), before);
    EXPECT_FALSE(DISK::access(nullptr, false, true));
}

TEST_F(With_module, MkdirCreatesAllLevels)
{
    const std::string abc = dir.file("a/b/c");
    EXPECT_TRUE(DISK::mkdir(abc.c_str(), 0755));
    EXPECT_TRUE(DISK::is_directory(abc.c_str()));
    // Repeating the call on a finished path is a success with error 0; a directory that is already
    // there does not count as a failure.
    EXPECT_TRUE(DISK::mkdir(abc.c_str(), 0755));
    EXPECT_EQ(last_error(), 0);
    // Doubled and trailing slashes form no components of their own: a and b exist, and only d is
    // new.
    EXPECT_TRUE(DISK::mkdir((dir.file("a/b//d/")).c_str(), 0755));
    EXPECT_TRUE(DISK::is_directory(dir.file("a/b/d").c_str()));
}

TEST_F(With_module, MkdirUnderAFileFailsWithEnotdir)
{
    ASSERT_TRUE(DISK::mkdir(dir.file("a").c_str(), 0755));
    dir.write("a/b", "file");
    EXPECT_FALSE(DISK::mkdir(dir.file("a/b/c").c_str(), 0755));
    EXPECT_EQ(last_error(), ENOTDIR);
    // The regular file is now the last component instead of one in the middle, and the code is
    // still ENOTDIR, not EEXIST.
    EXPECT_FALSE(DISK::mkdir(dir.file("a/b").c_str(), 0755));
    EXPECT_EQ(last_error(), ENOTDIR);
}

TEST_F(With_module, MkpathEndsTheTextAtTheFailingComponent)
{
    dir.write("file", "x");
    std::string path = dir.file("file/sub/deeper");
    // mkpath works on the caller's text and may change it, so it gets a writable copy with its own
    // terminator.
    std::vector<char> text(path.begin(), path.end());
    text.push_back('\0');
    EXPECT_EQ(DISK::mkpath(text.data(), 0755, 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // After the failure the buffer names the component that could not be passed: "file/sub/deeper"
    // under the scratch directory has become "file".
    EXPECT_STREQ(text.data(), dir.file("file").c_str());

    path = dir.file("x/y");
    std::vector<char> good(path.begin(), path.end());
    good.push_back('\0');
    EXPECT_EQ(DISK::mkpath(good.data(), 0700, 0755), 0);
    // On success the caller gets the text back unchanged, with both components in place.
    EXPECT_STREQ(good.data(), path.c_str());
    DISK::Stat st;
    ASSERT_TRUE(DISK::stat(path.c_str(), st));
    EXPECT_TRUE(st.is_dir);
}

TEST(Disk, MkpathOfAnEmptyTextFails)
{
    char empty[1] = {'\0'};
    // Cleared first so that the ENOENT below must come from this call.
    errno = 0;
    EXPECT_EQ(DISK::mkpath(empty, 0755, 0755), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(DISK::mkdir(""));
    EXPECT_FALSE(DISK::mkdir(nullptr));
    // The root exists and has nothing to create, so it succeeds where the empty text fails.
    char root[2] = {'/', '\0'};
    EXPECT_EQ(DISK::mkpath(root, 0755, 0755), 0);
}

TEST_F(With_module, RemoveRenameRmdirRecord)
{
    dir.write("f", "content");
    EXPECT_TRUE(DISK::rename(dir.file("f").c_str(), dir.file("g").c_str()));
    EXPECT_EQ(dir.read("g"), "content");
    // The first rename moved f away, so the source is missing now.
    EXPECT_FALSE(DISK::rename(dir.file("f").c_str(), dir.file("h").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
    EXPECT_TRUE(DISK::file_remove(dir.file("g").c_str()));
    EXPECT_FALSE(DISK::file_remove(dir.file("g").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
    ASSERT_TRUE(DISK::mkdir(dir.file("d/e").c_str()));
    // The folder d still holds e, so it can go only after the inner one has been removed.
    EXPECT_FALSE(DISK::rmdir(dir.file("d").c_str()));
    EXPECT_EQ(last_error(), ENOTEMPTY);
    EXPECT_TRUE(DISK::rmdir(dir.file("d/e").c_str()));
    EXPECT_TRUE(DISK::rmdir(dir.file("d").c_str()));
    EXPECT_EQ(last_error(), 0);
    EXPECT_FALSE(DISK::rmdir(nullptr));
    EXPECT_FALSE(DISK::file_remove(nullptr));
    EXPECT_FALSE(DISK::rename(nullptr, "x"));
}

TEST_F(With_module, FileCopyCopiesEveryByte)
{
    std::string content;
    // 7 and 256 share no factor, so the values run through all 256 bytes, zero and newline
    // included. 10000 bytes are two blocks of 4096 and a rest of 1808, so a copy in such blocks
    // also has to handle a short last one.
    for (int i = 0; i < 10000; ++i)
        content.push_back(static_cast<char>(i * 7));
    dir.write("src", content);
    EXPECT_TRUE(DISK::file_copy(dir.file("src").c_str(), dir.file("dst").c_str()));
    EXPECT_EQ(dir.read("dst"), content);
    EXPECT_EQ(last_error(), 0);
    dir.write("empty", "");
    // dst still holds the 10000 bytes of the first copy; an empty result shows that an existing
    // target is cut to the new length.
    EXPECT_TRUE(DISK::file_copy(dir.file("empty").c_str(), dir.file("dst").c_str()));
    EXPECT_EQ(dir.read("dst"), "");
}

TEST_F(With_module, FileCopyFailures)
{
    dir.write("src", "abc");
    EXPECT_FALSE(DISK::file_copy(dir.file("none").c_str(), dir.file("dst").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
    // The source is fine here; ENOENT comes from the target's missing folder, which file_copy does
    // not create.
    EXPECT_FALSE(DISK::file_copy(dir.file("src").c_str(), dir.file("no/dir/dst").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
    EXPECT_FALSE(DISK::file_copy(dir.path().c_str(), dir.file("dst").c_str()));
    // Only the presence of an error is checked for a directory as the source, not which code it
    // is.
    EXPECT_NE(last_error(), 0);
}

TEST_F(With_module, FileCopyOntoItselfKeepsTheContent)
{
    dir.write("src", "precious");
    // Opening the target for writing would empty the source as well, so the two have to be
    // recognised as one file before that.
    EXPECT_FALSE(DISK::file_copy(dir.file("src").c_str(), dir.file("src").c_str()));
    EXPECT_EQ(last_error(), EINVAL);
    // The same file spelled with "/./", which a comparison of the two path texts would take for a
    // different one.
    EXPECT_FALSE(DISK::file_copy(dir.file("src").c_str(), (dir.path() + "/./src").c_str()));
    EXPECT_EQ(dir.read("src"), "precious");
}

TEST_F(With_module, FreespaceAndWorkingDirectory)
{
    EXPECT_GT(DISK::freespace(dir.path().c_str()), 0);
    EXPECT_EQ(last_error(), 0);
    // Failure is -1, so that it stays apart from 0, a disk with no room left.
    EXPECT_EQ(DISK::freespace(dir.file("none").c_str()), -1);
    EXPECT_EQ(last_error(), ENOENT);

    // Kept to go back to at the end; the scratch directory is removed after the test and must not
    // remain the working directory of the process.
    const std::string old = DISK::get_cwd();
    ASSERT_FALSE(old.empty());
    EXPECT_FALSE(DISK::chdir(nullptr));
    EXPECT_FALSE(DISK::chdir(dir.file("none").c_str()));
    EXPECT_EQ(last_error(), ENOENT);
    ASSERT_TRUE(DISK::chdir(dir.path().c_str()));
    char real[4096];
    // The system reports the working directory with symbolic links resolved, and the temporary
    // directory may lie behind one, so the expected path is resolved too.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(DISK::get_cwd(), real);
    ASSERT_NE(DISK::getcurdir(), nullptr);
    EXPECT_STREQ(DISK::getcurdir(), real);
    ASSERT_TRUE(DISK::chdir(old.c_str()));
}

TEST(Disk, IsPathAbsolute)
{
    struct Case {
        const char* path;
        bool absolute;
    };
    // Absolute is a leading slash or backslash, or a letter, a colon and a slash of either kind.
    // "c:x" and "Z:" lack the slash, "1:/x" has a digit for the letter and ":/x" has none.
    const Case cases[] = {
        {"/x", true},   {"\\x", true},  {"c:/x", true}, {"C:\\x", true}, {"c:x", false},
        {"x/y", false}, {"", false},    {"1:/x", false}, {":/x", false}, {"Z:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DISK::is_path_absolute(c.path), c.absolute) << '"' << c.path << '"';
    EXPECT_FALSE(DISK::is_path_absolute(nullptr));
}

TEST(Disk, ConvertToUriStringKeepsThePath)
{
    // The space stays a space: nothing is percent-encoded and no scheme is put in front.
    EXPECT_EQ(DISK::convert_to_uri_string("/a b/c"), "/a b/c");
}

TEST(Disk, FindFileOnPaths)
{
    Scratch_dir dir;
    ASSERT_TRUE(DISK::mkdir(dir.file("one").c_str()));
    ASSERT_TRUE(DISK::mkdir(dir.file("two").c_str()));
    dir.write("two/target", "t");
    dir.write("one/both", "1");
    dir.write("two/both", "2");
    // The empty entry in front must neither match nor stop the search before the real directories.
    const std::list<std::string> dirs = {"", dir.file("one"), dir.file("two")};
    EXPECT_EQ(DISK::find_file_on_paths("", dirs), "");
    EXPECT_EQ(DISK::find_file_on_paths("target", dirs), dir.file("two") + "/target");
    // Both directories hold this name, and the earlier one in the list wins.
    EXPECT_EQ(DISK::find_file_on_paths("both", dirs), dir.file("one") + "/both");
    EXPECT_EQ(DISK::find_file_on_paths("nowhere", dirs), "");
    // A readable name is returned unchanged before any directory is tried.
    const std::string direct = dir.file("two/target");
    EXPECT_EQ(DISK::find_file_on_paths(direct, dirs), direct);

    const std::string one = dir.file("one");
    const std::string two = dir.file("two");
    // The array form takes its length as a count, and the null entry has to be passed over like
    // the empty string above.
    const char* array[] = {nullptr, one.c_str(), two.c_str()};
    EXPECT_EQ(DISK::find_file_on_paths("target", 3, array), two + "/target");
    EXPECT_EQ(DISK::find_file_on_paths("target", 0, nullptr), "");
}

TEST(Disk, ReadFileToStringLimits)
{
    Scratch_dir dir;
    dir.write("ten", "0123456789");
    dir.write("nine", "012345678");
    dir.write("empty", "");
    std::string out = "previous";
    // The limit is exclusive: with 10, a file of ten bytes is refused and one of nine is read. A
    // limit of 0 further down means none.
    EXPECT_FALSE(DISK::read_file_to_string(dir.file("ten"), out, 10));
    EXPECT_TRUE(DISK::read_file_to_string(dir.file("nine"), out, 10));
    EXPECT_EQ(out, "012345678");
    EXPECT_TRUE(DISK::read_file_to_string(dir.file("ten"), out, 0));
    EXPECT_EQ(out, "0123456789");
    // An empty file is a success with an empty string, so the return value is what tells it from a
    // failure.
    EXPECT_TRUE(DISK::read_file_to_string(dir.file("empty"), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(DISK::read_file_to_string(std::string(), out));
    EXPECT_FALSE(DISK::read_file_to_string(dir.file("none"), out));
    EXPECT_FALSE(DISK::read_file_to_string(dir.path(), out));
}

// What is no regular file is refused without waiting on it: a FIFO without a writer would
// block the open for good, /dev/zero never ends. Each read runs on a thread of its own so
// that a read that hangs fails the test instead of stopping it; the FIFO is then opened for
// writing to let it end.
TEST(Disk, ReadFileToStringRefusesWhatIsNoRegularFile)
{
    Scratch_dir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
        SCOPED_TRACE(path);
        std::future<bool> read = std::async(std::launch::async, [path] {
            std::string out;
            return DISK::read_file_to_string(path, out, 1 << 20);
        });
        const bool done = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Without a writer the reading thread would stay in its open, and both get below and the
        // destructor of the future would wait for it for good. Opening the other end and closing
        // it gives the reader an end of file.
        if (!done && path == fifo) {
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(done);
        EXPECT_FALSE(read.get());
    }
    ::rmdir(folder.c_str());
    ::unlink(fifo.c_str());
}

// A search hook that knows the single search name "shader" and looks in one directory. It is a
// plain function without state, so the test hands it the directory through the environment. An
// empty string means that nothing readable was found.
std::string search_in_env_dir(const char* name, const char* file)
{
    const char* base = std::getenv("VESK_DISK_SEARCH_DIR");
    if (!base || std::string(name) != "shader")
        return std::string();
    const std::string candidate = std::string(base) + "/" + file;
    return DISK::access(candidate.c_str(), false, true) ? candidate : std::string();
}

TEST(Disk, ReadFileToStringOnASearchPath)
{
    Scratch_dir dir;
    dir.write("lib.kvd", "shader text");
    std::string out;
    std::string found = "old";
    EXPECT_FALSE(DISK::read_file_to_string(nullptr, nullptr, &out));
    EXPECT_FALSE(DISK::read_file_to_string("x", nullptr, nullptr));
    // No path module: nothing can be searched.
    EXPECT_FALSE(DISK::read_file_to_string("lib.kvd", "shader", &out, &found));
    // Starts as true so that the false checked below has to come from the call.
    bool installed = true;
    EXPECT_EQ(DISK::search_path("shader", "lib.kvd", &installed), "");
    EXPECT_FALSE(installed);

    ::setenv("VESK_DISK_SEARCH_DIR", dir.path().c_str(), 1);
    DISK::set_path_search(&search_in_env_dir);
    EXPECT_TRUE(DISK::read_file_to_string("lib.kvd", "shader", &out, &found));
    EXPECT_EQ(out, "shader text");
    EXPECT_EQ(found, dir.file("lib.kvd"));
    // The file exists, but the hook answers no search name other than "shader".
    EXPECT_FALSE(DISK::read_file_to_string("lib.kvd", "texture", &out, &found));
    EXPECT_FALSE(DISK::read_file_to_string("none.kvd", "shader", &out, &found));
    // The flag tells whether a hook is installed, which the result alone cannot: it is empty both
    // without a hook and for a name that is not found.
    EXPECT_EQ(DISK::search_path("shader", "lib.kvd", &installed), dir.file("lib.kvd"));
    EXPECT_TRUE(installed);
    EXPECT_EQ(DISK::search_path("shader", "none.kvd"), "");
    // The hook is process-wide, so it is removed before other tests run; the last read below works
    // without it.
    DISK::set_path_search(nullptr);
    ::unsetenv("VESK_DISK_SEARCH_DIR");

    // With a null search name the first argument is used as a path, and found comes back empty
    // because nothing was searched.
    EXPECT_TRUE(DISK::read_file_to_string(dir.file("lib.kvd").c_str(), nullptr, &out, &found));
    EXPECT_EQ(found, "");
}

TEST(Directory, ListsEntries)
{
    Scratch_dir dir;
    dir.write("a", "");
    dir.write(".hidden", "");
    ASSERT_TRUE(DISK::mkdir(dir.file("sub").c_str()));

    Log_capture log;
    DISK::Directory d;
    ASSERT_TRUE(d.open(dir.path().c_str()));
    EXPECT_TRUE(d.is_open());
    EXPECT_TRUE(log.has("open directory \"" + dir.path() + "\", ok"));
    std::set<std::string> visible;
    // Passing true leaves out names that begin with a dot, "." and ".." among them. The system
    // promises no order of entries, so the names are gathered in sets.
    while (const char* name = d.read(true))
        visible.insert(name);
    // read also returns null on a closed directory, as checked below, so reaching the end is
    // confirmed separately.
    EXPECT_TRUE(d.is_end_reached());
    EXPECT_EQ(visible, (std::set<std::string>{"a", "sub"}));

    // Rewinding clears the end mark and lets the same open directory be listed again, this time
    // with the dot names.
    EXPECT_TRUE(d.rewind());
    EXPECT_FALSE(d.is_end_reached());
    std::set<std::string> all;
    while (const char* name = d.read(false))
        all.insert(name);
    EXPECT_EQ(all, (std::set<std::string>{".", "..", ".hidden", "a", "sub"}));
    EXPECT_EQ(d.get_error(), 0);
    EXPECT_TRUE(d.close());
    EXPECT_FALSE(d.is_open());
    EXPECT_EQ(d.read(true), nullptr);
    EXPECT_TRUE(d.close());
}

TEST(Directory, OpenFailureIsRecordedAndLogged)
{
    Scratch_dir dir;
    const std::string missing = dir.file("none");
    Log_capture log;
    DISK::Directory d;
    EXPECT_FALSE(d.open(missing.c_str()));
    // The code is held by the object, so this test needs no running module.
    EXPECT_EQ(d.get_error(), ENOENT);
    EXPECT_FALSE(d.is_open());
    EXPECT_TRUE(log.has("open directory \"" + missing + "\": " + std::strerror(ENOENT)));
    DISK::Directory quiet(true);
    const size_t before = log.lines.size();
    EXPECT_FALSE(quiet.open(nullptr));
    EXPECT_EQ(quiet.get_path(), "");
    EXPECT_EQ(log.lines.size(), before);
    dir.write("f", "");
    EXPECT_FALSE(quiet.open(dir.file("f").c_str()));
    // The path exists but is a regular file, which gives a different code from a missing one.
    EXPECT_EQ(quiet.get_error(), ENOTDIR);
}

} // namespace
