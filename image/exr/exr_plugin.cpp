#include "image/exr/exr_plugin.h"

#include "base/mem/image_chunks.h"
#include "base/mem/image_files.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfTestFile.h>
#include <ImfVersion.h>
#include <ImfThreading.h>
#include <ImfTiledInputFile.h>
#include <half.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace EXR {

namespace {

enum Tvex_pixel_type { ONE_8 = 0, ONE_16 = 1, RGB = 2, RGBA = 3, RGBA_16 = 4, ONE_FLOAT = 5, RGB_FP = 6, FOUR_FLOAT = 7, NONE = 8 };

struct Pixel_type_row {
    Tvex_pixel_type type;
    const char* name;
    Tvex_pixel_type component_type;
    unsigned int components;
    unsigned int precision;
    bool alpha;
};

const Pixel_type_row TABLE[] = {
    {RGB, "rgb", ONE_8, 3, 1, false},          {RGB_FP, "rgb_fp", ONE_FLOAT, 3, 4, false},
    {RGBA, "rgba", ONE_8, 4, 1, true},         {RGBA_16, "rgba_16", ONE_16, 4, 2, true},
    {FOUR_FLOAT, "color", ONE_FLOAT, 4, 4, true}, {FOUR_FLOAT, "rgba_fp", ONE_FLOAT, 4, 4, true},
};

const Pixel_type_row* by_name(const char* name)
{
    for (const Pixel_type_row& row : TABLE)
        if (name && std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// Guards the creation of the library's file objects and headers.
std::mutex s_lock;

// Widest and tallest picture, and largest tile, the library is allowed to allocate for. The
// library sizes its tile buffers by the header's tile size when a file is opened, before a
// byte of pixel data is read, so a few hundred hostile bytes claiming 8192 x 8192 tiles cost
// a gigabyte; real files use tiles of 32 to 256 pixels.
void set_limits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(65535, 65535);
        Imf::Header::setMaxTileSize(2048, 2048);
    });
}

const long long MAX_PIXELS = 1LL << 26;

class Input_stream : public Imf::IStream {
public:
    explicit Input_stream(qv::IReader* reader) : Imf::IStream(""), m_reader(reader) {}
    bool read(char c[], int n) override
    {
        if (n < 0)
            throw Iex::ArgExc("Negative bytesize to read.");
        long long got = m_reader->read(c, n);
        if (got != n) {
            if (m_reader->get_error_number())
                Iex::throwErrnoExc("%T.", m_reader->get_error_number());
            throw Iex::InputExc("Unexpected end of file.");
        }
        return !m_reader->eof();
    }
    uint64_t tellg() override { return static_cast<uint64_t>(m_reader->tell_absolute()); }
    void seekg(uint64_t pos) override { m_reader->seek_absolute(static_cast<long long>(pos)); }

private:
    qv::IReader* m_reader;
};

class Output_stream : public Imf::OStream {
public:
    explicit Output_stream(qv::IWriter* writer) : Imf::OStream(""), m_writer(writer) {}
    void write(const char c[], int n) override
    {
        if (n < 0)
            throw Iex::ArgExc("Negative number of bytes to write.");
        if (m_writer->write(c, n) != n)
            Iex::throwErrnoExc("%T.", m_writer->get_error_number() ? m_writer->get_error_number() : EIO);
    }
    uint64_t tellp() override { return static_cast<uint64_t>(m_writer->tell_absolute()); }
    void seekp(uint64_t pos) override { m_writer->seek_absolute(static_cast<long long>(pos)); }

private:
    qv::IWriter* m_writer;
};

class Memory_stream : public Imf::OStream {
public:
    Memory_stream() : Imf::OStream(""), m_position(0) {}
    void write(const char c[], int n) override
    {
        if (n < 0)
            throw Iex::ArgExc("Negative number of bytes to write.");
        if (m_position + static_cast<std::size_t>(n) > m_data.size())
            m_data.resize(m_position + static_cast<std::size_t>(n));
        std::memcpy(m_data.data() + m_position, c, static_cast<std::size_t>(n));
        m_position += static_cast<std::size_t>(n);
    }
    uint64_t tellp() override { return m_position; }
    void seekp(uint64_t pos) override { m_position = static_cast<std::size_t>(std::min<uint64_t>(pos, m_data.size())); }
    const char* get_data() const { return m_data.data(); }
    std::size_t get_size() const { return m_data.size(); }

private:
    std::vector<char> m_data;
    std::size_t m_position;
};

// Float values into tile components: 8 and 16-bit components are scaled and limited to their
// range, floats copied.
void from_float(const float* in, unsigned char* out, std::size_t count, unsigned int precision)
{
    if (precision == 4) {
        std::memcpy(out, in, count * 4);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        float v = in[i];
        if (precision == 1) {
            float s = v * 255.0f;
            out[i] = !(255.0f > s) ? 255 : s > 0.0f ? static_cast<unsigned char>(s) : 0;
        } else if (precision == 2) {
            float s = v * 65535.0f;
            std::uint16_t q = !(65535.0f > s) ? 65535 : s > 0.0f ? static_cast<std::uint16_t>(s) : 0;
            std::memcpy(out + 2 * i, &q, 2);
        }
    }
}

// Half values into floats: the processor converts eight in one instruction where it can.
void halves_to_floats_plain(const half* in, float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[i];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx,f16c"))) void halves_to_floats_f16c(const half* in, float* out,
                                                               std::size_t count)
{
    // Whole pictures go to memory that is not read before it is written: stores that bypass
    // the cache spare reading it in first.
    std::size_t i = 0;
    while (i < count && reinterpret_cast<std::uintptr_t>(out + i) % 32 != 0) {
        out[i] = in[i];
        ++i;
    }
    for (; i + 8 <= count; i += 8) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_stream_ps(out + i, _mm256_cvtph_ps(h));
    }
    _mm_sfence();
    halves_to_floats_plain(in + i, out + i, count - i);
}

// Every processor with AVX2 converts halves too (the builtin cannot ask for F16C by itself).
bool has_f16c()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

void halves_to_floats(const half* in, float* out, std::size_t count)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool f16c = has_f16c();
    if (f16c) {
        halves_to_floats_f16c(in, out, count);
        return;
    }
#endif
    halves_to_floats_plain(in, out, count);
}

void to_float(const unsigned char* in, float* out, std::size_t count, unsigned int precision)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (precision == 1) {
            out[i] = in[i] / 255.0f;
        } else if (precision == 2) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = v / 65535.0f;
        } else {
            std::memcpy(&out[i], in + 4 * i, 4);
        }
    }
}

const char* const CHANNELS[4] = {"R", "G", "B", "A"};

// A header and one-line frame buffer for writing width x height pixels of type.
void write_lines(Imf::OStream& stream, const Pixel_type_row& type, int width, int height,
                 const unsigned char* (*row_of)(const void*, int), const void* context)
{
    Imf::PixelType channel = type.precision == 1 ? Imf::HALF : Imf::FLOAT;
    std::unique_ptr<Imf::Header> header;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        header.reset(new Imf::Header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                                     Imf::ZIP_COMPRESSION));
    }
    for (unsigned int k = 0; k < type.components; ++k)
        header->channels().insert(CHANNELS[k], Imf::Channel(channel, 1, 1, false));
    std::size_t c = type.components;
    std::vector<float> floats(static_cast<std::size_t>(width) * c);
    std::vector<half> halves(channel == Imf::HALF ? floats.size() : 0);
    Imf::OutputFile file(stream, *header, Imf::globalThreadCount());
    Imf::FrameBuffer fb;
    for (unsigned int k = 0; k < c; ++k) {
        if (channel == Imf::HALF)
            fb.insert(CHANNELS[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + k),
                                              c * sizeof(half), 0));
        else
            fb.insert(CHANNELS[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(floats.data() + k),
                                              c * sizeof(float), 0));
    }
    file.setFrameBuffer(fb);
    for (int i = 0; i < height; ++i) {
        to_float(row_of(context, i), floats.data(), floats.size(), type.precision);
        if (channel == Imf::HALF)
            for (std::size_t j = 0; j < floats.size(); ++j)
                halves[j] = half(floats[j]);
        file.writePixels(1);
    }
}

class Image_file_exr final : public qv::IImage_file {
public:
    explicit Image_file_exr(qv::IReader_writer_base* io)
        : m_io(io), m_type(nullptr), m_x(0), m_y(0), m_z(1), m_tx(0), m_ty(0), m_levels(1), m_tiled(false)
    {
    }

    bool initialize();
    void set_geometry(unsigned int x, unsigned int y, unsigned int z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }

    const char* get_type() const override { return m_type ? m_type : "<illegal>"; }
    unsigned int get_resolution_x(unsigned int level) const override { return level_size(m_x, level); }
    unsigned int get_resolution_y(unsigned int level) const override { return level_size(m_y, level); }
    unsigned int get_resolution_z(unsigned int) const override { return m_z; }
    unsigned int get_tile_resolution_x(unsigned int level) const override
    {
        return m_tiled ? m_tx : get_resolution_x(level);
    }
    unsigned int get_tile_resolution_y(unsigned int level) const override
    {
        return m_tiled ? m_ty : get_resolution_y(level);
    }
    unsigned int get_tile_resolution_z(unsigned int) const override { return 1; }
    unsigned int get_miplevels() const override { return m_levels; }
    bool get_is_cubemap() const override { return false; }
    bool read(qv::ITile* tile, unsigned int x, unsigned int y, unsigned int layer, unsigned int level) const override;
    bool write(const qv::ITile* tile, unsigned int x, unsigned int y, unsigned int layer, unsigned int level) override;
    void release() const override { delete this; }

private:
    unsigned int level_size(unsigned int v, unsigned int level) const
    {
        unsigned int s = level < 32 ? v >> level : 0;
        return s ? s : 1;
    }

    qv::IReader_writer_base* m_io;
    const char* m_type;
    unsigned int m_x, m_y, m_z;
    unsigned int m_tx, m_ty;
    unsigned int m_levels;
    bool m_tiled;
    Imath::Box2i m_window;
};

// The most one block of pixels (a tile, or the scan lines compressed together) may cost. When
// a file is opened the library allocates its line or tile buffers at the size the header
// gives: channels times width times sample size times lines per block, so a header of a few
// kilobytes naming hundreds of channels, a wide window or large tiles asks for gigabytes.
// Real files stay far below: 16k float RGBA lines in blocks of 256 take 64 MB.
const long long MAX_BLOCK_BYTES = 1LL << 26;

// Scan lines per block of each compression, by its number in the file.
long long lines_per_block(int compression)
{
    switch (compression) {
    case 0: case 1: case 2: return 1;     // none, RLE, ZIPS
    case 3: case 5: return 16;            // ZIP, PXR24
    case 4: case 6: case 7: case 8: return 32;   // PIZ, B44, B44A, DWAA
    case 9: return 256;                   // DWAB
    default: return 256;                  // unknown: the library refuses it, or reads it as the largest
    }
}

// What the header walk found wrong, or null.
const char* const HEADER_TOO_LARGE = "a header attribute is larger than the file";
const char* const BLOCK_TOO_LARGE = "a block of pixels would need too much memory";
const char* const BLOCKS_BEYOND_FILE = "the picture has more blocks of pixels than the file has room for";

// The library allocates some header attributes at a size the file states before reading them,
// so a file of a few bytes can ask for gigabytes. Walks the headers exactly as the library
// reads them and refuses any attribute whose allocation needs more bytes than the file holds,
// and any part whose blocks of pixels cost more than MAX_BLOCK_BYTES.
// The walk must read what the library reads: a value of a known type takes its own fixed
// width whatever size the file gives it, so skipping by the stated size would lose step and
// let a later hostile attribute through.
const char* header_problem(qv::IReader* reader)
{
    const long long file_size = reader->get_file_size();
    if (file_size <= 0 || !reader->seek_absolute(0))
        return HEADER_TOO_LARGE;
    char start[8];
    if (reader->read(start, 8) != 8)
        return HEADER_TOO_LARGE;
    const bool multipart = (static_cast<unsigned char>(start[5]) & 0x10) != 0;
    // The library reads at most this many characters of a name and refuses a longer one.
    const int MAX_TEXT = 256;
    const auto read_text = [&](std::string* text) {
        text->clear();
        for (int i = 0; i < MAX_TEXT; ++i) {
            char c;
            if (reader->read(&c, 1) != 1)
                return false;
            if (c == 0)
                return true;
            text->push_back(c);
        }
        return false;
    };
    const auto read_u32 = [&](std::uint32_t* value) {
        unsigned char b[4];
        if (reader->read(reinterpret_cast<char*>(b), 4) != 4)
            return false;
        *value = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        return true;
    };
    const auto remaining = [&]() {
        const long long here = reader->tell_absolute();
        return here < 0 ? -1 : file_size - here;
    };
    const auto skip = [&](long long bytes) {
        const long long here = reader->tell_absolute();
        return bytes >= 0 && here >= 0 && bytes <= file_size - here &&
               reader->seek_absolute(here + bytes);
    };
    // Fixed widths of the value types the library reads itself.
    static const std::pair<const char*, int> FIXED[] = {
        {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1},
        {"deepImageState", 1}, {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36}, {"m33d", 72}, {"m44f", 64},
        {"m44d", 128}, {"rational", 8}, {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},
        {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}};
    const auto read_i32 = [&](long long* value) {
        std::uint32_t bits;
        if (!read_u32(&bits))
            return false;
        *value = static_cast<std::int32_t>(bits);
        return true;
    };
    // What one part's blocks cost: the widest block in samples, the bytes of one sample of
    // every channel, and its lines.
    // A header that leaves an attribute out gets the library's default header's: a window of
    // 64 x 64 and ZIP, whose blocks are 16 lines.
    struct Part {
        long long width = 64;
        long long height = 64;
        long long sample_bytes = 0;
        int compression = 3;
        long long tile_x = 0;
        long long tile_y = 0;
        bool tiled = false;
        int level_mode = 0; // one level, mipmaps, ripmaps
        // The library sizes its buffers by the block's own shape (a whole tile, all the lines
        // of the compression's block), however small the picture is.
        bool block_fits() const
        {
            const long long w = tiled ? tile_x : width;
            const long long lines = tiled ? tile_y : lines_per_block(compression);
            // Each factor is below 2^31, and the product is checked a factor at a time.
            const double bytes = static_cast<double>(w) * static_cast<double>(lines) *
                                 static_cast<double>(sample_bytes);
            return bytes <= static_cast<double>(MAX_BLOCK_BYTES);
        }
        // The blocks the offset table lists, each with an 8-byte offset in the file: the
        // library allocates the table at open, so a picture of more blocks than its file has
        // room for asks for memory the file never backs.
        double blocks() const
        {
            if (!tiled) {
                const long long lines = lines_per_block(compression);
                return static_cast<double>((height + lines - 1) / lines);
            }
            if (tile_x <= 0 || tile_y <= 0)
                return 0;
            double across = 0, down = 0, mipmapped = 0;
            for (int level = 0; level < 32; ++level) {
                const long long w = std::max(width >> level, 1LL);
                const long long h = std::max(height >> level, 1LL);
                const double x = static_cast<double>((w + tile_x - 1) / tile_x);
                const double y = static_cast<double>((h + tile_y - 1) / tile_y);
                across += x;
                down += y;
                mipmapped += x * y;
                if (level_mode == 0 || (w == 1 && h == 1))
                    break;
            }
            return level_mode == 2 ? across * down : mipmapped;
        }
    };
    Part part;
    std::string name, type;
    // Bounds the walk whatever the file says; real headers hold a few dozen attributes.
    for (int attributes = 0; attributes < 100000; ++attributes) {
        if (!read_text(&name))
            return HEADER_TOO_LARGE;
        if (name.empty()) {
            if (!part.block_fits())
                return BLOCK_TOO_LARGE;
            if (part.blocks() * 8 > static_cast<double>(file_size))
                return BLOCKS_BEYOND_FILE;
            part = Part();
            // The end of a header; a multi-part file ends its list of headers with an empty one.
            if (!multipart)
                return nullptr;
            if (!read_text(&name))
                return HEADER_TOO_LARGE;
            if (name.empty())
                return nullptr;
        }
        std::uint32_t size_bits;
        if (!read_text(&type) || !read_u32(&size_bits))
            return HEADER_TOO_LARGE;
        const long long size = static_cast<std::int32_t>(size_bits);
        if (size < 0)
            return HEADER_TOO_LARGE;
        int fixed = -1;
        for (const auto& entry : FIXED)
            if (type == entry.first)
                fixed = entry.second;
        if (name == "dataWindow" && type == "box2i") {
            long long x0, y0, x1, y1;
            if (!read_i32(&x0) || !read_i32(&y0) || !read_i32(&x1) || !read_i32(&y1))
                return HEADER_TOO_LARGE;
            part.width = std::max(0LL, x1 - x0 + 1);
            part.height = std::max(0LL, y1 - y0 + 1);
        } else if (name == "compression" && type == "compression") {
            unsigned char c;
            if (reader->read(reinterpret_cast<char*>(&c), 1) != 1)
                return HEADER_TOO_LARGE;
            part.compression = c;
        } else if (name == "tiles" && type == "tiledesc") {
            std::uint32_t x, y;
            unsigned char mode;
            if (!read_u32(&x) || !read_u32(&y) || reader->read(reinterpret_cast<char*>(&mode), 1) != 1)
                return HEADER_TOO_LARGE;
            part.tiled = true;
            part.level_mode = mode & 0xf;
            part.tile_x = x;
            part.tile_y = y;
        } else if (fixed >= 0) {
            if (!skip(fixed))
                return HEADER_TOO_LARGE;
        } else if (type == "chlist") {
            // Channels until an empty name, each a name and 16 bytes, whatever the size says:
            // the pixel type, linearity and reserved bytes, and the two samplings.
            for (;;) {
                if (!read_text(&name))
                    return HEADER_TOO_LARGE;
                if (name.empty())
                    break;
                std::uint32_t pixel_type;
                if (!read_u32(&pixel_type) || !skip(12))
                    return HEADER_TOO_LARGE;
                part.sample_bytes += pixel_type == 1 ? 2 : 4;
            }
        } else if (type == "preview") {
            std::uint32_t width, height;
            if (!read_u32(&width) || !read_u32(&height))
                return HEADER_TOO_LARGE;
            // Two 32-bit sides multiply within 64 bits; four bytes a pixel may not.
            const unsigned long long pixels = static_cast<unsigned long long>(width) * height;
            if (pixels > static_cast<unsigned long long>(std::numeric_limits<long long>::max() / 4) ||
                !skip(4 * static_cast<long long>(pixels)))
                return HEADER_TOO_LARGE;
        } else if (type == "stringvector") {
            // Strings, each with its length, until the stated size is used up.
            long long used = 0;
            while (used < size) {
                std::uint32_t length_bits;
                if (!read_u32(&length_bits))
                    return HEADER_TOO_LARGE;
                const long long length = static_cast<std::int32_t>(length_bits);
                if (length < 0 || !skip(length))
                    return HEADER_TOO_LARGE;
                used += 4 + length;
            }
        } else {
            // Strings, float vectors, manifests and types the library does not know: the stated
            // size is allocated and read.
            if (size > remaining() || !skip(size))
                return HEADER_TOO_LARGE;
        }
    }
    return HEADER_TOO_LARGE;
}

bool Image_file_exr::initialize()
{
    set_limits();
    qv::IReader* reader = static_cast<qv::IReader*>(m_io);
    if (reader->supports_absolute_access()) {
        if (const char* problem = header_problem(reader)) {
            std::fprintf(stderr, "cannot open EXR image file: %s\n", problem);
            return false;
        }
    }
    try {
        Input_stream stream(reader);
        reader->seek_absolute(0);
        Imf::InputFile file(stream, Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        m_window = header.dataWindow();
        long long w = static_cast<long long>(m_window.max.x) - m_window.min.x + 1;
        long long h = static_cast<long long>(m_window.max.y) - m_window.min.y + 1;
        if (w <= 0 || h <= 0 || w * h > MAX_PIXELS) {
            std::fprintf(stderr, "cannot open EXR image file: %s\n", "the picture is empty or too large");
            return false;
        }
        m_x = static_cast<unsigned>(w);
        m_y = static_cast<unsigned>(h);
        m_z = 1;
        // A scan-line file may carry a tile description all the same; read as tiled, each of its
        // tiles would fail on its own and the picture could never load.
        m_tiled = header.hasTileDescription() && Imf::isTiled(file.version());
        if (m_tiled) {
            const Imf::TileDescription& td = header.tileDescription();
            m_tx = td.xSize;
            m_ty = td.ySize;
            if (td.mode == Imf::MIPMAP_LEVELS) {
                // Each level halves, rounded down, as the mipmap's levels do.
                unsigned int n = 1;
                for (unsigned int s = std::max(m_x, m_y); s > 1; s /= 2)
                    ++n;
                m_levels = std::min(n, 20u);
                if (td.roundingMode != Imf::ROUND_DOWN)
                    m_levels = 1;
            }
        }
        const Imf::ChannelList& channels = header.channels();
        const Imf::Channel* r = channels.findChannel("R");
        const Imf::Channel* g = channels.findChannel("G");
        const Imf::Channel* b = channels.findChannel("B");
        const Imf::Channel* a = channels.findChannel("A");
        if (!r || !g || !b) {
            std::fprintf(stderr, "cannot read non-RGB EXR image file.\n");
            return false;
        }
        if (g->type != r->type || b->type != r->type) {
            std::fprintf(stderr, "RGB channels in EXR image file have different types.\n");
            return false;
        }
        if (a && a->type != r->type) {
            std::fprintf(stderr, "alpha channel of EXR image file must be of the same type as RGB channels.\n");
            return false;
        }
        if (r->type == Imf::UINT)
            m_type = a ? "rgba" : "rgb";
        else if (r->type == Imf::HALF || r->type == Imf::FLOAT)
            m_type = a ? "rgba_fp" : "rgb_fp";
        else {
            std::fprintf(stderr, "unknown OpenEXR pixel type.\n");
            return false;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot open EXR image file: %s\n", e.what());
        return false;
    }
    return true;
}

namespace {

// Lines l0 .. l1 of a scan-line file (counted from the data window's top) into the tile, whose
// first row is line l1; columns x0 .. x1 are kept. The library fills whole lines, so they pass
// through a staging block of a few lines that stays in the cache instead of a copy of the
// whole picture; half channels stay half there and are widened on their way into the tile.
void read_lines(Imf::InputFile& file, const Imath::Box2i& window, qv::ITile* tile, unsigned int x0,
                unsigned int x1, unsigned int l0, unsigned int l1, const Pixel_type_row& type)
{
    const std::size_t c = type.components;
    const std::size_t width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
    const Imf::Channel* red = file.header().channels().findChannel("R");
    const bool halves = red && red->type == Imf::HALF;
    const Imf::PixelType staged = halves ? Imf::HALF : Imf::FLOAT;
    const std::size_t sample = halves ? sizeof(half) : sizeof(float);
    const std::size_t line_bytes = width * c * sample;
    // About a quarter of a megabyte a block, in whole multiples of 32 lines: the most any
    // compression but DWAB packs in one chunk, so blocks rarely split one.
    const std::size_t block_lines =
        std::max<std::size_t>(32, ((std::size_t(256) << 10) / line_bytes) / 32 * 32);
    const std::size_t lines = std::min<std::size_t>(block_lines, l1 - l0 + 1);
    std::unique_ptr<char[]> staging(new char[lines * line_bytes]);
    const std::size_t n = static_cast<std::size_t>(x1 - x0 + 1) * c;
    std::unique_ptr<float[]> widened(halves && type.precision != 4 ? new float[n] : nullptr);
    unsigned char* out = static_cast<unsigned char*>(tile->get_data());
    const std::size_t tile_row = static_cast<std::size_t>(tile->get_resolution_x()) * c * type.precision;
    for (std::size_t b0 = l0; b0 <= l1; b0 += lines) {
        const std::size_t b1 = std::min<std::size_t>(l1, b0 + lines - 1);
        Imath::Box2i box(Imath::V2i(window.min.x, window.min.y + static_cast<int>(b0)),
                         Imath::V2i(window.max.x, window.min.y + static_cast<int>(b1)));
        Imf::FrameBuffer fb;
        // Every value is written by the library (missing channels get their fill value).
        for (unsigned int k = 0; k < c; ++k)
            fb.insert(CHANNELS[k], Imf::Slice::Make(staged, staging.get() + k * sample, box, c * sample,
                                                    line_bytes, 1, 1, k == 3 ? 1.0 : 0.0));
        file.setFrameBuffer(fb);
        file.readPixels(box.min.y, box.max.y);
        for (std::size_t line = b0; line <= b1; ++line) {
            const char* src = staging.get() + (line - b0) * line_bytes + x0 * c * sample;
            unsigned char* row = out + (l1 - line) * tile_row;
            if (!halves) {
                from_float(reinterpret_cast<const float*>(src), row, n, type.precision);
            } else if (type.precision == 4) {
                halves_to_floats(reinterpret_cast<const half*>(src), reinterpret_cast<float*>(row), n);
            } else {
                halves_to_floats(reinterpret_cast<const half*>(src), widened.get(), n);
                from_float(widened.get(), row, n, type.precision);
            }
        }
    }
}

} // namespace

bool Image_file_exr::read(qv::ITile* tile, unsigned int x, unsigned int y, unsigned int, unsigned int level) const
{
    set_limits();
    unsigned int components = 0;
    const Pixel_type_row* type = by_name(tile->get_type(&components));
    if (!type || level >= m_levels)
        return false;
    unsigned int tw = tile->get_resolution_x(), th = tile->get_resolution_y();
    unsigned int W = get_resolution_x(level), H = get_resolution_y(level);
    if (tw == 0 || th == 0 || x >= W || y >= H)
        return false;
    // Image rows y .. y + th - 1 are data-window lines H - 1 - y downwards.
    unsigned int x0 = x, x1 = std::min(W, x + tw) - 1;
    unsigned int rows = std::min(th, H - y);
    unsigned int l1 = H - 1 - y, l0 = H - y - rows;
    qv::IReader* reader = static_cast<qv::IReader*>(m_io);
    std::size_t c = type->components;
    try {
        Input_stream stream(reader);
        // Half channels stay half in the staging box and are widened on their way out of it.
        std::unique_ptr<char[]> staging;
        bool halves = false;
        std::size_t sample = sizeof(float);
        unsigned int box_x0 = x0, box_l0 = l0, box_w = 0;
        Imf::FrameBuffer fb;
        auto slices = [&](unsigned int bx0, unsigned int bl0, unsigned int bx1, unsigned int bl1) {
            box_x0 = bx0;
            box_l0 = bl0;
            box_w = bx1 - bx0 + 1;
            sample = halves ? sizeof(half) : sizeof(float);
            // Every value is written by the library (missing channels get their fill value).
            staging.reset(new char[static_cast<std::size_t>(box_w) * (bl1 - bl0 + 1) * c * sample]);
            Imath::Box2i box(Imath::V2i(m_window.min.x + static_cast<int>(bx0), m_window.min.y + static_cast<int>(bl0)),
                             Imath::V2i(m_window.min.x + static_cast<int>(bx1), m_window.min.y + static_cast<int>(bl1)));
            for (unsigned int k = 0; k < c; ++k)
                fb.insert(CHANNELS[k], Imf::Slice::Make(halves ? Imf::HALF : Imf::FLOAT, staging.get() + k * sample, box,
                                                        c * sample, c * sample * box_w, 1, 1, k == 3 ? 1.0 : 0.0));
        };
        if (m_tiled) {
            std::unique_ptr<Imf::TiledInputFile> file;
            {
                std::lock_guard<std::mutex> guard(s_lock);
                reader->seek_absolute(0);
                file.reset(new Imf::TiledInputFile(stream, Imf::globalThreadCount()));
            }
            int lx = static_cast<int>(level), ly = static_cast<int>(level);
            if (file->levelMode() == Imf::ONE_LEVEL)
                lx = ly = 0;
            unsigned int ftx = file->tileXSize(), fty = file->tileYSize();
            unsigned int tx0 = x0 / ftx, tx1 = x1 / ftx, ty0 = l0 / fty, ty1 = l1 / fty;
            // The library writes whole tiles: the staging box covers all of them.
            unsigned int lw = static_cast<unsigned>(file->levelWidth(lx)), lh = static_cast<unsigned>(file->levelHeight(ly));
            if (lw != W || lh != H)
                return false;
            const Imf::Channel* red = file->header().channels().findChannel("R");
            halves = red && red->type == Imf::HALF;
            slices(tx0 * ftx, ty0 * fty, std::min(W, (tx1 + 1) * ftx) - 1, std::min(H, (ty1 + 1) * fty) - 1);
            file->setFrameBuffer(fb);
            file->readTiles(static_cast<int>(tx0), static_cast<int>(tx1), static_cast<int>(ty0), static_cast<int>(ty1),
                            lx, ly);
        } else {
            std::unique_ptr<Imf::InputFile> file;
            {
                std::lock_guard<std::mutex> guard(s_lock);
                reader->seek_absolute(0);
                file.reset(new Imf::InputFile(stream, Imf::globalThreadCount()));
            }
            read_lines(*file, m_window, tile, x0, x1, l0, l1, *type);
            return true;
        }
        unsigned char* out = static_cast<unsigned char*>(tile->get_data());
        std::size_t tile_row = static_cast<std::size_t>(tw) * c * type->precision;
        std::size_t n = static_cast<std::size_t>(x1 - x0 + 1) * c;
        std::unique_ptr<float[]> widened(halves && type->precision != 4 ? new float[n] : nullptr);
        for (unsigned int k = 0; k < rows; ++k) {
            unsigned int line = H - 1 - (y + k);
            const char* src =
                staging.get() + (static_cast<std::size_t>(line - box_l0) * box_w + (x0 - box_x0)) * c * sample;
            unsigned char* row = out + k * tile_row;
            if (!halves) {
                from_float(reinterpret_cast<const float*>(src), row, n, type->precision);
            } else if (type->precision == 4) {
                halves_to_floats(reinterpret_cast<const half*>(src), reinterpret_cast<float*>(row), n);
            } else {
                halves_to_floats(reinterpret_cast<const half*>(src), widened.get(), n);
                from_float(widened.get(), row, n, type->precision);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot open image OpenEXR file: %s.\n", e.what());
        return false;
    }
    return true;
}

struct Tile_rows {
    const unsigned char* data;
    std::size_t row_bytes;
    int height;
};

const unsigned char* tile_row(const void* context, int i)
{
    const Tile_rows* t = static_cast<const Tile_rows*>(context);
    // The file's first line is the tile's last row.
    return t->data + static_cast<std::size_t>(t->height - 1 - i) * t->row_bytes;
}

bool Image_file_exr::write(const qv::ITile* tile, unsigned int, unsigned int, unsigned int, unsigned int)
{
    set_limits();
    unsigned int components = 0;
    const Pixel_type_row* type = by_name(tile->get_type(&components));
    if (!type)
        return false;
    if (tile->get_resolution_x() != m_x || tile->get_resolution_y() != m_y || m_x == 0 || m_y == 0) {
        std::fprintf(stderr, "tilesize != image res - writing tiled exr images not supported.\n");
        return false;
    }
    try {
        Output_stream stream(static_cast<qv::IWriter*>(m_io));
        Tile_rows rows{static_cast<const unsigned char*>(tile->get_data()),
                       static_cast<std::size_t>(m_x) * type->components * type->precision, static_cast<int>(m_y)};
        write_lines(stream, *type, static_cast<int>(m_x), static_cast<int>(m_y), tile_row, &rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot create EXR image file: %s\n", e.what());
        return false;
    }
    return true;
}

struct Stream_rows {
    const unsigned char* data;
    std::size_t row_bytes;
};

const unsigned char* stream_row(const void* context, int i)
{
    const Stream_rows* s = static_cast<const Stream_rows*>(context);
    return s->data + static_cast<std::size_t>(i) * s->row_bytes;
}

class Image_stream_exr final : public MEM::Image_chunk_stream {
public:
    // The height is that of the rows written.
    Image_stream_exr(unsigned int width, const char* type_name)
        : m_width(width), m_type_name(type_name), m_type(by_name(type_name))
    {
    }
    // Each call encodes its rows as one whole file; the content length is that file's.
    bool write_data(const unsigned char* rows, unsigned int row_count) override
    {
        if (!m_type || m_width == 0 || row_count == 0)
            return false;
        try {
            Memory_stream memory;
            Stream_rows s{rows, static_cast<std::size_t>(m_width) * m_type->components * m_type->precision};
            write_lines(memory, *m_type, static_cast<int>(m_width), static_cast<int>(row_count), stream_row, &s);
            queue(new MEM::Image_chunk(memory.get_data(), memory.get_size()));
            m_content_length = memory.get_size();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot create memory image file: %s", e.what());
            return false;
        }
        return true;
    }
    bool get_topdown() const override { return true; }
    const char* get_image_type() const override { return m_type_name ? m_type_name : "<illegal>"; }

private:
    unsigned int m_width;
    const char* m_type_name;
    const Pixel_type_row* m_type;
};

class Image_plugin_exr : public qv::IImage_plugin {
public:
    const char* get_name() const override { return "exr"; }
    const char* get_type() const override { return "image"; }
    int get_version() const override { return 1; }
    const char* get_compiler() const override { return "unkown"; }
    void release() override { delete this; }

    bool test(const unsigned char* header, unsigned int) const override
    {
        return Imf::isImfMagic(reinterpret_cast<const char*>(header));
    }
    qv::IImage_file* open_for_writing(qv::IWriter* writer, unsigned int res_x, unsigned int res_y,
                                      unsigned int layers, unsigned int, bool) const override
    {
        return MEM::open_file_for_writing<Image_file_exr>(writer, res_x, res_y, layers);
    }
    qv::IImage_file* open_for_reading(qv::IReader* reader) const override
    {
        return MEM::open_file_for_reading<Image_file_exr>(reader);
    }
    const char** get_file_extensions() const override
    {
        static const char* extensions[] = {"exr", "EXR", nullptr};
        return extensions;
    }
    bool get_supported_types(unsigned int index, char** type_name) const override
    {
        if (index >= 6) {
            *type_name = nullptr;
            return false;
        }
        *type_name = const_cast<char*>(TABLE[index].name);
        return true;
    }
    qv::IImage_stream* create_image_stream(unsigned int res_x, unsigned int, const char* type_name,
                                           unsigned int, unsigned int) const override
    {
        return new Image_stream_exr(res_x, type_name);
    }
};

} // namespace

qv::base::Plugin* qv_exr_plugin_factory_internal(unsigned int index, void*)
{
    return index == 0 ? new Image_plugin_exr() : nullptr;
}

} // namespace EXR
} // namespace QV
