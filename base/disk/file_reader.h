// A minimal read interface over a file, for readers that take their input through an
// interface rather than a File.
#ifndef BASE_DISK_FILE_READER_H
#define BASE_DISK_FILE_READER_H

#include "base/disk/file.h"

#include <cstddef>

namespace QV {
namespace RW {

class Reader {
public:
    virtual ~Reader() = default;
    // Bytes read, 0 at the end of the input or on an error.
    virtual size_t read(unsigned char* buffer, size_t size) = 0;
    virtual bool readline(char* buffer, int size) = 0;
    virtual bool eof() = 0;
};

class File_reader : public Reader {
public:
    File_reader();
    ~File_reader() override;

    // Opens the path (after substitution) for reading.
    bool open(const char* path);
    size_t read(unsigned char* buffer, size_t size) override;
    bool readline(char* buffer, int size) override;
    // True at the end of the file, and also after a read error, so that a loop reading
    // until eof() always ends.
    bool eof() override;

private:
    QV::DISK::File m_file;
};

// A reader over the opened file, or null when it cannot be opened. The caller owns it.
Reader* create_file_reader(const char* path);

} // namespace RW
} // namespace QV

#endif
