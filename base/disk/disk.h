// Directories, file-system functions and the DISK module.
//
// The free functions report through their results and record the errno value of their last
// system call in the DISK module (0 on success) while the module has an instance; read it
// with Disk_module's error() or get_error(). A true `quiet` argument suppresses logging.
// Every path they take passes through the path substitution (see set_path_substitution)
// unless noted otherwise.
#ifndef BASE_DISK_DISK_H
#define BASE_DISK_DISK_H

#include "base/disk/file.h"
#include "base/system/module.h"

#include <cstdint>
#include <list>
#include <string>

namespace QV {
namespace DISK {

// Path substitution. The path module owns the substitution (environment variables and
// substitution rules). So that this layer does not depend on it, the path module installs
// a function here when its instance is constructed and removes it (null) when the instance
// is destroyed; while none is installed, paths are used unchanged. `log` tells whether the
// substitution may report problems.
//
// This stays one process-wide setting on purpose: the file functions are free functions that
// every layer calls with a bare path, with no object of their caller to carry a collaborator,
// and they substitute whether or not the DISK module runs, so not even that module could hold
// it without changing which paths are substituted.
typedef std::string (*Path_substitution)(const char* path, bool log);
void set_path_substitution(Path_substitution function);
Path_substitution get_path_substitution();
// The installed substitution applied to `path`, or `path` itself ("" for null).
std::string substitute_path(const char* path, bool log);

// Status of a file system entry.
struct Stat {
    std::int64_t size = 0;
    double mtime = 0; // seconds since the epoch
    double atime = 0;
    double ctime = 0;
    bool is_dir = false;
    bool is_file = false; // a regular file or a character device
    bool is_writable = false; // owner permission bits
    bool is_readable = false;
    bool is_executable = false;
};

// Lists the entries of a directory.
class Directory {
public:
    explicit Directory(bool quiet = false);
    ~Directory();

    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool open(const char* path);
    // The next entry's bare name, valid until the next read() or close(); null at the end.
    // With `skip_hidden`, names beginning with "." (so "." and "..") are left out.
    const char* read(bool skip_hidden = true);
    bool rewind();
    bool close();
    bool is_open() const;

    const std::string& get_path() const { return m_path; }
    int get_error() const { return m_error; }
    bool is_end_reached() const { return m_end_reached; }

private:
    struct Stream_holder;

    std::string m_path;
    int m_error;
    bool m_end_reached;
    bool m_quiet;
    Stream_holder* m_stream;
};

bool access(const char* path, bool write = false, bool quiet = false);
bool stat(const char* path, Stat& out, bool quiet = false);
bool is_file(const char* path, bool quiet = false);
bool is_directory(const char* path, bool quiet = false);
// Creates the directory with all missing parents; true when it exists afterwards.
bool mkdir(const char* path, int mode = 0755);
// Creates `path` with all missing parents, `mode` for the last component and
// `intermediate_mode` for the others. The text is changed while it runs; after a failure it
// ends at the component that failed. 0, or -1 with errno. Not substituted.
int mkpath(char* path, int mode, int intermediate_mode);
bool rmdir(const char* path);
bool file_remove(const char* path, bool quiet = false);
bool rename(const char* old_path, const char* new_path, bool quiet = false);
// Copies a file's bytes; refuses (EINVAL) to copy a file onto itself.
bool file_copy(const char* source, const char* destination);
// Free bytes of the file system holding `path` (blocks reserved for the superuser
// included), or -1.
std::int64_t freespace(const char* path);
bool chdir(const char* path);
// The working directory in a process-wide buffer, or null. Not thread-safe.
const char* getcurdir();
std::string get_cwd();
// "/x", "\x", "c:/x" and "C:\x" are absolute.
bool is_path_absolute(const char* path);
std::string convert_to_uri_string(const std::string& path);
// `name` itself when readable, else the first readable join of a non-empty directory and
// `name`, else "".
std::string find_file_on_paths(const std::string& name, const std::list<std::string>& directories);
std::string find_file_on_paths(const std::string& name, int count, const char* const* directories);
// Reads a whole regular file (path unchanged) of fewer than `limit` bytes (fewer than
// 4294967294 when `limit` is 0) into `out`; a FIFO, a device or a folder is refused unopened.
bool read_file_to_string(const std::string& path, std::string& out, std::uint64_t limit = 0);
// With a search-path name, the file is looked up on that named search path of the path
// module (false when the path module is not running or nothing is found) and the found path
// goes to `found`; without one the file name is read directly and `found` becomes "".
bool read_file_to_string(const char* file_name, const char* search_path_name, std::string* out,
                         std::string* found = nullptr, std::uint64_t limit = 0);

// Named search-path lookup, installed by the path module like the substitution (and one
// process-wide setting for the same reason).
typedef std::string (*Path_search)(const char* search_path_name, const char* file_name);
void set_path_search(Path_search function);
// The file found on the named search path through the installed lookup: "" when none holds
// it, and "" with *installed false (when given) while no lookup is installed.
std::string search_path(const char* search_path_name, const char* file_name, bool* installed = nullptr);

// Whether the DISK module has an instance.
bool is_module_initialized();
// Stores `error` as the module's last error when the module has an instance.
void set_error(int error);
// The module's last error; 0 without an instance.
int get_error();

class Disk_impl {
public:
    void set_error(int error) { m_error = error; }
    int get_error() const { return m_error; }

private:
    int m_error = 0;
};

class Disk_module : public QV::SYSTEM::IModule {
public:
    // Starts the module (one reference) and returns its registration entry.
    static QV::SYSTEM::Module_registration_entry* get_instance();
    // The last error recorded by the free functions.
    virtual int error() const = 0;
};

class Disk_module_impl : public Disk_module {
public:
    Disk_module_impl();
    ~Disk_module_impl() override;

    bool init() { return true; }
    void exit() {}
    int error() const override { return m_disk.get_error(); }
    Disk_impl& get_impl() { return m_disk; }

    // The running instance, null when there is none.
    static Disk_module_impl* s_disk_module;

private:
    Disk_impl m_disk;
};

} // namespace DISK
} // namespace QV

#endif
