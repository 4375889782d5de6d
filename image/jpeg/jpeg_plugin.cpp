/*
 * Connects libjpeg to the image module: a plugin recognises and opens files, an image file decodes
 * or encodes one whole picture, and a stream encodes rows as they arrive. Data moves between the
 * library and a DISK::File or a queue of chunks through source and destination structs, whose
 * callbacks refill or drain a fixed buffer. The order of calls matters: install the error manager,
 * set info.err, call setjmp, create the library object, attach its source or destination, run,
 * destroy. A library error jumps back to that setjmp, which destroys the object and returns a
 * code; the calling method turns the code into a log message.
 */
#include "image/jpeg/jpeg_plugin.h"

#include "base/disk/file.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace QV {
namespace JPEG {

using ATTR::Type_code;
using IMAGE::Chunk;
using IMAGE::Tile;

namespace {

const SYSTEM::Module_id M = SYSTEM::M_JPEG;
const LOG::ILogger::Category IO = LOG::ILogger::IO;

// The library's error manager with a way back to the failing operation. error_exit formats
// the message and jumps back to the operation's setjmp; the library's frames hold nothing that
// needs unwinding. Warnings (damaged data the library still decodes) go to standard error,
// the first one of each record only.
struct Error_manager {
    // This must stay the first member: the library passes info->err around as a jpeg_error_mgr
    // pointer, and the callbacks cast that same pointer back to Error_manager.
    jpeg_error_mgr pub;
    // The buffer is valid only while the function that called setjmp is still running, so
    // read_header, decode, encode, start and rows_out each fill it anew.
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr info)
{
    Error_manager* e = reinterpret_cast<Error_manager*>(info->err);
    (*info->err->format_message)(info, e->message);
    // The library does not expect error_exit to return and would carry on with broken state. The
    // jump makes setjmp return 1, which selects the cleanup branch.
    longjmp(e->back, 1);
}

void output_message(j_common_ptr info)
{
    char buffer[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, buffer);
    std::fprintf(stderr, "%s\n", buffer);
}

void emit_message(j_common_ptr info, int level)
{
    jpeg_error_mgr* err = info->err;
    // Negative levels are warnings, the others trace messages. jpeg_std_error leaves trace_level
    // at 0, so trace messages of level 0 are printed and those of level 1 and above are not.
    if (level < 0) {
        if (err->num_warnings == 0 || err->trace_level >= 3)
            output_message(info);
        // Silent warnings are counted too; the nonzero count is what keeps the later ones silent.
        ++err->num_warnings;
    } else if (err->trace_level >= level) {
        output_message(info);
    }
}

void install(Error_manager* e)
{
    // jpeg_std_error fills the whole table, so it has to run before the callbacks below replace
    // its entries. The message starts empty so that it is a valid string even before an error has
    // been formatted.
    jpeg_std_error(&e->pub);
    e->pub.error_exit = error_exit;
    e->pub.emit_message = emit_message;
    e->pub.output_message = output_message;
    e->message[0] = '\0';
}

// Input from a DISK::File through a buffer.
struct File_source {
    // First for the same reason as in Error_manager: the callbacks cast info->src to File_source.
    jpeg_source_mgr pub;
    DISK::File* file;
    JOCTET buffer[65536];
};

void source_init(j_decompress_ptr) {}

// Replaces the buffer's contents with the next block of the file. A read error and the end of the
// file both give got <= 0 and are treated alike. Since the result is TRUE in both cases, the
// library does not suspend for lack of input.
boolean source_fill(j_decompress_ptr info)
{
    File_source* s = reinterpret_cast<File_source*>(info->src);
    std::int64_t got = s->file->read(s->buffer, sizeof s->buffer);
    if (got <= 0) {
        // The end of the file inside the data: the library finishes the picture as it can.
        WARNMS(info, JWRN_JPEG_EOF);
        // These two bytes form an end-of-image marker, which stops the library from asking for
        // more. If the file was cut inside its header, the marker arrives before a picture has
        // begun and jpeg_read_header fails.
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void source_skip(j_decompress_ptr info, long n)
{
    File_source* s = reinterpret_cast<File_source*>(info->src);
    // A skip may reach past the buffer. With 300 bytes left and n = 1000, the 300 are dropped, the
    // buffer is refilled and the other 700 are skipped there. At the end of the file source_fill
    // still supplies two bytes a round, so the loop ends there too.
    while (n > static_cast<long>(s->pub.bytes_in_buffer)) {
        n -= static_cast<long>(s->pub.bytes_in_buffer);
        source_fill(info);
    }
    if (n > 0) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= static_cast<std::size_t>(n);
    }
}

void source_term(j_decompress_ptr) {}

// Call this after jpeg_create_decompress, which clears the struct and info->src with it. The file
// is borrowed, and it is read from its current position.
void attach_source(j_decompress_ptr info, File_source* s, DISK::File* file)
{
    s->file = file;
    s->pub.init_source = source_init;
    s->pub.fill_input_buffer = source_fill;
    s->pub.skip_input_data = source_skip;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = source_term;
    // An empty buffer makes the library call source_fill before it takes its first byte.
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = nullptr;
    info->src = &s->pub;
}

// Output to a DISK::File through a buffer.
struct File_destination {
    jpeg_destination_mgr pub;
    DISK::File* file;
    JOCTET buffer[65536];
};

void destination_init(j_compress_ptr info)
{
    File_destination* d = reinterpret_cast<File_destination*>(info->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

// The library calls this when the buffer is full, and the whole buffer is written without
// consulting free_in_buffer. A short write leaves through error_exit, so the buffer is reset only
// after a complete write.
boolean destination_empty(j_compress_ptr info)
{
    File_destination* d = reinterpret_cast<File_destination*>(info->dest);
    if (d->file->write(d->buffer, sizeof d->buffer) != static_cast<std::int64_t>(sizeof d->buffer))
        ERREXIT(info, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

// jpeg_finish_compress calls this to write the tail: with 60000 bytes still free, that is 65536 -
// 60000 = 5536 bytes. jpeg_destroy_compress does not call it, so destroying an unfinished picture
// drops the tail.
void destination_term(j_compress_ptr info)
{
    File_destination* d = reinterpret_cast<File_destination*>(info->dest);
    std::size_t n = sizeof d->buffer - d->pub.free_in_buffer;
    if (n && d->file->write(d->buffer, n) != static_cast<std::int64_t>(n))
        ERREXIT(info, JERR_FILE_WRITE);
}

void attach_destination(j_compress_ptr info, File_destination* d, DISK::File* file)
{
    d->file = file;
    d->pub.init_destination = destination_init;
    d->pub.empty_output_buffer = destination_empty;
    d->pub.term_destination = destination_term;
    info->dest = &d->pub;
}

// Everything one decode or encode needs, on the heap so that the setjmp frames hold only
// pointers.
struct Decoder {
    // new Decoder leaves this uninitialised. The caller has to set info.err before read_header or
    // decode, because jpeg_create_decompress keeps that pointer while it clears the rest and may
    // already report an error through it.
    jpeg_decompress_struct info;
    Error_manager error;
    File_source source;
    jpeg_progress_mgr progress;
};

// Every scan of a progressive file passes over the whole picture, so a file that repeats a
// scan thousands of times in a few hundred kilobytes takes minutes to decode. Real files
// have about ten scans; the progress monitor, which the library calls at least once per scan,
// stops the decode beyond this many.
const int MAX_SCANS = 100;

// This runs inside library calls, so it leaves as error_exit does, with its own text in the
// message. Scan 100 still passes; scan 101 ends the decode with result 1.
void watch_scans(j_common_ptr info)
{
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number <= MAX_SCANS)
        return;
    Error_manager* e = reinterpret_cast<Error_manager*>(info->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", MAX_SCANS);
    longjmp(e->back, 1);
}

struct Encoder {
    jpeg_compress_struct info;
    Error_manager error;
    File_destination destination;
};

// Parses the header without decoding pixels. On failure width and height are left as they were and
// the message holds the reason. The file position has moved by then, so a later decode needs a
// rewind.
bool read_header(Decoder* d, DISK::File* file, unsigned int* width, unsigned int* height)
{
    if (setjmp(d->error.back)) {
        jpeg_destroy_decompress(&d->info);
        return false;
    }
    jpeg_create_decompress(&d->info);
    attach_source(&d->info, &d->source, file);
    // TRUE demands a picture: a file that holds nothing but tables is an error instead of a
    // special return value.
    jpeg_read_header(&d->info, TRUE);
    *width = d->info.image_width;
    *height = d->info.image_height;
    jpeg_destroy_decompress(&d->info);
    return true;
}

// 0 decoded, 1 a library error, 2 a short scanline count.
int decode(Decoder* d, DISK::File* file, unsigned int width, unsigned int height, JSAMPROW* rows)
{
    // setjmp gives 0 when called directly and 1 after a jump. The branch uses d alone, which has
    // not changed since the setjmp and so still has a defined value; result, which does change, is
    // not touched here.
    if (setjmp(d->error.back)) {
        jpeg_destroy_decompress(&d->info);
        return 1;
    }
    jpeg_create_decompress(&d->info);
    attach_source(&d->info, &d->source, file);
    // The monitor goes in after jpeg_create_decompress has cleared info and before
    // jpeg_start_decompress, which takes in the scans of a progressive file and is where the limit
    // has to act.
    d->progress.progress_monitor = watch_scans;
    d->info.progress = &d->progress;
    jpeg_read_header(&d->info, TRUE);
    // jpeg_read_header picks a default output colour space from the file, so this has to follow
    // it.
    d->info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&d->info);
    // The rows point into memory laid out for width by height pixels of three bytes. A file that
    // has changed since its header was read is turned away here, before a row is written.
    if (d->info.output_width != width || d->info.output_height != height || d->info.output_components != 3) {
        std::snprintf(d->error.message, sizeof d->error.message, "the picture is not %u by %u RGB", width, height);
        jpeg_destroy_decompress(&d->info);
        return 1;
    }
    jpeg_start_decompress(&d->info);
    int result = 0;
    while (d->info.output_scanline < d->info.output_height) {
        JDIMENSION line = d->info.output_scanline;
        // One row is requested at a time, and the library advances output_scanline after it. A
        // count other than 1 means no row was delivered.
        if (jpeg_read_scanlines(&d->info, rows + line, 1) != 1) {
            result = 2;
            break;
        }
    }
    // jpeg_finish_decompress raises an error while rows are still unread, so after a short count
    // the object is destroyed without it.
    if (result == 0)
        jpeg_finish_decompress(&d->info);
    jpeg_destroy_decompress(&d->info);
    return result;
}

// Takes rows[0] as the file's top row and writes from the file's current position, without a seek.
int encode(Encoder* e, DISK::File* file, unsigned int width, unsigned int height, int quality, JSAMPROW* rows)
{
    if (setjmp(e->error.back)) {
        jpeg_destroy_compress(&e->info);
        return 1;
    }
    jpeg_create_compress(&e->info);
    attach_destination(&e->info, &e->destination, file);
    e->info.image_width = width;
    e->info.image_height = height;
    e->info.input_components = 3;
    e->info.in_color_space = JCS_RGB;
    e->info.data_precision = 8;
    // jpeg_set_defaults needs in_color_space to choose the file's colour space, and it sets its
    // own quantisation tables, which jpeg_set_quality then replaces. TRUE there keeps the table
    // entries within the baseline limit of 255.
    jpeg_set_defaults(&e->info);
    jpeg_set_quality(&e->info, quality, TRUE);
    jpeg_start_compress(&e->info, TRUE);
    int result = 0;
    while (e->info.next_scanline < e->info.image_height) {
        if (jpeg_write_scanlines(&e->info, rows + e->info.next_scanline, 1) != 1) {
            result = 2;
            break;
        }
    }
    jpeg_finish_compress(&e->info);
    jpeg_destroy_compress(&e->info);
    return result;
}

// The picture is a single tile, so read and write ignore their position, layer and level
// arguments. For reading, the object is made with size 0 by 0 and initialize fills in the real
// one; for writing, the size comes from the caller.
class Image_file_jpeg : public IMAGE::Single_image_file {
public:
    Image_file_jpeg(DISK::File* file, int res_x, int res_y, int quality)
        : Single_image_file(file, res_x, res_y, 1), m_quality(quality)
    {
    }

    bool initialize();
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile* tile, int x, int y, int layer, int level) override;

private:
    int m_quality;
};

bool Image_file_jpeg::initialize()
{
    std::unique_ptr<Decoder> d(new Decoder);
    install(&d->error);
    d->info.err = &d->error.pub;
    unsigned int width = 0, height = 0;
    if (!read_header(d.get(), m_file.get(), &width, &height)) {
        QV_IMAGE_LOG(error(M, IO, 7, "Cannot read header of image file \"%s\": %s", path(), d->error.message));
        return false;
    }
    // The product is formed in long long because two sides of 65535 give 4294836225, more than an
    // int holds.
    if (width == 0 || height == 0 || static_cast<long long>(width) * height > IMAGE::MAX_LEVEL_PIXELS) {
        QV_IMAGE_LOG(error(M, IO, 7, "Cannot read header of image file \"%s\": %s", path(),
                           "the picture is empty or too large"));
        return false;
    }
    m_format = ATTR::TYPE_RGB;
    // Tile size and picture size are the same; read depends on this when it checks the tile it is
    // given.
    m_res_x = m_tile_x = static_cast<int>(width);
    m_res_y = m_tile_y = static_cast<int>(height);
    m_res_z = m_tile_z = 1;
    return true;
}

bool Image_file_jpeg::read(Tile* tile, int, int, int, int) const
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    // The size must match exactly, since the rows are placed m_res_x * 3 bytes apart and fill the
    // tile from end to end.
    if (type != ATTR::TYPE_RGB || tile->get_tilesize_x() != m_res_x || tile->get_tilesize_y() != m_res_y) {
        QV_IMAGE_LOG(error(M, IO, 4, "Cannot read image file \"%s\": %s", path(),
                           "the tile is not the picture's rgb tile"));
        return false;
    }
    // initialize and earlier reads have moved the file position, and decode starts wherever the
    // file stands.
    if (!m_file->seek(0, SEEK_SET))
        return false;
    std::unique_ptr<Decoder> d(new Decoder);
    install(&d->error);
    d->info.err = &d->error.pub;
    std::size_t row_bytes = static_cast<std::size_t>(m_res_x) * 3;
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    // The file's first row is the tile's last.
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(m_res_y));
    // With 8 rows, file row 0 goes to tile row 7 and file row 7 to tile row 0. The library writes
    // straight into the tile, so a failed decode can leave it partly filled.
    for (int i = 0; i < m_res_y; ++i)
        rows[static_cast<std::size_t>(i)] = data + static_cast<std::size_t>(m_res_y - 1 - i) * row_bytes;
    int result = decode(d.get(), m_file.get(), static_cast<unsigned>(m_res_x), static_cast<unsigned>(m_res_y),
                        rows.data());
    if (result == 1) {
        QV_IMAGE_LOG(error(M, IO, 4, "Cannot read image file \"%s\": %s", path(), d->error.message));
        return false;
    }
    if (result == 2) {
        QV_IMAGE_LOG(error(M, IO, 3, "Cannot read scanline of image file \"%s\", bad file?", path()));
        return false;
    }
    return true;
}

bool Image_file_jpeg::write(const Tile* tile, int, int, int, int)
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    if (type != ATTR::TYPE_RGB) {
        QV_IMAGE_LOG(error(M, IO, 4, "Pixel format \"%s\" not supported - rgb only.", ATTR::Type::type_name(type)));
        return false;
    }
    // Unlike in read, the tile may be larger than the picture. The picture is then taken from its
    // rows 0 to m_res_y - 1, and the stride follows the tile: for a tile 128 wide and a picture
    // 100 wide, rows start 384 bytes apart and 300 bytes of each are encoded.
    if (tile->get_tilesize_x() < m_res_x || tile->get_tilesize_y() < m_res_y || m_res_x <= 0 || m_res_y <= 0) {
        QV_IMAGE_LOG(error(M, IO, 2, "Cannot write image file \"%s\": %s", path(),
                           "the tile does not hold the picture"));
        return false;
    }
    std::unique_ptr<Encoder> e(new Encoder);
    install(&e->error);
    e->info.err = &e->error.pub;
    std::size_t stride = static_cast<std::size_t>(tile->get_tilesize_x()) * 3;
    // JSAMPROW is not a const pointer, though the library only reads the rows it compresses.
    unsigned char* data = static_cast<unsigned char*>(const_cast<void*>(tile->get_data()));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(m_res_y));
    for (int i = 0; i < m_res_y; ++i)
        rows[static_cast<std::size_t>(i)] = data + static_cast<std::size_t>(m_res_y - 1 - i) * stride;
    int result = encode(e.get(), m_file.get(), static_cast<unsigned>(m_res_x), static_cast<unsigned>(m_res_y),
                        m_quality, rows.data());
    if (result == 1) {
        QV_IMAGE_LOG(error(M, IO, 6, "Cannot write image file \"%s\": %s", path(), e->error.message));
        return false;
    }
    if (result == 2) {
        QV_IMAGE_LOG(error(M, IO, 5, "Cannot write scanline of image file \"%s\".", path()));
        return false;
    }
    return true;
}

// --- stream ---------------------------------------------------------------------------

class Image_stream_jpeg;

struct Buffer_destination {
    jpeg_destination_mgr pub;
    Image_stream_jpeg* stream;
    JOCTET buffer[1024];
};

// The library object stays open between write_data calls. m_ready tells whether it is open: a
// library error or the last row clears it, after which write_data refuses rows and the destructor
// has nothing left to destroy.
class Image_stream_jpeg : public IMAGE::Chunk_queue_stream {
public:
    Image_stream_jpeg(unsigned int width, unsigned int height, Type_code type, unsigned int max_lines, int quality);
    ~Image_stream_jpeg() override;

    bool write_data(unsigned char* rows, unsigned int count) override;
    bool get_topdown() const override { return true; }
    Type_code get_image_type() const override { return ATTR::TYPE_RGBA; }

    void store_data(const unsigned char* data, std::size_t length)
    {
        queue(IMAGE::make_chunk(data, length), length);
    }

private:
    static bool start(Image_stream_jpeg* self, int quality);
    static int rows_out(Image_stream_jpeg* self, unsigned int count, bool last);

    jpeg_compress_struct m_info;
    Error_manager m_error;
    Buffer_destination m_destination;
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_max_lines;
    // This does not exceed m_height, so the subtraction in write_data cannot wrap around.
    unsigned int m_lines_written;
    bool m_ready;
    std::vector<unsigned char> m_rows;
    std::vector<JSAMPROW> m_row_pointers;
};

void buffer_init(j_compress_ptr info)
{
    Buffer_destination* d = reinterpret_cast<Buffer_destination*>(info->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

// The library goes on writing into the same buffer at once, so a queued chunk must not keep
// pointing into it.
boolean buffer_empty(j_compress_ptr info)
{
    Buffer_destination* d = reinterpret_cast<Buffer_destination*>(info->dest);
    d->stream->store_data(d->buffer, sizeof d->buffer);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

// This runs during the write that completes the picture. A file of 2500 bytes leaves as chunks of
// 1024, 1024 and 452 bytes; when nothing remains, no empty chunk is queued.
void buffer_term(j_compress_ptr info)
{
    Buffer_destination* d = reinterpret_cast<Buffer_destination*>(info->dest);
    std::size_t n = sizeof d->buffer - d->pub.free_in_buffer;
    if (n)
        d->stream->store_data(d->buffer, n);
}

Image_stream_jpeg::Image_stream_jpeg(unsigned int width, unsigned int height, Type_code type,
                                     unsigned int max_lines, int quality)
    : m_width(width), m_height(height), m_max_lines(max_lines), m_lines_written(0), m_ready(false)
{
    std::memset(&m_info, 0, sizeof m_info);
    install(&m_error);
    m_info.err = &m_error.pub;
    // The type affects this message and nothing else. write_data takes four bytes per pixel
    // whatever was asked for.
    if (type != ATTR::TYPE_RGB && type != ATTR::TYPE_RGBA)
        QV_IMAGE_LOG(error(M, IO, 11, "Pixel format \"%s\" is not supported for JPEG streaming, using rgba.",
                           ATTR::Type::type_name(type)));
    m_destination.stream = this;
    m_destination.pub.init_destination = buffer_init;
    m_destination.pub.empty_output_buffer = buffer_empty;
    m_destination.pub.term_destination = buffer_term;
    // The buffer holds the rgb rows of one write_data call: 64 pixels and 96 lines take 64 * 3 *
    // 96 = 18432 bytes. A max_lines of 0 still gets one row. The early return leaves m_ready
    // false, so such a stream accepts no rows.
    if (static_cast<unsigned long long>(width) * 3 * (max_lines ? max_lines : 1) > (1ull << 31)) {
        QV_IMAGE_LOG(error(M, IO, 8, "cannot open stream for writing: %s", "the picture is too large"));
        return;
    }
    m_rows.resize(static_cast<std::size_t>(width) * 3 * (max_lines ? max_lines : 1));
    m_row_pointers.resize(max_lines ? max_lines : 1);
    for (std::size_t i = 0; i < m_row_pointers.size(); ++i)
        m_row_pointers[i] = m_rows.data() + i * width * 3;
    if (!start(this, quality))
        QV_IMAGE_LOG(error(M, IO, 8, "cannot open stream for writing: %s", m_error.message));
}

bool Image_stream_jpeg::start(Image_stream_jpeg* self, int quality)
{
    if (setjmp(self->m_error.back)) {
        jpeg_destroy_compress(&self->m_info);
        self->m_ready = false;
        return false;
    }
    jpeg_create_compress(&self->m_info);
    // This follows jpeg_create_compress, which clears info. The constructor has already filled in
    // the callbacks, which jpeg_start_compress begins to use.
    self->m_info.dest = &self->m_destination.pub;
    self->m_info.image_width = self->m_width;
    self->m_info.image_height = self->m_height;
    self->m_info.input_components = 3;
    self->m_info.in_color_space = JCS_RGB;
    self->m_info.data_precision = 8;
    jpeg_set_defaults(&self->m_info);
    jpeg_set_quality(&self->m_info, quality, TRUE);
    jpeg_start_compress(&self->m_info, TRUE);
    self->m_ready = true;
    return true;
}

int Image_stream_jpeg::rows_out(Image_stream_jpeg* self, unsigned int count, bool last)
{
    if (setjmp(self->m_error.back)) {
        jpeg_destroy_compress(&self->m_info);
        self->m_ready = false;
        return 1;
    }
    if (jpeg_write_scanlines(&self->m_info, self->m_row_pointers.data(), count) != count)
        return 2;
    // Finishing sends the tail through buffer_term and can still fail, so it belongs under this
    // setjmp. Clearing m_ready keeps the destructor from destroying the object again.
    if (last) {
        jpeg_finish_compress(&self->m_info);
        jpeg_destroy_compress(&self->m_info);
        self->m_ready = false;
    }
    return 0;
}

bool Image_stream_jpeg::write_data(unsigned char* data, unsigned int count)
{
    // The checks come before data is touched. With a height of 48 and 20 rows written, 28 more are
    // accepted and 29 are refused.
    if (count > m_max_lines || !m_ready || count > m_height - m_lines_written)
        return false;
    // Drops the fourth byte of each pixel. With a width of 64, pixel 2 of row 1 is read from byte
    // (64 + 2) * 4 = 264 and lands at offset 6 of its row.
    for (unsigned int r = 0; r < count; ++r)
        for (unsigned int p = 0; p < m_width; ++p)
            std::memcpy(m_row_pointers[r] + p * 3, data + (static_cast<std::size_t>(r) * m_width + p) * 4, 3);
    bool last = m_lines_written + count == m_height;
    int result = rows_out(this, count, last);
    if (result == 1) {
        QV_IMAGE_LOG(error(M, IO, 10, "cannot write scanline to stream: %s", m_error.message));
        return false;
    }
    if (result == 2) {
        QV_IMAGE_LOG(error(M, IO, 9, "cannot write scanline of image stream."));
        return false;
    }
    m_lines_written += count;
    return true;
}

Image_stream_jpeg::~Image_stream_jpeg()
{
    // Reached with an open object when the stream is dropped before its last row; the picture is
    // discarded, not finished.
    if (m_ready)
        jpeg_destroy_compress(&m_info);
}

class Image_plugin_jpeg : public IMAGE::Image_plugin {
public:
    Image_plugin_jpeg() { m_extensions = {"jpg", "JPG", "jpeg", "JPEG"}; }

    bool test(const char* header, long long) const override
    {
        // The length is not consulted, so header must hold at least three bytes: the
        // start-of-image marker FF D8 and the FF that opens the next marker.
        const unsigned char* h = reinterpret_cast<const unsigned char*>(header);
        return h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF;
    }
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int, int, bool, int quality) const override
    {
        return new Image_file_jpeg(file, res_x, res_y, quality == 0 ? 75 : quality);
    }
    // The size of 0 by 0 is replaced when the header is read, and the quality plays no part in
    // reading.
    IMAGE::Image_file* get_image_file(DISK::File* file) const override
    {
        return IMAGE::open_image_file(std::unique_ptr<Image_file_jpeg>(new Image_file_jpeg(file, 0, 0, 75)));
    }
    const char* get_name() const override { return "jpg"; }
    // There is one type, at index 0. Other indices return false and leave *type alone.
    bool get_supported_types(int index, Type_code* type) const override
    {
        if (index != 0)
            return false;
        *type = ATTR::TYPE_RGB;
        return true;
    }
    int get_priority() const override { return 3; }
    IMAGE::Image_stream* create_image_stream(unsigned int res_x, unsigned int res_y, Type_code type,
                                             unsigned int max_rows, int quality) const override
    {
        return new Image_stream_jpeg(res_x, res_y, type, max_rows, quality);
    }
};

} // namespace

// The caller owns the returned plugin and deletes it.
IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_jpeg();
}

} // namespace JPEG
} // namespace QV
