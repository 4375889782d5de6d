// Saving over an existing image when the disk refuses part of the new file: the save answers
// false and the old file keeps every byte, for every format that writes.
#include "module_support.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace QV;
using namespace QV::IMAGE;

namespace {

// File name extensions, each of which must select a plugin able to write. Both disk tests below
// run through this list, so a new writer is covered by adding it here.
const char* const k_formats[] = {"png", "exr", "hdr", "dds", "jpg", "ct", "tif"};

// Sorted because readdir() promises no order and the lists are compared as a whole. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process and returns its exit status (-1 when it did not exit).
template <class Body>
int in_child(Body body)
{
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child leaves by _exit, which runs no destructors or exit handlers, so the scratch folder
    // and the fixture remain for the parent to clean up.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // A child killed by a signal also ends up here, so a crash during the save cannot pass for one
    // of the expected codes.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class Image_save_test : public Image_module_test {
protected:
    // A small old picture and a larger new one of noise, which no format shrinks much.
    std::unique_ptr<Mipmap> old_picture = one_tile_mipmap(ATTR::TYPE_RGBA, 4, 4, TESTING::pattern(64, 1));
    // The new picture has 96 * 96 * 4 = 36864 bytes of pixels against 64 in the old one.
    std::unique_ptr<Mipmap> new_picture =
        one_tile_mipmap(ATTR::TYPE_RGBA, 96, 96, TESTING::pattern(96 * 96 * 4, 2));
};

TEST_F(Image_save_test, a_file_size_limit_fails_the_save_and_keeps_the_old_file)
{
    for (const char* format : k_formats) {
        SCOPED_TRACE(format);
        const std::string target = dir.path(std::string("picture.") + format);
        const std::string full = dir.path(std::string("full.") + format);
        ASSERT_TRUE(images().write_to_file(*old_picture, target.c_str(), 90)) << log.all_text();
        // A save without any limit shows how large the finished file gets in this format.
        ASSERT_TRUE(images().write_to_file(*new_picture, full.c_str(), 90)) << log.all_text();
        const std::vector<unsigned char> old_bytes = TESTING::read_file(target);
        const std::size_t full_size = TESTING::read_file(full).size();
        // Makes sure that the limit, full_size - 1, is still above the size of the old file, so
        // that only the new picture runs into it.
        ASSERT_GT(full_size, old_bytes.size() + 1);
        const std::vector<std::string> before = folder_entries(dir.path(""));

        // Run in a child because a process without privileges cannot raise a lowered hard limit
        // again, and later tests need to write freely.
        const int status = in_child([&]() {
            // Past the limit a write fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            // One byte short of the full size, so the failure comes as late as possible: a file of
            // 30000 bytes gets a limit of 29999.
            const rlim_t limit = full_size - 1;
            const rlimit r = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &r) != 0)
                return 3;
            return images().write_to_file(*new_picture, target.c_str(), 90) ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << "0: the save failed, 1: it reported success";
        EXPECT_EQ(TESTING::read_file(target), old_bytes);
        EXPECT_EQ(folder_entries(dir.path("")), before) << "a scratch file was left behind";
    }
}

TEST_F(Image_save_test, a_full_file_system_fails_the_save_and_keeps_the_old_file)
{
    const std::string mount_point = dir.path("small");
    ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
    const int status = in_child([&]() {
        // A small tmpfs in a mount namespace of this process only, gone when it ends.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0)
            return 77;
        // Failures are counted and printed to stderr, because only the exit status gets back to
        // the parent.
        int failures = 0;
        for (const char* format : k_formats) {
            const std::string target = mount_point + "/picture." + format;
            const std::string filler = mount_point + "/filler";
            if (!images().write_to_file(*old_picture, target.c_str(), 90))
                return 2;
            const std::vector<unsigned char> old_bytes = TESTING::read_file(target);
            // Fill the file system to the last block.
            const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const std::vector<char> block(4096, 'x');
            // Whole blocks go first for speed; the single bytes after them use up whatever is left
            // when a block no longer fits.
            while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
            }
            while (fd >= 0 && write(fd, block.data(), 1) > 0) {
            }
            close(fd);
            const bool saved = images().write_to_file(*new_picture, target.c_str(), 90);
            const bool kept = TESTING::read_file(target) == old_bytes;
            // The filler has to go before the folder is listed: then exactly one file, the target,
            // may remain.
            unlink(filler.c_str());
            const std::vector<std::string> left = folder_entries(mount_point);
            if (saved || !kept || left.size() != 1) {
                std::fprintf(stderr, "%s: saved %d, old file kept %d, %zu files left\n", format,
                             saved, kept, left.size());
                ++failures;
            }
            // Gives the next format an empty file system to start from.
            unlink(target.c_str());
        }
        return failures == 0 ? 0 : 1;
    });
    // Mounting needs rights that many machines do not grant, so 77 means skipped, not failed.
    if (status == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

TEST_F(Image_save_test, a_save_keeps_the_files_permissions)
{
    const std::string target = dir.path("picture.png");
    ASSERT_TRUE(images().write_to_file(*old_picture, target.c_str(), 0));
    // Mode 0640 has to survive the replacement of the file.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(images().write_to_file(*new_picture, target.c_str(), 0)) << log.all_text();
    struct stat s;
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
    bool ok = false;
    std::unique_ptr<Mipmap> back = load(target, &ok);
    ASSERT_TRUE(ok);
    // A width of 96 instead of 4 proves that the new picture really took the place of the old one.
    EXPECT_EQ(back->get_miplevel(0)->get_resolution_x(), 96u);
}

} // namespace
