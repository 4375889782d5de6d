// Buffered files over the C standard I/O streams.
//
// A File reports through its bool or count results plus the errno value of its last
// operation (get_error()). A quiet File logs nothing; the others log opens and failed opens
// at info level under the DISK module. Paths given to open() pass through the path module's
// substitution while the path module runs; open_static() takes its path unchanged.
#ifndef BASE_DISK_FILE_H
#define BASE_DISK_FILE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace QV {
namespace DISK {

class File {
public:
    enum Mode {
        MODE_READ = 0,       // "rb": read an existing file
        MODE_WRITE = 1,      // "wb": create or truncate, write
        MODE_WRITE_READ = 2, // "w+b": create or truncate, write and read
        MODE_APPEND = 3,     // "ab": create if needed, write at the end
        MODE_UPDATE = 4,     // "r+b": read and write an existing file
        MODE_NONE = 5        // not open
    };

    explicit File(bool quiet = false);
    ~File();

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` after substitution. A null path opens standard input for MODE_READ and
    // standard output for every other mode. An open file is closed first.
    bool open(const char* path, Mode mode = MODE_READ);
    // Like open(), but the path is used as given and not stored.
    bool open_static(const char* path, Mode mode = MODE_READ);
    // Closes the stream. A failed close is reported (false, get_error()) but the stream is
    // forgotten all the same: the C library has released it and it must not be closed again.
    bool close();

    // Whole bytes; -1 with EINVAL when not open, the buffer is null or the count is too
    // large, -1 with errno when the stream reports an error. A short count at the end of
    // the file is not an error.
    std::int64_t read(void* buffer, std::uint64_t count);
    std::int64_t write(const void* data, std::uint64_t count);
    // Reads one line of at most size - 1 bytes, the line end included when it fits. At the
    // end of the file or on an error the buffer holds "" (a read error is kept in
    // get_error()). Always true.
    bool readline(char* buffer, int size);
    // Writes the text unchanged; no line end is added.
    bool writeline(const char* text);
    int printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int vprintf(const char* format, va_list args);

    bool seek(std::int64_t offset, int origin = SEEK_SET);
    std::int64_t tell();
    // The size in bytes; the position is left where it was. -1 when it cannot be found.
    std::int64_t filesize();
    bool eof() const;
    bool flush();
    // A stream is open and it is neither standard input nor standard output.
    bool is_file() const;
    bool is_open() const { return m_stream != nullptr; }
    int get_file_descriptor() const;

    const std::string& get_path() const { return m_path; }
    int get_error() const { return m_error; }
    Mode get_mode() const { return m_mode; }
    bool is_quiet() const { return m_quiet; }

private:
    bool do_open(const char* path, Mode mode, bool substitute);
    bool is_standard_stream() const;

    std::string m_path;
    int m_error;
    FILE* m_stream;
    Mode m_mode;
    bool m_quiet;
};

// The C open-mode text of each File::Mode, indexed by the value; null for MODE_NONE.
extern const char* const fopen_mode[6];

} // namespace DISK
} // namespace QV

#endif
