/*
 * Reads and writes a raw picture format: an 8-byte header with a type code and two 16-bit sizes,
 * followed by uncompressed samples with the high byte first. TABLE links the type codes to type
 * names and sample layouts and is consulted by all other parts. The factory hands out a plugin,
 * which recognises files by header and exact size, opens them as Image_file_ct, or creates an
 * Image_stream_ct that emits the same format in chunks. Samples are byte-swapped on little-endian
 * hosts in both directions.
 */
#include "image/ct/ct_plugin.h"

#include "base/mem/image_chunks.h"
#include "base/mem/image_files.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace QV {
namespace CT {

namespace {

enum Tvex_pixel_type { ONE_8 = 0, ONE_16 = 1, RGBA = 2, RGBE = 3, RGBA_16 = 4, ONE_FLOAT = 5, FOUR_FLOAT = 6, NONE = 7 };

// Precision is the number of bytes in one component, so components x precision is the size of a
// pixel: 4 x 2 = 8 for rgba_16.
struct Pixel_type_row {
    Tvex_pixel_type type;
    unsigned char subtype;
    const char* name;
    Tvex_pixel_type component_type;
    unsigned int components;
    unsigned int precision;
    bool alpha;
};

// Order matters for the last two rows, which share subtype 11. A lookup by subtype stops at the
// first, so such a file is reported as "color", while "rgba_fp" can be reached by name only.
const Pixel_type_row TABLE[] = {
    {RGBA, 3, "rgba", ONE_8, 4, 1, true},
    {RGBE, 14, "rgbe", ONE_8, 4, 1, false},
    {RGBA_16, 6, "rgba_16", ONE_16, 4, 2, true},
    {FOUR_FLOAT, 11, "color", ONE_FLOAT, 4, 4, true},
    {FOUR_FLOAT, 11, "rgba_fp", ONE_FLOAT, 4, 4, true},
};

// The match is exact and case-sensitive. A null name finds nothing, so callers may pass on
// whatever a tile returns.
const Pixel_type_row* by_name(const char* name)
{
    for (const Pixel_type_row& row : TABLE)
        if (name && std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

const Pixel_type_row* by_subtype(unsigned char subtype)
{
    for (const Pixel_type_row& row : TABLE)
        if (row.subtype == subtype)
            return &row;
    return nullptr;
}

// Widest and tallest picture the 16-bit header fields hold.
const unsigned int MAX_SIDE = 65535;

// Reverses the bytes of each sample in place, and is its own inverse, so it serves reading and
// writing alike. The count is in samples, not pixels or bytes. One-byte samples need no change and
// fall through.
void swap_components(unsigned char* data, std::size_t count, unsigned int precision)
{
    if (precision == 2)
        for (std::size_t i = 0; i < count; ++i)
            std::swap(data[2 * i], data[2 * i + 1]);
    else if (precision == 4)
        for (std::size_t i = 0; i < count; ++i) {
            std::swap(data[4 * i], data[4 * i + 3]);
            std::swap(data[4 * i + 1], data[4 * i + 2]);
        }
}

// Looks at the byte of the value 1 that is stored first; it is 1 only if the low byte comes first.
bool little_endian()
{
    const std::uint16_t probe = 1;
    unsigned char b;
    std::memcpy(&b, &probe, 1);
    return b == 1;
}

// Sizes are stored high byte first: a width of 300 becomes 1, 44. Higher bits would be cut off
// silently, so sizes must be at most MAX_SIDE before they get here.
void header(unsigned char* out, unsigned char subtype, unsigned int width, unsigned int height)
{
    out[0] = subtype;
    out[1] = 0;
    out[2] = static_cast<unsigned char>(width >> 8);
    out[3] = static_cast<unsigned char>(width);
    out[4] = static_cast<unsigned char>(height >> 8);
    out[5] = static_cast<unsigned char>(height);
    out[6] = out[7] = 0;
}

// One open picture, either for reading or for writing. The mode is not stored: read() and
// initialize() treat m_io as a reader and write() treats it as a writer, so each may be called
// only on a file opened that way.
class Image_file_ct final : public qv::IImage_file {
public:
    explicit Image_file_ct(qv::IReader_writer_base* io) : m_io(io), m_type(nullptr), m_x(0), m_y(0), m_z(0) {}

    // Takes type and size from the header and fails on a short read, an unknown subtype or a zero
    // side. Until it has found a type, m_type is null and read() refuses to work.
    bool initialize()
    {
        qv::IReader* reader = static_cast<qv::IReader*>(m_io);
        unsigned char h[8];
        if (reader->read(reinterpret_cast<char*>(h), 8) != 8)
            return false;
        m_type = by_subtype(h[0]);
        if (!m_type)
            return false;
        m_x = static_cast<unsigned>(h[2] << 8 | h[3]);
        m_y = static_cast<unsigned>(h[4] << 8 | h[5]);
        m_z = 1;
        return m_x > 0 && m_y > 0;
    }
    // Supplies the size when there is no header to take it from. It leaves m_type alone, because
    // write() gets the type from the tile.
    void set_geometry(unsigned int x, unsigned int y, unsigned int z)
    {
        m_x = x;
        m_y = y;
        m_z = z;
    }

    const char* get_type() const override { return m_type ? m_type->name : "<illegal>"; }
    unsigned int get_resolution_x(unsigned int) const override { return m_x; }
    unsigned int get_resolution_y(unsigned int) const override { return m_y; }
    unsigned int get_resolution_z(unsigned int) const override { return m_z; }
    // The picture counts as one tile, though read() also accepts tiles that are less high.
    unsigned int get_tile_resolution_x(unsigned int) const override { return m_x; }
    unsigned int get_tile_resolution_y(unsigned int) const override { return m_y; }
    unsigned int get_tile_resolution_z(unsigned int) const override { return 1; }
    unsigned int get_miplevels() const override { return 1; }
    bool get_is_cubemap() const override { return false; }

    // Fills a tile with full-width rows starting at y. The tile's type name must equal the file's,
    // since no conversion takes place here.
    bool read(qv::ITile* tile, unsigned int, unsigned int y, unsigned int, unsigned int) const override
    {
        unsigned int components = 0;
        const char* name = tile->get_type(&components);
        if (!m_type || !name || std::strcmp(name, m_type->name) != 0)
            return false;
        unsigned int tw = tile->get_resolution_x(), th = tile->get_resolution_y();
        // The tile must lie inside the picture the header describes.
        if (tw != m_x || y >= m_y || th > m_y - y)
            return false;
        std::size_t bpp = m_type->components * m_type->precision;
        std::size_t row = static_cast<std::size_t>(tw) * bpp;
        std::size_t total = row * th;
        qv::IReader* reader = static_cast<qv::IReader*>(m_io);
        // Rows follow the header without padding. For rgba at width 100, row 10 starts at 8 + 10 x
        // 400 = 4008; the 64-bit product keeps large pictures from overflowing.
        if (!reader->seek_absolute(8 + static_cast<long long>(y) * static_cast<long long>(row)))
            return false;
        // Reading into a buffer first means that a short read leaves the tile unchanged.
        std::vector<unsigned char> buffer(total);
        if (reader->read(reinterpret_cast<char*>(buffer.data()), static_cast<long long>(total)) !=
            static_cast<long long>(total))
            return false;
        if (little_endian())
            swap_components(buffer.data(), total / m_type->precision, m_type->precision);
        std::memcpy(tile->get_data(), buffer.data(), total);
        return true;
    }

    bool write(const qv::ITile* tile, unsigned int, unsigned int, unsigned int, unsigned int) override
    {
        unsigned int components = 0;
        const Pixel_type_row* type = by_name(tile->get_type(&components));
        if (!type || m_x == 0 || m_y == 0 || m_x > MAX_SIDE || m_y > MAX_SIDE)
            return false;
        // The whole picture comes from this one tile.
        if (tile->get_resolution_x() != m_x || tile->get_resolution_y() < m_y)
            return false;
        qv::IWriter* writer = static_cast<qv::IWriter*>(m_io);
        unsigned char h[8];
        header(h, type->subtype, m_x, m_y);
        // Rewinding puts the header at the start of the output even if something was written
        // before.
        if (!writer->rewind() || writer->write(reinterpret_cast<const char*>(h), 8) != 8)
            return false;
        std::size_t total = static_cast<std::size_t>(m_x) * m_y * type->components * type->precision;
        // The tile is const and the swap works in place, so the samples are copied first.
        std::vector<unsigned char> buffer(static_cast<const unsigned char*>(tile->get_data()),
                                          static_cast<const unsigned char*>(tile->get_data()) + total);
        if (little_endian())
            swap_components(buffer.data(), total / type->precision, type->precision);
        return writer->write(reinterpret_cast<const char*>(buffer.data()), static_cast<long long>(total)) ==
               static_cast<long long>(total);
    }

    // The object must have been created with new and must not be used after this call. It deletes
    // itself only and leaves m_io to others.
    void release() const override { delete this; }

private:
    qv::IReader_writer_base* m_io;
    const Pixel_type_row* m_type;
    unsigned int m_x, m_y, m_z;
};

// Produces the format as a queue of chunks, the header first and then one chunk for each
// write_data call. m_content_length grows with them and ends as the total number of bytes.
class Image_stream_ct final : public MEM::Image_chunk_stream {
public:
    Image_stream_ct(unsigned int width, unsigned int height, const char* type_name)
        : m_width(width), m_type(by_name(type_name))
    {
        // An unknown or null type name falls back to rgba, which is in TABLE, so m_type is never
        // null in the other methods.
        if (!m_type)
            m_type = by_name("rgba");
        MEM::Image_chunk* first = new MEM::Image_chunk(8);
        header(static_cast<unsigned char*>(first->get_data()), m_type->subtype, width, height);
        queue(first);
        m_content_length = 8;
    }

    bool write_data(const unsigned char* rows, unsigned int row_count) override
    {
        // Rows must be packed without gaps. Ten rows of 100 rgba pixels make 10 x 100 x 4 x 1 =
        // 4000 bytes.
        std::size_t n = static_cast<std::size_t>(row_count) * m_width * m_type->components * m_type->precision;
        MEM::Image_chunk* b = new MEM::Image_chunk(rows, n);
        if (little_endian())
            swap_components(static_cast<unsigned char*>(b->get_data()), n / m_type->precision, m_type->precision);
        queue(b);
        m_content_length += n;
        return true;
    }
    bool get_topdown() const override { return false; }
    const char* get_image_type() const override { return m_type->name; }

private:
    unsigned int m_width;
    const Pixel_type_row* m_type;
};

class Image_plugin_ct : public qv::IImage_plugin {
public:
    const char* get_name() const override { return "ct"; }
    const char* get_type() const override { return "image"; }
    int get_version() const override { return 1; }
    const char* get_compiler() const override { return "icpc-9.1.045"; }
    void release() override { delete this; }

    bool test(const unsigned char* h, unsigned int file_size) const override
    {
        // The header bytes are touched only once the file is known to hold all eight.
        if (file_size <= 7)
            return false;
        unsigned int width = static_cast<unsigned>(h[2] << 8 | h[3]);
        unsigned int height = static_cast<unsigned>(h[4] << 8 | h[5]);
        const Pixel_type_row* type = by_subtype(h[0]);
        if (!type || width == 0 || height == 0)
            return false;
        // The size must match to the byte, so trailing data is rejected too. A 2 x 3 picture in
        // rgba_16 needs 8 + 2 x 3 x 2 x 4 = 56. The sum is done in 64 bits because the largest
        // sides would overflow 32.
        return static_cast<unsigned long long>(file_size) ==
               8ull + static_cast<unsigned long long>(width) * height * type->precision * type->components;
    }
    qv::IImage_file* open_for_writing(qv::IWriter* writer, unsigned int res_x, unsigned int res_y,
                                      unsigned int layers, unsigned int, bool) const override
    {
        // Larger sizes would not fit the header. A side of zero is not tested here, but write()
        // refuses it.
        if (res_x > MAX_SIDE || res_y > MAX_SIDE)
            return nullptr;
        return MEM::open_file_for_writing<Image_file_ct>(writer, res_x, res_y, layers);
    }
    qv::IImage_file* open_for_reading(qv::IReader* reader) const override
    {
        return MEM::open_file_for_reading<Image_file_ct>(reader);
    }
    const char** get_file_extensions() const override
    {
        // The null entry marks the end of the list for the caller.
        static const char* extensions[] = {"ct", "CT", nullptr};
        return extensions;
    }
    bool get_supported_types(unsigned int index, char** type_name) const override
    {
        static const char* names[] = {"rgba", "rgbe", "rgba_16", "color"};
        // Callers can count up from 0 until false comes back, at which point the name is null. The
        // name "rgba_fp" is not listed, although write() and the stream accept it.
        if (index >= 4) {
            *type_name = nullptr;
            return false;
        }
        *type_name = const_cast<char*>(names[index]);
        return true;
    }
    qv::IImage_stream* create_image_stream(unsigned int res_x, unsigned int res_y, const char* type_name,
                                           unsigned int, unsigned int) const override
    {
        // Checked here because the stream writes its header in the constructor, which has no way
        // to refuse.
        if (res_x > MAX_SIDE || res_y > MAX_SIDE)
            return nullptr;
        return new Image_stream_ct(res_x, res_y, type_name);
    }
};

} // namespace

qv::base::Plugin* qv_ct_plugin_factory_internal(unsigned int index, void*)
{
    // Only index 0 yields a plugin. Each such call makes a new one, which lives until its
    // release() is called.
    return index == 0 ? new Image_plugin_ct() : nullptr;
}

} // namespace CT
} // namespace QV
