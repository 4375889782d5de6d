/*
 * Opens, reads and writes PNG pictures through libpng, and encodes rows into a queue of memory
 * chunks. Opening walks the chunk list, parses the header to choose a pixel type and drops the
 * libpng structures; a later read starts again at the top of the file with new ones. Calls that
 * libpng may jump out of sit in small functions that hold the setjmp, while their callers own and
 * release the structures. Tiles keep the bottom row first and PNG the top row, so file reads and
 * writes hand libpng reversed row pointers; the stream takes its rows from the top.
 */
#include "image/png/png_plugin.h"

#include "base/disk/file.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace PNGLIB {

using ATTR::Type_code;
using IMAGE::Chunk;
using IMAGE::Tile;

namespace {

const SYSTEM::Module_id M = SYSTEM::M_PNG;
const LOG::ILogger::Category IO = LOG::ILogger::IO;

// PNG stores 16-bit samples high byte first. Where this returns true, the readers and writers ask
// libpng to swap the bytes, so tiles hold native 16-bit values.
bool little_endian()
{
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// libpng's error and warning call-backs. The error pointer is the file's path (or the
// stream's name); the error call-back never returns: it jumps back to the operation's
// setjmp, which releases the structures and reports false.
void error_fn(png_structp png, png_const_charp message)
{
    const char* where = static_cast<const char*>(png_get_error_ptr(png));
    QV_IMAGE_LOG(error(M, IO, 20, "libpng error in \"%s\": %s", where ? where : "", message));
    png_longjmp(png, 1);
}

// Unlike error_fn this returns, so libpng carries on after a warning.
void warning_fn(png_structp png, png_const_charp message)
{
    const char* where = static_cast<const char*>(png_get_error_ptr(png));
    QV_IMAGE_LOG(debug(M, IO, "libpng warning in \"%s\": %s", where ? where : "", message));
}

// The I/O pointer is the file given to png_set_read_fn. A short read must not return normally, as
// libpng would go on with a partly filled buffer; png_error jumps to the setjmp in read_header or
// decode instead.
void read_fn(png_structp png, png_bytep data, png_size_t length)
{
    DISK::File* file = static_cast<DISK::File*>(png_get_io_ptr(png));
    if (file->read(data, length) != static_cast<std::int64_t>(length))
        png_error(png, "unexpected end of file");
}

// A short write, such as on a full disk, ends encode with false in the same way.
void write_fn(png_structp png, png_bytep data, png_size_t length)
{
    DISK::File* file = static_cast<DISK::File*>(png_get_io_ptr(png));
    if (file->write(data, length) != static_cast<std::int64_t>(length))
        png_error(png, "cannot write to file");
}

// Empty, but not replaced by null: for a null flush call-back libpng installs its own, which
// treats the I/O pointer as a C FILE.
void flush_fn(png_structp) {}

// Plain copies of what initialize needs, so it can destroy the libpng structures before it judges
// the format.
struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int color_type;
    bool transparency;
};

// Bounds what a file can make libpng allocate: the picture's size, and the chunks it keeps and
// caches. Chunk lengths themselves are checked against the file by chunks_fit.
void set_read_limits(png_structp png)
{
    // Has to come before png_read_info, which already checks the size and allocates chunks.
    png_set_user_limits(png, static_cast<png_uint_32>(IMAGE::MAX_IMAGE_DIMENSION),
                        static_cast<png_uint_32>(IMAGE::MAX_IMAGE_DIMENSION));
    // 8u << 20 is 8388608 bytes, the limit for a single chunk.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
}

// libpng allocates each chunk but the picture data at its stated length before reading it, so
// a 200-byte file can make it ask for 2 GB. Walks the chunk list first and refuses such a
// chunk longer than what is left of the file. Picture data is streamed, so a file cut short
// inside it still opens and fails where its tiles are read. The file position is kept.
bool chunks_fit(DISK::File* file)
{
    const std::int64_t start = file->tell();
    const std::int64_t size = file->filesize();
    if (start < 0 || size < 0)
        return false;
    bool fits = true;
    // The first chunk follows the eight signature bytes.
    std::int64_t pos = start + 8;
    // Bounds the walk whatever the file says; real files hold a few dozen chunks.
    for (int chunks = 0; chunks < 1000000 && file->seek(pos); ++chunks) {
        unsigned char head[8];
        // Running out of bytes at a chunk boundary leaves fits true; libpng then reports the
        // damage itself.
        if (file->read(head, 8) != 8)
            break;
        // The first byte is widened before the shift, so a top bit set in the file gives a large
        // positive length and not a negative one. The bytes 0, 0, 0, 13 give 13.
        const std::int64_t length = static_cast<std::int64_t>(head[0]) << 24 | head[1] << 16 |
                                    head[2] << 8 | head[3];
        // Each chunk has 12 bytes around its data: length, type and checksum, four each. In a
        // 200-byte file a chunk at position 33 can hold at most 200 - 33 - 12 = 155 bytes of data.
        if (length > size - pos - 12) {
            fits = std::memcmp(head + 4, "IDAT", 4) == 0;
            break;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        pos += 12 + length;
    }
    // libpng reads the signature itself, so it must find the file where the walk began.
    file->seek(start);
    return fits;
}

// No object with a destructor lives in these frames: libpng may jump out of them.
bool read_header(png_structp png, png_infop info, DISK::File* file, Header* out)
{
    // libpng's errors come back here as a second return with a nonzero value. The structures
    // belong to the caller, which destroys them on both outcomes.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, file, read_fn);
    set_read_limits(png);
    // Reads up to the start of the picture data. A tRNS chunk has to precede that data, so the
    // transparency flag below is already final.
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    out->color_type = png_get_color_type(png, info);
    out->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
}

// Width, height and row_bytes are what the caller laid out rows for. They are checked against the
// file again because it is parsed afresh and may differ from what was opened.
bool decode(png_structp png, png_infop info, DISK::File* file, bool palette, png_uint_32 width,
            png_uint_32 height, png_size_t row_bytes, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, file, read_fn);
    set_read_limits(png);
    png_read_info(png, info);
    // rows holds one pointer for each line expected, so a taller picture would run past its end.
    // png_error does not return; it leaves through the setjmp above.
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height)
        png_error(png, "the picture changed size since it was opened");
    // Matches the format initialize chose: indices become rgb, or rgba if the palette has
    // transparency. Files of other colour types are not expanded, so a transparent colour in an
    // rgb file adds no alpha.
    if (palette) {
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
    }
    if (png_get_bit_depth(png, info) == 16 && little_endian())
        png_set_swap(png);
    // Lets libpng combine the passes of an interlaced picture into whole rows. Like the other
    // conversions it must be requested before png_read_update_info.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Compares the row length after all conversions with the spacing of the row pointers. A
    // palette file 100 wide opened as rgb has 300-byte rows; had it gained transparency since,
    // libpng would write 400 and overrun them.
    if (png_get_rowbytes(png, info) != row_bytes)
        png_error(png, "the pixel layout changed since the file was opened");
    png_read_image(png, rows);
    return true;
}

// The caller must have checked that the type has a PNG colour type and that rows holds height
// pointers.
bool encode(png_structp png, png_infop info, DISK::File* file, png_uint_32 width,
            png_uint_32 height, Type_code type, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, file, write_fn, flush_fn);
    png_set_IHDR(png, info, width, height, static_cast<int>(get_pixel_depth(type)),
                 get_color_type(type), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // libpng wants conversions for writing set after png_write_info and before the first row.
    if (get_pixel_depth(type) == 16 && little_endian())
        png_set_swap(png);
    png_write_image(png, rows);
    // Writes the closing IEND chunk, without which the file is incomplete.
    png_write_end(png, info);
    return true;
}

// One PNG file, set up for reading by initialize or for writing by the sizes given to the
// constructor. Every read or write creates and destroys its own libpng structures, so no decoder
// state survives between calls.
class Image_file_png : public IMAGE::Single_image_file {
public:
    Image_file_png(DISK::File* file, int res_x, int res_y, int res_z, int levels, bool cubemap)
        : Single_image_file(file, res_x, res_y, res_z), m_levels(levels), m_cubemap(cubemap), m_palette(false)
    {
    }
    ~Image_file_png() override = default;

    // Reads the header; false for a file this plug-in cannot read.
    bool initialize();
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile* tile, int x, int y, int layer, int level) override;

    // As passed to create; a PNG holds one level of one picture.
    int get_level_count() const { return m_levels; }
    bool get_cubemap_flag() const { return m_cubemap; }

private:
    int m_levels;
    bool m_cubemap;
    // Set by initialize and passed on to decode, which must expand the indices for the rows to fit
    // m_format.
    bool m_palette;
};

bool Image_file_png::initialize()
{
    // The path serves as libpng's error pointer and appears in the log messages.
    if (m_file->get_path().empty()) {
        QV_IMAGE_LOG(error(M, IO, 10, "Passed-in file has no file path set. (Image_file_png::initialize())"));
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path()),
                                             error_fn, warning_fn);
    if (!png) {
        QV_IMAGE_LOG(error(M, IO, 11, "Cannot create the required PNG structure."));
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        QV_IMAGE_LOG(error(M, IO, 12, "Cannot create the required PNG info structure."));
        return false;
    }
    Header header{};
    // The order matters: png_read_info must not run on a file whose chunk lengths have not been
    // checked.
    bool ok = chunks_fit(m_file.get()) && read_header(png, info, m_file.get(), &header);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return false;
    Type_code format = ATTR::TYPE_ILLEGAL;
    // Grey with alpha falls to the default case, and grey or palette files of 1, 2 or 4 bits are
    // refused in their own cases.
    switch (header.color_type) {
    case PNG_COLOR_TYPE_GRAY:
        if (header.bit_depth != 8) {
            QV_IMAGE_LOG(error(M, IO, 16, "Cannot handle this int8 format."));
            return false;
        }
        format = ATTR::TYPE_INT8;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (header.bit_depth != 8 && header.bit_depth != 16) {
            QV_IMAGE_LOG(error(M, IO, 14, "Cannot handle this rgb format."));
            return false;
        }
        format = header.bit_depth == 8 ? ATTR::TYPE_RGB : ATTR::TYPE_RGB_16;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if (header.bit_depth != 8) {
            QV_IMAGE_LOG(error(M, IO, 16, "Cannot handle this color palette format."));
            return false;
        }
        // The fourth channel exists only if decode will build it from the tRNS chunk.
        format = header.transparency ? ATTR::TYPE_RGBA : ATTR::TYPE_RGB;
        m_palette = true;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (header.bit_depth != 8 && header.bit_depth != 16) {
            QV_IMAGE_LOG(error(M, IO, 15, "Cannot handle this rgba format."));
            return false;
        }
        format = header.bit_depth == 8 ? ATTR::TYPE_RGBA : ATTR::TYPE_RGBA_16;
        break;
    default:
        QV_IMAGE_LOG(error(M, IO, 17, "Cannot handle this color format."));
        return false;
    }
    // Widened before multiplying, since two sides within the limit for one dimension can still
    // have a product beyond 32 bits: 65536 by 65536 is 4294967296.
    if (static_cast<long long>(header.width) * header.height > IMAGE::MAX_LEVEL_PIXELS) {
        QV_IMAGE_LOG(error(M, IO, 18, "PNG file \"%s\" of %u by %u pixels is too large.", path(),
                           header.width, header.height));
        return false;
    }
    // Tile size equals resolution, which makes the picture a single tile; read relies on that.
    m_format = format;
    m_res_x = m_tile_x = static_cast<int>(header.width);
    m_res_y = m_tile_y = static_cast<int>(header.height);
    m_res_z = m_tile_z = 1;
    return true;
}

// Position, layer and level are ignored, as the one tile is the whole picture. The tile must match
// the type and size found on opening exactly, because decode writes straight into its memory.
bool Image_file_png::read(Tile* tile, int, int, int, int) const
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    switch (type) {
    case ATTR::TYPE_INT8:
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
        break;
    default:
        QV_IMAGE_LOG(error(M, IO, 4, "Cannot handle colour format %s in file %s.",
                           ATTR::Type::type_name(type), path()));
        return false;
    }
    // The file's only tile: its size and format, nothing else fits the decoded rows.
    if (type != m_format || tile->get_tilesize_x() != m_res_x || tile->get_tilesize_y() != m_res_y ||
        m_res_x <= 0 || m_res_y <= 0) {
        QV_IMAGE_LOG(error(M, IO, 4, "Cannot handle colour format %s in file %s.",
                           ATTR::Type::type_name(type), path()));
        return false;
    }
    // Opening or an earlier read has moved the position, and libpng has to start at the signature.
    if (!m_file->seek(0, SEEK_SET))
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path()),
                                             error_fn, warning_fn);
    if (!png) {
        QV_IMAGE_LOG(error(M, IO, 1, "Error during PNG initialization of %s", path()));
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        QV_IMAGE_LOG(error(M, IO, 2, "Error during PNG initialization of %s", path()));
        return false;
    }
    std::size_t row_bytes = static_cast<std::size_t>(m_res_x) * ATTR::Type::sizeof_one(type);
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    // The vector lives here and not in decode, because a jump out of libpng would skip its
    // destructor.
    std::vector<png_bytep> rows(static_cast<std::size_t>(m_res_y));
    for (int i = 0; i < m_res_y; ++i)
        rows[static_cast<std::size_t>(i)] = data + static_cast<std::size_t>(m_res_y - 1 - i) * row_bytes;
    bool ok = decode(png, info, m_file.get(), m_palette, static_cast<png_uint_32>(m_res_x),
                     static_cast<png_uint_32>(m_res_y), row_bytes, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// Position, layer and level are ignored here too. The tile may be larger than the picture, in
// which case its lowest rows and leftmost pixels are written.
bool Image_file_png::write(const Tile* tile, int, int, int, int)
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    // Turns away types without a PNG colour type, int8 among them although it can be read. The
    // helpers have logged the reason.
    if (get_color_type(type) == 0 || get_samples_per_pixel(type) == 0)
        return false;
    if (m_res_y < 0) {
        QV_IMAGE_LOG(error(M, IO, 9, "Image is too tall to process in memory"));
        return false;
    }
    // The whole picture comes from this one tile.
    if (tile->get_tilesize_x() < m_res_x || tile->get_tilesize_y() < m_res_y || m_res_x <= 0 ||
        m_res_y <= 0) {
        QV_IMAGE_LOG(error(M, IO, 19, "PNG file \"%s\": the tile of %d by %d pixels does not hold the picture of %d by %d.",
                           path(), tile->get_tilesize_x(), tile->get_tilesize_y(), m_res_x, m_res_y));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path()),
                                              error_fn, warning_fn);
    if (!png) {
        QV_IMAGE_LOG(error(M, IO, 7, "Cannot create png structures"));
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        QV_IMAGE_LOG(error(M, IO, 8, "Cannot create png structures"));
        return false;
    }
    // Uses the tile's width, not the picture's. For an rgb tile 8 wide and a picture 5 wide, rows
    // lie 24 bytes apart and libpng takes the first 15 of each.
    std::size_t stride = static_cast<std::size_t>(tile->get_tilesize_x()) * ATTR::Type::sizeof_one(type);
    // libpng's interface wants non-const rows, but it copies each row to its own buffer before
    // converting it, so the tile is not changed.
    unsigned char* data = static_cast<unsigned char*>(const_cast<void*>(tile->get_data()));
    std::vector<png_bytep> rows(static_cast<std::size_t>(m_res_y));
    // With a picture 5 high, the first line written is tile row 4 even if the tile has more rows.
    for (int i = 0; i < m_res_y; ++i)
        rows[static_cast<std::size_t>(i)] = data + static_cast<std::size_t>(m_res_y - 1 - i) * stride;
    bool ok = encode(png, info, m_file.get(), static_cast<png_uint_32>(m_res_x),
                     static_cast<png_uint_32>(m_res_y), type, rows.data());
    png_destroy_write_struct(&png, &info);
    return ok;
}

// --- stream ---------------------------------------------------------------------------

class Image_stream_png : public IMAGE::Chunk_queue_stream {
public:
    Image_stream_png(unsigned int width, unsigned int height, Type_code type, unsigned int quality);
    ~Image_stream_png() override { clear(); }

    bool write_data(unsigned char* rows, unsigned int row_count) override;
    // Rows arrive in file order, so write_data does not turn them over as the tile functions do.
    bool get_topdown() const override { return true; }
    Type_code get_image_type() const override { return m_type; }
    // Stored as passed; PNG is lossless.
    unsigned int get_quality() const { return m_quality; }

private:
    static void user_write_data(png_structp png, png_bytep data, png_size_t length);
    static void user_flush_data(png_structp) {}
    static bool start(png_structp png, png_infop info, Image_stream_png* self);
    static bool rows_out(png_structp png, unsigned char* data, unsigned int count,
                         std::size_t stride, bool last);
    void clear();

    unsigned int m_width;
    unsigned int m_height;
    Type_code m_type;
    unsigned int m_quality;
    // Stays at or below m_height, which keeps the subtraction in write_data from wrapping.
    unsigned int m_rows_written;
    // Null once creation or an encoding step has failed; write_data then returns false.
    png_structp m_png;
    png_infop m_info;
};

// Used as the error pointer in place of a path. It is static because libpng keeps the pointer as
// long as the structure exists.
const char STREAM_NAME[] = "<image stream>";

// Already queues the signature and header chunks, before any row is passed. A failure is only
// logged and leaves m_png null, so the caller learns of it from the first write_data.
Image_stream_png::Image_stream_png(unsigned int width, unsigned int height, Type_code type,
                                   unsigned int quality)
    : m_width(width), m_height(height), m_type(type), m_quality(quality), m_rows_written(0),
      m_png(nullptr), m_info(nullptr)
{
    switch (type) {
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16:
        break;
    default:
        QV_IMAGE_LOG(error(M, LOG::ILogger::IMG, 12,
                           "Pixel format \"%s\" is not supported for PNG streaming, using rgba.",
                           ATTR::Type::type_name(type)));
        // From here on rows are taken as 4 bytes per pixel, whatever type was asked for.
        // get_image_type tells the caller which type is in use.
        m_type = ATTR::TYPE_RGBA;
    }
    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(STREAM_NAME), error_fn,
                                    warning_fn);
    if (!m_png) {
        QV_IMAGE_LOG(error(M, IO, 32, "Cannot create png structures"));
        return;
    }
    m_info = png_create_info_struct(m_png);
    if (!m_info) {
        png_destroy_write_struct(&m_png, nullptr);
        m_png = nullptr;
        QV_IMAGE_LOG(error(M, IO, 33, "Cannot create png structures\n"));
        return;
    }
    if (!start(m_png, m_info, this)) {
        png_destroy_write_struct(&m_png, &m_info);
        m_png = nullptr;
        m_info = nullptr;
    }
}

bool Image_stream_png::start(png_structp png, png_infop info, Image_stream_png* self)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, self, user_write_data, user_flush_data);
    png_set_IHDR(png, info, self->m_width, self->m_height, static_cast<int>(get_pixel_depth(self->m_type)),
                 get_color_type(self->m_type), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Set once here, the swap holds for every row written later with this structure.
    if (get_pixel_depth(self->m_type) == 16 && little_endian())
        png_set_swap(png);
    return true;
}

// Needs its own setjmp: the one in start is no longer valid after that function has returned, and
// an error in a row would jump into a dead frame.
bool Image_stream_png::rows_out(png_structp png, unsigned char* data, unsigned int count,
                                std::size_t stride, bool last)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (unsigned int r = 0; r < count; ++r)
        png_write_row(png, data + r * stride);
    // Null instead of the info structure means that no further text or time chunks are written
    // before IEND.
    if (last)
        png_write_end(png, nullptr);
    return true;
}

// Called by libpng from within start and rows_out. The I/O pointer is the stream itself, so the
// encoded bytes go to its queue and not to a file.
void Image_stream_png::user_write_data(png_structp png, png_bytep data, png_size_t length)
{
    Image_stream_png* self = static_cast<Image_stream_png*>(png_get_io_ptr(png));
    Chunk* chunk = IMAGE::make_chunk(data, length);
    self->queue(chunk, chunk->total_size());
}

bool Image_stream_png::write_data(unsigned char* rows, unsigned int row_count)
{
    // Rows beyond the picture's height are refused as a whole: with 8 of 10 written, a call with 3
    // writes none. Comparing with the remainder avoids the overflow that adding a huge row_count
    // could cause.
    if (!m_png || row_count > m_height - m_rows_written)
        return false;
    // Rows must follow each other without padding. An rgb_16 picture 100 wide takes 2 * 3 * 100 =
    // 600 bytes a row.
    std::size_t stride = static_cast<std::size_t>(get_pixel_depth(m_type) / 8) *
                         get_samples_per_pixel(m_type) * m_width;
    bool last = m_rows_written + row_count == m_height;
    // An error leaves the encoder in the middle of the picture, so it is given up and later calls
    // fail at the check above.
    if (!rows_out(m_png, rows, row_count, stride, last)) {
        png_destroy_write_struct(&m_png, &m_info);
        m_png = nullptr;
        m_info = nullptr;
        return false;
    }
    m_rows_written += row_count;
    return true;
}

// Also releases an encoder whose picture was never finished; no closing chunk is queued then.
void Image_stream_png::clear()
{
    if (m_png)
        png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr);
    m_png = nullptr;
    m_info = nullptr;
}

// --- plug-in --------------------------------------------------------------------------

class Image_plugin_png : public IMAGE::Image_plugin {
public:
    Image_plugin_png() { m_extensions = {"png", "PNG"}; }

    // Compares the full eight-byte signature without looking at the size, so header must point to
    // at least eight readable bytes.
    bool test(const char* header, long long) const override
    {
        return png_sig_cmp(reinterpret_cast<png_const_bytep>(header), 0, 8) == 0;
    }
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int levels,
                              bool cubemap, int) const override
    {
        return new Image_file_png(file, res_x, res_y, layers, levels, cubemap);
    }
    // Starts with zero sizes, which initialize replaces with those of the header.
    IMAGE::Image_file* get_image_file(DISK::File* file) const override
    {
        return IMAGE::open_image_file(std::unique_ptr<Image_file_png>(new Image_file_png(file, 0, 0, 0, 0, false)));
    }
    const char* get_name() const override { return "png"; }
    // Meant to be called with rising indices until it returns false, which leaves *type untouched.
    bool get_supported_types(int index, Type_code* type) const override
    {
        if (index == 0)
            *type = ATTR::TYPE_RGBA;
        else if (index == 1)
            *type = ATTR::TYPE_RGB;
        else
            return false;
        return true;
    }
    int get_priority() const override { return 3; }
    // A stream is returned even if its encoder could not start. The tile-independent fourth
    // argument is ignored, and quality is only stored.
    IMAGE::Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                             unsigned int, int quality) const override
    {
        return new Image_stream_png(res_x, res_y, type, static_cast<unsigned int>(quality));
    }
};

} // namespace

// RGBE and RGBEA have a sample count here but no PNG colour type, so Image_file_png::write still
// refuses them.
unsigned int get_samples_per_pixel(Type_code type)
{
    switch (type) {
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGB_16: return 3;
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE:
    case ATTR::TYPE_RGBA_16: return 4;
    case ATTR::TYPE_RGBEA: return 5;
    default:
        QV_IMAGE_LOG(error(M, IO, 37, "Cannot handle samples per pixel for type %s", ATTR::Type::type_name(type)));
        return 0;
    }
}

// An unknown type gives 8 and not 0, so this result cannot be used to detect one.
unsigned int get_pixel_depth(Type_code type)
{
    switch (type) {
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBE:
    case ATTR::TYPE_RGBEA: return 8;
    case ATTR::TYPE_RGB_16:
    case ATTR::TYPE_RGBA_16: return 16;
    default:
        QV_IMAGE_LOG(error(M, IO, 36, "Cannot handle bit depth of type %s", ATTR::Type::type_name(type)));
        return 8;
    }
}

// The 0 for an unknown type equals libpng's value for grey, so callers must treat it as a refusal
// and not pass it on.
int get_color_type(Type_code type)
{
    switch (type) {
    case ATTR::TYPE_RGB:
    case ATTR::TYPE_RGB_16: return PNG_COLOR_TYPE_RGB;
    case ATTR::TYPE_RGBA:
    case ATTR::TYPE_RGBA_16: return PNG_COLOR_TYPE_RGB_ALPHA;
    default:
        QV_IMAGE_LOG(error(M, IO, 35, "Cannot handle color value of type %s", ATTR::Type::type_name(type)));
        return 0;
    }
}

IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_png();
}

} // namespace PNGLIB
} // namespace QV
