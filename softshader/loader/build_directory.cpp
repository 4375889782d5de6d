/*
 * Makes one private folder per object and offers exclusive file creation and removal for the paths
 * beneath it. `create` picks a parent and stores the path only after the new folder has passed its
 * checks, so a non-empty path means it succeeded. The file functions are static and use whatever
 * path they are given. The destructor removes an empty folder only, so files must be removed first
 * if it is to disappear.
 */
#include "softshader/loader/build_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace SOFTSHAD {

namespace {

std::string environment_text(const char* name)
{
    // An unset variable and an empty one look the same to the callers, which then move on to the
    // next choice.
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool try_make_private(const std::string& parent, std::string& path, std::string& error)
{
    if (parent.empty() || parent[0] != '/') {
        error = "temporary directory \"" + parent + "\" is not an absolute path";
        return false;
    }
    std::string pattern = parent;
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    if (pattern != "/")
        pattern += '/';
    pattern += "vesk-softshader-XXXXXX";
    // `mkdtemp` replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = "cannot create a private folder in \"" + parent + "\": " + std::strerror(errno);
        return false;
    }
    std::string made(buffer.data());
    // mkdtemp gives 0700 whatever the umask; check what was made before trusting it.
    struct stat info;
    // `lstat` does not follow a link, so a link in the folder's place fails the directory test.
    if (lstat(made.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        rmdir(made.c_str());
        error = "the private folder \"" + made + "\" is not ours alone";
        return false;
    }
    path = made;
    return true;
}

} // namespace

std::string build_user_name()
{
    std::string user = environment_text("USER");
    if (user.empty())
        user = environment_text("USERNAME");
    if (user.empty())
        user = std::to_string(static_cast<unsigned long>(getuid()));
    for (char& c : user) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    return user;
}

Build_directory::~Build_directory()
{
    if (!m_path.empty())
        rmdir(m_path.c_str());
}

bool Build_directory::create(const std::string& configured_parent, std::string& error)
{
    if (!m_path.empty())
        return true;
    // There is no fallback here: an unusable configured directory is an error.
    if (!configured_parent.empty())
        return try_make_private(configured_parent, m_path, error);
    std::vector<std::string> parents;
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        std::string value = environment_text(name);
        if (!value.empty() && value[0] == '/')
            parents.push_back(value);
    }
    parents.push_back("/tmp");
    std::string first_error;
    for (const std::string& parent : parents) {
        std::string attempt_error;
        if (try_make_private(parent, m_path, attempt_error))
            return true;
        // The first failure is the one reported, since it concerns the parent that was preferred.
        if (first_error.empty())
            first_error = attempt_error;
    }
    error = first_error;
    return false;
}

int Build_directory::open_new_file(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool Build_directory::write_new_file(const std::string& path, const std::string& text,
                                     std::string& stage)
{
    int fd = open_new_file(path);
    if (fd < 0) {
        stage = "open";
        return false;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        // A signal that interrupts the call before anything is written is no failure; the same
        // bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ::close(fd);
            stage = "write";
            return false;
        }
        // `write` may take only part of the data, so the loop continues from where it stopped.
        data += written;
        left -= std::size_t(written);
    }
    // Some file systems report a failed write only at this point, so the result counts.
    if (::close(fd) != 0) {
        stage = "close";
        return false;
    }
    return true;
}

void Build_directory::remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace SOFTSHAD
} // namespace QV
