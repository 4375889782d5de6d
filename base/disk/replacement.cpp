#include "base/disk/replacement.h"

#include "base/disk/disk.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace DISK {

namespace {

int sync_descriptor(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char SCRATCH_MARK[] = ".saving";
const std::size_t SCRATCH_LETTERS = 6;

// A scratch name of the target: target ".saving-" pid "-" six letters, or the plain
// target ".saving" an earlier writer used; the pid it carries, 0 for the plain one.
bool scratch_owner(const std::string& name, const std::string& target, long& pid)
{
    const std::string head = target + SCRATCH_MARK;
    if (name.compare(0, head.size(), head) != 0)
        return false;
    std::size_t at = head.size();
    pid = 0;
    if (at == name.size())
        return true;
    if (name[at++] != '-')
        return false;
    const std::size_t digits = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == digits || pid <= 0 || at >= name.size() || name[at++] != '-')
        return false;
    return name.size() - at == SCRATCH_LETTERS;
}

bool owner_has_ended(long pid)
{
    return pid != long(::getpid()) && (pid == 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH));
}

// The target a scratch name belongs to, whatever target it is: the name before its last
// ".saving" (the six letters after it hold no dot).
bool any_scratch_owner(const std::string& name, long& pid)
{
    const std::size_t mark = name.rfind(SCRATCH_MARK);
    return mark != std::string::npos && mark > 0 && scratch_owner(name, name.substr(0, mark), pid);
}

// The scratch files of saves whose process has ended: a kill between create and commit
// leaves one, and nothing else would ever remove it. A live process's file is its save in
// progress and stays, as does anything that is no plain file. An empty target name takes the
// scratch files of every file in the folder.
void remove_stale_scratch_files(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        const bool scratch =
            name.empty() ? any_scratch_owner(entry->d_name, pid) : scratch_owner(entry->d_name, name, pid);
        if (scratch && owner_has_ended(pid))
            stale.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

} // namespace

Replacement::Replacement(const char* target)
    : m_target(substitute_path(target, false)), m_error(0)
{
}

Replacement::~Replacement()
{
    discard();
}

bool Replacement::create()
{
    discard();
    m_error = 0;
    if (m_target.empty()) {
        m_error = ENOENT;
        return false;
    }
    // A new file gets the mode a plain create gives it (the kernel applies the umask, which
    // the process never changes); a saved file keeps the mode it had.
    remove_stale_scratch_files(folder_of(m_target), name_of(m_target));
    struct stat old;
    const bool replacing = ::stat(m_target.c_str(), &old) == 0;
    std::random_device seed;
    std::mt19937_64 pick((std::uint64_t(seed()) << 32) ^ seed() ^ std::uint64_t(::getpid()));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = m_target + SCRATCH_MARK + "-" + std::to_string(long(::getpid())) + "-";
        for (std::size_t i = 0; i < SCRATCH_LETTERS; ++i)
            name += letters[pick() % (sizeof letters - 1)];
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_scratch = name;
    if (replacing)
        ::fchmod(fd, old.st_mode & 07777);
    ::close(fd);
    return true;
}

bool Replacement::commit()
{
    if (m_scratch.empty()) {
        m_error = ENOENT;
        return false;
    }
    if (!sync_path(m_scratch.c_str()) || ::rename(m_scratch.c_str(), m_target.c_str()) != 0) {
        m_error = errno ? errno : EIO;
        discard();
        return false;
    }
    m_scratch.clear();
    // The rename itself is on the disk once the folder is.
    const int dir = ::open(folder_of(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        sync_descriptor(dir);
        ::close(dir);
    }
    return true;
}

void Replacement::discard()
{
    if (m_scratch.empty())
        return;
    ::unlink(m_scratch.c_str());
    m_scratch.clear();
}

void remove_stale_scratch_files_in(const char* folder)
{
    if (folder && *folder)
        remove_stale_scratch_files(folder, std::string());
}

int replace_file(const char* path, const std::string& text)
{
    Replacement save(path ? path : "");
    if (!save.create())
        return save.get_error() ? save.get_error() : EIO;
    const int fd = ::open(save.scratch_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno ? errno : EIO;
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full disk all the same.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return error;
    if (!save.commit())
        return save.get_error() ? save.get_error() : EIO;
    return 0;
}

bool sync_stream(FILE* stream)
{
    if (!stream || std::fflush(stream) != 0)
        return false;
    const int error = sync_descriptor(::fileno(stream));
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

bool sync_path(const char* path)
{
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int error = sync_descriptor(fd);
    ::close(fd);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace DISK
} // namespace QV
