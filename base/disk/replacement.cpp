#include "base/disk/replacement.h"

#include "base/disk/disk.h"

#include <cerrno>
#include <cstdlib>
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
    std::vector<char> name(m_target.begin(), m_target.end());
    const char suffix[] = ".saving-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_scratch = name.data();
    // mkstemp makes the file private; the saved file keeps the mode it had, and a new one
    // gets the mode a plain create would give it.
    struct stat old;
    mode_t mode;
    if (::stat(m_target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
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
