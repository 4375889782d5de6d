// A plug-in library loaded only after it was checked: opened with O_NOFOLLOW, found by fstat
// to be a regular file of ours that nobody else may write, and then loaded RTLD_NOW through
// that very descriptor, so the file checked is the file loaded. The descriptor stays open while
// the library is loaded, so that each loaded library has a name of its own.
//
//   std::string why;
//   std::unique_ptr<Checked_library> library = Checked_library::open(path, why);
//   if (library) auto* entry = library->symbol("softshader_plugin");
#ifndef SOFTSHADER_LOADER_CHECKED_LIBRARY_H
#define SOFTSHADER_LOADER_CHECKED_LIBRARY_H

#include <memory>
#include <string>

namespace QV {
namespace SOFTSHAD {

class Checked_library {
public:
    Checked_library(const Checked_library&) = delete;
    Checked_library& operator=(const Checked_library&) = delete;
    // Unloads the library.
    ~Checked_library();

    // Null, with the reason in `why`, when the file fails a check or cannot be loaded.
    static std::unique_ptr<Checked_library> open(const std::string& path, std::string& why);

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;

private:
    Checked_library(void* handle, int fd) : m_handle(handle), m_fd(fd) {}
    void* m_handle;
    // The descriptor the library was loaded through; its number names the library.
    int m_fd;
};

} // namespace SOFTSHAD
} // namespace QV

#endif
