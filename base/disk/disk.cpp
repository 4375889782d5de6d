/*
 * Wraps POSIX file and directory calls behind functions that take the program's own path names.
 * Many of them pass the name through an optional substitution hook, make the system call and store
 * its outcome, 0 or an errno value, where get_error() can read it back. A second optional hook
 * finds files on named search paths. Both hooks are process-wide atomics, and the stored error
 * lives in the disk module, so without that module errors are dropped and read as 0.
 */
#include "base/disk/disk.h"

#include "base/disk/disk_internal.h"
#include "base/hal/os.h"
#include "base/hal/ospath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace QV {
namespace DISK {

namespace {

// Null means that no hook is installed. Readers load the pointer once into a local and then test
// and call that copy, so a change by another thread between test and call cannot lead to a null
// call.
std::atomic<Path_substitution> g_substitution{nullptr};
std::atomic<Path_search> g_search{nullptr};

// Records the outcome of a system call: 0 on success, errno on failure.
bool record(bool ok, int error)
{
    // A failure whose error number is 0 is stored as EIO, so a stored 0 always means success.
    set_error(ok ? 0 : (error ? error : EIO));
    return ok;
}

} // namespace

void set_path_substitution(Path_substitution function)
{
    g_substitution.store(function);
}

Path_substitution get_path_substitution()
{
    return g_substitution.load();
}

std::string substitute_path(const char* path, bool log)
{
    // A null path becomes an empty string, so the hook never receives null. Without a hook the
    // text comes back unchanged.
    const char* text = path ? path : "";
    if (Path_substitution function = g_substitution.load())
        return function(text, log);
    return text;
}

void set_path_search(Path_search function)
{
    g_search.store(function);
}

// An empty result can mean no hook, a null argument or a search that found nothing; installed,
// when given, singles out the first case. It is written before the argument check and so is valid
// on every return.
std::string search_path(const char* search_path_name, const char* file_name, bool* installed)
{
    Path_search search = g_search.load();
    if (installed)
        *installed = search != nullptr;
    if (!search || !search_path_name || !file_name)
        return std::string();
    return search(search_path_name, file_name);
}

// ---------------------------------------------------------------------------------------
// Directory

struct Directory::Stream_holder {
    // Null while no directory is open. The holder itself is allocated by the constructor and lives
    // as long as the Directory, so m_stream needs no null check.
    DIR* stream = nullptr;
};

Directory::Directory(bool quiet)
    : m_error(0), m_end_reached(false), m_quiet(quiet), m_stream(new Stream_holder)
{
}

Directory::~Directory()
{
    close();
    delete m_stream;
}

// Closes a directory that is still open first, so one object can be opened repeatedly without
// leaking a stream. m_path keeps the name as the caller gave it, and the log shows that name
// rather than the substituted one.
bool Directory::open(const char* path)
{
    m_end_reached = false;
    close();
    m_path = path ? path : "";
    const std::string actual = substitute_path(m_path.c_str(), !m_quiet);
    errno = 0;
    m_stream->stream = ::opendir(actual.c_str());
    if (m_stream->stream) {
        m_error = 0;
        if (!m_quiet)
            internal::log_info("open directory \"%s\", ok", m_path.c_str());
        return true;
    }
    m_error = errno ? errno : EIO;
    if (!m_quiet)
        internal::log_info("open directory \"%s\": %s", m_path.c_str(),
                           QV::HAL::strerror(m_error).c_str());
    return false;
}

// The returned name lies in memory that belongs to the stream, so it must be copied if it is
// needed after the next read or close. A null result means the end or an error, and m_error tells
// which.
const char* Directory::read(bool skip_hidden)
{
    m_error = 0;
    if (!m_stream->stream) {
        m_end_reached = true;
        return nullptr;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end.
        // Only clearing errno before the call makes the two cases distinguishable.
        errno = 0;
        struct dirent* entry = ::readdir(m_stream->stream);
        if (!entry) {
            if (errno)
                m_error = errno;
            m_end_reached = true;
            return nullptr;
        }
        // Skips every name that starts with a dot, including the entries "." and ".."; without
        // skip_hidden those two are returned like any other.
        if (skip_hidden && entry->d_name[0] == '.')
            continue;
        return entry->d_name;
    }
}

bool Directory::rewind()
{
    if (m_stream->stream)
        ::rewinddir(m_stream->stream);
    // Cleared even when nothing is open; the next read then sets it again at once.
    m_end_reached = false;
    return true;
}

bool Directory::close()
{
    if (m_stream->stream) {
        ::closedir(m_stream->stream);
        // Resetting the pointer makes a second close harmless, which the destructor and open()
        // depend on, as both close without asking.
        m_stream->stream = nullptr;
    }
    return true;
}

bool Directory::is_open() const
{
    return m_stream->stream != nullptr;
}

// ---------------------------------------------------------------------------------------
// Free functions

bool access(const char* path, bool write, bool quiet)
{
    const char letter = write ? 'w' : 'r';
    if (!path) {
        record(false, ENOENT);
        return false;
    }
    const std::string actual = substitute_path(path, !quiet);
    errno = 0;
    // The leading :: selects the system call. Without it, name lookup would stop at this
    // namespace's own access.
    const bool ok = ::access(actual.c_str(), write ? W_OK : R_OK) == 0;
    // Saved at once, because the recording and logging that follow may change errno.
    const int error = errno;
    record(ok, error);
    if (!quiet) {
        if (ok)
            internal::log_info("access \"%s\", mode %c, ok", path, letter);
        else
            internal::log_info("access \"%s\", mode %c: %s", path, letter,
                               QV::HAL::strerror(error ? error : EIO).c_str());
    }
    return ok;
}

bool stat(const char* path, Stat& out, bool quiet)
{
    if (!path)
        return record(false, ENOENT);
    const std::string actual = substitute_path(path, !quiet);
    struct ::stat st;
    errno = 0;
    // On failure out is left as it was, so callers must test the result before they use it.
    if (::stat(actual.c_str(), &st) != 0)
        return record(false, errno);
    out.size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds join into one number: 10 s and 500000000 ns give 10.5.
    out.mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
    out.atime = static_cast<double>(st.st_atim.tv_sec) + st.st_atim.tv_nsec * 1e-9;
    out.ctime = static_cast<double>(st.st_ctim.tv_sec) + st.st_ctim.tv_nsec * 1e-9;
    out.is_dir = S_ISDIR(st.st_mode);
    out.is_file = (st.st_mode & (S_IFREG | S_IFCHR)) != 0;
    // These three flags mirror the owner's permission bits, whoever the calling user is; access()
    // asks about the caller.
    out.is_writable = (st.st_mode & S_IWUSR) != 0;
    out.is_readable = (st.st_mode & S_IRUSR) != 0;
    out.is_executable = (st.st_mode & S_IXUSR) != 0;
    return record(true, 0);
}

bool is_file(const char* path, bool quiet)
{
    Stat st;
    return stat(path, st, quiet) && st.is_file;
}

bool is_directory(const char* path, bool quiet)
{
    Stat st;
    return stat(path, st, quiet) && st.is_dir;
}

// Creates a directory and its missing parents, working in the caller's buffer: each separator is
// replaced by a terminator in turn, so path must be writable. Parents get intermediate_mode and
// the final component gets mode. Returns 0 or -1 with errno set.
int mkpath(char* path, int mode, int intermediate_mode)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    char* p = path;
    for (;;) {
        while (*p == '/')
            ++p;
        if (!*p)
            return 0; // only separators remained: everything before exists
        while (*p && *p != '/')
            ++p;
        // Cuts the path after the current component and remembers what stood there. For "a/b/" the
        // first round sees "a" and the second sees "a/b".
        const char saved = *p;
        *p = '\0';
        const char* rest = p + (saved ? 1 : 0);
        while (saved && *rest == '/')
            ++rest;
        // Trailing separators do not count as another component: in "a/b/" nothing follows the
        // slash after b, so b is the last one and gets mode.
        const bool last = !saved || !*rest;

        struct ::stat st;
        const bool exists = ::stat(path, &st) == 0;
        // An existing parent needs no work. ::stat follows links, so a symbolic link to a
        // directory counts as one.
        if (!last && exists && S_ISDIR(st.st_mode)) {
            *p = saved;
            continue;
        }
        if (::mkdir(path, static_cast<mode_t>(last ? mode : intermediate_mode)) != 0) {
            // A failed mkdir is no error if a directory stands there anyway, whether it was there
            // before or another process has just made it. The number is saved because the ::stat
            // below may overwrite errno, and the caller should see why mkdir failed.
            const int error = errno;
            if (::stat(path, &st) != 0) {
                errno = error;
                return -1;
            }
            if (!S_ISDIR(st.st_mode)) {
                // Something other than a directory has the name, so neither this component nor
                // anything under it can be created.
                errno = ENOTDIR;
                return -1;
            }
        }
        *p = saved;
        if (last)
            return 0;
    }
}

bool mkdir(const char* path, int mode)
{
    if (!path)
        return record(false, ENOENT);
    std::string actual = substitute_path(path, false);
    // mkpath writes into its buffer, so it gets a terminated copy and neither the caller's text
    // nor the string is modified.
    std::vector<char> text(actual.begin(), actual.end());
    text.push_back('\0');
    errno = 0;
    // Missing parents are created with the same mode as the directory itself, and an existing
    // directory counts as success.
    const bool ok = mkpath(text.data(), mode, mode) == 0;
    return record(ok, errno);
}

bool rmdir(const char* path)
{
    if (!path)
        return record(false, ENOENT);
    const std::string actual = substitute_path(path, false);
    errno = 0;
    // The system call removes empty directories only; for one with entries it fails, and that
    // error is recorded.
    const bool ok = ::rmdir(actual.c_str()) == 0;
    return record(ok, errno);
}

bool file_remove(const char* path, bool quiet)
{
    if (!path)
        return record(false, ENOENT);
    const std::string actual = substitute_path(path, !quiet);
    errno = 0;
    const bool ok = ::unlink(actual.c_str()) == 0;
    return record(ok, errno);
}

bool rename(const char* old_path, const char* new_path, bool quiet)
{
    if (!old_path || !new_path)
        return record(false, ENOENT);
    // Both names go through substitution separately, so a hook may map them to different places.
    const std::string from = substitute_path(old_path, !quiet);
    const std::string to = substitute_path(new_path, !quiet);
    errno = 0;
    const bool ok = ::rename(from.c_str(), to.c_str()) == 0;
    return record(ok, errno);
}

bool file_copy(const char* source, const char* destination)
{
    if (!source || !destination)
        return record(false, ENOENT);
    File in(true);
    File out(true);
    const std::string from = substitute_path(source, false);
    // open_static receives the path after substitution, and the ::stat below uses the same kind of
    // path for the destination.
    if (!in.open_static(from.c_str(), File::MODE_READ))
        return record(false, in.get_error());
    const std::string to = substitute_path(destination, false);
    // Opening the destination truncates it; when it is the source itself its content would
    // be gone before it is read.
    struct ::stat source_status;
    struct ::stat destination_status;
    // Device and inode identify the file itself, so hard links, symbolic links and different
    // spellings of one path are all caught. If the destination does not exist, its ::stat fails
    // and copying goes on.
    if (::fstat(in.get_file_descriptor(), &source_status) == 0 &&
        ::stat(to.c_str(), &destination_status) == 0 &&
        source_status.st_dev == destination_status.st_dev &&
        source_status.st_ino == destination_status.st_ino) {
        in.close();
        return record(false, EINVAL);
    }
    if (!out.open_static(to.c_str(), File::MODE_WRITE)) {
        // The error is taken before the close, which could replace it; the failure branches below
        // follow the same order.
        const int error = out.get_error();
        in.close();
        return record(false, error);
    }
    char buffer[4096];
    for (;;) {
        const std::int64_t got = in.read(buffer, sizeof buffer);
        if (got < 0) {
            const int error = in.get_error();
            in.close();
            out.close();
            return record(false, error);
        }
        if (got > 0) {
            const std::int64_t put = out.write(buffer, static_cast<std::uint64_t>(got));
            // A short write counts as failure. If the file reports no error for it, EIO is
            // recorded so that the failure has a reason. What was written up to then stays in the
            // destination.
            if (put != got) {
                const int error = out.get_error() ? out.get_error() : EIO;
                in.close();
                out.close();
                return record(false, error);
            }
        }
        // An empty read or the end flag finishes the copy. An empty source therefore still gives
        // an empty destination.
        if (got == 0 || in.eof())
            break;
    }
    if (!in.close()) {
        const int error = in.get_error();
        out.close();
        return record(false, error);
    }
    // A close can report a write error that did not show earlier, so success is recorded only
    // after both files closed without one.
    if (!out.close())
        return record(false, out.get_error());
    return record(true, 0);
}

std::int64_t freespace(const char* path)
{
    if (!path) {
        record(false, ENOENT);
        return -1;
    }
    const std::string actual = substitute_path(path, false);
    struct ::statfs st;
    errno = 0;
    if (::statfs(actual.c_str(), &st) != 0) {
        record(false, errno);
        return -1;
    }
    record(true, 0);
    // Both factors are widened before multiplying, so the byte count is computed in 64 bits.
    return static_cast<std::int64_t>(st.f_bfree) * static_cast<std::int64_t>(st.f_bsize);
}

bool chdir(const char* path)
{
    if (!path)
        return false;
    const std::string actual = substitute_path(path, false);
    errno = 0;
    const bool ok = ::chdir(actual.c_str()) == 0;
    return record(ok, errno);
}

const char* getcurdir()
{
    // Shared by all callers: the next call overwrites the text an earlier one returned. get_cwd()
    // below uses a local buffer and returns its own string, and it also records the outcome.
    static char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer))
        return nullptr;
    return buffer;
}

std::string get_cwd()
{
    char buffer[4096];
    errno = 0;
    if (!::getcwd(buffer, sizeof buffer)) {
        record(false, errno);
        return std::string();
    }
    record(true, 0);
    return buffer;
}

bool is_path_absolute(const char* path)
{
    if (!path)
        return false;
    // A leading slash or backslash is enough. Below, a drive letter needs a colon and a separator
    // after it, so "C:/x" is absolute and "C:x" is not. The tests stop at the first mismatch, so a
    // short string is not read past its terminator.
    if (path[0] == '/' || path[0] == '\\')
        return true;
    const char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

std::string convert_to_uri_string(const std::string& path)
{
    return path;
}

std::string find_file_on_paths(const std::string& name, const std::list<std::string>& directories)
{
    if (name.empty())
        return std::string();
    // The name as given wins over the directories, which are then tried in list order. Each probe
    // goes through access, so it also replaces the stored error; a hit leaves 0 there.
    if (access(name.c_str(), false, true))
        return name;
    for (const std::string& directory : directories) {
        if (directory.empty())
            continue;
        const std::string candidate = QV::HAL::Ospath::join(directory, name);
        if (access(candidate.c_str(), false, true))
            return candidate;
    }
    return std::string();
}

std::string find_file_on_paths(const std::string& name, int count, const char* const* directories)
{
    std::list<std::string> list;
    // A null array gives an empty list, so only the name itself is tried; null entries are
    // skipped.
    for (int i = 0; directories && i < count; ++i)
        if (directories[i])
            list.push_back(directories[i]);
    return find_file_on_paths(name, list);
}

bool read_file_to_string(const std::string& path, std::string& out, std::uint64_t limit)
{
    if (path.empty())
        return false;
    // Only a regular file has a size to read to: a FIFO would block the open until a writer
    // comes, a device such as /dev/zero never ends and a folder has no bytes. Asked before the
    // open, and of the opened file again in case the name was replaced meanwhile.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return false;
    File file(true);
    if (!file.open_static(path.c_str(), File::MODE_READ))
        return false;
    struct stat opened;
    if (::fstat(file.get_file_descriptor(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return false;
    const std::int64_t size = file.filesize();
    // The limit is exclusive: with limit 10 a file of 9 bytes is read and one of 10 is refused. A
    // limit of 0 selects the built-in bound.
    const std::uint64_t bound = limit ? limit : 4294967294ull;
    if (size < 0 || static_cast<std::uint64_t>(size) >= bound)
        return false;
    // Up to here a failure leaves out untouched. From here on it has the file's size, so after a
    // short read it holds something even though the result is false.
    out.assign(static_cast<size_t>(size), '\0');
    if (size == 0)
        return true;
    const std::int64_t got = file.read(&out[0], static_cast<std::uint64_t>(size));
    return got == size;
}

// With a search path name the file must be found through the search hook, and without a hook the
// call fails; otherwise file_name is used directly. found is set before the file is read, so it
// names the located file even when reading fails, and it is cleared when no search took place.
bool read_file_to_string(const char* file_name, const char* search_path_name, std::string* out,
                         std::string* found, std::uint64_t limit)
{
    if (!file_name || !out)
        return false;
    std::string path;
    if (search_path_name) {
        Path_search search = g_search.load();
        if (!search)
            return false;
        path = search(search_path_name, file_name);
        if (path.empty())
            return false;
        if (found)
            *found = path;
    } else {
        path = file_name;
        if (found)
            found->clear();
    }
    return read_file_to_string(path, *out, limit);
}

bool is_module_initialized()
{
    return Disk_module_impl::s_disk_module != nullptr;
}

void set_error(int error)
{
    // Without a module there is nowhere to keep the number, so it is dropped. That lets the
    // functions above record errors before the module exists or after it has gone.
    if (Disk_module_impl* module = Disk_module_impl::s_disk_module)
        module->get_impl().set_error(error);
}

int get_error()
{
    Disk_module_impl* module = Disk_module_impl::s_disk_module;
    // 0 can mean success or no module; is_module_initialized() tells the two apart.
    return module ? module->get_impl().get_error() : 0;
}

} // namespace DISK
} // namespace QV
