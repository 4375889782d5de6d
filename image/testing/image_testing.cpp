/*
 * Opens image files through a plug-in for the tests, runs the external tools that make them and
 * keeps their files in throwaway folders. Shell commands go through run(), which reports just
 * success or failure, and the have_ functions tell beforehand whether a tool can be run. Scratch
 * turns names into paths in its own folder and hands them to the free read and write functions.
 */
#include "image/testing/image_testing.h"

#include "base/disk/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace QV {
namespace IMAGE {
namespace TESTING {

std::unique_ptr<Image_file> open_image_file(const Image_plugin& plugin, const std::string& path)
{
    DISK::File* in = new DISK::File(true);
    in->open(path.c_str(), DISK::File::MODE_READ);
    Image_file* file = plugin.get_image_file(in);
    // When get_image_file() returns null the file object still belongs to this function, so it is
    // deleted here; otherwise it belongs to the image file.
    if (!file)
        delete in;
    return std::unique_ptr<Image_file>(file);
}

bool have_magick()
{
    return ::access(CONVERT, X_OK) == 0;
}

bool have_exr_tools()
{
    return ::access("/usr/bin/exrmaketiled", X_OK) == 0;
}

bool run(const std::string& command)
{
    std::string line = command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

bool magick(const std::string& arguments)
{
    return run(std::string(CONVERT) + " " + arguments);
}

Scratch::Scratch()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vesk_image_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // An empty m_dir marks a folder that could not be made, and the destructor then runs no rm.
    if (::mkdtemp(name.data()))
        m_dir = name.data();
}

Scratch::~Scratch()
{
    if (!m_dir.empty())
        run("rm -rf '" + m_dir + "'");
}

void Scratch::write(const std::string& name, const std::vector<unsigned char>& bytes) const
{
    write_file(path(name), bytes);
}

std::vector<unsigned char> Scratch::read(const std::string& name) const
{
    return read_file(path(name));
}

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<unsigned char> pattern(std::size_t n, unsigned int seed)
{
    std::vector<unsigned char> out(n);
    unsigned int state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        // The output is bits 16 to 23 of the state, because the lowest bits of such a generator
        // repeat after a few steps.
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<unsigned char>(state >> 16);
    }
    return out;
}

std::vector<unsigned char> flip_rows(const std::vector<unsigned char>& pixels, std::size_t row_bytes)
{
    std::vector<unsigned char> out(pixels.size());
    // Six bytes in rows of two make three rows, and row 0 lands at byte 4. Bytes after the last
    // whole row come out as zero.
    std::size_t rows = row_bytes ? pixels.size() / row_bytes : 0;
    for (std::size_t r = 0; r < rows; ++r)
        std::copy(pixels.begin() + static_cast<long>(r * row_bytes),
                  pixels.begin() + static_cast<long>((r + 1) * row_bytes),
                  out.begin() + static_cast<long>((rows - 1 - r) * row_bytes));
    return out;
}

} // namespace TESTING
} // namespace IMAGE
} // namespace QV
