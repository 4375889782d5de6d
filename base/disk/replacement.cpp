#include "base/disk/replacement.h"

#include "base/disk/disk.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
    struct stat old;
    const bool replacing = ::stat(m_target.c_str(), &old) == 0;
    std::random_device seed;
    std::mt19937_64 pick((std::uint64_t(seed()) << 32) ^ seed() ^ std::uint64_t(::getpid()));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int fd = -1;
    std::string name;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = m_target + ".saving-";
        for (int i = 0; i < 6; ++i)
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
