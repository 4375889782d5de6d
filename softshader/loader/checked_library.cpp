#include "softshader/loader/checked_library.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace QV {
namespace SOFTSHAD {

namespace {

std::mutex retired_lock;
std::vector<int> retired_descriptors;

// Whether the dynamic loader still holds an object under the name, or the file, of `fd`.
bool still_loaded(int fd)
{
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!loaded)
        return false;
    dlclose(loaded);
    return true;
}

} // namespace

// The dynamic loader knows a loaded object by the name it was opened under and hands it
// back for a later open of that name instead of reading the file. Every library here is
// named after its descriptor, so the descriptor stays open while the library is loaded; a
// library that outlives its dlclose (one that may not be unloaded) keeps its descriptor
// until it is gone, so that no later file is ever opened under its number.
Checked_library::~Checked_library()
{
    if (m_handle)
        dlclose(m_handle);
    if (m_fd < 0)
        return;
    std::lock_guard<std::mutex> guard(retired_lock);
    retired_descriptors.push_back(m_fd);
    std::vector<int> kept;
    for (int fd : retired_descriptors) {
        if (still_loaded(fd))
            kept.push_back(fd);
        else
            ::close(fd);
    }
    retired_descriptors.swap(kept);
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
    if (!handle) {
        ::close(fd);
        const char* error = dlerror();
        why = error ? error : "the dynamic loader refused it";
        return nullptr;
    }
    return std::unique_ptr<Checked_library>(new Checked_library(handle, fd));
}

void* Checked_library::symbol(const char* name) const
{
    return dlsym(m_handle, name);
}

} // namespace SOFTSHAD
} // namespace QV
