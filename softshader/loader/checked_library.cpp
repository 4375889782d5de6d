#include "softshader/loader/checked_library.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace SOFTSHAD {

Checked_library::~Checked_library()
{
    if (m_handle)
        dlclose(m_handle);
}

std::unique_ptr<Checked_library> Checked_library::open(const std::string& path, std::string& why)
{
    // O_NONBLOCK keeps a planted FIFO from stalling the open; fstat turns it away below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode))
        why = "it is not a regular file";
    else if (info.st_uid != geteuid())
        why = "it belongs to another user";
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = "others may write to it";
    if (!why.empty()) {
        ::close(fd);
        return nullptr;
    }
    std::string through = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) {
        const char* error = dlerror();
        why = error ? error : "the dynamic loader refused it";
        return nullptr;
    }
    return std::unique_ptr<Checked_library>(new Checked_library(handle));
}

void* Checked_library::symbol(const char* name) const
{
    return dlsym(m_handle, name);
}

} // namespace SOFTSHAD
} // namespace QV
