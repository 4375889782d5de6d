/*
 * Decodes pic images and refuses to write them. The plugin recognises a file by its first four
 * bytes and wraps it in a file object, whose set-up takes size and pixel format from the header
 * and the packet chain. A read starts over at the beginning of the file, passes header and packets
 * again and decodes the whole picture into a single tile, one line at a time. Pixel bytes come
 * through a block buffer that lives for that one read. Of the three packet encodings just the
 * mixed one is decoded; the others are logged and refused.
 */
#include "image/pic/pic_plugin.h"

#include "base/disk/file.h"
#include "image/core/image.h"
#include "image/core/log_macro.h"
#include "image/core/single_image_file.h"

#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace PIC {

using ATTR::Type_code;
using IMAGE::Tile;

namespace {

const SYSTEM::Module_id M = SYSTEM::M_PIC;
const LOG::ILogger::Category IO = LOG::ILogger::IO;
const unsigned char MAGIC[4] = {0x53, 0x80, 0xF6, 0x34};
// A reader keeps this many packets of a chain; longer chains are refused.
const int MAX_PACKETS = 8;

// The fields stand in file order, one byte each. A non-zero chained means that another packet
// follows. The upper four bits of channel say which channels the packet carries: 0x80 red, 0x40
// green, 0x20 blue, 0x10 alpha.
struct Pic_packet {
    unsigned char chained;
    unsigned char size;
    unsigned char type;
    unsigned char channel;
};

// The pixel data after the packets, read in blocks.
struct Input {
    // Borrowed from the image file for the length of one read; not closed here.
    DISK::File* file;
    const char* path;
    std::vector<unsigned char> buffer;
    // Bytes from pos up to valid are waiting. Both start at 0, so the first get() finds the buffer
    // used up and fills it.
    std::size_t valid = 0;
    std::size_t pos = 0;
    // Pixel bytes of the file that have not been fetched into the buffer yet.
    std::int64_t remaining = 0;

    // Needs a buffer of 32768 bytes, the largest block it asks for. With 40000 bytes remaining it
    // fetches 32768, then 7232, and the next call reports an incomplete file.
    bool refill()
    {
        if (remaining <= 0) {
            QV_IMAGE_LOG(error(M, IO, 4, "can't read image file \"%s\", incomplete file", path));
            return false;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(remaining, 32768));
        // The block never goes beyond the known end of the file, so a short read is an error and
        // not a normal end.
        if (file->read(buffer.data(), n) != static_cast<std::int64_t>(n)) {
            QV_IMAGE_LOG(error(M, IO, 4, "can't read image file \"%s\", incomplete file", path));
            return false;
        }
        remaining -= static_cast<std::int64_t>(n);
        valid = n;
        pos = 0;
        return true;
    }
    bool get(unsigned char* out)
    {
        if (pos == valid && !refill())
            return false;
        *out = buffer[pos++];
        return true;
    }
};

class Image_file_pic : public IMAGE::Single_image_file {
public:
    Image_file_pic(DISK::File* file, int res_x, int res_y, int res_z)
        : Single_image_file(file, res_x, res_y, res_z)
    {
    }

    bool initialize();
    bool read(Tile* tile, int x, int y, int layer, int level) const override;
    bool write(const Tile*, int, int, int, int) override
    {
        QV_IMAGE_LOG(error(M, IO, 6, "writing of pic files not yet implemented."));
        return false;
    }

private:
    // Reads the packet chain; 0 on success, else the number of the message to give.
    int read_packets(std::vector<Pic_packet>* packets) const;
    bool mixed_line(unsigned char* line, int width, int components, const std::vector<Pic_packet>& packets,
                    Input& in) const;
};

// The file must stand right behind the 104 header bytes; on success it stands at the first byte of
// pixel data. Returns 1 when the file ends too early and 9 for a packet that is not supported.
int Image_file_pic::read_packets(std::vector<Pic_packet>* packets) const
{
    packets->clear();
    for (;;) {
        unsigned char b[4];
        if (m_file->read(b, 4) != 4)
            return 1;
        Pic_packet p{b[0], b[1], b[2], b[3]};
        // Refuses low channel bits, sizes other than 8, unknown types and a ninth packet. The last
        // of these also bounds the loop when every packet claims a successor.
        if ((p.channel & 0x0F) || p.size != 8 || p.type > 2 || packets->size() >= MAX_PACKETS)
            return 9;
        packets->push_back(p);
        if (!p.chained)
            return 0;
    }
}

bool Image_file_pic::initialize()
{
    unsigned char header[104];
    if (m_file->read(header, sizeof header) != static_cast<std::int64_t>(sizeof header)) {
        QV_IMAGE_LOG(error(M, IO, 1, "cannot read header of image file \"%s\"", path()));
        return false;
    }
    if (std::memcmp(header, MAGIC, 4) != 0) {
        QV_IMAGE_LOG(error(M, IO, 10, "%s: unrecognized file format, not an image file", path()));
        return false;
    }
    // Width and height are stored high byte first: 0x02 0x80 gives 2 * 256 + 128 = 640.
    int width = header[92] << 8 | header[93];
    int height = header[94] << 8 | header[95];
    std::vector<Pic_packet> packets;
    int problem = read_packets(&packets);
    if (problem == 1) {
        QV_IMAGE_LOG(error(M, IO, 1, "cannot read header of image file \"%s\"", path()));
        return false;
    }
    if (problem == 9) {
        QV_IMAGE_LOG(error(M, IO, 9, "%s: file format subtype or version not  supported", path()));
        return false;
    }
    // The packets together decide the format: one with 0xE0 and one with 0x10 add up to 0xF0,
    // which is RGBA. Any union other than RGB or RGBA is refused.
    unsigned int channels = 0;
    for (const Pic_packet& p : packets)
        channels |= p.channel & 0xF0;
    if (channels == 0xF0)
        m_format = ATTR::TYPE_RGBA;
    else if (channels == 0xE0)
        m_format = ATTR::TYPE_RGB;
    else {
        QV_IMAGE_LOG(error(M, IO, 2, "%s: file format subtype or version not supported", path()));
        return false;
    }
    if (width == 0 || height == 0) {
        QV_IMAGE_LOG(error(M, IO, 2, "%s: file format subtype or version not supported", path()));
        return false;
    }
    // The tile is as large as the picture, so there is only one, and read() can ignore the tile
    // position it is given.
    m_res_x = m_tile_x = width;
    m_res_y = m_tile_y = height;
    m_res_z = m_tile_z = 1;
    return true;
}

// Decodes one line. Each packet in turn covers the full width for its own channels before the next
// packet begins, and puts them at their place within the interleaved pixels. False means the input
// ended or made no sense, and the line may be half written.
bool Image_file_pic::mixed_line(unsigned char* line, int width, int components,
                                const std::vector<Pic_packet>& packets, Input& in) const
{
    for (const Pic_packet& p : packets) {
        unsigned int set = p.channel & 0xF0;
        // value_size is the number of bytes per pixel in this packet, first the offset of its
        // first channel within the pixel.
        int value_size, first;
        switch (set) {
        case 0xF0: value_size = 4; first = 0; break;
        case 0xE0: value_size = 3; first = 0; break;
        case 0x80: value_size = 1; first = 0; break;
        case 0x40: value_size = 1; first = 1; break;
        case 0x20: value_size = 1; first = 2; break;
        case 0x10: value_size = 1; first = 3; break;
        case 0x00: continue;
        default:
            // Two channels, or three other than red, green and blue: their data cannot be
            // passed over without decoding it, so the file is refused.
            QV_IMAGE_LOG(error(M, IO, 3, "%s: can't uncompress pixels, file is corrupted", path()));
            return false;
        }
        // Keeps the copies below within one pixel: alpha at offset 3, for example, needs four
        // components.
        if (first + value_size > components) {
            QV_IMAGE_LOG(error(M, IO, 3, "%s: can't uncompress pixels, file is corrupted", path()));
            return false;
        }
        int left = width;
        int at = 0;
        unsigned char value[4];
        while (left > 0) {
            unsigned char c;
            if (!in.get(&c))
                return false;
            int n;
            // Codes 0 to 127 announce 1 to 128 separate values, so code 4 is followed by five of
            // them.
            bool literal = c < 128;
            if (literal) {
                n = c + 1;
            } else if (c == 128) {
                // Code 128 is followed by a run length in two bytes, high byte first: 0x01 0x2C is
                // a run of 300.
                unsigned char hi, lo;
                if (!in.get(&hi) || !in.get(&lo))
                    return false;
                n = hi << 8 | lo;
            } else {
                // Codes 129 to 255 stand for runs of 2 to 128 copies of one value.
                n = c - 127;
            }
            // Runs may not cross the end of the line. Without this check the copies below would
            // write past the line buffer.
            if (n > left) {
                QV_IMAGE_LOG(error(M, IO, 3, "%s: can't uncompress pixels, file is corrupted", path()));
                return false;
            }
            if (literal) {
                for (int i = 0; i < n; ++i) {
                    for (int k = 0; k < value_size; ++k)
                        if (!in.get(&value[k]))
                            return false;
                    std::memcpy(line + (at + i) * components + first, value, static_cast<std::size_t>(value_size));
                }
            } else {
                // A run stores its value once, after the count. A long run of length 0 still uses
                // up its value but does not move along the line.
                for (int k = 0; k < value_size; ++k)
                    if (!in.get(&value[k]))
                        return false;
                for (int i = 0; i < n; ++i)
                    std::memcpy(line + (at + i) * components + first, value, static_cast<std::size_t>(value_size));
            }
            at += n;
            left -= n;
        }
    }
    return true;
}

bool Image_file_pic::read(Tile* tile, int, int, int, int) const
{
    Type_code type = ATTR::TYPE_ILLEGAL;
    int components = 0;
    tile->get_format(&type, &components);
    // The tile must have the pixel format and full size found by initialize(), since the row
    // copies below rely on both.
    if (type != m_format || tile->get_tilesize_x() != m_res_x || tile->get_tilesize_y() != m_res_y)
        return false;
    std::size_t pixel = ATTR::Type::sizeof_one(type);
    int width = tile->get_tilesize_x(), height = tile->get_tilesize_y();
    // One buffer serves all rows. The packets cover every channel of the format, so each row
    // overwrites the one before it.
    std::vector<unsigned char> line(static_cast<std::size_t>(width) * pixel, 0);
    Input in;
    in.file = m_file.get();
    in.path = path();
    in.buffer.resize(32768);
    unsigned char header[104];
    // The header content was checked by initialize(); it is read again only to bring the file to
    // the packets.
    if (!m_file->seek(0, SEEK_SET) || m_file->read(header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        return false;
    std::vector<Pic_packet> packets;
    if (read_packets(&packets) != 0 || packets.empty())
        return false;
    // What is left after the 104 header bytes and 4 bytes for each packet: with two packets, the
    // file size minus 112.
    in.remaining = m_file->filesize() - 104 - 4 * static_cast<std::int64_t>(packets.size());
    unsigned char* data = static_cast<unsigned char*>(tile->get_data());
    for (int row = 0; row < height; ++row) {
        switch (packets[0].type) {
        case 2:
            if (!mixed_line(line.data(), width, components, packets, in))
                return false;
            break;
        case 1:
            QV_IMAGE_LOG(error(M, IO, 5, "decoding of run length encoded pic files not yet implemented. \"%s\" was not read.",
                               path()));
            return false;
        case 0:
            QV_IMAGE_LOG(error(M, IO, 7, "decoding of verbatim encoded pic files not yet implemented. \"%s\" was not read.",
                               path()));
            return false;
        default:
            QV_IMAGE_LOG(error(M, IO, 8, "%s: can't uncompress pixels, file is corrupted", path()));
            return false;
        }
        // The file starts with the top line and the tile with the bottom one: with height 4, row 0
        // goes to tile row 3. Rows already copied stay in the tile if a later one fails.
        std::memcpy(data + static_cast<std::size_t>(height - 1 - row) * line.size(), line.data(), line.size());
    }
    return true;
}

class Image_plugin_pic : public IMAGE::Image_plugin {
public:
    Image_plugin_pic() { m_extensions = {"pic", "PIC"}; }

    // Looks at four bytes without checking a length, so the caller must supply at least that many.
    bool test(const char* header, long long) const override { return std::memcmp(header, MAGIC, 4) == 0; }
    IMAGE::Image_file* create(DISK::File* file, int res_x, int res_y, int layers, int, bool, int) const override
    {
        return new Image_file_pic(file, res_x, res_y, layers);
    }
    IMAGE::Image_file* get_image_file(DISK::File* file) const override
    {
        // The zero sizes are placeholders; initialize() sets the real ones from the header.
        return IMAGE::open_image_file(std::unique_ptr<Image_file_pic>(new Image_file_pic(file, 0, 0, 0)));
    }
    const char* get_name() const override { return "pic"; }
    // No pixel type is offered for any index, in keeping with write(), which always refuses.
    bool get_supported_types(int, Type_code*) const override { return false; }
    int get_priority() const override { return 3; }
};

} // namespace

IMAGE::Image_plugin* plugin_factory()
{
    return new Image_plugin_pic();
}

} // namespace PIC
} // namespace QV
