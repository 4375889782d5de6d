/*
 * Checks that a file's contents are replaced through a scratch file beside the target, so that a
 * reader finds either the old text or the new. The helper save() walks the whole sequence of
 * create, write, close and commit, while replace_file() covers the same ground in one call and
 * returns an errno value. Each test works in a Scratch_dir of its own and looks at the file's
 * text, its mode or the number of entries left, since a forgotten scratch file shows up as an
 * extra entry. The later tests plant leftovers by hand and check which of them a save or a folder
 * sweep removes.
 */
#include "base/disk/file.h"
#include "base/disk/replacement.h"
#include "base/disk/testing/disk_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using QV::DISK::File;
using QV::DISK::Replacement;
using disk_test::File_size_limit;
using disk_test::Scratch_dir;
using QV::DISK::remove_stale_scratch_files_in;
using QV::DISK::replace_file;

namespace {

// Skipping names that start with a dot drops "." and "..", but hidden files go uncounted too. A
// folder that cannot be opened counts as 0, and subfolders are not entered.
int entries(const std::string& folder)
{
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Returns true only for a committed save, so a call with commit false returns false even when the
// writing went well.
bool save(const std::string& path, const std::string& text, bool commit)
{
    Replacement replacement(path.c_str());
    File file(true);
    if (!replacement.create() ||
        !file.open_static(replacement.scratch_path().c_str(), File::MODE_WRITE))
        return false;
    const bool written = file.write(text.data(), text.size()) == std::int64_t(text.size());
    // The order matters: close() runs even after a short write, and commit() is reached only once
    // the file is closed, fully written and wanted.
    return file.close() && written && commit && replacement.commit();
}

TEST(Replacement, commit_replaces_the_target_and_keeps_its_mode)
{
    Scratch_dir dir;
    const std::string path = dir.file("prefs.xml");
    dir.write("prefs.xml", "old");
    // A plain create yields 0604 only under an unusual mask such as 062, so finding this mode
    // afterwards shows that it was carried over from the old file.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(save(path, "new text", true));
    EXPECT_EQ(dir.read("prefs.xml"), "new text");
    struct stat s;
    ASSERT_EQ(stat(path.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0604u);
    EXPECT_EQ(entries(dir.path()), 1);
}

// The process's umask as the kernel reports it, read without changing it.
std::string reported_umask()
{
    // umask() can only report the mask by setting another one, which would disturb the very thing
    // under test. An empty result means that the file or its line is missing, and the caller then
    // skips.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return line;
    return std::string();
}

TEST(Replacement, a_new_file_gets_the_mode_of_a_plain_create)
{
    // Each mode is 0666 with the mask's bits cleared: mask 022 gives 0644 and mask 077 gives 0600.
    const struct {
        mode_t mask;
        mode_t mode;
    } table[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const auto& row : table) {
        Scratch_dir dir;
        const std::string path = dir.file("new.txt");
        const mode_t mask = umask(row.mask);
        const bool saved = save(path, "x", true);
        // The old mask goes back before the first ASSERT, because a failed ASSERT leaves the
        // function at once and would pass the altered mask on to later tests.
        umask(mask);
        ASSERT_TRUE(saved) << row.mask;
        struct stat s;
        ASSERT_EQ(stat(path.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, row.mode) << row.mask;
        EXPECT_EQ(entries(dir.path()), 1);
    }
}

TEST(Replacement, saving_never_changes_the_umask_other_threads_create_files_with)
{
    const std::string before = reported_umask();
    if (before.empty())
        GTEST_SKIP() << "the kernel reports no umask";
    Scratch_dir dir;
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    // The mask belongs to the process rather than the thread, so a watcher polling during the
    // saves can catch even a brief change.
    std::thread watcher([&] {
        while (!done.load())
            if (reported_umask() != before)
                ++changed;
    });
    // Four names are used in turn, so the first four saves create files and the other 196 replace
    // existing ones.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(save(dir.file("new" + std::to_string(i % 4) + ".txt"), "x", true));
    done = true;
    watcher.join();
    EXPECT_EQ(changed.load(), 0);
}

TEST(Replacement, an_abandoned_save_keeps_the_old_file_and_leaves_nothing_behind)
{
    Scratch_dir dir;
    dir.write("a.txt", "old");
    EXPECT_FALSE(save(dir.file("a.txt"), "new", false));
    EXPECT_EQ(dir.read("a.txt"), "old");
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(Replacement, a_missing_folder_fails_to_create)
{
    Scratch_dir dir;
    Replacement replacement(dir.file("no/such/file").c_str());
    EXPECT_FALSE(replacement.create());
    EXPECT_EQ(replacement.get_error(), ENOENT);
    // A commit after a failed create must fail as well, as there is no scratch file to move into
    // place.
    EXPECT_FALSE(replacement.commit());
}

TEST(Replacement, a_folder_in_the_way_fails_the_commit_and_removes_the_scratch)
{
    Scratch_dir dir;
    const std::string path = dir.file("taken");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // With an entry inside, the folder cannot be removed as an empty one could. The count below
    // stays at 1 because entries() looks at the top level only.
    ASSERT_EQ(mkdir((path + "/inside").c_str(), 0700), 0);
    EXPECT_FALSE(save(path, "text", true));
    EXPECT_EQ(entries(dir.path()), 1);
}

// The id of a process that has ended and been reaped.
long ended_process()
{
    const pid_t child = fork();
    // _exit skips the exit handlers and stream buffers that the child copied from the test
    // process.
    if (child == 0)
        _exit(0);
    int status = 0;
    // Until it is reaped, an ended child still holds its process id and would look alive.
    waitpid(child, &status, 0);
    return long(child);
}

TEST(Replacement, the_next_save_removes_only_the_scratch_files_of_ended_saves)
{
    Scratch_dir dir;
    dir.write("a.txt", "old");
    const std::string dead = std::to_string(ended_process());
    // The parent of the test process is a handy process that is running but is not the one doing
    // the save.
    const std::string alive = std::to_string(long(getppid()));
    // A name goes only if it has the target's name, ".saving-", the id of an ended process and six
    // closing characters, or is the bare ".saving" form. The last row lacks the process id
    // altogether.
    const struct {
        std::string name;
        bool stays;
    } table[] = {
        {"a.txt.saving-" + dead + "-Ab3xYz", false},   // killed during its save
        {"a.txt.saving", false},                       // the fixed name of earlier versions
        {"a.txt.saving-" + alive + "-Ab3xYz", true},   // a save still running
        {"b.txt.saving-" + dead + "-Ab3xYz", true},    // another file's
        {"a.txt.saving-" + dead + "-Ab3", true},       // not a scratch name
        {"a.txt.saving-" + dead + "-Ab3xYz.old", true},
        {"a.txt.savingx", true},
        {"a.txt.saving--Ab3xYz", true},
    };
    for (const auto& row : table)
        dir.write(row.name, "left");
    ASSERT_EQ(replace_file(dir.file("a.txt").c_str(), "new"), 0);
    EXPECT_EQ(dir.read("a.txt"), "new");
    for (const auto& row : table)
        EXPECT_EQ(access(dir.file(row.name).c_str(), F_OK) == 0, row.stays) << row.name;
}

TEST(Replacement, a_folder_swept_at_start_loses_the_scratch_files_of_ended_saves_of_any_file)
{
    Scratch_dir dir;
    dir.write("prefs.xml", "old");
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(long(getppid()));
    const struct {
        std::string name;
        bool stays;
    } table[] = {
        {"prefs.xml.saving-" + dead + "-Ab3xYz", false},
        {"toolbox.tbx.saving-" + dead + "-q1W2e3", false},   // a file with no save this run
        {"tree.tvx.saving", false},                         // the fixed name of earlier versions
        {"prefs.xml.saving-" + alive + "-Ab3xYz", true},     // a save still running
        {"prefs.xml.saving-" + std::to_string(long(getpid())) + "-Ab3xYz", true},
        {".saving-" + dead + "-Ab3xYz", true},                 // names no file
        {"a.saving.txt.saving-" + dead + "-Ab3", true},        // not a scratch name
        {"prefs.xml", true},
        {"prefs.xml.saving-" + dead + "-Ab3xYz.old", true},
    };
    for (const auto& row : table)
        dir.write(row.name, "left");
    const std::string folder = dir.file("sub");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    dir.write("sub/x.saving-" + dead + "-Ab3xYz", "deeper");
    remove_stale_scratch_files_in(dir.file("").c_str());
    for (const auto& row : table)
        EXPECT_EQ(access(dir.file(row.name).c_str(), F_OK) == 0, row.stays) << row.name;
    EXPECT_EQ(dir.read("sub/x.saving-" + dead + "-Ab3xYz"), "deeper") << "only the folder itself is swept";
    // A null, empty or missing folder must simply return; the test passes if these calls do not
    // crash.
    remove_stale_scratch_files_in(nullptr);
    remove_stale_scratch_files_in("");
    remove_stale_scratch_files_in(dir.file("missing").c_str());
}

TEST(Replacement, a_stale_name_that_is_a_folder_or_link_is_left_alone)
{
    Scratch_dir dir;
    const std::string dead = std::to_string(ended_process());
    dir.write("kept", "mine");
    // "folder" and "linkto" have six letters so that both names fit the scratch pattern, leaving
    // the kind of entry as the only reason to keep them.
    const std::string folder = dir.file("a.txt.saving-" + dead + "-folder");
    const std::string link = dir.file("a.txt.saving-" + dead + "-linkto");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("kept").c_str(), link.c_str()), 0);
    ASSERT_EQ(replace_file(dir.file("a.txt").c_str(), "new"), 0);
    struct stat info;
    EXPECT_EQ(lstat(folder.c_str(), &info), 0);
    // lstat looks at the link itself, where stat would follow it to "kept".
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_EQ(dir.read("kept"), "mine");
}

TEST(Replacement, a_full_disk_reports_why_and_keeps_the_old_file)
{
    Scratch_dir dir;
    dir.write("prefs.xml", "old");
    int error = 0;
    {
        // Writing 4096 bytes against a limit of 16 fails with EFBIG, which plays the part of a
        // full disk. The inner block confines the limit to this one save.
        File_size_limit full(16);
        if (!full.active())
            GTEST_SKIP() << "no file size limit can be set";
        error = replace_file(dir.file("prefs.xml").c_str(), std::string(4096, 'x'));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(dir.read("prefs.xml"), "old");
    EXPECT_EQ(entries(dir.path()), 1);
    EXPECT_EQ(replace_file(dir.file("no/such/prefs.xml").c_str(), "x"), ENOENT);
}

} // namespace
