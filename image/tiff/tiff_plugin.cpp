/*
 * Reads and writes single-picture RGB and RGBA TIFF files through libtiff, and encodes them into
 * memory for streaming. A reader goes through initialize(), which checks the header and keeps the
 * open handle, and then read(), which checks the strip layout before it decodes; write() opens the
 * path on its own. Tiles hold the bottom row first and files the top row, so read() and write()
 * turn the rows over, while streamed rows already come top first. The stream writes into a
 * Mem_file that outlives its TIFF handle, and pop_data() takes the finished bytes from there.
 */
#include "image/tiff/tiff_plugin.h"

#include "base/disk/file.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace TIFFLIB {

using ATTR::Type_code;
using IMAGE::Chunk;
using IMAGE::Tile;

namespace {

const SYSTEM::Module_id M = SYSTEM::M_TIFF;
const LOG::ILogger::Category IO = LOG::ILogger::IO;
const LOG::ILogger::Category IMG = LOG::ILogger::IMG;

// libtiff's handlers are global to the process, so they are set once however many files or threads
// come here. read() and write() call this as well as initialize(), since create() makes a writer
// without calling initialize().
void install_reporters()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(error_reporter);
        TIFFSetWarningHandler(warning_reporter);
    });
}

// Lets a unique_ptr own a libtiff handle, so an early return closes it. Closing a file opened for
// writing also writes out what is still held back.
struct Closer {
    void operator()(TIFF* t) const
    {
        if (t)
            TIFFClose(t);
    }
};
typedef std::unique_ptr<TIFF, Closer> Tiff_handle;

// A file with one picture, which libtiff opens by its path. read() and write() handle the whole
// picture at once and ignore position, layer and level.
class Image_file_tiff : public IMAGE::Single_image_file {
public:
    Image_file_tiff(DISK::File* file, int res_x, int res_y, int res_z, int levels, bool cubemap)
        : Single_image_file(file, res_x, res_y, res_z), m_levels(levels), m_cubemap(cubemap)
    {
    }

    bool initialize();
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile* tile, int x, int y, int layer, int level) override;

    int get_level_count() const { return m_levels; }
    bool get_cubemap_flag() const { return m_cubemap; }

private:
    // The level count and the cube map flag are what the constructor was given; write() stores
    // neither in the file.
    int m_levels;
    bool m_cubemap;
    // The handle of the header read, kept for the first read so the file is parsed once.
    mutable Tiff_handle m_opened;
};

// The pixel type of an RGB file's samples, or the illegal code.
Type_code type_of(TIFF* tiff)
{
    // Photometric and bits must be present in the file. A missing sample count falls back to
    // libtiff's default of 1, which is refused below.
    std::uint16_t photometric = 0, bits = 0, samples = 1, format = 0;
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_RGB)
        return ATTR::TYPE_ILLEGAL;
    if (!TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits))
        return ATTR::TYPE_ILLEGAL;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Kept apart from the value, because for 32 bits a missing format is accepted while one other
    // than float is not.
    bool format_set = TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format) != 0;
    // The sample count decides about alpha: a fourth sample is alpha, associated or not.
    bool alpha;
    if (samples == 3)
        alpha = false;
    else if (samples == 4)
        alpha = true;
    else
        return ATTR::TYPE_ILLEGAL;
    // Bits are counted per sample: 16 with four samples gives TYPE_RGBA_16, and depths such as 1
    // or 12 are refused.
    switch (bits) {
    case 8: return alpha ? ATTR::TYPE_RGBA : ATTR::TYPE_RGB;
    case 16: return alpha ? ATTR::TYPE_RGBA_16 : ATTR::TYPE_RGB_16;
    case 32:
        // Files without the tag hold floats too (older writers left it out).
        if (format_set && format != SAMPLEFORMAT_IEEEFP)
            return ATTR::TYPE_ILLEGAL;
        return alpha ? ATTR::TYPE_COLOR : ATTR::TYPE_RGB_FP;
    default: return ATTR::TYPE_ILLEGAL;
    }
}

// Takes the type and size from the header without decoding a pixel. Size and handle are stored
// after all checks have passed; a refused header sets m_format to the illegal code.
bool Image_file_tiff::initialize()
{
    install_reporters();
    if (m_file->get_path().empty()) {
        QV_IMAGE_LOG(error(M, IO, 8, "Passed-in file has no file path set. (Image_plugin_tiff::setup())"));
        return false;
    }
    // libtiff opens the path itself, so the file handed in is closed first and the path must not
    // be empty.
    m_file->close();
    Tiff_handle tiff(TIFFOpen(path(), "r"));
    if (!tiff) {
        QV_IMAGE_LOG(error(M, IO, 9, "Opening of file %s failed", path()));
        return false;
    }
    Type_code type = type_of(tiff.get());
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // A missing size tag leaves 0 and is refused. The product is formed in 64 bits, because 32
    // would wrap for 65536 x 65536.
    if (type == ATTR::TYPE_ILLEGAL || width == 0 || height == 0 || width > IMAGE::MAX_IMAGE_DIMENSION ||
        height > IMAGE::MAX_IMAGE_DIMENSION || static_cast<long long>(width) * height > IMAGE::MAX_LEVEL_PIXELS) {
        m_format = ATTR::TYPE_ILLEGAL;
        QV_IMAGE_LOG(error(M, IO, 10, "File %s has unknown format.", path()));
        return false;
    }
    m_format = type;
    // The tile is as large as the picture, so one read covers the file.
    m_res_x = m_tile_x = static_cast<int>(width);
    m_res_y = m_tile_y = static_cast<int>(height);
    m_res_z = m_tile_z = 1;
    m_opened = std::move(tiff);
    return true;
}

// Decodes the picture into the caller's tile, which must already have the picture's type and exact
// size. The checks on layout, size and strip positions come before the first pixel, so a refused
// file leaves the tile untouched; a decoding error midway leaves it partly filled.
bool Image_file_tiff::read(Tile* tile, int, int, int, int) const
{
    install_reporters();
    // release() empties m_opened, so the first read uses up the handle from initialize() and later
    // ones open the path again.
    Tiff_handle tiff(m_opened ? m_opened.release() : TIFFOpen(path(), "r"));
    if (!tiff) {
        QV_IMAGE_LOG(error(M, IO, 14, "Cannot open file %s for reading", path()));
        return false;
    }
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, samples = 1;
    // A tiled file fails here, and the strip size and count are then not asked for but taken as 0.
    bool ok = !TIFFIsTiled(tiff.get()) && TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) &&
              TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) &&
              TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    tmsize_t strip_size = ok ? TIFFStripSize(tiff.get()) : 0;
    std::uint32_t strips = ok ? TIFFNumberOfStrips(tiff.get()) : 0;
    // The samples must be what the tile holds: the picture's size, its type, its sample count.
    std::size_t pixel = ATTR::Type::sizeof_one(type);
    // Type and size are compared with the members because a later read opens the path anew, and
    // the file may have changed since initialize(). For TYPE_RGBA_16, 16 bits times 4 samples must
    // equal 8 bytes times 8.
    ok = ok && strip_size > 0 && strips > 0 && type == type_of(tiff.get()) && type == m_format &&
         static_cast<int>(width) == m_res_x && static_cast<int>(height) == m_res_y &&
         tile->get_tilesize_x() == m_res_x && tile->get_tilesize_y() == m_res_y &&
         static_cast<int>(samples) == components && bits * samples == pixel * 8 &&
         (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);
    std::uint64_t total = static_cast<std::uint64_t>(strips) * static_cast<std::uint64_t>(strip_size);
    std::size_t row_bytes = static_cast<std::size_t>(width) * pixel;
    // Caps what the strips would decode to: 16 bytes is a pixel of four 32-bit samples, the
    // largest type read here, and 1 << 20 adds a megabyte of room.
    if (ok && (total > static_cast<std::uint64_t>(IMAGE::MAX_LEVEL_PIXELS) * 16 + (1u << 20)))
        ok = false;
    if (!ok) {
        QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
        return false;
    }
    // Every strip must lie in the file before a pixel is decoded: a header of a few bytes may
    // claim a picture of a gigabyte.
    struct stat file_status;
    if (::stat(path(), &file_status) != 0) {
        QV_IMAGE_LOG(error(M, IO, 14, "Cannot open file %s for reading", path()));
        return false;
    }
    const std::uint64_t file_size = static_cast<std::uint64_t>(file_status.st_size);
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff.get(), s);
        const std::uint64_t count = TIFFGetStrileByteCount(tiff.get(), s);
        // The offset is tested first, so file_size - offset cannot wrap, whereas offset + count
        // could. In a file of 230 bytes, a strip at 166 may claim at most 64 bytes. A strip of no
        // bytes is refused too.
        if (count == 0 || offset > file_size || count > file_size - offset) {
            QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
            return false;
        }
    }
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    if (planar == PLANARCONFIG_CONTIG) {
        // The file's first row is the tile's last.
        std::uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        // Without the tag libtiff reports the largest 32-bit value, meaning one strip for the
        // whole picture, so height takes its place.
        if (rows_per_strip == 0 || rows_per_strip > height)
            rows_per_strip = height;
        // A strip must be large enough for its rows, and the strips together must reach the last
        // row: 3 rows at 2 a strip need 2 strips.
        if (static_cast<std::uint64_t>(rows_per_strip) * row_bytes > static_cast<std::uint64_t>(strip_size) ||
            static_cast<std::uint64_t>(strips) * rows_per_strip < height) {
            QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
            return false;
        }
        // TIFFReadScanline() is told no buffer size and fills a scanline as libtiff counts it, so
        // a longer one would run into the neighbouring row or past the tile's end.
        if (TIFFScanlineSize(tiff.get()) != static_cast<tmsize_t>(row_bytes)) {
            QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
            return false;
        }
        // Rows in file order, each decoded straight into its own tile row: the library reads
        // an uncompressed strip from its mapping of the file, so each row is copied once.
        for (std::uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(tiff.get(), data + static_cast<std::size_t>(height - 1 - row) * row_bytes, row, 0) !=
                1) {
                QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
                return false;
            }
        }
        return true;
    }
    // One plane of strips per sample, read a row at a time straight into its place in the
    // pixels: the planes take no more memory than the picture.
    std::uint32_t per_plane = strips / samples;
    std::size_t sample = bits / 8;
    std::uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0 || rows_per_strip > height)
        rows_per_strip = height;
    std::size_t plane_row = static_cast<std::size_t>(width) * sample;
    // The conditions for interleaved files, applied to one plane: the strips divide evenly among
    // the samples, reach the last row and hold their rows, and a scanline carries one sample of
    // each pixel.
    if (per_plane == 0 || strips % samples != 0 ||
        static_cast<std::uint64_t>(per_plane) * rows_per_strip < height ||
        static_cast<std::uint64_t>(rows_per_strip) * plane_row > static_cast<std::uint64_t>(strip_size) ||
        TIFFScanlineSize(tiff.get()) != static_cast<tmsize_t>(plane_row)) {
        QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
        return false;
    }
    // One row of one plane, used again for each row, so that the samples can be spread out from
    // it.
    std::vector<unsigned char> row_samples(plane_row);
    for (std::uint32_t plane = 0; plane < samples; ++plane)
        for (std::uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(tiff.get(), row_samples.data(), row, static_cast<std::uint16_t>(plane)) != 1) {
                QV_IMAGE_LOG(error(M, IO, 15, "An internal TIFF library error happened while reading the file %s", path()));
                return false;
            }
            const unsigned char* src = row_samples.data();
            // plane * sample is the sample's place inside the pixel, and x * pixel steps over
            // whole pixels. For plane 2 of TYPE_RGBA_16 that is bytes 4 and 5 of each group of 8.
            unsigned char* dst = data + static_cast<std::size_t>(height - 1 - row) * row_bytes + plane * sample;
            for (std::uint32_t x = 0; x < width; ++x)
                std::memcpy(dst + x * pixel, src + x * sample, sample);
        }
    return true;
}

// Samples of 8 and 16 bits need no tag, since TIFF takes unsigned integers as the default; 32-bit
// ones are marked as floats.
bool set_format_tag(TIFF* tiff, std::uint16_t bits)
{
    return bits != 32 || TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) == 1;
}

// Writes the whole tile as one striped picture. The size comes from the tile and not from the
// numbers given to create(), and an existing file is replaced.
bool Image_file_tiff::write(const Tile* tile, int, int, int, int)
{
    install_reporters();
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    unsigned int width = static_cast<unsigned int>(tile->get_tilesize_x());
    unsigned int height = static_cast<unsigned int>(tile->get_tilesize_y());
    std::uint16_t bits = 0, samples = 0;
    // Checked before the path is opened, since mode "w" empties a file that is already there.
    if (!init_sample_values(type, &bits, &samples))
        return false;
    bool alpha = type == ATTR::TYPE_RGBA || type == ATTR::TYPE_RGBA_16 || type == ATTR::TYPE_COLOR;
    // The pixels are not premultiplied: their alpha is unassociated.
    std::uint16_t extras[1] = {EXTRASAMPLE_UNASSALPHA};
    unsigned int rows_per_strip = calculate_rows_per_strip(width, bits, samples);
    Tiff_handle tiff(TIFFOpen(path(), "w"));
    if (!tiff) {
        QV_IMAGE_LOG(error(M, IO, 16, "Cannot open file %s for writing", path()));
        return false;
    }
    if (!init_image_striped(tiff.get(), width, height, rows_per_strip, samples, bits, PHOTOMETRIC_RGB,
                            PLANARCONFIG_CONTIG, extras, alpha ? 1 : 0) ||
        !set_format_tag(tiff.get(), bits)) {
        QV_IMAGE_LOG(error(M, IO, 17, "An internal TIFF library error happened while writing the file %s", path()));
        return false;
    }
    std::size_t row_bytes = static_cast<std::size_t>(bits / 8) * samples * width;
    // One buffer serves every strip; a shorter last strip uses just its front part.
    std::vector<unsigned char> strip(static_cast<std::size_t>(rows_per_strip) * row_bytes, 0);
    const unsigned char* data = static_cast<const unsigned char*>(tile->get_data());
    unsigned int done = 0;
    for (std::uint32_t s = 0; done < height; ++s) {
        // With height 3 and 2 rows a strip, strip 0 takes tile rows 2 and 1, and strip 1 takes row
        // 0 alone.
        unsigned int n = std::min(rows_per_strip, height - done);
        for (unsigned int r = 0; r < n; ++r)
            std::memcpy(strip.data() + r * row_bytes, data + static_cast<std::size_t>(height - 1 - done - r) * row_bytes,
                        row_bytes);
        tmsize_t want = static_cast<tmsize_t>(n * row_bytes);
        // The result is the number of bytes written or -1, so any value other than the one asked
        // for is a failure.
        if (TIFFWriteEncodedStrip(tiff.get(), s, strip.data(), want) != want) {
            QV_IMAGE_LOG(error(M, IO, 18, "An internal TIFF library error happened while writing the file %s", path()));
            return false;
        }
        done += n;
    }
    // The directory is written when the file is flushed; closing would lose its failure.
    if (TIFFFlush(tiff.get()) != 1) {
        QV_IMAGE_LOG(error(M, IO, 18, "An internal TIFF library error happened while writing the file %s", path()));
        return false;
    }
    return true;
}

// --- stream ---------------------------------------------------------------------------

class Image_stream_tiff : public IMAGE::Image_stream {
public:
    // Rows go in through write_data(), and once all of them are in, pop_data() gives the file as
    // one chunk. A stream whose m_tiff is null refuses both calls.
    Image_stream_tiff(unsigned int width, unsigned int height, Type_code type, unsigned int quality);
    ~Image_stream_tiff() override
    {
        // The handle goes first: closing it still writes through m_mem, which tiff_close() then
        // deletes.
        m_tiff.reset();
        tiff_close();
    }

    bool write_data(unsigned char* rows, unsigned int count) override;
    Chunk* pop_data() override;
    unsigned int get_content_length() const override
    {
        if (m_mem && m_rows_written == m_height && !m_taken)
            return static_cast<unsigned int>(m_mem->get_buffer_size());
        return 0;
    }
    // Rows are stored in the order they arrive, so unlike the tiles given to write() they must
    // come top row first.
    bool get_topdown() const override { return true; }
    Type_code get_image_type() const override { return m_type; }
    unsigned int get_width() const { return m_width; }
    const unsigned char* get_content() const { return m_mem ? m_mem->get_buffer() : nullptr; }
    unsigned int get_quality() const { return m_quality; }

private:
    bool flush_strips(bool all);
    // May run again in the destructor after pop_data(), as m_mem is then null and deleting null
    // does nothing.
    void tiff_close()
    {
        Mem_file::mem_consume(m_mem);
        m_mem = nullptr;
    }

    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_quality;
    Type_code m_type;
    Tiff_handle m_tiff;
    // Owned by the stream. It must outlive m_tiff, whose callbacks are handed this same pointer.
    Mem_file* m_mem;
    // Never exceeds m_height, so the subtraction in write_data() cannot wrap.
    unsigned int m_rows_written;
    unsigned int m_rows_per_strip;
    bool m_taken;
    std::size_t m_row_bytes;
    std::uint32_t m_next_strip;
    // Rows that do not fill a strip yet wait for the next call, so that no short strip lands
    // in the middle of the file.
    std::vector<unsigned char> m_pending;
};

// From here to mem_unmap_proc(), small adapters give Mem_file's methods the exact signatures and
// integer types that libtiff calls.
tmsize_t mem_read_proc(thandle_t h, void* b, tmsize_t n)
{
    return Mem_file::mem_read(h, b, n);
}
tmsize_t mem_write_proc(thandle_t h, void* b, tmsize_t n)
{
    return Mem_file::mem_write(h, b, n);
}
// A failed seek returns -1, which the cast turns into the largest toff_t, a value that differs
// from the position asked for.
toff_t mem_seek_proc(thandle_t h, toff_t o, int w)
{
    return static_cast<toff_t>(Mem_file::mem_lseek(h, static_cast<std::int64_t>(o), w));
}
int mem_close_proc(thandle_t h)
{
    return Mem_file::mem_close(h);
}
toff_t mem_size_proc(thandle_t h)
{
    return static_cast<toff_t>(Mem_file::mem_size(h));
}
// The result is 0, which tells libtiff that nothing is mapped, so reading would go through
// mem_read_proc().
int mem_map_proc(thandle_t h, void** base, toff_t* size)
{
    std::int64_t s = 0;
    int r = Mem_file::mem_map(h, base, &s);
    *size = static_cast<toff_t>(s);
    return r;
}
// Nothing to undo, as no mapping is ever granted.
void mem_unmap_proc(thandle_t, void*, toff_t) {}

// Sets up the memory file, the libtiff handle and the tags, in that order. If the handle or the
// tags fail, m_tiff is left null, which is how the other methods know.
Image_stream_tiff::Image_stream_tiff(unsigned int width, unsigned int height, Type_code type, unsigned int quality)
    : m_width(width), m_height(height), m_quality(quality), m_type(type), m_mem(nullptr), m_rows_written(0),
      m_rows_per_strip(1), m_taken(false), m_row_bytes(0), m_next_strip(0)
{
    install_reporters();
    switch (type) {
    case ATTR::TYPE_COLOR:
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
    case ATTR::TYPE_RGB_FP:
        break;
    default:
        QV_IMAGE_LOG(error(M, IMG, 12, "Pixel format \"%s\" is not supported for tiff streaming, using rgba.",
                           ATTR::Type::type_name(type)));
        // The rows must then be rgba as well, which get_image_type() tells the caller. From here
        // on m_type counts and not type.
        m_type = ATTR::TYPE_RGBA;
    }
    m_mem = Mem_file::mem_open(nullptr, 0, "w");
    // The name is just a label and nothing is opened on disk: the library works through the
    // callbacks, with m_mem as their handle.
    m_tiff.reset(TIFFClientOpen("AnyName.tif", "w", m_mem, mem_read_proc, mem_write_proc, mem_seek_proc,
                                mem_close_proc, mem_size_proc, mem_map_proc, mem_unmap_proc));
    if (!m_tiff) {
        QV_IMAGE_LOG(error(M, IMG, 13, "Opening of a stream image failed."));
        return;
    }
    std::uint16_t bits = 0, samples = 0;
    // The result needs no check, since the switch above leaves no type that init_sample_values()
    // rejects.
    init_sample_values(m_type, &bits, &samples);
    bool alpha = m_type == ATTR::TYPE_RGBA || m_type == ATTR::TYPE_RGBA_16 || m_type == ATTR::TYPE_COLOR;
    std::uint16_t extras[1] = {EXTRASAMPLE_UNASSALPHA};
    m_rows_per_strip = calculate_rows_per_strip(width, bits, samples);
    m_row_bytes = static_cast<std::size_t>(bits / 8) * samples * width;
    if (!init_image_striped(m_tiff.get(), width, height, m_rows_per_strip, samples, bits, PHOTOMETRIC_RGB,
                            PLANARCONFIG_CONTIG, extras, alpha ? 1 : 0) ||
        !set_format_tag(m_tiff.get(), bits))
        m_tiff.reset();
}

// Writes the full strips in m_pending and keeps the rest; with all set, the rest goes out as a
// short last strip. For 1000 rgba pixels a row has 4000 bytes and a strip 8000: a first row is
// held back, and two more make 12000 bytes, of which 8000 are written and 4000 wait.
bool Image_stream_tiff::flush_strips(bool all)
{
    std::size_t strip_bytes = m_rows_per_strip * m_row_bytes;
    std::size_t offset = 0;
    while (m_pending.size() - offset >= strip_bytes || (all && offset < m_pending.size())) {
        std::size_t n = std::min(strip_bytes, m_pending.size() - offset);
        if (TIFFWriteEncodedStrip(m_tiff.get(), m_next_strip, m_pending.data() + offset, static_cast<tmsize_t>(n)) !=
            static_cast<tmsize_t>(n)) {
            QV_IMAGE_LOG(error(M, IO, 34, "Can't write strip %lu to file.", static_cast<unsigned long>(m_next_strip)));
            return false;
        }
        ++m_next_strip;
        offset += n;
    }
    // Erased once after the loop, so the rows left over are moved to the front a single time.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(offset));
    return true;
}

// Takes count rows of m_row_bytes each. If that is more than the picture still lacks, the call is
// refused as a whole and no row is copied.
bool Image_stream_tiff::write_data(unsigned char* rows, unsigned int count)
{
    if (!m_tiff || count > m_height - m_rows_written)
        return false;
    std::uint16_t bits = 0, samples = 0;
    if (!TIFFGetField(m_tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits)) {
        QV_IMAGE_LOG(error(M, IO, 32, "Error while setting up tiff streaming."));
        return false;
    }
    if (!TIFFGetField(m_tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples)) {
        QV_IMAGE_LOG(error(M, IO, 33, "Error while setting up tiff streaming."));
        return false;
    }
    m_pending.insert(m_pending.end(), rows, rows + count * m_row_bytes);
    m_rows_written += count;
    // The call that brings the last row also writes the strip that is not full.
    return flush_strips(m_rows_written == m_height);
}

// Hands out the finished file once; before the last row and after that one time the result is
// null.
Chunk* Image_stream_tiff::pop_data()
{
    if (!m_mem || !m_tiff || m_rows_written < m_height || m_taken)
        return nullptr;
    m_tiff.reset(); // writes the directory into the memory file
    // The bytes are taken between two steps: closing the handle, which completes the file but
    // leaves the memory file alive, and tiff_close(), which deletes it.
    Chunk* chunk = IMAGE::make_chunk(m_mem->get_buffer(), static_cast<std::size_t>(m_mem->get_buffer_size()));
    m_taken = true;
    tiff_close();
    return chunk;
}

class Image_plugin_tiff : public IMAGE::Image_plugin {
public:
    Image_plugin_tiff() { m_extensions = {"tif", "TIF", "tiff", "TIFF"}; }

    // Looks at four bytes and ignores the length, so the caller must supply that many. The mark
    // and the position of the 42 need not agree; whether the file really is a TIFF is settled
    // later by TIFFOpen().
    bool test(const char* header, long long) const override
    {
        bool mark = (header[0] == 0x49 && header[1] == 0x49) || (header[0] == 0x4D && header[1] == 0x4D);
        return mark && (header[2] == 0x2A || header[3] == 0x2A);
    }
    // Makes the object for writing; libtiff does not open the path before write().
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int levels, bool cubemap,
                              int) const override
    {
        return new Image_file_tiff(file, res_x, res_y, layers, levels, cubemap);
    }
    IMAGE::Image_file* get_image_file(DISK::File* file) const override
    {
        // The sizes start at 0 because initialize() takes them from the header.
        return IMAGE::open_image_file(std::unique_ptr<Image_file_tiff>(new Image_file_tiff(file, 0, 0, 0, 0, false)));
    }
    const char* get_name() const override { return "tif"; }
    bool get_supported_types(int index, Type_code* type) const override
    {
        static const Type_code types[] = {ATTR::TYPE_RGBA, ATTR::TYPE_RGBA_16, ATTR::TYPE_COLOR,
                                          ATTR::TYPE_RGB, ATTR::TYPE_RGB_16, ATTR::TYPE_RGB_FP};
        // The 6 is the length of types and must change with it. A caller can count up from 0 until
        // false comes back.
        if (index < 0 || index >= 6)
            return false;
        *type = types[index];
        return true;
    }
    int get_priority() const override { return 3; }
    IMAGE::Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type, unsigned int,
                                             int quality) const override
    {
        return new Image_stream_tiff(res_x, res_y, type, static_cast<unsigned int>(quality));
    }
};

} // namespace

// libtiff passes a format and its arguments. Text beyond 5999 characters is cut, and the result is
// logged through "%s" so that a percent sign in it is not taken for a format.
void error_reporter(const char*, const char* format, va_list args)
{
    char buffer[6000];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    QV_IMAGE_LOG(error(M, IO, 1, "%s", buffer));
}

void warning_reporter(const char*, const char* format, va_list args)
{
    char buffer[6000];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    QV_IMAGE_LOG(warning(M, IO, 1, "%s", buffer));
}

// Gives the sample layout of a pixel type and says whether it can be written. Two of the refused
// types still set their numbers, so a caller must go by the result and not by bits being 0.
bool init_sample_values(Type_code type, std::uint16_t* bits, std::uint16_t* samples)
{
    *bits = 0;
    *samples = 0;
    switch (type) {
    case ATTR::TYPE_RGB: *bits = 8; *samples = 3; QV_IMAGE_LOG(debug(M, IO, "TYPE_RGB")); return true;
    case ATTR::TYPE_RGBA: *bits = 8; *samples = 4; QV_IMAGE_LOG(debug(M, IO, "TYPE_RGBA")); return true;
    case ATTR::TYPE_RGB_16: *bits = 16; *samples = 3; QV_IMAGE_LOG(debug(M, IO, "TYPE_RGB_16")); return true;
    case ATTR::TYPE_RGBA_16: *bits = 16; *samples = 4; QV_IMAGE_LOG(debug(M, IO, "TYPE_RGBA_16")); return true;
    case ATTR::TYPE_RGB_FP: *bits = 32; *samples = 3; return true;
    case ATTR::TYPE_COLOR: *bits = 32; *samples = 4; return true;
    case ATTR::TYPE_RGBE:
        *bits = 8;
        *samples = 4;
        QV_IMAGE_LOG(error(M, IO, 2, "TYPE_RGBE not supported yet."));
        return false;
    case ATTR::TYPE_RGBEA:
        *bits = 8;
        *samples = 5;
        QV_IMAGE_LOG(error(M, IO, 3, "TYPE_RGBEA not supported yet."));
        return false;
    default:
        QV_IMAGE_LOG(error(M, IO, 6, "Color type unknown!"));
        return false;
    }
}

// Fits as many whole rows into a strip as 8192 bytes hold, and at least one. 500 rgb pixels of 8
// bits take 1500 bytes, which gives 5 rows; a row longer than 8192 bytes gets a strip of its own.
unsigned int calculate_rows_per_strip(unsigned int width, std::uint16_t bits, std::uint16_t samples)
{
    std::uint32_t row_bytes = static_cast<std::uint32_t>(samples) * bits * width / 8;
    if (row_bytes == 0)
        return 1;
    std::uint32_t rows = 8192 / row_bytes;
    return rows ? rows : 1;
}

// Sets the tags that must be in place before the first strip is written, and stops at the first
// one libtiff refuses. With extra_count 0 the extras are not looked at.
bool init_image_striped(TIFF* tiff, unsigned int width, unsigned int height, unsigned int rows_per_strip,
                        std::uint16_t samples, std::uint16_t bits, std::uint16_t photometric,
                        std::uint16_t planar, std::uint16_t* extras, unsigned int extra_count)
{
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) == 1 &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits) == 1 &&
           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) == 1 &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
           (extra_count == 0 || TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra_count), extras) == 1);
}

// --- memory file ----------------------------------------------------------------------

Mem_file* Mem_file::mem_open(void* data, int size, const char* mode)
{
    // Existing contents cannot be wrapped, so a buffer here always starts out empty. The caller
    // owns the result and frees it with mem_consume().
    if (data || size) {
        QV_IMAGE_LOG(error(M, IMG, 11, "In-memory TIFF currently restricted to writing only"));
        return nullptr;
    }
    Mem_file* file = new Mem_file;
    // Just the first letter of the mode counts, and a null or empty mode means writing.
    file->m_mode = mode && *mode ? *mode : 'w';
    return file;
}

// A read is all or nothing: a request reaching past the end copies nothing, returns 0 and leaves
// the position alone. With 10 bytes in the buffer and the position at 8, 2 can be read but 3
// cannot.
std::int64_t Mem_file::mem_read(void* handle, void* buffer, std::int64_t n)
{
    Mem_file* f = static_cast<Mem_file*>(handle);
    if (f->m_mode != 'r' || n < 0) {
        errno = EBADF;
        return -1;
    }
    if (f->m_position < 0 || static_cast<std::uint64_t>(f->m_position + n) > f->m_buffer.size())
        return 0;
    std::memcpy(buffer, f->m_buffer.data() + f->m_position, static_cast<std::size_t>(n));
    f->m_position += n;
    return n;
}

std::int64_t Mem_file::mem_write(void* handle, const void* buffer, std::int64_t n)
{
    Mem_file* f = static_cast<Mem_file*>(handle);
    // mem_close() sets the position to -1, so a write straight after closing fails here.
    if (f->m_mode == 'r' || n < 0 || f->m_position < 0) {
        errno = EBADF;
        return -1;
    }
    // A mode other than w or r appends, whatever the position was.
    if (f->m_mode != 'w')
        f->m_position = static_cast<std::int64_t>(f->m_buffer.size());
    // The buffer grows just when the write passes its end: 4 bytes written at 98 into 100 make it
    // 102.
    if (static_cast<std::uint64_t>(f->m_position + n) > f->m_buffer.size())
        f->m_buffer.resize(static_cast<std::size_t>(f->m_position + n), 0);
    std::memcpy(f->m_buffer.data() + f->m_position, buffer, static_cast<std::size_t>(n));
    f->m_position += n;
    return n;
}

// Unlike lseek() on a disk file, going past the end grows the buffer at once and fills it with
// zeros. A failed seek sets errno and leaves position and buffer as they were.
std::int64_t Mem_file::mem_lseek(void* handle, std::int64_t offset, int whence)
{
    Mem_file* f = static_cast<Mem_file*>(handle);
    std::int64_t position;
    if (whence == SEEK_SET)
        position = offset;
    else if (whence == SEEK_CUR)
        position = f->m_position + offset;
    else if (whence == SEEK_END)
        position = static_cast<std::int64_t>(f->m_buffer.size()) + offset;
    else {
        errno = EINVAL;
        return -1;
    }
    if (position < 0) {
        errno = EINVAL;
        return -1;
    }
    if (static_cast<std::uint64_t>(position) > f->m_buffer.size())
        f->m_buffer.resize(static_cast<std::size_t>(position), 0);
    f->m_position = position;
    return position;
}

// Marks the file closed but keeps its bytes, because pop_data() takes them after libtiff has
// closed the handle; mem_consume() is what frees them.
int Mem_file::mem_close(void* handle)
{
    static_cast<Mem_file*>(handle)->m_position = -1;
    return 0;
}

std::int64_t Mem_file::mem_size(void* handle)
{
    return static_cast<std::int64_t>(static_cast<Mem_file*>(handle)->m_buffer.size());
}

int Mem_file::mem_map(void* handle, void** base, std::int64_t* size)
{
    // The address given out holds until a write or seek makes the buffer grow, which may move it.
    Mem_file* f = static_cast<Mem_file*>(handle);
    *base = f->m_buffer.data();
    *size = static_cast<std::int64_t>(f->m_buffer.size());
    return 0;
}

void Mem_file::mem_consume(Mem_file* file)
{
    delete file;
}

// Only ever grows the buffer. With 100 bytes in it, a length of 100 or less returns -1 and changes
// nothing, while 101 appends one zero byte.
int Mem_file::extend_mem_file(unsigned long new_length)
{
    if (new_length <= m_buffer.size())
        return -1;
    m_buffer.resize(new_length, 0);
    return 0;
}

// Each call makes a new plug-in, which the caller owns.
IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_tiff();
}

} // namespace TIFFLIB
} // namespace QV
