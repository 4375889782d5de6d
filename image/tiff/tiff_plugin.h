// The TIFF format: striped RGB files of 8, 16 and 32-bit (float) samples with or without an
// alpha sample, contiguous or planar, are read as one tile of the whole picture; rgb, rgba,
// rgb_16, rgba_16, rgb_fp and color tiles are written as uncompressed striped files (float
// ones marked as such); rows are encoded in memory as an image stream, handed out whole once
// complete.
//
// libtiff opens files by the image file's path. Its errors and warnings are logged under
// TIFF through error_reporter and warning_reporter, installed once.
#ifndef IMAGE_TIFF_TIFF_PLUGIN_H
#define IMAGE_TIFF_TIFF_PLUGIN_H

#include "image/core/plugin.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

typedef struct tiff TIFF;

namespace QV {
namespace TIFFLIB {

IMAGE::Image_plugin* plugin_factory();

void error_reporter(const char* module, const char* format, va_list args);
void warning_reporter(const char* module, const char* format, va_list args);

// Bits per sample and samples per pixel of a written pixel type; false (logged) for others.
bool init_sample_values(ATTR::Type_code type, std::uint16_t* bits_per_sample, std::uint16_t* samples_per_pixel);
// About 8 KiB per strip, at least one row.
unsigned int calculate_rows_per_strip(unsigned int width, std::uint16_t bits_per_sample,
                                      std::uint16_t samples_per_pixel);
bool init_image_striped(TIFF* tiff, unsigned int width, unsigned int height, unsigned int rows_per_strip,
                        std::uint16_t samples_per_pixel, std::uint16_t bits_per_sample, std::uint16_t photometric,
                        std::uint16_t planar_config, std::uint16_t* extra_samples, unsigned int extra_count);

// A growing file in memory, written by libtiff through client procedures.
class Mem_file {
public:
    static Mem_file* mem_open(void* data, int size, const char* mode);
    static std::int64_t mem_read(void* handle, void* buffer, std::int64_t n);
    static std::int64_t mem_write(void* handle, const void* buffer, std::int64_t n);
    static std::int64_t mem_lseek(void* handle, std::int64_t offset, int whence);
    static int mem_close(void* handle);
    static std::int64_t mem_size(void* handle);
    static int mem_map(void* handle, void** base, std::int64_t* size);
    static void mem_consume(Mem_file* file);

    const unsigned char* get_buffer() const { return m_buffer.data(); }
    std::uint64_t get_buffer_size() const { return m_buffer.size(); }
    std::int64_t get_position() const { return m_position; }
    int extend_mem_file(unsigned long new_length);

private:
    std::vector<unsigned char> m_buffer;
    std::int64_t m_position = 0;
    int m_mode = 'w';
};

} // namespace TIFFLIB
} // namespace QV

#endif
