/*
 * Adapts a quiet File to the Reader interface, reducing its error results to what a plain read
 * loop can handle.
 */
#include "base/disk/file_reader.h"

namespace QV {
namespace RW {

File_reader::File_reader() : m_file(true) {}

File_reader::~File_reader()
{
    m_file.close();
}

bool File_reader::open(const char* path)
{
    return m_file.open(path, QV::DISK::File::MODE_READ);
}

size_t File_reader::read(unsigned char* buffer, size_t size)
{
    const std::int64_t got = m_file.read(buffer, size);
    // Cast directly, -1 would become a huge count. The error stays in the File, where eof() sees
    // it.
    return got < 0 ? 0 : static_cast<size_t>(got);
}

bool File_reader::readline(char* buffer, int size)
{
    return m_file.readline(buffer, size);
}

bool File_reader::eof()
{
    return !m_file.is_open() || m_file.eof() || m_file.get_error() != 0;
}

Reader* create_file_reader(const char* path)
{
    File_reader* reader = new File_reader;
    if (!reader->open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

} // namespace RW
} // namespace QV
