/*
 * Wraps one C stream per File and turns each stdio outcome into a result plus an errno value in
 * m_error. Both open calls run through do_open(), which closes a stream still held and then
 * borrows a standard stream or opens a new one. Reads, writes and seeks act on that stream until
 * close() drops it. errno is zeroed before the calls whose failure is recorded, so a failure that
 * leaves it at 0 is stored as EIO rather than as success.
 */
#include "base/disk/file.h"

#include "base/disk/disk.h"
#include "base/disk/disk_internal.h"
#include "base/hal/os.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <sys/types.h>

namespace QV {
namespace DISK {

// do_open() indexes this with the mode, so the order must follow File::Mode: MODE_UPDATE, 4, picks
// "r+b". valid_mode() keeps the null entry from reaching fopen.
const char* const fopen_mode[6] = {"rb", "wb", "w+b", "ab", "r+b", nullptr};

namespace {

bool valid_mode(File::Mode mode)
{
    return mode >= File::MODE_READ && mode < File::MODE_NONE;
}

} // namespace

File::File(bool quiet) : m_error(0), m_stream(nullptr), m_mode(MODE_NONE), m_quiet(quiet) {}

File::~File()
{
    // The result is lost here; a caller who must know whether buffered data was written calls
    // close() first.
    close();
}

bool File::open(const char* path, Mode mode)
{
    return do_open(path, mode, true);
}

bool File::open_static(const char* path, Mode mode)
{
    return do_open(path, mode, false);
}

bool File::do_open(const char* path, Mode mode, bool substitute)
{
    // When the old stream fails to close, the new path is not tried and m_error keeps the close
    // error. The old stream is forgotten by then, so a second open() gets past this check.
    if (m_stream && !close())
        return false;
    m_error = 0;
    if (!valid_mode(mode)) {
        m_error = EINVAL;
        return false;
    }
    const char* mode_text = fopen_mode[mode];
    if (!path) {
        if (substitute)
            m_path.clear();
        m_stream = mode == MODE_READ ? stdin : stdout;
    } else {
        std::string actual;
        if (substitute) {
            actual = substitute_path(path, !m_quiet);
            // Stored before fopen runs, so get_path() names the substituted path after a failed
            // open too.
            m_path = actual;
        } else {
            actual = path;
        }
        errno = 0;
        FILE* stream = std::fopen(actual.c_str(), mode_text);
        if (!stream) {
            m_error = errno ? errno : EIO;
            if (!m_quiet)
                internal::log_info(substitute ? "open file \"%s\", mode %s: %s"
                                              : "static open file \"%s\", mode %s: %s",
                                   path, mode_text, QV::HAL::strerror(m_error).c_str());
            return false;
        }
        m_stream = stream;
    }
    if (!m_quiet)
        internal::log_info("open file \"%s\", mode %s, ok", path ? path : "", mode_text);
    // Set only on success; a failed open leaves the MODE_NONE that the constructor or close() put
    // there.
    m_mode = mode;
    return true;
}

bool File::is_standard_stream() const
{
    return m_stream == stdin || m_stream == stdout;
}

bool File::close()
{
    if (!m_stream) {
        m_error = 0;
        return true;
    }
    FILE* stream = m_stream;
    // Must be asked before m_stream is cleared, since is_standard_stream() compares that member.
    const bool standard = is_standard_stream();
    // Whatever fclose reports, the stream is gone afterwards; keeping it would close it a
    // second time later. The process's own standard streams are only flushed: closing them
    // would leave every later use of stdin or stdout undefined.
    m_stream = nullptr;
    m_mode = MODE_NONE;
    errno = 0;
    const int result = standard ? std::fflush(stream) : std::fclose(stream);
    if (result != 0) {
        m_error = errno ? errno : EIO;
        return false;
    }
    m_error = 0;
    return true;
}

namespace {

// One fread or fwrite of whole bytes with the checks both share: -1 with EINVAL for a closed
// file, a null buffer or a count beyond the signed range; after the call the stream's error
// indicator decides between -1 with errno and the count moved.
template <typename Buffer, typename Transfer>
std::int64_t transfer(FILE* stream, Buffer buffer, std::uint64_t count, int& error,
                      Transfer move_bytes)
{
    if (!stream || !buffer ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        error = EINVAL;
        return -1;
    }
    errno = 0;
    // An element size of 1 makes the result a byte count: asking for 100 bytes with 40 left
    // returns 40 and error 0.
    const size_t done = move_bytes(buffer, 1, static_cast<size_t>(count), stream);
    // Bytes moved before an error are not reported; the result is -1 even after partial progress.
    if (std::ferror(stream)) {
        error = errno ? errno : EIO;
        return -1;
    }
    error = 0;
    return static_cast<std::int64_t>(done);
}

} // namespace

std::int64_t File::read(void* buffer, std::uint64_t count)
{
    return transfer(m_stream, buffer, count, m_error,
                    [](void* b, size_t size, size_t n, FILE* f) { return std::fread(b, size, n, f); });
}

std::int64_t File::write(const void* data, std::uint64_t count)
{
    return transfer(m_stream, data, count, m_error, [](const void* b, size_t size, size_t n, FILE* f) {
        return std::fwrite(b, size, n, f);
    });
}

bool File::readline(char* buffer, int size)
{
    if (!buffer || size <= 0) {
        m_error = EINVAL;
        return true;
    }
    // Emptied before the stream check, so a closed file also hands back "".
    buffer[0] = '\0';
    if (!m_stream) {
        m_error = EINVAL;
        return true;
    }
    errno = 0;
    // A line longer than the buffer comes in pieces: with size 5, "abcdefg" and its line end
    // arrive as "abcd", then "efg" with the line end.
    if (!std::fgets(buffer, size, m_stream)) {
        buffer[0] = '\0';
        // fgets returns null both at the end of the file and on an error; the stream's error
        // indicator tells them apart, and the end is recorded as 0.
        m_error = std::ferror(m_stream) ? (errno ? errno : EIO) : 0;
        return true;
    }
    m_error = 0;
    return true;
}

bool File::writeline(const char* text)
{
    if (!m_stream || !text) {
        m_error = EINVAL;
        return false;
    }
    errno = 0;
    if (std::fputs(text, m_stream) == EOF) {
        m_error = errno ? errno : EIO;
        return false;
    }
    m_error = 0;
    return true;
}

int File::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vprintf(format, args);
    va_end(args);
    return result;
}

int File::vprintf(const char* format, va_list args)
{
    if (!m_stream || !format) {
        m_error = EINVAL;
        return -1;
    }
    errno = 0;
    const int result = std::vfprintf(m_stream, format, args);
    if (result < 0)
        m_error = errno ? errno : EIO;
    else
        m_error = 0;
    return result;
}

bool File::seek(std::int64_t offset, int origin)
{
    if (!m_stream) {
        m_error = EINVAL;
        return false;
    }
    errno = 0;
    if (fseeko(m_stream, static_cast<off_t>(offset), origin) != 0) {
        m_error = errno ? errno : EIO;
        return false;
    }
    m_error = 0;
    return true;
}

std::int64_t File::tell()
{
    if (!m_stream) {
        m_error = EINVAL;
        return -1;
    }
    m_error = 0;
    errno = 0;
    const off_t position = ftello(m_stream);
    if (position < 0)
        m_error = errno ? errno : EIO;
    return static_cast<std::int64_t>(position);
}

// Measures by moving: at position 10 of a 300-byte file it notes 10, seeks to the end, reads 300
// and seeks back to 10. A stream that cannot tell its position fails before anything moves. The
// seeks also clear the end-of-file state, so eof() is false afterwards.
std::int64_t File::filesize()
{
    const std::int64_t position = tell();
    if (position < 0)
        return -1;
    if (!seek(0, SEEK_END))
        return -1;
    const std::int64_t size = tell();
    // Saved because the successful seek back resets m_error to 0 and would hide a failure of the
    // second tell().
    const int error = m_error;
    if (!seek(position, SEEK_SET))
        return -1;
    m_error = error;
    return size;
}

bool File::eof() const
{
    // Becomes true only once a read has run into the end; reading exactly the last byte leaves it
    // false.
    return m_stream && std::feof(m_stream);
}

bool File::flush()
{
    if (!m_stream) {
        m_error = EINVAL;
        return false;
    }
    errno = 0;
    if (std::fflush(m_stream) != 0) {
        m_error = errno ? errno : EIO;
        return false;
    }
    m_error = 0;
    return true;
}

bool File::is_file() const
{
    return m_stream && !is_standard_stream();
}

int File::get_file_descriptor() const
{
    // The stream still owns the descriptor, so callers must not close it, and written bytes may
    // sit in the stream's buffer until flush().
    return m_stream ? fileno(m_stream) : -1;
}

} // namespace DISK
} // namespace QV
